#pragma once
// Typed wrappers over Object: build an Object from a plain value and read the
// value back with a type check.

#include <type_traits>

#include "Common/MemoryManagement.h"
#include "Common/Object.h"

namespace Corvane::Common {

class Hashtable;
class DictionaryBase;
template <class K, class V> class Dictionary;

namespace Helpers {

template <class T> struct TypeLetter {
    static constexpr nByte value = 0;
};
template <> struct TypeLetter<nByte> {
    static constexpr nByte value = TypeCode::BYTE;
};
template <> struct TypeLetter<bool> {
    static constexpr nByte value = TypeCode::BOOLEAN;
};
template <> struct TypeLetter<short> {
    static constexpr nByte value = TypeCode::SHORT;
};
template <> struct TypeLetter<int> {
    static constexpr nByte value = TypeCode::INTEGER;
};
template <> struct TypeLetter<long long> {
    static constexpr nByte value = TypeCode::LONG;
};
template <> struct TypeLetter<float> {
    static constexpr nByte value = TypeCode::FLOAT;
};
template <> struct TypeLetter<double> {
    static constexpr nByte value = TypeCode::DOUBLE;
};
template <> struct TypeLetter<JString> {
    static constexpr nByte value = TypeCode::STRING;
};
template <> struct TypeLetter<Hashtable> {
    static constexpr nByte value = TypeCode::HASHTABLE;
};
template <> struct TypeLetter<Object> {
    static constexpr nByte value = TypeCode::OBJECT;
};
template <> struct TypeLetter<DictionaryBase> {
    static constexpr nByte value = TypeCode::DICTIONARY;
};
template <class K, class V> struct TypeLetter<Dictionary<K, V>> {
    static constexpr nByte value = TypeCode::DICTIONARY;
};

// The element type, type letter and dimension count of a wrapper's T.
template <class T> struct WrapperTraits {
    typedef std::remove_cv_t<T> Element;
    static constexpr nByte letter = TypeLetter<Element>::value;
    static constexpr unsigned dimensions = 0;
};
template <class T> struct WrapperTraits<T*> {
    typedef std::remove_cv_t<T> Element;
    static constexpr nByte letter = TypeLetter<Element>::value;
    static constexpr unsigned dimensions = 1;
};

} // namespace Helpers

template <class T> class ValueObject : public Object {
    typedef Helpers::WrapperTraits<T> Traits;
    typedef typename Traits::Element Element;
    static_assert(Traits::letter != 0, "no type code for this value type");

public:
    static constexpr nByte kType = Traits::letter;
    static constexpr unsigned kDimensions = Traits::dimensions;

    ValueObject(const T& value) requires(!std::is_pointer_v<T>) : Object(&value, kType, 0, true) {}
    ValueObject(const Element* data, int count) requires(std::is_pointer_v<T>)
        : Object(data, kType, 0, count, true)
    {
    }
    // A copy of the Object when its type and dimensions fit, else null.
    explicit ValueObject(const Object* object)
    {
        if (object && object->getType() == kType && object->getDimensions() == kDimensions)
            Object::assign(*object);
    }
    ValueObject(const ValueObject& other) : ToString(), Object(other) {}

    Object& operator=(const Object& other) override { return assign(other); }
    ValueObject& operator=(const ValueObject& other)
    {
        assign(other);
        return *this;
    }
    // Assigns only an Object of the same type code.
    Object& assign(const Object& other) override
    {
        if (other.getType() == kType)
            Object::assign(other);
        return *this;
    }

    // The value (scalars) or a new counted-array copy of it (pointers);
    // the default or null when type or dimensions do not fit.
    T getDataCopy() const
    {
        if constexpr (std::is_pointer_v<T>) {
            if (!fits())
                return nullptr;
            const unsigned n = unsigned(getSizes()[0]);
            Element* copy = MemoryManagement::allocateArray<Element>(n);
            const Element* source = static_cast<const Element*>(Object::getData());
            for (unsigned i = 0; copy && source && i < n; ++i)
                copy[i] = source[i];
            return copy;
        } else {
            if (!fits())
                return T();
            return *static_cast<const T*>(Object::getData());
        }
    }

    // The value in place (for pointers: the address of the array pointer).
    T* getDataAddress() { return fits() ? static_cast<T*>(Object::getDataAddress()) : nullptr; }

private:
    bool fits() const { return getType() == kType && getDimensions() == kDimensions; }
};

template <class T> class KeyObject : public Object {
public:
    static constexpr nByte kType = Helpers::TypeLetter<std::remove_cv_t<T>>::value;
    static_assert(kType != 0, "no type code for this key type");

    KeyObject(const T& key) : Object(&key, kType, 0, true) {}
    // A copy of the Object when its type fits (any dimensions), else null.
    explicit KeyObject(const Object* object)
    {
        if (object && object->getType() == kType)
            Object::assign(*object);
    }
    KeyObject(const KeyObject& other) : ToString(), Object(other) {}

    Object& operator=(const Object& other) override { return assign(other); }
    KeyObject& operator=(const KeyObject& other)
    {
        assign(other);
        return *this;
    }
    Object& assign(const Object& other) override
    {
        if (other.getType() == kType)
            Object::assign(other);
        return *this;
    }

    T getDataCopy() const
    {
        if (getType() != kType || getDimensions() != 0)
            return T();
        return *static_cast<const T*>(Object::getData());
    }
    T* getDataAddress()
    {
        return getType() == kType && getDimensions() == 0 ? static_cast<T*>(Object::getData())
                                                          : nullptr;
    }
};

// Plain Objects from plain values; an Object stays as it is.
template <class T> Object makeKeyObject(const T& key)
{
    if constexpr (std::is_base_of_v<Object, T>)
        return Object(key);
    else
        return Object(KeyObject<T>(key));
}

template <class T> Object makeValueObject(const T& value)
{
    if constexpr (std::is_base_of_v<Object, T>)
        return Object(value);
    else
        return Object(ValueObject<T>(value));
}

} // namespace Corvane::Common

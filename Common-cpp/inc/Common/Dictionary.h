#pragma once
// Maps that record their key and value types, so that the encoders can write
// a typed header: DictionaryBase (types held per instance) and the typed
// Dictionary<K,V> (types fixed by the class).

#include <array>

#include "Common/Hashtable.h"

namespace Corvane::Common {

class DictionaryBase : public Base, public virtual ToString {
public:
    // The key and value types per nesting level of an untyped dictionary.
    class TypeInfo : public Base, public virtual ToString {
    public:
        TypeInfo(const nByte* keyTypes, const nByte* valueTypes, const unsigned* valueDimensions,
                 nByte customValueType);
        // The same with the three arrays carved from room, which holds
        // arraysSpan(levels) bytes and outlives them (see embedCounted).
        TypeInfo(const nByte* keyTypes, const nByte* valueTypes, const unsigned* valueDimensions,
                 nByte customValueType, void* room);
        static std::uint64_t arraysSpan(unsigned levels);
        TypeInfo(const TypeInfo& other);
        ~TypeInfo() override;
        TypeInfo& operator=(const TypeInfo&) = delete;

        unsigned getLevels() const { return MemoryManagement::getArrayCount(mKeyTypes); }
        const nByte* getKeyTypes() const { return mKeyTypes; }
        const nByte* getValueTypes() const { return mValueTypes; }
        const unsigned* getValueDimensions() const { return mValueDimensions; }
        nByte getCustomValueType() const { return mCustomValueType; }

        using ToString::toString;
        JString& toString(JString& out, bool withTypes = false) const override;

    private:
        void appendLevel(JString& out, unsigned level) const;

        nByte* mKeyTypes;
        nByte* mValueTypes;
        unsigned* mValueDimensions;
        nByte mCustomValueType;
    };

    // Levels: the index of the first value type that is not 'D', plus one.
    static unsigned countLevels(const nByte* valueTypes);

    DictionaryBase();
    DictionaryBase(const nByte* keyTypes, const nByte* valueTypes, const unsigned* valueDimensions,
                   nByte customValueType);
    // Readers: the same with the type information in typeInfoRoom, which
    // holds typeInfoSpan(levels) bytes and outlives the dictionary (the
    // block of the counted array the dictionary sits in).
    DictionaryBase(const nByte* keyTypes, const nByte* valueTypes, const unsigned* valueDimensions,
                   nByte customValueType, void* typeInfoRoom);
    static std::uint64_t typeInfoSpan(unsigned levels);
    DictionaryBase(const DictionaryBase& other);
    ~DictionaryBase() override;

    virtual bool operator==(const DictionaryBase& other) const { return equals(other); }
    virtual bool operator!=(const DictionaryBase& other) const { return !equals(other); }
    virtual void put(const DictionaryBase& other) { mHashtable.putAll(other.mHashtable); }
    virtual void removeAt(unsigned index) { mHashtable.removeAt(index); }
    virtual void removeAllElements() { mHashtable.removeAllElements(); }
    virtual const Hashtable& getHashtable() const { return mHashtable; }
    virtual unsigned getSize() const { return mHashtable.getSize(); }
    virtual DictionaryBase& operator=(const DictionaryBase& other) { return assign(other); }
    virtual bool equals(const DictionaryBase& other) const
    {
        return mHashtable == other.mHashtable;
    }
    virtual const nByte* getKeyTypes() const;
    virtual const nByte* getValueTypes() const;
    virtual const unsigned* getValueDimensions() const;
    virtual nByte getCustomValueType() const;
    virtual DictionaryBase& assign(const DictionaryBase& other);
    // A counted array of n dictionaries of this object's class, element i a
    // copy of element i of the array that begins at this object.
    virtual DictionaryBase* allocateArray(unsigned n) const;

    Hashtable& getHashtable() { return mHashtable; }
    // Adds or replaces a pair, the key and value taken as they are (readers).
    void putObjects(const Object& key, const Object& value) { mHashtable.put(key, value); }
    void putObjectsTaking(Object&& key, Object&& value)
    {
        mHashtable.putTaking(static_cast<Object&&>(key), static_cast<Object&&>(value));
    }
    const Object* getValueObject(const Object& key) const { return mHashtable.getValue(key); }
    unsigned getLevels() const { return countLevels(getValueTypes()); }

    JString typeToString() const override;
    using ToString::toString;
    JString& toString(JString& out, bool withTypes = false) const override;

protected:
    // Whether keys (resp. values) print their type text.
    virtual bool keysCarryTypes() const;
    virtual bool valuesCarryTypes() const;

    Hashtable mHashtable;
    TypeInfo* mTypeInfo;
};

namespace Helpers {

// The per-level type letters of a typed dictionary, built at compile time.
template <class K, class V> struct DictionaryTypes {
    typedef WrapperTraits<V> Value;
    static constexpr bool nested = false;
    static constexpr unsigned levels = 1;
    static constexpr nByte keyAt(unsigned) { return TypeLetter<K>::value; }
    static constexpr nByte valueAt(unsigned) { return Value::letter; }
    static constexpr unsigned dimensionsAt(unsigned) { return Value::dimensions; }
};
template <class K, class K2, class V2> struct DictionaryTypes<K, Dictionary<K2, V2>> {
    typedef DictionaryTypes<K2, V2> Inner;
    static constexpr unsigned levels = 1 + Inner::levels;
    static constexpr nByte keyAt(unsigned i)
    {
        return i == 0 ? TypeLetter<K>::value : Inner::keyAt(i - 1);
    }
    static constexpr nByte valueAt(unsigned i)
    {
        return i == 0 ? nByte(TypeCode::DICTIONARY) : Inner::valueAt(i - 1);
    }
    static constexpr unsigned dimensionsAt(unsigned i)
    {
        return i == 0 ? 0 : Inner::dimensionsAt(i - 1);
    }
};

} // namespace Helpers

template <class K, class V> class Dictionary : public DictionaryBase {
    typedef Helpers::DictionaryTypes<K, V> Types;

public:
    Dictionary() = default;
    Dictionary(const Dictionary& other) : ToString(), DictionaryBase(other) {}
    Dictionary& operator=(const Dictionary& other)
    {
        assign(other);
        return *this;
    }

    void put(const K& key, const V& value)
    {
        mHashtable.put(makeKeyObject(key), makeValueObject(value));
    }
    using DictionaryBase::put;

    // The stored value when it has the declared type, else null.
    const V* getValue(const K& key) const
    {
        const Object* found = mHashtable.getValue(makeKeyObject(key));
        if constexpr (std::is_same_v<V, Object>) {
            return found;
        } else {
            typedef Helpers::WrapperTraits<V> Value;
            if (!found || found->getType() != Value::letter ||
                found->getDimensions() != Value::dimensions)
                return nullptr;
            return static_cast<const V*>(found->getData());
        }
    }
    V* getValue(const K& key)
    {
        return const_cast<V*>(static_cast<const Dictionary&>(*this).getValue(key));
    }
    bool contains(const K& key) const { return mHashtable.contains(makeKeyObject(key)); }
    void remove(const K& key) { mHashtable.remove(makeKeyObject(key)); }

    const nByte* getKeyTypes() const override { return kKeyTypes; }
    const nByte* getValueTypes() const override { return kValueTypes; }
    const unsigned* getValueDimensions() const override { return kValueDimensions; }
    nByte getCustomValueType() const override { return 0; }

    DictionaryBase* allocateArray(unsigned n) const override
    {
        Dictionary* array = static_cast<Dictionary*>(
            MemoryManagement::Internal::allocateCounted(n, sizeof(Dictionary)));
        if (!array)
            return nullptr;
        for (unsigned i = 0; i < n; ++i)
            new (array + i) Dictionary(this[i]);
        return array;
    }

    JString typeToString() const override { return ToString::typeToString(); }

protected:
    bool keysCarryTypes() const override { return kKeyTypes[0] == TypeCode::OBJECT; }
    bool valuesCarryTypes() const override { return kValueTypes[0] == TypeCode::OBJECT; }

private:
    template <class E, class F> static constexpr std::array<E, Types::levels> table(F f)
    {
        std::array<E, Types::levels> values{};
        for (unsigned i = 0; i < Types::levels; ++i)
            values[i] = f(i);
        return values;
    }
    static constexpr std::array<nByte, Types::levels> kKeys =
        table<nByte>([](unsigned i) { return Types::keyAt(i); });
    static constexpr std::array<nByte, Types::levels> kValues =
        table<nByte>([](unsigned i) { return Types::valueAt(i); });
    static constexpr std::array<unsigned, Types::levels> kDimensions =
        table<unsigned>([](unsigned i) { return Types::dimensionsAt(i); });
    static constexpr const nByte* kKeyTypes = kKeys.data();
    static constexpr const nByte* kValueTypes = kValues.data();
    static constexpr const unsigned* kValueDimensions = kDimensions.data();
};

// Dictionaries sit in payload arrays with the stride of DictionaryBase.
static_assert(sizeof(Dictionary<int, int>) == sizeof(DictionaryBase));

} // namespace Corvane::Common

#pragma once
// The library's growable array: elements by value, growing by a fixed step.

#include <new>
#include <type_traits>

#include "Common/Logger.h"
#include "Common/MemoryManagement.h"
#include "Common/TypeName.h"

namespace Corvane::Common {

template <class T> class JVector;

namespace Helpers {

template <class T>
concept HasToString = requires(const T& t, JString& out)
{
    t.toString(out, false);
};

// The text of one element of a vector.
template <class T> void appendElementText(JString& out, const T& element)
{
    if constexpr (std::is_same_v<T, int>)
        out += JString::format(L"%d", element);
    else if constexpr (std::is_same_v<T, unsigned int>)
        out += JString::format(L"%u", element);
    else if constexpr (std::is_same_v<T, unsigned char>)
        out += JString::format(L"%hhu", element);
    else if constexpr (std::is_pointer_v<T>) {
        if constexpr (HasToString<std::remove_pointer_t<T>>) {
            if (element)
                element->toString(out, false);
            else
                out += L"NULL";
        } else {
            out += JString::format(L"%p", static_cast<const void*>(element));
        }
    } else if constexpr (HasToString<T>)
        element.toString(out, false);
    else if constexpr (requires { element.get(); })
        element.get() ? element->toString(out, false) : out += L"NULL";
    else
        out += L"?";
}

} // namespace Helpers

// Elements are held by value, so they are destroyed as exactly T (the
// qualified T::~T() calls below), without a virtual call each.
template <template <class> class C, class T>
class SequenceContainer : public Base, public virtual ToString {
public:
    SequenceContainer(unsigned capacity = 0, unsigned increment = 1)
        : mSize(0), mCapacity(0), mIncrement(increment ? increment : 1), mData(nullptr)
    {
        // Pools outlive every container: made by the first one of each kind.
        static const bool poolsMade = MemoryManagement::Internal::getAllocator(0) != nullptr;
        (void)poolsMade;
        reserveExactly(capacity);
    }
    SequenceContainer(const T* data, unsigned count, unsigned capacity = 0, unsigned increment = 1)
        : SequenceContainer(count > capacity ? count : capacity, increment)
    {
        for (unsigned i = 0; i < count; ++i)
            new (mData + i) T(data[i]);
        mSize = count;
    }
    SequenceContainer(const SequenceContainer& other)
        : SequenceContainer(other.mCapacity, other.mIncrement)
    {
        for (unsigned i = 0; i < other.mSize; ++i)
            new (mData + i) T(other.mData[i]);
        mSize = other.mSize;
    }
    ~SequenceContainer() override
    {
        destroyAll();
        MemoryManagement::deallocate(mData);
    }

    virtual SequenceContainer& operator=(const SequenceContainer& other)
    {
        if (this == &other)
            return *this;
        if (mSize || mCapacity < other.mCapacity) {
            destroyAll();
            MemoryManagement::deallocate(mData);
            mData = nullptr;
            mCapacity = 0;
            reserveExactly(other.mCapacity);
        }
        for (unsigned i = 0; i < other.mSize; ++i)
            new (mData + i) T(other.mData[i]);
        mSize = other.mSize;
        mIncrement = other.mIncrement;
        return *this;
    }

    unsigned getSize() const { return mSize; }
    unsigned getCapacity() const { return mCapacity; }
    unsigned getIncrement() const { return mIncrement; }
    T* getDataPointer() { return mSize ? mData : nullptr; }
    const T* getDataPointer() const { return mSize ? mData : nullptr; }

    T& getElementAt(unsigned index) { return verifyIndex(index) ? mData[index] : fallback(); }
    const T& getElementAt(unsigned index) const
    {
        return verifyIndex(index) ? mData[index] : fallback();
    }
    T& operator[](unsigned index) { return getElementAt(index); }
    const T& operator[](unsigned index) const { return getElementAt(index); }

    void addElement(const T& element)
    {
        if (mSize == mCapacity) {
            // The element may live in this vector: copy it before the move.
            T copy(element);
            grow(mCapacity + mIncrement);
            new (mData + mSize) T(copy);
        } else {
            new (mData + mSize) T(element);
        }
        ++mSize;
    }

    void addElement(T&& element)
    {
        if (mSize == mCapacity) {
            T moved(static_cast<T&&>(element));
            grow(mCapacity + mIncrement);
            new (mData + mSize) T(static_cast<T&&>(moved));
        } else {
            new (mData + mSize) T(static_cast<T&&>(element));
        }
        ++mSize;
    }

    // Appends a default-constructed element and returns it (readers fill
    // elements in place).
    T& addDefaultElement()
    {
        if (mSize == mCapacity)
            grow(mCapacity + mIncrement);
        T* element = new (mData + mSize) T();
        ++mSize;
        return *element;
    }

    void removeElementAt(unsigned index)
    {
        if (!verifyIndex(index))
            return;
        for (unsigned j = index + 1; j < mSize; ++j) {
            mData[j - 1].T::~T();
            new (mData + j - 1) T(static_cast<T&&>(mData[j]));
        }
        mData[mSize - 1].T::~T();
        --mSize;
    }

    void removeAllElements() { destroyAll(); }

    // Room for capacity elements in all, for callers that know how many they
    // are about to add; never shrinks.
    void reserve(unsigned capacity)
    {
        if (capacity > mCapacity && capacity <= ~0u / unsigned(sizeof(T)))
            grow(capacity);
    }

    // Readers: a vector that has no array yet takes capacity elements of
    // storage from an embedded block (see MemoryManagement) that outlives it.
    void adoptStorage(T* storage, unsigned capacity)
    {
        if (mCapacity == 0 && storage && capacity) {
            mData = storage;
            mCapacity = capacity;
        }
    }

    using ToString::toString;
    JString& toString(JString& out, bool = false) const override
    {
        out += L"[";
        for (unsigned i = 0; i < mSize; ++i) {
            if (i)
                out += L", ";
            Helpers::appendElementText(out, mData[i]);
        }
        out += L"]";
        return out;
    }

    // Reports an index at or beyond the size; true when the index is valid.
    bool verifyIndex(unsigned index) const
    {
        if (index < mSize)
            return true;
        const JString function = L"Corvane::Common::SequenceContainer<class "
                                 L"Corvane::Common::JVector," +
                                 Helpers::diagnosticTypeName<T>() + L">::verifyIndex";
        Logger::log(globalLogger, DebugLevel::ERRORS, CV_WFILE, function.cstr(), true, 631,
                    L"Index Out Of Bounds");
        return false;
    }

private:
    void reserveExactly(unsigned capacity)
    {
        if (capacity == 0)
            return;
        mData = static_cast<T*>(MemoryManagement::allocate(capacity * unsigned(sizeof(T))));
        if (!mData)
            std::abort(); // out of memory
        mCapacity = capacity;
    }
    void grow(unsigned capacity)
    {
        T* old = mData;
        const unsigned count = mSize;
        mData = nullptr;
        reserveExactly(capacity);
        for (unsigned i = 0; i < count; ++i) {
            new (mData + i) T(static_cast<T&&>(old[i]));
            old[i].T::~T();
        }
        MemoryManagement::deallocate(old);
    }
    void destroyAll()
    {
        // Elements that can end a whole array at once (Objects) do.
        if constexpr (requires(T * elements, unsigned n) { T::endElements(elements, n); }) {
            T::endElements(mData, mSize);
        } else {
            for (unsigned i = 0; i < mSize; ++i)
                mData[i].T::~T();
        }
        mSize = 0;
    }
    static T& fallback()
    {
        // Callers never pass a bad index; should one slip through, it gets a
        // harmless spare element instead of memory outside the array.
        static thread_local T spare{};
        spare = T{};
        return spare;
    }

    unsigned mSize;
    unsigned mCapacity;
    unsigned mIncrement;
    T* mData;
};

template <class T> class JVector : public SequenceContainer<JVector, T> {
    typedef SequenceContainer<JVector, T> Super;

public:
    JVector(unsigned capacity = 0, unsigned increment = 1) : Super(capacity, increment) {}
    // Keeps JVector(0, 1) from reading the 0 as a null data pointer.
    JVector(int capacity, int increment = 1) : Super(unsigned(capacity), unsigned(increment)) {}
    JVector(const T* data, unsigned count, unsigned capacity = 0, unsigned increment = 1)
        : Super(data, count, capacity, increment)
    {
    }
    JVector(const JVector& other) : ToString(), Super(other) {}
    JVector& operator=(const JVector& other)
    {
        Super::operator=(other);
        return *this;
    }
};

} // namespace Corvane::Common

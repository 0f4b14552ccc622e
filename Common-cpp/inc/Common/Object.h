#pragma once
// A self-describing value: a one-letter type code, an optional custom type
// byte, array dimensions with their sizes, and a payload the Object owns.

#include <cstdint>
#include <cstring>

#include "Common/JString.h"

namespace Corvane::Common {

typedef unsigned char nByte;

namespace TypeCode {
enum : nByte {
    NULL_TYPE = '*',
    BYTE = 'b',
    BOOLEAN = 'o',
    SHORT = 'k',
    INTEGER = 'i',
    LONG = 'l',
    FLOAT = 'f',
    DOUBLE = 'd',
    STRING = 's',
    HASHTABLE = 'h',
    DICTIONARY = 'D',
    OBJECT = 'z',
    CUSTOM = 'c',
};
}

class Object : public Base, public virtual ToString {
public:
    Object() {}
    Object(const void* data, nByte type, nByte customType, bool copy);
    Object(const void* data, nByte type, nByte customType, int count, bool copy);
    Object(const Object& other);
    // Takes the payload over; other is left the null Object.
    Object(Object&& other) noexcept
        : ToString(), Base(), mInline(other.mInline), mData(other.mData), mSize(other.mSize),
          mSizes(other.mSizes), mType(other.mType), mCustomType(other.mCustomType),
          mDimensions(other.mDimensions)
    {
        other.mInline = 0;
        other.mData = nullptr;
        other.mSize = 0;
        other.mSizes = nullptr;
        other.mType = TypeCode::NULL_TYPE;
        other.mCustomType = 0;
        other.mDimensions = 0;
    }
    ~Object() override
    {
        // Inline numbers and the null Object hold nothing to free.
        if (holdsBlocks())
            freePayload();
    }

    // Ends count Objects held by value in an array whose storage goes next
    // (a vector's elements): each releases what it holds, as its destructor
    // would, without the destructor's other steps, which nothing relies on.
    static void endElements(Object* objects, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            if (objects[i].holdsBlocks())
                objects[i].freePayload();
        }
    }

    virtual Object& operator=(const Object& other);
    virtual Object& assign(const Object& other);

    nByte getType() const { return mType; }
    nByte getCustomType() const { return mType == TypeCode::CUSTOM ? mCustomType : 0; }
    unsigned getDimensions() const { return mDimensions; }
    const int* getSizes() const { return mDimensions >= 2 ? mSizes : &mSize; }
    const void* getData() const
    {
        if (mType == TypeCode::NULL_TYPE)
            return nullptr;
        if (mDimensions == 0 && isInlineType(mType))
            return &mInline;
        return mData;
    }
    void* getData();
    const void* getDataAddress() const;
    void* getDataAddress();

    bool operator==(const Object& other) const;
    // What operator== answers, decided inline where it is quick: 0 for
    // Objects of different types, 1 or 0 for two whole-number scalars (byte,
    // bool, short, int, long, the usual keys); -1 where it takes the full
    // comparison.
    int quickEquals(const Object& other) const
    {
        if (mType != other.mType)
            return 0;
        unsigned bytes;
        switch (mType) {
        case TypeCode::BYTE:
        case TypeCode::BOOLEAN:
            bytes = 1;
            break;
        case TypeCode::SHORT:
            bytes = 2;
            break;
        case TypeCode::INTEGER:
            bytes = 4;
            break;
        case TypeCode::LONG:
            bytes = 8;
            break;
        default:
            return -1;
        }
        if (mDimensions != 0 || other.mDimensions != 0)
            return -1;
        const std::uint64_t mask =
            bytes == 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * bytes)) - 1;
        return mSize == other.mSize && ((mInline ^ other.mInline) & mask) == 0;
    }
    bool operator!=(const Object& other) const { return !(*this == other); }

    using ToString::toString;
    JString& toString(JString& out, bool withTypes = false) const override;

    // Builders for readers; see the class comment of each in the source.
    void setScalar(const void* data, nByte type, nByte customType, bool copy)
    {
        // Quick forms for an Object that holds nothing yet: a copied or
        // adopted number lives in the Object itself, and an adopted payload
        // is only stored.
        if (data && !holdsBlocks()) {
            if (isInlineType(type)) {
                setEmpty(type, customType);
                mInline = loadInline(data, type);
                return;
            }
            if (!copy && isSupportedType(type)) {
                setEmpty(type, customType);
                mData = const_cast<void*>(data);
                return;
            }
        }
        setScalarSlowly(data, type, customType, copy);
    }
    // setScalar of a number or bool whose value is the low bytes of bits
    // (the rest 0).
    void setNumber(nByte type, std::uint64_t bits)
    {
        if (holdsBlocks())
            freePayload();
        setEmpty(type, 0);
        mInline = bits;
    }
    void setArray(const void* data, nByte type, nByte customType, int count, bool copy);
    // setArray of count > 0 numbers copied from data: the readers' byte
    // arrays, one allocation and one copy without the general build.
    void setNumberArray(const void* data, nByte type, int count);
    // setNumberArray over count > 0 numbers already in a counted array (a
    // reader's embedded block), which the Object takes as it is.
    void adoptNumberArray(void* array, nByte type, int count)
    {
        if (holdsBlocks())
            freePayload();
        mType = type;
        mCustomType = 0;
        mDimensions = 1;
        mSize = count;
        mInline = 0;
        mData = array;
    }
    void setMultiArray(const void* data, nByte type, nByte customType, unsigned dimensions,
                       const int* sizes, bool copy);
    void adoptData(const void* data);
    void setType(nByte type) { mType = type; }
    // The null Object with no payload, as a default-constructed one.
    bool holdsNothing() const { return mType == TypeCode::NULL_TYPE && !holdsBlocks(); }
    void setNull();

    // Whether a type letter is one an Object can hold, and the stride of one
    // element of that type in a payload (0 for unknown letters or custom
    // types that are not registered).
    static bool isSupportedType(nByte type)
    {
        switch (type) {
        case TypeCode::STRING:
        case TypeCode::HASHTABLE:
        case TypeCode::DICTIONARY:
        case TypeCode::OBJECT:
        case TypeCode::CUSTOM:
            return true;
        default:
            return isInlineType(type);
        }
    }
    static bool isInlineType(nByte type)
    {
        switch (type) {
        case TypeCode::BYTE:
        case TypeCode::BOOLEAN:
        case TypeCode::SHORT:
        case TypeCode::INTEGER:
        case TypeCode::LONG:
        case TypeCode::FLOAT:
        case TypeCode::DOUBLE:
            return true;
        default:
            return false;
        }
    }
    static unsigned elementSize(nByte type, nByte customType);
    // An inline type's value read from data, zero-extended to 64 bits (one
    // load of the value's own width).
    static std::uint64_t loadInline(const void* data, nByte type)
    {
        switch (inlineSize(type)) {
        case 1:
            return *static_cast<const std::uint8_t*>(data);
        case 2: {
            std::uint16_t v;
            std::memcpy(&v, data, 2);
            return v;
        }
        case 4: {
            std::uint32_t v;
            std::memcpy(&v, data, 4);
            return v;
        }
        default: {
            std::uint64_t v;
            std::memcpy(&v, data, 8);
            return v;
        }
        }
    }
    // The width of an inline type's value.
    static unsigned inlineSize(nByte type)
    {
        switch (type) {
        case TypeCode::SHORT:
            return 2;
        case TypeCode::INTEGER:
        case TypeCode::FLOAT:
            return 4;
        case TypeCode::LONG:
        case TypeCode::DOUBLE:
            return 8;
        default:
            return 1;
        }
    }

private:
    // Whether a payload or a sizes array is held: one test of both pointers
    // (every Object destroyed asks it).
    bool holdsBlocks() const
    {
        return (reinterpret_cast<std::uintptr_t>(mData) |
                reinterpret_cast<std::uintptr_t>(mSizes)) != 0;
    }
    // A scalar of that type without its value yet.
    void setEmpty(nByte type, nByte customType)
    {
        mType = type;
        mCustomType = customType;
        mDimensions = 0;
        mSize = 1;
        mInline = 0;
    }
    void setScalarSlowly(const void* data, nByte type, nByte customType, bool copy);
    void build(const void* data, nByte type, nByte customType, unsigned dimensions,
               const int* sizes, bool copy);
    void freePayload();
    JString payloadTypeToString() const;
    void toStringHelper(JString& out, const void* level, unsigned depth, bool withTypes) const;

    std::uint64_t mInline = 0;
    void* mData = nullptr;
    int mSize = 0;
    int* mSizes = nullptr;
    nByte mType = TypeCode::NULL_TYPE;
    nByte mCustomType = 0;
    unsigned mDimensions = 0;
};

} // namespace Corvane::Common

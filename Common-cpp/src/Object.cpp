/*
 * Holds one value of a type known at run time: a scalar, an array, or an array of arrays. Scalar
 * numbers lie in the object itself (mInline); other payloads are counted arrays behind mData,
 * where each outer dimension is an array of pointers to the next level. Setters and assign first
 * free the old payload, then record type and sizes, and then deep-copy the data or take it over.
 * Copying, freeing, comparing and printing walk the same levels, so a change to the layout has to
 * be made in all four.
 */
#include "Common/Object.h"

#include <cstring>
#include <new>

#include "Common/CustomType.h"
#include "Common/Dictionary.h"
#include "Common/Hashtable.h"
#include "Common/Logger.h"
#include "Common/MemoryManagement.h"

namespace Corvane::Common {

namespace {

using MemoryManagement::deallocateArray;
using MemoryManagement::destroyArray;
using MemoryManagement::getArrayCount;
using MemoryManagement::Internal::allocateCounted;

// Dictionaries in an array are reached in steps of this size, so a class derived from
// DictionaryBase can be stored in one only if it is no larger.
constexpr unsigned kDictionaryStride = sizeof(DictionaryBase);

// What the recursive walks need to know about a payload. sizes[depth] is the length of the level
// at that depth; the array is borrowed and must outlive the walk.
struct Shape {
    nByte type;
    nByte customType;
    unsigned dimensions;
    const int* sizes;
};

const DictionaryBase* dictionaryAt(const void* array, unsigned index)
{
    return reinterpret_cast<const DictionaryBase*>(static_cast<const unsigned char*>(array) +
                                                   std::size_t(index) * kDictionaryStride);
}

// allocateCounted gives raw memory, so each element is built in place by its copy constructor.
// destroyArray in freeElements is the counterpart.
template <class T> void* copyConstructed(const void* source, unsigned count)
{
    T* target = static_cast<T*>(allocateCounted(count, sizeof(T)));
    if (!target)
        return nullptr;
    const T* from = static_cast<const T*>(source);
    for (unsigned i = 0; i < count; ++i)
        new (target + i) T(from[i]);
    return target;
}

// A new counted array holding copies of count innermost elements.
void* copyElements(const void* source, nByte type, nByte customType, unsigned count)
{
    if (count && !source)
        return nullptr;
    switch (type) {
    case TypeCode::STRING:
        return copyConstructed<JString>(source, count);
    case TypeCode::HASHTABLE:
        return copyConstructed<Hashtable>(source, count);
    case TypeCode::OBJECT:
        return copyConstructed<Object>(source, count);
    case TypeCode::DICTIONARY:
        // The first dictionary knows its class and copies the lot.
        return count ? static_cast<const DictionaryBase*>(source)->allocateArray(count)
                     : allocateCounted(0, kDictionaryStride);
    case TypeCode::CUSTOM: {
        const unsigned stride = CustomTypeBase::getSize(customType);
        // Memory from create goes back through CustomTypeBase::destroy, as freeElements does, and
        // not through deallocateArray.
        unsigned char* target =
            static_cast<unsigned char*>(CustomTypeBase::create(count, customType));
        if (!target)
            return nullptr;
        for (unsigned i = 0; i < count; ++i)
            CustomTypeBase::copy(static_cast<const unsigned char*>(source) +
                                     std::size_t(i) * stride,
                                 target + std::size_t(i) * stride, customType);
        return target;
    }
    // Plain numbers are copied as bytes. A type that elementSize does not know has size 0 and
    // yields null.
    default: {
        const unsigned size = Object::elementSize(type, customType);
        if (!size)
            return nullptr;
        void* target = allocateCounted(count, size);
        if (target && count)
            std::memcpy(target, source, std::size_t(count) * size);
        return target;
    }
    }
}

// Must match how copyElements made the array for the same type: elements with a destructor are
// destroyed, plain numbers just released.
void freeElements(void* array, nByte type, nByte customType)
{
    if (!array)
        return;
    switch (type) {
    case TypeCode::STRING:
        destroyArray(static_cast<JString*>(array));
        break;
    case TypeCode::HASHTABLE:
        destroyArray(static_cast<Hashtable*>(array));
        break;
    case TypeCode::OBJECT:
        destroyArray(static_cast<Object*>(array));
        break;
    case TypeCode::DICTIONARY:
        // Destroyed one by one, last first, because the step between elements is
        // kDictionaryStride; the memory goes in a separate call.
        for (unsigned i = getArrayCount(array); i > 0; --i)
            const_cast<DictionaryBase*>(dictionaryAt(array, i - 1))->~DictionaryBase();
        deallocateArray(array);
        break;
    case TypeCode::CUSTOM:
        CustomTypeBase::destroy(array, customType);
        break;
    default:
        deallocateArray(array);
        break;
    }
}

// How many entries a level of an owned payload really holds: the recorded
// size, but never more than the counted array has.
unsigned levelCount(const void* level, int size, bool counted)
{
    // A negative size counts as 0. With size 5 and an array that holds 3 the result is 3 if
    // counted; an array without a count prefix has only its size to go by, which gives 5.
    const unsigned n = size > 0 ? unsigned(size) : 0;
    if (!counted)
        return n;
    const unsigned held = getArrayCount(level);
    return n < held ? n : held;
}

// Deep copy level by level; counted is set when the source is an Object's own
// payload (so its counted arrays bound every walk).
void* copyLevel(const void* source, const Shape& shape, unsigned depth, bool counted)
{
    if (shape.dimensions == 0)
        return copyElements(source, shape.type, shape.customType, 1);
    // A missing level stays missing in the copy. One of size 0 goes on and becomes an empty
    // counted array.
    if (source == nullptr && shape.sizes[depth] != 0)
        return nullptr;
    // Outer levels hold pointers: sizes {2, 3} make an array of 2 pointers, each to its own array
    // of 3 elements. A sub-level that cannot be copied leaves a null in its place, and the others
    // are still copied.
    if (depth + 1 < shape.dimensions) {
        const unsigned n = levelCount(source, shape.sizes[depth], counted);
        void** target = static_cast<void**>(allocateCounted(n, sizeof(void*)));
        if (!target)
            return nullptr;
        for (unsigned i = 0; i < n; ++i)
            target[i] = copyLevel(static_cast<void* const*>(source)[i], shape, depth + 1, counted);
        return target;
    }
    // Custom elements go by the recorded size alone; the other types in an object's own payload
    // are also bounded by the array's count.
    if (counted && source && shape.type != TypeCode::CUSTOM)
        return copyElements(source, shape.type, shape.customType,
                            levelCount(source, shape.sizes[depth], true));
    return copyElements(source, shape.type, shape.customType, unsigned(shape.sizes[depth]));
}

// Goes by the count stored in each array, not by the sizes. Sub-levels are freed before the array
// that points to them, and null ones are skipped.
void freeLevel(void* level, const Shape& shape, unsigned depth)
{
    if (!level)
        return;
    if (shape.dimensions >= 2 && depth + 1 < shape.dimensions) {
        void** subs = static_cast<void**>(level);
        for (unsigned i = getArrayCount(level); i > 0; --i)
            freeLevel(subs[i - 1], shape, depth + 1);
        deallocateArray(level);
        return;
    }
    freeElements(level, shape.type, shape.customType);
}

template <class T> T readAt(const void* array, unsigned index)
{
    T value;
    // memcpy reads the value whatever the alignment of the address or the declared type of the
    // storage, which lets the same code serve mInline and arrays.
    std::memcpy(&value, static_cast<const unsigned char*>(array) + std::size_t(index) * sizeof(T),
                sizeof(T));
    return value;
}

// Stops at the first difference. An unknown type compares as different, unless count is 0, where
// nothing is looked at.
bool elementsEqual(const void* a, const void* b, const Shape& shape, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        bool same;
        switch (shape.type) {
        case TypeCode::BYTE:
        case TypeCode::BOOLEAN:
            same = readAt<std::uint8_t>(a, i) == readAt<std::uint8_t>(b, i);
            break;
        case TypeCode::SHORT:
            same = readAt<std::int16_t>(a, i) == readAt<std::int16_t>(b, i);
            break;
        case TypeCode::INTEGER:
            same = readAt<std::int32_t>(a, i) == readAt<std::int32_t>(b, i);
            break;
        case TypeCode::LONG:
            same = readAt<std::int64_t>(a, i) == readAt<std::int64_t>(b, i);
            break;
        case TypeCode::FLOAT:
            // Compared as numbers, not as bytes: a NaN differs even from itself, while 0.0 and
            // -0.0 are the same.
            same = readAt<float>(a, i) == readAt<float>(b, i);
            break;
        case TypeCode::DOUBLE:
            same = readAt<double>(a, i) == readAt<double>(b, i);
            break;
        case TypeCode::STRING:
            same = static_cast<const JString*>(a)[i] == static_cast<const JString*>(b)[i];
            break;
        case TypeCode::HASHTABLE:
            same = !(static_cast<const Hashtable*>(a)[i] != static_cast<const Hashtable*>(b)[i]);
            break;
        case TypeCode::OBJECT:
            same = static_cast<const Object*>(a)[i] == static_cast<const Object*>(b)[i];
            break;
        case TypeCode::DICTIONARY:
            same = !(*dictionaryAt(a, i) != *dictionaryAt(b, i));
            break;
        case TypeCode::CUSTOM: {
            const std::size_t stride = CustomTypeBase::getSize(shape.customType);
            // A stride of 0 would put every element at the same address, so it counts as
            // different.
            same =
                stride && CustomTypeBase::equals(static_cast<const unsigned char*>(a) + i * stride,
                                                 static_cast<const unsigned char*>(b) + i * stride,
                                                 shape.customType);
            break;
        }
        default:
            same = false;
            break;
        }
        if (!same)
            return false;
    }
    return true;
}

// Compares two payloads that share one shape; operator== has checked types and sizes before the
// walk begins.
bool levelsEqual(const void* a, const void* b, const Shape& shape, unsigned depth)
{
    if (shape.dimensions == 0)
        return elementsEqual(a, b, shape, 1);
    // With one side missing, the levels match only if both are missing or the recorded size is 0.
    if (!a || !b)
        return a == b || shape.sizes[depth] == 0;
    // Both counts start from the same recorded size, so they differ only when one of the arrays
    // holds fewer entries than that.
    const unsigned na = levelCount(a, shape.sizes[depth], true);
    const unsigned nb = levelCount(b, shape.sizes[depth], true);
    if (na != nb)
        return false;
    if (depth + 1 < shape.dimensions) {
        for (unsigned i = 0; i < na; ++i) {
            if (!levelsEqual(static_cast<void* const*>(a)[i], static_cast<void* const*>(b)[i],
                             shape, depth + 1))
                return false;
        }
        return true;
    }
    return elementsEqual(a, b, shape, na);
}

} // namespace

// Object

unsigned Object::elementSize(nByte type, nByte customType)
{
    // A result of 0 means that the type has no known size, as for an unregistered custom type;
    // copyElements then refuses to copy.
    if (isInlineType(type))
        return inlineSize(type);
    switch (type) {
    case TypeCode::STRING:
        return sizeof(JString);
    case TypeCode::HASHTABLE:
        return sizeof(Hashtable);
    case TypeCode::OBJECT:
        return sizeof(Object);
    case TypeCode::DICTIONARY:
        return kDictionaryStride;
    case TypeCode::CUSTOM:
        return CustomTypeBase::isRegistered(customType) ? CustomTypeBase::getSize(customType) : 0;
    default:
        return 0;
    }
}

Object::Object(const void* data, nByte type, nByte customType, bool copy)
{
    setScalar(data, type, customType, copy);
}

Object::Object(const void* data, nByte type, nByte customType, int count, bool copy)
{
    setArray(data, type, customType, count, copy);
}

Object::Object(const Object& other) : ToString(), Base()
{
    // assign begins by freeing what the object holds, so the members must already be in their
    // empty state here.
    assign(other);
}

Object& Object::operator=(const Object& other)
{
    return assign(other);
}

Object& Object::assign(const Object& other)
{
    // Without this test freePayload would destroy the very data that is to be copied.
    if (this == &other)
        return *this;
    freePayload();
    if (other.mType == TypeCode::NULL_TYPE) {
        setNull();
        return *this;
    }
    const void* source = other.getData();
    mType = other.mType;
    mCustomType = other.mCustomType;
    mDimensions = other.mDimensions;
    mSize = other.mSize;
    // The sizes are copied before the payload because the walk in copyLevel reads them. If there
    // is no memory for them, the object becomes NULL rather than keep dimensions without sizes.
    if (mDimensions >= 2) {
        mSizes = static_cast<int*>(allocateCounted(mDimensions, sizeof(int)));
        if (!mSizes) {
            setNull();
            return *this;
        }
        std::memcpy(mSizes, other.mSizes, mDimensions * sizeof(int));
    }
    if (!source)
        return *this; // an empty array, or a code without payload
    // A scalar number has no block of its own, so copying mInline is the whole job.
    if (mDimensions == 0 && isInlineType(mType)) {
        mInline = other.mInline;
        return *this;
    }
    const Shape shape{mType, mCustomType, mDimensions, getSizes()};
    mData = copyLevel(source, shape, 0, true);
    return *this;
}

// Overwrites mData and mSizes without freeing them, so callers run freePayload first. It needs one
// size even for a scalar, which has 0 dimensions.
void Object::build(const void* data, nByte type, nByte customType, unsigned dimensions,
                   const int* sizes, bool copy)
{
    // Data may be missing only when the first size is 0. The loop then refuses negative sizes: {2,
    // -1} makes the object NULL. For NULL_TYPE the sizes are not read at all.
    bool accepted = type == TypeCode::NULL_TYPE || (sizes && (data || sizes[0] == 0));
    for (unsigned d = 0;
         accepted && type != TypeCode::NULL_TYPE && d < (dimensions ? dimensions : 1); ++d)
        accepted = sizes[d] >= 0;
    if (!accepted || type == TypeCode::NULL_TYPE) {
        setNull();
        return;
    }
    mType = type;
    mCustomType = customType;
    mDimensions = dimensions;
    mSize = sizes[0];
    mSizes = nullptr;
    mData = nullptr;
    mInline = 0;
    if (dimensions >= 2) {
        mSizes = static_cast<int*>(allocateCounted(dimensions, sizeof(int)));
        if (!mSizes) {
            setNull();
            return;
        }
        std::memcpy(mSizes, sizes, dimensions * sizeof(int));
    }
    // An empty array without data keeps its type and sizes but has no payload, and so does an
    // unsupported type.
    if (!data || !isSupportedType(type))
        return;
    if (!copy) {
        adoptData(data);
        return;
    }
    if (dimensions == 0 && isInlineType(type)) {
        std::memcpy(&mInline, data, elementSize(type, customType));
        return;
    }
    // The caller's arrays have no count prefix, hence false: the walk relies on the given sizes
    // alone, which must not exceed what the data holds.
    const Shape shape{mType, mCustomType, mDimensions, getSizes()};
    mData = copyLevel(data, shape, 0, false);
}

// Leaves mType and mSize as they were, so the caller has to set new ones or call setNull
// afterwards. Scalar numbers keep mData null and have nothing to free.
void Object::freePayload()
{
    // A string, the usual payload, without the general walk.
    if (mType == TypeCode::STRING && mDimensions == 0 && mData && !mSizes) {
        JString* text = static_cast<JString*>(mData);
        // The shortcut handles exactly one string; an array with another count goes through the
        // general release below.
        if (getArrayCount(text) == 1) {
            text->JString::~JString();
            deallocateArray(text);
            mData = nullptr;
            return;
        }
    }
    if (mType != TypeCode::NULL_TYPE && isSupportedType(mType) && mData) {
        // A scalar or one-dimensional payload is one level: no walk.
        if (mDimensions < 2) {
            freeElements(mData, mType, mCustomType);
        } else {
            const Shape shape{mType, mCustomType, mDimensions, getSizes()};
            freeLevel(mData, shape, 0);
        }
    }
    // mDimensions goes to 0 together with the size array, so that the object does not claim two or
    // more dimensions with no sizes behind them.
    if (mSizes) {
        deallocateArray(mSizes);
        mSizes = nullptr;
        mDimensions = 0;
    }
    mData = nullptr;
}

void Object::setScalarSlowly(const void* data, nByte type, nByte customType, bool copy)
{
    freePayload();
    // Numbers are copied into the object whatever copy says, so their source stays with the
    // caller.
    if (data && isInlineType(type)) {
        mType = type;
        mCustomType = customType;
        mDimensions = 0;
        mSize = 1;
        mData = nullptr;
        // A short type fills just the first bytes of mInline; clearing it first leaves the rest 0.
        mInline = 0;
        std::memcpy(&mInline, data, inlineSize(type));
        return;
    }
    // build reads one size for a scalar too. As that size is 1, null data is refused and the
    // object becomes NULL.
    const int one = 1;
    build(data, type, customType, 0, &one, copy);
}

// A count of 0 gives an empty array, with or without data. A negative count, or null data with a
// positive one, gives NULL.
void Object::setArray(const void* data, nByte type, nByte customType, int count, bool copy)
{
    freePayload();
    build(data, type, customType, 1, &count, copy);
}

void Object::setNumberArray(const void* data, nByte type, int count)
{
    // Cases other than a filled array of plain numbers go to setArray, which sorts out empty and
    // refused input.
    if (!data || count <= 0 || !isInlineType(type)) {
        setArray(data, type, 0, count, true);
        return;
    }
    if (holdsBlocks())
        freePayload();
    const unsigned size = inlineSize(type);
    // Numbers need no constructors, so one block and one memcpy do: 4 values of 4 bytes copy 16
    // bytes behind the count.
    void* target = allocateCounted(unsigned(count), size);
    if (target)
        std::memcpy(target, data, std::size_t(count) * size);
    adoptNumberArray(target, type, count);
}

void Object::setMultiArray(const void* data, nByte type, nByte customType, unsigned dimensions,
                           const int* sizes, bool copy)
{
    // The old payload is gone before data is read, so data must not point into it.
    freePayload();
    build(data, type, customType, dimensions, sizes, copy);
}

// Takes over the pointer, and freePayload releases it later, so it must be a counted array laid
// out as copyLevel would make it. For a scalar number the bytes are copied and the pointer is not
// kept.
void Object::adoptData(const void* data)
{
    if (mDimensions == 0 && isInlineType(mType)) {
        if (data)
            std::memcpy(&mInline, data, elementSize(mType, 0));
        return;
    }
    mData = const_cast<void*>(data);
}

// Frees the size array but merely forgets mData, so a payload has to be released with freePayload
// before this is called.
void Object::setNull()
{
    if (mSizes)
        deallocateArray(mSizes);
    mSizes = nullptr;
    mData = nullptr;
    mInline = 0;
    mSize = 0;
    mDimensions = 0;
    mType = TypeCode::NULL_TYPE;
    mCustomType = 0;
}

void* Object::getData()
{
    return const_cast<void*>(static_cast<const Object&>(*this).getData());
}

const void* Object::getDataAddress() const
{
    // For an array this is the address of the member that points to the data, so the caller has
    // one more pointer to follow than for a scalar.
    return mDimensions >= 1 ? static_cast<const void*>(&mData) : getData();
}

void* Object::getDataAddress()
{
    return const_cast<void*>(static_cast<const Object&>(*this).getDataAddress());
}

bool Object::operator==(const Object& other) const
{
    // Scalar numbers, the usual keys, compare without the general walk.
    if (mType == other.mType && mDimensions == 0 && other.mDimensions == 0 &&
        mSize == other.mSize) {
        // Only as many bytes of mInline as the type has are compared. Types not listed here leave
        // the switch and take the general way below.
        switch (mType) {
        case TypeCode::BYTE:
        case TypeCode::BOOLEAN:
            return readAt<std::uint8_t>(&mInline, 0) == readAt<std::uint8_t>(&other.mInline, 0);
        case TypeCode::SHORT:
            return readAt<std::int16_t>(&mInline, 0) == readAt<std::int16_t>(&other.mInline, 0);
        case TypeCode::INTEGER:
            return readAt<std::int32_t>(&mInline, 0) == readAt<std::int32_t>(&other.mInline, 0);
        case TypeCode::LONG:
            return mInline == other.mInline;
        case TypeCode::FLOAT:
            return readAt<float>(&mInline, 0) == readAt<float>(&other.mInline, 0);
        case TypeCode::DOUBLE:
            return readAt<double>(&mInline, 0) == readAt<double>(&other.mInline, 0);
        default:
            break;
        }
    }
    const void* a = getData();
    const void* b = other.getData();
    // An object without data equals nothing, not even another one without data.
    if (!a || !b)
        return false;
    if (mType != other.mType || mDimensions != other.mDimensions ||
        getCustomType() != other.getCustomType())
        return false;
    // A scalar has one size to compare as well, so at least one round is made.
    const unsigned levels = mDimensions ? mDimensions : 1;
    for (unsigned d = 0; d < levels; ++d) {
        if (getSizes()[d] != other.getSizes()[d])
            return false;
    }
    if (!isSupportedType(mType))
        return false;
    const Shape shape{mType, mCustomType, mDimensions, getSizes()};
    if (mDimensions == 0 && isInlineType(mType))
        return elementsEqual(a, b, shape, 1);
    return levelsEqual(a, b, shape, 0);
}

// Gives the prefix that toString writes when types are wanted. Strings, hashtables and objects are
// asked through an empty temporary of their class.
JString Object::payloadTypeToString() const
{
    switch (mType) {
    case TypeCode::NULL_TYPE:
        return L"(NULL)";
    case TypeCode::BYTE:
        return L"(uchar)";
    case TypeCode::SHORT:
        return L"(short)";
    case TypeCode::INTEGER:
        return L"(int)";
    case TypeCode::LONG:
        return L"(longlong)";
    case TypeCode::FLOAT:
        return L"(float)";
    case TypeCode::DOUBLE:
        return L"(double)";
    case TypeCode::BOOLEAN:
        return L"(bool)";
    case TypeCode::STRING:
        return JString().typeToString();
    case TypeCode::HASHTABLE:
        return Hashtable().typeToString();
    case TypeCode::OBJECT:
        return Object().typeToString();
    case TypeCode::DICTIONARY: {
        // The name depends on the class of the stored dictionary, so entry 0 of each outer level
        // is followed down to the first element: one step for two dimensions, none for one. If a
        // level on the way is missing or empty, the general name is used.
        const void* level = getData();
        for (unsigned d = 0; level && d + 1 < mDimensions; ++d)
            level = getArrayCount(level) ? static_cast<void* const*>(level)[0] : nullptr;
        if (level && getArrayCount(level))
            return dictionaryAt(level, 0)->typeToString();
        return L"(Dictionary)";
    }
    case TypeCode::CUSTOM:
        return CustomTypeBase::typeToString(mCustomType);
    default:
        Logger::log(globalLogger, DebugLevel::ERRORS, CV_WFILE,
                    L"Corvane::Common::Object::payloadTypeToString", true, 511,
                    L"Error: unsupported type");
        return L"Error: unsupported type";
    }
}

// Appends one level and calls itself for the levels below: sizes {2, 2} with the numbers 1 to 4
// come out as [[1, 2], [3, 4]].
void Object::toStringHelper(JString& out, const void* level, unsigned depth, bool withTypes) const
{
    const int* sizes = getSizes();
    if (mDimensions >= 2 && depth + 1 < mDimensions) {
        out += L"[";
        // A missing outer level prints as an empty pair of brackets.
        const unsigned n = level ? levelCount(level, sizes[depth], true) : 0;
        for (unsigned i = 0; i < n; ++i) {
            if (i)
                out += L", ";
            toStringHelper(out, static_cast<void* const*>(level)[i], depth + 1, withTypes);
        }
        out += L"]";
        return;
    }
    const bool array = mDimensions >= 1;
    if (array)
        out += L"[";
    // Only the NULL type prints a word here. An array without data ends up as [], and a scalar of
    // another type without data adds nothing.
    if (!level) {
        if (mType == TypeCode::NULL_TYPE)
            out += L"NULL";
    } else {
        const bool inlineScalar = !array && isInlineType(mType);
        // Custom elements are counted by the recorded size, as in copyLevel; other arrays are
        // bounded by their own count too.
        const unsigned count = !array ? 1
                               : mType == TypeCode::CUSTOM
                                   ? unsigned(sizes[depth] > 0 ? sizes[depth] : 0)
                                   : levelCount(level, sizes[depth], !inlineScalar);
        const std::size_t customStride =
            mType == TypeCode::CUSTOM ? CustomTypeBase::getSize(mCustomType) : 0;
        for (unsigned i = 0; i < count; ++i) {
            if (i)
                out += L", ";
            switch (mType) {
            case TypeCode::BYTE:
                // Read and printed unsigned, so a byte of 200 appears as 200 and not as -56.
                out += JString::format(L"%hhu", readAt<std::uint8_t>(level, i));
                break;
            case TypeCode::SHORT:
                out += JString::format(L"%hd", readAt<std::int16_t>(level, i));
                break;
            case TypeCode::INTEGER:
                out += JString::format(L"%d", readAt<std::int32_t>(level, i));
                break;
            case TypeCode::LONG:
                out += JString::format(L"%lld", (long long)readAt<std::int64_t>(level, i));
                break;
            case TypeCode::FLOAT:
                // %f gives six decimals: 1.5 is printed as 1.500000.
                out += JString::format(L"%f", double(readAt<float>(level, i)));
                break;
            case TypeCode::DOUBLE:
                out += JString::format(L"%f", readAt<double>(level, i));
                break;
            case TypeCode::BOOLEAN:
                out += readAt<std::uint8_t>(level, i) ? L"true" : L"false";
                break;
            case TypeCode::STRING:
                static_cast<const JString*>(level)[i].toString(out);
                break;
            case TypeCode::HASHTABLE:
                // Containers get withTypes passed on, so the types of nested values are shown as
                // well.
                static_cast<const Hashtable*>(level)[i].toString(out, withTypes);
                break;
            case TypeCode::DICTIONARY:
                dictionaryAt(level, i)->toString(out, withTypes);
                break;
            case TypeCode::OBJECT:
                static_cast<const Object*>(level)[i].toString(out, withTypes);
                break;
            case TypeCode::CUSTOM:
                CustomTypeBase::toString(static_cast<const unsigned char*>(level) +
                                             i * customStride,
                                         out, withTypes, mCustomType);
                break;
            default:
                Logger::log(globalLogger, DebugLevel::ERRORS, CV_WFILE,
                            L"Corvane::Common::Object::toStringHelper", true, 584,
                            L"Error: unsupported type");
                // The message goes into the text as well as the log, once for each element.
                out += L"Error: unsupported type";
                break;
            }
        }
    }
    if (array)
        out += L"]";
}

// Appends to out and keeps what is there. The integers 1 and 2 give (int)[1, 2] with types and [1,
// 2] without.
JString& Object::toString(JString& out, bool withTypes) const
{
    if (withTypes)
        out += payloadTypeToString();
    toStringHelper(out, getData(), 0, withTypes);
    return out;
}

} // namespace Corvane::Common

/*
 * Writes Objects into a growing byte buffer and reads them back from a byte array; the byte layout
 * is left to a compact or classic worker that a front end builds in its own room. Written bytes go
 * through append, or are tried in place and settled by keepTrial; growth happens in
 * ensureCapacity, which records a failure in mOverflow. Reading runs from pop through popOne to
 * popValue, and the helpers for hashtables, dictionaries, custom values and nested arrays go on
 * from the shared mPosition. Strings try a fast ASCII path before the platform's converter.
 */
#include "Common/Serializer.h"

#include <cstdarg>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Common/CharStrings.h"
#include "Common/ClassicProtocol.h"
#include "Common/CompactProtocol.h"
#include "Common/Logger.h"
#include "ProtocolShared.h"

namespace Corvane::Common {

namespace Helpers {

// SerializerImplementation

SerializerImplementation::SerializerImplementation(nByte protocol) : mProtocol(protocol)
{
    // Gives the writer's own bytes the form of a memory block, because mData may point at them and
    // is passed to deallocate without asking where it came from.
    MemoryManagement::Internal::embedBlock(mFirstBuffer, kFirstBuffer);
}

// Settles a value whose bytes were written before they were counted: with a buffer they already
// lie behind mSize, without one they lie in firstBuffer. In the second case the capacity is the
// one ensureCapacity would give for the same n.
bool SerializerImplementation::keepTrial(unsigned written, bool withType)
{
    // In the free part of the buffer the trial had room for the value and
    // its spare byte: the plain way would not have grown the buffer.
    if (mCapacity) {
        mSize += written;
        return !mOverflow;
    }
    const unsigned n = written + unsigned(withType);
    if (n == 0)
        return !mOverflow;
    // The least power of two above n.
    const unsigned long long grow = 1ull << std::bit_width(n);
    // For example, 7 bytes with a type give n = 8, bit_width 4 and grow 16, while n = 7 gives 8.
    if (grow <= kFirstBuffer) {
        mData = firstBuffer();
        mCapacity = unsigned(grow);
    } else {
        // The bytes fitted firstBuffer but the capacity rule asks for more, so a block is taken.
        // Nothing is counted in mSize yet, so ensureCapacity copies nothing and the bytes have to
        // be brought over here.
        if (!ensureCapacity(n))
            return false;
        std::memcpy(mData, firstBuffer(), written);
    }
    mSize = written;
    return !mOverflow;
}

SerializerImplementation::~SerializerImplementation()
{
    MemoryManagement::deallocate(mData);
}

// Makes room for n more bytes, growing by the least power of two above n rather than by doubling.
// With capacity 16, size 14 and n = 5, two bytes are free, grow is 8 and the new capacity is 24.
// On failure the old buffer and its bytes stay as they were and mOverflow is set.
bool SerializerImplementation::ensureCapacity(unsigned n)
{
    // mSize does not exceed mCapacity, so this unsigned subtraction cannot wrap, whereas mSize + n
    // could.
    if (n <= mCapacity - mSize)
        return true;
    // The least power of two above n.
    const unsigned long long grow = 1ull << std::bit_width(n);
    const unsigned long long capacity = mCapacity + grow;
    // The sum is made in 64 bits so that it cannot wrap before this test. The limit is the largest
    // int, and toString passes mSize on as an int.
    if (capacity > 0x7FFFFFFFull) {
        mOverflow = true;
        return false;
    }
    // A writer without a buffer takes its own bytes while they hold the
    // capacity the rule gives, as a value's first trial does: a short
    // message costs no block then.
    if (mCapacity == 0 && capacity <= kFirstBuffer) {
        mData = firstBuffer();
        mCapacity = unsigned(capacity);
        return true;
    }
    nByte* data = static_cast<nByte*>(MemoryManagement::allocate(unsigned(capacity)));
    if (!data) {
        mOverflow = true;
        return false;
    }
    // Only the bytes written so far carry over; the rest is written before
    // it is read.
    if (mSize)
        std::memcpy(data, mData, mSize);
    MemoryManagement::deallocate(mData);
    mData = data;
    mCapacity = unsigned(capacity);
    return true;
}

// The n bytes returned are already counted in mSize, so the caller has to fill all of them; on
// null, mSize has not moved. A later growth may move the buffer, so the pointer must not be kept.
nByte* SerializerImplementation::appendGrowing(unsigned n)
{
    if (!ensureCapacity(n))
        return nullptr;
    nByte* at = mData + mSize;
    mSize += n;
    return at;
}

void SerializerImplementation::writeByte(nByte b)
{
    if (nByte* at = append(1))
        *at = b;
}

void SerializerImplementation::writeBytes(const void* bytes, unsigned n)
{
    // Leaves before memcpy, which must not be given a null pointer even for zero bytes.
    if (n == 0)
        return;
    if (nByte* at = append(n))
        std::memcpy(at, bytes, n);
}

// Writes the last byte first, so 01 02 03 04 goes out as 04 03 02 01, which turns a number's bytes
// into the opposite byte order.
void SerializerImplementation::writeBytesReversed(const void* bytes, unsigned n)
{
    if (n == 0)
        return;
    if (nByte* at = append(n)) {
        const nByte* from = static_cast<const nByte*>(bytes);
        for (unsigned i = 0; i < n; ++i)
            at[i] = from[n - 1 - i];
    }
}

JString& SerializerImplementation::toString(JString& out, bool withTypes) const
{
    return ValueObject<const unsigned char*>(mData, int(mSize)).toString(out, withTypes);
}

} // namespace Helpers

namespace Internal {

namespace {

// Widens the eight bytes at bytes into eight units at to when they are all
// ASCII (1 to 127) as far as the first limit of them; false, writing
// nothing, when one of those is not.
inline bool widenEight(wchar_t* to, const nByte* bytes, unsigned limit)
{
    // One bit for each byte that counts: limit 3 gives binary 111. From 8 on the mask is fixed,
    // since a shift by 32 or more would be undefined.
    const unsigned wanted = limit >= 8 ? 0xFFu : (1u << limit) - 1;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Eight bytes are read here and eight units written below whatever limit is, so the caller
    // must have room for both.
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
    // The compare is signed: 0x80 to 0xFF count as negative and 0 is not above zero, so one test
    // turns away non-ASCII bytes and the terminator alike.
    if ((unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(v, zero))) & wanted) != wanted)
        return false;
    const __m128i units = _mm_unpacklo_epi8(v, zero);
    if constexpr (sizeof(wchar_t) == 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), units);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi16(units, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4), _mm_unpackhi_epi16(units, zero));
    }
#else
    for (unsigned k = 0; k < 8; ++k) {
        // Subtracting 1 makes 0 wrap to the largest unsigned, so 0 and 128 upwards fail the same
        // comparison while 1 to 127 become 0 to 126.
        if ((wanted >> k & 1) && unsigned(bytes[k]) - 1u >= 0x7Fu)
            return false;
    }
    for (unsigned k = 0; k < 8; ++k)
        to[k] = wchar_t(bytes[k]);
#endif
    return true;
}

} // namespace

// Constructs a JString in the raw memory at from UTF-8 bytes, with its characters in room when one
// is given. After false no string exists there, so none may be destroyed.
bool StringBuilding::build(void* at, const nByte* bytes, unsigned length, unsigned readable,
                           void* room)
{
    using MemoryManagement::Internal::embedCounted;
    // Plain ASCII (every key and name the game sends) widens in one pass
    // straight into the room, eight bytes at a time while eight can be read
    // (the room has units to spare behind the text); a 0 byte ends the text
    // there. Anything else starts again below.
    if (room) {
        using MemoryManagement::Internal::AllocationHeader;
        using MemoryManagement::Internal::kCountPrefix;
        // This is where embedCounted puts the first element, worked out ahead so that the text can
        // be widened before its count is known; the two have to agree.
        wchar_t* buffer = reinterpret_cast<wchar_t*>(static_cast<unsigned char*>(room) +
                                                     sizeof(AllocationHeader) + kCountPrefix);
        unsigned i = 0;
        // A step needs eight readable bytes, so i may pass length but not readable, and readable -
        // i does not wrap. With length 10 and readable 20 the second step runs with limit 2, and i
        // is cut back from 16 to 10.
        while (i < length && readable - i >= 8 && widenEight(buffer + i, bytes + i, length - i))
            i += 8;
        if (i > length)
            i = length;
        // Handles a tail with fewer than eight readable bytes, and finds the exact stop in a group
        // of eight that held a 0 or a non-ASCII byte.
        while (i < length && unsigned(bytes[i]) - 1u < 0x7Fu) {
            buffer[i] = wchar_t(bytes[i]);
            ++i;
        }
        if (i == length || bytes[i] == 0) {
            // The count includes the terminator, which overwrites what a full step of eight may
            // have left behind the text.
            embedCounted(room, i + 1, sizeof(wchar_t));
            buffer[i] = 0;
            new (at) JString(JString::Adopt{}, buffer, i);
            return true;
        }
    }
    return buildSlowly(at, bytes, length, room);
}

bool StringBuilding::buildSlowly(void* at, const nByte* bytes, unsigned length, void* room)
{
    using MemoryManagement::Internal::embedCounted;
    // Captures room by reference, so setting room to null further down makes the later call
    // allocate.
    auto bufferFor = [&](unsigned units) {
        return static_cast<wchar_t*>(
            room ? embedCounted(room, units + 1, sizeof(wchar_t))
                 : MemoryManagement::Internal::allocateCounted(units + 1, sizeof(wchar_t)));
    };
    unsigned ascii = 0;
    while (ascii < length && unsigned(bytes[ascii]) - 1u < 0x7Fu)
        ++ascii;
    if (ascii == length || bytes[ascii] == 0) {
        wchar_t* buffer = bufferFor(ascii);
        if (!buffer)
            return false;
        for (unsigned i = 0; i < ascii; ++i)
            buffer[i] = wchar_t(bytes[i]);
        buffer[ascii] = 0;
        new (at) JString(JString::Adopt{}, buffer, ascii);
        return true;
    }
    // Anything else through the platform's converter.
    const char* text = reinterpret_cast<const char*>(bytes);
    // Called without output, the converter counts the units; the second call below does the
    // conversion.
    const int counted = narrowToWide(true, text, int(length), nullptr, 0);
    const unsigned units = counted > 0 ? unsigned(counted) : 0;
    wchar_t local[256];
    // Up to 255 units and the terminator fit the stack buffer; longer text takes a temporary
    // array.
    wchar_t* wide = units < 256 ? local
                                : static_cast<wchar_t*>(MemoryManagement::Internal::allocateCounted(
                                      units + 1, sizeof(wchar_t)));
    if (!wide)
        return false;
    const int written = units ? narrowToWide(true, text, int(length), wide, int(units)) : 0;
    // A failed conversion ends up as an empty string, not as a false return.
    wide[written > 0 ? written : 0] = 0;
    // Counted again from the converted text, because a 0 unit inside it ends the string early.
    unsigned n = 0;
    while (wide[n])
        ++n;
    if (n > length)
        room = nullptr; // more units than the room was made for
    wchar_t* buffer = bufferFor(n);
    if (buffer) {
        std::memcpy(buffer, wide, (n + 1) * sizeof(wchar_t));
        new (at) JString(JString::Adopt{}, buffer, n);
    }
    // Also reached when bufferFor failed, so the temporary array is freed on both ways out.
    if (wide != local)
        MemoryManagement::deallocateArray(wide);
    return buffer != nullptr;
}

} // namespace Internal

namespace Helpers {

namespace {

// The unsigned cast also turns away negative units where wchar_t is signed. A 0 unit passes as
// ASCII.
bool isAscii(const JString& string)
{
    const wchar_t* units = string.cstr();
    for (unsigned i = 0, n = string.length(); i < n; ++i)
        if (unsigned(units[i]) >= 0x80)
            return false;
    return true;
}

} // namespace

// Gives the bytes putUtf8 will write, without a terminator. ASCII needs one byte per unit;
// otherwise the converter runs without output to count. A failed conversion gives 0, just as an
// empty string does.
unsigned utf8Size(const JString& string)
{
    const unsigned units = string.length();
    if (units == 0 || isAscii(string))
        return units;
    const int size = Internal::wideToNarrow(true, string.cstr(), int(units), nullptr, 0);
    return size > 0 ? unsigned(size) : 0;
}

// size has to be what utf8Size gave for the same string, and at has to hold that many bytes.
// Comparing size with the length first rules out most non-ASCII text without a scan.
void putUtf8(nByte* at, const JString& string, unsigned size)
{
    if (size == 0)
        return;
    const wchar_t* units = string.cstr();
    if (size == string.length() && isAscii(string)) {
        for (unsigned i = 0; i < size; ++i)
            at[i] = nByte(units[i]);
        return;
    }
    Internal::wideToNarrow(true, units, int(string.length()), reinterpret_cast<char*>(at),
                           int(size));
}

WriterTypes typesOf(const DictionaryBase& dictionary)
{
    // Static, because the result keeps pointers to these after the return.
    static const nByte objectType[] = {TypeCode::OBJECT};
    static const unsigned noDimensions[] = {0};
    WriterTypes t{dictionary.getKeyTypes(), dictionary.getValueTypes(),
                  dictionary.getValueDimensions(), 0};
    // If one of the three is null they are replaced together, so that types and dimensions still
    // match level for level.
    if (!t.keys || !t.values || !t.dimensions) {
        t.keys = t.values = objectType;
        t.dimensions = noDimensions;
    }
    t.levels = DictionaryBase::countLevels(t.values);
    return t;
}

// Gives the element count of one array level and checks it against the payload. A negative size
// counts as 0, and a null level passes just for count 0. A size of 5 over a counted array of 3
// returns false, which keeps a writer from reading past its end.
bool arrayLevelCount(const void* level, const Object& value, unsigned depth, unsigned& count)
{
    const int size = value.getSizes()[depth];
    count = size > 0 ? unsigned(size) : 0;
    if (!level && count != 0)
        return false;
    // Custom payloads are one block of instances, not a counted array.
    return !level || value.getType() == TypeCode::CUSTOM ||
           MemoryManagement::getArrayCount(level) >= count;
}

// Builds count dictionaries in one allocation: the objects, then typeSpan bytes of type
// information for each, then storage for the pairs. That last part exists for count 1 alone.
DictionaryBase* newDictionaries(DeserializerImplementation& reader, const HeaderTypes& t,
                                unsigned count, unsigned pairs)
{
    const std::uint64_t typeSpan = DictionaryBase::typeInfoSpan(t.levels);
    const std::uint64_t pairSpan = count == 1 ? Hashtable::storageSpan(pairs) : 0;
    void* room;
    DictionaryBase* array = static_cast<DictionaryBase*>(reader.allocateShared(
        count, sizeof(DictionaryBase), count * typeSpan + pairSpan, room, true));
    if (!array)
        return nullptr;
    unsigned char* at = static_cast<unsigned char*>(room);
    for (unsigned i = 0; i < count; ++i, at += typeSpan)
        new (array + i) DictionaryBase(t.keys, t.values, t.dimensions, t.customType, at);
    // The loop has moved at past the type information, to where the pair storage begins.
    if (count == 1)
        array[0].getHashtable().adoptStorage(at, pairs);
    return array;
}

// DeserializerImplementation

DeserializerImplementation::DeserializerImplementation(const nByte* data, unsigned size)
    : mData(data), mSize(data ? size : 0)
{
}

bool DeserializerImplementation::pop(Object& out)
{
    const bool read = popOne(out);
    // The value's parts hold its shared block from here on.
    mShared.close();
    return read;
}

void DeserializerImplementation::openShared(std::uint64_t bytes)
{
    using namespace MemoryManagement::Internal;
    // Room for this and for what the rest of the input can make: a pair of
    // two bytes makes two Objects of 48 bytes. What is larger than the
    // largest block shared takes a pool block of its own.
    constexpr std::uint64_t kLargest = 8192;
    const std::uint64_t first = embeddedSpan(bytes) + SharedBlock::kOverhead;
    if (first > kLargest)
        return;
    // With first = 100 and 20 bytes left, want is 100 + 960 = 1060 and the block becomes 2048
    // bytes. The overhead is part of that power of two, so it is taken off again when the block is
    // opened.
    const std::uint64_t want = first + 48u * std::uint64_t(getRemaining());
    const std::uint64_t block = want >= kLargest ? kLargest : std::bit_ceil(want);
    mShared.open(unsigned(block - SharedBlock::kOverhead));
}

// Reads one type code and its value. On failure the position returns to the type code, and out is
// either reset to an empty Object or, if it held something, left unchanged.
bool DeserializerImplementation::popOne(Object& out)
{
    if (mPosition >= mSize)
        return false;
    const unsigned start = mPosition;
    const nByte code = mData[mPosition++];
    if (out.holdsNothing()) {
        // Nothing to keep on failure: read in place, without a temporary
        // and the move out of it.
        if (popValue(code, out, 0))
            return true;
        out = Object();
        mPosition = start;
        return false;
    }
    Object value;
    if (!popValue(code, value, 0)) {
        mPosition = start;
        return false;
    }
    moveObject(value, out);
    return true;
}

bool DeserializerImplementation::popByte(Object& out)
{
    if (mPosition >= mSize)
        return false;
    out.setScalar(mData + mPosition++, TypeCode::BYTE, 0, true);
    return true;
}

// Gives 0 at the end of the data, which looks the same as a real 0 byte; getByte reports the
// difference.
nByte DeserializerImplementation::readByte()
{
    return mPosition < mSize ? mData[mPosition++] : 0;
}

JString& DeserializerImplementation::toString(JString& out, bool withTypes) const
{
    // Walks the whole buffer from the start; the read position is kept.
    DeserializerImplementation* self = const_cast<DeserializerImplementation*>(this);
    const unsigned saved = mPosition;
    self->mPosition = 0;
    Object value;
    // Ends at the first value that cannot be read, so what follows a malformed value is not shown.
    for (bool first = true; self->pop(value); first = false) {
        if (!first)
            out += L", ";
        value.toString(out, withTypes);
    }
    self->mPosition = saved;
    return out;
}

bool DeserializerImplementation::readCustomElement(unsigned length, nByte customType,
                                                   void* instance)
{
    const nByte* bytes = nullptr;
    if (!take(length, bytes))
        return false;
    return CustomTypeBase::deserialize(bytes, length, instance, customType);
}

// Reads a custom value of length bytes. An unregistered type still succeeds: the position moves
// past its bytes, so the values behind it stay readable, and out is set to type CUSTOM from a
// single 0 byte.
bool DeserializerImplementation::readCustomScalar(unsigned length, nByte customType, Object& out)
{
    if (length > getRemaining())
        return false;
    if (!CustomTypeBase::isRegistered(customType)) {
        // Logged by the registry; the bytes are skipped so that reading goes on.
        mPosition += length;
        const nByte none = 0;
        out.setScalar(&none, TypeCode::CUSTOM, customType, true);
        return true;
    }
    void* instance = CustomTypeBase::create(1, customType);
    if (!instance)
        return false;
    // The holder takes the new instance before its bytes are read, so a failed read does not leave
    // it without an owner.
    Object holder;
    holder.setScalar(instance, TypeCode::CUSTOM, customType, false);
    if (!readCustomElement(length, customType, instance))
        return false;
    moveObject(holder, out);
    return true;
}

// Hands the payload pointer from one Object to the other. Null payloads and inline scalars are
// assigned instead, as they have no separate block to hand over.
void DeserializerImplementation::moveObject(Object& from, Object& to)
{
    const unsigned dimensions = from.getDimensions();
    void* data = from.getData();
    if (!data || (dimensions == 0 && Object::isInlineType(from.getType()))) {
        to = from;
        return;
    }
    if (dimensions == 0)
        to.setScalar(data, from.getType(), from.getCustomType(), false);
    else
        to.setMultiArray(data, from.getType(), from.getCustomType(), dimensions, from.getSizes(),
                         false);
    // Without letting go here, two Objects would own the same payload.
    from.adoptData(nullptr);
    from.setType(TypeCode::NULL_TYPE);
}

// Joins count arrays of one shape into an array with one more dimension: three arrays of sizes {2,
// 4} give {3, 2, 4}. Only the top level of pointers is new; the payloads are taken over from subs,
// which keep them if joining fails.
bool DeserializerImplementation::joinSubArrays(Object* subs, unsigned count, nByte emptyType,
                                               Object& out, const wchar_t* function)
{
    // With no sub-array to take a shape from, the result is an empty two-dimensional array of
    // emptyType, and subs[0] must not be read.
    if (count == 0) {
        const int sizes[] = {0, 0};
        out.setMultiArray(nullptr, emptyType, 0, 2, sizes, true);
        return true;
    }
    const Object& first = subs[0];
    const unsigned dimensions = first.getDimensions();
    if (dimensions == 0 || dimensions + 1 > kMaxDepth)
        return fail(function, L"failed: an array of arrays holds a value that is not an array");
    // The result has one type and one list of sizes for all sub-arrays, so differing ones cannot
    // be expressed.
    for (unsigned i = 0; i < count; ++i) {
        const Object& sub = subs[i];
        if (sub.getType() != first.getType() || sub.getCustomType() != first.getCustomType() ||
            sub.getDimensions() != dimensions)
            return fail(function, L"failed: the sub-arrays of an array differ in type");
        for (unsigned d = 0; d < dimensions; ++d) {
            if (sub.getSizes()[d] != first.getSizes()[d])
                return fail(function, L"failed: the sub-arrays of an array differ in size");
        }
        if (!sub.getData() && sub.getSizes()[0] != 0)
            return fail(function, L"failed: a sub-array has no payload");
    }
    int sizes[kMaxDepth];
    sizes[0] = int(count);
    for (unsigned d = 0; d < dimensions; ++d)
        sizes[d + 1] = first.getSizes()[d];
    void** pointers =
        static_cast<void**>(MemoryManagement::Internal::allocateCounted(count, sizeof(void*)));
    if (!pointers)
        return false;
    for (unsigned i = 0; i < count; ++i)
        pointers[i] = subs[i].getData();
    Object joined;
    joined.setMultiArray(pointers, first.getType(), first.getCustomType(), dimensions + 1, sizes,
                         false);
    // Another payload than pointers means the Object did not take them, so they are freed here
    // while the subs still own their data.
    if (joined.getData() != pointers) {
        MemoryManagement::deallocateArray(pointers);
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        subs[i].adoptData(nullptr);
        subs[i].setType(TypeCode::NULL_TYPE);
    }
    moveObject(joined, out);
    return true;
}

bool DeserializerImplementation::truncated(const wchar_t* function)
{
    CV_GLOBAL_LOG(DebugLevel::ERRORS, function, L"failed: the data ends inside a value");
    return false;
}

// Fills table with count pairs, each a type code and value for the key, then the same for the
// value. Both are appended as nulls and read in place, without a temporary.
bool DeserializerImplementation::popHashtableEntries(Hashtable& table, unsigned count,
                                                     unsigned depth, const wchar_t* function)
{
    if (!countFits(count, 2))
        return truncated(function);
    return popPairs(table, count, [&](Hashtable& pairs) {
        nByte code;
        if (!getByte(code))
            return truncated(function);
        if (!popValue(code, pairs.appendNullKey(), depth))
            return false;
        if (!getByte(code))
            return truncated(function);
        return popValue(code, pairs.appendNullValue(), depth);
    });
}

bool DeserializerImplementation::popHashtable(unsigned count, unsigned depth, Object& out,
                                              const wchar_t* function)
{
    // A pair takes at least two bytes, one type code for each half. Testing this before the
    // allocation keeps a large count in a short input from asking for a huge block.
    if (!countFits(count, 2))
        return truncated(function);
    void* room;
    Hashtable* table = static_cast<Hashtable*>(
        allocateShared(1, sizeof(Hashtable), Hashtable::storageSpan(count), room, true));
    if (!table)
        return false;
    new (table) Hashtable();
    // The pair storage lies in the table's own allocation and has to be handed over before pairs
    // are appended.
    table->adoptStorage(room, count);
    return popOwnedScalar(table, TypeCode::HASHTABLE, out, [&](Hashtable& t) {
        return popHashtableEntries(t, count, depth, function);
    });
}

// Reads the key type, then counts array markers until another byte comes, which is the value type:
// key, marker, marker, V gives arrays = 2 and value = V. Both level and arrays are bounded by
// kMaxDepth, so the input cannot set the depth.
bool DeserializerImplementation::readHeaderLevel(unsigned level, nByte arrayMarker, nByte& key,
                                                 nByte& value, unsigned& arrays,
                                                 const wchar_t* function)
{
    if (level >= kMaxDepth)
        return fail(function, L"failed: a dictionary header nests deeper than %u levels",
                    kMaxDepth);
    if (!getByte(key))
        return truncated(function);
    arrays = 0;
    for (;;) {
        if (!getByte(value))
            return truncated(function);
        if (value != arrayMarker)
            return true;
        if (++arrays > kMaxDepth)
            return fail(function, L"failed: a dictionary value nests deeper than %u levels",
                        kMaxDepth);
    }
}

bool DeserializerImplementation::fail(const wchar_t* function, const wchar_t* format, ...)
{
    Logger& logger = globalLogger;
    // Leaves before the message is formatted when the level or the lack of a listener means nobody
    // would get it.
    if (DebugLevel::ERRORS > logger.getDebugOutputLevel() || !logger.getListener())
        return false;
    va_list args;
    va_start(args, format);
    const JString message = JString::vformat(format, args);
    va_end(args);
    Logger::log(logger, DebugLevel::ERRORS, CV_WFILE, function, true, __LINE__, L"%ls",
                message.cstr());
    return false;
}

} // namespace Helpers

// Serializer

namespace {
// Each front end's worker lives in the front end's own room.
typedef Helpers::SharedPointer<Helpers::SerializerImplementation> Writer;
typedef Helpers::SharedPointer<Helpers::DeserializerImplementation> Reader;
// The workers are built in rooms of fixed size inside the front ends, so a protocol's worker may
// add at most 16 bytes to its base.
static_assert(sizeof(Helpers::SerializerImplementationCompactProtocol) <=
              sizeof(Helpers::SerializerImplementation) + 16);
static_assert(sizeof(Helpers::SerializerImplementationClassicProtocol) <=
              sizeof(Helpers::SerializerImplementation) + 16);
static_assert(sizeof(Helpers::DeserializerImplementationCompactProtocol) <=
              sizeof(Helpers::DeserializerImplementation) + 16);
static_assert(sizeof(Helpers::DeserializerImplementationClassicProtocol) <=
              sizeof(Helpers::DeserializerImplementation) + 16);

Writer newWriter(void* room, nByte protocol)
{
    // A protocol other than COMPACT gets the classic writer; newReader chooses the same way.
    if (protocol == SerializationProtocol::COMPACT)
        return Writer::makeIn<Helpers::SerializerImplementationCompactProtocol>(room);
    return Writer::makeIn<Helpers::SerializerImplementationClassicProtocol>(room);
}

Reader newReader(void* room, const nByte* data, unsigned size, nByte protocol)
{
    if (protocol == SerializationProtocol::COMPACT)
        return Reader::makeIn<Helpers::DeserializerImplementationCompactProtocol>(room, data, size);
    return Reader::makeIn<Helpers::DeserializerImplementationClassicProtocol>(room, data, size);
}
} // namespace

Serializer::Serializer(nByte protocol) : mWriter(newWriter(mWorkerRoom, protocol)) {}

Serializer::~Serializer() = default;

bool Serializer::push(const Object& value)
{
    const nByte protocol = mWriter->getProtocol();
    if (protocol != SerializationProtocol::CLASSIC && protocol != SerializationProtocol::COMPACT) {
        CV_GLOBAL_LOG(DebugLevel::ERRORS,
                      L"Corvane::Common::Helpers::SerializerImplementation::push",
                      L"failed due to unsupported serialization protocol.");
        return false;
    }
    return mWriter->push(value, true);
}

JString& Serializer::toString(JString& out, bool withTypes) const
{
    return mWriter->toString(out, withTypes);
}

// The reader keeps the data pointer rather than a copy, so the bytes have to outlive the
// deserializer.
Deserializer::Deserializer(const nByte* data, unsigned size, nByte protocol)
    : mReader(newReader(mWorkerRoom, data, size, protocol))
{
}

Deserializer::~Deserializer() = default;

bool Deserializer::pop(Object& out)
{
    return mReader->pop(out);
}

JString& Deserializer::toString(JString& out, bool withTypes) const
{
    return mReader->toString(out, withTypes);
}

} // namespace Corvane::Common

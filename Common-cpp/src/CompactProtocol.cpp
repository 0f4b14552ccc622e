/*
 * Writes values in a form that spends few bytes on small numbers, and reads them back. Typed zeros
 * and bools fold into their code, ints and longs outside the short forms become zigzag varints,
 * and shorts, floats and doubles stay little-endian. push tries pushByteValue for bytes and byte
 * arrays and sends the rest through sizeAndWrite to write, which recurses into containers. In the
 * reader, popValue takes a wire code and calls the method for that shape, each advancing
 * mPosition. Types named in a dictionary header are left out of the entries, so both sides must
 * agree on which codes are missing.
 */
#include "Common/CompactProtocol.h"

#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "ProtocolShared.h"

namespace Corvane::Common::Helpers {

namespace {

const wchar_t* const kWrite =
    L"Corvane::Common::Helpers::SerializerImplementationCompactProtocol::write";
const wchar_t* const kGetTypeSize =
    L"Corvane::Common::Helpers::SerializerImplementationCompactProtocol::getTypeSize";
const wchar_t* const kWriteType =
    L"Corvane::Common::Helpers::SerializerImplementationCompactProtocol::writeType";
const wchar_t* const kGetTypeCode18 =
    L"Corvane::Common::Helpers::SerializerImplementationCompactProtocol::getTypeCode18ForTypeCode";
const wchar_t* const kPop =
    L"Corvane::Common::Helpers::DeserializerImplementationCompactProtocol::pop";

// Wire codes.
enum : nByte {
    // Both sides depend on these values, so they cannot be renumbered. Apart from OBJECT_ARRAY,
    // the code of a typed array is the scalar code plus 64, as with INT 9 and INT_ARRAY 73, and
    // isArrayCode tests that bit.
    UNTYPED = 0,
    BOOL = 2,
    BYTE = 3,
    SHORT = 4,
    FLOAT = 5,
    DOUBLE = 6,
    STRING = 7,
    NUL = 8,
    INT = 9,
    LONG = 10,
    // Codes 11 to 18 carry the sign in the code and the magnitude in one or two bytes after it.
    // popNumber tells ints from longs by a comparison with INT2_NEG, so the int codes must stay
    // below the long ones.
    INT1 = 11,
    INT1_NEG = 12,
    INT2 = 13,
    INT2_NEG = 14,
    LONG1 = 15,
    LONG1_NEG = 16,
    LONG2 = 17,
    LONG2_NEG = 18,
    CUSTOM = 19,
    DICTIONARY = 20,
    HASHTABLE = 21,
    OBJECT_ARRAY = 23,
    // From here to BYTE_ZERO the code is the whole value and no bytes follow.
    BOOL_FALSE = 27,
    BOOL_TRUE = 28,
    SHORT_ZERO = 29,
    INT_ZERO = 30,
    LONG_ZERO = 31,
    FLOAT_ZERO = 32,
    DOUBLE_ZERO = 33,
    BYTE_ZERO = 34,
    ARRAY_OF_ARRAYS = 64,
    BOOL_ARRAY = 66,
    BYTE_ARRAY = 67,
    SHORT_ARRAY = 68,
    FLOAT_ARRAY = 69,
    DOUBLE_ARRAY = 70,
    STRING_ARRAY = 71,
    INT_ARRAY = 73,
    LONG_ARRAY = 74,
    CUSTOM_ARRAY = 83,
    DICTIONARY_ARRAY = 84,
    HASHTABLE_ARRAY = 85,
    // Custom type 5 is written as 133. The writer uses this short form for types below 100 and
    // CUSTOM with an extra byte from 100 up, while the reader accepts short codes up to 228.
    CUSTOM_SHORT = 128, // + custom type 0..100
    CUSTOM_SHORT_LAST = 228,
};

// Moves the sign into the lowest bit so that small negative numbers stay small: 0, -1, 1, -2
// become 0, 1, 2, 3. The right shift gives all ones for a negative v, which flips the other bits,
// and the left shift is done unsigned so that it cannot overflow.
std::uint32_t zigzag32(std::int32_t v)
{
    return (std::uint32_t(v) << 1) ^ std::uint32_t(v >> 31);
}

std::uint64_t zigzag64(std::int64_t v)
{
    return (std::uint64_t(v) << 1) ^ std::uint64_t(v >> 63);
}

// Undoes zigzag32. For 3 the shift gives 1 and the odd bit gives a mask of all ones, so the result
// is -2; for 4 the mask is 0 and the result is 2.
std::int32_t unzigzag32(std::uint32_t u)
{
    return std::int32_t((u >> 1) ^ (0u - (u & 1)));
}

std::int64_t unzigzag64(std::uint64_t u)
{
    return std::int64_t((u >> 1) ^ (0ull - (u & 1)));
}

// Copies the element out with memcpy, so payload need not be aligned for T. index counts elements,
// not bytes.
template <class T> T readAt(const void* payload, unsigned index)
{
    T value;
    std::memcpy(&value, static_cast<const nByte*>(payload) + std::size_t(index) * sizeof(T),
                sizeof(T));
    return value;
}

// Bytes of a varint: seven bits each, by the value's bit width.
constexpr auto kVarintBytes = [] {
    // Rounds the bit width up to groups of seven: 7 bits give 1 byte, 8 give 2 and 64 give 10. A
    // width of 0 is set to 1, as a zero still takes a byte.
    std::array<nByte, 65> bytes{};
    for (unsigned bits = 0; bits <= 64; ++bits)
        bytes[bits] = nByte(bits ? (bits + 6) / 7 : 1);
    return bytes;
}();

unsigned varintSize(std::uint64_t value)
{
    // Setting the lowest bit leaves the width of non-zero values alone and makes that of zero 1.
    // For 300 the width is 9, hence 2 bytes.
    return kVarintBytes[unsigned(std::bit_width(value | 1))];
}

// Writes the low seven bits first and sets the top bit on all bytes but the last: 300 becomes AC
// 02. There is no bounds check, so the caller must have room for varintSize(value) bytes. Returns
// the position after the varint.
nByte* putVarint(nByte* at, std::uint64_t value)
{
    while (value >= 0x80) {
        *at++ = nByte(value | 0x80);
        value >>= 7;
    }
    *at++ = nByte(value);
    return at;
}

// An int or long array as its zigzag varints, written straight into the
// room while it lasts (in runs that surely fit, then one by one); whatever
// finds no room is counted.
template <class T, class Zigzag>
void writeVarintArray(SerializerImplementation::Out& out, const void* level, unsigned count,
                      Zigzag zigzag)
{
    // The longest varint of the element type: 32 bits need five bytes and 64 bits need ten.
    constexpr unsigned kLongest = sizeof(T) == 4 ? 5 : 10;
    nByte* at = out.at;
    unsigned i = 0;
    while (i < count) {
        // As many values as fit even if all were of the longest kind, so the inner loop needs no
        // checks. With 23 bytes left and ints, that is 4. Most values are shorter, so the figure
        // is worked out again after a run until less than one longest varint is left.
        const std::size_t sure = std::size_t(out.end - at) / kLongest;
        if (sure == 0)
            break;
        const unsigned run = sure < count - i ? unsigned(sure) : count - i;
        for (const unsigned last = i + run; i < last; ++i)
            at = putVarint(at, zigzag(readAt<T>(level, i)));
    }
    // The last few bytes may still hold short values, so each is measured before it is written.
    // The first that does not fit ends the writing, even if a later one would fit, because the
    // order must be kept.
    for (; i < count; ++i) {
        const std::uint64_t v = zigzag(readAt<T>(level, i));
        if (varintSize(v) > std::size_t(out.end - at))
            break;
        at = putVarint(at, v);
    }
    out.at = at;
    // Measures the elements that were not written. The first of them alone was larger than the
    // room left, so take is asked for more than there is and this is where the size of the rest
    // gets counted. With no room from the start, the whole array is measured here.
    unsigned long long rest = 0;
    for (; i < count; ++i)
        rest += varintSize(zigzag(readAt<T>(level, i)));
    if (rest)
        out.take(rest);
}

} // namespace

// Writer

SerializerImplementationCompactProtocol::SerializerImplementationCompactProtocol()
    : SerializerImplementation(SerializationProtocol::COMPACT)
{
}

// Tries the short way for bytes and byte arrays once a buffer exists. A false from pushByteValue
// leaves the buffer's content as it was, so the general way can start afresh.
bool SerializerImplementationCompactProtocol::push(const Object& value, bool withType)
{
    if (value.getType() == TypeCode::BYTE && value.getDimensions() <= 1 && mCapacity != 0 &&
        pushByteValue(value, withType))
        return !mOverflow;
    return sizeAndWrite([&](Out& out) { return write(out, value, withType); }, withType);
}

// An operation's parameters are mostly a byte key with a byte or byte array
// value. Such a value goes straight into the free room when that holds it
// and the spare byte a trial keeps, and an array into the buffer grown as a
// trial that ran out of room would grow it: the same bytes in a buffer of
// the same capacity as the general way. False (nothing written) sends the
// value the general way.
bool SerializerImplementationCompactProtocol::pushByteValue(const Object& value, bool withType)
{
    // One byte is held back when withType is set, and both free and room must allow for it.
    // Without that the buffer would grow at other moments than on the general way.
    const unsigned free = mCapacity - mSize;
    if (free <= unsigned(withType))
        return false;
    const unsigned room = free - unsigned(withType);
    nByte* at = mData + mSize;
    if (value.getDimensions() == 0) {
        // Gives the same bytes as writeNumber: an untyped byte stands alone, a typed 0 is the
        // single code 34 and a typed 5 is 3, 5. Only the last of these needs two bytes of room.
        const nByte v = *static_cast<const nByte*>(value.getData());
        if (!withType)
            *at = v;
        else if (v == 0)
            *at = BYTE_ZERO;
        else if (room >= 2) {
            at[0] = BYTE;
            at[1] = v;
        } else
            return false;
        mSize += withType && v != 0 ? 2 : 1;
        return true;
    }
    const void* level = value.getData();
    unsigned count = 0;
    if (!arrayLevelCount(level, value, 0, count))
        return false;
    // The type code, the varint count and the bytes: 200 elements with a type give 1 + 2 + 200 =
    // 203. The sum is kept in 64 bits so that the limit below is tested before it is narrowed.
    const std::uint64_t size = std::uint64_t(withType) + varintSize(count) + count;
    if (size > room) {
        // Grown once to the value's size, as after a trial that ran out of
        // room.
        if (size + 1 > 0x7FFFFFF0ull || !ensureCapacity(unsigned(size) + unsigned(withType)))
            return false;
        // Growing may move the buffer, so the write position is worked out again from mData.
        at = mData + mSize;
    }
    if (withType)
        *at++ = BYTE_ARRAY;
    at = putVarint(at, count);
    // An empty array may have a null pointer, which memcpy must not be given.
    if (count)
        std::memcpy(at, level, count);
    // mSize changes last, after the bytes are in place, so an early return above leaves the
    // written size untouched.
    mSize = unsigned(at + count - mData);
    return true;
}

// Gives the wire code for a type and its number of dimensions. From two dimensions on the answer
// is 64 whatever the elements are, since their code follows in the next level. Unsupported types
// are logged and give UNTYPED, the same result as an Object scalar, so callers have to tell those
// two apart. The reader uses it too, to check header codes.
nByte SerializerImplementationCompactProtocol::getTypeCode18ForTypeCode(nByte type,
                                                                        unsigned dimensions)
{
    if (dimensions >= 2)
        return ARRAY_OF_ARRAYS;
    const bool array = dimensions == 1;
    switch (type) {
    case TypeCode::NULL_TYPE:
        return NUL;
    case TypeCode::DICTIONARY:
        return array ? DICTIONARY_ARRAY : DICTIONARY;
    case TypeCode::BYTE:
        return array ? BYTE_ARRAY : BYTE;
    case TypeCode::CUSTOM:
        return array ? CUSTOM_ARRAY : CUSTOM;
    case TypeCode::DOUBLE:
        return array ? DOUBLE_ARRAY : DOUBLE;
    case TypeCode::FLOAT:
        return array ? FLOAT_ARRAY : FLOAT;
    case TypeCode::HASHTABLE:
        return array ? HASHTABLE_ARRAY : HASHTABLE;
    case TypeCode::INTEGER:
        return array ? INT_ARRAY : INT;
    case TypeCode::SHORT:
        return array ? SHORT_ARRAY : SHORT;
    case TypeCode::LONG:
        return array ? LONG_ARRAY : LONG;
    case TypeCode::BOOLEAN:
        return array ? BOOL_ARRAY : BOOL;
    case TypeCode::STRING:
        return array ? STRING_ARRAY : STRING;
    case TypeCode::OBJECT:
        return array ? OBJECT_ARRAY : UNTYPED;
    default:
        CV_GLOBAL_LOG(DebugLevel::ERRORS, kGetTypeCode18,
                      L"the specified datatype is not supported by the protocol.");
        return UNTYPED;
    }
}

// Ten bytes hold the longest varint, so with that much room the value is written without being
// measured. Otherwise exactly its size is asked for, and a null from take means that nothing is
// stored.
void SerializerImplementationCompactProtocol::writeVarint(Out& out, std::uint64_t value)
{
    if (out.room() >= 10)
        out.at = putVarint(out.at, value);
    else if (nByte* at = out.take(varintSize(value)))
        putVarint(at, value);
}

// Writes the elements of a number or bool array in one go, without codes. False means another type
// with nothing written, and writeArray then goes element by element.
bool SerializerImplementationCompactProtocol::writeNumberArray(Out& out, const void* level,
                                                               nByte type, unsigned count)
{
    switch (type) {
    case TypeCode::BYTE:
        out.bytes(level, count);
        return true;
    case TypeCode::BOOLEAN: {
        // Eight to a byte, the first in the lowest bit.
        const nByte* bools = static_cast<const nByte*>(level);
        // Ten bools take (10 + 7) / 8 = 2 bytes, with element 8 in the lowest bit of the second
        // and the six bits above element 9 left 0. The 64-bit 7 keeps the sum from wrapping for
        // very large counts.
        if (nByte* at = out.take((count + 7ull) / 8))
            for (unsigned k = 0; k < count; k += 8) {
                nByte packed = 0;
                for (unsigned i = 0; i < 8 && k + i < count; ++i)
                    packed |= nByte((bools[k + i] ? 1 : 0) << i);
                *at++ = packed;
            }
        return true;
    }
    case TypeCode::SHORT:
    case TypeCode::FLOAT:
    case TypeCode::DOUBLE:
        // Little-endian on the wire as in memory.
        if (nByte* at = out.take(std::uint64_t(count) * Object::elementSize(type, 0)))
            std::memcpy(at, level, std::size_t(count) * Object::elementSize(type, 0));
        return true;
    case TypeCode::INTEGER:
        // Varints differ in length, so unlike the types above these arrays have no size that
        // follows from the count.
        writeVarintArray<std::int32_t>(out, level, count,
                                       [](std::int32_t v) { return zigzag32(v); });
        return true;
    case TypeCode::LONG:
        writeVarintArray<std::int64_t>(out, level, count,
                                       [](std::int64_t v) { return zigzag64(v); });
        return true;
    default:
        return false;
    }
}

// Sends a value to the writer for its shape. A null puts out its code even when withType is false,
// and null data is accepted only when the first size is 0, as in an empty array.
bool SerializerImplementationCompactProtocol::write(Out& out, const Object& value, bool withType)
{
    const nByte type = value.getType();
    if (type == TypeCode::NULL_TYPE) {
        out.byte(NUL);
        return true;
    }
    const void* data = value.getData();
    if (!data && value.getSizes()[0] != 0)
        return false;
    if (value.getDimensions() >= 1)
        return writeArray(out, data, value, withType, 0);
    if (Object::isInlineType(type))
        return writeNumber(out, data, type, withType, 0);
    return writeType(out, data, type, value.getCustomType(), withType, 0);
}

// Writes one number or bool, choosing the shortest typed form. Without a type the reader has just
// the header's or array's code to go by, so neither the zero codes nor the short forms may be used
// and the value takes its plain form. Returns false for other types.
bool SerializerImplementationCompactProtocol::writeNumber(Out& out, const void* payload, nByte type,
                                                          bool withType, unsigned index)
{
    switch (type) {
    case TypeCode::BYTE: {
        const nByte v = readAt<nByte>(payload, index);
        if (withType && v == 0) {
            out.byte(BYTE_ZERO);
            return true;
        }
        if (withType)
            out.byte(BYTE);
        out.byte(v);
        return true;
    }
    case TypeCode::BOOLEAN: {
        const bool v = readAt<nByte>(payload, index) != 0;
        // With a type, the code alone tells true from false; without one, a byte of 1 or 0 follows
        // the header's BOOL.
        if (withType)
            out.byte(v ? BOOL_TRUE : BOOL_FALSE);
        else
            out.byte(v ? 1 : 0);
        return true;
    }
    case TypeCode::SHORT: {
        const std::int16_t v = readAt<std::int16_t>(payload, index);
        if (withType && v == 0) {
            out.byte(SHORT_ZERO);
            return true;
        }
        if (withType)
            out.byte(SHORT);
        out.bytes(&v, 2);
        return true;
    }
    case TypeCode::INTEGER: {
        const std::int32_t v = readAt<std::int32_t>(payload, index);
        if (!withType) {
            // Without a code in front, the sign can only travel in the number itself, hence the
            // zigzag.
            writeVarint(out, zigzag32(v));
        } else if (v == 0) {
            out.byte(INT_ZERO);
        } else if (v > 0 && v <= 0xFFFF) {
            // A magnitude up to 65535 goes out low byte first, so copying one byte of u is enough
            // up to 255: 200 becomes 11, 200. Copying from the start of u presumes a little-endian
            // host.
            const std::uint16_t u = std::uint16_t(v);
            out.byte(v <= 0xFF ? INT1 : INT2);
            out.bytes(&u, v <= 0xFF ? 1 : 2);
        } else if (v < 0 && v >= -0xFFFF) {
            // The range test comes before the negation, so -v cannot overflow; the smallest int
            // takes the varint below. For -300 the code is INT2_NEG and the bytes are 2C 01, the
            // magnitude.
            const std::uint16_t u = std::uint16_t(-v);
            out.byte(v >= -0xFF ? INT1_NEG : INT2_NEG);
            out.bytes(&u, v >= -0xFF ? 1 : 2);
        } else {
            out.byte(INT);
            // 70000 has zigzag value 140000 and goes out, after the code, as E0 C5 08. That is
            // four bytes in all, against five for a code and a plain int.
            writeVarint(out, zigzag32(v));
        }
        return true;
    }
    case TypeCode::LONG: {
        const std::int64_t v = readAt<std::int64_t>(payload, index);
        if (!withType) {
            writeVarint(out, zigzag64(v));
        } else if (v == 0) {
            out.byte(LONG_ZERO);
        } else if (v > 0 && v <= 0xFFFF) {
            const std::uint16_t u = std::uint16_t(v);
            out.byte(v <= 0xFF ? LONG1 : LONG2);
            out.bytes(&u, v <= 0xFF ? 1 : 2);
        } else if (v < 0 && v >= -0xFFFF) {
            const std::uint16_t u = std::uint16_t(-v);
            out.byte(v >= -0xFF ? LONG1_NEG : LONG2_NEG);
            out.bytes(&u, v >= -0xFF ? 1 : 2);
        } else {
            out.byte(LONG);
            writeVarint(out, zigzag64(v));
        }
        return true;
    }
    case TypeCode::FLOAT: {
        const float v = readAt<float>(payload, index);
        if (withType && v == 0.0f) {
            out.byte(FLOAT_ZERO);
            return true;
        }
        if (withType)
            out.byte(FLOAT);
        out.bytes(&v, 4);
        return true;
    }
    case TypeCode::DOUBLE: {
        const double v = readAt<double>(payload, index);
        if (withType && v == 0.0) {
            out.byte(DOUBLE_ZERO);
            return true;
        }
        if (withType)
            out.byte(DOUBLE);
        out.bytes(&v, 8);
        return true;
    }
    default:
        return false;
    }
}

inline bool SerializerImplementationCompactProtocol::writeValue(Out& out, const Object& value,
                                                                bool withType)
{
    const nByte type = value.getType();
    if (value.getDimensions() != 0 || !Object::isInlineType(type))
        return write(out, value, withType);
    // The keys and values a dictionary header types, here rather than in
    // the shared step, where they would take turns at one branch.
    if (!withType && type == TypeCode::BYTE) {
        out.byte(readAt<nByte>(value.getData(), 0));
        return true;
    }
    if (!withType && type == TypeCode::INTEGER) {
        writeVarint(out, zigzag32(readAt<std::int32_t>(value.getData(), 0)));
        return true;
    }
    return writeNumber(out, value.getData(), type, withType, 0);
}

// Writes element index of payload; scalars use index 0. Numbers go to writeNumber, and the other
// types write their code here or in their own writer if withType asks for it. Arrays pass false,
// because the array code already names the type.
bool SerializerImplementationCompactProtocol::writeType(Out& out, const void* payload, nByte type,
                                                        nByte customType, bool withType,
                                                        unsigned index)
{
    if (Object::isInlineType(type))
        return writeNumber(out, payload, type, withType, index);
    switch (type) {
    case TypeCode::STRING:
        if (withType)
            out.byte(STRING);
        // The name handed over for error messages depends on the pass: one for counting, another
        // for a pass that reports, and null for one that does neither.
        return writeUtf8(out, static_cast<const JString*>(payload)[index],
                         out.counting()  ? kGetTypeSize
                         : out.reports() ? kWrite
                                         : nullptr,
                         [&](unsigned size) { writeVarint(out, size); });
    case TypeCode::HASHTABLE:
        return writeHashtable(out, static_cast<const Hashtable*>(payload)[index], withType);
    case TypeCode::DICTIONARY:
        return writeDictionary(out, dictionaryAt(payload, index), withType);
    case TypeCode::CUSTOM:
        return writeCustom(out,
                           static_cast<const nByte*>(payload) +
                               std::size_t(index) * CustomTypeBase::getSize(customType),
                           customType, withType);
    default:
        logWriteError(out, kWriteType, L"failed due to unsupported data type.");
        return false;
    }
}

// Keys and values are written with their codes whatever withType says, as a hashtable has no
// header to name them. withType concerns just the code of the table itself.
bool SerializerImplementationCompactProtocol::writeHashtable(Out& out, const Hashtable& table,
                                                             bool withType)
{
    if (withType)
        out.byte(HASHTABLE);
    const unsigned count = table.getSize();
    const Object* keys = table.getKeys().getDataPointer();
    const Object* values = table.getValues().getDataPointer();
    writeVarint(out, count);
    for (unsigned i = 0; i < count; ++i) {
        if (!writeValue(out, keys[i], true) || !writeValue(out, values[i], true))
            return false;
    }
    return true;
}

bool SerializerImplementationCompactProtocol::writeCustom(Out& out, const void* instance,
                                                          nByte customType, bool withType)
{
    // Type 5 becomes the single byte 133, while type 100 becomes 19, 100. Without a type only the
    // length and the body follow, and the reader needs the custom type from a header or an array.
    if (withType) {
        if (customType < 100) {
            out.byte(nByte(CUSTOM_SHORT + customType));
        } else {
            out.byte(CUSTOM);
            out.byte(customType);
        }
    }
    return writeCustomValue(out, instance, customType,
                            [&](unsigned length) { writeVarint(out, length); });
}

// Writes one array level and recurses for the next. level points at the elements on the last level
// and at pointers to sub-arrays above it. The ints {{5}, {0}} give 64, 2, 73, 1, 10, 73, 1, 0: a
// code and a count per level, with 10 as the zigzag of 5.
bool SerializerImplementationCompactProtocol::writeArray(Out& out, const void* level,
                                                         const Object& value, bool withType,
                                                         unsigned depth)
{
    const nByte type = value.getType();
    const unsigned dimensions = value.getDimensions();
    unsigned count = 0;
    if (!arrayLevelCount(level, value, depth, count))
        return false;
    const bool last = depth + 1 == dimensions;
    // Arrays of more than one dimension write their codes even when untyped, because
    // popNestedArray reads a code in front of each sub-array. popDictionaryPairs likewise reads
    // one for values of two or more dimensions.
    if (withType || dimensions > 1) {
        // A pass that does not report skips the lookup for an unsupported type, since the lookup
        // would log it. The number of dimensions passed is at least 1 here, so UNTYPED can only
        // mean failure.
        const nByte code = !out.reports() && !Object::isSupportedType(type)
                               ? nByte(UNTYPED)
                               : getTypeCode18ForTypeCode(type, dimensions - depth);
        if (code == UNTYPED)
            return false;
        out.byte(code);
    }
    if (last && type == TypeCode::DICTIONARY) {
        // The first dictionary's header stands for all; an empty array has none.
        bool ok;
        if (count) {
            const DictionaryBase& first = dictionaryAt(level, 0);
            ok = writeDictionaryHeader(out, first, typesOf(first));
        } else {
            // popDictionaryArray reads a header before it knows the count, so an empty array needs
            // one as well. It is made from a default dictionary.
            const DictionaryBase none;
            ok = writeDictionaryHeader(out, none, typesOf(none));
        }
        if (!ok)
            return false;
    }
    // The count comes after a dictionary header but before the custom type byte.
    // popDictionaryArray and popCustomArray read in the same order.
    writeVarint(out, count);
    if (last && type == TypeCode::CUSTOM)
        out.byte(value.getCustomType());
    if (!last) {
        for (unsigned i = 0; i < count; ++i) {
            if (!writeArray(out, static_cast<void* const*>(level)[i], value, withType, depth + 1))
                return false;
        }
        return true;
    }
    // The check for zero keeps a possibly null pointer away from the block copy; the loop below
    // then does nothing.
    if (count && writeNumberArray(out, level, type, count))
        return true;
    for (unsigned i = 0; i < count; ++i) {
        // Object elements are written as whole typed values. For the others the array code, and
        // for custom arrays the type byte after the count, has already said what they are.
        const bool ok = type == TypeCode::OBJECT
                            ? write(out, static_cast<const Object*>(level)[i], true)
                            : writeType(out, level, type, value.getCustomType(), false, i);
        if (!ok)
            return false;
    }
    return true;
}

// Writes a key code and a value code for each nested dictionary level, without the DICTIONARY code
// in front. A map from int to two-dimensional int arrays gives 9, 64, 73, and one from byte to a
// dictionary of int to string gives 3, 20, 9, 7. False means that a type has no code.
bool SerializerImplementationCompactProtocol::writeDictionaryHeader(
    Out& out, const DictionaryBase& dictionary, const WriterTypes& t)
{
    for (unsigned i = 0; i < t.levels; ++i) {
        const nByte key = t.keys[i];
        // Checked before getTypeCode18ForTypeCode is asked, because that would log an unknown type
        // and answer UNTYPED, which the reader would take for Object keys.
        if (key != TypeCode::OBJECT && !Object::isSupportedType(key) && key != TypeCode::NULL_TYPE)
            return false;
        out.byte(key == TypeCode::OBJECT ? nByte(UNTYPED) : getTypeCode18ForTypeCode(key, 0));
        const nByte value = t.values[i];
        const unsigned dimensions = t.dimensions[i];
        // One 64 per dimension beyond the first, Object arrays included, so
        // that the reader counts the same dimensions back.
        for (unsigned d = 1; d < dimensions; ++d)
            out.byte(ARRAY_OF_ARRAYS);
        // Custom scalars put their type into the header, so the values can leave it out. Custom
        // arrays write just the array code, as their type byte stands after the count in each
        // value.
        if (value == TypeCode::CUSTOM && dimensions == 0) {
            const nByte customType = dictionary.getCustomValueType();
            if (customType < 100) {
                out.byte(nByte(CUSTOM_SHORT + customType));
            } else {
                out.byte(CUSTOM);
                out.byte(customType);
            }
        } else if (value == TypeCode::OBJECT && dimensions == 0) {
            out.byte(UNTYPED);
        } else {
            if (!Object::isSupportedType(value) && value != TypeCode::NULL_TYPE)
                return false;
            out.byte(getTypeCode18ForTypeCode(value, dimensions ? 1 : 0));
        }
    }
    return true;
}

// Writes code and header if withType is set, then the count and the pairs. Without it the caller
// must have written the header already, as writeArray does for its elements and the loop below
// does for inner dictionaries.
bool SerializerImplementationCompactProtocol::writeDictionary(Out& out,
                                                              const DictionaryBase& dictionary,
                                                              bool withType)
{
    const WriterTypes t = typesOf(dictionary);
    if (withType) {
        out.byte(DICTIONARY);
        if (!writeDictionaryHeader(out, dictionary, t))
            return false;
    }
    const Hashtable& table = dictionary.getHashtable();
    const unsigned count = table.getSize();
    const Object* keys = table.getKeys().getDataPointer();
    const Object* values = table.getValues().getDataPointer();
    writeVarint(out, count);
    const bool typedKeys = t.typedKeys();
    const bool typedValues = t.typedValues();
    // When the values are themselves dictionaries, each gets a header of its own in front of its
    // count, although the outer header describes the inner level too. popValue reads a header for
    // every dictionary it meets, so leaving this one out would make it take the count for a key
    // code.
    const bool innerHeaders = t.values[0] == TypeCode::DICTIONARY && t.dimensions[0] == 0;
    for (unsigned i = 0; i < count; ++i) {
        if (!writeValue(out, keys[i], typedKeys))
            return false;
        const Object& value = values[i];
        if (innerHeaders) {
            // The inner header is taken from the value, so a null or a value of another type
            // cannot be written under this outer header.
            if (value.getType() != TypeCode::DICTIONARY || value.getDimensions() != 0 ||
                !value.getData())
                return false;
            const DictionaryBase& inner = dictionaryAt(value.getData(), 0);
            if (!writeDictionaryHeader(out, inner, typesOf(inner)))
                return false;
        }
        if (!writeValue(out, value, typedValues))
            return false;
    }
    return true;
}

// Reader

// The wire codes too: they tell how the values are written.
struct DeserializerImplementationCompactProtocol::DictionaryTypes : HeaderTypes {
    nByte keyCodes[kLevels];
    nByte valueCodes[kLevels];
};

namespace {

// Short custom codes (128 and above) name a scalar, whatever their bits.
bool isArrayCode(nByte code)
{
    // INT_ARRAY, 73, has the 0x40 bit and counts as an array. So does the bit pattern of 200,
    // which is custom type 72, and the upper bound keeps that one out.
    return code == OBJECT_ARRAY || ((code & 0x40) && code < CUSTOM_SHORT);
}

// Header codes as the writer gives them; entries under any other header read
// back differently once written again. Null keys take no bytes, while the
// writer gives every null its code; dictionary and custom keys are written
// without the header or custom type byte that reading one takes.
bool writableKeyCode(nByte code)
{
    if (code == UNTYPED)
        return true;
    const nByte type = DeserializerImplementationCompactProtocol::getTypeCodeForTypeCode18(code);
    if (type == TypeCode::NULL_TYPE || type == TypeCode::DICTIONARY || type == TypeCode::CUSTOM)
        return false;
    // Mapping the code to a type and back must give the same code. INT1, 11, maps to INTEGER and
    // back to 9 and is turned down, and so are the zero codes and the array codes.
    return code == SerializerImplementationCompactProtocol::getTypeCode18ForTypeCode(type, 0);
}

// A value code after `arrays` markers: scalars take none, and Object arrays,
// like every other array, end in their one-dimensional array code.
bool writableValueCode(nByte code, unsigned arrays)
{
    // These are the scalar codes that bypass the round trip below, which would turn a short custom
    // code into CUSTOM.
    if (code == UNTYPED || code == CUSTOM || code >= CUSTOM_SHORT)
        return arrays == 0;
    const nByte type = DeserializerImplementationCompactProtocol::getTypeCodeForTypeCode18(code);
    if (type == TypeCode::NULL_TYPE)
        return false;
    const bool array = isArrayCode(code);
    return (array || arrays == 0) &&
           code == SerializerImplementationCompactProtocol::getTypeCode18ForTypeCode(type,
                                                                                     array ? 1 : 0);
}

} // namespace

DeserializerImplementationCompactProtocol::DeserializerImplementationCompactProtocol(
    const nByte* data, unsigned size)
    : DeserializerImplementation(data, size)
{
}

unsigned short DeserializerImplementationCompactProtocol::readShort()
{
    std::uint16_t value = 0;
    return getLittleEndian(&value, 2) ? value : 0;
}

// Many codes map to one type: 9, 11 to 14, 30 and 73 all give INTEGER. Whether the code means an
// array or a short form is lost, so callers that need this keep the code itself. 255 stands for a
// code with no type, and ARRAY_OF_ARRAYS gets it too.
nByte DeserializerImplementationCompactProtocol::getTypeCodeForTypeCode18(nByte code)
{
    switch (code) {
    case UNTYPED:
    case OBJECT_ARRAY:
        return TypeCode::OBJECT;
    case BOOL:
    case BOOL_FALSE:
    case BOOL_TRUE:
    case BOOL_ARRAY:
        return TypeCode::BOOLEAN;
    case BYTE:
    case BYTE_ZERO:
    case BYTE_ARRAY:
        return TypeCode::BYTE;
    case SHORT:
    case SHORT_ZERO:
    case SHORT_ARRAY:
        return TypeCode::SHORT;
    case FLOAT:
    case FLOAT_ZERO:
    case FLOAT_ARRAY:
        return TypeCode::FLOAT;
    case DOUBLE:
    case DOUBLE_ZERO:
    case DOUBLE_ARRAY:
        return TypeCode::DOUBLE;
    case STRING:
    case STRING_ARRAY:
        return TypeCode::STRING;
    case NUL:
        return TypeCode::NULL_TYPE;
    case INT:
    case INT1:
    case INT1_NEG:
    case INT2:
    case INT2_NEG:
    case INT_ZERO:
    case INT_ARRAY:
        return TypeCode::INTEGER;
    case LONG:
    case LONG1:
    case LONG1_NEG:
    case LONG2:
    case LONG2_NEG:
    case LONG_ZERO:
    case LONG_ARRAY:
        return TypeCode::LONG;
    case CUSTOM:
    case CUSTOM_ARRAY:
        return TypeCode::CUSTOM;
    case DICTIONARY:
    case DICTIONARY_ARRAY:
        return TypeCode::DICTIONARY;
    case HASHTABLE:
    case HASHTABLE_ARRAY:
        return TypeCode::HASHTABLE;
    default:
        return code >= CUSTOM_SHORT && code <= CUSTOM_SHORT_LAST ? nByte(TypeCode::CUSTOM) : 255;
    }
}

namespace {

// A varint of at most maxBytes bytes from [at, end), bits past 64 dropped;
// null when the data ends inside it.
const nByte* takeVarint(const nByte* at, const nByte* end, unsigned maxBytes, std::uint64_t& value)
{
    std::uint64_t result = 0;
    for (unsigned i = 0; i < maxBytes; ++i) {
        if (at == end)
            return nullptr;
        const nByte b = *at++;
        // The first byte holds the lowest seven bits: AC 02 gives 44 + 2 * 128 = 300. After
        // maxBytes bytes the loop ends even if the last one asks for more, and value is left alone
        // when null is returned.
        result |= std::uint64_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80))
            break;
    }
    value = result;
    return at;
}

} // namespace

bool DeserializerImplementationCompactProtocol::readLongVarint(std::uint32_t& value)
{
    // Two bytes, the usual case after one.
    if (mSize - mPosition >= 2 && mData[mPosition] >= 0x80 && mData[mPosition + 1] < 0x80) {
        value = std::uint32_t(mData[mPosition] & 0x7F) | std::uint32_t(mData[mPosition + 1]) << 7;
        mPosition += 2;
        return true;
    }
    // Up to five bytes out of one load of eight, when eight are there: the
    // first byte without its top bit set ends the varint.
    if (std::endian::native == std::endian::little && mSize - mPosition >= 8) {
        std::uint64_t w;
        std::memcpy(&w, mData + mPosition, 8);
        // Inverting w leaves a top bit set in the bytes that end a varint, and the lowest such bit
        // marks the first of them. For E0 C5 08 this is bit 23, so n = 23 / 8 + 1 = 3. If no byte
        // ends it, n is 8 and five bytes are used, the same limit as in the other branches.
        const std::uint64_t ends = ~w & 0x8080808080808080ull;
        const unsigned n = ends ? unsigned(std::countr_zero(ends)) / 8 + 1 : 8;
        const unsigned used = n < 5 ? n : 5;
        // Clears the bytes after the varint. used is at most 5, so the shift is at most 40 and
        // stays below the width of w.
        w &= (std::uint64_t(1) << (8 * used)) - 1;
        // Closes the gaps left by the top bits: each byte's seven bits move down one place more
        // than those of the byte before. E0 C5 08 gives 96 + 69 * 128 + 8 * 16384 = 140000. The
        // cast drops what a fifth byte holds beyond 32 bits.
        value = std::uint32_t((w & 0x7F) | ((w >> 1) & 0x3F80) | ((w >> 2) & 0x1FC000) |
                              ((w >> 3) & 0xFE00000) | ((w >> 4) & 0x7F0000000ull));
        mPosition += used;
        return true;
    }
    // Up to five bytes with no end to watch for when five are there.
    if (mSize - mPosition >= 5) {
        const nByte* at = mData + mPosition;
        std::uint32_t result = 0;
        unsigned i = 0;
        for (; i < 5; ++i) {
            result |= std::uint32_t(at[i] & 0x7F) << (7 * i);
            if (at[i] < 0x80)
                break;
        }
        // i is the index of the ending byte, or 5 if none of the five ended the varint; in that
        // case five bytes count as read.
        mPosition += i < 5 ? i + 1 : 5;
        value = result;
        return true;
    }
    std::uint64_t result;
    const nByte* at = takeVarint(mData + mPosition, mData + mSize, 5, result);
    if (!at) {
        // On truncated data the position moves to the end, so later reads find nothing left and
        // cannot start in the middle of a number.
        mPosition = mSize;
        return false;
    }
    mPosition = unsigned(at - mData);
    value = std::uint32_t(result);
    return true;
}

// Reads up to ten bytes, enough for 64 bits, and on truncated data moves the position to the end
// as readLongVarint does.
bool DeserializerImplementationCompactProtocol::readVarint64(std::uint64_t& value)
{
    const nByte* at = takeVarint(mData + mPosition, mData + mSize, 10, value);
    if (!at) {
        mPosition = mSize;
        return false;
    }
    mPosition = unsigned(at - mData);
    return true;
}

bool DeserializerImplementationCompactProtocol::readLength(unsigned& length)
{
    std::uint32_t n;
    if (!readVarint(n))
        return false;
    length = n;
    return true;
}

namespace {

// A scalar of an inline type from its value.
template <class Out, class T> void setInline(Out& out, nByte type, T value)
{
    typedef std::conditional_t<
        sizeof(T) == 1, std::uint8_t,
        std::conditional_t<sizeof(T) == 2, std::uint16_t,
                           std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>
        Bits;
    // The value's bytes are copied into an unsigned integer of the same size, so a float keeps its
    // bit pattern and a negative int is not sign-extended at this point.
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    out.setNumber(type, bits);
}

} // namespace

// Numbers and bools, which pairs of tables and dictionaries read without the
// general step: 1 when code is one of theirs and the value was read into
// out, -1 when the data ends inside it, 0 for any other code. Inlined into
// its two callers: a call per key and value costs a tenth of a decode.
template <class Out>
[[gnu::always_inline]] inline int DeserializerImplementationCompactProtocol::popNumber(nByte code,
                                                                                       Out& out)
{
    switch (code) {
    case BOOL:
    case BYTE: {
        nByte b;
        if (!getByte(b))
            return -1;
        setInline(out, code == BOOL ? nByte(TypeCode::BOOLEAN) : nByte(TypeCode::BYTE),
                  nByte(code == BOOL ? b != 0 : b));
        return 1;
    }
    case SHORT:
    case FLOAT:
    case DOUBLE: {
        const nByte type = code == SHORT   ? nByte(TypeCode::SHORT)
                           : code == FLOAT ? nByte(TypeCode::FLOAT)
                                           : nByte(TypeCode::DOUBLE);
        std::uint64_t value = 0;
        // These three are stored at full width in little-endian order, so their bits can be taken
        // over without a conversion.
        if (!getLittleEndianBits(Object::inlineSize(type), value))
            return -1;
        out.setNumber(type, value);
        return 1;
    }
    case INT: {
        std::uint32_t u;
        if (!readVarint(u))
            return -1;
        setInline(out, TypeCode::INTEGER, unzigzag32(u));
        return 1;
    }
    case LONG: {
        std::uint64_t u;
        if (!readVarint64(u))
            return -1;
        setInline(out, TypeCode::LONG, unzigzag64(u));
        return 1;
    }
    case INT1:
    case INT1_NEG:
    case INT2:
    case INT2_NEG:
    case LONG1:
    case LONG1_NEG:
    case LONG2:
    case LONG2_NEG: {
        const bool twoBytes =
            code == INT2 || code == INT2_NEG || code == LONG2 || code == LONG2_NEG;
        const bool negative =
            code == INT1_NEG || code == INT2_NEG || code == LONG1_NEG || code == LONG2_NEG;
        // Must start as zero, because the one-byte codes fill just the low byte.
        std::uint16_t magnitude = 0;
        if (!getLittleEndian(&magnitude, twoBytes ? 2 : 1))
            return -1;
        // The sign comes from the code. With INT2_NEG and the bytes 2C 01 the magnitude is 300 and
        // the value -300. The wider type is needed because -65535 does not fit 16 bits.
        const std::int64_t v = negative ? -std::int64_t(magnitude) : std::int64_t(magnitude);
        if (code <= INT2_NEG)
            setInline(out, TypeCode::INTEGER, std::int32_t(v));
        else
            setInline(out, TypeCode::LONG, v);
        return 1;
    }
    case BOOL_FALSE:
    case BOOL_TRUE:
        setInline(out, TypeCode::BOOLEAN, nByte(code == BOOL_TRUE));
        return 1;
    case SHORT_ZERO:
        setInline(out, TypeCode::SHORT, std::int16_t(0));
        return 1;
    case INT_ZERO:
        setInline(out, TypeCode::INTEGER, std::int32_t(0));
        return 1;
    case LONG_ZERO:
        setInline(out, TypeCode::LONG, std::int64_t(0));
        return 1;
    case FLOAT_ZERO:
        setInline(out, TypeCode::FLOAT, 0.0f);
        return 1;
    case DOUBLE_ZERO:
        setInline(out, TypeCode::DOUBLE, 0.0);
        return 1;
    case BYTE_ZERO:
        setInline(out, TypeCode::BYTE, nByte(0));
        return 1;
    default:
        return 0;
    }
}

// Reads a key or value through the add callback, which appends an empty slot and returns it.
// Numbers are read before the slot is made, other values are read into it, and in both cases add()
// must run just once.
template <class Add>
[[gnu::always_inline]] inline bool
DeserializerImplementationCompactProtocol::popEntryValue(nByte code, Add add, unsigned depth)
{
    NumberRead number;
    if (const int read = popNumber(code, number)) {
        if (read < 0)
            return truncated(kPop);
        add().setNumber(number.type, number.bits);
        return true;
    }
    return popValue(code, add(), depth);
}

// Reads the value that a wire code announces, whether the code came from the data or from a
// dictionary header. Scalars and arrays with a layout of their own are finished in the switch; the
// arrays that start with a plain count leave it and share the code below. Containers go one
// deeper, and beyond kMaxDepth reading stops with an error.
bool DeserializerImplementationCompactProtocol::popValue(nByte code, Object& out, unsigned depth)
{
    if (depth > kMaxDepth)
        return fail(kPop, L"failed: values nested deeper than %u levels", kMaxDepth);
    while (code == UNTYPED) {
        if (!getByte(code))
            return truncated(kPop);
    }
    if (const int number = popNumber(code, out))
        return number > 0 || truncated(kPop);
    switch (code) {
    case STRING:
        return popString(
            out, [&](unsigned& length) { return readLength(length); }, kPop);
    case NUL:
        out.setNull();
        return true;
    case CUSTOM: {
        nByte customType;
        if (!getByte(customType))
            return truncated(kPop);
        return popCustom(customType, out);
    }
    case DICTIONARY: {
        // Header first, then the count, then the pairs. depth + 1 is used for the count and the
        // pairs alike, so the limit is tested before a dictionary is created.
        DictionaryTypes types;
        unsigned count = 0;
        if (!readDictionaryTypes(types) || !readDictionaryCount(depth + 1, count))
            return false;
        return popOwnedScalar(newDictionaries(*this, types, 1, count), TypeCode::DICTIONARY, out,
                              [&](DictionaryBase& dictionary) {
                                  return popDictionaryPairs(dictionary, types, count, depth + 1);
                              });
    }
    case HASHTABLE: {
        unsigned count = 0;
        return readHashtableCount(depth + 1, count) && popHashtable(count, depth + 1, out, kPop);
    }
    case ARRAY_OF_ARRAYS:
        return popNestedArray(out, depth + 1);
    case BOOL_ARRAY:
        return popBoolArray(out);
    case CUSTOM_ARRAY:
        return popCustomArray(out);
    case DICTIONARY_ARRAY:
        return popDictionaryArray(out, depth + 1);
    case OBJECT_ARRAY:
    case BYTE_ARRAY:
    case SHORT_ARRAY:
    case FLOAT_ARRAY:
    case DOUBLE_ARRAY:
    case STRING_ARRAY:
    case INT_ARRAY:
    case LONG_ARRAY:
    case HASHTABLE_ARRAY:
        break;
    default:
        if (code >= CUSTOM_SHORT && code <= CUSTOM_SHORT_LAST)
            return popCustom(nByte(code - CUSTOM_SHORT), out);
        return fail(kPop, L"unsupported type code %hd", int(code));
    }

    // One-dimensional arrays with a varint count.
    const nByte type = getTypeCodeForTypeCode18(code);
    std::uint32_t count;
    if (!readVarint(count))
        return truncated(kPop);
    // The size of an element where it is fixed, otherwise 0. Elements of other kinds take at least
    // one byte, a code, length, count or varint, so 1 is the lower bound used for them. The check
    // comes before any allocation.
    const unsigned fixed = code == BYTE_ARRAY     ? 1
                           : code == SHORT_ARRAY  ? 2
                           : code == FLOAT_ARRAY  ? 4
                           : code == DOUBLE_ARRAY ? 8
                                                  : 0;
    if (!countFits(count, fixed ? fixed : 1))
        return truncated(kPop);
    if (count == 0) {
        out.setArray(nullptr, type, 0, 0, true);
        return true;
    }
    if (fixed) {
        const nByte* bytes = nullptr;
        // The product cannot wrap, because countFits has already compared it with the data that is
        // left.
        take(count * fixed, bytes);
        placeNumbers(out, bytes, type, count, fixed);
        return true;
    }
    switch (code) {
    case OBJECT_ARRAY:
        return popOwnedArray(
            MemoryManagement::allocateArray<Object>(count), type, count, out, [&](Object& value) {
                nByte c;
                return getByte(c) ? popValue(c, value, depth + 1) : truncated(kPop);
            });
    case STRING_ARRAY:
        return popStrings(
            count, out, [&](unsigned& length) { return readLength(length); }, kPop);
    case INT_ARRAY:
        return popOwnedArray(MemoryManagement::allocateArray<std::int32_t>(count), type, count, out,
                             [&](std::int32_t& value) {
                                 std::uint32_t u;
                                 if (!readVarint(u))
                                     return truncated(kPop);
                                 value = unzigzag32(u);
                                 return true;
                             });
    case LONG_ARRAY:
        return popOwnedArray(MemoryManagement::allocateArray<std::int64_t>(count), type, count, out,
                             [&](std::int64_t& value) {
                                 std::uint64_t u;
                                 if (!readVarint64(u))
                                     return truncated(kPop);
                                 value = unzigzag64(u);
                                 return true;
                             });
    case HASHTABLE_ARRAY:
        return popOwnedArray(MemoryManagement::allocateArray<Hashtable>(count), type, count, out,
                             [&](Hashtable& table) { return popHashtableBody(table, depth + 1); });
    }
    return false;
}

// Separate from reading the entries, because popValue needs the count before there is a table,
// while the tables of an array exist already.
bool DeserializerImplementationCompactProtocol::readHashtableCount(unsigned depth, unsigned& count)
{
    if (depth > kMaxDepth)
        return fail(kPop, L"failed: values nested deeper than %u levels", kMaxDepth);
    std::uint32_t n;
    if (!readVarint(n))
        return truncated(kPop);
    count = n;
    return true;
}

bool DeserializerImplementationCompactProtocol::popHashtableBody(Hashtable& table, unsigned depth)
{
    unsigned count = 0;
    return readHashtableCount(depth, count) && popHashtableEntries(table, count, depth, kPop);
}

bool DeserializerImplementationCompactProtocol::popCustom(nByte customType, Object& out)
{
    std::uint32_t length;
    if (!readVarint(length))
        return truncated(kPop);
    // The length is a full 32-bit number, so it is compared with what is left before the body is
    // read.
    if (length > getRemaining())
        return truncated(kPop);
    return readCustomScalar(length, customType, out) || truncated(kPop);
}

// Reads the count and then the custom type that holds for all elements. Each element after that is
// a varint length and its body.
bool DeserializerImplementationCompactProtocol::popCustomArray(Object& out)
{
    std::uint32_t count;
    nByte customType;
    if (!readVarint(count) || !getByte(customType))
        return truncated(kPop);
    if (!countFits(count, 1))
        return truncated(kPop);
    return popCustomElements(
        customType, count, out,
        [&](unsigned& length) {
            std::uint32_t n;
            if (!readVarint(n) || n > getRemaining())
                return truncated(kPop);
            length = n;
            return true;
        },
        kPop, kPop);
}

bool DeserializerImplementationCompactProtocol::popBoolArray(Object& out)
{
    std::uint32_t count;
    if (!readVarint(count))
        return truncated(kPop);
    // The bools are packed eight to a byte, so the count is checked against bits: 10 of them need
    // 2 bytes.
    if (!bitsFit(count))
        return truncated(kPop);
    if (count == 0) {
        out.setArray(nullptr, TypeCode::BOOLEAN, 0, 0, true);
        return true;
    }
    nByte* values = MemoryManagement::allocateArray<nByte>(count);
    Object holder;
    holder.setArray(values, TypeCode::BOOLEAN, 0, int(count), false);
    if (!values)
        return false;
    const nByte* packed = nullptr;
    take((count + 7) / 8, packed);
    // Element i lies in byte i / 8 at bit i % 8, so element 9 is the second lowest bit of the
    // second byte. This must match the packing in writeNumberArray.
    for (unsigned i = 0; i < count; ++i)
        values[i] = (packed[i / 8] >> (i % 8)) & 1;
    moveObject(holder, out);
    return true;
}

// Reads an array whose elements are arrays with their own codes, further nested ones included, and
// joins them at the end. depth has already been raised by popValue, so the sub-arrays use it as it
// is.
bool DeserializerImplementationCompactProtocol::popNestedArray(Object& out, unsigned depth)
{
    if (depth > kMaxDepth)
        return fail(kPop, L"failed: arrays nested deeper than %u levels", kMaxDepth);
    std::uint32_t count;
    if (!readVarint(count))
        return truncated(kPop);
    // A sub-array needs a code and a count, two bytes at the least.
    if (!countFits(count, 2))
        return truncated(kPop);
    Object* subs = count ? MemoryManagement::allocateArray<Object>(count) : nullptr;
    Object holder;
    // The holder has the sub-arrays while they are read, so the early returns in the loop leave
    // out alone. An empty array allocates nothing and still goes on to joinSubArrays.
    if (subs)
        holder.setArray(subs, TypeCode::OBJECT, 0, int(count), false);
    else if (count)
        return false;
    for (unsigned i = 0; i < count; ++i) {
        nByte code;
        if (!getByte(code))
            return truncated(kPop);
        if (!popValue(code, subs[i], depth))
            return false;
    }
    return joinSubArrays(subs, count, TypeCode::OBJECT, out, kPop);
}

// Reads header levels up to the first value that is not a dictionary or an array of them. The
// bytes 3, 20, 9, 7 give two levels: byte to dictionary, then int to string.
bool DeserializerImplementationCompactProtocol::readDictionaryTypes(DictionaryTypes& types)
{
    for (unsigned level = 0;; ++level) {
        nByte key, value;
        unsigned arrays;
        if (!readHeaderLevel(level, ARRAY_OF_ARRAYS, key, value, arrays, kPop))
            return false;
        types.keyCodes[level] = key;
        types.valueCodes[level] = value;
        types.keys[level] = getTypeCodeForTypeCode18(key);
        types.values[level] = getTypeCodeForTypeCode18(value);
        // The markers and the final array code add up: 64, 73 is one marker plus an array code and
        // makes two dimensions, while 73 alone makes one.
        types.dimensions[level] = arrays + (isArrayCode(value) ? 1 : 0);
        // Tested before the check for writable codes, so that an unknown code is reported by its
        // number.
        if (types.keys[level] == 255 || types.values[level] == 255)
            return fail(kPop, L"unsupported type code %hd",
                        int(types.keys[level] == 255 ? key : value));
        if (!writableKeyCode(key) || !writableValueCode(value, arrays))
            return fail(kPop, L"failed: a dictionary header the writer cannot give back");
        if (value >= CUSTOM_SHORT)
            types.customType = nByte(value - CUSTOM_SHORT);
        // The writer describes the inner level of any dictionary value,
        // arrays of dictionaries included.
        if (types.values[level] != TypeCode::DICTIONARY) {
            types.levels = level + 1;
            break;
        }
    }
    // The long form has its type in the byte after the code. A custom value ends the levels, so
    // that byte comes right after the last one.
    if (types.valueCodes[types.levels - 1] == CUSTOM && !getByte(types.customType))
        return truncated(kPop);
    return true;
}

bool DeserializerImplementationCompactProtocol::readDictionaryCount(unsigned depth, unsigned& count)
{
    if (depth > kMaxDepth)
        return fail(kPop, L"failed: values nested deeper than %u levels", kMaxDepth);
    std::uint32_t n;
    if (!readVarint(n))
        return truncated(kPop);
    // A count that is zero or negative as a signed int is read as an empty dictionary: 0xFFFFFFFF
    // gives 0 entries.
    count = int(n) < 1 ? 0 : n;
    return countFits(count, 1) || truncated(kPop);
}

bool DeserializerImplementationCompactProtocol::popDictionaryBody(DictionaryBase& dictionary,
                                                                  const DictionaryTypes& types,
                                                                  unsigned depth)
{
    unsigned count = 0;
    return readDictionaryCount(depth, count) && popDictionaryPairs(dictionary, types, count, depth);
}

// Reads count pairs with the codes of the first header level. A fixed code stands in for one in
// the data and tells popEntryValue how the value is written, while UNTYPED makes each entry bring
// its own. Inner dictionaries go to popValue, which reads the header that writeDictionary puts
// before each of them.
bool DeserializerImplementationCompactProtocol::popDictionaryPairs(DictionaryBase& dictionary,
                                                                   const DictionaryTypes& types,
                                                                   unsigned count, unsigned depth)
{
    const nByte keyCode = types.keyCodes[0];
    const nByte valueCode = types.valueCodes[0];
    const unsigned valueDimensions = types.dimensions[0];
    // Byte and int scalars (the keys of every parameter dictionary, the
    // game's records) are read here: the call of popEntryValue costs more
    // than reading them.
    // A byte or int read (1) goes into the Object that add() appends then,
    // built once.
    auto popByteOrInt = [&](nByte code, auto add) {
        if (code == BYTE) {
            nByte b;
            if (!getByte(b))
                return -1;
            add().setNumber(TypeCode::BYTE, b);
            return 1;
        }
        if (code == INT) {
            std::uint32_t u;
            if (!readVarint(u))
                return -1;
            Object& out = add();
            setInline(out, TypeCode::INTEGER, unzigzag32(u));
            return 1;
        }
        return 0;
    };
    return popDictionaryEntries(
        dictionary, count, valueCode != UNTYPED, types.values[0], valueDimensions, kPop,
        [&](Hashtable& table) {
            auto key = [&]() -> Object& { return table.appendNullKey(); };
            auto value = [&]() -> Object& { return table.appendNullValue(); };
            nByte code = keyCode;
            if (code == UNTYPED && !getByte(code))
                return truncated(kPop);
            // Keys come before their values. A result of 0 is some other code and goes to
            // popEntryValue; -1 is data that ended inside the key.
            if (const int number = popByteOrInt(code, key)) {
                if (number < 0)
                    return truncated(kPop);
            } else if (!popEntryValue(code, key, depth)) {
                return false;
            }
            // Object values, and arrays of arrays, carry their own code.
            if (valueCode == UNTYPED || valueDimensions >= 2)
                return getByte(code) ? popEntryValue(code, value, depth) : truncated(kPop);
            // The header's custom type holds for every value.
            if (valueCode == CUSTOM || valueCode >= CUSTOM_SHORT)
                return popCustom(types.customType, value());
            if (const int number = popByteOrInt(valueCode, value))
                return number > 0 || truncated(kPop);
            // One-dimensional arrays arrive here too. Their values begin at the count, because
            // writeArray leaves out the code when there is no type to write, and popValue gets the
            // code from the header.
            return popEntryValue(valueCode, value, depth);
        });
}

// The shared header comes before the count, so it is read even for an empty array. The elements
// then start at their own counts, and for that reason newDictionaries is given 0.
bool DeserializerImplementationCompactProtocol::popDictionaryArray(Object& out, unsigned depth)
{
    if (depth > kMaxDepth)
        return fail(kPop, L"failed: values nested deeper than %u levels", kMaxDepth);
    DictionaryTypes types;
    if (!readDictionaryTypes(types))
        return false;
    std::uint32_t count;
    if (!readVarint(count))
        return truncated(kPop);
    if (!countFits(count, 1))
        return truncated(kPop);
    if (count == 0) {
        out.setArray(nullptr, TypeCode::DICTIONARY, 0, 0, true);
        return true;
    }
    return popOwnedArray(
        newDictionaries(*this, types, count, 0), TypeCode::DICTIONARY, count, out,
        [&](DictionaryBase& dictionary) { return popDictionaryBody(dictionary, types, depth); });
}

} // namespace Corvane::Common::Helpers

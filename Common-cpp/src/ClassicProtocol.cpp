/*
 * Writes values as big-endian bytes behind one-byte type codes and reads them back. On the writing
 * side push and the two-argument writeDictionary pass a lambda to sizeAndWrite; write separates
 * scalars from arrays, and its helpers call back into it for nested values. On the reading side
 * popValue switches on a code and recurses through the array, hashtable and dictionary readers.
 * These share one read position, so fields must be consumed in the order the writer puts them out.
 * Counts and lengths take two bytes, except for the four-byte count of a typed byte array.
 */
#include "Common/ClassicProtocol.h"

#include "ProtocolShared.h"

namespace Corvane::Common::Helpers {

namespace {

const wchar_t* const kWrite =
    L"Corvane::Common::Helpers::SerializerImplementationClassicProtocol::write";
const wchar_t* const kWriteArrayHelper =
    L"Corvane::Common::Helpers::SerializerImplementationClassicProtocol::writeArrayHelper";
const wchar_t* const kWriteArrayType =
    L"Corvane::Common::Helpers::SerializerImplementationClassicProtocol::writeArrayType";
const wchar_t* const kPop =
    L"Corvane::Common::Helpers::DeserializerImplementationClassicProtocol::pop";
const wchar_t* const kPopArray =
    L"Corvane::Common::Helpers::DeserializerImplementationClassicProtocol::popArray";

// count numbers of size bytes each, every one turned big-endian.
template <unsigned Size> void putBigEndian(nByte* at, const nByte* from, unsigned count)
{
    // Byte k of a number comes from byte Size - 1 - k of the source, so with Size 4 the int 300,
    // in memory 2C 01 00 00, goes out as 00 00 01 2C. The swap presumes a little-endian host, and
    // the two blocks must not overlap.
    for (unsigned i = 0; i < count; ++i, at += Size, from += Size)
        for (unsigned k = 0; k < Size; ++k)
            at[k] = from[Size - 1 - k];
}

} // namespace

// Writer

SerializerImplementationClassicProtocol::SerializerImplementationClassicProtocol()
    : SerializerImplementation(SerializationProtocol::CLASSIC)
{
}

bool SerializerImplementationClassicProtocol::push(const Object& value, bool withType)
{
    // The lambda gets its Out from sizeAndWrite, which decides where the bytes go, so the writing
    // code must reach the buffer through that Out alone. withType goes to both and has to be the
    // same in both places.
    return sizeAndWrite([&](Out& out) { return write(out, value, withType); }, withType);
}

// Passes false to sizeAndWrite whatever withTypes says, because no code for the dictionary itself
// is written on this route, just its optional header and the pairs. Whoever reads the result has
// to know that a dictionary follows.
bool SerializerImplementationClassicProtocol::writeDictionary(const DictionaryBase& dictionary,
                                                              bool withTypes)
{
    return sizeAndWrite([&](Out& out) { return writeDictionary(out, dictionary, withTypes); },
                        false);
}

// Writes a count or length as two big-endian bytes: 300 becomes 01 2C. The largest count is 65535.
// A count of 65536 is refused before it is narrowed, since 16 bits would turn it into 0 and the
// reader would lose its place.
bool SerializerImplementationClassicProtocol::writeCount(Out& out, unsigned count)
{
    if (count > 0xFFFF) {
        logWriteError(out, kWrite, L"failed: %u elements do not fit a 2-byte count", count);
        return false;
    }
    const std::uint16_t n = std::uint16_t(count);
    out.reversed(&n, 2);
    return true;
}

// Picks the wire form: null, scalar, typed byte array or general array. withType false leaves out
// the leading code, for places where a dictionary header has already named the type, but a null
// still writes its '*'.
bool SerializerImplementationClassicProtocol::write(Out& out, const Object& value, bool withType)
{
    const nByte type = value.getType();
    if (type == TypeCode::NULL_TYPE) {
        out.byte('*');
        return true;
    }
    const void* data = value.getData();
    const unsigned dimensions = value.getDimensions();
    // A missing data pointer is accepted only with a first size of 0. That is the empty array,
    // written as a zero count without touching the data.
    if (!data && value.getSizes()[0] != 0)
        return false;
    if (dimensions == 0) {
        if (withType) {
            // A custom value is named by two bytes, the general code and its custom type. popValue
            // reads them in this order before the length.
            out.byte(type);
            if (type == TypeCode::CUSTOM)
                out.byte(value.getCustomType());
        }
        return writeArrayType(out, data, type, value.getCustomType(), 0);
    }
    // This form has a four-byte count and is therefore not bound by the 65535 limit of writeCount.
    // The bytes 1, 2, 3 go out as 'x' 00 00 00 03 01 02 03.
    if (dimensions == 1 && type == TypeCode::BYTE && withType) {
        const std::uint32_t count = std::uint32_t(value.getSizes()[0]);
        out.byte('x');
        out.reversed(&count, 4);
        out.bytes(data, count);
        return true;
    }
    // Untyped byte arrays (dictionary values) take the general array form,
    // which is what the dictionary reader expects.
    if (withType)
        out.byte(type == TypeCode::OBJECT ? 'z' : 'y');
    return writeArrayHelper(out, data, value, 0);
}

// Shortcut for the entries of tables and dictionaries: a scalar of an inline type skips the null
// and shape checks of write, and other values go the general way. Both routes must give the same
// bytes, because the reader cannot tell which one was taken.
inline bool SerializerImplementationClassicProtocol::writeValue(Out& out, const Object& value,
                                                                bool withType)
{
    const nByte type = value.getType();
    if (value.getDimensions() != 0 || !Object::isInlineType(type))
        return write(out, value, withType);
    if (withType)
        out.byte(type);
    return writeArrayType(out, value.getData(), type, 0, 0);
}

// Writes one array level: its count, then either a marker with the sub-levels or the element code
// with the elements. Above the last dimension, level is an array of pointers to the next level; on
// the last it is the elements. After the 'y' from write, an int array of 2 by 1 gives 00 02 'y'
// and then, twice, 00 01, the INTEGER code and four bytes.
bool SerializerImplementationClassicProtocol::writeArrayHelper(Out& out, const void* level,
                                                               const Object& value, unsigned depth)
{
    const nByte type = value.getType();
    const unsigned dimensions = value.getDimensions();
    unsigned count = 0;
    if (!arrayLevelCount(level, value, depth, count) || !writeCount(out, count))
        return false;
    if (depth + 1 < dimensions) {
        // One marker serves all sub-arrays of this level. popArray reads it once and then starts
        // each sub-array at its count, so it must not move into the loop.
        out.byte(type == TypeCode::OBJECT ? 'z' : 'y');
        for (unsigned i = 0; i < count; ++i) {
            if (!writeArrayHelper(out, static_cast<void* const*>(level)[i], value, depth + 1))
                return false;
        }
        return true;
    }
    // The element code follows the count, and custom arrays add their custom type byte. Object
    // arrays write no element code, since their elements bring their own and popObjectArray
    // expects the first of those right after the count.
    switch (type) {
    case TypeCode::DICTIONARY:
    case TypeCode::BYTE:
    case TypeCode::CUSTOM:
    case TypeCode::DOUBLE:
    case TypeCode::FLOAT:
    case TypeCode::HASHTABLE:
    case TypeCode::INTEGER:
    case TypeCode::SHORT:
    case TypeCode::LONG:
    case TypeCode::BOOLEAN:
    case TypeCode::STRING:
        out.byte(type);
        if (type == TypeCode::CUSTOM)
            out.byte(value.getCustomType());
        break;
    case TypeCode::OBJECT:
        break;
    // The count has already gone out when a type is refused here, so after a false return the
    // output does not hold a whole value.
    default:
        logWriteError(out, kWriteArrayHelper,
                      L"failed due to the datatype not being supported by the protocol.");
        return false;
    }
    // An empty level skips the block copy, as its pointer may be null, and the loop below then has
    // nothing to do. For a filled level a false result means that the type is neither number nor
    // bool and must go element by element.
    if (count && writeNumberBodies(out, level, type, count))
        return true;
    for (unsigned i = 0; i < count; ++i) {
        const bool ok = type == TypeCode::OBJECT
                            ? write(out, static_cast<const Object*>(level)[i], true)
                            : writeArrayType(out, level, type, value.getCustomType(), i);
        if (!ok)
            return false;
    }
    return true;
}

// Writes the elements of a number or bool array as one block. False means another type with
// nothing written, which sends writeArrayHelper into its loop. True means handled rather than
// stored: when take gives no room, no bytes are copied here and the result is still true.
bool SerializerImplementationClassicProtocol::writeNumberBodies(Out& out, const void* level,
                                                                nByte type, unsigned count)
{
    const nByte* from = static_cast<const nByte*>(level);
    const unsigned size = Object::elementSize(type, 0);
    nByte* at;
    switch (type) {
    case TypeCode::BYTE:
        out.bytes(level, count);
        return true;
    case TypeCode::BOOLEAN:
        if ((at = out.take(count)))
            for (unsigned i = 0; i < count; ++i)
                at[i] = from[i] ? 1 : 0;
        return true;
    case TypeCode::SHORT:
    case TypeCode::INTEGER:
    case TypeCode::FLOAT:
    case TypeCode::LONG:
    case TypeCode::DOUBLE:
        if (!(at = out.take(std::uint64_t(count) * size)))
            return true;
        // The size becomes a template argument so that the swap loops run with a fixed width.
        // Whatever is neither 2 nor 4 is taken as 8, which fits LONG and DOUBLE, so a new type in
        // this case list must have one of these sizes.
        if (size == 2)
            putBigEndian<2>(at, from, count);
        else if (size == 4)
            putBigEndian<4>(at, from, count);
        else
            putBigEndian<8>(at, from, count);
        return true;
    default:
        return false;
    }
}

// Writes the payload of one element without its type code. payload is the start of the array and
// index selects the element. A scalar is handled as element 0 of an array of one, which is why
// write passes 0.
bool SerializerImplementationClassicProtocol::writeArrayType(Out& out, const void* payload,
                                                             nByte type, nByte customType,
                                                             unsigned index)
{
    const nByte* bytes = static_cast<const nByte*>(payload);
    switch (type) {
    case TypeCode::BYTE:
        out.byte(bytes[index]);
        return true;
    case TypeCode::BOOLEAN:
        // Bools are brought to 0 or 1, as in writeNumberBodies, so that both routes give the same
        // bytes.
        out.byte(bytes[index] ? 1 : 0);
        return true;
    case TypeCode::SHORT:
        out.reversed(bytes + index * 2, 2);
        return true;
    case TypeCode::INTEGER:
    case TypeCode::FLOAT:
        out.reversed(bytes + index * 4, 4);
        return true;
    case TypeCode::LONG:
    case TypeCode::DOUBLE:
        out.reversed(bytes + index * 8, 8);
        return true;
    case TypeCode::STRING:
        // The byte length goes through writeCount in front of the text. A name for the log is
        // handed over only when this Out reports errors.
        return writeUtf8(out, static_cast<const JString*>(payload)[index],
                         out.reports() ? kWrite : nullptr,
                         [&](unsigned size) { writeCount(out, size); });
    case TypeCode::HASHTABLE: {
        const Hashtable& table = static_cast<const Hashtable*>(payload)[index];
        // A hashtable has no header that could name its types, so both flags are true and its
        // entries carry their own codes.
        return writePairs(out, table, true, true);
    }
    case TypeCode::DICTIONARY:
        // The header goes with element 0 alone. A scalar dictionary has index 0 and so gets one,
        // and in an array the first dictionary describes the rest. popArray relies on this when it
        // calls readDictionaryTypes once, before the elements.
        return writeDictionary(out, dictionaryAt(payload, index), index == 0);
    case TypeCode::CUSTOM:
        // Instances lie getSize(customType) bytes apart. The index is widened first so that the
        // offset is not computed in 32 bits.
        return writeCustomValue(out,
                                bytes + std::size_t(index) * CustomTypeBase::getSize(customType),
                                customType, [&](unsigned length) { writeCount(out, length); });
    default:
        logWriteError(out, kWriteArrayType, L"failed due to unsupported data type.");
        return false;
    }
}

// Writes the optional header and then the pairs. The header has one key and value code per nested
// dictionary level: a map from int to a dictionary of byte to string gives INTEGER, DICTIONARY,
// BYTE, STRING. Types fixed there are not repeated in the entries.
bool SerializerImplementationClassicProtocol::writeDictionary(Out& out,
                                                              const DictionaryBase& dictionary,
                                                              bool withTypes)
{
    const WriterTypes t = typesOf(dictionary);
    if (withTypes) {
        for (unsigned i = 0; i < t.levels; ++i) {
            // An untyped key or value appears as 0, and its entries then bring their own codes. A
            // string array as value gives 'y' and STRING. Object arrays get no 'y', because the
            // reader already counts one dimension for the OBJECT code.
            out.byte(t.keys[i] == TypeCode::OBJECT ? 0 : t.keys[i]);
            if (t.values[i] != TypeCode::OBJECT) {
                for (unsigned d = 0; d < t.dimensions[i]; ++d)
                    out.byte('y');
            }
            out.byte(t.values[i] == TypeCode::OBJECT && t.dimensions[i] == 0 ? 0 : t.values[i]);
        }
        // A level that is followed by another has a dictionary as its value, so a custom value
        // type can only stand in the last one. Its byte comes after all levels, where
        // readDictionaryTypes looks for it.
        if (t.values[t.levels - 1] == TypeCode::CUSTOM)
            out.byte(dictionary.getCustomValueType());
    }
    return writePairs(out, dictionary.getHashtable(), t.typedKeys(), t.typedValues());
}

// Writes a two-byte count and then key, value, key, value. Index i of the key array belongs to
// index i of the value array, and the first entry that fails ends the loop.
bool SerializerImplementationClassicProtocol::writePairs(Out& out, const Hashtable& table,
                                                         bool typedKeys, bool typedValues)
{
    const unsigned count = table.getSize();
    if (!writeCount(out, count))
        return false;
    const Object* keys = table.getKeys().getDataPointer();
    const Object* values = table.getValues().getDataPointer();
    for (unsigned i = 0; i < count; ++i) {
        if (!writeValue(out, keys[i], typedKeys) || !writeValue(out, values[i], typedValues))
            return false;
    }
    return true;
}

// Reader

struct DeserializerImplementationClassicProtocol::DictionaryTypes : HeaderTypes {};

namespace {

// Null counts as known here so that a header naming it is turned down by writableLevel, with the
// message about headers that cannot be given back, and not as an unsupported code.
bool knownLetter(nByte type)
{
    return type == TypeCode::NULL_TYPE || Object::isSupportedType(type);
}

// Header levels whose entries come back unchanged when written again. Null
// keys and values are written with a code the header reader does not expect,
// custom keys without the custom type byte it reads, and Object arrays of two
// or more dimensions with one 'z' marker that reads back as one dimension.
bool writableLevel(nByte key, nByte value, unsigned dimensions)
{
    if (key == TypeCode::NULL_TYPE || key == TypeCode::CUSTOM || value == TypeCode::NULL_TYPE)
        return false;
    return value != TypeCode::OBJECT || dimensions < 2;
}

} // namespace

DeserializerImplementationClassicProtocol::DeserializerImplementationClassicProtocol(
    const nByte* data, unsigned size)
    : DeserializerImplementation(data, size)
{
}

// Returns 0 for a stored zero and also when two bytes cannot be read, so the result alone does not
// tell the two apart.
unsigned short DeserializerImplementationClassicProtocol::readShort()
{
    std::uint16_t value = 0;
    return getBigEndian(&value, 2) ? value : 0;
}

bool DeserializerImplementationClassicProtocol::readLength(unsigned& length)
{
    std::uint16_t n;
    if (!getBigEndian(&n, 2))
        return false;
    length = n;
    return true;
}

// Numbers and bools, which pairs of tables and dictionaries read without the
// general step: 1 when code is one of theirs and the value was read into
// out, -1 when the data ends inside it, 0 for any other code. Inlined into
// its two callers: a call per key and value costs a tenth of a decode.
template <class Out>
[[gnu::always_inline]] inline int DeserializerImplementationClassicProtocol::popNumber(nByte code,
                                                                                       Out& out)
{
    switch (code) {
    case TypeCode::BYTE:
    case TypeCode::BOOLEAN: {
        nByte b;
        if (!getByte(b))
            return -1;
        // A non-zero byte is stored as 1, so bools have one form in memory whatever the data held.
        if (code == TypeCode::BOOLEAN)
            b = b != 0;
        out.setNumber(code, b);
        return 1;
    }
    case TypeCode::SHORT:
    case TypeCode::INTEGER:
    case TypeCode::LONG:
    case TypeCode::FLOAT:
    case TypeCode::DOUBLE: {
        std::uint64_t value = 0;
        // The bytes come back as raw bits, and setNumber gets the type beside them, so floats and
        // doubles pass through without a numeric conversion.
        if (!getBigEndianBits(Object::inlineSize(code), value))
            return -1;
        out.setNumber(code, value);
        return 1;
    }
    default:
        return 0;
    }
}

// Reads one key or value of an entry. A number is read into a local first, and add() appends its
// slot after that has worked, so data that ends early appends nothing. For other codes add() comes
// first and popValue fills the slot. Calling add() twice for one key or value would put the two
// arrays out of step.
template <class Add>
[[gnu::always_inline]] inline bool
DeserializerImplementationClassicProtocol::popEntryValue(nByte code, Add add, unsigned depth)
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

// Reads the value that code announces. The code is a parameter because it may come from the data
// or from a dictionary header. depth is raised for each container entered, so that deeply nested
// data ends in an error and not in an exhausted stack.
bool DeserializerImplementationClassicProtocol::popValue(nByte code, Object& out, unsigned depth)
{
    if (depth > kMaxDepth)
        return fail(kPop, L"failed: values nested deeper than %u levels", kMaxDepth);
    // Code 0 means untyped, with the real code in the next byte. Zeros are skipped until another
    // code turns up or the data ends.
    while (code == 0) {
        if (!getByte(code))
            return truncated(kPop);
    }
    // Both 1 and -1 count as true here, so the switch below sees just the codes for which
    // popNumber gave 0.
    if (const int number = popNumber(code, out))
        return number > 0 || truncated(kPop);
    switch (code) {
    case TypeCode::NULL_TYPE:
        out.setNull();
        return true;
    case TypeCode::STRING:
        return popString(
            out, [&](unsigned& length) { return readLength(length); }, kPop);
    case 'x':
        return popByteArray(out);
    case TypeCode::OBJECT:
        return popObjectArray(out, depth + 1);
    case TypeCode::HASHTABLE: {
        unsigned count = 0;
        return readHashtableCount(depth + 1, count) && popHashtable(count, depth + 1, out, kPop);
    }
    case TypeCode::CUSTOM: {
        nByte customType;
        if (!getByte(customType))
            return truncated(kPop);
        return popCustom(customType, out);
    }
    // Header, count and pairs follow the code in this order. The count is read early so that
    // newDictionaries can be given it. popArray passes 0 there, because its dictionaries bring
    // their own counts later.
    case TypeCode::DICTIONARY: {
        DictionaryTypes types;
        unsigned count = 0;
        if (!readDictionaryTypes(types) || !readDictionaryCount(depth + 1, count))
            return false;
        return popOwnedScalar(newDictionaries(*this, types, 1, count), TypeCode::DICTIONARY, out,
                              [&](DictionaryBase& dictionary) {
                                  return popDictionaryPairs(dictionary, types, count, depth + 1);
                              });
    }
    case 'y':
        return popArray(out, depth + 1);
    default:
        return fail(kPop, L"unsupported type code %hd", int(code));
    }
}

bool DeserializerImplementationClassicProtocol::popByteArray(Object& out)
{
    std::uint32_t count;
    if (!getBigEndian(&count, 4))
        return truncated(kPop);
    // Checked before the bytes are taken, which is why the result of take is not looked at. A
    // count of 1000 with 20 bytes left ends here.
    if (!countFits(count, 1))
        return truncated(kPop);
    const nByte* bytes = nullptr;
    take(count, bytes);
    if (count)
        placeNumbers(out, bytes, TypeCode::BYTE, count, 1);
    else
        out.setNumberArray(nullptr, TypeCode::BYTE, 0);
    return true;
}

// Reads a two-byte count and that many values with their own codes. The smallest value is a lone
// code byte such as null, so a count above the number of bytes left is refused before anything is
// allocated.
bool DeserializerImplementationClassicProtocol::popObjectArray(Object& out, unsigned depth)
{
    if (depth > kMaxDepth)
        return fail(kPop, L"failed: values nested deeper than %u levels", kMaxDepth);
    std::uint16_t count;
    if (!getBigEndian(&count, 2))
        return truncated(kPop);
    if (!countFits(count, 1))
        return truncated(kPop);
    if (count == 0) {
        out.setArray(nullptr, TypeCode::OBJECT, 0, 0, true);
        return true;
    }
    // depth is passed on unchanged, because the callers have already raised it for this array.
    return popOwnedArray(MemoryManagement::allocateArray<Object>(count), TypeCode::OBJECT, count,
                         out, [&](Object& value) {
                             nByte code;
                             return getByte(code) ? popValue(code, value, depth) : truncated(kPop);
                         });
}

// A step of its own, because popValue needs the count before it has a table, while
// popHashtableBody fills a table that already lies in an array.
bool DeserializerImplementationClassicProtocol::readHashtableCount(unsigned depth, unsigned& count)
{
    if (depth > kMaxDepth)
        return fail(kPop, L"failed: values nested deeper than %u levels", kMaxDepth);
    std::uint16_t n;
    if (!getBigEndian(&n, 2))
        return truncated(kPop);
    count = n;
    return true;
}

bool DeserializerImplementationClassicProtocol::popHashtableBody(Hashtable& table, unsigned depth)
{
    unsigned count = 0;
    return readHashtableCount(depth, count) && popHashtableEntries(table, count, depth, kPop);
}

// The custom type comes from the caller, as it stands either in front of the value or in a
// dictionary header. What is read here starts at the two-byte length.
bool DeserializerImplementationClassicProtocol::popCustom(nByte customType, Object& out)
{
    std::uint16_t length;
    if (!getBigEndian(&length, 2))
        return truncated(kPop);
    return readCustomScalar(length, customType, out) || truncated(kPop);
}

// Reads header levels up to the first value type that is not a dictionary. INTEGER, DICTIONARY,
// BYTE, STRING gives levels = 2: the first value is a dictionary and leads on, the second is a
// string and ends the loop.
bool DeserializerImplementationClassicProtocol::readDictionaryTypes(DictionaryTypes& types)
{
    for (unsigned level = 0;; ++level) {
        nByte key, value;
        unsigned arrays;
        if (!readHeaderLevel(level, 'y', key, value, arrays, kPop))
            return false;
        types.keys[level] = key ? key : nByte(TypeCode::OBJECT);
        // The raw code must be compared here, before 0 is replaced by OBJECT. A written OBJECT
        // code means an Object array and adds a dimension, while 0 means untyped values with none.
        types.dimensions[level] = arrays + (value == TypeCode::OBJECT ? 1 : 0);
        types.values[level] = value ? value : nByte(TypeCode::OBJECT);
        if (!knownLetter(types.keys[level]) || !knownLetter(types.values[level]))
            return fail(
                kPop, L"unsupported type code %hd",
                int(knownLetter(types.keys[level]) ? types.values[level] : types.keys[level]));
        if (!writableLevel(types.keys[level], types.values[level], types.dimensions[level]))
            return fail(kPop, L"failed: a dictionary header the writer cannot give back");
        if (types.values[level] != TypeCode::DICTIONARY) {
            types.levels = level + 1;
            break;
        }
    }
    // The custom type byte follows the last level, as writeDictionary puts it. For other value
    // types customType stays 0.
    types.customType = 0;
    if (types.values[types.levels - 1] == TypeCode::CUSTOM && !getByte(types.customType))
        return truncated(kPop);
    return true;
}

// An entry is taken to need at least one byte, so a large count in short data fails before storage
// is made for it.
bool DeserializerImplementationClassicProtocol::readDictionaryCount(unsigned depth, unsigned& count)
{
    if (depth > kMaxDepth)
        return fail(kPop, L"failed: values nested deeper than %u levels", kMaxDepth);
    std::uint16_t n;
    if (!getBigEndian(&n, 2))
        return truncated(kPop);
    count = n;
    return countFits(count, 1) || truncated(kPop);
}

// For dictionaries inside an array, whose shared header has been read already: an element starts
// at its count.
bool DeserializerImplementationClassicProtocol::popDictionaryBody(DictionaryBase& dictionary,
                                                                  const DictionaryTypes& types,
                                                                  unsigned depth)
{
    unsigned count = 0;
    return readDictionaryCount(depth, count) && popDictionaryPairs(dictionary, types, count, depth);
}

// Reads count pairs as the first header level describes them. Where a type is fixed, the data
// holds no code and the header's code is used instead; untyped keys and values read one per entry.
// A value that is itself a dictionary reaches popValue, which reads a further header from the
// data.
bool DeserializerImplementationClassicProtocol::popDictionaryPairs(DictionaryBase& dictionary,
                                                                   const DictionaryTypes& types,
                                                                   unsigned count, unsigned depth)
{
    const nByte keyType = types.keys[0];
    const nByte valueType = types.values[0];
    const unsigned valueDimensions = types.dimensions[0];
    const bool typedValues = valueType != TypeCode::OBJECT || valueDimensions > 0;
    // Byte and int scalars (the keys of every parameter dictionary, the
    // game's records) are read here: the call of popEntryValue costs more
    // than reading them.
    // A byte or int read (1) goes into the Object that add() appends then,
    // built once.
    auto popByteOrInt = [&](nByte code, auto add) {
        if (code == TypeCode::BYTE) {
            nByte b;
            if (!getByte(b))
                return -1;
            add().setNumber(TypeCode::BYTE, b);
            return 1;
        }
        if (code == TypeCode::INTEGER) {
            std::uint64_t bits = 0;
            if (!getBigEndianBits(4, bits))
                return -1;
            add().setNumber(TypeCode::INTEGER, bits);
            return 1;
        }
        return 0;
    };
    return popDictionaryEntries(
        dictionary, count, typedValues, valueType, valueDimensions, kPop, [&](Hashtable& table) {
            auto key = [&]() -> Object& { return table.appendNullKey(); };
            auto value = [&]() -> Object& { return table.appendNullValue(); };
            nByte code = keyType;
            if (keyType == TypeCode::OBJECT && !getByte(code))
                return truncated(kPop);
            // A result of 0 means neither byte nor int and leads on to popEntryValue, while -1
            // means that the data ended inside the key.
            if (const int number = popByteOrInt(code, key)) {
                if (number < 0)
                    return truncated(kPop);
            } else if (!popEntryValue(code, key, depth)) {
                return false;
            }
            // The array markers stood in the header, so the value starts at its count. Object
            // arrays have no element code after it and the others do, hence two readers. These
            // tests must precede the scalar ones, because valueType names the element type of an
            // array as well.
            if (valueType == TypeCode::OBJECT && valueDimensions > 0)
                return popObjectArray(value(), depth + 1);
            if (valueDimensions > 0)
                return popArray(value(), depth + 1);
            if (valueType == TypeCode::OBJECT)
                return getByte(code) ? popEntryValue(code, value, depth) : truncated(kPop);
            // The custom type byte was in the header, so the value begins with its length.
            if (valueType == TypeCode::CUSTOM)
                return popCustom(types.customType, value());
            if (const int number = popByteOrInt(valueType, value))
                return number > 0 || truncated(kPop);
            return popEntryValue(valueType, value, depth);
        });
}

bool DeserializerImplementationClassicProtocol::popArray(Object& out, unsigned depth)
{
    if (depth > kMaxDepth)
        return fail(kPopArray, L"failed: arrays nested deeper than %u levels", kMaxDepth);
    std::uint16_t count;
    nByte type;
    if (!getBigEndian(&count, 2) || !getByte(type))
        return truncated(kPop);
    switch (type) {
    case TypeCode::BYTE:
    case TypeCode::BOOLEAN:
    case TypeCode::SHORT:
    case TypeCode::INTEGER:
    case TypeCode::LONG:
    case TypeCode::FLOAT:
    case TypeCode::DOUBLE: {
        const unsigned size = Object::elementSize(type, 0);
        if (!countFits(count, size))
            return truncated(kPop);
        if (count == 0) {
            out.setArray(nullptr, type, 0, 0, true);
            return true;
        }
        nByte* values =
            static_cast<nByte*>(MemoryManagement::Internal::allocateCounted(count, size));
        // The holder has the block while it is filled, and moveObject hands it to out at the end,
        // so out does not receive a partly read array.
        Object holder;
        holder.setArray(values, type, 0, count, false);
        if (!values)
            return false;
        // countFits has already ensured count times size bytes, so these reads need no check of
        // their own.
        for (unsigned i = 0; i < count; ++i) {
            getBigEndian(values + std::size_t(i) * size, size);
            if (type == TypeCode::BOOLEAN)
                values[i] = values[i] != 0;
        }
        moveObject(holder, out);
        return true;
    }
    case TypeCode::STRING:
    case TypeCode::HASHTABLE:
        // A string needs at least its two-byte length and a hashtable its two-byte count.
        if (!countFits(count, 2))
            return truncated(kPop);
        if (count == 0) {
            out.setArray(nullptr, type, 0, 0, true);
            return true;
        }
        if (type == TypeCode::STRING)
            return popStrings(
                count, out, [&](unsigned& length) { return readLength(length); }, kPop);
        return popOwnedArray(MemoryManagement::allocateArray<Hashtable>(count), type, count, out,
                             [&](Hashtable& table) { return popHashtableBody(table, depth + 1); });
    case TypeCode::CUSTOM: {
        nByte customType;
        if (!getByte(customType))
            return truncated(kPop);
        if (!countFits(count, 2))
            return truncated(kPop);
        return popCustomElements(
            customType, count, out,
            [&](unsigned& length) {
                std::uint16_t n;
                if (!getBigEndian(&n, 2))
                    return truncated(kPop);
                length = n;
                return true;
            },
            kPop, kPopArray);
    }
    case TypeCode::DICTIONARY: {
        // The first dictionary carries the header, so an empty array has none.
        if (count == 0) {
            out.setArray(nullptr, type, 0, 0, true);
            return true;
        }
        // The elements share this header. It is read before the size check because its bytes do
        // not count towards theirs.
        DictionaryTypes types;
        if (!readDictionaryTypes(types))
            return false;
        if (!countFits(count, 2))
            return truncated(kPop);
        return popOwnedArray(newDictionaries(*this, types, count, 0), type, count, out,
                             [&](DictionaryBase& dictionary) {
                                 return popDictionaryBody(dictionary, types, depth + 1);
                             });
    }
    case 'x':
    case 'y': {
        // Written again, an empty array of arrays has lost its element type,
        // and Object arrays of two or more dimensions read back as one.
        if (count == 0)
            return fail(kPopArray, L"failed: an empty array of arrays");
        // The least that a sub-array takes: a four-byte count for 'x', or a two-byte count and an
        // element code for 'y'. With 10 bytes left, three sub-arrays of the 'y' kind pass and four
        // do not.
        if (!countFits(count, type == 'x' ? 4 : 3))
            return truncated(kPop);
        Object* subs = MemoryManagement::allocateArray<Object>(count);
        Object holder;
        holder.setArray(subs, TypeCode::OBJECT, 0, count, false);
        if (!subs)
            return false;
        for (unsigned i = 0; i < count; ++i) {
            if (!(type == 'x' ? popByteArray(subs[i]) : popArray(subs[i], depth + 1)))
                return false;
        }
        // Reached once all sub-arrays have been read; joinSubArrays makes the result from these
        // separate Objects.
        return joinSubArrays(subs, count, TypeCode::OBJECT, out, kPopArray);
    }
    case TypeCode::OBJECT:
        return fail(kPopArray, L"failed: an Object array of two or more dimensions");
    default:
        return fail(kPopArray, L"unsupported type");
    }
}

} // namespace Corvane::Common::Helpers

#include "Common/ClassicProtocol.h"

#include <cstring>

#include "Common/CharStrings.h"
#include "Common/Logger.h"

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

constexpr unsigned kMaxDepth = DeserializerImplementation::kMaxDepth;

const DictionaryBase& dictionaryAt(const void* array, unsigned index)
{
    return *reinterpret_cast<const DictionaryBase*>(static_cast<const nByte*>(array) +
                                                    std::size_t(index) * sizeof(DictionaryBase));
}

// The type letters of a dictionary, or Object keys and values for one that
// carries none.
struct WriterTypes {
    const nByte* keys;
    const nByte* values;
    const unsigned* dimensions;
    unsigned levels;
};

WriterTypes typesOf(const DictionaryBase& dictionary)
{
    static const nByte objectType[] = {TypeCode::OBJECT};
    static const unsigned noDimensions[] = {0};
    WriterTypes t{dictionary.getKeyTypes(), dictionary.getValueTypes(),
                  dictionary.getValueDimensions(), 0};
    if (!t.keys || !t.values || !t.dimensions) {
        t.keys = t.values = objectType;
        t.dimensions = noDimensions;
    }
    t.levels = DictionaryBase::countLevels(t.values);
    return t;
}

template <class... Args> void logWriteError(bool counting, const wchar_t* function, Args... args)
{
    if (!counting)
        CV_GLOBAL_LOG(DebugLevel::ERRORS, function, args...);
}

} // namespace

// Writer

SerializerImplementationClassicProtocol::SerializerImplementationClassicProtocol()
    : SerializerImplementation(SerializationProtocol::CLASSIC)
{
}

bool SerializerImplementationClassicProtocol::push(const Object& value, bool withType)
{
    return sizeAndWrite([&](Out& out) { return write(out, value, withType); }, withType);
}

bool SerializerImplementationClassicProtocol::writeDictionary(const DictionaryBase& dictionary,
                                                              bool withTypes)
{
    return sizeAndWrite([&](Out& out) { return writeDictionary(out, dictionary, withTypes); },
                        false);
}

bool SerializerImplementationClassicProtocol::writeCount(Out& out, unsigned count)
{
    if (count > 0xFFFF) {
        logWriteError(out.counting, kWrite, L"failed: %u elements do not fit a 2-byte count",
                      count);
        return false;
    }
    const std::uint16_t n = std::uint16_t(count);
    out.reversed(&n, 2);
    return true;
}

bool SerializerImplementationClassicProtocol::write(Out& out, const Object& value, bool withType)
{
    const nByte type = value.getType();
    if (type == TypeCode::NULL_TYPE) {
        out.byte('*');
        return true;
    }
    const void* data = value.getData();
    const unsigned dimensions = value.getDimensions();
    if (!data && value.getSizes()[0] != 0)
        return false;
    if (dimensions == 0) {
        if (withType) {
            out.byte(type);
            if (type == TypeCode::CUSTOM)
                out.byte(value.getCustomType());
        }
        return writeArrayType(out, data, type, value.getCustomType(), 0);
    }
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

bool SerializerImplementationClassicProtocol::writeArrayHelper(Out& out, const void* level,
                                                               const Object& value, unsigned depth)
{
    const nByte type = value.getType();
    const unsigned dimensions = value.getDimensions();
    const int size = value.getSizes()[depth];
    const unsigned count = size > 0 ? unsigned(size) : 0;
    if (!level && count != 0)
        return false;
    if (level && type != TypeCode::CUSTOM && MemoryManagement::getArrayCount(level) < count)
        return false;
    if (!writeCount(out, count))
        return false;
    if (depth + 1 < dimensions) {
        out.byte(type == TypeCode::OBJECT ? 'z' : 'y');
        for (unsigned i = 0; i < count; ++i) {
            if (!writeArrayHelper(out, static_cast<void* const*>(level)[i], value, depth + 1))
                return false;
        }
        return true;
    }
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
    default:
        logWriteError(out.counting, kWriteArrayHelper,
                      L"failed due to the datatype not being supported by the protocol.");
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        const bool ok = type == TypeCode::OBJECT
                            ? write(out, static_cast<const Object*>(level)[i], true)
                            : writeArrayType(out, level, type, value.getCustomType(), i);
        if (!ok)
            return false;
    }
    return true;
}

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
    case TypeCode::STRING: {
        const UTF8String text(static_cast<const JString*>(payload)[index]);
        const unsigned size = text.size();
        if (size > 32767) {
            logWriteError(out.counting, kWrite,
                          L"Strings that exceed a UTF8-encoded size of 32767 (SHRT_MAX) are not "
                          L"supported. Yours is: %d",
                          int(size));
            return false;
        }
        writeCount(out, size);
        out.bytes(text.cstr(), size);
        return true;
    }
    case TypeCode::HASHTABLE: {
        const Hashtable& table = static_cast<const Hashtable*>(payload)[index];
        if (!writeCount(out, table.getSize()))
            return false;
        for (unsigned i = 0; i < table.getSize(); ++i) {
            if (!write(out, table.getKeys()[i], true) || !write(out, table[i], true))
                return false;
        }
        return true;
    }
    case TypeCode::DICTIONARY:
        return writeDictionary(out, dictionaryAt(payload, index), index == 0);
    case TypeCode::CUSTOM: {
        const unsigned stride = CustomTypeBase::getSize(customType);
        const void* instance = bytes + std::size_t(index) * stride;
        const unsigned short length = CustomTypeBase::serialize(instance, nullptr, customType);
        writeCount(out, length);
        if (length == 0)
            return true;
        if (out.counting) {
            out.count += length;
            return true;
        }
        nByte* buffer = static_cast<nByte*>(MemoryManagement::allocate(length));
        if (!buffer)
            return false;
        CustomTypeBase::serialize(instance, buffer, customType);
        out.bytes(buffer, length);
        MemoryManagement::deallocate(buffer);
        return true;
    }
    default:
        logWriteError(out.counting, kWriteArrayType, L"failed due to unsupported data type.");
        return false;
    }
}

bool SerializerImplementationClassicProtocol::writeDictionary(Out& out,
                                                              const DictionaryBase& dictionary,
                                                              bool withTypes)
{
    const WriterTypes t = typesOf(dictionary);
    if (withTypes) {
        for (unsigned i = 0; i < t.levels; ++i) {
            out.byte(t.keys[i] == TypeCode::OBJECT ? 0 : t.keys[i]);
            if (t.values[i] != TypeCode::OBJECT) {
                for (unsigned d = 0; d < t.dimensions[i]; ++d)
                    out.byte('y');
            }
            out.byte(t.values[i] == TypeCode::OBJECT && t.dimensions[i] == 0 ? 0 : t.values[i]);
        }
        if (t.values[t.levels - 1] == TypeCode::CUSTOM)
            out.byte(dictionary.getCustomValueType());
    }
    const Hashtable& table = dictionary.getHashtable();
    if (!writeCount(out, table.getSize()))
        return false;
    const bool typedKeys = t.keys[0] == TypeCode::OBJECT;
    const bool typedValues = t.values[0] == TypeCode::OBJECT && t.dimensions[0] == 0;
    for (unsigned i = 0; i < table.getSize(); ++i) {
        if (!write(out, table.getKeys()[i], typedKeys) || !write(out, table[i], typedValues))
            return false;
    }
    return true;
}

// Reader

struct DeserializerImplementationClassicProtocol::DictionaryTypes {
    nByte keys[kMaxDepth + 1];
    nByte values[kMaxDepth + 1];
    unsigned dimensions[kMaxDepth + 1];
    unsigned levels = 0;
    nByte customType = 0;
};

namespace {

bool truncated()
{
    CV_GLOBAL_LOG(DebugLevel::ERRORS, kPop, L"failed: the data ends inside a value");
    return false;
}

bool knownLetter(nByte type)
{
    return type == TypeCode::NULL_TYPE || Object::isSupportedType(type);
}

// A counted array of count dictionaries carrying the header's types.
DictionaryBase* newDictionaries(const DeserializerImplementationClassicProtocol::DictionaryTypes& t,
                                unsigned count)
{
    DictionaryBase* array = static_cast<DictionaryBase*>(
        MemoryManagement::Internal::allocateCounted(count, sizeof(DictionaryBase)));
    for (unsigned i = 0; array && i < count; ++i)
        new (array + i) DictionaryBase(t.keys, t.values, t.dimensions, t.customType);
    return array;
}

} // namespace

DeserializerImplementationClassicProtocol::DeserializerImplementationClassicProtocol(
    const nByte* data, unsigned size)
    : DeserializerImplementation(data, size)
{
}

unsigned short DeserializerImplementationClassicProtocol::readShort()
{
    std::uint16_t value = 0;
    return getBigEndian(&value, 2) ? value : 0;
}

bool DeserializerImplementationClassicProtocol::readString(JString& out)
{
    std::uint16_t length;
    if (!getBigEndian(&length, 2))
        return truncated();
    return readUtf8(length, out) || truncated();
}

bool DeserializerImplementationClassicProtocol::popValue(nByte code, Object& out, unsigned depth)
{
    if (depth > kMaxDepth)
        return fail(kPop, L"failed: values nested deeper than %u levels", kMaxDepth);
    while (code == 0) {
        if (!getByte(code))
            return truncated();
    }
    switch (code) {
    case TypeCode::NULL_TYPE:
        out.setNull();
        return true;
    case TypeCode::BYTE:
    case TypeCode::BOOLEAN: {
        nByte b;
        if (!getByte(b))
            return truncated();
        if (code == TypeCode::BOOLEAN)
            b = b != 0;
        out.setScalar(&b, code, 0, true);
        return true;
    }
    case TypeCode::SHORT:
    case TypeCode::INTEGER:
    case TypeCode::LONG:
    case TypeCode::FLOAT:
    case TypeCode::DOUBLE: {
        std::uint64_t value = 0;
        if (!getBigEndian(&value, Object::elementSize(code, 0)))
            return truncated();
        out.setScalar(&value, code, 0, true);
        return true;
    }
    case TypeCode::STRING: {
        JString* text = MemoryManagement::allocateArray<JString>(1);
        Object holder;
        holder.setScalar(text, TypeCode::STRING, 0, false);
        if (!text || !readString(*text))
            return false;
        moveObject(holder, out);
        return true;
    }
    case 'x':
        return popByteArray(out);
    case TypeCode::OBJECT:
        return popObjectArray(out, depth + 1);
    case TypeCode::HASHTABLE: {
        Hashtable* table = MemoryManagement::allocateArray<Hashtable>(1);
        Object holder;
        holder.setScalar(table, TypeCode::HASHTABLE, 0, false);
        if (!table || !popHashtableBody(*table, depth + 1))
            return false;
        moveObject(holder, out);
        return true;
    }
    case TypeCode::CUSTOM: {
        nByte customType;
        if (!getByte(customType))
            return truncated();
        return popCustom(customType, out);
    }
    case TypeCode::DICTIONARY: {
        DictionaryTypes types;
        if (!readDictionaryTypes(types))
            return false;
        DictionaryBase* dictionary = newDictionaries(types, 1);
        Object holder;
        holder.setScalar(dictionary, TypeCode::DICTIONARY, 0, false);
        if (!dictionary || !popDictionaryBody(*dictionary, types, depth + 1))
            return false;
        moveObject(holder, out);
        return true;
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
        return truncated();
    if (!countFits(count, 1))
        return truncated();
    const nByte* bytes;
    take(count, bytes);
    out.setArray(count ? bytes : nullptr, TypeCode::BYTE, 0, int(count), true);
    return true;
}

bool DeserializerImplementationClassicProtocol::popObjectArray(Object& out, unsigned depth)
{
    if (depth > kMaxDepth)
        return fail(kPop, L"failed: values nested deeper than %u levels", kMaxDepth);
    std::uint16_t count;
    if (!getBigEndian(&count, 2))
        return truncated();
    if (!countFits(count, 1))
        return truncated();
    if (count == 0) {
        out.setArray(nullptr, TypeCode::OBJECT, 0, 0, true);
        return true;
    }
    Object* values = MemoryManagement::allocateArray<Object>(count);
    Object holder;
    holder.setArray(values, TypeCode::OBJECT, 0, count, false);
    for (unsigned i = 0; i < count; ++i) {
        nByte code;
        if (!getByte(code))
            return truncated();
        if (!popValue(code, values[i], depth))
            return false;
    }
    moveObject(holder, out);
    return true;
}

bool DeserializerImplementationClassicProtocol::popHashtableBody(Hashtable& table, unsigned depth)
{
    if (depth > kMaxDepth)
        return fail(kPop, L"failed: values nested deeper than %u levels", kMaxDepth);
    std::uint16_t count;
    if (!getBigEndian(&count, 2))
        return truncated();
    if (!countFits(count, 2))
        return truncated();
    for (unsigned i = 0; i < count; ++i) {
        Object key, value;
        nByte code;
        if (!getByte(code))
            return truncated();
        if (!popValue(code, key, depth))
            return false;
        if (!getByte(code))
            return truncated();
        if (!popValue(code, value, depth))
            return false;
        table.putTaking(static_cast<Object&&>(key), static_cast<Object&&>(value));
    }
    return true;
}

bool DeserializerImplementationClassicProtocol::popCustom(nByte customType, Object& out)
{
    std::uint16_t length;
    if (!getBigEndian(&length, 2))
        return truncated();
    return readCustomScalar(length, customType, out) || truncated();
}

bool DeserializerImplementationClassicProtocol::readDictionaryTypes(DictionaryTypes& types)
{
    for (unsigned level = 0;; ++level) {
        if (level >= kMaxDepth)
            return fail(kPop, L"failed: a dictionary header nests deeper than %u levels",
                        kMaxDepth);
        nByte key, value;
        if (!getByte(key))
            return truncated();
        unsigned arrays = 0;
        for (;;) {
            if (!getByte(value))
                return truncated();
            if (value != 'y')
                break;
            if (++arrays > kMaxDepth)
                return fail(kPop, L"failed: a dictionary value nests deeper than %u levels",
                            kMaxDepth);
        }
        types.keys[level] = key ? key : nByte(TypeCode::OBJECT);
        types.dimensions[level] = arrays + (value == TypeCode::OBJECT ? 1 : 0);
        types.values[level] = value ? value : nByte(TypeCode::OBJECT);
        if (!knownLetter(types.keys[level]) || !knownLetter(types.values[level]))
            return fail(
                kPop, L"unsupported type code %hd",
                int(knownLetter(types.keys[level]) ? types.values[level] : types.keys[level]));
        if (types.values[level] != TypeCode::DICTIONARY) {
            types.levels = level + 1;
            break;
        }
    }
    types.customType = 0;
    if (types.values[types.levels - 1] == TypeCode::CUSTOM && !getByte(types.customType))
        return truncated();
    return true;
}

bool DeserializerImplementationClassicProtocol::popDictionaryBody(DictionaryBase& dictionary,
                                                                  const DictionaryTypes& types,
                                                                  unsigned depth)
{
    if (depth > kMaxDepth)
        return fail(kPop, L"failed: values nested deeper than %u levels", kMaxDepth);
    std::uint16_t count;
    if (!getBigEndian(&count, 2))
        return truncated();
    if (!countFits(count, 1))
        return truncated();
    const nByte keyType = types.keys[0];
    const nByte valueType = types.values[0];
    const unsigned valueDimensions = types.dimensions[0];
    for (unsigned i = 0; i < count; ++i) {
        const unsigned start = getPosition();
        Object key, value;
        nByte code = keyType;
        if (keyType == TypeCode::OBJECT && !getByte(code))
            return truncated();
        if (!popValue(code, key, depth))
            return false;
        bool ok;
        if (valueType == TypeCode::OBJECT && valueDimensions > 0)
            ok = popObjectArray(value, depth + 1);
        else if (valueDimensions > 0)
            ok = popArray(value, depth + 1);
        else if (valueType == TypeCode::OBJECT)
            ok = getByte(code) ? popValue(code, value, depth) : truncated();
        else if (valueType == TypeCode::CUSTOM)
            ok = popCustom(types.customType, value);
        else
            ok = popValue(valueType, value, depth);
        if (!ok)
            return false;
        if ((valueType != TypeCode::OBJECT || valueDimensions > 0) &&
            (value.getType() != valueType || value.getDimensions() != valueDimensions))
            return fail(kPop, L"failed: a dictionary value does not match the dictionary's types");
        if (getPosition() == start)
            return fail(kPop, L"failed: a dictionary entry takes no bytes");
        dictionary.putObjectsTaking(static_cast<Object&&>(key), static_cast<Object&&>(value));
    }
    return true;
}

bool DeserializerImplementationClassicProtocol::popArray(Object& out, unsigned depth)
{
    if (depth > kMaxDepth)
        return fail(kPopArray, L"failed: arrays nested deeper than %u levels", kMaxDepth);
    std::uint16_t count;
    nByte type;
    if (!getBigEndian(&count, 2) || !getByte(type))
        return truncated();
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
            return truncated();
        if (count == 0) {
            out.setArray(nullptr, type, 0, 0, true);
            return true;
        }
        nByte* values =
            static_cast<nByte*>(MemoryManagement::Internal::allocateCounted(count, size));
        Object holder;
        holder.setArray(values, type, 0, count, false);
        if (!values)
            return false;
        for (unsigned i = 0; i < count; ++i) {
            getBigEndian(values + std::size_t(i) * size, size);
            if (type == TypeCode::BOOLEAN)
                values[i] = values[i] != 0;
        }
        moveObject(holder, out);
        return true;
    }
    case TypeCode::STRING: {
        if (!countFits(count, 2))
            return truncated();
        if (count == 0) {
            out.setArray(nullptr, type, 0, 0, true);
            return true;
        }
        JString* texts = MemoryManagement::allocateArray<JString>(count);
        Object holder;
        holder.setArray(texts, type, 0, count, false);
        if (!texts)
            return false;
        for (unsigned i = 0; i < count; ++i) {
            if (!readString(texts[i]))
                return false;
        }
        moveObject(holder, out);
        return true;
    }
    case TypeCode::HASHTABLE: {
        if (!countFits(count, 2))
            return truncated();
        if (count == 0) {
            out.setArray(nullptr, type, 0, 0, true);
            return true;
        }
        Hashtable* tables = MemoryManagement::allocateArray<Hashtable>(count);
        Object holder;
        holder.setArray(tables, type, 0, count, false);
        if (!tables)
            return false;
        for (unsigned i = 0; i < count; ++i) {
            if (!popHashtableBody(tables[i], depth + 1))
                return false;
        }
        moveObject(holder, out);
        return true;
    }
    case TypeCode::CUSTOM: {
        nByte customType;
        if (!getByte(customType))
            return truncated();
        if (!countFits(count, 2))
            return truncated();
        void* instances = count && CustomTypeBase::isRegistered(customType)
                              ? CustomTypeBase::create(count, customType)
                              : nullptr;
        const unsigned stride = instances ? CustomTypeBase::getSize(customType) : 0;
        Object holder;
        if (instances)
            holder.setArray(instances, type, customType, count, false);
        for (unsigned i = 0; i < count; ++i) {
            std::uint16_t length;
            if (!getBigEndian(&length, 2))
                return truncated();
            if (!instances) {
                const nByte* skipped;
                if (!take(length, skipped))
                    return truncated();
            } else if (!readCustomElement(length, customType,
                                          static_cast<nByte*>(instances) +
                                              std::size_t(i) * stride)) {
                return fail(kPopArray, L"failed: a custom value could not be read");
            }
        }
        if (instances) {
            moveObject(holder, out);
        } else {
            // Empty, or of a type nobody registered: no payload.
            const nByte none = 0;
            out.setArray(count ? &none : nullptr, type, customType, count, true);
        }
        return true;
    }
    case TypeCode::DICTIONARY: {
        DictionaryTypes types;
        if (!readDictionaryTypes(types))
            return false;
        if (!countFits(count, 2))
            return truncated();
        if (count == 0) {
            out.setArray(nullptr, type, 0, 0, true);
            return true;
        }
        DictionaryBase* dictionaries = newDictionaries(types, count);
        Object holder;
        holder.setArray(dictionaries, type, 0, count, false);
        if (!dictionaries)
            return false;
        for (unsigned i = 0; i < count; ++i) {
            if (!popDictionaryBody(dictionaries[i], types, depth + 1))
                return false;
        }
        moveObject(holder, out);
        return true;
    }
    case 'x':
    case TypeCode::OBJECT:
    case 'y': {
        if (!countFits(count, type == 'x' ? 4 : type == 'y' ? 3 : 2))
            return truncated();
        Object* subs = MemoryManagement::allocateArray<Object>(count);
        Object holder;
        if (count)
            holder.setArray(subs, TypeCode::OBJECT, 0, count, false);
        else
            MemoryManagement::destroyArray(subs);
        for (unsigned i = 0; i < count; ++i) {
            const bool ok = type == 'x'   ? popByteArray(subs[i])
                            : type == 'y' ? popArray(subs[i], depth + 1)
                                          : popObjectArray(subs[i], depth + 1);
            if (!ok)
                return false;
        }
        return joinSubArrays(count ? subs : nullptr, count,
                             type == 'x' ? nByte(TypeCode::BYTE) : nByte(TypeCode::OBJECT), out,
                             kPopArray);
    }
    default:
        return fail(kPopArray, L"unsupported type");
    }
}

} // namespace Corvane::Common::Helpers

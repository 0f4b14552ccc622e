#pragma once
// What the ClassicProtocol and CompactProtocol writers and readers share: the
// byte layouts differ, the way values are walked, built and refused does not.
// Internal to the library.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Common/CharStrings.h"
#include "Common/Logger.h"
#include "Common/Serializer.h"

namespace Corvane::Common::Internal {

// Readers build their strings in place.
struct StringBuilding {
    // Builds at at the string that length UTF-8 bytes decode to (up to its
    // first 0 unit, as a string takes a wide C string), its buffer an
    // embedded block in room when room is given: room then holds
    // roomSpan(length) bytes and outlives the string. readable bytes (at
    // least length) can be read at bytes. False when memory runs out.
    static bool build(void* at, const nByte* bytes, unsigned length, unsigned readable, void* room);
    // The room a string of length bytes is built in: its units, the 0 and
    // kSpare more that ASCII text is widened through, eight units at a time.
    static constexpr unsigned kSpare = 7;
    // build past the ASCII text in room: other text, or no room.
    [[gnu::noinline]] static bool buildSlowly(void* at, const nByte* bytes, unsigned length,
                                              void* room);
    static constexpr std::uint64_t roomSpan(unsigned length)
    {
        return MemoryManagement::Internal::embeddedCountedSpan(std::uint64_t(length) + 1 + kSpare,
                                                               sizeof(wchar_t));
    }
};

} // namespace Corvane::Common::Internal

namespace Corvane::Common::Helpers {

// Element index of a counted array of dictionaries.
inline const DictionaryBase& dictionaryAt(const void* array, unsigned index)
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

    // Whether the outer keys and values carry their own type codes.
    bool typedKeys() const { return keys[0] == TypeCode::OBJECT; }
    bool typedValues() const { return values[0] == TypeCode::OBJECT && dimensions[0] == 0; }
};

WriterTypes typesOf(const DictionaryBase& dictionary);

// Writer errors are logged in the writing pass only: the passes before it
// meet them first and would report every refusal more than once.
template <class... Args>
void logWriteError(const SerializerImplementation::Out& out, const wchar_t* function, Args... args)
{
    if (out.reports())
        CV_GLOBAL_LOG(DebugLevel::ERRORS, function, args...);
}

// The element count of one level of an array value; false when the level's
// payload cannot hold that many.
bool arrayLevelCount(const void* level, const Object& value, unsigned depth, unsigned& count);

// The UTF-8 size of a string, and its bytes written into exactly that many:
// plain ASCII directly, anything else by the platform's converter.
unsigned utf8Size(const JString& string);
void putUtf8(nByte* at, const JString& string, unsigned size);

// A string as its UTF-8 length (put in the protocol's form by writeLength)
// and bytes, converted straight into the output. Longer strings than a
// signed 16-bit length are refused, and logged under logAs unless it is null.
template <class Out, class WriteLength>
bool writeUtf8(Out& out, const JString& string, const wchar_t* logAs, WriteLength writeLength)
{
    const unsigned size = utf8Size(string);
    if (size > 32767) {
        if (logAs)
            CV_GLOBAL_LOG(DebugLevel::ERRORS, logAs,
                          L"Strings that exceed a UTF8-encoded size of 32767 (SHRT_MAX) are not "
                          L"supported. Yours is: %d",
                          int(size));
        return false;
    }
    writeLength(size);
    if (nByte* at = out.take(size))
        putUtf8(at, string, size);
    return true;
}

// A custom value as its serialized length (put in the protocol's form by
// writeLength) and bytes.
template <class Out, class WriteLength>
bool writeCustomValue(Out& out, const void* instance, nByte customType, WriteLength writeLength)
{
    const unsigned short length = CustomTypeBase::serialize(instance, nullptr, customType);
    writeLength(length);
    if (length == 0)
        return true;
    if (out.room() < length) {
        out.take(length); // counted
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

// The type letters a dictionary header read from the wire gives, level by
// level, and the custom type of its innermost values.
struct HeaderTypes {
    static constexpr unsigned kLevels = DeserializerImplementation::kMaxDepth + 1;
    nByte keys[kLevels];
    nByte values[kLevels];
    unsigned dimensions[kLevels];
    unsigned levels = 0;
    nByte customType = 0;
};

// A counted array of count dictionaries carrying a header's types, in one
// block with their type information and, for a single dictionary, with room
// for pairs pairs.
DictionaryBase* newDictionaries(DeserializerImplementation& reader, const HeaderTypes& t,
                                unsigned count, unsigned pairs);

// A number read before the Object it goes into is added to a table (see
// popPairs), so that the Object is built once.
struct NumberRead {
    nByte type = 0;
    std::uint64_t bits = 0;
    void setNumber(nByte t, std::uint64_t b)
    {
        type = t;
        bits = b;
    }
};

// Tells a key that equals none read into a table before it from one that
// may, so that only the latter are looked up. Whole-number and string
// scalars leave a mark by their value; any other key is always looked up.
class KeyFilter {
public:
    explicit KeyFilter(unsigned keys)
    {
        unsigned bits = 256;
        while (bits < 4096 && bits < keys * 4)
            bits <<= 1;
        mShift = 64 - unsigned(std::bit_width(bits - 1));
        mWords = bits / 64;
        for (unsigned i = 0; i < mWords; ++i)
            mBits[i] = 0;
    }
    // Whether key may equal a key marked before; marks it.
    bool mayRepeat(const Object& key)
    {
        // Byte keys (every operation parameter) and int keys below 256 (the
        // game's records) mark their value itself.
        if (key.getDimensions() == 0) {
            if (key.getType() == TypeCode::BYTE)
                return markSmall(mByteBits, *static_cast<const nByte*>(key.getData()));
            if (key.getType() == TypeCode::INTEGER) {
                std::uint32_t v;
                std::memcpy(&v, key.getData(), sizeof v);
                if (v < 256)
                    return markSmall(mIntBits, v);
            }
        }
        std::uint64_t h;
        if (key.getType() == TypeCode::INTEGER && key.getDimensions() == 0) {
            std::uint32_t v;
            std::memcpy(&v, key.getData(), sizeof v);
            h = v ^ (std::uint64_t(TypeCode::INTEGER) << 56);
        } else if (!hashOf(key, h)) {
            return true;
        }
        const unsigned bit = unsigned((h * 0x9E3779B97F4A7C15ull) >> mShift);
        const std::uint64_t mask = std::uint64_t(1) << (bit & 63);
        const bool marked = (mBits[bit >> 6] & mask) != 0;
        mBits[bit >> 6] |= mask;
        return marked;
    }

private:
    // Whether the bit of a value below 256 was set before; sets it.
    static bool markSmall(std::uint64_t (&bits)[4], unsigned v)
    {
        const std::uint64_t mask = std::uint64_t(1) << (v & 63);
        const bool marked = (bits[v >> 6] & mask) != 0;
        bits[v >> 6] |= mask;
        return marked;
    }
    // Equal keys (Object equality) get equal hashes.
    static bool hashOf(const Object& key, std::uint64_t& h)
    {
        const void* data = key.getData();
        if (key.getDimensions() != 0 || !data)
            return false;
        const nByte type = key.getType();
        switch (type) {
        case TypeCode::BYTE:
        case TypeCode::BOOLEAN:
        case TypeCode::SHORT:
        case TypeCode::INTEGER:
        case TypeCode::LONG: {
            h = Object::loadInline(data, type) ^ (std::uint64_t(type) << 56);
            return true;
        }
        case TypeCode::STRING: {
            const JString& text = *static_cast<const JString*>(data);
            std::uint64_t f = 14695981039346656037ull;
            for (unsigned i = 0; i < text.length(); ++i)
                f = (f ^ std::uint64_t(text.cstr()[i])) * 1099511628211ull;
            h = f ^ (std::uint64_t(type) << 56);
            return true;
        }
        default:
            return false;
        }
    }

    std::uint64_t mByteBits[4] = {};
    std::uint64_t mIntBits[4] = {};
    std::uint64_t mBits[64];
    unsigned mWords;
    unsigned mShift;
};

// Reader steps of DeserializerImplementation that take the protocol's own
// reading as a function.

template <class T, class Read>
bool DeserializerImplementation::popOwnedScalar(T* payload, nByte type, Object& out, Read read)
{
    if (payload && out.holdsNothing()) {
        // Nothing in out to keep on failure: the payload goes there at once,
        // without a holder and the move out of it.
        out.setScalar(payload, type, 0, false);
        if (read(*payload))
            return true;
        out = Object();
        return false;
    }
    Object holder;
    holder.setScalar(payload, type, 0, false);
    if (!payload || !read(*payload))
        return false;
    moveObject(holder, out);
    return true;
}

template <class T, class ReadElement>
bool DeserializerImplementation::popOwnedArray(T* elements, nByte type, unsigned count, Object& out,
                                               ReadElement readElement)
{
    Object holder;
    holder.setArray(elements, type, 0, int(count), false);
    if (!elements)
        return false;
    for (unsigned i = 0; i < count; ++i) {
        if (!readElement(elements[i]))
            return false;
    }
    moveObject(holder, out);
    return true;
}

template <class ReadLength>
bool DeserializerImplementation::popCustomElements(nByte customType, unsigned count, Object& out,
                                                   ReadLength readLength,
                                                   const wchar_t* truncatedAs,
                                                   const wchar_t* failedAs)
{
    void* instances = count && CustomTypeBase::isRegistered(customType)
                          ? CustomTypeBase::create(count, customType)
                          : nullptr;
    const unsigned stride = instances ? CustomTypeBase::getSize(customType) : 0;
    Object holder;
    if (instances)
        holder.setArray(instances, TypeCode::CUSTOM, customType, int(count), false);
    for (unsigned i = 0; i < count; ++i) {
        unsigned length = 0;
        if (!readLength(length))
            return false;
        if (!instances) {
            const nByte* skipped;
            if (!take(length, skipped))
                return truncated(truncatedAs);
        } else if (!readCustomElement(length, customType,
                                      static_cast<nByte*>(instances) + std::size_t(i) * stride)) {
            return fail(failedAs, L"failed: a custom value could not be read");
        }
    }
    if (instances) {
        moveObject(holder, out);
    } else {
        // Empty, or of a type nobody registered: no payload.
        const nByte none = 0;
        out.setArray(count ? &none : nullptr, TypeCode::CUSTOM, customType, int(count), true);
    }
    return true;
}

template <class ReadPair>
bool DeserializerImplementation::popPairs(Hashtable& table, unsigned count, ReadPair readPair)
{
    table.reserve(count);
    KeyFilter filter(count);
    for (unsigned i = 0; i < count; ++i) {
        if (!readPair(table)) {
            table.evenLastPair();
            return false;
        }
        table.settleLastPair(filter.mayRepeat(table.lastKey()));
    }
    return true;
}

template <class ReadEntry>
bool DeserializerImplementation::popDictionaryEntries(DictionaryBase& dictionary, unsigned count,
                                                      bool typedValues, nByte valueType,
                                                      unsigned valueDimensions,
                                                      const wchar_t* function, ReadEntry readEntry)
{
    // The caller has checked that count entries of a byte each can be there.
    return popPairs(dictionary.getHashtable(), count, [&](Hashtable& table) {
        const unsigned start = getPosition();
        if (!readEntry(table))
            return false;
        const Object& value = table.lastValue();
        if (typedValues &&
            (value.getType() != valueType || value.getDimensions() != valueDimensions))
            return fail(function,
                        L"failed: a dictionary value does not match the dictionary's types");
        if (getPosition() == start)
            return fail(function, L"failed: a dictionary entry takes no bytes");
        return true;
    });
}

template <class ReadLength>
bool DeserializerImplementation::popString(Object& out, ReadLength readLength,
                                           const wchar_t* function)
{
    using namespace MemoryManagement::Internal;
    unsigned length;
    if (!readLength(length) || length > getRemaining())
        return truncated(function);
    void* room;
    JString* text = static_cast<JString*>(allocateShared(
        1, sizeof(JString), Internal::StringBuilding::roomSpan(length), room, false));
    if (!text)
        return false;
    if (!Internal::StringBuilding::build(text, mData + mPosition, length, getRemaining(), room)) {
        MemoryManagement::deallocateArray(text);
        return false;
    }
    mPosition += length;
    out.setScalar(text, TypeCode::STRING, 0, false);
    return true;
}

template <class ReadLength>
bool DeserializerImplementation::popStrings(unsigned count, Object& out, ReadLength readLength,
                                            const wchar_t* function)
{
    using namespace MemoryManagement::Internal;
    // The lengths first, for one block that holds every string.
    const unsigned start = mPosition;
    std::uint64_t span = 0;
    for (unsigned i = 0; i < count; ++i) {
        unsigned length;
        if (!readLength(length) || length > getRemaining())
            return truncated(function);
        mPosition += length;
        span += Internal::StringBuilding::roomSpan(length);
    }
    mPosition = start;
    void* room;
    JString* texts =
        static_cast<JString*>(allocateShared(count, sizeof(JString), span, room, false));
    if (!texts)
        return false;
    unsigned char* at = static_cast<unsigned char*>(room);
    for (unsigned i = 0; i < count; ++i) {
        unsigned length = 0;
        readLength(length);
        if (!Internal::StringBuilding::build(texts + i, mData + mPosition, length, getRemaining(),
                                             at)) {
            while (i > 0)
                texts[--i].~JString();
            MemoryManagement::deallocateArray(texts);
            return false;
        }
        mPosition += length;
        at += Internal::StringBuilding::roomSpan(length);
    }
    out.setArray(texts, TypeCode::STRING, 0, int(count), false);
    return true;
}

} // namespace Corvane::Common::Helpers

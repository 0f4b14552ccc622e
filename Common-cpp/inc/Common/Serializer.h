#pragma once
// Typed values to bytes and back, in ClassicProtocol (protocol byte 0) or
// CompactProtocol (protocol byte 1). Readers take bytes from the network: they
// trust no length, count or dimension, bound every read by the bytes left and
// leave the output untouched when the input is bad.

#include <bit>
#include <cstdint>
#include <cstring>

#include "Common/CustomType.h"
#include "Common/Dictionary.h"
#include "Common/SmartPointer.h"

namespace Corvane::Common {

namespace SerializationProtocol {
enum : nByte { CLASSIC = 0, COMPACT = 1 };
}

namespace Helpers {

// The shared part of both writers: an owned, growing byte buffer.
class SerializerImplementation : public Base, public virtual ToString {
public:
    ~SerializerImplementation() override;
    SerializerImplementation(const SerializerImplementation&) = delete;
    SerializerImplementation& operator=(const SerializerImplementation&) = delete;

    // Appends one value (with its type code when withType), after growing the
    // buffer once to the value's exact size. False when the value cannot be
    // written; the bytes written before stay.
    virtual bool push(const Object& value, bool withType) = 0;

    const nByte* getData() const { return mData; }
    unsigned getSize() const { return mSize; }
    unsigned getCapacity() const { return mCapacity; }
    nByte getProtocol() const { return mProtocol; }

    // Makes room for n more bytes (growing by the power of two above n).
    bool ensureCapacity(unsigned n);
    void writeByte(nByte b);
    void writeBytes(const void* bytes, unsigned n);
    // Appends n bytes in reverse order: a little-endian value becomes big-endian.
    void writeBytesReversed(const void* bytes, unsigned n);

    using ToString::toString;
    JString& toString(JString& out, bool withTypes = false) const override;

protected:
    explicit SerializerImplementation(nByte protocol);

public:
    // Byte sink of the writers. A writing pass puts the bytes into the room
    // [at, end); a sizing pass has no room and only counts. Every write asks
    // take for its room, so that all passes size a value by the same rule.
    // A take that finds no room is counted in missing, and so is every take
    // after it.
    struct Out {
        enum Pass : nByte {
            SIZING,  // counts; diagnostics only where the size computation gives them
            WRITING, // writes into room reserved for the whole value; reports failures
            TRIAL,   // writes while the room lasts; silent, redone on failure
        };
        Pass pass;
        nByte* at = nullptr;
        nByte* end = nullptr;
        unsigned long long missing = 0;

        bool counting() const { return pass == SIZING; }
        // Whether a refusal is reported here: by the writing pass only, as
        // every other pass is followed by one that writes.
        bool reports() const { return pass == WRITING; }
        std::size_t room() const { return std::size_t(end - at); }

        // Room for n bytes; null when they are only counted.
        nByte* take(unsigned long long n)
        {
            if (n <= room()) {
                nByte* p = at;
                at += n;
                return p;
            }
            missing += n;
            end = at;
            return nullptr;
        }
        void byte(nByte b)
        {
            if (at != end)
                *at++ = b;
            else
                take(1);
        }
        void bytes(const void* p, unsigned n)
        {
            nByte* to = take(n);
            if (to && n)
                std::memcpy(to, p, n);
        }
        void reversed(const void* p, unsigned n)
        {
            if (nByte* to = take(n))
                for (unsigned i = 0; i < n; ++i)
                    to[i] = static_cast<const nByte*>(p)[n - 1 - i];
        }
    };

protected:
    // Writes one value: first straight into the room there is (the free
    // part of the buffer, or the writer's own bytes while it has none),
    // which also sizes the value when it does not fit; then, if need be,
    // into the buffer grown once to the value's exact size. A value that
    // fails is written again the plain way (sized, then written), which
    // reports it.
    template <class F> bool sizeAndWrite(F write, bool withType)
    {
        nByte* room = mCapacity ? mData + mSize : firstBuffer();
        const std::size_t roomSize = mCapacity ? mCapacity - mSize : kFirstBuffer;
        if (roomSize > unsigned(withType)) {
            Out trial{Out::TRIAL, room, room + roomSize - unsigned(withType)};
            if (write(trial)) {
                const unsigned written = unsigned(trial.at - room);
                if (!trial.missing)
                    return keepTrial(written, withType);
                if (written + trial.missing + 1 <= 0x7FFFFFF0ull &&
                    ensureCapacity(unsigned(written + trial.missing) + withType))
                    return writePass(write);
                return false;
            }
        }
        Out counter{Out::SIZING};
        write(counter);
        if (counter.missing + 1 > 0x7FFFFFF0ull ||
            !ensureCapacity(unsigned(counter.missing) + withType))
            return false;
        return writePass(write);
    }

    // Where the next n bytes go, the size moved past them; null (and the
    // writer marked as overflowed) when the buffer cannot hold them.
    nByte* append(unsigned n)
    {
        if (n <= mCapacity - mSize) {
            nByte* at = mData + mSize;
            mSize += n;
            return at;
        }
        return appendGrowing(n);
    }

    unsigned mCapacity = 0;
    unsigned mSize = 0;
    nByte* mData = nullptr;
    nByte mProtocol;
    bool mOverflow = false;

private:
    template <class F> bool writePass(F write)
    {
        Out out{Out::WRITING, mData + mSize, mData + mCapacity};
        const bool ok = write(out);
        mSize = unsigned(out.at - mData);
        if (out.missing)
            mOverflow = true;
        return ok && !mOverflow;
    }
    // A trial that fit: its bytes become the value as the plain way would
    // have written them, in a buffer of the capacity it would have made.
    bool keepTrial(unsigned written, bool withType);
    nByte* appendGrowing(unsigned n);
    nByte* firstBuffer()
    {
        return mFirstBuffer + sizeof(MemoryManagement::Internal::AllocationHeader);
    }

    // The writer's own bytes: an embedded block (see MemoryManagement) that
    // serves as the first buffer while that is large enough.
    static constexpr unsigned kFirstBuffer = 512;
    alignas(8) nByte
        mFirstBuffer[sizeof(MemoryManagement::Internal::AllocationHeader) + kFirstBuffer];
};

struct HeaderTypes;
class DeserializerImplementation;
DictionaryBase* newDictionaries(DeserializerImplementation& reader, const HeaderTypes& t,
                                unsigned count, unsigned pairs);

// The shared part of both readers: borrowed bytes and a read position.
class DeserializerImplementation : public Base, public virtual ToString {
public:
    // Deepest nesting of containers and array levels a reader accepts.
    static constexpr unsigned kMaxDepth = 32;

    ~DeserializerImplementation() override = default;

    // Reads one typed value into out; false at the end of the data (silently)
    // or on bad input (logged), out untouched then.
    virtual bool pop(Object& out);
    virtual bool popByte(Object& out);
    // The next byte, or 0 at the end.
    virtual nByte readByte();
    // The next two bytes as an unsigned 16-bit value in the protocol's byte
    // order, or 0 when fewer than two are left.
    virtual unsigned short readShort() = 0;

    unsigned getPosition() const { return mPosition; }
    unsigned getSize() const { return mSize; }
    unsigned getRemaining() const { return mSize - mPosition; }
    // Lends the reader size bytes at room (8-byte aligned) for the number
    // arrays it reads: each that fits is an embedded block there, which
    // nothing releases, instead of a block of its own. The room must outlive
    // every value read, and no value read may be moved into one that does.
    void lendArrayRoom(void* room, unsigned size)
    {
        mRoomNext = static_cast<nByte*>(room);
        mRoomEnd = mRoomNext ? mRoomNext + size : nullptr;
    }

    using ToString::toString;
    JString& toString(JString& out, bool withTypes = false) const override;

protected:
    DeserializerImplementation(const nByte* data, unsigned size);

    // Object::setNumberArray of count > 0 numbers of an inline type, size
    // bytes each, at bytes: in the lent room when they fit there.
    void placeNumbers(Object& out, const nByte* bytes, nByte type, unsigned count, unsigned size)
    {
        using namespace MemoryManagement::Internal;
        const std::uint64_t span = embeddedCountedSpan(count, size);
        if (span > std::uint64_t(mRoomEnd - mRoomNext)) {
            out.setNumberArray(bytes, type, int(count));
            return;
        }
        void* array = embedCounted(mRoomNext, count, size);
        std::memcpy(array, bytes, std::size_t(count) * size);
        mRoomNext += span;
        out.adoptNumberArray(array, type, int(count));
    }

    // One value announced by code, read into a fresh Object.
    virtual bool popValue(nByte code, Object& out, unsigned depth) = 0;

    // Bounded primitives: false (and nothing consumed) when the bytes are not there.
    bool take(unsigned n, const nByte*& bytes)
    {
        if (n > mSize - mPosition)
            return false;
        bytes = mData + mPosition;
        mPosition += n;
        return true;
    }
    bool getByte(nByte& b)
    {
        if (mPosition >= mSize)
            return false;
        b = mData[mPosition++];
        return true;
    }
    bool getBigEndian(void* value, unsigned n)
    {
        const nByte* bytes;
        if (!take(n, bytes))
            return false;
        // Whole-word loads: a value assembled byte by byte and then read as
        // one word stalls the store forwarding, a third of a dictionary's decode.
        switch (n) {
        case 2: {
            std::uint16_t v;
            std::memcpy(&v, bytes, 2);
            v = fromBigEndian(v);
            std::memcpy(value, &v, 2);
            return true;
        }
        case 4: {
            std::uint32_t v;
            std::memcpy(&v, bytes, 4);
            v = fromBigEndian(v);
            std::memcpy(value, &v, 4);
            return true;
        }
        case 8: {
            std::uint64_t v;
            std::memcpy(&v, bytes, 8);
            v = fromBigEndian(v);
            std::memcpy(value, &v, 8);
            return true;
        }
        default: {
            nByte* to = static_cast<nByte*>(value);
            for (unsigned i = 0; i < n; ++i)
                to[i] = bytes[n - 1 - i];
            return true;
        }
        }
    }
    static std::uint16_t fromBigEndian(std::uint16_t v)
    {
        return std::endian::native == std::endian::big ? v : __builtin_bswap16(v);
    }
    static std::uint32_t fromBigEndian(std::uint32_t v)
    {
        return std::endian::native == std::endian::big ? v : __builtin_bswap32(v);
    }
    static std::uint64_t fromBigEndian(std::uint64_t v)
    {
        return std::endian::native == std::endian::big ? v : __builtin_bswap64(v);
    }
    bool getLittleEndian(void* value, unsigned n)
    {
        const nByte* bytes;
        if (!take(n, bytes))
            return false;
        std::memcpy(value, bytes, n);
        return true;
    }
    // An unsigned number of n bytes (1, 2, 4 or 8) zero-extended into bits,
    // in one register: bytes stored into a wider variable and read back as
    // one word stall the store forwarding on every number decoded.
    bool getBigEndianBits(unsigned n, std::uint64_t& bits)
    {
        const nByte* bytes;
        if (!take(n, bytes))
            return false;
        bits = loadBits(bytes, n);
        if (std::endian::native != std::endian::big)
            bits = n == 1   ? bits
                   : n == 2 ? __builtin_bswap16(std::uint16_t(bits))
                   : n == 4 ? __builtin_bswap32(std::uint32_t(bits))
                            : __builtin_bswap64(bits);
        return true;
    }
    bool getLittleEndianBits(unsigned n, std::uint64_t& bits)
    {
        const nByte* bytes;
        if (!take(n, bytes))
            return false;
        bits = loadBits(bytes, n);
        if (std::endian::native == std::endian::big)
            bits = n == 1   ? bits
                   : n == 2 ? __builtin_bswap16(std::uint16_t(bits))
                   : n == 4 ? __builtin_bswap32(std::uint32_t(bits))
                            : __builtin_bswap64(bits);
        return true;
    }
    static std::uint64_t loadBits(const nByte* bytes, unsigned n)
    {
        switch (n) {
        case 1:
            return bytes[0];
        case 2: {
            std::uint16_t v;
            std::memcpy(&v, bytes, 2);
            return v;
        }
        case 4: {
            std::uint32_t v;
            std::memcpy(&v, bytes, 4);
            return v;
        }
        case 8: {
            std::uint64_t v;
            std::memcpy(&v, bytes, 8);
            return v;
        }
        default: {
            std::uint64_t v = 0;
            std::memcpy(&v, bytes, n < 8 ? n : 8);
            return v;
        }
        }
    }
    // Whether count elements of at least minBytes each (or, for packed bools,
    // count bits) can still be in the input.
    bool countFits(unsigned long long count, unsigned minBytes) const
    {
        return count * minBytes <= mSize - mPosition;
    }
    bool bitsFit(unsigned long long count) const { return (count + 7) / 8 <= mSize - mPosition; }

    // Turns count sub-array Objects into one Object with one more dimension;
    // the sub-arrays must agree in type, custom type and every size.
    bool joinSubArrays(Object* subs, unsigned count, nByte emptyType, Object& out,
                       const wchar_t* function);
    // A string: its length as readLength(length) reads it (false when the
    // data ends there), then that many UTF-8 bytes, decoded into one block
    // with the string. popStrings reads count of them into one block.
    template <class ReadLength>
    bool popString(Object& out, ReadLength readLength, const wchar_t* function);
    template <class ReadLength>
    bool popStrings(unsigned count, Object& out, ReadLength readLength, const wchar_t* function);
    // A custom value from its length bytes; an unregistered type skips them
    // and gives a custom Object without payload.
    bool readCustomScalar(unsigned length, nByte customType, Object& out);
    bool readCustomElement(unsigned length, nByte customType, void* instance);
    // Hands the payload of from over to to without copying it.
    static void moveObject(Object& from, Object& to);
    // Logs a reader error at level ERROR and returns false.
    static bool fail(const wchar_t* function, const wchar_t* format, ...);
    // Logs that the data ends inside a value and returns false.
    static bool truncated(const wchar_t* function);

    // Steps both protocols take; the functions passed in do the protocol's
    // own reading. A scalar or array whose payload was just allocated (null
    // when that failed) is filled by read; on failure it is released and out
    // is left alone.
    template <class T, class Read>
    bool popOwnedScalar(T* payload, nByte type, Object& out, Read read);
    template <class T, class ReadElement>
    bool popOwnedArray(T* elements, nByte type, unsigned count, Object& out,
                       ReadElement readElement);
    // count keys and values, each with its own type code, into table.
    bool popHashtableEntries(Hashtable& table, unsigned count, unsigned depth,
                             const wchar_t* function);
    // A Hashtable of the count pairs that follow, in one block with them.
    bool popHashtable(unsigned count, unsigned depth, Object& out, const wchar_t* function);
    // count pairs read into table in place by readPair(table), which adds
    // the key and then the value (appendNullKey, appendNullValue), each pair
    // kept as put would keep it.
    template <class ReadPair> bool popPairs(Hashtable& table, unsigned count, ReadPair readPair);
    // count custom values of customType, each its length (read by
    // readLength, which logs its own failures) and bytes. Values of a type
    // nobody registered are skipped and give an array without payload. Bytes
    // missing there are logged under truncatedAs, values that do not
    // deserialize under failedAs.
    template <class ReadLength>
    bool popCustomElements(nByte customType, unsigned count, Object& out, ReadLength readLength,
                           const wchar_t* truncatedAs, const wchar_t* failedAs);
    // Level level of a dictionary header: the key code, then the value code
    // after any arrayMarker codes (counted in arrays).
    bool readHeaderLevel(unsigned level, nByte arrayMarker, nByte& key, nByte& value,
                         unsigned& arrays, const wchar_t* function);
    // count entries, each read by readEntry(table) as popPairs reads a
    // pair. Every entry must
    // take bytes; with typedValues set every value must have the dictionary's
    // value type and dimensions.
    template <class ReadEntry>
    bool popDictionaryEntries(DictionaryBase& dictionary, unsigned count, bool typedValues,
                              nByte valueType, unsigned valueDimensions, const wchar_t* function,
                              ReadEntry readEntry);

    // A counted array of count elements of elementSize with extra bytes
    // behind it, as allocateCountedWithRoom gives, but a part of the shared
    // block of the value being read when that has room. A container (opens)
    // opens that block when none is open, sized by the bytes left to read.
    void* allocateShared(unsigned count, unsigned elementSize, std::uint64_t extra, void*& room,
                         bool opens)
    {
        using namespace MemoryManagement::Internal;
        const std::uint64_t head = (std::uint64_t(count) * elementSize + 7u) & ~std::uint64_t(7);
        const std::uint64_t bytes = kCountPrefix + head + extra;
        if (opens && !mShared.isOpen())
            openShared(bytes);
        // A closed block has room for nothing.
        unsigned char* part = static_cast<unsigned char*>(mShared.take(bytes));
        if (!part)
            return allocateCountedWithRoom(count, elementSize, extra, room);
        const std::uint32_t n = count;
        std::memcpy(part, &n, sizeof n);
        room = part + kCountPrefix + head;
        return part + kCountPrefix;
    }
    friend DictionaryBase* newDictionaries(DeserializerImplementation& reader, const HeaderTypes& t,
                                           unsigned count, unsigned pairs);

    const nByte* mData;
    unsigned mSize;
    unsigned mPosition = 0;

private:
    bool popOne(Object& out);
    // Opens the shared block for a first part of bytes bytes.
    [[gnu::noinline]] void openShared(std::uint64_t bytes);

    MemoryManagement::Internal::SharedBlock mShared;
    // The lent room's unused part; empty when none was lent.
    nByte* mRoomNext = nullptr;
    nByte* mRoomEnd = nullptr;
};

} // namespace Helpers

class Serializer : public Base, public virtual ToString {
public:
    explicit Serializer(nByte protocol = SerializationProtocol::CLASSIC);
    ~Serializer() override;
    Serializer(const Serializer&) = delete;
    Serializer& operator=(const Serializer&) = delete;

    // Appends one value with its type code.
    bool push(const Object& value);
    template <class K, class V> bool push(const Dictionary<K, V>& dictionary)
    {
        return push(ValueObject<Dictionary<K, V>>(dictionary));
    }

    const nByte* getData() const { return mWriter->getData(); }
    unsigned getSize() const { return mWriter->getSize(); }
    Helpers::SerializerImplementation& getImplementation() { return *mWriter; }

    using ToString::toString;
    JString& toString(JString& out, bool withTypes = false) const override;

private:
    typedef Helpers::SharedPointer<Helpers::SerializerImplementation> Writer;
    // The writer and its counter live here, not in a block of their own.
    static constexpr unsigned kWorkerRoom =
        Writer::roomFor(sizeof(Helpers::SerializerImplementation) + 16);
    alignas(8) unsigned char mWorkerRoom[kWorkerRoom];
    Writer mWriter;
};

class Deserializer : public Base, public virtual ToString {
public:
    // The bytes are borrowed: they must outlive the Deserializer.
    Deserializer(const nByte* data, unsigned size, nByte protocol = SerializationProtocol::CLASSIC);
    ~Deserializer() override;
    Deserializer(const Deserializer&) = delete;
    Deserializer& operator=(const Deserializer&) = delete;

    bool pop(Object& out);
    Helpers::DeserializerImplementation& getImplementation() { return *mReader; }

    using ToString::toString;
    JString& toString(JString& out, bool withTypes = false) const override;

private:
    typedef Helpers::SharedPointer<Helpers::DeserializerImplementation> Reader;
    // The reader and its counter live here, not in a block of their own.
    static constexpr unsigned kWorkerRoom =
        Reader::roomFor(sizeof(Helpers::DeserializerImplementation) + 16);
    alignas(8) unsigned char mWorkerRoom[kWorkerRoom];
    Reader mReader;
};

} // namespace Corvane::Common

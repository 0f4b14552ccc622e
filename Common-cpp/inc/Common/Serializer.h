#pragma once
// Typed values to bytes and back, in ClassicProtocol (protocol byte 0) or
// CompactProtocol (protocol byte 1). Readers take bytes from the network: they
// trust no length, count or dimension, bound every read by the bytes left and
// leave the output untouched when the input is bad.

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

    // Where the next n bytes go, the size moved past them; null (and the
    // writer marked as overflowed) when the buffer cannot hold them. The
    // writers reserve before writing, so the slow path only keeps a
    // miscounted value from running past the buffer.
    nByte* append(unsigned n)
    {
        if (n <= mCapacity - mSize) {
            nByte* at = mData + mSize;
            mSize += n;
            return at;
        }
        return appendGrowing(n);
    }

public:
    // Byte sink of the writers: counts in the sizing pass, writes in the
    // other. Every write asks take for its room, so both passes size a value
    // by the same rule.
    struct Out {
        SerializerImplementation* writer;
        bool counting;
        unsigned long long count = 0;
        // Room for n bytes: null in the sizing pass, which only counts them.
        nByte* take(unsigned long long n)
        {
            if (counting) {
                count += n;
                return nullptr;
            }
            // The sizing pass has refused anything this large already.
            return n <= 0x7FFFFFFFull ? writer->append(unsigned(n)) : nullptr;
        }
        // The writing pass's free room, for a run whose length shows only as
        // it is written; commit then moves past the n bytes used.
        nByte* room(unsigned& left)
        {
            left = writer->mCapacity - writer->mSize;
            return writer->mData + writer->mSize;
        }
        void commit(unsigned n) { writer->mSize += n; }
        void byte(nByte b)
        {
            if (nByte* at = take(1))
                *at = b;
        }
        void bytes(const void* p, unsigned n)
        {
            nByte* at = take(n);
            if (at && n)
                std::memcpy(at, p, n);
        }
        void reversed(const void* p, unsigned n)
        {
            if (nByte* at = take(n))
                for (unsigned i = 0; i < n; ++i)
                    at[i] = static_cast<const nByte*>(p)[n - 1 - i];
        }
    };

protected:
    // Sizes the value with a counting pass, reserves, then writes it.
    template <class F> bool sizeAndWrite(F write, bool withType)
    {
        Out counter{this, true};
        write(counter);
        if (counter.count + 1 > 0x7FFFFFF0ull ||
            !ensureCapacity(unsigned(counter.count) + withType))
            return false;
        Out out{this, false};
        const bool ok = write(out);
        return ok && !mOverflow;
    }

    unsigned mCapacity = 0;
    unsigned mSize = 0;
    nByte* mData = nullptr;
    nByte mProtocol;
    bool mOverflow = false;

private:
    nByte* appendGrowing(unsigned n);
};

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

    using ToString::toString;
    JString& toString(JString& out, bool withTypes = false) const override;

protected:
    DeserializerImplementation(const nByte* data, unsigned size);

    // One value announced by code, read into a fresh Object.
    virtual bool popValue(nByte code, Object& out, unsigned depth) = 0;

    // Bounded primitives: false (and nothing consumed) when the bytes are not there.
    bool take(unsigned n, const nByte*& bytes);
    bool getByte(nByte& b);
    bool getBigEndian(void* value, unsigned n);
    bool getLittleEndian(void* value, unsigned n);
    // Whether count elements of at least minBytes each (or, for packed bools,
    // count bits) can still be in the input.
    bool countFits(unsigned long long count, unsigned minBytes) const;
    bool bitsFit(unsigned long long count) const;

    // Turns count sub-array Objects into one Object with one more dimension;
    // the sub-arrays must agree in type, custom type and every size.
    bool joinSubArrays(Object* subs, unsigned count, nByte emptyType, Object& out,
                       const wchar_t* function);
    // Decodes length UTF-8 bytes of the input into a string.
    bool readUtf8(unsigned length, JString& out);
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
    // count entries, each read by readEntry(key, value). Every entry must
    // take bytes; with typedValues set every value must have the dictionary's
    // value type and dimensions.
    template <class ReadEntry>
    bool popDictionaryEntries(DictionaryBase& dictionary, unsigned count, bool typedValues,
                              nByte valueType, unsigned valueDimensions, const wchar_t* function,
                              ReadEntry readEntry);

    const nByte* mData;
    unsigned mSize;
    unsigned mPosition = 0;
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
    Helpers::SharedPointer<Helpers::SerializerImplementation> mWriter;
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
    Helpers::SharedPointer<Helpers::DeserializerImplementation> mReader;
};

} // namespace Corvane::Common

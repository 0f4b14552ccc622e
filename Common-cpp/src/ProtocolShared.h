#pragma once
// What the ClassicProtocol and CompactProtocol writers and readers share: the
// byte layouts differ, the way values are walked, built and refused does not.
// Internal to the library.

#include <cstddef>

#include "Common/CharStrings.h"
#include "Common/Logger.h"
#include "Common/Serializer.h"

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

// Writer errors are logged in the writing pass only: the sizing pass meets
// them first and would report every refusal twice.
template <class... Args> void logWriteError(bool counting, const wchar_t* function, Args... args)
{
    if (!counting)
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

// A counted array of count dictionaries carrying a header's types.
DictionaryBase* newDictionaries(const HeaderTypes& t, unsigned count);

// Reader steps of DeserializerImplementation that take the protocol's own
// reading as a function.

template <class T, class Read>
bool DeserializerImplementation::popOwnedScalar(T* payload, nByte type, Object& out, Read read)
{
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

template <class ReadEntry>
bool DeserializerImplementation::popDictionaryEntries(DictionaryBase& dictionary, unsigned count,
                                                      bool typedValues, nByte valueType,
                                                      unsigned valueDimensions,
                                                      const wchar_t* function, ReadEntry readEntry)
{
    // The caller has checked that count entries of a byte each can be there.
    dictionary.getHashtable().reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned start = getPosition();
        Object key, value;
        if (!readEntry(key, value))
            return false;
        if (typedValues &&
            (value.getType() != valueType || value.getDimensions() != valueDimensions))
            return fail(function,
                        L"failed: a dictionary value does not match the dictionary's types");
        if (getPosition() == start)
            return fail(function, L"failed: a dictionary entry takes no bytes");
        dictionary.putObjectsTaking(static_cast<Object&&>(key), static_cast<Object&&>(value));
    }
    return true;
}

} // namespace Corvane::Common::Helpers

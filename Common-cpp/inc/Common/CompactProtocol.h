#pragma once
// CompactProtocol ("CvBinaryV18"): numeric type codes, varints, one-byte
// zeros and small integers, little-endian fixed-size numbers.

#include "Common/Serializer.h"

namespace Corvane::Common::Helpers {

struct WriterTypes;

class SerializerImplementationCompactProtocol : public SerializerImplementation {
public:
    SerializerImplementationCompactProtocol();
    bool push(const Object& value, bool withType) override;

    // The wire code of a type letter as a scalar (dimensions 0), a one-
    // dimensional array (1) or an array of arrays (2 or more).
    static nByte getTypeCode18ForTypeCode(nByte type, unsigned dimensions);

private:
    bool pushByteValue(const Object& value, bool withType);
    bool write(Out& out, const Object& value, bool withType);
    // write, numbers without the general step.
    bool writeValue(Out& out, const Object& value, bool withType);
    bool writeType(Out& out, const void* payload, nByte type, nByte customType, bool withType,
                   unsigned index);
    // The numbers and bools of writeType.
    static bool writeNumber(Out& out, const void* payload, nByte type, bool withType,
                            unsigned index);
    bool writeArray(Out& out, const void* level, const Object& value, bool withType,
                    unsigned depth);
    bool writeDictionary(Out& out, const DictionaryBase& dictionary, bool withType);
    bool writeDictionaryHeader(Out& out, const DictionaryBase& dictionary,
                               const WriterTypes& types);
    bool writeHashtable(Out& out, const Hashtable& table, bool withType);
    bool writeCustom(Out& out, const void* instance, nByte customType, bool withType);
    // The elements of a number or bool array without type codes; false for
    // other element types.
    static bool writeNumberArray(Out& out, const void* level, nByte type, unsigned count);
    static void writeVarint(Out& out, std::uint64_t value);
};

class DeserializerImplementationCompactProtocol : public DeserializerImplementation {
public:
    DeserializerImplementationCompactProtocol(const nByte* data, unsigned size);
    unsigned short readShort() override;

    // The Object type letter of a wire code, 255 for codes that are rejected.
    static nByte getTypeCodeForTypeCode18(nByte code);

    struct DictionaryTypes;

protected:
    bool popValue(nByte code, Object& out, unsigned depth) override;

private:
    bool readVarint(std::uint32_t& value)
    {
        if (mPosition < mSize && mData[mPosition] < 0x80) {
            value = mData[mPosition++];
            return true;
        }
        return readLongVarint(value);
    }
    bool readLongVarint(std::uint32_t& value);
    // A number or bool by its code (1), the data ending inside it (-1), or
    // another code (0).
    template <class Out> int popNumber(nByte code, Out& out);
    // A value in a pair (depth already checked) into the Object add()
    // appends: numbers quickly, the rest by popValue.
    template <class Add> bool popEntryValue(nByte code, Add add, unsigned depth);
    bool readVarint64(std::uint64_t& value);
    bool readDictionaryTypes(DictionaryTypes& types);
    // A dictionary body: its count (after the depth check), then its pairs.
    bool readDictionaryCount(unsigned depth, unsigned& count);
    bool popDictionaryBody(DictionaryBase& dictionary, const DictionaryTypes& types,
                           unsigned depth);
    bool popDictionaryPairs(DictionaryBase& dictionary, const DictionaryTypes& types,
                            unsigned count, unsigned depth);
    bool popDictionaryArray(Object& out, unsigned depth);
    bool popNestedArray(Object& out, unsigned depth);
    bool popBoolArray(Object& out);
    bool popCustom(nByte customType, Object& out);
    bool popCustomArray(Object& out);
    bool readHashtableCount(unsigned depth, unsigned& count);
    bool popHashtableBody(Hashtable& table, unsigned depth);
    // The length in front of a string's bytes; false when the data ends.
    bool readLength(unsigned& length);
};

} // namespace Corvane::Common::Helpers

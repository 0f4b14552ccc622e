#pragma once
// ClassicProtocol ("CvBinaryV16"): letter type codes, big-endian numbers,
// 2-byte counts.

#include "Common/Serializer.h"

namespace Corvane::Common::Helpers {

class SerializerImplementationClassicProtocol : public SerializerImplementation {
public:
    SerializerImplementationClassicProtocol();
    bool push(const Object& value, bool withType) override;
    bool writeDictionary(const DictionaryBase& dictionary, bool withTypes);

private:
    bool write(Out& out, const Object& value, bool withType);
    // write, numbers without the general step.
    bool writeValue(Out& out, const Object& value, bool withType);
    // A count and the pairs of a table, keys and values with their type codes
    // as asked.
    bool writePairs(Out& out, const Hashtable& table, bool typedKeys, bool typedValues);
    bool writeArrayHelper(Out& out, const void* level, const Object& value, unsigned depth);
    bool writeArrayType(Out& out, const void* payload, nByte type, nByte customType,
                        unsigned index);
    // The bodies of a number or bool array in one piece; false for other
    // element types.
    static bool writeNumberBodies(Out& out, const void* level, nByte type, unsigned count);
    bool writeDictionary(Out& out, const DictionaryBase& dictionary, bool withTypes);
    bool writeCount(Out& out, unsigned count);
};

class DeserializerImplementationClassicProtocol : public DeserializerImplementation {
public:
    DeserializerImplementationClassicProtocol(const nByte* data, unsigned size);
    unsigned short readShort() override;

    struct DictionaryTypes;

protected:
    bool popValue(nByte code, Object& out, unsigned depth) override;

private:
    // A number or bool by its code (1), the data ending inside it (-1), or
    // another code (0).
    template <class Out> int popNumber(nByte code, Out& out);
    // A value in a pair (depth already checked) into the Object add()
    // appends: numbers quickly, the rest by popValue.
    template <class Add> bool popEntryValue(nByte code, Add add, unsigned depth);
    bool popArray(Object& out, unsigned depth);
    bool popObjectArray(Object& out, unsigned depth);
    bool popByteArray(Object& out);
    bool readHashtableCount(unsigned depth, unsigned& count);
    bool popHashtableBody(Hashtable& table, unsigned depth);
    bool popCustom(nByte customType, Object& out);
    bool readDictionaryTypes(DictionaryTypes& types);
    // A dictionary body: its count (after the depth check), then its pairs.
    bool readDictionaryCount(unsigned depth, unsigned& count);
    bool popDictionaryBody(DictionaryBase& dictionary, const DictionaryTypes& types,
                           unsigned depth);
    bool popDictionaryPairs(DictionaryBase& dictionary, const DictionaryTypes& types,
                            unsigned count, unsigned depth);
    // The length in front of a string's bytes; false when the data ends.
    bool readLength(unsigned& length);
};

} // namespace Corvane::Common::Helpers

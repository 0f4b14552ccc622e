#pragma once
// The registry of custom value types, indexed by the custom type byte. The
// program registers none; every lookup still goes through here.

#include "Common/JString.h"

namespace Corvane::Common {

// The operations a registered custom type offers on its instances, which are
// laid out in arrays with a stride of getSize() bytes.
struct CustomTypeFactory {
    void* (*create)(unsigned count);
    void (*destroy)(void* array);
    unsigned (*getSize)();
    void (*copy)(const void* source, void* target);
    // Byte count of the instance's encoding; writes it when buffer is given.
    unsigned short (*serialize)(const void* instance, unsigned char* buffer);
    bool (*deserialize)(const unsigned char* data, unsigned length, void* instance);
    bool (*equals)(const void* a, const void* b);
    void (*toString)(const void* instance, JString& out, bool withTypes);
    JString (*typeToString)();
};

class CustomTypeBase {
public:
    // Registers (or with null removes) the factory of a custom type byte.
    static void registerType(unsigned char customType, const CustomTypeFactory* factory);
    static bool isRegistered(unsigned char customType);

    static void* create(unsigned count, unsigned char customType);
    static void destroy(void* array, unsigned char customType);
    static unsigned getSize(unsigned char customType);
    static void copy(const void* source, void* target, unsigned char customType);
    static unsigned short serialize(const void* instance, unsigned char* buffer,
                                    unsigned char customType);
    static bool deserialize(const unsigned char* data, unsigned length, void* instance,
                            unsigned char customType);
    static bool equals(const void* a, const void* b, unsigned char customType);
    static void toString(const void* instance, JString& out, bool withTypes,
                         unsigned char customType);
    static JString typeToString(unsigned char customType);

private:
    static const CustomTypeFactory* checkType(unsigned char customType);
};

} // namespace Corvane::Common

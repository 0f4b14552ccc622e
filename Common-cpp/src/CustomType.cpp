/*
 * Dispatches work on user-defined value types to a factory found by a one-byte type code.
 * registerType fills the slot for a code, and the forwarding functions fetch the factory through
 * checkType and pass the call on. A code without a factory is logged as an error and gives a
 * neutral result such as null, 0 or false, so registration has to come before use.
 */
#include "Common/CustomType.h"

#include <atomic>

#include "Common/Logger.h"

namespace Corvane::Common {

namespace {
// One slot for each value an unsigned char can hold, so indexing needs no range check. Null stands
// for not registered.
std::atomic<const CustomTypeFactory*> registry[256];
}

// Only the pointer is kept, so the factory must live as long as its code is in use.
void CustomTypeBase::registerType(unsigned char customType, const CustomTypeFactory* factory)
{
    registry[customType].store(factory);
}

bool CustomTypeBase::isRegistered(unsigned char customType)
{
    return registry[customType].load() != nullptr;
}

// Loads the slot once and returns that same pointer, so a registerType between a caller's test and
// its use changes nothing.
const CustomTypeFactory* CustomTypeBase::checkType(unsigned char customType)
{
    const CustomTypeFactory* factory = registry[customType].load();
    if (!factory)
        CV_GLOBAL_LOG(DebugLevel::ERRORS, L"Corvane::Common::CustomTypeBase::checkType",
                      L"Custom type %d is not registered!", int(customType));
    return factory;
}

void* CustomTypeBase::create(unsigned count, unsigned char customType)
{
    const CustomTypeFactory* f = checkType(customType);
    return f ? f->create(count) : nullptr;
}

void CustomTypeBase::destroy(void* array, unsigned char customType)
{
    if (const CustomTypeFactory* f = checkType(customType))
        f->destroy(array);
}

unsigned CustomTypeBase::getSize(unsigned char customType)
{
    const CustomTypeFactory* f = checkType(customType);
    return f ? f->getSize() : 0;
}

void CustomTypeBase::copy(const void* source, void* target, unsigned char customType)
{
    if (const CustomTypeFactory* f = checkType(customType))
        f->copy(source, target);
}

unsigned short CustomTypeBase::serialize(const void* instance, unsigned char* buffer,
                                         unsigned char customType)
{
    const CustomTypeFactory* f = checkType(customType);
    return f ? f->serialize(instance, buffer) : 0;
}

bool CustomTypeBase::deserialize(const unsigned char* data, unsigned length, void* instance,
                                 unsigned char customType)
{
    const CustomTypeFactory* f = checkType(customType);
    return f ? f->deserialize(data, length, instance) : false;
}

// Without a factory not even an instance and itself compare equal.
bool CustomTypeBase::equals(const void* a, const void* b, unsigned char customType)
{
    const CustomTypeFactory* f = checkType(customType);
    return f ? f->equals(a, b) : false;
}

void CustomTypeBase::toString(const void* instance, JString& out, bool withTypes,
                              unsigned char customType)
{
    if (const CustomTypeFactory* f = checkType(customType))
        f->toString(instance, out, withTypes);
}

JString CustomTypeBase::typeToString(unsigned char customType)
{
    const CustomTypeFactory* f = checkType(customType);
    return f ? f->typeToString() : JString(L"(CustomType)");
}

} // namespace Corvane::Common

/*
 * Describes the key and value types of a dictionary whose entries live in an ordinary Hashtable.
 * TypeInfo holds three parallel arrays with one entry for each nesting level, and DictionaryBase
 * owns a TypeInfo beside its mHashtable. Both the TypeInfo and its arrays can sit in allocated
 * blocks or in room supplied by the caller, and the same destructors serve the two cases. Printing
 * consults the types to decide whether entries must name their own.
 */
#include "Common/Dictionary.h"

#include <cstring>

#include "EntriesText.h"

namespace Corvane::Common {

namespace {

// Returns a counted block for deallocateArray to release. A count of 0 still gets a block, but
// source is not read then and may be null.
template <class T> T* copyCounted(const T* source, unsigned count)
{
    T* target = static_cast<T*>(MemoryManagement::Internal::allocateCounted(count, sizeof(T)));
    if (!target)
        std::abort(); // out of memory
    if (count)
        std::memcpy(target, source, count * sizeof(T));
    return target;
}

const wchar_t* typeName(nByte type)
{
    switch (type) {
    case TypeCode::NULL_TYPE:
        return L"NULL";
    case TypeCode::DICTIONARY:
        return L"Dictionary";
    case TypeCode::BYTE:
        return L"uchar";
    case TypeCode::CUSTOM:
        return L"CustomType";
    case TypeCode::DOUBLE:
        return L"double";
    case TypeCode::FLOAT:
        return L"float";
    case TypeCode::HASHTABLE:
        return L"Hashtable";
    case TypeCode::INTEGER:
        return L"int";
    case TypeCode::SHORT:
        return L"short";
    case TypeCode::LONG:
        return L"longlong";
    case TypeCode::BOOLEAN:
        return L"bool";
    case TypeCode::STRING:
        return L"JString";
    case TypeCode::OBJECT:
        return L"Object";
    default:
        return L"unknown type";
    }
}

} // namespace

// Each DICTIONARY entry leads one level down, and the first other type ends the chain: DICTIONARY,
// DICTIONARY, INTEGER gives i = 2 and so 3 levels. The array has to end in such a type, since
// nothing else stops the loop.
unsigned DictionaryBase::countLevels(const nByte* valueTypes)
{
    if (!valueTypes)
        return 0;
    unsigned i = 0;
    while (valueTypes[i] == TypeCode::DICTIONARY)
        ++i;
    return i + 1;
}

// TypeInfo

DictionaryBase::TypeInfo::TypeInfo(const nByte* keyTypes, const nByte* valueTypes,
                                   const unsigned* valueDimensions, nByte customValueType)
    : mCustomValueType(customValueType)
{
    const unsigned levels = countLevels(valueTypes);
    mKeyTypes = copyCounted(keyTypes, levels);
    mValueTypes = copyCounted(valueTypes, levels);
    mValueDimensions = copyCounted(valueDimensions, levels);
}

// Lays the key types, value types and dimensions one after another in room, which must offer
// arraysSpan(levels) bytes and outlive this object.
DictionaryBase::TypeInfo::TypeInfo(const nByte* keyTypes, const nByte* valueTypes,
                                   const unsigned* valueDimensions, nByte customValueType,
                                   void* room)
    : mCustomValueType(customValueType)
{
    using MemoryManagement::Internal::embedCounted;
    using MemoryManagement::Internal::embeddedCountedSpan;
    const unsigned levels = countLevels(valueTypes);
    unsigned char* at = static_cast<unsigned char*>(room);
    mKeyTypes = static_cast<nByte*>(embedCounted(at, levels, 1));
    at += embeddedCountedSpan(levels, 1);
    mValueTypes = static_cast<nByte*>(embedCounted(at, levels, 1));
    at += embeddedCountedSpan(levels, 1);
    mValueDimensions = static_cast<unsigned*>(embedCounted(at, levels, sizeof(unsigned)));
    // One or two levels as a rule: a loop costs less than three calls of memcpy.
    for (unsigned i = 0; i < levels; ++i) {
        mKeyTypes[i] = keyTypes[i];
        mValueTypes[i] = valueTypes[i];
        mValueDimensions[i] = valueDimensions[i];
    }
}

// Has to match the layout of the constructor above: two arrays of one-byte entries, then one of
// unsigned.
std::uint64_t DictionaryBase::TypeInfo::arraysSpan(unsigned levels)
{
    using MemoryManagement::Internal::embeddedCountedSpan;
    return 2 * embeddedCountedSpan(levels, 1) + embeddedCountedSpan(levels, sizeof(unsigned));
}

DictionaryBase::TypeInfo::TypeInfo(const TypeInfo& other)
    : ToString(), Base(), mKeyTypes(copyCounted(other.mKeyTypes, other.getLevels())),
      mValueTypes(copyCounted(other.mValueTypes, other.getLevels())),
      mValueDimensions(copyCounted(other.mValueDimensions, other.getLevels())),
      mCustomValueType(other.mCustomValueType)
{
}

DictionaryBase::TypeInfo::~TypeInfo()
{
    MemoryManagement::deallocateArray(mKeyTypes);
    MemoryManagement::deallocateArray(mValueTypes);
    MemoryManagement::deallocateArray(mValueDimensions);
}

// Recurses wherever the value is itself a dictionary. Keys INTEGER, STRING, values DICTIONARY,
// FLOAT and dimensions 0, 1 append "int, Dictionary<JString, float*>", with one star for each
// dimension.
void DictionaryBase::TypeInfo::appendLevel(JString& out, unsigned level) const
{
    out += typeName(mKeyTypes[level]);
    out += L", ";
    out += typeName(mValueTypes[level]);
    for (unsigned d = 0; d < mValueDimensions[level]; ++d)
        out += L"*";
    if (mValueTypes[level] == TypeCode::DICTIONARY && level + 1 < getLevels()) {
        out += L"<";
        appendLevel(out, level + 1);
        out += L">";
    }
}

JString& DictionaryBase::TypeInfo::toString(JString& out, bool) const
{
    if (getLevels())
        appendLevel(out, 0);
    return out;
}

// DictionaryBase

DictionaryBase::DictionaryBase() : mTypeInfo(nullptr) {}

DictionaryBase::DictionaryBase(const nByte* keyTypes, const nByte* valueTypes,
                               const unsigned* valueDimensions, nByte customValueType)
    : mTypeInfo(MemoryManagement::allocateObject<TypeInfo>(keyTypes, valueTypes, valueDimensions,
                                                           customValueType))
{
}

// typeInfoRoom must hold typeInfoSpan(levels) bytes and outlive the dictionary. The TypeInfo block
// comes first and its arrays follow embeddedSpan(sizeof(TypeInfo)) bytes in.
DictionaryBase::DictionaryBase(const nByte* keyTypes, const nByte* valueTypes,
                               const unsigned* valueDimensions, nByte customValueType,
                               void* typeInfoRoom)
{
    using namespace MemoryManagement::Internal;
    unsigned char* at = static_cast<unsigned char*>(typeInfoRoom);
    mTypeInfo = new (embedBlock(at, sizeof(TypeInfo)))
        TypeInfo(keyTypes, valueTypes, valueDimensions, customValueType,
                 at + embeddedSpan(sizeof(TypeInfo)));
}

std::uint64_t DictionaryBase::typeInfoSpan(unsigned levels)
{
    return MemoryManagement::Internal::embeddedSpan(sizeof(TypeInfo)) +
           TypeInfo::arraysSpan(levels);
}

// Allocates the copied TypeInfo even if the other one sits in a caller's room, so the copied type
// data doesn't depend on that room.
DictionaryBase::DictionaryBase(const DictionaryBase& other)
    : ToString(), Base(), mHashtable(other.mHashtable),
      mTypeInfo(other.mTypeInfo ? MemoryManagement::allocateObject<TypeInfo>(*other.mTypeInfo)
                                : nullptr)
{
}

DictionaryBase::~DictionaryBase()
{
    MemoryManagement::destroyAndDeallocate(mTypeInfo);
}

const nByte* DictionaryBase::getKeyTypes() const
{
    return mTypeInfo ? mTypeInfo->getKeyTypes() : nullptr;
}

const nByte* DictionaryBase::getValueTypes() const
{
    return mTypeInfo ? mTypeInfo->getValueTypes() : nullptr;
}

const unsigned* DictionaryBase::getValueDimensions() const
{
    return mTypeInfo ? mTypeInfo->getValueDimensions() : nullptr;
}

nByte DictionaryBase::getCustomValueType() const
{
    return mTypeInfo ? mTypeInfo->getCustomValueType() : 0;
}

// Takes over the other's key and value types along with its entries.
DictionaryBase& DictionaryBase::assign(const DictionaryBase& other)
{
    if (this == &other)
        return *this;
    mHashtable = other.mHashtable;
    TypeInfo* info =
        other.mTypeInfo ? MemoryManagement::allocateObject<TypeInfo>(*other.mTypeInfo) : nullptr;
    MemoryManagement::destroyAndDeallocate(mTypeInfo);
    mTypeInfo = info;
    return *this;
}

// Copies this[0] to this[n - 1], so this must be the first of n adjacent objects of exactly
// sizeof(DictionaryBase). Running out of memory returns null here, where copyCounted aborts.
DictionaryBase* DictionaryBase::allocateArray(unsigned n) const
{
    DictionaryBase* array = static_cast<DictionaryBase*>(
        MemoryManagement::Internal::allocateCounted(n, sizeof(DictionaryBase)));
    if (!array)
        return nullptr;
    // The block is raw memory, so each element is constructed in place, not assigned to.
    for (unsigned i = 0; i < n; ++i)
        new (array + i) DictionaryBase(this[i]);
    return array;
}

// A key type of 0 at the outermost level, or no type information at all, means the declaration
// leaves the type open and each key has to show its own.
bool DictionaryBase::keysCarryTypes() const
{
    return !mTypeInfo || !mTypeInfo->getLevels() || mTypeInfo->getKeyTypes()[0] == 0;
}

bool DictionaryBase::valuesCarryTypes() const
{
    return !mTypeInfo || !mTypeInfo->getLevels() || mTypeInfo->getValueTypes()[0] == 0;
}

JString DictionaryBase::typeToString() const
{
    JString out(L"(Dictionary<");
    if (mTypeInfo)
        mTypeInfo->toString(out);
    out += L">)";
    return out;
}

// Types appear only where the declaration leaves them open: with a fixed key type and value type
// 0, withTypes affects the values alone.
JString& DictionaryBase::toString(JString& out, bool withTypes) const
{
    return Internal::entriesToString(out, mHashtable, withTypes && keysCarryTypes(),
                                     withTypes && valuesCarryTypes());
}

} // namespace Corvane::Common

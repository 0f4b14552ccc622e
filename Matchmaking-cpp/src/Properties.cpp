/*
 * Filters property tables and reads typed values out of generic Objects. The filters build new
 * tables and leave their input alone. The readers check type, dimensions and data before they
 * cast, and return a default value on a mismatch, so a caller cannot tell a wrong type from a real
 * zero or empty string.
 */
#include "Matchmaking/Properties.h"

namespace Corvane::Matchmaking {

using Common::Hashtable;
using Common::JString;
using Common::Object;
namespace TypeCode = Common::TypeCode;

Hashtable keepStringKeys(const Hashtable& properties)
{
    Hashtable kept;
    const Common::JVector<Object>& keys = properties.getKeys();
    // Keys and values are paired by index: keys[i] belongs to properties[i]. An array of strings
    // also has type STRING, and the dimension check is what keeps it out.
    for (unsigned i = 0; i < properties.getSize(); ++i)
        if (keys[i].getType() == TypeCode::STRING && keys[i].getDimensions() == 0)
            kept.put(keys[i], properties[i]);
    return kept;
}

Hashtable dropNullValues(const Hashtable& properties)
{
    Hashtable kept;
    const Common::JVector<Object>& keys = properties.getKeys();
    for (unsigned i = 0; i < properties.getSize(); ++i)
        if (properties[i].getType() != TypeCode::NULL_TYPE)
            kept.put(keys[i], properties[i]);
    return kept;
}

namespace Internal {

namespace {

// T must be the type that is stored under the given type code, as the cast relies on that pairing.
template <class T> T readScalar(const Object& value, Common::nByte type)
{
    if (value.getType() != type || value.getDimensions() != 0 || !value.getData())
        return T();
    return *static_cast<const T*>(value.getData());
}

} // namespace

const Object* findByteKey(const Hashtable& properties, Common::nByte key)
{
    return properties.getValue(Common::KeyObject<Common::nByte>(key));
}

JString readString(const Object& value)
{
    return readScalar<JString>(value, TypeCode::STRING);
}

Common::nByte readByte(const Object& value)
{
    return readScalar<Common::nByte>(value, TypeCode::BYTE);
}

bool readBool(const Object& value)
{
    // Read as a byte: a bool from the wire may hold any value.
    return readScalar<Common::nByte>(value, TypeCode::BOOLEAN) != 0;
}

int readInt(const Object& value)
{
    return readScalar<int>(value, TypeCode::INTEGER);
}

// Accepts one-dimensional arrays only; a single string yields an empty list, not a list of one.
Common::JVector<JString> readStrings(const Object& value)
{
    if (value.getType() != TypeCode::STRING || value.getDimensions() != 1 || !value.getData())
        return Common::JVector<JString>();
    return Common::JVector<JString>(static_cast<const JString*>(value.getData()),
                                    unsigned(value.getSizes()[0]));
}

} // namespace Internal

} // namespace Corvane::Matchmaking

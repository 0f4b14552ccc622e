#pragma once
// Property tables: room and player properties are keyed by bytes for the
// well-known ones and by strings for the application's own.

#include "Common/Hashtable.h"

namespace Corvane::Matchmaking {

// The entries whose key is a string, in their order (copies).
Common::Hashtable keepStringKeys(const Common::Hashtable& properties);
// The entries whose value is not the null Object, in their order (copies).
Common::Hashtable dropNullValues(const Common::Hashtable& properties);

namespace Internal {

// Well-known values read from a property table: taken only when the value is
// a single value of the expected type, else the type's zero.
// The value under a byte key, or null when the key is absent.
const Common::Object* findByteKey(const Common::Hashtable& properties, Common::nByte key);
Common::JString readString(const Common::Object& value);
Common::nByte readByte(const Common::Object& value);
bool readBool(const Common::Object& value);
int readInt(const Common::Object& value);
// A one-dimensional string array; anything else (null included) is empty.
Common::JVector<Common::JString> readStrings(const Common::Object& value);

} // namespace Internal

} // namespace Corvane::Matchmaking

#pragma once
// The text form both maps print. Internal to the library.

#include "Common/Hashtable.h"

namespace Corvane::Common::Internal {

// Appends "{key=value, ...}", keys and values with or without their types.
JString& entriesToString(JString& out, const Hashtable& table, bool keyTypes, bool valueTypes);

} // namespace Corvane::Common::Internal

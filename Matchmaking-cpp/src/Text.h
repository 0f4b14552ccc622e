#pragma once
// Pieces of the records' text forms.

#include "Common/JString.h"

namespace Corvane::Matchmaking::Internal {

inline Common::JString& appendBool(Common::JString& out, bool value)
{
    return out += value ? L"true" : L"false";
}

inline Common::JString& appendNumber(Common::JString& out, int value)
{
    return out += Common::JString::format(L"%d", value);
}

// A label followed by a boolean or a number.
inline Common::JString& appendBool(Common::JString& out, const wchar_t* label, bool value)
{
    out += label;
    return appendBool(out, value);
}

inline Common::JString& appendNumber(Common::JString& out, const wchar_t* label, int value)
{
    out += label;
    return appendNumber(out, value);
}

} // namespace Corvane::Matchmaking::Internal

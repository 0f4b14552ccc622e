// Shift-JIS texts of the game to and from the client library's wide texts.
#pragma once

#include "Common/JString.h"

#include <cstddef>

Corvane::Common::JString sjisToJString(const char* text);
// At most size - 1 bytes and a terminator; an empty text when it cannot.
void jstringToSjis(const Corvane::Common::JString& text, char* out, size_t size);

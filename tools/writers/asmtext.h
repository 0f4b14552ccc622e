// Text helpers that the script assemblers share.
#pragma once

#include <cstdint>
#include <string>

// A label name: a letter or '_', then letters, digits or '_'.
bool asmIsIdentifier(const std::string& s);
// "line N: what", the form every assembler error takes.
std::string asmLineError(int line, const std::string& what);
// A whole integer, decimal or 0x hexadecimal.
bool asmParseInt(const std::string& t, int64_t& out);
// A whole float, an 'f' after it allowed.
bool asmParseFloat(const std::string& t, float& out);

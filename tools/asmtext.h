// Text helpers that the script assemblers share.
#pragma once

#include <string>

// A label name: a letter or '_', then letters, digits or '_'.
bool asmIsIdentifier(const std::string& s);
// "line N: what", the form every assembler error takes.
std::string asmLineError(int line, const std::string& what);

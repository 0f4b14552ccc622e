/*
 * Checks label names and words error messages, keeping no state.
 */
#include "asmtext.h"

#include <cctype>

bool asmIsIdentifier(const std::string& s)
{
    // Testing for empty first guards s[0]; the casts keep high bytes from turning negative.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

std::string asmLineError(int line, const std::string& what)
{
    return "line " + std::to_string(line) + ": " + what;
}

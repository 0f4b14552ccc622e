/*
 * Checks and converts single words of script text for the assemblers, and puts line numbers into
 * their messages. The parsers accept a word only when it is used up to its end.
 */
#include "writers/asmtext.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

bool asmIsIdentifier(const std::string& s)
{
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

bool asmParseInt(const std::string& t, int64_t& out)
{
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    // A bare "0x" is left to the decimal branch, which stops at the x and fails. Leading zeros do
    // not mean octal: "010" is 10.
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    out = hex ? static_cast<int64_t>(std::strtoull(t.c_str(), &end, 16))
              : std::strtoll(t.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

bool asmParseFloat(const std::string& t, float& out)
{
    if (t.empty())
        return false;
    char* end = nullptr;
    out = std::strtof(t.c_str(), &end);
    // Either nothing follows the number or a single f does: "1.5f" passes, "1.5ff" does not.
    return end && (*end == '\0' || ((*end == 'f' || *end == 'F') && end[1] == '\0'));
}

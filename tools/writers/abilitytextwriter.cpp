/*
 * Joins the sections into one string in the given order, with the line end after every header,
 * line and end mark.
 */
#include "writers/abilitytextwriter.h"

std::string writeAbilityText(const std::vector<AbilityTextSection>& sections,
                             const std::string& lineEnd, bool endMark)
{
    std::string out;
    for (const AbilityTextSection& s : sections) {
        out += "@" + s.name + lineEnd;
        for (const std::string& l : s.lines)
            out += l + lineEnd;
    }
    if (endMark)
        out += "\\" + lineEnd;
    return out;
}

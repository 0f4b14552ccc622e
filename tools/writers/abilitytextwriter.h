#pragma once
// Writer of the ability cards' text file "ability.txt": a section per card
// ("@" and the card's internal name, then its lines), comment lines starting
// with "#", the chosen line end and, when asked, the end mark "\".

#include <string>
#include <vector>

struct AbilityTextSection {
    std::string name;               // the internal name after "@"
    std::vector<std::string> lines; // Shift-JIS; "#..." lines are comments
};

std::string writeAbilityText(const std::vector<AbilityTextSection>& sections,
                             const std::string& lineEnd = "\r\n", bool endMark = true);

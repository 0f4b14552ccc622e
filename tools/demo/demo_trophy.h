#pragma once
// The demo data set's achievements: "trophy.txt" (entries 0 to 22 with
// Japanese names and six lines, comments and the end mark) and "trophy.anm"
// (the pop-up's frame, script 0, and its two text lines, scripts 7 and 8).

#include <cstdint>
#include <string>
#include <vector>

class ArchiveWriter;

std::string demoTrophyText();
std::vector<uint8_t> demoTrophyAnm();
void addDemoTrophyMembers(ArchiveWriter& archive);

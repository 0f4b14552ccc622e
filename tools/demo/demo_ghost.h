#pragma once
// The demo data set's ghost file "ghost.anm" (the blasts of both sides and
// the four ghosts flying across the screen) and the enemy script text of
// the ghost enemies and the spirits of kinds 1 to 7, which the demo enemy
// scripts carry.

#include <cstdint>
#include <string>
#include <vector>

class ArchiveWriter;

// The script text of script n of "ghost.anm".
std::string demoGhostScript(int n);
std::vector<uint8_t> demoGhostAnm();
constexpr int kDemoGhostScripts = 29;

// The subs "GhostPure", "GhostWolf", "GhostOtterR", "GhostOtterL",
// "GhostEagle" and "Spirit5" to "Spirit7", as enemy script text.
std::string demoGhostScriptText();

void addDemoGhostMembers(ArchiveWriter& archive);

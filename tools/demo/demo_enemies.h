#pragma once
// The demo data set's enemies: the sprite file "enemy.anm" with the bodies
// that enemy scripts animate, and the enemy script files that both
// characters' main files include: "enemy.ecl" (the enemies both sides
// share), "stage00.ecl" and "stage01.ecl" (each side's "main"). Together
// their subs run every instruction of the enemy control and movement groups.

#include "writers/anmwriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ArchiveWriter;

// Body scripts of "enemy.anm": four colours, each base + 0 (still, flapping),
// + 1 and + 2 (turning left and right), + 3 and + 4 (back from left and
// right), + 5 (a glow ring). Script 0 is the spell card's background.
enum DemoEnemyBody : int {
    kDemoBodyRed = 40,
    kDemoBodyBlue = 8,
    kDemoBodyGreen = 16,
    kDemoBodyGold = 24,
};
constexpr int kDemoCardBackScript = 0;
// The colour of the card's background over the field, and its alpha.
constexpr uint32_t kDemoCardBackColour = 0xFF301850;
constexpr int kDemoCardBackAlpha = 72;
// The bosses' big bodies.
constexpr int kDemoBossRed = 32;
constexpr int kDemoBossBlue = 33;
// The middle colours of the two bosses' bodies, as drawn (opaque).
constexpr uint32_t kDemoBossRedColour = 0xFFE04040;
constexpr uint32_t kDemoBossBlueColour = 0xFF4060E0;

AnmBuilder demoEnemyAnm();
// The script files by name, built; a file whose text failed to assemble is
// empty.
std::vector<std::pair<std::string, std::vector<uint8_t>>> demoEnemyScriptFiles();
void addDemoEnemyMembers(ArchiveWriter& archive);

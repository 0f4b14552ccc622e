#pragma once
// The demo data set's stage backgrounds: "world01.std" to "world17.std" and
// their sprite files "world01.anm" to "world17.anm", generated scenery along
// a camera path that repeats every kDemoStagePeriod units of depth.

#include <cstdint>
#include <string>
#include <vector>

class ArchiveWriter;
class StdWriter;

constexpr int kDemoWorlds = 17;
constexpr float kDemoStagePeriod = 2048.0f;

// Sprite scripts of every world's sprite file.
enum DemoStageScript : int {
    kStageScriptGround = 0, // 3D quad lying flat
    kStageScriptWall = 1,   // 3D quad standing
    kStageScriptTree = 2,   // billboard; flashes on interrupt 8
    kStageScriptPillar = 3, // cylinder band
    kStageScriptSun = 4,    // stage sprite: a billboard that keeps ahead of the camera
    kStageScriptGlow = 5,   // layer 37: a glow (for enemy scripts)
    kStageScriptMist = 6,   // layer 38: a mist bank (for enemy scripts)
    kStageScriptLeaves = 7, // 3D quad of the overlay objects
    kStageScriptFlash = 8,  // stage sprite: shows on interrupt 8
    kStageScriptWhite = 9,  // a white 3D quad (tests)
    kStageScriptCount
};

// The file names of world w (1..17).
std::string demoStageName(int world);
std::string demoStageSpriteName(int world);

// The stage file of world w, as the writer holds it before building.
StdWriter demoStageWriter(int world);
std::vector<uint8_t> demoStageFile(int world);
std::vector<uint8_t> demoStageSprites(int world);
// Every world's stage time at which its script comes to rest (opcode 0).
int demoStageRestTime();

void addDemoStageMembers(ArchiveWriter& archive);

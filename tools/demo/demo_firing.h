#pragma once
// The demo data's firing bosses, in "firing.ecl" (which both sides' stage
// files include): one boss per side that fires the demo barrage's bullet
// patterns and lasers (demo_barrage.h) through the enemy emitter and laser
// instructions, cancels around itself at the barrage's query frames, and
// steers and ends its lasers by their ids; "FiringCoverage" runs the one
// instruction a watched field should not (a dialogue start that clears the
// side), for the test that counts executed instructions.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Where each side's firing boss stands, and the frames it waits before it
// starts the barrage (and after each round of it).
constexpr float kDemoFiringBossX = 0.0f, kDemoFiringBossY = 160.0f;
constexpr int kDemoFiringDelay = 60;

// The boss's sub on a side (side 1 fires the barrage mirrored).
const char* demoFiringBossSub(int side);
// The script file by name; empty when its text failed to assemble.
std::pair<std::string, std::vector<uint8_t>> demoFiringScriptFile();

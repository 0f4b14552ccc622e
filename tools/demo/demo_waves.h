#pragma once
// The demo data's waves and helpers, in "waves.ecl" (which both sides'
// stage files include): a wave director that fills the value list and the
// per-difficulty tables and spawns the subs "Wave01" to "Wave20f" one after
// another; a conductor that keeps two helpers in step by restarting their
// scripts, bends the field round itself with the distortion grid and pays
// score; and "DemoEnds", the side's defeat and the end of the stage, which
// only a test runs.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Where each side's conductor stands (side 1 mirrored) and its helpers'
// linked slots.
constexpr float kDemoConductorX = 110.0f, kDemoConductorY = 410.0f;
constexpr int kDemoConductorSlot = 1;
constexpr int kDemoHelperSlot = 2;

// The script file by name; empty when its text failed to assemble.
std::pair<std::string, std::vector<uint8_t>> demoWaveScriptFile();

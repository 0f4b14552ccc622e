#pragma once
// The demo data set's sprite-script scene, "sprtdemo.anm": script 0 is the
// scene's root, to be created at the centre of a 640x480 picture. It shows a
// turning family of sprites: a pulsing star that cycles its colour, a disc
// that orbits and breathes in and out, a textured ring whose alpha pulses,
// and a square that waits hidden. Every 240 frames the root sends out a
// burst of sparks; interrupt 1 to the root sends one at once, flashes the
// star and lets the square swell and fade.

#include <cstdint>
#include <vector>

class ArchiveWriter;

constexpr int kDemoSceneRoot = 0;
constexpr int kDemoSceneBurst = 1; // the interrupt

// The file, built; empty if a script failed to assemble.
std::vector<uint8_t> demoSceneAnm();
void addDemoSceneMembers(ArchiveWriter& archive);

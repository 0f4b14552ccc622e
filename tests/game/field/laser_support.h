// Shared fixture of the laser tests: both sides' bullet pools and laser
// managers on the demo shot files, the stand-in players out of reach unless a
// test moves them, and builders of the four spawn records.
#pragma once

#include "field/bullet_support.h"

#include "game/field/laser.h"

#include <cstdint>
#include <vector>

class LaserTest : public BulletTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A straight laser of type 0 colour 0 at (x, y) that starts at its full
    // length and travels along `angle` at `speed`.
    static LaserLineParams line(float x, float y, float angle, float length, float width,
                                float speed, int side = 0);
    // A fixed laser at (x, y) along `angle`, at its reach from the start.
    static LaserInfiniteParams infinite(float x, float y, float angle, float reach, float width,
                                        int warn, int widen, int hold, int narrow, int side = 0);
    // A curved laser of n points from (x, y) along `angle` at `speed`.
    static LaserCurveParams curve(float x, float y, float angle, float speed, int n, int side = 0);
    static LaserBeamParams beam(float x, float y, int32_t scriptId, int side = 0);

    // Spawns and returns the laser (null when refused).
    LaserDataInf* spawn(int kind, const void* record, int side = 0);
    // The side's lasers, newest first.
    std::vector<LaserDataInf*> lasers(int side = 0) const;

    LaserInf* managers[2] = {};
};

// A hash of everything of a manager that decides play.
uint64_t hashLasers(const LaserInf& m);

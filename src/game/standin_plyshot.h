// Stand-in for the player's shots until they exist: shot records found by id
// in the player's shot list, each with its hit behaviour (or none) and the
// hit word that the hit areas' second damage callback reads.
#pragma once

#include "core/vecmath.h"

#include <cstdint>
#include <vector>

struct ShotDataInf;
struct SideTaskRow;

// A shot's hit behaviour: the damage it deals to the struck target.
using ShotHitFunc = int (*)(ShotDataInf* shot, const Vec3Inf* point, const Vec3Inf* size,
                            float radius, float value);

struct ShotDataInf {
    uint32_t id = 0;
    int32_t state = 1;   // 1 live, 2 vanishing
    int32_t hitting = 0; // 0 until the shot first hits
    int32_t power = 0;
    int32_t hitAreaId = 0; // the shot's attack hit area, 0 none
    ShotHitFunc hit = nullptr;
    SideTaskRow* row = nullptr;

    // A shot without a hit behaviour vanishes: it releases its hit area and
    // gives its power as the damage.
    int vanish();
};

struct ShotInf {
    std::vector<ShotDataInf*> live;

    // The live shot with that id, or null.
    ShotDataInf* findShot(uint32_t id) const;
};

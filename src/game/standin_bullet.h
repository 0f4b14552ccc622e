// Stand-in for the bullet pool until it exists: the emitter record that
// enemies keep sixteen of, the scripted behaviour entries it carries, and the
// pool's sprite file that enemy scripts create sprites from.
#pragma once

#include "core/funcchain.h"

#include <cstdint>

struct SideTaskRow;
struct SprtGroupInf;

// One scripted bullet or laser behaviour.
struct BulletExInf {
    float r, s, t, u;
    int32_t a, b, c, d;
    uint32_t kind; // one bit; the high word's kinds are 0x40000000 plus the bit
    int32_t async; // starts even while other behaviours run
    const char* subName;
};

// The emitter record: one firing of a bullet pattern.
struct BulletShooter {
    static constexpr int kExCount = 24;
    static constexpr int kLaserWords = 9;

    int16_t type, colour;
    float x, y, z;
    float angle1, angle2;
    float speed1, speed2;
    float distance;
    BulletExInf ex[kExCount];
    int32_t laserWords[kLaserWords];
    int16_t countPerLayer, layerCount;
    uint16_t aimMode;
    uint32_t flags;
    int32_t shotSound, secondSound;
    int32_t firstEx;
    uint8_t slowAllowed;
};

class BulletInf : public TaskInf {
public:
    SprtGroupInf* bulletFile = nullptr; // "bullet.anm", sprite-file slot 7
    int32_t side = 0;
    SideTaskRow* row = nullptr;
};

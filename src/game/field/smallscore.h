// The bonus pop-ups of one side: small numbers that rise where points were
// gained and fade out digit by digit from the left, drawn half transparent
// near the side's player.
#pragma once

#include "core/funcchain.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstdint>

struct SideTaskRow;
struct SprtGroupInf;

// One number: digits least significant first (10 is the minus glyph).
struct SmallScoreNumberInf {
    uint8_t digits[12];
    Vec3Inf pos; // playfield coordinates
    float speed; // upward pixels per frame
    uint32_t colour;
    TimerInf timer;
    uint8_t active;
    uint8_t digitCount;
};

class SmallScoreInf : public TaskInf {
public:
    static constexpr int kRecords = 13; // only the first ten are used
    static constexpr int kRing = 10;
    static constexpr int kGlyphScript = 289;
    static constexpr int kMinusGlyph = 10;
    static constexpr int kLife = 60;

    // The side's pop-ups in slot 9, nodes registered disabled; null when it
    // cannot be made.
    static SmallScoreInf* create(int side);
    SmallScoreInf();
    ~SmallScoreInf() override;

    // A new number at a playfield position (the third value is not used).
    void addNumber(const Vec3Inf* pos, int value, int unused = -1);

    static int update(void* owner);
    static int draw(void* owner);

    // The alpha of a number whose squared distance to the player is d
    // (whole pixels).
    static uint8_t alphaAt(int64_t d);
    // The font sprite of the digit in place k (0 the leftmost) of an n-digit
    // number at frame t, or -1 when it is no longer drawn.
    static int glyphSprite(int digit, int k, int n, int t);
    // The step between digits at frame t with the timer's fractional frame.
    static float digitStep(int t, float fraction);

    SprtGroupInf* fontFile = nullptr;
    int32_t next = 0;
    int32_t reserved = 0;
    SprtInf glyph;
    SmallScoreNumberInf numbers[kRecords];
    int32_t side = 0;
    SideTaskRow* row = nullptr;
};

// Deletes the side's pop-ups, if any, and clears slot 9.
void deleteSmallScore(int side);

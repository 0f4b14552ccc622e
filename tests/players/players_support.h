// What the players' screen tests share: pixel counts of a picture, the
// sound sink read back while a game plays, and a whole game whose sound
// system plays effects without music.
#pragma once

#include "match_support.h"

#include "core/sound.h"

#include <cstdint>

// Pixels of a rectangle of the picture within `tolerance` of a colour.
int countColour(const ImageArgb& img, int x0, int y0, int x1, int y1, uint32_t rgb,
                int tolerance = 40);

// The loudest sample of the sink from byte `from` on.
float sinkPeakFrom(long long from);
long long sinkBytes();
// Polls until the mixer has written another `seconds` (bounded by ten
// seconds of waiting); the sink's size then.
long long sinkGrowth(double seconds);
// Polls until a tenth of a second of the sink is silent: what was mixed
// before has all been written then. The sink's size at the end of the
// silence, or -1 when none came.
long long sinkSilence();
// Polls until the sink from `from` on holds a sample louder than `level`, or
// three seconds more were written without one (or 60 polls went by); the
// loudest sample.
float sinkPeakWithin(long long from, float level);

// While it lives, the sound system plays nothing but one sound id: the music
// stops (a streamed track plays whatever the music setting says) and the
// other sounds' buffers are stopped and taken from their channels, so that
// what the sink receives is that sound's alone.
class OnlySound {
public:
    explicit OnlySound(int id);
    ~OnlySound();
    OnlySound(const OnlySound&) = delete;
    OnlySound& operator=(const OnlySound&) = delete;

private:
    IDirectSoundBuffer* kept[kSeIdCount] = {};
};

// A game whose sound system plays sound effects without music, so what the
// sink holds is theirs.
class SoundMatchTest : public MatchTest {
protected:
    bool withSound() const override { return true; }
    void SetUp() override;

    uint8_t soundConfig[256] = {};
};

// Hides the lens round enemies and the stage's waves: they bend a copy of
// the picture drawn before, so with them no two drawings of one frame agree.
void hideScreenCopies();

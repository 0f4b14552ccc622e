// Spell cards: the per-side task (slot 4 of the side's row) that keeps the
// card a boss declared. It shows the card's name over the field, lets the
// bonus fall with time, keeps a circle on the boss and, for side 0, times
// the card in real time for the records (never for play).
#pragma once

#include "core/funcchain.h"
#include "core/sprite/sprtinf.h"
#include "core/statehash.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstdint>

struct SideTaskRow;

// CardInf::cardFlags.
enum : uint32_t {
    kCardRunning = 0x1,
    kCardBonusOpen = 0x2, // the bonus can still be won
    kCardNameFaded = 0x4,
    kCardBonusHeld = 0x8,   // the bonus does not fall (scripts)
    kCardScriptFlag = 0x10, // set by the scripts
    kCardBombedEarly = 0x20,
    kCardMeasuring = 0x40,
    kCardEndSound = 0x80, // sound 69 when the card ends
    kCardNameLow = 0x100, // the name sits at the bottom of the field
    kCardKeepStage = 0x200,
};

// A card's real time as seconds and hundredths.
struct CardRealTime {
    int32_t seconds = 0;
    int32_t hundredths = 0;
};

// The stored form of a real time: a check part (s + h + K1) above three
// digits of seconds and two of hundredths, each offset. K1 keeps the largest
// code, 999 s 99, inside a signed 32-bit word.
inline constexpr int32_t kCardTimeK1 = 1357, kCardTimeK2 = 468, kCardTimeK3 = 37;
static_assert((999LL + 99 + kCardTimeK1) * 100000 + 99999 <= 0x7fffffffLL);
int32_t encodeCardTime(int seconds, int hundredths);
// False when the check part does not match (or the word is negative).
bool decodeCardTime(int32_t code, CardRealTime* out);
// An elapsed time snapped to the nearest whole frame of 0.0167 s, as
// seconds (at most 999) and hundredths.
CardRealTime snapCardTime(double elapsed);

class CardInf : public TaskInf {
public:
    static constexpr int kSlot = 4;
    static constexpr int kNameBytes = 64;
    // The bonus per stage by difficulty; harder settings read the last.
    static constexpr int32_t kBonusBase[5] = {500000, 1000000, 1500000, 2000000, 1000000};
    static constexpr int32_t kFullBonusCap = 999999999;
    static constexpr int kDecayStart = 300;
    static constexpr int kBombGrace = 60;
    static constexpr int kFadeFrom = 120;

    // The side's task in slot 4, its nodes registered disabled; null when a
    // node cannot be made.
    static CardInf* create(int side);
    CardInf() = default;
    // Its sprites deleted, its slot given back.
    ~CardInf() override;

    // A boss declares a card: name on show, bonus from the stage and
    // difficulty, circle on the boss. A card still running is replaced (its
    // sprites go first). `extra` has no effect.
    void declareCard(int id, const char* name, int limit, int extra);
    // Ends the running card, if any.
    void endCard();
    static int update(void* self);
    // Side 0's real-time timing, once after every present; the clock's
    // seconds as an argument for tests.
    void measureRealTime();
    void measureRealTimeAt(double now);
    void setRealTime(int seconds, int hundredths);
    // Play fields only: no sprites and nothing of the real-time timing.
    void hashState(StateHash& h) const;

    SprtID backSprite;
    SprtID nameSprites[3]; // backdrop, plate, a third the scripts may leave
    SprtID circleSprite;
    TimerInf cardTimer{}; // frames since the declaration
    char cardName[kNameBytes] = {};
    int32_t cardId = 0;
    uint32_t cardFlags = 0;
    int32_t bonus = 0;
    int32_t fullBonus = 0;
    int32_t timeLimit = 0;
    int32_t cardIndex = 0; // cards of this stage measured
    int32_t activeFrames = 0;
    int32_t lastFrames = 0;
    double measureStart = 0.0;
    double measureSpare = 0.0; // cleared at every measurement end
    int32_t realTime = 0;      // encoded (encodeCardTime)
    Vec3Inf followPos{};
    int32_t side = 0;
    SideTaskRow* row = nullptr;

private:
    void deleteCardSprites();
    void showName();
    void placeCircle(int limit);
    void decayBonus();
    void fadeName();
    void followBoss();
};

// Where the backdrop and plate of a side's name go on the screen.
Vec3Inf cardNamePlace(int side);

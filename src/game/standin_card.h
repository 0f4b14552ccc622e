// Stand-in for the spell-card task until it exists: the running card's flag
// word, timer and bonus that the enemy code reads and writes, and the
// declarations and ends it was asked for (recorded); the side's task in slot
// 4 for the game build.
#pragma once

#include "core/funcchain.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"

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

class CardInf : public TaskInf {
public:
    // The side's task in slot 4, its nodes registered disabled.
    static CardInf* create(int side);
    CardInf() = default;
    ~CardInf() override;
    // Declares a card: its timer restarts, its bits as a declaration leaves
    // them, the limit kept. `name` is Shift-JIS text ending within 128 bytes.
    void declareCard(int id, const char* name, int limit, int extra);
    // Ends the running card, if any.
    void endCard();

    SprtID backSprite; // the card task's first sprite
    SprtID nameSprites[3];
    SprtID circleSprite;
    TimerInf cardTimer{}; // frames since the declaration
    char cardName[64] = {};
    int32_t cardId = 0;
    uint32_t cardFlags = 0;
    int32_t bonus = 0;
    int32_t fullBonus = 0;
    int32_t timeLimit = 0;
    int32_t side = 0;
    SideTaskRow* row = nullptr;

    // What the stand-in was asked.
    int32_t declarations = 0;
    int32_t lastExtra = 0;
    int32_t lastNameLength = 0;
    int32_t ends = 0;
};

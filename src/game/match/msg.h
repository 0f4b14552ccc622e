// The dialogue player: runs one timed script of a dialogue file, showing the
// speakers' portraits, text boxes with up to four lines and their readings,
// expressions and music, and waiting for the player's button. The head-up
// display owns at most one and runs one step of it per frame; the file was
// checked whole at load (game/stage/msgformat.h), so every record it walks lies
// inside the file.
#pragma once

#include "core/sprite/sprtinf.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstdint>

struct SideTaskRow;
struct PadStateInf;

// MsgInf::flags.
enum : uint32_t {
    kMsgSkippable = 0x1,
    kMsgSecondFont = 0x2,
    kMsgVariantShift = 2, // bits 2..5: the box colour variant
    kMsgVariantMask = 0x3C,
    kMsgSkipArmed = 0x40,
};

// Box styles: who talks.
enum : int32_t { kMsgBoxLeft = 0, kMsgBoxRight = 1, kMsgBoxNarration = 2, kMsgBoxNone = 3 };

constexpr int kMsgLines = 4;
// Sprites the dialogue uses: "text.anm" lines (sprite-file slot 0) and the
// boxes and extras of "front.anm".
enum : int {
    kMsgTextSlot = 0,
    kMsgLineScript = 0,
    kMsgRubyScript = 1,
    kMsgTextLayer = 21,
    kMsgTextDrawFunc = 5,
    kMsgTextSprtFlag = 0x40,
    kMsgBoxScript = 226, // + style + 3 x variant, + 24 after the first line
    kMsgBoxPartScript = 122,
    kMsgPendingScript = 15,
    kMsgExtraScript = 41,
    kMsgHudScript = 0,
    kMsgWaitButtons = 0x80001, // shot or confirm
    kMsgSkipHoldFrames = 20,
    kMsgLongWait = 999,
};

class MsgInf {
public:
    MsgInf();
    ~MsgInf();
    MsgInf(const MsgInf&) = delete;
    MsgInf& operator=(const MsgInf&) = delete;

    // Starts at a script's first record (inside a checked file): timers at
    // frame 0, the eight line sprites made.
    void init(const uint8_t* scriptStart);
    // One step: -1 once the script has ended, 0 otherwise.
    int update();
    // Deletes every sprite of the dialogue.
    void release();
    void hideSprites();
    void showSprites();
    // The draw callback of the line sprites: places a line by the box.
    static int placeTextSprite(SprtInf* s);
    // The controlling input record of the file side.
    PadStateInf* input() const;

    int32_t entry = 0;
    TimerInf frameTimer{}; // the age, advanced by the head-up display
    TimerInf scriptClock{};
    TimerInf waitTimer{};
    bool waitRunning = false;
    SprtID portraits[2][kMsgLines]; // left, right
    SprtID lineSprts[kMsgLines];
    SprtID rubySprts[kMsgLines];
    SprtID titleSprt, boxSprt, extraSprt;
    const uint8_t* script = nullptr; // the next record
    int32_t signal = 0;
    uint32_t flags = 0;
    int32_t line = 0;
    int32_t lineStarted = 0;
    int32_t boxStyle = kMsgBoxLeft;
    uint32_t lineColours[4] = {0, 0, 0, 0xE0E0E0};
    Vec3Inf textPos{384, 640, 0};
    Vec3Inf anchors[2]{};
    float boxWidth = 320;
    int32_t boxIndex = 0;
    int32_t wait = 0;
    int32_t fileSide = 0;
    SideTaskRow* row = nullptr;

private:
    enum class Step { Next, Hold, Stop, End };
    Step run(const uint8_t* rec);
    void speaker(int op, int n);
    void talk(int side, int n);
    void resetLines();
    void text(int op, const char* s);
    void rubyLine(const char* s);
    void placeLines();
    bool waitStep(int n);
    void musicFade(float length);
    SprtID* portrait(int side, int n);
    int winnerSide() const;
    // Skipping is allowed and armed, and button 9 or 0 has been held long
    // enough.
    bool skipHeld(const PadStateInf* in) const;
};

// The entry of file 0 for a story dialogue of `kind` (0 opening, 1 won,
// 2 lost) against side 1's character, and of a versus victory dialogue from
// the winner's file. Both draw from g_randGame.
int pickStoryMsgEntry(int kind);
int pickVsMsgEntry();

// What the bullet files share among themselves: the playfield's bounds and
// small helpers of the pool, the behaviours and the cancels.
#pragma once

#include "core/sprite/sprtctrl.h"
#include "game/field/bullet.h"

// The playfield in bullet coordinates: x from -148 to 148 around the field's
// centre line, y downwards from 0 to 448; bullets leave play 64 above it.
inline constexpr float kFieldHalfWidth = 148.0f;
inline constexpr float kFieldHeight = 448.0f;
inline constexpr float kFieldCentreY = 224.0f;
inline constexpr float kReleaseTop = -64.0f;

// Entries one update (or a spawn) may start: a list that jumps back over
// entries that act at once never ends in a frame, so the rest of such a
// run waits for the next frame.
inline constexpr int kExEntriesPerUpdate = 64;

// Whose rules a change of type follows: a spawn takes the whole cancel-mode
// switch and the tint; setType modes 0..6 without the tint; the change-look
// behaviour the whole switch and keeps the cancel colour.
enum : int { kLookFromShooter = 0, kLookFromSetType = 1, kLookFromEx = 2 };

// The slots of the timed behaviours, shared by bullets and lasers.
enum ExSlot : int {
    kSlotBurst = 0,
    kSlotAccelerate = 1,
    kSlotTurn = 2,
    kSlotRelaunch = 3,
    kSlotBounce = 4,
    kSlotWait = 5,
    kSlotWrap = 6,
    kSlotHome = 7,
    kSlotMoveTo = 8,
    kSlotDrift = 9,
    kSlotReachSpeed = 10,
    kSlotStayOutside = 11,
    kSlotSnapshot = 12,
    kSlotFreeze = 13,
};

// Where a jump entry at index i goes: b < 1 jumps for ever; otherwise the
// counter makes it jump b times, then go on.
int exJumpTarget(const BulletExInf& e, int i, int32_t& counter);

// Zeroes a record's own words around its embedded sprite.
void clearBulletRecord(BulletDataInf* b);
// One log line for a type or colour that the table does not have.
void logBulletLookOnce(int type, int colour);
int32_t cancelScriptOfMode(const BulletTypeTable& t, int colour, int modes, int32_t current);
// The playfield's rectangle test with half sizes; `top` is 0, or the
// release line kReleaseTop.
bool outsideField(float x, float y, float halfW, float halfH, float top);

// Keeps the sprite manager's side for the span of one cancel.
struct SprtSideScope {
    int saved;
    explicit SprtSideScope(int side) : saved(g_sprtCtrl ? g_sprtCtrl->curSide : 0)
    {
        setSprtSide(side);
    }
    ~SprtSideScope() { setSprtSide(saved); }
};

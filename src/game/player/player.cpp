/*
 * Drives one side's player from loading to teardown. create loads the files and registers two
 * chain nodes; each frame, update calls frame, which steps the state machine, picks the sprite's
 * colour and scale, ticks the timers and then updates shots and combo. The true position is
 * fixedPos, 128 to the unit, and pos is a float copy of it, so code that moves the player must
 * keep both in step, as applyStep and park do. speedMultiplier and push are inputs that last one
 * frame. Side 0 has to be built before side 1 for the two to share files.
 */
#include "game/player/player.h"
#include "core/attach.h"

#include "core/frameorder.h"
#include "core/fileio.h"
#include "core/log.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "core/sidepad.h"
#include "game/field/bullet.h"
#include "game/field/effect.h"
#include "game/enemy/enemy.h"
#include "game/base/matchlink.h"
#include "game/field/hit.h"
#include "game/field/laser.h"
#include "game/player/playermsg.h"
#include "game/player/shtformat.h"
#include "game/player/aura.h"
#include "game/player/bomb.h"
#include "game/player/ability.h"
#include "game/player/card.h"
#include "game/player/cpu.h"
#include "game/player/extraattack.h"
#include "game/base/status.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// Sprite-file slots of the player's two files: side + these.
constexpr int kMainSlot = 9;
constexpr int kFaceSlot = 11;
// The last character that has files and a table; 19 reads as it.
constexpr int kLastCharacter = 18;

constexpr int kFocusScript = 19; // of the effect file

// Fixed-point field bounds of a move.
constexpr int32_t kClampX = 140 * kPlayerFixedOne;
constexpr int32_t kClampTop = 32 * kPlayerFixedOne;
constexpr int32_t kClampBottom = 432 * kPlayerFixedOne;

constexpr int32_t kDashStep = 256;
// Wider than the 280 units between the side bounds, because the player has already slid past the
// edge when the jump comes. Moving left from x = -140, seven steps of 2 units reach -154, the jump
// lands at 142, and seven more steps end at 128, at game speed 1.
constexpr int32_t kDashJump = 37888; // one jump across the field, 296 units
constexpr int kDashJumpFrame = 8;
constexpr int kDashLast = 16;
constexpr int kSoundDashLeft = 81;
constexpr int kSoundDashRight = 80;

constexpr int kEntranceFrames = 60;
constexpr int kEntranceLaserFrames = 30;
constexpr int kMissFrames = 30;
constexpr int kMissOptionFrame = 3;
constexpr int kStaggerFrames = 40;
constexpr int kState3LaserFrame = 15;
constexpr int kRespawnInvincible = 280;
constexpr int kCounterBombFrame = 60;

// dx, dy of each direction.
constexpr int8_t kDirections[9][2] = {{0, 0},   {0, -1}, {0, 1},  {-1, 0}, {1, 0},
                                      {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

// Where the player's own file pair lies, so the last owner can let it go.
struct PlayerFiles {
    int mainSlot = -1;
    int faceSlot = -1;
};

// The timer reached n with its last step (once, whatever the game speed).
bool reached(const TimerInf& t, int n)
{
    // A step from 7 to 8 reaches 8; a step from 8 to 8 does not, so an action tied to frame 8 is
    // not repeated while the count stands still. A step that skips over n still counts.
    return t.current >= n && t.previous < n;
}

bool newFrame(const TimerInf& t)
{
    // False when the last step left the whole frame count unchanged, which keeps a frame's action
    // from running twice.
    return t.current != t.previous;
}

int32_t clampI(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

// ---- creation and files -------------------------------------------------

PlayerInf* PlayerInf::create(int s)
{
    PlayerInf* p = new (std::nothrow) PlayerInf();
    if (!p)
        return nullptr;
    // load comes first because it sets side and row, which the steps below read. From here on a
    // failure deletes the player, and the destructor takes its nodes and its row entry away again.
    if (p->load(s) != 0) {
        delete p;
        return nullptr;
    }
    // Without its gauge file the player cannot be made.
    if (!AuraCtrlInf::create(p->side)) {
        delete p;
        return nullptr;
    }
    HitCtrlInf::create(p->side);
    ExtraAttackInf::create(p->side);
    SideStatusInf* st = p->row->status;
    if (st && st->getControlType() == 1) {
        // The controller is deleted here only when its init fails; on success no pointer to it is
        // kept in this function.
        if (CPUInf* cpu = new (std::nothrow) CPUInf(); cpu && cpu->init(p->side) != 0)
            delete cpu;
    }
    return p;
}

// Returns 0 on success and -1 when a sprite file or the shot table cannot be had. The player
// enters itself in its side's row before loading, so the destructor must undo that even after a
// failed load.
int PlayerInf::load(int s)
{
    side = s != 0 ? 1 : 0;
    row = sideTaskRow(side);
    row->player = this;
    setSprtSide(side);
    SideStatusInf* st = row->status;
    // Each side reads its own character; 19 has no files and reads as 18.
    int chara = st ? st->getCharacter() : 0;
    if (chara > kLastCharacter)
        chara = kLastCharacter;
    character = chara;

    // Sharing goes one way: side 1 borrows from side 0 when both have the same character. Its own
    // file slots are then left unset, since the slots belong to side 0. Side 0 never looks for an
    // owner and loads its own files.
    PlayerInf* other = side == 1 ? sideTaskRow(0)->player : nullptr;
    if (other && other->shotTable && other->character == chara && other->mainSprites) {
        mainSprites = other->mainSprites;
        faceSprites = other->faceSprites;
        shotTable = other->shotTable;
        flags = (flags | kPlayerSharesFiles) & ~kPlayerSharedKeep;
    } else {
        char name[32];
        std::snprintf(name, sizeof name, "pl%.2d.anm", chara);
        mainSprites = loadAnimAnyThread(side + kMainSlot, name);
        if (mainSprites)
            fileSlots[0] = side + kMainSlot;
        std::snprintf(name, sizeof name, "pl%.2df.anm", chara);
        faceSprites = mainSprites ? loadAnimAnyThread(side + kFaceSlot, name) : nullptr;
        if (faceSprites)
            fileSlots[1] = side + kFaceSlot;
        if (!mainSprites || !faceSprites) {
            logPrintf("%s", kMsgPlayerDataMissing);
            return -1;
        }
        std::snprintf(name, sizeof name, "%spl%.2d.sht", "", chara);
        size_t size = 0;
        uint8_t* data = loadFile(name, &size, 0);
        ShotTableInf* table = data ? new (std::nothrow) ShotTableInf() : nullptr;
        std::string reason;
        // A missing file, a failed allocation and a refused table all end as ok being false. free
        // and delete both accept null, so one path serves the three cases.
        const bool ok = table && parseShotTable(data, size, *table, &reason);
        std::free(data);
        if (!ok) {
            if (table)
                logPrintf(kMsgShotTableRefused, name, reason.c_str());
            delete table;
            logPrintf("%s", kMsgPlayerDataMissing);
            return -1;
        }
        shotTable = table;
    }
    shotSprites = mainSprites;
    shots.init(side, shotTable);

    calcNode = newCalcNode(&PlayerInf::update, kCalcPlayer, this);
    drawNode = newDrawNode(&PlayerInf::draw, kDrawPlayer, this);

    resetScripts();
    startScript(0);
    park(400.0f);
    // Table speeds are units per frame and become fixed point here: 4.5 is stored as 576.
    for (int i = 0; i < 4; ++i)
        speeds[i] = static_cast<int32_t>(shotTable->speeds[i] * 128.0f);

    // The options' spacing is fixed at 100 power each, whatever the file says.
    shotTable->powerPerOption = 100;
    if (st) {
        st->powerMax = 400;
        st->powerStep = clampI(shotTable->powerPerOption, 100, 400);
    }
    shotDamageCap = shotTable->damageCap;
    timerSet(stateTimer, 0);
    timerSet(invincibleTimer, 0);
    timerSet(playTimer, 0);
    timerSet(dashTimer, 0);
    optionFollowRate = 30;
    optionCount = 0;
    speedMultiplier = 1.0f;
    for (PlayerOptionInf* o : allOptions()) {
        // Puts the options 400 units above the field's top until they are given a real place.
        o->current[1] = -400 * kPlayerFixedOne;
        o->side = side;
        o->row = row;
    }
    flags &= ~kPlayerFiringBlocked;
    stopScale();
    if (st) {
        // Table values are scaled by ten and held to 0..2500: 30 becomes 300, while 300 would give
        // 3000 and is cut to 2500.
        auto tenfold = [](int32_t v) { return clampI(v * 10, 0, 2500); };
        st->gaugeLevel1 = tenfold(shotTable->gaugeLevel1);
        st->gaugeMax = st->gaugeLevel1;
        st->skillThreshold = tenfold(shotTable->skillThreshold);
        st->exThreshold = tenfold(shotTable->exThreshold);
        st->bossThreshold = tenfold(shotTable->bossThreshold);
    }
    combo.init(side);
    barrier.init(side);
    return 0;
}

PlayerInf::~PlayerInf()
{
    // The nodes go first, as their callbacks use the sprites, shots and table released below.
    removeChainNodeLocked(g_funcCtrl, calcNode);
    removeChainNodeLocked(g_funcCtrl, drawNode);
    calcNode = drawNode = nullptr;
    // The row is cleared only if it still names this player, so that another player already
    // entered there keeps its place.
    if (row && row->player == this)
        row->player = nullptr;
    shots.reset();
    focusSprite.deleteSprt();
    spareSprite.deleteSprt();
    barrier.sprite.deleteSprt();
    for (PlayerOptionInf* o : allOptions()) {
        o->sprite.deleteSprt();
        o->overlay.deleteSprt();
    }
    releaseFiles();
    sprite.freeExtra();
    auxSprite.deleteSprt();
}

// Lets the sprite files and the shot table go exactly once although two players may point at them.
// A sharer leaves them alone while the owner lives; an owner that dies first passes its slots to
// the sharer and clears the sharing flag, which makes the sharer the one to release them later.
void PlayerInf::releaseFiles()
{
    if (!shotTable)
        return;
    if (flags & kPlayerSharesFiles) {
        // The owner lets them go; if it is already gone they are ours now.
        PlayerInf* owner = sideTaskRow(0)->player;
        if (owner && owner != this && owner->shotTable == shotTable)
            return;
    } else if (PlayerInf* sharer = sideTaskRow(1)->player;
               side == 0 && sharer && sharer != this && sharer->shotTable == shotTable) {
        // The side that shares outlives this one: hand the files over.
        sharer->fileSlots[0] = fileSlots[0];
        sharer->fileSlots[1] = fileSlots[1];
        sharer->flags &= ~kPlayerSharesFiles;
        shotTable = nullptr;
        return;
    }
    if (g_sprtCtrl) {
        // With the follow-on flag set, the sprites of the groups are deleted but the files stay
        // loaded in their slots. Otherwise the slots are unloaded. The shot table is deleted in
        // both cases.
        if (g_gameData.gameFlags & kGameFlagFollowOn) {
            if (mainSprites)
                g_sprtCtrl->deleteSprtsOfGroup(mainSprites);
            if (faceSprites)
                g_sprtCtrl->deleteSprtsOfGroup(faceSprites);
        } else {
            for (int slot : fileSlots)
                if (slot >= 0)
                    g_sprtCtrl->unloadAnim(slot);
        }
    }
    delete shotTable;
    shotTable = nullptr;
}

void PlayerInf::enable()
{
    TaskInf::enable();
    updateOptions();
}

void PlayerInf::resetScripts()
{
    for (int i = 0; i < 5; ++i)
        scripts[i] = i;
}

void PlayerInf::startScript(int n)
{
    if (mainSprites)
        mainSprites->startSprt(&sprite, scripts[n]);
}

void PlayerInf::stopScale()
{
    scaleInterp.clear();
    scaleRunning = 0;
    scale = 1.0f;
}

// Power options come first, then card options, so index kPlayerPowerOptions is the first card
// option.
PlayerInf::OptionList PlayerInf::allOptions()
{
    OptionList list{};
    for (int i = 0; i < kPlayerPowerOptions; ++i)
        list[i] = &options[i];
    for (int i = 0; i < kPlayerCardOptions; ++i)
        list[kPlayerPowerOptions + i] = &cardOptions[i];
    return list;
}

SprtGroupInf* PlayerInf::effectFile()
{
    return g_sprtCtrl ? g_sprtCtrl->group(EffectInf::kEffectSlot) : nullptr;
}

// ---- buttons -------------------------------------------------------------

namespace {

const PadStateInf* sidePad(int side)
{
    return sidePadState(side);
}

} // namespace

uint32_t PlayerInf::heldButtons() const
{
    const PadStateInf* pad = sidePad(side);
    return pad ? pad->altCurrent & 0xFFFF : 0;
}

uint32_t PlayerInf::pressedButtons() const
{
    const PadStateInf* pad = sidePad(side);
    return pad ? pad->altPressed & 0xFFFF : 0;
}

// ---- the frame -----------------------------------------------------------

// Attachment point: a side's player takes its first step of a frame.
void playerUpdateStarts()
{
    VEMO_ATTACH_PAD();
}

int PlayerInf::update(void* self)
{
    playerUpdateStarts();
    PlayerInf* p = static_cast<PlayerInf*>(self);
    p->frame();
    return kChainNext;
}

// The order matters: the state steps first, while the timers still hold the count its code tests,
// and the timers tick afterwards. A state entered on the previous frame is thus seen with its
// first tick already made. Shots and combo come last and work from the player's new position.
void PlayerInf::frame()
{
    setSprtSide(side);
    barrier.update();
    stepState();

    if (invincibleTimer.current > 0)
        timerTickDown(invincibleTimer);
    // Tested again after the tick, so the flashing stops on the very frame the timer reaches 0.
    // Invincibility takes precedence over the raised-damage colour, and that one over the speed
    // colour.
    if (invincibleTimer.current > 0) {
        if (newFrame(stateTimer) && stateTimer.current % 3 == 0)
            overrideColour(0xFF0000FFu);
        else
            sprite.colorMode = 0;
    } else if ((flags & kPlayerDamageRaised) && stateTimer.current % 8 < 4) {
        overrideColour(0xFFFF0000u);
    } else if (!(flags & kPlayerDamageRaised) && speedMultiplier > 1.01f &&
               stateTimer.current % 8 < 4) {
        overrideColour(0xFFFFFF00u);
    } else {
        sprite.colorMode = 0;
    }
    // Both inputs were used by the step above and are cleared here. Whatever slows, hastens or
    // pushes the player has to set them again for each frame it should act.
    speedMultiplier = 1.0f;
    push[0] = push[1] = 0.0f;

    if (mainSprites)
        sprite.update();
    if (flags & kPlayerScaled) {
        // While the scale is running, one frame in three is shown at normal size, which makes the
        // sprite flicker between the two sizes.
        const float s = scaleRunning && stateTimer.current % 3 == 0 ? 1.0f : scale;
        sprite.scale = Vec2Inf{s, s};
    } else {
        sprite.scale = Vec2Inf{1.0f, 1.0f};
    }
    sprite.scaleChanged = 1;

    timerTick(stateTimer);
    timerTick(playTimer);
    shots.update();
    combo.update();
}

void PlayerInf::overrideColour(uint32_t colour)
{
    sprite.color2 = colour;
    sprite.colorMode = 1;
}

void PlayerInf::enterState(int32_t s)
{
    state = s;
    timerSet(stateTimer, 0);
}

void PlayerInf::stepState()
{
    const int t = stateTimer.current;
    switch (state) {
    case kPlayerEntering:
        // When the entrance ends, control falls through, so the player can already move and bomb
        // on that same frame.
        if (!stepEntrance(t))
            return;
        [[fallthrough]];
    case kPlayerNormal:
        stepNormal();
        return;
    case kPlayerMissed:
        stepMissed();
        return;
    case kPlayerState3:
        if (reached(stateTimer, kState3LaserFrame) && row && row->laser)
            row->laser->cancelAll(1);
        return;
    case kPlayerHit:
        // The hit is not final until counterBombWindow frames have passed; a bomb within that time
        // cancels it.
        if (t < counterBombWindow) {
            if (tryBomb()) {
                state = kPlayerNormal;
                // The timer starts at 60 instead of 0, so stepNormal does not take this for a
                // fresh start and restart script 0.
                timerSet(stateTimer, kCounterBombFrame);
            }
            return;
        }
        // The state is left as it is here, so as long as the player stays in it the cards are
        // asked again on the next frame.
        if (preventsMiss())
            return;
        miss();
        stepMissed();
        return;
    case kPlayerStagger:
        // A zero step holds the player in place but still clears the recorded step and applies the
        // field bounds.
        applyStep(0, 0);
        if (t >= kStaggerFrames)
            enterState(kPlayerNormal);
        return;
    case kPlayerAbsent:
        pos = Vec3Inf{0.0f, 480.0f, 0.0f};
        fixedPos[0] = 0;
        fixedPos[1] = 480 * kPlayerFixedOne;
        timerSet(stateTimer, 0);
        return;
    default:
        return;
    }
}

// Returns true once the entrance is over. Until then the player rises without reading the pad, and
// hostile shots are cleared around it.
bool PlayerInf::stepEntrance(int t)
{
    if (newFrame(stateTimer) && t <= 1)
        startScript(0);
    // Rises 80 units in 60 frames: t = 0 gives y = 480, t = 30 gives 440 and t = 60 gives 400. The
    // division is done in integers after the multiplication, so little precision is lost.
    fixedPos[1] = 61440 - t * 10240 / 60;
    pos.y = static_cast<float>(fixedPos[1]) / kPlayerFixedOne;
    markOptionsDirty();
    // The whole trail is set to the current point, so no old positions from before the miss remain
    // in it.
    fillTrail();
    if (t < kEntranceLaserFrames) {
        if (row && row->laser) {
            // A circle growing around the place of the miss, not around the rising player: radius
            // 64 at t = 0 and about 559 at t = 29. The second call uses a quarter of that radius
            // and a different last argument.
            const float r = 64.0f + 17.066668f * static_cast<float>(t);
            row->laser->cancelInCircle(&respawnPos, r, 1);
            row->laser->cancelInCircle(&respawnPos, r / 4, 0);
        }
    } else {
        if (row && row->bullet)
            row->bullet->cancelInCircle(&pos, 640.0f, 0, 99999, 0);
        if (row && row->laser)
            row->laser->cancelInCircle(&pos, 640.0f, 0);
    }
    if (t < kEntranceFrames)
        return false;
    restoreOptions();
    enterState(kPlayerNormal);
    return true;
}

void PlayerInf::stepNormal()
{
    if (newFrame(stateTimer) && stateTimer.current <= 1)
        startScript(0);
    if (!anyPlayFlag(kPlayRoundOver))
        tryBomb();
    // Movement goes on after the round is over; only bombing stops. The cards run after the move
    // and so see this frame's position.
    move();
    if (AbilityInf* cards = row ? row->ability : nullptr)
        cards->cardsOnPlayerFrame();
}

bool PlayerInf::tryBomb()
{
    // The bomb task is not built yet: a side without one cannot bomb.
    BombInf* bomb = row ? row->bomb : nullptr;
    // The press is tested, not the hold, so keeping the button down does not start a second bomb.
    if (!bomb || !(pressedButtons() & kButtonBomb) || !bomb->canBomb())
        return false;
    bomb->startBomb();
    return true;
}

bool PlayerInf::preventsMiss()
{
    AbilityInf* cards = row ? row->ability : nullptr;
    return cards && cards->cardsPreventMiss() != 0;
}

void PlayerInf::stepMissed()
{
    // The cards get their call before updateOptions, so the options are updated after whatever the
    // cards have done.
    if (reached(stateTimer, kMissOptionFrame)) {
        if (AbilityInf* cards = row ? row->ability : nullptr)
            cards->cardsOnMiss();
        updateOptions();
    }
    if (!reached(stateTimer, kMissFrames))
        return;
    SideStatusInf* st = row ? row->status : nullptr;
    // With no lives left the round is judged and the player is parked far below the field. The
    // state does not change, and since frame 30 is reached once, the judging is not repeated.
    if (!st || st->getLives() <= 0) {
        judgeGameRound();
        park(999.0f);
        return;
    }
    enterState(kPlayerEntering);
    setGameSpeed(1.0f);
    // The place of the miss must be saved before park overwrites pos, because the entrance clears
    // lasers around it.
    respawnPos = pos;
    park(480.0f);
    // The entrance takes 60 of these 280 frames, which leaves about 220 of protection once the
    // player can move.
    timerSet(invincibleTimer, kRespawnInvincible);
}

// ---- movement ------------------------------------------------------------

int PlayerInf::directionOf(uint32_t held)
{
    const uint32_t dirs = held & (kButtonUp | kButtonDown | kButtonLeft | kButtonRight);
    if ((dirs & (kButtonUp | kButtonLeft)) == (kButtonUp | kButtonLeft))
        return 5;
    if ((dirs & (kButtonDown | kButtonLeft)) == (kButtonDown | kButtonLeft))
        return 7;
    if ((dirs & (kButtonUp | kButtonRight)) == (kButtonUp | kButtonRight))
        return 6;
    if ((dirs & (kButtonDown | kButtonRight)) == (kButtonDown | kButtonRight))
        return 8;
    if (dirs & kButtonDown)
        return 2;
    if (dirs & kButtonUp)
        return 1;
    if (dirs & kButtonLeft)
        return 3;
    if (dirs & kButtonRight)
        return 4;
    return 0;
}

// Works out one frame's step, from the dash or from the pad, and then applies it. The options are
// updated last because they need the new position and trail.
void PlayerInf::move()
{
    int32_t v[2] = {0, 0};
    bool dash = false;
    if (flags & kPlayerDashing) {
        if (dashTimer.current == 0)
            endOptions();
        timerTick(dashTimer);
        const bool left = (flags & kPlayerDashLeft) != 0;
        if (reached(dashTimer, 1))
            g_soundCtrl.playSE(left ? kSoundDashLeft : kSoundDashRight, 0);
        if (dashTimer.current < kDashLast) {
            dash = true;
            v[0] = left ? -kDashStep : kDashStep;
            if (reached(dashTimer, kDashJumpFrame)) {
                // The jump goes against the dash: a dash to the left leaves at the left edge and
                // comes back in from the right.
                v[0] = left ? kDashJump : -kDashJump;
                markOptionsDirty();
            }
        } else {
            // The dash flag is dropped before applyStep runs, so the field bounds hold again from
            // this frame, and normal movement resumes at once because dash stayed false.
            restoreOptions();
            timerSet(dashTimer, 0);
            flags &= ~kPlayerDashing;
        }
    }
    if (!dash) {
        const uint32_t held = heldButtons();
        direction = directionOf(held);
        const EnemyCtrlInf* m = row ? row->enemyCtrl : nullptr;
        // Focus is ignored until the enemy controller has its resource and four frames of play
        // have passed.
        if (m && m->resource && playTimer.current >= 4) {
            focused = (held & kButtonSlow) ? 1 : 0;
        } else {
            optionFollowRate = 30;
            focused = 0;
        }
        updateFocusSprite();
        // Index 0 is straight, 1 focused, 2 diagonal and 3 focused diagonal. Diagonals have their
        // own table speeds, so the step is not divided by the root of 2: each axis gets the full
        // value.
        const int speed = speeds[(focused ? 1 : 0) + (direction >= 5 ? 2 : 0)];
        for (int a = 0; a < 2; ++a) {
            const float d = kDirections[direction][a];
            v[a] = static_cast<int32_t>((static_cast<float>(speed) * d + 128.0f * push[a]) *
                                        speedMultiplier);
        }
    }
    // Must run before lastStep is overwritten, as it compares the new step with the old one.
    turnScripts(v[0]);
    lastStep[0] = v[0];
    lastStep[1] = v[1];
    // heldStep keeps the last step made with a direction held, so it survives the player standing
    // still.
    if (direction != 0) {
        heldStep[0] = v[0];
        heldStep[1] = v[1];
    }
    applyStep(v[0], v[1]);
    if (SprtInf* f = focusSprite.get())
        f->entityPos = pos;
    // The trail shifts only when a step is asked for, newest point first, so it keeps its shape
    // while the player rests. The test uses the wanted step, not the clamped one: pressing against
    // a bound still shifts it.
    if (v[0] != 0 || v[1] != 0) {
        for (int i = kPlayerTrailLength - 1; i > 0; --i) {
            trail[i][0] = trail[i - 1][0];
            trail[i][1] = trail[i - 1][1];
        }
        trail[0][0] = fixedPos[0];
        trail[0][1] = fixedPos[1];
    }
    if (flags & kPlayerOptionsEnding)
        ++optionsEndedFrames;
    for (PlayerOptionInf* o : allOptions())
        updateOption(o);
    // The options are still updated for 30 frames while they end; only then does their count drop
    // to 0.
    if (optionsEndedFrames >= 30 && (flags & kPlayerOptionsEnding))
        optionCount = 0;
}

void PlayerInf::updateFocusSprite()
{
    if (!focused) {
        // The handle is dropped after the interrupt, so focusing again creates a new sprite
        // instead of reusing the interrupted one.
        focusSprite.interrupt1();
        focusSprite = SprtID{};
        return;
    }
    SprtInf* f = focusSprite.get();
    if (!f) {
        if (SprtGroupInf* g = effectFile())
            g->createSprt(&focusSprite, kFocusScript, &pos.x, 0.0f, -1, 0, &f);
    }
    if (f) {
        // The ring grows by twice the player's change in size: a scale of 1.5 gives 2.0, and 1.0
        // stays 1.0.
        const float s = (flags & kPlayerScaled) ? 2.0f * scale - 1.0f : 1.0f;
        f->scale = Vec2Inf{s, s};
        f->scaleChanged = 1;
    }
}

// Starts a script only when the horizontal direction changes, so a turning animation is not
// restarted on each frame: 1 and 3 begin a move left or right, 2 and 4 end it.
void PlayerInf::turnScripts(int32_t vx)
{
    const int32_t last = lastStep[0];
    int n = -1;
    if (vx < 0 && last >= 0)
        n = 1;
    else if (vx > 0 && last <= 0)
        n = 3;
    else if (vx == 0 && last < 0)
        n = 2;
    else if (vx == 0 && last > 0)
        n = 4;
    if (n >= 0)
        startScript(n);
}

void PlayerInf::applyStep(int32_t vx, int32_t vy)
{
    const float speed = g_gameSpeed;
    // The cast cuts toward zero, so left and right lose the same fraction: at half speed, 255 and
    // -255 become 127 and -127.
    const int32_t dx = static_cast<int32_t>(static_cast<float>(vx) * speed);
    const int32_t dy = static_cast<int32_t>(static_cast<float>(vy) * speed);
    fixedPos[0] += dx;
    fixedPos[1] += dy;
    // A dash has to leave the field to come round on the other side, so the bounds are not applied
    // while it runs.
    if (!(flags & kPlayerDashing)) {
        fixedPos[0] = clampI(fixedPos[0], -kClampX, kClampX);
        fixedPos[1] = clampI(fixedPos[1], kClampTop, kClampBottom);
    }
    // These record the step before clamping. At a bound they can be larger than the distance
    // really moved.
    stepFixed[0] = dx;
    stepFixed[1] = dy;
    step[0] = static_cast<float>(dx) / kPlayerFixedOne;
    step[1] = static_cast<float>(dy) / kPlayerFixedOne;
    syncPos();
}

void PlayerInf::syncPos()
{
    pos.x = static_cast<float>(fixedPos[0]) / kPlayerFixedOne;
    pos.y = static_cast<float>(fixedPos[1]) / kPlayerFixedOne;
}

void PlayerInf::fillTrail()
{
    for (auto& t : trail) {
        t[0] = fixedPos[0];
        t[1] = fixedPos[1];
    }
}

// Puts the player at x = 0 and height y without any bounds check, so values such as 480 or 999
// keep it below the field.
void PlayerInf::park(float y)
{
    fixedPos[0] = 0;
    fixedPos[1] = static_cast<int32_t>(y * kPlayerFixedOne);
    syncPos();
    pos.z = 0.0f;
    markOptionsDirty();
}

// ---- round reset, leaving, drawing ---------------------------------------

void PlayerInf::resetState()
{
    // A player sent off the field by a dialogue comes back with the round.
    sprite.show();
    state = kPlayerNormal;
    timerSet(stateTimer, 0);
    timerSet(playTimer, 0);
    flags &= ~(0x1u | kPlayerNoHitSound);
    focusSprite.deleteSprt();
    spareSprite.deleteSprt();
    shots.reset();
    if (row)
        hudRefreshLives(side);
    restoreOptions();
    updateOptions();
    flags &= ~kPlayerFiringBlocked;
    speedMultiplier = 1.0f;
    stopScale();
    damageFactor = 1.0f;
    fillTrail();
    counterBombWindow = kCounterBombWindow;
    if (shotTable)
        for (int i = 0; i < 4; ++i)
            speeds[i] = static_cast<int32_t>(shotTable->speeds[i] * 128.0f);
    itemAttractSpeed = 5.0f;
    itemCollectRadius = 30.0f;
    itemAttractRadius = 70.0f;
    itemSecondRadius = 70.0f;
    itemCollectLineY = 128.0f;
    hitRadius[0] = hitRadius[1] = 3.0f;
    hitBox[0] = hitBox[1] = Vec2Inf{1.5f, 1.5f};
    resetScripts();
    // Lasting cards write over the defaults just set.
    if (AbilityInf* cards = row ? row->ability : nullptr)
        cards->cardsApplyPassive();
    GameStatusInf* gs = getGameStatus();
    // In game mode 0 without the follow-on flag, side 1 starts the round absent. This comes last,
    // because the lines above have just shown the sprite and set the normal state.
    if (side == 1 && gs && gs->getGameMode() == 0 && !(g_gameData.gameFlags & kGameFlagFollowOn))
        leaveField();
}

void PlayerInf::leaveField()
{
    sprite.hide();
    state = kPlayerAbsent;
    endOptions();
}

int PlayerInf::draw(void* self)
{
    PlayerInf* p = static_cast<PlayerInf*>(self);
    if (p->state == kPlayerMissed || !g_sprtCtrl || !p->mainSprites)
        return kChainNext;
    g_sprtCtrl->setupLayerView(12, p->side);
    // The sprite takes its position only here, at drawing time, after all of the frame's moves.
    p->sprite.entityPos = p->pos;
    g_sprtCtrl->drawSprt(&p->sprite);
    g_sprtCtrl->flushBatch();
    p->combo.draw();
    return kChainNext;
}

/*
 * Keeps the spell card a side's boss has declared. declareCard sets the flags, bonus and sprites;
 * update then lowers the bonus, fades the name and moves the circle each frame until endCard
 * clears kCardRunning, the flag that gates all of this. The real-time measurement runs apart from
 * update: it watches that same flag from outside and notes when it goes on and off. The stored
 * time is packed with a check part so that a damaged value can be told from a real one.
 */
#include "game/player/card.h"

#include "core/device.h"
#include "core/frameorder.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/base/ascii.h"
#include "game/stage/background.h"
#include "game/player/bomb.h"
#include "game/field/effect.h"
#include "game/enemy/enemy.h"
#include "game/base/matchlink.h"
#include "core/window.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr int kTextFileSlot = 0; // "text.anm", the supervisor's
constexpr int kBackdropScript = 0;
constexpr int kPlateScript = 2; // + side
constexpr int kCircleScript = 6;
constexpr int kCircleTimedScripts[2] = {4, 5};
constexpr int kFlashScript = 13;
constexpr int kBackScript = 0;
constexpr int kEnemyFileIndex = 2; // the first sprite file the enemy script lists
constexpr int kDeclareSound = 33;
constexpr int kEndSound = 69;
constexpr int kShowName = 2, kHideName = 3, kEndName = 1;
constexpr int kIndicatorOn = 2, kIndicatorOff = 3;
constexpr uint32_t kNameColour = 0xFFFFFF;
constexpr int kNameFont = 0;
constexpr float kFollowRate = 0.05f;
constexpr double kFrameSeconds = 0.0167;

// The card's draw node does no drawing of its own; what is seen comes from the sprites.
int noDraw(void*)
{
    return kChainNext;
}

void setBackgroundCardFlag(bool on)
{
    if (!g_backGroundInf)
        return;
    if (on)
        g_backGroundInf->stateFlags |= kBackGroundDrawObjects;
    else
        g_backGroundInf->stateFlags &= ~kBackGroundDrawObjects;
}

void interruptIndicators(int side, int n)
{
    interruptBossTimer(side, n);
}

// The boss the circle follows: the side's first tracked attack enemy, on
// either field.
EnemyInf* trackedBoss(SideTaskRow* row)
{
    EnemyCtrlInf* m = row ? row->enemyCtrl : nullptr;
    return m ? m->getLinkedEnemy(0) : nullptr;
}

// The % operator keeps the sign of v, so -30 % 100 is -30; adding m gives the 70 that the decoder
// needs.
int positiveMod(int v, int m)
{
    const int r = v % m;
    return r < 0 ? r + m : r;
}

} // namespace

// For 12 s 34 the check part is 12 + 34 + 1357 = 1403, the seconds 480 and the hundredths 71,
// giving 140348071. The clamps keep the sum within the range the static_assert covers.
int32_t encodeCardTime(int s, int h)
{
    s = std::clamp(s, 0, 999);
    h = std::clamp(h, 0, 99);
    return ((s + h + kCardTimeK1) * 1000 + (s + kCardTimeK2) % 1000) * 100 +
           (h + kCardTimeK3) % 100;
}

bool decodeCardTime(int32_t code, CardRealTime* out)
{
    if (code < 0)
        return false;
    // Undoes the offsets, including a wrapped one: 70 hundredths are stored as 107 % 100 = 7, and
    // 7 - 37 = -30 comes back as 70.
    const int h = positiveMod(code % 100 - kCardTimeK3, 100);
    const int s = positiveMod(code / 100 % 1000 - kCardTimeK2, 1000);
    // On a mismatch out is left untouched. A word of 0, the initial realTime, fails here too: it
    // reads as 532 s 63, whose check part would be 1952.
    if (code / 100000 != s + h + kCardTimeK1)
        return false;
    if (out)
        *out = CardRealTime{s, h};
    return true;
}

CardRealTime snapCardTime(double e)
{
    if (!(e >= 0.0)) // negative or not a number: the clock went wrong
        e = 0.0;
    // The remainder decides the direction: 2.345 s is 140 frames (2.338 s) plus 0.007, under half
    // a frame, so it drops to 2.338 and gives 2 s 33. The hundredths are cut, not rounded.
    const double r = std::fmod(e, kFrameSeconds);
    e = r >= kFrameSeconds / 2 ? e - r + kFrameSeconds : e - r;
    const double whole = std::floor(e);
    CardRealTime t;
    // Only the stored seconds are capped. The hundredths use the uncapped whole, so they stay
    // below 100 for longer times as well.
    t.seconds = static_cast<int32_t>(std::min(whole, 999.0));
    t.hundredths = static_cast<int32_t>((e - whole) * 100.0);
    return t;
}

Vec3Inf cardNamePlace(int side)
{
    const float ds = g_displayScale;
    // Both coordinates grow with the display scale: at 2.0 the name of side 0 goes to (328, 32).
    return Vec3Inf{(side ? 476.0f : 164.0f) * ds, 16.0f * ds, 0.0f};
}

CardInf* CardInf::create(int s)
{
    CardInf* c = new (std::nothrow) CardInf();
    if (!c)
        return nullptr;
    c->side = s != 0 ? 1 : 0;
    c->row = sideTaskRow(c->side);
    c->calcNode = newCalcNode(&CardInf::update, kCalcCard, c);
    c->drawNode = newDrawNode(&noDraw, kDrawCard, c);
    // The task is not in the row yet, so the destructor's slot test leaves whatever the row holds
    // alone.
    if (!c->calcNode || !c->drawNode) {
        delete c;
        return nullptr;
    }
    timerSet(c->cardTimer, 0);
    // The build-up makes the task on its worker while the main thread's
    // after-present hook reads the slot: it joins the row only when whole.
    std::atomic_thread_fence(std::memory_order_release);
    c->row->card = c;
    return c;
}

CardInf::~CardInf()
{
    deleteCardSprites();
    nameSprites[2].deleteSprt();
    if (row && row->card == this)
        row->card = nullptr;
}

// Leaves out the third name sprite, which is not made here; a replaced card keeps it and only the
// destructor deletes it.
void CardInf::deleteCardSprites()
{
    nameSprites[0].deleteSprt();
    nameSprites[1].deleteSprt();
    circleSprite.deleteSprt();
    backSprite.deleteSprt();
}

void CardInf::declareCard(int id, const char* name, int limit, int)
{
    // A card declared over a running one takes its place: the old one's
    // sprites would otherwise stay on the field for good.
    if (cardFlags & kCardRunning)
        deleteCardSprites();
    setSprtSide(side);
    timerSet(cardTimer, 0);
    cardId = id;
    // Cleared in full, so the copy of at most 63 bytes stays terminated and no rest of an older,
    // longer name gets into hashState, which reads the whole array.
    std::memset(cardName, 0, sizeof cardName);
    if (name)
        std::strncpy(cardName, name, sizeof cardName - 1);
    // Scripts that want the bonus held or the end sound must set those flags after the
    // declaration, since they are cleared here.
    cardFlags &= ~(kCardBonusHeld | kCardScriptFlag | kCardEndSound);
    cardFlags |= kCardRunning | kCardBonusOpen | kCardKeepStage;
    // Clearing kCardMeasuring makes the next measurement call start afresh, so a card that
    // replaces a running one is not charged with the earlier card's time.
    cardFlags &= ~(kCardBombedEarly | kCardMeasuring);
    activeFrames = 1;
    interruptIndicators(side, kIndicatorOn);
    showName();
    g_soundCtrl.playSE(kDeclareSound, 0);
    placeCircle(limit);
    timeLimit = limit;

    GameStatusInf* gs = getGameStatus();
    const int stage = gs->getStage();
    const int difficulty = std::min(gs->getDifficulty(), 4);
    // Stage 3 at difficulty 2 gives 1500000 * 3 = 4500000.
    bonus = kBonusBase[difficulty] * stage;
    fullBonus = std::min(bonus, kFullBonusCap);

    // The handle is local: the card does not keep the flash and endCard does not touch it.
    if (EffectInf* fx = row ? row->effect : nullptr; fx && fx->effectFile) {
        SprtID flash;
        fx->effectFile->createSprt(&flash, kFlashScript, nullptr, 0.0f, -1, 0, nullptr);
    }
    EnemyCtrlInf* m = row ? row->enemyCtrl : nullptr;
    if (SprtGroupInf* g = m ? m->getAnmGroup(kEnemyFileIndex) : nullptr)
        g->createSprt(&backSprite, kBackScript, nullptr, 0.0f, -1, 0, nullptr);
}

void CardInf::showName()
{
    const Vec3Inf at = cardNamePlace(side);
    if (SprtGroupInf* g = g_asciiInf ? g_asciiInf->getFontGroup() : nullptr)
        g->createSprt(&nameSprites[0], kBackdropScript, &at.x, 0.0f, -1, 0, nullptr);
    SprtGroupInf* text = g_sprtCtrl ? g_sprtCtrl->group(kTextFileSlot) : nullptr;
    if (!text)
        return;
    SprtInf* plate = nullptr;
    text->createSprt(&nameSprites[1], kPlateScript + side, &at.x, 0.0f, -1, 0, &plate);
    // The name goes in as an argument, not as the format, so a percent sign in it is printed as it
    // stands.
    if (plate)
        g_sprtCtrl->printTextRight(plate, kNameColour, 0, kNameFont, 0, "%s", cardName);
}

void CardInf::placeCircle(int limit)
{
    EffectInf* fx = row ? row->effect : nullptr;
    if (fx && fx->effectFile)
        fx->effectFile->createSprt(&circleSprite, kCircleScript, nullptr, 0.0f, -1, 0, nullptr);
    EnemyInf* boss = trackedBoss(row);
    // The circle starts right on the boss, and only later moves are eased by followBoss. With no
    // boss it starts at the origin.
    followPos = boss ? *boss->getPos() : Vec3Inf{0.0f, 0.0f, 0.0f};
    circleSprite.setEntityPos(followPos);
    if (SprtInf* c = circleSprite.get()) {
        // The two timed parts of the circle get the card's limit in their first integer variable;
        // a part that is not found is skipped.
        for (int script : kCircleTimedScripts)
            if (SprtInf* d = c->findDescendant(script, 0))
                d->vars.i[0] = limit;
    }
}

// Safe to repeat in effect, as a second call finds kCardRunning clear and returns. The name
// sprites get an interrupt so their scripts can play an ending, while the back and the circle are
// deleted at once. activeFrames is left as it is, because the measurement reads it afterwards.
void CardInf::endCard()
{
    if (!(cardFlags & kCardRunning))
        return;
    setBackgroundCardFlag(true);
    for (SprtID& s : nameSprites)
        s.setInterrupt(kEndName);
    cardFlags &= ~kCardRunning;
    backSprite.deleteSprt();
    cardFlags &= ~kCardBombedEarly;
    interruptIndicators(side, kIndicatorOff);
    circleSprite.deleteSprt();
    if (cardFlags & kCardEndSound)
        g_soundCtrl.playSE(kEndSound, 0);
}

int CardInf::update(void* self)
{
    CardInf* c = static_cast<CardInf*>(self);
    if (!(c->cardFlags & kCardRunning))
        return kChainNext;
    ++c->activeFrames;
    // Tested each frame, so the stage objects also go if kCardKeepStage is cleared later than
    // frame 60. endCard turns them on again.
    if (c->cardTimer.current >= kBombGrace && !(c->cardFlags & kCardKeepStage))
        setBackgroundCardFlag(false);
    // Runs before the tick, so it works on the timer value this frame began with.
    c->decayBonus();
    timerTick(c->cardTimer);
    c->fadeName();
    c->followBoss();
    // The mark lasts only while the side's bomb is busy; with no bomb task it is dropped at once.
    if ((c->cardFlags & kCardBombedEarly) && !(c->row && c->row->bomb && c->row->bomb->busy))
        c->cardFlags &= ~kCardBombedEarly;
    return kChainNext;
}

// Linear from the full bonus towards a third of it between frame 300 and
// the limit, on multiples of 10. A limit of 300 frames or less leaves the
// bonus whole (there is no span to fall over); it never goes below 0.
void CardInf::decayBonus()
{
    if (cardTimer.current < kDecayStart || (cardFlags & kCardBonusHeld))
        return;
    const int span = timeLimit - kDecayStart;
    if (span <= 0)
        return;
    // With a full bonus of 3000000 and a limit of 2100 the span is 1800 and the step 2000000 /
    // 1800 = 1111. Rounding down to tens makes the first result 2998880, so each frame really
    // takes 1120.
    const int32_t step = (fullBonus - fullBonus / 3) / span;
    bonus = std::max(0, (bonus - step) / 10 * 10);
}

// The name makes way for the player: near the top, or near the bottom when
// the scripts put it there, with a band between fading and showing again.
void CardInf::fadeName()
{
    if (cardTimer.current < kFadeFrom)
        return;
    const PlayerInf* p = row ? row->player : nullptr;
    if (!p)
        return;
    const float y = p->pos.y;
    const bool low = (cardFlags & kCardNameLow) != 0;
    if (!(cardFlags & kCardNameFaded)) {
        // The gap between the limits stops flicker: a name at the top hides at y below 96, stays
        // hidden at 110 and returns only above 128. For a low name the limits are 352 and 320. The
        // flag makes each interrupt go out once per change.
        if (low ? y > 352.0f : y < 96.0f) {
            for (SprtID& s : nameSprites)
                s.setInterrupt(kHideName);
            cardFlags |= kCardNameFaded;
        }
    } else if (low ? y < 320.0f : y > 128.0f) {
        for (SprtID& s : nameSprites)
            s.setInterrupt(kShowName);
        cardFlags &= ~kCardNameFaded;
    }
}

// Covers 5 percent of the remaining distance each frame: from 100 units away it moves 5, then
// 4.75. Without a tracked boss the circle stays where it was.
void CardInf::followBoss()
{
    const EnemyInf* boss = trackedBoss(row);
    if (!boss)
        return;
    const Vec3Inf& b = boss->motion.pos;
    followPos.x += (b.x - followPos.x) * kFollowRate;
    followPos.y += (b.y - followPos.y) * kFollowRate;
    followPos.z += (b.z - followPos.z) * kFollowRate;
    circleSprite.setEntityPos(followPos);
}

void CardInf::measureRealTime()
{
    measureRealTimeAt(getClockSeconds());
}

// Acts only when the running and measuring flags differ. Running without measuring is a new card
// and stores the start; measuring without running is a card that has ended and stores its time.
// The caller must pass the same clock at both ends, and a card that starts and ends between two
// calls is not seen.
void CardInf::measureRealTimeAt(double now)
{
    const bool running = (cardFlags & kCardRunning) != 0;
    const bool measuring = (cardFlags & kCardMeasuring) != 0;
    if (running && !measuring) {
        measureStart = now;
        cardFlags |= kCardMeasuring;
        return;
    }
    if (running || !measuring)
        return;
    lastFrames = activeFrames;
    const CardRealTime t = snapCardTime(now - measureStart);
    measureSpare = 0.0;
    cardFlags &= ~kCardMeasuring;
    setRealTime(t.seconds, t.hundredths);
    ++cardIndex;
}

void CardInf::setRealTime(int seconds, int hundredths)
{
    realTime = encodeCardTime(seconds, hundredths);
}

void CardInf::hashState(StateHash& h) const
{
    h.add(cardTimer.previous);
    h.add(cardTimer.current);
    h.add(cardTimer.currentF);
    h.bytes(cardName, sizeof cardName);
    h.add(cardId);
    // The measuring bit follows the calls made after presents rather than play, so two equal plays
    // could differ in it. The measured time, lastFrames and cardIndex stay out of the digest as
    // well.
    h.add(cardFlags & ~kCardMeasuring);
    h.add(bonus);
    h.add(fullBonus);
    h.add(timeLimit);
    h.add(activeFrames);
    h.add(followPos.x);
    h.add(followPos.y);
    h.add(followPos.z);
    h.add(side);
}

/*
 * Runs one side's charge gauge: holding the charge button fills it, and letting go spends the
 * charge on the highest level reached. The calc task calls step() each frame, which picks between
 * charge(), fire() and the cooldown and ends by redrawing the gauge. The sign of chargeTimer
 * carries the state: 0 is idle, positive is charging and negative is cooling down. create() loads
 * the shared sprite file and registers the tasks, but the character's aura object exists only
 * after enable(). The two sides find each other through their rows, so that the last gauge unloads
 * the file.
 */
#include "game/player/aura.h"

#include "core/frameorder.h"
#include "core/log.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "core/window.h"
#include "game/base/ascii.h"
#include "game/player/bomb.h"
#include "game/enemy/enemy.h"
#include "game/player/extraattack.h"
#include "game/base/matchlink.h"
#include "game/player/player.h"
#include "game/player/playermsg.h"
#include "game/base/status.h"

#include <algorithm>
#include <new>

namespace {

constexpr int kLastCharacter = 18;
constexpr int kCooldownFrames = 10;
constexpr int kGaugeScript = 0;
constexpr int kCapacityBarScript = 3;
constexpr int kChargeBarScript = 4;
constexpr int kChargeTipScript = 13;
constexpr int kBombMarkScript = 15;
constexpr int kChargeScript = 29;
// A full charge of 2500 units gives a scale of 2500 * 0.0004 = 1.
constexpr float kGaugeScale = 0.0004f;  // bar scale per charge unit
// This is kGaugeLength * kGaugeScale, 224 * 0.0004, so markers and bars stay aligned only if the
// three constants change together.
constexpr float kMarkerStep = 0.0896f;  // marker x per charge unit
constexpr float kGaugeLength = 224.0f;  // pixels of a full bar
constexpr uint32_t kRuleBarrier = 0x38; // bits 3..5 of a side's rule word

int soundPan(int side)
{
    return side != 0 ? 520 : -520;
}

// Keeps a threshold within the gauge's full range, so no marker or label leaves the bar.
int clamp2500(int32_t& field)
{
    return clampStatusField(field, 0, 2500);
}

ExtraAttackCharaBaseInf* controllerOf(SideTaskRow* row)
{
    ExtraAttackInf* x = row ? row->extraAttack : nullptr;
    return x ? x->controller : nullptr;
}

} // namespace

// ---- the aura base -------------------------------------------------------------

int AuraInf::init(int s)
{
    timerSet(timer, 0);
    sprite = SprtID{};
    // Any non-zero side becomes 1, so that it can pick one of the two side rows.
    side = s != 0 ? 1 : 0;
    row = sideTaskRow(side);
    return 0;
}

int AuraInf::releaseSprite()
{
    sprite.deleteSprt();
    return 0;
}

// ---- the gauge task ------------------------------------------------------------

AuraCtrlInf* AuraCtrlInf::create(int s)
{
    AuraCtrlInf* a = new (std::nothrow) AuraCtrlInf();
    if (!a)
        return nullptr;
    a->side = s != 0 ? 1 : 0;
    a->row = sideTaskRow(a->side);
    timerSet(a->chargeTimer, 0);
    timerSet(a->holdTimer, 0);
    a->auraFile = loadAnimAnyThread(kFileSlot, "aura.anm");
    if (!a->auraFile) {
        logPrintf(kMsgAuraDataMissing);
        // With row cleared the destructor returns before its handling of the row and the shared
        // file.
        a->row = nullptr;
        delete a;
        return nullptr;
    }
    a->calcNode = newCalcNode(&AuraCtrlInf::update, kCalcAura, a);
    a->drawNode = newDrawNode(&AuraCtrlInf::draw, kDrawAura, a);
    // The other side's destructor looks at this pointer to decide whether the file is still in
    // use.
    a->row->auraCtrl = a;
    return a;
}

AuraCtrlInf::~AuraCtrlInf()
{
    chargeSprite.deleteSprt();
    gaugeSprite.deleteSprt();
    chargeTip.deleteSprt();
    bombMark.deleteSprt();
    if (aura) {
        aura->releaseSprite();
        delete aura;
        aura = nullptr;
    }
    if (!row)
        return;
    // A newer gauge may already stand in the row, so only this object's own entry is cleared.
    if (row->auraCtrl == this)
        row->auraCtrl = nullptr;
    // Both sides use the one file: the last gauge to go lets it go.
    const SideTaskRow* other = sideTaskRow(1 - side);
    if (auraFile && g_sprtCtrl && !other->auraCtrl && g_sprtCtrl->group(kFileSlot) == auraFile) {
        // Sprites made from the file must go before the file they draw from.
        g_sprtCtrl->deleteSprtsOfGroup(auraFile);
        g_sprtCtrl->unloadAnim(kFileSlot);
    }
}

void AuraCtrlInf::enable()
{
    setSprtSide(side);
    TaskInf::enable();
    // No wanted state equals kMarkerNone, so the next refreshGauge() sends each marker its
    // interrupt even if nothing moved.
    std::fill(std::begin(markerState), std::end(markerState), kMarkerNone);
    timerSet(chargeTimer, 0);
    timerSet(holdTimer, 0);
    SideStatusInf* st = row ? row->status : nullptr;
    // 19 has no entry of its own and plays the last one.
    const int chara = std::min(st ? st->getCharacter() : 0, kLastCharacter);
    // The aura depends on the character, so it is rebuilt at each enable. A missing factory leaves
    // it null, and the gauge then works without an aura.
    delete aura;
    aura = g_auraFactories[chara] ? g_auraFactories[chara](side) : nullptr;
    if (!aura)
        logPrintf(kMsgAuraInitFailed);
    if (auraFile) {
        // The x values are the gauge's centre on each side; printLabels() counts from its left
        // end, 112 lower.
        const Vec3Inf at{side != 0 ? 476.0f : 164.0f, 456.0f, 0.0f};
        gaugeSprite.deleteSprt();
        auraFile->createSprt(&gaugeSprite, kGaugeScript, &at.x, 0.0f, -1, 0, nullptr);
    }
    refreshGauge();
    gaugeSprite.interruptNow(4);
}

// The aura is asked while a charge is held, or afterwards for as long as it calls itself active.
// During the cooldown chargeTimer is negative, so only isActive() counts.
int AuraCtrlInf::hitTestPoint(const Vec3Inf* pos, float radius)
{
    // No aura object, no answer.
    if (!aura || !(chargeTimer.current > 0 || aura->isActive()))
        return 0;
    return aura->hitTestPoint(pos, radius);
}

int AuraCtrlInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    if (!aura || !(chargeTimer.current > 0 || aura->isActive()))
        return 0;
    return aura->hitTestRect(centre, angle, length, width);
}

int AuraCtrlInf::update(void* self)
{
    static_cast<AuraCtrlInf*>(self)->step();
    return kChainNext;
}

int AuraCtrlInf::draw(void* self)
{
    auto* a = static_cast<AuraCtrlInf*>(self);
    if (g_sprtCtrl)
        g_sprtCtrl->setupLayerView(12, a->side);
    // The same condition as in the hit tests, so the aura is drawn in the frames in which it can
    // be asked for hits.
    if (a->aura && (a->chargeTimer.current > 0 || a->aura->isActive()))
        a->aura->draw();
    return kChainNext;
}

// Drops the charge without firing and without a cooldown. holdTimer keeps its count, so a button
// still held charges again on the first frame that allows it.
void AuraCtrlInf::cancelCharge()
{
    chargeSprite.deleteSprt();
    timerSet(chargeTimer, 0);
    if (aura)
        aura->releaseExtra();
    timerSet(gauge, 0);
    g_soundCtrl.stopSE(84 + side);
    g_soundCtrl.stopSE(88 + side);
}

// A false answer in the middle of a charge counts as letting go: step() then calls fire(), for
// example when a dialogue or a bomb starts. The row is used unchecked, so step() tests it first.
bool AuraCtrlInf::chargingAllowed()
{
    if (chargeTimer.current < 0 || isRoundOver())
        return false;
    if (dialogueRunning())
        return false;
    if (row->bomb && row->bomb->busy)
        return false;
    if (ExtraAttackCharaBaseInf* c = controllerOf(row); c && c->isActive())
        return false;
    PlayerInf* p = row->player;
    return p && (p->heldButtons() & kButtonCharge);
}

void AuraCtrlInf::charge()
{
    PlayerInf* p = row->player;
    // Runs on the first frame of a charge only, because the tick below makes the timer positive.
    if (chargeTimer.current == 0) {
        g_soundCtrl.playSE(84 + side, soundPan(side));
        chargeOrigin = p->pos;
        if (aura)
            aura->start();
        if (auraFile)
            auraFile->createSprt(&chargeSprite, kChargeScript, &chargeOrigin.x, 0.0f, -1, 0,
                                 nullptr);
    }
    timerTick(chargeTimer);
    SideStatusInf* st = row->status;
    const int capacity = st ? st->getGaugeMax() : 0;
    if (gauge.current < capacity) {
        const int rate = st ? clampStatusField(st->chargeRate, 0, 200) : 0;
        // The rate is a percentage of 10 units: 100 adds 10, 125 adds 12 and the limit of 200 adds
        // 20.
        timerAddScaled(gauge, rate * 10 / 100);
        // Levels are compared in tens because the gauge moves in steps: at 1008 it still matches a
        // level of 1000, which an exact comparison would miss.
        const int tens = gauge.current / 10;
        struct Level {
            int value;
            int interrupt;
        } const levels[] = {{st ? clamp2500(st->bossThreshold) : 0, 11},
                            {st ? clamp2500(st->exThreshold) : 0, 10},
                            {st ? clamp2500(st->skillThreshold) : 0, 9},
                            {st ? clamp2500(st->gaugeLevel1) : 0, 8}};
        // The list runs from the highest level down, so when two levels share a value the higher
        // one picks the interrupt.
        for (const Level& l : levels) {
            if (tens == l.value / 10) {
                g_soundCtrl.playSE(86 + side, soundPan(side));
                g_soundCtrl.playSE(84 + side, soundPan(side));
                chargeSprite.setInterrupt(l.interrupt);
                break;
            }
        }
        // The gauge stops exactly at the capacity. The outer test then fails on later frames, so
        // the sound change is not repeated while the gauge stays full.
        if (gauge.current >= capacity) {
            timerSet(gauge, capacity);
            g_soundCtrl.stopSE(84 + side);
            g_soundCtrl.playSE(88 + side, soundPan(side));
        }
    }
    chargeSprite.setEntityPos(p->pos);
    if (aura)
        aura->update();
}

// The enemy appears at the player's position; without a player the cleared block keeps its own.
void AuraCtrlInf::makeBreakEnemy(const char* name)
{
    EnemyCtrlInf* m = row->enemyCtrl;
    if (!m)
        return;
    EnemyParamInf block;
    block.clear();
    if (PlayerInf* p = row->player)
        block.pos = p->pos;
    block.life = 10;
    m->createEnemy(name, &block);
}

// Tries boss, Ex and skill in that order and carries out at most one. Using a level lowers the
// capacity by the distance from gaugeLevel1 to its threshold: with a base of 1000 and a boss level
// of 2500, a capacity of 2500 falls to 1000. The cooldown and the empty gauge follow whatever was
// reached.
void AuraCtrlInf::fire()
{
    SideStatusInf* st = row->status;
    PlayerInf* p = row->player;
    ExtraAttackInf* x = row->extraAttack;
    ExtraAttackCharaBaseInf* c = controllerOf(row);
    const int g = gauge.current;
    const int base = st ? clamp2500(st->gaugeLevel1) : 0;
    const int skill = st ? clamp2500(st->skillThreshold) : 0;
    const int ex = st ? clamp2500(st->exThreshold) : 0;
    const int boss = st ? clamp2500(st->bossThreshold) : 0;
    const bool attackOnRival = c && c->anySlotActive();
    auto bombPiece = [st] {
        // The flag comes from card 38, and a side already at its bomb limit gets no piece.
        if (st && st->bombPieceOnRelease && st->bombs < clampStatusField(st->bombsCap, 0, 7))
            st->addBombPiece();
    };
    auto setCapacity = [st](int v) {
        if (st)
            st->gaugeMax = std::clamp(v, 0, 2500);
    };

    // While the controller has an active slot the boss attack is refused, and the charge falls
    // through to the Ex branch.
    if (g >= boss && !attackOnRival) {
        bombPiece();
        feedStoryOpponent(side, 350);
        if (p)
            p->restoreBarrier();
        if (x)
            x->sendLevelAttack();
        if (st) {
            setCapacity(st->getGaugeMax() - (boss - base));
            // The stored level stops at 7, which the labels show as Lv8.
            st->bossAttackLevel = std::min(st->getBossAttackLevel() + 1, 7);
        }
        makeBreakEnemy("Ecl_EtBreakLv4");
    } else if (g >= ex || g >= boss) {
        feedStoryOpponent(side, 300);
        if (p)
            p->restoreBarrier();
        bombPiece();
        if (x)
            x->sendExtraAttack();
        if (st) {
            setCapacity(st->getGaugeMax() - ex + base);
            st->exAttackLevel = std::min(st->getExAttackLevel() + 1, 7);
        }
        makeBreakEnemy("Ecl_EtBreakLv3");
    } else if (g >= skill) {
        // A refused skill costs nothing.
        if (c && c->launchSkill() == 0) {
            if (st) {
                st->skillCount = std::clamp(st->skillCount + 1, 0, 999);
                setCapacity(st->getGaugeMax() - (skill - base));
            }
            feedStoryOpponent(side, 50);
            makeBreakEnemy("Ecl_EtBreakLv2");
        }
    }
    // The target is set from the base level up, even when no attack was launched.
    if (g >= base && c && p)
        c->setTarget(&p->pos);
    // The timer counts up from -10 to 0, and chargingAllowed() refuses while it is negative.
    // step() ticks it right after this call, so the frame of release is already part of the
    // cooldown.
    timerSet(chargeTimer, -kCooldownFrames);
    timerSet(holdTimer, 0);
    if (aura)
        aura->releaseExtra();
    timerSet(gauge, 0);
}

void AuraCtrlInf::step()
{
    setSprtSide(side);
    PlayerInf* p = row ? row->player : nullptr;
    // A player out of the normal state loses a running charge instead of firing it. A cooldown
    // does not advance in these frames.
    if (!p || p->state != kPlayerNormal) {
        if (chargeTimer.current > 0)
            cancelCharge();
    } else {
        const bool allowed = chargingAllowed();
        // After a reset of holdTimer the first allowed frame only ticks it, so charging starts on
        // the next one at the earliest.
        if (allowed && holdTimer.current >= 1) {
            charge();
        } else {
            if (allowed)
                timerTick(holdTimer);
            g_soundCtrl.stopSE(84 + side);
            g_soundCtrl.stopSE(88 + side);
            chargeSprite.deleteSprt();
            if (chargeTimer.current != 0) {
                // fire() leaves the timer negative, and the tick below then starts the cooldown in
                // the same frame.
                if (chargeTimer.current > 0)
                    fire();
                timerTick(chargeTimer);
                // Clearing both timers returns to idle, so a new charge has to pass the hold step
                // again.
                if (chargeTimer.current >= 0) {
                    timerSet(chargeTimer, 0);
                    timerSet(holdTimer, 0);
                    if (aura)
                        aura->releaseExtra();
                }
            }
        }
    }
    // Runs in every state, so what the aura has left behind goes on after the charge ends. The
    // gauge is refreshed last and shows this frame's result.
    if (aura)
        aura->updateExtra();
    refreshGauge();
}

// A marker is two sprites, with scripts script and script + 1, placed relative to the gauge's
// centre: value 0 lies at -112, 1250 at 0 and 2500 at 112.
void AuraCtrlInf::placeMarker(int script, int value, int32_t& state)
{
    SprtInf* marks[2] = {gaugeSprite.findDescendant(script, 0),
                         gaugeSprite.findDescendant(script + 1, 0)};
    for (SprtInf* m : marks)
        if (m)
            m->entityPos.x = static_cast<float>(value) * kMarkerStep - 112.0f;
    SideStatusInf* st = row->status;
    const int capacity = st ? st->getGaugeMax() : 0;
    int want;
    int interrupt;
    if (gauge.current < value) {
        // A level above the capacity cannot be reached by charging, so it looks different from one
        // that is only still ahead.
        want = capacity < value ? kMarkerBeyondCapacity : kMarkerAhead;
        interrupt = want == kMarkerBeyondCapacity ? 5 : 3;
    } else {
        want = kMarkerReached;
        interrupt = 2;
    }
    // Interrupts are sent on a change only; sending them every frame would restart the marker's
    // animation each time.
    if (state == want)
        return;
    state = want;
    for (SprtInf* m : marks)
        if (m)
            m->setInterrupt(interrupt);
}

void AuraCtrlInf::refreshGauge()
{
    SideStatusInf* st = row ? row->status : nullptr;
    if (!st)
        return;
    const int capacity = st->getGaugeMax();
    shownCapacity = capacity;
    placeMarker(5, clamp2500(st->gaugeLevel1), markerState[0]);
    placeMarker(7, clamp2500(st->skillThreshold), markerState[1]);
    placeMarker(9, clamp2500(st->exThreshold), markerState[2]);
    placeMarker(11, clamp2500(st->bossThreshold), markerState[3]);

    if (SprtInf* bar = gaugeSprite.findDescendant(kCapacityBarScript, 0)) {
        bar->scale = Vec2Inf{static_cast<float>(capacity) * kGaugeScale, 1.0f};
        bar->scaleChanged = 1;
    }
    SprtInf* chargeBar = gaugeSprite.findDescendant(kChargeBarScript, 0);
    if (chargeBar) {
        chargeBar->scale = Vec2Inf{timerGetFloat(gauge) * kGaugeScale, 1.0f};
        chargeBar->scaleChanged = 1;
    }
    // The tip and the bomb mark are separate sprites and not children of the gauge, so they need
    // the bar's world position.
    Vec3Inf barAt{};
    if (chargeBar)
        chargeBar->getWorldPos(&barAt);
    // Screen pixels per charge unit: at a display scale of 1 this is 0.0896, so 1000 units lie
    // 89.6 pixels along the bar.
    const float along = kGaugeLength * g_displayScale * kGaugeScale;

    if (gauge.current >= 1) {
        if (!chargeTip.get() && auraFile)
            auraFile->createSprt(&chargeTip, kChargeTipScript, &barAt.x, 0.0f, -1, 0, nullptr);
        chargeTip.setEntityPos(
            Vec3Inf{barAt.x + static_cast<float>(gauge.current) * along, barAt.y + 4.0f, 0.0f});
    } else {
        chargeTip.deleteSprt();
    }
    printLabels();

    // The mark sits at the end of the capacity while a bomb is busy, which is also when
    // chargingAllowed() refuses to charge.
    if (row->bomb && row->bomb->busy) {
        const Vec3Inf at{barAt.x + static_cast<float>(capacity) * along, barAt.y + 4.0f, 0.0f};
        if (!bombMark.get() && auraFile)
            auraFile->createSprt(&bombMark, kBombMarkScript, &at.x, 0.0f, -1, 0, nullptr);
        bombMark.setEntityPos(at);
    } else {
        bombMark.deleteSprt();
    }

    GameStatusInf* gs = getGameStatus();
    if (gs && (gs->sideRules[side] & kRuleBarrier) != 0) {
        SprtInf* bar = gaugeSprite.findDescendant(kCapacityBarScript, 0);
        PlayerInf* p = row->player;
        const int ex = clamp2500(st->exThreshold);
        // The capacity bar changes its look when the barrier is not in state 1 and the capacity
        // reaches the Ex level. barrierShown remembers the last answer, so each interrupt is sent
        // once per change.
        if (p && p->barrier.state != 1 && ex <= shownCapacity) {
            if (!barrierShown && bar)
                bar->setInterrupt(2);
            barrierShown = 1;
        } else if (barrierShown) {
            if (bar)
                bar->setInterrupt(3);
            barrierShown = 0;
        }
    }
}

void AuraCtrlInf::printLabels()
{
    if (!g_asciiInf)
        return;
    SideStatusInf* st = row->status;
    AsciiInf& a = *g_asciiInf;
    // The left end of the bar: the gauge's x from enable() minus half its length, 476 - 112 = 364
    // and 164 - 112 = 52.
    const float x0 = side != 0 ? 364.0f : 52.0f;
    const int g = gauge.current;
    const int ex = clamp2500(st->exThreshold);
    const int boss = clamp2500(st->bossThreshold);
    const int skill = clamp2500(st->skillThreshold);
    const int exLevel = st->getExAttackLevel() + 1;
    const int bossLevel = st->getBossAttackLevel() + 1;
    auto at = [x0](int value, float y) {
        return Vec3Inf{static_cast<float>(value) * kMarkerStep + x0, y, 0.0f};
    };
    // The text writer is shared, so its colour and alignment are put back after each group of
    // labels.
    auto restore = [&a] {
        a.color = 0xFFFFFFFFu;
        a.hAlign = a.vAlign = 1;
    };
    if (g >= 1) {
        a.hAlign = 0;
        a.vAlign = 1;
        // The upper line names only the highest level reached, so the tests run from boss
        // downwards.
        if (g >= boss) {
            a.color = 0xFFFF8080u;
            a.printSmall(at(boss, 448.0f), "Boss Lv%d", bossLevel);
        } else if (g >= ex) {
            a.color = 0xFFFFFF80u;
            a.printSmall(at(ex, 448.0f), "Ex.Attack Lv%d", exLevel);
        } else if (g >= skill) {
            a.color = 0xFF80D0FFu;
            a.printSmall(at(skill, 448.0f), "Skill");
        }
        restore();
    }
    a.hAlign = 0;
    a.vAlign = 1;
    a.color = 0xFFC0C0C0u;
    // The lower line shows the boss and Ex levels still ahead; a level that has been reached drops
    // out of it.
    if (g < boss)
        a.printSmall(at(boss, 461.0f), "Lv%d", bossLevel);
    if (g < ex)
        a.printSmall(at(ex, 461.0f), "Lv%d", exLevel);
    restore();
}

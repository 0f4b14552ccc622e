/*
 * Runs a bomb and an aura that are both ellipses, and the controller that launches flights and
 * starts the skill. In bomb and aura alike, start creates the sprites and two growths, one for
 * each semi-axis; each later frame steps the growths and moves the shape to the player. The bomb
 * cancels and hits with the new values at once, while the aura keeps them for its hit tests.
 * Without a player the last position stays in use.
 */
#include "game/chara/chara_pirwe.h"

#include "core/geometry.h"
#include "core/playflags.h"
#include "core/sound.h"
#include "core/statehash_fields.h"
#include "game/base/status.h"
#include "game/player/player.h"

#include <new>

using namespace chara;

// ---- the bomb ---------------------------------------------------------------------

int BombPirweInf::start(int s)
{
    BombBaseInf::start(s);
    g_soundCtrl.playSE(49, 0);
    createPlayerSprite(&sprites[1], side, kGlowScript, &motion.pos);
    sprites[0].deleteSprt();
    createPlayerSprite(&sprites[0], side, kEllipseScript, nullptr);
    duration = capacityDuration(side);
    angle = kAngle;
    SideStatusInf* st = row->status;
    const float g = static_cast<float>(st ? st->getGaugeMax() : 0);
    const float size = static_cast<float>(sizePercent(side)) * 0.01f;
    // Both growths last for duration, so it must be set before them. With g at 1000 and a size of
    // 100 percent the ellipse ends 153 across and 228 along its angle; at 50 percent both halve.
    interpStart(minorInterp, duration, kEaseIn2, 1.0f, (0.025f * g + 128.0f) * size);
    interpStart(majorInterp, duration, kEaseIn2, 1.0f, (0.1f * g + 128.0f) * size);
    timerSet(timer, 0);
    return 0;
}

void BombPirweInf::work()
{
    PlayerInf* p = row->player;
    if (p)
        timerSet(p->invincibleTimer, kInvincibleFrames);
    if (p)
        sprites[1].setEntityPos(p->pos);
    const float e1 = interpStep(minorInterp);
    const float e2 = interpStep(majorInterp);
    sprites[0].setScale(e1, 30.0f);
    sprites[0].setScale2(e2, 30.0f);
    // The ellipse follows the player.
    if (p)
        motion.pos = p->pos;
    sprites[0].setEntityPos(motion.pos);
    sprites[0].setRotationZ(kAngle);
    minor = e1;
    major = e2;
    // The semi-axis along the angle goes first, so e2 stands before e1. The angle is a quarter
    // turn, so swapping the two would lay the upright ellipse on its side.
    cancelEllipse(side, motion.pos, e2, e1, kAngle);
    addEllipseArea(side, motion.pos, e2, e1, kAngle, true);
}

void BombPirweInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, minorInterp);
    hashState(h, majorInterp);
    h.add(minor);
    h.add(major);
    h.add(angle);
}

// Returns null when the allocation fails, otherwise a bomb that has already been started.
BombBaseInf* makeBombPirwe(int side)
{
    auto* b = new (std::nothrow) BombPirweInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

int AuraPirweInf::start()
{
    sprite.deleteSprt();
    createPlayerSprite(&sprite, side, kScript, nullptr);
    const float s = static_cast<float>(sizePercent(side));
    interpStart(firstInterp, 30, kEaseIn4, 1.0f, 0.32f * s);
    interpStart(secondInterp, 30, kEaseIn4, 1.0f, 0.32f * s);
    if (PlayerInf* p = playerOf(side))
        motion.pos = p->pos;
    timerSet(timer, 0);
    phasesDone = 0;
    return 0;
}

int AuraPirweInf::update()
{
    const int t = timer.current;
    a1 = interpStep(firstInterp);
    a2 = interpStep(secondInterp);
    sprite.setScale(a1, 1.0f);
    sprite.setScale2(a2, 1.0f);
    if (PlayerInf* p = playerOf(side))
        motion.pos = p->pos;
    sprite.setEntityPos(motion.pos);
    // Each change once, on the first frame at or past its mark (a game
    // speed above 1 can step over a frame).
    const float s = static_cast<float>(sizePercent(side));
    // Starts from a1 and a2 as stepped above, so the outline never jumps. At 100 percent the
    // semi-axes grow to 32 and 32, head for 64 and 192 from frame 30, then for 80 and 16 from
    // frame 40.
    if (phasesDone == 0 && t >= 30) {
        interpStart(firstInterp, 10, kEaseOut3, a1, 0.64f * s);
        interpStart(secondInterp, 10, kEaseOut3, a2, 1.92f * s);
        phasesDone = 1;
    }
    // Not an else: if t goes from 29 straight to 41, both changes fall in this frame, and this one
    // replaces the growths just started.
    if (phasesDone == 1 && t >= 40) {
        interpStart(firstInterp, 10, kEaseIn3, a1, 0.8f * s);
        interpStart(secondInterp, 10, kEaseIn3, a2, 0.16f * s);
        phasesDone = 2;
    }
    timerTick(timer);
    return 0;
}

int AuraPirweInf::hitTestPoint(const Vec3Inf* p, float q)
{
    // Uses the sizes and position left by the last update, with the semi-axis along the angle
    // first, as in the bomb.
    return hitCircleEllipse(*p, q, motion.pos, a2, a1, kAngle) ? 1 : 0;
}

int AuraPirweInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    return hitRectEllipse(*centre, length, width, angle, motion.pos, a2, a1, kAngle) ? 1 : 0;
}

void AuraPirweInf::hashExtra(StateHash& h) const
{
    hashState(h, firstInterp);
    hashState(h, secondInterp);
    h.add(a1);
    h.add(a2);
    h.add(phasesDone);
}

AuraInf* makeAuraPirwe(int side)
{
    auto* a = new (std::nothrow) AuraPirweInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

const FlightLook EXPirweInf::kFlightLook = {
    100,
    60,
    Vec3Inf{100.0f, -400.0f, 0.0f},
    Vec3Inf{100.0f, 100.0f, 0.0f},
    FlightLook::kRivalFile3,
    17,
    true,
    "ExAttack",
    200,
    62,
};

int EXPirweInf::launch(const EnemyParamInf* block)
{
    if (isRoundOver() || !block)
        return 0;
    // Every flight lands at random near the top, whoever launched it: the
    // caller's block gets the new place too.
    launchInBand(kFlightLook, block, *this, 40.0f, 120.0f);
    return 0;
}

int EXPirweInf::launchSkill()
{
    timerSet(skillTimer, 0);
    skillState = 11;
    skillBusy = 1;
    // Without a player the skill still starts; only the invincibility is left out.
    if (PlayerInf* p = playerOf(side))
        timerSet(p->invincibleTimer, kInvincibleFrames);
    return 0;
}

int EXPirweInf::update()
{
    runPointBank(kThresholds);
    runBusyTimer(30, 40, 90, 100);
    return ExtraAttackCharaBaseInf::update();
}

ExtraAttackCharaBaseInf* makeExtraAttackPirwe(int side)
{
    auto* c = new (std::nothrow) EXPirweInf();
    if (c)
        c->init(side);
    return c;
}

/*
 * Runs a turning bar bomb, a leaning bar aura, and a controller that sends flights to the rival's
 * field and fires a skill. The start methods set up sprites and an eased size; the per-frame
 * methods step that size once and give the same value to the sprite and the collision shape. The
 * aura keeps its size in a member because its hit tests are called apart from update(). The
 * controller spends banked points first, then advances the blast ring and the shot timer. The make
 * functions return null when allocation fails.
 */
#include "game/chara/chara_brenzo.h"

#include "core/geometry.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/statehash_fields.h"
#include "game/base/status.h"
#include "game/player/ghost.h"
#include "game/player/player.h"

#include <new>

using namespace chara;

// ---- the bomb ---------------------------------------------------------------------

int BombBrenzoInf::start(int s)
{
    BombBaseInf::start(s);
    g_soundCtrl.playSE(49, 0);
    createPlayerSprite(&sprites[1], side, kFollowerScript, &motion.pos);
    sprites[0].deleteSprt();
    createPlayerSprite(&sprites[0], side, kBarScript, nullptr);
    computeDuration(180, 180);
    SideStatusInf* st = row->status;
    const float g = static_cast<float>(st ? st->getGaugeMax() : 0);
    // The scale eases from 1 to 64 + 0.016 x the gauge maximum in 20 frames: a maximum of 2500
    // ends at 104, a bar 416 long and 104 wide. Without a status record it ends at 64.
    interpStart(sizeInterp, 20, kEaseOut2, 1.0f, 64.0f + 0.016f * g);
    if (PlayerInf* p = row->player)
        motion.pos = p->pos;
    // Minus a quarter turn stands the bar upright; it then turns about 5 degrees per frame, a full
    // turn in 72 frames.
    motion.angle = -kPi / 2.0f;
    motion.flags |= kMotionTurning;
    motion.angularSpeed = kTurnPerFrame;
    return 0;
}

void BombBrenzoInf::work()
{
    motion.pos.y -= 1.0f;
    if (PlayerInf* p = row->player)
        sprites[1].setEntityPos(p->pos);
    const float s = interpStep(sizeInterp);
    sprites[0].setScale(s, s);
    sprites[0].setEntityPos(motion.pos);
    sprites[0].setRotationZ(motion.angle);
    cancelRect(side, motion.pos, 4.0f * s, s, motion.angle);
    // The area lives one frame, so it is added afresh on each call, with the size and angle just
    // drawn.
    addBoxArea(side, motion.pos, 4.0f * s, s, motion.angle, 1, 20, true);
    size = s;
}

void BombBrenzoInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, sizeInterp);
    h.add(size);
}

BombBaseInf* makeBombBrenzo(int side)
{
    auto* b = new (std::nothrow) BombBrenzoInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

int barTouchesRect(const Vec3Inf& at, float angle, float size, const Vec3Inf* centre,
                   float rectAngle, float length, float width)
{
    return hitRectRect(*centre, length, width, rectAngle, at, 4.0f * size, size, angle) ? 1 : 0;
}

int AuraBrenzoInf::start()
{
    sprite.deleteSprt();
    createPlayerSprite(&sprite, side, kScript, nullptr);
    interpStart(sizeInterp, 10, kEaseOut4, 1.0f, 50.0f);
    startLean(*this, tilt);
    return 0;
}

int AuraBrenzoInf::update()
{
    stepLean(*this, tilt);
    const float v = interpStep(sizeInterp);
    sprite.setScale(v, v);
    motion.updateVelocity();
    motion.applyVelocity();
    // The hit tests read this member, so it must hold the scale the sprite was given.
    size = v;
    sprite.setEntityPos(motion.pos);
    sprite.setRotationZ(motion.angle);
    timerTick(timer);
    return 0;
}

int AuraBrenzoInf::hitTestPoint(const Vec3Inf* pos, float q)
{
    return circleTouchesRect(*pos, q, motion.pos, motion.angle, 4.0f * size, size) ? 1 : 0;
}

int AuraBrenzoInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    return barTouchesRect(motion.pos, motion.angle, size, centre, angle, length, width);
}

void AuraBrenzoInf::hashExtra(StateHash& h) const
{
    hashState(h, sizeInterp);
    h.add(size);
    h.add(tilt);
}

AuraInf* makeAuraBrenzo(int side)
{
    auto* a = new (std::nothrow) AuraBrenzoInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

const FlightLook EXBrenzoInf::kFlightLook = {
    60,
    70,
    Vec3Inf{100.0f, 200.0f, 0.0f},
    Vec3Inf{100.0f, -300.0f, 0.0f},
    FlightLook::kRivalFile3,
    16,
    false,
    "ExAttack",
    200,
    -1,
};

// Once the round is over the request is dropped; the result is 0 either way.
int EXBrenzoInf::launch(const EnemyParamInf* block)
{
    if (!isRoundOver())
        newFlightOf<EXHalvikExtraInf>(kFlightLook, block, *this);
    return 0;
}

void EXBrenzoInf::placeLanding(EnemyParamInf& b)
{
    // Near the left edge first, then the right, in turn.
    const float r = randSignedUnit(g_randGame);
    // An odd launchCount lands at x 132 to 164, an even one at -164 to -132; y falls between 160
    // and 360.
    setLaunchFloat(b, 3, (launchCount & 1) ? 148.0f + 16.0f * r : 16.0f * r - 148.0f);
    setLaunchFloat(b, 4, 160.0f + 200.0f * randUnit(g_randGame));
    setLaunchWord(b, kLaunchColourWord, 1);
}

int EXBrenzoInf::launchSkill()
{
    if (PlayerInf* p = playerOf(side))
        motion.pos = p->pos;
    // A skill within the last one's 100 frames must not leave the old
    // second sprite behind for good.
    skillSprite2.deleteSprt();
    createPlayerSprite(&skillSprite2, side, kSecondScript, &motion.pos);
    skillSprite.deleteSprt();
    createPlayerSprite(&skillSprite, side, kRingScript, &motion.pos);
    // The radius and the countdown share kSkillFrames, so the ring reaches 190 as the countdown
    // runs out. Changing one length alone would cut the growth short or leave blasts running after
    // it has finished.
    interpStart(skillRadius, kSkillFrames, kEaseOut2, 20.0f, 190.0f);
    timerSet(skillCountdown, kSkillFrames);
    return 0;
}

int EXBrenzoInf::update()
{
    runPointBank(kThresholds);
    // A countdown at zero means no ring is running. Otherwise the current radius goes to
    // addGhost() and to the sprite before the countdown is stepped; the frame that reaches zero
    // deletes both sprites.
    if (skillCountdown.current > 0) {
        const float r = interpStep(skillRadius);
        if (g_ghostCtrl)
            g_ghostCtrl->addGhost(side, &motion.pos, 1, 0, kBlastReturn, 1, r);
        skillSprite.setScale(r, r);
        timerTickDown(skillCountdown);
        if (skillCountdown.current <= 0) {
            skillSprite.deleteSprt();
            skillSprite2.deleteSprt();
        }
    }
    // Independent of the ring: shots fire while skillTimer is below 50, and the timer goes idle
    // once it passes 60.
    runSkillTimer(skillState, 50, 60);
    return ExtraAttackCharaBaseInf::update();
}

void EXBrenzoInf::hashExtra(StateHash& h) const
{
    ShapeControllerInf::hashExtra(h);
    hashState(h, skillRadius);
    // The blast centre is kept from the start of the skill and decides where later blasts fall, so
    // it belongs to the hashed state.
    hashState(h, motion.pos);
}

ExtraAttackCharaBaseInf* makeExtraAttackBrenzo(int side)
{
    auto* c = new (std::nothrow) EXBrenzoInf();
    if (c)
        c->init(side);
    return c;
}

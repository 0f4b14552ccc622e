/*
 * Holds three circles in a wide triangle around the player for both bomb and aura, and sets the
 * flights' landing points near the rival. On each frame the lean eases, tarvilFigure turns it into
 * three centres, and sprites and hit checks use those centres with one common radius. The top
 * centre is kept in motion.pos and the other two in headPos, so the three must be updated
 * together. Bomb and aura differ in how far they lean and how large they grow.
 */
#include "game/chara/chara_tarvil.h"

#include "core/random.h"
#include "core/statehash_fields.h"

#include <algorithm>
#include <cmath>
#include <new>

using namespace chara;

namespace {

constexpr const char* kExAttack[] = {"ExAttack"};
constexpr Vec3Inf kFigure[3] = {{0, -128, 0}, {96, -40, 0}, {-96, -40, 0}};

} // namespace

// Turns the offsets about p, the player's point, and takes z from p alone. At 7 degrees the top
// circle goes from 0, -128 to about 15.6, -127.
void tarvilFigure(const Vec3Inf& p, float tilt, Vec3Inf (&out)[3])
{
    const float cs = std::cos(tilt), sn = std::sin(tilt);
    for (int i = 0; i < 3; ++i) {
        const Vec3Inf& o = kFigure[i];
        out[i] = Vec3Inf{p.x + o.x * cs - o.y * sn, p.y + o.x * sn + o.y * cs, p.z};
    }
}

// ---- the bomb ---------------------------------------------------------------------

int BombTarvilInf::start(int s)
{
    // Comes first because side, used from here on, is set through this call.
    const float g = startLateBomb(*this, s, kStartScript, kCircleScript, 180, 180);
    for (SprtID& h : headSprites) {
        h.deleteSprt();
        createPlayerSprite(&h, side, kCircleScript, nullptr);
    }
    tilt = leanTarget(side);
    // With g at 1000 the circles grow to a radius of 147.2. The lower centres are 104 from the
    // player and the top one 128, so at full size all three cover the player.
    startBombRadius(radiusInterp, duration, 128.0f + 0.0192f * g);
    motion.pos = playerPos(side);
    motion.angle = normalizeAngle(tilt);
    return 0;
}

void BombTarvilInf::work()
{
    tilt = leanStep(tilt, side);
    Vec3Inf c[3];
    tarvilFigure(playerPos(side), tilt, c);
    // From the first call on, motion.pos is the top circle and no longer the player's point that
    // start put there. It is rebuilt each time, so movement from elsewhere does not add up.
    motion.pos = c[0];
    motion.angle = tilt;
    headPos[0] = c[1];
    headPos[1] = c[2];
    const float r = interpStep(radiusInterp);
    SprtID* shown[3] = {&sprites[0], &headSprites[0], &headSprites[1]};
    for (int i = 0; i < 3; ++i) {
        shown[i]->setEntityPos(c[i]);
        shown[i]->setScale(r, 30.0f);
    }
    radius = r;
    for (const Vec3Inf& at : c) {
        cancelCircle(side, at, r);
        addCircleArea(side, at, r, 0.0f, 1, 10, true);
    }
}

void BombTarvilInf::finish()
{
    // The head sprites are separate from the bomb's sprites array, so they are interrupted here.
    for (SprtID& h : headSprites)
        h.interrupt1();
    finishWithInterrupt();
}

void BombTarvilInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, radiusInterp);
    h.add(tilt);
    h.add(radius);
    for (const Vec3Inf& p : headPos)
        hashState(h, p);
}

BombBaseInf* makeBombTarvil(int side)
{
    auto* b = new (std::nothrow) BombTarvilInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

int AuraTarvilInf::start()
{
    for (SprtID* c : {&sprite, &headSprites[0], &headSprites[1]}) {
        c->deleteSprt();
        createPlayerSprite(c, side, kScript, nullptr);
    }
    interpStart(radiusInterp, 10, kEaseOut2, 1.0f, 48.0f);
    motion.pos = playerPos(side);
    // Starts at the bomb's 7 degrees, leans on to 20.
    tilt = leanTarget(side);
    motion.angle = tilt;
    motion.speed = 0.0f;
    timerSet(timer, 0);
    return 0;
}

int AuraTarvilInf::update()
{
    tilt = leanStep(tilt, side, kLean);
    Vec3Inf c[3];
    tarvilFigure(playerPos(side), tilt, c);
    motion.pos = c[0];
    motion.angle = tilt;
    motion.updateVelocity();
    motion.applyVelocity();
    headPos[0] = c[1];
    headPos[1] = c[2];
    const float r = interpStep(radiusInterp);
    SprtID* shown[3] = {&sprite, &headSprites[0], &headSprites[1]};
    // Reads motion.pos after the velocity step rather than c[0], so the top circle is drawn
    // exactly where the hit tests look for it.
    const Vec3Inf* at[3] = {&motion.pos, &headPos[0], &headPos[1]};
    for (int i = 0; i < 3; ++i) {
        shown[i]->setEntityPos(*at[i]);
        shown[i]->setScale(r, 1.0f);
    }
    radius = r;
    timerTick(timer);
    return 0;
}

int AuraTarvilInf::releaseExtra()
{
    for (SprtID* c : {&sprite, &headSprites[0], &headSprites[1]})
        c->deleteSprt();
    return 0;
}

int AuraTarvilInf::hitTestPoint(const Vec3Inf* pos, float q)
{
    // At the full radius of 48 the player's own point is uncovered: the nearest centres are 104
    // away, so q must reach about 56 to touch there.
    for (const Vec3Inf* c : {&motion.pos, &headPos[0], &headPos[1]})
        if (circleTouchesPoint(*c, radius, *pos, q))
            return 1;
    return 0;
}

int AuraTarvilInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    for (const Vec3Inf* c : {&motion.pos, &headPos[0], &headPos[1]})
        if (circleTouchesRect(*c, radius, *centre, angle, length, width))
            return 1;
    return 0;
}

void AuraTarvilInf::hashExtra(StateHash& h) const
{
    hashState(h, radiusInterp);
    h.add(radius);
    h.add(tilt);
    for (const Vec3Inf& p : headPos)
        hashState(h, p);
}

AuraInf* makeAuraTarvil(int side)
{
    auto* a = new (std::nothrow) AuraTarvilInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

const ShapeFlightKind EXTarvilInf::kFlightKind = {18, true, kExAttack, 1, 4000};

void EXTarvilInf::placeLanding(EnemyParamInf& b)
{
    const Vec3Inf rival = playerPos(1 - side);
    // Both results are clamped to stay in the field. A rival at x 100 with a draw of 0.75 gives
    // 196, cut to 150; at y 60 the same draw gives -36, raised to 0.
    const float x = rival.x + randSignedUnit(g_randGame) * 128.0f;
    const float y = rival.y - randUnit(g_randGame) * 128.0f;
    setLaunchFloat(b, 3, std::clamp(x, -150.0f, 150.0f));
    setLaunchFloat(b, 4, std::clamp(y, 0.0f, 448.0f));
    setLaunchFloat(b, 5, rival.z);
}

int EXTarvilInf::update()
{
    runPointBank(kThresholds);
    runSkill(60, 70, 10, 15);
    return ExtraAttackCharaBaseInf::update();
}

ExtraAttackCharaBaseInf* makeExtraAttackTarvil(int side)
{
    auto* c = new (std::nothrow) EXTarvilInf();
    if (c)
        c->init(side);
    return c;
}

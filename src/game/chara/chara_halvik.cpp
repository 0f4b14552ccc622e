/*
 * A box bomb and a projectile aura that fly from the player, and a controller that launches
 * flights and sets off the aura's second shape, a burst. Bomb and aura both take their heading
 * from halvik::launchAngle at the moment of launch, so later steps of the player do not steer
 * them. Each frame an interpolated size goes to the sprite and is stored, while motion carries the
 * position. The skill reaches the burst through the row's auraCtrl, and the aura runs it in
 * updateExtra, apart from the projectile's update.
 */
#include "game/chara/chara_halvik.h"

#include "core/geometry.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/statehash_fields.h"
#include "game/base/status.h"
#include "game/player/player.h"

#include <cmath>
#include <new>

using namespace chara;

namespace {

constexpr float kUpLeft = -1.6755161f;  // -96 degrees
constexpr float kUpRight = -1.4660766f; // -84 degrees
constexpr float kUp = -1.5707964f;
constexpr int kSoundSkill = 30;
// Far enough out that the projectile's hit box, 25 to each side of its centre at full size, lies
// wholly above y 0 before it is launched again.
constexpr float kLeaveTop = -60.0f;

} // namespace

// y grows downwards, so -90 degrees is straight up. Steps from -0.1 to 0.1 count as standing
// still, as does a missing player; a step of -0.5 turns the heading 6 degrees to the left.
float halvik::launchAngle(int side)
{
    PlayerInf* p = playerOf(side);
    const float step = p ? p->step[0] : 0.0f;
    if (step < -0.1f)
        return kUpLeft;
    if (step > 0.1f)
        return kUpRight;
    return kUp;
}

// ---- the bomb ---------------------------------------------------------------------

int BombHalvikInf::start(int s)
{
    BombBaseInf::start(s);
    g_soundCtrl.playSE(49, 0);
    createPlayerSprite(&sprites[1], side, kGlowScript, &motion.pos);
    sprites[0].deleteSprt();
    createPlayerSprite(&sprites[0], side, kBoxScript, nullptr);
    computeDuration(180, 180);
    SideStatusInf* st = row->status;
    const float g = static_cast<float>(st ? st->getGaugeMax() : 0);
    // A gauge maximum of 10000 gives 256 + 64 = 320, so the full box is 640 long and 320 wide.
    interpStart(boxInterp, 20, kEaseOut2, 1.0f, 0.0256f * g + 64.0f);
    if (PlayerInf* p = row->player)
        motion.pos = p->pos;
    motion.speed = 1.0f;
    motion.angle = halvik::launchAngle(side);
    return 0;
}

int BombHalvikInf::update()
{
    // The box keeps flying through the closing frames too.
    motion.updateVelocity();
    motion.applyVelocity();
    return CharaBombInf::update();
}

void BombHalvikInf::work()
{
    // Sixty frames of 0.05 take the speed from 1 to about 4. Braking by 0.035 then needs about 115
    // frames to use that up.
    if (timer.current < 60)
        motion.speed += 0.05f;
    else if (motion.speed > 0.0f)
        motion.speed -= 0.035f; // may end just below 0, and stays there
    if (PlayerInf* p = row->player) {
        // Set afresh every frame, so the player's protection runs on for kInvincibleFrames after
        // the last call. The glow stays with the player while the box flies off.
        timerSet(p->invincibleTimer, kInvincibleFrames);
        sprites[1].setEntityPos(p->pos);
    }
    const float v = interpStep(boxInterp);
    sprites[0].setScale(v, v);
    sprites[0].setEntityPos(motion.pos);
    sprites[0].setRotationZ(motion.angle);
    size = v;
    cancelRect(side, motion.pos, 2.0f * v, v, motion.angle);
    addBoxArea(side, motion.pos, 2.0f * v, v, motion.angle, 1, 20, true);
}

void BombHalvikInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, boxInterp);
    h.add(size);
}

BombBaseInf* makeBombHalvik(int side)
{
    auto* b = new (std::nothrow) BombHalvikInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

namespace {

// Used for the first launch and for each relaunch, so the projectile always starts small, at speed
// 1, with a heading read anew from the player's step.
void launchProjectile(AuraHalvikInf& a)
{
    interpStart(a.projectileInterp, 10, kEaseOut4, 1.0f, 50.0f);
    if (PlayerInf* p = playerOf(a.side))
        a.motion.pos = p->pos;
    a.motion.angle = halvik::launchAngle(a.side);
    a.motion.speed = 1.0f;
}

} // namespace

int AuraHalvikInf::start()
{
    sprite.deleteSprt();
    createPlayerSprite(&sprite, side, kScript, nullptr);
    launchProjectile(*this);
    timerSet(timer, 0);
    return 0;
}

int AuraHalvikInf::update()
{
    // Off the top of the field: launched again from the player.
    if (motion.pos.y < kLeaveTop)
        launchProjectile(*this);
    const float v = interpStep(projectileInterp);
    sprite.setScale(v, v);
    motion.updateVelocity();
    motion.applyVelocity();
    // Raised after the move, so the first move uses the launch speed and the next ones 1.1, 1.2
    // and so on. A straight climb of 460 takes about 87 moves.
    motion.speed += 0.1f;
    size = v;
    sprite.setEntityPos(motion.pos);
    sprite.setRotationZ(motion.angle);
    timerTick(timer);
    return 0;
}

int AuraHalvikInf::updateExtra()
{
    // At 0 the burst is over and its radius and sprite are left as they are. The countdown and the
    // interpolator both last kBurstFrames, so the circle nears 300, at about 5 a frame, just as
    // the count runs out.
    if (burstCountdown <= 0)
        return 0;
    const float b = interpStep(burstInterp);
    burstSprite.setScale(b, b);
    burstRadius = b;
    burstSprite.setEntityPos(burstMotion.pos);
    --burstCountdown;
    return 0;
}

int AuraHalvikInf::hitTestPoint(const Vec3Inf* p, float q)
{
    // The burst is tested first, so a point inside both shapes gives kPurify and not the plain hit
    // of 1.
    if (burstCountdown != 0) {
        const float dx = p->x - burstMotion.pos.x, dy = p->y - burstMotion.pos.y;
        if ((q + burstRadius) * (q + burstRadius) >= dx * dx + dy * dy)
            return kPurify;
    }
    // The projectile: a box 2 size wide and size high, axis-aligned.
    const float v = size;
    const float dx = p->x - motion.pos.x, dy = p->y - motion.pos.y;
    const float hw = v, hh = v / 2.0f;
    // The box is widened by q sideways, then up and down, which leaves its corners to the loop
    // below. With size 50 and q 10, an offset of (55, 20) hits here; (55, 30) does not, but lies
    // about 7.1 from the corner (50, 25) and hits there.
    if ((hw + q >= std::fabs(dx) && hh >= std::fabs(dy)) ||
        (hw >= std::fabs(dx) && hh + q >= std::fabs(dy)))
        return 1;
    for (float sy : {-1.0f, 1.0f})
        for (float sx : {-1.0f, 1.0f}) {
            const float a = dy - sy * hh, b = dx - sx * hw;
            if (q * q > a * a + b * b)
                return 1;
        }
    return 0;
}

int AuraHalvikInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    // Angle 0 matches the upright box of the point test, although the sprite may be turned by 6
    // degrees. The burst plays no part against rectangles.
    return hitRectRect(*centre, length, width, angle, motion.pos, 2.0f * size, size, 0.0f) ? 1 : 0;
}

int AuraHalvikInf::releaseSprite()
{
    // Unlike releaseExtra, this takes the burst's sprite as well.
    sprite.deleteSprt();
    burstSprite.deleteSprt();
    return 0;
}

void AuraHalvikInf::startBurst()
{
    // A burst over a running one: the old sprite goes first, or a held
    // script would live for ever.
    burstSprite.deleteSprt();
    createPlayerSprite(&burstSprite, side, kBurstScript, nullptr);
    interpStart(burstInterp, kBurstFrames, kEaseLinear, 1.0f, 300.0f);
    if (PlayerInf* p = playerOf(side))
        burstMotion.pos = p->pos;
    // The countdown is the burst's switch: updateExtra, isActive and hitTestPoint all go by it.
    burstCountdown = kBurstFrames;
}

void AuraHalvikInf::hashExtra(StateHash& h) const
{
    hashState(h, projectileInterp);
    h.add(size);
    h.add(burstCountdown);
    hashState(h, burstInterp);
    h.add(burstRadius);
    hashState(h, burstMotion.pos);
}

AuraInf* makeAuraHalvik(int side)
{
    auto* a = new (std::nothrow) AuraHalvikInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

const FlightLook EXHalvikInf::kFlightLook = {
    60,
    70,
    Vec3Inf{100.0f, 200.0f, 0.0f},
    Vec3Inf{100.0f, -300.0f, 0.0f},
    FlightLook::kRivalFile3,
    31,
    false,
    "ExAttack",
    200,
    -1,
};

int EXHalvikInf::launchSkill()
{
    g_soundCtrl.playSE(kSoundSkill, sidePan(side));
    // Only this character's aura has a burst; with another or none the
    // skill still counts.
    AuraCtrlInf* c = row->auraCtrl;
    // dynamic_cast gives null for an aura of another class, so this one test covers no controller,
    // no aura and a different aura.
    if (auto* a = c ? dynamic_cast<AuraHalvikInf*>(c->aura) : nullptr)
        a->startBurst();
    return 0;
}

int EXHalvikInf::launch(const EnemyParamInf* block)
{
    if (!isRoundOver())
        newFlightOf<EXHalvikExtraInf>(kFlightLook, block, *this);
    return 0;
}

void EXHalvikInf::placeLanding(EnemyParamInf& b)
{
    // The draws go into locals first, which fixes their order in the random stream. The landing is
    // up to 132 to either side and 0 to 128 down.
    const float s = randSignedUnit(g_randGame);
    const float r = randUnit(g_randGame);
    setLaunchFloat(b, 3, 132.0f * s);
    setLaunchFloat(b, 4, 128.0f * r);
    setLaunchFloat(b, 5, 0.0f);
    setLaunchWord(b, kLaunchColourWord, 1);
}

int EXHalvikInf::update()
{
    runPointBank(kThresholds);
    runSkillTimer(skillState, 10, 10);
    return ExtraAttackCharaBaseInf::update();
}

ExtraAttackCharaBaseInf* makeExtraAttackHalvik(int side)
{
    auto* c = new (std::nothrow) EXHalvikInf();
    if (c)
        c->init(side);
    return c;
}

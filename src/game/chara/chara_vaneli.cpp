/*
 * Builds a bomb ring and an aura circle that both follow the player, and a controller that throws
 * orbs and starts a skill object. The ring and the aura copy the player's position on each call
 * and keep the radius they reached for later use. launchSkill() fills a parameter block,
 * initialises the skill object with it and puts the object in the controller's list. That object
 * then runs on its own timer: orbs spread and close in over the first 60 frames, and a blast
 * follows for 60 more.
 */
#include "game/chara/chara_vaneli.h"

#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/statehash_fields.h"
#include "game/base/status.h"
#include "game/player/player.h"

#include <cmath>
#include <cstring>
#include <new>

using namespace chara;

namespace {

constexpr int kSoundSkillLoop = 49;
constexpr int kSoundSkillEnd = 44;
constexpr int kSkillBlastFrames = 60;
constexpr int kReleasePattern = 10;
constexpr int kReleaseFrames = 21; // pattern 10 on frames 0..20

} // namespace

// ---- the bomb ---------------------------------------------------------------------

int BombVaneliInf::start(int s)
{
    BombBaseInf::start(s);
    g_soundCtrl.playSE(49, 0);
    createPlayerSprite(&sprites[1], side, kGlowScript, &motion.pos);
    sprites[0].deleteSprt();
    createPlayerSprite(&sprites[0], side, kRingScript, nullptr);
    duration = capacityDuration(side);
    SideStatusInf* st = row->status;
    const float g = static_cast<float>(st ? st->getGaugeMax() : 0);
    // At a gauge maximum of 1000 the radius ends at 56 + 128 = 184 and the thickness at 8 + 16 =
    // 24. The duration has to be set before this, as both interpolations take it.
    interpStart(ringRadius, duration, kEaseOut2, 1.0f, 0.056f * g + 128.0f);
    interpStart(ringThickness, duration, kEaseOut2, 1.0f, 0.008f * g + 16.0f);
    if (PlayerInf* p = row->player)
        motion.pos = p->pos;
    timerSet(timer, 0);
    return 0;
}

void BombVaneliInf::work()
{
    PlayerInf* p = row->player;
    if (p)
        timerSet(p->invincibleTimer, kInvincibleFrames);
    // The ring follows the player.
    if (p)
        sprites[1].setEntityPos(p->pos);
    const float r = interpStep(ringRadius);
    const float w = interpStep(ringThickness);
    sprites[0].setScale(r, w);
    // Without a player the ring stays at its last position and goes on growing and striking there.
    if (p)
        motion.pos = p->pos;
    sprites[0].setEntityPos(motion.pos);
    radius = r;
    cancelCircle(side, motion.pos, r);
    addCircleArea(side, motion.pos, r, 0.0f, 1, 10, true);
}

void BombVaneliInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, ringRadius);
    hashState(h, ringThickness);
    h.add(radius);
}

BombBaseInf* makeBombVaneli(int side)
{
    auto* b = new (std::nothrow) BombVaneliInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

int AuraVaneliInf::start()
{
    sprite.deleteSprt();
    createPlayerSprite(&sprite, side, kScript, nullptr);
    interpStart(radiusInterp, 20, kEaseOut2, 1.0f, 0.64f * static_cast<float>(sizePercent(side)));
    if (PlayerInf* p = playerOf(side))
        motion.pos = p->pos;
    return 0;
}

int AuraVaneliInf::update()
{
    const float r = interpStep(radiusInterp);
    sprite.setScale(r, r);
    if (PlayerInf* p = playerOf(side))
        motion.pos = p->pos;
    sprite.setEntityPos(motion.pos);
    radius = r;
    timerTick(timer);
    return 0;
}

int AuraVaneliInf::hitTestPoint(const Vec3Inf* pos, float q)
{
    // The sum of the two squares, not the square of the sum.
    const float dx = motion.pos.x - pos->x, dy = motion.pos.y - pos->y;
    // With radius 40 and q 30 the reach is the root of 1600 + 900, which is 50 and not 70. The
    // comparison is strict, so a point at exactly 50 misses.
    return radius * radius + q * q > dx * dx + dy * dy ? 1 : 0;
}

int AuraVaneliInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    return circleTouchesRect(motion.pos, radius, *centre, angle, length, width) ? 1 : 0;
}

void AuraVaneliInf::hashExtra(StateHash& h) const
{
    hashState(h, radiusInterp);
    h.add(radius);
}

AuraInf* makeAuraVaneli(int side)
{
    auto* a = new (std::nothrow) AuraVaneliInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the skill object -----------------------------------------------------------

EXReigekiInf::~EXReigekiInf()
{
    for (SprtID& o : orbs)
        o.deleteSprt();
}

float EXReigekiInf::orbitAngle() const
{
    float a;
    // The angle is kept as the raw bits of a float in the 32-bit charaWord. memcpy moves those
    // bits unchanged, where a plain conversion would turn the number itself into an integer. Read
    // and write it only through this pair of methods.
    std::memcpy(&a, &charaWord, 4);
    return a;
}

void EXReigekiInf::setOrbitAngle(float a)
{
    std::memcpy(&charaWord, &a, 4);
}

Vec3Inf EXReigekiInf::orbAt(int k, float r) const
{
    // The orbs stand a third of a turn apart. With an orbit angle of 0 and r = 64, orb 1 is at 120
    // degrees, so 32 to the left of the centre and about 55.4 further along y.
    const float b = normalizeAngle(orbitAngle() + static_cast<float>(k) * 2.0f * kPi / 3.0f);
    return Vec3Inf{motion.pos.x + r * std::cos(b), motion.pos.y + r * std::sin(b), motion.pos.z};
}

int EXReigekiInf::init(const EnemyParamInf* block)
{
    // The base takes the block first, since the position and the side used below come from what it
    // was given.
    ExtraAttackBaseInf::init(block);
    flightDuration = kDuration;
    motion.pos = params.pos;
    for (SprtID& o : orbs)
        createPlayerSprite(&o, side, kOrbScript, &motion.pos);
    // Covers only the outward half, 30 of the 60 frames; update() starts the way back.
    interpStart(orbitRadius, kDuration / 2, kEaseIn2, 0.0f, kOrbRadius);
    const double u = static_cast<double>(rand32(g_randGame));
    // Maps a 32-bit random number to an angle from -pi up to pi: 0 gives -pi, 2147483648 gives 0
    // and 3221225472 gives a quarter turn. The double keeps the full 32 bits until the final cast.
    setOrbitAngle(normalizeAngle(static_cast<float>(u * 2.0 * kPi / 4294967296.0) - kPi));
    g_soundCtrl.playSE(kSoundSkillLoop, 0);
    return 0;
}

int EXReigekiInf::update()
{
    const int t = timer.current;
    const int d = flightDuration;
    if (isRoundOver() || t >= d + kSkillBlastFrames)
        return -1;
    // A game speed above 1 can step over a frame: each step comes on the
    // first frame at or past it.
    if (t >= d && !endDone) {
        // The time test stays true on later frames, so this flag is what keeps the sprites and
        // sounds from being triggered again. halfDone does the same for the turn inward.
        endDone = 1;
        for (SprtID& o : orbs)
            o.interrupt1();
        g_soundCtrl.stopSE(kSoundSkillLoop);
        g_soundCtrl.playSE(kSoundSkillEnd, sidePan(side));
    }
    if (t >= d / 2 && !halfDone) {
        halfDone = 1;
        interpStart(orbitRadius, d / 2, kEaseIn2, kOrbRadius, 0.0f);
    }
    const float r = interpStep(orbitRadius);
    Vec3Inf at[3];
    for (int k = 0; k < 3; ++k) {
        at[k] = orbAt(k, r);
        orbs[k].setEntityPos(at[k]);
    }
    // Turns the orbit by 10 degrees for the next update. It comes after the positions are taken,
    // so the sprites and the areas of this update share the same places.
    setOrbitAngle(normalizeAngle(orbitAngle() + kPi / 18.0f));
    if (t < d) {
        for (const Vec3Inf& o : at) {
            cancelCircle(side, o, kOrbRadius);
            addCircleArea(side, o, kOrbRadius, 0.0f, 1, 10, false);
        }
    } else {
        // The cancel radius grows from 128 in whole units, because the division is done on
        // integers: 30 frames into the blast it is 128 + 1920 / 60 = 160, and at 59 frames 128 +
        // 62 = 190. The orbit has closed to 0 by then, so at[0] is the centre. The strike keeps
        // its own radius of 64.
        const float c = static_cast<float>(128 + (t - d) * 64 / 60);
        cancelCircle(side, at[0], c);
        addCircleArea(side, at[0], kOrbRadius, 3.0f, 30, 10, false);
    }
    timerTick(timer);
    return 0;
}

int EXReigekiInf::destroy()
{
    // The destructor deletes the orbs as well, so they go whichever way the object ends.
    for (SprtID& o : orbs)
        o.deleteSprt();
    return ExtraAttackBaseInf::destroy();
}

void EXReigekiInf::hashExtra(StateHash& h) const
{
    hashState(h, orbitRadius);
    h.add(endDone);
    h.add(halfDone);
}

// ---- the controller ---------------------------------------------------------------

const FlightLook EXVaneliInf::kOrbLook = {
    100,
    60,
    Vec3Inf{100.0f, -400.0f, 0.0f},
    Vec3Inf{100.0f, 100.0f, 0.0f},
    FlightLook::kBulletType,
    0,
    true,
    "ExtraAttack00",
    200,
    -1,
};

int EXVaneliInf::setTarget(const Vec3Inf* pos)
{
    timerSet(skillTimer, 0);
    if (pos)
        targetPoint = *pos;
    return 0;
}

int EXVaneliInf::launchSkill()
{
    // Accepted even while the round is over, when nothing is made.
    if (isRoundOver())
        return 0;
    auto* o = new (std::nothrow) EXReigekiInf();
    if (!o)
        return 0;
    EnemyParamInf b;
    b.clear();
    // The position is copied, so the skill stays where the player stood at launch. Without a
    // player the cleared block's position is used.
    if (PlayerInf* p = playerOf(side))
        b.pos = p->pos;
    setLaunchWord(b, kLaunchSideWord, side);
    setLaunchWord(b, kLaunchMarkerWord, 1);
    o->init(&b);
    // Linked only after init(), so the list does not hold an object that is not yet set up.
    listPushFront(objects, &o->link);
    return 0;
}

int EXVaneliInf::launch(const EnemyParamInf* block)
{
    if (!isRoundOver())
        newFlight(kOrbLook, block, *this);
    return 0;
}

void EXVaneliInf::placeLanding(EnemyParamInf& b)
{
    placeNearTop(b);
    setLaunchWord(b, kLaunchTypeWord, kOrbType);
}

int EXVaneliInf::update()
{
    runPointBank(kThresholds);
    runSkillTimer(kReleasePattern, kReleaseFrames, kReleaseFrames - 1);
    return ExtraAttackCharaBaseInf::update();
}

ExtraAttackCharaBaseInf* makeExtraAttackVaneli(int side)
{
    auto* c = new (std::nothrow) EXVaneliInf();
    if (c)
        c->init(side);
    return c;
}

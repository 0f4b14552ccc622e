#include "game/chara/chara_late.h"

#include "core/random.h"
#include "core/sound.h"
#include "core/statehash_fields.h"
#include "game/base/status.h"
#include "game/player/player.h"

#include <cmath>

namespace chara {

namespace {

constexpr const char* kExAttack[] = {"ExAttack"};
constexpr int kWrapSteps = 33;
constexpr int kSoundBombLoop = 49;
constexpr float kOptionUnit = 0.0078125f; // option records are in 1/128 units

} // namespace

const ShapeFlightKind kLintraFlight = {12, true, kExAttack, 1, 4000};

float leanTarget(int side, float angle)
{
    const PlayerInf* p = playerOf(side);
    const float step = p ? p->step[0] : 0.0f;
    if (step < -0.1f)
        return -angle;
    if (step > 0.1f)
        return angle;
    return 0.0f;
}

float leanStep(float tilt, int side, float angle)
{
    return wrapAngle(tilt + (leanTarget(side, angle) - tilt) * kLeanRate, kWrapSteps);
}

float startLateBomb(BombBaseInf& bomb, int side, int startScript, int shapeScript, int base,
                    int minimum)
{
    bomb.BombBaseInf::start(side);
    g_soundCtrl.playSE(kSoundBombLoop, 0);
    createPlayerSprite(&bomb.sprites[1], side, startScript, &bomb.motion.pos);
    bomb.sprites[0].deleteSprt();
    createPlayerSprite(&bomb.sprites[0], side, shapeScript, nullptr);
    bomb.computeDuration(base, minimum);
    SideStatusInf* st = bomb.row ? bomb.row->status : nullptr;
    return static_cast<float>(st ? st->getGaugeMax() : 0);
}

void startBombRadius(InterpInf<float>& interp, int duration, float to)
{
    interpStart(interp, duration, kEaseOut2, 24.0f, to);
}

Vec3Inf behindOf(const Vec3Inf& p, float behind, float tilt)
{
    return Vec3Inf{p.x - behind * std::sin(tilt), p.y + behind * std::cos(tilt), p.z};
}

Vec3Inf LeaningCircleBombInf::centre() const
{
    return shape.behind == 0.0f ? playerPos(side) : behindOf(playerPos(side), shape.behind, tilt);
}

int LeaningCircleBombInf::start(int s)
{
    const float g = startLateBomb(*this, s, shape.startScript, shape.circleScript,
                                  shape.durationBase, shape.durationMinimum);
    tilt = leanTarget(side);
    startBombRadius(radiusInterp, duration, shape.radiusBase + shape.radiusPerGauge * g);
    motion.pos = playerPos(side);
    motion.angle = normalizeAngle(tilt);
    return 0;
}

void LeaningCircleBombInf::work()
{
    tilt = leanStep(tilt, side);
    motion.pos = centre();
    motion.angle = tilt;
    const float r = interpStep(radiusInterp);
    sprites[0].setEntityPos(motion.pos);
    sprites[0].setScale(r, 30.0f);
    sprites[0].setRotationZ(tilt);
    motion.updateVelocity();
    motion.applyVelocity();
    radius = r;
    cancelCircle(side, motion.pos, r);
    addCircleArea(side, motion.pos, r, 0.0f, 1, shape.damage, true);
}

void LeaningCircleBombInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, radiusInterp);
    h.add(tilt);
    h.add(radius);
}

Vec3Inf optionPos(int side, int option)
{
    const PlayerInf* p = playerOf(side);
    if (!p)
        return Vec3Inf{};
    const PlayerOptionInf& o = p->options[option];
    return Vec3Inf{static_cast<float>(o.current[0]) * kOptionUnit,
                   static_cast<float>(o.current[1]) * kOptionUnit, 0.0f};
}

Vec3Inf playerPos(int side)
{
    const PlayerInf* p = playerOf(side);
    return p ? p->pos : Vec3Inf{};
}

void LateControllerInf::runSkill(int skillBelow, int skillStop, int releaseBelow, int releaseStop)
{
    const int t = skillTimer.current;
    if (t < 0)
        return;
    const bool skill = skillBusy != 0;
    if (t < (skill ? skillBelow : releaseBelow))
        if (PlayerInf* p = playerOf(side))
            p->shots.fire(t, t, skillState);
    timerTick(skillTimer);
    if (skillTimer.current > (skill ? skillStop : releaseStop)) {
        timerSet(skillTimer, -1);
        skillBusy = 0;
    }
}

void LateControllerInf::topBand(EnemyParamInf& b)
{
    setLaunchFloat(b, 3, 128.0f * randSignedUnit(g_randGame));
    setLaunchFloat(b, 4, 32.0f * randUnit(g_randGame));
}

} // namespace chara

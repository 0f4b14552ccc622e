#include "game/chara/chara_dulvar.h"

#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/statehash_fields.h"
#include "game/base/status.h"
#include "game/enemy/enemy.h"
#include "game/field/hit.h"
#include "game/player/player.h"

#include <cmath>
#include <new>

using namespace chara;

namespace {

constexpr int kSoundSkill = 29;
constexpr float kPanPerUnit = 5.2083335f;
// The area's flags: bit 0x100 off, 0x2C0 on.
constexpr uint32_t kSkillFlagsOff = 0x100;
constexpr uint32_t kSkillFlagsOn = 0x2C0;

} // namespace

namespace chara {

Vec3Inf spiritTarget(int side, const Vec3Inf& from)
{
    PlayerInf* p = playerOf(side);
    const Vec3Inf home = p ? p->pos : from;
    EnemyCtrlInf* own = sideTaskRow(side)->enemyCtrl;
    const int32_t id = own ? own->findNearestGhost(&from) : 0;
    if (id == 0)
        return home;
    for (int s = 0; s < 2; ++s)
        if (EnemyCtrlInf* m = sideTaskRow(s)->enemyCtrl)
            if (EnemyInf* e = m->findEnemy(id))
                return e->motion.pos;
    return home;
}

void stepTowards(Vec3Inf& pos, const Vec3Inf& target, float speed)
{
    Vec3Inf d{target.x - pos.x, target.y - pos.y, target.z - pos.z};
    if (d.x * d.x + d.y * d.y > speed * speed) {
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (len >= 0.01f)
            d = Vec3Inf{d.x / len, d.y / len, d.z / len};
        d = Vec3Inf{d.x * speed, d.y * speed, d.z * speed};
    }
    pos = Vec3Inf{pos.x + d.x, pos.y + d.y, pos.z + d.z};
}

} // namespace chara

// ---- the bomb ---------------------------------------------------------------------

int BombDulvarInf::start(int s)
{
    BombBaseInf::start(s);
    g_soundCtrl.playSE(49, 0);
    createPlayerSprite(&sprites[1], side, kGlowScript, &motion.pos);
    sprites[0].deleteSprt();
    createPlayerSprite(&sprites[0], side, kRingScript, nullptr);
    duration = capacityDuration(side);
    SideStatusInf* st = row->status;
    const float g = static_cast<float>(st ? st->getGaugeMax() : 0);
    interpStart(radiusInterp, duration, kEaseOut2, 1.0f, 0.02f * g + 80.0f);
    interpStart(thicknessInterp, duration, kEaseOut2, 1.0f, 0.004f * g + 16.0f);
    timerSet(timer, 0);
    return 0;
}

void BombDulvarInf::work()
{
    PlayerInf* p = row->player;
    if (p)
        timerSet(p->invincibleTimer, kInvincibleFrames);
    stepTowards(motion.pos, spiritTarget(side, motion.pos), kSpeed);
    if (p)
        sprites[1].setEntityPos(p->pos);
    const float r = interpStep(radiusInterp);
    const float w = interpStep(thicknessInterp);
    sprites[0].setScale(r, w);
    sprites[0].setEntityPos(motion.pos);
    radius = r;
    cancelCircle(side, motion.pos, r);
    addCircleArea(side, motion.pos, r, 0.0f, 1, 10, true);
}

void BombDulvarInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, radiusInterp);
    hashState(h, thicknessInterp);
    h.add(radius);
}

BombBaseInf* makeBombDulvar(int side)
{
    auto* b = new (std::nothrow) BombDulvarInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

int AuraDulvarInf::start()
{
    sprite.deleteSprt();
    createPlayerSprite(&sprite, side, kScript, nullptr);
    interpStart(radiusInterp, 30, kEaseOut4, 1.0f, 0.32f * static_cast<float>(sizePercent(side)));
    if (PlayerInf* p = playerOf(side))
        motion.pos = p->pos;
    timerSet(timer, 0);
    return 0;
}

int AuraDulvarInf::update()
{
    const float r = interpStep(radiusInterp);
    sprite.setScale(r, 1.0f);
    radius = r;
    // It leaves the player from the third charging frame on.
    if (timer.current > 1)
        stepTowards(motion.pos, spiritTarget(side, motion.pos), kSpeed);
    else if (PlayerInf* p = playerOf(side))
        motion.pos = p->pos;
    sprite.setEntityPos(motion.pos);
    timerTick(timer);
    return 0;
}

int AuraDulvarInf::hitTestPoint(const Vec3Inf* pos, float q)
{
    return circleTouchesPoint(motion.pos, radius, *pos, q) ? 1 : 0;
}

int AuraDulvarInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    return circleTouchesRect(motion.pos, radius, *centre, angle, length, width) ? 1 : 0;
}

void AuraDulvarInf::hashExtra(StateHash& h) const
{
    hashState(h, radiusInterp);
    h.add(radius);
}

AuraInf* makeAuraDulvar(int side)
{
    auto* a = new (std::nothrow) AuraDulvarInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

const FlightLook EXDulvarInf::kFlightLook = {
    100,
    60,
    Vec3Inf{100.0f, -400.0f, 0.0f},
    Vec3Inf{100.0f, 100.0f, 0.0f},
    FlightLook::kRivalFile3,
    11,
    false,
    "ExAttack",
    200,
    62,
};

HitInf* EXDulvarInf::skillArea()
{
    HitCtrlInf* h = skillHitId ? sideTaskRow((skillHitId >> 16) & 1)->hitCtrl : nullptr;
    return h ? h->findHit(skillHitId) : nullptr;
}

int EXDulvarInf::launchSkill()
{
    // A skill over a running one first lets the old area and sprite go:
    // otherwise the old area would keep its last radius to its lifetime.
    if (HitInf* old = skillArea())
        old->release();
    skillSprite.deleteSprt();
    skillHitId = 0;

    if (PlayerInf* p = playerOf(side))
        motion.pos = p->pos;
    g_soundCtrl.playSE(kSoundSkill, static_cast<int>(motion.pos.x * kPanPerUnit));
    createPlayerSprite(&skillSprite, side, kSkillScript, &motion.pos);
    if (PlayerInf* p = playerOf(side))
        timerSet(p->invincibleTimer, CharaBombInf::kInvincibleFrames);
    if (HitCtrlInf* h = row->hitCtrl) {
        h->addCircleHit(&skillHitId, kSkillRadius, motion.pos, 0.0f, kSkillLifetime, 1);
        if (HitInf* a = skillArea())
            a->kind = (a->kind & ~kSkillFlagsOff) | kSkillFlagsOn;
    }
    skillBusy = 1;
    return 0;
}

int EXDulvarInf::launch(const EnemyParamInf* block)
{
    if (isRoundOver() || !block)
        return 0;
    // Every flight lands in the middle band, whoever launched it.
    auto* b = const_cast<EnemyParamInf*>(block);
    const float s = randSignedUnit(g_randGame);
    const float r = randUnit(g_randGame);
    setLaunchFloat(*b, 3, 120.0f * s);
    setLaunchFloat(*b, 4, 180.0f * r + 120.0f);
    newFlight(kFlightLook, b, *this);
    return 0;
}

void EXDulvarInf::placeLanding(EnemyParamInf& b)
{
    const float r = randUnit(g_randGame);
    const float s = randSignedUnit(g_randGame);
    setLaunchFloat(b, 3, 160.0f * s);
    setLaunchFloat(b, 4, 60.0f * r);
    setLaunchFloat(b, 5, 0.0f);
    setLaunchWord(b, kLaunchColourWord, 1);
}

int EXDulvarInf::update()
{
    runPointBank(kThresholds);
    if (skillBusy == 1) {
        HitInf* a = skillArea();
        // The skill lasts as long as its sprite's script runs.
        if (SprtInf* s = skillSprite.get()) {
            if (a)
                a->radius = s->scale.x;
        } else {
            skillSprite = SprtID{};
            skillBusy = 0;
            if (a)
                a->release();
            skillHitId = 0;
        }
    }
    runSkillTimer(skillState, 60, 60);
    return ExtraAttackCharaBaseInf::update();
}

void EXDulvarInf::hashExtra(StateHash& h) const
{
    BusyControllerInf::hashExtra(h);
    h.add(skillHitId);
}

ExtraAttackCharaBaseInf* makeExtraAttackDulvar(int side)
{
    auto* c = new (std::nothrow) EXDulvarInf();
    if (c)
        c->init(side);
    return c;
}

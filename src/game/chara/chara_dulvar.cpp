/*
 * Moves a bomb and an aura towards the nearest spirit and runs a skill whose hit circle follows
 * the size of a sprite. Both seekers ask spiritTarget() for a goal on each frame they seek and let
 * stepTowards() take one bounded step, so a goal that disappears is replaced on the next frame.
 * The controller keeps the skill's area by id, not by pointer, and looks it up before using it;
 * the end of the sprite closes the skill.
 */
#include "game/chara/chara_dulvar.h"

#include "core/playflags.h"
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
// Turns a field x into a sound pan: x 100 gives 520 after truncation, the same as sidePan() for
// side 1.
constexpr float kPanPerUnit = 5.2083335f;
// The area's flags: bit 0x100 off, 0x2C0 on.
constexpr uint32_t kSkillFlagsOff = 0x100;
constexpr uint32_t kSkillFlagsOn = 0x2C0;

} // namespace

namespace chara {

// An id of 0 means no spirit was found. The enemy may be held by either side's manager, so both
// are searched, and an id neither knows falls back to home. Without a player home is `from`
// itself, which leaves the seeker standing still.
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
    // Reach is judged in x and y alone, while the step length includes z. With speed 3, an offset
    // of (30, 40, 0) has length 50, so the step is (1.8, 2.4, 0); a distance of exactly 3 is taken
    // whole.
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
    startRing(kGlowScript, kRingScript);
    return 0;
}

void BombDulvarInf::work()
{
    PlayerInf* p = row->player;
    // Restarted on each working frame, so its full length still lies ahead when the work phase
    // ends.
    if (p)
        timerSet(p->invincibleTimer, kInvincibleFrames);
    stepTowards(motion.pos, spiritTarget(side, motion.pos), kSpeed);
    if (p)
        sprites[1].setEntityPos(p->pos);
    // The ring goes last because it cancels and adds its hit area at motion.pos, which must
    // already hold this frame's step.
    stepRing();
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
    // The final radius is 0.32 per percent: 32 at 100 percent and 64 at the cap of 200.
    startCircle(kScript, 0.32f);
    return 0;
}

int AuraDulvarInf::update()
{
    growCircle();
    // It leaves the player from the third charging frame on.
    if (timer.current > 1)
        stepTowards(motion.pos, spiritTarget(side, motion.pos), kSpeed);
    else if (PlayerInf* p = playerOf(side))
        motion.pos = p->pos;
    sprite.setEntityPos(motion.pos);
    timerTick(timer);
    return 0;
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

// Bit 16 of the id names the side whose manager holds the area. The result can be null, so callers
// must test it.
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
    // Cleared after the release, which needs the old id, and before the new area is made: without
    // a hit manager it stays 0 and skillArea() returns null.
    skillHitId = 0;

    if (PlayerInf* p = playerOf(side))
        motion.pos = p->pos;
    g_soundCtrl.playSE(kSoundSkill, static_cast<int>(motion.pos.x * kPanPerUnit));
    createPlayerSprite(&skillSprite, side, kSkillScript, &motion.pos);
    if (PlayerInf* p = playerOf(side))
        timerSet(p->invincibleTimer, CharaBombInf::kInvincibleFrames);
    if (HitCtrlInf* h = row->hitCtrl) {
        h->addCircleHit(&skillHitId, kSkillRadius, motion.pos, 0.0f, kSkillLifetime, 1);
        // addCircleHit() has written the new id to skillHitId, so the lookup reaches the new area.
        // Its starting radius of 100 is replaced by the sprite's x scale in update().
        if (HitInf* a = skillArea())
            a->kind = (a->kind & ~kSkillFlagsOff) | kSkillFlagsOn;
    }
    // While this is set, setTarget() drops new requests; update() clears it when the sprite has
    // ended.
    skillBusy = 1;
    return 0;
}

int EXDulvarInf::launch(const EnemyParamInf* block)
{
    // launchInBand() writes into the block, so a null one has to be turned away here.
    if (isRoundOver() || !block)
        return 0;
    // Every flight lands in the middle band, whoever launched it.
    launchInBand(kFlightLook, block, *this, 120.0f, 180.0f);
    return 0;
}

int EXDulvarInf::update()
{
    runPointBank(kThresholds);
    if (skillBusy == 1) {
        // Looked up before the branch, because the ending path releases the area and then forgets
        // its id.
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
    // The result is ignored: the end of the shot timer does not end the skill.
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

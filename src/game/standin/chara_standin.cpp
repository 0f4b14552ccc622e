/*
 * Builds one side's extra attacks, bomb and aura from the player's sprites and the field's shared
 * objects. The controller's update() turns banked points into flight objects, which cross in
 * 640x480 screen units and create an enemy on the other side when they arrive. The bomb and the
 * aura follow the player, and each steps an interpolated radius that sizes both its sprites and
 * the area it acts on. The make functions return null when the allocation fails, and otherwise an
 * object whose init or start has already run.
 */
#include "game/standin/chara_standin.h"

#include "core/frameorder.h"
#include "core/playflags.h"
#include "core/screen.h"
#include "core/sound.h"
#include "core/random.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "core/window.h"
#include "game/field/bullet.h"
#include "game/field/hit.h"
#include "game/field/laser.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int kFlightCosts[4] = {100, 90, 90, 80};
constexpr int kFlightScript = 21;     // of the player's main sprite file
constexpr int kReleaseLastFrame = 20; // a release fires over frames 0..20
constexpr int kSkillLastFrame = 59;   // the skill fires over frames 0..59
constexpr int kSkillPattern = 11;
constexpr float kTopBand = 60.0f; // flights end in the rival's top units

// The flight runs in the 640x480 screen's units whatever the display scale,
// so that play never depends on the screen mode; only the drawing scales it.
Vec3Inf screenPointOf(int side, const Vec3Inf& p)
{
    // Field x counts from the middle of a side's field, so x = 0 becomes 164 on side 0 and 476 on
    // side 1, mirrored about the screen centre at 320.
    return Vec3Inf{p.x + (side != 0 ? 476.0f : 164.0f), p.y + 16.0f, 0.0f};
}

Vec3Inf displayPointOf(const Vec3Inf& p)
{
    const float ds = g_displayScale;
    return Vec3Inf{p.x * ds, p.y * ds, p.z};
}

PlayerInf* playerOf(SideTaskRow* row)
{
    return row ? row->player : nullptr;
}

} // namespace

// ---- the flight object -----------------------------------------------------

int ExtraAttackStandInFlightInf::init(const EnemyParamInf* block)
{
    ExtraAttackBaseInf::init(block);
    // A remainder of 0 gives 60 frames and 99 gives 159. These draws share the game's generator,
    // so adding, dropping or reordering one changes the random values that follow.
    flightDuration = rand16(g_randGame) % 100 + 60;
    target.y = randUnit(g_randGame) * kTopBand;
    target.x = randSignedUnit(g_randGame) * 148.0f;
    const float r1 = randSignedUnit(g_randGame);
    const float r2 = randSignedUnit(g_randGame);
    const Vec3Inf start = screenPointOf(side, params.pos);
    // 1 - side picks the other field. target itself stays in field units, because update() later
    // passes it to createEnemy() as a field position.
    const Vec3Inf end = screenPointOf(1 - side, target);
    interpStartHermiteVec3(interp, flightDuration, start, end, Vec3Inf{100.0f * r1, -400.0f, 0.0f},
                           Vec3Inf{100.0f * r2, 100.0f, 0.0f});
    screenPoint = start;
    motion.pos = start;
    PlayerInf* p = playerOf(row);
    // Without a player or sprite file the flight still runs its course and lands; it is just not
    // drawn, as spriteStarted stays false.
    if (p && p->mainSprites) {
        p->mainSprites->startSprt(&sprite, kFlightScript);
        sprite.entityPos = displayPointOf(start);
        spriteStarted = true;
    }
    return 0;
}

int ExtraAttackStandInFlightInf::update()
{
    if (timer.current < flightDuration) {
        screenPoint = interpStep(interp);
        motion.pos = screenPoint;
        if (spriteStarted) {
            sprite.entityPos = displayPointOf(screenPoint);
            sprite.update();
        }
        timerTick(timer);
        return 0;
    }
    // A flight that lands after the round is over makes no enemy, but it still returns 1 like any
    // other finished flight.
    if (!isRoundOver()) {
        const int rival = 1 - side;
        if (EnemyCtrlInf* m = sideTaskRow(rival)->enemyCtrl) {
            EnemyParamInf block;
            block.clear();
            block.pos = target;
            block.life = 200;
            setSprtSide(rival);
            m->createEnemy("ExAttack", &block);
        }
    }
    return 1;
}

void ExtraAttackStandInFlightInf::drawOnScreen()
{
    if (spriteStarted && g_sprtCtrl)
        g_sprtCtrl->drawSprt(&sprite);
}

// ---- the controller --------------------------------------------------------

int ExtraAttackStandInInf::init(int s)
{
    return initWithCutIns(s);
}

int ExtraAttackStandInInf::flightCost()
{
    GameStatusInf* gs = getGameStatus();
    // Difficulties above 3 share the last cost, so 4 costs 80 just as 3 does. With no game status
    // the cost is that of difficulty 0, which is 100.
    return kFlightCosts[std::min(gs ? gs->getDifficulty() : 0, 3)];
}

int ExtraAttackStandInInf::setTarget(const Vec3Inf* pos)
{
    if (pos)
        targetPoint = *pos;
    // Patterns cycle through 10 to 19, so the eleventh call uses 10 again. Frame 0 makes update()
    // start the run, and it restarts a run that is still going.
    releasePattern = 10 + releases % 10;
    ++releases;
    releaseFrame = 0;
    return 0;
}

// The counter goes up before the test, so requests 1, 3 and 5 start the skill, while 2 and 4
// return 1 and leave the timer alone. The shots themselves come from update().
int ExtraAttackStandInInf::launchSkill()
{
    // Every second request is refused.
    if (++skillRequests % 2 == 0)
        return 1;
    timerSet(skillTimer, 0);
    return 0;
}

int ExtraAttackStandInInf::launch(const EnemyParamInf* block)
{
    auto* o = new (std::nothrow) ExtraAttackStandInFlightInf();
    if (!o)
        return 0;
    o->init(block);
    listPushBack(objects, &o->link);
    return 0;
}

int ExtraAttackStandInInf::update()
{
    ExtraAttackInf* t = task();
    const int cost = flightCost();
    // With 250 points banked and a cost of 100, two flights leave and 50 points stay for later. At
    // the object limit one cost is taken without a launch and the loop ends, so the rest of the
    // bank waits for the next update.
    while (t && t->pointBank >= cost) {
        // At the limit the points are spent all the same.
        t->pointBank -= cost;
        if (t->objectCount >= t->objectLimit)
            break;
        ++t->objectCount;
        EnemyParamInf block;
        block.clear();
        block.pos = t->pointOrigin;
        // launch() hands the new flight nothing but the block, so the launching side has to travel
        // inside it.
        setLaunchWord(block, kLaunchSideWord, side);
        launch(&block);
    }

    PlayerInf* p = playerOf(row);
    if (releaseFrame >= 0) {
        if (p)
            p->shots.fire(releaseFrame, releaseFrame, releasePattern);
        // After frame 20 the counter drops to -1, the idle value tested above. It advances without
        // a player too, so the run ends on time either way.
        releaseFrame = releaseFrame < kReleaseLastFrame ? releaseFrame + 1 : -1;
    }
    if (skillTimer.current >= 0) {
        // The skill fires on 0 to 59 and then parks its timer at -1, which stops this branch until
        // launchSkill() sets it to 0 again.
        const int f = skillTimer.current;
        if (p)
            p->shots.fire(f, f, kSkillPattern);
        if (f >= kSkillLastFrame)
            timerSet(skillTimer, -1);
        else
            timerTick(skillTimer);
    }
    return ExtraAttackCharaBaseInf::update();
}

ExtraAttackCharaBaseInf* makeExtraAttackStandIn(int side)
{
    auto* c = new (std::nothrow) ExtraAttackStandInInf();
    if (c)
        c->init(side);
    return c;
}

// ---- the bomb ------------------------------------------------------------------

namespace {
constexpr int kBombBase = 120;
constexpr int kBombMinimum = 120;
constexpr int kBombInvincible = 40;
constexpr int kBombPower = 10;
constexpr int kBombShakeFrames = 15;
constexpr int kSoundBombLoop = 49;
constexpr int kSoundBombEnd = 44;
constexpr float kRingSpriteRadius = 4.0f; // the ring sprite's own half size

int sidePanOf(int side)
{
    return side != 0 ? 520 : -520;
}
} // namespace

int BombStandInInf::start(int s)
{
    BombBaseInf::start(s);
    computeDuration(kBombBase, kBombMinimum);
    SideStatusInf* st = row->status;
    const int capacity = st ? st->getGaugeMax() : 0;
    // The final radius is fixed from the capacity at the start: 1000 gives 0.056 * 1000 + 128 =
    // 184. Later changes to the capacity do not resize the ring. The duration has to be computed
    // before this call, which spreads the growth over it.
    interpStart(radius, duration, kEaseOut2, 1.0f, 0.056f * static_cast<float>(capacity) + 128.0f);
    ringRadius = 1.0f;
    PlayerInf* p = row->player;
    if (SprtGroupInf* file = p ? p->mainSprites : nullptr) {
        setSprtSide(side);
        for (int i = 0; i < 2; ++i)
            file->createSprt(&sprites[i], kRingScripts[i], &motion.pos.x, 0.0f, -1, 0, nullptr);
    }
    g_soundCtrl.playSE(kSoundBombLoop, sidePanOf(side));
    return 0;
}

int BombStandInInf::update()
{
    // One reading of the timer drives all phases. With a duration of 120 the ring acts on 0 to
    // 119, the closing step runs at 120, where work[0] keeps it from repeating, and the bomb
    // returns 1 at 130.
    const int t = timer.current;
    PlayerInf* p = row ? row->player : nullptr;
    if (p)
        motion.pos = p->pos;
    if (t < duration) {
        ringRadius = interpStep(radius);
        // This raises the timer to 40 and never shortens it, so a player with longer protection
        // keeps it. Repeating it on each ring frame lets the protection outlast the ring.
        if (p && p->invincibleTimer.current < kBombInvincible)
            timerSet(p->invincibleTimer, kBombInvincible);
        drainCapacity();
        if (BulletInf* b = row->bullet)
            b->cancelInCircleAll(&motion.pos, ringRadius, 0);
        if (LaserInf* l = row->laser)
            l->cancelInCircle(&motion.pos, ringRadius, 1);
        if (HitCtrlInf* h = row->hitCtrl) {
            int32_t id = 0;
            h->addCircleHit(&id, ringRadius, motion.pos, 0.0f, 1, kBombPower);
            if (HitInf* area = h->findHit(id))
                area->kind |= kHitReportsHit;
        }
        // A radius of 184 needs a scale of 184 / 4 = 46, which makes the drawn ring match the
        // circle that cancels and hits.
        const float k = ringRadius / kRingSpriteRadius;
        for (SprtID& s : sprites) {
            s.setEntityPos(motion.pos);
            s.setScale(k, k);
        }
    } else if (work[0] == 0) {
        // The ring fades and the screen shakes once the duration is reached.
        work[0] = 1;
        sprites[0].interrupt1();
        sprites[1].interrupt1();
        ScreenInf::create(kScreenShake, kBombShakeFrames, 6, 6, 0, kDrawFadeTop, side);
        g_soundCtrl.stopSE(kSoundBombLoop);
        g_soundCtrl.playSE(kSoundBombEnd, sidePanOf(side));
    }
    if (t >= duration + kTailFrames) {
        if (SideStatusInf* st = row ? row->status : nullptr)
            st->gaugeMax = clampStatusField(st->gaugeLevel1, 0, 2500);
        return 1;
    }
    timerTick(timer);
    return 0;
}

BombBaseInf* makeBombStandIn(int side)
{
    auto* b = new (std::nothrow) BombStandInInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ------------------------------------------------------------------

int AuraStandInInf::start()
{
    // The old sprite goes first, so that a second start() does not reuse the handle while it still
    // refers to a running sprite.
    sprite.deleteSprt();
    PlayerInf* p = row ? row->player : nullptr;
    if (SprtGroupInf* file = p ? p->mainSprites : nullptr) {
        setSprtSide(side);
        file->createSprt(&sprite, kScript, nullptr, 0.0f, -1, 0, nullptr);
    }
    SideStatusInf* st = row ? row->status : nullptr;
    // 100 percent, also the fallback without a status, grows to a radius of 64; the upper bound of
    // 200 grows to 128.
    const int size = st ? clampStatusField(st->rateB, 0, 200) : 100;
    interpStart(radiusInterp, kGrowFrames, kEaseOut2, 1.0f, 0.64f * static_cast<float>(size));
    if (p)
        motion.pos = p->pos;
    return 0;
}

int AuraStandInInf::update()
{
    const float r = interpStep(radiusInterp);
    const float k = r / kRingSpriteRadius;
    sprite.setScale(k, k);
    if (PlayerInf* p = row ? row->player : nullptr)
        motion.pos = p->pos;
    sprite.setEntityPos(motion.pos);
    // The hit tests read this field, so they use the size from the latest update(), and it is
    // still 0 before the first one.
    radius = r;
    timerTick(timer);
    return 0;
}

// With a radius of 64 and q = 3 the reach is the root of 4096 + 9, about 64.07 and not 67. The
// comparison is strict, so a point exactly at the reach misses.
int AuraStandInInf::hitTestPoint(const Vec3Inf* pos, float q)
{
    // The sum of the two squares, not the square of the sum.
    const float dx = motion.pos.x - pos->x, dy = motion.pos.y - pos->y;
    return radius * radius + q * q > dx * dx + dy * dy ? 1 : 0;
}

// Tests the circle against a rectangle turned by angle, in radians, by moving the offset between
// centres into the rectangle's own axes. Two widened boxes cover the sides, and the four corners
// are then tested by distance.
int AuraStandInInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    const float dx = motion.pos.x - centre->x, dy = motion.pos.y - centre->y;
    const float c = std::cos(angle), s = std::sin(angle);
    const float u = dx * c + dy * s;  // along
    const float v = -dx * s + dy * c; // across
    const float hl = length / 2.0f, hw = width / 2.0f;
    if ((hl + radius >= std::fabs(u) && hw >= std::fabs(v)) ||
        (hl >= std::fabs(u) && radius + hw >= std::fabs(v)))
        return 1;
    // Take length 100, width 20, radius 64 and angle 0. An offset of (110, 30) fails both boxes,
    // but the nearest corner is 60 and 20 away, and 3600 + 400 is below 4096, so it hits. At (110,
    // 40) the sum is 4500 and it misses.
    for (float su : {-1.0f, 1.0f}) {
        for (float sv : {-1.0f, 1.0f}) {
            const float a = v - sv * hw, b = u - su * hl;
            if (radius * radius > a * a + b * b)
                return 1;
        }
    }
    return 0;
}

AuraInf* makeAuraStandIn(int side)
{
    auto* a = new (std::nothrow) AuraStandInInf();
    if (a)
        a->init(side);
    return a;
}

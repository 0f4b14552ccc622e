// Between a bullet and the rest of the game: the per-frame test against the
// side's player and charge aura (hit, graze, slow-down, destruction), the
// cancel animation with its item reward, and the queries that cancel every
// bullet of a side inside a shape.
#include "core/geometry.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "game/field/bulletpriv.h"
#include "game/field/effect.h"
#include "game/field/item.h"
#include "game/player/aura.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <cmath>

namespace {

// Takes bullets out of play, one at a time on contact with the player or aura, or in bulk through
// the queries. For a single bullet, collidePlayer tests the aura first and the player second, then
// goes on to hitSequence, grazeStep or noContact; the last two work on the same graze timers and
// allowance. The area queries pick bullets by a shape test and hand them to cancel, which starts
// the cancel animation and passes the reward to cancelReward. Both routes change the bullet's
// state, which keeps the area queries from taking the same bullet twice.
constexpr int kSoundCancel = 71;
constexpr int kCancelEffectKind = 4;
constexpr float kRewardMargin = 32.0f;
constexpr int kRewardCycle = 5;
constexpr int kRewardItem = 2;
constexpr float kRewardItemSpeed = 2.2f;
constexpr int kNoGrazeFrames = 60;
constexpr int kHitDriftFrames = 30;
constexpr float kHitDriftScale = 10.0f;

// Bullets already hit or cancelling fail here, so overlapping areas neither count nor reward them
// again.
bool qualifies(const BulletDataInf* b, bool ignoreImmunity)
{
    return (b->state == kBulletFlying || b->state == kBulletAppearing) &&
           (ignoreImmunity || b->immuneFrames <= 0);
}

// Compares squares, which saves the square root; z is ignored and an exact touch counts as inside.
bool withinDistance(const Vec3Inf& a, const Vec3Inf& b, float range)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy <= range * range;
}

// Set by the timer's own step: a multiple of the interval reached just now.
bool justReachedMultiple(const TimerInf& t, int interval)
{
    // An interval of 0 or less becomes 1, which keeps the modulo from dividing by zero. The test
    // on previous stops a timer that stood still from firing again on the same value.
    const int n = interval > 0 ? interval : 1;
    return t.current != t.previous && t.current % n == 0;
}

} // namespace

// --- Cancel ------------------------------------------------------------------------------------

void BulletDataInf::makeCancelSprite(SprtID* out)
{
    *out = SprtID{};
    BulletInf* p = pool();
    // The caller then keeps the empty id set above, so it must test the id before using it.
    if (cancelScript < 0 || !p || !p->bulletFile)
        return;
    p->bulletFile->createSprtEx(out, cancelScript, &pos.x, 0.0f, -1, nullptr);
    if (cancelEffect == 1)
        out->setInterrupt(3);
}

void BulletDataInf::spawnCancelEffect()
{
    if (cancelEffect != 2 || !row || !row->effect)
        return;
    const effectSpawnRecord rec{pos.x, pos.y, 0.0f, cancelColour};
    SprtID id;
    row->effect->spawnEffect(&id, kCancelEffectKind, &rec, nullptr);
}

int BulletDataInf::cancel(int reward)
{
    SprtSideScope scope(side);
    sprt.interruptAndTick(1);
    extraSprt.setInterrupt(1);
    // The sprite, sound, effect and reward belong to unfrozen bullets; a frozen one goes straight
    // to its cancelling state and pays nothing.
    if (!(flags & kBulletFrozen)) {
        SprtID made;
        makeCancelSprite(&made);
        // The sprite is filed under the bullet's own index; without a new sprite the earlier entry
        // stays.
        if (BulletInf* p = pool(); p && index >= 0 && index < BulletInf::kRecords && made)
            p->cancelSprts[index] = made;
        spawnCancelEffect();
        g_soundCtrl.playSEAtX(kSoundCancel, pos.x);
        cancelReward(&pos, reward);
    } else {
        // A frozen bullet would never run the script that ends its
        // cancel, and keep its record for ever: it thaws.
        flags &= ~kBulletFrozen;
        setExActive(kExFreeze, false);
    }
    // Advances half a step of movement: a velocity of 4 at game speed 1 shifts the bullet by 2.
    pos = vec3Add(pos, vec3Scale(velocity, g_gameSpeed / 2));
    state = kBulletCancelling;
    // Drops any slow-down from the aura or the scripts, so that it does not carry over into the
    // cancel.
    timeScale[0].scale = timeScale[1].scale = 1.0f;
    timerSet(age, 0);
    return 0;
}

void BulletDataInf::cancelReward(const Vec3Inf* point, int reward)
{
    BulletInf* p = pool();
    if (reward == 0 || !p || outsideField(point->x, point->y, kRewardMargin, kRewardMargin, 0.0f))
        return;
    // Counts cancels with a nonzero reward inside the margin, whatever the reward kind. Reward 4
    // takes its place in the cycle from this count, so moving the increment shifts which bullets
    // drop items.
    const int count = ++p->rewardedCancels;
    ItemInf* items = row ? row->item : nullptr;
    if (reward == 1) {
        if (items)
            items->accumulateDrop(point);
    } else if (reward == 4) {
        // Of five counted cancels, the one at remainder 0 drops an item for certain, 2 one time in
        // two and 4 one time in three; 1 and 3 just accumulate. Count 12, for instance, gives 2
        // and so an even chance.
        const int c = count % kRewardCycle;
        const bool drop = c == 0 || (c == 2 && rand32(g_randGame) % 2 == 0) ||
                          (c == 4 && rand32(g_randGame) % 3 == 0);
        // Tested after the draws above, so g_randGame advances the same way whether or not the
        // side has items.
        if (!items)
            return;
        if (drop)
            items->spawnItem(kRewardItem, point, 0xFFFFFFFF, -kHalfPi, kRewardItemSpeed, 0, 0, -1);
        else
            items->accumulateDrop(point);
    }
}

// --- The player test ---------------------------------------------------------------------------

void BulletDataInf::hitSequence()
{
    // Unlike cancel, this path plays no sound and pays no reward.
    state = kBulletHit;
    sprt.setInterrupt(1);
    extraSprt.setInterrupt(1);
    SprtID made;
    makeCancelSprite(&made);
    if (SprtInf* c = made.get()) {
        // The cancel sprite glides on along the bullet's course, slowing as it goes: a velocity of
        // 3 at game speed 1 carries it 30 units in 30 frames.
        interpStartVec3(c->posInterp, kHitDriftFrames, kEaseOut4, Vec3Inf{0, 0, 0},
                        vec3Scale(velocity, g_gameSpeed * kHitDriftScale));
        c->interpsMayRun = 1;
    }
    spawnCancelEffect();
}

void BulletDataInf::noContact()
{
    timerTick(noGraze);
    // Sixty updates without contact give a spent bullet one graze back. An allowance that is not
    // used up is left alone, so waiting never adds to it.
    if (noGraze.current >= kNoGrazeFrames && grazeAllowance == 0) {
        grazeAllowance = 1;
        timerSet(grazeRepeat, 0);
    }
    // The streak is cleared just below, so the extra sprite gets this interrupt once per broken
    // streak.
    if (grazeStreak.current != 0)
        extraSprt.setInterrupt(3);
    timerSet(grazeStreak, 0);
}

void BulletDataInf::grazeStep()
{
    // The repeat timer is tested before it is ticked, and set back after a graze, so further
    // grazes lie an interval apart until the allowance runs out.
    if (grazeAllowance != 0 && justReachedMultiple(grazeRepeat, grazeInterval)) {
        if (PlayerInf* pl = row ? row->player : nullptr)
            pl->graze(&pos, cancelColour);
        timerSet(grazeRepeat, 0);
        --grazeAllowance;
    }
    timerTick(grazeRepeat);
    timerTick(grazeStreak);
    timerSet(noGraze, 0);
    // The streak has just been ticked, so the first frame of contact reads 1 and starts the extra
    // sprite's graze look.
    if (grazeStreak.current <= 1)
        extraSprt.setInterrupt(2);
    // The tint reddens the longer the streak; the bullet jitters.
    const int g = 208 - 2 * grazeStreak.current;
    // Green falls by 2 per frame of streak: 188 at 10, then held at 96 from 56 on.
    const uint32_t green = static_cast<uint32_t>(g < 96 ? 96 : g > 255 ? 255 : g);
    sprt.colorMode = 1;
    sprt.color2 = 0xFFFF0000u | green << 8 | 0x80u;
    // Drawn from g_randAux, so the jitter leaves g_randGame, which decides the item drops,
    // untouched.
    const float y = randSignedUnit(g_randAux);
    const float x = randSignedUnit(g_randAux);
    sprt.pos = Vec3Inf{x, y, 0.0f};
}

int BulletDataInf::collidePlayer()
{
    // Undoes the tint and jitter of the last grazeStep; a bullet still grazing gets them anew
    // below.
    sprt.colorMode = 0;
    sprt.pos = Vec3Inf{0, 0, 0};
    if (!(flags & kBulletCollides) || !(hitWidth > 0.0f))
        return 0;
    // Back to full speed before the aura test, so the half speed lasts only while the aura still
    // holds the bullet.
    timeScale[0].scale = 1.0f;
    int aura = 0;
    // Bullets that are still appearing skip the aura but can touch the player.
    if (AuraCtrlInf* ac = row ? row->auraCtrl : nullptr; ac && state == kBulletFlying) {
        aura = ac->hitTestPoint(&pos, hitWidth);
        if (aura > 0) {
            timeScale[0].scale = 0.5f;
        } else if (aura == -1 && immuneFrames <= 0) {
            hitSequence();
            return 1;
        }
    }
    int r = 0;
    if (PlayerInf* pl = row ? row->player : nullptr) {
        const float k = (flags & kBulletScaled) ? scale : 1.0f;
        if (flags & kBulletRound) {
            r = pl->collideCircle(&pos, hitWidth * k, 0);
        } else {
            const Vec2Inf size{hitWidth * k, hitHeight * k};
            r = pl->collideBox(&pos, &size, 0);
        }
    }
    if (r == 1) {
        // An immune bullet survives the touch and loses its streak, yet the caller still gets 1.
        if (immuneFrames > 0) {
            if (grazeStreak.current != 0)
                extraSprt.setInterrupt(3);
            timerSet(grazeStreak, 0);
            return 1;
        }
        hitSequence();
        return 1;
    }
    // Contact with the aura alone is enough to count as a graze.
    if (r == 0 && aura == 0) {
        noContact();
        return 0;
    }
    grazeStep();
    return 2;
}

// --- The queries -------------------------------------------------------------------------------

template <typename Test>
BulletDataInf* BulletInf::cancelWhere(Test test, int reward, int limit, int effectKind)
{
    // Stays null when the walk ends before the limit is reached.
    BulletDataInf* stopped = nullptr;
    int left = limit;
    for (BulletDataInf* b = iterFirst(); b; b = iterNext()) {
        prefetchUpcoming();
        if (!qualifies(b, false) || !test(b))
            continue;
        b->cancelEffect = effectKind;
        b->cancel(reward);
        ++areaCancels;
        // Tested after the cancel, so a limit of 0 or less stops at the first match, just as 1
        // does.
        if (--left <= 0) {
            stopped = b;
            break;
        }
    }
    // Must also run after the break, as the walk is still open then.
    iterEnd();
    return stopped;
}

int BulletInf::cancelAll(int reward)
{
    // Goes by record rather than by the live list, stops short of the sentinel and pays no heed to
    // immunity.
    for (int i = 0; i < kBullets; ++i) {
        BulletDataInf& b = records[i];
        if (b.state != kBulletFree && b.state != kBulletHit)
            b.cancel(reward);
    }
    return 0;
}

int BulletInf::cancelInRect(const Vec3Inf* centre, float w, float h, float angle, int reward,
                            int effectKind)
{
    const Vec3Inf field{0.0f, kFieldCentreY, 0.0f};
    const Vec2Inf back = localTurn(angle);
    const Vec2Inf fieldBack = localTurn(0.0f);
    for (int i = 0; i < kBullets; ++i) {
        BulletDataInf& b = records[i];
        if (!qualifies(&b, false))
            continue;
        const float r = b.hitWidth * b.scale;
        // The bullet must touch both the given rectangle and the playing field, so a rectangle
        // reaching past the edge spares bullets out there.
        if (!hitCircleTurnedRect(*centre, w, h, back, b.pos, r) ||
            !hitCircleTurnedRect(field, 2 * kFieldHalfWidth, kFieldHeight, fieldBack, b.pos, r))
            continue;
        b.cancelEffect = effectKind;
        b.cancel(reward);
        ++areaCancels;
    }
    return 0;
}

BulletDataInf* BulletInf::cancelInStar(const Vec3Inf* centre, float r1, float r2, float angle,
                                       int points, int reward, int limit, int effectKind)
{
    return cancelWhere(
        [&](const BulletDataInf* b) {
            return hitCircleStar(points, b->pos, b->hitWidth, *centre, r1, r2, angle);
        },
        reward, limit, effectKind);
}

BulletDataInf* BulletInf::cancelInEllipse(const Vec3Inf* centre, float rx, float ry, float angle,
                                          int reward, int limit, int effectKind)
{
    return cancelWhere(
        [&](const BulletDataInf* b) {
            return hitCircleEllipse(b->pos, b->hitWidth / 2, *centre, rx, ry, angle);
        },
        reward, limit, effectKind);
}

BulletDataInf* BulletInf::cancelInPolygon(const Vec3Inf* centre, float r, float angle, int sides,
                                          int reward, int limit, int effectKind)
{
    return cancelWhere(
        [&](const BulletDataInf* b) {
            return hitCirclePolygon(sides, b->pos, b->hitWidth, *centre, r, angle);
        },
        reward, limit, effectKind);
}

BulletDataInf* BulletInf::cancelInCircle(const Vec3Inf* centre, float radius, int reward, int limit,
                                         int effectKind)
{
    return cancelWhere(
        [&](const BulletDataInf* b) {
            // Reaches to the bullet's edge: radius 100 and a hit width of 8 cancel up to 104 from
            // the centre.
            return withinDistance(b->pos, *centre, radius + b->hitWidth / 2);
        },
        reward, limit, effectKind);
}

int BulletInf::cancelInCircleAll(const Vec3Inf* centre, float radius, int reward)
{
    for (BulletDataInf* b = iterFirst(); b; b = iterNext()) {
        // Immune bullets are taken too, and cancelEffect keeps the value the bullet already had.
        if (!qualifies(b, true) || !withinDistance(b->pos, *centre, radius + b->hitWidth / 2))
            continue;
        b->cancel(reward);
        ++areaCancels;
    }
    iterEnd();
    return 0;
}

// What happens when something touches the player: the three contact tests,
// the barrier, the graze, the hit and the miss.
#include "game/player/player.h"

#include "core/geometry.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/field/bullet.h"
#include "game/field/effect.h"
#include "game/enemy/enemy.h"
#include "game/base/matchlink.h"
#include "game/field/item.h"
#include "game/player/bomb.h"
#include "game/player/card.h"
#include "game/player/cpu.h"
#include "game/base/status.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSoundHit = 2;
constexpr int kSoundBarrierBreak = 27;
constexpr int kSoundGraze = 42;
constexpr int kSoundBarrierUp = 59;
constexpr int kBarrierScript = 1;
constexpr int kMissScript = 21;
constexpr int kHitFlashScript = 22;
constexpr int kGrazeSparkKind = 4;
// Shorter than the 8-frame counter-bomb window: for the rest of the window it is the hit state
// itself that makes touchOutcome ignore touches.
constexpr int kHitInvincible = 6;
constexpr int kMissInvincible = 180;
constexpr int kBarrierInvincible = 100;
constexpr float kRectGrazeReach = 30.0f;
constexpr float kBoxGrazeHalf = 24.0f;
constexpr float kScaledHitFactor = 3.6f;

int sidePan(int side)
{
    return side ? 520 : -520;
}

// Each box is given as left, top, right, bottom. The comparisons are strict, so boxes that merely
// share an edge count as overlapping.
bool boxesOverlap(float al, float at, float ar, float ab, float bl, float bt, float br, float bb)
{
    return !(al > br || at > bb || bl > ar || bt > ab);
}

} // namespace

// ---- the contact tests ---------------------------------------------------

float PlayerInf::hitRadiusInUse()
{
    SideStatusInf* st = row ? row->status : nullptr;
    // Without a status row the radius stays at 100 percent, so the contact tests still work.
    const int percent = st ? st->getHitRadiusPercent() : 100;
    return hitRadius[focused ? 1 : 0] * static_cast<float>(percent) / 100.0f;
}

// The shared last step of the three contact tests, called once the shapes are known to touch. The
// order of the checks decides the answer: a grazeOnly touch gives 2 even while the player is
// missed or invincible, and the barrier is spent only when a real hit would follow.
int PlayerInf::touchOutcome(const Vec3Inf* centre, int grazeOnly, int invincibleAnswer)
{
    if (dialogueRunning())
        return 0;
    if (grazeOnly)
        return 2;
    if (state == kPlayerMissed || state == kPlayerState3 || state == kPlayerHit)
        return 0;
    // The caller chooses what an invincible player answers: circles and boxes get 1, as for a hit,
    // though the player is unharmed; rectangles get 0.
    if (invincibleTimer.current > 0)
        return invincibleAnswer;
    if (barrier.state == 1 && barrier.absorb()) {
        timerSet(stateTimer, 0);
        state = kPlayerStagger;
        // Points from the touching object to the player, which is the direction away from the
        // contact.
        staggerAngle = atan2Float(pos.y - centre->y, pos.x - centre->x);
        return 0;
    }
    hit();
    return 1;
}

int PlayerInf::collideRect(const Vec3Inf* centre, float length, float width, float angle,
                           int grazeOnly)
{
    // The graze reach uses the plain radius, without the status percentage that the hit test below
    // applies. A radius of 3 gives a reach of 33.
    const float g = hitRadius[focused ? 1 : 0] + kRectGrazeReach;
    const float dx = pos.x - centre->x, dy = pos.y - centre->y;
    const float hl = length / 2, hw = width / 2;
    // Whatever the angle, a point in reach lies within the corners' distance
    // plus the reach: most rectangles are rejected before any sine. The
    // margin covers rounding, so no answer changes.
    const float ru = std::fabs(hl) + std::fabs(g), rv = std::fabs(hw) + std::fabs(g);
    if (dx * dx + dy * dy > (ru * ru + rv * rv) * 1.01f + 1.0f)
        return 0;
    // Turns the offset into the rectangle's own axes, u along the length and v across it. The
    // absolute values fold all four quadrants into one, so a single corner has to be tested.
    const float c = std::cos(angle), s = std::sin(angle);
    const float u = std::fabs(dx * c + dy * s), v = std::fabs(dy * c - dx * s);
    // Together with the corner test this makes a rectangle with rounded corners, grown by g on
    // every side.
    bool inReach = (u <= hl + g && v <= hw) || (u <= hl && v <= hw + g);
    if (!inReach) {
        // The nearest corner is the one in the player's quadrant.
        const float cu = u - hl, cv = v - hw;
        inReach = cu * cu + cv * cv < g * g;
    }
    if (!inReach)
        return 0;
    // In reach but not touching is a graze. The 2 is only an answer: graze() is not called from
    // here.
    if (!hitCircleRect(*centre, length, width, angle, pos, hitRadiusInUse()))
        return 2;
    return touchOutcome(centre, grazeOnly, 0);
}

// size holds full widths while hitBox holds half sizes. The graze area is a fixed 48 by 48 square
// around the centre, whatever the size, so an object at least that large both ways has no graze
// zone outside its own box.
int PlayerInf::collideBox(const Vec3Inf* centre, const Vec2Inf* size, int grazeOnly)
{
    const Vec2Inf h = hitBox[focused ? 1 : 0];
    const float pl = pos.x - h.x, pt = pos.y - h.y, pr = pos.x + h.x, pb = pos.y + h.y;
    const float ow = size->x / 2, oh = size->y / 2;
    if (boxesOverlap(pl, pt, pr, pb, centre->x - ow, centre->y - oh, centre->x + ow,
                     centre->y + oh))
        return touchOutcome(centre, grazeOnly, 1);
    const float g = kBoxGrazeHalf;
    return boxesOverlap(pl, pt, pr, pb, centre->x - g, centre->y - g, centre->x + g, centre->y + g)
               ? 2
               : 0;
}

int PlayerInf::collideCircle(const Vec3Inf* centre, float radius, int grazeOnly)
{
    const float dx = pos.x - centre->x, dy = pos.y - centre->y;
    const float d = dx * dx + dy * dy;
    float r = hitRadiusInUse();
    // While a bomb runs the radius follows the current scale: 3 becomes 10.8 at scale 1.
    if (flags & kPlayerScaled)
        r *= kScaledHitFactor * scale;
    // The squares of the radii are added, not the radii: player radius 3 against a circle of 4
    // touches within 5 units, not 7.
    if (d < r * r + radius * radius)
        return touchOutcome(centre, grazeOnly, 1);
    // The 40-unit floor holds up to a circle radius of 100. With radius 4 and r 3 the band is 43,
    // so a graze reaches to about 43.2 units.
    const float band = std::max(0.4f * radius, 40.0f) + r;
    return d < band * band + radius * radius ? 2 : 0;
}

float PlayerInf::aimAngleFrom(const Vec3Inf* from) const
{
    if (pos.x == from->x && pos.y == from->y)
        return kHalfPi;
    return atan2Float(pos.y - from->y, pos.x - from->x);
}

// ---- graze, hit, miss ------------------------------------------------------

void PlayerInf::graze(const Vec3Inf* at, uint32_t colour)
{
    SideStatusInf* st = row ? row->status : nullptr;
    if (st)
        st->graze = std::clamp(st->graze + 1, 0, 99999999);
    // The variant is drawn whether or not a spark can be shown, so the
    // generator's order does not depend on the effect task.
    const uint32_t variant = rand32(g_randGame) & 7;
    (void)variant;
    if (row && row->effect) {
        // The top byte of the colour is forced to FF, so whatever the caller passes there has no
        // effect.
        const effectSpawnRecord rec{at->x, at->y, at->z, colour | 0xFF000000u};
        SprtID id;
        row->effect->spawnEffect(&id, kGrazeSparkKind, &rec, nullptr);
    }
    if (row && row->item)
        row->item->accumulateDrop(at);
    g_soundCtrl.playSEAtX(kSoundGraze, at->x);
}

// Opens the counter-bomb window and takes no life yet; that is left to miss(). Since touchOutcome
// ignores touches in the hit state, further bullets cannot restart the window.
void PlayerInf::hit()
{
    if (!(flags & kPlayerNoHitSound))
        g_soundCtrl.playSE(kSoundHit, 0);
    if (SprtGroupInf* g = effectFile()) {
        SprtID flash;
        g->createSprt(&flash, kHitFlashScript, &pos.x, 0.0f, -1, 0, nullptr);
    }
    touchCardOnHit();
    enterState(kPlayerHit);
    timerSet(invincibleTimer, kHitInvincible);
    startScript(0);
    counterBombWindow = kCounterBombWindow;
}

void PlayerInf::miss()
{
    // A CPU side plays more carefully after each miss.
    if (CPUInf* cpu = row ? row->cpu : nullptr)
        cpu->riskLevel = std::max(cpu->riskLevel - 20, 0);
    if (row && row->effect) {
        const int slot = row->effect->findFreeSlot();
        // Without a usable slot only the effect is skipped; the miss still counts in full below.
        if (slot >= 0 && slot < EffectInf::kRingSize) {
            if (SprtGroupInf* g = effectFile())
                g->createSprt(&row->effect->ring[slot], kMissScript, &pos.x, 0.0f, -1, 0, nullptr);
        }
    }
    SideStatusInf* st = row ? row->status : nullptr;
    if (st) {
        st->loseLife(0);
        st->misses = std::clamp(st->misses + 1, 0, 999);
        // The inner max keeps the upper bound from falling below 0, as std::clamp is undefined
        // when its bounds are reversed.
        st->level = std::clamp(st->level + 1, 0, std::max(st->levelCap, 0));
        // The getter decides whether a miss may still raise the level, but the stored field is
        // what goes up. The same holds for the boss level below.
        if (st->getExAttackLevel() < 3)
            st->exAttackLevel = std::clamp(st->exAttackLevel + 1, 0, 7);
        if (st->getBossAttackLevel() < 3)
            st->bossAttackLevel = std::clamp(st->bossAttackLevel + 1, 0, 7);
    }
    // A miss renews the barrier, even a broken one, and drops the recharge time it had grown to
    // back to the starting value.
    barrier.init(side);
    enterState(kPlayerMissed);
    timerSet(invincibleTimer, kMissInvincible);
    startScript(0);
    for (PlayerOptionInf* o : allOptions()) {
        o->active = 0;
        o->sprite.interrupt1();
        o->overlay.interrupt1();
    }
    optionCount = 0;
    // Repeated after hit() because the card may have passed its first second during the window,
    // and then loses its bonus now.
    touchCardOnHit();
    if (EnemyCtrlInf* m = row ? row->enemyCtrl : nullptr) {
        ++m->sharedWords[2];
        m->sharedWords[4] = 0;
    }
    if (GameStatusInf* gs = getGameStatus())
        gs->missTotal = std::clamp(gs->getMissTotal() + 1, 0, 99999);
}

// A card past its first second loses its bonus; a card under a bomb is
// marked as bombed early.
void PlayerInf::touchCardOnHit()
{
    CardInf* card = row ? row->card : nullptr;
    if (!card || !(card->cardFlags & kCardRunning))
        return;
    if (card->cardTimer.current >= 60) {
        card->bonus = 0;
        // Also drops an early-bomb mark set by a previous touch in the card's first 60 frames.
        card->cardFlags &= ~(kCardBonusOpen | kCardBombedEarly);
    } else if (row->bomb && row->bomb->busy) {
        card->cardFlags |= kCardBombedEarly;
    }
}

void PlayerInf::restoreBarrier()
{
    // Only a broken barrier returns; a side without one (state 3) gains nothing here.
    if (barrier.state != 2)
        return;
    barrier.state = 1;
    timerSet(barrier.timer, 0);
    barrier.grow();
}

// ---- the barrier -----------------------------------------------------------

void PlayerBarrierInf::init(int s)
{
    side = s != 0 ? 1 : 0;
    row = sideTaskRow(side);
    SideStatusInf* st = row->status;
    if (st)
        st->barrierA = std::clamp(st->barrierA, 0, 60000);
    rechargeTime = st ? st->barrierA : 0;
    // A starting value of 0 means the side has no barrier at all.
    state = rechargeTime != 0 ? 1 : 3;
    timerSet(timer, 0);
}

void PlayerBarrierInf::grow()
{
    SideStatusInf* st = row ? row->status : nullptr;
    if (!st)
        return;
    st->barrierB = std::clamp(st->barrierB, 0, 60000);
    // Runs each time a broken barrier returns, so every recharge is longer than the last when the
    // step is above 0: with 600 and 120 the waits are 600, 720, 840.
    rechargeTime += st->barrierB;
}

void PlayerBarrierInf::update()
{
    PlayerInf* p = row ? row->player : nullptr;
    if (state == 1 && p) {
        SprtInf* s = sprite.get();
        // The sprite is made on the first update that finds the barrier up without one, whether
        // after init, a recharge or restoreBarrier, and the sound goes with it. Without an effect
        // file this is tried again on the next update.
        if (!s) {
            if (SprtGroupInf* g = PlayerInf::effectFile()) {
                g->createSprt(&sprite, kBarrierScript, &p->pos.x, 0.0f, -1, 0, &s);
                g_soundCtrl.playSE(kSoundBarrierUp, sidePan(side));
            }
        }
        if (s)
            s->entityPos = p->pos;
    } else if (state == 2 && timer.current >= rechargeTime) {
        state = 1;
        timerSet(timer, 0);
        grow();
    }
    // The timer runs in every state, but only the recharge reads it; absorb() therefore zeroes it
    // when the barrier breaks.
    timerTick(timer);
}

bool PlayerBarrierInf::absorb()
{
    if (state != 1)
        return false;
    state = 2;
    timerSet(timer, 0);
    PlayerInf* p = row ? row->player : nullptr;
    // Covers the player after the break, so that the next bullets do not hit at once with the
    // barrier gone.
    if (p)
        timerAddScaled(p->invincibleTimer, kBarrierInvincible);
    sprite.interrupt1();
    // The handle is emptied so that update() makes a new sprite, with its sound, when the barrier
    // returns.
    sprite = SprtID{};
    g_soundCtrl.playSE(kSoundBarrierBreak, sidePan(side));
    SideStatusInf* st = row ? row->status : nullptr;
    if (p && st && st->barrierClearFlag && row->bullet)
        row->bullet->cancelInCircle(&p->pos, 128.0f, 0, 99999, 0);
    return true;
}

// The player's options: the power options the side's power allows, the card
// options the ability cards place, the per-frame follow step and the four
// character behaviours.
#include "game/player/player.h"

#include "core/sprite/sprtctrl.h"
#include "core/vecmath.h"
#include "game/enemy/enemy.h"
#include "game/player/shtformat.h"
#include "game/player/ability.h"
#include "game/player/aura.h"
#include "game/base/status.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int kFullPower = 400;
constexpr int kMaxPowerOptions = 4;
constexpr int kOptionLayer = 14;
constexpr float kOutOfSight = -999.0f;
constexpr int kOptionsEndFrames = 30;
// Below this rate an option does not glide at all and moves only through its refresh count.
constexpr int kMinFollowRate = 30;
// The first offset pair of n options: 1 + 2 + 3 + 4 pairs in all.
constexpr int kPairBase[kMaxPowerOptions + 1] = {0, 0, 1, 3, 6};

// Character numbers whose options behave on their own.
constexpr int kAnchoringCharacter = 3;
constexpr int kOrbitingCharacter = 6;
constexpr int kTrailingCharacter = 13;
constexpr int kSeekingCharacter = 17;

// One full turn takes 120 updates.
constexpr float kOrbitStep = 0.05235988f; // 3 degrees
constexpr float kOrbitRadius = 40.0f;
constexpr float kOrbitRadiusFocused = 24.0f;
constexpr int32_t kOrbitEdge = 160 * kPlayerFixedOne;
// Twice the edge distance, so a target at x = -161 comes back at 159.
constexpr int32_t kOrbitJump = 320 * kPlayerFixedOne;

// These are squares, so that seekEnemy can pick a range without taking a root.
constexpr float kSeekFarSq = 16384.0f; // 128 units
constexpr float kSeekNearSq = 4096.0f; // 64 units
constexpr float kSeekHoldSq = 2304.0f; // 48 units
constexpr float kSeekRadius = 128.0f;

int32_t toFixed(float units)
{
    return static_cast<int32_t>(units * kPlayerFixedOne);
}

// An offset pair of the shot table in fixed point, or (0, 0) past the table.
void offsetPair(const ShotTableInf* t, int focused, int pair, int32_t out[2])
{
    // Zeroed first, so that each early return leaves a valid pair.
    out[0] = out[1] = 0;
    if (!t || pair < 0 || pair >= kShtOptionPairs)
        return;
    out[0] = toFixed(t->optionOffsets[focused][pair][0]);
    out[1] = toFixed(t->optionOffsets[focused][pair][1]);
}

// Sets both sprites of an option to its current position; a sprite that no
// longer resolves is forgotten.
void placeSprites(PlayerOptionInf& o)
{
    const Vec3Inf at{static_cast<float>(o.current[0]) / kPlayerFixedOne,
                     static_cast<float>(o.current[1]) / kPlayerFixedOne, 0.0f};
    if (SprtInf* s = o.sprite.get())
        s->entityPos = at;
    if (SprtInf* s = o.overlay.get())
        s->entityPos = at;
}

void interruptBoth(PlayerOptionInf& o, int n)
{
    o.sprite.setInterrupt(n);
    o.overlay.setInterrupt(n);
}

// The per-axis step of the follow: rate percent of the distance, truncated
// toward zero (in 64 bits: a far target must not wrap the product).
int32_t followStep(int rate, int32_t target, int32_t current)
{
    // At rate 50 a distance of 3 gives a step of 1, and a distance of 1 gives 0; updateOption
    // deals with the zero steps.
    return static_cast<int32_t>(static_cast<int64_t>(rate) *
                                (static_cast<int64_t>(target) - current) / 100);
}

PlayerInf* playerOf(const PlayerOptionInf& o)
{
    return o.row ? o.row->player : nullptr;
}

} // namespace

// Brings the options in line with the side's power. The overlays are handled on each call, the
// option sprites and behaviours are rebuilt only when the count changes, and the card options are
// cleared and handed to the ability cards each time.
void PlayerInf::updateOptions()
{
    setSprtSide(side);
    SideStatusInf* st = row ? row->status : nullptr;
    int n = st ? st->optionCount() : 0;
    // Both clamps protect the indexing below: n reaches into options and kPairBase, which has
    // entries for 0 to 4.
    if (n < 0)
        n = 0;
    if (n > kMaxPowerOptions)
        n = kMaxPowerOptions;
    const bool fullPower = st && st->getPower() >= kFullPower;

    if (!fullPower) {
        for (PlayerOptionInf& o : options) {
            o.overlay.setInterrupt(1);
            // The handle is dropped after the interrupt, so placeSprites no longer moves this
            // overlay.
            o.overlay = SprtID{};
        }
    } else {
        for (int i = 0; i < n; ++i) {
            PlayerOptionInf& o = options[i];
            // At full power this runs on each call, so the old overlay has to go first or copies
            // would pile up.
            o.overlay.deleteSprt();
            SprtInf* s = nullptr;
            if (mainSprites && shotTable)
                mainSprites->createSprt(&o.overlay, shotTable->overlayScript, nullptr, 0.0f, -1,
                                        kCreateFront, &s);
            // The new sprite waits outside the field until updateOption places it; otherwise it
            // could show for a moment at a wrong spot.
            if (s)
                s->entityPos.y = kOutOfSight;
        }
    }

    if (n != optionCount) {
        const int character = st ? st->getCharacter() : 0;
        for (int i = 0; i < n; ++i) {
            PlayerOptionInf& o = options[i];
            o.sprite.deleteSprt();
            o.index = i;
            // Each count has its own run of pairs: with three options the base is 3, so they take
            // pairs 3, 4 and 5.
            offsetPair(shotTable, 0, kPairBase[n] + i, o.offset);
            offsetPair(shotTable, 1, kPairBase[n] + i, o.focusedOffset);
            const int32_t* off = focused ? o.focusedOffset : o.offset;
            // Current starts equal to the target, so a new option appears in place and does not
            // glide in.
            for (int a = 0; a < 2; ++a)
                o.target[a] = o.current[a] = fixedPos[a] + off[a];
            SprtInf* s = nullptr;
            if (mainSprites && shotTable)
                mainSprites->createSprt(&o.sprite, shotTable->optionScript, nullptr, 0.0f,
                                        kOptionLayer, 0, &s);
            if (s)
                s->entityPos.y = kOutOfSight;
            // An earlier behaviour may have set this flag; left on, it would keep updateOption
            // from computing the usual target.
            o.flags &= ~kOptionOwnTarget;
            o.counters[0] = o.counters[1] = 0;
            o.active = 2;
            o.side = side;
            o.row = row;
            o.behaviour = nullptr;
            switch (character) {
            case kAnchoringCharacter:
                o.behaviour = &PlayerOptionInf::anchorWhileFocused;
                o.refresh = 10;
                o.counters[1] = 10;
                break;
            case kOrbitingCharacter:
                o.behaviour = &PlayerOptionInf::orbitPlayer;
                // Neighbouring options start half a turn apart: index 0 at angle 0, index 1 at pi.
                o.orbitAngle = normalizeAngle(static_cast<float>(i) * kPi);
                break;
            case kTrailingCharacter:
                o.behaviour = &PlayerOptionInf::followTrail;
                break;
            case kSeekingCharacter:
                o.behaviour = &PlayerOptionInf::seekEnemy;
                break;
            default:
                break;
            }
        }
        for (int i = n; i < kPlayerPowerOptions; ++i) {
            PlayerOptionInf& o = options[i];
            // A dropped option's overlay goes with it: nothing moves it any more.
            interruptBoth(o, 1);
            o.active = 0;
            o.counters[0] = 0;
        }
        optionCount = n;
        markOptionsDirty();
    }

    // The card options are wiped before cardsEquip runs, so whatever the cards set there stays.
    // The other way round, this loop would switch them off again.
    for (PlayerOptionInf& o : cardOptions) {
        o.flags &= ~kOptionOwnTarget;
        o.active = 0;
        o.counters[0] = 0;
        o.side = side;
        o.row = row;
    }
    if (AbilityInf* ability = row ? row->ability : nullptr)
        ability->cardsEquip();
}

// Moves one option a frame: first the default target, then the behaviour that may replace it, then
// the move of current towards it, and last the sprites. An inactive option is skipped and its
// sprites stay where they are.
void PlayerInf::updateOption(PlayerOptionInf* o)
{
    if (!o || o->active == 0)
        return;
    // While ending, the options are drawn in to the player and their behaviours do not run. Once
    // optionsEndedFrames reaches 30 the option is switched off.
    if (flags & kPlayerOptionsEnding) {
        o->target[0] = fixedPos[0];
        o->target[1] = fixedPos[1];
        if (optionsEndedFrames >= kOptionsEndFrames) {
            o->active = 0;
            interruptBoth(*o, 1);
            return;
        }
    } else {
        // An option with its own target keeps it between frames, so its behaviour may return early
        // and leave the old target standing. The others start from the player's position plus the
        // offset each frame.
        if (!(o->flags & kOptionOwnTarget)) {
            const int32_t* off = focused ? o->focusedOffset : o->offset;
            o->target[0] = fixedPos[0] + off[0];
            o->target[1] = fixedPos[1] + off[1];
        }
        if (o->behaviour)
            (o->*(o->behaviour))();
    }
    // A positive refresh puts the option straight on its target for that many updates. Behaviours
    // run before this test, so a refresh they set works in the same frame.
    if (o->refresh > 0) {
        --o->refresh;
        o->current[0] = o->target[0];
        o->current[1] = o->target[1];
    } else if (optionFollowRate >= kMinFollowRate) {
        const int32_t dx = followStep(optionFollowRate, o->target[0], o->current[0]);
        const int32_t dy = followStep(optionFollowRate, o->target[1], o->current[1]);
        // Truncation can make the step 0 with distance left, and the option would stop short for
        // good: at rate 30 a distance of 3 gives 90 / 100 = 0. When both axes step by 0 it is set
        // on the target.
        if (dx == 0 && dy == 0) {
            o->current[0] = o->target[0];
            o->current[1] = o->target[1];
        } else {
            o->current[0] += dx;
            o->current[1] += dy;
        }
    }
    placeSprites(*o);
}

// Starts the ending that updateOption carries out; the frame count has to restart at 0, or an old
// count could switch the options off at once.
void PlayerInf::endOptions()
{
    flags |= kPlayerOptionsEnding;
    for (PlayerOptionInf* o : allOptions())
        interruptBoth(*o, 3);
    optionsEndedFrames = 0;
}

// Cancels an ending, so targets and behaviours apply again. It does not set active, so an option
// already switched off by updateOption stays off.
void PlayerInf::restoreOptions()
{
    flags &= ~kPlayerOptionsEnding;
    for (PlayerOptionInf* o : allOptions())
        interruptBoth(*o, 2);
    optionsEndedFrames = 0;
}

// One refresh makes the next update jump to the target instead of gliding there, which suits a
// layout that has just changed.
void PlayerInf::markOptionsDirty()
{
    for (PlayerOptionInf* o : allOptions())
        o->refresh = 1;
}

void PlayerInf::markCardOptionsDirty()
{
    for (PlayerOptionInf& o : cardOptions)
        o.refresh = 1;
}

// Circles the player, more tightly while focused. The angle advances after use, so the first
// target lies at the starting angle itself.
void PlayerOptionInf::orbitPlayer()
{
    const PlayerInf* p = playerOf(*this);
    if (!p)
        return;
    const float radius = p->focused ? kOrbitRadiusFocused : kOrbitRadius;
    target[0] = p->fixedPos[0] + toFixed(std::cos(orbitAngle) * radius);
    target[1] = p->fixedPos[1] + toFixed(std::sin(orbitAngle) * radius);
    orbitAngle = normalizeAngle(orbitAngle + kOrbitStep);
    // Past either edge the option reappears at the other one at once instead
    // of flying across the field.
    int32_t jump = 0;
    if (target[0] < -kOrbitEdge)
        jump = kOrbitJump;
    else if (target[0] > kOrbitEdge)
        jump = -kOrbitJump;
    // The refresh is set on every frame spent past the edge, and once more on the first frame back
    // inside: that return is a jump across the field as well and must not be glided.
    if (jump != 0) {
        target[0] += jump;
        refresh = 1;
        flags |= kOptionWrapped;
    } else if (flags & kOptionWrapped) {
        refresh = 1;
        flags &= ~kOptionWrapped;
    }
}

// The anchor tracks the player while unfocused and stands still during focus, so the options stay
// around the point where focus began. It belongs to the player, so all options with this behaviour
// share it.
void PlayerOptionInf::anchorWhileFocused()
{
    flags |= kOptionOwnTarget;
    PlayerInf* p = playerOf(*this);
    if (!p)
        return;
    if (!p->focused) {
        p->anchor[0] = p->fixedPos[0];
        p->anchor[1] = p->fixedPos[1];
    }
    const int32_t* off = p->focused ? focusedOffset : offset;
    target[0] = p->anchor[0] + off[0];
    target[1] = p->anchor[1] + off[1];
}

void PlayerOptionInf::followTrail()
{
    const PlayerInf* p = playerOf(*this);
    if (!p)
        return;
    // Points past the trail's end follow its last entry.
    int64_t point = index == 5 ? 24 : 16 * (static_cast<int64_t>(index) + 1);
    if (point < 0)
        point = 0;
    if (point >= kPlayerTrailLength)
        point = kPlayerTrailLength - 1;
    target[0] = p->trail[point][0];
    target[1] = p->trail[point][1];
    const AuraCtrlInf* aura = row ? row->auraCtrl : nullptr;
    // While the gauge is above zero the last recorded offset is frozen and stretched by half, so
    // 20 units away becomes 30, and the formation moves rigidly with the player. Otherwise the
    // offset is recorded anew each frame from the trail, ready for that moment.
    if (aura && aura->gauge.current > 0) {
        target[0] = p->fixedPos[0] + static_cast<int32_t>(offset[0] * 1.5f);
        target[1] = p->fixedPos[1] + static_cast<int32_t>(offset[1] * 1.5f);
        spread = 1;
    } else {
        offset[0] = target[0] - p->fixedPos[0];
        offset[1] = target[1] - p->fixedPos[1];
        spread = 0;
    }
}

// Keeps one enemy as its goal until that enemy is gone or down, and only then looks for another.
// Without a goal it returns to a place near the player.
void PlayerOptionInf::seekEnemy()
{
    flags |= kOptionOwnTarget;
    const PlayerInf* p = playerOf(*this);
    if (!p)
        return;
    // playerOf found a player, so row cannot be null here.
    EnemyCtrlInf* enemies = row->enemyCtrl;
    const Vec3Inf at{static_cast<float>(current[0]) / kPlayerFixedOne,
                     static_cast<float>(current[1]) / kPlayerFixedOne, 0.0f};
    if (enemyTarget == 0)
        enemyTarget = enemies ? enemies->findNearestEnemy(&at, kSeekRadius) : 0;
    if (enemyTarget != 0) {
        // The enemy must still belong to this side, even though the lookup below covers both. On a
        // loss the target stays as it was and the next update searches again.
        if (!enemies || !enemies->hasEnemy(enemyTarget)) {
            enemyTarget = 0;
            return;
        }
        const EnemyInf* e = findEnemyBothSides(enemyTarget);
        if (!e || e->isDown()) {
            enemyTarget = 0;
            return;
        }
        const float dx = e->motion.pos.x - at.x;
        const float dy = e->motion.pos.y - at.y;
        const float d2 = dx * dx + dy * dy;
        // Inside 48 units the target is left alone, from 48 to 64 it is set to the current place,
        // and beyond that it lies a short step towards the enemy.
        if (d2 < kSeekHoldSq)
            return;
        target[0] = current[0];
        target[1] = current[1];
        if (d2 >= kSeekNearSq) {
            const float speed = d2 >= kSeekFarSq ? 5.0f : 2.0f;
            const float d = std::sqrt(d2);
            // With dx = 60 and dy = 80 the distance is 100 and the speed 2, so the target is (1.2,
            // 1.6) units ahead. The follow step then covers its rate percent of that.
            target[0] += toFixed(dx / d * speed);
            target[1] += toFixed(dy / d * speed);
        }
    } else if (index == 5) {
        target[0] = p->fixedPos[0];
        target[1] = p->fixedPos[1] - 32 * kPlayerFixedOne;
    } else {
        // Card options carry the card's value as index: the pair stays in the table.
        int64_t pair = 3 + static_cast<int64_t>(index);
        if (pair < 0)
            pair = 0;
        if (pair >= kShtOptionPairs)
            pair = kShtOptionPairs - 1;
        int32_t off[2];
        offsetPair(p->shotTable, 0, static_cast<int>(pair), off);
        target[0] = p->fixedPos[0] + off[0];
        target[1] = p->fixedPos[1] + off[1];
    }
    for (int a = 0; a < 2; ++a)
        offset[a] = focusedOffset[a] = target[a];
}

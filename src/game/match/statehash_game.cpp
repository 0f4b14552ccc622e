// The determinism tests' digest of play: each task kind adds the fields that
// decide play, one by one (floats by their bits). Left out everywhere:
// pointers (only whether one is set, or the index it stands for), sprites and
// sprite-script numbers, sounds, wall-clock values and words only the
// display reads.
#include "game/match/statehash_game.h"

#include "core/pad.h"
#include "core/playflags.h"
#include "core/statehash_fields.h"
#include "core/sidepad.h"
#include "game/player/aura.h"
#include "game/player/bomb.h"
#include "game/field/bullet.h"
#include "game/enemy/enemy.h"
#include "game/player/extraattack.h"
#include "game/match/game.h"
#include "game/field/hit.h"
#include "game/field/item.h"
#include "game/field/laser.h"
#include "game/net/network.h"
#include "game/player/player.h"
#include "game/player/plyshot.h"
#include "game/base/status.h"

namespace {

// The elements of a pooled list in list order, then their count.
template <typename T, typename F> void hashList(StateHash& h, const ListHeadInf& head, F each)
{
    // The walk begins after the head link, which holds no element, and ends at a null next. T must
    // be the type the list's nodes really point to, since the cast checks nothing. The count goes
    // in last, so an empty list still adds a 0 instead of leaving no trace.
    uint32_t n = 0;
    for (const ListLinkInf* l = head.head.next; l; l = l->next, ++n)
        each(*static_cast<const T*>(l->node));
    h.add(n);
}

// Fields are named one by one instead of hashing the struct's memory, which would take in padding
// bytes. A new field that decides play has no effect on the digest until it is added here, and
// digests can be compared only between builds that add the same fields in the same order.
void hashSide(StateHash& h, const SideStatusInf& s)
{
    h.add(s.score);
    h.add(s.controlType);
    h.add(s.character);
    h.add(s.startCard);
    h.add(s.power);
    h.add(s.powerMax);
    h.add(s.powerStep);
    h.add(s.gaugeMax);
    h.add(s.gaugeLevel1);
    h.add(s.skillThreshold);
    h.add(s.exThreshold);
    h.add(s.bossThreshold);
    h.add(s.exAttackLevel);
    h.add(s.bossAttackLevel);
    h.add(s.levelCap);
    h.add(s.level);
    h.add(s.skillCount);
    h.add(s.exAttackCount);
    h.add(s.bossAttackCount);
    h.add(s.lives);
    h.add(s.livesCap);
    h.add(s.lifePieces);
    h.add(s.reserved92);
    h.add(s.misses);
    h.add(s.bombs);
    h.add(s.bombPieces);
    h.add(s.reserved108);
    h.add(s.bombsCap);
    h.add(s.bonusCount);
    h.add(s.bonusOffered);
    h.add(s.graze);
    h.add(s.hitRadiusPercent);
    h.add(s.chargeRate);
    h.add(s.rateB);
    h.add(s.rateC);
    h.add(s.reserved144);
    h.add(s.rateD);
    h.add(s.spiritContactGuard);
    h.add(s.barrierA);
    h.add(s.barrierB);
    h.add(s.wolfBoost);
    h.add(s.otterBoost);
    h.add(s.eagleBoost);
    h.add(s.wolfWeaken);
    h.add(s.otterWeaken);
    h.add(s.eagleWeaken);
    h.add(s.wolfContactGuard);
    h.add(s.otterContactGuard);
    h.add(s.eagleContactGuard);
    h.add(s.nearDamageBonus);
    h.add(s.slowBulletFlag);
    h.add(s.bombPieceOnRelease);
    h.add(s.barrierClearFlag);
    h.add(s.roundsWon);
    h.add(s.side);
}

// Takes one behaviour entry whole. Both the list form and the running-slot form below end up here,
// so a field added to the entry needs adding only once.
void hashBehaviour(StateHash& h, const BulletExInf& e)
{
    h.add(e.r);
    h.add(e.s);
    h.add(e.t);
    h.add(e.u);
    h.add(e.a);
    h.add(e.b);
    h.add(e.c);
    h.add(e.d);
    h.add(e.kind);
    h.add(e.async);
    hashText(h, e.subName, 64);
}

// A behaviour list: the entries in use (a cleared entry has no kind).
template <std::size_t N> void hashBehaviours(StateHash& h, const BulletExInf (&list)[N])
{
    for (uint32_t i = 0; i < N; ++i)
        if (list[i].kind != 0) {
            // The slot number goes in with each entry, so the same behaviour in slot 1 and in slot
            // 3 doesn't look alike. Leftover words in a cleared slot are never read and can't
            // cause a false difference.
            h.add(i);
            hashBehaviour(h, list[i]);
        }
}

// The running timed behaviours: the slots that were ever started.
template <std::size_t N> void hashBehaviourSlots(StateHash& h, const BulletExSlotInf (&slots)[N])
{
    for (uint32_t i = 0; i < N; ++i) {
        const BulletExSlotInf& s = slots[i];
        // Skipped only when both tests hold. A slot whose entry has no kind but whose timer has
        // flags set is still taken, as is one with a kind and an unflagged timer.
        if (s.entry.kind == 0 && s.timer.flags == 0)
            continue;
        h.add(i);
        ::hashState(h, s.timer);
        h.add(s.rate);
        h.add(s.direction);
        ::hashState(h, s.value);
        ::hashState(h, s.vec);
        h.add(s.duration);
        h.add(s.limit);
        h.add(s.counter);
        h.add(s.mode);
        // These working words go in beside the entry: two slots started from the same entry can
        // have run for different times, and the entry alone wouldn't show it.
        h.add(s.word);
        hashBehaviour(h, s.entry);
    }
}

// One emitter's full setup, including the behaviours its bullets will be given. A change by the
// script therefore shows before anything is fired with it.
void hashShooter(StateHash& h, const BulletShooter& e)
{
    h.add(e.type);
    h.add(e.colour);
    h.add(e.x);
    h.add(e.y);
    h.add(e.z);
    h.add(e.angle1);
    h.add(e.angle2);
    h.add(e.speed1);
    h.add(e.speed2);
    h.add(e.distance);
    hashBehaviours(h, e.ex);
    ::hashState(h, e.laserWords);
    h.add(e.countPerLayer);
    h.add(e.layerCount);
    h.add(e.aimMode);
    h.add(e.flags);
    h.add(e.firstEx);
    h.add(e.slowAllowed);
}

// The creation parameters of an extra-attack object; ExtraAttackInf::hashState calls this for each
// object on its controller's list.
void hashParams(StateHash& h, const EnemyParamInf& p)
{
    ::hashState(h, p.pos);
    h.add(p.userParam);
    h.add(p.itemKind);
    h.add(p.life);
    h.add(p.mirror);
    h.add(p.simpleSprites);
    ::hashState(h, p.inherited);
    h.add(p.parentId);
}

void hashTimeScale(StateHash& h, const BulletTimeScaleInf& t)
{
    h.add(t.previous);
    h.add(t.current);
    h.add(t.scale);
    h.add(t.speedIndex);
    h.add(t.flags);
}

// Used for both of the player's option arrays. The index and the active word are part of it, so an
// idle option is told from a running one with the same position.
void hashOption(StateHash& h, const PlayerOptionInf& o)
{
    h.add(o.active);
    h.add(o.angle);
    ::hashState(h, o.target);
    ::hashState(h, o.current);
    ::hashState(h, o.offset);
    ::hashState(h, o.focusedOffset);
    h.add(o.orbitAngle);
    h.add(o.spread);
    h.add(o.index);
    h.add(o.refresh);
    h.add(o.flags);
    ::hashState(h, o.counters);
    h.add(o.enemyTarget);
    // Reduced to 0 or 1, because the address of the behaviour can differ between two runs that
    // play alike.
    h.add(static_cast<uint8_t>(o.behaviour != nullptr));
}

// First come the fields every laser has, then those of its concrete class. A laser that matches
// none of the four classes below adds the common part alone.
void hashLaser(StateHash& h, const LaserDataInf& l)
{
    h.add(l.kind);
    h.add(l.flags);
    h.add(l.state);
    ::hashState(h, l.life);
    ::hashState(h, l.grazeTime);
    ::hashState(h, l.kindTime);
    ::hashState(h, l.pos);
    ::hashState(h, l.velocity);
    h.add(l.angle);
    h.add(l.length);
    h.add(l.width);
    h.add(l.speed);
    h.add(l.distance);
    h.add(l.factorA);
    h.add(l.factorB);
    h.add(l.scriptId);
    hashBehaviourSlots(h, l.slots);
    h.add(l.exIndex);
    ::hashState(h, l.exMask);
    h.add(l.jumpCounter);
    ::hashState(h, l.grace);
    ::hashState(h, l.stayOutside);
    h.add(l.immunity);
    h.add(l.grazeStreak);
    h.add(l.hitCount);
    h.add(l.type);
    h.add(l.colour);
    h.add(l.side);
    h.add(l.exBudget);
    // The object's real class picks the branch, not the kind word, so the parameters read always
    // belong to the object. At most one branch runs; a new laser class needs its own branch or its
    // parameters stay out of the digest.
    if (const auto* line = dynamic_cast<const LaserLineInf*>(&l)) {
        const LaserLineParams& p = line->params;
        ::hashState(h, p.pos);
        h.add(p.angle);
        h.add(p.fullLength);
        h.add(p.startLength);
        h.add(p.stopDistance);
        h.add(p.width);
        h.add(p.speed);
        h.add(p.firstEx);
        h.add(p.flags);
        hashBehaviours(h, p.ex);
    } else if (const auto* inf = dynamic_cast<const LaserInfiniteInf*>(&l)) {
        const LaserInfiniteParams& p = inf->params;
        ::hashState(h, p.origin);
        ::hashState(h, p.originOffset);
        h.add(p.angle);
        h.add(p.angularVelocity);
        h.add(p.reach);
        h.add(p.startLength);
        h.add(p.width);
        h.add(p.growthSpeed);
        h.add(p.warnTime);
        h.add(p.widenTime);
        h.add(p.holdTime);
        h.add(p.narrowTime);
        h.add(p.firstEx);
        h.add(p.flags);
        hashBehaviours(h, p.ex);
    } else if (const auto* curve = dynamic_cast<const LaserCurveInf*>(&l)) {
        const LaserCurveInf& c = *curve;
        h.add(c.params.angle);
        h.add(c.params.width);
        h.add(c.params.speed);
        h.add(c.params.points);
        h.add(c.params.flags);
        h.add(c.params.startTime);
        h.add(c.shiftMode);
        h.add(c.widthFactor);
        hashBehaviours(h, c.params.ex);
        // Zero when the point array isn't there, so the loop below never touches a null pointer.
        // The wanted number of points was already added from params, and the loop is held to
        // kMaxPoints whatever that number says.
        const int n = c.points ? c.params.points : 0;
        for (int i = 0; i < n && i < LaserCurveParams::kMaxPoints; ++i) {
            ::hashState(h, c.points[i].pos);
            ::hashState(h, c.points[i].velocity);
            h.add(c.points[i].angle);
            h.add(c.points[i].speed);
        }
        uint32_t pieces = 0;
        // The first piece lives inside the laser and so is always taken; further ones are linked
        // from it. The bound lets through that piece and up to kMaxPieces more, which also ends
        // the walk if the links form a ring.
        for (const CurveEquationInf* e = &c.path; e && pieces <= LaserCurveInf::kMaxPieces;
             e = e->next, ++pieces) {
            h.add(e->start);
            h.add(e->end);
            h.add(e->kind);
            ::hashState(h, e->direction);
            ::hashState(h, e->startPos);
            h.add(e->startAngle);
            h.add(e->startSpeed);
            h.add(e->param1);
            h.add(e->param2);
        }
        // Holds the number of pieces walked, so a path that is cut short differs from a longer one
        // that begins the same way.
        h.add(pieces);
    } else if (const auto* beam = dynamic_cast<const LaserBeamInf*>(&l)) {
        const LaserBeamParams& p = beam->params;
        ::hashState(h, p.pos);
        h.add(p.angle);
        h.add(p.length);
        h.add(p.size2);
        h.add(p.emitterDistance);
        h.add(p.timing);
        h.add(p.flags);
        hashBehaviours(h, p.ex);
    }
}

} // namespace

// Takes the two generators and the two seed records kept beside them. One extra draw on one run
// moves a generator's state, so it can show here before any object in the field has moved
// differently.
void hashGenerators(StateHash& h)
{
    for (const RandInf* r : {&g_randGame, &g_randAux, &g_randGameSeed, &g_randAuxSeed})
        ::hashState(h, *r);
}

// Covers the status record, which outlives a single stage: both sides through hashSide, then the
// shared words. Reserved words are included as they stand, so they must hold the same values in
// runs that are compared.
void hashGameRecord(StateHash& h)
{
    const GameStatusInf& gs = g_gameData.status;
    h.add(g_gameData.gameFlags);
    for (const SideStatusInf& s : gs.sides)
        hashSide(h, s);
    h.add(gs.difficulty);
    h.add(gs.gameMode);
    h.add(gs.vsMode);
    h.add(gs.continues);
    h.add(gs.rank);
    h.add(gs.rankStart);
    h.add(gs.rankMax);
    h.add(gs.rankInterval);
    h.add(gs.waveWord);
    ::hashState(h, gs.values);
    ::hashState(h, gs.randomBytes);
    h.add(gs.valueCount);
    h.add(gs.bgmFrames);
    h.add(gs.bgmFrames2);
    h.add(gs.stage);
    h.add(gs.startStage);
    h.add(gs.world);
    h.add(gs.eventCounter);
    h.add(gs.reserved2496);
    h.add(gs.reserved2500);
    h.add(gs.reserved2504);
    h.add(gs.practiceSpell);
    h.add(gs.musicMark);
    h.add(gs.missTotal);
    h.add(gs.waveTally);
    h.add(gs.reserved2524);
    h.add(gs.reserved2528);
    h.add(gs.reserved2532);
    h.add(gs.reserved2536);
    ::hashState(h, gs.metRivals);
    h.add(gs.reserved2620);
    h.add(gs.vsRules);
    ::hashState(h, gs.sideRules);
    h.add(gs.timeLimit);
    h.add(gs.timeLeft);
    h.add(gs.roundsToWin);
}

// A much smaller digest than hashGameRecord: the background side, four flags, and the wins and
// attack levels of the round. Scores, lives and the other status words can differ without changing
// it.
void hashRoundBuild(StateHash& h)
{
    const GameStatusInf& gs = g_gameData.status;
    h.add(vsBackgroundSide());
    // Masked to these four bits, so the remaining game flags can differ without changing this
    // digest. A further flag that should count here has to join the mask.
    h.add(g_gameData.gameFlags &
          (kGameFlagFollowOn | kGameFlagVsContinues | kGameFlagStageCleared | kGameFlagContinued));
    h.add(gs.roundsToWin);
    for (const SideStatusInf& s : gs.sides) {
        h.add(s.roundsWon);
        h.add(s.exAttackLevel);
        h.add(s.bossAttackLevel);
    }
}

// State held in globals, not in any enemy, so the controller's own hashState doesn't reach it. The
// id counters matter because later enemies take their numbers from them, and a skipped id would
// otherwise show only at the next creation.
void hashEnemyGlobals(StateHash& h)
{
    h.add(g_nextEnemyId);
    h.add(g_lastEnemyId);
    ::hashState(h, g_scriptGlobals);
    ::hashState(h, g_waveValues);
}

namespace {
void hashView(StateHash& h, const PadStateInf* pad)
{
    // A missing record adds a mark instead of nothing, so it can't be mistaken for a digest in
    // which this step was left out. The same mark is used below wherever a task has no object.
    if (!pad) {
        h.add(kHashAbsent);
        return;
    }
    // The alt words alone are taken; the record's other words don't enter the digest.
    h.add(pad->altCurrent);
    h.add(pad->altPrevious);
    h.add(pad->altRepeat);
    h.add(pad->altPressed);
    h.add(pad->altReleased);
    h.add(pad->altHeld);
    ::hashState(h, pad->altRepeatCount);
    ::hashState(h, pad->altHoldFrames);
}
} // namespace

// One side on its own, for a caller that wants the sides apart. Null from sidePadState is allowed,
// since hashView marks it.
void hashSideView(StateHash& h, int side)
{
    hashView(h, sidePadState(side));
}

void hashInputViews(StateHash& h)
{
    // In online play the four global records hold only this machine's own
    // devices, which the other machine never sees (hashOwnInputViews takes
    // them); play reads the online task's two, taken here by the side each
    // stands for.
    if (!g_networkInf) {
        for (const PadStateInf& pad : g_padState)
            hashView(h, &pad);
        // Stands for the online task, which doesn't exist in this branch. It keeps the offline
        // form distinct from the online one, which adds the two side views and no mark of its own.
        h.add(kHashAbsent);
        return;
    }
    for (int side = 0; side < 2; ++side)
        hashView(h, sidePadState(side));
}

// The counterpart of hashInputViews: the global records go in here only while the online task
// exists, and the mark alone is added when it doesn't. The result describes one machine's devices,
// so the two machines of an online match can't be expected to agree on it.
void hashOwnInputViews(StateHash& h)
{
    if (!g_networkInf) {
        h.add(kHashAbsent);
        return;
    }
    for (const PadStateInf& pad : g_padState)
        hashView(h, &pad);
}

// Inside this member, and the others below, the plain name hashState would find the member and
// hide the overloads for single fields. The leading :: is what reaches them, so a field added
// without it either fails to compile or calls the wrong function.
void GameInf::hashState(StateHash& h) const
{
    ::hashState(h, frameTimer);
    ::hashState(h, roundTimer);
    h.add(netFrame);
    h.add(scriptWord);
    // The frame meter clears the build-frame bit by wall time.
    h.add(playFlags & ~uint32_t{kPlayBuildFrame});
    h.add(cutInFrames);
    ::hashState(h, reserved);
    h.add(mode);
    h.add(endFrame);
    ::hashState(h, rand);
}

// Fields come in the order state, positions, options, movement, then damage and combo. Timers and
// interpolations go through the field overloads; plain words are added directly.
void PlayerInf::hashState(StateHash& h) const
{
    h.add(state);
    h.add(flags);
    h.add(barrier.state);
    ::hashState(h, barrier.timer);
    h.add(barrier.rechargeTime);
    h.add(staggerAngle);
    ::hashState(h, pos);
    ::hashState(h, fixedPos);
    ::hashState(h, anchor);
    ::hashState(h, respawnPos);
    ::hashState(h, stateTimer);
    ::hashState(h, playTimer);
    ::hashState(h, lastStep);
    h.add(direction);
    h.add(optionCount);
    // Both arrays are walked in full, not just up to optionCount, so a difference in an option
    // outside the count is seen too.
    for (const PlayerOptionInf& o : options)
        hashOption(h, o);
    for (const PlayerOptionInf& o : cardOptions)
        hashOption(h, o);
    h.add(focused);
    ::hashState(h, invincibleTimer);
    ::hashState(h, dashTimer);
    h.add(itemAttractSpeed);
    h.add(itemCollectRadius);
    h.add(itemAttractRadius);
    h.add(itemSecondRadius);
    h.add(itemCollectLineY);
    ::hashState(h, hitRadius);
    ::hashState(h, hitBox);
    ::hashState(h, speeds);
    ::hashState(h, step);
    ::hashState(h, stepFixed);
    ::hashState(h, heldStep);
    h.add(optionFollowRate);
    h.add(optionsEndedFrames);
    h.add(speedMultiplier);
    ::hashState(h, push);
    for (const auto& t : trail)
        ::hashState(h, t);
    h.add(counterBombWindow);
    ::hashState(h, scaleInterp);
    h.add(scaleRunning);
    h.add(scale);
    h.add(damageFactor);
    h.add(damageCap);
    h.add(shotDamageCap);
    // The combo counter without what only its display reads.
    ::hashState(h, combo.windowTimer);
    ::hashState(h, combo.cooldownTimer);
    h.add(combo.lastHitCount);
    h.add(combo.comboCount);
    h.add(combo.spiritPoints);
    h.add(combo.burstPoints);
    ::hashState(h, combo.pointPos);
    h.add(combo.side);
    h.add(side);
    h.add(aimEnemyId);
    h.add(character);
}

void ShotInf::hashState(StateHash& h) const
{
    ::hashState(h, fireTimer);
    ::hashState(h, longTimer);
    ::hashState(h, aliveTimer);
    h.add(nextId);
    h.add(liveCount);
    ::hashState(h, busy);
    h.add(flags);
    h.add(steerAngle);
    h.add(steerValue);
    uint32_t n = 0;
    // Follows the live chain from its head. The limit of twice the pool size is far beyond a sound
    // chain, so it doesn't cut one short, but it ends the walk if the links ever run in a circle.
    for (const ShotDataInf* s = liveHead; s && n <= kShotPoolSize * 2u; s = s->next, ++n) {
        h.add(s->list);
        h.add(s->id);
        ::hashState(h, s->timer);
        ::hashState(h, s->timer2);
        h.add(s->flags);
        ::hashState(h, s->motion);
        h.add(s->state);
        h.add(s->target);
        h.add(s->hitting);
        h.add(s->hitShown);
        h.add(s->power);
        h.add(s->hitLength);
        h.add(s->hitWidth);
        h.add(s->scratchTurn);
        h.add(s->scratchAccel);
        h.add(s->entryId);
        h.add(s->hitAreaId);
        ::hashState(h, s->remembered);
        // The option a shot belongs to is a pointer, so its index is taken instead, with -1 for a
        // shot that has none. That keeps a shot without an option distinct from one fired by
        // option 0.
        h.add(s->option ? s->option->index : -1);
        h.add(s->pierce);
        h.add(s->heapMark);
        h.add(s->side);
    }
    // The number of shots actually walked, added beside the stored liveCount, so a chain that
    // disagrees with its counter changes the digest as well.
    h.add(n);
}

void EnemyInf::hashState(StateHash& h) const
{
    // The script state of the base class goes in first. The call names the base class outright;
    // without that it would call this same function again without end.
    SptInf::hashState(h);
    h.add(stepWord);
    ::hashState(h, prevMotion);
    ::hashState(h, motion);
    ::hashState(h, absMotion);
    ::hashState(h, relMotion);
    ::hashState(h, hitboxSize);
    ::hashState(h, contactSize);
    h.add(shapeAngle);
    ::hashState(h, lastHitPos);
    h.add(userParam);
    ::hashState(h, inherited);
    ::hashState(h, scriptTimer);
    h.add(slowdown);
    h.add(auraFactor);
    h.add(mainHeight);
    h.add(mainWidth);
    ::hashState(h, moveBounds);
    h.add(life);
    h.add(maxLife);
    h.add(lifeToPhase);
    h.add(lifeRaw);
    h.add(phaseThreshold);
    h.add(totalDamage);
    h.add(lifeFlags);
    h.add(pendingDamage);
    h.add(flashFrames);
    ::hashState(h, invulnerableTimer);
    ::hashState(h, noContactTimer);
    ::hashState(h, damageTimer);
    ::hashState(h, ageTimer);
    const EnemyDropInf& d = dropRecord;
    h.add(d.side);
    h.add(d.mainKind);
    ::hashState(h, d.counts);
    h.add(d.countsTail);
    ::hashState(h, d.extra);
    h.add(d.extraTail);
    h.add(d.timeLimit);
    ::hashState(h, d.timer);
    h.add(d.radiusX);
    h.add(d.radiusY);
    h.add(ghostValueA);
    h.add(ghostValueB);
    h.add(ghostFloat);
    h.add(comboFrames);
    ::hashState(h, keptWords);
    h.add(killGroup);
    h.add(bombDamageRate);
    h.add(difficulty);
    h.add(protectFlags);
    h.add(flags);
    // Packs three presence bits into one byte, because the addresses themselves can vary between
    // runs. With the frame and contact callbacks set and no damage callback, the value is 1 + 4 =
    // 5.
    h.add(static_cast<uint8_t>((frameCallback != nullptr) | (damageCallback != nullptr) << 1 |
                               (contactCallback != nullptr) << 2));
    for (const EnemyPhaseInf& p : phases) {
        h.add(p.threshold);
        h.add(p.timeLimit);
        // The script names are taken as text, since they choose what runs when a phase ends. The
        // size comes from the member itself, which holds only while it is an array and not a
        // pointer.
        hashText(h, p.lifeSub, sizeof p.lifeSub);
        hashText(h, p.timeoutSub, sizeof p.timeoutSub);
    }
    h.add(linkedSlot);
    hashText(h, deathSub, sizeof deathSub);
    ::hashState(h, absMoveInterp);
    ::hashState(h, relMoveInterp);
    ::hashState(h, absAngleInterp);
    ::hashState(h, relAngleInterp);
    ::hashState(h, absSpeedInterp);
    ::hashState(h, relSpeedInterp);
    ::hashState(h, absCircleInterp);
    ::hashState(h, relCircleInterp);
    ::hashState(h, absEllipseInterp);
    ::hashState(h, relEllipseInterp);
    // All emitters are taken, whether or not they have fired, because the script may fill one now
    // and use it many frames later.
    for (const BulletShooter& e : emitters)
        hashShooter(h, e);
    ::hashState(h, emitterExNext);
    ::hashState(h, emitterOffsets);
    ::hashState(h, emitterAbsPos);
    h.add(exclusionRadiusSq);
    h.add(id);
    h.add(parentId);
    h.add(stageAtCreation);
    h.add(phaseBonus);
    h.add(side);
}

// The controller's shared words come first and the enemies last, so a script variable that differs
// counts even when no enemy is alive.
void EnemyCtrlInf::hashState(StateHash& h) const
{
    ::hashState(h, sharedInts);
    ::hashState(h, sharedFloats);
    ::hashState(h, sharedWords);
    ::hashState(h, linkedIds);
    h.add(incomingAttackLevel);
    h.add(storyAttackFlag);
    h.add(bombCount);
    h.add(linkedOptions);
    h.add(maxEnemies);
    ::hashState(h, frameTimer);
    h.add(shotDamage);
    h.add(otherDamage);
    h.add(loadedCount);
    ::hashState(h, waveCounts);
    for (const auto& r : waveRecords)
        ::hashState(h, r);
    h.add(waveCounter);
    // The two tables are arrays of rows, so each row is passed to the array overload on its own.
    for (const auto& r : intTable)
        ::hashState(h, r);
    for (const auto& r : floatTable)
        ::hashState(h, r);
    h.add(countdownFrames);
    ::hashState(h, countdownTimer);
    h.add(scriptWord);
    h.add(enemyCount);
    h.add(lastDeathAngle);
    hashText(h, waveName, sizeof waveName);
    // Each enemy adds itself through its own hashState, in list order, into the same digest that
    // holds the controller's words.
    hashList<EnemyInf>(h, enemies, [&](const EnemyInf& e) { e.hashState(h); });
}

void BulletInf::hashState(StateHash& h) const
{
    h.add(liveCount);
    h.add(exclusionRadiusSq);
    h.add(bounceWidth);
    h.add(bounceHeight);
    h.add(frameCounter);
    h.add(rewardedCancels);
    h.add(areaCancels);
    ::hashState(h, poolWords);
    // Only bullets on the active list are taken; what a freed bullet leaves behind in the pool
    // stays out.
    hashList<BulletDataInf>(h, activeList, [&](const BulletDataInf& b) {
        // The pool index shows which slot a bullet took. Two runs with identical bullets in
        // different slots have allocated differently and would otherwise look the same here.
        h.add(b.index);
        h.add(b.flags);
        h.add(b.immuneFrames);
        ::hashState(h, b.pos);
        ::hashState(h, b.velocity);
        h.add(b.speed);
        h.add(b.baseSpeed);
        h.add(b.angle);
        h.add(b.hitWidth);
        h.add(b.hitHeight);
        h.add(b.releaseWord);
        ::hashState(h, b.exWords);
        h.add(b.boundsGrace);
        h.add(b.cancelEffect);
        h.add(b.exIndex);
        h.add(b.jumpCounter);
        ::hashState(h, b.exMask);
        h.add(b.shooterFlags);
        h.add(b.spawnWord);
        hashBehaviours(h, b.ex);
        // The entries a bullet was given and the slots now running are both needed: the first tell
        // what is still to come, the second how far the present ones have got.
        hashBehaviourSlots(h, b.slots);
        ::hashState(h, b.moveInterp);
        h.add(b.moveSpeed);
        h.add(b.exBudget);
        ::hashState(h, b.scaleInterp);
        h.add(b.scale);
        ::hashState(h, b.grazeRepeat);
        ::hashState(h, b.grazeStreak);
        ::hashState(h, b.noGraze);
        h.add(b.grazeInterval);
        h.add(b.grazeAllowance);
        for (const BulletTimeScaleInf& t : b.timeScale)
            hashTimeScale(h, t);
        h.add(b.state);
        ::hashState(h, b.age);
        ::hashState(h, b.frameTimer);
        h.add(b.lastEnemyId);
        h.add(b.type);
        h.add(b.colour);
        h.add(b.side);
    });
}

// The stored count goes in first, and hashList adds the number really found on the list at the
// end, so the two are both on record. The lasers themselves vary by class, which hashLaser sorts
// out.
void LaserInf::hashState(StateHash& h) const
{
    h.add(count);
    h.add(lastId);
    h.add(measureTotal);
    hashList<LaserDataInf>(h, list, [&](const LaserDataInf& l) { hashLaser(h, l); });
}

void ItemInf::hashState(StateHash& h) const
{
    h.add(word0);
    h.add(fallFactor);
    h.add(liveCount);
    h.add(spawnCounter);
    h.add(kind20Counter);
    h.add(widerDelayWord);
    h.add(cancelWord);
    h.add(dropRate);
    h.add(dropAccumulator);
    hashList<ItemDataInf>(h, active, [&](const ItemDataInf& it) {
        // The item's place in the pool, worked out from its address: the third element of items
        // gives 2. This holds only while the active list links elements of that array. The cast
        // fixes the width, as a pointer difference is not the same size on every platform.
        h.add(static_cast<int32_t>(&it - items));
        ::hashState(h, it.pos);
        ::hashState(h, it.velocity);
        h.add(it.launchSpeed);
        h.add(it.angle);
        ::hashState(h, it.age);
        h.add(it.state);
        h.add(it.kind);
        // The arrow word is the drawing's.
        h.add(it.attractSpeed);
        h.add(it.spawnDelay);
        h.add(it.poolWord);
        h.add(it.callerWord);
        h.add(it.side);
    });
}

void AuraCtrlInf::hashState(StateHash& h) const
{
    ::hashState(h, chargeTimer);
    ::hashState(h, holdTimer);
    ::hashState(h, chargeOrigin);
    h.add(chargeOriginWord);
    ::hashState(h, gauge);
    h.add(side);
    // Everything after this block needs an aura. A controller field added below it would be left
    // out whenever there is none, so such fields belong above.
    if (!aura) {
        h.add(kHashAbsent);
        return;
    }
    ::hashState(h, aura->timer);
    ::hashState(h, aura->motion);
    h.add(aura->side);
    // Lets the aura add fields beyond the shared ones above. The same call closes the bomb, the
    // extra-attack controller and its objects, so a character's own state is added by the code
    // that knows it.
    aura->hashExtra(h);
}

void BombInf::hashState(StateHash& h) const
{
    // Added before the test on it, so the digest itself records whether the bomb timer follows.
    h.add(busy);
    // Its nodes run from the build-up on, so before the first bomb the count
    // is the build's frames; only a running bomb reads it.
    if (busy)
        ::hashState(h, bombTimer);
    h.add(side);
    // busy and the bomb object are recorded separately, because the one is not derived from the
    // other here. Without an object the digest ends in the mark, and side is already in.
    if (!bomb) {
        h.add(kHashAbsent);
        return;
    }
    h.add(bomb->duration);
    ::hashState(h, bomb->timer);
    ::hashState(h, bomb->work);
    ::hashState(h, bomb->motion);
    ::hashState(h, bomb->work2);
    ::hashState(h, bomb->capacityDrain);
    ::hashState(h, bomb->work3);
    h.add(bomb->side);
    bomb->hashExtra(h);
}

// Holds the attack areas that damage is dealt through. nextId is part of it, so areas created and
// gone again between two digests still leave a trace in the counter.
void HitCtrlInf::hashState(StateHash& h) const
{
    h.add(nextId);
    h.add(activeCount);
    ::hashState(h, frameTimer);
    h.add(testDepth);
    hashList<HitInf>(h, active, [&](const HitInf& a) {
        h.add(a.heapMark);
        h.add(a.kind);
        ::hashState(h, a.lifetime);
        h.add(a.power);
        h.add(a.interval);
        h.add(a.startDelay);
        h.add(a.points);
        h.add(a.radius);
        h.add(a.radius2);
        h.add(a.radiusChange);
        h.add(a.angle);
        h.add(a.angularSpeed);
        h.add(a.width);
        h.add(a.height);
        ::hashState(h, a.motion);
        h.add(a.id);
        // Ids are taken for the related shot and enemies, not addresses, so the link between an
        // area and its shot can be compared across runs.
        h.add(a.shotId);
        h.add(a.dealt);
        h.add(a.limit);
        h.add(a.lastEnemy);
        h.add(a.group);
        h.add(a.callbackEnemy);
        h.add(a.callback);
        h.add(a.side);
        h.add(a.untabled);
    });
}

void ExtraAttackInf::hashState(StateHash& h) const
{
    h.add(pointBank);
    h.add(comboPressure);
    h.add(bossPressure);
    h.add(pressureCooldown);
    h.add(bossLockout);
    h.add(comboLockout);
    h.add(objectLimit);
    h.add(objectCount);
    h.add(slotLife);
    ::hashState(h, countSlots);
    ::hashState(h, pointOrigin);
    ::hashState(h, frameTimer);
    h.add(side);
    h.add(limitSteps);
    const ExtraAttackCharaBaseInf* c = controller;
    // As with the aura and the bomb, the owner's words are all in before this exit. The list of
    // objects hangs on the controller, so without one there are no objects to add either.
    if (!c) {
        h.add(kHashAbsent);
        return;
    }
    ::hashState(h, c->timer);
    ::hashState(h, c->motion);
    ::hashState(h, c->skillTimer);
    ::hashState(h, c->targetPoint);
    h.add(c->side);
    // The controller's extra fields go in before its objects, and each object then adds its own at
    // the end of its turn.
    c->hashExtra(h);
    hashList<ExtraAttackBaseInf>(h, c->objects, [&](const ExtraAttackBaseInf& o) {
        // The parameters the object was made with come first, followed by the timer, motion and
        // work words that have changed since.
        hashParams(h, o.params);
        ::hashState(h, o.timer);
        h.add(o.flightDuration);
        ::hashState(h, o.motion);
        ::hashState(h, o.interp);
        ::hashState(h, o.work);
        h.add(o.charaWord);
        h.add(o.side);
        o.hashExtra(h);
    });
}

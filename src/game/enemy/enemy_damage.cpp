// What happens to an enemy after its update in each frame: the bomb look,
// damage from the side's attack hit areas, life phases and their time
// limits, contact with the side's player and the damage flash; its death
// (sound, death sprite, items, ghost, combo, death sub); and the manager's
// kill-all operations.
#include "game/enemy/enemy.h"

#include "core/random.h"
#include "core/sound.h"
#include "core/sprite/sprtgroup.h"
#include "game/field/effect.h"
#include "game/field/hit.h"
#include "game/field/item.h"
#include "game/player/ability.h"
#include "game/player/bomb.h"
#include "game/player/card.h"
#include "game/base/matchlink.h"
#include "game/player/ghost.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <cmath>
#include <cstring>

namespace {

// Second colours of the main sprite: the damage flash and the low-life
// warning (red), and the blink.
constexpr uint32_t kFlashRed = 0xFFFF0000;
// Shown on every fourth script frame while kEnemyBlink is set; a damage flash in the same frame
// overwrites it with red.
constexpr uint32_t kBlinkColour = 0xFFFF00FF;

// Sounds.
constexpr int kSoundDamage = 34;
// Replaces the normal damage sound when a boss or big-life enemy is close to its next phase:
// lifeToPhase under 200 while a card runs, under 900 otherwise. An enemy's own damageSound takes
// precedence over both.
constexpr int kSoundDamageLow = 35;
// Played when damage arrives during a bomb but bombDamageRate is zero or less, so none of it gets
// through.
constexpr int kSoundAbsorbed = 36;

// Frames after a red frame in which flash() holds the colour off. Under constant damage the enemy
// is red in one frame and plain in the next four, so both flash and sound repeat every fifth
// frame.
constexpr int kFlashFrames = 4;
// Value that each applied hit gives damageTimer; takeDamage() counts it down again.
constexpr int kDamageFrames = 30;
// Where the kill-all operations strike from.
constexpr Vec3Inf kKillAllOrigin{0.0f, 192.0f, 0.0f};

// Damage and life sums are formed in 64 bits and brought back here, so an extreme value stops at
// the int32 limit instead of wrapping to the other sign.
int32_t clampInt(int64_t v)
{
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

int32_t truncScaled(int32_t d, float f)
{
    return sptTrunc(static_cast<float>(d) * f);
}

void colourOn(SprtInf* s, uint32_t argb)
{
    s->color2 = argb;
    s->colorMode = 1;
}

void colourOff(SprtInf* s)
{
    s->colorMode = 0;
}

// Gives 0 when the side has no row or no card, so the callers' bit tests simply fail and need no
// null checks of their own.
uint32_t cardFlagsOf(const SideTaskRow* row)
{
    return row && row->card ? row->card->cardFlags : 0;
}

// True when all of the given bits are set. A plain & would already accept one of them, which
// matters for pairs such as running and bonus held.
bool hasBits(uint32_t word, uint32_t bits)
{
    return (word & bits) == bits;
}

} // namespace

// --- Drops ---------------------------------------------------------------------------

void EnemyDropInf::drop(const Vec3Inf* point)
{
    SideTaskRow* r = sideTaskRow(side);
    float a = randSignedUnit(g_randGame) * kPi;
    const int t = timer.current;
    for (int k = 0; k < 20; ++k) {
        int64_t n = counts[k];
        // The extra items shrink linearly with the time taken. With extra 10 and a limit of 120, a
        // kill at frame 30 adds 10 - 300 / 120 = 8, and from frame 120 on it adds none. The
        // product is 64-bit so that large values cannot overflow.
        if (timeLimit != 0 && t < timeLimit && extra[k] > 0)
            n += extra[k] - static_cast<int64_t>(extra[k]) * t / timeLimit;
        // More than the pool holds cannot show; a damaged count must not
        // keep the frame spinning.
        if (n > ItemInf::kItems)
            n = ItemInf::kItems;
        for (int64_t i = 0; i < n; ++i) {
            // The factor runs from a half to one, which keeps items out of the middle of the
            // ellipse given by radiusX and radiusY.
            const float s = (randUnit(g_randGame) + 1.0f) * 0.5f;
            const Vec3Inf at{point->x + std::cos(a) * radiusX * s,
                             point->y + std::sin(a) * radiusY * s, point->z};
            // The random draws around this call happen even without an item pool, so the shared
            // game random sequence advances by the same amount either way.
            if (r->item)
                r->item->spawnItem(k + 1, &at, 0xFFFFFFFFu, -kHalfPi, 2.2f, 0, 0, -1);
            // Each item goes a quarter turn on from the one before, give or take up to an eighth
            // of a turn, so neighbours in the sequence land on different sides.
            a = normalizeAngle(a + kHalfPi + randSignedUnit(g_randGame) * kPi * 0.25f);
        }
    }
    // Must come before the counts are cleared. The cards get the plain counts, without the time
    // extras added above.
    if (r->ability)
        r->ability->cardsOnItemDrop(point, counts);
    std::memset(counts, 0, sizeof counts);
    countsTail = 0;
}

// --- Phases --------------------------------------------------------------------------

void EnemyInf::setPhase(int k, int threshold, int timeLimit, const char* sub)
{
    if (k < 0 || k >= kEnemyPhases)
        return;
    EnemyPhaseInf& p = phases.m_phases[k];
    p.threshold = threshold;
    if (threshold >= 0) {
        p.timeLimit = timeLimit;
        // Clearing first and copying one byte less than the buffer keeps the names terminated,
        // however long the given one is.
        std::memset(p.lifeSub, 0, sizeof p.lifeSub);
        std::memset(p.timeoutSub, 0, sizeof p.timeoutSub);
        if (sub) {
            std::strncpy(p.lifeSub, sub, sizeof p.lifeSub - 1);
            std::strncpy(p.timeoutSub, sub, sizeof p.timeoutSub - 1);
        }
    }
    // The cached indices depend on thresholds and limits, so every change to a threshold has to be
    // followed by this call.
    findPhases();
}

void EnemyInf::setPhaseTimeoutSub(int k, const char* sub)
{
    if (k < 0 || k >= kEnemyPhases)
        return;
    EnemyPhaseInf& p = phases.m_phases[k];
    std::memset(p.timeoutSub, 0, sizeof p.timeoutSub);
    if (sub)
        std::strncpy(p.timeoutSub, sub, sizeof p.timeoutSub - 1);
}

// Caches the lowest phase still in use and the lowest one with a time limit. The scan runs
// downwards so that the last assignment, the lowest index, wins. Both stay -1 when there is none,
// and they can differ: with phase 0 untimed and phase 1 timed, the result is 0 and 1.
void EnemyInf::findPhases()
{
    firstPhase = timedPhase = -1;
    for (int k = kEnemyPhases - 1; k >= 0; --k) {
        if (phases[k].threshold < 0)
            continue;
        firstPhase = static_cast<int8_t>(k);
        if (phases[k].timeLimit > 0)
            timedPhase = static_cast<int8_t>(k);
    }
}

EnemyPhaseInf* EnemyInf::currentPhase()
{
    if (firstPhase < 0 || firstPhase >= kEnemyPhases)
        return nullptr;
    return &phases.m_phases[firstPhase];
}

// Ends the timed phase when the script timer reaches its limit and returns the sub to continue
// with, or null while time remains. It also feeds the boss timer of the display, which is why
// takeDamage() calls it each frame before any damage is counted.
const char* EnemyInf::checkPhaseTimeout()
{
    if (timedPhase < 0 || timedPhase >= kEnemyPhases)
        return nullptr;
    EnemyPhaseInf* p = &phases.m_phases[timedPhase];
    if ((flags & kEnemyBoss) && hudExists()) {
        const int r =
            p->timeLimit - scriptTimer.current > 0 ? p->timeLimit - scriptTimer.current : 0;
        // The display takes whole seconds and hundredths at 60 frames a second. 125 frames left
        // give 2 and 5 * 100 / 60 = 8; from 6000 frames on both parts stay at 99.
        const bool over = r / 60 > 99;
        setBossTimer(side, over ? 99 : r / 60, over ? 99 : r % 60 * 100 / 60);
    }
    if (scriptTimer.current < p->timeLimit)
        return nullptr;
    // Life drops to the threshold as if the phase had been shot through, so the next phase begins
    // at the same value after either exit. The threshold of -1 marks the phase as spent, and
    // findPhases() then moves on.
    life = p->threshold;
    p->threshold = -1;
    findPhases();
    timerSet(scriptTimer, 0);
    flags |= kEnemyTimedOut;
    CardInf* card = row ? row->card : nullptr;
    const uint32_t cf = card ? card->cardFlags : 0;
    // A timeout normally costs the bonus. If the card has run for 60 frames or more the bonus is
    // zeroed; in its first 60 frames a running bomb marks it as bombed early instead, and
    // applyDamage() then cuts damage to a thirtieth.
    if (!(cf & kCardBonusHeld)) {
        if (card) {
            card->cardFlags |= kCardEndSound;
            if (cf & kCardRunning) {
                if (card->cardTimer.current >= 60) {
                    card->bonus = 0;
                    card->cardFlags &= ~(kCardBonusOpen | kCardBombedEarly);
                } else if (bombRunning()) {
                    card->cardFlags |= kCardBombedEarly;
                }
            }
        }
        if (EnemyCtrlInf* m = ctrl())
            m->sharedWords[4] = 0;
    } else if (cf & kCardRunning) {
        // With the bonus held, outlasting the running card counts as a success: the timed-out mark
        // is taken back and the phase bonus is paid.
        flags &= ~kEnemyTimedOut;
        if (row && row->status)
            row->status->addBonus(phaseBonus);
    }
    phaseBonus = 0;
    return p->timeoutSub;
}

// Refreshes lifeToPhase and phaseThreshold, which flash() and applyDamage() read, and ends the
// current phase once life is at or below its threshold. Returns that phase's sub, or null if it
// goes on.
const char* EnemyInf::checkPhaseLife()
{
    lifeToPhase = life;
    phaseThreshold = 0;
    EnemyPhaseInf* p = currentPhase();
    if (!p)
        return nullptr;
    lifeToPhase = clampInt(static_cast<int64_t>(life) - p->threshold);
    phaseThreshold = p->threshold;
    if (life > p->threshold)
        return nullptr;
    // The bonus is paid only while the game counter still matches the one stored at creation, and
    // it is zeroed so that a later phase cannot pay it again.
    if (phaseBonus != 0 && stageAtCreation == clampGameCounter(g_gameData)) {
        if (row && row->status)
            row->status->addBonus(phaseBonus);
        phaseBonus = 0;
    }
    // Damage beyond the threshold is discarded. With life 50 and a threshold of 300 the next phase
    // starts at 300, so one strong hit cannot eat into several phases.
    life = p->threshold;
    p->threshold = -1;
    findPhases();
    timerSet(scriptTimer, 0);
    flags &= ~kEnemyTimedOut;
    return p->lifeSub;
}

// --- The damage step -------------------------------------------------------------------

bool EnemyInf::bombRunning() const
{
    return row && row->bomb && row->bomb->busy == 1;
}

// The main sprite changes to its bomb script while the side's bomb runs and
// back when it ends.
void EnemyInf::bombLook()
{
    const bool bomb = bombRunning();
    // Entering needs kEnemyBombReactive, but leaving looks only at kEnemyBombLook, so the normal
    // script returns even if the reactive flag was cleared meanwhile. While kProtectBombLook is
    // set, takeDamage() skips the whole damage part.
    if ((flags & kEnemyBombReactive) && bomb && !(flags & kEnemyBombLook)) {
        baseScript = bombScript;
        sprites[0].replaceScript(bombScript);
        flags |= kEnemyBombLook;
        protectFlags |= kProtectBombLook;
    } else if (!bomb && (flags & kEnemyBombLook)) {
        baseScript = normalScript;
        sprites[0].replaceScript(normalScript);
        flags &= ~kEnemyBombLook;
        protectFlags &= ~kProtectBombLook;
    }
}

// The side's areas against the enemy's shape, with their hit flag.
int32_t EnemyInf::damageFromAreas(int* hitFlag)
{
    HitCtrlInf* h = row ? row->hitCtrl : nullptr;
    *hitFlag = 0;
    if (!h)
        return 0;
    const Vec3Inf box{hitboxSize.x, hitboxSize.y, shapeAngle};
    // Without kProtectRotatedShapes the enemy is tested as a circle with half of hitboxSize.x as
    // its radius, and the height and angle play no part.
    const bool rect = protectFlags & kProtectRotatedShapes;
    return h->hitTest(&motion.pos, rect ? &box : nullptr, hitboxSize.x * 0.5f, hitFlag, &lastHitPos,
                      0, id);
}

// An area that reports hits kills the enemy on contact; the test leaves
// the areas' tallies alone.
int EnemyInf::contactKill()
{
    flags &= ~kEnemyStruck;
    HitCtrlInf* h = row ? row->hitCtrl : nullptr;
    if (!h)
        return 0;
    const Vec3Inf box{hitboxSize.x, hitboxSize.y, shapeAngle};
    const bool rect = protectFlags & kProtectRotatedShapes;
    int hit = 0;
    const int d = h->hitTest(&motion.pos, rect ? &box : nullptr, hitboxSize.x * 0.5f, &hit,
                             &lastHitPos, 1, id);
    // Needs both damage and a reported hit. If die() returns 0 the enemy carries on, and so does
    // the rest of its damage step.
    return d != 0 && hit && die() == 1 ? 1 : 0;
}

// The manager's sums of the frame; a shot that deals more than the life
// left counts a quarter of the excess.
void EnemyInf::countDamage(int32_t d, bool shot)
{
    EnemyCtrlInf* m = ctrl();
    if (!m)
        return;
    if (!shot) {
        m->otherDamage = clampInt(static_cast<int64_t>(m->otherDamage) + d);
        return;
    }
    const int64_t counted = d >= life ? life + (static_cast<int64_t>(d) - life) / 4 : d;
    m->shotDamage = clampInt(m->shotDamage + counted);
}

// Steps 6.6.1 to 6.6.6 of a frame with damage: 1 or -1 ends the enemy.
int EnemyInf::applyDamage(int32_t d)
{
    // Both bits must be set. Integer division makes hits below 30 count as zero here, yet they
    // still restart the damage timer and set the damaged flag.
    if (hasBits(cardFlagsOf(row), kCardRunning | kCardBombedEarly))
        d /= 30;
    // Kept even when life is protected or the enemy is invulnerable, so the total covers damage
    // that took no life.
    totalDamage = clampInt(static_cast<int64_t>(totalDamage) + d);
    if (!(protectFlags & kProtectKeepLife) && invulnerableTimer.current <= 0) {
        // In this mode lifeRaw runs at seven times the scale of life. With a threshold of 100 and
        // lifeRaw at 1400, a hit of 70 leaves 1330, and life becomes 100 + (1330 - 700) / 7 = 190,
        // a loss of 10.
        if (lifeFlags & kEnemyLifeSeventh) {
            lifeRaw = clampInt(static_cast<int64_t>(lifeRaw) - d);
            life =
                clampInt(phaseThreshold + (lifeRaw - 7 * static_cast<int64_t>(phaseThreshold)) / 7);
        } else {
            life = clampInt(static_cast<int64_t>(life) - d);
        }
    }
    timerSet(damageTimer, kDamageFrames);
    // Phases are checked before death: a hit that empties the life bar but ends a phase puts life
    // back to the threshold, so the enemy survives if that is above zero.
    if (const char* sub = checkPhaseLife())
        if (restartAt(sub) == -1)
            return -1;
    if (!(protectFlags & kProtectNoDeath) && life <= 0 && die() == 1)
        return 1;
    flags |= kEnemyDamaged;
    return 0;
}

void EnemyInf::touchPlayer()
{
    if (!bodyHurts())
        return;
    const SideStatusInf* st = row ? row->status : nullptr;
    // A nonzero kind marks the spirit kinds. spiritContactGuard covers every one of them until it
    // is purified; the three guards below each cover a single kind and ignore purification.
    const uint32_t kind = (flags & kEnemySpiritKind) >> kEnemySpiritShift;
    if (st && st->spiritContactGuard && kind != 0 && !(flags & kEnemyPurified))
        return;
    if (st && ((kind == 2 && st->wolfContactGuard) || (kind == 3 && st->otterContactGuard) ||
               (kind == 4 && st->eagleContactGuard)))
        return;
    // A contact callback replaces the built-in collision completely, including the graze.
    if (contactCallback) {
        contactCallback(this);
        return;
    }
    PlayerInf* p = row ? row->player : nullptr;
    if (!p)
        return;
    const int r = (protectFlags & kProtectRotatedShapes)
                      ? p->collideRect(&motion.pos, contactSize.x, contactSize.y, shapeAngle, 0)
                      : p->collideCircle(&motion.pos, contactSize.x * 0.5f, 0);
    // A result of 2 is treated as a graze. Limiting it to every sixth script frame keeps an enemy
    // resting beside the player from grazing in each frame.
    if (r == 2 && (protectFlags & kProtectGrazeable) && scriptTimer.current % 6 == 0)
        p->graze(p->getPos(), 0xFFFFFFFFu);
}

void EnemyInf::flash()
{
    SprtInf* s = getSlotSprt(0);
    if (!s)
        return;
    // This early return also holds back the blink and the low-life warning until the frames after
    // a hit have passed.
    if (flashFrames != 0) {
        colourOff(s);
        --flashFrames;
        return;
    }
    const bool quarter = scriptTimer.current % 4 == 0;
    if (flags & kEnemyBlink) {
        if (quarter)
            colourOn(s, kBlinkColour);
        else
            colourOff(s);
    }
    const uint32_t cf = cardFlagsOf(row);
    const bool card = cf & kCardRunning;
    // Only bosses and big-life enemies warn, and not during a running card whose bonus is held.
    const bool warns =
        (flags & (kEnemyBoss | kEnemyBigLife)) && !hasBits(cf, kCardRunning | kCardBonusHeld);
    if ((flags & kEnemyDamaged) && !(protectFlags & kProtectNoFlash)) {
        colourOn(s, kFlashRed);
        flashFrames = kFlashFrames;
        int sound = kSoundDamage;
        if (damageSound >= 0)
            sound = damageSound;
        else if (warns && lifeToPhase < (card ? 200 : 900))
            sound = kSoundDamageLow;
        g_soundCtrl.playSEAtX(sound, motion.pos.x);
    } else if (!quarter) {
        // Off in three frames out of four, so the warning below shows as a pulse and not as a
        // steady red.
        colourOff(s);
    } else if (warns && lifeToPhase < (card ? 100 : 500)) {
        colourOn(s, kFlashRed);
    }
}

// The enemy's whole damage step. Returns 1 when it died, -1 when a phase sub could not be started,
// and 0 when it lives on. The steps depend on their order: the bomb look decides whether damage is
// tested, timeouts come before hits, and the flash uses the damaged flag set by applyDamage().
int EnemyInf::takeDamage()
{
    if (!getSlotSprt(0))
        return 0;
    bombLook();
    if ((protectFlags & kProtectContactKill) && contactKill() == 1)
        return 1;
    if (const char* sub = checkPhaseTimeout())
        if (restartAt(sub) == -1)
            return -1;
    flags &= ~kEnemyDamaged;
    if (!(protectFlags & (kProtectBombLook | kProtectUntested))) {
        int hit = 0;
        int32_t d = hitboxSize.x > 0.0f ? damageFromAreas(&hit) : 0;
        PlayerInf* player = row ? row->player : nullptr;
        d = truncScaled(d, player ? player->damageFactor : 1.0f);
        if (row && row->ability)
            d = row->ability->modifyDamage(this, d);
        int64_t sum = d;
        if (damageCallback)
            sum += damageCallback(this);
        if (pendingDamage > 0) {
            sum += pendingDamage;
            // Consumed here even if a running dialogue zeroes the damage below, so it does not
            // come back later. While the enemy is untested it stays stored.
            pendingDamage = 0;
        }
        d = clampInt(sum);
        // In these two player states only a fifth of the damage counts, rounded towards zero: 14
        // becomes 2.
        if (player && (player->state == 0 || player->state == 2))
            d /= 5;
        if (dialogueRunning())
            d = 0;
        else if (d > 0)
            countDamage(d, hit != 0);
        if (bombRunning() && bombDamageRate < 1.0f) {
            if (d != 0 && bombDamageRate <= 0.0f)
                g_soundCtrl.playSEAtX(kSoundAbsorbed, motion.pos.x);
            d = truncScaled(d, bombDamageRate);
        }
        if (d != 0)
            if (const int r = applyDamage(d))
                return r;
    }
    if ((lifeFlags & kEnemyLifeDie) && die() == 1)
        return 1;
    touchPlayer();
    flash();
    if (damageTimer.current > 0)
        timerTickDown(damageTimer);
    return 0;
}

// --- Death ---------------------------------------------------------------------------

float EnemyInf::deathAngle() const
{
    const float dx = motion.pos.x - lastHitPos.x, dy = motion.pos.y - lastHitPos.y;
    // The angle points from the last hit to the enemy. Closer than 0.2 units (0.04 squared) the
    // direction means little, so it becomes straight along negative y.
    return dx * dx + dy * dy < 0.04f ? -kHalfPi : atan2Float(dy, dx);
}

// Runs everything a death sets off and returns 1 if the enemy is finished. It returns 0 only when
// a death sub was started and kEnemySurvivesDeath is set, so callers must not treat the call
// itself as the end of the enemy.
int EnemyInf::die()
{
    if (deathSound >= 0)
        g_soundCtrl.playSEAtX(deathSound, motion.pos.x);
    const float a = deathAngle();
    EnemyCtrlInf* m = ctrl();
    if (deathScript >= 0)
        if (SprtGroupInf* g = m ? m->getAnmGroup(deathAnm) : nullptr) {
            SprtID look;
            g->createSprt(&look, deathScript, &motion.pos.x, a, -1, 0, nullptr);
            EffectInf* fx = row ? row->effect : nullptr;
            // The effect ring keeps the id when it has a free slot; otherwise the sprite still
            // exists but the ring does not track it.
            const int slot = fx && look ? fx->findFreeSlot() : -1;
            if (slot >= 0)
                fx->ring[slot] = look;
        }
    if (m)
        m->lastDeathAngle = normalizeAngle(a);
    if (dropRecord.mainKind != 0)
        if (ItemInf* items = sideTaskRow(dropRecord.side)->item)
            items->spawnItem(dropRecord.mainKind, &motion.pos, 0xFFFFFFFFu, -kHalfPi, 2.2f, 0, 0,
                             -1);
    dropRecord.drop(&motion.pos);
    // Cleared along with the counts, since an enemy that survives its death can come through here
    // again.
    dropRecord.mainKind = 0;
    const uint32_t kind = (flags & kEnemySpiritKind) >> kEnemySpiritShift;
    if (g_ghostCtrl && kind < 6) {
        // Kinds 1 to 4 share ghost kind 1 and are told apart by the extra value; 0 stays 0 and 5
        // becomes 3. Kinds from 6 up leave no ghost.
        const int ghostKind = kind == 0 ? 0 : kind == 5 ? 3 : 1;
        const int extra = kind >= 1 && kind <= 4 ? static_cast<int32_t>(inherited[2]) : 0;
        g_ghostCtrl->addGhost(side, &motion.pos, ghostValueA, ghostValueB, ghostKind, extra,
                              ghostFloat);
    }
    if (PlayerInf* p = row ? row->player : nullptr) {
        p->combo.addHit(comboFrames);
        if (p->combo.comboCount > 5) {
            // Longer combos give more: counts 6 to 11 give 2 items and 12 or more give 3, the cap.
            // A surviving enemy gives 1, as it can die again.
            int n = p->combo.comboCount / 6 + 1;
            n = (flags & kEnemySurvivesDeath) ? 1 : n > 3 ? 3 : n;
            for (int i = 0; i < n && row->item; ++i)
                row->item->accumulateDrop(&motion.pos);
        }
    }
    if (deathSub[0]) {
        // The death sub's first instructions run at once; the clock stands.
        deleteChildThreads();
        reset();
        startSub(deathSub);
        runThreads(0.0f);
        deathSub[0] = 0;
        // Read after the sub's first instructions have run, so a change they make to the flag
        // already counts.
        if (flags & kEnemySurvivesDeath)
            return 0;
    }
    return 1;
}

// --- Kill-all --------------------------------------------------------------------------

void EnemyCtrlInf::killWhere(bool quietly, bool ofGroup, int group)
{
    for (void* p = enemies.iterFirst(); p; p = enemies.iterNext()) {
        EnemyInf* e = static_cast<EnemyInf*>(p);
        // Bosses and protected enemies are passed over unless kProtectKillAll is set, which
        // overrides each of these guards. It does not override the group choice or the killed
        // mark.
        const bool guarded =
            (e->protectFlags & (kProtectUntested | kProtectNoDeath | kProtectFromKillAll)) ||
            (e->flags & (kEnemyKillProof | kEnemyBoss));
        // One already killed has had its death.
        if ((guarded && !(e->protectFlags & kProtectKillAll)) ||
            (ofGroup && e->killGroup != group) || (e->flags & kEnemyKilled))
            continue;
        // With an empty name die() skips its death sub, so a quiet kill runs no further script.
        if (quietly)
            e->deathSub[0] = 0;
        e->dropRecord.clear();
        // die() takes its angle from this point, so the death sprites fly outwards from it. An
        // enemy at (100, 192) gets angle 0.
        e->lastHitPos = kKillAllOrigin;
        e->phaseBonus = 0;
        e->die();
        for (SprtID& s : e->sprites)
            s.deleteSprt();
        e->flags |= kEnemyKilled;
    }
    enemies.iterEnd();
    timerTick(frameTimer);
}

void EnemyCtrlInf::killAllEnemies()
{
    killWhere(false, false, 0);
}

void EnemyCtrlInf::killEnemiesOfGroup(int group)
{
    killWhere(false, true, group);
}

void EnemyCtrlInf::killAllEnemiesQuietly()
{
    killWhere(true, false, 0);
}

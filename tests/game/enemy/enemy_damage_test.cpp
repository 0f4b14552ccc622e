// Enemy damage, phases and death: what the side's attack hit areas do to an
// enemy, the player's and the bomb's share in it, life phases by life and by
// time, contact with the player, the damage flash, the death sequence and
// its drop, death subs, and the manager's kill-all operations.
#include "enemy/enemy_life_support.h"

#include "core/random.h"
#include "core/sprite/sprtctrl.h"
#include "game/match/front.h"
#include "game/base/status.h"

#include <cmath>
#include <vector>

namespace {

// Each sub leaves its mark as a number in %i0, %i1 or %global0, which the tests read back as
// inherited[0], inherited[1] and g_scriptGlobals[0]. The pushes placed after "die" and "killall"
// are traps: if 2 or 3 turns up in inherited[0], the script ran on past an instruction that should
// have stopped it. The far "9999999: end" keeps a sub from ending by itself within the few frames
// a test runs.
const char* const kSubs = R"(
.sub Phased
0: anmindex 2
slotsprite 0 0
phase 0 500 0 "Next"
9999999: end
.sub Next
0: push 7
pop %i0
9999999: end
.sub Timed
0: anmindex 2
slotsprite 0 0
linkslot 0
phase 0 0 1800 "Late"
9999999: end
.sub Late
0: push 9
pop %i1
9999999: end
.sub Dies
0: anmindex 2
slotsprite 0 0
1: push 1
pop %i0
die
push 2
pop %i0
9999999: end
.sub DiesInto
0: anmindex 2
slotsprite 0 0
deathsub "After"
1: die
push 2
pop %i0
9999999: end
.sub DiesWithWord
0: anmindex 2
slotsprite 0 0
deathsub "Farewell"
1: die
push 2
pop %i0
9999999: end
.sub After
0: push 5
pop %i1
3: push 6
pop %i1
9999999: end
.sub Farewell
0: push 5
pop %global0
9999999: end
.sub Ghostly
0: anmindex 2
slotsprite 0 0
deathsub "After"
9999999: end
.sub KillsFromAThread
0: anmindex 2
slotsprite 0 0
deathsub "After"
thread Killer
9999999: end
.sub Killer
2: killall
push 3
pop %i0
9999999: end
)";

// Tests follow one pattern: struck() sets up an enemy and a hit area without any damage yet, the
// test then changes flags or fields, and the next frame() deals the hit. Settings that must affect
// the first hit therefore go between struck() and frame(). The area stays active, so a further
// frame() strikes again unless clearAreas() or drop() comes first.
class Damage : public EnemyLifeTest {
protected:
    void SetUp() override
    {
        EnemyLifeTest::SetUp();
        load(kSubs);
    }
    // A body of side 0 ready to lose life, with a circle area on it.
    EnemyInf* struck(int life, int power, uint32_t kind = 0, const char* sub = "Body")
    {
        EnemyInf* e = make(sub, {0, 100, 0}, life);
        settle();
        area(0, 100, 8, power, kind);
        return e;
    }
    void clearAreas()
    {
        // Reads the head again on each turn, because release() takes the area off the active list;
        // stepping from a released link would follow a stale pointer. Side 0 is the one side
        // emptied.
        while (ListLinkInf* l = hits[0]->active.head.next)
            static_cast<HitInf*>(l->node)->release();
    }
    // Removes an enemy at the next pass.
    void drop(EnemyInf* e)
    {
        // The flag merely marks the enemy; the manager's pass in frame() takes it off the list.
        // The areas go first so that this pass strikes nothing and the next case starts without a
        // leftover area.
        e->flags |= kEnemyKilled;
        clearAreas();
        frame();
    }
};

TEST_F(Damage, ShotDamageBeyondTheLifeCountsAQuarter)
{
    // shot and other are the expected side totals. A hit that reports hits goes to shotDamage with
    // its excess cut to a quarter in whole numbers: life 100 and power 150 give 100 + 50 / 4 =
    // 112. Other hits go to otherDamage at full power, excess included, hence 150.
    struct Case {
        uint32_t kind;
        int life, power;
        int shot, other;
    };
    const Case cases[] = {
        {kHitReportsHit, 100, 150, 100 + 50 / 4, 0}, // 112
        {kHitReportsHit, 100, 60, 60, 0},
        {0, 100, 150, 0, 150},
    };
    for (const Case& c : cases) {
        EnemyInf* e = struck(c.life, c.power, c.kind);
        frame();
        // Compared as an absolute value, not a difference: 60 must follow the 112 of the case
        // before, so the totals may not carry over from one case to the next.
        EXPECT_EQ(enemyCtrls[0]->shotDamage, c.shot) << c.power;
        EXPECT_EQ(enemyCtrls[0]->otherDamage, c.other) << c.power;
        EXPECT_EQ(listed(e), c.power < c.life) << c.power;
        // An enemy that died has left the list and may already be freed, so drop() must not touch
        // it; clearAreas() below then removes the area that killed it.
        if (listed(e))
            drop(e);
        clearAreas();
    }
}

TEST_F(Damage, ProtectionsAndTheMainSpriteDecideWhatLifeIsLost)
{
    // 0x10 counts the damage but keeps the life.
    EnemyInf* kept = struck(100, 30);
    kept->protectFlags |= kProtectKeepLife;
    frame();
    EXPECT_EQ(kept->life, 100);
    EXPECT_EQ(kept->totalDamage, 30);
    EXPECT_TRUE(kept->flags & kEnemyDamaged);
    drop(kept);

    // Without its main sprite an enemy takes nothing at all.
    EnemyInf* bare = struck(100, 30);
    bare->sprites[0].deleteSprt();
    frame();
    EXPECT_EQ(bare->life, 100);
    EXPECT_EQ(bare->totalDamage, 0);
    EXPECT_EQ(enemyCtrls[0]->otherDamage, 0);
    drop(bare);

    // 0x80: a life of 0 does not kill.
    EnemyInf* stays = struck(20, 30);
    stays->protectFlags |= kProtectNoDeath;
    frame();
    // 20 - 30: the life is not held at 0 but goes negative while the enemy stays listed.
    EXPECT_EQ(stays->life, -10);
    EXPECT_TRUE(listed(stays));
}

TEST_F(Damage, ThePlayerTheDialogueAndTheBombShareInTheDamage)
{
    // lost is what remains of a hit of 100. Player states 0 and 2 leave a fifth of it, states 1
    // and 4 the whole. bombRate counts only while the bomb is busy, as the last case shows with
    // rate 0 and full damage. Sound 36 belongs to a hit that the bomb's rate brings to nothing;
    // the dialogue also brings it to nothing, but silently.
    struct Case {
        const char* what;
        int playerState;
        bool dialogue, bomb;
        float bombRate;
        int lost;
        bool absorbedSound;
    };
    const Case cases[] = {
        {"state 1", 1, false, false, 1.0f, 100, false},
        {"state 0", 0, false, false, 1.0f, 20, false},
        {"state 2", 2, false, false, 1.0f, 20, false},
        {"state 4", 4, false, false, 1.0f, 100, false},
        {"dialogue", 1, true, false, 1.0f, 0, false},
        {"bomb at half", 1, false, true, 0.5f, 50, false},
        {"bomb at 0", 1, false, true, 0.0f, 0, true},
        {"rate 0 without a bomb", 1, false, false, 0.0f, 100, false},
    };
    MsgInf marker;
    for (const Case& c : cases) {
        EnemyInf* e = struck(1000, 100);
        e->bombDamageRate = c.bombRate;
        players[0]->state = c.playerState;
        front.msgPlayer = c.dialogue ? &marker : nullptr;
        bombs[0]->busy = c.bomb ? 1 : 0;
        clearSounds();
        frame();
        EXPECT_EQ(1000 - e->life, c.lost) << c.what;
        EXPECT_EQ(soundPans(36).size(), c.absorbedSound ? 1u : 0u) << c.what;
        // Everything shared is put back before drop() runs another frame, and msgPlayer must not
        // keep pointing at the local marker once the test ends.
        players[0]->state = 1;
        front.msgPlayer = nullptr;
        bombs[0]->busy = 0;
        drop(e);
    }
}

TEST_F(Damage, TheDamageFactorAndAbilityCardsScaleTheHit)
{
    TestCard twice, minus;
    twice.damageFactor = 2;
    minus.damageAdd = -1000; // raised to 0 before the next card
    // The cards act in the order they were appended: 100 x 1.5 = 150, less 1000 is raised to 0,
    // and 0 x 2 stays 0.
    abilities[0].appendCard(&minus);
    abilities[0].appendCard(&twice);
    EnemyInf* e = struck(1000, 100);
    players[0]->damageFactor = 1.5f;
    // Pending damage is added after the cards have had their say: it is neither doubled to 14 nor
    // swallowed by the -1000.
    e->pendingDamage = 7;
    frame();
    EXPECT_EQ(1000 - e->life, 0 * 2 + 7);
    minus.unlink();
    frame();
    // The loss is counted from the start, so it holds the 7 of the first frame, taken once, plus
    // 100 x 2 from the remaining card. Had the factor 1.5 lasted, the second hit would have taken
    // 300.
    EXPECT_EQ(1000 - e->life, 7 + 200) << "the manager put the factor back to 1";
}

TEST_F(Damage, ALifePhaseEndsAtItsThresholdAndRestartsTheScript)
{
    EnemyInf* e = struck(520, 30, 0, "Phased");
    frame();
    // 520 - 30 would be 490, but the hit stops at the phase's threshold of 500 and the other 10
    // points are lost.
    EXPECT_EQ(e->life, 500);
    EXPECT_TRUE(listed(e));
    EXPECT_EQ(e->inherited[0], 7u) << "the phase's sub ran at once";
    // A threshold of -1 marks the phase as spent, which is why the next hit is free to go below
    // 500.
    EXPECT_EQ(e->phases[0].threshold, -1);
    EXPECT_EQ(e->scriptTimer.current, 1) << "restarted at 0 in the frame of the change";
    frame(); // the phase is over: the next hit takes life below it
    EXPECT_EQ(e->life, 470);
    EXPECT_EQ(e->lifeToPhase, 470);
}

TEST_F(Damage, SeventhLifeFallsBySevenths)
{
    EnemyInf* e = struck(1000, 70, 0, "Phased");
    e->lifeFlags |= kEnemyLifeSeventh;
    // The raw life holds seven times the life, so it has to be set together with the flag. Hits
    // are taken from the raw value: 70 points there cost 10 points of life.
    e->lifeRaw = 7 * 1000;
    frame(); // the first hit meets phaseThreshold 0: 0 + (7000 - 70) / 7
    EXPECT_EQ(e->life, 990);
    EXPECT_EQ(e->phaseThreshold, 500);
    // The phase read during the first frame now supplies the threshold of 500. Its own seven-fold,
    // 3500, comes off the raw life before the division: 6860 - 3500 = 3360, a seventh of that is
    // 480, and 500 + 480 = 980.
    frame(); // now 500 + (6860 - 3500) / 7
    EXPECT_EQ(e->life, 980);
}

TEST_F(Damage, ABossPhaseShowsItsTimeAndEndsAtItsLimit)
{
    EnemyInf* e = make("Timed", {0, 100, 0}, 5000);
    const HudSideInf& hud = front.hud[0];
    // The phase was read in the creation frame, at script frame 0.
    EXPECT_EQ(hud.bossSeconds, 30);
    EXPECT_EQ(hud.bossHundredths, 0);
    // 90 frames before the limit of 1800, at 60 frames a second, show as 1 second and 50
    // hundredths. The display uses the timer as it stood before this frame's tick.
    timerSet(e->scriptTimer, 1800 - 90);
    frame();
    EXPECT_EQ(hud.bossSeconds, 1);
    EXPECT_EQ(hud.bossHundredths, 50);
    // The limit is tested against the timer before it ticks: the frame that starts at 1799 passes
    // without a time-out, and the one that starts at 1800 ends the phase.
    timerSet(e->scriptTimer, 1799);
    frame();
    EXPECT_FALSE(e->flags & kEnemyTimedOut);
    EXPECT_EQ(e->inherited[1], 0u);
    frame();
    EXPECT_TRUE(e->flags & kEnemyTimedOut);
    EXPECT_EQ(e->inherited[1], 9u) << "the time-out sub ran";
    EXPECT_EQ(e->life, 0) << "the life takes the threshold";
    EXPECT_TRUE(listed(e));
    EXPECT_TRUE(cards[0].cardFlags & kCardEndSound);
    EXPECT_EQ(enemyCtrls[0]->sharedWords[4], 0);
}

TEST_F(Damage, ATimedOutCardPhaseSettlesTheCardAndTheBonus)
{
    // A card that has run 60 frames loses its open bonus: the flag is cleared and 500 becomes 0.
    // At 59 frames the bonus stays open, and a busy bomb adds kCardBombedEarly. With
    // kCardBonusHeld the enemy is not marked as timed out; the phase bonus of 40 is paid instead.
    // paid is what reaches the side's bonusCount.
    struct Case {
        uint32_t cardFlags;
        int cardFrames;
        bool bomb;
        uint32_t flagsAfter;
        int bonusAfter, paid;
        bool timedOut;
    };
    const uint32_t run = kCardRunning | kCardBonusOpen;
    const Case cases[] = {
        {run, 60, false, kCardRunning | kCardEndSound, 0, 0, true},
        {run, 59, true, run | kCardEndSound | kCardBombedEarly, 500, 0, true},
        {run, 59, false, run | kCardEndSound, 500, 0, true},
        {run | kCardBonusHeld, 10, false, run | kCardBonusHeld, 500, 40, false},
    };
    for (const Case& c : cases) {
        EnemyInf* e = make("Timed", {0, 100, 0}, 5000);
        cards[0].cardFlags = c.cardFlags;
        cards[0].bonus = 500;
        timerSet(cards[0].cardTimer, c.cardFrames);
        bombs[0]->busy = c.bomb ? 1 : 0;
        e->phaseBonus = 40;
        // A value other than 0, so that the time-out's clearing shows; the held card must leave
        // the 3 in place.
        enemyCtrls[0]->sharedWords[4] = 3;
        getSideStatus(0)->bonusCount = 0;
        timerSet(e->scriptTimer, 1800);
        frame();
        EXPECT_EQ(cards[0].cardFlags, c.flagsAfter) << c.cardFlags << " " << c.cardFrames;
        EXPECT_EQ(cards[0].bonus, c.bonusAfter);
        EXPECT_EQ(getSideStatus(0)->bonusCount, c.paid);
        EXPECT_EQ((e->flags & kEnemyTimedOut) != 0, c.timedOut);
        EXPECT_EQ(enemyCtrls[0]->sharedWords[4], c.timedOut ? 0 : 3);
        // The phase bonus is used up in every case, even where the time-out paid nothing for it.
        EXPECT_EQ(e->phaseBonus, 0);
        bombs[0]->busy = 0;
        drop(e);
    }
}

TEST_F(Damage, ContactKillTakesNoOtherDamageFromTheAreasItTested)
{
    // An area that does not report hits: the contact test marks the enemy as
    // struck by it, so the damage test of the same frame passes it by.
    EnemyInf* quiet = struck(100, 10);
    quiet->protectFlags |= kProtectContactKill;
    frame();
    EXPECT_EQ(quiet->life, 100);
    EXPECT_TRUE(listed(quiet));
    drop(quiet);
    // One that reports hits kills it outright.
    EnemyInf* hit = struck(100, 10, kHitReportsHit);
    hit->protectFlags |= kProtectContactKill;
    clearSounds();
    frame();
    EXPECT_FALSE(listed(hit));
    // The death sound is 3 or 4 depending on whether the enemy's id is even or odd, so the test
    // counts both.
    EXPECT_EQ(soundPans(3).size() + soundPans(4).size(), 1u) << "one death";
}

TEST_F(Damage, FlashColoursAndDamageSounds)
{
    // A damageSound of -1 leaves the choice to the enemy's situation, while any other value here,
    // such as 50, replaces the near sound 35 that a life of 150 would give. With a running card
    // "near" starts much lower: 300 still counts as far, although 800 is near without a card. A
    // held card keeps the ordinary sound even at 150.
    struct Case {
        const char* what;
        uint32_t flags;
        int life, power, damageSound;
        uint32_t cardFlags;
        int sound;
    };
    const Case cases[] = {
        {"ordinary", 0, 5000, 10, -1, 0, 34},
        {"boss far from its phase", kEnemyBoss, 5000, 10, -1, 0, 34},
        {"boss near its phase", kEnemyBoss, 800, 10, -1, 0, 35},
        {"big life near its phase", kEnemyBigLife, 800, 10, -1, 0, 35},
        {"boss, card, far", kEnemyBoss, 300, 10, -1, kCardRunning, 34},
        {"boss, card, near", kEnemyBoss, 150, 10, -1, kCardRunning, 35},
        {"boss, held card", kEnemyBoss, 150, 10, -1, kCardRunning | kCardBonusHeld, 34},
        {"its own sound", kEnemyBoss, 150, 10, 50, 0, 50},
    };
    for (const Case& c : cases) {
        EnemyInf* e = struck(c.life, c.power);
        e->flags |= c.flags;
        e->damageSound = c.damageSound;
        cards[0].cardFlags = c.cardFlags;
        clearSounds();
        frame();
        SprtInf* s = e->getSlotSprt(0);
        ASSERT_TRUE(s) << c.what;
        EXPECT_EQ(s->colorMode, 1) << c.what;
        EXPECT_EQ(s->color2, 0xFFFF0000u) << c.what;
        EXPECT_EQ(e->flashFrames, 4) << c.what;
        EXPECT_EQ(soundPans(c.sound).size(), 1u) << c.what;
        // The timer is set to 30 by the hit and has ticked once by the end of the same frame.
        EXPECT_EQ(e->damageTimer.current, 30 - 1) << c.what;
        // Without this the area would strike again in each of the four frames and renew the flash
        // being timed.
        clearAreas();
        frame(4);
        EXPECT_EQ(s->colorMode, 0) << c.what << ": the flash lasts four frames";
        drop(e);
    }
    cards[0].cardFlags = 0;
    // Without damage: a low-life boss warns in red, a blinking enemy shows
    // magenta, on frames that are multiples of 4; 0x2000 shows no flash.
    EnemyInf* low = make("Body", {0, 100, 0}, 400);
    low->flags |= kEnemyBoss;
    low->lifeToPhase = 400;
    EnemyInf* blinking = make("Body", {50, 100, 0}, 400);
    blinking->flags |= kEnemyBlink;
    for (int i = 0; i < 8; ++i) {
        frame();
        for (EnemyInf* e : {low, blinking}) {
            // The script timer has already ticked when the test looks, so the frame that chose the
            // colour is one less: a current value of 5 means frame 4, which shows the colour.
            const bool quarter = (e->scriptTimer.current - 1) % 4 == 0;
            EXPECT_EQ(e->getSlotSprt(0)->colorMode, quarter ? 1 : 0) << i;
            if (quarter) {
                EXPECT_EQ(e->getSlotSprt(0)->color2, e == low ? 0xFFFF0000u : 0xFFFF00FFu);
            }
        }
    }
    EnemyInf* plain = struck(1000, 10);
    plain->protectFlags |= kProtectNoFlash;
    frame();
    EXPECT_EQ(plain->getSlotSprt(0)->colorMode, 0);
}

TEST_F(Damage, TheBodyGrazesEverySixthFrameWith0x200)
{
    players[0]->pos = Vec3Inf{0, 130, 0}; // 30 away: a graze, not a hit
    EnemyInf* e = make("Body", {0, 100, 0}, 100);
    EnemyInf* other = make("Body", {0, 100, 0}, 100);
    e->protectFlags |= kProtectGrazeable;
    for (int i = 0; i < 12; ++i)
        frame();
    EXPECT_EQ(grazeCount(0), 2) << "only the grazeable one, on frames 6 and 12";
    EXPECT_EQ(players[0]->state, kPlayerNormal);
    // A harmless spirit and 0x2 touch nothing, even on the player.
    players[0]->pos = Vec3Inf{0, 100, 0};
    e->protectFlags |= kProtectNoContact;
    // The spirit's kind is a number stored from bit kEnemySpiritShift upward, so this makes a
    // spirit of kind 1. Together with the side's guard it becomes harmless until kEnemyPurified is
    // set.
    other->flags |= 1u << kEnemySpiritShift;
    getSideStatus(0)->spiritContactGuard = 1;
    frame(6);
    EXPECT_EQ(players[0]->state, kPlayerNormal);
    other->flags |= kEnemyPurified;
    frame();
    // The contact can come from the purified spirit alone, since the other enemy on the same spot
    // still has kProtectNoContact.
    EXPECT_EQ(players[0]->state, kPlayerHit) << "a purified spirit touches again";
    getSideStatus(0)->spiritContactGuard = 0;
}

TEST_F(Damage, DieDoesItsStepsInOrderAndDrawsTheDropFromTheGameGenerator)
{
    EnemyInf* e = make("Body", {40, 150, 0}, 100);
    e->lastHitPos = Vec3Inf{40, 200, 0};
    e->dropRecord.mainKind = 3;
    e->dropRecord.counts[0] = 2; // kind 1
    e->dropRecord.counts[4] = 1; // kind 5
    e->dropRecord.extra[0] = 10;
    e->dropRecord.timeLimit = 600;
    timerSet(e->dropRecord.timer, 300); // 10 - 10 x 300 / 600 = 5 more of kind 1
    e->flags |= 2u << kEnemySpiritShift;
    e->inherited[2] = 77;
    players[0]->combo.comboCount = 11; // the 12th hit: 12 / 6 + 1 = 3 drops gathered
    items[0]->dropRate = 100;
    TestCard watcher;
    abilities[0].appendCard(&watcher);
    clearSounds();

    // The drop's draws, made on a copy of the generator.
    RandInf copy = g_randGame;
    float a = randSignedUnit(copy) * kPi;
    struct Expected {
        int kind;
        Vec3Inf pos;
    };
    std::vector<Expected> expected;
    // Index k stands for kind k + 1: seven items of kind 1, two counted and five from the time
    // bonus, then one of kind 5.
    const int perKind[20] = {2 + 5, 0, 0, 0, 1};
    for (int k = 0; k < 20; ++k)
        for (int i = 0; i < perKind[k]; ++i) {
            // With a unit draw from 0 to 1, s lies between 0.5 and 1, which puts the item 16 to 32
            // away from the enemy at (40, 150).
            const float s = (randUnit(copy) + 1.0f) * 0.5f;
            expected.push_back(
                {k + 1, Vec3Inf{40 + std::cos(a) * 32.0f * s, 150 + std::sin(a) * 32.0f * s, 0}});
            // The next item lies a quarter turn further on, give or take up to an eighth of a
            // turn. This draw is made after the last item too, so it must not be skipped before
            // the ghost's draws.
            a = normalizeAngle(a + kHalfPi + randSignedUnit(copy) * kPi * 0.25f);
        }
    // The spirit's ghost: its target, flight time and two tangents (an eagle,
    // the player being far away, changes no target).
    const float ghostX = randSignedUnit(copy) * 148.0f;
    // These results are not compared, but they have to be drawn to keep the copy in step with
    // die().
    randUnit(copy);
    rand16(copy);
    randSignedUnit(copy);
    randSignedUnit(copy);
    for (int i = 0; i < 3; ++i)
        randSignedUnit(copy); // the gathered drops

    EXPECT_EQ(e->die(), 1);
    // 1. the death sound, panned by x.
    const int sound = 3 + (e->id & 1);
    // 40 x 5.2083335 is about 208.3, cut to 208.
    EXPECT_EQ(soundPans(sound), std::vector<int>{static_cast<int>(40 * 5.2083335f)});
    // 2-4. the death sprite turned away from the hit, tracked by the effects.
    EXPECT_FLOAT_EQ(enemyCtrls[0]->lastDeathAngle, -kHalfPi);
    bool tracked = false;
    for (SprtID& id : fx[0]->ring)
        if (SprtInf* s = id.get())
            tracked |=
                s->scriptNumber == e->deathScript && std::fabs(s->rotation.z + kHalfPi) < 1e-5f;
    EXPECT_TRUE(tracked);
    // 5. the main item, then the drop, newest first on the item list.
    std::vector<const ItemDataInf*> made;
    for (ListLinkInf* l = items[0]->active.head.next; l; l = l->next)
        made.insert(made.begin(), static_cast<const ItemDataInf*>(l->node));
    // At least, not exactly: the items gathered by the combo may follow the main item and the
    // eight of the drop.
    ASSERT_GE(made.size(), 1 + expected.size());
    EXPECT_EQ(made[0]->kind, 3);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(made[1 + i]->kind, expected[i].kind) << i;
        EXPECT_NEAR(made[1 + i]->pos.x, expected[i].pos.x, 1e-3) << i;
        EXPECT_NEAR(made[1 + i]->pos.y, expected[i].pos.y, 1e-3) << i;
    }
    EXPECT_EQ(e->dropRecord.mainKind, 0);
    EXPECT_EQ(e->dropRecord.counts[0], 0);
    ASSERT_EQ(watcher.drops.size(), 1u);
    // 2 and not 7: the cards are shown the plain counts, without the five items of the time bonus.
    EXPECT_EQ(watcher.drops[0].counts[0], 2) << "the cards see the counts before they go";
    // 6. the ghost of a spirit of kind 2.
    ASSERT_EQ(blastsOf(ghosts).size(), 1u);
    EXPECT_EQ(blastsOf(ghosts)[0]->kind, kBlastSpirit);
    EXPECT_EQ(blastsOf(ghosts)[0]->duration, 30);
    EXPECT_FLOAT_EQ(blastsOf(ghosts)[0]->radius.end, 32.0f);
    ASSERT_EQ(ghostsOf(ghosts).size(), 1u);
    EXPECT_EQ(ghostsOf(ghosts)[0]->record.level, 77);
    EXPECT_EQ(ghostsOf(ghosts)[0]->record.kind, kGhostEagle);
    EXPECT_FLOAT_EQ(ghostsOf(ghosts)[0]->record.target.x, ghostX);
    // 7-8. the combo, and the three gathered drops.
    EXPECT_EQ(players[0]->combo.comboCount, 12);
    // Equal state and call count at the end prove that die() made no draw beyond those listed
    // above.
    EXPECT_EQ(g_randGame.state, copy.state);
    EXPECT_EQ(g_randGame.calls, copy.calls);
}

TEST_F(Damage, WaveEnemiesDropNoMainItemAndLargeCountsStopAtThePool)
{
    EnemyInf* wave = make("Body");
    // Neither a main kind of -1 nor a negative count may produce an item.
    wave->dropRecord.mainKind = -1;
    wave->dropRecord.counts[1] = -5;
    wave->die();
    EXPECT_EQ(liveItems(), 0);
    EnemyInf* many = make("Body");
    many->dropRecord.extra[0] = 0x7fffffff;
    many->dropRecord.timeLimit = 0x7fffffff;
    // The time bonus comes to 2147483647 - 1073741824 = 1073741823 items, and the product on the
    // way to it does not fit in 32 bits. The drop must stop at the pool's size instead of looping
    // that often, which the bound on the generator's calls below checks.
    timerSet(many->dropRecord.timer, 0x40000000);
    const uint32_t before = g_randGame.calls;
    many->die();
    EXPECT_EQ(liveItems(), ItemInf::kGeneralItems);
    EXPECT_LE(g_randGame.calls - before, 2u + 4u * ItemInf::kItems);
}

TEST_F(Damage, DeathSubsAndTheDieInstruction)
{
    // No death sub: the enemy ends once.
    EnemyInf* plain = make("Dies");
    clearSounds();
    frame();
    EXPECT_FALSE(listed(plain));
    EXPECT_EQ(soundPans(3).size() + soundPans(4).size(), 1u);

    // With one: its first instructions run, and the enemy ends.
    EnemyInf* into = make("DiesWithWord");
    frame();
    EXPECT_FALSE(listed(into));
    // Read from a script global, because the enemy has left the list and its inherited words can
    // no longer be relied on.
    EXPECT_EQ(g_scriptGlobals[0], 5);

    // With one and survivesDeath: it goes on in its death sub. An enemy there
    // loses 30 of its life a frame in this fixture: with 100 it would die for
    // good (and be freed) before the death sub's next step.
    EnemyInf* stays = make("DiesInto", {0, 100, 0}, 1000);
    stays->flags |= kEnemySurvivesDeath;
    frame();
    ASSERT_TRUE(listed(stays));
    EXPECT_EQ(stays->inherited[0], 0u) << "nothing after die ran";
    EXPECT_EQ(stays->inherited[1], 5u) << "the death sub's first instructions ran at once";
    EXPECT_EQ(stays->deathSub[0], 0) << "a death sub runs once";
    frame(4);
    ASSERT_TRUE(listed(stays));
    EXPECT_EQ(stays->inherited[1], 6u) << "and it goes on";
}

TEST_F(Damage, SurvivingItsDeathKeepsAnEnemyUntilKillAll)
{
    EnemyInf* e = struck(10, 30, 0, "Ghostly");
    e->flags |= kEnemySurvivesDeath;
    frame();
    ASSERT_TRUE(listed(e));
    EXPECT_EQ(e->inherited[1], 5u);
    enemyCtrls[0]->killAllEnemies();
    frame();
    EXPECT_FALSE(listed(e));
}

TEST_F(Damage, KillAllSparesTheProtectedAndStrikesFromAbove)
{
    // A single protection is enough to spare an enemy, and so is being a boss. The last case shows
    // that kProtectKillAll outranks both kProtectFromKillAll and the boss flag.
    struct Case {
        uint32_t protect, flags;
        bool killed;
    };
    const Case cases[] = {
        {0, 0, true},
        {kProtectUntested, 0, false},
        {kProtectNoDeath, 0, false},
        {kProtectFromKillAll, 0, false},
        {0, kEnemyKillProof, false},
        {0, kEnemyBoss, false},
        {kProtectFromKillAll | kProtectKillAll, kEnemyBoss, true},
    };
    std::vector<EnemyInf*> made;
    for (const Case& c : cases) {
        EnemyInf* e = make("Body", {100, 192, 0});
        e->protectFlags = c.protect;
        e->flags |= c.flags;
        e->dropRecord.mainKind = 2;
        made.push_back(e);
    }
    const int frameBefore = enemyCtrls[0]->frameTimer.current;
    enemyCtrls[0]->killAllEnemies();
    // The kill-all itself moves the manager's frame timer on by one, without any frame() in
    // between.
    EXPECT_EQ(enemyCtrls[0]->frameTimer.current, frameBefore + 1);
    for (size_t i = 0; i < made.size(); ++i) {
        // Killed enemies are merely marked here and leave the list in the next pass, so the
        // pointers in made are still good. Their main sprite, however, is gone at once.
        EXPECT_EQ((made[i]->flags & kEnemyKilled) != 0, cases[i].killed) << i;
        if (cases[i].killed) {
            EXPECT_FALSE(made[i]->getSlotSprt(0)) << i;
        }
    }
    EXPECT_FLOAT_EQ(enemyCtrls[0]->lastDeathAngle, 0.0f) << "from (0, 192) through (100, 192)";
    EXPECT_EQ(liveItems(), 0) << "kill-all drops nothing";
    frame();
    // Seven were made and two of them, the first and the last, were killed.
    EXPECT_EQ(enemiesOf(0).size(), 5u);

    // By group, and quietly.
    EnemyInf* a = make("Ghostly", {0, 300, 0});
    EnemyInf* b = make("Ghostly", {0, 300, 0});
    a->killGroup = 4;
    enemyCtrls[0]->killEnemiesOfGroup(4);
    EXPECT_TRUE(a->flags & kEnemyKilled);
    EXPECT_FALSE(b->flags & kEnemyKilled);
    EXPECT_EQ(a->inherited[1], 5u) << "its death sub ran";
    // Kill-all strikes from (0, 192), so an enemy at (0, 300) is hit straight downward, a positive
    // quarter turn.
    EXPECT_FLOAT_EQ(enemyCtrls[0]->lastDeathAngle, kHalfPi);
    enemyCtrls[0]->killAllEnemiesQuietly();
    EXPECT_TRUE(b->flags & kEnemyKilled);
    // The sub "Ghostly" had named its death sub at script frame 0, so the 0 comes from the quiet
    // kill passing it over.
    EXPECT_EQ(b->inherited[1], 0u) << "no death sub";
}

TEST_F(Damage, KillAllFromAChildThreadRestartsItsOwnEnemySafely)
{
    EnemyInf* e = make("KillsFromAThread");
    EnemyInf* other = make("Body", {30, 100, 0});
    // make() has already run the creation frame, so two more bring the thread to its label 2. The
    // enemies are marked by then but still listed, which allows their words to be read before the
    // last frame() removes them.
    frame(2); // the thread's kill-all is due in the third frame of its life
    ASSERT_TRUE(e->flags & kEnemyKilled);
    EXPECT_TRUE(other->flags & kEnemyKilled);
    EXPECT_EQ(e->inherited[1], 5u) << "its death sub ran inside the thread's instruction";
    EXPECT_EQ(e->inherited[0], 0u) << "the thread did not go on after the restart";
    frame();
    EXPECT_TRUE(enemiesOf(0).empty());
}

} // namespace

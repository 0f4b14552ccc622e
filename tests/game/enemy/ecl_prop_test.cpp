// The enemy instruction set's property group: spell cards and their
// scrambled names, life and the bonus of a phase, waits, protections, items,
// death, kill operations and the effects on the game, with the indices
// outside their arrays that must change nothing.
#include "enemy/enemy_life_support.h"

#include "core/screen.h"
#include "core/sprite/sprtctrl.h"
#include "game/base/namescramble.h"
#include "game/stage/background.h"
#include "game/match/front.h"
#include "game/base/status.h"

#include "writers/sptasm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Checks the instructions that set an enemy's properties: spell cards, life, bonuses, waits,
// protection, items and death, and those that reach the background, sound and speed. Each test
// loads its own small script, creates an enemy on a sub and compares the fields of the enemy, its
// side or the shared game state. Creating an enemy with make already covers its creation frame, so
// results of time 0 are checked at once and each further frame brings the next script time. Tests
// that need to see a state before the next pass use spawn, which stops short of it.
class EclProps : public EnemyLifeTest {
protected:
    void SetUp() override
    {
        EnemyLifeTest::SetUp();
        // The effects test sets the speed to 0.5, and a speed left behind would change how later
        // tests step.
        globals.keep(g_gameSpeed);
    }
};

TEST(CardNames, TheAssemblerScramblesWhatTheGameUnscrambles)
{
    std::vector<uint8_t> bytes;
    std::string err;
    ASSERT_TRUE(assembleSptCode("0: card 1 2 3 \"Sign of the Demo\"\n", bytes, &err)) << err;
    const std::string plain = "Sign of the Demo";
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), plain.begin(), plain.end()), bytes.end())
        << "the name is not in the file as text";
    // The name's count word, then its scrambled bytes, after three numbers.
    const size_t at = 16 + 12;
    uint32_t count = 0;
    std::memcpy(&count, bytes.data() + at, 4);
    // 16 characters and the terminator make 17 bytes, padded to the next multiple of four.
    ASSERT_EQ(count, 20u) << "text, terminator and padding";
    uint8_t back[20];
    scrambleName(bytes.data() + at + 4, back, count);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back)), plain);
    EXPECT_TRUE(std::all_of(back + plain.size(), back + 20, [](uint8_t b) { return b == 0; }));
}

TEST_F(EclProps, SpellCardsTakeTheirNumberByDifficultyAndStartSeventhLife)
{
    struct Case {
        const char* op;
        int difficulty, card;
    };
    // The plain forms take the number as written. The others add the difficulty, less 0, 1 or 2 by
    // their suffix: on difficulty 2, card 10 becomes 12, 11 or 10.
    const Case cases[] = {
        {"card", 2, 10},
        {"cardb", 2, 10},
        {"cardbydifficulty", 2, 12},
        {"cardbydifficulty1", 2, 11},
        {"cardbydifficulty2", 2, 10},
        {"cardbydifficulty", 0, 10},
    };
    std::string subs;
    for (const Case& c : cases)
        subs += std::string(".sub C_") + c.op + "\n0: " + c.op + " 10 1800 5 \"Sign of Ten\"\n" +
                "9999999: end\n";
    const std::string longName(200, 'x');
    subs += ".sub Long\n0: card 1 2 3 \"" + longName + "\"\n9999999: end\n";
    subs += ".sub Ends\n0: card 1 2 3 \"A\"\n1: endcard\n9999999: end\n";
    load(subs);
    for (const Case& c : cases) {
        g_gameData.status.difficulty = c.difficulty;
        EnemyInf* e = make((std::string("C_") + c.op).c_str(), {0, 100, 0}, 300);
        EXPECT_EQ(cards[0].cardId, c.card) << c.op;
        EXPECT_STREQ(cards[0].cardName, "Sign of Ten") << c.op;
        EXPECT_EQ(cards[0].timeLimit, 1800);
        EXPECT_TRUE(e->lifeFlags & kEnemyLifeSeventh);
        // With the seventh-life flag on, the raw life counts sevenths: a life of 300 is stored as
        // 2100.
        EXPECT_EQ(e->lifeRaw, 2100);
        EXPECT_EQ(e->scriptTimer.current, 1) << "restarted in the creation frame";
    }
    // A name longer than the card keeps ends inside it.
    make("Long");
    // 200 characters go in; what remains fills the array but for the terminator, whatever size the
    // array has.
    EXPECT_EQ(std::strlen(cards[0].cardName), sizeof cards[0].cardName - 1);
    EnemyInf* ends = make("Ends");
    // endcard waits until time 1, so the card is still running after the creation frame. The next
    // frame ends it and takes the seventh-life flag off the enemy as well.
    EXPECT_TRUE(cards[0].cardFlags & kCardRunning);
    frame();
    EXPECT_FALSE(cards[0].cardFlags & kCardRunning);
    EXPECT_FALSE(ends->lifeFlags & kEnemyLifeSeventh);
}

TEST_F(EclProps, LifeOfABossIsBigAndTheLinkedSlotTableIsKept)
{
    load(R"(
.sub Plain
0: life 2000
9999999: end
.sub Boss
0: linkslot 3
life 2000
1: linkslot -1
9999999: end
.sub Outside
0: linkslot 16
phase 8 10 0 "X"
phase -1 10 0 "X"
phasetimeout 9 "X"
lifemarker 0 5.0 1
9999999: end
.sub Marks
0: linkslot 2
life 400
lifemarker 1 100.0 3
lifemarker 8 100.0 3
setlife 50
9999999: end
)");
    EnemyInf* plain = make("Plain", {0, 100, 0}, 10);
    EXPECT_EQ(plain->life, 2000);
    EXPECT_EQ(plain->maxLife, 2000);
    // Raw life is seven times the life: 2000 gives 14000, and the 50 set further down gives 350.
    EXPECT_EQ(plain->lifeRaw, 14000);
    EXPECT_FALSE(plain->flags & kEnemyBigLife);
    EnemyInf* boss = make("Boss", {0, 100, 0}, 10);
    // Boss and Plain are given the same 2000. What differs is the linked slot taken before the
    // life instruction, and that is what marks the life as big.
    EXPECT_TRUE(boss->flags & kEnemyBigLife);
    EXPECT_EQ(enemyCtrls[0]->linkedIds[3], boss->id);
    EXPECT_EQ(boss->linkedSlot, 3);
    frame();
    EXPECT_EQ(enemyCtrls[0]->linkedIds[3], 0) << "512 -1 gives the slot up";
    EXPECT_FALSE(boss->flags & kEnemyBoss);

    // Indices outside their arrays change nothing.
    LifeMarkerInf marksBefore[FrontInf::kLifeBars][FrontInf::kLifeMarkers];
    // A copy of all the markers, compared as a whole afterwards, catches a write to any bar and
    // not just to the one addressed. The enemy holds no slot, so even marker 0 has no bar to go
    // to.
    std::memcpy(marksBefore, front.lifeMarkers, sizeof marksBefore);
    EnemyInf* out = make("Outside");
    EXPECT_FALSE(out->flags & kEnemyBoss);
    for (int32_t id : enemyCtrls[0]->linkedIds)
        EXPECT_EQ(id, 0);
    // A threshold of -1 and an empty timeout sub are the unset state, so phases 8 and -1 and
    // timeout 9 have reached none of the enemy's phases.
    for (const EnemyPhaseInf& p : out->phases) {
        EXPECT_EQ(p.threshold, -1);
        EXPECT_EQ(p.timeoutSub[0], 0);
    }
    EXPECT_EQ(std::memcmp(front.lifeMarkers, marksBefore, sizeof marksBefore), 0);

    EnemyInf* marks = make("Marks");
    // The marker is stored as a share of the maximum life, 100 / 400 = 0.25, in the bar numbered
    // by the linked slot, here 2. Marker 8 lies outside the bar and is dropped.
    EXPECT_FLOAT_EQ(front.lifeMarkers[2][1].position, 0.25f);
    EXPECT_EQ(front.lifeMarkers[2][1].kind, 3);
    EXPECT_EQ(marks->life, 50);
    EXPECT_EQ(marks->maxLife, 400) << "566 leaves the maximum";
    EXPECT_EQ(marks->lifeRaw, 350);
}

TEST_F(EclProps, PhaseBonusesAreOfferedAndPaidOnlyInTheirOwnStage)
{
    load(R"(
.sub Opens
0: hitbox 30.0 30.0
phasebonus 5
phasebonus 8
9999999: end
.sub Waits
0: hitbox 10.0 10.0
phasebonus 5
5: paybonus
9999999: end
.sub Counter
0: phasecounter 7
9999999: end
.sub Own
0: phasecounter 3
hitbox 10.0 10.0
phasebonus 5
1: paybonus
9999999: end
)");
    SideStatusInf* st = getSideStatus(0);
    EnemyInf* opens = make("Opens");
    // The hitbox brings a bonus of 1, and phasebonus 5 raises it to 5. A bonus already above 1 is
    // not replaced, so the following 8 changes neither the enemy nor the amount offered.
    EXPECT_EQ(opens->phaseBonus, 5) << "a bonus above 1 is kept";
    EXPECT_EQ(st->bonusOffered, 5) << "1 from 500, 4 more from 563";
    EXPECT_EQ(opens->hitboxSize.x, 30.0f);

    st->bonusOffered = 0;
    EnemyInf* waits = make("Waits");
    // This enemy moves the event counter to 7 after "Waits" was created, so the stage stored in
    // "Waits" no longer matches when paybonus runs at time 5. Nothing is paid and the bonus of 5
    // stays on the enemy.
    make("Counter");
    EXPECT_EQ(g_gameData.status.eventCounter, 7);
    frame(5);
    EXPECT_EQ(st->bonusCount, 0) << "the stage moved on under it";
    EXPECT_EQ(waits->phaseBonus, 5);

    EnemyInf* own = make("Own");
    frame();
    EXPECT_EQ(st->bonusCount, 5);
    EXPECT_EQ(own->phaseBonus, 0);
    // The enemy that sets the counter takes the new stage as its own, which is why its bonus still
    // matches and is paid one frame later. Paying sets the bonus to 0.
    EXPECT_EQ(own->stageAtCreation, 3);
}

TEST_F(EclProps, WaitsByDifficultyTurnTheClockBack)
{
    load(R"(
.sub Waits
0: waitbydifficulty 60 45 30 15
0: push 1
pop %i0
9999999: end
)");
    // Four waits are given, for difficulties 0 to 3. Difficulty 7 lies past them and takes the
    // last, so 3 and 7 both wait 15 frames and 0 waits 60.
    for (int d : {3, 7, 0}) {
        g_gameData.status.difficulty = d;
        EnemyInf* e = make("Waits");
        int frames = 0;
        // The limit of 100 lies above the longest wait and turns a script that is not released
        // into a failed check instead of an endless loop.
        while (e->inherited[0] == 0 && frames < 100) {
            frame();
            ++frames;
        }
        EXPECT_EQ(frames, d == 0 ? 60 : 15) << d;
        e->flags |= kEnemyKilled;
    }
}

TEST_F(EclProps, Protection0x20HidesTheSprites)
{
    load(R"(
.sub Hides
0: anmindex 2
slotsprite 0 0
protect 0x20
slotsprite 1 0
1: unprotect 0x10
2: unprotect 0x20
9999999: end
)");
    EnemyInf* e = make("Hides");
    EXPECT_EQ(e->getSlotSprt(0)->visible, 0);
    // This sprite was put into its slot after the protection was set, so hiding must also cover
    // sprites added later, not just those present at the time.
    EXPECT_EQ(e->getSlotSprt(1)->visible, 0) << "a sprite put in while hidden";
    frame();
    EXPECT_EQ(e->getSlotSprt(0)->visible, 0) << "another bit leaves them hidden";
    frame();
    EXPECT_EQ(e->getSlotSprt(0)->visible, 1);
    EXPECT_EQ(e->getSlotSprt(1)->visible, 1);
}

TEST_F(EclProps, DeathSubNamesKeepAtMost63Characters)
{
    const std::string name(100, 'n');
    load(".sub Named\n0: deathsub \"" + name + "\"\n9999999: end\n");
    EnemyInf* e = make("Named");
    // 63 characters and the terminator are kept; the rest of the 100 is cut off.
    EXPECT_EQ(std::string(e->deathSub), name.substr(0, 63));
}

TEST_F(EclProps, ItemsAreSetAndDroppedNow)
{
    load(R"(
.sub Drops
0: dropmain 2
dropcount 1 3
dropcount 21 9
dropextra 2 4
droptime 0
dropradius 0.0 0.0
dropnow
1: dropcount 0 4
dropcount 3 1
dropnowinplay
2: dropreset
dropnow
9999999: end
)");
    EnemyInf* e = make("Drops", {10, 100, 0});
    // Kind 2, three of kind 1 and four of kind 2 (extra without a time limit
    // adds nothing).
    EXPECT_EQ(liveItems(), 1 + 3);
    EXPECT_EQ(e->dropRecord.mainKind, 0);
    // Kinds count from 1, so the extra count for kind 2 is found at index 1.
    EXPECT_EQ(e->dropRecord.extra[1], 4);
    // Set before the frame of time 1, where the drop bound to normal play runs, and taken back
    // before time 2, so the last drop is not held up by it.
    g_gameData.gameFlags = 0x40;
    frame();
    EXPECT_EQ(liveItems(), 4) << "509 drops nothing in that mode";
    g_gameData.gameFlags = 0;
    frame();
    EXPECT_EQ(liveItems(), 5) << "506 cleared the counts: only the main item";
    EXPECT_EQ(e->dropRecord.mainKind, 0);
}

TEST_F(EclProps, DialogueAndLinkedEnemiesHoldTheScript)
{
    load(R"(
.sub WaitsForTalk
0: waitmsg
push 1
pop %i0
9999999: end
.sub WaitsForBosses
0: waitlinked
push 1
pop %i0
9999999: end
)");
    MsgInf marker;
    front.msgPlayer = &marker;
    EnemyInf* talk = make("WaitsForTalk");
    frame(3);
    EXPECT_EQ(talk->inherited[0], 0u);
    // The dialogue stays in place and just the release word changes, which shows that the wait
    // does not need the dialogue to be gone.
    front.msgRelease = 1;
    frame();
    EXPECT_EQ(talk->inherited[0], 1u) << "a released dialogue lets it go";
    // Taken away so that the second half is held by the linked enemy alone, and so that the front
    // keeps no pointer to a local object.
    front.msgPlayer = nullptr;

    EnemyInf* boss = make("Idle");
    // The slot is filled by hand because "Idle" is not given a slot here; the waiting enemy has to
    // find slot 2 occupied by a living enemy.
    enemyCtrls[0]->linkedIds[2] = boss->id;
    EnemyInf* waits = make("WaitsForBosses");
    frame(2);
    EXPECT_EQ(waits->inherited[0], 0u);
    boss->flags |= kEnemyKilled;
    frame(2);
    EXPECT_EQ(waits->inherited[0], 1u);
}

TEST_F(EclProps, FlagsTimersAndTheBombLook)
{
    load(R"(
.sub Sets
0: anmindex 2
slotbody 0 0
contactbox 40.0 20.0
rotatedshapes 1
shapeangle 0.5
notnearest 1
blink 1
killgroup 6
layerbase 3
damagesound 44
invulnerable 9
nocontact 7
bombrate 0.25
bombreactive 1 4
seventhlife 1
enemylimit 12
linkoption 1
frontword 99
resettimer
9999999: end
)");
    EnemyInf* e = make("Sets");
    EXPECT_FLOAT_EQ(e->contactSize.x, 40.0f);
    EXPECT_TRUE(e->protectFlags & kProtectRotatedShapes);
    EXPECT_FLOAT_EQ(e->shapeAngle, 0.5f);
    EXPECT_TRUE(e->flags & kEnemyNotNearest);
    EXPECT_TRUE(e->flags & kEnemyBlink);
    EXPECT_EQ(e->killGroup, 6);
    EXPECT_EQ(e->layerBase, 3);
    EXPECT_EQ(e->damageSound, 44);
    EXPECT_EQ(e->invulnerableTimer.current, 8) << "9, one frame gone";
    EXPECT_EQ(e->noContactTimer.current, 6);
    EXPECT_FLOAT_EQ(e->bombDamageRate, 0.25f);
    EXPECT_TRUE(e->lifeFlags & kEnemyLifeSeventh);
    EXPECT_EQ(enemyCtrls[0]->maxEnemies, 12);
    EXPECT_EQ(enemyCtrls[0]->linkedOptions, 1u);
    EXPECT_EQ(front.scriptWord, 99);
    EXPECT_EQ(e->bombScript, 4);
    // The normal script is the 0 of the slotbody at the start of the sub. It is kept apart from
    // the bomb script so that the look can be put back when the bomb ends.
    EXPECT_EQ(e->normalScript, 0);
    // The bomb look: the bomb script while the side's bomb runs.
    bombs[0]->busy = 1;
    frame();
    EXPECT_EQ(e->getSlotSprt(0)->scriptNumber, 4);
    EXPECT_TRUE(e->protectFlags & kProtectBombLook);
    bombs[0]->busy = 0;
    frame();
    EXPECT_EQ(e->getSlotSprt(0)->scriptNumber, 0);
    EXPECT_FALSE(e->protectFlags & kProtectBombLook);
}

TEST_F(EclProps, EffectsOnTheGame)
{
    BackGroundInf bg;
    globals.set(g_backGroundInf, &bg);
    load(R"(
.sub Effects
0: sound 16
gamespeed 0.5
fog 30 2 0x80402010 100.0 900.0
screeneffect 20 0x80FF0000 0
cardsetflag8
cardsetflag10
cardflag100 1
rayexit %f0 %f1 0.0 224.0 0.0
rayexit %f2 %f3 0.0 100.0 1.5707964
rayexit %f4 %f5 0.0 100.0 3.1415927
9999999: end
)");
    clearSounds();
    cards[0].backSprite.value = 0;
    EnemyInf* e = make("Effects", {48, 100, 0});
    // The pan follows the enemy's x: 48 times 5.2083335, cut to an integer, is 250.
    EXPECT_EQ(soundPans(16), std::vector<int>{static_cast<int>(48 * 5.2083335f)});
    EXPECT_FLOAT_EQ(g_gameSpeed, 0.5f);
    const FogInterpInf& fog = bg.script.fogInterp;
    EXPECT_EQ(fog.duration(), 30);
    EXPECT_EQ(fog.startEndBlue.mode, 2);
    EXPECT_FLOAT_EQ(fog.startEndBlue.end.x, 100.0f);
    EXPECT_FLOAT_EQ(fog.startEndBlue.end.y, 900.0f);
    // The targets are packed into vectors: start, end and blue in one, green, red and alpha in the
    // other. From 0x80402010, blue is 0x10 = 16 and alpha 0x80 = 128.
    EXPECT_FLOAT_EQ(fog.startEndBlue.end.z, 16.0f) << "the colour's lowest byte first";
    EXPECT_FLOAT_EQ(fog.greenRedAlpha.end.z, 128.0f);
    EXPECT_EQ(cards[0].cardFlags, kCardBonusHeld | kCardScriptFlag | kCardNameLow);
    const float* f = reinterpret_cast<const float*>(&e->inherited[4]);
    // Each ray starts at a point and runs at an angle to the edge of the field, at x = -148 or 148
    // or, downwards, y = 448. Angle 0 from (0, 224) ends at (148, 224), half pi from (0, 100) at
    // (0, 448) and pi at (-148, 100). The angles are rounded, hence the tolerance.
    EXPECT_NEAR(f[0], 148.0f, 1e-3);
    EXPECT_NEAR(f[1], 224.0f, 1e-3);
    EXPECT_NEAR(f[2], 0.0f, 1e-3);
    EXPECT_NEAR(f[3], 448.0f, 1e-3);
    EXPECT_NEAR(f[4], -148.0f, 1e-3);
    EXPECT_NEAR(f[5], 100.0f, 1e-3);
    frame(30); // the screen effect runs out
}

TEST_F(EclProps, DeathLookDieAndKillOperations)
{
    load(R"(
.sub Looks
0: anmindex 2
slotsprite 0 0
1: deathlook
9999999: end
.sub Grouped
0: killgroup 2
9999999: end
.sub KillsGroup
0: killgroupall 2
9999999: end
.sub KillsAll
0: killall
9999999: end
.sub KillsQuietly
0: killallquietly
9999999: end
)");
    EnemyInf* looks = make("Looks", {20, 100, 0});
    // Counts the sprites in the list that run this enemy's death script. The check compares with a
    // count taken before, so sprites already there do no harm.
    auto deathSprites = [&] {
        int n = 0;
        for (ListLinkInf* l = g_sprtCtrl->lists[0].game.head.next; l; l = l->next)
            n += static_cast<SprtInf*>(l->node)->scriptNumber == looks->deathScript ? 1 : 0;
        return n;
    };
    const int before = deathSprites();
    clearSounds();
    frame();
    EXPECT_EQ(soundPans(looks->deathSound).size(), 1u);
    EXPECT_EQ(deathSprites(), before + 1);
    // The death look gives the sound and one sprite but does not kill: the enemy is still listed.
    EXPECT_TRUE(listed(looks));

    // A killer kills at its creation; the pass after it frees the killed, so
    // they are looked at before it.
    EnemyInf* grouped = make("Grouped");
    spawn(0, "KillsGroup", {0, 100, 0}, 100);
    EXPECT_TRUE(grouped->flags & kEnemyKilled);
    // This enemy was not put into group 2, so the group kill has to pass it by.
    EXPECT_FALSE(looks->flags & kEnemyKilled);
    frame();
    EnemyInf* quiet = spawn(0, "KillsQuietly", {0, 100, 0}, 100);
    EXPECT_TRUE(looks->flags & kEnemyKilled);
    frame();
    frame();
    // An enemy is listed once its creation frame is over.
    ASSERT_EQ(enemiesOf(0).size(), 1u) << "the first killer went too";
    // The quiet kill spares its issuer: of all the enemies made here, the one that gave the order
    // is left.
    EXPECT_EQ(enemiesOf(0)[0], quiet);
}

} // namespace

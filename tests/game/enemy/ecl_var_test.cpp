// The enemy's engine variables read as integers and floats, which of them
// have addresses, the linked enemy and its fall-backs, random numbers, the
// names the assembler knows them by, and the value instructions.
#include "enemy/enemy_life_support.h"

#include "core/mother.h"
#include "core/random.h"
#include "game/base/status.h"
#include "script/sptoptable.h"

#include "writers/sptasm.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace {

// Loads two small scripts and checks that enemy variables give the right integer, float and
// address, whether test code reads them or a running script does. The table tests give each source
// field its own value, so a variable wired to the wrong field shows up as a wrong number. Random
// variables are compared with a copy of the game generator that is stepped alongside it. Values
// pass through the untyped 32-bit words of inherited, where words 0 to 3 hold integers and words 4
// to 11 hold floats. Status, players and linked ids are set before the reads that depend on them.
class EclVars : public EnemyLifeTest {
protected:
    void SetUp() override
    {
        EnemyLifeTest::SetUp();
        globals.keep(g_mother.runWord);
        globals.keep(g_lastEnemyId);
        load(R"(
.sub Draws
0: frame 8
lensq $0 %rand %rand
9999999: end
.sub Chooses
0: bydifficulty %i0 10 20 30 40
bylevel %i1 1 2 3 4 5 6 7 8
bydifficulty %i2 %rand %rand %rand %rand
bydifficultyf %f0 0.5 1.5 2.5 3.5
bylevelf %f1 0.5 1.5 2.5 3.5 4.5 5.5 6.5 7.5
aimfrom %f2 0.0 100.0
1: hasenemy %i3 %id
9999999: end
)");
    }
};

// Stores the float's bit pattern, not its converted value, because the locals are untyped 32-bit
// words. Copying the bytes avoids reading one type through a pointer to another.
void setFloat(uint32_t& word, float f)
{
    std::memcpy(&word, &f, 4);
}

TEST(EclVarTable, EveryVariableHasOneNameAndTheAssemblerKnowsIt)
{
    EXPECT_EQ(kEclVarCount, 108);
    std::set<int> ids;
    std::set<std::string> names;
    for (const EclVarInfo& v : kEclVars) {
        EXPECT_TRUE(ids.insert(v.id).second) << v.id;
        EXPECT_TRUE(names.insert(v.name).second) << v.name;
        EXPECT_GE(v.id, -10000);
        // The range -10000 to -9882 holds 119 ids for 108 variables, so some ids inside it belong
        // to no variable. The read test below uses one of them, -9929.
        EXPECT_LE(v.id, -9882);
        std::vector<uint8_t> code;
        std::string err;
        // This must stop the test on failure, since the copy below reads bytes 16 to 19 of the
        // assembled code.
        ASSERT_TRUE(assembleSptCode(std::string("push %") + v.name + "\n", code, &err)) << err;
        uint32_t word = 0;
        // The first argument word of the assembled instruction starts at byte 16. For a variable
        // it holds the negative id itself.
        std::memcpy(&word, code.data() + 16, 4);
        EXPECT_EQ(static_cast<int32_t>(word), v.id) << v.name;
    }
    EXPECT_TRUE(ids.count(-9898)) << "the bullet count";
}

TEST_F(EclVars, EveryVariableReadAsIntegerAndFloat)
{
    EnemyInf* boss = make("Idle", {60, 70, 0});
    EnemyInf* e = make("Idle", {0, 100, 0}, 345);
    EnemyCtrlInf* m = enemyCtrls[0].get();
    // From here the linked variables of e read the boss. Its velocity of (0, 2) gives a linked
    // heading of half pi, which truncates to 1 as an integer.
    m->linkedIds[0] = boss->id;
    boss->motion.velocity = Vec3Inf{0, 2, 0};
    boss->absMotion.speed = 3.5f;
    for (int k = 0; k < 12; ++k)
        boss->inherited[k] = 50u + static_cast<uint32_t>(k);
    // This has to follow the loop, which put the integer 54 into the same word. Read as a float,
    // that bit pattern would be a tiny number and not 6.25.
    setFloat(boss->inherited[4], 6.25f);

    e->prevMotion.pos = Vec3Inf{10, 95, 0};
    // The step variables are the current position less the previous one: 12.5 - 10 = 2.5 and 99 -
    // 95 = 4. They differ from the velocity of (1, 1) set below, so the two sources can't be
    // confused.
    e->motion.pos = Vec3Inf{12.5f, 99, 0};
    e->motion.velocity = Vec3Inf{1, 1, 0};
    e->absMotion.pos = Vec3Inf{11.5f, 90, 0};
    // The three aim angles start from three positions. With the player at (12.5, 399) the
    // differences are (0, 300) from the position, (1, 309) from the absolute one and (11.5, 390)
    // from the relative one.
    e->relMotion.pos = Vec3Inf{1, 9, 0};
    e->absMotion.velocity = Vec3Inf{-2.5f, 4, 0};
    e->relMotion.velocity = Vec3Inf{0.5f, -0.5f, 0};
    e->absMotion.angle = 1.25f;
    e->relMotion.angle = -0.75f;
    e->absMotion.speed = 2.75f;
    e->relMotion.speed = 1.5f;
    e->absMotion.radius = 30.5f;
    e->relMotion.radius = 7;
    players[0]->pos = Vec3Inf{12.5f, 399, 0};
    players[1]->pos = Vec3Inf{-7.5f, 50, 0};
    e->scriptTimer.current = 33;
    e->scriptTimer.currentF = 33.5f;
    e->flags |= kEnemyTimedOut | kEnemyMirrored;
    e->difficulty = 2;
    e->parentId = 9;
    for (int k = 0; k < 4; ++k)
        e->inherited[k] = static_cast<uint32_t>(-3 - k);
    // Floats start at word 4, so F0 is word 4 with -1.5 and F7 is word 11 with -8.5.
    for (int k = 0; k < 8; ++k)
        setFloat(e->inherited[4 + k], -1.5f - static_cast<float>(k));
    for (int k = 0; k < 4; ++k)
        m->sharedInts[k] = 100 + k;
    for (int k = 0; k < 8; ++k)
        m->sharedFloats[k] = 0.5f + static_cast<float>(k);
    for (int k = 0; k < 5; ++k)
        m->sharedWords[k] = 200 + k;
    m->scriptWord = 77;
    for (int k = 0; k < 4; ++k)
        g_scriptGlobals[k] = 300 + k;
    // 0x10042 is 65602, which a float holds exactly, so the float read of an id can be compared
    // without loss.
    g_lastEnemyId = 0x10042;
    GameStatusInf& g = g_gameData.status;
    g.difficulty = 2;
    // The values from here lie outside their limits on purpose. Reads must give 999 for 1200, 9999
    // for 20000 and 0 for -5, and the rank of 300 is held to its maximum of 150.
    g.eventCounter = 1200;
    g.musicMark = 20000;
    g.missTotal = -5;
    g.rank = 300;
    g.rankMax = 150;
    SideStatusInf& st = g.sides[0];
    st.character = 3;
    st.power = 450;
    g.sides[1].level = 120;
    g.sides[1].levelCap = 100;
    g_mother.runWord = 1;
    boss->protectFlags |= kProtectKeepLife; // not damageable
    // With no invulnerable time left, e is the one enemy of the two that counts as damageable.
    timerSet(e->invulnerableTimer, 0);
    e->flags |= kEnemyScriptMark;

    const float heading = std::atan2(1.0f, 1.0f);
    // One expected result for both kinds of read. A variable has an integer address, a float
    // address or none, and the checks below also require a null pointer for the kind it lacks.
    struct Row {
        int id;
        int32_t i;
        float f;
        char addr; // 'i', 'f' or 0
    };
    // Integer reads of float values truncate toward zero, so -2.5 gives -2 and -0.5 gives 0. Some
    // variables have just one kind of value: the script word and the globals read 0 as floats, and
    // the aim angles read 0 as integers although half pi would truncate to 1.
    const Row rows[] = {
        {kEclVarX, 12, 12.5f, 0},
        {kEclVarY, 99, 99, 0},
        {kEclVarAbsX, 11, 11.5f, 'f'},
        {kEclVarAbsY, 90, 90, 'f'},
        {kEclVarRelX, 1, 1, 'f'},
        {kEclVarRelY, 9, 9, 'f'},
        {kEclVarStepX, 2, 2.5f, 0},
        {kEclVarStepY, 4, 4, 0},
        {kEclVarAbsVelX, -2, -2.5f, 0},
        {kEclVarAbsVelY, 4, 4, 0},
        {kEclVarRelVelX, 0, 0.5f, 0},
        {kEclVarRelVelY, 0, -0.5f, 0},
        {kEclVarAbsAngle, 1, 1.25f, 0},
        {kEclVarRelAngle, 0, -0.75f, 0},
        {kEclVarAbsSpeed, 2, 2.75f, 0},
        {kEclVarRelSpeed, 1, 1.5f, 0},
        {kEclVarAbsRadius, 30, 30.5f, 0},
        {kEclVarRelRadius, 7, 7, 0},
        {kEclVarHeading, 0, heading, 0},
        {kEclVarPlayerX, 12, 12.5f, 0},
        {kEclVarPlayerY, 399, 399, 0},
        {kEclVarPlayerX2, 12, 12.5f, 0},
        {kEclVarPlayerY2, 399, 399, 0},
        {kEclVarAimAngle, 0, kHalfPi, 0},
        {kEclVarAimAngleAbs, 0, std::atan2(309.0f, 1.0f), 0},
        {kEclVarAimAngleRel, 0, std::atan2(390.0f, 11.5f), 0},
        {kEclVarPlayerDistance, 300, 300, 0},
        {kEclVarRivalX, -7, -7.5f, 0},
        {kEclVarRivalY, 50, 50, 0},
        {kEclVarTime, 33, 33.5f, 0},
        {kEclVarTimedOut, 1, 1, 0},
        {kEclVarMirrored, 1, 1, 0},
        {kEclVarDifficulty, 2, 2, 0},
        {kEclVarLife, 345, 345, 0},
        {kEclVarId, e->id, static_cast<float>(e->id), 0},
        {kEclVarParentId, 9, 9, 0},
        {kEclVarSide, 0, 0, 0},
        {kEclVarMainScript, 0, 0, 0}, // no sprite in slot 0
        {kEclVarI0, -3, -3, 'i'},
        {kEclVarI3, -6, -6, 'i'},
        {kEclVarF0, -1, -1.5f, 'f'},
        {kEclVarF3, -4, -4.5f, 'f'},
        {kEclVarF4, -5, -5.5f, 'f'},
        {kEclVarF7, -8, -8.5f, 'f'},
        {kEclVarLinkedX, 60, 60, 0},
        {kEclVarLinkedY, 70, 70, 0},
        {kEclVarLinkedI0, 50, 50, 'i'},
        {kEclVarLinkedI3, 53, 53, 'i'},
        {kEclVarLinkedF0, 6, 6.25f, 'f'},
        {kEclVarLinkedHeading, 1, kHalfPi, 0},
        {kEclVarLinkedSpeed, 3, 3.5f, 0},
        {kEclVarSharedI0, 100, 100, 'i'},
        {kEclVarSharedI3, 103, 103, 'i'},
        {kEclVarSharedF0, 0, 0.5f, 'f'},
        {kEclVarSharedF7, 7, 7.5f, 'f'},
        {kEclVarSharedWord0, 200, 200, 0},
        {kEclVarSharedWord1, 201, 201, 0},
        {kEclVarSharedWord2, 202, 202, 'i'},
        {kEclVarSharedWord4, 204, 204, 'i'},
        {kEclVarScriptWord, 77, 0, 0},
        {kEclVarGlobal0, 300, 0, 'i'},
        {kEclVarGlobal3, 303, 0, 'i'},
        {kEclVarEnemyCount, 2, 2, 0},
        {kEclVarLastId, 0x10042, static_cast<float>(0x10042), 0},
        {kEclVarDamageable, 1, 1, 0}, // the boss keeps its life
        {kEclVarMarkedCount, 1, 0, 0},
        {kEclVarGameDifficulty, 2, 2, 0},
        {kEclVarIsDifficulty0, 0, 0, 0},
        {kEclVarIsDifficulty2, 1, 1, 0},
        {kEclVarIsDifficulty3, 0, 0, 0},
        {kEclVarCharacter, 3, 3, 0},
        {kEclVarPower, 400, 400, 0},
        {kEclVarPhaseCounter, 999, 999, 0},
        {kEclVarMusicMark, 9999, 9999, 0},
        {kEclVarMissTotal, 0, 0, 0},
        {kEclVarRank, 0, 0.75f, 0},
        {kEclVarRivalLevel, 0, 0.5f, 0},
        {kEclVarLivePlay, 1, 1, 0},
        {kEclVarOne, 1, 1, 0},
        {kEclVarMinusOne, -1, -1, 0},
        {-9929, 0, 0, 0}, // no such variable
    };
    for (const Row& r : rows) {
        // The last row has no table entry, so the lookup is tested for null before its name is
        // used.
        const char* name = eclVarInfo(r.id) ? eclVarInfo(r.id)->name : "none";
        EXPECT_EQ(e->getIntVar(r.id), r.i) << name;
        EXPECT_FLOAT_EQ(e->getFloatVar(r.id), r.f) << name;
        EXPECT_EQ(e->getIntVarPtr(r.id) != nullptr, r.addr == 'i') << name;
        EXPECT_EQ(e->getFloatVarPtr(r.id) != nullptr, r.addr == 'f') << name;
    }
    // A written address reads back (after every read above: some values
    // depend on others).
    for (const Row& r : rows) {
        const char* name = eclVarInfo(r.id) ? eclVarInfo(r.id)->name : "none";
        if (void* p = e->getIntVarPtr(r.id)) {
            sptStoreInt(p, 4321);
            EXPECT_EQ(e->getIntVar(r.id), 4321) << name;
        }
        if (void* p = e->getFloatVarPtr(r.id)) {
            // 43.25 has an exact binary form, and it differs from the values set up above, so a
            // stale read would fail.
            sptStoreFloat(p, 43.25f);
            EXPECT_FLOAT_EQ(e->getFloatVar(r.id), 43.25f) << name;
        }
    }
    // Status readers wrote the clamped values back.
    EXPECT_EQ(g.eventCounter, 999);
    EXPECT_EQ(st.power, 400);
    EXPECT_EQ(g.sides[1].level, 100);
    EXPECT_EQ(g.rank, 150);
}

TEST_F(EclVars, RandomVariablesDrawFromTheGameGeneratorAtEveryRead)
{
    EnemyInf* e = make("Idle");
    // The copy starts in the same state, and each expected value is drawn from it in the order of
    // the reads. One draw too many or too few shifts all later comparisons.
    RandInf copy = g_randGame;
    // The mask clears the top bit, so the integer is not negative.
    EXPECT_EQ(e->getIntVar(kEclVarRand), static_cast<int32_t>(rand32(copy) & 0x7fffffff));
    EXPECT_FLOAT_EQ(e->getFloatVar(kEclVarRand), static_cast<float>(rand32(copy) & 0x7fffffff));
    EXPECT_FLOAT_EQ(e->getFloatVar(kEclVarRandUnit), randUnit(copy));
    EXPECT_EQ(e->getIntVar(kEclVarRandUnit), static_cast<int32_t>(randUnit(copy)));
    EXPECT_FLOAT_EQ(e->getFloatVar(kEclVarRandAngle), randSignedUnit(copy) * kPi);
    EXPECT_EQ(e->getIntVar(kEclVarRandAngle), 0) << "a float-only value, no draw";
    EXPECT_FLOAT_EQ(e->getFloatVar(kEclVarRandSigned), randSignedUnit(copy));
    EXPECT_EQ(e->getIntVar(kEclVarRandSigned), static_cast<int32_t>(randSignedUnit(copy)));
    // Equal states at the end show that the reads took exactly the predicted draws, including none
    // for the integer angle.
    EXPECT_EQ(g_randGame.state, copy.state);
    for (int id : {kEclVarRand, kEclVarRandUnit, kEclVarRandAngle, kEclVarRandSigned}) {
        EXPECT_EQ(e->getIntVarPtr(id), nullptr);
        EXPECT_EQ(e->getFloatVarPtr(id), nullptr);
    }
    // Two reads in one instruction: four steps.
    const uint32_t before = g_randGame.calls;
    make("Draws");
    // One %rand costs two generator steps, so the pair costs four. They are counted without a call
    // to frame(), so instructions at time 0 already run while the enemy is made.
    EXPECT_EQ(g_randGame.calls - before, 4u);
}

TEST_F(EclVars, WithoutALinkedEnemyTheFallBacksAndOwnLocals)
{
    EnemyInf* e = make("Idle");
    EXPECT_FLOAT_EQ(e->getFloatVar(kEclVarLinkedY), 128.0f);
    EXPECT_FLOAT_EQ(e->getFloatVar(kEclVarLinkedX), 0.0f);
    EXPECT_EQ(e->getIntVar(kEclVarLinkedI2), 0);
    // The address falls back to the enemy's own local of the same number, so a script writing to a
    // linked variable then changes its own words. Float F1 maps to word 4 + 1 = 5.
    EXPECT_EQ(e->getIntVarPtr(kEclVarLinkedI2), &e->inherited[2]);
    EXPECT_EQ(e->getFloatVarPtr(kEclVarLinkedF1), &e->inherited[5]);
    enemyCtrls[0]->linkedIds[0] = 0x7fff0001; // an id that is gone
    EXPECT_FLOAT_EQ(e->getFloatVar(kEclVarLinkedY), 128.0f);
}

TEST_F(EclVars, ValueInstructionsReadOnlyTheChosenArgument)
{
    // The difficulty must be set before the enemy is made, which takes it over.
    g_gameData.status.difficulty = 5;
    players[0]->pos = Vec3Inf{100, 200, 0};
    const uint32_t before = g_randGame.calls;
    EnemyInf* e = make("Chooses");
    EXPECT_EQ(e->difficulty, 5);
    // hasenemy sits at time 1, so its result needs a frame to pass.
    frame();
    EXPECT_EQ(static_cast<int32_t>(e->inherited[0]), 40) << "529 takes d above 3";
    EXPECT_EQ(static_cast<int32_t>(e->inherited[1]), 6) << "570 takes value 5 + 1";
    EXPECT_EQ(g_randGame.calls - before, 2u) << "one random read: the chosen one";
    float f[3];
    // F0 to F2 are words 4 to 6. Difficulty 5 picks the last of four floats, 3.5, and the sixth of
    // eight, 5.5.
    std::memcpy(f, &e->inherited[4], sizeof f);
    EXPECT_FLOAT_EQ(f[0], 3.5f);
    EXPECT_FLOAT_EQ(f[1], 5.5f);
    EXPECT_EQ(static_cast<int32_t>(e->inherited[3]), 1) << "549 finds the enemy itself";
    // aimfrom measures from its arguments (0, 100) to the player at (100, 200), a difference of
    // (100, 100).
    EXPECT_FLOAT_EQ(f[2], std::atan2(100.0f, 100.0f));
}

TEST_F(EclVars, EnemiesAreFoundByIdOnTheirOwnSideOnly)
{
    EnemyInf* a = make("Idle");
    EnemyInf* b = spawn(1, "Idle");
    frame();
    EXPECT_EQ(enemyCtrls[0]->findEnemy(a->id), a);
    EXPECT_EQ(enemyCtrls[1]->findEnemy(a->id), nullptr);
    EXPECT_EQ(enemyCtrls[1]->findEnemy(b->id), b);
    EXPECT_EQ(findEnemyBothSides(b->id), b);
    // Another enemy whose id shares the low half (only after 65535 more
    // enemies) is still found, by the walk.
    EnemyInf* twin = make("Idle");
    // Adding 0x20000 leaves the low 16 bits as they were, so both ids have the same low half and
    // only a comparison of the full id tells them apart.
    twin->id = a->id + 0x20000;
    EXPECT_EQ(findEnemyBothSides(twin->id), twin);
    EXPECT_EQ(findEnemyBothSides(a->id), a);
    // The id is saved first because the killed enemy is removed during the next frame and must not
    // be read after it.
    const int32_t gone = a->id;
    a->flags |= kEnemyKilled;
    frame();
    EXPECT_EQ(findEnemyBothSides(gone), nullptr);
    EXPECT_FALSE(enemyCtrls[0]->hasEnemy(gone));
    enemyCtrls[1]->resetList();
    EXPECT_EQ(findEnemyBothSides(b->id), nullptr) << "no longer listed";
    // resetList drops the enemies from the list without deleting them, so the test has to free
    // this one.
    delete b;
}

} // namespace

// The status records: process-start values and the clamping accessors.
#include "game/status.h"

#include <gtest/gtest.h>

// Nothing is called on the record after its declaration, so construction alone has to supply the
// values checked on it.
TEST(Status, ProcessStartValues)
{
    GameStatusInf g;
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(g.sides[s].powerMax, 400);
        EXPECT_EQ(g.sides[s].powerStep, 100);
        EXPECT_EQ(g.sides[s].lives, -1);
        EXPECT_EQ(g.sides[s].score, 0u);
        EXPECT_EQ(g.sides[s].side, 0);
    }
    EXPECT_EQ(g.rankInterval, 1);
    EXPECT_EQ(g.reserved2508, -1);
    EXPECT_EQ(g.musicMark, -1);
    EXPECT_EQ(g.reserved2620, -1);
    EXPECT_EQ(g.difficulty, 0);
    // These are the process-wide globals, so the checks hold only while no earlier test in the
    // same run has changed them.
    EXPECT_EQ(g_gameData.gameFlags, 0u);
    EXPECT_EQ(g_gameData.status.sides[1].powerMax, 400);
    EXPECT_EQ(g_sideTaskTable.rows[0].status, nullptr);
}

TEST(Status, AccessorsClampAndStoreBack)
{
    // Member pointers let one loop drive every accessor: `stored` goes straight into the field,
    // and `read` is expected both from the getter and in the field afterwards.
    struct Case {
        const char* what;
        int32_t SideStatusInf::*field;
        int (SideStatusInf::*get)();
        int32_t stored, read;
    };
    // Lives bottom out at -1, the other fields tried below their range at 0; character 7 is in
    // range and must come through unchanged.
    const Case cases[] = {
        {"character 25", &SideStatusInf::character, &SideStatusInf::getCharacter, 25, 19},
        {"character -3", &SideStatusInf::character, &SideStatusInf::getCharacter, -3, 0},
        {"character 7", &SideStatusInf::character, &SideStatusInf::getCharacter, 7, 7},
        {"lives -5", &SideStatusInf::lives, &SideStatusInf::getLives, -5, -1},
        {"lives 9", &SideStatusInf::lives, &SideStatusInf::getLives, 9, 7},
        {"control 3", &SideStatusInf::controlType, &SideStatusInf::getControlType, 3, 2},
        {"gauge 9999", &SideStatusInf::gaugeMax, &SideStatusInf::getGaugeMax, 9999, 2500},
        {"ex level 8", &SideStatusInf::exAttackLevel, &SideStatusInf::getExAttackLevel, 8, 7},
        {"boss level -1", &SideStatusInf::bossAttackLevel, &SideStatusInf::getBossAttackLevel, -1,
         0},
    };
    for (const Case& c : cases) {
        SideStatusInf s;
        s.initProcessStart();
        s.*c.field = c.stored;
        // The getter has to run before the field is compared, because it is the call that writes
        // the clamped value back.
        EXPECT_EQ((s.*c.get)(), c.read) << c.what;
        EXPECT_EQ(s.*c.field, c.read) << c.what << " (stored back)";
    }
    SideStatusInf s;
    s.initProcessStart();
    EXPECT_EQ(s.setCharacter(42), 19);
    EXPECT_EQ(s.character, 19);
}

TEST(Status, GameAccessors)
{
    GameStatusInf g;
    g.difficulty = 150000; // from a damaged replay header
    EXPECT_EQ(g.getDifficulty(), 99999);
    EXPECT_EQ(g.difficulty, 99999);
    g.stage = 1000;
    EXPECT_EQ(g.getStage(), 999);
    g.continues = -2;
    EXPECT_EQ(g.getContinues(), 0);

    // Only mode 2 together with vs 3 counts as online; each other row changes just one of the two.
    const struct {
        int mode, vs;
        bool online;
    } modes[] = {{2, 3, true}, {2, 2, false}, {0, 3, false}, {3, 3, false}};
    for (const auto& m : modes) {
        g.gameMode = m.mode;
        g.vsMode = m.vs;
        EXPECT_EQ(g.isOnlineVersus(), m.online) << m.mode << "/" << m.vs;
    }

    GameDataInf d{};
    d.status.eventCounter = 5000;
    EXPECT_EQ(clampGameCounter(d), 999);
    EXPECT_EQ(d.status.eventCounter, 999);
    d.status.difficulty = -4;
    EXPECT_EQ(readDifficulty(d), 0);
}

TEST(Status, PushValuesStopsAt256)
{
    GameStatusInf g;
    // 250 sevens leave room for six of the ten nines, at indices 250 to 255; the other four are
    // dropped.
    g.pushValues(7, 250);
    g.pushValues(9, 10);
    EXPECT_EQ(g.valueCount, 256);
    EXPECT_EQ(g.values[249], 7);
    EXPECT_EQ(g.values[250], 9);
    EXPECT_EQ(g.values[255], 9);
    g.pushValues(1, 5);
    EXPECT_EQ(g.valueCount, 256);
    // A count damaged outside the list is brought back before appending.
    g.valueCount = -10;
    // The count of -10 is taken as 0, so the 3 lands at index 0 and the count becomes 1.
    g.pushValues(3, 1);
    EXPECT_EQ(g.valueCount, 1);
    EXPECT_EQ(g.values[0], 3);
}

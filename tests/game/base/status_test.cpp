// The status records: process-start values and the clamping accessors.
#include "game/base/status.h"

#include "core/sound.h"
#include "game/match/front.h"
#include "kept_globals.h"

#include <gtest/gtest.h>

#include <cstdint>

// The last three checks read the program's globals rather than a local object, so they hold only
// while nothing run earlier in the same process has changed those globals.
TEST(Status, ProcessStartValues)
{
    GameStatusInf g;
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(g.sides[s].powerMax, 400);
        EXPECT_EQ(g.sides[s].powerStep, 100);
        EXPECT_EQ(g.sides[s].lives, -1);
        EXPECT_EQ(g.sides[s].score, 0u);
        // Both records start with side 0, including the second one, so the index in the array says
        // nothing about this field after construction.
        EXPECT_EQ(g.sides[s].side, 0);
    }
    EXPECT_EQ(g.rankInterval, 1);
    EXPECT_EQ(g.practiceSpell, -1);
    EXPECT_EQ(g.musicMark, -1);
    EXPECT_EQ(g.reserved2620, -1);
    EXPECT_EQ(g.difficulty, 0);
    EXPECT_EQ(g_gameData.gameFlags, 0u);
    EXPECT_EQ(g_gameData.status.sides[1].powerMax, 400);
    EXPECT_EQ(g_sideTaskTable.rows[0].status, nullptr);
}

TEST(Status, AccessorsClampAndStoreBack)
{
    // Each row pairs a field with its accessor through member pointers, so one loop can write the
    // raw value, call the accessor and look at the same field again.
    struct Case {
        const char* what;
        int32_t SideStatusInf::*field;
        int (SideStatusInf::*get)();
        int32_t stored, read;
    };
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
        EXPECT_EQ((s.*c.get)(), c.read) << c.what;
        // The accessor must also repair the record: with 25 stored, getCharacter returns 19 and
        // leaves 19 in the field, so later direct reads of the field see the clamped value too.
        EXPECT_EQ(s.*c.field, c.read) << c.what << " (stored back)";
    }
    SideStatusInf s;
    s.initProcessStart();
    // The setter returns the value it actually stored, not the one it was given.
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

    // Online versus needs both mode 2 and versus mode 3. The last three rows each break one of the
    // two conditions. The same object is reused, which is fine because each pass writes both
    // fields.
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
    // The first argument is the value and the second how often it is appended. After 250 sevens
    // only six places are left, so of the ten nines six are stored, at 250 to 255, and the rest
    // are dropped without an error.
    GameStatusInf g;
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
    // The count of -10 is taken as 0, so the value lands at index 0 and the count becomes 1.
    // Without that, the write would go in front of the array.
    g.pushValues(3, 1);
    EXPECT_EQ(g.valueCount, 1);
    EXPECT_EQ(g.values[0], 3);
}

namespace {

// Returns the count of the first request with id 46, or 0 when there is none. A sound asked for
// twice therefore has to show up as a count of 2 in a single entry, since later entries with the
// same id are not added up.
int stockSoundCount()
{
    for (const SeRequestInf& r : g_soundCtrl.requests)
        if (r.id == 46)
            return r.count;
    return 0;
}

} // namespace

// Lives, bombs and pieces with their caps; no head-up display exists here.
TEST(Status, StockHelpers)
{
    KeptGlobals globals;
    globals.keep(g_soundCtrl.requests);
    globals.set(g_frontInf, nullptr);
    enum Op { kLoseLife, kSetBombs, kAddBombs, kAddBombsQuiet, kAddPiece };
    struct Case {
        const char* what;
        Op op;
        int arg;
        // Both groups of six use the same order: lives, their cap, life pieces, bombs, their cap,
        // bomb pieces. Lives rows leave the bomb columns at 0, and bomb rows do the same with the
        // lives columns.
        int lives, livesCap, lifePieces, bombs, bombsCap, bombPieces; // before
        int wantLives, wantLivesCap, wantLifePieces, wantBombs, wantBombsCap, wantBombPieces;
        int sounds;
    };
    // Worked rows: 9 lives with cap 12 give 7, which fits taking the life first (8) and then
    // cutting to the stored cap of 7. Adding 2 bombs to 1 with cap 3 just fits, so it sounds and
    // clears the pieces; adding 5 is cut to 3 and stays silent. A third piece becomes a bomb and
    // leaves two sound requests. Setting bombs makes no sound and leaves the pieces alone, even at
    // the cap.
    const Case cases[] = {
        {"the last life leaves -1", kLoseLife, 0, 0, 3, 2, 0, 0, 0, -1, 3, 2, 0, 0, 0, 0},
        {"none left stays at -1", kLoseLife, 0, -1, 3, 0, 0, 0, 0, -1, 3, 0, 0, 0, 0, 0},
        {"a damaged count reads as none", kLoseLife, 0, INT32_MIN, 3, 0, 0, 0, 0, -1, 3, 0, 0, 0, 0,
         0},
        {"at the cap the pieces clear", kLoseLife, 0, 3, 3, 2, 0, 0, 0, 2, 3, 0, 0, 0, 0, 0},
        {"below the cap they stay", kLoseLife, 0, 2, 3, 2, 0, 0, 0, 1, 3, 2, 0, 0, 0, 0},
        {"a cap above 7 is stored as 7", kLoseLife, 0, 9, 12, 1, 0, 0, 0, 7, 7, 0, 0, 0, 0, 0},
        {"a negative cap is stored as 0", kLoseLife, 0, 2, -5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"set within the cap", kSetBombs, 2, 0, 0, 0, 0, 3, 1, 0, 0, 0, 2, 3, 1, 0},
        {"set above the cap", kSetBombs, 9, 0, 0, 0, 0, 3, 1, 0, 0, 0, 3, 3, 1, 0},
        {"set negative", kSetBombs, -4, 0, 0, 0, 2, 3, 0, 0, 0, 0, 0, 3, 0, 0},
        {"set with the cap above 7", kSetBombs, 9, 0, 0, 0, 0, 20, 0, 0, 0, 0, 7, 7, 0, 0},
        {"add below the cap", kAddBombs, 1, 0, 0, 0, 1, 3, 2, 0, 0, 0, 2, 3, 2, 1},
        {"add quietly", kAddBombsQuiet, 1, 0, 0, 0, 1, 3, 2, 0, 0, 0, 2, 3, 2, 0},
        {"add up to the cap", kAddBombs, 2, 0, 0, 0, 1, 3, 2, 0, 0, 0, 3, 3, 0, 1},
        {"add past the cap", kAddBombs, 5, 0, 0, 0, 1, 3, 2, 0, 0, 0, 3, 3, 0, 0},
        {"add with a negative cap", kAddBombs, 1, 0, 0, 0, 0, -1, 1, 0, 0, 0, 0, 0, 0, 0},
        {"add a huge count", kAddBombs, INT32_MAX, 0, 0, 0, 2, 3, 0, 0, 0, 0, 3, 3, 0, 0},
        {"add a negative count", kAddBombs, -9, 0, 0, 0, 2, 3, 1, 0, 0, 0, 0, 3, 1, 1},
        {"a piece", kAddPiece, 0, 0, 0, 0, 1, 3, 0, 0, 0, 0, 1, 3, 1, 1},
        {"the third piece is a bomb", kAddPiece, 0, 0, 0, 0, 1, 3, 2, 0, 0, 0, 2, 3, 0, 2},
        {"the third piece fills the cap", kAddPiece, 0, 0, 0, 0, 2, 3, 2, 0, 0, 0, 3, 3, 0, 2},
        {"at the cap a piece is dropped", kAddPiece, 0, 0, 0, 0, 3, 3, 2, 0, 0, 0, 3, 3, 0, 0},
        {"a piece with the cap above 7", kAddPiece, 0, 0, 0, 0, 7, 9, 1, 0, 0, 0, 7, 7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The request table is global, so requests left by the previous row would be counted in
        // this one. An id of -1 cannot match the 46 that stockSoundCount looks for.
        for (SeRequestInf& r : g_soundCtrl.requests)
            r = SeRequestInf{-1, 0, {}};
        SideStatusInf s;
        s.initProcessStart();
        s.lives = c.lives;
        s.livesCap = c.livesCap;
        s.lifePieces = c.lifePieces;
        s.bombs = c.bombs;
        s.bombsCap = c.bombsCap;
        s.bombPieces = c.bombPieces;
        switch (c.op) {
        case kLoseLife:
            // The return value is 1 in all the rows, also when no life was left, so it cannot be
            // used to tell whether a life was really taken.
            EXPECT_EQ(s.loseLife(), 1);
            break;
        case kSetBombs:
            s.setBombs(c.arg);
            break;
        case kAddBombs:
        case kAddBombsQuiet:
            // The second argument turns the sound on. The two add operations differ in nothing
            // else, which is why their rows expect the same stock but 1 and 0 sounds.
            s.addBombs(c.arg, c.op == kAddBombs);
            break;
        case kAddPiece:
            s.addBombPiece();
            break;
        }
        EXPECT_EQ(s.lives, c.wantLives);
        EXPECT_EQ(s.livesCap, c.wantLivesCap);
        EXPECT_EQ(s.lifePieces, c.wantLifePieces);
        EXPECT_EQ(s.bombs, c.wantBombs);
        EXPECT_EQ(s.bombsCap, c.wantBombsCap);
        EXPECT_EQ(s.bombPieces, c.wantBombPieces);
        EXPECT_EQ(stockSoundCount(), c.sounds);
    }
}

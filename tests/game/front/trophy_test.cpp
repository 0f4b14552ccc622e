// Achievements: the text table and its scrambler, the unlock flags in the
// progress record, and the pop-up shown once per achievement, one after
// another, with the sprite manager of a real device.

#include "game/front/trophy.h"

#include "core/funcchain.h"
#include "core/random.h"
#include "core/timer.h"
#include "demo/demo_trophy.h"
#include "draw_device_support.h"
#include "game/base/score.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

std::string sjis(const char* s)
{
    return s;
}

TEST(TrophyText, TheDemoTableHasEntriesZeroToTwentyTwoAndNothingElse)
{
    const std::string text = demoTrophyText();
    auto table = std::make_unique<TrophyRecordInf[]>(kTrophyIds);
    RandInf filler{0x1234, 0};
    const int n = parseTrophyText(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                  table.get(), filler);
    EXPECT_EQ(n, 23);
    for (int id = 0; id < kTrophyIds; ++id)
        EXPECT_EQ(table[id].id, id <= 22 ? id : -1) << id;
    // Every record was filled, then the 23 entries once more.
    EXPECT_EQ(filler.calls, 2u * (kTrophyIds + 23) * (sizeof(TrophyRecordInf) - 4));
    char out[kTrophyTextSize];
    ASSERT_TRUE(unscrambleTrophyText(table[5].name, out, sizeof out));
    // "ストーリー制覇 05": the entry after the end mark does not replace it.
    EXPECT_EQ(std::string(out), "\x83X\x83g\x81[\x83\x8a\x81[\x90\xa7\x94\x65 05");
    ASSERT_TRUE(unscrambleTrophyText(table[20].lines[0][0], out, sizeof out));
    EXPECT_NE(std::string(out).find("\x8c\xb8\x82\xe7"), std::string::npos); // 減ら
    ASSERT_TRUE(unscrambleTrophyText(table[20].lines[1][2], out, sizeof out));
    EXPECT_EQ(std::string(out), "");
}

TEST(TrophyText, EntriesAreReadByTheirLinesAndBadIdsSkipped)
{
    struct Case {
        const char* text;
        int id;           // the record looked at
        const char* name; // its name, or null when it has no record
        const char* line; // group 1 line 2
    } cases[] = {
        {"@3\nname\na\nb\nc\nd\ne\nf\n", 3, "name", "f"},
        {"@3\r\nname\r\na\r\nb\r\nc\r\nd\r\ne\r\nf", 3, "name", "f"},
        {"x\n@ 7\nseven\n1\n2\n3\n4\n5\n6\n\\\n", 7, "seven", "6"},
        {"@300\nbig\n1\n2\n3\n4\n5\n6\n", 44, nullptr, nullptr},
        {"@-1\nneg\n1\n2\n3\n4\n5\n6\n", 0, nullptr, nullptr},
        {"@abc\nname\n", 0, nullptr, nullptr},
        {"\\\n@1\nlate\n1\n2\n3\n4\n5\n6\n", 1, nullptr, nullptr},
        {"@2\nshort", 2, "short", ""},
        {"@127\nlast\n\n\n\n\n\nsix\n", 127, "last", "six"},
    };
    RandInf filler{1, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        parseTrophyText(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text),
                        g_trophyTable, filler);
        const char* name = getTrophyName(c.id);
        ASSERT_EQ(name == nullptr, c.name == nullptr);
        if (c.name) {
            EXPECT_EQ(sjis(name), c.name);
            EXPECT_EQ(sjis(getTrophyLine(c.id, 1, 2)), c.line);
        }
        EXPECT_EQ(getTrophyLine(c.id, 2, 0), nullptr);
        EXPECT_EQ(getTrophyLine(c.id, 0, 3), nullptr);
        EXPECT_EQ(getTrophyLine(c.id, -1, 0), nullptr);
        EXPECT_EQ(getTrophyName(-1), nullptr);
        EXPECT_EQ(getTrophyName(kTrophyIds), nullptr);
    }
    // A name longer than the record is cut, terminated.
    const std::string longName = "@9\n" + std::string(400, 'x') + "\n";
    parseTrophyText(reinterpret_cast<const uint8_t*>(longName.data()), longName.size(),
                    g_trophyTable, filler);
    EXPECT_EQ(std::string(getTrophyName(9)), std::string(255, 'x'));
    RandInf none{1, 0};
    parseTrophyText(nullptr, 0, g_trophyTable, none);
    EXPECT_EQ(getTrophyName(9), nullptr);
}

TEST(TrophyText, TheScramblerRoundTripsEveryText)
{
    const std::string text = demoTrophyText();
    RandInf filler{7, 0};
    parseTrophyText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), g_trophyTable,
                    filler);
    for (int id = 0; id <= 22; ++id) {
        char copy[kTrophyTextSize];
        std::snprintf(copy, sizeof copy, "%s", getTrophyName(id));
        scrambleTrophyText(copy, sizeof copy);
        EXPECT_EQ(std::memcmp(copy, g_trophyTable[id].name, std::strlen(getTrophyName(id)) + 1), 0)
            << id;
    }
    for (size_t n = 0; n < kTrophyTextSize; ++n) {
        char in[kTrophyTextSize], work[kTrophyTextSize], out[kTrophyTextSize];
        for (size_t i = 0; i < n; ++i)
            in[i] = static_cast<char>(1 + (i * 37 + n) % 255);
        in[n] = '\0';
        std::memcpy(work, in, n + 1);
        scrambleTrophyText(work, sizeof work);
        ASSERT_TRUE(unscrambleTrophyText(work, out, sizeof out)) << n;
        ASSERT_EQ(std::string(out), std::string(in)) << n;
    }
    // A text whose terminator never comes out is refused, empty.
    char garbage[4] = {'a', 'b', 'c', 'd'}, out[4];
    scrambleTrophyText(garbage, 0);
    EXPECT_FALSE(unscrambleTrophyText(garbage, out, 0));
}

// The pop-up task with the demo sprite file, run frame by frame.
class TrophyPopups : public DeviceScene {
protected:
    void SetUp() override
    {
        // The sprite manager puts its nodes into the chains it finds.
        savedChains = g_funcCtrl;
        g_funcCtrl = chains.get();
        DeviceScene::SetUp();
        globals.keep(g_scoreInf);
        globals.keep(g_trophyInf);
        globals.keep(g_gameSpeed);
        g_scoreInf = score.get();
        g_trophyInf = nullptr;
        g_gameSpeed = 1.0f;
        putDataFiles({{"trophy.anm", demoTrophyAnm()}});
        const std::string text = demoTrophyText();
        putDataFiles({{"trophy.txt", std::vector<uint8_t>(text.begin(), text.end())}});
        RandInf filler{3, 0};
        ASSERT_EQ(loadTrophyData(filler), 0);
    }
    // Frames until the task is gone (at most `limit`), and the frames on
    // which a new pop-up appeared.
    int runUntilGone(int limit, std::vector<int>& shownAt)
    {
        int frames = 0;
        uint32_t last = g_trophyInf ? g_trophyInf->line1.value : 0;
        while (g_trophyInf && frames < limit) {
            runCalcChain(g_funcCtrl);
            ++frames;
            const uint32_t now = g_trophyInf ? g_trophyInf->line1.value : 0;
            if (now && now != last)
                shownAt.push_back(frames);
            last = now;
        }
        return frames;
    }

    void TearDown() override
    {
        deleteTrophyPopups();
        globals.restore();
        DeviceScene::TearDown();
        g_funcCtrl = savedChains;
    }

    std::unique_ptr<FuncCtrlInf> chains = std::make_unique<FuncCtrlInf>();
    FuncCtrlInf* savedChains = nullptr;
    std::unique_ptr<ScoreInf> score = std::make_unique<ScoreInf>();
    KeptGlobals globals;
};

TEST_F(TrophyPopups, ThreeUnlocksShowOneAfterAnotherAndTwiceIsOnce)
{
    TrophyInf* t = unlockTrophy(4);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(unlockTrophy(4), nullptr) << "already earned";
    EXPECT_EQ(unlockTrophy(19), t);
    EXPECT_EQ(unlockTrophy(22), t);
    EXPECT_EQ(unlockTrophy(-1), nullptr);
    EXPECT_EQ(unlockTrophy(kProgressTrophies), nullptr);
    EXPECT_EQ(t->queue.count, 3);
    EXPECT_EQ(isTrophyUnlocked(4) + isTrophyUnlocked(19) + isTrophyUnlocked(22), 3);

    runCalcChain(g_funcCtrl);
    ASSERT_TRUE(g_trophyInf);
    EXPECT_EQ(t->state, TrophyInf::kShowing);
    ASSERT_TRUE(t->line1.get());
    ASSERT_TRUE(t->line2.get());
    std::vector<int> shown;
    const int frames = 1 + runUntilGone(2000, shown);
    EXPECT_EQ(g_trophyInf, nullptr);
    // 240 frames each, and the frame that passes to the next.
    EXPECT_EQ(frames, 3 * 241);
    EXPECT_EQ(shown, (std::vector<int>{241, 482})) << "the second and third pop-ups";
}

TEST_F(TrophyPopups, TheQueueHoldsSixtyAndTheFlagStaysForTheOneDropped)
{
    for (int id = 0; id < 61; ++id)
        unlockTrophy(id);
    ASSERT_TRUE(g_trophyInf);
    EXPECT_EQ(g_trophyInf->queue.count, 60);
    EXPECT_EQ(isTrophyUnlocked(60), 1);
}

TEST_F(TrophyPopups, APopupPrintsTheNameAndTheEarnedLine)
{
    unlockTrophy(19);
    runCalcChain(g_funcCtrl);
    ASSERT_TRUE(g_trophyInf);
    ASSERT_TRUE(g_trophyInf->frame.get());
    // Printed into both line sprites' own rectangles.
    for (SprtID* line : {&g_trophyInf->line1, &g_trophyInf->line2}) {
        SprtInf* s = line->get();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->drawable, 1);
    }
    for (int k = 0; k < 20; ++k)
        runCalcChain(g_funcCtrl);
    saveShot(renderFrame(0xFF000000u, [] { drawAllLayers(); }), "trophy_popup.bmp");
    // A second unlock while it shows waits for it; the old sprites are ended
    // before the next pop-up makes its own.
    unlockTrophy(20);
    const uint32_t first = g_trophyInf->line1.value;
    for (int k = 0; k < 240; ++k)
        runCalcChain(g_funcCtrl);
    ASSERT_TRUE(g_trophyInf);
    EXPECT_NE(g_trophyInf->line1.value, first);
    EXPECT_EQ(findSprt(first), nullptr);
}

} // namespace

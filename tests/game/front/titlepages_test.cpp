// The title's music room and achievement list without a device: the comment
// file's reader, the list's limits and the preview toggle, the grid's moves,
// the ending map, the hidden sequence, the notices' order, and the title
// waiting for (or not) an ending replayed from the list.
#include "core/fileio.h"
#include "core/input.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/sound.h"
#include "demo/demo_pages.h"
#include "game/base/scenes.h"
#include "game/base/score.h"
#include "game/base/status.h"
#include "game/front/ending.h"
#include "game/front/musiccmt.h"
#include "game/front/notice.h"
#include "game/front/title.h"
#include "game/front/titlepages.h"
#include "game/net/network.h"
#include "pack/arcmngr.h"
#include "sprite_support.h"
#include "writers/musiccmtwriter.h"

#include "kept_globals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace {

// An entry with every line written (an empty line would be no line).
MusicCommentSpec filled()
{
    MusicCommentSpec s{"vemo_01", "title", {"1", "2", "3", "4", "5", "6", "7", "8"}};
    return s;
}

// Gives `out` a full set of blank entries before each parse, so nothing from an earlier text can
// show through. The return value is the parser's own count, which can exceed
// `kMusicCommentEntries`; bound it before using it as an index.
int parse(const std::string& text, std::vector<MusicCommentEntry>& out)
{
    out.assign(kMusicCommentEntries, MusicCommentEntry{});
    return parseMusicComments(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                              out.data(), kMusicCommentEntries);
}

TEST(MusicComments, LinesBreaksAndEntries)
{
    const std::string lines8 = "1\n2\n3\n4\n5\n6\n7\n8\n";
    struct Case {
        const char* what;
        std::string text;
        int count;
        const char* file;  // entry 0
        const char* title; // entry 0
        const char* line7; // entry 0's last comment line
    } cases[] = {
        {"LF", "@a\nT\n" + lines8, 1, "a", "T", "8"},
        {"CR LF", "@a\r\nT\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8", 1, "a", "T", "8"},
        {"CR", "@a\rT\r1\r2\r3\r4\r5\r6\r7\r8\r", 1, "a", "T", "8"},
        {"runs of breaks are one", "\r\n\r\n@a\r\n\r\n\nT\n\n\r1\n2\n3\n4\n5\n6\n7\n\n\n8", 1, "a",
         "T", "8"},
        {"comments and lines outside entries", "# x\nfree\n@a\nT\n" + lines8 + "# after\n", 1, "a",
         "T", "8"},
        {"an entry cut short", "@a\nT\n1\n2", 1, "a", "T", ""},
        {"nothing", "", 0, "", "", ""},
        {"no entry", "# only\n#comments\n", 0, "", "", ""},
    };
    // One vector serves all the cases. `parse` blanks it each time, so the two texts without an
    // entry are checked against empty strings and not against the "a" and "T" of the case before.
    std::vector<MusicCommentEntry> e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse(c.text, e), c.count);
        EXPECT_STREQ(e[0].file, c.file);
        EXPECT_STREQ(e[0].title, c.title);
        EXPECT_STREQ(e[0].lines[7], c.line7);
    }
}

TEST(MusicComments, LongLinesAreCutOnACharacterBoundaryAndExtraEntriesCounted)
{
    std::vector<MusicCommentEntry> e;
    // 70 single bytes: 63 kept. 40 two-byte characters: 31 whole ones (62
    // bytes), never half of the 32nd.
    std::string wide;
    // 40 pairs make 80 bytes. A 63-byte limit leaves room for 31 pairs, and byte 63 would be a
    // lone lead byte, so the text must end at 62.
    for (int i = 0; i < 40; ++i)
        wide += "\x82\xa0";
    ASSERT_EQ(parse("@" + std::string(70, 'f') + "\n" + wide + "\n", e), 1);
    EXPECT_EQ(std::strlen(e[0].file), 63u);
    EXPECT_EQ(std::strlen(e[0].title), 62u);
    // A lead byte as a line's last byte is dropped.
    ASSERT_EQ(parse("@a\nab\x82\n", e), 1);
    EXPECT_STREQ(e[0].title, "ab");
    // A NUL ends a field's text, even as a lead byte's second byte.
    const std::string nul("@a\nab\x94\0\x82\xa0"
                          "cd\nx\0y\n",
                          16);
    // The explicit length of 16 carries both NULs into the string; without it the text would end
    // at the first one. The literal is split after \xa0 because the c and d that follow would
    // otherwise be read as more hex digits.
    ASSERT_EQ(parse(nul, e), 1);
    EXPECT_STREQ(e[0].title, "ab");
    EXPECT_STREQ(e[0].lines[0], "x");
    // 40 entries: all counted, 32 stored.
    std::vector<MusicCommentSpec> specs(40, filled());
    // Each entry gets its own name, so the check on `e[31]` shows that the 32nd entry sits in the
    // last slot and was not overwritten by one of the eight that follow.
    for (int i = 0; i < 40; ++i)
        specs[i].file = "t" + std::to_string(i);
    EXPECT_EQ(parse(writeMusicComments(specs), e), 40);
    EXPECT_STREQ(e[31].file, "t31");
    // The demo file: one entry per music-room track, its long line cut.
    EXPECT_EQ(parse(demoMusicCommentText(), e), 24);
    EXPECT_STREQ(e[0].file, "vemo_01");
    EXPECT_EQ(std::strlen(e[3].lines[7]), 62u);
    // Truncated at every length: never past a field, never a crash.
    const std::string demo = demoMusicCommentText();
    // The results are not checked here; the loop only has to get through texts that stop in the
    // middle of a name, a title or a comment line.
    for (size_t n = 0; n < demo.size(); n += 7)
        parse(demo.substr(0, n), e);
}

TEST(AchievementGrid, MovesAndWraps)
{
    // Left and right wrap inside a full row of six: 0 goes to 5 and 11 to 6. Up and down are steps
    // of six around all 23 entries: 0 up is 0 - 6 + 23 = 17, and 20 down is 26 - 23 = 3. The short
    // last row wraps to entry 0 at both ends.
    struct Case {
        int from;
        uint32_t button;
        int to;
    } cases[] = {
        {0, kButtonLeft, 5},   {5, kButtonRight, 0},   {7, kButtonLeft, 6},  {7, kButtonRight, 8},
        {11, kButtonRight, 6}, {6, kButtonLeft, 11},   {0, kButtonUp, 17},   {17, kButtonDown, 0},
        {3, kButtonDown, 9},   {20, kButtonDown, 3},   {18, kButtonLeft, 0}, {22, kButtonRight, 0},
        {19, kButtonLeft, 18}, {21, kButtonRight, 22}, {2, kButtonUp, 19},
    };
    for (const Case& c : cases) {
        MenuSelectInf m;
        m.init();
        m.itemCount = kAchievements;
        m.setCursor(c.from);
        m.move(achievementGridDelta(c.from, c.button));
        EXPECT_EQ(m.cursor, c.to) << c.from << " " << c.button;
    }
    // The map is not the identity after entry 12: entry 13 gives ending 17, and entries 14 to 17
    // give 13 to 16. Entries 19 to 22 give -1, which means there is no ending to replay.
    const int endings[kAchievements] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                        12, 17, 13, 14, 15, 16, 18, -1, -1, -1, -1};
    for (int i = 0; i < kAchievements; ++i)
        EXPECT_EQ(achievementEnding(i), endings[i]) << i;
}

// Drives a title whose pages are entered directly with `setState`. Input goes in through `frame`,
// as a pad button or a raw keyboard key, and music comes out through `commands`, which reads the
// sound queue. The globals a test touches are registered with `globals` in `SetUp`, so an override
// must call this `SetUp` first.
class TitlePagesTest : public GlobalsTest {
protected:
    void SetUp() override
    {
        globals.keep(g_gameData);
        globals.keep(g_mother.config);
        globals.set(g_mother.nextScene, kSceneTitle);
        globals.set(g_mother.currentScene, kSceneTitle);
        globals.set(g_mother.runFlags, 0u);
        globals.keep(g_soundCtrl.queue);
        score = std::make_unique<ScoreInf>();
        const uint8_t kinds[kProgressCards] = {};
        score->live.progress.init(kinds, kinds, 0, 0);
        globals.set(g_scoreInf, score.get());
        globals.set(g_networkInf, nullptr);
        globals.set(g_endingInf, nullptr);
        globals.set(g_requestedEnding, -1);
        globals.set(g_noticeInf, nullptr);
        globals.keep(g_padState);
        for (int i = 0; i < 4; ++i)
            globals.set(g_padStates[i], &g_padState[i]);
        globals.keep(g_inputTask);
        input = std::make_unique<InputInf>();
        // `frame` writes its key into the raw bytes of device 0, so that device has to be a
        // keyboard.
        input->devices[0].kind = kPadKeyboard;
        input->deviceCount = 3;
        // Commands left in the queue by earlier code would otherwise turn up in the first call of
        // `commands`.
        std::memset(g_soundCtrl.queue, 0, sizeof g_soundCtrl.queue);
        title = std::make_unique<TitleInf>();
        title->mainCursor.push();
    }
    void TearDown() override
    {
        // The title goes first, while the score, the input and any ending or notice it may use
        // still exist. Deleting a null ending or notice does nothing, so tests that made none need
        // no special case.
        title.reset();
        delete g_endingInf;
        delete g_noticeInf;
    }
    // Both inputs are cleared on every call, so a button or key lasts exactly one frame and a
    // plain `frame()` is its release. `key` is a virtual-key code, with -1 for none; 0x80 is the
    // bit that marks a key as down.
    void frame(uint32_t pressed = 0, int key = -1)
    {
        for (PadStateInf* p : g_padStates)
            p->pressed = p->repeatFast = p->current = 0;
        g_padStates[2]->pressed = g_padStates[2]->current = pressed;
        std::memset(input->devices[0].raw, 0, sizeof input->devices[0].raw);
        if (key >= 0)
            input->devices[0].raw[key] = 0x80;
        title->frame();
    }
    // The music commands queued since the last look.
    std::vector<int> commands()
    {
        // Empties the queue as it reads, taking a command of 0 as a free slot. A bare call
        // therefore throws away what earlier steps queued, so that the next comparison sees only
        // the step under test.
        std::vector<int> out;
        for (BgmCommandInf& c : g_soundCtrl.queue)
            if (c.command) {
                out.push_back(c.command);
                c.command = 0;
            }
        return out;
    }
    void openMusicRoom()
    {
        // Stops after 40 frames without failing, so a test that depends on the page being open
        // should check `subState` itself.
        title->setState(kTitleMusicRoom);
        for (int i = 0; i < 40 && title->subState != 2; ++i)
            frame();
    }

    std::unique_ptr<ScoreInf> score;
    std::unique_ptr<InputInf> input;
    std::unique_ptr<TitleInf> title;
};

TEST_F(TitlePagesTest, AMissingCommentFileLeavesTheMusicRoomAtOnce)
{
    // With the archive closed the comment file cannot be read. The page must then go straight to
    // `subState` 3, its way out, without stopping at 2, where it reads keys.
    g_arcMngr.close();
    title->setState(kTitleMusicRoom);
    frame();
    frame();
    EXPECT_EQ(title->subState, 3);
    for (int i = 0; i < 12 && title->state == kTitleMusicRoom; ++i)
        frame();
    EXPECT_EQ(title->state, kTitleMainMenu);
}

TEST_F(TitlePagesTest, AnUnheardTrackStopsTheMusicThenPlaysOnTheSecondConfirm)
{
    const std::string text = demoMusicCommentText();
    putDataFiles({{"musiccmt.txt", std::vector<uint8_t>(text.begin(), text.end())}});
    // Only track 0 counts as heard, so one visit covers both paths: track 0 plays on the first
    // confirm, track 1 needs two.
    markMusicHeard(0);
    openMusicRoom();
    ASSERT_EQ(title->subState, 2);
    EXPECT_EQ(title->musicRoom.count, 24);
    EXPECT_EQ(title->mainCursor.itemCount, 24);
    commands();
    frame(kButtonShot); // heard: plays at once
    EXPECT_EQ(commands(), (std::vector<int>{kBgmLoad, kBgmPlay}));
    EXPECT_EQ(title->musicRoom.preview, 0);
    frame(kButtonDown);
    frame(kButtonShot); // unheard: the music stops, the comment shows
    EXPECT_EQ(commands(), std::vector<int>{kBgmStop});
    EXPECT_EQ(title->musicRoom.preview, 1);
    EXPECT_EQ(title->musicRoom.shownEntry, 1);
    frame(kButtonShot);
    EXPECT_EQ(commands(), (std::vector<int>{kBgmLoad, kBgmPlay}));
    EXPECT_EQ(title->musicRoom.preview, 0);
    // The window follows the cursor down past ten and back.
    for (int i = 0; i < 11; ++i)
        frame(kButtonDown);
    // The cursor was on 1, and eleven steps down bring it to 12. Ten rows ending at 12 begin at 3.
    EXPECT_EQ(title->mainCursor.cursor, 12);
    EXPECT_EQ(title->musicRoom.firstVisible, 3);
    frame(kButtonUp);
    for (int i = 0; i < 10; ++i)
        frame(kButtonUp);
    // Eleven steps up in all bring the cursor from 12 back to 1, and the top of the window moves
    // up with it.
    EXPECT_EQ(title->musicRoom.firstVisible, 1);
    frame(kButtonCharge);
    for (int i = 0; i < 12 && title->state == kTitleMusicRoom; ++i)
        frame();
    EXPECT_EQ(title->state, kTitleMainMenu);
}

TEST_F(TitlePagesTest, AtMostTwentySevenTracksAreListed)
{
    // 30 entries fit in the 32 the parser stores, so the cut to 27 can only come from the music
    // room.
    std::vector<MusicCommentSpec> specs(30, filled());
    const std::string text = writeMusicComments(specs);
    putDataFiles({{"musiccmt.txt", std::vector<uint8_t>(text.begin(), text.end())}});
    openMusicRoom();
    EXPECT_EQ(title->musicRoom.count, kMusicRoomTracks);
    EXPECT_EQ(title->mainCursor.itemCount, kMusicRoomTracks);
    // Up from the first track wraps to the last one listed, 27 - 1 = 26.
    frame(kButtonUp);
    EXPECT_EQ(title->mainCursor.cursor, 26);
}

// Starts each test on entry 18 of the achievement list, the one entry where typed keys count
// towards the sequence. Three steps down of six entries each lead there from entry 0.
class HiddenSequenceTest : public TitlePagesTest {
protected:
    void SetUp() override
    {
        TitlePagesTest::SetUp();
        title->setState(kTitleAchievements);
        frame();
        frame(kButtonDown); // 6
        frame(kButtonDown); // 12
        frame(kButtonDown); // 18
        ASSERT_EQ(title->mainCursor.cursor, 18);
    }
    // Types sequence keys [from, to) one frame down, one frame up each.
    void type(int from, int to)
    {
        // The sequence is stored as scan codes while the raw key bytes are indexed by virtual key,
        // so each code is mapped through the current keyboard layout. The empty frame releases the
        // key, so the next one is a new press even if it is the same key.
        for (int i = from; i < to; ++i) {
            frame(0, static_cast<int>(MapVirtualKeyW(HiddenSequenceScanCodes[i], MAPVK_VSC_TO_VK)));
            frame();
        }
    }
    bool unlocked() const
    {
        // True only when every character and every story is open; false means no more than that at
        // least one is missing.
        for (int c = 0; c < kCharacters; ++c)
            if (!isVsCharaUnlocked(c))
                return false;
        return isAllStoryCleared() != 0;
    }
};

TEST_F(HiddenSequenceTest, TheWholeSequenceUnlocksEveryCharacterAndTheOnlineMode)
{
    EXPECT_FALSE(unlocked());
    type(0, kHiddenSequenceLength);
    EXPECT_TRUE(unlocked());
    EXPECT_EQ(title->achievementPage.sequencePosition, 0);
    EXPECT_EQ(score->noticeCount, 0) << "no notices";
}

TEST_F(HiddenSequenceTest, ResetsAndWhatDoesNot)
{
    struct Case {
        const char* what;
        int reset; // 0 menu button, 1 waiting, 2 wrong key, 3 a key above 56, 4 off entry 18
        bool unlocks;
    } cases[] = {
        {"a menu button", 0, false},
        {"more than 300 frames", 1, false},
        {"a wrong letter", 2, false},
        {"a key with a scan code of 57 or more (space)", 3, true},
        {"keys typed off entry 18 count for nothing, either way", 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one title and one record, so progress and both sequence counters are put
        // back by hand. Each case types four keys, interrupts, then types the rest: the unlock
        // happens only if position 4 survived the interruption.
        const uint8_t kinds[kProgressCards] = {};
        score->live.progress.init(kinds, kinds, 0, 0);
        title->achievementPage.sequencePosition = 0;
        title->achievementPage.sequenceFrames = 0;
        type(0, 4);
        ASSERT_EQ(title->achievementPage.sequencePosition, 4);
        // For the waiting case, `type` has already spent a release frame after the fourth key, so
        // the 300 empty frames make 301 since that key and pass the limit.
        if (c.reset == 0)
            frame(kButtonSlow); // in the reset mask, no cancel
        else if (c.reset == 1)
            for (int i = 0; i < 300; ++i)
                frame();
        else if (c.reset == 2)
            frame(0, 'Q');
        else if (c.reset == 3)
            frame(0, VK_SPACE);
        else {
            // Moving off entry 18 and back keeps the position at 4, and the keys typed in between
            // neither advance nor reset it. The rest of the sequence then completes it.
            frame(kButtonRight);
            type(4, kHiddenSequenceLength);
            frame(kButtonLeft);
        }
        type(4, kHiddenSequenceLength);
        EXPECT_EQ(unlocked(), c.unlocks);
    }
}

TEST_F(TitlePagesTest, NoticesShowTheLastQueuedFirst)
{
    // Without a sprite manager each notice finishes at once.
    queueUnlockNotice(3);
    queueUnlockNotice(7);
    queueUnlockNotice(23);
    std::vector<int> shown;
    // A notice may still be up on several rounds, so it is recorded only when it differs from the
    // last one seen. The 200 rounds keep a stuck notice from hanging the test.
    for (int i = 0; i < 200 && shown.size() < 3; ++i) {
        if (title->popUnlockNotice() == 1 && g_noticeInf &&
            (shown.empty() || shown.back() != g_noticeInf->notice))
            shown.push_back(g_noticeInf->notice);
        Sleep(1);
    }
    EXPECT_EQ(shown, (std::vector<int>{23, 7, 3}));
}

TEST_F(TitlePagesTest, TheTitleWaitsForAReplayedEndingAndItsMusicComesBack)
{
    // An earned entry whose ending cannot be made: the music restarts.
    ASSERT_EQ(setTrophyFlag(13), 1);
    g_arcMngr.close();
    title->setState(kTitleAchievements);
    frame();
    frame(kButtonDown);
    frame(kButtonRight);
    ASSERT_EQ(title->mainCursor.cursor, 7);
    // Six steps right go once round the row, 8, 9, 10, 11, 6 and back to 7; the step down then
    // gives 7 + 6 = 13.
    for (int i = 0; i < 6; ++i)
        frame(kButtonRight);
    frame(kButtonDown);
    ASSERT_EQ(title->mainCursor.cursor, 13);
    // Cleared so that a restart flag seen below can only come from this confirm.
    title->titleFlags = 0;
    frame(kButtonShot);
    EXPECT_EQ(isTrophyUnlocked(13), 1);
    EXPECT_EQ(g_endingInf, nullptr);
    EXPECT_NE(title->titleFlags & kTitleFlagRestartMusic, 0u);
    // Entries not earned, and entries 19 to 22, replay nothing.
    commands();
    frame(kButtonDown);
    frame(kButtonShot);
    EXPECT_EQ(g_requestedEnding, -1);
    // While an ending runs the title does nothing; once it has finished the
    // title deletes it and plays its music.
    g_endingInf = new EndingInf();
    commands();
    const int state = title->state, cursor = title->mainCursor.cursor;
    // If the title were still reading keys, this would move the cursor from 19 to 13.
    frame(kButtonUp);
    EXPECT_EQ(title->mainCursor.cursor, cursor);
    EXPECT_TRUE(commands().empty());
    // Ends the ending by hand. The title owns the object from here and deletes it in the next
    // frame, so it must not be touched after that.
    g_endingInf->endFlags |= EndingInf::kFinished;
    frame();
    EXPECT_EQ(g_endingInf, nullptr);
    EXPECT_EQ(commands(), (std::vector<int>{kBgmLoad, kBgmPlay}));
    EXPECT_EQ(title->state, state);
}

} // namespace

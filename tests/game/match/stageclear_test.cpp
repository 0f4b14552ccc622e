// The end of a story stage (what the last stage's clear books in the
// progress record) and the stage-clear screen between stages, driven frame
// by frame with a fake input record.
#include "game/match/stageclear.h"

#include "core/mother.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/timer.h"
#include "game/match/game.h"
#include "game/player/ability.h"
#include "game/base/abilitycardtxt.h"
#include "game/player/bomb.h"
#include "game/player/player.h"
#include "game/base/titlelink.h"
#include "game/base/score.h"
#include "game/front/trophy.h"
#include "game/base/status.h"

#include "kept_globals.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Fixture that puts its own objects behind the globals used at a stage's end, so a test can set up
// a record, call endStage() and compare the record before and after. Both sides get a player, bomb
// and ability through the side table.
class StageEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        globals.keep(g_sideTaskTable);
        globals.keep(g_gameData);
        globals.keep(g_scoreInf);
        globals.keep(g_trophyInf);
        globals.keep(g_titleEntryMode);
        globals.keep(g_gameInf);
        globals.keep(g_funcCtrl);
        globals.keep(g_padStates);
        globals.keep(g_randGame);
        globals.keep(g_gameSpeed);
        globals.keep(g_mother.nextScene);
        globals.keep(g_abilityCardTxtInf);
        // The screen and the popups are deleted and the flags unbound here because they refer to
        // members of this fixture, which must still exist at that point.
        globals.atEnd([] {
            deleteStageClear();
            deleteTrophyPopups();
            bindPlayFlags(nullptr);
        });
        g_funcCtrl = &chains;
        g_gameInf = nullptr;
        g_gameData = GameDataInf{};
        g_sideTaskTable = SideTaskTable{};
        g_scoreInf = &score;
        g_trophyInf = nullptr;
        // A fixed seed makes the draws the same on every run.
        g_randGame = RandInf{0x4321, 0};
        g_gameSpeed = 1.0f;
        g_padStates[0] = &pad;
        g_abilityCardTxtInf = &box;
        // Each card gets its own name and summary, so a printed text tells both which card and
        // which line it came from.
        for (int c = 0; c < kAbilityTextCards; ++c) {
            std::snprintf(box.texts.lines[c][0], kAbilityTextBytes, "name %d", c);
            std::snprintf(box.texts.lines[c][2], kAbilityTextBytes, "summary %d", c);
        }
        bindPlayFlags(&flags);
        for (int s = 0; s < 2; ++s) {
            SideTaskRow& row = g_sideTaskTable.rows[s];
            row.status = getSideStatus(s);
            row.player = &players[s];
            row.bomb = &bombs[s];
            row.ability = &abilities[s];
        }
    }

    // The progress calls of one clear of the last stage with character c.
    std::string clearStory(int c, int difficulty = 0)
    {
        // The snapshot is taken before anything changes; what was booked is the difference between
        // it and the record afterwards.
        const std::unique_ptr<ScoreInf> before(new ScoreInf(score));
        // The end-of-run flag from an earlier clear has to go, because endStage() does nothing
        // while it is set.
        flags = 0;
        GameStatusInf& gs = *getGameStatus();
        gs.stage = StageClearInf::kLastStage;
        gs.difficulty = difficulty;
        gs.sides[0].character = c;
        endStage();
        trophies.clear();
        // Only achievements that went from unset to set are listed, so clearing again with the
        // same character gives an empty list.
        for (int id = 0; id < kProgressTrophies; ++id)
            if (score.live.progress.trophies[id] && !before->live.progress.trophies[id])
                trophies.push_back(id);
        return booked(*before);
    }

    // What a clear booked, as the record shows it: the notices stacked (in
    // order), then the story and versus characters unlocked.
    std::string booked(const ScoreInf& before) const
    {
        std::string out;
        auto add = [&](char what, int n) {
            out += (out.empty() ? "" : " ") + std::string(1, what) + std::to_string(n);
        };
        // Notices are only appended, so the new ones start at the old count and keep the order in
        // which they were stacked.
        for (int i = before.noticeCount; i < score.noticeCount; ++i)
            add('n', score.notices[i]);
        const ProgressChunkInf& a = before.live.progress;
        const ProgressChunkInf& b = score.live.progress;
        for (int c = 0; c < kProgressCharaFlags; ++c)
            if (b.storyUnlocked[c] && !a.storyUnlocked[c])
                add('s', c);
        for (int c = 0; c < kProgressCharaFlags; ++c)
            if (b.vsUnlocked[c] && !a.vsUnlocked[c])
                add('v', c);
        return out;
    }

    // The same order for a list of bookings written in the order they are made.
    static std::string recordOrder(const std::string& calls)
    {
        // Notices keep their order, while unlocks are sorted by character, because the record
        // holds only flags and not when they were set. "n2 n5 n3 s3 s6 s5 n15 v11" becomes "n2 n5
        // n3 n15 s3 s5 s6 v11".
        std::string n, rest[2];
        std::vector<int> sv[2];
        size_t at = 0;
        while (at < calls.size()) {
            size_t end = calls.find(' ', at);
            if (end == std::string::npos)
                end = calls.size();
            const std::string t = calls.substr(at, end - at);
            if (t[0] == 'n')
                n += (n.empty() ? "" : " ") + t;
            else
                sv[t[0] == 'v'].push_back(std::stoi(t.substr(1)));
            // After the last token this goes past the end of the string, which ends the loop.
            at = end + 1;
        }
        std::string out = n;
        for (int k = 0; k < 2; ++k) {
            // The numbers are sorted as integers; as text, 10 would come before 9.
            std::sort(sv[k].begin(), sv[k].end());
            for (int c : sv[k])
                out += (out.empty() ? "" : " ") + std::string(1, k ? 'v' : 's') + std::to_string(c);
        }
        return out;
    }

    // Declared before the kept globals: they outlive the screen, which the
    // globals' end deletes.
    FuncCtrlInf chains;
    uint32_t flags = 0;
    // The achievements the last clear set, by id.
    std::vector<int> trophies;
    // The reference is initialized first and the owner after it takes the same object, so the
    // order of these two members must stay.
    ScoreInf& score = *new ScoreInf{};
    std::unique_ptr<ScoreInf> scoreOwner{&score};
    PadStateInf pad{};
    PlayerInf players[2];
    BombInf bombs[2];
    AbilityInf abilities[2];
    AbilityCardTxtInf box;
    // Members are destroyed in reverse order, so as the last one this goes first, while everything
    // the globals point at is still alive.
    KeptGlobals globals;
};

TEST_F(StageEnd, EachCharacterBooksItsUnlocksInOrder)
{
    // One row per character, written in the order the bookings are made; recordOrder turns it into
    // the form clearStory returns. An empty row is a character whose clear unlocks nothing of its
    // own.
    const char* const expected[19] = {
        "n1 s1 s2 n17 v13 n21 v17 n22 v18",
        "n2 n5 n3 s3 s6 s5 n15 v11 n19 v15 n22 v18",
        "n2 n4 n8 s3 s4 s9 n14 v10 n18 v14 n22 v18",
        "n6 n7 s7 s8 n17 v13 n20 v16 n16 v12",
        "n7 s8 n14 v10 n18 v14",
        "n8 s9 n19 v15 n14 v10",
        "n7 s8 n19 v15 n15 v11",
        "n20 v16 n16 v12",
        "n18 v14 n15 v11",
        "n16 v12 n20 v16",
        "",
        "",
        "",
        "n13 s18",
        "",
        "",
        "",
        "n12 s13",
        "",
    };
    // The achievement has the character's own number except for 13 to 17: 13 gives 17, and 14 to
    // 17 give one less than their number.
    const int trophyOf[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 13, 14, 15, 16, 18};
    for (int c = 0; c < 19; ++c) {
        SCOPED_TRACE(c);
        // An empty record makes every clear a first one; otherwise notices shared between
        // characters, such as n22, would show only once.
        std::memset(static_cast<void*>(&score), 0, sizeof score);
        // Both hands get a card, so that finding them empty afterwards proves something.
        for (AbilityInf& a : abilities)
            a.addCard(c, 0);
        EXPECT_EQ(clearStory(c), recordOrder(expected[c]));
        EXPECT_EQ(trophies, std::vector<int>{trophyOf[c]});
        EXPECT_TRUE(score.live.progress.storyCleared[c]);
        EXPECT_TRUE(anyPlayFlag(kPlayEndOfRun));
        EXPECT_EQ(abilities[0].cardCount, 0) << "the hands were emptied";
        EXPECT_EQ(abilities[1].cardCount, 0);
    }
}

TEST_F(StageEnd, ClearCountsUnlockOnceAtTenThirteenAndSixteen)
{
    // Nine characters without bookings of their own cleared before.
    for (int c : {10, 11, 12, 14, 15, 16, 18, 7, 8})
        score.live.progress.storyCleared[c] = 1;
    // Only what is new shows: each notice and unlock is booked once.
    EXPECT_EQ(clearStory(9), "n9 n16 n20 s10 s11 s12 v12 v16");
    EXPECT_EQ(clearStory(6), "n7 n19 n15 s8 v11 v15");
    EXPECT_EQ(clearStory(5), "n8 n14 s9 v10");
    // The thirteenth clear adds n10 with 14 to 16. Of the character's own row only n18 and v14 are
    // left, since the clears with 6 and 5 already booked n7, s8, n14 and v10.
    EXPECT_EQ(clearStory(4), "n10 n18 s14 s15 s16 v14");
    clearStory(3);
    clearStory(2);
    // Two more clears lead up to this, the sixteenth. Only the start of the list is checked: n11
    // has to come before the character's own notices.
    EXPECT_EQ(clearStory(1).rfind("n11 ", 0), 0u);
    EXPECT_TRUE(score.live.progress.storyUnlocked[17]);
    const int queued = score.noticeCount;
    clearStory(1);
    EXPECT_EQ(trophies, std::vector<int>{});
    EXPECT_EQ(score.noticeCount, queued); // a second clear books nothing new
    EXPECT_TRUE(anyPlayFlag(kPlayEndOfRun));
}

TEST_F(StageEnd, DifficultyAchievementsNeedDifficultyAndNoContinue)
{
    GameStatusInf& gs = *getGameStatus();
    // Without a continue, difficulty 1 adds 19, and also 20 when side 1 still has all 3 of its
    // lives; with 2 of 3 the 20 is missing. One continue at difficulty 2 takes both away and
    // leaves 21. Difficulty 3 without a continue adds 22 to 19 and 20.
    struct Case {
        int character, difficulty, continues, lives;
        std::vector<int> trophies;
    } cases[] = {
        {13, 0, 0, 3, {17}},           {0, 1, 0, 3, {0, 19, 20}},
        {0, 1, 0, 2, {0, 19}},         {0, 2, 1, 3, {0, 21}},
        {0, 3, 0, 3, {0, 19, 20, 22}}, {19, 3, 0, 3, {}}, // no story of its own: nothing
    };
    for (const Case& c : cases) {
        // Names the failing case, for example 1300 for character 13 at difficulty 0. The second
        // and third cases share the value 1.
        SCOPED_TRACE(c.character * 100 + c.difficulty);
        gs.continues = c.continues;
        gs.sides[1].livesCap = 3;
        gs.sides[1].lives = c.lives;
        std::memset(static_cast<void*>(&score), 0, sizeof score);
        clearStory(c.character, c.difficulty);
        EXPECT_EQ(trophies, c.trophies);
    }
}

TEST_F(StageEnd, AllVersusCharactersBookTheirNotice)
{
    // Every versus character but 18 is unlocked, and clearing with 17 unlocks none, so the set
    // stays incomplete until 18 is added by hand.
    for (int c = 0; c < 19; ++c)
        score.live.progress.vsUnlocked[c] = c != 18;
    clearStory(17);
    EXPECT_EQ(score.live.progress.allStoryCleared, 0);
    score.live.progress.vsUnlocked[18] = 1;
    EXPECT_EQ(clearStory(17), "n23"); // the character's own were booked the first time
    // The flag follows the versus unlocks: only character 17 has been cleared in this record.
    EXPECT_EQ(score.live.progress.allStoryCleared, 1);
}

TEST_F(StageEnd, EarlierStagesFreezeAndOpenTheStageClearScreen)
{
    // A running bomb that counts its finishes instead of deleting itself.
    struct CountedBomb : BombBaseInf {
        void finish() override { ++finishes; }
        int finishes = 0;
    } bomb;
    // The bomb is a local object, so the side only borrows it. It is taken out again at the end of
    // the test, before the fixture outlives it.
    bombs[0].bomb = &bomb;
    bombs[0].busy = 1;
    GameStatusInf& gs = *getGameStatus();
    gs.stage = 2;
    const std::unique_ptr<ScoreInf> before(new ScoreInf(score));
    endStage();
    EXPECT_TRUE(anyPlayFlag(kPlayFrozenByStageEnd));
    EXPECT_FALSE(anyPlayFlag(kPlayEndOfRun));
    ASSERT_TRUE(g_stageClearInf);
    EXPECT_TRUE(players[0].flags & kPlayerOptionsEnding);
    EXPECT_EQ(bomb.finishes, 1);
    // Finishing a stage before the last one books nothing in the progress record.
    EXPECT_EQ(booked(*before), "");
    // The end of the run makes later calls harmless.
    setPlayFlags(kPlayEndOfRun);
    // Clearing the flag first shows that the second call does not set it again; the finish count
    // likewise stays at 1.
    players[0].flags = 0;
    endStage();
    EXPECT_EQ(players[0].flags & kPlayerOptionsEnding, 0u);
    EXPECT_EQ(bomb.finishes, 1);
    bombs[0].bomb = nullptr;
    bombs[0].busy = 0;
}

// --- The stage-clear screen ------------------------------------------------------

class StageClear : public StageEnd {
protected:
    // The rival decides which cards can be offered. Stage 3 is the one just finished, so leaving
    // the screen has to lead to stage 4.
    StageClearInf* open(int rival)
    {
        getSideStatus(1)->character = rival;
        getGameStatus()->stage = 3;
        return StageClearInf::create();
    }
    // The update that ends the screen also deletes it, so the global has to be checked before
    // drawing, and t must not be used after that frame.
    void frame(StageClearInf* t)
    {
        StageClearInf::update(t);
        if (g_stageClearInf)
            StageClearInf::draw(t);
    }
};

TEST_F(StageClear, TheRivalsCharacterOffersOneOfItsTwoCards)
{
    for (int k = 0; k < 6; ++k) {
        // Copied before the screen is created, so the draw is counted whether it happens on
        // creation or in the first frame.
        RandInf copy = g_randGame;
        // Rival 5 has cards 11 and 12, and the lowest bit of the draw picks between them.
        const int expected = 11 + static_cast<int>(rand32(copy) & 1);
        StageClearInf* t = open(5);
        frame(t);
        EXPECT_EQ(t->cardId, expected);
        EXPECT_EQ(g_randGame.calls, copy.calls);
        EXPECT_EQ(t->state, StageClearInf::kShowing);
    }
    // Character 19 offers the last character's cards.
    StageClearInf* t = open(19);
    frame(t);
    // These are the two cards of character 18: by the pattern seen with rival 5, twice 18 plus 1
    // is 37, and 38 follows.
    EXPECT_GE(t->cardId, 37);
    EXPECT_LE(t->cardId, 38);
}

TEST_F(StageClear, ConfirmCountsFromFrame120AndTheNextStageComesAt40)
{
    // Raw static storage gives a pointer that is not null without constructing a GameInf; its
    // bytes are all zero.
    alignas(GameInf) static unsigned char aGame[sizeof(GameInf)];
    g_gameInf = reinterpret_cast<GameInf*>(aGame); // the draw only asks whether a game runs
    setPlayFlags(kPlayRoundStarted);
    StageClearInf* t = open(2);
    // The button counts as pressed in every frame from the start, so the first 120 frames show
    // that early presses are ignored.
    pad.pressed = kButtonShot;
    for (int f = 0; f < 120; ++f) {
        frame(t);
        ASSERT_EQ(t->state, StageClearInf::kShowing) << f;
    }
    // The compact box of the offered card: its name and its summary.
    EXPECT_STREQ(box.printed[0].text, box.line(t->cardId, 0));
    EXPECT_STREQ(box.printed[7].text, box.line(t->cardId, 2));
    EXPECT_EQ(abilities[0].cardCount, 0);
    // Frame 121 is the first to accept the button: the card goes into side 0's hand, the screen
    // begins to leave and the round-started flag is dropped.
    frame(t);
    EXPECT_EQ(t->state, StageClearInf::kLeaving);
    ASSERT_EQ(abilities[0].cardCount, 1);
    EXPECT_EQ(abilities[0].firstCard()->id, t->cardId);
    EXPECT_FALSE(anyPlayFlag(kPlayRoundStarted));
    pad.pressed = 0;
    for (int f = 0; f < 11; ++f)
        frame(t);
    EXPECT_TRUE(g_gameData.gameFlags & kGameFlagStageCleared);
    // Together with the 11 frames above this makes 39, after which the screen must still exist.
    // The 40th, run below, deletes it.
    for (int f = 12; f < 40 && g_stageClearInf; ++f)
        frame(t);
    ASSERT_TRUE(g_stageClearInf);
    // Reset just before the last frame, so that the scene checked below can only have been set by
    // that frame.
    g_mother.nextScene = 0;
    frame(t);
    EXPECT_FALSE(g_stageClearInf);
    EXPECT_EQ(getGameStatus()->stage, 4);
    EXPECT_EQ(g_mother.nextScene, StageClearInf::kNextStageScene);
}

TEST_F(StageClear, AtHalfSpeedTheBoxStillOpensAndTheStageStillEnds)
{
    g_gameSpeed = 0.5f;
    StageClearInf* t = open(1);
    // At half speed 300 frames amount to 150 at full speed, enough to pass the 120 before which a
    // press is ignored.
    for (int f = 0; f < 300; ++f)
        frame(t);
    EXPECT_STREQ(box.printed[7].text, box.line(t->cardId, 2));
    // The enter button confirms as well as the shot button does, and one frame of it is enough.
    pad.pressed = kButtonEnter;
    frame(t);
    pad.pressed = 0;
    ASSERT_EQ(t->state, StageClearInf::kLeaving);
    // The 200 frames are worth 100 at full speed, well over the 40 that leaving takes. The loop
    // stops as soon as the screen is gone, since t is no longer valid then.
    for (int f = 0; f < 200 && g_stageClearInf; ++f)
        frame(t);
    EXPECT_FALSE(g_stageClearInf);
    EXPECT_TRUE(g_gameData.gameFlags & kGameFlagStageCleared);
    EXPECT_EQ(getGameStatus()->stage, 4);
}

} // namespace

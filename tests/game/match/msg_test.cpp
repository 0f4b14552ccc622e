// The dialogue player: entry and rival choice against a copy of the game's
// generator, and the steps of a script with a fake input record (waits, the
// script clock, skipping, lines and speakers).
#include "game/match/msg.h"

#include "core/log.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "game/match/front.h"
#include "game/match/game.h"
#include "game/base/gamemsg.h"
#include "game/stage/msgformat.h"
#include "game/stage/msgoptable.h"
#include "game/base/score.h"
#include "game/base/status.h"

#include "game_support.h"
#include "kept_globals.h"
#include "writers/msgwriter.h"
#include "sprite_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fixture for the dialogue player: a file is built in memory by MsgWriter, parsed into
// front.msgFiles and played through front.msgPlayer. Tests then write to the one shared pad record
// and call update() once for each frame, so every step depends only on the script and the pad.
class MsgTest : public GameTest {
protected:
    // The globals are handed to keep() before they are overwritten, so that the earlier values are
    // what it holds. All three pad slots point at the same record, so input set in pad is seen
    // whichever slot is read.
    void SetUp() override
    {
        GameTest::SetUp();
        g_frontInf = &front;
        globals.keep(g_padStates);
        globals.keep(g_scoreInf);
        globals.keep(g_logBuffer);
        g_padStates[0] = g_padStates[1] = g_padStates[2] = &pad;
        pad = PadStateInf{};
        g_scoreInf = &score;
    }
    // The order matters: the dialogue is released while the player still exists, then the player
    // is deleted and its pointer cleared, and the base fixture goes last.
    void TearDown() override
    {
        front.startMsg(0, -1); // releases a running dialogue
        delete front.msgPlayer;
        front.msgPlayer = nullptr;
        GameTest::TearDown();
    }

    // File `side` of the display, as loadMsgFile leaves it.
    void useFile(int side, const MsgWriter& w)
    {
        // The parsed info holds script positions as offsets into bytes, so bytes and info have to
        // be replaced together. A failed ASSERT leaves only this helper; the calling test goes on.
        FrontInf::MsgFile& f = front.msgFiles[side];
        f.bytes = w.build();
        std::string reason;
        ASSERT_TRUE(parseMsgFile(f.bytes.data(), f.bytes.size(), f.info, &reason)) << reason;
    }
    // A dialogue of one entry with these lines, started.
    MsgInf* start(const std::string& lines)
    {
        // Character 19 stands for any character, so the single entry fits whoever plays. The
        // script error uses EXPECT because ASSERT cannot be used in a function that returns a
        // value.
        MsgWriter w;
        std::string error;
        EXPECT_TRUE(w.script(w.entry(1, 19, 0), lines, &error)) << error;
        useFile(0, w);
        front.startMsg(0, 0);
        return front.msgPlayer;
    }
    // Address of record n in the first entry of side 0's file, for comparing with the player's
    // script pointer. Records differ in length, so it has to walk them from the start. With n
    // equal to the number of records written it gives the position just after the last one. The
    // pointer is good only until the file is replaced.
    const uint8_t* recordStart(int n) const
    {
        const FrontInf::MsgFile& f = front.msgFiles[0];
        const uint8_t* at = f.bytes.data() + f.info.entries[0].script;
        for (int i = 0; i < n; ++i)
            at = readMsgRecord(at).next();
        return at;
    }
    // Sets both the held bit and the frame count, since nothing here counts frames up by itself.
    // The state stays until a test changes it, and pad.pressed is left alone.
    void hold(int button, uint32_t frames)
    {
        pad.current |= 1u << button;
        pad.holdFrames[button] = frames;
    }

    KeptGlobals globals;
    PadStateInf pad{};
    ScoreInf score{};
};

// --- Entry choice -----------------------------------------------------------------

TEST_F(MsgTest, StoryEntriesDrawFromTheRivalsThenFromAnyCharacter)
{
    // The arguments of entry are a weight, a character and a kind. The two kind-0 entries for
    // character 5 weigh 2 and 3, so a draw modulo 5 picks the first for 0 and 1 and the second for
    // 2 to 4.
    MsgWriter w;
    const int any0 = w.entry(1, 19, 0);
    const int five0a = w.entry(2, 5, 0);
    const int five0b = w.entry(3, 5, 0);
    const int any1 = w.entry(1, 19, 1);
    const int five2 = w.entry(1, 5, 2);
    useFile(0, w);
    getSideStatus(1)->character = 5;
    for (int k = 0; k < 20; ++k) {
        // The copy predicts the draw without disturbing the game's generator. Comparing the call
        // counts afterwards shows that a pick uses exactly one draw.
        RandInf copy = g_randGame;
        const uint32_t r = rand32(copy) % 5;
        EXPECT_EQ(pickStoryMsgEntry(0), r < 2 ? five0a : five0b);
        EXPECT_EQ(g_randGame.calls, copy.calls);
    }
    RandInf copy = g_randGame;
    rand32(copy);
    EXPECT_EQ(pickStoryMsgEntry(1), any1); // no entry of the rival: any character's
    EXPECT_EQ(g_randGame.calls, copy.calls);
    EXPECT_EQ(pickStoryMsgEntry(2), five2);
    getSideStatus(1)->character = 7;
    // With rival 7 no entry names the rival, so kind 0 falls back to the entry for any character,
    // still at the cost of one draw.
    copy = g_randGame;
    EXPECT_EQ(pickStoryMsgEntry(0), any0);
    // Nothing for kind 2 at all: entry 0, and no draw after the one above.
    rand32(copy);
    EXPECT_EQ(pickStoryMsgEntry(2), 0);
    EXPECT_EQ(g_randGame.calls, copy.calls);
}

TEST_F(MsgTest, VersusEntriesGateTheLosersLinesAndRedrawAfterKindOne)
{
    MsgWriter w;
    const int any0 = w.entry(1, 19, 0);
    const int any2 = w.entry(1, 19, 2);
    const int vs2 = w.entry(1, 4, 2);
    w.entry(1, 6, 1);
    useFile(1, w); // side 1 won: its file
    // These flags make side 1 the winner, so the entry is looked up in file 1 and matched against
    // side 0's character, 4.
    setPlayFlags(kPlayRoundOver | kPlaySide1Won);
    GameStatusInf& gs = *getGameStatus();
    gs.gameMode = 2;
    gs.sides[1].character = 3;
    gs.sides[0].character = 4;
    // Without counters the loser's kind-2 entry and any kind 2 do not count.
    EXPECT_EQ(pickVsMsgEntry(), any0);
    // The loser's kind-2 entry needs counters on both characters: raising only the winner's leaves
    // any0. The slots raised differ, 2 for the winner and 0 for the loser.
    score.live.charas[3].counters[2] = 1;
    EXPECT_EQ(pickVsMsgEntry(), any0); // the loser has none yet
    score.live.charas[4].counters[0] = 9;
    EXPECT_EQ(pickVsMsgEntry(), vs2);
    score.live.charas[4].counters[0] = 0;
    gs.vsMode = 3; // online counts everything
    EXPECT_EQ(pickVsMsgEntry(), vs2);
    gs.vsMode = 0;
    // A kind-1 entry of the loser is drawn again from any character's.
    gs.sides[0].character = 6;
    // The first draw lands on the kind-1 entry for character 6 and the second goes to the entries
    // for any character, hence two calls on the copy. Character 6 has no counters, so any2 stays
    // out and any0 is the only candidate.
    for (int k = 0; k < 10; ++k) {
        RandInf copy = g_randGame;
        rand32(copy);
        rand32(copy);
        EXPECT_EQ(pickVsMsgEntry(), any0);
        EXPECT_EQ(g_randGame.calls, copy.calls);
    }
    (void)any2;
}

TEST_F(MsgTest, TheStoryRivalComesFromTheStageWordLeavingMetRivalsOut)
{
    MsgWriter w;
    // A stage word carries the possible rivals and a world number, here rivals 3, 5 and 9 with
    // world 12.
    w.stageWords[2] = MsgWriter::stageWord({3, 5, 9}, 12);
    w.stageWords[3] = MsgWriter::stageWord({5}, 1);
    w.entry(1, 19, 0);
    useFile(0, w);
    GameStatusInf& gs = *getGameStatus();
    gs.stage = 2;
    // Rival 5 was met on stage 1, which leaves 3 and 9: a draw modulo 2 gives 3 for 0 and 9 for 1.
    // The record is indexed by stage minus one, so stage 2 writes metRivals[1].
    gs.metRivals[0] = 1 << 5;
    RandInf copy = g_randGame;
    const uint32_t r = rand32(copy) % 2;
    front.pickStoryRival();
    EXPECT_EQ(g_randGame.calls, copy.calls);
    EXPECT_EQ(gs.sides[1].character, r == 0 ? 3 : 9);
    EXPECT_EQ(gs.metRivals[1], 1 << gs.sides[1].character);
    EXPECT_EQ(gs.getWorld(), 12);
    // Only met rivals left: character 0, no draw, nothing recorded.
    gs.stage = 3;
    copy = g_randGame;
    front.pickStoryRival();
    EXPECT_EQ(gs.sides[1].character, 0);
    EXPECT_EQ(gs.metRivals[2], 0);
    EXPECT_EQ(g_randGame.calls, copy.calls);
    // Beyond the file's twenty stage words: the same.
    gs.stage = 25;
    front.pickStoryRival();
    EXPECT_EQ(gs.sides[1].character, 0);
    EXPECT_EQ(gs.metRivals[2], 0);
}

TEST_F(MsgTest, MissingDamagedAndCharacter19FilesAreRefusedWithTheMessage)
{
    MsgWriter w;
    w.script(w.entry(1, 19, 0), "0: narration\n");
    std::vector<uint8_t> good = w.build();
    std::vector<uint8_t> damaged = good;
    damaged[0] = 0; // no entries
    putDataFiles({{"pl02st.msg", good}, {"pl03st.msg", damaged}});
    GameStatusInf& gs = *getGameStatus();
    gs.gameMode = 0;
    // Character 2 has a good file, 3 a damaged one, 4 none, and 19 is refused. As the good file
    // loads first, the next case also shows that a failed load empties what was there before.
    struct Case {
        int character;
        int result;
    } cases[] = {{2, 0}, {3, -1}, {4, -1}, {19, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.character);
        // The log is cleared for each case, or the message of an earlier failure would still be
        // found.
        g_logBuffer.text.clear();
        gs.sides[0].character = c.character;
        EXPECT_EQ(front.loadMsgFile(0), c.result);
        EXPECT_EQ(g_logBuffer.text.find(kMsgDataBroken) != std::string::npos, c.result != 0);
        EXPECT_EQ(front.msgFiles[0].bytes.empty(), c.result != 0);
    }
    // Side 1 of a story game has no file and needs none.
    EXPECT_EQ(front.loadMsgFile(1), 0);
}

// --- Steps -------------------------------------------------------------------------

TEST_F(MsgTest, APendingWaitHoldsTheScriptClock)
{
    // The wait takes three updates with the clock at 0, and the clock moves to 1 only on the one
    // that ends it. The signal due at 2 therefore runs on the fifth update.
    MsgInf* m = start("0: wait 3\n2: signal\n5: narration\n");
    ASSERT_TRUE(m);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m->update(), 0);
        EXPECT_EQ(m->scriptClock.current, 0);
        EXPECT_EQ(m->script, recordStart(0));
    }
    EXPECT_EQ(m->update(), 0); // the third frame ends the wait
    EXPECT_EQ(m->script, recordStart(1));
    EXPECT_EQ(m->scriptClock.current, 1);
    EXPECT_EQ(m->update(), 0);
    EXPECT_EQ(m->signal, 0);
    EXPECT_EQ(m->update(), 0);
    EXPECT_EQ(m->signal, 1);
    EXPECT_EQ(m->script, recordStart(2));
    // After the signal the clock stands at 3. Two updates take it to 5, and the next runs the
    // narration and returns -1, so two steps are counted. The limit of 10 keeps a script that
    // never ends from hanging the test.
    int steps = 0;
    while (m->update() == 0 && steps < 10)
        ++steps;
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(m->boxStyle, kMsgBoxNarration);
}

TEST_F(MsgTest, HoldEndsTheStepAtOnceAndNothingSkipsAsAWhole)
{
    MsgInf* m = start("0: nop 1 2 3\nhold\nsignal\n5: narration\n");
    ASSERT_TRUE(m);
    // The nop's arguments belong to its record, so the player must step over all 16 bytes to land
    // on the hold.
    EXPECT_EQ(recordStart(1) - recordStart(0), 16);
    EXPECT_EQ(m->update(), 0);
    EXPECT_TRUE(isDialogueRunning());
    // The hold itself is consumed but the clock stays at 0, so the signal, also due at 0, runs on
    // the next update.
    EXPECT_EQ(m->script, recordStart(2));
    EXPECT_EQ(m->signal, 0);
    EXPECT_EQ(m->scriptClock.current, 0);
    EXPECT_EQ(m->update(), 0);
    EXPECT_EQ(m->signal, 1);
}

TEST_F(MsgTest, SideOnesPlayerLeavesAndReturnsShown)
{
    PlayerInf* p = players[1].get();
    ASSERT_TRUE(p);
    // The side table must name the same player, so that the state read through p is that of side
    // 1's player.
    ASSERT_EQ(sideTaskRow(1)->player, p);
    // The hold splits the script over two updates; without it the player would leave and return
    // within one, and the absent state could not be seen.
    MsgInf* m = start("leave\nhold\nreturn\n");
    ASSERT_TRUE(m);
    m->update();
    EXPECT_EQ(p->state, kPlayerAbsent);
    EXPECT_EQ(p->sprite.visible, 0);
    m->update();
    EXPECT_EQ(p->state, 0);
    EXPECT_NE(p->sprite.visible, 0);
}

TEST_F(MsgTest, AnEndlessWaitEndsOnShotOrAfter999Frames)
{
    for (const bool press : {true, false}) {
        SCOPED_TRACE(press);
        // Sounds of the first pass would otherwise be counted in the second, which expects exactly
        // one as well.
        clearSounds();
        MsgInf* m = start("0: wait -1\nsignal\n");
        ASSERT_TRUE(m);
        // With the button the wait ends on update 500, without it on update 999. The signal after
        // it runs in that same update, which is why the script is already at record 2.
        const int before = press ? 499 : 998;
        for (int i = 0; i < before; ++i)
            m->update();
        EXPECT_EQ(m->script, recordStart(0));
        EXPECT_TRUE(soundPans(0).empty());
        if (press)
            pad.pressed = kButtonShot;
        m->update();
        pad.pressed = 0;
        EXPECT_EQ(m->script, recordStart(2));
        EXPECT_EQ(m->signal, 1);
        EXPECT_EQ(soundPans(0).size(), 1u);
    }
}

TEST_F(MsgTest, HeldSkipFastForwardsAndEndsWaitsSilently)
{
    MsgInf* m = start("0: skippable 1\nwait 500\n300: signal\n600: narration\n");
    ASSERT_TRUE(m);
    pad.pressed = 0x200; // button 9 arms skipping
    m->update();
    pad.pressed = 0;
    EXPECT_TRUE(m->flags & kMsgSkipArmed);
    EXPECT_EQ(m->script, recordStart(1));
    // Skipping starts at 20 held frames: at 19 the wait of 500 goes on, at 20 it ends at once.
    hold(9, 19);
    m->update();
    EXPECT_EQ(m->script, recordStart(1));
    hold(9, 20);
    m->update(); // the wait ends silently
    EXPECT_EQ(m->script, recordStart(2));
    m->update(); // the clock jumps to 300
    EXPECT_EQ(m->signal, 1);
    EXPECT_EQ(m->script, recordStart(3));
    EXPECT_EQ(m->update(), -1); // and to 600
    EXPECT_EQ(m->boxStyle, kMsgBoxNarration);
    EXPECT_TRUE(soundPans(0).empty());
    // Without the skippable flag holding does nothing.
    m = start("0: wait 500\n300: signal\n");
    pad.pressed = 0x200;
    m->update();
    pad.pressed = 0;
    m->update();
    EXPECT_EQ(m->script, recordStart(0));
}

TEST_F(MsgTest, LinesCountButRubyLinesAndAFifthLineDoNot)
{
    MsgInf* m = start("0: left 0\ntext \"one\"\ntext \"|4,-8,ruby\"\ntext \"|no numbers\"\n"
                      "text \"two\"\ntext \"three\"\ntext \"four\"\ntext \"five\"\n");
    ASSERT_TRUE(m);
    m->update();
    // The lines one to four are counted. The two texts that begin with a bar add nothing, with or
    // without numbers, and five is past the limit of four.
    EXPECT_EQ(m->line, 4);
    EXPECT_EQ(m->lineStarted, 1);
}

TEST_F(MsgTest, TheWinnerAndLoserFollowTheDecidedRound)
{
    MsgInf* m = start("0: leftanchor 10 20\nrightanchor 30 40\nwinner 0\n");
    ASSERT_TRUE(m);
    // Side 1 has won, so the winner speaks from the right box and the loser, side 0, from the
    // left. The text position is twice the anchor: 30 and 40 give 60 and 80.
    setPlayFlags(kPlayRoundOver | kPlaySide1Won);
    m->update();
    EXPECT_EQ(m->boxStyle, kMsgBoxRight);
    EXPECT_EQ(m->textPos.x, 60.0f);
    EXPECT_EQ(m->textPos.y, 80.0f);
    m = start("0: leftanchor 10 20\nloser 0\n");
    m->update();
    EXPECT_EQ(m->boxStyle, kMsgBoxLeft);
    EXPECT_EQ(m->textPos.x, 20.0f);
}

TEST_F(MsgTest, ValuesOutsideTheirTablesDoNothing)
{
    globals.keep(g_gameInf);
    // The first two records are valid and set the values checked below; the other ten are out of
    // range and must change neither.
    MsgInf* m = start("0: boxstyle 2\nvariant 3\nboxstyle 4\nboxstyle -1\nvariant 16\n"
                      "variant -2\nleft 4\nright -1\nportraitleft 4\nfaceleft 1 9\n"
                      "dim 0 7\nendright 5\n");
    ASSERT_TRUE(m);
    m->update();
    EXPECT_EQ(m->boxStyle, kMsgBoxNarration);
    EXPECT_EQ((m->flags & kMsgVariantMask) >> kMsgVariantShift, 3u);
    // Refused records are still stepped over, so the script ends up past all twelve.
    EXPECT_EQ(m->script, recordStart(12));
}

} // namespace

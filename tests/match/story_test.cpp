// The demo story on the demo data from its first stage to the end of the
// run: the opening dialogues with their portraits, boxes, Japanese lines and
// readings, the rounds (decided here, the players being stand-ins), the
// victory lines, the stage-clear screen with its card, the next stages with
// side 0's lives kept, and the ending asked for. Every dialogue opcode runs.
#include "match_support.h"

#include "core/mother.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "game/ascii.h"
#include "game/front.h"
#include "game/game.h"
#include "game/mother.h"
#include "game/msg.h"
#include "game/msgformat.h"
#include "game/msgoptable.h"
#include "game/stageclear.h"
#include "game/standin_ability.h"
#include "game/status.h"

#include "demo_msg.h"
#include "draw_device_support.h"

#include <cstring>
#include <vector>

namespace {

class StoryRun : public MatchTest {
protected:
    // Counts the records a dialogue ran between two of its positions in the
    // demo file (to its end record when `toEnd`).
    void count(size_t from, size_t to, bool toEnd)
    {
        size_t at = from;
        while (at + kMsgRecordHeader <= file.size()) {
            const MsgRecordInf r = readMsgRecord(file.data() + at);
            if (!toEnd && at >= to)
                return;
            ++ran[r.op];
            if (r.op == kMsgOpEnd)
                return;
            at += kMsgRecordHeader + r.size;
        }
    }
    bool newCardShown() const
    {
        const AsciiInf* a = g_asciiInf;
        for (int i = 0; a && i < a->count; ++i)
            if (std::strcmp(a->entries[i].text, "New Card Get!!") == 0)
                return true;
        return false;
    }

    std::vector<uint8_t> file = demoMsgFile(0, false);
    int ran[256] = {};
};

TEST_F(StoryRun, TheDemoStoryFromItsFirstStageToTheEndOfTheRun)
{
    prepareStory(0);
    GameStatusInf& gs = *getGameStatus();
    gs.difficulty = 4;
    gs.sides[0].setCharacter(0);
    ASSERT_TRUE(startGame());
    const int keptLives = 2;
    getSideStatus(0)->lives = keptLives;
    int stagesCleared = 0, cardShown = 0, livesKept = 0;
    bool dialogueShot = false;
    int lastStage = 0;
    for (int f = 0; f < 40000 && g_mother.nextScene != kSceneTitleCards; ++f) {
        FrontInf* front = g_frontInf;
        MsgInf* m = front ? front->msgPlayer : nullptr;
        const uint8_t* base = front ? front->msgFiles[0].bytes.data() : nullptr;
        const size_t at = m ? static_cast<size_t>(m->script - base) : 0;
        // A full box waiting for its button: the picture of the dialogue.
        if (m && !dialogueShot && m->line == 4 && m->waitRunning) {
            ImageArgb img;
            for (int i = 0; i < 20; ++i) {
                ASSERT_TRUE(frame());
                img = drawFrame();
            }
            saveShot(img, "story_dialogue.png");
            dialogueShot = true;
            continue;
        }
        // The player presses shot every other frame; before the picture is
        // taken the dialogues run by themselves up to the full box's wait.
        const bool press = (f & 1) && (dialogueShot || !(front && front->hasMsg()));
        g_padState[0].pressed = press ? uint32_t{kButtonShot} : 0u;
        if (g_gameInf && front && g_gameInf->frameTimer.current > 0 && !front->hasMsg() &&
            !anyPlayFlag(uint32_t{kPlayRoundOver} | kPlayFrozen | kPlayEndOfRun))
            getSideStatus(1)->lives = 0, g_gameInf->judgeRound();
        if (g_stageClearInf && g_stageClearInf->state == StageClearInf::kShowing &&
            g_stageClearInf->timer.current == 60) {
            ASSERT_TRUE(frame());
            const ImageArgb img = drawFrame();
            if (newCardShown())
                ++cardShown;
            if (cardShown == 1)
                saveShot(img, "story_stage_clear.png");
            continue;
        }
        ASSERT_TRUE(frame());
        if (m) {
            MsgInf* after = g_frontInf ? g_frontInf->msgPlayer : nullptr;
            if (after == m && after->script >= base + at)
                count(at, static_cast<size_t>(after->script - base), false);
            else
                count(at, 0, true);
        }
        // The next stage's game at its first frames.
        if (gs.stage != lastStage && g_gameInf && g_gameInf->frameTimer.current > 0 &&
            g_gameInf->frameTimer.current < 5) {
            ++stagesCleared;
            livesKept += getSideStatus(0)->lives == keptLives;
            lastStage = gs.stage;
        }
    }
    g_padState[0].pressed = 0;
    EXPECT_EQ(g_mother.nextScene, kSceneTitleCards);
    EXPECT_TRUE(dialogueShot);
    EXPECT_EQ(stagesCleared, 6);
    EXPECT_EQ(livesKept, 6);
    EXPECT_EQ(cardShown, 6);
    const AbilityInf* ability = sideTaskRow(0)->ability;
    ASSERT_TRUE(ability);
    EXPECT_EQ(ability->added.size(), 6u);
    for (const MsgOpInfo& o : kMsgOps)
        EXPECT_GT(ran[o.op], 0) << o.name;
    int above = 0;
    for (int op = kMsgOpCount; op < 256; ++op)
        above += ran[op];
    EXPECT_GT(above, 0);
}

} // namespace

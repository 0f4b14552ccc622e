// The demo story on the demo data from its first stage to the end of the
// run: the opening dialogues with their portraits, boxes, Japanese lines and
// readings, the rounds (decided here, the players being stand-ins), the
// victory lines, the stage-clear screen with its card, the next stages with
// side 0's lives kept, and the ending asked for. Every dialogue opcode runs.
#include "match_support.h"

#include "core/mother.h"
#include "core/pad.h"
#include "core/grpfont.h"
#include "core/playflags.h"
#include "game/base/abilitycardtxt.h"
#include "game/base/ascii.h"
#include "game/base/score.h"
#include "game/front/ending.h"
#include "game/front/notice.h"
#include "game/front/title.h"
#include "game/front/trophy.h"
#include "game/match/front.h"
#include "game/match/game.h"
#include "game/scene/mother.h"
#include "game/match/msg.h"
#include "game/stage/msgformat.h"
#include "game/stage/msgoptable.h"
#include "game/match/stageclear.h"
#include "game/player/ability.h"
#include "game/base/status.h"

#include "demo/demo_msg.h"
#include "draw_device_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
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

    // What the dialogue's sprites add to the picture: the frame drawn again
    // with them hidden, compared pixel by pixel.
    struct Change {
        int pixels = 0;
        PixelBox box;
        int brightest = 0; // highest colour channel among changed pixels above `top`
        std::vector<int> perRow = std::vector<int>(kHeight, 0);
        // The rows with at least `n` changed pixels, first to last: a few
        // stray pixels of a row do not stretch it.
        PixelBox rows(int n = 4) const
        {
            PixelBox b = box;
            b.y0 = 1 << 30;
            b.y1 = -1;
            for (int y = 0; y < kHeight; ++y)
                if (perRow[static_cast<size_t>(y)] >= n) {
                    b.y0 = std::min(b.y0, y);
                    b.y1 = std::max(b.y1, y);
                }
            return b;
        }
    };
    Change shownBy(std::initializer_list<SprtID*> ids, int top = 1 << 30)
    {
        const ImageArgb with = drawFrame();
        for (SprtID* id : ids)
            id->hide();
        const ImageArgb without = drawFrame();
        for (SprtID* id : ids)
            id->show();
        // Drawn once more as shown: a pixel that differs between the two
        // shown pictures is not the sprites' doing.
        const ImageArgb again = drawFrame();
        Change c;
        // Side 0's field and the frame round it: the other field is not
        // the dialogue's.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t p = with.at(x, y);
                if (p == without.at(x, y) || p != again.at(x, y) || inNoise(x, y))
                    continue;
                ++c.pixels;
                ++c.perRow[static_cast<size_t>(y)];
                c.box.x0 = std::min(c.box.x0, x), c.box.x1 = std::max(c.box.x1, x);
                c.box.y0 = std::min(c.box.y0, y), c.box.y1 = std::max(c.box.y1, y);
                for (int sh : {0, 8, 16})
                    if (y < top)
                        c.brightest = std::max(c.brightest, int(p >> sh & 0xFF));
            }
        return c;
    }
    // The full box of the opening: the speaker's portrait lit, the rival's
    // dimmed, four lines one under another inside the box, the reading over
    // the second line, all on side 0's field.
    void checkDialoguePicture(MsgInf& m)
    {
        const Change box = shownBy({&m.boxSprt});
        EXPECT_GT(box.pixels, 5000);
        // Which rows a line and the reading stand on is measured on the rows
        // they fill: one to three stray pixels that differ between drawings
        // would stretch a plain box over the rows below.
        float lastY = -1;
        for (int i = 0; i < kMsgLines; ++i) {
            const Change line = shownBy({&m.lineSprts[i]});
            EXPECT_GT(line.pixels, 300) << "line " << i;
            EXPECT_GT(line.rows().cy(), lastY) << "line " << i;
            lastY = line.rows().cy();
            EXPECT_GE(line.box.y0, box.box.y0 - 8) << "line " << i;
            EXPECT_LE(line.box.y1, box.box.y1) << "line " << i;
            EXPECT_GE(line.box.x0, box.box.x0) << "line " << i;
            EXPECT_LE(line.box.x1, box.box.x1) << "line " << i;
        }
        const Change ruby = shownBy({&m.rubySprts[1]});
        const PixelBox line1 = shownBy({&m.lineSprts[1]}).rows();
        EXPECT_GT(ruby.pixels, 20);
        EXPECT_LT(ruby.rows().cy(), line1.cy());
        EXPECT_GT(ruby.rows().cy(), line1.y0 - 16);
        // The portraits stand above the box: the left one lit (white rim),
        // the right one dimmed by half.
        const Change left = shownBy({&m.portraits[0][0]}, box.box.y0);
        const Change right = shownBy({&m.portraits[1][0]}, box.box.y0);
        EXPECT_GT(left.pixels, 1500);
        EXPECT_GT(right.pixels, 1500);
        EXPECT_LT(left.box.cx(), right.box.cx());
        EXPECT_LT(left.box.y0, box.box.y0);
        for (const PixelBox& b : {box.box, left.box, right.box})
            EXPECT_TRUE(inField(b)) << b.x0 << "," << b.y0 << " " << b.x1 << "," << b.y1;
        EXPECT_GE(left.brightest, 240);
        EXPECT_LE(right.brightest, 150);
        EXPECT_GT(shownBy({&m.titleSprt}).pixels, 100);
    }

    // The stage clear's card box: the offered card's Japanese name from
    // "ability.txt" above its summary, each shown by a sprite of the box.
    void expectCardBox(int card)
    {
        AbilityCardTxtInf* box = g_abilityCardTxtInf;
        ASSERT_TRUE(box);
        const std::string name = box->line(card, 0);
        EXPECT_NE(name.find("\x83J\x81[\x83h"), std::string::npos) << name; // カード
        EXPECT_EQ(name, box->printed[0].text);
        EXPECT_STREQ(box->printed[7].text, box->line(card, 2));
        EXPECT_STRNE(box->printed[7].text, "");
        const Change title = shownBy({&box->sprite(0)});
        const Change summary = shownBy({&box->sprite(7)});
        EXPECT_GT(title.pixels, 40);
        EXPECT_GT(summary.pixels, 40);
        EXPECT_LT(title.rows().cy(), summary.rows().cy());
    }

    static constexpr int kWidth = 320, kHeight = 480; // side 0's field and its frame
    // Pixels at the field's foot change from one drawing to the next with
    // nothing calculated in between; they are not the dialogue's and are left
    // out (the dialogue stands above them).
    static bool inNoise(int, int y) { return y >= 372; }
    // Inside side 0's field and not cut by its edges.
    static bool inField(const PixelBox& b) { return b.x0 > 16 && b.x1 < 311 && b.y0 > 16; }

    std::vector<uint8_t> file = demoMsgFile(0, false);
    int ran[256] = {};
};

TEST_F(StoryRun, TheDemoStoryFromItsFirstStageToTheEndOfTheRun)
{
    // The game's supervisor makes the text fonts at start-up; here the test
    // does, so the dialogue's lines are drawn.
    initFonts();
    globals.atEnd([] { deleteFonts(); });
    prepareStory(0);
    GameStatusInf& gs = *getGameStatus();
    gs.difficulty = 4;
    gs.sides[0].setCharacter(0);
    ASSERT_TRUE(startGame());
    const int keptLives = 2;
    getSideStatus(0)->lives = keptLives;
    int stagesCleared = 0, cardShown = 0, livesKept = 0, mostHeld = 0;
    bool dialogueShot = false;
    int lastStage = 0;
    // The bound counts frames of play: a loader's frames follow the machine's load.
    for (int f = 0, played = 0; played < 40000 && g_mother.nextScene != kSceneTitleCards; ++f) {
        played += !loaderAtWork();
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
            checkDialoguePicture(*m);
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
            if (cardShown == 1) {
                saveShot(img, "story_stage_clear.png");
                expectCardBox(g_stageClearInf->cardId);
            }
            continue;
        }
        ASSERT_TRUE(frame());
        if (const AbilityInf* a = sideTaskRow(0)->ability)
            mostHeld = std::max(mostHeld, static_cast<int>(a->cardCount));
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
    EXPECT_EQ(mostHeld, 6) << "a card from each cleared stage, kept to the last";
    EXPECT_EQ(ability->cardCount, 0) << "the end of the run empties the hand";
    for (const MsgOpInfo& o : kMsgOps)
        EXPECT_GT(ran[o.op], 0) << o.name;
    int above = 0;
    for (int op = kMsgOpCount; op < 256; ++op)
        above += ran[op];
    EXPECT_GT(above, 0);
}

// A story cleared at its last stage on difficulty 1: the ending of side 0's
// character with its picture and Japanese lines, the staff roll, the
// achievement of the cleared story, and the title; the progress record keeps
// the ending and the staff roll as seen.
TEST_F(StoryRun, ALastStageClearedPlaysTheEndingAndTheStaffRollToTheTitle)
{
    initFonts();
    globals.atEnd([] { deleteFonts(); });
    prepareStory(6);
    GameStatusInf& gs = *getGameStatus();
    gs.difficulty = 1;
    gs.sides[0].setCharacter(3);
    ASSERT_TRUE(startGame());
    ASSERT_TRUE(g_scoreInf);
    // The user folder may hold what earlier runs saw and earned.
    ProgressChunkInf& progress = g_scoreInf->live.progress;
    std::memset(progress.trophies, 0, sizeof progress.trophies);
    std::memset(progress.endingSeen, 0, sizeof progress.endingSeen);
    progress.staffRollSeen = 0;
    progress.musicHeard[20] = 0;
    std::memset(progress.notices, 0, sizeof progress.notices);
    bool endingShot = false, staffShot = false, popupShot = false;
    // What the pop-up did, for the message when its shot is missing.
    int popupFirstFrame = -1, popupLastTimer = -1, endingFrame = -1;
    // Watched after every frame, the frames before the ending's shots too.
    auto watchPopup = [&] {
        if (g_endingInf && endingFrame < 0)
            endingFrame = frames;
        if (!g_trophyInf || g_trophyInf->state != TrophyInf::kShowing)
            return;
        if (popupFirstFrame < 0)
            popupFirstFrame = frames;
        popupLastTimer = g_trophyInf->timer.current;
        if (!popupShot && g_trophyInf->timer.current == 120) {
            saveShot(drawFrame(), "story_trophy_popup.png");
            popupShot = true;
        }
    };
    // The bound counts frames of play: the ending's pictures load while the
    // frames go on, and how many frames that takes is the machine's load.
    int f = 0;
    for (int played = 0; played < 20000 && g_mother.currentScene != kSceneTitle; ++f) {
        played += !loaderAtWork();
        FrontInf* front = g_frontInf;
        // The player presses shot every other frame: dialogues and the
        // ending's waits go on at once.
        g_padState[0].pressed = (f & 1) ? uint32_t{kButtonShot} : 0u;
        if (g_gameInf && front && g_gameInf->frameTimer.current > 0 && !front->hasMsg() &&
            !anyPlayFlag(uint32_t{kPlayRoundOver} | kPlayFrozen | kPlayEndOfRun))
            getSideStatus(1)->lives = 0, g_gameInf->judgeRound();
        ASSERT_TRUE(frame());
        watchPopup();
        const EndingInf* e = g_endingInf;
        if (!e || !e->msg)
            continue;
        const bool staff = (e->msg->flags & EndingMsgInf::kStaffRoll) != 0;
        const int shown = e->msg->nextLine;
        // Three lines under the picture, shown and faded in.
        if (((!staff && !endingShot) || (staff && !staffShot)) && shown == 3 &&
            e->msg->pictures[0].get()) {
            g_padState[0].pressed = 0;
            for (int k = 0; k < 30; ++k) {
                ASSERT_TRUE(frame());
                watchPopup();
            }
            const ImageArgb img = drawFrame();
            saveShot(img, staff ? "story_staff_roll.png" : "story_ending.png");
            // The picture above, the lines in their rows below it.
            int picture = 0, text = 0;
            for (int y = 60; y < 240; y += 4)
                for (int x = 170; x < 470; x += 4)
                    picture += (img.at(x, y) & 0xFFFFFF) != 0;
            for (int y = 300; y < 380; ++y)
                for (int x = 100; x < 540; ++x)
                    text += (img.at(x, y) & 0xFF) > 0x80;
            EXPECT_GT(picture, 3000) << (staff ? "staff roll" : "ending");
            EXPECT_GT(text, 300) << (staff ? "staff roll" : "ending");
            (staff ? staffShot : endingShot) = true;
        }
    }
    g_padState[0].pressed = 0;
    EXPECT_EQ(g_mother.currentScene, kSceneTitle) << "after " << f << " frames";
    EXPECT_EQ(g_endingInf, nullptr);
    EXPECT_TRUE(endingShot);
    EXPECT_TRUE(staffShot);
    EXPECT_TRUE(popupShot) << "the cleared story's achievement: first shown at frame "
                           << popupFirstFrame << ", its timer last at " << popupLastTimer
                           << "; the ending began at frame " << endingFrame;
    EXPECT_EQ(getEndingSeen(3), 0x3) << "seen, at difficulty 1";
    EXPECT_EQ(isStaffRollSeen(), 1);
    EXPECT_EQ(isMusicHeard(20), 1) << "the staff roll's music";
    // Saved as the game saves at its end, the files give all of it back.
    ASSERT_EQ(saveScoreFiles(), 0);
    auto saved = std::make_unique<ScoreInf>();
    saved->defaults = g_scoreInf->defaults;
    std::snprintf(saved->folder, sizeof saved->folder, "%s", g_scoreInf->folder);
    ASSERT_EQ(saved->load(), 0);
    const ProgressChunkInf& p = saved->live.progress;
    EXPECT_EQ(p.endingSeen[3], 0x3);
    EXPECT_EQ(p.staffRollSeen, 1);
    EXPECT_EQ(p.musicHeard[20], 1);
    EXPECT_EQ(p.trophies[3], 1) << "the cleared story's achievement";
    EXPECT_EQ(p.storyCleared[3], 1);
    EXPECT_EQ(p.notices[16], 1);
    // The title shows the notices the clear queued by itself once it opens,
    // the last queued first, in two lines. Its frames are drawn, as the game
    // draws them: the title's loading goes on only with drawn frames.
    ASSERT_TRUE(g_titleInf);
    const NoticeInf* n = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            n = g_noticeInf;
            return n && n->subState == 4 && n->timer.current >= 20;
        },
        3000, true))
        << (g_noticeInf
                ? "sub-state " + std::to_string(g_noticeInf->subState) + ", phase " +
                      std::to_string(g_noticeInf->phase) + ", finished " +
                      std::to_string(g_noticeInf->finished.load())
                : "no notice; the title's state " + std::to_string(g_titleInf->state) +
                      ", sub-state " + std::to_string(g_titleInf->subState) + ", card task " +
                      (sideTaskRow(0)->ability ? std::to_string(sideTaskRow(0)->ability->ready)
                                               : std::string("none")));
    EXPECT_EQ(n->notice, 16);
    const ImageArgb img = drawFrame();
    saveShot(img, "story_notice.png");
    int lit[2] = {0, 0};
    for (int line = 0; line < 2; ++line)
        for (int y = 206 + 42 * line; y < 232 + 42 * line; ++y)
            for (int x = 120; x < 520; ++x)
                lit[line] += ((img.at(x, y) >> 8) & 0xFF) > 0x90 && (img.at(x, y) & 0xFF) < 0xA0;
    EXPECT_GT(lit[0], 100) << "line 1";
    EXPECT_GT(lit[1], 100) << "line 2";
    // The notice stands over the main menu: none of the lit menu label's
    // yellow shows through its box.
    int menu = 0;
    for (int y = 180; y < 300; ++y)
        for (int x = 30; x < 220; ++x)
            menu += ((img.at(x, y) >> 8) & 0xFF) > 0xF0 && (img.at(x, y) & 0xFF) < 0x70;
    EXPECT_EQ(menu, 0) << "the menu is drawn over the notice";
}

} // namespace

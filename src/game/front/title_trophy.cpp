// The title's achievement list: 23 entries in a grid of six columns with the
// chosen one's name and description, an earned story entry replaying its
// ending, and a hidden keyboard sequence that opens every character in VS
// mode and the online mode.
#include "core/input.h"
#include "core/pad.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "game/base/ascii.h"
#include "game/base/scenes.h"
#include "game/base/score.h"
#include "game/base/trophytext.h"
#include "game/front/ending.h"
#include "game/front/title.h"

#include <windows.h>

#include <cstring>

// "VEMOVERSUS" on the keyboard: letters only, none of them a menu key.
const uint8_t HiddenSequenceScanCodes[kHiddenSequenceLength] = {0x2F, 0x12, 0x32, 0x18, 0x2F,
                                                                0x12, 0x13, 0x1F, 0x16, 0x1F};

namespace {

constexpr int kBackdropScript = 204;
// First of four scripts in a row: 233 for the name, 234 to 236 for the description lines.
constexpr int kTextScript = 233;
constexpr uint32_t kSequenceReset = 0x8010f;
constexpr int kSequenceFrames = 300;
// Counted from 0, so the grid shows this entry as 19.
constexpr int kSequenceEntry = 18;
constexpr int kReplayEntries = 19;
// "？" twelve times.
constexpr char kUnknownName[] = "\x81H\x81H\x81H\x81H\x81H\x81H\x81H\x81H\x81H\x81H\x81H\x81H";

} // namespace

// Gives the ending of an entry, or -1 if it has none. Entry 13 takes ending 17, and 14 to 17 move
// down by one to 13 to 16; 0 to 12 and 18 keep their number, so no ending is used twice.
int achievementEnding(int entry)
{
    if (entry < 0 || entry >= kReplayEntries)
        return -1;
    if (entry == 13)
        return 17;
    if (entry >= 14 && entry <= 17)
        return entry - 1;
    return entry;
}

// Gives the step for one button; the first match in the order up, down, left, right counts. Left
// and right stay in their row: left from 6 gives +5 and lands on 11, right from 11 gives -5. The
// end of the list is not checked here but left to mainCursor.move.
int achievementGridDelta(int cursor, uint32_t button)
{
    if (button & kButtonUp)
        return -kAchievementColumns;
    if (button & kButtonDown)
        return kAchievementColumns;
    const int column = cursor % kAchievementColumns;
    if (button & kButtonLeft)
        return column == 0 ? kAchievementColumns - 1 : -1;
    if (button & kButtonRight)
        return column == kAchievementColumns - 1 ? -(kAchievementColumns - 1) : 1;
    return 0;
}

void TitleInf::scheduleAchievementText()
{
    AchievementPageState& a = achievementPage;
    // An entry without a name leaves the text already on the page, and any update still running,
    // as it is.
    if (getTrophyName(mainCursor.cursor)) {
        a.textStep = 0;
        a.textEntry = mainCursor.cursor;
    }
}

// Spreads a text change over eight calls. Step 0 writes the name and sends the three lines
// interrupt 5, steps 3, 5 and 7 write one line each, and the others only pass time. At 8 it rests
// until scheduleAchievementText sets it back to 0.
void TitleInf::refreshAchievementText()
{
    AchievementPageState& a = achievementPage;
    if (a.textStep >= 8)
        return;
    const int step = a.textStep++;
    const int id = a.textEntry;
    const bool earned = isTrophyUnlocked(id) != 0;
    if (step == 0) {
        if (SprtInf* s = a.texts[0].get(); s && g_sprtCtrl) {
            const char* name = getTrophyName(id);
            g_sprtCtrl->printTextCentered(s, 0xffffff, 0, 4, 0, "%s",
                                          earned && name ? name : kUnknownName);
        }
        a.texts[0].setInterrupt(4);
        for (int k = 1; k < 4; ++k)
            a.texts[k].setInterrupt(5);
    } else if (step == 3 || step == 5 || step == 7) {
        const int line = (step - 3) / 2;
        SprtID& id3 = a.texts[1 + line];
        if (SprtInf* s = id3.get(); s && g_sprtCtrl) {
            const char* text = getTrophyLine(id, earned ? 1 : 0, line);
            // The text is passed as an argument to "%s", so a percent sign in it is printed and
            // not read as a format.
            g_sprtCtrl->printTextCentered(s, 0xffffff, 0, 4, 0, "%s", text ? text : "");
            id3.setInterrupt(4);
        }
    }
}

// The page's sprites would stay drawn over an ending it replays.
void TitleInf::showAchievementPage(bool shown)
{
    AchievementPageState& a = achievementPage;
    for (SprtID* id : {&a.backdrop, &a.texts[0], &a.texts[1], &a.texts[2], &a.texts[3]})
        if (id->get())
            shown ? id->show() : id->hide();
}

void TitleInf::stepHiddenSequence()
{
    AchievementPageState& a = achievementPage;
    uint8_t keys[256] = {};
    // Without a device all keys count as up, so no key press is found.
    if (g_inputTask && g_inputTask->deviceCount > 0)
        std::memcpy(keys, g_inputTask->devices[0].raw, sizeof keys);
    ++a.sequenceFrames;
    // A menu key or more than 300 frames start the sequence over. A wrong letter resets only the
    // position, not the frame count.
    if (titleMenuPressed(kSequenceReset) || a.sequenceFrames > kSequenceFrames) {
        a.sequencePosition = 0;
        a.sequenceFrames = 0;
    }
    bool expected = false, wrong = false;
    for (int vk = 1; vk < 256; ++vk) {
        // Bit 0x80 marks a key that is down. Only keys that were up on the previous frame count,
        // so holding one does not advance the sequence.
        if (!(keys[vk] & 0x80) || (a.previousKeys[vk] & 0x80))
            continue;
        // The input task keeps keys by virtual key; the sequence is typed in
        // scan codes, the same on every layout.
        const UINT scan = MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC);
        // All new keys are compared with the same position, so a frame advances by one at most. If
        // a right and a wrong key arrive together, the right one wins.
        if (scan == HiddenSequenceScanCodes[a.sequencePosition])
            expected = true;
        else if (scan != 0 && scan < 57)
            wrong = true;
    }
    // Must follow the loop, which still needs the old keys, and come before the return below.
    std::memcpy(a.previousKeys, keys, sizeof keys);
    if (expected)
        ++a.sequencePosition;
    else if (wrong)
        a.sequencePosition = 0;
    if (a.sequencePosition < kHiddenSequenceLength)
        return;
    // Every character in VS mode and the online mode; no notices.
    if (g_scoreInf)
        for (int c = 0; c < kCharacters; ++c)
            g_scoreInf->unlockVsChara(c);
    setAllStoryCleared();
    g_soundCtrl.playSE(17, 0);
    // Back to 0, because a position equal to the length would index past the table on the next
    // call.
    a.sequencePosition = 0;
}

void TitleInf::updateAchievementList()
{
    AchievementPageState& a = achievementPage;
    switch (subState) {
    case 0:
        setSubState(1);
        mainCursor.itemCount = kAchievements;
        mainCursor.wrap = 1;
        mainCursor.setCursor(0);
        ensureSprt(a.backdrop, kBackdropScript);
        for (int k = 0; k < 4; ++k)
            ensureSprt(a.texts[k], kTextScript + k);
        // 8 means that no text update is running; the call below starts one for entry 0.
        a.textStep = 8;
        a.sequencePosition = 0;
        a.sequenceFrames = 0;
        // Keys already down when the page opens are recorded as old, so they do not count as
        // typed.
        if (g_inputTask && g_inputTask->deviceCount > 0)
            std::memcpy(a.previousKeys, g_inputTask->devices[0].raw, sizeof a.previousKeys);
        scheduleAchievementText();
        break;
    case 1: {
        mainCursor.previousCursor = mainCursor.cursor;
        for (uint32_t b : {kButtonUp, kButtonDown, kButtonLeft, kButtonRight})
            if (titleMenuPressedOrRepeat(b)) {
                mainCursor.move(achievementGridDelta(mainCursor.cursor, b));
                break;
            }
        if (mainCursor.cursor != mainCursor.previousCursor) {
            g_soundCtrl.playSE(10, 0);
            scheduleAchievementText();
        }
        if (titleMenuPressed(kMenuConfirm)) {
            const int e = mainCursor.cursor;
            // Only an earned entry that has an ending can be replayed; a confirm on any other does
            // nothing.
            if (achievementEnding(e) >= 0 && isTrophyUnlocked(e)) {
                // The request is set before createEnding is called.
                g_requestedEnding = achievementEnding(e);
                g_soundCtrl.playSE(7, 0);
                fadeBgm(0.5f);
                // Without its ending the title would wait for nothing and
                // stay silent: its music starts again instead.
                if (!createEnding())
                    titleFlags |= kTitleFlagRestartMusic;
                else
                    showAchievementPage(false);
            }
        } else if (titleMenuPressed(kMenuCancel)) {
            setSubState(3);
            g_soundCtrl.playSE(9, 0);
            releaseSprt(a.backdrop);
            for (SprtID& t : a.texts)
                releaseSprt(t);
            break;
        }
        // The sequence is read only on this entry. Elsewhere the key state is still kept up to
        // date, so a key held while moving here is not taken as a new press.
        if (mainCursor.cursor == kSequenceEntry)
            stepHiddenSequence();
        else if (g_inputTask && g_inputTask->deviceCount > 0)
            std::memcpy(a.previousKeys, g_inputTask->devices[0].raw, sizeof a.previousKeys);
        break;
    }
    case 3:
        setState(kTitleMainMenu);
        logo[0].setInterrupt(2);
        logo[1].setInterrupt(2);
        mainCursor.pop();
        break;
    default:
        break;
    }
    // Runs in every step of the page, so a text change goes on while the cursor is moving.
    refreshAchievementText();
}

void TitleInf::drawAchievementGrid()
{
    AsciiInf* t = g_asciiInf;
    if (!t)
        return;
    // The text settings are shared, so the function puts kind and colour back at its end.
    t->kind = 4;
    float x = 211.0f, y = 150.0f;
    for (int i = 0; i < kAchievements; ++i) {
        t->color = i == mainCursor.cursor ? 0xffffffff : 0xff707070;
        // Earned entries show their number counted from 1, the others two dashes.
        if (isTrophyUnlocked(i))
            t->print(Vec3Inf{x, y, 0.0f}, "%2d", i + 1);
        else
            t->print(Vec3Inf{x, y, 0.0f}, "--");
        x += 38.0f;
        // After the sixth column the row ends: entry 8 stands in column 2 of the second row, at x
        // 287 and y 184.
        if (i % kAchievementColumns == kAchievementColumns - 1) {
            y += 34.0f;
            x = 211.0f;
        }
    }
    t->kind = 0;
    t->color = 0xffffffff;
}

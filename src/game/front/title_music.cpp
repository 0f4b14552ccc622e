// The title's music room: the tracks of "musiccmt.txt" in a list of ten with
// their comments; a heard track plays on confirm, an unheard one on the
// second confirm.
#include "core/fileio.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "core/interp.h"
#include "game/base/scenes.h"
#include "game/base/score.h"
#include "game/front/title.h"
#include "game/front/titletables.h"

#include <cstdlib>

namespace {

// Runs the music room page as four sub-states that share musicRoom, mainCursor and pageTimer. The
// first opens the comment file and builds the list a few entries per frame, the second is a short
// wait, the third takes input, and the last waits before giving the screen back to the main menu.
// The comment text is written separately from the list, one line at a time, driven by commentStep.
// Confirming an entry only resets that step and the timer, and the following frames print the new
// text.
constexpr const char* kCommentFile = "musiccmt.txt";
constexpr int kBackdropScript = 202;
constexpr int kListScript = 206;
constexpr int kCommentScript = 30; // of text.anm
constexpr int kTextSlot = 0;       // the supervisor's "text.anm"
// "No.%2d  ？？？？？？？？？？？"
constexpr char kUnheardFormat[] = "No.%2d  \x81H\x81H\x81H\x81H\x81H\x81H\x81H\x81H\x81H\x81H\x81H";

bool musicInMemory()
{
    return (g_mother.config.flags & ConfigInf::kFlagBgmInMemory) != 0;
}

} // namespace

// Places one row from firstVisible and the cursor, so each entry must be placed again when either
// changes. Rows outside the window are hidden but still positioned.
void TitleInf::placeMusicEntry(int i, bool glide)
{
    MusicRoomState& m = musicRoom;
    SprtInf* s = m.list[i].get();
    if (!s)
        return;
    const bool visible = i >= m.firstVisible && i < m.firstVisible + kMusicRoomVisible;
    if (visible)
        s->show();
    else
        s->hide();
    const bool current = i == mainCursor.cursor;
    // With firstVisible 3, entry 5 goes to y = 192 + 40 * 2 = 272. The selected row stands 8
    // further left than the others.
    const Vec3Inf to{current ? 120.0f : 128.0f,
                     192.0f + 40.0f * static_cast<float>(i - m.firstVisible), 0.0f};
    // The glide moves the script's own position, which the sprite steps
    // each frame (the entity position stays where the list put it: 0).
    const float dy = to.y - s->pos.y;
    // A scroll by one row is a move of 40 and glides. A jump of two rows or more, as when the
    // cursor wraps from one end of a long list to the other, snaps unless the caller forces the
    // glide.
    if (glide || (dy < 80.0f && dy > -80.0f)) {
        interpStartVec3(s->posInterp, 4, 0, s->pos, to);
        s->interpsMayRun = 1;
    } else {
        s->posInterp.duration = 0;
        s->pos = to;
    }
    m.list[i].setInterrupt(current ? 2 : 3);
}

// Cancel calls this with false, so the backdrop stays up until sub-state 3 calls it again with
// true.
void TitleInf::releaseMusicRoom(bool backdropToo)
{
    MusicRoomState& m = musicRoom;
    for (SprtID& s : m.list)
        releaseSprt(s);
    for (SprtID& s : m.comments)
        releaseSprt(s);
    if (backdropToo)
        releaseSprt(m.backdrop);
}

// Fails only when the comment file can't be loaded. The backdrop exists by then, and sub-state 3
// releases it. A file without tracks still succeeds with a count of 0.
bool TitleInf::openMusicRoom()
{
    MusicRoomState& m = musicRoom;
    ensureSprt(m.backdrop, kBackdropScript);
    size_t size = 0;
    uint8_t* text = loadFile(kCommentFile, &size, 0);
    if (!text)
        return false;
    const int found = parseMusicComments(text, size, m.entries, kMusicCommentEntries);
    // The buffer goes away here while the entries are used for as long as the page is open, so
    // they must not point into it.
    std::free(text);
    m.count = found < kMusicRoomTracks ? found : kMusicRoomTracks;
    if (found > kMusicRoomTracks)
        logPrintf("%s: %d tracks, the first %d listed\r\n", kCommentFile, found, kMusicRoomTracks);
    mainCursor.itemCount = m.count;
    mainCursor.setCursor(0);
    m.firstVisible = 0;
    if (SprtGroupInf* g = g_sprtCtrl ? g_sprtCtrl->group(kTextSlot) : nullptr)
        for (int k = 0; k < kMusicCommentLines; ++k)
            g->createSprt(&m.comments[k], kCommentScript + k, nullptr, 0.0f, -1, 0, nullptr);
    m.commentStep = 0;
    m.shownEntry = 0;
    m.preview = 0;
    return true;
}

// Indices outside the list are ignored, which lets the caller run through a fixed range whatever
// the count is.
void TitleInf::buildMusicEntry(int i)
{
    MusicRoomState& m = musicRoom;
    if (i < 0 || i >= m.count)
        return;
    SprtInf* s = ensureSprt(m.list[i], kListScript + i);
    if (s && g_sprtCtrl) {
        if (isMusicHeard(i))
            g_sprtCtrl->printTextCentered(s, 0xffffff, 0, 4, 0, "%s", m.entries[i].title);
        else
            g_sprtCtrl->printTextCentered(s, 0xffffff, 0, 4, 0, kUnheardFormat, i + 1);
    }
    placeMusicEntry(i, true);
}

// Prints at most one line per call, on even timer values, until commentStep reaches the last line.
void TitleInf::printMusicComment()
{
    MusicRoomState& m = musicRoom;
    if (m.commentStep >= kMusicCommentLines || (pageTimer.current & 1))
        return;
    // The step advances before the checks, so a missing sprite loses its own line and doesn't hold
    // up the rest.
    const int line = m.commentStep++;
    SprtInf* s = m.comments[line].get();
    if (!s || !g_sprtCtrl || m.shownEntry < 0 || m.shownEntry >= m.count)
        return;
    const uint32_t colour = !isMusicHeard(m.shownEntry) && m.preview ? 0x8080ff : 0xffffff;
    g_sprtCtrl->printTextCentered(s, colour, 0, 4, 0, "%s", m.entries[m.shownEntry].lines[line]);
}

void TitleInf::confirmMusicEntry()
{
    MusicRoomState& m = musicRoom;
    for (SprtID& c : m.comments)
        c.setInterrupt(3);
    m.commentStep = 0;
    m.shownEntry = mainCursor.cursor;
    timerSet(pageTimer, 0);
    if (isMusicHeard(m.shownEntry) || m.preview) {
        loadBgm(m.entries[m.shownEntry].file);
        if (musicInMemory())
            g_soundCtrl.postCommand(kBgmRelease, 0, "dummy");
        g_soundCtrl.postCommand(kBgmPlay, 0, "dummy");
        m.preview = 0;
    } else {
        // A track not heard yet: the first confirm stops the music and shows
        // its comment; the second plays it.
        g_soundCtrl.postCommand(musicInMemory() ? kBgmRelease : kBgmStop, 0, "dummy");
        m.preview = 1;
    }
}

void TitleInf::updateMusicRoom()
{
    MusicRoomState& m = musicRoom;
    switch (subState) {
    case 0: {
        const int f = pageTimer.current;
        if (f == 1 && !openMusicRoom()) {
            // Nothing to list: back to the main menu as on cancel.
            logPrintf("%s not found\r\n", kCommentFile);
            m.count = 0;
            setSubState(3);
            break;
        }
        // Two entries per frame: frame 1 builds 0 and 1, frame 14 builds 26 and 27. A list longer
        // than 28 would need more frames here.
        if (f >= 1 && f <= 14) {
            buildMusicEntry(2 * f - 2);
            buildMusicEntry(2 * f - 1);
        }
        if (f >= 15)
            setSubState(1);
        break;
    }
    case 1:
    case 2:
        printMusicComment();
        if (subState == 1) {
            if (pageTimer.current > 4)
                setSubState(2);
            break;
        }
        mainCursor.previousCursor = mainCursor.cursor;
        if (titleMenuPressedOrRepeat(kButtonUp))
            mainCursor.move(-1);
        else if (titleMenuPressedOrRepeat(kButtonDown))
            mainCursor.move(1);
        if (mainCursor.cursor != mainCursor.previousCursor) {
            g_soundCtrl.playSE(10, 0);
            // Scrolls just far enough to keep the cursor in view. With ten rows and firstVisible
            // 0, moving to entry 10 makes firstVisible 1.
            if (mainCursor.cursor < m.firstVisible)
                m.firstVisible = mainCursor.cursor;
            else if (mainCursor.cursor >= m.firstVisible + kMusicRoomVisible)
                m.firstVisible = mainCursor.cursor - (kMusicRoomVisible - 1);
            for (int i = 0; i < m.count; ++i)
                placeMusicEntry(i, false);
            // The preview mark also picks the text colour, so clearing it earlier would turn the
            // lines still to be printed white.
            if (m.commentStep >= kMusicCommentLines)
                m.preview = 0;
        }
        if (titleMenuPressed(kMenuConfirm) && m.count > 0) {
            confirmMusicEntry();
        } else if (titleMenuPressed(kMenuCancel)) {
            m.count = 0;
            releaseMusicRoom(false);
            g_soundCtrl.playSE(9, 0);
            setSubState(3);
        }
        break;
    case 3:
        if (pageTimer.current > 9) {
            releaseMusicRoom(true);
            setState(kTitleMainMenu);
            loadBgm("vemo_01");
            playBgm(0, 0);
            mainCursor.pop();
        }
        break;
    default:
        break;
    }
}

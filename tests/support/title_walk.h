// A user at the title, pressing the menu buttons frame by frame from inside
// the game's process: "VS Mode", "CPU VS CPU", the level, then side 0's
// character and side 1's (both on the first player's record), each the
// first way on the grid. Under the "All Card" rule each side first taps the
// slow button alone until its start card is `cards[s]` (each tap steps the
// card menu one card to the left). A page of another kind of game is
// cancelled, back towards the main menu: a title reopened after a game shows
// the character page of that game. Tests and benchmarks that start a game of
// two CPU sides through the real pages share it.
#pragma once

#include "core/frameorder.h"
#include "core/funcchain.h"
#include "core/pad.h"
#include "core/window.h"
#include "game/base/status.h"
#include "game/base/vsrules.h"
#include "game/front/option.h"
#include "game/front/title.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

// Buttons pressed for one frame on the four records, put in after the input
// update and before the menus read them; taken out again the frame after.
inline uint32_t g_menuPress[4], g_menuPressed[4];
inline int pressMenuButtons(void*)
{
    for (int i = 0; i < 4; ++i) {
        PadStateInf& p = g_padState[i];
        p.current &= ~g_menuPressed[i];
        p.pressed &= ~g_menuPressed[i];
        p.current |= g_menuPress[i];
        p.pressed |= g_menuPress[i];
        g_menuPressed[i] = g_menuPress[i];
        g_menuPress[i] = 0;
    }
    return kChainNext;
}

// Steps from one character to another on the character page's grid.
inline int gridSteps(int from, int to)
{
    int steps[kCharacters];
    std::fill(std::begin(steps), std::end(steps), -1);
    std::vector<int> ring{from};
    steps[from] = 0;
    for (size_t i = 0; i < ring.size(); ++i)
        for (int n : CharaSelectGrid[ring[i]])
            if (steps[n] < 0) {
                steps[n] = steps[ring[i]] + 1;
                ring.push_back(n);
            }
    return steps[to];
}

struct TitleWalk {
    int difficulty = 0;
    int characters[2] = {};
    int wait = 0;
    int cards[2] = {36, 35};
    // Presses on the Option page's Screen row before the match (+1 right,
    // -1 left), each once the mode change before it is done; the page is
    // then left by cancel.
    std::vector<int> screenPresses;
    size_t screenPressed = 0;
};
inline TitleWalk g_titleWalk;

// The press of this frame on the page the title shows, or 0; `record` is
// the button record it goes to.
inline uint32_t titleWalkPress(const TitleInf& t, TitleWalk& w, int& record)
{
    const GameStatusInf& gs = *getGameStatus();
    const bool cpuVersus = gs.gameMode == 2 && gs.vsMode == 2;
    const int at = t.mainCursor.cursor;
    auto toward = [at](int want) -> uint32_t {
        return at < want ? kButtonDown : at > want ? kButtonUp : kButtonShot;
    };
    const bool toOptions = w.screenPressed < w.screenPresses.size();
    if (t.state == kTitleMainMenu && t.subState == 2)
        return toward(toOptions ? kMenuOption : kMenuVs);
    if (t.state == kTitleOptions) {
        const OptionTaskInf* o = g_optionTaskInf;
        if (!o || o->state != 2 || (g_mainWindow.modeFlags & kModeChangePending))
            return 0;
        if (toOptions)
            return w.screenPresses[w.screenPressed++] > 0 ? kButtonRight : kButtonLeft;
        return kButtonCharge; // to "Quit", then out
    }
    if (t.state == kTitleVsMenu && t.subState == 2)
        return toward(2);
    if (t.state == kTitleLevel && t.subState == 2)
        return cpuVersus ? toward(w.difficulty) : kButtonCharge;
    if (t.state != kTitleChara || t.subState != 3)
        return 0;
    record = 0;
    const int s = t.chosen[0] ? 1 : 0;
    const int from = t.charaCursor[s].cursor, to = w.characters[s];
    static constexpr uint32_t kDirs[4] = {kButtonUp, kButtonDown, kButtonLeft, kButtonRight};
    const bool allCards = vsrules::cardRule(gs.vsRules) == 3;
    if (!cpuVersus)
        return kButtonCharge;
    if (allCards && getSideStatus(s)->getStartCard() != w.cards[s])
        return kButtonSlow;
    if (from == to)
        return kButtonShot;
    for (int d = 0; d < 4; ++d)
        if (gridSteps(CharaSelectGrid[from][d], to) < gridSteps(from, to))
            return kDirs[d];
    return 0;
}

// The walk as a calc node (before the menus: kCalcMenu - 1).
inline int walkTitle(void*)
{
    // Once the title is gone, presses belong to whoever else writes them
    // (a second writer would take back the presses of the first).
    if (!g_titleInf)
        return kChainNext;
    TitleWalk& w = g_titleWalk;
    uint32_t press = 0;
    int record = 2;
    if (--w.wait <= 0) {
        press = titleWalkPress(*g_titleInf, w, record);
        // The page takes each press before the next.
        if (press)
            w.wait = 4;
    }
    g_menuPress[record] |= press;
    return pressMenuButtons(nullptr);
}

// The in-game menu: watches both local players' pause buttons, freezes the
// game and shows the pause menu on the side that asked (resume, return to
// title with a confirmation, the held ability cards, the manual, options),
// and the continue menu when a story player has lost. The game build makes
// it; the game's teardown deletes it.
#pragma once

#include "core/funcchain.h"
#include "core/menuselect.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"

#include <cstdint>

struct PadStateInf;
struct SideTaskRow;
struct SprtGroupInf;

class PauseInf : public TaskInf {
public:
    enum Kind : int { kClosed = 0, kPause = 1, kContinue = 2 };
    enum Mode : int {
        kBuild = 0,
        kContinueStart = 2,
        kMain = 6,
        kQuitBox = 8,
        kQuitChosen = 9,
        kRebuild = 10,
        kManual = 16,
        kOptions = 18,
        kCards = 19,
        kClosing = 20,
    };
    enum Item : int {
        kResume = 0,
        kToTitle = 1,
        kCardsItem = 2,
        kManualItem = 3,
        kOptionsItem = 4
    };
    // Scripts of the head-up display's file and of the common file.
    static constexpr int kPauseScript = 86;
    static constexpr int kContinueScript = 89;
    static constexpr int kFieldScripts[2] = {92, 93};
    // The texture entries of the common file the frozen fields are copied
    // into, and the size of a playfield in logical pixels.
    static constexpr int kFieldEntries[2] = {9, 10};
    static constexpr int kFieldWidth = 296, kFieldHeight = 448;

    PauseInf();
    ~PauseInf() override;
    void enable() override;

    void setKind(int n);
    void setMode(int n);
    // The common opening steps of both menus.
    void open(int side, int kind);

    static int update(void* owner);
    static int draw(void* owner);
    // One frame of the task (the calc node's work).
    void frame();

    // The owning side's button record (null when it has none).
    PadStateInf* record() const;

    TimerInf menuTimer{};
    TimerInf freeTimer{};
    MenuSelectInf cursor;
    int32_t menuShown = 0;
    int32_t closeByPause = 0;
    SprtID menuSprt;
    SprtID fieldSprts[2];
    int32_t kind = kClosed;
    int32_t previousKind = kClosed;
    int32_t mode = kBuild;
    int32_t counter = 0;
    int32_t savedMsgWord = 0;
    float savedSpeed = 1.0f;
    int32_t side = 0;
    SideTaskRow* row = nullptr;
    SprtGroupInf* hudFile = nullptr;

private:
    void watchPauseButtons();
    void buildMainMenu();
    void mainMenu();
    void quitBox();
    void quitChosen();
    void subMenu();
    void close();
    void choose(int item);
    void moveCursor(int delta, int interruptBase);
    void interruptChild(int child, int n);
    void interruptAll(int n);
    void hideMenu();
    void showMenu();
    void captureFields();
};

extern PauseInf* g_pauseInf;

// The side whose player asks for the pause menu (-1 none): side 0 first,
// also when both ask in one frame or the device was just reset (the window
// lost the screen).
int pauseSideAsked(const PadStateInf* first, const PadStateInf* second, bool deviceReset);
// The record side `side` pauses with: a local side's player's, side 0 taking
// player 1's when both sides are CPU players; null otherwise.
PadStateInf* pauseRecord(int side);

// The sound queue run until it is empty or a pass leaves its head command
// as it was (a command that cannot finish must not hold the main thread).
// Returns the passes run.
int drainSoundQueue(int (*pass)(void*), void* context, int maxPasses);

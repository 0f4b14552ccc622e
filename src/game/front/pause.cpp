/*
 * Runs the pause and continue menus as one task with a two-level state: kind says which menu is
 * up, mode which step of it runs. While kind is kClosed a frame looks for a pause request; open()
 * then saves the game speed and message word, copies the playfields and starts the menu. The input
 * handlers leave the answer in cursor.cursor and go to kClosing, and close() reads it there to
 * resume, retry or go to the title. For a pause, what open() saves, hides or slows has to be put
 * back by close().
 */
#include "game/front/pause.h"

#include "core/frameorder.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "core/vecmath.h"
#include "game/base/pauselink.h"
#include "game/base/scenes.h"
#include "game/base/status.h"
#include "game/front/abilitymenu.h"
#include "game/front/help.h"
#include "game/front/option.h"
#include "game/match/front.h"
#include "game/match/game.h"
#include "game/match/msg.h"
#include "game/player/ability.h"

#include <new>

PauseInf* g_pauseInf = nullptr;

namespace {
// Masks for the pressed word. pressed() is satisfied by one matching bit, so kSelect and kCancel
// each accept more than one button.
constexpr uint32_t kSelect = 0x80001, kCancel = 0x106, kQuickExit = 0x10000;
constexpr int kItems = 5;
constexpr float kMenuX[2] = {128.0f, 752.0f};
constexpr float kCardMenuX[2] = {328.0f, 952.0f};
// The common sprite file's slot (the frozen playfields live there).
constexpr int kCommonSlot = 0;

int soundPass(void*)
{
    return g_soundCtrl.update();
}

bool pressed(const PadStateInf* pad, uint32_t mask)
{
    return pad && (pad->pressed & mask);
}

// A cursor key moves once when it goes down and then again as it repeats: the
// repeat word alone starts only after a long hold, so a tap did nothing.
bool pressedOrRepeated(const PadStateInf* pad, uint32_t mask)
{
    return pad && ((pad->pressed | pad->repeatFast) & mask);
}

// The record a side's player pauses with: only a local side has one, and
// side 0 takes player 1's when both sides are CPU players.
} // namespace

// With control type 1 on side 0 and 0 on side 1, side 0 gets null and side 1 gets g_padStates[1];
// with 1 on both, side 0 gets g_padStates[0] and side 1 null.
PadStateInf* pauseRecord(int side)
{
    GameStatusInf& gs = g_gameData.status;
    const int c0 = gs.sides[0].controlType, c1 = gs.sides[1].controlType;
    if (side == 0 && (c0 == 0 || (c0 == 1 && c1 == 1)))
        return g_padStates[0];
    if (side == 1 && c1 == 0)
        return g_padStates[1];
    return nullptr;
}

// A null record counts as not pressed, so a side without one cannot ask. A device reset gives side
// 0 before the second record is looked at.
int pauseSideAsked(const PadStateInf* first, const PadStateInf* second, bool deviceReset)
{
    if (pressed(first, kButtonPause) || deviceReset)
        return 0;
    if (pressed(second, kButtonPause))
        return 1;
    return -1;
}

namespace {
bool gameReadyForPause()
{
    if (!g_gameInf || !gameCalcEnabled())
        return false;
    const uint32_t f = g_gameInf->playFlags;
    return !(f & (uint32_t{kPlayEndOfRun} | kPlayMusicRestart)) && (f & kPlayRoundStarted) &&
           g_gameInf->frameTimer.current >= 30;
}

// Takes the two-bit field in bits 5 and 6 of gameFlags: 0x40 gives 2, the one kind for which
// open() does not post the music pause.
int playKind()
{
    return static_cast<int>((g_gameData.gameFlags >> 5) & 3);
}
} // namespace

// A pass returns a value for the command now at the head, 0 when nothing is left. Heads of 5, 3, 3
// stop after the third pass, and 5, 0 after the second; maxPasses bounds the loop when the head
// keeps changing.
int drainSoundQueue(int (*pass)(void*), void* context, int maxPasses)
{
    int passes = 0, last = -1;
    while (passes < maxPasses) {
        const int head = pass(context);
        ++passes;
        if (head == 0 || head == last)
            break;
        last = head;
    }
    return passes;
}

// --- Life ---------------------------------------------------------------------------

PauseInf::PauseInf()
{
    cursor.init();
}

PauseInf::~PauseInf()
{
    menuSprt.deleteSprt();
    for (SprtID& f : fieldSprts)
        f.deleteSprt();
    // createPause() may delete a half-made task it has not published, so the global is cleared
    // only when it points at this one.
    if (g_pauseInf == this)
        g_pauseInf = nullptr;
}

void PauseInf::enable()
{
    TaskInf::enable();
}

// Also puts mode back to kBuild, so open() has to call setMode() after this to start the continue
// menu at its own first step.
void PauseInf::setKind(int n)
{
    previousKind = kind;
    kind = n;
    mode = kBuild;
    timerSet(menuTimer, 0);
    timerSet(freeTimer, 0);
    counter = 0;
}

void PauseInf::setMode(int n)
{
    mode = n;
    // The steps measure their waits from here: menuTimer restarts with each mode, while freeTimer
    // runs on until the kind changes.
    timerSet(menuTimer, 0);
}

PadStateInf* PauseInf::record() const
{
    return pauseRecord(side);
}

// --- Opening -----------------------------------------------------------------------

void PauseInf::open(int s, int k)
{
    // Any value but 1 becomes side 0, which keeps side a valid index into the two-entry tables. It
    // is set first because record(), row and the menu position depend on it.
    side = s == 1 ? 1 : 0;
    row = sideTaskRow(side);
    if (PadStateInf* pad = record())
        pad->systemOnly = 0;
    addPlayTime();
    setKind(k);
    setMode(k == kPause ? kBuild : kContinueStart);
    setPlayFlags(kPlayPauseMenu);
    menuSprt.deleteSprt();
    hudFile = g_frontInf ? g_frontInf->frontFile : nullptr;
    if (hudFile && hudFile->ready()) {
        const float pos[3] = {kMenuX[side], 0.0f, 0.0f};
        hudFile->createSprt(&menuSprt, k == kPause ? kPauseScript : kContinueScript, pos, 0.0f, -1,
                            kCreateUi, nullptr);
        menuSprt.setInterrupt(3);
    }
    if (k == kPause) {
        g_soundCtrl.pauseSoundEffects();
        g_soundCtrl.playSE(14, 0);
        if (playKind() != 2)
            g_soundCtrl.postCommand(kBgmPause, 0, "Pause");
    }
    // Comes after the pause command was posted, so that the command can be worked off in this
    // frame and not a later one.
    drainSoundQueue(&soundPass, nullptr, 64);
    captureFields();
    // The menu runs at speed 1 whatever the game had. The old speed has to be read before the new
    // one is set, or close() would restore 1.
    savedSpeed = getGameSpeed();
    setGameSpeed(1.0f);
    if (FrontInf* f = g_frontInf) {
        savedMsgWord = f->msgRelease;
        f->msgRelease = 0;
        if (f->msgPlayer)
            f->msgPlayer->hideSprites();
        f->hideOverlaySprites();
    }
}

// The frozen playfields are copied from the surface the render phases drew
// the playfields into: after Present the back buffer holds nothing reliable.
void PauseInf::captureFields()
{
    SprtCtrlInf* sc = g_sprtCtrl;
    MotherInf& m = g_mother;
    // The old copies go before the early returns, so a failed capture leaves no picture from an
    // earlier pause behind.
    for (SprtID& f : fieldSprts)
        f.deleteSprt();
    if (!sc)
        return;
    SprtGroupInf* common = sc->group(kCommonSlot);
    IDirect3DSurface9* source = m.surfaces[kSurfaceA];
    if (!common || !common->ready())
        return;
    for (int s = 0; s < 2; ++s) {
        if (source) {
            // A viewport holds a size and a RECT its far edges: X 32 with Width 296 becomes left
            // 32 and right 328.
            const D3DVIEWPORT9& vp = m.views[kViewPlayfield].sideViewports[s];
            const RECT src{static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y),
                           static_cast<LONG>(vp.X + vp.Width), static_cast<LONG>(vp.Y + vp.Height)};
            const RECT dst{0, 0, kFieldWidth, kFieldHeight};
            sc->copySurfaceToTexture(kCommonSlot, kFieldEntries[s], source, &dst, &src);
        }
        common->createSprt(&fieldSprts[s], kFieldScripts[s], nullptr, 0.0f, -1,
                           kCreateUi | kCreateFront, nullptr);
    }
}

// --- The frame ---------------------------------------------------------------------

int PauseInf::update(void* owner)
{
    static_cast<PauseInf*>(owner)->frame();
    return kChainNext;
}

int PauseInf::draw(void* owner)
{
    PauseInf* p = static_cast<PauseInf*>(owner);
    for (SprtID& f : p->fieldSprts)
        if (f)
            f.get();
    return kChainNext;
}

void PauseInf::frame()
{
    if (kind == kClosed) {
        if (!(g_gameData.gameFlags & kGameFlagDemo))
            watchPauseButtons();
    } else {
        switch (mode) {
        case kBuild:
            // Runs once per pause: after ten ticks it sets up the rows and hands over to kRebuild,
            // the step that the quit box and the sub-menus also come back to.
            if (menuTimer.current >= 10) {
                cursor.setCursor(0);
                buildMainMenu();
                cursor.setCursor(0);
                closeByPause = 1;
                setMode(kRebuild);
            }
            break;
        case kRebuild:
            // The mode is set before mainMenu() runs because a button handled there may change it
            // again in this frame; the other order would overwrite the choice with kMain.
            setMode(kMain);
            buildMainMenu();
            mainMenu();
            break;
        case kContinueStart:
            if (menuTimer.current >= 10) {
                setMode(kMain);
                cursor.itemCount = kItems;
                cursor.disabledCount = 0;
                // Leaves the continue menu with resume and title. This step does its own set-up
                // and does not go through buildMainMenu().
                for (int i : {kCardsItem, kManualItem, kOptionsItem})
                    cursor.disableItem(i);
                cursor.setCursor(0);
                closeByPause = 1;
            }
            break;
        case kMain:
            mainMenu();
            break;
        case kQuitBox:
            quitBox();
            break;
        case kQuitChosen:
            quitChosen();
            break;
        case kManual:
        case kOptions:
        case kCards:
            subMenu();
            break;
        case kClosing:
            close();
            break;
        default:
            break;
        }
    }
    timerTick(menuTimer);
    timerTick(freeTimer);
}

void PauseInf::watchPauseButtons()
{
    if (!gameReadyForPause())
        return;
    const int s =
        pauseSideAsked(pauseRecord(0), pauseRecord(1), (g_mother.runFlags & kRunDeviceReset) != 0);
    if (s >= 0)
        openSidePause(s);
}

// --- The main menu -------------------------------------------------------------------

void PauseInf::buildMainMenu()
{
    cursor.itemCount = kItems;
    cursor.disabledCount = 0;
    if (getContinues() > 0) {
        interruptChild(66, 5);
        interruptChild(79, 5);
    }
    // Children 60, 61 and 62 go with the cards, manual and options rows: each gets interrupt 5
    // when its row is disabled here and 6 when choose() picks it.
    if (!row || !row->ability || row->ability->cardCount <= 0) {
        cursor.disableItem(kCardsItem);
        interruptChild(60, 5);
    }
    if (g_gameData.status.isOnlineVersus()) {
        cursor.disableItem(kOptionsItem);
        cursor.disableItem(kManualItem);
        interruptChild(62, 5);
        interruptChild(61, 5);
    }
    // Sets the cursor to its own row once more, since the list of disabled rows has been rebuilt
    // since it was last placed.
    cursor.setCursor(cursor.cursor);
}

// interruptBase is the interrupt of row 0. The main menu passes 7, so row 3 sends 10; the quit box
// passes 15, so its rows send 15 and 16. A move that ends on the same row sends nothing and plays
// no sound.
void PauseInf::moveCursor(int delta, int interruptBase)
{
    const int before = cursor.cursor;
    if (cursor.move(delta) == before)
        return;
    menuSprt.setInterrupt(cursor.cursor + interruptBase);
    g_soundCtrl.playSE(10, 0);
}

void PauseInf::mainMenu()
{
    const PadStateInf* pad = record();
    // Entering kMain zeroes menuTimer, so this acts just after the rows were set up. The limit is
    // 2 and not 0 because frame() ticks the timer before the continue menu first gets here.
    if (kind == kContinue && menuTimer.current < 2 && g_gameData.menuWord <= 0)
        cursor.disableItem(kResume);
    if (pressedOrRepeated(pad, kButtonUp))
        moveCursor(-1, 7);
    if (pressedOrRepeated(pad, kButtonDown))
        moveCursor(1, 7);
    // Tested after the movement, so a direction and a select button in the same frame pick the row
    // just moved to.
    if (pressed(pad, kSelect)) {
        g_soundCtrl.playSE(7, 0);
        choose(cursor.cursor);
        return;
    }
    // The pause button resumes; it never picks an item that cannot be chosen.
    if (closeByPause && pressed(pad, kButtonPause) && !cursor.isDisabled(kResume)) {
        g_soundCtrl.playSE(7, 0);
        // close() acts on the row in the cursor, so it is moved to resume from wherever it stood.
        cursor.cursor = kResume;
        choose(kResume);
        return;
    }
    // Leaves without the quit box, even from a pause: the row is written by hand and the mode goes
    // straight to kClosing.
    if (pressed(pad, kQuickExit)) {
        g_soundCtrl.playSE(7, 0);
        interruptChild(59, 6);
        cursor.cursor = kToTitle;
        setMode(kClosing);
    }
}

void PauseInf::choose(int item)
{
    switch (item) {
    case kResume:
        interruptAll(1);
        setMode(kClosing);
        break;
    case kToTitle:
        for (int c : {59, 65, 72, 76, 78})
            interruptChild(c, 6);
        setMode(kind == kPause ? kQuitBox : kClosing);
        break;
    case kCardsItem:
        interruptChild(60, 6);
        interruptChild(67, 6);
        setMode(kCards);
        break;
    case kManualItem:
        interruptChild(61, 6);
        interruptChild(68, 6);
        setMode(kManual);
        break;
    case kOptionsItem:
        interruptChild(62, 6);
        interruptChild(69, 6);
        setMode(kOptions);
        break;
    default:
        break;
    }
}

// --- The quit box --------------------------------------------------------------------

void PauseInf::quitBox()
{
    const int t = menuTimer.current;
    // The main menu's cursor is pushed so that the same object can serve the two-row box, where
    // row 0 leaves and row 1 goes back. Starting on row 1 means that a hasty second press keeps
    // the game.
    if (t == 20) {
        cursor.push();
        cursor.itemCount = 2;
        cursor.disabledCount = 0;
        cursor.cursor = 1;
        menuSprt.setInterrupt(14);
    }
    // No button has counted yet, so the cursor is still on row 1 and this sends 16. Input is read
    // from this tick on.
    if (t == 30)
        menuSprt.setInterrupt(cursor.cursor + 15);
    if (t < 30)
        return;
    const PadStateInf* pad = record();
    if (pressedOrRepeated(pad, kButtonUp))
        moveCursor(-1, 15);
    if (pressedOrRepeated(pad, kButtonDown))
        moveCursor(1, 15);
    if (pressed(pad, kSelect)) {
        if (cursor.cursor == 0) {
            interruptChild(84, 6);
            setMode(kQuitChosen);
            g_soundCtrl.playSE(7, 0);
        } else {
            interruptChild(85, 6);
            setMode(kQuitChosen);
            g_soundCtrl.playSE(9, 0);
        }
        return;
    }
    if (pressed(pad, kCancel)) {
        g_soundCtrl.playSE(9, 0);
        // On row 0 cancel only steps to row 1; on row 1 it answers no.
        if (cursor.cursor == 0) {
            cursor.cursor = 1;
            menuSprt.setInterrupt(16);
        } else {
            interruptChild(85, 6);
            setMode(kQuitChosen);
        }
        return;
    }
    if (kind == kPause && pressed(pad, kButtonPause)) {
        // pop() brings back the row the box was opened from, kToTitle, so kResume has to be
        // written after it. The other order would make close() leave for the title.
        cursor.pop();
        cursor.cursor = kResume;
        interruptAll(1);
        setMode(kClosing);
    }
}

void PauseInf::quitChosen()
{
    if (menuTimer.current < 20)
        return;
    // The answer has to be read before pop() replaces it with row kToTitle, which is 1. After a
    // yes that is the row close() needs in order to leave; after a no it sends 1 + 7 = 8 and the
    // menu is built again.
    if (cursor.cursor == 0) {
        menuSprt.setInterrupt(1);
        cursor.pop();
        setMode(kClosing);
    } else {
        cursor.pop();
        menuSprt.setInterrupt(cursor.cursor + 7);
        setMode(kRebuild);
    }
}

// --- Manual, options and cards -------------------------------------------------------

void PauseInf::subMenu()
{
    const int t = menuTimer.current;
    // The sub-menu is made once, at tick 20, and later frames poll until it has gone. An option
    // menu that could not start leaves its global clear, so the next poll simply returns to the
    // pause menu.
    if (t == 20) {
        hideMenu();
        if (mode == kManual) {
            if (HelpInf* help = HelpInf::create())
                help->position = 208.0f;
        } else if (mode == kOptions) {
            if (OptionTaskInf* o = OptionTaskInf::create(Vec3Inf{156.0f, 100.0f, 0.0f}))
                o->fromPause = 1;
        } else {
            AbilityMenuInf::create(side, Vec3Inf{kCardMenuX[side], 100.0f, 0.0f},
                                   AbilityMenuInf::kViewer);
        }
        return;
    }
    if (t < 21)
        return;
    if (mode == kManual) {
        if (g_helpInf && !g_helpInf->closed)
            return;
        destroyHelp();
    } else if (mode == kOptions) {
        if (g_optionTaskInf)
            return;
    } else if (g_abilityMenu[side]) {
        return;
    }
    setMode(kRebuild);
    showMenu();
}

// --- Closing -------------------------------------------------------------------------

void PauseInf::close()
{
    if (menuTimer.current < 12)
        return;
    if (kind == kPause) {
        startPlayClock();
        // open() zeroed systemOnly on the record in use; a side with control type 1 gets its 1
        // back here.
        if (g_gameData.status.sides[side].controlType == 1)
            if (PadStateInf* pad = g_padStates[side])
                pad->systemOnly = 1;
        clearPlayFlags(kPlayPauseMenu);
        setGameSpeed(savedSpeed);
        if (FrontInf* f = g_frontInf) {
            f->msgRelease = savedMsgWord;
            if (f->msgPlayer)
                f->msgPlayer->showSprites();
            f->showOverlaySprites();
        }
    } else {
        startPlayClock();
        interruptAll(1);
        setGameSpeed(savedSpeed);
    }
    // Resuming from a pause changes no scene, while the same row in the continue menu asks for
    // kSceneRetry.
    if (cursor.cursor == kResume) {
        if (kind == kPause)
            g_soundCtrl.postCommand(kBgmResume, 0, "UnPause");
        else
            g_mother.nextScene = kSceneRetry;
    } else if (cursor.cursor == kToTitle) {
        interruptAll(1);
        g_mother.nextScene = (g_mother.runFlags & kRunAltExit) ? kSceneAltExit : kSceneTitle;
    }
    // Comes last because the branches above still read kind. From the next frame on the pause
    // buttons are watched again.
    setKind(kClosed);
}

// --- Sprites -------------------------------------------------------------------------

void PauseInf::interruptChild(int child, int n)
{
    // Without a menu sprite, as when the head-up file was not ready in open(), or without such a
    // child this does nothing, so callers need no test.
    if (!menuSprt.get())
        return;
    if (SprtInf* c = menuSprt.findDescendant(child, 0))
        c->setInterrupt(n);
}

void PauseInf::interruptAll(int n)
{
    menuSprt.setInterrupt(n);
    for (SprtID& f : fieldSprts)
        f.setInterrupt(n);
}

void PauseInf::hideMenu()
{
    if (menuSprt.get())
        menuSprt.hide();
    menuShown = 0;
}

void PauseInf::showMenu()
{
    if (menuSprt.get())
        menuSprt.show();
    menuShown = 1;
}

// --- What the rest of the game asks ---------------------------------------------------

int createPause()
{
    PauseInf* p = new (std::nothrow) PauseInf();
    if (!p)
        return -1;
    p->setKind(PauseInf::kClosed);
    p->previousKind = PauseInf::kClosed;
    p->calcNode = newCalcNode(&PauseInf::update, kCalcPause, p);
    p->drawNode = newDrawNode(&PauseInf::draw, kDrawPause, p);
    if (!p->calcNode || !p->drawNode) {
        delete p;
        return -1;
    }
    g_pauseInf = p;
    return 0;
}

void destroyPause()
{
    delete g_pauseInf;
}

void enablePause()
{
    if (g_pauseInf)
        g_pauseInf->enable();
}

void openSidePause(int side)
{
    if (g_pauseInf)
        g_pauseInf->open(side, PauseInf::kPause);
}

void openContinueMenu()
{
    // Reuses the side of the last opening, or side 0 when there was none.
    if (g_pauseInf)
        g_pauseInf->open(g_pauseInf->side, PauseInf::kContinue);
}

bool pauseMenuOpen()
{
    // Stays true through the wait in kClosing, until close() has set the kind back.
    return g_pauseInf && g_pauseInf->kind != PauseInf::kClosed;
}

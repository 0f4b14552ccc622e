/*
 * Runs the title scene as a state machine fed by a loader thread. createTitle() starts the loader,
 * which makes the nodes, loads two sprite files and then enables the calc node; from there frame()
 * calls the handler of the current state and advances tint, blink timers and background.
 * setState() and setSubState() zero pageTimer, which paces the pages. The main menu pushes its
 * cursor on the way to a page, and the options and manual pages pop it on the way back. The
 * destructor has to end the loader before it takes anything apart.
 */
#include "game/front/title.h"
#include "core/attach.h"

#include "core/frameorder.h"
#include "core/input.h"
#include "core/interp.h"
#include "core/lock.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/screen.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtenv.h"
#include "game/base/ascii.h"
#include "game/base/gamemsg.h"
#include "game/base/scenes.h"
#include "game/base/status.h"
#include "game/base/titlelink.h"
#include "game/field/effect.h"
#include "game/front/gamerule.h"
#include "game/front/titletables.h"
#include "game/player/ability.h"
#include "game/front/ending.h"
#include "game/front/help.h"
#include "game/front/keyconfig.h"
#include "game/front/notice.h"
#include "game/front/option.h"
#include "game/base/score.h"
#include "game/net/network.h"

#include <windows.h>

#include <cmath>
#include <new>

TitleInf* g_titleInf = nullptr;
int32_t g_titleReady = 0;
// How the next title opens: 0 plays the intro and then becomes 1, 3 goes straight to the character
// select, and other values show the menu without the intro.
int32_t g_titleEntryMode = 0;
int32_t g_vsMenuCursor = 0;
int32_t g_levelCursor = 1;

namespace {

using namespace titletables;

constexpr int kLoadingPictureSlot = 1;
// Sprite-file slots of the scenes before the title, whose sprites go when it opens.
constexpr int kSlotsCleared[] = {5, 7, 2, 0};

int quitScene()
{
    return (g_mother.runFlags & kRunAltExit) ? kSceneAltExit : kSceneQuit;
}

SprtGroupInf* titleFile(bool version)
{
    return g_sprtCtrl ? g_sprtCtrl->group(version ? TitleInf::kTitleVSlot : TitleInf::kTitleSlot)
                      : nullptr;
}

} // namespace

// Attachment point: the title's files have loaded and its first frame of its
// own runs.
void titleFilesLoaded()
{
    VEMO_ATTACH_PAD();
}

// --- Input -------------------------------------------------------------------------

uint32_t titleMenuPressed(uint32_t mask)
{
    // The menus read g_padStates[2]; g_padStates[1] counts as well only while the online task
    // exists. A null record adds no bits.
    uint32_t bits = g_padStates[2] ? g_padStates[2]->pressed & mask : 0;
    if (g_networkInf && g_padStates[1])
        bits |= g_padStates[1]->pressed & mask;
    return bits;
}

// Meant for cursor movement, where a held button counts again whenever its repeat bit is set. The
// main menu reads confirm and cancel through titleMenuPressed(), so holding those does not act
// twice.
uint32_t titleMenuPressedOrRepeat(uint32_t mask)
{
    auto test = [mask](const PadStateInf* p) {
        return p ? (p->pressed | p->repeatFast) & mask : 0u;
    };
    uint32_t bits = test(g_padStates[2]);
    if (g_networkInf)
        bits |= test(g_padStates[1]);
    return bits;
}

// --- The task ------------------------------------------------------------------------

TitleInf::TitleInf()
{
    mainCursor.init();
    charaCursor[0].init();
    charaCursor[1].init();
}

TitleInf::~TitleInf()
{
    // A scene change can come while the loader still waits for this (the main)
    // thread to make a sprite file's textures: make them while it ends, or
    // neither thread would go on.
    loader.stopRequest = 1;
    if (loader.handle)
        while (WaitForSingleObject(loader.handle, 1) == WAIT_TIMEOUT)
            postloadAnim();
    loader.stop();
    // The loader makes these nodes, so they can be removed only now that it has ended; earlier it
    // could still add one.
    if (g_funcCtrl) {
        LockGuard lock(kLockChains);
        removeChainNodeLocked(g_funcCtrl, calcNode);
        removeChainNodeLocked(g_funcCtrl, drawNode);
    }
    calcNode = drawNode = nullptr;
    if (g_sprtCtrl) {
        for (int slot : {kTitleSlot, kTitleVSlot}) {
            // The sprites go before the file whose pictures they use.
            if (SprtGroupInf* g = g_sprtCtrl->group(slot))
                g_sprtCtrl->deleteSprtsOfGroup(g);
            g_sprtCtrl->unloadAnim(slot);
        }
    }
    releaseSprt(pageSprt);
    releaseMusicRoom(true);
    deleteCardMenus();
    if (g_inputTask) {
        g_inputTask->refreshDevices();
        // The refresh takes the players' devices from the configuration:
        // two players on one keyboard keep the halves the game start gave
        // them for the game that follows.
        assignPlayerDevices();
    }
    deleteBackground();
    // The network task would otherwise keep calling into a deleted title. A hook that someone else
    // has set since is left alone.
    if (g_networkInf && g_networkInf->gameFrame == &onlineFrames)
        g_networkInf->gameFrame = nullptr;
    if (g_titleInf == this)
        g_titleInf = nullptr;
}

void TitleInf::enable()
{
    if (calcNode)
        calcNode->flags |= kNodeEnabled;
    if (drawNode)
        drawNode->flags |= kNodeEnabled;
    g_titleReady = 1;
}

void TitleInf::setState(int n)
{
    // updateMainMenu() reads previousState to tell a return from the options from other ways in.
    previousState = state;
    state = n;
    subState = 0;
    timerSet(pageTimer, 0);
}

void TitleInf::setSubState(int n)
{
    subState = n;
    timerSet(pageTimer, 0);
}

TitleInf* createTitle()
{
    TitleInf* t = new (std::nothrow) TitleInf();
    if (!t)
        return nullptr;
    g_titleInf = t;
    // Cleared before the loader starts: in the other order this could wipe out the 1 that the
    // loader sets when it is done.
    g_titleReady = 0;
    t->loader.start(&titleLoadThread, t);
    return t;
}

void destroyTitle()
{
    delete g_titleInf;
}

unsigned __stdcall titleLoadThread(void* arg)
{
    TitleInf* t = static_cast<TitleInf*>(arg);
    t->calcNode = newCalcNode(&TitleInf::update, kCalcTitle, t);
    t->drawNode = newDrawNode(&TitleInf::draw, kDrawTitle, t);
    for (const auto& [slot, name] : {std::pair{TitleInf::kTitleSlot, "title.anm"},
                                     std::pair{TitleInf::kTitleVSlot, "title_v.anm"}}) {
        if (!loadAnimAnyThread(slot, name)) {
            // Without the title nothing can go on: say which file, and quit.
            logError("%s %s", name, kMsgDataBroken);
            // The calc node is still disabled at this point, so no title frame runs on half-loaded
            // files while the scene changes.
            g_mother.nextScene = quitScene();
            t->loader.running = 0;
            return 0;
        }
    }
    t->mainCursor.wrap = 1;
    g_screenEffectsStop = 0;
    if (loadingScreenFrames() >= 0) {
        // A negative count means that there is no loading screen. Otherwise the picture stays
        // until its count reaches 180, checked every 16 ms. A quit or a stop request ends the wait
        // early, which matters because the destructor waits for this thread.
        while (loadingScreenFrames() >= 0 && loadingScreenFrames() < 180 &&
               !(g_mother.runFlags & (kRunQuit | kRunQuit2)) && !t->loader.stopRequest)
            Sleep(16);
        if (g_sprtCtrl) {
            // The main thread may be working with sprites at the same time, hence the lock. The
            // file itself is left for frame() to unload.
            LockGuard lock(kLockSprites);
            if (SprtGroupInf* picture = g_sprtCtrl->group(kLoadingPictureSlot))
                g_sprtCtrl->deleteSprtsOfGroup(picture);
        }
    }
    // Enabled only after both files are in and the picture's sprites are gone, since frame()
    // relies on both. The draw node stays as it is until updateEntry().
    if (t->calcNode)
        t->calcNode->flags |= kNodeEnabled;
    g_titleReady = 1;
    t->loader.running = 0;
    return 0;
}

// --- One frame -------------------------------------------------------------------------

int TitleInf::update(void* owner)
{
    return static_cast<TitleInf*>(owner)->frame();
}

int TitleInf::frame()
{
    // An ending replayed from the achievement list: nothing else runs until
    // it has finished, then the title's music comes back.
    if (g_endingInf) {
        // The ending is destroyed before the page is shown again, and the title's music is loaded
        // anew afterwards.
        if (g_endingInf->endFlags & EndingInf::kFinished) {
            destroyEnding();
            if (state == kTitleAchievements)
                showAchievementPage(true);
            loadBgm("vemo_01");
            playBgm(0, 0);
        }
        return kChainNext;
    }
    // The loader has taken the loading picture's sprites away; its file goes
    // here, on the main thread, which owns the textures.
    if (g_sprtCtrl && g_sprtCtrl->group(kLoadingPictureSlot))
        g_sprtCtrl->unloadAnim(kLoadingPictureSlot);
    // A side's card task that failed to load never gets ready: only a task that
    // is still loading is waited for.
    if (AbilityInf* a = sideTaskRow(0)->ability; a && !a->ready)
        return kChainNext;
    // A one-shot request from updateEntry(). That runs further down in the frame, so the music
    // starts one frame after the entry.
    if (titleFlags & kTitleFlagRestartMusic) {
        ++musicFrames;
        stopBgm();
        loadBgm("vemo_01");
        playBgm(0, 0);
        titleFlags &= ~kTitleFlagRestartMusic;
        musicFrames = 0;
    }
    // Here, on the main thread, and not on the loader: what attaches here
    // must see it in the same frame of the title on every machine, and the
    // loader finishes whenever the system schedules it.
    if (!filesLoadedMarked) {
        filesLoadedMarked = true;
        titleFilesLoaded();
    }
    switch (state) {
    case kTitleEntry:
        updateEntry();
        break;
    case kTitleMainMenu:
        updateMainMenu();
        break;
    case kTitleLeave:
        g_mother.nextScene = quitScene();
        stopBgm();
        break;
    case kTitleOptions:
    case kTitleKeyConfig:
    case kTitleRules:
        updateSettingsPage();
        break;
    case kTitleLevel:
        updateLevelSelect();
        break;
    case kTitleVsMenu:
        updateVsModeSelect();
        break;
    case kTitleOnline:
        updateOnlineVs();
        break;
    case kTitleChara:
        updateCharaSelect();
        break;
    case kTitleMusicRoom:
        updateMusicRoom();
        break;
    case kTitleManual:
        updateManual();
        break;
    case kTitleAchievements:
        updateAchievementList();
        break;
    default:
        break;
    }
    timerTick(pageTimer);
    for (TimerInf& b : blinkTimers)
        if (b.current > 0)
            timerTickDown(b);
    drawBackground();
    stepTint();
    return kChainNext;
}

void TitleInf::stepTint()
{
    if (tintCounter >= kTintFrames)
        return;
    // Moves each channel 1/40 of the way per count, always from the stored start so that rounding
    // does not add up. From 40 to 120 at count 10 it gives 40 + 80 * 10 * 0.025 = 60.
    for (int i = 0; i < 4; ++i)
        tint[i] = static_cast<int32_t>(static_cast<float>(tintStart[i]) +
                                       static_cast<float>(tintTarget[i] - tintStart[i]) *
                                           static_cast<float>(tintCounter) * 0.025f) &
                  0xFF;
    ++tintCounter;
}

void TitleInf::startTint(int entry)
{
    // An entry outside 0..9 takes the first colour, so a caller can pass the cursor unchecked.
    const int n = entry >= 0 && entry < 10 ? entry : 0;
    for (int i = 0; i < 4; ++i) {
        // Starts from the tint as it is now and not from the old target, so moving the cursor
        // during a fade causes no jump.
        tintStart[i] = tint[i];
        tintTarget[i] = kTints[n][i];
    }
    tintCounter = 0;
    if (SprtInf* tinted = logo[1] ? logo[1].findDescendant(kLogoTinted, 0) : nullptr) {
        // Splits the packed colour into red, green and blue: 0xFF204060 gives 32, 64 and 96.
        const Color3Inf from{static_cast<int>((tinted->color >> 16) & 0xFF),
                             static_cast<int>((tinted->color >> 8) & 0xFF),
                             static_cast<int>(tinted->color & 0xFF)};
        const Color3Inf to{kSpriteColours[n][0], kSpriteColours[n][1], kSpriteColours[n][2]};
        interpStartColor(tinted->colorInterp, kTintFrames, 0, from, to);
    }
}

SprtInf* TitleInf::ensureSprt(SprtID& id, int script, bool versionFile)
{
    // A live sprite is returned as it is, so handlers may call this again without making a second
    // one. Null means that the file is not there or that no sprite came back.
    if (SprtInf* s = id.get())
        return s;
    SprtGroupInf* g = titleFile(versionFile);
    if (!g)
        return nullptr;
    SprtInf* s = nullptr;
    g->createSprt(&id, script, nullptr, 0.0f, -1, 0, &s);
    return s;
}

void TitleInf::createLogo()
{
    ensureSprt(logo[0], kLogoBack);
    ensureSprt(logo[1], kLogoFront);
}

// --- Entry and the main menu ---------------------------------------------------------

void TitleInf::updateEntry()
{
    // createBackground() overwrites the mesh pointer without freeing it, so an old mesh has to go
    // first.
    deleteBackground();
    if (g_sprtCtrl)
        for (int slot : kSlotsCleared)
            if (SprtGroupInf* g = g_sprtCtrl->group(slot))
                g_sprtCtrl->deleteSprtsOfGroup(g);
    createBackground();
    if (g_asciiInf)
        g_asciiInf->hideLoadingMark();
    for (int s = 0; s < 2; ++s)
        if (AbilityInf* a = sideTaskRow(s)->ability) {
            a->pending = 0;
            a->resetCards(1, nullptr);
        }
    // After a demo the music is left running and the difficulty saved before it comes back. The
    // flag has to be tested here because it is cleared just below.
    if (g_gameData.gameFlags & kGameFlagDemo) {
        titleFlags &= ~kTitleFlagRestartMusic;
        g_gameData.status.difficulty = g_gameData.savedDifficulty;
    } else {
        musicFrames = 0;
        titleFlags |= kTitleFlagRestartMusic;
    }
    g_gameData.gameFlags &= ~kGameFlagDemo;
    // The loader enabled only the calc node, so drawing begins once the entry has put the scene in
    // order.
    if (drawNode)
        drawNode->flags |= kNodeEnabled;
    switch (g_titleEntryMode) {
    case 0:
        titleFlags |= kTitleFlagIntro;
        setState(kTitleMainMenu);
        g_titleEntryMode = 1;
        break;
    case 1:
        titleFlags &= ~kTitleFlagIntro;
        if (g_gameData.status.difficulty == 4)
            mainCursor.setCursor(kMenuVs);
        setState(kTitleMainMenu);
        // Runs the menu's set-up in this same frame instead of one frame later.
        updateMainMenu();
        break;
    case 3:
        createLogo();
        logo[0].setInterrupt(3);
        logo[1].setInterrupt(3);
        setState(kTitleChara);
        // Stands in for the push that the main menu makes when it leaves for a page, as this way
        // in skips the menu.
        mainCursor.push();
        titleFlags &= ~kTitleFlagIntro;
        updateCharaSelect();
        break;
    default:
        titleFlags &= ~kTitleFlagIntro;
        setState(kTitleMainMenu);
        break;
    }
}

void TitleInf::updateMainMenu()
{
    // Substate 0 sets the menu up, 1 waits, 2 takes input and 4 lets the chosen row blink before
    // the page changes.
    switch (subState) {
    case 0: {
        if (g_inputTask)
            g_inputTask->refreshDevices();
        setCardMenuCursor(0, 0);
        setCardMenuCursor(1, 0);
        setLocalPadStates();
        mainCursor.itemCount = kMenuEntries;
        mainCursor.wrap = 1;
        if (!isAllStoryCleared())
            mainCursor.disableItem(kMenuOnline);
        setSubState(1);
        if (!(titleFlags & kTitleFlagIntro)) {
            const bool made = !logo[0].get();
            createLogo();
            logo[0].setInterrupt(2);
            logo[1].setInterrupt(2);
            ensureSprt(menuFrame, kMenuFrame);
            menuFrame.setInterrupt(2);
            if (!made && previousState != kTitleOptions) {
                logo[0].setInterrupt(2);
                logo[1].setInterrupt(2);
            }
            // The menu takes input once the timer is past 270, so starting at 260 skips the long
            // wait that the intro needs. It has to follow setSubState(), which zeroes the timer.
            timerSet(pageTimer, 260);
        } else {
            createLogo();
            ensureSprt(menuFrame, kMenuFrame);
            titleFlags &= ~kTitleFlagIntro;
        }
        startTint(mainCursor.cursor);
        break;
    }
    case 1:
        if (pageTimer.current == 260)
            ensureSprt(versionSprt, 0, true);
        if (pageTimer.current > 270)
            setSubState(2);
        break;
    case 2: {
        // While a notice is up the menu takes no input.
        if (popUnlockNotice() == 1)
            break;
        mainCursor.previousCursor = mainCursor.cursor;
        // Up wins when both directions are down, and the row is compared afterwards because a move
        // may end where it began.
        if (titleMenuPressedOrRepeat(kButtonUp))
            mainCursor.move(-1);
        else if (titleMenuPressedOrRepeat(kButtonDown))
            mainCursor.move(1);
        if (mainCursor.cursor != mainCursor.previousCursor) {
            g_soundCtrl.playSE(10, 0);
            timerSet(blinkTimers[0], 8);
            startTint(mainCursor.cursor);
        }
        bool confirm = titleMenuPressed(kMenuConfirm) != 0;
        // Cancel first jumps to the quit row and, once there, counts as confirm, so pressing it
        // twice leaves the title.
        if (!confirm && titleMenuPressed(kMenuCancel)) {
            if (mainCursor.cursor == kMenuQuit) {
                confirm = true;
            } else {
                g_soundCtrl.playSE(9, 0);
                mainCursor.setCursor(kMenuQuit);
                startTint(mainCursor.cursor);
            }
        }
        if (confirm) {
            timerSet(blinkTimers[1], 30);
            if (mainCursor.cursor == kMenuQuit) {
                g_soundCtrl.playSE(9, 0);
            } else {
                g_soundCtrl.playSE(7, 0);
                releaseSprt(menuFrame);
                releaseSprt(versionSprt);
            }
            setSubState(4);
        }
        break;
    }
    case 4: {
        if (pageTimer.current <= 19)
            break;
        // Indexed by menu row, so its order has to follow the rows: index 5, for example, opens
        // kTitleOptions. A cursor outside the table is treated as quit.
        static constexpr int kNext[kMenuEntries] = {
            kTitleLevel,     kTitleVsMenu,  kTitleOnline, kTitleAchievements,
            kTitleMusicRoom, kTitleOptions, kTitleManual, kTitleLeave};
        const int c = mainCursor.cursor >= 0 && mainCursor.cursor < kMenuEntries ? mainCursor.cursor
                                                                                 : kMenuQuit;
        if (c == kMenuStory)
            g_gameData.status.gameMode = 0;
        else if (c == kMenuVs || c == kMenuOnline)
            g_gameData.status.gameMode = 2;
        if (c != kMenuQuit) {
            logo[0].setInterrupt(3);
            logo[1].setInterrupt(3);
            // The quit row pushes nothing because no page will come back to pop it.
            mainCursor.push();
        }
        setState(kNext[c]);
        break;
    }
    default:
        break;
    }
}

void TitleInf::updateSettingsPage()
{
    if (subState == 0) {
        if (state == kTitleOptions)
            OptionTaskInf::create(Vec3Inf{140.0f, 80.0f, 0.0f});
        else if (state == kTitleKeyConfig)
            KeyConfigTaskInf::create(Vec3Inf{140.0f, 80.0f, 0.0f});
        else
            GameRuleTaskInf::create(Vec3Inf{640.0f, 0.0f, 0.0f});
        setSubState(1);
        return;
    }
    // An open page is known by its global pointer. If the option menu could not start, its pointer
    // is clear and the next frame goes straight back.
    const bool open = state == kTitleOptions     ? g_optionTaskInf != nullptr
                      : state == kTitleKeyConfig ? g_keyConfigTaskInf != nullptr
                                                 : g_gameRuleTaskInf != nullptr;
    if (open)
        return;
    // The options return to the main menu and so pop its cursor. The other two return to the
    // versus menu, which leaves the main menu's cursor on the stack.
    if (state == kTitleOptions) {
        mainCursor.pop();
        setState(kTitleMainMenu);
        logo[0].setInterrupt(2);
        logo[1].setInterrupt(2);
    } else {
        setState(kTitleVsMenu);
    }
}

void TitleInf::updateManual()
{
    if (subState == 0) {
        ensureSprt(manualSprts[0], kManualPage);
        HelpInf* help = HelpInf::create();
        if (help)
            help->position = 208.0f;
        g_helpInf = help;
        setSubState(1);
        return;
    }
    // Also covers a manual that could not be made: the pointer is then null and the page closes on
    // its next frame. Deleting null is harmless.
    if (!g_helpInf || g_helpInf->closed) {
        releaseSprt(manualSprts[0]);
        releaseSprt(manualSprts[1]);
        delete g_helpInf;
        g_helpInf = nullptr;
        mainCursor.pop();
        setState(kTitleMainMenu);
    }
}

int TitleInf::popUnlockNotice()
{
    if (g_noticeInf) {
        // Returns 1 while a notice holds the menu. The frame that removes a finished one returns
        // 0, so the next waiting notice is fetched a frame later.
        if (!g_noticeInf->finished)
            return 1;
        delete g_noticeInf;
        g_noticeInf = nullptr;
        return 0;
    }
    // The leading :: picks the free function; without it this method would call itself.
    const int n = ::popUnlockNotice();
    if (n < 0)
        return 0;
    g_noticeInf = NoticeInf::create(n);
    return 1;
}

// --- Drawing ---------------------------------------------------------------------------

int TitleInf::draw(void* owner)
{
    TitleInf* t = static_cast<TitleInf*>(owner);
    AsciiInf* a = g_asciiInf;
    if (g_endingInf)
        return kChainNext;
    if (t->state == kTitleAchievements) {
        t->drawAchievementGrid();
        return kChainNext;
    }
    // The rows show only from substate 2 to 4, that is while the menu takes input or blinks the
    // choice.
    if (!a || t->state != kTitleMainMenu || t->subState < 2 || t->subState > 4)
        return kChainNext;
    a->kind = 7;
    const bool onlineGrey = !isAllStoryCleared();
    for (int row = 0; row < kMenuEntries; ++row) {
        // Rows are 25 apart from 250 down, so row 4 is at 350.
        Vec3Inf pos{32.0f, 250.0f + 25.0f * static_cast<float>(row), 0.0f};
        const int blink = row == t->mainCursor.cursor ? t->blinkTimers[1].current : 0;
        setMenuItemColor(&pos, row, t->mainCursor, blink, 0);
        // Has to follow setMenuItemColor(), whose colours it replaces. The test is the one that
        // disables the row in updateMainMenu().
        if (row == kMenuOnline && onlineGrey) {
            a->color = 0x80606060;
            a->outlineColor = 0x80000000;
        }
        a->print(pos, "%s", kMenuTexts[row]);
    }
    // The text writer is shared, so its kind and colours are put back for whoever prints next.
    a->kind = 0;
    a->color = 0xFFFFFFFF;
    a->outlineColor = 0xFF000000;
    return kChainNext;
}

// --- Background -------------------------------------------------------------------------

float titleMeshAngle(float baseAngle, float distance)
{
    // Distance 120 is one full turn. With base 0, distance 90 gives 1.5 pi, which is folded to
    // -0.5 pi. fmod keeps the result within two pi either way, so one correction is enough to land
    // in -pi..pi.
    float a = baseAngle + distance * 2.0f * kPi / 120.0f;
    a = std::fmod(a, 2.0f * kPi);
    if (a > kPi)
        a -= 2.0f * kPi;
    else if (a < -kPi)
        a += 2.0f * kPi;
    return a;
}

uint32_t titleMeshColour(const int32_t t[4], float angle)
{
    // The wave scales each colour by 1 - w / 2, and w reaches about 1.41 either way. A value of
    // 200 becomes 100 at angle 0, where w is 1; at angle pi it would be 300 and is held at 255.
    // Alpha does not take part.
    const float w = std::sin(angle) + std::cos(angle);
    auto channel = [w](int32_t v) {
        const int c = static_cast<int>(static_cast<float>(v) - static_cast<float>(v) * w / 2.0f);
        return static_cast<uint32_t>(c < 0 ? 0 : (c > 255 ? 255 : c));
    };
    // The tint is blue, green, red, alpha; the vertex colour ARGB.
    return static_cast<uint32_t>(t[3] & 0xFF) << 24 | channel(t[2]) << 16 | channel(t[1]) << 8 |
           channel(t[0]);
}

void TitleInf::createBackground()
{
    LockGuard lock(kLockSprites);
    mesh = new (std::nothrow) MeshInf();
    if (!mesh)
        return;
    // A mesh that cannot be set up is dropped, and drawBackground() then does nothing, so the
    // title goes on without it.
    if (mesh->init(kMeshColumns, kMeshRows, 0, 0) != 0) {
        delete mesh;
        mesh = nullptr;
        return;
    }
}

void TitleInf::deleteBackground()
{
    LockGuard lock(kLockSprites);
    delete mesh;
    mesh = nullptr;
}

void TitleInf::drawBackground()
{
    if (!mesh)
        return;
    LockGuard lock(kLockSprites);
    const float w = static_cast<float>(sprtScreenWidth()),
                h = static_cast<float>(sprtScreenHeight());
    // Laid out afresh in each frame, because the loop below adds its offsets to the positions and
    // they would otherwise pile up.
    mesh->layoutScreenRect(0.0f, 0.0f, w, h);
    const float cx = w / 2.0f, cy = h / 2.0f;
    // The outermost columns and points are left out, so the edge of the mesh stays on the screen's
    // border while the inside moves by up to 14 each way.
    for (int i = 1; i < mesh->columns - 1; ++i)
        for (int j = 1; j < mesh->points - 1; ++j) {
            sprtVERTEXC* v = mesh->vertexAt(i, j);
            const float dx = v->x - cx, dy = v->y - cy;
            const float a = titleMeshAngle(meshAngle, std::sqrt(dx * dx + dy * dy));
            v->x += 14.0f * std::sin(a);
            v->y += 14.0f * std::cos(a);
            v->color = titleMeshColour(tint, a);
        }
    mesh->refreshStrips();
    // The step is about pi / 100, a full turn in some 200 frames. Folding the angle back keeps it
    // small without a visible jump.
    meshAngle += 0.0314159f;
    if (meshAngle > kPi)
        meshAngle -= 2.0f * kPi;
}

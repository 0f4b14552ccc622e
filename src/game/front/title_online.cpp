// The online versus page (title state 9): it makes the network task, creates
// or joins a room by name or at random, opens the rules and the two name
// entries, lets the host pick the delay once the rival is in, and hands over
// to the level menu. Leaving the page ends the task.
#include "game/front/title.h"

#include "core/config.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/sound.h"
#include "game/base/score.h"
#include "game/base/status.h"
#include "game/front/gamerule.h"
#include "game/front/titletables.h"
#include "game/net/network.h"
#include "game/net/networklogic.h"
#include "game/net/textentry.h"

namespace {

// title.anm: the page, its labels the frames lit by interrupts 7..11.
constexpr int kOnlinePage = 199;
constexpr int kOnlineEntries = 5;
// The values double as cursor positions, and the page's label interrupt is the cursor plus 7, so
// kOnlineRoomName lights with interrupt 10. Reordering them means changing the sprite script too.
enum OnlineEntry : int {
    kOnlineCreate = 0,
    kOnlineRandom = 1,
    kOnlineRules = 2,
    kOnlineRoomName = 3,
    kOnlinePlayerName = 4,
};
// The network task's display modes (its status pages).
enum : int {
    kShowMenu = 1,
    kShowRoom = 2,
    kShowSettled = 3,
    kShowRules = 4,
};
constexpr int kDelayCooldown = 60;
constexpr float kRowsOnMenu = 0.0f;
constexpr float kRowsInRoom = -300.0f;

void showPage(int mode)
{
    if (g_networkInf)
        g_networkInf->statusPage = mode;
}

void placeRows(float y)
{
    if (g_networkInf)
        g_networkInf->placeSprites(y);
}

// A range test, so it depends on the order of the logic states: each one from kLogicConnected to
// kLogicLeft counts as connected.
bool connected()
{
    return g_networkInf && g_networkLogicInf && g_networkLogicInf->getState() >= kLogicConnected &&
           g_networkLogicInf->getState() <= kLogicLeft;
}

// The default rules, whatever the configuration holds: what a random
// rival expects.
void useDefaultRules()
{
    ConfigInf rules{};
    GameStatusInf& gs = g_gameData.status;
    // The current rules are copied in first so that anything resetVsRules leaves alone comes back
    // unchanged.
    rules.vsRules = gs.vsRules;
    rules.sideRules[0] = gs.sideRules[0];
    rules.sideRules[1] = gs.sideRules[1];
    rules.resetVsRules();
    gs.vsRules = rules.vsRules;
    gs.sideRules[0] = rules.sideRules[0];
    gs.sideRules[1] = rules.sideRules[1];
}

void useConfigRules()
{
    GameStatusInf& gs = g_gameData.status;
    gs.vsRules = g_mother.config.vsRules;
    gs.sideRules[0] = g_mother.config.sideRules[0];
    gs.sideRules[1] = g_mother.config.sideRules[1];
}

} // namespace

// The old sprite is released first because ensureSprt makes a new one only when the id is empty.
void TitleInf::showOnlinePage()
{
    releaseSprt(pageSprt);
    ensureSprt(pageSprt, kOnlinePage);
    pageSprt.interruptNow(3);
    pageSprt.setInterrupt(mainCursor.cursor + 7);
}

// Sub-state 2 is the hub. A confirm goes through the delay in 3 to the room (6), the rules (8) or
// a name entry (4, 5), and each of these can come back to 2. From the room, 7 hands over to the
// level page, while 9 leaves for the main menu.
void TitleInf::updateOnlineVs()
{
    switch (subState) {
    case 0:
        onlineFrames = 0;
        // Set when sub-state 7 hands over to the level page. Coming back from there must skip the
        // set-up below, which would destroy the network task and the room with it.
        if (returnToRoom) {
            showPage(kShowRoom);
            setSubState(6);
            break;
        }
        startTint(titletables::kTintMenuPage);
        mainCursor.itemCount = kOnlineEntries;
        mainCursor.wrap = 0;
        mainCursor.cursor = 0;
        showOnlinePage();
        setSubState(1);
        destroyNetwork();
        // Without its files the task is not made: the page still works, the
        // room entries are refused.
        createNetwork();
        showPage(kShowMenu);
        g_gameData.status.setVsKind(3);
        placeRows(kRowsOnMenu);
        break;
    case 1:
        if (pageTimer.current > 6)
            setSubState(2);
        break;
    case 2:
        updateOnlineMenu();
        break;
    case 3:
        if (pageTimer.current >= 14)
            openOnlineEntry();
        break;
    case 4:
    case 5:
        updateOnlineNameEntry();
        break;
    case 6:
        updateOnlineRoom();
        break;
    case 7:
        if (pageTimer.current < 14)
            break;
        returnToRoom = 1;
        setState(kTitleLevel);
        g_vsMenuCursor = 3;
        mainCursor.push();
        releaseSprt(pageSprt);
        break;
    case 8:
        // The rules task is polled through its global pointer, and the page stays hidden until
        // that is null.
        if (g_gameRuleTaskInf)
            break;
        showOnlinePage();
        setSubState(2);
        showPage(kShowMenu);
        break;
    case 9:
        // The exit is requested once, at frame 6, and the page then waits for the task to
        // disappear. Without a task it leaves at once.
        if (g_networkInf) {
            if (pageTimer.current == 6) {
                requestNetworkExit();
                releaseSprt(pageSprt);
            }
            break;
        }
        releaseSprt(pageSprt);
        mainCursor.pop();
        setState(kTitleMainMenu);
        // Has to follow pop, which would otherwise replace this cursor position with the saved
        // one.
        mainCursor.setCursor(kMenuOnline);
        break;
    default:
        break;
    }
}

void TitleInf::updateOnlineMenu()
{
    mainCursor.previousCursor = mainCursor.cursor;
    if (titleMenuPressedOrRepeat(kButtonUp | kButtonLeft))
        mainCursor.move(-1);
    else if (titleMenuPressedOrRepeat(kButtonDown | kButtonRight))
        mainCursor.move(1);
    if (mainCursor.cursor != mainCursor.previousCursor) {
        g_soundCtrl.playSE(10, 0);
        pageSprt.interruptNow(3);
        pageSprt.setInterrupt(mainCursor.cursor + 7);
    }
    // Cancel is tested first and wins when both buttons are pressed in the same frame.
    if (titleMenuPressed(kMenuCancel)) {
        setSubState(9);
        g_soundCtrl.playSE(9, 0);
        releaseSprt(pageSprt);
    } else if (titleMenuPressed(kMenuConfirm)) {
        // Only these two entries need the connection; the rules and both names can be edited
        // without it.
        const bool needsServer =
            mainCursor.cursor == kOnlineCreate || mainCursor.cursor == kOnlineRandom;
        if (needsServer && !connected()) {
            g_soundCtrl.playSE(16, 0);
        } else {
            pageSprt.setInterrupt(6);
            setSubState(3);
            g_soundCtrl.playSE(7, 0);
        }
    }
    placeRows(kRowsOnMenu);
}

void TitleInf::openOnlineEntry()
{
    NetworkInf* net = g_networkInf;
    switch (mainCursor.cursor) {
    case kOnlineCreate:
    case kOnlineRandom:
        // The task can end during the delay between the confirm and this call, so it is checked
        // again here.
        if (!net) {
            setSubState(2);
            break;
        }
        showPage(kShowRoom);
        if (mainCursor.cursor == kOnlineCreate) {
            // The name has to be applied before the request that creates the room.
            net->applyRoomName();
            requestCreateRoom();
            useConfigRules();
        } else {
            requestRandomRoom();
            useDefaultRules();
        }
        setSubState(6);
        net->delayLevel = 1;
        // This count runs down only once the rival is in the room, because updateOnlineRoom
        // returns before reaching it until then. The first six frames with a rival therefore
        // accept neither a delay change nor a confirm.
        onlineCooldown = 6;
        break;
    case kOnlineRules:
        GameRuleTaskInf::create(Vec3Inf{640.0f, 0.0f, 0.0f});
        // Hidden, not released; showOnlinePage replaces the sprite when the rules close.
        if (SprtInf* s = pageSprt.get())
            s->visible = 0;
        setSubState(8);
        showPage(kShowRules);
        break;
    case kOnlineRoomName:
        setSubState(4);
        startRoomNameEntry();
        break;
    default:
        setSubState(5);
        startPlayerNameEntry();
        break;
    }
}

// Serves both name entries. It only passes on confirm (1) or cancel (-1), and the page returns to
// the menu when the entry reports that it has stopped.
void TitleInf::updateOnlineNameEntry()
{
    NetworkInf* net = g_networkInf;
    const PadStateInf* all = g_padStates[3];
    // A key that types a character may also be a menu button: it types.
    if (net && all && !entryTypingKeyDown(g_entryKeys)) {
        if (all->pressed & kMenuConfirm) {
            net->setEntryCommand(1);
            g_soundCtrl.playSE(7, 0);
        } else if (all->pressed & kMenuCancel) {
            net->setEntryCommand(-1);
            g_soundCtrl.playSE(9, 0);
        }
    }
    if (!isNameEntryRunning()) {
        showOnlinePage();
        setSubState(2);
    }
    placeRows(kRowsInRoom);
}

void TitleInf::updateOnlineRoom()
{
    NetworkInf* net = g_networkInf;
    // Cleared as soon as the room is shown again, so that a later visit to this page goes through
    // the full set-up.
    returnToRoom = 0;
    if (!net) {
        // The task has gone (it ended itself): back to the menu.
        showOnlinePage();
        setSubState(2);
        return;
    }
    // Cancel is ignored while the join is still in progress.
    if (net->state != kNetJoiningRoom && titleMenuPressed(kMenuCancel)) {
        requestLeaveRoom();
        showPage(kShowMenu);
        // A return from the level page skips the set-up in sub-state 0, so the menu's item count
        // has to be restored here.
        mainCursor.itemCount = kOnlineEntries;
        mainCursor.cursor = 0;
        showOnlinePage();
        setSubState(2);
        g_soundCtrl.playSE(9, 0);
        net->setSpritesColor(0xffffffff);
        return;
    }
    placeRows(kRowsInRoom);
    if (!isRivalInRoom())
        return;
    // Repeated each frame while the rival is present, so the pages after this one start with both
    // card cursors and the sync step at 0.
    setCardMenuCursor(0, 0);
    setCardMenuCursor(1, 0);
    net->setSyncStep(0);
    // The guest's record 1 carries the host's buttons: both follow the host.
    const PadStateInf* local = g_padStates[net->side == 0 ? 2 : 1];
    const uint32_t pressed = local ? local->pressed : 0;
    if (onlineCooldown == 0) {
        if (pressed & kButtonLeft) {
            // The delay level wraps within 0..3: left from 0 gives 3, and right from 3 gives 0.
            net->delayLevel = net->delayLevel <= 0 ? 3 : net->delayLevel - 1;
            onlineCooldown = kDelayCooldown;
        } else if (pressed & kButtonRight) {
            net->delayLevel = net->delayLevel >= 3 ? 0 : net->delayLevel + 1;
            onlineCooldown = kDelayCooldown;
        }
    }
    // A change made above falls into this branch in the same frame, taking the count from 60 to
    // 59. The next change or confirm is accepted 60 frames after it, and the sprites stay grey
    // until then.
    if (onlineCooldown > 0) {
        net->setSpritesColor(0xff808080);
        --onlineCooldown;
        return;
    }
    net->setSpritesColor(0xffffffff);
    if (pressed & kMenuConfirm) {
        showPage(kShowSettled);
        setSubState(7);
        g_soundCtrl.playSE(7, 0);
    }
}

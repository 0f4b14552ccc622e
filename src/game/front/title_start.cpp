// The pages from the main menu to a started game: the VS menu, the level
// menu and the character selection, and what a game start writes.
#include "game/front/title.h"

#include "core/attach.h"
#include "core/input.h"
#include "core/interp.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "game/base/scenes.h"
#include "game/base/status.h"
#include "game/base/titlelink.h"
#include "game/base/vsrules.h"
#include "game/field/effect.h"
#include "game/front/titletables.h"
#include "game/player/ability.h"
#include "game/base/abilitycardtxt.h"
#include "game/front/abilitymenu.h"
#include "game/base/score.h"
#include "game/net/network.h"

// Runs the menu pages that lead from the VS menu to a started game. Each page is a switch over
// subState that builds its sprites, waits on pageTimer, reads the pads and then hands over with
// setState. The choices collect in g_gameData.status, and startGame turns them into stage, control
// types and cards before it asks for the game scene. mainCursor is pushed before a deeper page
// reuses it and popped on cancel, so an exit has to save what it needs from the cursor before the
// pop. In an online match onlineWait comes first on the level and character pages and can hold
// them for the frame.
const int8_t CharaSelectGrid[19][4] = {
    {17, 2, 1, 1},    {18, 4, 0, 0},    {0, 5, 4, 3},    {1, 6, 2, 4},     {1, 7, 3, 2},
    {2, 8, 7, 6},     {3, 9, 5, 7},     {4, 10, 6, 5},   {5, 11, 10, 9},   {6, 12, 8, 10},
    {7, 13, 9, 8},    {8, 14, 13, 12},  {9, 15, 11, 13}, {10, 16, 12, 11}, {11, 17, 16, 15},
    {12, 18, 14, 16}, {13, 18, 15, 14}, {14, 0, 18, 18}, {16, 1, 17, 17},
};

namespace {

using namespace titletables;

// Returns a reference, so a write through it lands directly in g_gameData.
GameStatusInf& status()
{
    return g_gameData.status;
}

// Modes 0 and 1 both count as story; a mode that is neither these nor 2 is neither story nor VS.
bool isStory()
{
    const int m = status().gameMode;
    return m == 0 || m == 1;
}

bool isVs()
{
    return status().gameMode == 2;
}

// Every mode other than 2 goes by the story unlocks, so the same character may be open in VS and
// locked in story.
bool selectable(int c)
{
    return isVs() ? isVsCharaUnlocked(c) : isStoryCharaUnlocked(c);
}

// A negative number becomes 0 and one past the end becomes the last character. The cursor indexes
// CharaSelectGrid, so an unbounded stored value would read outside the table.
int boundCharacter(int c)
{
    return c < 0 ? 0 : (c >= kCharacters ? kCharacters - 1 : c);
}

// Overwrites the rules of the running status with the configured ones. Offline VS calls it on
// leaving the VS menu and again when the character page opens; online the rules come from
// onlineWait instead.
void copyConfigRules()
{
    const ConfigInf& c = g_mother.config;
    status().vsRules = c.vsRules;
    status().sideRules[0] = c.sideRules[0];
    status().sideRules[1] = c.sideRules[1];
}

// A side's stored character, kept within the selection grid (0..18) and
// stored back.
int clampedSideCharacter(int side)
{
    SideStatusInf& s = status().sides[side != 0 ? 1 : 0];
    s.character = boundCharacter(s.character);
    return s.character;
}

// Tests current, not pressed, so a button that was already down counts too. Without a pad record
// the answer is false.
bool confirmHeld()
{
    const PadStateInf* p = g_padStates[2];
    return p && (p->current & kMenuConfirm);
}

} // namespace

// Attachment point: where the VS menu's cursor starts.
int initialVsMenuCursor()
{
    return g_vsMenuCursor;
}

// Attachment point: where the level menu's cursor starts.
int initialLevelCursor()
{
    return g_levelCursor;
}

// Attachment point: the main menu's cursor after a cancelled VS menu.
int cancelledVsMenuCursor()
{
    return kMenuVs;
}

// Attachment point: where side 0's character cursor starts.
int firstSideCharacter(int remembered)
{
    VEMO_ATTACH_PAD();
    return remembered;
}

// Attachment point: where side 1's character cursor starts.
int secondSideCharacter(int remembered)
{
    VEMO_ATTACH_PAD();
    return remembered;
}

// Keeps the value within 0..99999: -5 is stored as 0 and 100000 as 99999.
void setDifficulty(int value)
{
    status().difficulty = value < 0 ? 0 : (value > 99999 ? 99999 : value);
}

// Stores the kind in two bits of gameFlags, starting at bit 5: kind 1 gives 0x20, kind 2 gives
// 0x40 and kind 3 gives 0x60.
void setPlayKind(int kind)
{
    constexpr uint32_t kKindBits = kGameFlagMusic20 | kGameFlagMusic40;
    uint32_t& flags = g_gameData.gameFlags;
    // Looks at the kind that is about to be replaced, so it has to stand before the write below.
    // The practice spell survives only if the old kind was 2.
    if ((flags & kKindBits) != 0x40)
        status().practiceSpell = -1;
    // The old bits are cleared first, or kind 1 followed by kind 2 would leave 0x60. Only the low
    // two bits of the argument count, so 5 is stored as 1.
    flags = (flags & ~kKindBits) | ((static_cast<uint32_t>(kind) & 3) << 5);
}

// --- Input devices ------------------------------------------------------------------

void assignPlayerDevices()
{
    // Called when the character page opens and again in startGame. Without an input task nothing
    // changes.
    InputInf* in = g_inputTask;
    if (!in)
        return;
    GameStatusInf& gs = status();
    if (gs.gameMode != 2) {
        in->sideSlot[0] = 2;
        in->sideSlot[1] = 1;
        return;
    }
    // The VS default, which kinds 1 and 2 keep; kind 3 replaces it below.
    in->sideSlot[0] = 0;
    in->sideSlot[1] = 1;
    const int kind = gs.getVsKind();
    if (kind == 0) {
        // These are references, so the changes below are made to the input task's own device
        // settings and last beyond this call.
        int32_t& a = in->player1Device;
        int32_t& b = in->player2Device;
        // If one side has device 0 and the other has 0, 1 or 2, the pair becomes 1 and 2. For
        // example 0 and 2 turn into 1 and 2, while 0 and 5 stay as they are.
        if ((a == 0 && b >= 0 && b <= 2) || (b == 0 && a >= 0 && a <= 2)) {
            a = 1;
            b = 2;
        }
        // Two sides may not share a device: 1 and 1 become 1 and 2, and 5 and 5 become 5 and 0.
        if (a == b) {
            if (a == 1 || a == 2) {
                a = 1;
                b = 2;
            } else {
                b = 0;
            }
        }
    } else if (kind == 3) {
        // A missing network object counts as side 0. Slot 2 goes to the side this machine plays:
        // side 0 gives slots 2 and 1, the other side gives 1 and 2.
        const bool guest = g_networkInf && g_networkInf->side != 0;
        in->sideSlot[0] = guest ? 1 : 2;
        in->sideSlot[1] = guest ? 2 : 1;
    }
}

// A sprite holds one pending interrupt: where a page sends two in one frame
// (all labels off, then one on), the first is taken at once.

// --- Online waits ---------------------------------------------------------------------

bool TitleInf::onlineWait(int step)
{
    // True means that the calling page must do nothing more this frame. Outside an online match
    // the answer is false at once and nothing is touched.
    NetworkInf* net = g_networkInf;
    if (!status().isOnlineVersus() || !net)
        return false;
    // The network object reads the title's own counter through this pointer. The pages advance it
    // only on frames that this function lets through.
    net->gameFrame = &onlineFrames;
    if (waitNetworkSyncStep(step) == 1)
        return true;
    // Set again on each frame whose step has passed, so it starts from 60 whenever a wait begins.
    net->syncCountdown = 60;
    applyNetworkSeeds();
    if (step == 2) {
        // Both machines must play by the same rules, and side 0's count: side 0 reads what it
        // sent, side 1 what it received. Word 0 holds the shared rules, words 1 and 2 those of
        // each side.
        const int32_t* words = net->side != 0 ? net->receivedFirst.rules : net->outFirst.rules;
        status().vsRules = static_cast<uint32_t>(words[0]);
        status().sideRules[0] = static_cast<uint32_t>(words[1]);
        status().sideRules[1] = static_cast<uint32_t>(words[2]);
    }
    if (isRivalInRoom())
        return false;
    // The rival has gone: the player reads the notice, then goes back.
    setLocalPadStates();
    ++net->rivalGoneFrames;
    // The notice stays for at least 120 of these frames. After that a confirm button that is
    // merely held is enough.
    if (net->rivalGoneFrames >= 120 && confirmHeld()) {
        // The character page has several sprites, the card menus and the text box to take down;
        // the level page has only pageSprt.
        if (state == kTitleChara) {
            releaseCharaSprites();
            setState(kTitleOnline);
            mainCursor.pop();
            deleteCardMenus();
            if (g_abilityCardTxtInf)
                g_abilityCardTxtInf->deleteBox();
            mainCursor.itemCount = kCharacters;
        } else {
            releaseSprt(pageSprt);
            setState(kTitleOnline);
            mainCursor.itemCount = 4;
        }
        mainCursor.wrap = 0;
        mainCursor.cursor = 0;
    }
    // Also true on the frame that changed the state, so that the caller does not go on running the
    // page just left.
    return true;
}

// The id is cleared after the interrupt is sent, so a second call on the same id does nothing. The
// cancel paths rely on this when they release a sprite early and the common cleanup comes later.
void TitleInf::releaseSprt(SprtID& id)
{
    if (id)
        interruptSprt(id.value, 1);
    id.value = 0;
}

// --- VS menu --------------------------------------------------------------------------

void TitleInf::updateVsModeSelect()
{
    const uint32_t moved =
        titleMenuPressedOrRepeat(kButtonUp | kButtonLeft | kButtonDown | kButtonRight);
    switch (subState) {
    case 0:
        startTint(kTintMenuPage);
        mainCursor.itemCount = 5;
        mainCursor.wrap = 0;
        mainCursor.cursor = initialVsMenuCursor();
        mainCursor.setCursor(mainCursor.cursor);
        releaseSprt(pageSprt);
        ensureSprt(pageSprt, kVsMenu);
        pageSprt.interruptNow(3);
        // The labels' interrupts start at 7 in menu order, so cursor 2 sends 9.
        pageSprt.setInterrupt(mainCursor.cursor + 7);
        setSubState(1);
        break;
    case 1:
        // Input is not read until the timer passes 6, so a press during the opening frames does
        // not act on the menu.
        if (pageTimer.current > 6)
            setSubState(2);
        break;
    case 2:
        mainCursor.previousCursor = mainCursor.cursor;
        // Up and left both step back, down and right both step forward. When opposite directions
        // arrive in one frame, stepping back wins.
        if (moved & (kButtonUp | kButtonLeft))
            mainCursor.move(-1);
        else if (moved & (kButtonDown | kButtonRight))
            mainCursor.move(1);
        if (mainCursor.cursor != mainCursor.previousCursor) {
            g_soundCtrl.playSE(10, 0);
            pageSprt.interruptNow(3);
            pageSprt.setInterrupt(mainCursor.cursor + 7);
        }
        // Cancel is tested first, so it wins if both buttons are pressed in the same frame.
        if (titleMenuPressed(kMenuCancel)) {
            setSubState(4);
            g_soundCtrl.playSE(9, 0);
            releaseSprt(pageSprt);
        } else if (titleMenuPressed(kMenuConfirm)) {
            pageSprt.setInterrupt(6);
            setSubState(3);
            g_soundCtrl.playSE(7, 0);
        }
        break;
    case 3: {
        if (pageTimer.current <= 13)
            break;
        const int c = mainCursor.cursor;
        // Entries 3 and 4 open a settings page and are no way to play, so neither the VS kind nor
        // the rules are written. The cursor is remembered for the next visit.
        if (c == 4 || c == 3) {
            g_vsMenuCursor = c;
            releaseSprt(pageSprt);
            setState(c == 4 ? kTitleKeyConfig : kTitleRules);
            break;
        }
        // Only 0, 1 and 2 get here, so the cursor can be used as the kind itself.
        status().setVsKind(c);
        g_vsMenuCursor = status().vsMode;
        copyConfigRules();
        releaseSprt(pageSprt);
        // The push comes before the cursor is changed, so that a cancel on the level page can pop
        // this menu's position back.
        mainCursor.push();
        mainCursor.wrap = 1;
        mainCursor.itemCount = kCharacters;
        mainCursor.cursor = 0;
        setState(kTitleLevel);
        break;
    }
    case 4:
        if (pageTimer.current <= 5)
            break;
        // The position is read before the pop, which replaces the cursor with the main menu's. The
        // setCursor that follows has to come after the pop for the same reason.
        g_vsMenuCursor = mainCursor.cursor;
        setState(kTitleMainMenu);
        mainCursor.pop();
        mainCursor.setCursor(cancelledVsMenuCursor());
        break;
    default:
        break;
    }
}

// --- Level menu -------------------------------------------------------------------------

void TitleInf::updateLevelSelect()
{
    if (onlineWait(1))
        return;
    // Counts only frames on which the page really runs; a frame held by onlineWait has already
    // returned.
    ++onlineFrames;
    const uint32_t moved =
        titleMenuPressedOrRepeat(kButtonUp | kButtonLeft | kButtonDown | kButtonRight);
    switch (subState) {
    case 0:
        startTint(kTintMenuPage);
        mainCursor.itemCount = 4;
        mainCursor.wrap = 0;
        mainCursor.cursor = initialLevelCursor();
        mainCursor.setCursor(mainCursor.cursor);
        releaseSprt(pageSprt);
        ensureSprt(pageSprt, kLevelMenu);
        pageSprt.interruptNow(3);
        // Opening uses a second set of interrupts starting at 13, while later moves use the set
        // starting at 7: cursor 1 sends 14 here and 8 after a move.
        pageSprt.setInterrupt(mainCursor.cursor + 13);
        setSubState(1);
        break;
    case 1:
        if (pageTimer.current > 6)
            setSubState(2);
        break;
    case 2:
        mainCursor.previousCursor = mainCursor.cursor;
        if (moved & (kButtonUp | kButtonLeft))
            mainCursor.move(-1);
        else if (moved & (kButtonDown | kButtonRight))
            mainCursor.move(1);
        if (mainCursor.cursor != mainCursor.previousCursor) {
            g_soundCtrl.playSE(10, 0);
            pageSprt.interruptNow(3);
            pageSprt.setInterrupt(mainCursor.cursor + 7);
        }
        if (titleMenuPressed(kMenuCancel)) {
            setSubState(4);
            g_soundCtrl.playSE(9, 0);
            releaseSprt(pageSprt);
        } else if (titleMenuPressed(kMenuConfirm)) {
            pageSprt.setInterrupt(6);
            // The chosen label gets its own interrupt in addition to the menu's. Label ids start
            // at 7, and a label that is not found is skipped.
            if (SprtInf* label = pageSprt.findDescendant(mainCursor.cursor + 7, 0))
                interruptSprt(label->id.value, 2);
            setSubState(3);
            g_soundCtrl.playSE(7, 0);
        }
        break;
    case 3:
        if (pageTimer.current < 14)
            break;
        releaseSprt(pageSprt);
        setState(kTitleChara);
        // Taken from the cursor before it is set to 0 below. The remembered cursor is then read
        // back from the stored difficulty.
        setDifficulty(mainCursor.cursor);
        g_levelCursor = readDifficulty(g_gameData);
        mainCursor.push();
        mainCursor.wrap = 1;
        mainCursor.itemCount = kCharacters;
        mainCursor.cursor = 0;
        break;
    case 4:
        if (pageTimer.current <= 5)
            break;
        // The way back depends on how the page was reached: kind 3 returns to the online page,
        // other VS kinds to the VS menu, and story to the main menu.
        setState(isVs() ? (status().vsMode == 3 ? kTitleOnline : kTitleVsMenu) : kTitleMainMenu);
        // A cancel keeps the level as well. This must stand before the pop, after which the cursor
        // belongs to another page.
        setDifficulty(mainCursor.cursor);
        g_levelCursor = mainCursor.cursor;
        mainCursor.pop();
        onlineFrames = 0;
        break;
    default:
        break;
    }
}

// --- Character selection ----------------------------------------------------------------

bool TitleInf::sideChooses(int side) const
{
    // In story only side 0 chooses; openCharaPage marks side 1 as chosen from the start.
    if (isStory())
        return side == 0;
    const int kind = g_gameData.status.vsMode;
    // Kinds 0 and 3 let both sides choose at the same time.
    if (kind == 0 || kind == 3)
        return true;
    // One after the other: side 0 until it has chosen, then side 1.
    return side == 0 ? !chosen[0] : chosen[0] != 0;
}

// Gives the index into g_padStates that a side is read from. Kinds 0 and 3 use one record per
// side; the others use a single record for both, so one player picks the two characters in turn.
// Kind 4 takes record 2, the rest record 0.
int TitleInf::sideRecord(int side) const
{
    if (isStory())
        return 0;
    const int kind = g_gameData.status.vsMode;
    if (kind == 0 || kind == 3)
        return side;
    return kind == 4 ? 2 : 0;
}

namespace {

// -1 means that the side has no label, as for side 1 in story. Kind 1 labels only side 1 as CPU,
// kind 2 labels both.
int sideLabelScript(int side)
{
    if (isStory())
        return side == 0 ? kSideLabel1P : -1;
    const int kind = g_gameData.status.vsMode;
    if (side == 0)
        return kind == 2 ? kSideLabelCpu1 : kSideLabel1P;
    return kind == 1 || kind == 2 ? kSideLabelCpu2 : kSideLabel2P;
}

int sideFrameScript(int side)
{
    if (isStory())
        return side == 0 ? kFrameStory : -1;
    return side == 0 ? kFrameLeft : kFrameRight;
}

// The label script decides this for labels, portraits and icon marks alike, so story's unused side
// 1 stays out of all of them.
bool sideShown(int side)
{
    return sideLabelScript(side) >= 0;
}

} // namespace

void TitleInf::openCharaPage()
{
    assignPlayerDevices();
    GameStatusInf& gs = status();
    if (isStory()) {
        // With side 1 already marked as chosen, side 0's confirm finds both sides done and the
        // game start follows at once.
        chosen[0] = 0;
        chosen[1] = 1;
        // Only the low eight bits are replaced: 0x1234 becomes 0x1240. Each side's rules below
        // lose their low six bits to 0x0C in the same way, so 0xFF becomes 0xCC.
        gs.vsRules = (gs.vsRules & ~0xFFu) | 0x40u;
        gs.sideRules[0] = (gs.sideRules[0] & ~0x3Fu) | 0x0Cu;
        gs.sideRules[1] = (gs.sideRules[1] & ~0x3Fu) | 0x0Cu;
    } else {
        chosen[0] = chosen[1] = 0;
        // The online rules were already written by onlineWait earlier in this frame; copying the
        // configuration here would replace them.
        if (gs.vsMode == 3)
            returnToRoom = 1;
        else
            copyConfigRules();
    }
    for (int s = 0; s < 2; ++s) {
        MenuSelectInf& c = charaCursor[s];
        c.itemCount = kCharacters;
        c.wrap = 1;
        c.cursor = s == 0 ? firstSideCharacter(clampedSideCharacter(0))
                          : secondSideCharacter(clampedSideCharacter(1));
        // A locked character falls back to the side's own number, 0 or 1, so two fallbacks do not
        // land on the same icon.
        if (!selectable(c.cursor))
            c.cursor = s;
    }
    ensureSprt(charaList, kCharaList);
    for (int s = 0; s < 2; ++s)
        if (sideFrameScript(s) >= 0)
            ensureSprt(charaFrames[s], sideFrameScript(s));
    ensureSprt(backdrop, kCharaBackdrop);
    // Runs after the list is created, because the icons are looked up among its descendants.
    // Locked ones are sent interrupt 2.
    for (int k = 0; k < kCharacters; ++k)
        if (!selectable(k))
            if (SprtInf* icon = charaList.findDescendant(kIconFirst + k, 0))
                interruptSprtNow(icon->id.value, 2);
    // Goes straight to step 2; this page has no step 1.
    setSubState(2);
    startTint(kTintCharaPage);
}

void TitleInf::placeSideLabels(bool glide)
{
    // Side 1 must be shown as well, or story's single label would be pushed aside by a cursor
    // nobody sees.
    const bool same = charaCursor[0].cursor == charaCursor[1].cursor && sideShown(1);
    for (int s = 0; s < 2; ++s) {
        SprtInf* label = charaLabels[s].get();
        SprtInf* icon =
            charaList ? charaList.findDescendant(kIconFirst + charaCursor[s].cursor, 0) : nullptr;
        if (!label || !icon)
            continue;
        // The icons are the list's children, placed by their own scripts:
        // the label goes where its icon is drawn.
        Vec3Inf at;
        icon->getRawWorldPos(&at);
        at.y -= 8.0f;
        // With both sides on one icon the labels part by 8: an icon at x 100 puts them at 96 and
        // 104.
        if (same)
            at.x += s == 0 ? -4.0f : 4.0f;
        // A sprite is drawn at its entity position plus the position its
        // interpolator steps: the glide moves the latter, from where the
        // label stands, so that the sum ends above the icon.
        Vec3Inf& stepped = label->flags & kSprtUseOffset ? label->posOffset : label->pos;
        // The target is an offset from the entity position. With the entity at x 100 and the
        // icon's spot at 148, the glide runs to 48. It starts from the present offset, so a move
        // made during a glide continues without a jump.
        if (glide) {
            const Vec3Inf to{at.x - label->entityPos.x, at.y - label->entityPos.y,
                             at.z - label->entityPos.z};
            interpStartVec3(label->posInterp, 8, 4, stepped, to);
            label->interpsMayRun = 1;
        } else {
            // Placing at once stops a running glide, clears the offset and puts the whole position
            // in entityPos, the base from which later glides are measured.
            label->posInterp.duration = 0;
            stepped = Vec3Inf{};
            label->entityPos = at;
        }
    }
}

void TitleInf::showCharaPortraits()
{
    for (int s = 0; s < 2; ++s) {
        if (!sideShown(s))
            continue;
        charaFrames[s].setInterrupt(charaCursor[s].cursor + 7);
        // Both sides send to the same list sprite in this loop, so each interrupt is taken at
        // once; otherwise the second would replace the first. Character 5 sends 12.
        charaList.interruptNow(charaCursor[s].cursor + 7);
    }
    // Story shows the clear mark and stops here, so cardMenus are created only in VS.
    if (isStory()) {
        if (isStoryCleared(charaCursor[0].cursor))
            ensureSprt(clearMark, kClearMark);
        return;
    }
    const int rule = vsrules::cardRule(status().vsRules);
    for (int s = 0; s < 2; ++s)
        cardMenus[s] = AbilityMenuInf::create(s, Vec3Inf{320.0f, 400.0f, 0.0f}, rule + 3);
    if (g_abilityCardTxtInf)
        g_abilityCardTxtInf->createCompactSprites();
    for (int s = 0; s < 2; ++s)
        if (AbilityMenuInf* m = cardMenus[s]) {
            m->setCharacter(charaCursor[s].cursor);
            m->setActive(1);
            m->setRecord(sideRecord(s));
        }
}

void TitleInf::moveCharaCursor(int side, int to)
{
    const int other = 1 - side;
    const int from = charaCursor[side].cursor;
    charaCursor[side].cursor = to;
    g_soundCtrl.playSE(10, 0);
    if (AbilityMenuInf* m = cardMenus[side])
        m->setCharacter(to);
    // The old icon is switched off only if the other side is not still on it. Moving from 5 to 8
    // sends 42 at once, then leaves 15 pending.
    if (!(charaCursor[other].cursor == from && sideShown(other)))
        charaList.interruptNow(from + 37);
    charaList.setInterrupt(to + 7);
    charaFrames[side].interruptNow(3);
    // On a locked character the frame keeps interrupt 3 and shows no portrait.
    if (selectable(to))
        charaFrames[side].setInterrupt(to + 7);
    if (isStory()) {
        releaseSprt(clearMark);
        if (isStoryCleared(to))
            ensureSprt(clearMark, kClearMark);
    }
    placeSideLabels(true);
}

void TitleInf::deleteCardMenus()
{
    // The loop variable is a reference, so the stored pointers become null and the function can be
    // called again on a later exit.
    for (AbilityMenuInf*& m : cardMenus) {
        delete m;
        m = nullptr;
    }
}

void TitleInf::releaseCharaSprites()
{
    releaseSprt(charaList);
    releaseSprt(charaFrames[0]);
    releaseSprt(charaFrames[1]);
    releaseSprt(charaLabels[0]);
    releaseSprt(charaLabels[1]);
    releaseSprt(backdrop);
    releaseSprt(clearMark);
}

void TitleInf::updateCharaSelect()
{
    if (onlineWait(2))
        return;
    ++onlineFrames;
    switch (subState) {
    case 0:
        openCharaPage();
        break;
    case 2:
        // An exact test, so the labels are created and placed once, without a glide. Their icons
        // must exist by then, as the position is taken from them.
        if (pageTimer.current == 15) {
            for (int s = 0; s < 2; ++s)
                if (sideShown(s))
                    ensureSprt(charaLabels[s], sideLabelScript(s));
            placeSideLabels(false);
        }
        if (pageTimer.current > 30) {
            setSubState(3);
            showCharaPortraits();
        }
        break;
    case 3: {
        // While the result is 1, all input of the page is held back.
        if (popUnlockNotice() == 1)
            break;
        const int kind = status().vsMode;
        const int rule = vsrules::cardRule(status().vsRules);
        // Who chooses is decided once for the frame: the confirm that ends
        // side 0's choice does not also choose for side 1.
        const bool chooses[2] = {sideChooses(0), sideChooses(1)};
        // Only kinds where the sides choose in turn pass the active card menu from one side to the
        // other. With kinds 0 and 3 both stay active, as showCharaPortraits set them.
        if (isVs() && (rule == 2 || rule == 3) && kind != 0 && kind != 3)
            for (int s = 0; s < 2; ++s)
                if (cardMenus[s])
                    cardMenus[s]->setActive(sideChooses(s) ? 1 : 0);
        // The loop ends as soon as a side changes the step, so a cancel by side 0 is not followed
        // by side 1's input in the same frame.
        for (int s = 0; s < 2 && subState == 3; ++s) {
            const PadStateInf* pad = g_padStates[sideRecord(s)];
            if (!pad)
                continue;
            if (chosen[s]) {
                // A side that has chosen may take it back while the other chooses.
                if (chooses[s] && (pad->pressed & kMenuCancel)) {
                    chosen[s] = 0;
                    charaFrames[s].setInterrupt(3);
                    g_soundCtrl.playSE(9, 0);
                }
                continue;
            }
            if (!chooses[s])
                continue;
            const uint32_t moved = pad->pressed | pad->repeatFast;
            // While the slow button is held the directions leave the character cursor alone;
            // confirm and cancel still work.
            if (!(pad->current & kButtonSlow)) {
                // The order must match the columns of CharaSelectGrid: up, down, left, right. From
                // character 0 these lead to 17, 2, 1 and 1.
                static constexpr uint32_t kDirs[4] = {kButtonUp, kButtonDown, kButtonLeft,
                                                      kButtonRight};
                // At most one move per frame, with up tried first, so a diagonal does not jump
                // twice.
                for (int d = 0; d < 4; ++d)
                    if (moved & kDirs[d]) {
                        moveCharaCursor(s, CharaSelectGrid[charaCursor[s].cursor][d]);
                        break;
                    }
            }
            if (pad->pressed & kMenuConfirm) {
                if (selectable(charaCursor[s].cursor)) {
                    charaFrames[s].setInterrupt(6);
                    chosen[s] = 1;
                    g_soundCtrl.playSE(7, 0);
                    // Whichever side confirms last starts the game. In story this holds at the
                    // first confirm.
                    if (chosen[1 - s]) {
                        setSubState(4);
                        break;
                    }
                } else {
                    g_soundCtrl.playSE(16, 0);
                }
            } else if (pad->pressed & kMenuCancel) {
                const bool sequential = isVs() && kind != 0 && kind != 3;
                // Hands the choice back to side 0 and stays on the page; side 1's cursor keeps its
                // place.
                if (sequential && s == 1) {
                    chosen[0] = 0;
                    charaFrames[0].setInterrupt(3);
                    g_soundCtrl.playSE(9, 0);
                } else {
                    setSubState(5);
                    g_soundCtrl.playSE(9, 0);
                    // The list goes at once; leaveCharaPage releases the rest when its wait is
                    // over.
                    releaseSprt(charaList);
                    break;
                }
            }
        }
        break;
    }
    case 4:
        // The effect is shown once, at frame 10, and is left out if side 0 has no effect object.
        // The start at frame 40 does not depend on it.
        if (pageTimer.current == 10)
            if (EffectInf* e = sideTaskRow(0)->effect) {
                e->spawnDefaultEffect(&startEffect);
                startEffect.setInterrupt(7);
            }
        if (pageTimer.current >= 40)
            startGame();
        break;
    case 5:
        leaveCharaPage();
        break;
    default:
        break;
    }
}

void TitleInf::leaveCharaPage()
{
    // Called every frame of step 5 and does nothing until the timer reaches 6.
    if (pageTimer.current < 6)
        return;
    releaseCharaSprites();
    setState(kTitleLevel);
    mainCursor.pop();
    deleteCardMenus();
    if (g_abilityCardTxtInf)
        g_abilityCardTxtInf->deleteBox();
    // The characters are stored on a cancel too, so that the page opens on them the next time.
    for (int s = 0; s < 2; ++s)
        status().sides[s].setCharacter(charaCursor[s].cursor);
    onlineFrames = 0;
}

void TitleInf::startGame()
{
    GameStatusInf& gs = status();
    mainCursor.push();
    gs.musicMark = -1;
    deleteCardMenus();
    if (g_abilityCardTxtInf)
        g_abilityCardTxtInf->deleteBox();
    setState(kTitleLeave);
    // Slots are worked out again here from the mode and kind that are now final.
    assignPlayerDevices();
    // Empties both sides' cards and skips a side without an ability object. It has to run before
    // the start cards are added, or they would be lost.
    auto resetCards = [] {
        for (int s = 0; s < 2; ++s)
            if (AbilityInf* a = sideTaskRow(s)->ability)
                a->resetCards(0, nullptr);
    };
    if (isStory()) {
        gs.sides[0].controlType = 0;
        gs.sides[1].controlType = 1;
        gs.stage = gs.startStage = 1;
        resetCards();
    } else {
        gs.stage = gs.startStage = 0;
        resetCards();
        const int rule = vsrules::cardRule(gs.vsRules);
        // Rule 0 gives no start card. Any other rule adds one per side: a drawn card under rule 1,
        // the stored one otherwise.
        if (rule != 0) {
            // The remainder gives a card from 0 to 38. Side 0 always draws first from g_randGame,
            // so equal seeds give both machines the same pair.
            if (rule == 1)
                for (int s = 0; s < 2; ++s)
                    gs.sides[s].setStartCard(static_cast<int>(rand32(g_randGame) % 39u));
            for (int s = 0; s < 2; ++s)
                if (AbilityInf* a = sideTaskRow(s)->ability)
                    a->addCard(gs.sides[s].getStartCard(), 1);
        }
        // Indexed by kind, then by side; 1 stands for a side labelled as CPU on the character
        // page.
        static constexpr int kControls[3][2] = {{0, 0}, {0, 1}, {1, 1}};
        const int kind = gs.getVsKind();
        // The table has rows only for kinds 0 to 2. Higher kinds, such as online, keep the control
        // types they have.
        if (kind <= 2) {
            gs.sides[0].controlType = kControls[kind][0];
            gs.sides[1].controlType = kControls[kind][1];
        }
    }
    // Replaces the startStage of both branches; only stage still differs, 1 in story and 0 in VS.
    gs.startStage = 1;
    for (int s = 0; s < 2; ++s)
        gs.sides[s].setCharacter(charaCursor[s].cursor);
    g_titleEntryMode = 3;
    for (int32_t& m : gs.metRivals)
        m = 0;
    g_mother.nextScene = kSceneGame;
    // The music fades only if neither kind bit is set, that is, after setPlayKind(0).
    if (!(g_gameData.gameFlags & (kGameFlagMusic20 | kGameFlagMusic40)))
        fadeBgm(0.05f);
}

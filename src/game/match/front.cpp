/*
 * Runs the display over a round of play: life and bomb icons, win markers, the boss timer, round
 * results and dialogue. A thread preloads the sprite file; create() waits for it through init(),
 * which also loads the dialogue files, and enable() then opens with a dialogue or the round's
 * backdrop. On each frame update() advances the dialogue first and then both side blocks, whose
 * roundResult() starts the closing dialogue or names the next scene. The rest of the game reaches
 * the display through free functions that do nothing while g_frontInf is null.
 */
#include "game/match/front.h"

#include "core/frameorder.h"
#include "core/fileio.h"
#include "core/log.h"
#include "core/random.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtenv.h"
#include "core/window.h"
#include "game/base/ascii.h"
#include "game/enemy/enemy.h"
#include "game/match/game.h"
#include "game/base/gamemsg.h"
#include "game/stage/msgmsg.h"
#include "game/base/gametables.h"
#include "game/base/scenes.h"
#include "game/player/bomb.h"
#include "game/player/card.h"
#include "game/base/pauselink.h"
#include "game/player/player.h"
#include "game/match/stageclear.h"
#include "game/base/status.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <new>

ThreadInf g_frontPreloadThread;
// Written by the preload thread and polled by init() on another, so both this and the result are
// atomic.
std::atomic<int> g_frontPreloadDone{0};
std::atomic<int> g_frontPreloadResult{0};
FrontInf* g_frontInf = nullptr;

// ---- what the rooms of play ask of the display (game/base/matchlink.h) ---------

bool hudExists()
{
    return g_frontInf != nullptr;
}

bool dialogueRunning()
{
    return g_frontInf && g_frontInf->hasMsg();
}

bool dialogueHolds()
{
    // A running dialogue holds until msgRelease is nonzero. releaseMsg() puts it back to 0, so the
    // next dialogue starts out holding.
    return g_frontInf && g_frontInf->hasMsg() && g_frontInf->msgRelease == 0;
}

void startDialogue(int side, int entry)
{
    if (g_frontInf)
        g_frontInf->startMsg(side, entry);
}

void hudRefreshLives(int side)
{
    if (g_frontInf)
        g_frontInf->refreshLives(g_frontInf->hud[side != 0 ? 1 : 0]);
}

void hudRefreshBombs(int side)
{
    if (g_frontInf)
        g_frontInf->refreshBombs(g_frontInf->hud[side != 0 ? 1 : 0]);
}

void setBossTimer(int side, int32_t seconds, int32_t hundredths)
{
    if (!g_frontInf)
        return;
    // Any side other than 0 counts as side 1. The values are only stored here; bossTimer() and
    // drawTexts() read them on their next pass.
    HudSideInf& hud = g_frontInf->hud[side != 0 ? 1 : 0];
    hud.bossSeconds = seconds;
    hud.bossHundredths = hundredths;
}

void interruptBossTimer(int side, int n)
{
    if (!g_frontInf)
        return;
    HudSideInf& hud = g_frontInf->hud[side != 0 ? 1 : 0];
    hud.timerTens.interruptNow(n);
    hud.timerUnits.interruptNow(n);
}

void setHudScriptWord(int32_t n)
{
    if (g_frontInf)
        g_frontInf->scriptWord = n;
}

void setLifeMarker(int bar, int mark, float position, int32_t kind)
{
    // Calls with a bar or marker number outside the table are dropped, so callers need no check of
    // their own.
    if (!g_frontInf || bar < 0 || bar >= FrontInf::kLifeBars || mark < 0 ||
        mark >= FrontInf::kLifeMarkers)
        return;
    LifeMarkerInf& m = g_frontInf->lifeMarkers[bar][mark];
    m.position = position;
    m.kind = kind;
}

namespace {

// A manager's task flag that stops its boss timer from showing.
constexpr uint32_t kManagerTimerStopped = 0x1;
// Buttons that end the round-end wait or confirm.
constexpr uint32_t kConfirmButtons = kButtonShot | kButtonEnter;

int sidePan(int side)
{
    return side ? 520 : -520;
}

void interruptNow(SprtID& id, int n)
{
    interruptSprtNow(id.value, n);
}

int requestedTitle()
{
    return (g_mother.runFlags & kRunAltExit) ? kSceneAltExit : kSceneTitle;
}

bool isVersus()
{
    return getGameStatus()->getGameMode() == 2;
}

int roundFrame()
{
    // Without a game the round stands at frame 0, which keeps roundResult() from reaching any of
    // its steps.
    return g_gameInf ? g_gameInf->roundTimer.current : 0;
}

SprtGroupInf* fontFile()
{
    return g_asciiInf ? g_asciiInf->getFontGroup() : nullptr;
}

// The x of round-win marker i, in a layout of twice the screen's size (the
// marker script halves it).
float markerX(int side, int i)
{
    // Markers grow inwards from the outer edges. Marker 2 gives 96 on side 0 and 1184 on side 1,
    // which the script halves to 48 and 592.
    return static_cast<float>(side ? 2 * (624 - 16 * i) : 2 * (16 + 16 * i));
}

// Bombs and pieces as the icons read them.
int shownBombs(SideStatusInf& st)
{
    return clampStatusField(st.bombs, 0, 10);
}
int shownPieces(SideStatusInf& st)
{
    return clampStatusField(st.bombPieces, 0, 10);
}

} // namespace

unsigned __stdcall preloadFrontThread(void*)
{
    SprtGroupInf* g = preloadAnim(FrontInf::kSlot, "front.anm");
    const bool ok = g && g->ready();
    // A quit ends the wait early; that is no damage to report.
    if (!ok && !sprtQuitRequested())
        logPrintf("%s", kMsgDataBroken);
    // The display waits on the flag either way; a failure is its result.
    g_frontPreloadResult = ok ? 0 : 1;
    // Raised only after the result is stored, so whoever sees this flag set also finds the result
    // that belongs to it.
    g_frontPreloadDone = 1;
    g_frontPreloadThread.running = 0;
    return ok ? 0 : 1;
}

void startFrontPreload()
{
    // The previous run is stopped before the flags are cleared; otherwise it could raise the done
    // flag on behalf of the new one.
    g_frontPreloadThread.stop();
    g_frontPreloadDone = 0;
    g_frontPreloadResult = 0;
    g_frontPreloadThread.start(&preloadFrontThread, nullptr);
}

void stopFrontPreload()
{
    g_frontPreloadThread.stop();
}

void FrontInf::hideOverlaySprites()
{
    // Starts at 1: entry 0 of extraSprts is left as it is, here and in showOverlaySprites().
    for (int i = 1; i < 3; ++i)
        if (extraSprts[i].get())
            extraSprts[i].hide();
}

void FrontInf::showOverlaySprites()
{
    for (int i = 1; i < 3; ++i)
        if (extraSprts[i].get())
            extraSprts[i].show();
}

int roundBackdropScript(int rule, int played)
{
    // Rule 1 steps through 351, 355 and 367, so its third round already gets the script that the
    // other rules keep for their fifth.
    if (rule == 1)
        return played <= 0 ? 351 : (played == 1 ? 355 : 367);
    // Four scripts lie between one round and the next: with 2 played the result is 351 + 8 = 359.
    // Counts outside 0 to 4 take the nearest end.
    if (rule == 2 || rule == 3)
        return played < 0 ? 351 : (played > 4 ? 367 : 351 + 4 * played);
    return kFrontBackdropScript;
}

int roundResultScript(bool winner, int kind)
{
    static constexpr int kWinner[4] = {334, 337, 340, 346};
    static constexpr int kLoser[4] = {343, 344, 345, 346};
    // The mask keeps the index inside the tables. Kind 3 gives 346 in both, so the winner makes no
    // difference there.
    const int k = kind & 3;
    return winner ? kWinner[k] : kLoser[k];
}

// --- The display --------------------------------------------------------------

FrontInf::FrontInf()
{
    timerSet(hudTimer, 0);
    hud[1].side = 1;
}

FrontInf* FrontInf::create()
{
    FrontInf* f = new (std::nothrow) FrontInf();
    if (!f)
        return nullptr;
    // Must be set before init(), because HudSideInf::init() finds the display through this pointer
    // and makes no icons without it. If init() fails, the destructor clears it again.
    g_frontInf = f;
    if (f->init() != 0) {
        delete f;
        return nullptr;
    }
    return f;
}

int FrontInf::init()
{
    // The preload of boot; a quit ends the wait and the build with it.
    while (!g_frontPreloadDone) {
        if (g_mother.runFlags & (kRunQuit | kRunQuit2))
            return -1;
        Sleep(10);
    }
    // A versus game needs a dialogue file for each side; the other modes use side 0's alone.
    if (isVersus()) {
        if (loadMsgFile(0) != 0 || loadMsgFile(1) != 0)
            return -1;
    } else {
        if (loadMsgFile(0) != 0)
            return -1;
        // Comes after loadMsgFile(0), since the candidates are read from that file's stage words.
        // A follow-on or continued game keeps the rival it already has.
        if (!(g_gameData.gameFlags & (kGameFlagFollowOn | kGameFlagContinued)))
            pickStoryRival();
    }
    frontFile = loadAnimAnyThread(kSlot, "front.anm");
    if (!frontFile || !frontFile->ready()) {
        // Cleared so that later checks of frontFile can take non-null to mean a file that is
        // ready.
        frontFile = nullptr;
        logError("%s", kMsgDataBroken);
        return -1;
    }
    timerSet(hudTimer, 0);
    shownScore = getSideStatus(0)->score;
    rollStep = 0;
    calcNode = newCalcNode(&FrontInf::update, kCalcFront, this);
    drawNode = newDrawNode(&FrontInf::drawTexts, kDrawFrontTexts, this);
    overlayNode = newDrawNode(&FrontInf::drawOverlay, kDrawFrontOverlay, this);
    // The blocks create their icons from frontFile, so they are set up only once it is loaded.
    hud[0].init(0);
    hud[1].init(1);
    return 0;
}

FrontInf::~FrontInf()
{
    // The dialogue goes before msgFiles are emptied, because its player was given a pointer into
    // their bytes.
    releaseMsg();
    for (MsgFile& f : msgFiles)
        f = MsgFile{};
    for (HudSideInf& h : hud)
        h.deleteSprites();
    for (SprtID& s : scriptSprts)
        s.deleteSprt();
    for (SprtID& s : extraSprts)
        s.deleteSprt();
    frameSprt.deleteSprt();
    pendingSprt.deleteSprt();
    // This class added the overlay node itself, with this object as owner, so it takes the node
    // out of the chain itself too.
    removeChainNodeLocked(g_funcCtrl, overlayNode);
    overlayNode = nullptr;
    // Sweeps up whatever sprites of the group are left after the known handles have been deleted.
    if (g_sprtCtrl)
        if (SprtGroupInf* g = g_sprtCtrl->group(kSlot))
            g_sprtCtrl->deleteSprtsOfGroup(g);
    if (g_frontInf == this)
        g_frontInf = nullptr;
}

void FrontInf::enable()
{
    TaskInf::enable();
    // The overlay node is this class's own addition and is switched on separately from the base
    // class's enable().
    if (overlayNode)
        overlayNode->flags |= kNodeEnabled;
    if (frontFile)
        frontFile->createSprt(&frameSprt, kFrontFrameScript, nullptr, 0.0f, -1, 0, nullptr);
    hud[0].refreshAll(*this);
    hud[1].refreshAll(*this);
    if (pendingSprt) {
        interruptSprt(pendingSprt.value, 1);
        // The handle is forgotten after the interrupt, so the sprite finishes by its own script
        // and the destructor no longer deletes it.
        pendingSprt.value = 0;
    }
    GameStatusInf& gs = *getGameStatus();
    if (gs.getGameMode() == 0 && !(g_gameData.gameFlags & kGameFlagFollowOn)) {
        startMsg(0, pickStoryMsgEntry(0));
        // startMsg() may start nothing, for instance when the entry lies outside the table, so the
        // player has to be checked.
        if (msgPlayer)
            msgPlayer->wait = 60;
    } else {
        createRoundBackdrop();
    }
}

void FrontInf::createRoundBackdrop()
{
    GameStatusInf& gs = *getGameStatus();
    // The rule sits in bits 4 and 5: a vsRules of 0x20 gives rule 2.
    const int rule = static_cast<int>((gs.vsRules >> 4) & 0x3);
    int script = kFrontBackdropScript;
    // Rounds played are counted as the wins of both sides, so at one win each the count is 2. Rule
    // 0 keeps the default script.
    if (gs.getGameMode() == 2 && rule != 0)
        script = roundBackdropScript(rule, gs.sides[0].getWins() + gs.sides[1].getWins());
    if (!frontFile)
        return;
    for (int s = 0; s < 2; ++s) {
        frontFile->createSprt(&hud[s].roundSprt, script, nullptr, 0.0f, -1, 0, nullptr);
        // Both sides share one script; interrupt 7 or 8 tells it which side it belongs to.
        interruptNow(hud[s].roundSprt, 7 + s);
    }
}

int FrontInf::loadMsgFile(int side)
{
    GameStatusInf& gs = *getGameStatus();
    const bool versus = isVersus();
    if (!versus && side != 0)
        return 0;
    MsgFile& f = msgFiles[side != 0 ? 1 : 0];
    // Emptied first, so a failed load leaves no entries of an earlier character behind.
    f = MsgFile{};
    // Character 19 has no dialogue file of its own.
    const int c = gs.sides[side != 0 ? 1 : 0].getCharacter();
    char name[16];
    // Character 3 reads "pl03vs.msg" in versus and "pl03st.msg" otherwise.
    std::snprintf(name, sizeof name, "pl%02d%s.msg", c, versus ? "vs" : "st");
    size_t size = 0;
    uint8_t* bytes = c < gametables::kCharacters ? loadFile(name, &size, 0) : nullptr;
    if (!bytes) {
        logError("%s", kMsgDataBroken);
        return -1;
    }
    // The file keeps its own copy, and the parsed entries are offsets into it. The bytes must not
    // change without parsing them again.
    f.bytes.assign(bytes, bytes + size);
    std::free(bytes);
    std::string reason;
    if (!parseMsgFile(f.bytes.data(), f.bytes.size(), f.info, &reason)) {
        logError("%s", kMsgDataBroken);
        logError(kMsgDialogueReason, name, reason.c_str());
        f = MsgFile{};
        return -1;
    }
    return 0;
}

// Picks a random rival among those the stage's word allows, leaving out the ones already met. Sets
// the stage's background on the way.
void FrontInf::pickStoryRival()
{
    GameStatusInf& gs = *getGameStatus();
    const int stage = gs.getStage();
    // Stages beyond the file's words have no candidate.
    uint32_t word = 0;
    if (stage >= 0 && stage < kMsgStages) {
        word = msgFiles[0].info.stageWords[stage];
        gs.setBackground(msgBackground(word));
    }
    uint32_t met = 0;
    // Each used slot of metRivals holds one character's bit, and 0 marks a free slot. Character 0
    // is stored as 1, so it can't be mistaken for a free one.
    for (int32_t m : gs.metRivals)
        met |= static_cast<uint32_t>(m);
    const uint32_t candidates = word & kMsgRivalMask & ~met;
    const int count = std::popcount(candidates);
    int rival = 0;
    if (count > 0) {
        // Draws which of the set bits to take. With bits 2, 5 and 9 allowed and 5 already met,
        // count is 2; a draw of 1 passes over 2 and picks 9.
        uint32_t r = rand32(g_randGame) % static_cast<uint32_t>(count);
        for (int c = 0; c < gametables::kCharacters; ++c) {
            if (!(candidates & (1u << c)))
                continue;
            if (r-- == 0) {
                rival = c;
                break;
            }
        }
        // The choice goes into the first free slot; if none is free it is not recorded.
        for (int32_t& m : gs.metRivals) {
            if (m == 0) {
                m = static_cast<int32_t>(1u << rival);
                break;
            }
        }
    }
    // With no candidate this is character 0, and nothing is added to metRivals.
    gs.sides[1].setCharacter(rival);
}

void FrontInf::releaseMsg()
{
    if (msgPlayer)
        msgPlayer->release();
    delete msgPlayer;
    msgPlayer = nullptr;
    msgRelease = 0;
}

void FrontInf::startMsg(int side, int entry)
{
    // -2 is no dialogue but a request to move on at once. Side 0's card decides between the
    // continue menu and the stage's end, and a dialogue already running is not released here.
    if (entry == -2) {
        const CardInf* card = sideTaskRow(0)->card;
        if (card && (card->cardFlags & kCardEndSound))
            openContinueMenu();
        else
            endStage();
        return;
    }
    // The old dialogue goes even if the new entry then turns out to be outside the table.
    releaseMsg();
    const int s = side != 0 ? 1 : 0;
    // In mode 0 both sides speak from file 0, the one that init() loaded.
    const int fileSide = getGameStatus()->getGameMode() == 0 ? 0 : s;
    const MsgFile& file = msgFiles[fileSide];
    // Entries beyond the table start nothing.
    if (entry < 0 || static_cast<size_t>(entry) >= file.info.entries.size())
        return;
    MsgInf* m = new (std::nothrow) MsgInf();
    if (!m)
        return;
    m->entry = entry;
    m->fileSide = fileSide;
    m->row = sideTaskRow(s);
    msgPlayer = m;
    // script is an offset into the file, so the player gets a pointer into file.bytes, which has
    // to outlive it.
    m->init(file.bytes.data() + file.info.entries[static_cast<size_t>(entry)].script);
}

// A dialogue that ends after a decided round moves the game on.
void FrontInf::endMsg()
{
    releaseMsg();
    // Before the round is decided a finished dialogue is just released and play goes on.
    if (!isRoundOver())
        return;
    // Versus is tested first: there a win by side 1 is an ordinary result and must not open the
    // continue menu.
    if (isVersus())
        g_mother.nextScene = requestedTitle();
    else if (anyPlayFlag(kPlaySide1Won))
        openContinueMenu();
    else
        endStage();
}

void FrontInf::refreshLives(HudSideInf& h)
{
    SideStatusInf* st = h.row ? h.row->status : nullptr;
    if (!st)
        return;
    const int lives = st->getLives();
    const int slots = st->getLifeCap();
    // With 2 lives and a cap of 4, icons 0 and 1 get interrupt 2 and icons 2 and 3 get 3. The last
    // life sends icon 0 a further 7.
    for (int i = 0; i < slots && i < HudSideInf::kIcons; ++i)
        interruptNow(h.lifeIcons[i], i < lives ? 2 : 3);
    if (lives == 1)
        interruptNow(h.lifeIcons[0], 7);
}

// Fills the column from icon 0: whole bombs, then one icon for a bomb in use, then one for pieces,
// and the rest empty. With 2 bombs, one in use and 1 piece, icons 0 and 1 are whole, icon 2 gets
// 7, icon 3 gets 2 and then 18, and the others get 3.
void FrontInf::refreshBombs(HudSideInf& h)
{
    SideStatusInf* st = h.row ? h.row->status : nullptr;
    if (!st)
        return;
    const int bombs = shownBombs(*st);
    int i = 0;
    for (; i < bombs && i < HudSideInf::kIcons; ++i) {
        interruptNow(h.bombIcons[i], 20);
        interruptNow(h.bombIcons[i], 2);
    }
    const BombInf* bomb = h.row->bomb;
    if (bomb && bomb->busy == 1 && i < HudSideInf::kIcons)
        interruptNow(h.bombIcons[i++], 7);
    const int pieces = shownPieces(*st);
    if (pieces > 0 && i < HudSideInf::kIcons) {
        interruptNow(h.bombIcons[i], 2);
        interruptNow(h.bombIcons[i++], 17 + pieces);
    }
    for (; i < HudSideInf::kIcons; ++i)
        interruptNow(h.bombIcons[i], 3);
}

int FrontInf::update(void* owner)
{
    FrontInf* f = static_cast<FrontInf*>(owner);
    if (MsgInf* m = f->msgPlayer) {
        if (m->update() == 0)
            timerTick(m->frameTimer);
        else
            f->endMsg();
    }
    f->hud[0].update(*f);
    f->hud[1].update(*f);
    timerTick(f->hudTimer);
    return kChainNext;
}

int FrontInf::drawOverlay(void*)
{
    return kChainNext;
}

int FrontInf::drawTexts(void* owner)
{
    FrontInf* f = static_cast<FrontInf*>(owner);
    AsciiInf* a = g_asciiInf;
    if (!a)
        return kChainNext;
    for (HudSideInf& h : f->hud) {
        // The tens and units are sprites; only the point and the hundredths are printed here,
        // placed relative to the tens digit.
        SprtInf* tens = h.timerShows(*f) ? h.timerTens.get() : nullptr;
        if (!tens)
            continue;
        // Where the digit is, wherever its script has moved it.
        const float x = tens->entityPos.x + tens->pos.x, y = tens->entityPos.y + tens->pos.y;
        // Takes the digit's current colour, so the printed part changes along with the sprite.
        a->color = tens->color;
        a->kind = 4;
        a->print(Vec3Inf{x + 14, y - 8, 0}, ".");
        a->scaleX = a->scaleY = 0.6f;
        a->print(Vec3Inf{x + 22, y - 2, 0}, "%.2d", h.bossHundredths);
        // The text printer is shared, so scale, colour, pass and kind go back to their defaults
        // for the next user.
        a->scaleX = a->scaleY = 1.0f;
        a->color = 0xFFFFFFFF;
        a->pass = 0;
        a->kind = 0;
    }
    GameStatusInf& gs = *getGameStatus();
    if (gs.getTimeLimit() > 0) {
        a->kind = 4;
        a->hAlign = 0;
        a->vAlign = 1;
        // Rounds up to whole seconds: 61 frames left print 2, 60 print 1, and 0 appears only when
        // no frame is left.
        a->print(Vec3Inf{318, 0, 0}, "%d", (gs.getTimeLeft() + 59) / 60);
        a->hAlign = 1;
        a->vAlign = 1;
        a->kind = 0;
    }
    return kChainNext;
}

// --- One side's block ----------------------------------------------------------

SprtID* HudSideInf::createFront(FrontInf& front, SprtID* out, int script, float x, float y)
{
    // The handle is dropped without deleting its sprite, so a sprite that must go has to be
    // deleted by the caller first.
    out->value = 0;
    if (!front.frontFile)
        return out;
    const float at[3] = {x, y, 0.0f};
    return front.frontFile->createSprt(out, script, at, 0.0f, -1, 0, nullptr);
}

void HudSideInf::init(int s)
{
    side = s != 0 ? 1 : 0;
    row = sideTaskRow(side);
    FrontInf* front = g_frontInf;
    const float ds = g_displayScale;
    const int slots = row->status ? row->status->getLifeCap() : 0;
    if (front) {
        // Centres the row by the life cap: with 5 slots on side 0 it starts at 164 - 40 = 124 and
        // steps by 16 up to 188.
        const float left = static_cast<float>((side ? 476 : 164) - 8 * slots);
        for (int i = 0; i < slots && i < kIcons; ++i)
            createFront(*front, &lifeIcons[i], kFrontLifeScript, (left + 16.0f * i) * ds, 16 * ds);
        const float x = side ? 616.0f : 304.0f;
        // Bomb icons stack upwards from 464 in steps of 8, so icon 3 stands at 440.
        for (int i = 0; i < kIcons; ++i)
            createFront(*front, &bombIcons[i], kFrontBombScript, x * ds, (464.0f - 8.0f * i) * ds);
    }
    bombsFaded = 0;
    bossSeconds = -1;
    // -1 lies below any value bossTimer() can show, so the first one counts as a change and sets
    // the digits.
    prevSeconds = -1;
    placement = kTimerHidden;
}

void HudSideInf::deleteSprites()
{
    for (SprtID& s : lifeIcons)
        s.deleteSprt();
    for (SprtID& s : bombIcons)
        s.deleteSprt();
    for (SprtID& s : winMarkers)
        s.deleteSprt();
    timerTens.deleteSprt();
    timerUnits.deleteSprt();
    roundSprt.deleteSprt();
}

void HudSideInf::refreshAll(FrontInf& front)
{
    for (SprtID& s : lifeIcons)
        interruptSprtNow(s.value, 4);
    for (SprtID& s : bombIcons)
        interruptSprtNow(s.value, 4);
    // The digits are made once, when neither handle is set, and stay hidden until timerShows()
    // allows them.
    if (!timerTens && !timerUnits) {
        if (SprtGroupInf* font = fontFile()) {
            const float at[3] = {side ? 476.0f : 164.0f, 16.0f, 0.0f};
            font->createSprt(&timerTens, kFontTimerTensScript, at, 0.0f, -1, 0, nullptr);
            font->createSprt(&timerUnits, kFontTimerUnitsScript, at, 0.0f, -1, 0, nullptr);
            timerTens.hide();
            timerUnits.hide();
        }
    }
    front.refreshLives(*this);
    front.refreshBombs(*this);
    const int wins = row && row->status ? row->status->getWins() : 0;
    for (int i = 0; i < wins && i < kMarkers; ++i)
        createFront(front, &winMarkers[i], kFrontWinScript, markerX(side, i), 16);
    // The first update without a visible timer turns this to hidden, so the opening interrupts
    // still run when a boss appears.
    placement = kTimerPlaced;
}

bool HudSideInf::timerShows(const FrontInf& front) const
{
    const EnemyCtrlInf* m = row ? row->enemyCtrl : nullptr;
    if (!m || (m->flags & kManagerTimerStopped))
        return false;
    bool boss = false;
    // One nonzero linked id is enough to count as a boss being present.
    for (int32_t id : m->linkedIds)
        boss = boss || id != 0;
    // Time may be left in either part, so 0 seconds and 40 hundredths still show. Dialogue, the
    // pause menu and a music restart hide the timer.
    return boss && (bossSeconds > 0 || bossHundredths > 0) && !front.hasMsg() && !pauseMenuOpen() &&
           !anyPlayFlag(kPlayMusicRestart);
}

void HudSideInf::update(FrontInf& front)
{
    const uint32_t f = playFlags();
    if (f & kPlayRoundOver)
        roundResult(front, f, roundFrame());
    fadeBombs();
    bossTimer(front);
}

// Runs for each side on every frame after the round is decided, with t as the round's frame. The
// result appears at 120, nothing moves on before 180, and from 320 it goes on without a button.
void HudSideInf::roundResult(FrontInf& front, uint32_t f, int t)
{
    const int winner = (f & kPlaySide1Won) ? 1 : 0;
    // Bits 20 and 21 of the play flags hold the kind of result.
    const int kind = static_cast<int>((f >> 20) & 3);
    GameStatusInf& gs = *getGameStatus();
    SideStatusInf& ws = gs.sides[winner];
    // Tested for equality, so the result sprite and the new win marker are created on one frame
    // only.
    if (t == 120) {
        createFront(front, &roundSprt, roundResultScript(side == winner, kind), 0, 0);
        interruptNow(roundSprt, 7 + side);
        if (isVersus() && kind != 3 && side == winner) {
            const int wins = ws.getWins();
            // Only three markers: a fourth win shows no new one.
            if (wins >= 1 && wins <= kMarkers)
                createFront(front, &winMarkers[wins - 1], kFrontWinScript, markerX(side, wins - 1),
                            16);
        }
    }
    if (t < 180 || front.hasMsg() || (f & kPlayRoundEndShown))
        return;
    const int need = gs.getRoundsToWin();
    // A result of kind 3, or a winner still short of the wins needed, leads to the next round at
    // 320; buttons don't shorten this wait.
    if (kind == 3 || ws.getWins() < need) {
        if (t >= 320)
            g_mother.nextScene = kSceneNextVersus;
        return;
    }
    const PadStateInf* pad = g_padStates[side];
    const bool pressed = pad && (pad->pressed & kConfirmButtons);
    if (t < 320 && !pressed)
        return;
    if (isVersus()) {
        // Only the winner's block goes on, so a press by the loser doesn't skip the wait.
        if (side != winner)
            return;
        setPlayFlags(kPlayRoundEndShown);
        front.startMsg(winner, pickVsMsgEntry());
    } else {
        if (side != 0)
            return;
        // Set before startMsg(), which may start no dialogue at all; the flag alone then keeps
        // this step from running again on the next frame.
        setPlayFlags(kPlayRoundEndShown);
        front.startMsg(0, pickStoryMsgEntry(winner == 1 ? 2 : 1));
        interruptSprt(roundSprt.value, 1);
    }
}

void HudSideInf::fadeBombs()
{
    const PlayerInf* p = row ? row->player : nullptr;
    SideStatusInf* st = row ? row->status : nullptr;
    if (!p || !st)
        return;
    // The corner where the bomb icons stand. They get interrupt 9 when the player enters it and 8
    // when the player leaves.
    const bool corner = p->pos.x >= 112.0f && p->pos.y >= 416.0f;
    // Interrupts go out only on a change; sending them on every frame would keep restarting the
    // icons' reaction.
    if (bombsFaded == (corner ? 1 : 0))
        return;
    const int bombs = shownBombs(*st);
    for (int i = 0; i < bombs && i < kIcons; ++i)
        interruptNow(bombIcons[i], corner ? 9 : 8);
    bombsFaded = corner ? 1 : 0;
}

void HudSideInf::bossTimer(FrontInf& front)
{
    if (!timerShows(front)) {
        timerTens.hide();
        timerUnits.hide();
        // Marks the next appearance as a fresh one, so the opening interrupts are sent again.
        placement = kTimerHidden;
        return;
    }
    timerTens.show();
    timerUnits.show();
    const CardInf* card = row ? row->card : nullptr;
    const uint32_t cardFlags = card ? card->cardFlags : 0;
    if (placement == kTimerHidden) {
        // The opening look depends on whether a card is running; the 4 that follows puts the
        // digits in their normal place.
        const int n = (cardFlags & kCardRunning) ? 2 : 3;
        interruptNow(timerTens, n);
        interruptNow(timerUnits, n);
        interruptNow(timerTens, 4);
        interruptNow(timerUnits, 4);
        placement = kTimerPlaced;
    }
    if (const PlayerInf* p = row ? row->player : nullptr) {
        // With the card's name at the bottom the timer makes way downwards.
        const bool low = (cardFlags & kCardNameLow) != 0;
        const float y = p->pos.y;
        // The limits for leaving and returning lie 32 apart so the timer doesn't flicker between
        // places. Normally it moves aside above y 128 and returns at 160; with a low card name it
        // moves aside below 320 and returns at 288.
        if (placement == kTimerPlaced && (low ? y > 320.0f : y < 128.0f)) {
            interruptNow(timerTens, 5);
            interruptNow(timerUnits, 5);
            placement = kTimerAside;
        } else if (placement == kTimerAside && (low ? y <= 288.0f : y >= 160.0f)) {
            interruptNow(timerTens, 4);
            interruptNow(timerUnits, 4);
            placement = kTimerPlaced;
        }
    }
    // Two digits are all there is, so the value is held to 0 to 99.
    const int s = bossSeconds < 0 ? 0 : (bossSeconds > 99 ? 99 : bossSeconds);
    // Only a falling second warns: reaching 4, 3 or 2 plays sound 11, and 1 or 0 plays sound 12. A
    // step from 10 to 9 just changes the digits.
    if (s < prevSeconds) {
        if (s < 2) {
            interruptNow(timerTens, 9);
            interruptNow(timerUnits, 9);
            g_soundCtrl.playSE(12, sidePan(side));
        } else if (s < 5) {
            interruptNow(timerTens, 8);
            interruptNow(timerUnits, 8);
            g_soundCtrl.playSE(11, sidePan(side));
        }
    } else if (s > prevSeconds) {
        interruptNow(timerTens, 7);
        interruptNow(timerUnits, 7);
    }
    if (s != prevSeconds) {
        // Digit sprites lie in order from 0, so 37 shows the base sprite plus 3 and plus 7.
        timerTens.setSprite(kFontTimerDigitSprite + s / 10);
        timerUnits.setSprite(kFontTimerDigitSprite + s % 10);
        prevSeconds = s;
    }
}

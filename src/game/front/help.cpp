/*
 * Runs the manual as a small state machine whose file reading happens on a worker thread. create()
 * starts the first job, and that job enables the task once the sprite file is in, so frame() does
 * not run before then. Choosing or turning a page starts a second kind of job that fetches the
 * picture's bytes; frame() polls pictureReady, then copies the picture into a texture and shows it
 * on the main thread. The task never deletes itself: it raises closed and leaves the deletion to
 * its owner.
 */
#include "game/front/help.h"

#include "core/fileio.h"
#include "core/frameorder.h"
#include "core/lock.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/base/gamemsg.h"
#include "game/base/scenes.h"
#include "game/front/title.h"

#include <cstdio>
#include <cstdlib>
#include <new>

HelpInf* g_helpInf = nullptr;

namespace {

constexpr const char* kHelpFile = "help.anm";
constexpr uint32_t kLeavePage = 0x80107;

// Both worker jobs run while the task waits for them; the task's destructor
// waits too, so g_helpInf stays valid.
unsigned __stdcall helpLoadAnim(void*)
{
    HelpInf* h = g_helpInf;
    if (!h)
        return 0;
    if (!preloadAnim(HelpInf::kSlot, kHelpFile)) {
        // Nothing to show: the opener must not wait for a manual that never runs.
        logError("%s %s", kHelpFile, kMsgDataBroken);
        h->closed = 1;
        return 0;
    }
    // The task was made disabled. Enabling it last means frame() finds the sprite file loaded.
    h->enable();
    return 0;
}

unsigned __stdcall helpLoadPage(void*)
{
    HelpInf* h = g_helpInf;
    if (!h)
        return 0;
    size_t size = 0;
    h->picture = loadFile(h->fileName, &size, 0);
    // A failed read becomes an empty picture and is still reported as ready, so the page comes up
    // blank instead of loading forever.
    h->pictureSize = h->picture ? size : 0;
    // Set last: the flag is atomic, so a main thread that sees 1 also sees the pointer and size
    // written before it.
    h->pictureReady = 1;
    return 0;
}

// The shared worker may wait for this (the main) thread to make a sprite
// file's textures: make them while waiting.
void waitForWorker()
{
    ThreadInf& w = g_mother.sharedWorker;
    // Waits in steps of one millisecond and serves texture requests between them. A plain endless
    // wait could leave both threads waiting for each other.
    while (w.handle && w.running && WaitForSingleObject(w.handle, 1) == WAIT_TIMEOUT)
        postloadAnim();
}

} // namespace

// Pages count from 1 and are padded to two digits: 3 gives help_03.png and 13 gives help_13.png.
void helpPageName(char* out, size_t size, int page)
{
    std::snprintf(out, size, "help_%.2d.png", page);
}

bool loadHelpPicture(SprtGroupTexInf* tex, const uint8_t* data, size_t size)
{
    if (!tex)
        return false;
    // A picture that cannot be decoded leaves the page empty, never the
    // page shown before.
    tex->clearPixels();
    // The image loader takes a 32-bit size, so a larger one is refused rather than cut short.
    if (!data || size == 0 || size > 0xFFFFFFFFu)
        return false;
    loadImageIntoTexture(tex, data, static_cast<uint32_t>(size));
    return true;
}

HelpInf::HelpInf()
{
    pageCursor.init();
}

HelpInf* HelpInf::create()
{
    HelpInf* h = new (std::nothrow) HelpInf();
    if (!h)
        return nullptr;
    // The worker jobs find the task through this pointer, so it must be set before one is started.
    g_helpInf = h;
    h->calcNode = newCalcNode(&HelpInf::update, kCalcHelp, h);
    h->drawNode = newDrawNode([](void*) { return int{kChainNext}; }, kDrawHelp, h);
    h->phase = kStarting;
    timerSet(h->timer, 0);
    if (!h->calcNode || !h->drawNode) {
        // Without its nodes the task can never run, so it is returned already closed and the
        // owner's usual check gets rid of it.
        h->closed = 1;
        return h;
    }
    // Started last because the job may enable the task at any moment from here on.
    startWorkerThread(&helpLoadAnim);
    return h;
}

HelpInf::~HelpInf()
{
    // Must come first: a running job still writes to this object and may allocate the picture
    // freed below.
    waitForWorker();
    if (g_funcCtrl) {
        LockGuard lock(kLockChains);
        removeChainNodeLocked(g_funcCtrl, calcNode);
        removeChainNodeLocked(g_funcCtrl, drawNode);
    }
    calcNode = drawNode = nullptr;
    std::free(picture);
    picture = nullptr;
    if (g_sprtCtrl) {
        releaseEntries();
        TitleInf::releaseSprt(page);
        // Sprites of the slot go before the sprite file they were made from is unloaded.
        if (SprtGroupInf* g = g_sprtCtrl->group(kSlot))
            g_sprtCtrl->deleteSprtsOfGroup(g);
        g_sprtCtrl->unloadAnim(kSlot);
    }
    if (g_helpInf == this)
        g_helpInf = nullptr;
}

void destroyHelp()
{
    delete g_helpInf;
}

// Null until the sprite file is loaded, and also when it has too few entries to hold index
// kPageEntry.
SprtGroupTexInf* HelpInf::pageTexture() const
{
    SprtGroupInf* g = g_sprtCtrl ? g_sprtCtrl->group(kSlot) : nullptr;
    if (!g || !g->textures || kPageEntry >= g->entryCount)
        return nullptr;
    return &g->textures[kPageEntry];
}

int HelpInf::update(void* owner)
{
    return static_cast<HelpInf*>(owner)->frame();
}

void HelpInf::placeEntries()
{
    for (int i = 0; i < kPages; ++i)
        entries[i].setInterrupt(i == pageCursor.cursor ? 2 : 3);
}

// Entries that still exist are kept, so this serves both the first opening and the return from a
// page. Entry i uses script i, which makes 0 to 12 the list and 13 the page sprite.
void HelpInf::createEntries()
{
    SprtGroupInf* g = g_sprtCtrl ? g_sprtCtrl->group(kSlot) : nullptr;
    for (int i = 0; i < kPages && g; ++i)
        if (!entries[i].get())
            g->createSprt(&entries[i], i, nullptr, 0.0f, -1, kCreateUi, nullptr);
    placeEntries();
}

void HelpInf::releaseEntries()
{
    for (SprtID& e : entries)
        TitleInf::releaseSprt(e);
}

// Name, buffer and flag are all prepared before the worker starts. Clearing pictureReady
// afterwards could erase the signal of a job that had already finished, and kLoading would never
// end. The cursor counts from 0, so cursor 4 loads help_05.png.
void HelpInf::startPageLoad()
{
    subState = kLoading;
    timerSet(timer, 0);
    helpPageName(fileName, sizeof fileName, pageCursor.cursor + 1);
    std::free(picture);
    picture = nullptr;
    pictureReady = 0;
    startWorkerThread(&helpLoadPage);
    releaseEntries();
}

// The page sprite is made even when the picture failed, so the player can still turn the page or
// leave. The file bytes are freed as soon as the texture has been filled.
void HelpInf::showPicture()
{
    if (!loadHelpPicture(pageTexture(), picture, pictureSize))
        logError("%s %s", fileName, kMsgDataBroken);
    std::free(picture);
    picture = nullptr;
    pictureSize = 0;
    SprtGroupInf* g = g_sprtCtrl ? g_sprtCtrl->group(kSlot) : nullptr;
    if (g) {
        const float at[3] = {position, 240.0f, 0.0f};
        g->createSprt(&page, kPageScript, at, 0.0f, -1, kCreateUi, nullptr);
    }
    subState = kShowing;
    timerSet(timer, 0);
}

int HelpInf::frame()
{
    const PadStateInf* pad = g_padStates[0];
    const uint32_t pressed = pad ? pad->pressed : 0;
    const uint32_t moved = pad ? pad->pressed | pad->repeatFast : 0;
    if (phase == kStarting) {
        phase = kRunning;
    } else if (phase == kRunning) {
        switch (subState) {
        case kList:
            pageCursor.itemCount = kPages;
            pageCursor.setCursor(0);
            pageCursor.wrap = 1;
            createEntries();
            if (SprtGroupTexInf* t = pageTexture())
                t->clearPixels();
            // The timer is not restarted here, so the wait of 20 in kChoose includes the frames
            // already spent starting.
            subState = kChoose;
            break;
        case kChoose:
            if (timer.current < 20)
                break;
            pageCursor.previousCursor = pageCursor.cursor;
            if (moved & kButtonUp)
                pageCursor.move(-1);
            else if (moved & kButtonDown)
                pageCursor.move(1);
            if (pageCursor.cursor != pageCursor.previousCursor) {
                g_soundCtrl.playSE(10, 0);
                placeEntries();
            }
            if (pressed & kMenuConfirm) {
                g_soundCtrl.playSE(7, 0);
                startPageLoad();
            } else if (pressed & kMenuCancel) {
                g_soundCtrl.playSE(9, 0);
                releaseEntries();
                phase = kClosing;
                subState = kList;
                timerSet(timer, 0);
            }
            break;
        case kLoading:
            if (pictureReady)
                subState = kReady;
            break;
        case kReady:
            showPicture();
            break;
        case kShowing:
            if (timer.current < 20)
                break;
            // Pages do not wrap here, unlike the list: the cursor is changed directly and stops at
            // the first and last page.
            if ((pressed & kButtonDown) && pageCursor.cursor < kPages - 1) {
                subState = kTurning;
                timerSet(timer, 0);
                g_soundCtrl.playSE(7, 0);
                ++pageCursor.cursor;
                page.setInterrupt(7);
            } else if ((pressed & kButtonUp) && pageCursor.cursor > 0) {
                subState = kTurning;
                timerSet(timer, 0);
                g_soundCtrl.playSE(7, 0);
                --pageCursor.cursor;
                page.setInterrupt(8);
            } else if (pressed & kLeavePage) {
                g_soundCtrl.playSE(9, 0);
                subState = kChoose;
                timerSet(timer, 0);
                TitleInf::releaseSprt(page);
                // The cursor followed the page turns, so the list comes back with the page last
                // shown selected.
                createEntries();
            }
            break;
        case kTurning:
            // The old page stays for 20 counts after its interrupt, then is released before the
            // next load begins.
            if (timer.current >= 20) {
                TitleInf::releaseSprt(page);
                startPageLoad();
            }
            break;
        default:
            break;
        }
    } else if (timer.current > 29) {
        closed = 1;
    }
    timerTick(timer);
    return kChainNext;
}

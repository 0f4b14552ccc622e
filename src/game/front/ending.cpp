/*
 * Plays an ending script: createEnding builds the task, which loads and checks the file, and its
 * update then runs the script player once per chain pass. The player carries out the records whose
 * time has come, while a wait or a file load holds the script clock. Picture files load on a
 * second thread that reports back through an atomic flag, so the player must outlive that thread.
 * A script may hand over to the staff roll, which replaces the file bytes and so ends the life of
 * pointers into them. When the script ends, the task marks itself finished and picks the next
 * scene unless it was opened from the title.
 */
#include "game/front/ending.h"

#include "core/fileio.h"
#include "core/frameorder.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/screen.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtenv.h"
#include "core/sprite/sprtgroup.h"
#include "game/base/ascii.h"
#include "game/base/gamemsg.h"
#include "game/base/scenes.h"
#include "game/base/score.h"
#include "game/base/status.h"
#include "game/front/endingformat.h"
#include "game/stage/msgformat.h"
#include "game/stage/msgmsg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <windows.h>

EndingInf* g_endingInf = nullptr;
int32_t g_requestedEnding = -1;

namespace {

constexpr int kTextSlot = 0; // "text.anm"
constexpr int kFirstLineScript = 86;
constexpr int kLineFont = 4;
constexpr int kShowInterrupt = 2;
constexpr int kHideInterrupt = 3;
constexpr uint32_t kWaitButtons = 0x80001; // shot or confirm
constexpr uint32_t kSkipButton = 0x200;
constexpr int kSkipHoldFrames = 20;
constexpr int kSkipEvery = 6;
constexpr int kHeldWait = 999;
constexpr int kWaitEndSound = 0;
constexpr float kMusicFadeSeconds = 3.0f;
constexpr int kHurryPasses = 12;
constexpr char kStaffRollTrack[] = "bgm/vemo_21";
constexpr int kStaffRollMusicEntry = 20;
constexpr int kOtherMusicEntry = 21;

// The alpha byte is forced to full, so a script colour of 0x00FF00 is drawn as 0xFF00FF00. The
// text goes through "%s", so a percent sign in it is not read as a format.
void printLine(SprtID& id, uint32_t colour, const char* s)
{
    SprtInf* sp = id.get();
    if (sp && g_sprtCtrl)
        g_sprtCtrl->printTextCentered(sp, colour | 0xFF000000u, 0, kLineFont, 0, "%s", s);
}

// Skipping asked for on a record: button 9 down, or button 0 held long enough.
bool hurryHeld(const PadStateInf* pad)
{
    return pad && ((pad->current & kSkipButton) || pad->holdFrames[0] >= kSkipHoldFrames);
}

} // namespace

// Index 7 gives "end07.msg"; a negative index falls back to 0.
void endingFileName(int index, char (&out)[16])
{
    if (index >= kEndingStaffRoll)
        std::snprintf(out, sizeof out, "staff.msg");
    else
        std::snprintf(out, sizeof out, "end%02d.msg", index < 0 ? 0 : index);
}

// --- The message player ----------------------------------------------------

EndingMsgInf::EndingMsgInf(EndingInf* owner) : owner(owner)
{
    timerSet(ageTimer, 0);
    timerSet(frameTimer, 0);
    timerSet(waitTimer, 0);
}

EndingMsgInf::~EndingMsgInf()
{
    // The loader thread writes into this object, so it must end before the members go away.
    finishLoading();
    deleteLines();
    deletePictures();
}

void EndingMsgInf::finishLoading()
{
    // The thread waits for the texture steps of the main thread, which is
    // this one: pump them until it has its file.
    while (loadingFlag.load() != 0 && !sprtQuitRequested()) {
        postloadAnim();
        Sleep(1);
    }
    loader.stop();
    // A quit request leaves the loop with the flag still set.
    loadingFlag = 0;
}

void EndingMsgInf::deleteLines()
{
    for (SprtID& l : lines)
        l.deleteSprt();
}

void EndingMsgInf::deletePictures()
{
    for (SprtID& p : pictures)
        p.deleteSprt();
}

// The staff roll calls this a second time, so the file pointers are cleared too: a picture record
// shows nothing until a load record of the new script has filled its slot.
void EndingMsgInf::init(const uint8_t* scriptStart)
{
    deleteLines();
    timerSet(ageTimer, 0);
    timerSet(frameTimer, 0);
    timerSet(waitTimer, 0);
    for (SprtGroupInf*& f : files)
        f = nullptr;
    // This drops kStaffRoll, so the bit has to be set after init.
    flags = kRunning;
    nextLine = 0;
    colour = kWhite;
    waiting = false;
    script = scriptStart;
    SprtGroupInf* g = g_sprtCtrl ? g_sprtCtrl->group(kTextSlot) : nullptr;
    for (int i = 0; i < kEndingLines && g; ++i) {
        SprtInf* s = nullptr;
        g->createSprt(&lines[i], kFirstLineScript + i, nullptr, 0.0f, -1, 0, &s);
        if (s)
            s->flags &= ~static_cast<uint32_t>(kSprtNoTextShadow);
    }
}

// Runs on the loader thread; loadSlot and loadName must stay unchanged while loadingFlag is set.
unsigned __stdcall EndingMsgInf::loadMain(void* arg)
{
    EndingMsgInf* m = static_cast<EndingMsgInf*>(arg);
    const int slot = m->loadSlot;
    m->files[slot] = preloadAnim(kEndingFirstSlot + slot, m->loadName);
    // Cleared only once files[slot] is written, because run takes up the script again as soon as
    // it sees 0.
    m->loadingFlag = 0;
    m->loader.running = 0;
    return 0;
}

// A page has five lines. The fifth text brings nextLine back to 0, so a sixth hides them all and
// starts again at the top.
void EndingMsgInf::text(const char* s)
{
    if (nextLine == 0) {
        for (SprtID& l : lines) {
            printLine(l, kWhite, " ");
            l.interruptNow(kHideInterrupt);
        }
        printLine(lines[0], colour, s);
        lines[0].interruptNow(kShowInterrupt);
        nextLine = 1;
        return;
    }
    printLine(lines[nextLine], colour, s);
    lines[nextLine].interruptNow(kShowInterrupt);
    nextLine = (nextLine + 1) % kEndingLines;
}

// Called every frame for the same record until it returns true; waiting shows that the timer was
// already set for this wait.
bool EndingMsgInf::waitStep(int32_t frames)
{
    if (!waiting) {
        waiting = true;
        timerSet(waitTimer, frames);
    }
    // A negative count is put back to 999 on each call and never runs out. As 999 % 6 is 3, held
    // skipping does not end it either, only a button press.
    if (frames < 0)
        timerSet(waitTimer, kHeldWait);
    const PadStateInf* pad = g_padStates[0];
    bool done = false;
    if ((pad && (pad->pressed & kWaitButtons)) || waitTimer.current <= 0) {
        g_soundCtrl.playSE(kWaitEndSound, 0);
        // Held skipping ends a wait at the next multiple of six: one of 100 frames, counted down
        // by one, ends at 96, without the sound.
        done = true;
    } else if (owner->mayHurry() && hurryHeld(pad) && waitTimer.current % kSkipEvery == 0) {
        done = true;
    }
    if (!done) {
        timerTickDown(waitTimer);
        return false;
    }
    waiting = false;
    return true;
}

// A wanted difficulty of 0 fits every difficulty. A record for another difficulty leaves the
// sprite as it is, but a fitting one deletes the old picture first, so a file that failed to load
// leaves the place empty.
EndingMsgInf::Step EndingMsgInf::picture(int op, int sprite, int file, int scriptNo)
{
    const int wants = endingPictureDifficulty(op);
    if (wants != 0 && getGameStatus()->getDifficulty() != wants)
        return Step::Next;
    // The file checks bound both indexes at load.
    SprtID& p = pictures[sprite];
    p.deleteSprt();
    SprtGroupInf* g = files[file];
    if (g && g->ready() && g->hasScript(scriptNo))
        g->createSprt(&p, scriptNo, nullptr, 0.0f, -1, 0, nullptr);
    return Step::Next;
}

EndingMsgInf::Step EndingMsgInf::staffRoll()
{
    // A staff roll that names itself would start over for ever.
    if ((owner->endFlags & EndingInf::kFromTitle) || (flags & kStaffRoll))
        return Step::End;
    deleteLines();
    if (owner->loadScript(kEndingStaffRoll) != 0)
        return Step::End;
    deletePictures();
    // The old script pointer died with the old file, so init must set the new one before run reads
    // another record; Continue keeps run from stepping on from the old one.
    init(owner->scriptStart());
    flags |= kStaffRoll;
    return Step::Continue;
}

EndingMsgInf::Step EndingMsgInf::execute(const uint8_t* at)
{
    const EndingRecordInf r = readEndingRecord(at);
    const EndingOpInfo* info = endingOpInfo(r.op);
    if (!info)
        return Step::End;
    switch (info->kind) {
    case EndingOpKind::End:
        return Step::End;
    case EndingOpKind::Text: {
        char s[kMsgTextBuffer];
        descrambleMsgText(r.args, r.size, s);
        text(s);
        return Step::Next;
    }
    case EndingOpKind::HideText:
        // nextLine is kept, so hiding the text does not by itself start a new page.
        for (SprtID& l : lines)
            l.interruptNow(kHideInterrupt);
        return Step::Next;
    case EndingOpKind::Wait:
        if (!waitStep(endingArgInt(r, 0)))
            return Step::Hold;
        if (r.op == kEndingOpWaitPage) {
            nextLine = 0;
            g_screenEffectsStop = 0;
        }
        return Step::Next;
    case EndingOpKind::Load: {
        const int slot = endingArgInt(r, 0);
        if (g_asciiInf) {
            g_asciiInf->showLoadingMark(nullptr);
            markShown = true;
        }
        if (g_sprtCtrl) {
            // The sprites of the old file go first, so that none is left using a group that is
            // being unloaded.
            if (SprtGroupInf* old = g_sprtCtrl->group(kEndingFirstSlot + slot))
                g_sprtCtrl->deleteSprtsOfGroup(old);
            g_sprtCtrl->unloadAnim(kEndingFirstSlot + slot);
        }
        files[slot] = nullptr;
        // The name is copied, and the slot and flag are set, before the thread starts, since it
        // reads and clears them.
        std::snprintf(loadName, sizeof loadName, "%s", endingArgName(r, 1));
        loadSlot = slot;
        loadingFlag = 1;
        loader.start(&EndingMsgInf::loadMain, this);
        // With no thread nothing would clear the flag and run would wait for ever; the script goes
        // on with an empty slot instead.
        if (!loader.handle)
            loadingFlag = 0;
        return Step::Stop;
    }
    case EndingOpKind::Picture:
        return picture(r.op, endingArgInt(r, 0), endingArgInt(r, 1), endingArgInt(r, 2));
    case EndingOpKind::Colour:
        colour = static_cast<uint32_t>(endingArgInt(r, 0));
        return Step::Next;
    case EndingOpKind::Music:
        if (r.op == kEndingOpMusic) {
            const char* name = endingArgName(r, 0);
            loadBgm(name);
            playBgm(0, std::strcmp(name, kStaffRollTrack) == 0 ? kStaffRollMusicEntry
                                                               : kOtherMusicEntry);
        } else {
            fadeBgm(kMusicFadeSeconds);
            flags &= ~kRunning;
        }
        return Step::Next;
    case EndingOpKind::StaffRoll:
        return staffRoll();
    case EndingOpKind::Screen:
        ScreenInf::create(r.op == kEndingOpFadeOut ? kScreenFadeOut : kScreenFadeInFull,
                          endingArgInt(r, 0), 0, 0, 0, kDrawFadeTop, 2);
        return Step::Next;
    case EndingOpKind::Count:
        break;
    }
    return Step::End;
}

// Only the tick at the end moves the script clock, so it stands still during a wait or a load. A
// record at time 60 that waits 120 frames leaves the clock at 60, and a record at time 61 runs one
// pass after the wait ends.
int EndingMsgInf::run()
{
    if (!script)
        return -1;
    if (loading())
        return 0;
    if (markShown) {
        // The loader only loads: the mark is a sprite of this thread.
        if (g_asciiInf)
            g_asciiInf->hideLoadingMark();
        markShown = false;
    }
    while (readEndingRecord(script).time <= frameTimer.current) {
        const uint8_t* at = script;
        switch (execute(at)) {
        case Step::Next:
            script = readEndingRecord(at).next();
            break;
        case Step::Continue:
            break; // a new script from its start
        case Step::Hold:
            return 0;
        case Step::Stop:
            script = readEndingRecord(at).next();
            return 0;
        case Step::End:
            // With script null, later calls return -1 at once.
            script = nullptr;
            return -1;
        }
    }
    timerTick(frameTimer);
    return 0;
}

// --- The task ----------------------------------------------------------------

EndingInf::~EndingInf()
{
    // The player goes first: its destructor ends the loader thread and deletes the sprites that
    // use the files unloaded below.
    delete msg;
    msg = nullptr;
    if (g_sprtCtrl)
        for (int slot = 0; slot < kEndingPictureFiles; ++slot)
            g_sprtCtrl->unloadAnim(kEndingFirstSlot + slot);
    if (g_endingInf == this)
        g_endingInf = nullptr;
    g_screenEffectsStop = 0;
}

// The two first-time flags are tested separately: a new ending plays at full length, yet the staff
// roll after it may be hurried if it was seen before. A viewing from the title sets neither flag.
bool EndingInf::mayHurry() const
{
    const bool staff = msg && (msg->flags & EndingMsgInf::kStaffRoll);
    return !(endFlags & (staff ? kFirstStaffRoll : kFirstEnding));
}

int EndingInf::loadScript(int n)
{
    char name[16];
    endingFileName(n, name);
    size_t size = 0;
    uint8_t* bytes = loadFile(name, &size, 0);
    if (!bytes) {
        logPrintf("%s", kMsgDataBroken);
        return -1;
    }
    std::vector<uint8_t> loaded(bytes, bytes + size);
    std::free(bytes);
    size_t first = 0;
    std::string reason;
    // This check is what lets the player read records and use their indexes without bounds tests.
    if (!parseEndingFile(loaded.data(), loaded.size(), first, &reason)) {
        logError("%s", kMsgDataBroken);
        logError(kMsgDialogueReason, name, reason.c_str());
        return -1;
    }
    file = std::move(loaded);
    // Kept as an offset, so scriptStart stays right whichever buffer the vector holds.
    start = first;
    return 0;
}

int EndingInf::init()
{
    g_endingInf = this;
    calcNode = newEnabledCalcNode(&EndingInf::update, kCalcEnding, this);
    drawNode = newEnabledDrawNode(&EndingInf::draw, kDrawEnding, this);
    if (g_asciiInf)
        g_asciiInf->showLoadingMark(nullptr);
    GameStatusInf& gs = *getGameStatus();
    const int character = gs.sides[0].getCharacter();
    index = character < 0 ? 0 : character >= kEndingCharacters ? kEndingCharacters - 1 : character;
    // A request is used once: it is cleared even when it is above 19 and therefore ignored.
    if (g_requestedEnding >= 0) {
        if (g_requestedEnding <= kEndingStaffRoll) {
            index = g_requestedEnding;
            endFlags |= kFromTitle;
        }
        g_requestedEnding = -1;
    }
    if (!(endFlags & kFromTitle)) {
        // Both seen marks must be read before they are set below, or no viewing would count as the
        // first.
        if (getEndingSeen(index) == 0)
            endFlags |= kFirstEnding;
        if (isStaffRollSeen() == 0)
            endFlags |= kFirstStaffRoll;
        markEndingSeen(index, gs.getDifficulty());
        markStaffRollSeen();
    }
    if (loadScript(index) != 0)
        return -1;
    msg = new (std::nothrow) EndingMsgInf(this);
    if (!msg)
        return -1;
    msg->init(scriptStart());
    if (index >= kEndingStaffRoll)
        msg->flags |= EndingMsgInf::kStaffRoll;
    return 0;
}

int EndingInf::draw(void*)
{
    return kChainNext; // the sprites draw themselves
}

int EndingInf::update(void* owner)
{
    EndingInf* e = static_cast<EndingInf*>(owner);
    // msg is used unchecked, so the chain must not run this before init has succeeded.
    EndingMsgInf& m = *e->msg;
    if (m.run() != 0) {
        e->endFlags |= kFinished;
        if (!(e->endFlags & kFromTitle))
            g_mother.nextScene = (g_mother.runFlags & kRunAltExit) ? kSceneAltExit : kSceneTitle;
        return kChainNext;
    }
    timerTick(m.ageTimer);
    // Rewound passes count too, which is how the test below reaches a multiple of twelve and lets
    // the frame finish.
    ++e->frames;
    // A staff roll seen before plays twelve times faster while skipping is
    // held: the chain runs again from its head eleven times in twelve.
    if ((m.flags & EndingMsgInf::kStaffRoll) && !m.loading() && !(e->endFlags & kFirstStaffRoll) &&
        hurryHeld(g_padStates[2]))
        return e->frames % kHurryPasses == 0 ? kChainNext : kChainRewind;
    return kChainNext;
}

EndingInf* createEnding()
{
    EndingInf* e = new (std::nothrow) EndingInf();
    if (!e)
        return nullptr;
    // init has already set g_endingInf when it fails; the destructor puts it back to null.
    if (e->init() != 0) {
        delete e;
        return nullptr;
    }
    return e;
}

void destroyEnding()
{
    delete g_endingInf;
}

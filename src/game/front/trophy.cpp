/*
 * Shows earned achievements as pop-ups, one at a time. unlockTrophy() sets the achievement's flag
 * and queues its number, building the task if none is running. From then on update() drives
 * everything from the calc chain: it takes a number from the queue, shows it for kShowFrames, then
 * takes the next or deletes the task. g_trophyInf names the running task and is cleared by its
 * destructor.
 */
#include "game/front/trophy.h"

#include "core/fileio.h"
#include "core/frameorder.h"
#include "core/log.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "game/base/gamemsg.h"
#include "game/base/score.h"
#include "game/front/trophymsg.h"

#include <cstdlib>
#include <new>

TrophyInf* g_trophyInf = nullptr;

namespace {

constexpr int kFrameScript = 0;
constexpr int kLine1Script = 7;
constexpr int kLine2Script = 8;
constexpr uint32_t kTextColour = 0xFF80C0C0u;
constexpr int kFont = 9;
constexpr int kEarnedSound = 79;

SprtGroupInf* loadPopupFile()
{
    SprtGroupInf* g = loadAnimAnyThread(TrophyInf::kSlot, "trophy.anm");
    if (!g || !g->ready()) {
        logPrintf(kMsgTrophyFileMissing);
        return nullptr;
    }
    return g;
}

void print(SprtID& id, const char* format, const char* text)
{
    SprtInf* s = id.get();
    if (s && g_sprtCtrl)
        g_sprtCtrl->printTextCentered(s, kTextColour, 0, kFont, 0, format, text);
}

} // namespace

int loadTrophyData(RandInf& filler)
{
    // The sprite file is tried first, so when it is missing the text table is left untouched.
    if (!loadPopupFile())
        return -1;
    size_t size = 0;
    uint8_t* text = loadFile("trophy.txt", &size, 0);
    parseTrophyText(text, size, g_trophyTable, filler);
    std::free(text);
    return 0;
}

TrophyInf* unlockTrophy(int id)
{
    // When setTrophyFlag() returns zero, nothing is queued and the caller gets null.
    if (!setTrophyFlag(id))
        return nullptr;
    if (g_trophyInf) {
        g_trophyInf->queue.push(id);
        return g_trophyInf;
    }
    TrophyInf* t = new (std::nothrow) TrophyInf();
    if (!t)
        return nullptr;
    t->queue.capacity = TrophyInf::kQueueCapacity;
    t->file = loadPopupFile();
    if (!t->file) {
        delete t;
        return nullptr;
    }
    t->calcNode = newCalcNode(&TrophyInf::update, kCalcTrophy, t);
    t->drawNode = newDrawNode(&TrophyInf::draw, kDrawTrophy, t);
    t->enable();
    g_trophyInf = t;
    t->queue.push(id);
    t->setState(TrophyInf::kWaiting);
    return t;
}

void deleteTrophyPopups()
{
    delete g_trophyInf;
}

TrophyInf::~TrophyInf()
{
    deleteSprites();
    if (g_trophyInf == this)
        g_trophyInf = nullptr;
}

void TrophyInf::setState(int s)
{
    previousState = state;
    state = s;
    // Each state counts its frames from zero; update() compares this timer with kShowFrames.
    timerSet(timer, 0);
}

void TrophyInf::deleteSprites()
{
    frame.deleteSprt();
    line1.deleteSprt();
    line2.deleteSprt();
}

void TrophyInf::showNext()
{
    const int id = queue.pop();
    setState(kShowing);
    // The sprites of the pop-up before go first: new ones over live handles
    // would leave the old ones on the screen.
    deleteSprites();
    if (file) {
        file->createSprt(&frame, kFrameScript, nullptr, 0.0f, -1, 0, nullptr);
        file->createSprt(&line1, kLine1Script, nullptr, 0.0f, -1, 0, nullptr);
        file->createSprt(&line2, kLine2Script, nullptr, 0.0f, -1, 0, nullptr);
    }
    const char* name = getTrophyName(id);
    print(line1, kMsgTrophyNameLine, name ? name : "");
    print(line2, "%s", kMsgTrophyEarnedLine);
    g_soundCtrl.playSE(kEarnedSound, 0);
}

int TrophyInf::draw(void*)
{
    return kChainNext; // the sprites draw themselves
}

int TrophyInf::update(void* owner)
{
    TrophyInf* t = static_cast<TrophyInf*>(owner);
    // With two numbers queued, the first shows for 240 frames, the state returns to waiting, and
    // the next call shows the second. The old sprites stay up until showNext() replaces them.
    // Waiting with an empty queue also ends after 240 frames.
    if (t->state == kWaiting && t->queue.count > 0)
        t->showNext();
    if ((t->state == kWaiting || t->state == kShowing) && t->timer.current >= kShowFrames)
        t->setState(t->queue.count > 0 ? kWaiting : kEnding);
    if (t->state == kEnding) {
        // The task frees itself here, so nothing may touch t afterwards, not even the timer.
        delete t;
        return kChainNext;
    }
    timerTick(t->timer);
    return kChainNext;
}

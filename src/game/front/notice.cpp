/*
 * Shows one unlock message and waits for the player to confirm it. create() registers the object
 * in g_noticeInf and hands the file read to the shared worker, which enables the chain nodes only
 * once the sprites are loaded; from then on frame() carries the notice through its phases. The
 * text is printed onto two of the sprites. `finished` is the signal to the owner, set by create(),
 * the worker or frame(), and the object does not delete itself. Destruction has to wait for the
 * worker, because that thread still uses the object.
 */
#include "game/front/notice.h"

#include "core/frameorder.h"
#include "core/lock.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/base/scenes.h"
#include "game/front/title.h"

#include <new>

NoticeInf* g_noticeInf = nullptr;

// Indexed by notice number, then by line. The Shift-JIS bytes are written as hex escapes, and an
// escape takes in every hex digit after it, so a literal must be split before a letter from A to
// F: without the break ahead of "Farnok", \xc5F would be read as one value. Keep those breaks when
// editing a text.
const char* const NoticeTextTable[NoticeInf::kNotices][2] = {
    // 0: no notice / no notice
    {"no notice", "no notice"},
    // 1: ストーリーモードで / KorrinとTembraが選べるようになった
    {"\x83X\x83g\x81[\x83\x8a\x81[\x83\x82\x81[\x83h\x82\xc5",
     "Korrin\x82\xc6Tembra\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82"
     "\xbd"},
    // 2: ストーリーモードで / Oskelが選べるようになった
    {"\x83X\x83g\x81[\x83\x8a\x81[\x83\x82\x81[\x83h\x82\xc5",
     "Oskel\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 3: ストーリーモードで / Moquetが選べるようになった
    {"\x83X\x83g\x81[\x83\x8a\x81[\x83\x82\x81[\x83h\x82\xc5",
     "Moquet\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 4: ストーリーモードで / Pirweが選べるようになった
    {"\x83X\x83g\x81[\x83\x8a\x81[\x83\x82\x81[\x83h\x82\xc5",
     "Pirwe\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 5: ストーリーモードで / Dulvarが選べるようになった
    {"\x83X\x83g\x81[\x83\x8a\x81[\x83\x82\x81[\x83h\x82\xc5",
     "Dulvar\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 6: ストーリーモードで / Halvikが選べるようになった
    {"\x83X\x83g\x81[\x83\x8a\x81[\x83\x82\x81[\x83h\x82\xc5",
     "Halvik\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 7: ストーリーモードで / Brenzoが選べるようになった
    {"\x83X\x83g\x81[\x83\x8a\x81[\x83\x82\x81[\x83h\x82\xc5",
     "Brenzo\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 8: ストーリーモードで / Quilletが選べるようになった
    {"\x83X\x83g\x81[\x83\x8a\x81[\x83\x82\x81[\x83h\x82\xc5",
     "Quillet\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 9: ストーリーモードでFarnokと / VespryとGorvashが選べるようになった
    {"\x83X\x83g\x81[\x83\x8a\x81[\x83\x82\x81[\x83h\x82\xc5"
     "Farnok\x82\xc6",
     "Vespry\x82\xc6Gorvash\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1"
     "\x82\xbd"},
    // 10: ストーリーモードでEzmorとTarvilと / Wendraが選べるようになった
    {"\x83X\x83g\x81[\x83\x8a\x81[\x83\x82\x81[\x83h\x82\xc5"
     "Ezmor\x82\xc6Tarvil\x82\xc6",
     "Wendra\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 11: ストーリーモードで / Ostrelが選べるようになった
    {"\x83X\x83g\x81[\x83\x8a\x81[\x83\x82\x81[\x83h\x82\xc5",
     "Ostrel\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 12: ストーリーモードで / Lintraが選べるようになった
    {"\x83X\x83g\x81[\x83\x8a\x81[\x83\x82\x81[\x83h\x82\xc5",
     "Lintra\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 13: ストーリーモードで / Kavrelが選べるようになった
    {"\x83X\x83g\x81[\x83\x8a\x81[\x83\x82\x81[\x83h\x82\xc5",
     "Kavrel\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 14: VSモードで / Farnokが選べるようになった
    {"VS\x83\x82\x81[\x83h\x82\xc5",
     "Farnok\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 15: VSモードで / Vespryが選べるようになった
    {"VS\x83\x82\x81[\x83h\x82\xc5",
     "Vespry\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 16: VSモードで / Gorvashが選べるようになった
    {"VS\x83\x82\x81[\x83h\x82\xc5",
     "Gorvash\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 17: VSモードで / Lintraが選べるようになった
    {"VS\x83\x82\x81[\x83h\x82\xc5",
     "Lintra\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 18: VSモードで / Ezmorが選べるようになった
    {"VS\x83\x82\x81[\x83h\x82\xc5",
     "Ezmor\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 19: VSモードで / Tarvilが選べるようになった
    {"VS\x83\x82\x81[\x83h\x82\xc5",
     "Tarvil\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 20: VSモードで / Wendraが選べるようになった
    {"VS\x83\x82\x81[\x83h\x82\xc5",
     "Wendra\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 21: VSモードで / Ostrelが選べるようになった
    {"VS\x83\x82\x81[\x83h\x82\xc5",
     "Ostrel\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 22: VSモードで / Kavrelが選べるようになった
    {"VS\x83\x82\x81[\x83h\x82\xc5",
     "Kavrel\x82\xaa\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
    // 23: オンライン VS モードが / 選べるようになった
    {"\x83I\x83\x93\x83\x89\x83"
     "C\x83\x93 VS \x83\x82\x81[\x83h\x82\xaa",
     "\x91I\x82\xd7\x82\xe9\x82\xe6\x82\xa4\x82\xc9\x82\xc8\x82\xc1\x82\xbd"},
};

namespace {

constexpr const char* kNoticeFile = "notice.anm";
// "画面構成データが見つかりません。データが壊れています"
constexpr char kMsgNoScreenData[] =
    "\x89\xe6\x96\xca\x8d\x5c\x90\xac\x83\x66\x81\x5b\x83\x5e\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82"
    "\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42\x83\x66\x81\x5b\x83\x5e\x82\xaa\x89\xf3\x82\xea\x82\xc4"
    "\x82\xa2\x82\xdc\x82\xb7";

// Runs on the worker thread and finds its notice through g_noticeInf. The nodes are enabled last,
// so frame() cannot ask for sprites before their file is loaded.
unsigned __stdcall noticeLoadAnim(void*)
{
    NoticeInf* n = g_noticeInf;
    if (!n)
        return 0;
    if (!preloadAnim(NoticeInf::kSlot, kNoticeFile)) {
        // The title waits for the notice to finish: let it go on.
        logError("%s %s\r\n", kNoticeFile, kMsgNoScreenData);
        // The nodes stay disabled after a failed load, so frame() will not run and cannot set this
        // itself.
        n->finished = 1;
        return 0;
    }
    n->enable();
    return 0;
}

void waitForWorker()
{
    ThreadInf& w = g_mother.sharedWorker;
    // Each pass waits at most 1 ms, so postloadAnim() keeps being called on this thread while the
    // worker is busy; a single unlimited wait would stop that.
    while (w.handle && w.running && WaitForSingleObject(w.handle, 1) == WAIT_TIMEOUT)
        postloadAnim();
}

} // namespace

NoticeInf::NoticeInf()
{
    cursor.init();
}

NoticeInf* NoticeInf::create(int number)
{
    NoticeInf* n = new (std::nothrow) NoticeInf();
    if (!n)
        return nullptr;
    // Set before the worker starts, since noticeLoadAnim() reads it.
    g_noticeInf = n;
    n->notice = number;
    n->calcNode = newCalcNode(&NoticeInf::update, kCalcHelp, n);
    n->drawNode = newDrawNode([](void*) { return int{kChainNext}; }, kDrawHelp, n);
    timerSet(n->timer, 0);
    if (!n->calcNode || !n->drawNode) {
        // Without both nodes the notice could not run its phases, so it is returned already
        // finished and no load is started.
        n->finished = 1;
        return n;
    }
    startWorkerThread(&noticeLoadAnim);
    return n;
}

NoticeInf::~NoticeInf()
{
    // Must come first: the worker may still call enable() or set `finished` on this object.
    waitForWorker();
    if (g_funcCtrl) {
        LockGuard lock(kLockChains);
        removeChainNodeLocked(g_funcCtrl, calcNode);
        removeChainNodeLocked(g_funcCtrl, drawNode);
    }
    calcNode = drawNode = nullptr;
    if (g_sprtCtrl) {
        // The handles held here go first, then whatever is left in each slot's group, and last the
        // animation data itself.
        for (SprtID& s : sprites)
            TitleInf::releaseSprt(s);
        for (int slot : {kSlot, kSecondSlot}) {
            if (SprtGroupInf* g = g_sprtCtrl->group(slot))
                g_sprtCtrl->deleteSprtsOfGroup(g);
            g_sprtCtrl->unloadAnim(slot);
        }
    }
    // A newer notice may have taken the pointer over; it must not be cleared then.
    if (g_noticeInf == this)
        g_noticeInf = nullptr;
}

// `n` picks both the handle in `sprites` and the entry of the loaded file. Without a loaded group,
// or with `n` outside 0 to 7, the handle is left as it was.
void NoticeInf::createSprite(int n)
{
    SprtGroupInf* g = g_sprtCtrl ? g_sprtCtrl->group(kSlot) : nullptr;
    if (g && n >= 0 && n < kSprites)
        g->createSprt(&sprites[n], n, nullptr, 0.0f, -1, kCreateUi, nullptr);
}

int NoticeInf::update(void* owner)
{
    return static_cast<NoticeInf*>(owner)->frame();
}

int NoticeInf::frame()
{
    // The first enabled frame only changes the phase; the sprites are made on the next one.
    if (phase == kStarting) {
        phase = kShowing;
    } else if (phase == kShowing) {
        // Substate 0 is the one-time setup and 4 the wait for the confirm button.
        if (subState == 0) {
            cursor.itemCount = 99;
            cursor.setCursor(notice);
            cursor.wrap = 1;
            g_soundCtrl.playSE(83, 0);
            subState = 4;
            for (int s : {0, 4, 5, 6})
                createSprite(s);
            const int n = notice >= 0 && notice < kNotices ? notice : 0;
            for (int line = 0; line < 2; ++line)
                if (SprtInf* s = sprites[4 + line].get(); s && g_sprtCtrl)
                    g_sprtCtrl->printTextCentered(s, 0xffd080, 0, 13, 0, "%s",
                                                  NoticeTextTable[n][line]);
            // Restarted so that the 20 counts before a confirm is accepted run from the moment the
            // text appears; an earlier press is ignored.
            timerSet(timer, 0);
        } else if (subState == 4 && timer.current >= 20 && g_padStates[2] &&
                   (g_padStates[2]->pressed & kMenuConfirm)) {
            phase = kClosing;
            subState = 0;
            // Closing lasts until this reaches 30, and only then is `finished` set.
            timerSet(timer, 0);
            g_soundCtrl.playSE(7, 0);
            cursor.move(1);
            TitleInf::releaseSprt(sprites[4]);
            TitleInf::releaseSprt(sprites[0]);
        }
    } else if (timer.current >= 30) {
        finished = 1;
    }
    timerTick(timer);
    return kChainNext;
}

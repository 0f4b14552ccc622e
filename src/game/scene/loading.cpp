#include "game/scene/loading.h"

#include "core/fileio.h"
#include "core/frameorder.h"
#include "core/locktable.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtenv.h"
#include "core/window.h"
#include "game/base/ascii.h"
#include "game/field/effect.h"
#include "game/base/fps.h"
#include "game/match/front.h"
#include "game/base/gamemsg.h"
#include "game/scene/mother.h"
#include "game/base/render.h"
#include "game/player/ability.h"
#include "game/front/trophy.h"
#include "game/base/score.h"
#include "game/base/status.h"
#include "game/player/abilitycard.h"
#include "core/random.h"

#include <new>

LoadingInf* g_loadingInf = nullptr;

namespace {

constexpr int kScreenSlot = 0;
constexpr int kPictureSlot = 1;
constexpr int kFontSlot = 2;
constexpr int kFrontSlot = 5;
constexpr int kTrophySlot = 55;
constexpr int kGhostSlot = 61;

unsigned __stdcall loadingThread(void* arg)
{
    LoadingInf* self = static_cast<LoadingInf*>(arg);
    self->load();
    self->loader.running = 0;
    return 0;
}

// A quit or restart ends every wait of the loader early; it then just stops.
bool quitting()
{
    return sprtQuitRequested();
}

bool loaded(const SprtGroupInf* g)
{
    return g && g->ready();
}

// What the boot cannot go on without: the program ends through the quit
// scene, with the reason in the log box. The calc node stays off, so nothing
// asks for the title over the quit.
int failBoot(const char* file)
{
    logError(kMsgFileBroken, file);
    // Under the scene lock: a scene change still going on (the boot's own)
    // would otherwise write its scene over the request.
    LockGuard lock(kLockClock);
    g_mother.nextScene = kSceneQuit;
    return 0;
}

void enableNode(funcChainInf* node)
{
    LockGuard lock(kLockChains);
    if (node)
        node->flags |= kNodeEnabled;
}

// The music table, the sound system with the configured volumes, and the
// stream the title plays from.
void startSound()
{
    if (g_soundCtrl.loadTrackTable() != 0)
        logPrintf(kMsgBgmInitFailed);
    // The main thread runs the sound system every frame meanwhile.
    LockGuard lock(kLockSound);
    const bool ready = g_soundCtrl.init(g_mainWindow.hwnd) >= 0;
    if (ready)
        g_soundCtrl.loadVolumes();
    if (ready && fileExists("xqbgm.dat") && !g_soundCtrl.musicInMemory())
        g_soundCtrl.openBgmStream();
}

// The loader's own generator: it names a new room and fills the unused bytes
// of the achievement table, so that the play generators stay exactly as they
// were seeded whether or not score files and achievements exist.
RandInf g_loaderRand{};

// Both sides' ability cards and effects, then the achievements; false when
// one of them cannot be made.
bool makeSideTasks()
{
    return AbilityInf::create(0) && EffectInf::create(0) && AbilityInf::create(1) &&
           EffectInf::create(1) && !quitting() && loadTrophyData(g_loaderRand) == 0;
}

// The score object from the save folder.
void loadScore()
{
    ScoreDefaultsInf d{};
    getAbilityCardKinds(d.cardKind1, d.cardKind2);
    g_loaderRand = RandInf{static_cast<uint16_t>(GetTickCount()), 0};
    d.roomNumber = rand32(g_loaderRand) % 100;
    d.roomNameIndex = rand32(g_loaderRand) % 5;
    createScore(g_mainWindow.appDataPath, d);
}

void unload(int slot)
{
    if (g_sprtCtrl)
        g_sprtCtrl->unloadAnim(slot);
}

} // namespace

LoadingInf::LoadingInf()
{
    sprt.initDefaults();
}

LoadingInf* LoadingInf::create()
{
    LoadingInf* t = new (std::nothrow) LoadingInf();
    if (!t)
        return nullptr;
    t->calcNode = newCalcNode(&LoadingInf::update, kCalcLoading, t);
    t->drawNode = newDrawNode(&LoadingInf::draw, kDrawLoading, t);
    g_loadingInf = t;
    for (int side = 0; side < 2; ++side)
        g_sideTaskTable.rows[side].status = getSideStatus(side);
    t->loader.start(&loadingThread, t);
    return t;
}

int LoadingInf::load()
{
    pictureFile = preloadAnim(kPictureSlot, "sig.anm");
    if (quitting())
        return 0;
    if (!loaded(pictureFile))
        return failBoot("sig.anm");
    enableNode(drawNode);

    loadScore();
    pictureState = 1;

    if (!AsciiInf::create()) {
        if (quitting())
            return 0;
        logError(kMsgTextInitFailed);
        return failBoot(asciiFontFileName(g_displayScale));
    }

    markState = 1;
    SprtGroupInf* screen = preloadAnim(kScreenSlot, "text.anm");
    if (quitting())
        return 0;
    if (!loaded(screen))
        return failBoot("text.anm");
    g_mother.textAnm = screen;

    startSound();
    startFrontPreload();
    if (quitting())
        return 0;

    if (makeSideTasks()) {
        getSideStatus(0)->setCharacter(0);
        getSideStatus(1)->setCharacter(1);
        SprtGroupInf* ghost = preloadAnim(kGhostSlot, "ghost.anm");
        if (quitting())
            return 0;
        if (!loaded(ghost))
            logPrintf("%s", kMsgDataBroken);
    }
    if (quitting())
        return 0;
    saveScoreFiles();
    if (g_fpsInf)
        g_fpsInf->resetClock();
    enableNode(calcNode);
    return 0;
}

int LoadingInf::update(void* owner)
{
    LoadingInf* t = static_cast<LoadingInf*>(owner);
    if (!(t->flags & 0x2))
        return kChainNext;
    initScreenFrame();
    g_screenState = 1;
    if (g_asciiInf)
        g_asciiInf->enable();
    g_mother.runFlags &= ~kRunAltExit;
    g_mother.nextScene = kSceneTitle;
    // Runs once.
    t->flags &= ~0x2u;
    return kChainNext;
}

int LoadingInf::draw(void* owner)
{
    // Sprites are made on the main thread, when the loader asks for them.
    LoadingInf* t = static_cast<LoadingInf*>(owner);
    if (t->pictureState == 1 && t->pictureFile) {
        t->pictureFile->createSprt(&t->pictureSprt, 0, nullptr, 0.0f, -1, 0, nullptr);
        t->pictureState = 2;
    }
    if (t->markState == 1) {
        if (g_asciiInf)
            g_asciiInf->showLoadingMark(nullptr);
        t->markState = 2;
    }
    ++t->frames;
    return kChainNext;
}

LoadingInf::~LoadingInf()
{
    loader.stop();
    removeChainNodeLocked(g_funcCtrl, calcNode);
    removeChainNodeLocked(g_funcCtrl, drawNode);
    calcNode = drawNode = nullptr;
    for (SideTaskRow& row : g_sideTaskTable.rows) {
        delete row.ability;
        delete row.effect;
        row.ability = nullptr;
        row.effect = nullptr;
    }
    stopFrontPreload();
    unload(kFrontSlot);
    deleteTrophyPopups();
    unload(kTrophySlot);
    unload(kGhostSlot);
    unload(kPictureSlot);
    if (g_loadingInf == this)
        g_loadingInf = nullptr;
    delete g_asciiInf;
    unload(kFontSlot);
    unload(kScreenSlot);
    if (g_mother.textAnm && !(g_sprtCtrl && g_sprtCtrl->group(kScreenSlot)))
        g_mother.textAnm = nullptr;
    if (g_scoreInf) {
        saveScoreFiles();
        destroyScore();
    }
}

void deleteLoadingInf()
{
    delete g_loadingInf;
}

int loadingScreenFrames()
{
    return g_loadingInf ? g_loadingInf->frames.load() : -1;
}

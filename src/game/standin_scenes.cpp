#include "game/standin_scenes.h"

#include "core/frameorder.h"
#include "game/gamemsg.h"
#include "game/mother.h"

#include "core/fileio.h"
#include "core/log.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "core/window.h"
#include "game/enemy.h"

#include <cstdlib>

namespace {

// The sound part of the loader's work: the music table, the sound system with
// the configured volumes, and the music stream the title plays from.
void startSound()
{
    if (g_soundCtrl.loadTrackTable() != 0) {
        logPrintf(kMsgBgmInitFailed);
    }
    const bool ready = g_soundCtrl.init(g_mainWindow.hwnd) >= 0;
    if (ready)
        g_soundCtrl.loadVolumes();
    if (ready && fileExists("xqbgm.dat") && !g_soundCtrl.musicInMemory())
        g_soundCtrl.openBgmStream();
}

class LoadingStandIn : public TaskInf {
public:
    LoadingStandIn() { calcNode = newEnabledCalcNode(&LoadingStandIn::update, kCalcLoading, this); }

    // Nothing to load yet: the title is requested at once, once.
    static int update(void* owner)
    {
        auto* self = static_cast<LoadingStandIn*>(owner);
        if (self->done)
            return kChainNext;
        self->done = true;
        startSound();
        g_screenState = 1;
        g_mother.runFlags &= ~kRunAltExit;
        g_mother.nextScene = kSceneTitle;
        return kChainNext;
    }

    bool done = false;
};

// Until the title screen exists, the title shows the demo sprite scene.
constexpr int kDemoSlot = 20;
SprtID g_demoRoot;

// The file stays loaded for the run: instances marked for deletion still
// read it until the manager collects them.
void showDemoScene()
{
    SprtGroupInf* g = g_sprtCtrl ? g_sprtCtrl->group(kDemoSlot) : nullptr;
    if (!g)
        g = loadAnimNow(kDemoSlot, "sprtdemo.anm");
    if (g)
        g->createSprt(&g_demoRoot, 0, nullptr, 0.0f, -1, 0, nullptr);
}

void hideDemoScene()
{
    g_demoRoot.deleteSprt();
}

int g_lastGameMode = kGamePlay;
int g_serial = 0;

void replace(SceneStandInInf*& slot, int mode)
{
    delete slot;
    slot = new SceneStandInInf(mode, ++g_serial);
}

// The title waits for the shot button, which starts a game.
int titleUpdate(void*)
{
    if (g_padStates[2] && (g_padStates[2]->pressed & kButtonShot))
        g_mother.nextScene = kSceneGame;
    return kChainNext;
}

// Until the game task exists, a game is both sides' enemy scripts of the
// first two characters, each started at its "main". The play flags word is
// bound while it runs, as the game task's is.
uint32_t g_playWord = 0;

void startEnemyScripts()
{
    static const char* const kMainFiles[2] = {"pl00.ecl", "pl01.ecl"};
    g_playWord = 0;
    bindPlayFlags(&g_playWord);
    for (int side = 0; side < 2; ++side) {
        EnemyCtrlInf* m = EnemyCtrlInf::create(side, kMainFiles[side]);
        if (!m)
            continue;
        m->enable();
        EnemyParamInf p;
        p.clear();
        setSprtSide(side);
        m->createEnemy("main", &p);
    }
}

void endEnemyScripts()
{
    for (int side = 0; side < 2; ++side)
        EnemyCtrlInf::destroySide(side);
    bindPlayFlags(nullptr);
}

void remove(SceneStandInInf*& slot)
{
    delete slot;
    slot = nullptr;
}

} // namespace

SceneStandInInf* g_titleInf = nullptr;
SceneStandInInf* g_gameInf = nullptr;
SceneStandInInf* g_endingInf = nullptr;

TaskInf* createLoadingScreen()
{
    return new LoadingStandIn();
}
void deleteLoadingScreen(TaskInf* task)
{
    delete task;
}
void createTitle(int entryMode)
{
    replace(g_titleInf, entryMode);
    g_titleInf->calcNode = newEnabledCalcNode(&titleUpdate, kCalcTitle, g_titleInf);
    hideDemoScene();
    showDemoScene();
    // Every title entry restarts the title music.
    stopBgm();
    loadBgm("vemo_01");
    playBgm(0, 0);
}
void destroyTitle()
{
    hideDemoScene();
    remove(g_titleInf);
}
void createGameTask(int mode)
{
    g_lastGameMode = mode;
    if (g_gameInf)
        endEnemyScripts();
    replace(g_gameInf, mode);
    startEnemyScripts();
}
void deleteGameTask()
{
    if (g_gameInf)
        endEnemyScripts();
    remove(g_gameInf);
}
int lastGameMode()
{
    return g_lastGameMode;
}
void createEnding()
{
    replace(g_endingInf, 0);
}
void destroyEnding()
{
    remove(g_endingInf);
}
void resetAbilityCards(int) {}

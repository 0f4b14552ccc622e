#include "game/standin_scenes.h"

#include "core/frameorder.h"
#include "game/mother.h"

#include "core/pad.h"
#include "core/playflags.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/ascii.h"
#include "game/bullet.h"
#include "game/enemy.h"
#include "game/loading.h"
#include "game/status.h"

#include <cstdlib>

namespace {

// Until the title screen exists, the title shows the demo sprite scene.
constexpr int kDemoSlot = 20;
constexpr int kPictureSlot = 1;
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
        if (BulletInf* b = BulletInf::create(side))
            b->enable();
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
    for (int side = 0; side < 2; ++side) {
        EnemyCtrlInf::destroySide(side);
        delete sideTaskRow(side)->bullet;
    }
    bindPlayFlags(nullptr);
}

void remove(SceneStandInInf*& slot)
{
    delete slot;
    slot = nullptr;
}

// The title waits for the shot button, which starts a game. It also does
// what the title does with the loading screen's leftovers: the picture goes
// once the loading screen has shown for 180 frames (the mark fades when the
// title is made).
int titleUpdate(void*)
{
    if (g_padStates[2] && (g_padStates[2]->pressed & kButtonShot))
        g_mother.nextScene = kSceneGame;
    if (!g_loadingInf || g_loadingInf->frames < 180 || !g_sprtCtrl)
        return kChainNext;
    if (SprtGroupInf* picture = g_sprtCtrl->group(kPictureSlot)) {
        g_sprtCtrl->deleteSprtsOfGroup(picture);
        g_sprtCtrl->unloadAnim(kPictureSlot);
    }
    return kChainNext;
}

} // namespace

SceneStandInInf* g_titleInf = nullptr;
SceneStandInInf* g_gameInf = nullptr;
SceneStandInInf* g_endingInf = nullptr;

void createTitle(int entryMode)
{
    replace(g_titleInf, entryMode);
    g_titleInf->calcNode = newEnabledCalcNode(&titleUpdate, kCalcTitle, g_titleInf);
    if (g_asciiInf)
        g_asciiInf->hideLoadingMark();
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

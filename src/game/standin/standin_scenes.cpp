#include "game/standin/standin_scenes.h"

#include "core/frameorder.h"
#include "core/mother.h"
#include "game/base/scenes.h"

#include "core/pad.h"
#include "core/playflags.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/player/ability.h"
#include "game/base/ascii.h"
#include "game/base/status.h"
#include "game/scene/loading.h"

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

int g_serial = 0;

void replace(SceneStandInInf*& slot, int mode)
{
    delete slot;
    slot = new SceneStandInInf(mode, ++g_serial);
}

void remove(SceneStandInInf*& slot)
{
    delete slot;
    slot = nullptr;
}

void removeLoadingPicture()
{
    if (!g_sprtCtrl)
        return;
    if (SprtGroupInf* picture = g_sprtCtrl->group(kPictureSlot)) {
        g_sprtCtrl->deleteSprtsOfGroup(picture);
        g_sprtCtrl->unloadAnim(kPictureSlot);
    }
}

// The title waits for the shot button, which starts a versus game, the
// bomb button, which starts a story run, or the charge button, which starts
// a versus game of two CPU sides. It also does
// what the title does with the loading screen's leftovers: the picture goes
// once the loading screen has shown for 180 frames (the mark fades when the
// title is made).
int titleUpdate(void*)
{
    const PadStateInf* pad = g_padStates[2];
    if (pad && (pad->pressed & kButtonShot)) {
        prepareVersusGame();
        g_mother.nextScene = kSceneGame;
    } else if (pad && (pad->pressed & kButtonBomb)) {
        prepareStoryGame();
        g_mother.nextScene = kSceneGame;
    } else if (pad && (pad->pressed & kButtonCharge)) {
        prepareCpuVersusGame();
        g_mother.nextScene = kSceneGame;
    }
    if (g_loadingInf && g_loadingInf->frames >= 180)
        removeLoadingPicture();
    return kChainNext;
}

} // namespace

SceneStandInInf* g_titleInf = nullptr;

// Until the card menu exists a versus game deals every card class: side 0
// holds cards 0..19, side 1 cards 20..39.
void dealDemoCards()
{
    for (int s = 0; s < 2; ++s) {
        AbilityInf* a = sideTaskRow(s)->ability;
        if (!a)
            continue;
        a->resetCards(0, nullptr);
        for (int id = 20 * s; id < 20 * s + 20; ++id)
            a->addCard(id, 0);
    }
}

void prepareVersusGame()
{
    GameStatusInf& gs = *getGameStatus();
    const ConfigInf& c = g_mother.config;
    gs.gameMode = 2;
    gs.vsMode = 0;
    gs.sides[0].controlType = 0;
    gs.sides[1].controlType = 1;
    gs.vsRules = c.vsRules;
    gs.sideRules[0] = c.sideRules[0];
    gs.sideRules[1] = c.sideRules[1];
    gs.stage = gs.startStage = 0;
    dealDemoCards();
}

void prepareCpuVersusGame()
{
    prepareVersusGame();
    GameStatusInf& gs = *getGameStatus();
    gs.vsMode = 2;
    gs.sides[0].controlType = 1;
}

void prepareStoryGame()
{
    GameStatusInf& gs = *getGameStatus();
    const ConfigInf& c = g_mother.config;
    gs.gameMode = 0;
    gs.vsMode = 0;
    gs.sides[0].controlType = 0;
    gs.sides[1].controlType = 1;
    // A story stage: no time limit, one round, four lives and the barrier
    // the player recovers by hand.
    gs.vsRules = (c.vsRules & ~0xFFu) | 0x40u;
    gs.sideRules[0] = (c.sideRules[0] & ~0x3Fu) | 0xCu;
    gs.sideRules[1] = (c.sideRules[1] & ~0x3Fu) | 0xCu;
    gs.stage = gs.startStage = 0;
    gs.setBackground(0);
}

int32_t g_titleEntryMode = 0;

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
    // A game started early does not keep the loading picture.
    if (g_titleInf)
        removeLoadingPicture();
    hideDemoScene();
    remove(g_titleInf);
}

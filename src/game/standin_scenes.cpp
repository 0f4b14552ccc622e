#include "game/standin_scenes.h"

#include "game/mother.h"

#include <cstdlib>

namespace {

class LoadingStandIn : public TaskInf {
public:
    LoadingStandIn() { calcNode = newEnabledCalcNode(&LoadingStandIn::update, 6, this); }

    // Nothing to load yet: the title is requested at once, once.
    static int update(void* owner)
    {
        auto* self = static_cast<LoadingStandIn*>(owner);
        if (self->done)
            return kChainNext;
        self->done = true;
        g_screenState = 1;
        g_mother.runFlags &= ~kRunAltExit;
        g_mother.nextScene = kSceneTitle;
        return kChainNext;
    }

    bool done = false;
};

int g_lastGameMode = kGamePlay;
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
}
void destroyTitle()
{
    remove(g_titleInf);
}
void createGameTask(int mode)
{
    g_lastGameMode = mode;
    replace(g_gameInf, mode);
}
void deleteGameTask()
{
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

void createFrameSprites() {}
void deleteFrameSprites() {}
void clearPhaseHooks() {}

/*
 * Runs the top-level scene machine and gives the engine its callbacks through gameLink().
 * startMother registers the per-frame update and the draw phases. Each frame, update serves sound
 * and input, then compares nextScene with currentScene; when they differ, changeScene takes down
 * the old scene, builds the new one and stores the result in both. Other code therefore changes
 * scene by writing nextScene. quitTeardown is shared by the quit and restart scenes and by
 * shutdownMother, so it has to stand being run twice.
 */
#include "game/scene/mother.h"
#include "core/attach.h"

#include "core/fileio.h"
#include "core/frameorder.h"
#include "core/grpfont.h"
#include "core/input.h"
#include "core/locktable.h"
#include "core/log.h"
#include "core/random.h"
#include "core/device.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/timer.h"
#include "core/view.h"
#include "core/window.h"
#include "game/player/card.h"
#include "game/field/effect.h"
#include "game/base/fps.h"
#include "game/base/gamemsg.h"
#include "game/scene/loading.h"
#include "game/player/ability.h"
#include "game/match/game.h"
#include "game/front/title.h"
#include "game/net/network.h"
#include "game/front/ending.h"
#include "game/base/titlelink.h"
#include "game/base/score.h"
#include "game/base/status.h"
#include "pack/arcmngr.h"

#include <mmsystem.h>

#include <cstdlib>

int g_screenState = 0;

namespace {

// Runs a loading job and marks the worker finished only after the job's last
// step, so a quit request never deletes what the job still uses.
unsigned __stdcall sharedWorkerMain(void* arg)
{
    // The function pointer itself travels as the thread argument, so there is nothing to free.
    const auto job = reinterpret_cast<ThreadInf::Proc>(arg);
    const unsigned r = job ? job(nullptr) : 0;
    g_mother.sharedWorker.running = 0;
    return r;
}

void deleteGame()
{
    deleteGameInf();
}

// A side whose ability task could not be made at boot is skipped.
void resetBothAbilityCards()
{
    for (SideTaskRow& row : g_sideTaskTable.rows) {
        if (AbilityInf* a = row.ability) {
            a->pending = 0;
            a->resetCards(1, nullptr);
        }
    }
}

// False when the archive cannot be opened.
bool openDataVersion()
{
    MotherInf& m = g_mother;
    if (!g_arcMngr.open()) {
        logError(kMsgNoDataFile);
        if (const char* why = g_arcMngr.lastError())
            logPrintf(kMsgArchiveWhy, why);
        return false;
    }
    char name[32];
    // Gives "vemo_100a.ver": three hex digits, then the letter.
    std::snprintf(name, sizeof name, "vemo_%.3x%c.ver", 0x100, 'a');
    size_t size = 0;
    // The buffer is kept until shutdownMother frees it. A missing version file is logged but does
    // not count as failure; only an archive that will not open does.
    m.versionData = loadFile(name, &size, 0);
    m.versionSize = m.versionData ? size : 0;
    if (!m.versionData)
        logError(kMsgDataVersion);
    return true;
}

} // namespace

// True after changeScene started a fresh game, a retry or a replay; false after it moved on to the
// next stage. isNextStage is its exact opposite.
bool isNewRun()
{
    return g_mother.newRun != 0;
}
bool isNextStage()
{
    return g_mother.newRun == 0;
}

int startMother()
{
    MotherInf& m = g_mother;
    // Must differ from kSceneBoot, or the first update would see no change and never boot.
    m.currentScene = -2;
    m.nextScene = kSceneBoot;
    funcChainInf* node = newChainNode(&MotherInf::update);
    node->flags |= kNodeEnabled;
    node->owner = &m;
    node->onRegister = &MotherInf::startup;
    m.calcNode = node;
    const int r = addCalcChain(node, kCalcSupervisor);
    if (r != 0)
        return r;
    // The priority doubles as the owner value, from which renderPhase tells its phase.
    for (int p : kRenderPhasePriorities)
        newEnabledDrawNode(&renderPhase, p, reinterpret_cast<void*>(static_cast<intptr_t>(p)));
    // Fetched only into an empty slot: overwriting a held pointer would lose its reference.
    if (m.device && !m.surfaces[kSurfaceBack])
        m.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m.surfaces[kSurfaceBack]);
    return 0;
}

// Attachment point: the four generators hold their start-up states and
// neither the meter nor the input task exists yet.
void randSeedsTaken()
{
    VEMO_ATTACH_PAD();
}

int MotherInf::startup(void*)
{
    MotherInf& m = g_mother;
    // Without the archive nothing can be shown: the run ends at its first
    // frame and the log box says why, instead of a black window.
    if (!openDataVersion())
        m.runFlags |= kRunQuit;
    setGameSpeed(1.0f);
    // A pointer into the live configuration, so later changes to the settings are seen without
    // setting it again.
    g_soundCtrl.config = reinterpret_cast<const uint8_t*>(&m.config);
    g_soundCtrl.clock = &getClockSeconds;
    m.clearColor = 0xff000000;
    updateViewports();

    // The start time is also the seed, so the generators' first states follow from it.
    m.startTime = timeGetTime();
    seedRandGenerators(m.startTime);
    randSeedsTaken();

    createFPSInf();
    InputInf::create();
    if (g_sprtCtrl)
        g_sprtCtrl->createQuadVertexBuffer();
    initFonts();
    createFrameSprites();
    clearPhaseHooks();
    return 0;
}

int MotherInf::update(void*)
{
    MotherInf& m = g_mother;
    // A quit waits until the shared worker has finished. The test runs each frame, so a scene
    // requested in the meantime is replaced once the worker is done.
    if ((m.runFlags & kRunQuit) && !m.sharedWorker.running)
        m.nextScene = kSceneQuit;
    g_soundCtrl.update();
    if (CStreamingSound* music = g_soundCtrl.currentStream())
        music->stepFade();
    if (g_inputTask)
        g_inputTask->update();
    publishSceneView();
    runFrameSprtRequests();
    if (g_mainWindow.resetCountdown > 0)
        --g_mainWindow.resetCountdown;
    // A nonzero result ends the run here, before any scene change is looked at.
    if (g_sprtCtrl && g_sprtCtrl->postloadAnim() != 0)
        return kChainQuit;
    if (m.nextScene != m.currentScene)
        return m.changeScene();
    return kChainNext;
}

int MotherInf::changeScene()
{
    // The loader reports a failed boot by writing nextScene under this same lock. Without it, a
    // request landing between the read of nextScene and the store at the end would be overwritten.
    LockGuard lock(kLockClock);
    previousScene = currentScene;
    clearColor = 0xff000000;
    // Requests such as kSceneRetry are not scenes to stay in: their case replaces this copy with
    // the scene that becomes current, here kSceneGame.
    int scene = nextScene;
    switch (scene) {
    case kSceneBoot:
        loadingInf = LoadingInf::create();
        g_sideTaskTable.rows[0].status = getSideStatus(0);
        g_sideTaskTable.rows[1].status = getSideStatus(1);
        // The loader thread goes on working after this; its task asks for the title when it is
        // done.
        scene = kSceneLoading;
        break;
    case kSceneQuit:
    case kSceneRestart:
        quitTeardown();
        return scene == kSceneQuit ? kChainQuit : kChainRestart;
    case kSceneTitle:
        resetBothAbilityCards();
        // The title is built only when coming from the scenes tested here, each with its own
        // cleanup.
        if (previousScene == kSceneLoading || previousScene == kSceneAltExit) {
            createTitle();
        } else if (previousScene == kSceneGame) {
            deleteGame();
            createTitle();
        } else if (previousScene == kSceneEnding) {
            destroyEnding();
            createTitle();
        }
        break;
    case kSceneGame:
        if (previousScene == kSceneTitle)
            destroyTitle();
        newRun = 1;
        createGameInf(kGamePlay);
        break;
    case kSceneNewStory:
    case kSceneNewReplay:
    case kSceneNewRun2:
        deleteGame();
        newRun = 1;
        // Back to the starting stage before the new game is created.
        getGameStatus()->stage = getGameStatus()->startStage;
        createGameInf(scene == kSceneNewReplay ? kGameReplay : kGamePlay);
        scene = kSceneGame;
        break;
    case kSceneNextStage: {
        newRun = 0;
        // The next stage is played in the mode of the game that ended.
        const int mode = g_gameInf ? g_gameInf->mode : kGamePlay;
        // The mode has to be read before this, since it lives in the game object being deleted.
        if (previousScene == kSceneGame)
            deleteGame();
        createGameInf(mode);
        scene = kSceneGame;
        break;
    }
    case kSceneReplayFromTitle:
        if (previousScene == kSceneTitle)
            destroyTitle();
        newRun = 1;
        createGameInf(kGameReplay);
        scene = kSceneGame;
        break;
    case kSceneRetry:
        deleteGame();
        newRun = 1;
        createGameInf(kGamePlay);
        scene = kSceneGame;
        break;
    case kSceneEnding:
        if (previousScene == kSceneGame)
            deleteGame();
        // An ending that cannot play (its file missing or damaged, logged)
        // leaves for the title instead of a scene with no task.
        if (!createEnding()) {
            // Leaves the two scenes different on purpose: the next update enters the title case
            // with the ending as previous scene, which runs destroyEnding and then createTitle.
            currentScene = scene;
            nextScene = kSceneTitle;
            return kChainNext;
        }
        break;
    case kSceneTitleCards:
        resetBothAbilityCards();
        if (previousScene == kSceneAltExit || previousScene == kSceneGame ||
            previousScene == kSceneEnding) {
            if (previousScene == kSceneGame)
                deleteGame();
            else if (previousScene == kSceneEnding)
                destroyEnding();
            scene = kSceneTitle;
            g_titleEntryMode = 5;
            createTitle();
        } else {
            // From any other scene the request is dropped: both fields end up holding the current
            // scene.
            scene = currentScene;
        }
        break;
    // Leaves newRun as it was, unlike the other cases that create a game.
    case kSceneNextVersus:
        deleteGame();
        getGameStatus()->stage = getGameStatus()->startStage;
        createGameInf(kGamePlay);
        scene = kSceneGame;
        break;
    default:
        // The other scenes only become current.
        break;
    }
    currentScene = scene;
    nextScene = scene;
    return kChainNext;
}

void quitTeardown()
{
    g_gameData.gameFlags &= ~(kGameFlagFollowOn | kGameFlagVsContinues);
    g_mother.runFlags |= kRunQuit;
    // The game and title go before the loading task, which owns the data they share.
    deleteGameInf();
    destroyTitle();
    deleteLoadingInf();
    g_mother.loadingInf = nullptr;
    destroyEnding();
    SideTaskRow& side0 = g_sideTaskTable.rows[0];
    // The loading task's destructor already frees both sides' effects and nulls the pointers; this
    // covers an effect left when there was no such task.
    delete side0.effect;
    side0.effect = nullptr;
}

int startWorkerThread(ThreadInf::Proc proc)
{
    // The snapshot worker is started under the same lock.
    LockGuard lock(kLockWorker);
    g_mother.sharedWorker.start(&sharedWorkerMain, reinterpret_cast<void*>(proc));
    return 0;
}

void stopWorkerThread()
{
    g_mother.sharedWorker.stop();
}

int loadBgm(const char* name)
{
    char file[256];
    std::snprintf(file, sizeof file, "%s.wav", name);
    g_soundCtrl.postCommand(kBgmLoad, 0, file);
    return 1;
}

// With music held in memory, a release is posted ahead of the play command.
int playBgm(int track, int musicRoomEntry)
{
    markMusicHeard(musicRoomEntry);
    if (g_mother.config.flags & ConfigInf::kFlagBgmInMemory)
        g_soundCtrl.postCommand(kBgmRelease, 0, "dummy");
    g_soundCtrl.postCommand(kBgmPlay, track, "dummy");
    return 0;
}

int stopBgm()
{
    const bool memory = (g_mother.config.flags & ConfigInf::kFlagBgmInMemory) != 0;
    g_soundCtrl.postCommand(memory ? kBgmRelease : kBgmStop, 0, "dummy");
    return 0;
}

int fadeBgm(float seconds)
{
    // Slow motion lengthens the fade: 2 seconds at speed 0.5 become 4. Speeds outside 0 to 1 leave
    // it alone, which also avoids dividing by zero. The cast drops fractions, so 1.5 is posted as
    // 1.
    const float speed = g_gameSpeed;
    if (speed > 0.0f && speed <= 1.0f)
        seconds /= speed;
    g_soundCtrl.postCommand(kBgmFade, static_cast<int>(seconds), "");
    return 0;
}

void shutdownMother()
{
    MotherInf& m = g_mother;
    // Runs the sound system until it reports nothing left to do, before the teardown starts.
    while (g_soundCtrl.update() != 0) {
    }
    // Both workers stop before the objects they may still use are freed.
    m.snapshotWorker.stop();
    m.sharedWorker.stop();
    std::free(m.versionData);
    m.versionData = nullptr;
    m.versionSize = 0;
    quitTeardown();
    deleteFPSInf();
    delete g_inputTask;
    if (g_sprtCtrl)
        g_sprtCtrl->releaseQuadVertexBuffer();
    g_soundCtrl.postCommand(kBgmRelease, 0, "dummy");
    deleteFonts();
    g_arcMngr.close();
    deleteFrameSprites();
}

namespace {

void stopSharedWorker()
{
    g_mother.sharedWorker.stop();
}
// After each present: the frame meter, and the real time of side 0's spell
// card (a record; play never reads it).
void measureFrameRate()
{
    if (g_fpsInf)
        g_fpsInf->measure();
    // The card is null while side 0 has none.
    if (CardInf* card = sideTaskRow(0)->card)
        card->measureRealTime();
}

bool onlinePlay()
{
    return g_networkInf != nullptr;
}

// Filled by position, so the order must match GameLink's members; entries with the same signature
// could be swapped without a compile error.
const GameLink kGameLink = {
    &MotherInf::loadConfig, &startMother,          &shutdownMother,
    &stopSharedWorker,      &releaseRenderTargets, &initScreenFrame,
    &snapShotScreen,        &measureFrameRate,     &onlinePlay,
};

} // namespace

const GameLink& gameLink()
{
    return kGameLink;
}

// The scene supervisor as the rooms below it see it: the scene numbers a
// change is requested by, the screen state, the shared worker and the music
// requests. The supervisor (scene/mother.cpp) defines them.
#pragma once

#include "core/thread.h"

enum SceneId : int {
    kSceneBoot = 0,
    kSceneLoading = 1,
    kSceneAltExit = 2,
    kSceneQuit = 3,
    kSceneTitle = 4,
    kSceneGame = 7,
    kSceneNewStory = 10,
    kSceneNewReplay = 11,
    kSceneNextStage = 12,
    kSceneReplayFromTitle = 13,
    kSceneRetry = 14,
    kSceneEnding = 15,
    kSceneTitleCards = 16,
    kSceneRestart = 17,
    kSceneNewRun2 = 19,
    kSceneNextVersus = 22,
};

// 0 while a game is built or after it is deleted, 1 after loading and in the
// title, 2 from the fifth frame of a game.
extern int g_screenState;

// Restarts the shared worker with a loading job (no argument); returns 0.
int startWorkerThread(ThreadInf::Proc proc);
void stopWorkerThread();
// The quit teardown shared by scenes 3 and 17 and the end of the run.
void quitTeardown();

// Music requests, queued to the sound system.
int loadBgm(const char* name);
int playBgm(int track, int musicRoomEntry);
int stopBgm();
int fadeBgm(float seconds);
bool isNewRun();

// Writes the configuration to vemo.cfg (whole, then renamed over the old
// file): 0, or -1 after logging the failure.
int saveConfig();
// Frames the loading screen has shown, or -1 when there is none.
int loadingScreenFrames();
bool isNextStage();

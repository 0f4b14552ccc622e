// The game task: one story stage, one versus game or one replay stage. Its
// constructor starts the build-up of every task of play on the supervisor's
// shared worker while the main thread keeps drawing; its calc callback runs
// the game frame by frame (round start, score roll-up, cut-ins, the music
// after a pause, the versus time limit) and judges rounds; its destructor
// tears play down, keeping what the next scene needs.
#pragma once

#include "core/config.h"
#include "core/funcchain.h"
#include "core/random.h"
#include "core/timer.h"
#include "game/base/matchlink.h"
#include "game/base/status.h"

#include <atomic>
#include <cstdint>

struct StateHash;

class GameInf : public TaskInf {
public:
    explicit GameInf(int mode);
    ~GameInf() override;

    // The build-up (on the shared worker): 0, or -1 after the failure path.
    int build();
    static int update(void* owner);
    static int draw(void* owner);
    // The round start at the first frame of play: non-zero when the game
    // must not go on.
    int beginPlay();
    // Decides the round (once): knockout, judgement or draw.
    void judgeRound();
    // Timers, play flags and cut-in frames (the determinism tests' digest).
    void hashState(StateHash& h) const;

    TimerInf frameTimer{};
    TimerInf roundTimer{};
    int32_t netFrame = 0;
    int32_t scriptWord = 0; // written by the enemy scripts
    ConfigInf config;
    uint32_t playFlags = 0;
    int32_t cutInFrames = 0;
    int32_t musicWait = 0;
    int32_t musicDelay = 0;
    int32_t reserved[4] = {};
    int32_t mode = kGamePlay;
    int32_t endFrame = 0;
    RandInf rand{};
    // The music record playing in this game, -1 none.
    int32_t currentMusic = -1;
    // Set by the teardown: the build-up's waits give up.
    std::atomic<int> cancelBuild{0};

private:
    int fail();
    bool quitRequested() const;
    bool waitForSprites();
    bool waitForAbility();
    bool waitForMusicAndEffects();
    int buildSides();
    void setUpPlay();
    void startMusic();
    int onlineWait();
    int endOfRun();
    void demoPlay();
    void rollScore();
    int musicRestart();
    void countTime();
    void teardownScene(int next);
    void teardownSide(int side);
};

extern GameInf* g_gameInf;

// The worker's routine of the build-up (reaches the game through g_gameInf).
unsigned __stdcall gameInitThread(void* arg);
// Makes the game task of a scene (deleting one that still exists).
GameInf* createGameInf(int mode);
// Sets the screen state to 0 and deletes the game task, if any.
void deleteGameInf();
// Books the play time since the clock base (pause and continue menus).
void addPlayTime();
void startPlayClock();

// The per-game set-up of the status records (build-up steps on the records
// alone): the stage parameter row, both sides' defaults and rule values, the
// versus background side, ranks and the story CPU side.
struct GameSetupInf {
    int stage;
    int difficulty;
    int gameMode;
    const int32_t* row;
};
GameSetupInf selectStageRow(GameDataInf& data);
void setUpSideDefaults(GameDataInf& data);
void setUpRules(GameDataInf& data);
void setUpSides(GameDataInf& data, const GameSetupInf& setup);
// The side whose world a versus match plays in, kept from round to round.
int vsBackgroundSide();
// Versus: the world of the background side's character (the side is drawn
// from `rand` unless the match goes on); returns the side.
int chooseVsBackground(GameDataInf& data, RandInf& rand);
void setUpRanks(GameDataInf& data, const GameSetupInf& setup);
// The roll-up of the shown score towards side 0's score, one frame.
void rollShownScore(uint64_t target, uint64_t& shown, uint64_t& step);

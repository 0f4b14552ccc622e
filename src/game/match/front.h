// The head-up display of a game: per side the life and bomb icons, the
// round-win markers and round results of versus play and the boss timer, the
// versus time limit, and the dialogue player that the game and the enemy
// scripts start through it. Its sprite file "front.anm" is preloaded during
// boot on a worker thread of its own; the display waits for that preload's
// done flag before it takes the file.
#pragma once

#include "core/funcchain.h"
#include "core/sprite/sprtinf.h"
#include "core/thread.h"
#include "core/timer.h"
#include "game/match/msg.h"
#include "game/stage/msgformat.h"
#include "game/base/matchlink.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct SideTaskRow;
struct SprtGroupInf;
class FrontInf;

extern ThreadInf g_frontPreloadThread;
// 1 once the preload has ended, whatever its result.
extern std::atomic<int> g_frontPreloadDone;
// 0 when "front.anm" loaded, 1 when it could not be.
extern std::atomic<int> g_frontPreloadResult;

// The preload itself (the thread's routine): 0, or 1 on failure.
unsigned __stdcall preloadFrontThread(void* arg);
// Restarts the preload thread (the done flag starts cleared).
void startFrontPreload();
void stopFrontPreload();

// Scripts of "front.anm" and of the on-screen text's font file.
enum FrontScript : int {
    kFrontFrameScript = 3,
    kFrontLifeScript = 16,
    kFrontBombScript = 17,
    kFrontWinScript = 18,
    kFrontEnemySlotScript = 22,
    kFrontResultScript = 334,   // 334..346: round results
    kFrontBackdropScript = 347, // 347..367: versus round backdrops
    kFontTimerTensScript = 2,
    kFontTimerUnitsScript = 3,
    kFontTimerDigitSprite = 239, // + digit
};

// The boss timer's placement.
enum : int32_t { kTimerPlaced = 0, kTimerAside = 1, kTimerHidden = 2 };

// One side's block of the display.
struct HudSideInf {
    static constexpr int kIcons = 7;
    static constexpr int kMarkers = 3;

    SprtID lifeIcons[kIcons];
    SprtID bombIcons[kIcons];
    SprtID winMarkers[kMarkers];
    SprtID timerTens, timerUnits;
    SprtID roundSprt; // the versus round backdrop, later the round result
    int32_t placement = kTimerHidden;
    int32_t bombsFaded = 0;
    // The boss timer; the enemy code writes both (0..99).
    int32_t bossSeconds = 0;
    int32_t bossHundredths = 0;
    int32_t prevSeconds = -1;
    int32_t side = 0;
    SideTaskRow* row = nullptr;

    void init(int side);
    // At enable: every icon told to appear, the digits made, the markers of
    // the rounds already won.
    void refreshAll(FrontInf& front);
    void update(FrontInf& front);
    // Whether the boss timer shows this frame.
    bool timerShows(const FrontInf& front) const;
    void deleteSprites();

private:
    void roundResult(FrontInf& front, uint32_t flags, int t);
    void fadeBombs();
    void bossTimer(FrontInf& front);
    SprtID* createFront(FrontInf& front, SprtID* out, int script, float x, float y);
};

// A mark on the life bar of a linked enemy: where (a fraction of its maximum
// life) and of what kind.
struct LifeMarkerInf {
    float position = 0.0f;
    int32_t kind = 0;
};

class FrontInf : public TaskInf {
public:
    static constexpr int kSlot = 5;
    static constexpr int kLifeBars = 16; // one per linked slot
    static constexpr int kLifeMarkers = 8;
    // The slot of extraSprts that a dialogue places its HUD sprite in.
    static constexpr int kMsgSprtSlot = 0;

    // Made and initialised; null (and nothing published) when init fails.
    static FrontInf* create();
    FrontInf();
    ~FrontInf() override;
    // Takes the sprite file and registers the nodes disabled: 0, or -1.
    int init();
    void enable() override;

    // Reads and checks the side's dialogue file: 0, or -1 (logged) when it
    // is missing or damaged. Side 1 of a story game has none.
    int loadMsgFile(int side);
    // Side 1's character and the background of a story stage, from the
    // stage word of the story file; the rival joins the met rivals.
    void pickStoryRival();
    // Entry -2 ends the stage; any other entry starts that dialogue.
    void startMsg(int side, int entry);
    bool hasMsg() const { return msgPlayer != nullptr; }
    void refreshLives(HudSideInf& hud);
    void refreshBombs(HudSideInf& hud);
    void createRoundBackdrop();
    // The two overlay sprites the pause menu covers, hidden while it is open
    // (with their children); sprites that are gone are skipped.
    void hideOverlaySprites();
    void showOverlaySprites();

    static int update(void* owner);
    static int drawTexts(void* owner);
    static int drawOverlay(void* owner);

    HudSideInf hud[2];
    SprtID scriptSprts[10];
    SprtID extraSprts[3];
    SprtID frameSprt;
    SprtID pendingSprt; // left by a dialogue; ended at enable
    TimerInf hudTimer{};
    funcChainInf* overlayNode = nullptr;
    uint64_t shownScore = 0;
    uint64_t rollStep = 0;
    MsgInf* msgPlayer = nullptr; // the running dialogue, or null
    int32_t msgRelease = 0;      // the running dialogue's release word
    int32_t scriptWord = 0;
    // The dialogue files: side 0's and side 1's in versus, file 0 in story
    // play; checked whole when read.
    struct MsgFile {
        std::vector<uint8_t> bytes;
        MsgFileInf info;
    };
    MsgFile msgFiles[2];
    SprtGroupInf* frontFile = nullptr;
    LifeMarkerInf lifeMarkers[kLifeBars][kLifeMarkers];

private:
    void releaseMsg();
    void endMsg();
};

extern FrontInf* g_frontInf;

// The backdrop script of a versus round: by the round rule and the rounds
// won by both sides so far.
int roundBackdropScript(int roundRule, int roundsPlayed);
// The round-result script of a block: winner or not, result kind 0..3.
int roundResultScript(bool winner, int kind);

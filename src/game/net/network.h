// The online versus task: at most one, in g_networkInf. It connects through
// the matchmaking client, creates or joins a room of two, and while a room
// with the rival is joined exchanges one small input record per sending
// frame, so that both machines feed the same two button words into the same
// frame. The title's online page creates and drives it; the game task tells
// it where a match stands.
#pragma once

#include "core/funcchain.h"
#include "core/menuselect.h"
#include "core/pad.h"
#include "core/thread.h"
#include "game/base/intqueue.h"
#include "game/net/netrecord.h"

#include <cstdint>

class SprtGroupInf;

enum NetworkState : int {
    kNetInit = 0,
    kNetConnecting = 1,
    kNetConnected = 2,
    kNetJoiningRoom = 3,
    kNetJoinedRoom = 4,
    kNetLeavingRoom = 5,
    kNetDisconnecting = 6,
    kNetExitLeavingRoom = 7,
    kNetExitDisconnecting = 8,
    kNetExit = 9,
    kNetConnectError = 10,
    kNetStateCount
};
// The state names the status page shows.
extern const char* const g_networkStateNames[kNetStateCount];

enum NetworkCommand : int {
    kNetCmdConnect = 1,
    kNetCmdJoinOrCreate = 3,
    kNetCmdRandom = 5,
    kNetCmdLeave = 6,
    kNetCmdExit = 8,
};

enum NetworkResult : int {
    kNetResultNone = 0,
    kNetResultNoRoom = 1,
    kNetResultRoomExists = 2,
    kNetResultFailed = 3,
};

// Per delay level: how often records go out, how far the own frame may run
// ahead of the rival's before the game is held, the wait limit and the
// resend period of a wait (in polls).
struct NetworkLevelInf {
    int sendEvery;
    int allowance;
    int waitLimit;
    int resendPeriod;
};
extern const NetworkLevelInf g_networkLevels[4];

class NetworkInf : public TaskInf {
public:
    static constexpr int kTimeConnect = 1800;
    static constexpr int kTimeJoin = 600;
    static constexpr int kTimeLeave = 600;
    static constexpr int kTimeDisconnect = 180;
    static constexpr int kCooldown = 120;
    static constexpr int kConnectErrorWait = 60;
    static constexpr int kWaitPolls = 200;
    static constexpr int kMaxFailedWaits = 35;
    static constexpr int kMaxMismatches = 600;
    static constexpr int kSyncFrames = 60;

    NetworkInf();
    ~NetworkInf() override;

    int init();
    static int updateState(void* owner);
    static int sendFrame(void* owner);
    static int drawStatus(void* owner);

    // The exchange.
    void setSyncStep(int step);
    void resetExchange();
    void clearReceiveQueue() { receiveQueue.clear(); }
    bool isBothReady() const;
    bool isSyncStepPending() const;
    void exchangeFrame();
    // Play has begun on this machine: from its next frame each frame of play
    // takes the two words sent for that very frame, whatever exchange number
    // carried them.
    void startPlay();
    bool inPlay() const;
    // Play has ended on this machine (a new step, or the exchange suspended).
    void notePlayLeft();
    void sendRecord();
    void sendFirstRecord();
    // A message from the room's player `sender`, from the client's service
    // call; refused records are counted and logged once per kind.
    void queueReceivedRecord(int sender);

    void applyRoomName();
    // The title page's calls: the entry's accept (1) or cancel (-1), the
    // five text rows' place and colour.
    void setEntryCommand(int value);
    void placeSprites(float y);
    void setSpritesColor(uint32_t color);
    // Sets one message row; texts from outside go in as arguments only.
    [[gnu::format(gnu_printf, 3, 4)]] void setRowText(int row, const char* format, ...);
    // The per-frame keyboard snapshot the name entry reads.
    void snapshotKeyboard();
    void setPlayerName(const char* text);
    const char* getOwnName();
    const char* getRivalName();
    const char* getRoomName();

    void setState(int s);
    bool aloneInRoom() const;
    // Leaves the room after the exchange gave up; `why` goes to the log.
    bool leaveAfterFailure(const char* why);

    funcChainInf* sendNode = nullptr;
    SprtGroupInf* sprites = nullptr;
    uint32_t rowSprts[5] = {};
    int32_t state = kNetInit;
    int32_t stateFrames = 0;
    int32_t rivalGoneFrames = 0;
    int32_t exitRequested = 0;
    int32_t beingDestroyed = 0;
    int32_t ready = 0;
    int32_t firstSent = 0;
    int32_t sentThisFrame = 0;
    int32_t exchangeSuspended = 0;
    int32_t cooldown = 0;
    int32_t exchangeCounter = 0;
    int32_t sendCounter = 0;
    int32_t editedName = 0;
    int32_t statusPage = 0;
    int32_t entryRequest = 0;
    int32_t resultCode = kNetResultNone;
    int32_t* gameFrame = nullptr;
    int32_t mismatches = 0;
    // 0 the local record (own side, menus), 1 the rival's.
    PadStateInf pads[2] = {};
    char playerName[256] = {};
    char roomName[256] = {};
    char editRoomName[256] = {};
    char rows[5][256] = {};
    uint8_t rowsChanged = 0;
    int32_t delayLevel = 1;
    int32_t ownInputSampled = 0;
    int32_t ownInputApplied = 0;
    int32_t ownInputBefore = 0;
    int32_t gameSeedWord = 0;
    int32_t auxSeedWord = 0;
    ThreadInf entryThread;
    NetworkSendDataInf outRecord = {};
    NetworkFirstSendDataInf outFirst = {};
    int32_t newest[kNetSendWords] = {};
    NetRecordQueue receiveQueue;
    NetworkSendDataInf received = {};
    NetworkFirstSendDataInf receivedFirst = {};
    IntQueueInf commands = {};
    int32_t syncCountdown = 0;
    int32_t syncWaitFrames = 0;
    // The announced step this machine has left (-1 none): the rival's later
    // steps hold it no more.
    int32_t passedStep = -1;
    MenuSelectInf entryCursor = {};
    char nameBuffer[128] = {};
    int32_t keyboardSnapshotReady = 0;
    int32_t side = 0;
    // Refused records by kind, and the kinds already logged.
    int32_t refused[kNetFaultCount] = {};
    uint32_t refusedLogged = 0;
    // Both sides were ready in this hand-shake: a failed wait keeps the
    // first-record-sent mark from then on.
    int32_t matched = 0;
    // The per-frame record sent before the current one: a resend carries
    // both, so that a rival still waiting for the older one gets it.
    NetworkSendDataInf prevRecord = {};
    // In play: the first frame of play, the frame whose words were applied
    // last, whether this frame applied new words, the frame the own sample
    // is for, and both sides' words by frame (the own ones with the counter
    // they last went out with, -1 before they went out).
    struct FrameWord {
        int32_t frame;
        int32_t input;
        int32_t counter;
    };
    static constexpr int kPlayRing = 64;
    int32_t playFirstFrame = 0;
    int32_t playAppliedFrame = 0;
    int32_t playAppliedNow = 0;
    int32_t playSampledFrame = 0;
    FrameWord ownWords[kPlayRing] = {};
    FrameWord rivalWords[kPlayRing] = {};
    // The newest frame the rival's records were sampled for: it has played
    // every frame before it, so it may still lack any own word from there on.
    int32_t rivalPlayFrame = 0;
    // The flags of the own records of play, kept for the words sent again
    // after play was left.
    int32_t playRecordFlags = 0;
    // The last two records of the sync step this machine left for play: the
    // rival may still wait in the step for either of them, until one of its
    // records of play came.
    NetworkSendDataInf stepTail[2] = {};
    int32_t rivalPlaySeen = 0;
    // After play was left: its first frame, as long as the rival may still
    // be playing it and waiting for own words (0 otherwise).
    int32_t leftPlayFirst = 0;

private:
    void runState();
    void takeConnectedCommand();
    int attemptExchange();
    int waitForRecord(int level);
    void playExchange(int level);
    void samplePlayInput(int level);
    int32_t playBlock(int32_t frame, int level) const;
    void takePlayRecords();
    void resendUnplayed();
    void resendOwnWords(int32_t from, int32_t to, int32_t flags);
    void answerLeftPlay();
    void feedRemote(int32_t input);
    void wireOnline();
    void rivalLeft();
    void writeFlags(int32_t& flags, bool first) const;
    int32_t ownFrameWord() const;
    void renderRows();
    void drawPage0();
    void drawPage1();
    void drawPage2();
    void drawPage3();
    void setRows(const char* const (&texts)[5]);
};

extern NetworkInf* g_networkInf;

NetworkInf* createNetwork();
void destroyNetwork();
void requestNetworkExit();
void requestCreateRoom();
void requestRandomRoom();
void requestLeaveRoom();
bool isAloneInRoom();
bool isRivalInRoom();
int getRivalPlayerNumber();
int waitNetworkSyncStep(int step);
void applyNetworkSeeds();
// The name entry: a worker thread edits the room name (or the player name)
// until Enter, Escape or the page's entry command.
void startRoomNameEntry();
void startPlayerNameEntry();
bool isNameEntryRunning();
unsigned __stdcall textEntryThread(void* task);
// The current key state alone, into the entry's key set.
void copyKeyboardState();
// How long one poll of a wait sleeps; tests drive the rival from here.
extern void (*g_networkPollSleep)();

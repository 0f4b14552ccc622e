#pragma once
// The game's one sound system: sound effects requested by id and merged per
// frame, and the streamed music driven by a queue of commands. Game code never
// touches a buffer; it calls playSE / stopSE and posts music commands, and the
// scene supervisor runs update once per frame.

#include "core/dovwave.h"
#include "core/soundformat.h"

#include <windows.h>
#include <dsound.h>

#include <atomic>
#include <cstdint>

constexpr int kSeIdCount = 90;
constexpr int kSeWaveCount = 72;
constexpr int kSeRequestCount = 12;
constexpr int kSePansPerRequest = 60;
constexpr int kBgmSlotCount = 16;
constexpr int kBgmQueueCount = 32; // the last record always stays empty

// One row of the built-in sound table, by sound id.
struct SeDataInf {
    int32_t id;
    int32_t wave;      // wave-file number 0-71
    int16_t volume;    // hundredths of a decibel, -3000 to 0
    int32_t playFlags; // 1 = loop
};

extern const SeDataInf g_seTable[kSeIdCount];
extern const char* const g_seWaveNames[kSeWaveCount];

// One sound id requested this frame.
struct SeRequestInf {
    int32_t id;    // -1 = free
    int32_t count; // pans gathered; -1 = stop request
    int32_t pans[128];
};

struct SeChannelInf {
    IDirectSoundBuffer* buffer;
    const SeDataInf* def;
    int32_t id;
    int32_t pan;
    int32_t wasPlaying; // the buffer was playing when it was last stopped by stopSE or a pause
};

struct BgmCommandInf {
    int32_t command; // 0 = empty
    int32_t value;
    int32_t stage; // frame steps done
    char name[256];
};

enum BgmCommand : int32_t {
    kBgmLoad = 1,
    kBgmPlay = 2,
    kBgmStop = 3,
    kBgmRelease = 4,
    kBgmFade = 5,
    kBgmPause = 6,
    kBgmResume = 7,
    kBgmVolume = 8,
    kBgmChangeTrack = 9,
};

// Offsets of the configuration bytes the sound system reads.
enum SoundConfigOffset : int {
    kCfgMusicMode = 0xC5,    // 0 no music; 1 music with pause and resume
    kCfgSoundEffects = 0xC6, // 0 no sound effects
    kCfgBgmVolume = 0xCA,
    kCfgSeVolume = 0xCB,
    kCfgFlags = 0xD0, // bit 0x10: music held in memory
};

class SoundCtrlInf {
public:
    SoundCtrlInf();
    SoundCtrlInf(const SoundCtrlInf&) = delete;
    SoundCtrlInf& operator=(const SoundCtrlInf&) = delete;

    // 0 ready; -1 no device (the game runs silent); 1 ready but some sound
    // files could not be loaded (their ids stay silent).
    int init(HWND window);
    int shutdown();
    int loadVolumes();

    void playSE(int id, int pan);
    void playSEAtX(int id, float x);
    void setLoopPanAtX(float x);
    void stopSE(int id);
    void pauseSoundEffects();
    void playEffectNow(int channel, int pan);
    // Runs one step of the music queue, then carries out this frame's sound
    // effect requests. Returns the command of the queue's first record (0
    // when it is empty).
    int update();

    // Makes the buffer of one sound-effect file from the data archive; -1 when
    // the file is missing or damaged.
    int loadWave(int number, const char* name);
    // The same from a file image already in memory.
    int loadWaveFrom(int number, const uint8_t* file, size_t size);

    int postCommand(int command, int value, const char* name);
    // A music load is still queued (any thread).
    bool hasPendingLoad();
    int loadTrackTable();
    // Takes a table image already in memory; -1 when it holds no usable record.
    int setTrackTable(const uint8_t* image, size_t size);
    int openBgmStream();
    void closeBgmStream();
    int loadTrack(int slot, const char* name);
    int findTrack(const char* name) const;
    int openTrackByName(const char* name);
    CStreamingSound* currentStream() const { return stream.load(); }

    // Settings read from the configuration record (defaults without one).
    int musicMode() const;
    bool soundEffectsOn() const;
    bool musicInMemory() const;
    double now() const { return clock ? clock() : 0.0; }

    IDirectSound8* directSound = nullptr;
    IDirectSoundBuffer* keepAliveBuffer = nullptr;
    HWND hwnd = nullptr;
    CSoundManager* soundManager = nullptr;
    SeRequestInf requests[kSeRequestCount];
    SeChannelInf channels[kSeIdCount];

    unsigned bgmThreadId = 0;
    HANDLE bgmThread = nullptr;
    const BgmTrackInf* slotTrack[kBgmSlotCount] = {};
    uint8_t* slotData[kBgmSlotCount] = {};
    uint8_t* slotDataCopy[kBgmSlotCount] = {};
    uint32_t slotSize[kBgmSlotCount] = {};
    BgmTrackInf* trackTable = nullptr;
    int trackCount = 0;
    char streamName[256] = {};
    BgmCommandInf queue[kBgmQueueCount] = {};
    char slotNames[kBgmSlotCount][256] = {};
    char bgmPath[256] = {};
    std::atomic<CStreamingSound*> stream{nullptr};
    HANDLE bgmEvent = nullptr;

    IDirectSoundBuffer* loadedWaves[kSeWaveCount] = {};
    uint32_t loadedUses[kSeWaveCount] = {};
    int32_t bgmVolume = 100;
    int32_t seVolume = 100;

    // The configuration record (256 bytes) and the game clock in seconds; set
    // by the supervisor at start-up.
    const uint8_t* config = nullptr;
    double (*clock)() = nullptr;

private:
    enum class Step { End, Next, Retry };
    void freeRequests();
    void flushRequests();
    void stopChannel(SeChannelInf& c);
    void runQueue();
    Step runCommand(BgmCommandInf& c);
    Step playCommand(BgmCommandInf& c);
    Step playFromMemory(BgmCommandInf& c);
    Step playStreamed(BgmCommandInf& c);
    Step releaseCommand(BgmCommandInf& c);
    Step pauseCommand();
    Step resumeCommand();
    void changeTrackCommand(const char* name);
    int startNotifyThread();
    void endNotifyThread();
    // Once the notification thread has ended.
    void closeNotifyHandles();
    void freeSlot(int slot);
    uint8_t configByte(int offset) const;
};

// The game's sound system, built before WinMain runs.
extern SoundCtrlInf g_soundCtrl;

// The streaming thread: refills the music on each notification; ends on WM_QUIT.
unsigned __stdcall bgmNotifyThreadProc(void* arg);

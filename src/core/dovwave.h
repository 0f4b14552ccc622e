#pragma once
// The DirectSound classes of the music: the device (`CSoundManager`), a sound
// with its buffers (`CSound`), a sound refilled on position notifications
// (`CStreamingSound`) and the reader of the music data (`CWaveFile`).

#include "core/soundformat.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <atomic>
#include <cstdint>

// Reads one track of the music, from "xqbgm.dat" or from a block in memory.
class CWaveFile {
public:
    CWaveFile();
    ~CWaveFile();
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // Opens the music file (a Shift-JIS name) on a track. 0, or -1 when the file
    // cannot be opened or is too short for the track.
    int Open(const char* path, const BgmTrackInf& track);
    // Reads from a block holding exactly the track's data.
    void OpenMemory(const uint8_t* block, uint32_t size, const BgmTrackInf& track);
    // Reopens the file by its stored name when it was closed (file mode).
    int Reopen();
    void Close();

    // Places the reader at `position` (bytes into the track; a position at or
    // beyond the loop end goes back by the loop's length), or at the loop
    // start when `toLoopStart` is set and the loop start is above 0.
    int ResetFile(int toLoopStart, int position);
    // Reads up to `count` bytes, never past the loop end; the bytes delivered.
    uint32_t Read(uint8_t* buffer, uint32_t count);
    // Byte position of the reader within its track.
    int32_t position() const;

    int32_t remaining = 0; // bytes left before the loop end (file mode)
    int32_t remainingAtReset = 0;
    int32_t openedByName = 0; // 1 when this reader opened the file itself
    int32_t fromMemory = 0;
    const uint8_t* memBase = nullptr;
    const uint8_t* memCursor = nullptr;
    uint32_t memSize = 0; // readable bytes from memBase
    HANDLE file = INVALID_HANDLE_VALUE;
    BgmTrackInf track{};
    char path[256] = {};
    int32_t pausePos = 0;
    int32_t looped = 0; // set once the reader has wrapped to the loop start

private:
    uint32_t blockSize = 0; // the whole block in memory mode
    uint32_t fileSize = 0;
    int32_t filePos = 0; // position within the track (file mode)
};

class CSoundManager;

class CSound {
public:
    CSound(IDirectSoundBuffer** buffers, uint32_t bufferBytes, uint32_t bufferCount,
           CWaveFile* reader, CSoundManager* manager);
    virtual ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;
    virtual int Rewind(int position);

    // Fills a whole buffer from the reader starting at `position`; with
    // `repeat` a short read continues at the loop start, else with silence.
    int FillBufferWithSound(IDirectSoundBuffer* buffer, int repeat, int position);
    // Restores a lost buffer; `restored` tells whether it had been lost.
    int RestoreBuffer(IDirectSoundBuffer* buffer, bool* restored);
    int Play(uint32_t priority, uint32_t flags, int position);
    int Stop(int closeFile);
    int RecreateBuffers(const BgmTrackInf& track);
    int OpenTrack(const BgmTrackInf& track, int position);
    void stepFade();
    void ApplyVolume(int32_t offset);
    IDirectSoundBuffer* firstBuffer() const { return m_apDSBuffer ? m_apDSBuffer[0] : nullptr; }

    IDirectSoundBuffer** m_apDSBuffer = nullptr;
    uint32_t bufferBytes = 0;
    CWaveFile* m_pWaveFile = nullptr;
    uint32_t bufferCount = 0;
    int32_t fadeRemaining = 0;
    int32_t fadeTotal = 0;
    int32_t fadeMode = 0; // 1 = fade out and stop
    uint32_t playPriority = 0;
    uint32_t playFlags = 0;
    double startTime = 0;
    double pauseTime = 0;
    double pausedTotal = 0;
    std::atomic<int32_t> playing{0};
    int32_t paused = 0;
    DSBUFFERDESC desc{}; // kept for recreating the buffers
    WAVEFORMATEX format{};
    CSoundManager* manager = nullptr;

protected:
    // Silence for the sample size of the buffers.
    uint8_t silenceByte() const { return format.wBitsPerSample == 8 ? 0x80 : 0; }
    // Fills `bytes` at `to` from the reader; a short read goes on at the loop
    // start. Returns false when the reader gives nothing even from there.
    bool fillLooping(uint8_t* to, uint32_t bytes);
    void releaseBuffers();
    int createBuffer(IDirectSoundBuffer** out);
    uint32_t notifyForBuffers = 0;
    HANDLE notifyEvent = nullptr;
};

class CStreamingSound : public CSound {
public:
    CStreamingSound(IDirectSoundBuffer* buffer, uint32_t bufferBytes, CWaveFile* reader,
                    uint32_t notify, HANDLE event, CSoundManager* manager);
    ~CStreamingSound() override;
    int Rewind(int position) override;

    // One refill, run by the notification thread on each signal.
    int HandleWaveStreamNotification();
    // Moves the music to `t` seconds of the current track.
    int SeekTime(double t);

    uint32_t lastPlayPos = 0;
    uint32_t playedBytes = 0;
    uint32_t nextWriteOffset = 0;
    int32_t fillSilence = 0;
    uint32_t notifySize = 0;
    HANDLE event = nullptr;
    std::atomic<int32_t> busy{0}; // 1 while the notification thread refills
};

class CSoundManager {
public:
    CSoundManager() = default;
    ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    // Creates the device on hwnd with the given cooperative level.
    HRESULT Initialize(HWND hwnd, DWORD level);
    HRESULT SetPrimaryBufferFormat(DWORD channels, DWORD rate, DWORD bits);

    // Opens a stream on a track of the music file, or on a block in memory
    // holding one track. Null on failure, with everything made released.
    CStreamingSound* OpenStream(const char* path, const BgmTrackInf& track, uint32_t notify,
                                HANDLE event);
    CStreamingSound* OpenStreamFromMemory(const uint8_t* block, uint32_t size,
                                          const BgmTrackInf& track, uint32_t notify, HANDLE event);

    // Creates a streaming buffer for `format` with its eight notification
    // positions at notify * k - 1.
    HRESULT createStreamBuffer(const DSBUFFERDESC& desc, uint32_t notify, HANDLE event,
                               IDirectSoundBuffer** out);
    // The game clock, for play and pause times.
    double now() const { return clock ? clock() : 0.0; }

    IDirectSound8* directSound = nullptr;
    double (*clock)() = nullptr;
    const int32_t* bgmVolume = nullptr; // the owner's music volume

private:
    CStreamingSound* openOn(CWaveFile* reader, const BgmTrackInf& track, uint32_t notify,
                            HANDLE event);
};

// Half a second of a format, in whole blocks.
uint32_t halfSecondBytes(const WaveFormatInf& f);
WAVEFORMATEX toWaveFormatEx(const WaveFormatInf& f);

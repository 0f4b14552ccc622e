/*
 * Plays sound effects and music through DirectSound. Effects are asked for by id with playSE and
 * stopSE, gathered in a request list and carried out together by flushRequests, while music
 * commands wait in a queue whose front entry runQueue advances stage by stage; update drives both.
 * Music comes from one stream, read from the file at bgmPath or from a slot's memory block, and a
 * notify thread refills it when bgmEvent is signalled. openBgmStream needs the device made by init
 * and a track table set beforehand. kLockSound guards the queue, and the methods that work on an
 * open stream mostly hold kLockStream.
 */
#include "core/sound.h"

#include "core/coremsg.h"
#include "core/fileio.h"
#include "core/locktable.h"
#include "core/log.h"

#include <process.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

SoundCtrlInf g_soundCtrl;

// clang-format off
const char* const g_seWaveNames[kSeWaveCount] = {
    "se_plst00.wav",
    "se_enep00.wav",
    "se_pldead00.wav",
    "se_power0.wav",
    "se_power1.wav",
    "se_tan00.wav",
    "se_tan01.wav",
    "se_tan02.wav",
    "se_ok00.wav",
    "se_cancel00.wav",
    "se_select00.wav",
    "se_gun00.wav",
    "se_cat00.wav",
    "se_lazer00.wav",
    "se_lazer01.wav",
    "se_enep01.wav",
    "se_damage00.wav",
    "se_item00.wav",
    "se_kira00.wav",
    "se_kira01.wav",
    "se_kira02.wav",
    "se_timeout.wav",
    "se_graze.wav",
    "se_powerup.wav",
    "se_pause.wav",
    "se_cardget.wav",
    "se_damage01.wav",
    "se_timeout2.wav",
    "se_invalid.wav",
    "se_slash.wav",
    "se_ch00.wav",
    "se_ch01.wav",
    "se_extend.wav",
    "se_cardget.wav",
    "se_nep00.wav",
    "se_bonus.wav",
    "se_bonus2.wav",
    "se_enep02.wav",
    "se_lazer02.wav",
    "se_nodamage.wav",
    "se_boon00.wav",
    "se_don00.wav",
    "se_boon01.wav",
    "se_ch02.wav",
    "se_ch03.wav",
    "se_extend2.wav",
    "se_pin00.wav",
    "se_pin01.wav",
    "se_lgods1.wav",
    "se_lgods2.wav",
    "se_lgods3.wav",
    "se_lgods4.wav",
    "se_lgodsget.wav",
    "se_msl.wav",
    "se_msl2.wav",
    "se_pldead01.wav",
    "se_heal.wav",
    "se_msl3.wav",
    "se_fault.wav",
    "se_noise.wav",
    "se_etbreak.wav",
    "se_tan03.wav",
    "se_wolf.wav",
    "se_bonus4.wav",
    "se_big.wav",
    "se_item01.wav",
    "se_release.wav",
    "se_changeitem.wav",
    "se_trophy.wav",
    "se_warpl.wav",
    "se_warpr.wav",
    "se_notice.wav",
};

// Each row gives an id, an index into g_seWaveNames, a volume and a play flag, where non-zero
// means looping. Rows must stay in id order, because channels and requests are indexed by id. Ids
// may share a wave at different volumes: 21, 24 and 27 all use wave 5 (tan00), at -2400, -1400 and
// -1100.
const SeDataInf g_seTable[kSeIdCount] = {
    {0, 0, -2800, 0}, // plst00
    {1, 0, -200, 0}, // plst00
    {2, 2, -1100, 0}, // pldead00
    {3, 1, -1500, 0}, // enep00
    {4, 1, -1900, 0}, // enep00
    {5, 15, -1500, 0}, // enep01
    {6, 37, -1400, 0}, // enep02
    {7, 8, -500, 0}, // ok00
    {8, 8, -300, 0}, // ok00
    {9, 9, -400, 0}, // cancel00
    {10, 10, -800, 0}, // select00
    {11, 21, -500, 0}, // timeout
    {12, 27, -1000, 0}, // timeout2
    {13, 23, -100, 0}, // powerup
    {14, 24, -800, 0}, // pause
    {15, 25, -1400, 0}, // cardget
    {16, 28, 0, 0}, // invalid
    {17, 32, -100, 0}, // extend
    {18, 13, -1300, 0}, // lazer00
    {19, 14, -1400, 0}, // lazer01
    {20, 38, -3000, 1}, // lazer02
    {21, 5, -2400, 0}, // tan00
    {22, 6, -2800, 0}, // tan01
    {23, 7, -3000, 0}, // tan02
    {24, 5, -1400, 0}, // tan00
    {25, 6, -2200, 0}, // tan01
    {26, 7, -2200, 0}, // tan02
    {27, 5, -1100, 0}, // tan00
    {28, 3, -700, 0}, // power0
    {29, 4, -700, 0}, // power1
    {30, 30, -1600, 0}, // ch00
    {31, 31, -1600, 0}, // ch01
    {32, 11, -1800, 0}, // gun00
    {33, 12, -900, 0}, // cat00
    {34, 16, -1300, 0}, // damage00
    {35, 26, -1500, 0}, // damage01
    {36, 39, -880, 0}, // nodamage
    {37, 17, -2000, 0}, // item00
    {38, 18, -1700, 0}, // kira00
    {39, 19, -2000, 0}, // kira01
    {40, 20, -2300, 0}, // kira02
    {41, 18, -500, 0}, // kira00
    {42, 22, -2000, 0}, // graze
    {43, 22, -2000, 0}, // graze
    {44, 29, -1400, 0}, // slash
    {45, 29, -1200, 0}, // slash
    {46, 33, 0, 0}, // cardget
    {47, 35, 0, 0}, // bonus
    {48, 36, 0, 0}, // bonus2
    {49, 34, -300, 0}, // nep00
    {50, 40, -500, 0}, // boon00
    {51, 41, 0, 0}, // don00
    {52, 42, 0, 0}, // boon01
    {53, 42, -300, 0}, // boon01
    {54, 43, -300, 0}, // ch02
    {55, 44, -1500, 1}, // ch03
    {56, 45, 0, 0}, // extend2
    {57, 46, -200, 0}, // pin00
    {58, 47, -200, 0}, // pin01
    {59, 48, -1500, 0}, // lgods1
    {60, 49, -1500, 0}, // lgods2
    {61, 50, -1500, 0}, // lgods3
    {62, 51, -1500, 0}, // lgods4
    {63, 52, 0, 0}, // lgodsget
    {64, 53, -1400, 0}, // msl
    {65, 54, -1400, 0}, // msl2
    {66, 55, 0, 0}, // pldead01
    {67, 56, 0, 0}, // heal
    {68, 57, -2500, 0}, // msl3
    {69, 58, -1000, 0}, // fault
    {70, 59, 0, 0}, // noise
    {71, 60, -400, 0}, // etbreak
    {72, 61, -500, 0}, // tan03
    {73, 62, -500, 0}, // wolf
    {74, 63, 0, 0}, // bonus4
    {75, 64, 0, 0}, // big
    {76, 65, -300, 0}, // item01
    {77, 66, -1500, 0}, // release
    {78, 67, 0, 0}, // changeitem
    {79, 68, 0, 0}, // trophy
    {80, 70, 0, 0}, // warpr
    {81, 69, 0, 0}, // warpl
    {82, 68, -500, 0}, // trophy
    {83, 71, 0, 0}, // notice
    {84, 30, -1000, 0}, // ch00
    {85, 30, -1000, 0}, // ch00
    {86, 31, -1000, 0}, // ch01
    {87, 31, -1000, 0}, // ch01
    {88, 44, -2000, 1}, // ch03
    {89, 44, -2000, 1}, // ch03
};
// clang-format on

namespace {

// Cuts a name that is too long and still ends it with a zero; a null name becomes an empty string.
// Size must be at least 1 for the ending zero to fit.
void copyName(char* to, const char* from, size_t size)
{
    std::snprintf(to, size, "%s", from ? from : "");
}

} // namespace

SoundCtrlInf::SoundCtrlInf()
{
    // Needed before any request, because a free entry is marked by id -1 and a zeroed entry would
    // read as a request for id 0.
    freeRequests();
    copyName(bgmPath, "xqbgm.dat", sizeof bgmPath);
    for (int i = 0; i < kSeIdCount; ++i) {
        channels[i] = SeChannelInf{};
        channels[i].def = &g_seTable[i];
        channels[i].id = g_seTable[i].id;
    }
}

// ---------------------------------------------------------------- settings

uint8_t SoundCtrlInf::configByte(int offset) const
{
    return config ? config[offset] : 0;
}

int SoundCtrlInf::musicMode() const
{
    // Without a configuration the mode is 1, the one value with which pauseCommand and
    // resumeCommand act; 0 means no music.
    return config ? configByte(kCfgMusicMode) : 1;
}

bool SoundCtrlInf::soundEffectsOn() const
{
    return config ? configByte(kCfgSoundEffects) != 0 : true;
}

bool SoundCtrlInf::musicInMemory() const
{
    if (!config)
        return false;
    uint32_t flags;
    // Copied byte by byte because the flags sit at a byte offset that need not be aligned for a
    // 32-bit read.
    std::memcpy(&flags, config + kCfgFlags, 4);
    return (flags & 0x10) != 0;
}

// ---------------------------------------------------------------- set-up

int SoundCtrlInf::init(HWND window)
{
    freeRequests();
    soundManager = new (std::nothrow) CSoundManager;
    if (!soundManager || FAILED(soundManager->Initialize(window, DSSCL_PRIORITY))) {
        logPrintf(kMsgDirectSoundFailed);
        delete soundManager; // releases the device if it was made
        soundManager = nullptr;
        return -1;
    }
    soundManager->clock = clock;
    soundManager->bgmVolume = &bgmVolume;
    soundManager->SetPrimaryBufferFormat(2, 44100, 16);
    // Borrowed from the manager, which releases the device when deleted, so this pointer is only
    // cleared in shutdown and not released.
    directSound = soundManager->directSound;

    // A silent looping buffer keeps the device running between sounds.
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = 2;
    wf.nSamplesPerSec = 44100;
    wf.wBitsPerSample = 16;
    // Two channels of 16 bits make 4 bytes per sample frame, hence 44100 * 4 = 176400 bytes per
    // second; the 32768-byte buffer below lasts about 0.19 seconds.
    wf.nBlockAlign = 4;
    wf.nAvgBytesPerSec = 44100 * 4;
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DSBCAPS_LOCSOFTWARE | DSBCAPS_GLOBALFOCUS;
    d.dwBufferBytes = 32768;
    d.lpwfxFormat = &wf;
    if (FAILED(directSound->CreateSoundBuffer(&d, &keepAliveBuffer, nullptr)))
        return -1;
    void* p = nullptr;
    DWORD n = 0;
    // With DSBLOCK_ENTIREBUFFER the size argument is ignored, so the 0 passed here still locks the
    // whole buffer, and n receives its length.
    if (FAILED(keepAliveBuffer->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER)))
        return -1;
    // Zero is silence for 16-bit samples; a new buffer's contents are not guaranteed to be silent.
    std::memset(p, 0, n);
    keepAliveBuffer->Unlock(p, n, nullptr, 0);
    keepAliveBuffer->Play(0, 0, DSBPLAY_LOOPING);

    // Full volume until loadVolumes replaces both values from the configuration.
    bgmVolume = seVolume = 100;
    SetTimer(window, 0, 250, nullptr);
    hwnd = window;

    // A missing or damaged file silences only the ids that use it.
    bool complete = true;
    for (int w = 0; w < kSeWaveCount; ++w) {
        if (loadWave(w, g_seWaveNames[w]) != 0) {
            logPrintf(kMsgSoundFileUnreadable, g_seWaveNames[w]);
            complete = false;
        }
    }
    // Gives each channel a buffer of its own, so that two ids sharing a wave can sound together
    // with separate pan and volume. The first user of a wave takes the loaded buffer and later
    // ones get duplicates, which share its sample memory: for wave 5, id 21 takes the original and
    // ids 24 and 27 get duplicates.
    for (SeChannelInf& c : channels) {
        if (c.buffer) {
            c.buffer->Release();
            c.buffer = nullptr;
        }
        int w = c.def->wave;
        IDirectSoundBuffer* loaded = loadedWaves[w];
        if (!loaded)
            continue;
        if (loadedUses[w] == 0)
            c.buffer = loaded;
        else if (FAILED(directSound->DuplicateSoundBuffer(loaded, &c.buffer)))
            c.buffer = nullptr;
        loadedUses[w] += 1;
    }
    // The buffers now belong to the channels.
    for (int w = 0; w < kSeWaveCount; ++w) {
        // Only a wave that no channel took still has its reference here. For the others the
        // pointer is just cleared, as releasing it would take away the channel's reference.
        if (loadedWaves[w] && loadedUses[w] == 0)
            loadedWaves[w]->Release();
        loadedWaves[w] = nullptr;
    }
    // 1 means the device works but some effects are silent, 0 means everything loaded, and -1
    // means set-up stopped early.
    if (!complete)
        return 1;
    logPrintf(kMsgDirectSoundReady);
    return 0;
}

// Parses a wave image, copies its samples into a new DirectSound buffer and leaves that in
// loadedWaves for init to hand out. The caller keeps ownership of the file image. Any failure
// returns -1 and leaves an earlier buffer of that number in place.
int SoundCtrlInf::loadWaveFrom(int number, const uint8_t* file, size_t size)
{
    if (number < 0 || number >= kSeWaveCount || !directSound)
        return -1;
    WaveDataInf wave;
    if (parseWave(file, size, &wave) != 0)
        return -1;
    WAVEFORMATEX wf = toWaveFormatEx(wave.format);
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    // SetVolume and SetPan fail on a buffer made without the two CTRL flags; GLOBALFOCUS keeps it
    // audible while another window has the focus.
    d.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_LOCSOFTWARE | DSBCAPS_GLOBALFOCUS;
    d.dwBufferBytes = wave.dataSize;
    d.lpwfxFormat = &wf;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(directSound->CreateSoundBuffer(&d, &buffer, nullptr)))
        return -1;
    void* p = nullptr;
    DWORD n = 0;
    if (FAILED(buffer->Lock(0, wave.dataSize, &p, &n, nullptr, nullptr, 0))) {
        buffer->Release();
        return -1;
    }
    std::memcpy(p, wave.data, std::min<DWORD>(n, wave.dataSize));
    buffer->Unlock(p, n, nullptr, 0);
    // The new buffer is complete by now, so replacing the old one cannot leave the number empty.
    if (loadedWaves[number])
        loadedWaves[number]->Release();
    loadedWaves[number] = buffer;
    return 0;
}

// Takes things down in order of dependence: channel buffers, the timer, the stream with its
// thread, the keep-alive buffer, and only then the manager that owns the device. Slots go after
// the stream, because a stream playing from memory reads a slot's block.
int SoundCtrlInf::shutdown()
{
    delete[] trackTable;
    trackTable = nullptr;
    trackCount = 0;
    for (SeChannelInf& c : channels) {
        if (c.buffer)
            c.buffer->Release();
        c.buffer = nullptr;
    }
    if (soundManager) {
        if (hwnd)
            KillTimer(hwnd, 0);
        closeBgmStream();
        directSound = nullptr;
        if (keepAliveBuffer) {
            keepAliveBuffer->Stop();
            keepAliveBuffer->Release();
            keepAliveBuffer = nullptr;
        }
        delete soundManager; // releases the device
        soundManager = nullptr;
        for (int s = 0; s < kBgmSlotCount; ++s)
            freeSlot(s);
    }
    // init gives the loaded buffer to a channel only when the use count is 0, so the counts must
    // be cleared before it can run again.
    std::memset(loadedUses, 0, sizeof loadedUses);
    return 0;
}

int SoundCtrlInf::loadVolumes()
{
    freeRequests();
    if (!soundManager)
        return -1;
    if (!directSound)
        return 0;
    // The stored byte is read as signed: 0 to 127 keep their value, while 200 would become -56.
    bgmVolume = static_cast<int8_t>(configByte(kCfgBgmVolume));
    seVolume = static_cast<int8_t>(configByte(kCfgSeVolume));
    return 0;
}

// ---------------------------------------------------------------- sound effects

void SoundCtrlInf::freeRequests()
{
    for (SeRequestInf& r : requests) {
        r.id = -1;
        r.count = 0;
    }
}

// Merges calls for the same id into one request that collects their pans, so an effect asked for
// many times before a flush starts once. Entries are filled from the front, so the first free one
// ends the search. A call is dropped when the list or the request's pan array is full.
void SoundCtrlInf::playSE(int id, int pan)
{
    // Enemy scripts pass ids of their own: only the table's ids exist.
    if (id < 0 || id >= kSeIdCount)
        return;
    for (SeRequestInf& r : requests) {
        if (r.id == -1) {
            r.id = id;
            r.count = 1;
            r.pans[0] = pan;
            return;
        }
        if (r.id == id) {
            // A negative count marks a pending stop, which a later play of the same id does not
            // undo before the next flush.
            if (r.count < 0 || r.count >= kSePansPerRequest)
                return;
            r.pans[r.count++] = pan;
            return;
        }
    }
}

void SoundCtrlInf::playSEAtX(int id, float x)
{
    // Maps a position measured from the centre to DirectSound's pan in hundredths of a decibel: x
    // = 96 gives 500, x = -192 gives -1000, and 0 is the middle.
    playSE(id, static_cast<int>(x * 5.2083335f));
}

// Moves the looping effect of id 20 at once, without a request, so the sound follows its source
// without being restarted.
void SoundCtrlInf::setLoopPanAtX(float x)
{
    if (channels[20].buffer)
        channels[20].buffer->SetPan(static_cast<LONG>(x * 5.2083335f));
}

void SoundCtrlInf::stopChannel(SeChannelInf& c)
{
    c.wasPlaying = 0;
    if (!c.buffer)
        return;
    DWORD status = 0;
    // The state must be read before Stop, which would clear it; wasPlaying then tells whether the
    // channel was interrupted.
    if (SUCCEEDED(c.buffer->GetStatus(&status)))
        c.wasPlaying = (status & DSBSTATUS_PLAYING) ? 1 : 0;
    c.buffer->Stop();
}

// A negative id stops every channel at once and leaves the request list alone. A valid id only
// records a stop, carried out by flushRequests, and it overrides the plays already gathered for
// that id.
void SoundCtrlInf::stopSE(int id)
{
    if (id < 0) {
        for (SeChannelInf& c : channels)
            stopChannel(c);
        return;
    }
    if (id >= kSeIdCount)
        return;
    for (SeRequestInf& r : requests) {
        if (r.id == id) {
            r.count = -1;
            return;
        }
        if (r.id == -1) {
            r.id = id;
            r.count = -1;
            return;
        }
    }
}

void SoundCtrlInf::pauseSoundEffects()
{
    // Every pending request goes: none may start once the pause screen is up.
    freeRequests();
    for (SeChannelInf& c : channels)
        stopChannel(c);
}

void SoundCtrlInf::playEffectNow(int channel, int pan)
{
    if (channel < 0 || channel >= kSeIdCount)
        return;
    SeChannelInf& c = channels[channel];
    if (!c.buffer)
        return;
    // Play on a buffer that is already playing would just let it go on, so it is stopped and
    // rewound to make the effect start again.
    c.buffer->Stop();
    c.buffer->SetCurrentPosition(0);
    c.buffer->SetPan(pan);
    c.pan = pan;
    // Worked out at each start, so a changed seVolume takes effect the next time the effect plays,
    // not on one already sounding.
    c.buffer->SetVolume(seAttenuation(seVolume, c.def->volume));
    c.buffer->Play(0, 0, c.def->playFlags ? DSBPLAY_LOOPING : 0);
}

void SoundCtrlInf::flushRequests()
{
    // playSE and stopSE leave no gaps, so the first free entry marks the end of the list. Each
    // entry is freed as it is read, which leaves the whole list empty afterwards.
    for (SeRequestInf& r : requests) {
        if (r.id == -1)
            break;
        int id = r.id;
        r.id = -1;
        if (r.count < 0) {
            stopChannel(channels[id]);
            r.count = 0;
            continue;
        }
        // The effect is placed at the average of the collected pans: -300 and 100 give -100. The
        // 64-bit sum cannot overflow on a handful of ints.
        int64_t sum = 0;
        for (int i = 0; i < r.count; ++i)
            sum += r.pans[i];
        int pan = r.count > 0 ? static_cast<int>(sum / r.count) : 0;
        r.count = 0;
        playEffectNow(id, pan);
    }
}

int SoundCtrlInf::update()
{
    LockGuard guard(kLockSound);
    if (soundManager) {
        runQueue();
    } else {
        // Without a device no command can ever be carried out; dropping them
        // lets those who wait for an empty queue go on.
        std::memset(queue, 0, sizeof queue);
    }
    if (soundEffectsOn())
        flushRequests();
    // The command still at the front, or 0 when the queue is empty, so a caller can tell whether
    // music work remains.
    return queue[0].command;
}

// ---------------------------------------------------------------- music queue

int SoundCtrlInf::postCommand(int command, int value, const char* name)
{
    // Appends a command at stage 0 and returns its index. The last entry is never filled, so an
    // empty one always ends the queue; when all the others are taken the command is dropped and
    // kBgmQueueCount - 1 is returned.
    LockGuard guard(kLockSound);
    for (int i = 0; i < kBgmQueueCount - 1; ++i) {
        BgmCommandInf& c = queue[i];
        if (c.command != 0)
            continue;
        c.command = command;
        c.value = value;
        c.stage = 0;
        copyName(c.name, name, sizeof c.name);
        return i;
    }
    return kBgmQueueCount - 1;
}

bool SoundCtrlInf::hasPendingLoad()
{
    LockGuard guard(kLockSound);
    for (const BgmCommandInf& c : queue)
        if (c.command == kBgmLoad)
            return true;
    return false;
}

// Runs the front command by one stage. Next moves it to its following stage and Retry repeats the
// same one, both at the next update; End removes it. A command can thus wait for the stream over
// several frames without blocking the caller.
void SoundCtrlInf::runQueue()
{
    for (;;) {
        BgmCommandInf& first = queue[0];
        if (first.command == 0)
            return;
        // Kept aside because the shift below overwrites the entry that first refers to.
        int command = first.command;
        Step step = runCommand(first);
        if (step == Step::Next)
            first.stage += 1;
        if (step != Step::End)
            return;
        // Moves entries forward up to and including the first empty one: load, play, empty becomes
        // play, empty, and the play then runs its stage 0 in this same update.
        for (int i = 0; i < kBgmQueueCount - 1 && queue[i].command != 0; ++i)
            queue[i] = queue[i + 1];
        queue[kBgmQueueCount - 1] = BgmCommandInf{};
        // Loading takes no frame of its own: the next command runs at once.
        if (command != kBgmLoad)
            return;
    }
}

SoundCtrlInf::Step SoundCtrlInf::runCommand(BgmCommandInf& c)
{
    CStreamingSound* s = stream.load();
    switch (c.command) {
    case kBgmLoad:
        // The stream may be reading the very block that loadTrack is about to free, so it is
        // closed first.
        if (musicInMemory() && c.stage == 0 && s)
            closeBgmStream();
        loadTrack(c.value, c.name);
        return Step::End;
    case kBgmPlay:
        return playCommand(c);
    case kBgmStop:
        // Stage 0 stops the stream and stage 1 ends the command, so the command behind it starts
        // no earlier than a later update.
        if (!s || c.stage >= 1)
            return Step::End;
        s->Stop(1);
        return Step::Next;
    case kBgmRelease:
        return releaseCommand(c);
    case kBgmFade:
        if (s) {
            s->fadeMode = 1;
            // The value is multiplied by 60, so 2 gives 120 for both the total and the remaining
            // count. The command ends at once, and the queue does not wait for the fade to finish.
            s->fadeRemaining = s->fadeTotal = static_cast<int32_t>(c.value * 60.0);
        }
        return Step::End;
    case kBgmPause:
        return pauseCommand();
    case kBgmResume:
        return resumeCommand();
    case kBgmVolume:
        if (s && s->firstBuffer())
            s->firstBuffer()->SetVolume(bgmCommandAttenuation(bgmVolume));
        return Step::End;
    case kBgmChangeTrack:
        changeTrackCommand(c.name);
        return Step::End;
    default:
        // An unknown command would hold the queue for ever.
        return Step::End;
    }
}

SoundCtrlInf::Step SoundCtrlInf::playCommand(BgmCommandInf& c)
{
    if (musicInMemory() && c.value >= 0)
        return playFromMemory(c);
    return playStreamed(c);
}

// Opens the stream at stage 0, rewinds it at 2, fills its buffer at 5, starts it at 7 and ends at
// 20. The stages between do nothing but let an update pass, which also holds back the commands
// queued behind.
SoundCtrlInf::Step SoundCtrlInf::playFromMemory(BgmCommandInf& c)
{
    if (c.stage == 0) {
        int slot = c.value;
        // The slot must have been filled by an earlier load command; an empty one ends the play
        // without touching the stream that is running.
        if (!directSound || musicMode() == 0 || slot >= kBgmSlotCount || !slotData[slot] ||
            !slotTrack[slot])
            return Step::End;
        // A play without the release before it must not leave a stream behind.
        if (stream.load())
            closeBgmStream();
        const BgmTrackInf& track = *slotTrack[slot];
        uint32_t notify = halfSecondBytes(track.format);
        // The thread and its event come first because the stream is given the event when it is
        // opened; if opening fails, both are taken down again.
        if (startNotifyThread() != 0)
            return Step::End;
        CStreamingSound* s = soundManager->OpenStreamFromMemory(slotDataCopy[slot], slotSize[slot],
                                                                track, notify, bgmEvent);
        if (!s) {
            endNotifyThread();
            return Step::End;
        }
        stream.store(s);
        return Step::Next;
    }
    CStreamingSound* s = stream.load();
    if (!s)
        return Step::End;
    LockGuard guard(kLockStream);
    switch (c.stage) {
    case 2:
        return s->Rewind(0) == 0 ? Step::Next : Step::End;
    case 5: {
        // A track with no loop end is filled without repeating.
        int repeat = s->m_pWaveFile->track.loopEnd != 0 ? 1 : 0;
        if (s->FillBufferWithSound(s->firstBuffer(), repeat, 0) != 0)
            return Step::End;
        // The slot number is not needed after stage 0, so the field is reused. Both 0 and 1 are
        // non-negative, which keeps playCommand choosing this path for the remaining stages.
        c.value = repeat;
        return Step::Next;
    }
    case 7:
        s->Play(0, DSBPLAY_LOOPING, 0);
        return Step::Next;
    default:
        return c.stage >= 20 ? Step::End : Step::Next;
    }
}

SoundCtrlInf::Step SoundCtrlInf::playStreamed(BgmCommandInf& c)
{
    CStreamingSound* s = stream.load();
    if (!s || !trackTable)
        return Step::End;
    switch (c.stage) {
    case 0:
        // Runs before the music switch is looked at, so a play command silences the current music
        // even when no new music may start.
        s->Stop(0);
        // The music switch set to "no music" holds for the streamed music too.
        return musicMode() == 0 ? Step::End : Step::Next;
    case 1: {
        // Tested before c.value is changed, so a repeated stage still finds the slot number in it.
        if (s->busy)
            return Step::Retry;
        if (c.value >= kBgmSlotCount)
            return Step::End;
        // A slot number stands for the name loadTrack remembered, which it does even when the
        // music is not kept in memory; a negative value uses the name posted with the command.
        const char* name = c.value >= 0 ? slotNames[c.value] : c.name;
        copyName(streamName, name, sizeof streamName);
        // From here on the value is a track index and no longer a slot, and stages 2 and 3 use it
        // to index trackTable.
        c.value = findTrack(name);
        LockGuard guard(kLockStream);
        // Tracks can differ in format, so the buffers are made anew for this one before it is
        // opened.
        s->RecreateBuffers(trackTable[c.value]);
        return Step::Next;
    }
    case 2: {
        LockGuard guard(kLockStream);
        s->OpenTrack(trackTable[c.value], 0);
        return Step::Next;
    }
    case 3: {
        LockGuard guard(kLockStream);
        s->Rewind(0);
        int repeat = trackTable[c.value].loopEnd != 0 ? 1 : 0;
        // The buffer is filled before stage 4 starts it, so that playback begins with this track's
        // samples.
        return s->FillBufferWithSound(s->firstBuffer(), repeat, 0) == 0 ? Step::Next : Step::End;
    }
    case 4:
        s->Play(0, DSBPLAY_LOOPING, 0);
        return Step::Next;
    default:
        return c.stage >= 7 ? Step::End : Step::Next;
    }
}

// Does the work of closeBgmStream spread over several updates: stop, ask the thread to quit, wait
// for it, then delete. The thread uses the stream, so the stream may be deleted only after the
// wait has succeeded.
SoundCtrlInf::Step SoundCtrlInf::releaseCommand(BgmCommandInf& c)
{
    CStreamingSound* s = stream.load();
    if (!s)
        return Step::End;
    switch (c.stage) {
    case 0:
        s->Stop(1);
        return Step::Next;
    case 1:
        // Without a notify thread nothing else needs to be wound down, and the stream can go at
        // once.
        if (!bgmThread) {
            stream.store(nullptr);
            delete s;
            return Step::End;
        }
        PostThreadMessageW(bgmThreadId, WM_QUIT, 0, 0);
        return Step::Next;
    case 2:
        // Waits at most 256 ms per update. After a timeout the quit message is posted again, since
        // a post fails while the thread has no message queue yet.
        if (WaitForSingleObject(bgmThread, 256) == WAIT_TIMEOUT) {
            PostThreadMessageW(bgmThreadId, WM_QUIT, 0, 0);
            return Step::Retry;
        }
        return Step::Next;
    case 3:
        closeNotifyHandles();
        stream.store(nullptr);
        delete s;
        return Step::Next;
    default:
        return Step::End;
    }
}

SoundCtrlInf::Step SoundCtrlInf::pauseCommand()
{
    CStreamingSound* s = stream.load();
    if (musicMode() != 1 || !s)
        return Step::End;
    // The notify thread is in the middle of a refill, so the command tries again at the next
    // update.
    if (s->busy)
        return Step::Retry;
    LockGuard guard(kLockStream);
    if (!s->firstBuffer())
        return Step::End;
    if (!s->playing) {
        // Nothing was playing, so the mark is cleared and a later resume leaves the stream silent.
        s->paused = 0;
        return Step::End;
    }
    // The notify thread refills only while this is set, so clearing it keeps the reader from
    // moving on during the pause.
    s->playing = 0;
    s->paused = 1;
    s->firstBuffer()->Stop();
    s->pauseTime = now();
    CWaveFile* reader = s->m_pWaveFile;
    // Must be read before Close; resumeCommand reopens the track at this position.
    reader->pausePos = reader->position();
    if (reader->openedByName)
        reader->Close();
    return Step::End;
}

SoundCtrlInf::Step SoundCtrlInf::resumeCommand()
{
    CStreamingSound* s = stream.load();
    if (musicMode() != 1 || !s)
        return Step::End;
    if (s->busy)
        return Step::Retry;
    LockGuard guard(kLockStream);
    if (!s->firstBuffer() || !s->paused)
        return Step::End;
    s->paused = 0;
    CWaveFile* reader = s->m_pWaveFile;
    s->OpenTrack(reader->track, reader->pausePos);
    s->playing = 1;
    // Adds the length of this pause: stopped at 10.0 and resumed at 14.5 adds 4.5, which
    // changeTrackCommand later leaves out of the play time.
    s->pausedTotal += now() - s->pauseTime;
    s->firstBuffer()->Play(0, s->playPriority, s->playFlags);
    return Step::End;
}

void SoundCtrlInf::changeTrackCommand(const char* name)
{
    CStreamingSound* s = stream.load();
    if (!s || !trackTable)
        return;
    LockGuard guard(kLockStream);
    int track = findTrack(name);
    CWaveFile* reader = s->m_pWaveFile;
    // Time actually played: started at 100 with 5 seconds of pauses, at 130 this gives 25.
    double t = now() - (s->startTime + s->pausedTotal);
    // Folding needs the old track, so it must happen before the reader is given the new one; the
    // new track then goes on from the same point in time.
    t = foldPlayTime(t, reader->track);
    reader->track = trackTable[track];
    s->SeekTime(t);
}

// ---------------------------------------------------------------- music tracks and stream

int SoundCtrlInf::setTrackTable(const uint8_t* image, size_t size)
{
    int n = countBgmTracks(image, size);
    if (n <= 0)
        return -1;
    // One entry more than the tracks, for the zeroed one that closes the table. The old table is
    // untouched until this one is complete, so a failure up to here leaves everything as it was.
    auto* table = new (std::nothrow) BgmTrackInf[n + 1];
    if (!table)
        return -1;
    for (int i = 0; i < n; ++i)
        table[i] = readBgmTrack(image + i * kBgmTrackBytes);
    table[n] = BgmTrackInf{};
    // Slots point into the table and a memory stream reads a slot's block:
    // a new table invalidates both.
    if (CStreamingSound* s = stream.load(); s && s->m_pWaveFile && s->m_pWaveFile->fromMemory)
        closeBgmStream();
    for (int s = 0; s < kBgmSlotCount; ++s)
        freeSlot(s);
    delete[] trackTable;
    trackTable = table;
    trackCount = n;
    return 0;
}

int SoundCtrlInf::findTrack(const char* name) const
{
    return trackTable ? findTrackIn(trackTable, trackCount, name) : 0;
}

void SoundCtrlInf::freeSlot(int slot)
{
    // slotDataCopy holds the same pointer, so the block is freed once and both are cleared. The
    // slot's name stays, which is harmless to loadTrack because it checks slotData before
    // comparing names.
    std::free(slotData[slot]);
    slotData[slot] = slotDataCopy[slot] = nullptr;
    slotTrack[slot] = nullptr;
    slotSize[slot] = 0;
}

// Remembers the name for a slot and, when music is kept in memory, reads the whole track from the
// file at bgmPath. A slot already holding that track is left alone.
int SoundCtrlInf::loadTrack(int slot, const char* name)
{
    if (slot < 0 || slot >= kBgmSlotCount || !name)
        return -1;
    if (slotData[slot] && std::strncmp(slotNames[slot], name, sizeof slotNames[slot]) == 0)
        return 0;
    // Stored before the in-memory test because playStreamed looks up a slot's track by this name.
    copyName(slotNames[slot], name, sizeof slotNames[slot]);
    if (!musicInMemory() || !directSound)
        return 0;
    freeSlot(slot);
    if (!trackTable)
        return -1;
    const BgmTrackInf& track = trackTable[findTrack(name)];

    wchar_t wide[260];
    // Code page 932 is Shift-JIS. A path that does not fit into 260 wide characters makes the call
    // return 0, and the load fails.
    if (MultiByteToWideChar(932, 0, bgmPath, -1, wide, 260) <= 0)
        return -1;
    LockGuard guard(kLockFile);
    HANDLE f = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return -1;
    LARGE_INTEGER at;
    at.QuadPart = track.offset;
    auto* block = static_cast<uint8_t*>(std::malloc(track.size));
    DWORD got = 0;
    // A short read counts as a failure, so a slot never holds part of a track.
    bool ok = block && SetFilePointerEx(f, at, nullptr, FILE_BEGIN) &&
              ReadFile(f, block, track.size, &got, nullptr) && got == track.size;
    CloseHandle(f);
    if (!ok) {
        std::free(block);
        return -1;
    }
    // Filled only after a complete read; after a failure the slot stays empty and playFromMemory
    // ends without playing. The pointer refers into trackTable, so it is good only as long as that
    // table.
    slotTrack[slot] = &track;
    slotData[slot] = slotDataCopy[slot] = block;
    slotSize[slot] = track.size;
    return 0;
}

// Points the open stream at the start of another track, keeping its thread, event and buffers;
// unlike a play command, it does not recreate the buffers for the track's format.
int SoundCtrlInf::openTrackByName(const char* name)
{
    CStreamingSound* s = stream.load();
    if (!s || !trackTable)
        return -1;
    LockGuard guard(kLockStream);
    s->OpenTrack(trackTable[findTrack(name)], 0);
    copyName(streamName, name, sizeof streamName);
    return 0;
}

int SoundCtrlInf::startNotifyThread()
{
    // An auto-reset event: each wake of the notify thread clears it. It must exist before the
    // thread starts, because the thread copies the handle on entry.
    bgmEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!bgmEvent)
        return -1;
    bgmThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, bgmNotifyThreadProc, this, 0, &bgmThreadId));
    if (!bgmThread) {
        CloseHandle(bgmEvent);
        bgmEvent = nullptr;
        return -1;
    }
    return 0;
}

// Blocks until the thread has ended, posting the quit message again every 256 ms in case an
// earlier one came before the thread had a message queue. Calling it from the notify thread itself
// would wait for ever.
void SoundCtrlInf::endNotifyThread()
{
    if (bgmThread) {
        do {
            PostThreadMessageW(bgmThreadId, WM_QUIT, 0, 0);
        } while (WaitForSingleObject(bgmThread, 256) == WAIT_TIMEOUT);
    }
    closeNotifyHandles();
}

// Call only once the thread has ended or was never started, since it waits on the event closed
// here. Handles are cleared, so a second call does nothing.
void SoundCtrlInf::closeNotifyHandles()
{
    if (bgmThread)
        CloseHandle(bgmThread);
    bgmThread = nullptr;
    bgmThreadId = 0;
    if (bgmEvent)
        CloseHandle(bgmEvent);
    bgmEvent = nullptr;
}

int SoundCtrlInf::openBgmStream()
{
    copyName(bgmPath, "xqbgm.dat", sizeof bgmPath);
    if (!directSound || !soundManager || !trackTable)
        return -1;
    // An earlier stream still uses the current event and thread, which startNotifyThread is about
    // to replace.
    closeBgmStream();
    if (startNotifyThread() != 0)
        return -1;
    // Any track will do to open the stream; the first supplies the format, and a streamed play
    // command later recreates the buffers for its own track.
    const BgmTrackInf& first = trackTable[0];
    CStreamingSound* s =
        soundManager->OpenStream(bgmPath, first, halfSecondBytes(first.format), bgmEvent);
    if (!s) {
        endNotifyThread();
        return -1;
    }
    stream.store(s);
    return 0;
}

void SoundCtrlInf::closeBgmStream()
{
    CStreamingSound* s = stream.load();
    if (!s)
        return;
    s->Stop(1);
    // The thread may be inside a refill using this stream, so it must be gone before the stream is
    // deleted.
    endNotifyThread();
    stream.store(nullptr);
    delete s;
}

unsigned __stdcall bgmNotifyThreadProc(void* arg)
{
    auto* owner = static_cast<SoundCtrlInf*>(arg);
    HANDLE event = owner->bgmEvent;
    MSG msg;
    // Makes the message queue at once, so that a quit message can reach it.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    for (;;) {
        // Wakes for the event, result WAIT_OBJECT_0, or for a thread message, result WAIT_OBJECT_0
        // + 1, which is how a quit request gets through while no music plays.
        DWORD r = MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) {
            // Loaded anew at each wake because the thread is started before the stream is opened
            // and stored.
            CStreamingSound* s = owner->stream.load();
            if (!s)
                return 0;
            if (s->playing) {
                // Marks the refill so that queue commands testing busy put off their work instead
                // of changing the stream under it.
                s->busy = 1;
                s->HandleWaveStreamNotification();
                s->busy = 0;
            }
        } else if (r == WAIT_OBJECT_0 + 1) {
            // Empties the queue completely, because the wait does not wake again for messages that
            // an earlier look has already seen.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                if (msg.message == WM_QUIT)
                    return 0;
        } else {
            return 0;
        }
    }
}

int SoundCtrlInf::loadWave(int number, const char* name)
{
    size_t size = 0;
    uint8_t* file = loadFile(name, &size, 0);
    if (!file)
        return -1;
    // The samples are copied into a DirectSound buffer, so the file image can be freed whether or
    // not this succeeds.
    int result = loadWaveFrom(number, file, size);
    std::free(file);
    return result;
}

int SoundCtrlInf::loadTrackTable()
{
    size_t size = 0;
    uint8_t* image = loadFile("../../bgm/xqbgm.fmt", &size, 0);
    if (!image)
        return -1;
    // setTrackTable converts the image into a table of its own and keeps no pointer into it, so
    // the image is freed in either case.
    int result = setTrackTable(image, size);
    std::free(image);
    return result;
}

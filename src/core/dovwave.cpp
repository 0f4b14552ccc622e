/*
 * Streams a music track from a file or a memory block into one looping DirectSound buffer,
 * refilled a block at a time. The manager makes the device and the buffer, whose position marks
 * all signal one event, and joins buffer and reader into a stream that owns both. Each signal is
 * answered by one refill call, which compares the write cursor with the next block to fill and
 * pulls that block from the reader, going back to the loop start when the track runs out. Seeking
 * replaces the buffer, so it holds the same stream lock as the refill. Methods returning int give
 * 0 on success and -1 on failure.
 */
#include "core/dovwave.h"

#include "core/locktable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Each flag carries a feature used below: exact cursor positions for the refill test, sound that
// goes on when the window loses focus, the notification interface, and SetVolume. Without
// DSBCAPS_CTRLPOSITIONNOTIFY the query for IDirectSoundNotify would fail, and with it every
// stream.
constexpr DWORD kStreamFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS |
                               DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME |
                               DSBCAPS_LOCSOFTWARE;
static_assert(kStreamFlags == 0x18188);

// A stream buffer is always this many notify blocks long, which is why a block never straddles the
// buffer's end.
constexpr int kNotifyCount = 8;

// Names reach the system in UTF-16, converted from Shift-JIS.
bool toWide(const char* sjis, wchar_t* out, int outCount)
{
    // The length -1 converts up to and including the terminator; the result is 0 when the name
    // does not fit in outCount.
    int n = MultiByteToWideChar(932, 0, sjis, -1, out, outCount);
    return n > 0;
}

} // namespace

uint32_t halfSecondBytes(const WaveFormatInf& f)
{
    if (f.blockAlign == 0)
        return 0;
    // Rate times block size is one second, and 4 / 8 halves it. With 11025 Hz and 4-byte blocks
    // that is 22050, which is no multiple of 4, so the next line cuts it to 22048 and a sample is
    // never split.
    uint32_t bytes = f.samplesPerSec * f.blockAlign * 4 / 8;
    return bytes - bytes % f.blockAlign;
}

WAVEFORMATEX toWaveFormatEx(const WaveFormatInf& f)
{
    WAVEFORMATEX w{};
    w.wFormatTag = f.formatTag;
    w.nChannels = f.channels;
    w.nSamplesPerSec = f.samplesPerSec;
    w.nAvgBytesPerSec = f.avgBytesPerSec;
    w.nBlockAlign = f.blockAlign;
    w.wBitsPerSample = f.bitsPerSample;
    w.cbSize = 0; // plain PCM carries no extra bytes
    return w;
}

// ---------------------------------------------------------------- CWaveFile

CWaveFile::CWaveFile() = default;

CWaveFile::~CWaveFile()
{
    Close();
}

// Path and track have to be stored before Reopen, which reads both. Reading starts at the track's
// first byte when loopEnd is set, otherwise at loopStart, and `remaining` counts from there to the
// loop end.
int CWaveFile::Open(const char* name, const BgmTrackInf& t)
{
    Close();
    std::snprintf(path, sizeof path, "%s", name);
    track = t;
    fromMemory = 0;
    if (Reopen() != 0)
        return -1;
    uint32_t end = effectiveLoopEnd(track);
    int32_t start = track.loopEnd != 0 ? 0 : track.loopStart;
    filePos = start;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(track.offset) + start;
    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    remaining = static_cast<int32_t>(end) - start;
    return 0;
}

// An already open handle returns 0 at once, without another size check against the current track.
// A newly opened one must reach offset + size: a track at 1000 of 500 bytes needs a file of at
// least 1500.
int CWaveFile::Reopen()
{
    if (file != INVALID_HANDLE_VALUE)
        return 0;
    wchar_t wide[260];
    if (!toWide(path, wide, 260))
        return -1;
    file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    LARGE_INTEGER size;
    // A track that the file does not hold whole is not read at all.
    if (!GetFileSizeEx(file, &size) ||
        size.QuadPart < static_cast<LONGLONG>(track.offset) + track.size) {
        Close();
        return -1;
    }
    fileSize = static_cast<uint32_t>(std::min<LONGLONG>(size.QuadPart, 0xFFFFFFFF));
    openedByName = 1;
    return 0;
}

// The block is not copied: the reader keeps plain pointers into it, so it must stay valid as long
// as the reader is used. `remaining` and filePos are not kept up in this mode; memCursor alone
// tells the position.
void CWaveFile::OpenMemory(const uint8_t* block, uint32_t size, const BgmTrackInf& t)
{
    Close();
    track = t;
    fromMemory = 1;
    memBase = memCursor = block;
    blockSize = memSize = size;
}

// Path and track are kept, so Reopen can pick the same file up again. Resetting the handle makes a
// second call harmless.
void CWaveFile::Close()
{
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
}

int CWaveFile::ResetFile(int toLoopStart, int position)
{
    uint32_t end = effectiveLoopEnd(track);
    int32_t loopLength = static_cast<int32_t>(end) - track.loopStart;
    // With a loop start of 0 the request falls through to `position`, which fillLooping passes as
    // 0, so the reader still lands on the right byte.
    bool toStart = toLoopStart && track.loopStart > 0;
    if (toStart)
        position = track.loopStart;
    if (position < 0)
        position = 0;
    // With loopStart 1000 and an end of 5000 the loop is 4000 long, so 9500 becomes 5500 and then
    // 1500; exactly 5000 becomes 1000. A loop length of 0 or less would never bring the position
    // down, hence the first test.
    while (loopLength > 0 && position >= static_cast<int32_t>(end))
        position -= loopLength;

    if (fromMemory) {
        // Reading in memory stops at the loop end, or at the end of the block if that comes first.
        memSize = std::min(blockSize, end);
        if (static_cast<uint32_t>(position) > memSize)
            position = 0;
        memCursor = memBase + position;
        return 0;
    }
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(track.offset) + position;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
        return -1;
    filePos = position;
    remaining = static_cast<int32_t>(end) - position;
    return 0;
}

// A result below `count` is how callers learn that the loop end was reached or that reading
// failed; both look the same here. Callers either go on from the loop start or pad with silence.
uint32_t CWaveFile::Read(uint8_t* buffer, uint32_t count)
{
    if (fromMemory) {
        const uint8_t* limit = memBase + memSize;
        uint32_t n = memCursor < limit ? std::min<uint32_t>(count, limit - memCursor) : 0;
        std::memcpy(buffer, memCursor, n);
        memCursor += n;
        return n;
    }
    if (file == INVALID_HANDLE_VALUE || remaining <= 0)
        return 0;
    DWORD want = std::min<uint32_t>(count, static_cast<uint32_t>(remaining));
    DWORD got = 0;
    if (!ReadFile(file, buffer, want, &got, nullptr))
        got = 0;
    remaining -= static_cast<int32_t>(got);
    filePos += static_cast<int32_t>(got);
    return got;
}

int32_t CWaveFile::position() const
{
    return fromMemory ? static_cast<int32_t>(memCursor - memBase) : filePos;
}

// ---------------------------------------------------------------- CSound

CSound::CSound(IDirectSoundBuffer** buffers, uint32_t bytes, uint32_t count, CWaveFile* reader,
               CSoundManager* owner)
    : m_apDSBuffer(buffers), bufferBytes(bytes), m_pWaveFile(reader), bufferCount(count),
      manager(owner)
{
    // The format is taken from the buffer itself and must be known before the fill below, because
    // silenceByte depends on the sample size.
    if (m_apDSBuffer && m_apDSBuffer[0]) {
        DWORD size = 0;
        m_apDSBuffer[0]->GetFormat(&format, sizeof format, &size);
    }
    // CWaveFile::Open may have left the reader at the loop start; the first fill begins at the
    // track's first byte.
    if (m_pWaveFile)
        m_pWaveFile->ResetFile(0, 0);
    for (uint32_t i = 0; i < bufferCount; ++i) {
        void* p = nullptr;
        DWORD n = 0;
        if (m_apDSBuffer[i] &&
            SUCCEEDED(m_apDSBuffer[i]->Lock(0, bufferBytes, &p, &n, nullptr, nullptr, 0))) {
            uint32_t got = m_pWaveFile ? m_pWaveFile->Read(static_cast<uint8_t*>(p), n) : 0;
            std::memset(static_cast<uint8_t*>(p) + got, silenceByte(), n - got);
            m_apDSBuffer[i]->Unlock(p, n, nullptr, 0);
            m_apDSBuffer[i]->SetCurrentPosition(0);
        }
    }
}

// The sound owns its buffers, the array holding them and the reader. The buffers are released
// first, while the array still exists; the manager is only borrowed.
CSound::~CSound()
{
    releaseBuffers();
    delete[] m_apDSBuffer;
    delete m_pWaveFile;
}

int CSound::Rewind(int)
{
    return 0;
}

// The slots are set to null but the array stays, so RecreateBuffers can fill the same slots again.
void CSound::releaseBuffers()
{
    for (uint32_t i = 0; m_apDSBuffer && i < bufferCount; ++i) {
        if (m_apDSBuffer[i]) {
            m_apDSBuffer[i]->Stop();
            m_apDSBuffer[i]->Release();
            m_apDSBuffer[i] = nullptr;
        }
    }
}

// A restored buffer has lost its contents, so a caller that gets `restored` set has to write the
// data again. The loop can hold the calling thread for about a second: 100 tries, 10 ms apart.
int CSound::RestoreBuffer(IDirectSoundBuffer* buffer, bool* restored)
{
    if (restored)
        *restored = false;
    if (!buffer)
        return -1;
    DWORD status = 0;
    if (FAILED(buffer->GetStatus(&status)))
        return -1;
    if (!(status & DSBSTATUS_BUFFERLOST))
        return 0;
    // The device may refuse while another application holds it; keep asking.
    for (int tries = 0; tries < 100; ++tries) {
        if (buffer->Restore() != DSERR_BUFFERLOST)
            break;
        Sleep(10);
    }
    if (restored)
        *restored = true;
    return 0;
}

// For a block of 1000 bytes with 300 left before the loop end, the first read gives 300 and the
// second gives 700 from the loop start. A loop shorter than the block simply goes round several
// times. The caller must have checked that there is a reader.
bool CSound::fillLooping(uint8_t* to, uint32_t bytes)
{
    uint32_t got = m_pWaveFile->Read(to, bytes);
    while (got < bytes) {
        m_pWaveFile->looped = 1;
        m_pWaveFile->ResetFile(1, 0);
        uint32_t more = m_pWaveFile->Read(to + got, bytes - got);
        if (more == 0) {
            // Nothing more to read even from the loop start (a reading error):
            // the rest of this block stays silent rather than spinning.
            std::memset(to + got, silenceByte(), bytes - got);
            return false;
        }
        got += more;
    }
    return true;
}

// The reader is left just behind the data written, so a later block refill carries on without a
// gap. Running out of data does not count as failure, since the rest of the buffer is then silent.
int CSound::FillBufferWithSound(IDirectSoundBuffer* buffer, int repeat, int position)
{
    if (!buffer || !m_pWaveFile)
        return -1;
    if (RestoreBuffer(buffer, nullptr) != 0)
        return -1;
    void* p = nullptr;
    DWORD n = 0;
    if (FAILED(buffer->Lock(0, bufferBytes, &p, &n, nullptr, nullptr, 0)))
        return -1;
    auto* bytes = static_cast<uint8_t*>(p);
    m_pWaveFile->ResetFile(0, position);
    if (repeat) {
        fillLooping(bytes, n);
    } else {
        uint32_t got = m_pWaveFile->Read(bytes, n);
        std::memset(bytes + got, silenceByte(), n - got);
    }
    buffer->Unlock(p, n, nullptr, 0);
    return 0;
}

int CSound::Play(uint32_t priority, uint32_t flags, int position)
{
    if (!m_apDSBuffer || bufferCount == 0)
        return -1;
    // The first buffer that is not playing is taken; if all are busy, buffer 0 is used.
    IDirectSoundBuffer* buffer = m_apDSBuffer[0];
    for (uint32_t i = 0; i < bufferCount; ++i) {
        DWORD status = 0;
        if (m_apDSBuffer[i] && SUCCEEDED(m_apDSBuffer[i]->GetStatus(&status)) &&
            !(status & DSBSTATUS_PLAYING)) {
            buffer = m_apDSBuffer[i];
            break;
        }
    }
    if (!buffer)
        return -1;
    bool restored = false;
    RestoreBuffer(buffer, &restored);
    if (restored) {
        FillBufferWithSound(buffer, 0, position);
        for (uint32_t i = 0; i < bufferCount; ++i)
            if (m_apDSBuffer[i])
                m_apDSBuffer[i]->SetCurrentPosition(0);
    }
    // Fade state left over from an earlier fade-out has to go before the volume is set, or the
    // next stepFade would turn the new playback down again.
    fadeMode = fadeRemaining = fadeTotal = 0;
    ApplyVolume(0);
    playing = 1;
    playPriority = priority;
    playFlags = flags;
    startTime = manager ? manager->now() : 0.0;
    pauseTime = pausedTotal = 0;
    return SUCCEEDED(buffer->Play(0, priority, flags)) ? 0 : -1;
}

// `playing` is cleared first, so a refill that begins after this returns without touching the
// buffer. A file closed here can be opened again by OpenTrack, which goes through Reopen.
int CSound::Stop(int closeFile)
{
    playing = 0;
    paused = 0;
    for (uint32_t i = 0; m_apDSBuffer && i < bufferCount; ++i) {
        if (m_apDSBuffer[i]) {
            m_apDSBuffer[i]->Stop();
            m_apDSBuffer[i]->SetCurrentPosition(0);
        }
    }
    fadeMode = 0;
    if (closeFile && m_pWaveFile && m_pWaveFile->openedByName)
        m_pWaveFile->Close();
    return 0;
}

// This needs the descriptor and notify size that the CStreamingSound constructor stores; in a
// plain CSound the notify size is 0 and createStreamBuffer refuses it.
int CSound::createBuffer(IDirectSoundBuffer** out)
{
    *out = nullptr;
    if (!manager)
        return -1;
    desc.lpwfxFormat = &format;
    return SUCCEEDED(manager->createStreamBuffer(desc, notifyForBuffers, notifyEvent, out)) ? 0
                                                                                            : -1;
}

// The new format is stored before the buffers are made, because createBuffer points the descriptor
// at it. The size in bytes stays the same whatever the format. A buffer that cannot be made leaves
// its slot null.
int CSound::RecreateBuffers(const BgmTrackInf& track)
{
    playing = 0;
    releaseBuffers();
    format = toWaveFormatEx(track.format);
    int result = 0;
    for (uint32_t i = 0; i < bufferCount; ++i)
        if (createBuffer(&m_apDSBuffer[i]) != 0)
            result = -1;
    return result;
}

// Only the reader moves to the new track; buffers and format stay as they are. The track is set
// before Reopen, which checks the file's length against it. A memory reader is refused because its
// block holds just one track.
int CSound::OpenTrack(const BgmTrackInf& track, int position)
{
    if (!m_pWaveFile || m_pWaveFile->fromMemory)
        return -1;
    m_pWaveFile->track = track;
    if (m_pWaveFile->Reopen() != 0)
        return -1;
    if (m_pWaveFile->ResetFile(0, position) != 0)
        return -1;
    m_pWaveFile->remainingAtReset = m_pWaveFile->remaining;
    return 0;
}

// Each call is one step of the fade. With fadeRemaining at 3, two calls lower the volume for 2 and
// 1 steps left, and the third stops the buffer.
void CSound::stepFade()
{
    if (fadeMode != 1)
        return;
    fadeRemaining -= 1;
    if (fadeRemaining <= 0) {
        fadeMode = 0;
        if (firstBuffer())
            firstBuffer()->Stop();
        return;
    }
    ApplyVolume(fadeOffset(fadeRemaining, fadeTotal));
}

void CSound::ApplyVolume(int32_t offset)
{
    IDirectSoundBuffer* buffer = firstBuffer();
    if (!buffer)
        return;
    // The volume is read through the pointer on each call, so a changed setting takes effect the
    // next time this runs; without a pointer 100 is used.
    int32_t volume = manager && manager->bgmVolume ? *manager->bgmVolume : 100;
    buffer->SetVolume(bgmAttenuation(volume, offset));
}

// ---------------------------------------------------------------- CStreamingSound

namespace {

IDirectSoundBuffer** oneBuffer(IDirectSoundBuffer* buffer)
{
    // The array comes from new[] because the CSound destructor frees it with delete[].
    auto** array = new IDirectSoundBuffer*[1];
    array[0] = buffer;
    return array;
}

} // namespace

CStreamingSound::CStreamingSound(IDirectSoundBuffer* buffer, uint32_t bytes, CWaveFile* reader,
                                 uint32_t notify, HANDLE ev, CSoundManager* owner)
    : CSound(oneBuffer(buffer), bytes, 1, reader, owner), notifySize(notify), event(ev)
{
    // The base constructor has already filled the buffer by now. What is stored here serves only
    // later recreation, when createBuffer passes it back to the manager.
    notifyForBuffers = notify;
    notifyEvent = ev;
    desc.dwSize = sizeof desc;
    desc.dwFlags = kStreamFlags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &format;
}

CStreamingSound::~CStreamingSound() = default;

// The write offset returns to 0 together with the play cursor; were only one of them reset, the
// refill test would compare unrelated places. A buffer that was not lost keeps its old contents,
// so SeekTime fills it afterwards.
int CStreamingSound::Rewind(int position)
{
    lastPlayPos = 0;
    playedBytes = 0;
    nextWriteOffset = 0;
    fillSilence = 0;
    IDirectSoundBuffer* buffer = firstBuffer();
    if (!buffer || !m_pWaveFile)
        return -1;
    bool restored = false;
    if (RestoreBuffer(buffer, &restored) != 0)
        return -1;
    if (restored && FillBufferWithSound(buffer, 0, 0) != 0)
        return -1;
    // This comes after the possible refill, which moves the reader. Once the reader has looped, a
    // loop start above 0 takes precedence over `position`.
    m_pWaveFile->ResetFile(m_pWaveFile->looped, position);
    buffer->SetCurrentPosition(0);
    return 0;
}

int CStreamingSound::HandleWaveStreamNotification()
{
    LockGuard guard(kLockStream);
    IDirectSoundBuffer* buffer = firstBuffer();
    if (!buffer || !m_pWaveFile || !playing || notifySize == 0)
        return -1;
    DWORD playPos = 0;
    DWORD writePos = 0;
    if (FAILED(buffer->GetCurrentPosition(&playPos, &writePos)))
        return -1;
    // The block at nextWriteOffset is still being played: wait for the next signal.
    auto w = static_cast<int64_t>(writePos);
    auto next = static_cast<int64_t>(nextWriteOffset);
    auto notify = static_cast<int64_t>(notifySize);
    // With blocks of 1000 in a buffer of 8000 and next at 1000, a write cursor of 1500 means wait,
    // while 2100 lets the block be filled. The second half covers the wrap: at cursor 500 the last
    // block, from 7000, still waits. The values are signed because w - notify can fall below 0.
    if ((next >= w - notify && next < w) ||
        (w - notify < 0 && next >= static_cast<int64_t>(bufferBytes) - notify))
        return 0;

    bool restored = false;
    if (RestoreBuffer(buffer, &restored) != 0)
        return -1;
    if (restored)
        return FillBufferWithSound(buffer, 0, 0);

    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    if (FAILED(buffer->Lock(nextWriteOffset, notifySize, &p1, &n1, &p2, &n2, 0)))
        return -1;
    if (p2 != nullptr || n1 != notifySize) {
        buffer->Unlock(p1, n1, p2, n2); // blocks never wrap past the buffer's end
        return -1;
    }
    fillLooping(static_cast<uint8_t*>(p1), n1);
    buffer->Unlock(p1, n1, nullptr, 0);

    if (SUCCEEDED(buffer->GetCurrentPosition(&playPos, nullptr))) {
        // Adding bufferBytes first keeps the unsigned difference from going below zero: from 7500
        // to 500 in a buffer of 8000 gives 1000. The sum is right only if less than a whole buffer
        // has played since the last refill.
        playedBytes += (playPos + bufferBytes - lastPlayPos) % bufferBytes;
        lastPlayPos = playPos;
    }
    nextWriteOffset = (nextWriteOffset + notifySize) % bufferBytes;
    return 0;
}

// The lock is held throughout, so the notification thread cannot refill a buffer that is being
// replaced. If a step fails, `playing` is still 0 from RecreateBuffers and refills return early.
int CStreamingSound::SeekTime(double t)
{
    LockGuard guard(kLockStream);
    if (!m_pWaveFile)
        return -1;
    if (firstBuffer())
        firstBuffer()->Stop();
    // A failed creation shows up below: the slot is null then, and Rewind returns -1.
    RecreateBuffers(m_pWaveFile->track);
    const WaveFormatInf& f = m_pWaveFile->track.format;
    double samples = static_cast<double>(f.samplesPerSec) * t;
    // Beyond any track's length; keeps the conversion below in range.
    samples = std::clamp(samples, 0.0, 1.0e9);
    // The byte position is one block short of the time asked for: 2 seconds at 44100 Hz, 16-bit
    // stereo, give 352800 - 4 = 352796. At time 0 the result is negative, which the next test
    // raises to 0.
    int64_t position =
        static_cast<int64_t>(samples) * (f.bitsPerSample / 8) * f.channels - f.blockAlign;
    if (position < 0)
        position = 0;
    position = std::min<int64_t>(position, 0x7FFFFFFF);
    auto pos = static_cast<int>(position);
    if (Rewind(pos) != 0)
        return -1;
    m_pWaveFile->remainingAtReset = m_pWaveFile->remaining;
    if (FillBufferWithSound(firstBuffer(), m_pWaveFile->track.loopEnd != 0, pos) != 0)
        return -1;
    int result = Play(playPriority, playFlags, pos);
    // Play has just set startTime to the current clock, so the shift must follow it. At clock 100
    // with t = 30 it becomes 70, and the elapsed time reads 30.
    startTime -= t;
    return result;
}

// ---------------------------------------------------------------- CSoundManager

CSoundManager::~CSoundManager()
{
    // Sounds keep a plain pointer to their manager and use it for the clock, the volume and new
    // buffers, so it has to outlive their use of it.
    if (directSound)
        directSound->Release();
    directSound = nullptr;
}

// Calling this again replaces the device. If only the cooperative level fails, the error is
// returned but directSound stays set.
HRESULT CSoundManager::Initialize(HWND hwnd, DWORD level)
{
    if (directSound) {
        directSound->Release();
        directSound = nullptr;
    }
    HRESULT hr = DirectSoundCreate8(nullptr, &directSound, nullptr);
    if (FAILED(hr))
        return hr;
    return directSound->SetCooperativeLevel(hwnd, level);
}

HRESULT CSoundManager::SetPrimaryBufferFormat(DWORD channels, DWORD rate, DWORD bits)
{
    if (!directSound)
        return DSERR_UNINITIALIZED;
    // A primary buffer must be described with no size and no format, which the zeroed structure
    // provides; the format is set afterwards through SetFormat.
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    HRESULT hr = directSound->CreateSoundBuffer(&d, &primary, nullptr);
    if (FAILED(hr))
        return hr;
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = static_cast<WORD>(channels);
    wf.nSamplesPerSec = rate;
    wf.wBitsPerSample = static_cast<WORD>(bits);
    // 16 bits and 2 channels give 4 bytes a block, and at 44100 Hz 176400 bytes a second.
    wf.nBlockAlign = static_cast<WORD>(bits / 8 * channels);
    wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
    hr = primary->SetFormat(&wf);
    primary->Release();
    return hr;
}

HRESULT CSoundManager::createStreamBuffer(const DSBUFFERDESC& d, uint32_t notify, HANDLE event,
                                          IDirectSoundBuffer** out)
{
    *out = nullptr;
    if (!directSound || notify == 0)
        return DSERR_INVALIDPARAM;
    DSBUFFERDESC copy = d;
    IDirectSoundBuffer* buffer = nullptr;
    HRESULT hr = directSound->CreateSoundBuffer(&copy, &buffer, nullptr);
    if (FAILED(hr))
        return hr;
    IDirectSoundNotify* notifier = nullptr;
    hr = buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notifier));
    if (SUCCEEDED(hr)) {
        DSBPOSITIONNOTIFY marks[kNotifyCount];
        for (int k = 0; k < kNotifyCount; ++k) {
            // Each mark is the last byte of its block: with notify 1000 they are 999, 1999 and so
            // on up to 7999. The buffer must therefore hold at least eight blocks. All marks share
            // one event, so a signal does not say which block ended.
            marks[k].dwOffset = notify * (k + 1) - 1;
            marks[k].hEventNotify = event;
        }
        hr = notifier->SetNotificationPositions(kNotifyCount, marks);
        notifier->Release();
    }
    if (FAILED(hr)) {
        // Without its marks the stream would never be refilled, so the buffer is given up and
        // `out` stays null.
        buffer->Release();
        return hr;
    }
    *out = buffer;
    return DS_OK;
}

// Takes over the reader: it is deleted here on failure and belongs to the new sound on success, so
// callers must not delete it after this call.
CStreamingSound* CSoundManager::openOn(CWaveFile* reader, const BgmTrackInf& track, uint32_t notify,
                                       HANDLE event)
{
    WAVEFORMATEX format = toWaveFormatEx(track.format);
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = kStreamFlags;
    d.dwBufferBytes = notify * kNotifyCount;
    d.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(createStreamBuffer(d, notify, event, &buffer))) {
        delete reader;
        return nullptr;
    }
    return new CStreamingSound(buffer, notify * kNotifyCount, reader, notify, event, this);
}

CStreamingSound* CSoundManager::OpenStream(const char* path, const BgmTrackInf& track,
                                           uint32_t notify, HANDLE event)
{
    auto* reader = new CWaveFile;
    if (reader->Open(path, track) != 0) {
        delete reader;
        return nullptr;
    }
    return openOn(reader, track, notify, event);
}

CStreamingSound* CSoundManager::OpenStreamFromMemory(const uint8_t* block, uint32_t size,
                                                     const BgmTrackInf& track, uint32_t notify,
                                                     HANDLE event)
{
    // The block must reach the loop end, or the music would wrap early. It is used in place, so
    // the caller has to keep it until the stream is deleted.
    if (!block || size < effectiveLoopEnd(track))
        return nullptr;
    auto* reader = new CWaveFile;
    reader->OpenMemory(block, size, track);
    return openOn(reader, track, notify, event);
}

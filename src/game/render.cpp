// The supervisor's render phases, its render targets and screenshots.
#include "game/mother.h"

#include "core/frameorder.h"
#include "core/locktable.h"
#include "core/log.h"
#include "core/sprite/sprtctrl.h"
#include "core/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Fetches the back buffer on first use and keeps it in the surface table. GetBackBuffer adds a
// reference, which releaseRenderTargets gives back; after that the next call fetches it again.
// Null without a device or when the fetch fails.
IDirect3DSurface9* backBuffer()
{
    MotherInf& m = g_mother;
    if (!m.surfaces[kSurfaceBack] && m.device)
        m.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m.surfaces[kSurfaceBack]);
    return m.surfaces[kSurfaceBack];
}

// Phase 1: the frame starts on a cleared target.
void clearPhase()
{
    MotherInf& m = g_mother;
    IDirect3DDevice9* d = m.device;
    if (m.surfaces[kSurfaceA]) {
        // This clear hits the target still bound on entry, so it has to come before the switch to
        // surface A, where just the game area gets the clear colour.
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xffffffff, 1.0f, 0);
        d->SetRenderTarget(0, m.surfaces[kSurfaceA]);
        const D3DVIEWPORT9& vp = m.views[kViewGameArea].fullViewport;
        // D3DRECT takes two corners, not a corner and a size: X 32 with Width 384 gives 32 to 416.
        const D3DRECT r{static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y),
                        static_cast<LONG>(vp.X + vp.Width), static_cast<LONG>(vp.Y + vp.Height)};
        d->Clear(1, &r, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m.clearColor, 1.0f, 0);
    } else {
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m.clearColor, 1.0f, 0);
    }
    if (SprtCtrlInf* s = g_sprtCtrl)
        s->invalidateAtFrameStart();
    // SetRenderTarget resets the viewport to the whole new target, so the view is chosen after it.
    m.selectView(kViewFull);
}

// Phase 64: the back buffer becomes the target, cleared to opaque black.
void backBufferPhase()
{
    MotherInf& m = g_mother;
    // Without a back buffer the current target stays bound and is the one cleared.
    if (IDirect3DSurface9* back = backBuffer())
        m.device->SetRenderTarget(0, back);
    m.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.0f, 0);
}

// Phase 104: the offsets are set anew each frame by effects such as shakes.
void endPhase()
{
    if (g_sprtCtrl)
        g_sprtCtrl->flushBatch();
    for (ViewInf& v : g_mother.views) {
        std::memset(v.origins, 0, sizeof v.origins);
        std::memset(v.spriteOffsets, 0, sizeof v.spriteOffsets);
    }
}

// Made by snapShotScreen and owned by the writer thread once that runs; the writer deletes it.
struct SnapshotJob {
    std::string path;
    std::vector<uint8_t> pixels; // 32-bit rows of the game area, top first
    int width = 0, height = 0;
};

// Writes the copied pixels as a 24-bit bitmap, bottom row first.
unsigned __stdcall snapshotWriter(void* arg)
{
    SnapshotJob* job = static_cast<SnapshotJob*>(arg);
    const int w = job->width, h = job->height;
    // Bitmap rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (15 + 3) &
    // ~3 gives 16.
    const int row = (w * 3 + 3) & ~3;
    // The pixels follow 14 bytes of file header and 40 of info header. The zero fill also supplies
    // the header fields not set below, such as no compression, and the row padding.
    std::vector<uint8_t> file(54 + static_cast<size_t>(row) * h, 0);
    // Copied with memcpy because offsets such as 2 and 10 are not aligned for a 32-bit store.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&file[at], &v, 2); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    // A positive height tells readers that the bottom row comes first, which the row flip below
    // relies on.
    put32(22, static_cast<uint32_t>(h));
    put16(26, 1);
    put16(28, 24);
    for (int y = 0; y < h; ++y) {
        // With h = 480, file row 0 reads source row 479 and file row 479 reads source row 0.
        const uint8_t* src = &job->pixels[static_cast<size_t>(h - 1 - y) * w * 4];
        uint8_t* dst = &file[54 + static_cast<size_t>(y) * row];
        for (int x = 0; x < w; ++x) {
            // Both layouts hold blue, green, red in that order, so the fourth source byte is
            // simply dropped.
            dst[x * 3 + 0] = src[x * 4 + 0];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    std::wstring wide;
    {
        // The path is Shift-JIS (code page 932). The count includes the terminator, hence the
        // final resize to n - 1; a failed conversion or an empty path leaves the name empty, and
        // no file is then created.
        const int n = MultiByteToWideChar(932, 0, job->path.c_str(), -1, nullptr, 0);
        if (n > 1) {
            wide.resize(static_cast<size_t>(n));
            MultiByteToWideChar(932, 0, job->path.c_str(), -1, wide.data(), n);
            wide.resize(static_cast<size_t>(n - 1));
        }
    }
    HANDLE f = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(f, file.data(), static_cast<DWORD>(file.size()), &written, nullptr);
        CloseHandle(f);
    }
    delete job;
    return 0;
}

} // namespace

// One callback serves every render phase: startMother registers it once per priority and passes
// the number itself as the owner, so the pointer is cast back and must not be dereferenced.
int renderPhase(void* owner)
{
    MotherInf& m = g_mother;
    if (!m.device)
        return kChainNext;
    switch (static_cast<int>(reinterpret_cast<intptr_t>(owner))) {
    case kDrawPhaseClear:
        clearPhase();
        break;
    case kDrawPhaseBackBuffer:
        backBufferPhase();
        break;
    case kDrawPhaseEnd:
        endPhase();
        break;
    default:
        // The other phases draw the play surfaces and the screen frame, which
        // exist once "text.anm" is loaded; until then they do nothing.
        break;
    }
    return kChainNext;
}

void releaseRenderTargets()
{
    // Taken by reference so that the table entry itself becomes null. That makes a second call
    // harmless and lets backBuffer() fetch a new surface.
    for (IDirect3DSurface9*& s : g_mother.surfaces) {
        if (s) {
            s->Release();
            s = nullptr;
        }
    }
}

void initScreenFrame()
{
    MotherInf& m = g_mother;
    if (m.surfaces[kSurfaceA]) {
        m.views[kViewGameArea] = m.views[kViewScreen];
        return;
    }
    // The play surfaces and frame sprites come from "text.anm", which is not
    // loaded yet.
}

// Copies the picture here and leaves the file to a worker, so 0 does not promise a file: a 16-bit
// format, a failed lock and a failed write also end in 0. It gives -1 without a back buffer and 1
// for an unknown format.
int snapShotScreen(const char* path)
{
    MotherInf& m = g_mother;
    const WindowInf& w = g_mainWindow;
    // One worker object serves every snapshot, so the earlier one is stopped before it is started
    // again.
    m.snapshotWorker.stop();
    IDirect3DSurface9* back = nullptr;
    if (!m.device || FAILED(m.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
        return -1;
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    int result = 0;
    if (desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8) {
        const int gw = w.fullScreenWidth, gh = w.fullScreenHeight;
        // The picture sits centred in the back buffer: 1280 wide with a 960 picture gives a margin
        // of 160. A negative margin means it does not fit, and no job is made.
        const int ox = (static_cast<int>(desc.Width) - gw) / 2;
        const int oy = (static_cast<int>(desc.Height) - gh) / 2;
        SnapshotJob* job = nullptr;
        if (gw > 0 && gh > 0 && ox >= 0 && oy >= 0)
            job = new (std::nothrow) SnapshotJob();
        if (!job) {
            // "snapShotScreen : 確保しくり\r\n"
            logPrintf("snapShotScreen : \x8a\x6d\x95\xdb\x82\xb5\x82\xad\x82\xe8\r\n");
        } else {
            job->path = path;
            job->width = gw;
            job->height = gh;
            job->pixels.resize(static_cast<size_t>(gw) * gh * 4);
            D3DLOCKED_RECT lr;
            const RECT area{ox, oy, ox + gw, oy + gh};
            if (SUCCEEDED(back->LockRect(&lr, &area, D3DLOCK_READONLY))) {
                // Copied row by row because Pitch may exceed the row's own bytes. pBits already
                // points at the corner of the locked area, so the margins are not added again.
                for (int y = 0; y < gh; ++y)
                    std::memcpy(&job->pixels[static_cast<size_t>(y) * gw * 4],
                                static_cast<const uint8_t*>(lr.pBits) +
                                    static_cast<size_t>(y) * lr.Pitch,
                                static_cast<size_t>(gw) * 4);
                back->UnlockRect();
                LockGuard lock(kLockWorker);
                // From here the job belongs to the writer, which may already have deleted it; it
                // may be touched again just when no thread was started.
                m.snapshotWorker.start(&snapshotWriter, job);
                if (!m.snapshotWorker.handle)
                    delete job; // no thread: nothing will free it
            } else {
                delete job;
            }
        }
    } else if (desc.Format == D3DFMT_R5G6B5 || desc.Format == D3DFMT_X1R5G5B5 ||
               desc.Format == D3DFMT_A1R5G5B5) {
        // "16bit は取り込めない\r\n"
        logPrintf("16bit \x82\xcd\x8e\xe6\x82\xe8\x8d\x9e\x82\xdf\x82\xc8\x82\xa2\r\n");
    } else {
        logPrintf("error : snapShotScreen\n");
        result = 1;
    }
    // Gives back the reference GetBackBuffer added; a back buffer still held would make a later
    // device reset fail.
    back->Release();
    return result;
}

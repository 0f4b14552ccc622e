/*
 * Carries one run of the program from start to teardown. engineRun clears the window state, reads
 * the configuration, shows the start-up dialog and then repeats startEngine, mainLoop, endOfRun
 * and releaseEngine for as long as the exit code is 2, with prepareRestart between rounds. The
 * steps share g_mother, g_mainWindow and g_gameLink, so these must be set before a step runs. In
 * the loop a frame goes through LoopHost, where the calc chain runs before the draw chain, and a
 * lost device or a mode change goes through resetSequence first.
 */
#include "core/engine.h"

#include "core/coremsg.h"
#include "core/device.h"
#include "core/fileio.h"
#include "core/funcchain.h"
#include "core/locktable.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/pacing.h"
#include "core/pad.h"
#include "core/screenmode.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/startdlg.h"
#include "core/window.h"

#include <mmsystem.h>
#include <winnls32.h>

#include <cstdlib>
#include <cstring>
#include <string>

const GameLink* g_gameLink = nullptr;
MemAllocInf* g_memAlloc = nullptr;

// The tag is ignored. A failed allocation comes back as null, and the block has to return through
// free below.
void* MemAllocInf::alloc(size_t size, const char*)
{
    return std::malloc(size);
}
void MemAllocInf::free(void* block)
{
    std::free(block);
}

namespace {

// engineRun turns these into exit codes: kStartLoop takes mainLoop's code, kStartEnd becomes -1
// and kStartRestart 2. kStartFailed leaves 0 and also skips endOfRun.
enum EngineStart { kStartLoop, kStartEnd, kStartRestart, kStartFailed };

// The worker may be waiting for the main thread (a sprite file's textures, a
// build step): the quit request ends those waits first, otherwise the worker
// and the stop would wait for each other for ever.
void stopWorker()
{
    // One ending can come through here repeatedly, from runFrame, from endOfRun and as the
    // callback handed to the chain's shutdown, so the game's hook must accept repeated calls.
    g_mother.runFlags |= kRunQuit2;
    if (g_gameLink && g_gameLink->stopWorker)
        g_gameLink->stopWorker();
}

// The real clock, device and chains behind the pacing rules.
struct LoopHost : PacingHost {
    double clock() override { return getClockSeconds(); }
    void sleepMs(int ms) override
    {
        // Sleep is only as fine as the system timer, so 1 ms resolution is requested around it;
        // the begin and end calls must stay paired.
        timeBeginPeriod(1);
        Sleep(static_cast<DWORD>(ms));
        timeEndPeriod(1);
    }
    bool waitsForVBlank() override
    {
        // Online play paces itself on the rival: waiting for the blank would
        // only add to the lag.
        if (g_gameLink && g_gameLink->onlinePlay && g_gameLink->onlinePlay())
            return false;
        return !g_mother.presentParams.Windowed;
    }
    bool inVBlank() override
    {
        D3DRASTER_STATUS rs{};
        // Without a device, or when the query fails, the answer is "in the blank", so that a
        // caller waiting for the blank is not held up.
        if (!g_mother.device || FAILED(g_mother.device->GetRasterStatus(0, &rs)))
            return true;
        return rs.InVBlank != FALSE;
    }
    void presentFrame() override
    {
        // Captures come before the present, because presenting may leave the back buffer's
        // contents undefined.
        serviceCaptures();
        presentWithRecovery();
    }
    void measureFrame() override
    {
        if (g_gameLink && g_gameLink->measureFrameRate)
            g_gameLink->measureFrameRate();
    }
    int runFrame() override;
};

// Runs one step of the game and perhaps draws it. A calc result of 0 means quit and -1 restart;
// both stop the worker at once and skip drawing. mainLoop hands these two results on as its own
// exit code.
int LoopHost::runFrame()
{
    MotherInf& m = g_mother;
    WindowInf& w = g_mainWindow;
    g_sprtCtrl->flushBatch();
    m.selectView(kViewFull);
    const int calc = runCalcChain(g_funcCtrl);
    if (calc == 0 || calc == -1) {
        stopWorker();
        return calc == 0 ? kFrameQuit : kFrameRestart;
    }
    // The calc chain has already run here, so a skipped frame loses its picture but the game still
    // advances by one step.
    if (!frameSkipStep(w.frameSkipCounter, m.config.frameSkip))
        return kFrameNotDrawn;
    IDirect3DDevice9* d = m.device;
    d->BeginScene();
    beginSprtFrame();
    // The supervisor's cached switches stay in step with the device.
    m.fogCache = 0;
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    runDrawChain(g_funcCtrl);
    // Sprites still waiting in the batch must be drawn before EndScene, as Direct3D 9 accepts draw
    // calls only inside a scene.
    g_sprtCtrl->flushBatch();
    d->SetTexture(0, nullptr);
    d->EndScene();
    return kFrameDrawn;
}

// Fits the window to the mode the device has just been reset to, so it runs after the reset. The
// two modes that fill the screen switch the IME off and hide the cursor; the windowed branch
// undoes both.
void shapeWindowForMode()
{
    WindowInf& w = g_mainWindow;
    MotherInf& m = g_mother;
    HWND hwnd = w.hwnd;
    const int mode = w.screenMode();
    if (isBorderlessMode(mode)) {
        makeBorderless(hwnd, w.desktopWidth, w.desktopHeight);
        WINNLSEnableIME(nullptr, FALSE);
        windowHideCursor();
        w.cursorShown = 0;
    } else if (isFullScreenMode(mode)) {
        SetWindowLongW(hwnd, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        // The new style reaches the window's frame only through SWP_FRAMECHANGED.
        SetWindowPos(hwnd, nullptr, 0, 0, w.fullScreenWidth, w.fullScreenHeight, SWP_FRAMECHANGED);
        WINNLSEnableIME(nullptr, FALSE);
        windowHideCursor();
        w.cursorShown = 0;
    } else {
        const LONG style = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
        SetWindowLongW(hwnd, GWL_STYLE, style);
        // The outer size is the client size plus a border on both sides and, in height, the
        // caption. With a 3 pixel border and a 19 pixel caption, 640x480 becomes 646x505.
        const int cw = w.windowWidth + 2 * GetSystemMetrics(SM_CXFIXEDFRAME);
        const int ch =
            w.windowHeight + 2 * GetSystemMetrics(SM_CYFIXEDFRAME) + GetSystemMetrics(SM_CYCAPTION);
        SetWindowPos(hwnd, nullptr, m.savedWindowRect.left, m.savedWindowRect.top, cw, ch,
                     SWP_SHOWWINDOW | SWP_FRAMECHANGED);
        ShowWindow(hwnd, SW_SHOWNORMAL);
        WINNLSEnableIME(nullptr, TRUE);
        windowShowCursor();
    }
}

// The screen mode the device last worked in; a mode change that fails goes
// back to it.
int g_workingMode = -1;

// One reset of the device for a lost device or a pending mode change; false
// when the device could not be reset.
bool resetDeviceForMode()
{
    WindowInf& w = g_mainWindow;
    MotherInf& m = g_mother;
    D3DPRESENT_PARAMETERS& pp = m.presentParams;
    w.resetCountdown = 10;
    // Kept in a local because the same answer is needed again after the reset, to decide whether
    // the window is reshaped.
    const bool modeChange = (w.modeFlags & kModeChangePending) != 0;
    if (modeChange) {
        if (isFullScreenMode(w.screenMode())) {
            GetWindowRect(w.hwnd, &m.savedWindowRect);
            pp.Windowed = FALSE;
            pp.BackBufferFormat = m.config.colorDepth ? D3DFMT_R5G6B5 : D3DFMT_A8R8G8B8;
        } else {
            pp.BackBufferFormat = m.desktopMode.Format;
            // Direct3D requires a refresh rate of 0 for a windowed device, so a value left from
            // full screen has to go.
            pp.FullScreen_RefreshRateInHz = 0;
            pp.Windowed = TRUE;
        }
        w.applyScreenMode(false);
    }
    // Objects in the default pool must be released before the device is reset, or the reset fails.
    // The ones released here are made again after it.
    releaseFrameQuery();
    if (g_gameLink->releaseRenderTargets)
        g_gameLink->releaseRenderTargets();
    releaseAnimRenderTargets();
    if (createOrResetDevice(true) != 0)
        return false;
    setDefaultRenderStates();
    recreateAnimRenderTargets();
    // Stays set through the next completed frame, after which mainLoop clears it, so that tasks
    // can see the device was reset.
    m.runFlags |= kRunDeviceReset;
    if (modeChange) {
        updateViewports();
        shapeWindowForMode();
    }
    GetWindowRect(w.hwnd, &m.savedWindowRect);
    if (g_gameLink->initScreenFrame)
        g_gameLink->initScreenFrame();
    // Cleared only after success. The early return above leaves the change pending.
    w.modeFlags &= ~kModeChangePending;
    g_workingMode = w.screenMode();
    return true;
}

} // namespace

// Tries the wanted mode, then the last one that worked. With mode 4 working and mode 1 wanted, a
// failed reset logs both, sets mode 4 again and resets a second time.
bool resetSequence()
{
    WindowInf& w = g_mainWindow;
    const bool modeChange = (w.modeFlags & kModeChangePending) != 0;
    const int wanted = w.screenMode();
    if (resetDeviceForMode())
        return true;
    // There is nothing to fall back to when the device was merely lost, when no mode has worked
    // yet, or when the failed mode is itself the working one.
    if (!modeChange || g_workingMode < 0 || g_workingMode == wanted)
        return false;
    logPrintf(kMsgModeChangeFailed, wanted, g_workingMode);
    w.setScreenMode(g_workingMode);
    // With the flag set, the second attempt fills the present parameters for the old mode instead
    // of repeating the refused ones.
    w.modeFlags |= kModeChangePending;
    return resetDeviceForMode();
}

namespace {

// Engine start: Direct3D, window, device, chains, sprite manager, clock and
// the supervisor.
EngineStart startEngine()
{
    WindowInf& w = g_mainWindow;
    MotherInf& m = g_mother;
    m.d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m.d3d) {
        logError(kMsgDirect3DFailed);
        return kStartFailed;
    }
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &dm)) {
        w.desktopWidth = w.windowWidth = static_cast<int>(dm.dmPelsWidth);
        w.desktopHeight = w.windowHeight = static_cast<int>(dm.dmPelsHeight);
    }
    if (w.createWindow(w.hInstance) != 0) {
        // The user must see why the program ended.
        logError(kMsgWindowFailed);
        return kStartFailed;
    }
    if (createDevice() != 0)
        return kStartFailed;
    // Device creation succeeded, so this mode is the first one resetSequence can go back to.
    g_workingMode = w.screenMode();
    g_funcCtrl = new FuncCtrlInf();
    g_sprtCtrl = new SprtCtrlInf();
    if (!m.presentParams.Windowed || isBorderlessMode(w.screenMode())) {
        WINNLSEnableIME(nullptr, FALSE);
        windowHideCursor();
    }
    w.clockOffset = 0;
    const double t = getClockSeconds();
    // The pacing times begin at one reading, so the time spent on start-up does not count as
    // frames already missed.
    w.frameTime = w.nextFrameTime = w.timeAfterPresent = t;
    w.timeBeforePresent = getClockSeconds();
    SetForegroundWindow(w.hwnd);
    // Called without a null test, as loadConfig and shutdown are, so a game layer must supply
    // these three.
    const int r = g_gameLink->start();
    if (r == 0)
        return kStartLoop;
    return r == -1 ? kStartEnd : kStartRestart;
}

// The main loop; returns its exit code: 1 quit, 2 restart, 0 a failed reset.
int mainLoop()
{
    WindowInf& w = g_mainWindow;
    MotherInf& m = g_mother;
    LoopHost host;
    w.modeFlags |= kModeLoopRunning;
    w.frameSkipCounter = kFrameSkipStart;
    for (;;) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            continue;
        }
        const HRESULT state = m.device->TestCooperativeLevel();
        // A lost device cannot be reset yet. The loop keeps serving messages until the state
        // changes to D3DERR_DEVICENOTRESET.
        if (state == D3DERR_DEVICELOST)
            continue;
        if (state == D3DERR_DEVICENOTRESET || (w.modeFlags & kModeChangePending)) {
            if (!resetSequence()) {
                logError(kMsgResetFailed);
                return 0;
            }
            continue;
        }
        // Without the fixed step, the pacing functions run the frame through the host; a nonzero
        // result is the exit code.
        if (!w.fixedStep()) {
            const bool vsync = m.presentParams.PresentationInterval == D3DPRESENT_INTERVAL_ONE &&
                               m.config.frameSkip == 0;
            const int r =
                vsync ? runVsyncFrame(w, host, m.config.presentMode) : runTimedFrame(w, host);
            if (r != 0)
                return r;
            m.runFlags &= ~kRunDeviceReset;
            continue;
        }
        // Moves the due time forward in whole steps, which drops missed frames but keeps the
        // rhythm. If it is 2.5 steps behind, three are added and the next frame is due half a step
        // ahead.
        if (w.frameTime > w.nextFrameTime) {
            while (w.nextFrameTime < w.frameTime)
                w.nextFrameTime += kFrameSeconds;
        }
        const int r = host.runFrame();
        if (r == kFrameQuit || r == kFrameRestart)
            return r;
        if (r == kFrameDrawn)
            presentFixedStep(w, host);
        w.processTime = getClockSeconds() - w.frameTime;
        m.runFlags &= ~kRunDeviceReset;
    }
}

// Takes the mode and window position into the configuration while the window still exists;
// engineRun writes the file later. The worker stops before the game's objects go, and the chains
// go last.
void endOfRun()
{
    WindowInf& w = g_mainWindow;
    MotherInf& m = g_mother;
    const int mode = w.screenMode();
    m.config.screenMode = static_cast<uint8_t>(mode);
    if (mode >= 3 && w.hwnd) {
        RECT r;
        if (GetWindowRect(w.hwnd, &r)) {
            m.config.windowX = r.left;
            m.config.windowY = r.top;
        }
    }
    // However the loop ended (a failed reset too), no worker outlives it.
    stopWorker();
    g_gameLink->shutdown();
    if (g_funcCtrl) {
        g_funcCtrl->shutdown(&stopWorker);
        delete g_funcCtrl;
        g_funcCtrl = nullptr;
    }
}

// Works from any stage of start-up, even when nothing was made. Surfaces and sprites go before the
// device, the device before the Direct3D object, and the window after them. Pointers are set to
// null so that a restart can build anew.
void releaseEngine()
{
    WindowInf& w = g_mainWindow;
    MotherInf& m = g_mother;
    g_soundCtrl.shutdown();
    releaseFrameQuery();
    delete g_sprtCtrl;
    g_sprtCtrl = nullptr;
    for (IDirect3DSurface9*& s : m.surfaces) {
        if (s) {
            s->Release();
            s = nullptr;
        }
    }
    if (m.device) {
        m.device->Release();
        m.device = nullptr;
    }
    if (m.d3d) {
        m.d3d->Release();
        m.d3d = nullptr;
    }
    if (w.hwnd) {
        ShowWindow(w.hwnd, SW_HIDE);
        MoveWindow(w.hwnd, 0, 0, 0, 0, FALSE);
        DestroyWindow(w.hwnd);
        w.hwnd = nullptr;
        m.hwnd = nullptr;
    }
    windowShowCursor();
}

// Prepares a second round in the same process. Up to 60 leftover messages are taken without
// waiting.
void prepareRestart()
{
    MotherInf& m = g_mother;
    clearLogText();
    logPrintf(kMsgRestartForOptions);
    if (!m.presentParams.Windowed)
        WINNLSEnableIME(nullptr, TRUE);
    for (int i = 0; i < 60; ++i) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // stopWorker set kRunQuit2 at the end of the last round; left in place, it would carry over
    // into the next one.
    m.runFlags &= ~(kRunQuit | kRunQuit2);
}

std::string configPath()
{
    // The name is appended directly, so appDataPath must end with a separator.
    return std::string(g_mainWindow.appDataPath) + "vemo.cfg";
}

} // namespace

int engineRun(HINSTANCE instance, const GameLink& game)
{
    WindowInf& w = g_mainWindow;
    MotherInf& m = g_mother;
    g_gameLink = &game;
    // A run starts from the supervisor's process-start flags (test programs
    // run the engine more than once).
    m.runFlags = kRunCtor80 | kRunCtor400;
    // Zeroing also clears the window handle, which lets releaseEngine run before a window was
    // made.
    std::memset(static_cast<void*>(&w), 0, sizeof w);
    w.hInstance = instance;
    timeBeginPeriod(1);
    // File functions take their locks from this table, so it is set up before the first file
    // access and ended after the last.
    g_lockTable.init();
    g_memAlloc = new MemAllocInf();
    logPrintf(kMsgLogHeader);

    // These three record how far start-up came, so that the end undoes or saves only what was
    // reached.
    bool configRead = false;
    bool systemSaved = false;
    bool started = false;
    if (checkSingleInstance() == 0) {
        m.hInstance = instance;
        systemSaved = true;
        if (w.initFolders() != 0)
            logError(kMsgSaveFolderFailed);
        else if (game.loadConfig() == 0)
            configRead = true;
        if (configRead) {
            probeJoysticks();
            clearKeyboardState();
            runStartupDialog();
            started = !(w.modeFlags & (kModeDialogCancelled | kModeDialogOpen));
        }
    }
    if (started) {
        // The mode comes from a file and may be out of range; such a value becomes kModeWin640.
        w.setScreenMode(m.config.screenMode < kScreenModeCount ? int{m.config.screenMode}
                                                               : int{kModeWin640});
        for (;;) {
            int exitCode = 0;
            const EngineStart s = startEngine();
            if (s == kStartLoop)
                exitCode = mainLoop();
            else if (s == kStartEnd)
                exitCode = -1;
            else if (s == kStartRestart)
                exitCode = 2;
            // After a failed start the chains and the game's objects were not started, so there is
            // nothing for endOfRun to end.
            if (s != kStartFailed)
                endOfRun();
            releaseEngine();
            if (exitCode != 2)
                break;
            prepareRestart();
        }
    } else {
        releaseEngine();
    }

    // Written even when the dialog was cancelled, but not when reading failed, so an unread record
    // cannot replace the user's file.
    if (configRead) {
        const int r = writeConfigFile(configPath().c_str(), &m.config);
        if (r != 0) {
            logError(kMsgCannotWrite, "vemo.cfg");
        }
    }
    timeEndPeriod(1);
    showLogAtExit();
    if (systemSaved)
        restoreSystemParams();
    delete g_memAlloc;
    g_memAlloc = nullptr;
    g_lockTable.term();
    releaseSingleInstance();
    g_gameLink = nullptr;
    return 0;
}

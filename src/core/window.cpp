/*
 * Turns the chosen screen mode into sizes and a scale, opens a window to match, and prepares the
 * folders and system settings a run needs. The mode lives in bits of modeFlags: createWindow
 * stores it, applyScreenMode derives the geometry from it, and the window procedure changes it on
 * maximise or Alt+Enter. That procedure marks a mode change or a quit as flag bits instead of
 * carrying it out. initFolders must run before restoreSystemParams, which writes back the power
 * settings saved there.
 */
#include "core/window.h"

#include "core/coremsg.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/screenmode.h"

#include <winnls32.h>

#include <string>

WindowInf g_mainWindow;
float g_displayScale = 1.0f;

namespace {

// Kept open after a successful check, because the named mutex's existence is what a second
// instance detects. Null while nothing is held.
HANDLE g_instanceMutex = nullptr;

constexpr DWORD kWindowStyle =
    WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// A Shift-JIS path in UTF-16; empty for an empty or unconvertible one.
std::wstring fromShiftJis(const char* s)
{
    // With a length of -1 the count includes the terminator: "abc" gives 4, an empty string 1 and
    // a failure 0. The terminator is cut off again after the conversion.
    const int n = MultiByteToWideChar(932, 0, s, -1, nullptr, 0);
    if (n <= 1)
        return {};
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(932, 0, s, -1, w.data(), n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

// Converts a UTF-16 path into a bounded Shift-JIS buffer; false when it does
// not fit (the caller treats the folder as unusable).
bool toShiftJis(const std::wstring& w, char* out, int size)
{
    if (w.empty()) {
        out[0] = 0;
        return true;
    }
    // A buffer that is too small makes the call return 0, not a shortened path; the output is then
    // emptied so that no partial text remains.
    const int n = WideCharToMultiByte(932, 0, w.c_str(), -1, out, size, nullptr, nullptr);
    if (n <= 0) {
        out[0] = 0;
        return false;
    }
    return true;
}

// Makes sure a folder exists, creating it when missing.
bool ensureFolder(const std::wstring& path)
{
    // A plain file of the same name counts as failure. CreateDirectoryW makes just the last level,
    // so parents have to be ensured first.
    const DWORD a = GetFileAttributesW(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES)
        return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return CreateDirectoryW(path.c_str(), nullptr) != 0;
}

void hideCursor()
{
    // Each call lowers the display count by one and returns the new value: from 1 it takes two
    // calls, giving 0 and -1. A cursor already hidden still goes one lower, which showCursor's
    // loop makes up for.
    while (ShowCursor(FALSE) >= 0) {
    }
    SetCursor(nullptr);
}

void showCursor()
{
    while (ShowCursor(TRUE) < 0) {
    }
}

} // namespace

void makeBorderless(HWND hwnd, int width, int height)
{
    // An overlapped window (style 0) always has a caption and a border, and
    // a new style shows only once the frame is worked out again.
    SetWindowLongW(hwnd, GWL_STYLE, WS_POPUP);
    ShowWindow(hwnd, SW_SHOW);
    SetWindowPos(hwnd, nullptr, 0, 0, width, height,
                 SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOZORDER);
}

bool isJapaneseLocale()
{
    return GetUserDefaultLCID() == 1041;
}

// Needs the mode in modeFlags and, for borderless modes, the desktop size already set. In those
// modes the window covers the desktop while the picture stays 640x480 times the scale.
int WindowInf::applyScreenMode(bool fromDesktop)
{
    const int mode = screenMode();
    int chosenClass = -1;
    if (isBorderlessMode(mode)) {
        windowWidth = desktopWidth;
        windowHeight = desktopHeight;
        if (fromDesktop) {
            const DesktopFit fit = fitDesktop(desktopWidth, desktopHeight);
            renderScale = fit.scale;
            chosenClass = fit.sizeClass;
        }
        // Without fromDesktop the previous scale is kept, so one that is none of the three falls
        // back to 1. Exact comparison works because 1, 1.5 and 2 have exact float values.
        if (renderScale != 1.0f && renderScale != 1.5f && renderScale != 2.0f)
            renderScale = 1.0f;
        const Size b = borderlessSize(mode, renderScale, desktopWidth, desktopHeight);
        borderlessWidth = b.width;
        borderlessHeight = b.height;
    } else {
        const ScreenModeRow& row = screenModeRow(mode);
        renderScale = row.scale;
        windowWidth = row.clientWidth;
        windowHeight = row.clientHeight;
    }
    // At scale 1.5 this gives 960 by 720.
    fullScreenWidth = static_cast<int>(640 * renderScale);
    fullScreenHeight = static_cast<int>(480 * renderScale);
    computeScreenLayout(fullScreenWidth, fullScreenHeight, renderScale, layout);
    g_displayScale = renderScale;
    return chosenClass;
}

int WindowInf::createWindow(HINSTANCE instance)
{
    ConfigInf& cfg = g_mother.config;
    WNDCLASSW wc{};
    wc.style = 0;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.hIcon = nullptr;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = L"BASE";
    RegisterClassW(&wc);

    appActive = 1;
    cursorShown = 0;
    // A configured mode outside the table becomes the 640 window. Mode and Windowed are set before
    // the window exists, since creating it already sends messages to MainWndProc, which reads
    // both.
    const int mode = cfg.screenMode < kScreenModeCount ? int{cfg.screenMode} : int{kModeWin640};
    setScreenMode(mode);
    g_mother.presentParams.Windowed = mode > 2;
    if (cfg.frameSkip == 0 && cfg.presentMode == 2)
        modeFlags |= kModeFixedStep;
    else
        modeFlags &= ~kModeFixedStep;

    resetSleepTable();
    const int sizeClass = applyScreenMode(true);
    // A result of -1 means no class was taken from the desktop, and the configured setting stays.
    if (sizeClass >= 0)
        cfg.windowSetting = static_cast<uint8_t>(sizeClass);

    const wchar_t* title = isJapaneseLocale() ? L"KiravoOrvendel\u3000\uff5e Orvendel. ver 1.00a"
                                              : L"VEMO - Orvendel. ver 1.00a";
    if (isBorderlessMode(mode)) {
        hwnd = CreateWindowExW(WS_EX_APPWINDOW, L"BASE", title, WS_VISIBLE, 0, 0, windowWidth,
                               windowHeight, nullptr, nullptr, instance, nullptr);
        if (hwnd)
            makeBorderless(hwnd, windowWidth, windowHeight);
    } else if (mode > 2) {
        RECT r{0, 0, windowWidth, windowHeight};
        // Grows the client rectangle outwards, so left and top can turn negative: 8-pixel side
        // borders make 0..640 into -8..648, a width of 656. Hence the differences below, not right
        // and bottom alone.
        AdjustWindowRect(&r, kWindowStyle, FALSE);
        // INT32_MIN stands for no stored position and lets the system choose.
        const int x = cfg.windowX == INT32_MIN ? CW_USEDEFAULT : cfg.windowX;
        const int y = cfg.windowY == INT32_MIN ? CW_USEDEFAULT : cfg.windowY;
        hwnd = CreateWindowExW(0, L"BASE", title, kWindowStyle, x, y, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, instance, nullptr);
    } else {
        hwnd = CreateWindowExW(0, L"BASE", title, WS_POPUP | WS_VISIBLE, 0, 0, windowWidth,
                               windowHeight, nullptr, nullptr, instance, nullptr);
    }
    if (!hwnd)
        return 1;
    GetWindowRect(hwnd, &g_mother.savedWindowRect);
    g_mother.hwnd = hwnd;
    return 0;
}

int WindowInf::initFolders()
{
    // Reset before each query, so a failed one is saved as 0. All three are read before any is
    // switched off.
    BOOL v = FALSE;
    SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &v, 0);
    savedScreenSaver = v ? 1 : 0;
    v = FALSE;
    SystemParametersInfoW(SPI_GETLOWPOWERACTIVE, 0, &v, 0);
    savedLowPower = v ? 1 : 0;
    v = FALSE;
    SystemParametersInfoW(SPI_GETPOWEROFFACTIVE, 0, &v, 0);
    savedPowerOff = v ? 1 : 0;
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);
    SystemParametersInfoW(SPI_SETLOWPOWERACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);
    SystemParametersInfoW(SPI_SETPOWEROFFACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);

    LARGE_INTEGER f{}, c{};
    if (QueryPerformanceFrequency(&f) && f.QuadPart > 0) {
        QueryPerformanceCounter(&c);
        perfFrequency = f.QuadPart;
        perfBase = c.QuadPart;
    } else {
        // A zero frequency marks the performance counter as unavailable.
        perfFrequency = 0;
        perfBase = 0;
    }

    std::wstring path;
    {
        wchar_t buf[4096];
        const DWORD n = GetEnvironmentVariableW(L"APPDATA", buf, 4096);
        // On success n excludes the terminator; 4096 or more means the value did not fit. Either
        // failure leaves the path empty, and start-up goes on with an empty appDataPath.
        if (n > 0 && n < 4096)
            path.assign(buf, n);
    }
    if (!path.empty()) {
        path += L"\\Velmaroth";
        if (!ensureFolder(path))
            return -1;
        path += L"\\vemo";
        if (!ensureFolder(path))
            return -1;
        path += L"\\";
        if (!ensureFolder(path + L"replay") || !ensureFolder(path + L"snapshot"))
            return -1;
    }
    if (!toShiftJis(path, appDataPath, sizeof appDataPath))
        return -1;

    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // A truncated path is reported as n equal to MAX_PATH, so that counts as failure too.
    if (n == 0 || n >= MAX_PATH)
        return -1;
    std::wstring folder(exe, n);
    const size_t cut = folder.find_last_of(L'\\');
    if (cut != std::wstring::npos)
        folder.resize(cut);
    if (!SetCurrentDirectoryW(folder.c_str()))
        return -1;
    if (!toShiftJis(folder, exeFolder, sizeof exeFolder))
        return -1;
    return 0;
}

bool WindowInf::enterUserFolder() const
{
    // The current folder belongs to the whole process, so relative paths everywhere follow this
    // change until another folder is entered.
    return SetCurrentDirectoryW(fromShiftJis(appDataPath).c_str()) != FALSE;
}

bool WindowInf::enterExeFolder() const
{
    return SetCurrentDirectoryW(fromShiftJis(exeFolder).c_str()) != FALSE;
}

int checkSingleInstance()
{
    HANDLE m = CreateMutexW(nullptr, TRUE, L"vemo App");
    if (!m)
        return -1;
    // CreateMutexW also succeeds when the name exists, so the last error tells the cases apart and
    // must be read before any other call.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(m);
        logError(kMsgSecondInstance);
        return -1;
    }
    g_instanceMutex = m;
    return 0;
}

void releaseSingleInstance()
{
    // The null check makes a repeated call do nothing. ReleaseMutex works only on the thread that
    // owns the mutex, the one that ran checkSingleInstance.
    if (g_instanceMutex) {
        ReleaseMutex(g_instanceMutex);
        CloseHandle(g_instanceMutex);
        g_instanceMutex = nullptr;
    }
}

void restoreSystemParams()
{
    const WindowInf& w = g_mainWindow;
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, w.savedScreenSaver, nullptr, SPIF_SENDCHANGE);
    SystemParametersInfoW(SPI_SETLOWPOWERACTIVE, w.savedLowPower, nullptr, SPIF_SENDCHANGE);
    SystemParametersInfoW(SPI_SETPOWEROFFACTIVE, w.savedPowerOff, nullptr, SPIF_SENDCHANGE);
    WINNLSEnableIME(nullptr, TRUE);
}

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowInf& w = g_mainWindow;
    MotherInf& m = g_mother;
    switch (msg) {
    case WM_SIZE:
        // Ignored until the loop runs, so a maximise during creation changes no mode.
        if ((w.modeFlags & kModeLoopRunning) && wParam == SIZE_MAXIMIZED) {
            w.modeFlags |= kModeChangePending;
            w.setScreenMode(maximiseMode(w.screenMode()));
        }
        break;
    case WM_CLOSE:
        // Returning without DefWindowProcW keeps the window from being destroyed here.
        m.runFlags = (m.runFlags | kRunQuit) & ~kRunQuit2;
        return 1;
    case WM_ERASEBKGND:
        // Nonzero claims the background is erased, which keeps the black brush from flashing
        // between frames.
        return 1;
    case WM_ACTIVATEAPP:
        w.appActive = wParam != 0;
        w.cursorShown = wParam != 0 ? 0 : 1;
        // Raised without taking the activation back: a game losing it to
        // another instance would otherwise take it again, and the two would
        // hand it to and fro for ever where the system lets them.
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
        break;
    case WM_SETCURSOR: {
        const int mode = w.screenMode();
        if (m.presentParams.Windowed && !isBorderlessMode(mode)) {
            SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
            ShowCursor(TRUE);
        } else if (w.cursorShown) {
            SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
            showCursor();
        } else {
            hideCursor();
        }
        // Handled here, so DefWindowProcW does not put the class cursor back.
        return 1;
    }
    case WM_DISPLAYCHANGE:
        if (!m.presentParams.Windowed)
            Sleep(3000);
        break;
    case WM_SYSKEYDOWN:
        if (wParam == VK_RETURN) {
            w.modeFlags |= kModeChangePending;
            const int mode = w.screenMode();
            if (mode <= 9)
                w.setScreenMode(altEnterMode(mode, m.config.windowSetting));
        }
        break;
    case WM_SYSCOMMAND:
        // The system uses the low four bits itself, so they are masked off: 0xF095 becomes 0xF090,
        // SC_MOUSEMENU. Swallowing both commands keeps the system menu's modal loop from holding
        // up the game.
        if ((wParam & 0xFFF0) == SC_MOUSEMENU || (wParam & 0xFFF0) == SC_KEYMENU)
            return 1;
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void windowHideCursor()
{
    hideCursor();
}
void windowShowCursor()
{
    showCursor();
}

// The game's frame under Wine: the game as shipped (its engine, its pacing,
// its scenes and the demo data) starts a game of two CPU sides through the
// title's pages (VS Mode, "CPU VS CPU", Normal, the first two characters),
// the menu buttons pressed frame by frame, and plays it in each screen mode
// given (by default the 640x480 and 1280x960 windows and the borderless
// window over the desktop). Over 3,600 frames of play (VEMO_BENCH_FRAMES)
// after two seconds of warm-up it prints where the wall time of a frame goes:
// the calc chain, sprite preparation (the draw chain's own work), the
// Direct3D calls of the frame, Present, the pacing's sleeps and the rest
// (messages, captures), with the frames per second, the draw calls, the state
// changes and texture binds per frame.
//
// Each mode runs in a process of its own, as the game does: this program
// copies itself beside a fresh demo data set with a user folder of its own,
// and the copy runs the engine. Time spent in Direct3D is taken by wrapping
// the device's methods, sleeps by wrapping this program's import of Sleep.

#include "core/config.h"
#include "core/engine.h"
#include "core/fileio.h"
#include "core/funcchain.h"
#include "core/mother.h"
#include "core/window.h"
#include "game/scene/mother.h"

#include "demo/demo_data.h"
#include "title_walk.h"

#include <windows.h>
#include <d3d9.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

extern "C" void(WINAPI* __imp_Sleep)(DWORD);

namespace {

double now()
{
    static const double period = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1.0 / static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * period;
}

// What one frame of play costs, in seconds, and what it asked of Direct3D.
struct Totals {
    double calc = 0, sprites = 0, d3d = 0, present = 0, waiting = 0, frame = 0;
    double worst = 0;
    long long draws = 0, states = 0, binds = 0;
    int frames = 0;
    // Processor time of the main thread and of the whole process (Wine's
    // Direct3D thread and the rasterizer's threads with it).
    double mainCpu = 0, allCpu = 0;
};

double seconds(const FILETIME& f)
{
    return static_cast<double>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) *
           1e-7;
}

// Processor seconds (user and kernel) of the main thread and of the process.
void cpuTimes(double& mainThread, double& process)
{
    static HANDLE thread = [] {
        HANDLE h = nullptr;
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &h, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        return h;
    }();
    FILETIME created, ended, kernel, user;
    mainThread = process = 0;
    if (GetThreadTimes(thread, &created, &ended, &kernel, &user))
        mainThread = seconds(kernel) + seconds(user);
    if (GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        process = seconds(kernel) + seconds(user);
}

enum CallKind { kState, kBind, kDraw, kDrawUp, kOther, kPresent, kEndScene };

// Running sums of the main thread, read at the marks of the frame.
struct Meter {
    double d3d = 0;     // time inside Direct3D calls, Present excepted
    double present = 0; // time inside Present
    double sleep = 0;   // time asleep
    long long draws = 0, states = 0, binds = 0;
};
Meter g_meter;
DWORD g_mainThread = 0;
bool g_counting = false; // in the frames of play that are measured

// Each wrapped method: its name, time and calls over the measured frames.
constexpr int kSlots = 119; // the methods of IDirect3DDevice9
const char* g_slotName[kSlots];
double g_slotTime[kSlots];
long long g_slotCalls[kSlots];
double g_drawEnd = 0;
Meter g_atDrawEnd;

void endSceneMark()
{
    g_drawEnd = now();
    g_atDrawEnd = g_meter;
}

// Processor seconds of each thread of this process by id, with its name
// (Wine's Direct3D names its worker "wined3d_cs"; the rasterizer's threads
// are not Windows threads and count only in the process's total).
struct ThreadCpu {
    std::wstring name;
    double seconds = 0;
};
std::map<DWORD, ThreadCpu> threadTimes()
{
    std::map<DWORD, ThreadCpu> out;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return out;
    THREADENTRY32 e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e)) {
        if (e.th32OwnerProcessID != GetCurrentProcessId())
            continue;
        HANDLE h = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, e.th32ThreadID);
        if (!h)
            continue;
        FILETIME created, ended, kernel, user;
        ThreadCpu t;
        if (GetThreadTimes(h, &created, &ended, &kernel, &user))
            t.seconds = seconds(kernel) + seconds(user);
        // Newer than the system version this program is built for.
        using Describe = HRESULT(WINAPI*)(HANDLE, PWSTR*);
        static const auto describe = reinterpret_cast<Describe>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
        PWSTR name = nullptr;
        if (describe && SUCCEEDED(describe(h, &name)) && name) {
            t.name = name;
            LocalFree(name);
        }
        if (e.th32ThreadID == g_mainThread)
            t.name = L"main";
        out[e.th32ThreadID] = t;
        CloseHandle(h);
    }
    CloseHandle(snap);
    return out;
}
std::map<DWORD, ThreadCpu> g_threadsAtStart, g_threadsAtEnd;

// --- Wrapping the device and Sleep --------------------------------------------

void** g_original = nullptr; // the device's methods before wrapping, by slot

// A virtual method's slot in the table: GCC's pointer to a virtual member
// holds 1 + the slot's byte offset.
template <class M> int slotOf(M method)
{
    struct Raw {
        uintptr_t ptr;
        ptrdiff_t adj;
    } raw;
    static_assert(sizeof(M) == sizeof(Raw));
    std::memcpy(&raw, &method, sizeof raw);
    return static_cast<int>((raw.ptr - 1) / sizeof(void*));
}

// VEMO_BENCH_TRACE names a file that receives the Direct3D calls of one
// frame of play, one a line, with their number arguments.
FILE* g_trace = nullptr;
template <class T> void traceArg(T v)
{
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        std::fprintf(g_trace, " %lld", static_cast<long long>(v));
    else if constexpr (std::is_pointer_v<T>)
        std::fprintf(g_trace, v ? " p" : " 0");
    else
        std::fprintf(g_trace, " ?");
}

// The pixels a draw of screen-space triangles covers (the sum of their
// areas): where the rasterizer's time goes.
template <class... A> void traceArea(A... a)
{
    if constexpr (sizeof...(A) == 4) {
        const auto args = std::make_tuple(a...);
        const D3DPRIMITIVETYPE type = std::get<0>(args);
        const UINT count = std::get<1>(args);
        const auto* base = static_cast<const char*>(std::get<2>(args));
        const UINT stride = std::get<3>(args);
        auto xy = [&](UINT i, float& x, float& y) {
            std::memcpy(&x, base + i * stride, 4);
            std::memcpy(&y, base + i * stride + 4, 4);
        };
        double area = 0;
        for (UINT t = 0; base && t < count; ++t) {
            UINT i0, i1, i2;
            if (type == D3DPT_TRIANGLELIST)
                i0 = 3 * t, i1 = 3 * t + 1, i2 = 3 * t + 2;
            else if (type == D3DPT_TRIANGLESTRIP)
                i0 = t, i1 = t + 1, i2 = t + 2;
            else if (type == D3DPT_TRIANGLEFAN)
                i0 = 0, i1 = t + 1, i2 = t + 2;
            else
                break;
            float x0, y0, x1, y1, x2, y2;
            xy(i0, x0, y0);
            xy(i1, x1, y1);
            xy(i2, x2, y2);
            area += std::fabs((x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)) * 0.5;
        }
        std::fprintf(g_trace, " area %.0f", area);
    }
}

template <auto Method, CallKind Kind> struct Timed;
template <class R, class... A, R (IDirect3DDevice9::*Method)(A...), CallKind Kind>
struct Timed<Method, Kind> {
    static R STDMETHODCALLTYPE call(IDirect3DDevice9* self, A... a)
    {
        using Fn = R(STDMETHODCALLTYPE*)(IDirect3DDevice9*, A...);
        const Fn original = reinterpret_cast<Fn>(g_original[slotOf(Method)]);
        if (GetCurrentThreadId() != g_mainThread)
            return original(self, a...);
        const double t0 = now();
        R r = original(self, a...);
        const double t = now() - t0;
        if (g_counting) {
            g_slotTime[slotOf(Method)] += t;
            ++g_slotCalls[slotOf(Method)];
        }
        if (g_trace) {
            std::fprintf(g_trace, "%s", g_slotName[slotOf(Method)]);
            (traceArg(a), ...);
            if constexpr (Kind == kDrawUp)
                traceArea(a...);
            std::fprintf(g_trace, "\n");
        }
        if constexpr (Kind == kPresent) {
            g_meter.present += t;
        } else {
            g_meter.d3d += t;
            g_meter.draws += Kind == kDraw || Kind == kDrawUp;
            g_meter.states += Kind == kState;
            g_meter.binds += Kind == kBind;
        }
        if constexpr (Kind == kEndScene)
            endSceneMark();
        return r;
    }
    static void install(void** table, const char* name)
    {
        const int slot = slotOf(Method);
        g_original[slot] = table[slot];
        g_slotName[slot] = name;
        table[slot] = reinterpret_cast<void*>(&call);
    }
};

using D = IDirect3DDevice9;
#define VEMO_TIMED(method, kind) Timed<&D::method, kind>::install(table, #method)

void wrapDevice(IDirect3DDevice9* device)
{
    static void* originals[kSlots];
    g_original = originals;
    void** table = *reinterpret_cast<void***>(device);
    DWORD old = 0;
    if (!VirtualProtect(table, kSlots * sizeof(void*), PAGE_READWRITE, &old))
        return;
    VEMO_TIMED(DrawPrimitive, kDraw);
    VEMO_TIMED(DrawIndexedPrimitive, kDraw);
    VEMO_TIMED(DrawPrimitiveUP, kDrawUp);
    VEMO_TIMED(DrawIndexedPrimitiveUP, kDraw);
    VEMO_TIMED(Clear, kDraw);
    VEMO_TIMED(StretchRect, kDraw);
    VEMO_TIMED(ColorFill, kDraw);
    VEMO_TIMED(SetRenderState, kState);
    VEMO_TIMED(SetSamplerState, kState);
    VEMO_TIMED(SetTextureStageState, kState);
    VEMO_TIMED(SetTransform, kState);
    VEMO_TIMED(SetViewport, kState);
    VEMO_TIMED(SetFVF, kState);
    VEMO_TIMED(SetStreamSource, kState);
    VEMO_TIMED(SetVertexDeclaration, kState);
    VEMO_TIMED(SetRenderTarget, kState);
    VEMO_TIMED(SetDepthStencilSurface, kState);
    VEMO_TIMED(SetTexture, kBind);
    VEMO_TIMED(BeginScene, kOther);
    VEMO_TIMED(GetRenderTargetData, kOther);
    VEMO_TIMED(UpdateSurface, kOther);
    VEMO_TIMED(UpdateTexture, kOther);
    VEMO_TIMED(GetBackBuffer, kOther);
    VEMO_TIMED(TestCooperativeLevel, kOther);
    VEMO_TIMED(EndScene, kEndScene);
    VEMO_TIMED(Present, kPresent);
    VirtualProtect(table, kSlots * sizeof(void*), old, &old);
}

void (*g_sleep)(DWORD) = nullptr;
void WINAPI timedSleep(DWORD ms)
{
    if (GetCurrentThreadId() != g_mainThread) {
        g_sleep(ms);
        return;
    }
    const double t0 = now();
    g_sleep(ms);
    g_meter.sleep += now() - t0;
}

void wrapSleep()
{
    g_sleep = reinterpret_cast<void (*)(DWORD)>(__imp_Sleep);
    DWORD old = 0;
    if (VirtualProtect(&__imp_Sleep, sizeof(void*), PAGE_READWRITE, &old)) {
        __imp_Sleep = &timedSleep;
        VirtualProtect(&__imp_Sleep, sizeof(void*), old, &old);
    }
}

// --- Steering the game and marking the frame ------------------------------

const GameLink* g_game = nullptr;
int g_wanted = 3600;
constexpr int kWarmUp = 120;
Totals g_totals;
int g_playFrames = 0; // frames of the current game, warm-up included
bool g_closing = false;
double g_calcStart = 0, g_drawStart = 0, g_frameStart = 0;
Meter g_atCalc, g_atDraw, g_atFrame;
bool g_drawn = false;

int calcMark(void*)
{
    g_calcStart = now();
    g_atCalc = g_meter;
    g_drawn = false;
    if (g_mother.currentScene == kSceneTitle)
        g_playFrames = 0;
    if (g_mother.currentScene == kSceneGame)
        ++g_playFrames;
    g_counting = g_playFrames > kWarmUp && g_totals.frames < g_wanted;
    // The frame half way through the measured ones is traced.
    static bool traced = false;
    if (g_trace) {
        std::fclose(g_trace);
        g_trace = nullptr;
        traced = true;
    }
    const char* tracePath = std::getenv("VEMO_BENCH_TRACE");
    if (tracePath && !traced && g_counting && g_totals.frames == g_wanted / 2)
        g_trace = std::fopen(tracePath, "w");
    return kChainNext;
}

int drawMark(void*)
{
    g_drawStart = now();
    g_atDraw = g_meter;
    g_drawn = true;
    return kChainNext;
}

// After each present: the frame that ends here, when it was one of play.
void frameMark()
{
    const double t = now();
    const Meter m = g_meter;
    static double mainBefore = 0, allBefore = 0;
    double mainCpu, allCpu;
    cpuTimes(mainCpu, allCpu);
    const bool counted =
        g_drawn && g_playFrames > kWarmUp && g_totals.frames < g_wanted && g_frameStart > 0;
    if (counted) {
        Totals& s = g_totals;
        const double frame = t - g_frameStart;
        const double calcD3d = g_atDraw.d3d - g_atCalc.d3d;
        s.calc += (g_drawStart - g_calcStart) - calcD3d;
        // The draw chain and the engine's flush and end of the scene.
        s.sprites += (g_drawEnd - g_drawStart) - (g_atDrawEnd.d3d - g_atDraw.d3d);
        s.d3d += m.d3d - g_atFrame.d3d;
        s.present += m.present - g_atFrame.present;
        s.waiting += m.sleep - g_atFrame.sleep;
        s.frame += frame;
        s.worst = frame > s.worst ? frame : s.worst;
        s.draws += m.draws - g_atFrame.draws;
        s.states += m.states - g_atFrame.states;
        s.binds += m.binds - g_atFrame.binds;
        s.mainCpu += mainCpu - mainBefore;
        s.allCpu += allCpu - allBefore;
        if (s.frames == 0)
            g_threadsAtStart = threadTimes();
        ++s.frames;
        if (s.frames == g_wanted)
            g_threadsAtEnd = threadTimes();
    }
    mainBefore = mainCpu;
    allBefore = allCpu;
    g_frameStart = t;
    g_atFrame = m;
    if (g_totals.frames >= g_wanted && !g_closing) {
        g_closing = true;
        PostMessageW(g_mainWindow.hwnd, WM_CLOSE, 0, 0);
    }
    if (g_game->measureFrameRate)
        g_game->measureFrameRate();
}

int startGame()
{
    wrapDevice(g_mother.device);
    newEnabledCalcNode(&calcMark, 0, nullptr);
    newEnabledDrawNode(&drawMark, 0, nullptr);
    // "VS Mode", "CPU VS CPU", Normal, the first two characters.
    g_titleWalk = TitleWalk{};
    g_titleWalk.difficulty = 1;
    g_titleWalk.characters[1] = 1;
    newEnabledCalcNode(&walkTitle, kCalcMenu - 1, nullptr);
    return g_game->start();
}

const char* modeName(int mode)
{
    static const char* const kNames[] = {"full screen 640x480",     "full screen 960x720",
                                         "full screen 1280x960",    "window 640x480",
                                         "window 960x720",          "window 1280x960",
                                         "window 1920x1440",        "window 2560x1920",
                                         "borderless, pixel-exact", "borderless, largest"};
    return mode >= 0 && mode < 10 ? kNames[mode] : "?";
}

// The copy: one run of the engine in one mode; prints one line of figures.
int runMode(int mode, const std::wstring& dir)
{
    g_mainThread = GetCurrentThreadId();
    if (const char* n = std::getenv("VEMO_BENCH_FRAMES"))
        g_wanted = std::max(60, std::atoi(n));
    const std::wstring appData = dir + L"\\appdata";
    const std::wstring user = appData + L"\\Velmaroth\\vemo";
    CreateDirectoryW(appData.c_str(), nullptr);
    CreateDirectoryW((appData + L"\\Velmaroth").c_str(), nullptr);
    CreateDirectoryW(user.c_str(), nullptr);
    SetEnvironmentVariableW(L"APPDATA", appData.c_str());
    ConfigInf cfg;
    cfg.screenMode = static_cast<uint8_t>(mode);
    cfg.flags &= ~ConfigInf::kFlagStartupDialog;
    char path[MAX_PATH * 3];
    WideCharToMultiByte(CP_ACP, 0, (user + L"\\vemo.cfg").c_str(), -1, path, sizeof path, nullptr,
                        nullptr);
    if (writeConfigFile(path, &cfg) != 0) {
        std::printf("  %-24s no configuration written\n", modeName(mode));
        return 1;
    }

    wrapSleep();
    static GameLink link;
    g_game = &gameLink();
    link = *g_game;
    link.start = &startGame;
    link.measureFrameRate = &frameMark;
    engineRun(GetModuleHandleW(nullptr), link);

    const Totals& s = g_totals;
    if (s.frames == 0) {
        std::printf("  %-24s no frame of play was measured\n", modeName(mode));
        return 1;
    }
    const double n = s.frames, ms = 1000.0 / n;
    const double other = s.frame - s.calc - s.sprites - s.d3d - s.present - s.waiting;
    const D3DPRESENT_PARAMETERS& pp = g_mother.presentParams;
    std::printf("  %-24s %4ux%-4u %6.2f %7.2f %6.2f %7.2f %7.2f %6.2f %6.2f %6.1f %6.1f %5.0f "
                "%6.0f %5.0f %6.2f %6.2f\n",
                modeName(mode), pp.BackBufferWidth, pp.BackBufferHeight, s.calc * ms,
                s.sprites * ms, s.d3d * ms, s.present * ms, s.waiting * ms, other * ms,
                s.frame * ms, n / s.frame, s.worst * 1000.0, static_cast<double>(s.draws) / n,
                static_cast<double>(s.states) / n, static_cast<double>(s.binds) / n, s.mainCpu * ms,
                s.allCpu * ms);
    // The busiest threads over the measured frames but the first.
    std::vector<std::pair<double, std::wstring>> busy;
    for (const auto& [id, t] : g_threadsAtEnd) {
        const auto start = g_threadsAtStart.find(id);
        if (start != g_threadsAtStart.end())
            busy.emplace_back(t.seconds - start->second.seconds,
                              t.name.empty() ? std::to_wstring(id) : t.name);
    }
    std::sort(busy.rbegin(), busy.rend());
    std::printf("  %26s threads' processor ms per frame:", "");
    for (size_t i = 0; i < busy.size() && i < 4; ++i)
        std::printf(" %ls %.2f", busy[i].second.c_str(), busy[i].first * 1000.0 / (n - 1));
    std::printf("\n");
    // Where the Direct3D time goes: the costliest methods.
    std::vector<int> slots;
    for (int i = 0; i < kSlots; ++i)
        if (g_slotCalls[i] > 0)
            slots.push_back(i);
    std::sort(slots.begin(), slots.end(),
              [](int a, int b) { return g_slotTime[a] > g_slotTime[b]; });
    std::printf("  %26s", "");
    for (size_t i = 0; i < slots.size() && i < 5; ++i)
        std::printf(" %s %.2f ms/%.0f", g_slotName[slots[i]], g_slotTime[slots[i]] * ms,
                    static_cast<double>(g_slotCalls[slots[i]]) / n);
    std::printf("\n");
    std::fflush(stdout);
    return 0;
}

std::wstring thisProgram()
{
    wchar_t p[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, p, MAX_PATH);
    return std::wstring(p, n);
}

std::string narrow(const std::wstring& w)
{
    char out[MAX_PATH * 3];
    WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, out, sizeof out, nullptr, nullptr);
    return out;
}

void removeFolder(const std::wstring& dir)
{
    WIN32_FIND_DATAW f;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &f);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = f.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring p = dir + L"\\" + name;
            if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeFolder(p);
            else
                DeleteFileW(p.c_str());
        } while (FindNextFileW(h, &f));
        FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
}

// One mode in a copy of this program beside fresh demo data.
void measureMode(int mode)
{
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    const std::wstring dir =
        std::wstring(tmp) + L"vemo_bench_frame_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring copy = dir + L"\\bench_frame.exe";
    if (!CopyFileW(thisProgram().c_str(), copy.c_str(), FALSE) || !writeDemoData(narrow(dir))) {
        std::printf("  %-24s the game's folder could not be made\n", modeName(mode));
        removeFolder(dir);
        return;
    }
    std::wstring cmd = L"\"" + copy + L"\" --mode " + std::to_wstring(mode);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &si,
                       &pi)) {
        // A stuck game is ended: the benchmark reports and goes on.
        if (WaitForSingleObject(pi.hProcess, 20 * 60 * 1000) != WAIT_OBJECT_0) {
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, 10000);
            std::printf("  %-24s did not end within 20 minutes\n", modeName(mode));
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        std::printf("  %-24s could not be started\n", modeName(mode));
    }
    removeFolder(dir);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--mode") == 0) {
        wchar_t cwd[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, cwd);
        return runMode(std::atoi(argv[2]), cwd);
    }
    std::vector<int> modes;
    for (int i = 1; i < argc; ++i)
        modes.push_back(std::atoi(argv[i]));
    if (modes.empty())
        modes = {3, 5, 8};
    const char* n = std::getenv("VEMO_BENCH_FRAMES");
    std::printf("a game of two CPU sides as shipped, %d frames after %d of warm-up; ms per frame\n",
                n ? std::max(60, std::atoi(n)) : 3600, kWarmUp);
    std::printf("  %-24s %9s %6s %7s %6s %7s %7s %6s %6s %6s %6s %5s %6s %5s %6s %6s\n",
                "screen mode", "buffer", "calc", "sprites", "d3d", "Present", "waiting", "other",
                "frame", "fps", "worst", "draws", "states", "binds", "cpu 1", "cpu *");
    std::fflush(stdout);
    for (int mode : modes)
        measureMode(mode);
    return 0;
}

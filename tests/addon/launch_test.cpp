// The add-on in the real game: a launcher holds the game at its entry point
// (after the system's loader, before any of the game's start-up), loads
// quorvel.dll into it from outside and lets it go on.

#include "addon/places.h"
#include "lossy_relay.h" // Winsock before the system's other headers
#include "config_image.h"
#include "demo/demo_data.h"
#include "loop_counts.h"
#include "game/front/abilitymenu.h"
#include "game/front/pause.h"
#include "game/front/title.h"
#include "placegen/placegen.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr DWORD kTimeoutMs = 60000;

std::vector<uint8_t> readWholeFile(const std::wstring& path)
{
    std::vector<uint8_t> data;
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f)
        return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    fclose(f);
    return data;
}

bool writeWholeFile(const std::wstring& path, const std::vector<uint8_t>& data)
{
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f)
        return false;
    const bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at)
{
    uint32_t v = 0;
    memcpy(&v, &d[at], 4);
    return v;
}

// The entry point's RVA and its file offset.
bool findEntry(const std::vector<uint8_t>& pe, uint32_t& rva, size_t& offset)
{
    const uint32_t nt = le32(pe, 0x3C);
    const uint16_t sections = uint16_t(pe[nt + 6] | pe[nt + 7] << 8);
    const uint16_t optional = uint16_t(pe[nt + 20] | pe[nt + 21] << 8);
    rva = le32(pe, nt + 24 + 16);
    for (int i = 0; i < sections; ++i) {
        const size_t s = nt + 24 + optional + size_t(i) * 40;
        const uint32_t va = le32(pe, s + 12), raw = le32(pe, s + 16), file = le32(pe, s + 20);
        if (rva >= va && rva < va + raw) {
            offset = file + (rva - va);
            return true;
        }
    }
    return false;
}

// The documented default configuration without the start-up dialog.
std::vector<uint8_t> quietConfig()
{
    std::vector<uint8_t> c = documentedConfig();
    // Windowed 640x480: a full-screen game is minimised whenever another
    // program (a second game) takes the focus.
    c[199] = 3;
    std::fill(c.begin() + 208, c.begin() + 220, uint8_t{0}); // no dialog; the desktop's corner
    return c;
}

template <class Condition> bool waitFor(Condition condition, DWORD ms)
{
    const DWORD t0 = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - t0 > ms)
            return false;
        Sleep(20);
    }
    return true;
}

struct FindArgs {
    DWORD pid;
    const wchar_t* cls;
    const wchar_t* title;
    HWND found;
};

BOOL CALLBACK findWindowOf(HWND hwnd, LPARAM lp)
{
    auto* a = reinterpret_cast<FindArgs*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t buf[256];
    if (pid != a->pid || !IsWindowVisible(hwnd) ||
        (a->cls && (!GetClassNameW(hwnd, buf, 256) || wcscmp(buf, a->cls) != 0)) ||
        (a->title && (!GetWindowTextW(hwnd, buf, 256) || wcscmp(buf, a->title) != 0)))
        return TRUE;
    a->found = hwnd;
    return FALSE;
}

// A game program and the add-on built for it, beside this test program.
struct GameBuild {
    const wchar_t* exe;
    const wchar_t* dll;
    const wchar_t* map;
};
// The shipped game.
const GameBuild kShipped = {L"..\\..\\vemo.exe", L"..\\..\\src\\addon\\quorvel.dll",
                            L"..\\..\\vemo.map"};
// The game that writes its digests and plays with a seeded hand.
const GameBuild kNetcheck = {L"netcheck\\vemo_netcheck.exe", L"netcheck\\quorvel.dll",
                             L"netcheck\\vemo_netcheck.map"};

std::wstring besideThisProgram(const wchar_t* path)
{
    return folderOfThisProgram() + L"\\" + path;
}

// The game in a folder of its own, the add-on loaded before its start-up.
class PatchedGame {
public:
    // `otherBuild`: a changed header stamp makes it another build of the game.
    // `variable`: one more environment setting of the game's, if any.
    PatchedGame(const std::wstring& dir, bool otherBuild, const wchar_t* name = L"vemo.exe",
                const GameBuild& build = kShipped, const wchar_t* variable = nullptr)
        : build_(build)
    {
        const std::wstring exe = dir + L"\\" + name;
        std::vector<uint8_t> image = readWholeFile(besideThisProgram(build.exe));
        size_t offset = 0;
        if (image.size() < 4096 || !findEntry(image, entryRva_, offset)) {
            why_ = "the game's image cannot be read";
            return;
        }
        if (otherBuild)
            image[le32(image, 0x3C) + 8] ^= 1;
        // The entry jumps to itself until the add-on is in.
        memcpy(entryBytes_, &image[offset], 2);
        image[offset] = 0xEB;
        image[offset + 1] = 0xFE;
        if (!writeWholeFile(exe, image)) {
            why_ = "cannot write the game";
            return;
        }
        std::wstring env = L"APPDATA=" + dir + L"\\appdata";
        env.push_back(0);
        if (variable)
            env.append(variable).push_back(0);
        wchar_t* block = GetEnvironmentStringsW();
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1)
            if (_wcsnicmp(p, L"APPDATA=", 8) != 0)
                env.append(p).push_back(0);
        FreeEnvironmentStringsW(block);
        env.push_back(0);
        std::wstring cmd = L"\"" + exe + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE,
                            CREATE_UNICODE_ENVIRONMENT, env.data(), dir.c_str(), &si, &pi_)) {
            why_ = "cannot start the game";
            return;
        }
        started_ = true;
        loaded_ = loadAddon();
    }

    // A game still running is closed as a player closes it, and killed only
    // when it does not end: Wine can keep the socket of a game killed while
    // it used it bound after the game is gone, which then takes the link's
    // port from every later game.
    ~PatchedGame()
    {
        if (!started_)
            return;
        FindArgs a{pi_.dwProcessId, L"BASE", nullptr, nullptr};
        if (running())
            EnumWindows(findWindowOf, reinterpret_cast<LPARAM>(&a));
        if (a.found)
            PostMessageW(a.found, WM_CLOSE, 0, 0);
        if (!ended(a.found ? kTimeoutMs / 2 : 0)) {
            fprintf(stderr, "game %lu killed: it did not end on its close\n", pi_.dwProcessId);
            TerminateProcess(pi_.hProcess, 99);
            WaitForSingleObject(pi_.hProcess, kTimeoutMs);
        }
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }

    bool loaded() const { return loaded_; }
    const std::string& why() const { return why_; }
    uint8_t* base() const { return base_; }

    bool read(const void* at, void* out, size_t n) const
    {
        SIZE_T got = 0;
        return ReadProcessMemory(pi_.hProcess, at, out, n, &got) && got == n;
    }
    bool write(void* at, const void* bytes, size_t n) const
    {
        SIZE_T put = 0;
        return WriteProcessMemory(pi_.hProcess, at, bytes, n, &put) && put == n;
    }

    uint32_t readPlaceWord(PlaceRole role) const
    {
        uint32_t v = 0xFFFFFFFFu;
        read(base_ + findPlace(kGamePlaces, role)->rva, &v, 4);
        return v;
    }

    HWND waitWindow(const wchar_t* cls, const wchar_t* title, DWORD ms) const
    {
        HWND found = nullptr;
        waitFor(
            [&] {
                FindArgs a{pi_.dwProcessId, cls, title, nullptr};
                EnumWindows(findWindowOf, reinterpret_cast<LPARAM>(&a));
                found = a.found;
                return found || WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0;
            },
            ms);
        return found;
    }

    bool running() const { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }
    bool ended(DWORD ms) const { return WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0; }
    DWORD exitCode() const
    {
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(pi_.hProcess, &code);
        return code;
    }

private:
    bool atEntry()
    {
        HMODULE module = nullptr;
        DWORD needed = 0;
        if (!base_ && EnumProcessModules(pi_.hProcess, &module, sizeof module, &needed) && module)
            base_ = reinterpret_cast<uint8_t*>(module);
        if (!base_)
            return false;
        CONTEXT c{};
        c.ContextFlags = CONTEXT_CONTROL;
        SuspendThread(pi_.hThread);
        const bool got = GetThreadContext(pi_.hThread, &c);
        ResumeThread(pi_.hThread);
#ifdef _WIN64
        const DWORD64 at = c.Rip;
#else
        const DWORD at = c.Eip;
#endif
        return got && reinterpret_cast<uint8_t*>(at) == base_ + entryRva_;
    }

    bool loadAddon()
    {
        if (!waitFor([&] { return atEntry(); }, kTimeoutMs)) {
            why_ = "the game never reached its entry";
            return false;
        }
        const std::wstring dll = besideThisProgram(build_.dll);
        const size_t bytes = (dll.size() + 1) * sizeof(wchar_t);
        void* remote =
            VirtualAllocEx(pi_.hProcess, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        SIZE_T n = 0;
        if (!remote || !WriteProcessMemory(pi_.hProcess, remote, dll.c_str(), bytes, &n)) {
            why_ = "cannot write into the game";
            return false;
        }
        auto* load = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
        HANDLE t = CreateRemoteThread(pi_.hProcess, nullptr, 0, load, remote, 0, nullptr);
        DWORD code = 0;
        const bool ran =
            t && WaitForSingleObject(t, kTimeoutMs) == WAIT_OBJECT_0 && GetExitCodeThread(t, &code);
        if (t)
            CloseHandle(t);
        if (!ran || !code) {
            why_ = "LoadLibraryW failed in the game";
            return false;
        }
        // The game's entry as it was built, and on it goes.
        SuspendThread(pi_.hThread);
        uint8_t* entry = base_ + entryRva_;
        DWORD old = 0;
        const bool put = VirtualProtectEx(pi_.hProcess, entry, 2, PAGE_EXECUTE_READWRITE, &old) &&
                         WriteProcessMemory(pi_.hProcess, entry, entryBytes_, 2, &n);
        VirtualProtectEx(pi_.hProcess, entry, 2, old, &old);
        FlushInstructionCache(pi_.hProcess, entry, 2);
        ResumeThread(pi_.hThread);
        if (!put)
            why_ = "cannot restore the entry";
        return put;
    }

    GameBuild build_;
    PROCESS_INFORMATION pi_{};
    bool started_ = false;
    bool loaded_ = false;
    std::string why_;
    uint8_t* base_ = nullptr;
    uint32_t entryRva_ = 0;
    uint8_t entryBytes_[2] = {};
};

// The client area of a window as the screen shows it: rows top down, BGRA.
std::vector<uint8_t> captureClient(HWND window, int w, int h)
{
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bmp);
    BitBlt(dc, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
    std::vector<uint8_t> px(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + w * h * 4);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return px;
}

// Kept for a person to look at: a 32-bit BMP.
void saveCapture(const std::wstring& path, const std::vector<uint8_t>& px, int w, int h)
{
    std::vector<uint8_t> f(54, 0);
    auto put32 = [&](size_t at, uint32_t v) { memcpy(&f[at], &v, 4); };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, uint32_t(54 + px.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(-h));
    f[26] = 1;
    f[28] = 32;
    f.insert(f.end(), px.begin(), px.end());
    writeWholeFile(path, f);
}

// The share of pixels of a box in the overlay's light window colour.
double lightShare(const std::vector<uint8_t>& px, int w, int x0, int y0, int x1, int y1)
{
    int light = 0, all = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++all) {
            const uint8_t* p = &px[(size_t(y) * w + x) * 4];
            light += p[0] > 225 && p[1] > 225 && p[2] > 225;
        }
    return all ? double(light) / all : 0;
}

// The centres of the overlay's row of three link buttons ("start as Host",
// "start as Guest", "stop connection"), found by their blue; empty when the
// row is not drawn whole.
std::vector<POINT> linkButtons(const std::vector<uint8_t>& px, int w)
{
    for (int y = 30; y < 190; ++y) {
        std::vector<POINT> found;
        int start = -1;
        for (int x = 0; x <= 400; ++x) {
            const uint8_t* p = &px[(size_t(y) * w + x) * 4];
            const bool blue = x < 400 && p[0] > 200 && p[0] - p[2] > 40;
            if (blue && start < 0)
                start = x;
            if (!blue && start >= 0) {
                if (x - start >= 40)
                    found.push_back({(start + x) / 2, y + 8});
                start = -1;
            }
        }
        if (found.size() == 3)
            return found;
    }
    return {};
}

// Waits until the overlay shows whole at the corner: its light box and its
// row of three blue link buttons; `px` keeps the last capture.
bool showsOverlayWhole(HWND window, std::vector<uint8_t>& px)
{
    return waitFor(
        [&] {
            px = captureClient(window, 640, 480);
            return lightShare(px, 640, 10, 40, 390, 190) > 0.5 && linkButtons(px, 640).size() == 3;
        },
        kTimeoutMs);
}

// Alt+Enter as the window receives it (keys sent while the system hands the
// focus around can be lost).
void altEnter(HWND window)
{
    PostMessageW(window, WM_SYSKEYDOWN, VK_RETURN, LPARAM{1} | (LPARAM{1} << 29));
    PostMessageW(window, WM_SYSKEYUP, VK_RETURN,
                 LPARAM{1} | (LPARAM{1} << 29) | (LPARAM{1} << 30) | (LPARAM{1} << 31));
}

// Brings a window to the front and waits until the system says it is.
void focusWindow(HWND window)
{
    waitFor(
        [&] {
            SetForegroundWindow(window);
            return GetForegroundWindow() == window;
        },
        kTimeoutMs);
}

// Puts the cursor on a point of a window's client area as a mouse does.
void moveMouseTo(HWND window, POINT at)
{
    ClientToScreen(window, &at);
    SetCursorPos(at.x, at.y);
    INPUT in{};
    in.type = INPUT_MOUSE;
    // Rounded up: the system takes the pixel x * width / 65536 rounds down to.
    const LONG width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    in.mi.dx = LONG((at.x * 65536LL + width - 1) / width);
    in.mi.dy = LONG((at.y * 65536LL + height - 1) / height);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
    Sleep(100);
}

void sendKey(WORD key, DWORD flags)
{
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = key;
    in.ki.dwFlags = flags;
    SendInput(1, &in, sizeof in);
}

// A left click on a point of a window as a hand makes it, through the
// system's input, the window brought to the front first; `held`, if any, is
// a key held down around the click.
void clickAt(HWND window, POINT at, WORD held = 0)
{
    focusWindow(window);
    moveMouseTo(window, at);
    if (held) {
        sendKey(held, 0);
        Sleep(200);
    }
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    SendInput(1, &in, sizeof in);
    Sleep(300);
    in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &in, sizeof in);
    Sleep(300);
    if (held) {
        sendKey(held, KEYEVENTF_KEYUP);
        Sleep(200);
    }
}

// The window stays in front for a second once brought there (sampled every
// 50 ms).
bool staysInFront(HWND window)
{
    focusWindow(window);
    for (int i = 0; i < 20; ++i, Sleep(50))
        if (GetForegroundWindow() != window)
            return false;
    return true;
}

// The width of the overlay title's dark text behind the collapse arrow:
// "PVP" is a few letters, the waiting and idle titles are whole words.
int titleTextWidth(const std::vector<uint8_t>& px, int w)
{
    int first = -1, last = -1;
    for (int x = 22; x < 400; ++x)
        for (int y = 2; y < 17; ++y) {
            const uint8_t* p = &px[(size_t(y) * w + x) * 4];
            if (p[0] < 96 && p[1] < 96 && p[2] < 96) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    return first < 0 ? 0 : last - first + 1;
}

bool showsPvp(const std::vector<uint8_t>& px, int w)
{
    const int width = titleTextWidth(px, w);
    return width > 8 && width < 40;
}

// The game's own variables by their names in its link map.
class GameMap {
public:
    explicit GameMap(const GameBuild& build = kShipped)
    {
        const std::vector<uint8_t> text = readWholeFile(besideThisProgram(build.map));
        symbols_ = readMapSymbols(std::string(text.begin(), text.end()));
        PeImage image;
        std::string why;
        if (readPeImage(readWholeFile(besideThisProgram(build.exe)), image, why))
            imageBase_ = image.imageBase;
    }
    // The RVA of a symbol, or 0.
    uint32_t rva(const char* name) const
    {
        for (const MapSymbol& s : symbols_)
            if (s.name == name && imageBase_ && s.address > imageBase_)
                return uint32_t(s.address - imageBase_);
        return 0;
    }

private:
    std::vector<MapSymbol> symbols_;
    uint64_t imageBase_ = 0;
};

// What the title shows, read from the running game.
struct TitleView {
    int32_t state = -1, subState = -1, cursor = -1, chara[2] = {-1, -1}, chosen[2] = {-1, -1};
    bool operator==(const TitleView&) const = default;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The object a global pointer of the game's points at, or null.
uint8_t* gameObject(const PatchedGame& game, const GameMap& map, const char* pointer)
{
    uint8_t* at = nullptr;
    return game.read(game.base() + map.rva(pointer), &at, sizeof at) ? at : nullptr;
}

// Reads the 4-byte fields of one of the game's objects, each at its offset.
void readFields(const PatchedGame& game, const uint8_t* object,
                std::initializer_list<std::pair<size_t, int32_t*>> fields)
{
    for (const auto& [offset, into] : fields)
        game.read(object + offset, into, 4);
}

TitleView readTitle(const PatchedGame& game, const GameMap& map)
{
    TitleView v;
    if (const uint8_t* title = gameObject(game, map, "g_titleInf")) {
        const size_t chara = offsetof(TitleInf, charaCursor) + offsetof(MenuSelectInf, cursor);
        readFields(game, title,
                   {{offsetof(TitleInf, state), &v.state},
                    {offsetof(TitleInf, subState), &v.subState},
                    {offsetof(TitleInf, mainCursor) + offsetof(MenuSelectInf, cursor), &v.cursor},
                    {chara, &v.chara[0]},
                    {chara + sizeof(MenuSelectInf), &v.chara[1]},
                    {offsetof(TitleInf, chosen), &v.chosen[0]},
                    {offsetof(TitleInf, chosen) + 4, &v.chosen[1]}});
    }
    return v;
}
// What the pause menu shows (kind -1 while the game has none).
struct PauseView {
    int32_t kind = -1, mode = -1, cursor = -1;
    bool operator==(const PauseView&) const = default;
};

PauseView readPause(const PatchedGame& game, const GameMap& map)
{
    PauseView v;
    if (const uint8_t* pause = gameObject(game, map, "g_pauseInf"))
        readFields(game, pause,
                   {{offsetof(PauseInf, kind), &v.kind},
                    {offsetof(PauseInf, mode), &v.mode},
                    {offsetof(PauseInf, cursor) + offsetof(MenuSelectInf, cursor), &v.cursor}});
    return v;
}
#pragma GCC diagnostic pop

// Waits until the game's title stands on a page and takes keys there.
bool waitForPage(const PatchedGame& game, const GameMap& map, int state)
{
    return waitFor(
        [&] {
            const TitleView v = readTitle(game, map);
            return v.state == state && v.subState == 2;
        },
        3 * kTimeoutMs);
}

// Who holds a UDP port of this machine: empty when this program can bind it,
// else the live processes of the prefix and which of them hold a socket on
// it (a handle of theirs duplicated here and asked its address).
std::string portHolders(int port)
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return "";
    std::string why;
    const SOCKET probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    if (bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        why = "port " + std::to_string(port) + " is taken; processes:";
        std::map<DWORD, std::string> names;
        const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W e{};
        e.dwSize = sizeof e;
        for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
            names[e.th32ProcessID] = shiftJis(e.szExeFile);
            why += " " + std::to_string(e.th32ProcessID) + "<" +
                   std::to_string(e.th32ParentProcessID) + " " + names[e.th32ProcessID] + ",";
        }
        CloseHandle(snap);
        // The system's handle table: {owner, type, flags, handle, object, access}.
        struct Entry {
            ULONG owner;
            BYTE type, flags;
            USHORT handle;
            void* object;
            ULONG access;
        };
        std::vector<uint8_t> table(1 << 22);
        using QueryFn = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
        auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
        ULONG got = 0;
        if (query && query(16, table.data(), ULONG(table.size()), &got) >= 0) {
            const ULONG count = *reinterpret_cast<ULONG*>(table.data());
            const auto* entries = reinterpret_cast<const Entry*>(table.data() + sizeof(void*));
            for (ULONG i = 0; i < count && (i + 1) * sizeof(Entry) < table.size(); ++i) {
                const Entry& h = entries[i];
                if (h.owner == GetCurrentProcessId())
                    continue;
                const HANDLE owner = OpenProcess(PROCESS_DUP_HANDLE, FALSE, h.owner);
                HANDLE mine = nullptr;
                if (owner &&
                    DuplicateHandle(owner, HANDLE(uintptr_t(h.handle)), GetCurrentProcess(), &mine,
                                    0, FALSE, DUPLICATE_SAME_ACCESS)) {
                    sockaddr_in bound{};
                    int length = sizeof bound;
                    if (GetFileType(mine) == FILE_TYPE_PIPE &&
                        getsockname(SOCKET(mine), reinterpret_cast<sockaddr*>(&bound), &length) ==
                            0 &&
                        ntohs(bound.sin_port) == port)
                        why += " held by " + std::to_string(h.owner) + " " + names[h.owner] +
                               " (handle " + std::to_string(h.handle) + ")";
                    CloseHandle(mine);
                }
                if (owner)
                    CloseHandle(owner);
            }
        }
    }
    closesocket(probe);
    WSACleanup();
    return why;
}

class AddonLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A game that ended in full screen can leave the desktop in its mode
        // here: every test starts on the desktop's own.
        ChangeDisplaySettingsW(nullptr, 0);
        // The link's default ports must be free for the games to link: when
        // they are not, whoever holds them is named.
        for (int port : {9961, 9962})
            if (const std::string held = portHolders(port); !held.empty())
                printf("%s\n", held.c_str());
        dir_ = newTempFolder(L"vemo_addon_");
        const std::wstring app = dir_ + L"\\appdata";
        CreateDirectoryW(app.c_str(), nullptr);
        CreateDirectoryW((app + L"\\Velmaroth").c_str(), nullptr);
        CreateDirectoryW((app + L"\\Velmaroth\\vemo").c_str(), nullptr);
        ASSERT_TRUE(writeWholeFile(app + L"\\Velmaroth\\vemo\\vemo.cfg", quietConfig()));
        ASSERT_TRUE(writeDemoData(shiftJis(dir_)));
    }
    void TearDown() override { removeTree(dir_); }

    std::wstring dir_;
};

TEST_F(AddonLaunchTest, AttachesBeforeStartUpAndShowsItsWindowOverTheGame)
{
    PatchedGame game(dir_, false);
    ASSERT_TRUE(game.loaded()) << game.why();
    HWND window = game.waitWindow(L"BASE", nullptr, kTimeoutMs);
    ASSERT_NE(window, nullptr) << "no game window";

    // The window is drawn over the game's picture at its corner, 400x200.
    std::vector<uint8_t> px;
    const bool shown = waitFor(
        [&] {
            px = captureClient(window, 640, 480);
            return lightShare(px, 640, 10, 40, 390, 190) > 0.5;
        },
        kTimeoutMs);
    saveCapture(folderOfThisProgram() + L"\\addon_overlay.bmp", px, 640, 480);
    ASSERT_TRUE(shown) << "no overlay window at the corner";
    EXPECT_LT(lightShare(px, 640, 420, 220, 630, 470), 0.5)
        << "the overlay covers more than its box";

    // Still whole once the title draws under it, whatever states the title's
    // drawing leaves on the device.
    const GameMap map;
    ASSERT_NE(map.rva("g_titleInf"), 0u);
    ASSERT_TRUE(waitForPage(game, map, kTitleMainMenu)) << "no main menu";
    const bool overTitle = showsOverlayWhole(window, px);
    saveCapture(folderOfThisProgram() + L"\\addon_overlay_title.bmp", px, 640, 480);
    EXPECT_TRUE(overTitle) << "the overlay is not whole over the title";
    EXPECT_LT(lightShare(px, 640, 420, 220, 630, 470), 0.5)
        << "the overlay covers more than its box over the title";

    // The seeding place ran: the seed generators start from 0 on every
    // machine (the title draws from neither).
    EXPECT_EQ(game.readPlaceWord(PlaceRole::RandAuxSeed), 0u);
    EXPECT_EQ(game.readPlaceWord(PlaceRole::RandGameSeed), 0u);
    // Every value place returns its constant; the poll call goes elsewhere.
    for (int i = 0; i < kGamePlaces.count; ++i) {
        const Place& p = kGamePlaces.places[i];
        uint8_t now[kPlaceMaxBytes] = {};
        ASSERT_TRUE(game.read(game.base() + p.rva, now, p.length));
        if (p.kind == PlaceKind::Value) {
            int32_t v = 0;
            memcpy(&v, now + 1, 4);
            EXPECT_EQ(now[0], 0xB8) << "value place " << int(p.role);
            EXPECT_EQ(v, p.value) << "value place " << int(p.role);
        } else if (p.kind == PlaceKind::Cave) {
            EXPECT_EQ(now[0], 0xE9) << "code place " << int(p.role);
        } else if (p.kind == PlaceKind::PollCall) {
            EXPECT_NE(memcmp(now, p.bytes, 5), 0) << "the poll call is the game's own";
        }
    }

    // A mode change resets the device, which fails while the overlay's own
    // device objects live: the add-on releases them before and makes them
    // again after, so the game switches to full screen and goes on.
    altEnter(window);
    EXPECT_TRUE(waitFor([&] { return (GetWindowLongW(window, GWL_STYLE) & WS_POPUP) != 0; },
                        3 * kTimeoutMs))
        << "no full screen";
    DWORD_PTR r = 0;
    EXPECT_NE(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 3 * kTimeoutMs, &r), 0)
        << "the game no longer answers its window";
    const bool fullScreen = showsOverlayWhole(window, px);
    saveCapture(folderOfThisProgram() + L"\\addon_overlay_full_screen.bmp", px, 640, 480);
    EXPECT_TRUE(fullScreen) << "the overlay is not whole in full screen";

    // Closing: the overlay goes first, then the game ends as it does alone.
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(game.ended(3 * kTimeoutMs)) << "the game did not end after its close";
    EXPECT_EQ(game.exitCode(), 0u);
}

// Closing the window: the overlay is off the window and off the device before
// the game's own procedure sees WM_CLOSE (the netcheck game writes what it
// found there beside itself).
TEST_F(AddonLaunchTest, ClosingTakesTheOverlayOffBeforeTheGameSeesIt)
{
    PatchedGame game(dir_, false, L"vemo.exe", kNetcheck);
    ASSERT_TRUE(game.loaded()) << game.why();
    HWND window = game.waitWindow(L"BASE", nullptr, kTimeoutMs);
    ASSERT_NE(window, nullptr) << "no game window";
    ASSERT_TRUE(waitFor(
        [&] { return lightShare(captureClient(window, 640, 480), 640, 10, 40, 390, 190) > 0.5; },
        kTimeoutMs))
        << "no overlay window at the corner";
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(game.ended(3 * kTimeoutMs)) << "the game did not end after its close";
    EXPECT_EQ(game.exitCode(), 0u);
    const std::vector<uint8_t> seen = readWholeFile(dir_ + L"\\vemo.close");
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "window game\npresent system\n");
}

TEST_F(AddonLaunchTest, AnotherBuildOfTheGameIsLeftAloneAndTold)
{
    PatchedGame game(dir_, true);
    ASSERT_TRUE(game.loaded()) << game.why();
    HWND box = game.waitWindow(L"#32770", L"warning(kiravo mod dll)", kTimeoutMs);
    ASSERT_NE(box, nullptr) << "no refusal box";
    wchar_t text[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    EXPECT_NE(wcsstr(text, L"not made for this game"), nullptr) << shiftJis(text);
    // Nothing of the game was changed.
    for (int i = 0; i < kGamePlaces.count; ++i) {
        const Place& p = kGamePlaces.places[i];
        uint8_t now[kPlaceMaxBytes] = {};
        ASSERT_TRUE(game.read(game.base() + p.rva, now, p.length));
        EXPECT_EQ(memcmp(now, p.bytes, p.length), 0) << "place " << int(p.role) << " changed";
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_NE(game.waitWindow(L"BASE", nullptr, kTimeoutMs), nullptr)
        << "the game did not go on after the box";
}

// The game refused as a second instance says so in its log box and ends
// once the box is closed.
bool endsAfterItsLogBox(const PatchedGame& game)
{
    HWND box = game.waitWindow(L"#32770", L"log", kTimeoutMs);
    for (int i = 0; box && i < 40; ++i) {
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        if (game.ended(500))
            return true;
    }
    return game.ended(0);
}

TEST_F(AddonLaunchTest, ASecondInstanceAsksAndRunsOnYesAndEndsOnNo)
{
    PatchedGame first(dir_, false);
    ASSERT_TRUE(first.loaded()) << first.why();
    ASSERT_NE(first.waitWindow(L"BASE", nullptr, kTimeoutMs), nullptr);
    const struct {
        int answer;
        bool runs;
    } kCases[] = {{IDYES, true}, {IDNO, false}};
    for (const auto& c : kCases) {
        // A copy of its own: the running game's file cannot be written.
        PatchedGame second(dir_, false, c.runs ? L"vemo_yes.exe" : L"vemo_no.exe");
        ASSERT_TRUE(second.loaded()) << second.why();
        HWND box = second.waitWindow(L"#32770", L"warning(kiravo mod dll)", kTimeoutMs);
        ASSERT_NE(box, nullptr) << "no question for answer " << c.answer;
        wchar_t text[1024] = {};
        GetDlgItemTextW(box, 0xFFFF, text, 1024);
        EXPECT_NE(wcsstr(text, L"vemo.exe still alive"), nullptr) << shiftJis(text);
        PostMessageW(box, WM_COMMAND, WPARAM(c.answer), 0);
        if (c.runs)
            EXPECT_NE(second.waitWindow(L"BASE", nullptr, kTimeoutMs), nullptr) << "YES: no window";
        else
            EXPECT_TRUE(endsAfterItsLogBox(second)) << "NO: the second game still runs";
    }
    EXPECT_TRUE(first.running());
}

// Two games side by side on the desktop, the second let through the add-on's
// question; `why` says what went wrong, empty when both show their rows of
// link buttons.
class GamePair {
public:
    GamePair(const std::wstring& dir, const GameBuild& build = kShipped,
             const wchar_t* hostSetting = nullptr, const wchar_t* guestSetting = nullptr)
        : host(dir, false, L"vemo_host.exe", build, hostSetting)
    {
        if (!host.loaded()) {
            why = "host: " + host.why();
            return;
        }
        hostWindow = host.waitWindow(L"BASE", nullptr, kTimeoutMs);
        guest.emplace(dir, false, L"vemo_guest.exe", build, guestSetting);
        if (!hostWindow || !guest->loaded()) {
            why = hostWindow ? "guest: " + guest->why() : "no host window";
            return;
        }
        HWND box = guest->waitWindow(L"#32770", L"warning(kiravo mod dll)", kTimeoutMs);
        if (!box) {
            why = "the guest asked nothing";
            return;
        }
        PostMessageW(box, WM_COMMAND, IDYES, 0);
        guestWindow = guest->waitWindow(L"BASE", nullptr, kTimeoutMs);
        if (!guestWindow) {
            why = "no guest window";
            return;
        }
        // Side by side, so that each takes its own clicks.
        SetWindowPos(guestWindow, nullptr, 700, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (!waitFor(
                [&] {
                    capture();
                    hostButtons = linkButtons(hostPx, 640);
                    guestButtons = linkButtons(guestPx, 640);
                    return hostButtons.size() == 3 && guestButtons.size() == 3;
                },
                2 * kTimeoutMs)) {
            why = "no link buttons";
            saveCapture(besideThisProgram(L"addon_link_host.bmp"), hostPx, 640, 480);
            saveCapture(besideThisProgram(L"addon_link_guest.bmp"), guestPx, 640, 480);
        }
    }

    void capture()
    {
        hostPx = captureClient(hostWindow, 640, 480);
        guestPx = captureClient(guestWindow, 640, 480);
    }

    // Waits until both windows say "PVP".
    bool linked()
    {
        return waitFor(
            [&] {
                capture();
                return showsPvp(hostPx, 640) && showsPvp(guestPx, 640);
            },
            kTimeoutMs);
    }

    std::string titles() const
    {
        return "title widths " + std::to_string(titleTextWidth(hostPx, 640)) + " and " +
               std::to_string(titleTextWidth(guestPx, 640));
    }

    PatchedGame host;
    std::optional<PatchedGame> guest;
    HWND hostWindow = nullptr, guestWindow = nullptr;
    std::vector<POINT> hostButtons, guestButtons;
    std::vector<uint8_t> hostPx, guestPx;
    std::string why;
};

// Host and guest from their windows: the default address and ports link two
// instances on one machine, and both windows then say "PVP".
TEST_F(AddonLaunchTest, TheButtonsLinkTwoInstances)
{
    GamePair pair(dir_);
    ASSERT_EQ(pair.why, "");
    EXPECT_FALSE(showsPvp(pair.hostPx, 640));
    // Neither game takes the front back from the other.
    EXPECT_TRUE(staysInFront(pair.hostWindow));
    EXPECT_TRUE(staysInFront(pair.guestWindow));

    clickAt(pair.hostWindow, pair.hostButtons[0]);
    clickAt(pair.guestWindow, pair.guestButtons[1]);
    const bool linked = pair.linked();
    saveCapture(besideThisProgram(L"addon_link_host.bmp"), pair.hostPx, 640, 480);
    saveCapture(besideThisProgram(L"addon_link_guest.bmp"), pair.guestPx, 640, 480);
    ASSERT_TRUE(linked) << pair.titles();
    EXPECT_TRUE(pair.host.running());
    EXPECT_TRUE(pair.guest->running());
}

// The shipped game with its window up and the add-on's link buttons drawn;
// `why` says what went wrong, empty when they are.
struct GameWithButtons {
    explicit GameWithButtons(const std::wstring& dir)
    {
        game.emplace(dir, false);
        if (!game->loaded()) {
            why = game->why();
            return;
        }
        window = game->waitWindow(L"BASE", nullptr, kTimeoutMs);
        std::vector<uint8_t> px;
        if (!window || !showsOverlayWhole(window, px)) {
            why = window ? "no overlay" : "no game window";
            return;
        }
        host = linkButtons(px, 640)[0];
        idleTitle = titleTextWidth(px, 640);
    }

    // Waits until the window's title no longer reads as it did idle (a link
    // that started says so there).
    bool titleLeftIdle() const
    {
        return waitFor(
            [&] { return titleTextWidth(captureClient(window, 640, 480), 640) != idleTitle; },
            kTimeoutMs / 4);
    }

    std::optional<PatchedGame> game;
    HWND window = nullptr;
    POINT host{}; // "start as Host"
    int idleTitle = 0;
    std::string why;
};

// A click whose press and release both come before the overlay's next frame
// (a short click while a frame is slow) is taken all the same: "start as
// Host" changes the window's title.
TEST_F(AddonLaunchTest, AClickBetweenTwoFramesIsTaken)
{
    GameWithButtons g(dir_);
    ASSERT_EQ(g.why, "");
    focusWindow(g.window);
    moveMouseTo(g.window, g.host);
    const LPARAM at = MAKELPARAM(g.host.x, g.host.y);
    PostMessageW(g.window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(g.window, WM_LBUTTONUP, 0, at);
    EXPECT_TRUE(g.titleLeftIdle()) << "the title still says it has no connection";
}

// Holds a key in the front window until the game shows `seen` (a key is read
// once a frame, and a page that is still opening drops it), pressing again
// now and then; false when it never does.
// `prepare` runs after each focus, before the key goes down.
template <class Seen, class Prepare>
bool pressUntil(HWND window, WORD key, Seen seen, Prepare prepare)
{
    for (int i = 0; i < 20; ++i) {
        if (seen())
            return true;
        focusWindow(window);
        prepare();
        sendKey(key, 0);
        waitFor(seen, 1500);
        sendKey(key, KEYEVENTF_KEYUP);
        Sleep(150);
    }
    return seen();
}

template <class Seen> bool pressUntil(HWND window, WORD key, Seen seen)
{
    return pressUntil(window, key, seen, [] {});
}

// Through the title's menus: each menu the add-on fixes opens where it says,
// whatever the game remembered.
TEST_F(AddonLaunchTest, TheMenusOpenWhereTheAddonPutsThem)
{
    const GameMap map;
    ASSERT_NE(map.rva("g_titleInf"), 0u);
    PatchedGame game(dir_, false);
    ASSERT_TRUE(game.loaded()) << game.why();
    HWND window = game.waitWindow(L"BASE", nullptr, kTimeoutMs);
    ASSERT_NE(window, nullptr);
    // The mouse stays off the overlay, which would hold the keys back.
    moveMouseTo(window, {500, 400});
    auto page = [&](int state) {
        return [&, state] {
            const TitleView v = readTitle(game, map);
            return v.state == state && v.subState == 2;
        };
    };
    auto cursor = [&] { return readTitle(game, map).cursor; };
    ASSERT_TRUE(waitForPage(game, map, kTitleMainMenu)) << "no main menu";

    // What the game remembers from an earlier visit of each menu.
    const int32_t vsRemembered = 2, levelRemembered = 1;
    game.write(game.base() + map.rva("g_vsMenuCursor"), &vsRemembered, 4);
    game.write(game.base() + map.rva("g_levelCursor"), &levelRemembered, 4);

    ASSERT_TRUE(pressUntil(window, VK_DOWN, [&] { return cursor() == kMenuVs; }));
    ASSERT_TRUE(pressUntil(window, VK_RETURN, page(kTitleVsMenu)));
    EXPECT_EQ(cursor(), 0) << "the VS menu opens on its first entry";
    ASSERT_TRUE(pressUntil(window, 'X', page(kTitleMainMenu)));
    EXPECT_EQ(cursor(), 0) << "a cancelled VS menu leaves the main menu on entry 0";

    ASSERT_TRUE(pressUntil(window, VK_DOWN, [&] { return cursor() == kMenuVs; }));
    ASSERT_TRUE(pressUntil(window, VK_RETURN, page(kTitleVsMenu)));
    ASSERT_TRUE(pressUntil(window, VK_RETURN, page(kTitleLevel)));
    EXPECT_EQ(cursor(), 3) << "the level menu opens on its fourth entry";
    // The character page chooses from its fourth step on.
    ASSERT_TRUE(
        pressUntil(window, VK_RETURN, [&] { return readTitle(game, map).state == kTitleChara; }));
    ASSERT_TRUE(waitFor([&] { return readTitle(game, map).subState == 3; }, kTimeoutMs));
    const TitleView chara = readTitle(game, map);
    EXPECT_EQ(chara.chara[0], 0);
    EXPECT_EQ(chara.chara[1], 1);
    // The card menus opened with the page on start card 1 (the main menu set
    // the remembered cards to 0).
    for (int s = 0; s < 2; ++s) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        const size_t menuAt = offsetof(TitleInf, cardMenus) + size_t(s) * sizeof(void*);
        const size_t cursorAt =
            offsetof(AbilityMenuInf, cardCursor) + offsetof(MenuSelectInf, cursor);
#pragma GCC diagnostic pop
        uint8_t* title = nullptr;
        uint8_t* menu = nullptr;
        int32_t card = -1;
        game.read(game.base() + map.rva("g_titleInf"), &title, sizeof title);
        if (title && game.read(title + menuAt, &menu, sizeof menu) && menu)
            game.read(menu + cursorAt, &card, 4);
        EXPECT_EQ(card, 1) << "side " << s << "'s card menu";
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(game.ended(3 * kTimeoutMs));
}

// While the link is idle, a key pressed with the mouse over the add-on's
// window is the window's: the game does not see it. Off the window, or once
// the link is busy (hosting), the same key moves the title's menu.
TEST_F(AddonLaunchTest, HoveringTheWindowHoldsKeysBackOnlyWhileIdle)
{
    const GameMap map;
    ASSERT_NE(map.rva("g_titleInf"), 0u);
    GameWithButtons g(dir_);
    ASSERT_EQ(g.why, "");
    PatchedGame& game = *g.game;
    const HWND window = g.window;
    const POINT host = g.host;
    auto cursor = [&] { return readTitle(game, map).cursor; };
    ASSERT_TRUE(waitForPage(game, map, kTitleMainMenu)) << "no main menu";
    const POINT over = {200, 120}, off = {500, 400};
    // Held over several frames, as pressUntil holds a key.
    auto holdDown = [&] {
        focusWindow(window);
        moveMouseTo(window, over);
        sendKey(VK_DOWN, 0);
        Sleep(1500);
        sendKey(VK_DOWN, KEYEVENTF_KEYUP);
        Sleep(300);
    };

    moveMouseTo(window, over);
    Sleep(500);
    const int before = cursor();
    holdDown();
    EXPECT_EQ(cursor(), before) << "a key pressed over the idle window reached the game";

    // The move is made again after each focus: a move made while another
    // program's window lay over the game's never reaches the game, which then
    // still sees the mouse over the add-on's window.
    EXPECT_TRUE(pressUntil(
        window, VK_DOWN, [&] { return cursor() != before; }, [&] { moveMouseTo(window, off); }))
        << "a key pressed off the window never reached the game";

    clickAt(window, host);
    ASSERT_TRUE(g.titleLeftIdle()) << "the link did not start hosting";
    moveMouseTo(window, over);
    Sleep(500);
    const int hosting = cursor();
    EXPECT_TRUE(pressUntil(window, VK_DOWN, [&] { return cursor() != hosting; }))
        << "a key pressed over the hosting window never reached the game";
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(game.ended(3 * kTimeoutMs));
}

} // namespace

namespace {

// A number typed into one of the overlay's drag fields: a click with Ctrl
// held turns it into a text field with its text selected; the digits replace
// it and Enter leaves it.
void typeIntoDrag(HWND window, POINT at, const char* digits)
{
    clickAt(window, at, VK_CONTROL);
    for (const char* c = digits; *c; ++c) {
        PostMessageW(window, WM_CHAR, WPARAM(*c), 1);
        Sleep(100);
    }
    PostMessageW(window, WM_KEYDOWN, VK_RETURN, 1);
    Sleep(200);
    PostMessageW(window, WM_KEYUP, VK_RETURN, LPARAM{1} | (LPARAM{1} << 30) | (LPARAM{1} << 31));
    Sleep(200);
}

// The digest file of a netcheck game: (round, frame) -> the line's digests.
std::map<std::pair<int, int>, std::string> readDigestLines(const std::wstring& path)
{
    std::map<std::pair<int, int>, std::string> lines;
    const std::vector<uint8_t> bytes = readWholeFile(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        int round = 0, frame = 0;
        std::string rest;
        if (l >> round >> frame && std::getline(l, rest) && rest.size() > 8)
            lines[{round, frame}] = rest;
    }
    return lines;
}

// Does `act` on a window until the overlay's dark text around a point of it
// changes (at most three times; a hovered item's lighter frame does not
// count): how many times it took, 0 when it never did.
template <class Act> int untilChanged(HWND window, POINT at, Act act)
{
    auto box = [&] {
        const std::vector<uint8_t> px = captureClient(window, 640, 480);
        std::vector<bool> dark;
        for (int y = at.y - 8; y < at.y + 8; ++y)
            for (int x = at.x - 50; x < at.x + 50; ++x) {
                const uint8_t* p = &px[(size_t(y) * 640 + x) * 4];
                dark.push_back(p[0] < 96 && p[1] < 96 && p[2] < 96);
            }
        return dark;
    };
    const std::vector<bool> before = box();
    for (int i = 1; i <= 3; ++i) {
        act();
        if (waitFor([&] { return box() != before; }, 5000))
            return i;
        POINT cursor{};
        GetCursorPos(&cursor);
        RECT r{};
        GetWindowRect(window, &r);
        fprintf(stderr,
                "no change after try %d: front %s, cursor %ld,%ld, window %ld,%ld-%ld,%ld\n", i,
                GetForegroundWindow() == window ? "this" : "other", cursor.x, cursor.y, r.left,
                r.top, r.right, r.bottom);
    }
    return 0;
}

std::string describe(const TitleView& v)
{
    return "page " + std::to_string(v.state) + " step " + std::to_string(v.subState) + " cursor " +
           std::to_string(v.cursor) + " chosen " + std::to_string(v.chosen[0]) + "," +
           std::to_string(v.chosen[1]);
}

class AddonPairTest : public AddonLaunchTest {};

// Two instances of the game that writes its digests, each with a seeded hand
// of its own, linked through their windows with a lossy relay between them,
// go through the menus together and play a match, go back to the title
// through the pause menu and play a second one over the same link: every
// frame of play both recorded has the same digests, and both titles still
// say "PVP" at the end of each match.
TEST_F(AddonPairTest, TwoInstancesPlayOverALossyRelayWithEqualDigests)
{
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    const GameMap map(kNetcheck);
    ASSERT_NE(map.rva("g_titleInf"), 0u);
    {
        GamePair pair(dir_, kNetcheck, L"VEMO_HAND_SEED=11", L"VEMO_HAND_SEED=29");
        ASSERT_EQ(pair.why, "");
        auto host = [&] { return readTitle(pair.host, map); };
        auto guest = [&] { return readTitle(*pair.guest, map); };
        auto views = [&] { return "host " + describe(host()) + ", guest " + describe(guest()); };
        // The link hands both games the same keys from its first frame on, so
        // both titles must stand still on the same page first: the guest's
        // starts later, and a link made while it still opened leaves it that
        // many frames behind the host's for good.
        auto idle = [](const TitleView& v) {
            return v.state == kTitleMainMenu && v.subState == 2 && v.cursor == kMenuStory;
        };
        ASSERT_TRUE(waitFor([&] { return idle(host()) && idle(guest()); }, 3 * kTimeoutMs))
            << views();

        // The guest sends to the relay, which passes on to the host's port.
        int relayPort = 9971;
        LossyRelay relay(relayPort);
        relay.start(9961);
        // "Host port" lies one row above "start as Host".
        const POINT port = {pair.guestButtons[0].x, pair.guestButtons[0].y - 23};
        const int typed = untilChanged(pair.guestWindow, port, [&] {
            typeIntoDrag(pair.guestWindow, port, std::to_string(relay.guestSidePort).c_str());
        });
        const int hostClicks = untilChanged(pair.hostWindow, {60, 10},
                                            [&] { clickAt(pair.hostWindow, pair.hostButtons[0]); });
        const int guestClicks = untilChanged(
            pair.guestWindow, {60, 10}, [&] { clickAt(pair.guestWindow, pair.guestButtons[1]); });
        printf("tries: port %d, host %d, guest %d\n", typed, hostClicks, guestClicks);
        const bool linked = pair.linked();
        saveCapture(besideThisProgram(L"addon_pair_linked_host.bmp"), pair.hostPx, 640, 480);
        saveCapture(besideThisProgram(L"addon_pair_linked_guest.bmp"), pair.guestPx, 640, 480);
        ASSERT_TRUE(linked) << pair.titles();
        EXPECT_TRUE(relay.guestKnown) << "the guest did not go through the relay";
        ASSERT_TRUE(idle(host()) && idle(guest())) << "a key went through: " << views();

        // The menus, as two players go through them: the host's keys choose
        // the VS menu's entry and the level and side 0's character, the
        // guest's side 1's. A key is held until the host's title shows it;
        // both titles then show the same again within the link's delay.
        const std::wstring hostDigests = dir_ + L"\\vemo_host.digests";
        const std::wstring guestDigests = dir_ + L"\\vemo_guest.digests";
        auto lastRound = [&](const std::wstring& path) {
            const auto lines = readDigestLines(path);
            return lines.empty() ? -1 : lines.rbegin()->first.first;
        };
        auto press = [&](HWND window, WORD key) {
            const TitleView before = host();
            pressUntil(window, key, [&] { return host() != before; });
        };
        // Steps both games together until `done`: `act` gets what the host
        // shows only while the guest shows the same, and the two may stand
        // apart for 15 s at most.
        auto together = [&](auto done, auto readHost, auto readGuest, auto act, auto both) {
            DWORD apartSince = 0;
            const DWORD t0 = GetTickCount();
            while (!done() && GetTickCount() - t0 < 4 * kTimeoutMs && pair.host.running() &&
                   pair.guest->running()) {
                const auto h = readHost();
                if (h != readGuest()) {
                    if (!apartSince)
                        apartSince = GetTickCount();
                    ASSERT_LT(GetTickCount() - apartSince, DWORD(kTimeoutMs / 4))
                        << "the games went apart: " << both();
                    Sleep(20);
                    continue;
                }
                apartSince = 0;
                act(h);
                if (HasFatalFailure())
                    return;
            }
            ASSERT_TRUE(done()) << "not reached on both: " << both();
        };
        auto walkToMatch = [&](auto started) {
            together(
                started, host, guest,
                [&](const TitleView& h) {
                    const bool chooses =
                        h.subState == 2 || (h.state == kTitleChara && h.subState == 3);
                    if (!chooses) {
                        Sleep(20);
                    } else if (h.state == kTitleMainMenu && h.cursor != kMenuVs) {
                        press(pair.hostWindow, h.cursor < kMenuVs ? VK_DOWN : VK_UP);
                    } else if (h.state == kTitleMainMenu || h.state == kTitleVsMenu ||
                               h.state == kTitleLevel) {
                        press(pair.hostWindow, VK_RETURN);
                    } else if (h.state == kTitleChara) {
                        press(h.chosen[0] ? pair.guestWindow : pair.hostWindow, VK_RETURN);
                    } else {
                        FAIL() << "the walk went astray: " << views();
                    }
                },
                views);
        };
        ASSERT_NO_FATAL_FAILURE(walkToMatch([&] {
            return readWholeFile(hostDigests).size() > 0 && readWholeFile(guestDigests).size() > 0;
        }));
        const size_t frames = size_t(loopCount(600));
        auto played = [&](int afterRound, size_t n) {
            auto count = [&](const std::wstring& path) {
                size_t k = 0;
                for (const auto& line : readDigestLines(path))
                    k += line.first.first > afterRound;
                return k;
            };
            return waitFor([&] { return count(hostDigests) >= n && count(guestDigests) >= n; },
                           6 * kTimeoutMs);
        };
        played(-1, frames);
        pair.capture();
        saveCapture(besideThisProgram(L"addon_pair_host.bmp"), pair.hostPx, 640, 480);
        saveCapture(besideThisProgram(L"addon_pair_guest.bmp"), pair.guestPx, 640, 480);
        EXPECT_TRUE(showsPvp(pair.hostPx, 640) && showsPvp(pair.guestPx, 640))
            << "a desync in the first match: " << pair.titles();

        // Back to the title through the pause menu, by the host's keys (side
        // 0 pauses): pause, "return to title", "yes". Both games take each
        // key in the same frame of the link.
        auto hostPause = [&] { return readPause(pair.host, map); };
        auto guestPause = [&] { return readPause(*pair.guest, map); };
        auto pauses = [&] {
            const PauseView h = hostPause(), g = guestPause();
            char text[160];
            snprintf(text, sizeof text, "host pause %d/%d/%d, guest %d/%d/%d; ", h.kind, h.mode,
                     h.cursor, g.kind, g.mode, g.cursor);
            return text + views();
        };
        auto atTitle = [&] { return host().state == kTitleChara && guest().state == kTitleChara; };
        ASSERT_NO_FATAL_FAILURE(together(
            atTitle, hostPause, guestPause,
            [&](const PauseView& h) {
                WORD key = 0;
                if (h.kind == PauseInf::kClosed)
                    key = VK_ESCAPE;
                else if (h.kind == PauseInf::kPause && h.mode == PauseInf::kMain)
                    key = h.cursor == PauseInf::kToTitle ? 'Z' : VK_DOWN;
                else if (h.kind == PauseInf::kPause && h.mode == PauseInf::kQuitBox)
                    key = h.cursor == 0 ? 'Z' : VK_UP;
                if (key)
                    pressUntil(pair.hostWindow, key, [&] { return hostPause() != h; });
                else
                    Sleep(20);
            },
            pauses));

        // The title opens on the character page: a second match over the
        // same link.
        const int firstRounds = std::max(lastRound(hostDigests), lastRound(guestDigests));
        ASSERT_NO_FATAL_FAILURE(walkToMatch([&] {
            return lastRound(hostDigests) > firstRounds && lastRound(guestDigests) > firstRounds;
        }));
        played(firstRounds, frames / 2);
        pair.capture();
        saveCapture(besideThisProgram(L"addon_pair_second_host.bmp"), pair.hostPx, 640, 480);
        saveCapture(besideThisProgram(L"addon_pair_second_guest.bmp"), pair.guestPx, 640, 480);
        EXPECT_TRUE(showsPvp(pair.hostPx, 640) && showsPvp(pair.guestPx, 640))
            << "a desync in the second match: " << pair.titles();
        PostMessageW(pair.hostWindow, WM_CLOSE, 0, 0);
        PostMessageW(pair.guestWindow, WM_CLOSE, 0, 0);
        pair.host.ended(kTimeoutMs);
        pair.guest->ended(kTimeoutMs);

        const auto a = readDigestLines(hostDigests), b = readDigestLines(guestDigests);
        size_t common = 0, secondCommon = 0;
        for (const auto& [key, digests] : a) {
            const auto other = b.find(key);
            if (other == b.end())
                continue;
            ++common;
            secondCommon += key.first > firstRounds;
            ASSERT_EQ(digests, other->second)
                << "round " << key.first << " frame " << key.second << " differs";
        }
        EXPECT_GE(secondCommon, frames / 2 * 9 / 10)
            << a.size() << " and " << b.size() << " frames";
        EXPECT_GE(common, (frames + frames / 2) * 9 / 10)
            << a.size() << " and " << b.size() << " frames";
        printf("frames of play compared: %zu, %zu of them in the second match (host %zu, guest "
               "%zu)\n",
               common, secondCommon, a.size(), b.size());
    }
    WSACleanup();
}

} // namespace

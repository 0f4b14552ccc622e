/*
 * Gives Windows test programs their scratch folders, child processes, hidden windows and recorded
 * sound. Folder creation runs through the recursive delete, and a started copy is passed to the
 * kill-on-close job, so neither leftovers nor children outlast a run where those calls succeed.
 * The job and the window class are function statics, set up once at first use and shared by later
 * calls. Sound is read back from the file whose path the environment gives.
 */
#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void removeTree(const std::wstring& dir)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = dir + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(h, &fd));
        // The search handle has to be closed before the folder is removed, because an open search
        // keeps the folder in use. The removal comes last since Windows removes only empty
        // folders.
        FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
}

std::wstring newTempFolder(const wchar_t* prefix)
{
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    const std::wstring dir = std::wstring(base) + prefix + std::to_wstring(GetCurrentProcessId()) +
                             L"_" + std::to_wstring(c.QuadPart);
    removeTree(dir);
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

std::wstring folderOfThisProgram()
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dir(exe);
    dir.resize(dir.find_last_of(L'\\'));
    return dir;
}

void endWithThisProgram(HANDLE process)
{
    // The job's handle lives as long as this program; its last close ends
    // every process in it.
    static const HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
        info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        // A job without the kill-on-close limit would end nothing, so it is dropped. The null is
        // then kept for the whole run, and processes are left untied without an error.
        if (j &&
            !SetInformationJobObject(j, JobObjectExtendedLimitInformation, &info, sizeof info)) {
            CloseHandle(j);
            j = nullptr;
        }
        return j;
    }();
    if (job)
        AssignProcessToJobObject(job, process);
}

bool startCopyOfThisProgram(const std::string& folder, const std::string& args,
                            PROCESS_INFORMATION* pi)
{
    wchar_t self[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, self, MAX_PATH))
        return false;
    const std::string selfPath = shiftJis(self);
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string exe = folder + selfPath.substr(selfPath.find_last_of('\\'));
    if (!CopyFileA(selfPath.c_str(), exe.c_str(), FALSE))
        return false;
    // The log handle must be inheritable, and CreateProcessA must be told to inherit handles, or
    // the copy could not write to it.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE log = CreateFileA((folder + "\\log.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string cmd = "\"" + exe + "\" " + args;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = log;
    si.hStdError = log;
    const bool started = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &si, pi) != 0;
    // The copy holds its own inherited handle, so closing this one does not cut off its log. On
    // success the caller owns both handles in `pi`.
    if (log != INVALID_HANDLE_VALUE)
        CloseHandle(log);
    if (started)
        endWithThisProgram(pi->hProcess);
    return started;
}

std::string shiftJis(const std::wstring& w)
{
    char buf[MAX_PATH * 2];
    WideCharToMultiByte(932, 0, w.c_str(), -1, buf, sizeof buf, nullptr, nullptr);
    return buf;
}

HWND makeHiddenWindow(int width, int height)
{
    static const ATOM windowClass = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"vemo_test";
        return RegisterClassW(&wc);
    }();
    (void)windowClass;
    return CreateWindowW(L"vemo_test", L"test", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

// The sink is named in the environment by its Unix path.
std::wstring sinkPath()
{
    const char* p = std::getenv("VEMO_ALSA_FILE");
    if (!p)
        return {};
    // Wine maps Z: to the Unix root, so /tmp/a.raw becomes Z:\tmp\a.raw.
    std::wstring w = L"Z:";
    for (const char* c = p; *c; ++c)
        w += (*c == '/') ? L'\\' : static_cast<wchar_t>(*c);
    return w;
}

std::vector<float> sinkSamples(long long from, long long to)
{
    std::vector<float> out;
    HANDLE h = CreateFileW(sinkPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return out;
    // Rounds down to a whole frame so that the first float is a left sample: 13 becomes 8.
    from -= from % kSinkFrameBytes;
    LARGE_INTEGER at;
    at.QuadPart = from;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    std::vector<char> buf(1 << 20);
    DWORD got = 0;
    long long left = to < 0 ? (1LL << 40) : to - from;
    while (left > 0 && ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) &&
           got > 0) {
        // A read may run past `to`, so only the bytes still wanted are kept: with 100 left and a
        // full buffer read, 25 floats are added and `left` falls below zero, which ends the loop.
        size_t n = static_cast<size_t>(std::min<long long>(got, left)) / 4;
        size_t was = out.size();
        out.resize(was + n);
        std::memcpy(out.data() + was, buf.data(), n * 4);
        left -= got;
    }
    CloseHandle(h);
    // Drops a left sample that has no right partner, so 25 floats become 24.
    out.resize(out.size() - out.size() % 2);
    return out;
}

#include "addon/dll/addon.h"

#include <imgui.h>
#include <imgui_impl_dx9.h>
#include <imgui_impl_win32.h>

#include <cstdio>

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam,
                                                             LPARAM lParam);

namespace {

// "latest.log" and the window's settings file lie beside the game's program:
// the game moves the current folder when it saves.
void besideProgram(const wchar_t* name, char* out, size_t size)
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (!n || n >= MAX_PATH) {
        out[0] = 0;
        return;
    }
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash || size_t(slash - path) + 1 + wcslen(name) >= MAX_PATH) {
        out[0] = 0;
        return;
    }
    wcscpy(slash + 1, name);
    if (!WideCharToMultiByte(CP_UTF8, 0, path, -1, out, int(size), nullptr, nullptr))
        out[0] = 0;
}

const char* windowTitle(const NetplaySession& s)
{
    switch (s.state()) {
    case kSessionIdle:
        return "No Connection###wind";
    case kSessionPlaying:
        return s.inSync() ? "PVP###wind" : "desync probably###wind";
    default:
        return "Waiting for P2###wind";
    }
}

void saveLog(AddonState& a)
{
    const std::string text = a.session.takeLog();
    FILE* f = nullptr;
    wchar_t wide[MAX_PATH];
    if (a.logPath[0] && MultiByteToWideChar(CP_UTF8, 0, a.logPath, -1, wide, MAX_PATH))
        f = _wfopen(wide, L"wb");
    if (!f)
        return;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

void showConsole()
{
    AllocConsole();
    FILE* ignored = nullptr;
    ignored = freopen("CONOUT$", "w", stdout);
    (void)ignored;
}

void drawOverlayWindow()
{
    AddonState& a = addon();
    NetplaySession& s = a.session;
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(400, 200), ImGuiCond_Always);
    ImGui::SetNextWindowCollapsed(a.collapsed, ImGuiCond_Always);
    const bool open =
        ImGui::Begin(windowTitle(s), nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    a.blocksKeyboard = s.state() == kSessionIdle &&
                       ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
    a.collapsed = ImGui::IsWindowCollapsed();
    if (open) {
        uint32_t seeds[kNetSeedWords];
        a.port.readSeeds(seeds);
        ImGui::Text("%d; %u,%u,%u,%u", int(s.frame()), unsigned(seeds[0]), unsigned(seeds[1]),
                    unsigned(seeds[2]), unsigned(seeds[3]));
        ImGui::PushItemWidth(100);
        ImGui::InputText(" Host IP ", s.address, sizeof s.address);
        ImGui::SameLine();
        ImGui::DragInt("delay", &s.delay, 1.0f, 1, 180, "%d frame", ImGuiSliderFlags_AlwaysClamp);
        ImGui::DragInt("Host port", &s.hostPort, 1.0f, 0, 9999, "%d", ImGuiSliderFlags_AlwaysClamp);
        ImGui::SameLine();
        ImGui::DragInt("Guest port", &s.guestPort, 1.0f, 0, 9999, "%d",
                       ImGuiSliderFlags_AlwaysClamp);
        ImGui::PopItemWidth();
        ImGui::Columns(3, nullptr, false);
        if (ImGui::Button("start as Host") && s.startHost())
            s.logInfo("start as Host");
        ImGui::NextColumn();
        if (ImGui::Button("start as Guest") && s.startGuest())
            s.logInfo("start as Guest");
        ImGui::NextColumn();
        if (ImGui::Button("stop connection"))
            s.endConnection();
        ImGui::Columns(1);
        ImGui::PushItemWidth(50);
        if (ImGui::Button("show cmd"))
            showConsole();
        ImGui::SameLine();
        if (ImGui::Button("save log"))
            saveLog(a);
        ImGui::SameLine();
        ImGui::Checkbox("log", &s.logEnabled);
        ImGui::PopItemWidth();
    }
    ImGui::End();
}

} // namespace

void overlayCreateContext()
{
    AddonState& a = addon();
    if (a.contextMade)
        return;
    ImGui::CreateContext();
    ImGui::StyleColorsLight();
    besideProgram(L"imgui.ini", a.iniPath, sizeof a.iniPath);
    besideProgram(L"latest.log", a.logPath, sizeof a.logPath);
    ImGui::GetIO().IniFilename = a.iniPath[0] ? a.iniPath : nullptr;
    a.contextMade = true;
}

bool overlayInitWindow(HWND window)
{
    return addon().contextMade && ImGui_ImplWin32_Init(window);
}

bool overlayInitDevice(IDirect3DDevice9* device)
{
    AddonState& a = addon();
    return a.contextMade && a.windowSide && ImGui_ImplDX9_Init(device);
}

void overlayFrame()
{
    IDirect3DDevice9* device = addon().device;
    ImGui_ImplDX9_NewFrame();
    ImGui_ImplWin32_NewFrame();
    ImGui::NewFrame();
    drawOverlayWindow();
    ImGui::EndFrame();
    if (SUCCEEDED(device->BeginScene())) {
        ImGui::Render();
        ImGui_ImplDX9_RenderDrawData(ImGui::GetDrawData());
        device->EndScene();
    }
}

LRESULT overlayMessage(HWND window, UINT msg, WPARAM w, LPARAM l)
{
    return ImGui_ImplWin32_WndProcHandler(window, msg, w, l);
}

void overlayDeviceLost()
{
    if (addon().ready)
        ImGui_ImplDX9_InvalidateDeviceObjects();
}

void overlayDeviceRestored()
{
    if (addon().ready)
        ImGui_ImplDX9_CreateDeviceObjects();
}

void overlayShutdown()
{
    AddonState& a = addon();
    ImGui_ImplDX9_Shutdown();
    if (a.windowSide)
        ImGui_ImplWin32_Shutdown();
    a.windowSide = false;
    if (a.contextMade)
        ImGui::DestroyContext();
    a.contextMade = false;
}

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

namespace {

// The states the window is drawn with that the renderer does not set itself
// and the game's drawing may leave otherwise: its sprites run with a texture
// matrix, and nothing stops a frame from ending with colour writes masked or
// a clip plane on.
const struct {
    D3DRENDERSTATETYPE state;
    DWORD value;
} kOverlayRenderStates[] = {
    {D3DRS_COLORWRITEENABLE, 0xF},       {D3DRS_SRGBWRITEENABLE, FALSE},
    {D3DRS_CLIPPLANEENABLE, 0},          {D3DRS_WRAP0, 0},
    {D3DRS_VERTEXBLEND, D3DVBF_DISABLE}, {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
};

const struct {
    D3DSAMPLERSTATETYPE state;
    DWORD value;
} kOverlaySamplerStates[] = {
    {D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP},
    {D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP},
    {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
    {D3DSAMP_SRGBTEXTURE, FALSE},
    {D3DSAMP_MAXMIPLEVEL, 0},
};

// Draws onto the back buffer with the states the window needs; everything
// else the device held (target, depth surface, viewport, scissor, states)
// is as the game left it afterwards.
void renderOnBackBuffer(IDirect3DDevice9* device, IDirect3DSurface9* back,
                        const D3DSURFACE_DESC& size)
{
    IDirect3DStateBlock9* saved = nullptr;
    if (FAILED(device->CreateStateBlock(D3DSBT_ALL, &saved)))
        return;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    device->GetRenderTarget(0, &target);
    device->GetDepthStencilSurface(&depth);
    device->SetRenderTarget(0, back);
    device->SetDepthStencilSurface(nullptr);
    const D3DVIEWPORT9 whole{0, 0, size.Width, size.Height, 0.0f, 1.0f};
    device->SetViewport(&whole);
    const RECT all{0, 0, LONG(size.Width), LONG(size.Height)};
    device->SetScissorRect(&all);
    for (const auto& s : kOverlayRenderStates)
        device->SetRenderState(s.state, s.value);
    for (const auto& s : kOverlaySamplerStates)
        device->SetSamplerState(0, s.state, s.value);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_CURRENT);
    device->SetStreamSourceFreq(0, 1);
    if (SUCCEEDED(device->BeginScene())) {
        ImGui_ImplDX9_RenderDrawData(ImGui::GetDrawData());
        device->EndScene();
    }
    // The target first: setting one resets the viewport and scissor, which
    // the saved block then puts back.
    device->SetRenderTarget(0, target ? target : back);
    device->SetDepthStencilSurface(depth);
    saved->Apply();
    saved->Release();
    if (target)
        target->Release();
    if (depth)
        depth->Release();
}

} // namespace

namespace {

// The window side reads the mouse buttons as states once a frame, so a press
// and its release both taken between two frames (a short click while a frame
// is slow) would leave no click: a release that comes before any frame saw
// its press waits for the next frame.
struct ButtonRelease {
    bool pressUnseen = false;
    bool held = false;
    UINT msg = 0;
    WPARAM w = 0;
    LPARAM l = 0;
};
ButtonRelease g_releases[5];

// The button of a mouse button message (0 left, 1 right, 2 middle, 3 and 4
// the side buttons), or -1.
int buttonOf(UINT msg, WPARAM w)
{
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
        return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
        return 1;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP:
        return 2;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
    case WM_XBUTTONUP:
        return GET_XBUTTON_WPARAM(w) == XBUTTON1 ? 3 : 4;
    default:
        return -1;
    }
}

bool isRelease(UINT msg)
{
    return msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP || msg == WM_XBUTTONUP;
}

// Before a frame: the releases whose presses a frame has seen.
void passHeldReleases()
{
    for (ButtonRelease& b : g_releases)
        if (b.held && !b.pressUnseen) {
            b.held = false;
            ImGui_ImplWin32_WndProcHandler(addon().window, b.msg, b.w, b.l);
        }
}

} // namespace

void overlayFrame()
{
    IDirect3DDevice9* device = addon().device;
    IDirect3DSurface9* back = nullptr;
    D3DSURFACE_DESC size{};
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
        return;
    back->GetDesc(&size);
    passHeldReleases();
    ImGui_ImplDX9_NewFrame();
    ImGui_ImplWin32_NewFrame();
    // The window is laid out in the back buffer's pixels, where it is drawn;
    // the window side takes the client area, which is empty while the game
    // is minimised.
    ImGui::GetIO().DisplaySize = ImVec2(float(size.Width), float(size.Height));
    ImGui::NewFrame();
    for (ButtonRelease& b : g_releases)
        b.pressUnseen = false;
    drawOverlayWindow();
    ImGui::Render();
    renderOnBackBuffer(device, back, size);
    back->Release();
}

LRESULT overlayMessage(HWND window, UINT msg, WPARAM w, LPARAM l)
{
    const int button = buttonOf(msg, w);
    if (button >= 0) {
        ButtonRelease& b = g_releases[button];
        if (isRelease(msg) && b.pressUnseen) {
            b = {true, true, msg, w, l};
            return 0;
        }
        if (!isRelease(msg))
            b = {true, false, 0, 0, 0};
    }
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
    for (ButtonRelease& b : g_releases)
        b = {};
    ImGui_ImplDX9_Shutdown();
    if (a.windowSide)
        ImGui_ImplWin32_Shutdown();
    a.windowSide = false;
    if (a.contextMade)
        ImGui::DestroyContext();
    a.contextMade = false;
}

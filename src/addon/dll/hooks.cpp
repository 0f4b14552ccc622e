/*
 * Draws the overlay into the game and filters its window messages by standing in for a few system
 * and Direct3D calls. installImportHooks swaps the game's import slots, and from there one stage
 * leads to the next: the Direct3D object gives the device, whose method table gives Present and
 * Reset. Separately, the first window gets a new window procedure. The replaced pointers stay in
 * the g_real variables and in AddonState, so that the hooks can forward to the real functions and
 * shutdownOverlay can undo the device and window changes.
 */
#include "addon/attach.h"
#include "addon/dll/addon.h"

namespace {

using CreateMutexFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR);
using CreateWindowFn = HWND(WINAPI*)(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND,
                                     HMENU, HINSTANCE, LPVOID);
using Direct3DCreateFn = IDirect3D9*(WINAPI*)(UINT);
using CreateDeviceFn = HRESULT(WINAPI*)(IDirect3D9*, UINT, D3DDEVTYPE, HWND, DWORD,
                                        D3DPRESENT_PARAMETERS*, IDirect3DDevice9**);
using PresentFn = HRESULT(WINAPI*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND,
                                   const RGNDATA*);
using ResetFn = HRESULT(WINAPI*)(IDirect3DDevice9*, D3DPRESENT_PARAMETERS*);

// Zero-based positions in the COM method tables, counting IUnknown's three methods. CreateDevice
// and Reset can both be 16 because they belong to different interfaces, IDirect3D9 and
// IDirect3DDevice9.
constexpr int kCreateDeviceSlot = 16;
constexpr int kResetSlot = 16;
constexpr int kPresentSlot = 17;

const char kBoxTitle[] = "warning(kiravo mod dll)";

CreateMutexFn g_realCreateMutex;
CreateWindowFn g_realCreateWindow;
Direct3DCreateFn g_realDirect3DCreate;
CreateDeviceFn g_realCreateDevice;
PresentFn g_realPresent;
ResetFn g_realReset;

// A COM object begins with the address of its method table. The result is the live table, not a
// copy, so a slot written through it changes every object that shares the table.
void** interfaceTable(void* object)
{
    return *static_cast<void***>(object);
}

// Writes one slot of an interface table, which lies in read-only memory.
void writeSlot(void* object, int slot, void* value)
{
    // Slot 17 lies 68 bytes into the table with 4-byte pointers and 136 with 8-byte ones.
    void** at = interfaceTable(object) + slot;
    writeGameCode(reinterpret_cast<uint8_t*>(at), reinterpret_cast<const uint8_t*>(&value),
                  sizeof value);
}

HRESULT WINAPI hookReset(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* params)
{
    // A reset fails while default-pool objects live: the overlay's go first
    // and come back on the new mode.
    overlayDeviceLost();
    const HRESULT r = g_realReset(device, params);
    // After a failed reset the overlay's objects stay released until a later reset succeeds.
    if (SUCCEEDED(r))
        overlayDeviceRestored();
    return r;
}

HRESULT WINAPI hookPresent(IDirect3DDevice9* device, const RECT* source, const RECT* dest,
                           HWND window, const RGNDATA* dirty)
{
    // Another device may share the patched table, so the device is compared as well. Drawing comes
    // before the real Present to be part of the frame it shows.
    if (addon().ready && device == addon().device)
        overlayFrame();
    // The real function is back in its slot during the call. Whatever the slot holds afterwards
    // becomes the next function to forward to, so a pointer put there meanwhile is kept in the
    // chain and not lost when the hook goes back on top.
    writeSlot(device, kPresentSlot, reinterpret_cast<void*>(g_realPresent));
    const HRESULT r = g_realPresent(device, source, dest, window, dirty);
    g_realPresent = reinterpret_cast<PresentFn>(interfaceTable(device)[kPresentSlot]);
    writeSlot(device, kPresentSlot, reinterpret_cast<void*>(&hookPresent));
    return r;
}

HRESULT WINAPI hookCreateDevice(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND focus,
                                DWORD flags, D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** out)
{
    // On success the slot keeps the real function, so the first device created is the one the
    // overlay takes.
    writeSlot(d3d, kCreateDeviceSlot, reinterpret_cast<void*>(g_realCreateDevice));
    const HRESULT r = g_realCreateDevice(d3d, adapter, type, focus, flags, params, out);
    if (FAILED(r) || !out || !*out) {
        // The game tries again with other settings: the next try is taken.
        writeSlot(d3d, kCreateDeviceSlot, reinterpret_cast<void*>(&hookCreateDevice));
        return r;
    }
    IDirect3DDevice9* device = *out;
    addon().device = device;
    // Both slots are read before they are overwritten; otherwise the hooks would save their own
    // addresses and call themselves without end.
    g_realPresent = reinterpret_cast<PresentFn>(interfaceTable(device)[kPresentSlot]);
    g_realReset = reinterpret_cast<ResetFn>(interfaceTable(device)[kResetSlot]);
    writeSlot(device, kPresentSlot, reinterpret_cast<void*>(&hookPresent));
    writeSlot(device, kResetSlot, reinterpret_cast<void*>(&hookReset));
    addon().ready = overlayInitDevice(device);
    return r;
}

LRESULT CALLBACK overlayWndProc(HWND window, UINT msg, WPARAM w, LPARAM l)
{
    AddonState& a = addon();
    if (msg == WM_CLOSE) {
        // The game always ends on a close. The link ends here, from this
        // thread, which is the only one that uses its socket: the socket is
        // then closed whatever becomes of the rest of the game's end. The
        // overlay goes before the game sees the close.
        if (a.session.state() != kSessionIdle)
            a.session.endConnection();
        shutdownOverlay();
        // shutdownOverlay has put the game's procedure back, so this message reaches the game and
        // not this function.
        SendMessageW(window, WM_CLOSE, w, l);
        return 1;
    }
    if (msg == WM_DESTROY) {
        // The device may go with the window: the overlay never draws on it
        // again.
        const WNDPROC game = a.gameProc;
        // This clears a.gameProc, which is why the pointer was copied first for the call below.
        shutdownOverlay();
        return CallWindowProcW(game, window, msg, w, l);
    }
    if (a.ready && overlayMessage(window, msg, w, l))
        return 1;
    return CallWindowProcW(a.gameProc, window, msg, w, l);
}

} // namespace

HANDLE WINAPI hookCreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL owner, LPCWSTR name)
{
    HANDLE h = g_realCreateMutex(attributes, owner, name);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        const int answer = MessageBoxA(nullptr,
                                       "vemo.exe still alive, use task manager to kill the exe,\n "
                                       "click YES to open process anyway",
                                       kBoxTitle, MB_YESNO | MB_ICONWARNING);
        // The caller learns of an existing mutex from the last error, not from the handle. It is
        // set after the message box, which may change it: YES clears it, NO reports the mutex as
        // existing.
        SetLastError(answer == IDYES ? 0 : ERROR_ALREADY_EXISTS);
    }
    return h;
}

HWND WINAPI hookCreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x,
                                int y, int w, int h, HWND parent, HMENU menu, HINSTANCE instance,
                                LPVOID param)
{
    AddonState& a = addon();
    HWND window = g_realCreateWindow(exStyle, className, title, style, x, y, w, h, parent, menu,
                                     instance, param);
    // Only the first window is taken.
    patchImportSlot(a.game, "user32.dll", "CreateWindowExW",
                    reinterpret_cast<void*>(g_realCreateWindow), nullptr);
    if (!window)
        return window;
    if (a.refusal[0]) {
        // Room enough: the fixed text takes 54 characters and the refusal at most 255, so 310
        // bytes with the terminator.
        char text[400];
        snprintf(text, sizeof text, "quorvel.dll was not made for this game and stays off:\n%s",
                 a.refusal);
        MessageBoxA(window, text, kBoxTitle, MB_OK | MB_ICONWARNING);
        return window;
    }
    if (a.caveFailed)
        MessageBoxA(window, "failed to allocate memory", "warning", MB_OK | MB_ICONWARNING);
    LARGE_INTEGER frequency;
    overlayCreateContext();
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart)
        a.windowSide = overlayInitWindow(window);
    a.window = window;
    // The call returns the procedure it replaces; overlayWndProc forwards to it and
    // shutdownOverlay restores it.
    a.gameProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&overlayWndProc)));
    return window;
}

IDirect3D9* WINAPI hookDirect3DCreate9(UINT sdkVersion)
{
    AddonState& a = addon();
    // The import goes back before the real call, so this hook takes one Direct3D object and later
    // calls go straight to the library.
    patchImportSlot(a.game, "d3d9.dll", "Direct3DCreate9",
                    reinterpret_cast<void*>(g_realDirect3DCreate), nullptr);
    IDirect3D9* d3d = g_realDirect3DCreate(sdkVersion);
    if (d3d) {
        g_realCreateDevice =
            reinterpret_cast<CreateDeviceFn>(interfaceTable(d3d)[kCreateDeviceSlot]);
        writeSlot(d3d, kCreateDeviceSlot, reinterpret_cast<void*>(&hookCreateDevice));
    }
    return d3d;
}

void installImportHooks(bool windowOnly)
{
    void* game = addon().game;
    void* previous = nullptr;
    // One variable serves all three calls because it is read only after a successful patch. Where
    // a slot is not found, nothing is patched and the real pointer stays null.
    if (patchImportSlot(game, "user32.dll", "CreateWindowExW",
                        reinterpret_cast<void*>(&hookCreateWindowExW), &previous))
        g_realCreateWindow = reinterpret_cast<CreateWindowFn>(previous);
    if (windowOnly)
        return;
    if (patchImportSlot(game, "Kernel32.dll", "CreateMutexW",
                        reinterpret_cast<void*>(&hookCreateMutexW), &previous))
        g_realCreateMutex = reinterpret_cast<CreateMutexFn>(previous);
    if (patchImportSlot(game, "d3d9.dll", "Direct3DCreate9",
                        reinterpret_cast<void*>(&hookDirect3DCreate9), &previous))
        g_realDirect3DCreate = reinterpret_cast<Direct3DCreateFn>(previous);
}

void shutdownOverlay()
{
    AddonState& a = addon();
    if (a.ready) {
        // Cleared before the teardown, so that hookPresent and overlayWndProc no longer call into
        // an overlay that is going away.
        a.ready = false;
        overlayShutdown();
        if (a.device && g_realPresent)
            writeSlot(a.device, kPresentSlot, reinterpret_cast<void*>(g_realPresent));
        if (a.device && g_realReset)
            writeSlot(a.device, kResetSlot, reinterpret_cast<void*>(g_realReset));
    }
    // Always: a close that came back to this procedure would loop.
    if (a.window && a.gameProc)
        SetWindowLongPtrW(a.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(a.gameProc));
    // Null marks the window as handed back: a second call finds ready false and no procedure, and
    // changes nothing.
    a.gameProc = nullptr;
}

/*
 * Shows a modeless dialog for the screen mode and runs its own message loop until the dialog is
 * gone. Window messages reach startupDlgProc while pads are polled in the same loop, and either
 * route can close the dialog. Closing clears dialogHwnd, and that null handle is what ends the
 * loop. The choice goes into g_mother.config, the outcome into the window's modeFlags.
 */
#include "core/startdlg.h"

#include "core/mother.h"
#include "core/pad.h"
#include "core/screenmode.h"
#include "core/window.h"

namespace {

// A radio button position from 0 to 9, not a screen mode; dialogIdOfMode links modes to buttons.
int g_cursor = 0;
bool g_disabled[10];

void closeDialog()
{
    WindowInf& w = g_mainWindow;
    DestroyWindow(w.dialogHwnd);
    w.dialogHwnd = nullptr;
}

void confirm()
{
    // The controls must be read first, because they go away with the window.
    storeStartupChoice();
    g_mainWindow.modeFlags &= ~(kModeDialogCancelled | kModeDialogOpen);
    closeDialog();
}

// The close box, and Esc as in every dialog: the program ends.
void cancel()
{
    WindowInf& w = g_mainWindow;
    // Marks a cancel only while the dialog counts as open, so an earlier confirm is not turned
    // into one.
    if ((w.modeFlags & (kModeDialogCancelled | kModeDialogOpen)) == kModeDialogOpen)
        w.modeFlags = (w.modeFlags | kModeDialogCancelled) & ~kModeDialogOpen;
    closeDialog();
}

void checkCursor()
{
    CheckRadioButton(g_mainWindow.dialogHwnd, kDialogFirstRadio, kDialogLastRadio,
                     kDialogFirstRadio + g_cursor);
}

} // namespace

int isKeyDown(int vk)
{
    BYTE keys[256];
    if (vk < 0 || vk > 255 || !GetKeyboardState(keys))
        return 0;
    // The result is 0x80 or 0, not 1: the high bit of a key state means held, the low bit is the
    // toggle.
    return keys[vk] & 0x80;
}

void storeStartupChoice()
{
    WindowInf& w = g_mainWindow;
    ConfigInf& cfg = g_mother.config;
    if (IsDlgButtonChecked(w.dialogHwnd, kDialogAskBox) == BST_CHECKED)
        cfg.flags |= ConfigInf::kFlagStartupDialog;
    else
        cfg.flags &= ~ConfigInf::kFlagStartupDialog;
    for (int mode = 0; mode < kScreenModeCount; ++mode) {
        if (IsDlgButtonChecked(w.dialogHwnd, dialogIdOfMode(mode)) == BST_CHECKED) {
            cfg.screenMode = static_cast<uint8_t>(mode);
            cfg.windowSetting = static_cast<uint8_t>(sizeClassOfMode(mode));
            return;
        }
    }
}

INT_PTR CALLBACK startupDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM)
{
    WindowInf& w = g_mainWindow;
    ConfigInf& cfg = g_mother.config;
    switch (msg) {
    case WM_INITDIALOG:
        // This message arrives inside CreateDialogParamW, before dialogHwnd is set, so the case
        // works on dlg.
        if (cfg.flags & ConfigInf::kFlagStartupDialog)
            CheckDlgButton(dlg, kDialogAskBox, BST_CHECKED);
        CheckRadioButton(dlg, kDialogFirstRadio, kDialogLastRadio, dialogIdOfMode(cfg.screenMode));
        w.modeFlags = (w.modeFlags & ~kModeDialogCancelled) | kModeDialogOpen;
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == kDialogPlay) {
            confirm();
            return 1;
        }
        // The dialog manager turns Esc into the cancel command.
        if (LOWORD(wParam) == IDCANCEL) {
            cancel();
            return 1;
        }
        return 0;
    case WM_CLOSE:
        cancel();
        return 1;
    default:
        return 0;
    }
}

void runStartupDialog()
{
    WindowInf& w = g_mainWindow;
    // 0xA0 and 0xA2 are left Shift and left Ctrl: holding either brings up the dialog even when
    // the setting is off.
    if (!(g_mother.config.flags & ConfigInf::kFlagStartupDialog) && !isKeyDown(0xA0) &&
        !isKeyDown(0xA2))
        return;

    g_cursor = 0;
    for (bool& d : g_disabled)
        d = false;
    const int id = isJapaneseLocale() ? kDialogJapanese : kDialogEnglish;
    w.dialogHwnd =
        CreateDialogParamW(w.hInstance, MAKEINTRESOURCEW(id), nullptr, startupDlgProc, 0);

    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &dm);
    dialogDisabledPositions(static_cast<int>(dm.dmPelsWidth), static_cast<int>(dm.dmPelsHeight),
                            g_disabled);
    if (w.dialogHwnd) {
        for (int i = 0; i < 10; ++i)
            if (g_disabled[i])
                EnableWindow(GetDlgItem(w.dialogHwnd, kDialogFirstRadio + i), FALSE);
        // The pad cursor starts at the button WM_INITDIALOG checked for the configured mode, or
        // stays at 0 if none is checked.
        for (int i = 0; i < 10; ++i) {
            if (IsDlgButtonChecked(w.dialogHwnd, kDialogFirstRadio + i) == BST_CHECKED) {
                g_cursor = i;
                break;
            }
        }
        ShowWindow(w.dialogHwnd, SW_SHOW);
    }

    for (;;) {
        pollDialogPads();
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Play or Esc can destroy the dialog inside this call; the next pass then finds the
            // null handle and returns.
            if (w.dialogHwnd && IsDialogMessageW(w.dialogHwnd, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (w.dialogHwnd) {
            const PadStateInf& menu = *g_padStates[2];
            if (menu.pressed & (kButtonShot | kButtonEnter)) {
                confirm();
                return;
            }
            if (((menu.pressed | menu.repeatFast) & kButtonDown) && g_cursor < 9) {
                g_cursor = dialogMoveCursor(g_cursor, +1, g_disabled);
                checkCursor();
            }
            if (((menu.pressed | menu.repeatFast) & kButtonUp) && g_cursor > 0) {
                g_cursor = dialogMoveCursor(g_cursor, -1, g_disabled);
                checkCursor();
            }
        }
        if (!w.dialogHwnd)
            return;
        // The loop cannot block on messages, since pads must be polled too, so this sleep keeps it
        // from spinning.
        Sleep(6);
    }
}

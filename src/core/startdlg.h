// The start-up dialog: the user picks one of the ten screen modes and whether
// to be asked at every start. Mouse and keyboard go through the system's
// dialog handling, pads through the game's button records.
#pragma once

#include <windows.h>

enum : int {
    kDialogJapanese = 203,
    kDialogEnglish = 204,
    kDialogAskBox = 202,
    kDialogPlay = 206,
};

void runStartupDialog();
INT_PTR CALLBACK startupDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
void storeStartupChoice();
int isKeyDown(int vk);

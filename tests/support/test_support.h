#pragma once
// What several test programs share: folders of their own, the program's own
// folder, a hidden window and the sound sink that receives everything
// DirectSound plays (an ALSA file of 32-bit float stereo at 48 kHz, as Wine's
// mixer writes it).

#include <windows.h>

#include <string>
#include <vector>

// Removes a folder and everything in it.
void removeTree(const std::wstring& dir);
// A new, empty folder of this run (process ids repeat between runs).
std::wstring newTempFolder(const wchar_t* prefix);
// The folder the running test program is in.
std::wstring folderOfThisProgram();
// A path in the Shift-JIS form the game's file functions take.
std::string shiftJis(const std::wstring& w);
// Ties a started process to this program: it ends when this program ends,
// also when ctest ends this program at its time-out, so no game of a killed
// run is left holding the game's one-copy lock against the retry's games.
void endWithThisProgram(HANDLE process);
// Starts this program again from a copy of it in `folder` (test programs
// write their demo archives beside themselves) with `args`, its output in
// folder\log.txt; the copy ends with this program. The caller sets what the
// copy reads from the environment around the call.
bool startCopyOfThisProgram(const std::string& folder, const std::string& args,
                            PROCESS_INFORMATION* pi);

// A top-level window that is never shown.
HWND makeHiddenWindow(int width, int height);

constexpr int kSinkRate = 48000;
constexpr int kSinkFrameBytes = 8; // two floats

// The sink's Windows path; empty when the test bed has no sink.
std::wstring sinkPath();
// Interleaved left/right samples from a byte offset to the end (or `to`).
std::vector<float> sinkSamples(long long from, long long to = -1);

// The manual: a list of 13 pages, each a picture from the data archive shown
// on a sprite, with paging. Opened by the title (and the pause menu), which
// deletes it once its closed flag is set. Its sprite file and its pictures are
// read on the supervisor's shared worker; a file that cannot be read closes
// the manual (or shows an empty page) rather than leaving its opener waiting.
#pragma once

#include "core/funcchain.h"
#include "core/menuselect.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct SprtGroupTexInf;

class HelpInf : public TaskInf {
public:
    static constexpr int kSlot = 47;
    static constexpr int kPages = 13;
    static constexpr int kPageScript = 13;
    // The texture entry of help.anm that each page's picture replaces.
    static constexpr int kPageEntry = 1;
    enum Phase : int { kStarting = 0, kRunning = 1, kClosing = 2 };
    enum Sub : int { kList = 0, kChoose = 1, kLoading = 2, kReady = 3, kShowing = 4, kTurning = 5 };

    // Makes the task (disabled) and starts loading its sprite file; null
    // when out of memory.
    static HelpInf* create();
    HelpInf();
    ~HelpInf() override;

    static int update(void* owner);
    int frame();

    void startPageLoad();
    void showPicture();
    void placeEntries();
    void createEntries();
    void releaseEntries();
    SprtGroupTexInf* pageTexture() const;

    TimerInf timer{};
    int32_t phase = kStarting;
    int32_t subState = kList;
    MenuSelectInf pageCursor;
    SprtID entries[kPages];
    SprtID page;
    std::atomic<int32_t> closed{0};
    float position = 0.0f;
    uint8_t* picture = nullptr;
    size_t pictureSize = 0;
    std::atomic<int32_t> pictureReady{0};
    char fileName[128] = {};
};

extern HelpInf* g_helpInf;

// Deletes the manual if there is one.
void destroyHelp();

// The file name of page n (1..13).
void helpPageName(char* out, size_t size, int page);
// Puts a page's picture (or nothing: an empty page) into a texture entry;
// true when a picture was drawn into it.
bool loadHelpPicture(SprtGroupTexInf* tex, const uint8_t* data, size_t size);

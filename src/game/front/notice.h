// An unlock notice: two lines saying what has become selectable, shown by
// the title before its menus take input. Its sprite file is read on the
// supervisor's shared worker; a file that cannot be read finishes the notice
// at once so that the title never waits for it.
#pragma once

#include "core/funcchain.h"
#include "core/menuselect.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"

#include <atomic>
#include <cstdint>

class NoticeInf : public TaskInf {
public:
    static constexpr int kSlot = 47;
    static constexpr int kSecondSlot = 57;
    static constexpr int kNotices = 24;
    static constexpr int kSprites = 8;
    enum Phase : int { kStarting = 0, kShowing = 1, kClosing = 2 };

    // Makes the notice (disabled) and starts loading its sprite file; null
    // when out of memory.
    static NoticeInf* create(int notice);
    NoticeInf();
    ~NoticeInf() override;

    static int update(void* owner);
    int frame();
    void createSprite(int n);

    TimerInf timer{};
    int32_t phase = kStarting;
    int32_t subState = 0;
    MenuSelectInf cursor;
    SprtID sprites[kSprites];
    std::atomic<int32_t> finished{0};
    int32_t notice = 0;
};

extern NoticeInf* g_noticeInf;

// Two Shift-JIS lines per notice: 1-13 story mode, 14-22 VS mode, 23 the
// online mode.
extern const char* const NoticeTextTable[NoticeInf::kNotices][2];

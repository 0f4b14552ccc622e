// The achievement pop-up: a frame with two lines of text, "『name』" and the
// line that says it was earned, shown for 240 frames per achievement while
// unlocks are queued; the task deletes itself after the last one. And the
// loading of the achievements' sprite file and text table.
#pragma once

#include "core/funcchain.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"
#include "game/base/intqueue.h"
#include "game/base/trophytext.h"

struct SprtGroupInf;
struct RandInf;

class TrophyInf : public TaskInf {
public:
    static constexpr int kSlot = 55;
    static constexpr int kQueueCapacity = 60;
    static constexpr int kShowFrames = 240;
    enum : int32_t { kWaiting = 0, kShowing = 1, kEnding = 2 };

    ~TrophyInf() override;
    static int update(void* owner);
    static int draw(void* owner);

    void setState(int state);

    SprtGroupInf* file = nullptr;
    IntQueueInf queue{};
    int32_t previousState = kWaiting;
    int32_t state = kWaiting;
    TimerInf timer{};
    SprtID frame, line1, line2;

private:
    friend TrophyInf* unlockTrophy(int id);
    TrophyInf() = default;
    void showNext();
    void deleteSprites();
};

extern TrophyInf* g_trophyInf;

// "trophy.anm" into its slot and "trophy.txt" into the table; the filler
// bytes of the table come from `filler`. 0, or -1 (logged) when the sprite
// file is missing.
int loadTrophyData(RandInf& filler);
// Ends the pop-up task if it exists.
void deleteTrophyPopups();

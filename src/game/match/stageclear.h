// The end of a story stage and the stage-clear screen between two stages.
// endStage (declared in game/base/matchlink.h) freezes the game and opens the
// screen on stages 0 to 5, or starts the end of the run on the last stage and
// books what a cleared story earns in the progress record. The screen shows
// the card the rival's character offers, adds it to side 0's hand once
// confirmed, fades out and asks for the next stage.
#pragma once

#include "core/funcchain.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"
#include "game/base/matchlink.h"

#include <cstdint>

struct SprtGroupInf;

class StageClearInf : public TaskInf {
public:
    enum : int32_t { kStart = 1, kChoosing = 2, kShowing = 4, kLeaving = 6 };
    static constexpr int kLastStage = 6;
    static constexpr int kCardScript = 22;
    static constexpr int kCardFileSlot = 58;
    static constexpr int kBoxFrame = 40;
    static constexpr int kConfirmFrame = 120;
    static constexpr int kFadeFrame = 10;
    static constexpr int kNextStageFrame = 40;
    static constexpr int kNextStageScene = 12;

    // Replaces a screen that exists; the nodes run at once.
    static StageClearInf* create();
    ~StageClearInf() override;

    static int update(void* owner);
    static int draw(void* owner);

    SprtGroupInf* cardFile = nullptr;
    SprtID cardSprt;
    int32_t cardId = 0;
    int32_t state = kStart;
    TimerInf timer{};
    // The game task skips its frame while the screen shows.
    int32_t showing = 1;

private:
    StageClearInf() = default;
    // Whether the timer passed frame n in its last tick (or stands on it
    // from the start), so that no frame is missed at any game speed.
    bool reached(int n) const;
};

extern StageClearInf* g_stageClearInf;

void deleteStageClear();

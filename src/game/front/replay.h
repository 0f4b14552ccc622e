// The per-game view task: while a game exists it keeps the 16-bit view of
// every button record (the players' movement and shots read the views). It
// neither records nor plays anything back; the name is the game's own.
#pragma once

#include "core/funcchain.h"

struct PadStateInf;

class ReplayInf : public TaskInf {
public:
    ReplayInf() = default;
    ~ReplayInf() override;
    // Publishes the task and registers its calc node, disabled: 0, or -1.
    int init();
    // Enables the view step and clears player 1's view (a button held over a
    // round start reads as new there).
    void enable() override;
    // The views stay up to date while the task is disabled.
    void disable() override {}

    static int updateInputViews(void* owner);
};

extern ReplayInf* g_replayInf;

// One record's view step: previous = current, current = the low half of the
// record's button word, then the view's tracker.
void stepInputView(PadStateInf& pad);
// The view step of every record: the four local records and, while the
// online task exists, its two.
void updateAllInputViews();

// The frame pacing of the three presentation schemes, written against a
// small host so that the timing rules run the same on the real clock and
// device and on a test's fake clock.
#pragma once

#include "core/window.h"

struct PacingHost {
    virtual ~PacingHost() = default;
    virtual double clock() = 0;        // seconds
    virtual void sleepMs(int ms) = 0;  // a sleep at 1 ms timer resolution
    virtual bool waitsForVBlank() = 0; // full screen and no network task
    virtual bool inVBlank() = 0;       // true also when the query fails
    virtual void presentFrame() = 0;   // captures, Present and its recovery
    virtual void measureFrame() = 0;   // the frame-rate meter
    // The frame of the main loop: calc chain and, when the frame-skip
    // counter allows, drawing. Returns a FrameResult.
    virtual int runFrame() = 0;
};

enum FrameResult : int { kFrameDrawn = 0, kFrameQuit = 1, kFrameRestart = 2, kFrameNotDrawn = 3 };

constexpr double kFrameSeconds = 1.0 / 60.0;

// The fixed-step scheme: adapt the sleep after present, wait for the
// vertical blank in full screen, present, measure, sleep.
void presentFixedStep(WindowInf& w, PacingHost& host);
// The step of the sleep-table row from the planned sleep (ms) of this frame.
void adaptSleepRow(SleepRow& row, int planned);
// One loop turn of the two clock-driven schemes; 1 quit, 2 restart, 0 go on.
int runVsyncFrame(WindowInf& w, PacingHost& host, int pacingByte);
int runTimedFrame(WindowInf& w, PacingHost& host);
// The refresh grid of a windowed presentation that shows at most one frame
// per refresh: the time at which the frame ready at `now` may be shown,
// given the time the last one was. A frame more than a whole refresh late
// (or a clock that went back) is shown at once and starts the grid anew.
double nextRefreshMark(double lastMark, double now, double period);

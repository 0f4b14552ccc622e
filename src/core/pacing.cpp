/*
 * Decides when a frame is presented and how long the thread sleeps around it, reading time and
 * reaching the device through PacingHost. The fixed-step path adapts one sleep-table row from the
 * last present time, presents, then sleeps; the two clock-driven paths run the frame themselves
 * and hand a quit or restart result straight back. The time stamps in WindowInf carry over, so one
 * turn's present times steer the next.
 */
#include "core/pacing.h"

void WindowInf::resetSleepTable()
{
    const SleepRow rows[4] = {{15, 15, 0}, {12, 12, 0}, {12, 12, 0}, {8, 8, 0}};
    for (int i = 0; i < 4; ++i)
        sleepTable[i] = rows[i];
    pacingIndex = 0;
}

void adaptSleepRow(SleepRow& r, int planned)
{
    // Drop at once when frames get slower; grow by 1 ms per 15 frames.
    if (r.current >= planned) {
        r.current = planned > 0 ? planned : 0;
        r.counter = 0;
        return;
    }
    if (++r.counter >= 15) {
        if (r.current < r.maximum)
            ++r.current;
        r.counter = 0;
    }
}

double nextRefreshMark(double lastMark, double now, double period)
{
    const double next = lastMark + period;
    // With lastMark 1.00 and period 0.01, now 1.015 returns 1.01, but now 1.025 is past 1.02 and
    // returns itself.
    if (now < lastMark || now > next + period)
        return now;
    return next;
}

void presentFixedStep(WindowInf& w, PacingHost& h)
{
    const double now = h.clock();
    w.frameTime = now;
    // If 4 ms have passed since the last present, 16.67 - 4 - 2.5 truncates to a plan of 10 ms.
    const int planned = static_cast<int>((w.timeAfterPresent + kFrameSeconds - now) * 1000.0 - 2.5);
    const int index = (w.pacingIndex >= 0 && w.pacingIndex < 4) ? w.pacingIndex : 0;
    SleepRow& r = w.sleepTable[index];
    adaptSleepRow(r, planned);

    const double t = h.clock();
    if (w.timeBeforePresent > t)
        w.timeBeforePresent = t;
    // A frame 19 ms or more after the last mark skips the blank wait and gives up 1 ms of its
    // sleep instead.
    if (t - w.timeBeforePresent < 0.019) {
        if (h.waitsForVBlank()) {
            while (h.clock() - w.timeBeforePresent < 0.013)
                h.sleepMs(1);
            while (!h.inVBlank()) {
            }
        }
    } else if (r.current > 0) {
        --r.current;
    }

    w.timeBeforePresent = h.clock();
    h.presentFrame();
    h.measureFrame();
    if (r.current > 0)
        h.sleepMs(r.current);
    w.timeAfterPresent = h.clock();
}

int runVsyncFrame(WindowInf& w, PacingHost& h, int pacingByte)
{
    const int result = h.runFrame();
    if (result == kFrameQuit || result == kFrameRestart)
        return result;
    if (result == kFrameNotDrawn) {
        w.processTime = h.clock() - w.frameTime;
        return 0;
    }
    const double now = h.clock();
    w.frameTime = now;
    if (pacingByte == 1) {
        const double since = now - w.timeAfterPresent;
        if (since > 0 && since < kFrameSeconds) {
            const int ms =
                static_cast<int>((w.timeAfterPresent + kFrameSeconds - now) * 1000.0 - 3.5);
            if (ms > 0)
                h.sleepMs(ms);
        }
    }
    w.timeBeforePresent = h.clock();
    h.presentFrame();
    w.timeAfterPresent = h.clock();
    h.measureFrame();
    w.processTime = h.clock() - w.frameTime;
    return 0;
}

int runTimedFrame(WindowInf& w, PacingHost& h)
{
    const double now = h.clock();
    w.frameTime = now;
    // After a clock step back the old deadline could lie far ahead and idle the loop, so it is
    // pulled to now.
    if (now < w.lastLoopTime)
        w.nextFrameTime = now;
    w.lastLoopTime = now;
    if ((w.nextFrameTime - now) * 1000.0 >= 1.5)
        h.sleepMs(1);
    if (w.nextFrameTime >= w.frameTime)
        return 0;
    // Whole periods are skipped after a stall, so one late turn runs one frame, not a burst.
    while (w.nextFrameTime < w.frameTime)
        w.nextFrameTime += kFrameSeconds;
    const int result = h.runFrame();
    if (result == kFrameQuit || result == kFrameRestart)
        return result;
    if (result == kFrameDrawn) {
        h.presentFrame();
        h.measureFrame();
    }
    w.processTime = h.clock() - w.frameTime;
    return 0;
}

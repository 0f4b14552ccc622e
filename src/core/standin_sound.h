// Stand-in for the sound system until it exists: the supervisor runs its
// frame and the engine shuts it down; there is nothing to play yet.
#pragma once

struct SoundCtrlInf {
    // Carries out queued commands; non-zero while some remain.
    static int update() { return 0; }
    static void shutdown() {}
};

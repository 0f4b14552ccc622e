// The numbered locks of a native program: it has no lock table to switch on,
// so a lock taken does nothing, as in the game before WinMain switches its
// table on. Programs here run the engine's portable code on one thread.

#include "core/lock.h"

void lockEnter(int) {}

void lockLeave(int) {}

// Which button record drives a side's character.
#pragma once

#include "core/pad.h"

// While the network task's records are wired, the input task's assignment
// words pick the record (the local one for the own side, the remote one for
// the rival's), so that both machines read the same words for each side;
// otherwise a side reads record 0 or 1. Null for a side out of range or a
// record missing.
PadStateInf* sidePadState(int side);

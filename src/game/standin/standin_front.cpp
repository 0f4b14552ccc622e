/*
 * Each call stores its value in a field and also appends an entry to calls, so the log keeps the
 * order that the fields lose.
 */
#include "game/standin/standin_front.h"

int32_t g_standinCardMenusMade = 0, g_standinCardMenusDeleted = 0;

int AbilityMenuInf::init(const Vec3Inf& p, int m)
{
    ++g_standinCardMenusMade;
    pos = p;
    mode = m;
    calls.push_back({'i', m});
    return 0;
}

void AbilityMenuInf::setCharacter(int c)
{
    character = c;
    calls.push_back({'c', c});
}

void AbilityMenuInf::setActive(int on)
{
    active = on;
    calls.push_back({'a', on});
}

void AbilityMenuInf::setPad(PadStateInf* p)
{
    pad = p;
    calls.push_back({'p', 0});
}

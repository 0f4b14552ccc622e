/*
 * Defines the five callback tables and the guarded calls through them. Each call takes the
 * instance's index for its table, looks up the entry and runs it if there is one. Otherwise ticks
 * and draws give 0, a select gives back the sprite it was passed, and destroy and interrupt do
 * nothing.
 */
#include "core/sprite/sprtfuncs.h"

#include "core/sprite/sprtdraw.h"
#include "core/sprite/sprteffect.h"
#include "core/sprite/sprtinf.h"

// The special effects and render type 10 are here from the start; the game
// objects fill in their own entries (the effect task's and the head-up
// display's draw routines, the sprite-select routines) as they are built.
SprtTickFunc g_sprtTickFuncs[kSprtTickFuncs] = {
    nullptr,          effectScreenSwitchTick, effectSwarmTick,  effectTrailTick,
    tickRenderType10, effectSparkTick,        effectPillarTick, effectRibbonTick,
};
// Positions differ between tables: the spark ticks at index 5 but draws at 7. Moving an entry
// changes what the indices held by instances call.
SprtDrawFunc g_sprtDrawFuncs[kSprtDrawFuncs] = {
    nullptr, effectScreenSwitchDraw, effectNoDraw,    effectTrailDraw,  nullptr,
    nullptr, drawRenderType10,       effectSparkDraw, effectPillarDraw, effectRibbonDraw,
};
SprtDestroyFunc g_sprtDestroyFuncs[kSprtDestroyFuncs] = {
    nullptr,         effectScreenSwitchDestroy, effectSwarmDestroy, effectNoDestroy,
    effectNoDestroy, effectNoDestroy,           effectNoDestroy,
};
SprtInterruptFunc g_sprtInterruptFuncs[kSprtInterruptFuncs] = {
    nullptr,           effectScreenSwitchInterrupt, effectSwarmInterrupt,
    effectNoInterrupt, effectNoInterrupt,           effectNoInterrupt,
};
SprtSelectFunc g_sprtSelectFuncs[kSprtSelectFuncs];

namespace {

// N is deduced from the table, so the bound follows its size: for the ten draw entries, 9 is
// looked up while 0, 10 and -3 give null.
template <typename F, int N> F entry(F (&table)[N], int index)
{
    return index > 0 && index < N ? table[index] : nullptr;
}

} // namespace

int callSprtTickFunc(SprtInf* s)
{
    SprtTickFunc f = entry(g_sprtTickFuncs, s->tickFunc);
    return f ? f(s) : 0;
}

int callSprtDrawFunc(SprtInf* s)
{
    SprtDrawFunc f = entry(g_sprtDrawFuncs, s->drawFunc);
    return f ? f(s) : 0;
}

void callSprtDestroyFunc(SprtInf* s)
{
    if (SprtDestroyFunc f = entry(g_sprtDestroyFuncs, s->destroyFunc))
        f(s);
}

void callSprtInterruptFunc(SprtInf* s, int n)
{
    if (SprtInterruptFunc f = entry(g_sprtInterruptFuncs, s->interruptFunc))
        f(s, n);
}

int callSprtSelectFunc(SprtInf* s, int sprite)
{
    SprtSelectFunc f = entry(g_sprtSelectFuncs, s->selectFunc);
    return f ? f(s, sprite) : sprite;
}

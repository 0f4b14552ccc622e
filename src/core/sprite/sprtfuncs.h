// The five callback tables of sprite instances (tick, draw, destroy,
// interrupt, sprite-select). An instance holds an index into each; 0 is none,
// and an empty entry or an index beyond its table calls nothing.
#pragma once

#include <cstdint>

struct SprtInf;

using SprtTickFunc = int (*)(SprtInf* s);
using SprtDrawFunc = int (*)(SprtInf* s);
using SprtDestroyFunc = void (*)(SprtInf* s);
using SprtInterruptFunc = void (*)(SprtInf* s, int n);
using SprtSelectFunc = int (*)(SprtInf* s, int sprite);

constexpr int kSprtTickFuncs = 8;
constexpr int kSprtDrawFuncs = 10;
constexpr int kSprtDestroyFuncs = 7;
constexpr int kSprtInterruptFuncs = 6;
constexpr int kSprtSelectFuncs = 6;

extern SprtTickFunc g_sprtTickFuncs[kSprtTickFuncs];
extern SprtDrawFunc g_sprtDrawFuncs[kSprtDrawFuncs];
extern SprtDestroyFunc g_sprtDestroyFuncs[kSprtDestroyFuncs];
extern SprtInterruptFunc g_sprtInterruptFuncs[kSprtInterruptFuncs];
extern SprtSelectFunc g_sprtSelectFuncs[kSprtSelectFuncs];

// Each calls the entry when the index names one; the tick returns its result
// (0 without a callback), the select returns the sprite to use.
int callSprtTickFunc(SprtInf* s);
int callSprtDrawFunc(SprtInf* s);
void callSprtDestroyFunc(SprtInf* s);
void callSprtInterruptFunc(SprtInf* s, int n);
int callSprtSelectFunc(SprtInf* s, int sprite);

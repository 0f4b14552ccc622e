// The seven special effects that the effect task puts on sprite instances:
// screen switch, swarm, two trails, spark, pillar and ribbon. Each keeps its
// state in the instance's extra-data block and runs through the callback
// tables (tick, draw, destroy, interrupt).
#pragma once

#include "core/sprite/sprtinf.h"
#include "core/sprite/sprtscene.h"

#include <cstdint>

struct SprtGroupInf;
struct SprtInf;

// The effect task's files per side: "effect.anm" and "screenswitch.anm". The
// effect task fills them in; until it exists they stay null and the effects
// that need them make nothing.
struct SprtEffectFilesInf {
    SprtGroupInf* effect[2];
    SprtGroupInf* screenSwitch[2];
};
extern SprtEffectFilesInf g_sprtEffectFiles;

using SprtEffectInitFunc = int (*)(SprtInf* s, const effectSpawnRecord* rec, int side);

// One row of the effect kinds: the file and script of the instance, its
// initialisation and the four callback indices it is given.
struct SprtEffectKindInf {
    const char* file;
    int script;
    SprtEffectInitFunc init;
    int tick, draw, destroy, interrupt;
};
extern const SprtEffectKindInf g_sprtEffectKinds[kEffectKinds];

// Initialises `s` as an effect of `kind` and gives it the kind's callback
// indices; -1 for a kind outside the table.
int spawnSprtEffect(SprtInf* s, int kind, const effectSpawnRecord* rec, int side);

// The callbacks, as the tables hold them.
int effectScreenSwitchTick(SprtInf* s);
int effectSwarmTick(SprtInf* s);
int effectTrailTick(SprtInf* s);
int effectSparkTick(SprtInf* s);
int effectPillarTick(SprtInf* s);
int effectRibbonTick(SprtInf* s);
int effectScreenSwitchDraw(SprtInf* s);
int effectNoDraw(SprtInf* s);
int effectTrailDraw(SprtInf* s);
int effectSparkDraw(SprtInf* s);
int effectPillarDraw(SprtInf* s);
int effectRibbonDraw(SprtInf* s);
void effectScreenSwitchDestroy(SprtInf* s);
void effectSwarmDestroy(SprtInf* s);
void effectNoDestroy(SprtInf* s);
void effectScreenSwitchInterrupt(SprtInf* s, int n);
void effectSwarmInterrupt(SprtInf* s, int n);
void effectNoInterrupt(SprtInf* s, int n);

// The private state of the kinds that tests look into.
struct EffectTrailBlock {
    Vec2Inf points[64];
    uint32_t colours[64];
    float heading;
    TimerInf timer;
    int32_t side;
};
struct EffectSwarmBlock {
    SprtID children[200];
    Vec3Inf ends[200];
    Vec3Inf tangents[200];
    int32_t states[200];
    Vec3Inf centreB, centreA, emitter;
    TimerInf spawn;
};

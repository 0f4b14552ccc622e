// Effects: one task per side (slot 10 of the side's row) that holds the
// effect sprite files, turns sprites into the special effects by kind and
// keeps a ring of sprites that enemy scripts track; and MeshInf, a grid of
// strip sprites that the stage background, the title and bosses bend.
//
// The loading screen makes both sides' tasks once per run; sprite
// instruction 508 reaches EffectInf::spawnEffect of the instance's side.
#pragma once

#include "core/funcchain.h"
#include "core/sprite/sprtinf.h"
#include "core/sprite/sprtscene.h"
#include "core/sprite/sprtvertex.h"
#include "core/thread.h"
#include "core/vecmath.h"

#include <cstdint>

struct SideTaskRow;
struct SprtGroupInf;

class EffectInf : public TaskInf {
public:
    static constexpr int kRingSize = 1024;
    static constexpr uint32_t kTrackedBit = 0x80000000u;
    static constexpr int kEffectSlot = 8;
    static constexpr int kBulletSlot = 7;
    static constexpr int kScreenSwitchSlot = 56;

    static EffectInf* create(int side);
    ~EffectInf() override;
    int init(int side);

    // Turns `existing` (or, when null, a new sprite of the kind's file and
    // script) into an effect of `kind` 0..6 starting at `rec`; writes its
    // handle to `out` (0 when nothing was made) and returns `out`.
    SprtID* spawnEffect(SprtID* out, int kind, const effectSpawnRecord* rec, SprtInf* existing);
    // Kind 0 on the UI list with the script's own layer.
    SprtID* spawnDefaultEffect(SprtID* out);
    // Each stores the sprite in a free ring slot; slot | kTrackedBit, or 0
    // when nothing was made or every slot holds a live sprite.
    uint32_t spawnTracked(int kind, const effectSpawnRecord* rec);
    uint32_t trackSprt(SprtID id);
    // The first slot after the cursor that is empty or whose sprite is gone
    // (cleared), the cursor left on it; -1 when all hold live sprites.
    int findFreeSlot();
    // Marks every sprite of the effect and bullet files for deletion.
    void clearAll();

    // All three files loaded; a file failed (the task still runs, and
    // spawns that need a missing file make nothing).
    bool isLoaded() const { return loaded != 0; }
    bool hasFailed() const { return failed != 0; }

    static int calc(void* owner);
    static int draw(void* owner);

    SprtGroupInf* effectFile;       // "effect.anm", slot 8
    SprtGroupInf* bulletFile;       // "bullet.anm", slot 7
    SprtGroupInf* screenSwitchFile; // "screenswitch.anm", slot 56
    int32_t words[2];
    SprtID ring[kRingSize];
    int32_t cursor;
    ThreadInf thread; // never started
    int32_t loaded;
    int32_t failed;
    int32_t badKindLogged; // kinds from scripts: one line in the log is enough
    int32_t side;
    SideTaskRow* row;

private:
    EffectInf();
    SprtGroupInf* fileOfKind(int kind) const;
};

// The effect routine of a side's sprites: sprite instruction 508 and the
// bullets' cancel effects reach EffectInf::spawnEffect through it.
void spawnSideEffect(int side, int kind, const effectSpawnRecord* rec, SprtInf* sprt);

// A grid of columns x points vertices drawn as columns - 1 strip sprites
// (one per pair of neighbouring columns) that refresh from the grid before
// each draw. Owners write `vertices` (colour, depth) after a layout.
class MeshInf {
public:
    MeshInf() = default;
    ~MeshInf();
    MeshInf(const MeshInf&) = delete;
    MeshInf& operator=(const MeshInf&) = delete;

    // 0, or -1 when the grid cannot be made (fewer than one column or point,
    // or no memory). With `frame`, a frame sprite of the screen width too.
    int init(int columns, int points, int frame, int side);
    // Lays the grid over a rectangle of the side's playfield (playfield
    // units), or of the screen (pixels); `positions` get where each vertex
    // lands, the texture coordinates those positions over the screen size. A
    // grid of fewer than two columns or points is not laid out.
    void layoutFieldRect(float x, float y, float width, float height);
    void layoutScreenRect(float x, float y, float width, float height);
    // Copies the grid into the strip sprites.
    void refreshStrips();
    sprtVERTEXC* vertexAt(int column, int point) { return &vertices[column * points + point]; }

    int32_t columns = 0;
    int32_t points = 0;
    SprtID* stripIds = nullptr;
    SprtInf** strips = nullptr;
    sprtVERTEXC* vertices = nullptr; // columns x points, column by column
    Vec3Inf* positions = nullptr;
    SprtID frameSprt;
    int32_t side = 0;
    SideTaskRow* row = nullptr;

private:
    void layout(float x, float y, float width, float height, float toView);
};

// Draw routine 4 of the sprite callbacks: refreshes the strips of the mesh
// that owns the instance.
int meshDrawStrips(SprtInf* s);

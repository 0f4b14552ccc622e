// The sprite manager: the pool of 32768 instances with its heap fallback, the
// per-side instance lists, the 32-bit handles and the 64 slots of loaded .anm
// files. One instance, made by WinMain after the device (g_sprtCtrl).
//
// Threads: loader threads create instances and load files while the main loop
// runs. Creation, list walks and every handle operation hold lock 9; the lock
// nests per thread, so a tick that creates children proceeds.
#pragma once

#include "core/sprite/sprtgroup.h"
#include "core/sprite/sprtinf.h"
#include "core/sprite/sprtvertex.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

struct IDirect3DTexture9;
struct IDirect3DSurface9;
struct IDirect3DVertexBuffer9;
struct funcChainInf;
struct FuncCtrlInf;

// An untextured screen vertex of the geometric shapes.
struct sprtVERTEXP {
    float x, y, z, rhw;
    uint32_t color; // ARGB
};
static_assert(sizeof(sprtVERTEXP) == 20);

// A vertex of the 3D quad buffer.
struct sprtVERTEXQ {
    float x, y, z, u, v;
};
static_assert(sizeof(sprtVERTEXQ) == 20);

// The two vertex arrays that fill up linearly through a drawn frame.
struct SprtBatchInf {
    static constexpr int kQuadVertices = 262144;
    static constexpr int kPlainVertices = 65536;
    sprtVERTEXC quads[kQuadVertices];
    sprtVERTEXP plain[kPlainVertices];
};

// What the renderer sent to the device since the counters were last cleared.
struct SprtDrawStatsInf {
    uint32_t drawCalls;
    uint32_t quadsDrawn;
    uint32_t quadsDropped;
    uint32_t viewSetups;
};

// One side's instances: the game list (ticked while the game runs), the UI
// list (ticked always), and the draw list a draw layer fills and empties.
struct SprtListInf {
    ListHeadInf game;
    ListHeadInf ui;
    ListHeadInf draw;

    void init();
    // One tick of one list; callers hold lock 9.
    void tickGame();
    void tickUi();
    // Each links the instance in, gives it a new id and returns that id.
    SprtID append(SprtInf* s);
    SprtID prepend(SprtInf* s);
    SprtID appendUi(SprtInf* s);
    SprtID prependUi(SprtInf* s);
    // Frees every instance of the game list and then of the UI list.
    void clear();
};

// A request to copy part of the back buffer into an .anm texture.
struct SprtCaptureInf {
    int32_t slot; // -1 = idle
    int32_t entry;
    int32_t dstX, dstY, dstWidth, dstHeight;
    int32_t srcX, srcY, srcWidth, srcHeight;
};

// One pool slot: the instance and its node in the free list.
struct SprtSlotInf {
    SprtInf sprt;
    ListLinkInf node;
    uint8_t inUse;
    int32_t index;
};

// createSprt flags.
enum : uint32_t {
    kCreatePlayfield = 0x1,  // the position is in playfield coordinates
    kCreateFront = 0x2,      // insert at the front of the list
    kCreateUi = 0x4,         // the UI list: keeps running while paused
    kCreateKeepEntity = 0x8, // no position: keep the template's entity position
    kCreateRightSide = 0x10,
};

struct SprtCtrlInf {
    static constexpr int kPoolSize = 32768;
    static constexpr int kGroupSlots = 64;
    static constexpr int kHeapSlot = 0x7fff;
    static constexpr int kLayerPasses = 46;

    // The renderer's state cache; the drawing code keeps it, and code that
    // sets device states itself invalidates what it touched.
    uint8_t stageMode;
    uint8_t blendMode;
    uint8_t vertexMode;
    uint8_t filter;
    uint8_t addressU, addressV;
    uint8_t fogCache;
    int32_t textureKey; // -1 none
    const SprtDataInf* lastSprite;
    SprtCaptureInf captures[4];
    // Handed over by the views: the screen offset and origin of the current
    // view and the per-side sprite offset.
    float screenOffsetX, screenOffsetY;
    float originX, originY;
    float sideOffsetX, sideOffsetY;
    SprtInf defaultSprt; // what handle accessors return for a gone instance
    int32_t viewKey;
    int32_t curSide; // side of new instances whose flags do not say
    SprtListInf lists[2];
    SprtSlotInf* pool; // kPoolSize slots
    // The handle of each slot's live instance (0 when free), packed apart
    // from the instances: a look-up then reads one small table that stays in
    // the cache instead of two lines of an instance record.
    std::atomic<uint32_t>* slotIds;
    ListHeadInf freeList;
    // Loader threads publish files here while the main thread pumps them.
    std::atomic<SprtGroupInf*> groups[kGroupSlots];
    uint32_t serial; // last handle serial handed out (17 bits)

    // The renderer: the world matrix of the last 3D sprite, the rest of the
    // state cache, the 3D quad buffer, the scratch quad that the corner
    // computations fill, and the batch positions.
    SprtMatrix worldMatrix;
    uint32_t texFactor;
    IDirect3DVertexBuffer9* quadBuffer;
    sprtVERTEXQ quadTemplate[4];
    sprtVERTEXC scratch[4];
    SprtBatchInf* batch;
    int32_t quadCount; // quads waiting
    int32_t quadWrite, quadStart;
    int32_t plainWrite, plainStart;
    // Global colour modulation: blue, green, red, alpha factors (128 = 1.0).
    uint8_t modulate[4];
    uint32_t modulateOn;
    SprtDrawStatsInf stats;
    // The chain nodes, for taking them out again when the manager goes
    // before the chains do.
    funcChainInf* nodes[48];
    FuncCtrlInf* nodeChains;
    // The layer passes' index of the lists: per side, list (game, UI) and
    // draw layer, the live instances in list order. Built by a frame's
    // first pass and again by any pass after an instance entered or left a
    // list (listChanges counts those, under lock 9).
    static constexpr int kIndexedLayers = 52;
    std::vector<SprtInf*> layerIndex[2][2][kIndexedLayers];
    uint32_t listChanges;
    uint32_t indexedChanges;

    SprtCtrlInf();
    ~SprtCtrlInf();
    SprtCtrlInf(const SprtCtrlInf&) = delete;
    SprtCtrlInf& operator=(const SprtCtrlInf&) = delete;

    SprtInf* allocSprt();
    void freeSprt(SprtInf* s);
    // By address: slot 32767 carries the heap instances' slot bits too.
    bool isPooled(const SprtInf* s) const
    {
        const char* p = reinterpret_cast<const char*>(s);
        const char* b = reinterpret_cast<const char*>(pool);
        return p >= b && p < b + sizeof(SprtSlotInf) * kPoolSize;
    }
    uint32_t nextSerial();
    SprtInf* findSprt(uint32_t id);
    void deleteSprtTree(SprtInf* s);
    void deleteSprtTree(SprtID id);
    void deleteSprtsOfGroup(SprtGroupInf* group);
    void setSprtSide(int side) { curSide = side; }

    // Loaded files.
    SprtGroupInf* loadAnim(int slot, const char* name);
    SprtGroupInf* postloadStep(SprtGroupInf* group);
    void unloadAnim(int slot);
    IDirect3DTexture9* getTexture(int key);
    SprtGroupInf* group(int slot) const
    {
        return slot >= 0 && slot < kGroupSlots ? groups[slot].load() : nullptr;
    }
    int createEntryTexture(SprtGroupInf* group, int entry);
    void releaseRenderTargets();
    void recreateRenderTargets();

    // Drawing one instance and the batch.
    int drawSprt(SprtInf* s);
    int pushQuad(SprtInf* s, int flags);
    void flushBatch();
    void beginFrame();
    void setBlendMode(const SprtInf* s);
    void setStageMode(int mode);
    void setVertexMode(int mode);
    void bindTexture(int key);
    int drawStrip(SprtInf* s, sprtVERTEXC* v, int count);
    int drawFan(SprtInf* s, sprtVERTEXC* v, int count);
    int drawPolyline(int count, float x, float y, const Vec2Inf* offsets, const uint32_t* colours);
    int drawShape(SprtInf* s);
    void buildSprtMatrix(SprtInf* s);
    int drawSprite3D(SprtInf* s, bool fog);
    int draw3DQuad(SprtInf* s);
    int draw3DStrip(SprtInf* s, const sprtVERTEX3D* v, int count);
    int drawFoggedBillboard(SprtInf* s);
    void createQuadVertexBuffer();
    void releaseQuadVertexBuffer();
    // The colour of a quad by the colour mode, with the parent's tint and the
    // global modulation; records the final colour.
    uint32_t quadColour(SprtInf* s);
    uint32_t modulated(uint32_t c) const;
    void setDiffuseArgs();
    void setTextureTransform(SprtInf* s, const SprtDataInf* d);
    // Room left in the untextured array.
    int plainRoom() const { return SprtBatchInf::kPlainVertices - plainWrite; }

    // Draw layers and the chain nodes.
    void registerNodes();
    void removeNodes();
    // Walks the lists for the instances of one layer (callers outside the
    // chain: layers drawn by other tasks, tests).
    int drawLayer(int layer);
    // Whether drawing the layer now would draw any instance.
    bool layerHasSprites(int layer);
    // One of the draw chain's layer passes (0..kLayerPasses-1, chain order):
    // draws its layer from the index, the same instances in the same order.
    int drawLayerPass(int pass);
    void buildLayerIndex();
    void setupLayerView(int layer, int side);
    static void collectForFree(SprtInf* s, ListHeadInf& collection);
    static int updateUiLists(void* owner);
    static int updateGameLists(void* owner);

    // Text and surfaces into textures.
    void printTextCentered(SprtInf* s, uint32_t textColor, uint32_t outlineColor, int fontType,
                           int spacing, const char* format, ...);
    void printTextRight(SprtInf* s, uint32_t textColor, uint32_t outlineColor, int fontType,
                        int spacing, const char* format, ...);
    void printTextAt(SprtInf* s, uint32_t textColor, uint32_t outlineColor, int fontType, int x,
                     int spacing, const char* format, ...);
    void copySurfaceToTexture(int slot, int entry, IDirect3DSurface9* source, const RECT* dst,
                              const RECT* src);
    // What setting the default render states does to the cache.
    void invalidateAfterReset();
    // What drawing with device states of one's own does to the cache.
    void invalidateAfterDirectDraw();
    // The same when the texture stage states were set too.
    void invalidateAfterStageDraw();
    // What the frame's first render phase (target cleared, views chosen
    // anew) does to the cache and the side offsets.
    void invalidateAtFrameStart();
    // Global colour modulation off, its factors neutral (128).
    void resetModulation();
    int postloadAnim();
};

extern SprtCtrlInf* g_sprtCtrl;

// Interrupt n to an instance and its direct children (not their children).
void interruptSprt(uint32_t id, int n);
// The same, ticking each receiver at once.
void interruptSprtNow(uint32_t id, int n);
SprtInf* findSprt(uint32_t id);
void setSprtSide(int side);

// Loads a file from a loader thread and waits until the main thread's pump
// has made its textures. An occupied slot answers with the file it holds.
SprtGroupInf* preloadAnim(int slot, const char* name);
// The same on the main thread: loads the file and makes its textures at once.
SprtGroupInf* loadAnimNow(int slot, const char* name);
// preloadAnim on a loader thread, loadAnimNow on the thread that made the
// manager (the one that pumps): a thread never waits for its own pump. An
// occupied slot answers with the file it holds either way.
SprtGroupInf* loadAnimAnyThread(int slot, const char* name);
// The pump: one texture step for the first file that has pending steps;
// 0, or -1 when the step failed.
int postloadAnim();
// Around a device reset: "@R" textures live in the default pool.
void releaseAnimRenderTargets();
void recreateAnimRenderTargets();
// Resets the sprite batch at the start of a drawn frame.
void beginSprtFrame();

// Which draw layer draws an instance of layer `layer` living in the game list
// or (ui) the UI list.
int effectiveDrawLayer(int layer, bool ui);

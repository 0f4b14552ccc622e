// The sprite manager: the pool of 32768 instances with its heap fallback, the
// per-side instance lists, the 32-bit handles and the 64 slots of loaded .anm
// files. One instance, made by WinMain after the device (g_sprtCtrl).
//
// Threads: loader threads create instances and load files while the main loop
// runs. Creation, list walks and every handle operation hold lock 9; the lock
// nests per thread, so a tick that creates children proceeds.
#pragma once

#include "core/sprtgroup.h"
#include "core/sprtinf.h"

#include <atomic>
#include <cstdint>

struct IDirect3DTexture9;

// One side's instances: the game list (ticked while the game runs), the UI
// list (ticked always), and the draw list a draw layer fills and empties.
struct SprtListInf {
    ListHeadInf game;
    ListHeadInf ui;
    ListHeadInf draw;

    void init();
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
    ListHeadInf freeList;
    // Loader threads publish files here while the main thread pumps them.
    std::atomic<SprtGroupInf*> groups[kGroupSlots];
    uint32_t serial; // last handle serial handed out (17 bits)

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

    // The sprite batch (drawn by the drawing code).
    void flushBatch();
    void createQuadVertexBuffer();
    void releaseQuadVertexBuffer();
    // What setting the default render states does to the cache.
    void invalidateAfterReset();
    // What drawing with device states of one's own does to the cache.
    void invalidateAfterDirectDraw();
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
// The pump: one texture step for the first file that has pending steps;
// 0, or -1 when the step failed.
int postloadAnim();
// Around a device reset: "@R" textures live in the default pool.
void releaseAnimRenderTargets();
void recreateAnimRenderTargets();
// Resets the sprite batch at the start of a drawn frame.
void beginSprtFrame();

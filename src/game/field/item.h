// Items: what cancelled bullets, scripts and players drop on a side. They
// rise, fall, are pulled towards the side's player and are collected when
// the player touches them; a collected cancel item raises the side's gauge
// maximum. One task per side in slot 3 of the side's row, with 16 records for
// general items (kinds 1..8, 16..19) and 300 for cancel items (kinds 9..14).
// The sprites come from the side's bullet file (sprite-file slot 7).
#pragma once

#include "core/funcchain.h"
#include "core/listlink.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstdint>

struct SideTaskRow;
struct StateHash;

enum ItemState : int32_t {
    kItemFree = 0,
    kItemFalling = 1,
    kItemRising = 2,
    kItemAttracted = 3,
    kItemAttractedSlowly = 4,
    kItemWaiting = 5, // a cancel item before its spawn delay is over
};

struct ItemDataInf {
    ListLinkInf link;
    ListHeadInf* home; // the free list the record returns to
    SprtInf sprt;      // main sprite
    SprtInf arrowSprt; // shown instead while the item is above the field
    SprtID extraSprt;
    Vec3Inf pos;
    Vec3Inf velocity;
    float launchSpeed;
    float angle;
    TimerInf age;
    int32_t state;
    int32_t kind; // 0..20
    // Cancel items: their kind; the others: 1 while the arrow is drawn.
    int32_t arrowWord;
    float attractSpeed;
    int32_t spawnDelay;
    int32_t poolWord; // ItemInf::cancelWord at the spawn
    int32_t callerWord;
    int32_t announceSound; // -1 none
    int32_t side;
    SideTaskRow* row;
};

class ItemInf : public TaskInf {
public:
    static constexpr int kGeneralItems = 16;
    static constexpr int kCancelItems = 300;
    static constexpr int kItems = kGeneralItems + kCancelItems;
    static constexpr int kBulletFileSlot = 7;

    static ItemInf* create(int side);
    ~ItemInf() override;
    // Switches on all three nodes.
    void enable() override;

    void reset();
    // Kind 0..20 (15 becomes 6; every tenth request of kind 20, counted by
    // difficulty + 1, makes a kind 2). `colour` is ARGB for the main sprite
    // (0xFFFFFFFF opaque white); `announceSound` -1 for none. Null when the
    // kind makes nothing or its records are all in use.
    ItemDataInf* spawnItem(int kind, const Vec3Inf* point, uint32_t colour, float angle,
                           float speed, int spawnDelay, int callerWord, int announceSound);
    // Adds the drop rate; every 100 gathered drops a cancel item at the point.
    void accumulateDrop(const Vec3Inf* point);
    // The live item nearest to the point within 120 units, or null.
    ItemDataInf* findNearestItem(const Vec3Inf* point);
    // The pool's words and each live item (the determinism tests' digest).
    void hashState(StateHash& h) const;

    static int calc(void* owner);
    // Draw passes: the first prepares the lower layer, the second draws.
    static int drawPrepare(void* owner);
    static int draw(void* owner);

    int32_t word0;
    funcChainInf* drawNode2;
    ItemDataInf items[kItems];
    ListHeadInf active;
    ListHeadInf generalFree;
    ListHeadInf cancelFree;
    float fallFactor; // 1.0 after reset; rises back by 0.1 a frame
    int32_t liveCount;
    int32_t spawnCounter; // every spawn request
    int32_t kind20Counter;
    int32_t widerDelayWord; // cleared each calc pass; selects wider cancel delays
    int32_t cancelWord;     // copied into cancel items
    int32_t dropRate;       // 100 after reset; scripts write it
    int32_t dropAccumulator;
    int32_t side;
    SideTaskRow* row;

private:
    ItemInf();
    ItemDataInf* takeCancelRecord();
    void startCancelItem(ItemDataInf* it, int kind, const Vec3Inf& point, float angle, float speed,
                         int callerWord, int announceSound);
    int cancelDelay() const;
    void announce(ItemDataInf* it);
    void release(ItemDataInf* it);
    void step(ItemDataInf* it);
    bool attractionHolds() const;
    void moveAttracted(ItemDataInf* it);
    bool collect(ItemDataInf* it);
};

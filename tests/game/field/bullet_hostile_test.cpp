// Emitters and behaviour lists no script should send (any field, NaN and
// infinite floats, lists that fire or jump to themselves), fired into both
// pools in batches, each batch run for 300 frames while the player moves and
// the queries cancel: no crash, every frame ends, and after each batch every
// record is on exactly one list in the state that list holds.
#include "field/bullet_support.h"
#include "field/hostile_support.h"

#include "game/field/effect.h"
#include "game/field/item.h"
#include "player/aura_support.h"
#include "game/player/aura.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

namespace {

// Emitters in all; the environment may ask for fewer on a slow machine.
int emitterCount()
{
    // An unset variable and text with no leading number both give n = 0, and negative counts fail
    // the same n > 0 check, so each of these falls back to 20000.
    const char* s = std::getenv("VEMO_BULLET_HOSTILE_EMITTERS");
    const int n = s ? std::atoi(s) : 0;
    return n > 0 ? n : 20000;
}
// At kBatch / 50 = 20 emitters a frame, a full batch is out after 50 frames and the other 250 let
// its bullets play on. The usual 20000 emitters make 20 batches, or 6000 frames.
constexpr int kBatch = 1000;
constexpr int kFramesPerBatch = 300;

// anyKind draws from this table by index, so a kind left out of it is met only by the rare raw
// generator word.
constexpr uint32_t kKinds[] = {
    kExBurst,       kExAppear,     kExAccelerate, kExTurn,  kExRelaunch,   kExBounce, kExImmunity,
    kExStayOutside, kExChangeLook, kExCancel,     kExSound, kExWrap,       kExFire,   kExJump,
    kExMoveTo,      kExSetMotion,  kExDrift,      kExBlend, kExReachSpeed, kExScale,  kExSnapshot,
    kExEnemy,       kExDrawGroup,  kExFreeze,     kExLaser, kExHitSize,    kExWait,   kExHome};

class BulletHostileTest : public BulletTest, protected HostileValues {
protected:
    BulletHostileTest() : HostileValues(20240612) {}

    // Also the special angle values (keep, aim, random and enemy aims).
    float anyAngle(float lo, float hi)
    {
        if (chance(85))
            return anyFloat(lo, hi);
        // One branch gives -999990, the other 999990 plus zero to four million: 999990, 1999990,
        // 2999990, 3999990 or 4999990. The spacing must match the special values exactly, or these
        // draws turn into ordinary large angles.
        return anyInt(0, 1) ? -999990.0f
                            : 999990.0f + static_cast<float>(anyInt(0, 4)) * 1000000.0f;
    }
    int32_t wildScriptInt(int lo, int hi)
    {
        // Sets bit 15 over a small number, so 5 becomes 0x8005 (32773), far outside the lo to hi
        // range the callers ask for.
        return chance(5) ? 0x8000 | anyInt(0, 40) : wildInt(lo, hi);
    }
    uint32_t anyKind()
    {
        if (chance(5))
            return static_cast<uint32_t>(rng());
        if (chance(5))
            return 0;
        // The upper bound of anyInt is inclusive, hence the - 1 that keeps the index inside the
        // table.
        return kKinds[anyInt(0, static_cast<int>(std::size(kKinds)) - 1)];
    }
    BulletExInf anyEntry(int at)
    {
        BulletExInf e;
        e.kind = anyKind();
        e.async = chance(20);
        e.r = anyAngle(-4, 4);
        e.s = anyAngle(-4, 4);
        e.t = anyAngle(-2, 2);
        e.u = anyAngle(-2, 2);
        e.a = wildScriptInt(-5, 60);
        e.b = wildScriptInt(-5, 30);
        e.c = wildInt(-5, 12);
        e.d = wildInt(-5, 4);
        e.subName = chance(2) ? "Hostile" : nullptr;
        // Lists that fire from or jump to themselves.
        if (e.kind == kExFire && chance(50))
            e.b = at;
        // Here a is the entry the jump goes to, so a = at makes the entry its own target. b runs
        // from -1 to 3 to cover negative, zero and small positive values.
        if (e.kind == kExJump && chance(50)) {
            e.a = at;
            e.b = anyInt(-1, 3);
        }
        return e;
    }
    BulletShooter anyShooter()
    {
        BulletShooter e;
        // Clearing comes first because the lines below overwrite only some of the fields, and the
        // entries from n on keep what clear() left in them.
        e.clear();
        e.type = static_cast<int16_t>(chance(90) ? anyInt(0, 47) : wildInt(-5, 60));
        e.colour = static_cast<int16_t>(chance(90) ? anyInt(0, 15) : wildInt(-5, 20));
        e.x = anyFloat(-200, 200);
        e.y = anyFloat(-100, 500);
        e.angle1 = anyAngle(-7, 7);
        e.angle2 = anyFloat(-1, 1);
        e.speed1 = anyFloat(-2, 6);
        e.speed2 = anyFloat(-2, 6);
        // Small counts start below zero so that empty and negative patterns are fired too. The
        // rare wild draw reaches up to 32767, the top of int16_t, and with both counts large the
        // product far exceeds the pool.
        e.countPerLayer = static_cast<int16_t>(chance(2) ? wildInt(-100, 32767) : anyInt(-2, 24));
        e.layerCount = static_cast<int16_t>(chance(2) ? wildInt(-100, 32767) : anyInt(-1, 5));
        e.aimMode = static_cast<uint16_t>(chance(95) ? anyInt(0, 12) : wildInt(13, 65535));
        e.flags = static_cast<uint32_t>(rng());
        e.shotSound = wildInt(-2, 80);
        e.secondSound = wildInt(-2, 80);
        // Entries are filled at 0 to n - 1 with n at most 24, so the ordinary range 0 to 23 may
        // still point past the filled ones, and the wild draw may miss the array on either side.
        e.firstEx = chance(90) ? anyInt(0, 23) : wildInt(-5, 30);
        e.slowAllowed = static_cast<uint8_t>(anyInt(0, 1));
        const int n = anyInt(0, 24);
        for (int i = 0; i < n; ++i)
            e.ex[i] = anyEntry(i);
        return e;
    }
    void anyQuery(BulletInf& p)
    {
        const Vec3Inf c{anyFloat(-200, 200), anyFloat(-100, 500), 0};
        const int reward = chance(80) ? anyInt(0, 4) : wildInt(-5, 9);
        const int limit = wildInt(-3, 50), effect = wildInt(-2, 4);
        // Seven equally likely draws; 6 lands in default, so a query added as a new case also
        // needs a higher upper bound here.
        switch (anyInt(0, 6)) {
        case 0:
            p.cancelAll(reward);
            break;
        case 1:
            p.cancelInRect(&c, anyFloat(0, 300), anyFloat(0, 300), anyFloat(-4, 4), reward, effect);
            break;
        case 2:
            p.cancelInStar(&c, anyFloat(0, 200), anyFloat(0, 200), anyFloat(-4, 4), wildInt(-3, 12),
                           reward, limit, effect);
            break;
        case 3:
            p.cancelInEllipse(&c, anyFloat(0, 200), anyFloat(0, 200), anyFloat(-4, 4), reward,
                              limit, effect);
            break;
        case 4:
            p.cancelInPolygon(&c, anyFloat(0, 200), anyFloat(-4, 4), wildInt(-3, 12), reward, limit,
                              effect);
            break;
        case 5:
            p.cancelInCircle(&c, anyFloat(0, 200), reward, limit, effect);
            break;
        default:
            p.cancelInCircleAll(&c, anyFloat(0, 200), reward);
            break;
        }
    }
    // Every record on exactly one list, in the state that list holds.
    void checkLists(const BulletInf& p)
    {
        // The counts also guard the walks: a chain that loops back on itself would exceed kBullets
        // and stop at the ASSERT_LE instead of hanging. A record cannot pass both walks, since one
        // demands the free state and the other forbids it. The sum then proves that none is lost,
        // for example 1400 free and 600 active for 2000.
        int onFree = 0, onActive = 0;
        for (ListLinkInf* l = p.freeList.head.next; l; l = l->next) {
            ASSERT_EQ(l->list, &p.freeList);
            ASSERT_EQ(static_cast<BulletDataInf*>(l->node)->state, kBulletFree);
            ASSERT_LE(++onFree, BulletInf::kBullets);
        }
        for (ListLinkInf* l = p.activeList.head.next; l; l = l->next) {
            ASSERT_EQ(l->list, &p.activeList);
            ASSERT_NE(static_cast<BulletDataInf*>(l->node)->state, kBulletFree);
            ASSERT_LE(++onActive, BulletInf::kBullets);
        }
        EXPECT_EQ(onFree + onActive, BulletInf::kBullets);
        EXPECT_EQ(p.records[BulletInf::kSentinel].state, kBulletSentinel);
        // Depth counts the open walks, so anything but 0 here means that an iterFirst went without
        // its iterEnd.
        EXPECT_EQ(p.activeList.depth, 0);
        EXPECT_EQ(p.freeList.depth, 0);
    }
};

TEST_F(BulletHostileTest, RandomEmittersAndListsKeepThePoolsWhole)
{
    ItemInf* items[2] = {ItemInf::create(0), ItemInf::create(1)};
    EffectInf* fx[2] = {EffectInf::create(0), EffectInf::create(1)};
    RoundTestAura auraObject;
    auraObject.radius = 40;
    auraObject.active = true;
    LendingAuraCtrl aura;
    aura.aura = &auraObject;
    // The row keeps a pointer to an object on this function's stack, which is why it is set back
    // to null before the test returns and TearDown runs.
    sideTaskRow(0)->auraCtrl = &aura;
    for (ItemInf* t : items)
        t->enable();
    const int total = emitterCount();
    int fired = 0, maxLive = 0;
    while (fired < total) {
        for (int f = 0; f < kFramesPerBatch; ++f) {
            // The batch's emitters go out over its first frames.
            for (int k = 0; k < kBatch / 50 && f < 50 && fired < total; ++k, ++fired) {
                const BulletShooter e = anyShooter();
                // Even numbers go to side 0 and odd ones to side 1, so each side gets half of
                // every full batch.
                BulletInf& p = *pools[fired % 2];
                // The value is a squared distance, so its ordinary range up to 4000 means a radius
                // of about 63. It is put back to 0 right after the shot, so that only this emitter
                // is subject to it.
                p.exclusionRadiusSq = chance(10) ? anyFloat(0, 4000) : 0.0f;
                p.shoot(&e);
                p.exclusionRadiusSq = 0.0f;
            }
            for (int s = 0; s < 2; ++s) {
                players[s]->pos = Vec3Inf{static_cast<float>(anyInt(-140, 140)),
                                          static_cast<float>(anyInt(200, 440)), 0};
                if (chance(3))
                    anyQuery(*pools[s]);
                if (chance(1))
                    pools[s]->setAuxFloats(anyFloat(-10, 300), anyFloat(-10, 500));
                if (chance(2)) {
                    // iterEnd stands outside the if because the walk has to be closed on an empty
                    // pool as well. The ranges for setType run past both ends of the 48 types and
                    // 16 colours.
                    if (BulletDataInf* b = pools[s]->iterFirst())
                        b->setType(wildInt(-2, 50), wildInt(-2, 17));
                    pools[s]->iterEnd();
                }
            }
            auraObject.motion.pos = players[0]->pos;
            timerSet(aura.chargeTimer, chance(30) ? 5 : 0);
            auraObject.destroying = chance(20);
            // The unusual speeds are 0.1 to 2.0 in tenths and never 0. The value is set before
            // frame(), so emitters fired at the top of the next pass still see it.
            g_gameSpeed = chance(95) ? 1.0f : static_cast<float>(anyInt(1, 20)) / 10.0f;
            frame();
            // Sampled after each frame, because the bullets of a batch may be gone again by the
            // time its lists are checked.
            maxLive = std::max(maxLive, pools[0]->liveCount);
        }
        g_gameSpeed = 1.0f;
        for (BulletInf* p : pools)
            checkLists(*p);
        // A failed ASSERT inside checkLists returns only from checkLists, so the test has to look
        // for it here to stop before running on with broken lists.
        if (HasFatalFailure())
            return;
    }
    // Guards against an empty success: if the random emitters spawned next to nothing, the list
    // checks would hold without having tested much.
    EXPECT_GT(maxLive, 500) << "the batches filled the pool a good way";
    sideTaskRow(0)->auraCtrl = nullptr;
    for (int s = 0; s < 2; ++s) {
        delete items[s];
        delete fx[s];
    }
}

} // namespace

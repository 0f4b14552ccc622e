// Thousands of requests with values no caller should send (bad kinds,
// groups and callbacks, NaN and huge numbers) while the player moves: no
// crash, every record on exactly one list, and the counts agree.
#include "game_support.h"
#include "field/hostile_support.h"

#include "core/playflags.h"
#include "game/field/effect.h"
#include "game/field/hit.h"
#include "game/field/item.h"

#include <cmath>
#include <limits>
#include <random>

namespace {

// Floods the item, hit and effect controllers of both sides with random requests for 1500 frames,
// then does the same to meshes of random size. Values come from the seeded generator the fixture
// inherits, and most results are ignored, since surviving the call is the point. Requests go in
// before frame() runs the calc pass, and every 50th frame the lists are audited against the
// records and counters. The audit must follow the pass, because the counters describe the last
// one.
class HostileTest : public GameTest, protected HostileValues {
protected:
    HostileTest() : HostileValues(20240611) {}

    // One float draw in five is special (NaN, infinite, huge or zero), so about 36 points in 100
    // have at least one such coordinate. The braces fix the order: x is drawn before y.
    Vec3Inf anyPoint() { return {anyFloat(-200, 200), anyFloat(-100, 500), 0}; }

    // Each link names the list it is on. Checking that name during the walk exposes a record
    // reachable from a second list, because it can match only one owner.
    static int count(const ListHeadInf& l, const ListHeadInf* owner)
    {
        int n = 0;
        for (ListLinkInf* k = l.head.next; k; k = k->next) {
            EXPECT_EQ(k->list, owner);
            ++n;
        }
        return n;
    }
};

TEST_F(HostileTest, RandomRequestsKeepEveryRecordOnOneList)
{
    loadShotFiles();
    ItemInf* items[2] = {ItemInf::create(0), ItemInf::create(1)};
    HitCtrlInf* hits[2] = {HitCtrlInf::create(0), HitCtrlInf::create(1)};
    EffectInf* fx[2] = {EffectInf::create(0), EffectInf::create(1)};
    // Ids run from 1 to 6, while the damage tests below ask for 0 to 8, so they also cover no
    // enemy (0) and enemies that do not exist (7 and 8).
    for (int i = 0; i < 6; ++i)
        placeEnemy(i % 2, i + 1, static_cast<uint32_t>(i) << 20);
    players[0]->shots.init(0, nullptr);
    ShotDataInf& shot = *players[0]->shots.allocShot();
    // Areas below get a shot id from 0 to 9, so about one in ten names this shot and the rest take
    // the path for a shot that is not found.
    shot.id = 7;
    shot.power = 3;
    for (int s = 0; s < 2; ++s) {
        items[s]->enable();
        hits[s]->enable();
    }
    int hitTests = 0;
    for (int f = 0; f < 1500; ++f) {
        for (int s = 0; s < 2; ++s) {
            PlayerInf& p = *players[s];
            p.pos = anyPoint();
            p.state = anyInt(0, 6);
            p.damageCap = wildInt(0, 100000);
            p.itemCollectRadius = anyFloat(0, 60);
            ItemInf& it = *items[s];
            for (int r = 0; r < 6; ++r) {
                const Vec3Inf at = anyPoint();
                // Kinds -3 to 24 overlap both ends of the valid range 0 to 20, and the int
                // extremes lie far outside it.
                it.spawnItem(wildInt(-3, 24), &at, static_cast<uint32_t>(rng()), anyFloat(-7, 7),
                             anyFloat(-5, 5), wildInt(-5, 5), anyInt(0, 9), wildInt(-2, 90));
            }
            if (chance(30)) {
                // A rate near the int limit costs 21 million draws a call
                // (the item tests show it once); here it stays at a script's size.
                it.dropRate = chance(5) ? INT32_MIN : anyInt(-200, 400);
                const Vec3Inf at = anyPoint();
                it.accumulateDrop(&at);
            }
            if (chance(5))
                it.fallFactor = anyFloat(-1, 1);
            const Vec3Inf q = anyPoint();
            it.findNearestItem(&q);
            if (chance(1))
                it.reset();

            HitCtrlInf& h = *hits[s];
            // Four new areas per side and frame, some with a lifetime of INT32_MAX, can outnumber
            // the pool, so heap records come into play too.
            for (int r = 0; r < 4; ++r) {
                int32_t id = 0;
                const Vec3Inf at = anyPoint();
                switch (anyInt(0, 4)) {
                case 0:
                    h.addBoxHit(&id, anyFloat(0, 80), at, anyFloat(0, 80), anyFloat(-4, 4),
                                wildInt(0, 40), wildInt(0, 50));
                    break;
                case 1:
                    h.addCircleHit(&id, anyFloat(0, 60), at, anyFloat(-2, 2), wildInt(0, 40),
                                   wildInt(0, 50));
                    break;
                case 2:
                    h.addEllipseHit(&id, anyFloat(0, 60), at, anyFloat(0, 60), anyFloat(-4, 4));
                    break;
                case 3:
                    h.addPolygonHit(&id, anyFloat(0, 60), at, anyFloat(-4, 4), wildInt(-3, 12),
                                    wildInt(0, 50));
                    break;
                default:
                    h.addStarHit(&id, anyFloat(0, 60), at, anyFloat(0, 30), anyFloat(-4, 4));
                    break;
                }
                // The look-up also covers an adder that left the id at 0, for which findHit
                // returns null.
                if (HitInf* a = h.findHit(id)) {
                    // Six random bits shifted by 4 reach 0x10 to 0x200, mixing filters with the
                    // report, mark and death request bits. Setting them with "or" keeps the shape
                    // the adder stored.
                    a->kind |= static_cast<uint32_t>(anyInt(0, 0x3F)) << 4;
                    a->group = wildInt(-2, 6);
                    a->callback = wildInt(-2, 4);
                    a->shotId = anyInt(0, 9);
                    a->interval = wildInt(-2, 5);
                    a->limit = wildInt(0, 200);
                    a->startDelay = wildInt(-2, 3);
                    a->motion.speed = anyFloat(-3, 3);
                    a->motion.flags = static_cast<uint32_t>(anyInt(0, 0x3F));
                    // The release comes last because a heap record may be deleted by it, after
                    // which its fields must not be touched.
                    if (chance(5))
                        a->release();
                }
            }
            for (int r = 0; r < 3; ++r) {
                const Vec3Inf at = anyPoint();
                const Vec3Inf size{anyFloat(0, 60), anyFloat(0, 60), anyFloat(-4, 4)};
                int flag = 0;
                Vec3Inf where{};
                h.hitTest(&at, chance(50) ? &size : nullptr, anyFloat(0, 30), &flag,
                          chance(50) ? &where : nullptr, anyInt(0, 1), anyInt(0, 8));
                ++hitTests;
            }
            // A guessed id often names no area. The upper bound takes in side 1, whose ids start
            // at 0x10001, but only its first 256 serials.
            if (HitInf* a = h.findHit(wildInt(0, 0x10100)))
                a->release();

            EffectInf& e = *fx[s];
            const effectSpawnRecord rec{anyFloat(-200, 200), anyFloat(-100, 500), 0,
                                        static_cast<uint32_t>(rng())};
            SprtID id;
            e.spawnEffect(&id, wildInt(-2, 9), &rec, nullptr);
            if (chance(20))
                e.spawnTracked(wildInt(-2, 9), &rec);
            if (chance(10))
                e.trackSprt(id);
            if (chance(1))
                e.clearAll();
        }
        // In about 3 frames of 100 a single play flag, bit 0 to 12, is set for that frame only.
        // The audit below still sees the word the pass ran with.
        playWord = chance(3) ? static_cast<uint32_t>(1u << anyInt(0, 12)) : 0u;
        frame();

        // Audits run at frames 49, 99 and so on up to 1499, so the last one checks the final
        // state.
        if (f % 50 != 49)
            continue;
        for (int s = 0; s < 2; ++s) {
            ItemInf& it = *items[s];
            const int live = count(it.active, &it.active);
            const int general = count(it.generalFree, &it.generalFree);
            const int cancel = count(it.cancelFree, &it.cancelFree);
            // The three lists together must hold the whole array; a lost record makes the sum too
            // small, and one linked twice makes it too large.
            ASSERT_EQ(live + general + cancel, ItemInf::kItems) << f;
            EXPECT_LE(general, ItemInf::kGeneralItems);
            for (int i = 0; i < ItemInf::kItems; ++i) {
                const ItemDataInf& d = it.items[i];
                // A record's home depends on its index alone and must not change however often it
                // is reused, or the pools would drift in size.
                EXPECT_EQ(d.home, i < ItemInf::kGeneralItems ? &it.generalFree : &it.cancelFree);
                EXPECT_EQ(d.link.list == &it.active, d.state != kItemFree) << i;
            }
            HitCtrlInf& h = *hits[s];
            const int active = count(h.active, &h.active);
            int pooledActive = 0;
            for (ListLinkInf* k = h.active.head.next; k; k = k->next) {
                const HitInf* a = static_cast<HitInf*>(k->node);
                EXPECT_NE(a->id, 0);
                EXPECT_EQ((a->id & 0xF0000) >> 16, s);
                // A heap mark of 0 means a pooled record. Heap records are left out of the sum
                // because they never return to the free list.
                pooledActive += a->heapMark == 0;
            }
            EXPECT_EQ(pooledActive + count(h.free, &h.free), HitCtrlInf::kPoolSize) << f;
            // The count is taken before expired areas are dropped, so it may exceed the list but
            // not fall short of it.
            EXPECT_LE(active, h.activeCount) << "the pass saw every area still here";
            // When these flags hold the items, the pass is skipped and liveCount is left from an
            // earlier frame, so it cannot be compared with the present list.
            if (!(playWord & kPlayHoldsItemsAndLasers)) {
                EXPECT_LE(it.liveCount, live);
            }
        }
    }
    // 1500 frames, 2 sides and 3 tests each make 9000, which shows that no part of the loop was
    // skipped.
    EXPECT_EQ(hitTests, 1500 * 2 * 3);
    for (int s = 0; s < 2; ++s) {
        delete items[s];
        delete hits[s];
        delete fx[s];
    }
    players[0]->shots.reset();
}

TEST_F(HostileTest, MeshesOfAnySizeWithWildRectangles)
{
    std::vector<std::unique_ptr<MeshInf>> meshes;
    for (int i = 0; i < 200; ++i) {
        auto m = std::make_unique<MeshInf>();
        // A nonzero result means the size or mode was refused; the mesh is dropped at once and
        // never laid out.
        if (m->init(wildInt(-2, 20), wildInt(-2, 20), anyInt(0, 1), anyInt(-1, 2)) != 0)
            continue;
        m->layoutFieldRect(anyFloat(-300, 300), anyFloat(-300, 300), anyFloat(-500, 500),
                           anyFloat(-500, 500));
        m->layoutScreenRect(anyFloat(-300, 300), anyFloat(-300, 300), anyFloat(-500, 500),
                            anyFloat(-500, 500));
        m->refreshStrips();
        meshes.push_back(std::move(m));
        // Removing the oldest mesh while newer ones live makes destruction run in a different
        // order from the usual last in, first out.
        if (chance(30))
            meshes.erase(meshes.begin());
    }
    frame(2);
    // Guards against an empty success: if init refused every size, nothing above would have been
    // exercised.
    EXPECT_FALSE(meshes.empty());
}

} // namespace

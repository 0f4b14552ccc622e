// The sprite manager: pool slots and handles, creation and families,
// deletion marks, interrupts and descendant searches, and the template tick.
#include "sprite_support.h"

#include "core/locktable.h"
#include "core/sprite/sprtfuncs.h"

#include <thread>

namespace {

// One small file: script 0 shows sprite 0 and stays; script 1 asks for
// layer 7 at load time; script 2 builds a ring at load time, script 3 in its
// own first tick; script 4 ends at once.
AnmBuilder basicFile()
{
    AnmBuilder b;
    b.embedded(ImageArgb(64, 64, 0xffffffff))
        .grid(32, 32, 4)
        .script("0: sprite 0\n0: stop\nend")
        .script("-1: layer 7\n0: sprite 1\n0: stop\nend")
        .script("-1: 600 5\n0: sprite 2\n0: stop\nend")
        .script("0: 600 6\n0: stop\nend")
        .script("0: end");
    return b;
}

class SprtManager : public SprtTest {
protected:
    SprtGroupInf* g = nullptr;
    void SetUp() override
    {
        SprtTest::SetUp();
        ASSERT_TRUE(testDevice().dev);
        g = load(3, "basic.anm", basicFile());
        ASSERT_TRUE(g);
        ASSERT_TRUE(g->ready());
    }
    SprtID make(int script = 0, uint32_t flags = 0, const float* pos = nullptr, int layer = -1)
    {
        SprtID id;
        g->createSprt(&id, script, pos, 0.0f, layer, flags, nullptr);
        return id;
    }
};

TEST_F(SprtManager, FirstInstanceTakesTheLastSlotAndResolvesByListSearch)
{
    SprtID a = make();
    ASSERT_TRUE(a);
    EXPECT_EQ(a.slot(), 0x7fffu);
    EXPECT_EQ(a.value >> 15, 1u);
    SprtInf* s = a.get();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->poolIndex, 32767);
    EXPECT_EQ(s, &g_sprtCtrl->pool[32767].sprt);
    EXPECT_TRUE(g_sprtCtrl->isPooled(s));
    // Freeing it gives the slot back like any other.
    g_sprtCtrl->freeSprt(s);
    EXPECT_EQ(freeSlots(), SprtCtrlInf::kPoolSize);
    a = make();
    EXPECT_EQ(a.slot(), 0x7fffu);
    EXPECT_EQ(a.value >> 15, 2u);
    SprtID b = make();
    EXPECT_EQ(b.slot(), 32766u);
    EXPECT_EQ(b.get(), &g_sprtCtrl->pool[32766].sprt);
}

TEST_F(SprtManager, FreedSlotComesBackWithTheNextSerial)
{
    make();
    SprtID a = make();
    SprtInf* s = a.get();
    g_sprtCtrl->freeSprt(s);
    SprtID stale = a;
    EXPECT_EQ(stale.get(), nullptr);
    EXPECT_EQ(stale.value, 0u); // the handle is cleared
    SprtID b = make();
    EXPECT_EQ(b.slot(), a.slot());
    EXPECT_EQ(b.value >> 15, (a.value >> 15) + 1);
    a.value = a.value; // the old value no longer resolves
    EXPECT_EQ(findSprt(a.value), nullptr);
    EXPECT_EQ(findSprt(b.value), s);
}

TEST_F(SprtManager, SerialWrapsToOne)
{
    g_sprtCtrl->serial = 0x1fffe;
    EXPECT_EQ(make().value >> 15, 0x1ffffu);
    SprtID c = make();
    EXPECT_EQ(c.value >> 15, 1u);
    EXPECT_TRUE(c.get());
}

TEST_F(SprtManager, FullPoolFallsBackToTheHeap)
{
    std::vector<SprtID> ids(SprtCtrlInf::kPoolSize);
    for (SprtID& id : ids)
        id = make();
    EXPECT_EQ(freeSlots(), 0);
    SprtID heap = make();
    SprtInf* h = heap.get();
    ASSERT_TRUE(h);
    EXPECT_EQ(heap.slot(), 0x7fffu);
    EXPECT_FALSE(g_sprtCtrl->isPooled(h));
    EXPECT_EQ(h->poolIndex, 0x7fff);
    g_sprtCtrl->freeSprt(h);
    EXPECT_EQ(freeSlots(), 0); // the free list is not touched
    EXPECT_EQ(findSprt(heap.value), nullptr);
    // Pool instances still resolve, and freeing one refills the free list.
    g_sprtCtrl->freeSprt(ids[100].get());
    EXPECT_EQ(freeSlots(), 1);
    EXPECT_TRUE(ids[200].get());
}

TEST_F(SprtManager, CreationPlacesInstancesByFlags)
{
    const float p[3] = {10, 20, 5};
    struct Case {
        uint32_t flags;
        int curSide;
        Vec3Inf entity;
        int set;
    } cases[] = {
        {kCreatePlayfield | kCreateRightSide, 0, {486, 36, 5}, 1},
        {kCreatePlayfield, 0, {174, 36, 5}, 0},
        {kCreatePlayfield, 1, {174, 36, 5}, 1},
        {0, 0, {10, 20, 5}, 0},
    };
    for (const Case& c : cases) {
        g_sprtCtrl->setSprtSide(c.curSide);
        SprtInf* s = make(0, c.flags, p).get();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->entityPos.x, c.entity.x);
        EXPECT_EQ(s->entityPos.y, c.entity.y);
        EXPECT_EQ(s->entityPos.z, c.entity.z);
        EXPECT_EQ(s->listSet, &g_sprtCtrl->lists[c.set]);
        EXPECT_EQ(s->side, c.set);
        EXPECT_TRUE(s->flags & kSprtMadeByManager);
    }
}

TEST_F(SprtManager, LayerArgumentOrTemplateLayer)
{
    SprtInf* own = make(1).get();
    EXPECT_EQ(own->layer, 7);
    EXPECT_EQ(own->originMode, 1); // set by the script's layer instruction
    SprtInf* given = make(0, 0, nullptr, 30).get();
    EXPECT_EQ(given->layer, 30);
    EXPECT_EQ(given->originMode, 0);
    SprtInf* low = make(0, 0, nullptr, 12).get();
    EXPECT_EQ(low->originMode, 1);
    EXPECT_EQ(make(0).get()->layer, 0);
}

TEST_F(SprtManager, ListsAndUiFlags)
{
    SprtID back = make(0);
    SprtID front = make(0, kCreateFront);
    SprtID ui = make(0, kCreateUi);
    SprtID uiFront = make(0, kCreateUi | kCreateFront);
    SprtListInf& set = g_sprtCtrl->lists[0];
    EXPECT_EQ(set.game.head.next->node, front.get());
    EXPECT_EQ(set.game.last->node, back.get());
    EXPECT_EQ(set.ui.head.next->node, uiFront.get());
    EXPECT_EQ(set.ui.last->node, ui.get());
    EXPECT_EQ(ui.get()->pauseMode, 0);
    EXPECT_EQ(back.get()->pauseMode, 2); // the template's, until the game lists take over
    EXPECT_TRUE(ui.get()->flags & kSprtInUiList);
}

TEST_F(SprtManager, UnknownScriptOrUnreadyFileCreatesNothing)
{
    SprtID id{123};
    SprtInf* out = reinterpret_cast<SprtInf*>(1);
    g->createSprt(&id, 99, nullptr, 0, -1, 0, &out);
    EXPECT_EQ(id.value, 0u);
    EXPECT_EQ(out, nullptr);
    g->createSprt(&id, -1, nullptr, 0, -1, 0, &out);
    EXPECT_EQ(id.value, 0u);
    EXPECT_EQ(freeSlots(), SprtCtrlInf::kPoolSize);
}

TEST_F(SprtManager, FamilyDeletionInterruptsAndSearch)
{
    SprtID root = make();
    SprtInf* r = root.get();
    SprtID c[4], gc;
    for (SprtID& id : c)
        g->createChildSprt(&id, 0, r, 0);
    g->createChildSprt(&gc, 1, c[0].get(), 0);
    // Children are linked at the front: the list order is c3, c2, c1, c0.
    EXPECT_EQ(r->findDescendant(-1, 2), c[1].get());
    EXPECT_EQ(r->findDescendant(1, 0), gc.get());
    EXPECT_EQ(r->findDescendant(-2, 0), c[0].get());
    EXPECT_EQ(r->findDescendantId(1).value, gc.value);
    EXPECT_EQ(gc.get()->posParent, r); // positioned relative to the root
    EXPECT_EQ(gc.get()->parent, c[0].get());

    interruptSprt(root.value, 4);
    EXPECT_EQ(r->pendingInterrupt, 4);
    for (SprtID& id : c)
        EXPECT_EQ(id.get()->pendingInterrupt, 4);
    EXPECT_EQ(gc.get()->pendingInterrupt, 0);

    r->hide();
    EXPECT_EQ(gc.get()->visible, 0);
    root.show();
    EXPECT_EQ(gc.get()->visible, 1);

    SprtID alias = c[0];
    c[0].deleteSprt();
    EXPECT_EQ(c[0].value, 0u);
    EXPECT_EQ(alias.get()->deleteState, 1);
    EXPECT_EQ(gc.get()->deleteState, 1);
    EXPECT_EQ(r->deleteState, 0);
    EXPECT_EQ(c[1].get()->deleteState, 0);

    SprtID stale{root.value ^ (5u << 15)};
    stale.deleteSprt();
    EXPECT_EQ(stale.value, 0u);
    EXPECT_EQ(r->deleteState, 0);
}

TEST_F(SprtManager, InstancesWithoutAListTakeNoSlot)
{
    SprtInf embedded;
    g->restartSprt(&embedded, 0);
    ASSERT_EQ(embedded.listSet, nullptr);
    int before = freeSlots();
    SprtID child{7}, placed{7};
    g->createChildSprt(&child, 0, &embedded, 0);
    g->createSprtAtSource(&placed, 0, &embedded);
    EXPECT_EQ(child.value, 0u);
    EXPECT_EQ(placed.value, 0u);
    EXPECT_EQ(freeSlots(), before);
    EXPECT_EQ(embedded.childrenHead.next, nullptr);
}

TEST_F(SprtManager, SourcePlacedInstanceStartsWhereTheSourceIs)
{
    SprtInf* src = make().get();
    src->entityPos = Vec3Inf{100, 50, 0};
    src->pos = Vec3Inf{3, 4, 0};
    src->rotation = Vec3Inf{0, 0, 1.5f};
    SprtID id;
    g->createSprtAtSource(&id, 0, src);
    SprtInf* s = id.get();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->entityPos.x, 103.0f);
    EXPECT_EQ(s->entityPos.y, 54.0f);
    EXPECT_EQ(s->posOffset.x, 3.0f);
    EXPECT_EQ(s->rotation.z, 1.5f);
    EXPECT_EQ(s->parent, nullptr);
}

TEST_F(SprtManager, ReplaceScriptKeepsTheOldInstanceUntilDeleted)
{
    SprtID h = make(0);
    SprtInf* old = h.get();
    SprtID keep = h;
    h.replaceScript(1);
    ASSERT_TRUE(h);
    EXPECT_NE(h.value, keep.value);
    EXPECT_EQ(h.get()->scriptNumber, 1);
    EXPECT_EQ(keep.get(), old);
    EXPECT_LT(old->offset, 0);
    EXPECT_EQ(old->drawable, 0);
}

TEST_F(SprtManager, HandleAccessorsOnAGoneInstance)
{
    SprtID h = make();
    g_sprtCtrl->freeSprt(h.get());
    SprtID a = h;
    EXPECT_EQ(a.getOrDefault(), &g_sprtCtrl->defaultSprt);
    EXPECT_EQ(a.value, 0u);
    a = h;
    EXPECT_EQ(a.tick(), 0); // ticks the default instance, which runs nothing
    EXPECT_EQ(a.value, 0u);
    a = h;
    EXPECT_EQ(a.getAlpha(), 0);
    EXPECT_EQ(a.value, 0u);
    a = h;
    a.setScale(2, 2); // does nothing, keeps the handle
    EXPECT_EQ(a.value, h.value);
}

// The callback tables are reached by index; 0, an empty entry and an index
// beyond the table call nothing.
TEST_F(SprtManager, InterruptAndDestroyCallbacks)
{
    static std::vector<std::pair<SprtInf*, int>> calls;
    static int destroyed;
    calls.clear();
    destroyed = 0;
    const SprtInterruptFunc savedInterrupt = g_sprtInterruptFuncs[2];
    const SprtDestroyFunc savedDestroy = g_sprtDestroyFuncs[3];
    g_sprtInterruptFuncs[2] = [](SprtInf* s, int n) {
        // The callback runs before the number becomes pending.
        calls.push_back({s, n * 100 + s->pendingInterrupt});
    };
    g_sprtDestroyFuncs[3] = [](SprtInf*) { ++destroyed; };
    SprtID root = make(), child;
    g->createChildSprt(&child, 0, root.get(), 0);
    root.get()->interruptFunc = 2;
    child.get()->interruptFunc = 99; // beyond the table
    interruptSprtNow(root.value, 5);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, root.get());
    EXPECT_EQ(calls[0].second, 500);
    // Each receiver ticked at once and took the interrupt: no label, so both
    // still wait in their stop instruction.
    EXPECT_EQ(root.get()->pendingInterrupt, 0);
    EXPECT_EQ(child.get()->pendingInterrupt, 0);
    EXPECT_EQ(child.get()->stopped, 0);
    interruptSprt(root.value, 6);
    EXPECT_EQ(root.get()->pendingInterrupt, 6);
    EXPECT_EQ(child.get()->pendingInterrupt, 6);
    root.get()->destroyFunc = 3;
    child.get()->destroyFunc = 4; // empty entry
    g_sprtCtrl->freeSprt(child.get());
    g_sprtCtrl->freeSprt(root.get());
    EXPECT_EQ(destroyed, 1);
    g_sprtInterruptFuncs[2] = savedInterrupt;
    g_sprtDestroyFuncs[3] = savedDestroy;
}

// Instances made from a template get the vertex block their render type
// needs: a ring built at load time is copied into each instance, a ring built
// at time 0 is built by each instance's own first tick.
TEST_F(SprtManager, TemplateTickRunsOnlyLoadTimeInstructions)
{
    const SprtInf& loadTime = g->templates[2];
    EXPECT_EQ(loadTime.renderType, 9);
    ASSERT_TRUE(loadTime.extraData);
    EXPECT_EQ(loadTime.extraSize, 2 * 5 * 28);
    EXPECT_EQ(loadTime.offset, 12); // stopped before the time-0 instructions
    EXPECT_EQ(loadTime.drawable, 0);
    const SprtInf& firstTick = g->templates[3];
    EXPECT_EQ(firstTick.renderType, 0);
    EXPECT_EQ(firstTick.extraData, nullptr);
    EXPECT_EQ(firstTick.offset, 0);

    SprtInf* a = make(2).get();
    SprtInf* b = make(2).get();
    EXPECT_EQ(a->renderType, 9);
    ASSERT_TRUE(a->extraData);
    EXPECT_EQ(a->extraSize, loadTime.extraSize);
    EXPECT_NE(a->extraData, loadTime.extraData);
    EXPECT_NE(a->extraData, b->extraData);
    EXPECT_EQ(a->drawable, 1); // its time-0 sprite instruction ran
    EXPECT_EQ(a->spriteIndex, 2);

    SprtInf* c = make(3).get();
    EXPECT_EQ(c->renderType, 9);
    ASSERT_TRUE(c->extraData);
    EXPECT_EQ(c->extraSize, 2 * 6 * 28);

    // Freeing gives the blocks back; the template keeps its own.
    g_sprtCtrl->freeSprt(a);
    EXPECT_EQ(a->extraData, nullptr);
    EXPECT_TRUE(g->templates[2].extraData);
}

TEST_F(SprtManager, RestartAndTemplatesOfAnEmbeddedInstance)
{
    SprtInf s;
    s.initDefaults();
    s.color = 0x80112233;
    g->restartSprt(&s, 0);
    EXPECT_EQ(s.scriptNumber, 0);
    EXPECT_EQ(s.scriptSlot, 3);
    EXPECT_EQ(s.pauseMode, 1);
    EXPECT_EQ(s.drawable, 1);
    EXPECT_EQ(s.color, 0x80112233u);    // not reset by a restart
    EXPECT_EQ(s.scriptTime.current, 0); // stopped: the stop holds the time

    g->restartSprt(&s, 99);
    EXPECT_EQ(s.visible, 0);
    EXPECT_EQ(s.color, 0u);

    SprtInf t;
    EXPECT_EQ(g->initScript(&t, 1), 0);
    EXPECT_EQ(t.pauseMode, 2);
    EXPECT_EQ(t.drawable, 0);
    EXPECT_EQ(t.visible, 1);
    EXPECT_EQ(t.offset, 0);
    EXPECT_EQ(g->initScript(&t, 40), -1);
    EXPECT_EQ(t.visible, 0);

    // A file still making its textures restarts nothing.
    SprtInf u;
    u.initDefaults();
    u.id.value = 77;
    g->pending = 1;
    g->restartSprt(&u, 0);
    g->pending = 0;
    EXPECT_EQ(u.id.value, 0u);
    EXPECT_EQ(u.visible, 0);
}

// Loader threads create instances while the main thread resolves handles;
// lock 9 keeps the lists whole. (A race shows as a crash or a lost instance.)
TEST_F(SprtManager, CreationOnAWorkerWhileHandlesResolve)
{
    constexpr int kCount = 3000;
    std::vector<SprtID> made(kCount);
    std::atomic<int> looks{0};
    std::atomic<int> done{0};
    SprtID first = make(); // slot 32767: resolves by searching the lists
    std::thread worker([&] {
        for (int i = 0; i < kCount; ++i) {
            // Every hundred sprites it waits for another look, so the looks
            // fall among the creations however the two threads are scheduled.
            if (i % 100 == 0)
                for (const int seen = looks.load(); looks.load() == seen;)
                    std::this_thread::yield();
            SprtID id;
            g->createSprt(&id, 0, nullptr, 0, -1, i % 3 == 0 ? uint32_t(kCreateUi) : 0u, nullptr);
            made[i] = id;
            if (i % 7 == 0)
                g_sprtCtrl->freeSprt(made[i].get());
        }
        done = 1;
    });
    int resolved = 0;
    do {
        SprtID h = first;
        resolved += h.get() != nullptr;
        SprtID miss{0x7fffu | (0x1234u << 15)};
        EXPECT_EQ(miss.get(), nullptr);
        ++looks;
    } while (!done.load());
    worker.join();
    // The first sprite lives throughout: every look finds it.
    EXPECT_GE(looks.load(), kCount / 100);
    EXPECT_EQ(resolved, looks.load());
    int live = 0;
    for (SprtID& id : made)
        live += id.get() != nullptr;
    EXPECT_EQ(live, kCount - (kCount + 6) / 7);
}

} // namespace

// Effects: the task's files, spawning by kind, the tracked ring, and the
// meshes of strip sprites.
#include "game_support.h"

#include "core/log.h"
#include "core/mother.h"
#include "core/sprite/sprteffect.h"
#include "core/sprite/sprtfuncs.h"
#include "core/sprite/sprtscene.h"
#include "game/field/effect.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Each search resumes one character past the start of the last match, so overlapping matches count
// too: "aa" is found twice in "aaa".
int occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// SetUp makes no tasks. Each test calls makeTasks itself, so it can first clear the log, or choose
// a run without the effect file.
class EffectTest : public GameTest {
protected:
    EffectInf* fx[2] = {};
    // The files go in before the tasks are made, because EffectInf::create looks for them. With
    // withEffect false the tasks still come into being, but report hasFailed.
    void makeTasks(bool withEffect = true)
    {
        loadShotFiles(withEffect);
        for (int s = 0; s < 2; ++s)
            fx[s] = EffectInf::create(s);
    }
    void TearDown() override
    {
        // The tasks go before the base fixture is torn down. A test that deletes one itself must
        // set its pointer to null, or it would be deleted twice here.
        delete fx[0];
        delete fx[1];
        GameTest::TearDown();
    }
    static effectSpawnRecord at(float x, float y) { return {x, y, 0, 0xFFFF8040}; }
    // A sprite of the effect file that stays until deleted.
    SprtID plainSprt()
    {
        // Goes through side 0's effectFile, so makeTasks must have run with the effect file
        // present. The sprite starts with tickFunc 0, which lets a test see whether a spawn gave
        // it callbacks.
        SprtID id;
        fx[0]->effectFile->createSprtSimple(&id, 19, -1);
        return id;
    }
};

TEST_F(EffectTest, BothSidesLoadTheirFilesAndTakeTheirSlots)
{
    makeTasks();
    for (int s = 0; s < 2; ++s) {
        ASSERT_TRUE(fx[s]);
        EXPECT_TRUE(fx[s]->isLoaded());
        EXPECT_FALSE(fx[s]->hasFailed());
        EXPECT_EQ(g_sideTaskTable.rows[s].effect, fx[s]);
        EXPECT_EQ(fx[s]->effectFile, g_sprtCtrl->group(8));
        EXPECT_EQ(fx[s]->bulletFile, g_sprtCtrl->group(7));
        EXPECT_EQ(fx[s]->screenSwitchFile, g_sprtCtrl->group(56));
        EXPECT_EQ(g_sprtEffectFiles.effect[s], fx[s]->effectFile);
        EXPECT_TRUE(fx[s]->calcNode->flags & kNodeEnabled);
        EXPECT_TRUE(fx[s]->drawNode->flags & kNodeEnabled);
    }
    EXPECT_EQ(g_sprtScene.spawnEffect, &spawnSideEffect);
    delete fx[1];
    // Null keeps TearDown from deleting the task again.
    fx[1] = nullptr;
    EXPECT_EQ(g_sideTaskTable.rows[1].effect, nullptr);
    EXPECT_EQ(g_sprtCtrl->group(56), nullptr);
    // Side 0's task is still alive here, yet its pointer is null: deleting either task unloads
    // file 56 and must not leave the other with a dangling pointer.
    EXPECT_EQ(fx[0]->screenSwitchFile, nullptr) << "the shared file went with it";
}

TEST_F(EffectTest, WithoutEffectFileTheTaskRunsLoggedOnceAndSpawnsMakeNothing)
{
    // Cleared before the tasks are made, since it is their creation that logs the damaged file.
    // The count below is taken before any spawn.
    clearLogText();
    g_logBuffer.error = 0;
    makeTasks(false);
    ASSERT_TRUE(fx[0]);
    EXPECT_FALSE(fx[0]->isLoaded());
    EXPECT_TRUE(fx[0]->hasFailed());
    // "データが壊れています" in Shift-JIS.
    const std::string broken =
        "\x83"
        "f\x81[\x83^\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7";
    EXPECT_EQ(occurrences(g_logBuffer.text, broken), 2) << "once per side";
    EXPECT_EQ(g_logBuffer.error, 1);
    EXPECT_TRUE(fx[0]->calcNode);
    // Compared again after the spawns: a failed spawn must neither return a handle nor use up a
    // sprite slot.
    const int free = freeSlots();
    const effectSpawnRecord rec = at(0, 100);
    for (int kind = 0; kind < kEffectKinds; ++kind) {
        SprtID id;
        fx[0]->spawnEffect(&id, kind, &rec, nullptr);
        EXPECT_FALSE(id) << kind;
        EXPECT_EQ(fx[0]->spawnTracked(kind, &rec), 0u) << kind;
    }
    SprtID d;
    EXPECT_FALSE(*fx[0]->spawnDefaultEffect(&d));
    EXPECT_EQ(freeSlots(), free);
    // The task's nodes still run each frame without the file, so a few frames must pass without
    // trouble.
    frame(3);
}

// The loading screen makes both sides' tasks on its loader thread while the
// main thread runs frames whose sprites spawn effects through the side's row
// and pumps the files' textures: the row shows a task only once it is whole.
TEST_F(EffectTest, ATaskMadeOnALoaderThreadJoinsItsRowWhenWhole)
{
    // The host lives in file slot 20, apart from 7, 8 and 56, so it outlasts the unloading at the
    // end of each round.
    AnmBuilder b;
    b.embedded(ImageArgb(8, 8, 0xFFFFFFFF)).sprite(0, 0, 8, 8).script("0: sprite 0\nend");
    SprtGroupInf* g = load(20, "host.anm", b);
    ASSERT_TRUE(g);
    SprtID host;
    g->createSprtSimple(&host, 0, -1);
    ASSERT_TRUE(host.get());
    for (bool withEffect : {true, false}) {
        SCOPED_TRACE(withEffect ? "files whole" : "effect file damaged");
        putShotFiles(withEffect);
        std::atomic<int> done{0};
        std::thread loader([&] {
            // The loader thread writes fx while the main thread looks at the side rows instead; fx
            // is read here again after the join. The flag is set once both tasks are made.
            for (int s = 0; s < 2; ++s)
                fx[s] = EffectInf::create(s);
            done = 1;
        });
        const effectSpawnRecord rec = at(0, 100);
        int halfMade = 0, seen = 0;
        while (!done.load()) {
            for (int s = 0; s < 2; ++s) {
                const EffectInf* t = g_sideTaskTable.rows[s].effect;
                if (!t)
                    continue;
                ++seen;
                // A task in the row counts as half made if it lacks either node or is neither
                // loaded nor failed. A damaged file is a finished state too, so the second round
                // also expects 0.
                halfMade += !t->calcNode || !t->drawNode || !(t->isLoaded() || t->hasFailed());
            }
            // The host is passed as the existing sprite, so the effect is put on it rather than on
            // a new sprite each time round the loop.
            for (int s = 0; s < 2; ++s)
                spawnSideEffect(s, 3, &rec, host.get());
            ASSERT_EQ(postloadAnim(), 0);
            frame(1);
        }
        loader.join();
        EXPECT_EQ(halfMade, 0) << "of " << seen << " looks at a row";
        for (int s = 0; s < 2; ++s) {
            ASSERT_TRUE(fx[s]);
            EXPECT_EQ(g_sideTaskTable.rows[s].effect, fx[s]);
            EXPECT_EQ(fx[s]->isLoaded(), withEffect);
            delete fx[s];
            fx[s] = nullptr;
        }
        // Dropped so that the damaged round does not start with the whole effect file of the
        // first. File 56 needs no call, as it goes with the tasks.
        g_sprtCtrl->unloadAnim(7);
        g_sprtCtrl->unloadAnim(8);
    }
}

TEST_F(EffectTest, KindsOutsideTheTableMakeNothingAndAreLogged)
{
    makeTasks();
    clearLogText();
    const effectSpawnRecord rec = at(0, 100);
    const int free = freeSlots();
    SprtID existing = plainSprt();
    // Kinds start at 0 and end at 6, so -1 and 7 are the nearest values outside on either side;
    // the other two are far off.
    for (int kind : {-1, 7, 1000, INT32_MIN}) {
        SprtID id;
        fx[0]->spawnEffect(&id, kind, &rec, nullptr);
        EXPECT_FALSE(id) << kind;
        fx[0]->spawnEffect(&id, kind, &rec, existing.get());
        EXPECT_FALSE(id) << kind;
        EXPECT_EQ(fx[0]->spawnTracked(kind, &rec), 0u);
    }
    // A refused kind leaves the existing sprite's callbacks alone. The one slot missing from the
    // count is that sprite's, since free was read before it was made.
    EXPECT_EQ(existing.get()->tickFunc, 0);
    EXPECT_EQ(freeSlots(), free - 1);
    EXPECT_NE(g_logBuffer.text.find("effect kind"), std::string::npos);
}

TEST_F(EffectTest, SpawnGivesTheKindsCallbacksNewOrExisting)
{
    makeTasks();
    const effectSpawnRecord rec = at(20, 200);
    for (int kind = 0; kind < kEffectKinds; ++kind) {
        SprtID id;
        fx[1]->spawnEffect(&id, kind, &rec, nullptr);
        SprtInf* s = id.get();
        ASSERT_TRUE(s) << kind;
        const SprtEffectKindInf& k = g_sprtEffectKinds[kind];
        EXPECT_EQ(s->tickFunc, k.tick);
        EXPECT_EQ(s->drawFunc, k.draw);
        EXPECT_EQ(s->destroyFunc, k.destroy);
        EXPECT_EQ(s->interruptFunc, k.interrupt);
        EXPECT_EQ(s->side, 1) << "made for the task's side";
        // Kind 0 takes its sprite from the screen switch file, the other kinds from the effect
        // file.
        EXPECT_EQ(s->scriptSlot, kind == 0 ? 56 : 8);
    }
    SprtID existing = plainSprt();
    SprtID id;
    // With an existing sprite the spawn makes no new one: the same handle comes back and the
    // callbacks are replaced. Kind 4 has tick function 5, so the two numbers need not match.
    fx[0]->spawnEffect(&id, 4, &rec, existing.get());
    EXPECT_EQ(id.value, existing.value);
    EXPECT_EQ(existing.get()->tickFunc, 5);
    SprtID d;
    fx[0]->spawnDefaultEffect(&d);
    ASSERT_TRUE(d.get());
    EXPECT_TRUE(d.get()->flags & kSprtInUiList);
    EXPECT_EQ(d.get()->tickFunc, 1);
    frame(5);
}

TEST_F(EffectTest, SpriteInstructionReachesTheSidesEffectTask)
{
    makeTasks();
    AnmBuilder b;
    b.embedded(ImageArgb(32, 32, 0xFFFFFFFF))
        .sprite(0, 0, 32, 32)
        .script("0: sprite 0\n0: effect 3\n0: stop\nend");
    SprtGroupInf* g = load(20, "fx508.anm", b);
    ASSERT_TRUE(g);
    SprtID id;
    g->createSprt(&id, 0, nullptr, 0.0f, -1, kCreateRightSide, nullptr);
    ASSERT_TRUE(id.get());
    // No frame has run yet, so the script's instructions at time 0 are carried out while the
    // sprite is being created.
    EXPECT_EQ(id.get()->tickFunc, 3);
    EXPECT_EQ(id.get()->drawFunc, 3);
    frame(3);
}

TEST_F(EffectTest, FullRingTracksNothingMoreAndFreeSlotsWrapPastDeadHandles)
{
    makeTasks();
    const effectSpawnRecord rec = at(0, 100);
    std::vector<uint32_t> handles;
    for (int i = 0; i < EffectInf::kRingSize; ++i) {
        // Even turns track a sprite that already exists, odd turns spawn one, so both ways of
        // filling the ring share its slots and cursor.
        const uint32_t h = i % 2 ? fx[0]->spawnTracked(2, &rec) : fx[0]->trackSprt(plainSprt());
        ASSERT_NE(h, 0u) << i;
        handles.push_back(h);
    }
    // A handle is the slot number with kTrackedBit set. The search starts after the cursor, so
    // slot 1 fills first and slot 0 last. The bit keeps slot 0's handle from being 0, which means
    // failure.
    EXPECT_EQ(handles[0], 1u | EffectInf::kTrackedBit) << "the slot after the cursor";
    EXPECT_EQ(handles.back(), 0u | EffectInf::kTrackedBit) << "wrapped round";
    const int free = freeSlots();
    EXPECT_EQ(fx[0]->spawnTracked(2, &rec), 0u);
    EXPECT_EQ(fx[0]->trackSprt(plainSprt()), 0u);
    EXPECT_EQ(fx[0]->findFreeSlot(), -1);
    EXPECT_EQ(freeSlots(), free - 1) << "only the sprite made for trackSprt";

    // Slot 3 loses its sprite; the search from 1022 wraps and clears it.
    fx[0]->ring[3].deleteSprt();
    const SprtID gone = fx[0]->ring[4];
    // Deleted through a copy, so the ring's own entry still holds the old handle and the calc pass
    // has something to clear.
    SprtID doomed = gone;
    doomed.deleteSprt();
    frame(2); // the manager frees both, then the calc pass sees it
    // A handle that names no live sprite, written after the frames so that the calc pass cannot
    // clear it first. findFreeSlot must see that it is dead and empty the slot itself.
    fx[0]->ring[3] = SprtID{0x12345678};
    fx[0]->cursor = 1022;
    EXPECT_EQ(fx[0]->findFreeSlot(), 3);
    EXPECT_EQ(fx[0]->cursor, 3);
    EXPECT_FALSE(fx[0]->ring[3]);
    EXPECT_EQ(fx[0]->ring[4].value, 0u) << "the calc pass cleared the dead handle";
}

TEST_F(EffectTest, ClearAllMarksBothSidesSpritesOfTheBulletAndEffectFiles)
{
    makeTasks();
    const effectSpawnRecord rec = at(0, 100);
    SprtID a, b, c;
    fx[0]->spawnEffect(&a, 2, &rec, nullptr);
    fx[1]->spawnEffect(&b, 4, &rec, nullptr);
    fx[0]->bulletFile->createSprtSimple(&c, 40, -1);
    ASSERT_TRUE(a.get() && b.get() && c.get());
    // Called on side 0's task alone, yet side 1's sprite is marked too. The sprites can still be
    // reached afterwards because they are only marked; the next frame frees them.
    fx[0]->clearAll();
    EXPECT_EQ(a.get()->deleteState, 1);
    EXPECT_EQ(b.get()->deleteState, 1);
    EXPECT_EQ(c.get()->deleteState, 1);
    frame();
    EXPECT_FALSE(a.get());
}

// --- Meshes -------------------------------------------------------------------------

// The strips come from script 105 of the supervisor's sprite file.
class MeshTest : public EffectTest {
protected:
    // Scripts are numbered in the order they are added, so 106 equal ones are needed for number
    // 105 to exist.
    void SetUp() override
    {
        EffectTest::SetUp();
        AnmBuilder b;
        ImageArgb img(64, 64, 0xFF2040C0);
        img.fill(0, 0, 32, 32, 0xFFE03020);
        AnmEntryDesc& e = b.embedded(img).sprite(0, 0, 64, 64);
        for (int i = 0; i <= 105; ++i)
            e.script("0: sprite 0\n0: stop\nend");
        g_mother.textAnm = load(0, "meshfile.anm", b);
        ASSERT_TRUE(g_mother.textAnm);
    }
    void TearDown() override
    {
        g_mother.textAnm = nullptr;
        EffectTest::TearDown();
    }
};

TEST_F(MeshTest, FieldAndScreenLayoutsAndTheirStrips)
{
    MeshInf m;
    ASSERT_EQ(m.init(5, 3, 0, 1), 0);
    m.layoutFieldRect(-100, 20, 200, 100);
    // Side 1's field is centred at x 476, 16 down; its view adds 156.
    EXPECT_FLOAT_EQ(m.positions[0].x, 376.0f);
    EXPECT_FLOAT_EQ(m.vertexAt(0, 0)->x, 376.0f - 156.0f);
    EXPECT_FLOAT_EQ(m.positions[4 * 3 + 2].x, 576.0f);
    EXPECT_FLOAT_EQ(m.vertexAt(4, 2)->y, 136.0f);
    EXPECT_FLOAT_EQ(m.vertexAt(2, 1)->y, 86.0f);
    // Texture coordinates come from the screen position before the view's 156 is taken off: 576 /
    // 640, not 420 / 640.
    EXPECT_FLOAT_EQ(m.vertexAt(4, 2)->u, 576.0f / 640.0f);
    EXPECT_FLOAT_EQ(m.vertexAt(4, 2)->v, 136.0f / 480.0f);
    EXPECT_EQ(m.vertexAt(1, 1)->color, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(m.vertexAt(1, 1)->rhw, 1.0f);
    SprtInf* strip = m.stripIds[3].get();
    ASSERT_TRUE(strip);
    // Strip 3 joins rows 3 and 4. Its vertices alternate between the two, upper row first, so
    // column 2 of the lower row is vertex 2 * 2 + 1 = 5.
    const sprtVERTEXC* v = static_cast<const sprtVERTEXC*>(strip->extraData);
    EXPECT_FLOAT_EQ(v[0].x, m.vertexAt(3, 0)->x);
    EXPECT_FLOAT_EQ(v[1].x, m.vertexAt(4, 0)->x);
    EXPECT_FLOAT_EQ(v[5].y, m.vertexAt(4, 2)->y);

    // Here the rectangle is in screen coordinates, so no field centre is added, but the view's 156
    // still comes off the vertices. The right edge is -40 + 80 = 40.
    m.layoutScreenRect(-40, -20, 80, 40);
    EXPECT_FLOAT_EQ(m.positions[0].x, -40.0f);
    EXPECT_FLOAT_EQ(m.vertexAt(0, 0)->x, -40.0f - 156.0f);
    EXPECT_EQ(m.vertexAt(0, 0)->u, 0.0f) << "negative coordinates are raised to 0";
    EXPECT_EQ(m.vertexAt(0, 0)->v, 0.0f);
    EXPECT_FLOAT_EQ(m.vertexAt(4, 2)->u, 40.0f / 640.0f);
}

TEST_F(MeshTest, GridsTooSmallToLayOutAreLeftAlone)
{
    MeshInf one;
    ASSERT_EQ(one.init(1, 4, 0, 0), 0);
    one.layoutFieldRect(0, 0, 100, 100);
    one.layoutScreenRect(0, 0, 100, 100);
    EXPECT_EQ(one.vertexAt(0, 3)->y, 0.0f);
    MeshInf flat;
    ASSERT_EQ(flat.init(3, 1, 0, 0), 0);
    flat.layoutScreenRect(0, 0, 100, 100);
    EXPECT_EQ(flat.vertexAt(2, 0)->x, 0.0f);
    MeshInf bad;
    // A count of 1 is accepted by init and merely never laid out, while zero or negative counts
    // are refused with -1.
    EXPECT_EQ(bad.init(0, 4, 0, 0), -1);
    EXPECT_EQ(bad.init(4, -2, 0, 0), -1);
}

TEST_F(MeshTest, DrawEntryFourRefreshesTheOwnersStrips)
{
    MeshInf m;
    ASSERT_EQ(m.init(3, 2, 0, 0), 0);
    m.layoutScreenRect(0, 0, 100, 100);
    SprtInf* strip = m.stripIds[1].get();
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->drawFunc, 4);
    EXPECT_EQ(strip->owner, &m);
    EXPECT_EQ(g_sprtDrawFuncs[4], &meshDrawStrips);
    // Changes the mesh's vertex after layout; the strip shows it once its draw function has copied
    // the rows again. Strip 1 joins rows 1 and 2, so row 2, column 1 becomes its vertex 2 * 1 + 1
    // = 3.
    m.vertexAt(2, 1)->x = 77.0f;
    m.vertexAt(2, 1)->color = 0x80FFFFFF;
    // Set by hand as if the strip's vertices had already been moved to the screen, so that the
    // check below can see the refresh clear it.
    strip->flags |= kSprtStripOnScreen;
    callSprtDrawFunc(strip);
    const sprtVERTEXC* v = static_cast<const sprtVERTEXC*>(strip->extraData);
    EXPECT_FLOAT_EQ(v[3].x, 77.0f);
    EXPECT_EQ(v[3].color, 0x80FFFFFFu);
    EXPECT_FALSE(strip->flags & kSprtStripOnScreen) << "new vertices go to the screen again";
    EXPECT_EQ(meshDrawStrips(nullptr), 0);
}

} // namespace

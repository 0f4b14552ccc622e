// The stage background's calc step: the stage script's records and their
// timing, the camera moves and sways, stage sprites, interrupts, the wave
// meshes, the sprite-file slot, culling, damaged files, and every opcode of
// every demo world.
#include "stage/background_support.h"

#include "core/log.h"
#include "core/mother.h"
#include "core/sprite/sprtctrl.h"
#include "game/stage/backgroundmsg.h"
#include "game/field/effect.h"
#include "game/base/status.h"
#include "game/stage/stdoptable.h"

#include "demo/demo_stages.h"
#include "loop_counts.h"
#include "stage/stage_mutation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>

namespace {

class Stage : public StageTest {};

void expectVec(const D3DXVECTOR3& v, float x, float y, float z, float tol = 1e-3f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// The offset from the script start of record `i` of the stage.
uint32_t recordAt(const BackGroundInf& bg, size_t i)
{
    return bg.file.records.at(i);
}

TEST_F(Stage, EveryRecordThatIsDueRunsInOneFrame)
{
    StagePtr bg = start(quadStage("0: pos 1 2 3\n0: facing 0 0 5\n0: up 0 1 0\n0: fov 0.5\n"
                                  "0: distance 100\n0: fog 0x80402010 10 20\n"
                                  "5: pos 9 9 9\n9: stop\n"));
    ASSERT_TRUE(bg);
    StageTest::run(*bg, 1);
    const CameraInf& c = bg->script.camera;
    expectVec(c.position, 1, 2, 3);
    expectVec(c.facing, 0, 0, 5);
    EXPECT_FLOAT_EQ(c.fov, 0.5f);
    EXPECT_FLOAT_EQ(bg->script.drawDistanceSq, 10000.0f);
    EXPECT_EQ(c.fogColor, 0x80402010u);
    EXPECT_FLOAT_EQ(c.fogChannels[0], 16.0f); // blue first
    EXPECT_FLOAT_EQ(c.fogChannels[3], 128.0f);
    EXPECT_FLOAT_EQ(c.fogStart, 10.0f);
    EXPECT_EQ(bg->script.scriptOffset, static_cast<int32_t>(recordAt(*bg, 6)));
    EXPECT_EQ(bg->script.stageTimer.current, 1);
    // View 3 carries the stage camera for the sprites of the frame.
    expectVec(g_mother.views[kViewGameArea].position, 1, 2, 3);

    StageTest::run(*bg, 4);
    expectVec(c.position, 1, 2, 3);
    StageTest::run(*bg, 1);
    expectVec(c.position, 9, 9, 9);
    expectVec(c.frameMovement, 8, 7, 6);
    // The camera's movement lasts the frame it happened in.
    StageTest::run(*bg, 1);
    expectVec(c.frameMovement, 0, 0, 0);
}

TEST_F(Stage, AJumpGoesOnAtItsTargetWithItsTime)
{
    StagePtr bg = start(quadStage("10: jump @far 100\n20: pos 1 1 1\nfar:\n100: pos 2 2 2\n"
                                  "150: stop\n"));
    ASSERT_TRUE(bg);
    StageTest::run(*bg, 10);
    EXPECT_EQ(bg->script.scriptOffset, 0);
    StageTest::run(*bg, 1);
    // The target was due at once; the record jumped over never ran.
    expectVec(bg->script.camera.position, 2, 2, 2);
    expectVec(bg->script.camera.frameMovement, 2, 2, 602);
    EXPECT_EQ(bg->script.stageTimer.current, 101);
    EXPECT_EQ(bg->script.scriptOffset, static_cast<int32_t>(recordAt(*bg, 3)));
}

TEST_F(Stage, JumpToLabelMovesScriptAndTimeAndAMissingLabelChangesNothing)
{
    StagePtr bg = start(quadStage("0: pos 0 0 0\n100: stop\n300: label 300\n300: pos 3 0 0\n"
                                  "310: pos 4 0 0\n320: stop\n"));
    ASSERT_TRUE(bg);
    StageTest::run(*bg, 1);
    const int32_t offset = bg->script.scriptOffset;
    const TimerInf time = bg->script.stageTimer;
    bg->jumpToLabel(7);
    EXPECT_EQ(bg->script.scriptOffset, offset);
    EXPECT_EQ(bg->script.stageTimer.current, time.current);

    bg->jumpToLabel(300);
    EXPECT_EQ(bg->script.scriptOffset, static_cast<int32_t>(recordAt(*bg, 2)));
    EXPECT_EQ(bg->script.stageTimer.current, 300);
    EXPECT_EQ(bg->script.stageTimer.previous, 299);
    EXPECT_FLOAT_EQ(bg->script.stageTimer.currentF, 300.0f);
    StageTest::run(*bg, 1);
    expectVec(bg->script.camera.position, 3, 0, 0);
    StageTest::run(*bg, 9);
    expectVec(bg->script.camera.position, 3, 0, 0);
    StageTest::run(*bg, 1);
    expectVec(bg->script.camera.position, 4, 0, 0);
}

TEST_F(Stage, AStopHoldsTheStageTimeWhileInterpolatorsMove)
{
    StagePtr bg = start(quadStage("0: posto 60 0 0 0 600\n0: stop\n5: pos 9 9 9\n"));
    ASSERT_TRUE(bg);
    StageTest::run(*bg, 30);
    EXPECT_EQ(bg->script.stageTimer.current, 0);
    expectVec(bg->script.camera.position, 0, 0, 0);
    StageTest::run(*bg, 40);
    expectVec(bg->script.camera.position, 0, 0, 600);

    // A stop as the first record: a fade started from outside still runs.
    StagePtr first = start(quadStage("0: stop\n1: fog 0xFFFFFFFF 0 0\n"));
    ASSERT_TRUE(first);
    first->startFogFade(10, kEaseLinear, makeFogParam(0, 100, 0, 0, 0, 255));
    const float from = first->script.camera.fogEnd;
    StageTest::run(*first, 5);
    EXPECT_EQ(first->script.stageTimer.current, 0);
    EXPECT_FLOAT_EQ(first->script.camera.fogEnd, from + (100 - from) * 0.5f);
}

TEST_F(Stage, TheEndRecordIsNeverRunAndTheScriptRestsOnIt)
{
    StagePtr bg = start(quadStage("0: pos 1 1 1\n"));
    ASSERT_TRUE(bg);
    StageTest::run(*bg, 20);
    EXPECT_EQ(bg->script.scriptOffset, static_cast<int32_t>(bg->file.endRecord));
    EXPECT_EQ(bg->script.stageTimer.current, 0);
}

TEST_F(Stage, AJumpToARecordAlreadyDueStopsTheScriptWithAnError)
{
    globals.keep(g_logBuffer.text);
    StagePtr bg =
        start(quadStage("0: posto 100 0 0 0 400\nloop:\n10: fov 0.3\n10: jump @loop 20\n"));
    ASSERT_TRUE(bg);
    StageTest::run(*bg, 11);
    EXPECT_NE(g_logBuffer.text.find("the stage script ran"), std::string::npos);
    EXPECT_TRUE(bg->script.halted);
    const int32_t offset = bg->script.scriptOffset;
    StageTest::run(*bg, 10);
    EXPECT_EQ(bg->script.scriptOffset, offset);
    EXPECT_EQ(bg->script.stageTimer.current, 20);
    // The camera still moves.
    EXPECT_NEAR(bg->script.camera.position.z, -600 + 1000 * 21 / 100.0f, 1e-2f);
}

// One camera opcode with its interpolation: the script, the frames run and
// what the camera then holds.
struct CameraCase {
    const char* script;
    int frames;
    std::function<void(const StageScriptInf&)> check;
};

TEST_F(Stage, CameraOpcodesAndTheirInterpolations)
{
    const CameraCase cases[] = {
        {"0: posto 10 0 10 20 30", 5, [](auto& s) { expectVec(s.camera.position, 5, 10, -285); }},
        {"0: posto 10 0 10 20 30", 10, [](auto& s) { expectVec(s.camera.position, 10, 20, 30); }},
        // Ease in: x squared, a quarter of the way at half time.
        {"0: facingto 4 1 0 0 600", 2, [](auto& s) { expectVec(s.camera.facing, 0, 225, 600); }},
        {"0: upto 10 0 1 0 0", 5, [](auto& s) { expectVec(s.camera.up, 0.5f, 0.5f, 0); }},
        {"0: fov 0.5\n0: fovto 10 0 1.5", 5, [](auto& s) { EXPECT_FLOAT_EQ(s.camera.fov, 1.0f); }},
        // Mode 7 adds its vector each frame.
        {"0: posto 10 7 1 0 0", 4, [](auto& s) { expectVec(s.camera.position, 4, 0, -600); }},
        // Mode 17 accelerates from rest.
        {"0: posto 10 17 0 0 2", 4, [](auto& s) { expectVec(s.camera.position, 0, 0, -588); }},
        // The curve at half time: the mean of the ends and an eighth of the
        // difference of the controls.
        {"0: poscurve 10 0 0 0 80 0 0 -400 0 0 -80", 5,
         [](auto& s) { expectVec(s.camera.position, 0, 0, -480); }},
        {"0: facingcurve 10 0 80 0 0 0 300 0 -80 0 0", 5,
         [](auto& s) { expectVec(s.camera.facing, 20, 300, 300); }},
        {"0: poscurve 10 0 0 0 80 0 0 -400 0 0 -80", 10,
         [](auto& s) { expectVec(s.camera.position, 0, 0, -400); }},
        {"0: fog 0xFF102030 100 200\n0: fogto 10 0 0xFF30A050 300 400", 5,
         [](auto& s) {
             EXPECT_FLOAT_EQ(s.camera.fogStart, 200);
             EXPECT_FLOAT_EQ(s.camera.fogEnd, 300);
             EXPECT_EQ(s.camera.fogColor, 0xFF206040u);
         }},
        {"0: clearcolor 0xFF123456", 1, [](auto&) { EXPECT_EQ(g_mother.clearColor, 0xFF123456u); }},
        {"0: distance 100", 1, [](auto& s) { EXPECT_FLOAT_EQ(s.drawDistanceSq, 10000); }},
    };
    for (const CameraCase& c : cases) {
        SCOPED_TRACE(c.script);
        StagePtr bg = start(quadStage(std::string(c.script) + "\n0: stop\n"));
        ASSERT_TRUE(bg);
        StageTest::run(*bg, c.frames);
        c.check(bg->script);
    }
}

// The sway of one mode after some frames of it, against its formula.
struct SwayCase {
    int mode;
    int frames; // the last frame applied timer A at frames - 1
    D3DXVECTOR3 eye, up, facingOffset;
};

TEST_F(Stage, EveryCameraSwayModeFollowsItsFormula)
{
    const float s60 = std::sin(kPi / 3);
    const SwayCase cases[] = {
        // 1: growing for 512 frames, then full.
        {1, 257, {-5.0f, 0, 0}, {-0.005f, 1, 0}, {2.5f, 0, 0}},
        {1, 769, {10.0f, 0, 0}, {0.01f, 1, 0}, {-5.0f, 0, 0}},
        // 2 starts at frame 512 of its 3072: a sixth of the turn.
        {2, 1, {0, 0, 0}, {-s60, 1, 0.5f}, {0, 0, 0}},
        {3, 257, {20.0f, 0, 0}, {0, 1, 0}, {-2.0f, 0, 0}},
        {4, 1, {0, 0, 0}, {0, 1, -1}, {0, 0, 0}},
        {5, 257, {0, 0, -25.0f}, {0, 1, 0}, {0, 0, 0}},
        {9, 513, {-70.0f, 0, 0}, {0.1f, 1, 0}, {0, 0, 0}},
        {10, 257, {50.0f, 0, 0}, {0.1f, 1, 0}, {0, 0, 0}},
        {11, 129, {15.0f, 0, 0}, {0.01f, 1, 0}, {0, 0, 0}},
        // 11 again one period later.
        {11, 129 + 512, {15.0f, 0, 0}, {0.01f, 1, 0}, {0, 0, 0}},
        {7, 300, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}},
        {8, 300, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}},
        {12, 300, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}},
    };
    for (const SwayCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " frames " + std::to_string(c.frames));
        StagePtr bg = start(quadStage("0: effect " + std::to_string(c.mode) + "\n0: stop\n"));
        ASSERT_TRUE(bg);
        StageTest::run(*bg, c.frames);
        const CameraInf& cam = bg->script.camera;
        expectVec(cam.eyeOffset, c.eye.x, c.eye.y, c.eye.z, 0.02f);
        expectVec(cam.up, c.up.x, c.up.y, c.up.z, 0.002f);
        expectVec(cam.facingOffset, c.facingOffset.x, c.facingOffset.y, c.facingOffset.z, 0.02f);
    }
}

TEST_F(Stage, SwayModeSixRunsOnTimerBAndModeZeroKeepsTheRolledUpVector)
{
    // Mode 5 runs timer A to 100; mode 6 keeps it and starts timer B.
    StagePtr bg = start(quadStage("0: effect 5\n100: effect 6\n1000: stop\n"));
    ASSERT_TRUE(bg);
    StageTest::run(*bg, 101);
    EXPECT_EQ(bg->script.effectTimerA.current, 101);
    EXPECT_NEAR(bg->script.camera.eyeOffset.x, 80 * std::sin(100 * kTwoPi / 1024), 0.01);
    StageTest::run(*bg, 255);
    // Halfway down timer B's 512 frames.
    EXPECT_NEAR(bg->script.camera.eyeOffset.x,
                (80 - 0.15625f * 255) * std::sin(355 * kTwoPi / 1024), 0.01);
    StageTest::run(*bg, 300);
    EXPECT_FLOAT_EQ(bg->script.camera.eyeOffset.x, 0.0f);

    StagePtr roll = start(quadStage("0: effect 2\n10: effect 0\n20: stop\n"));
    ASSERT_TRUE(roll);
    StageTest::run(*roll, 10);
    const D3DXVECTOR3 up = roll->script.camera.up;
    EXPECT_LT(up.x, -0.8f);
    StageTest::run(*roll, 20);
    expectVec(roll->script.camera.up, up.x, up.y, up.z, 0);
    expectVec(roll->script.camera.eyeOffset, 0, 0, 0, 0);
}

TEST_F(Stage, StageSpritesStartStopDrawingAndEnd)
{
    StagePtr bg = start(quadStage("0: sprite 2 8 5\n10: sprite 2 -2 6\n20: sprite 2 -1 7\n"
                                  "30: sprite 8 8 1\n30: sprite -1 8 1\n40: stop\n"));
    ASSERT_TRUE(bg);
    const StageScriptInf& s = bg->script;
    StageTest::run(*bg, 1);
    EXPECT_GE(s.sprts[2].offset, 0);
    EXPECT_EQ(s.sprts[2].scriptIndex, kStageScriptFlash);
    EXPECT_TRUE(s.sprtShown[2]);
    EXPECT_EQ(s.sprtKeys[2], 5);
    StageTest::run(*bg, 10);
    EXPECT_GE(s.sprts[2].offset, 0); // still running, no longer drawn
    EXPECT_FALSE(s.sprtShown[2]);
    EXPECT_EQ(s.sprtKeys[2], 6);
    StageTest::run(*bg, 10);
    EXPECT_LT(s.sprts[2].offset, 0);
    EXPECT_FALSE(s.sprtShown[2]);
    EXPECT_EQ(s.sprtKeys[2], 7);
    StageTest::run(*bg, 11);
    for (int i = 0; i < kStageSprts; ++i) {
        EXPECT_FALSE(s.sprtShown[i]) << i;
        EXPECT_EQ(s.sprtKeys[i], i == 2 ? 7 : 0) << i;
    }
}

TEST_F(Stage, InterruptOneReachesQuadAndStageSpritesAsEight)
{
    StdWriter w;
    w.spriteFile = demoStageSpriteName(1);
    w.quad(w.object(2, {}, {100, 100, 100}), kStageScriptTree, {0, 0, 0});
    w.instance(0, 0, 0, 0);
    w.script("0: sprite 0 2 0\n5: interrupt 1\n10: stop\n");
    StagePtr bg = start(w.build());
    ASSERT_TRUE(bg);
    StageTest::run(*bg, 5);
    EXPECT_EQ(bg->quadSprts[0].color & 0xFF, 0xFFu);
    EXPECT_EQ(bg->script.sprts[0].color & 0xFF, 0xFFu);
    StageTest::run(*bg, 1);
    // Label 8 of the tree's script tints it yellow and fades back.
    EXPECT_LT(bg->quadSprts[0].color & 0xFF, 0xA0u);
    EXPECT_LT(bg->script.sprts[0].color & 0xFF, 0xA0u);
}

// The reference of the wave: the mesh laid out afresh, then moved by the
// phases the wave has after `frames` frames.
void expectWave(MeshInf& m, int side, int mode, int frames)
{
    MeshInf ref;
    ASSERT_EQ(ref.init(17, mode == 1 ? 7 : 17, 0, side), 0);
    ref.layoutFieldRect(-192, 0, 384, mode == 1 ? 128 : 448);
    float a = 0, c = 0;
    for (int f = 0; f + 1 < frames; ++f) {
        a = normalizeAngle(a + kTwoPi / 128);
        c = normalizeAngle(c + kPi / 80);
    }
    ASSERT_EQ(m.columns, 17);
    ASSERT_EQ(m.points, ref.points);
    for (int j = 0; j < m.points; ++j) {
        for (int k = 0; k < m.columns; ++k) {
            const sprtVERTEXC& v = *m.vertexAt(k, j);
            const sprtVERTEXC& r = *ref.vertexAt(k, j);
            const bool inner = k > 0 && k < 16 && j > 0 && j < m.points - 1;
            const float amp = 24 - 24 * k / 16.0f;
            EXPECT_EQ(v.color >> 24, 192u);
            EXPECT_NEAR(v.x, r.x + (inner ? std::sin(a) * amp : 0), 1e-3);
            EXPECT_NEAR(v.y, r.y + (inner ? std::sin(c) * amp : 0), 1e-3);
            a = normalizeAngle(a + 0.668424f);
        }
        c = normalizeAngle(c - 1.4959966f);
    }
}

TEST_F(Stage, WaveMeshesFollowTheWaveOverBothFields)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        StagePtr bg = start(quadStage("0: mesh " + std::to_string(mode) + "\n0: stop\n"));
        ASSERT_TRUE(bg);
        StageTest::run(*bg, 7);
        for (int side = 0; side < 2; ++side) {
            ASSERT_TRUE(bg->script.meshes[side]);
            expectWave(*bg->script.meshes[side], side, mode, 7);
        }
    }
    // Other modes make still meshes of 17 x 17.
    StagePtr bg = start(quadStage("0: mesh 3\n0: stop\n"));
    ASSERT_TRUE(bg);
    StageTest::run(*bg, 3);
    ASSERT_TRUE(bg->script.meshes[1]);
    EXPECT_EQ(bg->script.meshes[1]->points, 17);
    MeshInf still;
    ASSERT_EQ(still.init(17, 17, 0, 1), 0);
    EXPECT_EQ(bg->script.meshes[1]->vertexAt(3, 3)->x, still.vertexAt(3, 3)->x);
    EXPECT_EQ(bg->script.meshes[1]->vertexAt(3, 3)->color, still.vertexAt(3, 3)->color);
}

TEST_F(Stage, TheSpriteFileTakesSlotThreeForEvenAndFourForOddBackgrounds)
{
    const std::vector<uint8_t> bytes = quadStage("0: stop\n");
    for (int world : {1, 2, 17}) {
        StagePtr bg = load(bytes, world);
        ASSERT_TRUE(bg);
        const int slot = (world - 1) % 2 ? 4 : 3;
        EXPECT_EQ(bg->sprtSlot, slot) << world;
        EXPECT_EQ(bg->sprtGroup, g_sprtCtrl->group(slot));
        EXPECT_EQ(g_backGroundInf, bg.get());
        bg.reset();
        EXPECT_EQ(g_sprtCtrl->group(slot), nullptr) << "unloaded with the stage";
        EXPECT_EQ(g_backGroundInf, nullptr);
    }
    // The number is clamped and written back; a following game keeps the file.
    loadAnimNow(4, demoStageSpriteName(2).c_str());
    g_gameData.gameFlags |= kGameFlagFollowOn;
    auto* bg = new BackGroundInf;
    g_gameData.status.world = 1500;
    bg->cachedFile = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(bg->cachedFile, bytes.data(), bytes.size());
    bg->cachedSize = bytes.size();
    ASSERT_EQ(bg->init("clamped.std"), 0);
    EXPECT_EQ(bg->backgroundNumber, 999);
    EXPECT_EQ(g_gameData.status.world, 999);
    EXPECT_EQ(bg->sprtSlot, 4);
    delete bg;
    EXPECT_NE(g_sprtCtrl->group(4), nullptr);
}

TEST_F(Stage, MissingOrDamagedFilesFailInitWithTheirMessage)
{
    globals.keep(g_logBuffer);
    g_logBuffer.text.clear();
    EXPECT_EQ(BackGroundInf::create("nosuch.std"), nullptr);
    EXPECT_NE(g_logBuffer.text.find(kMsgStageMissing), std::string::npos);
    EXPECT_EQ(g_backGroundInf, nullptr);

    std::vector<uint8_t> bad = quadStage("0: pos 1 2 3\n0: stop\n");
    for (size_t i = 0; i < 4; ++i)
        bad[kStdObjectTable + i] = 0xFF; // the object past the end
    g_logBuffer.text.clear();
    g_logBuffer.error = 0;
    EXPECT_FALSE(load(bad));
    EXPECT_NE(g_logBuffer.text.find(kMsgStageUnreadable), std::string::npos);
    EXPECT_NE(g_logBuffer.text.find("test.std: object 0"), std::string::npos) << g_logBuffer.text;
    EXPECT_EQ(g_logBuffer.error, 1);

    // A quad whose script the sprite file lacks.
    StdWriter w;
    w.spriteFile = demoStageSpriteName(1);
    w.quad(w.object(0, {}, {1, 1, 1}), 200, {});
    g_logBuffer.text.clear();
    EXPECT_FALSE(load(w.build()));
    EXPECT_NE(g_logBuffer.text.find("sprite script 200"), std::string::npos) << g_logBuffer.text;
}

TEST_F(Stage, AnObjectWithoutQuadsStopsRunningAndDrawsNothing)
{
    ASSERT_TRUE(loadScreenFile());
    StdWriter w;
    w.spriteFile = demoStageSpriteName(1);
    const int empty = w.object(0, {}, {64, 64, 64});
    const int tree = w.object(0, {}, {64, 64, 64});
    w.quad(tree, kStageScriptTree, {0, 0, 0}, 64, 64);
    w.instance(empty, 0, 0, 0);
    w.instance(tree, 100, 0, 0);
    w.script("0: pos 0 0 -600\n0: facing 0 0 1\n0: stop\n");
    StagePtr bg = start(w.build());
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->file.objects[empty].flags, kStageObjectRunning);
    // The look direction follows the facing from the next frame on.
    StageTest::run(*bg, 2);
    EXPECT_EQ(bg->file.objects[empty].flags & kStageObjectRunning, 0);
    EXPECT_EQ(bg->file.objects[tree].flags & kStageObjectRunning, kStageObjectRunning);
    drawFrame();
    EXPECT_EQ(bg->objectsDrawn, 2);
    EXPECT_EQ(bg->instancesCulled, 0);
    EXPECT_EQ(bg->quadsDrawn, 1);
}

// --- Culling -----------------------------------------------------------------

TEST(StageCulling, AnInstanceBeyondTheDrawDistanceIsCulled)
{
    const CameraInf c = stageCamera(0, 0, 640, 480);
    StageObjectInf o{};
    const D3DXVECTOR3 p = pointAt(c, 320, 240, 1000);
    const float at[3] = {p.x, p.y, p.z};
    EXPECT_TRUE(isStageInstanceCulled(o, 999.0f * 999.0f, at, c));
    EXPECT_FALSE(isStageInstanceCulled(o, 1001.0f * 1001.0f, at, c));
    // The box centre counts, not the instance's own place.
    o.centre[2] = -10;
    EXPECT_FALSE(isStageInstanceCulled(o, 999.0f * 999.0f, at, c));
}

TEST(StageCulling, TheProjectedBoxMustTouchTheViewport)
{
    struct Viewport {
        int x, y, w, h;
    };
    // 640 x 480 at scale 1, the game area of 1280 x 960 at scale 2, and a
    // picture centred in a larger window.
    for (const Viewport& v :
         {Viewport{0, 0, 640, 480}, Viewport{0, 0, 1280, 960}, Viewport{160, 120, 640, 480}}) {
        SCOPED_TRACE(std::to_string(v.w) + "x" + std::to_string(v.h) + " at " +
                     std::to_string(v.x));
        const CameraInf c = stageCamera(v.x, v.y, v.w, v.h);
        const StageObjectInf o{};
        const float cx = v.x + v.w / 2.0f, cy = v.y + v.h / 2.0f;
        const float right = static_cast<float>(v.x + v.w), bottom = static_cast<float>(v.y + v.h);
        auto culled = [&](float sx, float sy) {
            const D3DXVECTOR3 p = pointAt(c, sx, sy, 800);
            const float at[3] = {p.x, p.y, p.z};
            return isStageInstanceCulled(o, 1e12f, at, c);
        };
        EXPECT_TRUE(culled(v.x - 1.0f, cy));
        EXPECT_FALSE(culled(v.x + 1.0f, cy));
        EXPECT_FALSE(culled(right - 1, cy));
        EXPECT_TRUE(culled(right + 1, cy));
        EXPECT_TRUE(culled(cx, v.y - 1.0f));
        EXPECT_FALSE(culled(cx, v.y + 1.0f));
        EXPECT_FALSE(culled(cx, bottom - 1));
        EXPECT_TRUE(culled(cx, bottom + 1));
    }
}

TEST(StageCulling, NoPointInTheDepthRangeIsCulled)
{
    const CameraInf c = stageCamera(0, 0, 640, 480);
    StageObjectInf o{};
    // Behind the eye, and between the eye and the near plane.
    for (float z : {-700.0f, -590.0f}) {
        const float at[3] = {0, 0, z};
        EXPECT_TRUE(isStageInstanceCulled(o, 1e12f, at, c)) << z;
    }
    // A box reaching from behind the eye to in front of it is seen.
    o.size[2] = 400;
    const float at[3] = {0, 0, -600};
    EXPECT_FALSE(isStageInstanceCulled(o, 1e12f, at, c));
}

// --- Every demo world ----------------------------------------------------------

// The records the machine will run this frame, read beside it: from the
// script offset while due, following jumps, up to a stop or the end. The
// offset where it ends.
uint32_t dueRecords(const BackGroundInf& bg, std::set<int>& ops)
{
    uint32_t at = static_cast<uint32_t>(bg.script.scriptOffset);
    int time = bg.script.stageTimer.current;
    for (int guard = 0; guard < 1000; ++guard) {
        const StageInstrInf in = readStageInstr(bg.bytes, bg.file, at);
        if (in.time < 0 || in.time > time)
            return at;
        ops.insert(in.op);
        if (in.op == kStdOpStop)
            return at;
        if (in.op == kStdOpJump) {
            at = bg.bytes.u32(in.args);
            time = bg.bytes.i32(in.args + 4);
        } else {
            at += static_cast<uint32_t>(in.size);
        }
    }
    return at;
}

TEST_F(Stage, EveryDemoWorldRunsEveryOpcodeAndComesToRest)
{
    g_gameData.gameFlags |= kGameFlagFollowOn; // the sprite files stay loaded
    for (int world = 1; world <= kDemoWorlds; ++world) {
        SCOPED_TRACE(world);
        StagePtr bg = start(demoStageFile(world), world);
        ASSERT_TRUE(bg);
        std::set<int> ops;
        for (int f = 0; f < demoStageRestTime() + 2; ++f) {
            const uint32_t end = dueRecords(*bg, ops);
            StageTest::run(*bg, 1);
            ASSERT_EQ(static_cast<uint32_t>(bg->script.scriptOffset), end) << "frame " << f;
        }
        for (const StdOpInfo& o : kStdOps)
            EXPECT_TRUE(ops.count(o.op)) << o.name;
        EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [](int op) { return op >= kStdOpCount; }));
        // At rest: the stage time stands, the sway goes on.
        const int time = bg->script.stageTimer.current;
        StageTest::run(*bg, 10);
        EXPECT_EQ(bg->script.stageTimer.current, time);
        EXPECT_FALSE(bg->script.halted);
    }
}

// The cheap half of this loop, reading each mutant from a guarded buffer, is
// the file check's own test; here every mutant that loads runs.
TEST_F(Stage, MutatedDemoWorldsThatLoadRunSixHundredFrames)
{
    globals.keep(g_logBuffer);
    g_gameData.gameFlags |= kGameFlagFollowOn; // the sprite files stay loaded
    std::mt19937 rng(0x57D);
    int refused = 0, ran = 0;
    for (int world = 1; world <= kDemoWorlds; ++world) {
        const std::vector<uint8_t> good = demoStageFile(world);
        for (int k = 0; k < loopCount(5000); ++k) {
            const std::vector<uint8_t> bad = mutateStageFile(rng, good);
            g_logBuffer.text.clear();
            StagePtr bg = start(bad, world);
            if (!bg) {
                EXPECT_NE(g_logBuffer.text.find(kMsgStageUnreadable), std::string::npos);
                ++refused;
                continue;
            }
            StageTest::run(*bg, 600);
            ++ran;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(ran, 0);
    std::printf("mutated worlds: %d refused, %d ran 600 frames\n", refused, ran);
}

} // namespace

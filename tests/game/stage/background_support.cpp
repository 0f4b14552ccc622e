/*
 * Builds stage backgrounds from bytes in memory and offers the camera arithmetic to place and find
 * points on screen. Bytes from quadStage or a demo file go through load, which fills the sprite
 * slot and initialises the stage, then start enables it and run steps it without drawing. The
 * camera functions need no fixture: stageCamera makes a camera, and projectPoint and pointAt
 * convert between world and screen with it.
 */
#include "stage/background_support.h"

#include "game/base/status.h"

#include "demo/demo_stages.h"

#include <cstdlib>
#include <cstring>

void StageTest::SetUp()
{
    ScreenTest::SetUp();
    globals.keep(g_backGroundInf);
    globals.keep(g_gameData);
}

StagePtr StageTest::load(const std::vector<uint8_t>& bytes, int world)
{
    // World w draws from "worldWW.anm" and is background number w - 1.
    g_gameData.status.world = world - 1;
    // The slot alternates with the background number: worlds 1 and 17 give 3, world 2 gives 4.
    const int slot = 3 + ((world - 1) & 1);
    if (!g_sprtCtrl->group(slot))
        loadAnimNow(slot, demoStageSpriteName(world).c_str());
    auto* bg = new BackGroundInf;
    // The stage gets its own copy of the bytes. At least one byte is requested because malloc(0)
    // may return null.
    bg->cachedFile = static_cast<uint8_t*>(std::malloc(bytes.size() ? bytes.size() : 1));
    if (!bytes.empty())
        std::memcpy(bg->cachedFile, bytes.data(), bytes.size());
    bg->cachedSize = bytes.size();
    // The stage is not yet in a StagePtr here, so a refused file needs the explicit delete.
    if (bg->init("test.std") != 0) {
        delete bg;
        return nullptr;
    }
    return StagePtr(bg);
}

StagePtr StageTest::start(const std::vector<uint8_t>& bytes, int world)
{
    StagePtr bg = load(bytes, world);
    if (bg)
        bg->enable();
    return bg;
}

std::vector<uint8_t> StageTest::quadStage(const std::string& script, const std::vector<StdVec3>& at,
                                          int key, float w)
{
    StdWriter s;
    s.spriteFile = demoStageSpriteName(1);
    const int o = s.object(key, {0, 0, 0}, {w, w, 1});
    s.quad(o, kStageScriptWhite, {0, 0, 0}, w, w);
    for (const StdVec3& p : at)
        s.instance(o, p.x, p.y, p.z);
    std::string error;
    EXPECT_TRUE(s.script(script, &error)) << error;
    return s.build();
}

void StageTest::run(BackGroundInf& bg, int frames)
{
    for (int i = 0; i < frames; ++i)
        BackGroundInf::update(&bg);
}

CameraInf stageCamera(int x, int y, int w, int h, float fov)
{
    CameraInf c{};
    c.fullViewport = D3DVIEWPORT9{static_cast<DWORD>(x),
                                  static_cast<DWORD>(y),
                                  static_cast<DWORD>(w),
                                  static_cast<DWORD>(h),
                                  0.0f,
                                  1.0f};
    c.fullViewportDesc = c.fullViewport;
    c.position = D3DXVECTOR3(0, 0, -600);
    c.facing = D3DXVECTOR3(0, 0, 600);
    c.direction = D3DXVECTOR3(0, 0, 1);
    c.up = D3DXVECTOR3(0, 1, 0);
    c.fov = fov;
    buildStageCameraMatrices(c);
    return c;
}

D3DXVECTOR3 projectPoint(const CameraInf& c, const D3DXVECTOR3& p)
{
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    D3DXVECTOR3 out;
    D3DXVec3Project(&out, &p, &c.fullViewport, &c.projection, &c.view, &world);
    return out;
}

// Unprojects the pixel at both ends of the depth range and follows that ray to the wanted world z.
// With the eye at z = -600, a depth of 800 means z = 200. Depth is measured along world z, which
// suits a camera looking along +z.
D3DXVECTOR3 pointAt(const CameraInf& c, float sx, float sy, float depth)
{
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    D3DXVECTOR3 a, b;
    const D3DXVECTOR3 s0(sx, sy, 0.0f), s1(sx, sy, 1.0f);
    D3DXVec3Unproject(&a, &s0, &c.fullViewport, &c.projection, &c.view, &world);
    D3DXVec3Unproject(&b, &s1, &c.fullViewport, &c.projection, &c.view, &world);
    const float want = c.eye.z + depth;
    const float t = (want - a.z) / (b.z - a.z);
    return a + (b - a) * t;
}

/*
 * Runs a stage's background: a timed script moves the camera, fog, sprites and wave meshes while
 * the quads of the stage's objects animate and are drawn in depth-key order. BackGroundInf::create
 * loads and checks the file before it registers the calc and draw nodes, and enable starts the
 * quad sprites and puts the script at its first record. In a frame, update ticks the quads, runs
 * the script and copies the script's camera into view 3 of g_mother. The draw nodes then take
 * viewports and sprite offsets back from view 3 and draw keys below 8 in draw and the rest in
 * drawOverlay. Opcode handlers share the script's state and reach the file through its owner, so
 * owner must be set before the script runs.
 */
#include "game/stage/background.h"

#include "core/fileio.h"
#include "core/frameorder.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/sprite/sprtctrl.h"
#include "core/vecmath.h"
#include "game/stage/backgroundmsg.h"
#include "game/field/effect.h"
#include "game/base/status.h"
#include "game/stage/stdoptable.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// Set early in init and reset by the destructor if it still points at the dying task, so it is
// null after a failed create.
BackGroundInf* g_backGroundInf = nullptr;

namespace {

constexpr float kDefaultDrawDistanceSq = 9610000.0f; // 3100 squared
constexpr int kMeshColumns = 17;

uint8_t channelByte(float c)
{
    // Interpolated channels can leave the byte range; the packed colour
    // keeps to it.
    if (!(c > 0.0f))
        return 0;
    // The cast drops the fraction: 127.9 packs as 127. NaN fails the comparison above and packs as
    // 0, so the cast here sees nothing out of range.
    return c >= 255.0f ? 255 : static_cast<uint8_t>(c);
}

Vec3Inf vecAt(const StageBytes& b, size_t at)
{
    return Vec3Inf{b.f32(at), b.f32(at + 4), b.f32(at + 8)};
}

D3DXVECTOR3 d3d(const Vec3Inf& v)
{
    return D3DXVECTOR3(v.x, v.y, v.z);
}

Vec3Inf vec(const D3DXVECTOR3& v)
{
    return Vec3Inf{v.x, v.y, v.z};
}

DWORD floatBits(float f)
{
    // Direct3D takes fog distances as a DWORD holding the float's bit pattern. A plain cast would
    // turn 1.0f into 1 instead of 0x3F800000.
    DWORD d;
    std::memcpy(&d, &f, sizeof d);
    return d;
}

// The stage camera keeps the viewports and sprite offsets the supervisor
// gives view 3; the camera itself is the stage's.
void takeViewPlace(CameraInf& camera, const CameraInf& view3, bool spriteOffsets)
{
    camera.fullViewportDesc = view3.fullViewportDesc;
    camera.fullViewport = view3.fullViewport;
    camera.sideViewports[0] = view3.sideViewports[0];
    camera.sideViewports[1] = view3.sideViewports[1];
    camera.viewportOriginX = view3.viewportOriginX;
    camera.viewportOriginY = view3.viewportOriginY;
    // BackGroundInf::update passes false, so the offsets it has just zeroed reach view 3;
    // applyStageView passes true and takes whatever view 3 holds by draw time.
    if (spriteOffsets)
        std::memcpy(camera.spriteOffsets, view3.spriteOffsets, sizeof camera.spriteOffsets);
}

// Wrapping timer A at `at` to `to`: after its tick.
void tickWrap(TimerInf& t, int at, int to)
{
    // With at 2048 and to 1024, ticks 0 to 1023 run once as a lead-in and 1024 to 2047 repeat. The
    // restart is seamless if the motion has a period of 1024.
    timerTick(t);
    if (t.current >= at)
        timerSet(t, to);
}

// What update does after a handler: Next moves on by the record's size, Jumped keeps the offset
// the handler has set, and Stop leaves the offset where it is, so the same record is read again
// next frame.
enum class Step { Next, Jumped, Stop };

} // namespace

// --- Fog ---------------------------------------------------------------------

BackGroundFogInf makeFogParam(float start, float end, float c0, float c1, float c2, float c3)
{
    // The channels stay as unclamped floats for later interpolation; color alone is clamped.
    // Channel 0 goes to the lowest byte, so 16, 32, 48, 255 pack as 0xFF302010, which Direct3D
    // reads as alpha, red, green, blue.
    BackGroundFogInf f{start, end, {c0, c1, c2, c3}, 0};
    f.color = static_cast<uint32_t>(channelByte(c0)) | static_cast<uint32_t>(channelByte(c1)) << 8 |
              static_cast<uint32_t>(channelByte(c2)) << 16 |
              static_cast<uint32_t>(channelByte(c3)) << 24;
    return f;
}

void FogInterpInf::start(int frames, int mode, const BackGroundFogInf& from,
                         const BackGroundFogInf& to)
{
    // Six values are spread over two three-part interpolators. Both get the same frames and mode
    // and must be stepped together, or the colour drifts apart from the distances.
    startEndBlue.clear();
    greenRedAlpha.clear();
    interpStartVec3(startEndBlue, frames, mode, Vec3Inf{from.start, from.end, from.channels[0]},
                    Vec3Inf{to.start, to.end, to.channels[0]});
    interpStartVec3(greenRedAlpha, frames, mode,
                    Vec3Inf{from.channels[1], from.channels[2], from.channels[3]},
                    Vec3Inf{to.channels[1], to.channels[2], to.channels[3]});
}

BackGroundFogInf FogInterpInf::step()
{
    // Advances both halves by one step, so it must be called once per frame for the fade to last
    // the frames it was given.
    const Vec3Inf a = interpStep(startEndBlue);
    const Vec3Inf b = interpStep(greenRedAlpha);
    return makeFogParam(a.x, a.y, a.z, b.x, b.y, b.z);
}

// --- Culling -----------------------------------------------------------------

bool isStageInstanceCulled(const StageObjectInf& o, float drawDistanceSq, const float p[3],
                           const CameraInf& camera)
{
    // Culls by distance first, then by the screen rectangle around sample points of the object's
    // box: its corners and points on or near its middle line. An object whose rectangle overlaps
    // the viewport is kept even if no single sample falls inside it.
    const float cx = o.centre[0], cy = o.centre[1], cz = o.centre[2];
    const D3DXVECTOR3 eye = camera.position + camera.eyeOffset;
    // The distance runs from the swayed eye to the box centre and is compared squared, which saves
    // a root; drawDistanceSq must therefore hold a square.
    const float dx = p[0] + cx - eye.x, dy = p[1] + cy - eye.y, dz = p[2] + cz - eye.z;
    if (dx * dx + dy * dy + dz * dz > drawDistanceSq)
        return true;
    const float hx = o.size[0] * 0.5f, hy = o.size[1] * 0.5f, hz = o.size[2] * 0.5f;
    const float points[16][3] = {
        {cx - hx, cy - hy, cz - hz}, {cx + hx, cy - hy, cz - hz}, {cx - hx, cy + hy, cz - hz},
        {cx + hx, cy + hy, cz - hz}, {cx - hx, cy - hy, cz + hz}, {cx + hx, cy - hy, cz + hz},
        {cx - hx, cy + hy, cz + hz}, {cx + hx, cy + hy, cz + hz}, {cx, cy - hy, cz - hz},
        {cx, cy + hy, cz - hz},      {cx, cy - hy, cz + hz},      {cx, cy + hy, cz + hz},
        {cx, cy - hy, cz},           {cx, cy + hy, cz},           {cx, cy - hy, cz - hz / 2},
        {cx, cy + hy, cz + hz / 2},
    };
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &camera.view, &camera.projection);
    // The rectangle of the viewport the camera draws into; its size follows
    // the display scale.
    const D3DVIEWPORT9& vp = camera.fullViewport;
    const float vx = static_cast<float>(vp.X), vy = static_cast<float>(vp.Y);
    const float vw = static_cast<float>(vp.Width), vh = static_cast<float>(vp.Height);
    // The bounds start inside out, so an object with no usable sample is culled. With X 32 and
    // Width 384, maxX starts at 24, which fails maxX >= 32.
    float minX = vx + vw + 8, maxX = vx - 8, minY = vy + vh + 8, maxY = vy - 8;
    for (const auto& q : points) {
        const float x = p[0] + q[0], y = p[1] + q[1], z = p[2] + q[2];
        // Row vectors multiply the matrix from the left, hence the column-wise terms. A sample
        // with w of zero can't be divided, and one outside depth 0 to 1 lies before the near plane
        // or past the far one, so neither may widen the rectangle.
        const float w = x * m._14 + y * m._24 + z * m._34 + m._44;
        if (w == 0.0f)
            continue;
        const float sz = (x * m._13 + y * m._23 + z * m._33 + m._43) / w;
        if (!(sz >= 0.0f && sz <= 1.0f))
            continue;
        // Maps clip x from -1..1 onto the viewport: with X 32 and Width 384, x/w of 0 lands on
        // 224. The y line subtracts instead, since screen y grows downwards.
        const float sx = vx + (1.0f + (x * m._11 + y * m._21 + z * m._31 + m._41) / w) * vw * 0.5f;
        const float sy = vy + (1.0f - (x * m._12 + y * m._22 + z * m._32 + m._42) / w) * vh * 0.5f;
        minX = std::fmin(minX, sx);
        maxX = std::fmax(maxX, sx);
        minY = std::fmin(minY, sy);
        maxY = std::fmax(maxY, sy);
    }
    const bool visible = maxX >= vx && minX <= vx + vw && maxY >= vy && minY <= vy + vh;
    return !visible;
}

// --- The stage script ----------------------------------------------------------

StageScriptInf::StageScriptInf()
    : stageTimer{}, scriptOffset(0), effectMode(0), effectTimerA{}, effectTimerB{}, facingInterp{},
      positionInterp{}, upInterp{}, fogInterp{}, fovInterp{}, camera{},
      owner(nullptr), sprtKeys{}, sprtShown{},
      drawDistanceSq(kDefaultDrawDistanceSq), meshes{}, wavePhases{}, meshMode(0), halted(0)
{
    timerSet(stageTimer, 0);
    timerSet(effectTimerA, 0);
    timerSet(effectTimerB, 0);
    // A stage sprite runs nothing until op 14 gives it a script.
    for (SprtInf& s : sprts)
        s.offset = -1;
}

StageScriptInf::~StageScriptInf()
{
    deleteMeshes();
}

void StageScriptInf::deleteMeshes()
{
    // Clearing the pointers makes a second call harmless. That happens at teardown, when the
    // task's destructor calls this before the script's own destructor does.
    for (MeshInf*& m : meshes) {
        delete m;
        m = nullptr;
    }
}

void StageScriptInf::setEffect(int mode)
{
    effectMode = static_cast<uint8_t>(mode);
    // Mode 6 fades out the sway of mode 3, so it restarts timer B and leaves timer A, which holds
    // the phase, running. Mode 2 enters its 3072-tick turn at 512, which is 60 degrees.
    if (mode == 6)
        timerSet(effectTimerB, 0);
    else
        timerSet(effectTimerA, mode == 2 ? 512 : 0);
    if (mode == 0)
        camera.eyeOffset = D3DXVECTOR3(0, 0, 0);
}

void StageScriptInf::applyEffect()
{
    // Runs after the camera interpolators in update, so the components of up that a mode writes
    // override what the script or a move has set this frame.
    const int t = effectTimerA.current;
    const float f = effectTimerA.currentF;
    D3DXVECTOR3& e = camera.eyeOffset;
    D3DXVECTOR3& fo = camera.facingOffset;
    D3DXVECTOR3& u = camera.up;
    switch (effectMode) {
    case 1: {
        // The sway grows over 512 ticks to 10 units, with a tilt of 0.01. At tick 256, k is -5 and
        // th a quarter turn, so e.x is -5 and fo.x is 2.5. Doubling the angle for z makes the eye
        // trace a figure of eight.
        const float k = t < 512 ? f * -0.01953125f : -10.0f;
        const float ku = t < 512 ? f * -0.00001953125f : -0.01f;
        const float th = normalizeAngle(f * kTwoPi / 1024.0f);
        e.x = k * std::sin(th);
        e.z = k * std::sin(normalizeAngle(2.0f * th));
        u.x = ku * std::sin(th);
        fo.x = -e.x / 2.0f;
        fo.z = -e.z / 2.0f;
        tickWrap(effectTimerA, 2048, 1024);
        break;
    }
    case 2:
    case 4: {
        // Turns up once round the x-z plane in 3072 ticks and leaves its y alone. Mode 4 mirrors
        // the z part of mode 2.
        const float th = normalizeAngle(f * kTwoPi / 3072.0f);
        u.x = -std::sin(th);
        u.z = effectMode == 2 ? std::cos(th) : -std::cos(th);
        tickWrap(effectTimerA, 3072, 0);
        break;
    }
    case 3:
    case 6: {
        // Both modes read their phase from timer A, so changing from 3 to 6 does not break the
        // swing. Mode 3 raises the amplitude to 80 over 1024 ticks; mode 6 lowers it from 80 to 0
        // over 512, passing 40 at timer B 256.
        const float th = normalizeAngle(static_cast<float>(t % 1024) * kTwoPi / 1024.0f);
        float a;
        if (effectMode == 3)
            a = t >= 1024 ? 80.0f : f * 0.078125f;
        else
            a = effectTimerB.current < 512 ? 80.0f - 0.15625f * effectTimerB.currentF : 0.0f;
        e.x = a * std::sin(th);
        e.y = e.z = 0.0f;
        fo.x = -0.1f * e.x;
        if (effectMode == 6)
            timerTick(effectTimerB);
        tickWrap(effectTimerA, 2048, 1024);
        break;
    }
    case 5: {
        const float th = normalizeAngle(static_cast<float>(t % 1024) * kTwoPi / 1024.0f);
        // A sway along z that reaches its full 50 units after 512 ticks and then holds that
        // amplitude.
        const float a = t < 512 ? f / 512.0f : 1.0f;
        e.z = -50.0f * a * std::sin(th);
        tickWrap(effectTimerA, 2048, 1024);
        break;
    }
    case 9: {
        // Starting half a turn back still gives a sine of zero, so the sway begins and wraps
        // without a jump. At tick 512 e.x is -70 and u.x is 0.1, while z, at twice the angle,
        // crosses zero.
        const float ph = normalizeAngle(f * kTwoPi / 2048.0f - kPi);
        e.x = 70.0f * std::sin(ph);
        e.z = 200.0f * std::sin(normalizeAngle(2.0f * ph));
        u.x = -0.1f * std::sin(ph);
        tickWrap(effectTimerA, 2048, 0);
        break;
    }
    case 10:
    case 11: {
        // Mode 11 is a smaller sway at twice the speed of mode 10. In mode 10 at tick 256 the sine
        // is -1, which gives e.x 50 and u.x 0.1.
        const int period = effectMode == 10 ? 1024 : 512;
        const float ph = normalizeAngle(f * kTwoPi / static_cast<float>(period) - kPi);
        e.x = (effectMode == 10 ? -50.0f : -15.0f) * std::sin(ph);
        u.x = (effectMode == 10 ? -0.1f : -0.01f) * std::sin(ph);
        tickWrap(effectTimerA, period, 0);
        break;
    }
    default: // 0, 7, 8 and above 11: no sway
        break;
    }
}

namespace {

using Handler = Step (*)(StageScriptInf&, const StageInstrInf&);

const StageBytes& bytesOf(StageScriptInf& s)
{
    return s.owner->bytes;
}

Step opStop(StageScriptInf&, const StageInstrInf&)
{
    // The script rests on this record, its timer held, until jumpToLabel or enable moves the
    // offset. Camera moves, fog fades and the sway go on meanwhile.
    return Step::Stop;
}

Step opJump(StageScriptInf& s, const StageInstrInf& in)
{
    const uint32_t target = bytesOf(s).u32(in.args);
    // The load check proved every jump target a record boundary.
    if (!isStageRecord(s.owner->file, target))
        return Step::Stop;
    s.scriptOffset = static_cast<int32_t>(target);
    // Records fall due by comparing their time with this timer, so a jump must set both. A jump
    // back with too late a time would run the following records at once.
    timerSet(s.stageTimer, bytesOf(s).i32(in.args + 4));
    return Step::Jumped;
}

Step opCameraSet(StageScriptInf& s, const StageInstrInf& in)
{
    CameraInf& c = s.camera;
    // Three floats are read for each of these opcodes, though the field of view uses the first
    // alone. A move still in progress steps later in the same update and overwrites the value set
    // here.
    const Vec3Inf v = vecAt(bytesOf(s), in.args);
    switch (in.op) {
    case kStdOpPos: {
        const D3DXVECTOR3 old = c.position;
        c.position = d3d(v);
        // BackGroundInf::update zeroes frameMovement before the script runs, so it tells of a jump
        // made by this opcode in the current frame and not of interpolated movement.
        c.frameMovement = c.position - old;
        break;
    }
    case kStdOpFacing:
        c.facing = d3d(v);
        break;
    case kStdOpUp:
        c.up = d3d(v);
        break;
    default: // kStdOpFov
        c.fov = v.x;
        break;
    }
    return Step::Next;
}

// A move starts at rest: the accelerating mode's running velocity and the
// curve's tangents of an earlier move do not carry over.
template <typename T> void startMove(InterpInf<T>& it, int duration, int mode, T from, T to)
{
    it.clear();
    interpStartAny(it, duration, mode, from, to);
}

Step opCameraMove(StageScriptInf& s, const StageInstrInf& in)
{
    const StageBytes& b = bytesOf(s);
    CameraInf& c = s.camera;
    // Arguments are the duration, the mode and the target. The start is the camera's present
    // value, so a move that replaces an unfinished one goes on from where the camera stands.
    const int duration = b.i32(in.args), mode = b.i32(in.args + 4);
    const Vec3Inf to = vecAt(b, in.args + 8);
    switch (in.op) {
    case kStdOpPosTo:
        startMove(s.positionInterp, duration, mode, vec(c.position), to);
        break;
    case kStdOpFacingTo:
        startMove(s.facingInterp, duration, mode, vec(c.facing), to);
        break;
    case kStdOpUpTo:
        startMove(s.upInterp, duration, mode, vec(c.up), to);
        break;
    default: // kStdOpFovTo
        startMove(s.fovInterp, duration, mode, c.fov, to.x);
        break;
    }
    return Step::Next;
}

Step opCameraCurve(StageScriptInf& s, const StageInstrInf& in)
{
    const StageBytes& b = bytesOf(s);
    const int duration = b.i32(in.args);
    // The end point lies between the two control vectors in the record, and the word at offset 4
    // is not read, because the curve takes no mode.
    const Vec3Inf control1 = vecAt(b, in.args + 8), end = vecAt(b, in.args + 20),
                  control2 = vecAt(b, in.args + 32);
    const bool pos = in.op == kStdOpPosCurve;
    InterpInf<Vec3Inf>& it = pos ? s.positionInterp : s.facingInterp;
    it.clear();
    interpStartHermiteVec3(it, duration, vec(pos ? s.camera.position : s.camera.facing), end,
                           control1, control2);
    return Step::Next;
}

Step opFog(StageScriptInf& s, const StageInstrInf& in)
{
    const StageBytes& b = bytesOf(s);
    const uint32_t c = b.u32(in.args);
    // Takes effect at once, but a fade still in progress replaces it when fogInterp steps later in
    // the same update.
    s.camera.setFog(makeFogParam(b.f32(in.args + 4), b.f32(in.args + 8),
                                 static_cast<float>(c & 0xFF), static_cast<float>((c >> 8) & 0xFF),
                                 static_cast<float>((c >> 16) & 0xFF),
                                 static_cast<float>(c >> 24)));
    return Step::Next;
}

Step opFogFade(StageScriptInf& s, const StageInstrInf& in)
{
    const StageBytes& b = bytesOf(s);
    const size_t c = in.args + 8;
    // The four colour bytes at offset 8 fill channels 0 to 3 in order, followed by the start and
    // end distances.
    const BackGroundFogInf to = makeFogParam(b.f32(in.args + 12), b.f32(in.args + 16), b.u8(c),
                                             b.u8(c + 1), b.u8(c + 2), b.u8(c + 3));
    s.owner->startFogFade(b.i32(in.args), b.i32(in.args + 4), to);
    return Step::Next;
}

Step opEffect(StageScriptInf& s, const StageInstrInf& in)
{
    s.setEffect(bytesOf(s).u8(in.args));
    return Step::Next;
}

Step opClearColor(StageScriptInf& s, const StageInstrInf& in)
{
    g_mother.clearColor = bytesOf(s).u32(in.args);
    return Step::Next;
}

Step opSprite(StageScriptInf& s, const StageInstrInf& in)
{
    const StageBytes& b = bytesOf(s);
    const int32_t i = b.i32(in.args), script = b.i32(in.args + 4);
    if (i < 0 || i >= kStageSprts)
        return Step::Next;
    SprtInf& sp = s.sprts[i];
    SprtGroupInf* g = s.owner->sprtGroup;
    // A script number of 0 or more starts and shows the sprite if the group has it; -1 drops its
    // script and hides it; -2 hides it while its script keeps running. Other numbers leave it
    // alone, yet the draw key below is set in each case.
    if (script >= 0 && g && g->hasScript(script)) {
        g->startSprt(&sp, script);
        s.sprtShown[i] = 1;
    } else if (script == -1) {
        sp.offset = -1;
        s.sprtShown[i] = 0;
    } else if (script == -2) {
        s.sprtShown[i] = 0;
    }
    s.sprtKeys[i] = b.i32(in.args + 8);
    return Step::Next;
}

Step opNothing(StageScriptInf&, const StageInstrInf&)
{
    // Serves the opcodes whose kind has no effect here, and update also uses it for numbers
    // outside the table, so an unknown record is stepped over.
    return Step::Next;
}

Step opMesh(StageScriptInf& s, const StageInstrInf& in)
{
    const int32_t mode = bytesOf(s).i32(in.args);
    // Old meshes go first, since the loop overwrites both pointers. A side that can't be allocated
    // or initialised stays null, and updateMeshes skips it.
    s.deleteMeshes();
    for (int side = 0; side < 2; ++side) {
        s.wavePhases[side][0] = s.wavePhases[side][1] = 0.0f;
        MeshInf* m = new (std::nothrow) MeshInf;
        if (m && m->init(kMeshColumns, mode == 1 ? 7 : 17, 0, side) != 0) {
            delete m;
            m = nullptr;
        }
        s.meshes[side] = m;
    }
    s.meshMode = mode;
    return Step::Next;
}

Step opInterrupt(StageScriptInf& s, const StageInstrInf& in)
{
    // Wrapping, so that any number in the file is a number.
    const int n = static_cast<int>(static_cast<uint32_t>(bytesOf(s).i32(in.args)) + 7u);
    // The 7 shifts the file's numbering: a record holding 1 raises interrupt 8. It goes to the
    // quad sprites and the stage sprites alike.
    BackGroundInf& bg = *s.owner;
    for (int i = 0; i < bg.quadSprtCount; ++i)
        bg.quadSprts[i].interruptAndTick(n);
    for (SprtInf& sp : s.sprts)
        sp.interruptAndTick(n);
    return Step::Next;
}

Step opDrawDistance(StageScriptInf& s, const StageInstrInf& in)
{
    const float d = bytesOf(s).f32(in.args);
    // Stored squared for the culling test: a distance of 2000 becomes 4000000.
    s.drawDistanceSq = d * d;
    return Step::Next;
}

// Indexed by StdOpKind, so the order must follow that enum. The assertion below checks the number
// of entries, not their order.
constexpr std::array<Handler, static_cast<size_t>(StdOpKind::Count)> kKindHandlers = {
    opStop,   opJump,       opCameraSet, opCameraMove, opCameraCurve, opFog,       opFogFade,
    opEffect, opClearColor, opSprite,    opNothing,    opMesh,        opInterrupt, opDrawDistance,
};
static_assert(kKindHandlers.size() == 14, "every kind of stage opcode has its handler");

// The handler of every opcode below kStdOpCount, built from the table.
constexpr std::array<Handler, kStdOpCount> makeOpHandlers()
{
    // Entries start out null and update calls them without a test, so kStdOps must name each
    // opcode below kStdOpCount.
    std::array<Handler, kStdOpCount> h{};
    for (const StdOpInfo& o : kStdOps)
        h[static_cast<size_t>(o.op)] = kKindHandlers[static_cast<size_t>(o.kind)];
    return h;
}
constexpr std::array<Handler, kStdOpCount> kOpHandlers = makeOpHandlers();

} // namespace

void StageScriptInf::update()
{
    // halted outlives the frame, so a script stopped for running away stays stopped, but the
    // interpolators and the sway below still run.
    bool stopped = halted != 0;
    if (!stopped) {
        const StageFileInf& f = owner->file;
        // A script legitimately runs each record at most about twice in one
        // frame (once more after a jump back to a record that is due).
        int budget = static_cast<int>(2 * f.records.size()) + 16;
        for (;;) {
            const StageInstrInf in =
                readStageInstr(owner->bytes, f, static_cast<uint32_t>(scriptOffset));
            // The end record is never run: the script rests on it.
            if (in.time < 0) {
                stopped = true;
                break;
            }
            // The script waits here for its time; until then the same record is read again each
            // frame.
            if (in.time > stageTimer.current)
                break;
            // Without a limit, a jump back to a record that is already due would loop for ever
            // within one frame. A file of 10 records may run 36 in a frame before it is halted.
            if (--budget < 0) {
                halted = 1;
                stopped = true;
                owner->runScriptFault("runaway");
                break;
            }
            const Handler h = in.op >= 0 && in.op < kStdOpCount ? kOpHandlers[in.op] : opNothing;
            const Step st = h(*this, in);
            if (st == Step::Stop) {
                stopped = true;
                break;
            }
            if (st == Step::Next)
                scriptOffset += in.size;
        }
    }
    // A resting script holds its clock. A waiting one must tick, or its next record would never
    // fall due.
    if (!stopped)
        timerTick(stageTimer);
    // Stepping after the records lets a move started this frame take its first step now. A
    // duration of 0 marks an interpolator that has nothing to do.
    if (facingInterp.duration != 0)
        camera.facing = d3d(interpStep(facingInterp));
    if (positionInterp.duration != 0)
        camera.position = d3d(interpStep(positionInterp));
    if (fogInterp.duration() != 0)
        camera.setFog(fogInterp.step());
    if (upInterp.duration != 0)
        camera.up = d3d(interpStep(upInterp));
    if (fovInterp.duration != 0)
        camera.fov = interpStep(fovInterp);
    applyEffect();
}

namespace {

constexpr float kWaveStep = 0.668424f;     // the first phase, per vertex
constexpr float kWaveRowStep = 1.4959966f; // the second phase, per row
// Room for the largest mesh opMesh builds, 17 columns by 17 rows, as the index runs on through the
// whole mesh and does not restart per row.
constexpr int kWaveTable = kMeshColumns * 17;

// sin and cos of k wave steps: the first phase after k vertices is a + k
// steps, whose sine then takes two products instead of a sine per vertex.
struct WaveTable {
    float s[kWaveTable], c[kWaveTable];
    WaveTable()
    {
        for (int k = 0; k < kWaveTable; ++k) {
            const double x = static_cast<double>(k) * static_cast<double>(kWaveStep);
            s[k] = static_cast<float>(std::sin(x));
            c[k] = static_cast<float>(std::cos(x));
        }
    }
};
const WaveTable g_waveTable;

} // namespace

void StageScriptInf::updateMeshes()
{
    if (meshMode != 1 && meshMode != 2)
        return;
    for (int side = 0; side < 2; ++side) {
        MeshInf* m = meshes[side];
        // The vertex index k goes up to columns times points less one, so a larger mesh would read
        // past the end of the wave table.
        if (!m || !m->vertices || m->columns * m->points > kWaveTable)
            continue;
        // The layout must come before the wave, whose offsets are added to the laid-out positions.
        m->layoutFieldRect(-192.0f, 0.0f, 384.0f, meshMode == 1 ? 128.0f : 448.0f);
        const float a = wavePhases[side][0];
        const float sa = std::sin(a), ca = std::cos(a);
        float c = wavePhases[side][1];
        const int cols = m->columns, rows = m->points;
        for (int j = 0, k = 0; j < rows; ++j) {
            // The outer rows and columns get no offset, which keeps the mesh's border still while
            // its inside waves.
            const bool innerRow = j > 0 && j < rows - 1;
            const float sc = innerRow ? std::sin(c) : 0.0f;
            for (int i = 0; i < cols; ++i, ++k) {
                sprtVERTEXC* v = m->vertexAt(i, j);
                // Sets alpha to 192 of 255 and keeps the vertex's own colour.
                v->color = (v->color & 0x00FFFFFFu) | 0xC0000000u;
                if (innerRow && i > 0 && i < cols - 1) {
                    // The wave weakens from left to right. With 17 columns it is 22.5 at column 1,
                    // 12 at column 8 and 1.5 at column 15.
                    const float amp =
                        24.0f - 24.0f * static_cast<float>(i) / static_cast<float>(cols - 1);
                    // This is sin(a + x), expanded as sin a cos x + cos a sin x with x taken from
                    // the table.
                    v->x += (sa * g_waveTable.c[k] + ca * g_waveTable.s[k]) * amp;
                    v->y += sc * amp;
                    v->z = 0.0f;
                }
            }
            // Changes the local copy from row to row; the stored phase moves once per frame below.
            c = normalizeAngle(c - kWaveRowStep);
        }
        // The first phase comes round in 128 frames and the second in 160, so the combined motion
        // repeats after 640.
        wavePhases[side][0] = normalizeAngle(wavePhases[side][0] + kTwoPi / 128.0f);
        wavePhases[side][1] = normalizeAngle(wavePhases[side][1] + kPi / 80.0f);
    }
}

void StageScriptInf::drawSprites(int key)
{
    for (int i = 0; i < kStageSprts; ++i) {
        if (sprtKeys[i] != key || !sprtShown[i])
            continue;
        // Stage sprites are drawn without fog and leave no depth behind, so they can't hide
        // objects drawn after them.
        g_mother.disableFog();
        g_mother.disableZWrite();
        if (g_sprtCtrl)
            g_sprtCtrl->drawSprt(&sprts[i]);
        g_mother.enableZWrite();
    }
}

// --- The task ------------------------------------------------------------------

BackGroundInf* BackGroundInf::create(const char* name)
{
    BackGroundInf* bg = new (std::nothrow) BackGroundInf;
    if (!bg)
        return nullptr;
    // A failed init may leave a loaded file or sprite group behind; deleting the task lets its
    // destructor release them.
    if (bg->init(name) != 0) {
        delete bg;
        return nullptr;
    }
    return bg;
}

int BackGroundInf::loadTables(const char* name)
{
    std::string reason;
    if (!parseStageFile(cachedFile, cachedSize, file, &reason)) {
        logError("%s", kMsgStageUnreadable);
        logError(kMsgStageReason, name, reason.c_str());
        return -1;
    }
    // Set after the parse has accepted the file, because the opcode handlers read their arguments
    // through it. The destructor frees the underlying buffer.
    bytes = StageBytes{cachedFile, cachedSize};
    return 0;
}

int BackGroundInf::init(const char* name)
{
    script.owner = this;
    fileName = name ? name : "";
    backgroundNumber = getGameStatus()->getWorld();
    g_backGroundInf = this;
    // A buffer already held is used again rather than loaded twice.
    if (!cachedFile) {
        size_t size = 0;
        cachedFile = loadFile(name, &size, 0);
        cachedSize = size;
        if (!cachedFile) {
            logError("%s", kMsgStageMissing);
            return -1;
        }
    }
    if (loadTables(name) != 0)
        return -1;
    // Gives slot 3 to even worlds and 4 to odd ones, so two consecutive worlds don't share a slot.
    sprtSlot = 3 + (backgroundNumber & 1);
    sprtGroup = preloadAnim(sprtSlot, file.spriteFile.c_str());
    if (!sprtGroup) {
        logPrintf("%s", kMsgStageUnreadable);
        logError("%s", kMsgStageMissing);
        return -1;
    }
    std::string reason;
    // Needs the sprite group's script count, so it must follow preloadAnim.
    if (!checkStageScripts(file, bytes, sprtGroup->scriptCount, &reason)) {
        logError("%s", kMsgStageUnreadable);
        logError(kMsgStageReason, name, reason.c_str());
        return -1;
    }
    quadSprtCount = static_cast<int32_t>(file.quads.size());
    quadSprts = new (std::nothrow) SprtInf[quadSprtCount > 0 ? quadSprtCount : 1];
    if (!quadSprts)
        return -1;
    // An offset of -1 means no script is running; bindQuadSprites starts the real ones.
    for (int i = 0; i < quadSprtCount; ++i)
        quadSprts[i].offset = -1;
    for (size_t i = 0; i < file.instances.size(); ++i) {
        // Sorts instances by their object's draw key once, in file order, so drawInstances need
        // not search. An instance whose key is out of range gets no list and is not drawn.
        const int key = file.objects[file.instances[i].object].key;
        if (key >= 0 && key < kStdDrawKeys)
            keyInstances[key].push_back(static_cast<uint32_t>(i));
    }

    CameraInf& c = script.camera;
    // Copying view 3 first supplies the viewports and the rest of the camera; the lines below then
    // replace its pose.
    c = g_mother.views[kViewGameArea];
    c.position = D3DXVECTOR3(0, 0, -600);
    c.facing = D3DXVECTOR3(0, 300, 600);
    c.up = D3DXVECTOR3(0, 1, 0);
    c.eyeOffset = c.facingOffset = D3DXVECTOR3(0, 0, 0);
    script.drawDistanceSq = kDefaultDrawDistanceSq;

    // The nodes are registered after the last failing return, so a task that failed to load is not
    // run or drawn through them.
    calcNode = newCalcNode(&BackGroundInf::update, kCalcBackground, this);
    drawNode = newDrawNode(&BackGroundInf::draw, kDrawBackground, this);
    overlayNode = newDrawNode(&BackGroundInf::drawOverlay, kDrawBackgroundOverlay, this);
    frameCounter = 0;
    timerSet(script.stageTimer, 0);
    stateFlags |= kBackGroundDrawObjects;
    script.meshes[0] = script.meshes[1] = nullptr;
    return 0;
}

BackGroundInf::~BackGroundInf()
{
    // Must come before the sprites are freed, since drawOverlay reads them.
    removeChainNodeLocked(g_funcCtrl, overlayNode);
    overlayNode = nullptr;
    // Embedded sprites have no children in the lists; their destructors
    // free what they hold.
    delete[] quadSprts;
    quadSprts = nullptr;
    std::free(cachedFile);
    cachedFile = nullptr;
    script.deleteMeshes();
    // With the follow-on flag set, the animation stays loaded in its slot.
    if (sprtGroup && g_sprtCtrl && !(g_gameData.gameFlags & kGameFlagFollowOn))
        g_sprtCtrl->unloadAnim(sprtSlot);
    // Another background may have taken the global since, and its pointer must survive.
    if (g_backGroundInf == this)
        g_backGroundInf = nullptr;
}

void BackGroundInf::enable()
{
    TaskInf::enable();
    // The overlay node is this class's own addition, so it is enabled here by hand.
    if (overlayNode)
        overlayNode->flags |= kNodeEnabled;
    bindQuadSprites();
    script.scriptOffset = 0;
}

void BackGroundInf::bindQuadSprites()
{
    for (StageObjectInf& o : file.objects) {
        // A plain assignment, so it also clears the drawn flag. Marking the object as running
        // makes update tick its quads again.
        o.flags = kStageObjectRunning;
        for (uint32_t i = 0; i < o.quadCount; ++i) {
            StageQuadInf& q = file.quads[o.firstQuad + i];
            if (sprtGroup && q.sprtIndex < quadSprtCount)
                sprtGroup->startSprt(&quadSprts[q.sprtIndex], q.script);
        }
    }
}

void BackGroundInf::runScriptFault(const char*)
{
    // The limit printed repeats the budget formula in StageScriptInf::update; change both
    // together.
    logError(kMsgStageRunaway, fileName.c_str(), static_cast<int>(2 * file.records.size() + 16),
             script.scriptOffset);
}

void BackGroundInf::jumpToLabel(int n)
{
    // Leaves out the last record, and i + 1 keeps the test right for an empty list, where size() -
    // 1 would wrap. The first matching label wins; with no match the script carries on where it
    // was.
    for (size_t i = 0; i + 1 < file.records.size(); ++i) {
        const StageInstrInf in = readStageInstr(bytes, file, file.records[i]);
        if (in.op == kStdOpLabel && bytes.i32(in.args) == n) {
            script.scriptOffset = static_cast<int32_t>(file.records[i]);
            // Taking the label's own time makes it due at once and keeps the records after it in
            // step.
            timerSet(script.stageTimer, in.time);
            return;
        }
    }
}

void BackGroundInf::startFogFade(int frames, int mode, const BackGroundFogInf& target)
{
    // Fades from the fog now in force, so a new fade can replace an unfinished one without a jump.
    // StageScriptInf::update steps it.
    script.fogInterp.start(frames, mode, script.camera.fog(), target);
}

int BackGroundInf::update(void* owner)
{
    BackGroundInf* bg = static_cast<BackGroundInf*>(owner);
    StageScriptInf& s = bg->script;
    CameraInf& c = s.camera;
    std::memset(c.spriteOffsets, 0, sizeof c.spriteOffsets);
    c.frameMovement = D3DXVECTOR3(0, 0, 0);
    // Taken before the script runs, so direction follows the facing left by the previous update. A
    // vector shorter than 0.01 is not normalised, which avoids dividing by almost nothing.
    D3DXVECTOR3 dir = c.facing + c.facingOffset;
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if (len >= 0.01f)
        dir /= len;
    c.direction = dir;
    for (StageObjectInf& o : bg->file.objects) {
        if (!(o.flags & kStageObjectRunning))
            continue;
        // An object runs while at least one of its quads has a script. Once none has, its flag is
        // dropped and later frames skip it until bindQuadSprites sets it again.
        bool running = false;
        for (uint32_t i = 0; i < o.quadCount; ++i) {
            SprtInf& q = bg->quadSprts[bg->file.quads[o.firstQuad + i].sprtIndex];
            q.update();
            running = running || q.offset >= 0;
        }
        if (!running)
            o.flags &= ~kStageObjectRunning;
    }
    // The script must run before the camera is copied to view 3, or the view would lag a frame
    // behind. The stage sprites are ticked after it, so one started this frame is also ticked this
    // frame.
    s.update();
    CameraInf& view3 = g_mother.views[kViewGameArea];
    takeViewPlace(c, view3, false);
    view3 = c;
    publishSceneView();
    for (SprtInf& sp : s.sprts)
        sp.update();
    s.updateMeshes();
    ++bg->frameCounter;
    return kChainNext;
}

namespace {

// The stage camera becomes view 3 and the current view.
void applyStageView(StageScriptInf& s)
{
    // Sprites already batched belong to the previous view and must go out before the camera
    // changes.
    if (g_sprtCtrl)
        g_sprtCtrl->flushBatch();
    CameraInf& view3 = g_mother.views[kViewGameArea];
    takeViewPlace(s.camera, view3, true);
    view3 = s.camera;
    g_mother.applyStageCamera(view3);
}

void setFogStates(const CameraInf& c)
{
    g_mother.setRenderState(D3DRS_FOGCOLOR, c.fogColor);
    g_mother.setRenderState(D3DRS_FOGSTART, floatBits(c.fogStart));
    g_mother.setRenderState(D3DRS_FOGEND, floatBits(c.fogEnd));
}

} // namespace

int BackGroundInf::draw(void* owner)
{
    BackGroundInf* bg = static_cast<BackGroundInf*>(owner);
    MotherInf& m = g_mother;
    applyStageView(bg->script);
    const CameraInf& c = m.views[kViewGameArea];
    m.enableZWrite();
    m.setRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    setFogStates(c);
    if (m.device) {
        const D3DVIEWPORT9& vp = c.fullViewport;
        const D3DRECT r{static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y),
                        static_cast<LONG>(vp.X + vp.Width), static_cast<LONG>(vp.Y + vp.Height)};
        // Clears just the game area, and to the fog colour, so objects fading into the distance
        // blend with what lies behind them.
        m.device->Clear(1, &r, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c.fogColor, 1.0f, 0);
    }
    // Reset here and not in drawOverlay, whose instances add to the same counters.
    bg->objectsDrawn = bg->instancesCulled = bg->quadsDrawn = 0;
    if (bg->stateFlags & kBackGroundDrawObjects) {
        m.enableFog();
        // Keys 0 to 7 belong to this pass; drawOverlay starts at 8, and the two bounds must agree.
        for (int key = 0; key < 8; ++key)
            bg->drawInstances(key);
        // Flushes while fog and depth writes are still set for the objects, before the states
        // below change.
        if (g_sprtCtrl)
            g_sprtCtrl->flushBatch();
    }
    m.disableFog();
    m.disableZWrite();
    m.setRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    return 1;
}

int BackGroundInf::drawOverlay(void* owner)
{
    BackGroundInf* bg = static_cast<BackGroundInf*>(owner);
    MotherInf& m = g_mother;
    applyStageView(bg->script);
    m.disableFog();
    m.disableZWrite();
    m.setRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    // Layer 37 ignores depth, while layer 38 and the instances after it are tested against what
    // the depth buffer holds.
    if (g_sprtCtrl)
        g_sprtCtrl->drawLayer(37);
    m.setRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    if (g_sprtCtrl)
        g_sprtCtrl->drawLayer(38);
    setFogStates(m.views[kViewGameArea]);
    if (bg->stateFlags & kBackGroundDrawObjects) {
        m.enableFog();
        for (int key = 8; key < kStdDrawKeys; ++key)
            bg->drawInstances(key);
    }
    m.disableZWrite();
    m.setRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    m.disableFog();
    return 1;
}

void BackGroundInf::drawInstances(int key)
{
    // Stage sprites of this key go out before its instances, so the instances are drawn over them
    // where depth allows.
    script.drawSprites(key);
    if (key < 0 || key >= kStdDrawKeys || !g_sprtCtrl)
        return;
    MotherInf& m = g_mother;
    const CameraInf& camera = m.views[kViewGameArea];
    for (uint32_t index : keyInstances[key]) {
        StageInstanceInf& in = file.instances[index];
        StageObjectInf& o = file.objects[in.object];
        if (isStageInstanceCulled(o, script.drawDistanceSq, in.pos, camera)) {
            in.flags &= ~1u;
            ++instancesCulled;
            continue;
        }
        o.flags |= kStageObjectDrawn;
        ++objectsDrawn;
        for (uint32_t i = 0; i < o.quadCount; ++i) {
            const StageQuadInf& q = file.quads[o.firstQuad + i];
            // Quads of other types are still ticked by update but not drawn here.
            if (q.type != 0)
                continue;
            SprtInf* s = &quadSprts[q.sprtIndex];
            // One sprite can serve several instances of an object, so its world position is
            // rewritten just before each draw.
            if (s->renderType >= kRenderBillboard) {
                s->entityPos = Vec3Inf{in.pos[0] + q.offset[0], in.pos[1] + q.offset[1],
                                       in.pos[2] + q.offset[2]};
                // A quad size of 0 keeps the sprite's own scale, and the second test prevents a
                // division by zero. A quad 64 wide on a sprite 32 wide gets a scale of 2.
                if (q.width != 0.0f && s->width > 0.0f) {
                    s->scale.x = q.width / s->width;
                    s->scaleChanged = 1;
                }
                if (q.height != 0.0f && s->height > 0.0f) {
                    s->scale.y = q.height / s->height;
                    s->scaleChanged = 1;
                }
            }
            // Fog and depth writing are set for each quad, because the one before may have left
            // them the other way.
            if (s->renderType == kRender3DQuad || s->renderType == kRenderCylinderBand)
                m.enableFog();
            else
                m.disableFog();
            if (s->flags & kSprtNoDepthWrite)
                m.disableZWrite();
            else
                m.enableZWrite();
            g_sprtCtrl->drawSprt(s);
            ++quadsDrawn;
        }
        in.flags |= 1u;
    }
}

// The per-frame tick of a sprite instance, kept to what loading and the
// manager need until the full instruction set takes its place: timing, the
// end and stop instructions, sprite choice, render type, layer and the vertex
// room of the ring render types.
#include "core/sprtfuncs.h"
#include "core/sprtgroup.h"
#include "core/sprtinf.h"

#include <cstring>

namespace {

// One decoded instruction: an 8-byte header, then args pointing into the script itself, so it must
// not outlive the script data.
struct Instr {
    int16_t op;
    uint16_t size;
    int16_t time;
    const uint8_t* args;
    int argc;
};

// Arguments past the instruction's end read as 0.
int32_t arg(const Instr& in, int k)
{
    int32_t v = 0;
    if (k < in.argc)
        std::memcpy(&v, in.args + 4 * k, 4);
    return v;
}

// Render type and vertex size of the instructions that allocate vertices.
struct VertexRoom {
    int16_t op;
    uint8_t renderType;
    int vertexBytes;
};
constexpr VertexRoom kVertexRooms[] = {
    {600, 9, 28}, {601, 13, 28}, {602, 14, 28}, {609, 24, 24}, {610, 25, 24},
};

} // namespace

// Runs the instructions whose time has come, then advances the script timer. Returns 1 when
// tickFunc claims the tick or the script reaches op 1 or -1, otherwise 0.
int SprtInf::update()
{
    const float savedSpeed = g_gameSpeed;
    if (flags & kSprtIgnoreSpeed)
        g_gameSpeed = 1.0f;
    float slow = getSlowdown();
    if (slow > 0.0f) {
        // The slowdown scales the saved speed, so it also replaces the 1.0 set for
        // kSprtIgnoreSpeed. At speed 1.0 a slowdown of 0.25 gives 0.75, and one of 1.5 is held at
        // 0.
        float v = savedSpeed * (1.0f - slow);
        g_gameSpeed = v < 0.0f ? 0.0f : v;
    }
    int result = 0;
    SprtGroupInf* g = nullptr;
    if (tickFunc && callSprtTickFunc(this)) {
        result = 1;
        goto done;
    }
    if (offset < 0)
        goto done;
    timerTick(ageTimer);
    g = getScriptGroup();
    if (!g || !g->hasScript(scriptIndex)) {
        offset = -1;
        goto done;
    }
    for (;;) {
        const size_t len = g->scriptLength(scriptIndex);
        if (static_cast<size_t>(offset) + 8 > len) {
            offset = -1;
            goto done;
        }
        const uint8_t* p = g->scripts[scriptIndex] + offset;
        Instr in;
        std::memcpy(&in.op, p, 2);
        std::memcpy(&in.size, p + 2, 2);
        std::memcpy(&in.time, p + 4, 2);
        in.args = p + 8;
        in.argc = (in.size - 8) / 4;
        // An instruction that is not due yet stays at offset for a later tick.
        if (in.time > scriptTime.current)
            break;
        if (in.op == -1 || in.op == 1) {
            drawable = 0;
            offset = -1;
            result = 1;
            goto done;
        }
        if (in.op == 2) {
            offset = -1;
            goto done;
        }
        if (in.op == 3 || in.op == 4) {
            if (in.op == 4)
                drawable = 0;
            stopped = 1;
            // The offset stays on the stop instruction, and counting down here cancels the tick
            // after the loop, so script time stands still.
            timerTickDown(scriptTime);
            break;
        }
        switch (in.op) {
        case 300:
            drawable = 1;
            if (g->setSprite(this,
                             selectFunc ? callSprtSelectFunc(this, arg(in, 0)) : arg(in, 0)) == 0)
                spriteChangeTime = scriptTime.current;
            break;
        case 302:
            renderType = static_cast<uint8_t>(arg(in, 0));
            stageMode = 0;
            break;
        case 304:
            setLayer(arg(in, 0) & 0xff);
            break;
        default:
            for (const VertexRoom& r : kVertexRooms) {
                if (r.op != in.op)
                    continue;
                renderType = r.renderType;
                int n = arg(in, 0);
                // Op 600 with a count of 32 asks for 2 * 32 * 28 = 1792 bytes. A count outside 1
                // to 65536 allocates nothing, though the render type is already set.
                if (n > 0 && n <= 0x10000)
                    allocExtra(2 * n * r.vertexBytes);
            }
            break;
        }
        offset += in.size;
    }
    timerTick(scriptTime);
done:
    // Every path ends here, because g_gameSpeed is global and other timers read it.
    g_gameSpeed = savedSpeed;
    return result;
}

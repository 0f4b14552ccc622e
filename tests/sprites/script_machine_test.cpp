// The sprite script machine: timing, argument forms, interrupts, speed and
// slowdown, automatic motion, ring geometry, ended and paused scripts and the
// order of the per-frame steps, as one table of scripts and what they must
// do; then damaged scripts, which must end cleanly and never hang.
#include "script_support.h"

#include "core/log.h"
#include "core/playflags.h"
#include "core/sprite/sprtdraw.h"
#include "core/sprite/sprtfuncs.h"
#include "core/sprite/sprtscene.h"
#include "core/sprite/sprtvertex.h"

#include <cmath>
#include <functional>

namespace {

int writtenScreenVertices(const SprtInf* s)
{
    int n = 0;
    auto* v = static_cast<const sprtVERTEXC*>(s->extraData);
    for (size_t k = 0; k < s->extraSize / sizeof(sprtVERTEXC); ++k)
        n += v[k].rhw == 1.0f;
    return n;
}

int written3DVertices(const SprtInf* s)
{
    int n = 0;
    auto* v = static_cast<const sprtVERTEX3D*>(s->extraData);
    for (size_t k = 0; k < s->extraSize / sizeof(sprtVERTEX3D); ++k)
        n += v[k].color != 0;
    return n;
}

int finishOnTick(SprtInf*)
{
    return 1;
}

void none(SprtInf*) {}

// A slowdown row: ignore-speed flag, family slowdown, game speed, and the
// script time one tick later.
ScriptCase speedCase(const char* what, uint32_t flags, float slow, float speed, float expect)
{
    return {what, "100: static\nend",
            [=](SprtInf* s) {
                s->flags |= flags;
                s->slowdown = slow;
                g_gameSpeed = speed;
            },
            [=](SprtInf* s) {
                ticks(s, 1);
                EXPECT_FLOAT_EQ(s->scriptTime.currentF, expect);
                EXPECT_EQ(g_gameSpeed, speed); // given back after the tick
            }};
}

// A ring row: the vertex room asked for, the segment count in I0, and how
// many vertices the tick writes.
ScriptCase ringCase(const char* what, const char* script, bool space, int expect)
{
    return {what, script, none, [=](SprtInf* s) {
                ticks(s, 1);
                ASSERT_TRUE(s->extraData);
                EXPECT_EQ(space ? written3DVertices(s) : writtenScreenVertices(s), expect);
            }};
}

uint32_t kPausedState = kPlayPaused;

std::vector<ScriptCase> machineCases()
{
    return {
        {"an instruction of time 5 runs in the sixth tick, with all others due by then",
         "5: set $I0 1\n5: set $I1 2\n6: set $I2 3\n0: stop\nend", none,
         [](SprtInf* s) {
             ticks(s, 5);
             EXPECT_EQ(s->vars.i[0], 0);
             ticks(s, 1);
             EXPECT_EQ(s->vars.i[0], 1);
             EXPECT_EQ(s->vars.i[1], 2);
             EXPECT_EQ(s->vars.i[2], 0);
             ticks(s, 1);
             EXPECT_EQ(s->vars.i[2], 3);
         }},
        {"argument forms: literals, variable ids, float-coded ids, unknown ids",
         "0: set $I1 42\n"
         "0: 100 $I0 10001\n"    // mask clear: the number
         "0: 100 $I2 $10001\n"   // mask set: I1
         "0: 101 $F0 $10001.0\n" // a float argument names I1 by 10001.0
         "0: 101 $F1 $=10001\n"  // ... not by the integer word
         "0: 100 $I3 $12345\n"   // not a variable: the number itself
         "0: 101 $F2 $12345.5\n" // the same in a float argument
         "0: set $I4 $F3\n"      // F3 truncated
         "0: static\nend",
         [](SprtInf* s) { s->vars.f[3] = -2.75f; },
         [](SprtInf* s) {
             ticks(s, 1);
             EXPECT_EQ(s->vars.i[0], 10001);
             EXPECT_EQ(s->vars.i[2], 42);
             EXPECT_EQ(s->vars.f[0], 42.0f);
             EXPECT_LT(std::fabs(s->vars.f[1]), 1e-30f); // the word read as a tiny float
             EXPECT_EQ(s->vars.i[3], 12345);
             EXPECT_EQ(s->vars.f[2], 12345.5f);
             EXPECT_EQ(s->vars.i4, -2);
         }},
        {"interrupts: the exact label first, else the last catch-all label",
         "0: stop\n"
         "label -1\nset $I0 1\nstop\n"
         "label 4\nset $I0 2\nstop\n"
         "label -1\nset $I0 3\nstop\n"
         "end",
         none,
         [](SprtInf* s) {
             ticks(s, 1);
             EXPECT_EQ(s->stopped, 1);
             s->setInterrupt(4);
             ticks(s, 1);
             EXPECT_EQ(s->vars.i[0], 2);
             EXPECT_EQ(s->interruptReturnOffset, 0); // the stop it was waiting in
             EXPECT_EQ(s->pendingInterrupt, 0);
             s->setInterrupt(3);
             ticks(s, 1);
             EXPECT_EQ(s->vars.i[0], 3);
         }},
        {"interrupts without a label: a stopped script stays stopped", "0: stop\nend", none,
         [](SprtInf* s) {
             ticks(s, 2);
             s->setInterrupt(1);
             ticks(s, 3);
             EXPECT_EQ(s->offset, 0);
             EXPECT_EQ(s->stopped, 1);
             EXPECT_EQ(s->scriptTime.current, 0);
         }},
        {"interrupts without a label: a running script keeps its time",
         "2: set $I0 1\n4: static\nend", none,
         [](SprtInf* s) {
             ticks(s, 1);
             s->setInterrupt(9);
             ticks(s, 2);
             EXPECT_EQ(s->vars.i[0], 1);
         }},
        {"a hidden stop is made drawable again by the label it enters",
         "0: sprite 0\n0: stophide\nlabel 2\nadd $I0 1\nstop\nend", none,
         [](SprtInf* s) {
             ticks(s, 1);
             EXPECT_EQ(s->drawable, 0);
             s->setInterrupt(2);
             ticks(s, 1);
             EXPECT_EQ(s->drawable, 1);
             EXPECT_EQ(s->vars.i[0], 1);
         }},
        {"return goes back to the instruction that was current, at its time",
         "3: stop\nlabel 2\n0: add $I0 1\n0: return\nend", none,
         [](SprtInf* s) {
             ticks(s, 5);
             for (int k = 0; k < 2; ++k) {
                 s->setInterrupt(2);
                 ticks(s, 1);
             }
             EXPECT_EQ(s->vars.i[0], 2);
             EXPECT_EQ(s->offset, 0);
             EXPECT_EQ(s->stopped, 1);
             EXPECT_EQ(s->scriptTime.current, 3);
         }},
        speedCase("slowdown 0.5 at speed 2 with the ignore-speed flag runs at 1", kSprtIgnoreSpeed,
                  0.5f, 2.0f, 1.0f),
        speedCase("slowdown 1.5 stops time", kSprtIgnoreSpeed, 1.5f, 2.0f, 0.0f),
        speedCase("slowdown scales the game speed, not the flag's 1.0", kSprtIgnoreSpeed, 0.25f,
                  2.0f, 1.5f),
        speedCase("the ignore-speed flag alone runs at 1", kSprtIgnoreSpeed, 0.0f, 2.0f, 1.0f),
        speedCase("without flag or slowdown the game speed counts", 0, 0.0f, 0.5f, 0.5f),
        {"texture scroll wraps at 2.0 both ways", "0: uscroll 0.2\n0: vscroll -0.2\n0: stop\nend",
         [](SprtInf* s) {
             s->texScroll = Vec2Inf{1.9f, 0.1f};
         },
         [](SprtInf* s) {
             ticks(s, 1);
             EXPECT_NEAR(s->texScroll.x, 0.1f, 1e-5f);
             EXPECT_NEAR(s->texScroll.y, 1.9f, 1e-5f);
         }},
        ringCase("a ring of 5 segments writes 10 vertices",
                 "-1: ring 5\n0: set $I0 5\n0: set $I1 2\n0: stop\nend", false, 10),
        ringCase("a segment count beyond the room is held to it",
                 "-1: ring 5\n0: set $I0 9\n0: stop\nend", false, 10),
        ringCase("a segment count below 2 builds nothing", "-1: ring 5\n0: set $I0 1\n0: stop\nend",
                 false, 0),
        ringCase("an arc of 4 segments in a room of 5", "-1: arc 5\n0: set $I0 4\n0: stop\nend",
                 false, 8),
        ringCase("a cylinder band of 3 segments", "-1: band 3\n0: set $I0 3\n0: stop\nend", true,
                 6),
        {"a closed ring repeats its first pair with the final v",
         "-1: ring 5\n0: set $I0 5\n0: set $I1 2\n0: stop\nend",
         [](SprtInf* s) { s->texScroll.y = 0.25f; },
         [](SprtInf* s) {
             ticks(s, 1);
             auto* v = static_cast<const sprtVERTEXC*>(s->extraData);
             EXPECT_FLOAT_EQ(v[0].x, 1.5f); // scale y 1 + half of scale x 1
             EXPECT_FLOAT_EQ(v[1].x, 0.5f);
             EXPECT_FLOAT_EQ(v[0].v, 0.25f);
             EXPECT_FLOAT_EQ(v[2].v, 0.75f);
             for (int k = 0; k < 2; ++k) {
                 EXPECT_NEAR(v[8 + k].x, v[k].x, 1e-5f);
                 EXPECT_NEAR(v[8 + k].y, v[k].y, 1e-5f);
                 EXPECT_FLOAT_EQ(v[8 + k].v, 2.25f);
             }
         }},
        {"an ended script keeps its values: interpolators stop stepping",
         "0: posto 10 0 100 0 0\n5: static\nend", none,
         [](SprtInf* s) {
             EXPECT_EQ(ticks(s, 20), 0);
             EXPECT_FLOAT_EQ(s->pos.x, 50.0f); // 5 of its 10 frames
             EXPECT_LT(s->offset, 0);
             EXPECT_EQ(s->ageTimer.current, 6);
         }},
        {"the end instruction reports the instance finished", "3: end", none,
         [](SprtInf* s) {
             EXPECT_EQ(ticks(s, 3), 0);
             EXPECT_EQ(ticks(s, 1), 1);
             EXPECT_EQ(s->drawable, 0);
         }},
        {"interpolators write after automatic motion",
         "0: spin 0 0 1\n0: rotatezto 10 0 1.0\n0: stop\nend", none,
         [](SprtInf* s) {
             ticks(s, 1);
             EXPECT_FLOAT_EQ(s->rotation.z, 0.1f);
         }},
        {"ring geometry is built after the interpolators",
         "-1: ring 3\n0: set $I0 3\n0: scaleto 1 0 2 10\n0: stop\nend", none,
         [](SprtInf* s) {
             ticks(s, 1);
             EXPECT_FLOAT_EQ(static_cast<const sprtVERTEXC*>(s->extraData)[0].x, 11.0f);
         }},
        {"a paused instance only ages, but still enters an interrupt label",
         "1: set $I0 1\n0: stop\nlabel 1\n0: set $I1 1\n0: stop\nend",
         [](SprtInf* s) {
             s->pauseMode = 1;
             bindPlayFlags(&kPausedState);
         },
         [](SprtInf* s) {
             ticks(s, 3);
             EXPECT_EQ(s->ageTimer.current, 3);
             EXPECT_EQ(s->scriptTime.current, 0);
             EXPECT_EQ(s->vars.i[0], 0);
             s->setInterrupt(1);
             ticks(s, 1);
             EXPECT_EQ(s->vars.i[1], 1);
             bindPlayFlags(nullptr);
             ticks(s, 1);
         }},
        {"pause mode 2 never stands still", "1: set $I0 1\n0: stop\nend",
         [](SprtInf* s) {
             s->pauseMode = 2;
             bindPlayFlags(&kPausedState);
         },
         [](SprtInf* s) {
             ticks(s, 2);
             EXPECT_EQ(s->vars.i[0], 1);
         }},
        {"a tick callback that reports done ends the tick before the script",
         "0: add $I0 1\n1: static\nend",
         [](SprtInf* s) {
             g_sprtTickFuncs[7] = finishOnTick;
             s->tickFunc = 7;
         },
         [](SprtInf* s) {
             EXPECT_EQ(ticks(s, 1), 1);
             EXPECT_EQ(s->vars.i[0], 0);
             EXPECT_EQ(s->ageTimer.current, 0);
         }},
        {"follow scroll adds the view's movement every frame", "0: followscroll 1\n0: stop\nend",
         [](SprtInf*) {
             g_sprtScene.viewMove = Vec3Inf{0.0f, 2.0f, 0.0f};
         },
         [](SprtInf* s) {
             ticks(s, 3);
             EXPECT_FLOAT_EQ(s->entityPos.y, 6.0f);
         }},
    };
}

class SprtMachine : public SprtScriptTest {};

TEST_F(SprtMachine, DocumentedEdgeCases)
{
    runCases(machineCases());
}

// Scripts are file data. Each of these is a good file whose script jumps
// where no instruction is, or never gives the frame back; the instance must
// end with a logged error instead of reading outside its script or hanging.
TEST_F(SprtMachine, DamagedScriptsEndWithALoggedError)
{
    const char* damaged[] = {
        "0: jump 4 0\nend",              // lands inside an instruction: size field 0
        "0: jump 2 0\nend",              // lands on a size below the header
        "0: jump 1000 0\nend",           // past the end of the script
        "0: jump -8 0\nend",             // before its start
        "top:\n0: jump @top 0\nend",     // a loop that never reaches a later time
        "top:\n0: loop $I0 @top 0\nend", // a counter that never runs out (I0 set below)
        "0: 201\n0: 100\n0: 300\n0: 6\n0: static\nend", // arguments missing
    };
    std::vector<std::string> scripts(std::begin(damaged), std::end(damaged));
    loadScripts(scripts);
    for (int i = 0; i < static_cast<int>(scripts.size()); ++i) {
        SCOPED_TRACE(scripts[i]);
        const size_t logged = g_logBuffer.text.size();
        SprtInf* s = prepare(i);
        s->vars.i[0] = INT32_MAX; // the loop counts down from far away
        EXPECT_EQ(ticks(s, 3), 0);
        EXPECT_LT(s->offset, 0);
        const std::string line = "sprite script scripts.anm #" + std::to_string(i) + ":";
        // Missing arguments are no damage: they read as 0 and the script
        // ends by its own instruction.
        EXPECT_EQ(g_logBuffer.text.find(line, logged) != std::string::npos, i != 6);
        // A second instance of the same script logs nothing more.
        const size_t again = g_logBuffer.text.size();
        ticks(prepare(i), 3);
        EXPECT_EQ(g_logBuffer.text.size(), again);
    }
}

// The label scan of an interrupt ends with the script: the label of the next
// script in the file is not taken.
TEST_F(SprtMachine, InterruptScanStaysInsideTheScript)
{
    loadScripts({"0: stop\nend", "label 3\n0: set $I0 1\n0: stop\nend"});
    SprtInf* s = prepare(0);
    ticks(s, 1);
    s->setInterrupt(3);
    ticks(s, 2);
    EXPECT_EQ(s->vars.i[0], 0);
    EXPECT_EQ(s->offset, 0);
    EXPECT_EQ(s->stopped, 1);
}

} // namespace

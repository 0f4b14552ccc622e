// The built-in instructions: arithmetic, comparisons and logic on the
// stack, conditional jumps, stores, and the geometry, random and
// interpolation helpers.
#include "script_support.h"

#include "core/random.h"
#include "core/vecmath.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Builds the assembler line that pushes one operand. A point marks a float, so "2" stays an
// integer entry even for addf, which then has to convert it. The prefix =f passes raw float bits:
// "=f0x7fc00000" becomes "pushf =0x7fc00000".
std::string pushText(const std::string& v)
{
    // Literal words pushed as written: an integer or a float entry.
    bool isFloat = v.find_first_of(".n") != std::string::npos || v.rfind("=f", 0) == 0;
    if (v.rfind("=f", 0) == 0)
        return "pushf =" + v.substr(2) + "\n";
    return (isFloat ? "pushf " : "push ") + v + "\n";
}

// The top stack entry after a run: its type tag, 'i' or 'f' here, and its four raw bytes, which
// mean nothing without the tag.
struct Result {
    char tag;
    uint32_t bits;
};

// Runs the body as the whole main sub and returns what it left on top of the stack. All of it is
// due at time 0, so one run reaches the end instruction and returns -1; the stack is still
// readable afterwards.
Result runOps(const std::string& body)
{
    Machine x(".sub Main\n" + body + "end\n");
    x.start("Main");
    EXPECT_EQ(x.m.runThreads(1.0f), -1) << body;
    return {x.topTag(), x.topBits()};
}

// Comparing bits makes float results exact, keeps 0.0 apart from -0.0 and lets integer and float
// cases share one column.
uint32_t fbits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The operand pushed first is the left one: "push 7, push 2, sub" leaves 5.
TEST(ScriptBuiltins, ArithmeticAndComparisons)
{
    const std::string nan = "=f0x7fc00000";
    struct Case {
        const char* op;
        std::string a, b; // b empty: one operand
        char tag;
        uint32_t bits;
    };
    // The one integer whose negation does not fit: 2147483647 + 1 wraps to it, and negating it or
    // dividing it by -1 gives it back.
    const uint32_t intMin = 0x80000000u;
    const Case cases[] = {
        {"add", "7", "2", 'i', 9},
        {"add", "2147483647", "1", 'i', intMin},
        {"sub", "7", "2", 'i', 5},
        {"mul", "-7", "3", 'i', static_cast<uint32_t>(-21)},
        {"div", "7", "2", 'i', 3},
        {"div", "-7", "2", 'i', static_cast<uint32_t>(-3)},
        {"div", "7", "0", 'i', 0},
        {"div", "-2147483648", "-1", 'i', intMin},
        {"mod", "7", "2", 'i', 1},
        {"mod", "-7", "2", 'i', static_cast<uint32_t>(-1)},
        {"mod", "7", "0", 'i', 0},
        {"mod", "-2147483648", "-1", 'i', 0},
        // Integer forms pop integers: a float entry is truncated.
        {"add", "2.9", "1", 'i', 3},
        {"addf", "1.5", "2", 'f', fbits(3.5f)},
        {"subf", "1.5", "2", 'f', fbits(-0.5f)},
        {"mulf", "1.5", "2", 'f', fbits(3.0f)},
        {"divf", "1.0", "4", 'f', fbits(0.25f)},
        {"eq", "3", "3", 'i', 1},
        {"ne", "3", "3", 'i', 0},
        {"lt", "-1", "3", 'i', 1},
        {"le", "3", "3", 'i', 1},
        {"gt", "3", "3", 'i', 0},
        {"ge", "3", "3", 'i', 1},
        {"eqf", "0.5", "0.5", 'i', 1},
        {"ltf", "0.25", "0.5", 'i', 1},
        {"gef", "0.25", "0.5", 'i', 0},
        // With a NaN every comparison is false but "not equal".
        {"eqf", nan, nan, 'i', 0},
        {"nef", nan, "1.0", 'i', 1},
        {"ltf", nan, "1.0", 'i', 0},
        {"lef", "1.0", nan, 'i', 0},
        {"gtf", nan, "1.0", 'i', 0},
        {"gef", nan, nan, 'i', 0},
        {"not", "0", "", 'i', 1},
        {"not", "5", "", 'i', 0},
        {"notf", "0.0", "", 'i', 1},
        {"notf", "0.5", "", 'i', 0},
        {"or", "0", "7", 'i', 1},
        {"or", "0", "0", 'i', 0},
        {"and", "2", "7", 'i', 1},
        {"and", "0", "7", 'i', 0},
        {"xor", "6", "3", 'i', 5},
        {"bor", "6", "3", 'i', 7},
        {"band", "6", "3", 'i', 2},
        {"neg", "5", "", 'i', static_cast<uint32_t>(-5)},
        {"neg", "-2147483648", "", 'i', intMin},
        {"negf", "1.5", "", 'f', fbits(-1.5f)},
        {"sqrt", "2.25", "", 'f', fbits(1.5f)},
        {"sin", "0.0", "", 'f', fbits(0.0f)},
        {"cos", "0.0", "", 'f', fbits(1.0f)},
    };
    for (const Case& c : cases) {
        std::string body = pushText(c.a) + (c.b.empty() ? "" : pushText(c.b)) + c.op + "\n";
        Result r = runOps(body);
        // The tag is checked as well because comparing two floats must leave an integer entry.
        EXPECT_EQ(r.tag, c.tag) << body;
        EXPECT_EQ(r.bits, c.bits) << body;
    }
}

// The condition is read as an integer, so fractions are cut toward zero first: 0.5 and -0.5 both
// count as 0, which makes jz jump and jnz fall through.
TEST(ScriptBuiltins, ConditionalJumps)
{
    struct Case {
        const char* cond;
        const char* op;
        bool jumps;
    };
    const Case cases[] = {
        {"pushf 0.0", "jz", true}, {"pushf 0.5", "jz", true}, {"pushf 1.0", "jz", false},
        {"push 0", "jz", true},    {"push 0", "jnz", false},  {"pushf -0.5", "jnz", false},
        {"push -3", "jnz", true},
    };
    for (const Case& c : cases) {
        // "frame 0" puts only the saved base, 4 bytes, on the stack, so an sp of 4 later means the
        // condition is gone. The label is given twice, for the target offset and for its time.
        // Each path logs one number and ends: 0 for falling through, 1 for the jump.
        Machine x(std::string(".sub Main\nframe 0\n") + c.cond + "\n" + c.op +
                  " @yes @yes\n300 0\nend\nyes:\n300 1\nend\n");
        x.start("Main");
        x.m.runThreads(1.0f);
        EXPECT_EQ(x.m.log, (std::vector<int32_t>{c.jumps ? 1 : 0})) << c.cond << " " << c.op;
        // The condition is popped either way.
        EXPECT_EQ(x.m.mainThread.sp, 4) << c.cond << " " << c.op;
    }
}

TEST(ScriptBuiltins, JumpSetsTheThreadTime)
{
    // Instruction 303 records the thread time, so if the jump did not pass over the one at time 5,
    // a 5 would show up in the list.
    Machine x(".sub Main\n0: jmp @later 20\n5: 303\nlater:\n20: 303\n25: 303\nend\n");
    x.start("Main");
    for (int f = 0; f < 30; ++f)
        x.m.runThreads(1.0f);
    // Jumped to time 20 at once; the next instruction is due 5 frames later.
    EXPECT_EQ(x.m.times, (std::vector<float>{20.0f, 25.0f}));
}

TEST(ScriptBuiltins, PopStoresAndPostDecrement)
{
    // Storing converts to the type of the pop: 1.5 becomes 1, -1.5 becomes -1, and the integer 3
    // becomes 3.0. The last line shows that postdec pushes the old value, 10, and leaves 9 in the
    // variable.
    Machine x(".sub Main\nframe 8\n"
              "pushf 1.5\npop $0\n300 $0\n"
              "pushf -1.5\npop $0\n300 $0\n"
              "push 3\npopf $4\n301 $4f\n"
              "push 10\npop $0\npostdec $0\npop $4\n300 $4\n300 $0\n"
              "end\n");
    x.start("Main");
    x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{1, -1, 10, 9}));
    EXPECT_EQ(x.m.flog, (std::vector<float>{3.0f}));
}

// Geometry helpers: results in frame variables, read back as floats.
std::vector<float> geometry(const std::string& body, int outputs)
{
    // Instruction 304 takes a snapshot of the stack while the frame is still open. Main is started
    // directly, so its base is 0 and variable $0 lies at stack byte 0, $4 at byte 4.
    Machine x(".sub Main\nframe 32\n" + body + "304\nend\n");
    x.start("Main");
    x.m.runThreads(1.0f);
    std::vector<float> out(static_cast<size_t>(outputs));
    // The body must write its results to $0, $4 and so on without gaps; output i is read from byte
    // 4 * i.
    for (int i = 0; i < outputs; ++i)
        std::memcpy(&out[static_cast<size_t>(i)], &x.m.snapshot.stack[4 * static_cast<size_t>(i)],
                    4);
    return out;
}

TEST(ScriptBuiltins, AngleHelpers)
{
    struct Case {
        const char* body;
        float expect;
        float tolerance;
    };
    const float pi = kPi;
    // A tolerance of 0 asks for the exact float. angledelta gives the short way round from the
    // first angle to the second: -3.0 - 3.0 + 2 pi = 0.2832. reflect is twice the second angle
    // minus the first, 2 * 1.0 - 0.5 = 1.5; the second angle is normalised beforehand but the
    // result is not, so 3.5 gives about -5.566. The first normangle case relies on a new frame
    // variable being 0.
    const Case cases[] = {
        {"angledelta $0 3.0 -3.0\n", 0.2832f, 1e-4f},
        {"angledelta $0 -3.0 3.0\n", -0.2832f, 1e-4f},
        {"angledelta $0 1.0 2.0\n", 1.0f, 0.0f},
        {"facingx $0 0.0\n", 1.0f, 0.0f},
        {"facingx $0 -1.0\n", 1.0f, 0.0f},
        {"facingx $0 2.0\n", -1.0f, 0.0f},
        {"facingx $0 -3.0\n", -1.0f, 0.0f},
        {"facingx $0 1.57079637\n", -1.0f, 0.0f},
        {"facingx $0 6.5\n", 1.0f, 0.0f}, // normalised first
        {"anglesign $0 -0.5\n", -1.0f, 0.0f},
        {"anglesign $0 0.0\n", 1.0f, 0.0f},
        {"anglesign $0 3.0\n", 1.0f, 0.0f},
        {"anglesign $0 4.0\n", -1.0f, 0.0f},
        {"reflect $0 0.5 1.0\n", 1.5f, 0.0f},
        {"reflect $0 0.0 3.5\n", 2.0f * (3.5f - 2.0f * pi), 1e-5f},
        {"normangle $0\n", 0.0f, 0.0f},
        {"pushf 7.0\npopf $0\nnormangle $0\n", 7.0f - 2.0f * pi, 1e-5f},
        {"lensq $0 3.0 4.0\n", 25.0f, 0.0f},
        {"len $0 3.0 4.0\n", 5.0f, 0.0f},
        {"angleto $0 1.0 1.0 1.0 3.0\n", pi / 2.0f, 1e-6f},
        {"angleto $0 0.0 0.0 -1.0 0.0\n", pi, 1e-6f},
    };
    for (const Case& c : cases) {
        std::vector<float> r = geometry(c.body, 1);
        EXPECT_NEAR(r[0], c.expect, c.tolerance) << c.body;
    }
}

TEST(ScriptBuiltins, PointHelpers)
{
    struct Case {
        const char* body;
        float x, y;
    };
    // The last ellipse argument scales its x axis, so a radius of 2 with 0.5 lands at distance 1.
    const Case cases[] = {
        {"polar $0 $4 0.0 2.0\n", 2.0f, 0.0f},
        {"polar $0 $4 7.85398163 2.0\n", 0.0f, 2.0f}, // 5 pi / 2 normalised
        {"rotate $0 $4 1.0 0.0 1.57079637\n", 0.0f, 1.0f},
        {"rotate $0 $4 1.0 2.0 3.14159274\n", -1.0f, -2.0f},
        // Angle 0 with tilt pi/2: the ellipse's x axis, scaled, turned upright.
        {"ellipse $0 $4 1.57079637 2.0 1.57079637 0.5\n", 0.0f, 1.0f},
        {"ellipse $0 $4 0.0 2.0 0.0 0.5\n", 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        std::vector<float> r = geometry(c.body, 2);
        // A float can't hold pi / 2 exactly, so coordinates that should be 0 come out slightly
        // off.
        EXPECT_NEAR(r[0], c.x, 1e-5f) << c.body;
        EXPECT_NEAR(r[1], c.y, 1e-5f) << c.body;
    }
}

TEST(ScriptBuiltins, RandomPointDrawsTwiceInOrder)
{
    g_randGame.state = 0x1234;
    g_randGame.calls = 0;
    // A copy taken before the script runs: it predicts the draws without advancing the game's own
    // generator.
    RandInf expect = g_randGame;
    const float u = randSignedUnit(expect);
    // The first draw sets the radius, the second the angle; with u = 0.5 the radius is 20. Keep
    // the draws in separate statements, as C++ does not fix the order in which function arguments
    // are evaluated.
    const float radius = 10.0f + (30.0f - 10.0f) * u;
    const float angle = kPi * randSignedUnit(expect);
    const Vec2Inf p = vec2FromPolar(angle, radius);

    std::vector<float> r = geometry("randpoint $0 $4 10.0 30.0\n", 2);
    EXPECT_EQ(r[0], p.x);
    EXPECT_EQ(r[1], p.y);
    // Equal state and call count show that the instruction drew exactly twice.
    EXPECT_EQ(g_randGame.state, expect.state);
    EXPECT_EQ(g_randGame.calls, expect.calls);
}

TEST(ScriptBuiltins, InterpolationSlots)
{
    // The arguments are slot, target, duration, mode, start and end value. The end at time 1000
    // keeps the main thread, and with it the slots, alive for all the runs below.
    Machine x(".sub Main\nframe 8\n"
              "interp 3 $0 60 0 10.0 70.0\n"
              "interp 9 $4 60 0 5.0 6.0\n" // outside the eight slots: nothing
              "interp -1 $4 60 0 5.0 6.0\n"
              "304\n"
              "1000: end\n");
    x.start("Main");
    x.m.runThreads(1.0f);
    // Reads the live stack, unlike the snapshot, which holds the values from before the first
    // run's step.
    auto value = [&](int at) {
        float v;
        std::memcpy(&v, &x.m.mainThread.stack[at], 4);
        return v;
    };
    float first;
    std::memcpy(&first, &x.m.snapshot.stack[0], 4);
    EXPECT_EQ(first, 10.0f); // the start value at once
    // A refused slot number must not write the start value either, or this would be 5.
    EXPECT_EQ(value(4), 0.0f);
    for (int run = 2; run <= 60; ++run)
        x.m.runThreads(1.0f);
    // 60 runs after the start (the first run stepped it once already).
    EXPECT_EQ(value(0), 70.0f);
    // A duration of 0 marks a slot as free, so a finished interpolation clears its own slot.
    EXPECT_EQ(x.m.mainThread.interps[3].duration, 0);
    for (int k = 0; k < kSptInterpSlots; ++k) {
        EXPECT_EQ(x.m.mainThread.interps[k].duration, 0) << k;
    }
    // Stopped: a later write to the variable stays.
    x.m.mainThread.storeWord(0, 0);
    // A slot still running would write 70 over the 0 here.
    x.m.runThreads(1.0f);
    EXPECT_EQ(value(0), 0.0f);
}

// Targets can be engine variables as well as frame variables: %-301 is the owner's floats[1].
TEST(ScriptBuiltins, InterpolationTargetsAndHermite)
{
    Machine x(".sub Main\nframe 8\n"
              "interphermite 0 %-301 4 8 0.0 1.0 0.0 0.0\n"
              "interp 1 $4 2 0 1.0 3.0\n"
              "1000: end\n");
    x.start("Main");
    x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.mainThread.interps[0].mode, 8);
    // Only bounds are checked: a Hermite curve from 0 to 1 with flat ends is at 3/16 - 1/32 =
    // 0.15625 after one step of four.
    EXPECT_GT(x.m.floats[1], 0.0f); // stepped once after the run
    EXPECT_LT(x.m.floats[1], 0.5f);
    x.m.runThreads(1.0f);
    float v;
    std::memcpy(&v, &x.m.mainThread.stack[4], 4);
    // A duration of 2 is over after the second run, with the end value reached exactly.
    EXPECT_EQ(v, 3.0f);
    // This makes five runs for a duration of 4, so the end value must also survive the run after
    // the last step.
    for (int f = 0; f < 3; ++f)
        x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.floats[1], 1.0f);
}

} // namespace

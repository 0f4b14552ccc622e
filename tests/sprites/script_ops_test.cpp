// The sprite script instruction set, group by group, written as scripts:
// flow and loops, comparisons, arithmetic, random draws, sprite choice,
// children and interrupts, interpolations, display setters and the render
// types with their own geometry.
#include "script_support.h"

#include "core/log.h"
#include "core/sprite/sprtexec.h"
#include "core/sprite/sprtfuncs.h"
#include "core/sprite/sprtoptable.h"
#include "core/sprite/sprtscene.h"
#include "core/sprite/sprtscript.h"
#include "core/sprite/sprtvertex.h"

#include "writers/sprtasm.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <set>

namespace {

// Adds nothing to its base; it gives these tests their suite name and serves as the base of
// SprtFamily below.
class SprtOps : public SprtScriptTest {};

// `at` is a byte offset from the start of the script, header bytes included. It reads the loaded
// script itself, so a word that a running instance has overwritten shows its new value.
int32_t scriptWord(SprtGroupInf* g, int script, size_t at)
{
    int32_t w;
    // memcpy lets the word be read from byte storage without a pointer cast or any demand on
    // alignment.
    std::memcpy(&w, g->scripts[script] + at, 4);
    return w;
}

// --- Flow and loops ---------------------------------------------------------------------

TEST_F(SprtOps, LoopCountersLiteralAndVariable)
{
    // Script 0 keeps its counter in an instruction argument, scripts 1 and 2 keep theirs in $I1.
    // The tests below run several instances of the same script to tell the two kinds apart.
    loadScripts({
        // A literal counter lives in the loaded script: every instance after
        // the first finds it used up and runs the body once.
        "top:\n0: add $I0 1\n0: loop 3 @top @top\n0: stop\nend",
        "0: set $I1 3\ntop:\n0: add $I0 1\n0: loop $I1 @top @top\n0: stop\nend",
        "0: set $I1 1\ntop:\n0: add $I0 1\n0: loop $I1 @top @top\n0: stop\nend",
    });
    // The loop takes one off its counter and jumps while the result is above zero. The first
    // instance goes 3, 2, 1, 0 and runs the body three times; the second starts from 0 and the
    // third from -1, so each of them falls through after one run.
    const int literalRuns[] = {3, 1, 1};
    for (int k = 0; k < 3; ++k) {
        SprtInf* s = prepare(0);
        ticks(s, 1);
        EXPECT_EQ(s->vars.i[0], literalRuns[k]) << "instance " << k;
    }
    // The `add` before it takes 16 bytes, an 8-byte header and two words, and the loop's own
    // header takes 8 more, so the counter is the word at byte 24. Three instances took it from 3
    // to 0, then to -1 and -2.
    EXPECT_EQ(scriptWord(g, 0, 16 + 8), -2); // the loop's counter word
    // The counter is set again in each instance's own variables, so the second run gives the same
    // three passes as the first and ends on 0 as well.
    for (int k = 0; k < 2; ++k) {
        SprtInf* s = prepare(1);
        ticks(s, 1);
        EXPECT_EQ(s->vars.i[0], 3);
        EXPECT_EQ(s->vars.i[1], 0);
    }
    // A counter of 1 drops to 0 on the first pass, so the jump is not taken and the body has run
    // once.
    SprtInf* once = prepare(2);
    ticks(once, 1);
    EXPECT_EQ(once->vars.i[0], 1);
    EXPECT_EQ(once->vars.i[1], 0);
}

TEST_F(SprtOps, JumpsAndWaits)
{
    // The order of these cases matters: the last one reads its result out of script 4 by number,
    // so a case added or moved before it must change that index too.
    runCases({
        afterTicks("a jump sets the offset and the script time",
                   "top:\n5: add $I0 1\n5: jump @top 0\nend", 11,
                   [](SprtInf* s) {
                       // Tick n runs the script at time n - 1. Tick 6 reaches time 5, adds and
                       // jumps back to time 0; that tick still moves the time on, so tick 11 is at
                       // time 5 again and makes the second add.
                       EXPECT_EQ(s->vars.i[0], 2);
                       EXPECT_EQ(s->offset, 0);
                   }),
        afterTicks("a wait moves every later instruction back",
                   "0: wait 3\n0: set $I0 1\n0: stop\nend", 3,
                   [](SprtInf* s) { EXPECT_EQ(s->vars.i[0], 0); }),
        afterTicks("... and they run once the time has caught up",
                   "0: wait 3\n0: set $I0 1\n0: stop\nend", 4,
                   [](SprtInf* s) { EXPECT_EQ(s->vars.i[0], 1); }),
        {"a wait is not scaled by the game speed", "0: wait $I2\n0: stop\nend",
         [](SprtInf* s) {
             // The wait length comes from $I2, which shows that a variable works as the argument
             // and lets the setup choose the number before the first tick.
             s->vars.i[2] = 5;
             g_gameSpeed = 0.5f;
         },
         [](SprtInf* s) {
             ticks(s, 1);
             // The wait takes off a whole 5, while the step at the end of the tick is scaled by
             // the speed of 0.5, which leaves -4.5. A scaled wait would have left -2.
             EXPECT_FLOAT_EQ(s->scriptTime.currentF, -5.0f + 0.5f);
         }},
        afterTicks("a destination without its mask bit changes the loaded script",
                   "0: add 5 1\n0: stop\nend", 1,
                   [this](SprtInf*) { EXPECT_EQ(scriptWord(g, 4, 8), 6); }),
    });
}

// Each comparison jumps or falls through; NaN compares unequal to everything.
TEST_F(SprtOps, ComparisonsWithNaN)
{
    // One row per comparison. The columns line up with the entries of `left`, so the two arrays
    // must be changed together.
    struct Row {
        const char* op;
        bool jumps[4]; // 1 vs 2, 2 vs 2, 3 vs 2, NaN vs 2
    };
    const Row rows[] = {
        {"jeq", {false, true, false, false}}, {"jne", {true, false, true, true}},
        {"jlt", {true, false, false, false}}, {"jle", {true, true, false, false}},
        {"jgt", {false, false, true, false}}, {"jge", {false, true, true, false}},
    };
    // The last entry makes its NaN inside the script by dividing 0 by 0. With NaN only `jne`
    // jumps, so `jle` cannot be written as the opposite of `jgt`.
    const char* left[] = {"0: setf $F0 1", "0: setf $F0 2", "0: setf $F0 3",
                          "0: setf $F0 0\n0: divf $F0 0"};
    std::vector<ScriptCase> cases;
    for (const Row& r : rows) {
        for (int k = 0; k < 4; ++k) {
            for (bool isFloat : {false, true}) {
                if (!isFloat && k == 3)
                    continue; // integers have no NaN
                // The float form of each comparison has the same name with an f at the end, so one
                // row of expectations serves both forms.
                std::string op = std::string(r.op) + (isFloat ? "f" : "");
                // The integer setups give 1, 2 and 3 for k = 0, 1 and 2, the same left values as
                // the first three float setups.
                std::string setup = isFloat ? left[k] : "0: set $I1 " + std::to_string(k + 1);
                std::string a = isFloat ? "$F0" : "$I1";
                bool expect = r.jumps[k];
                // Falling through leaves 1 in $I0 and jumping leaves 2. The `static` before the
                // label keeps the fall-through path from running on into the 2. For `jlt` with k =
                // 0, 1 is less than 2, so the jump is taken and the result is 2.
                cases.push_back(afterTicks(
                    op + " case " + std::to_string(k),
                    setup + "\n0: " + op + " " + a + " 2 @yes 0\n0: set $I0 1\n0: static\n" +
                        "yes:\n0: set $I0 2\n0: static\nend",
                    1, [expect](SprtInf* s) { EXPECT_EQ(s->vars.i[0], expect ? 2 : 1); }));
            }
        }
    }
    runCases(cases);
}

// --- Arithmetic ---------------------------------------------------------------------------

ScriptCase intResult(const std::string& lines, int32_t expect)
{
    // The instruction lines double as the case's name, so a failure shows the script that caused
    // it. The lines must leave their result in $I0 and carry their own time prefixes.
    return afterTicks(lines, lines + "\n0: static\nend", 1,
                      [expect](SprtInf* s) { EXPECT_EQ(s->vars.i[0], expect); });
}

// Works like intResult but reads $F0. The default tolerance of 0 asks for the exact value; the
// trigonometric cases pass a small one because their results are rounded.
ScriptCase floatResult(const std::string& lines, float expect, float tolerance = 0.0f)
{
    return afterTicks(lines, lines + "\n0: static\nend", 1, [=](SprtInf* s) {
        // Infinity has to be compared for equality, since a near check would subtract infinity
        // from infinity and get NaN.
        if (std::isinf(expect))
            EXPECT_EQ(s->vars.f[0], expect);
        else
            EXPECT_NEAR(s->vars.f[0], expect, tolerance);
    });
}

TEST_F(SprtOps, Arithmetic)
{
    // Integer results wrap at 32 bits, so 65536 times 65536 gives 0. Division drops the fraction
    // towards zero and a remainder takes the sign of the dividend: -7 / 2 is -3 with -1 left over,
    // and 7 mod -2 is 1. `polar` writes x to its first destination and y to its second, so an
    // angle of a quarter turn and a radius of 2 puts 2 in $F0.
    runCases({
        intResult("0: set $I0 2147483647\n0: add $I0 1", INT32_MIN),
        intResult("0: set $I0 5\n0: sub $I0 8", -3),
        intResult("0: set $I0 65536\n0: mul $I0 65536", 0),
        intResult("0: set $I0 -7\n0: div $I0 2", -3),
        intResult("0: set $I0 -7\n0: mod $I0 2", -1),
        intResult("0: set $I0 7\n0: mod $I0 -2", 1),
        // Defined results where the hardware would fault.
        intResult("0: set $I0 7\n0: div $I0 0", 0),
        intResult("0: set $I0 7\n0: mod $I0 0", 0),
        intResult("0: set $I0 -2147483648\n0: div $I0 -1", INT32_MIN),
        intResult("0: set $I0 -2147483648\n0: mod $I0 -1", 0),
        intResult("0: div3 $I0 7 0", 0),
        intResult("0: add3 $I0 2 3", 5),
        intResult("0: sub3 $I0 2 3", -1),
        intResult("0: mul3 $I0 -4 3", -12),
        intResult("0: div3 $I0 -9 4", -2),
        intResult("0: mod3 $I0 -9 4", -1),
        intResult("0: set $I1 6\n0: set $I2 7\n0: mul3 $I0 $I1 $I2", 42),
        intResult("0: set $IRANGE 9\n0: set $I0 $IRANGE", 9),
        floatResult("0: setf $F0 1.5\n0: addf $F0 2", 3.5f),
        floatResult("0: setf $F0 1.5\n0: subf $F0 2", -0.5f),
        floatResult("0: setf $F0 1.5\n0: mulf $F0 2", 3.0f),
        floatResult("0: setf $F0 1\n0: divf $F0 4", 0.25f),
        floatResult("0: setf $F0 1\n0: divf $F0 0", INFINITY),
        floatResult("0: setf $F0 -7.5\n0: modf $F0 2", -1.5f),
        floatResult("0: modf3 $F0 7.5 -2", 1.5f),
        floatResult("0: addf3 $F0 $I1 0.5", 0.5f),
        floatResult("0: subf3 $F0 1 0.25", 0.75f),
        floatResult("0: mulf3 $F0 3 0.5", 1.5f),
        floatResult("0: divf3 $F0 3 4", 0.75f),
        floatResult("0: sin $F0 1.5707964", 1.0f, 1e-6f),
        floatResult("0: cos $F0 0", 1.0f),
        floatResult("0: tan $F0 0.7853982", 1.0f, 1e-6f),
        floatResult("0: acos $F0 -1", kPi, 1e-6f),
        floatResult("0: atan $F0 1", kPi / 4, 1e-6f),
        floatResult("0: setf $F0 7\n0: normangle $F0", 7.0f - kTwoPi, 1e-6f),
        floatResult("0: polar $F1 $F0 1.5707964 2", 2.0f, 1e-6f),
        afterTicks("float destinations reach the position, rotation and ranges",
                   "0: setf $POSX 3\n0: setf $ROTZ 1\n0: setf $RANGE 2\n0: setf $ANGLERANGE 0.5\n"
                   "0: setf $F5 4\n0: setf $F0 $POSX\n0: static\nend",
                   1,
                   [](SprtInf* s) {
                       // Each of these fields is reached by a float destination with its own
                       // variable name, so the checks cover the mapping from name to field as well
                       // as the write.
                       EXPECT_EQ(s->pos.x, 3.0f);
                       EXPECT_EQ(s->rotation.z, 1.0f);
                       EXPECT_EQ(s->vars.randRange, 2.0f);
                       EXPECT_EQ(s->vars.randAngleRange, 0.5f);
                       // $F5 lands in the second element of f2, which shows that the float
                       // variables are split over two arrays, with $F0 in `f`.
                       EXPECT_EQ(s->vars.f2[1], 4.0f);
                       // $F0 was filled from $POSX after the position had been set, so this checks
                       // reading a field back as well as writing it.
                       EXPECT_EQ(s->vars.f[0], 3.0f);
                   }),
        afterTicks("an integer destination that is no integer variable is the script word",
                   "0: set $POSX 5\n0: static\nend", 1,
                   [](SprtInf* s) { EXPECT_EQ(s->pos.x, 0.0f); }),
    });
}

// --- Random draws ----------------------------------------------------------------------------

TEST_F(SprtOps, RandomDrawsComeFromTheRightGenerator)
{
    // The order of the draws in these scripts is part of the test, because each draw moves its
    // generator on and the expectations replay them one by one.
    loadScripts({
        "0: rand $I0 100\n0: randf $F0 2\n0: set $I1 $RANDI\n0: setf $F1 $RANDANGLE\n"
        "0: setf $F2 $RANDU\n0: setf $F3 $RANDS\n0: spriterand 1 2\n0: static\nend",
        "0: setf $F0 $GRANDANGLE\n0: setf $F1 $GRANDU\n0: setf $F2 $GRANDS\n0: static\nend",
        "0: randpoint $F0 $F1 0 10\n0: static\nend",
    });
    // Both generators start from known and different states, so a draw taken from the wrong one
    // gives a different number.
    globals.set(g_randAux, RandInf{1234, 0});
    globals.set(g_randGame, RandInf{4321, 0});
    SprtInf* s = prepare(0);
    ticks(s, 1);
    // A local generator with the same start repeats the script's draws. The checks below must stay
    // in script order, since every call on `aux` changes its state.
    RandInf aux{1234, 0};
    EXPECT_EQ(s->vars.i[0], static_cast<int32_t>(randRange(aux, 100)));
    EXPECT_EQ(s->vars.f[0], randUnit(aux) * 2.0f);
    // $RANDI is an integer draw with a range of 65536, and it uses up one step of the generator
    // each time the variable is read.
    EXPECT_EQ(s->vars.i[1], static_cast<int32_t>(randRange(aux, 65536)));
    // The random angle is a signed unit draw times pi, so it covers both directions of turn and
    // not 0 to a full turn.
    EXPECT_EQ(s->vars.f[1], randSignedUnit(aux) * kPi);
    EXPECT_EQ(s->vars.f[2], randUnit(aux));
    EXPECT_EQ(s->vars.f[3], randSignedUnit(aux));
    // `spriterand 1 2` takes a first sprite and a count, so the remainder of 0 or 1 is added to 1
    // and the choice is sprite 1 or 2.
    EXPECT_EQ(s->spriteIndex, static_cast<int>(1 + rand32(aux) % 2));
    // Equal end states show that the script made exactly the draws replayed here; one draw more or
    // fewer would leave the states apart.
    EXPECT_EQ(g_randAux.state, aux.state);
    // The game generator is still at its seed, so none of the draws in script 0 touched it.
    EXPECT_EQ(g_randGame.state, 4321);

    // The same check the other way round: the variables that start with G must move the game
    // generator and leave the auxiliary one where script 0 left it.
    SprtInf* p = prepare(1);
    ticks(p, 1);
    RandInf game{4321, 0};
    EXPECT_EQ(p->vars.f[0], randSignedUnit(game) * kPi);
    EXPECT_EQ(p->vars.f[1], randUnit(game));
    EXPECT_EQ(p->vars.f[2], randSignedUnit(game));
    EXPECT_EQ(g_randAux.state, aux.state);

    // Random points with radii 0 and 10: r = 10 u with u signed, so half of
    // them are drawn through the centre, all within 10 of it.
    int negative = 0;
    for (int k = 0; k < 400; ++k) {
        // The state has to be copied before the tick, as the tick itself uses up the two draws
        // that are replayed from this copy.
        RandInf before = g_randAux;
        SprtInf* q = prepare(2);
        ticks(q, 1);
        // The radius is drawn before the angle. Swapping these two lines would pair the draws
        // wrongly and break the exact comparisons below.
        float r = 10.0f * randSignedUnit(before);
        float a = randAngle(before);
        negative += r < 0.0f;
        // Exact equality is meant here: the same two draws go through the same float expressions.
        EXPECT_EQ(q->vars.f[0], std::cos(a) * r);
        EXPECT_EQ(q->vars.f[1], std::sin(a) * r);
        // The small allowance covers the rounding in the sine, the cosine and the square root for
        // points close to the full radius.
        EXPECT_LE(std::hypot(q->vars.f[0], q->vars.f[1]), 10.0f + 1e-4f);
    }
    // About 200 of the 400 radii should be negative, with a standard deviation of 10, so these
    // limits lie five deviations out. The seed is fixed, so the count is the same on each run.
    EXPECT_GT(negative, 150);
    EXPECT_LT(negative, 250);
}

// --- Sprite choice ---------------------------------------------------------------------------

int nextSprite(SprtInf*, int n)
{
    // A select callback gets the number the script asked for and returns the one to use, so sprite
    // 1 becomes sprite 2 in the case below.
    return n + 1;
}

// In these cases an angle of 0 takes the first of the four numbers, angles up to a quarter turn
// take the fourth when positive and the third when negative, and angles further round take the
// second. The arguments equal their positions, so `expect` is also the index of the argument
// chosen.
ScriptCase byAngle(float z, int expect)
{
    return {"spritebyangle at " + std::to_string(z), "0: spritebyangle 0 1 2 3\n0: stop\nend",
            [z](SprtInf* s) { s->rotation.z = z; },
            [expect](SprtInf* s) {
                ticks(s, 1);
                EXPECT_EQ(s->spriteIndex, expect);
                EXPECT_EQ(s->drawable, 1);
            }};
}

TEST_F(SprtOps, SpriteChoice)
{
    // Callback slot 5 is shared by the whole program, so the case that uses it must put it back.
    // The angle cases run each side of zero, both quarter turns and a value beyond a full turn:
    // 7.0 would be about 0.72 if normalised and would pick 3 instead of 1.
    runCases({
        afterTicks("sprite sets the rectangle, the size and the change time",
                   "3: sprite 2\n0: stop\nend", 4,
                   [](SprtInf* s) {
                       EXPECT_EQ(s->spriteIndex, 2);
                       EXPECT_EQ(s->drawable, 1);
                       // The instruction stands at time 3 and runs in the fourth tick; the
                       // recorded value is the script time, not the number of ticks.
                       EXPECT_EQ(s->spriteChangeTime, 3);
                       // Sprite 2 is the lower left quarter of the texture: u runs from 0 to 0.5
                       // and v from 0.5 to 1. Corners 0 and 3 are opposite ones, so together they
                       // fix the whole rectangle.
                       EXPECT_FLOAT_EQ(s->uv[0].x, 0.0f);
                       EXPECT_FLOAT_EQ(s->uv[0].y, 0.5f);
                       EXPECT_FLOAT_EQ(s->uv[3].x, 0.5f);
                       EXPECT_FLOAT_EQ(s->uv[3].y, 1.0f);
                       EXPECT_FLOAT_EQ(s->width, 32.0f);
                   }),
        afterTicks("a sprite beyond the file's sprites leaves the sprite as it was",
                   "0: sprite 1\n0: sprite 9\n0: sprite -1\n0: stop\nend", 1,
                   [](SprtInf* s) { EXPECT_EQ(s->spriteIndex, 1); }),
        {"the sprite-select callback picks the number", "0: sprite 1\n0: stop\nend",
         [](SprtInf* s) {
             // The table entry must be filled before the tick, because the callback is looked up
             // by the instance's selectFunc number when the sprite instruction runs.
             g_sprtSelectFuncs[5] = nextSprite;
             s->selectFunc = 5;
         },
         [](SprtInf* s) {
             ticks(s, 1);
             EXPECT_EQ(s->spriteIndex, 2);
             // Clears the slot again so that no later test finds this callback. The checks above
             // do not stop the test when they fail, so this line is still reached.
             g_sprtSelectFuncs[5] = nullptr;
         }},
        byAngle(0.0f, 0),
        byAngle(kPi * 0.25f, 3),
        byAngle(kHalfPi, 3),
        byAngle(-kPi * 0.25f, 2),
        byAngle(-kHalfPi, 2),
        byAngle(kPi * 0.75f, 1),
        byAngle(-kPi * 0.75f, 1),
        byAngle(kPi, 1),
        byAngle(7.0f, 1), // the stored angle, not normalised
    });
}

// --- Children, effects and interrupts ----------------------------------------------------------

struct EffectCall {
    // The starting values of -1 and null cannot be mistaken for a recorded call, because the
    // effect test expects side 1, kind 4 and a real instance.
    int side = -1, kind = -1;
    effectSpawnRecord rec{};
    SprtInf* sprt = nullptr;
    int count = 0;
};
// The record is global because the spawn hook is a plain function, which cannot carry any state of
// its own.
EffectCall g_effectCall;

// Stands in for the scene's effect spawner. It keeps the latest call and counts all of them, so a
// test can tell a single call from several.
void recordEffect(int side, int kind, const effectSpawnRecord* rec, SprtInf* sprt)
{
    g_effectCall.side = side;
    g_effectCall.kind = kind;
    // The record is copied by value, so the test can look at it after the call without relying on
    // how long the caller's record lives.
    g_effectCall.rec = *rec;
    g_effectCall.sprt = sprt;
    ++g_effectCall.count;
}

// The position in this array is the script number that `child`, `spawn` and `make` use, so a new
// entry belongs at the end. Script 5 does nothing but stop and serves as the plain child or
// instance for the placement scripts.
const char* const kFamilyScripts[] = {
    // 0: a root that makes a child of script 1, which makes a grandchild of 2
    "0: set $I2 7\n0: setf $F4 2.5\n0: child 1\n0: stop\nlabel 1\n0: add $I0 1\n0: stop\nend",
    "0: child 2\n0: stop\nlabel 1\n0: add $I0 1\n0: stop\nend",
    "0: copyvars\n0: stop\nlabel 1\n0: add $I0 1\n0: stop\nend",
    // 3: placed children and instances
    "0: pos 3 4 0\n0: childat 5 5.5 -3\n0: spawnat 5 1 2\n0: spawn 5\n0: stop\nend",
    // 4: list choices
    "0: childui 5\n0: childfront 5\n0: childuifront 5\n0: childfrontat 5 1 1\n0: stop\nend",
    "0: stop\nend",
    // 6: children that start the same script again, without end
    "0: child 6\n0: stop\nend",
    // 7: effects, one out of the table on each side of it
    "0: effect -1\n0: effect 7\n0: pos 1 2 3\n0: color 16 32 48\n0: effect 4\n0: stop\nend",
    "0: detach 1\n0: stop\nend",
};

// Loads the same family of scripts for each test, so the tests can refer to them by fixed numbers.
class SprtFamily : public SprtOps {
protected:
    void SetUp() override
    {
        // The base setup has to run first, since loadScripts relies on the fixture being ready.
        SprtOps::SetUp();
        loadScripts(std::vector<std::string>(std::begin(kFamilyScripts), std::end(kFamilyScripts)));
    }
    // Follows the children list one step from its head and returns null when there are no
    // children, which the nesting test uses to end its walk.
    static SprtInf* firstChild(SprtInf* s)
    {
        return s->childrenHead.next ? static_cast<SprtInf*>(s->childrenHead.next->node) : nullptr;
    }
    // The head is a link of its own that holds no instance, so counting starts at the link after
    // it and an empty list gives 0.
    static int count(ListHeadInf& l)
    {
        int n = 0;
        for (ListLinkInf* k = l.head.next; k; k = k->next)
            ++n;
        return n;
    }
};

TEST_F(SprtFamily, InterruptsReachDirectChildrenOnly)
{
    // The first tick runs as part of the creation, and the children's first ticks run inside it,
    // so the whole family of three exists when this returns.
    SprtInf* root = make(0);
    ASSERT_TRUE(root);
    SprtInf* child = root->findDescendant(1, 0);
    SprtInf* grand = root->findDescendant(2, 0);
    ASSERT_TRUE(child);
    ASSERT_TRUE(grand);
    EXPECT_EQ(child->parent, root);
    EXPECT_EQ(grand->parent, child);
    EXPECT_EQ(grand->posParent, root); // positioned relative to the family root
    // The grandchild copied its direct parent's variables, which are the
    // child's own, not the root's.
    EXPECT_EQ(grand->vars.i[2], 0);

    // The interrupt goes to the root by id, and each member is then updated by hand once so that
    // it has the chance to run its label.
    interruptSprt(root->id.value, 1);
    for (SprtInf* s : {root, child, grand})
        s->update();
    EXPECT_EQ(root->vars.i[0], 1);
    EXPECT_EQ(child->vars.i[0], 1);
    // The grandchild's script has a label 1 too, so a 0 here means that the interrupt did not
    // reach it, not that it had nowhere to go.
    EXPECT_EQ(grand->vars.i[0], 0);
}

TEST_F(SprtFamily, CopyVarsTakesAllSixteenWordsOfTheDirectParent)
{
    // Script 0's child is script 1; give the child a copier of its own.
    SprtInf* root = make(0);
    SprtInf* child = root->findDescendant(1, 0);
    ASSERT_TRUE(child);
    // The parent gets values that differ from a fresh instance before the copier is made, one in
    // the integer variables and one in the random ranges. Without them a copy that did nothing
    // could pass the comparison.
    child->vars.i[3] = 11;
    child->vars.randIntRange = 5;
    SprtID id;
    // Script 2 runs its `copyvars` during this call, so the parent's variables must be complete by
    // now.
    g->createChildSprt(&id, 2, child, 0);
    SprtInf* copy = id.get();
    ASSERT_TRUE(copy);
    // Compares the whole variable block byte for byte, so the ranges count as well as the numbered
    // variables.
    EXPECT_EQ(std::memcmp(&copy->vars, &child->vars, sizeof copy->vars), 0);
}

TEST_F(SprtFamily, PlacedChildrenAndInstances)
{
    SprtInf* s = make(3);
    ASSERT_TRUE(s);
    SprtInf* child = firstChild(s);
    ASSERT_TRUE(child);
    // The numbers after the script number in `childat` become the child's offset and do not go
    // into its own position.
    EXPECT_FLOAT_EQ(child->posOffset.x, 5.5f);
    EXPECT_FLOAT_EQ(child->posOffset.y, -3.0f);
    // The two spawned instances hang under no one, so the child has no children of its own.
    EXPECT_EQ(firstChild(child), nullptr);
    // The list holds the child, the two independent instances in the order
    // they were made, then the source, inserted after its first tick.
    ListHeadInf& game = g_sprtCtrl->lists[0].game;
    // The count is asserted because the lines below follow three links without testing for null.
    ASSERT_EQ(count(game), 4);
    // The first link holds the child, so the second is the instance from `spawnat` and the third
    // the one from `spawn`, in script order.
    SprtInf* placedAt = static_cast<SprtInf*>(game.head.next->next->node);
    SprtInf* placed = static_cast<SprtInf*>(game.head.next->next->next->node);
    EXPECT_EQ(game.last->node, s);
    EXPECT_EQ(placed->parent, nullptr);
    // A spawned instance gets the source's position as its entity position; the script's `pos 3 4
    // 0` has already run when the spawn happens.
    EXPECT_FLOAT_EQ(placed->entityPos.x, 3.0f);
    EXPECT_FLOAT_EQ(placed->entityPos.y, 4.0f);
    // For `spawnat` the script's own numbers go into the offset, as they do for a positioned
    // child.
    EXPECT_FLOAT_EQ(placedAt->posOffset.x, 1.0f);
    EXPECT_FLOAT_EQ(placedAt->posOffset.y, 2.0f);
}

TEST_F(SprtFamily, ListChoicesOfChildren)
{
    SprtInf* s = make(4);
    ASSERT_TRUE(s);
    SprtListInf& set = g_sprtCtrl->lists[0];
    // Script 4 makes two children for the UI list and two for the game list. The parent joins the
    // game list itself, which makes 2 and 3.
    EXPECT_EQ(count(set.ui), 2);
    EXPECT_EQ(count(set.game), 3);
    // Children made at the front stand before their parent.
    EXPECT_NE(set.game.head.next->node, s);
    // A positioned child of a UI-list instance goes to the UI list too; the
    // instances placed at the source always go to the game list.
    SprtInf* ui = make(3, kCreateUi);
    ASSERT_TRUE(ui);
    // The instance and its positioned child raise the UI list from 2 to 4, and its two spawned
    // instances raise the game list from 3 to 5.
    EXPECT_EQ(count(set.ui), 4);
    EXPECT_EQ(count(set.game), 5);
}

TEST_F(SprtFamily, InstancesWithoutAListMakeNothing)
{
    // `prepare` gives an instance that is in no list, unlike `make`, so the child and spawn
    // instructions have no list to put their results into.
    SprtInf* s = prepare(3);
    ticks(s, 1);
    EXPECT_EQ(firstChild(s), nullptr);
    EXPECT_EQ(count(g_sprtCtrl->lists[0].game), 0);
    // The full pool is still free, so the refused children took no slots and did not hold any
    // back.
    EXPECT_EQ(freeSlots(), SprtCtrlInf::kPoolSize);
}

TEST_F(SprtFamily, ChildrenThatNestWithoutEndAreCut)
{
    // Each new child starts the same script within its parent's first tick, so without a limit
    // this call would not return.
    SprtInf* s = make(6);
    ASSERT_TRUE(s);
    int depth = 0;
    for (SprtInf* c = firstChild(s); c; c = firstChild(c))
        ++depth;
    // Eight levels of children exist below the first instance; the deepest one asked for another
    // child and was refused, which is logged.
    EXPECT_EQ(depth, 8);
    EXPECT_NE(g_logBuffer.text.find("nest"), std::string::npos);
}

TEST_F(SprtFamily, EffectsGetAPositionAndKindsAreChecked)
{
    // The record outlives a test, so the count must be put back to 0 before it can be checked for
    // a single call.
    g_effectCall = EffectCall{};
    globals.set(g_sprtScene.spawnEffect, recordEffect);
    SprtInf* s = make(7, kCreateRightSide);
    // The hook is taken out right after the call and before the assertion, so that a failed
    // assertion cannot leave it in place.
    g_sprtScene.spawnEffect = nullptr;
    ASSERT_TRUE(s);
    // The script asks for three effects. Kinds -1 and 7 are refused before the hook is called, so
    // only kind 4 gets through.
    EXPECT_EQ(g_effectCall.count, 1);
    EXPECT_EQ(g_effectCall.kind, 4);
    EXPECT_EQ(g_effectCall.side, 1);
    EXPECT_EQ(g_effectCall.sprt, s);
    EXPECT_FLOAT_EQ(g_effectCall.rec.x, 1.0f);
    EXPECT_FLOAT_EQ(g_effectCall.rec.y, 2.0f);
    EXPECT_FLOAT_EQ(g_effectCall.rec.z, 3.0f);
    // The colour 16 32 48 is 0x10 0x20 0x30 in hexadecimal, under the instance's full alpha of
    // 0xff.
    EXPECT_EQ(g_effectCall.rec.color, 0xff102030u);
    EXPECT_NE(g_logBuffer.text.find("effect kind"), std::string::npos);

    SprtInf* d = make(8);
    EXPECT_TRUE(d->flags & kSprtDetached);
}

// --- Interpolations ----------------------------------------------------------------------------

// Each starter after 2 of its 4 frames and after the end.
TEST_F(SprtOps, InterpolationStarters)
{
    // Turns one starter line into two cases. The starters run for 4 frames, so two ticks give half
    // of the way; six ticks go past the end and show that the final value stays.
    auto half = [](const char* line, std::function<void(SprtInf*)> mid,
                   std::function<void(SprtInf*)> end) {
        std::string script = std::string("0: ") + line + "\n0: stop\nend";
        return std::vector<ScriptCase>{
            afterTicks(std::string(line) + " halfway", script, 2, mid),
            afterTicks(std::string(line) + " at the end", script, 6, end)};
    };
    std::vector<ScriptCase> cases;
    auto add = [&](std::vector<ScriptCase> v) { cases.insert(cases.end(), v.begin(), v.end()); };
    // The arguments are the duration, the curve mode and then the target. Mode 0 is linear, so x
    // is at 4 after two of the four frames; a duration of 0 marks the interpolation as finished.
    add(half(
        "posto 4 0 8 -4 2", [](SprtInf* s) { EXPECT_FLOAT_EQ(s->pos.x, 4.0f); },
        [](SprtInf* s) {
            EXPECT_FLOAT_EQ(s->pos.y, -4.0f);
            EXPECT_FLOAT_EQ(s->pos.z, 2.0f);
            EXPECT_EQ(s->posInterp.duration, 0);
        }));
    // Halfway values lose their fraction: from 255 to 128 is 191.5 and gives 0xbf, from 255 to 0
    // gives 0x7f and from 255 to 64 gives 0x9f. The alpha stays as it was.
    add(half(
        "colorto 4 0 128 0 64", [](SprtInf* s) { EXPECT_EQ(s->color, 0xffbf7f9fu); },
        [](SprtInf* s) { EXPECT_EQ(s->color, 0xff800040u); }));
    add(half(
        "alphato 4 0 0", [](SprtInf* s) { EXPECT_EQ(s->color >> 24, 127u); },
        [](SprtInf* s) { EXPECT_EQ(s->color, 0x00ffffffu); }));
    add(half(
        "rotateto 4 0 1 2 -2",
        [](SprtInf* s) {
            EXPECT_FLOAT_EQ(s->rotation.y, 1.0f);
            EXPECT_EQ(s->rotationChanged, 1);
        },
        [](SprtInf* s) { EXPECT_FLOAT_EQ(s->rotation.z, -2.0f); }));
    // The target is one radian more than a full turn. It is normalised to 1 before the start, so
    // the halfway value is 0.5 and not a turn of more than 3.6.
    add(half(
        "rotatezto 4 0 7.2831855", [](SprtInf* s) { EXPECT_NEAR(s->rotation.z, 0.5f, 1e-5f); },
        [](SprtInf* s) { EXPECT_NEAR(s->rotation.z, 1.0f, 1e-5f); })); // the end normalised
    add(half(
        "scaleto 4 0 3 5", [](SprtInf* s) { EXPECT_FLOAT_EQ(s->scale.y, 3.0f); },
        [](SprtInf* s) {
            EXPECT_FLOAT_EQ(s->scale.x, 3.0f);
            EXPECT_EQ(s->scaleChanged, 1);
        }));
    add(half(
        "color2to 4 0 2 4 6", [](SprtInf* s) { EXPECT_EQ(s->colorMode, 1); },
        [](SprtInf* s) { EXPECT_EQ(s->color2 & 0xffffff, 0x020406u); }));
    // The second alpha starts from 0, unlike the first, so half of the way to 200 is 100.
    add(half(
        "alpha2to 4 0 200", [](SprtInf* s) { EXPECT_EQ(s->color2 >> 24, 100u); },
        [](SprtInf* s) {
            EXPECT_EQ(s->color2 >> 24, 200u);
            EXPECT_EQ(s->colorMode, 1);
        }));
    // `fade` takes its target before its duration, the reverse of the other starters, and has no
    // mode.
    add(half(
        "fade 0 4", [](SprtInf* s) { EXPECT_EQ(s->color >> 24, 127u); },
        [](SprtInf* s) { EXPECT_EQ(s->color >> 24, 0u); }));
    // The target stands between the two tangents in the arguments. With both tangents zero the
    // curve passes the middle at half time, so x is 4.
    add(half(
        "poscurve 4 0 0 0 8 0 0 0 0 0", [](SprtInf* s) { EXPECT_FLOAT_EQ(s->pos.x, 4.0f); },
        [](SprtInf* s) { EXPECT_FLOAT_EQ(s->pos.x, 8.0f); }));
    add(half(
        "uscrollto 4 0 1", [](SprtInf* s) { EXPECT_FLOAT_EQ(s->texScrollSpeed.x, 0.5f); },
        [](SprtInf* s) { EXPECT_FLOAT_EQ(s->texScrollSpeed.x, 1.0f); }));
    add(half(
        "vscrollto 4 0 -1", [](SprtInf* s) { EXPECT_FLOAT_EQ(s->texScrollSpeed.y, -0.5f); },
        [](SprtInf* s) { EXPECT_FLOAT_EQ(s->texScrollSpeed.y, -1.0f); }));
    add(half(
        "texscaleto 4 0 2 3", [](SprtInf* s) { EXPECT_FLOAT_EQ(s->texScale.x, 1.5f); },
        [](SprtInf* s) {
            EXPECT_FLOAT_EQ(s->texScale.y, 3.0f);
            EXPECT_EQ(s->texScaleChanged, 1);
        }));
    // The angle and radius are turned into the point (0, 10) first and the position then moves
    // there in a straight line, so y is 5 halfway. Interpolating the angle and radius themselves
    // would give about 3.5.
    add(half(
        "polarto 4 0 1.5707964 10", [](SprtInf* s) { EXPECT_NEAR(s->pos.y, 5.0f, 1e-5f); },
        [](SprtInf* s) {
            EXPECT_NEAR(s->pos.x, 0.0f, 1e-5f);
            EXPECT_NEAR(s->pos.y, 10.0f, 1e-5f);
        }));
    add(half(
        "scale2to 4 0 0 0", [](SprtInf* s) { EXPECT_FLOAT_EQ(s->scale2.x, 0.5f); },
        [](SprtInf* s) { EXPECT_FLOAT_EQ(s->scale2.y, 0.0f); }));
    // The flag is set before the first tick because it decides which of the two vectors the
    // interpolation writes to.
    cases.push_back({"position interpolation under flag 4 moves the offset",
                     "0: posto 4 0 8 0 0\n0: stop\nend",
                     [](SprtInf* s) { s->flags |= kSprtUseOffset; },
                     [](SprtInf* s) {
                         ticks(s, 4);
                         EXPECT_FLOAT_EQ(s->posOffset.x, 8.0f);
                         EXPECT_FLOAT_EQ(s->pos.x, 0.0f);
                     }});
    // All three instructions run in the same tick. The second starter must pick up the 5 that
    // `pos` has just set, and the tangents of 1 left by `poscurve` must not bend the new movement.
    cases.push_back(afterTicks("a start takes the current value and clears the tangents",
                               "0: poscurve 100 1 1 1 0 0 0 1 1 1\n0: pos 5 0 0\n"
                               "0: posto 10 0 6 0 0\n0: stop\nend",
                               1, [](SprtInf* s) {
                                   EXPECT_FLOAT_EQ(s->posInterp.start.x, 5.0f);
                                   EXPECT_FLOAT_EQ(s->posInterp.startTangent.x, 0.0f);
                                   EXPECT_FLOAT_EQ(s->posInterp.endTangent.z, 0.0f);
                               }));
    runCases(cases);
}

// Every mode of the shared curves, through one starter.
TEST_F(SprtOps, InterpolationModes)
{
    std::vector<ScriptCase> cases;
    for (int mode = 0; mode < 32; ++mode) {
        // These three do not follow a simple curve from start to end, so they have cases with
        // their own numbers below.
        if (mode == kInterpVelocity || mode == kInterpHermite || mode == kInterpAccelerate)
            continue;
        std::string script = "0: posto 8 " + std::to_string(mode) + " 16 0 0\n0: stop\nend";
        cases.push_back({"mode " + std::to_string(mode), script, [](SprtInf*) {},
                         [mode](SprtInf* s) {
                             for (int k = 1; k <= 8; ++k) {
                                 ticks(s, 1);
                                 // On the last frame the expected share is exactly 1 whatever the
                                 // curve gives, since the value must land on its target.
                                 float e = k < 8 ? easeCurve(mode, static_cast<float>(k), 8) : 1.0f;
                                 EXPECT_FLOAT_EQ(s->pos.x, 16.0f * e) << "frame " << k;
                             }
                         }});
    }
    // Three ticks with a velocity of 2 end at 4, not 6: the last frame closes the interpolation
    // without another step and does not jump to the target argument either.
    cases.push_back(afterTicks("mode 7 adds a velocity and ends on its running value",
                               "0: posto 3 7 2 0 0\n0: stop\nend", 3,
                               [](SprtInf* s) { EXPECT_FLOAT_EQ(s->pos.x, 4.0f); }));
    cases.push_back(afterTicks("mode 17 accelerates", "0: posto 10 17 1 0 0\n0: stop\nend", 3,
                               [](SprtInf* s) { EXPECT_FLOAT_EQ(s->pos.x, 3.0f); }));
    // At half time the smooth step gives 3 * 0.25 - 2 * 0.125 = 0.5, so x is half of 8.
    cases.push_back(afterTicks("mode 8 without tangents is a smooth step",
                               "0: posto 4 8 8 0 0\n0: stop\nend", 2,
                               [](SprtInf* s) { EXPECT_FLOAT_EQ(s->pos.x, 4.0f); }));
    runCases(cases);
}

// --- Display setters
// ------------------------------------------------------------------------------

ScriptCase setter(const std::string& lines, std::function<void(SprtInf*)> check)
{
    // The time prefix is put before the first line only, so a setter with several lines must write
    // `0:` on each of the others.
    return afterTicks(lines, "0: " + lines + "\n0: stop\nend", 1, check);
}

TEST_F(SprtOps, PositionRotationScaleAndColour)
{
    // Colour parts are cut to their low byte: alpha 0x180 becomes 0x80 and a blue of 0x103 becomes
    // 3. The speeds set by `spin`, `grow` and `uscroll` already act in the tick that sets them, so
    // one tick shows one full step.
    runCases({
        setter("pos 1 2 3",
               [](SprtInf* s) {
                   EXPECT_FLOAT_EQ(s->pos.z, 3.0f);
                   EXPECT_FLOAT_EQ(s->posOffset.x, 0.0f);
               }),
        {"pos under flag 4 sets the offset", "0: pos 1 2 3\n0: stop\nend",
         [](SprtInf* s) { s->flags |= kSprtUseOffset; },
         [](SprtInf* s) {
             ticks(s, 1);
             EXPECT_FLOAT_EQ(s->posOffset.y, 2.0f);
             EXPECT_FLOAT_EQ(s->pos.y, 0.0f);
         }},
        setter("rotate 1 2 3",
               [](SprtInf* s) {
                   EXPECT_FLOAT_EQ(s->rotation.y, 2.0f);
                   EXPECT_EQ(s->rotationChanged, 1);
               }),
        setter("scale 2 3", [](SprtInf* s) { EXPECT_FLOAT_EQ(s->scale.y, 3.0f); }),
        setter("scale2 2 3", [](SprtInf* s) { EXPECT_FLOAT_EQ(s->scale2.x, 2.0f); }),
        setter("alpha 0x180", [](SprtInf* s) { EXPECT_EQ(s->color, 0x80ffffffu); }),
        setter("color 1 2 0x103", [](SprtInf* s) { EXPECT_EQ(s->color, 0xff010203u); }),
        setter("alpha2 7\n0: color2 8 9 10", [](SprtInf* s) { EXPECT_EQ(s->color2, 0x0708090au); }),
        setter("spin 0.5 0 -0.25",
               [](SprtInf* s) {
                   EXPECT_FLOAT_EQ(s->rotation.x, 0.5f);
                   EXPECT_FLOAT_EQ(s->rotation.z, -0.25f);
                   EXPECT_TRUE(s->flags & kSprtAutoMotion);
               }),
        setter("grow 0.5 1", [](SprtInf* s) { EXPECT_FLOAT_EQ(s->scale.y, 2.0f); }),
        setter("uscroll 0.25\n0: vscroll 0.5",
               [](SprtInf* s) {
                   EXPECT_FLOAT_EQ(s->texScroll.x, 0.25f);
                   EXPECT_FLOAT_EQ(s->texScroll.y, 0.5f);
               }),
        {"takeentitypos", "0: takeentitypos\n0: stop\nend",
         [](SprtInf* s) {
             // Both vectors start out different from zero and from each other, so a replacement
             // can be told from a sum: x must become 5, not 6.
             s->entityPos = Vec3Inf{5, 6, 0};
             s->pos = Vec3Inf{1, 1, 1};
         },
         [](SprtInf* s) {
             ticks(s, 1);
             EXPECT_FLOAT_EQ(s->pos.x, 5.0f);
             EXPECT_FLOAT_EQ(s->pos.y, 6.0f);
             EXPECT_FLOAT_EQ(s->pos.z, 0.0f);
             EXPECT_FLOAT_EQ(s->entityPos.x, 0.0f);
         }},
        setter("texscale 2 4", [](SprtInf* s) { EXPECT_EQ(s->texScaleChanged, 1); }),
        setter("pivot 3 -2", [](SprtInf* s) { EXPECT_FLOAT_EQ(s->pivot.y, -2.0f); }),
        setter("flipx\n0: flipy\n0: flipx",
               [](SprtInf* s) {
                   // The first flip sets bit 1 and the third clears it again, turning the x scale
                   // back to 1; bit 2 of the y flip remains with its negative scale.
                   EXPECT_EQ(s->flipState, 2);
                   EXPECT_FLOAT_EQ(s->scale.x, 1.0f);
                   EXPECT_FLOAT_EQ(s->scale.y, -1.0f);
               }),
        setter("flipx\n0: scale 3 -2\n0: unflip",
               [](SprtInf* s) {
                   // `scale` overwrites the flipped x scale but keeps the flip state, so `unflip`
                   // negates 3 to -3. The y axis was not flipped, so its -2 stays although it is
                   // negative.
                   EXPECT_EQ(s->flipState, 0);
                   EXPECT_FLOAT_EQ(s->scale.x, -3.0f);
                   EXPECT_FLOAT_EQ(s->scale.y, -2.0f);
               }),
    });
}

TEST_F(SprtOps, DisplayOptions)
{
    runCases({
        setter("rendertype 5", [](SprtInf* s) { EXPECT_EQ(s->renderType, 5); }),
        {"rendertype clears the stage mode and sets up type 10", "0: rendertype 10\n0: stop\nend",
         [](SprtInf* s) { s->stageMode = 3; },
         [](SprtInf* s) {
             // The setup has put a stage mode in place, so the 0 below shows that choosing a
             // render type clears it.
             ticks(s, 1);
             EXPECT_EQ(s->stageMode, 0);
             EXPECT_EQ(s->extraSize, 1200);
             EXPECT_EQ(s->vertexRoom, 0); // the disc's own block, not a ring's room
             EXPECT_EQ(s->tickFunc, 4);
         }},
        setter("blend 1", [](SprtInf* s) { EXPECT_EQ(s->blendMode, 1); }),
        setter("layer 21",
               [](SprtInf* s) {
                   // Choosing this layer also picks an origin mode and a display scale mode, so a
                   // script that wants other values must set them itself.
                   EXPECT_EQ(s->layer, 21);
                   EXPECT_EQ(s->originMode, 2);
                   EXPECT_EQ(s->displayScaleMode, 1);
               }),
        setter("nodepthwrite 1\n0: managed 1\n0: flag8 1",
               [](SprtInf* s) { EXPECT_EQ(s->flags & 0x29u, 0x29u); }),
        setter("followscroll 2", [](SprtInf* s) { EXPECT_EQ(s->followScroll, 2); }),
        setter("drawable 0", [](SprtInf* s) { EXPECT_EQ(s->drawable, 0); }),
        setter("filter 1", [](SprtInf* s) { EXPECT_EQ(s->filter, 1); }),
        setter("address 1 2",
               [](SprtInf* s) {
                   EXPECT_EQ(s->uAddress, 1);
                   EXPECT_EQ(s->vAddress, 2);
               }),
        setter("displayscale 2\n0: layer 21",
               [](SprtInf* s) {
                   EXPECT_EQ(s->displayScaleMode, 2); // set on purpose: layers keep it
                   EXPECT_TRUE(s->flags & kSprtDisplayScaleSet);
               }),
        setter("turnwithparent 1\n0: parentcolor 1\n0: scalewithparent 3\n0: ignorespeed 1",
               [](SprtInf* s) {
                   // A value of 3 counts as on here, while the 2 in the next case counts as off,
                   // so the lowest bit decides and not whether the number is zero.
                   const uint32_t bits = kSprtTurnWithParent | kSprtParentColour |
                                         kSprtScaleWithParent | kSprtIgnoreSpeed;
                   EXPECT_EQ(s->flags & bits, bits);
               }),
        setter("ignorespeed 1\n0: ignorespeed 2",
               [](SprtInf* s) { EXPECT_FALSE(s->flags & kSprtIgnoreSpeed); }),
        setter("hide", [](SprtInf* s) { EXPECT_EQ(s->visible, 0); }),
        setter("hide\n0: show", [](SprtInf* s) { EXPECT_EQ(s->visible, 1); }),
        setter("anchor 0x20001",
               [](SprtInf* s) {
                   // One word carries both anchors, the horizontal one in the low 16 bits and the
                   // vertical one in the high 16.
                   EXPECT_EQ(s->hAnchor, 1);
                   EXPECT_EQ(s->vAnchor, 2);
               }),
        setter("colormode 4\n0: userbyte 9\n0: rotationorder 5\n0: originmode 1",
               [](SprtInf* s) {
                   EXPECT_EQ(s->colorMode, 4);
                   EXPECT_EQ(s->userByte, 9);
                   EXPECT_EQ(s->rotationOrder, 5);
                   EXPECT_EQ(s->originMode, 1);
               }),
        setter("nearfade 1 100 20",
               [](SprtInf* s) {
                   EXPECT_TRUE(s->flags & kSprtNearFade);
                   EXPECT_FLOAT_EQ(s->nearFade[0], 100.0f);
                   EXPECT_FLOAT_EQ(s->nearFade[1], 20.0f);
               }),
        {"screen texture coordinates, once and every frame",
         "0: sprite 0\n0: pos 320 240 0\n0: screenuv\n0: screenuvfollow 1\n0: stop\nend",
         [](SprtInf*) {},
         [](SprtInf* s) {
             ticks(s, 1);
             // The sprite reaches 16 to each side of its position, so its left edge is 320 - 16 =
             // 304 on a screen 640 wide, and its top edge 240 - 16 = 224 on a height of 480.
             EXPECT_FLOAT_EQ(s->uv[0].x, 304.0f / 640.0f); // the 32x32 sprite's corners
             EXPECT_FLOAT_EQ(s->uv[0].y, 224.0f / 480.0f);
             EXPECT_FLOAT_EQ(s->uv[3].x, 336.0f / 640.0f);
             EXPECT_FLOAT_EQ(s->uv[3].y, 256.0f / 480.0f);
             // The script has stopped by now, so new coordinates after this move can only come
             // from the follow setting.
             s->pos = Vec3Inf{-100.0f, 10.0f, 0.0f};
             ticks(s, 1);
             // The right edge lies at -100 + 16 = -84, so it is cut to 0, while the lower edge at
             // 10 + 16 = 26 is used as it is.
             EXPECT_FLOAT_EQ(s->uv[3].x, 0.0f); // negative becomes 0
             EXPECT_FLOAT_EQ(s->uv[3].y, 26.0f / 480.0f);
         }},
        {"the alpha fade's end is literal even with its mask bit", "0: 417 $=10001 2\n0: stop\nend",
         [](SprtInf* s) { s->vars.i[1] = 200; },
         [](SprtInf* s) {
             ticks(s, 2);
             // Read as a variable the end would be the 200 from the setup. Taken literally, 10001
             // is cut to its low byte, 10001 - 39 * 256 = 17.
             EXPECT_EQ(s->color >> 24, 10001u & 0xff);
         }},
    });
}

// --- Render types with their own geometry -----------------------------------------------------

TEST_F(SprtOps, RenderTypesAndVertexRoom)
{
    // The zeros in a row are checked as well, so a shape that writes to a field it should leave
    // alone fails here.
    struct Row {
        const char* line;
        int type;
        int extraSize; // -1: not checked
        float width, height;
        int i0;
        float f0, f1;
    };
    // Vertex room is two vertices per segment, of 28 or 24 bytes: `ring 8` needs 448 bytes and
    // `band 4` needs 192. A bad count still sets the render type but leaves no room. Types 42 and
    // 46 store twice their count, so 7 is kept as 14.
    const Row rows[] = {
        {"ring 8", 9, 2 * 8 * 28, 0, 0, 0, 0, 0},
        {"arc 3", 13, 2 * 3 * 28, 0, 0, 0, 0, 0},
        {"arcfrom 3", 14, 2 * 3 * 28, 0, 0, 0, 0, 0},
        {"band 4", 24, 2 * 4 * 24, 0, 0, 0, 0, 0},
        {"flatring 4", 25, 2 * 4 * 24, 0, 0, 0, 0, 0},
        {"ring 0", 9, 0, 0, 0, 0, 0, 0},
        {"ring 5000", 9, 0, 0, 0, 0, 0, 0},
        {"ring -1", 9, 0, 0, 0, 0, 0, 0},
        {"shape16 4 5", 16, -1, 4, 5, 0, 0, 0},
        {"shape26 4 5", 26, -1, 4, 5, 0, 0, 0},
        {"shape27 4 5", 27, -1, 4, 5, 0, 0, 0},
        {"shape17 4 7", 17, -1, 4, 0, 7, 0, 0},
        {"shape33 4 7", 33, -1, 4, 0, 7, 0, 0},
        {"shape19 4 5 7", 19, -1, 4, 5, 7, 0, 0},
        {"shape36 4 5 7", 36, -1, 4, 5, 7, 0, 0},
        {"shape37 4 5 1.5 7", 37, -1, 4, 5, 7, 1.5f, 0},
        {"shape41 4 5 1.5 2.5 7", 41, -1, 4, 5, 7, 1.5f, 2.5f},
        {"shape42 4 7", 42, -1, 4, 0, 14, 0, 0},
        {"shape46 4 5 7", 46, -1, 4, 5, 14, 0, 0},
        {"shape32", 32, -1, 0, 0, 0, 0, 0},
    };
    std::vector<ScriptCase> cases;
    for (const Row& r : rows) {
        cases.push_back(setter(r.line, [r](SprtInf* s) {
            EXPECT_EQ(s->renderType, r.type);
            if (r.extraSize >= 0) {
                EXPECT_EQ(s->extraSize, r.extraSize);
                // The mark says that the extra block belongs to vertices, so it must be 1 exactly
                // when room was made.
                EXPECT_EQ(s->vertexRoom, r.extraSize > 0);
            }
            EXPECT_FLOAT_EQ(s->width, r.width);
            EXPECT_FLOAT_EQ(s->height, r.height);
            EXPECT_EQ(s->vars.i[0], r.i0);
            EXPECT_FLOAT_EQ(s->vars.f[0], r.f0);
            EXPECT_FLOAT_EQ(s->vars.f[1], r.f1);
        }));
    }
    cases.push_back(setter("ring 8\n0: ring 2", [](SprtInf* s) {
        EXPECT_EQ(s->extraSize, 2 * 2 * 28); // the old room is given back first
    }));
    // A ring type over a block that is no vertex room builds nothing.
    cases.push_back({"rendertype 9 over an effect's block",
                     "0: set $I0 4\n0: rendertype 9\n0: stop\nend",
                     [](SprtInf* s) { std::memset(s->allocExtra(256), 0xab, 256); },
                     [](SprtInf* s) {
                         // The block was filled with 0xab before the script ran, so an unchanged
                         // first byte shows that no vertices were written over it.
                         ticks(s, 1);
                         EXPECT_EQ(static_cast<uint8_t*>(s->extraData)[0], 0xab);
                     }});
    runCases(cases);
    // The message comes from the rows with a count of 0, 5000 or -1, so this check has to follow
    // runCases.
    EXPECT_NE(g_logBuffer.text.find("segment count"), std::string::npos);
}

// The instruction table drives both the assembler and the machine: every
// entry assembles under its name to its number with its argument count, the
// machine handles exactly the entries that are not skipped, and nothing
// outside the table has a handler.
TEST(SprtInstructionTable, AssemblerAndMachineAgree)
{
    std::set<int> ops;
    std::set<std::string> names;
    for (const SprtOpInfo& o : kSprtOps) {
        // `insert` reports false for a value already in the set, so a number used twice in the
        // table fails here, as does a name on the next line.
        EXPECT_TRUE(ops.insert(o.op).second) << o.op;
        EXPECT_TRUE(names.insert(o.name).second) << o.name;
        std::string line = std::string("0: ") + o.name;
        // The argument string has one character per argument, so its length is the argument count.
        // A plain 0 is accepted for each kind of argument.
        const size_t argc = std::strlen(o.args);
        for (size_t k = 0; k < argc; ++k)
            line += " 0";
        std::vector<uint8_t> code;
        std::string err;
        ASSERT_TRUE(assembleSprtScript(line, code, &err)) << o.name << ": " << err;
        // An instruction is an 8-byte header and one word per argument. This is an assertion
        // because the lines below read from the code buffer.
        ASSERT_EQ(code.size(), 8 + 4 * argc) << o.name;
        // The header starts with the instruction number, followed by the size in bytes of the
        // whole instruction, header included.
        int16_t op, size;
        std::memcpy(&op, &code[0], 2);
        std::memcpy(&size, &code[2], 2);
        EXPECT_EQ(op, o.op) << o.name;
        EXPECT_EQ(size, static_cast<int16_t>(code.size())) << o.name;
        EXPECT_EQ(sprtOpHandler(o.op) != nullptr, o.kind != SprtOpKind::Skip) << o.name;
    }
    // The number field is a signed 16-bit value, so this loop tries every number a script can
    // hold.
    for (int op = -32768; op <= 32767; ++op) {
        if (!sprtOpInfo(op)) {
            EXPECT_EQ(sprtOpHandler(op), nullptr) << op;
        }
    }
    // Variables by name reach the machine as their ids.
    std::set<int> ids;
    for (const SprtVarInfo& v : kSprtVars) {
        EXPECT_TRUE(ids.insert(v.id).second) << v.name;
        std::vector<uint8_t> code;
        ASSERT_TRUE(assembleSprtScript(std::string("0: set $I0 $") + v.name, code, nullptr));
        int32_t word;
        // Byte 12 is the second argument, after the header of 8 and the first argument's word.
        std::memcpy(&word, &code[12], 4);
        EXPECT_EQ(word, v.id) << v.name;
    }
}

TEST(SprtAssemblerOps, ArgumentFormsAreChecked)
{
    std::vector<uint8_t> code;
    std::string err;
    // The first instruction is 8 + 3 * 4 = 20 bytes long and the second 8 + 4 * 4 = 24, so the
    // arguments of the second start at byte 28 and the label stands at byte 44.
    ASSERT_TRUE(
        assembleSprtScript("0: pos 1 $I1 $POSX\n0: jeq $F0 2 @x @x\nx:\n7: end", code, &err))
        << err;
    float f[3];
    std::memcpy(f, &code[8], 12);
    EXPECT_EQ(f[0], 1.0f); // an integer written in a float argument
    // A variable in a float argument: its id as a float.
    EXPECT_EQ(f[1], static_cast<float>(kSprtVarI1));
    EXPECT_EQ(f[2], static_cast<float>(kSprtVarPosX));
    int32_t w[4];
    std::memcpy(w, &code[20 + 8], 16);
    // Both operands of the integer comparison are kept as integers, even though $F0 is a float
    // variable: the argument's type decides the form, not the variable's.
    EXPECT_EQ(w[0], kSprtVarF0); // an integer argument keeps integer ids
    EXPECT_EQ(w[1], 2);
    EXPECT_EQ(w[2], 20 + 24); // the label's offset
    EXPECT_EQ(w[3], 7);       // and in a time argument, its time
    // In order: too few arguments, a fraction in an integer argument, an unknown variable name and
    // a label that is not defined.
    const char* bad[] = {"0: pos 1 2", "0: sprite 1.5", "0: set $I0 $NOPE", "0: jump @x @x"};
    for (const char* text : bad) {
        code.clear();
        EXPECT_FALSE(assembleSprtScript(text, code, &err)) << text;
        // The message has to give the line number, so that a mistake can be found in a long
        // script.
        EXPECT_NE(err.find("line 1"), std::string::npos) << err;
    }
}

} // namespace

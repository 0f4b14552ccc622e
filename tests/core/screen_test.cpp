// Screen effects stepped without a device: alpha sequences, endings, the
// stop switch and the shake's offsets in the views.
#include "core/frameorder.h"
#include "core/mother.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/screen.h"
#include "core/timer.h"
#include "core/window.h"

#include "kept_globals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Steps ScreenInf effects by hand and reads the alpha, timer or view offsets each step leaves
// behind. A test creates an effect, steps it as far as it needs, at most until step() returns
// kChainDestroy, and deletes the object itself, since step() leaves that to its caller. The
// fixture first puts the stop switch, the game speed and the view origins into a known state.
class ScreenEffects : public GlobalsTest {
protected:
    void SetUp() override
    {
        g_funcCtrl = new FuncCtrlInf();
        globals.set(g_screenEffectsStop, 0);
        // PausedGameHoldsAFadeIn binds the address of a local variable, which must not stay bound
        // after that test.
        globals.atEnd([] { bindPlayFlags(nullptr); });
        globals.set(g_gameSpeed, 1.0f);
        globals.keep(g_mainWindow.renderScale);
        globals.keep(g_randAux);
        for (ViewInf& v : globals.keep(g_mother.views))
            std::memset(v.origins, 0, sizeof v.origins);
    }
    void TearDown() override
    {
        delete g_funcCtrl;
        g_funcCtrl = nullptr;
    }

    // Steps the effect until it ends; the alpha of every frame that goes on.
    static std::vector<int> alphas(ScreenInf* s, int limit = 400)
    {
        std::vector<int> out;
        // The limit ends the loop for an effect that never finishes; the checks on the result then
        // fail instead of the test hanging.
        for (int i = 0; i < limit; ++i) {
            if (s->step() == kChainDestroy)
                break;
            out.push_back(s->alpha);
        }
        delete s;
        return out;
    }
};

} // namespace

TEST_F(ScreenEffects, FadesAndHold)
{
    const std::vector<int> out =
        alphas(ScreenInf::create(kScreenFadeOut, 60, 0xFF0000, 0, 0, kDrawFadeTop, 0));
    ASSERT_EQ(out.size(), 60u);
    // Alpha loses 255 / 60 = 4.25 a frame and is cut to whole numbers: 250.75 gives 250, 246.5
    // gives 246 and the last 4.25 gives 4.
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 250);
    EXPECT_EQ(out[2], 246);
    EXPECT_EQ(out[59], 4);

    // Type 3 starts at 255 before its first step; type 0 at 0.
    ScreenInf* here = ScreenInf::create(kScreenFadeOutHere, 10, 0, 0, 0, kDrawFadeTop, 0);
    EXPECT_EQ(here->alpha, 255);
    delete here;
    ScreenInf* zero = ScreenInf::create(kScreenFadeOut, 10, 0, 0, 0, kDrawFadeTop, 0);
    EXPECT_EQ(zero->alpha, 0);
    delete zero;

    // A fade in over 10 frames rises, holds 255 for two more frames and ends.
    const std::vector<int> in =
        alphas(ScreenInf::create(kScreenFadeIn, 10, 0xFFFFFF, 0, 0, kDrawFadeTop, 0));
    ASSERT_EQ(in.size(), 12u);
    EXPECT_EQ(in[0], 0);
    // Rises by 25.5 a frame, cut to whole: 25 after one, and 229 from 229.5 after nine.
    EXPECT_EQ(in[1], 25);
    EXPECT_EQ(in[9], 229);
    EXPECT_EQ(in[10], 255);
    EXPECT_EQ(in[11], 255);

    // With a duration of 0 it keeps alpha 0 and ends after 2 frames.
    const std::vector<int> in0 =
        alphas(ScreenInf::create(kScreenFadeInFull, 0, 0, 0, 0, kDrawFadeTop, 0));
    EXPECT_EQ(in0, (std::vector<int>{0, 0}));

    // A hold of 10 draws 10 frames at 255 and ends on the eleventh calc.
    const std::vector<int> hold =
        alphas(ScreenInf::create(kScreenHold, 10, 0x123456, 0, 0, kDrawFadeTop, 0));
    // Round brackets make ten elements of 255; braces would make the two elements 10 and 255.
    EXPECT_EQ(hold, std::vector<int>(10, 255));
}

TEST_F(ScreenEffects, PausedGameHoldsAFadeIn)
{
    uint32_t flags = kPlayBuilding;
    bindPlayFlags(&flags);
    ScreenInf* s = ScreenInf::create(kScreenFadeIn, 10, 0, 0, 0, kDrawFadeTop, 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s->step(), kChainNext);
    EXPECT_EQ(s->timer.current, 0);
    // The flags are bound by address, so the next step sees this write without binding again.
    flags = 0;
    s->step();
    EXPECT_EQ(s->timer.current, 1);
    delete s;
}

TEST_F(ScreenEffects, StopSwitchEndsFadesAndShakesButNotAHold)
{
    g_screenEffectsStop = 1;
    for (int type :
         {kScreenFadeOut, kScreenFadeIn, kScreenFadeOutHere, kScreenFadeInFull, kScreenShake}) {
        ScreenInf* s = ScreenInf::create(type, 30, 0, 6, 0, kDrawFadeTop, 0);
        EXPECT_EQ(s->step(), kChainDestroy) << type;
        delete s;
    }
    ScreenInf* hold = ScreenInf::create(kScreenHold, 30, 0, 0, 0, kDrawFadeTop, 0);
    EXPECT_EQ(hold->step(), kChainNext);
    delete hold;
}

TEST_F(ScreenEffects, ShakeWritesTheViewOffsets)
{
    struct Case {
        float scale;
        int from, to, frames, slot;
        float firstAmplitude;
    };
    const Case cases[] = {
        {1.0f, 6, 0, 12, 2, 5.5f}, // ticked before the amplitude is taken
        {1.5f, 4, 4, 10, 1, 4.0f},
        {2.0f, 8, 2, 6, 0, 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " slot " << c.slot);
        g_mainWindow.renderScale = c.scale;
        g_randAux.state = 0x1234;
        ScreenInf* s = ScreenInf::create(kScreenShake, c.frames, c.from, c.to, 0, 0, c.slot);
        EXPECT_EQ(s->drawNode, nullptr);
        int steps = 0;
        for (;;) {
            // step() draws from g_randAux, so the copy has to be taken before it; replaying the
            // two draws on the copy, x first, gives the expected offsets.
            RandInf copy = g_randAux;
            const int r = s->step();
            if (r == kChainDestroy)
                break;
            ++steps;
            // Linear from c.from to c.to: in the first case step 1 gives -6 * 1 / 12 + 6 = 5.5.
            const float a = static_cast<float>(c.to - c.from) * static_cast<float>(steps) /
                                static_cast<float>(c.frames) +
                            static_cast<float>(c.from);
            if (steps == 1) {
                EXPECT_FLOAT_EQ(a, c.firstAmplitude);
            }
            const float pick[3] = {0.0f, a, -a};
            const float x = pick[rand32(copy) % 3];
            const float y = pick[rand32(copy) % 3];
            const ViewInf* v = g_mother.views;
            // View 3 gets the plain offset in kOriginWhole; views 0 to 2 get it times the render
            // scale, in the slot given at creation.
            EXPECT_FLOAT_EQ(v[3].origins[kOriginWhole][0], x);
            EXPECT_FLOAT_EQ(v[3].origins[kOriginWhole][1], y);
            for (int i = 0; i < 3; ++i) {
                EXPECT_FLOAT_EQ(v[i].origins[c.slot][0], x * c.scale);
                EXPECT_FLOAT_EQ(v[i].origins[c.slot][1], y * c.scale);
            }
        }
        // The timer ticks first, so 12 frames give 11 shaking steps, and the last amplitude of
        // that case is 0.5, not 0.
        EXPECT_EQ(steps, c.frames - 1);
        delete s;
    }
}

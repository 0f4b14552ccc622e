// The card box as the pause viewer shows it, drawn through the whole draw
// chain with the demo data: the card's name and its six description lines
// each stand on a row of their own, inside the side's field.
#include "screen_support.h"

#include "draw_device_support.h"

#include "core/grpfont.h"
#include "core/log.h"
#include "game/base/abilitycardtxt.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

class CardBoxDraw : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        globals.keep(g_abilityCardTxtInf);
        ASSERT_TRUE(loadScreenFile());
        initFonts();
        box = std::make_unique<AbilityCardTxtInf>();
    }
    void TearDown() override
    {
        box.reset();
        deleteFonts();
        ScreenTest::TearDown();
    }
    // The frame with only box sprite `shown` visible (-1: as the box left
    // them).
    ImageArgb drawOnly(int shown)
    {
        for (int i = 0; i < AbilityCardTxtInf::kSprites && shown >= 0; ++i)
            if (SprtInf* s = box->sprite(i).get())
                s->visible = i == shown;
        SprtCtrlInf::updateUiLists(g_sprtCtrl);
        return drawFrame();
    }

    std::unique_ptr<AbilityCardTxtInf> box;
};

// Side 0's viewer: the box 224 below the menu at (328, 100), every line of
// the longest demo texts printed (card 13's).
TEST_F(CardBoxDraw, TheViewersLinesStandApartInsideTheField)
{
    const Vec3Inf at{328, 324, 0};
    constexpr int kCard = 13;
    box->createBox(at, 1);
    box->drawCardText(at, kCard, 1, 1);
    saveShot(drawOnly(-1), "cardbox_viewer_640.png");
    PixelBox rows[7];
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        ASSERT_STRNE(box->printed[i].text, "");
        rows[i] = boxOf(drawOnly(i), 0xFFFFFF, 40);
        ASSERT_FALSE(rows[i].empty());
        // Side 0's field: 16..312 across, 16..464 down.
        EXPECT_GE(rows[i].x0, 16);
        EXPECT_LE(rows[i].x1, 312);
        EXPECT_GE(rows[i].y0, 16);
        EXPECT_LE(rows[i].y1, 464);
        if (i > 0) {
            EXPECT_GT(rows[i].y0, rows[i - 1].y1) << "overlaps the line above";
        }
    }
}

// Data without "ability.txt": every card's texts are empty, and nothing is
// logged.
TEST_F(CardBoxDraw, NoTextFileLeavesEveryTextEmpty)
{
    globals.keep(g_logBuffer);
    g_logBuffer = LogBufferInf{};
    openDemoArchive("ability.txt");
    AbilityCardTxtInf missing;
    for (int card = 0; card < kAbilityTextCards; ++card)
        for (int n = 0; n < kAbilityTextLines; ++n)
            EXPECT_STREQ(missing.line(card, n), "") << card << " " << n;
    EXPECT_EQ(g_logBuffer.text, "");
    EXPECT_EQ(g_logBuffer.error, 0);
}

} // namespace

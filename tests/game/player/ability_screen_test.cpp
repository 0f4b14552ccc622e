// Pictures of the ability cards in play: the row of held cards in the corner
// of each side's field, and a card option beside the player with its shots.
#include "player/ability_support.h"
#include "screen_support.h"

#include "core/sprite/sprtctrl.h"
#include "demo/demo_ability.h"
#include "game/match/game.h"

#include <gtest/gtest.h>

namespace {

TEST_F(AbilityTest, ThreeHeldCardsShowTheirPicturesInARow)
{
    alignas(GameInf) static unsigned char aGame[sizeof(GameInf)];
    globals.keep(g_gameInf);
    g_gameInf = reinterpret_cast<GameInf*>(aGame); // the layout only asks whether a game runs
    deal({0, 11, 28});
    hand->rebuildIcons();
    const ImageArgb img = renderFrame(0xFF101820, drawAllLayers);
    saveShot(img, "ability_cards_in_play.png");
    ASSERT_EQ(img.width, 640);
    // Cards at x 38, 52 and 66 of the card file's layout (19, 26 and 33 on
    // the screen), 18 wide, each over the one before; the pictures are the
    // table's small pictures 6, 28 and 62.
    const int xs[3] = {14, 21, 35};
    const int pictures[3] = {6, 28, 62};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_PIXEL(img.at(xs[k], 440), demoCardColour(pictures[k]));
    }
    EXPECT_PIXEL(img.at(60, 440), 0xFF101820u) << "nothing right of the row";
}

// Each side's row stands at the bottom left of its own field, the same place
// in both: a card held by side 1 is seen, 312 pixels right of side 0's.
TEST_F(AbilityTest, EachSidesRowStandsInItsOwnField)
{
    alignas(GameInf) static unsigned char aGame[sizeof(GameInf)];
    globals.keep(g_gameInf);
    g_gameInf = reinterpret_cast<GameInf*>(aGame);
    deal({0});
    AbilityInf* other = AbilityInf::create(1);
    ASSERT_TRUE(other);
    other->addCard(28, 0);
    hand->rebuildIcons();
    other->rebuildIcons();
    const ImageArgb img = renderFrame(0xFF101820, drawAllLayers);
    saveShot(img, "ability_cards_both_rows.png");
    delete other;
    ASSERT_EQ(img.width, 640);
    const int pictures[2] = {6, 62};
    const PixelBox fields[2] = {{16, 16, 311, 463}, {328, 16, 623, 463}};
    PixelBox rows[2];
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        rows[s] = boxOf(img, demoCardColour(pictures[s]) & 0xFFFFFF, 8);
        ASSERT_FALSE(rows[s].empty());
        EXPECT_GE(rows[s].x0, fields[s].x0);
        EXPECT_LE(rows[s].x1, fields[s].x0 + 40) << "the left of the field";
        EXPECT_GE(rows[s].y0, 400);
        EXPECT_LE(rows[s].y1, fields[s].y1);
        EXPECT_GE((rows[s].x1 - rows[s].x0 + 1) * (rows[s].y1 - rows[s].y0 + 1), 12 * 12);
    }
    EXPECT_EQ(rows[1].x0 - rows[0].x0, 312);
    EXPECT_EQ(rows[1].y0, rows[0].y0);
    EXPECT_EQ(rows[1].x1 - rows[1].x0, rows[0].x1 - rows[0].x0);
}

TEST_F(AbilityTest, ACardOptionShowsBelowThePlayerWithItsShots)
{
    deal({1}); // 48 units below the player
    PlayerInf& p = player();
    p.updateOptions();
    PlayerOptionInf& o = p.cardOptions[0];
    p.updateOption(&o);
    hand->cardsUpdate(0, 0);
    ASSERT_EQ(liveShots(), 1);
    for (int i = 0; i < 3; ++i)
        p.shots.update();
    const ShotDataInf* shot = p.shots.liveTail;
    ASSERT_TRUE(shot);
    const float shotY = shot->motion.pos.y;
    EXPECT_FLOAT_EQ(shotY, 348.0f - 8.0f + 9.0f - 3 * 9.0f);
    const ImageArgb img = renderFrame(0xFF101820, drawAllLayers);
    saveShot(img, "ability_card_option.png");
    ASSERT_EQ(img.width, 640);
    // The option: a diamond, white in the middle, cyan round it.
    EXPECT_PIXEL(img.at(screenX(0, 0), screenY(348)), 0xFFFFFFFFu);
    EXPECT_PIXEL(img.at(screenX(0, 0) + 4, screenY(348)), 0xFF40E0E0u);
    // Its shot: a green bar above it.
    EXPECT_PIXEL(img.at(screenX(0, 0), screenY(shotY)), 0xFFA0FFA0u);
    EXPECT_PIXEL(img.at(screenX(0, 0), screenY(336)), 0xFF101820u) << "between the two";
}

} // namespace

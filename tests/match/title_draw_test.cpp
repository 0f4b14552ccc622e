// The title as drawn on the device after a boot of the demo data: the main
// menu's rows (the picture without them differs where they stand, and
// elsewhere hardly at all), the background's tint (each vertex of the mesh
// coloured by the tint's fade and its angle, and the picture showing that
// colour), the character page's side label gliding from icon to icon, and
// the start cards chosen there held and shown in both fields once the game
// plays.
#include "match_support.h"

#include "draw_device_support.h"
#include "core/mother.h"
#include "game/base/ascii.h"
#include "game/field/effect.h"
#include "game/base/scenes.h"
#include "game/base/score.h"
#include "game/base/status.h"
#include "game/base/vsrules.h"
#include "game/front/abilitymenu.h"
#include "game/front/title.h"
#include "game/front/titletables.h"
#include "game/match/game.h"
#include "game/player/ability.h"
#include "game/player/abilitycard.h"
#include "demo/demo_ability.h"
#include "core/view.h"
#include "core/pad.h"
#include "core/frameorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class TitleDraw : public MatchTest {
protected:
    // Frames until the main menu reads its keys and the tint has faded in
    // (drawn: the loading screen the title waits for counts drawn frames).
    void openMainMenu()
    {
        ASSERT_TRUE(runUntil(
            [] {
                const TitleInf* t = g_titleInf;
                return t && t->state == kTitleMainMenu && t->subState == 2 &&
                       t->tintCounter >= TitleInf::kTintFrames;
            },
            3000, true)); // One more frame: the mesh takes the finished tint.
        frame();
    }
    // The picture of the moment, drawn with no calc pass before it: the
    // texts printed by an earlier draw are expired first.
    ImageArgb picture()
    {
        AsciiInf::expire(g_asciiInf);
        ImageArgb img = drawFrame(true);
        AsciiInf::expire(g_asciiInf);
        return img;
    }
};

int channel(uint32_t c, int shift)
{
    return static_cast<int>((c >> shift) & 0xFF);
}

// The main menu drawn, then the same moment with the rows hidden (the menu
// draws them only while it reads its keys), then as it was once more. The
// third picture is the first again: a drawing depends on the moment alone
// (a mesh that read the surface it draws into made two draws differ in
// thousands of pixels). The rows are what the hidden picture lacks, and
// hardly anything else.
TEST_F(TitleDraw, TheMenuRowsAreAllThatTheirHiddenPictureLacks)
{
    openMainMenu();
    TitleInf* t = g_titleInf;
    const ImageArgb shown = picture();
    t->subState = 1;
    const ImageArgb hidden = picture();
    t->subState = 2;
    const ImageArgb again = picture();
    saveShot(shown, "title_rows_shown.png");
    saveShot(hidden, "title_rows_hidden.png");
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(hidden.width, 640);
    ASSERT_EQ(again.width, 640);
    // Row r is printed at (32, 250 + 25 r).
    int perRow[kMenuEntries] = {};
    int unsteady = 0, outside = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            unsteady += shown.at(x, y) != again.at(x, y);
            if (shown.at(x, y) == hidden.at(x, y))
                continue;
            // Row r stands in the band from 246 + 25 r, 25 pixels high.
            const int row = std::min((y - 246) / 25, kMenuEntries - 1);
            const bool inRows = x >= 28 && x < 330 && y >= 246 && y < 246 + 25 * kMenuEntries;
            if (inRows) {
                ++perRow[row];
            } else if (outside++ == 0) {
                firstX = x;
                firstY = y;
            }
        }
    EXPECT_EQ(unsteady, 0);
    int inside = 0;
    for (int n : perRow)
        inside += n;
    EXPECT_LT(outside * 50, inside) << "first at (" << firstX << ", " << firstY << ")";
    std::printf("[title] hiding the rows changes %d pixels where they stand, %d elsewhere "
                "(the first at (%d, %d))\n",
                inside, outside, firstX, firstY);
    for (int row = 0; row < kMenuEntries; ++row)
        EXPECT_GT(perRow[row], 100) << "row " << row;
}

// The tint of entries 1 and 5 after its fade of 40 frames: each channel
// start + (target - start) x 39 x 0.025; every vertex of the mesh takes
// tint - tint x (sin a + cos a) / 2 for its angle a (which moved it by
// (14 sin a, 14 cos a)); the picture shows the tints' proportions.
TEST_F(TitleDraw, TheBackgroundShowsTheTintOfEntriesOneAndFive)
{
    openMainMenu();
    TitleInf* t = g_titleInf;
    double greenPerBlue[2] = {}, redPerBlue[2] = {};
    for (int entry : {1, 5}) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        const int32_t start[4] = {t->tint[0], t->tint[1], t->tint[2], t->tint[3]};
        t->startTint(entry);
        for (int i = 0; i < TitleInf::kTintFrames + 1; ++i)
            frame(true);
        const int32_t* target = titletables::kTints[entry];
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(t->tint[ch], static_cast<int32_t>(static_cast<float>(start[ch]) +
                                                        static_cast<float>(target[ch] - start[ch]) *
                                                            39 * 0.025f) &
                                       0xFF)
                << "channel " << ch;
        const ImageArgb img = picture();
        saveShot(img, "title_tint_" + std::to_string(entry) + ".png");
        ASSERT_EQ(img.width, 640);
        MeshInf* mesh = t->mesh;
        ASSERT_NE(mesh, nullptr);
        int coloured = 0;
        for (int i = 1; i < mesh->columns - 1; ++i)
            for (int j = 1; j < mesh->points - 1; ++j) {
                const Vec3Inf& p = mesh->positions[i * mesh->points + j];
                const sprtVERTEXC& v = *mesh->vertexAt(i, j);
                const float dx = v.x - p.x + sideShiftX(0), dy = v.y - p.y;
                const uint32_t want = titleMeshColour(t->tint, std::atan2(dx, dy));
                bool same = v.color >> 24 == static_cast<uint32_t>(t->tint[3]);
                for (int shift : {0, 8, 16})
                    same &= std::abs(channel(v.color, shift) - channel(want, shift)) <= 1;
                coloured += same;
            }
        EXPECT_EQ(coloured, (mesh->columns - 2) * (mesh->points - 2));
        // The mesh shades what lies under it by its colour: over side 0's
        // field left of the logo and above the menu, the sums of the colours
        // it shows.
        double sum[3] = {};
        for (int y = 20; y < 240; ++y)
            for (int x = 20; x < 170; ++x)
                for (int c = 0; c < 3; ++c)
                    sum[c] += channel(img.at(x, y), 8 * c);
        greenPerBlue[entry == 1 ? 0 : 1] = sum[1] / std::max(1.0, sum[0]);
        redPerBlue[entry == 1 ? 0 : 1] = sum[2] / std::max(1.0, sum[0]);
        std::printf("[title] tint %d: the field shows blue %.0f, green %.0f, red %.0f\n", entry,
                    sum[0], sum[1], sum[2]);
    }
    // Shading scales a vertex's three channels alike: the tints' ratios hold
    // in the picture. Green to blue is 64:255 at entry 1 and 224:224 at
    // entry 5, four times as much (the texture under the moving mesh weighs
    // it too); red to blue 64:255 and 64:224, alike.
    const double green = greenPerBlue[1] / greenPerBlue[0], red = redPerBlue[1] / redPerBlue[0];
    EXPECT_GT(green, 2.5);
    EXPECT_GT(red, 0.7);
    EXPECT_LT(red, 1.6);
}

// Presses written into the button records for one calc pass, after the
// input update and before the menus, and taken back the pass after.
uint32_t g_pressNext[4], g_pressHeld[4];

int applyPresses(void*)
{
    for (int i = 0; i < 4; ++i) {
        if (PadStateInf* p = g_padStates[i]) {
            p->pressed &= ~g_pressHeld[i];
            p->pressed |= g_pressNext[i];
        }
        g_pressHeld[i] = g_pressNext[i];
        g_pressNext[i] = 0;
    }
    return kChainNext;
}

// Where the side label in red is drawn: the centre of its pixels.
PixelBox labelBox(const ImageArgb& img)
{
    return boxOf(img, 0xFF6060, 40);
}

Vec3Inf iconPlace(int character)
{
    Vec3Inf at{};
    if (SprtInf* icon =
            g_titleInf->charaList.findDescendant(titletables::kIconFirst + character, 0))
        icon->getRawWorldPos(&at);
    return at;
}

// The character page's side label ("1P" in story mode) stands 8 above the
// icon of its character; a move of the cursor makes it glide over 8 frames
// to the new icon: drawn where it stood, on the way, then above the new one.
TEST_F(TitleDraw, TheSideLabelGlidesFromIconToIcon)
{
    openMainMenu();
    newEnabledCalcNode(&applyPresses, kCalcMenu - 1, nullptr);
    TitleInf* t = g_titleInf;
    // Story Mode, then the first level: the character page.
    ASSERT_TRUE(runUntil(
        [t] {
            const bool reading =
                t->subState == 2 && (t->state == kTitleMainMenu || t->state == kTitleLevel);
            if (reading)
                g_pressNext[2] = kButtonShot;
            return t->state == kTitleChara && t->subState == 3;
        },
        600, true));
    const int from = t->charaCursor[0].cursor, to = CharaSelectGrid[from][3];
    const Vec3Inf a = iconPlace(from), b = iconPlace(to);
    ASSERT_GT(std::abs(b.x - a.x) + std::abs(b.y - a.y), 20.0f) << from << " to " << to;
    const PixelBox start = labelBox(picture());
    ASSERT_FALSE(start.empty());
    EXPECT_NEAR(start.cx(), a.x, 1.5);
    EXPECT_NEAR(start.cy(), a.y - 8, 1.5);

    g_pressNext[0] = kButtonRight;
    for (int i = 0; i < 4; ++i)
        frame(true);
    ASSERT_EQ(t->charaCursor[0].cursor, to);
    const PixelBox middle = labelBox(picture());
    ASSERT_FALSE(middle.empty());
    // Four of the eight frames: strictly between the two places.
    const float along = std::abs(b.x - a.x) > std::abs(b.y - a.y)
                            ? (middle.cx() - a.x) / (b.x - a.x)
                            : (middle.cy() - (a.y - 8)) / (b.y - a.y);
    EXPECT_GT(along, 0.1f);
    EXPECT_LT(along, 0.9f);

    for (int i = 0; i < 4; ++i)
        frame(true);
    const PixelBox end = labelBox(picture());
    saveShot(picture(), "title_side_label_moved.png");
    ASSERT_FALSE(end.empty());
    EXPECT_NEAR(end.cx(), b.x, 1.5);
    EXPECT_NEAR(end.cy(), b.y - 8, 1.5);
    std::printf("[title] the label stood at (%.1f, %.1f), passed (%.1f, %.1f), came to (%.1f, "
                "%.1f)\n",
                start.cx(), start.cy(), middle.cx(), middle.cy(), end.cx(), end.cy());
}

// Buttons held on the records from frame to frame, and buttons tapped for
// one frame, put in after the input update and before the menus read them;
// what was put in is taken out again the frame after. A held button counts
// as newly pressed on its first frame.
uint32_t g_holdOn[4], g_tapNext[4], g_putCurrent[4], g_putPressed[4], g_heldBefore[4];

int holdAndTap(void*)
{
    for (int i = 0; i < 4; ++i) {
        const uint32_t now = g_holdOn[i] | g_tapNext[i];
        const uint32_t fresh = g_tapNext[i] | (g_holdOn[i] & ~g_heldBefore[i]);
        if (PadStateInf* p = g_padStates[i]) {
            p->current = (p->current & ~g_putCurrent[i]) | now;
            p->pressed = (p->pressed & ~g_putPressed[i]) | fresh;
        }
        g_putCurrent[i] = now;
        g_putPressed[i] = fresh;
        g_heldBefore[i] = g_holdOn[i];
        g_tapNext[i] = 0;
    }
    return kChainNext;
}

// Pixels near a colour inside a box.
int countNear(const ImageArgb& img, const PixelBox& box, uint32_t rgb)
{
    int n = 0;
    for (int y = std::max(box.y0, 0); y <= std::min(box.y1, img.height - 1); ++y)
        for (int x = std::max(box.x0, 0); x <= std::min(box.x1, img.width - 1); ++x)
            n += nearColour(img.at(x, y), rgb, 8);
    return n;
}

// VS Mode against the CPU under the "All Card" rule: on the character page
// each side steps its start card with the slow button held and right (side
// 1 past the last card, round to the first), the game starts, and each side
// holds the card it chose; its picture stands at the bottom left of the
// side's own field.
TEST_F(TitleDraw, EachSideStartsHoldingTheCardItChoseAndShowsItInItsField)
{
    g_mother.config.vsRules =
        vsrules::kFieldTable[vsrules::kCards].with(g_mother.config.vsRules, 3);
    openMainMenu();
    // The boot's loader has read the score files by now.
    ASSERT_TRUE(g_scoreInf);
    setCardMenuCursor(0, 37);
    setCardMenuCursor(1, 38);
    for (uint32_t* a : {g_holdOn, g_tapNext, g_putCurrent, g_putPressed, g_heldBefore})
        std::fill(a, a + 4, 0u);
    newEnabledCalcNode(&holdAndTap, kCalcMenu - 1, nullptr);
    TitleInf* t = g_titleInf;
    // "VS Mode", the player against the CPU, the first level.
    int wait = 0;
    ASSERT_TRUE(runUntil(
        [t, &wait] {
            if (--wait > 0 || t->subState != 2)
                return t->state == kTitleChara;
            const int want = t->state == kTitleMainMenu ? kMenuVs
                             : t->state == kTitleVsMenu ? 1
                                                        : -1;
            const int at = t->mainCursor.cursor;
            g_tapNext[2] = want < 0 || at == want ? kButtonShot
                           : at < want            ? kButtonDown
                                                  : kButtonUp;
            wait = 4;
            return t->state == kTitleChara;
        },
        900, true));
    ASSERT_EQ(g_gameData.status.vsMode, 1);
    ASSERT_TRUE(runUntil(
        [] {
            return g_abilityMenu[0] && g_abilityMenu[1] &&
                   g_abilityMenu[0]->state == AbilityMenuInf::kChoosing &&
                   g_abilityMenu[1]->state == AbilityMenuInf::kChoosing;
        },
        300, true));
    ASSERT_EQ(getSideStatus(0)->getStartCard(), 37);
    ASSERT_EQ(getSideStatus(1)->getStartCard(), 38);
    // Both sides choose on the first player's record, one after the other.
    auto stepRight = [this](int times) {
        g_holdOn[0] = kButtonSlow;
        frame(true);
        for (int i = 0; i < times; ++i) {
            g_tapNext[0] = kButtonRight;
            frame(true);
            frame(true);
        }
        g_holdOn[0] = 0;
        frame(true);
    };
    auto choose = [this] {
        g_tapNext[0] = kButtonShot;
        for (int i = 0; i < 4; ++i)
            frame(true);
    };
    stepRight(1);
    EXPECT_EQ(getSideStatus(0)->getStartCard(), 38);
    EXPECT_EQ(t->charaCursor[0].cursor, 0) << "the slow button keeps the character";
    choose();
    ASSERT_EQ(t->chosen[0], 1);
    stepRight(2);
    EXPECT_EQ(getSideStatus(1)->getStartCard(), 1);
    EXPECT_EQ(getSideStatus(0)->getStartCard(), 38) << "side 0 no longer chooses";
    choose();
    const int cards[2] = {38, 1};
    // The game plays, its card rows laid out.
    ASSERT_TRUE(runUntil(
        [] {
            AbilityInf* a = sideTaskRow(1)->ability;
            return g_gameInf && g_gameInf->frameTimer.current > 10 && g_screenState != 0 && a &&
                   a->cardSprites[0].get();
        },
        3000));
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const AbilityInf* a = sideTaskRow(s)->ability;
        ASSERT_TRUE(a);
        EXPECT_EQ(a->cardCount, 1);
        ASSERT_TRUE(a->firstCard());
        EXPECT_EQ(a->firstCard()->id, cards[s]);
        EXPECT_EQ(getSideStatus(s)->getStartCard(), cards[s]);
    }
    frame(true);
    const ImageArgb img = picture();
    saveShot(img, "title_cards_in_play.png");
    ASSERT_EQ(img.width, 640);
    // Each side's bottom left corner shows its card's picture; the other
    // side's corner does not.
    const PixelBox corners[2] = {{16, 400, 76, 463}, {328, 400, 388, 463}};
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const uint32_t colour =
            demoCardColour(findAbilityCardById(cards[s])->smallPicture) & 0xFFFFFF;
        const int inCorner = countNear(img, corners[s], colour);
        EXPECT_GT(inCorner, 100);
        EXPECT_EQ(countNear(img, corners[1 - s], colour), 0);
        std::printf("[title] side %d's card %d: %d pixels in its field's corner\n", s, cards[s],
                    inCorner);
    }
}

} // namespace

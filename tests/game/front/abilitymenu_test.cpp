// The card box and the card menu on the real device over the demo data: what
// the box prints where and shows, the compact cards, the stage clear's box,
// the pause viewer and the versus page's four card rules with the chooser,
// and the start card kept in the score files for the next game.
#include "game_support.h"
#include "screen_support.h"

#include "core/grpfont.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/sprite/sprtctrl.h"
#include "game/base/abilitycardtxt.h"
#include "game/base/ascii.h"
#include "game/base/score.h"
#include "game/front/abilitymenu.h"
#include "game/match/game.h"
#include "game/match/stageclear.h"
#include "game/player/ability.h"
#include "game/player/abilitycard.h"

#include "demo/demo_ability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Shift-JIS texts of the box.
const std::string kCanEquip = "\x91\x95\x94\xf5\x89\xc2\x94\x5c\x82\xc5\x82\xb7";
const std::string kUnequip = "\x91\x95\x94\xf5\x82\xf0\x8a\x4f\x82\xb5\x82\xdc\x82\xb7";
const std::string kNotFound =
    "\x82\xdc\x82\xbe\x8e\xe8\x82\xc9\x93\xfc\x82\xea\x82\xc4\x82\xc8\x82\xa2";
// A trail byte that falls in the ASCII range is written as a plain character here, such as the r
// after \x83. That works only while the character is not a hex digit, because a hex escape
// swallows every hex digit that follows it; one of those needs its own escape or a split literal.
const std::string kRandom = "\x83\x41\x83r\x83\x8a\x83\x65\x83\x42\x83J\x81[\x83h\x81\x46\x83\x89"
                            "\x83\x93\x83_\x83\x80\x91\x95\x94\xf5";
// Title colours in the box cases: white goes with a card's own name, grey with the fixed texts
// that stand in for one.
constexpr uint32_t kWhite = 0xFFFFFFFF, kGrey = 0xFF808080;

// Fixture that gives each test a new score in a temporary folder, a hand for both sides and four
// pads it can write to. The tests then call the menu and box code directly, frame by frame, and
// read the results from the sprites and from the box's record of what it printed.
class CardMenuTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        globals.keep(g_gameData);
        globals.keep(g_scoreInf);
        globals.keep(g_padStates);
        globals.keep(g_abilityMenu);
        globals.keep(g_abilityCardTxtInf);
        initFonts();
        openDemoArchive();
        ASSERT_TRUE(loadAnimNow(0, "text.anm"));
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        // The trailing backslash matters, since file names are appended to this path directly. The
        // folder itself outlives the run, so CreateDirectoryA failing because it already exists is
        // expected and its result is not checked.
        folder = std::string(base) + "vemo_cardmenu_test\\";
        CreateDirectoryA(folder.c_str(), nullptr);
        // An aborted run can leave score files behind, and createScore would load them, so they
        // are removed before it is called.
        clearFiles();
        ScoreDefaultsInf d{};
        ASSERT_TRUE(createScore(folder.c_str(), d));
        g_scoreInf->loaded = 1;
        g_gameData.status.gameMode = 2;
        for (int s = 0; s < 2; ++s) {
            hands[s] = AbilityInf::create(s);
            ASSERT_TRUE(hands[s] && hands[s]->loaded);
        }
        // box() dereferences this pointer without a check, so setup stops here if it is null.
        ASSERT_TRUE(g_abilityCardTxtInf);
        // The pad pointers lead into this fixture, so step() can feed input by writing the
        // members. They are valid only as long as the fixture lives.
        for (int i = 0; i < 4; ++i)
            g_padStates[i] = &pads[i];
    }
    void TearDown() override
    {
        // A menu's deletion empties its slot, so one that a test deleted or that closed by itself
        // is not deleted twice; deleting the null left behind does nothing.
        for (int s = 0; s < 2; ++s)
            delete g_abilityMenu[s];
        for (AbilityInf* h : hands)
            delete h;
        // The files are removed after the score is gone, so that anything written while it shuts
        // down is removed too.
        destroyScore();
        clearFiles();
        deleteFonts();
        GameTest::TearDown();
    }
    void clearFiles()
    {
        for (const char* n : {"scorevemo.dat", "scorevemobak.dat"})
            DeleteFileA((folder + n).c_str());
    }
    AbilityCardTxtInf& box() { return *g_abilityCardTxtInf; }
    static SprtInf* sprt(SprtID& id) { return id.get(); }
    // False covers both a hidden sprite and one that does not exist. Tests that need to know which
    // it is check the SprtID itself.
    static bool visible(SprtID& id)
    {
        SprtInf* s = id.get();
        return s && s->visible;
    }
    // One frame of a menu with `current` held and `pressed` newly down.
    void step(AbilityMenuInf* m, uint32_t current = 0, uint32_t pressed = 0, int record = 0)
    {
        // All four pads are cleared first, so each call describes the whole input of its frame: a
        // button not passed again counts as released.
        for (PadStateInf& p : pads)
            p.current = p.pressed = p.repeatFast = 0;
        // A newly pressed button is also down, so it is merged into the held ones. step(m, 0,
        // kButtonSlow) followed by step(m) is therefore a press and a release, one frame each.
        pads[record].current = current | pressed;
        pads[record].pressed = pressed;
        AbilityMenuInf::update(m);
    }
    // A versus page's menu for a side, past its start, choosing.
    AbilityMenuInf* versusMenu(int side, int kind, int character)
    {
        AbilityMenuInf* m = AbilityMenuInf::create(side, Vec3Inf{320, 400, 0}, kind);
        EXPECT_TRUE(m);
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one, so this returns null and the caller asserts on it.
        if (!m)
            return nullptr;
        m->setCharacter(character);
        m->setActive(1);
        // The menu of a side listens to the pad record of the same number, which is why tests on
        // side 1 pass 1 as the last argument of step().
        m->setRecord(side);
        // The loop ends early only for the kinds that reach kChoosing. The no-use and random kinds
        // never do, so they run all 20 frames and are left in their idle state.
        for (int i = 0; i < 20 && m->state != AbilityMenuInf::kChoosing; ++i)
            step(m, 0, 0, side);
        return m;
    }
    static Vec3Inf at(SprtID& id)
    {
        // A missing sprite gives -1 in each coordinate, which no test expects, so a check fails
        // instead of crashing on a null pointer.
        SprtInf* s = id.get();
        return s ? s->entityPos : Vec3Inf{-1, -1, -1};
    }

    std::string folder;
    // Null from the start, because googletest still runs TearDown when SetUp fails half way, and
    // it deletes both entries.
    AbilityInf* hands[2] = {};
    PadStateInf pads[4]{};
};

// --- The box -----------------------------------------------------------------------

TEST_F(CardMenuTest, DrawCardTextPrintsPlacesAndShows)
{
    AbilityCardTxtInf& b = box();
    // The names of cards 3 and 4 are overwritten to sit on either side of the font limit: 25 bytes
    // still print in font 11, 26 bytes drop to font 10.
    std::snprintf(b.texts.lines[3][0], kAbilityTextBytes, "%s", std::string(25, 'n').c_str());
    std::snprintf(b.texts.lines[4][0], kAbilityTextBytes, "%s", std::string(26, 'n').c_str());
    ProgressChunkInf& p = g_scoreInf->live.progress;
    std::memset(p.cards, 0, sizeof p.cards);
    // Cards 2, 3 and 4 count as found, and card 5 stays at zero for the unavailable cases. Id 39
    // comes right after the choosable cards 0 to 38 and serves as the "no card" entry.
    p.cards[2] = p.cards[3] = p.cards[4] = p.cards[39] = 1;
    struct Case {
        const char* what;
        int card, detail, force;
        std::string title;
        uint32_t titleColour;
        int titleFont;
        bool lines;         // description lines 1..6 shown
        // Measured from the box position, so 386 with the box at y 100 means the sprite stands at
        // 486.
        int summaryY;       // -1: summary hidden
        // Kept apart from summaryY because the detail view fills the summary text while hiding its
        // sprite.
        bool summaryFilled; // the summary holds line 2
    };
    // For id 39 the detail argument changes only the title. For a found card it swaps the summary
    // for the six description lines. A force of 1 makes card 5 behave as found, and a force of 2
    // also moves the summary from 386 to 390.
    const Case cases[] = {
        {"no card, detail", 39, 1, 0, kCanEquip, kGrey, 11, false, 386, true},
        {"no card", 39, 0, 0, kUnequip, kGrey, 11, false, 386, true},
        {"available, detail", 2, 1, 0, b.line(2, 0), kWhite, 11, true, -1, true},
        {"available", 2, 0, 0, b.line(2, 0), kWhite, 11, false, 386, true},
        {"unavailable", 5, 1, 0, kNotFound, kGrey, 11, false, -1, false},
        {"unavailable, forced", 5, 1, 1, b.line(5, 0), kWhite, 11, true, -1, true},
        {"forced 2", 5, 0, 2, b.line(5, 0), kWhite, 11, false, 390, true},
        {"25-byte name", 3, 0, 0, std::string(25, 'n'), kWhite, 11, false, 386, true},
        {"26-byte name", 4, 0, 0, std::string(26, 'n'), kWhite, 10, false, 386, true},
        {"id outside the table, forced", 200, 1, 1, "", kWhite, 11, true, -1, true},
    };
    const Vec3Inf pos{328, 100, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The box is built anew for each case, so no text or visibility carries over from the one
        // before.
        b.createBox(pos, 1);
        b.drawCardText(pos, c.card, c.detail, c.force);
        EXPECT_EQ(std::string(b.printed[0].text), c.title);
        EXPECT_EQ(b.printed[0].colour, c.titleColour);
        EXPECT_EQ(b.printed[0].font, c.titleFont);
        EXPECT_FLOAT_EQ(at(b.sprite(0)).y, 410.0f);
        EXPECT_FLOAT_EQ(at(b.sprite(0)).x, 328.0f);
        for (int i = 1; i <= 6; ++i) {
            EXPECT_EQ(visible(b.sprite(i)), c.lines) << i;
            if (c.lines) {
                EXPECT_STREQ(b.printed[i].text, b.line(c.card, i + 1)) << i;
                // The lines are 38 apart: with the box at y 100 the first stands at 598 and the
                // sixth at 788.
                EXPECT_FLOAT_EQ(at(b.sprite(i)).y, 100.0f + 498.0f + 38.0f * (i - 1)) << i;
            } else {
                // Unused description lines hold a single space, whereas an unused summary holds an
                // empty string.
                EXPECT_STREQ(b.printed[i].text, " ") << i;
            }
        }
        EXPECT_EQ(visible(b.sprite(7)), c.summaryY >= 0);
        if (c.summaryY >= 0) {
            EXPECT_FLOAT_EQ(at(b.sprite(7)).y, 100.0f + c.summaryY);
        }
        EXPECT_STREQ(b.printed[7].text, c.summaryFilled ? b.line(c.card, 2) : "");
        // createBox leaves the last two sprites unmade; createCompactSprites is what makes them.
        EXPECT_FALSE(b.sprite(8));
        EXPECT_FALSE(b.sprite(9));
        b.deleteBox();
    }
    // Not full: the frame alone, saying nothing is held, 370 below.
    b.createBox(pos, 0);
    EXPECT_TRUE(b.sprite(0));
    for (int i = 1; i < AbilityCardTxtInf::kSprites; ++i)
        EXPECT_FALSE(b.sprite(i)) << i;
    EXPECT_FLOAT_EQ(at(b.sprite(0)).y, 470.0f);
    EXPECT_EQ(b.printed[0].font, 11);
}

TEST_F(CardMenuTest, CompactCardsAndTheBoxsShowAndHideCalls)
{
    AbilityCardTxtInf& b = box();
    b.createBox(Vec3Inf{328, 100, 0}, 1);
    b.createCompactSprites();
    b.placeCompactCard(8, Vec3Inf{280, 826, 0}, 7);
    SprtInf* s = b.sprite(8).get();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->visible);
    EXPECT_FLOAT_EQ(s->entityPos.x, 280.0f);
    EXPECT_FLOAT_EQ(s->entityPos.y, 826.0f);
    EXPECT_FLOAT_EQ(s->rotation.z, -0.24434609f);
    EXPECT_FLOAT_EQ(s->scale.x, 0.67f);
    EXPECT_FLOAT_EQ(s->scale.y, 0.67f);
    // The cast keeps the low byte and reads it as signed, so a stored 0x80 compares equal to -128
    // whatever the field's own type.
    EXPECT_EQ(static_cast<int8_t>(s->blendMode), -128);
    EXPECT_EQ(std::string(b.printed[8].text), demoAbilityCardLabel(7));
    EXPECT_EQ(b.printed[8].font, 12);
    // Slots outside the ten sprites are refused; ids outside the table print
    // no text.
    const AbilityCardTxtInf::Printed before = b.printed[9];
    // Slot 10 lies directly after the last valid one, so a write that slipped past the range check
    // would be likeliest to show next to slot 9, whose copy is compared afterwards.
    for (int slot : {-1, 10, 1000})
        b.placeCompactCard(slot, Vec3Inf{0, 0, 0}, 3);
    EXPECT_EQ(std::memcmp(&before, &b.printed[9], sizeof before), 0);
    for (int id : {-5, 40, 200, 255}) {
        b.placeCompactCard(9, Vec3Inf{1020, 826, 0}, id);
        EXPECT_STREQ(b.printed[9].text, "") << id;
    }
    struct Shown {
        const char* what;
        void (AbilityCardTxtInf::*call)();
        // One character per sprite, with 1 for visible after the call.
        const char* visible; // sprites 0..9
    };
    const Shown calls[] = {
        {"showCompact", &AbilityCardTxtInf::showCompact, "1000000110"},
        {"showDetailCompact", &AbilityCardTxtInf::showDetailCompact, "1111111010"},
        {"hideBox", &AbilityCardTxtInf::hideBox, "0000000010"},
        {"hideExtra", &AbilityCardTxtInf::hideExtra, "1111111110"},
    };
    for (const Shown& c : calls) {
        SCOPED_TRACE(c.what);
        // Every sprite is shown beforehand, so a 0 proves that the call hid it, while a 1 proves
        // only that the call did not leave it hidden.
        for (int i = 0; i < AbilityCardTxtInf::kSprites; ++i)
            b.sprite(i).show();
        (b.*c.call)();
        for (int i = 0; i < AbilityCardTxtInf::kSprites; ++i)
            EXPECT_EQ(visible(b.sprite(i)), c.visible[i] == '1') << i;
    }
    b.deleteBox();
    for (int i = 0; i < AbilityCardTxtInf::kSprites; ++i)
        EXPECT_FALSE(b.sprite(i)) << i;
}

TEST_F(CardMenuTest, TheStageClearShowsTheCompactBoxUntilPaused)
{
    globals.keep(g_gameInf);
    // Zero-filled static storage with the right alignment, in which no GameInf is ever
    // constructed. It serves as a non-null pointer only, so code reached from this test must not
    // rely on its contents.
    alignas(GameInf) static unsigned char aGame[sizeof(GameInf)];
    g_gameInf = reinterpret_cast<GameInf*>(aGame); // the draw only asks whether a game runs
    getSideStatus(1)->character = 4;
    StageClearInf* t = StageClearInf::create();
    ASSERT_TRUE(t);
    for (int f = 0; f < 41; ++f) {
        StageClearInf::update(t);
        StageClearInf::draw(t);
    }
    AbilityCardTxtInf& b = box();
    // The expected text is looked up through the card the stage clear holds, so the test does not
    // depend on which one that is.
    EXPECT_EQ(std::string(b.printed[0].text), b.line(t->cardId, 0));
    EXPECT_STREQ(b.printed[7].text, b.line(t->cardId, 2));
    // The 390 is the summary offset that drawCardText uses with a force of 2, measured here from a
    // box at y 220.
    EXPECT_FLOAT_EQ(at(b.sprite(7)).y, 220.0f + 390.0f);
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(b.sprite(i).get()) << i;
        EXPECT_FLOAT_EQ(b.sprite(i).get()->scale.x, 0.75f) << i;
        // The description sprites exist and are scaled like the rest but stay hidden; only the
        // frame with the title and the summary are seen.
        EXPECT_EQ(visible(b.sprite(i)), i == 0 || i == 7) << i;
    }
    setPlayFlags(kPlayPauseMenu);
    // Draw is called without an update, which shows that the draw itself follows the pause flag,
    // in both directions.
    StageClearInf::draw(t);
    EXPECT_FALSE(visible(b.sprite(0)));
    EXPECT_FALSE(visible(b.sprite(7)));
    clearPlayFlags(kPlayPauseMenu);
    StageClearInf::draw(t);
    EXPECT_TRUE(visible(b.sprite(0)));
    EXPECT_TRUE(visible(b.sprite(7)));
    deleteStageClear();
    EXPECT_FALSE(b.sprite(0));
}

// --- The pause viewer ------------------------------------------------------------

TEST_F(CardMenuTest, TheViewerBrowsesTheHeldCardsAndWraps)
{
    for (int id : {4, 9, 30})
        ASSERT_GT(hands[0]->addCard(id, 0), 0);
    AbilityMenuInf* m = AbilityMenuInf::create(0, Vec3Inf{328, 100, 0}, AbilityMenuInf::kViewer);
    ASSERT_TRUE(m);
    EXPECT_EQ(g_abilityMenu[0], m);
    for (int i = 0; i < 3 && m->state != AbilityMenuInf::kBrowse; ++i)
        step(m);
    ASSERT_EQ(m->state, AbilityMenuInf::kBrowse);
    EXPECT_EQ(m->heldCount, 3);
    // The row: 100 apart, centred on the menu, 230 below it.
    for (int i = 0; i < 3; ++i) {
        // Three cards span 200, so the row starts at 328 - 100 = 228 and goes on to 328 and 428.
        EXPECT_FLOAT_EQ(at(m->cardSprts[i]).x, 228.0f + 100.0f * i) << i;
        EXPECT_FLOAT_EQ(at(m->cardSprts[i]).y, 330.0f) << i;
    }
    // The cursor starts on card 4, the first one held, so the first press of right lands on 9. The
    // third press wraps from 30 back to 4.
    const int expected[] = {9, 30, 4, 9};
    for (int id : expected) {
        step(m, 0, kButtonRight);
        EXPECT_EQ(m->heldCards[m->heldCursor.cursor], id);
        EXPECT_EQ(std::string(box().printed[0].text), box().line(id, 0));
        EXPECT_STREQ(box().printed[1].text, box().line(id, 2));
    }
    step(m, 0, kButtonLeft);
    EXPECT_EQ(m->heldCards[m->heldCursor.cursor], 4);
    step(m, 0, kButtonCharge);
    EXPECT_EQ(m->state, AbilityMenuInf::kClosing);
    // The box goes in the same frame as the button press, while the menu itself needs some more
    // frames to close.
    EXPECT_FALSE(box().sprite(0));
    // The loop watches the global slot and not m, because m must not be read once the menu has
    // removed itself.
    for (int i = 0; i < 12 && g_abilityMenu[0]; ++i)
        step(m);
    EXPECT_FALSE(g_abilityMenu[0]);
}

// --- The versus page -------------------------------------------------------------

TEST_F(CardMenuTest, EachCardRuleOnTheVersusPage)
{
    struct Case {
        int kind, remembered, character;
        int state;     // after its start
        int cursor;    // the card cursor
        int startCard; // the side's start card
        std::string compact;
        int sprites; // card sprites made
    };
    // Character 3 owns cards 7 and 8, so a remembered 7 gives cursor 0 and a remembered 8 gives
    // cursor 1. In the all-cards kind the cursor is the card id itself. A remembered value past
    // the end lands on the last entry: 38 of the 39 cards, or the second of the two own cards. The
    // no-use and random kinds still set the character's first card as the start card.
    const Case cases[] = {
        {AbilityMenuInf::kNoUse, 0, 3, AbilityMenuInf::kNoUseIdle, 0, 7, demoAbilityCardLabel(7),
         0},
        {AbilityMenuInf::kRandom, 0, 3, AbilityMenuInf::kRandomIdle, 0, 7, kRandom, 0},
        {AbilityMenuInf::kSelfCard, 7, 3, AbilityMenuInf::kChoosing, 0, 7, demoAbilityCardLabel(7),
         2},
        {AbilityMenuInf::kSelfCard, 8, 3, AbilityMenuInf::kChoosing, 1, 8, demoAbilityCardLabel(8),
         2},
        {AbilityMenuInf::kAllCards, 21, 3, AbilityMenuInf::kChoosing, 21, 21,
         demoAbilityCardLabel(21), 39},
        // A damaged remembered byte starts on a card of the table.
        {AbilityMenuInf::kAllCards, 200, 3, AbilityMenuInf::kChoosing, 38, 38,
         demoAbilityCardLabel(38), 39},
        {AbilityMenuInf::kAllCards, 255, 3, AbilityMenuInf::kChoosing, 38, 38,
         demoAbilityCardLabel(38), 39},
        {AbilityMenuInf::kSelfCard, 255, 3, AbilityMenuInf::kChoosing, 1, 8,
         demoAbilityCardLabel(8), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " remembered " << c.remembered);
        // Set before the menu is made, since the menu takes its starting cursor from the
        // remembered value.
        setCardMenuCursor(1, c.remembered);
        AbilityMenuInf* m = versusMenu(1, c.kind, c.character);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->state, c.state);
        EXPECT_EQ(m->cardCursor.cursor, c.cursor);
        EXPECT_EQ(getSideStatus(1)->getStartCard(), c.startCard);
        // Side 1 prints its compact card in slot 9; side 0 uses slot 8.
        EXPECT_EQ(std::string(box().printed[9].text), c.compact);
        int made = 0;
        for (SprtID& id : m->cardSprts)
            made += id ? 1 : 0;
        EXPECT_EQ(made, c.sprites);
        if (c.sprites) {
            // The cursor's card in the middle, its neighbours beside it.
            const int n = c.sprites;
            EXPECT_EQ(sprt(m->cardSprts[c.cursor])->pendingInterrupt, 20);
            // Adding n before the modulo keeps the index from going negative: cursor 0 of 39 gives
            // 38. With two cards the left neighbour is simply the other one.
            EXPECT_EQ(sprt(m->cardSprts[(c.cursor + n - 1) % n])->pendingInterrupt, 19);
        }
        // The side's slot has to be empty again before the next case makes its menu there.
        delete m;
        EXPECT_FALSE(g_abilityMenu[1]);
    }
}

TEST_F(CardMenuTest, TheChooserStepsOncePerPressAndATapGoesLeft)
{
    setCardMenuCursor(0, 0);
    AbilityMenuInf* m = versusMenu(0, AbilityMenuInf::kAllCards, 2);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->cardCursor.cursor, 0);
    // A tap of the slow button alone steps left, wrapping to the last card.
    step(m, 0, kButtonSlow);
    // The release is what completes the tap; no direction was used yet, so it goes left from 0 to
    // 38.
    step(m);
    EXPECT_EQ(m->cardCursor.cursor, 38);
    EXPECT_EQ(getSideStatus(0)->getStartCard(), 38);
    // The remembered cursor follows each step at once, without waiting for the menu to close.
    EXPECT_EQ(getCardMenuCursor(0), 38);
    EXPECT_EQ(std::string(box().printed[8].text), demoAbilityCardLabel(38));
    // Slow held: each new press of right steps once, with the carousel.
    step(m, kButtonSlow, kButtonSlow);
    step(m, kButtonSlow, kButtonRight);
    EXPECT_EQ(m->cardCursor.cursor, 0);
    // A step to the right sends 15 to the new middle card and 17 to the one arriving on its right,
    // while 11 goes to the card leaving the middle and 13 to the one leaving the left side. The
    // step to the left further down uses the even numbers 16, 18, 12 and 14 in the mirrored roles.
    EXPECT_EQ(sprt(m->cardSprts[0])->pendingInterrupt, 15);
    EXPECT_EQ(sprt(m->cardSprts[1])->pendingInterrupt, 17);
    EXPECT_EQ(sprt(m->cardSprts[38])->pendingInterrupt, 11);
    EXPECT_EQ(sprt(m->cardSprts[37])->pendingInterrupt, 13);
    // Right stays held but is not newly pressed in these two frames, so there is no automatic
    // repeat.
    step(m, kButtonSlow | kButtonRight);
    step(m, kButtonSlow | kButtonRight);
    EXPECT_EQ(m->cardCursor.cursor, 0);
    step(m, kButtonSlow, kButtonRight);
    EXPECT_EQ(m->cardCursor.cursor, 1);
    // Letting go after a step does not step again.
    step(m);
    // The hold was already used for a step, so its release does not count as a tap.
    EXPECT_EQ(m->cardCursor.cursor, 1);
    // A tap now repeats the last direction.
    step(m, 0, kButtonSlow);
    step(m);
    // The last step went right, so the tap goes from 1 to 2.
    EXPECT_EQ(m->cardCursor.cursor, 2);
    step(m, kButtonSlow, kButtonSlow);
    step(m, kButtonSlow, kButtonLeft);
    EXPECT_EQ(m->cardCursor.cursor, 1);
    EXPECT_EQ(sprt(m->cardSprts[1])->pendingInterrupt, 16);
    EXPECT_EQ(sprt(m->cardSprts[0])->pendingInterrupt, 18);
    EXPECT_EQ(sprt(m->cardSprts[2])->pendingInterrupt, 12);
    EXPECT_EQ(sprt(m->cardSprts[3])->pendingInterrupt, 14);
    // Another side's record, or an inactive menu, moves nothing.
    step(m, kButtonSlow, kButtonRight, 1);
    EXPECT_EQ(m->cardCursor.cursor, 1);
    m->setActive(0);
    // Both ways of stepping are tried on the inactive menu: slow held with a direction, then a tap
    // of slow alone.
    step(m, kButtonSlow, kButtonRight);
    step(m, 0, kButtonSlow);
    step(m);
    EXPECT_EQ(m->cardCursor.cursor, 1);
}

TEST_F(CardMenuTest, SelfCardsFollowTheCharacterAndLockedOnesShowNoCard)
{
    setCardMenuCursor(0, 7);
    box().createCompactSprites(); // the versus page makes them
    AbilityMenuInf* m = versusMenu(0, AbilityMenuInf::kSelfCard, 3);
    ASSERT_TRUE(m);
    step(m, kButtonSlow, kButtonSlow);
    step(m, kButtonSlow, kButtonRight);
    EXPECT_EQ(m->cardCursor.cursor, 1);
    EXPECT_EQ(getSideStatus(0)->getStartCard(), 8);
    // With two cards nothing is left for the outer positions, so only the new and the old middle
    // card are checked.
    EXPECT_EQ(sprt(m->cardSprts[1])->pendingInterrupt, 15);
    EXPECT_EQ(sprt(m->cardSprts[0])->pendingInterrupt, 11);
    // Another character: its own two cards, the cursor kept.
    m->setCharacter(5);
    // The change takes effect inside setCharacter, with no frame run in between. Character 5 owns
    // cards 11 and 12, and cursor 1 picks the second.
    EXPECT_EQ(getSideStatus(0)->getStartCard(), 12);
    EXPECT_EQ(std::string(box().printed[8].text), demoAbilityCardLabel(12));
    EXPECT_FLOAT_EQ(at(box().sprite(8)).y, 826.0f);
    // A character still locked in versus play: no compact card, no choosing.
    ASSERT_FALSE(isVsCharaUnlocked(15));
    m->setCharacter(15);
    EXPECT_STREQ(box().printed[8].text, "");
    EXPECT_FLOAT_EQ(at(box().sprite(8)).y, -1000.0f);
    step(m, kButtonSlow, kButtonSlow);
    step(m, kButtonSlow, kButtonRight);
    // With two cards any step would have wrapped the cursor to 0, so a 1 shows that the same input
    // which worked above was ignored.
    EXPECT_EQ(m->cardCursor.cursor, 1);
}

TEST_F(CardMenuTest, TheStartCardIsSavedOnCloseAndOfferedAgain)
{
    setCardMenuCursor(1, 10);
    AbilityMenuInf* m = versusMenu(1, AbilityMenuInf::kAllCards, 1);
    ASSERT_TRUE(m);
    step(m, kButtonSlow, kButtonSlow, 1);
    step(m, kButtonSlow, kButtonRight, 1);
    ASSERT_EQ(getSideStatus(1)->getStartCard(), 11);
    delete m;
    // The score files hold the choice: a fresh load offers it again.
    destroyScore();
    ScoreDefaultsInf d{};
    ASSERT_TRUE(createScore(folder.c_str(), d));
    EXPECT_EQ(getCardMenuCursor(1), 11);
    // The start card is set to something else, so the 11 found below must come from the new menu
    // and not from the earlier choice still being in place.
    getSideStatus(1)->setStartCard(0);
    m = versusMenu(1, AbilityMenuInf::kAllCards, 1);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->cardCursor.cursor, 11);
    EXPECT_EQ(getSideStatus(1)->getStartCard(), 11);
    // What the game start does with it: the side starts holding it.
    hands[1]->resetCards(0, nullptr);
    EXPECT_EQ(hands[1]->addCard(getSideStatus(1)->getStartCard(), 1), 1);
    // The hand was emptied just before, so its first card can only be the one added from the start
    // card.
    EXPECT_EQ(hands[1]->firstCard()->id, 11);
}

} // namespace

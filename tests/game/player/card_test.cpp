// Spell cards: the bonus and its decay, the name making way for the player,
// the circle on the boss, the real-time records and their codes, bombs; and
// on the real device the demo boss's card with its name plates and circle.
#include "enemy/enemy_life_support.h"
#include "screen_support.h"

#include "core/grpfont.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "game/base/ascii.h"
#include "game/player/card.h"
#include "game/base/status.h"

#include "demo/demo_enemies.h"
#include "demo/demo_life.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Declares cards on side 0, steps them with CardInf::update and reads flags, bonus, name state and
// circle position back. The inputs come from shared state: difficulty and stage from the game
// data, the player's height, the linked boss id and the busy mark of the side's bomb. A
// declaration restarts the timer and recomputes the bonus, so one object serves many cases, though
// some flags outlive it. The second fixture further down runs the same objects through real
// drawing and checks pixels.
class CardTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        globals.keep(g_gameData);
        for (int s = 0; s < 2; ++s) {
            cards[s].reset(CardInf::create(s));
            ASSERT_TRUE(cards[s]);
            cards[s]->enable();
        }
    }
    // The cards go before the base teardown because destroying one also clears its slot in the
    // side's task row, which must still exist then.
    void TearDown() override
    {
        for (auto& c : cards)
            c.reset();
        GameTest::TearDown();
    }
    CardInf& card() { return *cards[0]; }
    void declare(int difficulty, int stage, int limit)
    {
        // Difficulty and stage must be in place first: the declaration computes the bonus at once,
        // before any step.
        g_gameData.status.difficulty = difficulty;
        g_gameData.status.stage = stage;
        card().declareCard(7, "Sign", limit, 0);
    }
    void step(int n)
    {
        for (int i = 0; i < n; ++i)
            CardInf::update(&card());
    }

    // The fixture owns the cards; the task rows hold plain pointers to the same objects.
    std::unique_ptr<CardInf> cards[2];
};

TEST_F(CardTest, TheTaskTakesSlotFourAndGivesItBack)
{
    EXPECT_EQ(sideTaskRow(0)->card, cards[0].get());
    EXPECT_EQ(sideTaskRow(1)->card, cards[1].get());
    EXPECT_EQ(cards[1]->side, 1);
    // Destroying the card empties the slot, so nothing else has to unregister it.
    cards[1].reset();
    EXPECT_EQ(sideTaskRow(1)->card, nullptr);
}

TEST_F(CardTest, ADeclarationSetsItsBitsNameAndSound)
{
    // Leftovers from an earlier card. Of these six bits just kCardNameLow outlives the
    // declaration; the rest are dropped and three new ones set.
    card().cardFlags = kCardBonusHeld | kCardScriptFlag | kCardEndSound | kCardBombedEarly |
                       kCardMeasuring | kCardNameLow;
    // A name of 100 characters is cut to 63 and still ends in a null.
    const std::string longName(100, 'n');
    card().declareCard(3, longName.c_str(), 1800, 5);
    EXPECT_EQ(card().cardFlags, kCardRunning | kCardBonusOpen | kCardKeepStage | kCardNameLow);
    EXPECT_EQ(std::strlen(card().cardName), 63u);
    EXPECT_EQ(card().cardId, 3);
    EXPECT_EQ(card().timeLimit, 1800);
    // The count of active frames starts at 1, not 0, which is why a card stepped 120 times later
    // reports 121.
    EXPECT_EQ(card().activeFrames, 1);
    EXPECT_EQ(soundPans(33), std::vector<int>{0});
    // Set after the declaration, which would have cleared it. The end sound, 69, is checked with
    // this bit on.
    card().cardFlags |= kCardEndSound;
    card().endCard();
    EXPECT_FALSE(card().cardFlags & kCardRunning);
    EXPECT_EQ(soundPans(69), std::vector<int>{0});
}

TEST_F(CardTest, TheBonusFallsFromFrameThreeHundredTowardsAThird)
{
    struct Case {
        const char* what;
        int difficulty, stage, limit, steps;
        uint32_t flags; // added after the declaration
        int bonus, fullBonus;
    } const cases[] = {
        {"full before frame 300", 1, 3, 1800, 300, 0, 3000000, 3000000},
        {"the first step", 1, 3, 1800, 301, 0, 2998660, 3000000},
        {"held by the scripts", 1, 3, 1800, 400, kCardBonusHeld, 3000000, 3000000},
        {"a limit of 300 never falls", 1, 3, 300, 900, 0, 3000000, 3000000},
        {"nor one below it", 0, 2, 120, 900, 0, 1000000, 1000000},
        {"never below 0", 1, 3, 301, 310, 0, 0, 3000000},
        {"difficulty 4", 4, 1, 1800, 0, 0, 1000000, 1000000},
        {"harder reads entry 4", 9, 1, 1800, 0, 0, 1000000, 1000000},
        {"the full bonus is capped, the bonus not", 3, 999, 1800, 0, 0, 1998000000, 999999999},
        {"stage 0", 2, 0, 1800, 500, 0, 0, 0},
    };
    // The full bonus is the stage times an amount for the difficulty: at difficulty 1, stage 3
    // gives 3,000,000. With a limit of 1800 two thirds of it, 2,000,000, go over the 1,500 frames
    // after 300, about 1,333 a frame. The first fall leaves 2,998,666, cut to a multiple of 10:
    // 2,998,660. With a limit of 301 that whole fall fits in one frame, so ten falling frames
    // would go far below 0 and the bonus stops there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        declare(c.difficulty, c.stage, c.limit);
        // The flags go in after declare because a declaration clears kCardBonusHeld.
        card().cardFlags |= c.flags;
        step(c.steps);
        EXPECT_EQ(card().bonus, c.bonus);
        EXPECT_EQ(card().fullBonus, c.fullBonus);
        EXPECT_EQ(card().cardTimer.current, c.steps);
    }
    // A running card's bonus is on multiples of 10 all the way down.
    declare(1, 3, 1800);
    step(1800);
    EXPECT_EQ(card().bonus % 10, 0);
    // The tolerance leaves room for the cut to tens adding up: 1,340 lost on each of 1,500 frames
    // would end at 990,000 instead of 1,000,000.
    EXPECT_NEAR(card().bonus, 1000000, 15000);
}

TEST_F(CardTest, TheNameMakesWayForThePlayerWithABandBetween)
{
    struct Case {
        const char* what;
        bool low;
        float ys[3];
        bool faded[3];
    } const cases[] = {
        {"top band", false, {90, 100, 129}, {true, true, false}},
        {"top band, not far enough", false, {100, 128, 97}, {false, false, false}},
        {"lower band", true, {360, 330, 319}, {true, true, false}},
        {"the lower band ignores the top", true, {90, 50, 353}, {false, false, true}},
    };
    // The band keeps the name from flickering. In the top band 90 fades it, 100 is not far enough
    // to bring it back and 129 is; the second case shows that 100 alone does not fade it. The
    // lower band mirrors this: 360 fades, 330 holds, 319 returns. The two top cases must come
    // first, since kCardNameLow outlives a declaration and this loop does not clear it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        declare(1, 1, 1800);
        if (c.low)
            card().cardFlags |= kCardNameLow;
        players[0]->pos.y = c.ys[0];
        // The player already stands at the first height during these 119 frames, so position alone
        // is not enough; the first step of the loop below is frame 120.
        step(CardInf::kFadeFrom - 1);
        EXPECT_FALSE(card().cardFlags & kCardNameFaded) << "not before frame 120";
        for (int k = 0; k < 3; ++k) {
            players[0]->pos.y = c.ys[k];
            step(1);
            EXPECT_EQ((card().cardFlags & kCardNameFaded) != 0, c.faded[k]) << c.ys[k];
        }
    }
}

TEST_F(CardTest, TheCircleFollowsTheBossFivePercentAFrame)
{
    EnemyInf* boss = placeEnemy(1, 0x10077); // on the rival's field: still found
    boss->motion.pos = Vec3Inf{100.0f, 200.0f, 0.0f};
    // The circle finds its boss through this id on the card's own side. It must be set before the
    // declaration, which puts the circle straight on the boss instead of easing it there.
    enemyCtrls[0]->linkedIds[0] = boss->id;
    declare(1, 1, 1800);
    EXPECT_FLOAT_EQ(card().followPos.x, 100.0f);
    EXPECT_FLOAT_EQ(card().followPos.y, 200.0f);
    boss->motion.pos = Vec3Inf{0.0f, 0.0f, 20.0f};
    step(1);
    // One step covers a twentieth of the distance: 100 to 0 gives 95, 200 to 0 gives 190, and 0 to
    // 20 gives 1.
    EXPECT_FLOAT_EQ(card().followPos.x, 95.0f);
    EXPECT_FLOAT_EQ(card().followPos.y, 190.0f);
    EXPECT_FLOAT_EQ(card().followPos.z, 1.0f);
    // Without the boss the circle stays where it is; a new card starts at 0.
    enemyCtrls[0]->linkedIds[0] = 0;
    step(5);
    EXPECT_FLOAT_EQ(card().followPos.x, 95.0f);
    declare(1, 1, 1800);
    EXPECT_FLOAT_EQ(card().followPos.x, 0.0f);
    EXPECT_FLOAT_EQ(card().followPos.y, 0.0f);
}

TEST_F(CardTest, RealTimeCodesRoundTripAndFitThirtyTwoBits)
{
    int bad = 0;
    for (int s = 0; s <= 999; ++s)
        for (int h = 0; h <= 99; ++h) {
            const int32_t code = encodeCardTime(s, h);
            CardRealTime t;
            // Walks 1,000 seconds by 100 hundredths, 100,000 times in all, and counts failures so
            // that a break gives one number instead of a flood of messages.
            bad += !(code >= 0 && decodeCardTime(code, &t) && t.seconds == s && t.hundredths == h);
            // A code one above a valid one must be refused, so two valid codes are never
            // neighbours. The null pointer asks for the check without the decoded time.
            bad += decodeCardTime(code + 1, nullptr);
        }
    EXPECT_EQ(bad, 0);
    EXPECT_FALSE(decodeCardTime(-5, nullptr));

    struct Snap {
        double elapsed;
        int seconds, hundredths;
    } const snaps[] = {
        {2.004, 2, 0}, {0.0, 0, 0}, {0.009, 0, 1}, {1000.0, 999, 99}, {5000.0, 999, 0}};
    // Times go to the nearest hundredth: 2.004 gives 2 and 0, 0.009 gives 0 and 1. From 1000
    // seconds up the seconds stay at 999, and the hundredths are not compared.
    for (const Snap& c : snaps) {
        const CardRealTime t = snapCardTime(c.elapsed);
        EXPECT_EQ(t.seconds, c.seconds) << c.elapsed;
        if (c.elapsed < 1000.0) {
            EXPECT_EQ(t.hundredths, c.hundredths) << c.elapsed;
        }
    }
}

TEST_F(CardTest, SideZeroTimesItsCardsAndAReplayChecksWhatItHolds)
{
    declare(1, 1, 1800);
    // The first call on a running card stores the start time. Later calls do nothing until the
    // card has ended; the next one then takes the difference, 12.004 - 10.0, and stores it as 2
    // seconds and 0 hundredths.
    card().measureRealTimeAt(10.0);
    EXPECT_TRUE(card().cardFlags & kCardMeasuring);
    step(120);
    card().measureRealTimeAt(11.0); // still running: nothing
    card().endCard();
    card().measureRealTimeAt(12.004);
    EXPECT_FALSE(card().cardFlags & kCardMeasuring);
    EXPECT_EQ(card().realTime, encodeCardTime(2, 0));
    EXPECT_EQ(card().lastFrames, 121);
    EXPECT_EQ(card().cardIndex, 1);
    // Play never reads the records.
    StateHash a, b;
    // The hash must come out the same although three record fields change in between. Real time
    // differs from run to run, so hashing it would make equal games look different.
    card().hashState(a);
    card().realTime = 0;
    card().measureStart = 99.0;
    card().cardIndex = 40;
    card().hashState(b);
    EXPECT_EQ(a.h, b.h);
    card().cardIndex = 1;
}

TEST_F(CardTest, ABombCancelsTheBonusFromTheCardsSixtiethFrame)
{
    SideStatusInf* st = getSideStatus(0);
    st->bombs = 3;
    st->bombsCap = 7;
    st->gaugeMax = 2500;
    st->character = 0;
    revive(0);
    for (int frame : {59, 60}) {
        SCOPED_TRACE(frame);
        declare(1, 1, 1800);
        // The card's timer now equals the frame under test. Both values are below 300, so the
        // bonus is still the full 1,000,000 and a loss can only come from the bomb.
        step(frame);
        bombs[0]->startBomb();
        EXPECT_EQ(card().bonus, frame < 60 ? 1000000 : 0);
        EXPECT_EQ((card().cardFlags & kCardBonusOpen) != 0, frame < 60);
        // Lets go of the bomb, so the next pass starts with busy at 0.
        delete bombs[0]->bomb;
    }
    // A card marked under a busy bomb is let go once the bomb is done.
    card().cardFlags |= kCardBombedEarly;
    // The mark is held for as long as busy is set and dropped on the first update after it clears,
    // not at the moment it clears.
    bombs[0]->busy = 1;
    step(1);
    EXPECT_TRUE(card().cardFlags & kCardBombedEarly);
    bombs[0]->busy = 0;
    step(1);
    EXPECT_FALSE(card().cardFlags & kCardBombedEarly);
}

// --- On the device ----------------------------------------------------------------

constexpr uint32_t kBackground = 0xFF101820;

// Runs both sides' cards with real fonts, sprites and enemy scripts, and judges them by the
// colours in rendered frames. TearDown undoes SetUp from the dependent end: the cards, then the
// text object, then the fonts, then the base with what it set up.
class CardScreen : public EnemyLifeTest {
protected:
    void SetUp() override
    {
        EnemyLifeTest::SetUp();
        initFonts();
        openDemoArchive();
        ASSERT_TRUE(loadAnimNow(0, "text.anm"));
        ascii = std::make_unique<AsciiInf>();
        ascii->fontFile = loadAnimNow(2, "ascii.anm");
        ASSERT_TRUE(ascii->fontFile);
        globals.set(g_asciiInf, ascii.get());
        for (int s = 0; s < 2; ++s) {
            real[s].reset(CardInf::create(s));
            ASSERT_TRUE(real[s]);
            real[s]->enable();
        }
        ASSERT_TRUE(makeManager(0, "pl00.ecl"));
        ASSERT_TRUE(makeManager(1, "pl01.ecl"));
    }
    void TearDown() override
    {
        for (auto& c : real)
            c.reset();
        ascii.reset();
        deleteFonts();
        EnemyLifeTest::TearDown();
    }
    ImageArgb shoot(const std::string& name)
    {
        const ImageArgb img = renderFrame(kBackground, [] { drawAllLayers(); });
        // The picture is saved before any check looks at it, so a failed run leaves it to inspect.
        saveShot(img, name);
        return img;
    }
    // Counts the pixels close to a colour in a rectangle whose right and bottom edges are
    // excluded, so neighbouring rectangles share no pixel.
    static int countNear(const ImageArgb& img, int x0, int y0, int x1, int y1, uint32_t rgb,
                         int tolerance)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += nearColour(img.at(x, y), rgb, tolerance);
        return n;
    }

    std::unique_ptr<AsciiInf> ascii;
    std::unique_ptr<CardInf> real[2];
};

TEST_F(CardScreen, TheDemoBossDeclaresItsCardWithPlatesAndACircle)
{
    EnemyInf* bosses[2] = {};
    for (int s = 0; s < 2; ++s) {
        bosses[s] = spawn(s, "LifeBossTwo", {kDemoLifeBossX, kDemoLifeBossY, 0}, 3000);
        ASSERT_TRUE(bosses[s]);
        // Without this link the card would not find its boss and the circle would not follow it.
        enemyCtrls[s]->linkedIds[0] = bosses[s]->id;
    }
    frame(150); // the plates come in and the circle reaches the boss
    const ImageArgb img = shoot("card_declared.png");
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const CardInf& c = *real[s];
        ASSERT_TRUE(c.cardFlags & kCardRunning);
        EXPECT_STREQ(c.cardName, kDemoLifeCardName);
        EXPECT_EQ(c.cardId, 3);
        EXPECT_EQ(c.timeLimit, 1800);
        // The name: white text on the plate at the right of the field's top.
        const int right = screenX(s, 148.0f);
        // The name's strip is 256 pixels wide and 32 high, ending at the field's x of 148. Over
        // 100 near-white pixels mean text; the empty strip below shows that the white does not
        // come from the field.
        EXPECT_GT(countNear(img, right - 256, 16, right, 48, 0xFFFFFF, 40), 100);
        EXPECT_EQ(countNear(img, right - 296, 52, right, 72, 0xFFFFFF, 40), 0) << "below it";
        // The backdrop darkens the band's left end, where no text is.
        const uint32_t band = img.at(right - 290, 24), field = img.at(right - 290, 60);
        EXPECT_FALSE(samePixel(band, field, 8)) << std::hex << band << " " << field;
        // The boss keeps its colour inside the circle, which rings it.
        const int bx = screenX(s, bosses[s]->motion.pos.x), by = screenY(bosses[s]->motion.pos.y);
        EXPECT_PIXEL(img.at(bx, by), kDemoLifeBossColours[1]);
        int ring = 0;
        // Samples eight points an eighth of a turn apart, 39 pixels from the boss; k = 1 lands at
        // (28, 28) from it. Six have to differ from the field, so two may fall on thin parts of
        // the drawing.
        for (int k = 0; k < 8; ++k) {
            const float a = 0.785398f * k;
            const int x = bx + static_cast<int>(std::lround(39.0 * std::cos(a)));
            const int y = by + static_cast<int>(std::lround(39.0 * std::sin(a)));
            ring += !samePixel(img.at(x, y), field, 24);
        }
        EXPECT_GE(ring, 6);
    }
    EXPECT_EQ(soundPans(33).size(), 2u) << "one declaration a side";

    // Side 0's player near the top: its name fades, side 1's stays.
    players[0]->pos.y = 60.0f;
    // At 60 the player is inside the range that fades a top name, and the card is past frame 120,
    // so the flag comes at once; the other frames let the drawn name fade out.
    frame(15);
    const ImageArgb faded = shoot("card_faded.png");
    EXPECT_TRUE(real[0]->cardFlags & kCardNameFaded);
    EXPECT_LT(countNear(faded, screenX(0, 148.0f) - 256, 16, screenX(0, 148.0f), 48, 0xFFFFFF, 40),
              10);
    EXPECT_GT(countNear(faded, screenX(1, 148.0f) - 256, 16, screenX(1, 148.0f), 48, 0xFFFFFF, 40),
              100);

    // The end takes the name, the circle and the background away.
    const uint32_t plainField = img.at(screenX(0, -140.0f), screenY(440.0f));
    for (auto& c : real)
        c->endCard();
    frame(30);
    const ImageArgb ended = shoot("card_ended.png");
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const int right = screenX(s, 148.0f);
        // Wider than the text strip, so the plate's left end is covered too.
        EXPECT_EQ(countNear(ended, right - 296, 16, right, 48, 0xFFFFFF, 40), 0);
        EXPECT_PIXEL(ended.at(right - 290, 24), kBackground);
        EXPECT_PIXEL(ended.at(screenX(s, -140.0f), screenY(440.0f)), kBackground);
        const int bx = screenX(s, bosses[s]->motion.pos.x), by = screenY(bosses[s]->motion.pos.y);
        EXPECT_PIXEL(ended.at(bx + 39, by), kBackground) << "no circle";
    }
    EXPECT_FALSE(samePixel(plainField, kBackground, 8)) << "the field was darkened while it ran";
}

} // namespace

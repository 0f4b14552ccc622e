// The hand of ability cards: counting, the full hand, the icons and in-play
// card sprites, the table's lookups, the end of a game and the frame.
#include "player/ability_support.h"

#include "core/playflags.h"
#include "core/sprite/sprtctrl.h"
#include "game/match/game.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST_F(AbilityTest, TheEmptyCardCountsButNotPerPhaseAndLeavesWhenPlayBegins)
{
    // The phase is clamped as a card is added: -4 is stored as 0 and 200000 as 99999. Phase 15
    // still has an entry to count in and 16 has none; the empty card 39 counts in none, even at
    // phase 3.
    struct Case {
        int id, phase;
        int storedPhase, phaseEntry; // -1: no entry counted
    } cases[] = {
        {39, 3, 3, -1},  {5, 3, 3, 3},  {2, 15, 15, 15},
        {4, 16, 16, -1}, {1, -4, 0, 0}, {9, 200000, 99999, -1},
    };
    hand->resetCards(0, nullptr);
    int count = 0, others = 0, equipment = 0;
    int perPhase[AbilityInf::kPhases] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        getGameStatus()->reserved2500 = c.phase;
        EXPECT_EQ(hand->addCard(c.id, 7), ++count);
        EXPECT_EQ(getGameStatus()->reserved2500, c.storedPhase);
        EXPECT_EQ(hand->tail->cardPhase, c.storedPhase);
        EXPECT_EQ(hand->tail->ordinal, count);
        if (c.phaseEntry >= 0)
            ++perPhase[c.phaseEntry];
        (abilityCardKind(c.id) == AbilityCardKind::Equipment ? equipment : others) += 1;
        EXPECT_EQ(hand->typeCounts[c.id], 1);
        EXPECT_EQ(std::memcmp(hand->phaseCounts, perPhase, sizeof perPhase), 0);
        EXPECT_EQ(hand->otherCount, others);
        EXPECT_EQ(hand->equipmentCount, equipment);
    }
    // rebuildIcons takes the empty card out. Of six cards five stay, otherCount falls from 4 to 3,
    // and the equipment cards 5 and 1 are untouched.
    hand->rebuildIcons();
    EXPECT_EQ(hand->cardCount, count - 1);
    EXPECT_EQ(hand->otherCount, others - 1);
    for (AbilityCardInf* c = hand->firstCard(); c; c = c->next)
        EXPECT_NE(c->id, kAbilityEmptyCard);
    EXPECT_TRUE(hand->calcNode->flags & kNodeEnabled);
    EXPECT_TRUE(hand->drawNode->flags & kNodeEnabled);
}

TEST_F(AbilityTest, TheHandHoldsAtMost256CardsOfIds0To39)
{
    hand->resetCards(0, nullptr);
    EXPECT_EQ(hand->addCard(40, 0), -1);
    EXPECT_EQ(hand->addCard(-1, 0), -1);
    for (int i = 0; i < AbilityInf::kMaxCards; ++i)
        ASSERT_EQ(hand->addCard(i % 40, 0), i + 1);
    // Id 0 is a good id, so this -1 can only come from the full hand.
    EXPECT_EQ(hand->addCard(0, 0), -1);
    EXPECT_EQ(hand->cardCount, 256);
    EXPECT_EQ(hand->typeCounts[0], 7) << "ids 0, 40, ... 240 only";
    int walked = 0;
    for (AbilityCardInf* c = hand->firstCard(); c; c = c->next)
        EXPECT_EQ(c->id, walked++ % 40);
    EXPECT_EQ(walked, 256);
    // A refill adds the list's first card only.
    const int list[] = {12, 13};
    hand->resetCards(1, list);
    ASSERT_EQ(hand->cardCount, 1);
    EXPECT_EQ(hand->firstCard()->id, 12);
    EXPECT_EQ(hand->typeCounts[13], 0);
}

TEST_F(AbilityTest, IconsAndInPlayCardsStandInARow)
{
    // Static memory starts zeroed, so the fields read as zero or null although no GameInf is
    // constructed.
    alignas(GameInf) static unsigned char aGame[sizeof(GameInf)];
    globals.keep(g_gameInf);
    g_gameInf = reinterpret_cast<GameInf*>(aGame); // the layout only asks whether a game runs
    // The empty card 39 is dealt between real ones. rebuildIcons drops it, so card 28 moves up to
    // the third sprite and cardSprites[3] stays empty.
    deal({0, 11, 39, 28});
    hand->rebuildIcons();
    for (int i = 0; i < AbilityInf::kIcons; i += 21) {
        SprtInf* icon = hand->iconSprites[i].get();
        ASSERT_TRUE(icon) << i;
        EXPECT_FLOAT_EQ(icon->entityPos.x, 48.0f + 24.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(icon->scale.x, 0.4f);
        EXPECT_FLOAT_EQ(icon->scale.y, 0.4f);
    }
    ASSERT_EQ(hand->cardCount, 3);
    const int ids[3] = {0, 11, 28};
    const float xs[3] = {38, 52, 66};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        SprtInf* s = hand->cardSprites[k].get();
        ASSERT_TRUE(s);
        EXPECT_FLOAT_EQ(s->entityPos.x, xs[k]);
        // The picture is a child of the card's sprite. Its index is the table's small picture, 6 +
        // 2 * id, so card 11 shows 28.
        SprtInf* picture = s->findDescendant(7, 0);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->spriteIndex, findAbilityCardById(ids[k])->smallPicture);
    }
    EXPECT_FALSE(hand->cardSprites[3].get());
    // Side 1's row starts at 648.
    AbilityInf* other = AbilityInf::create(1);
    ASSERT_TRUE(other);
    other->addCard(3, 0);
    other->rebuildIcons();
    ASSERT_TRUE(other->cardSprites[0].get());
    EXPECT_FLOAT_EQ(other->cardSprites[0].get()->entityPos.x, 648.0f + 28.0f);
    delete other;
}

TEST_F(AbilityTest, LookupsAnswerBackForWhatTheTableLacks)
{
    // A lookup that finds nothing answers the BACK row, not null, so the result can be read
    // without a null check. Id 39, the empty card, has no row of its own and gets BACK too.
    const AbilityCardDataInf* back = findAbilityCardById(40);
    EXPECT_STREQ(back->name, "BACK");
    EXPECT_EQ(back->id, 40);
    EXPECT_EQ(back->picture, 3);
    EXPECT_EQ(back->smallPicture, 4);
    EXPECT_EQ(back->available, 0);
    for (int id : {-1, 39, 41, 1000})
        EXPECT_EQ(findAbilityCardById(id), back) << id;
    // Names must match in full and in case: a lower-case name, a trailing space, a prefix and a
    // longer name each give BACK.
    const struct {
        const char* name;
        int id;
    } names[] = {{"POWERUP", 0},   {"VANELI1", 1},  {"KORRIN2", 4},   {"QUILLET1", 19},
                 {"GORVASH2", 26}, {"KAVREL2", 38}, {"BACK", 40},     {"powerup", 40},
                 {"POWERUP ", 40}, {"VANELI", 40},  {"KAVREL21", 40}, {"", 40}};
    for (const auto& n : names)
        EXPECT_EQ(findAbilityCardByName(n.name)->id, n.id) << n.name;
    EXPECT_EQ(findAbilityCardByName(nullptr), back);
    for (int id = 0; id < kAbilityCardRows; ++id) {
        const AbilityCardDataInf* r = findAbilityCardById(id);
        EXPECT_EQ(r->id, id);
        EXPECT_EQ(r->picture, 5 + 2 * id);
        EXPECT_EQ(r->smallPicture, 6 + 2 * id);
        EXPECT_EQ(r->count, 1);
        EXPECT_EQ(r->limit, 999);
        EXPECT_EQ(r->available, 1);
        // A name shared by two rows would lead one of them to the other's address and fail here.
        EXPECT_EQ(findAbilityCardByName(r->name), r);
    }
    uint8_t kind1[kAbilityCardIds], kind2[kAbilityCardIds];
    // Filled with 9, which is neither expected value, so an entry the call leaves unwritten shows
    // up.
    std::memset(kind1, 9, sizeof kind1);
    std::memset(kind2, 9, sizeof kind2);
    getAbilityCardKinds(kind1, kind2);
    for (int i = 0; i < kAbilityCardIds; ++i) {
        EXPECT_EQ(kind1[i], 1) << i << " (39 reads the back row)";
        EXPECT_EQ(kind2[i], 0) << i;
    }
}

TEST_F(AbilityTest, TheEndOfAGameKeepsTheKeptCardsAndRearmsThem)
{
    getGameStatus()->reserved2500 = 5;
    deal({2, 1, 4, 12, 39});
    hand->tail->prev->flags &= ~kAbilityCardKept; // card 12 goes
    hand->cardsApplyOnce();
    // Held across dropUnkeptCards and read again below, which works because a kept card stays the
    // same object.
    AbilityCardInf* c2 = hand->firstCard();
    EXPECT_FALSE(c2->flags & kAbilityCardPending);
    hand->dropUnkeptCards();
    EXPECT_EQ(hand->cardCount, 4);
    EXPECT_EQ(hand->typeCounts[12], 0);
    EXPECT_EQ(hand->typeCounts[2], 1);
    EXPECT_EQ(hand->typeCounts[39], 0) << "the empty card stays uncounted";
    // Kept cards are counted anew under phase 0 although they were dealt in phase 5. Cards 2, 1
    // and 4 make the three; 39 does not count.
    EXPECT_EQ(hand->phaseCounts[0], 3);
    EXPECT_EQ(hand->phaseCounts[5], 0);
    EXPECT_EQ(hand->equipmentCount, 1);
    EXPECT_EQ(hand->otherCount, 2);
    EXPECT_TRUE(c2->flags & kAbilityCardPending) << "applied again at the next build";
    std::vector<int> ids;
    for (AbilityCardInf* c = hand->firstCard(); c; c = c->next)
        ids.push_back(c->id);
    EXPECT_EQ(ids, (std::vector<int>{2, 1, 4, 39}));
}

TEST_F(AbilityTest, TheFrameAppliesPendingCardsOnlyWhilePlayRuns)
{
    deal({12});
    status().rateC = 100;
    hand->rebuildIcons();
    // Each of the first four runs lacks one condition: no game, its node disabled, play paused,
    // card file not loaded. The run that meets them all comes last, because card 12 is applied
    // only once and would leave 150 for the runs after it.
    struct Run {
        bool game, enabled, paused;
        int loaded;
        int expected;
    } runs[] = {{false, true, false, 1, 100},
                {true, false, false, 1, 100},
                {true, true, true, 1, 100},
                {true, true, false, 0, 100},
                {true, true, false, 1, 150}};
    alignas(GameInf) static unsigned char aGame[sizeof(GameInf)];
    GameInf* game = reinterpret_cast<GameInf*>(aGame);
    funcChainInf node;
    game->calcNode = &node;
    globals.keep(g_gameInf);
    for (const Run& r : runs) {
        g_gameInf = r.game ? game : nullptr;
        node.flags = r.enabled ? kNodeEnabled : 0u;
        playWord = r.paused ? uint32_t{kPlayPaused} : 0u;
        hand->loaded = r.loaded;
        AbilityInf::update(hand);
        EXPECT_EQ(status().rateC, r.expected);
    }
    hand->loaded = 1;
    // The game's calcNode points at a local node, so the global is cleared before that node goes
    // out of scope.
    g_gameInf = nullptr;
}

// The in-play cards fade while the player stands in their corner of the
// field, with a band between going in and coming out.
TEST_F(AbilityTest, CardsFadeWhileThePlayerIsInTheirCorner)
{
    alignas(GameInf) static unsigned char aGame[sizeof(GameInf)];
    GameInf* game = reinterpret_cast<GameInf*>(aGame);
    funcChainInf node;
    node.flags = kNodeEnabled;
    game->calcNode = &node;
    globals.keep(g_gameInf);
    g_gameInf = game;
    deal({4, 16});
    hand->rebuildIcons();
    SprtInf* picture = hand->cardSprites[1].findDescendant(7, 0);
    ASSERT_TRUE(picture);
    // Fading starts left of x -96 and below y 368, so (-100, 368) and (-96, 400) do not start it.
    // Once faded, the cards stay so at (-90, 360), while x -79 or y 351 ends it.
    struct Step {
        float x, y;
        int faded;
    } steps[] = {{-100, 368, 0}, {-100, 369, 1}, {-90, 360, 1}, {-79, 360, 0},
                 {-97, 400, 1},  {-97, 351, 0},  {-96, 400, 0}};
    for (const Step& st : steps) {
        player().pos = Vec3Inf{st.x, st.y, 0};
        AbilityInf::update(hand);
        EXPECT_EQ(hand->cardsFaded, st.faded) << st.x << " " << st.y;
        // Alpha is the top byte of the colour. It must be 48 on the same update that sets
        // cardsFaded, with no frames between.
        if (st.faded) {
            EXPECT_EQ(picture->color >> 24, 48u) << "faded at once";
        }
    }
    // Seven steps made seven ticks; the four changes of state did not restart the timer.
    EXPECT_EQ(hand->fadeTimer.current, 7);
    g_gameInf = nullptr;
}

TEST_F(AbilityTest, TheDigestFollowsTheHeldCards)
{
    auto digest = [&] {
        StateHash h;
        hand->hashState(h);
        return h.h;
    };
    deal({1, 2});
    const uint64_t a = digest();
    deal({2, 1});
    EXPECT_NE(digest(), a) << "the order counts";
    deal({1, 2});
    EXPECT_EQ(digest(), a);
    // Applying clears the pending flag while ids and order stay the same, so only the flags can
    // change the digest.
    hand->cardsApplyOnce();
    EXPECT_NE(digest(), a) << "flags count";
}

} // namespace

/*
 * Sets up and clears away what the card tests share. SetUp offers the demo files first, then
 * creates the hand, which must find them to come up loaded, and last gives side 0's player a shot
 * table, sprites and a place. deal refills the hand through addCard, which answers a count above 0
 * on success.
 */
#include "player/ability_support.h"

#include "core/sprite/sprtctrl.h"
#include "demo/demo_ability.h"
#include "demo/demo_players.h"
#include "game/player/shtformat.h"

#include <gtest/gtest.h>

void AbilityTest::SetUp()
{
    GameTest::SetUp();
    loadShotFiles();
    putDataFiles({{"pl00.anm", demoPlayerAnm(0)},
                  {"ability.anm", demoAbilityAnm()},
                  {"abcard.anm", demoAbilityCardAnm()},
                  {"abmenu.anm", demoAbilityMenuAnm()}});
    ASSERT_TRUE(loadAnimNow(9, "pl00.anm"));
    hand = AbilityInf::create(0);
    ASSERT_TRUE(hand);
    ASSERT_EQ(hand->loaded, 1);
    PlayerInf& p = player();
    const std::vector<uint8_t> bytes = demoShotTable(0);
    // On the heap: the player owns its table and deletes it when it goes.
    p.shotTable = new ShotTableInf();
    std::string reason;
    ASSERT_TRUE(parseShotTable(bytes.data(), bytes.size(), *p.shotTable, &reason)) << reason;
    p.mainSprites = p.shotSprites = g_sprtCtrl->group(9);
    p.shots.init(0, p.shotTable);
    p.fixedPos[0] = 0;
    p.fixedPos[1] = 300 * kPlayerFixedOne;
    p.pos = Vec3Inf{0, 300, 0};
    status().bombsCap = 7;
}

void AbilityTest::TearDown()
{
    // Shots in flight point at options and sprite groups, so they are cleared while both still
    // exist.
    players[0]->shots.reset();
    delete hand;
    GameTest::TearDown();
}

void AbilityTest::deal(std::initializer_list<int> ids)
{
    hand->resetCards(0, nullptr);
    for (int id : ids)
        ASSERT_GT(hand->addCard(id, 0), 0) << id;
}

void AbilityTest::buildGame()
{
    hand->cardsOnRemove();
    hand->cardsOnEventA();
}

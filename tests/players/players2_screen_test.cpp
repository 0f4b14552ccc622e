// A two-player versus game on the demo data, steered through the sides'
// button words: the charge gauge's bars and level labels, the attack its
// release sends with the warning on the rival's half, the bomb's ring and the
// combo's count on screen; and the charge, cut-in, bomb and spell card
// declaration sounds in the sound sink.
#include "players_support.h"
#include "screen_support.h"

#include "core/pad.h"
#include "core/sound.h"
#include "draw_device_support.h"
#include "game/player/aura.h"
#include "game/player/bomb.h"
#include "game/player/card.h"
#include "game/enemy/enemy.h"
#include "game/player/extraattack.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kGaugeLeft = 52;        // side 0's gauge starts here on screen
constexpr float kGaugeStep = 0.0896f; // pixels per point of charge
constexpr int kBarTop = 451, kBarBottom = 462;
constexpr uint32_t kChargeBar = 0xFFE040;   // the demo gauge's charge bar
constexpr uint32_t kCapacityBar = 0x6080C0; // and its capacity bar

int gaugeX(int value)
{
    return kGaugeLeft + static_cast<int>(std::lround(static_cast<float>(value) * kGaugeStep));
}

// Columns of [x0, x1) in the bars' rows where a colour covers three rows or
// more.
int barColumns(const ImageArgb& img, int x0, int x1, uint32_t rgb)
{
    int n = 0;
    for (int x = x0; x < x1; ++x)
        n += countColour(img, x, kBarTop, x + 1, kBarBottom, rgb, 40) >= 3;
    return n;
}

class PlayersTwo : public SoundMatchTest {
protected:
    void SetUp() override
    {
        SoundMatchTest::SetUp();
        prepareVersus(0, 1);
        getGameStatus()->sides[1].controlType = 0; // both sides steered here
        g_padState[1].systemOnly = 0;
        ASSERT_TRUE(startGame());
        ASSERT_TRUE(runUntil(
            [] {
                const PlayerInf* p = sideTaskRow(0)->player;
                return p && p->state == kPlayerNormal && p->playTimer.current >= 4;
            },
            600));
        for (int s = 0; s < 2; ++s) {
            SideStatusInf& st = *getSideStatus(s);
            st.gaugeMax = 2000;
            st.gaugeLevel1 = 200;
            st.skillThreshold = 500;
            st.exThreshold = 1000;
            st.bossThreshold = 1500;
            st.chargeRate = 100;
            st.exAttackLevel = st.bossAttackLevel = 0;
            st.rateC = 100;
        }
    }
    void TearDown() override
    {
        g_padState[0].current = g_padState[1].current = 0;
        SoundMatchTest::TearDown();
    }
    // Frames with the sides' button words; both players kept unharmed.
    bool play(int n, uint32_t buttons0 = 0, uint32_t buttons1 = 0)
    {
        for (int i = 0; i < n; ++i) {
            g_padState[0].current = buttons0;
            g_padState[1].current = buttons1;
            keepPlayersUnharmed();
            if (!frame())
                return false;
        }
        return true;
    }
    // Holds side 0's charge button until the gauge reaches `value`.
    bool chargeTo(int value)
    {
        return runUntil(
            [value] {
                g_padState[0].current = kButtonCharge;
                keepPlayersUnharmed();
                return sideTaskRow(0)->auraCtrl->gauge.current >= value;
            },
            400);
    }
    // Whether an enemy of the side runs the sub.
    static bool runs(int side, const char* sub)
    {
        EnemyCtrlInf* m = sideTaskRow(side)->enemyCtrl;
        for (ListLinkInf* l = m->enemies.head.next; l; l = l->next) {
            const EnemyInf* e = static_cast<const EnemyInf*>(l->node);
            if (e->store && e->mainThread.subIndex == e->store->findSub(sub))
                return true;
        }
        return false;
    }
    static PlayerInf& player() { return *sideTaskRow(0)->player; }
};

TEST_F(PlayersTwo, TheGaugeTheAttackTheBombAndTheComboOnScreen)
{
    ASSERT_TRUE(play(2));
    const ImageArgb idle = drawFrame();
    saveShot(idle, "gauge_idle.png");
    struct Step {
        int charge;
        const char* shot;
        const char* label;
        uint32_t colour;
        int threshold;
    } const steps[] = {{600, "gauge_skill.png", "Skill", 0x80D0FF, 500},
                       {1100, "gauge_exattack.png", "Ex.Attack Lv1", 0xFFFF80, 1000},
                       {1600, "gauge_boss.png", "Boss Lv1", 0xFF8080, 1500}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        ASSERT_TRUE(chargeTo(s.charge));
        const ImageArgb img = drawFrame();
        saveShot(img, s.shot);
        // The charge bar from the gauge's left end to the charge, the
        // capacity (2000) bar on from there, the panel's plain end after it.
        const int charge = gaugeX(sideTaskRow(0)->auraCtrl->gauge.current);
        const int capacity = gaugeX(2000);
        EXPECT_GE(barColumns(img, kGaugeLeft, charge, kChargeBar), (charge - kGaugeLeft) * 9 / 10);
        EXPECT_LE(barColumns(img, charge + 3, capacity, kChargeBar), 6);
        EXPECT_GE(barColumns(img, charge + 3, capacity, kCapacityBar),
                  (capacity - charge - 3) * 8 / 10);
        EXPECT_LE(barColumns(img, capacity + 3, gaugeX(2500), kCapacityBar), 6);
        EXPECT_LE(barColumns(img, 320, 640, kChargeBar), 6) << "side 1 charges nothing";
        // The level's label over the gauge at the level's mark, none before.
        const int x = gaugeX(s.threshold);
        EXPECT_GE(countColour(img, x - 36, 446, x + 36, 458, s.colour, 24) -
                      countColour(idle, x - 36, 446, x + 36, 458, s.colour, 24),
                  10);
    }

    // Let go at the boss level (no attack of the side tracked on the rival's
    // field): the boss attack on the rival's field, the break enemy at the
    // player, and the warning on the rival's half.
    for (int32_t& id : sideTaskRow(1)->enemyCtrl->linkedIds)
        id = 0;
    ASSERT_TRUE(play(1));
    EXPECT_EQ(getSideStatus(0)->bossAttackCount, 1);
    EXPECT_TRUE(runs(1, "BossAttack"));
    EXPECT_TRUE(runs(0, "Ecl_EtBreakLv4"));
    EXPECT_EQ(sideTaskRow(0)->extraAttack->controller->bannerKind, 4);
    ASSERT_TRUE(play(15));
    const ImageArgb warning = drawFrame();
    saveShot(warning, "warning.png");
    // "Warning !!" in white, centred at (476, 256); the own half's band
    // holds far less white (the cut-in's frame).
    const int right = countColour(warning, 396, 246, 556, 270, 0xFFFFFF, 8);
    EXPECT_GE(right - countColour(idle, 396, 246, 556, 270, 0xFFFFFF, 8), 150);
    EXPECT_GT(right, 2 * countColour(warning, 84, 246, 244, 270, 0xFFFFFF, 8));

    // A bomb once the banner and the cut-in are gone: the character's bomb
    // sprites around the player, found by drawing the frame again without
    // them.
    ASSERT_TRUE(play(60));
    const int px = static_cast<int>(std::lround(player().pos.x)) + 164;
    const int py = static_cast<int>(std::lround(player().pos.y)) + 16;
    getSideStatus(0)->bombs = 3;
    ASSERT_TRUE(play(1, kButtonBomb));
    ASSERT_TRUE(sideTaskRow(0)->bomb->busy);
    ASSERT_TRUE(play(30));
    const ImageArgb ring = drawFrame();
    saveShot(ring, "bomb_ring.png");
    BombBaseInf* bomb = sideTaskRow(0)->bomb->bomb;
    ASSERT_TRUE(bomb);
    for (SprtID& sp : bomb->sprites)
        sp.hide();
    const ImageArgb bare = drawFrame();
    for (SprtID& sp : bomb->sprites)
        sp.show();
    // Some of the display animates as it draws: only pixels two drawings
    // with the bomb agree on count.
    const ImageArgb again = drawFrame();
    int changed = 0;
    for (int y = std::max(py - 120, 0); y < std::min(py + 120, 480); ++y)
        for (int x = std::max(px - 120, 0); x < std::min(px + 120, 640); ++x) {
            const uint32_t a = ring.at(x, y) & 0xFFFFFFu;
            changed += a == (again.at(x, y) & 0xFFFFFFu) && a != (bare.at(x, y) & 0xFFFFFFu);
        }
    EXPECT_GE(changed, 1500);

    // Once the bomb and the combos its kills made are over, a combo of five
    // hits: "5" ends at (48, 32) and "hits" starts there, both in yellow.
    ASSERT_TRUE(runUntil(
        [] {
            g_padState[0].current = 0;
            keepPlayersUnharmed();
            return !sideTaskRow(0)->bomb->busy && player().combo.shownCount == 0 &&
                   player().combo.windowTimer.current == 0;
        },
        600));
    const ImageArgb noCombo = drawFrame();
    for (int i = 0; i < 5; ++i)
        player().combo.addHit(30);
    ASSERT_TRUE(play(2));
    const ImageArgb hits = drawFrame();
    saveShot(hits, "combo_hits.png");
    auto yellow = [](const ImageArgb& img, int x0, int x1) {
        return countColour(img, x0, 10, x1, 34, 0xFFFF00, 30);
    };
    EXPECT_GE(yellow(hits, 48, 90) - yellow(noCombo, 48, 90), 15) << "hits";
    EXPECT_GE(yellow(hits, 24, 48) - yellow(noCombo, 24, 48), 15) << "the count";
}

TEST_F(PlayersTwo, TheChargeCutInAndBombSoundsReachTheSink)
{
    ASSERT_TRUE(g_soundCtrl.soundManager) << "no sound device";
    // Each sound alone: silence first, then what starts it, then the sound.
    struct Case {
        int se;
        const char* what;
    } const cases[] = {{84, "side 0 charges"},
                       {85, "side 1 charges"},
                       {77, "the cut-in of an extra attack"},
                       {49, "a bomb"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(g_soundCtrl.channels[c.se].buffer);
        // What leads up to the sound plays first, unheard.
        if (c.se == 77) {
            ASSERT_TRUE(chargeTo(1100));
        }
        OnlySound only(c.se);
        ASSERT_GE(sinkSilence(), 0) << "the sink never fell silent";
        const long long from = sinkBytes();
        switch (c.se) {
        case 84:
        case 85: {
            const uint32_t held = kButtonCharge;
            ASSERT_TRUE(play(3, c.se == 84 ? held : 0, c.se == 85 ? held : 0));
            break;
        }
        case 77:
            ASSERT_TRUE(play(1));
            EXPECT_EQ(getSideStatus(0)->exAttackCount, 1);
            ASSERT_TRUE(play(2)); // the sound system takes requests at a frame's start
            break;
        default:
            getSideStatus(0)->bombs = 3;
            ASSERT_TRUE(play(1, kButtonBomb));
            ASSERT_TRUE(sideTaskRow(0)->bomb->busy);
            ASSERT_TRUE(play(2));
            break;
        }
        const float peak = sinkPeakWithin(from, 0.05f);
        std::printf("sound %d: sink peak %.3f\n", c.se, peak);
        EXPECT_GT(peak, 0.05f);
        // Let go of everything before the next sound.
        ASSERT_TRUE(play(12));
    }
}

TEST_F(PlayersTwo, TheSpellCardDeclarationSoundReachesTheSink)
{
    ASSERT_TRUE(g_soundCtrl.soundManager) << "no sound device";
    ASSERT_TRUE(g_soundCtrl.channels[33].buffer);
    CardInf* card = sideTaskRow(1)->card;
    ASSERT_TRUE(card);
    OnlySound only(33);
    ASSERT_GE(sinkSilence(), 0) << "the sink never fell silent";
    const long long from = sinkBytes();
    // Declared as the enemy script declares one on its side.
    card->declareCard(7, "Sign", 1800, 0);
    ASSERT_TRUE(card->cardFlags & kCardRunning);
    ASSERT_TRUE(play(2)); // the sound system takes requests at a frame's start
    const float peak = sinkPeakWithin(from, 0.05f);
    std::printf("sound 33: sink peak %.3f\n", peak);
    EXPECT_GT(peak, 0.05f);
    card->endCard();
    ASSERT_TRUE(play(12));
}

} // namespace

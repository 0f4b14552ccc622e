// The charge gauge: filling while the button is held, what a release fires
// and costs, the cooldown, the markers, cancelling, and a circle aura's
// contact tests.
#include "enemy/enemy_support.h"
#include "game_support.h"

#include "core/pad.h"
#include "core/playflags.h"
#include "game/base/ascii.h"
#include "game/player/aura.h"
#include "game/chara/chara_quillet.h"
#include "game/chara/chara_wendra.h"
#include "game/player/extraattack.h"
#include "game/player/cpu.h"
#include "game/base/status.h"

#include <functional>
#include <memory>
#include <string>

namespace {

class AuraTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        globals.keep(g_gameData);
        globals.keep(g_padStates);
        globals.set(g_asciiInf, &text);
        pads[0] = pads[1] = PadStateInf{};
        g_padStates[0] = &pads[0];
        g_padStates[1] = &pads[1];
        GameStatusInf& gs = *getGameStatus();
        gs.gameMode = 2;
        gs.difficulty = 1;
        SideStatusInf* st = getSideStatus(0);
        // Quillet: every release restarts the skill timer, a skill is
        // refused with the bombs at their cap.
        st->character = kCharacter;
        st->bombs = 0;
        st->bombsCap = 7;
        st->gaugeMax = 2500;
        st->gaugeLevel1 = 200;
        st->skillThreshold = 500;
        st->exThreshold = 1000;
        st->bossThreshold = 1500;
        st->chargeRate = 100;
        st->exAttackLevel = st->bossAttackLevel = 0;
        st->exAttackCount = st->bossAttackCount = st->skillCount = 0;
        st->rateB = 100;
        revive(0);
        ex.reset(ExtraAttackInf::create(0));
        aura = std::make_unique<AuraCtrlInf>();
        aura->side = 0;
        aura->row = sideTaskRow(0);
        sideTaskRow(0)->auraCtrl = aura.get();
        aura->enable();
    }
    void TearDown() override
    {
        aura.reset();
        ex.reset();
        sideTaskRow(1)->cpu = nullptr;
        GameTest::TearDown();
    }
    // n frames of the gauge with the charge button held or not.
    void run(int n, bool held)
    {
        for (int i = 0; i < n; ++i) {
            pads[0].altCurrent = held ? uint32_t{kButtonCharge} : 0u;
            AuraCtrlInf::update(aura.get());
        }
    }
    // Charges to `value` (rate 100: 10 a frame) and lets go.
    void chargeTo(int value)
    {
        run(1 + value / 10, true);
        ASSERT_EQ(aura->gauge.current, value);
        run(1, false);
    }
    EXQuilletInf& controller() { return static_cast<EXQuilletInf&>(*ex->controller); }
    static constexpr int kCharacter = 9;

    PadStateInf pads[2];
    AsciiInf text;
    std::unique_ptr<ExtraAttackInf> ex;
    std::unique_ptr<AuraCtrlInf> aura;
};

TEST_F(AuraTest, TheGaugeFillsByTheChargeRateUpToTheCapacity)
{
    struct Case {
        int rate, frames, gauge;
    } const cases[] = {{100, 250, 2490}, {100, 251, 2500}, {100, 400, 2500},
                       {0, 300, 0},      {200, 126, 2500}, {35, 11, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        getSideStatus(0)->chargeRate = c.rate;
        timerSet(aura->gauge, 0);
        timerSet(aura->chargeTimer, 0);
        timerSet(aura->holdTimer, 0);
        run(c.frames, true);
        EXPECT_EQ(aura->gauge.current, c.gauge);
        EXPECT_EQ(aura->chargeTimer.current, c.frames - 1) << "the first held frame only counts";
        aura->gauge = TimerInf{};
        timerSet(aura->chargeTimer, 0);
    }
    // (A stop and a later play of one sound within one batch of requests
    // would cancel out: the batch is emptied between frames.)
    timerSet(aura->holdTimer, 0);
    run(1, true);
    clearSounds();
    run(1, true);
    EXPECT_EQ(soundPans(84), std::vector<int>{-520}) << "the charge sound on the first frame";
}

TEST_F(AuraTest, AReleaseFiresTheHighestLevelReachedAndPaysForIt)
{
    struct Case {
        int charge;
        bool rivalTracksAttack;
        int skills, exAttacks, bossAttacks, capacity, exLevel, bossLevel, breaks, releases;
    } const cases[] = {
        {150, false, 0, 0, 0, 2500, 0, 0, 0, 0},  // below the base: nothing, no target
        {300, false, 0, 0, 0, 2500, 0, 0, 0, 1},  // base: only the target
        {600, false, 1, 0, 0, 2200, 0, 0, 1, 1},  // skill
        {1100, false, 0, 1, 0, 1700, 1, 0, 1, 1}, // extra attack
        {1600, false, 0, 0, 1, 1200, 0, 1, 1, 1}, // boss
        {1600, true, 0, 1, 0, 1700, 1, 0, 1, 1},  // boss while one is on the rival's field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charge);
        SideStatusInf* st = getSideStatus(0);
        st->gaugeMax = 2500;
        st->skillCount = st->exAttackCount = st->bossAttackCount = 0;
        st->exAttackLevel = st->bossAttackLevel = 0;
        st->bombs = 0;
        timerSet(controller().skillTimer, -1);
        enemyCtrls[1]->linkedIds[0] = c.rivalTracksAttack ? 9 : 0;
        const int enemies = enemyCtrls[0]->enemyCount;
        timerSet(aura->holdTimer, 0);
        timerSet(aura->chargeTimer, 0);
        chargeTo(c.charge);
        EXPECT_EQ(st->skillCount, c.skills);
        EXPECT_EQ(st->exAttackCount, c.exAttacks);
        EXPECT_EQ(st->bossAttackCount, c.bossAttacks);
        EXPECT_EQ(st->gaugeMax, c.capacity);
        EXPECT_EQ(st->exAttackLevel, c.exLevel);
        EXPECT_EQ(st->bossAttackLevel, c.bossLevel);
        EXPECT_EQ(enemyCtrls[0]->enemyCount - enemies, c.breaks) << "the break enemy";
        EXPECT_EQ(controller().skillTimer.current >= 0 ? 1 : 0, c.releases) << "a release";
        EXPECT_EQ(aura->gauge.current, 0);
        EXPECT_EQ(aura->chargeTimer.current, -9) << "the release frame counts in the cooldown";
        run(9, false);
        EXPECT_EQ(aura->chargeTimer.current, 0);
    }
    enemyCtrls[1]->linkedIds[0] = 0;
}

// Both sides' managers on the demo enemy scripts.
class AuraOnDemoScripts : public AuraTest {
protected:
    void SetUp() override
    {
        AuraTest::SetUp();
        putDemoEnemyFiles();
        for (int s = 0; s < 2; ++s) {
            enemyCtrls[s].reset();
            enemyCtrls[s].reset(EnemyCtrlInf::create(s, s ? "pl01.ecl" : "pl00.ecl"));
            ASSERT_TRUE(enemyCtrls[s]);
        }
    }
    // The enemy of a side that runs the sub, or null.
    EnemyInf* running(int side, const char* sub) const
    {
        for (ListLinkInf* l = enemyCtrls[side]->enemies.head.next; l; l = l->next) {
            auto* e = static_cast<EnemyInf*>(l->node);
            if (e->mainThread.subIndex == enemyCtrls[side]->resource->findSub(sub))
                return e;
        }
        return nullptr;
    }
};

TEST_F(AuraOnDemoScripts, EachLevelMakesItsBreakEnemyAndAttackByName)
{
    struct Case {
        int charge;
        const char* breakSub;
        const char* attack; // on the rival's field
    } const cases[] = {{600, "Ecl_EtBreakLv2", nullptr},
                       {1100, "Ecl_EtBreakLv3", "ExtraAttack"},
                       {1600, "Ecl_EtBreakLv4", "BossAttack"}};
    players[0]->pos = Vec3Inf{30.0f, 380.0f, 0.0f};
    controller().motion.pos = Vec3Inf{-20.0f, 40.0f, 0.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.breakSub);
        timerSet(controller().skillTimer, -1);
        getSideStatus(0)->bombs = 0;
        getSideStatus(0)->gaugeMax = 2500;
        for (auto& m : enemyCtrls)
            m->clearAll();
        chargeTo(c.charge);
        // Where the player let go, with life 10; nothing else of a level on
        // the own field.
        ASSERT_EQ(enemyCtrls[0]->enemyCount, 1);
        const EnemyInf* b = running(0, c.breakSub);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->maxLife, 10);
        EXPECT_EQ(b->absMotion.pos.x, 30.0f);
        EXPECT_EQ(b->absMotion.pos.y, 380.0f);
        // The attack where the controller stands, with life 200.
        EXPECT_EQ(enemyCtrls[1]->enemyCount, c.attack ? 1 : 0);
        if (c.attack) {
            const EnemyInf* a = running(1, c.attack);
            ASSERT_TRUE(a);
            EXPECT_EQ(a->maxLife, 200);
            EXPECT_EQ(a->absMotion.pos.x, -20.0f);
            EXPECT_EQ(a->absMotion.pos.y, 40.0f);
        }
        run(9, false);
    }
}

TEST_F(AuraTest, ARefusedSkillCostsNothingAndTheCooldownNeedsTwoHeldFrames)
{
    timerSet(controller().skillTimer, -1);
    getSideStatus(0)->bombs = 7; // at the cap: the skill is refused
    const int enemies = enemyCtrls[0]->enemyCount;
    chargeTo(600);
    SideStatusInf* st = getSideStatus(0);
    EXPECT_EQ(st->skillCount, 0);
    EXPECT_EQ(st->gaugeMax, 2500);
    EXPECT_EQ(enemyCtrls[0]->enemyCount, enemies);
    // The release's shot tail runs on the extra-attack task, which is not
    // run here: end it so that it does not hold the charge back.
    timerSet(controller().skillTimer, -1);
    // Held through the cooldown: nothing charges until it is over, then the
    // button must be held on two frames.
    run(9, true);
    EXPECT_EQ(aura->chargeTimer.current, 0);
    EXPECT_EQ(aura->gauge.current, 0);
    run(1, true);
    EXPECT_EQ(aura->gauge.current, 0);
    run(1, true);
    EXPECT_EQ(aura->gauge.current, 10);
}

TEST_F(AuraTest, ChargingStopsForBombsSkillsDialoguesAndRoundEnds)
{
    struct Case {
        const char* what;
        std::function<void(bool)> set;
    } const cases[] = {
        {"bomb", [&](bool on) { bombs[0]->busy = on ? 1 : 0; }},
        {"skill", [&](bool on) { timerSet(controller().skillTimer, on ? 0 : -1); }},
        {"round over", [&](bool on) { playWord = on ? uint32_t{kPlayRoundOver} : 0u; }},
        {"player hit", [&](bool on) { players[0]->state = on ? kPlayerHit : kPlayerNormal; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        timerSet(aura->holdTimer, 0);
        timerSet(aura->chargeTimer, 0);
        run(5, true);
        ASSERT_EQ(aura->gauge.current, 40);
        const int capacity = getSideStatus(0)->gaugeMax;
        c.set(true);
        run(1, true);
        // A player who leaves normal play cancels without firing; anything
        // else releases below the base level (nothing fired).
        EXPECT_EQ(aura->gauge.current, 0);
        EXPECT_EQ(getSideStatus(0)->gaugeMax, capacity);
        run(20, true);
        EXPECT_EQ(aura->gauge.current, 0);
        c.set(false);
        run(20, false);
    }
}

TEST_F(AuraTest, MarkersTellWhereEachLevelStands)
{
    getSideStatus(0)->gaugeMax = 1200;
    aura->refreshGauge();
    EXPECT_EQ(aura->markerState[0], kMarkerAhead);
    EXPECT_EQ(aura->markerState[1], kMarkerAhead);
    EXPECT_EQ(aura->markerState[2], kMarkerAhead);
    EXPECT_EQ(aura->markerState[3], kMarkerBeyondCapacity);
    run(61, true);
    EXPECT_EQ(aura->gauge.current, 600);
    EXPECT_EQ(aura->markerState[0], kMarkerReached);
    EXPECT_EQ(aura->markerState[1], kMarkerReached);
    EXPECT_EQ(aura->markerState[2], kMarkerAhead);
    // The level label beside the gauge.
    bool skillShown = false;
    for (int i = 0; i < text.count; ++i)
        skillShown = skillShown || std::string(text.entries[i].text) == "Skill";
    EXPECT_TRUE(skillShown);
    text.count = 0;
    run(50, true);
    bool exShown = false;
    for (int i = 0; i < text.count; ++i)
        exShown = exShown || std::string(text.entries[i].text) == "Ex.Attack Lv1";
    EXPECT_TRUE(exShown);
}

TEST_F(AuraTest, StoryReleasesOfSideZeroFeedTheOpponent)
{
    getGameStatus()->gameMode = 0;
    CPUInf cpu;
    cpu.side = 1;
    cpu.story = new CPUStoryInf;
    sideTaskRow(1)->cpu = &cpu;
    struct Case {
        int charge, story;
    } const cases[] = {{300, 0}, {600, 50}, {1100, 300}, {1600, 350}};
    for (const Case& c : cases) {
        cpu.story->attackCharge = 0;
        getSideStatus(0)->gaugeMax = 2500;
        timerSet(controller().skillTimer, -1);
        getSideStatus(0)->bombs = 0;
        timerSet(aura->holdTimer, 0);
        timerSet(aura->chargeTimer, 0);
        chargeTo(c.charge);
        EXPECT_EQ(cpu.story->attackCharge, c.story) << c.charge;
        run(9, false);
    }
}

TEST_F(AuraTest, ACircleAuraAnswersOnlyWhileCharging)
{
    ASSERT_TRUE(aura->aura);
    // Wendra's circle on the player, 1 to 56 over 10 frames.
    delete aura->aura;
    aura->aura = g_auraFactories[16](0);
    const Vec3Inf top{0.0f, 0.0f, 0.0f};
    EXPECT_EQ(aura->hitTestPoint(&top, 5.0f), 0) << "no charge: no contact";
    players[0]->pos = Vec3Inf{0.0f, 300.0f, 0.0f};
    run(12, true); // 10 frames of growth after the first held frame
    auto& circle = static_cast<AuraWendraInf&>(*aura->aura);
    EXPECT_FLOAT_EQ(circle.radius, 56.0f);
    struct Case {
        float x, y, r;
        int hit;
    } const cases[] = {
        {0, 366, 10, 1}, // (56 + 10)^2 = 66^2
        {0, 367, 10, 0},
        {39, 339, 0, 1}, // 39^2 + 39^2 < 56^2
        {40, 340, 0, 0},
    };
    for (const Case& c : cases) {
        const Vec3Inf p{c.x, c.y, 0.0f};
        EXPECT_EQ(aura->hitTestPoint(&p, c.r), c.hit) << c.x << " " << c.y;
    }
    // A rectangle along x, 100 long and 10 wide.
    const Vec3Inf beside{0.0f, 300.0f + 56.0f + 4.0f, 0.0f};
    EXPECT_EQ(aura->hitTestRect(&beside, 0.0f, 100.0f, 10.0f), 1);
    const Vec3Inf away{0.0f, 300.0f + 56.0f + 6.0f, 0.0f};
    EXPECT_EQ(aura->hitTestRect(&away, 0.0f, 100.0f, 10.0f), 0);
    const Vec3Inf corner{40.0f + 50.0f, 300.0f - 20.0f - 5.0f, 0.0f};
    EXPECT_EQ(aura->hitTestRect(&corner, 0.0f, 100.0f, 10.0f), 1) << "a corner 20 by 40 away";
    // Without an aura object no test reaches it.
    AuraInf* kept = aura->aura;
    aura->aura = nullptr;
    const Vec3Inf inside{0.0f, 300.0f, 0.0f};
    EXPECT_EQ(aura->hitTestPoint(&inside, 5.0f), 0);
    EXPECT_EQ(aura->hitTestRect(&inside, 0.0f, 10.0f, 10.0f), 0);
    AuraCtrlInf::draw(aura.get());
    aura->aura = kept;
}

} // namespace

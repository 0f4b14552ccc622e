// The story opponent's scripts: each stage's steps with the charge they
// need, the waits for the field to clear, and the attacks they send.
#include "game_support.h"

#include "game/player/cpu.h"
#include "game/player/extraattack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Side 1's controller, recording what the script sends: "extra@<level the
// side had then>", "boss <n>" or "flagged <n>".
class RecordingController : public ExtraAttackCharaBaseInf {
public:
    // The level is read at the moment of the call, so the label shows whether a step raised it
    // before sending.
    int spawnExtraAttack() override
    {
        sent.push_back("extra@" + std::to_string(getSideStatus(1)->exAttackLevel));
        return 0;
    }
    int spawnBossAttack(int level) override
    {
        // The flag sits on the rival's enemy control, side 0, and is cleared here so that the next
        // boss attack is labelled by its own flag and not by this one's.
        EnemyCtrlInf* rival = sideTaskRow(0)->enemyCtrl;
        const bool flagged = rival->storyAttackFlag != 0;
        rival->storyAttackFlag = 0;
        sent.push_back((flagged ? "flagged " : "boss ") + std::to_string(level));
        return 0;
    }
    // Waiting steps ask this before they send; a test sets onField to hold them back.
    bool anySlotActive() override { return onField; }

    std::vector<std::string> sent;
    bool onField = false;
};

class CpuStoryTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        getGameStatus()->gameMode = 0;
        // The created object comes with a controller of its own, which is deleted before the
        // recorder takes its place. extra->controller and rec then point to the same recorder.
        extra.reset(ExtraAttackInf::create(1));
        delete extra->controller;
        extra->controller = rec = new RecordingController;
    }
    void TearDown() override
    {
        // Released before the base fixture, in the reverse order of SetUp.
        extra.reset();
        GameTest::TearDown();
    }
    // A story CPU on side 1 for the stage at the difficulty.
    std::unique_ptr<CPUInf> storyCpu(int stage, int difficulty)
    {
        // Stage and difficulty must be in place before init, which creates a script only for some
        // stages. The level goes back to 0 so that the labels of each script count from there.
        getGameStatus()->difficulty = difficulty;
        getGameStatus()->stage = stage;
        getSideStatus(1)->exAttackLevel = 0;
        auto cpu = std::make_unique<CPUInf>();
        EXPECT_EQ(cpu->init(1), 0);
        rec->sent.clear();
        return cpu;
    }
    // Runs the script once and returns only what that call sent; an empty list means the step is
    // still waiting or the script is over.
    std::vector<std::string> run(CPUInf& cpu)
    {
        rec->sent.clear();
        cpu.story->run();
        return rec->sent;
    }

    std::unique_ptr<ExtraAttackInf> extra;
    RecordingController* rec = nullptr;
};

using Sent = std::vector<std::string>;

// One step: the charge it takes, whether it also waits for a clear field, and what it then sends.
struct StepCase {
    int charge;
    bool wait;
    Sent sent; // at difficulty 2
};

// The six scripts as the stages define them.
const std::vector<StepCase> kScripts[6] = {
    {{300, false, {"extra@0"}},
     {300, false, {"extra@0"}},
     {400, true, {"boss 1"}},
     {200, true, {"flagged 4"}}},
    {{300, false, {"extra@0"}},
     {300, false, {"extra@1"}},
     {500, true, {"boss 2"}},
     {400, true, {"flagged 5"}}},
    {{300, false, {"extra@0"}},
     {300, false, {"extra@1"}},
     {500, true, {"boss 2"}},
     {300, false, {"extra@2"}},
     {600, true, {"flagged 6"}}},
    {{300, false, {"extra@0"}},
     {350, false, {"extra@1"}},
     {500, true, {"boss 1"}},
     {300, false, {"extra@2"}},
     {500, true, {"boss 3"}},
     {300, true, {"flagged 6"}}},
    {{300, false, {"extra@0"}},
     {300, false, {"boss 1"}},
     {150, true, {"extra@2"}},
     {300, true, {"extra@3"}},
     {300, false, {"boss 4"}},
     {300, true, {"extra@4"}},
     {100, true, {"flagged 7"}}},
    {{300, false, {"extra@0"}},
     {200, false, {"boss 0"}},
     {200, false, {"boss 2"}},
     {200, true, {"extra@2"}},
     {200, true, {"extra@3"}},
     {400, false, {"extra@4"}},
     {200, false, {"boss 3"}},
     {300, true, {"boss 12"}},
     {100, true, {"flagged 16"}}},
};

TEST_F(CpuStoryTest, EachStageFollowsItsScript)
{
    for (int stage = 1; stage <= 6; ++stage) {
        auto cpu = storyCpu(stage, 2);
        ASSERT_TRUE(cpu->story) << stage;
        const std::vector<StepCase>& steps = kScripts[stage - 1];
        for (size_t i = 0; i < steps.size(); ++i) {
            const StepCase& s = steps[i];
            const std::string where =
                "stage " + std::to_string(stage) + " step " + std::to_string(i);
            // One short of the need, such as 299 for 300, must send nothing and leave the step
            // pending, or the next run would not find it.
            cpu->story->attackCharge = s.charge - 1;
            EXPECT_EQ(run(*cpu), Sent{}) << where << ": short of charge";
            cpu->story->attackCharge = s.charge;
            // With the field occupied, a step that doesn't wait sends anyway. A waiting one keeps
            // its charge, so the second run below sends without a refill.
            rec->onField = true;
            EXPECT_EQ(run(*cpu), s.wait ? Sent{} : s.sent) << where;
            rec->onField = false;
            if (s.wait) {
                EXPECT_EQ(run(*cpu), s.sent) << where << " once the field is clear";
            }
            // state is the index of the next step, so finishing step i leaves i + 1.
            EXPECT_EQ(cpu->story->state, static_cast<int>(i) + 1) << where;
            EXPECT_EQ(cpu->story->attackCharge, 0) << where;
        }
        // More than any step needs, so only the end of the script can explain the silence.
        cpu->story->attackCharge = 10000;
        EXPECT_EQ(run(*cpu), Sent{}) << "stage " << stage << ": the script is over";
        // Only extra attacks are counted, not boss ones: stage 5 has seven steps but a count of 4.
        EXPECT_EQ(getSideStatus(1)->exAttackCount,
                  static_cast<int>(std::count_if(
                      steps.begin(), steps.end(),
                      [](const StepCase& s) { return s.sent[0].rfind("extra", 0) == 0; })))
            << stage;
        // The side's counters outlive each CPU and storyCpu resets only the level, so without this
        // the next stage would start from this one's count.
        getSideStatus(1)->exAttackCount = 0;
        getSideStatus(1)->bossAttackCount = 0;
    }
}

TEST_F(CpuStoryTest, ChargeComesFromTheHumanAndIsSpentWhole)
{
    auto cpu = storyCpu(1, 2);
    // A boss-level charge of the human: the step of 300 goes at once, the
    // rest is lost.
    cpu->addStoryCharge(350);
    EXPECT_EQ(run(*cpu), Sent{"extra@0"});
    EXPECT_EQ(cpu->story->attackCharge, 0);
    EXPECT_EQ(cpu->story->state, 1);

    cpu->addStoryCharge(20000);
    EXPECT_EQ(cpu->story->attackCharge, 10000) << "clamped";

    // Nothing gathers while the attack sent last is alive on the human's
    // field, and again once it is gone.
    cpu->story->attackCharge = 0;
    EnemyInf* attack = placeEnemy(0, 4242);
    // The link is never cleared by the test: after the delete, the enemy's absence alone lets
    // charge gather again.
    enemyCtrls[0]->linkedIds[0] = attack->id;
    cpu->addStoryCharge(300);
    EXPECT_EQ(cpu->story->attackCharge, 0);
    delete attack;
    cpu->addStoryCharge(300);
    EXPECT_EQ(cpu->story->attackCharge, 300);

    // Outside story stages 1..6 there is no script and nothing gathers.
    for (const int stage : {0, 7}) {
        auto other = storyCpu(stage, 2);
        EXPECT_FALSE(other->story) << stage;
        other->addStoryCharge(300);
    }
}

TEST_F(CpuStoryTest, WaitingStepsHoldTheirChargeUntilTheFieldClears)
{
    for (const int difficulty : {0, 3}) {
        auto cpu = storyCpu(6, difficulty);
        // Jumps to the eighth step, listed above as "boss 12" for difficulty 2. Its level is 10
        // plus the difficulty, so 10 and 13 are expected here.
        cpu->story->state = 7;
        cpu->story->attackCharge = 10000;
        rec->onField = true;
        for (int f = 0; f < 5; ++f)
            EXPECT_EQ(run(*cpu), Sent{});
        EXPECT_EQ(cpu->story->attackCharge, 10000);
        rec->onField = false;
        EXPECT_EQ(run(*cpu), Sent{"boss " + std::to_string(10 + difficulty)});
    }
    // Stage 5's third step raises the level by 2, stopping at 7, before it
    // sends its extra attack.
    auto cpu = storyCpu(5, 1);
    // 6 + 2 would be 8, so the label must show the cap of 7. The step also waits for a clear
    // field, which the loop above left behind.
    getSideStatus(1)->exAttackLevel = 6;
    cpu->story->state = 2;
    cpu->story->attackCharge = 150;
    EXPECT_EQ(run(*cpu), Sent{"extra@7"});
}

TEST_F(CpuStoryTest, StageFourAtDifficultyTwoSendsSixAttacks)
{
    auto cpu = storyCpu(4, 2);
    Sent all;
    for (int f = 0; f < 20; ++f) {
        // 1000 covers the dearest step of this stage, 500, so each run completes one step. Six
        // frames finish the script and the other 14 must add nothing.
        cpu->addStoryCharge(1000);
        for (const std::string& s : run(*cpu))
            all.push_back(s);
    }
    EXPECT_EQ(all, (Sent{"extra@0", "extra@1", "boss 1", "extra@2", "boss 3", "flagged 6"}));
}

TEST_F(CpuStoryTest, ADifficultyBeyondTheTableUsesUpItsStepsSilently)
{
    auto cpu = storyCpu(1, 4);
    // The third step is a boss attack needing 400. With no entry for difficulty 4 it sends
    // nothing, yet it advances and spends its charge, so the script can't stall there.
    cpu->story->state = 2;
    cpu->story->attackCharge = 400;
    EXPECT_EQ(run(*cpu), Sent{});
    EXPECT_EQ(cpu->story->state, 3);
    EXPECT_EQ(cpu->story->attackCharge, 0);
    // Extra attacks depend on no difficulty.
    cpu->story->state = 0;
    cpu->story->attackCharge = 300;
    EXPECT_EQ(run(*cpu), Sent{"extra@0"});
}

TEST_F(CpuStoryTest, TheStoryOpponentsGaugeGrowsByDifficulty)
{
    struct Case {
        int difficulty, rate;
    } const cases[] = {{0, 10}, {1, 15}, {2, 50}, {3, 100}, {4, 77}};
    for (const Case& c : cases) {
        // 77 is a marker set anew for each case: difficulties 0 to 3 overwrite it, while 4 leaves
        // it as it was.
        getSideStatus(1)->rateD = 77;
        auto cpu = storyCpu(2, c.difficulty);
        EXPECT_EQ(getSideStatus(1)->getItemGaugeRate(), c.rate) << c.difficulty;
    }
    // Versus sides keep theirs.
    getGameStatus()->gameMode = 2;
    getSideStatus(1)->rateD = 77;
    // Only the effect of init matters, so the CPU is dropped at once. In story mode the same call
    // would have set 10.
    storyCpu(2, 0);
    EXPECT_EQ(getSideStatus(1)->rateD, 77);
}

} // namespace

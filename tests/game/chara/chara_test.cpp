// The characters Vaneli, Korrin and Tembra run headless: their bombs
// (duration, size, areas, cancels), auras (growth, contact tests), the
// point-bank launches with their draws, the flights and their landings, and
// the skills.
#include "field/bullet_support.h"

#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "game/base/status.h"
#include "game/chara/chara_korrin.h"
#include "game/chara/chara_tembra.h"
#include "game/chara/chara_vaneli.h"
#include "game/field/hit.h"
#include "game/player/extraattack.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "demo/demo_players.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace chara;

namespace {

// Runs three characters, numbered 0 to 2 (Vaneli, Korrin, Tembra), update by update and compares
// sizes, positions, states and sounds with worked-out values. The fixture fills both sides' status
// and owns the hit controllers and extra attacks; a test writes the character first, then starts a
// bomb or calls make(), and steps with runBomb() or runEx(). Launches are read back through
// objects() and hit areas through areas(), both newest first. Random launches are checked by
// repeating the draws on a copy of the generator, so the order of the calls there is part of the
// test.
class CharaTest : public BulletTest {
protected:
    void SetUp() override
    {
        BulletTest::SetUp();
        globals.keep(g_gameData);
        GameStatusInf& gs = *getGameStatus();
        gs.gameMode = 2;
        gs.difficulty = 1;
        for (int s = 0; s < 2; ++s) {
            hits[s] = HitCtrlInf::create(s);
            SideStatusInf* st = getSideStatus(s);
            st->gaugeMax = 2500;
            st->gaugeLevel1 = 400;
            st->rateB = 100;
            st->rateC = 100;
            st->bombs = 3;
            st->bombsCap = 7;
            revive(s);
        }
        players[0]->pos = Vec3Inf{-40.0f, 380.0f, 0.0f};
        players[1]->pos = Vec3Inf{70.0f, 360.0f, 0.0f};
    }
    void TearDown() override
    {
        for (auto& x : ex)
            x.reset();
        for (HitCtrlInf*& h : hits) {
            delete h;
            h = nullptr;
        }
        BulletTest::TearDown();
    }
    void character(int c)
    {
        getSideStatus(0)->character = c;
        getSideStatus(1)->character = c;
    }
    // Replaces the side's extra attack. The new one is created before reset() destroys the old
    // one, and references from an earlier make() end with the old one.
    ExtraAttackInf& make(int side = 0)
    {
        ex[side].reset(ExtraAttackInf::create(side));
        return *ex[side];
    }
    void runEx(int n, int side = 0)
    {
        for (int i = 0; i < n; ++i)
            ExtraAttackInf::update(ex[side].get());
    }
    void runBomb(int n)
    {
        for (int i = 0; i < n; ++i)
            BombInf::update(bombs[0].get());
    }
    // The areas side 0 added, newest first.
    std::vector<HitInf*> areas()
    {
        std::vector<HitInf*> out;
        for (ListLinkInf* l = hits[0]->active.head.next; l; l = l->next)
            out.push_back(static_cast<HitInf*>(l->node));
        return out;
    }
    template <typename T> std::vector<T*> objects(int side = 0)
    {
        std::vector<T*> out;
        for (ListLinkInf* l = ex[side]->controller->objects.head.next; l; l = l->next)
            out.push_back(static_cast<T*>(static_cast<ExtraAttackBaseInf*>(l->node)));
        return out;
    }
    int stateOfBulletAt(float x, float y)
    {
        // A missing bullet gives -1 instead of a state.
        BulletDataInf* b = fireOne(one(x, y, 0.0f, 0.0f));
        return b ? b->state : -1;
    }

    HitCtrlInf* hits[2] = {};
    std::unique_ptr<ExtraAttackInf> ex[2];
};

// ---- bombs ------------------------------------------------------------------------

TEST_F(CharaTest, BombsLastAndGrowByCapacityAndPercent)
{
    // The sizes grow linearly with the capacity: Vaneli's radius is 128 + 140 * capacity / 2500,
    // so 1250 gives 198, and the thickness goes from 16 to 36 in the same way. The duration is
    // multiplied by the percent, so 155 at 200 percent becomes 310.
    struct Case {
        int chara, capacity, percent, duration;
        float sizeA, sizeB; // Vaneli and Tembra radius and thickness, Korrin half-width
    } const cases[] = {
        {0, 2500, 100, 155, 268, 36}, {0, 1250, 100, 120, 198, 26}, {0, 0, 100, 120, 128, 16},
        {0, 2500, 200, 310, 268, 36}, {1, 2500, 100, 155, 56, 0},   {1, 0, 200, 240, 16, 0},
        {2, 2500, 100, 120, 352, 48}, {2, 0, 200, 240, 128, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chara) + " G " + std::to_string(c.capacity) + " P " +
                     std::to_string(c.percent));
        character(c.chara);
        SideStatusInf* st = getSideStatus(0);
        st->gaugeMax = c.capacity;
        st->rateC = c.percent;
        bombs[0]->startBomb();
        BombBaseInf* b = bombs[0]->bomb;
        ASSERT_TRUE(b);
        EXPECT_EQ(b->duration, c.duration);
        if (c.chara == 1) {
            auto* k = dynamic_cast<BombKorrinInf*>(b);
            ASSERT_TRUE(k);
            EXPECT_FLOAT_EQ(k->beamHalfWidth.end, c.sizeA);
        } else {
            const InterpInf<float>& r = c.chara == 0 ? static_cast<BombVaneliInf*>(b)->ringRadius
                                                     : static_cast<BombTembraInf*>(b)->ringRadius;
            const InterpInf<float>& w = c.chara == 0
                                            ? static_cast<BombVaneliInf*>(b)->ringThickness
                                            : static_cast<BombTembraInf*>(b)->ringThickness;
            EXPECT_NEAR(r.end, c.sizeA, 0.01f);
            EXPECT_NEAR(w.end, c.sizeB, 0.01f);
        }
        // The capacity drains to 0, the player stays protected, and 10
        // frames after the duration the bomb ends with the base level.
        st->gaugeLevel1 = 400;
        // Stops one frame short, so that the drained gauge and the end sound can be tied to the
        // frame that reaches the duration. The sound list must then hold exactly one entry, which
        // also rules out an earlier play.
        runBomb(c.duration - 1);
        EXPECT_EQ(players[0]->invincibleTimer.current, 40);
        runBomb(1);
        EXPECT_EQ(st->gaugeMax, 0);
        EXPECT_EQ(soundPans(44), std::vector<int>{0}) << "the end sound at the duration";
        clearSounds();
        runBomb(9);
        ASSERT_TRUE(bombs[0]->bomb);
        runBomb(1);
        EXPECT_FALSE(bombs[0]->bomb);
        EXPECT_EQ(bombs[0]->busy, 0);
        EXPECT_EQ(st->gaugeMax, 400);
    }
}

TEST_F(CharaTest, AFastGameStillEndsEveryBomb)
{
    // At twice the speed the timer steps over the duration's frame.
    g_gameSpeed = 2.0f;
    for (int c : {0, 1, 2}) {
        SCOPED_TRACE(c);
        character(c);
        getSideStatus(0)->gaugeMax = 2500;
        bombs[0]->startBomb();
        clearSounds();
        // Read before the loop, because the bomb no longer exists when the bound is checked.
        const int d = bombs[0]->bomb->duration;
        int frames = 0;
        // The limit of 400 keeps a bomb that fails to end from hanging the test.
        while (bombs[0]->bomb && frames < 400) {
            runBomb(1);
            ++frames;
        }
        EXPECT_FALSE(bombs[0]->bomb);
        // Ten frames follow the duration and two pass per update: a duration of 155 allows 165 / 2
        // + 2 = 84 updates in whole numbers. The 2 leaves room for rounding at the steps.
        EXPECT_LE(frames, (d + 10) / 2 + 2);
        EXPECT_EQ(soundPans(44).size(), 1u) << "the ending ran once";
    }
    g_gameSpeed = 1.0f;
}

TEST_F(CharaTest, BombAreasCancelAndHitWhereTheirPartDrawsThem)
{
    struct Case {
        int chara;
        float inX, inY, outX, outY; // bullets relative to the player at the start
    } const cases[] = {
        {0, 100, 0, 0, -200},    // a ring around the player
        {1, 20, -350, 50, -350}, // a beam 2w across, the whole height
        {2, 0, -100, 0, -300},   // a ring where the bomb began
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chara);
        character(c.chara);
        getSideStatus(0)->gaugeMax = 2500;
        const Vec3Inf at = players[0]->pos;
        bombs[0]->startBomb();
        runBomb(60);
        // The two bullets are fired after 60 frames of growth and differ only in position, so the
        // single update that follows decides by place alone.
        BulletDataInf* in = fireOne(one(at.x + c.inX, at.y + c.inY, 0.0f, 0.0f));
        BulletDataInf* out = fireOne(one(at.x + c.outX, at.y + c.outY, 0.0f, 0.0f));
        ASSERT_TRUE(in && out);
        runBomb(1);
        EXPECT_EQ(in->state, kBulletCancelling);
        EXPECT_NE(out->state, kBulletCancelling);
        const std::vector<HitInf*> a = areas();
        ASSERT_FALSE(a.empty());
        // The newest area leads the list, so this is the one added by the update just run. Its
        // lifetime of 1 means that the bomb has to add a fresh one each frame.
        const HitInf& h = *a.front();
        EXPECT_TRUE(h.kind & kHitReportsHit);
        EXPECT_EQ(h.lifetime.current, 1);
        if (c.chara == 1) {
            EXPECT_EQ(h.shape(), kHitShapeBox);
            EXPECT_EQ(h.power, 20);
            EXPECT_FLOAT_EQ(h.motion.pos.x, at.x) << "the beam stays where it began";
            // Centred at 224 with a height of 448, the box spans y from 0 to 448 whatever the
            // player's y is.
            EXPECT_FLOAT_EQ(h.motion.pos.y, 224.0f);
            EXPECT_FLOAT_EQ(h.height, 448.0f);
            // 32 is twice the half-width of 16 that a bomb without capacity ends with, so the beam
            // must have grown past that. The 128 for the rings below is the matching radius.
            EXPECT_GT(h.width, 32.0f);
        } else {
            EXPECT_EQ(h.shape(), kHitShapeCircle);
            EXPECT_EQ(h.power, 10);
            EXPECT_GT(h.radius, 128.0f);
        }
        // Vaneli's ring follows the player; the others stay put.
        players[0]->pos.x += 30.0f;
        runBomb(1);
        const float moved = areas().front()->motion.pos.x - at.x;
        EXPECT_FLOAT_EQ(moved, c.chara == 0 ? 30.0f : 0.0f);
        players[0]->pos = at;
        delete bombs[0]->bomb;
        // areas() returns a separate vector, so releasing an area cannot disturb the loop even if
        // it leaves the active list.
        for (HitInf* x : areas())
            x->release();
    }
}

// ---- auras ------------------------------------------------------------------------

TEST_F(CharaTest, AurasGrowAndAnswerContactTests)
{
    for (int c : {0, 1, 2}) {
        SCOPED_TRACE(c);
        AuraInf* a = g_auraFactories[c](0);
        ASSERT_TRUE(a);
        a->start();
        // Tembra's aura is given 60 frames to reach its radius of 100; the other two must have
        // their full size after 20.
        const int frames = c == 2 ? 60 : 20;
        for (int i = 0; i < frames; ++i)
            a->update();
        const Vec3Inf p = players[0]->pos;
        if (c == 0) {
            EXPECT_FLOAT_EQ(static_cast<AuraVaneliInf*>(a)->radius, 64.0f);
            // The sum of the squares: 64^2 + 10^2 < 70^2 although 70 < 64 + 10.
            const Vec3Inf miss{p.x + 70, p.y, 0}, hit{p.x + 64, p.y, 0};
            // 64^2 + 10^2 is 4196, less than the 4900 of a point 70 away but more than the 4096 of
            // one 64 away.
            EXPECT_EQ(a->hitTestPoint(&miss, 10.0f), 0);
            EXPECT_EQ(a->hitTestPoint(&hit, 10.0f), 1);
        } else if (c == 1) {
            EXPECT_FLOAT_EQ(static_cast<AuraKorrinInf*>(a)->halfWidth, 14.0f);
            // The column ignores y, and the size passed with a point adds nothing: 15 away stays
            // outside a half-width of 14 even with a size of 40.
            for (float y : {0.0f, 200.0f, 447.0f}) {
                const Vec3Inf inside{p.x + 13, y, 0}, outside{p.x - 15, y, 0};
                EXPECT_EQ(a->hitTestPoint(&inside, 0.0f), 1) << y;
                EXPECT_EQ(a->hitTestPoint(&outside, 40.0f), 0) << y;
            }
            // The bar's centre is 30 away. A length of 40 brings its near end to 30 - 20 = 10,
            // inside 14, while a length of 20 leaves it at 20.
            const Vec3Inf bar{p.x + 30, 100, 0};
            EXPECT_EQ(a->hitTestRect(&bar, 0.0f, 40.0f, 4.0f), 1) << "reaches 10 into the column";
            EXPECT_EQ(a->hitTestRect(&bar, 0.0f, 20.0f, 4.0f), 0);
        } else {
            EXPECT_FLOAT_EQ(static_cast<AuraTembraInf*>(a)->radius, 100.0f);
            // The limit itself counts as contact: 10 + 100 equals the distance of 110, while 9 +
            // 100 falls one short.
            const Vec3Inf touch{p.x + 110, p.y, 0};
            EXPECT_EQ(a->hitTestPoint(&touch, 10.0f), 1) << "(q + R)^2 >= d^2";
            EXPECT_EQ(a->hitTestPoint(&touch, 9.0f), 0);
            // A long thin rectangle along x whose end is 95 away; turned
            // across, it stays 124 away.
            const Vec3Inf rect{p.x + 125, p.y, 0};
            EXPECT_EQ(a->hitTestRect(&rect, 0.0f, 60.0f, 2.0f), 1);
            EXPECT_EQ(a->hitTestRect(&rect, kPi / 2, 60.0f, 2.0f), 0);
        }
        delete a;
    }
}

TEST_F(CharaTest, TheCircleRectangleTestTakesTheCorners)
{
    const Vec3Inf c{0, 0, 0};
    // Length and width are full extents, so halves are subtracted from the distance. The first
    // case ends at 15 - 5 = 10, exactly the radius, and still counts. Of the corner cases, (7, 7)
    // gives 98, within 100, and (9, 9) gives 162. The last pair is turned a quarter, so its length
    // lies along y: 15 - 5 touches and 17 - 5 does not.
    struct Case {
        Vec3Inf p;
        float angle, length, width;
        bool hit;
    } const cases[] = {
        {{15, 0, 0}, 0, 10, 2, true},    // end within r + half length
        {{0, 14, 0}, 0, 10, 10, true},   // side within r + half width
        {{14, 14, 0}, 0, 10, 10, false}, // corner (9, 9): 9^2 + 9^2 > 10^2
        {{12, 12, 0}, 0, 10, 10, true},  // corner (7, 7)
        {{0, 15, 0}, kPi / 2, 10, 2, true}, {{0, 17, 0}, kPi / 2, 10, 2, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(circleTouchesRect(c, 10.0f, k.p, k.angle, k.length, k.width), k.hit)
            << k.p.x << " " << k.p.y << " " << k.angle;
}

// ---- the point bank and the flights ------------------------------------------------

TEST_F(CharaTest, ThePointBankLaunchesByDifficultyWithItsDrawsInOrder)
{
    // One update launches as often as the bank can pay and keeps the rest. The cost falls with the
    // difficulty: (250 - 50) / 2 = 100 at 0, 90 at 1, and 80 at both 3 and 7.
    struct Case {
        int chara, difficulty, bank, launched, left;
    } const cases[] = {{0, 3, 250, 3, 10}, {1, 3, 250, 3, 10}, {2, 3, 250, 3, 10},
                       {0, 0, 250, 2, 50}, {2, 1, 180, 2, 0},  {1, 7, 170, 2, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chara) + " difficulty " + std::to_string(c.difficulty));
        character(c.chara);
        getGameStatus()->difficulty = c.difficulty;
        ExtraAttackInf& x = make();
        x.pointBank = c.bank;
        x.pointOrigin = Vec3Inf{10.0f, 300.0f, 0.0f};
        // Taken before the update, the copy yields the same numbers as the launches drew. The
        // calls below must keep the launches' order, as a swapped pair would shift every later
        // value.
        RandInf copy = g_randGame;
        runEx(1);
        EXPECT_EQ(x.objectCount, c.launched);
        EXPECT_EQ(x.pointBank, c.left);
        // Linked first: the newest leads the list.
        std::vector<CharaFlightInf*> got = objects<CharaFlightInf>();
        ASSERT_EQ(static_cast<int>(got.size()), c.launched);
        for (int i = 0; i < c.launched; ++i) {
            // With three launches, the first one made is got[2], so the index runs backwards to
            // follow the draws.
            const CharaFlightInf& f = *got[c.launched - 1 - i];
            float lx, ly;
            if (c.chara == 2) {
                const float r = randUnit(copy);
                // Even launches go to the left edge and odd ones to the right: with r from 0 to 1,
                // x runs from -148 to -116 or from 148 to 116.
                lx = (i & 1) ? 148.0f - 32.0f * r : 32.0f * r - 148.0f;
                ly = 20.0f * randUnit(copy);
            } else {
                ly = 60.0f * randUnit(copy);
                lx = 160.0f * randSignedUnit(copy);
                // Korrin's launch makes Vaneli's two draws as well and then a third for x. The
                // first two results are overwritten, but the draws must stay or the copy falls out
                // of step.
                if (c.chara == 1) {
                    lx = 120.0f * randSignedUnit(copy);
                    ly = 448.0f;
                }
            }
            const int spread = c.chara == 2 ? 80 : 100, base = c.chara == 2 ? 80 : 60;
            // Gives 60 to 159 frames, or 80 to 159 for Tembra.
            const int d = rand16(copy) % spread + base;
            // Declarators in one declaration are evaluated from left to right, so r1 is surely the
            // earlier draw. As arguments of one call the two would have no fixed order.
            const float r1 = randSignedUnit(copy), r2 = randSignedUnit(copy);
            EXPECT_FLOAT_EQ(launchFloat(f.params, 3), lx) << i;
            EXPECT_FLOAT_EQ(launchFloat(f.params, 4), ly) << i;
            EXPECT_EQ(f.flightDuration, d) << i;
            EXPECT_FLOAT_EQ(f.interp.startTangent.x, 100.0f * r1);
            EXPECT_FLOAT_EQ(f.interp.endTangent.x, 100.0f * r2);
            EXPECT_FLOAT_EQ(f.interp.startTangent.y, c.chara == 2 ? 200.0f : -400.0f);
            // Field positions are shifted by 164 on side 0 and by 476 on side 1, with 16 added to
            // y, so an origin of 10 starts at 174.
            EXPECT_FLOAT_EQ(f.interp.start.x, 10.0f + 164.0f) << "from the own field";
            EXPECT_FLOAT_EQ(f.interp.end.x, lx + 476.0f) << "to the rival's";
            EXPECT_FLOAT_EQ(f.interp.end.y, ly + 16.0f);
        }
        EXPECT_EQ(copy.state, g_randGame.state) << "no other draw";
    }
}

TEST_F(CharaTest, FlightsLandAsEnemiesOnTheRivalsField)
{
    struct Case {
        int chara;
        const char* sub;
    } const cases[] = {{0, "ExtraAttack00"}, {1, "ExtraAttack00"}, {2, "ExAttack"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chara);
        character(c.chara);
        ExtraAttackInf& x = make();
        // At difficulty 1 a launch costs 90, so a bank of 100 makes exactly one.
        x.pointBank = 100;
        runEx(1);
        std::vector<CharaFlightInf*> got = objects<CharaFlightInf>();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_STREQ(got[0]->look->landSub, c.sub);
        const int d = got[0]->flightDuration;
        const int before = enemyCtrls[1]->enemyCount;
        // Counted after the launching update, the flight takes flightDuration more: nothing has
        // landed one update before, and the last one both adds the enemy and removes the flight.
        // The duration was copied above because the flight is gone by then.
        runEx(d - 1);
        EXPECT_EQ(enemyCtrls[1]->enemyCount, before);
        runEx(1);
        EXPECT_EQ(enemyCtrls[1]->enemyCount, before + 1);
        EXPECT_TRUE(x.controller->objects.head.next == nullptr);
        EXPECT_EQ(x.countSlots[0], 239) << "the ended flight takes a count slot";
    }
    // No enemy while the round is over.
    ExtraAttackInf& x = make();
    x.pointBank = 100;
    runEx(1);
    // The flag is set with a flight already in the air, so this covers its landing; the bank
    // filled again further down covers new launches.
    setPlayFlags(kPlayRoundOver);
    const int before = enemyCtrls[1]->enemyCount;
    // 200 updates outlast the longest possible flight of 159.
    runEx(200);
    EXPECT_EQ(enemyCtrls[1]->enemyCount, before);
    EXPECT_TRUE(x.controller->objects.head.next == nullptr);
    x.pointBank = 100;
    runEx(1);
    EXPECT_TRUE(x.controller->objects.head.next == nullptr) << "nothing launched";
}

TEST_F(CharaTest, AnOrbOutsideTheBulletTableFliesUnseen)
{
    character(0);
    ExtraAttackInf& x = make();
    // Type and colour are checked separately: a type past the table, a negative type and a colour
    // out of range each leave the sprite unbound, while the launch itself still succeeds.
    struct Case {
        int type, colour;
        bool seen;
    } const cases[] = {{44, 1, true}, {99, 1, false}, {-1, 1, false}, {44, 16, false}};
    for (const Case& c : cases) {
        EnemyParamInf b;
        b.clear();
        setLaunchWord(b, kLaunchSideWord, 0);
        setLaunchWord(b, kLaunchTypeWord, c.type);
        setLaunchWord(b, kLaunchColourWord, c.colour);
        x.controller->launch(&b);
        CharaFlightInf* f = objects<CharaFlightInf>().front();
        EXPECT_EQ(f->spriteBound, c.seen) << c.type << " " << c.colour;
    }
    // Seen or not, each flies its course and lands.
    const int before = enemyCtrls[1]->enemyCount;
    // 160 updates exceed the longest flight of 60 + 99 frames, so all four have landed, the three
    // unseen ones included.
    runEx(160);
    EXPECT_EQ(enemyCtrls[1]->enemyCount, before + 4);
}

// ---- releases and skills ------------------------------------------------------------

TEST_F(CharaTest, VanelisReleaseAndSkill)
{
    character(0);
    ExtraAttackInf& x = make();
    ExtraAttackCharaBaseInf& k = *x.controller;
    const Vec3Inf at{5, 6, 0};
    k.setTarget(&at);
    int active = 0;
    // The state is read before each update, so the first reading is frame 0 and the 21 active ones
    // are frames 0 to 20.
    for (int i = 0; i < 30; ++i, runEx(1))
        active += k.isActive();
    EXPECT_EQ(active, 21);
    // The skill: one marked object, three orbs circling, then the blast.
    EXPECT_FALSE(k.anyObjectActive());
    clearSounds();
    EXPECT_EQ(k.launchSkill(), 0);
    EXPECT_EQ(soundPans(49), std::vector<int>{0});
    EXPECT_TRUE(k.anyObjectActive()) << "marked by word 18";
    EXPECT_EQ(x.objectCount, 0) << "the skill takes no count";
    auto* s = objects<EXReigekiInf>().front();
    const Vec3Inf centre = s->motion.pos;
    EXPECT_FLOAT_EQ(centre.x, players[0]->pos.x);
    runEx(31);
    EXPECT_NEAR(s->orbitRadius.currentValue, 64.0f, 0.1f) << "spread by frame 30";
    // The first update handles frame 0, so 31 + 29 updates end with frame 59 and the next one is
    // the blast's frame.
    runEx(29);
    clearSounds();
    // Frame 60: the blast cancels within 128, its area keeps radius 64.
    BulletDataInf* in = fireOne(one(centre.x + 120, centre.y, 0.0f, 0.0f));
    BulletDataInf* out = fireOne(one(centre.x - 140, centre.y, 0.0f, 0.0f));
    ASSERT_TRUE(in && out);
    runEx(1);
    EXPECT_EQ(soundPans(44), std::vector<int>{-520});
    EXPECT_EQ(in->state, kBulletCancelling);
    EXPECT_NE(out->state, kBulletCancelling);
    const HitInf& blast = *areas().front();
    EXPECT_FLOAT_EQ(blast.radius, 64.0f);
    EXPECT_FLOAT_EQ(blast.radiusChange, 3.0f);
    EXPECT_EQ(blast.lifetime.current, 30);
    // Frame 119: 128 + 59 x 64 / 60 = 190.
    runEx(58);
    in = fireOne(one(centre.x + 130.0f, centre.y - 130.0f, 0.0f, 0.0f)); // 183.8 away
    // 205 away lies beyond the reach of about 190, while the other bullet is within it. Both are
    // outside the 128 of the blast's first frame, so the growth itself is tested.
    out = fireOne(one(centre.x, centre.y - 205.0f, 0.0f, 0.0f));
    ASSERT_TRUE(in && out);
    // The 58 updates before covered frames 61 to 118. This is frame 119, the last that still finds
    // the object; the update after it removes it.
    runEx(1);
    EXPECT_EQ(in->state, kBulletCancelling);
    EXPECT_NE(out->state, kBulletCancelling);
    ASSERT_EQ(objects<EXReigekiInf>().size(), 1u);
    runEx(1);
    EXPECT_TRUE(objects<EXReigekiInf>().empty()) << "120 frames";
    EXPECT_EQ(x.countSlots[0], 239) << "takes a count slot all the same";
    EXPECT_EQ(x.objectCount, 0);
    // While the round is over the skill is accepted and makes nothing.
    setPlayFlags(kPlayRoundOver);
    EXPECT_EQ(k.launchSkill(), 0);
    EXPECT_TRUE(objects<EXReigekiInf>().empty());
}

TEST_F(CharaTest, KorrinsSkillFansSixFlightsToTheRivalsX)
{
    character(1);
    ExtraAttackInf& x = make();
    ExtraAttackCharaBaseInf& k = *x.controller;
    clearSounds();
    EXPECT_EQ(k.launchSkill(), 0);
    EXPECT_EQ(soundPans(51), std::vector<int>{-520});
    std::vector<CharaFlightInf*> got = objects<CharaFlightInf>();
    ASSERT_EQ(got.size(), 6u);
    // Steps of 60 degrees from -90, with 210 written as -150. The second flight, at -30, gets the
    // tangent (519.6, -300).
    const float degrees[6] = {-90, -30, 30, 90, 150, -150};
    int longest = 0;
    for (int i = 0; i < 6; ++i) {
        const CharaFlightInf& f = *got[5 - i];
        const float a = degrees[i] * kPi / 180.0f;
        EXPECT_NEAR(f.interp.startTangent.x, 600.0f * std::cos(a), 0.01f) << i;
        EXPECT_NEAR(f.interp.startTangent.y, 600.0f * std::sin(a), 0.01f) << i;
        EXPECT_FLOAT_EQ(f.interp.endTangent.x, f.interp.startTangent.x);
        EXPECT_FLOAT_EQ(launchFloat(f.params, 3), players[1]->pos.x);
        EXPECT_FLOAT_EQ(launchFloat(f.params, 4), 448.0f);
        EXPECT_GE(f.flightDuration, 60);
        EXPECT_LE(f.flightDuration, 159);
        longest = std::max(longest, f.flightDuration);
    }
    const int before = enemyCtrls[1]->enemyCount;
    // launchSkill() ran outside an update, so the longest flight needs its duration plus one:
    // after this many updates at least one is still in the air.
    runEx(longest);
    EXPECT_LT(enemyCtrls[1]->enemyCount, before + 6);
    runEx(1);
    EXPECT_EQ(enemyCtrls[1]->enemyCount, before + 6);
    // A release fires its pattern once and holds for 21 frames.
    const Vec3Inf at{0, 0, 0};
    k.setTarget(&at);
    int active = 0;
    for (int i = 0; i < 30; ++i, runEx(1))
        active += k.isActive();
    EXPECT_EQ(active, 21);
}

TEST_F(CharaTest, TembrasSkillBlocksReleasesUntilItsTimerEnds)
{
    character(2);
    ExtraAttackInf& x = make();
    auto& k = static_cast<EXTembraInf&>(*x.controller);
    const Vec3Inf at{9, 9, 0};
    k.setTarget(&at);
    // skillState is 10 for a release and 11 for the skill; the checks below tell the two apart by
    // it.
    EXPECT_EQ(k.skillState, 10);
    int active = 0;
    for (int i = 0; i < 50; ++i, runEx(1))
        active += k.isActive();
    EXPECT_EQ(active, 41) << "frames 0..40";
    players[0]->pos = Vec3Inf{-12.5f, 333.3f, 0};
    EXPECT_EQ(k.launchSkill(), 0);
    EXPECT_EQ(k.skillState, 11);
    EXPECT_EQ(k.skillBusy, 1);
    // The option stores the player's position in units of 1/128: -12.5 * 128 = -1600, and 333.3 *
    // 128 = 42662.4 is kept as 42662.
    EXPECT_EQ(players[0]->options[4].current[0], -1600);
    EXPECT_EQ(players[0]->options[4].current[1], 42662);
    runEx(30);
    // An accepted release would put the state back to 10. Both the running timer and state 11 have
    // to survive the call.
    k.setTarget(&at);
    EXPECT_EQ(k.skillTimer.current, 30) << "ignored while the skill runs";
    EXPECT_EQ(k.skillState, 11);
    runEx(40);
    EXPECT_TRUE(k.isActive()) << "through frame 70";
    runEx(1);
    EXPECT_FALSE(k.isActive());
    EXPECT_EQ(k.skillBusy, 0);
    // With skillBusy back at 0 the same call is accepted again.
    k.setTarget(&at);
    EXPECT_EQ(k.skillState, 10);
}

// ---- the sprite scripts the pieces name -------------------------------------------

TEST_F(CharaTest, TheNamedScriptsRunUntilInterruptOne)
{
    struct Case {
        const char* file;
        int slot;
        std::vector<int> scripts;
    } const cases[] = {{"pl00.anm", 9, {15, 16, 19, 20}},
                       {"pl01.anm", 10, {15, 18, 23}},
                       {"pl02.anm", 11, {16, 17, 20}},
                       {"bullet.anm", 7, {61, 63, bulletTypeScript(44)}}};
    for (const Case& c : cases) {
        // Slot 7 is used as it stands, while the player files are stored and loaded here.
        // c.file[3] is the last digit of the name, so pl01.anm asks for player 1.
        if (c.slot != 7) {
            putDataFiles({{c.file, demoPlayerAnm(c.file[3] - '0')}});
            ASSERT_TRUE(loadAnimNow(c.slot, c.file));
        }
        SprtGroupInf* file = g_sprtCtrl->group(c.slot);
        ASSERT_TRUE(file);
        for (int n : c.scripts) {
            SCOPED_TRACE(std::string(c.file) + " script " + std::to_string(n));
            ASSERT_TRUE(file->hasScript(n));
            SprtInf s;
            file->startSprt(&s, n);
            int ended = 0;
            // A nonzero result from update() means that the script ended, so the loop stops at the
            // first one and the check below requires 240 frames without it.
            for (int f = 0; f < 240 && !ended; ++f)
                ended = s.update();
            EXPECT_EQ(ended, 0) << "ends by itself";
            EXPECT_TRUE(s.drawable) << "draws";
            // The bullet file's scripts serve lasers too, which stop hidden
            // on interrupt 1 instead of ending.
            if (c.slot == 7)
                continue;
            s.setInterrupt(1);
            int frames = 0;
            // The script has 60 frames to finish after the interrupt; the limit also stops the
            // loop when it does not.
            while (!ended && frames < 60) {
                ended = s.update();
                ++frames;
            }
            EXPECT_NE(ended, 0) << "goes on after interrupt 1";
            EXPECT_FALSE(demoCharaPieceScript(c.file[3] - '0', n).empty());
        }
    }
}

} // namespace

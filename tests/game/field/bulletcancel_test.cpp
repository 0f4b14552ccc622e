// Cancels and the player test: the queries and their limits and immunity,
// rewards, cancel effects, graze, hits and the charge aura.
#include "field/bullet_support.h"

#include "core/random.h"
#include "core/sprite/sprtctrl.h"
#include "game/field/effect.h"
#include "game/field/item.h"
#include "player/aura_support.h"
#include "game/player/aura.h"

#include <cmath>

namespace {

class BulletCancelTest : public BulletTest {
protected:
    // n still bullets of type 0 at (x, y).
    std::vector<BulletDataInf*> place(int n, float x, float y)
    {
        std::vector<BulletDataInf*> out;
        for (int i = 0; i < n; ++i)
            out.push_back(fireOne(one(x, y, 0, 0)));
        return out;
    }
    static int cancelled(const std::vector<BulletDataInf*>& v)
    {
        int n = 0;
        for (const BulletDataInf* b : v)
            n += b->state == kBulletCancelling;
        return n;
    }
    // Sprites in side 0's game list.
    static int sprites()
    {
        int n = 0;
        for (ListLinkInf* l = g_sprtCtrl->lists[0].game.head.next; l; l = l->next)
            ++n;
        return n;
    }
};

TEST_F(BulletCancelTest, LimitsOneAndZeroCancelOneBullet)
{
    const auto v = place(5, 0, 100);
    const Vec3Inf c{0, 100, 0};
    BulletDataInf* at = pools[0]->cancelInCircle(&c, 10, 0, 1, 0);
    EXPECT_EQ(cancelled(v), 1);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->state, kBulletCancelling);
    EXPECT_TRUE(pools[0]->cancelInCircle(&c, 10, 0, 0, 0));
    EXPECT_EQ(cancelled(v), 2);
    EXPECT_FALSE(pools[0]->cancelInCircle(&c, 10, 0, 99999, 0)) << "no limit reached";
    EXPECT_EQ(cancelled(v), 5);
    EXPECT_EQ(pools[0]->areaCancels, 5);
    pools[0]->cancelAll(0);
    EXPECT_EQ(pools[0]->areaCancels, 5) << "the round end's cancel is not an area's";
}

TEST_F(BulletCancelTest, ImmunitySurvivesEveryQueryButTwo)
{
    const Vec3Inf c{0, 100, 0};
    BulletInf& p = *pools[0];
    struct Case {
        const char* name;
        bool cancels;
        std::function<void()> query;
    } cases[] = {
        {"rect", false, [&] { p.cancelInRect(&c, 50, 50, 0, 0, 0); }},
        {"star", false, [&] { p.cancelInStar(&c, 50, 20, 0, 5, 0, 99, 0); }},
        {"ellipse", false, [&] { p.cancelInEllipse(&c, 50, 30, 0, 0, 99, 0); }},
        {"polygon", false, [&] { p.cancelInPolygon(&c, 50, 0, 6, 0, 99, 0); }},
        {"circle", false, [&] { p.cancelInCircle(&c, 50, 0, 99, 0); }},
        {"circle all", true, [&] { p.cancelInCircleAll(&c, 50, 0); }},
        {"all", true, [&] { p.cancelAll(0); }},
    };
    for (const Case& k : cases) {
        const auto plain = place(1, 0, 100);
        const auto immune = place(1, 0, 100);
        immune[0]->immuneFrames = 100;
        k.query();
        EXPECT_EQ(plain[0]->state, kBulletCancelling) << k.name;
        EXPECT_EQ(immune[0]->state, k.cancels ? kBulletCancelling : kBulletFlying) << k.name;
        plain[0]->release();
        immune[0]->release();
    }
}

TEST_F(BulletCancelTest, ShapesOfTheQueries)
{
    // Bullets of hit width 2.4 in a row along x at y = 100.
    std::vector<BulletDataInf*> row;
    for (int x = -140; x <= 140; x += 20)
        row.push_back(place(1, static_cast<float>(x), 100)[0]);
    auto hits = [&] {
        std::vector<int> xs;
        for (BulletDataInf* b : row)
            if (b->state == kBulletCancelling) {
                xs.push_back(static_cast<int>(b->pos.x));
                b->state = kBulletFlying;
            }
        return xs;
    };
    const Vec3Inf c{0, 100, 0};
    pools[0]->cancelInCircle(&c, 39, 0, 99, 0); // reaches 39 + 1.2
    EXPECT_EQ(hits(), (std::vector<int>{-40, -20, 0, 20, 40}));
    pools[0]->cancelInCircleAll(&c, 38, 0);
    EXPECT_EQ(hits(), (std::vector<int>{-20, 0, 20}));
    // A rectangle 100 long turned upright covers only the middle.
    pools[0]->cancelInRect(&c, 100, 4, kHalfPi, 0, 0);
    EXPECT_EQ(hits(), (std::vector<int>{0}));
    // An ellipse with semi-axes 61 and 5: the bullet's circle is half its width.
    pools[0]->cancelInEllipse(&c, 61, 5, 0, 0, 99, 0);
    EXPECT_EQ(hits(), (std::vector<int>{-60, -40, -20, 0, 20, 40, 60}));
    const Vec3Inf right{100, 100, 0};
    pools[0]->cancelInPolygon(&right, 25, 0, 4, 0, 99, 0);
    EXPECT_EQ(hits(), (std::vector<int>{80, 100, 120}));
    pools[0]->cancelInStar(&right, 25, 5, 0, 4, 0, 99, 0);
    EXPECT_EQ(hits(), (std::vector<int>{80, 100, 120}));
    // The rectangle query keeps to the playfield.
    BulletDataInf* off = place(1, 158, 100)[0];
    const Vec3Inf edge{150, 100, 0};
    pools[0]->cancelInRect(&edge, 30, 30, 0, 0, 0);
    EXPECT_EQ(off->state, kBulletFlying);
    EXPECT_EQ(hits(), (std::vector<int>{140}));
}

TEST_F(BulletCancelTest, ACancelAnimatesSoundsAndMovesHalfAFrame)
{
    BulletDataInf* b = fireOne(one(20, 100, 0, 4));
    b->cancel(0);
    EXPECT_EQ(b->state, kBulletCancelling);
    EXPECT_FLOAT_EQ(b->pos.x, 22.0f);
    EXPECT_EQ(soundPans(71).size(), 1u);
    EXPECT_TRUE(pools[0]->cancelSprts[b->index].get());
    EXPECT_EQ(b->age.current, 0);
    // cancelAll cancels again what is cancelling, and leaves hits alone.
    b->pos.x = 0;
    BulletDataInf* h = fireOne(one(0, 100, 0, 4));
    h->state = kBulletHit;
    pools[0]->cancelAll(0);
    EXPECT_FLOAT_EQ(b->pos.x, 2.0f);
    EXPECT_EQ(h->state, kBulletHit);
    // A frozen bullet cancels without its sprite, sound and reward, and
    // thaws so that its cancel can end.
    clearSounds();
    BulletShooter e = one(0, 100, 0, 1);
    e.ex[0].kind = kExFreeze;
    e.ex[0].a = 100;
    BulletDataInf* f = fireOne(e);
    ASSERT_TRUE(f->flags & kBulletFrozen);
    f->cancel(4);
    EXPECT_TRUE(soundPans(71).empty());
    EXPECT_EQ(pools[0]->rewardedCancels, 0);
    frame(12);
    EXPECT_EQ(f->state, kBulletFree);
}

TEST_F(BulletCancelTest, CancelEffectKinds)
{
    EffectInf* fx = EffectInf::create(0);
    ASSERT_TRUE(fx);
    for (int kind = 0; kind <= 2; ++kind) {
        BulletDataInf* b = fireOne(one(0, 100, 0, 0));
        const int before = sprites();
        b->cancelEffect = kind;
        b->cancel(0);
        SprtInf* c = pools[0]->cancelSprts[b->index].get();
        ASSERT_TRUE(c) << kind;
        EXPECT_EQ(c->pendingInterrupt, kind == 1 ? 3 : 0) << kind;
        EXPECT_EQ(sprites() - before, kind == 2 ? 2 : 1) << kind;
    }
    // The queries store their effect kind into what they cancel.
    BulletDataInf* b = fireOne(one(0, 100, 0, 0));
    const Vec3Inf c{0, 100, 0};
    pools[0]->cancelInCircle(&c, 5, 0, 9, 2);
    EXPECT_EQ(b->cancelEffect, 2);
    delete fx;
}

TEST_F(BulletCancelTest, Rewards)
{
    ItemInf* items = ItemInf::create(0);
    ASSERT_TRUE(items);
    items->dropRate = 0; // the drop accumulator then draws nothing
    auto kind2 = [&] {
        int n = 0;
        for (ListLinkInf* l = items->active.head.next; l; l = l->next)
            n += static_cast<ItemDataInf*>(l->node)->kind == 2;
        return n;
    };
    // Outside the field by more than 32: nothing, not even the count.
    fireOne(one(-181, 100, 0, 0))->cancel(4);
    fireOne(one(0, 481, 0, 0))->cancel(1);
    EXPECT_EQ(pools[0]->rewardedCancels, 0);
    fireOne(one(-179, 100, 0, 0))->cancel(0);
    EXPECT_EQ(pools[0]->rewardedCancels, 0) << "reward 0";
    // Reward 4: every fifth always drops kind 2, the second and fourth by
    // the play generator.
    RandInf copy = g_randGame;
    int want = 0;
    for (int n = 1; n <= 15; ++n) {
        fireOne(one(0, 100, 0, 0))->cancel(4);
        const int c = n % 5;
        want += c == 0 || (c == 2 && rand32(copy) % 2 == 0) || (c == 4 && rand32(copy) % 3 == 0);
        EXPECT_EQ(kind2(), want) << n;
    }
    EXPECT_EQ(pools[0]->rewardedCancels, 15);
    EXPECT_EQ(g_randGame.calls, copy.calls);
    // Reward 1 feeds the drop accumulator.
    items->dropRate = 100;
    fireOne(one(0, 100, 0, 0))->cancel(1);
    EXPECT_EQ(items->dropAccumulator, 0);
    EXPECT_EQ(pools[0]->rewardedCancels, 16);
    delete items;
}

TEST_F(BulletCancelTest, OneGrazePerApproach)
{
    BulletDataInf* b = fireOne(one(0, 100, 0, 0));
    auto at = [&](float dx) { players[0]->pos = Vec3Inf{dx, 100, 0}; };
    at(20); // within the player's graze reach, outside its hit reach
    frame(200);
    EXPECT_EQ(grazeCount(0), 1);
    EXPECT_EQ(b->sprt.colorMode, 1) << "tinted while grazed";
    EXPECT_LE(std::fabs(b->sprt.pos.x), 1.0f) << "and jittering";
    // Thirty frames away are not enough; sixty are.
    at(200);
    frame(30);
    EXPECT_EQ(b->sprt.colorMode, 0);
    at(20);
    frame(10);
    EXPECT_EQ(grazeCount(0), 1);
    at(200);
    frame(60);
    at(20);
    frame();
    EXPECT_EQ(grazeCount(0), 2);
    EXPECT_EQ(b->state, kBulletFlying);
}

TEST_F(BulletCancelTest, HitsAndImmunity)
{
    players[0]->pos = Vec3Inf{0, 100, 0};
    BulletDataInf* b = fireOne(one(0, 100, 0, 0));
    b->immuneFrames = 50;
    frame();
    EXPECT_EQ(players[0]->state, kPlayerHit) << "an immune bullet still hits the player";
    EXPECT_EQ(b->state, kBulletFlying) << "and stays";
    b->immuneFrames = 0;
    revive(0);
    frame();
    EXPECT_EQ(b->state, kBulletHit);
    // Scaled bullets hit with their scaled size; box-shaped ones by box.
    players[0]->pos = Vec3Inf{0, 300, 0};
    BulletDataInf* s = fireOne(one(0, 290, 0, 0));
    revive(0);
    frame();
    EXPECT_EQ(s->state, kBulletFlying) << "10 away: 3 + 2.4 does not reach";
    s->scale = 4.0f;
    s->flags |= kBulletScaled;
    frame();
    EXPECT_EQ(s->state, kBulletHit) << "3 + 9.6 does";
    revive(0);
    // A box of 2.4 x 0.5 reaches the player's own box (1.5 each way).
    BulletDataInf* box = fireOne(one(2.5f, 300, 0, 0));
    box->flags &= ~kBulletRound;
    box->hitHeight = 0.5f;
    frame();
    EXPECT_EQ(box->state, kBulletHit);
}

TEST_F(BulletCancelTest, TheAuraSlowsBulletsAndItsDestroyingContactActsAsAHit)
{
    RoundTestAura auraObject;
    auraObject.motion.pos = Vec3Inf{0, 100, 0};
    auraObject.radius = 50;
    LendingAuraCtrl aura;
    aura.aura = &auraObject;
    timerSet(aura.chargeTimer, 10);
    sideTaskRow(0)->auraCtrl = &aura;
    BulletDataInf* b = fireOne(one(0, 100, 0, 2));
    frame();
    EXPECT_FLOAT_EQ(b->timeScale[0].scale, 0.5f);
    frame();
    EXPECT_FLOAT_EQ(b->pos.x, 3.0f) << "full speed, then half";
    EXPECT_EQ(grazeCount(0), 1) << "an aura contact counts as a graze";
    auraObject.destroying = true;
    frame();
    EXPECT_EQ(b->state, kBulletHit);
    EXPECT_EQ(players[0]->state, kPlayerNormal) << "without harming the player";
    // Immune bullets are not destroyed; an inactive aura does nothing.
    BulletDataInf* i = fireOne(one(0, 100, 0, 0));
    i->immuneFrames = 99;
    frame();
    EXPECT_EQ(i->state, kBulletFlying);
    timerSet(aura.chargeTimer, 0);
    BulletDataInf* j = fireOne(one(0, 100, 0, 0));
    frame();
    EXPECT_EQ(j->state, kBulletFlying);
    EXPECT_FLOAT_EQ(j->timeScale[0].scale, 1.0f);
    sideTaskRow(0)->auraCtrl = nullptr;
}

} // namespace

// The fixture of the characters' tests: both sides' pools, hit areas,
// bombs and players at full capacity, and helpers that make a side's extra
// attacks, run them and list what they launched.
#pragma once

#include "field/bullet_support.h"

#include "game/base/status.h"
#include "game/field/hit.h"
#include "game/player/extraattack.h"

#include <memory>
#include <vector>

// Gives a test two sides ready to play: hit controllers, full gauges, three bombs, percent rates
// of 100 and revived players at fixed spots. character() writes the choice into both sides'
// status, make() creates a side's extra attack and runEx() steps it, after which objects() lists
// what its controller holds. runBomb() steps side 0's bomb, and areas() reads the hit areas from
// that side's active list.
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
        // The extra attacks go first, while the hit controllers and the base fixture's state still
        // exist.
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
        // The cast passes through ExtraAttackBaseInf so that T's offset from that base is applied.
        // Nothing checks the type, so T has to be what the list really holds.
        for (ListLinkInf* l = ex[side]->controller->objects.head.next; l; l = l->next)
            out.push_back(static_cast<T*>(static_cast<ExtraAttackBaseInf*>(l->node)));
        return out;
    }
    int stateOfBulletAt(float x, float y)
    {
        BulletDataInf* b = fireOne(one(x, y, 0.0f, 0.0f));
        return b ? b->state : -1;
    }

    HitCtrlInf* hits[2] = {};
    std::unique_ptr<ExtraAttackInf> ex[2];
};

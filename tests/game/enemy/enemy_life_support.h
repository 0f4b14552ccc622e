// Shared fixture of the enemy life tests (damage, phases and death; the
// property instructions; the engine variables): both sides' managers on one
// script file with the test bodies, real attack hit areas, items and
// effects, and stand-in card, ability and ghost tasks whose calls the tests
// read.
#pragma once

#include "enemy/enemy_support.h"

#include "game/field/effect.h"
#include "game/field/hit.h"
#include "game/field/item.h"
#include "game/player/ability.h"
#include "game/player/card.h"
#include "player/ghost_support.h"

#include <cstring>
#include <string>
#include <vector>

// A held card that changes damage by a factor and an addend the test sets,
// and records the drops it is told of.
struct TestCard : AbilityCardInf {
    int modifyValue(EnemyInf*, int value) override { return value * damageFactor + damageAdd; }
    int onItemDrop(const Vec3Inf* point, const int32_t* counts) override
    {
        Drop d{*point, {}};
        std::memcpy(d.counts, counts, sizeof d.counts);
        drops.push_back(d);
        return 0;
    }
    int32_t damageFactor = 1;
    int32_t damageAdd = 0;
    struct Drop {
        Vec3Inf point;
        int32_t counts[20];
    };
    std::vector<Drop> drops;
};

class EnemyLifeTest : public EnemyTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Both managers on "d.ecl": these subs after the test bodies' file.
    void load(const std::string& subs);
    // A circle area of side 0 (its kind bits added), alive for `lifetime`
    // frames.
    HitInf* area(float x, float y, float radius, int power, uint32_t kind = 0, int side = 0,
                 int lifetime = 60);
    // Frames until a new enemy's life can fall.
    void settle() { frame(); }
    // An enemy of side 0 after its creation frame.
    EnemyInf* make(const char* sub, Vec3Inf pos = {0, 100, 0}, int life = 100);
    bool listed(const EnemyInf* e, int side = 0);
    int liveItems(int side = 0) const;

    HitCtrlInf* hits[2] = {};
    ItemInf* items[2] = {};
    EffectInf* fx[2] = {};
    CardInf cards[2];
    AbilityInf abilities[2];
    GhostCtrlInf ghosts;
};

// The subs every life test file starts with: "Idle" (no sprite) and "Body"
// (script 0 of the test bodies in slot 0, which takes damage).
extern const char* const kLifeBodies;

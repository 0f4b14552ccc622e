// Stand-in for the extra attacks until they exist: the side's task in slot
// 14 with its character controller, whose banner step the game task runs
// every frame and whose cut-in mark it clears.
#pragma once

#include "core/funcchain.h"

#include <cstdint>

struct SideTaskRow;
struct EnemyParamInf;

class ExtraAttackCharaBaseInf {
public:
    virtual ~ExtraAttackCharaBaseInf() = default;
    // One frame of the banner; 0.
    virtual int drawBanner();
    // Starts an extra attack on this side from a block of 21 words laid out
    // as enemy parameters; the stand-in keeps the last block; 0.
    virtual int launch(const EnemyParamInf* params);

    int32_t cutInShown = 0; // 1 from a cut-in until the game task clears it
    int32_t bannerSteps = 0;
    int32_t launches = 0;
    uint32_t lastLaunch[21] = {};
};

class ExtraAttackInf : public TaskInf {
public:
    // Made by the player's create function; nodes registered disabled.
    static ExtraAttackInf* create(int side);
    ExtraAttackInf() = default;
    ~ExtraAttackInf() override;

    ExtraAttackCharaBaseInf* chara = nullptr;
    int32_t side = 0;
    SideTaskRow* row = nullptr;
};

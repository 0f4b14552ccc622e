/*
 * Pairs a side's extra-attack task with a character controller that it owns, and counts the banner
 * steps and launches asked of that controller.
 */
#include "game/standin_extraattack.h"

#include "core/frameorder.h"
#include "game/enemy.h"
#include "game/status.h"

#include <cstring>

#include <new>

namespace {
int extraIdle(void*)
{
    return kChainNext;
}
} // namespace

int ExtraAttackCharaBaseInf::drawBanner()
{
    ++bannerSteps;
    return 0;
}

int ExtraAttackCharaBaseInf::launch(const EnemyParamInf* params)
{
    // The raw copy needs both blocks to be the same size, so a size change in EnemyParamInf stops
    // the build here.
    static_assert(sizeof lastLaunch == sizeof(EnemyParamInf));
    // A null block still counts as a launch and keeps the previous words.
    if (params)
        std::memcpy(lastLaunch, params, sizeof lastLaunch);
    ++launches;
    return 0;
}

ExtraAttackInf* ExtraAttackInf::create(int s)
{
    ExtraAttackInf* t = new (std::nothrow) ExtraAttackInf();
    if (!t)
        return nullptr;
    t->chara = new (std::nothrow) ExtraAttackCharaBaseInf();
    if (!t->chara) {
        // row is still null here, so the destructor leaves the side's slot alone.
        delete t;
        return nullptr;
    }
    t->side = s != 0 ? 1 : 0;
    t->row = sideTaskRow(t->side);
    t->calcNode = newCalcNode(&extraIdle, kCalcExtraAttack, t);
    t->drawNode = newDrawNode(&extraIdle, kDrawExtraAttackField, t);
    t->row->extraAttack = t;
    return t;
}

ExtraAttackInf::~ExtraAttackInf()
{
    delete chara;
    if (row && row->extraAttack == this)
        row->extraAttack = nullptr;
}

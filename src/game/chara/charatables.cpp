// The factory tables by character: each entry makes that character's piece.
// A character without its own pieces yet plays the stand-in's.
#include "game/standin/chara_standin.h"
#include "game/player/aura.h"
#include "game/player/bomb.h"
#include "game/player/extraattack.h"

const ExtraAttackFactory g_extraAttackFactories[19] = {
    makeExtraAttackStandIn, makeExtraAttackStandIn, makeExtraAttackStandIn, makeExtraAttackStandIn,
    makeExtraAttackStandIn, makeExtraAttackStandIn, makeExtraAttackStandIn, makeExtraAttackStandIn,
    makeExtraAttackStandIn, makeExtraAttackStandIn, makeExtraAttackStandIn, makeExtraAttackStandIn,
    makeExtraAttackStandIn, makeExtraAttackStandIn, makeExtraAttackStandIn, makeExtraAttackStandIn,
    makeExtraAttackStandIn, makeExtraAttackStandIn, makeExtraAttackStandIn,
};

const BombFactory g_bombFactories[19] = {
    makeBombStandIn, makeBombStandIn, makeBombStandIn, makeBombStandIn, makeBombStandIn,
    makeBombStandIn, makeBombStandIn, makeBombStandIn, makeBombStandIn, makeBombStandIn,
    makeBombStandIn, makeBombStandIn, makeBombStandIn, makeBombStandIn, makeBombStandIn,
    makeBombStandIn, makeBombStandIn, makeBombStandIn, makeBombStandIn,
};

const AuraFactory g_auraFactories[19] = {
    makeAuraStandIn, makeAuraStandIn, makeAuraStandIn, makeAuraStandIn, makeAuraStandIn,
    makeAuraStandIn, makeAuraStandIn, makeAuraStandIn, makeAuraStandIn, makeAuraStandIn,
    makeAuraStandIn, makeAuraStandIn, makeAuraStandIn, makeAuraStandIn, makeAuraStandIn,
    makeAuraStandIn, makeAuraStandIn, makeAuraStandIn, makeAuraStandIn,
};

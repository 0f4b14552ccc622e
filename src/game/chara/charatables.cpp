// The factory tables by character: each entry makes that character's piece.
// A character without its own pieces yet plays the stand-in's.
#include "game/chara/chara_korrin.h"
#include "game/chara/chara_tembra.h"
#include "game/chara/chara_vaneli.h"
#include "game/standin/chara_standin.h"
#include "game/player/aura.h"
#include "game/player/bomb.h"
#include "game/player/extraattack.h"

const ExtraAttackFactory g_extraAttackFactories[19] = {
    makeExtraAttackVaneli,  makeExtraAttackKorrin,  makeExtraAttackTembra,  makeExtraAttackStandIn,
    makeExtraAttackStandIn, makeExtraAttackStandIn, makeExtraAttackStandIn, makeExtraAttackStandIn,
    makeExtraAttackStandIn, makeExtraAttackStandIn, makeExtraAttackStandIn, makeExtraAttackStandIn,
    makeExtraAttackStandIn, makeExtraAttackStandIn, makeExtraAttackStandIn, makeExtraAttackStandIn,
    makeExtraAttackStandIn, makeExtraAttackStandIn, makeExtraAttackStandIn,
};

const BombFactory g_bombFactories[19] = {
    makeBombVaneli,  makeBombKorrin,  makeBombTembra,  makeBombStandIn, makeBombStandIn,
    makeBombStandIn, makeBombStandIn, makeBombStandIn, makeBombStandIn, makeBombStandIn,
    makeBombStandIn, makeBombStandIn, makeBombStandIn, makeBombStandIn, makeBombStandIn,
    makeBombStandIn, makeBombStandIn, makeBombStandIn, makeBombStandIn,
};

const AuraFactory g_auraFactories[19] = {
    makeAuraVaneli,  makeAuraKorrin,  makeAuraTembra,  makeAuraStandIn, makeAuraStandIn,
    makeAuraStandIn, makeAuraStandIn, makeAuraStandIn, makeAuraStandIn, makeAuraStandIn,
    makeAuraStandIn, makeAuraStandIn, makeAuraStandIn, makeAuraStandIn, makeAuraStandIn,
    makeAuraStandIn, makeAuraStandIn, makeAuraStandIn, makeAuraStandIn,
};

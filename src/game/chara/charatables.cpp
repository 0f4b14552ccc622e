// The factory tables by character: each entry makes that character's piece.
#include "game/chara/chara_brenzo.h"
#include "game/chara/chara_dulvar.h"
#include "game/chara/chara_ezmor.h"
#include "game/chara/chara_farnok.h"
#include "game/chara/chara_gorvash.h"
#include "game/chara/chara_halvik.h"
#include "game/chara/chara_kavrel.h"
#include "game/chara/chara_korrin.h"
#include "game/chara/chara_lintra.h"
#include "game/chara/chara_moquet.h"
#include "game/chara/chara_oskel.h"
#include "game/chara/chara_ostrel.h"
#include "game/chara/chara_pirwe.h"
#include "game/chara/chara_quillet.h"
#include "game/chara/chara_tarvil.h"
#include "game/chara/chara_tembra.h"
#include "game/chara/chara_vaneli.h"
#include "game/chara/chara_vespry.h"
#include "game/chara/chara_wendra.h"
#include "game/player/aura.h"
#include "game/player/bomb.h"
#include "game/player/extraattack.h"

// Maps a character number to the functions that build that character's extra attack, bomb and
// aura. The three tables share one order, so a single index picks matching pieces: index 16 gives
// makeExtraAttackWendra, makeBombWendra and makeAuraWendra. A character added, removed or moved in
// one table has to change the same way in the other two, or a player would get pieces of different
// characters.
const ExtraAttackFactory g_extraAttackFactories[19] = {
    makeExtraAttackVaneli,  makeExtraAttackKorrin,  makeExtraAttackTembra, makeExtraAttackOskel,
    makeExtraAttackPirwe,   makeExtraAttackDulvar,  makeExtraAttackMoquet, makeExtraAttackHalvik,
    makeExtraAttackBrenzo,  makeExtraAttackQuillet, makeExtraAttackFarnok, makeExtraAttackVespry,
    makeExtraAttackGorvash, makeExtraAttackLintra,  makeExtraAttackEzmor,  makeExtraAttackTarvil,
    makeExtraAttackWendra,  makeExtraAttackOstrel,  makeExtraAttackKavrel,
};

// The size is written out, so a twentieth entry fails to compile, but a dropped one leaves a null
// pointer at the end.
const BombFactory g_bombFactories[19] = {
    makeBombVaneli, makeBombKorrin, makeBombTembra,  makeBombOskel,  makeBombPirwe,
    makeBombDulvar, makeBombMoquet, makeBombHalvik,  makeBombBrenzo, makeBombQuillet,
    makeBombFarnok, makeBombVespry, makeBombGorvash, makeBombLintra, makeBombEzmor,
    makeBombTarvil, makeBombWendra, makeBombOstrel,  makeBombKavrel,
};

// The order is not that of the includes, which are alphabetical.
const AuraFactory g_auraFactories[19] = {
    makeAuraVaneli, makeAuraKorrin, makeAuraTembra,  makeAuraOskel,  makeAuraPirwe,
    makeAuraDulvar, makeAuraMoquet, makeAuraHalvik,  makeAuraBrenzo, makeAuraQuillet,
    makeAuraFarnok, makeAuraVespry, makeAuraGorvash, makeAuraLintra, makeAuraEzmor,
    makeAuraTarvil, makeAuraWendra, makeAuraOstrel,  makeAuraKavrel,
};

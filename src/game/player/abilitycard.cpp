/*
 * Holds the card table, turns card ids into objects and carries out the cards' effects. The
 * lookups scan the table and fall back to its last row, while newAbilityCard indexes an array of
 * makers and can return null. Equipment cards take a record of the player's cardOptions through
 * createOption in equip, then fire from it through fireCardShots in update. One-shot and lasting
 * cards write fields of the side status or the player, the former only while their pending flag is
 * set. These paths reach the holder through the card's row, so a card without one places, fires
 * and writes nothing there.
 */
#include "game/player/abilitycard.h"

#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/player/ability.h"
#include "game/enemy/enemy.h"
#include "game/player/player.h"
#include "game/player/plyshot.h"
#include "game/player/shtformat.h"
#include "game/base/status.h"

#include <cstring>
#include <new>

// --- The table -------------------------------------------------------------------

#define ABILITY_ROW(name, id)                                                                      \
    {                                                                                              \
        name, id, 1, 999, 1, 5 + 2 * (id), 6 + 2 * (id), 1                                         \
    }

// Picture numbers come in pairs by id: id 3 gets 5 + 2 * 3 = 11 and 12, and "BACK" takes 3 and 4,
// just before id 0's 5 and 6. "BACK" must stay last, because both lookups return the row at index
// kAbilityCardRows when nothing matches.
const AbilityCardDataInf g_abilityCardTable[kAbilityCardRows + 1] = {
    ABILITY_ROW("POWERUP", 0),   ABILITY_ROW("VANELI1", 1),
    ABILITY_ROW("VANELI2", 2),   ABILITY_ROW("KORRIN1", 3),
    ABILITY_ROW("KORRIN2", 4),   ABILITY_ROW("TEMBRA1", 5),
    ABILITY_ROW("TEMBRA2", 6),   ABILITY_ROW("OSKEL1", 7),
    ABILITY_ROW("OSKEL2", 8),    ABILITY_ROW("PIRWE1", 9),
    ABILITY_ROW("PIRWE2", 10),   ABILITY_ROW("DULVAR1", 11),
    ABILITY_ROW("DULVAR2", 12),  ABILITY_ROW("MOQUET1", 13),
    ABILITY_ROW("MOQUET2", 14),  ABILITY_ROW("HALVIK1", 15),
    ABILITY_ROW("HALVIK2", 16),  ABILITY_ROW("BRENZO1", 17),
    ABILITY_ROW("BRENZO2", 18),  ABILITY_ROW("QUILLET1", 19),
    ABILITY_ROW("QUILLET2", 20), ABILITY_ROW("FARNOK1", 21),
    ABILITY_ROW("FARNOK2", 22),  ABILITY_ROW("VESPRY1", 23),
    ABILITY_ROW("VESPRY2", 24),  ABILITY_ROW("GORVASH1", 25),
    ABILITY_ROW("GORVASH2", 26), ABILITY_ROW("LINTRA1", 27),
    ABILITY_ROW("LINTRA2", 28),  ABILITY_ROW("EZMOR1", 29),
    ABILITY_ROW("EZMOR2", 30),   ABILITY_ROW("TARVIL1", 31),
    ABILITY_ROW("TARVIL2", 32),  ABILITY_ROW("WENDRA1", 33),
    ABILITY_ROW("WENDRA2", 34),  ABILITY_ROW("OSTREL1", 35),
    ABILITY_ROW("OSTREL2", 36),  ABILITY_ROW("KAVREL1", 37),
    ABILITY_ROW("KAVREL2", 38),  {"BACK", kAbilityBackId, 1, 999, 1, 3, 4, 0},
};

#undef ABILITY_ROW

// The result is never null. Id 39 has a class but no row, so it gets "BACK" just as an
// out-of-range id does.
const AbilityCardDataInf* findAbilityCardById(int id)
{
    for (const AbilityCardDataInf& r : g_abilityCardTable)
        if (r.id == id)
            return &r;
    return &g_abilityCardTable[kAbilityCardRows];
}

const AbilityCardDataInf* findAbilityCardByName(const char* name)
{
    // strcmp must not get a null pointer, so a null name goes straight to the "BACK" row.
    if (name)
        for (const AbilityCardDataInf& r : g_abilityCardTable)
            if (std::strcmp(r.name, name) == 0)
                return &r;
    return &g_abilityCardTable[kAbilityCardRows];
}

void getAbilityCardKinds(uint8_t kind1[kAbilityCardIds], uint8_t kind2[kAbilityCardIds])
{
    for (int i = 0; i < kAbilityCardIds; ++i) {
        // The last index, 39, has no row and reports the kind of "BACK".
        const AbilityCardDataInf* r = findAbilityCardById(i);
        kind1[i] = r->kind == 1 ? 1 : 0;
        kind2[i] = r->kind == 2 ? 1 : 0;
    }
}

const AbilityEquipmentInf* findAbilityEquipment(int id)
{
    for (const AbilityEquipmentInf& e : kAbilityEquipment)
        if (e.id == id)
            return &e;
    return nullptr;
}

namespace {

// Card 0 counts as one-shot here although its class derives straight from AbilityCardInf and works
// through modifyValue.
constexpr int kOneShotIds[] = {0, 2, 9, 10, 11, 12};

} // namespace

// Equipment is recognised by its row in kAbilityEquipment, so a new row there changes the kind by
// itself. An id found in neither list ends as lasting, even one outside 0..39.
AbilityCardKind abilityCardKind(int id)
{
    if (findAbilityEquipment(id))
        return AbilityCardKind::Equipment;
    for (int k : kOneShotIds)
        if (k == id)
            return AbilityCardKind::OneShot;
    return AbilityCardKind::Lasting;
}

// --- The factory -------------------------------------------------------------------

namespace {

// Gives every card class a plain function of one signature, so that the makers fit in one array.
// The nothrow form turns a failed allocation into null instead of an exception.
template <typename T> AbilityCardInf* make()
{
    return new (std::nothrow) T();
}

using Maker = AbilityCardInf* (*)();
// The index is the card id, so the order must follow the ids: entry 4 is AbilityCardFennikInf,
// which is AbilityCardLasting<4>. A swapped pair would compile and give both ids the wrong effect.
constexpr Maker kMakers[kAbilityCardIds] = {
    make<AbilityCardBelcadInf>,   make<AbilityCardVaneliOpInf>, make<AbilityCardVaneli2Inf>,
    make<AbilityCardKorrinOpInf>, make<AbilityCardFennikInf>,   make<AbilityCardTembra1Inf>,
    make<AbilityCardTembra2Inf>,  make<AbilityCardOskel1Inf>,   make<AbilityCardOskel2Inf>,
    make<AbilityCardPirweInf>,    make<AbilityCardPirwe2Inf>,   make<AbilityCardDulvar1Inf>,
    make<AbilityCardDulvar2Inf>,  make<AbilityCardMoquet1Inf>,  make<AbilityCardMoquet2Inf>,
    make<AbilityCardHalvik1Inf>,  make<AbilityCardHalvik2Inf>,  make<AbilityCardBrenzo1Inf>,
    make<AbilityCardBrenzo2Inf>,  make<AbilityCardQuillet1Inf>, make<AbilityCardQuillet2Inf>,
    make<AbilityCardFarnok1Inf>,  make<AbilityCardFarnok2Inf>,  make<AbilityCardVespry1Inf>,
    make<AbilityCardVespry2Inf>,  make<AbilityCardGorvash1Inf>, make<AbilityCardGorvash2Inf>,
    make<AbilityCardLintra1Inf>,  make<AbilityCardLintra2Inf>,  make<AbilityCardEzmor1Inf>,
    make<AbilityCardEzmor2Inf>,   make<AbilityCardTarvil1Inf>,  make<AbilityCardTarvil2Inf>,
    make<AbilityCardWendra1Inf>,  make<AbilityCardWendra2Inf>,  make<AbilityCardOstrel1Inf>,
    make<AbilityCardOstrel2Inf>,  make<AbilityCardKavrel1Inf>,  make<AbilityCardKavrel2Inf>,
    make<AbilityCardNullInf>,
};

} // namespace

AbilityCardInf* newAbilityCard(int id)
{
    if (id < 0 || id >= kAbilityCardIds)
        return nullptr;
    // The object comes back unlinked, with id -1 and no row. Its effect number is already fixed by
    // the template argument, but the effect needs row to reach the holder.
    return kMakers[id]();
}

// --- The base ----------------------------------------------------------------------

AbilityCardInf::~AbilityCardInf()
{
    unlink();
}

// Does nothing for a card without an owner, so a card may be unlinked first and deleted later,
// when the destructor calls this again.
void AbilityCardInf::unlink()
{
    AbilityInf* a = owner;
    if (!a)
        return;
    // With the cursor on the previous card, its next link leads to the card after the removed one.
    // For the first card the cursor becomes null.
    if (a->cursor == this)
        a->cursor = prev;
    (prev ? prev->next : a->head) = next;
    (next ? next->prev : a->tail) = prev;
    next = prev = nullptr;
    owner = nullptr;
}

int AbilityCardInf::update(int, int)
{
    return 0;
}

int AbilityCardInf::onShotSpawn(ShotDataInf*)
{
    return 0;
}

// The return value is the damage itself, so the neutral answer is the number passed in and not 0.
int AbilityCardInf::modifyValue(EnemyInf*, int damage)
{
    return damage;
}

int AbilityCardInf::onItemDrop(const Vec3Inf*, const int32_t*)
{
    return 0;
}

int AbilityCardInf::startTimer(int n)
{
    timerSet(timer, n);
    return 0;
}

int AbilityCardInf::onCardSprite(SprtID)
{
    return 0;
}

namespace {

constexpr int kOptionLayer = 14;
constexpr float kOutOfSight = -999.0f;

PlayerInf* holder(const SideTaskRow* row)
{
    return row ? row->player : nullptr;
}

// "ability.anm" of the holder's hand, or null when it was not loaded.
SprtGroupInf* abilityFile(const SideTaskRow* row)
{
    const AbilityInf* a = row ? row->ability : nullptr;
    return a && a->loaded ? a->file(0) : nullptr;
}

} // namespace

// Both offsets are whole units and are stored in fixed point. A null return leaves the player's
// option records as they were.
PlayerOptionInf* AbilityCardInf::createOption(int unfocusedY, int focusedY, int script)
{
    PlayerInf* p = holder(row);
    SprtGroupInf* file = abilityFile(row);
    // Without the card file the option could not be drawn nor its shots:
    // the card then places nothing.
    if (!p || !file)
        return nullptr;
    PlayerOptionInf* o = nullptr;
    for (PlayerOptionInf& c : p->cardOptions)
        if (c.active == 0) {
            o = &c;
            break;
        }
    if (!o)
        return nullptr;
    // Any non-zero value takes the record, so the next card's search passes over it.
    o->active = 2;
    // The old sprite goes before createSprt below writes a new handle over this one.
    o->sprite.deleteSprt();
    o->index = ordinal;
    // A record another card filled before keeps nothing of its behaviour.
    o->behaviour = nullptr;
    o->offset[0] = o->focusedOffset[0] = 0;
    o->offset[1] = unfocusedY * kPlayerFixedOne;
    o->focusedOffset[1] = focusedY * kPlayerFixedOne;
    // Target and current position both start at the offset for the present focus state, so the
    // option appears in place and has no way to travel first.
    const int32_t* off = p->focused ? o->focusedOffset : o->offset;
    for (int a = 0; a < 2; ++a)
        o->target[a] = o->current[a] = p->fixedPos[a] + off[a];
    // createSprt takes no side argument, so the side is chosen before the call.
    setSprtSide(side);
    SprtInf* s = nullptr;
    // The sprite starts far off at kOutOfSight. If none was made, the handle is emptied but the
    // record is still returned, so the card can fire without a visible option.
    file->createSprt(&o->sprite, script, nullptr, 0.0f, kOptionLayer, 0, &s);
    if (s)
        s->entityPos.y = kOutOfSight;
    else
        o->sprite = SprtID{};
    // The card keeps a copy of the handle, which the equipment card's destructor uses to delete
    // the sprite.
    optionSprite = o->sprite;
    o->enemyTarget = 0;
    return o;
}

void AbilityCardInf::fireCardShots(PlayerOptionInf* option, int cycleFrame, int longFrame,
                                   int pattern)
{
    PlayerInf* p = holder(row);
    SprtGroupInf* file = abilityFile(row);
    if (!option || !p || !file || !p->shotTable)
        return;
    const std::vector<ShotEntryInf>* list = p->shotTable->pattern(pattern);
    if (!list)
        return;
    // The player's shot sprites point to the card file only during the loop and go back to
    // mainSprites at the end. A return added in between would leave the player's own shots with
    // the card file.
    p->shotSprites = file;
    const Vec3Inf at{static_cast<float>(option->current[0]) / kPlayerFixedOne,
                     static_cast<float>(option->current[1]) / kPlayerFixedOne, 0.0f};
    ShotInf& shots = p->shots;
    for (size_t i = 0; i < list->size(); ++i) {
        const ShotEntryInf& e = (*list)[i];
        // The long cycle is asked first: an entry with both fires by the long one.
        if (e.longInterval != 0) {
            // With interval 15 and phase 5 the entry fires on frames 5, 20 and 35. The phase has
            // to be smaller than the interval, or no frame matches.
            if (longFrame % e.longInterval != e.longPhase)
                continue;
        } else if (e.interval != 0 && cycleFrame % e.interval != e.phase) {
            // An entry whose two intervals are both 0 is not held back here and is due on every
            // call.
            continue;
        }
        // A single shot waits until its busy slot is free again.
        if (e.kind == kShotKindSingle && shots.busy[e.busySlot])
            continue;
        // The shot number packs the pattern above the low eight bits: pattern 20, entry 3 gives 20
        // * 256 + 3 = 5123. When no shot is free the entry is skipped for this call.
        if (ShotDataInf* s = shots.allocShot())
            s->spawn(pattern << 8 | static_cast<int>(i), cycleFrame, &at, option, side);
    }
    p->shotSprites = p->mainSprites;
}

// --- Card 0 ------------------------------------------------------------------------

int AbilityCardBelcadInf::modifyValue(EnemyInf* enemy, int damage)
{
    // Multiplying before halving loses less to rounding: 7 becomes 21 / 2 = 10, where 7 / 2 * 3
    // would give 9.
    if (enemy && (enemy->flags & kEnemySpiritKind) != 0)
        return damage * 3 / 2;
    return damage;
}

void AbilityCardBelcadInf::rearm()
{
    flags |= kAbilityCardPending;
}

// --- One-shot cards ----------------------------------------------------------------

int AbilityCardOneShotInf::applyOnce()
{
    // Both events and the per-frame call lead here, so the flag is what limits the effect to one
    // run.
    if (!(flags & kAbilityCardPending))
        return 0;
    if (SideStatusInf* st = row ? row->status : nullptr) {
        switch (effect) {
        case 2:
            st->hitRadiusPercent = 50;
            break;
        case 9:
            // AuraCtrlInf::charge() reads this rate: 125 gives 125 * 10 / 100 = 12 units a step,
            // against 10 at a rate of 100.
            st->chargeRate = 125;
            break;
        case 10:
            st->rateB = 125;
            break;
        case 11:
            // This adds to the stock where the other cases assign, so a second run would give four
            // bombs.
            st->addBombs(2, false);
            break;
        case 12:
            st->rateC = 150;
            break;
        default:
            break;
        }
    }
    flags &= ~kAbilityCardPending;
    return 0;
}

// A game build calls onRemove of all cards before onEventA of all cards, so the flag set here is
// used up by the onEventA that follows. Other effects are not renewed this way.
void AbilityCardOneShotInf::onRemove()
{
    // The bombs come at every game build.
    if (effect == 11)
        flags |= kAbilityCardPending;
}

void AbilityCardOneShotInf::rearm()
{
    flags |= kAbilityCardPending;
}

// --- Equipment cards ---------------------------------------------------------------

AbilityCardEquipmentInf::~AbilityCardEquipmentInf()
{
    // Only the sprite is deleted; the option record is part of the player's array and is not the
    // card's to free.
    optionSprite.deleteSprt();
}

// One offset serves both focus states, so focusing does not change the option's height.
int AbilityCardEquipmentInf::equip()
{
    option = createOption(equipment.yOffset, equipment.yOffset, equipment.script);
    if (!option)
        return 0;
    // createOption has just cleared the behaviour, so None leaves it null.
    switch (equipment.setup) {
    case AbilityOptionSetup::Anchor:
        option->refresh = 10;
        option->counters[1] = 10;
        option->behaviour = &PlayerOptionInf::anchorWhileFocused;
        break;
    case AbilityOptionSetup::Trail:
        // Replaces the ordinal that createOption stored as the index; the Seek case does the same.
        option->index = 5;
        option->behaviour = &PlayerOptionInf::followTrail;
        break;
    case AbilityOptionSetup::Seek:
        option->index = 5;
        option->behaviour = &PlayerOptionInf::seekEnemy;
        break;
    case AbilityOptionSetup::None:
        break;
    }
    return 0;
}

int AbilityCardEquipmentInf::update(int cycleFrame, int longFrame)
{
    fireCardShots(option, cycleFrame, longFrame, equipment.pattern);
    return 0;
}

// Forgets the record without freeing it. Until equip finds another, update passes a null option
// and fireCardShots returns at once.
void AbilityCardEquipmentInf::onRemove()
{
    rearm();
    option = nullptr;
}

void AbilityCardEquipmentInf::rearm()
{
    flags &= ~kAbilityCardPending;
}

// --- Lasting cards -----------------------------------------------------------------

int AbilityCardLastingInf::applyPassive()
{
    // Card 4 writes to the player and not to the side status, so it is handled before the status
    // check and works without a status record.
    if (effect == 4) {
        if (PlayerInf* p = holder(row)) {
            p->itemAttractSpeed = 10.0f;
            p->itemCollectRadius = 30.0f;
            p->itemAttractRadius = 110.0f;
            p->itemSecondRadius = 110.0f;
        }
        return 0;
    }
    SideStatusInf* st = row ? row->status : nullptr;
    if (!st)
        return 0;
    // Each case assigns a fixed value and never adds, so running again after every reset of the
    // player gives the same result.
    switch (effect) {
    case 16:
        st->spiritContactGuard = 1;
        break;
    case 20:
        st->barrierClearFlag = 1;
        break;
    case 21:
        st->otterBoost = 1;
        break;
    case 22:
        st->otterWeaken = 1;
        break;
    case 23:
        st->wolfBoost = 1;
        break;
    case 24:
        st->wolfWeaken = 1;
        break;
    case 25:
        st->eagleBoost = 1;
        break;
    case 26:
        st->eagleWeaken = 1;
        break;
    case 28:
        st->nearDamageBonus = 50;
        break;
    case 30:
        st->otterContactGuard = 1;
        break;
    case 32:
        st->wolfContactGuard = 1;
        break;
    case 34:
        st->eagleContactGuard = 1;
        break;
    case 36:
        st->slowBulletFlag = 1;
        break;
    case 38:
        // AuraCtrlInf::fire() reads this flag when a boss or Ex level charge is released.
        st->bombPieceOnRelease = 1;
        break;
    default:
        break;
    }
    return 0;
}

// Only the flag changes; values that applyPassive has written stay as they are.
void AbilityCardLastingInf::onRemove()
{
    rearm();
}

void AbilityCardLastingInf::rearm()
{
    flags &= ~kAbilityCardPending;
}

/*
 * Holds one side's cards in a doubly linked list and keeps the counts, sprites and broadcasts in
 * step with it. create() loads the files and hooks the task into the calc and draw chains; from
 * then on frame() applies the one-shot effects and fades the card row, while draw() lets the cards
 * draw. Other code reaches the cards through the broadcasts, which share one walk, forEachCard(),
 * whose cursor lets a card leave the hand while it is being called. The counts are kept by hand,
 * so whatever adds or deletes a card must also adjust them.
 */
#include "game/player/ability.h"

#include "core/frameorder.h"
#include "core/log.h"
#include "core/playflags.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/base/matchlink.h"
#include "game/base/gamemsg.h"
#include "game/player/player.h"
#include "game/base/abilitycardtxt.h"
#include "game/base/status.h"

#include <new>

namespace {

constexpr const char* kFileNames[3] = {"ability.anm", "abcard.anm", "abmenu.anm"};
constexpr int kIconScript = 0;
constexpr int kCardScript = 6;
constexpr int kCardPictureScript = 7;
constexpr float kIconX = 48.0f, kIconStep = 24.0f, kIconScale = 0.4f;
constexpr float kCardSpan = 56.0f;
// The card file lays its sprites out at twice the screen's size, where the
// two fields stand 624 apart: each side's row starts at the left of its own
// field.
constexpr float kCardBase[2] = {24.0f, 648.0f};
// The player's corner of the field that the card sprites stand over.
constexpr float kFadeInY = 368.0f, kFadeInX = -96.0f;
// Entering the corner is tested against 368 and -96, leaving it against 352 and -80. The gap of 16
// keeps the cards from flickering when the player hovers at the edge.
constexpr float kFadeOutY = 352.0f, kFadeOutX = -80.0f;
constexpr int kFadeOutInterrupt = 5, kFadeInInterrupt = 4;

} // namespace

// --- Life ------------------------------------------------------------------------

AbilityInf* AbilityInf::create(int side)
{
    AbilityInf* a = new (std::nothrow) AbilityInf();
    if (!a)
        return nullptr;
    bool all = true;
    for (int i = 0; i < 3; ++i) {
        // Loading goes on after a failure, so the files that did load are still held in their
        // slots.
        a->files[i] = loadAnimAnyThread(kFileSlots[i], kFileNames[i]);
        all = all && a->files[i];
    }
    if (all) {
        // Both sides share the texts. The task that makes them notes it in ownsTexts, and the
        // destructor of that task alone deletes them.
        if (!g_abilityCardTxtInf) {
            g_abilityCardTxtInf = new (std::nothrow) AbilityCardTxtInf();
            a->ownsTexts = g_abilityCardTxtInf ? 1 : 0;
        }
        a->loaded = 1;
    } else {
        logPrintf("%s", kMsgDataBroken);
    }
    a->calcNode = newCalcNode(&AbilityInf::update, kCalcAbility, a);
    a->drawNode = newDrawNode(&AbilityInf::draw, kDrawAbility, a);
    if (a->drawNode)
        a->drawNode->flags |= kNodeEnabled;
    // Forced to 0 or 1, since side later indexes kCardBase.
    a->side = side != 0 ? 1 : 0;
    a->row = sideTaskRow(a->side);
    a->row->ability = a;
    // Set even when a file failed to load, so that a wait on ready still ends.
    a->ready = 1;
    return a;
}

AbilityInf::~AbilityInf()
{
    // The nodes go first, so that neither chain can call into a task that is being taken apart.
    if (g_funcCtrl) {
        removeChainNodeLocked(g_funcCtrl, calcNode);
        removeChainNodeLocked(g_funcCtrl, drawNode);
    }
    calcNode = drawNode = nullptr;
    resetCards(0, nullptr);
    if (g_sprtCtrl) {
        for (int i = 0; i < 2; ++i)
            if (files[i])
                g_sprtCtrl->deleteSprtsOfGroup(files[i]);
        if (files[2])
            g_sprtCtrl->unloadAnim(kFileSlots[2]);
    }
    if (ownsTexts) {
        delete g_abilityCardTxtInf;
        g_abilityCardTxtInf = nullptr;
    }
    // Clears the row only if it still points here, which leaves a later task of the same side
    // registered.
    if (row && row->ability == this)
        row->ability = nullptr;
}

// --- The hand --------------------------------------------------------------------

template <typename F> void AbilityInf::forEachCard(F f)
{
    // Saved and put back at the end, so a card's handler may start another broadcast without
    // losing the outer walk's place.
    AbilityCardInf* const outer = cursor;
    for (AbilityCardInf* c = head; c;) {
        // With cards A, B, C, deleting B during its call leaves the cursor at A, and the walk goes
        // on with C. Deleting A leaves it null, and the walk takes the new head, B. A card
        // appended during the walk is still reached.
        cursor = c;
        f(c);
        // A card that left the hand moved the cursor back to its neighbour.
        c = cursor ? cursor->next : head;
    }
    cursor = outer;
}

void AbilityInf::appendCard(AbilityCardInf* c)
{
    // Comes before tail is read, because the card may itself be the tail. The counts are left to
    // the caller.
    c->unlink();
    c->owner = this;
    c->prev = tail;
    c->next = nullptr;
    (tail ? tail->next : head) = c;
    tail = c;
}

void AbilityInf::countCard(const AbilityCardInf* c, int phase)
{
    // A card outside the phase table, or the empty card, misses only this count; the type and the
    // equipment or other count still include it.
    if (c->id != kAbilityEmptyCard && phase >= 0 && phase < kPhases)
        ++phaseCounts[phase];
    if (c->id >= 0 && c->id < kAbilityCardIds)
        ++typeCounts[c->id];
    if (c->flags & kAbilityCardEquipment)
        ++equipmentCount;
    else
        ++otherCount;
}

int AbilityInf::addCard(int id, int)
{
    // The cast lets one comparison catch negative ids too: -1 becomes 4294967295.
    if (cardCount >= kMaxCards || static_cast<unsigned>(id) >= kAbilityCardIds)
        return -1;
    AbilityCardInf* c = newAbilityCard(id);
    if (!c)
        return -1;
    switch (abilityCardKind(id)) {
    case AbilityCardKind::OneShot:
        c->flags = kAbilityCardPending;
        break;
    case AbilityCardKind::Equipment:
        c->flags = kAbilityCardEquipment;
        break;
    case AbilityCardKind::Lasting:
        c->flags = 0;
        break;
    }
    // Added after the switch, which assigns the flags outright. Each card made here therefore
    // survives dropUnkeptCards(). Flags and id must both be set before countCard() reads them.
    c->flags |= kAbilityCardKept;
    c->side = side;
    c->row = row;
    c->id = id;
    c->ordinal = cardCount + 1;
    GameStatusInf* gs = getGameStatus();
    c->cardPhase = gs ? clampStatusField(gs->reserved2500, 0, 99999) : 0;
    // Phases past the table are not counted.
    countCard(c, c->cardPhase);
    appendCard(c);
    c->tableRow = findAbilityCardById(id);
    return ++cardCount;
}

void AbilityInf::deleteCardSprites()
{
    for (SprtID& s : cardSprites)
        s.deleteSprt();
}

void AbilityInf::deleteIcons()
{
    for (SprtID& s : iconSprites)
        s.deleteSprt();
}

void AbilityInf::resetCards(int refill, const int* list)
{
    // Ends because deleting a card unlinks it and moves head on.
    while (head)
        delete head;
    cardCount = cleared = equipmentCount = otherCount = 0;
    if (g_sprtCtrl && files[0])
        g_sprtCtrl->deleteSprtsOfGroup(files[0]);
    deleteIcons();
    deleteCardSprites();
    for (int32_t& n : phaseCounts)
        n = 0;
    for (int32_t& n : typeCounts)
        n = 0;
    if (refill && list)
        addCard(list[0], 0);
}

void AbilityInf::dropUnkeptCards()
{
    // These counts are rebuilt from the cards that stay. cardCount is not zeroed, as it goes down
    // by one for each card deleted below.
    equipmentCount = otherCount = 0;
    for (int32_t& n : phaseCounts)
        n = 0;
    for (int32_t& n : typeCounts)
        n = 0;
    forEachCard([&](AbilityCardInf* c) {
        if (c->flags & kAbilityCardKept) {
            c->rearm();
            // Kept cards are recounted under phase 0, whatever phase they were added in: one from
            // phase 3 moves from phaseCounts[3] to phaseCounts[0].
            if (c->id != kAbilityEmptyCard)
                countCard(c, 0);
        } else {
            delete c;
            --cardCount;
        }
    });
    if (g_sprtCtrl)
        for (int i = 0; i < 2; ++i)
            if (files[i])
                g_sprtCtrl->deleteSprtsOfGroup(files[i]);
    // The sprites went with their group above, so the handles are only emptied.
    for (SprtID& s : cardSprites)
        s = SprtID{};
}

void AbilityInf::releaseSprites()
{
    deleteIcons();
    deleteCardSprites();
    // Going by group also removes sprites whose handles are held by callers, such as those from
    // createCardSprite().
    if (g_sprtCtrl)
        for (SprtGroupInf* f : files)
            if (f)
                g_sprtCtrl->deleteSprtsOfGroup(f);
}

void AbilityInf::hideSprites()
{
    for (SprtID& s : iconSprites)
        s.hide();
    for (SprtID& s : cardSprites)
        s.hide();
}

void AbilityInf::rebuildIcons()
{
    TaskInf::enable();
    SprtGroupInf* cardFile = files[1];
    setSprtSide(side);
    for (int i = 0; i < kIcons; ++i) {
        SprtID& icon = iconSprites[i];
        // Deleting first lets this run again without leaving doubled icons. All 64 places are
        // filled, from x 48 to 1560, whatever the size of the hand.
        icon.deleteSprt();
        if (!cardFile)
            continue;
        const float pos[3] = {kIconX + kIconStep * static_cast<float>(i), 0.0f, 0.0f};
        cardFile->createSprt(&icon, kIconScript, pos, 0.0f, -1, kCreateUi, nullptr);
        icon.setScale(kIconScale, kIconScale);
    }
    // Done before the row is laid out, so that cardCount below spaces only the cards that remain.
    forEachCard([&](AbilityCardInf* c) {
        if (c->id == kAbilityEmptyCard) {
            delete c;
            --cardCount;
            --otherCount;
        }
    });
    deleteCardSprites();
    if (!gameExists() || !cardFile)
        return;
    int k = 0;
    forEachCard([&](AbilityCardInf* c) {
        // appendCard() sets no limit on the hand, so the walk guards the array itself.
        if (k >= kMaxCards)
            return;
        SprtID& s = cardSprites[k];
        ++k;
        // k already counts this card, so the row keeps a margin at both ends: three cards on side
        // 0 stand at 38, 52 and 66, a single card on side 1 at 676.
        const float x =
            kCardBase[side] + static_cast<float>(k) * kCardSpan / static_cast<float>(cardCount + 1);
        const float pos[3] = {x, 0.0f, 0.0f};
        cardFile->createSprt(&s, kCardScript, pos, 0.0f, -1, kCreateUi, nullptr);
        if (SprtInf* picture = s.findDescendant(kCardPictureScript, 0))
            picture->setSprite(c->tableRow ? c->tableRow->smallPicture : 0);
        // Called last, so the card gets its sprite with the picture already set.
        c->onCardSprite(s);
    });
}

void AbilityInf::createCardSprite(SprtID* out, int script, const Vec3Inf* pos,
                                  const AbilityCardDataInf* r)
{
    *out = SprtID{};
    // The handle is already emptied, so a missing file or row leaves the caller with an empty one.
    // A null position means the origin.
    if (!files[1] || !r)
        return;
    const float at[3] = {pos ? pos->x : 0.0f, pos ? pos->y : 0.0f, pos ? pos->z : 0.0f};
    SprtInf* s = nullptr;
    files[1]->createSprt(out, script, at, 0.0f, -1, kCreateUi, &s);
    if (s)
        s->setSprite(r->picture);
}

void AbilityInf::createOwnedCardSprite(SprtID* out, int script, const Vec3Inf* pos,
                                       const AbilityCardInf* card)
{
    createCardSprite(out, script, pos, card ? card->tableRow : nullptr);
}

// --- The frame -------------------------------------------------------------------

int AbilityInf::update(void* self)
{
    static_cast<AbilityInf*>(self)->frame();
    return kChainNext;
}

void AbilityInf::frame()
{
    if (!gameCalcEnabled() || loaded != 1 || isPlayPaused())
        return;
    cardsApplyOnce();
    if (const PlayerInf* p = row ? row->player : nullptr) {
        const int n = cardCount < kMaxCards ? cardCount : kMaxCards;
        // Entering needs both limits, leaving only one. At y 370, x -100 the cards fade; at y 360,
        // x -90 they stay faded; at y 350 they return. cardsFaded makes each interrupt go out once
        // per crossing, not every frame.
        if (!cardsFaded && p->pos.y > kFadeInY && p->pos.x < kFadeInX) {
            for (int i = 0; i < n; ++i)
                cardSprites[i].interruptNow(kFadeOutInterrupt);
            cardsFaded = 1;
        } else if (cardsFaded && (p->pos.y < kFadeOutY || p->pos.x > kFadeOutX)) {
            for (int i = 0; i < n; ++i)
                cardSprites[i].setInterrupt(kFadeInInterrupt);
            cardsFaded = 0;
        }
    }
    timerTick(fadeTimer);
}

int AbilityInf::draw(void* self)
{
    // The or-ed result is dropped, so no card can stop the draw chain. Unlike frame(), this has no
    // pause check of its own.
    static_cast<AbilityInf*>(self)->cardsDraw();
    return kChainNext;
}

// --- Broadcasts ------------------------------------------------------------------

template <typename F> int AbilityInf::orCards(F f)
{
    int r = 0;
    // A nonzero answer does not end the walk, so the later cards still get their call. Answers of
    // 1 and 4 give 5.
    forEachCard([&](AbilityCardInf* c) { r |= f(c); });
    return r;
}

int AbilityInf::cardsOnEventA()
{
    return orCards([](AbilityCardInf* c) { return c->onEventA(); });
}

void AbilityInf::cardsOnRemove()
{
    forEachCard([](AbilityCardInf* c) { c->onRemove(); });
}

int AbilityInf::cardsPreventMiss()
{
    return orCards([](AbilityCardInf* c) { return c->preventMiss(); });
}

int AbilityInf::cardsOnMiss()
{
    return orCards([](AbilityCardInf* c) { return c->onMiss(); });
}

int AbilityInf::cardsEquip()
{
    return orCards([](AbilityCardInf* c) { return c->equip(); });
}

int AbilityInf::cardsUpdate(int cycleFrame, int longFrame)
{
    return orCards([&](AbilityCardInf* c) { return c->update(cycleFrame, longFrame); });
}

int AbilityInf::cardsApplyPassive()
{
    return orCards([](AbilityCardInf* c) { return c->applyPassive(); });
}

int AbilityInf::cardsOnPlayerFrame()
{
    return orCards([](AbilityCardInf* c) { return c->onPlayerFrame(); });
}

int AbilityInf::cardsOnShotSpawn(ShotDataInf* shot)
{
    return orCards([&](AbilityCardInf* c) { return c->onShotSpawn(shot); });
}

int AbilityInf::modifyDamage(EnemyInf* enemy, int damage)
{
    forEachCard([&](AbilityCardInf* c) {
        // Each card gets the result of the one before, clamped at once: if 10 falls to -5, the
        // next card starts from 0. With an empty hand the damage comes back unchanged, even if
        // negative.
        damage = c->modifyValue(enemy, damage);
        if (damage < 0)
            damage = 0;
    });
    return damage;
}

int AbilityInf::cardsApplyOnce()
{
    return orCards([](AbilityCardInf* c) { return c->applyOnce(); });
}

int AbilityInf::cardsOnItemDrop(const Vec3Inf* position, const int32_t* counts)
{
    return orCards([&](AbilityCardInf* c) { return c->onItemDrop(position, counts); });
}

int AbilityInf::cardsDraw()
{
    return orCards([](AbilityCardInf* c) { return c->draw(); });
}

void AbilityInf::hashState(StateHash& h) const
{
    // Walks the links directly, because forEachCard() writes the cursor and this method is const.
    // Sprites and the fade state are left out, so they can differ without changing the hash.
    for (const AbilityCardInf* c = head; c; c = c->next) {
        h.add(c->id);
        h.add(c->flags);
    }
    h.add(cardCount);
    h.add(equipmentCount);
    h.add(otherCount);
    for (int32_t n : phaseCounts)
        h.add(n);
    for (int32_t n : typeCounts)
        h.add(n);
}

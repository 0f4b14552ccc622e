// The ability cards a side carries into play: the per-side task that holds
// the hand in the order of addition, counts it, makes the card objects by id,
// keeps the kept cards at the end of a game, shows the held cards as small
// sprites and runs the cards' one-shot effects each frame. Both sides' tasks
// are made once by the loading screen and live for the whole run.
//
// Every moment of play that the cards answer has one broadcast here, which
// calls the cards in list order: integer results are or-ed, except the
// damage chain, which passes the damage through every card (a negative
// result counts as 0).
#pragma once

#include "core/funcchain.h"
#include "core/sprite/sprtinf.h"
#include "core/statehash.h"
#include "core/timer.h"
#include "core/vecmath.h"
#include "game/player/abilitycard.h"

#include <cstdint>

struct SideTaskRow;
struct SprtGroupInf;

// The card description texts ("ability.txt"), made by the first AbilityInf.
class AbilityCardTxtInf;

class AbilityInf : public TaskInf {
public:
    static constexpr int kMaxCards = 256;
    static constexpr int kIcons = 64;
    static constexpr int kPhases = 16;
    // "ability.anm", "abcard.anm", "abmenu.anm".
    static constexpr int kFileSlots[3] = {58, 59, 60};

    // The side's task in slot 8, its calc node disabled and its draw node
    // enabled. A file that cannot be loaded is logged and leaves the task
    // inert (loaded 0). Null only when memory runs out.
    static AbilityInf* create(int side);
    AbilityInf() = default;
    ~AbilityInf() override;

    // Adds a card by id (0..39; extra has no effect): the new card count, or
    // -1 with 256 cards held, another id, or no memory.
    int addCard(int id, int extra);
    // Puts a made card at the end of the hand (the last step of addCard).
    void appendCard(AbilityCardInf* card);
    // Deletes the hand, its sprites and counts; with refill and a list, adds
    // list[0].
    void resetCards(int refill, const int* list);
    // The end of a game: the kept cards stay and are rearmed, the others go.
    void dropUnkeptCards();
    void releaseSprites();
    // Play begins: both nodes go on, the icons and in-play card sprites are
    // made anew and the empty cards leave the hand.
    void rebuildIcons();
    // The card and icon sprites hide (the end of a story run).
    void hideSprites();
    // A sprite of "abcard.anm" showing a row's (or a held card's) picture.
    void createCardSprite(SprtID* out, int script, const Vec3Inf* pos,
                          const AbilityCardDataInf* row);
    void createOwnedCardSprite(SprtID* out, int script, const Vec3Inf* pos,
                               const AbilityCardInf* card);

    static int update(void* self);
    static int draw(void* self);

    // --- Broadcasts ------------------------------------------------------------------
    int cardsOnEventA();
    void cardsOnRemove();
    int cardsPreventMiss();
    int cardsOnMiss();
    int cardsEquip();
    int cardsUpdate(int cycleFrame, int longFrame);
    int cardsApplyPassive();
    int cardsOnPlayerFrame();
    int cardsOnShotSpawn(ShotDataInf* shot);
    int modifyDamage(EnemyInf* enemy, int damage);
    int cardsApplyOnce();
    int cardsOnItemDrop(const Vec3Inf* position, const int32_t* counts);
    int cardsDraw();

    // The held cards and the counts (for the determinism check).
    void hashState(StateHash& h) const;

    AbilityCardInf* firstCard() const { return head; }
    // The file of a slot index 0..2 (null when not loaded).
    SprtGroupInf* file(int i) const { return i >= 0 && i < 3 ? files[i] : nullptr; }

    SprtGroupInf* files[3] = {};
    AbilityCardInf* head = nullptr;
    AbilityCardInf* tail = nullptr;
    AbilityCardInf* cursor = nullptr; // the card a broadcast is calling
    int32_t cardCount = 0;
    int32_t cleared = 0;
    int32_t equipmentCount = 0;
    int32_t otherCount = 0;
    int32_t phaseCounts[kPhases] = {}; // cards added per card phase
    SprtID iconSprites[kIcons];
    int32_t cardsFaded = 0;
    TimerInf fadeTimer{};
    SprtID cardSprites[kMaxCards];
    int32_t loaded = 0;
    int32_t ownsTexts = 0;
    int32_t typeCounts[kAbilityCardIds] = {};
    int32_t side = 0;
    SideTaskRow* row = nullptr;
    int32_t pending = 0; // cleared when the title resets the hand
    int32_t ready = 0;   // the game build waits for it

private:
    template <typename F> void forEachCard(F f);
    template <typename F> int orCards(F f);
    void countCard(const AbilityCardInf* c, int phase);
    void deleteCardSprites();
    void deleteIcons();
    void frame();
    friend class AbilityCardInf;
};

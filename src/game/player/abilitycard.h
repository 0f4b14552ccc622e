// The ability cards a side holds: the card table with its lookups, the base
// of every card class and the forty classes (one per card id 0..39). Cards
// never run on their own: the side's AbilityInf calls one operation of every
// held card at fixed moments of play, and each class answers the moments it
// cares about. Three kinds: one-shot cards change a value of the side record
// once, equipment cards put a card option beside the player and fire a
// pattern of the holder's shot table from it, lasting cards rewrite a value
// whenever the player is reset.
#pragma once

#include "core/sprite/sprtinf.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstdint>

class AbilityInf;
class EnemyInf;
struct ShotDataInf;
struct PlayerOptionInf;
struct SideTaskRow;

// One row of the card table.
struct AbilityCardDataInf {
    const char* name;
    int32_t id;
    int32_t count; // read by the card menus
    int32_t limit;
    int32_t kind;
    int32_t picture;      // the menus' card picture in "abcard.anm"
    int32_t smallPicture; // the in-play card sprite
    int32_t available;    // 0 only for "BACK"
};

constexpr int kAbilityCardRows = 39; // ids 0..38 have a row
constexpr int kAbilityCardIds = 40;  // 39 is the empty card: a class, no row
constexpr int kAbilityEmptyCard = 39;
constexpr int kAbilityBackId = 40;

// The 39 rows in id order, then "BACK".
extern const AbilityCardDataInf g_abilityCardTable[kAbilityCardRows + 1];
// The row of that id, else "BACK".
const AbilityCardDataInf* findAbilityCardById(int id);
// The row whose name equals `name` byte for byte, else "BACK".
const AbilityCardDataInf* findAbilityCardByName(const char* name);
// kind1[i] = 1 when id i's row (or "BACK") has kind 1, kind2[i] likewise.
void getAbilityCardKinds(uint8_t kind1[kAbilityCardIds], uint8_t kind2[kAbilityCardIds]);

// AbilityCardInf::flags.
enum : uint32_t {
    kAbilityCardKept = 0x1,      // stays at the end of a game
    kAbilityCardPending = 0x2,   // a one-shot effect still to apply
    kAbilityCardEquipment = 0x40 // counted as equipment
};

enum class AbilityCardKind : uint8_t { OneShot, Equipment, Lasting };
// The kind of card id 0..39 (the empty card counts as lasting).
AbilityCardKind abilityCardKind(int id);

class AbilityCardInf {
public:
    AbilityCardInf() = default;
    // Takes the card out of its hand's list.
    virtual ~AbilityCardInf();
    AbilityCardInf(const AbilityCardInf&) = delete;
    AbilityCardInf& operator=(const AbilityCardInf&) = delete;

    // The game build: onRemove of every card, then onEventA of every card.
    virtual int onEventA() { return 0; }
    virtual int onEventB() { return 0; }
    // Asked when the counter-bomb window ends; non-zero keeps the miss away.
    virtual int preventMiss() { return 0; }
    virtual int onMiss() { return 0; }
    // The player emptied its card options: place this card's again.
    virtual int equip() { return 0; }
    // Every fire step of the player's shots.
    virtual int update(int cycleFrame, int longFrame);
    // The player was reset to its defaults.
    virtual int applyPassive() { return 0; }
    virtual int onPlayerFrame() { return 0; }
    virtual int onShotSpawn(ShotDataInf* shot);
    // The damage an enemy of the holder's field is about to take.
    virtual int modifyValue(EnemyInf* enemy, int damage);
    // Every active frame of AbilityInf.
    virtual int applyOnce() { return 0; }
    // A killed enemy dropped its items (20 counts).
    virtual int onItemDrop(const Vec3Inf* position, const int32_t* counts);
    virtual void onRemove() {}
    virtual int startTimer(int n);
    virtual int getTimer() { return timer.current; }
    virtual int timerFlag() { return 0; }
    virtual int onCardSprite(SprtID sprite);
    virtual int draw() { return 0; }
    // A kept card at the end of a game.
    virtual void rearm() {}

    // The first free card option of the player, placed at the offsets below
    // (or above, when negative) the player and drawn with `script` of
    // "ability.anm"; null when none is free or the file is missing.
    PlayerOptionInf* createOption(int unfocusedY, int focusedY, int script);
    // Fires the entries of `pattern` of the holder's shot table that are due
    // on these cycle frames from the option, drawn from "ability.anm".
    void fireCardShots(PlayerOptionInf* option, int cycleFrame, int longFrame, int pattern);
    // Out of the owner's list (the owner's walk steps back over it).
    void unlink();

    int32_t id = -1;
    int32_t ordinal = 0; // the hand's count + 1 at addition; the card option's index
    AbilityCardInf* next = nullptr;
    AbilityCardInf* prev = nullptr;
    AbilityInf* owner = nullptr;
    SprtID optionSprite;
    TimerInf timer{};
    const AbilityCardDataInf* tableRow = nullptr;
    int32_t cardPhase = 0;
    uint32_t flags = 0;
    int32_t side = 0;
    SideTaskRow* row = nullptr;
};

// The object of card id 0..39 (flags 0); null for any other id or when
// memory runs out.
AbilityCardInf* newAbilityCard(int id);

// --- The kinds -----------------------------------------------------------------------

// What an equipment card's option does beyond following the player.
enum class AbilityOptionSetup : uint8_t { None, Anchor, Trail, Seek };

struct AbilityEquipmentInf {
    int32_t id;
    int32_t yOffset; // units below the player (negative: above), focused or not
    int32_t script;  // of "ability.anm"
    int32_t pattern; // of the holder's shot table
    AbilityOptionSetup setup;
};
inline constexpr AbilityEquipmentInf kAbilityEquipment[] = {
    {1, 48, 2, 20, AbilityOptionSetup::None},     {3, 16, 6, 21, AbilityOptionSetup::None},
    {5, -20, 12, 24, AbilityOptionSetup::None},   {6, 28, 12, 25, AbilityOptionSetup::None},
    {7, 28, 17, 26, AbilityOptionSetup::Anchor},  {8, -40, 17, 27, AbilityOptionSetup::Anchor},
    {13, -640, 7, 22, AbilityOptionSetup::None},  {14, -640, 7, 23, AbilityOptionSetup::None},
    {15, 40, 21, 28, AbilityOptionSetup::None},   {17, -22, 23, 29, AbilityOptionSetup::None},
    {18, 22, 23, 30, AbilityOptionSetup::None},   {19, 48, 26, 31, AbilityOptionSetup::None},
    {27, -22, 30, 32, AbilityOptionSetup::Trail}, {29, 22, 34, 33, AbilityOptionSetup::None},
    {31, 16, 37, 34, AbilityOptionSetup::None},   {33, -64, 40, 35, AbilityOptionSetup::None},
    {35, -64, 46, 36, AbilityOptionSetup::Seek},  {37, 16, 50, 37, AbilityOptionSetup::None},
};
// The row of an equipment card id, else null.
const AbilityEquipmentInf* findAbilityEquipment(int id);

// Card 0: half as much damage again against spirit enemies.
class AbilityCardBelcadInf final : public AbilityCardInf {
public:
    int modifyValue(EnemyInf* enemy, int damage) override;
    void rearm() override;
};

// One-shot cards: the effect is applied once while pending.
class AbilityCardOneShotInf : public AbilityCardInf {
public:
    explicit AbilityCardOneShotInf(int effect) : effect(effect) {}
    int onEventA() override { return applyOnce(); }
    int onEventB() override { return applyOnce(); }
    int applyOnce() override;
    void onRemove() override;
    void rearm() override;
    const int effect; // the card id whose effect this is
};
template <int Id> class AbilityCardOneShot final : public AbilityCardOneShotInf {
public:
    AbilityCardOneShot() : AbilityCardOneShotInf(Id) {}
};

// Equipment cards: a card option and the pattern it fires.
class AbilityCardEquipmentInf : public AbilityCardInf {
public:
    explicit AbilityCardEquipmentInf(const AbilityEquipmentInf& e) : equipment(e) {}
    ~AbilityCardEquipmentInf() override;
    int equip() override;
    int update(int cycleFrame, int longFrame) override;
    void onRemove() override;
    void rearm() override;
    PlayerOptionInf* option = nullptr; // the record this card filled
    const AbilityEquipmentInf& equipment;
};
template <int Id> class AbilityCardEquipment final : public AbilityCardEquipmentInf {
public:
    AbilityCardEquipment() : AbilityCardEquipmentInf(*findAbilityEquipment(Id)) {}
};

// Lasting cards: a value of the player or the side record, rewritten after
// every reset of the player.
class AbilityCardLastingInf : public AbilityCardInf {
public:
    explicit AbilityCardLastingInf(int effect) : effect(effect) {}
    int applyPassive() override;
    void onRemove() override;
    void rearm() override;
    const int effect;
};
template <int Id> class AbilityCardLasting final : public AbilityCardLastingInf {
public:
    AbilityCardLasting() : AbilityCardLastingInf(Id) {}
};

// Card 39: holds a place in the hand and does nothing.
class AbilityCardNullInf final : public AbilityCardInf {};

using AbilityCardVaneliOpInf = AbilityCardEquipment<1>;
using AbilityCardVaneli2Inf = AbilityCardOneShot<2>;
using AbilityCardKorrinOpInf = AbilityCardEquipment<3>;
using AbilityCardFennikInf = AbilityCardLasting<4>;
using AbilityCardTembra1Inf = AbilityCardEquipment<5>;
using AbilityCardTembra2Inf = AbilityCardEquipment<6>;
using AbilityCardOskel1Inf = AbilityCardEquipment<7>;
using AbilityCardOskel2Inf = AbilityCardEquipment<8>;
using AbilityCardPirweInf = AbilityCardOneShot<9>;
using AbilityCardPirwe2Inf = AbilityCardOneShot<10>;
using AbilityCardDulvar1Inf = AbilityCardOneShot<11>;
using AbilityCardDulvar2Inf = AbilityCardOneShot<12>;
using AbilityCardMoquet1Inf = AbilityCardEquipment<13>;
using AbilityCardMoquet2Inf = AbilityCardEquipment<14>;
using AbilityCardHalvik1Inf = AbilityCardEquipment<15>;
using AbilityCardHalvik2Inf = AbilityCardLasting<16>;
using AbilityCardBrenzo1Inf = AbilityCardEquipment<17>;
using AbilityCardBrenzo2Inf = AbilityCardEquipment<18>;
using AbilityCardQuillet1Inf = AbilityCardEquipment<19>;
using AbilityCardQuillet2Inf = AbilityCardLasting<20>;
using AbilityCardFarnok1Inf = AbilityCardLasting<21>;
using AbilityCardFarnok2Inf = AbilityCardLasting<22>;
using AbilityCardVespry1Inf = AbilityCardLasting<23>;
using AbilityCardVespry2Inf = AbilityCardLasting<24>;
using AbilityCardGorvash1Inf = AbilityCardLasting<25>;
using AbilityCardGorvash2Inf = AbilityCardLasting<26>;
using AbilityCardLintra1Inf = AbilityCardEquipment<27>;
using AbilityCardLintra2Inf = AbilityCardLasting<28>;
using AbilityCardEzmor1Inf = AbilityCardEquipment<29>;
using AbilityCardEzmor2Inf = AbilityCardLasting<30>;
using AbilityCardTarvil1Inf = AbilityCardEquipment<31>;
using AbilityCardTarvil2Inf = AbilityCardLasting<32>;
using AbilityCardWendra1Inf = AbilityCardEquipment<33>;
using AbilityCardWendra2Inf = AbilityCardLasting<34>;
using AbilityCardOstrel1Inf = AbilityCardEquipment<35>;
using AbilityCardOstrel2Inf = AbilityCardLasting<36>;
using AbilityCardKavrel1Inf = AbilityCardEquipment<37>;
using AbilityCardKavrel2Inf = AbilityCardLasting<38>;

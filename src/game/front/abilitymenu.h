// The ability-card menu of one side, in two uses: the pause menu's viewer of
// the cards the side holds (kind 0), and the versus character page's choice
// of the card the side starts with, by the card rule: no use (3), random (4),
// one of the character's own two cards (5) or any card (6). The chosen card
// goes into the side's status record and is remembered in the progress
// record for the next game.
#pragma once

#include "core/funcchain.h"
#include "core/menuselect.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstdint>

struct SideTaskRow;

class AbilityMenuInf : public TaskInf {
public:
    static constexpr int kMaxCards = 256;
    static constexpr int kCarouselCards = 39; // ids 0..38 of the "all cards" rule

    enum Kind : int {
        kViewer = 0,
        kNoUse = 3,
        kRandom = 4,
        kSelfCard = 5,
        kAllCards = 6,
    };
    enum State : int {
        kViewerStart = 0,
        kViewerIntro = 3,
        kBrowse = 4,
        kNothingHeld = 5,
        kClosing = 10,
        kNoUseIdle = 12,
        kRandomIdle = 13,
        kSelfStart = 14,
        kAllStart = 15,
        kSettle = 16,
        kChoosing = 17,
    };

    // A menu made and set up for a side (null when it cannot be); it stands
    // in g_abilityMenu[side] until deleted.
    static AbilityMenuInf* create(int side, const Vec3Inf& pos, int kind);
    explicit AbilityMenuInf(int side);
    // Saves the score files: a chosen card is kept however the menu ends.
    ~AbilityMenuInf() override;

    // Registers the nodes and sets the menu up for a kind; 0.
    int init(const Vec3Inf& pos, int kind);
    void setState(int n);
    // The versus page moved the side's cursor to another character.
    void setCharacter(int c);
    void moveLeft();
    void moveRight();
    // The versus page: whether this side chooses now, and the index of the
    // button record (0..3 of g_padStates) the side's player uses.
    void setActive(int on) { active = on ? 1 : 0; }
    void setRecord(int index) { record = index; }

    static int update(void* owner);
    static int draw(void* owner);
    int frame();

    // The compact card's place on the versus page.
    Vec3Inf compactPos() const { return Vec3Inf{pos.x, pos.y + 16.0f, pos.z}; }

    MenuSelectInf mainMenu{};
    MenuSelectInf heldCursor{};
    MenuSelectInf cardCursor{};
    TimerInf stateTimer{};
    TimerInf animTimers[2]{};
    Vec3Inf pos{};
    Vec3Inf boxPos{};
    int32_t character = 0;
    int32_t heldCards[kMaxCards] = {};
    int32_t heldCount = 0;
    SprtID cardSprts[kMaxCards];
    SprtID frameSprts[kMaxCards];
    SprtID lightSprts[kMaxCards];
    SprtID header;
    SprtID title;
    int32_t kind = 0;
    int32_t state = 0;
    int32_t previousState = 0;
    int32_t side = 0;
    SideTaskRow* row = nullptr;
    int32_t record = 0;
    int32_t active = 0;
    int32_t armed = 0;
    int32_t lastDirection = 0;

private:
    void buildHeldList();
    void layOutRow();
    void openBrowser();
    void browse();
    void lightRow(int direction);
    void closeBrowser();
    void startChooser();
    void choose();
    void buildCarousel();
    void deleteCards();
    void storeStartCard(int card);
    void showStartCard();
    bool characterSelectable() const;
    int slot() const;
};

// Each side's menu, null when none is open.
extern AbilityMenuInf* g_abilityMenu[2];

// The start card a side's menu offers first: the card the side chose last,
// from the progress record.
int rememberedStartCard(int side);

/*
 * Runs one side's ability card menu: a viewer that browses the cards held, and a versus page that
 * picks the start card. The constructor publishes the object in g_abilityMenu, init registers its
 * nodes, and from then on the calc node drives frame, a state machine. The viewer lists the held
 * cards, browses them and closes by deleting itself; the chooser builds a carousel, lets it
 * settle, then moves it on input. Each move writes the start card to the side's status and to the
 * remembered cursor, and the card's text goes to the shared g_abilityCardTxtInf.
 */
#include "game/front/abilitymenu.h"

#include "core/attach.h"
#include "core/frameorder.h"
#include "core/input.h"
#include "core/pad.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "game/base/abilitycardtxt.h"
#include "game/base/ascii.h"
#include "game/base/score.h"
#include "game/base/status.h"
#include "game/player/ability.h"
#include "game/player/abilitycard.h"

#include <algorithm>
#include <new>

AbilityMenuInf* g_abilityMenu[2] = {};

namespace {

constexpr uint32_t kConfirm = 0x80001;
constexpr uint32_t kCancel = 0x106;

// "abcard.anm", the ability task's card file.
constexpr int kHeaderScript = 4;
constexpr int kTitleScript = 13;
constexpr int kViewerCardScript = 16;
constexpr int kMenuCardScript = 17;
constexpr int kCarouselScript = 25;
// Carousel interrupts: placed at once left of, on and right of the cursor.
constexpr int kPlaceLeft = 19, kPlaceCursor = 20, kPlaceRight = 21;

// The versus page's place of a side's card (a layout of twice the screen).
constexpr float kVersusX[2] = {280.0f, 1020.0f};
constexpr float kVersusY = 810.0f;
constexpr float kHiddenY = -1000.0f;
constexpr float kRowY = 230.0f, kRowStep = 100.0f, kRowWidth = 512.0f;
constexpr float kBoxY = 224.0f;
constexpr int kIntroFrames = 30, kCloseFrames = 10, kSettleFrames = 7;
// The hint under a compact card, on the on-screen text's half-size layout.
constexpr float kHintDX = 12.0f, kHintDY = 40.0f;
constexpr int kHintKind = 12;
constexpr float kCompactTilt = -0.24434609f;

// アビリティカード：ランダム装備
const char kRandomText[] = "\x83\x41\x83r\x83\x8a\x83\x65\x83\x42\x83J\x81[\x83h\x81\x46\x83\x89"
                           "\x83\x93\x83_\x83\x80\x91\x95\x94\xf5";

// Gives 0 or 1 for a negative n as well, where a plain % could give -1: wrap2(-1) is 1.
int wrap2(int n)
{
    return ((n % 2) + 2) % 2;
}

int boundStartCard(int n)
{
    return n < 0 ? 0 : (n > 200 ? 200 : n);
}

SideStatusInf& sideStatus(int side)
{
    return *getSideStatus(side);
}

// The name of the key bound to the slow button on a record's device kind.
const char* slowKeyName(const PadStateInf* pad, int record)
{
    const int kind = pad ? pad->lastDeviceKind : kPadKeyboard;
    if (kind == kPadDirectInput)
        return "Slow";
    static constexpr int kGroups[5] = {KeyBindInf::kGroupKeyboard, KeyBindInf::kGroupDirectInput,
                                       KeyBindInf::kGroupXInput, KeyBindInf::kGroupKeyboardLeft,
                                       KeyBindInf::kGroupKeyboardRight};
    const InputInf* input = g_inputTask;
    if (!input || kind < 0 || kind >= 5)
        return "Slow";
    // Record 1 reads the second player's bindings, every other record the first player's.
    const int player = record == 1 ? 1 : 0;
    const int key = input->keyBinds[player].keys[kGroups[kind]][KeyBindInf::kSlotSlow];
    return key < 0 ? "Slow" : getButtonName(kind, key);
}

} // namespace

int rememberedStartCard(int side)
{
    return getCardMenuCursor(side);
}

// Attachment point: the start card a card menu opens on.
int openingStartCard(int remembered)
{
    VEMO_ATTACH_PAD();
    return remembered;
}

// --- Life ------------------------------------------------------------------------

AbilityMenuInf* AbilityMenuInf::create(int side, const Vec3Inf& at, int kind)
{
    AbilityMenuInf* m = new (std::nothrow) AbilityMenuInf(side);
    if (!m)
        return nullptr;
    if (m->init(at, kind) != 0) {
        delete m;
        return nullptr;
    }
    return m;
}

AbilityMenuInf::AbilityMenuInf(int s)
{
    side = s != 0 ? 1 : 0;
    row = sideTaskRow(side);
    g_abilityMenu[side] = this;
}

AbilityMenuInf::~AbilityMenuInf()
{
    // The nodes go first, so that neither callback is left registered for an object that is being
    // torn down.
    if (g_funcCtrl) {
        removeChainNodeLocked(g_funcCtrl, calcNode);
        removeChainNodeLocked(g_funcCtrl, drawNode);
    }
    calcNode = drawNode = nullptr;
    deleteCards();
    header.deleteSprt();
    title.deleteSprt();
    if (g_abilityMenu[side] == this)
        g_abilityMenu[side] = nullptr;
    if (g_scoreInf)
        saveScoreFiles();
}

int AbilityMenuInf::init(const Vec3Inf& at, int k)
{
    setSprtSide(side);
    // Made only when missing, so a second init does not register the object twice.
    if (!calcNode)
        calcNode = newEnabledCalcNode(&AbilityMenuInf::update, kCalcMenu, this);
    if (!drawNode)
        drawNode = newEnabledDrawNode(&AbilityMenuInf::draw, kDrawMenu, this);
    timerSet(stateTimer, 0);
    timerSet(animTimers[0], 0);
    timerSet(animTimers[1], 0);
    pos = at;
    kind = k;
    mainMenu.init();
    mainMenu.itemCount = 3;
    mainMenu.cursor = 0;
    mainMenu.wrap = 1;
    heldCursor.init();
    const AbilityInf* a = row ? row->ability : nullptr;
    heldCursor.itemCount = a ? a->cardCount : 0;
    heldCursor.cursor = 0;
    cardCursor.init();
    cardCursor.itemCount = kCarouselCards;
    // The remembered card is clamped to 0..200 and stored in the side's status; the cursor then
    // starts from what setStartCard returns.
    const int start =
        sideStatus(side).setStartCard(boundStartCard(openingStartCard(rememberedStartCard(side))));
    cardCursor.setCursor(start);
    const bool versus = kind >= kNoUse && kind <= kAllCards;
    // The versus kinds map onto their first states by adding 9, so the order of the two sets of
    // values has to stay in step.
    setState(versus ? kind + 9 : kViewerStart);
    if (versus)
        pos = Vec3Inf{kVersusX[side], kVersusY, 0.0f};
    // The cursor runs over the character's two cards, whose ids are character * 2 + 1 and
    // character * 2 + 2. Start card 5 gives wrap2(4) = 0, the first of a pair; card 0 gives
    // wrap2(-1) = 1.
    if (kind == kSelfCard) {
        cardCursor.itemCount = 2;
        cardCursor.setCursor(wrap2(start - 1));
    }
    return 0;
}

// Restarts the state timer, so a caller that wants another starting time must set it afterwards.
void AbilityMenuInf::setState(int n)
{
    previousState = state;
    state = n;
    timerSet(stateTimer, 0);
}

bool AbilityMenuInf::characterSelectable() const
{
    const bool vs = getGameStatus()->gameMode == 2;
    return (vs ? isVsCharaUnlocked(character) : isStoryCharaUnlocked(character)) != 0;
}

int AbilityMenuInf::slot() const
{
    return AbilityCardTxtInf::kCompactSlots[side];
}

// --- The frame -------------------------------------------------------------------

int AbilityMenuInf::update(void* owner)
{
    return static_cast<AbilityMenuInf*>(owner)->frame();
}

int AbilityMenuInf::frame()
{
    const AbilityInf* a = row ? row->ability : nullptr;
    // Until the side's ability task is ready nothing advances, the timers included.
    if (!a || !a->ready)
        return kChainNext;
    switch (state) {
    case kViewerStart:
        if (AbilityInf* ab = row->ability; ab && ab->file(1)) {
            const float at[3] = {pos.x, pos.y, pos.z};
            ab->file(1)->createSprt(&header, kHeaderScript, at, 0.0f, -1, kCreateUi, nullptr);
        }
        header.setInterrupt(7);
        buildHeldList();
        setState(kViewerIntro);
        // Has to follow setState, which zeroes the timer. Starting at the full intro length lets
        // kViewerIntro go on at the next frame without waiting.
        timerSet(stateTimer, kIntroFrames);
        break;
    case kViewerIntro:
        if (stateTimer.current < kIntroFrames)
            break;
        header.setInterrupt(1);
        if (heldCount > 0) {
            openBrowser();
            setState(kBrowse);
        } else {
            setState(kNothingHeld);
            if (AbilityCardTxtInf* box = g_abilityCardTxtInf) {
                box->createBox(pos, 0);
                box->hideBox();
            }
        }
        break;
    case kBrowse:
        browse();
        break;
    case kNothingHeld: {
        const PadStateInf* pad = g_padStates[side];
        if (pad && (pad->pressed & (kCancel | kConfirm))) {
            g_soundCtrl.playSE(9, 0);
            setState(kViewerStart);
        }
        break;
    }
    case kClosing:
        if (stateTimer.current >= kCloseFrames) {
            // The object is gone after this, so the return must skip the timer ticks below.
            delete this;
            return kChainNext;
        }
        break;
    case kRandomIdle:
        pos = Vec3Inf{kVersusX[side], kVersusY, 0.0f};
        break;
    case kSelfStart:
    case kAllStart:
        startChooser();
        break;
    case kSettle:
        if (stateTimer.current >= kSettleFrames) {
            setState(kChoosing);
            // Resets what choose keeps between frames, so a slow press from before this point
            // moves nothing when released.
            armed = 0;
            lastDirection = 0;
        }
        break;
    case kChoosing:
        choose();
        break;
    default:
        break;
    }
    timerTick(stateTimer);
    timerTick(animTimers[0]);
    timerTick(animTimers[1]);
    return kChainNext;
}

// --- The pause viewer ------------------------------------------------------------

void AbilityMenuInf::buildHeldList()
{
    heldCount = 0;
    const AbilityInf* a = row ? row->ability : nullptr;
    for (const AbilityCardInf* c = a ? a->firstCard() : nullptr; c && heldCount < kMaxCards;
         c = c->next)
        heldCards[heldCount++] = c->id;
    heldCursor.itemCount = heldCount;
    heldCursor.wrap = 1;
    // The cursor survives a rebuild unless the list has become too short for its place; an empty
    // list also puts it at 0.
    if (heldCursor.cursor >= heldCount)
        heldCursor.cursor = 0;
}

void AbilityMenuInf::layOutRow()
{
    // Cards stand 100 apart until the row would exceed 512: 4 cards keep 100 and start 150 left of
    // pos.x, 9 cards close up to 64. A single card takes step 0, which also avoids dividing by
    // zero.
    const float step =
        heldCount > 1 ? std::min(kRowStep, kRowWidth / static_cast<float>(heldCount - 1)) : 0.0f;
    const float left = pos.x - step * static_cast<float>(heldCount - 1) * 0.5f;
    for (int i = 0; i < heldCount; ++i)
        cardSprts[i].setEntityPos(
            Vec3Inf{left + step * static_cast<float>(i), pos.y + kRowY, pos.z});
}

// Needs at least one held card, as the text is chosen by heldCards at the cursor; frame calls it
// only then. The box's place is kept in boxPos because browse draws the text there again.
void AbilityMenuInf::openBrowser()
{
    AbilityInf* a = row->ability;
    if (a && a->file(1)) {
        const float at[3] = {pos.x, pos.y, pos.z};
        a->file(1)->createSprt(&title, kTitleScript, at, 0.0f, -1, kCreateUi, nullptr);
    }
    const int script = kind == kViewer ? kViewerCardScript : kMenuCardScript;
    for (int i = 0; i < heldCount && a; ++i) {
        a->createCardSprite(&cardSprts[i], script, &pos, findAbilityCardById(heldCards[i]));
        if (kind != kViewer)
            cardSprts[i].setInterrupt(37);
    }
    layOutRow();
    lightRow(1);
    boxPos = Vec3Inf{pos.x, pos.y + kBoxY, pos.z};
    if (AbilityCardTxtInf* box = g_abilityCardTxtInf) {
        box->createBox(boxPos, 1);
        box->drawCardText(boxPos, heldCards[heldCursor.cursor], 1, kind == kViewer ? 1 : 0);
        box->hideExtra();
    }
}

// The cursor's card lights (17 after a step right, 18 after a step left), the
// others dim by their distance: 16 down to 11 on its left, 19 up to 22 on its
// right.
void AbilityMenuInf::lightRow(int direction)
{
    for (int i = 0; i < heldCount; ++i) {
        const int d = i - heldCursor.cursor;
        int n = direction > 0 ? 17 : 18;
        if (d < 0)
            n = std::max(11, 17 + d);
        else if (d > 0)
            n = std::min(22, 18 + d);
        cardSprts[i].setInterrupt(n);
    }
}

void AbilityMenuInf::browse()
{
    const PadStateInf* pad = g_padStates[side];
    if (!pad)
        return;
    const uint32_t moved = pad->pressed | pad->repeatFast;
    const int before = heldCursor.cursor;
    int direction = 0;
    // With one card there is nowhere to go; with both directions down, right wins.
    if (heldCount > 1 && (moved & kButtonRight))
        direction = 1;
    else if (heldCount > 1 && (moved & kButtonLeft))
        direction = -1;
    if (direction != 0)
        heldCursor.move(direction);
    if (heldCursor.cursor != before) {
        g_soundCtrl.playSE(10, 0);
        lightRow(direction);
        if (AbilityCardTxtInf* box = g_abilityCardTxtInf) {
            box->drawCardText(boxPos, heldCards[heldCursor.cursor], 1, kind == kViewer ? 1 : 0);
            box->hideExtra();
        }
    }
    if (pad->pressed & kCancel)
        closeBrowser();
}

// Cards and text box go at once; the title gets interrupt 1 and lives on through kClosing until
// the destructor deletes it.
void AbilityMenuInf::closeBrowser()
{
    g_soundCtrl.playSE(9, 0);
    setState(kClosing);
    deleteCards();
    if (AbilityCardTxtInf* box = g_abilityCardTxtInf)
        box->deleteBox();
    title.setInterrupt(1);
}

void AbilityMenuInf::deleteCards()
{
    // Runs up to kMaxCards, not heldCount, because the carousel fills cardSprts with a count of
    // its own.
    for (int i = 0; i < kMaxCards; ++i) {
        cardSprts[i].deleteSprt();
        frameSprts[i].deleteSprt();
        lightSprts[i].deleteSprt();
    }
}

// --- The versus page -------------------------------------------------------------

void AbilityMenuInf::storeStartCard(int card)
{
    const int stored = sideStatus(side).setStartCard(boundStartCard(card));
    setCardMenuCursor(side, stored);
}

void AbilityMenuInf::showStartCard()
{
    if (AbilityCardTxtInf* box = g_abilityCardTxtInf)
        box->placeCompactCard(slot(), compactPos(), sideStatus(side).getStartCard());
}

void AbilityMenuInf::startChooser()
{
    if (kind == kAllCards) {
        cardCursor.itemCount = kCarouselCards;
        cardCursor.wrap = 1;
        buildHeldList();
        cardCursor.setCursor(sideStatus(side).getStartCard());
    } else {
        cardCursor.wrap = 1;
        buildHeldList();
        // The cursor counts within the character's pair: character 3 with cursor 1 gives card 8.
        sideStatus(side).setStartCard(cardCursor.cursor + character * 2 + 1);
    }
    pos = Vec3Inf{kVersusX[side], kVersusY, 0.0f};
    // Has to follow the cursor set-up above, since each card's place is measured from the cursor.
    buildCarousel();
    if (characterSelectable())
        showStartCard();
    setState(kSettle);
}

// The card sprites of the chooser: the character's two cards, or every card
// of the table, each placed by its distance from the cursor.
void AbilityMenuInf::buildCarousel()
{
    deleteCards();
    AbilityInf* a = row ? row->ability : nullptr;
    if (!a || (kind != kSelfCard && kind != kAllCards))
        return;
    const int count = kind == kSelfCard ? 2 : kCarouselCards;
    const int cursor = cardCursor.cursor;
    for (int i = 0; i < count; ++i) {
        const int id = kind == kSelfCard ? character * 2 + 1 + i : i;
        a->createCardSprite(&cardSprts[i], kCarouselScript, &pos, findAbilityCardById(id));
        int n = 0;
        // The order of the tests matters with two cards: the other card is both left and right
        // neighbour, and left wins. Cards further off get no interrupt.
        if (i == cursor)
            n = kPlaceCursor;
        else if (i == (cursor + count - 1) % count)
            n = kPlaceLeft;
        else if (i == (cursor + 1) % count)
            n = kPlaceRight;
        if (n)
            cardSprts[i].setInterrupt(n);
    }
}

// The cursor moves first and the interrupts follow from its new place c. Going from 5 to 4 in a
// longer table, 4 gets 16, 3 comes in with 18, the old cursor card 5 gets 12 and 6 gets 14. A kind
// without a carousel, or a cursor that stayed put, just stores the current start card again.
void AbilityMenuInf::moveLeft()
{
    const int before = cardCursor.cursor;
    cardCursor.move(-1);
    const int c = cardCursor.cursor;
    if (kind == kAllCards) {
        const int n = kCarouselCards;
        cardSprts[c].setInterrupt(16);
        cardSprts[(c + n - 1) % n].setInterrupt(18);
        cardSprts[(c + 1) % n].setInterrupt(12);
        cardSprts[(c + 2) % n].setInterrupt(14);
        storeStartCard(c);
    } else if (kind == kSelfCard && c != before) {
        cardSprts[c].setInterrupt(16);
        cardSprts[1 - c].setInterrupt(12);
        storeStartCard(character * 2 + c + 1);
    } else {
        storeStartCard(sideStatus(side).getStartCard());
    }
    showStartCard();
}

// The mirror of moveLeft with interrupts of its own: from 5 to 6, card 6 gets 15, 7 comes in with
// 17, 5 gets 11 and 4 gets 13.
void AbilityMenuInf::moveRight()
{
    const int before = cardCursor.cursor;
    cardCursor.move(1);
    const int c = cardCursor.cursor;
    if (kind == kAllCards) {
        const int n = kCarouselCards;
        cardSprts[c].setInterrupt(15);
        cardSprts[(c + 1) % n].setInterrupt(17);
        cardSprts[(c + n - 1) % n].setInterrupt(11);
        cardSprts[(c + n - 2) % n].setInterrupt(13);
        storeStartCard(c);
    } else if (kind == kSelfCard && c != before) {
        cardSprts[c].setInterrupt(15);
        cardSprts[1 - c].setInterrupt(11);
        storeStartCard(character * 2 + c + 1);
    } else {
        storeStartCard(sideStatus(side).getStartCard());
    }
    showStartCard();
}

void AbilityMenuInf::setCharacter(int c)
{
    character = c;
    AbilityCardTxtInf* box = g_abilityCardTxtInf;
    SideStatusInf& st = sideStatus(side);
    // A locked character leaves the start card untouched; its text is emptied and moved off the
    // screen.
    if (!characterSelectable()) {
        if (box)
            box->placeCompactText(slot(), Vec3Inf{0.0f, kHiddenY, 0.0f}, "");
        // The sprites are rebuilt only from kSettle on, so this depends on the order of the state
        // values; startChooser builds them the first time.
        if (state >= kSettle)
            buildCarousel();
        return;
    }
    if (kind == kAllCards) {
        st.setStartCard(cardCursor.cursor);
    } else {
        // The place in the pair carries over to the new character: cursor 1 stays the second card.
        // The mask keeps the sprite index within the pair, since outside the self kind the cursor
        // is not limited to two.
        const int cursor = cardCursor.cursor;
        cardSprts[cursor & 1].setInterrupt(16);
        cardSprts[1 - (cursor & 1)].setInterrupt(12);
        st.setStartCard(c * 2 + cursor + 1);
    }
    if (state >= kSettle)
        buildCarousel();
    if (!box)
        return;
    if (kind == kRandom)
        box->placeCompactText(slot(), compactPos(), kRandomText);
    else
        box->placeCompactCard(slot(), compactPos(), st.getStartCard());
}

// Holding slow and pressing left or right moves the carousel. Pressing and releasing slow without
// a direction repeats the last move: the press arms it, a move disarms it, and the release fires
// it. lastDirection starts at 0, which counts as left, so a first tap goes left.
void AbilityMenuInf::choose()
{
    if (!active || !characterSelectable())
        return;
    const PadStateInf* pad = record >= 0 && record < 4 ? g_padStates[record] : nullptr;
    if (!pad)
        return;
    if (pad->current & kButtonSlow) {
        if (pad->pressed & kButtonSlow)
            armed = 1;
        if (pad->pressed & kButtonRight) {
            moveRight();
            armed = 0;
            lastDirection = 1;
            g_soundCtrl.playSE(0, 0);
        } else if (pad->pressed & kButtonLeft) {
            moveLeft();
            armed = 0;
            lastDirection = -1;
            g_soundCtrl.playSE(0, 0);
        }
    } else if (armed) {
        if (lastDirection > 0)
            moveRight();
        else
            moveLeft();
        g_soundCtrl.playSE(0, 0);
        armed = 0;
    }
}

int AbilityMenuInf::draw(void* owner)
{
    AbilityMenuInf* m = static_cast<AbilityMenuInf*>(owner);
    AsciiInf* text = g_asciiInf;
    if (!text || m->state != kChoosing || !m->active || !m->characterSelectable())
        return kChainNext;
    const PadStateInf* pad = m->record >= 0 && m->record < 4 ? g_padStates[m->record] : nullptr;
    // Halved for the print below: a card at (280, 810) puts the hint at (146, 425).
    const Vec3Inf at = m->compactPos();
    // The style set here belongs to the shared text task, hence the reset after printing.
    text->kind = kHintKind;
    text->angle = kCompactTilt;
    // The card's layout is twice the size of the on-screen text's.
    text->print(Vec3Inf{(at.x + kHintDX) * 0.5f, (at.y + kHintDY) * 0.5f, 0.0f}, "%s + <= =>",
                slowKeyName(pad, m->record));
    text->resetStyle();
    return kChainNext;
}

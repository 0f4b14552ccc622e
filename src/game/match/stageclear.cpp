/*
 * Closes a stage by one of two routes that endStage picks from the stage number. Between stages it
 * creates a single heap object, held in g_stageClearInf, whose update and draw nodes share its
 * state and timer. update walks the states forward, from picking a card through the confirming
 * press to the fade, then raises the stage number, requests the next scene and deletes the object;
 * draw follows the state and changes nothing but what is shown. After the last stage no screen is
 * made: the clear is booked from a table with one row per character, and the versus check comes
 * after it.
 */
#include "game/match/stageclear.h"

#include "core/frameorder.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/base/ascii.h"
#include "game/field/effect.h"
#include "game/match/game.h"
#include "game/base/gametables.h"
#include "game/base/scenes.h"
#include "game/player/ability.h"
#include "game/base/abilitycardtxt.h"
#include "game/player/bomb.h"
#include "game/player/player.h"
#include "game/base/titlelink.h"
#include "game/base/score.h"
#include "game/base/trophytext.h"
#include "game/base/status.h"

#include <new>

// The one live screen, or null. create sets it and the destructor clears it, so a delete from
// either update or deleteStageClear leaves no stale pointer.
StageClearInf* g_stageClearInf = nullptr;

namespace {

constexpr uint32_t kConfirmButtons = kButtonShot | kButtonEnter;
constexpr uint32_t kTitleColour = 0xFFFFD000;
constexpr uint32_t kTitleOutline = 0xFF000000;
constexpr int kTitleKind = 7;
// The card box, in the layout of twice the screen's size, over side 0's field;
// its eight text sprites drawn a step smaller than a compact box.
constexpr float kBoxX = 328.0f, kBoxY = 220.0f, kBoxScale = 0.75f;
constexpr int kBoxSprites = 8;

// What a cleared story books per character, in order.
enum class Booking : uint8_t { Notice, Story, Versus };
struct BookingStep {
    Booking what;
    int8_t n;
};
// A fixed array with its own length: entries past count are zero-filled and would read as Notice
// 0, so count has to match the steps written in the row.
struct CharacterBookings {
    BookingStep steps[12];
    int count;
};
constexpr BookingStep N(int n)
{
    return {Booking::Notice, static_cast<int8_t>(n)};
}
constexpr BookingStep S(int n)
{
    return {Booking::Story, static_cast<int8_t>(n)};
}
constexpr BookingStep V(int n)
{
    return {Booking::Versus, static_cast<int8_t>(n)};
}
// Indexed by character number, so the row order is fixed. Row 13, for example, queues notice 13
// and unlocks story character 18; a row with count 0 books nothing of its own.
constexpr CharacterBookings kBookings[gametables::kCharacters] = {
    {{N(1), S(1), S(2), N(17), V(13), N(21), V(17), N(22), V(18)}, 9},
    {{N(2), N(5), N(3), S(3), S(6), S(5), N(15), V(11), N(19), V(15), N(22), V(18)}, 12},
    {{N(2), N(4), N(8), S(3), S(4), S(9), N(14), V(10), N(18), V(14), N(22), V(18)}, 12},
    {{N(6), N(7), S(7), S(8), N(17), V(13), N(20), V(16), N(16), V(12)}, 10},
    {{N(7), S(8), N(14), V(10), N(18), V(14)}, 6},
    {{N(8), S(9), N(19), V(15), N(14), V(10)}, 6},
    {{N(7), S(8), N(19), V(15), N(15), V(11)}, 6},
    {{N(20), V(16), N(16), V(12)}, 4},
    {{N(18), V(14), N(15), V(11)}, 4},
    {{N(16), V(12), N(20), V(16)}, 4},
    {{}, 0},
    {{}, 0},
    {{}, 0},
    {{N(13), S(18)}, 2},
    {{}, 0},
    {{}, 0},
    {{}, 0},
    {{N(12), S(13)}, 2},
    {{}, 0},
};

void book(const BookingStep& b)
{
    switch (b.what) {
    case Booking::Notice:
        queueUnlockNotice(b.n);
        break;
    case Booking::Story:
        unlockStoryChara(b.n);
        break;
    case Booking::Versus:
        if (g_scoreInf)
            g_scoreInf->unlockVsChara(b.n);
        break;
    }
}

// Characters 13 to 17 are rotated by one: 13 gives 17, while 14 gives 13 and 17 gives 16. The
// others keep their number, so no two characters share a trophy, and 0 to 18 stay clear of the
// trophies from 19 up.
int characterTrophy(int c)
{
    if (c == 13)
        return 17;
    if (c >= 14 && c <= 17)
        return c - 1;
    return c;
}

// What the last stage's clear books.
void bookStoryClear(GameStatusInf& gs)
{
    const int c = gs.sides[0].getCharacter();
    // Character 19 has no story of its own: it books nothing.
    if (c >= gametables::kCharacters)
        return;
    unlockTrophy(characterTrophy(c));
    const int difficulty = gs.getDifficulty();
    // Difficulty 0 earns just the character's trophy. From 1 up, 19 and 20 need a run without
    // continues, but 21 and 22 do not: difficulty 3 with one continue still gives 22.
    if (difficulty >= 1) {
        if (gs.getContinues() == 0) {
            unlockTrophy(19);
            if (gs.sides[1].lives == gs.sides[1].livesCap)
                unlockTrophy(20);
        }
        if (difficulty == 2)
            unlockTrophy(21);
        else if (difficulty >= 3)
            unlockTrophy(22);
    }
    if (!g_scoreInf)
        return;
    // Marked before the count below, so that this clear is part of it and the tenth character
    // reaches the first threshold at once.
    setStoryCleared(c);
    int cleared = 0;
    for (int k = 0; k < gametables::kCharacters; ++k)
        cleared += isStoryCleared(k) ? 1 : 0;
    // The thresholds add up instead of excluding each other: with 13 cleared, both this block and
    // the next one run, and they run again on later clears.
    if (cleared >= 10) {
        queueUnlockNotice(9);
        unlockStoryChara(10);
        unlockStoryChara(11);
        unlockStoryChara(12);
    }
    if (cleared >= 13) {
        queueUnlockNotice(10);
        unlockStoryChara(14);
        unlockStoryChara(15);
        unlockStoryChara(16);
    }
    if (cleared >= 16) {
        queueUnlockNotice(11);
        unlockStoryChara(17);
    }
    const CharacterBookings& b = kBookings[c];
    for (int i = 0; i < b.count; ++i)
        book(b.steps[i]);
}

// Stops at the first character still locked for versus, so the notice and the story marks come
// only with a full set. It runs after bookStoryClear because that call may unlock the last one
// missing.
void bookAllVersus()
{
    if (!g_scoreInf)
        return;
    for (int k = 0; k < gametables::kCharacters; ++k)
        if (!isVsCharaUnlocked(k))
            return;
    queueUnlockNotice(23);
    setAllStoryCleared();
}

} // namespace

int endStage()
{
    // The flag is set further down on the last stage, so a second call after that neither resets
    // the cards nor books the clear again.
    if (anyPlayFlag(kPlayEndOfRun))
        return 0;
    SideTaskRow& row = *sideTaskRow(0);
    if (row.player)
        row.player->endOptions();
    if (row.bomb && row.bomb->bomb)
        row.bomb->bomb->finish();
    GameStatusInf& gs = *getGameStatus();
    const int stage = clampStatusField(gs.stage, 0, 999);
    if (g_gameInf)
        g_gameInf->endFrame = 0;
    if (stage != StageClearInf::kLastStage) {
        setPlayFlags(kPlayFrozenByStageEnd);
        StageClearInf::create();
        return 0;
    }
    setPlayFlags(kPlayEndOfRun);
    g_titleEntryMode = 0;
    // Both sides' cards are reset before the bookings; a side without an ability task is passed
    // over.
    for (int s = 0; s < 2; ++s)
        if (AbilityInf* a = sideTaskRow(s)->ability)
            a->resetCards(0, nullptr);
    bookStoryClear(gs);
    bookAllVersus();
    return 0;
}

// --- The stage-clear screen ------------------------------------------------------

StageClearInf* StageClearInf::create()
{
    // The old screen goes first because its destructor also deletes the shared card text box,
    // which the new screen will use.
    delete g_stageClearInf;
    StageClearInf* t = new (std::nothrow) StageClearInf();
    if (!t)
        return nullptr;
    g_stageClearInf = t;
    // May be null; update then makes no card picture, but still picks a card and hands it over.
    t->cardFile = g_sprtCtrl ? g_sprtCtrl->group(kCardFileSlot) : nullptr;
    t->calcNode = newCalcNode(&StageClearInf::update, kCalcStageClear, t);
    t->drawNode = newDrawNode(&StageClearInf::draw, kDrawStageClear, t);
    t->enable();
    t->state = kStart;
    timerSet(t->timer, 0);
    return t;
}

StageClearInf::~StageClearInf()
{
    cardSprt.deleteSprt();
    // Cleared only if it still points here, so destroying one screen can't drop another.
    if (g_stageClearInf == this)
        g_stageClearInf = nullptr;
    if (g_abilityCardTxtInf)
        g_abilityCardTxtInf->deleteBox();
}

void deleteStageClear()
{
    delete g_stageClearInf;
}

bool StageClearInf::reached(int n) const
{
    // True on one tick per pass: for n = 40, a tick from 39 to 41 counts, and the next one, with
    // previous at 41, doesn't.
    return timer.current >= n && timer.previous < n;
}

int StageClearInf::update(void* owner)
{
    StageClearInf* t = static_cast<StageClearInf*>(owner);
    // The first three states are tested by separate ifs, so the first call runs from kStart
    // through to kShowing. kLeaving hangs on an else and begins on the following call.
    if (t->state == kStart) {
        t->state = kChoosing;
        t->cardId = 0;
    }
    if (t->state == kChoosing) {
        // Two cards per character: 2c + 1 and 2c + 2 (character 19 offers
        // the last character's).
        SideStatusInf& rival = *getSideStatus(1);
        clampStatusField(rival.character, 0, 19);
        const int c = gametables::boundCharacter(rival.character);
        // Character 3 offers card 7 or 8. The number is drawn from the game generator before the
        // card file is tested, so a missing picture doesn't change the sequence play depends on.
        t->cardId = 2 * c + 1 + static_cast<int>(rand32(g_randGame) & 1);
        if (t->cardFile) {
            t->cardFile->createSprt(&t->cardSprt, kCardScript, nullptr, 0.0f, -1, 0, nullptr);
            t->cardSprt.setSprite(findAbilityCardById(t->cardId)->picture);
        }
        t->state = kShowing;
    }
    if (t->state == kShowing) {
        if (t->reached(kBoxFrame) && g_abilityCardTxtInf) {
            AbilityCardTxtInf& box = *g_abilityCardTxtInf;
            const Vec3Inf at{kBoxX, kBoxY, 0.0f};
            box.createBox(at, 1);
            box.drawCardText(at, t->cardId, 0, 2);
            box.showCompact();
            for (int i = 0; i < kBoxSprites; ++i)
                box.sprite(i).setScale(kBoxScale, kBoxScale);
        }
        const PadStateInf* pad = g_padStates[0];
        // Presses before frame 120 are ignored, which leaves the text box, made at frame 40, on
        // screen for a while before it can be dismissed.
        if (t->timer.current >= kConfirmFrame && pad && (pad->pressed & kConfirmButtons)) {
            if (AbilityInf* a = sideTaskRow(0)->ability)
                a->addCard(t->cardId, 1);
            clearPlayFlags(kPlayRoundStarted);
            t->state = kLeaving;
            // Restarted, so the fade at frame 10 and the scene change at frame 40 count from the
            // confirmation.
            timerSet(t->timer, 0);
        }
    } else if (t->state == kLeaving) {
        if (t->reached(kFadeFrame)) {
            for (int s = 0; s < 2; ++s)
                if (EffectInf* e = sideTaskRow(s)->effect)
                    e->clearAll();
            t->cardSprt.hide();
            if (g_abilityCardTxtInf)
                g_abilityCardTxtInf->hideBox();
            g_gameData.gameFlags |= kGameFlagStageCleared;
            if (g_asciiInf)
                g_asciiInf->showLoadingMark(nullptr);
            if (EffectInf* e = sideTaskRow(0)->effect) {
                SprtID fade;
                e->spawnDefaultEffect(&fade);
                // The id is handed to g_mother because the local handle ends here and this screen
                // is deleted 30 frames later, while the transition is still referred to.
                g_mother.transitionSprt = fade.value;
                interruptSprt(fade.value, 7);
            }
            fadeBgm(1.0f);
        }
        if (t->timer.current >= kNextStageFrame) {
            GameStatusInf& gs = *getGameStatus();
            // Clamped before the addition so the sum can't pass 1000, and once more after it.
            gs.stage = clampStatusField(gs.stage, 0, 999) + 1;
            clampStatusField(gs.stage, 0, 999);
            g_mother.nextScene = kNextStageScene;
            // t is gone from here on, so the function has to return without reaching the timer
            // tick below.
            delete t;
            return kChainNext;
        }
    }
    timerTick(t->timer);
    return kChainNext;
}

int StageClearInf::draw(void* owner)
{
    StageClearInf* t = static_cast<StageClearInf*>(owner);
    if (!g_gameInf)
        return kChainNext;
    AbilityCardTxtInf* box = g_abilityCardTxtInf;
    // Hides everything again each frame the menu is open or the state isn't kShowing, so update
    // needn't know about the pause.
    if (isPauseMenuOpen() || t->state != kShowing) {
        t->cardSprt.hide();
        if (box)
            box->hideBox();
        return kChainNext;
    }
    t->cardSprt.show();
    if (box) {
        // The compact box: its frame with the title and the summary.
        box->sprite(0).show();
        box->sprite(7).show();
    }
    if (AsciiInf* a = g_asciiInf) {
        a->color = kTitleColour;
        a->outlineColor = kTitleOutline;
        a->kind = kTitleKind;
        a->hAlign = 0;
        a->vAlign = 0;
        const float frame = timerGetFloat(t->timer);
        // The title widens over 40 frames, at a quarter of its width on frame 10, and is full just
        // as the text box appears.
        a->scaleX = frame < kBoxFrame ? frame * 0.025f : 1.0f;
        a->scaleY = 1.0f;
        a->print(Vec3Inf{164, 138, 0}, "New Card Get!!");
        // The style fields belong to the shared text printer; without the reset the next print
        // would inherit this colour and scale.
        a->resetStyle();
    }
    return kChainNext;
}

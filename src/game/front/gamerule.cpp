/*
 * Lets the player change seven rule fields from a list of nine rows, with text sprites as its
 * whole display. A calculation node calls frame(), and a state number decides what that call does:
 * build the texts, wait, choose a row, edit one value, or wait and delete the object. Rule values
 * are read from and written to g_mother.config through wordOf(), so the menu keeps no copy of
 * them; an edit in progress lives in valueCursor until it is confirmed. openTexts() has to run
 * before colours or values can show, because both act on the sprites it makes.
 */
#include "game/front/gamerule.h"

#include "core/frameorder.h"
#include "core/lock.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "game/base/scenes.h"
#include "game/base/vsrules.h"
#include "game/front/title.h"
#include "game/front/keyconfig.h"

#include <new>

GameRuleTaskInf* g_gameRuleTaskInf = nullptr;

// An entry's index is also its sprite's index in sprts and its offset from kFirstScript, so the
// order matters. Field n has its label at n + 1 and its value at kValueSprite0 + n: field 2 uses
// entry 3 with row 2 and entry 12 with row 102. The dashes are placeholders that refreshValues()
// overwrites.
const GameRuleRow GameRuleRowTable[GameRuleTaskInf::kTexts] = {
    {"\x91\xce\x90\xed\x83\x8b\x81[\x83\x8b\x81\x95\x83n\x83\x93\x83"
     "f\x83"
     "B\x83L\x83\x83\x83"
     "b\x83v\x90\xdd\x92\xe8",
     0, 40, 0, -1},
    {"\x90\xa7\x8c\xc0\x8e\x9e\x8a\xd4 (Time Limit)", 0, 120, 0, 0},
    {"\x83\x89\x83"
     "E\x83\x93\x83h\x90\x94 (Round)",
     0, 240, 0, 1},
    {"\x83"
     "A\x83r\x83\x8a\x83"
     "e\x83"
     "B\x83J\x81[\x83h (Ability Card)",
     0, 360, 0, 2},
    {"1P\x83\x89\x83"
     "C\x83t(1P Life)",
     -320, 480, 0, 3},
    {"2P\x83\x89\x83"
     "C\x83t(2P Life)",
     320, 480, 0, 4},
    {"1P\x83o\x83\x8a\x83"
     "A\x89\xf1\x95\x9c\x8e\x9e\x8a\xd4(Barrier)",
     -320, 600, 0, 5},
    {"2P\x83o\x83\x8a\x83"
     "A\x89\xf1\x95\x9c\x8e\x9e\x8a\xd4(Barrier)",
     320, 600, 0, 6},
    {"\x8f\x89\x8a\xfa\x90\xdd\x92\xe8\x82\xc9\x96\xdf\x82\xb7 (Default Setting)", 0, 740, 0, 7},
    {"\x90\xdd\x92\xe8\x82\xf0\x8fI\x97\xb9\x82\xb7\x82\xe9 (Quit)", 0, 800, 0, 8},
    {"-", 0, 170, 0, 100},
    {"-", 0, 290, 0, 101},
    {"-", 0, 410, 0, 102},
    {"-", -320, 530, 0, 103},
    {"-", 320, 530, 0, 104},
    {"-", -320, 650, 0, 105},
    {"-", 320, 650, 0, 106},
};

namespace {

constexpr int kValueSprite0 = 10; // the first value's sprite
constexpr uint32_t kColourHeading = 0xffffffff;
constexpr uint32_t kColourCurrent = 0xffffff20;
constexpr uint32_t kColourOther = 0xff808080;
constexpr uint32_t kColourDimmed = 0x80303030;

// A handle that yields no sprite is skipped, so the colour passes can run over the whole table
// even when some sprites were not made.
void paint(SprtID& id, uint32_t colour)
{
    if (SprtInf* s = id.get())
        s->color = colour;
}

} // namespace

GameRuleTaskInf::GameRuleTaskInf()
{
    rowCursor.init();
    valueCursor.init();
}

GameRuleTaskInf* GameRuleTaskInf::create(const Vec3Inf& pos)
{
    GameRuleTaskInf* t = new (std::nothrow) GameRuleTaskInf();
    if (!t)
        return nullptr;
    // Registered before init() so that a failed start goes through the destructor, which clears
    // the pointer again.
    g_gameRuleTaskInf = t;
    if (t->init(pos) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

int GameRuleTaskInf::init(const Vec3Inf& pos)
{
    calcNode = newEnabledCalcNode(&GameRuleTaskInf::update, kCalcMenu, this);
    // The draw callback does nothing but continue the chain; the texts are sprites and need no
    // drawing here.
    drawNode = newEnabledDrawNode([](void*) { return int{kChainNext}; }, kDrawMenu, this);
    if (!calcNode || !drawNode)
        return -1;
    rowCursor.setCursor(0);
    rowCursor.wrap = 1;
    valueCursor.wrap = 1;
    timerSet(stateTimer, 0);
    timerSet(countdowns[0], 0);
    timerSet(countdowns[1], 0);
    position = pos;
    return 0;
}

GameRuleTaskInf::~GameRuleTaskInf()
{
    if (g_sprtCtrl)
        for (SprtID& id : sprts)
            if (SprtInf* s = id.get())
                g_sprtCtrl->deleteSprtTree(s);
    if (g_funcCtrl) {
        LockGuard lock(kLockChains);
        removeChainNodeLocked(g_funcCtrl, calcNode);
        removeChainNodeLocked(g_funcCtrl, drawNode);
    }
    calcNode = drawNode = nullptr;
    if (g_gameRuleTaskInf == this)
        g_gameRuleTaskInf = nullptr;
    // Any way the menu ends keeps what was set.
    saveConfig();
}

// frame() ticks the timer after its switch, so a state entered there first runs with the count at
// 1, not 0. State 3 relies on this for its setup.
void GameRuleTaskInf::setState(int n)
{
    state = n;
    timerSet(stateTimer, 0);
}

// Returns a reference into the configuration, so assigning to it changes the rules at once. Word 0
// is shared by both players; 1 and 2 pick the two side words. The field index is not checked here.
uint32_t& GameRuleTaskInf::wordOf(int field)
{
    ConfigInf& c = g_mother.config;
    const int w = vsrules::kFieldTable[field].word;
    return w == 0 ? c.vsRules : c.sideRules[w == 1 ? 0 : 1];
}

void GameRuleTaskInf::setValueText(int sprite, const char* text)
{
    if (sprite < 0 || sprite >= kTexts || !g_sprtCtrl)
        return;
    if (SprtInf* s = sprts[sprite].get())
        g_sprtCtrl->printTextCentered(s, 0xffffff, 0, 4, 0, "%s", text);
}

// Rereads the configuration, which also wipes out a value that state 3 had shown but not stored.
void GameRuleTaskInf::refreshValues()
{
    for (int f = 0; f < vsrules::kFields; ++f)
        setValueText(kValueSprite0 + f, vsrules::kFieldTable[f].text(wordOf(f)));
}

void GameRuleTaskInf::openTexts()
{
    SprtGroupInf* g = g_sprtCtrl ? g_sprtCtrl->group(0) : nullptr;
    for (int i = 0; i < kTexts && g; ++i) {
        const GameRuleRow& r = GameRuleRowTable[i];
        // Table places are offsets from the menu's own position.
        const float at[3] = {position.x + r.x, position.y + r.y, position.z + r.z};
        SprtInf* s = nullptr;
        g->createSprt(&sprts[i], kFirstScript + i, at, 0.0f, -1, kCreateUi, &s);
        if (s)
            g_sprtCtrl->printTextCentered(s, 0xffffff, 0, 4, 0, "%s", r.text);
    }
    colourRows();
    refreshValues();
}

// Value texts have rows from 100 up and never match the cursor, so while browsing they stay grey
// and the current row's label alone is lit.
void GameRuleTaskInf::colourRows()
{
    paint(sprts[0], kColourHeading);
    for (int i = 1; i < kTexts; ++i) {
        const int row = GameRuleRowTable[i].row;
        paint(sprts[i], row == rowCursor.cursor ? kColourCurrent : kColourOther);
    }
}

// Lights both the label and the value being edited and dims the others. With the cursor on row 2,
// entries with rows 2 and 102 are lit, but the interrupt goes to the label alone.
void GameRuleTaskInf::colourEditing()
{
    for (int i = 0; i < kTexts; ++i) {
        const int row = GameRuleRowTable[i].row;
        paint(sprts[i], row < 0                                                    ? kColourHeading
                        : row == rowCursor.cursor || row == 100 + rowCursor.cursor ? kColourCurrent
                                                                                   : kColourDimmed);
        if (row == rowCursor.cursor)
            sprts[i].setInterrupt(2);
    }
}

int GameRuleTaskInf::update(void* owner)
{
    return static_cast<GameRuleTaskInf*>(owner)->frame();
}

int GameRuleTaskInf::frame()
{
    // While the key settings are open this menu stands still: it reads no input and its timers do
    // not advance.
    if (g_keyConfigTaskInf)
        return kChainNext;
    const PadStateInf* pad = g_padStates[2];
    const uint32_t pressed = pad ? pad->pressed : 0;
    // Movement also answers to auto-repeat; confirm and cancel test the fresh press, so holding
    // them does not fire again.
    const uint32_t moved = pad ? pad->pressed | pad->repeatFast : 0;
    switch (state) {
    case 0:
        rowCursor.itemCount = kRows;
        rowCursor.setCursor(0);
        setState(1);
        openTexts();
        break;
    case 1:
        if (stateTimer.current > 6)
            setState(2);
        break;
    case 2: {
        rowCursor.previousCursor = rowCursor.cursor;
        if (moved & (kButtonUp | kButtonLeft))
            rowCursor.move(-1);
        else if (moved & (kButtonDown | kButtonRight))
            rowCursor.move(1);
        // The first cancel jumps to the Quit row, and a cancel made there closes the menu.
        if (pressed & kMenuCancel) {
            g_soundCtrl.playSE(9, 0);
            if (rowCursor.cursor == kRowQuit)
                setState(4);
            else
                rowCursor.setCursor(kRowQuit);
        }
        // Compared after the cancel test so that a jump to Quit also gets its sound and new
        // colours.
        if (rowCursor.cursor != rowCursor.previousCursor) {
            g_soundCtrl.playSE(10, 0);
            colourRows();
        }
        // Cancel may have moved to state 4 in this same frame; the state test keeps confirm from
        // acting on top of it.
        if (state == 2 && (pressed & kMenuConfirm)) {
            if (rowCursor.cursor == kRowDefault) {
                g_mother.config.resetVsRules();
                refreshValues();
                g_soundCtrl.playSE(7, 0);
            } else if (rowCursor.cursor == kRowQuit) {
                g_soundCtrl.playSE(9, 0);
                setState(4);
            } else {
                g_soundCtrl.playSE(7, 0);
                setState(3);
            }
        }
        break;
    }
    case 3: {
        const int f = rowCursor.cursor;
        // Only rows 0 to 6 are fields; anything else would index past the field table.
        if (f < 0 || f >= vsrules::kFields) {
            setState(2);
            break;
        }
        const vsrules::Field& field = vsrules::kFieldTable[f];
        // One-time setup on the state's first run: the value cursor starts at the choice now
        // stored. It must come before the input below, which begins at count 9.
        if (stateTimer.current == 1) {
            colourEditing();
            valueCursor.itemCount = field.count;
            valueCursor.wrap = 1;
            valueCursor.setCursor(field.stored(wordOf(f)));
        }
        if (stateTimer.current < 9)
            break;
        valueCursor.previousCursor = valueCursor.cursor;
        if (moved & kButtonLeft)
            valueCursor.move(-1);
        else if (moved & kButtonRight)
            valueCursor.move(1);
        if (valueCursor.cursor != valueCursor.previousCursor) {
            g_soundCtrl.playSE(10, 0);
            // A preview only. The configuration keeps the old value until confirm.
            setValueText(kValueSprite0 + f, field.texts[valueCursor.cursor]);
        }
        if (pressed & kMenuCancel) {
            colourRows();
            refreshValues();
            g_soundCtrl.playSE(9, 0);
            setState(2);
        } else if (pressed & kMenuConfirm) {
            g_soundCtrl.playSE(7, 0);
            uint32_t& w = wordOf(f);
            // Seven fields share three words, so the new word is built from the old one instead of
            // being assigned outright.
            w = field.with(w, valueCursor.cursor);
            colourRows();
            refreshValues();
            setState(2);
        }
        break;
    }
    case 4:
        if (stateTimer.current > 9) {
            saveConfig();
            delete this;
            // The object is gone, so the timers below must not be touched.
            return kChainNext;
        }
        break;
    default:
        break;
    }
    timerTick(stateTimer);
    timerTickDown(countdowns[0]);
    timerTickDown(countdowns[1]);
    return kChainNext;
}

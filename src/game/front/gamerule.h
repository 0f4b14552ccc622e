// The versus rules menu: time limit, rounds, ability cards and each
// player's lives and barrier recovery, edited in place in the configuration's
// three rule words and saved when the menu closes. The title opens it and
// waits until g_gameRuleTaskInf is clear again.
#pragma once

#include "core/funcchain.h"
#include "core/menuselect.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstdint>

class GameRuleTaskInf : public TaskInf {
public:
    static constexpr int kRows = 9;   // seven fields, "Default Setting", "Quit"
    static constexpr int kTexts = 17; // the heading, nine rows, seven values
    static constexpr int kFirstScript = 57;
    static constexpr int kRowDefault = 7;
    static constexpr int kRowQuit = 8;

    // Makes the menu at a position of the 1280x960 layout; null when it
    // cannot start.
    static GameRuleTaskInf* create(const Vec3Inf& pos);
    GameRuleTaskInf();
    ~GameRuleTaskInf() override;
    int init(const Vec3Inf& pos);
    void setState(int n);

    static int update(void* owner);
    int frame();
    void openTexts();
    void colourRows();
    void colourEditing();
    void refreshValues();
    void setValueText(int sprite, const char* text);
    // The rule word a field lives in.
    uint32_t& wordOf(int field);

    MenuSelectInf rowCursor;
    MenuSelectInf valueCursor;
    int32_t state = 0;
    TimerInf stateTimer{};
    TimerInf countdowns[2]{};
    Vec3Inf position{};
    SprtID sprts[60];
};

extern GameRuleTaskInf* g_gameRuleTaskInf;

// The text sprites' records: text, place relative to the menu, row (-1 the
// heading, 100 + n the value of field n).
struct GameRuleRow {
    const char* text;
    float x, y, z;
    int row;
};
extern const GameRuleRow GameRuleRowTable[GameRuleTaskInf::kTexts];

// The key configuration: which device each player uses, and the keys or pad
// buttons bound to each action of one player's device kind. It edits the
// input task's working copy and copies it into the configuration, which it
// saves when it closes; its opener waits until g_keyConfigTaskInf is clear.
#pragma once

#include "core/funcchain.h"
#include "core/menuselect.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstdint>

class KeyConfigTaskInf : public TaskInf {
public:
    enum { kBlocks = 5, kKeys = 9, kPadRows = 5 };
    enum Page : int { kStart = 0, kControllerSelect = 1, kKeyPage = 2, kClosing = 3 };
    enum SelectRow : int { kRowPlayer1 = 0, kRowPlayer2 = 1, kRowAllReset = 2, kRowQuit = 3 };
    using Block = int16_t[kKeys];

    static KeyConfigTaskInf* create(const Vec3Inf& pos);
    KeyConfigTaskInf();
    ~KeyConfigTaskInf() override;
    void setState(int n);
    void setSubState(int n);

    static int update(void* owner);
    static int draw(void* owner);
    int frame();
    int drawText();

    // Binds `code` to a row of the block being edited; a row that held the
    // code takes the row's old one.
    void assignKey(int row, int code);

    // The player being configured and the kind of that player's device.
    int player() const { return rememberedRow == 1 ? 1 : 0; }
    int deviceKind() const;
    // The key block (0..4) of a device kind.
    static int blockOfKind(int kind);
    static bool isKeyboardKind(int kind);

    MenuSelectInf rowCursor;
    int16_t editing[kBlocks][kKeys] = {};
    TimerInf stateTimer{};
    TimerInf blinkTimer{};
    TimerInf spareTimer{};
    Vec3Inf position{};
    int32_t state = 0;
    int32_t subState = 0;
    int32_t deviceChoice[2] = {};
    int32_t rememberedRow = 0;
    int32_t refreshDevices = 1;
    // The key bound last, while it stays held: it binds no further row.
    int32_t heldCode = -1;

private:
    void controllerSelect();
    void keyPage();
    void keyboardRows(int kind);
    void padRows(int kind);
    void saveAndLeave();
};

extern KeyConfigTaskInf* g_keyConfigTaskInf;

void copyKeyBlock(int16_t* to, const int16_t* from);

// Virtual-key codes the keyboard capture scans, in order.
inline constexpr int kBindableKeys = 72;
extern const uint8_t BindableKeyTable[kBindableKeys];
// The factory bindings of each block, the same for both players.
extern const int16_t DefaultKeyBlocks[KeyConfigTaskInf::kBlocks][KeyConfigTaskInf::kKeys];
extern const char* const KeyPadRows[7];
extern const char* const KeyKeyboardRows[10];

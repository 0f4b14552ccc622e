// Display names of keys and pad buttons for the key configuration.
#include "core/input.h"
#include "core/locktable.h"

#include <array>
#include <cstdio>

namespace {

// Entries 0-255 by virtual-key code, then the twelve XInput buttons.
constexpr int kKeyNames = 256;
constexpr int kNameCount = kKeyNames + kXInputButtons;
// Eleven characters and the closing zero. copyText cuts to fit; numberedText does not check, but
// its longest results here, such as "*255", take five bytes.
constexpr int kNameBytes = 12;

struct Name {
    char text[kNameBytes];
};

struct NamedKey {
    int code;
    const char* text;
};

constexpr NamedKey kNamedKeys[] = {
    {0x01, "MouseL"},    {0x02, "MouseR"}, {0x04, "MouseM"},  {0x05, "MouseX1"}, {0x06, "MouseX2"},
    {0x08, "BackSpace"}, {0x09, "Tab"},    {0x0C, "Clear"},   {0x0D, "Enter"},   {0x10, "Shift"},
    {0x11, "Ctrl"},      {0x12, "Alt"},    {0x13, "Pause"},   {0x14, "Caps"},    {0x15, "Kana"},
    {0x1B, "Esc"},       {0x1C, "Convt"},  {0x1D, "NonConv"}, {0x20, "Space"},   {0x21, "PageUp"},
    {0x22, "PageDown"},  {0x23, "End"},    {0x24, "Home"},    {0x25, "Left"},    {0x26, "Up"},
    {0x27, "Right"},     {0x28, "Down"},   {0x29, "Select"},  {0x2A, "Print"},   {0x2B, "Execute"},
    {0x2C, "SnapShot"},  {0x2D, "Insert"}, {0x2E, "Del"},     {0x2F, "Help"},    {0x5B, "LWin"},
    {0x5C, "RWin"},      {0x5D, "App"},    {0x5F, "Sleep"},   {0x6A, "Num*"},    {0x6B, "Num+"},
    {0x6C, "Separator"}, {0x6D, "Num-"},   {0x6E, "Num."},    {0x6F, "Num/"},    {0x90, "NumLock"},
    {0x91, "Scroll"},    {0xBA, "OEM1"},   {0xBB, "PLUS"},    {0xBC, "COMMA"},   {0xBD, "MINUS"},
    {0xBE, "PERIOD"},    {0xBF, "OEM2"},   {0xC0, "OEM3"},    {0xDB, "OEM4"},    {0xDC, "OEM5"},
    {0xDD, "OEM6"},      {0xDE, "OEM7"},   {0xDF, "OEM8"},    {0xE2, "OEM102"},
};

// In button-index order, since buildNames stores entry i at 256 + i and getButtonName looks it up
// there.
constexpr const char* kXInputNames[kXInputButtons] = {
    "A", "B", "X", "Y", "LB", "RB", "LT", "RT", "L_THUMB", "R_THUMB", "START", "BACK",
};

// Cuts a text longer than 11 characters and writes the zero right after the last one copied, which
// also ends any longer name stored there before.
constexpr void copyText(Name& name, const char* text)
{
    int i = 0;
    for (; text[i] && i < kNameBytes - 1; ++i) {
        name.text[i] = text[i];
    }
    name.text[i] = 0;
}

// "prefix" followed by n in decimal.
constexpr void numberedText(Name& name, const char* prefix, int n)
{
    char digits[4] = {};
    int count = 0;
    // Digits come out lowest first, so 120 is stored as 0, 2, 1 and written back reversed below.
    // Testing at the end gives n = 0 its single "0".
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 && count < 4);
    int i = 0;
    for (; prefix[i]; ++i) {
        name.text[i] = prefix[i];
    }
    while (count > 0) {
        name.text[i++] = digits[--count];
    }
    name.text[i] = 0;
}

// Later steps overwrite earlier ones: a key code first gets a fallback such as "*7", then the
// known keys replace theirs, so the fallback loop must stay first.
constexpr std::array<Name, kNameCount> buildNames()
{
    std::array<Name, kNameCount> names{};
    for (int code = 0; code < kKeyNames; ++code) {
        numberedText(names[code], "*", code);
    }
    for (const NamedKey& k : kNamedKeys) {
        copyText(names[k.code], k.text);
    }
    for (int d = 0; d <= 9; ++d) {
        numberedText(names['0' + d], "", d);
        numberedText(names[0x60 + d], "Num", d);
    }
    // 'A' to 'Z' are their own key codes; the zero cuts off the rest of "*65".
    for (int c = 'A'; c <= 'Z'; ++c) {
        names[c].text[0] = static_cast<char>(c);
        names[c].text[1] = 0;
    }
    // F1 lands on 0x70 and F24 on 0x87; starting at 1 leaves 0x6F, "Num/", as it is.
    for (int f = 1; f <= 24; ++f) {
        numberedText(names[0x6F + f], "F", f);
    }
    for (int i = 0; i < kXInputButtons; ++i) {
        copyText(names[kKeyNames + i], kXInputNames[i]);
    }
    return names;
}

constexpr std::array<Name, kNameCount> kNames = buildNames();
static_assert(kNames[0x70].text[0] == 'F' && kNames[0x70].text[1] == '1');

// Shared by every caller, like the names themselves; large enough for any
// int, so a button number never runs past its end.
char g_buttonName[32];

} // namespace

// Text from the table stays valid for the whole run; a "Button" text lasts until the next call
// that formats one.
const char* getButtonName(int kind, int index)
{
    LockGuard lock(kLockInput);
    if (kind == kPadXInput && index >= 0 && index < kXInputButtons) {
        return kNames[kKeyNames + index].text;
    }
    // An XInput index of 12 or more falls through to the key names, so 13 gives "Enter"; 256 gives
    // "Button 256".
    const bool keyboardNames = kind == kPadKeyboard || kind == kPadXInput ||
                               kind == kPadKeyboardLeft || kind == kPadKeyboardRight;
    if (keyboardNames && index >= 0 && index < kKeyNames) {
        return kNames[index].text;
    }
    snprintf(g_buttonName, sizeof g_buttonName, "Button %d", index);
    return g_buttonName;
}

/*
 * Turns per-frame keyboard snapshots into edits of a name. step() has to run first in each frame,
 * because it derives from the raw key bytes the edges that pressed() tests. editEntryText() then
 * walks the key table, inserts a character for each newly pressed or repeating key, and handles
 * the caret and deleting keys last.
 */
#include "game/net/textentry.h"

#include <cstring>

EntryKeysInf g_entryKeys;

namespace {

constexpr int kRepeatFirst = 24;
constexpr int kRepeatAfter = 15; // 24 - 15: every 9 frames after the first

bool isLetterRow(const EntryKeyRow& row)
{
    return row.key >= 0x41 && row.key <= 0x5A;
}

} // namespace

// No key has two rows, so one press types at most one character. Rows with equal columns, such as
// 0x60 to 0x69, ignore Shift.
const EntryKeyRow g_entryKeyTable[kEntryKeyRows] = {
    {0x30, '0', '0'},  {0x31, '1', '!'}, {0x32, '2', '"'},  {0x33, '3', '#'},  {0x34, '4', '$'},
    {0x35, '5', '%'},  {0x36, '6', '&'}, {0x37, '7', '\''}, {0x38, '8', '('},  {0x39, '9', ')'},
    {0x41, 'a', 'A'},  {0x42, 'b', 'B'}, {0x43, 'c', 'C'},  {0x44, 'd', 'D'},  {0x45, 'e', 'E'},
    {0x46, 'f', 'F'},  {0x47, 'g', 'G'}, {0x48, 'h', 'H'},  {0x49, 'i', 'I'},  {0x4A, 'j', 'J'},
    {0x4B, 'k', 'K'},  {0x4C, 'l', 'L'}, {0x4D, 'm', 'M'},  {0x4E, 'n', 'N'},  {0x4F, 'o', 'O'},
    {0x50, 'p', 'P'},  {0x51, 'q', 'Q'}, {0x52, 'r', 'R'},  {0x53, 's', 'S'},  {0x54, 't', 'T'},
    {0x55, 'u', 'U'},  {0x56, 'v', 'V'}, {0x57, 'w', 'W'},  {0x58, 'x', 'X'},  {0x59, 'y', 'Y'},
    {0x5A, 'z', 'Z'},  {0xBC, ',', '<'}, {0xBE, '.', '>'},  {0x20, ' ', ' '},  {0xBD, '-', '='},
    {0xBB, ';', '+'},  {0xBA, ':', '*'}, {0xBF, '/', '?'},  {0xC0, '@', '@'},  {0xDB, '[', '{'},
    {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '^', '~'},  {0xE2, '\\', '_'}, {0x60, '0', '0'},
    {0x61, '1', '1'},  {0x62, '2', '2'}, {0x63, '3', '3'},  {0x64, '4', '4'},  {0x65, '5', '5'},
    {0x66, '6', '6'},  {0x67, '7', '7'}, {0x68, '8', '8'},  {0x69, '9', '9'},  {0x6B, '+', '+'},
    {0x6A, '*', '*'},  {0x6D, '-', '-'}, {0x6E, '.', '.'},
};

// A key still held after this counts as newly pressed at the next step().
void EntryKeysInf::clear()
{
    std::memset(this, 0, sizeof *this);
}

void EntryKeysInf::step(const uint8_t* keys)
{
    std::memcpy(previous, current, sizeof current);
    if (keys)
        std::memcpy(current, keys, sizeof current);
    else
        std::memset(current, 0, sizeof current);
    updateEdges();
}

void EntryKeysInf::updateEdges()
{
    for (int k = 0; k < 256; ++k) {
        // A release sets an edge too; pressed() drops it by also asking that the key be down.
        edges[k] = (current[k] ^ previous[k]) & 0x80;
        if (!(current[k] & 0x80)) {
            repeats[k] = 0;
            continue;
        }
        // A key held from frame 1 has edges on frames 1, 24, 33 and 42.
        if (++repeats[k] >= kRepeatFirst) {
            edges[k] = 0x80;
            repeats[k] = kRepeatAfter;
        }
    }
}

char entryRowChar(const EntryKeyRow& row, const EntryKeysInf& keys)
{
    const bool shift = keys.down(kVkLShift) || keys.down(kVkRShift);
    const bool caps = (keys.current[kVkCapital] & 1) != 0;
    const bool upper = isLetterRow(row) ? shift != caps : shift;
    return upper ? row.shifted : row.plain;
}

bool editEntryText(char* buffer, MenuSelectInf& cursor, const EntryKeysInf& keys)
{
    buffer[kEntryBufferSize - 1] = 0;
    bool changed = false;
    for (const EntryKeyRow& row : g_entryKeyTable) {
        if (!keys.pressed(row.key))
            continue;
        const int length = int(std::strlen(buffer));
        const int at = cursor.cursor;
        // A full name takes nothing more, wherever the caret stands.
        if (at < 0 || at > kEntryMaxChars || at > length || length >= kEntryMaxChars)
            continue;
        // The count takes the terminator along: inserting at 1 in "abc" moves three bytes, 'b',
        // 'c' and the 0.
        std::memmove(buffer + at + 1, buffer + at, size_t(length - at + 1));
        buffer[at] = entryRowChar(row, keys);
        buffer[kEntryMaxChars] = 0;
        cursor.move(1);
        changed = true;
    }
    // Measured again after the typing, so Right can reach the new end.
    const int length = int(std::strlen(buffer));
    if (keys.pressed(kVkLeft) && cursor.cursor > 0)
        cursor.move(-1);
    if (keys.pressed(kVkRight) && cursor.cursor < length)
        cursor.move(1);
    auto removeAt = [&](int at) {
        const int n = int(std::strlen(buffer));
        if (at < 0 || at >= n)
            return;
        std::memmove(buffer + at, buffer + at + 1, size_t(n - at));
        changed = true;
    };
    // Backspace steps left first and removes the character it passed; Delete leaves the caret
    // where it is and does nothing at the end of the text.
    if (keys.pressed(kVkBack) && cursor.cursor > 0) {
        cursor.move(-1);
        removeAt(cursor.cursor);
    }
    if (keys.pressed(kVkDelete))
        removeAt(cursor.cursor);
    return changed;
}

bool entryTypingKeyDown(const EntryKeysInf& keys)
{
    // Asks down(), not pressed(), so a held key also counts between its repeats.
    for (const EntryKeyRow& row : g_entryKeyTable)
        if (keys.down(row.key))
            return true;
    return false;
}

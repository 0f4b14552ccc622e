#pragma once
// The cursor record every menu embeds: the selected item, the item count, up
// to 16 items the cursor skips, whether moving past an end wraps round, and a
// stack of saved cursors for nested pages.

#include <cstddef>

struct MenuSelectInf {
    static constexpr int kLevels = 16;
    static constexpr int kMaxDisabled = 16;

    int cursor;
    int previousCursor; // kept by the menus
    int itemCount;      // 999 after init: no practical bound
    int savedCursors[kLevels];
    int savedCounts[kLevels];
    int depth; // saved levels, 0 to 15
    int disabledItems[kMaxDisabled];
    int wrap; // 1: moving past an end continues at the other end
    int disabledCount;

    // Cursor 0, 999 items, wrapping, nothing saved or disabled.
    void init();
    // Puts the cursor on item i (clamped to the items), moved forward past
    // disabled items.
    void setCursor(int i);
    // Moves by delta, skipping disabled items; returns the new cursor. Stays
    // put when no enabled item can be reached.
    int move(int delta);
    // Adds item i to the skipped items (once; at most 16 are kept) and moves
    // the cursor forward off a skipped item.
    void disableItem(int i);
    void push();
    void pop();
    bool isDisabled(int item) const;
};
static_assert(sizeof(MenuSelectInf) == 54 * 4);
static_assert(offsetof(MenuSelectInf, depth) == 35 * 4);
static_assert(offsetof(MenuSelectInf, disabledCount) == 53 * 4);

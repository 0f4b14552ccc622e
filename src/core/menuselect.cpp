#include "core/menuselect.h"

#include <algorithm>
#include <cstdint>

namespace {

int clampLevel(int depth)
{
    return std::clamp(depth, 0, MenuSelectInf::kLevels - 1);
}

} // namespace

void MenuSelectInf::init()
{
    *this = MenuSelectInf{};
    itemCount = 999;
    wrap = 1;
}

bool MenuSelectInf::isDisabled(int item) const
{
    int count = std::clamp(disabledCount, 0, kMaxDisabled);
    for (int i = 0; i < count; ++i) {
        if (disabledItems[i] == item) {
            return true;
        }
    }
    return false;
}

void MenuSelectInf::disableItem(int i)
{
    if (isDisabled(i))
        return;
    const int count = std::clamp(disabledCount, 0, kMaxDisabled);
    if (count >= kMaxDisabled)
        return;
    disabledItems[count] = i;
    disabledCount = count + 1;
    if (itemCount <= 0)
        return;
    for (int step = 0; step < kMaxDisabled && isDisabled(cursor); ++step)
        cursor = cursor + 1 < itemCount ? cursor + 1 : 0;
}

void MenuSelectInf::setCursor(int i)
{
    if (itemCount <= 0) {
        cursor = i;
        return;
    }
    int start = std::clamp(i, 0, itemCount - 1);
    // At most 16 items are disabled, so 16 steps reach an enabled one when
    // there is any; without one the cursor stays on the item asked for.
    int item = start;
    for (int step = 0; step < kMaxDisabled && isDisabled(item); ++step) {
        item = item + 1 < itemCount ? item + 1 : 0;
    }
    cursor = isDisabled(item) ? start : item;
}

int MenuSelectInf::move(int delta)
{
    if (itemCount <= 0) {
        return cursor;
    }
    int64_t n = itemCount;
    int64_t item = cursor;
    // Every position visited is distinct until one repeats, and at most 16
    // are disabled: after 17 steps on disabled items the move would go round
    // for ever, so the cursor stays where it was.
    for (int step = 0; step <= kMaxDisabled; ++step) {
        item += delta;
        if (item >= n) {
            item = wrap ? item % n : n - 1;
        } else if (item < 0) {
            item = wrap ? (item % n + n) % n : 0;
        }
        if (!isDisabled(static_cast<int>(item))) {
            cursor = static_cast<int>(item);
            return cursor;
        }
    }
    return cursor;
}

void MenuSelectInf::push()
{
    int level = clampLevel(depth);
    savedCursors[level] = cursor;
    savedCounts[level] = itemCount;
    depth = std::min(level + 1, kLevels - 1);
    disabledCount = 0;
}

void MenuSelectInf::pop()
{
    --depth;
    if (depth < 0) {
        depth = 0;
        cursor = 0;
    } else {
        int level = clampLevel(depth);
        depth = level;
        cursor = savedCursors[level];
        itemCount = savedCounts[level];
    }
    disabledCount = 0;
}

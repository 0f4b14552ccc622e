#include "core/menuselect.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

MenuSelectInf menu(int count, int wrap, std::initializer_list<int> disabled = {})
{
    MenuSelectInf m{};
    m.init();
    m.itemCount = count;
    m.wrap = wrap;
    for (int d : disabled) {
        m.disabledItems[m.disabledCount++] = d;
    }
    return m;
}

TEST(MenuSelect, InitialState)
{
    MenuSelectInf m;
    m.cursor = 7;
    m.depth = 3;
    m.disabledCount = 2;
    m.savedCursors[4] = 9;
    m.init();
    EXPECT_EQ(m.cursor, 0);
    EXPECT_EQ(m.previousCursor, 0);
    EXPECT_EQ(m.itemCount, 999);
    EXPECT_EQ(m.wrap, 1);
    EXPECT_EQ(m.depth, 0);
    EXPECT_EQ(m.disabledCount, 0);
    EXPECT_EQ(m.savedCursors[4], 0);
}

TEST(MenuSelect, MoveWrapsClampsAndSkips)
{
    struct Case {
        int count, wrap;
        std::initializer_list<int> disabled;
        int from, delta, to;
    } cases[] = {
        {5, 1, {}, 4, 1, 0},     {5, 0, {}, 4, 1, 4},
        {5, 1, {}, 0, -1, 4},    {5, 0, {}, 0, -1, 0},
        {5, 1, {1}, 0, 1, 2},    {5, 1, {1}, 2, -1, 0},
        {5, 1, {0, 4}, 3, 1, 1}, // wraps past two disabled ends
        {5, 1, {}, 1, 13, 4},    // several turns at once
        {5, 1, {}, 1, -13, 3},   {5, 0, {}, 1, 13, 4},
        {5, 1, {2, 3}, 1, 1, 4}, {3, 1, {}, 2, 2000000000, 2000000002 % 3},
    };
    for (const Case& c : cases) {
        MenuSelectInf m = menu(c.count, c.wrap, c.disabled);
        m.cursor = c.from;
        m.previousCursor = 42;
        EXPECT_EQ(m.move(c.delta), c.to) << c.from << " by " << c.delta;
        EXPECT_EQ(m.cursor, c.to);
        EXPECT_EQ(m.previousCursor, 42); // the menus keep it
    }
}

TEST(MenuSelect, MoveWithNothingReachableStays)
{
    struct Case {
        int count, wrap;
        std::initializer_list<int> disabled;
        int from, delta;
    } cases[] = {
        {3, 1, {0, 1, 2}, 1, 1},  // every item disabled
        {3, 1, {0, 1, 2}, 1, -1}, //
        {5, 0, {4}, 3, 1},        // no wrap, the end item disabled
        {5, 0, {0}, 2, -7},       //
        {4, 1, {2}, 2, 0},        // standing still on a disabled item
        {4, 1, {2}, 2, 4},        // a whole turn lands on it again
        {16, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 5, 3},
    };
    for (const Case& c : cases) {
        MenuSelectInf m = menu(c.count, c.wrap, c.disabled);
        m.cursor = c.from;
        EXPECT_EQ(m.move(c.delta), c.from);
        EXPECT_EQ(m.cursor, c.from);
    }
    // No items: nothing changes.
    MenuSelectInf m = menu(0, 1);
    m.cursor = 3;
    EXPECT_EQ(m.move(1), 3);
    m.itemCount = -2;
    EXPECT_EQ(m.move(-1), 3);
    // A disabled count beyond the table reads only the table.
    m = menu(20, 1);
    m.disabledCount = 1000;
    m.disabledItems[0] = 1;
    EXPECT_EQ(m.move(1), 2);
}

TEST(MenuSelect, SetCursor)
{
    MenuSelectInf m = menu(0, 1);
    m.setCursor(37);
    EXPECT_EQ(m.cursor, 37);
    m = menu(5, 1, {4, 0});
    m.setCursor(9); // clamped to 4, disabled, continues at 0, disabled
    EXPECT_EQ(m.cursor, 1);
    m.setCursor(-3);
    EXPECT_EQ(m.cursor, 1);
    m.setCursor(2);
    EXPECT_EQ(m.cursor, 2);
    m = menu(2, 1, {0, 1});
    m.setCursor(1); // nothing enabled: stays on the clamped item
    EXPECT_EQ(m.cursor, 1);
}

TEST(MenuSelect, PushAndPop)
{
    MenuSelectInf m = menu(5, 1, {1});
    m.pop(); // nothing pushed
    EXPECT_EQ(m.cursor, 0);
    EXPECT_EQ(m.itemCount, 5);
    EXPECT_EQ(m.depth, 0);

    m = menu(5, 1, {1});
    m.cursor = 3;
    m.push();
    EXPECT_EQ(m.depth, 1);
    EXPECT_EQ(m.disabledCount, 0);
    m.itemCount = 8;
    m.cursor = 6;
    m.disabledItems[m.disabledCount++] = 2;
    m.pop();
    EXPECT_EQ(m.cursor, 3);
    EXPECT_EQ(m.itemCount, 5);
    EXPECT_EQ(m.depth, 0);
    EXPECT_EQ(m.disabledCount, 0);

    // From the sixteenth nested push on, level 15 is overwritten and the
    // depth stays 15, so the next pop restores level 14.
    m = menu(100, 1);
    for (int i = 0; i < 18; ++i) {
        m.cursor = i;
        m.itemCount = 100 + i;
        m.push();
    }
    EXPECT_EQ(m.depth, 15);
    EXPECT_EQ(m.savedCursors[15], 17);
    m.pop();
    EXPECT_EQ(m.cursor, 14);
    EXPECT_EQ(m.itemCount, 114);
    EXPECT_EQ(m.depth, 14);
    for (int i = 0; i < 14; ++i) {
        m.pop();
    }
    EXPECT_EQ(m.cursor, 0);
    EXPECT_EQ(m.itemCount, 100);
    m.pop();
    EXPECT_EQ(m.cursor, 0);
    EXPECT_EQ(m.depth, 0);
}

} // namespace

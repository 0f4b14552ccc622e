/*
 * Checks an integer queue through what its calls return: push gives the new count, or -1 when
 * full, and pop the oldest value, or 0 when empty.
 */
#include "game/base/intqueue.h"

#include <gtest/gtest.h>

#include <memory>

TEST(IntQueue, FirstInFirstOutUpToTheOwnersCapacity)
{
    auto q = std::make_unique<IntQueueInf>();
    q->capacity = 3;
    EXPECT_EQ(q->pop(), 0); // empty: 0 and nothing changes
    EXPECT_EQ(q->count, 0);
    EXPECT_EQ(q->push(7), 1);
    EXPECT_EQ(q->push(8), 2);
    EXPECT_EQ(q->push(9), 3);
    EXPECT_EQ(q->push(10), -1); // full: refused, queue unchanged
    EXPECT_EQ(q->count, 3);
    EXPECT_EQ(q->pop(), 7);
    EXPECT_EQ(q->push(11), 3);
    EXPECT_EQ(q->pop(), 8);
    EXPECT_EQ(q->pop(), 9);
    EXPECT_EQ(q->pop(), 11);
    EXPECT_EQ(q->pop(), 0);
    EXPECT_EQ(q->count, 0);
}

TEST(IntQueue, ACapacityBeyondTheRoomStopsAtTheRoom)
{
    auto q = std::make_unique<IntQueueInf>();
    q->capacity = 5000;
    for (int i = 1; i <= IntQueueInf::kRoom; ++i)
        ASSERT_EQ(q->push(i), i);
    EXPECT_EQ(q->push(1), -1);
    EXPECT_EQ(q->pop(), 1);
    // The pop moved the rest down one place, so the last value, kRoom, went from index kRoom - 1
    // to kRoom - 2.
    EXPECT_EQ(q->entries[IntQueueInf::kRoom - 2], IntQueueInf::kRoom);
}

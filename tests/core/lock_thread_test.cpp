/*
 * Exercises the numbered lock table and the thread wrapper with real threads. The lock tests
 * compare the depth counters with what heldElsewhere sees from a second thread. The thread tests
 * pass a Worker to the procedure and read its atomics to learn in which order things ran.
 */
#include "core/locktable.h"
#include "core/thread.h"
#include "lock_probe.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(LockTable, DepthCountsNestingAndLockExcludesOtherThreads)
{
    g_lockTable.init();
    // The table is global, so the counter is compared with its value on entry and not with 0.
    int8_t before = g_lockTable.depth[3];
    g_lockTable.enter(3);
    g_lockTable.enter(3);
    EXPECT_EQ(g_lockTable.depth[3], before + 2);
    EXPECT_TRUE(heldElsewhere(3));
    g_lockTable.leave(3);
    // One leave undoes only one of the two enters, so other threads are still shut out.
    EXPECT_TRUE(heldElsewhere(3));
    g_lockTable.leave(3);
    EXPECT_EQ(g_lockTable.depth[3], before);
    EXPECT_FALSE(heldElsewhere(3));
}

TEST(LockTable, SwitchedOffDoesNothing)
{
    g_lockTable.init();
    g_lockTable.term();
    ASSERT_EQ(g_lockTable.live, 0);
    for (int i = 0; i < LockTableInf::kCount; ++i) {
        int8_t before = g_lockTable.depth[i];
        g_lockTable.enter(i);
        EXPECT_EQ(g_lockTable.depth[i], before);
        g_lockTable.leave(i);
        EXPECT_EQ(g_lockTable.depth[i], before);
    }
    g_lockTable.init();
    EXPECT_EQ(g_lockTable.live, 1);
    EXPECT_FALSE(heldElsewhere(0));
}

TEST(LockTable, NumbersOutsideTheTableAreIgnored)
{
    g_lockTable.init();
    g_lockTable.enter(-1);
    g_lockTable.enter(16);
    g_lockTable.leave(16);
    g_lockTable.leave(-1);
    for (int i = 0; i < LockTableInf::kCount; ++i) {
        EXPECT_FALSE(heldElsewhere(i)) << i;
    }
}

// Shared between a test and its thread. The thread pointer must be set before start, because
// untilStopped reads it at once.
struct Worker {
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> sawPreviousFinished{-1};
    Worker* previous = nullptr;
    ThreadInf* thread = nullptr;
};

// Runs until its ThreadInf says it should no longer be running.
unsigned __stdcall untilStopped(void* p)
{
    auto* w = static_cast<Worker*>(p);
    // Sampled before anything else, so it records whether the earlier procedure had finished when
    // this one began.
    if (w->previous) {
        w->sawPreviousFinished = w->previous->finished.load();
    }
    w->started = 1;
    while (w->thread->running.load()) {
        Sleep(1);
    }
    w->finished = 1;
    return 0;
}

unsigned __stdcall quick(void* p)
{
    static_cast<Worker*>(p)->finished = 1;
    return 0;
}

TEST(Thread, StopWithoutThreadReturnsAtOnce)
{
    ThreadInf t;
    EXPECT_EQ(t.stop(), 0);
    EXPECT_EQ(t.handle, nullptr);
}

TEST(Thread, StopWaitsForTheProcedure)
{
    ThreadInf t;
    Worker w;
    w.thread = &t;
    t.start(untilStopped, &w);
    ASSERT_NE(t.handle, nullptr);
    EXPECT_EQ(t.running.load(), 1);
    // Waits until the procedure is really running, so that stop has something to wait for.
    while (!w.started) {
        Sleep(1);
    }
    EXPECT_NE(t.stop(), 0);
    EXPECT_EQ(w.finished.load(), 1);
    EXPECT_EQ(t.handle, nullptr);
    EXPECT_EQ(t.proc, nullptr);
    EXPECT_EQ(t.stopRequest.load(), 1);
    EXPECT_EQ(t.stop(), 0);
}

TEST(Thread, StartWaitsForTheOldThread)
{
    ThreadInf t;
    Worker first, second;
    first.thread = second.thread = &t;
    second.previous = &first;
    t.start(untilStopped, &first);
    // The second start must end and join the first thread before it returns.
    t.start(untilStopped, &second);
    EXPECT_EQ(first.finished.load(), 1);
    t.stop();
    EXPECT_EQ(second.sawPreviousFinished.load(), 1);
}

TEST(Thread, DestructorStopsAFinishedThread)
{
    // Declared outside the block so that it outlives the thread, which the destructor waits for.
    Worker w;
    {
        ThreadInf t;
        t.start(quick, &w);
    }
    EXPECT_EQ(w.finished.load(), 1);
}

} // namespace

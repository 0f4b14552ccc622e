// Restarting a machine from inside one of its own instructions: the run
// that was interrupted ends at once and touches no freed thread; freed
// thread blocks are kept poisoned by the allocation probe to show it.
#include "script_support.h"

#include <gtest/gtest.h>

namespace {

const char* const kScript = ".sub Main\n"
                            "0: thread Older\n"
                            "thread Newer\n"
                            "1: 300 1\n"
                            "100: end\n"
                            ".sub Older\n"
                            "0: 300 20\n"
                            "1: 300 21\n"
                            "100: end\n"
                            ".sub Newer\n"
                            "0: 300 30\n"
                            "push 5\n"
                            "310 \"Restarted\" 0 rel=8\n"
                            "300 31\n"
                            "100: end\n"
                            ".sub MainRestarts\n"
                            "0: thread Older\n"
                            "1: push 5\n"
                            "310 \"Restarted\" 1 rel=8\n"
                            "300 2\n"
                            "100: end\n"
                            ".sub Over\n"
                            "0: thread Older\n"
                            "1: 310 \"Restarted\" 3\n"
                            "300 3\n"
                            "100: end\n"
                            ".sub Restarted\n"
                            "0: push 1\n"
                            "300 40\n"
                            "1: 300 41\n"
                            "100: end\n";

// A size only thread blocks reach among this test's allocations.
constexpr size_t kThreadSize = sizeof(SptBaseInf);

TEST(ScriptRestart, FromAChildThread)
{
    Machine x(kScript);
    x.start("Main");
    quarantineArm(kThreadSize);
    x.m.runThreads(1.0f);
    // Second frame: Main, then Newer (which restarts), then Older, which was
    // freed while the walk held it as the next thread.
    EXPECT_EQ(x.m.runThreads(1.0f), 0);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{1, 30}));
    EXPECT_EQ(x.m.threadCount(), 1);
    EXPECT_EQ(x.m.current, &x.m.mainThread);
    // The restarted main thread goes on next frame, from its first instruction.
    EXPECT_EQ(x.m.mainThread.offset, 0);
    EXPECT_EQ(x.m.mainThread.sp, 0);
    EXPECT_EQ(x.m.runThreads(1.0f), 0);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{1, 30, 40}));
    EXPECT_EQ(x.m.mainThread.sp, 8);
    QuarantineReport r = quarantineRelease();
    EXPECT_EQ(r.allocated, 2);
    EXPECT_EQ(r.freed, 2);
    EXPECT_EQ(r.touched, 0);
}

TEST(ScriptRestart, FromTheMainThreadWithARunInside)
{
    Machine x(kScript);
    x.start("MainRestarts");
    quarantineArm(kThreadSize);
    x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.runThreads(1.0f), 0);
    // The run inside the instruction ran the new sub's first instructions;
    // the old instruction was neither released nor run again, nor did the
    // old sub go on, and the child freed under the walk was not run.
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{40}));
    EXPECT_EQ(x.m.mainThread.sp, 8);
    EXPECT_EQ(x.m.mainThread.time, 1.0f);
    EXPECT_EQ(x.m.threadCount(), 1);
    x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{40, 41}));
    QuarantineReport r = quarantineRelease();
    EXPECT_EQ(r.allocated, 1);
    EXPECT_EQ(r.freed, 1);
    EXPECT_EQ(r.touched, 0);
}

TEST(ScriptRestart, ResultOneEndsTheScript)
{
    Machine x(kScript);
    x.start("Over");
    quarantineArm(kThreadSize);
    x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.runThreads(1.0f), -1);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{40}));
    QuarantineReport r = quarantineRelease();
    EXPECT_EQ(r.freed, 1);
    EXPECT_EQ(r.touched, 0);

    // Without a restart the instruction is not examined again either.
    Machine y(".sub Main\n0: 300 1\n311\n300 2\n");
    y.start("Main");
    EXPECT_EQ(y.m.runThreads(1.0f), -1);
    EXPECT_EQ(y.m.log, (std::vector<int32_t>{1}));
    EXPECT_EQ(y.m.ownerCalls, 2);
}

// A sub that restarts the machine at itself and runs it at once would
// recurse without end; the nested runs stop at a fixed depth.
TEST(ScriptRestart, RestartingIntoItselfAtOnceStops)
{
    Machine x(".sub Again\n0: 300 1\n310 \"Again\" 1\n");
    x.start("Again");
    EXPECT_EQ(x.m.runThreads(1.0f), 0);
    EXPECT_EQ(x.m.log.size(), 8u);
    EXPECT_EQ(x.m.runThreads(1.0f), 0);
    EXPECT_EQ(x.m.log.size(), 16u);
}

} // namespace

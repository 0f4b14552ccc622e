// Deleting a machine's owner from inside an instruction: its own, or one of
// another machine run inside its own. Every run of it in progress ends at
// once and touches nothing of it again; the allocation probe keeps the
// freed owner and thread blocks poisoned to show it.
#include "script_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const char* const kScript = ".sub Main\n"
                            "0: thread Child\n"
                            "1: 300 1\n"
                            "100: end\n"
                            ".sub Child\n"
                            "0: 300 2\n"
                            "1: 313\n"
                            "300 3\n"
                            "100: end\n"
                            ".sub MainDies\n"
                            "0: thread Child\n"
                            "1: 313\n"
                            "300 4\n"
                            "100: end\n"
                            ".sub RunsPartner\n"
                            "0: thread Child\n"
                            "1: 314\n"
                            "300 5\n"
                            "100: end\n"
                            ".sub DeletesPartner\n"
                            "0: 315\n"
                            "300 6\n"
                            "100: end\n";

// A size only owners and thread blocks reach among this test's allocations.
constexpr size_t kThreadSize = sizeof(SptBaseInf);

struct Owned {
    ScriptFiles files;
    SptResourceInf store;

    Owned() { EXPECT_EQ(files.add(store, kScript), 0); }
    // An owner made with new, started at a sub.
    TestOwner* make(const char* sub)
    {
        auto* m = new TestOwner;
        m->store = &store;
        m->mainThread.difficultyMask = 1;
        m->reset();
        m->startSub(sub);
        return m;
    }
};

// The walk of frame 2 runs Main, then its child; in frame 3 (or 2 for
// MainDies) the owner is deleted by an instruction of the named sub.
TEST(ScriptOwnerLifetime, DeletedByItsOwnInstructionEndsTheRun)
{
    for (const char* sub : {"Main", "MainDies"}) {
        SCOPED_TRACE(sub);
        Owned o;
        TestOwner* m = o.make(sub);
        EXPECT_EQ(m->runThreads(1.0f), 0);
        quarantineArm(kThreadSize);
        int result = 0;
        for (int frame = 2; frame <= 3 && result == 0; ++frame)
            result = m->runThreads(1.0f);
        // The run reported the end and wrote nothing into the freed owner or
        // the freed child thread.
        EXPECT_EQ(result, -1);
        const QuarantineReport r = quarantineRelease();
        EXPECT_EQ(r.freed, 2);
        EXPECT_EQ(r.touched, 0);
    }
}

// An owner deleted from inside another machine that its own instruction ran:
// the other machine goes on, the deleted one's run ends.
TEST(ScriptOwnerLifetime, DeletedFromAMachineItRanEndsItsRun)
{
    Owned o;
    std::unique_ptr<TestOwner> killer(o.make("DeletesPartner"));
    TestOwner* victim = o.make("RunsPartner");
    victim->partner = killer.get();
    killer->partner = victim;
    EXPECT_EQ(victim->runThreads(1.0f), 0);
    quarantineArm(kThreadSize);
    EXPECT_EQ(victim->runThreads(1.0f), -1);
    const QuarantineReport r = quarantineRelease();
    EXPECT_EQ(r.freed, 2);
    EXPECT_EQ(r.touched, 0);
    // The machine that deleted it finished its instruction and went on.
    EXPECT_EQ(killer->log, (std::vector<int32_t>{6}));
    EXPECT_EQ(killer->partner, nullptr);
    EXPECT_EQ(killer->runThreads(1.0f), 0);
}

// A machine's main thread knows its owner from the start, before any reset.
TEST(ScriptOwnerLifetime, TheMainThreadKnowsItsOwnerFromTheStart)
{
    TestOwner m;
    EXPECT_EQ(m.mainThread.owner, &m);
    EXPECT_EQ(m.current, &m.mainThread);
}

} // namespace

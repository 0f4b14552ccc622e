// The script machine: timing, the three stack-access rules, frames, calls
// and returns, threads and their control instructions.
#include "script_support.h"

#include "core/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The run (1-based) in which an instruction of time 10 first runs.
TEST(ScriptTiming, DueTimeFollowsTheStep)
{
    struct Case {
        float step;
        int run; // 0: never within 100 runs
    };
    const Case cases[] = {{1.0f, 11}, {0.5f, 21}, {0.0f, 0}, {2.0f, 6}};
    for (const Case& c : cases) {
        Machine x(".sub Main\n0: 300 0\n10: 300 1\n300 2\n11: 300 3\n");
        x.start("Main");
        int firstRun = 0;
        for (int f = 1; f <= 100 && !firstRun; ++f) {
            x.m.runThreads(c.step);
            if (x.m.log.size() > 1)
                firstRun = f;
        }
        EXPECT_EQ(firstRun, c.run) << "step " << c.step;
        if (c.run) {
            // Every later instruction due at the same time ran with it.
            EXPECT_EQ(x.m.log, (std::vector<int32_t>{0, 1, 2})) << "step " << c.step;
        }
    }
}

TEST(ScriptTiming, WaitDelaysTheRestOfTheThread)
{
    Machine x(".sub Main\n0: wait 30\n0: 303\n5: 303\n100: end\n");
    x.start("Main");
    std::vector<int> runs;
    for (int f = 1; f <= 40; ++f) {
        size_t before = x.m.times.size();
        x.m.runThreads(1.0f);
        if (x.m.times.size() > before)
            runs.push_back(f);
    }
    // The thread time went back by 30, so times 0 and 5 come 30 runs late.
    EXPECT_EQ(runs, (std::vector<int>{31, 36}));
    EXPECT_EQ(x.m.times, (std::vector<float>{0.0f, 5.0f}));
}

TEST(ScriptTiming, OwnerWaitKeepsTheThreadTime)
{
    Machine x(".sub Main\n0: 302\n0: 303\n2: 303\n");
    x.start("Main");
    x.m.waits = 3;
    for (int f = 0; f < 6; ++f)
        x.m.runThreads(1.0f);
    // Three frames of waiting do not count toward the time-2 instruction.
    EXPECT_EQ(x.m.times, (std::vector<float>{0.0f, 2.0f}));
    EXPECT_EQ(x.m.ownerCalls, 4 + 2);
}

TEST(ScriptTiming, DifficultySkipReadsNothingAndReleasesNothing)
{
    Machine x(".sub Main\n"
              "push 1\npush 2\n"
              "300 %-200 diff=2 rel=8\n"
              "300 [-1] rel=0\n"
              "end\n");
    x.start("Main");
    x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{2}));
    EXPECT_TRUE(x.m.varReads.empty());
    EXPECT_EQ(x.m.mainThread.sp, 16);
}

TEST(ScriptStack, DepthPopAndAddressRules)
{
    Machine x(".sub Main\n"
              "frame 8\n"
              "push 5\npushf 2.5\n"
              // Depth rule: entries stay, the release count drops them.
              "300 [-1] rel=0\n300 [-2] rel=0\n301 [-1]f rel=0\n301 [-2]f rel=0\n"
              // Pop rule: any stack reference takes the top entry.
              "push [-2]\n"
              "304\n"
              // Address rule: a stack reference asks the owner.
              "pop [-1]\n"
              "end\n");
    x.start("Main");
    x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{2, 5}));
    EXPECT_EQ(x.m.flog, (std::vector<float>{2.5f, 5.0f}));
    // 5 and the popped 2.5 pushed back as the integer 2.
    ASSERT_EQ(x.m.snapshot.sp, 12 + 16);
    EXPECT_EQ(x.m.snapshot.stack[x.m.snapshot.sp - 8], 'i');
    int32_t v;
    std::memcpy(&v, &x.m.snapshot.stack[x.m.snapshot.sp - 4], 4);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(x.m.addrAsked, (std::vector<int>{-1}));
    EXPECT_EQ(x.m.mainThread.sp, 12 + 8);
}

// Entries read as the other type: 'i' converts, 'f' truncates toward zero,
// any other tag takes the bits as they are.
TEST(ScriptStack, TagConversions)
{
    struct Case {
        char tag;
        uint32_t bits;
        int32_t asInt;
        float asFloat;
    };
    const Case cases[] = {
        {'i', 7, 7, 7.0f},
        {'i', static_cast<uint32_t>(-3), -3, -3.0f},
        {'f', 0x3fc00000u /* 1.5 */, 1, 1.5f},
        {'f', 0xbfc00000u /* -1.5 */, -1, -1.5f},
        {'x', 0x3f800000u, 0x3f800000, 1.0f},
    };
    for (const Case& c : cases) {
        SptBaseInf t;
        t.stack[0] = static_cast<uint8_t>(c.tag);
        t.storeWord(4, c.bits);
        t.sp = 8;
        int32_t i = 0;
        float f = 0;
        t.readStackEntry(-8, &i, 'i');
        t.readStackEntry(-8, &f, 'f');
        EXPECT_EQ(i, c.asInt) << c.tag << " " << c.bits;
        EXPECT_EQ(f, c.asFloat) << c.tag << " " << c.bits;
    }
}

TEST(ScriptStack, FrameVariablesAndEngineVariables)
{
    Machine x(".sub Main\n"
              "frame 8\n"
              "push 3\npop $4\n300 $4\n"
              "pushf 1.25\npopf $0\n301 $0f\n"
              "push 11\npop %-201\n300 %-201\n"
              "pushf 0.5\npopf %-302\n301 %-302f\n"
              // A float reference between -1 and 0 reads engine variable 0.
              "301 =0xbf000000 mask=1\n"
              "end\n");
    x.start("Main");
    x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{3, 11}));
    EXPECT_EQ(x.m.flog, (std::vector<float>{1.25f, 0.5f, 42.5f}));
    EXPECT_EQ(x.m.ints[1], 11);
    EXPECT_EQ(x.m.floats[2], 0.5f);
}

// Nothing is read or written outside the 4096 bytes; a push that does not
// fit ends the thread.
TEST(ScriptStack, BoundsOfTheStack)
{
    struct Case {
        const char* code;
        bool ends;
        std::vector<int32_t> log;
    };
    const Case cases[] = {
        // Frame variables past either end read 0 and take no writes.
        {"frame 0\n300 $5000\n300 =-9 mask=1\npush 1\npop $4096\n300 $4096\n", false, {0, 0, 0}},
        // A stack that runs over ends the thread.
        {"loop:\npush 1\njmp @loop @loop\n", true, {}},
        // Entries below the bottom read 0.
        {"300 [-1] rel=0\n300 [-100] rel=0\n", false, {0, 0}},
        // A frame that does not fit ends the thread; a negative one does nothing.
        {"frame -4\n300 1\nframe 4093\n300 2\n", true, {1}},
    };
    for (const Case& c : cases) {
        Machine x(std::string(".sub Main\n") + c.code + "300 99\nend\n");
        x.start("Main");
        EXPECT_EQ(x.m.runThreads(1.0f), -1) << c.code;
        std::vector<int32_t> expect = c.log;
        if (!c.ends)
            expect.push_back(99);
        EXPECT_EQ(x.m.log, expect) << c.code;
    }
}

TEST(ScriptCalls, CallFromTime100ResumesAt100)
{
    Machine x(".sub Main\n0: frame 0\n100: call Wait\n303\n101: 303\n"
              ".sub Wait\n0: frame 0\n60: ret\n");
    x.start("Main");
    int resumed = 0;
    for (int f = 1; f <= 200 && x.m.times.empty(); ++f) {
        x.m.runThreads(1.0f);
        resumed = f;
    }
    // The call runs in run 101, the return 60 frames later, in run 161,
    // where the caller goes on at once at its own time.
    EXPECT_EQ(resumed, 161);
    EXPECT_EQ(x.m.times, (std::vector<float>{100.0f}));
    x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.times, (std::vector<float>{100.0f, 101.0f}));
    EXPECT_EQ(x.m.mainThread.sp, 4);
}

TEST(ScriptCalls, CallFromAnEmptyStackEndsTheThreadOnReturn)
{
    Machine x(".sub Main\ncall Sub\n300 1\n.sub Sub\nframe 0\n300 2\nret\n");
    x.start("Main");
    EXPECT_EQ(x.m.runThreads(1.0f), -1);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{2}));
}

TEST(ScriptCalls, ReturnFromADirectlyStartedSubEndsTheThread)
{
    Machine x(".sub Main\nframe 4\nret\n300 1\n");
    x.start("Main");
    EXPECT_EQ(x.m.runThreads(1.0f), -1);
    EXPECT_TRUE(x.m.log.empty());
}

int32_t wordAt(const std::vector<uint8_t>& s, int at)
{
    int32_t v;
    std::memcpy(&v, &s[at], 4);
    return v;
}

TEST(ScriptCalls, FrameLayoutByteByByte)
{
    Machine x(".sub Main\n"
              "0: frame 8\n" // bp 0 saved at 8, sp 12
              "push 7\n"     // entry at 12..20
              "3: call Sub 5 2.5 if:[-1] fi:%-300\n"
              "300 1\n"
              "end\n"
              ".sub Sub\n"
              "0: frame 16\n"
              "304\n"
              "ret\n");
    x.m.floats[0] = -2.75f;
    x.start("Main");
    for (int f = 0; f < 4; ++f)
        x.m.runThreads(1.0f);
    const std::vector<uint8_t>& s = x.m.snapshot.stack;
    ASSERT_EQ(s.size(), size_t(kSptStackBytes));
    // Taken in Sub, after its frame opened over the four arguments.
    EXPECT_EQ(x.m.snapshot.bp, 36);
    EXPECT_EQ(x.m.snapshot.sp, 56);
    // The caller's frame: its saved bp and the pushed 7 (popped since).
    EXPECT_EQ(wordAt(s, 8), 0);
    EXPECT_EQ(s[12], 'i');
    EXPECT_EQ(wordAt(s, 16), 7);
    // The call record at the caller's sp (20): the sp after popping the
    // argument, the caller's time, offset and sub.
    EXPECT_EQ(wordAt(s, 20), 12);
    float callerTime;
    std::memcpy(&callerTime, &s[24], 4);
    EXPECT_EQ(callerTime, 3.0f);
    EXPECT_EQ(wordAt(s, 28), 40); // the call follows two 20-byte instructions
    EXPECT_EQ(wordAt(s, 32), x.store.findSub("Main"));
    // The arguments, converted to their destination types, then Sub's saved bp.
    EXPECT_EQ(wordAt(s, 36), 5);
    float f1, f2;
    std::memcpy(&f1, &s[40], 4);
    std::memcpy(&f2, &s[44], 4);
    EXPECT_EQ(f1, 2.5f);
    EXPECT_EQ(f2, 7.0f);
    EXPECT_EQ(wordAt(s, 48), -2); // float -2.75 truncated into an integer
    EXPECT_EQ(wordAt(s, 52), 0);
    // Back in Main with the sp from before the call's pops.
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{1}));
    EXPECT_EQ(x.m.mainThread.sp, 12);
}

TEST(ScriptCalls, FrameInsideTheCalledSub)
{
    Machine x(".sub Main\n0: frame 0\ncall Sub 5 2.5\n300 1\nend\n"
              ".sub Sub\nframe 12\n304\n300 $0\n301 $4f\nret\n");
    x.start("Main");
    x.m.runThreads(1.0f);
    // Arguments are the first frame variables of the called sub.
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{5, 1}));
    EXPECT_EQ(x.m.flog, (std::vector<float>{2.5f}));
    EXPECT_EQ(x.m.snapshot.bp, 4 + 16);
    EXPECT_EQ(wordAt(x.m.snapshot.stack, x.m.snapshot.bp + 12), 0); // the saved bp
}

TEST(ScriptCalls, UndefinedSubEndsTheCaller)
{
    Machine x(".sub Main\nframe 0\n300 1\ncall Nowhere\n300 2\n");
    x.start("Main");
    EXPECT_EQ(x.m.runThreads(1.0f), -1);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{1}));
}

TEST(ScriptCalls, DamagedReturnRecordOrSavedBaseEndsTheThread)
{
    // The record of the call lies at 4 (sp, time, offset, sub): a sub that
    // does not exist, an offset that is no instruction, a negative offset, an
    // sp outside the stack. Sub's frame keeps Main's bp at 20: a base outside
    // the stack would put sp there (and the next pop past the int's end).
    struct Case {
        int at;
        int32_t value;
    };
    const Case cases[] = {{16, 77},         {16, -1},  {12, 3},           {12, -5},  {12, 100000},
                          {4, -2147483643}, {4, 4097}, {20, -2147483643}, {20, 4097}};
    for (const Case& c : cases) {
        Machine x(".sub Main\n0: frame 0\ncall Sub\n300 1\nend\n"
                  ".sub Sub\n0: frame 0\n1: ret\n300 2\n");
        x.start("Main");
        EXPECT_EQ(x.m.runThreads(1.0f), 0);
        x.m.mainThread.storeWord(c.at, static_cast<uint32_t>(c.value));
        EXPECT_EQ(x.m.runThreads(1.0f), -1) << c.at << " " << c.value;
        EXPECT_TRUE(x.m.log.empty()) << c.at << " " << c.value;
    }
}

TEST(ScriptThreads, NewThreadsRunFromTheNextFrameNewestFirst)
{
    Machine x(".sub Main\n0: thread A\nthread B\n300 0\n1: 300 10\n100: end\n"
              ".sub A\n0: 300 1\n1: 300 11\n"
              ".sub B\n0: 300 2\n1: 300 12\n");
    x.start("Main");
    x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{0}));
    EXPECT_EQ(x.m.threadCount(), 3);
    x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{0, 10, 2, 1}));
    x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{0, 10, 2, 1, 12, 11}));
}

TEST(ScriptThreads, ThreadWithIdPopsItsIdAndArguments)
{
    Machine x(".sub Main\nframe 0\npush 9\npush 4\nthreadid C [-1] [-1]\n304\n100: end\n"
              ".sub C\nframe 4\n305\n300 $0\n");
    x.start("Main");
    x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.snapshot.sp, 4); // both entries popped
    x.m.runThreads(1.0f);
    // The id took the top entry (4), the argument the next one (9).
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{4, 9}));
}

TEST(ScriptThreads, ThreadControl)
{
    // 17 ends a thread not yet run this frame without running it; an unknown
    // id does nothing; 18, 19 and 20 reach the thread with the id.
    Machine x(".sub Main\n0: threadid Kid 7\n"
              "1: flagthread 7\nthreadvalue 7 33\nkillthread 12345\n"
              "2: unflagthread 7\n"
              "3: killthread 7\n100: end\n"
              ".sub Kid\n0: 300 1\n1: 300 2\n2: 300 3\n3: 300 4\n");
    x.start("Main");
    x.m.runThreads(1.0f);
    x.m.runThreads(1.0f);
    SptBaseInf* kid = x.m.findThread(7);
    ASSERT_NE(kid, nullptr);
    EXPECT_EQ(kid->threadFlags, 1u);
    EXPECT_EQ(kid->userValue, 33);
    x.m.runThreads(1.0f);
    EXPECT_EQ(kid->threadFlags, 0u);
    x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.findThread(7), nullptr);
    EXPECT_EQ(x.m.threadCount(), 1);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{1, 2}));
}

TEST(ScriptThreads, KillChildrenAndSelf)
{
    Machine x(".sub Main\n0: thread Kid\nthread Kid\n1: killchildren\n300 0\n100: end\n"
              ".sub Kid\n0: 300 1\n1: 300 2\n"
              ".sub Suicide\n0: thread Kid\n1: killthread -1\n300 9\n");
    x.start("Main");
    x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.runThreads(1.0f), 0);
    EXPECT_EQ(x.m.threadCount(), 1);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{0}));
    // After a reset the main thread's id is -1, so 17 with -1 ends it.
    x.start("Suicide");
    x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.runThreads(1.0f), -1);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{0}));
}

TEST(ScriptThreads, MainThreadEndEndsTheScript)
{
    Machine x(".sub Main\n0: thread Kid\n1: end\n.sub Kid\n0: 300 1\n5: 300 2\n");
    x.start("Main");
    EXPECT_EQ(x.m.runThreads(1.0f), 0);
    EXPECT_EQ(x.m.runThreads(1.0f), -1);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{}));
}

TEST(ScriptThreads, RunawayAndRunOffEndThreadsEnd)
{
    struct Case {
        const char* code;
        int ends; // the run that ends the script
    };
    const Case cases[] = {
        {"loop:\n0: jmp @loop 0\n", 1},
        {"0: 300 1\n", 1},
        {"0: 300 1\n3: 300 2\n", 4},
    };
    for (const Case& c : cases) {
        Machine x(std::string(".sub Main\n") + c.code);
        x.start("Main");
        EXPECT_EQ(x.runUntilEnd(10), c.ends) << c.code;
    }
}

TEST(ScriptThreads, ThreadsBesideTheMainOneStopAt512)
{
    // A loop that starts threads without waiting, until the runaway limit
    // ends the main thread; the starts past 512 are refused.
    Machine x(".sub Main\nloop:\n0: thread Kid\njmp @loop 0\n"
              ".sub Kid\n0: 300 1\n"
              ".sub Later\n1: thread Kid\n");
    x.start("Main");
    EXPECT_EQ(x.m.runThreads(1.0f), -1);
    EXPECT_EQ(x.m.threadCount(), 1 + 512);
    // Threads that end make room again.
    x.m.mainThread.subIndex = x.store.findSub("Later");
    x.m.mainThread.offset = 0;
    x.m.mainThread.time = 0.0f;
    EXPECT_EQ(x.m.runThreads(1.0f), 0);
    EXPECT_EQ(x.m.log.size(), 512u);
    EXPECT_EQ(x.m.threadCount(), 1);
    x.m.runThreads(1.0f);
    EXPECT_EQ(x.m.threadCount(), 2);
}

TEST(ScriptThreads, OneFrameOfAMachineStopsAtItsInstructionBudget)
{
    // Eight threads that never give the frame back, first run in the frame
    // after the one that started them: three are ended by their own limit,
    // the fourth at the machine's budget for the frame, and the other four
    // wait for the next frame, where the same happens again.
    std::string text = ".sub Main\n";
    for (int i = 0; i < 8; ++i)
        text += "0: thread Spin\n";
    text += "9: 300 9\n.sub Spin\nloop:\n0: jmp @loop 0\n";
    Machine x(text);
    x.start("Main");
    EXPECT_EQ(x.m.runThreads(1.0f), 0);
    EXPECT_EQ(x.m.threadCount(), 1 + 8);
    EXPECT_EQ(x.m.runThreads(1.0f), 0);
    EXPECT_EQ(x.m.threadCount(), 1 + 4);
    EXPECT_EQ(x.m.runThreads(1.0f), 0);
    EXPECT_EQ(x.m.threadCount(), 1);
    EXPECT_TRUE(x.m.log.empty());
}

TEST(ScriptThreads, ThreadLookUpsCountAgainstTheFrameBudget)
{
    // Look looks up a thread that is not there, through 300 others, at every
    // other instruction: its look-ups use up the frame's budget long before
    // its own limit ends it, so the threads behind it run a frame later.
    std::string text = ".sub Main\n";
    for (int i = 0; i < 300; ++i)
        text += "0: thread Kid\n";
    text += "0: thread Look\n9: 300 9\n"
            ".sub Kid\n0: 300 1\n9: 300 2\n"
            ".sub Look\nloop:\n0: flagthread 12345\njmp @loop 0\n";
    Machine x(text);
    x.start("Main");
    EXPECT_EQ(x.m.runThreads(1.0f), 0);
    EXPECT_EQ(x.m.threadCount(), 1 + 301);
    EXPECT_EQ(x.m.runThreads(1.0f), 0);
    EXPECT_EQ(x.m.threadCount(), 1 + 300);
    EXPECT_TRUE(x.m.log.empty());
    EXPECT_EQ(x.m.runThreads(1.0f), 0);
    EXPECT_EQ(x.m.log.size(), 300u);
}

TEST(ScriptThreads, OwnerEndsTheCurrentThread)
{
    Machine x(".sub Main\n300 1\n312\n300 2\n");
    x.start("Main");
    EXPECT_EQ(x.m.runThreads(1.0f), -1);
    EXPECT_EQ(x.m.log, (std::vector<int32_t>{1}));
}

} // namespace

namespace {

// A sub that faults on every run of every machine is logged once at most
// (the log holds 64 fault lines in all, so earlier tests may have used it up).
TEST(ScriptFaults, LoggedOncePerSubAndFault)
{
    clearLogText();
    Machine x(".sub FaultyOnce\nloop:\n0: jmp @loop 0\n");
    for (int i = 0; i < 5; ++i) {
        TestOwner m;
        m.store = &x.store;
        m.mainThread.difficultyMask = 1;
        for (int f = 0; f < 3; ++f) {
            m.reset();
            m.startSub("FaultyOnce");
            EXPECT_EQ(m.runThreads(1.0f), -1);
        }
    }
    size_t lines = 0;
    for (size_t at = g_logBuffer.text.find("FaultyOnce"); at != std::string::npos;
         at = g_logBuffer.text.find("FaultyOnce", at + 1))
        ++lines;
    EXPECT_LE(lines, 1u);
}

} // namespace

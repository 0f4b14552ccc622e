/*
 * Runs scripted callbacks through the calc and draw chains and checks what a pass returns, which
 * nodes it visits in which order, and what stays linked. Callbacks write their names into one
 * trace string and destroy calls add a tilde, so a single comparison covers order and lifetime.
 * The fixture rebuilds the global g_funcCtrl for each test, and tests with a table of rows repeat
 * TearDown and SetUp for each row. Probe nodes only record and answer codes, while ActTask objects
 * also delete tasks in the middle of a pass.
 */
#include "core/funcchain.h"
#include "core/locktable.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every callback appends its probe's name to one trace, so a test reads the
// order in which a pass visited the nodes.
struct Probe {
    std::string* trace = nullptr;
    std::string name;
    std::deque<int> results; // answered in turn; 1 once used up
    int destroyed = 0;
    // Set by ChainTest::add and never cleared, so it is only good while the node itself lives.
    funcChainInf* node = nullptr;
};

// Takes the next scripted code off the front. With {2, 2, 1} the node is visited three times in
// one pass, and later visits answer 1.
int probeRun(void* owner)
{
    auto* p = static_cast<Probe*>(owner);
    *p->trace += p->name;
    // front() on an empty deque is undefined, so the fallback must come first.
    if (p->results.empty()) {
        return 1;
    }
    int r = p->results.front();
    p->results.pop_front();
    return r;
}

// Records the call but frees nothing: the fixture's probes vector owns the probe, which therefore
// stays readable after its node was destroyed.
int probeDestroy(void* owner)
{
    auto* p = static_cast<Probe*>(owner);
    ++p->destroyed;
    *p->trace += "~" + p->name;
    return 0;
}

class ChainTest : public ::testing::Test {
public:
    void SetUp() override
    {
        g_lockTable.init();
        g_funcCtrl = new FuncCtrlInf;
    }
    void TearDown() override
    {
        delete g_funcCtrl;
        // Leaves no dangling global between this and the next SetUp.
        g_funcCtrl = nullptr;
    }

    // Links a node owned by a new probe into the calc or draw chain. Being held by pointer, the
    // probe keeps its address when the vector grows, so the node's owner and the returned
    // reference stay good while more probes are added.
    Probe& add(const std::string& name, int priority, bool calc = true, bool enabled = true)
    {
        probes.push_back(std::make_unique<Probe>());
        Probe& p = *probes.back();
        p.trace = &trace;
        p.name = name;
        if (calc) {
            p.node = enabled ? newEnabledCalcNode(probeRun, priority, &p)
                             : newCalcNode(probeRun, priority, &p);
        } else {
            p.node = enabled ? newEnabledDrawNode(probeRun, priority, &p)
                             : newDrawNode(probeRun, priority, &p);
        }
        // Draw nodes get the destroy callback too, which lets ShutdownPass show that it is not
        // called for them.
        p.node->onDestroy = probeDestroy;
        return p;
    }

    // Lists the linked nodes from the first one after the head, disabled ones included. Every
    // owner is cast to Probe, so it must not be used on a chain that holds ActTask or other
    // owners.
    static std::string order(const funcChainInf& head)
    {
        std::string s;
        for (ListLinkInf* l = head.link.next; l; l = l->next) {
            s += static_cast<Probe*>(static_cast<funcChainInf*>(l->node)->owner)->name;
        }
        return s;
    }

    std::string trace;
    std::vector<std::unique_ptr<Probe>> probes;
};

// Five nodes 1..5; node 3 answers the codes of a row once (then 1).
struct CalcRow {
    std::vector<int> codes;
    int result;        // what the runner returns
    const char* trace; // nodes run in this pass, destroy calls as ~n
    const char* chain; // what is left in the calc chain afterwards
};

// The count is of nodes, not of calls: {2, 2, 1} runs node 3 three times and still gives 5. Code 0
// unlinks the node but counts it, 3, 4 and 5 end the pass at once with 1, 0 and -1, and 7 calls
// the destroy callback yet leaves this node linked. Codes such as 42 and -3 go on like 1.
TEST_F(ChainTest, CalcResultCodes)
{
    const CalcRow rows[] = {
        {{0}, 5, "12345", "1245"},          {{1}, 5, "12345", "12345"},
        {{2, 2, 1}, 5, "1233345", "12345"}, {{3}, 1, "123", "12345"},
        {{4}, 0, "123", "12345"},           {{5}, -1, "123", "12345"},
        {{6}, 5, "12312345", "12345"}, // the count covers only the restarted pass
        {{7}, 5, "123~345", "12345"},       {{8}, 0, "123", "12345"},
        {{42}, 5, "12345", "12345"},        {{-3}, 5, "12345", "12345"},
    };
    for (const CalcRow& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.codes));
        // The old controller goes before the probes are cleared, because its nodes still point to
        // them as owners.
        TearDown();
        SetUp();
        probes.clear();
        trace.clear();
        for (int i = 1; i <= 5; ++i) {
            Probe& p = add(std::to_string(i), i * 10);
            if (i == 3) {
                p.results.assign(row.codes.begin(), row.codes.end());
            }
        }
        EXPECT_EQ(runCalcChain(g_funcCtrl), row.result);
        EXPECT_EQ(trace, row.trace);
        EXPECT_EQ(order(g_funcCtrl->calcHead), row.chain);
        // Must hold for the passes cut short by 3, 4 and 5 as well as for complete ones.
        EXPECT_EQ(g_funcCtrl->cursor, nullptr);
    }
}

// The result 2 is made of "a" and the disabled "b", which is counted without being called. "c" has
// no run callback and is left out.
TEST_F(ChainTest, CountsDisabledButNotInertNodes)
{
    add("a", 1);
    add("b", 2, true, false);
    Probe& c = add("c", 3);
    c.node->run = nullptr;
    EXPECT_EQ(runCalcChain(g_funcCtrl), 2);
    EXPECT_EQ(trace, "a");
}

// A chain with nothing countable gives 0, the same value that code 4 returns.
TEST_F(ChainTest, EmptyOrInertCalcChainQuits)
{
    EXPECT_EQ(runCalcChain(g_funcCtrl), 0);
    Probe& p = add("a", 5);
    p.node->run = nullptr;
    EXPECT_EQ(runCalcChain(g_funcCtrl), 0);
}

TEST_F(ChainTest, OnlyNodeGoingOnReturnsOne)
{
    add("a", 5);
    EXPECT_EQ(runCalcChain(g_funcCtrl), 1);
}

// A node goes in front of those with the same priority: B joins A at 23 and runs first, between y
// at 22 and z at 24.
TEST_F(ChainTest, EqualPrioritiesRunNewestFirst)
{
    add("A", 23);
    add("B", 23);
    add("z", 24);
    add("y", 22);
    runCalcChain(g_funcCtrl);
    EXPECT_EQ(trace, "yBAz");
}

// The callback answers 2 on every call, so the pass would never end unless the enabled flag were
// looked at again before the repeat. The node still counts, which makes the result 2 with "b".
TEST_F(ChainTest, AgainAfterDisablingItselfIsNotRunAgain)
{
    struct Self {
        funcChainInf* node;
        int runs = 0;
    } self{};
    self.node = newEnabledCalcNode(
        [](void* o) {
            auto* s = static_cast<Self*>(o);
            ++s->runs;
            s->node->flags &= ~kNodeEnabled;
            return 2;
        },
        5, &self);
    add("b", 6);
    EXPECT_EQ(runCalcChain(g_funcCtrl), 2);
    EXPECT_EQ(self.runs, 1);
    EXPECT_EQ(trace, "b");
}

TEST_F(ChainTest, RegisterCallbackResultIsReturnedAndNodeStays)
{
    funcChainInf* node = newChainNode(probeRun);
    Probe p;
    p.trace = &trace;
    p.name = "r";
    // The owner has to be in place before addCalcChain, which hands it to the register callback.
    node->owner = &p;
    node->flags |= kNodeEnabled;
    node->onRegister = [](void* o) {
        // A register callback may itself add nodes: the lock is not yet held.
        auto* probe = static_cast<Probe*>(o);
        *probe->trace += "+";
        return -7;
    };
    // A negative answer is passed on but does not undo the insertion: the pass below still finds
    // the node.
    EXPECT_EQ(addCalcChain(node, 4), -7);
    // Cleared after use, so the callback runs once for a node.
    EXPECT_EQ(node->onRegister, nullptr);
    EXPECT_EQ(runCalcChain(g_funcCtrl), 1);
    EXPECT_EQ(trace, "+r");
}

// A task whose calc callback runs a scripted action on other tasks.
class ActTask : public TaskInf {
public:
    // Must be created with new, since the destroy callback deletes the task. Both nodes share
    // run() and the priority, and only the calc node has a destroy callback.
    ActTask(std::string* trace, std::string name, int priority)
        : trace_(trace), name_(std::move(name))
    {
        calcNode = newCalcNode(run, priority, this);
        calcNode->onDestroy = [](void* o) {
            delete static_cast<ActTask*>(o);
            return 0;
        };
        drawNode = newDrawNode(run, priority, this);
        enable();
    }
    ~ActTask() override { *trace_ += "~" + name_; }

    std::vector<ActTask*> victims; // deleted by this task's calc callback
    bool deleteSelf = false;
    int result = 1;

private:
    // May delete its own task, so nothing of t may be touched after that point.
    static int run(void* o)
    {
        auto* t = static_cast<ActTask*>(o);
        *t->trace_ += t->name_;
        std::vector<ActTask*> victims;
        // Emptied before the deletes: the draw node uses this callback too, and a second call must
        // not delete the same tasks again.
        victims.swap(t->victims);
        for (ActTask* v : victims) {
            delete v;
        }
        // Copied out while the task still exists.
        int r = t->result;
        if (t->deleteSelf) {
            delete t;
        }
        return r;
    }

    std::string* trace_;
    std::string name_;
};

// Task b, at index 1, does the deleting. In "itself and the next" it removes c and then itself,
// and the pass must still find d: "ab~c~bd". The codes 0, 2 and 7 returned by an already deleted
// task must cause no second removal, repeat or destroy call.
TEST_F(ChainTest, CallbackMayDeleteAnyTask)
{
    struct Row {
        const char* name;
        std::vector<int> victims; // indices into a b c d
        bool deleteSelf;
        int result;
        const char* trace;
    };
    const Row rows[] = {
        {"the next task", {2}, false, 1, "ab~cd"},
        {"itself", {}, true, 1, "ab~bcd"},
        {"itself and the next", {2}, true, 1, "ab~c~bd"},
        {"itself, answering remove", {}, true, 0, "ab~bcd"},
        {"itself, answering again", {}, true, 2, "ab~bcd"},
        {"itself, answering destroy", {}, true, 7, "ab~bcd"},
        {"an earlier task", {0}, false, 1, "ab~acd"},
        {"the last two", {2, 3}, false, 1, "ab~c~d"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        trace.clear();
        ActTask* t[4];
        const char* names[] = {"a", "b", "c", "d"};
        for (int i = 0; i < 4; ++i) {
            t[i] = new ActTask(&trace, names[i], 10 + i);
        }
        // Done after all four tasks exist, since a victim may come later in the chain than b.
        for (int v : row.victims) {
            t[1]->victims.push_back(t[v]);
        }
        t[1]->deleteSelf = row.deleteSelf;
        t[1]->result = row.result;
        runCalcChain(g_funcCtrl);
        // Compared before the draw pass and the shutdown, which add to the same trace. The
        // pointers in t may dangle by now and are not used again.
        EXPECT_EQ(trace, row.trace);
        // Whatever is left is consistent: the draw pass and the shutdown run cleanly.
        runDrawChain(g_funcCtrl);
        g_funcCtrl->shutdown();
        EXPECT_EQ(g_funcCtrl->calcHead.link.next, nullptr);
        EXPECT_EQ(g_funcCtrl->drawHead.link.next, nullptr);
    }
}

// Code 7 makes the pass call the destroy callback, which deletes the task whose node is being
// handled. The pass goes on to b and still counts a, hence 2.
TEST_F(ChainTest, DestroyCodeDeletingItsTaskGoesOn)
{
    auto* a = new ActTask(&trace, "a", 10);
    a->result = 7;
    new ActTask(&trace, "b", 11);
    EXPECT_EQ(runCalcChain(g_funcCtrl), 2);
    EXPECT_EQ(trace, "a~ab");
    g_funcCtrl->shutdown();
}

TEST_F(ChainTest, NodesAddedDuringPass)
{
    // Node "m" adds one node behind itself and one before it.
    struct Adder {
        ChainTest* test;
        bool done = false;
    } adder{this};
    newEnabledCalcNode(
        [](void* o) {
            auto* a = static_cast<Adder*>(o);
            // Keeps the second pass from adding L and E again, so that its trace shows just the
            // one late arrival, E.
            if (!a->done) {
                a->done = true;
                a->test->add("L", 15); // after the running node: runs now
                a->test->add("E", 5);  // before it: from the next pass
            }
            a->test->trace += "m";
            return 1;
        },
        10, &adder);
    add("z", 20);
    runCalcChain(g_funcCtrl);
    EXPECT_EQ(trace, "mLz");
    trace.clear();
    runCalcChain(g_funcCtrl);
    EXPECT_EQ(trace, "EmLz");
}

// Codes 0 to 5 act as in the calc chain, but 6 neither restarts the pass nor does 7 call the
// destroy callback: both simply go on.
TEST_F(ChainTest, DrawResultCodes)
{
    struct Row {
        std::vector<int> codes;
        int result;
        const char* trace;
        const char* chain;
    };
    const Row rows[] = {
        {{0}, 3, "123", "13"},  {{1}, 3, "123", "123"}, {{2, 2, 1}, 3, "12223", "123"},
        {{3}, 1, "12", "123"},  {{4}, 0, "12", "123"},  {{5}, -1, "12", "123"},
        {{6}, 3, "123", "123"}, {{7}, 3, "123", "123"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.codes));
        TearDown();
        SetUp();
        probes.clear();
        trace.clear();
        for (int i = 1; i <= 3; ++i) {
            Probe& p = add(std::to_string(i), i, false);
            if (i == 2) {
                p.results.assign(row.codes.begin(), row.codes.end());
            }
        }
        EXPECT_EQ(runDrawChain(g_funcCtrl), row.result);
        EXPECT_EQ(trace, row.trace);
        EXPECT_EQ(order(g_funcCtrl->drawHead), row.chain);
    }
}

TEST_F(ChainTest, ShutdownPass)
{
    // The worker stop comes first: a thread still building tasks must not
    // see them destroyed.
    static std::string* stopTrace;
    // Assigned here and not in the declaration, because a static initialiser runs once and would
    // keep the address of an earlier fixture's trace.
    stopTrace = &trace;
    add("a", 1);
    add("b", 2, true, false); // disabled: no destroy call
    Probe& c = add("c", 3);
    c.node->run = nullptr; // inert: no destroy call
    add("d", 4);
    add("x", 1, false); // draw nodes are freed, never destroyed
    // Its "~t" comes from the destructor, reached through the destroy callback, so the shutdown
    // also frees the task.
    new ActTask(&trace, "t", 5);
    g_funcCtrl->shutdown([] { *stopTrace += "stop"; });
    EXPECT_EQ(trace, "stop~a~d~t");
    EXPECT_EQ(g_funcCtrl->calcHead.link.next, nullptr);
    EXPECT_EQ(g_funcCtrl->drawHead.link.next, nullptr);
    // Running the emptied chains afterwards quits quietly.
    EXPECT_EQ(runCalcChain(g_funcCtrl), 0);
}

TEST_F(ChainTest, RemovingUnknownOrNullNodesDoesNothing)
{
    add("a", 1);
    funcChainInf stray;
    // Looks like a proper node but was never linked, so the removal has to cope with one that is
    // in neither chain.
    stray.link.node = &stray;
    removeChainNodeLocked(g_funcCtrl, nullptr);
    removeChainNodeLocked(g_funcCtrl, &stray);
    removeChainNode(nullptr, probes[0]->node);
    EXPECT_EQ(order(g_funcCtrl->calcHead), "a");
    // A node that is not freed on removal stays usable afterwards.
    funcChainInf kept;
    // Lives on the stack, so its removal must unlink it without freeing it.
    kept.link.node = &kept;
    kept.run = probeRun;
    kept.owner = probes[0].get();
    addCalcChain(&kept, 2);
    removeChainNodeLocked(g_funcCtrl, &kept);
    // Removal also takes the callback away, so run has to be set again before the node is used
    // once more.
    EXPECT_EQ(kept.run, nullptr);
    EXPECT_EQ(kept.link.prev, nullptr);
    EXPECT_EQ(order(g_funcCtrl->calcHead), "a");
}

TEST_F(ChainTest, EnableAndDisableSwitchBothNodes)
{
    TaskInf task;
    // The null owner is harmless only because no pass runs here: probeRun would dereference it.
    task.calcNode = newCalcNode(probeRun, 1, nullptr);
    task.drawNode = newDrawNode(probeRun, 1, nullptr);
    EXPECT_EQ(task.flags, 2u);
    EXPECT_FALSE(task.calcNode->flags & kNodeEnabled);
    task.enable();
    EXPECT_TRUE(task.calcNode->flags & kNodeEnabled);
    EXPECT_TRUE(task.drawNode->flags & kNodeEnabled);
    task.disable();
    EXPECT_FALSE(task.calcNode->flags & kNodeEnabled);
    EXPECT_FALSE(task.drawNode->flags & kNodeEnabled);
}

} // namespace

#pragma once
// The calc and draw task chains: every piece of per-frame work hangs on one of
// two priority-ordered chains of callbacks. Lock 0 guards both.

#include "core/listlink.h"

#include <cstdint>

// A chain callback; receives the node's owner (normally the task).
using ChainFunc = int (*)(void* owner);

// Result codes of a calc callback. Other values go on like kChainNext.
enum : int {
    kChainRemove = 0, // unlink (and free) the node without its destroy callback
    kChainNext = 1,
    kChainAgain = 2, // run the node again at once while it stays enabled
    kChainStop = 3,  // end this frame's pass; the frame goes on
    kChainQuit = 4,
    kChainRestart = 5,
    kChainRewind = 6,  // start the pass again from the head (calc only)
    kChainDestroy = 7, // call the node's destroy callback (calc only)
    kChainQuit2 = 8,   // quits like kChainQuit (calc only)
};

enum : uint32_t {
    kNodeDeleteOnRemove = 0x1,
    kNodeEnabled = 0x2,
};

struct funcChainInf {
    int priority = 0;
    uint32_t flags = 0;
    ChainFunc run = nullptr;        // null: inert, skipped and not counted
    ChainFunc onRegister = nullptr; // called once on insertion, then cleared
    ChainFunc onDestroy = nullptr;  // result 7 and the shutdown pass
    ListLinkInf link;
    void* owner = nullptr;
};

struct FuncCtrlInf {
    funcChainInf calcHead; // sentinels whose links start the chains
    funcChainInf drawHead;
    ListLinkInf* cursor = nullptr; // the link the running pass visits next
    int shuttingDown = 0;          // calc pass calls destroy instead of run
    // The node whose run callback is executing; a removal clears it, so the
    // runner never touches a node that its own callback (or another thread)
    // took out of the chain.
    funcChainInf* current = nullptr;

    FuncCtrlInf();
    ~FuncCtrlInf();
    FuncCtrlInf(const FuncCtrlInf&) = delete;
    FuncCtrlInf& operator=(const FuncCtrlInf&) = delete;

    // Removes every node of one chain (its head), freeing those marked so.
    void clearList(funcChainInf* head);
    // Ends the run: calls stopWorkers (which ends any thread that may be
    // building tasks, when given), gives every enabled calc node its destroy
    // callback, then frees every node of both chains.
    void shutdown(void (*stopWorkers)() = nullptr);
};

// Created at each engine start and deleted at its end.
extern FuncCtrlInf* g_funcCtrl;

funcChainInf* newChainNode(ChainFunc run);
int addCalcChain(funcChainInf* node, int priority);
int addDrawChain(funcChainInf* node, int priority);
funcChainInf* newCalcNode(ChainFunc run, int priority, void* owner);
funcChainInf* newDrawNode(ChainFunc run, int priority, void* owner);
funcChainInf* newEnabledCalcNode(ChainFunc run, int priority, void* owner);
funcChainInf* newEnabledDrawNode(ChainFunc run, int priority, void* owner);

// The caller holds lock 0. Null, or a node in neither chain, is left alone.
void removeChainNode(FuncCtrlInf* manager, funcChainInf* node);
void removeChainNodeLocked(FuncCtrlInf* manager, funcChainInf* node);

// 0 quit, -1 restart, 1 stopped by code 3, else the number of nodes visited.
int runCalcChain(FuncCtrlInf* manager);
// Same codes; the main loop does not use the result.
int runDrawChain(FuncCtrlInf* manager);

// Base of every object that lives across frames.
class TaskInf {
public:
    TaskInf() = default;
    // Takes the task's two nodes out of their chains.
    virtual ~TaskInf();
    TaskInf(const TaskInf&) = delete;
    TaskInf& operator=(const TaskInf&) = delete;

    virtual void enable();
    virtual void disable();

    uint32_t flags = 2;
    funcChainInf* calcNode = nullptr;
    funcChainInf* drawNode = nullptr;
};

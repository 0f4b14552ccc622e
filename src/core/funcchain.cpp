/*
 * Keeps callbacks in two linked lists sorted by ascending priority and walks one list per pass,
 * running the callbacks of enabled nodes. Lock 0 is held while a list is read or changed but
 * released around each run callback, so callbacks and other threads can add or remove nodes in the
 * middle of a pass. The passes cope through two shared fields: cursor, which insertion and removal
 * correct, and current, which removal clears. Both passes use the same two fields, so a calc pass
 * and a draw pass must not overlap.
 */
#include "core/funcchain.h"

#include "core/locktable.h"

#include <initializer_list>
#include <new>

FuncCtrlInf* g_funcCtrl = nullptr;

namespace {

funcChainInf* nodeOf(ListLinkInf* link)
{
    return static_cast<funcChainInf*>(link->node);
}

// Compares addresses only and never reads through node, so a pointer to freed memory can be looked
// up. The caller must hold lock 0 while the links are walked.
bool chainHolds(funcChainInf* head, const funcChainInf* node)
{
    for (ListLinkInf* l = head->link.next; l; l = l->next) {
        if (l->node == node) {
            return true;
        }
    }
    return false;
}

// Runs the register callback even when there is no manager, and returns its result, or 0 if there
// was none. Without a manager the node stays unlinked. The node must not already be in a chain,
// because its links are overwritten.
int addToChain(FuncCtrlInf* m, bool calc, funcChainInf* node, int priority)
{
    if (!node) {
        return 0;
    }
    int result = 0;
    // Called before the lock so that a register callback may add or remove nodes.
    if (node->onRegister) {
        result = node->onRegister(node->owner);
        node->onRegister = nullptr;
    }
    if (!m) {
        return result;
    }
    funcChainInf* head = calc ? &m->calcHead : &m->drawHead;
    LockGuard lock(kLockChains);
    node->priority = priority;
    // Before the first node of equal or greater priority: the newest of equal
    // priorities runs first.
    ListLinkInf* at = &head->link;
    // With priorities 10, 20, 30 in the chain, a new 20 stops at the 10 and lands ahead of the old
    // 20.
    while (at->next && nodeOf(at->next)->priority < priority) {
        at = at->next;
    }
    ListLinkInf* link = &node->link;
    link->node = node;
    link->list = nullptr;
    link->prev = at;
    link->next = at->next;
    if (at->next) {
        at->next->prev = link;
    }
    at->next = link;
    // Added right behind the node that is running: it runs in this pass.
    if (m->current && at == &m->current->link) {
        m->cursor = link;
    }
    return result;
}

funcChainInf* makeNode(ChainFunc run, void* owner, bool enabled)
{
    funcChainInf* node = newChainNode(run);
    if (!node) {
        return nullptr;
    }
    node->owner = owner;
    if (enabled) {
        node->flags |= kNodeEnabled;
    } else {
        node->flags &= ~kNodeEnabled;
    }
    return node;
}

} // namespace

FuncCtrlInf::FuncCtrlInf()
{
    calcHead.link.node = &calcHead;
    drawHead.link.node = &drawHead;
}

FuncCtrlInf::~FuncCtrlInf()
{
    clearList(&calcHead);
    clearList(&drawHead);
}

void FuncCtrlInf::clearList(funcChainInf* head)
{
    for (;;) {
        // The lock is taken anew for each node, so the first link must be read again every round.
        // The head must be one of this manager's own two: removeChainNode ignores nodes of other
        // chains, and the loop would then never end.
        LockGuard lock(kLockChains);
        ListLinkInf* first = head->link.next;
        if (!first) {
            return;
        }
        funcChainInf* node = nodeOf(first);
        // Every node goes, whether or not it was marked to be freed on removal.
        node->flags |= kNodeDeleteOnRemove;
        removeChainNode(this, node);
    }
}

void FuncCtrlInf::shutdown(void (*stopWorkers)())
{
    if (stopWorkers)
        stopWorkers();
    // Set after the workers have stopped, so that they cannot add tasks behind the destroy pass.
    // Disabled calc nodes and all draw nodes get no destroy callback; clearList just frees them.
    shuttingDown = 1;
    runCalcChain(this);
    clearList(&calcHead);
    clearList(&drawHead);
    for (funcChainInf* head : {&calcHead, &drawHead}) {
        head->run = nullptr;
        head->onRegister = nullptr;
        head->onDestroy = nullptr;
    }
}

// The node starts disabled, in no chain, and marked to be freed on removal. Returns null when
// memory runs out.
funcChainInf* newChainNode(ChainFunc run)
{
    funcChainInf* node = new (std::nothrow) funcChainInf;
    if (!node) {
        return nullptr;
    }
    node->flags = kNodeDeleteOnRemove;
    node->run = run;
    node->link.node = node;
    return node;
}

int addCalcChain(funcChainInf* node, int priority)
{
    return addToChain(g_funcCtrl, true, node, priority);
}

int addDrawChain(funcChainInf* node, int priority)
{
    return addToChain(g_funcCtrl, false, node, priority);
}

funcChainInf* newCalcNode(ChainFunc run, int priority, void* owner)
{
    funcChainInf* node = makeNode(run, owner, false);
    if (node) {
        addCalcChain(node, priority);
    }
    return node;
}

funcChainInf* newDrawNode(ChainFunc run, int priority, void* owner)
{
    funcChainInf* node = makeNode(run, owner, false);
    if (node) {
        addDrawChain(node, priority);
    }
    return node;
}

funcChainInf* newEnabledCalcNode(ChainFunc run, int priority, void* owner)
{
    funcChainInf* node = makeNode(run, owner, true);
    if (node) {
        addCalcChain(node, priority);
    }
    return node;
}

funcChainInf* newEnabledDrawNode(ChainFunc run, int priority, void* owner)
{
    funcChainInf* node = makeNode(run, owner, true);
    if (node) {
        addDrawChain(node, priority);
    }
    return node;
}

void removeChainNode(FuncCtrlInf* manager, funcChainInf* node)
{
    // The node is only dereferenced once a chain is seen to hold it: a task may
    // hand in a pointer to a node that an earlier clear already freed.
    if (!manager || !node) {
        return;
    }
    if (!chainHolds(&manager->calcHead, node) && !chainHolds(&manager->drawHead, node)) {
        return;
    }
    ListLinkInf* link = &node->link;
    // A pass standing just before this node must not step onto it.
    if (manager->cursor == link) {
        manager->cursor = link->next;
    }
    if (manager->current == node) {
        manager->current = nullptr;
    }
    listUnlink(link);
    // A node without the free mark outlives its removal but is inert, so it needs a new run
    // callback before it is added again.
    node->run = nullptr;
    if (node->flags & kNodeDeleteOnRemove) {
        node->onRegister = nullptr;
        node->onDestroy = nullptr;
        delete node;
    }
}

void removeChainNodeLocked(FuncCtrlInf* manager, funcChainInf* node)
{
    if (!node) {
        return;
    }
    LockGuard lock(kLockChains);
    removeChainNode(manager, node);
}

namespace {

// Runs one node's callback with lock 0 released. Returns false when the node
// was removed while its callback ran; it must then not be touched again.
bool runUnlocked(FuncCtrlInf* m, funcChainInf* node, int* result)
{
    m->current = node;
    g_lockTable.leave(kLockChains);
    *result = node->run(node->owner);
    g_lockTable.enter(kLockChains);
    // Only the pointers are compared, since the node may be freed by now. Lock 0 must be held
    // again first, or a removal could slip in after the check.
    bool alive = m->current == node;
    m->current = nullptr;
    return alive;
}

// An empty result means the pass goes on; value counts only when done is set.
struct PassEnd {
    bool done = false;
    int value = 0;
};

// Acts on a calc result; returns whether the pass ends (and with what).
PassEnd calcStep(FuncCtrlInf* m, funcChainInf* node, int* count)
{
    for (;;) {
        int result = 0;
        if (!runUnlocked(m, node, &result)) {
            ++*count;
            return {};
        }
        switch (result) {
        case kChainRemove:
            ++*count;
            removeChainNode(m, node);
            return {};
        case kChainAgain:
            // The flag is read afresh each round, so a callback that disables its own node ends
            // the repeat. However many rounds it ran, the node counts once.
            if (node->flags & kNodeEnabled) {
                continue;
            }
            ++*count;
            return {};
        case kChainStop:
            return {true, 1};
        case kChainQuit:
        case kChainQuit2:
            return {true, 0};
        case kChainRestart:
            return {true, -1};
        case kChainRewind:
            *count = 0;
            // The caller continues from cursor, so this restarts the pass. If the third of three
            // nodes rewinds once and then returns kChainNext, the pass returns 3, not 5.
            m->cursor = m->calcHead.link.next;
            return {};
        case kChainDestroy:
            ++*count;
            // Lock 0 is held here, and the callback may delete the task and this node with it, so
            // nothing reads the node afterwards.
            if (node->onDestroy) {
                node->onDestroy(node->owner);
            }
            return {};
        default:
            ++*count;
            return {};
        }
    }
}

} // namespace

int runCalcChain(FuncCtrlInf* m)
{
    if (!m) {
        return 0;
    }
    LockGuard lock(kLockChains);
    int count = 0;
    ListLinkInf* link = m->calcHead.link.next;
    while (link) {
        m->cursor = link->next;
        funcChainInf* node = nodeOf(link);
        if (!node->run) {
            // Inert: skipped and not counted.
        } else if (!(node->flags & kNodeEnabled)) {
            // Disabled nodes count as visited: one running, one disabled and one inert node give
            // 2.
            ++count;
        } else if (m->shuttingDown) {
            // Destroy callbacks run with lock 0 held; they usually delete the
            // task, whose destructor removes its nodes (cursor was advanced).
            ++count;
            if (node->onDestroy) {
                node->onDestroy(node->owner);
            }
        } else {
            PassEnd end = calcStep(m, node, &count);
            if (end.done) {
                m->cursor = nullptr;
                return end.value;
            }
        }
        // Taken from cursor, not from link->next, because link may have been freed during the
        // step.
        link = m->cursor;
    }
    m->cursor = nullptr;
    return count;
}

int runDrawChain(FuncCtrlInf* m)
{
    if (!m) {
        return 0;
    }
    LockGuard lock(kLockChains);
    int count = 0;
    ListLinkInf* link = m->drawHead.link.next;
    while (link) {
        m->cursor = link->next;
        funcChainInf* node = nodeOf(link);
        if (!node->run) {
            link = m->cursor;
            continue;
        }
        ++count;
        while (node->flags & kNodeEnabled) {
            int result = 0;
            if (!runUnlocked(m, node, &result)) {
                break;
            }
            if (result == kChainRemove) {
                removeChainNode(m, node);
                break;
            }
            if (result == kChainStop || result == kChainQuit || result == kChainRestart) {
                m->cursor = nullptr;
                return result == kChainStop ? 1 : result == kChainQuit ? 0 : -1;
            }
            // Codes 6, 7 and 8 have no special meaning in this pass and move on to the next node.
            if (result != kChainAgain) {
                break;
            }
        }
        link = m->cursor;
    }
    m->cursor = nullptr;
    return count;
}

// The nodes may already have been freed by clearList; the lookup in removeChainNode then leaves
// them alone. If a task deletes itself inside its own callback, the removal clears current and the
// pass drops the node.
TaskInf::~TaskInf()
{
    removeChainNodeLocked(g_funcCtrl, calcNode);
    removeChainNodeLocked(g_funcCtrl, drawNode);
    calcNode = nullptr;
    drawNode = nullptr;
}

// A pass reads the flag on reaching a node, so enabling from a callback takes effect in the same
// pass for nodes still ahead. Unlike the destructor, this writes through the pointers unchecked,
// so they must be null or live.
void TaskInf::enable()
{
    if (calcNode) {
        calcNode->flags |= kNodeEnabled;
    }
    if (drawNode) {
        drawNode->flags |= kNodeEnabled;
    }
}

// The nodes keep their place in the chains, so enabling the task again restores its order.
void TaskInf::disable()
{
    if (calcNode) {
        calcNode->flags &= ~kNodeEnabled;
    }
    if (drawNode) {
        drawNode->flags &= ~kNodeEnabled;
    }
}

// The pooled list's safe walk: elements leaving during a walk and walks
// nested inside walks.
#include "core/listlink.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The walk hands back link.node as a void pointer, so node must point to the Elem that holds the
// link; the casts in the tests depend on it.
struct Elem {
    ListLinkInf link;
    int value;
};

struct Lists {
    ListHeadInf active, spare;
    Elem elems[6];
    Lists()
    {
        active.init();
        spare.init();
        // Pushing to the front from 5 down to 0 leaves the active list in the order 0 to 5.
        for (int i = 5; i >= 0; --i) {
            elems[i].value = i;
            elems[i].link.node = &elems[i];
            listPushFront(active, &elems[i].link);
        }
    }
    // Moving the link into the spare list rewrites its neighbours, so a walk that simply followed
    // the released element would end up in the wrong list.
    void release(int i)
    {
        listUnlink(&elems[i].link);
        listPushFront(spare, &elems[i].link);
    }
};

std::vector<int> walk(ListHeadInf& l)
{
    std::vector<int> seen;
    for (void* p = l.iterFirst(); p; p = l.iterNext())
        seen.push_back(static_cast<Elem*>(p)->value);
    l.iterEnd();
    return seen;
}

TEST(ListWalk, ElementsMayLeaveWhileTheWalkVisitsThem)
{
    struct Case {
        const char* name;
        int at;                    // the element being visited
        std::vector<int> released; // what leaves then
        std::vector<int> seen;
    } cases[] = {
        {"current", 2, {2}, {0, 1, 2, 3, 4, 5}},   {"the next one", 2, {3}, {0, 1, 2, 4, 5}},
        {"the next two", 1, {2, 3}, {0, 1, 4, 5}}, {"the last", 4, {5}, {0, 1, 2, 3, 4}},
        {"every other", 0, {1, 3, 5}, {0, 2, 4}},
    };
    for (const Case& c : cases) {
        Lists l;
        std::vector<int> seen;
        for (void* p = l.active.iterFirst(); p; p = l.active.iterNext()) {
            const int v = static_cast<Elem*>(p)->value;
            seen.push_back(v);
            // In "the next one", 3 leaves while 2 is being visited, and the walk must go on with
            // 4.
            if (v == c.at)
                for (int r : c.released)
                    l.release(r);
        }
        l.active.iterEnd();
        EXPECT_EQ(seen, c.seen) << c.name;
        EXPECT_EQ(l.active.depth, 0);
        EXPECT_EQ(walk(l.spare).size(), c.released.size()) << "never walked into the spare list";
    }
}

// Walks `levels` deep; visits[k] counts the elements seen at depth k.
void nest(ListHeadInf& l, int levels, std::vector<int>& visits, int k = 0)
{
    if (k == levels)
        return;
    for (void* p = l.iterFirst(); p; p = l.iterNext()) {
        ++visits[k];
        nest(l, levels, visits, k + 1);
    }
    // Every iterFirst is paired with an iterEnd, even when the walk was refused; otherwise depth
    // and refused would not return to 0.
    l.iterEnd();
}

TEST(ListWalk, FourNestedWalksWorkAndAFifthSeesNothing)
{
    Lists l;
    std::vector<int> four(4), five(5);
    nest(l.active, 4, four);
    // Each visited element starts a full walk of six one level down, so the counts are powers of
    // 6.
    EXPECT_EQ(four, (std::vector<int>{6, 36, 216, 1296}));
    nest(l.active, 5, five);
    EXPECT_EQ(five, (std::vector<int>{6, 36, 216, 1296, 0})) << "outer walks undisturbed";
    EXPECT_EQ(l.active.depth, 0);
    EXPECT_EQ(l.active.refused, 0);
    EXPECT_EQ(walk(l.active).size(), 6u);
    l.active.iterEnd(); // one end too many is harmless
    EXPECT_EQ(l.active.depth, 0);
}

} // namespace

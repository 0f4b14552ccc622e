// The sprite manager's part in the frame: two calc nodes that tick every
// instance and free the finished ones, and one draw node per draw layer that
// draws that layer of both sides through its view.
#include "core/sprite/sprtdraw.h"

#include "core/funcchain.h"
#include "core/locktable.h"
#include "core/mother.h"
#include "core/sprite/sprtenv.h"
#include "core/view.h"

#include <array>
#include <utility>
#include <vector>

namespace {

SprtInf* ownerOf(ListLinkInf* link)
{
    return link ? static_cast<SprtInf*>(link->node) : nullptr;
}

SprtInf* firstChild(SprtInf* s)
{
    return ownerOf(s->childrenHead.next);
}

void tickList(ListHeadInf& list)
{
    ListHeadInf collection;
    collection.init();
    for (ListLinkInf* l = list.head.next; l;) {
        ListLinkInf* next = l->next;
        SprtInf* s = ownerOf(l);
        if (s->deleteState == 1)
            SprtCtrlInf::collectForFree(s, collection);
        else if (s->deleteState == 0 && s->update() != 0)
            SprtCtrlInf::collectForFree(s, collection);
        l = next;
    }
    while (ListLinkInf* l = collection.head.next)
        g_sprtCtrl->freeSprt(ownerOf(l));
}

// The draw nodes: priority, layer, and whether the node forgets the current
// view first so that its layer always sets its own up.
struct LayerNode {
    int priority;
    int layer;
    bool resetView;
};

constexpr LayerNode kLayerNodes[46] = {
    {5, 0, false},    {7, 1, false},   {9, 2, false},   {10, 3, true},   {11, 4, false},
    {13, 5, false},   {16, 6, true},   {18, 7, false},  {20, 8, false},  {21, 9, false},
    {22, 10, false},  {24, 11, false}, {27, 12, true},  {28, 13, false}, {33, 14, false},
    {34, 15, false},  {37, 16, false}, {40, 17, false}, {43, 18, false}, {46, 19, false},
    {49, 20, true},   {50, 21, false}, {58, 22, false}, {60, 23, false}, {61, 43, true},
    {62, 24, true},   {63, 25, false}, {66, 27, true},  {67, 28, false}, {70, 26, true},
    {71, 29, false},  {72, 44, false}, {74, 30, false}, {75, 45, false}, {76, 31, false},
    {77, 46, false},  {78, 47, false}, {79, 32, false}, {80, 48, false}, {81, 33, false},
    {96, 34, false},  {97, 49, false}, {98, 35, false}, {99, 50, false}, {101, 36, false},
    {102, 51, false},
};

template <int I> int drawLayerNode(void* owner)
{
    SprtCtrlInf* c = static_cast<SprtCtrlInf*>(owner);
    if (kLayerNodes[I].resetView)
        c->viewKey = -1;
    return c->drawLayer(kLayerNodes[I].layer);
}

template <size_t... I> constexpr auto makeNodeFuncs(std::index_sequence<I...>)
{
    return std::array<ChainFunc, sizeof...(I)>{&drawLayerNode<I>...};
}

constexpr auto kLayerFuncs = makeNodeFuncs(std::make_index_sequence<46>());

// The game task's state word (null without a game): paused for the game lists
// while bit 1 is set together with bit 0 or bit 2.
bool gameListsPaused()
{
    const uint32_t* w = g_sprtGameState;
    return w && (*w & 0x2) && (*w & 0x5);
}

// The 2D depth setup of the supervisor.
void depth2D()
{
    g_mother.disableZWrite();
    g_mother.setRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
}

} // namespace

const uint32_t* g_sprtGameState = nullptr;

int effectiveDrawLayer(int layer, bool ui)
{
    if (!ui) {
        if (layer >= 44 && layer <= 51)
            return layer - 15;
        return layer == 43 ? 26 : layer;
    }
    if (layer >= 29 && layer <= 36)
        return layer + 15;
    return layer == 26 ? 43 : 45;
}

void SprtListInf::tickGame()
{
    tickList(game);
}

void SprtListInf::tickUi()
{
    tickList(ui);
}

void SprtCtrlInf::collectForFree(SprtInf* root, ListHeadInf& collection)
{
    // Children first, in the order of their list, each family before the
    // next child; each one leaves its parent's list as it is collected, so
    // the first child left is always the next one to visit.
    std::vector<SprtInf*> stack{root};
    while (!stack.empty()) {
        SprtInf* s = stack.back();
        if (SprtInf* c = firstChild(s)) {
            stack.push_back(c);
            continue;
        }
        stack.pop_back();
        if (s->deleteState != 2) {
            listUnlink(&s->freeNode);
            listPushFront(collection, &s->freeNode);
        }
        s->deleteState = 2;
        s->posParent = nullptr;
        s->parent = nullptr;
        if (s->childNode.prev)
            listUnlink(&s->childNode);
    }
}

int SprtCtrlInf::updateUiLists(void* owner)
{
    SprtCtrlInf* c = static_cast<SprtCtrlInf*>(owner);
    LockGuard lock(kLockSprites);
    c->lists[0].tickUi();
    c->lists[1].tickUi();
    return kChainNext;
}

int SprtCtrlInf::updateGameLists(void* owner)
{
    SprtCtrlInf* c = static_cast<SprtCtrlInf*>(owner);
    if (gameListsPaused())
        return kChainNext;
    LockGuard lock(kLockSprites);
    c->lists[0].tickGame();
    c->lists[1].tickGame();
    return kChainNext;
}

void SprtCtrlInf::registerNodes()
{
    nodeChains = g_funcCtrl;
    int n = 0;
    nodes[n++] = newEnabledCalcNode(&SprtCtrlInf::updateUiLists, 13, this);
    nodes[n++] = newEnabledCalcNode(&SprtCtrlInf::updateGameLists, 41, this);
    for (size_t i = 0; i < kLayerFuncs.size(); ++i)
        nodes[n++] = newEnabledDrawNode(kLayerFuncs[i], kLayerNodes[i].priority, this);
}

void SprtCtrlInf::removeNodes()
{
    // Normally the chains go first and free the nodes; a manager that goes
    // while its chains live on takes its nodes out, so none runs on a
    // destroyed manager.
    if (nodeChains && nodeChains == g_funcCtrl) {
        LockGuard lock(kLockChains);
        for (funcChainInf*& n : nodes)
            if (n)
                removeChainNode(nodeChains, n);
    }
    for (funcChainInf*& n : nodes)
        n = nullptr;
    nodeChains = nullptr;
}

int SprtCtrlInf::drawLayer(int layer)
{
    LockGuard lock(kLockSprites);
    for (int side = 0; side < 2; ++side) {
        SprtListInf& set = lists[side];
        for (int ui = 0; ui < 2; ++ui) {
            ListHeadInf& from = ui ? set.ui : set.game;
            ListHeadInf& draw = set.draw;
            while (draw.head.next)
                listUnlink(draw.head.next);
            bool any = false;
            for (ListLinkInf* l = from.head.next; l; l = l->next) {
                SprtInf* s = ownerOf(l);
                if (s->deleteState == 0 && effectiveDrawLayer(s->layer, ui != 0) == layer) {
                    listUnlink(&s->drawNode);
                    listPushBack(draw, &s->drawNode);
                    any = true;
                }
            }
            if (!any)
                continue;
            setupLayerView(layer, side);
            for (ListLinkInf* l = draw.head.next; l; l = l->next)
                drawSprt(ownerOf(l));
        }
        while (set.draw.head.next)
            listUnlink(set.draw.head.next);
    }
    return 1;
}

namespace {

// A view record made current with the viewport of one side.
void sideViewRecord(SprtCtrlInf& c, int record, int side)
{
    MotherInf& m = g_mother;
    ViewInf& v = m.views[record];
    const int s = side < 0 ? 0 : (side > 1 ? 1 : side);
    m.currentView = &v;
    buildCameraMatrices(v, v.sideViewports[s]);
    applyCamera(v);
    if (m.device)
        m.device->SetViewport(&v.sideViewports[s]);
    float shift = 0.0f;
    if (record == 1 && side == 0)
        shift = -156.0f * sprtRenderScale();
    else if (record == 1 && side > 0)
        shift = 156.0f * sprtRenderScale();
    c.originX = static_cast<float>(static_cast<int>(v.sideViewports[s].X)) + shift;
    c.originY = static_cast<float>(static_cast<int>(v.sideViewports[s].Y));
    c.screenOffsetX = c.sideOffsetX = record == 2 ? 0.0f : v.spriteOffsets[s][0];
    c.screenOffsetY = c.sideOffsetY = record == 2 ? 0.0f : v.spriteOffsets[s][1];
    m.currentSide = side;
    depth2D();
}

void clearSideOffset(SprtCtrlInf& c)
{
    c.screenOffsetX = c.screenOffsetY = 0.0f;
    c.sideOffsetX = c.sideOffsetY = 0.0f;
}

} // namespace

void SprtCtrlInf::setupLayerView(int L, int s)
{
    int key;
    if (L == 39) {
        key = s + 1;
    } else if (L == 41 || L == 42) {
        key = 13;
    } else if (L < 3 || L == 37 || L == 38 || L == 40) {
        viewKey = 0;
        return;
    } else if (L <= 5) {
        key = s + 1;
    } else if (L <= 11) {
        key = s + 3;
    } else if (L <= 19) {
        key = s + 5;
    } else if (L <= 23) {
        key = s + 7;
    } else if (L <= 25) {
        key = 9;
    } else if (L == 32 || L == 33 || L == 47 || L == 48) {
        key = s + 11;
    } else if (L <= 51) {
        key = 10;
    } else {
        return;
    }
    const bool always = L == 39 || L == 41 || L == 42;
    if (!always && key == viewKey)
        return;
    ++stats.viewSetups;
    if (L == 39) {
        selectViewSide(3, s);
        g_mother.disableFog();
    } else if (L == 41 || L == 42) {
        g_mother.selectView(3);
        g_mother.disableFog();
    } else if (L <= 19) {
        selectViewSide(0, s);
        g_mother.disableFog();
    } else if (L <= 23) {
        sideViewRecord(*this, 1, s);
        // Set up on every call: the key is not kept.
        return;
    } else if (L <= 25) {
        g_mother.selectView(1);
        depth2D();
        clearSideOffset(*this);
    } else if (L == 32 || L == 33 || L == 47 || L == 48) {
        sideViewRecord(*this, 2, s);
    } else {
        g_mother.selectView(2);
        depth2D();
        clearSideOffset(*this);
    }
    viewKey = key;
}

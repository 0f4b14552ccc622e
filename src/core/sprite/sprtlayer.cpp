// The sprite manager's part in the frame: two calc nodes that tick every
// instance and free the finished ones, and one draw node per draw layer that
// draws that layer of both sides through its view.
#include "core/sprite/sprtdraw.h"
#include "core/attach.h"

#include "core/frameorder.h"
#include "core/funcchain.h"
#include "core/locktable.h"
#include "core/playflags.h"
#include "core/sprite/sprtenv.h"
#include "core/view.h"

#include <array>
#include <iterator>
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

// Asks for the fields a tick reads of the sprite whose list link is `next`
// while `s` (of the same list) ticks. The sprite's address comes from the
// link's by address alone: loading the link's node would wait for the line.
void prefetchTickFields(const SprtInf* s, const ListLinkInf* next)
{
    const char* at = reinterpret_cast<const char*>(s);
    const ptrdiff_t delta = reinterpret_cast<const char*>(&s->listNode) - at;
    const SprtInf* n =
        reinterpret_cast<const SprtInf*>(reinterpret_cast<const char*>(next) - delta);
    // The tick fields run from the template's last flag bytes through the
    // list link's element and next words: one request per line of that span.
    const char* from = reinterpret_cast<const char*>(&n->renderType);
    const char* last = reinterpret_cast<const char*>(&next->next + 1) - 1;
    for (const char* p = from; p < last; p += 64)
        __builtin_prefetch(p);
    __builtin_prefetch(last);
}

// How many sprites ahead of the one ticking the walk asks for lines. A tick
// of a sprite whose script waits is short beside a wait for memory, so the
// next sprite alone would arrive late.
constexpr int kTickLookAhead = 4;

void tickList(ListHeadInf& list)
{
    if (!list.head.next)
        return;
    ListHeadInf collection;
    collection.init();
    // `ahead` runs `lead` links in front of the walk. A tick that adds or
    // frees sprites may leave it on a link that is gone, so any change to
    // the lists restarts it from the walk's own next link, which is followed
    // as before.
    const uint32_t& changes = g_sprtCtrl->listChanges;
    uint32_t seen = changes;
    ListLinkInf* ahead = list.head.next;
    int lead = 0;
    for (ListLinkInf* l = list.head.next; l;) {
        ListLinkInf* next = l->next;
        SprtInf* s = ownerOf(l);
        if (changes != seen || lead < 1) {
            seen = changes;
            ahead = next;
            lead = 1;
            if (ahead)
                prefetchTickFields(s, ahead);
        }
        // Two steps at most, so that a restart catches up without a run of
        // waits on links not yet fetched.
        for (int k = 0; k < 2 && ahead && lead < kTickLookAhead; ++k) {
            ahead = ahead->next;
            ++lead;
            if (ahead)
                prefetchTickFields(s, ahead);
        }
        if (s->deleteState == 1)
            SprtCtrlInf::collectForFree(s, collection);
        else if (s->deleteState == 0 && s->update() != 0)
            SprtCtrlInf::collectForFree(s, collection);
        l = next;
        --lead;
    }
    while (ListLinkInf* l = collection.head.next)
        g_sprtCtrl->freeSprt(ownerOf(l));
}

// The draw nodes in chain order (their priorities are the frame order's
// kSprtLayerPassPriorities).
constexpr SprtLayerPassInf kLayerNodes[46] = {
    {0, false},  {1, false},  {2, false},  {3, true},   {4, false},  {5, false},  {6, true},
    {7, false},  {8, false},  {9, false},  {10, false}, {11, false}, {12, true},  {13, false},
    {14, false}, {15, false}, {16, false}, {17, false}, {18, false}, {19, false}, {20, true},
    {21, false}, {22, false}, {23, false}, {43, true},  {24, true},  {25, false}, {27, true},
    {28, false}, {26, true},  {29, false}, {44, false}, {30, false}, {45, false}, {31, false},
    {46, false}, {47, false}, {32, false}, {48, false}, {33, false}, {34, false}, {49, false},
    {35, false}, {50, false}, {36, false}, {51, false},
};
static_assert(std::size(kLayerNodes) == std::size(kSprtLayerPassPriorities) &&
              std::size(kLayerNodes) == SprtCtrlInf::kLayerPasses);

template <int I> int drawLayerNode(void* owner)
{
    return static_cast<SprtCtrlInf*>(owner)->drawLayerPass(I);
}

template <size_t... I> constexpr auto makeNodeFuncs(std::index_sequence<I...>)
{
    return std::array<ChainFunc, sizeof...(I)>{&drawLayerNode<I>...};
}

constexpr auto kLayerFuncs = makeNodeFuncs(std::make_index_sequence<SprtCtrlInf::kLayerPasses>());

// The 2D depth setup of the supervisor.
void depth2D()
{
    sprtSetZWrite(false);
    sprtSetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
}

} // namespace

const SprtLayerPassInf& sprtLayerPass(int pass)
{
    return kLayerNodes[pass < 0 ? 0 : pass >= SprtCtrlInf::kLayerPasses ? 0 : pass];
}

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

// Attachment point: once per frame, after the input update and before the
// sprite work; the netplay add-on runs its per-frame step here.
void uiListsStart()
{
    VEMO_ATTACH_PAD();
}

int SprtCtrlInf::updateUiLists(void* owner)
{
    uiListsStart();
    SprtCtrlInf* c = static_cast<SprtCtrlInf*>(owner);
    LockGuard lock(kLockSprites);
    c->lists[0].tickUi();
    c->lists[1].tickUi();
    return kChainNext;
}

int SprtCtrlInf::updateGameLists(void* owner)
{
    SprtCtrlInf* c = static_cast<SprtCtrlInf*>(owner);
    if (arePlaySpritesHeld())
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
    nodes[n++] = newEnabledCalcNode(&SprtCtrlInf::updateUiLists, kCalcSprtUiLists, this);
    nodes[n++] = newEnabledCalcNode(&SprtCtrlInf::updateGameLists, kCalcSprtGameLists, this);
    for (size_t i = 0; i < kLayerFuncs.size(); ++i)
        nodes[n++] = newEnabledDrawNode(kLayerFuncs[i], kSprtLayerPassPriorities[i], this);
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

namespace {

// What both walks share: the instances that `offer` hands over in list order
// and that layer `layer` draws go to the side's draw list, then are drawn
// with the layer's view.
template <class Offer> void drawOffered(SprtCtrlInf& c, int layer, int side, bool ui, Offer offer)
{
    ListHeadInf& draw = c.lists[side].draw;
    while (draw.head.next)
        listUnlink(draw.head.next);
    bool any = false;
    offer([&](SprtInf* s) {
        if (s->deleteState == 0 && effectiveDrawLayer(s->layer, ui) == layer) {
            listUnlink(&s->drawNode);
            listPushBack(draw, &s->drawNode);
            any = true;
        }
    });
    if (!any)
        return;
    c.setupLayerView(layer, side);
    for (ListLinkInf* l = draw.head.next; l; l = l->next)
        c.drawSprt(ownerOf(l));
}

void emptyDrawList(SprtListInf& set)
{
    while (set.draw.head.next)
        listUnlink(set.draw.head.next);
}

} // namespace

int SprtCtrlInf::drawLayerPass(int pass)
{
    if (pass < 0 || pass >= kLayerPasses)
        return kChainNext;
    if (kLayerNodes[pass].resetView)
        viewKey = -1;
    const int layer = kLayerNodes[pass].layer;
    LockGuard lock(kLockSprites);
    // Layers and delete states change during the calc step: every frame
    // starts a new index. Within the frame, instances that come or go
    // change the lists, and the index follows them; each indexed instance is
    // checked again when its layer is drawn.
    if (pass == 0 || indexedChanges != listChanges)
        buildLayerIndex();
    for (int side = 0; side < 2; ++side) {
        for (int ui = 0; ui < 2; ++ui)
            drawOffered(*this, layer, side, ui != 0, [&](auto take) {
                for (SprtInf* s : layerIndex[side][ui][layer])
                    take(s);
            });
        emptyDrawList(lists[side]);
    }
    return 1;
}

void SprtCtrlInf::buildLayerIndex()
{
    LockGuard lock(kLockSprites);
    for (int side = 0; side < 2; ++side) {
        for (int ui = 0; ui < 2; ++ui) {
            auto& index = layerIndex[side][ui];
            for (std::vector<SprtInf*>& layer : index)
                layer.clear();
            const ListHeadInf& list = ui ? lists[side].ui : lists[side].game;
            for (ListLinkInf* l = list.head.next; l; l = l->next) {
                SprtInf* s = ownerOf(l);
                const int layer = effectiveDrawLayer(s->layer, ui != 0);
                if (s->deleteState == 0 && layer >= 0 && layer < kIndexedLayers)
                    index[layer].push_back(s);
            }
        }
    }
    indexedChanges = listChanges;
}

int SprtCtrlInf::drawLayer(int layer)
{
    LockGuard lock(kLockSprites);
    for (int side = 0; side < 2; ++side) {
        for (int ui = 0; ui < 2; ++ui)
            drawOffered(*this, layer, side, ui != 0, [&](auto take) {
                const ListHeadInf& from = ui ? lists[side].ui : lists[side].game;
                for (ListLinkInf* l = from.head.next; l; l = l->next)
                    take(ownerOf(l));
            });
        emptyDrawList(lists[side]);
    }
    return 1;
}

bool SprtCtrlInf::layerHasSprites(int layer)
{
    LockGuard lock(kLockSprites);
    for (int side = 0; side < 2; ++side)
        for (int ui = 0; ui < 2; ++ui) {
            const ListHeadInf& from = ui ? lists[side].ui : lists[side].game;
            for (ListLinkInf* l = from.head.next; l; l = l->next) {
                const SprtInf* s = ownerOf(l);
                if (s->deleteState == 0 && effectiveDrawLayer(s->layer, ui != 0) == layer)
                    return true;
            }
        }
    return false;
}

namespace {

// A view record made current with the viewport of one side.
void sideViewRecord(SprtCtrlInf& c, int record, int side)
{
    const ViewInf& v = sprtUseSideView(record, side);
    const int s = side < 0 ? 0 : (side > 1 ? 1 : side);
    float shift = 0.0f;
    if (record == 1 && side == 0)
        shift = -156.0f * sprtRenderScale();
    else if (record == 1 && side > 0)
        shift = 156.0f * sprtRenderScale();
    float cornerX = 0.0f, cornerY = 0.0f;
    sprtPictureCorner(&cornerX, &cornerY);
    c.originX = static_cast<float>(static_cast<int>(v.sideViewports[s].X)) + shift + cornerX;
    c.originY = static_cast<float>(static_cast<int>(v.sideViewports[s].Y)) + cornerY;
    c.screenOffsetX = c.sideOffsetX = record == 2 ? 0.0f : v.spriteOffsets[s][0];
    c.screenOffsetY = c.sideOffsetY = record == 2 ? 0.0f : v.spriteOffsets[s][1];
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
        sprtSetFog(false);
    } else if (L == 41 || L == 42) {
        sprtSelectView(3);
        sprtSetFog(false);
    } else if (L <= 19) {
        selectViewSide(0, s);
        sprtSetFog(false);
    } else if (L <= 23) {
        sideViewRecord(*this, 1, s);
        // Set up on every call: the key is not kept.
        return;
    } else if (L <= 25) {
        sprtSelectView(1);
        depth2D();
        clearSideOffset(*this);
    } else if (L == 32 || L == 33 || L == 47 || L == 48) {
        sideViewRecord(*this, 2, s);
    } else {
        sprtSelectView(2);
        depth2D();
        clearSideOffset(*this);
    }
    viewKey = key;
}

/*
 * Answers contact tests against the side's player, tallies what happens to it, and builds the
 * player task with its companions. The circle, box and rectangle tests share one result scheme: an
 * overlap within hitRadius goes through touch, which counts it, and a looser one within graze
 * range gives 2 uncounted. create enters the player in the side's task row before making the
 * companions, and the destructor takes it out again.
 */
#include "game/standin_player.h"

#include "core/pad.h"
#include "core/frameorder.h"
#include "core/sprite/sprtctrl.h"
#include "game/enemy.h"
#include "game/hit.h"
#include "game/standin_aura.h"
#include "game/standin_cpu.h"
#include "game/standin_extraattack.h"
#include "game/status.h"

#include <cmath>
#include <new>

int PlayerInf::touch(int grazeOnly)
{
    // Returns before the counter, so a graze-only test leaves hits unchanged.
    if (grazeOnly)
        return 2;
    ++hits;
    return 1;
}

int PlayerInf::collideCircle(const Vec3Inf* centre, float radius, int grazeOnly)
{
    ++contactTests;
    const float dx = pos.x - centre->x, dy = pos.y - centre->y;
    const float d = dx * dx + dy * dy;
    const float hit = hitRadius + radius, reach = grazeRadius + radius;
    // Squared distances avoid a root. With the default radii and radius 5, hit is 8 and reach 45:
    // a centre 10 away gives 100, not below 64 but below 2025, so 2.
    if (d < hit * hit)
        return touch(grazeOnly);
    return d < reach * reach ? 2 : 0;
}

int PlayerInf::collideBox(const Vec3Inf* centre, const Vec2Inf* size, int grazeOnly)
{
    const float dx = std::fabs(pos.x - centre->x), dy = std::fabs(pos.y - centre->y);
    if (dx < hitRadius + size->x / 2 && dy < hitRadius + size->y / 2)
        return touch(grazeOnly);
    return dx * dx + dy * dy < grazeRadius * grazeRadius ? 2 : 0;
}

void PlayerInf::graze(const Vec3Inf* at, uint32_t colour)
{
    grazes.push_back({*at, colour});
}

void PlayerInf::miss()
{
    ++missCalls;
    state = 2;
    // row is null until create sets it, so a player built directly skips the shared words.
    if (row && row->enemyCtrl) {
        ++row->enemyCtrl->sharedWords[2];
        row->enemyCtrl->sharedWords[4] = 0;
    }
    GameStatusInf& gs = g_gameData.status;
    gs.missTotal = gs.getMissTotal() < 99999 ? gs.missTotal + 1 : 99999;
}

float PlayerInf::aimAngleFrom(const Vec3Inf* from) const
{
    // Two zero differences have no direction, so a fixed angle is returned.
    if (pos.x == from->x && pos.y == from->y)
        return kHalfPi;
    return atan2Float(pos.y - from->y, pos.x - from->x);
}

int PlayerInf::collideRect(const Vec3Inf* centre, float length, float width, float angle,
                           int grazeOnly)
{
    ++contactTests;
    const float dx = pos.x - centre->x, dy = pos.y - centre->y;
    const float c = std::cos(angle), s = std::sin(angle);
    // Turns the offset into the rectangle's own axes; the absolute values let one comparison cover
    // both halves. At angle pi/2 an offset of (0, 20) becomes along 20, across 0.
    const float along = std::fabs(dx * c + dy * s), across = std::fabs(dy * c - dx * s);
    if (along < length / 2 + hitRadius && across < width / 2 + hitRadius)
        return touch(grazeOnly);
    return along < length / 2 + grazeRadius && across < width / 2 + grazeRadius ? 2 : 0;
}

void ComboCounterInf::addHit(int frames)
{
    // A window of 50 extended by 20 stops at 60.
    window = window + frames < 60 ? window + frames : 60;
    ++count;
}

uint32_t PlayerInf::heldButtons() const
{
    const PadStateInf* pad = g_padStates[side != 0 ? 1 : 0];
    return pad ? pad->altCurrent & 0xFFFF : 0;
}

namespace {

// A frame of play: only the timer the hit test reads moves.
int playerCalc(void* owner)
{
    timerTick(static_cast<PlayerInf*>(owner)->playTimer);
    return kChainNext;
}

int playerDraw(void*)
{
    return kChainNext;
}

} // namespace

PlayerInf* PlayerInf::create(int s)
{
    PlayerInf* p = new (std::nothrow) PlayerInf();
    if (!p)
        return nullptr;
    p->side = s != 0 ? 1 : 0;
    p->row = sideTaskRow(p->side);
    // Entered before the parts below are made, so the row already leads to the player while they
    // are created.
    p->row->player = p;
    setSprtSide(p->side);
    p->calcNode = newCalcNode(&playerCalc, kCalcPlayer, p);
    p->drawNode = newDrawNode(&playerDraw, kDrawPlayer, p);
    AuraCtrlInf::create(p->side);
    HitCtrlInf::create(p->side);
    ExtraAttackInf::create(p->side);
    SideStatusInf* st = p->row->status;
    if (st && st->getControlType() == 1) {
        // A CPU opponent whose init returns nonzero is deleted at once, and the player is still
        // returned without it.
        if (CPUInf* cpu = new (std::nothrow) CPUInf(); cpu && cpu->init(p->side) != 0)
            delete cpu;
    }
    return p;
}

PlayerInf::~PlayerInf()
{
    // Cleared only while the row still names this player, so deleting an old one leaves its
    // successor in place.
    if (row && row->player == this)
        row->player = nullptr;
}

void PlayerInf::enable()
{
    TaskInf::enable();
}

void PlayerInf::resetState()
{
    // Tallies such as hits, grazes and the combo carry over; only state, position and play timer
    // go back.
    ++resets;
    state = 1;
    pos = Vec3Inf{0, 400, 0};
    timerSet(playTimer, 0);
}

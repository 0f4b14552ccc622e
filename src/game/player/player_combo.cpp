// The combo counter of a player: hit counting with its closing window and
// "hits" display, and the points that become bullet attacks and ghosts.
#include "core/random.h"
#include "game/base/ascii.h"
#include "game/player/extraattack.h"
#include "game/player/player.h"
#include "game/player/cpu.h"
#include "game/player/ghost.h"
#include "game/base/status.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Just under 0.2: the burst amount falls by this share of the rank.
const float kBurstRankShare = std::bit_cast<float>(0x3E4CCCCCu);
// At a rank of 100 this adds 3.5 to the fixed 5 of the ghost bound in update.
constexpr float kRankGhostShare = 0.035f;

int rankNow()
{
    GameStatusInf* gs = getGameStatus();
    return gs ? gs->getRank() : 0;
}

bool storyMode()
{
    GameStatusInf* gs = getGameStatus();
    return gs && gs->getGameMode() == 0;
}

int ghostPlayFrames()
{
    return g_ghostCtrl ? g_ghostCtrl->playTimer.current : 0;
}

} // namespace

// Only side 0 in story mode feeds charge, and it goes to the CPU of row 1; with no CPU there the
// amount is dropped.
void feedStoryOpponent(int side, int n)
{
    if (side != 0 || !storyMode())
        return;
    if (CPUInf* cpu = sideTaskRow(1)->cpu)
        cpu->addStoryCharge(n);
}

// With no game status the difficulty counts as 0 and the factor is 0.5; a value outside 0 to 2
// gets 1.5.
float difficultyFactor()
{
    GameStatusInf* gs = getGameStatus();
    switch (gs ? gs->getDifficulty() : 0) {
    case 0:
        return 0.5f;
    case 1:
        return 1.0f;
    case 2:
        return 1.2f;
    default:
        return 1.5f;
    }
}

void ComboCounterInf::init(int s)
{
    side = s != 0 ? 1 : 0;
    row = sideTaskRow(side);
    timerSet(windowTimer, 0);
    timerSet(blinkTimer, 0);
    timerSet(cooldownTimer, 0);
    comboCount = 0;
    lastHitCount = 0;
}

// n lengthens the closing window, not the count: each call is one hit. The clamp keeps a long
// chain from storing up more than kWindowMax.
void ComboCounterInf::addHit(int n)
{
    timerAddScaled(windowTimer, n);
    if (windowTimer.current > kWindowMax)
        timerSet(windowTimer, kWindowMax);
    ++comboCount;
    lastHitCount = comboCount;
}

void ComboCounterInf::addSpiritPoints(int n, const Vec3Inf* pos)
{
    // The scaled amount is truncated before it is added: one point at factor 0.5 adds nothing,
    // three at 1.5 add 4.
    spiritPoints = std::min(spiritPoints + static_cast<int>(difficultyFactor() * n), kSpiritCap);
    if (pos)
        pointPos = *pos;
    feedStoryOpponent(side, 1);
}

void ComboCounterInf::addBurstPoints(int n, const Vec3Inf* pos)
{
    burstPoints = std::min(burstPoints + static_cast<int>(difficultyFactor() * n), kBurstCap);
    if (pos)
        pointPos = *pos;
    feedStoryOpponent(side, 5);
}

void ComboCounterInf::addExtraPoints(int n, const Vec3Inf* pos)
{
    const int r = rankNow();
    if (ExtraAttackInf* x = row ? row->extraAttack : nullptr) {
        // At rank 50, factor 1 and n = 10 this banks 10 + 2 * 5 = 20. The division is in whole
        // numbers, so the bonus stays 0 until rank times n reaches 100.
        x->pointBank += static_cast<int>(difficultyFactor() * n) + 2 * ((r * n) / 100);
        if (pos)
            x->pointOrigin = *pos;
    }
    feedStoryOpponent(side, 10);
}

void ComboCounterInf::update()
{
    const float r = static_cast<float>(rankNow());

    if (blinkTimer.current > 0) {
        timerTickDown(blinkTimer);
        if (blinkTimer.current <= 0)
            shownCount = 0;
    }

    // The cooldown holds back spirits and bursts alike while their points go on collecting. The
    // tick that ends it spends nothing; spending resumes with the next update.
    if (cooldownTimer.current != 0) {
        timerTickDown(cooldownTimer);
        if (cooldownTimer.current < 0)
            timerSet(cooldownTimer, 0);
    } else {
        // Costs 150 points at rank 0 and 100 at rank 100. The loop below ends only while the cost
        // is above zero, which needs a rank under 300.
        const int spiritCost = 150 - static_cast<int>(0.5f * r);
        while (spiritPoints >= spiritCost) {
            spiritPoints -= spiritCost;
            timerSet(cooldownTimer, 4);
            const float d = randUnit(g_randGame) * 24.0f;
            const float a = randAngleFromUnit(g_randGame);
            const Vec3Inf start{pointPos.x + std::cos(a) * d, pointPos.y + std::sin(a) * d,
                                pointPos.z};
            Vec3Inf target{};
            target.x = randSignedUnit(g_randGame) * 148.0f;
            target.y = randUnit(g_randGame) * 16.0f;
            const int f = ghostPlayFrames();
            bool big = false;
            // From frame 3600 one spirit in five is big, from 7200 two in five, from 10800 half of
            // them; before that none is, and no number is drawn.
            if (f >= 10800)
                big = rand32(g_randGame) % 6 >= 3;
            else if (f >= 7200)
                big = rand32(g_randGame) % 5 >= 3;
            else if (f >= 3600)
                big = rand32(g_randGame) % 5 == 4;
            const int colour = rand16(g_randGame) & 0xF;
            if (g_ghostCtrl)
                g_ghostCtrl->spawnSpirit(side, &start, &target, big ? 4 : 1, colour, 1.0f);
        }

        const float burstDrop = kBurstRankShare * r;
        // The share just under 0.2 matters here: at rank 100 the drop is a little below 20 and
        // truncates to 19, so a burst costs 101 and not 100.
        const int burstCost = 120 - static_cast<int>(burstDrop);
        const float ghostBound = r * kRankGhostShare + 5.0f;
        while (burstPoints >= burstCost) {
            burstPoints -= burstCost;
            timerSet(cooldownTimer, 10);
            const int spirits = g_ghostCtrl ? g_ghostCtrl->spiritCount[side] : 0;
            // The points are already taken at this step, so a burst refused because the side has
            // too many spirits is still paid for. At rank 100 the bound is 8.5, which lets 8
            // spirits pass and stops 9.
            if (!(ghostBound > static_cast<float>(spirits)))
                continue;
            GhostSpawnInf record{};
            record.side = side;
            record.start = pointPos;
            record.target.x = randSignedUnit(g_randGame) * 148.0f;
            record.target.y = randUnit(g_randGame) * 64.0f;
            record.level = 0;
            record.kind = 1;
            if (g_ghostCtrl)
                g_ghostCtrl->spawnBurst(&record);
        }
    }

    if (windowTimer.current > 0) {
        timerTickDown(windowTimer);
        if (windowTimer.current < 1) {
            SideStatusInf* st = row ? row->status : nullptr;
            // The level rises once per chain, when its window closes, and not at the twentieth hit
            // itself.
            if (comboCount >= 20 && st) {
                st->level = st->getLevel() + 1;
                st->getLevel();
            }
            comboCount = 0;
            timerSet(windowTimer, 0);
        }
    }
}

void ComboCounterInf::draw()
{
    // The shown number only climbs: with 12 still up, a new chain of 3 leaves 12. lastHitCount
    // outlives its chain, so the open window is required too, or a finished count would come back
    // as soon as the blink ended.
    if (lastHitCount >= 2 && shownCount < lastHitCount && windowTimer.current > 0) {
        shownCount = lastHitCount;
        timerSet(blinkTimer, 120);
    }
    if (shownCount == 0 || !g_asciiInf)
        return;
    AsciiInf& a = *g_asciiInf;
    // Steady while the window is open, then three frames of each colour in turn until the blink
    // timer runs out.
    if (windowTimer.current > 0 || blinkTimer.current % 6 < 3)
        a.color = 0xFFFFFF00u;
    else
        a.color = 0xFF808080u;
    a.kind = 6;
    a.pass = 0;
    a.hAlign = 2;
    a.vAlign = 2;
    const Vec3Inf anchor{side == 0 ? 48.0f : 360.0f, 32.0f, 0.0f};
    a.print(anchor, "%d", shownCount);
    a.scaleX = a.scaleY = 0.6f;
    a.hAlign = 1;
    a.vAlign = 2;
    a.print(anchor, "hits");
    // The printer is shared, so the fields changed above are set again instead of leaking into the
    // next text.
    a.scaleX = a.scaleY = 1.0f;
    a.color = 0xFFFFFFFFu;
    a.pass = 0;
    a.hAlign = a.vAlign = 1;
    a.kind = 0;
}

/*
 * Places three circles in a triangle for the bomb and for the aura, and chooses where the flights
 * land. The bomb takes the player's position once and then climbs on its own, while the aura
 * returns to the player and turns with the lean on each update. Both store their centres and size,
 * which the drawing shares with the bomb's areas or the aura's point test. The controller writes a
 * landing place and a kind into the launch block, and ShapeFlightInf reads them back.
 */
#include "game/chara/chara_quillet.h"

#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/statehash_fields.h"
#include "game/base/status.h"
#include "game/chara/chara_brenzo.h"
#include "game/player/player.h"

#include <cmath>
#include <new>

using namespace chara;

namespace {

// The order is tied to placeLanding: its k travels in the marker word and indexes this table, so a
// k of 1 leaves "ExAttackO".
constexpr const char* kSubs[] = {"ExAttackW", "ExAttackO", "ExAttackE"};

Vec3Inf plus(const Vec3Inf& a, const Vec3Inf& b)
{
    return Vec3Inf{a.x + b.x, a.y + b.y, a.z + b.z};
}

} // namespace

// ---- the bomb ---------------------------------------------------------------------

int BombQuilletInf::start(int s)
{
    BombBaseInf::start(s);
    g_soundCtrl.playSE(49, 0);
    createPlayerSprite(&sprites[1], side, kFollowerScript, &motion.pos);
    for (SprtID* c : {&sprites[0], &third, &fourth}) {
        c->deleteSprt();
        createPlayerSprite(c, side, kCircleScript, nullptr);
    }
    computeDuration(180, 180);
    SideStatusInf* st = row->status;
    const float g = static_cast<float>(st ? st->getGaugeMax() : 0);
    // The top centre lies about 71.6 from each lower one, so circles of 24 start apart and meet at
    // 35.8. With g at 1250 the end radius is 64, where the lower two, 128 apart, just touch.
    interpStart(radiusInterp, duration, kEaseOut2, 24.0f, 48.0f + 0.0128f * g);
    if (PlayerInf* p = row->player)
        motion.pos = p->pos;
    motion.angle = -kPi / 2.0f;
    return 0;
}

void BombQuilletInf::work()
{
    // Y grows downward, so 100 calls lift the triangle by 10 units.
    motion.pos.y -= 0.1f;
    for (int i = 0; i < 3; ++i)
        centres[i] = plus(motion.pos, kOffsets[i]);
    if (PlayerInf* p = row->player)
        sprites[1].setEntityPos(p->pos);
    const float r = interpStep(radiusInterp);
    SprtID* circles[3] = {&sprites[0], &third, &fourth};
    for (int i = 0; i < 3; ++i) {
        circles[i]->setScale(r, r);
        circles[i]->setEntityPos(centres[i]);
    }
    radius = r;
    for (const Vec3Inf& c : centres) {
        cancelCircle(side, c, r);
        addCircleArea(side, c, r, 0.0f, 1, 20, true);
    }
}

void BombQuilletInf::finish()
{
    // These two lie outside sprites, so they need their own interrupt; abort ends up here as well.
    third.interrupt1();
    fourth.interrupt1();
    finishWithInterrupt();
}

void BombQuilletInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, radiusInterp);
    h.add(radius);
    for (const Vec3Inf& c : centres)
        hashState(h, c);
}

BombBaseInf* makeBombQuillet(int side)
{
    auto* b = new (std::nothrow) BombQuilletInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

int AuraQuilletInf::start()
{
    for (SprtID* c : {&sprite, &more[0], &more[1]}) {
        c->deleteSprt();
        createPlayerSprite(c, side, kScript, nullptr);
    }
    interpStart(sizeInterp, 10, kEaseOut2, 1.0f, 28.0f);
    startLean(*this, tilt);
    return 0;
}

int AuraQuilletInf::update()
{
    // Must run first, as the centres are built from the position and tilt it sets. At 7 degrees
    // the top offset 0, -96 turns to about 11.7, -95.3, so a step to the right leans the triangle
    // right.
    stepLean(*this, tilt);
    const float v = interpStep(sizeInterp);
    const float cs = std::cos(tilt), sn = std::sin(tilt);
    for (int i = 0; i < 3; ++i) {
        const Vec3Inf& o = kOffsets[i];
        centres[i] = Vec3Inf{motion.pos.x + o.x * cs - o.y * sn, motion.pos.y + o.x * sn + o.y * cs,
                             motion.pos.z};
    }
    sprite.setEntityPos(centres[0]);
    more[0].setEntityPos(centres[1]);
    more[1].setEntityPos(centres[2]);
    sprite.setScale(v, v);
    // At the full v of 28 these two are drawn at 16.8.
    more[0].setScale(0.6f * v, 0.6f * v);
    more[1].setScale(0.6f * v, 0.6f * v);
    motion.updateVelocity();
    motion.applyVelocity();
    size = v;
    timerTick(timer);
    return 0;
}

int AuraQuilletInf::releaseExtra()
{
    sprite.deleteSprt();
    more[0].deleteSprt();
    more[1].deleteSprt();
    return 0;
}

int AuraQuilletInf::hitTestPoint(const Vec3Inf* pos, float q)
{
    // Every circle counts with the full size, the smaller drawn ones too.
    for (const Vec3Inf& c : centres)
        if (circleTouchesPoint(c, size, *pos, q))
            return 1;
    return 0;
}

int AuraQuilletInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    // Works from the player's point, the lean and the size and does not read centres, so a change
    // to kOffsets affects the point test alone.
    return barTouchesRect(motion.pos, motion.angle, size, centre, angle, length, width);
}

void AuraQuilletInf::hashExtra(StateHash& h) const
{
    hashState(h, sizeInterp);
    h.add(size);
    h.add(tilt);
    for (const Vec3Inf& c : centres)
        hashState(h, c);
}

AuraInf* makeAuraQuillet(int side)
{
    auto* a = new (std::nothrow) AuraQuilletInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

const ShapeFlightKind EXQuilletInf::kFlightKind = {13, true, kSubs, 3, 200};

void EXQuilletInf::placeLanding(EnemyParamInf& b)
{
    // Kind 1 lands at an edge with y from 128 to 256, kind 2 at y 0. The kinds take different
    // numbers of draws from g_randGame, so adding or moving a draw changes the results of later
    // ones.
    const uint32_t k = rand32(g_randGame) % 3u;
    float x = 0.0f, y = 0.0f;
    if (k == 0) {
        // At an edge, at the rival player's height or up to 128 above.
        x = (rand16(g_randGame) & 1) ? 148.0f : -148.0f;
        const PlayerInf* rival = playerOf(1 - side);
        y = (rival ? rival->pos.y : 0.0f) - 128.0f * randUnit(g_randGame);
    } else if (k == 1) {
        x = (rand16(g_randGame) & 1) ? 148.0f : -148.0f;
        y = 128.0f * (randUnit(g_randGame) + 1.0f);
    } else {
        x = 148.0f * randUnit(g_randGame);
    }
    setLaunchFloat(b, 3, x);
    setLaunchFloat(b, 4, y);
    setLaunchWord(b, kLaunchMarkerWord, static_cast<int32_t>(k));
}

int EXQuilletInf::launchSkill()
{
    SideStatusInf* st = row ? row->status : nullptr;
    if (!st)
        return 1;
    // A full stock is refused with 1 before anything is created. The cap counts as 7 at most, so 7
    // bombs are refused whatever the cap field holds.
    const int bombs = clampStatusField(st->bombs, 0, 10);
    const int cap = clampStatusField(st->bombsCap, 0, 7);
    if (bombs >= cap)
        return 1;
    st->addBombPiece();
    PlayerInf* p = playerOf(side);
    const Vec3Inf at = p ? p->pos : Vec3Inf{};
    createPlayerSprite(&skillSprite, side, kBurstScript, &at);
    cancelCircle(side, at, kBurstRadius);
    addCircleArea(side, at, kBurstRadius, 0.0f, 1, 20, true);
    return 0;
}

int EXQuilletInf::update()
{
    runPointBank(kThresholds);
    runSkillTimer(skillState, 50, 60);
    return ExtraAttackCharaBaseInf::update();
}

ExtraAttackCharaBaseInf* makeExtraAttackQuillet(int side)
{
    auto* c = new (std::nothrow) EXQuilletInf();
    if (c)
        c->init(side);
    return c;
}

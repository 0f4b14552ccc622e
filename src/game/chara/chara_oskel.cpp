#include "game/chara/chara_oskel.h"

#include "core/geometry.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/statehash_fields.h"
#include "game/base/status.h"
#include "game/player/player.h"

#include <cmath>
#include <new>

using namespace chara;

namespace {

constexpr float kVertical = 1.5707964f;
constexpr int kSoundSkill = 13;
constexpr int kSkillFireBelow = 50;
constexpr int kSkillStopAbove = 60;

} // namespace

// ---- the bomb ---------------------------------------------------------------------

int BombOskelInf::start(int s)
{
    BombBaseInf::start(s);
    g_soundCtrl.playSE(49, 0);
    createPlayerSprite(&sprites[1], side, kGlowScript, &motion.pos);
    sprites[0].deleteSprt();
    createPlayerSprite(&sprites[0], side, kCrossScript, nullptr);
    computeDuration(180, 180);
    SideStatusInf* st = row->status;
    const float g = static_cast<float>(st ? st->getGaugeMax() : 0);
    interpStart(barInterp, duration, kEaseOut2, 1.0f, 0.0256f * g + 32.0f);
    if (PlayerInf* p = row->player)
        motion.pos = p->pos;
    return 0;
}

void BombOskelInf::work()
{
    if (PlayerInf* p = row->player)
        timerSet(p->invincibleTimer, kInvincibleFrames);
    sprites[1].setEntityPos(motion.pos);
    const float v = interpStep(barInterp);
    sprites[0].setScale(v, v);
    sprites[0].setEntityPos(motion.pos);
    thickness = v;
    // One horizontal and one vertical bar.
    for (float angle : {0.0f, kVertical}) {
        cancelRect(side, motion.pos, kBarLength * v, v, angle);
        addBoxArea(side, motion.pos, kBarLength * v, v, angle, 1, 20, true);
    }
}

void BombOskelInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, barInterp);
    h.add(thickness);
}

BombBaseInf* makeBombOskel(int side)
{
    auto* b = new (std::nothrow) BombOskelInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

int AuraOskelInf::start()
{
    sprite.deleteSprt();
    createPlayerSprite(&sprite, side, kScript, nullptr);
    interpStart(sizeInterp, 30, kEaseOut4, 1.0f, 30.0f);
    if (PlayerInf* p = playerOf(side))
        motion.pos = p->pos;
    timerSet(timer, 0);
    return 0;
}

int AuraOskelInf::update()
{
    const float v = interpStep(sizeInterp);
    sprite.setScale(v, v);
    size = v;
    if (PlayerInf* p = playerOf(side))
        motion.pos = p->pos;
    sprite.setEntityPos(motion.pos);
    timerTick(timer);
    return 0;
}

int AuraOskelInf::hitTestPoint(const Vec3Inf* p, float q)
{
    const float v = size;
    // The vertical bar: the two widened boxes, then the four corners.
    const float dx = p->x - motion.pos.x, dy = p->y - motion.pos.y;
    const float h = v / 2.0f, l = BombOskelInf::kBarLength / 2.0f * v;
    if ((h + q >= std::fabs(dx) && l >= std::fabs(dy)) ||
        (h >= std::fabs(dx) && l + q >= std::fabs(dy)))
        return 1;
    for (float sy : {-1.0f, 1.0f})
        for (float sx : {-1.0f, 1.0f}) {
            const float a = dy - sy * l, b = dx - sx * h;
            if (q * q > a * a + b * b)
                return 1;
        }
    return hitCircleRect(motion.pos, BombOskelInf::kBarLength * v, v, 0.0f, *p, q) ? 1 : 0;
}

int AuraOskelInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    const float v = size, l = BombOskelInf::kBarLength * v;
    return hitRectRect(*centre, length, width, angle, motion.pos, v, l, 0.0f) ||
                   hitRectRect(*centre, length, width, angle, motion.pos, l, v, 0.0f)
               ? 1
               : 0;
}

void AuraOskelInf::hashExtra(StateHash& h) const
{
    hashState(h, sizeInterp);
    h.add(size);
}

AuraInf* makeAuraOskel(int side)
{
    auto* a = new (std::nothrow) AuraOskelInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

const FlightLook oskel::kFlightLook = {
    40,
    50,
    Vec3Inf{100.0f, 200.0f, 0.0f},
    Vec3Inf{100.0f, -300.0f, 0.0f},
    FlightLook::kRivalFile3,
    14,
    true,
    "ExAttack",
    200,
    -1,
};

namespace chara {

int EXOskelInf::launch(const EnemyParamInf* block)
{
    if (!isRoundOver())
        newFlightOf<EXOskelExtraInf>(oskel::kFlightLook, block, *this);
    return 0;
}

void EXOskelInf::placeLanding(EnemyParamInf& b)
{
    // Top, left, right, top, bottom, right, left, top, bottom, left, right.
    enum Edge { kTop, kBottom, kLeft, kRight };
    static constexpr Edge kEdges[11] = {kTop,  kLeft, kRight,  kTop,  kBottom, kRight,
                                        kLeft, kTop,  kBottom, kLeft, kRight};
    float x = 0.0f, y = 0.0f;
    switch (kEdges[launchCount % 11]) {
    case kTop:
    case kBottom:
        x = 132.0f * randSignedUnit(g_randGame);
        y = kEdges[launchCount % 11] == kTop ? 0.0f : 448.0f;
        break;
    case kLeft:
    case kRight:
        x = kEdges[launchCount % 11] == kLeft ? -148.0f : 148.0f;
        y = 16.0f + 416.0f * randUnit(g_randGame);
        break;
    }
    setLaunchFloat(b, 3, x);
    setLaunchFloat(b, 4, y);
    setLaunchFloat(b, 5, 0.0f);
    setLaunchWord(b, kLaunchColourWord, 1);
}

int EXOskelInf::launchSkill()
{
    // A second skill during the power-up is refused and costs nothing.
    if (powerUpTimer.current > 0)
        return 1;
    if (PlayerInf* p = playerOf(side)) {
        targetPoint = p->pos;
        PlayerOptionInf& o = p->options[oskel::kSkillOption];
        o.current[0] = static_cast<int32_t>(p->pos.x * 128.0f);
        o.current[1] = static_cast<int32_t>(p->pos.y * 128.0f);
        if (SideStatusInf* st = row->status)
            st->power = oskel::kPowerUp;
        p->updateOptions();
    }
    g_soundCtrl.playSE(kSoundSkill, sidePan(side));
    timerSet(powerUpTimer, oskel::kPowerUpFrames);
    return 0;
}

int EXOskelInf::update()
{
    runPointBank(oskel::kThresholds);
    if (powerUpTimer.current > 0) {
        timerTickDown(powerUpTimer);
        // The power drops to 200 whatever it was before the skill.
        if (powerUpTimer.current <= 0) {
            if (SideStatusInf* st = row->status)
                st->power = oskel::kPowerAfter;
            if (PlayerInf* p = playerOf(side))
                p->updateOptions();
        }
    }
    const int pattern = skillState + (powerUpTimer.current > 0 ? 1 : 0);
    runSkillTimer(pattern, kSkillFireBelow, kSkillStopAbove);
    return ExtraAttackCharaBaseInf::update();
}

} // namespace chara

ExtraAttackCharaBaseInf* makeExtraAttackOskel(int side)
{
    auto* c = new (std::nothrow) EXOskelInf();
    if (c)
        c->init(side);
    return c;
}

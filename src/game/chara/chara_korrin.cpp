/*
 * Full-height columns for a bomb and an aura, each held as an x and an interpolated half width,
 * and a controller whose flights end on the bottom edge. The bomb's column stays where it began,
 * while the aura's takes the player's x every frame. Sprites are placed at the top edge, y 0, but
 * the area and rectangle tests need a centre and so use half the field's height. Both launch and
 * launchSkill write the landing place and other values into numbered slots of a parameter block,
 * then pass it to newFlight with the same look.
 */
#include "game/chara/chara_korrin.h"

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

constexpr int kSoundSkill = 51;
constexpr int kReleasePattern = 10;
constexpr int kReleaseLastFrame = 20;
constexpr float kFlightSpeed = 600.0f; // the skill's tangents

} // namespace

// ---- the bomb ---------------------------------------------------------------------

int BombKorrinInf::start(int s)
{
    BombBaseInf::start(s);
    // Only x matters for the beam; y is put on the top edge, where the beam's sprite is anchored.
    motion.pos.y = 0.0f;
    g_soundCtrl.playSE(49, 0);
    createPlayerSprite(&sprites[1], side, kGlowScript, &motion.pos);
    sprites[0].deleteSprt();
    createPlayerSprite(&sprites[0], side, kBeamScript, nullptr);
    duration = capacityDuration(side);
    SideStatusInf* st = row->status;
    const float g = static_cast<float>(st ? st->getGaugeMax() : 0);
    // This is half the width: a gauge maximum of 10000 gives 176, a beam 352 wide. With no status
    // it ends at 16.
    interpStart(beamHalfWidth, duration, kEaseOut2, 1.0f, 0.016f * g + 16.0f);
    timerSet(timer, 0);
    return 0;
}

void BombKorrinInf::work()
{
    if (PlayerInf* p = row->player)
        timerSet(p->invincibleTimer, kInvincibleFrames);
    const float w = interpStep(beamHalfWidth);
    // The beam stays where the bomb began.
    sprites[0].setScale(w, 1.0f);
    sprites[0].setEntityPos(motion.pos);
    halfWidth = w;
    // The box calls take a centre, so the top-edge anchor is moved down by half the field's
    // height.
    const Vec3Inf centre{motion.pos.x, kFieldHeight / 2.0f, motion.pos.z};
    cancelRect(side, centre, 2.0f * w, kFieldHeight, 0.0f);
    addBoxArea(side, centre, 2.0f * w, kFieldHeight, 0.0f, 1, 20, true);
}

void BombKorrinInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, beamHalfWidth);
    h.add(halfWidth);
}

BombBaseInf* makeBombKorrin(int side)
{
    auto* b = new (std::nothrow) BombKorrinInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

int AuraKorrinInf::start()
{
    sprite.deleteSprt();
    createPlayerSprite(&sprite, side, kScript, nullptr);
    // A size of 100 percent gives a half width of 14, so a column 28 wide.
    interpStart(halfWidthInterp, 20, kEaseOut2, 1.0f,
                0.14f * static_cast<float>(sizePercent(side)));
    if (PlayerInf* p = playerOf(side))
        motion.pos = Vec3Inf{p->pos.x, 0.0f, p->pos.z};
    // The interpolator's first value, so a test made before the first update sees a column 2 wide
    // and not a width left from an earlier charge.
    halfWidth = 1.0f;
    return 0;
}

int AuraKorrinInf::update()
{
    const float w = interpStep(halfWidthInterp);
    sprite.setScale(w, 1.0f);
    if (PlayerInf* p = playerOf(side))
        motion.pos = Vec3Inf{p->pos.x, 0.0f, p->pos.z};
    sprite.setEntityPos(motion.pos);
    halfWidth = w;
    timerTick(timer);
    return 0;
}

int AuraKorrinInf::hitTestPoint(const Vec3Inf* pos, float)
{
    // The column covers the field's height whatever the point's size.
    return halfWidth > std::fabs(pos->x - motion.pos.x) ? 1 : 0;
}

int AuraKorrinInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    // A centre at 224 and a height of 448 span y 0 to 448, the bottom edge being where launch sets
    // its landings.
    const Vec3Inf column{motion.pos.x, 224.0f, 0.0f};
    return hitRectRect(*centre, length, width, angle, column, 2.0f * halfWidth, 448.0f, 0.0f) ? 1
                                                                                              : 0;
}

void AuraKorrinInf::hashExtra(StateHash& h) const
{
    hashState(h, halfWidthInterp);
    h.add(halfWidth);
}

AuraInf* makeAuraKorrin(int side)
{
    auto* a = new (std::nothrow) AuraKorrinInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

const FlightLook EXKorrinInf::kFlightLook = {
    100,
    60,
    Vec3Inf{100.0f, -400.0f, 0.0f},
    Vec3Inf{100.0f, 100.0f, 0.0f},
    FlightLook::kBulletScript,
    63,
    true,
    "ExtraAttack00",
    200,
    -1,
};

int EXKorrinInf::setTarget(const Vec3Inf* pos)
{
    // A new release restarts the timer even while one is running. Without a position the previous
    // target stays.
    timerSet(skillTimer, 0);
    if (pos)
        targetPoint = *pos;
    return 0;
}

int EXKorrinInf::launch(const EnemyParamInf* block)
{
    // The block is written to below, so a null one has to be turned away here.
    if (isRoundOver() || !block)
        return 0;
    // Every flight lands on the bottom edge: the caller's block takes the
    // landing place, whoever called.
    auto* b = const_cast<EnemyParamInf*>(block);
    // The values already in these two slots are lost. Since the const is cast away, the caller's
    // block must not itself be a const object.
    setLaunchFloat(*b, 3, 120.0f * randSignedUnit(g_randGame));
    setLaunchFloat(*b, 4, 448.0f);
    newFlight(kFlightLook, b, *this);
    return 0;
}

void EXKorrinInf::placeLanding(EnemyParamInf& b)
{
    placeNearTop(b);
}

int EXKorrinInf::launchSkill()
{
    g_soundCtrl.playSE(kSoundSkill, sidePan(side));
    float a = -kPi / 2.0f;
    EnemyParamInf b;
    b.clear();
    // Set once, because the same block serves every flight of the loop. The slots written inside
    // the loop are filled again for each flight.
    setLaunchWord(b, kLaunchTangentsWord, 1);
    PlayerInf* own = playerOf(side);
    PlayerInf* rival = playerOf(1 - side);
    for (int i = 0; i < kSkillFlights; ++i) {
        setLaunchWord(b, kLaunchSideWord, side);
        if (own)
            b.pos = own->pos;
        // All flights share this landing place, below the rival or at x 0 without one, so only
        // their tangents set them apart.
        setLaunchFloat(b, 3, rival ? rival->pos.x : 0.0f);
        setLaunchFloat(b, 4, 448.0f);
        // Both tangents of a flight get the same vector. The first is (0, -600), straight up; the
        // second, at -30 degrees, is about (520, -300).
        setLaunchFloat(b, 6, kFlightSpeed * std::cos(a));
        setLaunchFloat(b, 7, kFlightSpeed * std::sin(a));
        setLaunchFloat(b, 9, kFlightSpeed * std::cos(a));
        setLaunchFloat(b, 10, kFlightSpeed * std::sin(a));
        // Sixty degrees further for each flight. Normalizing keeps the angle within one turn, so
        // 150 + 60 becomes -150.
        a = normalizeAngle(a + kPi / 3.0f);
        newFlight(kFlightLook, &b, *this);
    }
    return 0;
}

int EXKorrinInf::update()
{
    runPointBank(kThresholds);
    // setTarget starts the timer for this release pattern. launchSkill neither reads nor sets it,
    // so the skill can be used while a release is running.
    runSkillTimer(kReleasePattern, 1, kReleaseLastFrame, true);
    return ExtraAttackCharaBaseInf::update();
}

ExtraAttackCharaBaseInf* makeExtraAttackKorrin(int side)
{
    auto* c = new (std::nothrow) EXKorrinInf();
    if (c)
        c->init(side);
    return c;
}

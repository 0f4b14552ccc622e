// What the characters' bombs, auras and extra attacks share: the float words
// of a launch block, the circle contact tests, the bomb frame with its
// ending, the flight from the own field to the rival's, the point-bank
// launch loop and the skill timer of the controllers.
#pragma once

#include "core/interp.h"
#include "core/listlink.h"
#include "core/vecmath.h"
#include "game/player/aura.h"
#include "game/player/bomb.h"
#include "game/player/extraattack.h"

#include <cstdint>
#include <new>

class PlayerInf;

namespace chara {

// Launch block words read as floats (words 0..5 and the tangents 6..11).
float launchFloat(const EnemyParamInf& block, int word);
void setLaunchFloat(EnemyParamInf& block, int word, float value);
constexpr int kLaunchTypeWord = 16;
constexpr int kLaunchColourWord = 17;
constexpr int kLaunchTangentsWord = 19;

// Entry `difficulty` of a table by difficulty; above the last entry the last
// entry holds.
int byDifficulty(const int (&table)[4]);
PlayerInf* playerOf(int side);
// The pan of a sound tied to a side.
int sidePan(int side);
// A field point of a side in 640x480 units: the flight paths' space.
Vec3Inf screenPointOf(int side, const Vec3Inf& p);
// The side's area-size percent (0..200) and bomb-duration percent (0..200).
int sizePercent(int side);
int durationPercent(int side);
// The larger of 30 + G / 20 and 120, times the duration percent.
int capacityDuration(int side);
// A sprite of the player's own file, on the side's layer set.
void createPlayerSprite(SprtID* out, int side, int script, const Vec3Inf* pos);
// A one-frame hit area of the side; with `reports` it marks the player's
// hit flag (bit 0x10).
void addCircleArea(int side, const Vec3Inf& pos, float radius, float radiusChange, int lifetime,
                   int power, bool reports);
void addBoxArea(int side, const Vec3Inf& pos, float width, float height, float angle, int lifetime,
                int power, bool reports);
// A one-frame ellipse area of power 10: semi-axis rx along the angle, ry
// across it.
void addEllipseArea(int side, const Vec3Inf& pos, float rx, float ry, float angle, bool reports);
// The side's bullets and lasers in a circle, every bullet (no limit).
void cancelCircle(int side, const Vec3Inf& pos, float radius);
void cancelRect(int side, const Vec3Inf& centre, float width, float height, float angle);
void cancelEllipse(int side, const Vec3Inf& centre, float rx, float ry, float angle);

// The circle of radius r around c against a point of radius q: touching
// when (q + r)^2 >= d^2.
bool circleTouchesPoint(const Vec3Inf& c, float r, const Vec3Inf& p, float q);
// The circle against a rectangle at p turned by angle, `length` along the
// angle and `width` across it: the two widened boxes and the four corners.
bool circleTouchesRect(const Vec3Inf& c, float r, const Vec3Inf& p, float angle, float length,
                       float width);

// The bomb frame: the timer, the capacity drain, the bomb's own work while
// the timer is below the duration, then the ending once the duration is
// reached (sprites interrupted, a shake, the end sound) and the capacity
// back at the base level 10 frames later. A game speed above 1 can step
// over a frame: each ending step happens on the first frame at or past it.
class CharaBombInf : public BombBaseInf {
public:
    int update() override;
    void finish() override { finishWithInterrupt(); }
    // This frame's work while the timer is below the duration.
    virtual void work() = 0;
    void hashExtra(StateHash& h) const override;

    static constexpr int kTailFrames = 10;
    static constexpr int kInvincibleFrames = 40;
    int32_t endDone = 0; // the ending at the duration has run
};

// The flight: from the attacker's field to a point of the rival's field on
// a Hermite path over a random number of frames, then an enemy there.
struct FlightLook {
    int durationSpread; // frames: rand16 mod spread + base
    int durationBase;
    Vec3Inf startTangent; // the defaults, x scaled by the first draw
    Vec3Inf endTangent;   //   and the second
    enum Source : int32_t { kBulletScript, kBulletType, kRivalFile3 } source;
    int script;          // of the bullet file, or of the rival's file 3
    bool forceLook;      // alpha 192 and scale 0.8 every frame
    const char* landSub; // the enemy left on the rival's field
    int landLife;
    int landSound; // -1 none
};

class CharaFlightInf : public ExtraAttackBaseInf {
public:
    explicit CharaFlightInf(const FlightLook& look) : look(&look) {}
    int init(const EnemyParamInf* block) override;
    int update() override;
    void drawOnScreen() override;
    void hashExtra(StateHash& h) const override;

    // The end point in 640x480 units (work words 0..2).
    Vec3Inf endPoint() const;
    const FlightLook* look;
    bool spriteBound = false;

protected:
    virtual void bindSprite();
    // Leaves the enemy of the landing on the rival's field (not while the
    // round is over); true when it was left.
    bool land();
};

// Made by a controller's launch: nothing while the round is over.
CharaFlightInf* newFlight(const FlightLook& look, const EnemyParamInf* block,
                          ExtraAttackCharaBaseInf& owner);
// The same for a flight class of a character's own.
template <typename T>
T* newFlightOf(const FlightLook& look, const EnemyParamInf* block, ExtraAttackCharaBaseInf& owner)
{
    auto* o = new (std::nothrow) T(look);
    if (!o)
        return nullptr;
    o->init(block);
    listPushFront(owner.objects, &o->link);
    return o;
}

// A controller that spends the point bank and runs a skill timer.
class FlightControllerInf : public ExtraAttackCharaBaseInf {
public:
    int init(int s) override { return initWithCutIns(s); }
    void destroyAllObjects() override { destroyEveryObject(); }

    // While the bank holds the threshold: spend it, and below the object
    // limit fill a block (placeLanding) and launch it through the side's
    // controller.
    void runPointBank(const int (&thresholds)[4]);
    virtual void placeLanding(EnemyParamInf& block) = 0;
    virtual void launched() {}
    // One frame of the skill timer: pattern at frame t while t < fireBelow
    // (only at 0 when `onlyFirst`), then the timer stops once above
    // stopAbove. True on the frame it stopped.
    bool runSkillTimer(int pattern, int fireBelow, int stopAbove, bool onlyFirst = false);
};

// The controllers whose skill runs its own pattern and blocks the release's.
class BusyControllerInf : public FlightControllerInf {
public:
    int setTarget(const Vec3Inf* pos) override;
    void hashExtra(StateHash& h) const override;
    // The pattern of the running timer, and the two timer lengths.
    void runBusyTimer(int releaseBelow, int releaseStop, int skillBelow, int skillStop);

    int32_t skillState = 10;
    int32_t skillBusy = 0;
    int32_t launchCount = 0;
};

// The controller of 03 whose bodies 07 and the later characters share: a
// power-up timer that counts as an active object while it runs, and the
// walk that destroys every object. The character's own slots are in its
// file.
class EXOskelInf : public BusyControllerInf {
public:
    ~EXOskelInf() override = default;
    bool anyObjectActive() override { return powerUpTimer.current > 0; }
    void destroyAllObjects() override { destroyEveryObject(); }
    void hashExtra(StateHash& h) const override;

    int launchSkill() override;
    int launch(const EnemyParamInf* block) override;
    int update() override;
    void placeLanding(EnemyParamInf& block) override;
    void launched() override { ++launchCount; }

    TimerInf powerUpTimer{};
};

// The flights of 03, 07 and 08: one spare word, cleared at launch.
class EXOskelExtraInf : public CharaFlightInf {
public:
    using CharaFlightInf::CharaFlightInf;
    ~EXOskelExtraInf() override = default;
    void hashExtra(StateHash& h) const override;
    int32_t spare = 0;
};

// The flights of 07 and 08 shown by a pooled sprite (script `look.script`
// of the rival manager's file 3, on a full-screen layer) that follows the
// path; the object draws nothing itself. A flight that ends any way takes
// its pooled sprite with it.
class EXHalvikExtraInf : public EXOskelExtraInf {
public:
    using EXOskelExtraInf::EXOskelExtraInf;
    ~EXHalvikExtraInf() override;
    int update() override;
    void drawOnScreen() override {}

protected:
    void bindSprite() override;
};

// The landing most of the family's own launches take: y within 60 of the
// top, then x within 160 of the middle (drawn in that order), colour 1.
void placeNearTop(EnemyParamInf& block);
// The flights of 04, 05 and 06 all land in one band of the rival's field,
// whoever launched them: the block (the caller's own) gets x within 120 of
// the middle and y = top + depth x a draw, then its flight is made.
void launchInBand(const FlightLook& look, const EnemyParamInf* block,
                  ExtraAttackCharaBaseInf& owner, float top, float depth);

// The rings of 05 and 06: radius and thickness grow with the gauge over
// the bomb, a follower sprite stays on the player, and the ring cancels and
// hits inside its radius at the bomb's place.
class RingBombInf : public CharaBombInf {
public:
    void hashExtra(StateHash& h) const override;

    InterpInf<float> radiusInterp{};
    InterpInf<float> thicknessInterp{};
    float radius = 0.0f;

protected:
    // After the base start: the sound, the two sprites, the duration and
    // the growths.
    void startRing(int glowScript, int ringScript);
    // This frame's ring at the bomb's place.
    void stepRing();
};

// The circle auras of 05 and 06: a radius that grows over 30 frames to
// `perPercent` times the size percent.
class CircleAuraInf : public AuraInf {
public:
    int releaseExtra() override { return releaseSprite(); }
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;
    void hashExtra(StateHash& h) const override;

    InterpInf<float> radiusInterp{};
    float radius = 0.0f;

protected:
    // The sprite and the growth, at the player's place.
    void startCircle(int script, float perPercent);
    // This frame's radius, also the sprite's x scale.
    float growCircle();
};

} // namespace chara

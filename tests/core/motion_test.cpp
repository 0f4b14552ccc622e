/*
 * Checks how a MotionInf moves in each of its modes. A frame is updateVelocity, which derives
 * velocity or orbit values from speed and angle, followed by step or applyVelocity, which changes
 * the position and snaps x and y to hundredths. Several fields change their meaning with the mode:
 * in the orbit modes velocity holds the centre. GameSpeed sets the frame scale for a test.
 */
#include "core/motion.h"
#include "core/timer.h"
#include "game_speed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

MotionInf inMode(uint32_t flags)
{
    MotionInf m{};
    m.flags = flags;
    return m;
}

TEST(Motion, LinearWithDamping)
{
    GameSpeed g(1.0f);
    MotionInf m = inMode(kMotionLinear);
    m.speed = 2.0f;
    m.damping = 0.5f;
    m.velocity.z = 4.0f;
    m.pos = {10.0f, 20.0f, 1.0f};
    for (int frame = 1; frame <= 3; ++frame) {
        // x is worked out afresh from speed each frame, 2 * (1 - 0.5) = 1. z has no such source,
        // so its damping adds up: 4 becomes 2, 1 and 0.5.
        m.updateVelocity();
        EXPECT_EQ(m.velocity.x, 1.0f);
        EXPECT_EQ(m.velocity.y, 0.0f);
        m.step();
        EXPECT_FLOAT_EQ(m.pos.x, 10.0f + frame);
        EXPECT_EQ(m.pos.y, 20.0f);
    }
    // z is damped too and moves without a snap.
    EXPECT_EQ(m.velocity.z, 0.5f);
    EXPECT_EQ(m.pos.z, 1.0f + 2.0f + 1.0f + 0.5f);
}

TEST(Motion, TurningUsesTheAngleBeforeTheTurn)
{
    GameSpeed g(0.5f);
    MotionInf m = inMode(kMotionLinear | kMotionTurning);
    m.speed = 4.0f;
    m.angle = 0.0f;
    m.angularSpeed = 0.5f;
    m.damping = 0.5f;
    m.updateVelocity();
    EXPECT_EQ(m.velocity.x, 1.0f); // 4 * 0.5, damped by half
    // Turning first would leave a small y from the sine of 0.125; exactly 0 shows that the old
    // angle was used.
    EXPECT_EQ(m.velocity.y, 0.0f);
    EXPECT_EQ(m.angle, 0.125f); // 0.5 * g * (1 - damping)
    m.angle = 3.1f;
    m.angularSpeed = 1.0f;
    m.damping = 0.0f;
    m.updateVelocity();
    // 3.1 + 1 * 0.5 = 3.6 lies above pi and is wrapped into the range around 0.
    EXPECT_FLOAT_EQ(m.angle, 3.6f - kTwoPi);

    // Without the turning bit the angle stays.
    m = inMode(kMotionLinear);
    m.angularSpeed = 1.0f;
    m.updateVelocity();
    EXPECT_EQ(m.angle, 0.0f);
}

TEST(Motion, SnapDownToTheHundredthInFloat)
{
    struct Case {
        // The snap rounds down, not toward zero: -0.004 * 100 = -0.4 becomes -1, which gives
        // -0.01.
        float in, out;
    } cases[] = {
        {10.017f, 1001.0f * 0.01f},
        {-0.004f, -0.01f},
        {5.0f, 5.0f},
        {-7.25f, -7.25f},
        // Float quirks kept on purpose: 0.53 * 100 lands below 53.
        {0.53f, 0.52f},
        {2.09f, 2.08f},
        {0.52f, 0.52f},
    };
    for (const Case& c : cases) {
        MotionInf m = inMode(kMotionStill);
        m.pos = {c.in, c.in, c.in};
        m.applyVelocity();
        EXPECT_EQ(m.pos.x, c.out) << c.in;
        EXPECT_EQ(m.pos.y, c.out) << c.in;
        EXPECT_EQ(m.pos.z, c.in) << c.in; // z is never snapped
    }
    MotionInf m = inMode(9); // an unknown mode moves nothing but still snaps
    m.pos.x = 10.017f;
    m.updateVelocity();
    m.applyVelocity();
    EXPECT_EQ(m.pos.x, 1001.0f * 0.01f);
}

TEST(Motion, FrozenChangesNothing)
{
    for (uint32_t mode = 0; mode <= 4; ++mode) {
        MotionInf m = inMode(mode | kMotionFrozen | kMotionTurning);
        // Neither x nor y is a whole hundredth, so even a snap without movement would be noticed.
        m.pos = {1.234f, 5.678f, 1.0f};
        m.speed = 3.0f;
        m.angle = 1.0f;
        m.radius = 10.0f;
        m.angularSpeed = 0.2f;
        m.axisAngle = 0.3f;
        m.ellipseRatio = 0.5f;
        m.velocity = {1.0f, 1.0f, 1.0f};
        MotionInf before = m;
        m.updateVelocity();
        m.applyVelocity();
        m.step();
        EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0) << mode;
    }
}

TEST(Motion, CircleAndEllipseOrbits)
{
    GameSpeed g(1.0f);
    MotionInf m = inMode(kMotionCircle);
    m.velocity = {100.0f, 50.0f, 3.0f}; // the centre
    // The old position does not matter in an orbit; it is replaced by centre plus offset.
    m.pos = {7.0f, 7.0f, 7.0f};
    for (int i = 0; i < 3; ++i) {
        m.speed = 0.3f;
        m.updateVelocity();
        m.step();
        EXPECT_EQ(m.pos.x, 100.0f) << "radius 0 sits on the centre";
        EXPECT_EQ(m.pos.y, 50.0f);
        EXPECT_EQ(m.pos.z, 3.0f);
    }

    m = inMode(kMotionCircle);
    m.velocity = {0.0f, 0.0f, 0.0f};
    m.radius = 10.0f;
    m.angularSpeed = 1.0f; // the radius grows
    m.speed = kHalfPi;     // the orbit angle turns
    m.updateVelocity();
    // The two rates swap their usual parts here: angularSpeed is added to the radius, 10 + 1 = 11,
    // and speed is added to the angle.
    EXPECT_EQ(m.radius, 11.0f);
    EXPECT_EQ(m.angle, kHalfPi);
    m.applyVelocity();
    // The cosine of a float pi / 2 is not exactly 0. A tiny negative value snaps down to -0.01, so
    // the tolerance is a little over one hundredth.
    EXPECT_NEAR(m.pos.x, 0.0f, 0.011f);
    EXPECT_FLOAT_EQ(m.pos.y, 11.0f);

    // Ellipse: the x extent is scaled along the axis, then turned by it.
    m = inMode(kMotionEllipse);
    m.velocity = {10.0f, 20.0f, 5.0f};
    m.radius = 10.0f;
    m.ellipseRatio = 0.5f;
    m.axisAngle = kHalfPi;
    m.angle = kHalfPi; // on the axis: offset (5, 0) turned to (0, 5)
    // Called without updateVelocity, so the angle and radius set above are used as they are: (10,
    // 20) + (0, 5) = (10, 25).
    m.applyVelocity();
    EXPECT_NEAR(m.pos.x, 10.0f, 0.011f);
    EXPECT_FLOAT_EQ(m.pos.y, 25.0f);
    EXPECT_EQ(m.pos.z, 5.0f);
    m.angle = kPi; // across the axis: offset (0, 10) turned to (-10, 0)
    m.applyVelocity();
    EXPECT_NEAR(m.pos.x, 0.0f, 0.011f);
    EXPECT_NEAR(m.pos.y, 20.0f, 0.011f);
}

TEST(Motion, DirectedFollowsItsAxis)
{
    GameSpeed g(1.0f);
    MotionInf m = inMode(kMotionDirected);
    m.pos = {10.0f, 10.0f, 2.0f};
    // A far-off origin shows that step overwrites it with the position before moving.
    m.origin = {-50.0f, -50.0f, 0.0f};
    m.speed = 3.0f;
    m.axisAngle = 0.7f;
    m.angle = -2.0f;
    m.angularSpeed = 2.0f;
    m.phase = 2.0f;
    m.updateVelocity();
    EXPECT_FLOAT_EQ(m.phase, 4.0f - kTwoPi);
    EXPECT_EQ(m.velocity.z, 0.0f);
    EXPECT_FLOAT_EQ(m.velocity.x, 3.0f * std::cos(0.7f));
    m.step(); // the base point starts from the position
    // The angle set to -2 plays no part in the movement; after the step it holds the direction
    // travelled, which is the axis angle.
    EXPECT_NEAR(m.angle, 0.7f, 1e-3f);
    EXPECT_NEAR(m.pos.x, 10.0f + 3.0f * std::cos(0.7f), 0.011f);
    EXPECT_NEAR(m.pos.y, 10.0f + 3.0f * std::sin(0.7f), 0.011f);
    EXPECT_EQ(m.pos.z, 2.0f);
    // applyVelocity alone moves on from the unsnapped base point.
    Vec3Inf base = m.origin;
    m.applyVelocity();
    // origin carries the full-precision path, so the hundredths lost by the snap do not add up
    // from frame to frame.
    EXPECT_FLOAT_EQ(m.origin.x, base.x + m.velocity.x);
}

TEST(Motion, SmallHelpers)
{
    MotionInf m = inMode(kMotionCircle);
    m.setAngle(4.0f);
    EXPECT_FLOAT_EQ(m.angle, 4.0f - kTwoPi);
    m.speed = 2.0f;
    MotionInf copy{};
    copy.copyFrom(m);
    // Comparing all bytes also catches a field that copyFrom or clear might miss.
    EXPECT_EQ(std::memcmp(&copy, &m, sizeof m), 0);
    m.clear();
    MotionInf zero{};
    EXPECT_EQ(std::memcmp(&zero, &m, sizeof m), 0);

    // The still mode computes nothing.
    m = inMode(kMotionStill);
    m.speed = 5.0f;
    m.angularSpeed = 1.0f;
    m.updateVelocity();
    EXPECT_EQ(m.velocity.x, 0.0f);
    EXPECT_EQ(m.angle, 0.0f);
}

} // namespace

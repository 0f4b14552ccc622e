// The rectangle test's reach against the rotated rectangle worked out in full:
// rectangles of every size and turn with the player all around their edge of
// reach, where a quick rejection by distance could cut a graze short.
#include "game_support.h"

#include "core/geometry.h"
#include "core/timer.h"
#include "game/player/player.h"

#include <cmath>
#include <random>

namespace {

class PlayerReachTest : public GameTest {};

// The answer of an invincible player (touch 0, graze 2, else 0), from the
// player's place in the rectangle's own frame.
int expectedAnswer(const PlayerInf& p, const Vec3Inf& centre, float length, float width,
                   float angle)
{
    const float g = p.hitRadius[p.focused ? 1 : 0] + 30.0f;
    const float dx = p.pos.x - centre.x, dy = p.pos.y - centre.y;
    const float c = std::cos(angle), s = std::sin(angle);
    const float u = std::fabs(dx * c + dy * s), v = std::fabs(dy * c - dx * s);
    const float hl = length / 2, hw = width / 2;
    const float cu = u - hl, cv = v - hw;
    const bool inReach =
        (u <= hl + g && v <= hw) || (u <= hl && v <= hw + g) || cu * cu + cv * cv < g * g;
    if (!inReach)
        return 0;
    return hitCircleRect(centre, length, width, angle, p.pos, p.hitRadius[p.focused ? 1 : 0]) ? 0
                                                                                              : 2;
}

TEST_F(PlayerReachTest, RectanglesAnswerAsTheFullTestAtTheEdgeOfReach)
{
    PlayerInf& p = *players[0];
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int grazes = 0, outside = 0;
    for (int i = 0; i < 40000; ++i) {
        p.focused = i & 1;
        timerSet(p.invincibleTimer, 10); // no hit, no miss: answers only
        const float length = unit(rng) < 0.1f ? 0.0f : 600.0f * unit(rng);
        const float width = 40.0f * unit(rng);
        const float angle = 7.0f * unit(rng) - 0.5f;
        const Vec3Inf centre{300.0f * unit(rng) - 150.0f, 480.0f * unit(rng), 0};
        // A place in the rectangle's frame up to a little past the reach.
        const float reach = 33.0f + 4.0f;
        const float u = (length / 2 + reach) * (2.0f * unit(rng) - 1.0f);
        const float v = (width / 2 + reach) * (2.0f * unit(rng) - 1.0f);
        const float c = std::cos(angle), s = std::sin(angle);
        p.pos = Vec3Inf{centre.x + u * c - v * s, centre.y + u * s + v * c, 0};
        const int want = expectedAnswer(p, centre, length, width, angle);
        ASSERT_EQ(p.collideRect(&centre, length, width, angle, 0), want)
            << i << ": length " << length << " width " << width << " angle " << angle << " at " << u
            << ", " << v;
        grazes += want == 2;
        outside += want == 0;
    }
    // Both answers came up often.
    EXPECT_GT(grazes, 5000);
    EXPECT_GT(outside, 5000);
    // Far away, whatever the size or turn, nothing.
    p.pos = Vec3Inf{0, 400, 0};
    const Vec3Inf away{0, 0, 0};
    EXPECT_EQ(p.collideRect(&away, 600.0f, 40.0f, 1.0f, 0), 0);
}

} // namespace

// The shots a skill's pattern put in the air on side 0's field, and how a
// drawing's piece pixels lie around them: a skill that fires a pattern is
// seen in its shots.
#pragma once

#include "game/player/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// The live shots of the player fired from `pattern`, with a sprite.
inline std::vector<ShotDataInf*> shotsOfPattern(PlayerInf& p, int pattern)
{
    std::vector<ShotDataInf*> out;
    for (ShotDataInf* s = p.shots.liveHead; s; s = s->next)
        if (s->entryId >> 8 == pattern && s->sprite.get())
            out.push_back(s);
    return out;
}

// How far a shot's drawing reaches from its point: beams and tails run long.
constexpr float kShotReach = 80.0f;

struct NearShots {
    int around = 0, elsewhere = 0;
};

// Of side 0's field at display scale 1, the pixels `piece(x, y)` names
// within `r` of a shot and the others.
template <typename Piece>
NearShots piecePixelsNear(const std::vector<ShotDataInf*>& shots, float r, Piece piece)
{
    NearShots n;
    for (int y = 16; y < 464; ++y)
        for (int x = 16; x < 312; ++x) {
            if (!piece(x, y))
                continue;
            bool close = false;
            for (const ShotDataInf* s : shots)
                close |= std::hypot(x + 0.5f - (s->motion.pos.x + 164.0f),
                                    y + 0.5f - (s->motion.pos.y + 16.0f)) <= r;
            (close ? n.around : n.elsewhere) += 1;
        }
    return n;
}

// The shots' pixels are there, and hardly anything else changed.
inline void expectShotsDrawn(const NearShots& n, size_t shots, int pattern, const std::string& what)
{
    EXPECT_GE(n.around, 20) << what;
    EXPECT_LE(n.elsewhere, n.around / 10 + 10) << what;
    std::printf("[chara] %s: %zu shots of pattern %d, %d pixels around them, %d elsewhere\n",
                what.c_str(), shots, pattern, n.around, n.elsewhere);
}

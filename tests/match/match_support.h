// A whole game on a real device: the supervisor boots the demo data to the
// title, then a test writes the game status as the title would, asks for a
// game and runs it frame by frame (calc, and draw when asked) through the
// scene changes it makes.
#pragma once

#include "screen_support.h"

#include "core/funcchain.h"

#include <functional>
#include <vector>

class MatchTest : public ScreenTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh boot of the demo data to the title; false when it quits.
    bool bootToTitle();
    // Versus (player against the CPU) or a story stage as the title writes
    // them; the scene is requested by startGame.
    void prepareVersus(int characterA = 0, int characterB = 1);
    void prepareStory(int stage = 0);
    // Requests `scene` and runs until the game plays (its first frame ran) or
    // the program quits: true when it plays.
    bool startGame(int scene = 7);
    // One frame: the calc chain, then the draw chain when `draw`. False when
    // the calc chain quits.
    bool frame(bool draw = false);
    // A loader or worker thread at work: the loading screen's, the game's
    // build-up, or an ending's pictures. How many frames that takes is the
    // machine's load, so frame bounds do not count those frames.
    static bool loaderAtWork();
    // Frames until `done` holds (checked before each frame) or `limit` frames
    // ran; true when it held.
    bool runUntil(const std::function<bool()>& done, int limit, bool draw = false);
    // The chain nodes owned by `owner`, in chain order.
    struct NodeInf {
        funcChainInf* node;
        bool calc;
    };
    std::vector<NodeInf> nodesOf(const void* owner) const;

    // A test that hears the music: the sound system gets a window and the
    // music file is written beside the program before the boot.
    virtual bool withSound() const { return false; }

    int frames = 0;
    bool quit = false;
    // Called after each calc pass, before drawing.
    std::function<void()> afterCalc;
};

// Puts the side's player at (x, y): its float and fixed-point position.
void placePlayer(int side, float x, float y);
// Both players invincible for the next frames, when they exist.
void keepPlayersUnharmed();

// The play state of the moment in one number: the generators, the game
// record (without its wall-clock base), the game task's timer and flags, and
// each side's player, enemies, bullets, lasers and items. Two runs that play
// alike give equal digests frame by frame.
uint64_t playDigest();

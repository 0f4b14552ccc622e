// The game task's flags word: what every task of play asks about the running
// game (is it being built, paused, frozen, is the round over). The game task
// owns the word and binds it here while it exists; outside a game it reads 0.
// Everything else reads it only through these functions and the named bits.
#pragma once

#include <cstdint>

// The bits, with who sets them and what they mean to the readers.
enum PlayFlag : uint32_t {
    // Play stopped: fades hold, bullets, items, lasers and enemies do nothing.
    kPlayStopped = 0x1,
    // Pause: sprites of pause mode 1 hold still, lasers run at game speed 0,
    // enemies do nothing; with kPlayStopped or kPlayBuilding the sprite game
    // lists stop ticking.
    kPlayPaused = 0x2,
    // Being built (constructor until the build-up succeeds); the play tasks
    // neither update nor draw.
    kPlayBuilding = 0x4,
    kPlayBuildFailed = 0x8,
    // The pause or continue menu is open: the game task only returns 1.
    kPlayPauseMenu = 0x10,
    // Frozen by the front end (0x20) or the end of a story stage (0x40): the
    // game task ends the calc chain for the frame.
    kPlayFrozenByMenu = 0x20,
    kPlayFrozenByStageEnd = 0x40,
    kPlayEndOfRun = 0x80,     // the end-of-run sequence of the last story stage
    kPlayBuildFrame = 0x100,  // a frame passed while building; the frame meter clears it
    kPlayBulletsHeld = 0x800, // bullets are not moved or tested (still drawn)
    kPlayStageTransition = 0x1000,
    kPlayMusicRestart = 0x10000, // the music restarts after a pause
    kPlayDialogue = 0x20000,     // a dialogue is in progress
    kPlayCutIn = 0x40000,        // an extra-attack cut-in is shown
    kPlayRoundOver = 0x80000,
    // The round's result, set with kPlayRoundOver; 0x300000 is a draw.
    kPlayFlawless = 0x100000,
    kPlayByJudgement = 0x200000,
    kPlaySide1Won = 0x400000,
    kPlayRoundEndShown = 0x800000, // the head-up display's round-end presentation ended
    kPlayOnlineSynced = 0x1000000,
    kPlayRoundStarted = 0x2000000,
};

// Readers' masks: each names the bits that stop one kind of work.
enum : uint32_t {
    kPlayHoldsFades = kPlayStopped | kPlayBuilding,
    kPlayHoldsBullets = kPlayStopped | kPlayBuilding,
    kPlayHoldsItemsAndLasers = kPlayStopped | kPlayBuilding | kPlayBulletsHeld,
    kPlayHoldsDrawing = kPlayBuilding,
    kPlayHoldsFrameTotals = kPlayBuilding | kPlayPauseMenu,
    kPlayHoldsEnemies = kPlayStopped | kPlayPaused | kPlayBuilding | kPlayEndOfRun |
                        kPlayBulletsHeld | kPlayRoundOver,
    kPlayFrozen = kPlayFrozenByMenu | kPlayFrozenByStageEnd,
};

// The game task binds its word when it is made and unbinds (null) when it
// goes. Nothing else calls this.
void bindPlayFlags(uint32_t* word);

// A game task exists (its word is bound).
bool isGameRunning();
// The word; 0 when no game task is bound.
uint32_t playFlags();
inline bool anyPlayFlag(uint32_t mask)
{
    return (playFlags() & mask) != 0;
}
// Set or clear bits; nothing happens outside a game.
void setPlayFlags(uint32_t mask);
void clearPlayFlags(uint32_t mask);

// Named queries.
inline bool isPlayPaused()
{
    return anyPlayFlag(kPlayPaused);
}
inline bool isPauseMenuOpen()
{
    return anyPlayFlag(kPlayPauseMenu);
}
inline bool isPlayStopped()
{
    return anyPlayFlag(kPlayStopped);
}
inline bool isGameBuilding()
{
    return anyPlayFlag(kPlayBuilding);
}
inline bool isPlayFrozen()
{
    return anyPlayFlag(kPlayFrozen);
}
inline bool isRoundOver()
{
    return anyPlayFlag(kPlayRoundOver);
}
inline bool isDialogueRunning()
{
    return anyPlayFlag(kPlayDialogue);
}
// The sprite manager's game lists stop: paused while stopped or building.
inline bool arePlaySpritesHeld()
{
    return isPlayPaused() && anyPlayFlag(kPlayStopped | kPlayBuilding);
}

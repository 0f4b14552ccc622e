// What the rooms of play ask of the game task, the head-up display and the
// stage-clear screen, which sit above them in match/: small calls that
// match/ defines (game.cpp, front.cpp, stageclear.cpp), so that play code
// reaches them without including their tasks. Each does nothing, or answers
// no, while its task does not exist.
#pragma once

#include <cstdint>

// The game task's modes (GameInf::mode).
enum : int { kGamePlay = 0, kGameReplay = 1 };

// The game task.
bool gameExists();
// Whether the game task's calc node is registered and enabled.
bool gameCalcEnabled();
bool gameIsReplay();
// The music record playing in this game, -1 none.
int32_t gameMusic();
// The word the enemy scripts write for the game task.
void setGameScriptWord(int32_t n);
// Frames the game task holds play for a character's cut-in.
void startGameCutIn(int32_t frames);
// Decides the round (once): knockout, judgement or draw.
void judgeGameRound();

// The head-up display.
bool hudExists();
bool dialogueRunning();
// A dialogue runs and has not yet released the enemy scripts that wait for it.
bool dialogueHolds();
// Entry -2 ends the stage; any other entry starts that dialogue.
void startDialogue(int side, int entry);
// The side's life and bomb icons told the side's current counts.
void hudRefreshLives(int side);
void hudRefreshBombs(int side);
// The side's boss timer (both 0..99) and the interrupt sent to its digits.
void setBossTimer(int side, int32_t seconds, int32_t hundredths);
void interruptBossTimer(int side, int n);
// The word the enemy scripts write for the display.
void setHudScriptWord(int32_t n);
// A mark on the life bar of linked slot `bar` at `position` (a fraction of
// the enemy's maximum life); bars and marks out of range are ignored.
void setLifeMarker(int bar, int mark, float position, int32_t kind);

// Ends a story stage: freezes the game and opens the stage-clear screen, or
// starts the end of the run on the last stage. Returns 0.
int endStage();

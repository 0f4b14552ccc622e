// What the game task, the head-up display and the enemy scripts ask of the
// pause and continue menu and of the per-game view task, which sit above
// them in front/ (pause.cpp, replay.cpp define these). Each does nothing, or
// answers no, while its task does not exist.
#pragma once

// The game's pause task (nodes registered disabled): 0, or -1.
int createPause();
void destroyPause();
void enablePause();
// The pause menu of one side, or the continue menu of the side that paused
// last (side 0 until one has).
void openSidePause(int side);
void openContinueMenu();
// The pause or continue menu is up.
bool pauseMenuOpen();

// The per-game view task (calc node registered disabled): 0, or -1.
int createReplay();
void deleteReplay();
// At play start and at every further round start.
void enableReplay();

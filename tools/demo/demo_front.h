#pragma once
// The demo data set's head-up display file "front.anm": the HUD frame, life
// and bomb icons, round-win markers, the enemy scripts' slot sprite, the
// round results and the versus round backdrops. Every script answers each
// interrupt the display sends with something visible, and keeps the last four
// interrupts it took in its variables I0 (newest) to I3, catch-all ones as -1.

#include "writers/anmwriter.h"

#include <string>

class ArchiveWriter;

namespace demofront {
// Sprites of the file.
enum : int {
    kLifeFull = 0,
    kLifeEmpty = 1,
    kBombFull = 2,
    kBombEmpty = 3,
    kBombPiece = 4,
    kWinMarker = 5,
    kFramePanel = 6,
    kSlotMark = 7,
    kTextWin = 8,
    kTextPerfect,
    kTextJudge,
    kTextDraw,
    kTextLose,
    kTextRound1,
    kTextRound2,
    kTextRound3,
    kTextRound4,
    kTextFinal,
    kTextVs,
    kDialogueBox, // the light panel dialogue lines are written on
};
inline constexpr int kScripts = 368;
// The dialogue's text boxes and the parts the lines are placed by.
inline constexpr int kBoxScript = 226;
inline constexpr int kBoxPartScript = 122;
inline constexpr int kBoxes = 72;
// The lines that keep interrupt n in I0..I3 (n -1 for a catch-all label).
std::string recordInterrupt(int n);
} // namespace demofront

AnmBuilder demoFrontAnm();
void addDemoFrontMembers(ArchiveWriter& archive);

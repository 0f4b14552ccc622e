#pragma once
// The demo data set's characters: one generated shot table
// "plNN.sht" under every character number 00..18, whose patterns together
// use every behaviour, kind and source a shot entry can name, with its sprite
// file "plNN.anm" and its cut-in file "plNNf.anm".

#include "game/base/gametables.h"

#include <cstdint>
#include <string>
#include <vector>

class ArchiveWriter;

constexpr int kDemoCharacters = 19;

// Sprite scripts of a character's main sprite file that the table names.
// 0..4 the body, 6..8 the dialogue's pictures; 9..23 are left to the
// characters' own pieces, so the shot table's scripts come after them.
enum DemoPlayerScript : int {
    kPlayerScriptIdle = 0, // 0..4: the body (idle, turning left and back, right and back)
    // 6..8: the dialogue's left and right portraits and the rival's title,
    // the numbers every character record names.
    kPlayerScriptLeftPortrait = 6,
    kPlayerScriptRightPortrait = 7,
    kPlayerScriptTitle = 8,
    kPlayerScriptFirstPiece = 9,
    kPlayerScriptLastPiece = 23,
    kPlayerScriptOption = 24,
    kPlayerScriptTail = 25, // the child a growing tail stretches
    kPlayerScriptBeam = 26,
    kPlayerScriptTailedShot = 27, // a shot with a tail child
    kPlayerScriptOverlay = 28,
    kPlayerScriptShot = 29,
    kPlayerScriptSpark = 30,
};

// Where Brenzo and Farnok keep the rival's title: their pieces take 8.
constexpr int kDemoMovedTitleScript = gametables::titleScript(8);
static_assert(gametables::titleScript(10) == kDemoMovedTitleScript);

// Patterns of the table: 0..4 unfocused by option count, 5..9 focused,
// 10..19 the releases and skills (demoFiredPatterns), 20..37 one card
// pattern each.
constexpr int kDemoShotPatterns = 38;
constexpr int kDemoShotSound = 1; // the player-shot sound

// The patterns 10..19 a character's controller fires; the table puts its
// special shots there.
std::vector<int> demoFiredPatterns(int character);
std::string demoShotTableName(int character);
std::vector<uint8_t> demoShotTable(int character);
// "plNN.anm": the body, option, portrait, title, overlay, shot, spark, tail
// and beam scripts above, drawn in a colour of the character's own.
std::string demoPlayerAnmName(int character);
std::vector<uint8_t> demoPlayerAnm(int character);
// Script n (9..23) of a character's own aura, bomb and skill pieces; empty
// for a number its pieces do not name.
std::string demoCharaPieceScript(int character, int n);
// "plNNf.anm": the extra-attack cut-ins, script 0 for side 0 and 1 for side
// 1, each ending by itself within the game's 40 cut-in frames.
std::string demoCutInAnmName(int character);
std::vector<uint8_t> demoCutInAnm(int character);
constexpr int kDemoCutInFrames = 38;
// "exattack.anm", the second sprite file every "plNN.ecl" lists (enemy
// sprite index 3): the looks of the characters' extra-attack flights, drawn
// in screen points at the display's scale, until interrupt 1. Script 11 is
// also the band of the type-2 curved lasers.
constexpr const char* kDemoFlightAnmName = "exattack.anm";
inline constexpr int kDemoFlightScripts[] = {11, 12, 13, 14, 15, 16, 17, 18, 21, 31};
std::vector<uint8_t> demoFlightAnm();
// The body colour of a character (ARGB).
uint32_t demoPlayerColour(int character);

void addDemoPlayerMembers(ArchiveWriter& archive);

#pragma once
// The demo data set's stand-in characters: one generated shot table
// "plNN.sht" under every character number 00..18, whose patterns together
// use every behaviour, kind and source a shot entry can name, with its sprite
// file "plNN.anm" and its cut-in file "plNNf.anm".

#include <cstdint>
#include <string>
#include <vector>

class ArchiveWriter;

constexpr int kDemoCharacters = 19;

// Sprite scripts of a character's main sprite file that the table names.
enum DemoPlayerScript : int {
    kPlayerScriptIdle = 0, // 0..4: the body (idle, turning left and back, right and back)
    kPlayerScriptOption = 5,
    // 6..8: the dialogue's left and right portraits and the rival's title,
    // the numbers every character record names.
    kPlayerScriptLeftPortrait = 6,
    kPlayerScriptRightPortrait = 7,
    kPlayerScriptTitle = 8,
    kPlayerScriptTail = 9, // the child a growing tail stretches
    kPlayerScriptBeam = 10,
    kPlayerScriptTailedShot = 11, // a shot with a tail child
    kPlayerScriptOverlay = 12,
    kPlayerScriptShot = 13,
    kPlayerScriptSpark = 14,
};

// Patterns of the table: 0..4 unfocused by option count, 5..9 focused,
// 10..19 the releases and skills (demoFiredPatterns), 20..37 one card
// pattern each.
constexpr int kDemoShotPatterns = 38;
constexpr int kDemoShotSound = 1; // the player-shot sound

// The patterns 10..19 a character's controller fires (the stand-in's fire
// them all); the table puts its special shots there.
std::vector<int> demoFiredPatterns(int character);
std::string demoShotTableName(int character);
std::vector<uint8_t> demoShotTable(int character);
// "plNN.anm": the body, option, portrait, title, overlay, shot, spark, tail
// and beam scripts above, drawn in a colour of the character's own.
std::string demoPlayerAnmName(int character);
std::vector<uint8_t> demoPlayerAnm(int character);
// Script n (15..23) of a character that brings its own aura, bomb and skill
// pieces; empty for the others, which keep the stand-in's.
std::string demoCharaPieceScript(int character, int n);
// "plNNf.anm": the extra-attack cut-ins, script 0 for side 0 and 1 for side
// 1, each ending by itself within the game's 40 cut-in frames.
std::string demoCutInAnmName(int character);
std::vector<uint8_t> demoCutInAnm(int character);
constexpr int kDemoCutInFrames = 38;
// The body colour of a character (ARGB).
uint32_t demoPlayerColour(int character);

void addDemoPlayerMembers(ArchiveWriter& archive);

#pragma once
// The demo data's enemies of life and death, in "life.ecl" (which both
// sides' stage files include): a boss that passes two life phases and a
// timed one, declares a spell card, drops items and dies with a death look
// and a death sub; and a tour of every property, life, card, item, death,
// side and value instruction that also reads every engine variable.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The boss's looks in "enemy.anm": one body per phase.
constexpr int kDemoLifeBossLooks[3] = {36, 37, 38};
// Their colours, as the body draws (opaque).
constexpr uint32_t kDemoLifeBossColours[3] = {0xFF46C85A, 0xFFAA50DC, 0xFFF0BE3C};
// Where each side's boss stands, its life and its linked slot.
constexpr float kDemoLifeBossX = 0.0f, kDemoLifeBossY = 280.0f;
constexpr int kDemoLifeBossLife = 3000;
constexpr int kDemoLifeBossSlot = 4;
// The name of the card of its second phase, in Shift-JIS ("Trial Sign:
// Sevenfold Ring").
inline constexpr char kDemoLifeCardName[] =
    "\x8e\x8e\x95\x84\x81\x75\x8e\xb5\x8f\x64\x82\xcc\x97\xd6\x81\x76";

// The script file by name; empty when its text failed to assemble.
std::pair<std::string, std::vector<uint8_t>> demoLifeScriptFile();

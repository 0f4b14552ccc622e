#pragma once
// The demo data set's ability-card files: "ability.anm" (the card options
// and the shots their patterns fire), "abcard.anm" (the icons, the in-play
// card sprites and a picture for every card) and "abmenu.anm".

#include <cstdint>
#include <string>
#include <vector>

class ArchiveWriter;

// Scripts of "ability.anm": 0..50; the card options' scripts and the shot
// script the demo shot tables name for patterns 20..37.
constexpr int kDemoAbilityScripts = 51;
// The option scripts the equipment cards name.
inline constexpr int kDemoAbilityOptionScripts[] = {2,  6,  7,  12, 17, 21, 23,
                                                    26, 30, 34, 37, 40, 46, 50};
// "abcard.anm": script 0 an icon, 6 an in-play card with its picture child
// (script 7); sprites 3..82 the pictures of the card table.
constexpr int kDemoCardPictures = 83;
// The colour of card picture n (ARGB), inside a white border.
uint32_t demoCardColour(int n);

std::vector<uint8_t> demoAbilityAnm();
std::vector<uint8_t> demoAbilityCardAnm();
std::vector<uint8_t> demoAbilityMenuAnm();

void addDemoAbilityMembers(ArchiveWriter& archive);

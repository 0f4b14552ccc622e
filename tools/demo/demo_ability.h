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
// Its scripts 0..25; 4 the card viewer's header, 13 its title, 16 and 17 the
// held cards' row, 25 the versus page's carousel cards.
constexpr int kDemoCardScripts = 26;
// The colour of card picture n (ARGB), inside a white border.
uint32_t demoCardColour(int n);

std::vector<uint8_t> demoAbilityAnm();
std::vector<uint8_t> demoAbilityCardAnm();
std::vector<uint8_t> demoAbilityMenuAnm();

// "ability.txt": a section for each card of the table under its internal
// name (Japanese name, label, six lines; the last card's name is long), with
// comments, a ninth line, a section no card owns and the end mark.
constexpr int kDemoAbilityTextCards = 39;
extern const char* const kDemoAbilityCardNames[kDemoAbilityTextCards];
std::string demoAbilityText();
// Card `id`'s label (its line 1) in the demo text.
std::string demoAbilityCardLabel(int id);

void addDemoAbilityMembers(ArchiveWriter& archive);

// The ability cards' description texts and the card box: the box's sprites
// print the texts at run time, so what a card says lives in "ability.txt"
// alone.
#include "game/base/abilitycardtxt.h"

#include "core/fileio.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/base/score.h"
#include "game/player/abilitycard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Set by the constructor and cleared by the destructor of the same object; users test it for null,
// since the texts need not exist.
AbilityCardTxtInf* g_abilityCardTxtInf = nullptr;

namespace {

constexpr int kTextSlot = 0; // "text.anm"
constexpr int kFrameScript = 4;
constexpr int kFirstLineScript = 5;
constexpr int kSummaryScript = 11;
constexpr int kCompactScripts[2] = {12, 13};
constexpr int kSummary = 7;
constexpr int kLines = 6;

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kGrey = 0xFF808080u;
constexpr int kFontLong = 10;  // names of 26 bytes and more
constexpr int kFontTitle = 11; // names and the notices of the box
constexpr int kFontLine = 11;
constexpr int kFontCompact = 12;
constexpr size_t kLongName = 26;

constexpr float kTitleY = 310.0f, kSummaryY = 386.0f, kSummaryForcedY = 390.0f;
constexpr float kFirstLineY = 498.0f, kLineStep = 38.0f;
constexpr float kEmptyBoxY = 370.0f;
constexpr float kCompactScale = 0.67f;
// In radians; this is -14 degrees.
constexpr float kCompactTilt = -0.24434609f;
// The blend byte compact cards carry; outside the blend table it draws as
// the plain alpha blend.
constexpr int8_t kCompactBlend = -128;

const char kNothingHeld[] = "\x89\xbd\x82\xe0\x8e\x9d\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb9"
                            "\x82\xf1\x81\x49";                              // nothing held
const char kCanEquip[] = "\x91\x95\x94\xf5\x89\xc2\x94\x5c\x82\xc5\x82\xb7"; // may be equipped
const char kUnequip[] = "\x91\x95\x94\xf5\x82\xf0\x8a\x4f\x82\xb5\x82\xdc\x82\xb7"; // take it off
const char kNotFound[] = "\x82\xdc\x82\xbe\x8e\xe8\x82\xc9\x93\xfc\x82\xea\x82\xc4\x82\xc8"
                         "\x82\xa2"; // not found yet

int idOfName(const char* name)
{
    return findAbilityCardByName(name)->id;
}

void place(SprtID& id, float x, float y, float z)
{
    id.setEntityPos(Vec3Inf{x, y, z});
}

// Replaces whatever sprite the id holds, so making a box again leaves no duplicates. If the text
// file's group is not there the id stays empty, and print then only records the text.
void make(SprtID& id, int script, const Vec3Inf& at)
{
    id.deleteSprt();
    SprtGroupInf* g = g_sprtCtrl ? g_sprtCtrl->group(kTextSlot) : nullptr;
    if (!g)
        return;
    const float pos[3] = {at.x, at.y, at.z};
    g->createSprt(&id, script, pos, 0.0f, -1, kCreateUi, nullptr);
}

} // namespace

AbilityCardTxtInf::AbilityCardTxtInf()
{
    loadText();
    g_abilityCardTxtInf = this;
}

AbilityCardTxtInf::~AbilityCardTxtInf()
{
    deleteBox();
    if (g_abilityCardTxtInf == this)
        g_abilityCardTxtInf = nullptr;
}

// Prints text on sprite i and keeps a record of it in printed[i]. The record is cut to its
// buffer's size, while the sprite gets the whole text; the record is made even when no sprite
// exists. The text goes through "%s" so that a percent sign in it is not taken for a format.
void AbilityCardTxtInf::print(int i, uint32_t colour, int font, const char* text)
{
    Printed& p = printed[i];
    std::snprintf(p.text, sizeof p.text, "%s", text);
    p.font = font;
    p.colour = colour;
    SprtInf* s = sprites[i].get();
    if (s && g_sprtCtrl)
        g_sprtCtrl->printTextCentered(s, colour, 0, font, 0, "%s", text);
}

int AbilityCardTxtInf::loadText()
{
    size_t size = 0;
    uint8_t* data = loadFile("ability.txt", &size, 0);
    // A missing file reaches the parser as a size of 0, and loadText returns 0 either way.
    parseAbilityText(data, data ? size : 0, texts, &idOfName);
    std::free(data);
    return 0;
}

const char* AbilityCardTxtInf::line(int card, int n) const
{
    if (card < 0 || card >= kAbilityTextCards || n < 0 || n >= kAbilityTextLines)
        return "";
    return texts.lines[card][n];
}

void AbilityCardTxtInf::createBox(const Vec3Inf& pos, int full)
{
    make(sprites[0], kFrameScript, pos);
    // The box for nothing held uses the frame sprite alone; sprites 1 to 7 are neither made nor
    // removed here.
    if (!full) {
        print(0, kWhite, kFontTitle, kNothingHeld);
        place(sprites[0], pos.x, pos.y + kEmptyBoxY, pos.z);
        return;
    }
    for (int i = 0; i < kLines; ++i)
        make(sprites[1 + i], kFirstLineScript + i, pos);
    make(sprites[kSummary], kSummaryScript, pos);
}

// Fills the box for one card. A nonzero force shows the card even if isCardAvailable denies it,
// and without detail a force of 2 also sets the summary 4 pixels lower. With detail the six lines
// show and the summary is hidden; without it the summary alone stands below the title. The empty
// card gets a notice as its title and never the six lines.
void AbilityCardTxtInf::drawCardText(const Vec3Inf& pos, int card, int detail, int force)
{
    const bool available = force != 0 || isCardAvailable(card) != 0;
    const bool empty = card == kAbilityEmptyCard;
    if (empty)
        print(0, kGrey, kFontTitle, detail ? kCanEquip : kUnequip);
    else if (available) {
        const char* name = line(card, 0);
        // strlen counts bytes, so a two-byte character counts twice: 13 of them already take the
        // long-name font.
        print(0, kWhite, std::strlen(name) < kLongName ? kFontTitle : kFontLong, name);
    } else
        print(0, kGrey, kFontTitle, kNotFound);
    place(sprites[0], pos.x, pos.y + kTitleY, pos.z);

    if (available && detail && !empty) {
        for (int i = 0; i < kLines; ++i) {
            print(1 + i, kWhite, kFontLine, line(card, 2 + i));
            place(sprites[1 + i], pos.x, pos.y + kFirstLineY + kLineStep * i, pos.z);
            sprites[1 + i].show();
        }
        // The summary is printed although hidden, so that showCompact can swap it in without a new
        // print.
        print(kSummary, kWhite, kFontLine, line(card, 2));
        place(sprites[kSummary], pos.x, pos.y + kSummaryY, pos.z);
        sprites[kSummary].hide();
        return;
    }
    for (int i = 1; i <= kSummary; ++i) {
        print(i, kWhite, kFontLine, " ");
        sprites[i].hide();
    }
    if (available) {
        print(kSummary, kWhite, kFontLine, line(card, 2));
        place(sprites[kSummary], pos.x, pos.y + (force == 2 ? kSummaryForcedY : kSummaryY), pos.z);
        sprites[kSummary].show();
    } else {
        print(kSummary, kWhite, kFontLine, "");
        sprites[kSummary].hide();
    }
}

void AbilityCardTxtInf::createCompactSprites()
{
    // Parked far above the screen until placeCompactText moves them.
    for (int s = 0; s < 2; ++s)
        make(sprites[kCompactSlots[s]], kCompactScripts[s], Vec3Inf{0.0f, -1000.0f, 0.0f});
}

void AbilityCardTxtInf::placeCompactCard(int slot, const Vec3Inf& pos, int card)
{
    placeCompactText(slot, pos, line(card, 1));
}

void AbilityCardTxtInf::placeCompactText(int slot, const Vec3Inf& pos, const char* text)
{
    // Callers pass their own slot number: anything but the box's sprites is
    // refused.
    if (slot < 0 || slot >= kSprites)
        return;
    SprtID& id = sprites[slot];
    place(id, pos.x, pos.y, pos.z);
    id.show();
    id.setRotationZ(kCompactTilt);
    id.setScale(kCompactScale, kCompactScale);
    if (SprtInf* s = id.get())
        s->blendMode = static_cast<uint8_t>(kCompactBlend);
    print(slot, kWhite, kFontCompact, text ? text : "");
}

void AbilityCardTxtInf::hideExtra()
{
    sprites[9].hide();
}

void AbilityCardTxtInf::showCompact()
{
    // This sweep hides the title too, so it has to be shown again below.
    for (int i = 0; i <= kLines; ++i)
        sprites[i].hide();
    sprites[0].show();
    sprites[kSummary].show();
    sprites[kSummary].setScale(kCompactScale, kCompactScale);
    sprites[9].hide();
}

void AbilityCardTxtInf::showDetailCompact()
{
    for (int i = 0; i <= kLines; ++i) {
        sprites[i].show();
        sprites[i].setScale(kCompactScale, kCompactScale);
    }
    sprites[kSummary].setScale(kCompactScale, kCompactScale);
    sprites[kSummary].hide();
    sprites[9].hide();
}

void AbilityCardTxtInf::hideBox()
{
    // Sprite 8 is left as it is.
    for (int i = 0; i <= kSummary; ++i)
        sprites[i].hide();
    sprites[9].hide();
}

void AbilityCardTxtInf::deleteBox()
{
    // This takes the compact cards' sprites as well, so createCompactSprites has to run again
    // before placeCompactText can show anything on them.
    for (SprtID& id : sprites)
        id.deleteSprt();
}

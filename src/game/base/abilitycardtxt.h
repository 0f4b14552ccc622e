// The ability cards' description texts and the box that shows them: one
// holder, made by the first ability task of the run (play needs it before
// any menu exists) and defined with the card menus in
// game/front/abilitycardtxt.cpp. The box's sprites come from the common
// sprite file ("text.anm"): 0 the frame with the card's title, 1 to 6 the
// description lines, 7 the summary, 8 and 9 the two compact cards of the
// versus character page.
#pragma once

#include "core/sprite/sprtinf.h"
#include "core/vecmath.h"
#include "game/base/abilitytext.h"

#include <cstdint>

class AbilityCardTxtInf {
public:
    static constexpr int kSprites = 10;
    static constexpr int kCompactSlots[2] = {8, 9};

    // Reads "ability.txt" and publishes the holder in g_abilityCardTxtInf.
    AbilityCardTxtInf();
    ~AbilityCardTxtInf();
    AbilityCardTxtInf(const AbilityCardTxtInf&) = delete;
    AbilityCardTxtInf& operator=(const AbilityCardTxtInf&) = delete;

    // Reads the file from the archive; a missing file leaves every text
    // empty. Always 0.
    int loadText();
    // Line 0..7 of a card; "" for an id outside the table or a bad line.
    const char* line(int card, int n) const;

    // Full: the frame at `pos` and the seven text sprites. Otherwise the frame
    // alone, 370 below, saying that the side holds nothing.
    void createBox(const Vec3Inf& pos, int full);
    // Fills the box for one card; the text column starts 310 below `pos`.
    void drawCardText(const Vec3Inf& pos, int card, int detail, int force);
    // The character page's two compact-card sprites (slots 8 and 9).
    void createCompactSprites();
    // A compact card in slot 8 or 9: tilted, shrunk, with the card's label.
    void placeCompactCard(int slot, const Vec3Inf& pos, int card);
    void placeCompactText(int slot, const Vec3Inf& pos, const char* text);
    void hideExtra();
    void showCompact();
    void showDetailCompact();
    void hideBox();
    void deleteBox();

    SprtID& sprite(int i) { return sprites[i]; }

    // What a box sprite was last given to show.
    struct Printed {
        char text[kAbilityTextBytes];
        int32_t font;
        uint32_t colour;
    };

    AbilityTextTable texts{};
    SprtID sprites[kSprites];
    Printed printed[kSprites]{};

private:
    void print(int i, uint32_t colour, int font, const char* text);
};

extern AbilityCardTxtInf* g_abilityCardTxtInf;

// The 48 bullet types: their scripts in "bullet.anm", their colours (the
// sprites a bullet's script selects, the cancel sprite and its tint), hit
// sizes, draw groups and cancel looks.
#include "game/field/bullet.h"

#include <array>

namespace {

// How a type's sixteen colour entries are made.
enum class Set : uint8_t { A, B, B33, C, D, E, F, G };

// A compact recipe for one type: colourEntry expands it into sixteen colour entries, and the set
// decides which fields are read. Sets C, E, F and G take their sprites from constants in the code,
// so editing the row's sprite changes nothing for them.
struct TypeRow {
    int16_t script;
    Set set;
    int16_t sprite;     // selection 0 of colour 0 (sets A, B)
    int16_t cancelBase; // set A; set D: the cancel script
    uint32_t dTint;     // set D
    float hitSize;
    int8_t drawGroup;
    int8_t cancelMode;
    int16_t extraScript;
};

// The position of a row is the type number that callers pass, so a row inserted in the middle
// renumbers all the types after it. The static_asserts below pin a few positions.
constexpr TypeRow kRows[BulletTypeTable::kTypes] = {
    {37, Set::A, 0, 164, 0, 2.4f, 5, 6, 114},
    {38, Set::A, 0, 164, 0, 2.4f, 5, 6, 114},
    {39, Set::A, 16, 212, 0, 2.4f, 5, 6, 114},
    {40, Set::A, 48, 212, 0, 2.0f, 5, 6, 114},
    {41, Set::A, 64, 212, 0, 4.0f, 3, 6, 0},
    {42, Set::A, 80, 212, 0, 4.0f, 3, 6, 0},
    {43, Set::A, 96, 212, 0, 4.0f, 3, 6, 0},
    {44, Set::A, 112, 212, 0, 4.0f, 3, 6, 0},
    {45, Set::A, 128, 212, 0, 2.4f, 4, 6, 0},
    {46, Set::A, 160, 212, 0, 2.4f, 4, 6, 0},
    {47, Set::A, 176, 212, 0, 2.4f, 4, 6, 0},
    {48, Set::A, 208, 212, 0, 2.8f, 3, 6, 0},
    {49, Set::A, 224, 212, 0, 2.4f, 4, 6, 0},
    {50, Set::A, 240, 212, 0, 2.4f, 4, 6, 0},
    {51, Set::A, 256, 212, 0, 2.4f, 4, 6, 0},
    {52, Set::A, 272, 212, 0, 2.4f, 4, 6, 0},
    {53, Set::A, 288, 212, 0, 4.0f, 3, 6, 0},
    {54, Set::E, 320, 0, 0, 4.0f, 3, 0, 0},
    {74, Set::B, 368, 0, 0, 8.5f, 1, 6, 0},
    {75, Set::B, 376, 0, 0, 8.5f, 1, 6, 0},
    {76, Set::B, 392, 0, 0, 7.0f, 2, 6, 0},
    {77, Set::B, 400, 0, 0, 6.0f, 2, 6, 0},
    {78, Set::B, 408, 0, 0, 7.0f, 2, 6, 0},
    {79, Set::B, 416, 0, 0, 7.0f, 1, 6, 0},
    {80, Set::B, 424, 0, 0, 7.0f, 1, 6, 0},
    {110, Set::D, -1, 266, 0xff80ff, 6.0f, 2, 7, 0},
    {111, Set::D, -1, 263, 0xff8080, 6.0f, 2, 8, 0},
    {112, Set::D, -1, 269, 0x8080ff, 4.0f, 2, 9, 0},
    {113, Set::D, -1, 278, 0xffff80, 4.0f, 2, 10, 0},
    {83, Set::B, 444, 0, 0, 10.0f, 1, 6, 0},
    {81, Set::B, 384, 0, 0, 7.0f, 1, 6, 0},
    {84, Set::B, 452, 0, 0, 4.0f, 3, 6, 0},
    {82, Set::C, 432, 0, 0, 14.0f, 0, 6, 0},
    {318, Set::B33, 548, 0, 0, 12.0f, 2, 6, 0},
    {109, Set::A, 468, 212, 0, 2.4f, 5, 6, 0},
    {55, Set::A, 144, 212, 0, 3.2f, 4, 6, 0},
    {56, Set::A, 192, 212, 0, 3.2f, 4, 6, 0},
    {57, Set::A, 304, 212, 0, 4.0f, 3, 6, 0},
    {161, Set::F, 352, 0, 0, 4.0f, 2, 6, 0},
    {320, Set::D, -1, 263, 0xff8080, 4.0f, 3, 6, 0},
    {321, Set::D, -1, 269, 0x8080ff, 4.0f, 3, 6, 0},
    {322, Set::D, -1, 278, 0xffff80, 4.0f, 3, 6, 0},
    {323, Set::D, -1, 266, 0xff80ff, 4.0f, 3, 6, 0},
    {324, Set::B, 568, 0, 0, 5.0f, 2, 6, 0},
    {327, Set::B, 580, 0, 0, 10.0f, 1, 6, 0},
    {328, Set::B, 588, 0, 0, 10.0f, 1, 6, 0},
    {329, Set::G, 596, 0, 0, 28.0f, 0, 6, 0},
    {330, Set::G, 596, 0, 0, 28.0f, 0, 6, 0},
};

// Selection 1 of set A by colour; neighbouring colours share a sprite, as colours 1 and 2 both
// give 324.
constexpr int16_t kSetASecond[16] = {323, 324, 324, 325, 325, 326, 326, 327,
                                     327, 328, 328, 328, 329, 329, 329, 330};
constexpr uint32_t kSetATints[16] = {0x808080, 0xff0000, 0xff8080, 0xff00ff, 0xff80ff, 0x0000ff,
                                     0x8080ff, 0x0080ff, 0x80d0ff, 0x00ff00, 0x80ff80, 0xd0ffd0,
                                     0xffff00, 0xffff80, 0xffd080, 0xffffff};
constexpr uint32_t kSetBTints[8] = {0x808080, 0xff8080, 0xff80ff, 0x8080ff,
                                    0x80d0ff, 0x80ff80, 0xffff80, 0xffffff};
constexpr uint32_t kSetCTints[4] = {0xff8080, 0x8080ff, 0x80ff80, 0xffff80};
constexpr BulletColourEntry kSetE[3] = {{{320, 329, 340}, 224, 0xff80ff},
                                        {{321, 330, 336}, 212, 0x808080},
                                        {{322, 324, 337}, 215, 0xff0000}};
// Small numbers stored in the tint field as they are, where sets A to E store 0xRRGGBB values.
constexpr uint32_t kSetGTints[4] = {2, 6, 10, 13};

// Gives the entry of colour c, which must be 0..15 because set A indexes its tables without a
// check. A colour past the end of a shorter set gets the default entry.
constexpr BulletColourEntry colourEntry(const TypeRow& r, int c)
{
    switch (r.set) {
    case Set::A:
        // Each colour moves the cancel script on by three. Type 2, colour 5: sprites 16 + 5 = 21,
        // 326 and 336 + 5 = 341, cancel script 212 + 15 = 227, tint 0x0000ff.
        return {{r.sprite + c, kSetASecond[c], 336 + c}, r.cancelBase + 3 * c, kSetATints[c]};
    case Set::B:
    case Set::B33:
        if (c >= 8)
            return {};
        // B33 differs from B just in selection 1, which stays 0. Type 18, colour 2 gives sprites
        // 370, 325 and 0, cancel script 266 and tint 0xff80ff.
        return {{r.sprite + c, r.set == Set::B33 ? 0 : 323 + c, 0}, 260 + 3 * c, kSetBTints[c]};
    case Set::C:
        if (c >= 4)
            return {};
        return {{432 + c, 0, 0}, 284 + 3 * c, kSetCTints[c]};
    case Set::D:
        // Here cancelBase is the finished script number, not a base to count from. The -1 in
        // selection 0 also tells bulletColourEntrySprite to translate nothing for this type.
        if (c == 0)
            return {{-1, -1, 0}, r.cancelBase, r.dTint};
        return {{-1, -1, -1}, 0, 0};
    case Set::E:
        return c < 3 ? kSetE[c] : BulletColourEntry{};
    case Set::F:
        // The tint word holds the colour number itself: colour 4 gives sprites 356, -1 and 340,
        // cancel script 224 and tint 4.
        return {{352 + c, -1, 336 + c}, 212 + 3 * c, static_cast<uint32_t>(c)};
    case Set::G:
        if (c >= 4)
            return {};
        return {{596 + c, 0, 0}, 284 + 3 * c, kSetGTints[c]};
    }
    return {};
}

// The word no operation reads, graded by the hit size.
constexpr int32_t spareWord(float hitSize)
{
    // The limits are inclusive and tested upwards: 2.8 gives 6, 3.2 and 4.0 give 8, 8.5 gives 12,
    // 14.0 gives 30 and 28.0 gives 60.
    return hitSize <= 2.8f    ? 6
           : hitSize <= 4.0f  ? 8
           : hitSize <= 8.5f  ? 12
           : hitSize <= 14.0f ? 30
                              : 60;
}

constexpr std::array<BulletTypeTable, BulletTypeTable::kTypes> buildTable()
{
    std::array<BulletTypeTable, BulletTypeTable::kTypes> t{};
    for (int i = 0; i < BulletTypeTable::kTypes; ++i) {
        const TypeRow& r = kRows[i];
        t[i].script = r.script;
        for (int c = 0; c < BulletTypeTable::kColours; ++c)
            t[i].colours[c] = colourEntry(r, c);
        t[i].hitSize = r.hitSize;
        t[i].drawGroup = r.drawGroup;
        t[i].cancelMode = r.cancelMode;
        t[i].spare = spareWord(r.hitSize);
        t[i].extraScript = r.extraScript;
    }
    return t;
}

// Built at compile time, so the records can be read during static initialisation, and a pointer
// from bulletTypeRecord stays valid for the whole run.
constexpr std::array<BulletTypeTable, BulletTypeTable::kTypes> kTable = buildTable();

static_assert(kTable[33].colours[2].sprites[1] == 0 && kTable[18].colours[2].sprites[1] == 325);
static_assert(kTable[25].colours[0].cancelScript == 266 && kTable[25].colours[1].sprites[2] == -1);
// The last colour checks the step of three: 15 * 3 = 45.
static_assert(kTable[0].colours[15].cancelScript == 164 + 45);

} // namespace

// Null for a type outside 0..47; the look-ups below turn that null into their own "no such type"
// result.
const BulletTypeTable* bulletTypeRecord(int type)
{
    return type >= 0 && type < BulletTypeTable::kTypes ? &kTable[type] : nullptr;
}

float bulletTypeHitSize(int type)
{
    const BulletTypeTable* t = bulletTypeRecord(type);
    return t ? t->hitSize : 0.0f;
}

int bulletTypeScript(int type)
{
    const BulletTypeTable* t = bulletTypeRecord(type);
    return t ? t->script : -1;
}

// Checks the ranges and not the entry: type 18 has eight colours of its own, yet colour 12 passes
// and names a default entry.
bool isBulletLook(int type, int colour)
{
    return bulletTypeRecord(type) && colour >= 0 && colour < BulletTypeTable::kColours;
}

// Translates a script's number n through the colour entry; a number that cannot be translated
// comes back unchanged.
int bulletColourEntrySprite(const BulletTypeTable* t, int colour, int n)
{
    // Set D types stop here for n = 3 and 4 too, so type 25 with n = 3 returns 3 and not its
    // cancel script 266.
    if (!t || t->colours[0].sprites[0] < 0 || colour < 0 || colour >= BulletTypeTable::kColours)
        return n;
    // The entry has five words: three sprites, the cancel script and the tint.
    const BulletColourEntry& c = t->colours[colour];
    switch (n) {
    case 0:
    case 1:
    case 2:
        // The result can be -1, as for selection 1 of type 38 (set F).
        return c.sprites[n];
    case 3:
        return c.cancelScript;
    case 4:
        return static_cast<int>(c.tint);
    default:
        return n;
    }
}

// The owner is cast without a check of its kind, so the sprite must belong to a bullet or have no
// owner; without one, n comes back as it is.
int bulletColourSprite(SprtInf* s, int n)
{
    const BulletDataInf* b = s ? static_cast<const BulletDataInf*>(s->owner) : nullptr;
    return b ? bulletColourEntrySprite(b->typeRecord, b->colour, n) : n;
}

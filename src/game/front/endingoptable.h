// The ending script's instruction set as data: every opcode's number, name,
// argument forms and what the ending player does with it. The player
// (ending.cpp), the file check (endingformat.cpp), the ending writer
// (tools/writers/endingwriter) and the tests read this table; no other file
// lists ending opcodes.
//
// A record is a u16 time, a u8 opcode, a u8 argument size and the arguments
// from byte 4. Argument forms, one letter per argument:
//   i   an i32
//   s   a scrambled, zero-terminated Shift-JIS text (the rest of the record)
//   n   a plain, zero-terminated file or track name (the rest of the record)
// Opcodes 0 to 2 and every opcode above the table end the script.
//
// Portable: no platform headers, so tools and native builds can read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum EndingOp : uint8_t {
    kEndingOpEnd = 0,
    kEndingOpEnd1 = 1,
    kEndingOpEnd2 = 2,
    kEndingOpText = 3,
    kEndingOpHideText = 4,
    kEndingOpWait = 5,
    kEndingOpWaitPage = 6,
    kEndingOpLoadPictures = 7,
    kEndingOpPicture = 8,
    kEndingOpColour = 9,
    kEndingOpMusic = 10,
    kEndingOpFadeMusic = 11,
    kEndingOpStaffRoll = 12,
    kEndingOpFadeOut = 13,
    kEndingOpFadeIn = 14,
    kEndingOpPicture1 = 15,
    kEndingOpPicture2 = 16,
    kEndingOpPicture3 = 17,
};

// The first opcode past the table: it and every one above end the script.
constexpr int kEndingOpCount = 18;

// What the player does with an opcode: one handler per kind.
enum class EndingOpKind : uint8_t {
    End,
    Text,     // a line of text (3)
    HideText, // every line fades (4)
    Wait,     // 5; 6 also starts a new page
    Load,     // a picture file into one of the four slots (7)
    Picture,  // a picture sprite (8), or one only at difficulty 1, 2 or 3 (15-17)
    Colour,
    Music,     // play a track (10) or fade it out (11)
    StaffRoll, // on to "staff.msg" (12)
    Screen,    // a full-screen fade (13, 14)
    Count,
};

struct EndingOpInfo {
    EndingOp op;
    const char* name;
    const char* args; // one form letter per argument
    EndingOpKind kind;
};

inline constexpr EndingOpInfo kEndingOps[] = {
    {kEndingOpEnd, "end", "", EndingOpKind::End},
    {kEndingOpEnd1, "end1", "", EndingOpKind::End},
    {kEndingOpEnd2, "end2", "", EndingOpKind::End},
    {kEndingOpText, "text", "s", EndingOpKind::Text},
    {kEndingOpHideText, "hidetext", "", EndingOpKind::HideText},
    {kEndingOpWait, "wait", "i", EndingOpKind::Wait},
    {kEndingOpWaitPage, "waitpage", "i", EndingOpKind::Wait},
    {kEndingOpLoadPictures, "load", "in", EndingOpKind::Load},
    {kEndingOpPicture, "picture", "iii", EndingOpKind::Picture},
    {kEndingOpColour, "colour", "i", EndingOpKind::Colour},
    {kEndingOpMusic, "music", "n", EndingOpKind::Music},
    {kEndingOpFadeMusic, "fademusic", "", EndingOpKind::Music},
    {kEndingOpStaffRoll, "staffroll", "", EndingOpKind::StaffRoll},
    {kEndingOpFadeOut, "fadeout", "i", EndingOpKind::Screen},
    {kEndingOpFadeIn, "fadein", "i", EndingOpKind::Screen},
    {kEndingOpPicture1, "picture1", "iii", EndingOpKind::Picture},
    {kEndingOpPicture2, "picture2", "iii", EndingOpKind::Picture},
    {kEndingOpPicture3, "picture3", "iii", EndingOpKind::Picture},
};
static_assert(sizeof(kEndingOps) / sizeof(kEndingOps[0]) == kEndingOpCount);

// The bounds the player's tables set on the arguments, checked at load.
constexpr int kEndingPictureFiles = 4; // loaded into the sprite slots 48 to 51
constexpr int kEndingFirstSlot = 48;
constexpr int kEndingPictures = 16;
constexpr int kEndingLines = 5;
// A name argument, its terminating zero included, fits this.
constexpr size_t kEndingNameBuffer = 64;

// Bytes one argument form takes in a record at least.
constexpr size_t endingFormSize(char form)
{
    return form == 's' || form == 'n' ? 1 : 4;
}

// Lookups; null when the table has no such opcode.
constexpr const EndingOpInfo* endingOpInfo(int op)
{
    return op >= 0 && op < kEndingOpCount ? &kEndingOps[op] : nullptr;
}
constexpr const EndingOpInfo* endingOpInfo(std::string_view name)
{
    for (const EndingOpInfo& o : kEndingOps)
        if (name == o.name)
            return &o;
    return nullptr;
}

// Whether a record of `op` ends the script.
constexpr bool endingOpEnds(int op)
{
    const EndingOpInfo* o = endingOpInfo(op);
    return !o || o->kind == EndingOpKind::End;
}

// The argument bytes a record of `op` needs at least.
constexpr size_t endingMinArgs(int op)
{
    size_t n = 0;
    if (const EndingOpInfo* o = endingOpInfo(op))
        for (const char* a = o->args; *a; ++a)
            n += endingFormSize(*a);
    return n;
}

// The difficulty a picture opcode asks for: 1 to 3, or 0 for any.
constexpr int endingPictureDifficulty(int op)
{
    return op >= kEndingOpPicture1 && op <= kEndingOpPicture3 ? op - kEndingOpPicture1 + 1 : 0;
}

constexpr bool endingTableInOrder()
{
    for (int i = 0; i < kEndingOpCount; ++i)
        if (kEndingOps[i].op != i)
            return false;
    return true;
}
static_assert(endingTableInOrder(), "the table is indexed by opcode");

// The dialogue script's instruction set as data: every opcode's number, name,
// argument forms and what the dialogue player does with it. The player
// (game/match/msg.cpp), the file check (msgformat.cpp), the .msg writer
// (tools/writers/msgwriter) and the tests read this table; no other file lists
// dialogue opcodes.
//
// A record is a u16 time, a u8 opcode, a u8 argument size and the arguments
// from byte 4. Argument forms, one letter per argument:
//   i   an i32
//   f   a float
//   b   one byte
//   s   a scrambled, zero-terminated Shift-JIS text (the rest of the record)
//   *   any bytes (the record's size says how many)
// Opcodes the table does not list do nothing and are stepped over by their
// size.
//
// Portable: no platform headers, so tools and native builds can read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum MsgOp : uint8_t {
    kMsgOpEnd = 0,
    kMsgOpPortraitLeft = 1,
    kMsgOpPortraitRight = 2,
    kMsgOpNop = 3,
    kMsgOpEndLeft = 4,
    kMsgOpEndRight = 5,
    kMsgOpClearBox = 6,
    kMsgOpLeftTalks = 7,
    kMsgOpRightTalks = 8,
    kMsgOpNarration = 9,
    kMsgOpSkippable = 10,
    kMsgOpWait = 11,
    kMsgOpSignal = 12,
    kMsgOpFaceLeft = 13,
    kMsgOpFaceRight = 14,
    kMsgOpLine0 = 15,
    kMsgOpLine1 = 16,
    kMsgOpNextLine = 17,
    kMsgOpCloseBox = 18,
    kMsgOpMusic = 19,
    kMsgOpTitle = 20,
    kMsgOpEndStage = 21,
    kMsgOpFadeMusic = 22,
    kMsgOpPopLeft = 23,
    kMsgOpPopRight = 24,
    kMsgOpLineOffset = 25,
    kMsgOpSecondFont = 26,
    kMsgOpFadeMusicFor = 27,
    kMsgOpTextPos = 28,
    kMsgOpVariant = 29,
    kMsgOpNop30 = 30,
    kMsgOpNop31 = 31,
    kMsgOpBoxStyle = 32,
    kMsgOpDim = 33,
    kMsgOpLight = 34,
    kMsgOpPending = 35,
    kMsgOpHold = 36,
    kMsgOpExtra = 37,
    kMsgOpNoBox = 38,
    kMsgOpEndExtra = 39,
    kMsgOpLine2 = 40,
    kMsgOpLine3 = 41,
    kMsgOpWinnerTalks = 42,
    kMsgOpLoserTalks = 43,
    kMsgOpLeftAnchor = 44,
    kMsgOpRightAnchor = 45,
    kMsgOpFaceWinner = 46,
    kMsgOpFaceLoser = 47,
    kMsgOpPortraitWinner = 48,
    kMsgOpPortraitLoser = 49,
    kMsgOpEndWinner = 50,
    kMsgOpEndLoser = 51,
    kMsgOpBackdrops = 52,
    kMsgOpLeave = 53,
    kMsgOpReturn = 54,
    kMsgOpBoss = 55,
    kMsgOpHudSprite = 56,
};

// The first opcode that does nothing.
constexpr int kMsgOpCount = 57;

// What the player does with an opcode: one handler per kind.
enum class MsgOpKind : uint8_t {
    End,
    Portrait,    // create a portrait (1, 2, 48, 49)
    PortraitEnd, // end a portrait (4, 5, 50, 51)
    Nothing,
    Box,     // clear (6) or close (18) the box
    Speaker, // who talks (7, 8, 9, 38, 42, 43) and the box style (32)
    Wait,
    Flag,       // skippable (10), second font (26), colour variant (29)
    Signal,     // for the enemy scripts
    Expression, // 13, 14, 46, 47
    Text,       // 15, 16, 17, 40, 41
    Music,      // 19, 22, 27
    Sprite,     // the title (20), the HUD's pending (35) and slot (56), the extra (37, 39)
    StageEnd,
    PortraitSignal, // interrupts to portraits (23, 24, 33, 34)
    Placement,      // line offsets (25), text position (28), anchors (44, 45)
    Hold,
    Field, // backdrops (52), side 1 leaves (53) or returns (54), the boss (55)
    Count,
};

struct MsgOpInfo {
    MsgOp op;
    const char* name;
    const char* args; // one form letter per argument
    MsgOpKind kind;
};

inline constexpr MsgOpInfo kMsgOps[] = {
    {kMsgOpEnd, "end", "", MsgOpKind::End},
    {kMsgOpPortraitLeft, "portraitleft", "i", MsgOpKind::Portrait},
    {kMsgOpPortraitRight, "portraitright", "i", MsgOpKind::Portrait},
    {kMsgOpNop, "nop", "*", MsgOpKind::Nothing},
    {kMsgOpEndLeft, "endleft", "i", MsgOpKind::PortraitEnd},
    {kMsgOpEndRight, "endright", "i", MsgOpKind::PortraitEnd},
    {kMsgOpClearBox, "clearbox", "", MsgOpKind::Box},
    {kMsgOpLeftTalks, "left", "i", MsgOpKind::Speaker},
    {kMsgOpRightTalks, "right", "i", MsgOpKind::Speaker},
    {kMsgOpNarration, "narration", "", MsgOpKind::Speaker},
    {kMsgOpSkippable, "skippable", "b", MsgOpKind::Flag},
    {kMsgOpWait, "wait", "i", MsgOpKind::Wait},
    {kMsgOpSignal, "signal", "", MsgOpKind::Signal},
    {kMsgOpFaceLeft, "faceleft", "ii", MsgOpKind::Expression},
    {kMsgOpFaceRight, "faceright", "ii", MsgOpKind::Expression},
    {kMsgOpLine0, "line0", "s", MsgOpKind::Text},
    {kMsgOpLine1, "line1", "s", MsgOpKind::Text},
    {kMsgOpNextLine, "text", "s", MsgOpKind::Text},
    {kMsgOpCloseBox, "closebox", "", MsgOpKind::Box},
    {kMsgOpMusic, "music", "i", MsgOpKind::Music},
    {kMsgOpTitle, "title", "", MsgOpKind::Sprite},
    {kMsgOpEndStage, "endstage", "", MsgOpKind::StageEnd},
    {kMsgOpFadeMusic, "fademusic", "", MsgOpKind::Music},
    {kMsgOpPopLeft, "popleft", "", MsgOpKind::PortraitSignal},
    {kMsgOpPopRight, "popright", "", MsgOpKind::PortraitSignal},
    {kMsgOpLineOffset, "lineoffset", "i", MsgOpKind::Placement},
    {kMsgOpSecondFont, "secondfont", "", MsgOpKind::Flag},
    {kMsgOpFadeMusicFor, "fademusicfor", "f", MsgOpKind::Music},
    {kMsgOpTextPos, "textpos", "ff", MsgOpKind::Placement},
    {kMsgOpVariant, "variant", "i", MsgOpKind::Flag},
    {kMsgOpNop30, "nop30", "*", MsgOpKind::Nothing},
    {kMsgOpNop31, "nop31", "*", MsgOpKind::Nothing},
    {kMsgOpBoxStyle, "boxstyle", "i", MsgOpKind::Speaker},
    {kMsgOpDim, "dim", "ii", MsgOpKind::PortraitSignal},
    {kMsgOpLight, "light", "ii", MsgOpKind::PortraitSignal},
    {kMsgOpPending, "pending", "", MsgOpKind::Sprite},
    {kMsgOpHold, "hold", "", MsgOpKind::Hold},
    {kMsgOpExtra, "extra", "", MsgOpKind::Sprite},
    {kMsgOpNoBox, "nobox", "", MsgOpKind::Speaker},
    {kMsgOpEndExtra, "endextra", "", MsgOpKind::Sprite},
    {kMsgOpLine2, "line2", "s", MsgOpKind::Text},
    {kMsgOpLine3, "line3", "s", MsgOpKind::Text},
    {kMsgOpWinnerTalks, "winner", "i", MsgOpKind::Speaker},
    {kMsgOpLoserTalks, "loser", "i", MsgOpKind::Speaker},
    {kMsgOpLeftAnchor, "leftanchor", "ff", MsgOpKind::Placement},
    {kMsgOpRightAnchor, "rightanchor", "ff", MsgOpKind::Placement},
    {kMsgOpFaceWinner, "facewinner", "ii", MsgOpKind::Expression},
    {kMsgOpFaceLoser, "faceloser", "ii", MsgOpKind::Expression},
    {kMsgOpPortraitWinner, "portraitwinner", "i", MsgOpKind::Portrait},
    {kMsgOpPortraitLoser, "portraitloser", "i", MsgOpKind::Portrait},
    {kMsgOpEndWinner, "endwinner", "i", MsgOpKind::PortraitEnd},
    {kMsgOpEndLoser, "endloser", "i", MsgOpKind::PortraitEnd},
    {kMsgOpBackdrops, "backdrops", "", MsgOpKind::Field},
    {kMsgOpLeave, "leave", "", MsgOpKind::Field},
    {kMsgOpReturn, "return", "", MsgOpKind::Field},
    {kMsgOpBoss, "boss", "", MsgOpKind::Field},
    {kMsgOpHudSprite, "hudsprite", "", MsgOpKind::Sprite},
};
static_assert(sizeof(kMsgOps) / sizeof(kMsgOps[0]) == kMsgOpCount);

// Bytes one argument form takes in a record at least.
constexpr size_t msgFormSize(char form)
{
    return form == 'b' || form == 's' ? 1 : form == '*' ? 0 : 4;
}

// Lookups; null when the table has no such opcode.
constexpr const MsgOpInfo* msgOpInfo(int op)
{
    return op >= 0 && op < kMsgOpCount ? &kMsgOps[op] : nullptr;
}
constexpr const MsgOpInfo* msgOpInfo(std::string_view name)
{
    for (const MsgOpInfo& o : kMsgOps)
        if (name == o.name)
            return &o;
    return nullptr;
}

// The argument bytes a record of `op` needs at least.
constexpr size_t msgMinArgs(int op)
{
    size_t n = 0;
    if (const MsgOpInfo* o = msgOpInfo(op))
        for (const char* a = o->args; *a; ++a)
            n += msgFormSize(*a);
    return n;
}

constexpr bool msgTableInOrder()
{
    for (int i = 0; i < kMsgOpCount; ++i)
        if (kMsgOps[i].op != i)
            return false;
    return true;
}
static_assert(msgTableInOrder(), "the table is indexed by opcode");

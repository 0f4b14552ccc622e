// The stage script's instruction set as data: every opcode's number, name,
// argument forms and what the machine does with it. The stage background
// (background.cpp), the file check (stdformat.cpp), the .std writer and its
// assembler (tools/writers/stdwriter.cpp) and the tests read this table; no
// other file lists stage opcodes.
//
// A record is an i32 time, an i16 opcode, an i16 size (header included) and
// the arguments from byte 8. Argument forms, one letter per argument:
//   i   an i32
//   x   an i32 the machine does not read
//   f   a float
//   u   a packed ARGB colour (u32)
//   k   a colour as four bytes in memory order (blue, green, red, alpha)
//   b   one byte
//   o   a record offset from the script start (jump target)
//   t   a stage time
//   l   a label number
//   *   any bytes (the record's size says how many)
// Opcodes the table does not list are stepped over by their size.
//
// Portable: no platform headers, so tools and native builds can read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum StdOp : int16_t {
    kStdOpStop = 0,
    kStdOpJump = 1,
    kStdOpPos = 2,
    kStdOpPosTo = 3,
    kStdOpFacing = 4,
    kStdOpFacingTo = 5,
    kStdOpUp = 6,
    kStdOpFov = 7,
    kStdOpFog = 8,
    kStdOpFogTo = 9,
    kStdOpPosCurve = 10,
    kStdOpFacingCurve = 11,
    kStdOpEffect = 12,
    kStdOpClearColor = 13,
    kStdOpSprite = 14,
    kStdOpNop = 15,
    kStdOpLabel = 16,
    kStdOpMesh = 17,
    kStdOpUpTo = 18,
    kStdOpInterrupt = 19,
    kStdOpDrawDistance = 20,
    kStdOpFovTo = 21,
};

// The first opcode that the machine steps over by its size.
constexpr int kStdOpCount = 22;

// What the machine does with an opcode: one handler per kind.
enum class StdOpKind : uint8_t {
    Stop,        // stay on this record; the stage time stands still
    Jump,        // go to a record and set the stage time
    CameraSet,   // position, facing, up or field of view at once
    CameraMove,  // the same through an interpolator
    CameraCurve, // position or facing along a curve
    Fog,
    FogFade,
    Effect, // camera sway mode
    ClearColor,
    Sprite, // one of the eight stage sprites
    Nothing,
    Mesh,
    Interrupt,
    DrawDistance,
    Count,
};

struct StdOpInfo {
    StdOp op;
    const char* name;
    const char* args; // one form letter per argument
    StdOpKind kind;
};

inline constexpr StdOpInfo kStdOps[] = {
    {kStdOpStop, "stop", "", StdOpKind::Stop},
    {kStdOpJump, "jump", "ot", StdOpKind::Jump},
    {kStdOpPos, "pos", "fff", StdOpKind::CameraSet},
    {kStdOpPosTo, "posto", "iifff", StdOpKind::CameraMove},
    {kStdOpFacing, "facing", "fff", StdOpKind::CameraSet},
    {kStdOpFacingTo, "facingto", "iifff", StdOpKind::CameraMove},
    {kStdOpUp, "up", "fff", StdOpKind::CameraSet},
    {kStdOpFov, "fov", "f", StdOpKind::CameraSet},
    {kStdOpFog, "fog", "uff", StdOpKind::Fog},
    {kStdOpFogTo, "fogto", "iikff", StdOpKind::FogFade},
    {kStdOpPosCurve, "poscurve", "ixfffffffff", StdOpKind::CameraCurve},
    {kStdOpFacingCurve, "facingcurve", "ixfffffffff", StdOpKind::CameraCurve},
    {kStdOpEffect, "effect", "b", StdOpKind::Effect},
    {kStdOpClearColor, "clearcolor", "u", StdOpKind::ClearColor},
    {kStdOpSprite, "sprite", "iii", StdOpKind::Sprite},
    {kStdOpNop, "nop", "*", StdOpKind::Nothing},
    {kStdOpLabel, "label", "l", StdOpKind::Nothing},
    {kStdOpMesh, "mesh", "i", StdOpKind::Mesh},
    {kStdOpUpTo, "upto", "iifff", StdOpKind::CameraMove},
    {kStdOpInterrupt, "interrupt", "i", StdOpKind::Interrupt},
    {kStdOpDrawDistance, "distance", "f", StdOpKind::DrawDistance},
    {kStdOpFovTo, "fovto", "iif", StdOpKind::CameraMove},
};

// Bytes one argument form takes in a record.
constexpr size_t stdFormSize(char form)
{
    return form == 'b' ? 1 : form == '*' ? 0 : 4;
}

// Lookups; null when the table has no such opcode.
constexpr const StdOpInfo* stdOpInfo(int op)
{
    for (const StdOpInfo& o : kStdOps)
        if (o.op == op)
            return &o;
    return nullptr;
}
constexpr const StdOpInfo* stdOpInfo(std::string_view name)
{
    for (const StdOpInfo& o : kStdOps)
        if (name == o.name)
            return &o;
    return nullptr;
}

// The size a record of `op` needs at least: its header and its arguments.
constexpr size_t stdMinRecordSize(int op)
{
    size_t n = 8;
    if (const StdOpInfo* o = stdOpInfo(op))
        for (const char* a = o->args; *a; ++a)
            n += stdFormSize(*a);
    return n;
}

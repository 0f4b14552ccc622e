// The lasers' messages, as the log keeps them; the readable text stands above
// each. Everything the lasers log is here (the missing bullet file's message
// is the bullets' own, game/field/bulletmsg.h).
#pragma once

// "laser of kind %d with bullet type %d colour %d does not exist: not made"
inline constexpr char kMsgLaserLook[] =
    "laser of kind %d with bullet type %d colour %d does not exist: not made\r\n";
// "curved laser of %d points refused: 2 to 512 points"
inline constexpr char kMsgLaserPoints[] = "curved laser of %d points refused: 2 to 512 points\r\n";
// "laser change of look to bullet type %d refused: no such type"
inline constexpr char kMsgLaserChangeLook[] =
    "laser change of look to bullet type %d refused: no such type\r\n";

// The bullet pool's messages, as the log keeps them (Shift-JIS); the readable
// text stands above each. Everything the bullets log is here.
#pragma once

// "敵弾データが見つかりません。データが壊れています"
inline constexpr char kMsgBulletFileMissing[] =
    "\x93\x47\x92\x65\x83\x66\x81\x5b\x83\x5e\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82"
    "\xb9\x82\xf1\x81\x42\x83\x66\x81\x5b\x83\x5e\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc"
    "\x82\xb7\r\n";
// "bullet type %d colour %d does not exist: nothing fired or changed"
inline constexpr char kMsgBulletLook[] =
    "bullet type %d colour %d does not exist: nothing fired or changed\r\n";
// "bullets firing bullets nested deeper than %d: the deeper patterns fire nothing"
inline constexpr char kMsgBulletFireDepth[] =
    "bullets firing bullets nested deeper than %d: the deeper patterns fire nothing\r\n";

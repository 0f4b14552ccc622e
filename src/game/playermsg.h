// The player task's messages, as the log keeps them (Shift-JIS); the readable
// text stands above each.
#pragma once

// "自機データが見つかりません。データが壊れています"
inline constexpr char kMsgPlayerDataMissing[] =
    "\x8e\xa9\x8b\x40\x83\x66\x81\x5b\x83\x5e\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82"
    "\xb9\x82\xf1\x81\x42\x83\x66\x81\x5b\x83\x5e\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc"
    "\x82\xb7\r\n";
// "shot table %s refused: %s"
inline constexpr char kMsgShotTableRefused[] = "shot table %s refused: %s\r\n";

// The stage background's messages, as the log keeps them (Shift-JIS); the
// readable text stands above each. Everything the stage background logs is
// here.
#pragma once

// "ステージデータが見つかりません。データが壊れています"
inline constexpr char kMsgStageMissing[] =
    "\x83\x58\x83\x65\x81\x5b\x83\x57\x83\x66\x81\x5b\x83\x5e\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82"
    "\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42\x83\x66\x81\x5b\x83\x5e\x82\xaa\x89\xf3\x82\xea\x82\xc4"
    "\x82\xa2\x82\xdc\x82\xb7\r\n";
// "ステージデータが読み込めません。データが壊れています"
inline constexpr char kMsgStageUnreadable[] =
    "\x83\x58\x83\x65\x81\x5b\x83\x57\x83\x66\x81\x5b\x83\x5e\x82\xaa\x93\xc7\x82\xdd\x8d\x9e\x82"
    "\xdf\x82\xdc\x82\xb9\x82\xf1\x81\x42\x83\x66\x81\x5b\x83\x5e\x82\xaa\x89\xf3\x82\xea\x82\xc4"
    "\x82\xa2\x82\xdc\x82\xb7\r\n";
// "%s: %s"
inline constexpr char kMsgStageReason[] = "%s: %s\r\n";
// "%s: the stage script ran %d records in one frame at offset %d and stops there"
inline constexpr char kMsgStageRunaway[] =
    "%s: the stage script ran %d records in one frame at offset %d and stops there\r\n";

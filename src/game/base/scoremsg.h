// The score file's messages to the user, as the log keeps them (Shift-JIS); the
// readable text stands above each.
#pragma once

// "error : スコアファイルが書き込めない"
inline constexpr char kMsgScoreWriteFailed[] =
    "error : "
    "\x83X\x83R\x83\x41\x83t\x83@"
    "\x83\x43\x83\x8b\x82\xaa\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xc8\x82\xa2\n";
// "error : スコアファイルが壊れています : %s (%s)"
inline constexpr char kMsgScoreDamaged[] =
    "error : "
    "\x83X\x83R\x83\x41\x83t\x83@"
    "\x83\x43\x83\x8b\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7 : %s (%s)\n";
// "  %s を %s から読みました"
inline constexpr char kMsgScoreChunksFrom[] =
    "  %s \x82\xf0 %s \x82\xa9\x82\xe7\x93\xc7\x82\xdd\x82\xdc\x82\xb5\x82\xbd\n";
// "初期値"
inline constexpr char kMsgScoreDefaults[] = "\x8f\x89\x8a\xfa\x92l";
// "  元のファイルを %s に残しました"
inline constexpr char kMsgScoreKept[] = "  \x8c\xb3\x82\xcc\x83t\x83@\x83\x43\x83\x8b\x82\xf0 %s "
                                        "\x82\xc9\x8e\x63\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";
// "  元のファイルを残せませんでした"
inline constexpr char kMsgScoreNotKept[] =
    "  "
    "\x8c\xb3\x82\xcc\x83t\x83@"
    "\x83\x43\x83\x8b\x82\xf0\x8e\x63\x82\xb9\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n";

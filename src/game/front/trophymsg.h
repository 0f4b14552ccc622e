// The achievement pop-up's texts (Shift-JIS); the readable text stands above
// each.
#pragma once

// "『%s』"
inline constexpr char kMsgTrophyNameLine[] = "\x81w%s\x81x";
// "の実績を手に入れた"
inline constexpr char kMsgTrophyEarnedLine[] =
    "\x82\xcc\x8e\xc0\x90\xd1\x82\xf0\x8e\xe8\x82\xc9\x93\xfc\x82\xea\x82\xbd";

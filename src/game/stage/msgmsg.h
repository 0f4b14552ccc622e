// The dialogue files' messages, as the log keeps them; the readable text
// stands above each. A damaged file logs the game's data-damage message
// (game/base/gamemsg.h) first, then the reason.
#pragma once

// "%s: %s"
inline constexpr char kMsgDialogueReason[] = "%s: %s\r\n";

// The script machine's messages to the user, as the log keeps them (Shift-JIS); the
// readable text stands above each. Everything the subsystem logs is here.
#pragma once

// "script %s, sub %s: %s (offset %d)"
inline constexpr char kMsgScriptFault[] = "script %s, sub %s: %s (offset %d)\r\n";
// "script file %s: the store is full (%d files)"
inline constexpr char kMsgScriptStoreFull[] = "script file %s: the store is full (%d files)\r\n";
// "script file %s is damaged: %s"
inline constexpr char kMsgScriptDamaged[] = "script file %s is damaged: %s\r\n";

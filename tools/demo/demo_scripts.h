#pragma once
// The demo data set's enemy script files: "pl00.ecl" to "pl18.ecl", the
// main script files of the first two characters, and "common.ecl", which
// both include. Their subs run every built-in instruction of the script
// machine. The two main files also name the enemies' sprite file and include
// their side's stage file, whose subs are the enemies' (demo_enemies.h).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ArchiveWriter;

// The files by name, built; a file whose text failed to assemble is empty.
std::vector<std::pair<std::string, std::vector<uint8_t>>> demoScriptFiles();
// "pl02.ecl" to "pl18.ecl": the rivals of the other characters, each with its
// main sub and the "MsgBoss" a dialogue calls; they include the first two
// characters' stage files in turn.
std::vector<std::pair<std::string, std::vector<uint8_t>>> demoRivalScriptFiles();
void addDemoScriptMembers(ArchiveWriter& archive);

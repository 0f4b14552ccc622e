#pragma once
// The demo data set's charge gauge file "aura.anm": the gauge frame with its
// bars and level markers, the charge effect, the charge tip, the bomb mark
// and the aura cut-ins.

#include <cstdint>
#include <string>
#include <vector>

class ArchiveWriter;

// The script text of script n of "aura.anm".
std::string demoAuraScript(int n);
std::vector<uint8_t> demoAuraAnm();
constexpr int kDemoAuraScripts = 30;

void addDemoAuraMembers(ArchiveWriter& archive);

// The demo data set's "network.anm": the online task's five status rows.
#pragma once

#include <cstdint>
#include <vector>

class ArchiveWriter;

std::vector<uint8_t> demoNetworkAnm();

void addDemoNetworkMembers(ArchiveWriter& archive);

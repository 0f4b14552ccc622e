#pragma once
// The demo data set: every file the engine asks for, made by the writers.

#include <string>

class ArchiveWriter;

// Adds the demo members to an archive.
void addDemoMembers(ArchiveWriter& archive);

// Writes "vemo.dat" into `folder`; false on failure.
bool writeDemoData(const std::string& folder);

#pragma once
// The demo data set's sprite files.

class ArchiveWriter;

// "sig.anm" (the loading picture).
void addDemoSpriteMembers(ArchiveWriter& archive);

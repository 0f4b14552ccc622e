#pragma once
// The demo data set's sprite files.

class ArchiveWriter;

// "sig.anm" (the loading picture) and "text.anm" (the supervisor's sprite
// file with its two off-screen surfaces and the screen-frame scripts).
void addDemoSpriteMembers(ArchiveWriter& archive);

#pragma once
// The demo data set's screen file "text.anm": the two off-screen surfaces,
// the screen frame at the three display scales, the dialogue and ending line
// sprites and the scene transition.

class ArchiveWriter;

void addDemoScreenMembers(ArchiveWriter& archive);

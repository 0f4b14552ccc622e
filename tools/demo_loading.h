#pragma once
// The demo data set's files of the loading screen: the loading picture
// "sig.anm", and placeholders of the sprite files it loads for later scenes
// ("ghost.anm", "trophy.anm").

class ArchiveWriter;

void addDemoLoadingMembers(ArchiveWriter& archive);

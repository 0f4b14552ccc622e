#pragma once
// The demo data set's files of the loading screen: the loading picture
// "sig.anm", and a placeholder of a sprite file it loads for later scenes
// ("trophy.anm"; "ghost.anm" is the ghosts' own, demo_ghost.h).

class ArchiveWriter;

void addDemoLoadingMembers(ArchiveWriter& archive);

#pragma once
// The demo data set's files of the loading screen: the loading picture
// "sig.anm" ("trophy.anm" and "ghost.anm", which it loads too, are the
// achievements' and the ghosts' own: demo_trophy.h, demo_ghost.h).

class ArchiveWriter;

void addDemoLoadingMembers(ArchiveWriter& archive);

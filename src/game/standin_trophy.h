// Stand-in for the achievement data: it loads the achievement sprite file as
// the real loader does, and keeps no table.
#pragma once

// Loads "trophy.anm" into its slot: 0, or -1 (logged) when it is missing.
int loadTrophyData();
// Deletes the achievement pop-up queue if it exists.
void deleteTrophyPopups();

// Stand-in for the achievement data: it loads the achievement sprite file as
// the real loader does, and keeps no table.
#pragma once

#include <cstdint>
#include <vector>

// Loads "trophy.anm" into its slot: 0, or -1 (logged) when it is missing.
int loadTrophyData();
// Deletes the achievement pop-up queue if it exists.
void deleteTrophyPopups();
// Books achievement `id` once and queues its pop-up; the stand-in keeps the
// booked ids and every call.
void unlockTrophy(int id);
constexpr int kTrophies = 64;
extern uint8_t g_trophyBooked[kTrophies];
extern std::vector<int> g_trophyCalls;
extern std::vector<int> g_trophyPopups;

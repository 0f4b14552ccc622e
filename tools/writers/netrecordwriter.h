// The online records as they travel: an integer dictionary (key i holds word
// i) in the client's CompactProtocol, and the words of well-formed first and
// per-frame records for fixtures and seeds.
#pragma once

#include <cstdint>
#include <vector>

// `count` words under keys 0..count-1, serialised as one dictionary value.
std::vector<uint8_t> writeNetRecord(const int32_t* words, int count);

// A per-frame record of a player on `side` (ready, valid).
std::vector<int32_t> netFrameRecordWords(int side, int counter, int frame, int input);
// A first record of player `playerNr` with its seeds and the default rules.
std::vector<int32_t> netFirstRecordWords(int side, int playerNr, int gameSeed, int auxSeed,
                                         int delayLevel);

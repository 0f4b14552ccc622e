#pragma once
// Score files made from chunks, for tests, fuzz seeds and hand-made save
// folders: character chunks and progress records built by offset, a file
// from any list of chunks, and helpers that damage one field of a finished
// file, of its decoded body or of a chunk.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace scorewriter {

constexpr size_t kHeaderSize = 24;
constexpr size_t kCharaSize = 9528;
constexpr size_t kProgressSize = 792;

// The byte sum of a chunk from +8 on.
uint32_t chunkSum(const std::vector<uint8_t>& chunk);
// Stores the chunk's checksum at +4.
void sealChunk(std::vector<uint8_t>& chunk);

// A character chunk for `slot` with a recognisable fill drawn from `seed`
// (play count, play time, counters, table scores, stage records), sealed.
std::vector<uint8_t> charaChunk(uint32_t slot, uint32_t seed);
// A progress record with names and flags drawn from `seed`, sealed. With
// `allCleared` every story counts as cleared and every character is open.
std::vector<uint8_t> progressChunk(uint32_t seed, bool allCleared = false);

// The 20 character chunks and the progress record of one state.
std::vector<std::vector<uint8_t>> fullBody(uint32_t seed, bool allCleared = false);
// The chunks one after another.
std::vector<uint8_t> joinChunks(const std::vector<std::vector<uint8_t>>& chunks);

// A whole file around a decoded body: header (magic, version 2, word +12),
// the body compressed and block-encoded.
std::vector<uint8_t> scoreFile(const std::vector<uint8_t>& body, uint16_t version = 2,
                               uint32_t word12 = 256);
// The decoded body of a file this writer or the game made; empty when the
// file is not one.
std::vector<uint8_t> decodeBody(const std::vector<uint8_t>& file);

// Puts `size` bytes of value `v` (little-endian) at `at`; nothing when that
// runs past the end.
void poke(std::vector<uint8_t>& bytes, size_t at, uint64_t v, size_t size);

// Writes `bytes` to `path`; false on failure.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace scorewriter

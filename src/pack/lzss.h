#pragma once
// The LZSS codec of the archive, the replays and the score file: an 8192-byte
// ring, matches of 3 to 18 bytes, items flagged by one bit, MSB first.
// Blocks returned by these functions are freed with std::free.

#include <cstddef>
#include <cstdint>

// Compresses `length` bytes into a new block and stores the stream's length.
// Null when no memory is left.
uint8_t* lzssCompress(const void* input, size_t length, size_t* outSize);

// Decodes a stream into `output` (or into a new block when it is null) that
// holds exactly `outSize` bytes. Never writes past `outSize`. Returns the output,
// or null when the stream does not decode to exactly `outSize` bytes (it ends
// early or runs over) or no memory is left; a new block is then freed.
uint8_t* lzssDecompress(const void* input, size_t inSize, void* output, size_t outSize);

/*
 * Builds score files from the inside out: the chunk makers fill fixed-size buffers by offset and
 * seal them, joinChunks strings them together, and scoreFile compresses the body, block-encodes it
 * and puts a header in front. decodeBody undoes that last step in reverse order. A chunk edited
 * from +8 on must be sealed again, or its stored sum no longer matches. The fill depends on the
 * arguments alone, so equal arguments give equal bytes.
 */
#include "writers/scorewriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pack/blocks.h"
#include "pack/lzss.h"

namespace scorewriter {

namespace {

// A small generator of fill values, independent of the game's.
uint32_t mix(uint32_t& s)
{
    s = s * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so eight are dropped; results
    // stay below 2^24.
    return s >> 8;
}

std::vector<uint8_t> chunk(uint16_t tag, uint16_t version, size_t size)
{
    std::vector<uint8_t> c(size, 0);
    poke(c, 0, tag, 2);
    poke(c, 2, version, 2);
    poke(c, 8, size, 4);
    return c;
}

void text(std::vector<uint8_t>& c, size_t at, const std::string& s)
{
    // Copies the terminating zero too and, unlike poke, checks no bounds: the caller must leave
    // room for size + 1 bytes.
    std::memcpy(c.data() + at, s.c_str(), s.size() + 1);
}

} // namespace

uint32_t chunkSum(const std::vector<uint8_t>& chunk)
{
    uint32_t sum = 0;
    // Starting at 8 keeps the stored sum at +4 out of its own total; tag and version are not
    // covered either.
    for (size_t i = 8; i < chunk.size(); ++i)
        sum += chunk[i];
    return sum;
}

void sealChunk(std::vector<uint8_t>& chunk)
{
    poke(chunk, 4, chunkSum(chunk), 4);
}

std::vector<uint8_t> charaChunk(uint32_t slot, uint32_t seed)
{
    std::vector<uint8_t> c = chunk(0x5243, 3, kCharaSize);
    uint32_t s = seed * 31 + slot;
    poke(c, 12, slot, 4);
    for (int table = 0; table < 6; ++table) {
        for (int i = 0; i < 10; ++i) {
            const size_t at = 16 + (table * 10 + i) * 40;
            // The step of 10000 outweighs the random part of at most 4999, so scores fall
            // strictly: row 0 holds 100000 to 104999, row 9 10000 to 14999.
            poke(c, at, (10 - i) * 10000 + mix(s) % 5000, 8);
            poke(c, at + 8, 1 + mix(s) % 7, 1);
            poke(c, at + 9, mix(s) % 10, 1);
            text(c, at + 10, "P" + std::to_string(slot) + "-" + std::to_string(i));
        }
    }
    poke(c, 2816, 1 + mix(s) % 500, 4);
    poke(c, 2824, mix(s) * 7ull, 8);
    for (int k = 0; k < 6; ++k)
        poke(c, 2832 + 4 * k, mix(s) % 3, 4);
    for (int r = 0; r < 56; ++r)
        poke(c, 8624 + 16 * r + 1, mix(s) & 1, 1);
    sealChunk(c);
    return c;
}

std::vector<uint8_t> progressChunk(uint32_t seed, bool allCleared)
{
    std::vector<uint8_t> c = chunk(0x5453, 4, kProgressSize);
    uint32_t s = seed * 17 + 3;
    text(c, 12, "        ");
    // The generator is drawn from only when a flag is random, so with allCleared the later fields
    // get other values than the same seed gives without it.
    for (int k = 0; k < 19; ++k)
        poke(c, 22 + k, allCleared ? 0x0f : mix(s) & 1, 1);
    poke(c, 41, allCleared ? 1 : 0, 1);
    for (int k = 0; k < 34; ++k)
        poke(c, 54 + k, mix(s) & 1, 1);
    poke(c, 88, 1000 + mix(s), 8);
    text(c, 96, "Player " + std::to_string(seed));
    text(c, 130, "room_" + std::to_string(seed % 100));
    for (int k = 0; k < 128; ++k)
        poke(c, 172 + k, k < 23 && (allCleared || (mix(s) & 1)), 1);
    for (int k = 0; k < 40; ++k)
        poke(c, 300 + k, k < 20 || (mix(s) & 1), 1);
    for (int k = 0; k < 24; ++k)
        poke(c, 430 + k, allCleared || (mix(s) & 1), 1);
    for (int k = 0; k < 32; ++k) {
        const bool chara = k < 19;
        poke(c, 622 + k, chara && (allCleared || k == 0 || (mix(s) & 1)), 1);
        poke(c, 654 + k, chara && (allCleared || k < 10), 1);
        poke(c, 686 + k, chara && allCleared, 1);
    }
    poke(c, 718, allCleared ? 1 : 0, 1);
    sealChunk(c);
    return c;
}

std::vector<std::vector<uint8_t>> fullBody(uint32_t seed, bool allCleared)
{
    std::vector<std::vector<uint8_t>> chunks;
    for (uint32_t slot = 0; slot < 20; ++slot)
        chunks.push_back(charaChunk(slot, seed));
    chunks.push_back(progressChunk(seed, allCleared));
    return chunks;
}

std::vector<uint8_t> joinChunks(const std::vector<std::vector<uint8_t>>& chunks)
{
    std::vector<uint8_t> body;
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    return body;
}

std::vector<uint8_t> scoreFile(const std::vector<uint8_t>& body, uint16_t version, uint32_t word12)
{
    size_t packedSize = 0;
    uint8_t* packed = lzssCompress(body.data(), body.size(), &packedSize);
    if (!packed)
        return {};
    // Encoding works in place on the compressed bytes, so packedSize still holds for the header
    // and decodeBody must decode before it decompresses.
    encodeBlocks(packed, packedSize, kScoreSet);
    std::vector<uint8_t> f(kHeaderSize, 0);
    f[0] = 'O';
    f[1] = 'M';
    f[2] = 'E';
    f[3] = 'V';
    poke(f, 4, packedSize + kHeaderSize, 4);
    poke(f, 8, version, 2);
    poke(f, 12, word12, 4);
    poke(f, 16, packedSize, 4);
    poke(f, 20, body.size(), 4);
    f.insert(f.end(), packed, packed + packedSize);
    std::free(packed);
    return f;
}

std::vector<uint8_t> decodeBody(const std::vector<uint8_t>& file)
{
    if (file.size() < kHeaderSize || std::memcmp(file.data(), "OMEV", 4) != 0)
        return {};
    uint32_t packedSize, bodySize;
    std::memcpy(&packedSize, file.data() + 16, 4);
    std::memcpy(&bodySize, file.data() + 20, 4);
    // The length check above keeps this subtraction from wrapping, and the 2 MiB cap bounds the
    // allocation before a size read from the file is used.
    if (packedSize > file.size() - kHeaderSize || bodySize > (2u << 20))
        return {};
    std::vector<uint8_t> packed(file.begin() + kHeaderSize,
                                file.begin() + kHeaderSize + packedSize);
    decodeBlocks(packed.data(), packed.size(), kScoreSet);
    std::vector<uint8_t> body(bodySize);
    // An empty body skips decompression and comes back empty, just as a rejected file does.
    if (bodySize && !lzssDecompress(packed.data(), packed.size(), body.data(), body.size()))
        return {};
    return body;
}

void poke(std::vector<uint8_t>& bytes, size_t at, uint64_t v, size_t size)
{
    // Compared by subtraction because at + size could overflow.
    if (at > bytes.size() || size > bytes.size() - at)
        return;
    // size must not exceed 8: shifting a 64-bit value by 64 or more is undefined.
    for (size_t i = 0; i < size; ++i)
        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that it runs even after a short write, and its own failure to flush
    // counts too.
    return std::fclose(f) == 0 && ok;
}

} // namespace scorewriter

/*
 * Builds fixed-size datagrams for three kinds of message. Each builder starts from packet(), which
 * zeroes the buffer and stores the counter and the kind byte, then writes its own words from the
 * payload offset on; bytes it leaves alone stay zero.
 */
#include "writers/netplaywriter.h"

#include <cstddef>

namespace {

constexpr size_t kSize = 224;
constexpr size_t kPayload = 24;
constexpr size_t kKind = 216;

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> packet(uint64_t counter, uint8_t kind)
{
    std::vector<uint8_t> b(kSize, 0);
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(counter >> (8 * i));
    b[kKind] = kind;
    return b;
}

} // namespace

std::vector<uint8_t> netplayFramesPacket(uint64_t counter, int32_t newest, uint32_t buttons,
                                         const uint32_t seeds[4])
{
    std::vector<uint8_t> b = packet(counter, 0);
    for (int r = 0; r < 8; ++r) {
        // A record is 24 bytes (frame, buttons, four seeds), so eight of them fill bytes 24 to 215
        // and stop right before the kind byte at 216.
        const size_t at = kPayload + size_t(r) * 24;
        const int32_t frame = newest - r;
        if (frame < 0) {
            put32(b, at, 0xFFFFFFFFu);
            continue;
        }
        put32(b, at, uint32_t(frame));
        put32(b, at + 4, buttons);
        for (int s = 0; s < 4; ++s)
            put32(b, at + 8 + 4 * size_t(s), seeds ? seeds[s] : 0);
    }
    return b;
}

std::vector<uint8_t> netplayControlPacket(uint64_t counter, int32_t type, int32_t value,
                                          const uint32_t seeds[4], const uint32_t rules[3])
{
    std::vector<uint8_t> b = packet(counter, 1);
    for (int s = 0; s < 4; ++s)
        put32(b, kPayload + 4 * size_t(s), seeds ? seeds[s] : 0);
    for (int r = 0; r < 3; ++r)
        put32(b, kPayload + 16 + 4 * size_t(r), rules ? rules[r] : 0);
    // Value comes before type, at bytes 52 and 56, after the seeds (24 to 39) and the rules (40 to
    // 51).
    put32(b, kPayload + 28, uint32_t(value));
    put32(b, kPayload + 32, uint32_t(type));
    return b;
}

std::vector<uint8_t> netplayResendPacket(uint64_t counter, int32_t frame)
{
    std::vector<uint8_t> b = packet(counter, 2);
    put32(b, kPayload, uint32_t(frame));
    return b;
}

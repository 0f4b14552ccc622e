// The add-on's peer datagrams as they travel (224 bytes, little-endian):
// frame records, controls and resend requests, for fixtures and seeds.
#pragma once

#include <cstdint>
#include <vector>

// Eight records, frames `newest` down to newest - 7 (-1 below 0), each with
// `buttons` and `seeds`.
std::vector<uint8_t> netplayFramesPacket(uint64_t counter, int32_t newest, uint32_t buttons,
                                         const uint32_t seeds[4]);
// A control: seeds and rules may be null (zeros).
std::vector<uint8_t> netplayControlPacket(uint64_t counter, int32_t type, int32_t value,
                                          const uint32_t seeds[4], const uint32_t rules[3]);
std::vector<uint8_t> netplayResendPacket(uint64_t counter, int32_t frame);

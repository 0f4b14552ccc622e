#pragma once
// The one datagram of the add-on's peer link: 224 bytes, little-endian, a
// send counter, a 192-byte payload by kind and the kind byte. Everything a
// peer sends is checked and kept within range here before play sees it.
// Portable: the native fuzz build reads packets through this file.

#include <cstddef>
#include <cstdint>

inline constexpr size_t kNetPacketSize = 224;
inline constexpr size_t kNetPayloadAt = 24;
inline constexpr size_t kNetKindAt = 216;
inline constexpr int kNetRecordsPerPacket = 8;
inline constexpr int kNetSeedWords = 4;
inline constexpr int kNetRuleWords = 3;
inline constexpr int kNetMinDelay = 1;
inline constexpr int kNetMaxDelay = 180;

enum PacketKind : uint8_t { kPacketFrames = 0, kPacketControl = 1, kPacketResend = 2 };
enum ControlType : int32_t {
    kControlHostStart = 0,
    kControlWait = 2,
    kControlGuestRequest = 3,
    kControlGuestConfirm = 4,
};

// One frame's input of one side with the four generator states when it was
// taken; frame -1 marks an unused slot.
struct FrameRecord {
    int32_t frame;
    uint32_t buttons;
    uint32_t seeds[kNetSeedWords];
};
static_assert(sizeof(FrameRecord) == 24);

struct NetControl {
    uint32_t seeds[kNetSeedWords];
    uint32_t rules[kNetRuleWords];
    int32_t value; // the delay, or the frames of a wait
    int32_t type;
};

struct NetPacket {
    uint64_t counter = 0;
    uint8_t kind = kPacketFrames;
    FrameRecord records[kNetRecordsPerPacket] = {}; // newest first
    NetControl control = {};
    int32_t resendFrame = 0;
};

void writeNetPacket(const NetPacket& p, uint8_t out[kNetPacketSize]);

enum NetPacketRead { kPacketOk, kPacketWrongSize, kPacketUnknownKind };
// Reads the fields of the packet's kind; the rest of `out` is zero.
NetPacketRead readNetPacket(const uint8_t* data, size_t size, NetPacket& out);

// The generator states travel as their 16 bits; the two bytes above are
// padding in the game's record.
inline constexpr uint32_t kNetSeedMask = 0xFFFF;
// Every bit a button word of the game can hold.
uint32_t netButtons(uint32_t word);
int netDelay(int32_t peerDelay);
// A wait asked by the peer: 1 to half the delay (at least 1).
int netWait(int32_t peerWait, int delay);
// The versus rule fields kept within the rules menu's ranges.
void netRules(uint32_t rules[kNetRuleWords]);
// Frames further than 2 x delay + 20 from the current frame are not play's.
bool netFrameNear(int32_t frame, int32_t current, int delay);

/*
 * Turns a NetPacket into the fixed datagram and back, and bounds the numbers a peer supplies.
 * Writer and reader share one set of offsets, so a change to either must be made in both. Reading
 * only decodes: seeds, rules, delays, waits and frame numbers come out as sent, and the session
 * passes them through the range functions below, or masks them, before it uses them.
 */
#include "addon/netpacket.h"

#include "core/pad.h"
#include "game/base/vsrules.h"

#include <cstring>

namespace {

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

void writeNetPacket(const NetPacket& p, uint8_t out[kNetPacketSize])
{
    // Bytes that no field covers, such as those between the counter and the payload, go out as
    // zero instead of whatever the caller's buffer held.
    memset(out, 0, kNetPacketSize);
    for (int i = 0; i < 8; ++i)
        out[i] = uint8_t(p.counter >> (8 * i));
    uint8_t* pay = out + kNetPayloadAt;
    switch (p.kind) {
    case kPacketFrames:
        for (int r = 0; r < kNetRecordsPerPacket; ++r) {
            const FrameRecord& f = p.records[r];
            // A record takes 24 bytes: frame at 0, buttons at 4, seeds from 8. Eight of them fill
            // the 192-byte payload and end right where the kind byte stands.
            uint8_t* at = pay + r * 24;
            put32(at, uint32_t(f.frame));
            put32(at + 4, f.buttons);
            for (int s = 0; s < kNetSeedWords; ++s)
                put32(at + 8 + 4 * s, f.seeds[s]);
        }
        break;
    case kPacketControl:
        for (int s = 0; s < kNetSeedWords; ++s)
            put32(pay + 4 * s, p.control.seeds[s]);
        for (int r = 0; r < kNetRuleWords; ++r)
            put32(pay + 16 + 4 * r, p.control.rules[r]);
        put32(pay + 28, uint32_t(p.control.value));
        put32(pay + 32, uint32_t(p.control.type));
        break;
    case kPacketResend:
        put32(pay, uint32_t(p.resendFrame));
        break;
    default:
        break;
    }
    out[kNetKindAt] = p.kind;
}

NetPacketRead readNetPacket(const uint8_t* data, size_t size, NetPacket& out)
{
    // Cleared before the size check, so a refused datagram leaves no old values behind. An unknown
    // kind still returns with counter and kind filled in.
    out = NetPacket{};
    if (size != kNetPacketSize)
        return kPacketWrongSize;
    for (int i = 7; i >= 0; --i)
        out.counter = out.counter << 8 | data[i];
    out.kind = data[kNetKindAt];
    const uint8_t* pay = data + kNetPayloadAt;
    switch (out.kind) {
    case kPacketFrames:
        for (int r = 0; r < kNetRecordsPerPacket; ++r) {
            FrameRecord& f = out.records[r];
            const uint8_t* at = pay + r * 24;
            f.frame = int32_t(get32(at));
            f.buttons = get32(at + 4);
            for (int s = 0; s < kNetSeedWords; ++s)
                f.seeds[s] = get32(at + 8 + 4 * s);
        }
        return kPacketOk;
    case kPacketControl:
        for (int s = 0; s < kNetSeedWords; ++s)
            out.control.seeds[s] = get32(pay + 4 * s);
        for (int r = 0; r < kNetRuleWords; ++r)
            out.control.rules[r] = get32(pay + 16 + 4 * r);
        out.control.value = int32_t(get32(pay + 28));
        out.control.type = int32_t(get32(pay + 32));
        return kPacketOk;
    case kPacketResend:
        out.resendFrame = int32_t(get32(pay));
        return kPacketOk;
    default:
        return kPacketUnknownKind;
    }
}

uint32_t netButtons(uint32_t word)
{
    return word & (0xFFu | kSystemButtonMask);
}

int netDelay(int32_t peerDelay)
{
    return peerDelay < kNetMinDelay   ? kNetMinDelay
           : peerDelay > kNetMaxDelay ? kNetMaxDelay
                                      : int(peerDelay);
}

int netWait(int32_t peerWait, int delay)
{
    // With delay 9 the limit is 4, so a wait of 7 becomes 4; with delay 1 half would be 0 and the
    // limit is raised to 1.
    const int most = delay / 2 > 1 ? delay / 2 : 1;
    return peerWait < 1 ? 1 : peerWait > most ? most : int(peerWait);
}

void netRules(uint32_t rules[kNetRuleWords])
{
    // Each field is taken from the word as the earlier fields left it, so corrections to fields
    // that share a word add up.
    for (const vsrules::Field& f : vsrules::kFieldTable)
        rules[f.word] = f.with(rules[f.word], f.clamped(rules[f.word]));
}

bool netFrameNear(int32_t frame, int32_t current, int delay)
{
    // Worked out in 64 bits because a peer's frame may be any 32-bit value and the difference
    // could overflow. With delay 4 the reach is 28, so at frame 100 the frames 72 to 128 pass.
    const int64_t reach = 2 * int64_t(delay) + 20;
    const int64_t d = int64_t(frame) - int64_t(current);
    return d >= -reach && d <= reach;
}

#pragma once
// The STUN message framing the puncher speaks: a 20-byte header (type,
// attribute length, magic cookie, transaction id) and attributes padded to
// four bytes. It writes and reads the Binding request and response, the
// punch messages (OFFER, ANSWER, PING, PONG) and the optional FINGERPRINT.
// Portable: the stand-in's STUN responder and the fuzz build use it too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Common/JString.h"

typedef unsigned char nByte;

namespace Corvane::Nimbra::Internal::Punchthrough {

constexpr std::uint32_t kMagicCookie = 0x2112A442;
constexpr std::uint32_t kFingerprintXor = 0x5354554E;
constexpr int kStunHeaderSize = 20;
// The receive buffer; a longer datagram is dropped, never cut.
constexpr int kMaxDatagramSize = 1200;
// User data packets: one marker byte, then at most this many bytes.
constexpr nByte kUserDataMarker = 3;
constexpr int kMaxUserDataSize = kMaxDatagramSize - 1;

namespace StunType {
enum : std::uint16_t {
    BINDING_REQUEST = 0x0001,
    BINDING_RESPONSE = 0x0101,
    OFFER = 0x000A,
    ANSWER = 0x010A,
    PING = 0x000C,
    PONG = 0x010C,
};
}

namespace StunAttribute {
enum : std::uint16_t {
    MAPPED_ADDRESS = 0x0001,
    XOR_MAPPED_ADDRESS = 0x0020,
    PLAYER = 0x002A,
    FINGERPRINT = 0x8028,
    INTERNAL_ADDRESS = 0x802C,
};
}

typedef std::array<nByte, 12> TransactionId;
extern const TransactionId kBindingTransaction;
// OFFER, PING and PONG share it.
extern const TransactionId kOfferTransaction;
extern const TransactionId kAnswerTransaction;

// An IPv4 socket address in host order.
struct Ipv4Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;

    bool operator==(const Ipv4Endpoint&) const = default;
    // "a.b.c.d" (the port is logged apart).
    Common::JString addressText() const;
};

// The standard CRC-32 (reflected 0xEDB88320, initial value and final
// inversion 0xFFFFFFFF).
std::uint32_t crc32(const nByte* data, std::size_t size);

// Builds one message; the header's length follows the attributes added.
class StunWriter {
public:
    StunWriter(std::uint16_t type, const TransactionId& transaction);
    // MAPPED-ADDRESS or the internal address (family 1, port, address).
    StunWriter& address(std::uint16_t attribute, const Ipv4Endpoint& endpoint);
    // XOR-MAPPED-ADDRESS: port XOR 0x2112, address XOR the cookie.
    StunWriter& xorAddress(const Ipv4Endpoint& endpoint);
    // The player number in one byte and three zero bytes.
    StunWriter& player(int number);
    // Any attribute as given (tests build unusual ones with it).
    StunWriter& raw(std::uint16_t attribute, const std::vector<nByte>& value);
    // The FINGERPRINT over everything written so far; add it last.
    StunWriter& fingerprint();
    const std::vector<nByte>& bytes() const { return mBytes; }

private:
    std::vector<nByte> mBytes;
};

// The framing checks: first byte 0 or 1, at least a header, length a
// multiple of 4, attributes ending exactly at the end of the buffer, and a
// final FINGERPRINT that matches.
bool isValidStunMessage(const nByte* data, std::size_t size);

struct StunMessage {
    std::uint16_t type = 0;
    TransactionId transaction = {};
    std::optional<Ipv4Endpoint> mapped;
    std::optional<Ipv4Endpoint> internal;
    std::optional<Ipv4Endpoint> xorMapped;
    std::optional<int> player;
    // Address attributes of another family than IPv4 (ignored).
    int otherFamilies = 0;
};

// Reads a message that passes the framing checks. False for an invalid
// message or an attribute of the puncher's with a wrong length or family
// byte (refused as a whole rather than read in part).
bool parseStunMessage(const nByte* data, std::size_t size, StunMessage& out);

} // namespace Corvane::Nimbra::Internal::Punchthrough

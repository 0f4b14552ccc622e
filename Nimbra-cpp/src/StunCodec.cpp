/*
 * Builds and reads STUN messages as byte arrays in network byte order. StunWriter starts with a
 * 20-byte header, and raw, through which the other attribute methods go, appends a padded
 * attribute and brings the header's length up to date; fingerprint has to be the last call. On the
 * reading side parseStunMessage first has isValidStunMessage check the framing and the checksum,
 * and only then walks the attributes without further bounds checks. Both sides share crc32 and the
 * same XOR with the cookie. IPv6 addresses are counted but not kept.
 */
#include "Nimbra/Internal/Punchthrough/StunCodec.h"

#include <algorithm>

namespace Corvane::Nimbra::Internal::Punchthrough {

const TransactionId kBindingTransaction = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3};
const TransactionId kOfferTransaction = {1, 1, 1, 2, 2, 2, 3, 3, 3, 1, 2, 3};
const TransactionId kAnswerTransaction = {3, 3, 3, 2, 2, 2, 1, 1, 1, 3, 2, 1};

namespace {

constexpr nByte kFamilyIpv4 = 1;
constexpr nByte kFamilyIpv6 = 2;
// One zero byte, one family byte, two for the port and four for the address make 8; with a 16-byte
// IPv6 address it is 20.
constexpr std::size_t kIpv4ValueSize = 8;
constexpr std::size_t kIpv6ValueSize = 20;

// Entry i is the CRC of the single byte i after eight shifts with the reflected CRC-32 polynomial.
// The table is built on the first call, and static initialisation makes that safe across threads.
const std::array<std::uint32_t, 256>& crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

std::uint16_t read16(const nByte* p)
{
    return std::uint16_t(p[0] << 8 | p[1]);
}

std::uint32_t read32(const nByte* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Writes the low 16 bits and drops the rest, which put32 relies on for its second half.
void put16(std::vector<nByte>& out, std::uint32_t value)
{
    out.push_back(nByte(value >> 8));
    out.push_back(nByte(value));
}

void put32(std::vector<nByte>& out, std::uint32_t value)
{
    put16(out, value >> 16);
    put16(out, value);
}

// Where the last attribute starts, or size when there is none; the framing
// has been checked.
std::size_t lastAttributeOffset(const nByte* data, std::size_t size)
{
    std::size_t at = kStunHeaderSize, last = size;
    while (at < size) {
        last = at;
        // Lengths are stored without padding, so the step rounds up to four: a value of 5 bytes
        // takes 8, and the next attribute starts 12 bytes on.
        at += 4 + ((std::size_t(read16(data + at + 2)) + 3) & ~std::size_t(3));
    }
    return last;
}

// False for a value that is no address of the two families.
bool readAddress(const nByte* value, std::size_t length, bool xored,
                 std::optional<Ipv4Endpoint>& out, int& otherFamilies)
{
    // An IPv6 address is accepted and counted but leaves out untouched; returning false would make
    // the caller reject the whole message.
    if (length == kIpv6ValueSize && value[0] == 0 && value[1] == kFamilyIpv6) {
        ++otherFamilies;
        return true;
    }
    if (length != kIpv4ValueSize || value[0] != 0 || value[1] != kFamilyIpv4)
        return false;
    Ipv4Endpoint e;
    e.port = read16(value + 2);
    e.address = read32(value + 4);
    if (xored) {
        e.port ^= std::uint16_t(kMagicCookie >> 16);
        e.address ^= kMagicCookie;
    }
    // Written only for a well-formed address. If an attribute occurs twice, the later one wins.
    out = e;
    return true;
}

} // namespace

Common::JString Ipv4Endpoint::addressText() const
{
    return Common::JString::format(L"%u.%u.%u.%u", address >> 24, address >> 16 & 255,
                                   address >> 8 & 255, address & 255);
}

// The common CRC-32, with the start value and the result inverted: the text "123456789" gives
// 0xCBF43926.
std::uint32_t crc32(const nByte* data, std::size_t size)
{
    const auto& table = crcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 255] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

StunWriter::StunWriter(std::uint16_t type, const TransactionId& transaction)
{
    put16(mBytes, type);
    put16(mBytes, 0);
    put32(mBytes, kMagicCookie);
    mBytes.insert(mBytes.end(), transaction.begin(), transaction.end());
}

// The attribute's own length excludes the padding while the header's length includes it. A 5-byte
// value on an empty message is stored with length 5 and three zero bytes, and the header then says
// 12.
StunWriter& StunWriter::raw(std::uint16_t attribute, const std::vector<nByte>& value)
{
    put16(mBytes, attribute);
    put16(mBytes, std::uint32_t(value.size()));
    mBytes.insert(mBytes.end(), value.begin(), value.end());
    while (mBytes.size() % 4)
        mBytes.push_back(0);
    const std::size_t length = mBytes.size() - kStunHeaderSize;
    mBytes[2] = nByte(length >> 8);
    mBytes[3] = nByte(length);
    return *this;
}

StunWriter& StunWriter::address(std::uint16_t attribute, const Ipv4Endpoint& endpoint)
{
    std::vector<nByte> value = {0, kFamilyIpv4};
    put16(value, endpoint.port);
    put32(value, endpoint.address);
    return raw(attribute, value);
}

// XOR undoes itself, so readAddress gets the plain address back with the same two operations.
StunWriter& StunWriter::xorAddress(const Ipv4Endpoint& endpoint)
{
    Ipv4Endpoint x = endpoint;
    x.port ^= std::uint16_t(kMagicCookie >> 16);
    x.address ^= kMagicCookie;
    return address(StunAttribute::XOR_MAPPED_ADDRESS, x);
}

// Only the low byte of the number is kept, so it has to lie in 0 to 255; parseStunMessage reads
// that first byte.
StunWriter& StunWriter::player(int number)
{
    return raw(StunAttribute::PLAYER, {nByte(number), 0, 0, 0});
}

StunWriter& StunWriter::fingerprint()
{
    // The header's length already counts the attribute the CRC goes into.
    const std::size_t covered = mBytes.size();
    // Eight is the attribute's header plus the 4-byte CRC. With 32 bytes so far the length is 32 +
    // 8 - 20 = 20, the same value raw writes again afterwards. Anything appended later would
    // change the length and break the checksum.
    const std::size_t length = covered + 8 - kStunHeaderSize;
    mBytes[2] = nByte(length >> 8);
    mBytes[3] = nByte(length);
    std::vector<nByte> value;
    put32(value, crc32(mBytes.data(), covered) ^ kFingerprintXor);
    return raw(StunAttribute::FINGERPRINT, value);
}

bool isValidStunMessage(const nByte* data, std::size_t size)
{
    if (size < kStunHeaderSize || data[0] > 1)
        return false;
    const std::size_t length = read16(data + 2);
    if (length % 4 || size != kStunHeaderSize + length)
        return false;
    std::size_t at = kStunHeaderSize;
    while (at < size) {
        if (size - at < 4)
            return false;
        const std::size_t padded = (std::size_t(read16(data + at + 2)) + 3) & ~std::size_t(3);
        // The check above guarantees four bytes, so the subtraction cannot wrap. Once this loop is
        // through, the attribute walks elsewhere stay inside the data.
        if (padded > size - at - 4)
            return false;
        at += 4 + padded;
    }
    const std::size_t last = lastAttributeOffset(data, size);
    // A fingerprint is optional: without one in last place the message passes on its framing
    // alone.
    if (last == size || read16(data + last) != StunAttribute::FINGERPRINT)
        return true;
    // The length tests come first, so that the CRC is read only when its four bytes exist. The
    // checksum covers everything before the fingerprint attribute.
    return read16(data + last + 2) == 4 && size - last == 8 &&
           read32(data + last + 4) == (crc32(data, last) ^ kFingerprintXor);
}

// Bad framing leaves out untouched, but a malformed attribute further on leaves it partly filled,
// so out may be used only after true.
bool parseStunMessage(const nByte* data, std::size_t size, StunMessage& out)
{
    if (!isValidStunMessage(data, size))
        return false;
    out = StunMessage();
    out.type = read16(data);
    std::copy(data + 8, data + kStunHeaderSize, out.transaction.begin());
    for (std::size_t at = kStunHeaderSize; at < size;) {
        const std::uint16_t type = read16(data + at);
        const std::size_t length = read16(data + at + 2);
        const nByte* value = data + at + 4;
        // Advanced before the switch; value and length still describe the current attribute.
        at += 4 + ((length + 3) & ~std::size_t(3));
        bool ok = true;
        switch (type) {
        case StunAttribute::MAPPED_ADDRESS:
            ok = readAddress(value, length, false, out.mapped, out.otherFamilies);
            break;
        case StunAttribute::INTERNAL_ADDRESS:
            ok = readAddress(value, length, false, out.internal, out.otherFamilies);
            break;
        case StunAttribute::XOR_MAPPED_ADDRESS:
            ok = readAddress(value, length, true, out.xorMapped, out.otherFamilies);
            break;
        case StunAttribute::PLAYER:
            ok = length == 4;
            if (ok)
                out.player = value[0];
            break;
        default:
            break; // FINGERPRINT was checked with the framing; others are not ours
        }
        if (!ok)
            return false;
    }
    return true;
}

} // namespace Corvane::Nimbra::Internal::Punchthrough

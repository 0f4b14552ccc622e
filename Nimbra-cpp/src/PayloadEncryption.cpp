/*
 * Encrypts and decrypts payloads with AES-256 in CBC mode with PKCS#7 padding, and computes
 * SHA-256 digests. The cipher is built from byte-wise field arithmetic on 64-bit words. A
 * CipherContext is set up once per payload and then serves each block, deriving the round keys
 * again as it goes. Encryption and decryption both start the chain from a zero block and have to
 * agree on that. The hash stands apart from the cipher and is what the key exchange uses to make a
 * 32-byte key.
 */
#include "Nimbra/Internal/PayloadEncryption.h"

#include <cstdint>
#include <cstring>

#include "Common/MemoryManagement.h"

namespace Corvane::Nimbra::Internal {

namespace MM = Common::MemoryManagement;

namespace {

constexpr int kBlock = 16;

// GF(2^8) arithmetic modulo x^8 + x^4 + x^3 + x + 1 on eight bytes at once
// (one per byte of a 64-bit word), without branches or tables, so that the
// cipher's timing does not depend on the data.
constexpr std::uint64_t kLowBits = 0x0101010101010101ull;

std::uint64_t xtime8(std::uint64_t a)
{
    // Masking the top bit of each byte keeps the shift from spilling into its neighbour. Where
    // that bit was set, 0x1B is folded in: 0x80 becomes 0x1B, while 0x57 simply doubles to 0xAE.
    return ((a & 0x7F7F7F7F7F7F7F7Full) << 1) ^ (((a >> 7) & kLowBits) * 0x1B);
}

std::uint64_t gmul8(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t p = 0;
    for (int i = 0; i < 8; ++i) {
        // Bit i of each byte in b is widened to a mask of 0xFF or 0, which adds a times 2^i or
        // nothing. For 3 times 3 the rounds add 3 and then 6, giving 5.
        p ^= a & (((b >> i) & kLowBits) * 0xFF);
        a = xtime8(a);
    }
    return p;
}

// x^254, the multiplicative inverse of each byte (0 stays 0).
std::uint64_t ginv8(std::uint64_t x)
{
    const std::uint64_t x2 = gmul8(x, x);
    const std::uint64_t x3 = gmul8(x2, x);
    const std::uint64_t x6 = gmul8(x3, x3);
    const std::uint64_t x12 = gmul8(x6, x6);
    // The exponents add up: 12 + 3 is 15, four squarings turn 15 into 240, and the last line adds
    // 12 and 2 to reach 254.
    std::uint64_t y = gmul8(x12, x3); // x^15
    for (int i = 0; i < 4; ++i)
        y = gmul8(y, y); // x^240
    return gmul8(gmul8(y, x12), x2);
}

// Each byte rotated left by n.
std::uint64_t rotl8(std::uint64_t x, int n)
{
    // The mask keeps the bits that stay inside their byte after the left shift, 0xFE for n = 1.
    // The right shift supplies the bits that wrap around, so 0x81 becomes 0x03.
    const std::uint64_t high = kLowBits * ((0xFFu << n) & 0xFFu);
    return ((x << n) & high) | ((x >> (8 - n)) & ~high);
}

std::uint64_t sbox8(std::uint64_t x)
{
    const std::uint64_t i = ginv8(x);
    // The inverse is mixed with four rotations of itself and a constant. Input 0 gives 0x63, and
    // input 1 gives 0x1F ^ 0x63 = 0x7C.
    return i ^ rotl8(i, 1) ^ rotl8(i, 2) ^ rotl8(i, 3) ^ rotl8(i, 4) ^ (kLowBits * 0x63);
}

std::uint64_t sboxInverse8(std::uint64_t x)
{
    // The steps of sbox8 are undone in reverse order, the mixing first and the field inverse after
    // it. Input 0x63 comes back as 0.
    return ginv8(rotl8(x, 1) ^ rotl8(x, 3) ^ rotl8(x, 6) ^ (kLowBits * 0x05));
}

nByte xtime(nByte a)
{
    return nByte(xtime8(a));
}

// The state is 16 bytes: two words of eight.
void substitute(nByte s[16], std::uint64_t (*box)(std::uint64_t))
{
    // The box treats each byte alike, so the byte order of the machine does not matter as long as
    // the bytes are copied in and out the same way.
    std::uint64_t w[2];
    std::memcpy(w, s, 16);
    w[0] = box(w[0]);
    w[1] = box(w[1]);
    std::memcpy(s, w, 16);
}

// The four bytes of a key word through the S-box.
void subWord(nByte* out, const nByte* in, bool rotate)
{
    std::uint64_t w = 0;
    nByte b[8] = {};
    // With rotate set the bytes are taken in the order 1, 2, 3, 0. The upper four bytes of the
    // word are only filler and are dropped after the S-box.
    for (int i = 0; i < 4; ++i)
        b[i] = in[rotate ? (i + 1) & 3 : i];
    std::memcpy(&w, b, 8);
    w = sbox8(w);
    std::memcpy(b, &w, 8);
    std::memcpy(out, b, 4);
}

// AES-256 keeps its 15 round keys as 8 chunks of 32 bytes; a working key
// holds one chunk and steps to the next (or back) when a round needs it.
void keyStepForward(nByte k[32], nByte& rcon)
{
    nByte t[4];
    // The first word depends on the last word of the old chunk. Each later word depends on the new
    // word before it, so the loops have to run upwards.
    subWord(t, k + 28, true);
    t[0] ^= rcon;
    rcon = xtime(rcon);
    for (int i = 0; i < 4; ++i)
        k[i] ^= t[i];
    for (int i = 4; i < 16; ++i)
        k[i] ^= k[i - 4];
    // The middle word goes through the S-box once more, without the rotation and the round
    // constant.
    subWord(t, k + 12, false);
    for (int i = 0; i < 4; ++i)
        k[16 + i] ^= t[i];
    for (int i = 20; i < 32; ++i)
        k[i] ^= k[i - 4];
}

void keyStepBack(nByte k[32], nByte& rcon)
{
    nByte t[4];
    // This runs downwards because each byte needs the one four places earlier while that still has
    // its later value.
    for (int i = 31; i >= 20; --i)
        k[i] ^= k[i - 4];
    subWord(t, k + 12, false);
    for (int i = 0; i < 4; ++i)
        k[16 + i] ^= t[i];
    for (int i = 15; i >= 4; --i)
        k[i] ^= k[i - 4];
    // The constant is halved before use, since the forward step doubled it after use. A plain
    // shift is enough because it gets no higher than 128 in the seven steps.
    rcon = nByte(rcon >> 1);
    subWord(t, k + 28, true);
    t[0] ^= rcon;
    for (int i = 0; i < 4; ++i)
        k[i] ^= t[i];
}

void addRoundKey(nByte s[16], const nByte* k)
{
    for (int i = 0; i < 16; ++i)
        s[i] ^= k[i];
}

void subBytes(nByte s[16])
{
    substitute(s, sbox8);
}

void subBytesInverse(nByte s[16])
{
    substitute(s, sboxInverse8);
}

// The state is column-major: byte r + 4c is row r of column c.
void shiftRows(nByte s[16])
{
    nByte t[16];
    // Row r moves left by r columns: byte 1 takes the value of byte 5, and byte 13 that of byte 1.
    // Row 0 stays in place.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            t[r + 4 * c] = s[r + 4 * ((c + r) & 3)];
    std::memcpy(s, t, 16);
}

void shiftRowsInverse(nByte s[16])
{
    nByte t[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            t[r + 4 * ((c + r) & 3)] = s[r + 4 * c];
    std::memcpy(s, t, 16);
}

void mixColumns(nByte s[16])
{
    for (int c = 0; c < 4; ++c) {
        nByte* col = s + 4 * c;
        // The four values are copied first because the column is overwritten below. The first byte
        // works out as 2*a0 ^ 3*a1 ^ a2 ^ a3, and the others follow in rotation.
        const nByte a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        const nByte all = nByte(a0 ^ a1 ^ a2 ^ a3);
        col[0] ^= nByte(all ^ xtime(nByte(a0 ^ a1)));
        col[1] ^= nByte(all ^ xtime(nByte(a1 ^ a2)));
        col[2] ^= nByte(all ^ xtime(nByte(a2 ^ a3)));
        col[3] ^= nByte(all ^ xtime(nByte(a3 ^ a0)));
    }
}

// The inverse is a cheap step in front of the forward mix: multiplying each
// column by 4x^2 + 5 first makes the forward mix undo itself.
void mixColumnsInverse(nByte s[16])
{
    for (int c = 0; c < 4; ++c) {
        nByte* col = s + 4 * c;
        const nByte u = xtime(xtime(nByte(col[0] ^ col[2])));
        const nByte v = xtime(xtime(nByte(col[1] ^ col[3])));
        col[0] ^= u;
        col[1] ^= v;
        col[2] ^= u;
        col[3] ^= v;
    }
    mixColumns(s);
}

// The key and the last chunk of its schedule (where decryption starts), set
// up once per payload and wiped when it is done.
struct CipherContext {
    nByte key[32];
    nByte lastChunk[32];
    nByte lastRcon;

    explicit CipherContext(const nByte* k)
    {
        std::memcpy(key, k, 32);
        std::memcpy(lastChunk, k, 32);
        nByte rcon = 1;
        // Seven steps lead from the first of the eight chunks to the last and leave the round
        // constant at 128.
        for (int i = 0; i < 7; ++i)
            keyStepForward(lastChunk, rcon);
        lastRcon = rcon;
    }
    ~CipherContext()
    {
        volatile nByte* p = key;
        for (int i = 0; i < 32; ++i)
            p[i] = 0;
        p = lastChunk;
        for (int i = 0; i < 32; ++i)
            p[i] = 0;
    }

    void encryptBlock(nByte s[16]) const
    {
        // The schedule advances in a local copy, so the context stays unchanged and can serve the
        // next block.
        nByte k[32];
        std::memcpy(k, key, 32);
        nByte rcon = 1;
        addRoundKey(s, k);
        for (int round = 1; round < 14; ++round) {
            subBytes(s);
            shiftRows(s);
            mixColumns(s);
            // A chunk holds two round keys. Odd rounds use the second half of the current chunk,
            // and even rounds step to the next chunk and use its first half. Round 13 thus ends
            // chunk 6, and the final round opens chunk 7.
            if (round & 1) {
                addRoundKey(s, k + 16);
            } else {
                keyStepForward(k, rcon);
                addRoundKey(s, k);
            }
        }
        // The last round has no column mix, which is why it stands outside the loop.
        subBytes(s);
        shiftRows(s);
        keyStepForward(k, rcon);
        addRoundKey(s, k);
    }

    void decryptBlock(nByte s[16]) const
    {
        nByte k[32];
        std::memcpy(k, lastChunk, 32);
        nByte rcon = lastRcon;
        // Decryption starts with the first half of the last chunk, the key that encryption added
        // last.
        addRoundKey(s, k);
        shiftRowsInverse(s);
        subBytesInverse(s);
        for (int round = 13; round > 0; --round) {
            // An odd round needs the second half of the chunk before, so it steps back first.
            // Round 1 arrives at the original key, whose first half is removed after the loop.
            if (round & 1) {
                keyStepBack(k, rcon);
                addRoundKey(s, k + 16);
            } else {
                addRoundKey(s, k);
            }
            mixColumnsInverse(s);
            shiftRowsInverse(s);
            subBytesInverse(s);
        }
        addRoundKey(s, k);
    }
};

} // namespace

int encryptedPayloadSize(int plainSize)
{
    // At least one byte of padding is added: 15 bytes give 16, and 16 bytes give 32.
    return plainSize < 0 ? kBlock : (plainSize / kBlock + 1) * kBlock;
}

void encryptPayloadInto(nByte* out, const nByte* plain, int size, const nByte* key)
{
    const CipherContext context(key);
    // The caller provides a buffer of encryptedPayloadSize(size) bytes. For 20 plain bytes the
    // total is 32, and the last 12 bytes each hold the value 12. An empty payload is padding
    // alone, and the plain pointer is not read.
    const int total = encryptedPayloadSize(size);
    const nByte pad = nByte(total - size);
    nByte chain[kBlock] = {};
    for (int offset = 0; offset < total; offset += kBlock) {
        nByte block[kBlock];
        for (int i = 0; i < kBlock; ++i) {
            const int at = offset + i;
            block[i] = nByte((at < size ? plain[at] : pad) ^ chain[i]);
        }
        context.encryptBlock(block);
        std::memcpy(out + offset, block, kBlock);
        std::memcpy(chain, block, kBlock);
    }
}

nByte* encryptPayload(const nByte* plain, int size, const nByte* key, int& outSize)
{
    // A failure returns null with a size of 0. On success the caller owns the buffer and releases
    // it with MM::deallocateArray.
    outSize = 0;
    if (size < 0)
        return nullptr;
    const int total = encryptedPayloadSize(size);
    nByte* out = MM::allocateArray<nByte>(unsigned(total));
    if (!out)
        return nullptr;
    encryptPayloadInto(out, plain, size, key);
    outSize = total;
    return out;
}

nByte* decryptPayload(const nByte* data, int size, const nByte* key, int& outSize)
{
    outSize = 0;
    // Encrypted data is one or more whole blocks, so any other size is refused before memory is
    // allocated.
    if (size <= 0 || size % kBlock != 0)
        return nullptr;
    nByte* out = MM::allocateArray<nByte>(unsigned(size));
    if (!out)
        return nullptr;
    const CipherContext context(key);
    nByte chain[kBlock] = {};
    for (int offset = 0; offset < size; offset += kBlock) {
        nByte block[kBlock];
        std::memcpy(block, data + offset, kBlock);
        context.decryptBlock(block);
        for (int i = 0; i < kBlock; ++i)
            out[offset + i] = nByte(block[i] ^ chain[i]);
        // Each block is chained to the encrypted block before it, which is still intact because
        // the output goes to a separate buffer.
        std::memcpy(chain, data + offset, kBlock);
    }
    // Padding that is not well-formed stays: the caller gets every byte.
    const nByte pad = out[size - 1];
    // The last byte gives the padding length, and that many final bytes must all repeat it: 32
    // bytes ending in twelve 12s leave 20. The limit of one block also keeps the check inside the
    // buffer. A payload that was empty yields a size of 0 with a non-null pointer.
    bool wellFormed = pad >= 1 && pad <= kBlock;
    for (int i = 0; wellFormed && i < pad; ++i)
        wellFormed = out[size - 1 - i] == pad;
    outSize = wellFormed ? size - pad : size;
    return out;
}

// SHA-256

namespace {

constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

std::uint32_t rotr(std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

void compress(std::uint32_t h[8], const nByte block[64])
{
    std::uint32_t w[64];
    // The words are assembled from bytes, most significant first, so the result is the same on any
    // machine.
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
               std::uint32_t(block[4 * i + 2]) << 8 | block[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The eighth working variable is called k because h is already the running state.
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) +
                                 ((e & f) ^ (~e & g)) + kRoundConstants[i] + w[i];
        const std::uint32_t t2 =
            (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The variables move along from the end, so each value is passed on before it is
        // overwritten.
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The round results are added to the state, not stored over it, and so carry over to the next
    // block.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

} // namespace

void sha256(const nByte* data, unsigned size, nByte digest[kSha256Size])
{
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned offset = 0;
    for (; size - offset >= 64; offset += 64)
        compress(h, data + offset);
    // The rest, the 0x80 marker, zeros and the bit length fill one or two blocks.
    nByte tail[128] = {};
    const unsigned rest = size - offset;
    // An empty rest skips the copy, so data may be null when the size is 0.
    if (rest)
        std::memcpy(tail, data + offset, rest);
    tail[rest] = 0x80;
    // The marker and the eight length bytes need nine bytes after the rest. With 55 left over they
    // just fit into 64, and with 56 a second block is needed.
    const unsigned tailSize = rest < 56 ? 64 : 128;
    // Widening before the multiplication keeps the bit count from wrapping for inputs of 512 MiB
    // and more.
    const std::uint64_t bits = std::uint64_t(size) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = nByte(bits >> (8 * i));
    for (unsigned at = 0; at < tailSize; at += 64)
        compress(h, tail + at);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = nByte(h[i] >> (24 - 8 * j));
}

} // namespace Corvane::Nimbra::Internal

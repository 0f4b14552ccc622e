/*
 * Checks an LZSS packer and unpacker against each other and against a small separate reader of the
 * bit format. Inputs go through pack(), and the stream is then listed item by item by items() or
 * decoded by unpackGuarded(), which fails the current test if the decoder writes behind its
 * output. Larger inputs come from sample(), which builds them from a size, a kind and a seed, so a
 * failing case can be made again. The later tests feed the decoder wrong sizes, shortened streams
 * and flipped bits, where the guards matter more than the decoded bytes.
 */
#include "pack/lzss.h"

#include "guarded_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The packer's block has to be freed here, so its bytes are copied into a vector first. The check
// is an EXPECT because ASSERT returns without a value and does not compile in a function that
// returns one.
Bytes pack(const Bytes& in)
{
    size_t n = 0;
    uint8_t* p = lzssCompress(in.data(), in.size(), &n);
    EXPECT_NE(p, nullptr);
    Bytes out(p, p + n);
    std::free(p);
    return out;
}

// Lists a stream's items as text, reading bits as the format defines them,
// so the tests state expected streams item by item.
std::string items(const Bytes& s)
{
    // Counts bits from the start of the stream, highest bit of a byte first: bit 9 is mask 0x40 of
    // byte 1.
    size_t bit = 0;
    auto get = [&](int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            // Bits past the end read as 0. Zeros spell an end marker, so the loop below stops on
            // any stream, even an empty one.
            unsigned b = bit / 8 < s.size() ? (s[bit / 8] >> (7 - bit % 8)) & 1 : 0;
            v = (v << 1) | b;
        }
        return v;
    };
    std::string out;
    char buf[32];
    for (;;) {
        if (get(1)) {
            snprintf(buf, sizeof buf, "L%02x ", get(8));
        } else {
            // A position counted from 1, not a distance: after the 19 bytes of "L7a M1,18" the
            // newest byte is at 19, and M19,18 starts there and copies bytes it has itself just
            // made. That leaves 0 free to mean the end.
            unsigned p = get(13);
            if (p == 0) {
                return out + "E";
            }
            // Four bits give 0 to 15, hence lengths of 3 to 18.
            unsigned len = get(4) + 3;
            snprintf(buf, sizeof buf, "M%u,%u ", p, len);
        }
        out += buf;
    }
}

// Decodes into a buffer with a guard zone behind the output; fails the test
// when anything was written past the output size.
bool unpackGuarded(const Bytes& stream, size_t outSize, Bytes* out)
{
    // The stream ends at an inaccessible page; the output has a marked tail.
    static GuardedBuffer input;
    input.assign(stream);
    const size_t guard = 64;
    Bytes buf(outSize + guard, 0xa5);
    uint8_t* r = lzssDecompress(input.data(), input.size(), buf.data(), outSize);
    for (size_t i = outSize; i < buf.size(); ++i) {
        if (buf[i] != 0xa5) {
            ADD_FAILURE() << "wrote past the output at " << i;
            break;
        }
    }
    // Drops the guard so callers can compare the result with their input. After a failed decode it
    // still has outSize bytes, 0xa5 where nothing was written.
    buf.resize(outSize);
    *out = buf;
    return r != nullptr;
}

Bytes sample(size_t n, int kind, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    static const char* words[] = {"enemy ", "bullet ", "laser ", "\r\n",
                                  "spell ", "card ",   "0x1f ",  "player "};
    size_t i = 0;
    while (i < n) {
        switch (kind) {
        case 0: // noise
            b[i++] = static_cast<uint8_t>(rng());
            break;
        case 1: // one value
            b[i++] = 0x7a;
            break;
        case 2: { // text
            const char* w = words[rng() % 8];
            for (size_t k = 0; w[k] && i < n; ++k) {
                b[i++] = static_cast<uint8_t>(w[k]);
            }
            break;
        }
        default: // records of little-endian words with small values
            // At i = 32 this is a random 0 to 7, at i = 36 it is 36 / 16 = 2, and at 37 to 39 it
            // is 0.
            b[i] = static_cast<uint8_t>(i % 16 == 0 ? rng() % 8 : (i % 4 == 0 ? i / 16 : 0));
            ++i;
            break;
        }
    }
    return b;
}

TEST(Lzss, DocumentedStreams)
{
    struct Row {
        Bytes input;
        const char* items;
        Bytes stream; // empty: not checked byte by byte
    };
    // The items of AAAA take 9 + 18 + 14 = 41 bits while the expected stream holds 40: the end
    // marker's last bit is left to the rule that missing input reads as zero. The empty input's
    // single byte relies on the same rule.
    const Row rows[] = {
        {{}, "E", {0x00}},
        {{'A', 'A', 'A', 'A'}, "L41 M1,3 E", {0xa0, 0x80, 0x02, 0x00, 0x00}},
        {{'a', 'b'}, "L61 L62 E", {}},
        {Bytes(19, 'z'), "L7a M1,18 E", {}},
        {Bytes(40, 'z'), "L7a M1,18 M19,18 M37,3 E", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.items);
        Bytes s = pack(row.input);
        EXPECT_EQ(items(s), row.items);
        if (!row.stream.empty()) {
            EXPECT_EQ(s, row.stream);
        }
        Bytes back;
        EXPECT_TRUE(unpackGuarded(s, row.input.size(), &back));
        EXPECT_EQ(back, row.input);
    }
}

TEST(Lzss, MatchesNeverExceedEighteenBytes)
{
    Bytes s = pack(Bytes(1000, 0));
    std::string list = items(s);
    EXPECT_EQ(list.find(",19"), std::string::npos);
    // After one literal, 999 bytes remain; 50 matches or fewer would have to average almost 20
    // bytes each.
    EXPECT_GT(std::count(list.begin(), list.end(), 'M'), 50);
}

TEST(Lzss, EndMarkerFirstDecodesToNothing)
{
    // Fourteen zero bits make the marker, so the set bits of 0x03 in the last stream lie behind it
    // and must be ignored.
    const Bytes streams[] = {{}, {0x00}, {0x00, 0x00}, {0x00, 0x03}};
    for (const Bytes& s : streams) {
        Bytes out;
        EXPECT_TRUE(unpackGuarded(s, 0, &out));
        uint8_t* owned = lzssDecompress(s.data(), s.size(), nullptr, 0);
        EXPECT_NE(owned, nullptr);
        std::free(owned);
    }
}

TEST(Lzss, DroppingTheZeroOnlyLastByteChangesNothing)
{
    Bytes in = {'A', 'A', 'A', 'A'};
    Bytes s = pack(in);
    ASSERT_EQ(s.back(), 0);
    s.pop_back();
    Bytes out;
    EXPECT_TRUE(unpackGuarded(s, in.size(), &out));
    EXPECT_EQ(out, in);
}

TEST(Lzss, RoundTrips)
{
    // Sizes around the longest match (18, 1 + 18, 1 + 18 + 18) and around 8192, where 13-bit
    // positions run out.
    std::vector<size_t> sizes = {0,   1,    2,    3,    17,   18,   19,    37,
                                 255, 4096, 8191, 8192, 8193, 8210, 16389, 70000};
    std::mt19937 rng(7);
    for (int i = 0; i < 24; ++i) {
        sizes.push_back(rng() % 70001);
    }
    for (size_t n : sizes) {
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(::testing::Message() << n << " bytes of kind " << kind);
            Bytes in = sample(n, kind, static_cast<uint32_t>(n * 4 + kind));
            Bytes s = pack(in);
            // A literal costs 9 bits for 8, which bounds the growth at an eighth; the 2 leaves
            // room for the end marker.
            EXPECT_LE(s.size(), n * 9 / 8 + 2);
            Bytes out;
            ASSERT_TRUE(unpackGuarded(s, n, &out));
            ASSERT_EQ(out, in);
            uint8_t* owned = lzssDecompress(s.data(), s.size(), nullptr, n);
            ASSERT_NE(owned, nullptr);
            EXPECT_EQ(Bytes(owned, owned + n), in);
            std::free(owned);
        }
    }
}

TEST(Lzss, WrongOutputSizeIsReported)
{
    Bytes in = sample(3000, 2, 1);
    Bytes s = pack(in);
    Bytes out;
    EXPECT_FALSE(unpackGuarded(s, in.size() - 1, &out)); // runs over
    EXPECT_FALSE(unpackGuarded(s, in.size() - 17, &out));
    EXPECT_FALSE(unpackGuarded(s, in.size() + 1, &out)); // ends early
    EXPECT_EQ(lzssDecompress(s.data(), s.size(), nullptr, in.size() + 1), nullptr);
}

TEST(Lzss, EveryTruncationEndsCleanly)
{
    for (int kind = 0; kind < 4; ++kind) {
        // Noise hardly packs, so a shorter input keeps the number of cuts down; each cut decodes
        // the stream afresh.
        Bytes in = sample(kind == 0 ? 600 : 4096, kind, 99);
        Bytes s = pack(in);
        for (size_t cut = 0; cut < s.size(); ++cut) {
            Bytes part(s.begin(), s.begin() + static_cast<ptrdiff_t>(cut));
            Bytes out;
            bool ok = unpackGuarded(part, in.size(), &out);
            // Cutting only zero bytes changes nothing: missing input reads as zeros.
            bool zeroTail = std::all_of(s.begin() + static_cast<ptrdiff_t>(cut), s.end(),
                                        [](uint8_t b) { return b == 0; });
            if (zeroTail) {
                EXPECT_TRUE(ok) << "cut at " << cut;
                EXPECT_EQ(out, in) << "cut at " << cut;
            }
        }
    }
}

TEST(Lzss, RandomCorruptionsEndCleanly)
{
    std::mt19937 rng(12345);
    Bytes in = sample(20000, 2, 5);
    Bytes s = pack(in);
    for (int round = 0; round < 3000; ++round) {
        Bytes bad = s;
        int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f) {
            bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        if (rng() % 4 == 0) {
            bad.resize(rng() % bad.size());
        }
        size_t outSize = rng() % 2 ? in.size() : rng() % (in.size() * 2);
        Bytes out;
        // The result is ignored, since a damaged stream may still decode to the right size. What
        // counts is that the guards stay untouched.
        unpackGuarded(bad, outSize, &out);
        if (HasFailure()) {
            FAIL() << "round " << round;
        }
    }
}

} // namespace

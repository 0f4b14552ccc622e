#include "pack/blocks.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes counting(size_t n)
{
    Bytes b(n);
    std::iota(b.begin(), b.end(), uint8_t{0});
    return b;
}

TEST(Blocks, SpanAndPlacement)
{
    // Key 0 and step 0 make the transform a pure reordering, so each row
    // states where a stored byte lands when decoded.
    struct Row {
        size_t length;
        uint32_t blockSize;
        size_t changedFrom, changedTo; // the transformed span
        size_t at, from;               // decoded[at] == stored[from]
    };
    const Row rows[] = {
        {10, 64, 0, 0, 0, 0},           // remainder 10 < 16: nothing changes
        {40, 64, 0, 40, 39, 0},         // one block of 40
        {8, 8, 0, 8, 7, 0},             // first stored byte to the last place
        {1000, 64, 0, 1000, 999, 960},  // remainder 40 kept: last block of 40
        {1032, 64, 0, 1024, 1023, 960}, // remainder 8 dropped
        {11, 64, 0, 0, 0, 0},           // short odd length: nothing at all
        {129, 64, 0, 127, 126, 64},     // odd remainder under a quarter: odd span
        {7, 2, 0, 6, 5, 4},             // tiny blocks, odd tail untouched
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.length << "/" << row.blockSize);
        Bytes stored = counting(row.length);
        Bytes data = stored;
        decodeBlocks(data.data(), data.size(), 0, 0, row.blockSize, kWholeLength);
        for (size_t i = 0; i < row.length; ++i) {
            if (i < row.changedFrom || i >= row.changedTo) {
                EXPECT_EQ(data[i], stored[i]) << i;
            }
        }
        if (row.changedTo > row.changedFrom) {
            EXPECT_EQ(data[row.at], stored[row.from]);
            EXPECT_NE(data, stored);
        }
    }
}

TEST(Blocks, EightBytesInOneBlock)
{
    const Bytes stored = {10, 11, 12, 13, 14, 15, 16, 17};
    Bytes data = stored;
    decodeBlocks(data.data(), 8, 0, 0, 8, 8);
    EXPECT_EQ(data, (Bytes{17, 13, 16, 12, 15, 11, 14, 10}));

    // The key starts at `key` and grows by `step` per byte in stored order.
    data = stored;
    decodeBlocks(data.data(), 8, 0x10, 0x01, 8, 8);
    EXPECT_EQ(data, (Bytes{17 ^ 0x17, 13 ^ 0x13, 16 ^ 0x16, 12 ^ 0x12, 15 ^ 0x15, 11 ^ 0x11,
                           14 ^ 0x14, 10 ^ 0x10}));
}

TEST(Blocks, KeyRunsOnAcrossBlocksAndLimitStops)
{
    Bytes zero(256, 0);
    Bytes a = zero;
    decodeBlocks(a.data(), a.size(), 1, 1, 64, 128);
    // Zero data shows the key stream: block 1 continues from block 0's key.
    EXPECT_EQ(a[63], 1);       // first stored byte of block 0
    EXPECT_EQ(a[64 + 63], 65); // first stored byte of block 1
    for (size_t i = 128; i < a.size(); ++i) {
        ASSERT_EQ(a[i], 0) << i; // past the limit
    }
}

TEST(Blocks, RoundTripsEveryLengthWithEverySet)
{
    std::vector<BlockParams> sets(std::begin(kArcMemberSets), std::end(kArcMemberSets));
    sets.insert(sets.end(),
                {kArcHeaderSet, kArcIndexSet, kReplaySets[0], kReplaySets[1], kScoreSet,
                 BlockParams{1, 2, 3, kWholeLength}, BlockParams{1, 2, 0, kWholeLength}});
    std::mt19937 rng(3);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 1100; ++n) {
        lengths.push_back(n);
    }
    lengths.insert(lengths.end(), {32767, 32768, 32769, 100000, 300001});
    for (const BlockParams& p : sets) {
        for (size_t n : lengths) {
            Bytes original(n);
            for (uint8_t& b : original) {
                b = static_cast<uint8_t>(rng());
            }
            Bytes data = original;
            encodeBlocks(data.data(), n, p);
            decodeBlocks(data.data(), n, p);
            ASSERT_EQ(data, original) << "length " << n << " block " << p.blockSize;
        }
    }
}

TEST(Blocks, CallsOnSeveralThreadsDoNotMix)
{
    // Long data on several threads at once: each result must equal the same
    // call made alone.
    std::vector<Bytes> inputs, expected;
    for (int t = 0; t < 4; ++t) {
        Bytes b(200000 + static_cast<size_t>(t) * 777);
        std::mt19937 rng(static_cast<uint32_t>(t));
        for (uint8_t& x : b) {
            x = static_cast<uint8_t>(rng());
        }
        inputs.push_back(b);
        decodeBlocks(b.data(), b.size(), kScoreSet);
        expected.push_back(b);
    }
    std::vector<Bytes> results = inputs;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                Bytes b = inputs[static_cast<size_t>(t)];
                decodeBlocks(b.data(), b.size(), kScoreSet);
                if (b != expected[static_cast<size_t>(t)]) {
                    results[static_cast<size_t>(t)].clear();
                }
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    for (int t = 0; t < 4; ++t) {
        EXPECT_FALSE(results[static_cast<size_t>(t)].empty()) << t;
    }
}

TEST(Blocks, ByteSumPicksTheMemberSet)
{
    const char name[] = "sig.anm";
    EXPECT_EQ(byteSum8(name, 7), 173);
    EXPECT_EQ(byteSum8(name, 7) & 7, 5);
    EXPECT_EQ(byteSum8(nullptr, 0), 0);
}

} // namespace

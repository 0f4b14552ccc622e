// Shot tables (.sht) through their check. An accepted table has at most 40
// patterns, nothing beyond its count, lists of at most 256 entries, and in
// every entry a busy slot (kind 2) and behaviour indices inside their tables;
// written again and read again it is the same table.

#include "fuzz_support.h"

#include "demo/demo_players.h"
#include "game/player/shtformat.h"
#include "writers/shtwriter.h"

void fuzzSeeds(FuzzSeeds& seeds)
{
    ShtBuilder small;
    small.table.speeds[0] = 4;
    ShotEntryInf& beam = small.entry(0);
    beam.kind = kShotKindSingle;
    beam.busySlot = 3;
    beam.spawnFunc = 2;
    beam.frameFunc = 2;
    beam.hitFunc = 2;
    small.entry(2).angle = 1000.0f;
    seeds.add("small", small.build());
    // The demo controller patterns alone: every behaviour, in a few kB.
    ShotTableInf demo;
    const std::vector<uint8_t> bytes = demoShotTable(0);
    if (parseShotTable(bytes.data(), bytes.size(), demo, nullptr)) {
        ShtBuilder part;
        for (int p = 10; p < 20; ++p)
            part.table.patterns[static_cast<size_t>(p - 10)] =
                demo.patterns[static_cast<size_t>(p)];
        seeds.add("behaviours", part.build());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The tables, builders and bytes are kept from input to input for their
    // storage only: every field is written again by each input (the reader
    // sets the whole table, a builder takes the whole table and its count).
    struct Kept {
        ShotTableInf read, back;
        ShtBuilder again, third;
        std::vector<uint8_t> bytes, bytesAgain;
    };
    static FuzzKept<Kept> kept;
    Kept& k = kept.get([] { return std::make_unique<Kept>(); });
    ShotTableInf& t = k.read;
    if (!parseShotTable(data, size, t, nullptr))
        return 0;
    FUZZ_CHECK(t.patternCount <= kShtMaxPatterns);
    for (int p = 0; p < kShtMaxPatterns; ++p) {
        const std::vector<ShotEntryInf>& list = t.patterns[static_cast<size_t>(p)];
        FUZZ_CHECK(p < t.patternCount || list.empty());
        FUZZ_CHECK(list.size() <= static_cast<size_t>(kShtMaxListLength));
        // Every entry took 120 bytes of the file.
        FUZZ_CHECK(list.size() * kShtEntrySize <= size - kShtHeaderSize);
        for (size_t i = 0; i < list.size(); ++i) {
            const ShotEntryInf& e = list[i];
            FUZZ_CHECK(e.interval >= 0);
            FUZZ_CHECK(e.kind != kShotKindSingle ||
                       (e.busySlot >= 0 && e.busySlot < kShtBusySlots));
            FUZZ_CHECK(e.spawnFunc >= 0 && e.spawnFunc < kShtSpawnFuncs);
            FUZZ_CHECK(e.frameFunc >= 0 && e.frameFunc < kShtFrameFuncs);
            FUZZ_CHECK(e.furtherFunc == 0);
            FUZZ_CHECK(e.hitFunc >= 0 && e.hitFunc < kShtHitFuncs);
            FUZZ_CHECK(t.entry(p << 8 | static_cast<int>(i)) == &e);
        }
    }
    k.again.table = t;
    k.again.count = t.patternCount;
    k.again.build(k.bytes);
    FUZZ_CHECK(parseShotTable(k.bytes.data(), k.bytes.size(), k.back, nullptr));
    k.third.table = k.back;
    k.third.count = k.back.patternCount;
    k.third.build(k.bytesAgain);
    FUZZ_CHECK(k.bytesAgain == k.bytes);
    return 0;
}

// The shot table check: what the builder writes comes back, each damaged
// field is refused, and no cut or mutated table is read outside its bytes or
// gives an entry whose indices lie outside what they index.
#include "game/player/shtformat.h"

#include "demo/demo_players.h"
#include "guarded_buffer.h"
#include "loop_counts.h"
#include "writers/shtwriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

namespace {

// The parser reads the copy held in the guarded buffer, not the vector, so the buffer's size is
// exactly the byte count under test. A caller that doesn't want the refusal text leaves reason
// null, and that null goes on to the parser.
bool parses(GuardedBuffer& g, const std::vector<uint8_t>& bytes, ShotTableInf& t,
            std::string* reason = nullptr)
{
    g.assign(bytes);
    return parseShotTable(g.data(), g.size(), t, reason);
}

// Three patterns, the middle one absent, and an empty fourth.
ShtBuilder smallTable()
{
    ShtBuilder b;
    b.table.speeds[0] = 4.5f;
    b.table.speeds[3] = 1.25f;
    b.table.optionCount = 4;
    b.table.powerPerOption = 75;
    b.table.damageCap = 99;
    b.table.gaugeLevel1 = 40;
    b.table.skillThreshold = 100;
    b.table.exThreshold = 170;
    b.table.bossThreshold = 250;
    b.table.optionScript = 5;
    b.table.overlayScript = 6;
    b.table.optionOffsets[0][9][1] = -7.5f;
    b.table.optionOffsets[1][3][0] = 2.25f;
    // Every call of entry(0) appends one more entry to pattern 0, and growing the list can move
    // the earlier ones. The reference is therefore used up before the next entry(0) call below.
    ShotEntryInf& a = b.entry(0);
    a.interval = 5;
    a.phase = 2;
    a.power = -3;
    a.offsetX = 1.5f;
    a.angle = 995.0f;
    a.source = 14;
    a.kind = kShotKindSingle;
    // For the kind set above, a busy slot must lie from 0 to kShtBusySlots - 1 or the table is
    // refused.
    a.busySlot = 29;
    a.sound = 7;
    a.sparkScript = 8;
    a.longInterval = 60;
    a.longPhase = 3;
    a.lifetime = 40;
    a.beamLifetime = 61;
    a.lungeFrame = 10;
    // The three function indices take the highest value still allowed, so a range check that is
    // one too strict would refuse this table.
    a.spawnFunc = kShtSpawnFuncs - 1;
    a.frameFunc = kShtFrameFuncs - 1;
    a.hitFunc = kShtHitFuncs - 1;
    a.factor = 0.5f;
    b.entry(0).speed = 12;
    b.entry(2).turn = -0.25f;
    // Pattern 3 gets no entries, so it has to be marked present for its end record to be written.
    // Pattern 1 is left unmarked and stays absent.
    b.present[3] = true;
    return b;
}

TEST(ShotTableFile, WhatTheBuilderWritesComesBackAndWritesTheSameBytes)
{
    ShtOffsets off;
    const ShtBuilder b = smallTable();
    const std::vector<uint8_t> bytes = b.build(&off);
    GuardedBuffer g;
    ShotTableInf t;
    std::string reason;
    ASSERT_TRUE(parses(g, bytes, t, &reason)) << reason;
    // The count runs to the last present pattern, index 3, and includes the gap at pattern 1.
    EXPECT_EQ(t.patternCount, 4);
    EXPECT_EQ(t.speeds[0], 4.5f);
    EXPECT_EQ(t.speeds[3], 1.25f);
    EXPECT_EQ(t.powerPerOption, 75);
    EXPECT_EQ(t.damageCap, 99);
    EXPECT_EQ(t.bossThreshold, 250);
    EXPECT_EQ(t.overlayScript, 6);
    EXPECT_EQ(t.optionOffsets[0][9][1], -7.5f);
    EXPECT_EQ(t.optionOffsets[1][3][0], 2.25f);
    ASSERT_NE(t.pattern(0), nullptr);
    EXPECT_EQ(t.pattern(0)->size(), 2u);
    EXPECT_TRUE(t.pattern(1)->empty()); // a negative offset: no pattern
    EXPECT_EQ(t.pattern(2)->size(), 1u);
    EXPECT_TRUE(t.pattern(3)->empty()); // only its end record
    EXPECT_EQ(t.pattern(4), nullptr);   // beyond the count
    EXPECT_EQ(t.pattern(-1), nullptr);
    // An id holds the pattern above its low byte and the place in the list within it: 0x001 is the
    // second entry of pattern 0, 0x200 the first of pattern 2.
    const ShotEntryInf* e = t.entry(0x000);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->power, -3);
    EXPECT_EQ(e->source, 14);
    EXPECT_EQ(e->busySlot, 29);
    EXPECT_EQ(e->longPhase, 3);
    EXPECT_EQ(e->spawnFunc, kShtSpawnFuncs - 1);
    EXPECT_EQ(e->factor, 0.5f);
    EXPECT_EQ(t.entry(0x001)->speed, 12.0f);
    EXPECT_EQ(t.entry(0x200)->turn, -0.25f);
    // Pattern 0 holds two entries, so place 2 is past its end. Patterns 1 and 3 are empty, so even
    // their place 0 gives null.
    EXPECT_EQ(t.entry(0x002), nullptr);
    EXPECT_EQ(t.entry(0x100), nullptr);
    EXPECT_EQ(t.entry(0x300), nullptr);
    EXPECT_EQ(t.entry(-1), nullptr);

    ShtBuilder again;
    again.table = t;
    again.count = t.patternCount;
    // Once read, an absent pattern and one with only an end record are both empty lists. The mark
    // must be set again by hand, or the rebuilt file would lack pattern 3's end record.
    again.present[3] = true;
    // Comparing bytes also covers the fields not checked one by one above, such as sound and
    // lifetime: a value lost in reading would be written back differently.
    EXPECT_EQ(again.build(), bytes);
}

TEST(ShotTableFile, EveryDemoCharacterTableReadsBackToItsBytes)
{
    GuardedBuffer g;
    for (int c = 0; c < kDemoCharacters; ++c) {
        const std::vector<uint8_t> bytes = demoShotTable(c);
        ShotTableInf t;
        std::string reason;
        ASSERT_TRUE(parses(g, bytes, t, &reason)) << c << ": " << reason;
        ShtBuilder again;
        // Neither count nor present is set here, so the table alone must be enough to rebuild
        // these files.
        again.table = t;
        EXPECT_EQ(again.build(), bytes) << c;
    }
}

TEST(ShotTableFile, EachDamagedFieldIsRefused)
{
    ShtOffsets off;
    // The offsets describe this very build, and damageSht needs both to find the field it damages.
    const std::vector<uint8_t> good = smallTable().build(&off);
    GuardedBuffer g;
    ShotTableInf t;
    for (ShtDamage d : kShtDamages) {
        // A new string for each damage, so that text left by the previous refusal can't pass for
        // this one's.
        std::string reason;
        EXPECT_FALSE(parses(g, damageSht(good, off, d), t, &reason)) << shtDamageName(d);
        EXPECT_FALSE(reason.empty()) << shtDamageName(d);
    }
    // A list longer than 256 entries could not be named by its ids.
    ShtBuilder longList;
    // The bound is inclusive, which makes 257 entries. The last would need place 256, which
    // doesn't fit in an id's low byte.
    for (int i = 0; i <= kShtMaxListLength; ++i)
        longList.entry(0);
    EXPECT_FALSE(parses(g, longList.build(), t));
    // One entry fewer gives exactly 256, the longest list accepted, and its last entry is named
    // 0xFF.
    longList.table.patterns[0].pop_back();
    EXPECT_TRUE(parses(g, longList.build(), t));
    EXPECT_NE(t.entry(0xFF), nullptr);
}

// A cut file is refused, unless only the tail of the last end record went
// (the reader looks at its first byte alone): then it is the same table.
TEST(ShotTableFile, EveryTruncationIsRefusedOrTheSameTable)
{
    GuardedBuffer g;
    const std::vector<std::vector<uint8_t>> files = {smallTable().build(), demoShotTable(0),
                                                     demoShotTable(18)};
    for (const std::vector<uint8_t>& full : files) {
        ShotTableInf whole;
        ASSERT_TRUE(parses(g, full, whole));
        // The lengths run from the empty file to one byte short of the full one.
        for (size_t n = 0; n < full.size(); ++n) {
            ShotTableInf t;
            const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
            if (!parses(g, cut, t))
                continue;
            // A cut of kShtEntrySize bytes or more takes the first byte of the last end record
            // with it, so an accepted cut must be shorter than one record.
            ASSERT_GT(n, full.size() - kShtEntrySize) << n;
            // The two tables are compared through the bytes they build. Both builders leave
            // present at its default, so an empty pattern is treated alike on both sides.
            ShtBuilder a, b;
            a.table = t;
            b.table = whole;
            EXPECT_EQ(a.build(), b.build()) << n;
        }
    }
}

// What callers rely on in an accepted table.
void expectUsable(const ShotTableInf& t)
{
    // A failed ASSERT leaves only this function. The calling loop goes on to its next table,
    // though the test still counts as failed.
    ASSERT_LE(t.patternCount, kShtMaxPatterns);
    // The loop covers the whole array and not just patternCount, because lists beyond the count
    // must be empty.
    for (int p = 0; p < kShtMaxPatterns; ++p) {
        const auto& list = t.patterns[static_cast<size_t>(p)];
        ASSERT_TRUE(p < t.patternCount || list.empty());
        ASSERT_LE(list.size(), static_cast<size_t>(kShtMaxListLength));
        for (const ShotEntryInf& e : list) {
            ASSERT_GE(e.interval, 0);
            // The slot is checked for this kind alone; entries of other kinds may hold any value
            // there.
            ASSERT_TRUE(e.kind != kShotKindSingle ||
                        (e.busySlot >= 0 && e.busySlot < kShtBusySlots));
            ASSERT_TRUE(e.spawnFunc >= 0 && e.spawnFunc < kShtSpawnFuncs);
            ASSERT_TRUE(e.frameFunc >= 0 && e.frameFunc < kShtFrameFuncs);
            ASSERT_EQ(e.furtherFunc, 0);
            ASSERT_TRUE(e.hitFunc >= 0 && e.hitFunc < kShtHitFuncs);
        }
    }
}

TEST(ShotTableFile, MutatedTablesAreRefusedOrUsable)
{
    GuardedBuffer g;
    // The fixed seed repeats the same mutations on each run, so a failing round can be reproduced.
    std::mt19937 rng(30);
    const std::vector<uint8_t> seeds[] = {smallTable().build(), demoShotTable(3)};
    int accepted = 0;
    const int rounds = loopCount(5000);
    for (int i = 0; i < rounds; ++i) {
        std::vector<uint8_t> b = seeds[i % 2];
        const int changes = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < changes; ++k) {
            const size_t at = rng() % b.size();
            // Mostly the fields that steer the reader: counts, offsets, indices.
            b[at] = (rng() & 1) ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(b[at] ^ 0x80);
        }
        // About one table in four is also cut, possibly to nothing. This has to follow the byte
        // changes, since they take a remainder by the size, which must not be zero.
        if (rng() % 4 == 0)
            b.resize(rng() % b.size());
        ShotTableInf t;
        if (!parses(g, b, t))
            continue;
        ++accepted;
        expectUsable(t);
    }
    // If every mutated table were refused, expectUsable would never run and the test would prove
    // nothing.
    EXPECT_GT(accepted, 0);
}

// The demo tables carry the build-up's gauge levels and, in each of the 19
// tables, across the patterns its player and its controller fire (0..9 and
// the character's releases and skills), every behaviour, kind and source an
// entry can name, with the special fields in use.
TEST(ShotTableFile, DemoTablesUseEveryBehaviourKindAndSourceInFiredPatterns)
{
    GuardedBuffer g;
    for (int c = 0; c < kDemoCharacters; ++c) {
        SCOPED_TRACE(c);
        ShotTableInf t;
        ASSERT_TRUE(parses(g, demoShotTable(c), t));
        EXPECT_EQ(t.patternCount, kDemoShotPatterns);
        EXPECT_EQ(t.gaugeLevel1, 40);
        EXPECT_EQ(t.skillThreshold, 100);
        EXPECT_EQ(t.exThreshold, 170);
        EXPECT_EQ(t.bossThreshold, 250);
        std::set<int> spawn, frame, hit, kinds, sources;
        bool optionAngle = false, spreadAngle = false, longCycle = false, lifetime = false,
             lunge = false, spark = false, sound = false;
        std::vector<int> fired = demoFiredPatterns(c);
        // Farnok's and Gorvash's releases and skills are bursts: their
        // tables fire nothing beyond the player's patterns.
        if (fired.empty())
            continue;
        // The player's patterns are added only after the test for an empty list, which would
        // otherwise never be true.
        for (int p = 0; p < 10; ++p)
            fired.push_back(p);
        for (int p : fired) {
            ASSERT_TRUE(t.pattern(p)) << p;
            for (const ShotEntryInf& e : *t.pattern(p)) {
                spawn.insert(e.spawnFunc);
                frame.insert(e.frameFunc);
                hit.insert(e.hitFunc);
                kinds.insert(e.kind);
                // Only the low four bits name the source, so 0x1E would count as 14.
                sources.insert(e.source & 0xF);
                // The two angle ranges meet at 1000: 995 up to just below 1000 counts as the
                // first, 1000 and above as the second.
                optionAngle |= e.angle >= 995.0f && e.angle < 1000.0f;
                spreadAngle |= e.angle >= 1000.0f;
                longCycle |= e.longInterval != 0;
                lifetime |= e.lifetime > 0;
                // A lunge frame counts only together with frame function 13, just as a spark
                // script below counts only with hit function 2.
                lunge |= e.frameFunc == 13 && e.lungeFrame > 0;
                spark |= (e.hitFunc == 2) && e.sparkScript > 0;
                sound |= e.sound >= 0;
            }
        }
        for (int i = 0; i < kShtSpawnFuncs; ++i)
            EXPECT_TRUE(spawn.count(i)) << "spawn " << i;
        for (int i = 0; i < kShtFrameFuncs; ++i)
            EXPECT_TRUE(frame.count(i)) << "frame " << i;
        for (int i = 0; i < kShtHitFuncs; ++i)
            EXPECT_TRUE(hit.count(i)) << "hit " << i;
        for (int k : {0, 2, 4, 5, 6, 8})
            EXPECT_TRUE(kinds.count(k)) << "kind " << k;
        // Source 5 is left out because not every character has it; the last loop of this test
        // looks for it in characters 2 and 3.
        for (int s : {0, 1, 2, 3, 4, 6, 11, 12, 13, 14, 15})
            EXPECT_TRUE(sources.count(s)) << "source " << s;
        EXPECT_TRUE(optionAngle && spreadAngle && longCycle && lifetime && lunge && spark && sound);
        for (int p = 20; p < kDemoShotPatterns; ++p)
            EXPECT_EQ(t.pattern(p)->size(), 1u) << p;
    }
    // From Brenzo on, patterns 10 and 11 differ.
    for (int c = 8; c < kDemoCharacters; ++c) {
        ShotTableInf t;
        ASSERT_TRUE(parses(g, demoShotTable(c), t));
        ASSERT_TRUE(t.pattern(10) && t.pattern(11));
        EXPECT_FALSE(t.pattern(10)->empty()) << c;
        EXPECT_FALSE(t.pattern(11)->empty()) << c;
        // Only these five fields decide. Patterns that differ in, say, speed or interval alone
        // still count as alike.
        auto same = [](const ShotEntryInf& a, const ShotEntryInf& b) {
            return a.angle == b.angle && a.offsetX == b.offsetX && a.spawnFunc == b.spawnFunc &&
                   a.frameFunc == b.frameFunc && a.kind == b.kind;
        };
        const auto &a = *t.pattern(10), &b = *t.pattern(11);
        // Unequal lengths settle the matter at once and keep the loop from indexing past the
        // shorter list. With equal lengths, the loop stops at the first pair that differs.
        bool alike = a.size() == b.size();
        for (size_t i = 0; alike && i < a.size(); ++i)
            alike = same(a[i], b[i]);
        EXPECT_FALSE(alike) << c;
    }
    // The skill patterns that start where the skill began.
    for (int c : {2, 3}) {
        ShotTableInf t;
        ASSERT_TRUE(parses(g, demoShotTable(c), t));
        bool fromSkill = false;
        for (const ShotEntryInf& e : *t.pattern(11))
            fromSkill |= (e.source & 0xF) == 5;
        EXPECT_TRUE(fromSkill) << c;
    }
}

} // namespace

/*
 * Lays out a shot table as a header with pattern offsets followed by lists of fixed-size entries,
 * and makes damaged copies of the result. build() writes the header in order, then appends each
 * pattern's list and goes back to fill in its offset; writeShtEntry produces both the real entries
 * and the end records. damageSht finds the entry to break through the ShtOffsets that build()
 * filled, so the bytes and the offsets must come from the same build.
 */
#include "writers/shtwriter.h"

#include "writers/bytewriter.h"

namespace {

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
}

// Four zero bytes for every "not used" word.
void pad(ByteWriter& w, size_t to)
{
    // Only ever grows the buffer, so fields have to be written in rising order of offset.
    while (w.size() < to)
        w.u8(0);
}

} // namespace

ShotEntryInf& ShtBuilder::entry(int pattern)
{
    std::vector<ShotEntryInf>& list = table.patterns.at(static_cast<size_t>(pattern));
    // The returned reference holds until the next entry() on the same pattern, which may move the
    // list.
    list.emplace_back();
    return list.back();
}

void writeShtEntry(std::vector<uint8_t>& out, const ShotEntryInf& e)
{
    // Written straight onto the end of `out`: no block of its own per entry.
    ByteWriter w;
    // Swapping borrows the buffer without copying it, and the swap at the end hands it back. Entry
    // offsets therefore count from base, not from zero.
    w.bytes().swap(out);
    const size_t base = w.size();
    auto pad = [&w, base](size_t to) {
        while (w.size() < base + to)
            w.u8(0);
    };
    w.u8(static_cast<uint8_t>(e.interval));
    w.u8(static_cast<uint8_t>(e.phase));
    w.i16le(e.power);
    w.f32le(e.offsetX);
    w.f32le(e.offsetY);
    w.f32le(e.hitLength);
    w.f32le(e.hitWidth);
    w.f32le(e.angle);
    w.f32le(e.turn);
    w.f32le(e.speed);
    w.f32le(e.accel);
    pad(kShtEntrySource);
    w.u8(static_cast<uint8_t>(e.source));
    w.u8(e.kind);
    w.i16le(e.script);
    w.i16le(e.sound);
    w.i16le(e.sparkScript);
    pad(kShtEntryLongInterval);
    w.u8(static_cast<uint8_t>(e.longInterval));
    w.u8(static_cast<uint8_t>(e.longPhase));
    w.i32le(e.lifetime);
    w.i32le(e.busySlot);
    w.i32le(e.beamLifetime);
    w.i32le(e.lungeFrame);
    pad(kShtEntrySpawnFunc);
    w.i32le(e.spawnFunc);
    w.i32le(e.frameFunc);
    w.i32le(e.furtherFunc);
    w.i32le(e.hitFunc);
    pad(kShtEntryFactor);
    w.f32le(e.factor);
    pad(kShtEntrySize);
    out.swap(w.bytes());
}

std::vector<uint8_t> ShtBuilder::build(ShtOffsets* offsets) const
{
    std::vector<uint8_t> out;
    build(out, offsets);
    return out;
}

void ShtBuilder::build(std::vector<uint8_t>& out, ShtOffsets* offsets) const
{
    int n = count;
    // With entries only in patterns 0 and 3 this gives 4: empty patterns in between are counted.
    if (n < 0) {
        n = 0;
        for (int p = 0; p < kShtMaxPatterns; ++p)
            if (present[static_cast<size_t>(p)] || !table.patterns[static_cast<size_t>(p)].empty())
                n = p + 1;
    }
    ByteWriter w;
    w.bytes().swap(out);
    // Drops the old contents but keeps the capacity, which is what lets repeated builds reuse the
    // storage.
    w.bytes().clear();
    w.u16le(0);
    w.u16le(static_cast<uint16_t>(n));
    pad(w, kShtSpeeds);
    for (float s : table.speeds)
        w.f32le(s);
    for (int32_t v : {table.optionCount, table.powerPerOption, table.damageCap, table.gaugeLevel1,
                      table.skillThreshold, table.exThreshold, table.bossThreshold,
                      table.optionScript, table.overlayScript})
        w.i32le(v);
    pad(w, kShtOptionOffsets);
    for (const auto& set : table.optionOffsets)
        for (const auto& pair : set)
            for (float v : pair)
                w.f32le(v);
    pad(w, kShtLists);
    // Recorded only when asked for: one block per entry otherwise.
    if (offsets)
        *offsets = ShtOffsets{};
    std::vector<uint8_t>& b = w.bytes();
    // Covers every pattern slot, not just the first n, so a count set by hand changes the header
    // word and nothing else.
    for (int p = 0; p < kShtMaxPatterns; ++p) {
        const size_t at = kShtPatternOffsets + 4 * static_cast<size_t>(p);
        const std::vector<ShotEntryInf>& list = table.patterns[static_cast<size_t>(p)];
        if (list.empty() && !present[static_cast<size_t>(p)]) {
            put32(b, at, 0xFFFFFFFFu);
            continue;
        }
        // Stored offsets are relative to kShtLists, while those in ShtOffsets are positions in the
        // file.
        put32(b, at, static_cast<uint32_t>(b.size() - kShtLists));
        if (offsets)
            offsets->lists[static_cast<size_t>(p)] = b.size();
        for (const ShotEntryInf& e : list) {
            if (offsets)
                offsets->entries[static_cast<size_t>(p)].push_back(b.size());
            // b is the writer's own buffer; the call swaps it out and back, so the reference stays
            // good and b.size() has grown by one entry.
            writeShtEntry(b, e);
        }
        ShotEntryInf end;
        // The interval is stored as a single byte, so an end record begins with 0xFF.
        end.interval = -1;
        writeShtEntry(b, end);
    }
    if (offsets)
        offsets->end = b.size();
    out.swap(b);
}

const char* shtDamageName(ShtDamage d)
{
    // The numbers in these names are fixed text and do not follow the constants that damageSht
    // writes.
    switch (d) {
    case ShtDamage::CountAbove40:
        return "count above 40";
    case ShtDamage::ListOutside:
        return "list outside the file";
    case ShtDamage::ListRunsOut:
        return "list runs out of the file";
    case ShtDamage::BusySlot:
        return "busy slot 30";
    case ShtDamage::NegativeBusySlot:
        return "busy slot -1";
    case ShtDamage::SpawnFunc:
        return "spawn behaviour 23";
    case ShtDamage::FrameFunc:
        return "frame behaviour 15";
    case ShtDamage::FurtherFunc:
        return "further behaviour 1";
    case ShtDamage::HitFunc:
        return "hit behaviour 10";
    case ShtDamage::NegativeBehaviour:
        return "spawn behaviour -1";
    case ShtDamage::HeaderCut:
        return "header cut";
    }
    return "?";
}

std::vector<uint8_t> damageSht(std::vector<uint8_t> b, const ShtOffsets& off, ShtDamage d)
{
    // Without any entries p stops at kShtMaxPatterns and entry stays 0, so apart from the count
    // and header cases the damage needs a table with at least one entry.
    int p = 0;
    while (p < kShtMaxPatterns && off.entries[static_cast<size_t>(p)].empty())
        ++p;
    const size_t entry = p < kShtMaxPatterns ? off.entries[static_cast<size_t>(p)][0] : 0;
    const size_t offsetField = kShtPatternOffsets + 4 * static_cast<size_t>(p);
    switch (d) {
    case ShtDamage::CountAbove40:
        b.at(kShtPatternCount) = 41;
        b.at(kShtPatternCount + 1) = 0;
        break;
    case ShtDamage::ListOutside:
        // Relative to kShtLists this is exactly the end of the file, where not even an end record
        // can be read.
        put32(b, offsetField, static_cast<uint32_t>(b.size() - kShtLists));
        break;
    case ShtDamage::ListRunsOut: {
        // Every list after this one goes too, and its own end record.
        b.resize(off.entries[static_cast<size_t>(p)].back() + kShtEntrySize);
        // Later offsets would point past the cut; marking them unused leaves this list as the only
        // broken one.
        for (int q = p + 1; q < kShtMaxPatterns; ++q)
            put32(b, kShtPatternOffsets + 4 * static_cast<size_t>(q), 0xFFFFFFFFu);
        break;
    }
    case ShtDamage::BusySlot:
    case ShtDamage::NegativeBusySlot:
        b.at(entry + kShtEntryKind) = kShotKindSingle;
        put32(b, entry + kShtEntryBusySlot, d == ShtDamage::BusySlot ? 30u : 0xFFFFFFFFu);
        break;
    case ShtDamage::SpawnFunc:
        put32(b, entry + kShtEntrySpawnFunc, kShtSpawnFuncs);
        break;
    case ShtDamage::FrameFunc:
        put32(b, entry + kShtEntryFrameFunc, kShtFrameFuncs);
        break;
    case ShtDamage::FurtherFunc:
        put32(b, entry + kShtEntryFurtherFunc, 1);
        break;
    case ShtDamage::HitFunc:
        put32(b, entry + kShtEntryHitFunc, kShtHitFuncs);
        break;
    case ShtDamage::NegativeBehaviour:
        put32(b, entry + kShtEntrySpawnFunc, 0xFFFFFFFFu);
        break;
    case ShtDamage::HeaderCut:
        // One byte short of a full header, whatever lists the file had.
        b.resize(kShtHeaderSize - 1);
        break;
    }
    return b;
}

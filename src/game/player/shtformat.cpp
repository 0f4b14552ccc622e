/*
 * Turns the bytes of a shot table into a ShotTableInf and looks up its patterns and entries.
 * parseShotTable checks the size, reads the header, then follows each pattern's offset to a list
 * of fixed-size entries that ends at a negative byte. Each entry's indices are checked before it
 * is stored, so the behaviour tables can be indexed with them directly. A failed parse returns
 * false with an optional reason and may leave the output partly filled.
 */
#include "game/player/shtformat.h"

#include "pack/bytereader.h"

#include <cstdio>
#include <utility>

namespace {

// Returns false so that callers can report and leave in one statement. Both arguments are passed
// as long, so formats must use %ld or %lx. A null reason is allowed.
bool fail(std::string* reason, const char* format, long a = 0, long b = 0)
{
    if (reason) {
        char text[160];
        std::snprintf(text, sizeof text, format, a, b);
        *reason = text;
    }
    return false;
}

// The reads follow the file's layout, so their order matters; seeks jump over what is not used.
// Errors are not tested here but through r.ok() at the end of the parse.
void readHeader(ByteReader& r, ShotTableInf& out)
{
    r.seek(kShtPatternCount);
    out.patternCount = r.u16le();
    r.seek(kShtSpeeds);
    for (float& s : out.speeds)
        s = r.f32le();
    out.optionCount = r.i32le();
    out.powerPerOption = r.i32le();
    out.damageCap = r.i32le();
    out.gaugeLevel1 = r.i32le();
    out.skillThreshold = r.i32le();
    out.exThreshold = r.i32le();
    out.bossThreshold = r.i32le();
    out.optionScript = r.i32le();
    out.overlayScript = r.i32le();
    r.seek(kShtOptionOffsets);
    for (auto& set : out.optionOffsets)
        for (auto& pair : set)
            for (float& v : pair)
                v = r.f32le();
}

ShotEntryInf readEntry(ByteReader& r, size_t at)
{
    ShotEntryInf e;
    r.seek(at);
    e.interval = r.i8();
    e.phase = r.i8();
    e.power = r.i16le();
    e.offsetX = r.f32le();
    e.offsetY = r.f32le();
    e.hitLength = r.f32le();
    e.hitWidth = r.f32le();
    e.angle = r.f32le();
    e.turn = r.f32le();
    e.speed = r.f32le();
    e.accel = r.f32le();
    r.seek(at + kShtEntrySource);
    e.source = r.i8();
    e.kind = r.u8();
    e.script = r.i16le();
    e.sound = r.i16le();
    e.sparkScript = r.i16le();
    r.seek(at + kShtEntryLongInterval);
    e.longInterval = r.i8();
    e.longPhase = r.i8();
    e.lifetime = r.i32le();
    e.busySlot = r.i32le();
    e.beamLifetime = r.i32le();
    e.lungeFrame = r.i32le();
    r.seek(at + kShtEntrySpawnFunc);
    e.spawnFunc = r.i32le();
    e.frameFunc = r.i32le();
    e.furtherFunc = r.i32le();
    e.hitFunc = r.i32le();
    r.seek(at + kShtEntryFactor);
    e.factor = r.f32le();
    return e;
}

// The indices an entry holds must name something: the busy slot of a
// single-instance shot is written, the behaviours are looked up in tables.
bool checkEntry(const ShotEntryInf& e, int pattern, int index, std::string* reason)
{
    // The same id that ShotTableInf::entry takes: pattern 2, index 5 is 0x205.
    const long id = static_cast<long>(pattern) << 8 | index;
    if (e.kind == kShotKindSingle && (e.busySlot < 0 || e.busySlot >= kShtBusySlots))
        return fail(reason, "entry 0x%lx has busy slot %ld", id, e.busySlot);
    if (e.spawnFunc < 0 || e.spawnFunc >= kShtSpawnFuncs)
        return fail(reason, "entry 0x%lx has spawn behaviour %ld", id, e.spawnFunc);
    if (e.frameFunc < 0 || e.frameFunc >= kShtFrameFuncs)
        return fail(reason, "entry 0x%lx has frame behaviour %ld", id, e.frameFunc);
    if (e.furtherFunc != 0)
        return fail(reason, "entry 0x%lx has further behaviour %ld", id, e.furtherFunc);
    if (e.hitFunc < 0 || e.hitFunc >= kShtHitFuncs)
        return fail(reason, "entry 0x%lx has hit behaviour %ld", id, e.hitFunc);
    return true;
}

bool readList(ByteReader& r, int pattern, size_t at, std::vector<ShotEntryInf>& list,
              std::string* reason)
{
    for (int index = 0;; ++index) {
        if (at > r.size() || r.size() - at < 1)
            return fail(reason, "pattern %ld runs past the end of the file", pattern);
        // An entry begins with its interval, so a negative first byte marks the end of the list.
        // It is tested before the full entry size because the end mark may be the last byte of the
        // file.
        if (static_cast<int8_t>(r.data()[at]) < 0)
            return true;
        // Comes after the end test, so a list of exactly kShtMaxListLength entries still passes.
        if (index >= kShtMaxListLength)
            return fail(reason, "pattern %ld has more than %ld entries", pattern,
                        kShtMaxListLength);
        if (r.size() - at < kShtEntrySize)
            return fail(reason, "entry %ld of pattern %ld is cut short", index, pattern);
        const ShotEntryInf e = readEntry(r, at);
        if (!r.ok() || !checkEntry(e, pattern, index, reason))
            return r.ok() ? false : fail(reason, "pattern %ld is cut short", pattern);
        list.push_back(e);
        at += kShtEntrySize;
    }
}

} // namespace

bool parseShotTable(const uint8_t* data, size_t size, ShotTableInf& out, std::string* reason)
{
    // The lists keep their storage: a table read into again (the fuzz
    // target reads thousands a second) takes no new blocks for them.
    std::array<std::vector<ShotEntryInf>, kShtMaxPatterns> lists = std::move(out.patterns);
    // Clearing drops the old entries but keeps each list's capacity; the lists must be moved out
    // before the reset below, which would free them.
    for (std::vector<ShotEntryInf>& list : lists)
        list.clear();
    out = ShotTableInf{};
    out.patterns = std::move(lists);
    if (!data || size < kShtHeaderSize)
        return fail(reason, "the header is cut short (%ld bytes)", static_cast<long>(size));
    ByteReader r(data, size);
    readHeader(r, out);
    // Must precede the loop, which uses the count to index the fixed array of patterns.
    if (out.patternCount > kShtMaxPatterns)
        return fail(reason, "the table counts %ld patterns, more than %ld", out.patternCount,
                    kShtMaxPatterns);
    for (int p = 0; p < out.patternCount; ++p) {
        r.seek(kShtPatternOffsets + 4 * static_cast<size_t>(p));
        const int32_t offset = r.i32le();
        // A negative offset leaves the pattern empty; pattern() still returns its list, not null.
        if (offset < 0)
            continue;
        if (static_cast<size_t>(offset) >= size - kShtLists)
            return fail(reason, "pattern %ld starts outside the file (0x%lx)", p, offset);
        if (!readList(r, p, kShtLists + static_cast<size_t>(offset), out.patterns[p], reason))
            return false;
    }
    return r.ok() || fail(reason, "the table is cut short");
}

const std::vector<ShotEntryInf>* ShotTableInf::pattern(int p) const
{
    if (p < 0 || p >= patternCount || p >= kShtMaxPatterns)
        return nullptr;
    return &patterns[static_cast<size_t>(p)];
}

// Splits the id into the pattern above and the index in the low eight bits; a negative id or an
// index past the list gives null. The pointer refers into the table's own storage, so parsing into
// that table again invalidates it.
const ShotEntryInf* ShotTableInf::entry(int32_t id) const
{
    const std::vector<ShotEntryInf>* list = pattern(id >> 8);
    const int index = id & 0xFF;
    if (!list || id < 0 || index >= static_cast<int>(list->size()))
        return nullptr;
    return &(*list)[static_cast<size_t>(index)];
}

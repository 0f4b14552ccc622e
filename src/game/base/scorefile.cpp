/*
 * Reads and writes the score file between raw bytes and a ScoreImageInf. On reading, the header is
 * checked, the body is decoded and decompressed, and a walk copies chunks that pass their checks
 * over what the image already holds, so the caller's image supplies the fallback. The merge uses
 * this by layering fresh values, backup file and main file in that order. Writing goes the other
 * way: stamp slots and checksums, join the chunks, compress, encode, then put the header in front.
 * Compression comes before encoding, so reading must decode first.
 */
#include "game/base/scorefile.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "pack/blocks.h"
#include "pack/bytereader.h"
#include "pack/lzss.h"

namespace {

constexpr size_t kHeaderSize = sizeof(ScoreFileHeaderInf);

// Takes 24 bytes field by field as little-endian values, whatever the host's byte order. The
// reader is asked only once, at the end, whether it ran short, so h may be partly filled when this
// returns false.
bool readHeader(const uint8_t* file, size_t size, ScoreFileHeaderInf& h)
{
    ByteReader r(file, size);
    h.magic = r.u32le();
    h.fileSize = r.u32le();
    h.version = r.u16le();
    h.reserved = r.u16le();
    h.word12 = r.u32le();
    h.packedSize = r.u32le();
    h.unpackedSize = r.u32le();
    return r.ok();
}

ScoreWholeResult unpackBody(const uint8_t* file, size_t size, ScoreFileHeaderInf& h,
                            std::vector<uint8_t>& body)
{
    if (!file)
        return kScoreWholeMissing;
    if (!readHeader(file, size, h))
        return kScoreWholeShort;
    if (h.magic != kScoreFileMagic || h.version != kScoreFileVersion)
        return kScoreWholeForeign;
    // The subtraction cannot wrap as long as the header struct is no larger than the 24 bytes
    // readHeader has just taken. The limit on unpackedSize bounds the resize below before a file's
    // claim is acted on.
    if (h.packedSize > size - kHeaderSize || h.unpackedSize > kScoreBodyLimit)
        return kScoreWholeSizes;
    // decodeBlocks works in place and the caller's bytes are const, hence the copy. Bytes after
    // packedSize are ignored.
    std::vector<uint8_t> packed(file + kHeaderSize, file + kHeaderSize + h.packedSize);
    decodeBlocks(packed.data(), packed.size(), kScoreSet);
    body.resize(h.unpackedSize);
    // A stated size of zero skips the decompressor and counts as a good, empty body.
    if (h.unpackedSize && !lzssDecompress(packed.data(), packed.size(), body.data(), body.size()))
        return kScoreWholeBody;
    return kScoreWholeOk;
}

// One chunk of the body: taken into the image, skipped, or the end of the walk.
enum class Step { Taken, Skipped, Stop };

// The order of the tests matters: the checksum reads sizeof(Chunk) bytes, which is within bounds
// only once head.size, already held to the bytes left, equals that size.
template <class Chunk>
bool chunkValid(const uint8_t* at, const ScoreChunkInf& head, uint16_t version)
{
    return head.version == version && head.size == sizeof(Chunk) &&
           head.checksum == calcChunkChecksum(at, sizeof(Chunk));
}

Step takeChunk(const uint8_t* at, size_t left, ScoreImageInf& image, ScoreParseReport& rep)
{
    ScoreChunkInf head;
    ByteReader r(at, left);
    head.tag = r.u16le();
    head.version = r.u16le();
    head.checksum = r.u32le();
    head.size = r.u32le();
    // The walk advances by head.size, so a size below the chunk head, zero above all, could stall
    // it, and one above left would carry it past the body.
    if (!r.ok() || head.size < sizeof head || head.size > left)
        return Step::Stop;
    if (head.tag == kChunkTagChara) {
        uint32_t slot = 0;
        // The slot lies right after the head, at +12, so it is read only when the chunk reaches
        // +16. In a shorter chunk it stays 0, and chunkValid then refuses the chunk by its size.
        if (head.size >= 16)
            std::memcpy(&slot, at + 12, 4);
        if (!chunkValid<CharaScoreChunkInf>(at, head, kCharaChunkVersion) ||
            slot >= kScoreCharaSlots)
            return Step::Skipped;
        std::memcpy(&image.charas[slot], at, sizeof(CharaScoreChunkInf));
        // Slot 3 sets bit 0x8. A second valid chunk for the same slot overwrites the first and
        // leaves the bit as it is.
        rep.charasTaken |= 1u << slot;
        return Step::Taken;
    }
    if (head.tag == kChunkTagProgress) {
        if (!chunkValid<ProgressChunkInf>(at, head, kProgressChunkVersion))
            return Step::Skipped;
        std::memcpy(&image.progress, at, sizeof(ProgressChunkInf));
        rep.progressTaken = true;
        return Step::Taken;
    }
    // An unknown tag ends the walk even when its size is plausible; chunks behind it are not
    // looked at.
    return Step::Stop;
}

} // namespace

void walkScoreBody(const uint8_t* body, size_t size, ScoreImageInf& image, ScoreParseReport& rep)
{
    size_t at = 0;
    while (at < size) {
        const Step s = takeChunk(body + at, size - at, image, rep);
        if (s == Step::Stop) {
            rep.walkCut = true;
            return;
        }
        if (s == Step::Skipped)
            ++rep.chunksSkipped;
        uint32_t chunkSize = 0;
        // takeChunk did not stop, so this size is at least a chunk head and at most the bytes
        // left: the position grows each round and cannot pass size.
        std::memcpy(&chunkSize, body + at + 8, 4);
        at += chunkSize;
    }
}

const char* scoreWholeText(ScoreWholeResult r)
{
    // Indexed by the enum's value, so the texts must keep its order, and a new result needs both a
    // text here and a new upper bound below.
    static const char* const texts[] = {
        "read", "missing", "too short", "not a score file", "sizes do not fit", "body damaged"};
    return r >= 0 && r <= kScoreWholeBody ? texts[r] : "?";
}

uint32_t calcChunkChecksum(const void* chunk, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(chunk);
    uint32_t sum = 0;
    // Starting at 8 leaves out the tag, the version and the checksum itself, so storing the sum
    // does not change it. The size field at +8 is covered.
    for (size_t i = 8; i < size; ++i)
        sum += p[i];
    return sum;
}

ScoreFileHeaderInf newScoreHeader()
{
    ScoreFileHeaderInf h{};
    h.magic = kScoreFileMagic;
    h.version = kScoreFileVersion;
    h.word12 = kScoreHeaderFresh;
    return h;
}

// Slot and checksum stay zero here; buildScoreFile sets them before writing.
void initCharaChunk(CharaScoreChunkInf& c)
{
    std::memset(&c, 0, sizeof c);
    c.head.tag = kChunkTagChara;
    c.head.version = kCharaChunkVersion;
    c.head.size = sizeof c;
    for (auto& table : c.tables) {
        for (int i = 0; i < kScoreEntries; ++i) {
            ScoreEntryInf& e = table[i];
            // Entry 0 gets 100000, entry 1 gets 90000, entry 10 would get 0. The arithmetic is
            // unsigned, so a table longer than 11 entries would wrap to huge scores.
            e.score = 100000 - 10000 * static_cast<uint64_t>(i);
            e.stage = 1;
            std::memcpy(e.name, "--------", 9);
        }
    }
}

void parseScoreImage(const uint8_t* file, size_t size, ScoreImageInf& image,
                     ScoreParseReport* report)
{
    ScoreParseReport local;
    ScoreParseReport& rep = report ? *report : local;
    rep = ScoreParseReport{};
    ScoreFileHeaderInf h{};
    std::vector<uint8_t> body;
    rep.whole = unpackBody(file, size, h, body);
    if (rep.whole != kScoreWholeOk) {
        image.header = newScoreHeader();
        return;
    }
    image.header = h;
    walkScoreBody(body.data(), body.size(), image, rep);
}

void mergeScoreFiles(const uint8_t* mainFile, size_t mainSize, const uint8_t* backupFile,
                     size_t backupSize, const ScoreImageInf& fresh, ScoreImageInf& live,
                     ScoreImageInf& backup, ScoreParseReport* mainReport,
                     ScoreParseReport* backupReport)
{
    backup = fresh;
    parseScoreImage(backupFile, backupSize, backup, backupReport);
    // The backup's chunks go in before the main file is parsed, because parsing overwrites only
    // what it finds valid. If slot 5 is damaged in the main file but good in the backup, live
    // keeps the backup's slot 5.
    live = fresh;
    std::memcpy(live.charas, backup.charas, sizeof live.charas);
    live.progress = backup.progress;
    parseScoreImage(mainFile, mainSize, live, mainReport);
    // Only the chunks are copied back, so each image keeps the header its own parse gave it.
    std::memcpy(backup.charas, live.charas, sizeof backup.charas);
    backup.progress = live.progress;
}

void appendScoreBody(const ScoreImageInf& image, std::vector<uint8_t>& out)
{
    for (const CharaScoreChunkInf& c : image.charas) {
        // A slot without the character tag is left out and the body gets shorter. Reading still
        // works, since each chunk carries its own size and slot.
        if (c.head.tag != kChunkTagChara)
            continue;
        const auto* p = reinterpret_cast<const uint8_t*>(&c);
        out.insert(out.end(), p, p + sizeof c);
    }
    const auto* p = reinterpret_cast<const uint8_t*>(&image.progress);
    out.insert(out.end(), p, p + sizeof image.progress);
}

std::vector<uint8_t> buildScoreFile(ScoreImageInf& image)
{
    for (uint32_t slot = 0; slot < kScoreCharaSlots; ++slot) {
        CharaScoreChunkInf& c = image.charas[slot];
        if (c.head.tag != kChunkTagChara)
            continue;
        // The slot must be set before the sum is taken, since it lies in the summed range.
        c.slot = slot;
        c.head.checksum = calcChunkChecksum(&c, sizeof c);
    }
    image.progress.head.checksum = calcChunkChecksum(&image.progress, sizeof image.progress);
    std::vector<uint8_t> out;
    try {
        std::vector<uint8_t> body;
        body.reserve(kScoreBodySize);
        appendScoreBody(image, body);
        size_t packedSize = 0;
        uint8_t* packed = lzssCompress(body.data(), body.size(), &packedSize);
        if (!packed)
            return {};
        // Encodes in place with the same kScoreSet that unpackBody decodes with; the two must stay
        // paired.
        encodeBlocks(packed, packedSize, kScoreSet);
        ScoreFileHeaderInf& h = image.header;
        h.unpackedSize = static_cast<uint32_t>(body.size());
        h.packedSize = static_cast<uint32_t>(packedSize);
        // The sizes are known only after packing and must be in the header before it is copied
        // out. They are also left in the caller's image.
        h.fileSize = h.packedSize + static_cast<uint32_t>(kHeaderSize);
        out.resize(kHeaderSize + packedSize);
        std::memcpy(out.data(), &h, kHeaderSize);
        std::memcpy(out.data() + kHeaderSize, packed, packedSize);
        std::free(packed);
    } catch (const std::bad_alloc&) {
        return {};
    }
    return out;
}

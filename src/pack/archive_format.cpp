/*
 * Converts the archive header between scrambled bytes and plain numbers, and turns the unpacked
 * index into checked records. Encoding adds a constant to each number before scrambling; decoding
 * descrambles first and then subtracts it, both wrapping at 32 bits. Index parsing takes two
 * passes, because a member's stored size is known only once the next offset is.
 */
#include "pack/archive_format.h"

#include "pack/bytereader.h"

#include <cstring>

namespace {

void putU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

} // namespace

bool decodeArcHeader(uint8_t* bytes, ArcHeader* out)
{
    // The magic is scrambled as well, so this comes before the check, and the caller's bytes are
    // changed even when the result is false.
    decodeBlocks(bytes, kArcHeaderSize, kArcHeaderSet);
    ByteReader r(bytes, kArcHeaderSize);
    const uint8_t* magic = r.take(4);
    if (!magic || std::memcmp(magic, kArcMagic, 4) != 0) {
        return false;
    }
    out->indexSize = r.u32le() - kArcK1;
    out->storedSize = r.u32le() - kArcK2;
    out->count = r.u32le() - kArcK3;
    return r.ok();
}

void encodeArcHeader(const ArcHeader& header, uint8_t* bytes)
{
    std::memcpy(bytes, kArcMagic, 4);
    putU32(bytes + 4, header.indexSize + kArcK1);
    putU32(bytes + 8, header.storedSize + kArcK2);
    putU32(bytes + 12, header.count + kArcK3);
    encodeBlocks(bytes, kArcHeaderSize, kArcHeaderSet);
}

bool parseArcIndex(const uint8_t* data, size_t size, uint32_t count, uint64_t indexStart,
                   std::vector<ArcRecord>* out, const char** reason)
{
    out->clear();
    // Every record takes at least 16 bytes: a count beyond that is damage,
    // caught before anything is reserved for it.
    if (count > size / 16) {
        *reason = "member count too large";
        return false;
    }
    out->reserve(count);
    ByteReader r(data, size);
    uint64_t lastOffset = kArcHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        size_t length = 0;
        // Noted before the read moves on: it tells a name cut off by the end of the index from one
        // that is too long.
        bool nearEnd = r.remaining() < kArcMaxName;
        const char* name = r.cstring(kArcMaxName, &length);
        if (!name && nearEnd) {
            *reason = "index truncated";
            return false;
        }
        if (!name || length == 0) {
            *reason = "bad member name";
            return false;
        }
        // Rounds the name and its zero up to a multiple of 4. Length 5 gives 8, leaving 2 padding
        // bytes to skip; length 7 gives 8 and skips none.
        size_t padded = (length + 4) & ~static_cast<size_t>(3);
        r.skip(padded - length - 1);
        ArcRecord rec;
        rec.name.assign(name, length);
        rec.offset = r.u32le();
        rec.size = r.u32le();
        rec.reserved = r.u32le();
        if (!r.ok()) {
            *reason = "index truncated";
            return false;
        }
        // Equal offsets pass; only a step backwards or a start beyond the index is refused.
        if (rec.offset < lastOffset || rec.offset > indexStart) {
            *reason = "member offsets not ascending within the file";
            return false;
        }
        lastOffset = rec.offset;
        out->push_back(std::move(rec));
    }
    // Stored sizes follow from the offsets; each must be able to hold its member.
    for (size_t i = 0; i < out->size(); ++i) {
        // The last member ends where the index starts: offsets 16 and 116 with the index at 200
        // give stored sizes 100 and 84.
        uint64_t end = i + 1 < out->size() ? (*out)[i + 1].offset : indexStart;
        uint64_t stored = end - (*out)[i].offset;
        uint32_t unpacked = (*out)[i].size;
        // Equal sizes mean an uncompressed member, which needs no ratio check. Otherwise 100
        // stored bytes may unpack to 808 at most.
        if (unpacked > kArcMaxMember ||
            (stored != unpacked && unpacked > lzssMaxUnpacked(stored))) {
            *reason = "member size impossible";
            return false;
        }
    }
    return true;
}

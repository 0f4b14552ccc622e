/*
 * Opens the archive, keeps its index as a table of entries, and reads members through it. open
 * takes over the file and calls readIndex, which checks the header, then loads, descrambles,
 * unpacks and parses the index before filling the table; a failure on the way ends in close.
 * Lookups search that table by name, and read takes a member's stored size from the distance to
 * the next entry's offset.
 */
#include "pack/arcmngr.h"

#include "pack/archive_format.h"
#include "pack/blocks.h"
#include "pack/lzss.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

ArcMngr g_arcMngr;

namespace {

// Blocks here come from malloc or the decompressor, so they must go back through free, not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, FreeDeleter>;

bool isLeadByte(uint8_t c)
{
    // The gap from 0xa0 to 0xdf holds no lead bytes; half-width katakana there are single bytes.
    return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc);
}

uint8_t lower(uint8_t c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c;
}

char* copyName(const std::string& s)
{
    auto* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p) {
        std::memcpy(p, s.c_str(), s.size() + 1);
    }
    return p;
}

} // namespace

bool equalsNameNoCase(const char* a, const char* b)
{
    const auto* x = reinterpret_cast<const uint8_t*>(a);
    const auto* y = reinterpret_cast<const uint8_t*>(b);
    for (;;) {
        if (lower(*x) != lower(*y)) {
            return false;
        }
        if (*x == 0) {
            return true;
        }
        // The lead bytes are already equal here. The second byte may look like an ASCII letter, so
        // it is compared exactly: 0x83 0x41 and 0x83 0x61 are different characters.
        if (isLeadByte(*x)) {
            ++x;
            ++y;
            if (*x != *y) {
                return false;
            }
            // A name cut off after a lead byte ends here; stepping on would read past its
            // terminator.
            if (*x == 0) {
                return true;
            }
        }
        ++x;
        ++y;
    }
}

ArcMngr::~ArcMngr()
{
    close();
}

void ArcMngr::close()
{
    std::free(arcName);
    arcName = nullptr;
    if (entries) {
        // Includes the closing entry. Names not yet filled are null from calloc, and free ignores
        // null, so a half-built table can be closed too.
        for (uint32_t i = 0; i <= count; ++i) {
            std::free(entries[i].name);
        }
        std::free(entries);
    }
    entries = nullptr;
    count = 0;
    delete file;
    file = nullptr;
}

bool ArcMngr::open(Vlt::IFile* opened, const char* name)
{
    // Deletes the file held so far, so the caller must not pass that same file in again.
    close();
    error_ = nullptr;
    file = opened;
    if (!file) {
        error_ = "archive not found";
        return false;
    }
    if (!readIndex()) {
        // close leaves error_ alone, so the reason survives for lastError.
        close();
        return false;
    }
    arcName = copyName(name);
    if (!arcName) {
        error_ = "out of memory";
        close();
        return false;
    }
    return true;
}

bool ArcMngr::readIndex()
{
    uint8_t head[kArcHeaderSize];
    ArcHeader h{};
    if (file->read(head, sizeof head) != sizeof head) {
        error_ = "archive shorter than its header";
        return false;
    }
    if (!decodeArcHeader(head, &h)) {
        error_ = "wrong archive magic";
        return false;
    }
    int64_t fileSize = file->getSize();
    // Checked before allocating, so a damaged header cannot ask for more than the file holds or an
    // index above the limit. In a 1000-byte file the stored index can be at most 984 bytes.
    if (h.storedSize > fileSize - static_cast<int64_t>(kArcHeaderSize) ||
        h.indexSize > kArcMaxIndex || h.indexSize > lzssMaxUnpacked(h.storedSize)) {
        error_ = "index size out of range";
        return false;
    }
    uint64_t indexStart = static_cast<uint64_t>(fileSize) - h.storedSize;
    // malloc(0) may return null, which would pass for running out of memory.
    Block stored(static_cast<uint8_t*>(std::malloc(h.storedSize ? h.storedSize : 1)));
    if (!stored) {
        error_ = "out of memory";
        return false;
    }
    if (!file->seek(static_cast<int64_t>(indexStart), Vlt::kSeekBegin) ||
        file->read(stored.get(), h.storedSize) != h.storedSize) {
        error_ = "index truncated";
        return false;
    }
    decodeBlocks(stored.get(), h.storedSize, kArcIndexSet);
    Block index(lzssDecompress(stored.get(), h.storedSize, nullptr, h.indexSize));
    if (!index) {
        error_ = "index stream damaged";
        return false;
    }
    std::vector<ArcRecord> records;
    if (!parseArcIndex(index.get(), h.indexSize, h.count, indexStart, &records, &error_)) {
        return false;
    }
    // One entry more than there are members, zeroed so that unfilled names are null.
    entries = static_cast<ArcEntryInf*>(std::calloc(records.size() + 1, sizeof(ArcEntryInf)));
    if (!entries) {
        error_ = "out of memory";
        return false;
    }
    // Set before the names are copied: if a copy fails, close relies on count to free the earlier
    // ones.
    count = static_cast<uint32_t>(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        entries[i].name = copyName(records[i].name);
        if (!entries[i].name) {
            error_ = "out of memory";
            return false;
        }
        entries[i].offset = records[i].offset;
        entries[i].size = records[i].size;
        entries[i].reserved = records[i].reserved;
    }
    // Gives the last member an end, since read subtracts neighbouring offsets.
    entries[count].offset = static_cast<uint32_t>(indexStart);
    return true;
}

const ArcEntryInf* ArcMngr::find(const char* name) const
{
    if (!entries || !name) {
        return nullptr;
    }
    // The first match wins if two members share a name.
    for (uint32_t i = 0; i < count; ++i) {
        if (equalsNameNoCase(entries[i].name, name)) {
            return &entries[i];
        }
    }
    return nullptr;
}

uint32_t ArcMngr::getSize(const char* name) const
{
    const ArcEntryInf* e = find(name);
    return e ? e->size : 0;
}

uint8_t* ArcMngr::read(const char* name, void* buffer)
{
    const ArcEntryInf* e = file ? find(name) : nullptr;
    if (!e) {
        error_ = "member not found";
        return nullptr;
    }
    uint32_t stored = e[1].offset - e->offset;
    bool raw = stored == e->size;
    Block owned;
    uint8_t* data = static_cast<uint8_t*>(buffer);
    // Only an uncompressed member with a caller's buffer is read straight into place. A compressed
    // one needs scratch space, and without a buffer the new block itself becomes the result.
    if (!raw || !data) {
        owned.reset(static_cast<uint8_t*>(std::malloc(stored ? stored : 1)));
        if (!owned) {
            error_ = "out of memory";
            return nullptr;
        }
        data = owned.get();
    }
    // A member with no stored bytes is refused as well. After a short read the caller's buffer may
    // already be partly overwritten.
    if (stored == 0 || !file->seek(e->offset, Vlt::kSeekBegin) ||
        file->read(data, stored) != stored) {
        error_ = "member truncated";
        return nullptr;
    }
    decodeBlocks(data, stored, arcMemberSet(e->name, std::strlen(e->name)));
    if (raw) {
        // release hands the block to the caller; otherwise owned would free it on return.
        return buffer ? data : owned.release();
    }
    uint8_t* out = lzssDecompress(data, stored, buffer, e->size);
    if (!out) {
        error_ = "member stream damaged";
    }
    return out;
}

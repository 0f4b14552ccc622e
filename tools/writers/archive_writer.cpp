/*
 * Builds an archive image in memory and can write it to disk. Members gather in order; building
 * packs each one through a cache, scrambles a private copy and appends it behind a reserved
 * header, while a separate index records names, offsets and sizes. The index follows the members,
 * packed and scrambled too, and the header is filled in last, once its sizes are known. A refused
 * member leaves an error that stops both building and writing.
 */
#include "writers/archive_writer.h"

#include "writers/bytewriter.h"
#include "pack/archive_format.h"
#include "pack/blocks.h"
#include "pack/lzss.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

std::vector<uint8_t> lzssPack(const std::vector<uint8_t>& data)
{
    size_t size = 0;
    uint8_t* packed = lzssCompress(data.data(), data.size(), &size);
    if (!packed) {
        throw std::bad_alloc();
    }
    std::vector<uint8_t> out(packed, packed + size);
    std::free(packed);
    return out;
}

void ArchiveWriter::add(const std::string& name, std::vector<uint8_t> data)
{
    // Only the first refusal is kept. The member is still appended, so memberCount() includes it.
    if (data.empty() && error_.empty())
        error_ = "the member \"" + name + "\" is empty; an archive cannot hold an empty member";
    members_.push_back({name, std::move(data)});
}

void ArchiveWriter::add(const std::string& name, const std::string& text)
{
    add(name, std::vector<uint8_t>(text.begin(), text.end()));
}

bool ArchiveWriter::remove(const std::string& name)
{
    for (auto it = members_.begin(); it != members_.end(); ++it)
        if (it->name == name) {
            members_.erase(it);
            return true;
        }
    return false;
}

namespace {

// The packed form of a member, from a process-wide cache: test programs build
// the demo data set many times over, and packing its pictures takes seconds.
std::vector<uint8_t> packMember(const std::vector<uint8_t>& data)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : data)
        h = (h ^ b) * 1099511628211ull;
    static std::mutex lock;
    static std::map<std::pair<uint64_t, size_t>, std::vector<uint8_t>> cache;
    const auto key = std::make_pair(h, data.size());
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = cache.find(key);
        if (it != cache.end())
            return it->second;
    }
    std::vector<uint8_t> packed = lzssPack(data);
    // Raw bytes replace a stream that saves nothing, so the stored form is never longer than the
    // member.
    if (packed.size() >= data.size())
        packed = data;
    std::lock_guard<std::mutex> guard(lock);
    // Packing runs outside the lock, so two threads may pack the same data at once; emplace then
    // keeps the first result.
    cache.emplace(key, packed);
    return packed;
}

} // namespace

std::vector<uint8_t> ArchiveWriter::build() const
{
    if (!error_.empty()) {
        return {};
    }
    ByteWriter file;
    file.raw(std::vector<uint8_t>(kArcHeaderSize, 0));
    ByteWriter index;
    for (const Member& m : members_) {
        std::vector<uint8_t> stored = packMember(m.data);
        // The scrambling depends on the member's name and changes this copy in place, so the
        // cached form must stay unscrambled.
        encodeBlocks(stored.data(), stored.size(), arcMemberSet(m.name.data(), m.name.size()));
        index.cstring(m.name);
        // A name of 5 bytes takes 6 with its zero and is padded to 8; with the three words after
        // it the index row is 20 bytes long.
        index.align(4);
        // Taken before the member is appended, and counted from the start of the file because the
        // header's room is already there.
        index.u32le(static_cast<uint32_t>(file.size()));
        index.u32le(static_cast<uint32_t>(m.data.size()));
        index.u32le(0);
        file.raw(stored);
    }
    std::vector<uint8_t> packedIndex = lzssPack(index.bytes());
    encodeBlocks(packedIndex.data(), packedIndex.size(), kArcIndexSet);
    file.raw(packedIndex);

    ArcHeader header{static_cast<uint32_t>(index.size()), static_cast<uint32_t>(packedIndex.size()),
                     static_cast<uint32_t>(members_.size())};
    encodeArcHeader(header, file.bytes().data());
    return std::move(file.bytes());
}

bool ArchiveWriter::write(const std::string& path) const
{
    if (!error_.empty()) {
        std::fprintf(stderr, "%s not written: %s\n", path.c_str(), error_.c_str());
        return false;
    }
    return writeBytesToFile(path, build());
}

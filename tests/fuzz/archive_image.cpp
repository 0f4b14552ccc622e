// The data archive as the game opens it: header, index, then every member
// found by its name and read both into a new block and into the caller's
// buffer. An archive that opens must describe members that lie between the
// header and the index, and every read that succeeds gives exactly the
// member's unpacked size, the same bytes both ways.

#include "fuzz_support.h"

#include "writers/archive_writer.h"
#include "pack/arcmngr.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The archive image as an open file.
class MemoryFile : public Vlt::IFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool open(const char*, const char*) override { return false; }
    void close() override {}
    size_t read(void* buffer, size_t count) override
    {
        const size_t n = count < size_ - at_ ? count : size_ - at_;
        if (n)
            std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        return n;
    }
    bool write(const void*, size_t) override { return false; }
    int64_t tell() override { return int64_t(at_); }
    int64_t getSize() override { return int64_t(size_); }
    bool seek(int64_t offset, int origin) override
    {
        const int64_t base = origin == Vlt::kSeekBegin     ? 0
                             : origin == Vlt::kSeekCurrent ? int64_t(at_)
                                                           : int64_t(size_);
        if (offset < -base || base + offset > int64_t(size_))
            return false;
        at_ = size_t(base + offset);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

std::string text(size_t n, int salt)
{
    std::string s;
    while (s.size() < n)
        s += "line " + std::to_string((s.size() + size_t(salt)) % 97) + "\r\n";
    s.resize(n);
    return s;
}

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    // Compressed and stored members, names of every member set.
    ArchiveWriter small;
    small.add("a.txt", text(300, 1));
    small.add("B.ANM", std::vector<uint8_t>{1, 2, 3});
    seeds.add("two_members", small.build());
    ArchiveWriter sets;
    for (int i = 0; i < 8; ++i)
        sets.add("set" + std::to_string(i) + ".txt", text(40 + size_t(i) * 30, i));
    std::vector<uint8_t> noise(200);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t(i * 151 + 7);
    sets.add("noise.bin", noise);
    seeds.add("member_sets", sets.build());
    seeds.add("no_members", ArchiveWriter().build());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ArcMngr arc;
    if (!arc.open(new MemoryFile(data, size), "fuzz.dat")) {
        FUZZ_CHECK(!arc.isOpen() && arc.lastError());
        return 0;
    }
    const uint32_t indexStart = arc.entries[arc.count].offset;
    FUZZ_CHECK(indexStart <= size);
    for (uint32_t i = 0; i < arc.count; ++i) {
        const ArcEntryInf& e = arc.entries[i];
        FUZZ_CHECK(e.name && e.name[0]);
        FUZZ_CHECK(e.offset >= 16 && e.offset <= arc.entries[i + 1].offset);
        const ArcEntryInf* found = arc.find(e.name);
        FUZZ_CHECK(found && found <= &e);
        uint8_t* owned = arc.read(e.name, nullptr);
        if (!owned) {
            FUZZ_CHECK(arc.lastError());
            continue;
        }
        fuzzTouch(owned, found->size);
        // The caller's buffer holds exactly the unpacked size.
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[found->size ? found->size : 1]);
        FUZZ_CHECK(arc.read(e.name, buffer.get()) == buffer.get());
        FUZZ_CHECK(std::memcmp(owned, buffer.get(), found->size) == 0);
        std::free(owned);
    }
    return 0;
}

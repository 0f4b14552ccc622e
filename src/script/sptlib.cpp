// The script store: the whole-file check, the merge of each file's subs into
// the name-sorted table, and the lookups.
#include "script/sptlib.h"

#include "core/log.h"
#include "pack/bytereader.h"
#include "script/sptinf.h"
#include "script/sptmsg.h"
#include "script/sptoptable.h"

#include <algorithm>
#include <cstring>

namespace {

struct Region {
    uint32_t offset;    // of the sub in the file
    uint32_t nameIndex; // first sub listed at that offset, for messages
};

std::string subFault(const char* name, int64_t at, const char* what)
{
    return std::string("sub ") + name + " at " + std::to_string(at) + ": " + what;
}

// Argument words between the name and the 8-byte arguments of a call, or -1
// when the opcode takes no call layout.
int callArgBase(const SptOpInfo* row)
{
    if (!row || row->args[0] != 'n')
        return -1;
    const char* star = std::strchr(row->args, '*');
    return star ? static_cast<int>(star - row->args) - 1 : -1;
}

// The argument that holds a jump distance, or -1.
int jumpArg(const SptOpInfo* row)
{
    const char* o = row ? std::strchr(row->args, 'o') : nullptr;
    return o ? static_cast<int>(o - row->args) : -1;
}

struct Jump {
    int64_t from, to;
};

// Walks one sub's code: every instruction whole inside it and holding its
// arguments, then every jump onto an instruction start of the same sub.
std::string checkCode(const uint8_t* image, uint32_t codeAt, uint32_t codeSize, const char* name,
                      std::vector<uint8_t>& starts)
{
    const uint8_t* code = image + codeAt;
    std::vector<Jump> jumps;
    SptInstr in;
    for (int64_t pos = 0; pos < codeSize; pos += in.size) {
        if (!sptDecode(code, codeSize, pos, in))
            return subFault(name, pos, "instruction runs past the end of its sub");
        if (in.size < kSptInstrHeaderSize + 4u * in.argCount)
            return subFault(name, pos, "instruction too short for its arguments");
        const SptOpInfo* row = sptOpInfo(in.op);
        SptCallLayout call;
        int base = callArgBase(row);
        if (base >= 0 && !sptCallLayout(in, base, call))
            return subFault(name, pos, "call with a damaged name or arguments");
        int k = jumpArg(row);
        if (k >= 0)
            jumps.push_back({pos, pos + static_cast<int32_t>(in.word(k))});
        uint64_t at = codeAt + static_cast<uint64_t>(pos);
        starts[at >> 3] = static_cast<uint8_t>(starts[at >> 3] | 1u << (at & 7));
    }
    for (const Jump& j : jumps) {
        uint64_t at = codeAt + static_cast<uint64_t>(j.to);
        if (j.to < 0 || j.to >= codeSize || !((starts[at >> 3] >> (at & 7)) & 1))
            return subFault(name, j.from, "jump to no instruction of its sub");
    }
    return {};
}

} // namespace

std::string sptCheckFile(const uint8_t* image, size_t size, SptFileLayout& layout)
{
    std::vector<uint8_t>& starts = layout.starts;
    ByteReader r(image, size);
    const uint8_t* magic = r.take(4);
    if (!magic || std::memcmp(magic, "SCPT", 4) != 0)
        return "not a script file";
    if (r.u16le() != 1)
        return "unknown version";
    const uint16_t includeSize = r.u16le();
    r.seek(kSptHeaderSubCount);
    const uint16_t subs = r.u16le();
    if (!r.ok() || size < kSptHeaderSize)
        return "header cut off";
    if (size > INT32_MAX)
        return "file too large";
    if (!r.seek(kSptHeaderSize + includeSize))
        return "include section runs past the end";
    // The count is checked against the bytes there before anything is made
    // for it: a few bytes of file must not take a table for 65535 subs.
    if (r.remaining() / 5 < subs)
        return "sub table or names run past the end";
    std::vector<uint32_t> offsets(subs);
    for (uint32_t& o : offsets)
        o = r.u32le();
    std::vector<const char*> names(subs);
    for (const char*& n : names) {
        size_t len = 0;
        n = r.cstring(size, &len);
    }
    if (!r.ok())
        return "sub table or names run past the end";

    std::vector<Region> regions;
    for (uint32_t i = 0; i < subs; ++i) {
        if (offsets[i] > size || size - offsets[i] < kSptSubHeadSize)
            return subFault(names[i], offsets[i], "sub lies outside the file");
        regions.push_back({offsets[i], i});
    }
    std::stable_sort(regions.begin(), regions.end(),
                     [](const Region& a, const Region& b) { return a.offset < b.offset; });
    starts.assign((size + 7) / 8, 0);
    layout.codeSizes.assign(subs, 0);
    for (size_t i = 0; i < regions.size(); ++i) {
        // A sub reaches the next sub at a higher offset; two names may share one.
        size_t end = size;
        for (size_t j = i + 1; j < regions.size() && end == size; ++j)
            if (regions[j].offset != regions[i].offset)
                end = regions[j].offset;
        const size_t codeAt = regions[i].offset + kSptSubHeadSize;
        const char* name = names[regions[i].nameIndex];
        if (codeAt > end)
            return subFault(name, regions[i].offset, "sub head runs into the next sub");
        const uint32_t codeSize = static_cast<uint32_t>(end - codeAt);
        layout.codeSizes[regions[i].nameIndex] = codeSize;
        if (i > 0 && regions[i].offset == regions[i - 1].offset)
            continue;
        std::string why = checkCode(image, static_cast<uint32_t>(codeAt), codeSize, name, starts);
        if (!why.empty())
            return why;
    }
    return {};
}

int SptResourceInf::loadFile(const char*)
{
    return 0;
}

int SptResourceInf::readIncludeSection(const uint8_t*, size_t)
{
    return 0;
}

const char* SptResourceInf::fileName(int index) const
{
    return index >= 0 && index < fileCount ? info_[index].name.c_str() : "";
}

int SptResourceInf::addFile(const uint8_t* image, size_t size, const char* name)
{
    if (!name)
        name = "?";
    if (fileCount >= kSptMaxFiles) {
        logError(kMsgScriptStoreFull, name, kSptMaxFiles);
        return -1;
    }
    SptFileLayout layout;
    std::string why = image ? sptCheckFile(image, size, layout) : "no data";
    if (!why.empty()) {
        logError(kMsgScriptDamaged, name, why.c_str());
        return -1;
    }
    const int index = fileCount;
    files[index] = image;
    info_[index] = FileInfo{name, std::move(layout.starts)};

    const uint16_t includeSize = sptU16(image + kSptHeaderIncludeSize);
    const uint16_t subs = sptU16(image + kSptHeaderSubCount);
    const uint8_t* offsets = image + kSptHeaderSize + includeSize;
    const char* names = reinterpret_cast<const char*>(offsets + 4 * size_t(subs));
    // Each sub goes in front of the first entry whose name is not below it,
    // so a name defined twice finds the later file's sub first.
    for (uint16_t i = 0; i < subs; ++i) {
        const uint32_t at = sptU32(offsets + 4 * size_t(i));
        const uint32_t codeAt = at + static_cast<uint32_t>(kSptSubHeadSize);
        SptSubEntry e{names,          image + at,
                      image + codeAt, layout.codeSizes[i],
                      codeAt,         info_[index].starts.data(),
                      index};
        auto pos = std::lower_bound(
            subTable.begin(), subTable.end(), names,
            [](const SptSubEntry& s, const char* n) { return std::strcmp(s.name, n) < 0; });
        subTable.insert(pos, e);
        names += std::strlen(names) + 1;
    }
    subCount = static_cast<int>(subTable.size());
    ++fileCount;
    if (includeSize)
        readIncludeSection(image + kSptHeaderSize, includeSize);
    return index;
}

int SptResourceInf::findSub(const char* name) const
{
    int low = 0, high = subCount - 1;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        int c = std::strcmp(name, subTable[static_cast<size_t>(middle)].name);
        if (c == 0)
            return middle;
        if (c < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

int SptResourceInf::attach(SptInf* machine, const char* name)
{
    attachChecked(machine, name);
    return 0;
}

int SptResourceInf::attachChecked(SptInf* machine, const char* name)
{
    machine->store = this;
    machine->setSub(name);
    machine->current->offset = 0;
    machine->current->time = 0.0f;
    return machine->current->subIndex < 0 ? 1 : 0;
}

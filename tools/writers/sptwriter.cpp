/*
 * Builds the image of an SCPT script file in memory, then finds and damages fields in such an
 * image. writeSptFile works out where each sub's code will start before it writes a byte, so that
 * arithmetic has to mirror the write order: header, include section, offset table, names, padding,
 * subs. sptFileFields walks a finished image back into a list of field positions, and sptMutate
 * takes that list with the same bytes and overwrites a few of them.
 */
#include "writers/sptwriter.h"

#include "writers/bytewriter.h"
#include "script/sptformat.h"
#include "script/sptoptable.h"

#include <algorithm>
#include <cstring>
#include <random>

std::vector<uint8_t> sptIncludeSection(const std::vector<std::string>& anim,
                                       const std::vector<std::string>& ecli)
{
    ByteWriter w;
    w.raw("ANIM", 4);
    w.u32le(static_cast<uint32_t>(anim.size()));
    for (const std::string& n : anim)
        w.cstring(n);
    w.align(4);
    if (!ecli.empty()) {
        w.raw("ECLI", 4);
        w.u32le(static_cast<uint32_t>(ecli.size()));
        for (const std::string& n : ecli)
            w.cstring(n);
        w.align(4);
    }
    return w.bytes();
}

std::vector<uint8_t> writeSptFile(const SptFileDesc& file)
{
    std::vector<uint8_t> include = file.rawInclude;
    // A non-empty rawInclude wins over the lists. When nothing asks for a section it stays at zero
    // bytes and the offset table directly follows the header.
    if (include.empty() && (file.include || !file.anim.empty() || !file.ecli.empty()))
        include = sptIncludeSection(file.anim, file.ecli);

    // The table lists the subs by name; the code follows in the given order.
    std::vector<size_t> order(file.subs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorts indices, not the subs, so the code keeps its written order. The stable sort leaves
    // subs of equal name in that order too.
    if (file.sortedTable)
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return std::strcmp(file.subs[a].name.c_str(), file.subs[b].name.c_str()) < 0;
        });

    size_t namesSize = 0;
    for (const SptSubDesc& s : file.subs)
        namesSize += s.name.size() + 1;
    // Adds up what is written before the first sub. With no include section and the subs "Main"
    // and "Boss" that is 36 header bytes + 2 * 4 offsets + 2 * 5 name bytes = 54, rounded up to
    // 56.
    size_t at = kSptHeaderSize + include.size() + 4 * file.subs.size() + namesSize;
    at = (at + 3) & ~size_t(3);
    std::vector<uint32_t> offsets(file.subs.size());
    for (size_t i = 0; i < file.subs.size(); ++i) {
        offsets[i] = static_cast<uint32_t>(at);
        // Code is not padded between subs: 40 bytes of code in a sub at 56 put the next sub at 56
        // + 16 + 40 = 112.
        at += kSptSubHeadSize + file.subs[i].code.size();
    }

    ByteWriter w;
    w.raw("SCPT", 4);
    w.u16le(file.version);
    // The table has no offset of its own; a reader finds it by adding this size to the header
    // size, as sptFileFields does.
    w.u16le(static_cast<uint16_t>(include.size()));
    w.u64le(0);
    w.u16le(static_cast<uint16_t>(file.subs.size()));
    w.raw(std::vector<uint8_t>(18, 0));
    w.raw(include);
    // Offsets and names must go out in the same order, since an entry's position is all that ties
    // a name to its code.
    for (size_t i : order)
        w.u32le(offsets[i]);
    for (size_t i : order)
        w.cstring(file.subs[i].name);
    // Has to add the same padding as the rounding of `at` above, or the offsets in the table would
    // miss the subs.
    w.align(4);
    for (const SptSubDesc& s : file.subs) {
        w.raw(std::vector<uint8_t>(kSptSubHeadSize, 0));
        w.raw(s.code);
    }
    return w.bytes();
}

namespace {

void addInstructionFields(const std::vector<uint8_t>& file, size_t codeAt, size_t codeSize,
                          std::vector<SptField>& out)
{
    SptInstr in;
    for (size_t pos = 0; sptDecode(file.data() + codeAt, codeSize, static_cast<int64_t>(pos), in);
         pos += in.size) {
        const size_t at = codeAt + pos;
        out.push_back({SptField::InstrSize, at + kSptInstrSize, 2});
        out.push_back({SptField::InstrArgCount, at + kSptInstrArgCount, 1});
        // An opcode without a row still yields its size and argument count, but nothing is known
        // about its arguments.
        const SptOpInfo* row = sptOpInfo(in.op);
        if (row && std::strchr(row->args, 'o'))
            out.push_back({SptField::JumpDistance, at + kSptInstrHeaderSize, 4});
        if (row && row->args[0] == 'n')
            out.push_back({SptField::CallName, at + kSptInstrHeaderSize, 4});
    }
}

} // namespace

std::vector<SptField> sptFileFields(const std::vector<uint8_t>& file)
{
    std::vector<SptField> out;
    if (file.size() < kSptHeaderSize)
        return out;
    out.push_back({SptField::Header, 0, 4});
    out.push_back({SptField::Header, kSptHeaderVersion, 2});
    out.push_back({SptField::Header, kSptHeaderIncludeSize, 2});
    out.push_back({SptField::Header, kSptHeaderSubCount, 2});
    const size_t tableAt = kSptHeaderSize + sptU16(file.data() + kSptHeaderIncludeSize);
    const size_t subs = sptU16(file.data() + kSptHeaderSubCount);
    std::vector<size_t> offsets;
    for (size_t i = 0; i < subs && tableAt + 4 * i + 4 <= file.size(); ++i) {
        out.push_back({SptField::SubOffset, tableAt + 4 * i, 4});
        offsets.push_back(sptU32(file.data() + tableAt + 4 * i));
    }
    // Names begin after the whole table as the header counts it, even if the loop above stopped
    // early at the end of the file.
    size_t at = tableAt + 4 * subs;
    for (size_t i = 0; i < subs && at < file.size(); ++i)
        for (; at < file.size(); ++at) {
            out.push_back({SptField::NameByte, at, 1});
            if (file[at] == 0) {
                // The break skips the loop's own increment, so the terminator is stepped over
                // here.
                ++at;
                break;
            }
        }
    // A sub's length is not stored, so its code is taken to run to the next higher offset, or to
    // the end of the file for the last one. The table may be in name order, hence the sort; equal
    // offsets are merged so that shared code is listed once.
    std::vector<size_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
        const size_t codeAt = sorted[i] + kSptSubHeadSize;
        const size_t end = i + 1 < sorted.size() ? sorted[i + 1] : file.size();
        // Keeps the walk inside the file and the unsigned subtraction below from wrapping.
        if (codeAt <= end && end <= file.size())
            addInstructionFields(file, codeAt, end - codeAt, out);
    }
    return out;
}

std::vector<uint8_t> sptMutate(const std::vector<uint8_t>& file,
                               const std::vector<SptField>& fields, uint32_t seed)
{
    std::vector<uint8_t> out = file;
    if (fields.empty())
        return out;
    // Only raw generator output is used, and the standard fixes that sequence, so a seed names the
    // same variant on each run.
    std::mt19937 rng(seed);
    const int changes = 1 + static_cast<int>(rng() % 3);
    for (int c = 0; c < changes; ++c) {
        const SptField& f = fields[rng() % fields.size()];
        // A field that does not fit in the file uses up one of the changes without an effect.
        if (f.at + static_cast<size_t>(f.width) > out.size())
            continue;
        uint32_t old = 0;
        std::memcpy(&old, out.data() + f.at, static_cast<size_t>(f.width));
        uint32_t v;
        switch (rng() % 6) {
        case 0:
            v = old + 1 + rng() % 4;
            break;
        case 1:
            // Wrapping is fine here, as only the field's low bytes are stored on a little-endian
            // host: 0 less 1 in a 2-byte field becomes 0xffff.
            v = old - 1 - rng() % 4;
            break;
        case 2:
            v = old + (rng() % 2 ? 16u : 0u - 16u);
            break;
        case 3:
            v = 0;
            break;
        case 4:
            v = 0xffffffffu;
            break;
        default:
            v = static_cast<uint32_t>(rng());
            break;
        }
        std::memcpy(out.data() + f.at, &v, static_cast<size_t>(f.width));
    }
    return out;
}

/*
 * Turns a link map and a PE image into C++ source for a table of patch places. readMapSymbols and
 * readPeImage parse the two inputs on their own; buildPlaces joins them, looking up each role's
 * symbol, turning its address into an offset from the image base and checking the bytes found
 * there by the role's kind; placeTableSource prints the result. The symbols must arrive sorted by
 * address, as readMapSymbols leaves them, because the poll call search finds a routine's end by
 * the next symbol. The first failure ends the build with its error text.
 */
#include "placegen/placegen.h"

#include "placegen/x86shape.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// The kind picks the check in buildPlaces, the symbol must match the map's spelling (a leading
// underscore aside), and the value is copied into the place unchanged.
struct RoleEntry {
    PlaceRole role;
    PlaceKind kind;
    const char* symbol;
    int32_t value;
};

// Every place the add-on uses, by the name the link map gives it.
const RoleEntry kRoles[] = {
    {PlaceRole::ClearSeeds, PlaceKind::Cave, "randSeedsTaken()", 0},
    {PlaceRole::SuspendAtBuild, PlaceKind::Cave, "matchBuildStarts()", 0},
    {PlaceRole::SuspendAtTeardown, PlaceKind::Cave, "playerDropped()", 0},
    {PlaceRole::ResumeAtPlayer, PlaceKind::Cave, "playerUpdateStarts()", 0},
    {PlaceRole::ResumeAtTitle, PlaceKind::Cave, "titleFilesLoaded()", 0},
    {PlaceRole::Step, PlaceKind::Cave, "uiListsStart()", 0},
    {PlaceRole::VsMenuCursor, PlaceKind::Value, "initialVsMenuCursor()", 0},
    {PlaceRole::VsCancelCursor, PlaceKind::Value, "cancelledVsMenuCursor()", 0},
    {PlaceRole::LevelCursor, PlaceKind::Value, "initialLevelCursor()", 3},
    {PlaceRole::FirstCharacter, PlaceKind::Value, "firstSideCharacter(int)", 0},
    {PlaceRole::SecondCharacter, PlaceKind::Value, "secondSideCharacter(int)", 1},
    {PlaceRole::StartCard, PlaceKind::Value, "openingStartCard(int)", 1},
    {PlaceRole::InputPoll, PlaceKind::PollCall, "InputInf::update()", 0},
    {PlaceRole::PadDevicePoll, PlaceKind::Routine, "PadDeviceInf::poll()", 0},
    {PlaceRole::PadStateUpdate, PlaceKind::Routine, "PadStateInf::update()", 0},
    {PlaceRole::LockLeave, PlaceKind::Routine, "LockTableInf::leave(int)", 0},
    {PlaceRole::RandAux, PlaceKind::Data, "g_randAux", 0},
    {PlaceRole::RandGame, PlaceKind::Data, "g_randGame", 0},
    {PlaceRole::RandAuxSeed, PlaceKind::Data, "g_randAuxSeed", 0},
    {PlaceRole::RandGameSeed, PlaceKind::Data, "g_randGameSeed", 0},
    {PlaceRole::Mother, PlaceKind::Data, "g_mother", 0},
    {PlaceRole::InputTask, PlaceKind::Data, "g_inputTask", 0},
    {PlaceRole::MainWindow, PlaceKind::Data, "g_mainWindow", 0},
};
// A new PlaceRole without a row here stops the compile; only the count is compared.
static_assert(sizeof kRoles / sizeof kRoles[0] == size_t(PlaceRole::Count));

// Routines are checked by their first bytes.
constexpr int kRoutineCheckBytes = 8;
// The input update is searched this far at most for its poll call.
constexpr uint64_t kMaxRoutineScan = 4096;

// Reads from the highest byte down, so the file bytes 50 45 00 00 give 0x4550. The caller makes
// sure that four bytes are there.
uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | b[at + i];
    return v;
}

uint16_t le16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

std::string fail(const char* what, const char* symbol)
{
    return std::string(what) + ": " + symbol;
}

} // namespace

std::vector<MapSymbol> readMapSymbols(const std::string& text)
{
    std::vector<MapSymbol> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // "<spaces>0x<address><spaces><name>"; a name never starts with "0x"
        // (a size column) and a definition line holds " = ".
        size_t i = line.find_first_not_of(' ');
        if (i == 0 || i == std::string::npos || line.compare(i, 2, "0x") != 0)
            continue;
        size_t j = line.find(' ', i);
        if (j == std::string::npos)
            continue;
        uint64_t address = 0;
        // At least one digit and at most 16, what 64 bits hold, after the 0x.
        bool hex = j - i > 2 && j - i <= 18;
        for (size_t k = i + 2; hex && k < j; ++k) {
            const char c = line[k];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            hex = d >= 0;
            address = address << 4 | uint64_t(d < 0 ? 0 : d);
        }
        const size_t n = line.find_first_not_of(' ', j);
        if (!hex || n == std::string::npos || line.compare(n, 2, "0x") == 0 ||
            line.find(" = ", n) != std::string::npos)
            continue;
        std::string name = line.substr(n);
        // A map with CR LF line ends leaves a CR here, which would make the lookups by name miss.
        while (!name.empty() && (name.back() == '\r' || name.back() == ' '))
            name.pop_back();
        out.push_back({address, name});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const MapSymbol& a, const MapSymbol& b) { return a.address < b.address; });
    return out;
}

// Copies from one region only, the headers or a single section, so a read that crosses its end
// comes back short; an address in neither gives 0.
size_t PeImage::read(uint32_t rva, uint8_t* out, size_t n) const
{
    // The headers are loaded as they stand in the file.
    if (rva < sizeOfHeaders && rva < file.size()) {
        const size_t got = std::min<size_t>({n, sizeOfHeaders - rva, file.size() - rva});
        memcpy(out, &file[rva], got);
        return got;
    }
    for (const Section& s : sections) {
        // Compared by difference, since s.rva + s.size could wrap in 32 bits.
        if (rva < s.rva || rva - s.rva >= s.size)
            continue;
        const uint32_t off = rva - s.rva;
        size_t got = std::min<size_t>(n, s.size - off);
        // Bytes past the file part of a section read as zero.
        for (size_t k = 0; k < got; ++k) {
            // With a size of 0x300 and 0x200 bytes in the file, 0x40 bytes from 0x1F0 are 16 from
            // the file and 48 zeros.
            const uint64_t f = uint64_t(s.fileOffset) + off + k;
            out[k] = off + k < s.fileSize && f < file.size() ? file[f] : 0;
        }
        return got;
    }
    return 0;
}

bool readPeImage(std::vector<uint8_t> bytes, PeImage& image, std::string& why)
{
    // Cleared first, so a refused image has no sections or file bytes left from an earlier call.
    image = PeImage{};
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') {
        why = "not an MZ image";
        return false;
    }
    const size_t pe = le32(bytes, 0x3C);
    // The size is tested before the subtraction, which would wrap. 24 bytes are the signature and
    // file header; the 96 after them cover the optional header fields read below, the last of
    // which ends at 64.
    if (pe > bytes.size() || bytes.size() - pe < 24 + 96 || le32(bytes, pe) != 0x4550) {
        why = "no PE header";
        return false;
    }
    image.machine = le16(bytes, pe + 4);
    const int sections = le16(bytes, pe + 6);
    image.timeDateStamp = le32(bytes, pe + 8);
    const size_t optSize = le16(bytes, pe + 20);
    const size_t opt = pe + 24;
    const uint16_t magic = le16(bytes, opt);
    if (magic != 0x10b && magic != 0x20b) {
        why = "unknown optional header";
        return false;
    }
    // The 64-bit format keeps an 8-byte base at 24; the 32-bit one has a 4-byte base at 28. The
    // two sizes below have the same offsets in both.
    image.imageBase = magic == 0x20b
                          ? (uint64_t(le32(bytes, opt + 28)) << 32 | le32(bytes, opt + 24))
                          : le32(bytes, opt + 28);
    image.sizeOfImage = le32(bytes, opt + 56);
    image.sizeOfHeaders = le32(bytes, opt + 60);
    const size_t table = opt + optSize;
    if (table > bytes.size() || (bytes.size() - table) / 40 < size_t(sections)) {
        why = "section table cut off";
        return false;
    }
    for (int s = 0; s < sections; ++s) {
        const size_t h = table + size_t(s) * 40;
        // The header stores size before address, so the offsets are swapped to fit Section's
        // order.
        image.sections.push_back(
            {le32(bytes, h + 12), le32(bytes, h + 8), le32(bytes, h + 20), le32(bytes, h + 16)});
    }
    image.file = std::move(bytes);
    return true;
}

// On an error the places found so far stay in the result, so the caller has to look at error
// first.
PlaceBuild buildPlaces(const std::vector<MapSymbol>& symbols, const PeImage& image)
{
    PlaceBuild out;
    const bool x64 = image.machine == 0x8664;
    if (!x64 && image.machine != 0x14c) {
        out.error = "unknown machine";
        return out;
    }
    std::map<std::string, std::vector<uint64_t>> byName;
    for (const MapSymbol& s : symbols)
        byName[s.name].push_back(s.address);
    // 32-bit C names carry a leading underscore in the map.
    auto lookup = [&](const char* name, uint64_t& address) -> std::string {
        auto it = byName.find(name);
        if (it == byName.end())
            it = byName.find(std::string("_") + name);
        if (it == byName.end())
            return fail("no such symbol in the map", name);
        // The same address listed repeatedly is accepted; 0x401000 and 0x402000 under one name are
        // ambiguous and refused.
        if (std::count(it->second.begin(), it->second.end(), it->second.front()) !=
            long(it->second.size()))
            return fail("symbol defined twice", name);
        address = it->second.front();
        // The first test keeps the subtraction from wrapping; the second keeps the offset within
        // 32 bits for the cast below.
        if (address < image.imageBase || address - image.imageBase >= image.sizeOfImage)
            return fail("symbol outside the image", name);
        return {};
    };
    for (const RoleEntry& entry : kRoles) {
        Place p{};
        p.role = entry.role;
        p.kind = entry.kind;
        p.value = entry.value;
        uint64_t address = 0;
        if (std::string e = lookup(entry.symbol, address); !e.empty()) {
            out.error = e;
            return out;
        }
        p.rva = static_cast<uint32_t>(address - image.imageBase);
        uint8_t code[64] = {};
        const size_t got = image.read(p.rva, code, sizeof code);
        int length = 0;
        switch (entry.kind) {
        case PlaceKind::Cave:
            length = caveLength(code, got, x64);
            if (!length || length > kPlaceMaxBytes) {
                out.error = fail("not whole movable instructions of 5 bytes or more", entry.symbol);
                return out;
            }
            break;
        case PlaceKind::Value:
            length = valueBodyLength(code, got, x64);
            if (!length || length > kPlaceMaxBytes) {
                out.error =
                    fail("not a load or constant of 5 bytes or more, then return", entry.symbol);
                return out;
            }
            break;
        case PlaceKind::Routine:
            length = int(std::min<size_t>(got, kRoutineCheckBytes));
            if (length < kRoutineCheckBytes) {
                out.error = fail("routine cut off", entry.symbol);
                return out;
            }
            break;
        case PlaceKind::PollCall: {
            uint64_t target = 0;
            if (std::string e = lookup("PadDeviceInf::poll()", target); !e.empty()) {
                out.error = e;
                return out;
            }
            // The first symbol strictly above the start, so other names for the same address do
            // not end the routine at once.
            auto next =
                std::upper_bound(symbols.begin(), symbols.end(), address,
                                 [](uint64_t a, const MapSymbol& s) { return a < s.address; });
            const uint64_t end = next == symbols.end()
                                     ? address + kMaxRoutineScan
                                     : std::min(next->address, address + kMaxRoutineScan);
            std::vector<uint8_t> body(size_t(end - address));
            const size_t n = image.read(p.rva, body.data(), body.size());
            int found = 0;
            // Tries each byte offset rather than each instruction, so an E8 inside another
            // instruction is looked at too; it counts only if it also resolves to the poll's
            // address.
            for (size_t k = 0; k + 5 <= n; ++k) {
                if (body[k] != 0xE8)
                    continue;
                const int32_t rel = int32_t(le32(body, k + 1));
                // The offset is signed and counts from the end of the call: at 0x401010, 0x20
                // leads to 0x401035 and -0x10 to 0x401005.
                if (address + k + 5 + int64_t(rel) == target) {
                    p.rva = static_cast<uint32_t>(address - image.imageBase + k);
                    ++found;
                }
            }
            if (found != 1) {
                out.error = fail("not exactly one call of the device poll", entry.symbol);
                return out;
            }
            // code still holds the start of the routine, so the call's own bytes are read over it.
            length = 5;
            image.read(p.rva, code, 5);
            break;
        }
        // Data is located only: the length stays 0 and no bytes are kept.
        case PlaceKind::Data:
            break;
        }
        p.length = static_cast<uint8_t>(length);
        // p.bytes has to hold at least kRoutineCheckBytes: the fixed lengths 8 and 5 are not
        // compared with kPlaceMaxBytes.
        memcpy(p.bytes, code, size_t(length));
        out.places.push_back(p);
    }
    return out;
}

// Expects the places of a build without error: an empty list would print an array with no
// elements, which C++ does not allow.
std::string placeTableSource(const PeImage& image, const std::vector<Place>& places)
{
    std::string s = "// The add-on's place table for one build of the game, made from its link\n"
                    "// map and image at build time.\n"
                    "#include \"addon/places.h\"\n\nnamespace {\n\nconst Place kPlaces[] = {\n";
    char line[256];
    for (const Place& p : places) {
        // Role and kind go out as numbers, so the output fits only the enum order it was made
        // with; renumbering them calls for a new table.
        snprintf(line, sizeof line, "    {PlaceRole(%d), PlaceKind(%d), %d, %d, 0x%xu, {",
                 int(p.role), int(p.kind), int(p.length), int(p.value), unsigned(p.rva));
        s += line;
        for (int k = 0; k < p.length; ++k) {
            snprintf(line, sizeof line, "%s0x%02x", k ? ", " : "", p.bytes[k]);
            s += line;
        }
        s += "}},\n";
    }
    snprintf(line, sizeof line,
             "};\n\n} // namespace\n\nconst PlaceTable kGamePlaces = {0x%x, 0x%xu, 0x%xu, %d, "
             "kPlaces};\n",
             unsigned(image.machine), unsigned(image.timeDateStamp), unsigned(image.sizeOfImage),
             int(places.size()));
    s += line;
    return s;
}

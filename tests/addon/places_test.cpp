// The place table made at build time against the game image it was made
// from, and the build tool's refusal of places the add-on cannot patch.
#include "addon/places.h"
#include "placegen/placegen.h"
#include "placegen/x86shape.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Gives the folder two levels above the running program, with a trailing backslash so that a file
// name can be appended. A program at C:\b\tests\addon\t.exe gives C:\b\tests\addon\..\..\, which
// is C:\b\.
std::string buildFolder()
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    s.resize(s.find_last_of("\\/"));
    return s + "\\..\\..\\";
}

std::vector<uint8_t> readFile(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
}

// Fits PeImage to the reader callback that checkPlaces takes: ctx is the image, and a read that
// comes back short counts as failed.
bool readImage(void* ctx, uint32_t rva, uint8_t* out, size_t length)
{
    return static_cast<const PeImage*>(ctx)->read(rva, out, length) == length;
}

struct GameFiles : ::testing::Test {
    static void SetUpTestSuite()
    {
        std::string why;
        ASSERT_TRUE(readPeImage(readFile(buildFolder() + "vemo.exe"), image, why)) << why;
        const std::vector<uint8_t> map = readFile(buildFolder() + "vemo.map");
        symbols = readMapSymbols(std::string(map.begin(), map.end()));
    }
    // Shared by the suite's tests, so a test that changes bytes does so on a copy.
    static PeImage image;
    static std::vector<MapSymbol> symbols;
};
PeImage GameFiles::image;
std::vector<MapSymbol> GameFiles::symbols;

// The image's bytes at a place, for poking.
uint8_t* imageByte(PeImage& image, uint32_t rva)
{
    // The first comparison keeps the unsigned subtraction from wrapping. An rva outside the bytes
    // a section has in the file ends in null.
    for (const PeImage::Section& s : image.sections)
        if (rva >= s.rva && rva - s.rva < s.fileSize)
            return &image.file[s.fileOffset + (rva - s.rva)];
    return nullptr;
}

TEST_F(GameFiles, TableFitsTheGameItWasMadeFrom)
{
    char why[256] = "";
    EXPECT_TRUE(checkPlaces(kGamePlaces, &readImage, &image, why, sizeof why)) << why;
    EXPECT_EQ(kGamePlaces.count, int(PlaceRole::Count));
    // The tool run again on the same files gives the same table.
    const PlaceBuild again = buildPlaces(symbols, image);
    // Both asserts must hold before the loop, which indexes the new places with the old table's
    // count.
    ASSERT_EQ(again.error, "");
    ASSERT_EQ(int(again.places.size()), kGamePlaces.count);
    for (int i = 0; i < kGamePlaces.count; ++i) {
        EXPECT_EQ(again.places[i].rva, kGamePlaces.places[i].rva) << i;
        EXPECT_EQ(again.places[i].length, kGamePlaces.places[i].length) << i;
    }
}

TEST_F(GameFiles, OneChangedByteRefusesTheWholeGame)
{
    for (int i = 0; i < kGamePlaces.count; ++i) {
        const Place& p = kGamePlaces.places[i];
        if (p.kind == PlaceKind::Data)
            continue;
        // The first and the last byte mark the edges of the compared range: for a place of 5 bytes
        // these are offsets 0 and 4.
        for (int k : {0, p.length - 1}) {
            // A fresh copy each time, so that exactly one byte differs from the real image.
            PeImage poked = image;
            uint8_t* b = imageByte(poked, p.rva + k);
            ASSERT_NE(b, nullptr);
            *b ^= 0x01;
            char why[256] = "";
            EXPECT_FALSE(checkPlaces(kGamePlaces, &readImage, &poked, why, sizeof why))
                << "place " << i << " byte " << k;
            EXPECT_NE(std::string(why).find("other bytes"), std::string::npos) << why;
        }
    }
    // Another link of the same sources: only the header's stamp differs.
    PeImage relinked = image;
    // The word at 0x3C is the offset of the PE header; its two low bytes are enough below 65536.
    // Eight bytes further, past the signature, machine and section count, starts the link time
    // stamp.
    const uint32_t pe = relinked.file[0x3C] | relinked.file[0x3D] << 8;
    relinked.file[pe + 8] ^= 1;
    char why[256] = "";
    EXPECT_FALSE(checkPlaces(kGamePlaces, &readImage, &relinked, why, sizeof why));
    EXPECT_NE(std::string(why).find("another build"), std::string::npos) << why;
}

TEST_F(GameFiles, ToolRefusesPlacesItCannotPatch)
{
    const Place* cave = findPlace(kGamePlaces, PlaceRole::Step);
    const Place* value = findPlace(kGamePlaces, PlaceRole::LevelCursor);
    ASSERT_TRUE(cave && value);
    // Each case writes its bytes over the start of a real place and names a part of the expected
    // message. EB is a short jump, E8 a call and C3 a return, so 90 C3 leaves one byte before the
    // return and 31 C0 C3 leaves two.
    struct Case {
        const char* name;
        uint32_t rva;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"cave starts with a jump", cave->rva, {0xEB, 0x03}, "movable"},
        {"cave reads beside the instruction", cave->rva, {0x8B, 0x05, 0, 0, 0, 0}, "movable"},
        {"cave too short before its return", cave->rva, {0x90, 0xC3}, "movable"},
        {"value place calls", value->rva, {0xE8, 0, 0, 0, 0}, "load or constant"},
        {"value place too short", value->rva, {0x31, 0xC0, 0xC3}, "load or constant"},
    };
    for (const Case& c : cases) {
        PeImage poked = image;
        for (size_t k = 0; k < c.bytes.size(); ++k)
            *imageByte(poked, c.rva + uint32_t(k)) = c.bytes[k];
        // The symbols are unchanged, so the tool still finds the place and only its new bytes can
        // cause the refusal.
        const PlaceBuild b = buildPlaces(symbols, poked);
        EXPECT_NE(b.error.find(c.error), std::string::npos) << c.name << ": " << b.error;
    }
    std::vector<MapSymbol> missing = symbols;
    // One symbol missing from the map must end in an error that says so, though the image itself
    // is unchanged.
    std::erase_if(missing, [](const MapSymbol& s) { return s.name == "uiListsStart()"; });
    EXPECT_NE(buildPlaces(missing, image).error.find("no such symbol"), std::string::npos);
}

TEST(X86Shape, LengthsAndMovability)
{
    // A length of 0 means the bytes could not be decoded. The others add up by part: 48 83 EC 28
    // is prefix, opcode, operand byte and a one-byte constant, so 4, while the prefix 48 widens
    // the constant of B8 from four bytes to eight, so 10 in place of 5.
    struct Case {
        std::vector<uint8_t> bytes;
        bool x64;
        int length;
        bool branch;
        bool rip;
    } cases[] = {
        {{0x0F, 0x1F, 0x44, 0x00, 0x00}, true, 5, false, false},
        {{0x48, 0x83, 0xEC, 0x28}, true, 4, false, false},
        {{0x48, 0x8B, 0x05, 1, 2, 3, 4}, true, 7, false, true},
        {{0x8B, 0x05, 1, 2, 3, 4}, false, 6, false, false}, // absolute in 32-bit
        {{0xA1, 1, 2, 3, 4}, false, 5, false, false},
        {{0xB8, 1, 0, 0, 0}, true, 5, false, false},
        {{0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, true, 10, false, false},
        {{0x89, 0x4C, 0x24, 0x08}, true, 4, false, false},
        {{0xC7, 0x44, 0x24, 0x08, 1, 0, 0, 0}, true, 8, false, false},
        {{0x41, 0x57}, true, 2, false, false},
        {{0xE8, 0, 0, 0, 0}, true, 5, true, false},
        {{0x0F, 0x84, 0, 0, 0, 0}, true, 6, true, false},
        {{0xFF, 0x25, 0, 0, 0, 0}, true, 6, true, true},
        {{0xC3}, true, 1, true, false},
        {{0x0F, 0x05}, true, 0, false, false}, // syscall: unknown
        {{0x48, 0x8B}, true, 0, false, false}, // cut off
    };
    for (const Case& c : cases) {
        const X86Insn in = decodeX86(c.bytes.data(), c.bytes.size(), c.x64);
        EXPECT_EQ(in.length, c.length) << int(c.bytes[0]);
        // Without a length there is no instruction, so the flags are not compared.
        if (in.length) {
            EXPECT_EQ(in.branch, c.branch) << int(c.bytes[0]);
            EXPECT_EQ(in.ripRelative, c.rip) << int(c.bytes[0]);
        }
    }
    // A one-byte push and a four-byte subtraction make 5, so the cave ends on an instruction
    // boundary. The call opcode at the end has no operand, and the answer does not depend on it.
    const uint8_t prologue[] = {0x53, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x89, 0xCB, 0xE8};
    EXPECT_EQ(caveLength(prologue, sizeof prologue, true), 5);
    // In 32-bit code A1 takes a four-byte address, which makes 5 bytes; the return after it is not
    // part of the body.
    const uint8_t load32[] = {0xA1, 1, 2, 3, 4, 0xC3};
    EXPECT_EQ(valueBodyLength(load32, sizeof load32, false), 5);
}

} // namespace

// The configuration record: defaults, rule resets and the reader's checks.
#include "core/config.h"

#include "guarded_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Copies the record's raw bytes, so an index into the result is a byte offset within ConfigInf.
// The tests below rely on that layout.
std::vector<uint8_t> imageOf(const ConfigInf& c)
{
    std::vector<uint8_t> v(ConfigInf::kSize);
    std::memcpy(v.data(), &c, ConfigInf::kSize);
    return v;
}

} // namespace

TEST(Config, Defaults)
{
    const ConfigInf c;
    const std::vector<uint8_t> img = imageOf(c);
    // The version is compared byte by byte, which fixes its byte order in the file as well as its
    // value.
    EXPECT_EQ(img[0], 0x06);
    EXPECT_EQ(img[1], 0x00);
    EXPECT_EQ(img[2], 0x19);
    EXPECT_EQ(img[3], 0x00);
    for (int p = 0; p < 2; ++p) {
        // Both halves of keys start from the same five tables of nine entries.
        const int16_t want[5][9] = {{0, 1, 2, 3, 4, -1, -1, -1, -1},
                                    {0, 1, 2, 5, 10, -1, -1, -1, -1},
                                    {90, 88, 67, 16, 27, 38, 40, 37, 39},
                                    {90, 88, 67, 16, 27, 71, 66, 86, 78},
                                    {40, 39, 38, 37, 27, 101, 98, 97, 99}};
        for (int b = 0; b < 5; ++b)
            for (int k = 0; k < 9; ++k)
                EXPECT_EQ(c.keys[p][b][k], want[b][k]) << p << " " << b << " " << k;
    }
    EXPECT_EQ(c.inputDevice[0], 0);
    EXPECT_EQ(c.deadZoneX, 600);
    EXPECT_EQ(c.deadZoneY, 600);
    EXPECT_EQ(c.colorDepth, 0);
    EXPECT_EQ(c.musicMode, 1);
    EXPECT_EQ(c.soundEffects, 1);
    EXPECT_EQ(c.screenMode, 8);
    EXPECT_EQ(c.frameSkip, 0);
    EXPECT_EQ(c.setting201, 2);
    EXPECT_EQ(c.bgmVolume, 100);
    EXPECT_EQ(c.seVolume, 80);
    EXPECT_EQ(c.presentMode, 2);
    EXPECT_EQ(c.windowSetting, 0);
    EXPECT_EQ(c.flags, 0x100u);
    EXPECT_EQ(c.windowX, INT32_MIN);
    EXPECT_EQ(c.windowY, INT32_MIN);
    EXPECT_EQ(c.setting220, 1);
    EXPECT_EQ(c.vsRules, 0x54u);
    EXPECT_EQ(c.sideRules[0], 9u);
    EXPECT_EQ(c.sideRules[1], 9u);
    // Checked through the image, so the bytes from 224 up to 239 are pinned down without naming a
    // member.
    for (int i = 224; i < 240; ++i)
        EXPECT_EQ(img[i], 0) << i;
}

// In vsRules the low byte becomes 0x54 and the upper 24 bits stay. In sideRules the low six bits
// become 9: from all ones that leaves 0xFFFFFFC9, from zero plain 9.
TEST(Config, ResetVsRulesKeepsTheHighBits)
{
    ConfigInf c;
    c.vsRules = 0xFFFFFFFFu;
    c.sideRules[0] = 0xFFFFFFFFu;
    c.sideRules[1] = 0;
    c.resetVsRules();
    EXPECT_EQ(c.vsRules, 0xFFFFFF54u);
    EXPECT_EQ(c.sideRules[0], 0xFFFFFFC9u);
    EXPECT_EQ(c.sideRules[1], 9u);
}

// Each case spoils one byte or the length of a good image and then looks at the whole record.
TEST(Config, ReaderChecks)
{
    ConfigInf good;
    // These values differ from the defaults (8, 0, 100 and 90), so an accepted image can be told
    // from a rejected one.
    good.screenMode = 3;
    good.frameSkip = 2;
    good.bgmVolume = 55;
    good.keys[1][2][0] = 81; // not validated: taken as it is
    const std::vector<uint8_t> base = imageOf(good);

    struct Case {
        const char* what;
        size_t offset; // byte to change (or size for length cases)
        int value;     // new byte value; -1 for a length case
        bool accepted;
        int takenAs = -1; // the byte as the record keeps it, when not `value`
    };
    // The -2 of the first case is neither a length case nor a byte value, so that image goes in
    // unchanged.
    const Case cases[] = {
        {"the good image", 0, -2, true},
        {"255 bytes", 255, -1, false},
        {"257 bytes", 257, -1, false},
        {"empty", 0, -1, false},
        {"version", 0, 0x07, false},
        {"version high byte", 3, 0x01, false},
        {"colour depth 1", 196, 1, true},
        {"colour depth 2", 196, 2, false},
        {"colour depth 255", 196, 255, false},
        {"music mode 2", 197, 2, true},
        {"music mode 3", 197, 3, false},
        {"sound effects 2", 198, 2, false},
        {"screen mode 9", 199, 9, true},
        {"screen mode 10", 199, 10, false},
        {"frame skip 3", 200, 3, false},
        {"setting 201 = 3", 201, 3, false},
        // Taken, but kept in range: a volume as a signed byte within 0..100,
        // a fitting size above 4 as 0.
        {"music volume 200 (-56)", 202, 200, true, 0},
        {"music volume 101", 202, 101, true, 100},
        {"effect volume 127", 203, 127, true, 100},
        {"effect volume 0", 203, 0, true},
        {"pacing byte 7 (unchecked)", 205, 7, true},
        {"window class 4", 206, 4, true},
        {"window class 5", 206, 5, true, 0},
        {"window class 9", 206, 9, true, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> img = base;
        if (c.value == -1)
            img.resize(c.offset, 0);
        else if (c.value >= 0)
            img[c.offset] = static_cast<uint8_t>(c.value);
        const GuardedBuffer in(img);
        ConfigInf rec; // defaults
        const bool ok = rec.accept(in.data(), in.size());
        EXPECT_EQ(ok, c.accepted) << c.what;
        if (ok) {
            // The expected image takes the corrected byte, so the comparison shows that nothing
            // else was altered. For music volume 101, byte 202 is expected as 100 and the other
            // 255 bytes as they were given.
            if (c.takenAs >= 0)
                img[c.offset] = static_cast<uint8_t>(c.takenAs);
            EXPECT_EQ(std::memcmp(&rec, img.data(), ConfigInf::kSize), 0) << c.what;
        } else {
            // Rejected as a whole: the key bindings too stay the defaults.
            EXPECT_EQ(rec.screenMode, 8) << c.what;
            EXPECT_EQ(rec.keys[1][2][0], 90) << c.what;
        }
    }
    // The length is right here, so the refusal has to come from the null pointer.
    ConfigInf rec;
    EXPECT_FALSE(rec.accept(nullptr, 256));
}

// The generator starts from a fixed seed, so a failing round can be repeated exactly.
TEST(Config, MutatedImagesNeverCrashAndOnlyValidOnesAreTaken)
{
    const std::vector<uint8_t> base = imageOf(ConfigInf());
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are dropped.
        return seed >> 8;
    };
    GuardedBuffer in;
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> img = base;
        // One to four edits, which may fall on the same byte.
        const int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits; ++e)
            img[next() % img.size()] = static_cast<uint8_t>(next());
        // About one image in eight gets a length from 0 to 299. Growth is filled with 0x5A, and
        // 256 can come up again by chance.
        if (next() % 8 == 0)
            img.resize(next() % 300, 0x5A);
        in.assign(img);
        ConfigInf rec;
        const bool ok = rec.accept(in.data(), in.size());
        // accept() and isValidImage() must agree on every image, whatever the verdict is.
        EXPECT_EQ(ok, ConfigInf::isValidImage(in.data(), in.size()));
        // These ranges hold for rejected images too, because the record then keeps its defaults,
        // which lie within them.
        EXPECT_LT(rec.screenMode, 10);
        EXPECT_LT(rec.frameSkip, 3);
        EXPECT_TRUE(rec.bgmVolume >= 0 && rec.bgmVolume <= 100);
        EXPECT_TRUE(rec.seVolume >= 0 && rec.seVolume <= 100);
        EXPECT_LE(rec.windowSetting, 4);
    }
}

/*
 * Makes the ending scripts and their pictures and adds both to the archive. An index below 19
 * selects a character's ending, and 19 or more selects the staff roll. Script text is put together
 * line by line, with its Shift-JIS strings escaped by quoteEndingText, and EndingWriter turns it
 * into bytes. The pictures are computed pixel by pixel and passed to AnmBuilder with the small
 * animation scripts that show them.
 */
#include "demo/demo_ending.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"
#include "writers/endingwriter.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// Shift-JIS texts; the readable text stands beside each.
constexpr char kCharacter[] = "\x83\x4c\x83\x83\x83\x89\x83\x4e\x83\x5e\x81\x5b"; // キャラクター
// Every byte is a hex escape, even those that are plain letters. A C++ hex escape takes in all hex
// digits that follow, so writing \x42 as B after \x83 would merge the two.
constexpr char kEndingOf[] =
    "\x82\xcc\x83\x47\x83\x93\x83\x66\x83\x42\x83\x93\x83\x4f"; // のエンディング
constexpr char kFightOver[] = "\x92\xb7\x82\xa2\x90\xed\x82\xa2\x82\xaa\x8f\x49\x82\xed\x82\xc1"
                              "\x82\xbd\x81\x42"; // 長い戦いが終わった。
constexpr char kSkyClears[] = "\x8b\xf3\x82\xcd\x90\xc3\x82\xa9\x82\xc9\x90\xb0\x82\xea\x82\xc4"
                              "\x82\xa2\x82\xad\x81\x42"; // 空は静かに晴れていく。
constexpr char kNewMorning[] = "\x82\xbb\x82\xb5\x82\xc4\x81\x41\x90\x56\x82\xb5\x82\xa2\x92\xa9"
                               "\x82\xaa\x97\x88\x82\xe9\x81\x42"; // そして、新しい朝が来る。
constexpr char kHardNote[] = "\x93\xef\x82\xb5\x82\xa2\x93\xb9\x82\xf0\x91\x49\x82\xf1\x82\xbe"
                             "\x8e\xd2\x82\xbe\x82\xaf\x82\xaa\x8c\xa9\x82\xe9\x8c\x69\x90\x46"
                             "\x81\x42"; // 難しい道を選んだ者だけが見る景色。
constexpr char kTheEnd[] = "\x82\xa8\x82\xb5\x82\xdc\x82\xa2"; // おしまい
constexpr char kStaff[] = "\x83\x58\x83\x5e\x83\x62\x83\x74";  // スタッフ
constexpr char kProgramming[] = "\x8a\xe9\x89\xe6\x81\x45\x83\x76\x83\x8d\x83\x4f\x83\x89\x83"
                                "\x80"; // 企画・プログラム
constexpr char kGraphics[] = "\x83\x4f\x83\x89\x83\x74\x83\x42\x83\x62\x83\x4e"; // グラフィック
constexpr char kMusic[] = "\x89\xb9\x8a\x79";                                    // 音楽
constexpr char kTesting[] = "\x83\x65\x83\x58\x83\x67";                          // テスト
constexpr char kDemoTeam[] = "\x83\x66\x83\x82\x83\x66\x81\x5b\x83\x5e\x94\xc7"; // デモデータ班
constexpr char kThanks[] = "\x97\x56\x82\xf1\x82\xc5\x82\xad\x82\xea\x82\xc4\x82\xa0\x82\xe8"
                           "\x82\xaa\x82\xc6\x82\xa4"; // 遊んでくれてありがとう

// Components must lie in 0..255, since nothing is masked: a blue of 256 would set the lowest bit
// of green.
uint32_t argb(int a, int r, int g, int b)
{
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Pads to two digits, so 7 gives "07", which matches the names end00 to end18.
std::string two(int n)
{
    char s[8];
    std::snprintf(s, sizeof s, "%02d", n);
    return s;
}

// A character's colour, one apart from the next.
void characterColour(int c, int& r, int& g, int& b)
{
    // The remainder lies in 0..175, so each component stays within 80..255 and is never very dark.
    // For c = 4, red is 80 + 212 % 176 = 116.
    r = 80 + (c * 53) % 176;
    g = 80 + (c * 97) % 176;
    b = 80 + (c * 31) % 176;
}

// Two pictures one above the other: the character's figure under a day sky
// over hills, and the same under a night sky with the moon.
ImageArgb endingArt(int c)
{
    int cr, cg, cb;
    characterColour(c, cr, cg, cb);
    return ImageArgb::generate(256, 320, [=](int x, int y) {
        // Rows 0 to 159 are the day picture and 160 to 319 the night one. py restarts at 0 for the
        // second, so both share the same geometry; demoEndingPictures cuts its two sprites at the
        // same row.
        const bool night = y >= 160;
        const int py = y % 160;
        const float hill = 120.0f + 14.0f * std::sin((x + 17 * c) / 23.0f);
        // The tests run from front to back and the first hit returns: hill, figure, sun or moon,
        // then sky. Moving the hill test down would let the sky cover it.
        if (py >= hill)
            return night ? argb(255, 16, 40 + py / 8, 24) : argb(255, 40, 120 + py / 4, 50);
        // Takes the hill's height at column 128, where the figure stands. The disc's centre is one
        // radius, 26, above that, so it touches the ground there whatever phase c gives the hill.
        const float top = 120.0f + 14.0f * std::sin((128 + 17 * c) / 23.0f);
        const float fx = x - 128.0f, fy = py - (top - 26.0f);
        if (fx * fx + fy * fy < 26.0f * 26.0f)
            return argb(255, cr, cg, cb);
        const float sx = x - (night ? 200.0f : 56.0f), sy = py - 36.0f;
        if (sx * sx + sy * sy < 18.0f * 18.0f)
            return night ? argb(255, 240, 240, 200) : argb(255, 255, 210, 60);
        // The remainder test lights roughly one sky pixel in 97. It depends on the position alone,
        // so the stars are the same on every run.
        if (night)
            return ((x * 7 + py * 13) % 97 == 0) ? argb(255, 255, 255, 255)
                                                 : argb(255, 10, 10, 40 + py / 3);
        return argb(255, 90 + py / 2, 150 + py / 3, 255);
    });
}

// The staff roll's backdrop: a starfield over a violet band.
ImageArgb staffArt()
{
    return ImageArgb::generate(256, 160, [](int x, int y) {
        // The same kind of fixed star pattern as the night sky, with other factors.
        if ((x * 31 + y * 17) % 89 == 0)
            return argb(255, 255, 255, 230);
        return argb(255, 30 + y / 4, 10, 60 + y / 2);
    });
}

// A picture shown over the top of the screen: it fades in and fades out on
// interrupt 1.
std::string pictureScript(int sprite)
{
    // The fade-in takes 30 frames and the script then stops until interrupt 1. The times after the
    // label count from 0 again, so the delete at 20 falls just as the fade-out ends. The scale
    // turns 256 x 160 into 320 x 200.
    return "-1: layer 28\n0: displayscale 1\n0: sprite " + std::to_string(sprite) +
           "\n0: scale 1.25 1.25\n0: pos 320 150 0\n0: alpha 0\n0: alphato 30 0 255\n30: stop\n"
           "label 1\n0: alphato 20 0 0\n20: delete\nend";
}

// The difficulty's badge: a coloured bar in the picture's top-right corner.
std::string badgeScript(int r, int g, int b)
{
    // Drawn as a shape, so it needs no sprite in the picture file. Unlike the picture, it goes at
    // once on interrupt 1, without a fade.
    return "-1: layer 29\n0: displayscale 1\n0: shape16 48 12\n0: drawable 1\n0: color " +
           std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) +
           "\n0: pos 440 64 0\n0: stop\nlabel 1\n0: delete\nend";
}

std::string text(const std::string& s)
{
    // Adds no line break; the callers put one after each text line.
    return "text " + quoteEndingText(s);
}

std::string endingScript(int c)
{
    // For character 7 this is the word for character, "07" and the suffix, with a space between
    // them.
    const std::string title = std::string(kCharacter) + " " + two(c) + " " + kEndingOf;
    // The last number of each picture line is a script number in the file from demoEndingPictures:
    // 0 is day, 1 is night and 2 to 4 are the badges. Reordering the scripts there changes what is
    // shown here.
    std::string s = "0: fadein 30\n"
                    "0: load 0 \"" +
                    demoEndingPictureName(c) +
                    "\"\n"
                    "0: music \"" +
                    std::string(demoending::kEndingTrack) +
                    "\"\n"
                    "0: picture 0 0 0\n"
                    "0: picture1 1 0 2\n"
                    "0: picture2 1 0 3\n"
                    "0: picture3 1 0 4\n"
                    "10: colour 0xFFE0A0\n" +
                    text(title) +
                    "\n"
                    "colour 0xFFFFFF\n"
                    "40: " +
                    text(kFightOver) + "\n60: " + text(kSkyClears) +
                    "\n"
                    "80: wait 120\n"
                    "90: hidetext\n"
                    "100: picture 0 0 1\n"
                    "100: waitpage 30\n"
                    "110: " +
                    text(kNewMorning) + "\n130: picture3 2 0 2\n130: " + text(kHardNote) +
                    "\n"
                    "140: waitpage 120\n"
                    "150: " +
                    text(kTheEnd) +
                    "\n"
                    "170: wait 60\n"
                    "180: fademusic\n"
                    "180: fadeout 40\n"
                    "220: staffroll\n";
    // Never reached: the staff roll replaces the script. It shows that the
    // other two end records end a script as well.
    s += c % 2 ? "end1\n" : "end2\n";
    return s;
}

std::string staffScript()
{
    // Each credit is a heading followed by the team's name, with a waitpage between groups. Only
    // picture script 0 is used, the single one that the staff file holds.
    return "0: load 0 \"" + demoEndingPictureName(19) +
           "\"\n"
           "0: music \"" +
           std::string(demoending::kStaffRollTrack) +
           "\"\n"
           "0: fadein 30\n"
           "0: picture 0 0 0\n"
           "10: colour 0xA0C0FF\n"
           "10: " +
           text(kStaff) +
           "\n"
           "colour 0xFFFFFF\n"
           "40: " +
           text(kProgramming) + "\n" + text(kDemoTeam) +
           "\n"
           "60: waitpage 90\n"
           "70: " +
           text(kGraphics) + "\n" + text(kDemoTeam) + "\n90: " + text(kMusic) + "\n" +
           text(kDemoTeam) +
           "\n"
           "120: waitpage 90\n"
           "130: " +
           text(kTesting) + "\n" + text(kDemoTeam) +
           "\n"
           "160: waitpage 60\n"
           "170: colour 0xFFE0A0\n" +
           text(kThanks) +
           "\n"
           "200: wait 120\n"
           "210: fademusic\n"
           "210: fadeout 40\n"
           "250: end\n";
}

} // namespace

std::string quoteEndingText(const std::string& t)
{
    std::string q = "\"";
    for (char ch : t) {
        // Without the cast, a signed char such as 0x83 would be widened as a negative number and
        // printed as FFFFFF83.
        const unsigned char u = static_cast<unsigned char>(ch);
        // Printable second bytes pass unchanged, so the pair 83 42 becomes \x83B. The escape must
        // therefore be read as exactly two hex digits, or the B would be taken as part of it.
        if (u < 0x20 || u >= 0x7F || ch == '"' || ch == '\\') {
            char e[8];
            std::snprintf(e, sizeof e, "\\x%02X", u);
            q += e;
        } else {
            q += ch;
        }
    }
    return q + "\"";
}

std::string demoEndingPictureName(int index)
{
    return index >= 19 ? "staff.anm" : "end" + two(index) + ".anm";
}

std::vector<uint8_t> demoEndingFile(int index)
{
    EndingWriter w;
    w.headerWord = static_cast<uint32_t>(index);
    std::string error;
    // A script that does not assemble throws with its index and the assembler's message, so no
    // partial file is returned.
    if (!w.script(index >= 19 ? staffScript() : endingScript(index), &error))
        throw std::runtime_error("ending " + std::to_string(index) + ": " + error);
    return w.build();
}

std::vector<uint8_t> demoEndingPictures(int index)
{
    AnmBuilder b;
    if (index >= 19) {
        b.embedded(staffArt()).sprite(0, 0, 256, 160).script(pictureScript(0));
        return b.build();
    }
    AnmEntryDesc& e = b.embedded(endingArt(index));
    // Sprite 0 is the day half and sprite 1 the night half, in the order that the next two scripts
    // refer to them.
    e.sprite(0, 0, 256, 160).sprite(0, 160, 256, 160);
    e.script(pictureScript(0)).script(pictureScript(1));
    // Scripts 2 to 4: the badges of difficulties 1 to 3.
    e.script(badgeScript(80, 200, 255)).script(badgeScript(255, 160, 40));
    e.script(badgeScript(230, 40, 80));
    return b.build();
}

void addDemoEndingMembers(ArchiveWriter& archive)
{
    for (int i = 0; i < demoending::kFiles; ++i) {
        // The boundary 19 is also written out in demoEndingPictureName, demoEndingFile and
        // demoEndingPictures. Raising kFiles alone would add staff.msg a second time instead of a
        // new character.
        archive.add(i >= 19 ? std::string("staff.msg") : "end" + two(i) + ".msg",
                    demoEndingFile(i));
        archive.add(demoEndingPictureName(i), demoEndingPictures(i));
    }
}

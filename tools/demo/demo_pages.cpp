/*
 * Makes the title pages' members in memory and hands them to the archive: a comment text, page
 * pictures as PNG and two animation files whose scripts are written as text. The pictures and the
 * manual's list share the dot-font drawing of drawText() and the two-digit numbers of two(), which
 * also form the PNG names. Scripts and sprites are referred to by their position in the animation
 * files, so the order in which they are added is part of the result.
 */
#include "demo/demo_pages.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"
#include "writers/glyphs.h"
#include "writers/imagewriter.h"
#include "writers/musiccmtwriter.h"

namespace {

// Shift-JIS texts; the readable text stands beside each.
constexpr const char* kTitleWords[8] = {
    "\x96\xe9\x96\xbe\x82\xaf\x82\xcc\x90\xf9\x97\xa5", // 夜明けの旋律
    "\x90\xc2\x82\xa2\x8b\xf3",                         // 青い空
    ("\x90\xaf\x82\xcc\x8a"
     "C"),                      // 星の海
    "\x95\x97\x82\xcc\x93\xb9", // 風の道
    "\x90X\x82\xcc\x89\xcc",    // 森の歌
    "\x89\x8a\x82\xcc\x95\x91", // 炎の舞
    "\x95X\x82\xcc\x8f\xe9",    // 氷の城
    "\x8c\x8e\x82\xcc\x8c\xf5", // 月の光
};
constexpr char kLineHead[] = "\x82\xb1\x82\xcc\x8b\xc8\x82\xcd"; // この曲は
constexpr char kLineTail[] = "\x94\xd4\x96\xda\x82\xcc\x8b\xc8\x82\xc5\x82\xb7\x81"
                             "B"; // 番目の曲です。
// とても長いコメントの行はここで切られます、とても長いコメントの行はここで切られます
constexpr char kLong[] =
    "\x82\xc6\x82\xc4\x82\xe0\x92\xb7\x82\xa2\x83R\x83\x81\x83\x93\x83g\x82\xcc\x8ds\x82\xcd"
    "\x82\xb1\x82\xb1\x82\xc5\x90\xd8\x82\xe7\x82\xea\x82\xdc\x82\xb7\x81"
    "A\x82\xc6\x82\xc4\x82\xe0\x92\xb7\x82\xa2\x83R\x83\x81\x83\x93\x83g\x82\xcc\x8ds\x82\xcd"
    "\x82\xb1\x82\xb1\x82\xc5\x90\xd8\x82\xe7\x82\xea\x82\xdc\x82\xb7";
constexpr char kPlain[] = "\x83"
                          "f\x83\x82\x82\xcc\x89\xb9\x8ay\x82\xc5\x82\xb7\x81"
                          "B"; // デモの音楽です。

// The music room's tracks in order: entry i is the track the game books as
// music-room entry i.
constexpr const char* kTrackFiles[24] = {
    "vemo_01", "vemo_02", "vemo_03", "vemo_07", "vemo_08", "vemo_09", "vemo_10", "vemo_11",
    "vemo_12", "vemo_13", "vemo_14", "vemo_06", "vemo_04", "vemo_05", "vemo_15", "vemo_16",
    "vemo_17", "vemo_18", "vemo_19", "vemo_20", "vemo_21", "vemo_22", "vemo_90", "vemo_91"};

std::string two(int v)
{
    // Holds for 0 to 99 only: 7 gives "07" and 13 gives "13", while 100 would turn the tens
    // character into ':'.
    return std::string(1, char('0' + v / 10)) + char('0' + v % 10);
}

// Dot-font text in one colour on a transparent ground, `scale` pixels a dot.
void drawText(ImageArgb& img, const std::string& text, int x0, int y0, int scale, uint32_t argb)
{
    // A character takes a cell 6 dots wide and 7 high, with a pixel of margin on each side. "PAGE
    // 01" at scale 2 therefore needs 6 * 2 * 7 + 2 = 86 by 16 pixels, which the label rows of the
    // manual have to hold.
    const int w = 6 * scale * static_cast<int>(text.size()) + 2, h = 7 * scale + 2;
    GlyphCanvas c(w, h);
    for (size_t i = 0; i < text.size(); ++i)
        c.draw(static_cast<uint8_t>(text[i]), 1.0f + 6.0f * scale * float(i), 1.0f, float(scale),
               float(scale));
    // The threshold gives hard edges without blending, and pixels below it keep what the picture
    // had. The bounds are tested before at(), so text reaching past the picture is cropped.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (c.coverage(x, y) > 128 && x0 + x >= 0 && x0 + x < img.width && y0 + y >= 0 &&
                y0 + y < img.height)
                img.at(x0 + x, y0 + y) = argb;
}

// Ends in a line break because the scripts append their first instruction directly. It is built at
// program start, so demoHelpAnm() must not run from another file's static initialiser.
const std::string kHead = "-1: layer 29\n0: displayscale 1\n";

} // namespace

std::string demoMusicCommentText()
{
    std::vector<MusicCommentSpec> entries;
    // The eight titles repeat three times over the 24 tracks, and the number appended keeps them
    // distinct: entries 0, 8 and 16 share their words but end in 01, 09 and 17.
    for (int i = 0; i < 24; ++i) {
        MusicCommentSpec e;
        e.file = kTrackFiles[i];
        e.title = std::string(kTitleWords[i % 8]) + " " + two(i + 1);
        for (int k = 0; k < 8; ++k)
            e.lines[k] = k == 0 ? std::string(kLineHead) + two(i + 1) + kLineTail
                         : k == 7
                             ? std::string(i == 3 ? kLong : kPlain)
                             : std::string("comment line ") + char('0' + k) + " of " + two(i + 1);
        entries.push_back(e);
    }
    return writeMusicComments(entries);
}

uint32_t demoHelpPageColour(int n)
{
    static const uint32_t kColours[13] = {0xE04040, 0x40C040, 0x4060E0, 0xE0C040, 0xC040C0,
                                          0x40C0C0, 0xE08040, 0x80E080, 0x8080E0, 0xE08080,
                                          0xA0A040, 0x40A0A0, 0xA040A0};
    // Pages count from 1, so n must be at least 1: 0 would index before the table. Page 13 takes
    // the last colour and 14 would wrap round to the first.
    return kColours[(n - 1) % 13];
}

std::vector<uint8_t> demoHelpPage(int n)
{
    // The table holds RGB without alpha; unless the top byte is set, the bars and the text would
    // be transparent.
    const uint32_t colour = 0xFF000000u | demoHelpPageColour(n);
    ImageArgb img(256, 256, 0xFF101018);
    img.fill(8, 8, 248, 16, colour);
    img.fill(8, 240, 248, 248, colour);
    const std::string number = two(n);
    // The start is the middle less half the text's width: two characters at scale 10 are 120 wide,
    // so they begin at 68. The line below does the same for seven characters at scale 2, beginning
    // at 86.
    drawText(img, number, 128 - 6 * 10 * 2 / 2, 80, 10, colour);
    drawText(img, "PAGE " + number, 128 - 6 * 2 * 7 / 2, 200, 2, 0xFFFFFFFF);
    return encodePng(img);
}

std::vector<uint8_t> demoHelpAnm()
{
    // Entry 0: the list's labels; entry 1: the page, an empty texture each
    // page's picture is loaded into.
    ImageArgb labels(256, 256, 0);
    AnmBuilder b;
    for (int i = 0; i < 13; ++i)
        drawText(labels, "PAGE " + two(i + 1), 2, 2 + 18 * i, 2, 0xFFFFFFFF);
    AnmEntryDesc& list = b.embedded(labels);
    // Sprite i cuts out the row drawn above at 2 + 18 * i. The 16 pixel high text fits the 18
    // pixel row, its 86 pixels plus the offset of 2 fit the width of 96, and the last row ends at
    // 234 of 256.
    for (int i = 0; i < 13; ++i)
        list.sprite(0, 18.0f * i, 96, 18);
    // Script i shows sprite i, and the page's script follows as number 13. Each branch ends in a
    // stop or delete, which keeps it from running on into the next label: 2 highlights the entry,
    // 3 dims it again, 1 fades it out and ends it.
    for (int i = 0; i < 13; ++i)
        list.script(kHead + "0: sprite " + std::to_string(i) + "\n0: pos 520 " +
                    std::to_string(110 + 24 * i) +
                    " 0\n0: color 120 120 140\n0: stop\n"
                    "label 2\n0: color 255 255 96\n0: stop\n"
                    "label 3\n0: color 120 120 140\n0: stop\n"
                    "label 1\n0: alphato 8 0 0\n8: delete\nend");
    // The page: shown at one and a half times its size, sliding up (7, the
    // next page) or down (8, the previous one) as it goes.
    list.script(kHead + "0: sprite 13\n0: scale 1.5 1.5\n0: alpha 0\n0: alphato 10 0 255\n0: stop\n"
                        "label 7\n0: alphato 16 0 0\n16: stop\n"
                        "label 8\n0: alphato 16 0 0\n16: stop\n"
                        "label 1\n0: alphato 8 0 0\n8: delete\nend");
    // This sprite becomes number 13 because numbering runs on after the 13 labels; the page's
    // script in entry 0 already names it.
    b.empty(256, 256, "@page").sprite(0, 0, 256, 256);
    return b.build();
}

std::vector<uint8_t> demoNoticeAnm()
{
    // The last layer: the notice shows over the title's main menu and its
    // character page.
    const std::string kNoticeHead = "-1: layer 36\n0: displayscale 1\n";
    AnmBuilder b;
    // Two lines of the large font, shown a little smaller.
    AnmEntryDesc& e = b.empty(1024, 128, "@notice");
    e.sprite(0, 0, 1000, 48).sprite(0, 48, 1000, 48);
    for (int n = 0; n <= 6; ++n) {
        // Numbers 1 to 3 keep this default and end at once; they fill the gap so that the two text
        // lines stay scripts 4 and 5, showing sprites 0 and 1, and the thin bar stays 6.
        std::string s = "0: delete\nend";
        if (n == 0)
            s = kNoticeHead +
                "0: shape16 560 130\n0: drawable 1\n0: color 40 24 8\n0: pos 320 240 0\n0: "
                "alpha 0\n"
                "0: alphato 10 0 230\n0: stop\nlabel 1\n0: alphato 10 0 0\n10: delete\nend";
        else if (n == 4 || n == 5)
            s = kNoticeHead + "0: sprite " + std::to_string(n - 4) +
                "\n0: scale 0.62 0.62\n0: pos 320 " + (n == 4 ? "218" : "260") +
                " 0\n0: alpha 0\n0: alphato 10 0 255\n0: stop\n"
                "label 1\n0: alphato 10 0 0\n10: delete\nend";
        else if (n == 6)
            s = kNoticeHead +
                "0: shape16 540 4\n0: drawable 1\n0: color 255 208 128\n0: pos 320 180 0\n0: stop\n"
                "label 1\n0: delete\nend";
        e.script(s);
    }
    return b.build();
}

void addDemoPageMembers(ArchiveWriter& archive)
{
    archive.add("musiccmt.txt", demoMusicCommentText());
    archive.add("help.anm", demoHelpAnm());
    // Starts at 1 to match both the page numbers demoHelpPage() accepts and the file names,
    // "help_01.png" to "help_13.png".
    for (int n = 1; n <= 13; ++n)
        archive.add("help_" + two(n) + ".png", demoHelpPage(n));
    archive.add("notice.anm", demoNoticeAnm());
}

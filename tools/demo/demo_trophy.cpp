/*
 * Builds the demo archive's two achievement members in memory and adds them. The text is made by
 * formatting one record per id and mixing in comments, an unknown id and an end mark; the sprite
 * file is assembled from script source. The two builders share no state.
 */
#include "demo/demo_trophy.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"

namespace {

// Shift-JIS texts; the readable text stands beside each.
constexpr char kStoryClear[] = "\x83X\x83g\x81[\x83\x8a\x81[\x90\xa7\x94\x65"; // ストーリー制覇
// A hex escape swallows every hex digit after it, so a second byte that is a letter such as e or B
// has to be an escape as well: \x83e would be read as one number.
constexpr char kNoContinue[] =
    "\x83m\x81[\x83R\x83\x93\x83\x65\x83\x42\x83j\x83\x85\x81["; // ノーコンティニュー
constexpr char kPerfect[] = "\x8a\xae\x91S\x8f\x9f\x97\x98";     // 完全勝利
constexpr char kHard[] = "\x83n\x81[\x83h\x90\xa7\x94\x65";      // ハード制覇
constexpr char kLunatic[] =
    "\x83\x8b\x83i\x83\x65\x83\x42\x83\x62\x83N\x90\xa7\x94\x65"; // ルナティック制覇
constexpr char kStoryMode[] =
    "\x83X\x83g\x81[\x83\x8a\x81[\x83\x82\x81[\x83h\x82\xf0";        // ストーリーモードを
constexpr char kClearIt[] = "\x83N\x83\x8a\x83\x41\x82\xb7\x82\xe9"; // クリアする
constexpr char kAnyLevel[] =
    "\x93\xef\x88\xd5\x93x\x82\xcd\x96\xe2\x82\xed\x82\xc8\x82\xa2"; // 難易度は問わない
constexpr char kWithoutContinue[] = "\x83R\x83\x93\x83\x65\x83\x42\x83j\x83\x85\x81["
                                    "\x82\xb9\x82\xb8\x82\xc9"; // コンティニューせずに
constexpr char kNoLifeLost[] = "\x91\x8a\x8e\xe8\x82\xcc\x8e\x63\x8b@\x82\xf0\x8c\xb8\x82\xe7"
                               "\x82\xb3\x82\xb8\x82\xc9"; // 相手の残機を減らさずに
constexpr char kOnHard[] = "\x93\xef\x88\xd5\x93x\x83n\x81[\x83h\x82\xc5"; // 難易度ハードで
constexpr char kOnLunatic[] = "\x93\xef\x88\xd5\x93x\x83\x8b\x83i\x83\x65\x83\x42\x83\x62\x83N\x82"
                              "\xc5"; // 難易度ルナティックで
constexpr char kCharacter[] = "\x83L\x83\x83\x83\x89\x83N\x83^\x81["; // キャラクター

struct Entry {
    std::string name;
    std::string lines[6];
};

// The id must be 0 to 22: past 18 it indexes the tables with id - 19, unchecked.
Entry entry(int id)
{
    if (id < 19) {
        // Two digits: id 7 gives 07, id 12 gives 12.
        const std::string n = std::to_string(id < 10 ? 0 : id / 10) + std::to_string(id % 10);
        return {std::string(kStoryClear) + " " + n,
                {std::string(kCharacter) + " " + n + " " + "\x82\xc5", kStoryMode, kClearIt,
                 kAnyLevel, "", ""}};
    }
    const char* names[4] = {kNoContinue, kPerfect, kHard, kLunatic};
    const char* how[4] = {kWithoutContinue, kNoLifeLost, kOnHard, kOnLunatic};
    return {names[id - 19], {how[id - 19], kStoryMode, kClearIt, "", "", ""}};
}

} // namespace

std::string demoTrophyText()
{
    // Lines outside an entry are comments; the entries come in no fixed order.
    std::string t = "; achievements of the demo data\r\n; @id, name, then six lines\r\n\r\n";
    for (int id = 22; id >= 0; --id) {
        const Entry e = entry(id);
        t += "@" + std::to_string(id) + "\r\n" + e.name + "\r\n";
        // Empty lines are written too, so each entry keeps six.
        for (const std::string& l : e.lines)
            t += l + "\r\n";
        // After ids 20, 15, 10, 5 and 0 comes a comment ending in a bare line feed, so the text
        // holds both kinds of line ending.
        t += id % 5 == 0 ? "# a comment between entries\n" : "\r\n";
    }
    // The second entry 5 stands behind the end mark; a reader that ran on would meet that id
    // twice.
    t += "@300\r\nskipped: no such id\r\n\\\r\n@5\r\nafter the end mark\r\n";
    return t;
}

std::vector<uint8_t> demoTrophyAnm()
{
    AnmBuilder b;
    AnmEntryDesc& e = b.empty(512, 64, "@trophy");
    e.sprite(0, 0, 512, 32).sprite(0, 32, 512, 32);
    // Scripts 1 to 6 only delete themselves; they fill the numbers so that the text lines land on
    // 7 and 8. Those take sprites 0 and 1 at y 406 and 434, evenly about the frame's 420.
    for (int n = 0; n <= 8; ++n) {
        if (n == 0)
            e.script("-1: layer 29\n0: displayscale 1\n0: shape16 360 64\n0: color 24 32 64\n"
                     "0: pos 320 420 0\n0: alpha 0\n0: alphato 10 0 224\n230: alphato 10 0 0\n"
                     "240: stop\nend");
        else if (n == 7 || n == 8)
            e.script("-1: layer 29\n0: displayscale 1\n0: sprite " + std::to_string(n - 7) +
                     "\n0: pos 320 " + std::to_string(n == 7 ? 406 : 434) +
                     " 0\n0: alpha 0\n0: alphato 10 0 255\n230: alphato 10 0 0\n240: stop\nend");
        else
            e.script("0: delete\nend");
    }
    return b.build();
}

void addDemoTrophyMembers(ArchiveWriter& archive)
{
    const std::string t = demoTrophyText();
    archive.add("trophy.txt", std::vector<uint8_t>(t.begin(), t.end()));
    archive.add("trophy.anm", demoTrophyAnm());
}

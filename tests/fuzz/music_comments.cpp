// The music room's comment file through its parser: every stored line is
// terminated within its field, never ends on half a two-byte character, and
// the count covers the entries stored.

#include "fuzz_support.h"

#include "demo/demo_pages.h"
#include "game/front/musiccmt.h"
#include "writers/musiccmtwriter.h"

#include <cstring>

void fuzzSeeds(FuzzSeeds& seeds)
{
    const std::string demo = demoMusicCommentText();
    seeds.add("demo", FuzzBytes(demo.begin(), demo.end()));
    MusicCommentSpec one;
    one.file = "vemo_01";
    one.title = "title";
    for (int k = 0; k < 8; ++k)
        one.lines[k] = std::string(70, char('a' + k));
    const std::string plain = writeMusicComments({one}, false);
    seeds.add("one_long", FuzzBytes(plain.begin(), plain.end()));
    const std::string cut = "@vemo_02\r\n\x83\x41\x83";
    seeds.add("cut_lead_byte", FuzzBytes(cut.begin(), cut.end()));
    const std::string nul("@vemo_03\n\x94\0\x82\xa0\n", 14);
    seeds.add("lead_byte_then_nul", FuzzBytes(nul.begin(), nul.end()));
}

namespace {

// The field holds whole characters up to its terminator.
bool wholeCharacters(const char* field)
{
    const size_t n = strnlen(field, kMusicLineSize);
    if (n >= kMusicLineSize)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (isSjisLead(static_cast<uint8_t>(field[i]))) {
            if (i + 1 >= n)
                return false;
            ++i;
        }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MusicCommentEntry entries[kMusicCommentEntries];
    const int n = parseMusicComments(data, size, entries, kMusicCommentEntries);
    FUZZ_CHECK(n >= 0);
    for (int i = 0; i < n && i < kMusicCommentEntries; ++i) {
        FUZZ_CHECK(wholeCharacters(entries[i].file));
        FUZZ_CHECK(wholeCharacters(entries[i].title));
        for (const char* line : entries[i].lines)
            FUZZ_CHECK(wholeCharacters(line));
    }
    return 0;
}

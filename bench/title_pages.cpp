// The title pages' loading costs: parsing a music-room comment file of 32
// entries, and loading one manual page (the picture read from the archive and
// decoded into the page's texture), in milliseconds.

#include "benchutil.h"
#include "core/fileio.h"
#include "core/sprite/sprtgroup.h"
#include "demo/demo_pages.h"
#include "game/front/help.h"
#include "game/front/musiccmt.h"
#include "writers/musiccmtwriter.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

// Runs two independent timings in turn, each reported as a median so that a stray slow round
// hardly counts. The parse half works on text built in memory and prints before any sprite set-up.
// The page half needs the sprite set-up, then the archive, then the loaded animation whose texture
// receives the picture; if one of these fails, it ends early with exit code 0.
int main()
{
    // 32 full entries, every line near its 63-byte limit.
    std::vector<MusicCommentSpec> specs(32);
    for (int i = 0; i < 32; ++i) {
        specs[i].file = "vemo_" + std::to_string(i + 1);
        specs[i].title = "title " + std::string(50, char('a' + i % 26));
        // 60 letters plus the entry number give 61 characters for entries 0 to 9 and 62 for 10 to
        // 31, so no line passes the limit.
        for (int k = 0; k < 8; ++k)
            specs[i].lines[k] = std::string(60, char('A' + k)) + std::to_string(i);
    }
    const std::string text = writeMusicComments(specs);
    static MusicCommentEntry entries[kMusicCommentEntries];
    std::vector<double> parse;
    for (int r = 0; r < 200; ++r) {
        const double t0 = benchNow();
        parseMusicComments(reinterpret_cast<const uint8_t*>(text.data()), text.size(), entries,
                           kMusicCommentEntries);
        parse.push_back(benchNow() - t0);
    }
    std::printf("music comments: 32 entries, %zu bytes, parsed in %.4f ms (median of 200)\n",
                text.size(), benchMedianUs(parse) / 1000.0);

    if (!benchSpriteSetup("title pages"))
        return 0;
    ArchiveWriter w;
    w.add("help.anm", demoHelpAnm());
    w.add("help_01.png", demoHelpPage(1));
    if (!benchOpenArchive(w, "bench_title_pages.dat"))
        return 0;
    SprtGroupInf* g = loadAnimNow(HelpInf::kSlot, "help.anm");
    // The page entry indexes the texture array below, so it must be less than the entry count.
    if (!g || HelpInf::kPageEntry >= g->entryCount) {
        std::printf("title pages: help.anm did not load\n");
        return 0;
    }
    std::vector<double> page;
    size_t bytes = 0;
    for (int r = 0; r < 30; ++r) {
        const double t0 = benchNow();
        size_t size = 0;
        uint8_t* picture = loadFile("help_01.png", &size, 0);
        loadHelpPicture(&g->textures[HelpInf::kPageEntry], picture, size);
        // The buffer is released every round and inside the timed span, so the figure includes the
        // free.
        std::free(picture);
        page.push_back(benchNow() - t0);
        bytes = size;
    }
    std::printf("manual page: %zu-byte picture read and decoded into its texture in %.2f ms "
                "(median of 30)\n",
                bytes, benchMedianUs(page) / 1000.0);
    return 0;
}

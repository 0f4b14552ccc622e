// The achievement text through its parser: records only at their own ids,
// every name and line unscrambles to a terminated text of the record's size.

#include "fuzz_support.h"

#include "core/random.h"
#include "demo/demo_trophy.h"
#include "game/base/trophytext.h"

#include <cstring>

void fuzzSeeds(FuzzSeeds& seeds)
{
    const std::string t = demoTrophyText();
    seeds.add("demo", FuzzBytes(t.begin(), t.end()));
    // One whole record, a name and six lines for the two groups of three read below, then one with
    // CRLF line ends that stops after a lone backslash.
    const std::string small = "@0\nname\n1\n2\n3\n4\n5\n6\n@127\r\nlast\r\n\\\n";
    seeds.add("small", FuzzBytes(small.begin(), small.end()));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built anew from the same values for each input, so a failing input replays alike.
    RandInf filler{0x55, 0};
    // The table outlives the call, so the count check at the end holds only if the parser clears
    // records left by an earlier input.
    const int n = parseTrophyText(data, size, g_trophyTable, filler);
    int records = 0;
    for (int id = 0; id < kTrophyIds; ++id) {
        const TrophyRecordInf& r = g_trophyTable[id];
        FUZZ_CHECK(r.id == -1 || r.id == id);
        if (r.id != id) {
            FUZZ_CHECK(getTrophyName(id) == nullptr);
            continue;
        }
        ++records;
        const char* name = getTrophyName(id);
        FUZZ_CHECK(name && std::strlen(name) < kTrophyTextSize);
        for (int g = 0; g < 2; ++g)
            for (int l = 0; l < 3; ++l) {
                const char* line = getTrophyLine(id, g, l);
                FUZZ_CHECK(line && std::strlen(line) < kTrophyTextSize);
            }
    }
    FUZZ_CHECK(records <= n);
    return 0;
}

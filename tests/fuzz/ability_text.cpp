// The ability cards' text through its parser: every line of every card ends
// within its 64 bytes, on a character boundary.

#include "fuzz_support.h"

#include "demo/demo_ability.h"
#include "game/base/abilitytext.h"
#include "writers/abilitytextwriter.h"

#include <cstring>

namespace {

// Passed to the parser as its name lookup. A name outside the demo list yields 40, not a failure
// value.
int idOfName(const char* name)
{
    for (int id = 0; id < kDemoAbilityTextCards; ++id)
        if (std::strcmp(kDemoAbilityCardNames[id], name) == 0)
            return id;
    return 40;
}

// Shared by all inputs, so the checks also read cards that the current input does not name.
AbilityTextTable g_table;

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    const std::string t = demoAbilityText();
    seeds.add("demo", FuzzBytes(t.begin(), t.end()));
    const std::string small =
        writeAbilityText({{"POWERUP", {"name", "label", "#c", "1", "2", "3", "4", "5", "6", "9th"}},
                          {"NOSUCH", {"x"}}},
                         "\n", false);
    seeds.add("small", FuzzBytes(small.begin(), small.end()));
    // Both lines straddle the limit: with 63 bytes left beside the terminator, 62 letters plus a
    // two-byte character would lose its second byte, and 70 lead bytes would end as 31 pairs and a
    // lone lead.
    const std::string cut = writeAbilityText(
        {{"VANELI1", {std::string(62, 'a') + "\x82\xa0", std::string(70, '\x82')}}}, "\r", true);
    seeds.add("cut", FuzzBytes(cut.begin(), cut.end()));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int n = parseAbilityText(data, size, g_table, &idOfName);
    FUZZ_CHECK(n >= 0);
    for (const auto& card : g_table.lines)
        for (const char* line : card) {
            // The bound keeps an unterminated line from being read past its end; its length then
            // equals the bound and the next check fails.
            const size_t length = strnlen(line, kAbilityTextBytes);
            FUZZ_CHECK(length < kAbilityTextBytes);
            // No double-byte character is cut in two at the end.
            size_t at = 0;
            // A lead byte in last place steps past the end: at length 63, a lead at 62 moves to
            // 64, not 63.
            while (at < length)
                at += isShiftJisLead(static_cast<uint8_t>(line[at])) ? 2 : 1;
            FUZZ_CHECK(at == length);
        }
    return 0;
}

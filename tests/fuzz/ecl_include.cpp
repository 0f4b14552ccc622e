// The include section of an enemy script file as the enemy store reads it:
// every name it gives is terminated inside the section, the lists hold no
// more names than the section has bytes for, and a section that does not
// begin with "ANIM" gives nothing.

#include "fuzz_support.h"

#include "game/enemy/eclinclude.h"
#include "writers/sptwriter.h"

#include <cstring>

void fuzzSeeds(FuzzSeeds& seeds)
{
    seeds.add("sprites_and_scripts",
              sptIncludeSection({"enemy.anm", "boss.anm"}, {"common.ecl", "stage00.ecl"}));
    seeds.add("sprites_only", sptIncludeSection({"enemy.anm"}, {}));
    seeds.add("empty_lists", sptIncludeSection({}, {"a.ecl"}));
}

namespace {

void checkNames(const std::vector<const char*>& names, const uint8_t* data, size_t size)
{
    FUZZ_CHECK(names.size() <= size);
    const char* begin = reinterpret_cast<const char*>(data);
    for (const char* n : names) {
        FUZZ_CHECK(n >= begin && n < begin + size);
        const size_t room = static_cast<size_t>(begin + size - n);
        FUZZ_CHECK(std::memchr(n, 0, room) != nullptr);
        fuzzTouch(n, std::strlen(n) + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const EclIncludeSection inc = eclReadIncludeSection(data, size);
    if (!inc.hasAnim) {
        FUZZ_CHECK(inc.sprites.empty() && inc.scripts.empty());
        return 0;
    }
    FUZZ_CHECK(size >= 4 && std::memcmp(data, "ANIM", 4) == 0);
    checkNames(inc.sprites, data, size);
    checkNames(inc.scripts, data, size);
    if (inc.damage == EclIncludeSection::kSpriteNamesCut)
        FUZZ_CHECK(inc.scripts.empty());
    return 0;
}

// The include section reader of enemy script files, as written by the
// script writer and cut or altered: names in order, the alignment before
// "ECLI", and where the names run out. Portable: also built natively.
#include "game/enemy/eclinclude.h"

#include "writers/sptwriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> strings(const std::vector<const char*>& names)
{
    return std::vector<std::string>(names.begin(), names.end());
}

TEST(EclInclude, NamesInOrderWithTheAlignmentBeforeTheScripts)
{
    // Sprite names of 1 + 2 + 1 bytes with their NULs end off a multiple of 4.
    for (const std::vector<std::string>& sprites :
         {std::vector<std::string>{}, {"a"}, {"ab", "c"}, {"enemy.anm", "boss.anm", "x.anm"}}) {
        const std::vector<uint8_t> s = sptIncludeSection(sprites, {"one.ecl", "two.ecl"});
        const EclIncludeSection inc = eclReadIncludeSection(s.data(), s.size());
        EXPECT_TRUE(inc.hasAnim);
        EXPECT_EQ(strings(inc.sprites), sprites);
        EXPECT_EQ(strings(inc.scripts), (std::vector<std::string>{"one.ecl", "two.ecl"}));
        EXPECT_EQ(inc.damage, EclIncludeSection::kSound);
    }
    const std::vector<uint8_t> noScripts = sptIncludeSection({"a.anm"}, {});
    const EclIncludeSection only = eclReadIncludeSection(noScripts.data(), noScripts.size());
    EXPECT_EQ(only.sprites.size(), 1u);
    EXPECT_TRUE(only.scripts.empty());
}

TEST(EclInclude, ASectionWithoutAnimIsLeftAlone)
{
    std::vector<uint8_t> s = sptIncludeSection({"a.anm"}, {"b.ecl"});
    s[0] = 'X';
    const EclIncludeSection inc = eclReadIncludeSection(s.data(), s.size());
    EXPECT_FALSE(inc.hasAnim);
    EXPECT_TRUE(inc.sprites.empty());
    EXPECT_TRUE(inc.scripts.empty()) << "not even ECLI is read";
    EXPECT_FALSE(eclReadIncludeSection(s.data(), 3).hasAnim);
}

TEST(EclInclude, EveryCutKeepsTheNamesBeforeIt)
{
    const std::vector<uint8_t> s = sptIncludeSection({"enemy.anm", "b.anm"}, {"c.ecl", "dd.ecl"});
    for (size_t n = 4; n < s.size(); ++n) {
        const EclIncludeSection inc = eclReadIncludeSection(s.data(), n);
        ASSERT_TRUE(inc.hasAnim) << n;
        for (const char* name : inc.sprites)
            EXPECT_LT(name + std::string(name).size(), reinterpret_cast<const char*>(s.data()) + n);
        const bool allSprites = inc.sprites.size() == 2;
        EXPECT_EQ(inc.damage == EclIncludeSection::kSpriteNamesCut, !allSprites) << n;
        if (inc.damage == EclIncludeSection::kScriptNamesCut) {
            EXPECT_LT(inc.scripts.size(), 2u) << n;
        }
    }
    // A count beyond the names: the names there are, then the cut.
    std::vector<uint8_t> more = s;
    more[4] = 200;
    const EclIncludeSection inc = eclReadIncludeSection(more.data(), more.size());
    EXPECT_EQ(inc.damage, EclIncludeSection::kSpriteNamesCut);
    EXPECT_GE(inc.sprites.size(), 2u);
}

} // namespace

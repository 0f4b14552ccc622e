/*
 * Splits an include section into sprite and script names with one forward-moving reader; the names
 * point into the caller's buffer, which must therefore outlive the result.
 */
#include "game/enemy/eclinclude.h"

#include "pack/bytereader.h"

#include <cstring>

namespace {

// A count and that many names; false when they run past the section.
bool readNames(ByteReader& r, size_t size, std::vector<const char*>& out)
{
    const uint32_t count = r.u32le();
    if (!r.ok())
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        size_t length = 0;
        const char* name = r.cstring(size, &length);
        if (!r.ok())
            return false;
        out.push_back(name);
    }
    return true;
}

} // namespace

EclIncludeSection eclReadIncludeSection(const uint8_t* section, size_t size)
{
    EclIncludeSection out;
    ByteReader r(section, size);
    const uint8_t* magic = r.take(4);
    if (!magic || std::memcmp(magic, "ANIM", 4) != 0)
        return out;
    out.hasAnim = true;
    if (!readNames(r, size, out.sprites)) {
        out.damage = EclIncludeSection::kSpriteNamesCut;
        return out;
    }
    // Rounds up to a multiple of four: 13 becomes 16, and 16 stays. The second list is optional,
    // so a missing or different tag is not reported as damage.
    const uint8_t* ecli = r.seek((r.pos() + 3) & ~static_cast<size_t>(3)) ? r.take(4) : nullptr;
    if (!ecli || std::memcmp(ecli, "ECLI", 4) != 0)
        return out;
    if (!readNames(r, size, out.scripts))
        out.damage = EclIncludeSection::kScriptNamesCut;
    return out;
}

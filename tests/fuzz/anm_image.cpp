// The .anm parser and a walk of every script it accepts, as the sprite
// script machine steps through one: instruction by instruction by their
// sizes. An accepted file has every entry header, table, sprite record, image
// name and embedded image inside the file, and every script ends with its
// opcode -1 exactly at its length without leaving the file.

#include "fuzz_support.h"

#include "writers/anmwriter.h"
#include "core/sprite/anmformat.h"
#include "core/sprite/sprtoptable.h"

#include <cstring>

namespace {

uint16_t u16At(const uint8_t* data, size_t at)
{
    uint16_t v;
    std::memcpy(&v, data + at, 2);
    return v;
}

void walkScript(const uint8_t* data, size_t size, const anm::Script& s)
{
    FUZZ_CHECK(s.offset <= size && s.length <= size - s.offset);
    size_t at = s.offset;
    for (;;) {
        FUZZ_CHECK(at + anm::kInstrHeaderSize <= s.offset + s.length);
        const int16_t op = int16_t(u16At(data, at));
        const uint16_t length = u16At(data, at + 2);
        FUZZ_CHECK(length >= anm::kInstrHeaderSize);
        at += length;
        FUZZ_CHECK(at <= s.offset + s.length);
        if (op == kSprtOpEnd)
            break;
    }
    FUZZ_CHECK(at == s.offset + s.length);
}

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    AnmBuilder two;
    two.embedded(ImageArgb(16, 8, 0xff00ff00))
        .grid(8, 8, 2)
        .script("0: sprite 0\nend")
        .script("0: sprite 1\n5: sprite 0\nend");
    two.empty(32, 32).sprite(0, 0, 8, 8).script("0: static\nend");
    seeds.add("two_entries", two.build());
    AnmBuilder names;
    names.renderTarget("@Rscreen");
    names.file("face.png", 64, 64).lowres().sprite(0, 0, 64, 64);
    seeds.add("names", names.build());
    // An embedded image that ends exactly where the file ends.
    AnmBuilder last;
    last.embedded(ImageArgb(8, 8, 0xff102030)).sprite(0, 0, 8, 8);
    std::vector<AnmEntryOffsets> off;
    std::vector<uint8_t> cut = writeAnm(last.entries, &off);
    cut.resize(off[0].embedded + anm::kEmbeddedHeaderSize + last.entries[0].image.size());
    seeds.add("image_at_end", cut);
    // Rows that share one chain: mended, parsing walks each instruction once.
    seeds.add("shared_chain", sharedChainAnm(300, 600));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    anm::Layout layout;
    if (anm::parse(data, size, layout) != 0) {
        FUZZ_CHECK(layout.error != anm::Error::None);
        return 0;
    }
    int sprites = 0, scripts = 0;
    for (const anm::Entry& e : layout.entries) {
        FUZZ_CHECK(e.offset <= size && anm::kEntryHeaderSize <= size - e.offset);
        FUZZ_CHECK(e.spriteBase == sprites && e.scriptBase == scripts);
        sprites += e.spriteCount;
        scripts += e.scriptCount;
        if (e.embedded) {
            FUZZ_CHECK(e.imageOffset <= size && e.imageSize <= size - e.imageOffset);
        } else {
            FUZZ_CHECK(e.nameOffset < size && e.nameLength < size - e.nameOffset);
            FUZZ_CHECK(std::strlen(reinterpret_cast<const char*>(data + e.nameOffset)) ==
                       e.nameLength);
            e.renderTarget(data);
            e.emptyTexture(data);
        }
    }
    FUZZ_CHECK(size_t(sprites) == layout.sprites.size());
    FUZZ_CHECK(size_t(scripts) == layout.scripts.size());
    for (const anm::Sprite& s : layout.sprites)
        FUZZ_CHECK(s.entry >= 0 && size_t(s.entry) < layout.entries.size());
    for (const anm::Script& s : layout.scripts) {
        FUZZ_CHECK(s.entry >= 0 && size_t(s.entry) < layout.entries.size());
        walkScript(data, size, s);
    }
    return 0;
}

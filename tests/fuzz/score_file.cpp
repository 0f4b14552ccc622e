// Score files through their reader. Whatever a file holds, the reader takes
// only whole valid chunks into their places; an accepted file written again
// reads back as the same chunks.

#include "fuzz_support.h"

#include "game/base/scorefile.h"
#include "writers/scorewriter.h"

#include <cstring>
#include <memory>

namespace {

// Two images kept from input to input (a new one is 190 kB of fresh pages
// every time) and set back to a new file's contents before each use.
struct Images {
    ScoreImageInf read, back;
};

ScoreImageInf& freshImage(ScoreImageInf& img)
{
    static const ScoreImageInf blank{};
    static const uint8_t kinds[kProgressCards] = {};
    img = blank;
    img.header = newScoreHeader();
    for (CharaScoreChunkInf& c : img.charas)
        initCharaChunk(c);
    img.progress.init(kinds, kinds, 1, 2);
    return img;
}

bool sameChunks(const ScoreImageInf& a, const ScoreImageInf& b)
{
    return std::memcmp(a.charas, b.charas, sizeof a.charas) == 0 &&
           std::memcmp(&a.progress, &b.progress, sizeof a.progress) == 0;
}

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    namespace sw = scorewriter;
    seeds.add("pair_main", sw::scoreFile(sw::joinChunks(sw::fullBody(1))));
    seeds.add("cleared", sw::scoreFile(sw::joinChunks(sw::fullBody(2, true))));
    auto chunks = sw::fullBody(3);
    chunks[20][90] ^= 1;
    sw::poke(chunks[4], 12, 25, 4);
    sw::sealChunk(chunks[4]);
    seeds.add("damaged_chunks", sw::scoreFile(sw::joinChunks(chunks)));
    seeds.add("three_chunks",
              sw::scoreFile(sw::joinChunks(
                  {sw::charaChunk(7, 4), sw::progressChunk(4), sw::charaChunk(0, 4)})));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzKept<Images> kept;
    Images& images = kept.get([] { return std::make_unique<Images>(); });
    ScoreImageInf* img = &freshImage(images.read);
    ScoreParseReport rep;
    parseScoreImage(data, size, *img, &rep);
    for (int slot = 0; slot < kScoreCharaSlots; ++slot) {
        const CharaScoreChunkInf& c = img->charas[slot];
        FUZZ_CHECK(c.head.tag == kChunkTagChara && c.head.size == sizeof c);
        if (rep.charasTaken >> slot & 1)
            FUZZ_CHECK(c.slot == static_cast<uint32_t>(slot) &&
                       c.head.checksum == calcChunkChecksum(&c, sizeof c));
    }
    if (rep.whole != kScoreWholeOk)
        return 0;
    const std::vector<uint8_t> again = buildScoreFile(*img);
    FUZZ_CHECK(!again.empty());
    ScoreImageInf* back = &freshImage(images.back);
    ScoreParseReport rep2;
    parseScoreImage(again.data(), again.size(), *back, &rep2);
    FUZZ_CHECK(rep2.complete());
    FUZZ_CHECK(sameChunks(*img, *back));
    return 0;
}

/*
 * Packs the sound effects and music table into the archive and writes the music data to its own
 * file; table and data come from separate makeDemoMusic calls, which must agree.
 */
#include "demo/demo_sound.h"

#include "writers/archive_writer.h"
#include "writers/bytewriter.h"
#include "writers/soundsynth.h"
#include "writers/wavewriter.h"

void addDemoSoundMembers(ArchiveWriter& archive)
{
    for (auto& [name, image] : makeDemoSoundEffects())
        archive.add(name, std::move(image));
    std::vector<uint8_t> fmt, dat;
    writeBgm(makeDemoMusic(), &fmt, &dat);
    archive.add("xqbgm.fmt", std::move(fmt));
}

bool writeDemoMusicFile(const std::string& path)
{
    std::vector<uint8_t> fmt, dat;
    return writeBgm(makeDemoMusic(), &fmt, &dat) && writeBytesToFile(path, dat);
}

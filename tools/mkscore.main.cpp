// Writes a pair of score files into a folder:
//   mkscore <folder> [seed] [cleared] [damage-main-progress]
// "cleared" makes every story cleared and every character open;
// "damage-main-progress" breaks the checksum of the main file's progress
// record, so that the game must take it from the backup.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "writers/scorewriter.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: mkscore <folder> [seed] [cleared] [damage-main-progress]\n");
        return 2;
    }
    std::string folder = argv[1];
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    uint32_t seed = 1;
    bool cleared = false, damage = false;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "cleared"))
            cleared = true;
        else if (!std::strcmp(argv[i], "damage-main-progress"))
            damage = true;
        else
            seed = static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10));
    }
    using namespace scorewriter;
    auto chunks = fullBody(seed, cleared);
    const auto backup = scoreFile(joinChunks(chunks));
    if (damage)
        chunks.back()[100] ^= 0x5a; // a name byte: the checksum no longer fits
    const auto main = scoreFile(joinChunks(chunks));
    if (!writeFile(folder + "scorevemobak.dat", backup) ||
        !writeFile(folder + "scorevemo.dat", main)) {
        std::fprintf(stderr, "mkscore: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}

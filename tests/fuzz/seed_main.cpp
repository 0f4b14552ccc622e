// seeds_<target> <folder>: writes the target's seeds into the folder, one
// file each, replacing what was there.
#include "fuzz_support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path folder = argv[1];
    std::error_code error;
    // Deletes the whole tree under the folder, so the argument must name a folder kept for seeds
    // alone.
    fs::remove_all(folder, error);
    fs::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "%s: cannot make %s\n", argv[0], argv[1]);
        return 1;
    }
    FuzzSeeds seeds;
    // Each target defines its own fuzzSeeds, so this main is linked with one target at a time.
    fuzzSeeds(seeds);
    for (const auto& [name, bytes] : seeds.all()) {
        // Binary mode keeps newline bytes in a seed from being translated on Windows.
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Also catches a failed open, since writing to a failed stream leaves it failed.
        if (!out) {
            std::fprintf(stderr, "%s: cannot write the seed %s\n", argv[0], name.c_str());
            return 1;
        }
    }
    return 0;
}

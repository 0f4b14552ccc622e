// placegen <game image> <link map> <out.cpp>: writes the add-on's place
// table for that build of the game; fails when a place cannot be patched.
#include "placegen/placegen.h"

#include <cstdio>
#include <fstream>
#include <iterator>

int main(int argc, char** argv)
{
    // Exit code 2 is kept for a wrong call; failures while reading, building or writing return 1.
    if (argc != 4) {
        fprintf(stderr, "usage: placegen <image> <map> <out.cpp>\n");
        return 2;
    }
    std::ifstream exe(argv[1], std::ios::binary);
    std::ifstream map(argv[2], std::ios::binary);
    if (!exe || !map) {
        fprintf(stderr, "placegen: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(exe)), {});
    const std::string text((std::istreambuf_iterator<char>(map)), {});
    PeImage image;
    std::string why;
    // The image takes over the bytes here, so nothing below may read them again.
    if (!readPeImage(std::move(bytes), image, why)) {
        fprintf(stderr, "placegen: %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    const PlaceBuild build = buildPlaces(readMapSymbols(text), image);
    if (!build.error.empty()) {
        fprintf(stderr, "placegen: %s\n", build.error.c_str());
        return 1;
    }
    // The table goes to a temporary name next to the target and is renamed only when complete, so
    // a failed write leaves the target untouched.
    const std::string out = std::string(argv[3]) + ".tmp";
    {
        // The inner block closes the stream before the rename.
        std::ofstream f(out, std::ios::binary | std::ios::trunc);
        f << placeTableSource(image, build.places);
        // Buffered output can fail as late as the flush, so the check comes after it.
        if (!f.flush()) {
            fprintf(stderr, "placegen: cannot write %s\n", out.c_str());
            return 1;
        }
    }
    if (std::rename(out.c_str(), argv[3]) != 0) {
        fprintf(stderr, "placegen: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

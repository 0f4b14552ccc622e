// Speed of the archive codecs on 4 MiB of mixed text and binary data, of
// member look-ups in an archive of 2000 members, and of checking .anm files
// whose script rows share one long chain. memcpy over the same buffer is the
// baseline.

#include "benchutil.h"
#include "core/sprite/anmformat.h"
#include "pack/arcmngr.h"
#include "pack/blocks.h"
#include "pack/lzss.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Script-like text, little-endian records with small values, and some noise,
// in chunks of a few KiB.
std::vector<uint8_t> mixedData(size_t size)
{
    static const char* words[] = {"enemy",  "bullet", "laser",  "call",  "wait", "spell",
                                  "card",   "move",   "angle",  "speed", "0.5f", "120",
                                  "player", "item",   "sprite", "\r\n",  "    ", "// boss"};
    // The fixed seed gives the same bytes on every run, which keeps the rates and the compression
    // ratio comparable.
    std::mt19937 rng(1);
    std::vector<uint8_t> out;
    out.reserve(size);
    while (out.size() < size) {
        // Kinds 0 to 4 give text, 5 to 8 records and 9 noise, so about half the chunks are text.
        // chunk counts words, records or single bytes, not always bytes: 1024 steps make 4096
        // bytes of records but 1024 of noise.
        unsigned kind = rng() % 10;
        size_t chunk = 1024 + rng() % 8192;
        for (size_t i = 0; i < chunk && out.size() < size; ++i) {
            if (kind < 5) {
                const char* w = words[rng() % (sizeof words / sizeof *words)];
                for (size_t k = 0; w[k] && out.size() < size; ++k) {
                    out.push_back(static_cast<uint8_t>(w[k]));
                }
                out.push_back(' ');
            } else if (kind < 9) {
                // Every fifth record holds its own index and the others a value below 64. The
                // index stays under 9216, so the upper two bytes are zero in all of them.
                uint32_t v = i % 5 == 0 ? static_cast<uint32_t>(i) : rng() % 64;
                for (int b = 0; b < 4; ++b) {
                    out.push_back(static_cast<uint8_t>(v >> (8 * b)));
                }
            } else {
                out.push_back(static_cast<uint8_t>(rng()));
            }
        }
    }
    // A record is written whole even when the buffer is nearly full, so out can end up to 3 bytes
    // too long; this trims it.
    out.resize(size);
    return out;
}

// Counts a megabyte as 1024 * 1024 bytes: 4 MiB in 0.5 s gives 8.
double mbPerSecond(size_t bytes, double seconds)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds;
}

} // namespace

int main()
{
    const size_t size = 4u << 20;
    std::vector<uint8_t> data = mixedData(size);
    std::vector<uint8_t> copy(size);

    int rounds = 20;
    double t0 = benchNow();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(copy.data(), data.data(), size);
        // Feeds a bit of each copy back into the source, so that the compiler cannot drop the
        // repeated memcpy. Only the lowest bit of the first 20 bytes can change, and this happens
        // before compression, so the later comparison still holds.
        data[static_cast<size_t>(i)] ^= copy[size - 1 - static_cast<size_t>(i)] & 1;
    }
    double memcpyRate = mbPerSecond(size * static_cast<size_t>(rounds), benchNow() - t0);

    size_t packed = 0;
    t0 = benchNow();
    uint8_t* stream = lzssCompress(data.data(), size, &packed);
    double packRate = mbPerSecond(size, benchNow() - t0);

    rounds = 5;
    bool same = true;
    t0 = benchNow();
    for (int i = 0; i < rounds; ++i) {
        // The call stands left of the &&, so every round decompresses even after an earlier one
        // has failed.
        same = lzssDecompress(stream, packed, copy.data(), size) && same;
    }
    double unpackRate = mbPerSecond(size * static_cast<size_t>(rounds), benchNow() - t0);
    // Compared after the clock is read, and before the block decode below overwrites copy.
    same = same && copy == data;
    std::free(stream);

    rounds = 10;
    t0 = benchNow();
    for (int i = 0; i < rounds; ++i) {
        // Works in place, so each round decodes the output of the round before. Only the speed
        // matters here, not the resulting bytes.
        decodeBlocks(copy.data(), size, kScoreSet);
    }
    double blockRate = mbPerSecond(size * static_cast<size_t>(rounds), benchNow() - t0);

    // An archive of 2000 members; look-ups by names in mixed letter case.
    ArchiveWriter writer;
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "data%04d.%s", i, i % 3 ? "anm" : "ecl");
        names.push_back(name);
        // Each member is 200 bytes taken 64 bytes after the one before, so neighbours overlap. The
        // last ends at 1999 * 64 + 200 = 128136, well inside the 4 MiB.
        writer.add(name, std::vector<uint8_t>(data.begin() + i * 64, data.begin() + i * 64 + 200));
    }
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The process id in the name keeps two runs at the same time from sharing a file.
    std::string path =
        std::string(temp) + "vemo_bench_" + std::to_string(GetCurrentProcessId()) + ".dat";
    writer.write(path);
    ArcMngr arc;
    bool opened = arc.open(path.c_str());
    std::mt19937 rng(2);
    std::vector<std::string> queries;
    for (int i = 0; i < 4096; ++i) {
        std::string q = names[rng() % names.size()];
        // Odd queries are put in upper case, such as "DATA0001.ANM" for "data0001.anm". All are
        // built before the clock starts, so only find is timed.
        if (i % 2) {
            for (char& c : q) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        queries.push_back(q);
    }
    int found = 0;
    const int lookups = 200000;
    t0 = benchNow();
    for (int i = 0; i < lookups; ++i) {
        // The mask wraps the index over the 4096 queries, which works because that is a power of
        // two. Counting the hits also gives the results a use.
        found += arc.find(queries[static_cast<size_t>(i) & 4095].c_str()) != nullptr;
    }
    double lookupRate = lookups / (benchNow() - t0);
    // Closed before the delete, since Windows may refuse to delete a file that is still open.
    arc.close();
    DeleteFileA(path.c_str());

    // Row k of each file starts at the k-th instruction of the one chain.
    double chainMs[2];
    size_t chainBytes[2];
    bool accepted = true;
    for (int i = 0; i < 2; ++i) {
        // The second file doubles both arguments, from 32767 and 98304 to 65534 and 196608, so the
        // two times show how the check grows with size. Building the file is not timed.
        const std::vector<uint8_t> anmFile = sharedChainAnm(32767u * (i + 1), 98304u << i);
        anm::Layout layout;
        t0 = benchNow();
        accepted = anm::parse(anmFile.data(), anmFile.size(), layout) == 0 && accepted;
        chainMs[i] = (benchNow() - t0) * 1000.0;
        chainBytes[i] = anmFile.size();
    }

    std::printf("input                     %zu bytes of mixed text and binary data\n", size);
    std::printf("memcpy (baseline)         %10.1f MB/s\n", memcpyRate);
    std::printf("lzss compress             %10.1f MB/s  (%.4f x memcpy)\n", packRate,
                packRate / memcpyRate);
    std::printf("lzss decompress           %10.1f MB/s  (%.4f x memcpy)%s\n", unpackRate,
                unpackRate / memcpyRate, same ? "" : "  MISMATCH");
    // The ratio is input over packed size, the percentage its inverse: 4 MiB packed to 1 MiB would
    // print 4.000 and 25.0%.
    std::printf("compression ratio         %10.3f  (%zu -> %zu bytes, %.1f%% of input)\n",
                static_cast<double>(size) / static_cast<double>(packed), size, packed,
                100.0 * static_cast<double>(packed) / static_cast<double>(size));
    std::printf("block transform decode    %10.1f MB/s  (%.4f x memcpy)\n", blockRate,
                blockRate / memcpyRate);
    std::printf("archive look-ups          %10.0f per second  (2000 members, %s, %d found)\n",
                lookupRate, opened ? "opened" : "NOT OPENED", found);
    for (int i = 0; i < 2; ++i) {
        std::printf("anm rows sharing a chain  %10.1f ms  (%zu bytes%s)\n", chainMs[i],
                    chainBytes[i], accepted ? "" : ", REFUSED");
    }
    return 0;
}

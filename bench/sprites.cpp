// Sprite manager throughput: instance create/free pairs per second (pooled,
// and from the heap once the pool is full) and handle resolutions per second
// (by pool slot, and by list search for the slot-32767 instance). A copy of
// one template into a plain record is the baseline of creation.

#include "benchutil.h"
#include "core/locktable.h"
#include "core/sprite/sprtctrl.h"
#include "core/mother.h"
#include "core/sprite/sprtenv.h"
#include "core/window.h"
#include "pack/arcmngr.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

SprtGroupInf* loadBenchFile()
{
    AnmBuilder b;
    b.embedded(ImageArgb(64, 64, 0xffffffff))
        .grid(16, 16, 16)
        .script("0: sprite 0\n0: layer 12\n0: stop\nend");
    return benchLoadAnm(b.build(), "bench.anm", "bench_sprites.dat");
}

} // namespace

int main()
{
    if (!benchSpriteSetup("sprites"))
        return 0;
    SprtGroupInf* g = loadBenchFile();
    if (!g) {
        std::printf("cannot load the bench file\n");
        return 0;
    }

    const int kPairs = 1000000;
    SprtInf plain;
    double t0 = benchNow();
    for (int i = 0; i < kPairs; ++i) {
        static_cast<SprtTmplInf&>(plain) = g->templates[0];
        plain.pos.x += 1.0f;
    }
    double copy = benchNow() - t0;
    std::printf("template copies:            %10.0f /s (baseline)\n", kPairs / copy);

    // Pooled pairs: one instance stays so that the slot reused is not 32767.
    SprtID keep, id;
    g->createSprtSimple(&keep, 0, -1);
    t0 = benchNow();
    for (int i = 0; i < kPairs; ++i) {
        g->createSprtSimple(&id, 0, -1);
        g_sprtCtrl->freeSprt(id.get());
    }
    double pooled = benchNow() - t0;
    std::printf("create/free pairs (pool):   %10.0f /s  (%.2fx the template copy time)\n",
                kPairs / pooled, pooled / copy);

    // Fill the pool, then time heap pairs.
    std::vector<SprtID> all(SprtCtrlInf::kPoolSize);
    for (SprtID& a : all)
        g->createSprtSimple(&a, 0, -1);
    const int kHeapPairs = 200000;
    t0 = benchNow();
    for (int i = 0; i < kHeapPairs; ++i) {
        SprtInf* s = nullptr;
        g->createSprtEx(&id, 0, nullptr, 0.0f, -1, &s);
        g_sprtCtrl->freeSprt(s);
    }
    double heap = benchNow() - t0;
    std::printf("create/free pairs (heap):   %10.0f /s  (pool full, %d live)\n", kHeapPairs / heap,
                SprtCtrlInf::kPoolSize);

    // Resolutions of pooled handles, spread over the pool.
    const int kResolves = 10000000;
    size_t hits = 0;
    t0 = benchNow();
    for (int i = 0; i < kResolves; ++i)
        hits +=
            findSprt(all[(size_t(i) * 7919u) % (SprtCtrlInf::kPoolSize - 2) + 1].value) != nullptr;
    double resolve = benchNow() - t0;
    std::printf("handle resolutions (slot):  %10.0f /s  (%zu found)\n", kResolves / resolve, hits);

    // A handle with slot bits 0x7fff is found by walking the lists: the slow
    // path, timed at its worst.
    const int kSearches = 2000;
    SprtID tail; // a heap instance at the back of the game list
    g->createSprtSimple(&tail, 0, -1);
    uint32_t last = tail.value;
    hits = 0;
    t0 = benchNow();
    for (int i = 0; i < kSearches; ++i)
        hits += findSprt(last) != nullptr;
    double search = benchNow() - t0;
    std::printf("handle resolutions (lists): %10.0f /s  (%zu found at the back of 32770 live)\n",
                kSearches / search, hits);
    return 0;
}

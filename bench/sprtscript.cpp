// Sprite script throughput: 1000 running instances, 200 on each of five
// scripts (arithmetic, setters, random draws and sprite choice, interpolation
// starters, comparisons), ticked for 2000 frames. Every script runs a fixed
// number of instructions per frame, so the instruction count is exact; each
// also counts its ticks in I3, which is checked. The baseline is the same
// 1000 instances waiting in a stop instruction: the cost of a tick that runs
// one instruction and steps nothing.

#include "benchutil.h"
#include "core/locktable.h"
#include "core/mother.h"
#include "core/sprite/sprtctrl.h"
#include "pack/arcmngr.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each script loops once per frame: its body, the tick counter, and a jump
// back to the top with time -1, so the next frame runs the body again.
struct BenchScript {
    const char* body;
    int instructions; // per frame, the counter and the jump included
};

const BenchScript kScripts[] = {
    {"0: add $I0 3\n0: mul3 $I1 $I0 7\n0: mod $I1 1000\n0: addf $F0 0.5\n"
     "0: mulf3 $F1 $F0 0.25\n0: sin $F2 $F1\n0: cos $F3 $F1\n0: sub $I2 1\n",
     10},
    {"0: pos $F0 $F1 0\n0: rotate 0 0 $F2\n0: scale 1 1\n0: alpha 200\n0: color 255 128 64\n"
     "0: addf $F0 0.5\n0: addf $F2 0.01\n",
     9},
    {"0: rand $I0 100\n0: randf $F0 10\n0: mod3 $I1 $I0 4\n0: sprite $I1\n"
     "0: randpoint $F1 $F2 0 10\n0: setf $F3 $RANDANGLE\n0: spriterand 0 4\n",
     9},
    {"0: posto 60 4 $F0 $F1 0\n0: rotatezto 60 0 $F2\n0: scaleto 60 9 2 2\n0: alphato 60 0 128\n"
     "0: addf $F0 1\n",
     7},
    {"0: jlt $I3 $I2 @a @a\na:\n0: jgef $F0 $F1 @b @b\nb:\n0: jne $I0 $I1 @c @c\nc:\n"
     "0: jlef $F2 $F3 @d @d\nd:\n0: jeq $I0 $I2 @e @e\ne:\n0: jgt $I1 5 @f @f\nf:\n"
     "0: add $I1 1\n",
     9},
};
constexpr int kScriptCount = sizeof(kScripts) / sizeof(kScripts[0]);

SprtGroupInf* loadBenchFile()
{
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(ImageArgb(64, 64, 0xffffffff)).grid(32, 32, 4);
    for (const BenchScript& s : kScripts)
        e.script(std::string("top:\n") + s.body + "0: add $I3 1\n0: jump @top -1\nend");
    e.script("0: sprite 0\n0: stop\nend"); // the baseline
    if (!b.error().empty()) {
        std::printf("%s\n", b.error().c_str());
        return nullptr;
    }
    return benchLoadAnm(b.build(), "bench.anm", "bench_sprtscript.dat");
}

// Ticks every instance `frames` times, frame by frame; seconds taken.
double run(const std::vector<SprtInf*>& all, int frames)
{
    double t0 = benchNow();
    for (int f = 0; f < frames; ++f)
        for (SprtInf* s : all)
            s->update();
    return benchNow() - t0;
}

} // namespace

int main()
{
    if (!benchSpriteSetup("sprtscript"))
        return 0;
    SprtGroupInf* g = loadBenchFile();
    if (!g) {
        std::printf("cannot load the bench file\n");
        return 0;
    }

    const int kPerScript = 200, kFrames = 2000;
    std::vector<SprtInf*> mix, waiting;
    long long perFrame = 0;
    for (int k = 0; k < kPerScript; ++k) {
        for (int n = 0; n < kScriptCount; ++n) {
            SprtID id;
            SprtInf* s = nullptr;
            g->createSprt(&id, n, nullptr, 0.0f, -1, 0, &s);
            mix.push_back(s);
            perFrame += kScripts[n].instructions;
        }
        for (int n = 0; n < kScriptCount; ++n) {
            SprtID id;
            SprtInf* s = nullptr;
            g->createSprt(&id, kScriptCount, nullptr, 0.0f, -1, 0, &s);
            waiting.push_back(s);
        }
    }
    // The creation ran every instance's first frame already.
    double base = run(waiting, kFrames);
    double t = run(mix, kFrames);
    int wrong = 0;
    for (SprtInf* s : mix)
        wrong += s->vars.i[3] != kFrames + 1 || s->offset < 0;
    const double instructions = static_cast<double>(perFrame) * kFrames;
    std::printf("instances: %zu running (%d scripts), %d frames, %s\n", mix.size(), kScriptCount,
                kFrames, wrong ? "SOME SCRIPTS DID NOT RUN AS COUNTED" : "all counted");
    std::printf("instructions executed:      %10.0f /s  (%lld per frame)\n", instructions / t,
                perFrame);
    std::printf("instance ticks (mix):       %10.0f /s  (%.3f ms per frame of 1000)\n",
                mix.size() * static_cast<double>(kFrames) / t, 1000.0 * t / kFrames);
    std::printf("instance ticks (stopped):   %10.0f /s  (%.3f ms per frame; the mix takes %.2fx)\n",
                waiting.size() * static_cast<double>(kFrames) / base, 1000.0 * base / kFrames,
                t / base);
    return 0;
}

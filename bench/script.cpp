// Script machine throughput and script loading.
//
// Instructions: as many threads as one machine runs (512) run a loop of pushes, integer and
// float arithmetic, a call with arguments and its return, a conditional jump
// and a wait, one pass per frame, for 2000 frames. Every pass runs the same
// built-in instructions, so the count is exact; each thread also counts its
// passes in a frame variable, which is checked. The baseline is the same
// number of threads that only wait (two instructions per frame).
//
// Loading: 128 files of 50 subs each, whose names interleave across files,
// checked and merged into one store, as a side's scripts are when a match is
// built; then every name looked up once.

#include "benchutil.h"

#include "script/sptinf.h"
#include "script/sptlib.h"
#include "writers/sptasm.h"

#include <cstdio>
#include <list>
#include <string>
#include <vector>

namespace {

// Every thread the machine allows beside its main one: more are refused.
constexpr int kThreads = kSptMaxChildThreads;
constexpr int kFrames = 2000;
constexpr int kFiles = 128;
constexpr int kSubsPerFile = 50;
constexpr int kLoadRounds = 5;

// The spawners make threads with ids $0 down to 0. A worker's pass: 14 in
// Worker (push 1 and the jump back included) and 6 in Leaf; its first frame
// opens the frame instead of jumping back (one instruction fewer).
constexpr int kPerPass = 20;
const char* const kMix = R"(
.sub SpawnWorkers
0: frame 4
loop:
0: push $0
threadid Worker [-1]
postdec $0
jnz @loop @loop
1000000: end
.sub SpawnIdle
0: frame 4
loop:
0: push $0
threadid Idle [-1]
postdec $0
jnz @loop @loop
1000000: end
.sub Worker
0: frame 8
top:
0: push $0
push 1
add
pop $0
pushf $4
pushf 1.5
mulf
pushf 0.25
addf
popf $4
call Leaf $0 1.5
wait 1
0: push 1
jnz @top @top
.sub Leaf
0: frame 8
push $0
push 3
mod
pop $4
ret
.sub Idle
0: frame 0
top:
0: wait 1
0: jmp @top 0
)";

struct Bench : SptInf {};

// Seconds for kFrames frames of kThreads threads started by `spawner`;
// `passes` gets the smallest pass count among the threads.
double runFrames(SptResourceInf& store, const char* spawner, int* passes)
{
    Bench m;
    m.store = &store;
    m.mainThread.difficultyMask = 1;
    m.reset();
    m.startSub(spawner);
    // The spawner's frame variable 0 (its frame opens at the stack's start).
    m.mainThread.storeWord(0, kThreads - 1);
    m.runThreads(1.0f); // makes the threads; they run from the next frame
    const double t0 = benchNow();
    for (int f = 0; f < kFrames; ++f)
        m.runThreads(1.0f);
    const double seconds = benchNow() - t0;
    *passes = kFrames;
    for (int id = 0; id < kThreads; ++id) {
        SptBaseInf* t = m.findThread(id);
        const int n = t ? static_cast<int>(t->loadWord(t->bp)) : -1;
        *passes = n < *passes ? n : *passes;
    }
    return seconds;
}

std::string subName(int file, int sub)
{
    const unsigned h = (static_cast<unsigned>(file) * 2654435761u) ^ (sub * 40503u);
    char name[32];
    std::snprintf(name, sizeof name, "Sub%08x_%d_%d", h, file, sub);
    return name;
}

void benchLoading()
{
    std::list<std::vector<uint8_t>> images;
    for (int f = 0; f < kFiles; ++f) {
        std::string text;
        for (int s = 0; s < kSubsPerFile; ++s)
            text += ".sub " + subName(f, s) +
                    "\n0: frame 8\nloop:\n0: push $0\npush 1\nadd\npop $0\n"
                    "1: call Leaf $0 2.5\npush $0\npush 10\nlt\njnz @loop @loop\nret\n";
        std::string err;
        images.emplace_back();
        if (!assembleSptBytes(text, images.back(), &err)) {
            std::printf("loading: %s\n", err.c_str());
            return;
        }
    }
    double best = 1e9, lookups = 0;
    size_t bytes = 0;
    for (int round = 0; round < kLoadRounds; ++round) {
        const double t0 = benchNow();
        SptResourceInf store;
        bytes = 0;
        for (const std::vector<uint8_t>& img : images) {
            store.addFile(img.data(), img.size(), "bench.ecl");
            bytes += img.size();
        }
        const double t1 = benchNow();
        int found = 0;
        for (int f = 0; f < kFiles; ++f)
            for (int s = 0; s < kSubsPerFile; ++s)
                found += store.findSub(subName(f, s).c_str()) >= 0;
        const double t2 = benchNow();
        if (store.subCount != kFiles * kSubsPerFile || found != store.subCount) {
            std::printf("loading: %d subs, %d found\n", store.subCount, found);
            return;
        }
        best = t1 - t0 < best ? t1 - t0 : best;
        lookups = t2 - t1;
    }
    std::printf("load and merge %d files x %d subs (%zu KiB): %.2f ms (best of %d)\n", kFiles,
                kSubsPerFile, bytes / 1024, best * 1e3, kLoadRounds);
    std::printf("look up %d names: %.3f ms (%.0f ns each)\n", kFiles * kSubsPerFile, lookups * 1e3,
                lookups * 1e9 / (kFiles * kSubsPerFile));
}

} // namespace

int main()
{
    std::vector<uint8_t> file;
    std::string err;
    if (!assembleSptBytes(kMix, file, &err)) {
        std::printf("script: %s\n", err.c_str());
        return 0;
    }
    SptResourceInf store;
    if (store.addFile(file.data(), file.size(), "bench.ecl") < 0) {
        std::printf("script: refused\n");
        return 0;
    }
    int passes = 0, idlePasses = 0;
    const double work = runFrames(store, "SpawnWorkers", &passes);
    const double idle = runFrames(store, "SpawnIdle", &idlePasses);
    const double instructions =
        static_cast<double>(kThreads) * (kPerPass * static_cast<double>(kFrames) - 1);
    std::printf("%d threads x %d frames, %d built-in instructions per pass (%s)\n", kThreads,
                kFrames, kPerPass, passes == kFrames ? "passes checked" : "PASS COUNT WRONG");
    std::printf("mix: %.1f M instructions/s, %.3f ms per frame\n", instructions / work / 1e6,
                work * 1e3 / kFrames);
    std::printf("baseline (waiting threads): %.3f ms per frame, %.1f M instructions/s\n",
                idle * 1e3 / kFrames, 2.0 * kThreads * kFrames / idle / 1e6);
    std::printf("mix / baseline: %.2f\n", work / idle);
    benchLoading();
    return 0;
}

// A "SCPT" script file added to the script store, then each of its first subs
// run on the script machine for a few frames with a small owner that waits,
// ends the script and restarts the machine from inside an instruction. An
// accepted file has its whole sub table inside the image, every name ending
// inside it, the table sorted, and every instruction start of a sub's code
// reached by walking the code by instruction sizes; a refused file adds
// nothing. Running never reads outside the image or a thread's stack.

#include "fuzz_support.h"

#include "core/log.h"
#include "demo/demo_scripts.h"
#include "script/sptinf.h"
#include "script/sptlib.h"
#include "writers/sptasm.h"

#include <cstring>

namespace {

constexpr int kSubsRun = 4;
constexpr int kFrames = 8;

// Opcodes of the owner (any other owner opcode is done at once):
//   900       wait while `waits` > 0          901  the owner is finished
//   902 s i   restart at sub s; bit 0 of i also runs the machine once inside
// (numbers that no enemy instruction takes)
class FuzzOwner : public SptInf {
public:
    int execInstruction() override
    {
        const SptInstr& in = current->instruction();
        switch (in.op) {
        case 900:
            return waits-- > 0 ? kSptWait : kSptDone;
        case 901:
            return kSptOver;
        case 902: {
            int words = 0;
            std::string sub = current->getStringArg(0, &words);
            const int mode = current->resolveIntArg(1, in.word(words));
            deleteChildThreads();
            reset();
            startSub(sub.c_str());
            if (mode & 1)
                runThreads(1.0f);
            return kSptDone;
        }
        default:
            return kSptDone;
        }
    }
    int32_t getIntVar(int id) override { return id >= -203 && id <= -200 ? ints[-200 - id] : 0; }
    void* getIntVarPtr(int id) override
    {
        return id >= -203 && id <= -200 ? &ints[-200 - id] : nullptr;
    }
    float getFloatVar(int id) override
    {
        return id >= -303 && id <= -300 ? floats[-300 - id] : 0.0f;
    }
    void* getFloatVarPtr(int id) override
    {
        return id >= -303 && id <= -300 ? &floats[-300 - id] : nullptr;
    }

    int waits = 3;
    int32_t ints[4] = {};
    float floats[4] = {};
};

FuzzBytes assembled(const char* text)
{
    FuzzBytes out;
    std::string error;
    if (!assembleSptBytes(text, out, &error))
        out.clear();
    return out;
}

void checkTable(const SptResourceInf& store, const uint8_t* data, size_t size)
{
    const uint8_t* end = data + size;
    for (int i = 0; i < store.subCount; ++i) {
        const SptSubEntry& e = *store.sub(i);
        const auto* name = reinterpret_cast<const uint8_t*>(e.name);
        FUZZ_CHECK(name >= data && name < end);
        FUZZ_CHECK(std::memchr(name, 0, size_t(end - name)) != nullptr);
        FUZZ_CHECK(e.code >= data && e.code <= end && e.codeSize <= size_t(end - e.code));
        FUZZ_CHECK(e.codeAt == size_t(e.code - data));
        if (i > 0)
            FUZZ_CHECK(std::strcmp(store.sub(i - 1)->name, e.name) <= 0);
        FUZZ_CHECK(store.findSub(e.name) >= 0);
        // The starts the store marked are exactly those of a walk by sizes.
        SptInstr in;
        int64_t next = 0;
        for (int64_t at = 0; at < int64_t(e.codeSize); ++at) {
            const bool start = at == next;
            FUZZ_CHECK(e.isInstructionStart(at) == start);
            if (start) {
                FUZZ_CHECK(sptDecode(e.code, e.codeSize, at, in));
                fuzzTouch(in.bytes, in.size);
                next = at + in.size;
            }
        }
        FUZZ_CHECK(next == int64_t(e.codeSize));
    }
}

void runSub(SptResourceInf& store, int sub)
{
    FuzzOwner m;
    m.store = &store;
    m.mainThread.difficultyMask = 1u << (sub & 3);
    m.reset();
    m.mainThread.subIndex = sub;
    m.mainThread.offset = 0;
    // The stack pointer itself may leave the stack (a pop too many); every
    // access through it is bounded, which AddressSanitizer watches.
    for (int frame = 0; frame < kFrames && m.runThreads(1.0f) == 0; ++frame) {
    }
}

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    seeds.add("calls_and_threads", assembled(R"(.sub Main
0: frame 8
push 3
pop $0
loop:
1: call Child 5 1.5
push $0
push 1
sub
pop $0
jnz @loop @loop
2: threadid Child 7 2 0.5
3: wait 4
end
.sub Child
0: frame 8
push [-1]
pushf 2.5
addf
pop $4
2: 900
ret
)"));
    seeds.add("restart_inside", assembled(R"(.sub Main
0: push 1
1: 902 "Other" 1
end
.sub Other
0: pushf %-300f
push %-201
2: 901
)"));
    // Mended: threads started in a loop without waiting took memory until
    // none was left.
    seeds.add("thread_loop", assembled(".sub Main\nloop:\n0: thread Main\njmp @loop 0\n"));
    // Include sections are the enemy store's; the base store skips them.
    seeds.add("include_section", assembled(R"(.anim enemy.anm
.ecli common.ecl
.sub Main
0: wait 2
)"));
    for (const auto& [name, bytes] : demoScriptFiles())
        if (bytes.size() <= 4096)
            seeds.add(name, bytes);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SptResourceInf store;
    const int index = store.addFile(data, size, "fuzz.ecl");
    clearLogText();
    if (index < 0) {
        FUZZ_CHECK(store.fileCount == 0 && store.subCount == 0);
        return 0;
    }
    FUZZ_CHECK(index == 0 && store.fileCount == 1 && store.files[0] == data);
    checkTable(store, data, size);
    for (int sub = 0; sub < store.subCount && sub < kSubsRun; ++sub)
        runSub(store, sub);
    clearLogText();
    return 0;
}

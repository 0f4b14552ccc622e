/*
 * Answers the opcodes that the script tests' machines hand to their owner, builds stores and
 * machines from script text, and replaces global new and delete to watch freed blocks. Machine
 * assembles its text into its own store, start picks the sub, and each runThreads call then leads
 * into execInstruction, which leaves its results in the owner's vectors for the test to compare.
 * The probe works between quarantineArm and quarantineRelease through shared globals, so one armed
 * span must be released before the next begins.
 */
#include "script_support.h"

#include "writers/sptasm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

int TestOwner::execInstruction()
{
    SptBaseInf& t = *current;
    const SptInstr& in = t.instruction();
    // Counted before the switch, so waits and unknown opcodes count too.
    ++ownerCalls;
    switch (in.op) {
    case 300:
        log.push_back(t.getIntArg(0));
        break;
    case 301:
        flog.push_back(t.getFloatArg(0));
        break;
    case 302:
        if (waits > 0) {
            --waits;
            return kSptWait;
        }
        break;
    case 303:
        times.push_back(t.time);
        break;
    case 304:
        snapshot.stack.assign(t.stack, t.stack + kSptStackBytes);
        snapshot.sp = t.sp;
        snapshot.bp = t.bp;
        break;
    case 305:
        log.push_back(t.threadId);
        break;
    case 310: {
        // Read everything first: the thread may be freed below.
        int words = 0;
        // The string reports how many words it took, and the mode argument is read from the word
        // after them.
        const std::string name = t.getStringArg(0, &words);
        const int32_t mode = t.resolveIntArg(1, in.word(words));
        // From here on `t` may be gone, so the rest uses only the local copies. Mode 3 runs the
        // new sub once and then still answers kSptOver.
        deleteChildThreads();
        reset();
        startSub(name.c_str());
        if (mode & 1)
            runThreads(1.0f);
        return mode & 2 ? kSptOver : kSptDone;
    }
    case 311:
        return kSptOver;
    case 312:
        t.end();
        break;
    case 313:
        // Returns directly, since no member may be touched once the owner is gone.
        delete this;
        return kSptDone;
    case 314:
        if (partner)
            partner->runThreads(1.0f);
        break;
    case 315:
        delete partner;
        // Cleared so that a later 314 skips its run and a second 315 deletes null, which does
        // nothing.
        partner = nullptr;
        break;
    default:
        break;
    }
    return kSptDone;
}

int32_t TestOwner::getIntVar(int id)
{
    varReads.push_back(id);
    // Ids count downwards: -200 is ints[0], -203 is ints[3], and -204 is already outside.
    if (id <= -200 && id > -204)
        return ints[-200 - id];
    if (id <= -300 && id > -304)
        return static_cast<int32_t>(floats[-300 - id]);
    return 0;
}

void* TestOwner::getIntVarPtr(int id)
{
    addrAsked.push_back(id);
    // Unlike getIntVar this does not convert: a float id such as -301 has an integer value but
    // gives null here.
    return id <= -200 && id > -204 ? &ints[-200 - id] : nullptr;
}

float TestOwner::getFloatVar(int id)
{
    varReads.push_back(id);
    if (id == 0)
        return 42.5f;
    if (id <= -300 && id > -304)
        return floats[-300 - id];
    if (id <= -200 && id > -204)
        return static_cast<float>(ints[-200 - id]);
    return 0.0f;
}

void* TestOwner::getFloatVarPtr(int id)
{
    addrAsked.push_back(id);
    return id <= -300 && id > -304 ? &floats[-300 - id] : nullptr;
}

int ScriptFiles::addBytes(SptResourceInf& store, std::vector<uint8_t> bytes, const char* name)
{
    // The image is stored before the store sees it, and a list never moves its elements, so
    // earlier images stay put as more are added.
    images.emplace_back(bytes);
    return store.addFile(images.back().data(), images.back().size(), name);
}

int ScriptFiles::add(SptResourceInf& store, const std::string& text, const char* name)
{
    std::vector<uint8_t> bytes;
    std::string err;
    EXPECT_TRUE(assembleSptBytes(text, bytes, &err)) << err;
    return addBytes(store, std::move(bytes), name);
}

Machine::Machine(const std::string& text)
{
    EXPECT_EQ(files.add(store, text), 0);
    m.store = &store;
    m.mainThread.difficultyMask = 1;
    m.reset();
}

void Machine::start(const char* sub)
{
    m.deleteChildThreads();
    m.reset();
    m.startSub(sub);
}

int Machine::runUntilEnd(int max, float step)
{
    for (int f = 1; f <= max; ++f)
        if (m.runThreads(step) == -1)
            return f;
    return -1;
}

int runSubAlone(SptResourceInf& store, int sub, int max, uint8_t difficultyMask)
{
    TestOwner m;
    m.store = &store;
    m.mainThread.difficultyMask = difficultyMask;
    m.reset();
    m.mainThread.subIndex = sub;
    m.mainThread.offset = 0;
    int frames = 0;
    while (frames < max && m.runThreads(1.0f) == 0)
        ++frames;
    // If the fifth call ends the script, this is 4.
    return frames;
}

char Machine::topTag() const
{
    // Entries are 8 bytes with the tag first and the value in the last four: with sp 8 the tag is
    // at 0 and the value at 4. An empty stack gives 0.
    const int at = m.mainThread.sp - 8;
    return at >= 0 ? static_cast<char>(m.mainThread.stack[at]) : 0;
}

uint32_t Machine::topBits() const
{
    return m.mainThread.loadWord(m.mainThread.sp - 4);
}

// --- The allocation probe ----------------------------------------------------------

namespace {

constexpr uint8_t kPoison = 0xdd;
constexpr int kMaxKept = 256;
constexpr size_t kHead = 16; // keeps the caller's block 16-byte aligned

struct Kept {
    unsigned char* block;
    size_t size;
};

bool g_armed = false;
size_t g_minSize = 0;
int g_allocated = 0;
int g_kept = 0;
// A fixed array, so that keeping a block inside operator delete allocates nothing.
Kept g_keptBlocks[kMaxKept];

} // namespace

void quarantineArm(size_t minSize)
{
    g_minSize = minSize;
    g_allocated = 0;
    g_kept = 0;
    g_armed = true;
}

QuarantineReport quarantineRelease()
{
    // Disarmed first, so that blocks freed from here on are released normally.
    g_armed = false;
    QuarantineReport r;
    r.allocated = g_allocated;
    r.freed = g_kept;
    for (int i = 0; i < g_kept; ++i) {
        unsigned char* p = g_keptBlocks[i].block + kHead;
        for (size_t k = 0; k < g_keptBlocks[i].size; ++k)
            if (p[k] != kPoison) {
                ++r.touched;
                // One changed byte is enough; a block counts once however much of it was written.
                break;
            }
        std::free(g_keptBlocks[i].block);
    }
    g_kept = 0;
    return r;
}

void* operator new(size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHead));
    if (!block)
        throw std::bad_alloc();
    // The size goes into the head even while disarmed, because operator delete reads it from every
    // block, whenever that block was made.
    std::memcpy(block, &size, sizeof size);
    if (g_armed && size >= g_minSize)
        ++g_allocated;
    return block + kHead;
}

void operator delete(void* p) noexcept
{
    if (!p)
        return;
    unsigned char* block = static_cast<unsigned char*>(p) - kHead;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    // Once 256 blocks are kept, further ones are really freed and do not appear in the report's
    // `freed`.
    if (g_armed && size >= g_minSize && g_kept < kMaxKept) {
        std::memset(p, kPoison, size);
        g_keptBlocks[g_kept++] = {block, size};
        return;
    }
    std::free(block);
}

void operator delete(void* p, size_t) noexcept
{
    operator delete(p);
}

// Damaged script files: every truncation and thousands of seeded mutations
// of a few good files are refused or load, and every sub of every file that
// loads runs for 600 frames without a crash or a hang.
#include "script_support.h"

#include "core/log.h"
#include "writers/sptasm.h"
#include "writers/sptwriter.h"

#include <gtest/gtest.h>

namespace {

// Good files that use every kind of field the mutations aim at.
const char* const kFiles[] = {
    ".sub Main\n"
    "0: frame 16\n"
    "push 3\npop $0\n"
    "loop:\n"
    "1: call Step $0 1.5\n"
    "thread Side 2\n"
    "threadid Side 9 3\n"
    "postdec $0\n"
    "jnz @loop @loop\n"
    "interp 1 $4 10 0 0.0 1.0\n"
    "polar $8 $12 [-1] 2.0 rel=0\n"
    "30: killchildren\n"
    "ret\n"
    ".sub Side\n"
    "0: frame 4\n"
    "300 $0\n"
    "5: ret\n"
    ".sub Step\n"
    "0: frame 8\n"
    "pushf $4f\npushf 2\naddf\npopf $4\n"
    "2: ret\n",

    ".anim a.anm\n.ecli b.ecl\n"
    ".sub A\n"
    "0: push 1\npush 2\nadd\njz @a @a\na:\n1: wait 1\njmp @a 0\n"
    ".sub B\n"
    "0: thread A\n10: end\n",

    ".unsorted\n"
    ".sub Zed\n0: 300 \"text\" 4 rel=0\n.sub Alpha\n0: call Zed\nend\n",
};

std::vector<uint8_t> build(const char* text)
{
    std::vector<uint8_t> out;
    std::string err;
    EXPECT_TRUE(assembleSptBytes(text, out, &err)) << err;
    return out;
}

// Adds a file to a fresh store and, when it loads, runs each of its subs as
// the main thread for 600 frames.
void loadAndRun(const std::vector<uint8_t>& bytes)
{
    SptResourceInf store;
    ScriptFiles files;
    if (files.addBytes(store, bytes, "mutant.ecl") < 0)
        return;
    for (int sub = 0; sub < store.subCount; ++sub)
        runSubAlone(store, sub, 600, 0xff);
}

TEST(ScriptDamage, GoodFilesLoadAndRun)
{
    for (const char* text : kFiles) {
        SptResourceInf store;
        ScriptFiles files;
        EXPECT_EQ(files.addBytes(store, build(text)), 0);
        loadAndRun(build(text));
    }
}

TEST(ScriptDamage, EveryTruncation)
{
    for (const char* text : kFiles) {
        const std::vector<uint8_t> good = build(text);
        for (size_t n = 0; n < good.size(); ++n) {
            std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
            loadAndRun(cut);
        }
    }
    clearLogText();
}

TEST(ScriptDamage, SeededMutations)
{
    int loaded = 0, refused = 0;
    for (uint32_t seed = 0; seed < 10000; ++seed) {
        const std::vector<uint8_t> good = build(kFiles[seed % 3]);
        const std::vector<uint8_t> bad = sptMutate(good, sptFileFields(good), seed);
        SptResourceInf probe;
        if (probe.addFile(bad.data(), bad.size(), "mutant.ecl") >= 0)
            ++loaded;
        else
            ++refused;
        loadAndRun(bad);
        if (seed % 500 == 0)
            clearLogText();
    }
    // Both outcomes occur: the mutations reach the checks and get past them.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 1000);
    clearLogText();
}

} // namespace

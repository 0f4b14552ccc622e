// The demo data's script files: they are in the demo archive, they load,
// every sub runs to its end without a fault, and together they execute
// every built-in instruction.
#include "script_support.h"

#include "core/log.h"
#include "demo/demo_data.h"
#include "demo/demo_scripts.h"
#include "pack/arcmngr.h"
#include "script/sptoptable.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>

// Executions per built-in opcode: this test program's copy of the
// instruction set counts them.
extern uint32_t g_sptBuiltinCounts[kSptLastBuiltin + 1];

namespace {

TEST(ScriptDemo, DemoSubsRunEveryBuiltinInstruction)
{
    std::memset(g_sptBuiltinCounts, 0, sizeof g_sptBuiltinCounts);
    SptResourceInf store;
    ScriptFiles files;
    for (const auto& [name, bytes] : demoScriptFiles()) {
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_GE(files.addBytes(store, bytes, name.c_str()), 0) << name;
    }
    EXPECT_GE(store.findSub("Pl00Main"), 0);
    EXPECT_GE(store.findSub("Pl01Main"), 0);
    clearLogText();
    for (int sub = 0; sub < store.subCount; ++sub)
        EXPECT_LT(runSubAlone(store, sub, 600, 1), 600) << store.subTable[size_t(sub)].name;
    EXPECT_EQ(g_logBuffer.text.find("script "), std::string::npos) << g_logBuffer.text;
    for (const SptOpInfo& r : kSptOps) {
        if (r.kind != SptOpKind::Owner) {
            EXPECT_GT(g_sptBuiltinCounts[r.op], 0u) << r.op << " " << r.name;
        }
    }
}

TEST(ScriptDemo, DemoArchiveHoldsTheScriptFiles)
{
    const std::wstring dir = newTempFolder(L"vemo_script_");
    ASSERT_TRUE(writeDemoData(shiftJis(dir)));
    {
        ArcMngr arc;
        ASSERT_TRUE(arc.open(shiftJis(dir + L"\\vemo.dat").c_str()));
        for (const auto& [name, bytes] : demoScriptFiles()) {
            ASSERT_EQ(arc.getSize(name.c_str()), bytes.size()) << name;
            std::vector<uint8_t> read(bytes.size());
            ASSERT_EQ(arc.read(name.c_str(), read.data()), read.data()) << name;
            EXPECT_EQ(read, bytes) << name;
        }
    }
    removeTree(dir);
}

} // namespace

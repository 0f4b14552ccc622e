// Dialogue files (.msg) through their check. An accepted file has every entry
// and every record of its scripts inside the file, each record as long as its
// opcode reads, every text ending inside its record and the text buffer,
// every script ending in an end record and every background in its table.

#include "fuzz_support.h"

#include "demo/demo_msg.h"
#include "game/stage/msgformat.h"
#include "game/stage/msgoptable.h"
#include "writers/msgwriter.h"

#include <cstring>

void fuzzSeeds(FuzzSeeds& seeds)
{
    MsgWriter w;
    w.stageWords[0] = MsgWriter::stageWord({1, 2}, 16);
    const int a = w.entry(2, 19, 0);
    w.script(a, "0: portraitleft 0\n5: left 0\ntext \"a_\\x83_b\"\nnop 1 2 3\nwait -1\n");
    w.shareScript(w.entry(1, 4, 1), a);
    seeds.add("small", w.build());
    seeds.add("pl00st", demoMsgFile(0, false));
    seeds.add("pl05vs", demoMsgFile(5, true));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MsgFileInf f;
    if (!parseMsgFile(data, size, f, nullptr))
        return 0;
    FUZZ_CHECK(!f.entries.empty() && kMsgEntryTable + kMsgEntrySize * f.entries.size() <= size);
    for (uint32_t w : f.stageWords)
        FUZZ_CHECK(msgBackground(w) < kMsgBackgrounds);
    for (const MsgEntryInf& e : f.entries) {
        size_t at = e.script;
        for (;;) {
            FUZZ_CHECK(at < size && kMsgRecordHeader <= size - at);
            const MsgRecordInf r = readMsgRecord(data + at);
            FUZZ_CHECK(r.size <= size - at - kMsgRecordHeader);
            FUZZ_CHECK(r.size >= msgMinArgs(r.op));
            fuzzTouch(r.args, r.size);
            const MsgOpInfo* info = msgOpInfo(r.op);
            if (info && std::strchr(info->args, 's')) {
                char text[kMsgTextBuffer];
                const int n = descrambleMsgText(r.args, r.size, text);
                FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) < r.size && text[n] == '\0');
            }
            if (r.op == kMsgOpEnd)
                break;
            at += kMsgRecordHeader + r.size;
        }
    }
    return 0;
}

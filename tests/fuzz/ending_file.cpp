// Ending scripts through their check. An accepted file has its first record
// inside the file and every record up to an end record inside it, each as
// long as its opcode reads, every text and name ending inside its record and
// its buffer, and every slot, file and picture index inside the player's
// tables: the walk below reads what the player reads.

#include "fuzz_support.h"

#include "demo/demo_ending.h"
#include "game/front/endingformat.h"
#include "game/front/endingoptable.h"
#include "game/stage/msgformat.h"
#include "writers/endingwriter.h"

#include <cstring>

void fuzzSeeds(FuzzSeeds& seeds)
{
    EndingWriter w;
    w.script("0: load 3 \"a.anm\"\n5: picture 15 3 0\ntext \"a_\\x83_b\"\nwait -1\n"
             "picture2 0 0 7\nmusic \"bgm/vemo_21\"\n99 1 2\nstaffroll\n");
    seeds.add("small", w.build());
    seeds.add("end00", demoEndingFile(0));
    seeds.add("end07", demoEndingFile(7));
    seeds.add("staff", demoEndingFile(19));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    if (!parseEndingFile(data, size, at, nullptr))
        return 0;
    FUZZ_CHECK(at >= kEndingHeaderSize && at < size);
    for (;;) {
        FUZZ_CHECK(at < size && kEndingRecordHeader <= size - at);
        const EndingRecordInf r = readEndingRecord(data + at);
        FUZZ_CHECK(r.size <= size - at - kEndingRecordHeader);
        fuzzTouch(r.args, r.size);
        const EndingOpInfo* info = endingOpInfo(r.op);
        if (!info || info->kind == EndingOpKind::End)
            break;
        FUZZ_CHECK(r.size >= endingMinArgs(r.op));
        if (std::strchr(info->args, 's')) {
            char text[kMsgTextBuffer];
            const int n = descrambleMsgText(r.args, r.size, text);
            FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) < r.size && text[n] == '\0');
        }
        if (const char* n = std::strchr(info->args, 'n')) {
            const char* name = endingArgName(r, static_cast<int>(n - info->args));
            const size_t avail =
                r.size - static_cast<size_t>(name - reinterpret_cast<const char*>(r.args));
            const size_t len = strnlen(name, avail);
            FUZZ_CHECK(len < avail && len < kEndingNameBuffer);
        }
        if (info->kind == EndingOpKind::Load) {
            const int32_t slot = endingArgInt(r, 0);
            FUZZ_CHECK(slot >= 0 && slot < kEndingPictureFiles);
        }
        if (info->kind == EndingOpKind::Picture) {
            FUZZ_CHECK(endingArgInt(r, 0) >= 0 && endingArgInt(r, 0) < kEndingPictures);
            FUZZ_CHECK(endingArgInt(r, 1) >= 0 && endingArgInt(r, 1) < kEndingPictureFiles);
            FUZZ_CHECK(endingArgInt(r, 2) >= 0);
        }
        at += kEndingRecordHeader + r.size;
    }
    return 0;
}

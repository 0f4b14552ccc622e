// Stage files (.std) through their check, then the sprite-script check with a
// script count from the front of the input. An accepted file has every
// object, quad, instance and script record inside the file, every table
// index inside its table, the records in ascending order up to the end
// record, and every jump aimed at a record; every record reads whole.

#include "fuzz_support.h"

#include "demo/demo_stages.h"
#include "game/stage/stdformat.h"
#include "game/stage/stdoptable.h"
#include "writers/stdwriter.h"

namespace {

FuzzBytes withCount(uint16_t scripts, const FuzzBytes& file)
{
    FuzzBytes out;
    fuzzPutU16(out, scripts);
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    StdWriter w;
    w.spriteFile = "stage.anm";
    const int a = w.object(0, {0, 0, 0}, {64, 64, 64});
    w.quad(a, 1, {0, 10, 0}, 64, 64);
    StdQuadDesc& other = w.quad(a, 2, {});
    other.type = 2;
    other.extra = {1, 2, 3, 4};
    w.instance(a, 0, 0, 100);
    w.instance(a, 50, 0, 200);
    w.script("0: pos 0 0 -600\n0: sprite 1 2 0\n0: nop 1 2\n0: 30 4\n"
             "loop:\n10: label 2\n20: fogto 30 9 0xFF102030 10 20\n40: jump @loop 10\n");
    seeds.add("small", withCount(4, w.build()));
    seeds.add("world01", withCount(kStageScriptCount + 1, demoStageFile(1)));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint16_t scripts = fuzzTakeU16(data, size);
    StageFileInf f;
    if (!parseStageFile(data, size, f, nullptr))
        return 0;
    FUZZ_CHECK(f.objects.size() == f.objectCount && f.quads.size() <= f.quadCount);
    for (const StageObjectInf& o : f.objects)
        FUZZ_CHECK(size_t{o.firstQuad} + o.quadCount <= f.quads.size());
    for (size_t i = 0; i < f.quads.size(); ++i)
        FUZZ_CHECK(f.quads[i].sprtIndex == static_cast<int32_t>(i));
    for (const StageInstanceInf& in : f.instances)
        FUZZ_CHECK(in.object < f.objectCount);
    FUZZ_CHECK(!f.records.empty() && f.records.back() == f.endRecord);
    FUZZ_CHECK(f.script <= size && kStdInstrHeader <= size - f.script &&
               f.endRecord <= size - f.script - kStdInstrHeader);
    const StageBytes bytes{data, size};
    for (size_t i = 0; i + 1 < f.records.size(); ++i) {
        FUZZ_CHECK(f.records[i] < f.records[i + 1]);
        const StageInstrInf in = readStageInstr(bytes, f, f.records[i]);
        FUZZ_CHECK(in.time >= 0 &&
                   f.records[i] + static_cast<uint32_t>(in.size) == f.records[i + 1]);
        FUZZ_CHECK(static_cast<size_t>(in.size) >= stdMinRecordSize(in.op));
        fuzzTouch(data + in.args - kStdInstrHeader, static_cast<size_t>(in.size));
        if (in.op == kStdOpJump)
            FUZZ_CHECK(isStageRecord(f, bytes.u32(in.args)));
    }
    if (checkStageScripts(f, bytes, scripts, nullptr))
        for (const StageQuadInf& q : f.quads)
            FUZZ_CHECK(q.script >= 0 && q.script < scripts);
    return 0;
}

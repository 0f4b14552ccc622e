// Online records from the network: bytes read as one CompactProtocol value,
// taken as the rival's integer dictionary, checked, queued and passed over
// as one wait poll does. Whatever comes, a queued record has every word in
// range, the queue never holds more than its capacity and never two
// per-frame records of one counter, and the pass leaves nothing stale nor
// takes a late copy of the rival's hand-shake.

#include "fuzz_support.h"

#include "Common/Serializer.h"
#include "Common/ValueObject.h"
#include "game/net/netrecord.h"
#include "writers/netrecordwriter.h"

namespace C = Corvane::Common;

void fuzzSeeds(FuzzSeeds& seeds)
{
    const std::vector<int32_t> frame = netFrameRecordWords(1, 3, 40, 0x11);
    const std::vector<int32_t> first = netFirstRecordWords(1, 2, 0x1234, 0x5678, 1);
    seeds.add("frame_record", writeNetRecord(frame.data(), int(frame.size())));
    seeds.add("first_record", writeNetRecord(first.data(), int(first.size())));
    seeds.add("short_record", writeNetRecord(frame.data(), 2));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static NetRecordQueue queue;
    queue.clear();
    queue.capacity = 64;
    // The first byte picks the awaited counter and this machine's step; the
    // values follow.
    const int32_t counter = size ? data[0] % 8 : 0;
    const int32_t ownFlags = size ? int32_t((data[0] >> 3) << kNetStepShift) & kNetStepMask : 0;
    C::Deserializer reader(size ? data + 1 : data, size ? unsigned(size - 1) : 0,
                           C::SerializationProtocol::COMPACT);
    C::Object value;
    for (int n = 0; n < 256 && reader.pop(value); ++n) {
        const C::ValueObject<C::Dictionary<int, int>> dict(&value);
        NetQueuedRecord r;
        if (netRecordRead(dict.getDataCopy(), 2, r) != kNetRecordOk)
            continue;
        FUZZ_CHECK((uint32_t(r.words[0]) & ~uint32_t(kNetFlagsUsed)) == 0);
        FUZZ_CHECK(r.words[1] >= 0 && r.words[2] >= -1);
        if (r.isFirst())
            FUZZ_CHECK(r.words[7] == 2 && r.words[6] >= 0 && r.words[6] <= 3 &&
                       netRulesValid(&r.words[8]));
        queue.push(r);
        FUZZ_CHECK(queue.count <= queue.capacity);
    }
    for (int i = 0; i < queue.count; ++i)
        for (int j = i + 1; j < queue.count; ++j)
            FUZZ_CHECK(queue.items[i].isFirst() || queue.items[j].isFirst() ||
                       queue.items[i].words[1] != queue.items[j].words[1]);
    NetExchangeWords w{};
    w.counter = counter;
    w.ownFlags = ownFlags;
    const bool ended = netTakeQueued(queue, w);
    // Past a step's first exchange no first record of that step restarts
    // the count.
    if (counter >= 2 && w.counter == 0)
        FUZZ_CHECK(((uint32_t(w.first[0]) ^ uint32_t(ownFlags)) & kNetStepMask) != 0);
    for (int i = 0; i < queue.count; ++i) {
        FUZZ_CHECK(!queue.items[i].isFirst());
        FUZZ_CHECK(queue.items[i].words[1] >= w.counter &&
                   queue.items[i].words[1] <= w.counter + kNetMaxAhead);
    }
    if (ended && !w.first[0])
        FUZZ_CHECK(w.newest[1] == w.counter || w.newest[1] == 0 || w.counter == 0);
    return 0;
}

#include "game/net/netrecord.h"

#include <cstring>

namespace {

// The rules menu's value counts: word A time limit (bits 0-3), rounds (4-5),
// ability cards (6-7); words B and C life (0-2) and barrier recovery (3-5).
struct RuleField {
    int word;
    int shift;
    uint32_t mask;
    uint32_t values;
};
constexpr RuleField kRuleFields[] = {
    {0, 0, 0xf, 7}, {0, 4, 0x3, 3}, {0, 6, 0x3, 4}, {1, 0, 0x7, 5},
    {1, 3, 0x7, 4}, {2, 0, 0x7, 5}, {2, 3, 0x7, 4},
};

bool readWords(const Corvane::Common::Dictionary<int, int>& message, int count, int32_t* out)
{
    for (int i = 0; i < count; ++i) {
        const int* v = message.getValue(i);
        if (!v)
            return false;
        out[i] = *v;
    }
    return true;
}

} // namespace

const char* netRecordFaultName(int fault)
{
    static const char* const kNames[kNetFaultCount] = {
        "ok",        "a word is missing", "bad flags",          "negative counter",
        "bad frame", "bad set-up value",  "not from the rival",
    };
    return fault >= 0 && fault < kNetFaultCount ? kNames[fault] : "unknown";
}

bool netRulesValid(const int32_t* rules)
{
    for (const RuleField& f : kRuleFields)
        if (((uint32_t(rules[f.word]) >> f.shift) & f.mask) >= f.values)
            return false;
    return true;
}

int netRecordRead(const Corvane::Common::Dictionary<int, int>& message, int sender,
                  NetQueuedRecord& out)
{
    std::memset(&out, 0, sizeof out);
    if (!readWords(message, kNetSendWords, out.words))
        return kNetFaultMissingKey;
    const uint32_t flags = uint32_t(out.words[0]);
    const uint32_t type = flags & kNetTypeMask;
    if ((flags & ~uint32_t(kNetFlagsUsed)) || (type != 0 && type != kNetTypeFirst))
        return kNetFaultFlags;
    if (out.words[1] < 0)
        return kNetFaultCounter;
    if (out.words[2] < -1)
        return kNetFaultFrame;
    out.wordCount = kNetSendWords;
    if (type != kNetTypeFirst)
        return kNetRecordOk;
    if (!readWords(message, kNetFirstWords, out.words))
        return kNetFaultMissingKey;
    NetworkFirstSendDataInf f;
    std::memcpy(&f, out.words, sizeof f);
    const bool seeds =
        f.gameSeed >= 0 && f.gameSeed <= 0xffff && f.auxSeed >= 0 && f.auxSeed <= 0xffff;
    if (!seeds || f.delayLevel < 0 || f.delayLevel > 3 || f.playerNr != sender ||
        !netRulesValid(f.rules))
        return kNetFaultSetup;
    out.wordCount = kNetFirstWords;
    return kNetRecordOk;
}

void netRecordWrite(const int32_t* words, int count, Corvane::Common::Dictionary<int, int>& out)
{
    out.removeAllElements();
    for (int i = 0; i < count; ++i)
        out.put(i, words[i]);
}

bool NetRecordQueue::push(const NetQueuedRecord& r)
{
    if (!r.isFirst())
        for (int i = 0; i < count; ++i)
            if (!items[i].isFirst() && items[i].words[1] == r.words[1])
                return false;
    const int room = capacity < kNetQueueSize ? capacity : kNetQueueSize;
    if (count >= room)
        return false;
    items[count++] = r;
    return true;
}

void NetRecordQueue::removeAt(int i)
{
    if (i < 0 || i >= count)
        return;
    std::memmove(&items[i], &items[i + 1], sizeof(NetQueuedRecord) * size_t(count - i - 1));
    --count;
}

namespace {

// Once the count of a step has passed its first exchange both machines are
// ready and count, and neither sends a first record of that step again: one
// that comes is a copy sent before, delayed or doubled on the way. Taken, it
// would restart the count on this machine alone while the rival counts on,
// and each would wait for a record the other never sends again (a resend
// goes one record back at most).
bool isLateFirst(const NetQueuedRecord& r, const NetExchangeWords& w, int32_t counter)
{
    return counter >= 2 && r.isFirst() &&
           ((uint32_t(r.words[0]) ^ uint32_t(w.ownFlags)) & kNetStepMask) == 0;
}

bool outOfReach(const NetQueuedRecord& r, const NetExchangeWords& w)
{
    return r.words[1] < w.counter || int64_t(r.words[1]) > int64_t(w.counter) + kNetMaxAhead;
}

} // namespace

bool netTakeQueued(NetRecordQueue& queue, NetExchangeWords& w)
{
    bool tookFirst = false;
    // A late copy is late by the count this pass began with: a hand-shake of
    // the next step taken first resets the count, and must not let a copy of
    // the step already counted in behind it.
    const int32_t counted = w.counter;
    for (int i = 0; i < queue.count;) {
        const NetQueuedRecord& r = queue.items[i];
        if (isLateFirst(r, w, counted)) {
            queue.removeAt(i);
        } else if (r.isFirst()) {
            std::memcpy(w.first, r.words, sizeof w.first);
            std::memcpy(w.newest, r.words, sizeof w.newest);
            w.newest[3] = 0;
            w.ownInputSampled = 0;
            w.counter = 0;
            tookFirst = true;
            queue.removeAt(i);
        } else if (outOfReach(r, w)) {
            queue.removeAt(i);
        } else {
            ++i;
        }
    }
    if (tookFirst) {
        // The records before the hand-shake were kept for the count it ended;
        // one left out of the new count's reach would pass as the newest at
        // the next poll, where a count of 0 takes any record.
        for (int i = 0; i < queue.count;) {
            if (outOfReach(queue.items[i], w))
                queue.removeAt(i);
            else
                ++i;
        }
        return true;
    }
    bool found = false;
    for (int i = 0; i < queue.count;) {
        const NetQueuedRecord& r = queue.items[i];
        if (r.words[1] == w.counter || r.words[1] == 0 || w.counter == 0) {
            std::memcpy(w.newest, r.words, sizeof w.newest);
            found = true;
            queue.removeAt(i);
        } else {
            ++i;
        }
    }
    return found;
}

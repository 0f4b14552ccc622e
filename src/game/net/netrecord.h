// The records the two machines of an online match exchange, as integer
// dictionaries (key i holds word i): the eleven-word first record that
// carries the set-up values and the four-word per-frame record. What comes
// off the network is read here, checked word by word and queued; the queue
// pass hands the exchange the rival's record of the awaited number. Plain
// portable code: the native build fuzzes it.
#pragma once

#include "Common/Dictionary.h"

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    kNetFlagValid = 0x1,
    kNetFlagSide = 0x2,
    kNetFlagStepAnnounced = 0x4,
    kNetFlagStepSpare = 0x8, // cleared together with the announcement
    kNetStepShift = 4,
    kNetStepMask = 0x70,
    kNetTypeMask = 0x380,
    kNetTypeFirst = 0x80,
    kNetFlagReady = 0x400,
    kNetFlagFirstSent = 0x800,
    kNetFlagsUsed = 0xfff,
    // The button bits a record may carry: play, pause and the system keys.
    kNetInputMask = 0x3ef03ff,
};

enum : int {
    kNetSendWords = 4,
    kNetFirstWords = 11,
    kNetQueueSize = 1024,
    kNetMaxAhead = 5, // a record further ahead of the awaited one is dropped
};

// The per-frame record.
struct NetworkSendDataInf {
    int32_t flags;
    int32_t counter;
    int32_t frame; // the sender's game frame, -1 without one
    int32_t input;
};
static_assert(sizeof(NetworkSendDataInf) == kNetSendWords * 4);
static_assert(offsetof(NetworkSendDataInf, input) == 12);

// The set-up record: the per-frame words, then the sender's seeds, delay
// level, player number in the room and the three versus rule words.
struct NetworkFirstSendDataInf {
    int32_t flags;
    int32_t counter;
    int32_t frame;
    int32_t input;
    int32_t gameSeed;
    int32_t auxSeed;
    int32_t delayLevel;
    int32_t playerNr;
    int32_t rules[3];
};
static_assert(sizeof(NetworkFirstSendDataInf) == kNetFirstWords * 4);
static_assert(offsetof(NetworkFirstSendDataInf, gameSeed) == 16);
static_assert(offsetof(NetworkFirstSendDataInf, playerNr) == 28);
static_assert(offsetof(NetworkFirstSendDataInf, rules) == 32);

// Why a received record was refused; one log line per kind.
enum NetRecordFault : int {
    kNetRecordOk = 0,
    kNetFaultMissingKey,
    kNetFaultFlags,   // bits 12-31 set, or a record type other than 000/001
    kNetFaultCounter, // below 0
    kNetFaultFrame,   // below -1
    kNetFaultSetup,   // first record: delay, player number, rule or seed out of range
    kNetFaultSender,  // from a player that is not the rival
    kNetFaultCount,
};
const char* netRecordFaultName(int fault);

// One received record: a per-frame record (4 words) or a first record (11).
struct NetQueuedRecord {
    int32_t words[kNetFirstWords];
    int32_t wordCount;
    bool isFirst() const { return wordCount == kNetFirstWords; }
};

// Reads a received dictionary into `out`, checking every word. `sender` is
// the player number the message came from (the rival's, or it is refused).
int netRecordRead(const Corvane::Common::Dictionary<int, int>& message, int sender,
                  NetQueuedRecord& out);
// Whether the three versus rule words lie inside the rules menu's ranges.
bool netRulesValid(const int32_t* rules);
// Writes `count` words under keys 0..count-1 into a cleared dictionary.
void netRecordWrite(const int32_t* words, int count, Corvane::Common::Dictionary<int, int>& out);

// The receive queue, oldest first; it holds at most one per-frame record
// per counter.
struct NetRecordQueue {
    NetQueuedRecord items[kNetQueueSize];
    int32_t count = 0;
    int32_t capacity = kNetQueueSize;

    // false when dropped: a duplicate counter or a full queue.
    bool push(const NetQueuedRecord& r);
    void removeAt(int i);
    void clear() { count = 0; }
};

// What one pass over the queue works on: the awaited counter, the newest
// per-frame slot, the last first record taken and the flags of this
// machine's records (their step bits name the step it is in).
struct NetExchangeWords {
    int32_t counter;
    int32_t newest[kNetSendWords];
    int32_t first[kNetFirstWords];
    int32_t ownInputSampled;
    int32_t ownFlags;
};

// The queue pass of one wait poll: first records are taken (they restart the
// count) unless they are late copies (of this machine's step, from the
// step's second exchange on), stale and far-ahead records dropped, then the
// record of the awaited counter becomes the newest slot. true when the wait
// may end.
bool netTakeQueued(NetRecordQueue& queue, NetExchangeWords& w);

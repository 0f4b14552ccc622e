// Damaged input: every truncation of valid messages of every type in both
// protocols, plain and encrypted, and random mutations go through the
// peer's receive path with and without a payload key. Each input sits right
// before an inaccessible page, so a read past its end faults at once.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "Nimbra/Internal/PayloadEncryption.h"
#include "message_samples.h"
#include "nimbra_support.h"
#include "common/serial_support.h"

using namespace nimbratest;
using serialtest::ValueGenerator;

namespace {

// Type 5 is not among these. Types that dispatchable() rejects still enter the corpus, but only in
// plain form and without a trial run.
const nByte kTypes[] = {0, 1, 2, 3, 4, 6, 7, 8, 9};
// Counts plain samples for one type. A dispatchable type also gets an encrypted twin for each, so
// 50 becomes 100 corpus entries.
constexpr int kPerType = 50;
constexpr int kMutations = 100000;

struct Sample {
    nByte protocol;
    nByte type;
    bool encrypted;
    Bytes message;
    // Stays empty for types that dispatchable() rejects. An encrypted sample carries the text
    // recorded for its plain twin.
    std::wstring dispatched; // what the listener saw of the intact message
};

// A peer with a fixed payload key, or none.
struct Receiver {
    PeerRig rig;
    GuardedBuffer guarded;

    Receiver(nByte protocol, bool withKey) : rig(protocol)
    {
        rig.connect();
        rig.logger.setDebugOutputLevel(-1); // thousands of refusals: keep them quiet
        rig.listener.keepLines = false;
        if (withKey) {
            Bytes key(32);
            // Key bytes run from 0xA0 to 0xBF. They are the same for each keyed receiver, so a
            // sample encrypted with one receiver's key can be read by another.
            for (int i = 0; i < 32; ++i)
                key[size_t(i)] = nByte(0xA0 + i);
            rig.data.setPayloadEncryptionSecret(Common::JVector<nByte>(key.data(), 32), rig.logger);
        }
    }
    // How many messages reached a listener or the transport's handler.
    int handled() const { return rig.listener.dispatchCount + rig.peer->internalResponses; }
    // May be called repeatedly on one connected peer, so callers compare handled() before and
    // after instead of relying on its absolute value.
    void receive(const Bytes& message)
    {
        guarded.assign(message);
        rig.peer->deserializeOperation(guarded.data(), int(guarded.size()));
    }
    // Responses win over events, and events over messages, whatever order they arrived in. Clear
    // the listener before receive(), or an older response hides a newer event.
    std::wstring last() const
    {
        const RecordingListener& l = rig.listener;
        if (!l.responses.empty())
            return l.responses.back();
        if (!l.events.empty())
            return l.events.back();
        if (!l.messages.empty())
            return l.messages.back();
        return L"";
    }
};

bool dispatchable(nByte type)
{
    return type == MessageType::OPERATION_RESPONSE || type == MessageType::EVENT ||
           type == MessageType::INTERNAL_OPERATION_RESPONSE || type == MessageType::MESSAGE ||
           type == MessageType::RAW_MESSAGE;
}

// The receiver must have been built with a key, since 32 bytes are read from it, and for the same
// protocol. Seeds depend only on the protocol, so each run builds the same corpus.
std::vector<Sample> buildCorpus(nByte protocol, Receiver& check)
{
    const Bytes key(check.rig.data.getPayloadKey(), check.rig.data.getPayloadKey() + 32);
    std::vector<Sample> corpus;
    ValueGenerator generate(1234u + protocol, protocol);
    std::mt19937 random(77u + protocol);
    for (nByte type : kTypes) {
        // The counter moves only when a sample is kept; a failed or refused body is replaced by a
        // new attempt. Each type must be able to yield accepted bodies, or the loop does not end.
        for (int made = 0; made < kPerType;) {
            Bytes body;
            if (!makeBody(protocol, type, generate, random, body))
                continue;
            Sample plain{protocol, type, false, frame(type, body), L""};
            if (dispatchable(type)) {
                // Only messages the peer takes whole count as valid samples.
                check.rig.listener.clear();
                const int before = check.handled();
                check.receive(plain.message);
                if (check.handled() != before + 1)
                    continue;
                plain.dispatched = check.last();
                // Only the body is encrypted. The frame is built around the result, with the flag
                // added to its type byte. This twin is not test-run here.
                Bytes encrypted(size_t(encryptedPayloadSize(int(body.size()))));
                encryptPayloadInto(encrypted.data(), body.data(), int(body.size()), key.data());
                corpus.push_back({protocol, type, true,
                                  frame(nByte(type | kEncryptedFlag), encrypted),
                                  plain.dispatched});
            }
            corpus.push_back(plain);
            ++made;
        }
    }
    return corpus;
}

} // namespace

TEST(NimbraRobustness, TruncatedMessagesDispatchNothing)
{
    for (nByte protocol :
         {Common::SerializationProtocol::COMPACT, Common::SerializationProtocol::CLASSIC}) {
        SCOPED_TRACE(int(protocol));
        serialtest::registerPoints();
        Receiver keyed(protocol, true), keyless(protocol, false);
        const std::vector<Sample> corpus = buildCorpus(protocol, keyed);
        // A lower bound: 9 types times 50 plain samples gives 450, and encrypted twins come on
        // top.
        ASSERT_GE(corpus.size(), sizeof kTypes * kPerType);
        for (const Sample& sample : corpus) {
            if (sample.type == MessageType::RAW_MESSAGE)
                continue; // any prefix of raw bytes is a raw message
            // Starts with the empty message and stops one byte short, so the intact message is
            // never sent.
            for (size_t n = 0; n < sample.message.size(); ++n) {
                const Bytes prefix(sample.message.begin(), sample.message.begin() + long(n));
                for (Receiver* r : {&keyed, &keyless}) {
                    // Clearing first makes last() reflect this prefix alone.
                    r->rig.listener.clear();
                    const int before = r->handled();
                    r->receive(prefix);
                    // Without the key an encrypted message must never dispatch, so the strict
                    // check covers it as well as plain cuts.
                    if (!sample.encrypted || r == &keyless) {
                        ASSERT_EQ(r->handled(), before)
                            << int(sample.type) << " cut to " << n << ": " << hex(prefix);
                    } else if (r->handled() != before) {
                        // Only a cut that loses nothing but padding may still
                        // decode, and then to the whole message.
                        ASSERT_EQ(r->last(), sample.dispatched) << hex(prefix);
                    }
                }
            }
        }
    }
}

TEST(NimbraRobustness, MutatedMessagesAreHandledOrDropped)
{
    serialtest::registerPoints();
    std::vector<Sample> corpus;
    Receiver compactKeyed(Common::SerializationProtocol::COMPACT, true);
    Receiver classicKeyed(Common::SerializationProtocol::CLASSIC, true);
    Receiver compactKeyless(Common::SerializationProtocol::COMPACT, false);
    Receiver classicKeyless(Common::SerializationProtocol::CLASSIC, false);
    for (Receiver* r : {&compactKeyed, &classicKeyed}) {
        const std::vector<Sample> part = buildCorpus(r->rig.data.protocolInfo.protocol, *r);
        corpus.insert(corpus.end(), part.begin(), part.end());
    }
    for (Receiver* r : {&compactKeyed, &classicKeyed, &compactKeyless, &classicKeyless}) {
        // This test compares only counts, so the listener need not keep what 100000 inputs
        // produce.
        r->rig.listener.keepRecords = false;
        r->rig.listener.clear();
    }
    std::mt19937 random(4711);
    int handled = 0;
    for (int i = 0; i < kMutations; ++i) {
        const Sample& sample = corpus[random() % corpus.size()];
        // Work on a copy, because later rounds may pick the same sample again.
        Bytes bytes = sample.message;
        serialtest::mutate(bytes, random);
        const bool compact = sample.protocol == Common::SerializationProtocol::COMPACT;
        // Odd rounds use a keyed receiver, even ones a keyless one, always in the sample's
        // protocol: round 7 with a COMPACT sample goes to compactKeyed.
        Receiver& r = (i & 1) ? (compact ? compactKeyed : classicKeyed)
                              : (compact ? compactKeyless : classicKeyless);
        const int before = r.handled();
        r.receive(bytes);
        handled += r.handled() - before;
        // One input may reach a handler once at most, even when damaged.
        ASSERT_LE(r.handled() - before, 1);
    }
    std::printf("[          ] %d of %d mutated messages were handled, the rest dropped\n", handled,
                kMutations);
    // Guards against a meaningless run: zero would mean no mutant got through, and kMutations
    // would mean none was refused.
    EXPECT_GT(handled, 0);
    EXPECT_LT(handled, kMutations);
}

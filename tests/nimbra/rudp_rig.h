#pragma once
// The reliable UDP peer on a scripted connection and a fake clock, with a
// scripted server: the test reads back every datagram the peer sends and
// answers with datagrams it builds byte by byte.

#include <array>
#include <memory>
#include <tuple>
#include <vector>

#include "Nimbra/Internal/RudpPeer.h"
#include "nimbra_support.h"
#include "rudp_datagrams.h"

namespace nimbratest {

using rudptest::Command;
using rudptest::Parsed;
namespace Type = rudptest::Type;

class FakeRudpPeer : public RudpPeer {
public:
    FakeRudpPeer(PeerData* data, Common::Logger* logger, FakeNetwork& network)
        : RudpPeer(data, logger), mNetwork(network)
    {
    }
    NimbraConnect* createConnect(NimbraConnectListener* listener) override
    {
        return Common::MemoryManagement::allocateObject<FakeConnect>(listener, mNetwork);
    }
    FakeConnect* connection() { return static_cast<FakeConnect*>(mConnection); }

    // Keeps what datagrams may change of the open connection, so that
    // backToConnected can put it back: every channel's numbers, the clocks,
    // the figures, the encryption switch.
    void keepConnected()
    {
        mKept.numbers.clear();
        for (int i = 0; mRecords && i < mChannelCount + 1; ++i) {
            const RudpChannelRecord& r = mRecords[i];
            mKept.numbers.push_back(
                {r.incomingReliableSequenceNumber, r.incomingUnreliableSequenceNumber,
                 r.outgoingReliableSequenceNumber, r.outgoingUnreliableSequenceNumber});
        }
        mKept.rudp = {mPeerClock,       mTimeOfLastAck,        mNextResendCheck,
                      mLastTimeoutScan, mLastTimeoutScanLimit, mServerSentTime,
                      mLastRestart,     mDatagramEncryptionOn, mQueuingInit};
        mKept.base = {mPeerId,
                      mChallenge,
                      mState,
                      mTimeBase,
                      mServerTimeOffset,
                      mServerTimeOffsetAvailable,
                      mRoundTripTime,
                      mRoundTripTimeVariance,
                      mTimestampOfLastReceive,
                      mByteCountLastOperation,
                      mByteCountCurrentDispatch,
                      mIsSendingCommand,
                      mInitResponseReceived,
                      mPacketLossByCrc};
        mKept.payloadKey = mPeerData->getPayloadKey();
        mKept.encryptor = mPeerData->getDatagramEncryptor();
        mKept.connection = mConnection;
    }
    // The connection as keepConnected found it, with empty queues; false
    // (and nothing changed) when it went where this cannot follow: closed,
    // new keys, another transport.
    bool backToConnected()
    {
        if (mState != CONNECTED || mExchangeSecret || mConnection != mKept.connection ||
            mPeerData->getPayloadKey() != mKept.payloadKey ||
            mPeerData->getDatagramEncryptor() != mKept.encryptor || !mRecords ||
            size_t(mChannelCount + 1) != mKept.numbers.size())
            return false;
        clearAllQueues();
        for (int i = 0; i < mChannelCount + 1; ++i) {
            RudpChannelRecord& r = mRecords[i];
            const std::array<int, 4>& n = mKept.numbers[size_t(i)];
            r.incomingReliableSequenceNumber = n[0];
            r.incomingUnreliableSequenceNumber = n[1];
            r.outgoingReliableSequenceNumber = n[2];
            r.outgoingUnreliableSequenceNumber = n[3];
        }
        std::tie(mPeerClock, mTimeOfLastAck, mNextResendCheck, mLastTimeoutScan,
                 mLastTimeoutScanLimit, mServerSentTime, mLastRestart, mDatagramEncryptionOn,
                 mQueuingInit) = mKept.rudp;
        std::tie(mPeerId, mChallenge, mState, mTimeBase, mServerTimeOffset,
                 mServerTimeOffsetAvailable, mRoundTripTime, mRoundTripTimeVariance,
                 mTimestampOfLastReceive, mByteCountLastOperation, mByteCountCurrentDispatch,
                 mIsSendingCommand, mInitResponseReceived, mPacketLossByCrc) = mKept.base;
        mFill = mCommandCount = 0;
        return true;
    }

private:
    FakeNetwork& mNetwork;
    struct Kept {
        std::vector<std::array<int, 4>> numbers;
        std::tuple<int, int, int, int, int, int, int, bool, bool> rudp;
        std::tuple<unsigned short, int, int, int, int, bool, int, int, int, int, int, bool, bool,
                   int>
            base;
        const nByte* payloadKey = nullptr;
        const void* encryptor = nullptr;
        const NimbraConnect* connection = nullptr;
    } mKept;
};

struct RudpRig {
    FakeClock clock{100000};
    RecordingListener listener;
    Common::Logger logger{Common::DebugLevel::INFO};
    FakeNetwork network;
    PeerData data;
    FakeRudpPeer* peer;
    size_t taken = 0;
    uint32_t serverTime = 777000;
    uint16_t peerId = 7;
    // What the scripted server encrypts with, once it does.
    std::unique_ptr<Encryption::Encryptor> serverEncryptor;

    RudpRig() : data(&listener, Common::SerializationProtocol::COMPACT)
    {
        logger.setListener(&listener);
        logger.setFormatOptions(Common::LogFormatOptions()
                                    .setAddTime(false)
                                    .setAddLevel(false)
                                    .setAddFile(false)
                                    .setAddFunction(false)
                                    .setAddLine(false));
        peer = Common::MemoryManagement::allocateObject<FakeRudpPeer>(&data, &logger, network);
    }
    ~RudpRig() { peer->release(); }
    RudpRig(const RudpRig&) = delete;
    RudpRig& operator=(const RudpRig&) = delete;

    void service() { peer->service(true); }

    // Every datagram the peer sent since the last call, read back.
    std::vector<Parsed> sent()
    {
        std::vector<Parsed> out;
        std::lock_guard<std::mutex> hold(network.sentLock);
        for (; taken < network.sent.size(); ++taken)
            out.push_back(rudptest::parse(network.sent[taken], serverEncryptor.get()));
        return out;
    }
    // Their commands, in order.
    std::vector<Command> sentCommands()
    {
        std::vector<Command> out;
        for (const Parsed& d : sent())
            out.insert(out.end(), d.commands.begin(), d.commands.end());
        return out;
    }

    rudptest::Header header() const
    {
        rudptest::Header h;
        h.peerId = peerId;
        h.sentTime = serverTime;
        h.challenge = uint32_t(peer->getChallenge());
        return h;
    }
    // A datagram from the server, received in the next service call.
    void deliver(const std::vector<Command>& commands, bool withCrc = false)
    {
        peer->connection()->deliver(serverDatagram(commands, withCrc));
    }
    Bytes serverDatagram(const std::vector<Command>& commands, bool withCrc = false) const
    {
        return serverEncryptor ? rudptest::encrypted(*serverEncryptor, header(), commands)
                               : rudptest::plain(header(), commands, withCrc);
    }
    // The acknowledgements of every reliable command of the datagrams.
    static std::vector<Command> acksOf(const std::vector<Parsed>& datagrams)
    {
        return rudptest::acksOf(datagrams);
    }
    // Acknowledges everything sent so far and lets the peer read it.
    void acknowledgeAll()
    {
        const std::vector<Command> acks = acksOf(sent());
        if (!acks.empty())
            deliver(acks);
        service();
    }

    // The first reliable number the server gives channel i: after the key
    // offset when the connection has one.
    uint32_t firstNumber(int channel) const
    {
        const Common::JVector<nByte>& key = data.datagramEncryptionKey;
        return 1 + (key.getSize() ? key[unsigned(channel) % key.getSize()] : 0);
    }

    // Through CONNECT, VERIFY, the init request and its response: state 3,
    // every command acknowledged, the records of both sides cleared.
    void connect(const Object& custom = Object())
    {
        peer->connect(L"127.0.0.1:5055", L"app", custom);
        service(); // the transport connects; CONNECT goes out
        std::vector<Parsed> d = sent();
        std::vector<Command> reply = acksOf(d);
        reply.push_back(rudptest::verify(peerId));
        deliver(reply);
        service(); // VERIFY: the init request goes out
        d = sent();
        reply = acksOf(d);
        reply.push_back(rudptest::reliable(0, firstNumber(0), Bytes{0xF3, 0x01}));
        deliver(reply);
        service(); // the init response: the time request goes out
        acknowledgeAll();
        service();
        sent();
        listener.clear();
    }
};

} // namespace nimbratest

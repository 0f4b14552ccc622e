/*
 * Lets peer code run without sockets or real time. PeerRig joins a listener, a logger, settings
 * and a TestPeer, whose FakeConnect keeps its traffic in memory. Data passes to the peer when the
 * connection is serviced, waits in the peer's queue and reaches the listener on dispatch; a test
 * can also hand a message straight to the peer. All connections on one FakeNetwork share its
 * switches and its record of sends, so a failure can be arranged before a connection exists. The
 * time is one value for the whole process, and a test that depends on it must keep a FakeClock
 * alive.
 */
#pragma once
// The test bed of the transport core: a clock the test sets, a listener that
// records everything, a scripted connection and a transport form of PeerBase
// that keeps its messages in plain queues.

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Common/Serializer.h"
#include "Nimbra/Internal/Clock.h"
#include "Nimbra/Internal/PeerBase.h"

namespace nimbratest {

using namespace Corvane;
using namespace Corvane::Nimbra;
using namespace Corvane::Nimbra::Internal;
using Common::JString;
using Common::Object;
typedef std::vector<nByte> Bytes;

// Installs a clock that only moves when the test moves it.
class FakeClock {
public:
    explicit FakeClock(int start = 1000)
    {
        // The start value is stored before the clock is installed, so code reading the installed
        // clock cannot see a time left over from an earlier FakeClock.
        now().store(start);
        mPrevious = setMillisecondClock(&read);
    }
    // Puts back the clock found at construction. Nested instances must therefore end in reverse
    // order of creation, and the shared time value itself is not restored.
    ~FakeClock() { setMillisecondClock(mPrevious); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    static void set(int ms) { now().store(ms); }
    // The addition is atomic, so advances from several threads all count.
    static void advance(int ms) { now().fetch_add(ms); }
    static int get() { return now().load(); }

private:
    // A static inside an inline function is one object across all test files that include this
    // header, and it is initialised on first use.
    static std::atomic<int>& now()
    {
        static std::atomic<int> value{0};
        return value;
    }
    static int read() { return now().load(); }
    MillisecondClock mPrevious;
};

// Everything the peer reports, in order. Ping results may arrive from the
// test's thread only (inside serviceBasic), like every other callback.
struct RecordingListener : NimbraListener {
    std::vector<int> statuses;
    std::vector<std::wstring> responses; // toString with message and typed parameters
    std::vector<std::wstring> events;
    std::vector<OperationResponse> responseRecords;
    std::vector<EventData> eventRecords;
    std::vector<std::wstring> messages;
    std::vector<Bytes> rawMessages;
    std::vector<std::pair<std::wstring, unsigned>> pings;
    std::vector<std::wstring> lines;
    // levels[i] belongs to lines[i]: logOutput fills both together and clear empties both.
    std::vector<int> levels;
    bool keepLines = true;
    // Without records only the count of dispatched messages is kept.
    bool keepRecords = true;
    // Counts responses, events, messages and raw messages, but not status changes, pings or log
    // lines.
    int dispatchCount = 0;
    // Milliseconds the clock moves inside each response or event callback.
    int callbackCost = 0;

    void logOutput(int level, const JString& line) override
    {
        if (!keepLines)
            return;
        levels.push_back(level);
        lines.emplace_back(line.cstr());
    }
    void onOperationResponse(const OperationResponse& response) override
    {
        ++dispatchCount;
        // This return also skips the clock advance below, so callbackCost has no effect while
        // keepRecords is false.
        if (!keepRecords)
            return;
        responses.emplace_back(response.toString(true, true, true).cstr());
        responseRecords.push_back(response);
        // The clock moves before the callback returns, so to the caller the callback seems to have
        // taken callbackCost milliseconds.
        FakeClock::advance(callbackCost);
    }
    void onStatusChanged(int statusCode) override { statuses.push_back(statusCode); }
    void onEvent(const EventData& event) override
    {
        ++dispatchCount;
        if (!keepRecords)
            return;
        events.emplace_back(event.toString(true, true).cstr());
        eventRecords.push_back(event);
        FakeClock::advance(callbackCost);
    }
    void onMessage(const Object& message) override
    {
        ++dispatchCount;
        if (!keepRecords)
            return;
        messages.emplace_back(message.toString(true).cstr());
    }
    void onRawMessage(const nByte* data, int length) override
    {
        ++dispatchCount;
        if (!keepRecords)
            return;
        // The bytes are copied, so the record does not depend on the buffer once the callback has
        // returned.
        rawMessages.emplace_back(data, data + length);
    }
    void onPingResponse(const JString& address, unsigned pingMs) override
    {
        pings.emplace_back(address.cstr(), pingMs);
    }

    size_t dispatched() const { return size_t(dispatchCount); }
    // Looks for a part of a line, so a function name or other prefix in the log format does not
    // matter. Nothing can be found for lines that arrived while keepLines was false.
    bool logged(const std::wstring& text) const
    {
        for (const std::wstring& line : lines)
            if (line.find(text) != std::wstring::npos)
                return true;
        return false;
    }
    // Empties the records only; keepLines, keepRecords and callbackCost keep their settings.
    void clear()
    {
        statuses.clear();
        responses.clear();
        events.clear();
        responseRecords.clear();
        eventRecords.clear();
        messages.clear();
        rawMessages.clear();
        pings.clear();
        dispatchCount = 0;
        lines.clear();
        levels.clear();
    }
};

// What the scripted connections of one test do; shared by every connection a
// peer (and its ping threads) makes.
struct FakeNetwork {
    std::atomic<bool> startSucceeds{true};
    std::atomic<int> connectResult{0}; // reported by the first service after a start
    std::atomic<bool> ipv6{false};
    // Any value but 0 makes send return it at once, with nothing recorded, echoed or reported
    // later.
    std::atomic<int> sendResult{0};
    std::atomic<bool> pingPayloadFails{false};
    std::atomic<bool> createFails{false};
    // Pings: each sent datagram is answered (echoed) once the gate is open,
    // after the clock moved by the next latency of the list (cycling).
    std::atomic<bool> echo{false};
    // Closing the gate holds echoes back in their connection's queue; none are lost.
    std::atomic<bool> echoGateOpen{true};
    // This is a plain vector that connections read without a lock, so it must be filled before any
    // ping starts.
    std::vector<int> echoLatencies;
    // Shared by all connections, so latencies are handed out in the order echoes are delivered,
    // whichever connection they belong to.
    std::atomic<int> echoIndex{0};
    std::atomic<int> connectionsMade{0};
    std::atomic<int> connectionsStarted{0};
    // Goes up in the FakeConnect constructor and down in its destructor, so a return to 0 shows
    // that every connection was destroyed.
    std::atomic<int> connectionsAlive{0};

    // Guards both sent and starts. A test should hold it when reading them while other threads may
    // still send.
    std::mutex sentLock;
    std::vector<Bytes> sent;                                   // every send of every connection
    std::vector<std::pair<std::wstring, std::wstring>> starts; // address and text of each start
};

class FakeConnect : public NimbraConnect {
public:
    FakeConnect(NimbraConnectListener* listener, FakeNetwork& network)
        : NimbraConnect(listener), mNetwork(network)
    {
        ++mNetwork.connectionsMade;
        ++mNetwork.connectionsAlive;
    }
    ~FakeConnect() override { --mNetwork.connectionsAlive; }

    // Reports in a fixed order: the connect result, one outcome for each successful send, then the
    // incoming data. After a start and two sends, one call gives onConnect, then
    // onConnectionError(0) twice, then whatever is queued.
    void service() override
    {
        if (mConnectPending) {
            // Cleared before the callback, so that a new start made inside onConnect stays pending
            // for the next service.
            mConnectPending = false;
            const int result = mNetwork.connectResult.load();
            // The state is set before the listener hears of the result, so the callback already
            // finds the new one: 5 after success, 0 after a failure.
            setState(result ? 0 : 5);
            mListener->onConnect(result);
        }
        for (; mOutcomesPending > 0; --mOutcomesPending)
            mListener->onConnectionError(0);
        while (!mIncoming.empty()) {
            if (mIncomingAreEchoes && !mNetwork.echoGateOpen.load())
                break;
            // The data leaves the queue before the callback, so a callback that queues more or
            // services again cannot receive the same data twice.
            Bytes data = mIncoming.front();
            mIncoming.pop_front();
            // The clock moves before the data is handed over, so the receiver measures the latency
            // as part of the round trip. With latencies 30 and 50 the first three echoes take 30,
            // 50 and 30 ms.
            if (mIncomingAreEchoes && !mNetwork.echoLatencies.empty()) {
                const size_t i = size_t(mNetwork.echoIndex++) % mNetwork.echoLatencies.size();
                FakeClock::advance(mNetwork.echoLatencies[i]);
            }
            mListener->onReceiveData(data.data(), int(data.size()), 0);
        }
    }
    // Success only marks the connect as pending; the result comes from the next service call. A
    // refused start is neither recorded nor counted.
    bool startConnection(const JString& address, const JString& text, const JString&) override
    {
        if (!mNetwork.startSucceeds.load())
            return false;
        {
            std::lock_guard<std::mutex> hold(mNetwork.sentLock);
            mNetwork.starts.emplace_back(address.cstr(), text.cstr());
        }
        ++mNetwork.connectionsStarted;
        mConnectPending = true;
        return true;
    }
    // Queued data and pending reports are left as they are.
    void stopConnection() override { setState(0); }
    int send(const nByte* data, int length) override
    {
        const int result = mNetwork.sendResult.load();
        if (result != 0)
            return result;
        {
            std::lock_guard<std::mutex> hold(mNetwork.sentLock);
            mNetwork.sent.emplace_back(data, data + length);
        }
        ++mOutcomesPending;
        mSentBytes += length;
        if (mNetwork.echo.load()) {
            // Stays set for the life of the connection. From then on, data queued with deliver
            // also waits for the gate and uses up a latency.
            mIncomingAreEchoes = true;
            mIncoming.emplace_back(data, data + length);
        }
        return 0;
    }
    int getSentByteCount() const override { return mSentBytes; }
    int getReceivedByteCount() const override { return 0; }
    bool isIPv6() const override { return mNetwork.ipv6.load(); }

    // Data the server "sends", delivered by the next service.
    void deliver(const Bytes& data) { mIncoming.push_back(data); }

private:
    // The destructor still writes to the network, so it must outlive every connection made on it.
    FakeNetwork& mNetwork;
    bool mConnectPending = false;
    int mOutcomesPending = 0;
    int mSentBytes = 0;
    bool mIncomingAreEchoes = false;
    std::deque<Bytes> mIncoming;
};

// A transport form with plain message queues: what the real transports add
// (commands, framing, acknowledgements) is left out.
class TestPeer : public PeerBase {
public:
    struct Sent {
        nByte commandType;
        Bytes bytes;
        nByte channel;
    };

    TestPeer(PeerData* data, Common::Logger* logger, FakeNetwork& network,
             nByte connectionProtocol = ConnectionProtocol::UDP)
        : PeerBase(data, logger, connectionProtocol, 12), mNetwork(network)
    {
    }

    bool connect(const JString& address, const JString& appId, const Object& customData) override
    {
        // A connection that exists is used again. With createFails set this stays null, and the
        // base class has to cope with it.
        if (!mConnection)
            mConnection = createConnect(this);
        return PeerBase::connect(address, appId, customData);
    }
    void disconnect() override
    {
        // Counts every call, including those that return early because the peer is already
        // disconnected.
        ++disconnectCalls;
        if (mState == DISCONNECTED || mState == DISCONNECTING)
            return;
        clearAllQueues();
        stopConnection();
        // Reported last, so a listener that looks at the peer from this callback finds its queues
        // empty.
        reportStatus(StatusCode::DISCONNECTED);
    }
    // The result is false on every path, because one call hands over the whole queue and leaves
    // nothing for a second.
    bool sendOutgoingCommands() override
    {
        countSendCall();
        if (mState == DISCONNECTED || mIsSendingCommand || outgoing.empty() || !mConnection)
            return false;
        // Not reset in this method. While it is set, further calls send nothing and new messages
        // collect in outgoing.
        mIsSendingCommand = true;
        for (const Sent& message : outgoing)
            mConnection->send(message.bytes.data(), int(message.bytes.size()));
        outgoing.clear();
        return false;
    }
    bool dispatchIncomingCommands() override
    {
        countDispatchCall();
        if (incoming.empty())
            return false;
        // Copied and removed before it is processed: a callback may call disconnect, which clears
        // the queue and would destroy a message still inside it.
        const Bytes message = incoming.front();
        incoming.pop_front();
        mByteCountCurrentDispatch = int(message.size());
        return deserializeOperation(message.data(), int(message.size()));
    }
    // Only queues the data; the listener hears of it when dispatchIncomingCommands runs. Failed or
    // empty receives are dropped.
    void onReceiveData(nByte* data, int length, int error) override
    {
        if (!error && data && length)
            incoming.emplace_back(data, data + length);
    }
    bool fetchServerTimestamp() override
    {
        ++timestampFetches;
        return true;
    }
    int countQueuedIncomingReliableCommands() const override { return int(incoming.size()); }
    int countQueuedIncomingCommands() const override { return int(incoming.size()); }
    int countQueuedOutgoingCommands() const override { return int(outgoing.size()); }
    // Each message goes into two lists. outgoing is emptied by sending or clearing, while sent
    // keeps the full history for the test to inspect.
    bool send(nByte commandType, const nByte* data, int size, nByte channel) override
    {
        sent.push_back({commandType, Bytes(data, data + size), channel});
        outgoing.push_back(sent.back());
        return true;
    }
    void clearAllQueues() override
    {
        incoming.clear();
        outgoing.clear();
    }
    void onInternalOperationResponse(const OperationResponse&) override { ++internalResponses; }
    // Takes the place of a transport handshake. The state changes first, so the base class
    // callback already runs as CONNECTED; a state other than CONNECTING is left alone.
    void initCallback() override
    {
        if (mState == CONNECTING)
            mState = CONNECTED;
        PeerBase::initCallback();
    }
    NimbraConnect* createConnect(NimbraConnectListener* listener) override
    {
        if (mNetwork.createFails.load())
            return nullptr;
        return Common::MemoryManagement::allocateObject<FakeConnect>(listener, mNetwork);
    }
    bool getPingPayload(Common::JVector<nByte>& payload) override
    {
        if (mNetwork.pingPayloadFails.load())
            return false;
        static const nByte bytes[13] = {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D,
                                        0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x00};
        payload = Common::JVector<nByte>(bytes, 13);
        return true;
    }

    // What a test needs to set up a case directly.
    void setState(int state) { mState = state; }
    // Null until connect has made a connection. The cast holds because createConnect makes nothing
    // but FakeConnect objects.
    FakeConnect* connection() { return static_cast<FakeConnect*>(mConnection); }
    // Processes a message at once, past the incoming queue and without counting a dispatch call.
    // The byte count is set first, as in dispatchIncomingCommands.
    bool receive(const Bytes& message)
    {
        mByteCountCurrentDispatch = int(message.size());
        return deserializeOperation(message.data(), int(message.size()));
    }
    bool busy() const { return mIsSendingCommand; }
    // Makes sendOutgoingCommands return early, as if an earlier send were still under way.
    void setBusy() { mIsSendingCommand = true; }

    std::vector<Sent> sent;
    std::deque<Sent> outgoing;
    std::deque<Bytes> incoming;
    int disconnectCalls = 0;
    int timestampFetches = 0;
    int internalResponses = 0;

private:
    FakeNetwork& mNetwork;
};

// A peer with its settings, logger and listener; connected on request.
struct PeerRig {
    RecordingListener listener;
    Common::Logger logger{Common::DebugLevel::INFO};
    FakeNetwork network;
    PeerData data;
    TestPeer* peer;

    explicit PeerRig(nByte serializationProtocol = Common::SerializationProtocol::COMPACT,
                     nByte connectionProtocol = ConnectionProtocol::UDP)
        : data(&listener, serializationProtocol)
    {
        // Set before the peer is made, so lines logged during its construction are recorded too.
        logger.setListener(&listener);
        logger.setFormatOptions(Common::LogFormatOptions()
                                    .setAddTime(false)
                                    .setAddLevel(false)
                                    .setAddFile(false)
                                    .setAddFunction(true)
                                    .setAddLine(false));
        peer = Common::MemoryManagement::allocateObject<TestPeer>(&data, &logger, network,
                                                                  connectionProtocol);
    }
    // The body runs before the members are destroyed, so the peer is released while its settings,
    // logger and network still exist.
    ~PeerRig() { peer->release(); }
    // The peer, settings and logger hold addresses of members, which a copy would leave pointing
    // into the other rig.
    PeerRig(const PeerRig&) = delete;
    PeerRig& operator=(const PeerRig&) = delete;

    // Through the transport handshake and the init response: state 3.
    void connect(const JString& appId = L"app", const Object& custom = Object())
    {
        // The connect only becomes pending here; serviceBasic lets the connection report it, and
        // the two bytes then act as the init response. This relies on the network's default
        // switches, with starts and connects succeeding.
        peer->connect(L"127.0.0.1:5055", appId, custom);
        peer->serviceBasic();
        peer->receive(Bytes{0xF3, 0x01});
        // Drops the status changes and lines of the connect itself, so a test sees only what it
        // causes afterwards.
        listener.clear();
    }
};

inline Bytes bytesOf(const Common::JVector<nByte>& v)
{
    return Bytes(v.getDataPointer(), v.getDataPointer() + v.getSize());
}

// A message: the magic byte, the type byte, the body.
inline Bytes frame(nByte type, const Bytes& body)
{
    // Two bytes longer than the body: type 4 with body 2A gives the magic byte, 04 and 2A, and an
    // empty body gives just the first two.
    Bytes out(body.size() + 2);
    out[0] = kMessageMagic;
    out[1] = type;
    for (size_t i = 0; i < body.size(); ++i)
        out[i + 2] = body[i];
    return out;
}

// Makes byte strings readable in failed comparisons: the bytes 10 and 255 give "0A FF", and no
// bytes give an empty string.
inline std::string hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

} // namespace nimbratest

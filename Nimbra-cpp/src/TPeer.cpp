// The stream peer. Its transports (TConnect, WebSocketConnect) are Windows
// code; everything here is portable.

#include "Nimbra/Internal/TPeer.h"

#include <cstring>

#include "Nimbra/Internal/Clock.h"
#include "Nimbra/Internal/RudpPeer.h"
#include "Nimbra/Internal/TcpFrameReader.h"

#ifdef _WIN32
#include "Nimbra/Internal/TConnect.h"
#include "Nimbra/Internal/WebSocketConnect.h"
#endif

namespace Corvane::Nimbra::Internal {

namespace MM = Common::MemoryManagement;
using Common::JString;
using Common::JVector;
using Common::Logger;
using namespace Common::DebugLevel;

// The name is pasted onto the class prefix, so it must be a wide string literal, and mLogger must
// be in scope where the macro is used.
#define TPEER_LOG(level, name, ...)                                                                \
    Logger::log(*mLogger, level, CV_WFILE, L"Corvane::Nimbra::Internal::TPeer::" name, true,       \
                __LINE__, __VA_ARGS__)

namespace {

constexpr nByte kPingOperation = 1;
constexpr nByte kPingClientTime = 1;
constexpr nByte kPingServerTime = 2;
constexpr int kQueueWarning = 100;

// Needs four readable bytes at p. Each byte is widened to unsigned before its shift, because a
// first byte of 0x80 or more shifted by 24 would not fit a signed int. The bytes 00 00 01 2C give
// 300.
int readBigEndian(const nByte* p)
{
    return int(unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | unsigned(p[3]));
}

// The type and the dimension count are both checked before the cast, so a value of another type,
// or an array of ints, gives 0 and is not read as an int.
int intParameter(const OperationResponse& response, nByte key)
{
    const Common::Object value = response.getParameter(key);
    if (value.getType() != Common::TypeCode::INTEGER || value.getDimensions() != 0)
        return 0;
    return *static_cast<const int*>(value.getData());
}

} // namespace

// mTcp is fixed here for the peer's life and decides framing, ping format and transport. Both
// times start at now, so the first ping is due one full interval after construction at the
// earliest.
TPeer::TPeer(PeerData* peerData, Logger* logger, nByte connectionProtocol)
    : PeerBase(peerData, logger, connectionProtocol, 0), mLastPingTime(getTimeMs()),
      mLastReceiveTime(getTimeMs()), mTcp(connectionProtocol == ConnectionProtocol::TCP)
{
}

TPeer::~TPeer()
{
    clearAllQueues();
    // A WebSocket connection's workers outlive the peer until the
    // connection is stopped.
    if (mConnection)
        mConnection->stopConnection();
}

void TPeer::switchWebSocketProtocol(nByte connectionProtocol)
{
    // The protocol can change only between WebSocket kinds. A TCP peer, or a protocol that is not
    // WebSocket, leaves it as it was, so mTcp and mConnectionProtocol cannot drift apart here.
    if (!mTcp && ConnectionProtocol::isWebSocketProtocol(connectionProtocol))
        mConnectionProtocol = connectionProtocol;
}

bool TPeer::isDatagramEncryptionOn() const
{
    return ConnectionProtocol::isSecureWebSocketProtocol(mConnectionProtocol);
}

NimbraConnect* TPeer::createConnect(NimbraConnectListener* listener)
{
#ifdef _WIN32
    if (mTcp)
        return MM::allocateObject<TConnect>(listener);
    // The transport keeps the pointer to protocolInfo and reads it at each start, so the peer data
    // must stay in place as long as connections can be started.
    return MM::allocateObject<WebSocketConnect>(listener, mLogger, &mPeerData->protocolInfo);
#else
    (void)listener;
    return nullptr;
#endif
}

PeerBase* TPeer::acquirePingPeer()
{
    if (mTcp)
        return PeerBase::acquirePingPeer();
    return MM::allocateObject<RudpPeer>(mPeerData, mLogger);
}

bool TPeer::connect(const JString& address, const JString& appId, const Common::Object& customData)
{
    // The transport is made on the first connect and used again by later ones. On native builds
    // createConnect gives null, so mConnection stays null.
    if (!mConnection)
        mConnection = createConnect(this);
    return PeerBase::connect(address, appId, customData);
}

void TPeer::onConnect(int error)
{
    PeerBase::onConnect(error);
    // The silence measured by serviceBasic starts with the connection, not with the construction
    // of the peer or with an earlier connection.
    mLastReceiveTime = getTimeMs();
    if (error || !mTcp || mState != CONNECTING)
        return;
    // On TCP the init request is the first frame. Only the mark is set here; the other header
    // bytes are zero placeholders that send fills in, since it knows the final size. The state is
    // still CONNECTING, so sendOutgoingCommands adds no ping ahead of it.
    const int size = TcpFrame::kHeaderSize + int(mInitRequest.getSize());
    JVector<nByte> frame{unsigned(size)};
    frame.addElement(TcpFrame::kMessageMark);
    for (int i = 1; i < TcpFrame::kHeaderSize; ++i)
        frame.addElement(0);
    for (unsigned i = 0; i < mInitRequest.getSize(); ++i)
        frame.addElement(mInitRequest[i]);
    send(CommandType::SEND_RELIABLE, frame.getDataPointer(), size, 0);
    sendOutgoingCommands();
    if (trafficStatsOn())
        mTrafficStatsOutgoing->countControlCommand(size);
}

void TPeer::disconnect()
{
    // FAILED passes this test on purpose of the error paths: they set it, report their own status
    // and then call disconnect, which still has to stop the transport and report DISCONNECTED.
    if (mState == DISCONNECTED || mState == DISCONNECTING)
        return;
    clearAllQueues();
    stopConnection();
    reportStatus(StatusCode::DISCONNECTED);
}

void TPeer::clearAllQueues()
{
    mOutgoing.removeAllElements();
    mIncoming.removeAllElements();
}

int TPeer::countQueuedIncomingReliableCommands() const
{
    return int(mIncoming.getSize());
}

int TPeer::countQueuedIncomingCommands() const
{
    // A stream peer has one incoming queue, so this is the same number as the reliable count.
    return int(mIncoming.getSize());
}

int TPeer::countQueuedOutgoingCommands() const
{
    return int(mOutgoing.getSize());
}

// Sending

bool TPeer::serializeOperation(const OperationRequest& request, nByte** data, int* size,
                               bool encrypt, nByte messageType)
{
    // Cleared first, so a failed call does not leave the size of the previous operation behind.
    mByteCountLastOperation = 0;
    if (!PeerBase::serializeOperation(request, data, size, encrypt, messageType))
        return false;
    // On TCP the buffer is replaced by one with room for the header in front. The caller owns
    // whichever buffer comes back and frees it with deallocateArray; if the allocation fails, the
    // first buffer is freed here and the outputs become null and 0.
    if (mTcp) {
        const int framed = *size + TcpFrame::kHeaderSize;
        nByte* out = MM::allocateArray<nByte>(unsigned(framed));
        if (!out) {
            MM::deallocateArray(*data);
            *data = nullptr;
            *size = 0;
            return false;
        }
        std::memset(out, 0, TcpFrame::kHeaderSize);
        out[0] = TcpFrame::kMessageMark;
        std::memcpy(out + TcpFrame::kHeaderSize, *data, size_t(*size));
        MM::deallocateArray(*data);
        *data = out;
        *size = framed;
    }
    mByteCountLastOperation = *size;
    return true;
}

// Queues a copy of the message; nothing goes out before sendOutgoingCommands. On TCP the data must
// already begin with a header, as serializeOperation and onConnect build it, and at least one byte
// must follow that header.
bool TPeer::send(nByte commandType, const nByte* data, int size, nByte channel)
{
    TPEER_LOG(ALL, L"send", L"cType: %d payloadSize: %d", commandType, size);
    (void)channel;
    if (!data || size <= 0 || (mTcp && size <= TcpFrame::kHeaderSize))
        return false;
    JVector<nByte> message(data, unsigned(size));
    if (mTcp) {
        // Every frame goes out on channel 0, reliable, whatever was asked.
        nByte* header = message.getDataPointer();
        // The length is big-endian and counts the header too, as TcpFrameReader expects of
        // incoming frames. A size of 300 is written as 00 00 01 2C.
        header[1] = nByte(unsigned(size) >> 24);
        header[2] = nByte(unsigned(size) >> 16);
        header[3] = nByte(unsigned(size) >> 8);
        header[4] = nByte(size);
        header[5] = 0;
        header[6] = 1;
    }
    if (trafficStatsOn()) {
        mTrafficStatsOutgoing->countReliableCommand(size);
        mTrafficStatsGameLevel->countOperation(size);
    }
    mOutgoing.addElement(static_cast<JVector<nByte>&&>(message));
    // Equality instead of "at least" gives one warning as the queue grows to 100, not one for each
    // later message. It comes again if the queue drains below that and refills.
    if (mOutgoing.getSize() == unsigned(kQueueWarning)) {
        TPEER_LOG(WARNINGS, L"send",
                  L"WARNING! There are %d outgoing messages waiting in the local sendQueue!",
                  kQueueWarning);
        reportStatus(StatusCode::OUTGOING_RELIABLE_QUEUE_WARNING);
    }
    return true;
}

// Sends past the queue, straight to the transport. With an interval of 1000 and a last ping at
// 5000, a call at 6000 does nothing and one at 6001 sends. An interval of 0 or less turns pings
// off.
void TPeer::sendPing()
{
    const int interval = mPeerData->pingInterval;
    const int now = getTimeMs();
    if (!mConnection || mState != CONNECTED || interval <= 0 ||
        elapsedMs(now, mLastPingTime) <= interval)
        return;
    TPEER_LOG(ALL, L"sendPing", L"adding PING");
    // Set before the payload is built, so a failed build waits a whole interval before the next
    // try.
    mLastPingTime = now;
    if (mTcp) {
        const int clock = getPeerTime();
        // The ping carries this peer's clock. The reply brings it back beside the server's time,
        // and onPingReply takes the round trip from it.
        const nByte ping[TcpFrame::kPingSize] = {TcpFrame::kPingMark, nByte(unsigned(clock) >> 24),
                                                 nByte(unsigned(clock) >> 16),
                                                 nByte(unsigned(clock) >> 8), nByte(clock)};
        mConnection->send(ping, TcpFrame::kPingSize);
        if (trafficStatsOn())
            mTrafficStatsOutgoing->countControlCommand(TcpFrame::kPingSize);
    } else {
        JVector<nByte> payload;
        if (!getPingPayload(payload))
            return;
        mConnection->send(payload.getDataPointer(), int(payload.getSize()));
    }
    mIsSendingCommand = true;
}

bool TPeer::getPingPayload(JVector<nByte>& payload)
{
    if (mTcp) {
        static const nByte kPing[13] = {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D,
                                        0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x00};
        payload = JVector<nByte>(kPing, sizeof kPing);
        return true;
    }
    // On WebSocket a ping is an unencrypted internal operation holding the client time. Its answer
    // arrives through onInternalOperationResponse.
    Parameters parameters;
    parameters.put(kPingClientTime, Common::ValueObject<int>(getPeerTime()));
    nByte* data = nullptr;
    int size = 0;
    if (!serializeOperation(OperationRequest(kPingOperation, parameters), &data, &size, false,
                            MessageType::INTERNAL_OPERATION)) {
        MM::deallocateArray(data);
        return false;
    }
    if (trafficStatsOn())
        mTrafficStatsOutgoing->countControlCommand(size);
    // The vector takes a copy, so the serialized buffer can be freed right after it.
    payload = JVector<nByte>(data, unsigned(size));
    MM::deallocateArray(data);
    return true;
}

// Moves queued messages to the transport until it is empty or would block. The result is false on
// every path, so it tells the caller nothing about what was sent.
bool TPeer::sendOutgoingCommands()
{
    countSendCall();
    if (mState == DISCONNECTED || mIsSendingCommand)
        return false;
    // mIsSendingCommand was tested before this call, so a ping that sets it does not hold back the
    // messages of the same round.
    sendPing();
    if (!mOutgoing.getSize())
        return false;
    mIsSendingCommand = true;
    int sent = 0;
    while (mConnection && mOutgoing.getSize()) {
        const JVector<nByte>& message = mOutgoing[0];
        const int result = mConnection->send(message.getDataPointer(), int(message.getSize()));
        // WOULD_BLOCK keeps the message at the head, so order is preserved and the next call tries
        // it again. After any other result it leaves the queue.
        if (result == ConnectError::WOULD_BLOCK)
            break;
        mOutgoing.removeElementAt(0);
        ++sent;
    }
    if (!sent) {
        mIsSendingCommand = false;
    } else if (trafficStatsOn()) {
        mTrafficStatsOutgoing->countPacket();
        mTrafficStatsOutgoing->addCommandsInPackets(sent);
    }
    return false;
}

bool TPeer::sendAcksOnly()
{
    countSendCall();
    if (mState != DISCONNECTED && !mIsSendingCommand)
        sendPing();
    return false;
}

bool TPeer::fetchServerTimestamp()
{
    if (refuseTimestampWhileDisconnected(L"Corvane::Nimbra::Internal::TPeer::fetchServerTimestamp"))
        return false;
    // sendPing still applies its interval, so true means that the request was accepted, not that a
    // ping went out.
    sendPing();
    return true;
}

void TPeer::initCallback()
{
    // Set before the base callback, so whatever runs there already finds the peer connected.
    if (mState == CONNECTING)
        mState = CONNECTED;
    PeerBase::initCallback();
}

// Receiving

void TPeer::onReceiveData(nByte* data, int length, int error)
{
    if (error) {
        TPEER_LOG(ERRORS, L"onReceiveData", L"receive error %d", error);
        // FAILED lets disconnect pass its state test. The listener gets RECEIVE_ERROR first and
        // the disconnect status after it.
        mState = FAILED;
        reportStatus(StatusCode::RECEIVE_ERROR);
        disconnect();
        return;
    }
    if (!data || length <= 0)
        return; // a TCP message that is not complete yet
    const int now = getTimeMs();
    mTimestampOfLastReceive = now;
    if (trafficStatsOn()) {
        mTrafficStatsIncoming->countPacket();
        mTrafficStatsIncoming->addCommandsInPackets(1);
    }
    if (data[0] == TcpFrame::kPingMark) {
        // On WebSocket a buffer can be shorter than a ping reply.
        if (length < TcpFrame::kPingReplySize) {
            TPEER_LOG(ERRORS, L"onReceiveData", L"a ping reply of %d bytes is too short; dropped",
                      length);
            return;
        }
        // After the mark come four bytes of server time and then four of the echoed client time.
        onPingReply(readBigEndian(data + 1), readBigEndian(data + 5));
        if (trafficStatsOn())
            mTrafficStatsIncoming->countControlCommand(TcpFrame::kPingReplySize);
    } else if (data[0] == kMessageMagic) {
        if (trafficStatsOn())
            mTrafficStatsIncoming->countReliableCommand(length);
        // Queued as a copy, because a WebSocket buffer belongs to an event that service frees once
        // it has handed the events out.
        mIncoming.addElement(JVector<nByte>(data, unsigned(length)));
        if (mIncoming.getSize() == unsigned(kQueueWarning)) {
            TPEER_LOG(WARNINGS, L"onReceiveData",
                      L"WARNING! There are %d incoming messages waiting in the local queue!",
                      kQueueWarning);
            reportStatus(StatusCode::INCOMING_RELIABLE_QUEUE_WARNING);
        }
    } else {
        TPEER_LOG(ERRORS, L"onReceiveData", L"Magic number should be 0xF0 or 0xF3, but it is: 0x%X",
                  data[0]);
    }
    mLastReceiveTime = now;
}

// Both ping forms end here. clientTime is this peer's own clock from when the ping left, so the
// sample does not depend on the server's clock.
void TPeer::onPingReply(int serverTime, int clientTime)
{
    const int now = getPeerTime();
    const int sample = elapsedMs(now, clientTime);
    // A clock value from the future is no round trip.
    if (sample < 0)
        return;
    if (!mServerTimeOffsetAvailable)
        mRoundTripTime = sample;
    updateRoundTripTimeAndVariance(sample);
    if (!mServerTimeOffsetAvailable) {
        // The reply is taken to have travelled half the round trip. With client time 1000, now
        // 1080 and server time 51040, the sample is 80 and the offset 40 + 49960 = 50000, which
        // puts the server at 51080 now. Later replies refine the round trip but leave the offset
        // alone.
        mServerTimeOffset = wrappingSum(sample / 2, elapsedMs(serverTime, now));
        mServerTimeOffsetAvailable = true;
    }
}

void TPeer::onInternalOperationResponse(const OperationResponse& response)
{
    onPingReply(intParameter(response, kPingServerTime), intParameter(response, kPingClientTime));
}

// Hands out at most one message per call and returns what deserializeOperation says of it, or
// false when the queue is empty.
bool TPeer::dispatchIncomingCommands()
{
    countDispatchCall();
    if (!mIncoming.getSize())
        return false;
    // Out of the queue first: the listener may disconnect, which empties it.
    JVector<nByte> message(static_cast<JVector<nByte>&&>(mIncoming[0]));
    mIncoming.removeElementAt(0);
    mByteCountCurrentDispatch = int(message.getSize());
    return deserializeOperation(message.getDataPointer(), int(message.getSize()));
}

void TPeer::serviceBasic()
{
    PeerBase::serviceBasic();
    // Tested after the base step, which may have changed the state. The timeout applies only to an
    // established connection.
    if (mState != CONNECTED)
        return;
    const int now = getTimeMs();
    if (elapsedMs(now, mLastReceiveTime) > mPeerData->disconnectTimeout) {
        TPEER_LOG(INFO, L"serviceBasic",
                  L"disconnect due to a timeout - time: %d   time of last receive: %d", now,
                  mLastReceiveTime);
        mState = FAILED;
        reportStatus(StatusCode::TIMEOUT_DISCONNECT);
        disconnect();
    }
}

} // namespace Corvane::Nimbra::Internal

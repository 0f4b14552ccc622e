/*
 * Runs a peer's link to the server: it opens the connection, sends the application's operations
 * and turns received messages into listener calls. Outgoing requests pass from opCustom through
 * sendOperation and serializeOperation to send. Incoming messages enter at deserializeOperation,
 * which picks a handler by message type; the handler decrypts the body if needed, reads it through
 * BodyReader and calls the listener. mState guards the order of calls: connect needs DISCONNECTED,
 * opCustom needs CONNECTED. Keys, init header and channel count lie in the shared PeerData, and
 * service has to be called again and again to keep data moving.
 */
#include "Nimbra/Internal/PeerBase.h"

#include <algorithm>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "Common/CharStrings.h"
#include "Common/ClassicProtocol.h"
#include "Common/CompactProtocol.h"
#include "Common/Serializer.h"
#include "Nimbra/Internal/Clock.h"
#include "Nimbra/Internal/PayloadEncryption.h"

namespace Corvane::Nimbra::Internal {

namespace MM = Common::MemoryManagement;
using Common::JString;
using Common::JVector;
using Common::Logger;
using Common::Object;
using namespace Common::DebugLevel;

// The level is looked at first: every message passes lines of level ALL.
#define PEER_LOG(level, function, ...)                                                             \
    do {                                                                                           \
        if ((level) <= mLogger->getDebugOutputLevel())                                             \
            Logger::log(*mLogger, level, CV_WFILE, function, true, __LINE__, __VA_ARGS__);         \
    } while (0)

namespace {

// The two wide literals are joined at compile time, so name has to be a literal with its own L
// prefix, not a variable.
#define PEER_FUNCTION(name) L"Corvane::Nimbra::Internal::PeerBase::" name
const wchar_t* const kConnect = PEER_FUNCTION(L"connect");
const wchar_t* const kOnConnect = PEER_FUNCTION(L"onConnect");
const wchar_t* const kOpCustom = PEER_FUNCTION(L"opCustom");
const wchar_t* const kSerialize = PEER_FUNCTION(L"serializeOperation");
const wchar_t* const kDeserialize = PEER_FUNCTION(L"deserializeOperation");
const wchar_t* const kResponse = PEER_FUNCTION(L"deserializeOperationResponse");
const wchar_t* const kEvent = PEER_FUNCTION(L"deserializeEvent");
const wchar_t* const kMessage = PEER_FUNCTION(L"deserializeMessage");
const wchar_t* const kRawMessage = PEER_FUNCTION(L"deserializeRawMessage");

// The ping results of every peer; ping threads add to them.
std::mutex pingResultLock;

// One message body in the peer's serialisation protocol, read with every
// count and value checked against the bytes that are left.
class BodyReader {
public:
    // The protocol's reader itself, in place: a body needs no shared holder
    // around it.
    BodyReader(const nByte* body, int size, nByte protocol)
        : mCompact(protocol == Common::SerializationProtocol::COMPACT),
          mImpl(mCompact ? static_cast<Common::Helpers::DeserializerImplementation&>(
                               mCompactReader.emplace(body, unsigned(size)))
                         : mClassicReader.emplace(body, unsigned(size)))
    {
    }

    // Number arrays read from here on go into room while they fit (see
    // DeserializerImplementation::lendArrayRoom for what that asks).
    void lendArrayRoom(void* room, unsigned size) { mImpl.lendArrayRoom(room, size); }

    // Like returnCode, this checks the bytes left before it reads; on false, out keeps its old
    // value and the reader has not moved.
    bool code(nByte& out)
    {
        if (mImpl.getRemaining() < 1)
            return false;
        out = mImpl.readByte();
        return true;
    }
    // Big-endian in ClassicProtocol, little-endian in CompactProtocol.
    bool returnCode(short& out)
    {
        if (mImpl.getRemaining() < 2)
            return false;
        out = short(mImpl.readShort());
        return true;
    }
    bool value(Object& out) { return mImpl.pop(out); }
    // A count (two bytes in ClassicProtocol, one in CompactProtocol), then
    // that many key bytes with typed values.
    bool parameters(Parameters& out)
    {
        // The announced count does not decide how much is reserved: a count of 65535 with 10 bytes
        // left reserves room for 5 pairs, and the loop ends at the first missing byte.
        unsigned count = 0;
        if (mCompact) {
            nByte n;
            if (!code(n))
                return false;
            count = n;
        } else {
            short n;
            if (!returnCode(n))
                return false;
            // Taken as unsigned before it is widened: a count of 40000 comes out of returnCode as
            // -25536 and would otherwise become a number above four billion.
            count = static_cast<unsigned short>(n);
        }
        // Pairs read before a failure stay in the table. A caller that gets false has to drop the
        // whole record, as the response and event handlers do.
        Common::Hashtable& table = out.getHashtable();
        // Every parameter takes two bytes at least.
        table.reserve(std::min(count, mImpl.getRemaining() / 2));
        for (unsigned i = 0; i < count; ++i) {
            nByte key;
            if (!code(key))
                return false;
            // The pair is read where it stays; a key given twice keeps its
            // first place with the later value, as a put would.
            const Common::Hashtable::Slots pair = table.appendNullPair();
            pair.key->setScalar(&key, Common::TypeCode::BYTE, 0, true);
            if (!value(*pair.value))
                return false;
            table.settleLastPair(true);
        }
        return true;
    }

private:
    // Declared before mImpl, which refers to one of them.
    std::optional<Common::Helpers::DeserializerImplementationCompactProtocol> mCompactReader;
    std::optional<Common::Helpers::DeserializerImplementationClassicProtocol> mClassicReader;
    // Has to stand before mImpl as well, because the initialiser of mImpl reads it and members are
    // set up in the order of their declaration. A copied BodyReader would have an mImpl that still
    // refers to the original's reader, so use the object where it was made.
    bool mCompact;
    Common::Helpers::DeserializerImplementation& mImpl;
};

// Room for the pairs of a usual message and its short number arrays: the
// dictionary read into it takes no allocation for its table, nor for a byte
// array of a few hundred bytes. Declared before the record it is lent to,
// which must not outlive it; the listener sees the record as const, so no
// value can be moved out of the room, only copied.
struct PairRoom {
    static constexpr unsigned kPairs = 8;
    static constexpr unsigned kArrayBytes = 1536;
    alignas(8) nByte bytes[Common::Hashtable::storageSpan(kPairs)];
    alignas(8) nByte arrays[kArrayBytes];
    // To be called between making the record and reading its parameters, so that the table has its
    // storage before the first pair is appended. Values read earlier, such as the debug message of
    // a response, do not go into this array room.
    void lendTo(Parameters& parameters, BodyReader& reader)
    {
        parameters.getHashtable().adoptStorage(bytes, kPairs);
        reader.lendArrayRoom(arrays, kArrayBytes);
    }
};

// A decrypted body, freed when the handler is done with it.
struct DecryptedBody {
    // Stays null for a plain body and after a failed decryption; otherwise plainBody sets it
    // through a reference. Do not copy the struct: each copy's destructor would free the same
    // memory.
    nByte* bytes = nullptr;
    ~DecryptedBody() { MM::deallocateArray(bytes); }
};

} // namespace

// peerData and logger are borrowed, and the destructor frees neither. The three counters are
// owned; the header size given to two of them is read back later by resetTrafficStats.
PeerBase::PeerBase(PeerData* peerData, Logger* logger, nByte connectionProtocol,
                   int packetHeaderSize)
    : mPeerData(peerData), mLogger(logger),
      mTrafficStatsIncoming(MM::allocateObject<TrafficStatsCounter>(packetHeaderSize)),
      mTrafficStatsOutgoing(MM::allocateObject<TrafficStatsCounter>(packetHeaderSize)),
      mTrafficStatsGameLevel(MM::allocateObject<TrafficStatsGameLevelCounter>()),
      mConnectionProtocol(connectionProtocol)
{
}

PeerBase::~PeerBase()
{
    if (mConnection)
        mConnection->release();
    // Goes through the helper, not a plain deallocation, so that the secret is overwritten before
    // its memory is given back.
    freeExchangeSecret();
    MM::destroyAndDeallocate(mTrafficStatsIncoming);
    MM::destroyAndDeallocate(mTrafficStatsOutgoing);
    MM::destroyAndDeallocate(mTrafficStatsGameLevel);
}

void PeerBase::reportStatus(int statusCode)
{
    if (listener())
        listener()->onStatusChanged(statusCode);
}

// True means the call was refused and the caller has to stop; the listener has then been told with
// TRANSPORT_ERROR. CONNECTING is let through, as only the two disconnect states are refused.
bool PeerBase::refuseTimestampWhileDisconnected(const wchar_t* function)
{
    if (mState != DISCONNECTED && mState != DISCONNECTING)
        return false;
    PEER_LOG(WARNINGS, function,
             L"called in a disconnected state. Nimbra can't fetch the servertime while "
             L"disconnected and will ignore this call. Please repeat it, when you are connected.");
    reportStatus(StatusCode::TRANSPORT_ERROR);
    return true;
}

// Milliseconds since mTimeBase, which reset and stopConnection set to the current clock: with a
// base of 5000 and a clock at 5250 the result is 250.
int PeerBase::getPeerTime() const
{
    return getTimeMs() - mTimeBase;
}

// Connecting

bool PeerBase::connect(const JString& address, const JString& appId, const Object& customData)
{
    PEER_LOG(INFO, kConnect, L"address: %ls", address.cstr());
    // Both argument and state are checked before reset, so a refused call leaves a running
    // connection and its keys as they were. The caller learns of a failure from the return value;
    // connect itself reports no status.
    if (!address.length()) {
        PEER_LOG(ERRORS, kConnect, L"failed: invalid parameters");
        return false;
    }
    if (mState != DISCONNECTED) {
        PEER_LOG(ERRORS, kConnect, L"failed: Peer is already connected!");
        return false;
    }
    reset();
    mServerAddress = address;
    const Common::UTF8String id(appId.length() ? appId : JString(L"Basic"));
    nByte* idField = mPeerData->initHeader + kInitHeaderAppIdOffset;
    // The field still holds the id of the last connect, so it is zeroed first. A shorter id is
    // then padded with zeros; one that is too long is cut at the field's size and has no zero
    // after it.
    std::memset(idField, 0, kInitHeaderAppIdSize);
    std::memcpy(idField, id.cstr(),
                id.size() < unsigned(kInitHeaderAppIdSize) ? id.size() : kInitHeaderAppIdSize);
    // Kept because the init request is built later, in onConnect, from these copies. The pointer
    // is tested at each use, since the allocation can fail.
    mInitValues.reset(MM::allocateObject<InitValues>());
    if (mInitValues.get()) {
        mInitValues->address = address;
        mInitValues->appId = appId;
        mInitValues->customData = customData;
    }
    // Without custom data, a datagram key left by an earlier initDatagramEncryption must not carry
    // over to this connection; with custom data it is kept.
    if (customData.getType() == Common::TypeCode::NULL_TYPE)
        mPeerData->datagramEncryptionKey.removeAllElements();
    if (!mConnection || !mConnection->startConnection(address, appId)) {
        PEER_LOG(ERRORS, kConnect, L"failed: NimbraConnect::startConnection() failed.");
        return false;
    }
    mState = CONNECTING;
    return true;
}

// A failure is reported twice: CONNECT_FAILED while the state is FAILED, then DISCONNECTED from
// onDisconnected, whose cleanup has set the state to DISCONNECTED. A listener that wants to try
// again has to wait for the second report, because connect refuses every other state.
void PeerBase::onConnect(int error)
{
    PEER_LOG(ALL, kOnConnect, L"error: %d", error);
    if (error) {
        PEER_LOG(ERRORS, kOnConnect, L"%d", error);
        mState = FAILED;
        reportStatus(StatusCode::CONNECT_FAILED);
        onDisconnected();
        return;
    }
    const bool ipv6 = mConnection && mConnection->isIPv6();
    if (mInitValues.get())
        mInitValues->ipv6 = ipv6;
    // The header is used again for later connections, so the bit is cleared for IPv4 and not just
    // set for IPv6. This has to come before buildInitRequest, which copies the header.
    nByte& version = mPeerData->initHeader[kInitHeaderVersionOffset];
    version = nByte(ipv6 ? version | kInitHeaderIPv6Bit : version & ~kInitHeaderIPv6Bit);
    if (!buildInitRequest()) {
        // An init request that leaves out the custom data would open a
        // connection the application did not ask for.
        mState = FAILED;
        reportStatus(StatusCode::CONNECT_FAILED);
        onDisconnected();
    }
}

// Fills mInitRequest in one of two forms. Without custom data it is the fixed binary header; with
// custom data it is an HTTP POST whose query names application, version and protocol and whose
// body is the serialized data. The old request is emptied first, so a failure leaves none behind
// to be sent.
bool PeerBase::buildInitRequest()
{
    mInitRequest.removeAllElements();
    const Object* custom = mInitValues.get() ? &mInitValues->customData : nullptr;
    if (!custom || custom->getType() == Common::TypeCode::NULL_TYPE) {
        mInitRequest = JVector<nByte>(mPeerData->initHeader, kInitHeaderSize);
        return true;
    }
    const SerializationProtocolInfo& info = mPeerData->protocolInfo;
    Common::Serializer data(info.protocol);
    // The data is serialized before the header text is put together because Content-Length needs
    // its size: 12 bytes of data give "Content-Length: 12".
    if (!data.push(*custom)) {
        PEER_LOG(ERRORS, kOnConnect, L"failed: the custom init data cannot be serialized");
        return false;
    }
    JString text = L"init=&app=" + mInitValues->appId + L"&clientversion=" + kClientVersionText +
                   L"&protocol=" + info.name + JString::format(L"&sid=%u", info.sdkId);
    if (mInitValues->ipv6)
        text += L"&IPv6";
    const JString header = L"POST /?" + text + L" HTTP/1.1\r\nHost: " + mInitValues->address +
                           JString::format(L"\r\nContent-Length: %u\r\n\r\n", data.getSize());
    const Common::UTF8String headerBytes(header);
    // The size is counted character by character: once.
    const unsigned headerSize = headerBytes.size();
    // Header and data share one buffer, the data starting right after the empty line that ends the
    // HTTP header.
    const unsigned total = headerSize + data.getSize();
    JVector<nByte> request(total);
    for (unsigned i = 0; i < headerSize; ++i)
        request.addElement(nByte(headerBytes.cstr()[i]));
    for (unsigned i = 0; i < data.getSize(); ++i)
        request.addElement(data.getData()[i]);
    mInitRequest = request;
    return true;
}

// Runs when the init response arrives. CONNECTED is reported last, so the flag is set and
// fetchServerTimestamp has been called before the listener can react with calls of its own.
void PeerBase::initCallback()
{
    PEER_LOG(ALL, PEER_FUNCTION(L"initCallback"), L"< read init");
    mInitResponseReceived = true;
    fetchServerTimestamp();
    reportStatus(StatusCode::CONNECTED);
}

// An error while connecting gives CONNECT_FAILED, whatever its kind. Later, a lost link gives
// CONNECTION_LOST, and other errors give TRANSPORT_ERROR and leave the state alone. An error of 0
// just marks the end of a send.
void PeerBase::onConnectionError(int error)
{
    mIsSendingCommand = false;
    if (!error)
        return;
    const bool lost =
        error == ConnectError::NETWORK_DOWN || error == ConnectError::CONNECTION_CLOSED;
    // Remembered before mState is overwritten: once the state is FAILED, the choice of status
    // below could no longer tell a failed attempt from a lost connection.
    const bool wasConnecting = mState == CONNECTING;
    if (wasConnecting || lost)
        mState = FAILED;
    reportStatus(wasConnecting ? StatusCode::CONNECT_FAILED
                 : lost        ? StatusCode::CONNECTION_LOST
                               : StatusCode::TRANSPORT_ERROR);
    if (lost)
        disconnect();
}

// Life cycle

void PeerBase::reset()
{
    PEER_LOG(ALL, PEER_FUNCTION(L"reset"), L"reset");
    cleanup();
    mPeerId = 0xFFFF;
    mTimeBase = mChallenge = getTimeMs();
    // A first estimate for the new connection; updateRoundTripTimeAndVariance moves it toward the
    // measured samples.
    mRoundTripTime = 300;
    mIsSendingCommand = false;
    mInitResponseReceived = false;
    mServerTimeOffsetAvailable = false;
    mServerTimeOffset = 0;
}

void PeerBase::cleanup()
{
    mState = DISCONNECTED;
    freeExchangeSecret();
    // A key from the exchange ends with its connection. A key given through
    // setPayloadEncryptionSecret is stored with keyFromExchange false, so it stays for the next
    // connect.
    if (mPeerData->keyFromExchange)
        mPeerData->setPayloadKey(nullptr, false);
}

void PeerBase::stopConnection()
{
    if (mConnection)
        mConnection->stopConnection();
    cleanup();
    mTimeBase = mChallenge = getTimeMs();
}

void PeerBase::onDisconnected()
{
    PEER_LOG(ALL, PEER_FUNCTION(L"onDisconnected"), L"disconnected");
    // Stopping comes before the report: its cleanup has already set DISCONNECTED when the listener
    // hears of it, so connect can be called from inside that callback.
    stopConnection();
    reportStatus(StatusCode::DISCONNECTED);
}

void PeerBase::freeExchangeSecret()
{
    if (!mExchangeSecret)
        return;
    // The writes go through a volatile pointer because the compiler may drop ordinary writes to
    // memory that is freed right afterwards.
    volatile nByte* p = mExchangeSecret;
    for (int i = 0; i < mExchangeSecretSize; ++i)
        p[i] = 0;
    MM::deallocateArray(mExchangeSecret);
    // Pointer and size are cleared so that a second call, for example from the destructor after
    // cleanup, returns at the first test and does not free twice.
    mExchangeSecret = nullptr;
    mExchangeSecretSize = 0;
}

// Service

void PeerBase::serviceBasic()
{
    if (mConnection)
        mConnection->service();
    JVector<JString> addresses;
    JVector<int> times;
    {
        // The results are moved to local lists under the lock, and the listener is called after it
        // is released. A callback that led back to addPingResult would otherwise wait for a mutex
        // its own thread holds, and ping threads would be held up for as long as the listener
        // runs.
        std::lock_guard<std::mutex> hold(pingResultLock);
        if (!mPingResultAddresses.getSize())
            return;
        addresses = mPingResultAddresses;
        times = mPingResultTimes;
        mPingResultAddresses.removeAllElements();
        mPingResultTimes.removeAllElements();
    }
    // The listener is looked up anew for each result, so the loop ends if a callback takes it
    // away.
    for (unsigned i = 0; i < addresses.getSize() && listener(); ++i)
        listener()->onPingResponse(addresses[i], unsigned(times[i]));
}

// Dispatching comes before sending, so whatever the listener queues in its callbacks can leave in
// the same call. With dispatch false, received commands stay where they are, but sending still
// goes on. Each loop runs until its method returns false.
void PeerBase::service(bool dispatch)
{
    serviceBasic();
    PEER_LOG(ALL, PEER_FUNCTION(L"service"), dispatch ? L"dispatch == true" : L"dispatch == false");
    if (dispatch) {
        while (dispatchIncomingCommands()) {
        }
    }
    while (sendOutgoingCommands()) {
    }
}

void PeerBase::addPingResult(const JString& address, int ms)
{
    // Address and time are added under one lock, so the same index stands for the same ping in
    // both lists when serviceBasic copies them.
    std::lock_guard<std::mutex> hold(pingResultLock);
    mPingResultAddresses.addElement(address);
    mPingResultTimes.addElement(ms);
}

void PeerBase::countSendCall()
{
    if (trafficStatsOn())
        mTrafficStatsGameLevel->sendCalled(getTimeMs());
}

void PeerBase::countDispatchCall()
{
    if (trafficStatsOn())
        mTrafficStatsGameLevel->dispatchCalled(getTimeMs());
}

void PeerBase::resetTrafficStats()
{
    // Read back before the counters are destroyed, since the new ones need the same header size.
    const int headerSize = mTrafficStatsIncoming->getPacketHeaderSize();
    MM::destroyAndDeallocate(mTrafficStatsIncoming);
    MM::destroyAndDeallocate(mTrafficStatsOutgoing);
    MM::destroyAndDeallocate(mTrafficStatsGameLevel);
    mTrafficStatsIncoming = MM::allocateObject<TrafficStatsCounter>(headerSize);
    mTrafficStatsOutgoing = MM::allocateObject<TrafficStatsCounter>(headerSize);
    mTrafficStatsGameLevel = MM::allocateObject<TrafficStatsGameLevelCounter>();
    mPeerData->statsElapsedTime = 0;
    // A start time of 0 means stopped; a clock that reads 0 just now counts as 1.
    const int now = getTimeMs();
    // Because the start time is never 0 here, the statistics run after a reset even if they were
    // stopped before it.
    mPeerData->statsStartTime = now ? now : 1;
}

void PeerBase::resetTrafficStatsMaxima()
{
    mTrafficStatsGameLevel->resetMaximumCounters();
}

// The mean moves an eighth of the way to the sample, and the variance takes a quarter of the
// distance to the new mean plus three quarters of its old value. With mean 300, variance 40 and
// sample 380, the mean becomes 310 and the variance 70/4 + 120/4 = 17 + 30 = 47. Whole-number
// division means that a sample less than 8 away leaves the mean unchanged. Negative samples are
// ignored.
void PeerBase::updateRoundTripTimeAndVariance(int sample)
{
    PEER_LOG(ALL, PEER_FUNCTION(L"updateRoundTripTimeAndVariance"), L"sample: %d", sample);
    if (sample < 0)
        return;
    // Samples come from the server's numbers: the sums are worked out wide
    // and cannot overflow.
    mRoundTripTime = int(mRoundTripTime + (static_cast<long long>(sample) - mRoundTripTime) / 8);
    const long long variance = std::llabs(static_cast<long long>(sample) - mRoundTripTime) / 4 +
                               static_cast<long long>(mRoundTripTimeVariance) * 3 / 4;
    mRoundTripTimeVariance = variance > INT_MAX ? INT_MAX : int(variance);
}

// Sending

bool PeerBase::opCustom(const OperationRequest& request, bool sendReliable, nByte channel,
                        bool encrypt, nByte messageType)
{
    // Looked at before the key check: with datagram encryption on, a request with encrypt set goes
    // through even if no payload key was ever exchanged.
    if (isDatagramEncryptionOn()) {
        encrypt = false; // the whole datagram is encrypted anyway
    } else if (encrypt && !mPeerData->payloadEncryptionAvailable) {
        PEER_LOG(ERRORS, kOpCustom, L"failed - exchange keys first to enable encryption!");
        return false;
    }
    if (mState != CONNECTED) {
        PEER_LOG(ERRORS, kOpCustom, L"failed - call Connect() first!");
        return false;
    }
    // Channels count from 0, so with a channelCount of 2 the numbers 0 and 1 pass and 2 is
    // refused.
    if (channel >= mPeerData->channelCount) {
        PEER_LOG(ERRORS, kOpCustom, L"failed - channelId %d is out of channel-count bounds %d-%d)",
                 channel, 0, mPeerData->channelCount - 1);
        return false;
    }
    return sendOperation(request,
                         sendReliable ? CommandType::SEND_RELIABLE : CommandType::SEND_UNRELIABLE,
                         channel, encrypt, messageType);
}

bool PeerBase::sendOperation(const OperationRequest& request, nByte commandType, nByte channel,
                             bool encrypt, nByte messageType)
{
    nByte* data = nullptr;
    int size = 0;
    if (!serializeOperation(request, &data, &size, encrypt, messageType) || !size) {
        // On this path the buffer never reaches sendOwned, so it is freed here; data is null if
        // serializing failed before the allocation.
        MM::deallocateArray(data);
        return false;
    }
    sendOwned(commandType, data, size, channel);
    return true;
}

// Takes over data and frees it whether or not the send worked. The caller must not touch the
// buffer afterwards, and send must not keep the pointer.
bool PeerBase::sendOwned(nByte commandType, nByte* data, int size, nByte channel)
{
    const bool sent = send(commandType, data, size, channel);
    MM::deallocateArray(data);
    return sent;
}

bool PeerBase::writeOperation(const OperationRequest& request, nByte messageType,
                              Common::Helpers::SerializerImplementation& writer)
{
    PEER_LOG(ALL, kSerialize, L"operation: %u", request.getOperationCode());
    const nByte protocol = mPeerData->protocolInfo.protocol;
    const Common::Hashtable& parameters = request.getParameters().getHashtable();
    const unsigned count = parameters.getSize();
    // CompactProtocol counts parameters in one byte.
    if (protocol == Common::SerializationProtocol::COMPACT && count > 255) {
        PEER_LOG(ERRORS, kSerialize, L"failed: %u parameters, at most 255 fit", count);
        return false;
    }
    // Room for a short operation at once (the head, code and count take five
    // bytes): grown value by value, by the least power of two above each, a
    // short frame would be copied at every parameter.
    writer.ensureCapacity(257);
    const bool compact = protocol == Common::SerializationProtocol::COMPACT;
    // Both protocols share this array. ClassicProtocol writes all five bytes with the high byte of
    // the count first, so 300 parameters give 1 and 44. CompactProtocol writes four, and the
    // fourth is the whole count.
    const nByte head[] = {kMessageMagic, messageType, request.getOperationCode(),
                          nByte(compact ? count : count >> 8), nByte(count)};
    writer.writeBytes(head, compact ? 4 : 5);
    for (unsigned i = 0; i < count; ++i) {
        // The key goes out without a type code and the value with one, which is the layout
        // BodyReader::parameters expects on the way in.
        if (!writer.push(parameters.getKeys()[i], false) || !writer.push(parameters[i], true)) {
            PEER_LOG(ERRORS, kSerialize, L"failed due to a data type, not supported by protocol");
            return false;
        }
    }
    return true;
}

// On true the caller owns *data and frees it with deallocateArray; on false *data is null and
// *size is 0. The frame is written in full first and then copied or encrypted into a buffer of its
// exact size.
bool PeerBase::serializeOperation(const OperationRequest& request, nByte** data, int* size,
                                  bool encrypt, nByte messageType)
{
    *data = nullptr;
    *size = 0;
    Common::Serializer frame(mPeerData->protocolInfo.protocol);
    Common::Helpers::SerializerImplementation& writer = frame.getImplementation();
    if (!writeOperation(request, messageType, writer))
        return false;
    const nByte* key = mPeerData->getPayloadKey();
    const bool encrypted = encrypt && mPeerData->payloadEncryptionAvailable && key;
    // The magic byte and message type are never encrypted, as the receiver needs them to choose
    // what to do, so they are left out of the body. An operation without parameters in
    // ClassicProtocol has 5 bytes: a body of 3, and a total of 5 again when it is sent plain.
    const int bodySize = int(writer.getSize()) - 2;
    const int total = 2 + (encrypted ? encryptedPayloadSize(bodySize) : bodySize);
    nByte* out = MM::allocateArray<nByte>(unsigned(total));
    if (!out)
        return false;
    if (encrypted) {
        out[0] = kMessageMagic;
        // The flag is added here and not in writeOperation, because the frame in the writer is the
        // plain form. The receiver strips it again to get the type.
        out[1] = nByte(messageType | kEncryptedFlag);
        encryptPayloadInto(out + 2, writer.getData() + 2, bodySize, key);
    } else {
        std::memcpy(out, writer.getData(), size_t(total));
    }
    *data = out;
    *size = total;
    return true;
}

// Receiving

bool PeerBase::deserializeOperation(const nByte* data, int size)
{
    PEER_LOG(ALL, kDeserialize, L"size: %d", size);
    // Guards the reads of data[0] and data[1] and keeps bodySize from going negative; a message of
    // exactly 2 bytes has an empty body.
    if (size < 2) {
        PEER_LOG(ERRORS, kDeserialize, L"failed: UDP/TCP data too short! %d", size);
        return false;
    }
    if (data[0] != kMessageMagic) {
        PEER_LOG(ERRORS, kDeserialize, L"failed: MagicNumber should be 0xF3, but it is %X ",
                 data[0]);
        return false;
    }
    const bool encrypted = (data[1] & kEncryptedFlag) != 0;
    // Refused before any handler runs, so an encrypted message of any type ends here while no
    // payload key is set.
    if (encrypted && !mPeerData->getPayloadKey()) {
        PEER_LOG(ERRORS, kDeserialize,
                 L"failed: received an encrypted message, but encryption has not been "
                 L"initialized yet.");
        return false;
    }
    const nByte type = nByte(data[1] & ~kEncryptedFlag);
    PEER_LOG(ALL, kDeserialize, L"bodyBuff: %d, msgType: %d (event = %d)", size, type,
             MessageType::EVENT);
    const nByte* body = data + 2;
    const int bodySize = size - 2;
    switch (type) {
    case MessageType::INIT_RESPONSE:
        initCallback();
        break;
    case MessageType::OPERATION_RESPONSE:
    case MessageType::INTERNAL_OPERATION_RESPONSE:
        deserializeOperationResponse(body, encrypted, bodySize, type);
        break;
    case MessageType::EVENT:
        deserializeEvent(body, encrypted, bodySize);
        break;
    case MessageType::MESSAGE:
        deserializeMessage(body, encrypted, bodySize);
        break;
    case MessageType::RAW_MESSAGE:
        deserializeRawMessage(body, encrypted, bodySize);
        break;
    default:
        break; // not meant for a client
    }
    // True says that the two head bytes were accepted. The results of the handlers are not passed
    // on: a damaged body is logged and dropped by its handler, and an unknown type is passed over.
    return true;
}

// Returns the bytes to read, or null if the message has to be dropped. A plain body comes back as
// it is, with size and decrypted untouched. For an encrypted one, size becomes the plain length
// and decrypted the new buffer, which the caller owns; the handlers hold it in a DecryptedBody so
// that each return path frees it.
const nByte* PeerBase::plainBody(const nByte* body, bool encrypted, int& size, nByte*& decrypted,
                                 const wchar_t* function)
{
    if (!encrypted)
        return body;
    const nByte* key = mPeerData->getPayloadKey();
    int plainSize = 0;
    decrypted = key ? decryptPayload(body, size, key, plainSize) : nullptr;
    if (!decrypted) {
        PEER_LOG(ERRORS, function,
                 L"failed: an encrypted body of %d bytes cannot be decrypted; message dropped",
                 size);
        return nullptr;
    }
    size = plainSize;
    return decrypted;
}

bool PeerBase::deserializeOperationResponse(const nByte* body, bool encrypted, int size,
                                            nByte messageType)
{
    if (messageType != MessageType::OPERATION_RESPONSE &&
        messageType != MessageType::INTERNAL_OPERATION_RESPONSE) {
        PEER_LOG(ERRORS, kResponse, L"msgType not expected here: %d", messageType);
        return false;
    }
    DecryptedBody decrypted;
    const nByte* plain = plainBody(body, encrypted, size, decrypted.bytes, kResponse);
    if (!plain)
        return false;
    // The reader works on plain without a copy, so the DecryptedBody has to be declared earlier
    // and thus be destroyed later.
    BodyReader reader(plain, size, mPeerData->protocolInfo.protocol);
    PairRoom room;
    nByte operationCode = 0;
    short returnCode = 0;
    Object debugMessage;
    // The order of the reads is the order on the wire, and && stops at the first that fails. The
    // result is tested further down, since the response has to be built before its parameters can
    // be read into it.
    const bool head =
        reader.code(operationCode) && reader.returnCode(returnCode) && reader.value(debugMessage);
    // A debug message that is null, of another type or an array is not an error; the response is
    // then built without one. The type test also has to come before the cast to JString.
    const bool hasMessage = head && debugMessage.getType() == Common::TypeCode::STRING &&
                            debugMessage.getDimensions() == 0;
    // The parameters are read into the response itself, not copied there;
    // the message is copied once, straight from the value read.
    OperationResponse response =
        hasMessage ? OperationResponse(operationCode, returnCode,
                                       *static_cast<const JString*>(debugMessage.getData()))
                   : OperationResponse(operationCode, returnCode);
    room.lendTo(response.getParameters(), reader);
    if (!head || !reader.parameters(response.getParameters())) {
        PEER_LOG(ERRORS, kResponse, L"failed: the response body (%d bytes) is damaged; dropped",
                 size);
        return false;
    }
    // Internal responses belong to the peer: code 0 completes the key exchange, code 1 goes to
    // onInternalOperationResponse, and other codes are passed over. They reach neither the
    // listener nor the statistics.
    if (messageType == MessageType::INTERNAL_OPERATION_RESPONSE) {
        if (operationCode == 0)
            deriveSharedKey(response);
        else if (operationCode == 1)
            onInternalOperationResponse(response);
        return true;
    }
    // Taken before the listener runs, so the difference below is the time spent in the
    // application's callback and not the time for reading the message.
    const int start = getTimeMs();
    if (listener())
        listener()->onOperationResponse(response);
    if (trafficStatsOn()) {
        mTrafficStatsGameLevel->countResult(mByteCountCurrentDispatch);
        mTrafficStatsGameLevel->timeForResponseCallback(operationCode, getTimeMs() - start);
    }
    return true;
}

bool PeerBase::deserializeEvent(const nByte* body, bool encrypted, int size)
{
    DecryptedBody decrypted;
    const nByte* plain = plainBody(body, encrypted, size, decrypted.bytes, kEvent);
    if (!plain)
        return false;
    BodyReader reader(plain, size, mPeerData->protocolInfo.protocol);
    // Stays 0 if the body is empty. An event object is still built with it, but head is then false
    // and the event is dropped before the listener sees it.
    nByte code = 0;
    const bool head = reader.code(code);
    PairRoom room;
    EventData event(code);
    room.lendTo(event.getParameters(), reader);
    if (!head || !reader.parameters(event.getParameters())) {
        PEER_LOG(ERRORS, kEvent, L"failed: the event body (%d bytes) is damaged; dropped", size);
        return false;
    }
    const int start = getTimeMs();
    if (listener())
        listener()->onEvent(event);
    if (trafficStatsOn()) {
        mTrafficStatsGameLevel->countEvent(mByteCountCurrentDispatch);
        mTrafficStatsGameLevel->timeForEventCallback(code, getTimeMs() - start);
    }
    return true;
}

bool PeerBase::deserializeMessage(const nByte* body, bool encrypted, int size)
{
    DecryptedBody decrypted;
    const nByte* plain = plainBody(body, encrypted, size, decrypted.bytes, kMessage);
    if (!plain)
        return false;
    BodyReader reader(plain, size, mPeerData->protocolInfo.protocol);
    Object message;
    // The body is one typed value with no code or parameter table, so no PairRoom is lent here.
    if (!reader.value(message)) {
        PEER_LOG(ERRORS, kMessage, L"failed: the message body (%d bytes) is damaged; dropped",
                 size);
        return false;
    }
    if (listener())
        listener()->onMessage(message);
    return true;
}

bool PeerBase::deserializeRawMessage(const nByte* body, bool encrypted, int size)
{
    DecryptedBody decrypted;
    const nByte* plain = plainBody(body, encrypted, size, decrypted.bytes, kRawMessage);
    if (!plain)
        return false;
    // The bytes are passed on without being parsed. The pointer leads into the received data or
    // into the decrypted buffer that is freed on return, so a listener has to copy what it wants
    // to keep.
    if (listener())
        listener()->onRawMessage(plain, size);
    return true;
}

} // namespace Corvane::Nimbra::Internal

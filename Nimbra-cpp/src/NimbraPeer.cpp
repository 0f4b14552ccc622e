/*
 * Gives the application one object to talk to and forwards its calls to a transport peer that a
 * factory makes for the chosen protocol. The logger and the peer data are created first, handed to
 * each transport peer and destroyed after this object's reference to it is released, so settings
 * kept in them outlast a change of transport. Such a change happens in connect(), which runs
 * createPeerBase() before it passes the address on. Calls that may run application callbacks hold
 * an extra reference to the transport peer meanwhile.
 */
#include "Nimbra/NimbraPeer.h"

#include "Nimbra/Internal/Clock.h"
#include "Nimbra/Internal/PeerData.h"
#include "Nimbra/Internal/RudpPeer.h"
#include "Nimbra/Internal/TPeer.h"

namespace Corvane::Nimbra {

namespace MM = Common::MemoryManagement;
using Common::JString;
using Common::JVector;
using Common::Logger;
using Internal::PeerBase;
using Internal::PeerData;
using namespace Common::DebugLevel;

namespace {

// TCP and the WebSocket protocols share TPeer, which is told which one to use. Everything else
// gets RudpPeer. This factory needs no context.
PeerBase* makeTransportPeer(PeerData* data, Logger* logger, nByte protocol, void*)
{
    if (protocol == ConnectionProtocol::TCP || ConnectionProtocol::isWebSocketProtocol(protocol))
        return MM::allocateObject<Internal::TPeer>(data, logger, protocol);
    return MM::allocateObject<Internal::RudpPeer>(data, logger);
}

// Keeps the transport peer alive while a call into it may end in the
// application replacing it.
class Hold {
public:
    // The peer must not be null, as it is used at once.
    explicit Hold(PeerBase* peer) : mPeer(peer) { mPeer->retain(); }
    ~Hold() { mPeer->release(); }
    // A copy would release the same reference a second time.
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    PeerBase* mPeer;
};

} // namespace

NimbraPeer::NimbraPeer(NimbraListener& listener, nByte connectionProtocol,
                       nByte serializationProtocol)
    : NimbraPeer(listener, connectionProtocol, serializationProtocol, &makeTransportPeer, nullptr)
{
}

NimbraPeer::NimbraPeer(NimbraListener& listener, nByte connectionProtocol,
                       nByte serializationProtocol, TransportFactory factory, void* factoryContext)
    : mLogger(MM::allocateObject<Logger>(WARNINGS)),
      mPeerData(MM::allocateObject<PeerData>(&listener, serializationProtocol)),
      mConnectionProtocol(connectionProtocol), mFactory(factory), mFactoryContext(factoryContext)
{
    // The listener is set before createPeerBase() runs, because that call may already log an
    // unknown protocol.
    mLogger->setListener(&listener);
    createPeerBase();
}

NimbraPeer::~NimbraPeer()
{
    // The transport peer was given both the data and the logger, so its reference goes first. The
    // pointer is null if the factory returned nothing.
    if (mPeerBase)
        mPeerBase->release();
    MM::destroyAndDeallocate(mPeerData);
    MM::destroyAndDeallocate(mLogger);
}

void NimbraPeer::createPeerBase()
{
    // An existing peer is kept when its protocol already matches. Going from one WebSocket
    // protocol to another only switches the peer in place, while a change such as UDP to TCP
    // replaces it.
    if (mPeerBase) {
        const nByte current = mPeerBase->getConnectionProtocol();
        if (current == mConnectionProtocol)
            return;
        if (ConnectionProtocol::isWebSocketProtocol(current) &&
            ConnectionProtocol::isWebSocketProtocol(mConnectionProtocol)) {
            // The cast relies on the factory returning a TPeer for each WebSocket protocol, as
            // makeTransportPeer does. A custom factory has to keep to this.
            static_cast<Internal::TPeer*>(mPeerBase)->switchWebSocketProtocol(mConnectionProtocol);
            return;
        }
    }
    // The fallback changes only this local copy. The member keeps the unknown value, so the
    // message is logged again on the next connect().
    nByte protocol = mConnectionProtocol;
    if (protocol != ConnectionProtocol::UDP && protocol != ConnectionProtocol::TCP &&
        !ConnectionProtocol::isWebSocketProtocol(protocol)) {
        Logger::log(*mLogger, ERRORS, CV_WFILE, L"Corvane::Nimbra::NimbraPeer::createPeerBase",
                    true, __LINE__,
                    L"NimbraPeer: Unknown ConnectionProtocol: %u. Falling back to UDP.",
                    unsigned(protocol));
        protocol = ConnectionProtocol::UDP;
        // An unknown protocol works as UDP: a UDP peer already there stays.
        if (mPeerBase && mPeerBase->getConnectionProtocol() == protocol)
            return;
    }
    // This gives up only the reference held here. A Hold further up the call stack keeps the old
    // peer alive until its call returns.
    if (mPeerBase)
        mPeerBase->release();
    mPeerBase = mFactory(mPeerData, mLogger, protocol, mFactoryContext);
}

bool NimbraPeer::connect(const JString& address, const JString& appId,
                         const Common::Object& customInitData)
{
    // A protocol that differs from the current peer's takes effect here.
    createPeerBase();
    if (!mPeerBase)
        return false;
    JString target = address;
    if (ConnectionProtocol::isWebSocketProtocol(mConnectionProtocol)) {
        const int scheme = address.indexOf(JString(L"://"));
        if (scheme >= 0)
            target = address.substring(unsigned(scheme) + 3);
        target = (ConnectionProtocol::isSecureWebSocketProtocol(mConnectionProtocol)
                      ? JString(L"wss://")
                      : JString(L"ws://")) +
                 target;
    }
    return mPeerBase->connect(target, appId, customInitData);
}

bool NimbraPeer::connect(const JString& address, const JString& appId)
{
    return connect(address, appId, Common::Object());
}

void NimbraPeer::disconnect()
{
    Logger::log(*mLogger, ALL, CV_WFILE, L"Corvane::Nimbra::NimbraPeer::disconnect", true, __LINE__,
                L"disconnect");
    mPeerBase->disconnect();
}

void NimbraPeer::service(bool dispatchIncomingCommands)
{
    // A callback may call connect(), which can release the peer that is still running this call.
    // Without the extra reference the peer could be destroyed under its own feet.
    Hold hold(mPeerBase);
    mPeerBase->service(dispatchIncomingCommands);
}

void NimbraPeer::serviceBasic()
{
    mPeerBase->serviceBasic();
}

bool NimbraPeer::opCustom(const OperationRequest& request, bool sendReliable, nByte channelId,
                          bool encrypt)
{
    // The message type marks this as an application operation, unlike the key exchange, which
    // sends INTERNAL_OPERATION through the same method.
    return mPeerBase->opCustom(request, sendReliable, channelId, encrypt,
                               Internal::MessageType::OPERATION);
}

bool NimbraPeer::sendOutgoingCommands()
{
    return mPeerBase->sendOutgoingCommands();
}

bool NimbraPeer::sendAcksOnly()
{
    return mPeerBase->sendAcksOnly();
}

bool NimbraPeer::dispatchIncomingCommands()
{
    Hold hold(mPeerBase);
    return mPeerBase->dispatchIncomingCommands();
}

bool NimbraPeer::establishEncryption()
{
    // A true result means only that the request went out. The outcome arrives later as the status
    // ENCRYPTION_ESTABLISHED or ENCRYPTION_FAILED.
    return mPeerBase->establishEncryption();
}

bool NimbraPeer::fetchServerTimestamp()
{
    return mPeerBase->fetchServerTimestamp();
}

void NimbraPeer::resetTrafficStats()
{
    mPeerBase->resetTrafficStats();
}

void NimbraPeer::resetTrafficStatsMaxima()
{
    mPeerBase->resetTrafficStatsMaxima();
}

void NimbraPeer::setTrafficStatsEnabled(bool enabled)
{
    // Enabling twice must not move the start time, or the time already running would be lost.
    if (enabled == isTrafficStatsEnabled())
        return;
    const int now = Internal::getTimeMs();
    if (enabled) {
        // A start time of 0 means that the statistics are off, so a clock reading of 0 is stored
        // as 1.
        mPeerData->statsStartTime = now ? now : 1;
    } else {
        // Finished periods add up: on at 1000 and off at 4000 adds 3000 ms, and a later period
        // continues from there.
        mPeerData->statsElapsedTime += Internal::elapsedMs(now, mPeerData->statsStartTime);
        mPeerData->statsStartTime = 0;
    }
}

bool NimbraPeer::isTrafficStatsEnabled() const
{
    return mPeerData->isTrafficStatsEnabled();
}

JString& NimbraPeer::vitalStatsToString(JString& out, bool withDirections) const
{
    // A period that is still running is added to the finished ones without being stored. The sum
    // is printed in whole seconds, so 5500 ms shows as 5.
    int elapsed = mPeerData->statsElapsedTime;
    if (mPeerData->statsStartTime)
        elapsed += Internal::elapsedMs(Internal::getTimeMs(), mPeerData->statsStartTime);
    out = JString::format(L"Rtt(variance): %d(%d). Ms since last receive: %d. Stats elapsed: "
                          L"%dsec. ",
                          getRoundTripTime(), getRoundTripTimeVariance(), getTimeSinceLastReceive(),
                          elapsed / 1000) +
          getTrafficStatsGameLevel().toStringVitalStats();
    if (withDirections)
        out += L"Incoming: " + getTrafficStatsIncoming().toString() + L". Outgoing: " +
               getTrafficStatsOutgoing().toString();
    return out;
}

bool NimbraPeer::pingServer(const JString& address, unsigned pingCount)
{
    return mPeerBase->pingServer(address, pingCount);
}

bool NimbraPeer::setPayloadEncryptionSecret(const JVector<nByte>& secret)
{
    // The secret goes to the peer data rather than to the transport peer, which connect() may
    // replace.
    return mPeerData->setPayloadEncryptionSecret(secret, *mLogger);
}

void NimbraPeer::initDatagramEncryption(const JVector<nByte>& keyMaterial)
{
    mPeerData->initDatagramEncryption(keyMaterial, mLogger);
}

int NimbraPeer::getPeerState() const
{
    // The transport's CONNECTED covers two public states, told apart by whether the init response
    // has arrived. A failed peer is shown as DISCONNECTING, and any state not listed as
    // DISCONNECTED.
    switch (mPeerBase->getState()) {
    case PeerBase::CONNECTING:
        return PeerState::CONNECTING;
    case PeerBase::CONNECTED:
        return mPeerBase->isInitResponseReceived() ? PeerState::CONNECTED
                                                   : PeerState::INITIALIZING_APPLICATION;
    case PeerBase::DISCONNECTING:
    case PeerBase::FAILED:
        return PeerState::DISCONNECTING;
    default:
        return PeerState::DISCONNECTED;
    }
}

bool NimbraPeer::setDebugLevel(int level)
{
    // Negative levels are refused here, and the logger decides about the rest.
    if (level < 0)
        return false;
    return mLogger->setDebugOutputLevel(level);
}

int NimbraPeer::getDebugLevel() const
{
    return mLogger->getDebugOutputLevel();
}

void NimbraPeer::setDisconnectTimeout(int ms)
{
    mPeerData->disconnectTimeout = ms;
}

int NimbraPeer::getDisconnectTimeout() const
{
    return mPeerData->disconnectTimeout;
}

int NimbraPeer::getRoundTripTime() const
{
    return mPeerBase->getRoundTripTime();
}

int NimbraPeer::getRoundTripTimeVariance() const
{
    return mPeerBase->getRoundTripTimeVariance();
}

int NimbraPeer::getTimeSinceLastReceive() const
{
    return Internal::elapsedMs(Internal::getTimeMs(), mPeerBase->getTimestampOfLastReceive());
}

const TrafficStats& NimbraPeer::getTrafficStatsIncoming() const
{
    return mPeerBase->getTrafficStatsIncoming();
}

const TrafficStats& NimbraPeer::getTrafficStatsOutgoing() const
{
    return mPeerBase->getTrafficStatsOutgoing();
}

const TrafficStatsGameLevel& NimbraPeer::getTrafficStatsGameLevel() const
{
    return mPeerBase->getTrafficStatsGameLevel();
}

} // namespace Corvane::Nimbra

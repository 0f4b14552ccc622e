// Region pings: each runs on a thread of its own with its own connection and
// hands its results to the peer, which reports them in its next service call.

#include <chrono>
#include <thread>

#include "Nimbra/Internal/Clock.h"
#include "Nimbra/Internal/PeerBase.h"

namespace Corvane::Nimbra::Internal {

namespace MM = Common::MemoryManagement;
using Common::JString;
using Common::JVector;

namespace {

struct PingRequest {
    PeerBase* peer;
    JString address;
    JString appId;
    unsigned count;
};

// Calls service on the connection, 1 ms apart, until done() holds or the
// deadline (if any) has passed since t0.
template <class Done> void serviceUntil(NimbraConnect& connection, Done done, int t0, int deadline)
{
    for (;;) {
        connection.service();
        if (done() || (deadline && getTimeMs() - t0 >= deadline))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

bool PeerBase::pingServer(const JString& address, unsigned pingCount)
{
    retain();
    // The identifier is taken here, on the owner's thread, which alone
    // changes it.
    PingRequest* request = MM::allocateObject<PingRequest>(
        PingRequest{this, address, mInitValues.get() ? mInitValues->appId : JString(), pingCount});
    if (!request || !Common::Helpers::startDetachedThread(&pingThread, request)) {
        MM::destroyAndDeallocate(request);
        Common::Logger::log(*mLogger, Common::DebugLevel::ERRORS, CV_WFILE,
                            L"Corvane::Nimbra::Internal::PeerBase::pingServer", true, __LINE__,
                            L"failed: no thread for the ping");
        release();
        return false;
    }
    return true;
}

PeerBase* PeerBase::acquirePingPeer()
{
    retain();
    return this;
}

void PeerBase::pingThread(void* argument)
{
    PingRequest* request = static_cast<PingRequest*>(argument);
    PeerBase& peer = *request->peer;
    JString address = request->address;
    if (ConnectionProtocol::isWebSocketProtocol(peer.mConnectionProtocol)) {
        const int colon = address.lastIndexOf(L':');
        if (colon > 0)
            address = address.substring(0, unsigned(colon));
    }
    PeerBase* pingPeer = peer.acquirePingPeer();
    PingListener* counts = MM::allocateObject<PingListener>();
    JVector<nByte> payload;
    NimbraConnect* connection = nullptr;
    // Without a payload, a connection or a started connect every attempt
    // reports the time-out value.
    const bool ready = pingPeer && counts && pingPeer->getPingPayload(payload) &&
                       (connection = pingPeer->createConnect(counts)) != nullptr &&
                       connection->startConnection(address, request->appId);
    if (ready)
        serviceUntil(
            *connection, [&] { return counts->getConnectCount() > 0; }, 0, 0);
    for (unsigned i = 0; i < request->count; ++i)
        peer.addPingResult(request->address,
                           ready ? peer.pingOnce(*connection, *counts, payload) : kPingTimeout);
    if (connection) {
        connection->stopConnection();
        connection->release();
    }
    if (counts)
        counts->release();
    if (pingPeer)
        pingPeer->release();
    MM::destroyAndDeallocate(request);
    peer.release();
}

int PeerBase::pingOnce(NimbraConnect& connection, PingListener& counts,
                       const JVector<nByte>& payload)
{
    // Counted from before this send, so that an earlier attempt that failed
    // or timed out does not shift what this one waits for.
    const int outcomesBefore = counts.getSendOutcomeCount();
    const int receivesBefore = counts.getReceiveCount();
    const int t0 = getTimeMs();
    const int sent = connection.send(payload.getDataPointer(), int(payload.getSize()));
    if (sent != ConnectError::SUCCESS && sent != ConnectError::SEND_DEFERRED)
        return kPingTimeout;
    serviceUntil(
        connection, [&] { return counts.getSendOutcomeCount() > outcomesBefore; }, t0,
        kPingTimeout);
    serviceUntil(
        connection, [&] { return counts.getReceiveCount() > receivesBefore; }, t0, kPingTimeout);
    return getTimeMs() - t0;
}

} // namespace Corvane::Nimbra::Internal

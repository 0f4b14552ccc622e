#pragma once
// The server side of the service's reliable UDP: one session per client
// address, opened by a CONNECT; answers to region pings; the knobs that make
// a listener lose datagrams, stay silent about what it received or send the
// client away.

#include <map>
#include <memory>
#include <vector>

#include "Common/JVector.h"
#include "Nimbra/Internal/Encryptor.h"
#include "Nimbra/Internal/RudpCommand.h"
#include "options.h"
#include "udp_socket.h"

namespace standin {

class Role;
class RudpSession;

class RudpListener : public DatagramHandler {
public:
    RudpListener(const ListenerOptions& options, DatagramSink& sink, Role& role);
    ~RudpListener() override;

    void onDatagram(const Endpoint& from, uint8_t* data, int size) override;
    void onBatchEnd() override;
    void tick() override;

    // A session's datagrams go out together at its sendQueued: each is
    // built in sendRoom (Rudp::kMtu bytes) and queued by queueBuilt, or
    // copied in by queue (unless the drop knob takes it).
    uint8_t* sendRoom();
    void queueBuilt(const Endpoint& to, int size);
    void queue(const Endpoint& to, const uint8_t* data, int size);
    void sendQueued();
    const ListenerOptions& options() const { return mOptions; }
    Corvane::Nimbra::Internal::Encryption::Encryptor* encryptor() { return mEncryptor.get(); }
    size_t sessionCount() const { return mSessions.size(); }

    // Keeps every session as it is now; restoreKept puts them back, with
    // the peer ids and counts of that moment. A test fixture feeds many
    // inputs to one open session that way. False (nothing changed) when a
    // kept session ended or another client came meanwhile.
    void keepSessions();
    bool restoreKept();

private:
    bool answerRegionPing(const Endpoint& from, const uint8_t* data, int size);
    void open(const Endpoint& from, const Corvane::Nimbra::Internal::Rudp::Datagram& datagram);

    ListenerOptions mOptions;
    DatagramSink& mSink;
    Role& mRole;
    std::unique_ptr<Corvane::Nimbra::Internal::Encryption::Encryptor> mEncryptor;
    std::map<uint64_t, std::unique_ptr<RudpSession>> mSessions;
    // The sessions that received datagrams in the current batch.
    std::vector<uint64_t> mTouched;
    Corvane::Common::JVector<uint8_t> mPlain;
    // The datagrams queued to mQueuedTo, end to end, kMtu bytes apart.
    std::vector<uint8_t> mQueuedBytes;
    std::vector<OutgoingDatagram> mQueued;
    Endpoint mQueuedTo;
    uint16_t mNextPeerId = 1;
    unsigned mReceived = 0;
    unsigned mSent = 0;
    struct Kept;
    std::unique_ptr<Kept> mKept;
};

} // namespace standin

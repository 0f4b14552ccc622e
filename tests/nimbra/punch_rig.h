#pragma once
// The test bed of the puncher: sockets on an in-memory network that can play
// a NAT (a socket's internal address silent, its external one reachable) and
// a STUN server, a relay in memory that can refuse, and a listener and a log
// that record everything. Portable: the fuzz build uses it too.

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Nimbra/Punchthrough/Puncher.h"
#include "Nimbra/Punchthrough/StunServers.h"

namespace punchtest {

using namespace Corvane;
using namespace Corvane::Nimbra::Punchthrough;
using namespace Corvane::Nimbra::Internal::Punchthrough;
typedef std::vector<nByte> Bytes;

inline Ipv4Endpoint endpoint(unsigned a, unsigned b, unsigned c, unsigned d, unsigned port)
{
    return {std::uint32_t(a << 24 | b << 16 | c << 8 | d), std::uint16_t(port)};
}

inline std::uint16_t typeOf(const Bytes& b)
{
    return b.size() < 2 ? 0 : std::uint16_t(b[0] << 8 | b[1]);
}

struct LineLog : Common::BaseListener {
    std::vector<std::wstring> lines;
    void logOutput(int, const Common::JString& line) override { lines.emplace_back(line.cstr()); }
    int count(const std::wstring& part) const
    {
        int n = 0;
        for (const std::wstring& l : lines)
            n += l.find(part) != std::wstring::npos;
        return n;
    }
};

struct Datagram {
    Ipv4Endpoint from, to;
    Bytes bytes;
};

class FakeSocket;

// Delivers each datagram to the socket with that internal or external
// address, unless the address is blocked. A receiver reached at its internal
// address sees the sender's internal address, one reached at its external
// address the sender's external one. STUN servers answer Binding requests
// with the sender's external address unless silent.
struct FakeNet {
    std::vector<FakeSocket*> sockets;
    std::set<std::uint64_t> blocked;
    std::map<std::uint64_t, bool> stunServers; // endpoint -> silent
    std::vector<Datagram> sent;                // everything sent, delivered or not
    std::vector<Datagram> delivered;
    std::vector<size_t> deliveredIndex; // of each delivered datagram in sent
    bool failSends = false;

    static std::uint64_t key(const Ipv4Endpoint& e)
    {
        return std::uint64_t(e.address) << 16 | e.port;
    }
    void block(const Ipv4Endpoint& e) { blocked.insert(key(e)); }
    void addStun(const Ipv4Endpoint& e, bool silent = false) { stunServers[key(e)] = silent; }
    inline bool send(FakeSocket& from, const Ipv4Endpoint& to, const Bytes& bytes);
    int countSent(std::uint16_t type, const Ipv4Endpoint* to = nullptr) const
    {
        int n = 0;
        for (const Datagram& d : sent)
            n += typeOf(d.bytes) == type && (!to || d.to == *to);
        return n;
    }
};

class FakeSocket : public SocketImplementation {
public:
    FakeSocket(Common::Logger& logger, FakeNet& net, Ipv4Endpoint internal, Ipv4Endpoint external)
        : SocketImplementation(logger), mNet(net), internal(internal), external(external)
    {
        net.sockets.push_back(this);
    }
    ~FakeSocket() override
    {
        for (auto& s : mNet.sockets)
            if (s == this)
                s = nullptr;
    }
    bool create() override { return created = !failCreate; }
    bool isCreated() const override { return created; }
    Ipv4Endpoint getLocalAddress() const override { return internal; }
    bool send(const Ipv4Endpoint& to, const nByte* data, int size) override
    {
        return mNet.send(*this, to, Bytes(data, data + size));
    }
    bool recv(Bytes& data, Ipv4Endpoint& from) override
    {
        if (inbox.empty())
            return false;
        from = inbox.front().from;
        data = inbox.front().bytes;
        inbox.pop_front();
        return true;
    }
    void deliver(const Ipv4Endpoint& from, const Bytes& bytes)
    {
        inbox.push_back({from, internal, bytes});
    }

    FakeNet& mNet;
    Ipv4Endpoint internal, external;
    std::deque<Datagram> inbox;
    bool created = false;
    bool failCreate = false;
};

inline bool FakeNet::send(FakeSocket& from, const Ipv4Endpoint& to, const Bytes& bytes)
{
    sent.push_back({from.internal, to, bytes});
    if (failSends)
        return false;
    if (blocked.count(key(to)))
        return true;
    const auto stun = stunServers.find(key(to));
    if (stun != stunServers.end()) {
        StunMessage m;
        if (!stun->second && parseStunMessage(bytes.data(), bytes.size(), m) &&
            m.type == StunType::BINDING_REQUEST)
            from.deliver(to, StunWriter(StunType::BINDING_RESPONSE, m.transaction)
                                 .xorAddress(from.external)
                                 .fingerprint()
                                 .bytes());
        return true;
    }
    for (FakeSocket* s : sockets) {
        if (!s)
            continue;
        if (s->internal == to || s->external == to) {
            s->deliver(s->internal == to ? from.internal : from.external, bytes);
            delivered.push_back({from.internal, to, bytes});
            deliveredIndex.push_back(sent.size() - 1);
            return true;
        }
    }
    return true; // nobody there: lost, as UDP goes
}

// The server relay: messages wait until deliver() hands them on.
struct MemoryRelay {
    struct Message {
        int from, to;
        Bytes bytes;
    };
    std::map<int, Puncher*> punchers;
    std::deque<Message> queue;
    std::vector<Message> log;
    bool refuse = false;

    int deliver()
    {
        int n = 0;
        while (!queue.empty()) {
            Message m = queue.front();
            queue.pop_front();
            const auto p = punchers.find(m.to);
            if (p != punchers.end())
                p->second->processRelayPackage(m.bytes, m.from), ++n;
        }
        return n;
    }
    int countSent(std::uint16_t type) const
    {
        int n = 0;
        for (const Message& m : log)
            n += typeOf(m.bytes) == type;
        return n;
    }
};

struct RelayEnd : RelayClient {
    MemoryRelay& relay;
    int player;
    RelayEnd(MemoryRelay& r, int p) : relay(r), player(p) {}
    nByte getLocalPlayerNr() const override { return nByte(player); }
    bool sendRelay(const Bytes& data, const std::vector<int>& players) override
    {
        if (relay.refuse)
            return false;
        for (int to : players) {
            relay.queue.push_back({player, to, data});
            relay.log.push_back({player, to, data});
        }
        return true;
    }
};

struct RecordingPunchListener : PunchListener {
    std::vector<int> established, unreachable;
    struct Received {
        Bytes data;
        int player;
        bool relayed;
    };
    std::vector<Received> received;
    void onDirectConnectionEstablished(int p) override { established.push_back(p); }
    void onDirectConnectionUnreachable(int p) override { unreachable.push_back(p); }
    void onReceiveDirect(const Bytes& d, int p, bool relayed) override
    {
        received.push_back({d, p, relayed});
    }
};

// One player: its log, relay end, listener and puncher on a fake socket.
struct FakePlayer {
    LineLog lines;
    Common::Logger logger{Common::DebugLevel::ALL};
    RelayEnd relayEnd;
    RecordingPunchListener listener;
    FakeSocket* socket;
    std::unique_ptr<Puncher> puncher;

    FakePlayer(FakeNet& net, MemoryRelay& relay, int player, Ipv4Endpoint internal,
               Ipv4Endpoint external, bool quiet = false)
        : relayEnd(relay, player)
    {
        if (!quiet)
            logger.setListener(&lines);
        auto s = std::make_unique<FakeSocket>(logger, net, internal, external);
        socket = s.get();
        puncher = std::make_unique<Puncher>(&relayEnd, logger, std::move(s));
        relay.punchers[player] = puncher.get();
        puncher->init(&listener);
    }
    int state(int other) const
    {
        const PunchConn* c = puncher->findConnection(other);
        return c ? c->state : -1;
    }
};

} // namespace punchtest

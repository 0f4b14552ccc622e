// The public peer on scripted transports: which transport peer a protocol
// gets and when it is kept, the WebSocket address forms, the public states,
// the debug level and the vital statistics.

#include <gtest/gtest.h>

#include "Nimbra/NimbraPeer.h"
#include "Nimbra/Internal/WebSocketConnect.h"
#include "rudp_rig.h"
#include "stream_rig.h"

using namespace nimbratest;

namespace {

// A NimbraPeer whose transport peers use scripted connections.
class ScriptedPeer : public NimbraPeer {
public:
    // The base class gets make as its peer factory and the network's address as the untyped
    // argument that comes back to it. The network therefore has to outlive this peer.
    ScriptedPeer(NimbraListener& listener, nByte protocol, FakeNetwork& network)
        : NimbraPeer(listener, protocol, Common::SerializationProtocol::COMPACT, &make, &network)
    {
    }
    using NimbraPeer::getLogger;
    using NimbraPeer::getPeerBase;

private:
    // Every protocol other than UDP gets the stream peer here, so WS, WSS and TCP share one
    // branch. An unknown value such as 3 must already have been turned into UDP before the call,
    // or it would end up as a FakeTPeer.
    static PeerBase* make(PeerData* data, Common::Logger* logger, nByte protocol, void* network)
    {
        // The cast is unchecked: the pointer must be the FakeNetwork address that the constructor
        // passed.
        FakeNetwork& n = *static_cast<FakeNetwork*>(network);
        if (protocol == ConnectionProtocol::UDP)
            return Common::MemoryManagement::allocateObject<FakeRudpPeer>(data, logger, n);
        return Common::MemoryManagement::allocateObject<FakeTPeer>(data, logger, protocol, n);
    }
};

// The member order matters. The clock is installed before the peer is built, and destruction runs
// backwards, so the peer goes first while its network, listener and clock still exist.
struct PublicRig {
    FakeClock clock{50000};
    RecordingListener listener;
    FakeNetwork network;
    ScriptedPeer peer;

    explicit PublicRig(nByte protocol) : peer(listener, protocol, network)
    {
        peer.getLogger().setFormatOptions(Common::LogFormatOptions()
                                              .setAddTime(false)
                                              .setAddLevel(false)
                                              .setAddFile(false)
                                              .setAddFunction(false)
                                              .setAddLine(false));
    }
    // The address of the latest successful start, or an empty string when there was none. It is
    // copied out under the lock that FakeConnect holds while adding to the list.
    std::wstring lastStart()
    {
        std::lock_guard<std::mutex> hold(network.sentLock);
        return network.starts.empty() ? L"" : network.starts.back().first;
    }
};

} // namespace

TEST(NimbraPeer, TransportPeerFollowsTheProtocol)
{
    PublicRig rig(ConnectionProtocol::WS);
    PeerBase* ws = rig.peer.getPeerBase();
    EXPECT_EQ(ws->getConnectionProtocol(), ConnectionProtocol::WS);
    rig.peer.setConnectionProtocol(ConnectionProtocol::WSS);
    rig.peer.connect(L"ws://example.test:19090", L"app");
    EXPECT_EQ(rig.peer.getPeerBase(), ws); // WebSocket and secure WebSocket share one
    EXPECT_TRUE(ws->isDatagramEncryptionOn());
    EXPECT_EQ(rig.lastStart(), L"wss://example.test:19090");
    rig.peer.disconnect();

    rig.peer.setConnectionProtocol(ConnectionProtocol::WS);
    // An address without a scheme gets the one of the protocol, and its port and path stay as
    // given.
    rig.peer.connect(L"example.test:9090/path", L"app");
    EXPECT_EQ(rig.lastStart(), L"ws://example.test:9090/path");
    rig.peer.disconnect();

    rig.peer.setConnectionProtocol(ConnectionProtocol::UDP);
    rig.peer.connect(L"127.0.0.1:5055", L"app");
    // The pointer is read after connect, when the new protocol is in use. From here on ws is only
    // compared as an address and not dereferenced.
    PeerBase* udp = rig.peer.getPeerBase();
    EXPECT_NE(udp, ws);
    EXPECT_EQ(udp->getConnectionProtocol(), ConnectionProtocol::UDP);
    // A UDP address is passed on unchanged, with no scheme in front.
    EXPECT_EQ(rig.lastStart(), L"127.0.0.1:5055");
    rig.peer.disconnect();
    // A UDP peer can still be DISCONNECTING when disconnect returns, as the next test shows, so it
    // gets a service call before another protocol is connected.
    rig.peer.service();

    rig.peer.setConnectionProtocol(ConnectionProtocol::TCP);
    rig.peer.connect(L"127.0.0.1:4530", L"app");
    EXPECT_NE(rig.peer.getPeerBase(), udp);
    EXPECT_EQ(rig.peer.getPeerBase()->getConnectionProtocol(), ConnectionProtocol::TCP);
    rig.peer.disconnect();

    // An unknown protocol works as UDP.
    rig.listener.clear();
    rig.peer.setConnectionProtocol(3);
    EXPECT_TRUE(rig.peer.connect(L"127.0.0.1:5055", L"app"));
    EXPECT_EQ(rig.peer.getPeerBase()->getConnectionProtocol(), ConnectionProtocol::UDP);
    EXPECT_TRUE(
        rig.listener.logged(L"NimbraPeer: Unknown ConnectionProtocol: 3. Falling back to UDP."));
    // The public setting keeps the value it was given, while the transport peer underneath reports
    // UDP.
    EXPECT_EQ(rig.peer.getConnectionProtocol(), 3);
}

TEST(NimbraPeer, StateTwoWaitsForTheInitResponse)
{
    PublicRig rig(ConnectionProtocol::UDP);
    EXPECT_EQ(rig.peer.getPeerState(), PeerState::DISCONNECTED);
    ASSERT_TRUE(rig.peer.connect(L"127.0.0.1:5055", L"app"));
    EXPECT_EQ(rig.peer.getPeerState(), PeerState::CONNECTING);
    rig.peer.service(); // CONNECT goes out
    // The cast holds because make builds a FakeRudpPeer for UDP.
    auto* udp = static_cast<FakeRudpPeer*>(rig.peer.getPeerBase());
    rudptest::Header h;
    h.peerId = 7;
    h.sentTime = 1000;
    // The challenge is read from the peer, so the datagram carries the value this connection was
    // made with.
    h.challenge = uint32_t(udp->getChallenge());
    // deliver only queues the datagram; the peer sees it in the next service call.
    udp->connection()->deliver(rudptest::plain(h, {rudptest::verify(7)}));
    rig.peer.service();
    // The transport peer is already CONNECTED, but the public state stays one step behind until
    // the init response arrives.
    EXPECT_EQ(udp->getState(), PeerBase::CONNECTED);
    EXPECT_EQ(rig.peer.getPeerState(), PeerState::INITIALIZING_APPLICATION);
    udp->connection()->deliver(rudptest::plain(h, {rudptest::reliable(0, 1, Bytes{0xF3, 0x01})}));
    rig.peer.service();
    EXPECT_EQ(rig.peer.getPeerState(), PeerState::CONNECTED);
    rig.peer.disconnect();
    // disconnect only begins the shutdown of a connected UDP peer, so DISCONNECTED is not expected
    // yet.
    EXPECT_EQ(rig.peer.getPeerState(), PeerState::DISCONNECTING);
}

TEST(NimbraPeer, SettingsAndVitalStatistics)
{
    PublicRig rig(ConnectionProtocol::TCP);
    EXPECT_EQ(rig.peer.getDebugLevel(), Common::DebugLevel::WARNINGS);
    // Level 5 is refused and must leave the old level in place, while 4 is still accepted.
    EXPECT_FALSE(rig.peer.setDebugLevel(5));
    EXPECT_EQ(rig.peer.getDebugLevel(), Common::DebugLevel::WARNINGS);
    EXPECT_TRUE(rig.peer.setDebugLevel(4));
    EXPECT_EQ(rig.peer.getDebugLevel(), 4);
    rig.peer.setDisconnectTimeout(4321);
    EXPECT_EQ(rig.peer.getDisconnectTimeout(), 4321);

    // The reset also switches the statistics on; no other call here enables them.
    rig.peer.resetTrafficStats();
    EXPECT_TRUE(rig.peer.isTrafficStatsEnabled());
    rig.peer.connect(L"127.0.0.1:4530", L"app");
    rig.peer.service(); // the init frame: one control command
    auto* tcp = static_cast<FakeTPeer*>(rig.peer.getPeerBase());
    tcp->connection()->deliver(Bytes{0xF3, 0x01});
    rig.peer.service();
    // The reset and the last receive both happened at 50000 on the fake clock, which now reads
    // 52500. That gives 2500 ms since the last receive and, in whole seconds, 2 elapsed.
    FakeClock::advance(2500);
    JString text;
    rig.peer.vitalStatsToString(text, false);
    EXPECT_EQ(std::wstring(text.cstr()),
              std::wstring(L"Rtt(variance): 300(0). Ms since last receive: 2500. Stats elapsed: "
                           L"2sec. ") +
                  rig.peer.getTrafficStatsGameLevel().toStringVitalStats().cstr());
    rig.peer.vitalStatsToString(text, true);
    const std::wstring full = text.cstr();
    EXPECT_NE(full.find(L"Incoming: " +
                        std::wstring(rig.peer.getTrafficStatsIncoming().toString().cstr()) +
                        L". Outgoing: " +
                        std::wstring(rig.peer.getTrafficStatsOutgoing().toString().cstr())),
              std::wstring::npos);
    // Without a count above zero here, the zero expected after the next reset would prove nothing.
    EXPECT_GT(rig.peer.getTrafficStatsOutgoing().getTotalCommandBytes(), 0);

    rig.peer.resetTrafficStats();
    EXPECT_EQ(rig.peer.getTrafficStatsOutgoing().getTotalCommandBytes(), 0);
    // The clock still reads 52500, so 0 seconds shows that the reset moved the start of the
    // measurement as well.
    rig.peer.vitalStatsToString(text, false);
    EXPECT_NE(std::wstring(text.cstr()).find(L"Stats elapsed: 0sec."), std::wstring::npos);
}

TEST(WebSocketConnect, Addresses)
{
    const SerializationProtocolInfo compact(Common::SerializationProtocol::COMPACT);
    const SerializationProtocolInfo classic(Common::SerializationProtocol::CLASSIC);
    // For a refused address (ok is false) the host, port, secure and path values are fillers that
    // the loop does not compare.
    struct Case {
        const wchar_t* address;
        const wchar_t* pathText;
        const SerializationProtocolInfo* protocol;
        bool ok;
        const wchar_t* host;
        unsigned short port;
        bool secure;
        const wchar_t* path;
    };
    // Without a port, ws gets 9093 and wss 19093. An empty pathText yields the identifier and
    // query, with protocol 1.8 for compact and 1.6 for classic, after any path in the address; a
    // given pathText such as /x replaces all of it. In host:4/a:b only the first colon marks a
    // port. The refused rows have a port above 65535, a port that is no number and an empty host.
    const Case cases[] = {
        {L"wss://host:19090", L"", &compact, true, L"host", 19090, true,
         L"/identifier?protocol=1.8&libid=17&libversion=5.0.6.0"},
        {L"ws://host:9090", L"", &classic, true, L"host", 9090, false,
         L"/identifier?protocol=1.6&libid=17&libversion=5.0.6.0"},
        {L"ws://host", L"", &compact, true, L"host", 9093, false,
         L"/identifier?protocol=1.8&libid=17&libversion=5.0.6.0"},
        {L"wss://host", L"/x", &compact, true, L"host", 19093, true, L"/x"},
        {L"wss://host/path", L"", &compact, true, L"host", 19093, true,
         L"/path/identifier?protocol=1.8&libid=17&libversion=5.0.6.0"},
        {L"wss://host:4/a:b", L"", &compact, true, L"host", 4, true,
         L"/a:b/identifier?protocol=1.8&libid=17&libversion=5.0.6.0"},
        {L"ws://host:99999", L"", &compact, false, L"", 0, false, L""},
        {L"ws://host:x1", L"", &compact, false, L"", 0, false, L""},
        {L"ws://:9090", L"", &compact, false, L"", 0, false, L""},
    };
    for (const Case& c : cases) {
        WebSocketConnect::Target t;
        const bool ok =
            WebSocketConnect::parseAddress(c.address, L"identifier", c.pathText, *c.protocol, t);
        EXPECT_EQ(ok, c.ok) << c.address;
        // EXPECT_EQ does not end the test, so a wrong result also gets here. The target is
        // compared only when parsing succeeded and was meant to.
        if (!ok || !c.ok)
            continue;
        EXPECT_EQ(std::wstring(t.host.cstr()), c.host) << c.address;
        EXPECT_EQ(t.port, c.port) << c.address;
        EXPECT_EQ(t.secure, c.secure) << c.address;
        EXPECT_EQ(std::wstring(t.path.cstr()), c.path) << c.address;
    }
}

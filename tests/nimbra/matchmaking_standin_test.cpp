// The stand-in's matchmaking servers under Wine, driven by the public peer
// hop by hop as a matchmaking client goes: the name server (regions, the
// secret, the datagram key, the master's address), the master server (the
// secret as connect data or in operation 230, a lobby, a room handed out)
// and the game server (two players in a room, the join event, a relayed
// event, leaving), on every transport.

#include <chrono>
#include <functional>
#include <thread>

#include "Common/Dictionary.h"
#include "Nimbra/NimbraPeer.h"
#include "standin_client.h"
#include "test_certificate.h"

using namespace nimbratest;
using Common::Hashtable;
using Common::ValueObject;

namespace {

struct HopListener : NimbraListener {
    std::vector<int> statuses;
    std::vector<OperationResponse> responses;
    std::vector<EventData> events;
    std::vector<std::wstring> lines;
    void logOutput(int, const JString& line) override { lines.emplace_back(line.cstr()); }
    void onStatusChanged(int status) override { statuses.push_back(status); }
    void onOperationResponse(const OperationResponse& r) override { responses.push_back(r); }
    void onEvent(const EventData& e) override { events.push_back(e); }
    void onMessage(const Object&) override {}
    void onRawMessage(const nByte*, int) override {}
};

JString appIdWithoutDashes()
{
    return JString(standin::kDefaultAppId).replace(L"-", L"");
}

struct Hopper {
    HopListener listener;
    NimbraPeer peer;

    explicit Hopper(nByte protocol) : peer(listener, protocol) {}

    bool serviceUntil(const std::function<bool()>& done, int seconds = 20)
    {
        return servicePeerUntil(peer, done, seconds);
    }
    void dump()
    {
        for (const std::wstring& line : listener.lines)
            std::printf("[          ] %ls\n", line.c_str());
    }
    bool connect(const JString& address, const Object& data = Object())
    {
        if (!peer.connect(address, appIdWithoutDashes(), data))
            return false;
        const bool done = serviceUntil([&] {
            return peer.getPeerState() == PeerState::CONNECTED ||
                   peer.getPeerState() == PeerState::DISCONNECTED;
        });
        if (!done || peer.getPeerState() != PeerState::CONNECTED)
            dump();
        return done && peer.getPeerState() == PeerState::CONNECTED;
    }
    bool exchangeKeys()
    {
        return peer.establishEncryption() &&
               serviceUntil([&] { return has(StatusCode::ENCRYPTION_ESTABLISHED); });
    }
    bool has(int status) const
    {
        return std::find(listener.statuses.begin(), listener.statuses.end(), status) !=
               listener.statuses.end();
    }
    // The answer to the request; with code 0 the first response the server
    // sent unasked (it may have come with the connect).
    OperationResponse call(nByte code, const Parameters& parameters, bool encrypt = false)
    {
        const size_t before = code ? listener.responses.size() : 0;
        if (code && !peer.opCustom(OperationRequest(code, parameters), true, 0, encrypt))
            return OperationResponse(code, -999, JString(L"not sent"));
        if (!serviceUntil([&] { return listener.responses.size() > before; })) {
            dump();
            return OperationResponse(code, -998, JString(L"no answer"));
        }
        return listener.responses[before];
    }
    bool disconnect()
    {
        peer.disconnect();
        return serviceUntil([&] { return peer.getPeerState() == PeerState::DISCONNECTED; });
    }
};

JString text(const OperationResponse& r, nByte code)
{
    return ValueObject<JString>(r.getParameters().getValue(code)).getDataCopy();
}

int number(const Object* value)
{
    return ValueObject<int>(value).getDataCopy();
}

Parameters authentication(nByte mode, nByte protocol)
{
    Parameters p;
    p.put(224, ValueObject<JString>(JString(standin::kDefaultAppId)));
    p.put(220, ValueObject<JString>(JString(L"1.0")));
    p.put(210, ValueObject<JString>(JString(L"eu")));
    p.put(193, ValueObject<nByte>(mode));
    p.put(195, ValueObject<nByte>(protocol));
    return p;
}

Parameters room(const wchar_t* name, nByte joinMode = 0)
{
    Parameters p;
    p.put(255, ValueObject<JString>(JString(name)));
    Hashtable properties;
    properties.put(nByte(255), nByte(2));
    properties.put(nByte(244), nByte(3));
    p.put(248, ValueObject<Hashtable>(properties));
    if (joinMode)
        p.put(215, ValueObject<nByte>(joinMode));
    return p;
}

// What the name server gave: the secret, the key (datagram encryption) and
// the master server's address.
struct Ticket {
    JString secret;
    Bytes key;
    JString master;
};

// A client of a master or game server: connects with the secret as connect
// data (the server answers 230 unasked), or, over WebSocket, exchanges keys
// and authenticates with operation 230.
std::unique_ptr<Hopper> enter(nByte protocol, const Ticket& ticket, const JString& address)
{
    auto client = std::make_unique<Hopper>(protocol);
    if (!ticket.key.empty())
        client->peer.initDatagramEncryption(
            Common::JVector<nByte>(ticket.key.data(), unsigned(ticket.key.size())));
    const bool websocket =
        protocol == ConnectionProtocol::WS || protocol == ConnectionProtocol::WSS;
    EXPECT_TRUE(client->connect(address, websocket ? Object()
                                                   : Object(ValueObject<JString>(ticket.secret))));
    Parameters secret;
    secret.put(221, ValueObject<JString>(ticket.secret));
    if (websocket) {
        EXPECT_TRUE(client->exchangeKeys());
    }
    const OperationResponse r = client->call(websocket ? 230 : 0, secret);
    EXPECT_EQ(r.getOperationCode(), 230);
    EXPECT_EQ(r.getReturnCode(), 0) << r.getDebugMessage().cstr();
    return client;
}

void hopThroughTheService(nByte protocol, bool datagramEncryption)
{
    // Name server: the game's path goes there over WSS; the others over their
    // own transport after a key exchange.
    const nByte nameProtocol = datagramEncryption ? nByte(ConnectionProtocol::WSS) : protocol;
    const char* kinds[] = {"udp", "tcp", "", "", "ws", "wss"};
    const std::string kind = kinds[nameProtocol];
    Hopper name(nameProtocol);
    ASSERT_TRUE(name.connect(Standin::get().address("name-" + kind)));
    const bool secure = nameProtocol == ConnectionProtocol::WSS;
    if (!secure) {
        ASSERT_TRUE(name.exchangeKeys());
    }
    Parameters app;
    app.put(224, ValueObject<JString>(JString(standin::kDefaultAppId)));
    OperationResponse r = name.call(220, app, !secure);
    ASSERT_EQ(r.getReturnCode(), 0) << r.getDebugMessage().cstr();
    EXPECT_EQ(ValueObject<JString*>(r.getParameters().getValue(210)).getSizes()[0], 2);
    const bool once = protocol == ConnectionProtocol::UDP || protocol == ConnectionProtocol::TCP;
    r = once ? name.call(231, authentication(datagramEncryption ? 13 : 0, protocol), !secure)
             : name.call(230, authentication(0, 0), !secure);
    ASSERT_EQ(r.getReturnCode(), 0) << r.getDebugMessage().cstr();
    Ticket ticket{text(r, 221), {}, text(r, 230)};
    EXPECT_EQ(text(r, 196), JString(L"standin"));
    const auto encryption =
        ValueObject<Common::Dictionary<nByte, Object>>(r.getParameters().getValue(192))
            .getDataCopy();
    if (const Object* key = encryption.getValue(1))
        ticket.key.assign(static_cast<const nByte*>(key->getData()),
                          static_cast<const nByte*>(key->getData()) + key->getSizes()[0]);
    EXPECT_EQ(ticket.key.size(), datagramEncryption ? 32u : 0u);
    ASSERT_TRUE(name.disconnect());

    // Master server: the default lobby, a room handed out.
    auto master = enter(protocol, ticket, ticket.master);
    EXPECT_EQ(master->call(229, Parameters()).getReturnCode(), 0);
    r = master->call(227, room(L"hops"));
    ASSERT_EQ(r.getReturnCode(), 0);
    const JString game = text(r, 230);
    EXPECT_EQ(master->call(227, room(L"hops")).getReturnCode(), standin::ReturnCode::ROOM_EXISTS);
    ASSERT_TRUE(master->disconnect());

    // Game server: the room, a second player, an event to the first, leaving.
    auto first = enter(protocol, ticket, game);
    r = first->call(227, room(L"hops"));
    ASSERT_EQ(r.getReturnCode(), 0) << r.getDebugMessage().cstr();
    EXPECT_EQ(number(r.getParameters().getValue(254)), 1);
    auto second = enter(protocol, ticket, game);
    r = second->call(226, room(L"hops"));
    ASSERT_EQ(r.getReturnCode(), 0);
    EXPECT_EQ(number(r.getParameters().getValue(254)), 2);
    ASSERT_TRUE(first->serviceUntil([&] { return first->listener.events.size() >= 1; }));
    EXPECT_EQ(first->listener.events[0].getCode(), 255);

    Parameters raise;
    const Bytes payload{9, 8, 7};
    raise.put(245, ValueObject<const nByte*>(payload.data(), 3));
    raise.put(244, ValueObject<nByte>(220));
    const int target = 1;
    raise.put(252, ValueObject<const int*>(&target, 1));
    ASSERT_TRUE(second->peer.opCustom(OperationRequest(253, raise), true, 0));
    // The sender's service sends it.
    ASSERT_TRUE(first->serviceUntil([&] {
        second->peer.service();
        return first->listener.events.size() >= 2;
    }));
    EXPECT_EQ(first->listener.events[1].getCode(), 220);
    EXPECT_EQ(number(first->listener.events[1].getParameters().getValue(254)), 2);

    EXPECT_EQ(second->call(254, Parameters()).getReturnCode(), 0);
    ASSERT_TRUE(first->serviceUntil([&] { return first->listener.events.size() >= 3; }));
    EXPECT_EQ(first->listener.events[2].getCode(), 254);
    EXPECT_EQ(number(first->listener.events[2].getParameters().getValue(203)), 1);
    ASSERT_TRUE(second->disconnect());
    ASSERT_TRUE(first->disconnect());
}

} // namespace

TEST(MatchmakingStandin, HopsThroughTheServiceOnEveryTransport)
{
    REQUIRE_STANDIN();
    ASSERT_TRUE(installStandinCertificate(Standin::get().dir));
    const std::pair<nByte, bool> paths[] = {{ConnectionProtocol::UDP, true},
                                            {ConnectionProtocol::UDP, false},
                                            {ConnectionProtocol::TCP, false},
                                            {ConnectionProtocol::WS, false},
                                            {ConnectionProtocol::WSS, false}};
    for (const auto& [protocol, datagramEncryption] : paths) {
        SCOPED_TRACE(std::to_string(protocol) + (datagramEncryption ? " encrypted" : ""));
        hopThroughTheService(protocol, datagramEncryption);
    }
}

TEST(MatchmakingStandin, AnUnknownSecretIsRefused)
{
    REQUIRE_STANDIN();
    Hopper master(ConnectionProtocol::UDP);
    ASSERT_TRUE(master.connect(Standin::get().address("master-udp"),
                               Object(ValueObject<JString>(JString(L"made-up")))));
    const OperationResponse r = master.call(0, Parameters());
    EXPECT_EQ(r.getOperationCode(), 230);
    EXPECT_EQ(r.getReturnCode(), standin::ReturnCode::INVALID_AUTHENTICATION);
    EXPECT_EQ(master.call(229, Parameters()).getReturnCode(), standin::ReturnCode::NOT_ALLOWED);
}

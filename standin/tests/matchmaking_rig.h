/*
 * Runs the matchmaking service in memory and lets tests talk to it as clients. A request is
 * serialized by the client's peer, handed straight to a message link and answered into a recording
 * transport, from which the same peer decodes it when a test asks for responses or events.
 * ServiceRig sets up the servers and makes clients for them by name. It has to outlive its
 * clients, whose links refer to its roles.
 */
#pragma once
// The stand-in's matchmaking servers without sockets: each client is a
// message link on a recording transport; the client library's peer core
// writes the requests and reads the answers.

#include <map>
#include <memory>
#include <string>

#include "Common/ValueObject.h"
#include "matchmaking_service.h"
#include "standin_rig.h"

namespace standintest {

using Common::Hashtable;
using Common::ValueObject;
using standin::ListenerOptions;

const char* const kAppId = "11111111-2222-3333-4444-555555555555";

struct RecordingTransport : standin::MessageTransport {
    std::vector<Bytes> messages;
    int wakes = 0;
    bool disconnected = false;
    void sendMessage(const uint8_t* data, int size, uint8_t, bool) override
    {
        // Copied, so the record does not depend on the caller's buffer. Channel and reliability
        // are not recorded.
        messages.emplace_back(data, data + size);
    }
    // Only sets a flag: the link stays usable, and a test can look at what was sent before the
    // end.
    void disconnect(int) override { disconnected = true; }
    std::string describe() const override { return "test client"; }
    void wake() override { ++wakes; }
};

// One client of one server.
struct TestClient {
    // Declared before the link that writes to it, so it is destroyed after it.
    RecordingTransport transport;
    std::unique_ptr<standin::MessageLink> link;
    PeerRig codec;
    size_t read = 0;

    // WebSocket kinds are accepted without an init request. For the others the peer writes one,
    // and the link gets it as its first message, connect data included.
    TestClient(standin::Role& role, ListenerOptions::Kind kind,
               const Object& connectData = Object())
    {
        link = std::make_unique<standin::MessageLink>(transport, role);
        if (kind == ListenerOptions::WSS || kind == ListenerOptions::WS) {
            link->acceptWithoutInit(1);
        } else {
            codec.peer->connect(L"127.0.0.1:5055", L"app", connectData);
            codec.peer->serviceBasic();
            const Bytes init = bytesOf(codec.peer->getInitRequest());
            link->onMessage(init.data(), int(init.size()), 0, true);
        }
        // A handmade init response makes the peer ready to read, and what its listener recorded of
        // that is cleared. The server's own init response is message 0 and is skipped by starting
        // at 1, so an unasked answer to the connect data is still there for responses().
        codec.peer->receive(Bytes{0xF3, 0x01});
        codec.listener.clear();
        read = 1; // the init response
    }
    void send(nByte code, const Parameters& parameters, uint8_t channel = 0)
    {
        nByte* data = nullptr;
        int size = 0;
        codec.peer->serializeOperation(OperationRequest(code, parameters), &data, &size, false,
                                       MessageType::OPERATION);
        link->onMessage(data, size, channel, true);
        // The serializer allocates the buffer and this method frees it, so the bytes are valid
        // only during onMessage().
        Common::MemoryManagement::deallocateArray(data);
    }
    // Everything sent to the client since the last look, read by its peer.
    void receive()
    {
        // The index is kept between calls, so each message is decoded once. Responses and events
        // are decoded together: asking for one kind leaves the other in the listener's records.
        for (; read < transport.messages.size(); ++read)
            codec.peer->receive(transport.messages[read]);
    }
    std::vector<OperationResponse> responses()
    {
        receive();
        std::vector<OperationResponse> out = codec.listener.responseRecords;
        codec.listener.responseRecords.clear();
        return out;
    }
    std::vector<EventData> events()
    {
        receive();
        std::vector<EventData> out = codec.listener.eventRecords;
        codec.listener.eventRecords.clear();
        return out;
    }
    // An answer left unread from an earlier send() counts as well, so the result is then -999
    // although this request was answered.
    OperationResponse call(nByte code, const Parameters& parameters)
    {
        send(code, parameters);
        std::vector<OperationResponse> r = responses();
        // Not exactly one answer: a code no server gives.
        return r.size() == 1 ? r.back() : OperationResponse(code, -999, JString(L"not one answer"));
    }
};

// A service with a name server, masters and game servers of several kinds.
struct ServiceRig {
    // Declared before the service, so it exists before the service is built and until after it is
    // gone.
    FakeClock clock{5000};
    standin::MatchmakingService service{kAppId};
    std::map<std::string, standin::Role*> roles;
    std::map<std::string, int> ports;

    // The ports are never opened; they only appear in the addresses that the servers hand out,
    // which the tests compare. There is no plain WebSocket server and no WSS game server.
    ServiceRig()
    {
        standin::setQuiet(true);
        add("name-udp", ListenerOptions::RELIABLE_UDP, ListenerOptions::NAME, 7000);
        add("name-wss", ListenerOptions::WSS, ListenerOptions::NAME, 7001);
        add("master-udp", ListenerOptions::RELIABLE_UDP, ListenerOptions::MASTER, 7002);
        add("master-enc", ListenerOptions::RELIABLE_UDP, ListenerOptions::MASTER, 7003, true);
        add("master-tcp", ListenerOptions::TCP, ListenerOptions::MASTER, 7004);
        add("master-wss", ListenerOptions::WSS, ListenerOptions::MASTER, 7005);
        add("game-udp", ListenerOptions::RELIABLE_UDP, ListenerOptions::GAME, 7006);
        add("game-enc", ListenerOptions::RELIABLE_UDP, ListenerOptions::GAME, 7007, true);
        add("game-tcp", ListenerOptions::TCP, ListenerOptions::GAME, 7008);
    }
    void add(const std::string& name, ListenerOptions::Kind kind, ListenerOptions::Server server,
             int port, bool encrypted = false)
    {
        ListenerOptions o;
        o.name = name;
        o.kind = kind;
        o.server = server;
        if (encrypted)
            o.key = keyBytes();
        standin::Role& role = service.addServer(o);
        service.setPort(role, port);
        // A pointer that is not owned: the role belongs to the service.
        roles[name] = &role;
    }
    std::unique_ptr<TestClient> client(const std::string& server,
                                       const Object& connectData = Object())
    {
        // The kind is taken from the name. TCP servers get RELIABLE_UDP too, which makes no
        // difference here, as it only decides whether an init request is sent. An unknown name
        // makes at() throw.
        const ListenerOptions::Kind kind = server.find("wss") != std::string::npos
                                               ? ListenerOptions::WSS
                                               : ListenerOptions::RELIABLE_UDP;
        return std::make_unique<TestClient>(*roles.at(server), kind, connectData);
    }
    // An authenticated client of a master or game server.
    std::unique_ptr<TestClient> authenticated(const std::string& server)
    {
        // Draws a new secret and sends it as connect data. The result is null unless precisely one
        // answer came and it reports success, so callers check it before use.
        auto c = client(server, Object(ValueObject<JString>(service.issueSecret())));
        const std::vector<OperationResponse> r = c->responses();
        return r.size() == 1 && r[0].getReturnCode() == 0 ? std::move(c) : nullptr;
    }

    static Parameters authenticateOnce(nByte mode, nByte protocol = 0, const char* app = kAppId,
                                       const wchar_t* region = L"eu")
    {
        Parameters p;
        p.put(224, ValueObject<JString>(JString(app)));
        p.put(220, ValueObject<JString>(JString(L"1.0")));
        p.put(210, ValueObject<JString>(JString(region)));
        p.put(193, ValueObject<nByte>(mode));
        p.put(195, ValueObject<nByte>(protocol));
        return p;
    }
};

} // namespace standintest

// Operation requests of any code and parameters into the stand-in's name,
// master and game servers, from five clients at once (one on the name
// server, one on a master server, three authenticated on a game server). The
// input is a row of requests: a byte picks the client, a 16-bit length the
// body (code, parameters) that follows. Whatever comes in, every message a
// server sends reads back whole with the client library's reader, and once
// the clients are gone no player is left in any room.

#include "fuzz_support.h"

#include "tests/matchmaking_rig.h"

using namespace standintest;

namespace {

constexpr int kClients = 5;
const char* const kServers[kClients] = {"name-wss", "master-udp", "game-udp", "game-udp",
                                        "game-udp"};

// A request as its body, without the two bytes of the message header.
FuzzBytes body(TestClient& writer, nByte code, const Parameters& parameters)
{
    nByte* data = nullptr;
    int size = 0;
    writer.codec.peer->serializeOperation(OperationRequest(code, parameters), &data, &size, false,
                                          MessageType::OPERATION);
    FuzzBytes out(data + 2, data + size);
    Common::MemoryManagement::deallocateArray(data);
    return out;
}

Parameters roomOf(const wchar_t* name, nByte joinMode)
{
    Parameters p;
    p.put(255, ValueObject<JString>(JString(name)));
    Hashtable room;
    room.put(nByte(255), nByte(2));
    room.put(nByte(244), nByte(3));
    p.put(248, ValueObject<Hashtable>(room));
    p.put(215, ValueObject<nByte>(joinMode));
    return p;
}

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    ServiceRig rig;
    auto writer = rig.client("name-wss");
    Parameters app = ServiceRig::authenticateOnce(13);
    Parameters lobby;
    lobby.put(213, ValueObject<JString>(JString(L"RandomLobby")));
    Parameters random;
    random.put(215, ValueObject<nByte>(1));
    Parameters props;
    Hashtable changes;
    changes.put(JString(L"k"), 3);
    props.put(251, ValueObject<Hashtable>(changes));
    props.put(254, ValueObject<int>(2));
    Parameters raise;
    const int targets[] = {1, 2};
    raise.put(244, ValueObject<nByte>(220));
    raise.put(245, ValueObject<const int*>(targets, 2));
    raise.put(252, ValueObject<const int*>(targets, 2));
    const std::vector<std::pair<int, FuzzBytes>> steps = {
        {0, body(*writer, 220, app)},
        {0, body(*writer, 231, app)},
        {1, body(*writer, 229, lobby)},
        {1, body(*writer, 225, random)},
        {1, body(*writer, 227, roomOf(L"m", 0))},
        {2, body(*writer, 227, roomOf(L"r", 0))},
        {3, body(*writer, 226, roomOf(L"r", 1))},
        {4, body(*writer, 226, roomOf(L"r", 0))},
        {3, body(*writer, 252, props)},
        {2, body(*writer, 253, raise)},
        {2, body(*writer, 254, Parameters())},
    };
    FuzzBytes all;
    for (size_t i = 0; i < steps.size(); ++i) {
        FuzzBytes one{uint8_t(steps[i].first)};
        fuzzPutU16(one, uint16_t(steps[i].second.size()));
        one.insert(one.end(), steps[i].second.begin(), steps[i].second.end());
        seeds.add("step_" + std::to_string(i), one);
        all.insert(all.end(), one.begin(), one.end());
    }
    seeds.add("all_steps", all);
}

namespace {

// The service with its five clients signed in, made once: the nine servers
// and the clients' connections and sign-ins cost far more than an input.
// Every input starts from the state taken here.
struct Kept {
    ServiceRig rig;
    std::unique_ptr<TestClient> clients[kClients];
    standin::MatchmakingService::State service;
    standin::MessageLink::State links[kClients];
    int peerStates[kClients] = {};

    Kept()
    {
        for (int i = 0; i < kClients; ++i) {
            clients[i] = i == 0 ? rig.client(kServers[i]) : rig.authenticated(kServers[i]);
            FUZZ_CHECK(clients[i] != nullptr);
            TestClient& c = *clients[i];
            c.codec.listener.keepLines = false;
            c.codec.listener.keepRecords = false; // counted only
            c.receive();
            c.transport.messages.clear();
            c.read = 0;
            links[i] = c.link->state();
            peerStates[i] = c.codec.peer->getState();
        }
        service = rig.service.state();
    }
    // Back to the state taken above. A client's own peer keeps nothing of
    // what the servers answer (a key exchange it did not start fails, a ping
    // answer is only counted), but a status report is cleared; a peer that
    // changed its state needs new clients (false).
    bool restore()
    {
        bool same = true;
        for (int i = 0; i < kClients; ++i) {
            TestClient& c = *clients[i];
            same = same && c.codec.peer->getState() == peerStates[i];
            c.codec.listener.statuses.clear();
            c.link->restore(links[i]);
            c.transport.messages.clear();
            c.transport.disconnected = false;
            c.read = 0;
        }
        rig.service.restore(service);
        return same;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzKept<Kept> kept;
    Kept& k = kept.get([] { return std::make_unique<Kept>(); });
    std::unique_ptr<TestClient>* clients = k.clients;
    while (size > 0) {
        TestClient& client = *clients[fuzzTakeU8(data, size) % kClients];
        const size_t length = std::min<size_t>(fuzzTakeU16(data, size), size);
        FuzzBytes message{0xF3, 0x02};
        message.insert(message.end(), data, data + length);
        data += length;
        size -= length;
        client.link->onMessage(message.data(), int(message.size()), 0, true);
    }
    // Every answer and event reads back as one message.
    for (int i = 0; i < kClients; ++i) {
        TestClient& c = *clients[i];
        for (; c.read < c.transport.messages.size(); ++c.read) {
            const int before = c.codec.listener.dispatchCount;
            c.codec.peer->receive(c.transport.messages[c.read]);
            FUZZ_CHECK(c.codec.listener.dispatchCount == before + 1);
        }
    }
    // The clients go, as they would at the input's end, and leave no player
    // behind; then everything is put back for the next input.
    for (int i = 0; i < kClients; ++i)
        clients[i]->link->onDisconnect();
    FUZZ_CHECK(k.rig.service.playerCount() == 0);
    if (!k.restore())
        kept.drop();
    return 0;
}

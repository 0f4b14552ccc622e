// Server messages into the matchmaking client: bytes read as CompactProtocol
// operation responses and events by the transport core's reader and handed
// to a client on a scripted peer, in a state the first input byte picks
// (created, on the name server, in the lobby of a master server, in a room
// of a game server with a puncher). Then come messages, each a kind byte
// (response, event, direct-message bytes, status code) and a 16-bit length.
// Whatever comes, every direct message reaches the listener once (as a value
// or null), and once the client is gone the library's pools hold no block
// more than before it was made.

#include "fuzz_support.h"

#include "matchmaking/client_support.h"
#include "matchmaking/pool_blocks.h"
#include "nimbra/nimbra_support.h"

using namespace clienttest;
namespace C = Corvane::Common;

namespace {

enum Kind : uint8_t { RESPONSE, EVENT, DIRECT, STATUS, KIND_COUNT };
enum Start : uint8_t { CREATED, ON_NAME_SERVER, IN_LOBBY, IN_ROOM, START_COUNT };

OperationResponse response(nByte code, const Parameters& parameters = Parameters(),
                           short returnCode = 0)
{
    return OperationResponse(code, returnCode, JString(), parameters);
}

// Leads the client along the game's path to the state asked for.
void reach(TestClient& client, Start start)
{
    if (start == CREATED)
        return;
    client.connect(ConnectOptions(AuthenticationValues(), L"fuzz", L"10.0.0.1", 0, true));
    client.onStatusChanged(Nimbra::StatusCode::CONNECTED);
    if (start == ON_NAME_SERVER)
        return;
    Parameters auth;
    auth.put(221, C::ValueObject<JString>(JString(L"secret")));
    auth.put(230, C::ValueObject<JString>(JString(L"10.0.0.2:5055")));
    client.onOperationResponse(response(231, auth));
    client.onStatusChanged(Nimbra::StatusCode::DISCONNECTED);
    client.onStatusChanged(Nimbra::StatusCode::CONNECTED);
    client.onOperationResponse(response(230));
    client.onOperationResponse(response(229));
    if (start == IN_LOBBY)
        return;
    client.opJoinOrCreateRoom(L"room", RoomOptions(true, true, 2).setDirectMode(3));
    Parameters master;
    master.put(230, C::ValueObject<JString>(JString(L"10.0.0.3:5056")));
    client.onOperationResponse(response(226, master));
    client.onStatusChanged(Nimbra::StatusCode::DISCONNECTED);
    client.onStatusChanged(Nimbra::StatusCode::CONNECTED);
    client.onOperationResponse(response(230));
    Parameters joined;
    const int players[] = {1, 2};
    joined.put(254, C::ValueObject<int>(1));
    joined.put(252, C::ValueObject<const int*>(players, 2));
    Hashtable room;
    room.put(nByte(244), nByte(3));
    joined.put(248, C::ValueObject<Hashtable>(room));
    client.onOperationResponse(response(226, joined));
}

// A message as the transport core writes its frame: magic byte and type.
nimbratest::Bytes framed(nByte type, const uint8_t* data, size_t size)
{
    nimbratest::Bytes message{0xF3, type};
    message.insert(message.end(), data, data + size);
    return message;
}

FuzzBytes body(bool event, nByte code, const Parameters& p)
{
    // The server's forms, written the way the stand-in writes them: the
    // client's serialiser for the values, the frame by hand.
    C::Serializer s(C::SerializationProtocol::COMPACT);
    C::Helpers::SerializerImplementation& w = s.getImplementation();
    w.ensureCapacity(4);
    w.writeByte(code);
    if (!event) {
        w.writeByte(0);
        w.writeByte(0);
        w.push(Object(), true);
    }
    w.ensureCapacity(1);
    w.writeByte(nByte(p.getSize()));
    const Hashtable& table = p.getHashtable();
    for (unsigned i = 0; i < table.getSize(); ++i) {
        w.push(table.getKeys()[i], false);
        w.push(table[i], true);
    }
    return FuzzBytes(s.getData(), s.getData() + s.getSize());
}

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    Parameters join;
    const int players[] = {1, 2, 3};
    join.put(254, C::ValueObject<int>(3));
    join.put(252, C::ValueObject<const int*>(players, 3));
    Parameters leave;
    leave.put(254, C::ValueObject<int>(2));
    leave.put(203, C::ValueObject<int>(3));
    Parameters relay;
    const nByte bytes[] = {1, 2, 3};
    relay.put(254, C::ValueObject<int>(2));
    relay.put(245, C::ValueObject<const nByte*>(bytes, 3));
    Parameters regions;
    const JString names[] = {L"eu", L"us/x"};
    regions.put(210, C::ValueObject<const JString*>(names, 2));
    regions.put(230, C::ValueObject<const JString*>(names, 2));
    struct Step {
        Kind kind;
        FuzzBytes bytes;
    };
    const std::vector<std::pair<Start, std::vector<Step>>> cases = {
        {ON_NAME_SERVER, {{RESPONSE, body(false, 220, regions)}}},
        {IN_LOBBY, {{RESPONSE, body(false, 228, Parameters())}}},
        {IN_ROOM,
         {{EVENT, body(true, 255, join)},
          {EVENT, body(true, 220, relay)},
          {EVENT, body(true, 254, leave)},
          {DIRECT, {0x14, 0x00}},
          {RESPONSE, body(false, 254, Parameters())},
          {STATUS, {0x01, 0x04}}}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        FuzzBytes input{uint8_t(cases[c].first)};
        for (const Step& s : cases[c].second) {
            input.push_back(s.kind);
            fuzzPutU16(input, uint16_t(s.bytes.size()));
            input.insert(input.end(), s.bytes.begin(), s.bytes.end());
        }
        seeds.add("path_" + std::to_string(c), input);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const long long blocksBefore = livePoolBlocks();
    {
        const Start start = Start(fuzzTakeU8(data, size) % START_COUNT);
        RecordingListener listener;
        TestClient client(listener, ClientConstructOptions(0, true, 1, false, 1));
        client.setDebugLevel(0);
        reach(client, start);
        // The transport core's reader, dispatching to the client.
        nimbratest::FakeNetwork network;
        Nimbra::Internal::PeerData peerData(&client, C::SerializationProtocol::COMPACT);
        C::Logger logger{C::DebugLevel::ERRORS};
        auto* reader =
            C::MemoryManagement::allocateObject<nimbratest::TestPeer>(&peerData, &logger, network);
        while (size > 0) {
            const Kind kind = Kind(fuzzTakeU8(data, size) % KIND_COUNT);
            const size_t length = std::min<size_t>(fuzzTakeU16(data, size), size);
            const uint8_t* part = data;
            data += length;
            size -= length;
            if (kind == RESPONSE || kind == EVENT) {
                reader->receive(framed(kind == RESPONSE ? 3 : 4, part, length));
            } else if (kind == DIRECT) {
                const size_t before = listener.calls.size();
                client.getPuncherClient().onReceiveDirect(std::vector<nByte>(part, part + length),
                                                          2, length % 2 == 1);
                FUZZ_CHECK(listener.calls.size() == before + 1);
                FUZZ_CHECK(listener.lastCall().rfind(L"onDirectMessage 2 ", 0) == 0);
            } else if (length >= 2) {
                client.onStatusChanged(int(part[0]) << 8 | part[1]);
            }
        }
        reader->release();
    }
    FUZZ_CHECK(livePoolBlocks() == blocksBefore);
    return 0;
}

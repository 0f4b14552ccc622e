// Seeded random responses, events, status codes and operations into the
// client in every state: nothing crashes, every room and player record is
// freed, and direct-message bytes reach the application as a value or null.

#include <gtest/gtest.h>

#include <set>

#include "client_support.h"
#include "common/serial_support.h"
#include "loop_counts.h"
#include "pool_blocks.h"

using namespace clienttest;
namespace CS = ClientState;

namespace {

// What servers send, shaped as the client reads it most of the time and as
// anything at all the rest.
class DamagedServer {
public:
    // All random choices of the run come from this one seeded generator, so adding or removing a
    // single draw changes the traffic of all later steps.
    explicit DamagedServer(std::uint32_t seed) : values(seed, 1) {}

    serialtest::ValueGenerator values;

    int pick(int n) { return values.pick(n); }
    // The array size is deduced, so the index always fits. A value listed several times is drawn
    // more often, which the tables in the test use as weights.
    template <class T, size_t N> T pickOf(const T (&items)[N]) { return items[pick(int(N))]; }

    // Just four different names, n0 to n3, so that rooms, regions and property keys often repeat
    // and hit existing entries.
    JString name() { return JString::format(L"n%d", pick(4)); }
    Object names()
    {
        std::vector<JString> out(size_t(pick(4)));
        for (JString& s : out)
            s = name();
        // Zero entries give an empty Object and not an array of size 0, so the client also meets a
        // parameter that is present but has no usable type.
        return out.empty() ? Object()
                           : Object(Common::ValueObject<JString*>(out.data(), int(out.size())));
    }
    Object ints()
    {
        std::vector<int> out(size_t(pick(5)));
        for (int& n : out)
            n = pick(5) - 1;
        // Up to four numbers from -1 to 3, so lists contain duplicates as well as zero and
        // negative player numbers.
        return out.empty() ? Object()
                           : Object(Common::ValueObject<int*>(out.data(), int(out.size())));
    }
    Object bytes()
    {
        std::vector<nByte> out(size_t(pick(40)));
        for (nByte& b : out)
            b = nByte(pick(256));
        if (!out.empty() && pick(2))
            out[0] = 3; // the puncher's user-data marker
        return out.empty() ? Object()
                           : Object(Common::ValueObject<nByte*>(out.data(), int(out.size())));
    }
    Hashtable properties()
    {
        Hashtable t;
        const nByte known[] = {244, 248, 251, 252, 253, 254, 255};
        for (int i = pick(5); i > 0; --i) {
            // Half of the keys are bytes from the known list, the rest are names. A known key gets
            // an arbitrary value half of the time and a small int otherwise, so its type is often
            // wrong.
            if (pick(2))
                t.put(Common::makeKeyObject(pickOf(known)),
                      pick(2) ? values.value(1) : Object(Common::ValueObject<int>(pick(4))));
            else
                t.put(Common::makeKeyObject(name()), values.value(1));
        }
        return t;
    }
    Hashtable tableOf(bool intKeys)
    {
        Hashtable t;
        for (int i = pick(4); i > 0; --i) {
            Object key = intKeys ? Object(Common::ValueObject<int>(pick(5)))
                                 : Object(Common::ValueObject<JString>(name()));
            // Three entries in four hold a property table, as the client expects; the fourth holds
            // any value at all.
            t.put(key,
                  pick(4) ? Object(Common::ValueObject<Hashtable>(properties())) : values.value(1));
        }
        return t;
    }
    Object typed(nByte key)
    {
        // Groups the parameter keys by the type that the client reads from them. Several groups
        // still give a wrong shape at times: a text key yields a list of names one time in three.
        switch (key) {
        case 221:
        case 225:
        case 202:
        case 196:
        case 255:
        case 209:
        case 230:
            return pick(3) ? Object(Common::ValueObject<JString>(name())) : names();
        case 210:
        case 213:
        case 2:
            return names();
        case 254:
        case 207:
        case 229:
        case 228:
        case 227:
        case 203:
        case 253:
        case 205:
            return pick(3) ? Object(Common::ValueObject<int>(pick(5) - 1)) : ints();
        case 252:
            return ints();
        case 233:
            return Common::ValueObject<bool>(pick(2) != 0);
        case 1: {
            const bool flags[] = {true, false, true};
            // The length runs from 0 to 3 and so stays within the three flags, and unlike the
            // lists above this array can have size 0.
            return Common::ValueObject<bool*>(flags, pick(4));
        }
        case 212:
        case 245:
            return bytes();
        case 248:
        case 251:
            return Common::ValueObject<Hashtable>(properties());
        case 249:
            return Common::ValueObject<Hashtable>(tableOf(true));
        case 222:
            return Common::ValueObject<Hashtable>(tableOf(false));
        case 192: {
            Common::Dictionary<nByte, Object> d;
            const nByte modes[] = {0, 13, 5};
            // Each of the two entries is missing one time in four, so the dictionary comes
            // complete, half filled or empty.
            if (pick(4))
                d.put(0, Common::ValueObject<nByte>(pickOf(modes)));
            if (pick(4))
                d.put(1, bytes());
            return Common::ValueObject<Common::Dictionary<nByte, Object>>(d);
        }
        default:
            return values.value();
        }
    }
    Parameters parameters()
    {
        const nByte keys[] = {221, 225, 202, 192, 196, 245, 230, 210, 255, 254,
                              248, 249, 252, 1,   2,   213, 212, 229, 228, 227,
                              207, 209, 208, 222, 233, 203, 253, 251, 205};
        Parameters p;
        for (int i = pick(7); i > 0; --i) {
            // Seven keys in eight come from the list and the eighth is any byte. The next line
            // then ignores the key's expected type one time in five.
            const nByte key = pick(8) ? pickOf(keys) : nByte(pick(256));
            p.put(key, pick(5) ? typed(key) : values.value());
        }
        return p;
    }
};

// The next step of a well-behaved server for the client's state, so that the
// damaged traffic reaches every state.
void advance(Rig& r, DamagedServer& server)
{
    const Parameters address = params({{230, value(JString(L"10.0.0.9:5055"))}});
    // Makes one step per call and chooses it from the client's current state alone, so it can pick
    // up again wherever the random traffic has left the client.
    switch (r.client.getState()) {
    case CS::CREATED:
    case CS::DISCONNECTED:
        r.client.connect(ConnectOptions(AuthenticationValues(), L"me", L"10.0.0.1",
                                        nByte(server.pick(2)), server.pick(2) != 0));
        break;
    case CS::CONNECTED_TO_NAME_SERVER:
        if (server.pick(2)) {
            r.respond(220, 0, params({{210, array<JString>({L"eu", L"us"})}}));
        } else {
            Parameters p = address;
            // With the extra dictionary the answer asks for a further authentication step, which
            // is how the client gets to the waiting state handled below.
            if (server.pick(2))
                p.put(245, value(Common::Dictionary<JString, Object>()));
            r.respond(231, 0, p);
        }
        break;
    case CS::WAITING_FOR_AUTHENTICATION_STEP:
        r.client.continueAuthentication(AuthenticationValues());
        break;
    case CS::CONNECTED_TO_MASTER:
    case CS::CONNECTED_TO_GAME_SERVER:
    case CS::CONNECTED_TO_MASTER_AFTER_GAME:
        // Either the key exchange ends or authentication is answered at once, so the answer may
        // also come before the exchange is over.
        if (server.pick(2))
            r.status(1048);
        else
            r.respond(230);
        break;
    case CS::ON_MASTER:
    case CS::ON_MASTER_AFTER_GAME:
        r.respond(229);
        break;
    case CS::IN_LOBBY:
        // The operation may be refused, because the peer's results are random too. The answer on
        // the next line is delivered anyway and then arrives unasked.
        r.client.opJoinOrCreateRoom(L"r", RoomOptions().setDirectMode(nByte(server.pick(5))));
        r.respond(226, 0, address);
        break;
    case CS::JOINING_ON_GAME_SERVER:
        r.respond(
            226, 0,
            params(
                {{254, value(1)}, {252, array<int>({1, 2})}, {248, value(server.properties())}}));
        break;
    case CS::IN_ROOM:
        // Two times in three a join event with a number from 0 to 3 comes in, so it may name a
        // player who is already in the room; otherwise the client leaves.
        if (server.pick(3))
            r.event(255, params({{254, value(server.pick(4))}}));
        else
            r.client.opLeaveRoom();
        break;
    case CS::LEAVING_ROOM:
        r.respond(254);
        break;
    case CS::CONNECTING_TO_NAME_SERVER:
    case CS::CONNECTING_TO_MASTER:
    case CS::CONNECTING_TO_GAME_SERVER:
    case CS::RETURNING_TO_MASTER:
        r.status(1024);
        break;
    default:
        // All remaining states get the status that a lost connection gives, so that a client on
        // its way out can finish.
        r.status(1025);
    }
}

} // namespace

TEST(DamagedClient, RandomTrafficInEveryState)
{
    const int steps = loopCount(50000);
    // Taken before the inner block opens and compared after it closes. The generator and the last
    // rig live inside, so their memory has been returned by then.
    const long long blocks = livePoolBlocks();
    std::set<int> states;
    int directMessages = 0;
    {
        DamagedServer server(20261214);
        const nByte responseCodes[] = {230, 231, 227, 226, 225, 229, 228, 254,
                                       222, 221, 220, 219, 217, 252, 253, 100};
        const nByte eventCodes[] = {230, 229, 226, 224, 255, 254, 253, 250, 223, 220, 100, 1};
        // Repeats raise the odds: 1024 and 1025 fill three of the twenty places each and 1048
        // fills two, since connecting depends on them.
        const int statuses[] = {1023, 1024, 1024, 1024, 1025, 1025, 1025, 1026, 1027, 1030,
                                1039, 1040, 1041, 1042, 1043, 1048, 1048, 1049, -1,   777};
        const short returnCodes[] = {0, 0, 0, 0, 32767, 32758, -3, 1};
        std::unique_ptr<Rig> rig;
        for (int step = 0; step < steps; ++step) {
            // A fresh client about every 400 steps, with new random options. The old one is
            // destroyed in whatever state it is in, so teardown is exercised from many states.
            if (!rig || server.pick(400) == 0)
                rig = std::make_unique<Rig>(ClientConstructOptions(nByte(server.pick(2) ? 0 : 1),
                                                                   true, nByte(server.pick(3)),
                                                                   server.pick(2) != 0, 1));
            Rig& r = *rig;
            // Chosen without regard to the client's own state, so the two often disagree.
            r.peer().setPeerState(server.pick(2) ? 0 : 3);
            r.peer().connectResult = server.pick(10) != 0;
            r.peer().sendResult = server.pick(10) != 0;
            // Recorded before the action as well as after it, because a new client's first state
            // would otherwise be missed when the action changes it.
            states.insert(r.client.getState());
            // Of 13 equal chances, three advance the client, two send a status, three a response,
            // two an event, one a direct message, and the last two start an operation.
            switch (server.pick(13)) {
            case 10:
            case 11:
            case 12:
                advance(r, server);
                break;
            case 0:
            case 1:
                r.status(server.pickOf(statuses));
                break;
            case 2:
            case 3:
            case 4: {
                const nByte code =
                    server.pick(6) ? server.pickOf(responseCodes) : nByte(server.pick(256));
                Parameters p = server.parameters();
                if ((code == 230 || code == 231) && server.pick(4) == 0) {
                    // Within this block the name step means the dictionary and hides the loop
                    // counter.
                    Common::Dictionary<JString, Object> step; // a further authentication step
                    step.put(server.name(), server.values.value());
                    p.put(245, Common::ValueObject<Common::Dictionary<JString, Object>>(step));
                }
                r.respond(code, server.pickOf(returnCodes), p, L"x");
            } break;
            case 5:
            case 6:
                r.event(server.pick(6) ? server.pickOf(eventCodes) : nByte(server.pick(256)),
                        server.parameters());
                break;
            case 7: {
                const size_t calls = r.listener.calls.size();
                const Object raw = server.bytes();
                std::vector<nByte> data;
                // An empty Object has another type, so the data stays empty and a message of zero
                // bytes is tried as well.
                if (raw.getType() == Common::TypeCode::BYTE)
                    data.assign(static_cast<const nByte*>(raw.getData()),
                                static_cast<const nByte*>(raw.getData()) + raw.getSizes()[0]);
                r.client.getPuncherClient().onReceiveDirect(data, server.pick(4),
                                                            server.pick(2) != 0);
                // Whatever the bytes are, the client must make exactly one callback: damaged data
                // may neither vanish nor be reported twice.
                ASSERT_EQ(r.listener.calls.size(), calls + 1);
                // Searching backwards from position 0 can match only at the start, so this checks
                // how the line begins.
                ASSERT_EQ(r.listener.lastCall().rfind(L"onDirectMessage", 0), 0u);
                ++directMessages;
                break;
            }
            default:
                // Operations are called in any state and their results ignored, since a refusal is
                // as good an outcome as a success here.
                switch (server.pick(12)) {
                case 0:
                    r.client.connect(ConnectOptions(AuthenticationValues(), L"me", L"10.0.0.1",
                                                    nByte(server.pick(2)), server.pick(2) != 0));
                    break;
                case 1:
                    r.client.opJoinOrCreateRoom(
                        server.name(),
                        RoomOptions().setMaxPlayers(2).setDirectMode(nByte(server.pick(5))));
                    break;
                case 2:
                    r.client.opCreateRoom(server.name(), RoomOptions().setDirectMode(3));
                    break;
                case 3:
                    r.client.opJoinRandomOrCreateRoom(server.name());
                    break;
                case 4:
                    r.client.opJoinRoom(server.name(), server.pick(2) != 0);
                    break;
                case 5:
                    r.client.opLeaveRoom();
                    break;
                case 6: {
                    Common::Dictionary<int, int> record;
                    record.put(server.pick(3), server.pick(100));
                    r.client.sendDirect(
                        record, SendDirectOptions(JVector<int>(), true, nByte(server.pick(3))));
                    break;
                }
                case 7:
                    r.client.disconnect();
                    break;
                case 8:
                    r.client.selectRegion(server.name());
                    break;
                case 9:
                    r.client.reconnectAndRejoin();
                    break;
                case 10:
                    r.client.opJoinLobby();
                    break;
                default:
                    r.client.service();
                }
            }
            // The room's players are whole records, the local one listed once.
            const JVector<Player*>& players = r.client.getJoinedRoom().getPlayers();
            // The local player is recognised by its address, not its number, because damaged
            // traffic can give the same number to others. None is fine too, as when the client is
            // not in a room.
            int locals = 0;
            for (unsigned i = 0; i < players.getSize(); ++i) {
                ASSERT_NE(players[i], nullptr);
                locals += players[i] == &r.client.getLocalPlayer();
                JString out;
                // The text is thrown away. Building it reads the record, so a memory checker can
                // notice one that has already been freed.
                players[i]->toString(out, true, true);
            }
            ASSERT_LE(locals, 1);
            states.insert(r.client.getState());
        }
    }
    EXPECT_EQ(livePoolBlocks(), blocks);
    // States 13 and 17 are not in the list, so reaching them is not required. A much smaller step
    // count can fail here simply because too few states were visited.
    const int all[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 18, 19, 20, 21, 22};
    for (int s : all)
        EXPECT_TRUE(states.count(s)) << "state " << s << " never reached";
    // Makes sure that the checks on direct messages really ran.
    EXPECT_GT(directMessages, 0);
    printf("%d steps, %zu states reached, %d direct messages\n", steps, states.size(),
           directMessages);
}

#pragma once
// Matchmaking clients against the local stand-in service under Wine, as the
// game drives them: a listener that keeps what the client reported (callbacks
// as lines, the states reached, direct messages by sender), a player that
// owns a client with its listener, and a loop that services several players
// until a condition holds. The end-to-end tests and the flow benchmark share
// it.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/Dictionary.h"
#include "Common/ValueObject.h"
#include "Matchmaking/Client.h"
#include "Nimbra/Punchthrough/StunServers.h"
#include "Nimbra/Settings.h"
#include "standin_protocol.h"

namespace livetest {

using namespace Corvane;
using namespace Corvane::Matchmaking;
using Common::Hashtable;
using Common::JString;
using Common::JVector;
using Common::Object;

using Record = Common::Dictionary<int, int>;

// The record a player sends: its sequence number, a value made from it and
// the sender's number.
inline Record makeRecord(int sequence, int sender)
{
    Record r;
    r.put(0, sequence);
    r.put(1, sequence * 7919 + 13);
    r.put(2, sender);
    return r;
}

class LiveListener : public Listener {
public:
    Client* client = nullptr;
    // Choose this region when the list comes (the game's SELECT mode).
    JString region = L"eu";
    std::vector<std::wstring> calls;
    std::vector<std::wstring> lines;
    bool connected = false, disconnected = false;
    int connectCode = -1;
    JString connectCluster, connectRegion;
    int roomCode = -1, roomPlayer = 0, leaveCode = -1;
    std::vector<int> connectionErrors;
    std::vector<int> joined, left;
    std::vector<int> established, unreachable;
    // Records that arrived intact, by sender and way (direct, relayed).
    std::map<int, int> direct, relayed;
    int damaged = 0;
    int lastSequence = -1;
    bool keepLines = true;

    void logOutput(int, const JString& line) override
    {
        if (keepLines)
            lines.emplace_back(line.cstr());
    }
    void connectionErrorReturn(int errorCode) override
    {
        connectionErrors.push_back(errorCode);
        note(L"connectionErrorReturn " + std::to_wstring(errorCode));
    }
    void clientErrorReturn(int errorCode) override
    {
        note(L"clientErrorReturn " + std::to_wstring(errorCode));
    }
    void warningReturn(int) override {}
    void serverErrorReturn(int errorCode) override
    {
        note(L"serverErrorReturn " + std::to_wstring(errorCode));
    }
    void joinRoomEventAction(int playerNr, const JVector<int>&, const Player*) override
    {
        joined.push_back(playerNr);
    }
    void leaveRoomEventAction(int playerNr, bool) override { left.push_back(playerNr); }
    void customEventAction(int, nByte, const Object&) override {}
    void connectReturn(int errorCode, const JString& errorString, const JString& region,
                       const JString& cluster) override
    {
        connected = errorCode == 0;
        connectCode = errorCode;
        connectRegion = region;
        connectCluster = cluster;
        note(L"connectReturn " + std::to_wstring(errorCode) + L" " + errorString.cstr());
    }
    void disconnectReturn() override
    {
        disconnected = true;
        note(L"disconnectReturn");
    }
    void createRoomReturn(int nr, const Hashtable&, const Hashtable&, int code,
                          const JString& text) override
    {
        room(L"createRoomReturn", nr, code, text);
    }
    void joinOrCreateRoomReturn(int nr, const Hashtable&, const Hashtable&, int code,
                                const JString& text) override
    {
        room(L"joinOrCreateRoomReturn", nr, code, text);
    }
    void joinRandomOrCreateRoomReturn(int nr, const Hashtable&, const Hashtable&, int code,
                                      const JString& text) override
    {
        room(L"joinRandomOrCreateRoomReturn", nr, code, text);
    }
    void joinRoomReturn(int nr, const Hashtable&, const Hashtable&, int code,
                        const JString& text) override
    {
        room(L"joinRoomReturn", nr, code, text);
    }
    void leaveRoomReturn(int errorCode, const JString& errorString) override
    {
        leaveCode = errorCode;
        note(L"leaveRoomReturn " + std::to_wstring(errorCode) + L" " + errorString.cstr());
    }
    void onAvailableRegions(const Names& regions, const Names&) override
    {
        note(L"onAvailableRegions " + std::to_wstring(regions.getSize()));
        if (client)
            client->selectRegion(region);
    }
    void onDirectConnectionEstablished(int remoteID) override { established.push_back(remoteID); }
    void onDirectConnectionUnreachable(int remoteID) override { unreachable.push_back(remoteID); }
    void onDirectMessage(const Object& message, int remoteID, bool relay) override
    {
        const Common::ValueObject<Record> value(&message);
        const Record r = value.getDataCopy();
        const int* sequence = r.getValue(0);
        const int* check = r.getValue(1);
        const int* sender = r.getValue(2);
        if (!sequence || !check || !sender || *check != *sequence * 7919 + 13 ||
            *sender != remoteID || r.getSize() != 3) {
            ++damaged;
            return;
        }
        lastSequence = *sequence;
        ++(relay ? relayed : direct)[remoteID];
    }

    void dump() const
    {
        for (const std::wstring& line : lines)
            std::printf("[          ] %ls\n", line.c_str());
        for (const std::wstring& call : calls)
            std::printf("[  call    ] %ls\n", call.c_str());
    }

private:
    void note(const std::wstring& what) { calls.push_back(what); }
    void room(const wchar_t* name, int nr, int code, const JString& text)
    {
        roomCode = code;
        roomPlayer = nr;
        note(std::wstring(name) + L" " + std::to_wstring(nr) + L" " + std::to_wstring(code) + L" " +
             text.cstr());
    }
};

// One client of the game: UDP, CompactProtocol, regions chosen by the
// application, automatic lobby statistics.
struct LivePlayer {
    LiveListener listener;
    std::unique_ptr<Client> client;

    explicit LivePlayer(nByte protocol = Nimbra::ConnectionProtocol::UDP,
                        const JString& appId = Nimbra::Settings::kApplicationId)
    {
        client = std::make_unique<Client>(
            listener, appId, L"1.0",
            ClientConstructOptions(protocol, true, RegionSelectionMode::SELECT, false, 1));
        client->setDebugLevel(Common::DebugLevel::INFO);
        listener.client = client.get();
    }
    ~LivePlayer()
    {
        // The client goes first: its last callbacks still reach the listener.
        client.reset();
    }
    int state() const { return client->getState(); }
    bool inRoom() const { return client->getState() == ClientState::IN_ROOM; }
    bool inLobby() const { return client->getState() == ClientState::IN_LOBBY; }
};

// Services every player once per turn until done() holds; false after the
// time limit.
inline bool serviceUntil(const std::vector<LivePlayer*>& players, const std::function<bool()>& done,
                         int seconds = 30)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        for (LivePlayer* p : players)
            p->client->service();
        std::this_thread::yield();
    }
    return true;
}

// The folder of the stand-in this run started (VEMO_STANDIN), or of another
// one; empty when none is set.
inline std::string standinDir(const char* variable = "VEMO_STANDIN")
{
    const char* dir = std::getenv(variable);
    return dir ? dir : "";
}

inline int standinPort(const std::string& name, const char* variable = "VEMO_STANDIN")
{
    const std::map<std::string, int> ports = standin::readPorts(standinDir(variable) + "/ports");
    const auto found = ports.find(name);
    return found == ports.end() ? 0 : found->second;
}

// A listener of the stand-in as an address the client takes as it is.
inline JString standinAddress(const std::string& name, const char* variable = "VEMO_STANDIN")
{
    return JString::format(L"127.0.0.1:%d", standinPort(name, variable));
}

// The puncher asks the stand-in's STUN responder (or its silent one).
inline void useStandinStun(bool silent)
{
    const int port = standinPort(silent ? "stun-silent" : "stun");
    Nimbra::Punchthrough::setStunServers({{"127.0.0.1", (unsigned short)port}});
}

} // namespace livetest

/*
 * Drives the matchmaking client for the online versus. Free functions start connecting, joining a
 * random room, leaving and disconnecting, and the client's answers come back as callbacks on
 * NetworkLogicInf. Requests and answers alike move one state value through setState, which passes
 * it to the registered listeners, while room failures also leave a result code in g_networkInf.
 * Answers and incoming messages depend on serviceNetwork being called again and again. Game
 * records leave through sendDict and arrive in receiveDict, each holding one record at a time.
 */
#include "game/net/networklogic.h"

#include "game/net/network.h"
#include "game/net/netnames.h"

#include "Common/ValueObject.h"
#include "Nimbra/Settings.h"

#include <windows.h>

#include <cstdio>

using Corvane::Common::Hashtable;
using Corvane::Common::JString;
using Corvane::Common::JVector;
using Corvane::Common::Logger;
using Corvane::Common::Object;
namespace MM = Corvane::Matchmaking;
namespace Level = Corvane::Common::DebugLevel;

// Null while no logic object exists. The free functions below test it first and then do nothing,
// so they may be called at any time.
NetworkLogicInf* g_networkLogicInf = nullptr;
const wchar_t* g_networkNameServer = Corvane::Nimbra::Settings::kNameServerAddress;
NetworkLogicInf* (*g_makeNetworkLogic)() = nullptr;

// Usable only where a member named logger is in scope. The function argument has to be a wide
// string literal, because it is pasted onto the class prefix at compile time.
#define LOGIC_LOG(level, function, ...)                                                            \
    Logger::log(logger, level, CV_WFILE, L"NetworkLogicInf::" function, true, __LINE__, __VA_ARGS__)

namespace {

// Stands in when the caller gives no peer factory. The context pointer belongs to custom factories
// and is ignored here.
std::unique_ptr<MM::Peer> makeRealPeer(Corvane::Nimbra::NimbraListener& listener, nByte protocol,
                                       nByte serialization, void*)
{
    return std::make_unique<MM::Peer>(listener, protocol, serialization);
}

MM::ClientConstructOptions clientOptions()
{
    // With SELECT the choice of region falls to this program: onAvailableRegions makes it and
    // answers with selectRegion.
    MM::ClientConstructOptions o(0, false, 0, false, 1);
    o.setAutoLobbyStats(true);
    o.setRegionSelectionMode(MM::RegionSelectionMode::SELECT);
    return o;
}

// Shared by the named and the random join, so a room has the same limits whichever of them creates
// it. Two players is the limit because the exchange knows only the own side and one rival.
MM::RoomOptions roomOptions()
{
    MM::RoomOptions o(true, true, 0);
    o.setMaxPlayers(2).setPlayerTtl(5000).setEmptyRoomTtl(100).setDirectMode(3);
    return o;
}

// A room operation the client refused never gets its callback.
void refused(const wchar_t* what)
{
    // Callers first set their joining or leaving state and call this afterwards, so connected is
    // the state that remains. In the other order the logic would wait for an answer that is not
    // coming.
    if (g_networkLogicInf)
        g_networkLogicInf->setState(kLogicConnected);
    if (g_networkInf)
        g_networkInf->resultCode = kNetResultFailed;
    CV_GLOBAL_LOG(Level::ERRORS, L"NetworkLogicInf", L"%ls refused", what);
}

} // namespace

// The level is dropped. The debugger output gets its own line break, since OutputDebugStringW adds
// none.
void OutputListener::logOutput(int, const JString& line)
{
    std::fprintf(stderr, "%ls\n", line.cstr());
    OutputDebugStringW((line + L"\n").cstr());
}

// Built on the first call and shared from then on; the language makes that first construction safe
// across threads.
Console& Console::get()
{
    static Console console;
    return console;
}

// Only the peer factory has a fallback here; a null socket factory is handed on to the client as
// it is.
NetworkClient::NetworkClient(MM::Listener& listener, const JString& appId, const JString& version,
                             const MM::ClientConstructOptions& options, PeerFactory peerFactory,
                             void* peerContext, SocketFactory socketFactory, void* socketContext)
    : Client(listener, appId, version, options, peerFactory ? peerFactory : &makeRealPeer,
             peerContext, socketFactory, socketContext)
{
}

NetworkLogicInf::NetworkLogicInf(OutputListener* out)
    : NetworkLogicInf(out, nullptr, nullptr, nullptr, nullptr)
{
}

// A null out is allowed: logOutput and status both test it and then stay silent.
NetworkLogicInf::NetworkLogicInf(OutputListener* out, NetworkClient::PeerFactory peerFactory,
                                 void* peerContext, NetworkClient::SocketFactory socketFactory,
                                 void* socketContext)
    : output(out)
{
    // The client keeps this object as the listener for its callbacks, so it must not outlive it;
    // the destructor destroys it first for that reason.
    client = std::make_unique<NetworkClient>(*this, Corvane::Nimbra::Settings::kApplicationId,
                                             L"1.00a", clientOptions(), peerFactory, peerContext,
                                             socketFactory, socketContext);
    client->setDebugLevel(Level::INFO);
    logger.setListener(this);
    logger.setDebugOutputLevel(Level::INFO);
    // The global logger reports here as well, which brings the messages of refused() to the same
    // output as the member logger's.
    Corvane::Common::globalLogger.setListener(this);
    Corvane::Common::globalLogger.setDebugOutputLevel(Level::INFO);
}

// The global logger is detached only if it still points here, so another object that has
// registered since keeps its place. The client goes while the member logger is still attached and
// the other members still exist.
NetworkLogicInf::~NetworkLogicInf()
{
    // Nothing may log into this object once it is gone.
    if (Corvane::Common::globalLogger.getListener() == this)
        Corvane::Common::globalLogger.setListener(nullptr);
    client.reset();
    logger.setListener(nullptr);
}

void NetworkLogicInf::logOutput(int level, const JString& line)
{
    if (output)
        output->logOutput(level, line);
}

// Plain progress lines for the user, without a level; they share the output with the log but go
// through writeLine.
void NetworkLogicInf::status(const JString& text)
{
    if (output)
        output->writeLine(text);
}

// The new state is stored before the listeners run, so one that asks for it sees the value it was
// just given. There is no test for a change: setting the same state again notifies again.
void NetworkLogicInf::setState(int s)
{
    state = s;
    for (unsigned i = 0; i < listeners.getSize(); ++i)
        listeners[i]->stateUpdate(s);
}

// The one callback here that sets the state of the online task directly; other failures reach it
// as a result code at most.
void NetworkLogicInf::connectionErrorReturn(int errorCode)
{
    LOGIC_LOG(Level::ERRORS, L"connectionErrorReturn", L"code: %d", errorCode);
    status(JString::format(L"received connection error %d", errorCode));
    setState(kLogicDisconnected);
    if (g_networkInf)
        g_networkInf->setState(kNetConnectError);
}

// Reports only. Like the warning and server error callbacks below, it leaves the state alone,
// which moves on with the answer to the operation itself.
void NetworkLogicInf::clientErrorReturn(int errorCode)
{
    LOGIC_LOG(Level::ERRORS, L"clientErrorReturn", L"code: %d", errorCode);
    status(JString::format(L"received error %d from client", errorCode));
}

void NetworkLogicInf::warningReturn(int warningCode)
{
    LOGIC_LOG(Level::WARNINGS, L"warningReturn", L"code: %d", warningCode);
    status(JString::format(L"received warning %d from client", warningCode));
}

void NetworkLogicInf::serverErrorReturn(int errorCode)
{
    LOGIC_LOG(Level::ERRORS, L"serverErrorReturn", L"code: %d", errorCode);
    status(JString::format(L"received error %d from server", errorCode));
}

// The player pointer may be null, hence the substitute name in the log. The logic's state stays as
// it is when a rival comes or goes.
void NetworkLogicInf::joinRoomEventAction(int playerNr, const JVector<int>&,
                                          const MM::Player* player)
{
    LOGIC_LOG(Level::INFO, L"joinRoomEventAction", L"%ls joined the game",
              player ? player->getName().cstr() : L"(unknown)");
    status(JString::format(L"player %d has joined the game", playerNr));
}

void NetworkLogicInf::leaveRoomEventAction(int playerNr, bool)
{
    LOGIC_LOG(Level::INFO, L"leaveRoomEventAction", L"");
    status(JString::format(L"player %d has left the game", playerNr));
}

// Game records do not come this way; they arrive in onDirectMessage.
void NetworkLogicInf::customEventAction(int, nByte, const Object&)
{
    LOGIC_LOG(Level::INFO, L"customEventAction", L"");
}

void NetworkLogicInf::connectReturn(int errorCode, const JString& errorString,
                                    const JString& region, const JString& cluster)
{
    LOGIC_LOG(Level::INFO, L"connectReturn", L"");
    if (errorCode) {
        LOGIC_LOG(Level::ERRORS, L"connectReturn", L"error code: %d   error message: %ls",
                  errorCode, errorString.cstr());
        // A failed connect passes through disconnecting; disconnected follows when
        // disconnectReturn comes.
        setState(kLogicDisconnecting);
        return;
    }
    // Kept beyond the connection: connectNetwork hands it back on the next connect, so that this
    // machine returns under the same id.
    userID = client->getUserID();
    const JString text = JString::format(L"connected to cluster %ls of region %ls, user id = %ls",
                                         cluster.cstr(), region.cstr(), userID.cstr());
    LOGIC_LOG(Level::INFO, L"connectReturn", L"%ls", text.cstr());
    status(text);
    setState(kLogicConnected);
}

void NetworkLogicInf::disconnectReturn()
{
    LOGIC_LOG(Level::INFO, L"disconnectReturn", L"");
    status(L"disconnected");
    setState(kLogicDisconnected);
}

// Common end of the five ways into a room. Any error puts the logic back to connected, from where
// another try can start, and stores the failureCode of the operation. For example, opCreateRoom()
// with a nonzero errorCode gives kLogicConnected and result 2, kNetResultRoomExists; a failed
// opJoinRoom() gives 1, kNetResultNoRoom. The error text itself goes only to the log and the
// status line. Success leaves the result code untouched.
void NetworkLogicInf::roomResult(const wchar_t* operation, const wchar_t* success, int failureCode,
                                 int localPlayerNr, int errorCode, const JString& errorString)
{
    LOGIC_LOG(Level::INFO, L"roomResult", L"%ls", operation);
    if (errorCode) {
        LOGIC_LOG(Level::ERRORS, L"roomResult", L"%ls failed: %ls", operation, errorString.cstr());
        status(JString(operation) + L" failed: " + errorString);
        setState(kLogicConnected);
        if (g_networkInf)
            g_networkInf->resultCode = failureCode;
        return;
    }
    // Asked from the client, because a random join is sent without a name and learns it only now.
    roomName = client->getJoinedRoom().getName();
    LOGIC_LOG(Level::INFO, L"roomResult", L"localPlayerNr: %d", localPlayerNr);
    status(JString(L"... room ") + roomName + success);
    status(L"regularly sending dummy events now");
    setState(kLogicJoined);
}

void NetworkLogicInf::createRoomReturn(int nr, const Hashtable&, const Hashtable&, int code,
                                       const JString& text)
{
    roomResult(L"opCreateRoom()", L" has been created", kNetResultRoomExists, nr, code, text);
}

// Neither a missing nor an existing room is an obstacle to this operation, so its errors are
// reported as a general failure.
void NetworkLogicInf::joinOrCreateRoomReturn(int nr, const Hashtable&, const Hashtable&, int code,
                                             const JString& text)
{
    roomResult(L"opJoinOrCreateRoom()", L" has been entered", kNetResultFailed, nr, code, text);
}

void NetworkLogicInf::joinRandomOrCreateRoomReturn(int nr, const Hashtable&, const Hashtable&,
                                                   int code, const JString& text)
{
    roomResult(L"opJoinRandomOrCreateRoom()", L" has been entered", kNetResultFailed, nr, code,
               text);
}

void NetworkLogicInf::joinRoomReturn(int nr, const Hashtable&, const Hashtable&, int code,
                                     const JString& text)
{
    roomResult(L"opJoinRoom()", L" has been joined", kNetResultNoRoom, nr, code, text);
}

void NetworkLogicInf::joinRandomRoomReturn(int nr, const Hashtable&, const Hashtable&, int code,
                                           const JString& text)
{
    roomResult(L"opJoinRandomRoom()", L" has been joined", kNetResultNoRoom, nr, code, text);
}

void NetworkLogicInf::leaveRoomReturn(int errorCode, const JString& errorString)
{
    LOGIC_LOG(Level::INFO, L"leaveRoomReturn", L"");
    if (errorCode) {
        LOGIC_LOG(Level::ERRORS, L"leaveRoomReturn", L"opLeaveRoom() failed: %ls",
                  errorString.cstr());
        status(JString(L"opLeaveRoom() failed: ") + errorString);
        setState(kLogicConnected);
        return;
    }
    // A passing state: the next serviceNetwork turns it into connected.
    setState(kLogicLeft);
    status(L"room has been successfully left");
}

void NetworkLogicInf::joinLobbyReturn()
{
    LOGIC_LOG(Level::INFO, L"joinLobbyReturn", L"");
    status(L"joined lobby");
}

void NetworkLogicInf::leaveLobbyReturn()
{
    LOGIC_LOG(Level::INFO, L"leaveLobbyReturn", L"");
    status(L"left lobby");
}

void NetworkLogicInf::onLobbyStatsResponse(const JVector<MM::LobbyStatsResponse>& stats)
{
    LOGIC_LOG(Level::INFO, L"onLobbyStatsResponse", L"");
    status(JString(L"LobbyStats: ") + stats.toString());
}

void NetworkLogicInf::onLobbyStatsUpdate(const JVector<MM::LobbyStatsResponse>& stats)
{
    LOGIC_LOG(Level::INFO, L"onLobbyStatsUpdate", L"");
    status(JString(L"LobbyStats: ") + stats.toString());
}

void NetworkLogicInf::onAvailableRegions(const Names& regions, const Names& servers)
{
    const JString list = regions.toString();
    const JString serverList = servers.toString();
    LOGIC_LOG(Level::INFO, L"onAvailableRegions", L"%ls / %ls", list.cstr(), serverList.cstr());
    status(JString(L"onAvailableRegions: ") + list + L" / " + serverList);
    // Without this return regions[0] below would read past an empty list. No region is selected
    // then.
    if (regions.getSize() == 0) {
        LOGIC_LOG(Level::ERRORS, L"onAvailableRegions", L"no region offered");
        return;
    }
    // The first region is the fallback and an exact "eu" wins. From asia, eu, us the choice starts
    // as asia and becomes eu at index 1; from us, asia it stays us. When eu is offered, both
    // machines thus pick it whatever the order of their lists.
    JString chosen = regions[0];
    for (unsigned i = 0; i < regions.getSize(); ++i)
        if (regions[i] == JString(L"eu")) {
            chosen = regions[i];
            break;
        }
    status(JString(L"selecting region: ") + chosen);
    client->selectRegion(chosen);
}

void NetworkLogicInf::onDirectMessage(const Object& msg, int remoteID, bool)
{
    const Corvane::Common::ValueObject<Corvane::Common::Dictionary<int, int>> value(&msg);
    // Each message replaces the one before, so the record has to be queued right here, before the
    // next arrives. Without an online task it is simply overwritten later.
    receiveDict = value.getDataCopy();
    if (g_networkInf)
        g_networkInf->queueReceivedRecord(remoteID);
}

void NetworkLogicInf::joinOrCreateRoom()
{
    const JString name = sjisToJString(g_networkInf ? g_networkInf->roomName : "");
    const bool sent = client->opJoinOrCreateRoom(name, roomOptions(), 0, Names());
    status(L"join or creating room");
    // Set before the test of sent, since refused() has to have the last word on the state.
    setState(kLogicJoining);
    if (!sent)
        refused(L"opJoinOrCreateRoom()");
}

// Sends what sendDict holds at this moment, so the caller fills it first.
int NetworkLogicInf::sendRecord()
{
    return client->sendDirect(sendDict, MM::SendDirectOptions(JVector<int>(), false, 0));
}

void connectNetwork()
{
    NetworkLogicInf* l = g_networkLogicInf;
    if (!l)
        return;
    l->getClient(); // the client exists for the logic's whole life
    MM::AuthenticationValues auth;
    // Empty until a connect has succeeded; the first one therefore goes out without an id, and
    // connectReturn stores the one received.
    if (l->getUserID().length())
        auth.setUserID(l->getUserID());
    MM::ConnectOptions options(MM::AuthenticationValues(), JString(), g_networkNameServer, 0,
                               false);
    options.setAuthenticationValues(auth);
    options.setUsername(sjisToJString(g_networkInf ? g_networkInf->playerName : ""));
    options.setTryUseDatagramEncryption(true);
    const bool sent = l->getClient().connect(options);
    // A connect that could not be sent goes straight to disconnected, as there is no answer to
    // wait for.
    l->setState(sent ? kLogicConnecting : kLogicDisconnected);
}

void joinRandomNetworkRoom()
{
    NetworkLogicInf* l = g_networkLogicInf;
    if (!l)
        return;
    MM::RoomOptions options = roomOptions();
    // The lobby name here and in the call below must stay the same: one places a newly created
    // room, the other says where to search. If they differed, two machines looking for a random
    // rival would not find each other's rooms.
    options.setLobbyName(L"RandomLobby");
    const bool sent = l->getClient().opJoinRandomOrCreateRoom(
        JString(), options, Hashtable(), 2, 2, L"RandomLobby", 0, JString(), MM::Client::Names());
    l->setState(kLogicJoining);
    if (!sent)
        refused(L"opJoinRandomOrCreateRoom()");
}

void leaveNetworkRoom()
{
    NetworkLogicInf* l = g_networkLogicInf;
    if (!l)
        return;
    // The state is set after the call, which relies on the answer coming from a later service
    // call; one given inside opLeaveRoom would be overwritten by kLogicLeaving.
    const bool sent = l->getClient().opLeaveRoom(false, false);
    // The leave's answer moves the state on (left, or back to connected).
    l->setState(kLogicLeaving);
    if (!sent)
        refused(L"opLeaveRoom()");
}

void disconnectNetwork()
{
    NetworkLogicInf* l = g_networkLogicInf;
    if (!l)
        return;
    l->getClient().disconnect();
    l->setState(kLogicDisconnecting);
}

void serviceNetwork()
{
    NetworkLogicInf* l = g_networkLogicInf;
    if (!l)
        return;
    // Done before the service call on purpose. A leave answered during service stays visible as
    // kLogicLeft until the next call, so code that polls the state in between can notice it; after
    // the service call it would be gone at once.
    if (l->getState() == kLogicLeft)
        l->setState(kLogicConnected);
    // The callbacks above run from inside this call, including those that queue the rival's
    // records.
    l->getClient().service(true);
}

void sendNetworkRecord()
{
    if (g_networkLogicInf)
        g_networkLogicInf->sendRecord();
}

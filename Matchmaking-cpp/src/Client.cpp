/*
 * Leads a client through name server, master server and game server with one peer, which is
 * disconnected and reconnected for each hop. mState drives it all: a method that wants to move on
 * sets a LEAVING state and disconnects, and the resulting status report lets hopStep choose the
 * next address. Once connected, connectStep sets up encryption, asks for regions or authenticates,
 * and onAuthenticated then enters the lobby or repeats the room request on the game server. The
 * state therefore has to be set before the peer is told to disconnect. Errors met on the game
 * server are cached and reported only after the return to the master.
 */
#include "Matchmaking/Client.h"

#include "ClientLog.h"
#include "Matchmaking/Internal/Codes.h"
#include "Nimbra/Protocol.h"

namespace Corvane::Matchmaking {

using Common::Hashtable;
using Common::JString;
using Common::Object;
using namespace Common::DebugLevel;
namespace SC = Nimbra::StatusCode;
namespace CS = ClientState;
namespace Codes = Internal;

namespace {

// The default PeerFactory; the unnamed last parameter is the context pointer, which it has no use
// for.
std::unique_ptr<Peer> makePeer(Nimbra::NimbraListener& listener, nByte connectionProtocol,
                               nByte serializationProtocol, void*)
{
    return std::make_unique<Peer>(listener, connectionProtocol, serializationProtocol);
}

JString withoutDashes(const JString& id)
{
    // Each pass removes the first dash still left, so the loop ends when none remain: "a-b-c"
    // becomes "ab-c", then "abc".
    JString out = id;
    for (int at = out.indexOf(L'-'); at >= 0; at = out.indexOf(L'-'))
        out = out.deleteChars(unsigned(at), 1);
    return out;
}

// The text up to the first '/', or all of it.
JString regionPart(const JString& region)
{
    const int slash = region.indexOf(L'/');
    return slash < 0 ? region : region.substring(0, unsigned(slash));
}

} // namespace

Client::Client(Listener& listener, const JString& applicationID, const JString& appVersion,
               const ClientConstructOptions& options)
    : Client(listener, applicationID, appVersion, options, &makePeer, nullptr)
{
}

// The factory receives *this while the client is still under construction, so it may keep the
// reference but must not call back through it yet.
Client::Client(Listener& listener, const JString& applicationID, const JString& appVersion,
               const ClientConstructOptions& options, PeerFactory peerFactory, void* peerContext,
               Internal::PuncherClient::SocketFactory socketFactory, void* socketContext)
    : mListener(listener), mPeer(peerFactory(*this, options.getConnectionProtocol(),
                                             options.getSerializationProtocol(), peerContext)),
      mLogger(WARNINGS), mAppVersion(appVersion), mAppID(applicationID),
      mAutoLobbyStats(options.getAutoLobbyStats()),
      mRegionSelectionMode(options.getRegionSelectionMode()),
      mConnectionProtocol(options.getConnectionProtocol()),
      mUseAlternativePorts(options.getUseAlternativePorts()),
      mSerializationProtocol(options.getSerializationProtocol())
{
    // Created in the body because it uses mLogger and mSerializationProtocol, and by now all
    // members are initialised whatever their declaration order.
    mPuncherClient = std::make_unique<Internal::PuncherClient>(
        *this, listener, mLogger, mSerializationProtocol, socketFactory, socketContext);
    mLogger.setListener(this);
    // The peer's connect calls take this dashless form, while the authentication and region
    // requests send mAppID as it was given.
    mAppIDWithoutDashes = withoutDashes(mAppID);
}

Client::~Client()
{
    // The client owns the local player and the room's destructor skips it, so it is destroyed here
    // exactly once, through the factory.
    if (mLocalPlayer)
        mPlayerFactory->destroy(mLocalPlayer);
    if (mCurrentRoom)
        mRoomFactory->destroy(mCurrentRoom);
    clearRoomList();
    // Puncher and peer both refer back to this client. Ending them here, in reverse order of
    // creation, means a callback during their teardown would still find the other members alive.
    mPuncherClient.reset();
    mPeer.reset();
}

void Client::logOutput(int level, const JString& line)
{
    mListener.logOutput(level, line);
}

// Forwarding to the peer.

void Client::disconnect()
{
    // Set first so that the DISCONNECTED report takes hopStep's final branch. With LEAVING_MASTER
    // still in place, for example, the client would go on to the game server instead of stopping.
    mState = CS::DISCONNECTING;
    mPeer->disconnect();
}

void Client::service(bool dispatchIncomingCommands)
{
    mPeer->service(dispatchIncomingCommands);
    // The puncher has its own traffic and is serviced whatever the flag says; the flag concerns
    // the peer alone.
    mPuncherClient->service();
}

void Client::serviceBasic()
{
    mPeer->serviceBasic();
    mPuncherClient->service();
}

bool Client::opCustom(const Nimbra::OperationRequest& request, bool sendReliable, nByte channelID,
                      bool encrypt)
{
    // Encrypted datagrams need no payload encryption on top.
    return mPeer->opCustom(request, sendReliable, channelID, encrypt && !mDatagramEncryption);
}

bool Client::sendOutgoingCommands()
{
    return mPeer->sendOutgoingCommands();
}

bool Client::sendAcksOnly()
{
    return mPeer->sendAcksOnly();
}

bool Client::dispatchIncomingCommands()
{
    return mPeer->dispatchIncomingCommands();
}

bool Client::fetchServerTimestamp()
{
    return mPeer->fetchServerTimestamp();
}

void Client::resetTrafficStats()
{
    mPeer->resetTrafficStats();
}

void Client::resetTrafficStatsMaxima()
{
    mPeer->resetTrafficStatsMaxima();
}

JString& Client::vitalStatsToString(JString& out, bool withDirections) const
{
    return mPeer->vitalStatsToString(out, withDirections);
}

bool Client::setDebugLevel(int debugLevel)
{
    // Levels from FATAL to ALL inclusive are accepted; anything else changes nothing.
    if (debugLevel > ALL || debugLevel < FATAL)
        return false;
    // The short circuit leaves the peer's level alone when the logger refuses the new one.
    return mLogger.setDebugOutputLevel(debugLevel) && mPeer->setDebugLevel(debugLevel);
}

int Client::getDebugLevel() const
{
    return mLogger.getDebugOutputLevel();
}

void Client::setDisconnectTimeout(int ms)
{
    mPeer->setDisconnectTimeout(ms);
}

// Connecting.

bool Client::connect(const ConnectOptions& options)
{
    const nByte serverType = options.getServerType();
    // Decided anew on each connect and kept for all later hops: one authentication at the name
    // server yields a secret that the other servers accept. Starting at a master server, or using
    // a web socket protocol, means authenticating on each server.
    mAuthenticateOnce = !Nimbra::ConnectionProtocol::isWebSocketProtocol(mConnectionProtocol) &&
                        serverType == ServerType::NAME_SERVER;
    // Needs all three: the option, one-time authentication and UDP as the configured protocol.
    mDatagramEncryption = options.getTryUseDatagramEncryption() && mAuthenticateOnce &&
                          mConnectionProtocol == Nimbra::ConnectionProtocol::UDP;
    // With datagram encryption the name server is reached over WSS, and hopStep restores the
    // configured protocol when leaving it. This has to come before completeServerAddress, because
    // getDefaultPort asks the peer for its protocol.
    mPeer->setConnectionProtocol(mDatagramEncryption ? nByte(Nimbra::ConnectionProtocol::WSS)
                                                     : mConnectionProtocol);
    JString host = options.getServerAddress();
    const int scheme = host.indexOf(JString(L"://"));
    if (scheme >= 0)
        host = host.substring(unsigned(scheme) + 3);
    // On refusal the state, the authentication values and the player name stay as they were.
    if (!mPeer->connect(completeServerAddress(host, serverType), mAppIDWithoutDashes))
        return false;

    const AuthenticationValues& given = options.getAuthenticationValues();
    // An empty user ID in the options falls back to the current one; the other authentication
    // values are taken from the options as they are.
    const JString userID = given.getUserID().length() ? given.getUserID() : getUserID();
    mAuthenticationValues = AuthenticationValues(given.getType(), given.getParameters(),
                                                 given.getData(), given.getSecret(), userID);
    getLocalPlayer().setName(options.getUsername(), WebFlags());
    if (serverType == ServerType::MASTER_SERVER)
        mMasterServerAddress = options.getServerAddress();
    // connectStep reads this state when the connection comes up, to tell which kind of server
    // answered.
    mState = serverType == ServerType::NAME_SERVER ? CS::CONNECTING_TO_NAME_SERVER
                                                   : CS::CONNECTING_TO_MASTER;
    return true;
}

JString Client::completeServerAddress(const JString& address, nByte serverType) const
{
    const JString port = JString::format(L"%hu", getDefaultPort(serverType));
    // Names and IPv4 addresses: "example.com" gets ":" and the default port appended, while
    // "localhost:5000" already has a port and is kept.
    if (address.indexOf(L'.') >= 0 || address.indexOf(JString(L"localhost")) >= 0)
        return address.indexOf(L':') >= 0 ? address : address + L":" + port;
    // For a bracketed IPv6 address only a colon after the bracket marks a port, so "[::1]:7000" is
    // kept although the address itself contains colons. A bare "::1" becomes "[::1]:" plus the
    // default port.
    const int bracket = address.indexOf(L']');
    if (bracket >= 0 && address.indexOf(L':', unsigned(bracket)) >= 0)
        return address;
    return JString(L"[") + address + L"]:" + port;
}

unsigned short Client::getDefaultPort(nByte serverType) const
{
    // With datagram encryption the peer speaks WSS to the name server while mConnectionProtocol
    // still says UDP. The name server port then comes from the WSS set and the master server port
    // from the UDP set.
    const nByte protocol = mDatagramEncryption && serverType == ServerType::NAME_SERVER
                               ? mPeer->getConnectionProtocol()
                               : mConnectionProtocol;
    Nimbra::PortSet ports;
    switch (protocol) {
    case Nimbra::ConnectionProtocol::TCP:
        ports.setTcpDefaults();
        break;
    case Nimbra::ConnectionProtocol::WS:
        ports.setWsDefaults();
        break;
    case Nimbra::ConnectionProtocol::WSS:
        ports.setWssDefaults();
        break;
    default:
        // The alternative ports exist for UDP only; the other protocols ignore the setting.
        if (mUseAlternativePorts)
            ports.setUdpAlternativeDefaults();
        else
            ports.setUdpDefaults();
    }
    // Every type other than MASTER_SERVER gets the name server port.
    return serverType == ServerType::MASTER_SERVER ? ports.getMasterServerPort()
                                                   : ports.getNameServerPort();
}

bool Client::connectToServer(const JString& address)
{
    // The secret travels with the connect data, which is why connectStep sends no authentication
    // request on these hops.
    if (mAuthenticateOnce)
        return mPeer->connect(address, mAppIDWithoutDashes,
                              Common::ValueObject<JString>(mAuthenticationValues.getSecret()));
    return mPeer->connect(address, mAppIDWithoutDashes);
}

// Status reports.

void Client::onStatusChanged(int statusCode)
{
    switch (statusCode) {
    case SC::CONNECTED:
        connectStep();
        break;
    // Reported for deliberate hops as well as for the final disconnect; hopStep tells them apart
    // by mState.
    case SC::DISCONNECTED:
        hopStep();
        break;
    case SC::ENCRYPTION_ESTABLISHED:
        // On the name server the region list has to come first, because authenticate sends
        // mSelectedRegion. On the other servers the region is already settled.
        if (mState == CS::CONNECTED_TO_NAME_SERVER)
            mPeer->opGetRegions(true, mAppID);
        else
            authenticate();
        break;
    case SC::ENCRYPTION_FAILED:
        handleConnectionFlowError(mState, statusCode, L"Encryption failed to establish");
        break;
    case SC::CONNECT_FAILED:
    case SC::CONNECTION_LOST:
    case SC::RECEIVE_ERROR:
    case SC::TIMEOUT_DISCONNECT:
    case SC::DISCONNECT_BY_SERVER:
    case SC::DISCONNECT_BY_SERVER_REASON_3:
    case SC::DISCONNECT_BY_SERVER_REASON_1:
        connectionError(statusCode);
        break;
    // Queue warnings are passed on and leave the state alone.
    case SC::OUTGOING_RELIABLE_QUEUE_WARNING:
    case SC::OUTGOING_UNRELIABLE_QUEUE_WARNING:
    case SC::OUTGOING_ACK_QUEUE_WARNING:
    case SC::INCOMING_RELIABLE_QUEUE_WARNING:
    case SC::INCOMING_UNRELIABLE_QUEUE_WARNING:
    case SC::SENT_RELIABLE_QUEUE_WARNING:
        mListener.warningReturn(statusCode);
        break;
    case SC::TRANSPORT_ERROR:
        mListener.clientErrorReturn(statusCode);
        break;
    case -1:
    case -2:
        mListener.serverErrorReturn(statusCode);
        break;
    default:
        CLIENT_LOG(mLogger, ERRORS, L"onStatusChanged",
                   L"received unknown status-code from server");
    }
}

void Client::connectionError(int statusCode)
{
    switch (statusCode) {
    case SC::DISCONNECT_BY_SERVER_REASON_3:
        mDisconnectCause = DisconnectCause::DISCONNECT_BY_SERVER_USER_LIMIT;
        break;
    case SC::CONNECT_FAILED:
        mDisconnectCause = DisconnectCause::EXCEPTION_ON_CONNECT;
        break;
    case SC::DISCONNECT_BY_SERVER:
        mDisconnectCause = DisconnectCause::DISCONNECT_BY_SERVER;
        break;
    case SC::DISCONNECT_BY_SERVER_REASON_1:
        mDisconnectCause = DisconnectCause::DISCONNECT_BY_SERVER_LOGIC;
        break;
    case SC::TIMEOUT_DISCONNECT:
        mDisconnectCause = DisconnectCause::TIMEOUT_DISCONNECT;
        break;
    // Covers CONNECTION_LOST and RECEIVE_ERROR, which have no cause of their own here.
    default:
        mDisconnectCause = DisconnectCause::EXCEPTION;
    }
    mListener.connectionErrorReturn(statusCode);
    // If the peer is already down or going down, the state can be final at once. Otherwise
    // disconnect() sets DISCONNECTING and the later DISCONNECTED report finishes the job. Either
    // way a pending LEAVING state is overwritten, so the client does not hop on after an error.
    const int peerState = mPeer->getPeerState();
    if (peerState == Nimbra::PeerState::DISCONNECTED ||
        peerState == Nimbra::PeerState::DISCONNECTING)
        mState = CS::DISCONNECTED;
    else
        disconnect();
}

void Client::connectStep()
{
    switch (mState) {
    case CS::CONNECTING_TO_NAME_SERVER:
        CLIENT_LOG(mLogger, INFO, L"onStatusChanged", L"connected to nameserver");
        mState = CS::CONNECTED_TO_NAME_SERVER;
        break;
    case CS::CONNECTING_TO_GAME_SERVER:
        CLIENT_LOG(mLogger, INFO, L"onStatusChanged", L"connected to gameserver");
        mState = CS::CONNECTED_TO_GAME_SERVER;
        break;
    default:
        CLIENT_LOG(mLogger, INFO, L"onStatusChanged", L"connected to masterserver");
        // Arriving from RETURNING_TO_MASTER gives the AFTER_GAME variant, by which onAuthenticated
        // later knows to report the end of a room visit rather than a first connect.
        mState = mState == CS::CONNECTING_TO_MASTER ? CS::CONNECTED_TO_MASTER
                                                    : CS::CONNECTED_TO_MASTER_AFTER_GAME;
    }
    // WSS is encrypted by itself, and a client that already holds the one-time secret has nothing
    // left to protect by a key exchange. For UDP through the name server, encryption is thus set
    // up there, the ENCRYPTION_ESTABLISHED report goes on to the regions, and on the master server
    // none of these branches runs.
    if (mPeer->getConnectionProtocol() != Nimbra::ConnectionProtocol::WSS &&
        (!mAuthenticateOnce || !mAuthenticationValues.getSecret().length()))
        mPeer->establishEncryption();
    else if (mState == CS::CONNECTED_TO_NAME_SERVER)
        mPeer->opGetRegions(false, mAppID);
    else if (!mAuthenticateOnce)
        authenticate();
    // Otherwise the secret went with the connect data: the server answers it.
}

void Client::hopStep()
{
    // An answer to a friend request cannot arrive over a connection that has closed, so the flag
    // must not block later requests.
    mFriendListRequestPending = false;
    bool started;
    switch (mState) {
    case CS::LEAVING_NAME_SERVER:
        // Undoes the switch to WSS that connect makes for datagram encryption; it has to precede
        // the new connection.
        mPeer->setConnectionProtocol(mConnectionProtocol);
        mState = CS::CONNECTING_TO_MASTER;
        started = connectToServer(mMasterServerAddress);
        break;
    case CS::LEAVING_MASTER:
        mState = CS::CONNECTING_TO_GAME_SERVER;
        started = connectToServer(mGameServerAddress);
        break;
    case CS::LEAVING_GAME_SERVER:
        mState = CS::RETURNING_TO_MASTER;
        started = connectToServer(mMasterServerAddress);
        break;
    // Any state other than the three LEAVING ones means that no hop was planned, so the disconnect
    // is final.
    default:
        mState = CS::DISCONNECTED;
        mListener.disconnectReturn();
        return;
    }
    if (started)
        return;
    // A hop that cannot even start is a failed connect: nothing else would
    // ever move the client on from its connecting state.
    mDisconnectCause = DisconnectCause::EXCEPTION_ON_CONNECT;
    mListener.connectionErrorReturn(SC::CONNECT_FAILED);
    mState = CS::DISCONNECTED;
    mListener.disconnectReturn();
}

bool Client::authenticate()
{
    if (mAuthenticateOnce)
        return mPeer->opAuthenticateOnce(mAppID, mAppVersion, mConnectionProtocol,
                                         mDatagramEncryption ? 13 : 0, mAuthenticationValues,
                                         mAutoLobbyStats, mSelectedRegion);
    // The request is encrypted only as long as there is no secret; once the server has issued one,
    // it stands in for the credentials.
    return mPeer->opAuthenticate(mAppID, mAppVersion, !mAuthenticationValues.getSecret().length(),
                                 mAuthenticationValues, mAutoLobbyStats, mSelectedRegion);
}

bool Client::continueAuthentication(const AuthenticationValues& authenticationValues)
{
    // Only valid while the server waits for another step. The state is moved back below, so a
    // second call before the next such step returns false.
    if (mState != CS::WAITING_FOR_AUTHENTICATION_STEP)
        return false;
    mAuthenticationValues = authenticationValues;
    mState = CS::CONNECTED_TO_NAME_SERVER;
    return authenticate();
}

// oldState is the state in which the failure arose, passed in because mState may have moved on by
// then.
void Client::handleConnectionFlowError(int oldState, int errorCode, const JString& errorString)
{
    if (oldState == CS::CONNECTED_TO_GAME_SERVER || oldState == CS::JOINING_ON_GAME_SERVER ||
        oldState == 13) {
        // Cached rather than reported, since the application should hear of a failed join only
        // when the client is usable on the master server again. Both values and the state are in
        // place before the disconnect that starts the way back.
        mCachedErrorCode = errorCode;
        mCachedErrorString = errorString;
        mState = CS::LEAVING_GAME_SERVER;
        mPeer->disconnect();
        return;
    }
    mState = CS::DISCONNECTING;
    mPeer->disconnect();
    mListener.connectReturn(errorCode, errorString, JString(), JString());
}

void Client::onAuthenticated()
{
    switch (mState) {
    case CS::CONNECTED_TO_MASTER:
    case CS::CONNECTED_TO_MASTER_AFTER_GAME: {
        // Read before mState is overwritten on the next line.
        const bool afterGame = mState == CS::CONNECTED_TO_MASTER_AFTER_GAME;
        mState = afterGame ? CS::ON_MASTER_AFTER_GAME : CS::ON_MASTER;
        // With automatic lobby joining the connect result is not reported here, as the lobby join
        // is still outstanding.
        if (mAutoJoinLobby) {
            opJoinLobby(JString(), 0);
            // Set after the call, so AUTOMATIC stands whatever the call itself stored.
            mLastLobbyJoinType = LobbyJoinType::AUTOMATIC;
        } else {
            onConnectToMasterFinished(afterGame);
        }
        break;
    }
    case CS::CONNECTED_TO_GAME_SERVER: {
        mState = CS::JOINING_ON_GAME_SERVER;
        // Starts this visit without an error; a leftover code would make the next return to the
        // master server look like a failed join.
        mCachedErrorCode = 0;
        mCachedErrorString = JString();
        // Options, expected users and name are copied, so nothing the operations do to the room or
        // to mRoomName can alter their own arguments.
        const RoomOptions options = currentRoomOptions();
        const Names expectedUsers = getJoinedRoom().getExpectedUsers();
        const JString name = mRoomName;
        // Repeats on the game server what was asked for on the master server. The random variants
        // become requests by name, because the master server has already picked the room, and they
        // use no rejoin and cache slice 0.
        switch (mLastJoinType) {
        case JoinType::CREATE_ROOM:
            opCreateRoom(name, options, expectedUsers);
            break;
        case JoinType::JOIN_OR_CREATE_ROOM:
            opJoinOrCreateRoom(name, options, mCacheSliceIndex, expectedUsers);
            break;
        case JoinType::JOIN_RANDOM_OR_CREATE_ROOM:
            opJoinOrCreateRoom(name, options, 0, expectedUsers);
            break;
        case JoinType::JOIN_ROOM:
            opJoinRoom(name, mRejoin, mCacheSliceIndex, expectedUsers);
            break;
        case JoinType::JOIN_RANDOM_ROOM:
            opJoinRoom(name, false, 0, expectedUsers);
            break;
        }
        break;
    }
    default:
        break;
    }
}

// Ends a successful arrival on the master server with one of three reports: first connect, room
// left, or a join that failed on the game server.
void Client::onConnectToMasterFinished(bool comingFromGameserver)
{
    if (!comingFromGameserver) {
        mListener.connectReturn(0, JString(), regionPart(mSelectedRegion), mCluster);
        return;
    }
    if (!mCachedErrorCode) {
        mListener.leaveRoomReturn(0, JString());
        return;
    }
    // Relies on the numeric order of the JoinType constants, so a new constant has to be placed
    // with this comparison in mind.
    if (mLastJoinType >= JoinType::JOIN_RANDOM_ROOM)
        reportRoomResult(mLastJoinType, 0, Hashtable(), Hashtable(), mCachedErrorCode,
                         mCachedErrorString);
    else
        CLIENT_LOG(mLogger, ERRORS, L"onConnectToMasterFinished",
                   L"unexpected cached join type value");
    // Cleared only after reporting, which uses both values, and cleared so that the next return
    // counts as a normal leave.
    mCachedErrorCode = 0;
    mCachedErrorString = JString();
}

// Regions.

void Client::selectRegionByMode()
{
    // SELECT hands the list to the application and waits for selectRegion; the other modes go on
    // to authenticate by themselves.
    switch (mRegionSelectionMode) {
    case RegionSelectionMode::SELECT:
        mListener.onAvailableRegions(mAvailableRegions, mAvailableRegionServers);
        break;
    case RegionSelectionMode::BEST:
        // A best region found earlier is reused without another round of pings.
        if (mBestRegion.length()) {
            mSelectedRegion = mBestRegion;
            authenticate();
        } else {
            pingBestRegion(5);
        }
        break;
    default:
        // Takes the first region listed, or an empty string when the list is empty.
        mSelectedRegion = mAvailableRegions.getSize() ? mAvailableRegions[0] : JString();
        authenticate();
    }
}

bool Client::selectRegion(const JString& selectedRegion)
{
    if (mRegionSelectionMode != RegionSelectionMode::SELECT) {
        CLIENT_LOG(mLogger, ERRORS, L"selectRegion",
                   L"this function should only be called, when you have explicitly specified in "
                   L"the constructor to use RegionSelectionMode::SELECT.");
        return false;
    }
    mSelectedRegion = selectedRegion;
    // authenticate sends mSelectedRegion, so the choice has to be stored before this call.
    return authenticate();
}

void Client::pingBestRegion(unsigned pingsPerRegion)
{
    CLIENT_LOG(mLogger, INFO, L"pingBestRegion", L"");
    for (unsigned i = 0; i < mAvailableRegionServers.getSize(); ++i)
        mPeer->pingServer(mAvailableRegionServers[i], pingsPerRegion);
    // One empty list per server, at the same index as in mAvailableRegionServers; results of an
    // earlier round are dropped.
    mRegionPings.assign(mAvailableRegionServers.getSize(), std::vector<unsigned>());
    mPingsPerRegion = pingsPerRegion;
}

void Client::onPingResponse(const JString& address, unsigned pingMs)
{
    const unsigned servers = mAvailableRegionServers.getSize();
    // An empty table means no round is running, so answers that arrive after the choice are
    // ignored.
    if (mRegionPings.empty())
        return;
    for (unsigned i = 0; i < servers && i < mRegionPings.size(); ++i)
        if (mAvailableRegionServers[i] == address)
            mRegionPings[i].push_back(pingMs);
    // The round ends only when each server has its full number of answers: 3 servers with 5 pings
    // each need at least 15.
    for (const std::vector<unsigned>& pings : mRegionPings)
        if (pings.size() < mPingsPerRegion)
            return;
    finishBestRegion();
}

void Client::finishBestRegion()
{
    unsigned best = 0;
    // The largest possible value, so the first average replaces it.
    unsigned long long bestAverage = ~0ull;
    for (unsigned i = 0; i < mRegionPings.size() && i < mAvailableRegions.getSize(); ++i) {
        unsigned long long sum = 0;
        // Reads just the first mPingsPerRegion samples; onPingResponse has made sure each list
        // holds that many, and extra ones do not count.
        for (unsigned n = 0; n < mPingsPerRegion; ++n)
            sum += mRegionPings[i][n];
        // Whole milliseconds: 20, 21, 22, 20 and 21 sum to 104 and give 20. The check avoids
        // dividing by zero when no pings were asked for.
        const unsigned long long average = mPingsPerRegion ? sum / mPingsPerRegion : 0;
        // Strictly less, so on a tie the region listed first wins.
        if (average < bestAverage) {
            bestAverage = average;
            best = i;
        }
    }
    // Closes the round before authenticating, which makes onPingResponse ignore late answers.
    mRegionPings.clear();
    // True when there are no regions, since best is then still 0; nothing is selected and no
    // authentication is sent.
    if (best >= mAvailableRegions.getSize())
        return;
    mBestRegion = regionPart(mAvailableRegions[best]) + L"/*";
    mSelectedRegion = mBestRegion;
    authenticate();
}

} // namespace Corvane::Matchmaking

/*
 * Sets up direct paths between players and carries user data over them, or through the relay on
 * request. Calls to service drive it: they take in what the socket received, ask a STUN server for
 * the external address, and then step each connection. A connection goes from WAITING_TO_OFFER
 * through OFFER_SENT or a pending answer to PINGING, and from there to ESTABLISHED or UNREACHABLE;
 * a failed relay ends in RELAY_FAILED. Offers and answers travel through the relay and arrive by
 * processRelayPackage, while pings go straight between the sockets. Call init before service,
 * since packets are read and sent on the socket it creates.
 */
#include "Nimbra/Punchthrough/Puncher.h"

#include "Nimbra/Internal/Clock.h"
#include "Nimbra/Punchthrough/StunServers.h"

// Works only where mLogger is in scope, and name has to be a wide string literal because it is
// joined to the class name at compile time.
#define PUNCH_LOG(level, name, ...)                                                                \
    Common::Logger::log(mLogger, Common::DebugLevel::level, CV_WFILE,                              \
                        L"Corvane::Nimbra::Punchthrough::Puncher::" name, true, __LINE__,          \
                        __VA_ARGS__)

namespace Corvane::Nimbra::Punchthrough {

using namespace Internal::Punchthrough;
using Internal::elapsedMs;
using Internal::getTimeMs;

namespace {

// Caps the packets one service call takes in, so that a steady stream cannot keep it from reaching
// the connections.
constexpr int kMaxReadsPerService = 1000;
// Milliseconds, compared with <=: at 999 elapsed the wait goes on, at 1000 the next step is taken.
constexpr int kStunRequestInterval = 999;
// The interval before the external phase, in milliseconds. The comparison is <= here too, so a
// ping is due after 51 ms at the earliest.
constexpr int kPingInterval = 50;
constexpr int kExternalPingInterval = 1000;

const wchar_t* howText(bool relayed)
{
    return relayed ? L"relay" : L"direct";
}

const wchar_t* typeName(std::uint16_t type)
{
    switch (type) {
    case StunType::BINDING_REQUEST:
        return L"Binding request";
    case StunType::BINDING_RESPONSE:
        return L"Binding response";
    case StunType::OFFER:
        return L"OFFER";
    case StunType::ANSWER:
        return L"ANSWER";
    case StunType::PING:
        return L"PING";
    case StunType::PONG:
        return L"PONG";
    default:
        return L"other";
    }
}

// The type is big-endian: bytes 0x01 and 0x02 give 0x0102. It serves the log texts only; the type
// that is acted on comes from parseStunMessage. Data too short for a type gives 0.
std::uint16_t readType(const std::vector<nByte>& data)
{
    return data.size() < 2 ? 0 : std::uint16_t(data[0] << 8 | data[1]);
}

} // namespace

// An endpoint as the two arguments of "%ls:%hu".
#define ENDPOINT(e) (e).addressText().cstr(), (unsigned short)(e).port

Puncher::Puncher(RelayClient* relayClient, Common::Logger& logger)
    : Puncher(relayClient, logger, std::make_unique<SocketImplementation>(logger))
{
}

// Takes ownership of the socket. The relay client may be null: relaying then fails, and messages
// carry player number 0.
Puncher::Puncher(RelayClient* relayClient, Common::Logger& logger,
                 std::unique_ptr<SocketImplementation> socket)
    : mSocket(std::move(socket)), mRelayClient(relayClient), mLogger(logger)
{
}

Puncher::~Puncher() = default;

// The listener may be null, as each call to it is guarded. It is stored before the socket is
// created, so it stays set when this returns false.
bool Puncher::init(PunchListener* listener)
{
    mListener = listener;
    if (!mSocket->create()) {
        PUNCH_LOG(ERRORS, L"init", L"Failed to create socket");
        return false;
    }
    return true;
}

// Gives null when the player has no record. Don't keep the pointer across calls that may add a
// connection; serviceConnection looks its record up again for that reason.
PunchConn* Puncher::connection(int playerNr)
{
    for (PunchConn& c : mConnections)
        if (c.playerNr == playerNr)
            return &c;
    return nullptr;
}

// The cast only lets both versions share one search, which changes nothing, and the result is
// const again.
const PunchConn* Puncher::findConnection(int playerNr) const
{
    return const_cast<Puncher*>(this)->connection(playerNr);
}

PunchConn& Puncher::connectionFor(int playerNr)
{
    if (PunchConn* c = connection(playerNr))
        return *c;
    mConnections.emplace_back(playerNr, getTimeMs());
    return mConnections.back();
}

// Every state change after construction goes through here, so the log shows the whole course of a
// connection. Setting the state it already has logs nothing.
void Puncher::setState(PunchConn& c, int state)
{
    if (c.state != state)
        PUNCH_LOG(INFO, L"setState", L"Player %d connection state %d -> %d", c.playerNr, c.state,
                  state);
    c.state = state;
}

// Accepts a player without a record, or one whose last attempt ended in UNREACHABLE or
// RELAY_FAILED. Any other state means that an attempt is under way or has succeeded, and is
// refused. Nothing is sent here: the offer has to carry the external address, so it is only marked
// as pending and serviceConnection sends it once that address is known.
bool Puncher::startPunch(int playerNr)
{
    PunchConn* c = connection(playerNr);
    if (c && c->state != PunchConn::UNREACHABLE && c->state != PunchConn::RELAY_FAILED) {
        PUNCH_LOG(ERRORS, L"startPunch", L" player %d connection is in wrong state %d", playerNr,
                  c->state);
        return false;
    }
    // A restart begins afresh: the old ping count would end the new attempt
    // at its first due ping.
    if (c)
        *c = PunchConn(playerNr, getTimeMs());
    else
        c = &connectionFor(playerNr);
    c->offerPending = true;
    PUNCH_LOG(INFO, L"startPunch", L"sending offer to player %d pending external address receival",
              playerNr);
    return true;
}

// Offers and answers carry both of our addresses, and an external address not yet known goes out
// as a default Ipv4Endpoint. The binding request goes to a STUN server, not to a player, so it
// names no player.
std::vector<nByte> Puncher::buildPunchMessage(std::uint16_t type, const TransactionId& transaction)
{
    StunWriter w(type, transaction);
    if (type == StunType::OFFER || type == StunType::ANSWER) {
        w.address(StunAttribute::INTERNAL_ADDRESS, mSocket->getLocalAddress());
        w.address(StunAttribute::MAPPED_ADDRESS, mExternalAddress.value_or(Ipv4Endpoint()));
    }
    if (type != StunType::BINDING_REQUEST)
        w.player(mRelayClient ? mRelayClient->getLocalPlayerNr() : 0);
    return w.bytes();
}

// False also when there is no relay client; serviceConnection turns that into RELAY_FAILED.
bool Puncher::sendRelay(int playerNr, std::uint16_t messageType, const TransactionId& transaction)
{
    const std::vector<nByte> message = buildPunchMessage(messageType, transaction);
    return mRelayClient && mRelayClient->sendRelay(message, {playerNr});
}

// Returns the number of players the data was handed on for. With players 1, 2 and 3, of which only
// 1 is established, and relayFallback set, 1 is sent to directly and 2 and 3 share one relay call:
// the result is 3, or 1 if the relay refuses. Without relayFallback, players 2 and 3 are left out.
int Puncher::sendDirect(const std::vector<nByte>& data, const std::vector<int>& players,
                        bool relayFallback)
{
    // The limit holds for the user's bytes alone; the packet is one byte longer because of the
    // marker.
    if (data.size() > size_t(kMaxUserDataSize)) {
        PUNCH_LOG(ERRORS, L"sendDirect", L"sendDirect %d bytes exceed max supported %d",
                  int(data.size()), kMaxUserDataSize);
        return 0;
    }
    std::vector<nByte> packet;
    packet.reserve(data.size() + 1);
    // processPackage tells user data from STUN messages by this first byte. Relayed packets carry
    // it as well, since they pass through the same method.
    packet.push_back(kUserDataMarker);
    packet.insert(packet.end(), data.begin(), data.end());
    int count = 0;
    std::vector<int> others;
    for (int player : players) {
        const PunchConn* c = connection(player);
        if (c && c->state == PunchConn::ESTABLISHED && c->target()) {
            if (mSocket->send(*c->target(), packet.data(), int(packet.size())))
                ++count;
        } else if (relayFallback) {
            others.push_back(player);
        }
    }
    if (!others.empty()) {
        PUNCH_LOG(ALL, L"sendDirect", L"Send (relay) %u bytes to %u players",
                  unsigned(packet.size()), unsigned(others.size()));
        if (mRelayClient && mRelayClient->sendRelay(packet, others))
            count += int(others.size());
    }
    return count;
}

// The relay vouches for the player number, and there is no sender address to match, so a default
// endpoint stands in its place.
void Puncher::processRelayPackage(const std::vector<nByte>& data, int playerNr)
{
    processPackage(data, true, Ipv4Endpoint(), playerNr);
}

// Reading comes first, so that an answer or PONG that has just arrived takes effect before the
// connections decide whether to ping or give up.
void Puncher::service()
{
    for (int i = 0; i < kMaxReadsPerService && mSocket->isCreated(); ++i) {
        std::vector<nByte> data;
        Ipv4Endpoint from;
        if (!mSocket->recv(data, from))
            break;
        processPackage(data, false, from, -1);
    }
    // Offers and answers tell the other player our external address, so no connection is stepped
    // before it is known. Offers and answers marked as pending meanwhile simply wait.
    if (!mExternalEndpointKnown) {
        acquireExternalEndpoint();
        return;
    }
    // By index: a listener called from here may start more connections.
    for (size_t i = 0; i < mConnections.size(); ++i)
        serviceConnection(mConnections[i]);
}

// Takes at most one step per call: start a lookup, send a request, or move on to the next server.
// A request sent at 0 ms is waited for until 999 ms; at 1000 ms without an answer a new lookup
// starts. When that one has ended, the next request goes out at once, because lastRequestTime
// still holds the old time.
void Puncher::acquireExternalEndpoint()
{
    const int lookup = stunLookupState();
    if (lookup == LookupState::NOT_STARTED) {
        startStunServerLookup();
        return;
    }
    if (lookup == LookupState::RUNNING)
        return;
    StunRequestState& requests = stunRequestState();
    const int now = getTimeMs();
    // The requested flag covers the very first request, before lastRequestTime means anything.
    if (requests.requested && elapsedMs(now, requests.lastRequestTime) <= kStunRequestInterval)
        return;
    if (requests.lastStepWasRequest) {
        // No answer to the last request: the next server.
        requests.lastStepWasRequest = false;
        startStunServerLookup();
        return;
    }
    PUNCH_LOG(INFO, L"acquireExternalEndpoint", L"Request external endpoint...");
    const std::vector<nByte> request =
        buildPunchMessage(StunType::BINDING_REQUEST, kBindingTransaction);
    if (mSocket->send(stunServerAddress(), request.data(), int(request.size())))
        PUNCH_LOG(INFO, L"acquireExternalEndpoint", L"External endpoint requested");
    else
        PUNCH_LOG(INFO, L"acquireExternalEndpoint", L"Failed to request external endpoint");
    // Noted even if the send failed, so a failure waits the same interval and then leads to the
    // next server, instead of repeating at every service call.
    requests.requested = true;
    requests.lastRequestTime = now;
    requests.lastStepWasRequest = true;
}

// An internal address equal to the external one means that no address translation lies in front of
// that side. If this holds for either side, the limit drops to 0, and the first ping sent starts
// the external phase (a count of 1 is more than 0). Ports are not compared, and the limit is never
// raised here.
void Puncher::updateExternalPhaseLimit(PunchConn& c, const Ipv4Endpoint& local,
                                       const std::optional<Ipv4Endpoint>& external)
{
    const bool sameHere = external && external->address == local.address;
    const bool sameThere = c.internal && c.external && c.internal->address == c.external->address;
    if (sameHere || sameThere)
        c.pingsBeforeExternal = 0;
}

// Sends a pending answer or offer, then a ping if one is due. An answer goes first and cancels our
// own pending offer, as the other player's offer already opened the exchange.
void Puncher::serviceConnection(PunchConn& connection)
{
    const int player = connection.playerNr;
    // The relay client may call back into the puncher: look the record up
    // again after each relay.
    auto conn = [this, player]() -> PunchConn& { return *this->connection(player); };
    // The parameter is used only up to the first relay; after that conn() fetches the record. It
    // can dereference without a test because records are never removed from mConnections.
    if (connection.answerPending) {
        updateExternalPhaseLimit(connection, mSocket->getLocalAddress(), mExternalAddress);
        const bool sent = sendRelay(player, StunType::ANSWER, kAnswerTransaction);
        setState(conn(), sent ? PunchConn::PINGING : PunchConn::RELAY_FAILED);
        if (sent)
            PUNCH_LOG(INFO, L"service", L"answer sent to player %d", player);
        else
            PUNCH_LOG(INFO, L"service", L"answer send to player %d failed", player);
        // Cleared whether or not the relay took the answer: a failure is not repeated by itself.
        // The connection stays in RELAY_FAILED until startPunch begins afresh.
        conn().answerPending = false;
        conn().offerPending = false;
    }
    if (conn().offerPending) {
        conn().offerPending = false;
        // The state is tested again because startPunch only set a mark; an offer is due only while
        // the exchange has not moved on.
        if (conn().state == PunchConn::WAITING_TO_OFFER) {
            const bool sent = sendRelay(player, StunType::OFFER, kOfferTransaction);
            setState(conn(), sent ? PunchConn::OFFER_SENT : PunchConn::RELAY_FAILED);
            if (sent)
                PUNCH_LOG(INFO, L"service", L"offer sent to player %d", player);
            else
                PUNCH_LOG(INFO, L"service", L"offer send to player %d failed", player);
        }
    }
    // No more relaying follows, so one reference serves the rest of the method.
    PunchConn& c = conn();
    const int now = getTimeMs();
    const int interval = c.externalPhase ? kExternalPingInterval : kPingInterval;
    if (c.state != PunchConn::PINGING || elapsedMs(now, c.lastPingAttemptTime) <= interval)
        return;
    // Tested only when the next ping is due, which leaves the last ping a full interval to be
    // answered. With maxPings 10, pings go out at counts 0 to 10, eleven in all, and the twelfth
    // due time ends the attempt. The listener is called last, since it may start more connections.
    if (c.pingCount > c.maxPings) {
        setState(c, PunchConn::UNREACHABLE);
        if (mListener)
            mListener->onDirectConnectionUnreachable(player);
        return;
    }
    const std::optional<Ipv4Endpoint> target = c.target();
    if (!target)
        return; // pinging always has both addresses
    PUNCH_LOG(INFO, L"service", L"Sending PING to player %d %ls:%hu", player, ENDPOINT(*target));
    const std::vector<nByte> ping = buildPunchMessage(StunType::PING, kOfferTransaction);
    // A failed send changes neither the times nor the count. It is tried again at the next service
    // call and brings the player no nearer to UNREACHABLE.
    if (mSocket->send(*target, ping.data(), int(ping.size()))) {
        c.lastPingSentTime = now;
        c.lastPingAttemptTime = now;
        // With pingsBeforeExternal 5, the sixth ping sent starts the external phase, and from then
        // on pings are about a second apart.
        if (++c.pingCount > c.pingsBeforeExternal)
            c.externalPhase = true;
    }
}

// The state is set before the listener is told, so the listener already finds the connection
// ESTABLISHED. As it may add connections, c is not touched after the call.
void Puncher::establish(PunchConn& c, const Ipv4Endpoint& sender)
{
    PUNCH_LOG(INFO, L"establish", L"player %d connection ESTABLISHED %ls:%hu", c.playerNr,
              ENDPOINT(sender));
    setState(c, PunchConn::ESTABLISHED);
    const int player = c.playerNr;
    if (mListener)
        mListener->onDirectConnectionEstablished(player);
}

// Common entry for packets from the socket and from the relay. It finds the player, then splits
// user data from STUN messages. False means that the packet was dropped.
bool Puncher::processPackage(const std::vector<nByte>& data, bool relayed,
                             const Ipv4Endpoint& sender, int relayPlayer)
{
    if (data.empty())
        return false;
    int player = -1;
    if (relayed) {
        player = relayPlayer;
    } else {
        // A direct packet belongs to the player whose current target address it came from. While
        // pinging, any packet from there proves that the path works, so the connection is
        // established even if the PONG itself was lost.
        for (PunchConn& c : mConnections) {
            if ((c.state == PunchConn::PINGING || c.state == PunchConn::ESTABLISHED) &&
                c.target() == sender) {
                player = c.playerNr;
                if (c.state == PunchConn::PINGING)
                    establish(c, sender);
                // Needed for more than speed: establish calls the listener, which may add to
                // mConnections, so the loop must not go on after it.
                break;
            }
        }
    }
    if (data[0] == kUserDataMarker) {
        // Direct user data carries no player number, so without a matching address nobody could be
        // named as its sender.
        if (player < 0) {
            PUNCH_LOG(WARNINGS, L"processPackage",
                      L"Received (direct) User data from %ls:%hu, the address of no established "
                      L"player: dropped",
                      ENDPOINT(sender));
            return false;
        }
        PUNCH_LOG(ALL, L"processPackage", L"Received (%ls) User data from %d %ls:%hu",
                  howText(relayed), player, ENDPOINT(sender));
        // The marker is cut off, so the listener gets just what was passed to sendDirect. A packet
        // of the marker alone arrives as empty data.
        if (mListener)
            mListener->onReceiveDirect(std::vector<nByte>(data.begin() + 1, data.end()), player,
                                       relayed);
        return true;
    }
    if (!isValidStunMessage(data.data(), data.size())) {
        PUNCH_LOG(ERRORS, L"processPackage",
                  L"Received (%ls) Puncher from %d data %ls:%hu %ls: Unknown message first byte %d",
                  howText(relayed), player, ENDPOINT(sender), typeName(readType(data)),
                  int(data[0]));
        return false;
    }
    PUNCH_LOG(ALL, L"processPackage", L"Received (%ls) Puncher data from %d %ls:%hu %ls",
              howText(relayed), player, ENDPOINT(sender), typeName(readType(data)));
    // The player found above is not passed on, as it only served the log; the next method takes
    // the number from the relay or from the message.
    return processPunchPackage(data, relayed, sender, relayPlayer);
}

// Checks, in this order, that the message can be parsed, that it came the right way, and that it
// has what its handler needs. True means that it was understood, even if it changed nothing.
bool Puncher::processPunchPackage(const std::vector<nByte>& data, bool relayed,
                                  const Ipv4Endpoint& sender, int relayPlayer)
{
    StunMessage m;
    if (!parseStunMessage(data.data(), data.size(), m)) {
        PUNCH_LOG(ERRORS, L"processPunchPackage", L"Invalid STUN message");
        return false;
    }
    for (int i = 0; i < m.otherFamilies; ++i)
        PUNCH_LOG(ERRORS, L"processPunchPackage", L"unexpected IP format for STUN IP address");
    const bool offerOrAnswer = m.type == StunType::OFFER || m.type == StunType::ANSWER;
    const bool direct = m.type == StunType::PING || m.type == StunType::PONG ||
                        m.type == StunType::BINDING_RESPONSE;
    // Offers and answers name addresses to ping: only the relay, which knows
    // who sent them, may bring them. What travels directly never comes
    // through the relay.
    if ((offerOrAnswer && !relayed) || (direct && relayed) ||
        (offerOrAnswer && m.player && *m.player != relayPlayer)) {
        PUNCH_LOG(WARNINGS, L"processPunchPackage",
                  L"%ls (%ls) from %d %ls:%hu does not come the way it must: ignored",
                  typeName(m.type), howText(relayed), relayed ? relayPlayer : m.player.value_or(-1),
                  ENDPOINT(sender));
        return false;
    }
    // For offers and answers the relay's number counts. For the other types the number is only
    // what the message says, and directSender compares it with the sender's address before a PING
    // or PONG has any effect.
    const int player = offerOrAnswer ? relayPlayer : m.player.value_or(-1);
    // The cases below dereference these optionals without a further test. A binding response tests
    // its own attribute.
    if ((offerOrAnswer && (!m.internal || !m.mapped)) ||
        ((m.type == StunType::PING || m.type == StunType::PONG) && !m.player)) {
        PUNCH_LOG(ERRORS, L"processPunchPackage", L"%ls from %d lacks an attribute it needs",
                  typeName(m.type), player);
        return false;
    }
    // UNREACHABLE lasts until startPunch: late messages, and new offers too, are taken in without
    // effect.
    if (const PunchConn* c = connection(player); c && c->state == PunchConn::UNREACHABLE) {
        PUNCH_LOG(INFO, L"processPunchPackage", L"player %d UNREACHABLE", player);
        return true;
    }
    switch (m.type) {
    case StunType::BINDING_REQUEST:
        PUNCH_LOG(INFO, L"processPunchPackage", L"Binding request");
        return true;
    case StunType::BINDING_RESPONSE: {
        PUNCH_LOG(INFO, L"processPunchPackage", L"Binding response");
        // Anyone can send to the socket: only the server asked, answering
        // the request, tells the external address.
        const Ipv4Endpoint server = stunServerAddress();
        if (sender != server || m.transaction != kBindingTransaction || !m.xorMapped) {
            PUNCH_LOG(WARNINGS, L"processPunchPackage",
                      L"Binding response from %ls:%hu ignored: not the answer of the STUN server "
                      L"%ls:%hu to our request",
                      ENDPOINT(sender), ENDPOINT(server));
            return false;
        }
        mExternalAddress = m.xorMapped;
        PUNCH_LOG(INFO, L"processPunchPackage", L"External Address: %ls:%hu",
                  ENDPOINT(*m.xorMapped));
        // Opens the way for the connections in service. The request now counts as answered, so it
        // is no longer a reason to move on to another server.
        mExternalEndpointKnown = true;
        stunRequestState().lastStepWasRequest = false;
        return true;
    }
    case StunType::OFFER:
        PUNCH_LOG(INFO, L"processPunchPackage", L"OFFER from player %d", player);
        handlerOffer(player, *m.internal, *m.mapped);
        return true;
    case StunType::ANSWER:
        PUNCH_LOG(INFO, L"processPunchPackage", L"ANSWER from player %d", player);
        handlerAnswer(player, *m.internal, *m.mapped);
        return true;
    case StunType::PING:
        PUNCH_LOG(INFO, L"processPunchPackage", L"PING from player %d", player);
        handlerPing(player, sender);
        return true;
    case StunType::PONG:
        PUNCH_LOG(INFO, L"processPunchPackage", L"PONG from player %d", player);
        handlerPong(player, sender);
        return true;
    default:
        PUNCH_LOG(INFO, L"processPunchPackage", L"OTHER MSG from player %d", player);
        return true;
    }
}

// An offer is answered if we have not sent one ourselves. If both players offered at the same
// time, each takes the other's offer as the answer and starts to ping, so no answer is sent. In
// later states an offer is ignored and cannot change the addresses of a running attempt.
void Puncher::handlerOffer(int playerNr, const Ipv4Endpoint& internal, const Ipv4Endpoint& external)
{
    PUNCH_LOG(INFO, L"handlerOffer",
              L"Incoming OFFER from player %d, with internal address %ls:%hu and external address "
              L"%ls:%hu",
              playerNr, ENDPOINT(internal), ENDPOINT(external));
    // Creates the record if there is none, so a player can be reached without having called
    // startPunch.
    PunchConn& c = connectionFor(playerNr);
    if (c.state != PunchConn::WAITING_TO_OFFER && c.state != PunchConn::OFFER_SENT)
        return;
    PUNCH_LOG(INFO, L"handlerOffer", L"Setting player %d connection addresses %ls:%hu %ls:%hu",
              playerNr, ENDPOINT(internal), ENDPOINT(external));
    c.internal = internal;
    c.external = external;
    if (c.state == PunchConn::OFFER_SENT) {
        // Done here because no answer will be sent, and sending one is the step that otherwise
        // sets this limit.
        updateExternalPhaseLimit(c, mSocket->getLocalAddress(), mExternalAddress);
        setState(c, PunchConn::PINGING);
    } else {
        // Left to serviceConnection, because the answer needs our external address, which may not
        // be known yet.
        c.answerPending = true;
    }
}

// Only an outstanding offer can be answered. A repeated answer finds the state at PINGING and
// leaves the addresses alone.
void Puncher::handlerAnswer(int playerNr, const Ipv4Endpoint& internal,
                            const Ipv4Endpoint& external)
{
    PUNCH_LOG(INFO, L"handlerAnswer",
              L"Incoming ANSWER from player %d, with internal address %ls:%hu and external address "
              L"%ls:%hu",
              playerNr, ENDPOINT(internal), ENDPOINT(external));
    PunchConn* c = connection(playerNr);
    if (!c) {
        PUNCH_LOG(ERRORS, L"handlerAnswer", L"Player %d connection not found", playerNr);
        return;
    }
    if (c->state != PunchConn::OFFER_SENT)
        return;
    PUNCH_LOG(INFO, L"handlerAnswer", L"Setting player %d connection addresses %ls:%hu %ls:%hu",
              playerNr, ENDPOINT(internal), ENDPOINT(external));
    c->internal = internal;
    c->external = external;
    setState(*c, PunchConn::PINGING);
}

// Gate for PING and PONG: null means that the message must have no effect.
PunchConn* Puncher::directSender(const wchar_t* what, int playerNr, const Ipv4Endpoint& sender)
{
    PunchConn* c = connection(playerNr);
    if (!c) {
        PUNCH_LOG(ERRORS, L"directSender", L"Player %d connection not found", playerNr);
        return nullptr;
    }
    // The player number is the sender's claim: only the addresses that
    // player offered or answered, or its confirmed one, are believed.
    if (!c->isOwnAddress(sender)) {
        PUNCH_LOG(WARNINGS, L"directSender",
                  L"%ls naming player %d from %ls:%hu, none of its addresses: ignored", what,
                  playerNr, ENDPOINT(sender));
        return nullptr;
    }
    return c;
}

// Answers to the address the ping came from and notes it as confirmed. The ping does not establish
// the connection by itself; that takes a PONG, or a packet from the target address. Pings are
// still answered when ESTABLISHED, because the other side may not have got that far.
void Puncher::handlerPing(int playerNr, const Ipv4Endpoint& sender)
{
    PunchConn* c = directSender(L"PING", playerNr, sender);
    if (!c || (c->state != PunchConn::PINGING && c->state != PunchConn::ESTABLISHED))
        return;
    c->confirmed = sender;
    PUNCH_LOG(INFO, L"handlerPing", L"Sending PONG to player %d %ls:%hu", playerNr,
              ENDPOINT(sender));
    const std::vector<nByte> pong = buildPunchMessage(StunType::PONG, kOfferTransaction);
    // The result is not needed: if this PONG is lost, the other side's next ping brings another.
    mSocket->send(sender, pong.data(), int(pong.size()));
}

void Puncher::handlerPong(int playerNr, const Ipv4Endpoint& sender)
{
    PunchConn* c = directSender(L"PONG", playerNr, sender);
    if (!c)
        return;
    // Counted from the latest ping sent: with pings at 0 and 51 ms, a PONG at 60 ms shows 9 ms,
    // whichever ping it answers.
    PUNCH_LOG(INFO, L"handlerPong", L"Player %d Direct rtt: %dms", playerNr,
              elapsedMs(getTimeMs(), c->lastPingSentTime));
    // processPackage may already have established the connection on this same packet; the PONG
    // then only yields the time above. Otherwise the address is confirmed first, so that it is in
    // place when the listener is called.
    if (c->state == PunchConn::PINGING) {
        c->confirmed = sender;
        establish(*c, sender);
    }
}

} // namespace Corvane::Nimbra::Punchthrough

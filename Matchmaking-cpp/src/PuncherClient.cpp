/*
 * Ties a Nimbra puncher to a matchmaking client, so that players can exchange messages directly or
 * through room events. sendDirect hands outgoing data to the puncher, and sendRelay raises data as
 * an event. In the other direction onRelayReceive feeds the puncher, and onReceiveDirect turns
 * bytes into an Object for the listener. initPuncher has to succeed first: until then mPuncher is
 * null, startPunch, sendDirect and onRelayReceive report failure, and service does nothing.
 */
#include "Matchmaking/Internal/PuncherClient.h"

#include "Common/Serializer.h"
#include "Matchmaking/Client.h"
#include "Nimbra/Punchthrough/StunServers.h"

namespace Corvane::Matchmaking::Internal {

using namespace Common::DebugLevel;
namespace Punch = Nimbra::Punchthrough;

// function must be a wide string literal, because it is joined to the prefix at compile time.
// Being a macro lets __LINE__ give the line of the call.
#define PUNCHER_CLIENT_LOG(level, function, ...)                                                   \
    Common::Logger::log(mLogger, level, L"PuncherClient",                                          \
                        L"Corvane::Matchmaking::Internal::PuncherClient::" function, true,         \
                        __LINE__, __VA_ARGS__)

PuncherClient::PuncherClient(Client& client, Listener& listener, Common::Logger& logger,
                             nByte serializationProtocol, SocketFactory socketFactory,
                             void* socketContext)
    : mClient(client), mListener(listener), mLogger(logger),
      mSerializationProtocol(serializationProtocol), mSocketFactory(socketFactory),
      mSocketContext(socketContext)
{
}

PuncherClient::~PuncherClient() = default;

nByte PuncherClient::getLocalPlayerNr() const
{
    return nByte(mClient.getLocalPlayer().getNumber());
}

bool PuncherClient::sendRelay(const std::vector<nByte>& data, const std::vector<int>& players)
{
    if (data.empty())
        return false;
    // The options take a short, so the count stops at 32767. Without the limit, 40000 players
    // would become -25536, which setTargetPlayers treats as no targets.
    const short count = short(players.size() > 0x7FFF ? 0x7FFF : players.size());
    const RaiseEventOptions options(0, 0, players.empty() ? nullptr : players.data(), count, 0, 0,
                                    WebFlags(), 0);
    const Common::ValueObject<const nByte*> bytes(data.data(), int(data.size()));
    return mClient.opRaiseEvent(true, bytes, 220, options);
}

void PuncherClient::onDirectConnectionEstablished(int playerNr)
{
    mListener.onDirectConnectionEstablished(playerNr);
}

void PuncherClient::onDirectConnectionUnreachable(int playerNr)
{
    mListener.onDirectConnectionUnreachable(playerNr);
}

// The listener is called in every case: empty data and data that cannot be read both arrive as an
// empty Object.
void PuncherClient::onReceiveDirect(const std::vector<nByte>& data, int playerNr, bool relayed)
{
    Common::Object message;
    if (!data.empty()) {
        Common::Deserializer reader(data.data(), unsigned(data.size()),
                                    mSerializationProtocol == 1
                                        ? Common::SerializationProtocol::COMPACT
                                        : Common::SerializationProtocol::CLASSIC);
        // A failed read may have left something in message, so it is reset before it goes out.
        if (!reader.pop(message))
            message = Common::Object();
    }
    mListener.onDirectMessage(message, playerNr, relayed);
}

bool PuncherClient::initPuncher()
{
    // One puncher per room: the socket of an earlier room closes first.
    mPuncher.reset();
    // The socket binds the address that routes to the STUN server, so the
    // server must be known before it opens.
    if (Nimbra::Internal::Punchthrough::stunLookupState() ==
        Nimbra::Internal::Punchthrough::LookupState::NOT_STARTED)
        Nimbra::Internal::Punchthrough::startStunServerLookup();
    std::unique_ptr<Socket> socket = mSocketFactory ? mSocketFactory(mLogger, mSocketContext)
                                                    : std::make_unique<Socket>(mLogger);
    // The socket factory may return null, in which case no puncher is made and the failure path
    // below runs.
    if (socket)
        mPuncher = std::make_unique<Punch::Puncher>(this, mLogger, std::move(socket));
    if (mPuncher && mPuncher->init(this)) {
        PUNCHER_CLIENT_LOG(INFO, L"initPuncher", L"Puncher init OK");
        return true;
    }
    // Discards a puncher whose init failed, so that a non-null mPuncher means a usable one to the
    // other methods.
    mPuncher.reset();
    PUNCHER_CLIENT_LOG(ERRORS, L"initPuncher", L"Failed to init Puncher");
    return false;
}

bool PuncherClient::startPunch(int playerNr)
{
    if (!mPuncher) {
        PUNCHER_CLIENT_LOG(ERRORS, L"startPunch", L"startPunch: puncher is not initialized");
        return false;
    }
    const bool started = mPuncher->startPunch(playerNr);
    if (started)
        PUNCHER_CLIENT_LOG(ALL, L"startPunch", L"punch started with player %d", playerNr);
    else
        PUNCHER_CLIENT_LOG(ERRORS, L"startPunch", L"punch start failed with player %d", playerNr);
    return started;
}

// Returns 0 without a puncher, and otherwise whatever the puncher reports.
int PuncherClient::sendDirect(const std::vector<nByte>& data, const std::vector<int>& targets,
                              bool fallbackRelay)
{
    if (!mPuncher) {
        PUNCHER_CLIENT_LOG(ERRORS, L"sendDirect", L"puncher is not initialized");
        return 0;
    }
    return mPuncher->sendDirect(data, targets, fallbackRelay);
}

// True means only that the data was handed to the puncher, not that it was understood.
bool PuncherClient::onRelayReceive(const std::vector<nByte>& data, int playerNr)
{
    if (!mPuncher)
        return false;
    mPuncher->processRelayPackage(data, playerNr);
    return true;
}

void PuncherClient::service()
{
    if (mPuncher)
        mPuncher->service();
}

} // namespace Corvane::Matchmaking::Internal

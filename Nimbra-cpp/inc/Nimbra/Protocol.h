#pragma once
// The values a protocol peer is configured with and reports: connection
// protocols, default server ports and the status codes of onStatusChanged.

#include "Common/Object.h"

namespace Corvane::Nimbra {

typedef Common::nByte nByte;

namespace ConnectionProtocol {
enum : nByte { UDP = 0, TCP = 1, WS = 4, WSS = 5 };
inline bool isTcpProtocol(nByte protocol)
{
    return protocol == TCP;
}
inline bool isWebSocketProtocol(nByte protocol)
{
    return protocol == WS || protocol == WSS;
}
inline bool isSecureWebSocketProtocol(nByte protocol)
{
    return protocol == WSS;
}
} // namespace ConnectionProtocol

// Default ports of the master, game and name servers per transport.
class PortSet {
public:
    PortSet& setUdpDefaults() { return set(5055, 5056, 5058); }
    PortSet& setUdpAlternativeDefaults() { return set(27001, 27002, 27000); }
    PortSet& setTcpDefaults() { return set(4530, 4531, 4533); }
    PortSet& setWsDefaults() { return set(9090, 9091, 9093); }
    PortSet& setWssDefaults() { return set(19090, 19091, 19093); }

    unsigned short getMasterServerPort() const { return mMasterServer; }
    unsigned short getGameServerPort() const { return mGameServer; }
    unsigned short getNameServerPort() const { return mNameServer; }

private:
    PortSet& set(unsigned short master, unsigned short game, unsigned short nameServer)
    {
        mMasterServer = master;
        mGameServer = game;
        mNameServer = nameServer;
        return *this;
    }

    unsigned short mMasterServer = 0;
    unsigned short mGameServer = 0;
    unsigned short mNameServer = 0;
};

// What onStatusChanged reports about the connection.
namespace StatusCode {
enum : int {
    CONNECT_FAILED = 1023,
    CONNECTED = 1024,
    DISCONNECTED = 1025,
    CONNECTION_LOST = 1026, // transport error 534 or 540
    OUTGOING_RELIABLE_QUEUE_WARNING = 1027,
    OUTGOING_UNRELIABLE_QUEUE_WARNING = 1029,
    TRANSPORT_ERROR = 1030,
    OUTGOING_ACK_QUEUE_WARNING = 1031,
    INCOMING_RELIABLE_QUEUE_WARNING = 1033,
    INCOMING_UNRELIABLE_QUEUE_WARNING = 1035,
    SENT_RELIABLE_QUEUE_WARNING = 1037,
    RECEIVE_ERROR = 1039,
    TIMEOUT_DISCONNECT = 1040,
    // The server sent DISCONNECT: with a reason other than 1 and 3 (which it
    // gives for a time-out), with reason 3, with reason 1.
    DISCONNECT_BY_SERVER = 1041,
    DISCONNECT_BY_SERVER_REASON_3 = 1042,
    DISCONNECT_BY_SERVER_REASON_1 = 1043,
    ENCRYPTION_ESTABLISHED = 1048,
    ENCRYPTION_FAILED = 1049,
};
} // namespace StatusCode

} // namespace Corvane::Nimbra

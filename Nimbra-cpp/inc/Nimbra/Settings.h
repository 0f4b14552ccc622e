#pragma once
// Build-time defaults of the matchmaking service the game talks to: the name
// server, the application id it knows the game by, the ports the servers
// listen on, and the STUN servers the puncher asks for its external address
// (six entries, five on one port and one on another, tried in order). All of
// them point at the local stand-in; a process may replace the STUN table at
// run time (Corvane::Nimbra::Punchthrough::setStunServers).

namespace Corvane::Nimbra::Settings {

// Without a port: the client completes it with the protocol's default.
inline constexpr const wchar_t* kNameServerAddress = L"127.0.0.1";
inline constexpr const wchar_t* kApplicationId = L"5c2e8f14-9a3b-4d6e-b871-0f2a6c9d3e55";

// The servers' own ports: name server over secure WebSocket, master and game
// servers over UDP, and the STUN responder.
inline constexpr unsigned short kNameServerPort = 19093;
inline constexpr unsigned short kMasterServerPort = 5055;
inline constexpr unsigned short kGameServerPort = 5056;
inline constexpr unsigned short kStunPort = 3478;

struct StunServerEntry {
    const char* host;
    unsigned short port;
};

inline constexpr StunServerEntry kDefaultStunServers[] = {
    {"127.0.0.1", 19302}, {"127.0.0.1", 19302}, {"127.0.0.1", 19302},
    {"127.0.0.1", 19302}, {"127.0.0.1", 19302}, {"127.0.0.1", kStunPort},
};

} // namespace Corvane::Nimbra::Settings

#pragma once
// Build-time defaults of the STUN servers the puncher asks for its external
// address: six entries, five on one port and one on another, tried in order.
// They point at the local stand-in's STUN responder; a process replaces the
// table before punching (Corvane::Nimbra::Punchthrough::setStunServers).

namespace Corvane::Nimbra::Settings {

struct StunServerEntry {
    const char* host;
    unsigned short port;
};

inline constexpr StunServerEntry kDefaultStunServers[] = {
    {"127.0.0.1", 19302}, {"127.0.0.1", 19302}, {"127.0.0.1", 19302},
    {"127.0.0.1", 19302}, {"127.0.0.1", 19302}, {"127.0.0.1", 3478},
};

} // namespace Corvane::Nimbra::Settings

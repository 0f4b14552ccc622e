#pragma once
// The process-wide STUN server state: the table of servers (a setting), the
// index of the next one to look up (it never wraps), the lookup state and the
// address in use, and when the last Binding request went out. The lookup runs
// on a detached thread of its own; everything else on the puncher's thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Nimbra/Internal/Punchthrough/StunCodec.h"

namespace Corvane::Nimbra::Punchthrough {

struct StunServer {
    std::string host;
    unsigned short port = 0;
};

// The build-time defaults (Nimbra/Settings.h).
std::vector<StunServer> defaultStunServers();
std::vector<StunServer> getStunServers();
// Replaces the table and starts over: the next lookup takes its first
// entry, the address in use is the placeholder again and no request is out.
// A lookup still running then publishes nothing.
void setStunServers(const std::vector<StunServer>& servers);

} // namespace Corvane::Nimbra::Punchthrough

namespace Corvane::Nimbra::Internal::Punchthrough {

namespace LookupState {
enum : int { NOT_STARTED = 0, RUNNING = 1, RESOLVED = 2, FAILED = 3 };
}

// Until a lookup succeeds: 203.0.113.0, port 19302.
constexpr Ipv4Endpoint kPlaceholderStunServer = {0xCB007100u, 19302};

int stunLookupState();
// State 1, and a thread that resolves entries from the index on until one
// resolves (state 2) or the table ends (state 3); the index always advances.
void startStunServerLookup();
Ipv4Endpoint stunServerAddress();
std::uint64_t stunServerIndex();

// Binding-request bookkeeping: when the last one went out, and whether it
// was the last step (no response and no new lookup since).
struct StunRequestState {
    bool requested = false; // any request at all yet
    int lastRequestTime = 0;
    bool lastStepWasRequest = false;
};
StunRequestState& stunRequestState();

// The IPv4 address of a host name or dotted address; false when it has none.
bool resolveIpv4(const std::string& host, std::uint32_t& address);

} // namespace Corvane::Nimbra::Internal::Punchthrough

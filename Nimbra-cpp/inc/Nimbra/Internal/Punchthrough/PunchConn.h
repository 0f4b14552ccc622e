#pragma once
// The puncher's record of one other player: where its path stands, the
// addresses it offered or answered and where its pings came from, and the
// ping pacing.

#include <optional>

#include "Nimbra/Internal/Punchthrough/StunCodec.h"

namespace Corvane::Nimbra::Internal::Punchthrough {

struct PunchConn {
    enum State : int {
        WAITING_TO_OFFER = 0,
        OFFER_SENT = 1,
        PINGING = 2,
        ESTABLISHED = 3,
        UNREACHABLE = 4,
        RELAY_FAILED = 5
    };

    PunchConn(int player, int now) : playerNr(player), lastPingAttemptTime(now) {}

    // Where pings and direct data go: the confirmed address, else the
    // external one in the external phase, else the internal one.
    const std::optional<Ipv4Endpoint>& target() const
    {
        return confirmed ? confirmed : externalPhase ? external : internal;
    }
    // A sender the player's own messages may come from.
    bool isOwnAddress(const Ipv4Endpoint& sender) const
    {
        return sender == confirmed || sender == internal || sender == external;
    }

    int state = WAITING_TO_OFFER;
    int playerNr;
    bool externalPhase = false;
    std::optional<Ipv4Endpoint> confirmed;
    std::optional<Ipv4Endpoint> internal;
    std::optional<Ipv4Endpoint> external;
    int lastPingSentTime = 0;
    int lastPingAttemptTime;
    int pingCount = 0;
    int maxPings = 10;
    int pingsBeforeExternal = 5;
    bool offerPending = false;
    bool answerPending = false;
};

} // namespace Corvane::Nimbra::Internal::Punchthrough

/*
 * Keeps the process-wide table of STUN servers and finds the IPv4 address of one of them, trying
 * the entries in order. startStunServerLookup settles a dotted address on the spot and gives names
 * to a detached thread; callers poll stunLookupState and read stunServerAddress once it says
 * RESOLVED. setStunServers swaps the table and raises the generation, by which a lookup still
 * running finds out that its result is no longer wanted. The lock guards the table and the
 * address, while the index and the lookup state can be read without it.
 */
#include "Nimbra/Punchthrough/StunServers.h"

#include <atomic>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "Nimbra/Settings.h"

namespace Corvane::Nimbra::Punchthrough {

using Internal::Punchthrough::Ipv4Endpoint;

namespace {

// The table, the address in use and the generation of the table are written
// under the lock; the lookup state is published with release after them.
struct ServerState {
    std::mutex lock;
    std::vector<StunServer> servers = defaultStunServers();
    // Holds the placeholder until a lookup succeeds, so a reader gets a defined value at any time.
    Ipv4Endpoint address = Internal::Punchthrough::kPlaceholderStunServer;
    unsigned generation = 0;
    // The next entry to try, not the one in use: after entry 0 has resolved this is 1.
    std::atomic<std::uint64_t> index{0};
    std::atomic<int> lookup{Internal::Punchthrough::LookupState::NOT_STARTED};
    Internal::Punchthrough::StunRequestState requests;
};

// Never destroyed: a detached lookup may still run while the process exits.
// "a.b.c.d" with four decimal numbers up to 255.
bool parseDottedIpv4(const std::string& text, std::uint32_t& out)
{
    std::uint32_t value = 0;
    int parts = 0;
    size_t at = 0;
    while (parts < 4) {
        size_t digits = 0;
        unsigned part = 0;
        // Three digits at most keep part below 1000. A fourth digit is left unread and then fails
        // the test for the dot or for the end of the text.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
            part = part * 10 + unsigned(text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || part > 255)
            return false;
        value = value << 8 | part;
        if (++parts < 4 && (at >= text.size() || text[at++] != '.'))
            return false;
    }
    if (at != text.size())
        return false;
    // Written only when the whole text matched, so a host name leaves the caller's value as it
    // was.
    out = value;
    return true;
}

ServerState& state()
{
    static ServerState* s = new ServerState;
    return *s;
}

} // namespace

std::vector<StunServer> defaultStunServers()
{
    std::vector<StunServer> out;
    for (const Settings::StunServerEntry& e : Settings::kDefaultStunServers)
        out.push_back({e.host, e.port});
    return out;
}

std::vector<StunServer> getStunServers()
{
    std::lock_guard<std::mutex> guard(state().lock);
    return state().servers;
}

// Resets everything to the state before the first lookup, so the next one starts at entry 0. A
// running thread is not stopped; it sees the new generation and leaves the new state alone.
void setStunServers(const std::vector<StunServer>& servers)
{
    ServerState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.servers = servers;
    s.address = Internal::Punchthrough::kPlaceholderStunServer;
    ++s.generation;
    s.index.store(0);
    s.requests = {};
    s.lookup.store(Internal::Punchthrough::LookupState::NOT_STARTED, std::memory_order_release);
}

} // namespace Corvane::Nimbra::Punchthrough

namespace Corvane::Nimbra::Internal::Punchthrough {

using Nimbra::Punchthrough::parseDottedIpv4;
using Nimbra::Punchthrough::state;

// The acquire pairs with the release stores: whoever sees RESOLVED also sees the address written
// before it.
int stunLookupState()
{
    return state().lookup.load(std::memory_order_acquire);
}

Ipv4Endpoint stunServerAddress()
{
    std::lock_guard<std::mutex> guard(state().lock);
    return state().address;
}

std::uint64_t stunServerIndex()
{
    return state().index.load();
}

StunRequestState& stunRequestState()
{
    return state().requests;
}

// Continues from the index and not from the start, so calling it again after a success moves on to
// the next server. Past the end of the table the state becomes FAILED.
void startStunServerLookup()
{
    auto& s = state();
    unsigned generation;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // Dotted addresses and the end of the table need no thread.
        const std::uint64_t i = s.index.load();
        std::uint32_t address = 0;
        if (i >= s.servers.size() || parseDottedIpv4(s.servers[size_t(i)].host, address)) {
            const bool resolved = i < s.servers.size();
            if (resolved) {
                s.address = {address, s.servers[size_t(i)].port};
                s.index.store(i + 1);
            }
            s.lookup.store(resolved ? LookupState::RESOLVED : LookupState::FAILED,
                           std::memory_order_release);
            return;
        }
        // Copied under the lock, so the thread is tied to exactly the table that was examined
        // here.
        generation = s.generation;
        // Set before the thread exists, so that it cannot overwrite the thread's final state and a
        // poll right after this call sees RUNNING.
        s.lookup.store(LookupState::RUNNING, std::memory_order_release);
    }
    std::thread([generation] {
        auto& s = state();
        bool resolved = false;
        for (;;) {
            Nimbra::Punchthrough::StunServer entry;
            {
                std::lock_guard<std::mutex> guard(s.lock);
                const std::uint64_t i = s.index.load();
                if (s.generation != generation || i >= s.servers.size())
                    break;
                // The entry is copied because the lock is let go during the slow name lookup, and
                // the table may be replaced in that time.
                entry = s.servers[size_t(i)];
            }
            std::uint32_t address = 0;
            const bool ok = resolveIpv4(entry.host, address);
            std::lock_guard<std::mutex> guard(s.lock);
            if (s.generation != generation)
                return; // the table was replaced meanwhile
            // Moves on after success and failure alike, so a name that did not resolve is not
            // tried twice.
            s.index.fetch_add(1);
            if (ok) {
                s.address = {address, entry.port};
                resolved = true;
                break;
            }
        }
        // The guard inside the loop ended with the break, so taking the lock again cannot
        // deadlock. The generation is compared once more because the table may have changed in
        // between.
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.generation == generation)
            s.lookup.store(resolved ? LookupState::RESOLVED : LookupState::FAILED,
                           std::memory_order_release);
    }).detach();
}

// Blocks while a name is looked up, so callers should hold no lock. The address comes back in host
// order and is written only on success.
bool resolveIpv4(const std::string& host, std::uint32_t& address)
{
    // A dotted address needs no resolver, nor Winsock.
    if (parseDottedIpv4(host, address))
        return true;
#ifdef _WIN32
    // Pairs its own start and cleanup, so a lookup works whether or not a socket is open.
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
#endif
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // Family and size are checked before the result is read as a sockaddr_in.
    bool ok = getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found &&
              found->ai_family == AF_INET && found->ai_addrlen >= sizeof(sockaddr_in);
    if (ok)
        address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    if (found)
        freeaddrinfo(found);
#ifdef _WIN32
    WSACleanup();
#endif
    return ok;
}

} // namespace Corvane::Nimbra::Internal::Punchthrough

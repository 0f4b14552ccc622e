// The protocol peer against the local stand-in service on loopback, over
// reliable UDP (plain and with datagram encryption), TCP, WebSocket and
// WebSocket with TLS: echoed 100-byte reliable messages per second, MB/s of
// echoed 64 KiB messages, and the round trip of one 100-byte echo at a time
// (p50, p99), next to a raw Winsock UDP ping-pong of 100-byte datagrams
// against the stand-in's UDP echo in the same run. scripts/bench starts the
// stand-in and says where it listens.

#include <winsock2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Common/Serializer.h"
#include "Common/ValueObject.h"
#include "Nimbra/NimbraPeer.h"
#include "standin_protocol.h"
#include "test_certificate.h"

using namespace Corvane;
using namespace Corvane::Nimbra;

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Counter : NimbraListener {
    int answers = 0;
    int bytes = 0;
    std::vector<int> statuses;
    void logOutput(int, const Common::JString&) override {}
    void onStatusChanged(int status) override { statuses.push_back(status); }
    // Every response counts as an answer, whatever its return code or payload, since the waiting
    // code looks only at the number.
    void onOperationResponse(const OperationResponse& r) override
    {
        ++answers;
        const Common::Object data = r.getParameter(1);
        if (data.getType() == Common::TypeCode::BYTE && data.getDimensions() == 1)
            bytes += data.getSizes()[0];
    }
    void onEvent(const EventData&) override {}
    void onMessage(const Common::Object&) override {}
    void onRawMessage(const nByte*, int) override {}
    void onPingResponse(const Common::JString&, unsigned) override {}
};

struct Client {
    // Must stay before peer: the peer is constructed with a reference to it, and members are
    // destroyed in reverse order, so the listener outlives the peer.
    Counter counter;
    NimbraPeer peer;

    explicit Client(nByte protocol) : peer(counter, protocol) { peer.setDebugLevel(1); }
    // The disconnect is serviced to its end here, while both members still exist for the
    // callbacks.
    ~Client()
    {
        if (peer.getPeerState() == PeerState::CONNECTED) {
            peer.disconnect();
            until([&] { return peer.getPeerState() == PeerState::DISCONNECTED; });
        }
    }
    // The condition is tested before the deadline, so one that already holds returns without
    // servicing, and an answer from the last service call still counts.
    bool until(const std::function<bool()>& done, double seconds = 60)
    {
        const double deadline = now() + seconds;
        while (!done()) {
            if (now() > deadline)
                return false;
            peer.service(true);
        }
        return true;
    }
    // The payload travels as parameter 1, the same key under which onOperationResponse looks for
    // the echoed data. A false result means that the message was not accepted for sending.
    bool echo(const std::vector<nByte>& payload, nByte channel = 0)
    {
        Parameters p;
        p.put(1, Common::ValueObject<const nByte*>(payload.data(), int(payload.size())));
        return peer.opCustom(OperationRequest(standin::kEchoOperation, p), true, channel);
    }
};

bool connect(Client& c, int port, const std::vector<nByte>* key)
{
    // The key has to be set before connect. It also decides the last argument of connect: the
    // integer 1 with a key, an empty object without.
    if (key)
        c.peer.initDatagramEncryption(Common::JVector<nByte>(key->data(), unsigned(key->size())));
    const Common::JString address = Common::JString::format(L"127.0.0.1:%d", port);
    if (!c.peer.connect(address, L"bench",
                        key ? Common::Object(Common::ValueObject<int>(1)) : Common::Object()))
        return false;
    // The first status change ends the wait, so a refusal fails at once instead of after 10
    // seconds.
    return c.until([&] { return !c.counter.statuses.empty(); }, 10) &&
           c.counter.statuses.back() == StatusCode::CONNECTED;
}

// Echoes count messages of size bytes, at most window of them waiting;
// seconds taken, or a negative number when they did not all come back.
double stream(Client& c, int count, size_t size, int window)
{
    const std::vector<nByte> payload(size, 0x5A);
    const int start = c.counter.answers;
    int sent = 0;
    const double t0 = now();
    // The condition also does the sending: each time until asks, it refills the window. With a
    // window of 256, 256 messages go out first; after 10 answers 246 are waiting, so 10 more
    // follow. A refused echo leaves sent unchanged and is tried again after the next service call.
    const bool done = c.until([&] {
        while (sent < count && sent - (c.counter.answers - start) < window && c.echo(payload))
            ++sent;
        return c.counter.answers - start == count;
    });
    return done ? now() - t0 : -1;
}

// Takes a copy, so the caller's order survives the sort. For 10000 values and p 0.5 the index is
// 5000; the cap keeps p 1 inside the vector, and an empty one gives 0.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void roundTrips(Client& c, int trips, const char* name)
{
    const std::vector<nByte> payload(100, 0x33);
    std::vector<double> ms;
    for (int i = 0; i < trips; ++i) {
        // Read before sending, so that the wait is for an answer newer than this echo.
        const int before = c.counter.answers;
        const double t0 = now();
        if (!c.echo(payload) || !c.until([&] { return c.counter.answers > before; }, 10)) {
            std::printf("  %s: echo %d did not come back\n", name, i);
            return;
        }
        ms.push_back((now() - t0) * 1000);
    }
    std::printf("  %-9s 100-byte reliable echo round trip: p50 %.3f ms, p99 %.3f ms (%d trips)\n",
                name, percentile(ms, 0.5), percentile(ms, 0.99), trips);
}

void transport(const char* name, nByte protocol, int port, const std::vector<nByte>* key)
{
    // Its destructor disconnects on return, so the next transport starts after this connection is
    // closed.
    Client c(protocol);
    if (!connect(c, port, key)) {
        std::printf("  %s: could not connect to the stand-in on port %d\n", name, port);
        return;
    }
    const int messages = 20000;
    const double small = stream(c, messages, 100, 256);
    std::printf("  %-9s 100-byte reliable messages: %.0f echoed/s (%d, 256 in flight)\n", name,
                small > 0 ? messages / small : 0.0, messages);
    const int large = 300;
    const double big = stream(c, large, 65536, 4);
    // Megabytes are 10^6 bytes and each message counts once: 300 messages are 19660800 bytes, so 2
    // seconds would print 9.8. A stream that timed out is negative and prints 0.0.
    std::printf("  %-9s 64 KiB messages: %.1f MB/s each way (%d echoed, 4 in flight)\n", name,
                big > 0 ? large * 65536.0 / big / 1e6 : 0.0, large);
    roundTrips(c, 10000, name);
}

void rawPingPong(int port, int trips)
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(u_short(port));
    // The connect above hides the global one in this namespace; Winsock's is still found through
    // its sockaddr argument. Connecting a UDP socket fixes the peer address, so plain send and
    // recv work.
    connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
    u_long nonBlocking = 1;
    // Without this, recv would block and the one second limit in the loop below could not end a
    // trip whose echo was lost. Such a trip is recorded at about 1000 ms.
    ioctlsocket(s, FIONBIO, &nonBlocking);
    char out[100] = {}, in[200];
    std::vector<double> ms;
    const double start = now();
    for (int i = 0; i < trips; ++i) {
        const double t0 = now();
        send(s, out, sizeof out, 0);
        // Polled like the peer's service loop polls its socket.
        while (recv(s, in, sizeof in, 0) <= 0 && now() - t0 < 1) {
        }
        ms.push_back((now() - t0) * 1000);
    }
    const double total = now() - start;
    std::printf("  raw UDP   100-byte ping-pong: p50 %.3f ms, p99 %.3f ms, %.0f trips/s (%d)\n",
                percentile(ms, 0.5), percentile(ms, 0.99), trips / total, trips);
    closesocket(s);
    WSACleanup();
}

} // namespace

int main()
{
    const char* dir = std::getenv("VEMO_STANDIN");
    if (!dir) {
        std::printf("rudp_loopback: VEMO_STANDIN is not set (scripts/bench starts the stand-in)\n");
        return 0;
    }
    const std::map<std::string, int> ports = standin::readPorts(std::string(dir) + "/ports");
    std::ifstream keyFile(std::string(dir) + "/key");
    std::string hex;
    keyFile >> hex;
    const std::vector<nByte> key = standin::fromHex(hex);
    // These three ports and the key are required, and this test comes before at(), which throws
    // for a name not in the map.
    if (!ports.count("plain") || !ports.count("enc") || !ports.count("raw") || key.empty()) {
        std::printf("rudp_loopback: the stand-in's ports file or key is missing in %s\n", dir);
        return 0;
    }
    std::printf("the protocol peer against the stand-in on loopback:\n");
    rawPingPong(ports.at("raw"), 10000);
    transport("plain", ConnectionProtocol::UDP, ports.at("plain"), nullptr);
    transport("encrypted", ConnectionProtocol::UDP, ports.at("enc"), &key);
    if (ports.count("tcp"))
        transport("TCP", ConnectionProtocol::TCP, ports.at("tcp"), nullptr);
    if (ports.count("ws"))
        transport("ws://", ConnectionProtocol::WS, ports.at("ws"), nullptr);
    // The certificate is installed only when a wss port is listed; if that fails, the transport is
    // skipped.
    if (ports.count("wss") && installStandinCertificate(dir))
        transport("wss://", ConnectionProtocol::WSS, ports.at("wss"), nullptr);
    return 0;
}

// The client library's reliable UDP peer beside a widely used reliable UDP
// library (Debian's libenet, the reference), natively on loopback, one
// connection each: the peer (on a POSIX socket in place of Winsock) against
// the stand-in service's reliable UDP listener, the reference's client
// against a reference server. Each server runs in a process of its own, as
// the stand-in does. Cases, with the same message sizes for both:
//   one way: 64, 1,100 and 1,200-byte reliable messages from the client
//   echo:    100-byte messages, 256 in flight; 64 KiB messages, 4 in flight
// A message of the peer is an operation whose framed message has exactly
// the case's size (what one reliable command carries); the reference sends
// packets of that size. Prints messages a second, MB a second and the ratio
// ours / reference (above 1: faster than the reference), median of five
// rounds that alternate the sides, and the machine's load before and after.
// The reference runs twice: at its own datagram limit (1,400 bytes), and held
// to the peer's 1,200 bytes, which the wire format fixes. The second ratio
// compares the two at the same datagram count, which on loopback sets most of
// either side's cost (the system's send and receive calls).

#include <enet/enet.h>

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "Common/Serializer.h"
#include "Common/ValueObject.h"
#include "Nimbra/Internal/Clock.h"
#include "echo_role.h"
#include "heap.h"
#include "log.h"
#include "nimbra/posix_connect.h"
#include "rudp_listener.h"
#include "udp_socket.h"

using namespace Corvane;
using namespace Corvane::Nimbra;
using Corvane::Nimbra::Internal::PeerBase;
using Corvane::Nimbra::Internal::PeerData;

namespace {

constexpr nByte kEchoOperation = standin::kEchoOperation;
// An operation the bench's server takes without an answer.
constexpr nByte kSinkOperation = 101;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string load()
{
    char text[64] = "?";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, f))
            std::strcpy(text, "?");
        std::fclose(f);
    }
    std::string s(text);
    while (!s.empty() && (s.back() == '\n'))
        s.pop_back();
    return s;
}

// What a server process shares with the client: messages taken one way, and
// the word that ends it.
struct Shared {
    std::atomic<long> received{0};
    std::atomic<int> stop{0};
};

Shared* makeShared()
{
    void* p =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : new (p) Shared;
}

// Runs body in a child process; returns its id.
pid_t spawn(const std::function<void()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    return pid;
}

void endChild(pid_t pid, Shared& shared)
{
    shared.stop = 1;
    int status = 0;
    waitpid(pid, &status, 0);
    shared.stop = 0;
}

// The stand-in's listener with a role that echoes the echo operation and
// counts the sink operation.
struct CountingRole : standin::EchoRole {
    Shared* shared = nullptr;
    void onOperation(standin::MessageLink& link, const OperationRequest& request,
                     const standin::Delivery& how) override
    {
        if (request.getOperationCode() == kSinkOperation) {
            shared->received.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        EchoRole::onOperation(link, request, how);
    }
};

void runStandin(standin::UdpSocket& socket, Shared& shared)
{
    standin::setQuiet(true);
    CountingRole role;
    role.shared = &shared;
    standin::ListenerOptions options;
    options.name = "bench";
    standin::RudpListener listener(options, socket, role);
    int lastTick = Internal::getTimeMs();
    while (!shared.stop.load()) {
        pollfd p = {socket.fd(), POLLIN, 0};
        if (poll(&p, 1, 1) > 0)
            socket.drain(listener);
        if (Internal::elapsedMs(Internal::getTimeMs(), lastTick) >= 5) {
            lastTick = Internal::getTimeMs();
            listener.tick();
        }
    }
}

// The datagram limit of a reference connection; 0 keeps the library's own.
// Set on each end once connected: the library's own negotiation keeps its
// default whatever the hosts ask for.
void limitDatagrams(ENetPeer* peer, unsigned mtu)
{
    if (mtu)
        peer->mtu = mtu;
}

void runReferenceServer(ENetHost* server, Shared& shared, unsigned mtu)
{
    ENetEvent e;
    while (!shared.stop.load()) {
        if (enet_host_service(server, &e, 1) <= 0)
            continue;
        do {
            if (e.type == ENET_EVENT_TYPE_CONNECT)
                limitDatagrams(e.peer, mtu);
            if (e.type != ENET_EVENT_TYPE_RECEIVE)
                continue;
            if (e.channelID == 1) {
                ENetPacket* back = enet_packet_create(e.packet->data, e.packet->dataLength,
                                                      ENET_PACKET_FLAG_RELIABLE);
                enet_peer_send(e.peer, 1, back);
            } else {
                shared.received.fetch_add(1, std::memory_order_relaxed);
            }
            enet_packet_destroy(e.packet);
        } while (enet_host_check_events(server, &e) > 0);
    }
}

// A client side under test: send one message (one way or echoed), service
// the connection, and count the echoes that came back.
struct Side {
    virtual ~Side() = default;
    virtual bool send(bool echo) = 0;
    virtual void service() = 0;
    virtual long echoes() const = 0;
    // Datagrams the client sent and received so far.
    virtual long datagramsOut() const = 0;
    virtual long datagramsIn() const = 0;
};

struct OurListener : NimbraListener {
    long echoes = 0;
    bool connected = false;
    void logOutput(int, const Common::JString&) override {}
    void onStatusChanged(int status) override
    {
        if (status == StatusCode::CONNECTED)
            connected = true;
    }
    void onOperationResponse(const OperationResponse& r) override
    {
        if (r.getOperationCode() == kEchoOperation)
            ++echoes;
    }
    void onEvent(const EventData&) override {}
    void onMessage(const Common::Object&) override {}
    void onRawMessage(const nByte*, int) override {}
    void onPingResponse(const Common::JString&, unsigned) override {}
};

struct Ours : Side {
    OurListener listener;
    Common::Logger logger{Common::DebugLevel::WARNINGS};
    PeerData data{&listener, Common::SerializationProtocol::COMPACT};
    nimbratest::PosixRudpPeer* peer;
    OperationRequest sink{kSinkOperation}, echo{kEchoOperation};

    Ours(int port, int size)
    {
        logger.setListener(&listener);
        peer = Common::MemoryManagement::allocateObject<nimbratest::PosixRudpPeer>(&data, &logger);
        peer->connect(Common::JString::format(L"127.0.0.1:%d", port), L"bench", Common::Object());
        const double deadline = now() + 5;
        while (!listener.connected && now() < deadline)
            peer->service(true);
        sink = OperationRequest(kSinkOperation, payloadFor(kSinkOperation, size));
        echo = OperationRequest(kEchoOperation, payloadFor(kEchoOperation, size));
    }
    ~Ours() override
    {
        peer->disconnect();
        const double deadline = now() + 2;
        while (peer->getState() != PeerBase::DISCONNECTED && now() < deadline)
            peer->service(true);
        peer->release();
    }
    // The byte array whose operation frames to exactly size bytes.
    Parameters payloadFor(nByte code, int size)
    {
        for (int n = std::max(0, size - 16); n <= size; ++n) {
            Parameters p;
            const std::vector<nByte> bytes(size_t(n), 0x5A);
            p.put(1, Common::ValueObject<const nByte*>(bytes.data(), n));
            nByte* framed = nullptr;
            int length = 0;
            peer->serializeOperation(OperationRequest(code, p), &framed, &length, false,
                                     Internal::MessageType::OPERATION);
            Common::MemoryManagement::deallocateArray(framed);
            if (length == size)
                return p;
        }
        std::fprintf(stderr, "no operation frames to %d bytes\n", size);
        std::exit(1);
    }
    bool ok() const { return listener.connected; }
    bool send(bool isEcho) override
    {
        return peer->opCustom(isEcho ? echo : sink, true, isEcho ? 1 : 0, false,
                              Internal::MessageType::OPERATION);
    }
    void service() override { peer->service(true); }
    long echoes() const override { return listener.echoes; }
    long datagramsOut() const override
    {
        return peer->transport() ? peer->transport()->getDatagramsSent() : 0;
    }
    long datagramsIn() const override
    {
        return peer->transport() ? peer->transport()->getDatagramsReceived() : 0;
    }
};

struct Reference : Side {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    std::vector<unsigned char> bytes;
    long got = 0;
    bool connected = false;

    Reference(int port, int size, unsigned mtu) : bytes(size_t(size), 0x5A)
    {
        host = enet_host_create(nullptr, 1, 2, 0, 0);
        ENetAddress address;
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = uint16_t(port);
        peer = enet_host_connect(host, &address, 2, 0);
        ENetEvent e;
        const double deadline = now() + 5;
        while (!connected && now() < deadline)
            if (enet_host_service(host, &e, 10) > 0 && e.type == ENET_EVENT_TYPE_CONNECT)
                connected = true;
        limitDatagrams(peer, mtu);
    }
    ~Reference() override
    {
        enet_peer_disconnect(peer, 0);
        ENetEvent e;
        const double deadline = now() + 2;
        while (now() < deadline) {
            const int r = enet_host_service(host, &e, 10);
            if (r > 0 && e.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(e.packet);
            if (r > 0 && e.type == ENET_EVENT_TYPE_DISCONNECT)
                break;
        }
        enet_host_destroy(host);
    }
    bool ok() const { return connected; }
    bool send(bool isEcho) override
    {
        ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        return enet_peer_send(peer, isEcho ? 1 : 0, p) == 0;
    }
    void service() override
    {
        ENetEvent e;
        while (enet_host_service(host, &e, 0) > 0) {
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                ++got;
                enet_packet_destroy(e.packet);
            }
        }
    }
    long echoes() const override { return got; }
    long datagramsOut() const override { return long(host->totalSentPackets); }
    long datagramsIn() const override { return long(host->totalReceivedPackets); }
};

// Messages a second of one run; 0 when it did not finish in time.
double oneWay(Side& side, Shared& shared, long count)
{
    constexpr long kBacklog = 1000;
    shared.received = 0;
    long sent = 0;
    const double t0 = now(), deadline = t0 + 60;
    while (shared.received.load(std::memory_order_relaxed) < count) {
        while (sent < count && sent - shared.received.load(std::memory_order_relaxed) < kBacklog &&
               side.send(false))
            ++sent;
        side.service();
        if (now() > deadline)
            return 0;
    }
    return double(count) / (now() - t0);
}

double echo(Side& side, long count, int inFlight)
{
    const long start = side.echoes();
    long sent = 0;
    const double t0 = now(), deadline = t0 + 60;
    while (side.echoes() - start < count) {
        while (sent < count && sent - (side.echoes() - start) < inFlight && side.send(true))
            ++sent;
        side.service();
        if (now() > deadline)
            return 0;
    }
    return double(count) / (now() - t0);
}

struct Case {
    const char* name;
    int size;
    long count;
    int inFlight; // 0: one way
};

// The processor time a process has used so far.
double cpuSeconds(pid_t pid)
{
    clockid_t clock;
    timespec t = {};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return 0;
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The client's datagrams over the timed runs: what the load on the machine
// does not change, where the message rates do.
struct Datagrams {
    long sent = 0, received = 0, messages = 0;
    double serverCpu = 0; // seconds
    double cpuPerMessage() const { return messages ? serverCpu / double(messages) : 0; }
    double out() const { return messages ? double(sent) / double(messages) : 0; }
    double in() const { return messages ? double(received) / double(messages) : 0; }
};

// One timed run of a case: messages a second, 0 when it failed.
double timed(Side& side, const Case& c, Shared& shared, long count, pid_t server,
             Datagrams& datagrams)
{
    const long out = side.datagramsOut(), in = side.datagramsIn();
    const double cpu = cpuSeconds(server);
    const double rate = c.inFlight ? echo(side, count, c.inFlight) : oneWay(side, shared, count);
    datagrams.sent += side.datagramsOut() - out;
    datagrams.received += side.datagramsIn() - in;
    datagrams.messages += count;
    datagrams.serverCpu += cpuSeconds(server) - cpu;
    return rate;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

// With arguments, only the cases whose names start with one of them;
// --ours runs only the client library's side, --reference only the
// reference's, --short a twentieth of the messages (for profilers).
int main(int argc, char** argv)
{
    std::vector<std::string> names;
    bool runOurs = true, runReference = true;
    long divisor = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ours")
            runReference = false;
        else if (a == "--reference")
            runOurs = false;
        else if (a == "--short")
            divisor = 20;
        else
            names.push_back(a);
    }
    auto wanted = [&](const char* name) {
        for (const std::string& n : names)
            if (std::string(name).rfind(n, 0) == 0)
                return true;
        return names.empty();
    };
    // Every process of the run (both servers and both clients) keeps its
    // freed memory as the stand-in service does, so that a case's figures do
    // not depend on what the C heap was left with by the cases before it.
    standin::keepFreedMemory();
    if (enet_initialize() != 0) {
        std::printf("the reference library does not start\n");
        return 1;
    }
    Shared* shared = makeShared();
    if (!shared)
        return 1;
    // The stand-in's socket and the reference servers, made before the
    // servers' processes start so that the clients know the ports.
    standin::UdpSocket standinSocket;
    std::string error;
    if (!standinSocket.open(0, error)) {
        std::printf("the stand-in's socket: %s\n", error.c_str());
        return 1;
    }
    // The reference at its own datagram limit and held to the peer's.
    constexpr unsigned kPeerDatagram = Internal::Rudp::kMtu;
    ENetAddress address, heldAddress;
    ENetHost* servers[2] = {};
    for (ENetAddress* a : {&address, &heldAddress}) {
        enet_address_set_host_ip(a, "127.0.0.1");
        a->port = 0;
        ENetHost*& server = servers[a == &address ? 0 : 1];
        server = enet_host_create(a, 4, 2, 0, 0);
        if (!server || enet_socket_get_address(server->socket, a) != 0) {
            std::printf("the reference server does not start\n");
            return 1;
        }
    }
    const pid_t standinPid = spawn([&] { runStandin(standinSocket, *shared); });
    const pid_t referencePid = spawn([&] { runReferenceServer(servers[0], *shared, 0); });
    const pid_t heldPid = spawn([&] { runReferenceServer(servers[1], *shared, kPeerDatagram); });

    std::printf("reliable UDP on loopback, native, one connection: the client library's peer "
                "against the stand-in, the reference library against its own server (median of "
                "5 rounds; ratio = ours / reference; the reference also held to the peer's "
                "%u-byte datagrams)\n",
                kPeerDatagram);
    std::printf("  load before: %s\n", load().c_str());
    const Case cases[] = {
        {"oneway-64", 64, 200000, 0},    {"oneway-1100", 1100, 40000, 0},
        {"oneway-1200", 1200, 40000, 0}, {"echo-100", 100, 100000, 256},
        {"echo-65536", 65536, 400, 4},
    };
    for (const Case& c : cases) {
        if (!wanted(c.name))
            continue;
        std::vector<double> ours, reference, held;
        Datagrams oursSent, referenceSent, heldSent;
        const long count = std::max(1L, c.count / divisor);
        for (int round = 0; round < 5; ++round) {
            if (runOurs) {
                Ours side(standinSocket.port(), c.size);
                ours.push_back(side.ok() ? timed(side, c, *shared, count, standinPid, oursSent)
                                         : 0);
            }
            if (runReference) {
                Reference side(address.port, c.size, 0);
                reference.push_back(
                    side.ok() ? timed(side, c, *shared, count, referencePid, referenceSent) : 0);
                Reference heldSide(heldAddress.port, c.size, kPeerDatagram);
                held.push_back(heldSide.ok() ? timed(heldSide, c, *shared, count, heldPid, heldSent)
                                             : 0);
            }
        }
        const double o = ours.empty() ? 0 : median(ours);
        const double r = reference.empty() ? 0 : median(reference);
        const double h = held.empty() ? 0 : median(held);
        const double mb = double(c.size) / 1e6;
        std::printf("  %-12s %6d B %s  ours %9.0f msg/s %8.1f MB/s   reference %9.0f msg/s %8.1f "
                    "MB/s   ratio %5.2fx\n",
                    c.name, c.size, c.inFlight ? "echo  " : "1 way ", o, o * mb, r, r * mb,
                    r > 0 ? o / r : 0.0);
        std::printf("  %-12s client datagrams a message out/in, server us a message: ours "
                    "%.3f/%.3f %.2f us   reference %.3f/%.3f %.2f us\n",
                    "", oursSent.out(), oursSent.in(), oursSent.cpuPerMessage() * 1e6,
                    referenceSent.out(), referenceSent.in(), referenceSent.cpuPerMessage() * 1e6);
        std::printf("  %-12s reference held to %u-byte datagrams %9.0f msg/s %8.1f MB/s   ratio "
                    "%5.2fx   client datagrams a message out/in %.3f/%.3f, server %.2f us\n",
                    "", kPeerDatagram, h, h * mb, h > 0 ? o / h : 0.0, heldSent.out(),
                    heldSent.in(), heldSent.cpuPerMessage() * 1e6);
        std::fflush(stdout);
    }
    std::printf("  load after:  %s\n", load().c_str());
    endChild(standinPid, *shared);
    endChild(referencePid, *shared);
    endChild(heldPid, *shared);
    enet_deinitialize();
    return 0;
}

#pragma once
// A client's view of the local stand-in service under Wine (ctest starts the
// service outside Wine): where its listeners are, and a listener that checks
// every echo as it arrives.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "nimbra_support.h"
#include "standin_protocol.h"
#include "watchdog.h"

namespace nimbratest {

// Where the stand-in of this test run listens.
struct Standin {
    bool configured = false;
    std::string dir;
    std::map<std::string, int> ports;
    Bytes key;

    static const Standin& get()
    {
        static const Standin s = [] {
            Standin made;
            const char* dir = std::getenv("VEMO_STANDIN");
            if (!dir)
                return made;
            made.configured = true;
            made.dir = dir;
            made.ports = standin::readPorts(std::string(dir) + "/ports");
            std::ifstream keyFile(std::string(dir) + "/key");
            std::string hex;
            keyFile >> hex;
            made.key = standin::fromHex(hex);
            return made;
        }();
        return s;
    }
    JString address(const std::string& name) const
    {
        const auto found = ports.find(name);
        return JString::format(L"127.0.0.1:%d", found == ports.end() ? 0 : found->second);
    }
};

#define REQUIRE_STANDIN()                                                                          \
    do {                                                                                           \
        if (!Standin::get().configured)                                                            \
            GTEST_SKIP() << "VEMO_STANDIN is not set: ctest starts the stand-in";                  \
        ASSERT_GE(Standin::get().ports.size(), 7u) << "the stand-in's ports file is incomplete";   \
    } while (0)

// Checks every echo as it arrives: its channel, its place in the channel's
// sequence and its bytes.
struct EchoListener : NimbraListener {
    std::vector<int> statuses;
    std::vector<std::pair<std::wstring, unsigned>> pings;
    std::map<int, int> nextOnChannel;
    int echoes = 0;
    std::vector<std::string> faults;
    std::vector<std::wstring> lines;

    static nByte payloadByte(int sequence, int i) { return nByte(i * 31 + sequence * 7); }
    static Bytes payload(int sequence, int size)
    {
        Bytes b(size_t(size), 0);
        for (int i = 0; i < size; ++i)
            b[size_t(i)] = payloadByte(sequence, i);
        return b;
    }
    void logOutput(int, const JString& line) override { lines.emplace_back(line.cstr()); }
    // Queue warnings aside: what happened to the connection.
    void onStatusChanged(int status) override
    {
        if (status < StatusCode::OUTGOING_RELIABLE_QUEUE_WARNING ||
            status > StatusCode::SENT_RELIABLE_QUEUE_WARNING)
            statuses.push_back(status);
    }
    void onPingResponse(const JString& address, unsigned ms) override
    {
        pings.emplace_back(address.cstr(), ms);
    }
    void onOperationResponse(const OperationResponse& r) override
    {
        // Looked at where they are: echoes may be megabytes.
        static const Object none;
        const Object* found = r.getParameters().getValue(1);
        const Object& data = found ? *found : none;
        const Object sequence = r.getParameter(2);
        const Object channel = r.getParameter(3);
        if (r.getOperationCode() != standin::kEchoOperation || r.getReturnCode() != 0 ||
            sequence.getType() != Common::TypeCode::INTEGER ||
            channel.getType() != Common::TypeCode::INTEGER ||
            data.getType() != Common::TypeCode::BYTE) {
            faults.push_back("an answer that is not an echo");
            return;
        }
        const int seq = *static_cast<const int*>(sequence.getData());
        const int ch = *static_cast<const int*>(channel.getData());
        if (seq != nextOnChannel[ch])
            faults.push_back("channel " + std::to_string(ch) + ": " + std::to_string(seq) +
                             " came instead of " + std::to_string(nextOnChannel[ch]));
        nextOnChannel[ch] = seq + 1;
        const int size = data.getSizes()[0];
        const nByte* bytes = static_cast<const nByte*>(data.getData());
        for (int i = 0; i < size; ++i) {
            if (bytes[i] != payloadByte(seq, i)) {
                faults.push_back("echo " + std::to_string(seq) + " came back changed");
                break;
            }
        }
        ++echoes;
    }
    void onEvent(const EventData&) override {}
    void onMessage(const Object&) override {}
    void onRawMessage(const nByte*, int) override {}
    bool has(int status) const
    {
        return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
    }
};

// Services a peer until done() holds; false after the time limit.
template <class Peer>
bool servicePeerUntil(Peer& peer, const std::function<bool()>& done, int seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        peer.service();
        std::this_thread::yield();
    }
    return true;
}

// The parameters of one echo request.
inline Parameters echoParameters(int sequence, int size, nByte channel)
{
    Parameters p;
    const Bytes bytes = EchoListener::payload(sequence, size);
    p.putObjectsTaking(Object(Common::KeyObject<nByte>(1)),
                       Common::ValueObject<const nByte*>(bytes.data(), size));
    p.put(2, Common::ValueObject<int>(sequence));
    p.put(3, Common::ValueObject<int>(channel));
    return p;
}

// Echoes operations of 1 to 20,000 bytes (the sixth of exactly 10,000) on
// four channels with at most eight waiting, and prints how long they took;
// false when they did not all come back within two minutes (the listener
// holds any fault). Client: serviceUntil(done, seconds), echo(sequence, size,
// channel) and its EchoListener listener.
template <class Client> bool runEchoSession(Client& client, const char* name, int operations)
{
    constexpr int kChannels = 4, kInFlight = 8;
    std::mt19937 random(2718);
    int sent = 0;
    std::map<int, int> sentOnChannel;
    const auto start = std::chrono::steady_clock::now();
    const bool done = client.serviceUntil(
        [&] {
            while (sent < operations && sent - client.listener.echoes < kInFlight) {
                const nByte channel = nByte(sent % kChannels);
                const int size = sent == 5 ? 10000 : 1 + int(random() % 20000);
                if (!client.echo(sentOnChannel[channel]++, size, channel))
                    return true;
                ++sent;
            }
            // A peer that gave up ends the session at once, not after the
            // time limit.
            return client.listener.echoes == operations || !client.listener.faults.empty() ||
                   client.listener.has(StatusCode::DISCONNECTED);
        },
        120);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[          ] %s: %d echoes in %.2f s\n", name, client.listener.echoes, seconds);
    return done;
}

// What a client on a link that loses one datagram in ten sets: more resends,
// the first few without waiting longer each time, before it gives up. With
// the defaults (five resends, each waiting twice as long, ten seconds in
// all) about one command in 20,000 runs out of resends on such a link.
inline void settingsForALossyLink(PeerData& data)
{
    data.quickResendAttempts = 5;
    data.sentCountAllowance = 15;
    data.disconnectTimeout = 60000;
}

// Echoes count messages of size bytes on channel 1, at most inFlight
// waiting (the listener checks every byte of every echo), and prints how
// long they took; false when none came back for a stall's length or the
// connection ended (the line says which). The bound follows work done: each
// echo tells the test's watchdog the test is at work, so a loaded machine
// that is slow but still echoing is not failed. Client: serviceUntil(done,
// seconds), echo(sequence, size, channel) and its EchoListener listener.
template <class Client>
bool runLargeEchoes(Client& client, const char* name, int count, int size, int inFlight)
{
    using Clock = std::chrono::steady_clock;
    // Past the lossy link's 60 s for an unacknowledged command, after which
    // the connection ends; on a loaded machine one fragment lost four times
    // in a row waits out resend times of seconds each, doubling.
    constexpr auto kStall = std::chrono::seconds(120);
    const int before = client.listener.echoes;
    int sent = 0, seen = 0;
    const auto start = Clock::now();
    auto lastEcho = start;
    bool stalled = false;
    // No bound of its own: the stall ends a run that stopped echoing.
    constexpr int kNoBound = 24 * 3600;
    const bool done = client.serviceUntil(
        [&] {
            while (sent < count && sent - (client.listener.echoes - before) < inFlight) {
                if (!client.echo(sent, size, 1))
                    return true;
                ++sent;
            }
            const auto now = Clock::now();
            if (client.listener.echoes != seen) {
                seen = client.listener.echoes;
                lastEcho = now;
                testProgress();
            }
            stalled = now - lastEcho > kStall;
            return client.listener.echoes - before == count || !client.listener.faults.empty() ||
                   client.listener.has(StatusCode::DISCONNECTED) || stalled;
        },
        kNoBound);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const int echoes = client.listener.echoes - before;
    const std::string why = stalled
                                ? ": none came back for " + std::to_string(kStall.count()) + " s"
                            : echoes != count && client.listener.has(StatusCode::DISCONNECTED)
                                ? ": the connection ended"
                                : "";
    std::printf("[          ] %s: %d of %d echoes of %d bytes in %.2f s (%.1f MB/s each way)%s\n",
                name, echoes, count, size, took, double(echoes) * size / 1e6 / took, why.c_str());
    // Seen at once, not lost in the buffer if the program is ended later.
    std::fflush(stdout);
    return done && echoes == count;
}

} // namespace nimbratest

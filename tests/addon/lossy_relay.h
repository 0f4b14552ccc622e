// A lossy datagram relay for the add-on's lockstep, shared by its tests and
// its benchmark.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

// Sits between guest and host as a bad network would: drops one datagram in
// ten, holds one in ten back behind a few later ones (late and out of
// order) and sends one in twenty twice.
struct LossyRelay {
    // Its two ports are taken from the caller's running count.
    explicit LossyRelay(int& nextPort) : guestSidePort(nextPort++), hostSidePort(nextPort++) {}
    SOCKET guestSide = INVALID_SOCKET, hostSide = INVALID_SOCKET;
    // Declaration order matters here: members initialise in this order, so a count of 5000 gives
    // 5000 to the guest side and 5001 to the host side.
    int guestSidePort, hostSidePort;
    sockaddr_in guest{}, host{};
    bool guestKnown = false;
    std::atomic<bool> stop{false};
    // The fixed seed gives the same sequence of draws in every run, though which datagram meets
    // which draw still depends on arrival order.
    uint32_t rng = 12345;
    struct Held {
        SOCKET via;
        sockaddr_in to;
        std::vector<char> bytes;
        // Counts later calls to pass(), not time, so a held datagram stays put while there is no
        // traffic. Both directions count.
        int countdown;
    };
    std::vector<Held> held;
    std::thread thread;

    static sockaddr_in loopback(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        return a;
    }
    static SOCKET bound(int port)
    {
        const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a = loopback(port);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        u_long on = 1;
        // Non-blocking, so one thread can poll both sockets and still notice stop.
        ioctlsocket(s, FIONBIO, &on);
        return s;
    }
    uint32_t next()
    {
        rng = rng * 1103515245u + 12345u;
        // Drops the weak low bits of the generator and yields 0 to 99, read as a percentage.
        return (rng >> 16) % 100;
    }
    void send(SOCKET via, const sockaddr_in& to, const std::vector<char>& b)
    {
        sendto(via, b.data(), int(b.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    void pass(SOCKET via, const sockaddr_in& to, std::vector<char> b)
    {
        for (Held& h : held)
            --h.countdown;
        // Due datagrams leave before the current one is handled. After an erase the next entry
        // slides into i, so i stays.
        for (size_t i = 0; i < held.size();) {
            if (held[i].countdown <= 0) {
                send(held[i].via, held[i].to, held[i].bytes);
                held.erase(held.begin() + long(i));
            } else {
                ++i;
            }
        }
        const uint32_t r = next();
        if (r < 10)
            return;
        if (r < 20) {
            // A second draw sets the wait, 1 to 4. A draw of 37 gives 2: the next datagram
            // overtakes this one, and the one after releases it first.
            held.push_back({via, to, std::move(b), 1 + int(next() % 4)});
            return;
        }
        send(via, to, b);
        if (r < 25)
            send(via, to, b);
    }
    void run()
    {
        while (!stop) {
            bool any = false;
            std::vector<char> b(512);
            sockaddr_in from{};
            int length = sizeof from;
            int n = recvfrom(guestSide, b.data(), int(b.size()), 0,
                             reinterpret_cast<sockaddr*>(&from), &length);
            if (n > 0) {
                // Replies go to whichever address last sent to the guest side.
                guest = from;
                guestKnown = true;
                b.resize(size_t(n));
                // Leaves through hostSide, so the host's answers come back to that socket.
                pass(hostSide, host, b);
                any = true;
            }
            b.assign(512, 0);
            n = recvfrom(hostSide, b.data(), int(b.size()), 0, nullptr, nullptr);
            // Host datagrams that arrive before the guest has been heard from are read and
            // discarded.
            if (n > 0 && guestKnown) {
                b.resize(size_t(n));
                pass(guestSide, guest, b);
                any = true;
            }
            if (!any)
                Sleep(1);
        }
    }
    void start(int hostPort)
    {
        guestSide = bound(guestSidePort);
        hostSide = bound(hostSidePort);
        host = loopback(hostPort);
        // Started last, because run() reads the sockets and host without a lock.
        thread = std::thread([this] { run(); });
    }
    ~LossyRelay()
    {
        stop = true;
        // Joins before closing, so run() never touches a closed socket. Without start() there is
        // no thread to join.
        if (thread.joinable())
            thread.join();
        closesocket(guestSide);
        closesocket(hostSide);
    }
};

#pragma once
// The link's socket and clock on Winsock and the performance counter; the
// game's words and the log's output are left to the user of the link.

#include "addon/netsession.h"

#include <cstdint>

class WinsockLink : public NetplayPort {
public:
    WinsockLink();
    ~WinsockLink() override;
    bool openSocket(bool host, bool ipv6, const char* address, int hostPort, int localPort,
                    NetAddress& peer, int& error) override;
    void closeSocket() override;
    int sendTo(const uint8_t* data, size_t size, const NetAddress& to, int& error) override;
    int receiveFrom(uint8_t* data, size_t capacity, NetAddress& from, int& error) override;
    // Sleeps in 5 ms steps while more than 24 ms remain, then spins, so
    // that short waits are precise.
    void waitMilliseconds(int ms) override;
    int64_t nowMicroseconds() override;

private:
    uintptr_t socket_;
    bool started_ = false;
    int64_t frequency_ = 1;
};

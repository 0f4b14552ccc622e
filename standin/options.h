#pragma once
// The command line: which listeners to open, on which ports, with which
// knobs, and where to say which ports they got.

#include <cstdint>
#include <string>
#include <vector>

#include "standin_protocol.h"

namespace standin {

struct ListenerOptions {
    enum Kind { RELIABLE_UDP, UDP_ECHO, TCP, WS, WSS, STUN };
    Kind kind = RELIABLE_UDP;
    std::string name;
    // 0: any free port (the ports file tells which).
    int port = 0;
    // Reliable UDP knobs.
    int dropEvery = 0; // drop every n-th datagram, each way
    bool noAcknowledgements = false;
    int disconnectReason = -1; // send DISCONNECT with this reason after the init
    bool crc = false;          // send datagrams in the CRC form
    std::vector<uint8_t> key;  // datagram encryption, on after the init
    // Stream knobs.
    bool cutMidFrame = false; // TCP: the first message after the init stops half-way
    std::string certFile;     // WSS: the certificate chain and key, PEM
    std::string keyFile;
    // STUN knob.
    bool silent = false; // answer no Binding request
    // Which server of the matchmaking service the listener is (reliable UDP,
    // TCP, WS, WSS); ECHO answers the echo operation only.
    enum Server { ECHO, NAME, MASTER, GAME };
    Server server = ECHO;
};

struct Options {
    std::vector<ListenerOptions> listeners;
    std::string portsFile;
    bool verbose = false;
    // The service stops once this file exists (a test's way to stop it
    // from under Wine).
    std::string stopFile;
    // The application the name, master and game servers accept.
    std::string appId = kDefaultAppId;
};

// False with the reason in error.
bool parseOptions(int argc, const char* const* argv, Options& out, std::string& error);
const char* usage();

} // namespace standin

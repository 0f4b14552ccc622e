#pragma once
// The add-on's peer link and lockstep as one object: the handshake in which
// the host hands its generator states, versus rules and delay to the guest,
// then delay-based lockstep with the generator states compared every frame.
// Portable: sockets, clock, the game's words and the log are reached through
// NetplayPort, so two sessions can play each other inside one test program
// and the fuzz build can feed the dispatch.

#include "addon/netpacket.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>

// A socket address in its system form (an IPv6 address, or an IPv4 address
// in the first 16 bytes).
struct NetAddress {
    uint8_t bytes[28] = {};
    int length = 0;
    bool operator==(const NetAddress& o) const;
};

class NetplayPort {
public:
    virtual ~NetplayPort() = default;
    // Opens the link's socket bound to `localPort`; a guest also resolves
    // `address`:`hostPort` into `peer`. False with the system's error.
    virtual bool openSocket(bool host, bool ipv6, const char* address, int hostPort, int localPort,
                            NetAddress& peer, int& error) = 0;
    virtual void closeSocket() = 0;
    // The bytes sent, or -1 with the system's error.
    virtual int sendTo(const uint8_t* data, size_t size, const NetAddress& to, int& error) = 0;
    // The size of one datagram received, 0 when none waits, -1 with the error.
    virtual int receiveFrom(uint8_t* data, size_t capacity, NetAddress& from, int& error) = 0;
    virtual void waitMilliseconds(int ms) = 0;
    virtual int64_t nowMicroseconds() = 0;
    // The first words of the four generators: aux, game, aux seed, game seed.
    virtual void readSeeds(uint32_t seeds[kNetSeedWords]) = 0;
    virtual void writeSeeds(const uint32_t seeds[kNetSeedWords]) = 0;
    virtual void readRules(uint32_t rules[kNetRuleWords]) = 0;
    virtual void writeRules(const uint32_t rules[kNetRuleWords]) = 0;
    // One finished log line; only called while logging is on.
    virtual void writeLine(const char* line) = 0;
};

enum SessionState : int32_t {
    kSessionIdle = 0,
    kSessionHostListening = 1,
    kSessionGuestRequesting = 2,
    kSessionHostConfirming = 3,
    kSessionPlaying = 4,
};

class NetplaySession {
public:
    explicit NetplaySession(NetplayPort& port) : port_(port) {}

    // The link (overlay buttons).
    bool startHost();
    bool startGuest();
    void endConnection();

    // Once per game frame (the step place).
    void step();
    // The input poll: records this side's buttons for frame + delay once,
    // then gives a side's buttons for the current frame.
    void takeOwnInput(uint32_t buttons);
    uint32_t sideInput(int side);

    // Settings the overlay edits.
    char address[128] = "127.0.0.1";
    int hostPort = 9961;
    int guestPort = 9962;
    int delay = 3;
    bool logEnabled = false;

    SessionState state() const { return state_; }
    bool isHost() const { return host_; }
    bool inSync() const { return inSync_; }
    int32_t frame() const { return frame_; }
    bool suspended = false;
    uint64_t sendCounter() const { return sendCounter_; }
    uint32_t foreignDropped() const { return foreignDropped_; }
    uint32_t resendsAsked() const { return resendsAsked_; }
    const std::map<int32_t, FrameRecord>& ownFrames() const { return own_; }
    const std::map<int32_t, FrameRecord>& receivedFrames() const { return received_; }

    // What the log has gathered since the last save, oldest lines first;
    // kept below kLogCap by dropping the oldest lines.
    static constexpr size_t kLogCap = 1 << 20;
    std::string takeLog();
    // An information line of the user's own (the overlay's buttons).
    void logInfo(const char* text);
    const std::string& logText() const { return log_; }

    // One received datagram as the socket gave it (exposed for the fuzz
    // build): checked, pinned to the peer and queued.
    void acceptDatagram(const uint8_t* data, size_t size, const NetAddress& from);
    // Takes every queued packet as the lockstep does.
    void dispatchQueued();
    // Receives and takes every packet that waits; false when the connection
    // ended. A side that has stopped stepping still answers its peer so.
    bool dispatch();
    // Starts a lockstep run (the handshake's end; tests).
    void resetSession();
    void forcePlaying(bool host, const NetAddress& peer);

private:
    void logf(bool error, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    int send(const NetPacket& p, int32_t shownFrame);
    int sendOp(const FrameRecord records[kNetRecordsPerPacket]);
    int sendNak(int32_t frame);
    int sendControl(const uint32_t* seeds, const uint32_t* rules, int32_t value, int32_t type);
    int receivePackets();
    bool drain(); // false when the connection ended
    void stepHostListening();
    void stepHostConfirming();
    void stepGuestRequesting();
    void stepPlaying();
    void sendFrameRecords(int32_t f);
    bool askForFrame(int32_t f);
    void prune(std::map<int32_t, FrameRecord>& m);
    uint32_t ownInput();
    uint32_t remoteInput();

    NetplayPort& port_;
    SessionState state_ = kSessionIdle;
    uint64_t sendCounter_ = 0;
    bool host_ = false;
    bool ipv6_ = false;
    bool open_ = false;
    std::deque<NetPacket> queue_;
    NetAddress peer_;
    bool peerPinned_ = false;
    uint32_t foreignDropped_ = 0;
    bool foreignLogged_ = false;
    uint32_t resendsAsked_ = 0;
    int64_t startMicros_ = 0;
    bool clockStarted_ = false;

    bool inSync_ = true;
    int32_t frame_ = 0;
    int32_t lastWaitFrame_ = 0;
    std::map<int32_t, FrameRecord> own_;
    std::map<int32_t, FrameRecord> received_;
    std::map<int32_t, int64_t> sendTimes_;
    int32_t sendTimesFrame_ = -1;
    std::string log_;
};

#pragma once
// The counting side of the traffic statistics, used by the peers, and the
// listener a region ping counts its transport's events with.

#include <atomic>

#include "Common/Retainable.h"
#include "Nimbra/Internal/NimbraConnect.h"
#include "Nimbra/TrafficStats.h"

namespace Corvane::Nimbra::Internal {

class TrafficStatsCounter : public TrafficStats {
public:
    explicit TrafficStatsCounter(int packetHeaderSize) : TrafficStats(packetHeaderSize) {}

    void countControlCommand(int bytes);
    void countReliableCommand(int bytes);
    void countUnreliableCommand(int bytes);
    void countFragmentCommand(int bytes);
    void countPacket() { ++mTotalPacketCount; }
    void addCommandsInPackets(int commands) { mTotalCommandsInPackets += commands; }
    void setTimestampOfLastAck(int time) { mTimestampOfLastAck = time; }
    void setTimestampOfLastReliableCommand(int time) { mTimestampOfLastReliableCommand = time; }
};

class TrafficStatsGameLevelCounter : public TrafficStatsGameLevel {
public:
    void countOperation(int bytes);
    void countResult(int bytes);
    void countEvent(int bytes);
    // A call of the peer's dispatch or send step at time now.
    void dispatchCalled(int now);
    void sendCalled(int now);
    // Keeps the longest callback with its code.
    void timeForEventCallback(nByte code, int ms);
    void timeForResponseCallback(nByte code, int ms);
    // The longest callbacks and deltas and the last call times back to 0.
    void resetMaximumCounters();
};

// Counts what a ping's own connection reports; nothing else.
class PingListener : public NimbraConnectListener, public Common::Helpers::Retainable {
public:
    void onConnect(int) override { ++mConnectCount; }
    void onReceiveData(nByte*, int, int) override { ++mReceiveCount; }
    void onConnectionError(int) override { ++mSendOutcomeCount; }

    int getConnectCount() const { return mConnectCount.load(); }
    int getReceiveCount() const { return mReceiveCount.load(); }
    int getSendOutcomeCount() const { return mSendOutcomeCount.load(); }

private:
    std::atomic<int> mConnectCount{0};
    std::atomic<int> mReceiveCount{0};
    std::atomic<int> mSendOutcomeCount{0};
};

} // namespace Corvane::Nimbra::Internal

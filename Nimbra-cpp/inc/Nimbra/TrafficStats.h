/*
 * Holds counters that code outside can read but not write: the fields are protected, no setter is
 * declared, and so the counting is left to a deriving class. One class describes the transport,
 * the other what the game sees above it, and neither refers to the other. The counters start at 0,
 * while the packet header size comes in through the constructor. The fields are plain integers
 * without a lock, so read them on the thread that updates them.
 */
#pragma once
// Read-only views of a peer's traffic statistics: datagrams and commands per
// direction, and operations, results, events and service-call timing at the
// level of the game.

#include "Common/JString.h"

namespace Corvane::Nimbra {

// ToString is a virtual base here, so a class that derives from this one and from another virtual
// heir of ToString still has a single ToString part.
class TrafficStats : public virtual Common::ToString {
public:
    // Being explicit, this keeps a bare int from silently converting into a statistics object.
    explicit TrafficStats(int packetHeaderSize) : mPacketHeaderSize(packetHeaderSize) {}
    ~TrafficStats() override = default;

    int getPacketHeaderSize() const { return mPacketHeaderSize; }
    int getReliableCommandCount() const { return mReliableCommandCount; }
    int getUnreliableCommandCount() const { return mUnreliableCommandCount; }
    int getFragmentCommandCount() const { return mFragmentCommandCount; }
    int getControlCommandCount() const { return mControlCommandCount; }
    int getTotalPacketCount() const { return mTotalPacketCount; }
    int getTotalCommandsInPackets() const { return mTotalCommandsInPackets; }
    int getReliableCommandBytes() const { return mReliableCommandBytes; }
    int getUnreliableCommandBytes() const { return mUnreliableCommandBytes; }
    int getFragmentCommandBytes() const { return mFragmentCommandBytes; }
    int getControlCommandBytes() const { return mControlCommandBytes; }
    int getTimestampOfLastAck() const { return mTimestampOfLastAck; }
    int getTimestampOfLastReliableCommand() const { return mTimestampOfLastReliableCommand; }
    // No field stores this total or the two below, so they have to be worked out at the call from
    // what is stored.
    int getTotalCommandCount() const;
    int getTotalCommandBytes() const;
    int getTotalPacketBytes() const;

    using ToString::toString;
    // Declaring this overload hides the base's other toString overloads by name; the using line
    // above brings them back for callers that hold this type.
    Common::JString& toString(Common::JString& out, bool withTypes = false) const override;

protected:
    int mPacketHeaderSize;
    int mReliableCommandCount = 0;
    int mUnreliableCommandCount = 0;
    int mFragmentCommandCount = 0;
    int mControlCommandCount = 0;
    int mTotalPacketCount = 0;
    int mTotalCommandsInPackets = 0;
    int mReliableCommandBytes = 0;
    int mUnreliableCommandBytes = 0;
    int mFragmentCommandBytes = 0;
    int mControlCommandBytes = 0;
    int mTimestampOfLastAck = 0;
    int mTimestampOfLastReliableCommand = 0;
};

class TrafficStatsGameLevel : public virtual Common::ToString {
public:
    ~TrafficStatsGameLevel() override = default;

    int getTimestampOfLastDispatchCall() const { return mTimestampOfLastDispatchCall; }
    int getTimestampOfLastSendCall() const { return mTimestampOfLastSendCall; }
    int getOperationByteCount() const { return mOperationByteCount; }
    int getOperationCount() const { return mOperationCount; }
    int getResultByteCount() const { return mResultByteCount; }
    int getResultCount() const { return mResultCount; }
    int getEventByteCount() const { return mEventByteCount; }
    int getEventCount() const { return mEventCount; }
    int getLongestOpResponseCallback() const { return mLongestOpResponseCallback; }
    unsigned char getLongestOpResponseCallbackCode() const
    {
        return mLongestOpResponseCallbackCode;
    }
    int getLongestEventCallback() const { return mLongestEventCallback; }
    unsigned char getLongestEventCallbackCode() const { return mLongestEventCallbackCode; }
    int getLongestDeltaBetweenDispatching() const { return mLongestDeltaBetweenDispatching; }
    int getLongestDeltaBetweenSending() const { return mLongestDeltaBetweenSending; }
    int getDispatchCalls() const { return mDispatchCalls; }
    int getSendCalls() const { return mSendCalls; }

    using ToString::toString;
    Common::JString& toString(Common::JString& out, bool withTypes = false) const override;
    // Returns a new string by value, where toString above fills the one it is given.
    Common::JString toStringVitalStats() const;

protected:
    int mTimestampOfLastDispatchCall = 0;
    int mTimestampOfLastSendCall = 0;
    int mOperationByteCount = 0;
    int mOperationCount = 0;
    int mResultByteCount = 0;
    int mResultCount = 0;
    int mEventByteCount = 0;
    int mEventCount = 0;
    int mLongestOpResponseCallback = 0;
    // Belongs to the duration above, so update the two together. The initial 0 is also a valid
    // 8-bit code and does not by itself show that a callback was timed.
    unsigned char mLongestOpResponseCallbackCode = 0;
    int mLongestEventCallback = 0;
    unsigned char mLongestEventCallbackCode = 0;
    int mLongestDeltaBetweenDispatching = 0;
    int mLongestDeltaBetweenSending = 0;
    int mDispatchCalls = 0;
    int mSendCalls = 0;
};

} // namespace Corvane::Nimbra

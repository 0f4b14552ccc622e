/*
 * Adds up traffic in counters of bytes and commands, and turns them into totals and readable text.
 * The counter classes write fields that the read-only statistics classes report, and totals are
 * computed at each request, so no stored sum can fall out of step. The game-level counters also
 * keep the longest gap between periodic calls and the slowest callback of each kind together with
 * its code. Those maxima can be reset without touching the byte and call counts.
 */
#include "Nimbra/TrafficStats.h"

#include "Nimbra/Internal/TrafficStatsCounter.h"

namespace Corvane::Nimbra {

using Common::JString;

int TrafficStats::getTotalCommandCount() const
{
    return mReliableCommandCount + mUnreliableCommandCount + mFragmentCommandCount +
           mControlCommandCount;
}

int TrafficStats::getTotalCommandBytes() const
{
    return mReliableCommandBytes + mUnreliableCommandBytes + mFragmentCommandBytes +
           mControlCommandBytes;
}

// Command bytes plus one header for each packet: 500 command bytes in 3 packets with a header size
// of 12 make 536.
int TrafficStats::getTotalPacketBytes() const
{
    return getTotalCommandBytes() + mPacketHeaderSize * mTotalPacketCount;
}

// Appends to out, keeping what it already holds, and returns the same string. The flag has no
// effect.
JString& TrafficStats::toString(JString& out, bool) const
{
    out += JString::format(L"TotalPacketBytes: %d TotalCommandBytes: %d TotalPacketCount: %d "
                           L"TotalCommandsInPackets: %d",
                           getTotalPacketBytes(), getTotalCommandBytes(), mTotalPacketCount,
                           mTotalCommandsInPackets);
    return out;
}

JString& TrafficStatsGameLevel::toString(JString& out, bool) const
{
    out += JString::format(L"OperationByteCount: %d ResultByteCount: %d EventByteCount: %d",
                           mOperationByteCount, mResultByteCount, mEventByteCount);
    return out;
}

JString TrafficStatsGameLevel::toStringVitalStats() const
{
    return JString::format(L"Longest delta between Send: %dms Dispatch: %dms. Longest callback "
                           L"OnEv: %u=%dms OnResp: %u=%dms. Calls of Send: %d Dispatch: %d.",
                           mLongestDeltaBetweenSending, mLongestDeltaBetweenDispatching,
                           mLongestEventCallbackCode, mLongestEventCallback,
                           mLongestOpResponseCallbackCode, mLongestOpResponseCallback, mSendCalls,
                           mDispatchCalls);
}

namespace Internal {

void TrafficStatsCounter::countControlCommand(int bytes)
{
    mControlCommandBytes += bytes;
    ++mControlCommandCount;
}

void TrafficStatsCounter::countReliableCommand(int bytes)
{
    mReliableCommandBytes += bytes;
    ++mReliableCommandCount;
}

void TrafficStatsCounter::countUnreliableCommand(int bytes)
{
    mUnreliableCommandBytes += bytes;
    ++mUnreliableCommandCount;
}

void TrafficStatsCounter::countFragmentCommand(int bytes)
{
    mFragmentCommandBytes += bytes;
    ++mFragmentCommandCount;
}

void TrafficStatsGameLevelCounter::countOperation(int bytes)
{
    mOperationByteCount += bytes;
    ++mOperationCount;
}

void TrafficStatsGameLevelCounter::countResult(int bytes)
{
    mResultByteCount += bytes;
    ++mResultCount;
}

void TrafficStatsGameLevelCounter::countEvent(int bytes)
{
    mEventByteCount += bytes;
    ++mEventCount;
}

namespace {
// One call of a periodic step: the gap since the previous call (when there was
// one) may be the new longest, then the call is counted.
void callAt(int now, int& last, int& longest, int& calls)
{
    // A last time of 0 means that there is no earlier call to measure from. Calls at 1000, 1040
    // and 1055 have gaps of 40 and 15, so the longest stays 40.
    if (last != 0 && now - last > longest)
        longest = now - last;
    ++calls;
    last = now;
}
} // namespace

void TrafficStatsGameLevelCounter::dispatchCalled(int now)
{
    callAt(now, mTimestampOfLastDispatchCall, mLongestDeltaBetweenDispatching, mDispatchCalls);
}

void TrafficStatsGameLevelCounter::sendCalled(int now)
{
    callAt(now, mTimestampOfLastSendCall, mLongestDeltaBetweenSending, mSendCalls);
}

void TrafficStatsGameLevelCounter::timeForEventCallback(nByte code, int ms)
{
    // Only a strictly longer time replaces the record, so on a tie the earlier code stays, and
    // callbacks of 0 ms leave no code after a reset.
    if (ms > mLongestEventCallback) {
        mLongestEventCallback = ms;
        mLongestEventCallbackCode = code;
    }
}

void TrafficStatsGameLevelCounter::timeForResponseCallback(nByte code, int ms)
{
    if (ms > mLongestOpResponseCallback) {
        mLongestOpResponseCallback = ms;
        mLongestOpResponseCallbackCode = code;
    }
}

// Byte and call counts are kept. The timestamps go back to 0 as well, since otherwise the first
// call after the reset would bring in a gap that began before it.
void TrafficStatsGameLevelCounter::resetMaximumCounters()
{
    mLongestEventCallback = 0;
    mLongestEventCallbackCode = 0;
    mLongestOpResponseCallback = 0;
    mLongestOpResponseCallbackCode = 0;
    mLongestDeltaBetweenDispatching = 0;
    mLongestDeltaBetweenSending = 0;
    mTimestampOfLastDispatchCall = 0;
    mTimestampOfLastSendCall = 0;
}

} // namespace Internal

} // namespace Corvane::Nimbra

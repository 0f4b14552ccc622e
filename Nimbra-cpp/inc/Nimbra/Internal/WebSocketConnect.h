#pragma once
// The WebSocket transport (ws:// and wss://) over the WinHTTP WebSocket
// client. WinHTTP calls block, so each connection runs two workers: one
// connects and then receives, the other sends. The workers never call the
// listener: they queue what happened, and service() hands it on in their
// order on the owner's thread.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "Common/JVector.h"
#include "Common/Logger.h"
#include "Nimbra/Internal/NimbraConnect.h"
#include "Nimbra/Internal/PeerData.h"

namespace Corvane::Nimbra::Internal {

class WebSocketConnect : public NimbraConnect {
public:
    enum State : int { IDLE = 0, CONNECTING = 3, FAILED = 4, CONNECTED = 5 };

    // Where a connection goes.
    struct Target {
        Common::JString host;
        unsigned short port = 0;
        bool secure = false;
        Common::JString path;
    };
    // "ws[s]://host[:port][/path]": the host ends at the first '/' and at a
    // ':' before it; without a port, 9093 (ws) or 19093 (wss). pathText, when
    // not empty, is appended to the path, else the application id and the
    // protocol version are. False for a port that is not a number up to
    // 65535 or an empty host.
    static bool parseAddress(const Common::JString& address, const Common::JString& appId,
                             const Common::JString& pathText,
                             const SerializationProtocolInfo& protocol, Target& out);

    // The largest message the receiver gathers; a longer one is a receive
    // error.
    static constexpr int kMaxMessageSize = 512 * 1024;

    WebSocketConnect(NimbraConnectListener* listener, Common::Logger* logger,
                     const SerializationProtocolInfo* protocol);
    ~WebSocketConnect() override;

    void service() override;
    // False while connecting or connected.
    bool startConnection(const Common::JString& address, const Common::JString& appId,
                         const Common::JString& pathText) override;
    using NimbraConnect::startConnection;
    // Asks the server to close; the workers end when it has, without
    // reporting anything.
    void stopConnection() override;
    // 0 queued, 540 when not connected.
    int send(const nByte* data, int length) override;
    int getSentByteCount() const override { return mBytesSent.load(); }
    int getReceivedByteCount() const override { return mBytesReceived.load(); }
    bool isIPv6() const override { return false; }

    // Worker threads of every WebSocket connection of the process that have
    // not ended yet.
    static int getWorkerCount();

    // The result of the last stopConnection: 0, or 540 when it was stopped
    // already.
    int getStopResult() const { return mStopResult; }

private:
    struct Run;
    struct Event {
        enum Kind { CONNECT, RECEIVE, SEND_OUTCOME, LOG };
        unsigned run;
        Kind kind;
        int error; // the log level of a LOG
        Common::JVector<nByte> bytes;
        const wchar_t* function = nullptr;
        Common::JString text;
    };

    static void connectAndReceive(void* run);
    static void sendPackages(void* run);
    bool connectRun(Run& run);
    void receiveLoop(Run& run);
    void queueEvent(const Run& run, Event::Kind kind, int error,
                    Common::JVector<nByte>&& bytes = Common::JVector<nByte>());
    // A worker is done with its run; the last one closes the handles.
    void leaveRun(Run* run);
    // A worker's lines (run given) reach the logger in service(), on the
    // owner's thread.
    void logLine(const Run* run, int level, const wchar_t* function, const wchar_t* format, ...);

    Common::Logger* mLogger;
    const SerializationProtocolInfo* mProtocol;
    // Serialises starting and stopping.
    std::mutex mConnectLock;
    // Guards mCurrent, the handles and send queue of every run, and the
    // runs' worker counts.
    std::mutex mRunLock;
    std::condition_variable mSendWake;
    Run* mCurrent = nullptr;
    std::atomic<unsigned> mRunNumber{0};
    std::mutex mEventLock;
    std::deque<Event> mEvents;
    std::atomic<int> mBytesSent{0};
    std::atomic<int> mBytesReceived{0};
    int mStopResult = 0;
};

} // namespace Corvane::Nimbra::Internal

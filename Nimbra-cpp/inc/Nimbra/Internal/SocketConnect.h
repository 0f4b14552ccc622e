#pragma once
// The Winsock transports: name resolution on a thread of its own, a
// non-blocking connect, a non-blocking send whose unsent rest goes out in a
// later service call, and a receive loop. UDP and TCP differ in the socket
// they make, their default port, when a connect counts as complete and how
// one message is received.

#include <cstdint>
#include <mutex>

#include "Common/CharStrings.h"
#include "Nimbra/Internal/NimbraConnect.h"

namespace Corvane::Nimbra::Internal {

class SocketConnect : public NimbraConnect {
public:
    enum State : int {
        IDLE = 0,
        RESOLVING = 1,
        RESOLVED = 2,
        CONNECTING = 3,
        FAILED = 4,
        CONNECTED = 5
    };

    explicit SocketConnect(NimbraConnectListener* listener);
    ~SocketConnect() override;

    void service() override;
    bool startConnection(const Common::JString& address, const Common::JString& text,
                         const Common::JString& protocols) override;
    using NimbraConnect::startConnection;
    void stopConnection() override;
    int send(const nByte* data, int length) override;
    int getSentByteCount() const override { return mBytesSent; }
    int getReceivedByteCount() const override { return mBytesReceived; }
    bool isIPv6() const override { return mIPv6; }

    // Splits an address into host and port. With a '.' or "localhost" in it,
    // it is a name or IPv4 address ("host[:port]", after "://" when that
    // occurs); otherwise a bracketed IPv6 address ("[host][:port]"). Without
    // a port the default one is taken; a port that is not a number up to
    // 65535 reads as 0.
    static void parseAddress(const Common::JString& address, unsigned short defaultPort,
                             Common::JString& host, unsigned short& port);

    int getLastError() const { return mLastError; }
    const Common::UTF8String& getHost() const { return mHost; }
    unsigned short getPort() const { return mPort; }
    // Connections of this process that started Winsock and still use it.
    static unsigned short getWinsockUserCount();

protected:
    // Deferred-send states.
    enum Deferred : int { NONE = 0, WAITING = 1, COMPLETED = 2, SEND_FAILED = 3 };

    // One received message in a new buffer (MemoryManagement::allocateArray)
    // that the caller frees, or none; returns 0, 32 (nothing to read), 540
    // or -1.
    virtual int receive(nByte** data, int* length) = 0;
    // Sends once; length becomes what is left. 0, 32 (would block) or -1.
    virtual int sendBytes(const nByte* data, int* length);
    virtual bool createSocket() = 0;
    virtual unsigned short getDefaultPort() const = 0;
    virtual bool isConnectComplete() = 0;
    // What the socket's receive buffer is set to.
    virtual int getReceiveBufferSize() const { return 65536; }

    // One recv into buffer: 0 with the count in length, 540 when the remote
    // side closed, 32 when nothing is there, else -1.
    int receiveBytes(nByte* buffer, int size, int* length);
    // Opens the socket of the resolved family; false (error 1) on failure.
    bool openSocket(int type, int protocol);
    void closeSocket();

    int mLastError = 0;
    std::uintptr_t mSocket;
    int mDeferredState = NONE;
    nByte* mDeferredBuffer = nullptr;
    int mDeferredCapacity = 0;
    int mDeferredSize = 0;
    int mBytesSent = 0;
    int mBytesReceived = 0;
    alignas(8) nByte mServerAddress[28] = {};
    bool mIPv6 = false;
    Common::UTF8String mHost;
    unsigned short mPort = 0;

private:
    struct ResolveRequest;
    static void resolveAddressThread(void* request);
    void connectResolved();
    void serviceConnected();
    void sendDeferred();
    void receiveLoop();

    bool mCountsAsWinsockUser = false;
    // A start while the resolver of an earlier one still runs makes that
    // one's result stale; the resolver publishes under this lock.
    std::mutex mResolveLock;
    unsigned mGeneration = 0;
};

} // namespace Corvane::Nimbra::Internal

// The Winsock part of the socket transports. Native builds (the stand-in
// service, the sanitizer and fuzz builds) have no Winsock and leave it out;
// they drive peers through connections of their own.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "Common/MemoryManagement.h"
#include "Nimbra/Internal/SocketConnect.h"

namespace Corvane::Nimbra::Internal {

namespace MM = Common::MemoryManagement;
using Common::JString;

namespace {

// Members keep the socket handle as a plain integer, so "no socket" is INVALID_SOCKET converted to
// that integer type and can be compared directly.
constexpr std::uintptr_t kNoSocket = std::uintptr_t(INVALID_SOCKET);
// The sizes of sockaddr_in and sockaddr_in6. They cap the copy out of the resolver's result and
// are the address length passed to connect.
constexpr int kIPv4AddressSize = 16;
constexpr int kIPv6AddressSize = 28;

// Connections are made on the owner's thread and on ping threads, and the
// last release may run on a resolver thread: the count has a lock.
std::mutex winsockLock;
// Guarded by winsockLock. The step from 0 to 1 starts Winsock and the step back to 0 cleans it up.
unsigned short winsockUserCount = 0;

SOCKET handle(std::uintptr_t socket)
{
    return SOCKET(socket);
}

// On a non-blocking socket these two codes mean "not yet" and not "broken", so callers keep the
// connection and try again in a later service call.
bool wouldBlock(int error)
{
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}

// "5055" -> 5055; anything but a number up to 65535 -> 0.
unsigned short parsePort(const JString& text)
{
    // Five digits at most keep the sum below 100000, so it cannot overflow. "70000" gets through
    // the loop and becomes 0 at the range check; "0" gives 0 as well, so port 0 counts as no port.
    if (!text.length() || text.length() > 5)
        return 0;
    unsigned value = 0;
    for (unsigned i = 0; i < text.length(); ++i) {
        const wchar_t c = text.charAt(i);
        if (c < L'0' || c > L'9')
            return 0;
        value = value * 10 + unsigned(c - L'0');
    }
    return value <= 65535 ? static_cast<unsigned short>(value) : 0;
}

} // namespace

// The resolver thread works from these copies and not from mHost and mPort, which a later start
// may change under it. Once the thread has started it owns the request and frees it; if it does
// not start, startConnection does.
struct SocketConnect::ResolveRequest {
    SocketConnect* connection;
    Common::UTF8String host;
    unsigned short port;
    unsigned generation;
};

unsigned short SocketConnect::getWinsockUserCount()
{
    std::lock_guard<std::mutex> hold(winsockLock);
    return winsockUserCount;
}

SocketConnect::SocketConnect(NimbraConnectListener* listener)
    : NimbraConnect(listener), mSocket(kNoSocket)
{
    std::lock_guard<std::mutex> hold(winsockLock);
    if (winsockUserCount == 0) {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
            return; // not counted: every connect of this object fails
        // WSAStartup has succeeded here, so the refusal of another version needs its own
        // WSACleanup; the object stays uncounted and its destructor will not make that call.
        if (data.wVersion != MAKEWORD(2, 2)) {
            WSACleanup();
            return;
        }
    }
    ++winsockUserCount;
    mCountsAsWinsockUser = true;
}

// The socket is closed before the count drops, because the last user's WSACleanup ends Winsock for
// the process. An object that was never counted must not lower the count of the others.
SocketConnect::~SocketConnect()
{
    closeSocket();
    MM::deallocateArray(mDeferredBuffer);
    if (!mCountsAsWinsockUser)
        return;
    std::lock_guard<std::mutex> hold(winsockLock);
    if (--winsockUserCount == 0)
        WSACleanup();
}

void SocketConnect::parseAddress(const JString& address, unsigned short defaultPort, JString& host,
                                 unsigned short& port)
{
    const unsigned length = address.length();
    unsigned hostStart = 0, hostEnd = length;
    int separator = -1;
    if (address.indexOf(L'.') >= 0 || address.indexOf(JString(L"localhost")) >= 0) {
        const int scheme = address.indexOf(JString(L"://"));
        hostStart = scheme >= 0 ? unsigned(scheme) + 3 : 0;
        // The search begins after the scheme, or the colon of "://" would be taken for the one
        // before the port.
        separator = address.indexOf(L':', hostStart);
        if (separator >= 0)
            hostEnd = unsigned(separator);
    } else {
        const int open = address.indexOf(L'[');
        hostStart = open >= 0 ? unsigned(open) + 1 : 0;
        const int close = address.indexOf(L']', hostStart);
        if (close >= 0) {
            hostEnd = unsigned(close);
            if (address.charAt(hostEnd + 1) == L':')
                separator = close + 1;
        }
    }
    // The default port is used only when no separator was found. A separator with a bad port gives
    // 0, which connectResolved later refuses.
    port = separator >= 0 ? parsePort(address.substring(unsigned(separator) + 1)) : defaultPort;
    host = hostStart <= hostEnd ? address.substring(hostStart, hostEnd) : JString();
}

// Returns true once a resolver thread is running; the outcome arrives through service. On a false
// return the state is FAILED, so the next service call also reports onConnect(-1).
bool SocketConnect::startConnection(const JString& address, const JString&, const JString&)
{
    std::lock_guard<std::mutex> hold(mResolveLock);
    closeSocket();
    setState(FAILED);
    // Makes the result of any earlier resolver thread stale. The state alone could not do that,
    // since this start sets RESOLVING again.
    ++mGeneration;
    if (!address.length()) {
        mLastError = ConnectError::ADDRESS_MISSING;
        return false;
    }
    JString host;
    parseAddress(address, getDefaultPort(), host, mPort);
    mHost = host;
    ResolveRequest* request =
        MM::allocateObject<ResolveRequest>(ResolveRequest{this, mHost, mPort, mGeneration});
    // Set before the thread starts, because the thread skips its lookup unless it sees RESOLVING.
    setState(RESOLVING);
    // This reference belongs to the resolver thread and keeps the object alive until the thread
    // ends. It is given back below if the thread cannot be started.
    retain();
    if (!request || !Common::Helpers::startDetachedThread(&resolveAddressThread, request)) {
        MM::destroyAndDeallocate(request);
        release();
        mLastError = ConnectError::SEND_DEFERRED; // the name cannot be resolved
        setState(FAILED);
        return false;
    }
    return true;
}

// Does the blocking lookup without the lock, so that a stop or a new start need not wait for the
// name server, and then takes the lock to check that the result is still wanted and to publish it.
void SocketConnect::resolveAddressThread(void* argument)
{
    ResolveRequest* request = static_cast<ResolveRequest*>(argument);
    SocketConnect& c = *request->connection;
    addrinfo* result = nullptr;
    if (c.getState() == RESOLVING) {
        addrinfo hints;
        // A family of zero is AF_UNSPEC, so the lookup may return IPv4 or IPv6; the first entry of
        // the result decides which is used.
        std::memset(&hints, 0, sizeof hints);
        if (getaddrinfo(request->host.cstr(), nullptr, &hints, &result) != 0)
            result = nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(c.mResolveLock);
        // A later start or a stop has made this result stale.
        if (request->generation == c.mGeneration && c.getState() == RESOLVING) {
            if (!result) {
                c.mLastError = ConnectError::SEND_DEFERRED;
                c.setState(FAILED);
            } else {
                c.mIPv6 = result->ai_family == AF_INET6;
                const int size = c.mIPv6 ? kIPv6AddressSize : kIPv4AddressSize;
                std::memset(c.mServerAddress, 0, sizeof c.mServerAddress);
                std::memcpy(
                    c.mServerAddress, result->ai_addr,
                    size_t(int(result->ai_addrlen) < size ? int(result->ai_addrlen) : size));
                // The port sits at the same place in both address forms.
                const u_short port = htons(request->port);
                std::memcpy(c.mServerAddress + 2, &port, sizeof port);
                c.setState(RESOLVED);
            }
        }
    }
    if (result)
        freeaddrinfo(result);
    MM::destroyAndDeallocate(request);
    // May be the last reference and destroy the object, so it comes after the block that holds
    // mResolveLock and after the last use of c.
    c.release();
}

// Moving to IDLE makes a running resolver drop its result. The listener is not told. It takes
// mResolveLock, which is not recursive, so code that already holds the lock calls closeSocket
// instead.
void SocketConnect::stopConnection()
{
    std::lock_guard<std::mutex> hold(mResolveLock);
    if (getState() == IDLE)
        return;
    setState(IDLE);
    closeSocket();
}

// The family comes from mIPv6, which the resolver thread sets, so this has a meaning only after
// RESOLVED.
bool SocketConnect::openSocket(int type, int protocol)
{
    mSocket = std::uintptr_t(::socket(mIPv6 ? AF_INET6 : AF_INET, type, protocol));
    return mSocket != kNoSocket;
}

// Resets the handle, so a second call does nothing. It neither takes the lock nor changes the
// state, which lets startConnection and stopConnection call it with the lock held.
void SocketConnect::closeSocket()
{
    if (mSocket != kNoSocket)
        closesocket(handle(mSocket));
    mSocket = kNoSocket;
}

// Moves the connection on by polling, from RESOLVED over CONNECTING to CONNECTED, and calls the
// listener on the caller's thread. One call can pass through several states.
void SocketConnect::service()
{
    int state = getState();
    if (state == RESOLVED) {
        connectResolved();
        state = getState();
        // A failed connectResolved leaves the state at RESOLVED or, after stopConnection, at IDLE.
        // Both are turned into FAILED here so that one branch reports them.
        if (state != CONNECTING)
            state = FAILED; // reported below
    }
    if (state == FAILED) {
        // Set before the callback, so the failure is reported once and a listener that starts a
        // new connection from onConnect does not have its state overwritten.
        setState(IDLE);
        if (!mLastError)
            mLastError = ConnectError::FAILED;
        mListener->onConnect(-1);
        return;
    }
    if (state == CONNECTING) {
        if (!isConnectComplete())
            return;
        setState(CONNECTED);
        mListener->onConnect(0);
        // Read again because the listener may have stopped the connection inside onConnect.
        state = getState();
    }
    if (state == CONNECTED)
        serviceConnected();
}

// Success shows only as the state CONNECTING; the paths that give up set mLastError for service to
// report.
void SocketConnect::connectResolved()
{
    if (!mPort) {
        mLastError = ConnectError::ADDRESS_MISSING;
        return;
    }
    if (mSocket == kNoSocket && !createSocket()) {
        mLastError = ConnectError::SEND_DEFERRED;
        return;
    }
    const int bufferSize = getReceiveBufferSize();
    setsockopt(handle(mSocket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bufferSize),
               sizeof bufferSize);
    u_long nonBlocking = 1;
    if (ioctlsocket(handle(mSocket), FIONBIO, &nonBlocking) != 0) {
        stopConnection();
        mLastError = ConnectError::SEND_DEFERRED;
        return;
    }
    const int size = mIPv6 ? kIPv6AddressSize : kIPv4AddressSize;
    // A non-blocking connect normally ends with WSAEWOULDBLOCK. That counts as under way, like an
    // immediate success, and isConnectComplete decides later.
    if (::connect(handle(mSocket), reinterpret_cast<const sockaddr*>(mServerAddress), size) == 0 ||
        wouldBlock(WSAGetLastError())) {
        setState(CONNECTING);
        mLastError = 0;
        return;
    }
    // Fetched before stopConnection, because closesocket can replace the thread's last error.
    const int error = WSAGetLastError();
    stopConnection();
    mLastError = error == WSAENETDOWN || error == WSAENETUNREACH ? ConnectError::NETWORK_DOWN
                                                                 : ConnectError::FAILED;
}

// Reporting the last send can make the listener stop the connection, hence the second look at the
// state before reading.
void SocketConnect::serviceConnected()
{
    sendDeferred();
    if (getState() == CONNECTED)
        receiveLoop();
}

// The outcome of the last send reaches the listener here, in the owner's
// service call, whether it went out at once or in parts.
void SocketConnect::sendDeferred()
{
    switch (mDeferredState) {
    case COMPLETED:
        mLastError = 0;
        // Cleared before the callback, so that a send made by the listener can record its own
        // outcome without having it wiped.
        mDeferredState = NONE;
        mListener->onConnectionError(0);
        break;
    case SEND_FAILED:
        mDeferredState = NONE;
        mListener->onConnectionError(mLastError ? mLastError : ConnectError::FAILED);
        break;
    case WAITING: {
        int left = mDeferredSize;
        const int result = sendBytes(mDeferredBuffer, &left);
        if (result == ConnectError::WOULD_BLOCK)
            break;
        if (result == 0 && left > 0) {
            // Moves the unsent tail to the front: with 1000 bytes waiting and 600 sent, left is
            // 400 and the bytes from 600 on move to 0. The ranges may overlap, which rules out
            // memcpy.
            std::memmove(mDeferredBuffer, mDeferredBuffer + (mDeferredSize - left), size_t(left));
            mDeferredSize = left;
            break;
        }
        mDeferredState = NONE;
        mDeferredSize = 0;
        mListener->onConnectionError(result == 0 ? 0 : mLastError);
        break;
    }
    default:
        break;
    }
}

// Reads until receive returns something other than 0 or the listener leaves CONNECTED. The buffer
// is freed right after the callback, so a listener must copy what it wants to keep. WOULD_BLOCK
// ends the loop without a callback.
void SocketConnect::receiveLoop()
{
    while (getState() == CONNECTED) {
        nByte* data = nullptr;
        int length = 0;
        const int result = receive(&data, &length);
        if (result == 0 || result == ConnectError::CONNECTION_CLOSED ||
            result == ConnectError::FAILED)
            mListener->onReceiveData(data, length, result);
        MM::deallocateArray(data);
        if (result != 0)
            break;
    }
}

// Returns 0 when all went out and SEND_DEFERRED when the rest was copied for service to send.
// WOULD_BLOCK means that an earlier rest is still waiting and nothing of this data was taken, so
// the caller has to offer it again.
int SocketConnect::send(const nByte* data, int length)
{
    if (mSocket == kNoSocket)
        return ConnectError::NO_SOCKET;
    if (mDeferredState == WAITING)
        return ConnectError::WOULD_BLOCK;
    if (length <= 0)
        return 0;
    int left = length;
    const int result = sendBytes(data, &left);
    if (result == 0 && left == 0) {
        mDeferredState = COMPLETED;
        return 0;
    }
    if (result == ConnectError::FAILED) {
        mDeferredState = SEND_FAILED;
        return ConnectError::FAILED;
    }
    // Partly sent, or nothing sent yet: the rest goes out in service.
    if (left > mDeferredCapacity) {
        // The old contents are no longer needed, since a WAITING buffer was ruled out above. If
        // the allocation fails the capacity becomes 0, so a later send does not count on the freed
        // buffer.
        MM::deallocateArray(mDeferredBuffer);
        mDeferredBuffer = MM::allocateArray<nByte>(unsigned(left));
        mDeferredCapacity = mDeferredBuffer ? left : 0;
        if (!mDeferredBuffer) {
            mDeferredState = SEND_FAILED;
            return ConnectError::FAILED;
        }
    }
    // Of 1000 bytes with 300 sent, left is 700 and the copy starts at data + 300. After a send
    // that would block, left is still the full length and the copy starts at 0.
    std::memcpy(mDeferredBuffer, data + (length - left), size_t(left));
    mDeferredSize = left;
    mDeferredState = WAITING;
    return ConnectError::SEND_DEFERRED;
}

// On success length is lowered by what was sent, which may be less than asked; on an error it
// stays as it was. The return value only separates "later" from "failed", and mLastError holds the
// precise reason.
int SocketConnect::sendBytes(const nByte* data, int* length)
{
    const int sent = ::send(handle(mSocket), reinterpret_cast<const char*>(data), *length, 0);
    if (sent != SOCKET_ERROR) {
        mBytesSent += sent;
        *length -= sent;
        return 0;
    }
    const int error = WSAGetLastError();
    if (wouldBlock(error)) {
        mLastError = 0;
        return ConnectError::WOULD_BLOCK;
    }
    switch (error) {
    case WSAEMSGSIZE:
        mLastError = ConnectError::MESSAGE_TOO_LONG;
        break;
    case WSAENETDOWN:
    case WSAENETUNREACH:
        mLastError = ConnectError::NETWORK_DOWN;
        break;
    case WSAECONNRESET:
    case WSAENOTCONN:
        mLastError = ConnectError::CONNECTION_CLOSED;
        break;
    default:
        mLastError = ConnectError::FAILED;
        break;
    }
    return ConnectError::FAILED;
}

int SocketConnect::receiveBytes(nByte* buffer, int size, int* length)
{
    const int count = recv(handle(mSocket), reinterpret_cast<char*>(buffer), size, 0);
    if (count > 0) {
        mBytesReceived += count;
        *length = count;
        return 0;
    }
    *length = 0;
    // On a stream, recv returning 0 means that the peer has closed its side; this is an end and
    // not an empty read.
    if (count == 0) {
        mLastError = ConnectError::CONNECTION_CLOSED;
        return ConnectError::CONNECTION_CLOSED;
    }
    const int error = WSAGetLastError();
    if (wouldBlock(error)) {
        mLastError = 0;
        return ConnectError::WOULD_BLOCK;
    }
    mLastError = error == WSAENETDOWN || error == WSAECONNREFUSED ? ConnectError::NETWORK_DOWN
                                                                  : ConnectError::FAILED;
    return ConnectError::FAILED;
}

} // namespace Corvane::Nimbra::Internal

#endif

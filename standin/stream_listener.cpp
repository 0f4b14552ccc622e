/*
 * Serves clients over TCP, WebSocket or WebSocket on TLS at one loopback port. open() binds,
 * start() runs the accepting thread, and each accepted socket gets a detached thread that stays in
 * serve() until the connection ends. There a loop reads bytes, a frame reader cuts them into
 * messages and the MessageLink receives these, while outgoing messages enter through
 * sendMessage(). Threads end by flags looked at between waits, and a count of active connections
 * lets the destructor wait for the last one.
 */
#include "stream_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Nimbra/Internal/Clock.h"
#include "log.h"
#include "message_link.h"
#include "stream_frames.h"

namespace standin {

namespace {

// Bounds how long a waiting thread takes to notice that the service stops.
constexpr int kPollMs = 100;

// One client's stream connection: reads, writes and the framing of its kind.
class StreamConnection : public MessageTransport {
public:
    StreamConnection(StreamListener& owner, int fd)
        : mOwner(owner), mFd(fd), mKind(owner.options().kind), mLink(*this, owner.role())
    {
        mName = owner.options().name + " fd " + std::to_string(fd);
        // Non-blocking at both ends: a full pipe must not stall the thread that wakes this one,
        // and draining must end when the pipe is empty. Without a pipe, posted messages wait for
        // the next poll timeout instead.
        if (pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0)
            mWake[0] = mWake[1] = -1;
    }
    ~StreamConnection() override
    {
        for (int end : mWake)
            if (end >= 0)
                close(end);
        // The shutdown still writes to the socket, which is why serve() closes the descriptor only
        // after this object is gone.
        if (mSsl) {
            SSL_shutdown(mSsl);
            SSL_free(mSsl);
        }
    }

    void run()
    {
        if (mKind == ListenerOptions::WSS && !startTls())
            return;
        if (mKind == ListenerOptions::TCP)
            runTcp();
        else
            runWebSocket();
        // The one place that reports the end to the link, whichever way the loops returned. A
        // failed TLS handshake returns earlier, before the link was given anything.
        mLink.onDisconnect();
    }

    void sendMessage(const uint8_t* data, int size, uint8_t, bool) override
    {
        // After the end was decided or a write failed, messages are dropped silently.
        if (mClosed)
            return;
        if (mKind != ListenerOptions::TCP) {
            const ByteVector frame = webSocketFrame(2, data, size_t(size));
            writeAll(frame.data(), frame.size());
            return;
        }
        const ByteVector frame = tcpMessageFrame(data, size_t(size));
        // Armed only after a frame went out whole with the init done, so the client has a working
        // connection before the cut. A 100-byte message makes a 107-byte frame, of which 53 bytes
        // are sent.
        if (mCutArmed) {
            // The knob: half a frame, then the connection ends.
            writeAll(frame.data(), frame.size() / 2);
            logLine("%s: cut in the middle of a frame", mName.c_str());
            mClosed = true;
            return;
        }
        writeAll(frame.data(), frame.size());
        if (mOwner.options().cutMidFrame && mLink.isInitDone())
            mCutArmed = true; // the next message is cut
    }
    // Only sets the flag: the reading loop sees it, returns to run(), and the socket is closed by
    // serve().
    void disconnect(int) override { mClosed = true; }
    std::string describe() const override { return mName; }
    void wake() override
    {
        // The value does not matter; any byte makes the poll in readSome() return.
        const uint8_t one = 1;
        if (mWake[1] >= 0 && write(mWake[1], &one, 1) < 0) {
            // Full: a wake-up is pending anyway.
        }
    }

private:
    bool startTls()
    {
        mSsl = SSL_new(mOwner.tls());
        if (!mSsl || SSL_set_fd(mSsl, mFd) != 1) {
            logLine("%s: no TLS session", mName.c_str());
            return false;
        }
        // The socket blocks, so a client that connects and sends nothing would hold this thread in
        // SSL_accept(). With the limit, a receive that waits 5 seconds fails the handshake.
        timeval wait{5, 0};
        setsockopt(mFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (SSL_accept(mSsl) != 1) {
            char reason[256];
            ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
            logLine("%s: the TLS handshake failed: %s", mName.c_str(), reason);
            return false;
        }
        // Zero means no limit again; from here on the poll in readSome() does the waiting.
        timeval none{0, 0};
        setsockopt(mFd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
        return true;
    }

    // >0 bytes read, 0 the client closed, -1 an error or the service stops.
    int readSome(uint8_t* buffer, size_t size)
    {
        for (;;) {
            if (mOwner.stopping() || mClosed)
                return -1;
            // What other connections' clients sent this one (room events).
            mLink.flushPosted();
            // Flushing may write, and a failed write closes the connection.
            if (mClosed)
                return -1;
            // Bytes that the TLS library has already decrypted no longer show on the socket, so
            // polling first could wait while data is there.
            if (!mSsl || SSL_pending(mSsl) == 0) {
                pollfd p[2] = {{mFd, POLLIN, 0}, {mWake[0], POLLIN, 0}};
                const int ready = poll(p, mWake[0] >= 0 ? 2 : 1, kPollMs);
                // Without a pipe the second entry is not polled and its revents stays 0.
                if (ready > 0 && (p[1].revents & POLLIN)) {
                    uint8_t drain[64];
                    // Emptied completely, or the next poll would return at once for wake-ups
                    // already seen. The posted messages themselves go out at the top of the loop.
                    while (read(mWake[0], drain, sizeof drain) > 0) {
                    }
                }
                // A timeout, a signal or a mere wake-up starts another round. Errors and hang-ups
                // count as readable, so that the read below reports them.
                if (ready == 0 || (ready < 0 && errno == EINTR) ||
                    (ready > 0 && !(p[0].revents & (POLLIN | POLLERR | POLLHUP))))
                    continue;
                if (ready < 0)
                    return -1;
            }
            if (mSsl) {
                const int n = SSL_read(mSsl, buffer, int(size));
                if (n > 0)
                    return n;
                // A readable socket need not yield application data, as a TLS record may be
                // incomplete or carry none; that is no error. Only the client's orderly TLS close
                // counts as 0.
                const int error = SSL_get_error(mSsl, n);
                if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                    continue;
                return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
            }
            const ssize_t n = recv(mFd, buffer, size, 0);
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 ? -1 : int(n);
        }
    }

    void writeAll(const uint8_t* data, size_t size)
    {
        while (size > 0 && !mClosed) {
            // Either call may take only a part, so the loop goes on with the rest. MSG_NOSIGNAL
            // turns a write to a closed connection into an error instead of a SIGPIPE.
            const int n =
                mSsl ? SSL_write(mSsl, data, int(size)) : int(send(mFd, data, size, MSG_NOSIGNAL));
            if (n <= 0) {
                if (!mSsl && n < 0 && errno == EINTR)
                    continue;
                // The rest of the frame is lost, and nothing may follow half a frame, so the
                // connection counts as closed.
                mClosed = true;
                return;
            }
            data += n;
            size -= size_t(n);
        }
    }

    void runTcp()
    {
        TcpClientReader reader;
        uint8_t chunk[16384];
        for (;;) {
            const int n = readSome(chunk, sizeof chunk);
            if (n <= 0)
                return;
            reader.append(chunk, size_t(n));
            // One read can bring several pieces, or only part of one: all complete ones are
            // handled before the next read, which might otherwise wait while a message lies in the
            // buffer.
            for (;;) {
                ByteVector message;
                uint32_t clientTime = 0;
                std::string reason;
                const TcpClientReader::Result r = reader.next(message, clientTime, reason);
                if (r == TcpClientReader::NEED_MORE)
                    break;
                if (r == TcpClientReader::BAD) {
                    logLine("%s: %s; the connection ends", mName.c_str(), reason.c_str());
                    return;
                }
                if (r == TcpClientReader::PING) {
                    const ByteVector reply =
                        tcpPingReply(uint32_t(Corvane::Nimbra::Internal::getTimeMs()), clientTime);
                    writeAll(reply.data(), reply.size());
                } else {
                    mLink.onMessage(message.data(), int(message.size()), 0, true);
                }
                // Handling the piece may have closed the connection; what is still buffered is
                // then left unread.
                if (mClosed)
                    return;
            }
        }
    }

    void runWebSocket()
    {
        ByteVector request;
        uint8_t chunk[16384];
        UpgradeRequest upgrade;
        size_t used = 0;
        for (;;) {
            const int n = readSome(chunk, sizeof chunk);
            if (n <= 0)
                return;
            // The request is collected whole and parsed from its start after every read, until the
            // blank line is in.
            request.insert(request.end(), chunk, chunk + n);
            std::string reason;
            const UpgradeResult r =
                readUpgradeRequest(request.data(), request.size(), upgrade, used, reason);
            if (r == UpgradeResult::BAD) {
                logLine("%s: %s; the connection ends", mName.c_str(), reason.c_str());
                const char refusal[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
                // Minus 1 leaves out the terminating null of the literal.
                writeAll(reinterpret_cast<const uint8_t*>(refusal), sizeof refusal - 1);
                return;
            }
            if (r == UpgradeResult::DONE)
                break;
        }
        const std::string answer = upgradeResponse(upgrade);
        writeAll(reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
        logLine("%s: upgraded, path %s, protocol %s", mName.c_str(), upgrade.path.c_str(),
                upgrade.protocol.c_str());
        // The client sends no init: the protocol name says how it writes.
        mLink.acceptWithoutInit(upgrade.protocol == "CvBinaryV16" ? 0 : 1);
        WebSocketReader reader;
        // The read that completed the request may already hold the first frames. They are handed
        // on here, and the loop below looks for frames before it reads again.
        reader.append(request.data() + used, request.size() - used);
        for (;;) {
            for (;;) {
                ByteVector payload;
                std::string reason;
                const WebSocketReader::Result r = reader.next(payload, reason);
                if (r == WebSocketReader::NEED_MORE)
                    break;
                if (r == WebSocketReader::BAD) {
                    logLine("%s: %s; the connection ends", mName.c_str(), reason.c_str());
                    return;
                }
                if (r == WebSocketReader::CLOSE) {
                    // The client's close payload goes back as it came; the reader has limited it
                    // to 125 bytes, as for each control frame.
                    const ByteVector close = webSocketFrame(8, payload.data(), payload.size());
                    writeAll(close.data(), close.size());
                    return;
                }
                if (r == WebSocketReader::PING) {
                    const ByteVector pong = webSocketFrame(10, payload.data(), payload.size());
                    writeAll(pong.data(), pong.size());
                    continue;
                }
                mLink.onMessage(payload.data(), int(payload.size()), 0, true);
                if (mClosed)
                    return;
            }
            const int n = readSome(chunk, sizeof chunk);
            if (n <= 0)
                return;
            reader.append(chunk, size_t(n));
        }
    }

    StreamListener& mOwner;
    // Borrowed: serve() closes it.
    int mFd;
    ListenerOptions::Kind mKind;
    MessageLink mLink;
    std::string mName;
    // Null except for WSS; reading and writing choose between TLS and the plain socket by it.
    SSL* mSsl = nullptr;
    // Once true it stays true.
    bool mClosed = false;
    bool mCutArmed = false;
    // Read end, then write end; both -1 when the pipe could not be made.
    int mWake[2] = {-1, -1};
};

} // namespace

StreamListener::StreamListener(const ListenerOptions& options, Role& role)
    : mOptions(options), mRole(role)
{
}

StreamListener::~StreamListener()
{
    // The order matters. Once the accepting thread is joined, mActive can only fall; once it is 0,
    // no detached thread uses this object any more, and the socket and the TLS context can go.
    mStop = true;
    if (mAcceptThread.joinable())
        mAcceptThread.join();
    {
        std::unique_lock<std::mutex> hold(mLock);
        mIdle.wait(hold, [this] { return mActive == 0; });
    }
    if (mFd >= 0)
        close(mFd);
    if (mTls)
        SSL_CTX_free(mTls);
}

// On failure, what was already made stays in the members and is released by the destructor.
bool StreamListener::open(std::string& error)
{
    if (mOptions.kind == ListenerOptions::WSS) {
        mTls = SSL_CTX_new(TLS_server_method());
        if (!mTls || SSL_CTX_use_certificate_chain_file(mTls, mOptions.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(mTls, mOptions.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            error = "the certificate " + mOptions.certFile + " or its key cannot be loaded";
            return false;
        }
    }
    mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mFd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const int yes = 1;
    // Lets a restarted service bind a port that still has old connections in TIME_WAIT.
    setsockopt(mFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(mOptions.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // With port 0 the system picks a free one, so the real number is read back. Clients can
    // connect as soon as listen() succeeds; they wait in the backlog until start().
    if (bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(mFd, 64) != 0 ||
        getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = std::strerror(errno);
        return false;
    }
    mPort = ntohs(address.sin_port);
    return true;
}

void StreamListener::start()
{
    // Needs a successful open() before it, as the loop polls mFd.
    mAcceptThread = std::thread([this] { acceptLoop(); });
}

void StreamListener::acceptLoop()
{
    while (!mStop) {
        pollfd p{mFd, POLLIN, 0};
        // A timeout and an error are treated alike: back to the test of mStop.
        if (poll(&p, 1, kPollMs) <= 0)
            continue;
        const int fd = accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int yes = 1;
        // Small messages go out at once instead of being held back to be joined with later ones.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        {
            std::lock_guard<std::mutex> hold(mLock);
            // Counted before the thread exists; counted inside it, the destructor could see 0
            // while a connection was about to start.
            ++mActive;
        }
        std::thread([this, fd] { serve(fd); }).detach();
    }
}

void StreamListener::serve(int fd)
{
    logDebug("%s: connection fd %d", mOptions.name.c_str(), fd);
    {
        // The inner block ends the connection object, and with it the TLS shutdown, before the
        // descriptor is closed.
        StreamConnection connection(*this, fd);
        connection.run();
    }
    close(fd);
    logDebug("%s: fd %d closed", mOptions.name.c_str(), fd);
    // Comes last because the destructor may go on once the count is 0. Notifying under the lock
    // keeps it from returning from its wait while notify_all() still uses mIdle.
    std::lock_guard<std::mutex> hold(mLock);
    --mActive;
    mIdle.notify_all();
}

} // namespace standin

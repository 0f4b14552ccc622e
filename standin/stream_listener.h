#pragma once
// The server side of the service's stream forms on 127.0.0.1: TCP (7-byte
// frames, the init frame, 5-byte pings answered with the server's clock) and
// WebSocket with or without TLS (the HTTP upgrade answered with the protocol
// name the client asked for, binary messages, the init response sent unasked
// after the upgrade). Each accepted connection is served on a thread of its
// own with blocking reads; the message layer is the one of every transport.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "options.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace standin {

class Role;

class StreamListener {
public:
    StreamListener(const ListenerOptions& options, Role& role);
    ~StreamListener();
    StreamListener(const StreamListener&) = delete;
    StreamListener& operator=(const StreamListener&) = delete;

    // Binds and listens (and loads the certificate for TLS); false with the
    // reason in error.
    bool open(std::string& error);
    int port() const { return mPort; }
    // Accepts connections on a thread of its own until destruction.
    void start();

    const ListenerOptions& options() const { return mOptions; }
    SSL_CTX* tls() const { return mTls; }
    Role& role() const { return mRole; }
    bool stopping() const { return mStop.load(); }

private:
    void acceptLoop();
    void serve(int fd);

    ListenerOptions mOptions;
    Role& mRole;
    int mFd = -1;
    int mPort = 0;
    SSL_CTX* mTls = nullptr;
    std::atomic<bool> mStop{false};
    std::thread mAcceptThread;
    std::mutex mLock;
    std::condition_variable mIdle;
    int mActive = 0;
};

} // namespace standin

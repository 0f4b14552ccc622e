#pragma once
// A transport connection moves raw bytes between a peer and one server; the
// peer owns it and hears about it as its NimbraConnectListener.

#include <atomic>

#include "Common/JString.h"
#include "Common/Retainable.h"

namespace Corvane::Nimbra::Internal {

typedef unsigned char nByte;

// Result and error codes of the transports.
namespace ConnectError {
enum : int {
    SUCCESS = 0,
    SEND_DEFERRED = 1, // send: the rest goes out later; as error: no socket or no address
    NO_SOCKET = 10,
    ADDRESS_MISSING = 14,
    WOULD_BLOCK = 32,
    NETWORK_DOWN = 534, // also unreachable network and refused connections
    MESSAGE_TOO_LONG = 539,
    CONNECTION_CLOSED = 540, // closed or reset by the server
    FAILED = -1,
};
} // namespace ConnectError

class NimbraConnectListener {
public:
    virtual ~NimbraConnectListener() = default;
    // 0: the transport is connected; -1: connecting failed.
    virtual void onConnect(int error) = 0;
    // One datagram or stream message (error 0), or a receive error.
    virtual void onReceiveData(nByte* data, int length, int error) = 0;
    // The outcome of a send that completed or failed after send returned.
    virtual void onConnectionError(int error) = 0;
};

class NimbraConnect : public Common::Helpers::Retainable {
public:
    explicit NimbraConnect(NimbraConnectListener* listener) : mListener(listener) {}

    virtual void service() = 0;
    // The second and third texts only matter to the WebSocket transport.
    virtual bool startConnection(const Common::JString& address, const Common::JString& text,
                                 const Common::JString& protocols) = 0;
    bool startConnection(const Common::JString& address, const Common::JString& text)
    {
        return startConnection(address, text, Common::JString());
    }
    virtual void stopConnection() = 0;
    virtual int send(const nByte* data, int length) = 0;
    virtual int getSentByteCount() const = 0;
    virtual int getReceivedByteCount() const = 0;
    virtual bool isIPv6() const = 0;

    NimbraConnectListener* getListener() const { return mListener; }
    int getState() const { return mState.load(std::memory_order_acquire); }

protected:
    void setState(int state) { mState.store(state, std::memory_order_release); }

    NimbraConnectListener* mListener;

private:
    // Written by a resolver thread, read by the owner's: published with
    // release, read with acquire.
    std::atomic<int> mState{0};
};

} // namespace Corvane::Nimbra::Internal

#pragma once
// One client's message layer, the same over every transport: the init
// request and its answer, the key exchange and payload encryption, reading
// operation requests for the role and writing its responses and events.

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Nimbra/Operations.h"
#include "init_reader.h"

namespace standin {

// What the message layer needs of its transport (a reliable UDP session
// today; stream connections later).
class MessageTransport {
public:
    virtual ~MessageTransport() = default;
    virtual void sendMessage(const uint8_t* data, int size, uint8_t channel, bool reliable) = 0;
    // Ends the connection, telling the client the reason where the transport
    // can.
    virtual void disconnect(int reason) = 0;
    // The init request was read and accepted; what the transport switches on
    // at that point (datagram encryption) it switches on here, before the
    // answer goes out.
    virtual void onInitAccepted() {}
    virtual std::string describe() const = 0;
    // Another thread posted messages for this connection: the transport's
    // own thread is to call MessageLink::flushPosted soon.
    virtual void wake() {}
};

class MessageLink;

// How a request arrived; the answer goes back the same way.
struct Delivery {
    uint8_t channel = 0;
    bool reliable = true;
    bool encrypted = false;
};

// What a server answers: the echo service today; name, master and game
// servers later.
class Role {
public:
    virtual ~Role() = default;
    // False refuses the connection.
    virtual bool onInit(MessageLink&) { return true; }
    // The answer to the init went out; what the role sends unasked follows.
    virtual void onAccepted(MessageLink&) {}
    // The request is only read: its values lie in room the link lends for
    // the call, so whatever outlives the call is copied from them.
    virtual void onOperation(MessageLink& link, const Corvane::Nimbra::OperationRequest& request,
                             const Delivery& how) = 0;
    virtual void onDisconnect(MessageLink&) {}
};

class MessageLink {
public:
    MessageLink(MessageTransport& transport, Role& role);
    ~MessageLink();
    MessageLink(const MessageLink&) = delete;
    MessageLink& operator=(const MessageLink&) = delete;

    // One whole message from the client, in sequence.
    void onMessage(const uint8_t* data, int size, uint8_t channel, bool reliable);
    // WebSocket clients send no init request: the connection is accepted as
    // it stands and the init response goes out unasked.
    void acceptWithoutInit(uint8_t serializationProtocol);
    void onDisconnect();

    void sendResponse(const Corvane::Nimbra::OperationResponse& response, const Delivery& how,
                      bool internal = false);
    // A response without a debug message whose parameters are written from
    // where they stand: an echo needs no copy of the request's.
    void sendResponse(uint8_t code, short returnCode, const Corvane::Nimbra::Parameters& parameters,
                      const Delivery& how);
    void sendEvent(const Corvane::Nimbra::EventData& event, const Delivery& how);
    // From any thread: on the link's own thread it is sent at once, from
    // another it waits for flushPosted (which the link's transport calls).
    void postEvent(const Corvane::Nimbra::EventData& event, const Delivery& how);
    void flushPosted();

    // What the link learned of its client (the init, the key), to be put
    // back later: a session kept and restored takes its link's with it.
    struct State {
        bool initDone = false;
        InitRequest init;
        bool hasKey = false;
        uint8_t payloadKey[32] = {};
        bool disconnectReported = false;
    };
    State state() const;
    // Puts a state back; messages posted meanwhile are dropped.
    void restore(const State& state);

    bool isInitDone() const { return mInitDone; }
    const InitRequest& getInit() const { return mInit; }
    bool hasPayloadKey() const { return mHasKey; }
    MessageTransport& transport() { return mTransport; }

private:
    void onInit(const uint8_t* data, int size);
    // The role takes the connection, or the transport ends it.
    void accept();
    // The request's number arrays go into arrays (arraysSize bytes, 8-byte
    // aligned) while they fit; it must outlive parameters.
    bool readRequest(const uint8_t* body, int size, uint8_t& code,
                     Corvane::Nimbra::Parameters& parameters, void* arrays, unsigned arraysSize);
    // message null: a response without a debug message.
    void sendResponse(uint8_t code, short returnCode, const Corvane::Common::JString* message,
                      const Corvane::Nimbra::Parameters& parameters, const Delivery& how,
                      bool internal);
    void exchangeKeys(const Corvane::Nimbra::OperationRequest& request, const Delivery& how);
    void answerPing(const Corvane::Nimbra::OperationRequest& request, const Delivery& how);
    // A frame as written (magic, type, body), its body encrypted first when
    // the delivery asks for it.
    void send(const uint8_t* frame, int size, const Delivery& how);
    // The frame of an event; empty when it cannot be written.
    std::vector<uint8_t> eventMessage(const Corvane::Nimbra::EventData& event);

    struct Posted {
        std::vector<uint8_t> message;
        Delivery how;
    };

    MessageTransport& mTransport;
    Role& mRole;
    bool mInitDone = false;
    InitRequest mInit;
    bool mHasKey = false;
    uint8_t mPayloadKey[32] = {};
    bool mDisconnectReported = false;
    const std::thread::id mOwner = std::this_thread::get_id();
    std::mutex mPostedLock;
    std::vector<Posted> mPosted;
};

} // namespace standin

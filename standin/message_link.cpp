/*
 * Carries one client's messages between a transport and a role: incoming bytes are checked,
 * decrypted and parsed into a request, and answers are written into frames and sent back. The
 * first message is read as the init; once that is accepted, later ones go to the role or are
 * answered here as key exchange and ping. The protocol named by the init governs reading and
 * writing alike. The payload key left by the exchange decrypts requests and encrypts responses
 * whose Delivery asks for it. Events from other threads wait in a locked queue until they are
 * flushed.
 */
#include "message_link.h"

#include <algorithm>

#include <openssl/bn.h>

#include "Common/ClassicProtocol.h"
#include "Common/CompactProtocol.h"
#include "Common/Serializer.h"
#include "Common/ValueObject.h"
#include "Nimbra/Internal/Clock.h"
#include "Nimbra/Internal/PayloadEncryption.h"
#include "log.h"

namespace standin {

namespace MM = Corvane::Common::MemoryManagement;
using Corvane::Common::Object;
using Corvane::Nimbra::EventData;
using Corvane::Nimbra::OperationRequest;
using Corvane::Nimbra::OperationResponse;
using Corvane::Nimbra::Parameters;

namespace {

constexpr uint8_t kMagic = 0xF3;
// A flag in the type byte, not a type: 0x82 is an encrypted OPERATION (2). Types therefore have to
// stay below 0x80.
constexpr uint8_t kEncrypted = 0x80;
enum : uint8_t {
    INIT_RESPONSE = 1,
    OPERATION = 2,
    OPERATION_RESPONSE = 3,
    EVENT = 4,
    INTERNAL_OPERATION = 6,
    INTERNAL_OPERATION_RESPONSE = 7
};
constexpr uint8_t kKeyExchange = 0;
constexpr uint8_t kPing = 1;
constexpr unsigned long kGenerator = 22;
constexpr int kSecretBits = 160;
// Parameters a request has without an allocation for its table.
constexpr unsigned kRoomPairs = 8;
// Bytes of a request's number arrays (a usual message's payload) read
// without an allocation each.
constexpr unsigned kArrayRoom = 1536;

// A body in the connection's serialisation protocol.
// Writes a message frame: the magic byte and the type, then the body.
class BodyWriter {
public:
    // Protocol 1 is the compact form and any other value the classic one, the same split
    // readRequest makes; the two must agree or the client's requests and our answers would differ
    // in form.
    BodyWriter(uint8_t protocol, uint8_t type) : mSerializer(protocol), mCompact(protocol == 1)
    {
        // Room for a short frame at once: grown write by write, by the least
        // power of two above each, it would be copied several times.
        w().ensureCapacity(kFirstRoom);
        const uint8_t head[] = {kMagic, type};
        w().writeBytes(head, sizeof head);
    }
    // The writer grows its buffer itself where a write needs it.
    void byte(uint8_t b) { w().writeByte(b); }
    // Parameter counts: one byte in CompactProtocol, two (big-endian) else.
    void count(unsigned n)
    {
        // For n = 5 the array is {0, 5}: the compact form writes from its second byte on, just the
        // 5, the other form writes both.
        const uint8_t bytes[] = {uint8_t(n >> 8), uint8_t(n)};
        w().writeBytes(mCompact ? bytes + 1 : bytes, mCompact ? 1 : 2);
    }
    // An operation code and a return code, little-endian in CompactProtocol,
    // big-endian else: one write.
    void codes(uint8_t operation, short returnCode)
    {
        // Return code 1 splits into lo = 1 and hi = 0, so operation 7 goes out as 7, 1, 0 in the
        // compact form and as 7, 0, 1 otherwise.
        const uint8_t lo = uint8_t(returnCode), hi = uint8_t(returnCode >> 8);
        const uint8_t bytes[] = {operation, mCompact ? lo : hi, mCompact ? hi : lo};
        w().writeBytes(bytes, sizeof bytes);
    }
    bool value(const Object& v) { return w().push(v, true); }
    bool parameters(const Parameters& p)
    {
        const Corvane::Common::Hashtable& table = p.getHashtable();
        count(table.getSize());
        // A pair that cannot be written stops the loop with the count and earlier pairs already in
        // the buffer. The frame is then unusable, and callers drop it whole on false.
        for (unsigned i = 0; i < table.getSize(); ++i)
            if (!w().push(table.getKeys()[i], false) || !w().push(table[i], true))
                return false;
        return true;
    }
    // The whole frame.
    const uint8_t* data() const { return mSerializer.getData(); }
    int size() const { return int(mSerializer.getSize()); }

private:
    static constexpr unsigned kFirstRoom = 255;
    Corvane::Common::Helpers::SerializerImplementation& w()
    {
        return mSerializer.getImplementation();
    }
    Corvane::Common::Serializer mSerializer;
    bool mCompact;
};

std::vector<uint8_t> bytesOf(const BIGNUM* n)
{
    // BN_num_bytes counts no leading zero bytes, so the result has the shortest length. A 768-bit
    // value whose top byte is zero comes out as 95 bytes, not 96, and the key hash below runs over
    // just those.
    std::vector<uint8_t> out(size_t(BN_num_bytes(n)));
    BN_bn2bin(n, out.data());
    return out;
}

// The server's half of the exchange: its public value, and the key both
// ends derive; false when the client's value is outside 1 < P < p - 1.
bool serverExchange(const uint8_t* clientPublic, int size, std::vector<uint8_t>& serverPublic,
                    uint8_t key[32])
{
    BIGNUM* prime = BN_get_rfc2409_prime_768(nullptr);
    BIGNUM* limit = BN_new();
    BIGNUM* generator = BN_new();
    BIGNUM* client = BN_bin2bn(clientPublic, size, nullptr);
    BIGNUM* secret = BN_new();
    BIGNUM* mine = BN_new();
    BIGNUM* shared = BN_new();
    BN_CTX* context = BN_CTX_new();
    // One chain: the first failure skips the rest, so the range test runs before a secret is
    // drawn. The bounds are strict because P = 1 gives a shared value of 1, and P = p - 1 gives 1
    // or p - 1, whatever the secret is.
    bool ok = prime && limit && generator && client && secret && mine && shared && context &&
              BN_sub(limit, prime, BN_value_one()) && BN_set_word(generator, kGenerator) &&
              BN_cmp(client, BN_value_one()) > 0 && BN_cmp(client, limit) < 0 &&
              BN_rand(secret, kSecretBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) &&
              BN_mod_exp(mine, generator, secret, prime, context) &&
              BN_mod_exp(shared, client, secret, prime, context);
    if (ok) {
        serverPublic = bytesOf(mine);
        std::vector<uint8_t> k = bytesOf(shared);
        // Both ends must hash the same bytes, the big-endian shared value without padding, to
        // arrive at the same 32-byte key.
        Corvane::Nimbra::Internal::sha256(k.data(), unsigned(k.size()), key);
    }
    BN_CTX_free(context);
    // Reached on success and failure alike. BN_free accepts null, so a failed allocation above
    // needs no case of its own.
    for (BIGNUM* n : {prime, limit, generator, client, mine})
        BN_free(n);
    // The secret and the shared value are zeroed before their memory goes back, as either one
    // yields the key.
    BN_clear_free(secret);
    BN_clear_free(shared);
    return ok;
}

} // namespace

MessageLink::MessageLink(MessageTransport& transport, Role& role)
    : mTransport(transport), mRole(role)
{
}

// The role is called from here, so the role object has to outlive the link.
MessageLink::~MessageLink()
{
    // A transport dropped without ending its link still lets the role forget it.
    onDisconnect();
    // Written through a volatile pointer, since the compiler may drop plain stores to an object
    // that is about to end.
    volatile uint8_t* wipe = mPayloadKey;
    for (size_t i = 0; i < sizeof mPayloadKey; ++i)
        wipe[i] = 0;
}

void MessageLink::onMessage(const uint8_t* data, int size, uint8_t channel, bool reliable)
{
    // Until accept has run, a message is taken as the init whatever its bytes are; the frame check
    // below applies to later ones.
    if (!mInitDone) {
        onInit(data, size);
        return;
    }
    if (size < 2 || data[0] != kMagic) {
        logLine("%s: a message of %d bytes without its frame; dropped",
                mTransport.describe().c_str(), size);
        return;
    }
    const uint8_t type = data[1] & ~kEncrypted;
    // Roles hand this Delivery back with their response, which is how an encrypted request gets an
    // encrypted answer on the same channel.
    Delivery how{channel, reliable, (data[1] & kEncrypted) != 0};
    const uint8_t* body = data + 2;
    int bodySize = size - 2;
    uint8_t* decrypted = nullptr;
    if (how.encrypted) {
        decrypted = mHasKey ? Corvane::Nimbra::Internal::decryptPayload(body, bodySize, mPayloadKey,
                                                                        bodySize)
                            : nullptr;
        if (!decrypted) {
            logLine("%s: an encrypted message that cannot be decrypted; dropped",
                    mTransport.describe().c_str());
            return;
        }
        body = decrypted;
    }
    uint8_t code = 0;
    // The pairs of a usual request and its byte arrays are read into this
    // room: the request's table and arrays take no allocation of their own.
    // It outlives the request, which the roles only read.
    alignas(8) uint8_t room[Corvane::Common::Hashtable::storageSpan(kRoomPairs)];
    alignas(8) uint8_t arrays[kArrayRoom];
    // Read in place: the request's parameters are not copied.
    OperationRequest request(bodySize > 0 ? body[0] : 0);
    // The table takes the room before readRequest reserves and appends, which is when it would
    // need storage.
    request.getParameters().getHashtable().adoptStorage(room, kRoomPairs);
    // Both an unknown type and a body that does not parse end in the else branch. The request may
    // be half filled by then, so it is not used there.
    if ((type == OPERATION || type == INTERNAL_OPERATION) &&
        readRequest(body, bodySize, code, request.getParameters(), arrays, sizeof arrays)) {
        if (isVerbose())
            logDebug("%s: operation %u on channel %u", mTransport.describe().c_str(), code,
                     channel);
        // Internal operations stay in the link and are not shown to the role. An internal code
        // other than these two gets no answer and no log line.
        if (type == OPERATION)
            mRole.onOperation(*this, request, how);
        else if (code == kKeyExchange)
            exchangeKeys(request, how);
        else if (code == kPing)
            answerPing(request, how);
    } else {
        logLine("%s: message type %u of %d bytes not read; dropped", mTransport.describe().c_str(),
                type, size);
    }
    // No return lies between the decryption and this line, so the buffer is released once, after
    // the role is done with the request.
    MM::deallocateArray(decrypted);
}

void MessageLink::onInit(const uint8_t* data, int size)
{
    std::string error;
    // A refused init leaves mInitDone false and the role untouched: it hears of the client first
    // through accept.
    if (!readInitRequest(data, size_t(size), mInit, error)) {
        logLine("%s: %s; the connection ends", mTransport.describe().c_str(), error.c_str());
        mTransport.disconnect(0);
        return;
    }
    logLine("%s: init from \"%s\" %s (%s form, %s)", mTransport.describe().c_str(),
            mInit.appId.c_str(), mInit.clientVersion.c_str(), mInit.textForm ? "text" : "binary",
            mInit.serializationProtocol == 1 ? "CompactProtocol" : "ClassicProtocol");
    accept();
}

void MessageLink::acceptWithoutInit(uint8_t serializationProtocol)
{
    // Starts from a fresh InitRequest, so the protocol is the one field that differs from the
    // defaults when the role looks at getInit.
    mInit = InitRequest();
    mInit.serializationProtocol = serializationProtocol;
    accept();
}

void MessageLink::accept()
{
    // Set before the role is asked, so it holds even when the role refuses, and a message that
    // still arrives is not read as a second init.
    mInitDone = true;
    if (!mRole.onInit(*this)) {
        mTransport.disconnect(0);
        return;
    }
    mTransport.onInitAccepted();
    // Goes straight to the transport, unencrypted, on channel 0 and reliable. The role's
    // onAccepted comes after it, so whatever the role sends there follows the answer.
    const uint8_t answer[] = {kMagic, INIT_RESPONSE, 0};
    mTransport.sendMessage(answer, sizeof answer, 0, true);
    mRole.onAccepted(*this);
}

void MessageLink::onDisconnect()
{
    if (mDisconnectReported)
        return;
    // Set before the call, so a role that causes another onDisconnect from within its own is not
    // called twice. The destructor relies on the same flag.
    mDisconnectReported = true;
    mRole.onDisconnect(*this);
}

namespace {

// The operation code and parameters of a request's body.
bool readParameters(Corvane::Common::Helpers::DeserializerImplementation& r, bool compact,
                    uint8_t& code, Parameters& parameters)
{
    // The least body is the operation code and the count: 1 + 1 bytes in the compact form, 1 + 2
    // in the other.
    if (r.getRemaining() < (compact ? 2u : 3u))
        return false;
    code = r.readByte();
    const unsigned count = compact ? r.readByte() : r.readShort();
    Corvane::Common::Hashtable& table = parameters.getHashtable();
    // Every parameter takes two bytes at least.
    table.reserve(std::min(count, r.getRemaining() / 2));
    for (unsigned i = 0; i < count; ++i) {
        if (r.getRemaining() < 1)
            return false;
        const uint8_t key = r.readByte();
        // The pair is read where it stays; a key given twice keeps its
        // first place with the later value, as a put would.
        const Corvane::Common::Hashtable::Slots pair = table.appendNullPair();
        pair.key->setScalar(&key, Corvane::Common::TypeCode::BYTE, 0, true);
        if (!r.pop(*pair.value))
            return false;
        // Only a key after the first can repeat one.
        table.settleLastPair(table.getSize() > 1);
    }
    // Bytes left over after the last pair make the whole request unreadable, just as missing ones
    // do.
    return r.getRemaining() == 0;
}

} // namespace

bool MessageLink::readRequest(const uint8_t* body, int size, uint8_t& code, Parameters& parameters,
                              void* arrays, unsigned arraysSize)
{
    // The protocol's reader itself, on the stack: a message needs no shared
    // holder around it.
    if (mInit.serializationProtocol == 1) {
        // The two branches differ in the reader's type and the flag handed on; the array room has
        // to be lent before the first value is read.
        Corvane::Common::Helpers::DeserializerImplementationCompactProtocol r(body, unsigned(size));
        r.lendArrayRoom(arrays, arraysSize);
        return readParameters(r, true, code, parameters);
    }
    Corvane::Common::Helpers::DeserializerImplementationClassicProtocol r(body, unsigned(size));
    r.lendArrayRoom(arrays, arraysSize);
    return readParameters(r, false, code, parameters);
}

void MessageLink::exchangeKeys(const OperationRequest& request, const Delivery& how)
{
    const Object* clientKey = request.getParameters().getValue(1);
    std::vector<uint8_t> serverPublic;
    uint8_t key[32];
    // The order matters: type and dimensions are checked before the data is read as bytes and the
    // first size is taken. An empty array becomes the number 0, which serverExchange refuses.
    const bool ok = clientKey && clientKey->getType() == Corvane::Common::TypeCode::BYTE &&
                    clientKey->getDimensions() == 1 &&
                    serverExchange(static_cast<const uint8_t*>(clientKey->getData()),
                                   int(clientKey->getSizes()[0]), serverPublic, key);
    Parameters answer;
    if (ok)
        answer.put(1, Corvane::Common::ValueObject<const uint8_t*>(serverPublic.data(),
                                                                   int(serverPublic.size())));
    // The answer goes out in the clear even if the request was encrypted, because the client needs
    // the public value in it to derive the new key.
    const Delivery plain{how.channel, true, false};
    sendResponse(OperationResponse(kKeyExchange, ok ? 0 : -1,
                                   ok ? Corvane::Common::JString()
                                      : Corvane::Common::JString(L"the public key is not usable"),
                                   answer),
                 plain, true);
    // The key is stored after the answer is sent and only on success, so a refused exchange leaves
    // an earlier key in use.
    if (ok) {
        std::memcpy(mPayloadKey, key, sizeof key);
        mHasKey = true;
    }
    volatile uint8_t* wipe = key;
    for (size_t i = 0; i < sizeof key; ++i)
        wipe[i] = 0;
    logLine("%s: key exchange %s", mTransport.describe().c_str(), ok ? "done" : "refused");
}

// The WebSocket ping: the client's clock comes back with the server's.
void MessageLink::answerPing(const OperationRequest& request, const Delivery& how)
{
    const Object* clientTime = request.getParameters().getValue(1);
    Parameters answer;
    // The client's value is returned as it came if it is a single integer; a missing or
    // differently typed one is answered with 0 rather than dropped.
    answer.put(1, clientTime && clientTime->getType() == Corvane::Common::TypeCode::INTEGER &&
                          clientTime->getDimensions() == 0
                      ? *clientTime
                      : Object(Corvane::Common::ValueObject<int>(0)));
    answer.put(2, Corvane::Common::ValueObject<int>(Corvane::Nimbra::Internal::getTimeMs()));
    sendResponse(OperationResponse(kPing, 0, Corvane::Common::JString(), answer),
                 Delivery{how.channel, true, false}, true);
}

void MessageLink::sendResponse(const OperationResponse& response, const Delivery& how,
                               bool internal)
{
    // Both public forms end in the private overload, which does the writing; this one passes the
    // debug message by address, the other passes null.
    sendResponse(response.getOperationCode(), response.getReturnCode(), &response.getDebugMessage(),
                 response.getParameters(), how, internal);
}

void MessageLink::sendResponse(uint8_t code, short returnCode, const Parameters& parameters,
                               const Delivery& how)
{
    sendResponse(code, returnCode, nullptr, parameters, how, false);
}

void MessageLink::sendResponse(uint8_t code, short returnCode,
                               const Corvane::Common::JString* message,
                               const Parameters& parameters, const Delivery& how, bool internal)
{
    BodyWriter w(mInit.serializationProtocol,
                 internal ? INTERNAL_OPERATION_RESPONSE : OPERATION_RESPONSE);
    // The order is fixed by the format: codes, debug message, then parameters. Without a message,
    // or with an empty one, an empty Object holds its place.
    w.codes(code, returnCode);
    bool ok = w.value(message && message->length()
                          ? Object(Corvane::Common::ValueObject<Corvane::Common::JString>(*message))
                          : Object());
    ok = w.parameters(parameters) && ok;
    if (!ok) {
        logLine("%s: a response to operation %u cannot be written; not sent",
                mTransport.describe().c_str(), code);
        return;
    }
    send(w.data(), w.size(), how);
}

std::vector<uint8_t> MessageLink::eventMessage(const EventData& event)
{
    BodyWriter w(mInit.serializationProtocol, EVENT);
    w.byte(event.getCode());
    if (!w.parameters(event.getParameters())) {
        logLine("%s: event %u cannot be written; not sent", mTransport.describe().c_str(),
                event.getCode());
        return {};
    }
    // Copied because the writer's buffer ends with this function. A written frame has at least its
    // two head bytes, so an empty vector can only mean failure.
    return std::vector<uint8_t>(w.data(), w.data() + w.size());
}

// Events are never payload-encrypted.
void MessageLink::sendEvent(const EventData& event, const Delivery& how)
{
    const std::vector<uint8_t> message = eventMessage(event);
    if (!message.empty())
        mTransport.sendMessage(message.data(), int(message.size()), how.channel, how.reliable);
}

void MessageLink::postEvent(const EventData& event, const Delivery& how)
{
    // On the owner's thread the event skips the queue, so it may go out ahead of frames that other
    // threads posted earlier and that are not yet flushed.
    if (std::this_thread::get_id() == mOwner) {
        sendEvent(event, how);
        return;
    }
    // The frame is built on the calling thread and outside the lock, so the event need not outlive
    // the call and the lock is held just for the push.
    std::vector<uint8_t> message = eventMessage(event);
    if (message.empty())
        return;
    {
        std::lock_guard<std::mutex> hold(mPostedLock);
        mPosted.push_back({std::move(message), how});
    }
    mTransport.wake();
}

void MessageLink::flushPosted()
{
    std::vector<Posted> posted;
    {
        std::lock_guard<std::mutex> hold(mPostedLock);
        // The swap empties the queue under the lock and the sending happens outside it. Other
        // threads can post meanwhile; their frames wait for the next flush, and posted order is
        // kept.
        posted.swap(mPosted);
    }
    for (const Posted& p : posted)
        mTransport.sendMessage(p.message.data(), int(p.message.size()), p.how.channel,
                               p.how.reliable);
}

void MessageLink::send(const uint8_t* frame, int size, const Delivery& how)
{
    if (!how.encrypted || !mHasKey) {
        mTransport.sendMessage(frame, size, how.channel, how.reliable);
        return;
    }
    // The two head bytes stay readable, since onMessage needs the type byte's flag before it can
    // decrypt. An OPERATION_RESPONSE (3) leaves as 0x83.
    const uint8_t* body = frame + 2;
    const int bodySize = size - 2;
    std::vector<uint8_t> message{kMagic, uint8_t(frame[1] | kEncrypted)};
    // Sized before the call, because encryptPayloadInto writes directly behind the head into this
    // buffer.
    message.resize(2 + size_t(Corvane::Nimbra::Internal::encryptedPayloadSize(bodySize)));
    Corvane::Nimbra::Internal::encryptPayloadInto(message.data() + 2, body, bodySize, mPayloadKey);
    mTransport.sendMessage(message.data(), int(message.size()), how.channel, how.reliable);
}

MessageLink::State MessageLink::state() const
{
    // Posted events are not part of the state, nor is the owner thread.
    State s;
    s.initDone = mInitDone;
    s.init = mInit;
    s.hasKey = mHasKey;
    std::memcpy(s.payloadKey, mPayloadKey, sizeof s.payloadKey);
    s.disconnectReported = mDisconnectReported;
    return s;
}

void MessageLink::restore(const State& state)
{
    mInitDone = state.initDone;
    mInit = state.init;
    mHasKey = state.hasKey;
    std::memcpy(mPayloadKey, state.payloadKey, sizeof mPayloadKey);
    // Restoring a state saved before the disconnect clears the flag again, so the role will be
    // told of the next one.
    mDisconnectReported = state.disconnectReported;
    // Other threads may be in postEvent at this moment, so the queue is cleared under its lock.
    std::lock_guard<std::mutex> hold(mPostedLock);
    mPosted.clear();
}

} // namespace standin

#pragma once
// Messages of every type with random content, in either protocol: the
// samples the damaged-input tests and the fuzz target start from.

#include <random>

#include "common/serial_support.h"
#include "nimbra_support.h"

namespace nimbratest {

// Writes a message body field by field in one protocol.
class BodyWriter {
public:
    explicit BodyWriter(nByte protocol) : mSerializer(protocol), mProtocol(protocol) {}

    void byte(nByte b)
    {
        w().ensureCapacity(1);
        w().writeByte(b);
    }
    void count(unsigned n)
    {
        if (mProtocol != Common::SerializationProtocol::COMPACT)
            byte(nByte(n >> 8));
        byte(nByte(n));
    }
    void returnCode(short code)
    {
        const bool compact = mProtocol == Common::SerializationProtocol::COMPACT;
        byte(nByte(compact ? code : code >> 8));
        byte(nByte(compact ? code >> 8 : code));
    }
    bool value(const Object& v) { return w().push(v, true); }
    // Zero to four parameters with random keys and values.
    bool parameters(serialtest::ValueGenerator& generate, std::mt19937& random)
    {
        const unsigned n = random() % 5;
        count(n);
        bool ok = true;
        for (unsigned i = 0; i < n; ++i) {
            byte(nByte(random()));
            ok = value(generate.value()) && ok;
        }
        return ok;
    }
    Bytes bytes() const
    {
        return Bytes(mSerializer.getData(), mSerializer.getData() + mSerializer.getSize());
    }

private:
    Common::Helpers::SerializerImplementation& w() { return mSerializer.getImplementation(); }
    Common::Serializer mSerializer;
    nByte mProtocol;
};

// A body of the given message type with random content; false when a
// generated value cannot be written in this protocol.
inline bool makeBody(nByte protocol, nByte type, serialtest::ValueGenerator& generate,
                     std::mt19937& random, Bytes& body)
{
    BodyWriter w(protocol);
    bool ok = true;
    switch (type) {
    case MessageType::OPERATION:
    case MessageType::INTERNAL_OPERATION:
        w.byte(nByte(random()));
        ok = w.parameters(generate, random);
        break;
    case MessageType::OPERATION_RESPONSE:
    case MessageType::INTERNAL_OPERATION_RESPONSE: {
        // Internal code 1 reaches the transport's handler (counted by the
        // test peer); code 0 would start on the key exchange.
        w.byte(type == MessageType::OPERATION_RESPONSE ? nByte(random()) : 1);
        w.returnCode(short(random()));
        const int debug = int(random() % 3);
        ok = w.value(debug == 0   ? Object()
                     : debug == 1 ? Object(Common::ValueObject<JString>(JString(L"debug text")))
                                  : generate.value());
        ok = w.parameters(generate, random) && ok;
        break;
    }
    case MessageType::EVENT:
        w.byte(nByte(random()));
        ok = w.parameters(generate, random);
        break;
    case MessageType::MESSAGE:
        ok = w.value(generate.value());
        break;
    default: // init request, init response, raw message: any bytes
        for (unsigned n = random() % 60; n > 0; --n)
            w.byte(nByte(random()));
        break;
    }
    body = w.bytes();
    return ok;
}

} // namespace nimbratest

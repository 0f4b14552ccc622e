#pragma once
// A reliable UDP listener of the stand-in without a socket: the test plays the
// client, sending datagrams built byte by byte and reading back what the
// listener sends. The client library's own peer core (on a scripted
// connection) writes the messages and reads the answers.

#include <memory>

#include "echo_role.h"
#include "log.h"
#include "nimbra/nimbra_support.h"
#include "nimbra/rudp_datagrams.h"
#include "rudp_listener.h"
#include "standin_protocol.h"

namespace standintest {

using namespace nimbratest;
using rudptest::Command;
using rudptest::Parsed;
namespace Type = rudptest::Type;

struct RecordingSink : standin::DatagramSink {
    std::vector<std::pair<standin::Endpoint, Bytes>> sent;
    void sendDatagram(const standin::Endpoint& to, const uint8_t* data, int size) override
    {
        sent.emplace_back(to, Bytes(data, data + size));
    }
};

inline Bytes keyBytes()
{
    Bytes key(32);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(11 + 3 * i);
    return key;
}

struct ListenerRig {
    FakeClock clock{5000};
    standin::ListenerOptions options;
    RecordingSink sink;
    standin::EchoRole role;
    std::unique_ptr<standin::RudpListener> listener;
    std::unique_ptr<Encryption::Encryptor> clientEncryptor;
    standin::Endpoint client{0x7F000001, 40000};
    uint32_t challenge = 0x5EED;
    uint16_t peerId = 0xFFFF;
    size_t taken = 0;
    // The client's message layer: writes requests, reads answers.
    PeerRig codec;

    explicit ListenerRig(const standin::ListenerOptions& o = standin::ListenerOptions())
        : options(o)
    {
        standin::setQuiet(true);
        if (options.name.empty())
            options.name = "test";
        listener = std::make_unique<standin::RudpListener>(options, sink, role);
        if (!options.key.empty())
            clientEncryptor = std::make_unique<Encryption::Encryptor>(
                nullptr, options.key.data(), int(options.key.size()), Encryption::ChainingMode::GCM,
                1200);
    }

    Bytes datagram(const std::vector<Command>& commands, bool encrypted = false) const
    {
        rudptest::Header h;
        h.peerId = peerId;
        h.sentTime = uint32_t(FakeClock::get());
        h.challenge = challenge;
        return encrypted ? rudptest::encrypted(*clientEncryptor, h, commands)
                         : rudptest::plain(h, commands);
    }
    void send(const std::vector<Command>& commands, bool encrypted = false)
    {
        Bytes d = datagram(commands, encrypted);
        listener->onDatagram(client, d.data(), int(d.size()));
        listener->onBatchEnd();
    }
    // What the listener sent since the last call, read back.
    std::vector<Parsed> received()
    {
        std::vector<Parsed> out;
        for (; taken < sink.sent.size(); ++taken)
            out.push_back(rudptest::parse(sink.sent[taken].second, clientEncryptor.get()));
        return out;
    }
    std::vector<Command> receivedCommands(uint8_t type = 0)
    {
        std::vector<Command> out;
        for (const Parsed& d : received())
            for (const Command& c : d.commands)
                if (!type || c.type == type)
                    out.push_back(c);
        return out;
    }
    static std::vector<Command> acksOf(const std::vector<Parsed>& datagrams)
    {
        return rudptest::acksOf(datagrams);
    }

    // CONNECT, VERIFY and the init: the session is open and its answers are
    // read back.
    void connect(const Bytes& init)
    {
        send({rudptest::connect()});
        std::vector<Parsed> d = received();
        for (const Command& c : d.at(0).commands)
            if (c.type == Type::VERIFY)
                peerId = c.peerId;
        std::vector<Command> reply = acksOf(d);
        reply.push_back(rudptest::reliable(0, 1, init));
        send(reply);
    }
    // The init request the client library writes: binary without custom
    // data, text with it.
    Bytes initRequest(const Object& custom = Object())
    {
        codec.peer->connect(L"127.0.0.1:5055", L"standin-test", custom);
        codec.peer->serviceBasic();
        Bytes init = bytesOf(codec.peer->getInitRequest());
        codec.peer->receive(Bytes{0xF3, 0x01});
        codec.listener.clear();
        return init;
    }
    // A request as the client library frames it.
    Bytes request(nByte code, const Parameters& parameters, bool encrypt = false)
    {
        nByte* data = nullptr;
        int size = 0;
        codec.peer->serializeOperation(OperationRequest(code, parameters), &data, &size, encrypt,
                                       MessageType::OPERATION);
        Bytes out(data, data + size);
        Common::MemoryManagement::deallocateArray(data);
        return out;
    }
};

inline Parameters echoParameters(size_t size, int sequence)
{
    Bytes payload(size);
    for (size_t i = 0; i < size; ++i)
        payload[i] = uint8_t(i * 13 + size_t(sequence));
    Parameters p;
    p.put(1, Common::ValueObject<const nByte*>(payload.data(), int(payload.size())));
    p.put(2, Common::ValueObject<int>(sequence));
    return p;
}

} // namespace standintest

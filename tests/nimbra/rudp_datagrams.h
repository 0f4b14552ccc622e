#pragma once
// Datagrams of the reliable UDP protocol written and read byte by byte, apart
// from the code under test: every command type (1-8, 12) and the plain, CRC
// and encrypted forms. The scripted server of the peer tests, the stand-in's
// tests and the fuzz seeds build their datagrams here.

#include <cstdint>
#include <vector>

#include "Nimbra/Internal/Encryptor.h"

namespace rudptest {

typedef std::vector<uint8_t> Bytes;

namespace Type {
enum : uint8_t {
    ACK = 1,
    CONNECT = 2,
    VERIFY = 3,
    DISCONNECT = 4,
    PING = 5,
    RELIABLE = 6,
    UNRELIABLE = 7,
    FRAGMENT = 8,
    TIME = 12
};
}

// One command with every field a type may carry; body is what follows the
// type's fields (the message, the fragment's bytes, a CONNECT body).
struct Command {
    uint8_t type = 0;
    uint8_t channel = 255;
    uint8_t flags = 1;
    uint8_t reserved = 4;
    uint32_t reliable = 0;
    uint32_t unreliable = 0;
    uint32_t ackedReliable = 0;                                       // ACK
    uint32_t ackedSentTime = 0;                                       // ACK
    uint16_t peerId = 0;                                              // VERIFY
    uint32_t start = 0, count = 0, number = 0, total = 0, offset = 0; // FRAGMENT
    Bytes body;
    // The length field written; 0 writes the true length.
    uint32_t lengthField = 0;
};

inline void putU32(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
inline void putU16(Bytes& out, uint16_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
inline uint32_t getU32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline Bytes encode(const Command& c)
{
    Bytes fields;
    switch (c.type) {
    case Type::ACK:
        putU32(fields, c.ackedReliable);
        putU32(fields, c.ackedSentTime);
        break;
    case Type::VERIFY:
        putU16(fields, c.peerId);
        fields.resize(32, 0);
        break;
    case Type::UNRELIABLE:
        putU32(fields, c.unreliable);
        break;
    case Type::FRAGMENT:
        for (uint32_t v : {c.start, c.count, c.number, c.total, c.offset})
            putU32(fields, v);
        break;
    default:
        break;
    }
    Bytes out{c.type, c.channel, c.flags, c.reserved};
    const uint32_t length = uint32_t(12 + fields.size() + c.body.size());
    putU32(out, c.lengthField ? c.lengthField : length);
    putU32(out, c.reliable);
    out.insert(out.end(), fields.begin(), fields.end());
    out.insert(out.end(), c.body.begin(), c.body.end());
    return out;
}

// Commands as a server sends them.
inline Command ack(uint32_t reliable, uint32_t sentTime, uint8_t channel = 255)
{
    Command c;
    c.type = Type::ACK;
    c.channel = channel;
    c.flags = 0;
    c.ackedReliable = reliable;
    c.ackedSentTime = sentTime;
    return c;
}
inline Command verify(uint16_t peerId, uint32_t reliable = 1)
{
    Command c;
    c.type = Type::VERIFY;
    c.peerId = peerId;
    c.reliable = reliable;
    return c;
}
inline Command connect(uint8_t channels = 20)
{
    Command c;
    c.type = Type::CONNECT;
    c.reliable = 1;
    c.body.assign(32, 0);
    c.body[2] = 0x04;
    c.body[3] = 0xB0;
    c.body[6] = 0x80;
    c.body[11] = channels;
    c.body[22] = 2;
    c.body[23] = 2;
    c.body[27] = 0x88;
    c.body[31] = 0x13;
    return c;
}
inline Command control(uint8_t type, uint32_t reliable, uint8_t flags = 1, uint8_t reserved = 4)
{
    Command c;
    c.type = type;
    c.reliable = reliable;
    c.flags = flags;
    c.reserved = reserved;
    return c;
}
inline Command reliable(uint8_t channel, uint32_t sequence, const Bytes& message)
{
    Command c;
    c.type = Type::RELIABLE;
    c.channel = channel;
    c.reliable = sequence;
    c.body = message;
    return c;
}
inline Command unreliable(uint8_t channel, uint32_t reliableNumber, uint32_t sequence,
                          const Bytes& message)
{
    Command c;
    c.type = Type::UNRELIABLE;
    c.channel = channel;
    c.flags = 0;
    c.reliable = reliableNumber;
    c.unreliable = sequence;
    c.body = message;
    return c;
}
// The fragments of a message from reliable number start on, chunk bytes each.
inline std::vector<Command> fragments(uint8_t channel, uint32_t start, const Bytes& message,
                                      size_t chunk)
{
    std::vector<Command> out;
    const uint32_t count = uint32_t((message.size() + chunk - 1) / chunk);
    for (uint32_t i = 0; i < count; ++i) {
        Command c;
        c.type = Type::FRAGMENT;
        c.channel = channel;
        c.reliable = start + i;
        c.start = start;
        c.count = count;
        c.number = i;
        c.total = uint32_t(message.size());
        c.offset = uint32_t(i * chunk);
        const size_t end = (i + 1) * chunk < message.size() ? (i + 1) * chunk : message.size();
        c.body.assign(message.begin() + long(i * chunk), message.begin() + long(end));
        out.push_back(c);
    }
    return out;
}

// CRC-32, reflected 0xEDB88320, start 0xFFFFFFFF, no final inversion; bit by
// bit, so that it shares nothing with the table the code under test builds.
inline uint32_t crc(const Bytes& data)
{
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t byte : data) {
        c ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c;
}

struct Header {
    uint16_t peerId = 0xFFFF;
    uint32_t sentTime = 0;
    uint32_t challenge = 0;
    // The count written; -1 writes the true count.
    int countField = -1;
};

inline Bytes joinCommands(const std::vector<Command>& commands)
{
    Bytes out;
    for (const Command& c : commands) {
        const Bytes b = encode(c);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// What follows the clear header: the command count, the sent time and the
// commands (the plaintext of an encrypted datagram).
inline Bytes content(const Header& h, const std::vector<Command>& commands)
{
    Bytes out{uint8_t(h.countField >= 0 ? h.countField : int(commands.size()))};
    putU32(out, h.sentTime);
    const Bytes body = joinCommands(commands);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

enum Form { PLAIN, CRC, ENCRYPTED, RAW };

// A datagram of the form around content: the plain form with or without its
// CRC, the encrypted form (the encryptor seals the content), or, raw, the
// content alone. Content too short for the plain header follows the peer id
// and flags as it is.
inline Bytes wrap(Form form, const Header& h, const Bytes& content,
                  Corvane::Nimbra::Internal::Encryption::Encryptor* encryptor = nullptr)
{
    if (form == RAW)
        return content;
    Bytes out;
    putU16(out, h.peerId);
    if (form == ENCRYPTED) {
        out.push_back(1);
        putU32(out, h.challenge);
        Corvane::Common::JVector<uint8_t> sealed;
        encryptor->encrypt(sealed, content.data(), int(content.size()), out.data(), 7);
        out.insert(out.end(), sealed.getDataPointer(), sealed.getDataPointer() + sealed.getSize());
        return out;
    }
    out.push_back(form == CRC ? 0xCC : 0);
    if (content.size() < 5) {
        out.insert(out.end(), content.begin(), content.end());
        return out;
    }
    out.insert(out.end(), content.begin(), content.begin() + 5);
    putU32(out, h.challenge);
    if (form == CRC)
        putU32(out, 0);
    out.insert(out.end(), content.begin() + 5, content.end());
    if (form == CRC) {
        const uint32_t value = crc(out);
        for (int i = 0; i < 4; ++i)
            out[size_t(12 + i)] = uint8_t(value >> (24 - 8 * i));
    }
    return out;
}

inline Bytes plain(const Header& h, const std::vector<Command>& commands, bool withCrc = false)
{
    return wrap(withCrc ? CRC : PLAIN, h, content(h, commands));
}

inline Bytes encrypted(Corvane::Nimbra::Internal::Encryption::Encryptor& encryptor, const Header& h,
                       const std::vector<Command>& commands)
{
    return wrap(ENCRYPTED, h, content(h, commands), &encryptor);
}

// A datagram read back; ok is false when it or a command does not hold
// together.
struct Parsed {
    bool ok = false;
    uint16_t peerId = 0;
    uint8_t flags = 0;
    uint32_t sentTime = 0;
    uint32_t challenge = 0;
    std::vector<Command> commands;
};

inline bool parseCommands(const uint8_t* p, size_t size, size_t count, Parsed& out)
{
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        if (size - at < 12)
            return false;
        Command c;
        c.type = p[at];
        c.channel = p[at + 1];
        c.flags = p[at + 2];
        c.reserved = p[at + 3];
        c.lengthField = getU32(p + at + 4);
        c.reliable = getU32(p + at + 8);
        if (c.lengthField < 12 || c.lengthField > size - at)
            return false;
        const uint8_t* f = p + at + 12;
        size_t fields = 0;
        if (c.type == Type::ACK && c.lengthField >= 20) {
            c.ackedReliable = getU32(f);
            c.ackedSentTime = getU32(f + 4);
            fields = 8;
        } else if (c.type == Type::UNRELIABLE && c.lengthField >= 16) {
            c.unreliable = getU32(f);
            fields = 4;
        } else if (c.type == Type::FRAGMENT && c.lengthField >= 32) {
            c.start = getU32(f);
            c.count = getU32(f + 4);
            c.number = getU32(f + 8);
            c.total = getU32(f + 12);
            c.offset = getU32(f + 16);
            fields = 20;
        } else if (c.type == Type::VERIFY && c.lengthField >= 14) {
            c.peerId = uint16_t(f[0] << 8 | f[1]);
        }
        c.body.assign(f + fields, p + at + c.lengthField);
        out.commands.push_back(c);
        at += c.lengthField;
    }
    return at == size;
}

inline Parsed parse(const Bytes& datagram,
                    Corvane::Nimbra::Internal::Encryption::Encryptor* decryptor = nullptr)
{
    Parsed out;
    if (datagram.size() < 3)
        return out;
    out.peerId = uint16_t(datagram[0] << 8 | datagram[1]);
    out.flags = datagram[2];
    if (out.flags == 1) {
        if (!decryptor || datagram.size() < 35)
            return out;
        out.challenge = getU32(datagram.data() + 3);
        Corvane::Common::JVector<uint8_t> text;
        decryptor->decrypt(text, datagram.data() + 7, int(datagram.size() - 7), datagram.data(), 7);
        if (text.getSize() < 5)
            return out;
        const uint8_t* t = text.getDataPointer();
        out.sentTime = getU32(t + 1);
        out.ok = parseCommands(t + 5, text.getSize() - 5, t[0], out);
        return out;
    }
    const size_t header = out.flags == 0xCC ? 16 : 12;
    if (datagram.size() < header)
        return out;
    out.sentTime = getU32(datagram.data() + 4);
    out.challenge = getU32(datagram.data() + 8);
    if (out.flags == 0xCC) {
        Bytes zeroed = datagram;
        zeroed[12] = zeroed[13] = zeroed[14] = zeroed[15] = 0;
        if (crc(zeroed) != getU32(datagram.data() + 12))
            return out;
    }
    out.ok = parseCommands(datagram.data() + header, datagram.size() - header, datagram[3], out);
    return out;
}

// The acknowledgements of every reliable command of the datagrams.
inline std::vector<Command> acksOf(const std::vector<Parsed>& datagrams)
{
    std::vector<Command> acks;
    for (const Parsed& d : datagrams)
        for (const Command& c : d.commands)
            if (c.flags == 1)
                acks.push_back(ack(c.reliable, d.sentTime, c.channel));
    return acks;
}

} // namespace rudptest

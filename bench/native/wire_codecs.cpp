// The client library's two wire protocols beside msgpack-cxx on four
// payloads: a room dictionary of 20 entries, 1,000 ints, 64 KiB of bytes and
// 1,000 event dictionaries. Each codec encodes the payload from its own value
// tree (msgpack-cxx straight from the values) and decodes it back into one. Prints the encoded
// size, MB/s of encode and decode (CPU time, median of 5 rounds) and the ratio reference time / our
// time for encode plus decode (above 1: faster than the reference).

#include <msgpack.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Common/Serializer.h"

using namespace Corvane::Common;

namespace {

double cpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Seconds per call of f: enough calls for about 20 ms.
double timePerCall(const std::function<void()>& f)
{
    long calls = 1;
    for (;;) {
        const double t0 = cpuSeconds();
        for (long i = 0; i < calls; ++i)
            f();
        const double t = cpuSeconds() - t0;
        if (t >= 0.02)
            return t / double(calls);
        calls = t < 0.001 ? calls * 16 : long(double(calls) * 0.025 / t) + 1;
    }
}

// A codec under test: encode writes the payload and returns its size,
// decode reads it back and returns the number of values read.
struct Codec {
    const char* name;
    std::function<std::size_t()> encode;
    std::function<std::size_t()> decode;
};

// The payloads, as the game and the client library build them.

// Deterministic values of every size class: small, 16-bit, full 32-bit,
// negative.
std::vector<int> intValues(unsigned n, unsigned seed)
{
    std::mt19937 r(seed);
    std::vector<int> v(n);
    for (int& x : v)
        x = int(r()) >> (r() % 32);
    return v;
}

// Room properties as a client sends them with a create-room request.
struct Room {
    JString name = L"vemo-room-4711";
    JString version = L"1.00a";
    std::vector<int> record = intValues(11, 7);
};

Object roomDictionary()
{
    const Room room;
    Hashtable custom;
    custom.put<JString, int>(JString(L"delay"), 2);
    custom.put<JString, JString>(JString(L"ver"), room.version);
    custom.put<JString, int>(JString(L"rules"), 0x1234);
    const JString lobbyKeys[] = {L"delay", L"ver"};
    Dictionary<int, int> record;
    for (unsigned i = 0; i < room.record.size(); ++i)
        record.put(int(i), room.record[i]);
    Dictionary<nByte, Object> d;
    d.put(255, ValueObject<JString>(room.name));
    d.put(254, ValueObject<bool>(true));
    d.put(253, ValueObject<bool>(true));
    d.put(252, ValueObject<nByte>(2));
    d.put(251, ValueObject<Hashtable>(custom));
    d.put(250, ValueObject<const JString*>(lobbyKeys, 2));
    d.put(249, ValueObject<int>(60000));
    d.put(248, ValueObject<int>(-1));
    d.put(247, ValueObject<bool>(false));
    d.put(246, ValueObject<JString>(L"Player One"));
    d.put(245, ValueObject<Dictionary<int, int>>(record));
    d.put(244, ValueObject<nByte>(7));
    d.put(243, ValueObject<int>(123456789));
    d.put(242, ValueObject<long long>(1765700000000LL));
    d.put(241, ValueObject<bool>(true));
    d.put(240, ValueObject<JString>(L"eu"));
    d.put(239, ValueObject<int>(4));
    d.put(238, ValueObject<short>(300));
    d.put(237, ValueObject<double>(0.25));
    d.put(236, ValueObject<JString>(room.version));
    return ValueObject<Dictionary<nByte, Object>>(d);
}

template <class Packer> void packRoom(Packer& p)
{
    static const Room room;
    p.pack_map(20);
    p.pack(255), p.pack(std::string("vemo-room-4711"));
    p.pack(254), p.pack(true);
    p.pack(253), p.pack(true);
    p.pack(252), p.pack(std::uint8_t(2));
    p.pack(251), p.pack_map(3);
    p.pack(std::string("delay")), p.pack(2);
    p.pack(std::string("ver")), p.pack(std::string("1.00a"));
    p.pack(std::string("rules")), p.pack(0x1234);
    p.pack(250), p.pack_array(2), p.pack(std::string("delay")), p.pack(std::string("ver"));
    p.pack(249), p.pack(60000);
    p.pack(248), p.pack(-1);
    p.pack(247), p.pack(false);
    p.pack(246), p.pack(std::string("Player One"));
    p.pack(245), p.pack_map(std::uint32_t(room.record.size()));
    for (unsigned i = 0; i < room.record.size(); ++i)
        p.pack(int(i)), p.pack(room.record[i]);
    p.pack(244), p.pack(std::uint8_t(7));
    p.pack(243), p.pack(123456789);
    p.pack(242), p.pack(1765700000000LL);
    p.pack(241), p.pack(true);
    p.pack(240), p.pack(std::string("eu"));
    p.pack(239), p.pack(4);
    p.pack(238), p.pack(short(300));
    p.pack(237), p.pack(0.25);
    p.pack(236), p.pack(std::string("1.00a"));
}

// One event of the online versus: its code, the sender and the per-frame
// record of four integers.
Object eventDictionary(int i)
{
    Dictionary<int, int> frame;
    for (int k = 0; k < 4; ++k)
        frame.put(k, i * 4 + k * 1000);
    Dictionary<nByte, Object> d;
    d.put(244, ValueObject<nByte>(201));
    d.put(254, ValueObject<int>(1 + i % 2));
    d.put(245, ValueObject<Dictionary<int, int>>(frame));
    return ValueObject<Dictionary<nByte, Object>>(d);
}

template <class Packer> void packEvent(Packer& p, int i)
{
    p.pack_map(3);
    p.pack(244), p.pack(std::uint8_t(201));
    p.pack(254), p.pack(1 + i % 2);
    p.pack(245), p.pack_map(4);
    for (int k = 0; k < 4; ++k)
        p.pack(k), p.pack(i * 4 + k * 1000);
}

// Each payload is a list of messages, each encoded on its own (as the
// client sends every operation and event in a message of its own) and
// decoded on its own. The encoded messages are kept in wire.
typedef std::vector<std::vector<unsigned char>> Wire;

Codec ours(const char* name, nByte protocol, std::vector<Object> messages, Wire& wire)
{
    auto shared = std::make_shared<std::vector<Object>>(std::move(messages));
    wire.resize(shared->size());
    Codec c;
    c.name = name;
    c.encode = [shared, protocol, &wire] {
        std::size_t size = 0;
        for (std::size_t i = 0; i < shared->size(); ++i) {
            Serializer s(protocol);
            s.push((*shared)[i]);
            wire[i].assign(s.getData(), s.getData() + s.getSize());
            size += s.getSize();
        }
        return size;
    };
    c.decode = [protocol, &wire] {
        std::size_t n = 0;
        for (const std::vector<unsigned char>& message : wire) {
            Deserializer d(message.data(), unsigned(message.size()), protocol);
            Object out;
            n += d.pop(out);
        }
        return n;
    };
    return c;
}

typedef std::function<void(msgpack::packer<msgpack::sbuffer>&, std::size_t)> Pack;

Codec reference(std::size_t messages, Pack pack, Wire& wire)
{
    wire.resize(messages);
    Codec c;
    c.name = "msgpack-cxx";
    c.encode = [pack, &wire] {
        std::size_t size = 0;
        for (std::size_t i = 0; i < wire.size(); ++i) {
            msgpack::sbuffer buffer;
            msgpack::packer<msgpack::sbuffer> p(buffer);
            pack(p, i);
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
            wire[i].assign(bytes, bytes + buffer.size());
            size += buffer.size();
        }
        return size;
    };
    c.decode = [&wire] {
        std::size_t n = 0;
        for (const std::vector<unsigned char>& message : wire) {
            msgpack::object_handle h =
                msgpack::unpack(reinterpret_cast<const char*>(message.data()), message.size());
            n += h.get().type != msgpack::type::NIL;
        }
        return n;
    };
    return c;
}

struct Figures {
    std::size_t bytes = 0, values = 0;
    double encode = 0, decode = 0; // seconds per call, median
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void runCase(const char* what, const std::function<std::vector<Codec>()>& make)
{
    const std::vector<Codec> codecs = make();
    constexpr int kRounds = 5;
    std::vector<std::vector<double>> enc(codecs.size()), dec(codecs.size());
    std::vector<Figures> f(codecs.size());
    for (int r = 0; r < kRounds; ++r) {
        for (std::size_t i = 0; i < codecs.size(); ++i) {
            f[i].bytes = codecs[i].encode();
            f[i].values = codecs[i].decode();
            enc[i].push_back(timePerCall([&] { codecs[i].encode(); }));
            dec[i].push_back(timePerCall([&] { codecs[i].decode(); }));
        }
    }
    for (std::size_t i = 0; i < codecs.size(); ++i) {
        f[i].encode = median(enc[i]);
        f[i].decode = median(dec[i]);
    }
    const Figures& ref = f.back();
    std::printf("%s\n", what);
    for (std::size_t i = 0; i < codecs.size(); ++i) {
        const double mb = double(f[i].bytes) / 1e6;
        std::printf("  %-16s %7zu bytes %4zu values  encode %9.1f MB/s  decode %9.1f MB/s",
                    codecs[i].name, f[i].bytes, f[i].values, mb / f[i].encode, mb / f[i].decode);
        if (i + 1 < codecs.size())
            std::printf("  ratio %6.2fx (encode %.2fx, decode %.2fx)",
                        (ref.encode + ref.decode) / (f[i].encode + f[i].decode),
                        ref.encode / f[i].encode, ref.decode / f[i].decode);
        std::printf("\n");
    }
}

} // namespace

// With arguments, only the cases whose names start with one of them.
int main(int argc, char** argv)
{
    auto wanted = [&](const char* name) {
        for (int i = 1; i < argc; ++i)
            if (std::string(name).rfind(argv[i], 0) == 0)
                return true;
        return argc < 2;
    };
    Wire classicWire, compactWire, refWire;
    auto both = [&](std::vector<Object> messages, Pack pack) {
        const std::size_t n = messages.size();
        return std::vector<Codec>{
            ours("ClassicProtocol", SerializationProtocol::CLASSIC, messages, classicWire),
            ours("CompactProtocol", SerializationProtocol::COMPACT, messages, compactWire),
            reference(n, pack, refWire)};
    };
    std::printf("wire codecs beside msgpack-cxx (native, CPU time, median of 5; ratio = "
                "reference time / ours for encode+decode)\n");

    if (wanted("room"))
        runCase("room: a room dictionary of 20 entries", [&] {
            return both({roomDictionary()}, [](auto& p, std::size_t) { packRoom(p); });
        });

    const std::vector<int> ints = intValues(1000, 11);
    if (wanted("ints"))
        runCase("ints: 1,000 in an array", [&] {
            return both({Object(ints.data(), TypeCode::INTEGER, 0, 1000, true)},
                        [&ints](auto& p, std::size_t) {
                            p.pack_array(1000);
                            for (int v : ints)
                                p.pack(v);
                        });
        });

    std::vector<nByte> bytes(65536);
    std::mt19937 r(3);
    for (nByte& b : bytes)
        b = nByte(r());
    if (wanted("bytes"))
        runCase("bytes: an array of 64 KiB", [&] {
            return both({Object(bytes.data(), TypeCode::BYTE, 0, int(bytes.size()), true)},
                        [&bytes](auto& p, std::size_t) {
                            p.pack_bin(std::uint32_t(bytes.size()));
                            p.pack_bin_body(reinterpret_cast<const char*>(bytes.data()),
                                            std::uint32_t(bytes.size()));
                        });
        });

    std::vector<Object> events;
    for (int i = 0; i < 1000; ++i)
        events.push_back(eventDictionary(i));
    if (wanted("events"))
        runCase("events: 1,000 event dictionaries, one message each",
                [&] { return both(events, [](auto& p, std::size_t i) { packEvent(p, int(i)); }); });
    return 0;
}

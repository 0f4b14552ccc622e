// Encode and decode rates of a room-operation parameter dictionary in both
// binary protocols of the client library.

#include <chrono>
#include <cstdio>

#include "Common/Serializer.h"

using namespace Corvane::Common;

namespace {

// The parameters of a typical create-room request: a name, room options with
// custom properties, the player's properties and flags, plus the game's
// eleven-integer record.
Dictionary<nByte, Object> roomOperation()
{
    Hashtable custom;
    custom.put<JString, int>(JString(L"delay"), 2);
    custom.put<JString, JString>(JString(L"ver"), JString(L"1.00a"));
    custom.put<JString, int>(JString(L"rules"), 0x1234);
    Hashtable roomOptions;
    roomOptions.put<nByte, nByte>(255, 2);
    roomOptions.put<nByte, bool>(253, true);
    roomOptions.put<nByte, bool>(254, true);
    const JString lobbyKeys[] = {L"delay", L"ver"};
    // The array goes in as a pointer with its length, so the 2 must match the entries of
    // lobbyKeys.
    roomOptions.put(ValueObject<nByte>(250), ValueObject<const JString*>(lobbyKeys, 2));
    // Puts the three string keys beside the four byte keys, so one table of seven entries mixes
    // key types.
    roomOptions.putAll(custom);
    Hashtable player;
    player.put<nByte, JString>(255, JString(L"Player One"));
    Dictionary<int, int> record;
    // Values run from -3000 to 6770 and change sign between i = 3 (-69) and i = 4 (908), so both
    // signs are encoded.
    for (int i = 0; i < 11; ++i)
        record.put(i, i * 977 - 3000);

    Dictionary<nByte, Object> params;
    params.put(255, ValueObject<JString>(JString(L"vemo-room-4711")));
    params.put(248, ValueObject<Hashtable>(roomOptions));
    params.put(249, ValueObject<Hashtable>(player));
    params.put(241, ValueObject<bool>(true));
    params.put(250, ValueObject<bool>(true));
    params.put(232, ValueObject<bool>(false));
    params.put(245, ValueObject<Dictionary<int, int>>(record));
    params.put(213, ValueObject<int>(60000));
    return params;
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void measure(nByte protocol, const char* name)
{
    // Built once, outside both timed loops, so that filling the dictionary does not count as
    // encoding.
    const Object value = ValueObject<Dictionary<nByte, Object>>(roomOperation());
    constexpr int kRounds = 100000;
    unsigned size = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        // A fresh writer each round keeps the output at one copy of the value; making and
        // destroying it is part of the encode time.
        Serializer writer(protocol);
        writer.push(value);
        size = writer.getSize();
    }
    const double encode = seconds(start);

    // The loop's writers are gone, so one more is filled here; it has to outlive the readers,
    // which work on its data.
    Serializer writer(protocol);
    writer.push(value);
    unsigned checked = 0;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        Deserializer reader(writer.getData(), writer.getSize(), protocol);
        Object back;
        // Adds 1 for each pop that succeeds; the decoded content is not compared with the
        // original.
        checked += reader.pop(back);
    }
    const double decode = seconds(start);
    // Converted to double first, since the product in unsigned would wrap above 42949 bytes. A
    // size of 200 gives 20 MB.
    const double megabytes = double(size) * kRounds / 1e6;
    std::printf("%-16s %4u bytes  encode %6.1f MB/s (%7.0f ops/s)  decode %6.1f MB/s (%7.0f "
                "ops/s)%s\n",
                name, size, megabytes / encode, kRounds / encode, megabytes / decode,
                kRounds / decode, checked == unsigned(kRounds) ? "" : "  DECODE FAILED");
}

} // namespace

int main()
{
    measure(SerializationProtocol::CLASSIC, "ClassicProtocol");
    measure(SerializationProtocol::COMPACT, "CompactProtocol");
    return 0;
}

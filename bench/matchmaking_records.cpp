// Requests built and serialised per second for the two room operations the
// game sends: create-room and join-or-create, with the game's room options
// and one custom player property. "built" makes the request alone; "built +
// serialised" also writes it as CompactProtocol, as the transport does.

#include <chrono>
#include <cstdio>

#include "Common/CompactProtocol.h"
#include "Matchmaking/Internal/Requests.h"

using namespace Corvane::Common;
using namespace Corvane::Matchmaking;
namespace R = Corvane::Matchmaking::Internal::Requests;

namespace {

// Writes each request the way the peer frames it: code, count, typed values.
class SerialisingSink : public Corvane::Matchmaking::Internal::RequestSink {
public:
    SerialisingSink() : mLogger(DebugLevel::WARNINGS) {}
    bool sendRequest(const Corvane::Nimbra::OperationRequest& request, bool, nByte, bool) override
    {
        if (!serialise)
            return true;
        Serializer body(SerializationProtocol::COMPACT);
        Helpers::SerializerImplementation& writer = body.getImplementation();
        const Hashtable& parameters = request.getParameters().getHashtable();
        writer.ensureCapacity(2);
        writer.writeByte(request.getOperationCode());
        writer.writeByte(nByte(parameters.getSize()));
        for (unsigned i = 0; i < parameters.getSize(); ++i)
            if (!writer.push(parameters.getKeys()[i], false) || !writer.push(parameters[i], true))
                return false;
        bytes = body.getSize();
        return true;
    }
    Logger& requestLogger() override { return mLogger; }

    bool serialise = false;
    unsigned bytes = 0;

private:
    Logger mLogger;
};

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Send> void measure(const char* name, Send send)
{
    constexpr int kRounds = 100000;
    SerialisingSink sink;
    double rates[2];
    for (int serialise = 0; serialise < 2; ++serialise) {
        sink.serialise = serialise != 0;
        unsigned sent = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i)
            sent += send(sink);
        rates[serialise] = sent == unsigned(kRounds) ? kRounds / seconds(start) : 0.0;
    }
    std::printf("%-16s %3u bytes  built %8.0f requests/s  built + serialised %8.0f requests/s\n",
                name, sink.bytes, rates[0], rates[1]);
}

} // namespace

int main()
{
    const RoomOptions options =
        RoomOptions().setMaxPlayers(2).setPlayerTtl(5000).setEmptyRoomTtl(100).setDirectMode(3);
    Hashtable player;
    player.put(JString(L"delay"), 2);
    const JVector<JString> noUsers;
    measure("create room", [&](SerialisingSink& sink) {
        return R::opCreateRoom(sink, L"vemo-room-4711", options, player, noUsers);
    });
    measure("join or create", [&](SerialisingSink& sink) {
        return R::opJoinRoom(sink, L"vemo-room-4711", options, player, true, false, 0, noUsers);
    });
    return 0;
}

// The online task on a scripted peer: the test plays the matchmaking servers
// (status codes, responses, events through the client's own callbacks), keeps
// every record the task sends, and can answer as a rival that mirrors the
// task's records. Shared by the online tests and the match tests.
#pragma once

#include "game/net/network.h"
#include "game/net/networklogic.h"
#include "matchmaking/client_support.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace onlinetest {

using namespace clienttest;
using Record = Corvane::Common::Dictionary<int, int>;

struct SentRecord {
    std::array<int32_t, kNetFirstWords> words{};
    int count = 0;
    bool first() const { return count == kNetFirstWords; }
};

// Silent, unless VEMO_ONLINE_DEBUG is set: then status and log lines go to
// standard error.
class QuietOutput : public OutputListener {
public:
    void write(const JString&) override {}
    void writeLine(const JString& text) override
    {
        if (std::getenv("VEMO_ONLINE_DEBUG"))
            std::fprintf(stderr, "status: %ls\n", text.cstr());
    }
    void logOutput(int level, const JString& line) override
    {
        if (std::getenv("VEMO_ONLINE_DEBUG"))
            OutputListener::logOutput(level, line);
    }
};

class ScriptedLogic : public NetworkLogicInf {
public:
    ScriptedLogic() : NetworkLogicInf(&quiet(), &makePeer, nullptr, &makeSocket, nullptr) {}

    static QuietOutput& quiet()
    {
        static QuietOutput q;
        return q;
    }

    FakePeer& peer() { return static_cast<FakePeer&>(getClient().getPeer()); }
    std::vector<SentRecord> sent;
    // Called after every record the task sends (the rival's turn).
    std::function<void(const SentRecord&)> onSend;

    int sendRecord() override
    {
        SentRecord r;
        for (int i = 0; i < kNetFirstWords; ++i)
            if (const int* v = sendDict.getValue(i))
                r.words[size_t(i)] = *v, r.count = i + 1;
        sent.push_back(r);
        if (onSend)
            onSend(r);
        return 1;
    }

    // The servers.
    void status(int code) { getClient().onStatusChanged(code); }
    void respond(nByte code, short returnCode = 0, const Parameters& p = Parameters(),
                 const JString& message = JString())
    {
        getClient().onOperationResponse(response(code, returnCode, p, message));
    }
    void event(nByte code, const Parameters& p = Parameters())
    {
        getClient().onEvent(EventData(code, p));
    }
    void regions(std::initializer_list<JString> names)
    {
        status(1024);
        std::vector<JString> servers(names.size(), JString(L"127.0.0.1:5055"));
        respond(
            220, 0,
            params({{210, Common::ValueObject<JString*>(names.begin(), int(names.size()))},
                    {230, Common::ValueObject<JString*>(servers.data(), int(servers.size()))}}));
    }
    // After the region was selected: authenticated, on to the master's lobby.
    void toLobby(const JString& userId = L"user-1")
    {
        respond(231, 0,
                params({{221, value(JString(L"secret"))},
                        {225, value(userId)},
                        {196, value(JString(L"cluster-1"))},
                        {230, value(JString(L"127.0.0.1:5055"))}}));
        status(1025);
        status(1024);
        respond(230);
        respond(229);
    }
    // The room operation just sent succeeds on the game server.
    void toRoom(int localNr, std::initializer_list<int> players)
    {
        respond(226, 0, params({{230, value(JString(L"127.0.0.1:5056"))}}));
        status(1025);
        status(1024);
        respond(230);
        respond(226, 0, params({{254, value(localNr)}, {252, array<int>(players)}}));
    }
    void rivalJoins(int nr)
    {
        Hashtable rival;
        rival.put(nByte(255), JString(L"rival"));
        event(255, params({{254, value(nr)}, {249, value(rival)}, {252, array<int>({1, 2})}}));
    }
    void rivalLeaves(int nr) { event(254, params({{254, value(nr)}})); }
    // The leave just sent is answered: back in the master's lobby.
    void leaveAnswered()
    {
        respond(254);
        status(1025);
        status(1024);
        respond(230);
        respond(229);
    }
    void deliver(const int32_t* words, int count, int sender)
    {
        Record d;
        for (int i = 0; i < count; ++i)
            d.put(i, words[i]);
        onDirectMessage(Common::ValueObject<Record>(d), sender, false);
    }

private:
    static std::unique_ptr<Peer> makePeer(Nimbra::NimbraListener& listener, nByte protocol,
                                          nByte serialization, void*)
    {
        return std::make_unique<FakePeer>(listener, protocol, serialization);
    }
    static std::unique_ptr<Nimbra::Internal::Punchthrough::SocketImplementation>
    makeSocket(Common::Logger& logger, void*)
    {
        return std::make_unique<FakePunchSocket>(logger, true);
    }
};

inline ScriptedLogic* g_scripted = nullptr;

inline NetworkLogicInf* makeScripted()
{
    g_scripted = new ScriptedLogic();
    return g_scripted;
}

// A rival that answers each record of the task: a first record with its own
// (ready once it had one), a per-frame record with its record of the same
// counter. Its input for counter c is input(c); it mirrors the task's sync
// step. Answers go into the task's queue at once, or are held back while
// `silent` is set.
struct MirrorRival {
    ScriptedLogic* logic = nullptr;
    int nr = 2;
    int side = 1;
    int32_t gameSeed = 0x1234, auxSeed = 0x5678;
    int32_t rules[3] = {0x54, 9, 9};
    bool gotFirst = false;
    bool silent = false;
    bool answerFirstsOnly = false;
    int frame = -1;
    int goneOnToStep = -1; // announces this step instead of mirroring this machine's
    std::function<int32_t(int32_t)> input = [](int32_t c) { return (c * 37) & 0xff; };
    std::vector<SentRecord> answers;

    void attach(ScriptedLogic* l)
    {
        logic = l;
        l->onSend = [this](const SentRecord& r) { answer(r); };
    }
    void answer(const SentRecord& r)
    {
        if (silent)
            return;
        const uint32_t step =
            goneOnToStep >= 0 ? (uint32_t(goneOnToStep) << kNetStepShift) | kNetFlagStepAnnounced
                              : uint32_t(r.words[0]) & (kNetStepMask | kNetFlagStepAnnounced);
        const uint32_t base = kNetFlagValid | (side ? kNetFlagSide : 0u) | step;
        if (r.first()) {
            gotFirst = true;
            int32_t w[kNetFirstWords] = {int32_t(base | kNetTypeFirst | kNetFlagReady),
                                         0,
                                         frame,
                                         0,
                                         gameSeed,
                                         auxSeed,
                                         r.words[6],
                                         nr,
                                         rules[0],
                                         rules[1],
                                         rules[2]};
            send(w, kNetFirstWords);
            return;
        }
        if (answerFirstsOnly)
            return;
        int32_t w[kNetSendWords] = {int32_t(base | (gotFirst ? kNetFlagReady : 0u)), r.words[1],
                                    r.words[2], input(r.words[1])};
        send(w, kNetSendWords);
    }
    void send(const int32_t* w, int n)
    {
        SentRecord a;
        for (int i = 0; i < n; ++i)
            a.words[size_t(i)] = w[i];
        a.count = n;
        answers.push_back(a);
        logic->deliver(w, n, nr);
    }
};

} // namespace onlinetest

// The local stand-in of the matchmaking service: listeners on 127.0.0.1 that
// speak the service's protocols to the client library, for tests and
// benchmarks. It runs until SIGTERM or SIGINT.

#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "echo_role.h"
#include "event_loop.h"
#include "heap.h"
#include "log.h"
#include "matchmaking_service.h"
#include "options.h"
#include "raw_echo.h"
#include "rudp_listener.h"
#include "stream_listener.h"
#include "stun_responder.h"

using namespace standin;

namespace {

// Written under another name and renamed, so that a reader never sees half.
bool writePorts(const std::string& path, const std::string& text)
{
    // The temporary file lies beside the target, since rename() replaces a file in one step only
    // within one file system.
    const std::string temporary = path + ".tmp";
    {
        // The inner block closes the file before the rename; flush() is tested first so that a
        // failed write does not replace the ports file.
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "vemo_standin: %s\n%s", error.c_str(), usage());
        return 2;
    }
    setVerbose(options.verbose);
    keepFreedMemory();
    EventLoop loop;
    EchoRole echo;
    MatchmakingService service(options.appId);
    // Declared before handlers and so destroyed after them, because the handlers are built on
    // these sockets.
    std::vector<std::unique_ptr<UdpSocket>> sockets;
    std::vector<std::unique_ptr<DatagramHandler>> handlers;
    std::vector<std::unique_ptr<StreamListener>> streams;
    std::string ports;
    for (const ListenerOptions& listener : options.listeners) {
        // Listeners other than echo ones are registered with the service, which owns the role it
        // returns.
        Role& role = listener.server == ListenerOptions::ECHO ? echo : service.addServer(listener);
        if (listener.kind == ListenerOptions::TCP || listener.kind == ListenerOptions::WS ||
            listener.kind == ListenerOptions::WSS) {
            auto stream = std::make_unique<StreamListener>(listener, role);
            if (!stream->open(error)) {
                logLine("%s: port %d: %s", listener.name.c_str(), listener.port, error.c_str());
                return 1;
            }
            // Set before start(), so that the service can hand out this port once the stream
            // serves clients. For the echo role, setPort finds no match and does nothing.
            service.setPort(role, stream->port());
            stream->start();
            logLine("%s: listening on 127.0.0.1:%d", listener.name.c_str(), stream->port());
            ports += listener.name + " " + std::to_string(stream->port()) + "\n";
            streams.push_back(std::move(stream));
            continue;
        }
        auto socket = std::make_unique<UdpSocket>();
        if (!socket->open(listener.port, error)) {
            logLine("%s: port %d: %s", listener.name.c_str(), listener.port, error.c_str());
            return 1;
        }
        std::unique_ptr<DatagramHandler> handler;
        if (listener.kind == ListenerOptions::RELIABLE_UDP)
            handler = std::make_unique<RudpListener>(listener, *socket, role);
        else if (listener.kind == ListenerOptions::STUN)
            handler = std::make_unique<StunResponder>(*socket, listener.silent);
        else
            handler = std::make_unique<RawEcho>(*socket);
        service.setPort(role, socket->port());
        // The lambdas hold plain pointers; moving the unique_ptrs into the vectors below leaves
        // the objects where they are, so the pointers stay valid.
        UdpSocket* s = socket.get();
        DatagramHandler* h = handler.get();
        // run() copies the watched sockets into its poll list when it starts, so watch() must be
        // called before it.
        loop.watch(s->fd(), [s, h] { s->drain(*h); });
        loop.addTicker([h] { h->tick(); });
        logLine("%s: listening on 127.0.0.1:%d", listener.name.c_str(), s->port());
        ports += listener.name + " " + std::to_string(s->port()) + "\n";
        sockets.push_back(std::move(socket));
        handlers.push_back(std::move(handler));
    }
    // Written after the last listener is open, so a script waiting for the file finds the ports
    // bound. Datagrams that arrive before run() wait in their sockets.
    if (!options.portsFile.empty() && !writePorts(options.portsFile, ports)) {
        logLine("the ports file %s cannot be written", options.portsFile.c_str());
        return 1;
    }
    if (!options.stopFile.empty()) {
        const std::string stopFile = options.stopFile;
        // Runs at each tick, so a stop file left from an earlier run ends the service at the first
        // one.
        loop.addTicker([stopFile] {
            if (access(stopFile.c_str(), F_OK) == 0) {
                logLine("%s exists: stopping", stopFile.c_str());
                EventLoop::stop();
            }
        });
    }
    EventLoop::stopOnSignals();
    loop.run();
    logLine("stopped");
    return 0;
}

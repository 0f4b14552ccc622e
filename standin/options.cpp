/*
 * Turns the command line into an Options value, one ListenerOptions per listener argument.
 * parseOptions walks the arguments and fixes the listener's kind, then parseListener splits the
 * text at commas and accepts the knobs that suit that kind. Parsing stops at the first mistake
 * with false and a message in error; out may then be partly filled, so it is meant for use after
 * true. Rules that span several knobs or listeners are checked once a listener has been read
 * completely.
 */
#include "options.h"

#include <cstdlib>
#include <cstring>

#include "standin_protocol.h"

namespace standin {

namespace {

// Reads a decimal number within low and high, both included; out is written on success alone, so a
// default survives a bad value.
bool number(const std::string& text, int low, int high, int& out)
{
    // The length limit keeps the value within a long, so strtol's overflow result need not be
    // handled.
    if (text.empty() || text.size() > 6)
        return false;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character it cannot use: for "80a" end points at the "a" and the
    // text is refused. A lone "-" converts nothing and is refused the same way.
    if (*end || value < low || value > high)
        return false;
    out = int(value);
    return true;
}

// The match is exact, in lower case, and out keeps its value when nothing matches.
bool serverRole(const std::string& text, ListenerOptions::Server& out)
{
    if (text == "name")
        out = ListenerOptions::NAME;
    else if (text == "master")
        out = ListenerOptions::MASTER;
    else if (text == "game")
        out = ListenerOptions::GAME;
    else
        return false;
    return true;
}

// "name,knob,knob=value,..." of one listener.
bool parseListener(const std::string& text, ListenerOptions& out, std::string& error)
{
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t comma = text.find(',', at);
        // The last part has no comma after it and runs to the end. Text without a comma gives one
        // part, so parts[0] exists even for empty input.
        parts.push_back(
            text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    out.name = parts[0];
    // A space would break the "NAME PORT" line written per listener. Refusing "=" catches a
    // forgotten name: "port=80" is an error, not a listener called that.
    if (out.name.empty() || out.name.find_first_of(" \t\n=") != std::string::npos) {
        error = "a listener needs a name without spaces: " + text;
        return false;
    }
    // An empty part, as in "a,,crc" or after a trailing comma, has an empty key, matches no knob
    // and is reported as bad. A knob given twice keeps the later value.
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& knob = parts[i];
        const size_t equals = knob.find('=');
        // Without "=" the position is npos and the key is the whole part. With it, the split is at
        // the first one, so a value may hold further "=" signs.
        const std::string key = knob.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : knob.substr(equals + 1);
        const bool udp = out.kind == ListenerOptions::RELIABLE_UDP;
        bool ok = true;
        if (key == "port")
            ok = number(value, 0, 65535, out.port);
        else if (udp && key == "drop")
            ok = number(value, 2, 1000000, out.dropEvery);
        else if (udp && key == "noack" && value.empty())
            out.noAcknowledgements = true;
        else if (udp && key == "disconnect")
            ok = number(value, 0, 255, out.disconnectReason);
        else if (udp && key == "crc" && value.empty())
            out.crc = true;
        else if (udp && key == "key") {
            // "key" has two meanings: here the datagram key itself in hex, 32, 48 or 64 digits for
            // the three sizes, and for a WSS listener further down the path of a file.
            out.key = fromHex(value);
            ok = out.key.size() == 16 || out.key.size() == 24 || out.key.size() == 32;
        } else if (out.kind == ListenerOptions::TCP && key == "cut" && value.empty())
            out.cutMidFrame = true;
        else if (out.kind == ListenerOptions::WSS && key == "cert" && !value.empty())
            out.certFile = value;
        else if (out.kind == ListenerOptions::WSS && key == "key" && !value.empty())
            out.keyFile = value;
        else if (out.kind == ListenerOptions::STUN && key == "silent" && value.empty())
            out.silent = true;
        else if (out.kind != ListenerOptions::STUN && out.kind != ListenerOptions::UDP_ECHO &&
                 key == "role")
            ok = serverRole(value, out.server);
        else
            ok = false;
        // A knob that exists but belongs to another kind of listener ends here too, with the same
        // message as a misspelt one.
        if (!ok) {
            error = "bad knob \"" + knob + "\" of listener " + out.name;
            return false;
        }
    }
    return true;
}

} // namespace

const char* usage()
{
    // Written by hand, so a knob or limit changed in the parsers has to be changed here as well.
    return "usage: vemo_standin [--ports FILE] [--stop-file FILE] [--verbose] [--app-id GUID]\n"
           "                    LISTENER...\n"
           "  --stop-file FILE: the service stops once FILE exists\n"
           "  --udp NAME[,port=N][,drop=N][,noack][,disconnect=R][,crc][,key=HEX]\n"
           "      the service's reliable UDP, answering the echo operation; knobs: drop every\n"
           "      n-th datagram each way, never acknowledge, send DISCONNECT with reason R once\n"
           "      the answer to the init is acknowledged, send the CRC form, encrypt datagrams\n"
           "      after the init (16, 24 or 32 key bytes in hex)\n"
           "  --udp-echo NAME[,port=N]   sends every datagram back as it came\n"
           "  --tcp NAME[,port=N][,cut]  the service over TCP; cut: the first message after\n"
           "      the init stops half-way and the connection ends\n"
           "  --ws NAME[,port=N]         the service over WebSocket\n"
           "  --wss NAME,cert=PEM,key=PEM[,port=N]   the service over WebSocket and TLS\n"
           "  --stun NAME[,port=N][,silent]   answers STUN Binding requests with the sender's\n"
           "      address; silent: answers none\n"
           "  role=name|master|game (--udp, --tcp, --ws, --wss): the listener is that server of\n"
           "      the matchmaking service instead of the echo service; all of them share one\n"
           "      service (issued secrets, rooms); --app-id is the application it accepts\n"
           "Listeners bind 127.0.0.1; port 0 (the default) takes a free port. Once all are\n"
           "bound, FILE gets one line \"NAME PORT\" per listener.\n";
}

bool parseOptions(int argc, const char* const* argv, Options& out, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value matches no branch below and is reported as an
        // unknown argument. A value is taken as it stands, even when it begins with "--".
        const bool hasValue = i + 1 < argc;
        if (arg == "--verbose") {
            out.verbose = true;
        } else if (arg == "--ports" && hasValue) {
            out.portsFile = argv[++i];
        } else if (arg == "--stop-file" && hasValue) {
            out.stopFile = argv[++i];
        } else if (arg == "--app-id" && hasValue) {
            out.appId = argv[++i];
            if (out.appId.empty() || out.appId.size() > 64) {
                error = "the application id must have 1 to 64 characters";
                return false;
            }
        } else if ((arg == "--udp" || arg == "--udp-echo" || arg == "--tcp" || arg == "--ws" ||
                    arg == "--wss" || arg == "--stun") &&
                   hasValue) {
            ListenerOptions listener;
            // The enclosing condition lets six names through, so what remains after the five tests
            // is "--udp-echo".
            listener.kind = arg == "--udp"    ? ListenerOptions::RELIABLE_UDP
                            : arg == "--tcp"  ? ListenerOptions::TCP
                            : arg == "--ws"   ? ListenerOptions::WS
                            : arg == "--wss"  ? ListenerOptions::WSS
                            : arg == "--stun" ? ListenerOptions::STUN
                                              : ListenerOptions::UDP_ECHO;
            if (!parseListener(argv[++i], listener, error))
                return false;
            // Checked after all knobs are read, because cert and key may come in either order.
            if (listener.kind == ListenerOptions::WSS &&
                (listener.certFile.empty() || listener.keyFile.empty())) {
                error = "the listener " + listener.name + " needs cert= and key=";
                return false;
            }
            // Names must differ since the ports file tells listeners apart by name; kind plays no
            // part, so a UDP and a TCP listener cannot share one.
            for (const ListenerOptions& other : out.listeners) {
                if (other.name == listener.name) {
                    error = "two listeners are named " + listener.name;
                    return false;
                }
            }
            out.listeners.push_back(listener);
        } else {
            error = "unknown argument: " + arg;
            return false;
        }
    }
    if (out.listeners.empty()) {
        error = "no listener given";
        return false;
    }
    return true;
}

} // namespace standin

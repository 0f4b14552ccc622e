#pragma once
// What a client of the local stand-in service needs to know: where its
// listeners are and the operations it answers beside the service's own.
// Header only and portable: tests under Wine and benchmarks read it too.

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace standin {

// Answered with a response of the same code, return code 0 and the request's
// parameters, on the request's channel.
constexpr uint8_t kEchoOperation = 100;

// The matchmaking servers. The application id they accept unless the command
// line names another (a made-up GUID; the client's default setting).
constexpr const char* kDefaultAppId = "5c2e8f14-9a3b-4d6e-b871-0f2a6c9d3e55";
// The regions of the name server and the cluster it names.
constexpr const wchar_t* kRegions[] = {L"eu", L"us/x"};
constexpr const wchar_t* kCluster = L"standin";
// Room names with these prefixes are refused by the master server and by the
// game server (so that tests reach the failure paths), with this code.
constexpr const wchar_t* kMasterRefusesPrefix = L"master-refuses-";
constexpr const wchar_t* kGameRefusesPrefix = L"game-refuses-";
// Return codes of the matchmaking servers.
namespace ReturnCode {
enum : short {
    NOT_ALLOWED = -3, // not authenticated, or in no room
    UNKNOWN_OPERATION = -2,
    INVALID_REQUEST = -1,      // a parameter is missing or of the wrong type
    REFUSED_ROOM_NAME = 32700, // one of the prefixes above
    EXPECTED_VALUES_DIFFER = 32701,
    NO_MATCH = 32760, // no room for a random join
    NO_SUCH_ROOM = 32758,
    ROOM_CLOSED = 32764,
    ROOM_FULL = 32765,
    ROOM_EXISTS = 32766,
    INVALID_AUTHENTICATION = 32767, // unknown application id or secret
    INVALID_REGION = 32756,
};
}

// The ports file the service writes once every listener is bound: one line
// per listener, "<name> <port>". Empty when the file cannot be read.
inline std::map<std::string, int> readPorts(const std::string& path)
{
    std::map<std::string, int> ports;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        int port = 0;
        if (fields >> name >> port && port > 0 && port < 65536)
            ports[name] = port;
    }
    return ports;
}

// Hexadecimal text ("00a1ff...") as bytes; empty when it is not hex.
inline std::vector<uint8_t> fromHex(const std::string& text)
{
    std::vector<uint8_t> out;
    auto digit = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    if (text.size() % 2)
        return out;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return {};
        out.push_back(uint8_t(hi * 16 + lo));
    }
    return out;
}

} // namespace standin

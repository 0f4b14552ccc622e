#pragma once
// The first message of every connection: the client's init request, either
// the 41-byte binary header or, when the client brings custom init data, a
// request in the form of an HTTP POST whose body is that data serialised.

#include <cstdint>
#include <string>

#include "Common/Object.h"

namespace standin {

struct InitRequest {
    bool textForm = false;
    uint8_t serializationProtocol = 1; // 1 CompactProtocol, 0 ClassicProtocol
    uint8_t sdkId = 0;
    std::string clientVersion; // "5.0.6.0"
    bool ipv6 = false;
    std::string appId;
    Corvane::Common::Object customData; // the null Object in the binary form
};

// Reads an init request; false with the reason in error. Every field is
// checked against the bytes there are.
bool readInitRequest(const uint8_t* data, size_t size, InitRequest& out, std::string& error);

} // namespace standin

/*
 * Turns the first message of a connection into an InitRequest, choosing the form by how the bytes
 * begin: 0xF3 leads to the binary reader, "POST /?" to the text reader, and anything else is
 * refused. Both readers write straight into the caller's out and report through fail(), so after a
 * false return out may be partly filled and only error counts. The text reader must settle the
 * serialisation protocol before it decodes the body, because the Deserializer needs it.
 */
#include "init_reader.h"

#include <cstring>

#include "Common/Serializer.h"

namespace standin {

namespace {

constexpr size_t kBinarySize = 41;
constexpr size_t kMaxHeaderSize = 4096;
const char kPost[] = "POST /?";

bool fail(std::string& error, const std::string& why)
{
    error = why;
    return false;
}

// Version 1.8 gives protocol 1 and 1.6 gives 0; for other versions protocol is left as it was.
bool protocolFromVersion(uint8_t major, uint8_t minor, uint8_t& protocol)
{
    if (major != 1 || (minor != 8 && minor != 6))
        return false;
    protocol = minor == 8 ? 1 : 0;
    return true;
}

bool readBinary(const uint8_t* data, size_t size, InitRequest& out, std::string& error)
{
    // The exact size is what makes the fixed offsets below valid: the last field starts at byte 9
    // and takes 32 bytes, up to 41.
    if (size != kBinarySize)
        return fail(error, "a binary init request has 41 bytes, not " + std::to_string(size));
    if (data[1] != 0)
        return fail(error, "not an init request (message type " + std::to_string(data[1]) + ")");
    if (!protocolFromVersion(data[2], data[3], out.serializationProtocol))
        return fail(error, "unknown protocol version " + std::to_string(data[2]) + "." +
                               std::to_string(data[3]));
    out.sdkId = data[4];
    out.ipv6 = (data[5] & 0x80) != 0;
    out.clientVersion = std::to_string((data[5] >> 4) & 7) + "." + std::to_string(data[5] & 15) +
                        "." + std::to_string(data[6]) + "." + std::to_string(data[7]);
    const char* id = reinterpret_cast<const char*>(data + 9);
    // An id that fills its 32 bytes has no terminator, so the length is bounded here.
    out.appId.assign(id, strnlen(id, 32));
    return true;
}

// The value of name in "a=1&b=2"; found is false when it is not there.
std::string field(const std::string& query, const std::string& name, bool& found)
{
    size_t at = 0;
    while (at <= query.size()) {
        const size_t end = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, end - at);
        const size_t equals = pair.find('=');
        // Without an equals sign the whole pair is the name, and the field is found with an empty
        // value; of duplicates the first wins.
        if (pair.substr(0, equals) == name) {
            found = true;
            return equals == std::string::npos ? "" : pair.substr(equals + 1);
        }
        at = end + 1;
    }
    found = false;
    return "";
}

bool decimal(const std::string& text, size_t limit, size_t& out)
{
    // Nine digits at most keep stoul from overflowing, which would throw.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos)
        return false;
    out = std::stoul(text);
    return out <= limit;
}

bool readText(const uint8_t* data, size_t size, InitRequest& out, std::string& error)
{
    const char* text = reinterpret_cast<const char*>(data);
    const size_t scan = std::min(size, kMaxHeaderSize);
    const std::string head(text, scan);
    const size_t headerEnd = head.find("\r\n\r\n");
    if (headerEnd == std::string::npos)
        return fail(error, "the header of a text init request does not end");
    const size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const std::string tail = " HTTP/1.1";
    // The length test keeps prefix and suffix from overlapping, so the subtraction that cuts out
    // the query cannot wrap.
    if (line.size() < sizeof kPost - 1 + tail.size() ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return fail(error, "a text init request line must end in HTTP/1.1");
    const std::string query =
        line.substr(sizeof kPost - 1, line.size() - tail.size() - (sizeof kPost - 1));
    bool found = false;
    field(query, "init", found);
    if (!found)
        return fail(error, "a text init request has no init field");
    out.appId = field(query, "app", found);
    out.clientVersion = field(query, "clientversion", found);
    const std::string protocol = field(query, "protocol", found);
    if (protocol == "CvBinaryV18")
        out.serializationProtocol = 1;
    else if (protocol == "CvBinaryV16")
        out.serializationProtocol = 0;
    else
        return fail(error, "unknown protocol \"" + protocol + "\"");
    size_t sdk = 0;
    // A missing sid comes back as an empty string, which decimal() refuses.
    if (!decimal(field(query, "sid", found), 255, sdk))
        return fail(error, "no SDK id");
    out.sdkId = uint8_t(sdk);
    field(query, "IPv6", out.ipv6);
    // The headers after the request line; Content-Length counts the body.
    const std::string headers = head.substr(lineEnd + 2, headerEnd - lineEnd - 2) + "\r\n";
    const std::string lengthName = "Content-Length: ";
    const size_t lengthAt = headers.find(lengthName);
    const size_t bodyAt = headerEnd + 4;
    size_t length = 0;
    // The limit is the number of bytes after the header, so a length that passes cannot exceed the
    // data and the subtraction in the next error text cannot wrap.
    if (lengthAt == std::string::npos ||
        !decimal(headers.substr(lengthAt + lengthName.size(),
                                headers.find("\r\n", lengthAt) - lengthAt - lengthName.size()),
                 size - bodyAt, length))
        return fail(error, "the Content-Length of a text init request is missing or too large");
    if (bodyAt + length != size)
        return fail(error, "a text init request has " + std::to_string(size - bodyAt - length) +
                               " bytes beyond its Content-Length");
    if (length) {
        Corvane::Common::Deserializer reader(data + bodyAt, unsigned(length),
                                             out.serializationProtocol);
        // Bytes left over after one value are refused as well.
        if (!reader.getImplementation().pop(out.customData) ||
            reader.getImplementation().getRemaining() != 0)
            return fail(error, "the custom data of a text init request cannot be read whole");
    }
    return true;
}

} // namespace

bool readInitRequest(const uint8_t* data, size_t size, InitRequest& out, std::string& error)
{
    // Clears whatever an earlier call left in out.
    out = InitRequest();
    if (size >= 2 && data[0] == 0xF3) {
        out.textForm = false;
        return readBinary(data, size, out, error);
    }
    if (size >= sizeof kPost - 1 && std::memcmp(data, kPost, sizeof kPost - 1) == 0) {
        out.textForm = true;
        return readText(data, size, out, error);
    }
    return fail(error, "not an init request");
}

} // namespace standin

#pragma once
// Requests as the tests compare them: the ordered (code, type, value) list of
// their parameters and their CompactProtocol bytes, and a sink that records
// what an operation hands to the transport.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/CompactProtocol.h"
#include "Matchmaking/Internal/Requests.h"
#include "common/capture_listener.h"

namespace mmtest {

using namespace Corvane::Common;
using Corvane::Nimbra::OperationRequest;
using Corvane::Nimbra::Parameters;
typedef std::vector<nByte> Bytes;

// One parameter: its code, its type ("s", "s[]", "h", ...) and its text form.
struct Entry {
    int code;
    std::wstring type;
    std::wstring value;
    bool operator==(const Entry& other) const
    {
        return code == other.code && type == other.type && value == other.value;
    }
};

inline void PrintTo(const Entry& e, std::ostream* os)
{
    *os << "{" << e.code << ", " << std::string(e.type.begin(), e.type.end()) << ", \""
        << std::string(e.value.begin(), e.value.end()) << "\"}";
}

inline std::wstring typeText(const Object& value)
{
    std::wstring type(1, wchar_t(value.getType()));
    for (unsigned d = 0; d < value.getDimensions(); ++d)
        type += L"[]";
    return type;
}

inline std::vector<Entry> entries(const Parameters& parameters)
{
    std::vector<Entry> out;
    const Hashtable& table = parameters.getHashtable();
    for (unsigned i = 0; i < table.getSize(); ++i) {
        const Object& key = table.getKeys()[i];
        const Object& value = table[i];
        out.push_back(
            {*static_cast<const nByte*>(key.getData()), typeText(value), value.toString().cstr()});
    }
    return out;
}

// The request as it goes on the wire in CompactProtocol: the code, the
// parameter count, then each key byte and its typed value.
inline Bytes compactBytes(const OperationRequest& request)
{
    Serializer serializer(SerializationProtocol::COMPACT);
    Helpers::SerializerImplementation& writer = serializer.getImplementation();
    const Hashtable& table = request.getParameters().getHashtable();
    writer.ensureCapacity(2);
    writer.writeByte(request.getOperationCode());
    writer.writeByte(nByte(table.getSize()));
    for (unsigned i = 0; i < table.getSize(); ++i) {
        EXPECT_TRUE(writer.push(table.getKeys()[i], false));
        EXPECT_TRUE(writer.push(table[i], true));
    }
    return Bytes(serializer.getData(), serializer.getData() + serializer.getSize());
}

struct Sent {
    nByte code;
    Parameters parameters;
    bool reliable;
    nByte channel;
    bool encrypt;
    Bytes bytes;
};

// Records every request with its send options; logs into lines.
class RecordingSink : public Corvane::Matchmaking::Internal::RequestSink {
public:
    RecordingSink() : mLogger(DebugLevel::ALL)
    {
        mLogger.setListener(&log);
        mLogger.setFormatOptions(LogFormatOptions()
                                     .setAddTime(false)
                                     .setAddLevel(false)
                                     .setAddFile(false)
                                     .setAddFunction(true)
                                     .setAddLine(false));
    }
    bool sendRequest(const OperationRequest& request, bool reliable, nByte channel,
                     bool encrypt) override
    {
        sent.push_back({request.getOperationCode(), request.getParameters(), reliable, channel,
                        encrypt, compactBytes(request)});
        return result;
    }
    Logger& requestLogger() override { return mLogger; }

    // The one request sent so far.
    const Sent& only() const
    {
        EXPECT_EQ(sent.size(), 1u);
        return sent.back();
    }

    std::vector<Sent> sent;
    CaptureListener log;
    bool result = true;

private:
    Logger mLogger;
};

} // namespace mmtest

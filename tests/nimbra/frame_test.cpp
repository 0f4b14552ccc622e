// Message frames and bodies byte by byte, the init request, the checks on
// received frames, the refusals of opCustom and the connection's state and
// status reports.

#include <gtest/gtest.h>

#include <string>

#include "nimbra_support.h"

using namespace nimbratest;

namespace {

const nByte kCompact = Common::SerializationProtocol::COMPACT;
const nByte kClassic = Common::SerializationProtocol::CLASSIC;

Bytes ascii(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes initHeader(nByte minor, nByte version, const std::string& id)
{
    Bytes header = {0xF3, 0x00, 0x01, minor, 0x11, version, 0x06, 0x00, 0x00};
    Bytes idField = ascii(id);
    idField.resize(32, 0);
    header.insert(header.end(), idField.begin(), idField.end());
    return header;
}

// The sample operation: code 230 with a byte and a string parameter.
OperationRequest sampleRequest()
{
    Parameters parameters;
    parameters.put(1, Common::ValueObject<nByte>(7));
    parameters.put(2, Common::ValueObject<JString>(JString(L"ab")));
    return OperationRequest(230, parameters);
}

struct BodyCase {
    nByte protocol;
    Bytes request;          // the sample operation as sent
    Bytes responseMax;      // return code 32767, null debug message, {1: 1000}
    Bytes responseNegative; // return code -1, debug message "ok", no parameters
    Bytes event;            // code 100, {5: "x"}
};

const BodyCase kBodies[] = {
    {kCompact,
     {0xF3, 0x02, 0xE6, 0x02, 0x01, 0x03, 0x07, 0x02, 0x07, 0x02, 'a', 'b'},
     {0xF3, 0x03, 0xE6, 0xFF, 0x7F, 0x08, 0x01, 0x01, 0x0D, 0xE8, 0x03},
     {0xF3, 0x03, 0xE6, 0xFF, 0xFF, 0x07, 0x02, 'o', 'k', 0x00},
     {0xF3, 0x04, 0x64, 0x01, 0x05, 0x07, 0x01, 'x'}},
    {kClassic,
     {0xF3, 0x02, 0xE6, 0x00, 0x02, 0x01, 'b', 0x07, 0x02, 's', 0x00, 0x02, 'a', 'b'},
     {0xF3, 0x03, 0xE6, 0x7F, 0xFF, '*', 0x00, 0x01, 0x01, 'i', 0x00, 0x00, 0x03, 0xE8},
     {0xF3, 0x03, 0xE6, 0xFF, 0xFF, 's', 0x00, 0x02, 'o', 'k', 0x00, 0x00},
     {0xF3, 0x04, 0x64, 0x00, 0x01, 0x05, 's', 0x00, 0x01, 'x'}},
};

} // namespace

TEST(NimbraFrame, InitHeaderBytes)
{
    struct Case {
        nByte protocol;
        const wchar_t* appId;
        bool ipv6;
        Bytes expected;
    };
    const Case cases[] = {
        {kCompact, L"app", false, initHeader(8, 0x50, "app")},
        {kClassic, L"app", false, initHeader(6, 0x50, "app")},
        {kCompact, L"", false, initHeader(8, 0x50, "Basic")},
        {kCompact, L"0123456789abcdef0123456789ABCDEFwxyz", false,
         initHeader(8, 0x50, "0123456789abcdef0123456789ABCDEF")},
        {kCompact, L"app", true, initHeader(8, 0xD0, "app")},
    };
    for (const Case& c : cases) {
        PeerRig rig(c.protocol);
        rig.network.ipv6 = c.ipv6;
        ASSERT_TRUE(rig.peer->connect(L"127.0.0.1:5055", c.appId, Object()));
        EXPECT_EQ(rig.peer->getState(), PeerBase::CONNECTING);
        rig.peer->serviceBasic(); // the transport reports its connect
        EXPECT_EQ(hex(bytesOf(rig.peer->getInitRequest())), hex(c.expected)) << c.appId;
    }
}

TEST(NimbraFrame, ReconnectClearsTheLongerIdAndTheIPv6Bit)
{
    PeerRig rig;
    rig.network.ipv6 = true;
    rig.connect(L"a-much-longer-application-id");
    rig.peer->disconnect();
    rig.network.ipv6 = false;
    ASSERT_TRUE(rig.peer->connect(L"127.0.0.1:5055", L"app", Object()));
    rig.peer->serviceBasic();
    EXPECT_EQ(hex(bytesOf(rig.peer->getInitRequest())), hex(initHeader(8, 0x50, "app")));
}

TEST(NimbraFrame, TextInitWithCustomData)
{
    struct Case {
        nByte protocol;
        const wchar_t* appId;
        bool ipv6;
        std::string text;
        Bytes data;
    };
    const Case cases[] = {
        {kCompact,
         L"app",
         false,
         "POST /?init=&app=app&clientversion=5.0.6.0&protocol=CvBinaryV18&sid=17 HTTP/1.1\r\n"
         "Host: 127.0.0.1:5055\r\nContent-Length: 2\r\n\r\n",
         {0x0B, 0x05}},
        {kClassic,
         L"",
         true,
         "POST /?init=&app=&clientversion=5.0.6.0&protocol=CvBinaryV16&sid=17&IPv6 HTTP/1.1\r\n"
         "Host: 127.0.0.1:5055\r\nContent-Length: 5\r\n\r\n",
         {'i', 0x00, 0x00, 0x00, 0x05}},
    };
    for (const Case& c : cases) {
        PeerRig rig(c.protocol);
        rig.network.ipv6 = c.ipv6;
        ASSERT_TRUE(rig.peer->connect(L"127.0.0.1:5055", c.appId, Common::ValueObject<int>(5)));
        rig.peer->serviceBasic();
        Bytes expected = ascii(c.text);
        expected.insert(expected.end(), c.data.begin(), c.data.end());
        EXPECT_EQ(hex(bytesOf(rig.peer->getInitRequest())), hex(expected));
    }
    // The binary header still names "Basic" for the empty identifier.
    PeerRig rig;
    rig.peer->connect(L"127.0.0.1:5055", L"", Common::ValueObject<int>(5));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rig.data.initHeader + 9)), "Basic");
}

TEST(NimbraFrame, BodiesOfBothProtocols)
{
    for (const BodyCase& c : kBodies) {
        SCOPED_TRACE(int(c.protocol));
        PeerRig rig(c.protocol);
        rig.connect();

        ASSERT_TRUE(rig.peer->opCustom(sampleRequest(), true, 3, false, MessageType::OPERATION));
        ASSERT_EQ(rig.peer->sent.size(), 1u);
        EXPECT_EQ(hex(rig.peer->sent[0].bytes), hex(c.request));
        EXPECT_EQ(rig.peer->sent[0].commandType, CommandType::SEND_RELIABLE);
        EXPECT_EQ(rig.peer->sent[0].channel, 3);
        ASSERT_TRUE(rig.peer->opCustom(sampleRequest(), false, 0, false, MessageType::OPERATION));
        EXPECT_EQ(rig.peer->sent[1].commandType, CommandType::SEND_UNRELIABLE);

        ASSERT_TRUE(rig.peer->receive(c.responseMax));
        ASSERT_TRUE(rig.peer->receive(c.responseNegative));
        ASSERT_EQ(rig.listener.responseRecords.size(), 2u);
        const OperationResponse& max = rig.listener.responseRecords[0];
        EXPECT_EQ(max.getOperationCode(), 230);
        EXPECT_EQ(max.getReturnCode(), 32767);
        EXPECT_EQ(std::wstring(max.getDebugMessage().cstr()), L"");
        const Object thousand = max.getParameter(1);
        ASSERT_EQ(thousand.getType(), Common::TypeCode::INTEGER);
        EXPECT_EQ(*static_cast<const int*>(thousand.getData()), 1000);
        EXPECT_EQ(max.getParameter(9).getType(), Common::TypeCode::NULL_TYPE);
        const OperationResponse& negative = rig.listener.responseRecords[1];
        EXPECT_EQ(negative.getReturnCode(), -1);
        EXPECT_EQ(std::wstring(negative.getDebugMessage().cstr()), L"ok");
        EXPECT_EQ(negative.getParameters().getSize(), 0u);

        ASSERT_TRUE(rig.peer->receive(c.event));
        ASSERT_EQ(rig.listener.eventRecords.size(), 1u);
        EXPECT_EQ(rig.listener.eventRecords[0].getCode(), 100);
        const Object x = rig.listener.eventRecords[0].getParameter(5);
        ASSERT_EQ(x.getType(), Common::TypeCode::STRING);
        EXPECT_EQ(std::wstring(static_cast<const JString*>(x.getData())->cstr()), L"x");
    }
}

// Responses and events carrying byte arrays of every length from none to
// more than a message's reading room holds, several in one body: each
// array reads back whole in both protocols, and the listener's copies keep
// their bytes after the bodies that carried them are gone.
TEST(NimbraFrame, ByteArraysOfResponsesAndEventsKeepTheirBytes)
{
    const std::vector<std::vector<int>> bodies = {
        {0}, {1}, {100}, {100, 200, 300}, {700, 700, 700}, {1500}, {1600}, {3000, 5, 60},
    };
    const auto pattern = [](size_t body, size_t array, int length) {
        Bytes bytes(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i)
            bytes[size_t(i)] = nByte(i * 7 + body * 31 + array * 13);
        return bytes;
    };
    for (const nByte protocol : {kCompact, kClassic}) {
        SCOPED_TRACE(int(protocol));
        const bool compact = protocol == kCompact;
        PeerRig rig(protocol);
        rig.connect();
        for (size_t b = 0; b < bodies.size(); ++b) {
            // The parameters: key k + 1 holds the k-th array.
            Bytes parameters;
            const size_t count = bodies[b].size();
            if (compact)
                parameters.push_back(nByte(count));
            else
                parameters.insert(parameters.end(), {nByte(count >> 8), nByte(count)});
            for (size_t k = 0; k < count; ++k) {
                const Bytes bytes = pattern(b, k, bodies[b][k]);
                Common::Serializer writer(protocol);
                ASSERT_TRUE(writer.push(
                    Object(bytes.data(), Common::TypeCode::BYTE, 0, int(bytes.size()), true)));
                parameters.push_back(nByte(k + 1));
                parameters.insert(parameters.end(), writer.getData(),
                                  writer.getData() + writer.getSize());
            }
            // A response with return code 0 and no debug message, then an
            // event of code 9 with the same parameters.
            Bytes response = {0xF3, 0x03, 0x0B, 0x00, 0x00, nByte(compact ? 0x08 : '*')};
            response.insert(response.end(), parameters.begin(), parameters.end());
            Bytes event = {0xF3, 0x04, 0x09};
            event.insert(event.end(), parameters.begin(), parameters.end());
            ASSERT_TRUE(rig.peer->receive(response));
            ASSERT_TRUE(rig.peer->receive(event));
        }
        ASSERT_EQ(rig.listener.responseRecords.size(), bodies.size());
        ASSERT_EQ(rig.listener.eventRecords.size(), bodies.size());
        for (size_t b = 0; b < bodies.size(); ++b) {
            SCOPED_TRACE(b);
            const Common::Dictionary<nByte, Object>* read[] = {
                &rig.listener.responseRecords[b].getParameters(),
                &rig.listener.eventRecords[b].getParameters()};
            for (const auto* parameters : read) {
                ASSERT_EQ(parameters->getSize(), bodies[b].size());
                for (size_t k = 0; k < bodies[b].size(); ++k) {
                    const Object* value = parameters->getValue(nByte(k + 1));
                    ASSERT_NE(value, nullptr);
                    ASSERT_EQ(value->getType(), Common::TypeCode::BYTE);
                    ASSERT_EQ(value->getDimensions(), 1u);
                    ASSERT_EQ(value->getSizes()[0], bodies[b][k]);
                    const nByte* data = static_cast<const nByte*>(value->getData());
                    const Bytes expected = pattern(b, k, bodies[b][k]);
                    EXPECT_EQ(hex(data ? Bytes(data, data + expected.size()) : Bytes()),
                              hex(expected));
                }
            }
        }
    }
}

TEST(NimbraFrame, MessagesRawMessagesAndIgnoredTypes)
{
    PeerRig rig;
    rig.connect();
    ASSERT_TRUE(rig.peer->receive({0xF3, 0x08, 0x07, 0x02, 'h', 'i'}));
    ASSERT_EQ(rig.listener.messages.size(), 1u);
    EXPECT_NE(rig.listener.messages[0].find(L"hi"), std::wstring::npos);
    ASSERT_TRUE(rig.peer->receive({0xF3, 0x09, 0x01, 0x02, 0x03}));
    ASSERT_EQ(rig.listener.rawMessages.size(), 1u);
    EXPECT_EQ(hex(rig.listener.rawMessages[0]), "01 02 03");
    // Types a client is not sent are taken and dropped: requests and type 5.
    for (nByte type : {0, 2, 5, 6, 10, 0x7F}) {
        EXPECT_TRUE(rig.peer->receive({0xF3, type, 0x01, 0x00}));
    }
    EXPECT_EQ(rig.listener.dispatched(), 2u);
    EXPECT_TRUE(rig.listener.statuses.empty());
}

TEST(NimbraFrame, FrameChecks)
{
    PeerRig rig;
    rig.connect();
    EXPECT_FALSE(rig.peer->receive({0xF3}));
    EXPECT_TRUE(rig.listener.logged(L"failed: UDP/TCP data too short! 1"));
    EXPECT_FALSE(rig.peer->receive({}));
    EXPECT_TRUE(rig.listener.logged(L"failed: UDP/TCP data too short! 0"));
    EXPECT_FALSE(rig.peer->receive({0xF4, 0x03, 0xE6}));
    EXPECT_TRUE(rig.listener.logged(L"failed: MagicNumber should be 0xF3, but it is F4"));
    EXPECT_FALSE(rig.peer->receive({0xF3, 0x83, 0x00, 0x01, 0x02}));
    EXPECT_TRUE(rig.listener.logged(L"failed: received an encrypted message, but encryption "
                                    L"has not been initialized yet."));
    EXPECT_EQ(rig.listener.dispatched(), 0u);
    EXPECT_EQ(rig.peer->getState(), PeerBase::CONNECTED);
}

TEST(NimbraFrame, OpCustomRefusals)
{
    PeerRig rig;
    const OperationRequest request = sampleRequest();
    EXPECT_FALSE(rig.peer->opCustom(request, true, 0, false, MessageType::OPERATION));
    EXPECT_TRUE(rig.listener.logged(L"failed - call Connect() first!"));
    EXPECT_TRUE(rig.listener.logged(L"Corvane::Nimbra::Internal::PeerBase::opCustom()"));
    rig.peer->setState(PeerBase::CONNECTING);
    EXPECT_FALSE(rig.peer->opCustom(request, true, 0, false, MessageType::OPERATION));

    rig.connect();
    EXPECT_FALSE(rig.peer->opCustom(request, true, 20, false, MessageType::OPERATION));
    EXPECT_TRUE(rig.listener.logged(L"failed - channelId 20 is out of channel-count bounds 0-19)"));
    EXPECT_TRUE(rig.peer->opCustom(request, true, 19, false, MessageType::OPERATION));

    EXPECT_FALSE(rig.peer->opCustom(request, true, 0, true, MessageType::OPERATION));
    EXPECT_TRUE(rig.listener.logged(L"failed - exchange keys first to enable encryption!"));
    EXPECT_EQ(rig.peer->sent.size(), 1u);

    // A value the protocol cannot write (a string over 32767 bytes) is refused.
    Parameters bad;
    bad.put(1, Common::ValueObject<JString>(JString(std::wstring(40000, L'x').c_str())));
    EXPECT_FALSE(
        rig.peer->opCustom(OperationRequest(1, bad), true, 0, false, MessageType::OPERATION));
    EXPECT_EQ(rig.peer->sent.size(), 1u);
}

TEST(NimbraFrame, RoundTripStatistics)
{
    PeerRig rig;
    rig.peer->reset();
    EXPECT_EQ(rig.peer->getRoundTripTime(), 300);
    EXPECT_EQ(rig.peer->getRoundTripTimeVariance(), 0);
    rig.peer->updateRoundTripTimeAndVariance(1000);
    EXPECT_EQ(rig.peer->getRoundTripTime(), 387);
    EXPECT_EQ(rig.peer->getRoundTripTimeVariance(), 153);
    rig.peer->updateRoundTripTimeAndVariance(-5);
    EXPECT_EQ(rig.peer->getRoundTripTime(), 387);
    EXPECT_EQ(rig.peer->getRoundTripTimeVariance(), 153);
    // Truncation towards zero on the way down: 387 + (0 - 387) / 8 = 339.
    rig.peer->updateRoundTripTimeAndVariance(0);
    EXPECT_EQ(rig.peer->getRoundTripTime(), 339);
    EXPECT_EQ(rig.peer->getRoundTripTimeVariance(), 339 / 4 + 153 * 3 / 4);
}

TEST(NimbraFrame, ConnectingAndItsFailures)
{
    PeerRig rig;
    EXPECT_FALSE(rig.peer->connect(L"", L"app", Object()));
    EXPECT_TRUE(rig.listener.logged(L"failed: invalid parameters"));

    rig.network.startSucceeds = false;
    EXPECT_FALSE(rig.peer->connect(L"127.0.0.1", L"app", Object()));
    EXPECT_TRUE(rig.listener.logged(L"failed: NimbraConnect::startConnection() failed."));
    EXPECT_EQ(rig.peer->getState(), PeerBase::DISCONNECTED);

    rig.network.startSucceeds = true;
    rig.network.connectResult = -1;
    ASSERT_TRUE(rig.peer->connect(L"127.0.0.1", L"app", Object()));
    EXPECT_FALSE(rig.peer->connect(L"127.0.0.1", L"app", Object()));
    EXPECT_TRUE(rig.listener.logged(L"failed: Peer is already connected!"));
    rig.peer->serviceBasic();
    EXPECT_EQ(rig.listener.statuses, (std::vector<int>{1023, 1025}));
    EXPECT_EQ(rig.peer->getState(), PeerBase::DISCONNECTED);

    rig.listener.clear();
    rig.network.connectResult = 0;
    ASSERT_TRUE(rig.peer->connect(L"127.0.0.1", L"app", Object()));
    rig.peer->serviceBasic();
    EXPECT_TRUE(rig.listener.statuses.empty());
    EXPECT_TRUE(rig.peer->receive({0xF3, 0x01}));
    EXPECT_EQ(rig.listener.statuses, (std::vector<int>{1024}));
    EXPECT_EQ(rig.peer->getState(), PeerBase::CONNECTED);
    EXPECT_TRUE(rig.peer->isInitResponseReceived());
    EXPECT_EQ(rig.peer->timestampFetches, 1);
}

TEST(NimbraFrame, ConnectionErrorTable)
{
    struct Case {
        int state;
        int error;
        int stateAfter;
        std::vector<int> statuses;
        int disconnects;
    };
    const Case cases[] = {
        {PeerBase::CONNECTING, -1, PeerBase::FAILED, {1023}, 0},
        {PeerBase::CONNECTING, 540, PeerBase::DISCONNECTED, {1023, 1025}, 1},
        {PeerBase::CONNECTED, 534, PeerBase::DISCONNECTED, {1026, 1025}, 1},
        {PeerBase::CONNECTED, 540, PeerBase::DISCONNECTED, {1026, 1025}, 1},
        {PeerBase::CONNECTED, -1, PeerBase::CONNECTED, {1030}, 0},
        {PeerBase::CONNECTED, 32, PeerBase::CONNECTED, {1030}, 0},
        {PeerBase::CONNECTED, 0, PeerBase::CONNECTED, {}, 0},
        {PeerBase::CONNECTING, 0, PeerBase::CONNECTING, {}, 0},
    };
    for (const Case& c : cases) {
        PeerRig rig;
        rig.peer->setState(c.state);
        rig.peer->setBusy();
        rig.peer->onConnectionError(c.error);
        EXPECT_FALSE(rig.peer->busy());
        EXPECT_EQ(rig.peer->getState(), c.stateAfter) << c.state << " " << c.error;
        EXPECT_EQ(rig.listener.statuses, c.statuses) << c.state << " " << c.error;
        EXPECT_EQ(rig.peer->disconnectCalls, c.disconnects);
    }
}

TEST(NimbraFrame, RecordsPrintThemselves)
{
    const OperationRequest request = sampleRequest();
    EXPECT_EQ(std::wstring(request.toString().cstr()), L"OperationRequest - operationCode: 230");
    EXPECT_EQ(std::wstring(request.toString(true).cstr())
                  .rfind(L"OperationRequest - operationCode: 230 {", 0),
              0u);
    const OperationResponse quiet(7, -2, L"", request.getParameters());
    EXPECT_EQ(std::wstring(quiet.toString(true).cstr()),
              L"OperationResponse - operationCode: 7, returnCode: -2");
    const OperationResponse told(7, 0, L"why");
    EXPECT_EQ(std::wstring(told.toString(true).cstr()),
              L"OperationResponse - operationCode: 7, returnCode: 0 (why)");
    EXPECT_EQ(std::wstring(EventData(255).toString().cstr()), L"EventData - code: 255");

    // A parameter is a copy: changing it leaves the response alone.
    Object copy = quiet.getParameter(2);
    copy = Common::ValueObject<int>(9);
    EXPECT_EQ(quiet.getParameter(2).getType(), Common::TypeCode::STRING);

    struct Ports {
        PortSet& (PortSet::*set)();
        unsigned short master, game, nameServer;
    };
    const Ports ports[] = {{&PortSet::setUdpDefaults, 5055, 5056, 5058},
                           {&PortSet::setUdpAlternativeDefaults, 27001, 27002, 27000},
                           {&PortSet::setTcpDefaults, 4530, 4531, 4533},
                           {&PortSet::setWsDefaults, 9090, 9091, 9093},
                           {&PortSet::setWssDefaults, 19090, 19091, 19093}};
    for (const Ports& p : ports) {
        PortSet set;
        (set.*p.set)();
        EXPECT_EQ(set.getMasterServerPort(), p.master);
        EXPECT_EQ(set.getGameServerPort(), p.game);
        EXPECT_EQ(set.getNameServerPort(), p.nameServer);
    }
}

// The stand-in's reader of init requests, on what the client library writes
// and on damaged variants of it.

#include <gtest/gtest.h>

#include "standin_rig.h"

using namespace standintest;

// Lets the client's peer write a request for each of the eight combinations of protocol, custom
// data and address family, then compares what the reader finds with what went in.
TEST(StandinInit, ReadsWhatTheClientWrites)
{
    for (nByte protocol :
         {Common::SerializationProtocol::COMPACT, Common::SerializationProtocol::CLASSIC}) {
        for (bool custom : {false, true}) {
            for (bool ipv6 : {false, true}) {
                SCOPED_TRACE(testing::Message() << int(protocol) << custom << ipv6);
                PeerRig rig(protocol);
                // Set before connect(), since the request written afterwards has to carry the flag
                // that the reader reports as ipv6.
                rig.network.ipv6 = ipv6;
                Parameters data;
                data.put(1, Common::ValueObject<JString>(JString(L"token")));
                rig.peer->connect(L"127.0.0.1:5055", L"my-app",
                                  custom ? Object(Common::ValueObject<Parameters>(data))
                                         : Object());
                rig.peer->serviceBasic();
                const Bytes init = bytesOf(rig.peer->getInitRequest());
                standin::InitRequest got;
                std::string error;
                ASSERT_TRUE(standin::readInitRequest(init.data(), init.size(), got, error))
                    << error;
                // Custom data is what switches the client from the binary form to the text form,
                // so the flag doubles as the expected form.
                EXPECT_EQ(got.textForm, custom);
                EXPECT_EQ(got.serializationProtocol, protocol);
                EXPECT_EQ(got.appId, "my-app");
                EXPECT_EQ(got.clientVersion, "5.0.6.0");
                EXPECT_EQ(got.sdkId, 17);
                EXPECT_EQ(got.ipv6, ipv6);
                if (custom) {
                    // Written again, the data is the body the request ends with.
                    Common::Serializer again(protocol);
                    ASSERT_TRUE(again.push(got.customData));
                    // The length of the rewritten data decides how many bytes are taken from the
                    // end of the request, so a difference in length shows up as a mismatch too.
                    const Bytes tail(init.end() - long(again.getSize()), init.end());
                    EXPECT_EQ(tail, Bytes(again.getData(), again.getData() + again.getSize()));
                    EXPECT_EQ(got.customData.getType(), Common::TypeCode::DICTIONARY);
                }
            }
        }
    }
}

TEST(StandinInit, RefusesDamagedRequests)
{
    // Two valid requests are the base of the cases: a binary one without custom data and a text
    // one with the number 42. Each case then damages a copy in one place.
    PeerRig rig;
    rig.peer->connect(L"127.0.0.1:5055", L"app", Object());
    rig.peer->serviceBasic();
    const Bytes binary = bytesOf(rig.peer->getInitRequest());
    PeerRig text;
    text.peer->connect(L"127.0.0.1:5055", L"app", Common::ValueObject<int>(42));
    text.peer->serviceBasic();
    // Built from a pointer range, not from a C string, so zero bytes in the serialized body do not
    // cut it short.
    const std::string post(text.peer->getInitRequest().getDataPointer(),
                           text.peer->getInitRequest().getDataPointer() +
                               text.peer->getInitRequest().getSize());
    // Replaces the first occurrence only. If the text is not in the request, find() gives npos and
    // replace() throws, so a case cannot pass on unchanged input by mistake.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = post;
        s.replace(s.find(from), from.size(), to);
        return Bytes(s.begin(), s.end());
    };
    Bytes longer = binary;
    longer.push_back(0);
    Bytes version = binary;
    version[3] = 7;
    Bytes type = binary;
    type[1] = 2;
    const Bytes postBytes(post.begin(), post.end());
    // The body is tried one byte short and one byte long, so Content-Length has to match exactly
    // in both directions. The last case is a bare start of a GET request, which fits neither form.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"binary, one byte more", longer},
        {"binary, unknown version", version},
        {"binary, not an init", type},
        {"text, no end of header", replaced("\r\n\r\n", "\r\n")},
        {"text, another protocol", replaced("CvBinaryV18", "CvBinaryV99")},
        {"text, body shorter than its Content-Length",
         Bytes(postBytes.begin(), postBytes.end() - 1)},
        {"text, Content-Length not a number", replaced("Content-Length: ", "Content-Length: x")},
        {"text, bytes after the body",
         [&] {
             Bytes b = postBytes;
             b.push_back(0);
             return b;
         }()},
        {"text, no init field", replaced("init=&", "")},
        {"text, not HTTP/1.1", replaced(" HTTP/1.1", " HTTP/1.0")},
        {"neither form", Bytes{'G', 'E', 'T', ' ', '/'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, so an error text left by the case before cannot satisfy the check
        // below.
        standin::InitRequest got;
        std::string error;
        EXPECT_FALSE(standin::readInitRequest(c.bytes.data(), c.bytes.size(), got, error));
        EXPECT_FALSE(error.empty());
    }
}

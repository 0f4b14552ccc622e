// The stand-in's command line.

#include <gtest/gtest.h>

#include "options.h"

// One command line mixes listener kinds, and the checks index the listeners in the order their
// switches appear in it, whatever their kind.
TEST(StandinOptions, ListenersAndKnobs)
{
    // A listener's value is its name, then its knobs after commas. In "cut,cut,port=7001" the
    // first "cut" is therefore the name and the second the knob.
    const char* argv[] = {"vemo_standin",
                          "--ports",
                          "/tmp/p",
                          "--udp",
                          "plain",
                          "--udp",
                          "lossy,drop=10,noack,disconnect=3,crc,port=7000",
                          "--udp",
                          "enc,key=000102030405060708090a0b0c0d0e0f",
                          "--udp-echo",
                          "raw",
                          "--tcp",
                          "cut,cut,port=7001",
                          "--wss",
                          "tls,cert=/c.pem,key=/k.pem",
                          "--verbose"};
    standin::Options o;
    std::string error;
    ASSERT_TRUE(standin::parseOptions(int(std::size(argv)), argv, o, error)) << error;
    EXPECT_EQ(o.portsFile, "/tmp/p");
    EXPECT_TRUE(o.verbose);
    // An ASSERT, as the lines below index up to listeners[5] and would read past the end of a
    // shorter vector.
    ASSERT_EQ(o.listeners.size(), 6u);
    EXPECT_EQ(o.listeners[0].name, "plain");
    // No port was given for this one, which reads back as 0.
    EXPECT_EQ(o.listeners[0].port, 0);
    const standin::ListenerOptions& lossy = o.listeners[1];
    EXPECT_EQ(lossy.dropEvery, 10);
    EXPECT_TRUE(lossy.noAcknowledgements);
    EXPECT_EQ(lossy.disconnectReason, 3);
    EXPECT_TRUE(lossy.crc);
    EXPECT_EQ(lossy.port, 7000);
    // 32 hex digits make 16 bytes; the last pair, "0f", is 15.
    EXPECT_EQ(o.listeners[2].key.size(), 16u);
    EXPECT_EQ(o.listeners[2].key[15], 15);
    EXPECT_EQ(o.listeners[3].kind, standin::ListenerOptions::UDP_ECHO);
    EXPECT_EQ(o.listeners[4].kind, standin::ListenerOptions::TCP);
    EXPECT_TRUE(o.listeners[4].cutMidFrame);
    EXPECT_EQ(o.listeners[4].port, 7001);
    EXPECT_EQ(o.listeners[5].kind, standin::ListenerOptions::WSS);
    EXPECT_EQ(o.listeners[5].certFile, "/c.pem");
    EXPECT_EQ(o.listeners[5].keyFile, "/k.pem");
}

TEST(StandinOptions, Refusals)
{
    // Among these, "0011" is hex but only 2 bytes long, and the "zz" key has the right length but
    // isn't hex. Others give a knob to a kind that doesn't take it, repeat a name or leave it
    // empty, or give --wss no key to go with its certificate.
    const std::vector<std::vector<const char*>> cases = {
        {"vemo_standin"},
        {"vemo_standin", "--udp"},
        {"vemo_standin", "--udp", "a,drop=1"},
        {"vemo_standin", "--udp", "a,port=70000"},
        {"vemo_standin", "--udp", "a,key=0011"},
        {"vemo_standin", "--udp", "a,key=zz00112233445566778899aabbccddee"},
        {"vemo_standin", "--udp", "a,sparkle"},
        {"vemo_standin", "--udp-echo", "a,noack"},
        {"vemo_standin", "--udp", "a", "--udp", "a"},
        {"vemo_standin", "--udp", ",port=1"},
        {"vemo_standin", "--tcp", "a,crc"},
        {"vemo_standin", "--ws", "a,cut"},
        {"vemo_standin", "--wss", "a"},
        {"vemo_standin", "--wss", "a,cert=c.pem"},
        {"vemo_standin", "--udp", "a,cert=c.pem,key=k.pem"},
    };
    for (const std::vector<const char*>& argv : cases) {
        // Fresh for each case: an error left from the case before would satisfy the check that a
        // refusal gives a message.
        standin::Options o;
        std::string error;
        EXPECT_FALSE(standin::parseOptions(int(argv.size()), argv.data(), o, error)) << argv.back();
        EXPECT_FALSE(error.empty());
    }
}

// Datagram encryption on the reliable UDP peer: reliable numbering offset by
// the key, the switch to encrypted sending on the server's first encrypted
// datagram, and the datagrams that are dropped.

#include <gtest/gtest.h>

#include "rudp_rig.h"

using namespace nimbratest;

namespace {

Bytes testKey()
{
    Bytes key(32);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(3 + i * 5);
    return key;
}

// A rig whose peer holds the key and connected with custom init data (a
// connection without it drops the key bytes).
struct EncryptedRig : RudpRig {
    Bytes key = testKey();

    EncryptedRig()
    {
        data.initDatagramEncryption(Common::JVector<nByte>(key.data(), unsigned(key.size())),
                                    &logger);
        connect(Common::ValueObject<int>(5));
    }
    // From now on the scripted server encrypts.
    void serverEncrypts()
    {
        serverEncryptor = std::make_unique<Encryption::Encryptor>(
            nullptr, key.data(), int(key.size()), Encryption::ChainingMode::GCM, 1200);
    }
};

std::vector<uint32_t> reliableNumbers(const std::vector<Command>& commands, uint8_t channel)
{
    std::vector<uint32_t> out;
    for (const Command& c : commands)
        if ((c.type == Type::RELIABLE || c.type == Type::FRAGMENT) && c.channel == channel)
            out.push_back(c.reliable);
    return out;
}

} // namespace

TEST(RudpEncryption, TheKeyOffsetsReliableNumbersOfEveryChannel)
{
    EncryptedRig rig; // the init response came as number 1 + key[0]
    ASSERT_EQ(rig.peer->getState(), PeerBase::CONNECTED);
    EXPECT_EQ(rig.listener.statuses, std::vector<int>{});
    const Bytes message = frame(9, Bytes{1});
    rig.peer->send(6, message.data(), int(message.size()), 0);
    rig.peer->send(6, message.data(), int(message.size()), 5);
    rig.service();
    const std::vector<Command> sent = rig.sentCommands();
    // The init request had taken number 1 before the offset.
    EXPECT_EQ(reliableNumbers(sent, 0), std::vector<uint32_t>{2u + rig.key[0]});
    EXPECT_EQ(reliableNumbers(sent, 5), std::vector<uint32_t>{1u + rig.key[5]});

    rig.deliver({rudptest::reliable(3, 1, frame(9, Bytes{7})),
                 rudptest::reliable(3, 1u + rig.key[3], frame(9, Bytes{8}))});
    rig.service();
    ASSERT_EQ(rig.listener.rawMessages.size(), 1u);
    EXPECT_EQ(rig.listener.rawMessages[0], Bytes{8});
}

TEST(RudpEncryption, AfterTheFirstEncryptedDatagramEverythingIsEncrypted)
{
    EncryptedRig rig;
    EXPECT_FALSE(rig.peer->isDatagramEncryptionOn());
    rig.serverEncrypts();
    rig.deliver({rudptest::reliable(0, 2u + rig.key[0], frame(9, Bytes{1}))});
    rig.service();
    EXPECT_TRUE(rig.peer->isDatagramEncryptionOn());
    EXPECT_EQ(rig.listener.rawMessages.size(), 1u);
    const Bytes message = frame(9, Bytes(2000, 4));
    rig.peer->send(6, message.data(), int(message.size()), 0);
    for (int i = 0; i < 4; ++i)
        rig.service();
    const std::vector<Parsed> sent = rig.sent();
    ASSERT_GE(sent.size(), 2u);
    for (const Parsed& d : sent) {
        EXPECT_EQ(d.flags, 1);
        EXPECT_TRUE(d.ok); // decrypts with the key and reads back
        EXPECT_EQ(d.challenge, uint32_t(rig.peer->getChallenge()));
    }

    // A plain datagram now is refused.
    rig.peer->connection()->deliver(
        rudptest::plain(rig.header(), {rudptest::reliable(0, 3u + rig.key[0], frame(9, {2}))}));
    rig.service();
    EXPECT_EQ(rig.listener.rawMessages.size(), 1u);
    EXPECT_TRUE(rig.listener.logged(L"Received an unencrypted UDP packet, but expected only "
                                    L"encrypted UDP packets. Packet ignored"));
}

TEST(RudpEncryption, FragmentSizeUnderEncryption)
{
    for (int size : {1128, 1129}) {
        SCOPED_TRACE(size);
        EncryptedRig rig;
        rig.serverEncrypts();
        rig.acknowledgeAll(); // any encrypted datagram switches the peer over
        rig.deliver({});
        rig.service();
        ASSERT_TRUE(rig.peer->isDatagramEncryptionOn());
        const Bytes message(size_t(size), 0x33);
        rig.peer->send(6, message.data(), size, 1);
        std::vector<Command> sent;
        for (int i = 0; i < 4; ++i) {
            rig.service();
            const std::vector<Command> more = rig.sentCommands();
            sent.insert(sent.end(), more.begin(), more.end());
        }
        size_t reliable = 0, fragments = 0;
        for (const Command& c : sent) {
            reliable += c.type == Type::RELIABLE;
            fragments += c.type == Type::FRAGMENT;
        }
        EXPECT_EQ(reliable, size == 1128 ? 1u : 0u);
        EXPECT_EQ(fragments, size == 1128 ? 0u : 2u);
    }
}

TEST(RudpEncryption, DatagramsThatAreDropped)
{
    EncryptedRig rig;
    rig.serverEncrypts();
    // Another challenge: not this connection's.
    rudptest::Header other = rig.header();
    other.challenge += 1;
    rig.peer->connection()->deliver(rudptest::encrypted(
        *rig.serverEncryptor, other, {rudptest::reliable(0, 2u + rig.key[0], frame(9, {1}))}));
    // A damaged one does not decrypt.
    Bytes damaged = rig.serverDatagram({rudptest::reliable(0, 2u + rig.key[0], frame(9, {1}))});
    damaged[20] ^= 1;
    rig.peer->connection()->deliver(damaged);
    rig.service();
    EXPECT_TRUE(rig.listener.logged(L"rejected incoming. mChallenge does not fit"));
    EXPECT_EQ(rig.peer->getBadPacketCount(), 1);
    EXPECT_TRUE(rig.listener.rawMessages.empty());
    // Neither switched the peer to encrypted sending.
    EXPECT_FALSE(rig.peer->isDatagramEncryptionOn());

    other = rig.header();
    other.challenge ^= 0x10000;
    rig.serverEncryptor.reset();
    rig.peer->connection()->deliver(
        rudptest::plain(other, {rudptest::reliable(0, 2u + rig.key[0], frame(9, {1}))}));
    rig.service();
    EXPECT_TRUE(rig.listener.rawMessages.empty());

    // Without an encryptor an encrypted datagram cannot be read.
    RudpRig plain;
    plain.connect();
    const Bytes key = testKey();
    Encryption::Encryptor server(nullptr, key.data(), 32, Encryption::ChainingMode::GCM, 1200);
    plain.peer->connection()->deliver(rudptest::encrypted(server, plain.header(), {}));
    plain.service();
    EXPECT_TRUE(plain.listener.logged(L"Received an encrypted UDP packet, but UDP encryption has "
                                      L"not yet been initialized yet - call initUDPEncryption."));
    EXPECT_FALSE(plain.peer->isDatagramEncryptionOn());
}

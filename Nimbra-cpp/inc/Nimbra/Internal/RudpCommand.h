#pragma once
// The wire format of the service's reliable UDP protocol: datagrams of at most
// 1200 bytes (plain, with a CRC, or AES-GCM encrypted) carrying commands with
// a 12-byte header, and the in-memory command record both ends queue. All
// multi-byte fields are big-endian.

#include "Common/JVector.h"

namespace Corvane::Nimbra::Internal {

typedef unsigned char nByte;

namespace Encryption {
class Encryptor;
}

namespace Rudp {
constexpr int kMtu = 1200;
constexpr int kDatagramHeaderSize = 12;
constexpr int kCrcDatagramHeaderSize = 16;
// Peer id, flags byte and challenge lead an encrypted datagram in the clear.
constexpr int kEncryptedHeaderSize = 7;
// The plaintext of an encrypted datagram starts with the command count and
// the sent time.
constexpr int kEncryptedPlainHeaderSize = 5;
constexpr int kCommandHeaderSize = 12;
constexpr int kUnreliableHeaderSize = 16;
constexpr int kFragmentHeaderSize = 32;
// What a plain datagram carries of one message, and what an encrypted one
// does (the datagram limit less the encryption overhead and both headers).
constexpr int kFragmentSize = kMtu - 48;
constexpr int kEncryptedFragmentSize = kMtu - 72;
// The largest fragment a datagram can bring at all.
constexpr int kMaxFragmentPayload = kMtu - kDatagramHeaderSize - kFragmentHeaderSize;
// The largest message either end joins from fragments.
constexpr int kMaxMessageSize = 4 * 1024 * 1024;
// Flow control: each end keeps at most this many bytes of reliable commands,
// and this many commands, sent and not yet acknowledged; the rest wait in
// their queues. A window of full datagrams fits the receive buffer below
// even where the system caps it at its usual 208 KiB.
constexpr int kWindowBytes = 192 * 1024;
constexpr int kWindowCommands = 1024;
// The receive buffer of the peer's UDP socket: a window of the server's
// datagrams with room to spare.
constexpr int kSocketReceiveBuffer = 512 * 1024;

constexpr nByte kControlChannel = 255;
constexpr unsigned short kNoPeerId = 0xFFFF;

namespace DatagramFlags {
enum : nByte { PLAIN = 0, ENCRYPTED = 1, CRC = 0xCC };
}

namespace CommandType {
enum : nByte {
    ACK = 1,
    CONNECT = 2,
    VERIFY_CONNECT = 3,
    DISCONNECT = 4,
    PING = 5,
    SEND_RELIABLE = 6,
    SEND_UNRELIABLE = 7,
    SEND_FRAGMENT = 8,
    TIME_REQUEST = 12,
};
}

namespace CommandFlags {
enum : nByte { UNRELIABLE = 0, RELIABLE = 1, UNSEQUENCED = 2 };
}

// The reserved byte of the commands a client builds, of a DISCONNECT sent
// after a failure, and the reasons a server's DISCONNECT gives in it.
constexpr nByte kReservedDefault = 4;
constexpr nByte kReservedAfterFailure = 2;

// The smallest length a command of a type may declare: the fields it carries.
int minimumCommandLength(nByte commandType);

// CRC-32 (reflected 0xEDB88320, start 0xFFFFFFFF, no final inversion).
unsigned computeCrc(const nByte* data, int size);

inline void writeU32(nByte* out, unsigned value)
{
    out[0] = nByte(value >> 24);
    out[1] = nByte(value >> 16);
    out[2] = nByte(value >> 8);
    out[3] = nByte(value);
}
inline void writeU16(nByte* out, unsigned value)
{
    out[0] = nByte(value >> 8);
    out[1] = nByte(value);
}
inline unsigned readU32(const nByte* in)
{
    return unsigned(in[0]) << 24 | unsigned(in[1]) << 16 | unsigned(in[2]) << 8 | in[3];
}
inline unsigned readU16(const nByte* in)
{
    return unsigned(in[0]) << 8 | in[1];
}

// The header fields of a received datagram, and where its commands lie: in
// the datagram itself, or in the decrypted plaintext.
struct Datagram {
    unsigned short peerId = 0;
    nByte flags = 0;
    int commandCount = 0;
    int sentTime = 0;
    int challenge = 0;
    const nByte* commands = nullptr;
    int commandBytes = 0;
};

namespace OpenResult {
enum : int {
    OK = 0,
    TOO_SHORT, // below the header of its form
    BAD_CRC,
    NO_DECRYPTOR,
    DECRYPTION_FAILED,
};
}

// Reads the header of a datagram of either form; a CRC datagram is checked
// (its CRC field is zeroed in data for that), an encrypted one decrypted into
// plain with the seven clear bytes as associated data. received holds the CRC
// read when the check fails.
int openDatagram(nByte* data, int size, Encryption::Encryptor* decryptor,
                 Common::JVector<nByte>& plain, Datagram& out, unsigned& receivedCrc,
                 unsigned& computedCrc);

// Datagrams being built hold their commands from kDatagramHeaderSize on (a
// CRC datagram from kCrcDatagramHeaderSize); size is the fill level. Writes
// the plain header (flags 0, or 0xCC and the CRC).
void sealPlainDatagram(nByte* data, int size, bool withCrc, unsigned short peerId, int commandCount,
                       int sentTime, int challenge);
// Writes the clear bytes and the plaintext header (command count, sent time)
// in front of the commands and encrypts from byte 7 on: out is the datagram,
// empty when the encryptor gave nothing.
void sealEncryptedDatagram(Encryption::Encryptor& encryptor, nByte* data, int size,
                           unsigned short peerId, int commandCount, int sentTime, int challenge,
                           Common::JVector<nByte>& out);

} // namespace Rudp

// The fields of a command beside its payload.
struct RudpCommandFields {
    nByte commandFlags = Rudp::CommandFlags::RELIABLE;
    nByte commandType = 0;
    int commandLength = Rudp::kCommandHeaderSize;
    nByte channelId = Rudp::kControlChannel;
    int startSequenceNumber = 0;
    int fragmentCount = 0;
    int fragmentNumber = 0;
    int totalLength = 0;
    int fragmentOffset = 0;
    int fragmentsRemaining = 0;
    int reliableSequenceNumber = 0;
    int unreliableSequenceNumber = 0;
    nByte reservedByte = Rudp::kReservedDefault;
    // For a received command the sent time of its datagram; for a sent one
    // the peer clock at its last sending.
    int sentTime = 0;
    int originalSentTime = 0;
    nByte sentCount = 0;
    int roundTripTimeout = 0;
    int ackReceivedReliableSequenceNumber = 0;
    int ackReceivedSentTime = 0;
    // The peer id a VERIFY_CONNECT assigns.
    unsigned short verifiedPeerId = Rudp::kNoPeerId;
};

class RudpDatagramBytes;

// One command as queued and sent or as received. Copies share the payload:
// it is never changed once made, and the fragments of one message all point
// into one copy of it.
class RudpCommand : public RudpCommandFields {
public:
    RudpCommand() = default;
    // A command to send, laid out by type. peerState is the sender's state
    // (a DISCONNECT sent while not connected is marked so). The caller sets
    // the real channel afterwards; a CONNECT announces channelCount channels.
    RudpCommand(int peerState, nByte type, const nByte* payload, int size, nByte channelCount = 20);
    RudpCommand(const RudpCommand& other);
    RudpCommand(RudpCommand&& other) noexcept;
    RudpCommand& operator=(const RudpCommand& other);
    RudpCommand& operator=(RudpCommand&& other) noexcept;
    ~RudpCommand();

    // Reads one command from the bytes left of a datagram. False, with
    // nothing consumed, when its length is below its type's fields or runs
    // past the bytes: the rest of the datagram is not read then.
    bool read(const nByte* data, int size, int datagramSentTime, int& consumed);
    // The same for the command at offset at of a datagram's commands; its
    // payload shares the datagram's one copy with the other commands read
    // from it.
    bool read(RudpDatagramBytes& datagram, int at, int datagramSentTime, int& consumed);
    // The acknowledgement of a received reliable command, on its channel.
    static RudpCommand createAck(const RudpCommand& received);
    // Fragment index of message (a command whose payload is the whole
    // message) split into pieces of chunk bytes whose set starts at reliable
    // number start (the fragment's own number is left to the queue that
    // numbers it: start + index). The fragment shares the message's bytes.
    static RudpCommand createFragment(const RudpCommand& message, int chunk, int index, int start,
                                      nByte channel);
    static int fragmentsFor(int size, int chunk) { return (size + chunk - 1) / chunk; }

    int getSerializedSize() const { return headerSize() + bodySize(); }
    // Writes getSerializedSize() bytes.
    void serializeInto(nByte* out) const;
    // A new counted array (MemoryManagement::allocateArray) with the bytes.
    nByte* serialize(int& size) const;
    static int getMtu() { return Rudp::kMtu; }

    bool isReliable() const { return (commandFlags & Rudp::CommandFlags::RELIABLE) != 0; }
    // A received fragment whose fields agree: a number below a non-zero
    // count that is not above the total, the reliable number start + number,
    // its bytes inside the total, and a total that the count can carry and
    // that stays under the limit.
    bool isWellFormedFragment() const;
    // Makes the payload a copy of size bytes.
    void setPayload(const nByte* data, int size);
    // Makes the payload the first size bytes of a counted array
    // (MemoryManagement::allocateArray), which the command takes over.
    void adoptPayload(nByte* array, int size);
    // Lets go of the payload (the other fields stay).
    void dropPayload() { freePayload(); }
    // Takes other's fields and payload, leaving other without a payload.
    // This command must hold no payload: nothing is released, so a queue
    // closing a gap moves each command for the price of its bytes.
    void takeOver(RudpCommand& other) noexcept
    {
        static_cast<RudpCommandFields&>(*this) = other;
        payload = other.payload;
        payloadSize = other.payloadSize;
        mBlock = other.mBlock;
        other.payload = nullptr;
        other.payloadSize = 0;
        other.mBlock = nullptr;
    }

    // Read only: other commands may share the bytes.
    const nByte* payload = nullptr;
    int payloadSize = 0;

private:
    struct Block;
    // read without the payload: where in data it starts (the command's
    // length when it has none).
    bool readFields(const nByte* data, int size, int datagramSentTime, int& consumed,
                    int& payloadAt);
    // Inline: senders ask for the size of every command several times.
    int headerSize() const
    {
        return commandType == Rudp::CommandType::SEND_UNRELIABLE ? Rudp::kUnreliableHeaderSize
               : commandType == Rudp::CommandType::SEND_FRAGMENT ? Rudp::kFragmentHeaderSize
                                                                 : Rudp::kCommandHeaderSize;
    }
    // The bytes after the header: an ACK's two numbers, else the payload.
    int bodySize() const { return commandType == Rudp::CommandType::ACK ? 8 : payloadSize; }
    // Inline: commands are moved through their queues, and a slot moved
    // into or out of seldom holds a payload.
    void freePayload()
    {
        if (mBlock)
            releasePayload();
        payload = nullptr;
        payloadSize = 0;
    }
    void releasePayload();
    Block* mBlock = nullptr;
};

// The command bytes of one received datagram (borrowed, they must outlive
// this), copied at most once, when the first command read from them has a
// payload: the commands with payloads then all point into that one copy
// instead of taking a block each. Lives on the thread that reads them.
class RudpDatagramBytes {
public:
    RudpDatagramBytes(const nByte* data, int size) : mData(data), mSize(size) {}
    RudpDatagramBytes(const RudpDatagramBytes&) = delete;
    RudpDatagramBytes& operator=(const RudpDatagramBytes&) = delete;

private:
    friend class RudpCommand;
    const nByte* mData;
    int mSize;
    RudpCommand mCopy; // its payload: the copy, once made
};

// A first-in, first-out queue of commands in a ring that doubles when full:
// taking from the front moves nothing, and commands are moved in and out,
// never copied.
class RudpCommandQueue {
public:
    RudpCommandQueue() = default;
    ~RudpCommandQueue();
    RudpCommandQueue(const RudpCommandQueue&) = delete;
    RudpCommandQueue& operator=(const RudpCommandQueue&) = delete;

    unsigned getSize() const { return mSize; }
    bool isEmpty() const { return mSize == 0; }
    // Element index from the front; index below getSize().
    RudpCommand& operator[](unsigned index) { return mSlots[(mHead + index) & (mCapacity - 1)]; }
    const RudpCommand& operator[](unsigned index) const
    {
        return mSlots[(mHead + index) & (mCapacity - 1)];
    }
    RudpCommand& front() { return (*this)[0]; }
    void addElement(RudpCommand&& command);
    // A new element at the back to be filled in place (it holds no payload;
    // its other fields are whatever its slot held); null when the queue
    // cannot grow.
    RudpCommand* appendSlot();
    // Drops the back element (the queue not empty).
    void removeBack();
    // Inserts before element index (index getSize() appends).
    void insertElementAt(unsigned index, RudpCommand&& command);
    // Moves element index (below getSize()) to the back of other, slot to
    // slot: false, with nothing moved, when other cannot grow.
    bool moveElementTo(unsigned index, RudpCommandQueue& other);
    // As moveElementTo, but the slot stays in place, emptied: a gap for
    // closeGaps to take out.
    bool moveElementOut(unsigned index, RudpCommandQueue& other);
    // Takes out the elements before end (at most getSize()) whose gap flag
    // is set, emptied before; the others keep their order. Each element
    // kept moves at most once, where taking the gaps out one by one would
    // move the ones before each gap again and again.
    void closeGaps(unsigned end, const bool* gap);
    void removeFront(unsigned count = 1);
    void removeElementAt(unsigned index);
    void removeAllElements();

private:
    bool grow();

    RudpCommand* mSlots = nullptr;
    unsigned mCapacity = 0; // a power of two
    unsigned mHead = 0;
    unsigned mSize = 0;
};

} // namespace Corvane::Nimbra::Internal

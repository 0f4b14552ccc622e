/*
 * Turns reliable-UDP commands into bytes and back, and keeps them in queues. On receipt,
 * openDatagram checks or decrypts a datagram, and RudpCommand::read is then called along its
 * commands, each call telling through consumed where the next one starts. For sending, commands
 * are serialized behind the space left for the header, and one of the seal functions fills that in
 * last. Commands share payload bytes through a plain, unlocked count, so the commands of one peer
 * must stay on one thread. RudpCommandQueue is a ring of such commands that moves them without
 * copying payloads.
 */
#include "Nimbra/Internal/RudpCommand.h"

#include <cstdint>
#include <cstring>

#include "Nimbra/Internal/Encryptor.h"

namespace Corvane::Nimbra::Internal {

namespace MM = Common::MemoryManagement;
using Common::JVector;
using namespace Rudp;

namespace Rudp {

// readFields refuses a command shorter than this before it reads the type's own fields, so those
// reads stay inside the data. A type that gains a field has to be raised here as well.
int minimumCommandLength(nByte commandType)
{
    switch (commandType) {
    case CommandType::ACK:
        return kCommandHeaderSize + 8;
    case CommandType::CONNECT:
    case CommandType::VERIFY_CONNECT:
        return kCommandHeaderSize + 32;
    case CommandType::SEND_UNRELIABLE:
        return kUnreliableHeaderSize;
    case CommandType::SEND_FRAGMENT:
        return kFragmentHeaderSize;
    // Unknown types need only the common header, which holds their length, so they can be stepped
    // over.
    default:
        return kCommandHeaderSize;
    }
}

// Table-driven CRC-32 with the reflected polynomial, but without the usual inversion at the end,
// so its results differ from those of common CRC-32 tools. For a size of 0 it returns the start
// value 0xFFFFFFFF.
unsigned computeCrc(const nByte* data, int size)
{
    struct Table {
        unsigned entries[256];
        Table()
        {
            // Each entry is the effect of eight single-bit steps on one byte value. For 128, seven
            // steps shift the bit down to 1 and the eighth gives 0xEDB88320.
            for (unsigned i = 0; i < 256; ++i) {
                unsigned c = i;
                for (int bit = 0; bit < 8; ++bit)
                    c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                entries[i] = c;
            }
        }
    };
    static const Table table;
    unsigned crc = 0xFFFFFFFFu;
    for (int i = 0; i < size; ++i)
        crc = table.entries[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// On OK, out.commands points into data, or into plain for an encrypted datagram, so that buffer
// has to outlive the reading of the commands. The two CRC results are set only for datagrams that
// carry a CRC. On failure, out may be partly filled.
int openDatagram(nByte* data, int size, Encryption::Encryptor* decryptor, JVector<nByte>& plain,
                 Datagram& out, unsigned& receivedCrc, unsigned& computedCrc)
{
    if (size < 3)
        return OpenResult::TOO_SHORT;
    out.peerId = static_cast<unsigned short>(readU16(data));
    out.flags = data[2];
    if (out.flags == DatagramFlags::ENCRYPTED) {
        if (size < kEncryptedHeaderSize + Encryption::Encryptor::kOverhead)
            return OpenResult::TOO_SHORT;
        // Read before the decryptor is looked for: the challenge travels unencrypted, so the
        // caller has it even when decryption is not possible.
        out.challenge = int(readU32(data + 3));
        if (!decryptor)
            return OpenResult::NO_DECRYPTOR;
        // The header is passed along too, with the same bytes that sealEncryptedDatagram gave the
        // encryptor.
        decryptor->decrypt(plain, data + kEncryptedHeaderSize, size - kEncryptedHeaderSize, data,
                           kEncryptedHeaderSize);
        // Also catches an empty result. The command count and sent time are the first five
        // decrypted bytes, so anything shorter cannot be read.
        if (plain.getSize() < unsigned(kEncryptedPlainHeaderSize))
            return OpenResult::DECRYPTION_FAILED;
        const nByte* p = plain.getDataPointer();
        out.commandCount = p[0];
        out.sentTime = int(readU32(p + 1));
        out.commands = p + kEncryptedPlainHeaderSize;
        out.commandBytes = int(plain.getSize()) - kEncryptedPlainHeaderSize;
        return OpenResult::OK;
    }
    // Flags other than ENCRYPTED and CRC are read with the plain layout.
    const int header =
        out.flags == DatagramFlags::CRC ? kCrcDatagramHeaderSize : kDatagramHeaderSize;
    if (size < header)
        return OpenResult::TOO_SHORT;
    out.commandCount = data[3];
    out.sentTime = int(readU32(data + 4));
    out.challenge = int(readU32(data + 8));
    if (out.flags == DatagramFlags::CRC) {
        receivedCrc = readU32(data + 12);
        // The sender computed the CRC with these four bytes at zero, so they must be zero here as
        // well. The caller's buffer stays changed.
        std::memset(data + 12, 0, 4);
        computedCrc = computeCrc(data, size);
        if (computedCrc != receivedCrc)
            return OpenResult::BAD_CRC;
    }
    out.commands = data + header;
    out.commandBytes = size - header;
    return OpenResult::OK;
}

// Call this last, with the commands already in place behind the header, because the CRC covers the
// whole datagram. The count has one byte, so commandCount must not exceed 255: 256 would be
// written as 0.
void sealPlainDatagram(nByte* data, int size, bool withCrc, unsigned short peerId, int commandCount,
                       int sentTime, int challenge)
{
    writeU16(data, peerId);
    data[2] = withCrc ? DatagramFlags::CRC : DatagramFlags::PLAIN;
    data[3] = nByte(commandCount);
    writeU32(data + 4, unsigned(sentTime));
    writeU32(data + 8, unsigned(challenge));
    if (withCrc) {
        std::memset(data + 12, 0, 4);
        writeU32(data + 12, computeCrc(data, size));
    }
}

// The peer id, flags and challenge take bytes 0 to 6 and stay readable. The count at 7 and the
// time at 8 belong to the encrypted part, so the caller's commands start at 12. The sealed
// datagram goes to out; data itself keeps the unencrypted form.
void sealEncryptedDatagram(Encryption::Encryptor& encryptor, nByte* data, int size,
                           unsigned short peerId, int commandCount, int sentTime, int challenge,
                           JVector<nByte>& out)
{
    writeU16(data, peerId);
    data[2] = DatagramFlags::ENCRYPTED;
    writeU32(data + 3, unsigned(challenge));
    data[7] = nByte(commandCount);
    writeU32(data + 8, unsigned(sentTime));
    JVector<nByte> body;
    encryptor.encrypt(body, data + kEncryptedHeaderSize, size - kEncryptedHeaderSize, data,
                      kEncryptedHeaderSize);
    // Emptied before the test, so that a failed encryption leaves out empty instead of holding an
    // earlier datagram.
    out.removeAllElements();
    if (!body.getSize())
        return;
    out.reserve(body.getSize() + kEncryptedHeaderSize);
    for (int i = 0; i < kEncryptedHeaderSize; ++i)
        out.addElement(data[i]);
    for (unsigned i = 0; i < body.getSize(); ++i)
        out.addElement(body[i]);
}

} // namespace Rudp

// Sets length, flags and payload as the type requires; sequence numbers are left to the caller.
// The peer state matters only for DISCONNECT.
RudpCommand::RudpCommand(int peerState, nByte type, const nByte* data, int size, nByte channelCount)
{
    commandType = type;
    // The states of the peer that matter here (connected, failed).
    constexpr int kConnected = 3, kFailed = 6;
    switch (type) {
    case CommandType::ACK:
        commandLength = kCommandHeaderSize + 8;
        commandFlags = CommandFlags::UNRELIABLE;
        break;
    case CommandType::CONNECT: {
        // CONNECT ignores data and brings its own 32-byte body, the length that
        // minimumCommandLength asks for. Numbers are big-endian: 0x04 and 0xB0 make 4 * 256 + 176
        // = 1200.
        nByte body[32] = {};
        body[2] = 0x04; // 1200, the datagram limit
        body[3] = 0xB0;
        body[6] = 0x80;
        body[11] = channelCount;
        body[22] = 2;
        body[23] = 2;
        body[27] = 0x88;
        body[31] = 0x13;
        setPayload(body, sizeof body);
        commandLength = kCommandHeaderSize + 32;
        // Leaves early because setPayload at the end would replace the body with data.
        return;
    }
    case CommandType::DISCONNECT:
        if (peerState != kConnected)
            commandFlags = CommandFlags::UNSEQUENCED;
        if (peerState == kFailed)
            reservedByte = kReservedAfterFailure;
        break;
    case CommandType::SEND_RELIABLE:
        channelId = 0;
        commandLength = kCommandHeaderSize + size;
        break;
    case CommandType::SEND_UNRELIABLE:
        channelId = 0;
        commandLength = kUnreliableHeaderSize + size;
        commandFlags = CommandFlags::UNRELIABLE;
        break;
    case CommandType::SEND_FRAGMENT:
        channelId = 0;
        commandLength = kFragmentHeaderSize + size;
        break;
    default:
        break;
    }
    setPayload(data, size);
}

// A payload's bytes with the number of commands that point into them; the
// commands of one peer live on one thread, so the count is a plain one.
// The bytes follow the record, or lie in an array it took over.
struct RudpCommand::Block {
    // Starts at 1 for the command that makes the block. Each command that comes to share it adds
    // one, and each that lets go takes one off.
    unsigned users;
    // Null when the bytes follow the record in the same allocation.
    nByte* adopted;
    nByte* bytes() { return adopted ? adopted : reinterpret_cast<nByte*>(this + 1); }

    // One allocation holds the record and the bytes, so this block is freed in one piece. Gives
    // null if memory runs out.
    static Block* make(const nByte* data, int size)
    {
        Block* b = static_cast<Block*>(MM::allocate(unsigned(sizeof(Block)) + unsigned(size)));
        if (!b)
            return nullptr;
        b->users = 1;
        b->adopted = nullptr;
        std::memcpy(b->bytes(), data, size_t(size));
        return b;
    }
    // If the record cannot be allocated the array still belongs to the caller, so adoptPayload
    // frees it in that case.
    static Block* adopt(nByte* array)
    {
        Block* b = static_cast<Block*>(MM::allocate(unsigned(sizeof(Block))));
        if (!b)
            return nullptr;
        b->users = 1;
        b->adopted = array;
        return b;
    }
    // The caller must drop its pointer afterwards: the block frees itself with its last user.
    void release()
    {
        if (--users)
            return;
        MM::deallocateArray(adopted);
        MM::deallocate(this);
    }
};

// A copy shares the bytes and does not duplicate them, so a write through one payload pointer
// shows in every command on that block.
RudpCommand::RudpCommand(const RudpCommand& other)
    : RudpCommandFields(other), payload(other.payload), payloadSize(other.payloadSize),
      mBlock(other.mBlock)
{
    if (mBlock)
        ++mBlock->users;
}

// The reference passes from one command to the other, so the count stays as it is. The source
// keeps its fields but no longer has a payload.
RudpCommand::RudpCommand(RudpCommand&& other) noexcept
    : RudpCommandFields(other), payload(other.payload), payloadSize(other.payloadSize),
      mBlock(other.mBlock)
{
    other.payload = nullptr;
    other.payloadSize = 0;
    other.mBlock = nullptr;
}

// Both sides may already share one block. Its count then goes up and down again, from 2 to 3 and
// back to 2, and the bytes stay alive throughout.
RudpCommand& RudpCommand::operator=(const RudpCommand& other)
{
    if (this != &other) {
        if (other.mBlock)
            ++other.mBlock->users;
        freePayload();
        RudpCommandFields::operator=(other);
        payload = other.payload;
        payloadSize = other.payloadSize;
        mBlock = other.mBlock;
    }
    return *this;
}

// The old payload goes first because takeOver is only used on a command that holds none. Without
// the self test a command would release the very payload it is about to take.
RudpCommand& RudpCommand::operator=(RudpCommand&& other) noexcept
{
    if (this != &other) {
        freePayload();
        takeOver(other);
    }
    return *this;
}

RudpCommand::~RudpCommand()
{
    freePayload();
}

// Needs a block to be present. It leaves payload and payloadSize as they are, so they must not be
// used until they are set again.
void RudpCommand::releasePayload()
{
    mBlock->release();
    mBlock = nullptr;
}

// The old payload is released before the copy is made, so data must not point into it. With null
// data, no size or no memory the command ends up without a payload.
void RudpCommand::setPayload(const nByte* data, int size)
{
    freePayload();
    if (!data || size <= 0)
        return;
    mBlock = Block::make(data, size);
    if (!mBlock)
        return;
    payload = mBlock->bytes();
    payloadSize = size;
}

// Takes ownership of the array in every case: if it cannot be kept, it is freed here. It has to
// come from the matching array allocation, because the block returns it through deallocateArray.
void RudpCommand::adoptPayload(nByte* array, int size)
{
    freePayload();
    if (!array || size <= 0) {
        MM::deallocateArray(array);
        return;
    }
    mBlock = Block::adopt(array);
    if (!mBlock) {
        MM::deallocateArray(array);
        return;
    }
    payload = array;
    payloadSize = size;
}

// Inline: every received command comes through it, most of them without
// a payload.
[[gnu::always_inline]] inline bool RudpCommand::readFields(const nByte* data, int size,
                                                           int datagramSentTime, int& consumed,
                                                           int& payloadAt)
{
    consumed = 0;
    if (size < kCommandHeaderSize)
        return false;
    // Compared as unsigned, so a length such as 0xFFFFFFFF is larger than any size and is refused.
    // Together with the minimum for the type, this keeps all the reads below within the data.
    const unsigned length = readU32(data + 4);
    if (length < unsigned(minimumCommandLength(data[0])) || length > unsigned(size))
        return false;
    // Only now is the old content dropped: a refused command leaves the object unchanged. The
    // reset clears fields of an earlier command that this type does not set.
    freePayload();
    RudpCommandFields::operator=(RudpCommandFields());
    commandType = data[0];
    channelId = data[1];
    commandFlags = data[2];
    reservedByte = data[3];
    commandLength = int(length);
    reliableSequenceNumber = int(readU32(data + 8));
    sentTime = datagramSentTime;
    // Only the sending commands carry a payload: the others none.
    payloadAt = commandLength;
    int header = kCommandHeaderSize;
    switch (commandType) {
    case CommandType::ACK:
        ackReceivedReliableSequenceNumber = int(readU32(data + 12));
        ackReceivedSentTime = int(readU32(data + 16));
        break;
    case CommandType::VERIFY_CONNECT:
        verifiedPeerId = static_cast<unsigned short>(readU16(data + 12));
        break;
    case CommandType::SEND_RELIABLE:
        payloadAt = header;
        break;
    case CommandType::SEND_UNRELIABLE:
        header = kUnreliableHeaderSize;
        unreliableSequenceNumber = int(readU32(data + 12));
        payloadAt = header;
        break;
    case CommandType::SEND_FRAGMENT:
        // The fragment's numbers are taken over unchecked; isWellFormedFragment has to accept them
        // before they are used to place bytes.
        header = kFragmentHeaderSize;
        startSequenceNumber = int(readU32(data + 12));
        fragmentCount = int(readU32(data + 16));
        fragmentNumber = int(readU32(data + 20));
        totalLength = int(readU32(data + 24));
        fragmentOffset = int(readU32(data + 28));
        fragmentsRemaining = fragmentCount;
        payloadAt = header;
        break;
    default:
        break;
    }
    // The full stated length, payload included, so the next command is found even after a type
    // that is not known here.
    consumed = commandLength;
    return true;
}

// Makes a copy of the payload for this command alone. For a SEND_RELIABLE of length 20, the header
// takes 12 bytes and the remaining 8 are copied. Types without a payload have payloadAt at the
// end, so nothing is copied.
bool RudpCommand::read(const nByte* data, int size, int datagramSentTime, int& consumed)
{
    int payloadAt = 0;
    if (!readFields(data, size, datagramSentTime, consumed, payloadAt))
        return false;
    setPayload(data + payloadAt, commandLength - payloadAt);
    return true;
}

// As above, but commands from one datagram share a single copy of it, which lives until the last
// of them lets go. An offset at the very end leaves no bytes and is refused by readFields.
bool RudpCommand::read(RudpDatagramBytes& datagram, int at, int datagramSentTime, int& consumed)
{
    int payloadAt = 0;
    if (at < 0 || at > datagram.mSize ||
        !readFields(datagram.mData + at, datagram.mSize - at, datagramSentTime, consumed,
                    payloadAt))
        return false;
    const int length = commandLength - payloadAt;
    if (length <= 0)
        return true;
    // The first command with a payload copies the datagram; the others
    // point into that copy.
    if (!datagram.mCopy.mBlock)
        datagram.mCopy.setPayload(datagram.mData, datagram.mSize);
    // If the whole datagram could not be copied, the smaller copy of just this payload may still
    // succeed.
    if (!datagram.mCopy.mBlock) {
        setPayload(datagram.mData + at + payloadAt, length);
        return true;
    }
    mBlock = datagram.mCopy.mBlock;
    ++mBlock->users;
    // The copy has the same layout as the datagram, so offsets carry over: a command at 20 with
    // its payload 12 bytes in starts at byte 32 of the copy.
    payload = datagram.mCopy.payload + at + payloadAt;
    payloadSize = length;
    return true;
}

bool RudpCommand::isWellFormedFragment() const
{
    // Compared as unsigned: a field read as negative is a huge number here.
    // Every fragment carries at least one byte, so the count stays within the
    // total, and the total within what the count can carry.
    const unsigned count = unsigned(fragmentCount), number = unsigned(fragmentNumber);
    const unsigned total = unsigned(totalLength), offset = unsigned(fragmentOffset);
    // With start 10, fragment 1 must have sequence number 11. The offset is tested before the
    // subtraction, which would wrap otherwise: at total 250 and offset 200, a payload of 50 fits
    // and one of 51 does not. The product is formed in 64 bits because a large count would
    // overflow 32.
    return count > 0 && number < count && count <= total &&
           unsigned(reliableSequenceNumber) == unsigned(startSequenceNumber) + number &&
           total <= unsigned(kMaxMessageSize) &&
           uint64_t(total) <= uint64_t(count) * unsigned(kMaxFragmentPayload) && offset < total &&
           unsigned(payloadSize) <= total - offset;
}

// Sends back the channel, the sequence number and the sent time of the received command. That sent
// time is the one of the datagram the command came in.
RudpCommand RudpCommand::createAck(const RudpCommand& received)
{
    // As the constructor lays an ACK out, without its steps for payloads.
    RudpCommand ack;
    ack.commandType = CommandType::ACK;
    ack.commandLength = kCommandHeaderSize + 8;
    ack.commandFlags = CommandFlags::UNRELIABLE;
    ack.channelId = received.channelId;
    ack.ackReceivedReliableSequenceNumber = received.reliableSequenceNumber;
    ack.ackReceivedSentTime = received.sentTime;
    return ack;
}

// Cuts one piece out of the message without copying: the fragment points into the message's block
// and keeps it alive. With 2500 bytes and chunk 1000, index 2 has offset 2000 and length 500. The
// offset must lie inside the message. The reliable sequence number is not set here; the receiver
// expects it to be start + index.
RudpCommand RudpCommand::createFragment(const RudpCommand& message, int chunk, int index, int start,
                                        nByte channel)
{
    // A sender is connected, and its fragments are always reliable.
    constexpr int kConnected = 3;
    const int size = message.payloadSize, offset = index * chunk;
    const int length = size - offset < chunk ? size - offset : chunk;
    // Built without data, so the constructor counts the header only; the length is set on the next
    // line and the payload is shared below.
    RudpCommand fragment(kConnected, CommandType::SEND_FRAGMENT, nullptr, 0);
    fragment.commandLength = kFragmentHeaderSize + length;
    if (message.mBlock) {
        fragment.mBlock = message.mBlock;
        ++fragment.mBlock->users;
        fragment.payload = message.payload + offset;
        fragment.payloadSize = length;
    }
    fragment.channelId = channel;
    fragment.startSequenceNumber = start;
    fragment.fragmentCount = fragmentsFor(size, chunk);
    fragment.fragmentNumber = index;
    fragment.totalLength = size;
    fragment.fragmentOffset = offset;
    return fragment;
}

// Needs getSerializedSize() bytes at out. That size is also what goes into the length field, not
// commandLength. Fields are written at the offsets where readFields expects them, so the two have
// to change together.
void RudpCommand::serializeInto(nByte* out) const
{
    out[0] = commandType;
    out[1] = channelId;
    out[2] = commandFlags;
    out[3] = reservedByte;
    writeU32(out + 4, unsigned(getSerializedSize()));
    writeU32(out + 8, unsigned(reliableSequenceNumber));
    int at = kCommandHeaderSize;
    if (commandType == CommandType::SEND_UNRELIABLE) {
        writeU32(out + at, unsigned(unreliableSequenceNumber));
        at += 4;
    } else if (commandType == CommandType::SEND_FRAGMENT) {
        // The order is the wire format: readFields takes these from bytes 12, 16, 20, 24 and 28.
        const int fields[5] = {startSequenceNumber, fragmentCount, fragmentNumber, totalLength,
                               fragmentOffset};
        for (int field : fields) {
            writeU32(out + at, unsigned(field));
            at += 4;
        }
    }
    // An ACK writes its two numbers in place of a payload. The body of a CONNECT has no branch of
    // its own, because it is stored as the payload.
    if (commandType == CommandType::ACK) {
        writeU32(out + at, unsigned(ackReceivedReliableSequenceNumber));
        writeU32(out + at + 4, unsigned(ackReceivedSentTime));
    } else if (payloadSize) {
        std::memcpy(out + at, payload, size_t(payloadSize));
    }
}

// The caller owns the returned array. If memory runs out, the result is null and size is 0.
nByte* RudpCommand::serialize(int& size) const
{
    size = getSerializedSize();
    nByte* out = MM::allocateArray<nByte>(unsigned(size));
    if (out)
        serializeInto(out);
    else
        size = 0;
    return out;
}

// The queue

RudpCommandQueue::~RudpCommandQueue()
{
    MM::destroyArray(mSlots);
}

// The capacity goes 16, 32, 64 and so on. It has to remain a power of two, because positions wrap
// with & (mCapacity - 1). Elements are moved over in queue order, so the front lands in slot 0. On
// failure the queue is unchanged; on success pointers to its elements no longer hold.
bool RudpCommandQueue::grow()
{
    const unsigned capacity = mCapacity ? mCapacity * 2 : 16;
    RudpCommand* slots = MM::allocateArray<RudpCommand>(capacity);
    if (!slots)
        return false;
    for (unsigned i = 0; i < mSize; ++i)
        slots[i] = static_cast<RudpCommand&&>((*this)[i]);
    MM::destroyArray(mSlots);
    mSlots = slots;
    mCapacity = capacity;
    mHead = 0;
    return true;
}

// If the ring is full and cannot grow, the queue stays as it was and the command is not moved
// from.
void RudpCommandQueue::addElement(RudpCommand&& command)
{
    if (mSize == mCapacity && !grow())
        return;
    ++mSize;
    (*this)[mSize - 1] = static_cast<RudpCommand&&>(command);
}

// Lets the caller fill an element in place. The slot may still hold fields of an earlier command,
// so set or read all of them. The pointer holds only until the queue grows or its elements are
// moved.
RudpCommand* RudpCommandQueue::appendSlot()
{
    if (mSize == mCapacity && !grow())
        return nullptr;
    ++mSize;
    return &(*this)[mSize - 1];
}

// The queue must not be empty, as mSize - 1 would wrap. It can take back a slot from appendSlot
// that was not filled.
void RudpCommandQueue::removeBack()
{
    (*this)[mSize - 1].dropPayload();
    --mSize;
}

// An index at or past the end appends. Otherwise a gap is opened on the side with fewer elements:
// of 10 elements, inserting at 2 moves two towards the front, and inserting at 7 moves three
// towards the back.
void RudpCommandQueue::insertElementAt(unsigned index, RudpCommand&& command)
{
    if (index >= mSize) {
        addElement(static_cast<RudpCommand&&>(command));
        return;
    }
    if (mSize == mCapacity && !grow())
        return;
    // The shorter side moves.
    if (index < mSize / 2) {
        // Wraps below zero: with capacity 16, a head at 0 becomes 15. After this, the element that
        // was at i is found at i + 1, which is why the loop reads from there.
        mHead = (mHead - 1) & (mCapacity - 1);
        ++mSize;
        for (unsigned i = 0; i < index; ++i)
            (*this)[i] = static_cast<RudpCommand&&>((*this)[i + 1]);
    } else {
        ++mSize;
        for (unsigned i = mSize - 1; i > index; --i)
            (*this)[i] = static_cast<RudpCommand&&>((*this)[i - 1]);
    }
    (*this)[index] = static_cast<RudpCommand&&>(command);
}

bool RudpCommandQueue::moveElementTo(unsigned index, RudpCommandQueue& other)
{
    // Room is made before anything moves, so a failure leaves both queues as they were.
    if (other.mSize == other.mCapacity && !other.grow())
        return false;
    ++other.mSize;
    other[other.mSize - 1] = static_cast<RudpCommand&&>((*this)[index]);
    removeElementAt(index);
    return true;
}

// Unlike moveElementTo, this leaves an emptied slot behind and the size unchanged, so that several
// elements can be taken out without shifting the rest each time. closeGaps then removes the empty
// slots in one pass.
bool RudpCommandQueue::moveElementOut(unsigned index, RudpCommandQueue& other)
{
    if (other.mSize == other.mCapacity && !other.grow())
        return false;
    ++other.mSize;
    other[other.mSize - 1] = static_cast<RudpCommand&&>((*this)[index]);
    return true;
}

// Looks at the first end elements, and gap needs an entry for each of them. Marked elements must
// already have been moved out, since takeOver goes only into emptied slots. With end 5 and gaps at
// 1 and 3, element 4 stays, 2 moves to 3 and 0 to 2; the two slots at the front are then removed,
// and the order is kept.
void RudpCommandQueue::closeGaps(unsigned end, const bool* gap)
{
    if (end > mSize)
        end = mSize;
    // The kept elements move to the back of the span, last first; the
    // emptied slots gather at its front, which then leaves.
    unsigned to = end;
    for (unsigned from = end; from-- > 0;) {
        if (gap[from])
            continue;
        if (--to != from)
            (*this)[to].takeOver((*this)[from]);
    }
    removeFront(to);
}

// A count larger than the size just empties the queue. No element moves; the head steps forward
// and wraps from the last slot to 0.
void RudpCommandQueue::removeFront(unsigned count)
{
    for (; count && mSize; --count, --mSize) {
        (*this)[0].dropPayload();
        mHead = (mHead + 1) & (mCapacity - 1);
    }
}

void RudpCommandQueue::removeElementAt(unsigned index)
{
    if (index >= mSize)
        return;
    if (index == 0) {
        // The usual case (the front was sent or acknowledged): nothing moves.
        removeFront();
        return;
    }
    // The one payload to let go is released first; after that every slot
    // the shorter side moves into has just been emptied.
    (*this)[index].dropPayload();
    const unsigned mask = mCapacity - 1;
    // Of 10 elements, removing 3 moves 2, 1 and 0 up by one and advances the head, while removing
    // 7 moves 8 and 9 down. The loops start next to the hole so that each move fills the slot
    // emptied just before.
    if (index < mSize / 2) {
        for (unsigned i = index; i > 0; --i)
            mSlots[(mHead + i) & mask].takeOver(mSlots[(mHead + i - 1) & mask]);
        mHead = (mHead + 1) & mask;
    } else {
        for (unsigned i = index; i + 1 < mSize; ++i)
            mSlots[(mHead + i) & mask].takeOver(mSlots[(mHead + i + 1) & mask]);
    }
    --mSize;
}

// Payloads are let go, but the slots stay allocated for reuse.
void RudpCommandQueue::removeAllElements()
{
    removeFront(mSize);
    mHead = 0;
}

} // namespace Corvane::Nimbra::Internal

/*
 * Serialises a list of words as a dictionary, and supplies word lists that can be passed to it.
 */
#include "writers/netrecordwriter.h"

#include "Common/Dictionary.h"
#include "Common/Serializer.h"
#include "Common/ValueObject.h"

std::vector<uint8_t> writeNetRecord(const int32_t* words, int count)
{
    Corvane::Common::Dictionary<int, int> d;
    for (int i = 0; i < count; ++i)
        d.put(i, words[i]);
    Corvane::Common::Serializer s(Corvane::Common::SerializationProtocol::COMPACT);
    s.push(d);
    return std::vector<uint8_t>(s.getData(), s.getData() + s.getSize());
}

std::vector<int32_t> netFrameRecordWords(int side, int counter, int frame, int input)
{
    // Any non-zero side sets bit 0x2: side 0 gives 0xC01, side 1 gives 0xC03.
    return {0x401 | (side ? 0x2 : 0) | 0x800, counter, frame, input};
}

std::vector<int32_t> netFirstRecordWords(int side, int playerNr, int gameSeed, int auxSeed,
                                         int delayLevel)
{
    return {
        0x481 | (side ? 0x2 : 0), 0, -1, 0, gameSeed, auxSeed, delayLevel, playerNr, 0x54, 9, 9};
}

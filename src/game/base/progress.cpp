/*
 * Fills a new progress record in place with its header, default names and first unlocks, and cuts
 * names to fit their fixed fields.
 */
#include "game/base/progress.h"

#include <cstdio>
#include <cstring>

const char* const kDefaultRoomNameTable[kDefaultRoomNames] = {"vaneli", "korrin", "drumel",
                                                              "pashet", "tembra"};

void ProgressChunkInf::init(const uint8_t cardKind1[kProgressCards],
                            const uint8_t cardKind2[kProgressCards], uint32_t roomNumber,
                            uint32_t roomNameIndex)
{
    // Must come first, as it wipes the whole record; the checksum stays 0 here.
    std::memset(this, 0, sizeof *this);
    head.tag = kChunkTagProgress;
    head.version = kProgressChunkVersion;
    head.size = sizeof *this;
    std::memcpy(storedName, "        ", 9);
    setProgressName(playerName, kDefaultPlayerName);
    char room[kProgressNameSize];
    // Room number 7 with name index 6 gives "korrin_07", since both values wrap.
    std::snprintf(room, sizeof room, "%s_%.2u", kDefaultRoomNameTable[roomNameIndex % 5],
                  static_cast<unsigned>(roomNumber % 100));
    setProgressName(roomName, room);
    for (int i = 0; i < kProgressCards; ++i) {
        cards[i] = cardKind1[i] != 0 ? 1 : 0;
        cards2[i] = cardKind2[i] != 0 ? 1 : 0;
    }
    storyUnlocked[0] = 1;
    for (int c = 0; c < 10; ++c)
        vsUnlocked[c] = 1;
}

void setProgressName(char (&field)[kProgressNameSize], const char* text)
{
    // Clearing first supplies the terminator and leaves no old bytes behind; text must therefore
    // not point into field.
    std::memset(field, 0, sizeof field);
    if (!text)
        return;
    size_t n = 0;
    while (text[n] && n < sizeof field - 1) {
        const unsigned char c = static_cast<unsigned char>(text[n]);
        const bool lead = (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc);
        // A two-byte character starting at offset 32 would need byte 33, the terminator's place,
        // so the name ends at 32 bytes. A lead byte with nothing after it is dropped too.
        if (lead && (n + 2 > sizeof field - 1 || !text[n + 1]))
            break;
        n += lead ? 2 : 1;
    }
    std::memcpy(field, text, n);
}

/*
 * Compares a program image, read through the caller's callback, with a table made for one build,
 * and looks up table entries by role. The check runs from header words to each entry's shape and
 * bytes, then to the presence of every role; it stops at the first mismatch, with the reason in
 * `why`.
 */
#include "addon/places.h"

#include <cstdio>
#include <cstring>

namespace {

// Assembles the value low byte first; on a failed read `v` keeps its old value.
bool readU32(ImageReader read, void* ctx, uint32_t rva, uint32_t& v)
{
    uint8_t b[4];
    if (!read(ctx, rva, b, sizeof b))
        return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

} // namespace

bool checkPlaces(const PlaceTable& table, ImageReader read, void* ctx, char* why, size_t whySize)
{
    // The header words first: a rebuilt game has another stamp and usually
    // another size even where the places' bytes happen to agree.
    uint32_t pe = 0;
    uint32_t stamp = 0;
    uint32_t size = 0;
    uint32_t machine = 0;
    if (!readU32(read, ctx, 0x3C, pe) || pe > 0x1000 || !readU32(read, ctx, pe + 4, machine) ||
        !readU32(read, ctx, pe + 8, stamp) || !readU32(read, ctx, pe + 24 + 56, size)) {
        snprintf(why, whySize, "the game's header cannot be read");
        return false;
    }
    // The word read at pe + 4 also carries the section count in its upper half, hence the mask.
    if ((machine & 0xFFFF) != table.machine || stamp != table.timeDateStamp ||
        size != table.sizeOfImage) {
        snprintf(why, whySize, "another build of the game (stamp %08x, size %u; made for %08x, %u)",
                 unsigned(stamp), unsigned(size), unsigned(table.timeDateStamp),
                 unsigned(table.sizeOfImage));
        return false;
    }
    for (int i = 0; i < table.count; ++i) {
        const Place& p = table.places[i];
        // Testing rva first keeps the subtraction from wrapping: size 0x1000 with rva 0xFF8 leaves
        // 8 bytes, so length 16 is refused. The length cap protects `now` below.
        if (p.length > kPlaceMaxBytes || (p.kind != PlaceKind::Data && p.length == 0) ||
            (p.kind == PlaceKind::Data && p.length != 0) || p.rva >= table.sizeOfImage ||
            table.sizeOfImage - p.rva < p.length) {
            snprintf(why, whySize, "place %d of the table is damaged", i);
            return false;
        }
        if (p.kind == PlaceKind::Data)
            continue;
        uint8_t now[kPlaceMaxBytes];
        if (!read(ctx, p.rva, now, p.length) || memcmp(now, p.bytes, p.length) != 0) {
            // This number is the role, not the table index printed above.
            snprintf(why, whySize, "place %d (at %08x) holds other bytes", int(p.role),
                     unsigned(p.rva));
            return false;
        }
    }
    // Relies on roles being numbered from 0 without gaps and Count staying last.
    for (int r = 0; r < int(PlaceRole::Count); ++r)
        if (!findPlace(table, PlaceRole(r))) {
            snprintf(why, whySize, "place %d is missing from the table", r);
            return false;
        }
    return true;
}

const Place* findPlace(const PlaceTable& table, PlaceRole role)
{
    for (int i = 0; i < table.count; ++i)
        if (table.places[i].role == role)
            return &table.places[i];
    return nullptr;
}

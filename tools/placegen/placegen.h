#pragma once
// Makes the add-on's place table from the game's link map and image: finds
// each role's symbol, reads its bytes from the image, checks that the
// add-on can patch them, and writes the table as C++ source.

#include "addon/places.h"

#include <string>
#include <vector>

struct MapSymbol {
    uint64_t address;
    std::string name;
};

// The symbols of a GNU ld map ("<address> <name>" lines), sorted by address.
std::vector<MapSymbol> readMapSymbols(const std::string& text);

struct PeImage {
    uint16_t machine = 0;
    uint32_t timeDateStamp = 0;
    uint32_t sizeOfImage = 0;
    uint32_t sizeOfHeaders = 0;
    uint64_t imageBase = 0;
    struct Section {
        uint32_t rva, size, fileOffset, fileSize;
    };
    std::vector<Section> sections;
    std::vector<uint8_t> file;
    // Up to `n` bytes at `rva` from the file; fewer when the section ends.
    size_t read(uint32_t rva, uint8_t* out, size_t n) const;
};

// False (with the reason) when the bytes are not a PE image.
bool readPeImage(std::vector<uint8_t> bytes, PeImage& image, std::string& why);

struct PlaceBuild {
    std::vector<Place> places;
    std::string error; // empty on success
};

PlaceBuild buildPlaces(const std::vector<MapSymbol>& symbols, const PeImage& image);

// The table as a C++ source file that defines kGamePlaces.
std::string placeTableSource(const PeImage& image, const std::vector<Place>& places);

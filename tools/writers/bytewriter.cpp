/*
 * Writes a whole byte buffer to a file, replacing what was there.
 */
#include "writers/bytewriter.h"

#include <cstdio>

bool writeBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing flushes buffered bytes, so its failure counts too; fclose comes first to run even
    // after a short write.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

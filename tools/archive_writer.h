#pragma once
// Writes data archives in the "vemo.dat" format: each member packed with LZSS
// when that is shorter, scrambled with its name's member set; then the packed
// and scrambled index and the scrambled header.

#include <cstdint>
#include <string>
#include <vector>

class ArchiveWriter {
public:
    // Names are Shift-JIS bare file names; members are stored in this order.
    void add(const std::string& name, std::vector<uint8_t> data);
    void add(const std::string& name, const std::string& text);

    // The whole archive image.
    std::vector<uint8_t> build() const;
    bool write(const std::string& path) const;

    size_t memberCount() const { return members_.size(); }

private:
    struct Member {
        std::string name;
        std::vector<uint8_t> data;
    };
    std::vector<Member> members_;
};

// LZSS helpers for writers: the compressed stream of some bytes.
std::vector<uint8_t> lzssPack(const std::vector<uint8_t>& data);

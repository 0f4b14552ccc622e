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
    // A member of no bytes is refused, since the reader cannot tell it from a
    // damaged one: the archive then keeps the reason in error() and is never
    // built, so that a data set the game cannot read is not written.
    void add(const std::string& name, std::vector<uint8_t> data);
    void add(const std::string& name, const std::string& text);
    // Takes a member out again (a data set with one file missing); false when
    // there is none of that name.
    bool remove(const std::string& name);

    // The first refusal, or empty.
    const std::string& error() const { return error_; }

    // The whole archive image; empty after a refusal.
    std::vector<uint8_t> build() const;
    // False, writing nothing and telling why on stderr, after a refusal.
    bool write(const std::string& path) const;

    size_t memberCount() const { return members_.size(); }

private:
    struct Member {
        std::string name;
        std::vector<uint8_t> data;
    };
    std::vector<Member> members_;
    std::string error_;
};

// LZSS helpers for writers: the compressed stream of some bytes.
std::vector<uint8_t> lzssPack(const std::vector<uint8_t>& data);

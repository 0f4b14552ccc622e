/*
 * Packs bytes into a bit stream of literals and back-references, and unpacks it again. The
 * compressor keeps recent bytes in a ring and indexes the strings starting there in a binary
 * search tree; inserting a position also finds its longest earlier match, which the main loop then
 * emits before sliding on byte by byte. Both sides start filling the ring at position 1 and
 * advance alike, so a ring position in the stream names the same bytes for each. Position 0 is
 * kept out of the tree, which leaves it free to mark the end of the stream.
 */
#include "pack/lzss.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr unsigned kRingBits = 13;
constexpr unsigned kRing = 1u << kRingBits; // 8192
constexpr unsigned kMask = kRing - 1;
constexpr unsigned kMaxMatch = 18;
// A match costs 1 + 13 + 4 = 18 bits, the same as two literals; three literals cost 27, so matches
// pay from three bytes on.
constexpr unsigned kMinMatch = 3;
constexpr unsigned kAnchor = kRing; // tree node whose right child is the root

class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : out_(out) {}
    void put(uint32_t value, unsigned bits)
    {
        acc_ = (acc_ << bits) | (value & ((1u << bits) - 1));
        count_ += bits;
        while (count_ >= 8) {
            count_ -= 8;
            // Takes the eight oldest pending bits; the cast drops those already written. A first
            // literal 0x41 makes the nine bits 1 0100 0001: 0xA0 goes out and one bit stays
            // pending.
            out_[len_++] = static_cast<uint8_t>(acc_ >> count_);
        }
    }
    // Completed bytes only: what is left are zero bits of the end marker.
    size_t length() const { return len_; }

private:
    uint8_t* out_;
    size_t len_ = 0;
    uint64_t acc_ = 0;
    unsigned count_ = 0;
};

// Working state of one compression: the ring and a binary search tree over
// the ring positions. 0 means "none"; a node with parent 0 is not in the tree.
struct Encoder {
    // The first 17 positions are mirrored behind the ring, so an 18-byte
    // comparison from any position reads straight on.
    uint8_t ring[kRing + kMaxMatch - 1];
    uint16_t parent[kRing + 1];
    uint16_t left[kRing + 1];
    uint16_t right[kRing + 1];
    unsigned matchPos = 0;
    unsigned matchLen = 0;

    void setParent(unsigned child, unsigned p)
    {
        // Child 0 means none. parent[0] has to stay 0, or remove(0) would take position 0 for a
        // tree node when the window passes it.
        if (child) {
            parent[child] = static_cast<uint16_t>(p);
        }
    }

    void replaceChild(unsigned p, unsigned oldChild, unsigned newChild)
    {
        // The root hangs on the right of kAnchor, so this also replaces the root without a special
        // case.
        if (right[p] == oldChild) {
            right[p] = static_cast<uint16_t>(newChild);
        } else {
            left[p] = static_cast<uint16_t>(newChild);
        }
    }

    void put(unsigned pos, uint8_t b)
    {
        ring[pos] = b;
        if (pos < kMaxMatch - 1) {
            ring[pos + kRing] = b;
        }
    }

    // The number of equal leading bytes (up to 18) of the strings at r and p,
    // and the sign of the first difference (byte at r minus byte at p).
    unsigned compare(unsigned r, unsigned p, int* diff) const
    {
        const uint8_t* a = ring + r;
        const uint8_t* b = ring + p;
        for (unsigned i = 0; i < 16; i += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y) {
                // On a little-endian machine the lowest set bit of the XOR lies in the first
                // differing byte: bits 16 to 23 divided by 8 give byte 2.
                unsigned k = i + static_cast<unsigned>(__builtin_ctzll(x ^ y)) / 8;
                *diff = a[k] - b[k];
                return k;
            }
        }
        for (unsigned i = 16; i < kMaxMatch; ++i) {
            if (a[i] != b[i]) {
                *diff = a[i] - b[i];
                return i;
            }
        }
        *diff = 0;
        return kMaxMatch;
    }

    void insert(unsigned r)
    {
        // Position 0 stays out of the tree, and a match length of 0 makes the main loop send a
        // literal here.
        if (r == 0) {
            matchLen = 0;
            return;
        }
        left[r] = right[r] = 0;
        unsigned p = right[kAnchor];
        if (p == 0) {
            right[kAnchor] = static_cast<uint16_t>(r);
            parent[r] = kAnchor;
            matchLen = 0;
            return;
        }
        unsigned best = 0;
        for (;;) {
            int diff = 0;
            unsigned i = compare(r, p, &diff);
            if (i >= best) {
                matchPos = p;
                best = i;
            }
            // Equal strings keep one node, the newer one, which stays in the window longer. The
            // old position gets parent 0, so its later removal does nothing.
            if (i == kMaxMatch) {
                // r takes p's place; p leaves the tree.
                parent[r] = parent[p];
                left[r] = left[p];
                right[r] = right[p];
                setParent(left[p], r);
                setParent(right[p], r);
                replaceChild(parent[p], p, r);
                parent[p] = 0;
                matchLen = kMaxMatch;
                return;
            }
            uint16_t* next = diff > 0 ? &right[p] : &left[p];
            if (*next == 0) {
                *next = static_cast<uint16_t>(r);
                parent[r] = static_cast<uint16_t>(p);
                matchLen = best;
                return;
            }
            p = *next;
        }
    }

    void remove(unsigned p)
    {
        if (parent[p] == 0) {
            return;
        }
        unsigned q;
        if (right[p] == 0) {
            q = left[p];
        } else if (left[p] == 0) {
            q = right[p];
        } else {
            // The in-order predecessor takes p's place.
            q = left[p];
            // A left child without a right child is itself the predecessor and keeps its own left
            // subtree.
            if (right[q] != 0) {
                while (right[q] != 0) {
                    q = right[q];
                }
                // q's left subtree moves up into its old place. This needs q's old parent, which
                // is overwritten further down.
                right[parent[q]] = left[q];
                setParent(left[q], parent[q]);
                left[q] = left[p];
                setParent(left[p], q);
            }
            right[q] = right[p];
            setParent(right[p], q);
        }
        setParent(q, parent[p]);
        replaceChild(parent[p], p, q);
        parent[p] = 0;
    }
};

} // namespace

uint8_t* lzssCompress(const void* input, size_t length, size_t* outSize)
{
    // 9 bits per literal plus the 14-bit end marker always fit.
    size_t capacity = length * 2 + 4;
    if (length > (SIZE_MAX - 4) / 2) {
        return nullptr;
    }
    auto* out = static_cast<uint8_t*>(std::malloc(capacity));
    // The braces zero the arrays, and zero links are what the tree code reads as an empty tree.
    std::unique_ptr<Encoder> enc(new (std::nothrow) Encoder{});
    if (!out || !enc) {
        std::free(out);
        return nullptr;
    }
    const auto* in = static_cast<const uint8_t*>(input);
    size_t inPos = 0;
    BitWriter bits(out);

    unsigned look = length < kMaxMatch ? static_cast<unsigned>(length) : kMaxMatch;
    for (unsigned i = 0; i < look; ++i) {
        enc->put(1 + i, in[i]);
    }
    inPos = look;
    unsigned r = 1;
    if (look) {
        enc->parent[1] = kAnchor;
        enc->right[kAnchor] = 1;
    }
    enc->matchLen = 0;

    while (look > 0) {
        // Near the end of the input the ring still holds older bytes after the lookahead, so a
        // match may run past the real data and is cut here.
        unsigned m = enc->matchLen < look ? enc->matchLen : look;
        unsigned n;
        if (m < kMinMatch) {
            bits.put(1, 1);
            bits.put(enc->ring[r], 8);
            n = 1;
        } else {
            bits.put(0, 1);
            bits.put(enc->matchPos, kRingBits);
            bits.put(m - kMinMatch, 4);
            n = m;
        }
        for (unsigned k = 0; k < n; ++k) {
            unsigned s = (r + kMaxMatch) & kMask;
            // The order matters: the slot leaves the tree before its byte is overwritten, which
            // would upset the sorting, and the new byte is in place before insert compares the 18
            // bytes from r + 1, which end in this slot.
            enc->remove(s);
            if (inPos < length) {
                enc->put(s, in[inPos++]);
            } else {
                --look;
            }
            r = (r + 1) & kMask;
            if (look > 0) {
                enc->insert(r);
            }
        }
    }
    // Empty input yields just these 14 zero bits, stored as a single 0 byte; the reader supplies
    // the rest.
    bits.put(0, 1);
    bits.put(0, kRingBits);
    *outSize = bits.length();
    return out;
}

namespace {

// Bits past the end of the input read as zero, which forms an end marker.
class BitReader {
public:
    BitReader(const uint8_t* in, size_t size) : in_(in), size_(size) {}
    unsigned get(unsigned bits)
    {
        while (count_ < bits) {
            acc_ = (acc_ << 8) | (pos_ < size_ ? in_[pos_] : 0u);
            ++pos_;
            count_ += 8;
        }
        count_ -= bits;
        return static_cast<unsigned>(acc_ >> count_) & ((1u << bits) - 1);
    }

private:
    const uint8_t* in_;
    size_t size_;
    size_t pos_ = 0;
    uint64_t acc_ = 0;
    unsigned count_ = 0;
};

bool decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    // Zeroed so that a match naming a position not yet written copies zeros instead of
    // indeterminate bytes.
    uint8_t ring[kRing] = {};
    unsigned d = 1;
    size_t o = 0;
    BitReader bits(in, inSize);
    for (;;) {
        if (bits.get(1)) {
            uint8_t b = static_cast<uint8_t>(bits.get(8));
            if (o == outSize) {
                return false; // runs over
            }
            out[o++] = b;
            ring[d] = b;
            d = (d + 1) & kMask;
            continue;
        }
        unsigned p = bits.get(kRingBits);
        if (p == 0) {
            return o == outSize; // else the stream ended early
        }
        unsigned len = bits.get(4) + kMinMatch;
        // o does not exceed outSize, so the subtraction cannot wrap.
        if (len > outSize - o) {
            return false;
        }
        // Copies byte by byte because a match may overlap its own output. For "aaaaa" the stream
        // holds a literal at position 1 and a match of 4 from position 1; each copied byte becomes
        // the source of the next.
        for (unsigned k = 0; k < len; ++k) {
            uint8_t b = ring[(p + k) & kMask];
            out[o++] = b;
            ring[d] = b;
            d = (d + 1) & kMask;
        }
    }
}

} // namespace

uint8_t* lzssDecompress(const void* input, size_t inSize, void* output, size_t outSize)
{
    auto* out = static_cast<uint8_t*>(output);
    bool owned = false;
    if (!out) {
        // At least one byte is requested, so that an empty result differs from the null that
        // reports failure.
        out = static_cast<uint8_t*>(std::malloc(outSize ? outSize : 1));
        if (!out) {
            return nullptr;
        }
        owned = true;
    }
    // A null input counts as an empty stream, which decodes successfully just when outSize is 0.
    // After a failure the caller's own buffer may hold partial output.
    if (!decode(static_cast<const uint8_t*>(input), input ? inSize : 0, out, outSize)) {
        if (owned) {
            std::free(out);
        }
        return nullptr;
    }
    return out;
}

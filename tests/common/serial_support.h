/*
 * Values go out through encode, come back through a reader, and are compared as text: describe
 * turns both ends into a wide string, so a comparison does not depend on the == of the classes
 * under test. ValueGenerator draws everything from one seeded engine, nests containers by calling
 * value(depth + 1) and stops nesting at depth 3. mutate damages encoded bytes to make input that a
 * reader has to survive. Values holding a Point need registerPoints to have run first, because the
 * description of a custom value goes through its registered factory.
 */
#pragma once
// Shared helpers of the serialisation tests: a registered custom type, a
// canonical description of a value for exact comparisons, a seeded value
// generator and input buffers that end at an inaccessible page.

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Common/Serializer.h"
#include "guarded_buffer.h"

namespace serialtest {

using namespace Corvane::Common;
typedef std::vector<nByte> Bytes;

// A small custom value: two 16-bit numbers, four bytes on the wire.
struct Point {
    // Both members travel as one run of 4 bytes, so their order and width are part of the wire
    // format. On a little-endian machine x = 1, y = -2 gives 01 00 FE FF.
    std::int16_t x = 0, y = 0;
};

// The factory is a function-local static, so the address handed to registerType stays the same
// until the program ends. The lambdas are bound by position and must keep the order of the members
// of CustomTypeFactory.
inline const CustomTypeFactory& pointFactory()
{
    static const CustomTypeFactory factory = {
        [](unsigned count) -> void* { return MemoryManagement::allocateArray<Point>(count); },
        [](void* array) { MemoryManagement::destroyArray(static_cast<Point*>(array)); },
        []() -> unsigned { return sizeof(Point); },
        [](const void* from, void* to) {
            *static_cast<Point*>(to) = *static_cast<const Point*>(from);
        },
        [](const void* instance, unsigned char* buffer) -> unsigned short {
            // A null buffer asks for the size alone: nothing is written and 4 is still returned.
            if (buffer)
                std::memcpy(buffer, instance, 4);
            return 4;
        },
        [](const unsigned char* data, unsigned length, void* instance) {
            // The length comes from the wire. Refusing all but 4 keeps the copy below inside the
            // data and leaves the instance untouched.
            if (length != 4)
                return false;
            std::memcpy(instance, data, 4);
            return true;
        },
        [](const void* a, const void* b) { return std::memcmp(a, b, 4) == 0; },
        [](const void* instance, JString& out, bool) {
            const Point* p = static_cast<const Point*>(instance);
            out += JString::format(L"Point(%d,%d)", p->x, p->y);
        },
        []() { return JString(L"(Point)"); },
    };
    return factory;
}

// The compact writer adds a small code to 128, so a single Point under 5 starts with 133; under
// 120 it starts with 19 followed by 120.
constexpr nByte kPointShort = 5;  // written in the short form
constexpr nByte kPointLong = 120; // written with the explicit custom code

inline void registerPoints()
{
    // Both codes share one factory, so values under them differ only in how the code itself is
    // written. Calling this again registers the same pointers again.
    CustomTypeBase::registerType(kPointShort, &pointFactory());
    CustomTypeBase::registerType(kPointLong, &pointFactory());
}

// Uses a fresh Serializer for each call and copies its bytes out before it is destroyed. The bytes
// are returned even if the push was refused, so a caller that cares must pass ok.
inline Bytes encode(const Object& value, nByte protocol, bool withType = true, bool* ok = nullptr)
{
    Serializer s(protocol);
    const bool pushed = s.getImplementation().push(value, withType);
    if (ok)
        *ok = pushed;
    return Bytes(s.getData(), s.getData() + s.getSize());
}

// One to four random changes: a byte changed, set to an edge value of the
// protocols' codes, inserted or removed.
inline void mutate(Bytes& bytes, std::mt19937& random)
{
    // An nByte is one byte, so sizeof edges below is also the number of entries, and the list can
    // grow without touching the index.
    static const nByte edges[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 'y', 'z', 'D', 20, 23, 64, 84};
    for (int m = 1 + int(random() % 4); m > 0; --m) {
        // Drawn anew in each round because the size changes between rounds. An empty vector gives
        // 0, which avoids a modulo by zero and still lets the insertion work.
        const size_t at = bytes.empty() ? 0 : random() % bytes.size();
        switch (random() % 4) {
        case 0:
            if (!bytes.empty())
                bytes[at] = nByte(random());
            break;
        case 1:
            if (!bytes.empty())
                bytes[at] = edges[random() % (sizeof edges)];
            break;
        case 2:
            bytes.insert(bytes.begin() + long(at), nByte(random()));
            break;
        default:
            if (!bytes.empty())
                bytes.erase(bytes.begin() + long(at));
            break;
        }
    }
}

// An exact, class-independent description of a value: type letters, sizes,
// the bits of every number, string units and container contents.
inline void describe(const Object& o, std::wstring& out);

// Writes the header level by level as key type, value type and value dimensions, then the pairs in
// table order. A byte-to-dictionary header whose inner level is int to int reads bD0ii0. Order
// counts: equal pairs stored in another order give another text.
inline void describeDictionary(const DictionaryBase& d, std::wstring& out)
{
    out += L"D<";
    const unsigned levels = d.getLevels();
    for (unsigned i = 0; i < levels; ++i) {
        out += wchar_t(d.getKeyTypes()[i]);
        out += wchar_t(d.getValueTypes()[i]);
        out += std::to_wstring(d.getValueDimensions()[i]);
    }
    // Only the innermost value type can be custom, as the levels above it hold dictionaries. The
    // code is added here because an empty dictionary has no entry that would show it.
    if (levels && d.getValueTypes()[levels - 1] == 'c')
        out += std::to_wstring(d.getCustomValueType());
    out += L">{";
    const Hashtable& t = d.getHashtable();
    for (unsigned i = 0; i < t.getSize(); ++i) {
        describe(t.getKeys()[i], out);
        out += L":";
        describe(t[i], out);
        out += L";";
    }
    out += L"}";
}

// Expects count elements lying side by side at level; the type decides the distance between them.
// Arrays of arrays are taken apart by describeLevel before they get here.
inline void describeElements(const Object& o, const void* level, unsigned count, std::wstring& out)
{
    const nByte type = o.getType();
    for (unsigned i = 0; i < count; ++i) {
        out += L" ";
        switch (type) {
        case 'b':
        case 'o':
        case 'k':
        case 'i':
        case 'l':
        case 'f':
        case 'd': {
            const unsigned size = Object::elementSize(type, 0);
            // Starts at zero so that the bytes a narrower type does not fill are known. The shift
            // below drops the sign bit: for a float it is 65 - 32 = 33, so -0.0f, 0x80000000,
            // becomes 0. NaNs compare by their bits and so equal themselves.
            std::uint64_t bits = 0;
            std::memcpy(&bits, static_cast<const nByte*>(level) + i * size, size);
            // The compact writer gives zeros of either sign one code.
            if ((type == 'f' || type == 'd') && (bits << (65 - 8 * size)) == 0)
                bits = 0;
            out += std::to_wstring(bits);
            break;
        }
        case 's':
            out += L"'";
            out += static_cast<const JString*>(level)[i].cstr();
            out += L"'";
            break;
        // The same pair format as in describeDictionary but without a header, since each key and
        // value here describes its own type.
        case 'h': {
            const Hashtable& t = static_cast<const Hashtable*>(level)[i];
            out += L"h{";
            for (unsigned k = 0; k < t.getSize(); ++k) {
                describe(t.getKeys()[k], out);
                out += L":";
                describe(t[k], out);
                out += L";";
            }
            out += L"}";
            break;
        }
        // Elements are stepped over by the size of the base class, so they must lie exactly that
        // far apart whichever Dictionary type they were made from.
        case 'D':
            describeDictionary(*reinterpret_cast<const DictionaryBase*>(
                                   static_cast<const nByte*>(level) + i * sizeof(DictionaryBase)),
                               out);
            break;
        case 'z':
            describe(static_cast<const Object*>(level)[i], out);
            break;
        // The registered factory supplies both the distance between elements and the text, so a
        // Point appears as Point(1,-2).
        case 'c': {
            JString text;
            CustomTypeBase::toString(static_cast<const nByte*>(level) +
                                         i * CustomTypeBase::getSize(o.getCustomType()),
                                     text, false, o.getCustomType());
            out += text.cstr();
            break;
        }
        default:
            out += L"?";
        }
    }
}

// Descends one dimension per call. Above the last dimension a level is an array of pointers to the
// next one; at the last it holds the elements. The rows {1, 2} and {3, 4} become [[ 1 2][ 3 4]]. A
// scalar has no dimensions and counts as one element, and a null level gives [].
inline void describeLevel(const Object& o, const void* level, unsigned depth, std::wstring& out)
{
    const unsigned dims = o.getDimensions();
    const unsigned count = dims == 0 ? 1 : unsigned(o.getSizes()[depth]);
    out += L"[";
    if (level && dims >= 2 && depth + 1 < dims) {
        for (unsigned i = 0; i < count; ++i)
            describeLevel(o, static_cast<void* const*>(level)[i], depth + 1, out);
    } else if (level) {
        describeElements(o, level, count, out);
    }
    out += L"]";
}

// Puts type, custom code, dimensions and sizes before the contents, so a 2 by 2 int matrix starts
// with (i0/2,2,2). The sizes tell apart arrays whose contents both print as []. A scalar still
// prints its first size entry.
inline void describe(const Object& o, std::wstring& out)
{
    out += L"(";
    out += wchar_t(o.getType());
    out += std::to_wstring(o.getCustomType()) + L"/" + std::to_wstring(o.getDimensions());
    for (unsigned d = 0; d < (o.getDimensions() ? o.getDimensions() : 1); ++d)
        out += L"," + std::to_wstring(o.getSizes()[d]);
    out += L")";
    if (o.getType() != '*')
        describeLevel(o, o.getData(), 0, out);
}

inline std::wstring describe(const Object& o)
{
    std::wstring out;
    describe(o, out);
    return out;
}

// Random values of every type the protocols carry.
class ValueGenerator {
public:
    // Both protocols carry the same values.
    ValueGenerator(std::uint32_t seed, nByte /*protocol*/) : mRandom(seed) {}

    Object value(int depth = 0)
    {
        // From depth 3 on only cases 0 to 8 can be drawn, null and scalars, which ends the
        // recursion. Above that, half of the sixteen cases are scalars, so trees stay small.
        const int kinds = depth >= 3 ? 9 : 16;
        switch (pick(kinds)) {
        case 0:
            return Object();
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
            return scalar(scalarType());
        case 9:
            return array(scalarType());
        case 10:
            return multiArray();
        case 11:
            return hashtable(depth);
        case 12:
            return dictionary(depth);
        case 13:
            return objectArray(depth);
        case 14:
            return custom();
        default:
            return dictionaryArray(depth);
        }
    }

    // Returns 0 to n - 1; n must be positive. Each call takes one number from the engine, so
    // adding or removing a call changes all values that follow for the same seed.
    int pick(int n) { return int(mRandom() % unsigned(n)); }

private:
    nByte scalarType()
    {
        // The 8 below is the length of this list. Null is absent, so callers always get a type
        // that has a payload.
        static const nByte types[] = {'b', 'o', 'k', 'i', 'l', 'f', 'd', 's'};
        return types[pick(8)];
    }

    // Values chosen to hit every size class of the compact integer codes.
    long long integer()
    {
        // Holds sixteen entries, matching pick(16). Neighbours such as 255 and 256 lie on both
        // sides of a step: as compact ints they take 2 and 3 bytes.
        static const long long edges[] = {0,
                                          1,
                                          255,
                                          256,
                                          65535,
                                          65536,
                                          -1,
                                          -255,
                                          -256,
                                          -65535,
                                          -65536,
                                          2147483647,
                                          -2147483647 - 1,
                                          1LL << 32,
                                          -(1LL << 40),
                                          9223372036854775807LL};
        if (pick(2))
            return edges[pick(16)];
        // The cast binds before the shift, so the shift is a signed one: it keeps the sign and
        // spreads magnitudes over all widths. A shift by 56 leaves -128 to 127.
        return (long long)(std::uint64_t(mRandom()) << 32 | mRandom()) >> pick(64);
    }

    JString text()
    {
        // The pieces mix characters of one, two, three and four UTF-8 bytes, so the number of
        // units and the encoded length differ.
        static const wchar_t* pieces[] = {L"a",          L"room", L"\u00e9", L"\u65e5\u672c",
                                          L"\U0001F600", L" ",    L"0"};
        JString s;
        const int n = pick(4) == 0 ? 0 : pick(6);
        for (int i = 0; i < n; ++i)
            s += pieces[pick(7)];
        // Adds 1 + 130 = 131 characters, above the 127 that a single varint byte can hold.
        if (pick(40) == 0) {
            JString longer(L"x");
            for (int i = 0; i < 130; ++i)
                longer += L"y";
            s += longer; // lengths beyond one varint byte
        }
        return s;
    }

    // Writes just the bytes of one element at the given place. Strings are not handled, so callers
    // must branch on 's' before coming here.
    void fill(nByte type, void* at)
    {
        const long long v = integer();
        switch (type) {
        case 'b':
            *static_cast<nByte*>(at) = nByte(v);
            break;
        // Only 0 and 1 are made. The compact form keeps one bit for each bool of an array, so
        // another nonzero byte could not come back with the same bits.
        case 'o':
            *static_cast<nByte*>(at) = nByte(v & 1);
            break;
        case 'k':
            *static_cast<std::int16_t*>(at) = std::int16_t(v);
            break;
        case 'i':
            *static_cast<std::int32_t*>(at) = std::int32_t(v);
            break;
        case 'l':
            *static_cast<std::int64_t*>(at) = v;
            break;
        // A third of the draws are plain zeros because the compact protocol has a code of its own
        // for them.
        case 'f':
            *static_cast<float*>(at) = pick(3) == 0 ? 0.0f : float(v) / 7.0f;
            break;
        case 'd':
            *static_cast<double*>(at) = pick(3) == 0 ? 0.0 : double(v) / 3.0;
            break;
        }
    }

    Object scalar(nByte type)
    {
        if (type == 's') {
            const JString s = text();
            return Object(&s, 's', 0, true);
        }
        // Eight zeroed bytes are large and aligned enough for every numeric type; the value
        // occupies the first elementSize of them.
        std::uint64_t bits = 0;
        fill(type, &bits);
        return Object(&bits, type, 0, true);
    }

    Object array(nByte type)
    {
        // One array in five is empty, the rest have 1 to 12 elements. More than 8 bools need a
        // second byte in the packed compact form.
        const int n = pick(5) == 0 ? 0 : 1 + pick(12);
        if (type == 's') {
            std::vector<JString> texts;
            for (int i = 0; i < n; ++i)
                texts.push_back(text());
            return Object(n ? texts.data() : nullptr, 's', 0, n, true);
        }
        // The 64-bit cells provide alignment, while the elements are packed at their own size
        // inside them. The extra cell keeps the storage non-empty for n = 0.
        std::vector<std::uint64_t> storage(size_t(n) + 1);
        nByte* bytes = reinterpret_cast<nByte*>(storage.data());
        const unsigned size = Object::elementSize(type, 0);
        for (int i = 0; i < n; ++i)
            fill(type, bytes + i * size);
        return Object(n ? bytes : nullptr, type, 0, n, true);
    }

    Object multiArray()
    {
        // Rectangular, two or three dimensions, never empty at the top.
        static const nByte types[] = {'b', 'i', 's', 'd', 'o'};
        const nByte type = types[pick(5)];
        const unsigned dims = 2 + unsigned(pick(2));
        // With two dimensions the second size may be 0, giving rows without elements; with three,
        // every size is at least 1. The third entry is drawn in both cases but used only with
        // three.
        int sizes[3] = {1 + pick(3), dims == 3 ? 1 + pick(3) : pick(4), 1 + pick(3)};
        // Build each innermost row as its own array, then join through the
        // raw-pointer form that the constructors take.
        std::vector<std::vector<std::uint64_t>> cells;
        std::vector<std::vector<JString>> textCells;
        std::vector<const void*> level1, level2;
        const int outer = sizes[0], middle = sizes[1], inner = dims == 3 ? sizes[2] : sizes[1];
        // Three dimensions are stored as a flat list of rows: 2 blocks of 3 rows need 6.
        const int rowsNeeded = dims == 3 ? outer * middle : outer;
        for (int r = 0; r < rowsNeeded; ++r) {
            if (type == 's') {
                textCells.emplace_back();
                for (int i = 0; i < inner; ++i)
                    textCells.back().push_back(text());
            } else {
                // The extra cell makes sure that even a row of length 0 has an address.
                cells.emplace_back(size_t(inner) + 1);
                const unsigned size = Object::elementSize(type, 0);
                for (int i = 0; i < inner; ++i)
                    fill(type, reinterpret_cast<nByte*>(cells.back().data()) + i * size);
            }
        }
        for (int r = 0; r < rowsNeeded; ++r)
            level2.push_back(type == 's' ? static_cast<const void*>(textCells[size_t(r)].data())
                                         : static_cast<const void*>(cells[size_t(r)].data()));
        Object o;
        if (dims == 2) {
            o.setMultiArray(level2.data(), type, 0, 2, sizes, true);
        } else {
            // Each block points at its first row pointer in level2: with middle = 3, block 1
            // starts at entry 3. level2 must not grow after this point, or these addresses would
            // dangle.
            for (int m = 0; m < outer; ++m)
                level1.push_back(&level2[size_t(m * middle)]);
            o.setMultiArray(level1.data(), type, 0, 3, sizes, true);
        }
        return o;
    }

    Object hashtable(int depth)
    {
        Hashtable h;
        const int n = pick(4);
        // Keys are strings or ints only, never null, while the values may be anything that value()
        // still allows at the next depth.
        for (int i = 0; i < n; ++i)
            h.put(scalar(scalarType() == 's' ? 's' : 'i'), value(depth + 1));
        return Object(&h, 'h', 0, true);
    }

    Object dictionary(int depth)
    {
        // Each case leads to another header: both types fixed, Object values, Object on both
        // sides, arrays as values, and a nested dictionary.
        switch (pick(5)) {
        case 0: {
            Dictionary<int, int> d;
            for (int i = pick(5); i > 0; --i)
                d.put(int(integer()), int(integer()));
            return Object(&d, 'D', 0, true);
        }
        case 1: {
            Dictionary<nByte, Object> d;
            for (int i = pick(5); i > 0; --i)
                d.put(nByte(pick(256)), value(depth + 1));
            return Object(&d, 'D', 0, true);
        }
        case 2: {
            Dictionary<Object, Object> d;
            for (int i = pick(4); i > 0; --i)
                d.put(scalar(scalarType()), value(depth + 1));
            return Object(&d, 'D', 0, true);
        }
        case 3: {
            // String keys, one-dimensional int arrays as values.
            const nByte keys[] = {'s'}, values[] = {'i'};
            const unsigned dims[] = {1};
            DictionaryBase d(keys, values, dims, 0);
            for (int i = pick(4); i > 0; --i)
                d.putObjects(scalar('s'), array('i'));
            return Object(&d, 'D', 0, true);
        }
        default: {
            // Dictionaries of dictionaries.
            const nByte keys[] = {'b', 'i'}, values[] = {'D', 'i'};
            // The arrays are read in parallel, one entry per level: byte to dictionary, then int
            // to int. The inner dictionaries put below must be of that second type.
            const unsigned dims[] = {0, 0};
            DictionaryBase d(keys, values, dims, 0);
            for (int i = pick(3); i > 0; --i) {
                Dictionary<int, int> inner;
                for (int k = pick(3); k > 0; --k)
                    inner.put(int(integer()), int(integer()));
                d.putObjects(scalar('b'), Object(&inner, 'D', 0, true));
            }
            return Object(&d, 'D', 0, true);
        }
        }
    }

    Object dictionaryArray(int depth)
    {
        (void)depth;
        Dictionary<int, int> ds[3];
        // Only the first n of the three are passed on, and some of them may be empty. An array
        // without dictionaries is not made here.
        const int n = 1 + pick(3);
        for (int i = 0; i < n; ++i)
            for (int k = pick(3); k > 0; --k)
                ds[i].put(int(integer()), int(integer()));
        return Object(ds, 'D', 0, n, true);
    }

    Object objectArray(int depth)
    {
        const int n = pick(4);
        std::vector<Object> items;
        for (int i = 0; i < n; ++i)
            items.push_back(value(depth + 1));
        return Object(n ? items.data() : nullptr, 'z', 0, n, true);
    }

    Object custom()
    {
        Point p;
        p.x = std::int16_t(integer());
        p.y = std::int16_t(integer());
        const nByte type = pick(2) ? kPointShort : kPointLong;
        if (pick(3) == 0) {
            Point ps[3] = {p, p, p};
            // Makes the middle element differ, so elements read in the wrong order or from the
            // wrong place show up in the description.
            ps[1].x = 7;
            const int n = pick(4);
            return Object(n ? ps : nullptr, 'c', type, n, true);
        }
        return Object(&p, 'c', type, true);
    }

    // The one source of randomness for all methods: a value depends on the seed and on everything
    // drawn before it.
    std::mt19937 mRandom;
};

} // namespace serialtest

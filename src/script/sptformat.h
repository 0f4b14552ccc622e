#pragma once
// The "SCPT" script file as it lies in memory: header, sub table, sub heads
// and instructions, all little-endian and read in place with bounds checks.
// Shared by the store (which checks a file once when it is added), the
// machine and the tools that write these files.

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr int kSptMaxFiles = 128;
constexpr size_t kSptHeaderSize = 36;
constexpr size_t kSptHeaderVersion = 4;     // u16, must be 1
constexpr size_t kSptHeaderIncludeSize = 6; // u16
constexpr size_t kSptHeaderSubCount = 16;   // u16
constexpr size_t kSptSubHeadSize = 16;      // unread bytes before a sub's first instruction
constexpr size_t kSptInstrHeaderSize = 16;
constexpr int kSptStackBytes = 4096;

// Instruction header fields (offsets inside an instruction).
constexpr size_t kSptInstrTime = 0;      // i32
constexpr size_t kSptInstrOp = 4;        // i16
constexpr size_t kSptInstrSize = 6;      // u16, whole instruction
constexpr size_t kSptInstrVarMask = 8;   // u16
constexpr size_t kSptInstrDiff = 10;     // u8
constexpr size_t kSptInstrArgCount = 11; // u8
constexpr size_t kSptInstrRelease = 12;  // u8

// The call layout of the sub-calling instructions: the name's byte length at
// argument 0, the name from this byte on, then the thread id (argument base
// 1) and the 8-byte arguments.
constexpr size_t kSptCallName = 20;
constexpr size_t kSptCallArgSize = 8;

inline uint16_t sptU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t sptU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline float sptBitsToFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
inline uint32_t sptFloatToBits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Float to integer truncated toward zero, with the value x86 gives for NaN
// and out-of-range numbers, so that every build agrees.
inline int32_t sptTrunc(float f)
{
    if (!(f > -2147483648.0f && f < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(f);
}

// One decoded instruction; `bytes` points at it inside the file image.
struct SptInstr {
    const uint8_t* bytes = nullptr;
    int32_t time = 0;
    int16_t op = 0;
    uint16_t size = 0;
    uint16_t varMask = 0;
    uint8_t difficultyMask = 0;
    uint8_t argCount = 0;
    uint8_t releaseBytes = 0;

    // The word at byte `at` of the instruction; 0 when it lies past the end.
    uint32_t wordAt(size_t at) const { return at + 4 <= size ? sptU32(bytes + at) : 0; }
    // Argument word k (at 16 + 4 k).
    uint32_t word(int k) const { return k >= 0 ? wordAt(kSptInstrHeaderSize + 4 * size_t(k)) : 0; }
    bool isVar(int k) const { return k >= 0 && k < 16 && ((varMask >> k) & 1); }
};

// Decodes the instruction at `offset` of a sub's code; false unless its
// header and its whole size (at least the header) lie inside the code.
inline bool sptDecode(const uint8_t* code, size_t codeSize, int64_t offset, SptInstr& in)
{
    if (offset < 0 || static_cast<uint64_t>(offset) + kSptInstrHeaderSize > codeSize)
        return false;
    const uint8_t* p = code + offset;
    in.bytes = p;
    in.time = static_cast<int32_t>(sptU32(p + kSptInstrTime));
    in.op = static_cast<int16_t>(sptU16(p + kSptInstrOp));
    in.size = sptU16(p + kSptInstrSize);
    in.varMask = sptU16(p + kSptInstrVarMask);
    in.difficultyMask = p[kSptInstrDiff];
    in.argCount = p[kSptInstrArgCount];
    in.releaseBytes = p[kSptInstrRelease];
    return in.size >= kSptInstrHeaderSize && static_cast<uint64_t>(offset) + in.size <= codeSize;
}

// Where the parts of a call-layout instruction lie.
struct SptCallLayout {
    const char* name = nullptr; // NUL-terminated inside the instruction
    size_t idAt = 0;            // byte of the thread id (argument base 1)
    size_t argsAt = 0;          // byte of the first 8-byte argument
    int argCount = 0;           // 8-byte arguments
};

// Reads the call layout with `argBase` words between the name and the
// arguments; false when the name or the arguments do not fit the
// instruction's size and argument count.
inline bool sptCallLayout(const SptInstr& in, int argBase, SptCallLayout& out)
{
    const uint32_t nameBytes = in.word(0);
    const int count = in.argCount - 1 - argBase;
    if (in.size < kSptCallName || nameBytes == 0 || nameBytes > in.size - kSptCallName || count < 0)
        return false;
    const uint8_t* name = in.bytes + kSptCallName;
    if (!std::memchr(name, 0, nameBytes))
        return false;
    out.name = reinterpret_cast<const char*>(name);
    out.idAt = kSptCallName + nameBytes;
    out.argsAt = out.idAt + 4 * size_t(argBase);
    out.argCount = count;
    return out.argsAt + kSptCallArgSize * size_t(count) <= in.size;
}

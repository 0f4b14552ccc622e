#include "addon/attach.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace {

// Makes `length` bytes writable, copies, and restores their protection.
bool writeProtected(void* at, const void* bytes, size_t length)
{
    DWORD old = 0;
    if (!VirtualProtect(at, length, PAGE_EXECUTE_READWRITE, &old))
        return false;
    memcpy(at, bytes, length);
    DWORD unused = 0;
    VirtualProtect(at, length, old, &unused);
    FlushInstructionCache(GetCurrentProcess(), at, length);
    return true;
}

#ifdef _WIN64
// A block reachable by a 32-bit jump from `site`: the first free range
// found stepping away from it by the allocation granularity.
uint8_t* allocateNear(const uint8_t* site, size_t size)
{
    const uintptr_t step = 0x10000;
    const uintptr_t base = reinterpret_cast<uintptr_t>(site) & ~(step - 1);
    for (uintptr_t d = step; d < 0x7FF00000u; d += step) {
        for (const uintptr_t at : {base + d, base > d ? base - d : 0}) {
            if (!at)
                continue;
            void* p = VirtualAlloc(reinterpret_cast<void*>(at), size, MEM_RESERVE | MEM_COMMIT,
                                   PAGE_READWRITE);
            if (p)
                return static_cast<uint8_t*>(p);
        }
    }
    return nullptr;
}

// Saves the flags, rax, rcx, rdx, r8-r11 and xmm0-5, aligns the stack with
// 32 bytes of shadow space and calls through rax.
const uint8_t kSave[] = {
    0x9C,                         // pushfq
    0x50, 0x51, 0x52,             // push rax, rcx, rdx
    0x41, 0x50, 0x41, 0x51,       // push r8, r9
    0x41, 0x52, 0x41, 0x53,       // push r10, r11
    0x55,                         // push rbp
    0x48, 0x89, 0xE5,             // mov rbp, rsp
    0x48, 0x83, 0xEC, 0x60,       // sub rsp, 96
    0x48, 0x83, 0xE4, 0xF0,       // and rsp, -16
    0xF3, 0x0F, 0x7F, 0x04, 0x24, // movdqu [rsp], xmm0
    0xF3, 0x0F, 0x7F, 0x4C, 0x24, 0x10, 0xF3, 0x0F, 0x7F, 0x54, 0x24, 0x20, 0xF3, 0x0F, 0x7F, 0x5C,
    0x24, 0x30, 0xF3, 0x0F, 0x7F, 0x64, 0x24, 0x40, 0xF3, 0x0F, 0x7F, 0x6C, 0x24, 0x50, // xmm1-5
    0x48, 0x83, 0xEC, 0x20, // sub rsp, 32
    0x48, 0xB8,             // mov rax, imm64 (the callback follows)
};
const uint8_t kRestore[] = {
    0xFF, 0xD0,                   // call rax
    0x48, 0x83, 0xC4, 0x20,       // add rsp, 32
    0xF3, 0x0F, 0x6F, 0x04, 0x24, // movdqu xmm0, [rsp]
    0xF3, 0x0F, 0x6F, 0x4C, 0x24, 0x10, 0xF3, 0x0F, 0x6F, 0x54, 0x24, 0x20, 0xF3, 0x0F, 0x6F, 0x5C,
    0x24, 0x30, 0xF3, 0x0F, 0x6F, 0x64, 0x24, 0x40, 0xF3, 0x0F, 0x6F, 0x6C, 0x24, 0x50, // xmm1-5
    0x48, 0x89, 0xEC,       // mov rsp, rbp
    0x5D,                   // pop rbp
    0x41, 0x5B, 0x41, 0x5A, // pop r11, r10
    0x41, 0x59, 0x41, 0x58, // pop r9, r8
    0x5A, 0x59, 0x58,       // pop rdx, rcx, rax
    0x9D,                   // popfq
};
#else
const uint8_t kSave[] = {0x9C, 0x60, 0xB8};          // pushfd, pushad, mov eax, imm32
const uint8_t kRestore[] = {0xFF, 0xD0, 0x61, 0x9D}; // call eax, popad, popfd

uint8_t* allocateNear(const uint8_t*, size_t size)
{
    return static_cast<uint8_t*>(
        VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}
#endif

void putRel32(uint8_t* at, int64_t rel)
{
    const int32_t r = static_cast<int32_t>(rel);
    memcpy(at, &r, 4);
}

} // namespace

bool patchImportSlot(void* module, const char* library, const char* function, void* replacement,
                     void** previous)
{
    uint8_t* base = static_cast<uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (!base || dos->e_magic != IMAGE_DOS_SIGNATURE)
        return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress)
        return false;
    for (auto* imp = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         imp->Name; ++imp) {
        if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), library) != 0)
            continue;
        if (!imp->OriginalFirstThunk)
            return false;
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0)
                continue;
            if (previous)
                *previous = reinterpret_cast<void*>(slots->u1.Function);
            const auto value = reinterpret_cast<decltype(slots->u1.Function)>(replacement);
            return writeProtected(&slots->u1.Function, &value, sizeof value);
        }
        // Only the first entry of the library counts.
        return false;
    }
    return false;
}

bool installCodeCave(uint8_t* site, int length, CaveCallback callback)
{
    if (length < 5 || length > 32)
        return false;
    const size_t size = size_t(length) + sizeof kSave + sizeof(void*) + sizeof kRestore + 5;
    uint8_t* block = allocateNear(site, size);
    if (!block)
        return false;
    uint8_t* p = block;
    memcpy(p, site, size_t(length));
    p += length;
    memcpy(p, kSave, sizeof kSave);
    p += sizeof kSave;
    const void* target = reinterpret_cast<const void*>(callback);
    memcpy(p, &target, sizeof target);
    p += sizeof target;
    memcpy(p, kRestore, sizeof kRestore);
    p += sizeof kRestore;
    *p = 0xE9;
    putRel32(p + 1, (site + length) - (p + 5));
    DWORD old = 0;
    VirtualProtect(block, size, PAGE_EXECUTE_READ, &old);
    FlushInstructionCache(GetCurrentProcess(), block, size);
    std::vector<uint8_t> jump(size_t(length), 0x90);
    jump[0] = 0xE9;
    putRel32(&jump[1], block - (site + 5));
    return writeProtected(site, jump.data(), jump.size());
}

bool redirectCall(uint8_t* call, const void* target)
{
    if (call[0] != 0xE8)
        return false;
#ifdef _WIN64
    // The add-on lies further than a 32-bit displacement reaches: the call
    // goes to a stub near the game that jumps on by absolute address.
    uint8_t* stub = allocateNear(call, 16);
    if (!stub)
        return false;
    const uint8_t head[] = {0x48, 0xB8}; // mov rax, imm64
    memcpy(stub, head, 2);
    memcpy(stub + 2, &target, 8);
    stub[10] = 0xFF; // jmp rax
    stub[11] = 0xE0;
    DWORD old = 0;
    VirtualProtect(stub, 16, PAGE_EXECUTE_READ, &old);
    FlushInstructionCache(GetCurrentProcess(), stub, 16);
    const uint8_t* to = stub;
#else
    const uint8_t* to = static_cast<const uint8_t*>(target);
#endif
    uint8_t rel[4];
    putRel32(rel, to - (call + 5));
    return writeProtected(call + 1, rel, 4);
}

bool writeGameCode(uint8_t* site, const uint8_t* bytes, size_t length)
{
    return writeProtected(site, bytes, length);
}

bool readGameBytes(const void* at, void* out, size_t length)
{
    if (!at || IsBadReadPtr(at, length))
        return false;
    memcpy(out, at, length);
    return true;
}

uint8_t readGameByte(const void* at)
{
    uint8_t v = 0;
    return readGameBytes(at, &v, 1) ? v : 0;
}

uint32_t readGameDword(const void* at)
{
    uint32_t v = 0;
    return readGameBytes(at, &v, 4) ? v : 0;
}

bool writeGameBytes(void* at, const void* bytes, size_t length)
{
    if (!at || IsBadReadPtr(at, length))
        return false;
    DWORD old = 0;
    if (!VirtualProtect(at, length, PAGE_READWRITE, &old))
        return false;
    memcpy(at, bytes, length);
    DWORD unused = 0;
    VirtualProtect(at, length, old, &unused);
    return true;
}

bool writeGameDword(void* at, uint32_t value)
{
    return writeGameBytes(at, &value, 4);
}

// The add-on's ways into a running program, tried on this test program: an
// import slot, a code place on a routine of its own, and guarded access to
// pages that are not there or not writable.
#include "addon/attach.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

extern "C" {
int g_caveCalls = 0;
int caveProbe();
void caveClobber();
extern uint8_t caveProbeSite[];
}

#ifdef _WIN64
// caveProbe sets the registers a call may change and the carry flag, passes
// the five-byte site, and returns 1 when all of them are as they were.
// caveClobber, the callback, counts its calls and changes all of them.
asm(R"(
    .text
    .globl caveProbe
caveProbe:
    pushq %rbx
    movq $0x1111, %rax
    movq $0x2222, %rcx
    movq $0x3333, %rdx
    movq $0x8888, %r8
    movq $0x9999, %r9
    movq $0xAAAA, %r10
    movq $0xBBBB, %r11
    movq %rax, %xmm0
    movq %rcx, %xmm1
    movq %rdx, %xmm2
    movq %r8, %xmm3
    movq %r9, %xmm4
    movq %r10, %xmm5
    stc
    .globl caveProbeSite
caveProbeSite:
    .byte 0x0f, 0x1f, 0x44, 0x00, 0x00
    setc %bl
    cmpq $0x1111, %rax
    jne 1f
    cmpq $0x2222, %rcx
    jne 1f
    cmpq $0x3333, %rdx
    jne 1f
    cmpq $0x8888, %r8
    jne 1f
    cmpq $0x9999, %r9
    jne 1f
    cmpq $0xAAAA, %r10
    jne 1f
    cmpq $0xBBBB, %r11
    jne 1f
    movq %xmm0, %rax
    cmpq $0x1111, %rax
    jne 1f
    movq %xmm1, %rax
    cmpq $0x2222, %rax
    jne 1f
    movq %xmm2, %rax
    cmpq $0x3333, %rax
    jne 1f
    movq %xmm3, %rax
    cmpq $0x8888, %rax
    jne 1f
    movq %xmm4, %rax
    cmpq $0x9999, %rax
    jne 1f
    movq %xmm5, %rax
    cmpq $0xAAAA, %rax
    jne 1f
    movzbl %bl, %eax
    popq %rbx
    ret
1:
    xorl %eax, %eax
    popq %rbx
    ret

    .globl caveClobber
caveClobber:
    addl $1, g_caveCalls(%rip)
    xorl %eax, %eax
    xorl %ecx, %ecx
    xorl %edx, %edx
    xorl %r8d, %r8d
    xorl %r9d, %r9d
    xorl %r10d, %r10d
    xorl %r11d, %r11d
    pxor %xmm0, %xmm0
    pxor %xmm1, %xmm1
    pxor %xmm2, %xmm2
    pxor %xmm3, %xmm3
    pxor %xmm4, %xmm4
    pxor %xmm5, %xmm5
    clc
    ret
)");
#endif

namespace {

DWORD WINAPI fakeTickCount()
{
    return 12345;
}

// Reads the import slot afresh at every call.
[[gnu::noipa]] DWORD tickCount()
{
    return GetTickCount();
}

TEST(Attach, ImportSlotOfThisProgram)
{
    void* self = GetModuleHandleW(nullptr);
    void* previous = nullptr;
    // The library's name in another letter case still matches.
    ASSERT_TRUE(patchImportSlot(self, "kernel32.DLL", "GetTickCount",
                                reinterpret_cast<void*>(&fakeTickCount), &previous));
    EXPECT_EQ(tickCount(), 12345u);
    EXPECT_TRUE(patchImportSlot(self, "KERNEL32.dll", "GetTickCount", previous, nullptr));
    EXPECT_NE(tickCount(), 12345u);
    void* untouched = reinterpret_cast<void*>(1);
    EXPECT_FALSE(patchImportSlot(self, "KERNEL32.dll", "NoSuchFunction",
                                 reinterpret_cast<void*>(&fakeTickCount), &untouched));
    EXPECT_FALSE(patchImportSlot(self, "nosuch.dll", "GetTickCount",
                                 reinterpret_cast<void*>(&fakeTickCount), &untouched));
    EXPECT_EQ(untouched, reinterpret_cast<void*>(1));
}

// An image in memory whose library imports slot 0 by ordinal and slot 1 by
// the name "Func"; the ordinal's value reads as the offset of that same name,
// so a walk that did not skip ordinals would take slot 0.
TEST(Attach, ImportByOrdinalIsSkipped)
{
    uint8_t* base = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, 0x1000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    dos->e_magic = IMAGE_DOS_SIGNATURE;
    dos->e_lfanew = 0x40;
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + 0x40);
    nt->Signature = IMAGE_NT_SIGNATURE;
    nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT] = {0x200, 40};
    auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + 0x200);
    imp->OriginalFirstThunk = 0x300;
    imp->Name = 0x280;
    imp->FirstThunk = 0x380;
    strcpy(reinterpret_cast<char*>(base + 0x280), "LIB.dll");
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + 0x300);
    names[0].u1.Ordinal = IMAGE_ORDINAL_FLAG | 0x400;
    names[1].u1.AddressOfData = 0x400;
    strcpy(reinterpret_cast<char*>(base + 0x402), "Func");
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + 0x380);
    slots[0].u1.Function = 0xA;
    slots[1].u1.Function = 0xB;
    void* previous = nullptr;
    EXPECT_TRUE(patchImportSlot(base, "lib.dll", "Func", reinterpret_cast<void*>(0xC), &previous));
    EXPECT_EQ(previous, reinterpret_cast<void*>(0xB));
    EXPECT_EQ(slots[0].u1.Function, 0xAu);
    EXPECT_EQ(slots[1].u1.Function, 0xCu);
    VirtualFree(base, 0, MEM_RELEASE);
}

#ifdef _WIN64
TEST(Attach, CodePlaceCallsBackAndKeepsRegisters)
{
    ASSERT_EQ(caveProbe(), 1);
    ASSERT_EQ(g_caveCalls, 0);
    ASSERT_TRUE(installCodeCave(caveProbeSite, 5, &caveClobber));
    EXPECT_EQ(caveProbeSite[0], 0xE9);
    EXPECT_EQ(caveProbe(), 1);
    EXPECT_EQ(g_caveCalls, 1);
    EXPECT_EQ(caveProbe(), 1);
    EXPECT_EQ(g_caveCalls, 2);
}
#endif

TEST(Attach, GuardedAccess)
{
    // A reserved range without pages, and a page followed by such a range.
    uint8_t* range =
        static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x20000, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(readGameDword(range), 0u);
    EXPECT_FALSE(writeGameDword(range, 7));
    uint8_t* page = static_cast<uint8_t*>(VirtualAlloc(range, 0x1000, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_EQ(page, range);
    memset(page, 0x5A, 0x1000);
    EXPECT_EQ(readGameDword(page + 0xFFC), 0x5A5A5A5Au);
    EXPECT_EQ(readGameDword(page + 0xFFE), 0u); // runs off the page
    EXPECT_FALSE(writeGameDword(page + 0xFFE, 7));
    EXPECT_EQ(page[0xFFE], 0x5A);
    EXPECT_EQ(readGameByte(nullptr), 0);
    // A read-only page is written and stays read-only.
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(page, 0x1000, PAGE_READONLY, &old));
    EXPECT_TRUE(writeGameDword(page + 16, 0x12345678));
    EXPECT_EQ(readGameDword(page + 16), 0x12345678u);
    MEMORY_BASIC_INFORMATION info;
    ASSERT_TRUE(VirtualQuery(page, &info, sizeof info));
    EXPECT_EQ(info.Protect, DWORD(PAGE_READONLY));
    VirtualFree(range, 0, MEM_RELEASE);
}

} // namespace

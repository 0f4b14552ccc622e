#pragma once
// The checked heap (debug_heap.cpp) that replaces operator new and delete in
// the test programs and the checked build of the game. A test program that
// has an operator of its own allocates through these, so that every block
// meets the same delete.
#include <cstddef>

// A block of `size` bytes on `alignment` (at least 16), or null.
void* debugHeapAllocate(size_t size, size_t alignment = 16) noexcept;
// Fills the block with the freed pattern and holds it in the quarantine.
void debugHeapFree(void* p) noexcept;

// The checked heap's nothrow forms of new, apart from the rest
// (debug_heap.cpp), so that a test program can have its own: one that fails
// allocations on demand allocates through debugHeapAllocate instead.
#include "debug_heap.h"

#include <new>

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return debugHeapAllocate(size ? size : 1, 16);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return debugHeapAllocate(size ? size : 1, 16);
}
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return debugHeapAllocate(size ? size : 1, size_t(a));
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return debugHeapAllocate(size ? size : 1, size_t(a));
}

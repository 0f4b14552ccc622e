#include "heap.h"

#include <malloc.h>

namespace standin {

void keepFreedMemory()
{
    // Up to the largest message the client library joins, and a few of them.
    constexpr int kKept = 16 << 20;
    mallopt(M_TRIM_THRESHOLD, kKept);
    mallopt(M_MMAP_THRESHOLD, kKept);
}

} // namespace standin

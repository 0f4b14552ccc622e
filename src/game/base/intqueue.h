// A small first-in, first-out queue of ints with a capacity its owner sets.
#pragma once

#include <cstdint>
#include <cstring>

struct IntQueueInf {
    int32_t entries[1024];
    int32_t count;
    int32_t capacity;

    // The new count, or -1 when the queue is full.
    int push(int32_t value)
    {
        if (count < 0 || count >= capacity || count >= 1024)
            return -1;
        entries[count++] = value;
        return count;
    }
    // The oldest entry, or 0 when empty.
    int32_t pop()
    {
        if (count <= 0)
            return 0;
        const int32_t v = entries[0];
        --count;
        std::memmove(entries, entries + 1, sizeof(int32_t) * size_t(count));
        return v;
    }
};

// A small first-in, first-out queue of ints that a task embeds to pass
// requests from one frame or thread to another (the online task's commands,
// the achievement pop-ups). It allocates nothing and takes no lock: the owner
// guards it where needed.
#pragma once

#include <cstdint>
#include <cstring>

struct IntQueueInf {
    static constexpr int kRoom = 1024;

    int32_t entries[kRoom] = {};
    int32_t count = 0;    // entries 0 .. count-1 are queued, oldest first
    int32_t capacity = 0; // the most the owner allows, at most kRoom

    // The new count, or -1 when the queue is full (nothing changes).
    int32_t push(int32_t value)
    {
        // A capacity beyond the room would let a push write past the entries.
        const int32_t cap = capacity < kRoom ? capacity : kRoom;
        if (count < 0 || count >= cap)
            return -1;
        entries[count] = value;
        return ++count;
    }

    // The oldest entry, or 0 when nothing is queued (owners queue only
    // non-zero values or test the count first).
    int32_t pop()
    {
        if (count <= 0)
            return 0;
        const int32_t v = entries[0];
        const int32_t n = count < kRoom ? count : kRoom;
        std::memmove(entries, entries + 1, sizeof(int32_t) * static_cast<size_t>(n - 1));
        entries[n - 1] = 0;
        count = n - 1;
        return v;
    }
};

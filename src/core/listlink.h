#pragma once
// The intrusive doubly linked list link shared by the task chains and the pooled
// lists of the game objects.

struct ListHeadInf;

struct ListLinkInf {
    void* node = nullptr; // the element that embeds this link
    ListLinkInf* next = nullptr;
    ListLinkInf* prev = nullptr;
    ListHeadInf* list = nullptr; // owning list; the task chains leave it null
};

// The head of a pooled list: its own link (value word, first, previous, list),
// the last link, and the saved next links of up to four nested walks.
//
// The safe walk: iterFirst returns the first element and keeps the second;
// iterNext returns the kept one and keeps its successor; iterEnd closes the
// innermost walk. The element just returned may leave the list during the
// walk, and so may any other: unlinking moves every open walk past it. A
// fifth nested walk is refused (it sees no elements) instead of sharing the
// deepest cursor, which would make the outer walk skip or revisit elements.
struct ListHeadInf {
    static constexpr int kWalkLevels = 4;

    ListLinkInf head;
    ListLinkInf* last = nullptr;
    ListLinkInf* saved[kWalkLevels] = {};
    int depth = 0;   // open walks, 0..kWalkLevels
    int refused = 0; // refused walks not yet ended

    void init();
    // The element (the link's node) or null.
    void* iterFirst()
    {
        if (depth >= kWalkLevels)
            return refuseWalk();
        ListLinkInf* first = head.next;
        saved[depth++] = first ? first->next : nullptr;
        prefetchSaved();
        return first ? first->node : nullptr;
    }
    void* iterNext()
    {
        if (depth <= 0)
            return nullptr;
        ListLinkInf*& cursor = saved[depth - 1];
        ListLinkInf* current = cursor;
        cursor = current ? current->next : nullptr;
        prefetchSaved();
        return current ? current->node : nullptr;
    }
    // The link the innermost walk returns next (null at its end), for a
    // walker that fetches that element's fields while it works on this one.
    ListLinkInf* upcoming() const { return depth > 0 ? saved[depth - 1] : nullptr; }
    void iterEnd()
    {
        if (refused > 0)
            --refused;
        else if (depth > 0)
            saved[--depth] = nullptr;
    }

private:
    void* refuseWalk();
    // The records of long lists lie far apart in memory: asking for the next
    // link while the caller works on this element hides most of the wait.
    void prefetchSaved() const
    {
        if (ListLinkInf* n = saved[depth - 1])
            __builtin_prefetch(n);
    }
};

// Takes a link out of whatever list holds it and clears it.
void listUnlink(ListLinkInf* link);

// Puts a link first or last in a pooled list.
void listPushFront(ListHeadInf& list, ListLinkInf* link);
void listPushBack(ListHeadInf& list, ListLinkInf* link);

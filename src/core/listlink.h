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
struct ListHeadInf {
    ListLinkInf head;
    ListLinkInf* last = nullptr;
    ListLinkInf* saved[4] = {};
    int depth = 0;

    void init();
};

// Takes a link out of whatever list holds it and clears it.
void listUnlink(ListLinkInf* link);

// Puts a link first or last in a pooled list.
void listPushFront(ListHeadInf& list, ListLinkInf* link);
void listPushBack(ListHeadInf& list, ListLinkInf* link);

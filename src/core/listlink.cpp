#include "core/listlink.h"

void ListHeadInf::init()
{
    head = ListLinkInf{};
    last = nullptr;
    for (ListLinkInf*& s : saved) {
        s = nullptr;
    }
    depth = 0;
}

void listUnlink(ListLinkInf* link)
{
    if (link->list && link->list->last == link) {
        link->list->last = link->prev;
    }
    if (link->next) {
        link->next->prev = link->prev;
    }
    if (link->prev) {
        link->prev->next = link->next;
    }
    link->next = nullptr;
    link->prev = nullptr;
    link->list = nullptr;
}

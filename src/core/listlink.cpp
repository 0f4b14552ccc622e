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

void listPushFront(ListHeadInf& list, ListLinkInf* link)
{
    link->list = &list;
    link->prev = &list.head;
    link->next = list.head.next;
    if (list.head.next)
        list.head.next->prev = link;
    else
        list.last = link;
    list.head.next = link;
}

void listPushBack(ListHeadInf& list, ListLinkInf* link)
{
    ListLinkInf* tail = list.last && list.head.next ? list.last : &list.head;
    link->list = &list;
    link->prev = tail;
    link->next = nullptr;
    tail->next = link;
    list.last = link;
}

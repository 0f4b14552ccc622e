/*
 * Links and unlinks elements of pooled lists while keeping the last pointer and the cursors of
 * open walks right. The head's own link stands before the first element, so the push functions and
 * listUnlink treat it as an ordinary predecessor.
 */
#include "core/listlink.h"

#include "core/log.h"

void ListHeadInf::init()
{
    head = ListLinkInf{};
    last = nullptr;
    for (ListLinkInf*& s : saved) {
        s = nullptr;
    }
    depth = 0;
    refused = 0;
}

void* ListHeadInf::refuseWalk()
{
    static bool logged = false;
    if (!logged) {
        logged = true;
        logPrintf("list walk nested deeper than %d levels refused\r\n", kWalkLevels);
    }
    ++refused;
    return nullptr;
}

void listUnlink(ListLinkInf* link)
{
    // Open walks of the list step past the link before it goes.
    if (ListHeadInf* l = link->list) {
        for (int i = 0; i < l->depth; ++i)
            if (l->saved[i] == link)
                l->saved[i] = link->next;
    }
    // Removing the only element leaves last pointing at the head link, its prev; listPushBack
    // starts from that link too when the list is empty.
    if (link->list && link->list->last == link) {
        link->list->last = link->prev;
    }
    if (link->next) {
        link->next->prev = link->prev;
    }
    if (link->prev) {
        link->prev->next = link->next;
    }
    // Cleared links make a second unlink change nothing.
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

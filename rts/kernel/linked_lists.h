// Doubly linked lists of nodes with `next` and `prev` members and a head
// word. The head may be typed loosely (a `void*` word of the thread area)
// as long as a node pointer can be stored in it.
#pragma once

// Takes a node out of its list; its own links are cleared.
template <typename Head, typename Node>
void list_unlink(Head* head, Node* e)
{
    if (e->prev)
        e->prev->next = e->next;
    else
        *head = e->next;
    if (e->next)
        e->next->prev = e->prev;
    e->next = e->prev = nullptr;
}

// Puts a node at the head of its list.
template <typename Node>
void list_link_head(Node** head, Node* e)
{
    e->prev = nullptr;
    e->next = *head;
    if (*head)
        (*head)->prev = e;
    *head = e;
}

/*
 * Implements a doubly linked list that owns its nodes and their payloads. Appending goes through
 * add_node, which the copying functions also use, so head, tail and count are kept in step in one
 * place. The sort works on bare chains below the header: split halves, merge joins them and
 * repairs the prev links, and sort_list then stores the new ends. Copies are bytewise, so a
 * pointer inside a payload is shared by original and copy.
 */
#include "toolkit/lists/list.h"

#include "toolkit/lists/records.h"
#include "toolkit/math/allocation.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

node* new_node(node* prev, node* next, void* data)
{
    node* n = (node*)allocate_or_exit(sizeof(node), "new_node");
    n->prev = prev;
    n->next = next;
    n->data = data;
    return n;
}

void delete_node(node* n)
{
    if (n == nullptr) return;
    // Only the payload block itself is freed; anything it points to, such as a nested list, must
    // be deleted beforehand.
    free(n->data);
    free(n);
}

node* copy_node(const node* n, size_t size)
{
    if (n == nullptr) return nullptr;
    node* copy = (node*)malloc(sizeof(node));
    // malloc(0) may return null, which the check below would take for a failed allocation, so a
    // size of 0 still asks for one byte. merge_lists and add_list can pass such a size.
    void* data = malloc(size > 0 ? size : 1);
    if (copy == nullptr || data == nullptr)
    {
        perror("copy_node");
        exit(1);
    }
    if (size > 0) memcpy(data, n->data, size);
    copy->prev = n->prev;
    copy->next = n->next;
    copy->data = data;
    return copy;
}

list* new_list(node* head, node* tail, uint64_t count)
{
    list* l = (list*)malloc(sizeof(list));
    if (l == nullptr) exit(1);
    l->head = head;
    l->tail = tail;
    l->count = count;
    return l;
}

void empty_list(list* l)
{
    if (l == nullptr) return;
    while (l->tail != nullptr)
    {
        node* last = l->tail;
        // The tail is moved back before the node is freed, because last->prev cannot be read
        // afterwards.
        l->tail = last->prev;
        if (l->tail != nullptr) l->tail->next = nullptr;
        delete_node(last);
    }
    l->head = nullptr;
    l->count = 0;
}

void delete_list(list* l)
{
    if (l == nullptr) return;
    empty_list(l);
    free(l);
}

// Appends copies of the nodes from first to last (inclusive) after l's tail.
static void append_copies(list* l, const node* first, const node* last, size_t size)
{
    for (const node* n = first; n != nullptr; n = n->next)
    {
        // copy_node hands over the source's links, but add_node overwrites both, so a copy never
        // points into the source list.
        add_node(l, copy_node(n, size));
        // Tested after the append, so last is included, and before n->next is read: when a list is
        // appended to itself, the old tail's next already leads to the first copy.
        if (n == last) break;
    }
}

list* copy_list(const list* l, size_t size)
{
    if (l == nullptr || size == 0) return nullptr;
    list* copy = new_list(nullptr, nullptr, 0);
    append_copies(copy, l->head, l->tail, size);
    return copy;
}

list* merge_lists(const list* a, const list* b, size_t size)
{
    if (a == nullptr || b == nullptr) return nullptr;
    list* merged = new_list(nullptr, nullptr, 0);
    append_copies(merged, a->head, a->tail, size);
    append_copies(merged, b->head, b->tail, size);
    return merged;
}

node* add_node(list* l, node* n)
{
    if (l == nullptr) return nullptr;
    if (n == nullptr) return l->head;
    if (l->tail == nullptr)
    {
        // Both links are reset because the node may bring old ones from another list. For the same
        // reason only a single node can be added: a chain behind n would be cut off.
        n->prev = nullptr;
        n->next = nullptr;
        l->head = n;
        l->tail = n;
        l->count = 1;
        return n;
    }
    n->prev = l->tail;
    n->next = nullptr;
    l->tail->next = n;
    l->tail = n;
    l->count++;
    return n;
}

node* insert_node_last(list* l, node* n)
{
    return add_node(l, n);
}

node* insert_node_first(list* l, node* n)
{
    if (l == nullptr) return nullptr;
    if (n == nullptr) return l->head;
    // An empty list needs its tail set as well, which add_node does.
    if (l->head == nullptr) return add_node(l, n);
    n->prev = nullptr;
    n->next = l->head;
    l->head->prev = n;
    l->head = n;
    l->count++;
    return n;
}

node* insert_node_after(list* l, node* anchor, node* n)
{
    if (l == nullptr) return nullptr;
    if (anchor == nullptr) return l->head;
    if (n == nullptr) return anchor;
    n->prev = anchor;
    // Read anchor->next before it is redirected to n below, or the rest of the list would be lost.
    n->next = anchor->next;
    if (anchor->next != nullptr)
        anchor->next->prev = n;
    else
        l->tail = n;
    anchor->next = n;
    l->count++;
    return n;
}

node* insert_node_before(list* l, node* anchor, node* n)
{
    if (l == nullptr) return nullptr;
    if (anchor == nullptr) return l->head;
    if (n == nullptr) return anchor;
    n->next = anchor;
    n->prev = anchor->prev;
    if (anchor->prev != nullptr)
        anchor->prev->next = n;
    else
        l->head = n;
    anchor->prev = n;
    l->count++;
    return n;
}

node* add_list(list* dst, const list* src, size_t size)
{
    if (dst == nullptr || src == nullptr) return nullptr;
    node* old_tail = dst->tail;
    // The source's last node is fixed before copying, so appending a list to
    // itself copies it once instead of chasing its own copies.
    append_copies(dst, src->head, src->tail, size);
    // With an old tail, its next is the first copy, or still null when src was empty. Appending
    // the list A, B to itself gives A, B, A', B' and returns A'.
    if (old_tail == nullptr) return nullptr;
    return old_tail->next;
}

void move_nodes(list* dst, list* src)
{
    // Moving a list onto itself would tie its tail to its own head and then clear the header, so
    // that case is turned away with the empty source.
    if (dst == nullptr || src == nullptr || dst == src || src->head == nullptr) return;
    if (dst->tail == nullptr)
    {
        dst->head = src->head;
    }
    else
    {
        dst->tail->next = src->head;
        src->head->prev = dst->tail;
    }
    dst->tail = src->tail;
    dst->count += src->count;
    // Clearing the header leaves dst as the sole owner of the nodes; the src header itself remains
    // for the caller to delete.
    src->head = nullptr;
    src->tail = nullptr;
    src->count = 0;
}

void remove_node(list* l, node* n)
{
    if (l == nullptr || n == nullptr) return;
    // The neighbours, or the header at either end, are joined around n. Since n keeps its own
    // links, a loop can still step on through n->next after the removal.
    if (n->prev != nullptr)
        n->prev->next = n->next;
    else
        l->head = n->next;
    if (n->next != nullptr)
        n->next->prev = n->prev;
    else
        l->tail = n->prev;
    l->count--;
}

node* find_node_after(const list* l, const node* n)
{
    if (l == nullptr) return nullptr;
    if (n == nullptr) return l->head;
    for (node* i = l->head; i != nullptr; i = i->next)
    {
        // Nodes are matched by address, not by payload, so the search takes time linear in the
        // list's length.
        if (i == n) return i->next;
    }
    return nullptr;
}

node* find_node_before(const list* l, const node* n)
{
    if (l == nullptr) return nullptr;
    if (n == nullptr) return l->head;
    for (node* i = l->tail; i != nullptr; i = i->prev)
    {
        if (i == n) return i->prev;
    }
    return nullptr;
}

node* find_node_first(const list* l)
{
    if (l == nullptr || l->tail == nullptr) return nullptr;
    node* n = l->tail;
    while (n->prev != nullptr)
        n = n->prev;
    return n;
}

node* find_node_last(const list* l)
{
    if (l == nullptr || l->head == nullptr) return nullptr;
    node* n = l->head;
    while (n->next != nullptr)
        n = n->next;
    return n;
}

// The last node of the first half of a chain, which keeps ceil(n / 2) nodes.
static node* middle(node* first)
{
    // fast advances two nodes for each step of slow. With five nodes slow goes 1, 2, 3 while fast
    // goes 2, 4, end, so three stay in the first half; with four nodes slow stops at 2.
    node* slow = first;
    node* fast = first->next;
    while (fast != nullptr)
    {
        fast = fast->next;
        if (fast != nullptr)
        {
            slow = slow->next;
            fast = fast->next;
        }
    }
    return slow;
}

node* split(node* first)
{
    if (first == nullptr) return nullptr;
    node* last_of_first_half = middle(first);
    node* second = last_of_first_half->next;
    // Ends the first half. The second half's first node still has its old prev, which merge
    // replaces.
    last_of_first_half->next = nullptr;
    return second;
}

node* merge(node* a, node* b, comparator compare)
{
    if (a == nullptr) return b;
    if (b == nullptr) return a;
    node* first = nullptr;
    node* last = nullptr;
    while (a != nullptr && b != nullptr)
    {
        node* taken;
        // A tie falls to the else branch and takes from b, so equal payloads swap order: 5 from a
        // and 5' from b come out as 5', 5.
        if (compare(a->data, b->data) < 0)
        {
            taken = a;
            a = a->next;
        }
        else
        {
            taken = b;
            b = b->next;
        }
        taken->prev = last;
        if (last == nullptr)
            first = taken;
        else
            last->next = taken;
        last = taken;
    }
    node* rest = a != nullptr ? a : b;
    // Both chains were non-empty at the start, so last is set, and the loop ends with exactly one
    // of them used up. The remainder is already sorted and linked, so only its first node needs a
    // new prev.
    last->next = rest;
    rest->prev = last;
    return first;
}

node* merge_sort(node* first, comparator compare)
{
    if (first == nullptr || first->next == nullptr) return first;
    node* second = split(first);
    // split has already cut the chain, so first now ends with its half. The halving keeps the
    // recursion shallow: about ten levels for 1000 nodes.
    return merge(merge_sort(first, compare), merge_sort(second, compare), compare);
}

bool sort_list(list* l, comparator compare)
{
    if (l == nullptr) return false;
    l->head = merge_sort(l->head, compare);
    // merge_sort returns only the first node, so the tail is found by walking from the new head;
    // an empty list gets null for both.
    l->tail = find_node_last(l);
    return true;
}

int32_t compare_int(const void* a, const void* b)
{
    const uint32_t first = (uint32_t) * (const int32_t*)a;
    const uint32_t second = (uint32_t) * (const int32_t*)b;
    return (int32_t)(first - second);
}

int32_t compare_time(const void* a, const void* b)
{
    return compare_int(a, b);
}

// 1, -1 or 0 for a positive, negative, or zero or NaN difference.
static int32_t sign_of(float difference)
{
    // Converting the difference to an integer instead would truncate 0.4 to 0 and report a tie.
    if (difference > 0.0f) return 1;
    if (difference < 0.0f) return -1;
    return 0;
}

int32_t compare_events(const void* a, const void* b)
{
    const event* x = (const event*)a;
    const event* y = (const event*)b;
    const float time = x->time - y->time;
    // A NaN difference also counts as unequal to 0, so it returns 0 here without looking at the
    // types.
    if (time != 0.0f) return sign_of(time);
    return sign_of((float)x->type - (float)y->type);
}

int32_t compare_notes(const void* a, const void* b)
{
    const note* x = (const note*)a;
    const note* y = (const note*)b;
    const float onset = x->onset - y->onset;
    if (onset != 0.0f) return sign_of(onset);
    // The operands are swapped to sort descending: for durations 500 and 200 the difference is
    // -300, so the longer note comes first.
    const float duration = y->duration - x->duration;
    if (duration != 0.0f) return sign_of(duration);
    const float pitch = (float)x->note - (float)y->note;
    if (pitch != 0.0f) return sign_of(pitch);
    return sign_of(y->amplitude - x->amplitude);
}

/* The library's container: a doubly linked list of heap records.
   A list owns its nodes and a node owns its payload, a single malloc block
   that deleting frees with free(). The list keeps no payload size: copying
   operations take it from the caller in bytes. A list has no lock and is used
   by one thread at a time. Nothing here prints; a failed allocation of a node
   or payload copy reports with perror and exits with status 1, a failed list
   header exits with status 1 silently. Anchor nodes passed with a list must
   belong to that list (not verified). Sorting and relinking never allocate;
   the constructors and copies do, so they are not for the audio thread. */
#ifndef VIMBREL_TOOLKIT_LISTS_LIST_H
#define VIMBREL_TOOLKIT_LISTS_LIST_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct node node;
struct node
{
    node* prev; /* null at the head */
    node* next; /* null at the tail */
    void* data; /* owned payload */
};

/* head, tail and count are null or zero together. */
typedef struct list list;
struct list
{
    node* head;
    node* tail;
    uint64_t count;
};

/* Three-way comparison of two payloads: negative, zero or positive as the
   first orders before, equal to or after the second. */
typedef int32_t (*comparator)(const void* a, const void* b);

/* Construction and destruction. */

/* A node with the given links and payload (which it then owns). */
node* new_node(node* prev, node* next, void* data);
/* Frees the payload, then the node, without unlinking it; null is ignored. */
void delete_node(node* n);
/* A node with n's links (for the caller to relink) and a fresh copy of size
   bytes of n's payload; null for a null n. */
node* copy_node(const node* n, size_t size);
/* A list header with the given fields (callers pass null, null, 0). */
list* new_list(node* head, node* tail, uint64_t count);
/* Unlinks and frees every node and payload, tail first; the header stays,
   empty. Null is ignored. */
void empty_list(list* l);
/* empty_list, then frees the header; null is ignored. */
void delete_list(list* l);
/* A new list with a copy of every node of l in order; null when l is null or
   size is 0. */
list* copy_list(const list* l, size_t size);
/* A new list with copies of a's nodes followed by copies of b's (nothing is
   compared); null when either is null. */
list* merge_lists(const list* a, const list* b, size_t size);

/* Insertion: each returns the node it linked in. A null list gives null; a
   null node returns the head (for after/before: a null anchor returns the
   head, a null node the anchor) and changes nothing. */

/* Appends n after the tail. */
node* add_node(list* l, node* n);
/* The same as add_node. */
node* insert_node_last(list* l, node* n);
/* Links n in front of the head. */
node* insert_node_first(list* l, node* n);
/* Links n directly after anchor (n becomes the tail after the tail). */
node* insert_node_after(list* l, node* anchor, node* n);
/* Links n directly before anchor (n becomes the head before the head). */
node* insert_node_before(list* l, node* anchor, node* n);
/* Appends a copy of every node of src (as it was at the call, so dst may be
   src) after dst's tail; returns the first appended copy when dst had a tail
   before the call, else null; null when either list is null. */
node* add_list(list* dst, const list* src, size_t size);
/* Moves every node of src, in order, to the end of dst without copying and
   leaves src empty; nothing happens when either is null, src is empty or
   dst is src. */
void move_nodes(list* dst, list* src);

/* Removal and search. */

/* Unlinks n and decrements the count; n keeps its payload and its own links
   and is not freed. Nothing happens when either argument is null. */
void remove_node(list* l, node* n);
/* n's successor when walking from the head finds n, else null; the head for a
   null n; null for a null or empty list. */
node* find_node_after(const list* l, const node* n);
/* n's predecessor when walking back from the tail finds n, else null; the
   head for a null n; null for a null list. */
node* find_node_before(const list* l, const node* n);
/* The node without predecessor, walking back from the tail; null for a null
   or empty list. */
node* find_node_first(const list* l);
/* The node without successor, walking from the head; null for a null or
   empty list. */
node* find_node_last(const list* l);

/* Sorting. Payloads that compare equal come out in the reverse of their order
   before the sort (the second run's element is taken first). */

/* Cuts a chain after its first ceil(n / 2) nodes and returns the first node
   of the second half (null for a chain of one or a null first). */
node* split(node* first);
/* Merges two sorted chains into one and returns its first node; a comes first
   only when compare(a, b) < 0. Iterative, so any length is safe. */
node* merge(node* a, node* b, comparator compare);
/* Sorts a chain by its next links and returns the new first node; the list
   header is not touched. */
node* merge_sort(node* first, comparator compare);
/* Sorts the list, stores its new head and tail; false for a null list. */
bool sort_list(list* l, comparator compare);

/* Comparators. */

/* Records whose first field is a signed 32-bit integer: the wrapping 32-bit
   difference first - second. */
int32_t compare_int(const void* a, const void* b);
/* The same computation as compare_int. */
int32_t compare_time(const void* a, const void* b);
/* event records: time ascending, then event type ascending (a note-off sorts
   before a note-on at the same time). */
int32_t compare_events(const void* a, const void* b);
/* note records: onset ascending, duration descending, MIDI note ascending,
   amplitude descending. */
int32_t compare_notes(const void* a, const void* b);

#ifdef __cplusplus
}
#endif

#endif

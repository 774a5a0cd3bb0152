/*
 * Checks the doubly linked list (sorting, splitting, merging, copying, moving, inserting,
 * removing, searching) and the comparators that order its payloads. The list tests mostly build
 * input with keyed_list, whose ids record each node's starting position, run an operation, then
 * read the result back with keys_of or ids_of. Those two follow next links alone, so well_formed
 * is called beside them to check prev links, tail and count. A list owns its nodes and their
 * payloads: tests finish with delete_list, while nodes outside a list go one by one through
 * delete_node.
 */
#include "toolkit/lists/list.h"
#include "toolkit/lists/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
// A payload that sorts by its first field (compare_int) and remembers where it
// came from, so the tie order can be checked.
struct keyed
{
    // This has to stay the first field: the comparator gets a pointer to the payload and reads the
    // int32_t at its start.
    int32_t key;
    // The comparator doesn't look at this, so nodes with equal keys can still be told apart after
    // a sort.
    int32_t id;
};

// The payload is a malloc block of its own that belongs to the node from here on; deleting the
// node releases both.
node* keyed_node(int32_t key, int32_t id)
{
    keyed* payload = (keyed*)malloc(sizeof(keyed));
    payload->key = key;
    payload->id = id;
    return new_node(nullptr, nullptr, payload);
}

// Ids count up from 0 in input order, so {4, 4, 4, 4} gets ids 0, 1, 2, 3 and any reordering of
// the ties shows.
list* keyed_list(const std::vector<int32_t>& keys)
{
    list* l = new_list(nullptr, nullptr, 0);
    for (size_t i = 0; i < keys.size(); i++)
        add_node(l, keyed_node(keys[i], (int32_t)i));
    return l;
}

const keyed& payload_of(const node* n)
{
    return *(const keyed*)n->data;
}

std::vector<int32_t> keys_of(const list* l)
{
    std::vector<int32_t> keys;
    for (const node* n = l->head; n != nullptr; n = n->next)
        keys.push_back(payload_of(n).key);
    return keys;
}

// Takes a node and not a list, so it can also walk a bare chain, such as the second half that
// split returns without a header.
std::vector<int32_t> ids_of(const node* first)
{
    std::vector<int32_t> ids;
    for (const node* n = first; n != nullptr; n = n->next)
        ids.push_back(payload_of(n).id);
    return ids;
}

// Head, tail, both directions of links and the count agree.
::testing::AssertionResult well_formed(const list* l)
{
    // If one of the three says empty, all three must. Returning here also keeps the code below
    // from reading through a null head or tail.
    if (l->head == nullptr || l->tail == nullptr || l->count == 0)
    {
        if (l->head == nullptr && l->tail == nullptr && l->count == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "head, tail and count disagree on emptiness";
    }
    if (l->head->prev != nullptr || l->tail->next != nullptr)
        return ::testing::AssertionFailure() << "head has a prev or tail has a next";
    uint64_t count = 0;
    const node* previous = nullptr;
    for (const node* n = l->head; n != nullptr; n = n->next)
    {
        if (n->prev != previous)
            return ::testing::AssertionFailure() << "prev link broken at node " << count;
        previous = n;
        // The walk is bounded by count, so a chain that runs on past it is reported instead of
        // followed.
        if (++count > l->count)
            return ::testing::AssertionFailure() << "more nodes than count " << l->count;
    }
    // The links and the count can be right while the tail still names an older last node, for
    // example after a sort that relinked the nodes.
    if (previous != l->tail)
        return ::testing::AssertionFailure() << "walking next does not end at the tail";
    // Too many nodes has already returned above, so a mismatch here means that the chain ends
    // early.
    if (count != l->count)
        return ::testing::AssertionFailure() << count << " nodes, count " << l->count;
    return ::testing::AssertionSuccess();
}

TEST(List, SortOrdersByComparatorAndKeepsLinks)
{
    list* l = keyed_list({3, 1, 2});
    ASSERT_TRUE(sort_list(l, compare_int));
    EXPECT_EQ(keys_of(l), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(well_formed(l));
    // Key 3 began at the head, so the header's tail has to be updated along with the links.
    EXPECT_EQ(payload_of(l->tail).key, 3);
    delete_list(l);

    EXPECT_FALSE(sort_list(nullptr, compare_int));
    list* empty = new_list(nullptr, nullptr, 0);
    // An empty list counts as sorted and gives true; just the null list above gives false.
    EXPECT_TRUE(sort_list(empty, compare_int));
    EXPECT_TRUE(well_formed(empty));
    delete_list(empty);
}

TEST(List, SortOfEqualPayloadsReversesThem)
{
    // Halving gives ids {0, 1} and {2, 3}. Taking ties from the second run turns them into {1, 0}
    // and {3, 2}, and then into {3, 2, 1, 0}.
    list* l = keyed_list({4, 4, 4, 4});
    sort_list(l, compare_int);
    EXPECT_EQ(ids_of(l->head), (std::vector<int32_t>{3, 2, 1, 0}));
    EXPECT_TRUE(well_formed(l));
    delete_list(l);
}

// The tie rule, made independent of the merge: equal payloads come out in the
// reverse of their input order, which is std::stable_sort of the reversed input.
TEST(List, MergeSortMatchesStableSortOfTheReversedInput)
{
    // The fixed seed gives the same keys on each run, so a failing size can be reproduced.
    std::mt19937 random(12345);
    for (int32_t size : {0, 1, 2, 3, 5, 8, 13, 64, 100, 257, 1000, 4099})
    {
        // One distinct key makes the whole list a single tie, which must come out fully reversed;
        // 50 keys over 4099 nodes still leave about 82 nodes to a key.
        for (int32_t distinct : {1, 3, 50})
        {
            // Both bounds are inclusive, hence distinct - 1.
            std::uniform_int_distribution<int32_t> key(0, distinct - 1);
            std::vector<int32_t> keys(size);
            for (int32_t& k : keys)
                k = key(random);

            std::vector<keyed> expected;
            // Filling from the back puts ties in reverse order before the stable sort, which then
            // keeps them so. Keys {2, 1, 2} enter as ids 2, 1, 0 and come out as 1, 2, 0.
            for (int32_t i = size - 1; i >= 0; i--)
                expected.push_back({keys[i], i});
            std::stable_sort(expected.begin(), expected.end(),
                             [](const keyed& a, const keyed& b) { return a.key < b.key; });

            list* l = keyed_list(keys);
            sort_list(l, compare_int);
            ASSERT_TRUE(well_formed(l)) << "size " << size;
            std::vector<int32_t> expected_ids;
            for (const keyed& k : expected)
                expected_ids.push_back(k.id);
            EXPECT_EQ(ids_of(l->head), expected_ids) << "size " << size << " keys " << distinct;
            delete_list(l);
        }
    }
}

// Long chains, as long files give: a recursive merge would exhaust the stack.
TEST(List, MergeOfLongChainsDoesNotRecursePerElement)
{
    const int32_t half = 1000000;
    list* evens = new_list(nullptr, nullptr, 0);
    list* odds = new_list(nullptr, nullptr, 0);
    for (int32_t i = 0; i < half; i++)
    {
        add_node(evens, keyed_node(2 * i, 0));
        add_node(odds, keyed_node(2 * i + 1, 1));
    }
    // merge relinks the existing nodes and knows nothing of list headers, so from here the heads,
    // tails and counts in evens and odds no longer describe their lists.
    node* merged = merge(evens->head, odds->head, compare_int);
    // The header is made by hand. The largest key, 1999999, was the last of the odds, so that node
    // must end the merged chain.
    list result = {merged, odds->tail, 2 * (uint64_t)half};
    EXPECT_TRUE(well_formed(&result));
    int32_t expected = 0;
    bool in_order = true;
    // The && stops expected from advancing after the first mismatch, so its final value of 2000000
    // also shows that the whole chain was walked in order.
    for (const node* n = merged; n != nullptr; n = n->next)
        in_order = in_order && payload_of(n).key == expected++;
    EXPECT_TRUE(in_order);
    EXPECT_EQ(expected, 2 * half);
    // Only the two headers are freed. delete_list would also free nodes that now belong to result.
    free(evens);
    free(odds);
    // result is a local variable, so its nodes are emptied out and the header itself isn't freed.
    empty_list(&result);

    list* reversed = new_list(nullptr, nullptr, 0);
    // Inserting at the front gives descending keys, 1999999 down to 0, so the sort has to move the
    // nodes from one end to the other.
    for (int32_t i = 0; i < 2 * half; i++)
        insert_node_first(reversed, keyed_node(i, i));
    sort_list(reversed, compare_int);
    EXPECT_TRUE(well_formed(reversed));
    EXPECT_EQ(payload_of(reversed->head).key, 0);
    EXPECT_EQ(payload_of(reversed->tail).key, 2 * half - 1);
    delete_list(reversed);
}

TEST(List, MergeTakesTheSecondRunOnTies)
{
    node* a = keyed_node(1, 0);
    node* b = keyed_node(1, 1);
    // With equal keys the second argument leads, although a was passed first. This is the rule
    // that makes sort_list reverse ties.
    node* first = merge(a, b, compare_int);
    EXPECT_EQ(first, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->prev, b);
    EXPECT_EQ(b->prev, nullptr);
    EXPECT_EQ(merge(nullptr, a, compare_int), a);
    EXPECT_EQ(merge(a, nullptr, compare_int), a);
    // These nodes never had a list, so each is deleted by itself.
    delete_node(a);
    delete_node(b);
}

TEST(List, SplitKeepsTheLargerHalfFirst)
{
    struct
    {
        // The first half is the size divided by two and rounded up: 9 nodes split into 5 and 4,
        // and a single node leaves no second half.
        int32_t size;
        int32_t first_half;
    } cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {9, 5}};
    for (const auto& c : cases)
    {
        list* l = keyed_list(std::vector<int32_t>(c.size, 0));
        // split cuts the next link between the halves but leaves the second half's prev in place,
        // which the rejoin below uses to find the end of the first half.
        node* second = split(l->head);
        EXPECT_EQ((int32_t)ids_of(l->head).size(), c.first_half) << "size " << c.size;
        if (c.first_half == c.size)
        {
            EXPECT_EQ(second, nullptr);
        }
        else
        {
            ASSERT_NE(second, nullptr);
            // Ids are starting positions, so the first node of the second half carries the length
            // of the first half as its id.
            EXPECT_EQ(payload_of(second).id, c.first_half);
            EXPECT_EQ((int32_t)ids_of(second).size(), c.size - c.first_half);
            // Rejoin so the list can be deleted whole.
            second->prev->next = second;
        }
        delete_list(l);
    }
    EXPECT_EQ(split(nullptr), nullptr);
}

TEST(List, CopiesDuplicatePayloads)
{
    list* source = keyed_list({7, 8, 9});
    list* copy = copy_list(source, sizeof(keyed));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(well_formed(copy));
    EXPECT_EQ(keys_of(copy), keys_of(source));
    EXPECT_NE(copy->head->data, source->head->data);

    list* empty = new_list(nullptr, nullptr, 0);
    list* empty_copy = copy_list(empty, sizeof(keyed));
    ASSERT_NE(empty_copy, nullptr);
    EXPECT_TRUE(well_formed(empty_copy));
    EXPECT_EQ(empty_copy->count, 0u);
    // A payload size of zero is refused even for a valid list, while an empty list above gives an
    // empty copy and not null.
    EXPECT_EQ(copy_list(source, 0), nullptr);
    EXPECT_EQ(copy_list(nullptr, sizeof(keyed)), nullptr);

    // Unlike merge, merge_lists doesn't compare keys: it joins copies of the two lists end to end.
    // Both inputs stay intact and are deleted separately below.
    list* merged = merge_lists(source, copy, sizeof(keyed));
    EXPECT_TRUE(well_formed(merged));
    EXPECT_EQ(keys_of(merged), (std::vector<int32_t>{7, 8, 9, 7, 8, 9}));
    EXPECT_EQ(merge_lists(source, nullptr, sizeof(keyed)), nullptr);
    EXPECT_EQ(merge_lists(nullptr, source, sizeof(keyed)), nullptr);

    // A copied node keeps the original's prev and next, though its neighbours don't point back to
    // it. It isn't part of the source list and has to be deleted alone.
    node* single = copy_node(source->head, sizeof(keyed));
    EXPECT_EQ(single->prev, source->head->prev);
    EXPECT_EQ(single->next, source->head->next);
    EXPECT_EQ(payload_of(single).key, 7);
    delete_node(single);
    EXPECT_EQ(copy_node(nullptr, sizeof(keyed)), nullptr);

    for (list* l : {source, copy, empty, empty_copy, merged})
        delete_list(l);
}

TEST(List, AddListAppendsCopies)
{
    list* dst = keyed_list({1});
    list* src = keyed_list({2, 3});
    // The result is the first appended copy, the node with key 2, and not the head of dst.
    node* first_copy = add_list(dst, src, sizeof(keyed));
    ASSERT_NE(first_copy, nullptr);
    EXPECT_EQ(payload_of(first_copy).key, 2);
    EXPECT_EQ(keys_of(dst), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(well_formed(dst));
    EXPECT_EQ(keys_of(src), (std::vector<int32_t>{2, 3}));

    // Into an empty list the copies are appended but the result is null.
    list* empty = new_list(nullptr, nullptr, 0);
    // Null here doesn't mean that nothing was appended, so a caller can't tell this case from a
    // null argument by the result alone.
    EXPECT_EQ(add_list(empty, src, sizeof(keyed)), nullptr);
    EXPECT_EQ(keys_of(empty), (std::vector<int32_t>{2, 3}));

    // A list appended to itself is copied once.
    node* self = add_list(src, src, sizeof(keyed));
    // The copying has to end at the node that was last on entry. Following next until null would
    // keep meeting the copies just appended.
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(keys_of(src), (std::vector<int32_t>{2, 3, 2, 3}));
    EXPECT_TRUE(well_formed(src));

    EXPECT_EQ(add_list(nullptr, src, sizeof(keyed)), nullptr);
    EXPECT_EQ(add_list(dst, nullptr, sizeof(keyed)), nullptr);
    for (list* l : {dst, src, empty})
        delete_list(l);
}

TEST(List, MoveNodesRelinksWithoutCopying)
{
    list* dst = keyed_list({1});
    list* src = keyed_list({2, 3});
    // Kept from before the move: finding the same address in dst shows that the node was relinked
    // and its payload not duplicated.
    void* moved_payload = src->head->data;
    move_nodes(dst, src);
    EXPECT_EQ(keys_of(dst), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(well_formed(dst));
    EXPECT_EQ(dst->head->next->data, moved_payload);
    // The source header stays valid but empty, so the caller still deletes it and the moved nodes
    // aren't freed twice.
    EXPECT_TRUE(well_formed(src));
    EXPECT_EQ(src->count, 0u);

    list* empty = new_list(nullptr, nullptr, 0);
    move_nodes(empty, dst);
    EXPECT_EQ(keys_of(empty), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(well_formed(dst));

    // Moving a list into itself must leave it alone; joining its tail to its own head would close
    // the chain into a ring.
    move_nodes(empty, empty);
    EXPECT_EQ(keys_of(empty), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(well_formed(empty));
    move_nodes(empty, nullptr);
    move_nodes(nullptr, empty);
    EXPECT_EQ(empty->count, 3u);
    for (list* l : {dst, src, empty})
        delete_list(l);
}

TEST(List, InsertionAtEachEnd)
{
    list* l = new_list(nullptr, nullptr, 0);
    // The first node of an empty list has to become head and tail at once.
    node* only = insert_node_first(l, keyed_node(5, 0));
    EXPECT_EQ(l->head, only);
    EXPECT_EQ(l->tail, only);
    EXPECT_TRUE(well_formed(l));

    // Inserting after the tail or before the head must move that end of the header, unlike the two
    // inserts around only further down.
    node* after_tail = insert_node_after(l, l->tail, keyed_node(6, 1));
    EXPECT_EQ(l->tail, after_tail);
    node* before_head = insert_node_before(l, l->head, keyed_node(4, 2));
    EXPECT_EQ(l->head, before_head);
    insert_node_after(l, only, keyed_node(55, 3));
    insert_node_before(l, only, keyed_node(45, 4));
    insert_node_first(l, keyed_node(3, 5));
    insert_node_last(l, keyed_node(7, 6));
    // The order builds up as 5; 5 6; 4 5 6; 4 5 55 6; 4 45 5 55 6; then 3 goes in front and 7 at
    // the end.
    EXPECT_EQ(keys_of(l), (std::vector<int32_t>{3, 4, 45, 5, 55, 6, 7}));
    EXPECT_TRUE(well_formed(l));

    // Null arguments change nothing.
    EXPECT_EQ(add_node(nullptr, only), nullptr);
    // The results differ by what is missing: a null list gives null, a null reference node gives
    // the head, and a null new node gives the reference node, or the head where the call takes no
    // reference.
    EXPECT_EQ(add_node(l, nullptr), l->head);
    EXPECT_EQ(insert_node_last(l, nullptr), l->head);
    EXPECT_EQ(insert_node_first(l, nullptr), l->head);
    EXPECT_EQ(insert_node_first(nullptr, only), nullptr);
    EXPECT_EQ(insert_node_after(nullptr, only, only), nullptr);
    EXPECT_EQ(insert_node_after(l, nullptr, only), l->head);
    EXPECT_EQ(insert_node_after(l, only, nullptr), only);
    EXPECT_EQ(insert_node_before(nullptr, only, only), nullptr);
    EXPECT_EQ(insert_node_before(l, nullptr, only), l->head);
    EXPECT_EQ(insert_node_before(l, only, nullptr), only);
    // only is already linked in l, so a call above that did insert it would show up here as a
    // wrong count or broken links.
    EXPECT_EQ(l->count, 7u);
    EXPECT_TRUE(well_formed(l));
    delete_list(l);
}

TEST(List, RemoveNodeUnlinksWithoutFreeing)
{
    list* single = keyed_list({1});
    node* n = single->head;
    remove_node(single, n);
    EXPECT_TRUE(well_formed(single));
    EXPECT_EQ(single->count, 0u);
    EXPECT_EQ(payload_of(n).key, 1);
    delete_node(n);
    delete_list(single);

    list* l = keyed_list({1, 2, 3, 4});
    // The order covers each position: 3 leaves from the middle of 1 2 3 4, then 1 is the head of 1
    // 2 4, then 4 is the tail of 2 4.
    for (int32_t key : {3, 1, 4})
    {
        node* target = l->head;
        // There is no end test, so the key has to be in the list.
        while (payload_of(target).key != key)
            target = target->next;
        // A removed node keeps its next pointer, so a loop can unlink the current node and still
        // step on, as long as it does so before deleting it.
        node* old_next = target->next;
        remove_node(l, target);
        EXPECT_TRUE(well_formed(l));
        EXPECT_EQ(target->next, old_next);
        delete_node(target);
    }
    EXPECT_EQ(keys_of(l), (std::vector<int32_t>{2}));
    remove_node(l, nullptr);
    remove_node(nullptr, l->head);
    EXPECT_EQ(l->count, 1u);
    delete_list(l);
}

TEST(List, Searches)
{
    list* l = keyed_list({1, 2, 3});
    node* middle = l->head->next;
    EXPECT_EQ(find_node_after(l, middle), l->tail);
    EXPECT_EQ(find_node_after(l, l->tail), nullptr);
    // A null reference gives the head in both directions, for find_node_before as well.
    EXPECT_EQ(find_node_after(l, nullptr), l->head);
    EXPECT_EQ(find_node_before(l, middle), l->head);
    EXPECT_EQ(find_node_before(l, l->head), nullptr);
    EXPECT_EQ(find_node_before(l, nullptr), l->head);
    EXPECT_EQ(find_node_first(l), l->head);
    EXPECT_EQ(find_node_last(l), l->tail);

    // A node that isn't in the list gives null from either search.
    node* stranger = keyed_node(9, 9);
    EXPECT_EQ(find_node_after(l, stranger), nullptr);
    EXPECT_EQ(find_node_before(l, stranger), nullptr);
    delete_node(stranger);

    list* empty = new_list(nullptr, nullptr, 0);
    // middle does have a next node, but in l. The null result shows that the search goes by the
    // list it is given and not by the node's own link.
    EXPECT_EQ(find_node_after(empty, middle), nullptr);
    EXPECT_EQ(find_node_first(empty), nullptr);
    EXPECT_EQ(find_node_last(empty), nullptr);
    EXPECT_EQ(find_node_after(nullptr, middle), nullptr);
    EXPECT_EQ(find_node_before(nullptr, middle), nullptr);
    EXPECT_EQ(find_node_first(nullptr), nullptr);
    EXPECT_EQ(find_node_last(nullptr), nullptr);
    delete_list(empty);
    delete_list(l);
}

TEST(List, EmptyingKeepsTheHeader)
{
    list* l = keyed_list({1, 2, 3});
    empty_list(l);
    EXPECT_TRUE(well_formed(l));
    EXPECT_EQ(l->count, 0u);
    // The header must be fully reset by the emptying, or this append would link to a freed tail.
    add_node(l, keyed_node(4, 0));
    EXPECT_EQ(keys_of(l), (std::vector<int32_t>{4}));
    delete_list(l);
    empty_list(nullptr);
    delete_list(nullptr);
    delete_node(nullptr);
}

// The wrapping 32-bit difference, computed without signed overflow.
TEST(ListComparators, CompareIntWrapsLikeA32BitDifference)
{
    // For example INT32_MAX - (-1) is 2^31, which wraps to INT32_MIN. The sign therefore gives the
    // true order only for keys less than 2^31 apart.
    struct
    {
        int32_t a, b, expected;
    } cases[] = {
        {5, 3, 2},
        {3, 5, -2},
        {7, 7, 0},
        {INT32_MAX, -1, INT32_MIN},
        {INT32_MIN, 1, INT32_MAX},
        {0, INT32_MIN, INT32_MIN},
        {INT32_MIN, INT32_MIN, 0},
        {-2, INT32_MAX, INT32_MAX},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(compare_int(&c.a, &c.b), c.expected) << c.a << " - " << c.b;
        // compare_time reads the same int32_t and is held to the same results.
        EXPECT_EQ(compare_time(&c.a, &c.b), c.expected) << c.a << " - " << c.b;
    }
}

TEST(ListComparators, CompareEvents)
{
    const float nan = std::nanf("");
    struct
    {
        // Time decides first, and type counts only at equal times, where a note-off sorts before a
        // note-on. The last two values never count: 60 against 72 at the same time and type gives
        // 0.
        event a, b;
        int32_t expected;
    } cases[] = {
        {{EVENT_NOTE_ON, 10, 60, 1}, {EVENT_NOTE_ON, 20, 60, 1}, -1},
        {{EVENT_NOTE_ON, 20, 60, 1}, {EVENT_NOTE_OFF, 10, 60, 1}, 1},
        {{EVENT_NOTE_OFF, 10, 60, 1}, {EVENT_NOTE_ON, 10, 62, 1}, -1},
        {{EVENT_NOTE_ON, 10, 60, 1}, {EVENT_NOTE_OFF, 10, 60, 1}, 1},
        {{EVENT_NOTE_ON, 10, 60, 1}, {EVENT_NOTE_ON, 10, 72, 0.5f}, 0},
        {{EVENT_NOTE_ON, nan, 60, 1}, {EVENT_NOTE_OFF, 10, 60, 1}, 0},
    };
    // In the NaN row the times are neither ordered nor equal, so the result is 0 and the type
    // isn't consulted; at equal times the same two types give 1.
    for (const auto& c : cases)
        EXPECT_EQ(compare_events(&c.a, &c.b), c.expected)
            << c.a.time << "/" << c.a.type << " vs " << c.b.time << "/" << c.b.type;
}

TEST(ListComparators, CompareNotes)
{
    struct
    {
        note a, b;
        // Smaller first and third values sort first, but larger second and fourth ones do. In the
        // last row the NaN length gives 0 before the third values, 60 and 48, are compared.
        int32_t expected;
    } cases[] = {
        {{100, 50, 60, 1}, {200, 50, 60, 1}, -1},
        {{100, 80, 60, 1}, {100, 50, 60, 1}, -1}, // the longer note first
        {{100, 50, 64, 1}, {100, 50, 60, 1}, 1},
        {{100, 50, 60, 0.9f}, {100, 50, 60, 0.5f}, -1}, // the louder note first
        {{100, 50, 60, 0.5f}, {100, 50, 60, 0.5f}, 0},
        {{100, 50, 60, 0.5f}, {100, std::nanf(""), 48, 0.5f}, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(compare_notes(&c.a, &c.b), c.expected);
        // Swapping the arguments must negate the result, as a sort needs; the two rows that expect
        // 0 must give 0 both ways.
        EXPECT_EQ(compare_notes(&c.b, &c.a), -c.expected);
    }
}
} // namespace

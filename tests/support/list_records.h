// Lists of records in the recognizer tests: a list's records copied out in
// order, and a list of key sections built from a table.
#ifndef SANGVIK_TESTS_SUPPORT_LIST_RECORDS_H
#define SANGVIK_TESTS_SUPPORT_LIST_RECORDS_H

#include "toolkit/lists/analysis_records.h"
#include "toolkit/lists/list.h"

#include <vector>

// Copies of the list's records, head first; each node's data is a Record.
template <typename Record> std::vector<Record> records_of(const list* l)
{
    std::vector<Record> out;
    for (const node* n = l->head; n != nullptr; n = n->next)
        out.push_back(*static_cast<const Record*>(n->data));
    return out;
}

// A new list holding a copy of each section, in order; the caller deletes it.
inline list* section_list(const std::vector<key_section>& sections)
{
    list* l = new_list(nullptr, nullptr, 0);
    for (const key_section& s : sections)
        add_section(l, &s);
    return l;
}

#endif

#include "toolkit/lists/analysis_records.h"

#include "toolkit/math/allocation.h"

#include <string.h>

namespace
{

template <typename Record> Record* append_copy(list* l, const Record* record, const char* name)
{
    if (l == nullptr || record == nullptr) return nullptr;
    Record* payload = static_cast<Record*>(allocate_or_exit(sizeof(Record), name));
    memcpy(payload, record, sizeof(Record));
    add_node(l, new_node(nullptr, nullptr, payload));
    return payload;
}

} // namespace

beat* add_beat(list* l, const beat* record)
{
    return append_copy(l, record, "add_beat");
}

recognized_note* add_note(list* l, const recognized_note* record)
{
    return append_copy(l, record, "add_note");
}

chord* add_chord(list* l, const chord* record)
{
    return append_copy(l, record, "add_chord");
}

key_section* add_section(list* l, const key_section* record)
{
    return append_copy(l, record, "add_section");
}

/*
 * Builds an entry's dotted name from list, index and field and searches the text afresh on each
 * call, so moving the cursor just changes a counter.
 */
#include "online/service/ListCursor.h"

#include "core/Format.h"
#include "net/socket/Socket.h"
#include "net/socket/TagField.h"

namespace Zorv {

ListCursor::ListCursor(const char* text, const char* list) : text_(text) {
    CopyTextBounded(list_, list, sizeof(list_));
}

const char* ListCursor::Find(const char* field) const {
    char name[kMaxName];
    if (BoundedFormat(name, sizeof(name), "%s.%i.%s", list_, index_, field) == 0) return nullptr;
    return TagFieldFind(text_, name);
}

bool ListCursor::HasEntry() const {
    char prefix[kMaxName];
    // The closing dot keeps index 1 from matching index 10: "L.1." is no prefix of "L.10.X".
    const int32_t length = BoundedFormat(prefix, sizeof(prefix), "%s.%i.", list_, index_);
    if (length == 0) return false;
    char name[kMaxName];
    for (const char* v = TagFieldNextToken(text_, name, sizeof(name)); v != nullptr;
         v = TagFieldNextToken(v, name, sizeof(name)))
        if (CompareTextNoCaseN(name, prefix, length) == 0) return true;
    return false;
}

} // namespace Zorv

#pragma once
// Walks the numbered lists of a reply held as a tag-field text: entries
// named "<list>.<index>.<field>", indices from 0.
#include <cstdint>

namespace Zorv {

class ListCursor {
public:
    static constexpr int32_t kMaxName = 96;

    // The text must outlive the cursor; the list name is copied (cut to
    // kMaxName - 24 bytes).
    ListCursor(const char* text, const char* list);

    int32_t Index() const { return index_; }
    void Next() { ++index_; }
    void Reset() { index_ = 0; }
    // True while some entry of the current index exists.
    bool HasEntry() const;
    // The value of the current index's field, or null.
    const char* Find(const char* field) const;

private:
    const char* text_;
    char list_[kMaxName - 24];
    int32_t index_ = 0;
};

} // namespace Zorv

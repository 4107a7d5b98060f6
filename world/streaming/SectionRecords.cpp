/*
 * Keeps one use-counted record per section number, found by a linear scan and recycled through a
 * free list.
 */
#include "world/streaming/SectionRecords.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Records never move once made, so the pointers handed out stay valid.
std::vector<std::unique_ptr<TrackSectionRecord>> gRecords;
std::vector<TrackSectionRecord*> gFree;

} // namespace

TrackSectionRecord* FindSectionRecord(uint32_t section) {
    for (auto& r : gRecords)
        if (r->useCount != 0 && r->section == section) return r.get();
    return nullptr;
}

TrackSectionRecord* AcquireSectionRecord(uint32_t section) {
    TrackSectionRecord* r = FindSectionRecord(section);
    if (!r) {
        if (gFree.empty()) {
            gRecords.push_back(std::make_unique<TrackSectionRecord>());
            r = gRecords.back().get();
        } else {
            r = gFree.back();
            gFree.pop_back();
        }
        // A recycled record still holds its last user's pack pointers, so it is wiped; this also
        // zeroes the count raised below.
        std::memset(r, 0, sizeof *r);
        r->section = section;
    }
    ++r->useCount;
    return r;
}

void ReleaseSectionRecord(uint32_t section) {
    TrackSectionRecord* r = FindSectionRecord(section);
    if (!r) return;
    // The record stays in gRecords, where its zero count hides it from FindSectionRecord.
    if (--r->useCount == 0) gFree.push_back(r);
}

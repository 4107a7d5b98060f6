#pragma once
// Per-section records that other subsystems hang their section data on: a
// 28-byte record per track section number, made zeroed when first acquired
// and returned to the free list when its last user releases it. The
// renderer keeps its flare pack in the third word and its light pack in the
// fourth.
#include <cstdint>

struct TrackSectionRecord {
    uint32_t section;
    uint32_t useCount;
    void* flarePack;
    void* lightPack;
    uint32_t reserved[3];
};
static_assert(sizeof(TrackSectionRecord) == 28);

// The record of the section (made when absent), its use count raised.
TrackSectionRecord* AcquireSectionRecord(uint32_t section);
// Lowers the use count; at zero the record goes back to the free list.
// Nothing happens for a section without a record.
void ReleaseSectionRecord(uint32_t section);
// The live record of the section, or null.
TrackSectionRecord* FindSectionRecord(uint32_t section);

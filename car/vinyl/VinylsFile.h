#pragma once
// The vinyls file "CARS\VINYLS\VINYLS.BIN": one resource file per vinyl,
// found through the index at the file's head:
//   uint32 count, then count entries {uint32 vinyl id, uint32 offset,
//   uint32 size}, offsets and sizes in 2,048-byte units, sorted by id.
// The index is checked whole when it is read: ids strictly ascending, every
// vinyl a non-empty run that starts after the index and ends inside the file.
// The ids (the vinyls' name hashes) in index order are the vinyl catalogue
// that blueprints store vinyls by.
#include <cstdint>
#include <vector>

namespace VinylsFile {

inline constexpr const char* kFileName = "CARS\\VINYLS\\VINYLS.BIN";
inline constexpr uint32_t kUnit = 2048;

struct IndexEntry {
    uint32_t mId;
    uint32_t mOffset; // in units
    uint32_t mSize;   // in units
};
static_assert(sizeof(IndexEntry) == 12);

// Checks an index read from a file of fileSize bytes (head: the file's first
// headBytes bytes) and fills out; false, out untouched, when it is damaged.
bool ParseIndex(const uint8_t* head, uint32_t headBytes, uint32_t fileSize, std::vector<IndexEntry>* out);

// Reads and checks the index of the vinyls file in the data folder and makes
// it the vinyl catalogue. False (the previous index kept) when the file is
// missing, unreadable or damaged.
bool LoadIndex();
// Takes an index already checked (tests, tools).
void SetIndex(std::vector<IndexEntry> entries);
void UnloadIndex();
int GetCount();
// The byte offset and size of a vinyl by binary search; false when absent.
bool Find(uint32_t id, uint32_t* offset, uint32_t* size);

} // namespace VinylsFile

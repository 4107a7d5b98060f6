/*
 * Reads the index at the head of the vinyls file, checks it and answers lookups from it by binary
 * search. LoadIndex reads the bytes, ParseIndex turns them into entries or refuses them, and
 * SetIndex installs the entries and hands their ids and unit offsets to VinylRegistry. Find relies
 * on the order that ParseIndex checks, so entries given straight to SetIndex must already be
 * sorted. Until an index is set, lookups find nothing.
 */
#include "car/vinyl/VinylsFile.h"

#include "car/vinyl/VinylShapeData.h"
#include "core/Console.h"
#include "files/DataFileReport.h"
#include "files/bFile.h"

#include <cstring>

namespace VinylsFile {

namespace {

std::vector<IndexEntry> gIndex;
std::vector<VinylRegistry::KeyEntry> gKeys;

uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

bool ParseIndex(const uint8_t* head, uint32_t headBytes, uint32_t fileSize, std::vector<IndexEntry>* out) {
    if (head == nullptr || out == nullptr || headBytes < 4 || headBytes > fileSize) return false;
    const uint32_t count = Word(head);
    // Computed in 64 bits so that a damaged count cannot wrap: 357,913,942 entries of 12 bytes
    // would come to 8 in 32 bits and pass the test below.
    const uint64_t indexBytes = 4 + uint64_t(count) * sizeof(IndexEntry);
    if (indexBytes > headBytes) return false;
    // Vinyl data starts at the first unit boundary after the index.
    const uint64_t firstUnit = (indexBytes + kUnit - 1) / kUnit;
    std::vector<IndexEntry> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = head + 4 + size_t(i) * sizeof(IndexEntry);
        IndexEntry entry{Word(e), Word(e + 4), Word(e + 8)};
        // Equal ids are refused as well as falling ones, since Find stops at the first match it
        // meets.
        if (i > 0 && entries[i - 1].mId >= entry.mId) return false;
        // An index of 170 entries takes 2,044 bytes and lets vinyls start at unit 1; 171 entries
        // take 2,056 and push the first vinyl to unit 2.
        if (entry.mSize == 0 || entry.mOffset < firstUnit ||
            (uint64_t(entry.mOffset) + entry.mSize) * kUnit > fileSize)
            return false;
        entries[i] = entry;
    }
    *out = std::move(entries);
    return true;
}

void SetIndex(std::vector<IndexEntry> entries) {
    gIndex = std::move(entries);
    gKeys.clear();
    for (const IndexEntry& e : gIndex)
        gKeys.push_back(VinylRegistry::KeyEntry{e.mId, e.mOffset});
    VinylRegistry::SetKeyTable(gKeys.empty() ? nullptr : gKeys.data(), int(gKeys.size()));
}

bool LoadIndex() {
    // A file that is there but cannot be used is named once; the cars are
    // drawn without their vinyls.
    constexpr const char* kWithout = "the cars are drawn without their vinyls";
    const int size = bFileSize(kFileName);
    if (size == 0) ReportDataFileFault(kFileName, DataFileFault::Empty, nullptr, kWithout);
    bFile* file = size > 0 ? bOpen(kFileName, 1) : nullptr;
    if (file == nullptr) {
        ConsolePrintf("%s: cannot be read\n", kFileName);
        return false;
    }
    uint8_t countBytes[4];
    bool ok = bReadBlocking(file, countBytes, 4) == 4;
    std::vector<uint8_t> head;
    if (ok) {
        const uint64_t bytes = 4 + uint64_t(Word(countBytes)) * sizeof(IndexEntry);
        // Tested before the resize, so the buffer cannot grow past the file's size whatever the
        // count says.
        ok = bytes <= uint64_t(size);
        if (ok) {
            head.resize(size_t(bytes));
            std::memcpy(head.data(), countBytes, 4);
            const int rest = int(bytes - 4);
            ok = rest == 0 || bReadBlocking(file, head.data() + 4, rest) == rest;
        }
    }
    // An index of no vinyls in a file that holds more: nothing but zero
    // bytes there is a zeroed copy, not an empty catalogue.
    bool blank = false;
    // Four zero bytes alone pass as an empty index, and so does a zero count with a non-zero byte
    // somewhere after it.
    if (ok && Word(head.data()) == 0 && size > 4) {
        std::vector<uint8_t> rest(size_t(size) - 4);
        blank = bReadBlocking(file, rest.data(), int(rest.size())) == int(rest.size()) &&
                IsBlankData(rest.data(), rest.size());
    }
    bClose(file);
    std::vector<IndexEntry> entries;
    if (!ok || blank || !ParseIndex(head.data(), uint32_t(head.size()), uint32_t(size), &entries)) {
        ConsolePrintf("%s: damaged vinyl index refused\n", kFileName);
        ReportDataFileFault(kFileName, DataFileFault::Damaged,
                            blank ? "it holds nothing but zero bytes" : "its index does not fit the file",
                            kWithout);
        return false;
    }
    // The old index is replaced only here, after the last failing return.
    SetIndex(std::move(entries));
    return true;
}

void UnloadIndex() {
    gIndex.clear();
    gKeys.clear();
    VinylRegistry::SetKeyTable(nullptr, 0);
}

int GetCount() {
    return int(gIndex.size());
}

bool Find(uint32_t id, uint32_t* offset, uint32_t* size) {
    size_t lo = 0, hi = gIndex.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (gIndex[mid].mId == id) {
            // Fits 32 bits for a checked index, whose vinyls end within a 32-bit file size.
            if (offset) *offset = gIndex[mid].mOffset * kUnit;
            if (size) *size = gIndex[mid].mSize * kUnit;
            return true;
        }
        if (gIndex[mid].mId < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

} // namespace VinylsFile

#pragma once
// The disc-emulation device. It serves every open from the data folder as
// it is (a pass-through: no path is changed and nothing is redirected) and
// keeps the archive name list of its index "ZDIR.BIN" for whoever asks. The
// index layout is in files/FORMATS.md.
#include <cstdint>

namespace xj::core {

// The index's fixed part.
struct ZDirHeader {
    char magic[4];       // "ZDIR"
    uint32_t version;    // kZDirVersion
    uint32_t count;      // archive names that follow
    uint32_t namesBytes; // bytes of the names, terminators included
};
static_assert(sizeof(ZDirHeader) == 16);

constexpr char kZDirMagic[4] = {'Z', 'D', 'I', 'R'};
constexpr uint32_t kZDirVersion = 1;
constexpr const char* kZDirIndexName = "ZDIR.BIN";

class ZDirDevice {
public:
    ZDirDevice() = default;
    ~ZDirDevice();
    ZDirDevice(const ZDirDevice&) = delete;
    ZDirDevice& operator=(const ZDirDevice&) = delete;

    // Reads the index from the data folder. A missing index leaves the list
    // empty and succeeds (plain pass-through); a damaged one is refused
    // (false, list empty).
    bool Init(const char* indexPath = kZDirIndexName);
    // Takes the list from an index image (copied); false, list empty, when
    // the counts and names do not match the bytes exactly.
    bool Load(const void* image, uint32_t bytes);
    void Shutdown();

    uint32_t GetArchiveCount() const { return mCount; }
    // The name (terminated), or null for an index past the end.
    const char* GetArchiveName(uint32_t index) const;

private:
    char* mNames = nullptr;            // the names, back to back
    const char** mNameTable = nullptr; // one pointer per name
    uint32_t mNamesBytes = 0;
    uint32_t mCount = 0;
};

} // namespace xj::core

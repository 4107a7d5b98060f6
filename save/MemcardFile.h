#pragma once
// The base of the memory-card file objects (profile, career, ghost): the
// entry name, the buffers of a running save or load, the save information
// handed to the save-device library, and the status flags.
#include "save/device/Ostrel.h"

#include <cstdint>
#include <vector>

namespace QZ::Memcard {

// One file found by a search, with its modification time broken down.
struct MemcardEntry {
    char name[32]; // the entry's name after the file-kind prefix
    int32_t kind;  // file-kind index
    uint16_t year;
    uint16_t month; // 1 to 12
    uint16_t day;   // from 1
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t zero;
};

// Breaks seconds since 1 January 2000 00:00 down by the Gregorian calendar.
void BreakDownTime(int64_t secondsSince2000, MemcardEntry& out);
// Newest first: year, month, day, hour, minute, second, then the zero word.
bool NewerEntry(const MemcardEntry& a, const MemcardEntry& b);
// Sorts by name, ascending.
void SortEntriesByName(std::vector<MemcardEntry>& entries);

class IMemcardFile {
public:
    IMemcardFile() = default;
    virtual ~IMemcardFile();
    IMemcardFile(const IMemcardFile&) = delete;
    IMemcardFile& operator=(const IMemcardFile&) = delete;

    // Fills the header and data buffers for a save; false when there is
    // nothing sound to store (the save must then not start).
    virtual bool PrepareSave() = 0;
    // Frees buffers and save information; saved and in-sync flags set.
    virtual void OnSaved();
    // Takes the filled buffers in (header check, records).
    virtual void Load() = 0;
    virtual void AfterLoad();
    // Whether the deleted entry was this file's current one.
    virtual bool OnDeleted(const char* entryName);
    // Frees everything, clears the saved flag and gMemcardLoadAborted.
    virtual void Reset();
    // Frees the buffers, the save information and the header object.
    virtual void DropBuffers();

    virtual const char* Prefix() const = 0;
    virtual int KindIndex() const = 0;
    virtual uint32_t HeaderSize() const = 0;
    virtual uint32_t DataSize() const = 0;
    virtual bool AcceptsSizes(uint32_t headerLength, uint32_t dataLength) const;
    // 0 when a raw-mode data block is sound.
    virtual int Verify(const uint8_t* data);
    virtual void DefaultAll() {}
    // Entries of this kind in their display order.
    virtual void SortEntries(std::vector<MemcardEntry>& entries) const;
    // The localised type label (at most 15 characters).
    virtual void BuildTypeLabel() {}
    // Display name from the name part (the default: the name part itself).
    virtual void BuildDisplayName();

    // entry name = prefix + name, cut to 31 characters; then the display name.
    void SetEntryName(const char* name);
    // Sets the whole entry name, prefix included (a search pattern such as "*").
    void SetFullEntryName(const char* name);
    const char* EntryName() const { return mEntryName; }
    // The entry name after the prefix.
    const char* NamePart() const;
    const char16_t* DisplayName() const { return mDisplayName; }
    const char16_t* TypeLabel() const { return mTypeLabel; }

    // Header buffer and 16-byte aligned, zeroed data buffer of the kind's
    // sizes. The track streamer first makes room in its pool (its answer is
    // the result); the career's block comes from its user memory ("Memcard
    // SaveBuffer"), the others from the top of the streaming pool. Before
    // the streamer has a pool the heap serves them.
    bool AllocateBuffers();
    void FreeBuffers();
    uint8_t* HeaderBuffer() const { return mHeader; }
    uint8_t* DataBuffer() const { return mData; }

    void BuildSaveInfo();
    void FreeSaveInfo();
    const Ostrel::SaveInfo* GetSaveInfo() const { return mSaveInfo; }
    // The save information's display name (the ghost's falls back to its
    // type label while it has no name of its own).
    virtual const char16_t* SaveInfoName() const { return mDisplayName; }

    // The header object of the last save preparation or load, until the
    // buffers and header are dropped.
    bool HasHeader() const { return mHasHeader; }
    void DeleteHeader() { mHasHeader = false; }

    // The two screen flags the auto-save and the load screens keep on the
    // file (0 or 1).
    bool GetScreenFlag(int index) const { return index == 0 || index == 1 ? mScreenFlags[index] : false; }
    void SetScreenFlag(int index, bool set) {
        if (index == 0 || index == 1) mScreenFlags[index] = set;
    }
    void ClearScreenFlags() { mScreenFlags[0] = mScreenFlags[1] = false; }

    bool IsLoaded() const { return mLoaded; }
    // A file this run created and saved is the one on the card, as a loaded
    // one is.
    void MarkCreated() { mLoaded = mInSync = true; }
    bool IsInSync() const { return mInSync; }
    bool IsSaved() const { return mSaved != 0; }
    void SetSkipLoad(bool skip) { mSkipLoad = skip; }
    int32_t FoundCount() const { return mFoundCount; }
    void SetFoundCount(int32_t count) { mFoundCount = count; }

protected:
    uint8_t* mData = nullptr;
    uint8_t* mHeader = nullptr;
    int32_t mSaved = 0;
    uint8_t* mRawData = nullptr;
    char mEntryName[32] = {};
    char16_t mDisplayName[32] = {};
    Ostrel::SaveInfo* mSaveInfo = nullptr;
    char16_t mTypeLabel[16] = {};
    bool mSkipLoad = false;
    bool mScreenFlags[2] = {};
    bool mLoaded = false;
    bool mInSync = false;
    int32_t mFoundCount = 0;
    bool mHasHeader = false;
    // Where the data buffer came from: the track streamer's memory or the
    // heap (before the streamer has a pool).
    enum class BufferSource : uint8_t { kNone, kHeap, kStreamerUser, kStreamingPool };
    BufferSource mDataSource = BufferSource::kNone;
};

} // namespace QZ::Memcard

/*
 * Implements the state and memory that the memory-card file kinds share. A save or load allocates
 * the header and data buffers, works in them, and releases them through OnSaved, AfterLoad or
 * DropBuffers. The recorded buffer source decides which allocator gets the data block back, so it
 * must change together with the raw pointer. Entry names are a kind prefix plus a name, and the
 * display name and save information are derived from them. The helpers at the top break down and
 * order the entries found by a search.
 */
#include "save/MemcardFile.h"

#include "core/MemoryPool.h"
#include "platform/sys/Time.h"
#include "save/MemcardSavable.h"
#include "world/streaming/TrackStreamer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace QZ::Memcard {
void BreakDownTime(int64_t seconds, MemcardEntry& out) {
    // Seconds since 2000-01-01 00:00 UTC; times come from the disk and from
    // replayed recordings, so they are clamped into years 2000-9999 rather
    // than trusted.
    constexpr int64_t kEpoch2000 = 946684800;
    constexpr int64_t kLast = 253402300799 - kEpoch2000; // 9999-12-31 23:59:59
    // A negative time becomes 0 and reads as 2000-01-01 00:00:00. The upper bound keeps the year
    // at four digits.
    seconds = std::clamp<int64_t>(seconds, 0, kLast);
    platform::sys::CalendarFields f{};
    if (!platform::sys::UtcCalendarFields(seconds + kEpoch2000, &f)) {
        f = platform::sys::CalendarFields{};
        f.day = 1;
        f.year = 100; // unreachable for clamped times; reads as 2000-01-01
    }
    // The calendar fields count years from 1900 and months from 0, so year 100 and month 0 become
    // 2000 and 1.
    out.year = static_cast<uint16_t>(f.year + 1900);
    out.month = static_cast<uint16_t>(f.month + 1);
    out.day = static_cast<uint16_t>(f.day);
    out.hour = static_cast<uint16_t>(f.hour);
    out.minute = static_cast<uint16_t>(f.minute);
    out.second = static_cast<uint16_t>(f.second);
    out.zero = 0;
}

bool NewerEntry(const MemcardEntry& a, const MemcardEntry& b) {
    const uint16_t ka[] = {a.year, a.month, a.day, a.hour, a.minute, a.second, a.zero};
    const uint16_t kb[] = {b.year, b.month, b.day, b.hour, b.minute, b.second, b.zero};
    // The arguments are swapped on purpose: b sorting before a means that a is newer. Equal times
    // give false, as a sort predicate must.
    return std::lexicographical_compare(kb, kb + 7, ka, ka + 7);
}

void SortEntriesByName(std::vector<MemcardEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const MemcardEntry& a, const MemcardEntry& b) {
        return std::strcmp(a.name, b.name) < 0;
    });
}

IMemcardFile::~IMemcardFile() {
    FreeBuffers();
    FreeSaveInfo();
}

void IMemcardFile::OnSaved() {
    // The flags are set after the drop, which also discards the header object, so HasHeader is
    // false after a save.
    DropBuffers();
    mSaved = 1;
    mInSync = true;
}

void IMemcardFile::AfterLoad() {
    // The header object stays, so its values can still be read once the load's buffers are gone.
    FreeBuffers();
}

bool IMemcardFile::OnDeleted(const char* /*entryName*/) {
    FreeBuffers();
    FreeSaveInfo();
    return false;
}

void IMemcardFile::Reset() {
    DropBuffers();
    mSaved = 0;
    gMemcardLoadAborted = 0;
}

void IMemcardFile::DropBuffers() {
    FreeBuffers();
    FreeSaveInfo();
    DeleteHeader();
}

bool IMemcardFile::AcceptsSizes(uint32_t headerLength, uint32_t dataLength) const {
    return headerLength == HeaderSize() && dataLength == DataSize();
}

int IMemcardFile::Verify(const uint8_t* /*data*/) {
    return 0;
}

void IMemcardFile::SortEntries(std::vector<MemcardEntry>& entries) const {
    std::stable_sort(entries.begin(), entries.end(), NewerEntry);
}

void IMemcardFile::BuildDisplayName() {
    const char* name = NamePart();
    size_t i = 0;
    // Stops at 31 characters to leave room for the terminator. Going through unsigned char keeps a
    // byte such as 0xE9 from being sign-extended to 0xFFE9.
    for (; i < 31 && name[i]; ++i)
        mDisplayName[i] = static_cast<unsigned char>(name[i]);
    mDisplayName[i] = 0;
}

void IMemcardFile::SetEntryName(const char* name) {
    char full[32] = {};
    std::strncpy(full, Prefix(), 31);
    const size_t used = std::strlen(full);
    // The array starts zeroed and at most 31 bytes are filled, so the name stays terminated. A
    // prefix of 4 characters leaves 27 for the name.
    if (name) std::strncpy(full + used, name, 31 - used);
    std::memcpy(mEntryName, full, sizeof(mEntryName));
    BuildDisplayName();
}

void IMemcardFile::SetFullEntryName(const char* name) {
    std::memset(mEntryName, 0, sizeof(mEntryName));
    if (name) std::strncpy(mEntryName, name, sizeof(mEntryName) - 1);
}

const char* IMemcardFile::NamePart() const {
    const size_t prefix = std::strlen(Prefix());
    const size_t length = std::strlen(mEntryName);
    // An entry name shorter than the prefix, such as the pattern "*", yields an empty string
    // instead of a pointer past its end.
    return length >= prefix ? mEntryName + prefix : mEntryName + length;
}

bool IMemcardFile::AllocateBuffers() {
    FreeBuffers();
    // The 15 spare bytes allow the start to be rounded up to a 16-byte boundary and still leave
    // DataSize() usable bytes.
    const int size = static_cast<int>(DataSize() + 15);
    TrackStreamer& streamer = TrackStreamer::Get();
    if (streamer.GetPool() != nullptr) {
        if (!streamer.MakeSpaceInPool(size, true)) return false;
        if (KindIndex() == 1) {
            mRawData = static_cast<uint8_t*>(streamer.AllocateUserMemory(size, "Memcard SaveBuffer", 0));
            mDataSource = BufferSource::kStreamerUser;
        } else {
            mRawData = static_cast<uint8_t*>(
                PoolMallocImpl(size, "Memcard SaveBuffer", kTrackStreamingPool | kMemoryPoolFromTop));
            mDataSource = BufferSource::kStreamingPool;
        }
        if (mRawData) std::memset(mRawData, 0, static_cast<size_t>(size));
    } else {
        mRawData = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
        mDataSource = BufferSource::kHeap;
    }
    // Zeroed: a load that is refused half-way (or a replayed one) reads zeros.
    mHeader = static_cast<uint8_t*>(std::calloc(HeaderSize() ? HeaderSize() : 1, 1));
    if (!mRawData || !mHeader) {
        FreeBuffers();
        return false;
    }
    // A raw address of 0x1009 becomes 0x1010. mData is just a view into the block; mRawData is the
    // pointer to free.
    mData = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(mRawData) + 15) & ~uintptr_t(15));
    return true;
}

void IMemcardFile::FreeBuffers() {
    switch (mDataSource) {
    case BufferSource::kStreamerUser:
        TrackStreamer::Get().FreeUserMemory(mRawData);
        break;
    case BufferSource::kStreamingPool:
        PoolFree(mRawData);
        break;
    default:
        std::free(mRawData);
        break;
    }
    std::free(mHeader);
    // Clearing the pointers and the source makes a second call harmless, which AllocateBuffers
    // relies on when it starts by freeing.
    mRawData = mData = mHeader = nullptr;
    mDataSource = BufferSource::kNone;
}

void IMemcardFile::BuildSaveInfo() {
    FreeSaveInfo();
    mSaveInfo = new (std::nothrow) Ostrel::SaveInfo();
    if (!mSaveInfo) return;
    mSaveInfo->headerLength = HeaderSize();
    mSaveInfo->dataLength = DataSize();
    // Copies the label as it stands, so BuildTypeLabel has to run before this for the label to
    // appear.
    std::memcpy(mSaveInfo->typeLabel, mTypeLabel, sizeof(mTypeLabel));
    const char16_t* name = SaveInfoName();
    size_t i = 0;
    for (; name && i + 1 < 32 && name[i]; ++i)
        mSaveInfo->displayName[i] = name[i];
    mSaveInfo->displayName[i] = 0;
}

void IMemcardFile::FreeSaveInfo() {
    delete mSaveInfo;
    mSaveInfo = nullptr;
}

} // namespace QZ::Memcard

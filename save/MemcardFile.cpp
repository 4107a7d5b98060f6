#include "save/MemcardFile.h"

#include "save/MemcardSavable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace QZ::Memcard {
namespace {

bool IsLeap(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

void BreakDownTime(int64_t seconds, MemcardEntry& out) {
    if (seconds < 0) seconds = 0;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    out.hour = static_cast<uint16_t>(rest / 3600);
    out.minute = static_cast<uint16_t>(rest % 3600 / 60);
    out.second = static_cast<uint16_t>(rest % 60);
    int64_t year = 2000;
    for (;;) {
        const int64_t length = IsLeap(year) ? 366 : 365;
        if (days < length) break;
        days -= length;
        ++year;
    }
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    for (; month < 11; ++month) {
        const int length = kMonthDays[month] + (month == 1 && IsLeap(year) ? 1 : 0);
        if (days < length) break;
        days -= length;
    }
    out.year = static_cast<uint16_t>(year);
    out.month = static_cast<uint16_t>(month + 1);
    out.day = static_cast<uint16_t>(days + 1);
    out.zero = 0;
}

bool NewerEntry(const MemcardEntry& a, const MemcardEntry& b) {
    const uint16_t ka[] = {a.year, a.month, a.day, a.hour, a.minute, a.second, a.zero};
    const uint16_t kb[] = {b.year, b.month, b.day, b.hour, b.minute, b.second, b.zero};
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
    FreeBuffers();
    FreeSaveInfo();
    mSaved = 1;
    mInSync = true;
}

void IMemcardFile::AfterLoad() {
    FreeBuffers();
}

bool IMemcardFile::OnDeleted(const char* /*entryName*/) {
    FreeBuffers();
    FreeSaveInfo();
    return false;
}

void IMemcardFile::Reset() {
    FreeBuffers();
    FreeSaveInfo();
    mSaved = 0;
    gMemcardLoadAborted = 0;
}

void IMemcardFile::DropBuffers() {
    FreeBuffers();
    FreeSaveInfo();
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
    for (; i < 31 && name[i]; ++i)
        mDisplayName[i] = static_cast<unsigned char>(name[i]);
    mDisplayName[i] = 0;
}

void IMemcardFile::SetEntryName(const char* name) {
    char full[32] = {};
    std::strncpy(full, Prefix(), 31);
    const size_t used = std::strlen(full);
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
    return length >= prefix ? mEntryName + prefix : mEntryName + length;
}

bool IMemcardFile::AllocateBuffers() {
    FreeBuffers();
    // Zeroed: a load that is refused half-way (or a replayed one) reads zeros.
    mRawData = static_cast<uint8_t*>(std::calloc(DataSize() + 15, 1));
    mHeader = static_cast<uint8_t*>(std::calloc(HeaderSize() ? HeaderSize() : 1, 1));
    if (!mRawData || !mHeader) {
        FreeBuffers();
        return false;
    }
    mData = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(mRawData) + 15) & ~uintptr_t(15));
    return true;
}

void IMemcardFile::FreeBuffers() {
    std::free(mRawData);
    std::free(mHeader);
    mRawData = mData = mHeader = nullptr;
}

void IMemcardFile::BuildSaveInfo() {
    FreeSaveInfo();
    mSaveInfo = new (std::nothrow) Ostrel::SaveInfo();
    if (!mSaveInfo) return;
    mSaveInfo->headerLength = HeaderSize();
    mSaveInfo->dataLength = DataSize();
    std::memcpy(mSaveInfo->typeLabel, mTypeLabel, sizeof(mTypeLabel));
    std::memcpy(mSaveInfo->displayName, mDisplayName, sizeof(mDisplayName));
}

void IMemcardFile::FreeSaveInfo() {
    delete mSaveInfo;
    mSaveInfo = nullptr;
}

} // namespace QZ::Memcard

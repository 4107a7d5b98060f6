/*
 * Finds entries inside one archive added to a shared big-file device and reads them whole into
 * audio memory. Open stores the archive's id and file name; Read asks the device only where an
 * entry lies, then opens the archive file itself and copies the bytes out. Lookups fail while no
 * device is set or nothing is open.
 */
#include "audio/game/AudioArchive.h"

#include "audio/game/AudioMemory.h"
#include "files/BigHandler.h"
#include "files/bFile.h"

#include <cstring>

namespace {
xj::core::BigHandler* gHandler = nullptr;
}

void AudioArchive::SetHandler(xj::core::BigHandler* handler) {
    gHandler = handler;
}

xj::core::BigHandler* AudioArchive::GetHandler() {
    return gHandler;
}

bool AudioArchive::Open(const char* fileName) {
    // The old archive goes first, so a failed Open leaves the holder closed.
    Close();
    if (gHandler == nullptr || fileName == nullptr || std::strlen(fileName) >= sizeof(mFileName))
        return false;
    const uint32_t archive = gHandler->AddArchiveFromFile(fileName, 0);
    if (archive == 0) return false;
    mArchive = archive;
    std::strcpy(mFileName, fileName);
    return true;
}

void AudioArchive::Close() {
    if (mArchive != 0 && gHandler != nullptr) gHandler->RemoveArchive(mArchive);
    mArchive = 0;
    mFileName[0] = '\0';
}

bool AudioArchive::Locate(const char* entryName, uint64_t* offset, uint64_t* size) const {
    return mArchive != 0 && gHandler != nullptr && entryName != nullptr &&
           gHandler->FindEntry(mArchive, entryName, offset, size);
}

bool AudioArchive::Read(const char* entryName, void** block, uint32_t* size) {
    if (block == nullptr || size == nullptr) return false;
    *block = nullptr;
    *size = 0;
    uint64_t offset = 0;
    uint64_t bytes = 0;
    if (mArchive == 0 || gHandler == nullptr || entryName == nullptr ||
        !gHandler->FindEntry(mArchive, entryName, &offset, &bytes))
        return false;
    // The seek and read below take int, so offsets or sizes past 2^31 - 1 are refused before the
    // casts.
    if (offset > 0x7FFFFFFF || bytes > 0x7FFFFFFF) return false;
    bFile* file = bOpen(mFileName, kFileModeRead);
    if (file == nullptr) return false;
    // An empty entry succeeds with a null block and size 0, without an allocation or a seek.
    void* data = bytes != 0 ? AudioAlloc(size_t(bytes), entryName) : nullptr;
    bool ok = bytes == 0 || data != nullptr;
    if (ok && bytes != 0) {
        ok = bSeek(file, int(offset), kSeekAbsolute) == int(offset) &&
             bReadBlocking(file, data, int(bytes)) == int(bytes);
    }
    bClose(file);
    if (!ok) {
        AudioFree(data);
        return false;
    }
    *block = data;
    *size = uint32_t(bytes);
    return true;
}

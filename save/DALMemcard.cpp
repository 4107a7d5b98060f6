/*
 * Answers the front end's data ids for saves by routing each one to the save manager, the career
 * statistics or a memory-card file. Reads and writes pass through IsAvailable first, so with
 * support off, no ready device or no interface they return false and leave the output untouched.
 * The manager pointer is used unchecked after that test because DeviceReady has already required
 * it. Files are looked up on each request and no state is kept between calls.
 */
#include "save/DALMemcard.h"

#include "frontend/dal/DALManager.h"
#include "frontend/dal/FECareer.h"
#include "save/MemcardFile.h"
#include "save/MemcardFiles.h"
#include "save/MemcardManager.h"
#include "save/QRVMemcardInterface.h"
#include "save/SaveFormat.h"

#include <cstring>
#include <new>

namespace {

DALInterface* CreateDALMemcard() {
    return new (std::nothrow) DALMemcard();
}

// Constructed during static initialisation, which hands the factory over under this sub-layer's
// index without an explicit call.
const DALSubLayerRegistration gRegistration(DALMemcard::kSubLayerIndex, &CreateDALMemcard);

using QZ::Memcard::IMemcardFile;
using QZ::Memcard::MemcardManager;
using QZ::Memcard::QRVMemcardInterface;

bool DeviceReady() {
    MemcardManager* manager = MemcardManager::Get();
    return QRVMemcardInterface::IsSupportEnabled() && manager && manager->IsDeviceReady();
}

// Index 0 is the profile and 1 the career in the cases below; the result is null while there is no
// interface, so callers test it.
IMemcardFile* File(int index) {
    QRVMemcardInterface* iface = QRVMemcardInterface::Get();
    return iface ? iface->GetFile(index) : nullptr;
}

} // namespace

namespace QZ::Memcard {
// A null file with support on and the device ready gives false, meaning that action is still
// needed.
bool MemcardFileNeedsNoAction(const IMemcardFile* file) {
    return (file && file->IsLoaded()) || !QRVMemcardInterface::IsSupportEnabled() || !DeviceReady();
}
} // namespace QZ::Memcard

bool DALMemcard::IsAvailable(DALDataId, int, int, int) {
    return DeviceReady() && QRVMemcardInterface::Get() != nullptr;
}

bool DALMemcard::GetFloat(DALDataId, float*, int, int, int) {
    return false;
}

bool DALMemcard::SetFloat(DALDataId, float, int, int, int) {
    return false;
}

bool DALMemcard::GetInt(DALDataId id, int* out, int a, int b, int c) {
    if (!out || !IsAvailable(id, a, b, c)) return false;
    MemcardManager* manager = MemcardManager::Get();
    switch (id) {
    case kIdStat12: {
        // Missing statistics read as 0 and still count as success, whereas SetInt reports failure
        // in that case.
        const FEStats* stats = GetFEStats();
        *out = stats ? static_cast<int>(stats->GetStat(12)) : 0;
        return true;
    }
    case kIdProfileNeedsNoAction:
        *out = QZ::Memcard::MemcardFileNeedsNoAction(File(0)) ? 1 : 0;
        return true;
    case kIdProfileInSync:
        *out = File(0) && File(0)->IsInSync() ? 1 : 0;
        return true;
    case kIdCareerNeedsNoAction:
        *out = QZ::Memcard::MemcardFileNeedsNoAction(File(1)) ? 1 : 0;
        return true;
    case kIdCareerInSync:
        *out = File(1) && File(1)->IsInSync() ? 1 : 0;
        return true;
    case kIdCareerEntryValue: {
        // The career header's progression value, once a save or a load
        // has given the career file its header.
        const auto* career = dynamic_cast<const QZ::Memcard::MemcardCareer*>(File(1));
        // The cast also gives null when File(1) is null, so one test covers a missing file, a file
        // of another type and a career without a header.
        if (!career || !career->HasHeader()) return false;
        *out = career->Header().careerProgression;
        return true;
    }
    case kIdProfileFound:
        *out = File(0) ? File(0)->FoundCount() : 0;
        return true;
    case kIdCareerFound:
        *out = File(1) ? File(1)->FoundCount() : 0;
        return true;
    case kIdCarDbChecksum:
        *out = manager->GetCarDbChecksum();
        return true;
    case kIdGameVersion:
        *out = QZ::Memcard::kGameVersion;
        return true;
    // The version to test comes in through the first index argument, not through out.
    case kIdGameVersionValid:
        *out = a == QZ::Memcard::kGameVersion ? 1 : 0;
        return true;
    // Without a device library the answer is 0, not busy.
    case kIdDeviceBusy:
        *out = manager->GetLibrary() && !manager->GetLibrary()->IsIdle() ? 1 : 0;
        return true;
    case kIdDeviceReady:
        *out = DeviceReady() ? 1 : 0;
        return true;
    case kIdStatusByte:
        *out = manager->GetStatusByte();
        return true;
    default:
        return false;
    }
}

bool DALMemcard::SetInt(DALDataId id, int value, int a, int b, int c) {
    if (!IsAvailable(id, a, b, c)) return false;
    MemcardManager* manager = MemcardManager::Get();
    switch (id) {
    case kIdStat12:
        if (FEStats* stats = GetFEStats()) {
            stats->SetStat(12, static_cast<float>(value));
            return true;
        }
        return false;
    case kIdCarDbChecksum:
        manager->SetCarDbChecksum(value);
        return true;
    case kIdServiceStep:
        manager->Update(static_cast<uint32_t>(value));
        return true;
    default:
        return false;
    }
}

bool DALMemcard::GetString(DALDataId id, char* buffer, int size, int a, int b, int c) {
    if (id != kIdCareerDescription || !buffer || size <= 0 || !IsAvailable(id, a, b, c)) return false;
    // The language text of the career header's hub key; a text that fills
    // the buffer is not terminated.
    const auto* career = dynamic_cast<const QZ::Memcard::MemcardCareer*>(File(1));
    if (!career || !career->HasHeader()) return false;
    const char* text = QZ::Memcard::MemcardLocalizedText(career->Header().hubKey);
    const size_t length = std::strlen(text);
    const size_t room = static_cast<size_t>(size);
    // With the text "ABC", a size of 4 copies the three letters and the terminator, while a size
    // of 3 copies just the letters. The caller must therefore bound its reads by size.
    std::memcpy(buffer, text, length < room ? length + 1 : room);
    return true;
}

/*
 * Implements the profile, career and ghost files on top of the shared file base. Profile and
 * career saves serialise records into the data buffer, then build a header with the resulting
 * length, keep a copy of it and prepare the save information. Their loads go the other way: the
 * header is copied out and kept, then its version gates reading the records. The ghost uses the
 * same header steps but exchanges its recording through the registered game hooks. Buffers must be
 * allocated and filled before a load, and a failed save preparation releases them.
 */
#include "save/MemcardFiles.h"

#include "core/Console.h"
#include "core/Hash.h"
#include "frontend/dal/DALCareer.h"
#include "frontend/dal/DALGameHubs.h"
#include "frontend/dal/DALHub.h"
#include "frontend/dal/DALManager.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowState.h"
#include "gameplay/GHub.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceDayRecord.h"
#include "gameplay/GRaceParameters.h"
#include "save/MemcardSavable.h"
#include "save/QRVMemcardInterface.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace QZ::Memcard {
namespace {

MemcardGameHooks gGameHooks;

} // namespace

void SetMemcardGameHooks(const MemcardGameHooks& hooks) {
    gGameHooks = hooks;
}

const MemcardGameHooks& GetMemcardGameHooks() {
    return gGameHooks;
}

// A missing hook or a null answer both become "", so callers can pass the result straight to
// string functions.
const char* MemcardLocalizedText(uint32_t key) {
    const auto& hooks = QRVMemcardInterface::Hooks();
    const char* text = hooks.localizedText ? hooks.localizedText(key) : nullptr;
    return text ? text : "";
}

void WidenText(char16_t* out, size_t capacity, const char* text) {
    if (capacity == 0) return;
    // Through the language's packed-text table when the front end gives it.
    if (auto unpack = QRVMemcardInterface::Hooks().packedToWide) {
        // The capacity is counted in 16-bit units, not bytes. A failed unpack leaves an empty
        // string rather than partial text.
        if (!unpack(reinterpret_cast<uint16_t*>(out), static_cast<uint32_t>(capacity), text ? text : "")) {
            ConsolePrintf("Localizer:  PackedToUSC2() unable to unpack %s\n", text ? text : "");
            out[0] = 0;
        }
        return;
    }
    size_t i = 0;
    // Without the table each byte is widened as it is. The i + 1 test keeps one unit for the
    // terminator, so a capacity of 16 holds 15 characters.
    for (; text && text[i] && i + 1 < capacity; ++i)
        out[i] = static_cast<unsigned char>(text[i]);
    out[i] = 0;
}

GRaceParameters* MemcardRaceOfKey(uint32_t raceKey) {
    GHub* hub = DALGameHubs::CurrentHub();
    GRaceDatabase* races = GRaceDatabase::Get();
    if (hub == nullptr || races == nullptr) return nullptr;
    // In a custom hub the key is an event index into the hub's record, and that event supplies the
    // real race key. Otherwise the key is itself an event ID hash.
    if (hub->IsCustomHub()) {
        Gameplay::GHubRecord day;
        hub->GetHubRecord(day);
        return races->FindRace(day.GetEvent(static_cast<int>(raceKey)).raceKey);
    }
    return races->FindRaceByEventIDHash(raceKey);
}

int32_t MemcardCareerProgression() {
    DALCareerCommands::CalcCareerProgression progression;
    DALManager::Get().ExecuteCommand(&progression, -1);
    return static_cast<int32_t>(progression.mPercent);
}

uint32_t MemcardCareerHubKey() {
    DALManager& dal = DALManager::Get();
    int custom = 0, index = 0, key = 0;
    // The order matters: the index read through 14001 selects the entry asked for through 14002.
    // If any query fails, or the hub is custom, the front-end key is returned.
    if (EventSys::GetGameFlowState() != kGameFlowState_InFrontEnd && dal.GetInt(14021, &custom, -1, -1, -1) &&
        custom == 0 && dal.GetInt(14001, &index, -1, -1, -1) && dal.GetInt(14002, &key, index, -1, -1))
        return static_cast<uint32_t>(key);
    return kFrontEndHubKey;
}

// ---- the container kinds

bool MemcardContainerFile::OnDeleted(const char* entryName) {
    IMemcardFile::OnDeleted(entryName);
    const size_t prefix = std::strlen(Prefix());
    const bool current =
        entryName && std::strlen(entryName) >= prefix && std::strcmp(entryName + prefix, CurrentName()) == 0;
    if (current) {
        // Deleting the current entry puts the live records back to defaults, and the cleared flags
        // then say that nothing on the card matches them.
        DefaultAll();
        mLoaded = mInSync = false;
    }
    return current;
}

void MemcardContainerFile::BuildTypeLabel() {
    WidenText(mTypeLabel, 16,
              MemcardLocalizedText(KindIndex() == 0 ? kProfileTypeLabelKey : kCareerTypeLabelKey));
}

int32_t MemcardContainerFile::WriteContainer() {
    if (!AllocateBuffers()) return -1;
    const int32_t length = mImpl.Write(mData);
    // A negative length means the records did not fit. On success the buffers stay allocated,
    // because the caller still writes its header into one of them.
    if (length < 0) {
        ConsolePrintf("MEMCARD: the records do not fit the data block \n");
        DropBuffers();
    }
    return length;
}

void MemcardContainerFile::LoadRecords(uint32_t headerVersion, int32_t gameVersion, uint32_t savedLength) {
    // Recorded before the early returns, so the game version is known even for a load that is
    // skipped or refused.
    gLastHeaderGameVersion = gameVersion;
    // A skipped load leaves the records and both flags as they were, while the caller has already
    // kept the header.
    if (mSkipLoad) return;
    // Cleared before the check, so a refused header leaves the file marked as not loaded.
    mLoaded = mInSync = false;
    if (!CheckHeader(headerVersion, gameVersion)) return;
    mImpl.Read(mData, savedLength);
    mLoaded = mInSync = true;
}

// ---- profile

const char* MemcardProfile::CurrentName() const {
    const QRVMemcardInterface* iface = QRVMemcardInterface::Get();
    return iface ? iface->GetProfileName() : "";
}

bool MemcardProfile::PrepareSave() {
    // Sets the display name too, which BuildSaveInfo copies further down, so this has to come
    // before it.
    SetEntryName(CurrentName());
    const int32_t length = WriteContainer();
    if (length < 0) return false;
    MemcardProfileHeader h{};
    h.savedLength = static_cast<uint32_t>(length);
    h.headerVersion = kHeaderVersion;
    const QRVMemcardInterface* iface = QRVMemcardInterface::Get();
    h.gameVersion = iface ? iface->GetCurrentGameVersion() : kGameVersion;
    // The header starts zeroed and one byte is held back, so a long name is cut but still
    // terminated.
    std::strncpy(h.profileName, CurrentName(), sizeof(h.profileName) - 1);
    h.value50 = 50.0f;
    h.value25 = 25.0f;
    mHeaderObject = h;
    mHasHeader = true;
    std::memcpy(mHeader, &h, sizeof(h));
    BuildSaveInfo();
    return true;
}

void MemcardProfile::Load() {
    if (!mData || !mHeader) return;
    MemcardProfileHeader h{};
    std::memcpy(&h, mHeader, sizeof(h));
    h.reserved = 0; // not taken from the file
    // The bytes come from the file and may lack a terminator, so one is forced before the name is
    // used as a string.
    h.profileName[sizeof(h.profileName) - 1] = 0;
    mHeaderObject = h;
    mHasHeader = true;
    LoadRecords(h.headerVersion, h.gameVersion, h.savedLength);
}

// ---- career

const char* MemcardCareer::CurrentName() const {
    const QRVMemcardInterface* iface = QRVMemcardInterface::Get();
    return iface ? iface->GetCareerName() : "";
}

bool MemcardCareer::PrepareSave() {
    SetEntryName(CurrentName());
    const int32_t length = WriteContainer();
    if (length < 0) return false;
    MemcardCareerHeader h{};
    h.savedLength = static_cast<uint32_t>(length);
    h.headerVersion = kHeaderVersion;
    const QRVMemcardInterface* iface = QRVMemcardInterface::Get();
    h.gameVersion = iface ? iface->GetCurrentGameVersion() : kGameVersion;
    h.careerProgression = MemcardCareerProgression();
    h.hubKey = MemcardCareerHubKey();
    mHeaderObject = h;
    mHasHeader = true;
    std::memcpy(mHeader, &h, sizeof(h));
    BuildSaveInfo();
    return true;
}

void MemcardCareer::Load() {
    if (!mData || !mHeader) return;
    MemcardCareerHeader h{};
    std::memcpy(&h, mHeader, sizeof(h));
    h.reserved = 0;
    mHeaderObject = h;
    // Set before the records are read, so the header's values stay available even when its version
    // is refused.
    mHasHeader = true;
    LoadRecords(h.headerVersion, h.gameVersion, h.savedLength);
}

void MemcardCareer::BuildDisplayName() {
    char text[64];
    // The joined text is cut to 63 bytes here and then to the display name's 31 characters.
    std::snprintf(text, sizeof(text), "%s %s", MemcardLocalizedText(kCareerTypeLabelKey), NamePart());
    WidenText(mDisplayName, 32, text);
}

void MemcardCareer::BuildDescription(char* out, size_t capacity) const {
    if (!out || capacity == 0) return;
    const int32_t progression = MemcardCareerProgression();
    // The progress text is a language text, not a format the game controls:
    // only its first number field ("%d" or the front end's "{0:d}") is
    // filled in, anything else is copied as it stands.
    const char* text = MemcardLocalizedText(kCareerProgressTextKey);
    char progress[64] = {};
    const char* mark = std::strstr(text, "%d");
    const char* field = std::strstr(text, "{0:d}");
    size_t markLength = 2;
    // The earlier of the two fields wins. In "{0:d} of %d" the first is filled and the "%d" stays
    // as literal text.
    if (field && (!mark || field < mark)) {
        mark = field;
        markLength = 5;
    }
    if (mark) {
        // The language text is passed as arguments, never as the format. With 42, "%d% done" gives
        // an empty head, the number and the tail "% done", so "42% done".
        std::snprintf(progress, sizeof(progress), "%.*s%d%s", static_cast<int>(mark - text), text,
                      static_cast<int>(progression), mark + markLength);
    } else {
        std::snprintf(progress, sizeof(progress), "%s", text);
    }
    // At most 32 bytes are written, terminator included. The " - " takes three, which leaves 28
    // characters of progress text.
    const size_t room = capacity < 32 ? capacity : 32;
    std::string line = std::string(" - ") + progress;
    if (line.size() >= room) line.resize(room - 1);
    std::memcpy(out, line.c_str(), line.size() + 1);
}

void MemcardCareer::SetEntryNameFromNumber(int number) {
    char name[16];
    // Pads to two digits, so 7 becomes "07"; larger numbers keep all their digits.
    std::snprintf(name, sizeof(name), "%02d", number);
    SetEntryName(name);
}

// ---- ghost

bool MemcardShadow::PrepareSave() {
    if (!AllocateBuffers()) return false;
    int32_t opponent = 0;
    char text[64] = {};
    const uint8_t* recording = nullptr;
    // The hook must report success and also supply a recording; otherwise the buffers just
    // allocated are dropped and the save does not start.
    if (!gGameHooks.prepareShadow || !gGameHooks.prepareShadow(&opponent, text, &recording) || !recording) {
        DropBuffers();
        return false;
    }
    MemcardShadowHeader h{};
    h.savedLength = kShadowDataSize;
    h.headerVersion = kHeaderVersion;
    const QRVMemcardInterface* iface = QRVMemcardInterface::Get();
    h.gameVersion = iface ? iface->GetCurrentGameVersion() : kGameVersion;
    h.opponentValue = opponent;
    std::memcpy(h.carText, text, sizeof(h.carText));
    h.carText[sizeof(h.carText) - 1] = 0;
    mHeaderObject = h;
    mHasHeader = true;
    std::memcpy(mHeader, &h, sizeof(h));
    // Copies a fixed size, so the hook's recording must hold at least kShadowDataSize bytes. It
    // stays the hook's memory and is not freed here.
    std::memcpy(mData, recording, kShadowDataSize);
    BuildSaveInfo();
    return true;
}

void MemcardShadow::Load() {
    if (!mHeader) return;
    MemcardShadowHeader h{};
    std::memcpy(&h, mHeader, sizeof(h));
    h.reserved = 0;
    h.carText[sizeof(h.carText) - 1] = 0;
    mHeaderObject = h;
    mHasHeader = true;
    // The header is kept even when the recording is skipped or no hook takes it. The hook gets a
    // pointer into the load buffer, which AfterLoad frees, so it must copy what it needs.
    if (!mSkipLoad && mData && gGameHooks.takeShadow) gGameHooks.takeShadow(mData, kShadowDataSize);
}

void MemcardShadow::BuildTypeLabel() {
    WidenText(mTypeLabel, 16, MemcardLocalizedText(kShadowTypeLabelKey));
}

void MemcardShadow::BuildDisplayName() {
    char text[64];
    std::snprintf(text, sizeof(text), "%s %s", MemcardLocalizedText(kShadowTypeLabelKey), NamePart());
    WidenText(mDisplayName, 32, text);
}

const char16_t* MemcardShadow::SaveInfoName() const {
    // An entry name no longer than the prefix has no name part, so the type label stands in for
    // it.
    return std::strlen(EntryName()) > std::strlen(Prefix()) ? mDisplayName : mTypeLabel;
}

void MemcardShadow::BuildDescription(char* out, size_t capacity) const {
    if (!out || capacity == 0) return;
    // Emptied first, so the early return in the front end or without a hub leaves a valid empty
    // string.
    out[0] = 0;
    GHub* hub = DALGameHubs::CurrentHub();
    if (hub == nullptr || EventSys::GetGameFlowState() == kGameFlowState_InFrontEnd) return;
    const QRVMemcardInterface* iface = QRVMemcardInterface::Get();
    const GRaceParameters* race = MemcardRaceOfKey(iface ? iface->GetCurrentRaceKey() : 0);
    char name[32] = {};
    // Race number 7 gives "RACE_NAME_007", whose hash is the key of the localised name.
    if (race) std::snprintf(name, sizeof(name), "RACE_NAME_%03d", race->GetNumberAttrib());
    const char* raceName = race ? MemcardLocalizedText(StringHash(name)) : "";
    DALHubCommands::GetHubPreviewDisplay preview(hub->GetCollectionKey());
    DALManager::Get().ExecuteCommand(&preview, -1);
    // Writes at most 300 characters plus the terminator, or fewer when the caller's buffer is
    // smaller.
    std::snprintf(out, capacity < 301 ? capacity : 301, "%s %s %s", preview.mTitle, preview.mSubtitle,
                  raceName);
}

void MemcardShadow::SetEntryNameFromEventId(const char* eventId) {
    char name[32] = {};
    size_t n = 0;
    const size_t room = 31 - std::strlen(Prefix());
    for (size_t i = 0; eventId && eventId[i] && n < room; ++i) {
        const unsigned char c = static_cast<unsigned char>(eventId[i]);
        // Keeps letters and digits in upper case and drops the rest, so "1.2.r" becomes "12R". Ids
        // that differ just in punctuation or case therefore share one entry name, and a null id
        // leaves the prefix alone.
        if (std::isalnum(c)) name[n++] = static_cast<char>(std::toupper(c));
    }
    SetEntryName(name);
}

// The returned set owns the three files through unique pointers, so they live as long as the
// caller keeps it.
MemcardFileSet CreateMemcardFiles() {
    MemcardFileSet set;
    set.profile = std::make_unique<MemcardProfile>();
    set.career = std::make_unique<MemcardCareer>();
    set.ghost = std::make_unique<MemcardShadow>();
    return set;
}

} // namespace QZ::Memcard

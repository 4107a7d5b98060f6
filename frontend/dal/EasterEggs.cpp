/*
 * Keeps a table of unlock codes and switches them on from controller sequences or by index. While
 * a watch runs, PollSequences drains the action queue into a ring of recent presses, and
 * PressAction compares its tail with the stored sequences. Activation by index also records the
 * code as a bit in the user profile and the career; a sequence only sets the flag in memory.
 * Activating a code does not grant its cash, cars or markers: ApplyEffect does that separately,
 * and RestoreForCareer runs both. MatchTypedCode only turns text into an id, leaving activation to
 * its caller.
 */
#include "frontend/dal/EasterEggs.h"

#include "frontend/dal/DALCareer.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "game/main/StartupOptions.h"
#include "input/ActionQueue.h"

#include <cstring>

namespace {

// The typed texts by code id (our own; their lengths are the table's).
constexpr const char* kTypedCodes[EasterEggs::kCodes] = {
    "allthewayopened", "swapcar",      "thickbankroll", "paintshopsurplus", "freshpresetcarforyou",
    "markersplus",     "vinylstack",   "pay2000",       "cash4000",         "cash8000",
    "big10000",        "secondpreset", "moolahs",       "bigpayday",        "fixitfive",
    "theforgottencar"};

// The sequences by code id, one character per front-end action's low byte:
// '0' left, '1' right, '2'-'5' the right stick's up, down, left and right,
// '6' accept, '7' cancel, '8' the other cancel, '9' start. Every sequence
// starts with the right stick's left-right-left-right and ends with right
// stick left-right, so ordinary menu use never completes one; all have the
// same length, so none ends another.
constexpr const char* kSequences[EasterEggs::kCodes] = {
    "45450045", "45450145", "45450245", "45450345", "45451045", "45451145", "45451245", "45451345",
    "45452045", "45452145", "45452245", "45452345", "45453045", "45453145", "45453245", "45453345"};

constexpr uint32_t kPresetCar = 0xD1D7CB0Eu;
constexpr uint32_t kMarkersCodeCar = 0x3AF6861Bu;
constexpr uint32_t kLastCodeCar = 0x6B8F9A20u;
constexpr int kMarkerRounds = 5;

// The bound matters because a sequence that fills the array has no zero byte to stop at.
int SequenceLength(const EasterEggs::Entry& entry) {
    int n = 0;
    while (n < EasterEggs::kRingSize && entry.sequence[n] != 0)
        ++n;
    return n;
}

void CreateCar(FEPlayerCarEntry* car) {
    if (car == nullptr) return;
    // Mode 4 makes the new car keep the mode of the car it is made from.
    DALVehicleCommands::CreateCustomizableCar create(car->mHandle, 4);
    create.Execute();
}

void CreateCarWithSecondKey(uint32_t key) {
    if (FEPlayerCarDB* db = GetPlayerCarDB()) CreateCar(db->FindCarBySecondKey(key));
}

void CreateCarWithKey(uint32_t key) {
    if (FEPlayerCarDB* db = GetPlayerCarDB()) CreateCar(db->FindCarByVehicleKey(key));
}

void AddRepairMarkers() {
    FEMarkerManager* markers = GetFEMarkerManager();
    if (markers == nullptr) return;
    // The limit is tested again each round, so a player two markers short of it gets two and the
    // other three rounds add nothing.
    for (int i = 0; i < kMarkerRounds; ++i)
        if (markers->CountMarkersOfType(DALCareerCommands::kRepairMarker) < DALCareerCommands::kMarkerLimit)
            markers->AddMarker(DALCareerCommands::kRepairMarker);
}

void AddCash(int amount) {
    DALManager::Get().AddInt(EasterEggs::kCashId, amount, -1, -1, -1);
}

} // namespace

EasterEggs& EasterEggs::Get() {
    static EasterEggs table;
    return table;
}

EasterEggs::EasterEggs() {
    Reset();
}

EasterEggs::~EasterEggs() {
    StopSequenceWatch();
}

// The watch is stopped first because it owns a queue. Zeroing an entry also terminates its
// sequence, as the copy leaves out the zero byte, and sets exclusiveKey to 0, which means no
// exclusive group.
void EasterEggs::Reset() {
    StopSequenceWatch();
    for (int i = 0; i < kCodes; ++i) {
        Entry& e = mEntries[i];
        std::memset(&e, 0, sizeof(e));
        std::memcpy(e.sequence, kSequences[i], std::strlen(kSequences[i]));
        e.id = i;
        e.persistent = true;
        e.enterable = true;
    }
    mLastActivated = false;
    mLastValue = 0;
    ClearRing();
}

EasterEggs::Entry* EasterEggs::GetEntry(int index) {
    return index >= 0 && index < kCodes ? &mEntries[index] : nullptr;
}

bool EasterEggs::IsCodeActive(int id) const {
    for (const Entry& e : mEntries)
        if (e.id == id) return e.active;
    return false;
}

bool EasterEggs::Activate(int index) {
    Entry* entry = GetEntry(index);
    return entry != nullptr && ActivateEntry(*entry, true);
}

// Passes false for persist, so the saved bits stay unchanged. The ring is emptied on success so
// that these presses cannot count towards another match.
bool EasterEggs::ActivateBySequence(int index) {
    Entry* entry = GetEntry(index);
    if (entry == nullptr || !ActivateEntry(*entry, false)) return false;
    ClearRing();
    return true;
}

bool EasterEggs::ActivateEntry(Entry& entry, bool persist) {
    if (!entry.enterable) return false;
    const bool wasActive = entry.active;
    if (persist && entry.id >= 0 && entry.id < kCodes) {
        if (UserProfile* profile = GetUserProfile(0)) {
            // One bit per id: code 5 sets 0x20. The career receives the whole mask, so the two
            // copies agree after a saved activation.
            profile->mSavedValueA |= 1u << entry.id;
            if (FECareer* career = GetFECareer()) career->mProfileValueA = profile->mSavedValueA;
        }
    }
    mLastActivated = true;
    mLastValue = entry.value;
    EasterEggsHooksService::Get().OnCodeActivated(entry.id);
    // This must come before the entry's own flag is set, since the entry carries the same key and
    // would be switched off with the rest of its group.
    if (entry.exclusiveKey != 0) ClearExclusiveKey(entry.exclusiveKey);
    entry.active = true;
    // Repeating an active code still saves and notifies the hooks, but the sound and the startup
    // unlock happen only on the change from inactive to active.
    if (!wasActive) {
        EasterEggsHooksService::Get().PlayActivationSound();
        if (entry.id == 0) TheStartupWords.unlockAll = true;
    }
    return true;
}

// Depends on the id alone and does not check whether the code is active or was granted before, so
// each call pays out again.
void EasterEggs::ApplyEffect(int id) {
    switch (id) {
    case 2:
    case 10:
    case 12:
    case 13:
        AddCash(10000);
        break;
    case 7:
        AddCash(2000);
        break;
    case 8:
        AddCash(4000);
        break;
    case 9:
        AddCash(8000);
        break;
    case 4:
    case 11:
        CreateCarWithSecondKey(kPresetCar);
        break;
    case 5:
        CreateCarWithKey(kMarkersCodeCar);
        AddRepairMarkers();
        break;
    case 14:
        AddRepairMarkers();
        break;
    case 15:
        CreateCarWithKey(kLastCodeCar);
        break;
    default:
        // Codes 0, 1, 3 and 6 act through their readers.
        break;
    }
}

// --- sequences ---------------------------------------------------------------

void EasterEggs::ClearRing() {
    mRingStart = 0;
    mRingCount = 0;
}

// A second call while watching does nothing. The consumer key is chosen here, so a change of
// control layout counts from the next start.
void EasterEggs::StartSequenceWatch() {
    if (mWatching) return;
    mWatching = true;
    const uint32_t key =
        EasterEggsHooksService::Get().AlternativeControls() ? kAlternativeConsumerKey : kConsumerKey;
    mQueue = new ActionQueue(0, key, "movie q", false);
    mQueue->SetEnabled(true);
    mLastActivated = false;
    mLastValue = 0;
    ClearRing();
    // Flags from id 2 up are overwritten from the saved mask: 0x24 leaves 2 and 5 active and
    // clears the others. A code entered by sequence and never saved is therefore lost here, while
    // codes 0 and 1 keep their flags.
    if (const UserProfile* profile = GetUserProfile(0))
        for (int id = 2; id < kCodes; ++id)
            mEntries[id].active = (profile->mSavedValueA >> id) & 1u;
}

void EasterEggs::StopSequenceWatch() {
    if (!mWatching) return;
    mWatching = false;
    delete mQueue;
    mQueue = nullptr;
    mLastActivated = false;
    mLastValue = 0;
    ClearRing();
}

void EasterEggs::PollSequences() {
    if (!mWatching || mQueue == nullptr) return;
    while (const QueuedAction* action = mQueue->GetAction()) {
        // The action is copied because the pointer refers to the queue's own element, which
        // PopAction removes. Actions with a value other than 1.0 are consumed without entering the
        // ring.
        const QueuedAction taken = *action;
        mQueue->PopAction();
        if (taken.value == 1.0f) PressAction(taken.id);
    }
}

void EasterEggs::PressAction(int32_t actionId) {
    if (mRingCount < kRingSize) {
        mRing[(mRingStart + mRingCount) % kRingSize] = uint8_t(actionId & 0xFF);
        ++mRingCount;
    }
    // A sequence ends at its first zero byte and matches the latest presses.
    for (int i = 0; i < kCodes; ++i) {
        const int n = SequenceLength(mEntries[i]);
        if (n == 0 || n > mRingCount) continue;
        // Counts back from the newest press: with start 1, count 8 and a sequence of 8, comparison
        // begins at position 1, and the modulo wraps positions past the end of the array.
        const int first = mRingStart + mRingCount - n;
        bool equal = true;
        for (int k = 0; k < n && equal; ++k)
            equal = mRing[(first + k) % kRingSize] == mEntries[i].sequence[k];
        if (equal) {
            ActivateBySequence(i);
            return;
        }
    }
    // The oldest press is dropped only after the comparison, so a sequence as long as the ring can
    // still match, and the next press finds room.
    if (mRingCount == kRingSize) {
        mRingStart = (mRingStart + 1) % kRingSize;
        --mRingCount;
    }
}

// Writes oldest first and only as many bytes as there are presses; the rest of the caller's buffer
// is untouched.
void EasterEggs::CopyRing(uint8_t out[kRingSize]) const {
    for (int k = 0; k < mRingCount; ++k)
        out[k] = mRing[(mRingStart + k) % kRingSize];
}

// --- upkeep ------------------------------------------------------------------

void EasterEggs::ClearNonPersistent() {
    for (Entry& e : mEntries)
        if (!e.persistent) e.active = false;
}

void EasterEggs::ClearExclusiveKey(int32_t key) {
    for (Entry& e : mEntries)
        if (e.exclusiveKey == key) e.active = false;
}

// Changes the flag alone: nothing is saved, no hook is called and no effect is applied.
void EasterEggs::SetCodeActive(int id, bool active) {
    for (Entry& e : mEntries)
        if (e.id == id) {
            e.active = active;
            return;
        }
}

void EasterEggs::RestoreForCareer() {
    const FECareer* career = GetFECareer();
    UserProfile* profile = GetUserProfile(0);
    // The career's mask must reach the profile first, because Activate adds its bit to the
    // profile's mask and copies the result back over the career's. The loop below goes by the
    // flags in the table, not by the mask.
    if (career != nullptr && profile != nullptr) profile->mSavedValueA = career->mProfileValueA;
    for (int id = 2; id < kCodes; ++id)
        if (mEntries[id].active) {
            Activate(id);
            ApplyEffect(id);
        }
}

// --- typed codes -------------------------------------------------------------

const char* EasterEggs::TypedCode(int id) {
    return id >= 0 && id < kCodes ? kTypedCodes[id] : nullptr;
}

const char* EasterEggs::SequenceText(int id) {
    return id >= 0 && id < kCodes ? kSequences[id] : nullptr;
}

int EasterEggs::MatchTypedCode(const char* typed) {
    if (typed == nullptr || typed[0] == '\0') return -1;
    char lowered[kMaxTypedLength + 1] = {};
    const size_t length = std::strlen(typed);
    // No code is longer than the keyboard's 26 characters.
    if (length > size_t(kMaxTypedLength)) return -1;
    // Only A to Z are folded, so "SwapCar" matches "swapcar" and returns 1, while spaces or other
    // characters must match exactly.
    for (size_t i = 0; i < length; ++i)
        lowered[i] = typed[i] >= 'A' && typed[i] <= 'Z' ? char(typed[i] - 'A' + 'a') : typed[i];
    for (int id = 0; id < kCodes; ++id)
        if (std::strcmp(lowered, kTypedCodes[id]) == 0) return id;
    return -1;
}

/*
 * Moves the front end's career state between its live objects and memory-card chunks: progress,
 * statistics, unlocks, reward markers and custom race days. Save writes plain values in a fixed
 * order without naming them, so the matching Load must read them in exactly that order, and the
 * two have to change together. RegisterCareerRecords builds the savables, lists them by file kind
 * and publishes the unlock table that RedeemMarker later adds to. The starting money, text lookup
 * and preset-car settings are shared variables that SetDefaults reads, so they must be set before
 * it runs.
 */
#include "save/records/CareerRecords.h"

#include "core/Console.h"
#include "core/String.h"
#include "core/Hash.h"
#include "frontend/dal/DALGameHubs.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOnlineStats.h"
#include "frontend/dal/DALRaceDay.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/UserProfile.h"
#include "game/main/StartupOptions.h"
#include "gameplay/GCareer.h"
#include "gameplay/GRaceDayRecord.h"

#include "save/SaveFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace QZ::Memcard {
namespace {

// Read only when FECareerSavable::SetDefaults runs; changing it later leaves the cash of a career
// already set up as it is.
int32_t gStartingMoney = 0;
// While this is null, SetDefaults treats every message text as absent and marks the whole message
// table 255.
bool (*gTextExists)(const char*) = nullptr;
bool gPresetCareerCars = false;
// Null until RegisterCareerRecords has run; until then UnlockSystem::Get returns null and markers
// of types 1-9 give nothing.
UnlockSystem* gUnlocks = nullptr;

// The career record of the process, created on first use.
FECareer& Career() {
    FECareer* career = GetFECareer();
    return career ? *career : *CreateFECareer();
}

// A stored float as a whole value: NaN gives 0, the rest is clamped to the
// 32-bit range.
int32_t FloatToValue(float f) {
    // NaN is the one value that does not equal itself. It has to go first, because it would fail
    // both range tests below and reach the cast, whose result is undefined for it.
    if (!(f == f)) return 0;
    // 2147483520 is the largest float below 2^31, so from there up the result is pinned to
    // 2147483647. Casting a float outside the 32-bit range is undefined in C++; values inside it
    // lose their fraction toward zero, so -12.9 gives -12.
    if (f >= 2147483520.0f) return 2147483647;
    if (f <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int32_t>(f);
}

} // namespace

CareerMessage* CareerMessages(FECareer& career) {
    return reinterpret_cast<CareerMessage*>(career.mReserved490);
}
uint16_t& CareerShortValue(FECareer& career) {
    // The 16-bit value sits directly behind the message table: 150 entries of 4 bytes put it at
    // offset 600. Changing kCareerMessages or the entry size moves it.
    return *reinterpret_cast<uint16_t*>(career.mReserved490 + kCareerMessages * sizeof(CareerMessage));
}
int32_t& CareerWordValue(FECareer& career) {
    return *reinterpret_cast<int32_t*>(career.mReserved464);
}
char* CareerNameField(FECareer& career) {
    // The name starts one byte into the reserved block, which is why the size check below asks for
    // 33 bytes and not 32.
    return reinterpret_cast<char*>(career.mReserved1095 + 1);
}
uint32_t& CareerEasterEggMask(FECareer& career) {
    return career.mProfileValueA;
}
// These checks stop the build if a reserved block becomes too small for what is laid over it: 600
// bytes of messages plus 2 for the short value, 1 plus 32 for the name, 4 for the word.
static_assert(sizeof(FECareer::mReserved490) >= kCareerMessages * sizeof(CareerMessage) + 2);
static_assert(sizeof(FECareer::mReserved1095) >= 1 + kCareerNameSize);
static_assert(sizeof(FECareer::mReserved464) >= 4);

const char* CurrentCareerName() {
    // One buffer serves all callers: each call overwrites the text returned by the one before, so
    // copy the name to keep it. The 33rd byte is never copied into and stays zero, which
    // terminates even a name that fills all 32 bytes.
    static char name[kCareerNameSize + 1];
    // Uses GetFECareer and not Career(), so asking for the name does not create a career.
    FECareer* career = GetFECareer();
    std::memset(name, 0, sizeof(name));
    if (career) std::memcpy(name, CareerNameField(*career), kCareerNameSize);
    return name;
}

void SetCurrentCareerName(const char* name) {
    char* field = CareerNameField(Career());
    std::memset(field, 0, kCareerNameSize);
    // strncpy fills a short name up with zeros but adds no terminator to one of 32 characters or
    // more, so read the field through CurrentCareerName. A null name leaves the field cleared.
    if (name) std::strncpy(field, name, kCareerNameSize);
}

void SetStartingCareerMoney(int32_t money) {
    gStartingMoney = money;
}
int32_t StartingCareerMoney() {
    return gStartingMoney;
}
void SetCareerTextExists(bool (*exists)(const char*)) {
    gTextExists = exists;
}
void SetPresetCareerCars(bool on) {
    gPresetCareerCars = on;
}

// ---- career progress

void FECareerSavable::Save(int) {
    FECareer& c = Career();
    // Only bank 0 and entry 0 of each mode are stored. Load fills the same places and leaves the
    // other banks and entries as they were.
    FECareerCarTable& bank0 = c.mTables[0];
    WriteInt(c.mHubCars[0], 0);
    WriteInt(c.mCarSelectPassed, 0);
    WriteInt(bank0.mModeTypeWord[0], 0);
    for (int mode = 0; mode < FECareer::kNumModes; ++mode) {
        WriteInt(bank0.mHandles[mode][0], 0);
        WriteInt(static_cast<int32_t>(bank0.mShortNames[mode][0]), 0);
        WriteInt(static_cast<int32_t>(bank0.mLogos[mode][0]), 0);
        WriteFloat(static_cast<float>(bank0.mValues[mode][0]), 0);
    }
    WriteInt(static_cast<int32_t>(c.mFlags), 0);
    WriteInt(c.mValue6004, 0);
    WriteInt(c.mCash, 0);
    WriteInt(c.mValue6006, 0);
    WriteInt(c.mSlider, 0);
    // The entry count precedes the entries, so Load can step over a table of another size and
    // still find the fields behind it.
    WriteInt(kCareerMessages, 0);
    const CareerMessage* messages = CareerMessages(c);
    for (int i = 0; i < kCareerMessages; ++i) {
        WriteInt(messages[i].index, 0);
        WriteInt(messages[i].state, 0);
        WriteInt(messages[i].value, 0);
    }
    WriteInt(CareerShortValue(c), 0);
    WriteInt(c.mBits6013, 0);
    WriteInt(c.mCounter6014, 0);
    WriteInt(c.mValue6015, 0);
    WriteInt(CareerWordValue(c), 0);
    WriteBlock(CareerNameField(c), kCareerNameSize, 0);
    WriteInt(static_cast<int32_t>(CareerEasterEggMask(c)), 0);
}

bool FECareerSavable::Load(int) {
    FECareer& c = Career();
    FECareerCarTable& bank0 = c.mTables[0];
    c.mHubCars[0] = ReadInt(true);
    // Any nonzero stored value becomes 1, so the live flag holds only 0 or 1.
    c.mCarSelectPassed = ReadInt(true) != 0 ? 1 : 0;
    const int32_t bankByte = ReadInt(true);
    // A bank byte names a mode 0-3, or 5 for none; anything else is none.
    bank0.mModeTypeWord[0] = bankByte >= 0 && bankByte <= 3 ? static_cast<uint8_t>(bankByte) : 5;
    for (int mode = 0; mode < FECareer::kNumModes; ++mode) {
        bank0.mHandles[mode][0] = ReadInt(true);
        bank0.mShortNames[mode][0] = static_cast<uint32_t>(ReadInt(true));
        bank0.mLogos[mode][0] = static_cast<uint32_t>(ReadInt(true));
        bank0.mValues[mode][0] = FloatToValue(ReadFloat(true));
    }
    c.mFlags = static_cast<uint32_t>(ReadInt(true));
    c.mValue6004 = static_cast<uint8_t>(ReadInt(true));
    c.mCash = ReadInt(true);
    c.mValue6006 = ReadInt(true);
    c.mSlider = static_cast<int16_t>(ReadInt(true));
    // Taken as unsigned, a negative count turns into a huge one and fails the bound below: -1
    // reads as 4294967295.
    const uint32_t stored = static_cast<uint32_t>(ReadInt(true));
    CareerMessage* messages = CareerMessages(c);
    bool ok = true;
    // Each entry is three value records of 16 bytes: a count larger than
    // the chunk can hold ends with the chunk.
    const uint32_t fit = ChunkLength() / 48 + 1;
    if (stored > fit) ok = false;
    // Surplus entries are still read so that the fields behind them stay in step. With 160 stored
    // in a chunk of 9600 bytes, fit is 201, all 160 are read, entries 150-159 are dropped and the
    // load reports failure. With 140 stored, messages 140-149 keep their earlier contents.
    for (uint32_t i = 0; i < stored && i < fit; ++i) {
        CareerMessage m;
        m.index = static_cast<uint8_t>(ReadInt(true));
        m.state = static_cast<uint8_t>(ReadInt(true));
        m.value = static_cast<uint16_t>(ReadInt(true));
        if (i < static_cast<uint32_t>(kCareerMessages)) {
            messages[i] = m;
        } else {
            ok = false;
        }
    }
    if (!ok) ConsolePrintf("MEMCARD: FECareer holds %u messages, the table %d \n", stored, kCareerMessages);
    // Reading goes on after a bad message count; the failure is only reported by the return value,
    // with the loaded fields left in the live record.
    CareerShortValue(c) = static_cast<uint16_t>(ReadInt(true));
    c.mBits6013 = static_cast<uint8_t>(ReadInt(true));
    c.mCounter6014 = static_cast<uint8_t>(ReadInt(true));
    c.mValue6015 = static_cast<uint8_t>(ReadInt(true));
    CareerWordValue(c) = ReadInt(true);
    ReadBlock(CareerNameField(c), kCareerNameSize, true);
    CareerEasterEggMask(c) = static_cast<uint32_t>(ReadInt(true));
    // The profile keeps the same mask.
    if (UserProfile* profile = GetUserProfile(0)) profile->mSavedValueA = CareerEasterEggMask(c);
    return ok;
}

void FECareerSavable::SetDefaults(int) {
    FECareer& c = Career();
    c.mCarSelectPassed = 0;
    c.mHubCars[0] = c.mHubCars[1] = -1;
    for (int bank = 0; bank < FECareer::kNumKinds; ++bank) {
        c.ClearCareerCars(bank);
        c.mTables[bank].mModeTypeWord[0] = c.mTables[bank].mModeTypeWord[1] = FECareerCarTable::kNoModeType;
    }
    c.mFlags = 0;
    c.mSlider = 0;
    // The start-up option adds to the configured sum: a starting money of 5000 gives 15000 with it
    // and 5000 without.
    c.mCash = gStartingMoney + (TheStartupOptionDefaults.extraStartingMoney ? 10000 : 0);
    c.mValue6006 = 0;
    c.mValue6004 = TheStartupOptionDefaults.careerByte6004;
    CareerShortValue(c) = 0;
    c.mBits6013 = c.mCounter6014 = c.mValue6015 = 0;
    CareerWordValue(c) = 0;
    CareerMessage* messages = CareerMessages(c);
    for (int i = 0; i < kCareerMessages; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "SMS_MESSAGE_%03d", i);
        // The index is the message's own number if its text exists, otherwise 255. Message 7 is
        // looked up as SMS_MESSAGE_007. The highest number is 149, so a real index cannot be
        // mistaken for 255.
        messages[i].index = gTextExists && gTextExists(name) ? static_cast<uint8_t>(i) : 255;
        // Messages 30 to 70, both ends included, start in state 2 and the others in state 0,
        // whether or not their text exists.
        messages[i].state = i >= 30 && i <= 70 ? 2 : 0;
        messages[i].value = 0;
    }
    std::memset(CareerNameField(c), 0, kCareerNameSize);
    // Has to follow the clearing loop above, which would otherwise wipe these cars again. It also
    // replaces the "no mode" words with mode 0.
    if (gPresetCareerCars) {
        // The preset cars of the five modes in both banks and variants.
        static const char* const kPresetCars[FECareer::kNumModes] = {
            "350ZFPGREEN", "350ZFPGREENDRIFT", "COBALTFPBLUE", "COBALTFPBLUE", "COBALTFPBLUE"};
        for (FECareerCarTable& bank : c.mTables) {
            for (int mode = 0; mode < FECareer::kNumModes; ++mode)
                for (int variant = 0; variant < FECareer::kEntries; ++variant)
                    bank.mHandles[mode][variant] = static_cast<int32_t>(StringHash(kPresetCars[mode]));
            bank.mModeTypeWord[0] = bank.mModeTypeWord[1] = 0;
        }
        // Only the first hub car is preset, to the car of mode 0; the second keeps the -1 set
        // above.
        c.mHubCars[0] = static_cast<int32_t>(StringHash(kPresetCars[0]));
    }
    ResetCustomRaceDays();
    CareerEasterEggMask(c) = 0;
}

// ---- statistics

void FEStatsSavable::Save(int fileKind) {
    FEStats* stats = GetFEStats();
    // Without a statistics record nothing is written, not even the count.
    if (!stats) return;
    if (fileKind == 0) {
        WriteInt(5, 0);
        for (float v : stats->mProfile)
            WriteFloat(v, 0);
    } else if (fileKind == 1) {
        WriteInt(15, 0);
        for (float v : stats->mCareer)
            WriteFloat(v, 0);
    }
}

bool FEStatsSavable::Load(int fileKind) {
    // Other file kinds hold no statistics, so there is nothing to read and that counts as success.
    if (fileKind != 0 && fileKind != 1) return true;
    // Creating the career is the attempt to bring the statistics record into being, hence the
    // second lookup; if it is still missing, the load fails.
    if (!GetFEStats()) CreateFECareer();
    FEStats* stats = GetFEStats();
    if (!stats) return false;
    const int32_t expected = fileKind == 0 ? 5 : 15;
    // The leading count must match exactly, 5 for the profile and 15 for the career. A mismatch
    // returns before any live statistic has changed.
    if (ReadInt(true) != expected) return false;
    float* values = fileKind == 0 ? stats->mProfile : stats->mCareer;
    // Sized for the larger set. The live array is written in one copy after the last read, 20
    // bytes for the profile or 60 for the career.
    float loaded[15] = {};
    for (int i = 0; i < expected; ++i)
        loaded[i] = ReadFloat(true);
    std::memcpy(values, loaded, sizeof(float) * static_cast<size_t>(expected));
    return true;
}

void FEStatsSavable::SetDefaults(int fileKind) {
    FEStats* stats = GetFEStats();
    if (!stats) return;
    if (fileKind == 0) std::memset(stats->mProfile, 0, sizeof(stats->mProfile));
    if (fileKind == 1) std::memset(stats->mCareer, 0, sizeof(stats->mCareer));
}

// ---- unlocks

UnlockSystem* UnlockSystem::Get() {
    return gUnlocks;
}

bool UnlockSystem::Unlock(uint32_t key) {
    // True means the key was newly added. False covers a key already held as well as a refused
    // one, so use IsUnlocked to ask whether an item is available.
    if (key == 0 || IsUnlocked(key) || mEntries.size() >= static_cast<size_t>(kCapacity)) return false;
    mEntries.push_back({key, 1});
    return true;
}

bool UnlockSystem::IsUnlocked(uint32_t key) const {
    // The search goes by key alone: an entry loaded with flag 0 still counts as unlocked.
    for (const Entry& e : mEntries)
        if (e.key == key) return true;
    return false;
}

void UnlockSystem::Save(int) {
    // The count and the three words come before the entries, and Load depends on that layout.
    WriteInt(static_cast<int32_t>(mEntries.size()), 0);
    for (int32_t w : mWords)
        WriteInt(w, 0);
    for (const Entry& e : mEntries) {
        WriteInt(static_cast<int32_t>(e.key), 0);
        WriteByte(e.flag, 0);
    }
}

bool UnlockSystem::Load(int) {
    mEntries.clear();
    std::memset(mWords, 0, sizeof(mWords));
    const uint32_t count = static_cast<uint32_t>(ReadInt(true));
    for (int32_t& w : mWords)
        w = ReadInt(true);
    // Each entry is two value records (32 bytes): the count is bounded by
    // the chunk before the loop.
    const uint32_t fit = ChunkLength() / 32 + 1;
    bool ok = count <= fit;
    // A stored count of 1005 in a chunk large enough for it reads all 1005 entries, keeps the
    // first 1000 and returns false; the kept entries stay in the table.
    for (uint32_t i = 0; i < count && i < fit; ++i) {
        Entry e;
        e.key = static_cast<uint32_t>(ReadInt(true));
        // The stored flag is kept as it is, whereas Unlock gives every new entry a flag of 1.
        e.flag = ReadByte(true);
        if (i < static_cast<uint32_t>(kCapacity))
            mEntries.push_back(e);
        else
            ok = false;
    }
    if (!ok) ConsolePrintf("MEMCARD: UnlockSystem holds %u items, the table %d \n", count, kCapacity);
    return ok;
}

void UnlockSystem::SetDefaults(int) {
    mEntries.clear();
    std::memset(mWords, 0, sizeof(mWords));
}

// ---- markers

void MarkerSavable::Save(int) {
    FEMarkerManager* markers = GetFEMarkerManager();
    if (!markers) return;
    WriteInt(static_cast<int32_t>(markers->Owned().size()), 0);
    for (int32_t type : markers->Owned())
        WriteInt(type, 0);
    for (uint32_t w : markers->mWords)
        WriteInt(static_cast<int32_t>(w), 0);
}

bool MarkerSavable::Load(int) {
    if (!GetFEMarkerManager()) CreateFECareer();
    FEMarkerManager* markers = GetFEMarkerManager();
    if (!markers) return false;
    // Clears the live markers before anything is read, so the early failure return below does not
    // bring the old ones back.
    SetDefaults(1);
    const uint32_t stored = static_cast<uint32_t>(ReadInt(true));
    // Each marker is one 16-byte value record of this chunk.
    const uint32_t fit = ChunkLength() / 16;
    // The limit is an upper bound, since the chunk also holds the count and the five words. A
    // stored count of 50 in a 160-byte chunk reads 10 types, and the load then fails.
    const uint32_t count = stored < fit ? stored : fit;
    std::vector<int32_t> types;
    types.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        types.push_back(ReadInt(true));
    uint32_t words[5];
    for (uint32_t& w : words)
        w = static_cast<uint32_t>(ReadInt(true));
    if (stored > fit || types.size() > static_cast<size_t>(FEMarkerManager::kMaxOwned)) {
        ConsolePrintf("MEMCARD: MarkerSystem holds %u markers, more than it can \n", stored);
        return false;
    }
    // The types and words were gathered in locals, so the marker manager receives them in one call
    // and its answer decides the result.
    return markers->Restore(types.data(), static_cast<uint32_t>(types.size()), words);
}

void MarkerSavable::SetDefaults(int) {
    if (FEMarkerManager* markers = GetFEMarkerManager()) markers->Clear();
}

void RedeemMarker(int32_t type, int32_t value, uint32_t key, int32_t extra) {
    FEMarkerManager* markers = GetFEMarkerManager();
    DALManager& dal = DALManager::Get();
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        // The result of Unlock is ignored: a marker for an item already held gives nothing more
        // and is not kept as an owned marker.
        if (gUnlocks) gUnlocks->Unlock(static_cast<uint32_t>(value));
        return;
    case 11:
        // A car marker names no operation that adds a car from its value;
        // it is taken and gives nothing.
        if (value != 0) ConsolePrintf("MEMCARD: car marker %d gives no car \n", value);
        return;
    case 12: {
        // Career() creates the record if there is none, so the winnings always have a place to go.
        // The money is added before the command reports it.
        Career().mCash += value;
        DALOnlineStats::SendRVarCareerWinnings winnings(value);
        dal.ExecuteCommand(&winnings, -1);
        return;
    }
    case 18: {
        // The part marked for this key in the won (1) or dominated (2)
        // reward's map: the car's handle is the value, the words give the
        // part's slot, key and element.
        FEMarkerManager::Reward part{};
        // Without a marker manager, or without a part for this key and map, the marker gives
        // nothing.
        if (!markers || !markers->FindMarkerPart(extra, key, &part)) return;
        DALVehicleCommands::AddMarkerPartToInventory add(value, static_cast<int>(part.words[0]),
                                                         part.words[1], static_cast<int>(part.words[2]));
        dal.ExecuteCommand(&add, -1);
        return;
    }
    case 19: {
        DALVehicleCommands::CreateCustomizableCar create(value, static_cast<int>(key));
        dal.ExecuteCommand(&create, -1);
        return;
    }
    default:
        break;
    }
    // Reached only by types that did not return above, such as 10 and 13 to 17. From here on only
    // the type counts; value, key and extra are ignored.
    if (!markers) return;
    // The test runs before the add, so with 24 owned one more is taken, making 25, and the next is
    // refused.
    if (type >= 15 && type <= 17 && markers->CountMarkersOfType(type) > 24) return;
    markers->AddMarker(type);
}

namespace {
// Unlocking hubs and tiers pays counted markers through the career's marker
// system.
class CareerMarkerRewards final : public CareerRewards {
public:
    // The qualified name is needed, since the plain one would find this method instead of the
    // four-argument function. The zeros do no harm to counted kinds, which use only the type.
    void RedeemMarker(int kind) override { QZ::Memcard::RedeemMarker(kind, 0, 0, 0); }
};
} // namespace

void InstallCareerMarkerRewards() {
    // Static because the service is handed its address and the object must outlive this call.
    static CareerMarkerRewards rewards;
    CareerRewardsService::Install(&rewards);
}

// ---- custom race days

void CustomRaceDayMemcard::Save(int) {
    DALRaceDayCommands::FindAllSavedSlots used(5);
    used.Execute();
    const UserProfile* profile = GetUserProfile(0);
    WriteInt(profile ? profile->mRaceDayCounter : 0, 0);
    WriteInt(used.mCount, 0);
    GKelmorathGame* game = DALGameHubs::Game();
    for (int i = 0; i < used.mCount; ++i) {
        const int slot = used.mSlots[i];
        if (slot > 4) break;
        Gameplay::GHubRecord r;
        // If the game or the hub is missing, the blank record is written in its place, so the
        // entry announced by the count still has its full layout.
        if (game && game->GetCustomHub(slot)) game->GetCustomHub(slot)->GetHubRecord(r);
        WriteInt(slot, 0);
        WriteInt(static_cast<int32_t>(r.GetTrack()), 0);
        WriteInt(r.IsChallenge() ? 1 : 0, 0);
        for (uint32_t car = 0; car < Gameplay::GHubRecord::kPresetCarSlots; ++car)
            WriteInt(static_cast<int32_t>(r.GetPresetCar(static_cast<int>(car))), 0);
        WriteInt(r.GetBackupCarMode(), 0);
        WriteInt(r.GetDifficulty(), 0);
        WriteInt(r.GetRepairMarkers(), 0);
        WriteInt(static_cast<int32_t>(r.GetIsShared()), 0);
        WriteInt(static_cast<int32_t>(r.GetCreatorID()), 0);
        WriteInt(static_cast<int32_t>(r.GetPlayMode()), 0);
        // Zero-filled buffers of fixed size give every entry blocks of the same length, with no
        // leftover memory behind a short text.
        char guid[Gameplay::GHubRecord::kGUIDSize] = {};
        StrCpyTruncate(guid, r.GetGUID(), int(sizeof(guid)));
        char name[Gameplay::GHubRecord::kRaceNameSize] = {};
        StrCpyTruncate(name, r.GetRaceName(), int(sizeof(name)));
        WriteBlock(guid, sizeof(guid), 0);
        WriteBlock(name, sizeof(name), 0);
        WriteInt(static_cast<int32_t>(r.GetNumEvents()), 0);
        for (uint32_t e = 0; e < r.GetNumEvents() && e < Gameplay::GHubRecord::kMaxEvents; ++e) {
            WriteInt(static_cast<int32_t>(r.GetEvent(static_cast<int>(e)).raceKey), 0);
            WriteInt(r.GetEvent(static_cast<int>(e)).laps, 0);
        }
    }
}

bool CustomRaceDayMemcard::Load(int) {
    const int32_t counter = ReadInt(true);
    const uint32_t count = static_cast<uint32_t>(ReadInt(true));
    // A negative count also lands here, being huge as unsigned. The stored counter is still passed
    // on, with no race days, before the load fails.
    if (count > 5) {
        LoadCustomRaceDays(counter, nullptr, 0);
        return false;
    }
    DALCustomRaceDayEntry entries[5];
    // Counts only the entries read to their end. If the third entry names slot 7, the loop stops
    // with read at 2, so the two before it are still applied while the load returns false.
    uint32_t read = 0;
    bool ok = true;
    for (; read < count; ++read) {
        DALCustomRaceDayEntry& entry = entries[read];
        entry.slot = static_cast<uint32_t>(ReadInt(true));
        if (entry.slot > 4) {
            ok = false;
            break;
        }
        Gameplay::GHubRecord& r = entry.record;
        r = Gameplay::GHubRecord();
        r.SetTrack(static_cast<uint32_t>(ReadInt(true)));
        r.SetIsChallenge(ReadInt(true) != 0);
        for (uint32_t car = 0; car < Gameplay::GHubRecord::kPresetCarSlots; ++car)
            r.SetPresetCar(static_cast<int>(car), static_cast<uint32_t>(ReadInt(true)));
        r.SetBackupCarMode(ReadInt(true));
        r.SetDifficulty(ReadInt(true));
        r.SetRepairMarkers(ReadInt(true));
        r.SetIsShared(static_cast<uint32_t>(ReadInt(true)));
        r.SetCreatorID(static_cast<uint32_t>(ReadInt(true)));
        r.SetPlayMode(static_cast<uint32_t>(ReadInt(true)));
        // One byte more than the stored block, so a text that fills the block completely is still
        // terminated when it is passed to the record.
        char guid[Gameplay::GHubRecord::kGUIDSize + 1] = {};
        char name[Gameplay::GHubRecord::kRaceNameSize + 1] = {};
        ReadBlock(guid, Gameplay::GHubRecord::kGUIDSize, true);
        ReadBlock(name, Gameplay::GHubRecord::kRaceNameSize, true);
        r.SetGUID(guid);
        r.SetRaceName(name);
        const uint32_t events = static_cast<uint32_t>(ReadInt(true));
        if (events >= 9) {
            r = Gameplay::GHubRecord();
        } else {
            for (uint32_t e = 0; e < events; ++e) {
                const uint32_t raceKey = static_cast<uint32_t>(ReadInt(true));
                const int32_t laps = ReadInt(true);
                r.SetEvent(static_cast<int>(e), raceKey, laps);
            }
            r.SetNumEvents(events);
        }
        r.SetLoaded(true);
    }
    // The race-day layer checks each record in full (an empty race day in
    // place of one that fails) and hands it to its hub.
    const bool applied = LoadCustomRaceDays(counter, entries, read);
    return ok && applied;
}

void CustomRaceDayMemcard::SetDefaults(int) {
    ResetCustomRaceDays();
}

void RegisterCareerRecords() {
    CreateFECareer();
    // Static objects: they live as long as the program; each registers
    // itself when first built.
    static FECareerSavable career;
    static FEStatsSavable careerStats(1);
    static UnlockSystem unlocks;
    static MarkerSavable markers;
    static CustomRaceDayMemcard raceDays;
    static FEStatsSavable profileStats(0);
    // From here on UnlockSystem::Get and RedeemMarker reach the table. The object is static, so
    // the pointer stays valid on later calls.
    gUnlocks = &unlocks;
    // Lists emptied since (a new memory-card interface) get them again, in
    // the same order.
    auto add = [](int kind, IMemcardSavable* record) {
        std::vector<IMemcardSavable*>& list = RegisteredSavables(kind);
        // Searching first makes repeated calls harmless: a record already in the list is not added
        // twice, and one missing from it is appended.
        if (std::find(list.begin(), list.end(), record) == list.end()) list.push_back(record);
    };
    // The casts give the braced list a single element type, which pointers to five different
    // classes would not have. The sequence here is the order in which an emptied career list is
    // refilled.
    for (IMemcardSavable* record :
         {static_cast<IMemcardSavable*>(&career), static_cast<IMemcardSavable*>(&careerStats),
          static_cast<IMemcardSavable*>(&unlocks), static_cast<IMemcardSavable*>(&markers),
          static_cast<IMemcardSavable*>(&raceDays)})
        add(kFileKindCareer, record);
    add(kFileKindProfile, &profileStats);
}

} // namespace QZ::Memcard

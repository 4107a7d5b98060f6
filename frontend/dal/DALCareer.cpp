/*
 * Serves career values by numeric id and runs the larger career steps as command objects. The live
 * getters and setters first ask IsAvailable, then switch on the id and go to whatever owns the
 * value: the career record, car database, markers, statistics or attributes. Some answers are
 * built from other ids through DALManager, so changing one id can move several. Commands keep
 * their inputs and results in fields; the two damage commands must run Execute before Repair,
 * which acts on those figures. Where a car's damage is kept depends on the game state and the
 * current hub.
 */
#include "frontend/dal/DALCareer.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "frontend/dal/DALGameHubs.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOnlineStats.h"
#include "frontend/dal/EasterEggs.h"
#include "frontend/dal/DALRewards.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/flow/GameMode.h"
#include "game/main/StartupOptions.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The factory uses the non-throwing new, so running out of memory yields a null layer instead of
// an exception.
const DALSubLayerRegistration gRegistration(
    DALCareer::kSubLayerIndex, []() -> DALInterface* { return new (std::nothrow) DALCareer; },
    DALSubLayerRegistration::kDefault);

using DALGameHubs::CurrentHub;
using DALGameHubs::FindHub;
using DALGameHubs::Game;
using DALGameHubs::HubKind;
using DALGameHubs::kCareerKind;
using GameplayAttrib::Read;

constexpr uint32_t kFirstChallengeHub = 0x055DB9CA;
constexpr uint32_t kNewCareerHub = 0x605EDDD2;
constexpr uint32_t kDefaultPreset = 0xD1D7CB0E;
constexpr uint32_t kRecordLabel = 0x44885A91;
constexpr uint32_t kLockedWithoutTier = 0x73A5392A;
constexpr uint32_t kOutsideProgression = 0xCFBB1A59;
constexpr uint32_t kOutsideProgression2 = 0xA38CE91E;
constexpr uint32_t kHubFlag69DB2C6D = 0x69DB2C6D;
constexpr uint32_t kCarSelectRepairMarkers = 0x810D614B;
constexpr uint32_t kCarSelectTotalRepairMarkers = 0xEEDBA1DB;
constexpr uint32_t kFrontEndDefaultCar = 0x824C7D74;
constexpr uint32_t kCareerEntryUnlocked = 0x002;
constexpr uint32_t kCareerEntryWon = 0x004;
constexpr uint32_t kCareerEntryDominated = 0x008;
constexpr uint32_t kRuntimeFlag40 = 0x040;
constexpr int kUnlockCode17 = 17;

// The hubs whose winning makes every repair free (id 6029).
constexpr uint32_t kKingHubs[6] = {0xB1C976EF, 0x882A5A72, 0xD8243C7C, 0xFA5D360A, 0xB417E552, 0x258D62FC};
// The hubs ids 6035-6040 select.
constexpr uint32_t kSelectableHubs[6] = {0xD8243C7C, 0xFA5D360A, 0xB1C976EF,
                                         0x882A5A72, 0x258D62FC, 0xB417E552};
// The tier of a car's unlock state (id 6016), by the byte of its "frontend"
// collection.
constexpr uint32_t kUnlockTiers[9] = {0x7ACAB1AF, 0x446F3129, 0xDE21C019, 0xF4BBD847, 0xF76227D9,
                                      0xB770D315, 0x7CE41326, 0x269AD4A7, 0x053833F3};
constexpr uint32_t kFrontEndTierByte = 20;

// The repair-cost percents: their collection, class, attributes and defaults.
constexpr uint32_t kRepairCostClass = 0x6121627B;
constexpr uint32_t kRepairCostCollection = 0x0089CC0B;
constexpr uint32_t kRepairPercentKeys[5] = {0x377638AD, 0x986C3918, 0xA2D0EE3C, 0xA1CF9000, 0x5EF8E3C3};
constexpr int32_t kRepairPercentDefaults[5] = {1, 3, 5, 7, 30};

DALManager& Dal() {
    return DALManager::Get();
}

int DalInt(DALDataId id, int a = -1, int b = -1) {
    // Whether the query was answered is dropped here, so a refusal looks like 0. Use DalAnswers
    // where the two must be told apart.
    int v = 0;
    Dal().GetInt(id, &v, a, b, -1);
    return v;
}

bool DalAnswers(DALDataId id, int& v, int a = -1, int b = -1) {
    return Dal().GetInt(id, &v, a, b, -1);
}

// A player selector: -1 is player 0; another value outside 0-1 is refused.
bool PlayerOf(int a, int& player) {
    player = a == -1 ? 0 : a;
    return player >= 0 && player < FECareer::kPlayers;
}

bool HubBool(const GHub& hub, uint32_t key) {
    return Read<uint8_t>(&hub, key) != 0;
}

bool InFrontEnd() {
    return GetGameFlowState() == kGameFlowState_InFrontEnd;
}

bool InCareerHub() {
    return DalInt(14022) != 0;
}

bool InChallengeHub() {
    return DalInt(14018) != 0;
}

uint32_t CareerEntryFlags(const GHub& hub) {
    GCareer* career = GCareer::Get();
    // With no career or no entry for the hub the flags read as 0, which callers take as not won
    // and not dominated.
    const CareerHubEntry* entry = career != nullptr ? career->FindHubEntry(hub.GetCollectionKey()) : nullptr;
    return entry != nullptr ? entry->flags : 0;
}

bool IsDominated(const GHub& hub) {
    return (CareerEntryFlags(hub) & kCareerEntryDominated) != 0;
}

uint32_t TierFlags(uint32_t tierKey) {
    GCareer* career = GCareer::Get();
    const CareerTierEntry* entry = career != nullptr ? career->FindTierEntry(tierKey) : nullptr;
    return entry != nullptr ? entry->flags : 0;
}

// A hub that counts for the career's progression.
bool Counts(const GHub& hub) {
    return HubKind(&hub) == kCareerKind && !HubBool(hub, kLockedWithoutTier) &&
           !HubBool(hub, kOutsideProgression) && !HubBool(hub, kOutsideProgression2);
}

// The hubs of a tier that exist in the career game.
template <class F> void ForEachTierHub(uint32_t tierKey, F&& f) {
    GKelmorathGame* game = Game();
    const GTier* tier = game != nullptr ? game->FindTier(tierKey) : nullptr;
    if (tier == nullptr) return;
    // Keys in the tier that the game has no hub for are skipped, so the callback can run fewer
    // times than GetHubCount.
    for (uint32_t i = 0; i < tier->GetHubCount(); ++i)
        if (GHub* hub = game->FindHub(tier->GetHubKey(i))) f(*hub);
}

// A tier whose career hubs (those in the progression) are all dominated.
bool TierComplete(uint32_t tierKey) {
    GKelmorathGame* game = Game();
    // An unknown tier has to be refused here: the walk below would visit nothing, and 0 == 0 would
    // call it complete.
    if (game == nullptr || game->FindTier(tierKey) == nullptr) return false;
    int dominated = 0, counted = 0;
    ForEachTierHub(tierKey, [&](const GHub& hub) {
        if (HubKind(&hub) != kCareerKind) return;
        if (IsDominated(hub)) ++dominated;
        if (!HubBool(hub, kOutsideProgression)) ++counted;
    });
    return dominated == counted;
}

FECarCareerRecord* CareerRecordOf(int32_t handle) {
    // The handle finds the car, and the car's mCareer finds the record. The result is null when
    // the database or the car is missing.
    FEPlayerCarDB* db = GetPlayerCarDB();
    FEPlayerCarEntry* car = db != nullptr ? db->FindCarByHandle(handle) : nullptr;
    return car != nullptr ? db->GetCareerRecord(car->mCareer) : nullptr;
}

// Where a car's damage lives: a level in the player's damage map (hubs that
// are not career hubs, and challenge hubs), or the float of the car's
// career record.
enum class DamageHome { None, Map, Record };
DamageHome HomeOfDamage() {
    // The front end is tested first, so there the record is used whatever hub is current.
    if (InFrontEnd()) return DamageHome::Record;
    if (CurrentHub() == nullptr) return DamageHome::None;
    return !InCareerHub() || InChallengeHub() ? DamageHome::Map : DamageHome::Record;
}

bool GetCarDamage(int32_t handle, int player, float* out) {
    FECareer* career = GetFECareer();
    if (career == nullptr || player < 0 || player >= FECareer::kPlayers) return false;
    switch (HomeOfDamage()) {
    case DamageHome::Map: {
        int level = 0;
        // The map holds whole levels only, so damage read from it is 0, 1, 2 or 3, while the
        // record below keeps fractions. On failure the caller's value is left alone.
        if (!career->mDamageMaps[player].GetLevel(handle, &level)) return false;
        *out = DamageOfLevel(level);
        return true;
    }
    case DamageHome::Record: {
        const FECarCareerRecord* record = CareerRecordOf(handle);
        if (record == nullptr) return false;
        *out = record->mDamage;
        return true;
    }
    default:
        return false;
    }
}

bool SetCarDamage(int32_t handle, int player, float damage) {
    FECareer* career = GetFECareer();
    // NaN is refused because its comparisons are all false, and DamageLevelOf would turn it into
    // level 3.
    if (career == nullptr || player < 0 || player >= FECareer::kPlayers || std::isnan(damage)) return false;
    switch (HomeOfDamage()) {
    case DamageHome::Map:
        // The fraction is lost here: damage 1.7 is stored as level 1.
        return career->mDamageMaps[player].SetLevel(handle, DamageLevelOf(damage));
    case DamageHome::Record: {
        FECarCareerRecord* record = CareerRecordOf(handle);
        if (record == nullptr) return false;
        record->mDamage = damage;
        // The record's repair cost is kept in step with its damage, because id 6022 reads the
        // stored cost and does not work it out again. No damage means no cost; otherwise the
        // command prices the damage just stored.
        if (damage == 0.0f) {
            record->mRepairCost = 0;
        } else {
            DALCareerCommands::GetCarRepairCost cost(handle, damage, 0);
            cost.Execute();
            record->mRepairCost = uint32_t(cost.mCost);
        }
        return true;
    }
    default:
        return false;
    }
}

int HubCar(int player) {
    int handle = -1;
    // A refused query is turned into -1, so that no half-answer is taken for a car handle.
    if (!Dal().GetInt(6002, &handle, player, -1, -1)) handle = -1;
    return handle;
}

// Owned markers of a type counted in the marker manager (career hubs), or
// the career record's word (other hubs).
int CountMarkers(int type, int player) {
    // In a career hub the marker manager holds one count for the career and the player is ignored;
    // in other hubs each player has a count.
    if (InCareerHub()) {
        const FEMarkerManager* markers = GetFEMarkerManager();
        return markers != nullptr ? markers->CountMarkersOfType(type) : 0;
    }
    const FECareer* career = GetFECareer();
    if (career == nullptr) return 0;
    return type == DALCareerCommands::kRepairMarker ? career->mRepairMarkers[player]
                                                    : career->mTotalRepairMarkers[player];
}

// Adds a marker of the type while fewer than 25 are owned.
void AddMarkerBelowLimit(int type) {
    FEMarkerManager* markers = GetFEMarkerManager();
    if (markers != nullptr && markers->CountMarkersOfType(type) < DALCareerCommands::kMarkerLimit)
        markers->AddMarker(type);
}

void SendCareerRepairCosts(int32_t amount) {
    DALOnlineStats::SendRVarCareerRepairCosts send(amount);
    send.Execute();
}

bool AllKingHubsWon(int* out) {
    // The first hub that is neither won nor dominated settles the answer as 0. A hub that cannot
    // be found before that refuses the query, which callers treat as repairs not being free.
    for (uint32_t key : kKingHubs) {
        const GHub* hub = FindHub(key);
        if (hub == nullptr) return false;
        if ((CareerEntryFlags(*hub) & (kCareerEntryWon | kCareerEntryDominated)) == 0) {
            *out = 0;
            return true;
        }
    }
    *out = 1;
    return true;
}

bool CarUnlockState(uint32_t frontendKey, int* out) {
    const Attrib::Collection* c = Attrib::FindCollection(Attrib::StringToKey("frontend"), frontendKey);
    // The layout must be longer than 20 bytes for the tier byte at offset 20 to exist.
    if (c == nullptr || c->GetClass() == nullptr || c->GetClass()->GetLayoutSize() <= kFrontEndTierByte ||
        Game() == nullptr || GCareer::Get() == nullptr)
        return false;
    const Attrib::Instance instance(c);
    const uint8_t* layout = static_cast<const uint8_t*>(instance.GetLayoutPointer());
    // The byte indexes the nine-entry tier table, so 9 and above are refused rather than read past
    // its end.
    if (layout == nullptr || layout[kFrontEndTierByte] >= 9) return false;
    *out = TheStartupWords.unlockAll ||
                   (TierFlags(kUnlockTiers[layout[kFrontEndTierByte]]) & kCareerEntryUnlocked)
               ? 1
               : 0;
    return true;
}

bool Code17Hub(int* out) {
    GKelmorathGame* game = Game();
    if (game == nullptr) return false;
    *out = 0;
    // Without the code the answer is a valid 0. With it, one career hub that is outside the
    // progression but not locked without a tier is enough for 1.
    if (!EasterEggs::Get().IsCodeActive(kUnlockCode17)) return true;
    for (int i = 0; i < game->GetHubCount(); ++i) {
        const GHub* hub = game->GetHubByIndex(i);
        if (hub != nullptr && HubKind(hub) == kCareerKind && !HubBool(*hub, kLockedWithoutTier) &&
            HubBool(*hub, kOutsideProgression))
            *out = 1;
    }
    return true;
}

// Maps an id to its bit in the career's flag word and returns false for ids that are not flags.
// GetInt and SetInt both rely on it, so a new flag id needs an entry only here.
bool FlagBit(DALDataId id, int& bit) {
    switch (id) {
    case 6007:
        bit = 0;
        return true;
    case 6008:
        bit = 4;
        return true;
    case 6009:
        bit = 2;
        return true;
    case 6010:
        bit = 3;
        return true;
    case 6043:
        bit = 10;
        return true;
    default:
        if (id >= 6030 && id <= 6034) {
            // The five ids take consecutive bits, so 6032 uses the first challenge bit plus 2.
            bit = FECareer::kFirstChallengeFlagBit + (id - 6030);
            return true;
        }
        return false;
    }
}

// The statistics record's floats read by ids 6044-6048.
int StatIndexOf(DALDataId id) {
    static constexpr int kIndex[5] = {13, 17, 18, 19, 20};
    // The id must be from 6044 to 6048, as nothing is checked here; 6046 gives index 18.
    return kIndex[id - 6044];
}

} // namespace

int DamageLevelOf(float damage) {
    // Each level starts at its whole number: 0.9 is level 0, 1.0 is level 1, 2.5 is level 2, and
    // 3.0 or more is level 3. Negative damage also counts as level 0.
    if (damage < 1.0f) return 0;
    if (damage < 2.0f) return 1;
    if (damage < 3.0f) return 2;
    return 3;
}

float DamageOfLevel(int level) {
    // Gives the lowest damage of a level, so that DamageLevelOf turns it back into the same level;
    // levels outside 0 to 3 are clamped.
    return level <= 0 ? 0.0f : level >= 3 ? 3.0f : float(level);
}

bool DALCareer::GetFloat(DALDataId id, float* out, int a, int b, int c) {
    if (!IsAvailable(id, a, b, c)) return false;
    FECareer* career = GetFECareer();
    switch (id) {
    // The slider is a 16-bit integer scaled by 32767. The clamp matters for -32768, which would
    // come out just below -1.
    case 6000:
        if (career == nullptr) return false;
        *out = std::clamp(float(career->mSlider) / 32767.0f, -1.0f, 1.0f);
        return true;
    // The percentage is worked out afresh on each read by walking the hubs, so it costs more than
    // the stored values.
    case 6011: {
        DALCareerCommands::CalcCareerProgression progression;
        progression.Execute();
        *out = progression.mPercent;
        return true;
    }
    case 6012:
        if (GCareer::Get() == nullptr) return false;
        *out = 0.0f;
        return true;
    // Id 6023 takes the player in a and looks up that player's hub car; id 6024 takes a car handle
    // in a and the player in b.
    case 6023: {
        int player = 0;
        return PlayerOf(a, player) && GetCarDamage(HubCar(player), player, out);
    }
    case 6024: {
        int player = 0;
        return PlayerOf(b, player) && GetCarDamage(a, player, out);
    }
    default:
        return false;
    }
}

bool DALCareer::SetFloat(DALDataId id, float value, int a, int b, int c) {
    // NaN passes through clamp unchanged and has no defined conversion to an integer, so it is
    // stopped before any case runs.
    if (!IsAvailable(id, a, b, c) || std::isnan(value)) return false;
    FECareer* career = GetFECareer();
    switch (id) {
    case 6000:
        if (career == nullptr) return false;
        // Clamping comes before the conversion so the result fits 16 bits: 1.0 stores 32767 and
        // 0.5 stores 16383.
        career->mSlider = int16_t(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
        return true;
    case 6023: {
        int player = 0;
        return PlayerOf(a, player) && SetCarDamage(HubCar(player), player, value);
    }
    case 6024: {
        int player = 0;
        return PlayerOf(b, player) && SetCarDamage(a, player, value);
    }
    default:
        return false;
    }
}

bool DALCareer::GetInt(DALDataId id, int* out, int a, int b, int c) {
    if (!IsAvailable(id, a, b, c)) return false;
    FECareer* career = GetFECareer();
    int bit = 0;
    // Id 6008 has a flag bit too, but its answer also depends on hubs, so it is left to its own
    // case below.
    if (FlagBit(id, bit) && id != 6008) {
        if (career == nullptr) return false;
        *out = (career->mFlags >> bit) & 1;
        return true;
    }
    switch (id) {
    case 6000:
    case 6023:
    case 6024: {
        // The fraction is cut off: damage 2.7 reads as 2, and the slider reads as 0 except at its
        // two ends.
        float v = 0.0f;
        if (!GetFloat(id, &v, a, b, c)) return false;
        *out = int(v);
        return true;
    }
    case 6001:
        *out = 1;
        return true;
    case 6002: {
        int player = 0;
        if (career == nullptr || !PlayerOf(a, player)) return false;
        *out = career->mHubCars[player];
        return true;
    }
    case 6003: {
        const FEPlayerCarDB* db = GetPlayerCarDB();
        if (db == nullptr) return false;
        *out = db->CountCarsMatching(kCarFlagAllRaceModes | kCarFlagCustomizable);
        return true;
    }
    case 6004:
        if (career == nullptr) return false;
        *out = career->mValue6004;
        return true;
    // Reading takes off purchases still pending, while SetInt and AddInt work on the stored cash.
    // With 1000 stored and 300 pending this gives 700; writing that back would charge the 300
    // early, so change cash through AddInt.
    case 6005:
        if (career == nullptr) return false;
        *out = career->mCash - DALScreensService::Get().PendingPurchasesTotal();
        return true;
    case 6006:
        if (career == nullptr) return false;
        *out = career->mValue6006;
        return true;
    // Answers 1 in a career hub other than the first challenge hub, once that hub is won or
    // dominated and while the stored flag is still clear.
    case 6008: {
        GHub* hub = CurrentHub();
        GHub* first = FindHub(kFirstChallengeHub);
        if (career == nullptr || hub == nullptr || first == nullptr) return false;
        *out = HubKind(hub) == kCareerKind && hub->GetCollectionKey() != kFirstChallengeHub &&
                       (first->IsWon() || first->IsDominated()) && (career->mFlags & FECareer::kFlag6008) == 0
                   ? 1
                   : 0;
        return true;
    }
    // Here a is a mask: the result is whichever of the asked bits are set, not a plain 0 or 1.
    case 6013:
        if (career == nullptr) return false;
        *out = career->mBits6013 & a;
        return true;
    case 6014:
        if (career == nullptr) return false;
        *out = career->mCounter6014;
        return true;
    case 6015: {
        int enabled = 0;
        if (career == nullptr || !DalAnswers(6001, enabled) || enabled == 0) return false;
        *out = career->mValue6015;
        return true;
    }
    case 6016:
        return CarUnlockState(uint32_t(a), out);
    case 6017:
    case 6018: {
        int player = 0;
        if (career == nullptr || !PlayerOf(a, player)) return false;
        *out = CountMarkers(
            id == 6017 ? DALCareerCommands::kRepairMarker : DALCareerCommands::kTotalRepairMarker, player);
        return true;
    }
    case 6019:
        // The range check keeps a / 8 inside the array. Index 10 reads bit 2 of byte 1.
        if (career == nullptr || a < 0 || a >= FECareer::kBitArrayBytes * 8) return false;
        *out = (career->mBitArray[a / 8] >> (a % 8)) & 1;
        return true;
    case 6020:
    case 6021: {
        int player = 0;
        // For 6020 a is the player and the car is that player's hub car; for 6021 a is a car
        // handle and b the player.
        if (!PlayerOf(id == 6020 ? a : b, player)) return false;
        float damage = 0.0f;
        if (!GetCarDamage(id == 6020 ? HubCar(player) : a, player, &damage)) return false;
        *out = DamageLevelOf(damage);
        return true;
    }
    case 6022: {
        const FECarCareerRecord* record = CareerRecordOf(a);
        if (record == nullptr) return false;
        // If the free-repair query is refused, the stored cost stands; only a definite yes brings
        // it to 0.
        int free = 0;
        *out = DalAnswers(6029, free) && free != 0 ? 0 : int(record->mRepairCost);
        return true;
    }
    case 6025: {
        FEPlayerCarDB* db = GetPlayerCarDB();
        const FEPlayerCarEntry* car = db != nullptr ? db->FindCarBySecondKey(kDefaultPreset) : nullptr;
        if (car == nullptr) return false;
        *out = car->mHandle;
        return true;
    }
    case 6026: {
        DALOnlineCareer& online = DALOnlineCareerService::Get();
        if (!online.HasCareerObject()) return false;
        *out = online.ReportsState() ? 1 : 0;
        return true;
    }
    case 6027:
        return Code17Hub(out);
    case 6028:
        *out = 0;
        return true;
    case 6029:
        return AllKingHubsWon(out);
    case 6041:
    case 6042: {
        GCareer* progress = GCareer::Get();
        if (progress == nullptr) return false;
        *out = (id == 6041 ? progress->IsCareerStarted() : progress->HasSavedHub()) ? 1 : 0;
        return true;
    }
    case 6044:
    case 6045:
    case 6046:
    case 6047:
    case 6048: {
        // The statistics are floats, so the answer drops any fraction.
        const FEStats* stats = GetFEStats();
        if (stats == nullptr) return false;
        *out = int(stats->GetStat(StatIndexOf(id)));
        return true;
    }
    default:
        return false;
    }
}

bool DALCareer::SetInt(DALDataId id, int value, int a, int b, int c) {
    if (!IsAvailable(id, a, b, c)) return false;
    FECareer* career = GetFECareer();
    if (career == nullptr) return false;
    int bit = 0;
    if (FlagBit(id, bit)) {
        // Flags can be set here but not cleared. Writing 0 is refused for 6007, accepted without
        // effect for most of the others, and for 6043 still sets the bit.
        if (id == 6007 && value == 0) return false;
        if (value != 0 || id == 6043) career->mFlags |= 1u << bit;
        return true;
    }
    switch (id) {
    case 6000:
    case 6023:
    case 6024:
        return SetFloat(id, float(value), a, b, c);
    case 6002: {
        int player = 0;
        if (!PlayerOf(a, player)) return false;
        career->mHubCars[player] = value;
        return true;
    }
    case 6004:
        // Only the low byte is kept, so 300 would be stored as 44.
        career->mValue6004 = uint8_t(value);
        return true;
    case 6005:
        career->mCash = value;
        return true;
    case 6006:
        career->mValue6006 = value;
        return true;
    case 6013:
        // New bits are added to those already set; nothing written here takes a bit away.
        career->mBits6013 = uint8_t(career->mBits6013 | value);
        return true;
    case 6017:
    case 6018: {
        int player = 0;
        // In a career hub the count belongs to the marker manager, so a direct write is refused
        // there.
        if (!PlayerOf(a, player) || InCareerHub()) return false;
        (id == 6017 ? career->mRepairMarkers : career->mTotalRepairMarkers)[player] = value;
        return true;
    }
    case 6019:
        // The value is the index of the bit to set, not its new state: 10 sets bit 2 of byte 1.
        if (value < 0 || value >= FECareer::kBitArrayBytes * 8) return false;
        career->mBitArray[value / 8] = uint8_t(career->mBitArray[value / 8] | (1u << (value % 8)));
        return true;
    case 6020:
    case 6021: {
        int player = 0;
        // Levels outside 0 to 3 are refused, although DamageOfLevel would clamp them.
        if (!PlayerOf(id == 6020 ? a : b, player) || value < 0 || value > 3) return false;
        return SetCarDamage(id == 6020 ? HubCar(player) : a, player, DamageOfLevel(value));
    }
    case 6035:
    case 6036:
    case 6037:
    case 6038:
    case 6039:
    case 6040:
        // Zero is accepted and does nothing. Any other value makes the id's hub current through id
        // 14001, so 6035 picks the first key of the table.
        if (value == 0) return true;
        return Dal().SetInt(14001, int(kSelectableHubs[id - 6035]), -1, -1, -1);
    case 6044:
    case 6045:
    case 6046:
    case 6047:
    case 6048: {
        FEStats* stats = GetFEStats();
        if (stats == nullptr) return false;
        // The write records 1 whatever value was passed.
        stats->SetStat(StatIndexOf(id), 1.0f);
        return true;
    }
    default:
        return false;
    }
}

bool DALCareer::AddInt(DALDataId id, int delta, int a, int b, int c) {
    if (!IsAvailable(id, a, b, c)) return false;
    FECareer* career = GetFECareer();
    if (career == nullptr) return false;
    switch (id) {
    case 6005:
        // The delta goes onto the stored cash, so purchases still pending are not counted twice.
        career->mCash += delta;
        return true;
    case 6006:
        career->mValue6006 += delta;
        return true;
    case 6014:
        // The counter goes up by one whatever the delta, and wraps from 255 to 0.
        career->mCounter6014 = uint8_t(career->mCounter6014 + 1);
        return true;
    case 6017:
    case 6018: {
        int player = 0;
        if (!PlayerOf(a, player)) return false;
        // In a career hub only a delta of -1 is taken, and it removes one marker from the manager.
        // Elsewhere any delta is added to the player's own count.
        if (InCareerHub()) {
            FEMarkerManager* markers = GetFEMarkerManager();
            return delta == -1 && markers != nullptr &&
                   markers->RemoveMarker(id == 6017 ? DALCareerCommands::kRepairMarker
                                                    : DALCareerCommands::kTotalRepairMarker);
        }
        (id == 6017 ? career->mRepairMarkers : career->mTotalRepairMarkers)[player] += delta;
        return true;
    }
    default:
        return false;
    }
}

bool DALCareer::GetString(DALDataId id, char* buffer, int size, int a, int b, int c) {
    if (!IsAvailable(id, a, b, c) || buffer == nullptr || size <= 0) return false;
    switch (id) {
    case 6049: {
        const std::string& track = TheGameFlowManager().PendingTrack();
        if (track.empty()) return false;
        char text[160];
        // A pending track named T1 gives MINI_MAPS\T1_MINI_MAP.BIN. snprintf cuts a longer result
        // to the buffer and still ends it with a NUL.
        std::snprintf(text, sizeof(text), "MINI_MAPS\\%s_MINI_MAP.BIN", track.c_str());
        return DALCopyString(buffer, size, text);
    }
    case 6050: {
        const UserProfile* profile = GetUserProfile(0);
        if (profile == nullptr) return false;
        char name[UserProfile::kNameSize + 1];
        profile->GetName(name, sizeof(name));
        return name[0] != '\0' && DALCopyString(buffer, size, name);
    }
    case 6051: {
        OnlineRankingRequests& online = OnlineRankingRequestsService::Get();
        // The online name is used only outside career hubs and while logged in. If that name is
        // empty the query fails; it does not fall back to the label.
        if (!InCareerHub() && online.IsLoggedIn()) {
            const Zorv::User user = online.CurrentUser();
            return user.name[0] != '\0' && DALCopyString(buffer, size, user.name);
        }
        const char* text = DALTextsService::Get().GetText(kRecordLabel);
        return text != nullptr && text[0] != '\0' && DALCopyString(buffer, size, text);
    }
    case 6052:
        // The caller's buffer must hold at least kTextSize bytes even for a short text, and the
        // text can be read only while racing.
        if (GetGameFlowState() != kGameFlowState_Racing || size < kTextSize) return false;
        return DALCopyString(buffer, size, mText);
    case 6053: {
        DALOnlineCareer& online = DALOnlineCareerService::Get();
        const char* text =
            online.HasCareerObject() && online.ReportsState() ? online.GetStateText() : nullptr;
        // This case empties the buffer before refusing, so a caller that ignores the result shows
        // nothing instead of old text.
        if (text == nullptr) {
            buffer[0] = '\0';
            return false;
        }
        return DALCopyString(buffer, size, text);
    }
    default:
        return false;
    }
}

bool DALCareer::SetString(DALDataId id, const char* text, int size, int a, int b, int c) {
    if (!IsAvailable(id, a, b, c) || id != 6052 || text == nullptr) return false;
    size_t n = 0;
    // A size of zero or less means the text runs to its NUL, still capped at kTextSize. The NUL is
    // written after the copied characters, so mText needs kTextSize + 1 bytes.
    const size_t limit = size > 0 ? std::min(size_t(size), size_t(kTextSize)) : size_t(kTextSize);
    while (n < limit && text[n] != '\0')
        ++n;
    std::memcpy(mText, text, n);
    mText[n] = '\0';
    return true;
}

bool DALCareer::GetDefaultInt(DALDataId id, int* out, int, int, int) {
    // Only the hub car has a default here. It is the collection key of the first car reference in
    // the "default" collection of the "frontend" class, and it does not depend on the player.
    if (id != 6002) return false;
    const Attrib::Collection* defaults =
        Attrib::FindCollection(Attrib::StringToKey("frontend"), Attrib::StringToKey("default"));
    if (defaults == nullptr) return false;
    const Attrib::Instance instance(defaults);
    Attrib::RefSpec ref;
    if (!GameplayAttrib::ReadElement(&instance, kFrontEndDefaultCar, 0, &ref, sizeof(ref))) return false;
    *out = int(ref.GetCollectionKey());
    return true;
}

// --- commands

namespace DALCareerCommands {

bool StartCareer::Execute() {
    DALVehicleCommands::SetUpCarsForTheFirstChallengeHub cars(FindHub(kFirstChallengeHub));
    cars.Execute();
    SetGameModeFlags(1);
    Dal().SetInt(6007, 1, -1, -1, -1);
    // This comes before the codes are restored, so that their grants go to the new career and are
    // not wiped by its reset.
    if (GCareer* career = GCareer::Get()) career->NewCareer();
    // A new career gets the grants of the codes entered so far.
    EasterEggs::Get().RestoreForCareer();
    return true;
}

bool ResumeCareer::Execute() {
    // The saved hub is put back first, so that it is in place when car select opens.
    if (GCareer* career = GCareer::Get()) career->RestoreSavedHub();
    DALScreensService::Get().EnterHubMapCarSelect(0, 0);
    return true;
}

bool GetCarRepairCost::Execute() {
    // Execute returns true on each path, so a cost of 0 can mean free repairs, light damage, or a
    // car that could not be priced.
    mCost = 0;
    int free = 0;
    if (DalAnswers(6029, free) && free != 0) return true;
    int32_t value = 0;
    if (InFrontEnd()) {
        FEPlayerCarDB* db = GetPlayerCarDB();
        const FEPlayerCarEntry* car = db != nullptr ? db->FindCarByHandle(mHandle) : nullptr;
        // In the front end the price rests on the car's active blueprint, and a slot outside 0 to
        // 2 leaves the cost at 0.
        const int slot = car != nullptr ? car->GetActiveBlueprint() : -1;
        if (slot < 0 || slot > 2) return true;
        DALVehicleCommands::GetCarTotalValue total(mHandle, slot);
        total.Execute();
        value = total.mValue;
    } else {
        const FECareer* career = GetFECareer();
        // During play only a career hub that is not a challenge hub has a price. The car's value
        // comes from table 0, where mEntry must be a valid column.
        if (CurrentHub() == nullptr || !InCareerHub() || InChallengeHub() || career == nullptr ||
            mEntry < 0 || mEntry >= FECareer::kEntries)
            return true;
        bool found = false;
        // The modes are searched in order and the first one holding this handle in the column
        // gives the value.
        for (int mode = 0; mode < FECareer::kNumModes && !found; ++mode)
            if (career->mTables[0].mHandles[mode][mEntry] == mHandle) {
                value = career->mTables[0].mValues[mode][mEntry];
                found = true;
            }
        if (!found) return true;
    }
    int32_t percent[5];
    // The five percents come from the tuning collection, or from the defaults together when that
    // collection is missing.
    const Attrib::Instance tuning(kRepairCostClass, kRepairCostCollection);
    for (int i = 0; i < 5; ++i)
        percent[i] =
            tuning.IsValid() ? Read<int32_t>(&tuning, kRepairPercentKeys[i]) : kRepairPercentDefaults[i];
    const float d = mDamage;
    // The share of the car's value rises in a straight line within levels 1 and 2 and jumps at 3.
    // With the default percents, damage 1.5 gives 1 + 0.5 * 2 = 2 percent, 2.5 gives 6 and 3.0
    // gives 30, so a car worth 50000 costs 1000, 3000 or 15000.
    float f;
    if (d < 1.0f)
        f = 0.0f;
    else if (d < 2.0f)
        f = float(percent[0]) / 100.0f + (d - 1.0f) * float(percent[1] - percent[0]) / 100.0f;
    else if (d < 3.0f)
        f = float(percent[2]) / 100.0f + (d - 2.0f) * float(percent[3] - percent[2]) / 100.0f;
    else
        f = float(percent[4]) / 100.0f;
    const float cost = f * float(value);
    // Written as a negated comparison so that NaN is caught as well; either way the cost stays 0
    // and the conversion below cannot overflow.
    if (!(std::fabs(cost) < 2.0e9f)) return true;
    // Dividing before multiplying drops the last digit: 1238 becomes 1230.
    mCost = int32_t(cost) / 10 * 10;
    return true;
}

bool CarDamageInfoFromRace::Execute() {
    // The fields are cleared first, so a run outside any hub, or a second run, leaves no figures
    // from an earlier one.
    mHandle = mRepairMarkers = mTotalRepairMarkers = mCash = mRepairCost = mDamageLevel = 0;
    mDamage = 0.0f;
    if (CurrentHub() == nullptr) return true;
    mHandle = HubCar(mPlayer);
    mRepairMarkers = DalInt(6017, mPlayer);
    mTotalRepairMarkers = DalInt(6018, mPlayer);
    GOpponentManager* opponents = GOpponentManager::Get();
    const GOpponent* opponent = opponents != nullptr ? opponents->FindOpponentForPlayer(mPlayer) : nullptr;
    // The damage is the one the car carries in the race at this moment, not the one stored for it.
    if (opponent != nullptr) mDamage = opponent->GetDamage();
    // Outside these hubs cash and cost stay 0, leaving a marker as the way to pay.
    if (InCareerHub() && !InChallengeHub()) {
        mCash = DalInt(6005);
        GetCarRepairCost cost(mHandle, mDamage, 0);
        cost.Execute();
        mRepairCost = cost.mCost;
    }
    mDamageLevel = DamageLevelOf(mDamage);
    return true;
}

bool CarDamageInfoFromRace::Repair(int choice) {
    // The checks use the figures Execute gathered, so run it again after anything that changes
    // cash, markers or damage.
    if (CurrentHub() == nullptr || mDamageLevel <= 0) return false;
    GOpponentManager* opponents = GOpponentManager::Get();
    GOpponent* opponent = opponents != nullptr ? opponents->FindOpponentForPlayer(mPlayer) : nullptr;
    if (choice == kPayCash) {
        // Cash is checked before the car is touched, so a refused repair changes nothing.
        if (!InCareerHub() || mCash < mRepairCost) return false;
        if (opponent != nullptr) opponent->Repair();
        Dal().AddInt(6005, -mRepairCost, -1, -1, -1);
        SendCareerRepairCosts(mRepairCost);
        return true;
    }
    if (choice != kUseMarker) return false;
    // Level 3 takes a total repair marker and levels 1 and 2 a plain one. Neither kind stands in
    // for the other.
    const bool total = mDamageLevel == 3;
    if ((total ? mTotalRepairMarkers : mRepairMarkers) <= 0) return false;
    if (opponent != nullptr) opponent->Repair();
    // This goes through AddInt, which takes a marker from the manager in a career hub and lowers
    // the player's own count elsewhere.
    Dal().AddInt(total ? 6018 : 6017, -1, mPlayer, -1, -1);
    return true;
}

bool CarDamageInfoFromFE::Execute() {
    mRepairMarkers = mTotalRepairMarkers = mCash = mRepairCost = mDamageLevel = 0;
    if (!InFrontEnd()) return true;
    if (const FEMarkerManager* markers = GetFEMarkerManager()) {
        mRepairMarkers = markers->CountMarkersOfType(kRepairMarker);
        mTotalRepairMarkers = markers->CountMarkersOfType(kTotalRepairMarker);
    }
    // The stored cost is read, or 0 while repairs are free, so the price shown matches the one
    // charged in Repair.
    mRepairCost = DalInt(6022, mHandle);
    mCash = DalInt(6005);
    float damage = 0.0f;
    if (Dal().GetFloat(6024, &damage, mHandle, 0, -1)) mDamageLevel = DamageLevelOf(damage);
    return true;
}

bool CarDamageInfoFromFE::Repair(int choice) {
    if (mDamageLevel == 0) return false;
    const bool total = mDamageLevel == 3;
    // Both payment checks come before the damage is cleared, so a player who cannot pay keeps the
    // car as it was.
    if (choice == 0 && mCash < mRepairCost) return false;
    if (choice == 1 && (total ? mTotalRepairMarkers : mRepairMarkers) <= 0) return false;
    // In the front end this also sets the record's stored cost to 0. The charge below must
    // therefore use the mRepairCost read earlier and not ask id 6022 again.
    Dal().SetFloat(6024, 0.0f, mHandle, 0, -1);
    if (choice == 1) {
        if (FEMarkerManager* markers = GetFEMarkerManager())
            markers->RemoveMarker(total ? kTotalRepairMarker : kRepairMarker);
    } else if (choice == 0) {
        Dal().AddInt(6005, -mRepairCost, -1, -1, -1);
        SendCareerRepairCosts(mRepairCost);
    }
    return true;
}

bool CalcCareerProgression::Execute() {
    mPercent = 0.0f;
    std::memset(mTierBytes, 0, sizeof(mTierBytes));
    GKelmorathGame* game = Game();
    if (game == nullptr) return true;
    // A: an organisation whose counting hubs are all dominated.
    bool organisations[7] = {true, true, true, true, true, true, true};
    // One counting hub that is not dominated rules out its organisation. An organisation with no
    // such hub at all stays true and adds to A.
    for (int i = 0; i < game->GetHubCount(); ++i) {
        const GHub* hub = game->GetHubByIndex(i);
        if (hub == nullptr || !Counts(*hub) || hub->GetCollectionKey() == kNewCareerHub || IsDominated(*hub))
            continue;
        // Indexes outside 0 to 6 are ignored, so a hub without a listed organisation does not
        // affect A.
        const int org = hub->GetOrgIndex();
        if (org >= 0 && org < 7) organisations[org] = false;
    }
    const int a = int(std::count(organisations, organisations + 7, true));
    // D: the three elite tiers complete.
    int d = 0;
    for (uint32_t tier : {0xC48E4F03u, 0xE74EA27Bu, 0x710DC39Fu})
        if (TierComplete(tier)) ++d;
    // B: dominated counting hubs of the first four tiers, then of the five
    // late tiers (four at most each); C: the late tiers complete.
    int b = 0;
    for (uint32_t tier : {0x7ACAB1AFu, 0x446F3129u, 0xDE21C019u, 0xF4BBD847u})
        ForEachTierHub(tier, [&](const GHub& hub) {
            // Hubs with this flag are left out of B in the first four tiers, and below in the
            // first late tier as well.
            if (Counts(hub) && IsDominated(hub) && !HubBool(hub, kHubFlag69DB2C6D)) ++b;
        });
    constexpr uint32_t kLateTiers[5] = {0xF76227D9u, 0xB770D315u, 0x7CE41326u, 0x269AD4A7u, 0x053833F3u};
    int late[5] = {};
    int cTiers = 0;
    for (int t = 0; t < 5; ++t) {
        int n = 0;
        ForEachTierHub(kLateTiers[t], [&](const GHub& hub) {
            // The flag matters only for t = 0; in the other four late tiers a flagged hub still
            // counts.
            if (Counts(hub) && IsDominated(hub) && (t != 0 || !HubBool(hub, kHubFlag69DB2C6D))) ++n;
        });
        // A fifth dominated hub in a late tier adds nothing, so the five tiers together give B at
        // most 20.
        late[t] = std::clamp(n, 0, 4);
        b += late[t];
        if (TierComplete(kLateTiers[t])) ++cTiers;
    }
    // An organisation is worth 3 points, a hub 1, a late tier 5 and an elite tier 2. With a = 2, b
    // = 10, one late tier and one elite tier this gives 6 + 10 + 5 + 2 = 23; the sum is capped at
    // 100.
    mPercent = float(std::clamp(3 * a + b + 5 * cTiers + 2 * d, 0, 100));
    // The bytes do not follow the order of kLateTiers: late[2] and late[1] change places. The last
    // byte adds the elite tiers to the first late tier and reaches 7 at most.
    mTierBytes[0] = uint8_t(late[4]); // 0x053833F3
    mTierBytes[1] = uint8_t(late[3]); // 0x269AD4A7
    mTierBytes[2] = uint8_t(late[1]); // 0xB770D315
    mTierBytes[3] = uint8_t(late[2]); // 0x7CE41326
    mTierBytes[4] = uint8_t(d + late[0]);
    return true;
}

bool DDayFlowDone::Execute() {
    const int preset = DalInt(6025);
    // Player 0's hub car becomes the preset car before the customizable copy is made from the same
    // handle.
    Dal().SetInt(6002, preset, 0, -1, -1);
    // Up to three of each kind are given; a kind that reaches 25 on the way gets no more.
    for (int i = 0; i < 3; ++i) {
        AddMarkerBelowLimit(kRepairMarker);
        AddMarkerBelowLimit(kTotalRepairMarker);
    }
    DALVehicleCommands::CreateCustomizableCar car(preset, 0);
    car.Execute();
    DALVehicleCommands::SetUpCareerCarforTheFirstChallengeHub first(FindHub(kFirstChallengeHub));
    first.Execute();
    if (FEStats* stats = GetFEStats()) stats->SetStat(12, 1.0f);
    if (FECareer* career = GetFECareer()) career->mCarSelectPassed = 1;
    return true;
}

bool ExitForwardFromCarSelect::Execute() {
    if (FECareer* career = GetFECareer()) career->mCarSelectPassed = 1;
    const GHub* hub = CurrentHub();
    // Markers are granted in career hubs only, but the passed flag above is set in any case.
    if (hub == nullptr || HubKind(hub) != kCareerKind) return true;
    const int repairs = Read<int32_t>(hub, kCarSelectRepairMarkers);
    const int totals = Read<int32_t>(hub, kCarSelectTotalRepairMarkers);
    // The second bound stops a large count in the hub's data from looping on after the limit must
    // have been reached.
    for (int i = 0; i < repairs && i < kMarkerLimit; ++i)
        AddMarkerBelowLimit(kRepairMarker);
    for (int i = 0; i < totals && i < kMarkerLimit; ++i)
        AddMarkerBelowLimit(kTotalRepairMarker);
    return true;
}

namespace {

// The career cars of the career table, their damage reset.
void ResetCareerCarsDamage() {
    const FECareer* career = GetFECareer();
    if (career == nullptr) return;
    // Only the first entry of each mode is used, and -1 marks an empty one. The reset goes through
    // id 6024, so the stored repair costs are cleared with the damage.
    for (int mode = 0; mode < FECareer::kNumModes; ++mode) {
        const int32_t handle = career->mTables[0].mHandles[mode][0];
        if (handle != -1) Dal().SetFloat(6024, 0.0f, handle, 0, -1);
    }
}

} // namespace

bool CareerHubQuitToFE::Execute() {
    mReason = kDefaultReason;
    const GHub* hub = CurrentHub();
    const bool careerHub = hub != nullptr && HubKind(hub) == kCareerKind;
    // The special reasons and statistics apply only when this runtime flag is set on a career hub;
    // otherwise the default reason stays.
    if (careerHub && (hub->GetRuntimeFlags() & kRuntimeFlag40) != 0) {
        DALCareerStatistics& stats = DALCareerStatisticsService::Get();
        // Each id is a career flag that remembers the visit. On a later visit it already reads 1,
        // so the reason stays at the default and the damage is not reset again.
        auto firstTime = [&](DALDataId id, int reason, bool resetDamage) {
            if (DalInt(id) != 0) return;
            if (resetDamage) ResetCareerCarsDamage();
            Dal().SetInt(id, 1, -1, -1, -1);
            mReason = reason;
        };
        switch (hub->GetCollectionKey()) {
        case 0x5DD504CF:
            firstTime(6030, 28, true);
            break;
        case 0xF4F1EED5:
            firstTime(6031, 31, false);
            break;
        case 0x113C58BB:
            firstTime(6032, 32, false);
            break;
        case 0xCDD4355A:
            firstTime(6033, 33, false);
            break;
        case 0x08F5565D:
            firstTime(6034, 34, false);
            break;
        // This hub has no first-time flag, so the damage is reset and reason 29 given each time
        // the case is reached.
        case 0xD8243C7C:
            ResetCareerCarsDamage();
            mReason = 29;
            break;
        case 0x258D62FC:
            stats.AddStat(202, 1.0f);
            mReason = 30;
            break;
        case 0xB1C976EF:
            stats.AddStat(203, 1.0f);
            mReason = 30;
            break;
        case 0xFA5D360A:
            stats.AddStat(204, 1.0f);
            mReason = 30;
            break;
        case 0x882A5A72:
            stats.AddStat(205, 1.0f);
            mReason = 30;
            break;
        case 0xB417E552:
            stats.AddStat(195, 1.0f);
            mReason = 30;
            break;
        default:
            break;
        }
    }
    // Sends the statistics added above even outside a career hub. The achievements command below
    // submits once more after setting its own.
    DALCareerStatisticsService::Get().Submit();
    if (careerHub) {
        CareerHubQuitToFEAchievments achievements;
        achievements.Execute();
    }
    // The event carries the reason chosen above, so it is posted last. A null event is the one
    // failure this command reports.
    mEvent = EventSys::Post<EQuitToFE>(EventSys::kGeneralQueue, mReason, 0);
    return mEvent != nullptr;
}

bool CareerHubQuitToFEAchievments::Execute() {
    DALCareerStatistics& stats = DALCareerStatisticsService::Get();
    static constexpr struct {
        uint32_t tier;
        int statistic;
    } kTiers[7] = {{0xDE21C019, 192}, {0xF4BBD847, 193}, {0xF76227D9, 194}, {0xB770D315, 196},
                   {0x269AD4A7, 197}, {0x053833F3, 198}, {0x7CE41326, 199}};
    // An unlocked tier sets its statistic to 1 instead of adding to it, so quitting again does not
    // raise the number.
    for (const auto& t : kTiers)
        if (TheStartupWords.unlockAll || (TierFlags(t.tier) & kCareerEntryUnlocked))
            stats.SetStat(t.statistic, 1.0f);
    bool all = true;
    if (GKelmorathGame* game = Game())
        for (int i = 0; i < game->GetHubCount(); ++i) {
            const GHub* hub = game->GetHubByIndex(i);
            // One counting hub left undominated is enough to hold back statistic 200. The
            // new-career hub is passed over, as it is in the progression count.
            if (hub != nullptr && Counts(*hub) && hub->GetCollectionKey() != kNewCareerHub &&
                !IsDominated(*hub))
                all = false;
        }
    if (all) stats.SetStat(200, 1.0f);
    stats.Submit();
    // The request follows Submit, so the values set above have been handed over before the
    // achievement statistics are asked for.
    DALOnlineCareerService::Get().RequestAchievementStats();
    return true;
}

} // namespace DALCareerCommands

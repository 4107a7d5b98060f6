/*
 * Holds the state of the career game: the hubs and tiers built from the attribute database, the
 * current hub and tier, the local players' hub cars with their saved damage, and the track record
 * counters. The constructor creates the custom hub collections, then wraps hub and tier
 * collections in objects and links them by raw pointers that the two owning vectors keep alive.
 * Choosing a hub also chooses its tier and region, and then activates, starts or loads it through
 * the services. Hub cars pass through a create, switch and release cycle in which damage is
 * captured into a slot before a car is removed. Static callbacks reach the object through one
 * global pointer.
 */
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GKelmorathAchievments.h"
#include "gameplay/GKelmorathRaceStats.h"

#include "attrib/Database.h"
#include "core/Hash.h"
#include "core/Math.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/flow/GameMode.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GActivity.h"
#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GManager.h"
#include "gameplay/GMoviePlayer.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "gameplay/GameplayClass.h"
#include "gameplay/GameplayServices.h"
#include "vehicle/behavior/IVehicle.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using GameplayAttrib::ListLength;
using GameplayAttrib::Read;

namespace {

// Set by the first instance constructed and cleared when that same instance is destroyed. The
// static callbacks below go through it, so they must cope with null.
GKelmorathGame* gGame = nullptr;

KelmorathServices& Services() {
    return KelmorathServicesService::Get();
}

// Index of a race mode's counter in the stored order 1, 3, 4, 2; -1 for
// any other mode.
int TrackRecordIndex(int mode) {
    // The counters are stored in this order rather than by mode number: mode 3 uses element 1 and
    // mode 2 uses element 3. Whoever exchanges whole arrays with GetTrackRecordCounts and
    // SetTrackRecordCounts has to keep to it.
    switch (mode) {
    case 1:
        return 0;
    case 3:
        return 1;
    case 4:
        return 2;
    case 2:
        return 3;
    default:
        return -1;
    }
}

// Yields 0 both without the gameplay class and for an unknown key, so neither matches a nonzero
// parent key.
uint32_t ParentKeyOf(uint32_t key) {
    Attrib::Class* cls = GameplayClass();
    const Attrib::Collection* c = cls ? cls->GetCollection(key) : nullptr;
    return c ? c->GetParentKey() : 0;
}

// Element i of a list of texts ("" when absent).
const char* TextElement(const Attrib::Instance* instance, uint32_t key, uint32_t i) {
    // Callers compare, format and hash the text directly, so a missing element is turned into an
    // empty text here instead of being tested at each use.
    const char* text = GameplayAttrib::ReadText(instance, key, i);
    return text ? text : "";
}

} // namespace

// Also clears both failure flags, so after this the slot accepts a capture again even if a restore
// had failed.
void GKelmorathGame::DamageSlot::Free() {
    car = -1;
    player = -1;
    length = 0;
    restoreFailed = 0;
    captureFailed = 0;
    std::memset(data, 0, sizeof(data));
}

// Replaces the slot's contents with the vehicle's present damage. The slot gets its car and player
// only after the data is written, so an early return leaves it freed.
void GKelmorathGame::DamageSlot::Capture(int forPlayer, int forCar, HSIMABLE vehicle) {
    // After a failed restore the vehicle does not carry the saved damage; capturing it now would
    // overwrite the good data with the wrong state. ReleaseHubCar clears the flag when it wants a
    // fresh capture.
    if (restoreFailed) return;
    Free();
    KelmorathServices& services = Services();
    const int32_t size = services.DamageDataSize(vehicle);
    // Must follow Free, which zeroes the flag. Only a size of -1 counts as a failure: a size of 0,
    // or one above kDamageDataSize, leaves the slot free with no flag set.
    captureFailed = size == -1 ? 1 : 0;
    if (size < 1 || static_cast<uint32_t>(size) > kDamageDataSize) return;
    services.WriteDamageData(vehicle, data, static_cast<uint32_t>(size));
    length = static_cast<uint32_t>(size);
    car = forCar;
    player = forPlayer;
}

// The slot keeps its data after a restore, whether it worked or not. An answer of -1 sets
// restoreFailed, which makes Capture leave the slot alone from then on.
void GKelmorathGame::DamageSlot::Restore(HSIMABLE vehicle, int /*forPlayer*/, int /*forCar*/) {
    if (IsFree()) return;
    restoreFailed = Services().RestoreDamageData(vehicle, data, length) == -1 ? 1 : 0;
}

// The order matters: BuildTiers looks hubs up by key, so the hubs must exist first, and
// LinkCustomHubs needs both hubs and tiers.
GKelmorathGame::GKelmorathGame() : IVehicleCache(this) {
    // A second instance can exist, but Get keeps answering with the first, and the movie predicate
    // is installed by that one alone.
    if (!gGame) gGame = this;
    ISelectionSet::Register(this);
    for (DamageSlot& slot : mDamageSlots)
        slot.Free();

    KelmorathServices& services = Services();
    KelmorathBinderFactory& binders = KelmorathBinderFactoryService::Get();
    mBinders[0] = binders.CreateBinder(KelmorathPartKind::HubBinder);
    mBinders[1] = binders.CreateBinder(KelmorathPartKind::TierBinder);
    mBinders[2] = binders.CreateBinder(KelmorathPartKind::RaceParametersBinder);
    // The services may supply their own part; a null answer falls back to the implementation of
    // this program. The achievements part below is chosen the same way.
    mRaceStats = services.CreatePart(KelmorathPartKind::RaceStats);
    if (mRaceStats == nullptr) mRaceStats = std::make_unique<GKelmorathRaceStats>();
    mAchievements = services.CreatePart(KelmorathPartKind::Achievements);
    if (mAchievements == nullptr) mAchievements = std::make_unique<GKelmorathAchievments>();

    BuildHubs();
    BuildTiers();
    LinkCustomHubs();
    if (gGame == this) GMoviePlayer::SetCareerMoviePredicate(&IsCareerMovieHub);
}

// Undoes the constructor from the outside in: activities, subscriptions and registrations go
// first, so that nothing calls into an object whose hubs are already gone.
GKelmorathGame::~GKelmorathGame() {
    DestroyHubActivities();
    ISelectionSet::Unregister(this);
    if (gGame == this) {
        GMoviePlayer::SetCareerMoviePredicate(nullptr);
        gGame = nullptr;
    }
    // These are plain pointers into the vectors cleared below, as are the map's values, so they
    // are dropped before their owners.
    mCurrentHub = nullptr;
    mCurrentTier = nullptr;
    mHubMap.clear();
    mTiers.clear();
    mHubs.clear();
    mAchievements.reset();
    mRaceStats.reset();
    for (auto& binder : mBinders)
        binder.reset();
    // Last, because the custom hubs' GHub objects were built on the keys of these collections.
    mCustomHubCollections.clear();
}

GKelmorathGame* GKelmorathGame::Get() {
    return gGame;
}

// ---- hubs and tiers ---------------------------------------------------------------

bool GKelmorathGame::IsHubCollection(uint32_t key) {
    return key != 0 && ParentKeyOf(key) == kHubParent;
}

// Builds one custom hub collection from kTemplateHub and records its key in the given slot. On
// failure the key stays 0, which the other methods read as "no such hub". Slot kCustomHubs, one
// past the numbered ones, is the corner hub.
void GKelmorathGame::MakeCustomHubCollection(int slot, const char* name) {
    // A writable copy of the template hub: its own attributes under its
    // parent, named by the slot's text.
    Attrib::Class* cls = GameplayClass();
    const Attrib::Collection* from = cls ? cls->GetCollection(kTemplateHub) : nullptr;
    if (!from) return;
    auto hub = std::make_unique<Attrib::Gen::gameplay>(from);
    // The key is generated from the name within the gameplay class, so it is not a constant: later
    // code has to go through mCustomHubKeys to find the hub.
    const uint32_t key = Attrib::GenerateUniqueCollectionKey(kGameplayClassKey, name);
    if (!hub->Modify(kGameplayClassKey, key)) return;
    Attrib::Instance source(from);
    for (uint32_t n = 0; n < from->GetNodeCount(); ++n) {
        const Attrib::Node* node = from->GetNode(n);
        // Layout fields are left out; the loop copies only attributes that have a definition and
        // are stored as separate nodes.
        if (!node || !node->mDefinition || (node->mFlags & Attrib::Node::kLayoutField)) continue;
        const Attrib::Attribute a = source.Get(node->mKey);
        if (!a.IsValid()) continue;
        // A scalar counts as one element, so the loop below serves both kinds: an array of 5
        // copies elements 0 to 4, a scalar just element 0.
        const uint32_t count = node->mDefinition->IsArray() ? a.GetLength() : 1;
        if (!hub->AddAttribute(node->mKey, count)) continue;
        const Attrib::Attribute b = hub->Get(node->mKey);
        for (uint32_t i = 0; i < count && b.IsValid(); ++i) {
            const void* s = a.GetElementPointer(i);
            void* d = b.GetElementPointer(i);
            // The copy is bytewise, so an element that holds a pointer, such as a text, shares its
            // target with the template.
            if (s && d) std::memcpy(d, s, node->mDefinition->mElementSize);
        }
    }
    // The parent is what IsHubCollection judges a hub by, so without this the scan in BuildHubs
    // would not pick the copy up.
    hub->SetParent(from->GetParentKey());
    if (hub->AddAttribute(kLocationName, 1)) {
        const Attrib::Attribute a = hub->Get(kLocationName);
        // The attribute stores the pointer itself, not the characters: sizeof(name) is the size of
        // a pointer, and &name is its address. The text must therefore outlive the collection,
        // which is why callers pass a member array or a constant.
        if (void* p = a.IsValid() && a.mNode->mDefinition->mElementSize >= sizeof(name)
                          ? a.GetElementPointer(0)
                          : nullptr)
            std::memcpy(p, &name, sizeof(name));
    }
    mCustomHubKeys[slot] = key;
    mCustomHubCollections.push_back(std::move(hub));
}

// The custom collections are made before the class is scanned, so that the one loop below wraps
// them together with the hubs of the database.
void GKelmorathGame::BuildHubs() {
    for (int i = 0; i < kCustomHubs; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), kCustomHubFormat, i);
        std::memcpy(mCustomHubNames[i], name, kCustomHubNameSize - 1);
        // A nonzero key means the collection was already made; running the build again reuses it
        // and does not generate a second one.
        if (mCustomHubKeys[i] == 0) MakeCustomHubCollection(i, mCustomHubNames[i]);
    }
    if (mCustomHubKeys[kCustomHubs] == 0) MakeCustomHubCollection(kCustomHubs, kCornerHubName);

    // The map points into mHubs, so it is emptied first. Key 0 ends the walk over the class's
    // collections.
    mHubMap.clear();
    mHubs.clear();
    Attrib::Class* cls = GameplayClass();
    for (uint32_t key = cls ? cls->GetFirstCollectionKey() : 0; key != 0;
         key = cls->GetNextCollectionKey(key)) {
        if (!IsHubCollection(key)) continue;
        mHubs.push_back(std::make_unique<GHub>(key));
        mHubMap[key] = mHubs.back().get();
    }
}

// Each tier lists its hubs by key, and every listed hub that exists is given a pointer back to the
// tier. Keys without a hub are passed over. If two tiers list the same hub, the one visited later
// wins.
void GKelmorathGame::BuildTiers() {
    mTiers.clear();
    Attrib::Class* cls = GameplayClass();
    for (uint32_t key = cls ? cls->GetFirstCollectionKey() : 0; key != 0;
         key = cls->GetNextCollectionKey(key)) {
        if (ParentKeyOf(key) != kTierParent) continue;
        mTiers.push_back(std::make_unique<GTier>(key));
        GTier* tier = mTiers.back().get();
        const uint32_t hubs = ListLength(tier, kTierHubList);
        for (uint32_t i = 0; i < hubs; ++i)
            if (GHub* hub = FindHub(Read<uint32_t>(tier, kTierHubList, i))) hub->SetTier(tier);
    }
}

// Runs after BuildTiers, so it overrides any tier a custom hub got there. If kCustomHubTier is not
// found, the custom hubs are given a null tier.
void GKelmorathGame::LinkCustomHubs() {
    GTier* tier = FindTier(kCustomHubTier);
    for (uint32_t key : mCustomHubKeys)
        if (GHub* hub = FindHub(key)) hub->SetTier(tier);
}

GHub* GKelmorathGame::GetHubByIndex(int i) const {
    return i >= 0 && i < GetHubCount() ? mHubs[static_cast<size_t>(i)].get() : nullptr;
}

// The hub stays owned by mHubs; callers get a borrowed pointer, or null for an unknown key.
GHub* GKelmorathGame::FindHub(uint32_t key) const {
    if (mHubs.empty()) return nullptr;
    const auto it = mHubMap.find(key);
    return it == mHubMap.end() ? nullptr : it->second;
}

GTier* GKelmorathGame::GetTierByIndex(int i) const {
    return i >= 0 && i < GetTierCount() ? mTiers[static_cast<size_t>(i)].get() : nullptr;
}

GTier* GKelmorathGame::FindTier(uint32_t key) const {
    for (const auto& tier : mTiers)
        if (tier->GetCollectionKey() == key) return tier.get();
    return nullptr;
}

// The list is a fresh copy, but its pointers are borrowed and end with this object or with the
// next BuildHubs.
std::vector<GHub*> GKelmorathGame::HubList() const {
    std::vector<GHub*> list;
    for (const auto& hub : mHubs)
        list.push_back(hub.get());
    return list;
}

std::vector<GTier*> GKelmorathGame::TierList() const {
    std::vector<GTier*> list;
    for (const auto& tier : mTiers)
        list.push_back(tier.get());
    return list;
}

// A slot outside the numbered range, -1 included, means the corner hub. This is the counterpart of
// GetCustomHubSlot, which answers -1 for that hub.
GHub* GKelmorathGame::GetCustomHub(int slot) const {
    return FindHub(mCustomHubKeys[slot >= 0 && slot < kCustomHubs ? slot : kCustomHubs]);
}

// Three kinds of answer: 0 to kCustomHubs - 1 for a numbered hub, -1 for the corner hub, and
// kNotCustomHub for anything else, null included. Keys of 0 are never matched, because a slot
// whose collection could not be made also holds 0.
int GKelmorathGame::GetCustomHubSlot(const GHub* hub) const {
    if (!hub) return kNotCustomHub;
    const uint32_t key = hub->GetCollectionKey();
    if (key != 0 && key == mCustomHubKeys[kCustomHubs]) return -1;
    for (int i = 0; i < kCustomHubs; ++i)
        if (key != 0 && key == mCustomHubKeys[i]) return i;
    return kNotCustomHub;
}

// Here the corner hub is slot kCustomHubs, and -1 gives 0; that differs from GetCustomHub, which
// takes -1 for the corner hub. GetCustomHubName counts the same way as this method.
uint32_t GKelmorathGame::GetCustomHubKey(int slot) const {
    return slot >= 0 && slot <= kCustomHubs ? mCustomHubKeys[slot] : 0;
}

const char* GKelmorathGame::GetCustomHubName(int slot) const {
    if (slot == kCustomHubs) return kCornerHubName;
    return slot >= 0 && slot < kCustomHubs ? mCustomHubNames[slot] : "";
}

// Static because GMoviePlayer keeps it as a plain function pointer; without a game or a current
// hub the answer is false.
bool GKelmorathGame::IsCareerMovieHub() {
    const GKelmorathGame* game = Get();
    return game && game->mCurrentHub && game->mCurrentHub->IsCareer();
}

// ---- current hub and tier ---------------------------------------------------------

void GKelmorathGame::SetCurrentHub(GHub* hub) {
    // Leaving a hub cancels its pending activation first, so that the old hub cannot start after
    // the new one has been chosen. A null hub clears the car location and returns, with the
    // current tier unchanged.
    KelmorathServices& services = Services();
    if (mCurrentHub) GManager::Get().CancelActivation(mCurrentHub->GetCollectionKey());
    mCurrentHub = hub;
    if (!hub) {
        services.SetHubCarLocation(0);
        return;
    }
    SetCurrentTier(hub->GetTier());
    hub->ResetCustomRaces();
    services.SetHubCarLocation(Read<uint32_t>(hub, kCarLocation));
    // Read before SetRegion replaces it, since the comparison below decides whether a new region
    // has to be loaded.
    const uint32_t previousRegion = services.GetRegion();
    Attrib::Gen::gameplay track(Read<uint32_t>(hub, kTrack));
    const uint32_t region = Read<uint32_t>(&track, kRegion);
    services.SetRegion(region);
    // Three cases: in the front end the hub is just started; in the world with the same region its
    // activity is activated on the spot; in the world with another region the hub is started, the
    // front end prepared and the region loaded.
    if (services.GameFlowState() == kGameFlowInFrontEnd) {
        services.StartHub();
    } else if (region == previousRegion) {
        if (GActivity* activity = GManager::FindActivityByKey(hub->GetCollectionKey())) activity->Activate();
    } else {
        services.StartHub();
        services.PrepareFrontEndForLoading();
        services.LoadRegion();
    }
}

void GKelmorathGame::SetCurrentTier(GTier* tier) {
    // Choosing the tier that is already current must do nothing, or its running activity would be
    // stopped and reset.
    if (tier == mCurrentTier) return;
    if (mCurrentTier) {
        const uint32_t key = mCurrentTier->GetCollectionKey();
        GManager::Get().CancelActivation(key);
        if (GActivity* activity = GManager::FindActivityByKey(key)) {
            activity->Deactivate();
            activity->Reset();
        }
    }
    mCurrentTier = tier;
    // The new tier's activation is queued, not run here, which is why the change above has to
    // cancel a queued one as well as stop a running activity. A null tier leaves no tier current.
    if (tier) GManager::Get().QueueActivation(tier->GetCollectionKey());
}

// ---- track records ----------------------------------------------------------------

uint32_t GKelmorathGame::GetTrackRecordCount(int mode) const {
    const int i = TrackRecordIndex(mode);
    return i < 0 ? 0 : mTrackRecords[i];
}

// Counts nothing while no hub is current, or for a mode outside 1 to 4.
void GKelmorathGame::IncrementTrackRecordCount(int mode) {
    const int i = TrackRecordIndex(mode);
    if (i >= 0 && mCurrentHub) ++mTrackRecords[i];
}

// Copies the counters in their stored order, modes 1, 3, 4, 2; SetTrackRecordCounts expects the
// same order back.
void GKelmorathGame::GetTrackRecordCounts(uint32_t out[4]) const {
    std::memcpy(out, mTrackRecords, sizeof(mTrackRecords));
}

void GKelmorathGame::SetTrackRecordCounts(const uint32_t counts[4]) {
    std::memcpy(mTrackRecords, counts, sizeof(mTrackRecords));
}

// ---- script methods ---------------------------------------------------------------

void GKelmorathGame::RepairAllLocalPlayers() {
    KelmorathServices& services = Services();
    const int players = services.LocalPlayerCount();
    for (int player = 0; player < players; ++player)
        if (HSIMABLE vehicle = services.PlayerVehicle(player)) services.RepairVehicle(vehicle);
    // The captured damage is now out of date; if it were kept, a later RestoreDamage would put it
    // back on a repaired car.
    ClearDamageSlots();
}

void GKelmorathGame::RepairAllLocalAIs() {
    GRaceStatus* status = GRaceStatus::Get();
    if (!status) return;
    for (int i = 0; i < status->GetRacerCount(); ++i) {
        GRacerInfo* racer = status->GetRacerInfoByIndex(i);
        const GOpponent* opponent = racer ? racer->opponent : nullptr;
        if (!opponent || !opponent->Offers(GOpponent::kLocal | GOpponent::kArtificial)) continue;
        // The opponent's own vehicle is preferred, with the racer's entry as the fallback.
        HSIMABLE vehicle = opponent->GetSimable() ? opponent->GetSimable() : racer->simable;
        if (vehicle) Services().RepairVehicle(vehicle);
    }
}

// Works once per elite type: the type's bit in mEliteMovieFlags is set at the end, and a set bit
// returns early before anything is unlocked or queued. NewCareer clears the bits.
void GKelmorathGame::UnlockEliteOrgTier(int type, uint32_t tierKey) {
    GRaceStatus* status = GRaceStatus::Get();
    if (!status || status->GetPlayMode() != kCareerPlayMode) return;
    const EliteType* elite = nullptr;
    for (const EliteType& e : kEliteTypes)
        if (e.type == type) elite = &e;
    // An unknown type has flag 0, so the test below never stops it: its tier is unlocked at each
    // call, and no movie is queued.
    const uint8_t flag = elite ? elite->flag : 0;
    if ((mEliteMovieFlags & flag) != 0) return;
    if (GTier* tier = FindTier(tierKey)) {
        if (GCareer* career = GCareer::Get()) {
            career->UnlockTier(*tier);
            career->UnlockTierHubs(*tier);
        }
    }
    mEliteMovieFlags |= flag;
    if (elite)
        if (GMoviePlayer* movies = GMoviePlayer::Get()) movies->Queue(elite->movie);
}

// Adds the prefix only where the text lacks it, so a name that is already complete passes through
// unchanged. A result too long for the buffer is cut off but still terminated.
void GKelmorathGame::FormatSceneryGroupName(const char* text, char* out, uint32_t size) {
    if (!out || size == 0) return;
    if (!text) text = "";
    const size_t prefix = std::strlen(kSceneryGroupPrefix);
    if (std::strncmp(text, kSceneryGroupPrefix, prefix) == 0)
        std::snprintf(out, size, "%s", text);
    else
        std::snprintf(out, size, "%s%s", kSceneryGroupPrefix, text);
}

void GKelmorathGame::ShowFireworks() {
    GRaceStatus* status = GRaceStatus::Get();
    GRaceParameters* race = status ? status->GetRaceParameters() : nullptr;
    if (!race) return;
    Attrib::Gen::gameplay layout(race->GetTrackLayoutKey());
    const uint32_t n = ListLength(&layout, kFireworkGroups);
    for (uint32_t i = 0; i < n; ++i) {
        const char* text = TextElement(&layout, kFireworkGroups, i);
        // An entry with this text stands for no group and is skipped.
        if (std::strcmp(text, "NONE") == 0) continue;
        char name[128];
        FormatSceneryGroupName(text, name, sizeof(name));
        GameplayWorldService::Get().EnableSceneryGroup(StringHash(name));
    }
}

// ---- careers ----------------------------------------------------------------------

void GKelmorathGame::BeginOfflineCareer() {
    // Set before the work starts and cleared by NewCareer, so repeated calls within one career do
    // not repeat the unlocks.
    if (mOfflineCareerBegun) return;
    mOfflineCareerBegun = true;
    KelmorathServices& services = Services();
    GCareer* career = GCareer::Get();
    services.RunDDayFlowDone();
    if (career) career->SavedBlock().careerStarted = 1;
    SetGameModeFlags(kGameMode_Offline);
    GTier* tier = FindTier(kStartTier);
    SetCurrentTier(tier);
    if (tier && career) career->UnlockTier(*tier);
    GHub* hub = FindHub(kStartHub);
    // Follows the tier's selection and may replace it, because SetCurrentHub makes the hub's own
    // tier current.
    SetCurrentHub(hub);
    if (hub && career) career->UnlockHub(*hub);
    if (services.GameFlowState() != kGameFlowInFrontEnd)
        EventSys::Post<EQuitToFE>(EventSys::kGeneralQueue, kQuitCause, 0);
}

// Resets the tiers, hubs, counters and elite flags, then takes one of two ways: straight into the
// offline career, or to the new-career hub with its race prepared and a callback that creates the
// car later.
void GKelmorathGame::NewCareer() {
    mOfflineCareerBegun = false;
    for (const auto& tier : mTiers)
        tier->ClearCounts();
    // Lifted before the loop, so that the hub resets below are not held back by it.
    GHub::SetResetSuppressed(false);
    for (const auto& hub : mHubs)
        hub->Reset();
    std::memset(mTrackRecords, 0, sizeof(mTrackRecords));
    mEliteMovieFlags = 0;

    KelmorathServices& services = Services();
    if (services.BootsIntoCareer()) {
        BeginOfflineCareer();
        return;
    }
    GManager::Get().AddStartCallback(&GKelmorathGame::SpawnCareerCar);
    SetCurrentTier(FindTier(kNewCareerTier));
    if (mCurrentHub) GManager::Get().CancelActivation(mCurrentHub->GetCollectionKey());
    GHub* hub = FindHub(kNewCareerHub);
    // Assigned directly and not through SetCurrentHub: the region is only recorded here, and no
    // hub is started or region loaded. That is also why the old hub's activation is cancelled by
    // hand above.
    mCurrentHub = hub;
    Attrib::Gen::gameplay track(hub ? Read<uint32_t>(hub, kTrack) : 0);
    services.SetRegion(Read<uint32_t>(&track, kRegion));
    if (GRaceDatabase* db = GRaceDatabase::Get()) {
        // The event runs on a custom race made from kNewCareerRace, which is then set as the event
        // race in career mode and held. The hub's selected event is still the key of the original
        // race.
        if (GRaceCustom* race = db->CreateCustomRace(db->FindRace(kNewCareerRace))) {
            db->SetEventRace(race, kCareerPlayMode);
            db->HoldEventRace(race);
        }
    }
    if (mCurrentHub) mCurrentHub->SetSelectedEventKey(kNewCareerRace);
}

// Runs as a start callback registered by NewCareer, when this object may no longer exist; hence
// the test of Get before the hub is touched.
void GKelmorathGame::SpawnCareerCar() {
    KelmorathServices& services = Services();
    const int car = services.GetCareerCar();
    services.SetHubCar(0, car);
    services.CreateCareerVehicle(car);
    if (GKelmorathGame* game = Get(); game && game->mCurrentHub) game->mCurrentHub->NextTimeOfDay();
    services.NotifyEvent();
}

// ---- gameplay start and stop ------------------------------------------------------

void GKelmorathGame::HearCarDamage(const Hermes::Message& message) {
    Services().HearCarDamage(message);
}

void GKelmorathGame::HearVehicleDestroyed(const Hermes::Message& message) {
    if (GKelmorathGame* game = Get()) game->OnVehicleDestroyed(message);
}

// May be called again without harm: an activity is created only if GManager does not find one for
// the key, and a subscription only while its handle is 0.
void GKelmorathGame::CreateHubActivities() {
    for (uint32_t key : mCustomHubKeys)
        if (key != 0 && !GManager::FindActivityByKey(key)) new GActivity(key);
    if (mDamageMeterSubscription == 0)
        mDamageMeterSubscription = Hermes::SubscribeFunction(&HearCarDamage, Hermes::Kinds::kMNotifyCarDamage,
                                                             Hermes::Ports::kOverallDamage);
    if (mVehicleDestroyedSubscription == 0)
        mVehicleDestroyedSubscription = Hermes::SubscribeFunction(
            &HearVehicleDestroyed, Hermes::Kinds::kMNotifyVehicleDestroyed, Hermes::Ports::kGameplay);
}

void GKelmorathGame::DestroyHubActivities() {
    for (uint32_t key : mCustomHubKeys)
        if (key != 0) delete GManager::FindActivityByKey(key);
    if (mVehicleDestroyedSubscription != 0) Hermes::Unsubscribe(mVehicleDestroyedSubscription);
    if (mDamageMeterSubscription != 0) Hermes::Unsubscribe(mDamageMeterSubscription);
    // Zeroed so that a second call, such as the destructor's after an explicit one, does not
    // unsubscribe again, and so that CreateHubActivities can subscribe anew.
    mVehicleDestroyedSubscription = 0;
    mDamageMeterSubscription = 0;
}

// Marks the career's car as destroyed, once, and only for the vehicle of player 0. Messages
// shorter than the expected structure are ignored, since the handle is copied from the start of
// the payload.
void GKelmorathGame::OnVehicleDestroyed(const Hermes::Message& message) {
    if (message.GetSize() < sizeof(Hermes::MNotifyVehicleDestroyed)) return;
    HSIMABLE vehicle;
    std::memcpy(&vehicle, message.GetPayload(), sizeof(vehicle));
    GCareer* career = GCareer::Get();
    if (vehicle && career && !career->IsPlayerVehicleDestroyed() && vehicle == Services().PlayerVehicle(0))
        career->SetPlayerVehicleDestroyed();
}

// The boot hub is the first one whose location name is empty. It supplies the tier and the scenery
// groups, while the opponent picker is rebuilt for mCurrentHub, which this method leaves as it
// was.
void GKelmorathGame::SetUpBootHub() {
    GHub* boot = nullptr;
    for (const std::unique_ptr<GHub>& hub : mHubs)
        if (hub->GetLocationName()[0] == '\0') {
            boot = hub.get();
            break;
        }
    if (!boot) return;
    SetCurrentTier(boot->GetTier());
    boot->Reset();
    boot->NextTimeOfDay();
    if (GOpponentManager* opponents = GOpponentManager::Get()) {
        if (IsOnlineGameMode())
            opponents->OnlinePicker().Rebuild(mCurrentHub);
        else
            opponents->OfflinePicker().Rebuild(mCurrentHub);
    }
    GameplayWorld& world = GameplayWorldService::Get();
    // The texts are hashed as they stand here, without the prefix that ShowFireworks adds.
    for (uint32_t list : {kSelectionSets, kSelectionExtras}) {
        const uint32_t n = ListLength(boot, list);
        for (uint32_t i = 0; i < n; ++i)
            world.EnableSceneryGroup(StringHash(TextElement(boot, list, i)));
    }
}

bool GKelmorathGame::IsCareerCarKnown(uint32_t presetKey) const {
    return Services().FindPresetCar(presetKey) != -1;
}

// Two steps can fail with -1: the preset may be unknown, and the garage may have no room for the
// new car.
void GKelmorathGame::GiveCareerCar(uint32_t presetKey, int classValue) {
    KelmorathServices& services = Services();
    const int32_t source = services.FindPresetCar(presetKey);
    if (source == -1) return;
    const int32_t car = services.CreateCustomizableCar(source, classValue);
    // A full garage makes no car: no reward car is recorded.
    if (car != -1) services.SetLastRewardCar(car, classValue);
}

// ---- hub cars ---------------------------------------------------------------------

HSIMABLE GKelmorathGame::GetHubVehicle(int player) const {
    return player >= 0 && player < kPlayers ? mHubVehicle[player] : nullptr;
}

int GKelmorathGame::GetHubCarKey(int player) const {
    return player >= 0 && player < kPlayers ? mHubCar[player] : -1;
}

// Afterwards the player has either a vehicle with its car number, or null and -1 if creation
// failed, because ReleaseHubCar has already cleared the pair.
void GKelmorathGame::CreateHubCar(int player, int car, uint32_t locationKey) {
    if (player < 0 || player >= kPlayers) return;
    KelmorathServices& services = Services();
    // The wanted car is already standing there, so it is kept and only its damage is captured.
    // VehicleExists is asked because the stored handle could have outlived the vehicle.
    if (mHubCar[player] == car && mHubVehicle[player] && services.VehicleExists(mHubVehicle[player])) {
        if (DamageSlot* slot = FindDamageSlot(player, car)) slot->Capture(player, car, mHubVehicle[player]);
        return;
    }
    ReleaseHubCar(player, true);
    Vector3 position{0.0f, 0.0f, 0.0f};
    float heading = 0.0f;
    // The result is not tested: an unknown location leaves the values set above, so the car is
    // created at the origin with heading 0.
    GetCollectionPosition(locationKey, position, heading);
    HSIMABLE vehicle = services.CreateHubVehicle(player, car, position, heading);
    if (!vehicle) return;
    mHubVehicle[player] = vehicle;
    mHubCar[player] = car;
}

// Replaces a player's hub car at the place where the old one stood. The answer is a number of cars
// and says nothing about success: the local players up to 2, so 4 players give 2, unless the
// services supply a cinematic count.
int GKelmorathGame::SwitchHubCar(int player, int car, uint32_t locationKey) {
    KelmorathServices& services = Services();
    const int players = services.LocalPlayerCount();
    int result = players < 2 ? players : 2;
    int cinematic = 0;
    if (services.CinematicHubCarCount(players, cinematic)) result = cinematic;
    if (player < 0 || player >= kPlayers) return result;
    // -1 asks for the career car, which is also recorded as the player's hub car.
    if (car == -1) {
        car = services.GetCareerCar();
        services.SetHubCar(player, car);
    }
    if (mHubCar[player] == car && mHubVehicle[player] && services.VehicleExists(mHubVehicle[player])) {
        if (DamageSlot* slot = FindDamageSlot(player, car)) slot->Capture(player, car, mHubVehicle[player]);
        return result;
    }
    HubCarPlacement placement{};
    // Must be read before the release, which removes the vehicle.
    const bool placed = mHubVehicle[player] && services.GetPlacement(mHubVehicle[player], placement);
    ReleaseHubCar(player, true);
    // CreateHubCar releases once more, but by now the handle is null, so nothing is captured or
    // removed a second time. A placement read above then overrides the location's position.
    CreateHubCar(player, car, locationKey);
    if (placed && mHubVehicle[player]) services.SetPlacement(mHubVehicle[player], placement);
    EventSys::Post<ECommitAudioAssets>(EventSys::kGeneralQueue);
    return result;
}

// With keepDamage the damage is captured and the vehicle removed; without it the vehicle is merely
// forgotten and stays in the world. Either way the player ends with null and -1.
void GKelmorathGame::ReleaseHubCar(int player, bool keepDamage) {
    if (player < 0 || player >= kPlayers) return;
    HSIMABLE vehicle = mHubVehicle[player];
    if (keepDamage && vehicle) {
        const int car = mHubCar[player];
        if (DamageSlot* slot = FindDamageSlot(player, car)) {
            // An earlier failed restore would make Capture return at once, so the flags are
            // cleared for this last capture before the car goes.
            slot->restoreFailed = 0;
            slot->captureFailed = 0;
            slot->Capture(player, car, vehicle);
        }
        Services().RemoveVehicle(vehicle);
    }
    mHubVehicle[player] = nullptr;
    mHubCar[player] = -1;
}

// ---- damage slots -----------------------------------------------------------------

GKelmorathGame::DamageSlot* GKelmorathGame::FindDamageSlot(int player, int car) {
    for (DamageSlot& slot : mDamageSlots)
        if (!slot.IsFree() && slot.player == player && slot.car == car) return &slot;
    for (DamageSlot& slot : mDamageSlots)
        if (slot.IsFree()) return &slot;
    return nullptr;
}

void GKelmorathGame::ClearDamageSlots() {
    for (DamageSlot& slot : mDamageSlots)
        slot.Free();
}

void GKelmorathGame::CaptureDamage(HSIMABLE vehicle) {
    for (int player = 0; player < kPlayers; ++player) {
        // Null has to be refused explicitly: a player without a hub car also holds null, and would
        // otherwise match.
        if (!vehicle || mHubVehicle[player] != vehicle) continue;
        if (DamageSlot* slot = FindDamageSlot(player, mHubCar[player]))
            slot->Capture(player, mHubCar[player], vehicle);
    }
}

void GKelmorathGame::RestoreDamage(HSIMABLE vehicle) {
    for (int player = 0; player < kPlayers; ++player) {
        if (!vehicle || mHubVehicle[player] != vehicle) continue;
        for (DamageSlot& slot : mDamageSlots)
            if (!slot.IsFree() && slot.player == player && slot.car == mHubCar[player])
                slot.Restore(vehicle, player, mHubCar[player]);
    }
}

// Drops the saved damage for the hub car that a local human opponent is driving; the vehicle
// itself is not changed.
void GKelmorathGame::ReleasePlayerDamage(const GOpponent* opponent) {
    if (!opponent || !opponent->Offers(GOpponent::kHuman | GOpponent::kLocal) || !opponent->GetSimable())
        return;
    for (int player = 0; player < kPlayers; ++player) {
        if (mHubVehicle[player] != opponent->GetSimable()) continue;
        for (DamageSlot& slot : mDamageSlots)
            if (!slot.IsFree() && slot.player == player && slot.car == mHubCar[player]) slot.Free();
    }
}

// The entries point into the slots' own buffers and do not copy them, so they must be written out
// before a slot is captured into or freed.
std::vector<GKelmorathGame::SavedSlot> GKelmorathGame::SaveDamageSlots() const {
    std::vector<SavedSlot> slots;
    for (const DamageSlot& slot : mDamageSlots)
        if (!slot.IsFree()) slots.push_back(SavedSlot{slot.car, slot.player, slot.length, slot.data});
    return slots;
}

// The slots are cleared first, so the entries must bring their own data and not come straight from
// this object's SaveDamageSlots. Each entry's buffer has to hold the full kDamageDataSize bytes,
// as that many are copied whatever its length says.
void GKelmorathGame::LoadDamageSlots(const std::vector<SavedSlot>& slots) {
    ClearDamageSlots();
    size_t i = 0;
    for (const SavedSlot& saved : slots) {
        if (i == kDamageSlots) break;
        if (saved.length > kDamageDataSize || !saved.data) continue;
        // The index advances only for accepted entries: if the first of three is too long, the
        // other two land in slots 0 and 1.
        DamageSlot& slot = mDamageSlots[i++];
        slot.car = saved.car;
        slot.player = saved.player;
        slot.length = saved.length;
        std::memcpy(slot.data, saved.data, kDamageDataSize);
    }
}

// ---- damage meter -----------------------------------------------------------------

float GKelmorathGame::GetDamageForHubChallenge() {
    KelmorathServices& services = Services();
    // On a challenge hub the meter is reset before it is read, so the call changes state and is
    // not a mere query.
    if (mCurrentHub && mCurrentHub->IsChallengeHub()) services.ResetMeter();
    if (mCurrentHub && mCurrentHub->IsPracticeMode()) return services.GetMeterAlternativeValue();
    return services.GetMeterValue();
}

void GKelmorathGame::ApplyDamageForHubChallenge(float value) {
    KelmorathServices& services = Services();
    if (mCurrentHub && mCurrentHub->IsChallengeHub()) services.ResetMeter();
    // Zero goes through a reset and is not written as a value.
    if (value == 0.0f)
        services.ResetMeter();
    else
        services.SetMeterValue(value);
}

// On failure both outputs stay untouched, which CreateHubCar relies on for its defaults. The
// layout's position is converted from render to simulation axes, and a heading that is not finite
// becomes 0.
bool GKelmorathGame::GetCollectionPosition(uint32_t key, Vector3& position, float& headingDegrees) {
    Attrib::Class* cls = GameplayClass();
    const GameplayLayout* layout = GameplayLayoutOf(cls ? cls->GetCollection(key) : nullptr);
    if (!layout) return false;
    position = RenderToSimAxes(layout->position[0], layout->position[1], layout->position[2]);
    headingDegrees = FiniteOrZero(layout->heading);
    return true;
}

// ---- vehicle cache ----------------------------------------------------------------

bool GKelmorathGame::MayTakeVehicle(HSIMABLE vehicle, const IVehicleCache* asking) const {
    if (asking == this) return true;
    for (int player = 0; player < kPlayers; ++player)
        if (mHubVehicle[player] == vehicle) return false;
    return true;
}

// The vehicle is being given up elsewhere, so only the pair is cleared: no damage is captured and
// RemoveVehicle is not called.
void GKelmorathGame::ForgetVehicle(HSIMABLE vehicle) {
    for (int player = 0; player < kPlayers; ++player)
        if (vehicle && mHubVehicle[player] == vehicle) {
            mHubVehicle[player] = nullptr;
            mHubCar[player] = -1;
        }
}

bool GKelmorathGame::CanRelease(const IVehicle& vehicle, const IVehicleCache* requester) const {
    const ISimable* simable = vehicle.GetSimable();
    return MayTakeVehicle(simable ? simable->GetInstanceHandle() : nullptr, requester);
}

void GKelmorathGame::OnVehicleReleased(const IVehicle& vehicle) {
    const ISimable* simable = vehicle.GetSimable();
    if (simable) ForgetVehicle(simable->GetInstanceHandle());
}

// ---- selection sets ---------------------------------------------------------------

void GKelmorathGame::AddSelectionSets(ISelectionConsumer& consumer, bool withoutExtras) {
    if (!mCurrentHub) return;
    Attrib::Gen::gameplay track(Read<uint32_t>(mCurrentHub, kTrack));
    const Attrib::Instance* from = mCurrentHub;
    // One empty list is enough to take both from the track: a hub with 3 sets and no extras
    // contributes none of its own. Hub and track lists are never mixed.
    if (ListLength(mCurrentHub, kSelectionSets) == 0 || ListLength(mCurrentHub, kSelectionExtras) == 0)
        from = &track;
    const uint32_t sets = ListLength(from, kSelectionSets);
    for (uint32_t i = 0; i < sets; ++i)
        consumer.AddSelection(TextElement(from, kSelectionSets, i));
    if (withoutExtras) return;
    const uint32_t extras = ListLength(from, kSelectionExtras);
    for (uint32_t i = 0; i < extras; ++i)
        consumer.AddSelection(TextElement(from, kSelectionExtras, i));
}

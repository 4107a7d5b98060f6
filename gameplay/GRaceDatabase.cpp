/*
 * Builds the races from the gameplay attribute data once, at construction, then answers lookups by
 * index, collection key or event hash. Database races and custom races share one index range,
 * database races first, so searches over both go through GetRace. The pending event race may point
 * into either group, and code that deletes a custom race clears that pointer first. Pack loads and
 * unloads arrive through two free functions and rebuild or release the races' attribute instances.
 * Results and unlocks go to the progress table, keyed by event hash.
 */
#include "gameplay/GRaceDatabase.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "files/bFile.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GameplayClass.h"
#include "gameplay/GameplayServices.h"

namespace {

GRaceDatabase* gDatabase = nullptr;
constexpr int kCareerMode = 3;

using GameplayAttrib::ListLength;
using GameplayAttrib::Read;

// Key 0 ends the walk. A return inside f only moves on to the next collection, which the builders
// below use to skip what they do not want.
template <class F> void ForEachGameplayCollection(F&& f) {
    Attrib::Class* cls = GameplayClass();
    if (!cls) return;
    for (uint32_t key = cls->GetFirstCollectionKey(); key; key = cls->GetNextCollectionKey(key))
        if (const Attrib::Collection* c = cls->GetCollection(key)) f(key, c);
}

} // namespace

// gDatabase is set near the end of the constructor, so pack events that come earlier are ignored.
void OnRacePackLoaded(GameplayPack* pack) {
    if (gDatabase) gDatabase->RebuildInstancesOfPack(pack);
}

void OnRacePackUnloading(GameplayPack* pack) {
    if (gDatabase) gDatabase->ReleaseInstancesOfPack(pack);
}

int GetRaceMode(GRaceParameters* race) {
    return race ? RaceTypeToRaceMode(race->GetRaceType()) : 0;
}

bool IsZoneSwitchingDisabledAtStart(GRaceParameters* race) {
    if (!race) return false;
    // Either source is enough: the current play mode or the mode stored with the pending event
    // race.
    const bool career = CurrentRacePlayMode() == 3 || (gDatabase && gDatabase->GetEventPlayMode() == 3);
    const uint32_t key = career && race->IsFlagFF5EE5D6() ? 0x5987FB25u : 0xDEC18D3Eu;
    const char* text = Read<const char*>(race->GetInstance(), key);
    return text && text[0] != 0;
}

GRaceDatabase* GRaceDatabase::Get() {
    return gDatabase;
}

GRaceDatabase::GRaceDatabase() {
    bServiceReads();
    BuildPackedEntries(true);
    bServiceReads();
    BuildRaceArrays();
    bServiceReads();
    MarkPackKinds();
    // The table is sized from GetRaceCount, so the races must exist by now: 100 races give 100 +
    // 40 = 140 records.
    mProgress = std::make_unique<RaceProgressTable>(GetRaceCount() + kExtraProgressRecords, this);
    // A second database neither replaces the one Get returns nor installs its own progress table.
    if (!gDatabase) {
        gDatabase = this;
        if (!RaceProgressTable::Get()) RaceProgressTable::Install(mProgress.get());
    }
}

GRaceDatabase::~GRaceDatabase() {
    // mProgress is freed after this body, so its table must be uninstalled here; a table belonging
    // to another database stays in place.
    if (RaceProgressTable::Get() == mProgress.get()) RaceProgressTable::Install(nullptr);
    if (gDatabase == this) gDatabase = nullptr;
    mEventRace = nullptr;
    for (uint32_t i = 0; i < kMaxCustomRaces; ++i) {
        delete mCustom[i];
        mCustom[i] = nullptr;
    }
    mCustomCount = 0;
    for (PackedEntry& e : mPacked)
        delete e.instance;
    mPacked.clear();
    mRaces.clear();
}

// Accepts a non-template collection that has the race root among its ancestors. The walk starts at
// the parent, so the root itself does not match on its own key. The limit of 4096 steps ends the
// walk even if the parent chain were circular.
bool GRaceDatabase::IsRaceCollection(const Attrib::Collection* collection) {
    const GameplayLayout* layout = GameplayLayoutOf(collection);
    if (!layout || layout->isTemplate) return false;
    int depth = 0;
    for (const Attrib::Collection* c = collection->GetParent(); c && depth < 4096;
         c = c->GetParent(), ++depth)
        if (c->GetKey() == kRaceRootKey) return true;
    return false;
}

// Called twice: first to count, then to create race n on record n. Both passes must use the same
// filter, or the count would not fit the races created.
uint32_t GRaceDatabase::BuildRaces(bool build) {
    uint32_t n = 0;
    ForEachGameplayCollection([&](uint32_t key, const Attrib::Collection* c) {
        bServiceReads();
        if (!IsRaceCollection(c)) return;
        if (build && n < mRecords.size())
            mRaces.push_back(std::make_unique<GRaceParameters>(key, &mRecords[n]));
        ++n;
    });
    return n;
}

void GRaceDatabase::BuildRaceArrays() {
    const uint32_t n = BuildRaces(false);
    mCustomCount = 0;
    // Each race is given the address of its record, so the vector needs its final size before the
    // second pass.
    mRecords.assign(n, RaceRecord{});
    mRaces.clear();
    mRaces.reserve(n);
    BuildRaces(true);
    for (const auto& race : mRaces) {
        const uint32_t layout = race->GetTrackLayoutKey();
        // Races can share a layout, whose number is then read once. A layout without a collection
        // is left out, so GetTrackConfigNumber gives -1 for it.
        if (!layout || mLayoutNumbers.count(layout)) continue;
        const Attrib::Collection* c = Attrib::FindCollection(kGameplayClassKey, layout);
        if (!c) continue;
        Attrib::Instance instance(c);
        mLayoutNumbers[layout] = Read<int32_t>(&instance, 0xDB89AB5Cu);
    }
}

uint32_t GRaceDatabase::BuildPackedEntries(bool build) {
    GManagerBase* data = TheGameplayData();
    uint32_t n = 0;
    ForEachGameplayCollection([&](uint32_t, const Attrib::Collection* c) {
        if (c->GetParentKey() != kPackedEntryParent) return;
        ++n;
        if (!build) return;
        // The entry in mPacked owns this instance and the destructor deletes it. An entry is
        // stored even when no pack was found, so its pack can be null.
        auto* instance = new Attrib::Instance(c);
        const char* name = Read<const char*>(instance, GRaceParameters::kPackName);
        GameplayPack* pack = data && name ? data->FindPack(name) : nullptr;
        if (pack && ListLength(instance, kChildrenAttribute) > 0) pack->flags |= GameplayPack::kKindPacked;
        mPacked.push_back({pack, instance});
    });
    return n;
}

void GRaceDatabase::MarkPackKinds() {
    GManagerBase* data = TheGameplayData();
    if (!data) return;
    ForEachGameplayCollection([&](uint32_t, const Attrib::Collection* c) {
        const uint32_t parent = c->GetParentKey();
        if (parent != kLayoutNamedParent && parent != kLayoutParent) return;
        Attrib::Instance instance(c);
        GameplayPack* pack = data->FindPack(Read<const char*>(&instance, GRaceParameters::kPackName));
        // Resident packs keep their flags; the others are marked according to which of the two
        // parents the collection has.
        if (!pack || pack->IsResident()) return;
        pack->flags |=
            parent == kLayoutNamedParent ? GameplayPack::kKindLayoutNamed : GameplayPack::kKindLayout;
    });
}

GRaceParameters* GRaceDatabase::GetRace(uint32_t index) const {
    if (index < mRaces.size()) return mRaces[index].get();
    // The rest of the index counts custom slots. With 100 database races and 2 custom ones, index
    // 101 becomes slot 1, while 102 becomes 2 and gives null.
    index -= static_cast<uint32_t>(mRaces.size());
    return index < mCustomCount ? mCustom[index] : nullptr;
}

// The first match wins, so a database race is found before a custom race with the same key.
GRaceParameters* GRaceDatabase::FindRace(uint32_t collectionKey) const {
    for (uint32_t i = 0, n = GetRaceCount() + mCustomCount; i < n; ++i) {
        GRaceParameters* race = GetRace(i);
        if (race && race->GetCollectionKey() == collectionKey) return race;
    }
    return nullptr;
}

// Follows one alias only: if the alias key is not itself a race's key, the result is null.
GRaceParameters* GRaceDatabase::FindRaceOrAlias(uint32_t collectionKey) const {
    if (GRaceParameters* race = FindRace(collectionKey)) return race;
    const Attrib::Collection* c = Attrib::FindCollection(kGameplayClassKey, collectionKey);
    if (!c) return nullptr;
    Attrib::Instance instance(c);
    const uint32_t alias = Read<uint32_t>(&instance, kAliasAttribute);
    return alias ? FindRace(alias) : nullptr;
}

GRaceParameters* GRaceDatabase::FindRaceByEventIDHash(uint32_t hash) const {
    for (uint32_t i = 0, n = GetRaceCount() + mCustomCount; i < n; ++i) {
        GRaceParameters* race = GetRace(i);
        if (race && race->GetEventIDHash() == hash) return race;
    }
    return nullptr;
}

GRaceCustom* GRaceDatabase::FindCustomRaceByEventIDHash(uint32_t hash) const {
    for (uint32_t i = 0; i < mCustomCount; ++i)
        if (mCustom[i]->GetEventIDHash() == hash) return mCustom[i];
    return nullptr;
}

int GRaceDatabase::GetTrackConfigNumber(uint32_t layoutKey) const {
    const auto it = mLayoutNumbers.find(layoutKey);
    return it != mLayoutNumbers.end() ? it->second : -1;
}

// The result points into mPacked, which is filled only during construction, so it stays valid for
// the life of the database.
const GRaceDatabase::PackedEntry* GRaceDatabase::FindPackedEntry(int32_t value) const {
    for (const PackedEntry& e : mPacked)
        if (Read<int32_t>(e.instance, kPackedEntryValue) == value) return &e;
    return nullptr;
}

void GRaceDatabase::ResolveRaces(std::vector<std::pair<uint32_t, GRaceParameters*>>& map) const {
    size_t stored = 0;
    for (uint32_t i = 0, n = GetRaceCount() + mCustomCount; i < n && stored < map.size(); ++i) {
        GRaceParameters* race = GetRace(i);
        for (auto& entry : map) {
            // Each race fills at most one entry, the first empty one with its key; entries that
            // already hold a race are left alone.
            if (entry.second == nullptr && entry.first == race->GetCollectionKey()) {
                entry.second = race;
                ++stored;
                break;
            }
        }
    }
}

// The database owns the new race. Callers give it up through DeleteCustomRace, which also frees
// the slot.
GRaceCustom* GRaceDatabase::CreateCustomRace(GRaceParameters* templateRace) {
    if (!templateRace || mCustomCount >= kMaxCustomRaces) return nullptr;
    templateRace->PreloadPacks();
    auto* race = new GRaceCustom(*templateRace);
    mCustom[mCustomCount++] = race;
    return race;
}

// Takes a race out without deleting it; slot must be below mCustomCount. The last race moves into
// the gap, which keeps slots 0 to mCustomCount - 1 filled, as the loops over custom races expect.
// Slot numbers can therefore change whenever a race is removed.
GRaceCustom* GRaceDatabase::TakeSlot(uint32_t slot) {
    GRaceCustom* race = mCustom[slot];
    mCustom[slot] = mCustom[mCustomCount - 1];
    mCustom[mCustomCount - 1] = nullptr;
    --mCustomCount;
    return race;
}

void GRaceDatabase::DeleteCustomRace(GRaceCustom* race) {
    if (!race) return;
    // The event race is compared by address, so it must be forgotten before the object is gone.
    if (mEventRace == race) {
        mEventRace = nullptr;
        mEventPlayMode = 0;
    }
    for (uint32_t i = 0; i < mCustomCount; ++i) {
        if (mCustom[i] == race) {
            TakeSlot(i);
            break;
        }
    }
    delete race;
}

// Deletes the custom races that are not held. With A, B, C and only B held: A goes and C moves to
// slot 0, C goes and B moves to slot 0, then B is kept and the loop ends with a count of 1.
void GRaceDatabase::PurgeCustomRaces() {
    for (uint32_t i = 0; i < kMaxCustomRaces && i < mCustomCount;) {
        if (mCustom[i]->IsHeld()) {
            ++i;
            continue;
        }
        GRaceCustom* race = TakeSlot(i);
        if (mEventRace == race) {
            mEventRace = nullptr;
            mEventPlayMode = 0;
        }
        delete race; // the slot now holds the last race, examined next
    }
}

// A held custom race is deleted along with its role as event race. One that is not held keeps its
// slot until it is deleted or purged.
void GRaceDatabase::ClearEventRace() {
    GRaceParameters* pending = mEventRace;
    mEventRace = nullptr;
    mEventPlayMode = 0;
    for (uint32_t i = 0; i < mCustomCount; ++i) {
        if (mCustom[i] == pending && mCustom[i]->IsHeld()) {
            DeleteCustomRace(mCustom[i]);
            // The deletion has reordered the slots, and the pending race can be in only one of
            // them.
            break;
        }
    }
}

void GRaceDatabase::SetEventRace(GRaceParameters* race, int playMode) {
    ClearEventRace();
    mEventRace = race;
    mEventPlayMode = playMode;
}

// Marks the race held only if it is the pending event race, which protects it from
// PurgeCustomRaces; any other race passed in is deleted, so the caller must not use it afterwards.
void GRaceDatabase::HoldEventRace(GRaceCustom* race) {
    if (!race) return;
    if (race == mEventRace)
        race->SetHeld(true);
    else
        DeleteCustomRace(race);
}

void GRaceDatabase::ReleaseInstancesOfPack(GameplayPack* pack) {
    if (!pack) return;
    for (uint32_t i = 0, n = GetRaceCount() + mCustomCount; i < n; ++i) {
        GRaceParameters* race = GetRace(i);
        if (race->GetPack(0) == pack) race->ReleaseInstance();
    }
    // This may delete a custom race and lower the count, so it comes after the loop, which fixed
    // its end beforehand.
    if (mEventRace && mEventRace->GetPack(0) == pack) ClearEventRace();
}

void GRaceDatabase::RebuildInstancesOfPack(GameplayPack* pack) {
    if (!pack) return;
    for (uint32_t i = 0, n = GetRaceCount() + mCustomCount; i < n; ++i) {
        GRaceParameters* race = GetRace(i);
        if (race->UsesPack(pack)) race->RebuildInstance();
    }
}

// The progress flag for the query kind is enough by itself. Without it, the race must exist and
// not carry flag 637584FE. Query kinds other than 0, 2 and 3 give false.
bool GRaceDatabase::IsRaceAvailable(uint32_t hash, int queryKind) const {
    const uint32_t bit = queryKind == 0   ? kProgressAvailable0
                         : queryKind == 2 ? kProgressAvailable2
                         : queryKind == 3 ? kProgressAvailable3
                                          : 0;
    if (!bit) return false;
    if (mProgress->TestFlags(hash, bit)) return true;
    GRaceParameters* race = FindRaceByEventIDHash(hash);
    return race && !race->IsFlag637584FE();
}

void GRaceDatabase::UnlockRaceByHash(uint32_t hash) {
    RaceProgressRecord* r = mProgress->FindOrAdd(hash);
    if (!r) return;
    r->flags |= kProgressAvailable3;
    GRaceParameters* race = FindRaceByEventIDHash(hash);
    // Availability 0 is withheld only from a known race with flag A4E6FCFD; a hash with no race
    // gets both flags.
    if (!(race && race->IsFlagA4E6FCFD())) r->flags |= kProgressAvailable0;
}

void GRaceDatabase::UnlockRace(GRaceParameters* race) {
    if (race) UnlockRaceByHash(race->GetEventIDHash());
}

// ---------------------------------------------------------------------------
// Results of the race being run.

GRaceParameters* GRaceDatabase::FindRaceForActivity(const Attrib::Instance* activity) const {
    return activity ? FindRace(activity->GetCollectionKey()) : nullptr;
}

void GRaceDatabase::NotifyProgressWrappers() {
    GameplayPeersService::Get().NotifyProgressWrappers();
}

void GRaceDatabase::RecordRaceResult(bool mark) {
    GameplayPeers& peers = GameplayPeersService::Get();
    GRaceParameters* race = peers.GetRace();
    if (!race) return;
    const uint32_t hash = race->GetEventIDHash();
    RacerResult result{};
    // Without a local result, or outside career play, neither the bests nor the completed mark
    // changes.
    if (!peers.GetFirstLocalRacerResult(&result) || peers.GetPlayMode() != kCareerMode) return;
    mProgress->UpdateBests(hash, RaceTypeToRaceKind(race->GetRaceType()), result);
    if (mark) {
        mProgress->MarkCompleted(hash, kCareerMode);
        NotifyProgressWrappers();
    }
}

void GRaceDatabase::CheckTrackRecord(bool mark) {
    GameplayPeers& peers = GameplayPeersService::Get();
    // The current event key may name an alias collection, so the lookup follows it to the real
    // race.
    GRaceParameters* race = FindRaceOrAlias(peers.GetCurrentEventKey());
    if (!race) return;
    const uint32_t hash = race->GetEventIDHash();
    uint32_t points = 0;
    if (!peers.GetFirstLocalRacerEventPoints(&points) || peers.GetPlayMode() != kCareerMode) return;
    // The record check comes first in the condition, so it runs outside a career hub too; only the
    // counting and the message depend on the hub.
    if (mProgress->CheckRecordBroken(hash, race->GetFloatAttrib8AF21A27(), points) &&
        peers.IsCurrentHubCareer()) {
        const int mode = GetRaceMode(race);
        peers.CountTrackRecord(mode);
        Hermes::MNotifyTrackRecordBroken message(mode);
        message.Send(Hermes::Ports::kGameplay);
        peers.MarkHubTrackRecord();
    }
    if (mark) {
        mProgress->MarkCompleted(hash, kCareerMode);
        NotifyProgressWrappers();
    }
}

// With no race status, or a status without a race, the answer is 0.
int IsCurrentRaceDrag() {
    GameplayPeers& peers = GameplayPeersService::Get();
    GRaceParameters* race = peers.HasRaceStatus() ? peers.GetRace() : nullptr;
    if (!race) return 0;
    const int type = race->GetRaceType();
    return type >= 16 && type <= 22 ? 1 : 0;
}

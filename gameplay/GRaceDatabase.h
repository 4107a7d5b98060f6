#pragma once
// The race database: every race of the gameplay data with its packed record,
// up to eight custom races made at run time, the race about to be run with
// its play mode, the pack-backed auxiliary collections and the track-layout
// configuration numbers. It owns the race progress table.
#include "gameplay/GRaceParameters.h"
#include "gameplay/RaceProgressTable.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Attrib {
class Instance;
class Collection;
} // namespace Attrib
struct GameplayPack;

class GRaceDatabase {
public:
    static constexpr uint32_t kMaxCustomRaces = 8;
    static constexpr uint32_t kExtraProgressRecords = 40;
    static constexpr uint32_t kRaceRootKey = 0xD1E66B67u; // "race"
    static constexpr uint32_t kPackedEntryParent = 0x022EB0EEu;
    static constexpr uint32_t kLayoutNamedParent = 0x52772ADDu;
    static constexpr uint32_t kLayoutParent = 0xA1A99835u;
    static constexpr uint32_t kAliasAttribute = 0x50FF45C2u;
    static constexpr uint32_t kPackedEntryValue = 0x6CE23062u;

    struct PackedEntry {
        GameplayPack* pack;
        Attrib::Instance* instance;
    };

    // Builds every race of the loaded gameplay data, then the progress
    // table (capacity N + 40). The first database made is the one Get gives.
    GRaceDatabase();
    ~GRaceDatabase();
    GRaceDatabase(const GRaceDatabase&) = delete;
    GRaceDatabase& operator=(const GRaceDatabase&) = delete;
    static GRaceDatabase* Get();

    uint32_t GetRaceCount() const { return static_cast<uint32_t>(mRaces.size()); }
    uint32_t GetCustomRaceCount() const { return mCustomCount; }
    // Database races, then custom races; null past the end.
    GRaceParameters* GetRace(uint32_t index) const;
    GRaceParameters* FindRace(uint32_t collectionKey) const;
    GRaceParameters* FindRaceOrAlias(uint32_t collectionKey) const;
    GRaceParameters* FindRaceByEventIDHash(uint32_t hash) const;
    GRaceCustom* FindCustomRaceByEventIDHash(uint32_t hash) const;
    int GetTrackConfigNumber(uint32_t layoutKey) const;
    const PackedEntry* FindPackedEntry(int32_t value) const;
    uint32_t GetPackedEntryCount() const { return static_cast<uint32_t>(mPacked.size()); }
    void ResolveRaces(std::vector<std::pair<uint32_t, GRaceParameters*>>& map) const;

    // Null for a null template and when all eight slots are in use.
    GRaceCustom* CreateCustomRace(GRaceParameters* templateRace);
    void DeleteCustomRace(GRaceCustom* race);
    void PurgeCustomRaces();
    GRaceCustom* GetCustomRace(uint32_t slot) const {
        return slot < kMaxCustomRaces ? mCustom[slot] : nullptr;
    }

    void SetEventRace(GRaceParameters* race, int playMode);
    void ClearEventRace();
    void HoldEventRace(GRaceCustom* race);
    GRaceParameters* GetEventRace() const { return mEventRace; }
    int GetEventPlayMode() const { return mEventPlayMode; }

    void ReleaseInstancesOfPack(GameplayPack* pack);
    void RebuildInstancesOfPack(GameplayPack* pack);

    // Availability by query kind (0, 2, 3), unlocking.
    bool IsRaceAvailable(uint32_t hash, int queryKind) const;
    void UnlockRaceByHash(uint32_t hash);
    void UnlockRace(GRaceParameters* race);

    RaceProgressTable& Progress() { return *mProgress; }

    // The race of a runtime activity (by its collection key), null when none.
    GRaceParameters* FindRaceForActivity(const Attrib::Instance* activity) const;
    // The registered progression wrappers hear that progress changed.
    void NotifyProgressWrappers();
    // The race status's race: in career play, the first local racer's bests
    // are kept and, with `mark`, the race is marked completed.
    void RecordRaceResult(bool mark);
    // The current event's race: in career play, a broken track record is
    // counted and announced in a career hub and, with `mark`, the race is
    // marked completed.
    void CheckTrackRecord(bool mark);

    static bool IsRaceCollection(const Attrib::Collection* collection);

private:
    uint32_t BuildRaces(bool build);
    uint32_t BuildPackedEntries(bool build);
    void BuildRaceArrays();
    void MarkPackKinds();
    GRaceCustom* TakeSlot(uint32_t slot);

    std::vector<RaceRecord> mRecords; // never resized after start-up
    std::vector<std::unique_ptr<GRaceParameters>> mRaces;
    GRaceCustom* mCustom[kMaxCustomRaces] = {};
    uint32_t mCustomCount = 0;
    std::vector<PackedEntry> mPacked;
    GRaceParameters* mEventRace = nullptr;
    int mEventPlayMode = 0;
    std::map<uint32_t, int32_t> mLayoutNumbers;
    std::unique_ptr<RaceProgressTable> mProgress;
};

// 1 when the race status's race is a drag race (type 16..22), else 0.
int IsCurrentRaceDrag();

// The race mode of a race (RaceTypeToRaceMode of its type).
int GetRaceMode(GRaceParameters* race);
// True when the race names a text that stops the streamer switching zones
// at its start: attribute 0x5987FB25 in career play of a race with flag
// 0xFF5EE5D6, else 0xDEC18D3E.
bool IsZoneSwitchingDisabledAtStart(GRaceParameters* race);

// The gameplay data's pack loads and unloads: races whose packs come and go
// drop and rebuild their attribute instances.
void OnRacePackLoaded(GameplayPack* pack);
void OnRacePackUnloading(GameplayPack* pack);

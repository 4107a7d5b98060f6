#pragma once
// The race-day record: one user-made race day (track, difficulty, repair
// markers, up to eight events, name, play mode, sharing data and preset
// cars). It is copied whole, 208 bytes little-endian, between custom hubs,
// the profile and the online race-day code, and used only once Validate
// (full) has accepted it.
#include "core/Service.h"

#include <cstddef>
#include <cstdint>
#include <set>

// What the race-day record asks of the front end's data layer: the lists its
// validation compares against and the player car database.
class RaceDayDataLayer {
public:
    virtual ~RaceDayDataLayer() = default;
    // Command GetAllRaces (run first by validation; its result is not used).
    virtual void GetAllRaces(std::set<uint32_t>& out) = 0;
    // Command GetUnlockedTracks: the unlocked track keys.
    virtual void GetUnlockedTracks(std::set<uint32_t>& out) = 0;
    // Command GetFilteredRaces (track, -1): the race keys held on the track.
    virtual void GetFilteredRaces(uint32_t track, std::set<uint32_t>& out) = 0;
    // True when the player car database has a car with this key that is not
    // marked -1.
    virtual bool IsPlayerCar(uint32_t carKey) = 0;
};

// Until the front end is installed no track is unlocked and no car known, so
// no record validates.
class NullRaceDayDataLayer final : public RaceDayDataLayer {
public:
    void GetAllRaces(std::set<uint32_t>& out) override { out.clear(); }
    void GetUnlockedTracks(std::set<uint32_t>& out) override { out.clear(); }
    void GetFilteredRaces(uint32_t, std::set<uint32_t>& out) override { out.clear(); }
    bool IsPlayerCar(uint32_t) override { return false; }
};
using RaceDayDataLayerService = Service<RaceDayDataLayer, NullRaceDayDataLayer>;

namespace Gameplay {

struct GHubEvent {
    uint32_t raceKey; // 0 = free slot
    int32_t laps;
    int32_t lapRule; // the race's integer 0xCC46590B; 1 when the race is unknown
};
static_assert(sizeof(GHubEvent) == 12);

class GHubRecord {
public:
    static constexpr uint32_t kSize = 208;
    static constexpr uint32_t kMaxEvents = 8;
    static constexpr uint32_t kPresetCarSlots = 5; // GRIP, DRIFT, DRAG, SPEED, BACKUP
    static constexpr int32_t kNoBackupCarMode = 5;
    static constexpr int kMaxRaceNameLength = 30;
    static constexpr int kMaxGUIDLength = 20;
    static constexpr uint32_t kRaceNameSize = 32;
    static constexpr uint32_t kGUIDSize = 21;
    static constexpr int32_t kMaxRepairMarkers = 6;
    static constexpr uint32_t kMaxPlayMode = 2;
    static constexpr uint32_t kLapRuleAttribute = 0xCC46590Bu;

    enum PlayMode : uint32_t { PLAY_MODE_SOLO = 0, PLAY_MODE_SPLIT = 1, PLAY_MODE_MULTIPLAYER = 2 };

    // Everything 0 (texts empty, slots free, no preset cars, spare bytes
    // too) except BackupCarMode = 5.
    GHubRecord();

    // Slot i; an index outside 0..7 gives slot 0.
    const GHubEvent& GetEvent(int i) const;
    // Stores the race key and, from the race data, the laps and lap rule.
    void SetEvent(int slot, uint32_t raceKey, int32_t value);
    // SetEvent on the first free slot and one more event; nothing when full.
    void AddEvent(uint32_t raceKey, int32_t value);

    void SetPlayMode(uint32_t mode) { mPlayMode = mode; }
    uint32_t GetPlayMode() const { return mPlayMode; }
    // Slots 0..4; a set outside is ignored, a get outside gives 0.
    void SetPresetCar(int slot, uint32_t car);
    uint32_t GetPresetCar(int slot) const;
    // Only 0, 1, 2, 3 and 5 are stored.
    void SetBackupCarMode(int32_t mode);
    int32_t GetBackupCarMode() const { return mBackupCarMode; }
    void SetIsChallenge(bool b) { mIsChallenge = b ? 1 : 0; }
    bool IsChallenge() const { return mIsChallenge != 0; }
    void SetIsShared(uint32_t value) { mIsShared = value; }
    uint32_t GetIsShared() const { return mIsShared; }
    // Literal bounded copies (at most 30 / 20 characters), terminated.
    void SetRaceName(const char* text);
    void SetGUID(const char* text);
    const char* GetRaceName() const { return mRaceName; }
    const char* GetGUID() const { return mGUID; }

    void SetTrack(uint32_t track) { mTrack = track; }
    uint32_t GetTrack() const { return mTrack; }
    void SetDifficulty(int32_t d) { mDifficulty = d; }
    int32_t GetDifficulty() const { return mDifficulty; }
    void SetRepairMarkers(int32_t n) { mRepairMarkers = n; }
    int32_t GetRepairMarkers() const { return mRepairMarkers; }
    void SetNumEvents(uint32_t n) { mNumEvents = n; }
    uint32_t GetNumEvents() const { return mNumEvents; }
    void SetCreatorID(uint32_t id) { mCreatorID = id; }
    uint32_t GetCreatorID() const { return mCreatorID; }
    bool IsLoaded() const { return mLoaded != 0; }
    void SetLoaded(bool b) { mLoaded = b ? 1 : 0; }

    // True when the record may be used; with quick set only the track, the
    // ranges of the head fields and the texts are checked.
    bool Validate(bool quick) const;

    // The text form's line of a used slot: index, race key in hexadecimal, laps.
    int FormatEventLine(int slot, char* out, int size) const;

    // The stored image.
    void ToBytes(uint8_t out[kSize]) const;

private:
    friend bool ReadRaceDayRecord(const void*, size_t, GHubRecord&);
    bool TextsTerminated() const;

    uint32_t mTrack;
    int32_t mDifficulty;
    int32_t mRepairMarkers;
    uint32_t mNumEvents;
    GHubEvent mEvents[kMaxEvents];
    char mRaceName[kRaceNameSize];
    uint32_t mPlayMode;
    uint32_t mIsShared;
    uint8_t mLoaded;
    char mGUID[kGUIDSize];
    uint8_t mSpare174[2];
    uint32_t mPresetCar[kPresetCarSlots];
    int32_t mBackupCarMode;
    uint8_t mIsChallenge;
    uint8_t mSpare201[3];
    uint32_t mCreatorID;

    friend struct GHubRecordLayout;
};

// Reads a stored record back (from the profile or a shared copy): exactly
// 208 bytes, at most 8 events; each used event is rebuilt from the current
// race data; a record that then fails Validate (full) is cleared. The loaded
// byte is set on every record kept or cleared. False when the bytes were
// refused or the record was cleared; out then holds the cleared record (or is
// untouched when the size is wrong).
bool ReadRaceDayRecord(const void* bytes, size_t size, GHubRecord& out);

} // namespace Gameplay

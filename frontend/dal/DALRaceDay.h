#pragma once
// The race-day sub-layer (ids 17000-17020): the active race day of the user
// profile field by field, with the settings screen's editing words beside
// it; and the commands that build the race-day screens' option lists and
// create, save, find and delete the five custom race days (the custom hubs
// of the career game), and the lists of races, tracks and race types a race
// day may use. A record taken from a save or another player is used only
// once its own check has accepted it.
#include "frontend/dal/DALInterface.h"
#include "gameplay/GRaceDayRecord.h"

#include <cstdint>
#include <set>
#include <vector>

class DALRaceDay : public DALInterface {
public:
    static constexpr int kSubLayerIndex = 17;

    bool GetInt(DALDataId id, int* out, int a, int b, int c) override;
    bool SetInt(DALDataId id, int value, int a, int b, int c) override;
    bool AddInt(DALDataId id, int delta, int a, int b, int c) override;
    bool SetString(DALDataId id, const char* text, int size, int a, int b, int c) override;
};

// The custom race days back at their start: the race-day counter 0 and an
// empty race day in each of the five slots. Run when the career takes its
// starting values and when the saved custom race days are defaulted or
// loaded.
void ResetCustomRaceDays();

// One race day of a saved set of custom race days: its slot and its record.
struct DALCustomRaceDayEntry {
    uint32_t slot;
    Gameplay::GHubRecord record;
};
// A load of the saved custom race days: the race days are reset, the
// counter is taken, then each entry's record goes to its slot once its full
// check accepts it (an empty race day in its place otherwise). More than
// five entries, or a slot above 4, rejects the data: false, with the entries
// before the bad one applied.
bool LoadCustomRaceDays(int32_t counter, const DALCustomRaceDayEntry* entries, uint32_t count);

// The race lists' answers to the race-day record's own check (the lists of
// the custom-hub commands and the player car database). The program entry
// installs it.
void InstallRaceDayDataAccess();

namespace DALRaceDayCommands {

constexpr int kSlots = 5;
// The word that names a saved race day, and the labels of the choices.
constexpr uint32_t kRaceDayWord = 0xB1B4EFC5;
constexpr uint32_t kChallengeOff = 0x417B25E4;
constexpr uint32_t kChallengeOn = 0x70E01038;
constexpr uint32_t kOnlyNoMarkers = 0x323516E3;

// One entry of an option list: a text of up to 64 characters and its value.
struct Option {
    char text[65] = {};
    int32_t value = 0;
};
// One choice of a slot's lists: its value and its label key.
struct Choice {
    uint32_t value = 0;
    uint32_t label = 0;
};

class FindAllSavedSlots : public DLCommandObject {
public:
    explicit FindAllSavedSlots(int capacity) : mCapacity(capacity) {}
    bool Execute() override;
    int mCapacity;
    int mSlots[kSlots] = {};
    int mCount = 0;
};

class FindFirstSavedRaceDay : public DLCommandObject {
public:
    bool Execute() override;
    int mSlot = -1;
};

class FindEmptyRaceDay : public DLCommandObject {
public:
    bool Execute() override;
    int mSlot = -1;
};

// Forgets the race day of a custom hub slot (0-4): the hub's record, the
// progress of its events and its career entry are cleared.
class DeleteRaceDay : public DLCommandObject {
public:
    explicit DeleteRaceDay(int slot) : mSlot(slot) {}
    bool Execute() override;
    int mSlot;
};

// The career's mode cars (and its backup car) as the slot's preset cars.
class AddCarsToCustomChallengeRaceDay : public DLCommandObject {
public:
    explicit AddCarsToCustomChallengeRaceDay(int slot) : mSlot(slot) {}
    bool Execute() override;
    int mSlot;
};

// Names the slot's race day "<word> <n>" with the next unused number and
// marks it saved.
class SaveActiveRaceDay : public DLCommandObject {
public:
    explicit SaveActiveRaceDay(int slot) : mSlot(slot) {}
    bool Execute() override;
    int mSlot;
};

class GetSharedRaceDaySaveName : public DLCommandObject {
public:
    explicit GetSharedRaceDaySaveName(int slot) : mSlot(slot) {}
    bool Execute() override;
    int mSlot;
    char mName[64] = {};
};

class CancelSaveForActiveRaceDay : public DLCommandObject {
public:
    explicit CancelSaveForActiveRaceDay(int slot) : mSlot(slot) {}
    bool Execute() override;
    int mSlot;
};

// Whether a saved custom race day has the GUID of a hub's race day (by hub
// key) or the given GUID text; its hub's key when found.
class DoesUserHaveCustomHub : public DLCommandObject {
public:
    DoesUserHaveCustomHub(uint32_t hubKey, const char* guid) : mHubKey(hubKey), mGuid(guid) {}
    bool Execute() override;
    uint32_t mHubKey;
    const char* mGuid;
    bool mFound = false;
    uint32_t mFoundHubKey = 0;
};

// The saved race days as menu items {slot, race name}.
class GetRaceDaySavesOptionsForShareScreen : public DLCommandObject {
public:
    bool Execute() override;
    std::vector<Option> mOptions;
};

// What the settings screen chose for a new race day.
struct Selections {
    int32_t difficulty = 1;
    bool challenge = false;
    int32_t repairMarkers = 0;
    uint32_t playMode = 0;
    uint32_t track = 0;
    int eventCount = 0;
    Gameplay::GHubEvent events[Gameplay::GHubRecord::kMaxEvents] = {};
};

// A new race day from the selections, with a new GUID, in the slot; the
// slot's hub becomes the current hub and its key is answered.
class CreateActiveRaceDay : public DLCommandObject {
public:
    CreateActiveRaceDay(const Selections& selections, int slot) : mSelections(selections), mSlot(slot) {}
    bool Execute() override;
    Selections mSelections;
    int mSlot;
    uint32_t mHubKey = 0;
};

// The settings screen's editing words for a mode (1: the first set).
class DefaultRaceDaySettings : public DLCommandObject {
public:
    explicit DefaultRaceDaySettings(int mode) : mMode(mode) {}
    bool Execute() override;
    int mMode;
};

class GetRaceDaySettingsScreenData : public DLCommandObject {
public:
    bool Execute() override;
    int mFlag17014 = 0, mFlag17016 = 0, mFlag17015 = 0, mNumber17018 = 0, mFlag17019 = 0;
};

class GetRaceDaySettingsScreenDataSD : public DLCommandObject {
public:
    bool Execute() override;
    int mFlag17016 = 0;
};

class GetRaceDaySettingsScreenOptions : public DLCommandObject {
public:
    bool Execute() override;
    std::vector<Option> mLists[5];
};

class GetRaceDaySettingsScreenOptionsSD : public DLCommandObject {
public:
    bool Execute() override;
    std::vector<Option> mList;
};

// One race of a race day's event line or of the available races.
struct RaceEntry {
    uint32_t raceKey = 0;
    uint32_t nameKey = 0;         // event id 3047
    uint32_t disciplineLabel = 0; // event id 3058
    uint32_t previewKey = 0;      // event id 3051
    uint32_t trackConfigKey = 0;  // "TRACK_CONFIG_%03d" of the layout
    int32_t laps = 0;             // the lap value shown
    int32_t lapChoices = 1;       // the choices the lap selector offers
    int32_t lapKind = 0;          // 0 one lap, 1 the laps, 2 the lap rule shown
};

// A slot's race day for the settings screen: its values when saved, the
// choices otherwise.
class GetRaceDaySlotOptionsForIndex : public DLCommandObject {
public:
    explicit GetRaceDaySlotOptionsForIndex(int slot) : mSlot(slot) {}
    bool Execute() override;
    int mSlot;
    // Set by the screen before the command runs.
    uint32_t mPlayMode = 0;
    std::vector<Choice> mTracks, mChallenge, mDifficulty, mRepairMarkers;
    int mTrackCount = 0, mChallengeCount = 0, mDifficultyCount = 0, mRepairMarkerCount = 0;
    bool mSaved = false;
    bool mShared = false;
    int mEventCount = 0;
    RaceEntry mEvents[Gameplay::GHubRecord::kMaxEvents];
};

// The races a race day may use on a track at a difficulty, per race mode
// 1-4, in groups by race type.
class GetRaceDayAvailableRaces : public DLCommandObject {
public:
    struct Group {
        int32_t raceType = 0;
        uint32_t label = 0; // event id 3060
        std::vector<RaceEntry> races;
    };
    GetRaceDayAvailableRaces(uint32_t track, int difficulty, uint32_t playMode)
        : mTrack(track), mDifficulty(difficulty), mPlayMode(playMode) {}
    bool Execute() override;
    uint32_t mTrack;
    int mDifficulty;
    uint32_t mPlayMode;
    std::vector<Group> mModes[4];
    int mGroupCounts[4] = {};
};

} // namespace DALRaceDayCommands

namespace DALCustomHubCommands {

// Every race of the career's hubs that a race day may hold.
class GetAllRaces : public DLCommandObject {
public:
    bool Execute() override;
    std::set<uint32_t> mRaces;
};
// The same over the hubs the career has unlocked.
class GetUnlockedRaces : public DLCommandObject {
public:
    bool Execute() override;
    std::set<uint32_t> mRaces;
};
class GetUnlockedTracks : public DLCommandObject {
public:
    explicit GetUnlockedTracks(const std::set<uint32_t>& races) : mRaces(races) {}
    bool Execute() override;
    const std::set<uint32_t>& mRaces;
    std::set<uint32_t> mTracks;
};
// The race types on a track whose race mode matches (5: every mode).
class GetUnlockedRaceModes : public DLCommandObject {
public:
    GetUnlockedRaceModes(const std::set<uint32_t>& races, uint32_t track, int mode)
        : mRaces(races), mTrack(track), mMode(mode) {}
    bool Execute() override;
    const std::set<uint32_t>& mRaces;
    uint32_t mTrack;
    int mMode;
    std::set<int> mTypes;
};
// The races on a track (type -1), or of a type: the first race of each
// track layout.
class GetFilteredRaces : public DLCommandObject {
public:
    GetFilteredRaces(const std::set<uint32_t>& races, uint32_t track, int type)
        : mRaces(races), mTrack(track), mType(type) {}
    bool Execute() override;
    const std::set<uint32_t>& mRaces;
    uint32_t mTrack;
    int mType;
    std::set<uint32_t> mResult;
};

} // namespace DALCustomHubCommands

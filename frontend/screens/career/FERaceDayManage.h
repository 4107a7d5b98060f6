#pragma once
// The five user-made race days of the career: the management flow shows each
// custom-hub slot, creates a race day in an empty one (track, challenge,
// difficulty and repair-marker rows, then the event editor), browses and
// deletes a saved one. The event editor fills up to eight events (kind, race
// type, race and laps of each) and either saves the race day into its slot
// or builds it and sends the player on to choose its cars. Neither writes a
// record itself: the race-day commands of the data-access layer read, build,
// save and clear the slots.
#include "frontend/dal/DALRaceDay.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/MenuScreen.h"

#include <cstdint>
#include <vector>

// One race of a race day's events or of the editor's race lists.
struct RaceDayRaceEntry {
    uint32_t RaceKey = 0;
    uint32_t ModeIcon = 0;    // texture hash of the race's mode
    uint32_t Preview = 0;     // texture hash of the track preview
    uint32_t TrackConfig = 0; // hash of the layout's "TRACK_CONFIG_%03d"
    uint32_t RaceName = 0;    // language hash
    uint8_t LapKind = 0;      // 0 no lap choice, 1 chosen by the player, 2 fixed by the race
    uint8_t LapChoices = 1;   // 1 or 5
    uint8_t Laps = 1;
    uint8_t Spare = 0;
};
static_assert(sizeof(RaceDayRaceEntry) == 24, "race-day race entry is 24 bytes");

struct RaceDayOption {
    uint32_t Value = 0;
    uint32_t Label = 0;
};

struct RaceDayOptionList {
    std::vector<RaceDayOption> Options;
    int32_t Current = 0;
    int32_t Count = 0;
    void Clear() {
        Options.clear();
        Current = Count = 0;
    }
    // The current option's value, 0 for an empty list.
    uint32_t Value() const;
};

// The editable picture of one custom-hub slot.
struct RaceDaySlotDraft {
    static constexpr int kTrack = 0, kChallenge = 1, kDifficulty = 2, kRepairMarkers = 3, kRows = 4;
    static constexpr int kMaxEvents = 8;
    RaceDayOptionList Options[kRows];
    uint8_t FocusedRow = 0;
    uint8_t IsSaved = 0;
    RaceDayRaceEntry Events[kMaxEvents];
    uint8_t CurrentEvent = 0;
    uint8_t NumEvents = 0;
    uint8_t PlayMode = 0;
    uint8_t IsShared = 0;
};

// The draft emptied (play mode kept), then filled from the slot's record or
// its choices; counts, play mode and lap values are held to their ranges.
void FillRaceDayDraft(RaceDaySlotDraft& draft, int slot);
// A race of the data layer's lists as an entry.
RaceDayRaceEntry ToRaceDayEntry(const DALRaceDayCommands::RaceEntry& race);

// One race type of a kind and its races.
struct RaceDayRaceGroup {
    std::vector<RaceDayRaceEntry> Races;
    int32_t Count = 0;
    uint32_t Label = 0;
};
struct RaceDayKindList {
    std::vector<RaceDayRaceGroup> Groups;
    int32_t Count = 0;
};
struct RaceDaySelection {
    uint8_t Kind = 0, Group = 0, Race = 0, LapChoice = 0;
};

// The play mode asked for by the hub map (1 split screen, 2 multiplayer,
// else solo) and the slot selected there (255 none).
class FERaceDayStateManager final : public FEStateManager {
public:
    static constexpr const char* kFlowName = "FERaceDayStateManager";
    FERaceDayStateManager(FEStateManager* parent, int entryValue, int preselectedSlot);
    void Start() override;
    void OnChildFinished(int result) override;
    int GetMode() const { return mMode; }
    uint8_t GetPreselectedSlot() const { return mPreselectedSlot; }

private:
    uint8_t mMode = 0;
    uint8_t mPreselectedSlot = 255;
};

class FERaceDayManageStateManager final : public FEStateManager {
public:
    static constexpr int kComingUp = 0, kSlots = 1, kRows = 2, kEventStrip = 3, kEditor = 4, kShownAgain = 5,
                         kBackToStrip = 6, kDeleteDialog = 7, kDeleteSave = 8;
    static constexpr int kSlotCount = 5;

    FERaceDayManageStateManager(FEStateManager* parent, int mode, int preselectedSlot);
    ~FERaceDayManageStateManager() override;
    static FERaceDayManageStateManager* Get();

    void Start() override;
    void OnActivate() override;
    void OnSubStateChanged() override;
    void ShowState() override;
    void OnAccept() override;
    void OnBack() override;
    void OnUp() override;
    void OnDown() override;
    void OnLeft(uint32_t) override;
    void OnRight(uint32_t) override;
    void OnLeftTriggerPressed() override;
    void OnRightTriggerPressed() override;
    void OnButtonPressed5() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;
    // A release of the left mouse button over the object of that name.
    void OnMouseReleased(uint32_t object);

    RaceDaySlotDraft& Draft(int slot) { return mSlots[slot >= 0 && slot < kSlotCount ? slot : 0]; }
    RaceDaySlotDraft& Current() { return mSlots[mCurrentSlot]; }
    int GetCurrentSlot() const { return mCurrentSlot; }
    int GetMode() const { return mMode; }
    // The last front-end sound event asked for (0 none yet).
    int LastSound() const { return mLastSound; }

private:
    void Sound(int type);
    void ShowSlot();
    void SelectSlot(int slot, int sound);
    void OpenEditor();
    void Unfocus();
    void EnterSubState(int subState);

    RaceDaySlotDraft mSlots[kSlotCount];
    uint8_t mCurrentSlot = 0;
    uint8_t mPreselectedSlot = 255;
    uint8_t mMode = 0;
    int mLastSound = 0;
};

class FERaceDayManageScreen final : public MenuScreen {
public:
    static constexpr const char* kPackage = "FE_RaceDayCreation.fng";
    static constexpr uint32_t kPreview = 0x588C893Au;
    static constexpr uint32_t kModeCaption = 0xEA57CFD9u, kDetailsModeCaption = 0xEA57CFDAu;
    static constexpr uint32_t kSlotLeft = 0xB54D454Fu, kSlotRight = 0x209B751Fu, kSlotPicture = 0xE1AA38ADu,
                              kSlotHighlight = 0x551FE4DCu, kSlotArea = 0x321D4174u,
                              kEventsArea = 0xF4051583u;
    static constexpr uint32_t kTitle = 0x5B2F50BDu, kHelp = 0xB78B4BFCu, kSubtitle = 0x57E71B75u,
                              kRowsGroup = 0xBF49ECECu, kSlotNumber = 0xCBA5B722u, kRaceName = 0xE64C5C94u,
                              kSavedMark = 0xE0788A4Du, kEmptyMark = 0xE3C1CF5Fu, kEventsA = 0x1BE6E97Du,
                              kEventsB = 0x5E7899F1u;

    explicit FERaceDayManageScreen(const ScreenConstructorData& data);
    ~FERaceDayManageScreen() override;
    static FERaceDayManageScreen* Get();
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    // The mode caption's language hash of a play mode.
    static uint32_t ModeCaption(int mode);
    static void ShowSlotTabs(const RaceDaySlotDraft* drafts, int mode);
    static void ShowSlotArrows(int slot);
    void ShowSlotDetails(RaceDaySlotDraft& draft, int slot, int mode);
    static void ShowSavedMarkers(bool saved);
    static void UnfocusSlotArrows();
    static void UnfocusRow(const RaceDaySlotDraft& draft);
    static void FocusRow(RaceDaySlotDraft& draft, int row);
    static void FocusEvents(const RaceDaySlotDraft& draft, bool on);
    void ShowEvent(const RaceDaySlotDraft& draft, int step);
    static bool StepOption(RaceDaySlotDraft& draft, int direction);
    int GetPreviewSlot() const { return mPreviewSlot; }

private:
    void ShowPreview(uint32_t texture);
    int mPreviewSlot = 0;
};

class FERaceDayEventManageStateManager final : public FEStateManager {
public:
    static constexpr int kComingUp = 0, kBackFromCars = 1, kEventList = 2, kKind = 3, kType = 4, kRace = 5,
                         kLaps = 6, kSaveItem = 8, kChallengeItem = 9, kCarSelect = 10, kMemcard = 11,
                         kSaveStart = 12, kLeaveDialog = 13, kSaveDialog = 14;
    static constexpr int kKinds = 4, kMaxLapChoices = 5;

    FERaceDayEventManageStateManager(FEStateManager* parent, RaceDaySlotDraft* draft, int slot);
    ~FERaceDayEventManageStateManager() override;
    static FERaceDayEventManageStateManager* Get();

    void Start() override;
    void OnActivate() override;
    void OnSubStateChanged() override;
    void ShowState() override;
    void OnAccept() override;
    void OnBack() override;
    void OnUp() override;
    void OnDown() override;
    void OnLeft(uint32_t) override;
    void OnRight(uint32_t) override;
    void OnButtonPressed5() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;
    void OnMouseReleased(uint32_t object);

    RaceDaySlotDraft& GetDraft() { return *mDraft; }
    RaceDayKindList& Kind(int k) { return mKinds[k >= 0 && k < kKinds ? k : 0]; }
    RaceDaySelection& Selection(int event) { return mSelections[event >= 0 && event < 8 ? event : 0]; }
    int LastSound() const { return mLastSound; }
    // The race a selection names, null when its kind, group or race is not
    // in the lists.
    const RaceDayRaceEntry* SelectedRace(const RaceDaySelection& s) const;
    const RaceDayRaceGroup* SelectedGroup(const RaceDaySelection& s) const;
    // The events' races copied into the draft and the race day built into
    // the slot; the new hub's key.
    uint32_t CommitEvents();

private:
    void Sound(int type);
    void Nav(const char* name);
    int ItemState() const;
    bool KindHasRaces(int event) const;
    void ShowCurrentColumns();
    void LeaveFocus();
    void Go(int subState);
    void Step(int direction);
    void AcceptColumns();
    void DeleteEvent();
    void FocusEventAt(int row);

    RaceDaySlotDraft* mDraft;
    RaceDayKindList mKinds[kKinds];
    RaceDaySelection mSelections[8];
    RaceDaySelection mSavedSelection;
    int mLastSound = 0;
};

class FERaceDayEventManageScreen final : public MenuScreen {
public:
    static constexpr const char* kPackage = "FE_RaceDayDefineEvents_New.fng";
    static constexpr uint32_t kPreview = 0x588C893Au;
    static constexpr uint32_t kDelay = 0x825AEE59u, kItems = 0x55DB62B9u, kItemBelow = 0x5E061F3Au,
                              kNoRaces = 0x61ADF3FCu, kColumnsA = 0x38EAFBCDu, kColumnsB = 0x3A64F111u,
                              kFirstKindIcon = 0x06297247u, kTrackName = 0x73A61D51u,
                              kDifficulty = 0x4E4185EBu, kMarkers = 0x19141B1Cu, kColumnsGroup = 0xBF49ECECu;
    static constexpr uint32_t kAddEventLabel = 0x16F64E40u, kChallengeLabel = 0xA20D3D80u,
                              kSaveLabel = 0xE1F55A9Cu;

    explicit FERaceDayEventManageScreen(const ScreenConstructorData& data);
    ~FERaceDayEventManageScreen() override;
    static FERaceDayEventManageScreen* Get();
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    void ShowPreview(uint32_t texture);
    int GetPreviewSlot() const { return mPreviewSlot; }

private:
    int mPreviewSlot = 0;
};

// Registers the two screens' factories and the race-day flow's row.
void RegisterRaceDayManageScreens();

#pragma once
// The four flows that move shared items between players: sending one of
// the player's blueprints, taking a shared blueprint into the garage,
// sending a custom race day and taking one in. This file holds what each
// flow shows in each sub-state and the steps the blueprint sender runs when
// its sub-state changes; the sharing manager, the online statistics and the
// details screen they use come through OnlineSharing, which the program
// installs from online play (its null form: logged out, nothing shared).
//
// Game thread only.
#include "core/Service.h"
#include "frontend/engine/framework/FEStateManager.h"

#include "gameplay/GRaceDayRecord.h"

class FEBlueprint;
class FESharingFlow;

#include <cstddef>
#include <cstdint>

// A blueprint to send: the car and slot, the name, GUID and creator of its
// online info, the recipient's id pair and the share's kind and category.
struct BlueprintShareFields {
    uint32_t car = 0;
    int slot = 0;
    char title[64] = {};
    char key[24] = {};
    int32_t ownerId = 0;
    char ownerName[32] = {};
    uint32_t recipient[2] = {};
    int32_t shareKind = 0;
    int32_t shareCategory = 0;
};

// The online side the sharing flows call.
class OnlineSharing {
public:
    virtual ~OnlineSharing() = default;
    virtual bool IsLoggedIn() { return false; }
    // The sharing manager: send a blueprint (its share record is made from
    // the fields, its description the blueprint's summary within 255 bytes);
    // download or remove the item of the shared-items list at the index; the
    // type of that item (13 blueprint, 14 race day, 0 for none).
    virtual void ShareBlueprint(const BlueprintShareFields&) {}
    virtual void Download(int) {}
    virtual void Remove(int) {}
    virtual int ItemType(int) { return 0; }
    // A sharing manager exists to list, download and remove with.
    virtual bool HasShareClient() { return false; }
    // The flow that hears the sharing manager's reports and the
    // statistic's answer (one at a time; forgetting another changes
    // nothing).
    virtual void Listen(FESharingFlow*) {}
    virtual void Forget(FESharingFlow*) {}
    // The blueprint the last download read, its car's vehicle key and its
    // creator's name; false when none was read.
    virtual bool DownloadedBlueprint(FEBlueprint&, uint32_t&, char*, size_t) { return false; }
    // The achievements' count of the last downloaded item of the kind (13
    // blueprint, 14 race day), for its creator.
    virtual void CountSharedDownload(int) {}
    // The race-day details screen shows the shared race day at the index
    // (the one downloaded); its highlighted event moves by one.
    virtual void ShowRaceDayDetails(int) {}
    virtual void MoveRaceDayEvent(int) {}
    // The race day a share's description holds (its share id cut to the
    // buffer); false when there is no such share or it holds no usable
    // race day.
    virtual bool SharedRaceDay(int, Gameplay::GHubRecord&, char*, size_t) { return false; }
    // The race day the last download read; false when none was read.
    virtual bool DownloadedRaceDay(Gameplay::GHubRecord&) { return false; }
    // The race day's line in the player's sharing inventory: its share id,
    // name, event count and each event's race key.
    virtual void RecordInInventory(const Gameplay::GHubRecord&) {}
    // The logged-in player's persona name ("" when none).
    virtual const char* PersonaName() { return ""; }
    // The sharing manager: send a race day to the buddy of the id pair (its
    // share record is made from the record, its description the record's
    // text within 255 bytes).
    virtual void ShareRaceDay(const Gameplay::GHubRecord&, const uint32_t*) {}
    // The player's online statistic: asked for (the answer reaches the flow
    // through online play's listener report), its value as last read, and
    // a step queued with its update mode and the update list submitted.
    virtual void RequestStatistic(int, FESharingFlow*) {}
    virtual float StatisticValue(int) { return 0.0f; }
    virtual void RaiseStatistic(int, int, int) {}
    virtual void LogTelemetry(const char*, int) {}
};
using OnlineSharingService = Service<OnlineSharing, OnlineSharing>;

// The online screens' dialogs: a language text as a format with one text
// argument ("{0:s}"), filled within 512 bytes. Three buttons are the
// messenger's 0x159D2F37, 0xB4DFD5FB and 0x3B7985EC.
enum class FEOnlineDialog { kNone, kOK, kChoice, kCancel, kThree };
void FEShowOnlineDialog(FEOnlineDialog kind, uint32_t text, const char* fill);

// One row of a flow's dialog table: the sub-state it belongs to, its
// dialog, its text and which of the flow's two fill texts it takes (0 none,
// 1 the first, 2 the second).
struct FEOnlineDialogRow {
    int subState;
    FEOnlineDialog kind;
    uint32_t text;
    int fill;
};
// Shows the sub-state's row filled as it says; false when there is none.
bool FEShowOnlineDialogRow(const FEOnlineDialogRow* rows, size_t count, int subState, const char* first,
                           const char* second);

// What the sharing flows have in common: a result code, a stored name and
// the dialog of the current sub-state from a table.
class FESharingFlow : public FEStateManager {
public:
    static constexpr FEOnlineDialog kDialogNone = FEOnlineDialog::kNone;
    static constexpr FEOnlineDialog kDialogOK = FEOnlineDialog::kOK;
    static constexpr FEOnlineDialog kDialogChoice = FEOnlineDialog::kChoice;
    // How a row's text is filled: not at all, with the result code's error
    // text, or with the flow's stored name.
    enum Fill { kPlain = 0, kErrorText = 1, kShareName = 2 };
    using Row = FEOnlineDialogRow;
    static constexpr int kTextSize = 512;

    FESharingFlow(FEStateManager* parent, int entryValue) : FEStateManager(parent, entryValue) {}
    ~FESharingFlow() override;
    void Start() override {}

    // What the sharing manager and the statistic's request report.
    virtual void OnShareUploadDone() {}
    virtual void OnShareUploadFail(int) {}
    virtual void OnShareDownloadDone() {}
    virtual void OnShareDownloadFail(int) {}
    virtual void OnShareRemoveDone() {}
    virtual void OnShareRemoveFail(int) {}
    virtual void OnStatisticRetrieved() {}
    virtual void OnStatisticFailed() {}

    void SetResultCode(int code) { mResultCode = code; }
    int GetResultCode() const { return mResultCode; }
    // The name a race-day share is shown with.
    void SetShareName(const char* name);

protected:
    // Shows the row of the current sub-state; false when there is none.
    bool ShowRow(const Row* rows, int count);
    // The text as a format with `fill` as its one text argument ("{0:s}"),
    // within 512 bytes.
    void Show(FEOnlineDialog kind, uint32_t text, const char* fill) { FEShowOnlineDialog(kind, text, fill); }
    // The language text DAL 4015 gives for the result code.
    const char* ErrorText() const;

    int mResultCode = 0;
    char mShareName[32] = {};
};

class FEOnlineShareBlueprintStateManager : public FESharingFlow {
public:
    static constexpr int kShareStatistic = 82;
    static constexpr int kMaxSharedCars = 10;
    FEOnlineShareBlueprintStateManager(FEStateManager* parent, uint32_t recipientA, uint32_t recipientB,
                                       uint32_t carHandle, int slot);
    void Start() override;
    void ShowState() override;
    void OnSubStateChanged() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;
    void OnConnectionLost() override;
    void OnShareUploadDone() override;
    void OnShareUploadFail(int code) override;
    void OnStatisticRetrieved() override;
    void OnStatisticFailed() override;

    uint32_t CarToShare() const { return mShareCar; }
    const BlueprintShareFields& Share() const { return mShare; }

private:
    // The chosen blueprint's entry is marked as a shared car.
    bool EntryShared() const;
    uint32_t mRecipient[2];
    uint32_t mCarHandle;
    int mSlot;
    uint32_t mShareCar;
    int mShareNumber = 0;
    BlueprintShareFields mShare;
};

// Takes a shared blueprint: mode 0 stores it as a shared car, 1 shows its
// summary, 2 only removes the share.
class FEDownloadBlueprintStateManager : public FESharingFlow {
public:
    static constexpr int kMaxSharedCars = 10;
    FEDownloadBlueprintStateManager(FEStateManager* parent, int index, int mode)
        : FESharingFlow(parent, mode), mIndex(index), mMode(mode) {}
    void Start() override;
    void ShowState() override;
    void OnSubStateChanged() override;
    void OnActivate() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;
    void OnConnectionLost() override;
    void OnShareDownloadDone() override;
    void OnShareDownloadFail(int code) override;
    void OnShareRemoveDone() override;
    void OnShareRemoveFail(int code) override;

    int SharedCarCount() const { return mSharedCars; }
    int32_t StoredCar() const { return mStoredCar; }

private:
    int mIndex;
    int mMode;
    int mSharedCars = 0;
    int32_t mStoredCar = -1;
    char mCreator[32] = {};
};

// Sends one of the player's custom race days (by slot) to a buddy: the
// shared copy is named and saved before it goes, and the slot gets its old
// record back when the save or the upload fails.
class FEOnlineShareRaceDayStateManager : public FESharingFlow {
public:
    static constexpr int kShareStatistic = 81;
    FEOnlineShareRaceDayStateManager(FEStateManager* parent, uint32_t recipientA, uint32_t recipientB,
                                     int raceDay)
        : FESharingFlow(parent, 0), mRecipient{recipientA, recipientB}, mRaceDay(raceDay) {}
    void Start() override;
    void ShowState() override;
    void OnSubStateChanged() override;
    void OnActivate() override;
    void OnButtonSelected(uint32_t button) override;
    void OnBack() override;
    void OnChildFinished(int result) override;
    void OnConnectionLost() override;
    void OnShareUploadDone() override;
    void OnShareUploadFail(int code) override;
    void OnStatisticRetrieved() override;
    void OnStatisticFailed() override;

    // The shared copy's name: the persona name cut so that " - N" (N the
    // share count + 1) fits 31 characters.
    static void ShareName(const char* persona, int number, char* out, size_t size);
    const Gameplay::GHubRecord& Working() const { return mWorking; }

private:
    void StoreInSlot(const Gameplay::GHubRecord& record);
    uint32_t mRecipient[2];
    int mRaceDay;
    Gameplay::GHubRecord mWorking;
    Gameplay::GHubRecord mBackup;
    bool mAlreadyShared = false;
    bool mSavedOnce = false;
    bool mSkipConfirm = false;
};

// Takes a shared race day: mode 0 previews it, 1 stores it in an empty
// custom race-day slot.
class FEOnlineDownloadRaceDayStateManager : public FESharingFlow {
public:
    static constexpr const char* kPreviewPackage = "FE_ShareRaceDayPreview.fng";
    FEOnlineDownloadRaceDayStateManager(FEStateManager* parent, int index, int mode)
        : FESharingFlow(parent, mode), mIndex(index), mMode(mode) {}
    void Start() override;
    void ShowState() override;
    void OnSubStateChanged() override;
    void OnActivate() override;
    void OnButtonSelected(uint32_t button) override;
    void OnBack() override;
    void OnChildFinished(int result) override;
    void OnConnectionLost() override;
    // The preview's triggers move the highlighted event.
    void OnLeftTriggerPressed() override;
    void OnRightTriggerPressed() override;
    void OnShareDownloadDone() override;
    void OnShareDownloadFail(int code) override;
    void OnShareRemoveDone() override;
    void OnShareRemoveFail(int code) override;

    int TargetSlot() const { return mTargetSlot; }
    const Gameplay::GHubRecord& Received() const { return mRecord; }

private:
    void StoreInSlot();
    // The stored slot's node on the race-day map shows its new race day.
    void RefreshMapNode();
    int mIndex;
    int mMode;
    int mTargetSlot = -1;
    bool mSkipConfirm = false;
    char mShareId[32] = {};
    Gameplay::GHubRecord mRecord;
};

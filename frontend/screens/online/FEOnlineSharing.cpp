#include "frontend/screens/online/FEOnlineSharing.h"

#include "core/String.h"
#include "frontend/dal/DALRaceDay.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/career/FEHubMap.h"
#include "frontend/screens/career/FEMapScreen.h"
#include "frontend/screens/common/FEBlueprintSummary.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kShareSentTransition = 0x2E76EDFBu;
constexpr uint32_t kSharedCarText = 0x3004C458u, kSharedCopyText = 0x50230BFBu;
constexpr int kItemBlueprint = 13, kItemRaceDay = 14;
constexpr int kBlueprintShareKind = 13, kBlueprintShareCategory = 12;
constexpr int kMemcardShareCopy = 18;
constexpr int kDalErrorText = 4015;
constexpr int kDalSaveDevice = 19003;
constexpr int kTelemetryShared = 35, kTelemetryDownloaded = 36;
constexpr int kSharedCarMode = 4;
constexpr int kDalSkipConfirm = 5047;
constexpr int kDalUserId = 12005;
// The second button of a question goes on; the first turns back.
constexpr uint32_t kSecondButton = 1;

OnlineSharing& Sharing() {
    return OnlineSharingService::Get();
}

void CopyText(char* out, size_t size, const char* text) {
    StrCpyTruncate(out, text != nullptr ? text : "", int(size));
}

// The name of the car's blueprint in the slot ("" when there is none).
void BlueprintName(uint32_t car, int slot, char* out, size_t size) {
    DALVehicleCommands::GetBlueprintInfo info{int32_t(car)};
    info.Execute();
    CopyText(out, size, slot >= 0 && size_t(slot) < info.mRows.size() ? info.mRows[size_t(slot)].mName : "");
}

int CountSharedCars() {
    DALVehicleCommands::GetSharedBlueprintCars cars(kSharedCarMode);
    cars.Execute();
    return int(cars.mCars.size());
}

// A hub flow runs somewhere in the front end.
bool HubFlowRuns() {
    FEManager* root = FEManager::Get();
    return root != nullptr && root->IsInStateOfType(FEStateType_Hub);
}

} // namespace

FESharingFlow::~FESharingFlow() {
    Sharing().Forget(this);
}

void FESharingFlow::SetShareName(const char* name) {
    CopyText(mShareName, sizeof mShareName, name);
}

const char* FESharingFlow::ErrorText() const {
    return GetLocalizedString(uint32_t(FEScreenInt(kDalErrorText, mResultCode, 0)));
}

void FEShowOnlineDialog(FEOnlineDialog kind, uint32_t text, const char* fill) {
    const char* format = GetLocalizedString(text);
    char message[FESharingFlow::kTextSize];
    FEsnprintf(message, FESharingFlow::kTextSize, format != nullptr ? format : "",
               fill != nullptr ? fill : "");
    switch (kind) {
    case FEOnlineDialog::kOK:
        FEShowDialogOK(message);
        break;
    case FEOnlineDialog::kChoice:
        FEShowDialogChoice(message);
        break;
    case FEOnlineDialog::kCancel:
        FEShowDialogCancel(message);
        break;
    case FEOnlineDialog::kThree:
        FEShowDialog(message, GetLocalizedString(0x159D2F37u), GetLocalizedString(0xB4DFD5FBu),
                     GetLocalizedString(0x3B7985ECu), false);
        break;
    case FEOnlineDialog::kNone:
        FEShowDialog(message, nullptr, nullptr, nullptr, false);
        break;
    }
}

bool FEShowOnlineDialogRow(const FEOnlineDialogRow* rows, size_t count, int subState, const char* first,
                           const char* second) {
    for (size_t i = 0; i < count; ++i) {
        const FEOnlineDialogRow& row = rows[i];
        if (row.subState != subState) continue;
        FEShowOnlineDialog(row.kind, row.text, row.fill == 1 ? first : row.fill == 2 ? second : nullptr);
        return true;
    }
    return false;
}

bool FESharingFlow::ShowRow(const Row* rows, int count) {
    return FEShowOnlineDialogRow(rows, size_t(count > 0 ? count : 0), mSubState, ErrorText(), mShareName);
}

// ------------------------------------------------------------ blueprint sender

FEOnlineShareBlueprintStateManager::FEOnlineShareBlueprintStateManager(FEStateManager* parent,
                                                                       uint32_t recipientA,
                                                                       uint32_t recipientB,
                                                                       uint32_t carHandle, int slot)
    : FESharingFlow(parent, 0), mRecipient{recipientA, recipientB}, mCarHandle(carHandle), mSlot(slot),
      mShareCar(carHandle) {}

bool FEOnlineShareBlueprintStateManager::EntryShared() const {
    DALVehicleCommands::GetBlueprintInfo info{int32_t(mCarHandle)};
    info.Execute();
    return mSlot >= 0 && size_t(mSlot) < info.mRows.size() && info.mRows[size_t(mSlot)].mShared != 0;
}

void FEOnlineShareBlueprintStateManager::Start() {
    Sharing().Listen(this);
    // The data layer's rows carry the shared-car flag only: a shared car is
    // offered as it is, any other blueprint asks for a shared copy first.
    ShowSubState(EntryShared() ? 0 : 1);
}

void FEOnlineShareBlueprintStateManager::OnButtonSelected(uint32_t button) {
    switch (mSubState) {
    case 1:
        if (button != kSecondButton) {
            ExitWithResult(0, false);
        } else if (EntryShared()) {
            mShareCar = mCarHandle;
            SetSubState(4);
        } else {
            ShowSubState(CountSharedCars() < kMaxSharedCars ? 6 : 2);
        }
        break;
    case 6:
        if (button == kSecondButton)
            SetSubState(7);
        else
            ExitWithResult(0, false);
        break;
    case 0:
    case 2:
    case 10:
    case 12:
    case 13:
        ExitWithResult(0, false);
        break;
    default:
        break;
    }
}

void FEOnlineShareBlueprintStateManager::OnChildFinished(int result) {
    if (mSubState != 9) return;
    if (result == 1) {
        SetSubState(4);
        return;
    }
    // The save failed: the shared copy goes again.
    DALVehicleCommands::RemoveSharedCar remove{int32_t(mShareCar)};
    remove.Execute();
    mShareCar = mCarHandle;
    ShowSubState(10);
}

void FEOnlineShareBlueprintStateManager::OnConnectionLost() {
    if (mSubState != 5 && mSubState != 14) return;
    mResultCode = 0;
    ShowSubState(13);
}

void FEOnlineShareBlueprintStateManager::OnShareUploadDone() {
    if (mSubState == 5) SetSubState(11);
}

void FEOnlineShareBlueprintStateManager::OnShareUploadFail(int code) {
    if (mSubState != 5) return;
    mResultCode = code;
    ShowSubState(13);
}

void FEOnlineShareBlueprintStateManager::OnStatisticRetrieved() {
    if (mSubState == 7 || mSubState == 14) SetSubState(8);
}

void FEOnlineShareBlueprintStateManager::OnStatisticFailed() {
    if (mSubState != 7 && mSubState != 14) return;
    mResultCode = 0;
    ShowSubState(13);
}

void FEOnlineShareBlueprintStateManager::ShowState() {
    static constexpr Row kRows[] = {
        {0, kDialogOK, 0x9929604Bu, kPlain},      {1, kDialogChoice, 0x7D5C6D60u, kPlain},
        {2, kDialogOK, 0x428D0932u, kPlain},      {5, kDialogNone, 0xC51D85B7u, kPlain},
        {6, kDialogChoice, 0x6F26F96Eu, kPlain},  {10, kDialogOK, 0x28A074A1u, kPlain},
        {13, kDialogOK, 0x206DBFEBu, kErrorText}, {14, kDialogOK, 0xB4F8E509u, kPlain},
    };
    if (mSubState == 12) {
        if (mShareCar == mCarHandle) {
            Show(kDialogOK, kSharedCarText, nullptr);
        } else {
            char name[64];
            BlueprintName(mShareCar, mSlot, name, sizeof name);
            Show(kDialogOK, kSharedCopyText, name);
        }
        return;
    }
    ShowRow(kRows, int(sizeof kRows / sizeof kRows[0]));
}

void FEOnlineShareBlueprintStateManager::OnSubStateChanged() {
    switch (mSubState) {
    case 3: {
        DALVehicleCommands::GetBlueprintInfo info{int32_t(mCarHandle)};
        info.Execute();
        const bool shareable =
            mSlot >= 0 && size_t(mSlot) < info.mRows.size() && info.mRows[size_t(mSlot)].mShared != 0;
        if (shareable) {
            mShareCar = mCarHandle;
            SetSubState(4);
        } else {
            ShowSubState(6);
        }
        break;
    }
    case 4: {
        if (!Sharing().IsLoggedIn()) {
            mResultCode = 0;
            GoForwardAndShow(13);
            break;
        }
        mShare = BlueprintShareFields();
        mShare.car = mShareCar;
        mShare.slot = mSlot;
        DALVehicleCommands::GetBlueprintOnlineInfo online(int32_t(mShareCar), mSlot);
        online.Execute();
        CopyText(mShare.title, sizeof mShare.title, online.mDisplayName);
        CopyText(mShare.key, sizeof mShare.key, online.mGuid);
        mShare.ownerId = int32_t(online.mCreatorId);
        CopyText(mShare.ownerName, sizeof mShare.ownerName, online.mCreatorName);
        mShare.recipient[0] = mRecipient[0];
        mShare.recipient[1] = mRecipient[1];
        mShare.shareKind = kBlueprintShareKind;
        mShare.shareCategory = kBlueprintShareCategory;
        Sharing().ShareBlueprint(mShare);
        ShowSubState(5);
        break;
    }
    case 7:
        ShowSubState(14);
        Sharing().RequestStatistic(kShareStatistic, this);
        break;
    case 8: {
        {
            // The service's count: anything but a finite, non-negative whole
            // number below the largest counts as none.
            const float shared = Sharing().StatisticValue(kShareStatistic);
            mShareNumber =
                std::isfinite(shared) && shared >= 0.0f && shared < 2147483520.0f ? int(shared) : 0;
        }
        DALVehicleCommands::CreateSharedCar copy(int32_t(mCarHandle), mSlot, mShareNumber + 1);
        if (!copy.Execute() || copy.mHandle == -1) {
            // No copy, nothing counted: the player hears it failed.
            mResultCode = 0;
            ShowSubState(13);
            break;
        }
        mShareCar = uint32_t(copy.mHandle);
        Sharing().RaiseStatistic(kShareStatistic, 1, 3);
        if (FEStateManager* card = FEFlows::Create(FEFlows::kMemcard, {this, kMemcardShareCopy}))
            PushChild(card, 9);
        else
            SetSubState(9);
        break;
    }
    case 11:
        Sharing().LogTelemetry("BLUE", kTelemetryShared);
        mNextSubState = 12;
        mSubStatePending = true;
        SendToTopPackage(kShareSentTransition);
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------ blueprint taker

void FEDownloadBlueprintStateManager::Start() {
    Sharing().Listen(this);
    mSharedCars = CountSharedCars();
    if (!Sharing().HasShareClient()) {
        SetSubState(15);
        return;
    }
    switch (mMode) {
    case 0:
        if (FEScreenInt(kDalSaveDevice, 0, 0) == 0)
            ShowSubState(18);
        else if (HubFlowRuns())
            ShowSubState(19);
        else if (mSharedCars > kMaxSharedCars - 1)
            ShowSubState(1);
        else
            SetSubState(4);
        break;
    case 1:
        SetSubState(4);
        break;
    case 2:
        SetSubState(11);
        break;
    default:
        SetSubState(15);
        break;
    }
}

void FEDownloadBlueprintStateManager::OnSubStateChanged() {
    switch (mSubState) {
    case 4:
        ShowSubState(5);
        break;
    case 7:
        ShowSubState(8);
        break;
    case 11:
        ShowSubState(12);
        break;
    case 13:
        ShowSubState(14);
        break;
    case 15:
        ExitWithResult(0, false);
        break;
    case 6: {
        FEBlueprint blueprint;
        uint32_t carKey = 0;
        if (!Sharing().DownloadedBlueprint(blueprint, carKey, mCreator, sizeof mCreator) || carKey == 0) {
            ShowSubState(3);
            break;
        }
        if (mMode == 1) {
            FEBlueprintSummarySubject subject;
            subject.blueprint = blueprint;
            subject.carKey = carKey;
            subject.fromOnlineShare = true;
            GoForwardToManager(new FEBlueprintSummaryStateManager(this, subject), 20, 1);
            break;
        }
        DALVehicleCommands::CreateSharedCar copy(&blueprint, carKey);
        if (!copy.Execute() || copy.mHandle == -1) {
            ShowSubState(3);
            break;
        }
        mStoredCar = copy.mHandle;
        if (FEStateManager* card = FEFlows::Create(FEFlows::kMemcard, {this, kMemcardShareCopy}))
            PushChild(card, 9);
        else
            SetSubState(9);
        break;
    }
    case 10:
        Sharing().Remove(mIndex);
        break;
    default:
        break;
    }
}

void FEDownloadBlueprintStateManager::OnActivate() {
    if (mSubState == 5)
        Sharing().Download(mIndex);
    else if (mSubState == 12)
        Sharing().Remove(mIndex);
}

void FEDownloadBlueprintStateManager::OnButtonSelected(uint32_t) {
    switch (mSubState) {
    case 1:
    case 2:
    case 3:
    case 8:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
        GoBackToState(15);
        break;
    default:
        break;
    }
}

void FEDownloadBlueprintStateManager::OnChildFinished(int result) {
    if (mSubState == 20) {
        SetSubState(15);
    } else if (mSubState == 9) {
        if (result == 1)
            SetSubState(10);
        else
            GoForwardAndShow(2);
    }
}

void FEDownloadBlueprintStateManager::OnConnectionLost() {
    if (mSubState != 5) return;
    mResultCode = 0;
    GoBackToState(7);
}

void FEDownloadBlueprintStateManager::OnShareDownloadDone() {
    if (mSubState == 5) SetSubState(6);
}

void FEDownloadBlueprintStateManager::OnShareDownloadFail(int code) {
    if (mSubState != 5) return;
    mResultCode = code;
    GoBackToState(7);
}

void FEDownloadBlueprintStateManager::OnShareRemoveDone() {
    if (mSubState == 10) {
        Sharing().CountSharedDownload(kItemBlueprint);
        Sharing().LogTelemetry("BLUE", kTelemetryDownloaded);
        ShowSubState(16);
    } else {
        SetSubState(15);
    }
}

void FEDownloadBlueprintStateManager::OnShareRemoveFail(int) {
    if (mSubState == 10)
        ShowSubState(17);
    else
        SetSubState(13);
}

// ------------------------------------------------------------ the other flows

void FEDownloadBlueprintStateManager::ShowState() {
    static constexpr Row kRows[] = {
        {1, kDialogOK, 0x3B763F07u, kPlain},     {2, kDialogOK, 0x28A074A1u, kPlain},
        {3, kDialogOK, 0x17FFD9BCu, kPlain},     {5, kDialogNone, 0x4F60AE2Au, kPlain},
        {8, kDialogOK, 0x54AEF5FDu, kErrorText}, {12, kDialogNone, 0x4891DF1Bu, kPlain},
        {14, kDialogOK, 0xBB0EA5C7u, kPlain},    {16, kDialogOK, 0x6B99720Eu, kPlain},
        {17, kDialogOK, 0x4DF89517u, kPlain},    {18, kDialogOK, 0xE8E1DC33u, kPlain},
        {19, kDialogOK, 0x8F359F25u, kPlain},
    };
    ShowRow(kRows, int(sizeof kRows / sizeof kRows[0]));
}

// ------------------------------------------------------------ race-day sender

void FEOnlineShareRaceDayStateManager::ShareName(const char* persona, int number, char* out, size_t size) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, " - %d", number);
    const size_t room = Gameplay::GHubRecord::kRaceNameSize - 1 - std::strlen(suffix);
    const std::string name = std::string(persona != nullptr ? persona : "").substr(0, room) + suffix;
    std::snprintf(out, size, "%s", name.c_str());
}

void FEOnlineShareRaceDayStateManager::StoreInSlot(const Gameplay::GHubRecord& record) {
    GKelmorathGame* game = GKelmorathGame::Get();
    if (GHub* hub = game != nullptr ? game->GetCustomHub(mRaceDay) : nullptr) hub->SetHubRecord(record);
}

void FEOnlineShareRaceDayStateManager::Start() {
    Sharing().Listen(this);
    GKelmorathGame* game = GKelmorathGame::Get();
    if (const GHub* hub = game != nullptr ? game->GetCustomHub(mRaceDay) : nullptr)
        hub->GetHubRecord(mWorking);
    mBackup = mWorking;
    mAlreadyShared = mWorking.GetIsShared() != 0;
    mSkipConfirm = FEScreenInt(kDalSkipConfirm, -1, 0) != 0;
    ShowSubState(13);
}

void FEOnlineShareRaceDayStateManager::OnSubStateChanged() {
    switch (mSubState) {
    case 0:
        ShowSubState(7);
        break;
    case 2: {
        if (mAlreadyShared) {
            SetSubState(1);
            break;
        }
        const float shared = Sharing().StatisticValue(kShareStatistic);
        const int count = std::isfinite(shared) && shared >= 0.0f && shared < 2147483520.0f ? int(shared) : 0;
        char name[Gameplay::GHubRecord::kRaceNameSize];
        ShareName(Sharing().PersonaName(), count + 1, name, sizeof name);
        mWorking.SetRaceName(name);
        mWorking.SetIsShared(1);
        mWorking.SetCreatorID(uint32_t(FEScreenInt(kDalUserId, -1, 0)));
        SetShareName(name);
        ShowSubState(mSkipConfirm ? 9 : 8);
        break;
    }
    case 6:
        StoreInSlot(mWorking);
        Sharing().RaiseStatistic(kShareStatistic, 1, 3);
        FEHubMapSaveHooksService::Get().SetDoNotDefaultData(true);
        if (FEStateManager* card = FEFlows::Create(FEFlows::kMemcard, {this, kMemcardShareCopy}))
            PushChild(card, 14);
        else
            SetSubState(14);
        break;
    case 1:
        ShowSubState(10);
        break;
    case 3:
        if (mWorking.GetPlayMode() == 0) Sharing().RecordInInventory(mWorking);
        Sharing().LogTelemetry("CRDY", kTelemetryShared);
        SetSubState(4);
        break;
    case 4:
        ShowSubState(11);
        break;
    case 5:
        ShowSubState(12);
        break;
    default:
        break;
    }
}

void FEOnlineShareRaceDayStateManager::OnActivate() {
    if (mSubState == 7)
        Sharing().RequestStatistic(kShareStatistic, this);
    else if (mSubState == 10)
        Sharing().ShareRaceDay(mWorking, mRecipient);
}

void FEOnlineShareRaceDayStateManager::OnButtonSelected(uint32_t button) {
    switch (mSubState) {
    case 13:
        if (button == kSecondButton)
            SetSubState(0);
        else
            ExitWithResult(0, false);
        break;
    case 8:
        if (button == kSecondButton) {
            SetSubState(6);
        } else {
            mResultCode = -1;
            SetSubState(5);
        }
        break;
    case 9:
        SetSubState(6);
        break;
    case 11:
    case 12:
        ExitWithResult(0, false);
        break;
    default:
        break;
    }
}

void FEOnlineShareRaceDayStateManager::OnBack() {
    if (mSubState != 9) return;
    mResultCode = -1;
    SetSubState(5);
}

void FEOnlineShareRaceDayStateManager::OnChildFinished(int result) {
    if (mSubState == 15) {
        SetSubState(5);
    } else if (mSubState == 14) {
        if (result == 1) {
            mSavedOnce = true;
            SetSubState(1);
            return;
        }
        StoreInSlot(mBackup);
        mResultCode = -1;
        SetSubState(5);
    }
}

void FEOnlineShareRaceDayStateManager::OnStatisticRetrieved() {
    if (mSubState == 7) SetSubState(2);
}

void FEOnlineShareRaceDayStateManager::OnStatisticFailed() {
    if (mSubState != 7) return;
    mResultCode = 0;
    SetSubState(5);
}

void FEOnlineShareRaceDayStateManager::OnShareUploadDone() {
    if (mSubState == 10) SetSubState(3);
}

void FEOnlineShareRaceDayStateManager::OnShareUploadFail(int code) {
    if (mSubState != 10) return;
    // The slot gets its record from before the share back.
    StoreInSlot(mBackup);
    mResultCode = code;
    if (!mAlreadyShared && mSavedOnce) {
        FEHubMapSaveHooksService::Get().SetDoNotDefaultData(true);
        if (FEStateManager* card = FEFlows::Create(FEFlows::kMemcard, {this, kMemcardShareCopy})) {
            PushChild(card, 15);
            return;
        }
    }
    SetSubState(5);
}

void FEOnlineShareRaceDayStateManager::OnConnectionLost() {
    if (mSubState == 10) OnShareUploadFail(0);
}

void FEOnlineShareRaceDayStateManager::ShowState() {
    static constexpr Row kRows[] = {
        {7, kDialogNone, 0x235EA273u, kPlain},    {8, kDialogChoice, 0x59DFE5F2u, kShareName},
        {9, kDialogOK, 0xA3177965u, kShareName},  {10, kDialogNone, 0x57B969BBu, kPlain},
        {11, kDialogOK, 0x45107F7Fu, kPlain},     {12, kDialogOK, 0x206DBFEBu, kErrorText},
        {13, kDialogChoice, 0xCA5B73E4u, kPlain},
    };
    ShowRow(kRows, int(sizeof kRows / sizeof kRows[0]));
}

void FEOnlineDownloadRaceDayStateManager::ShowState() {
    static constexpr Row kRows[] = {
        {4, kDialogOK, 0xC450F68Bu, kPlain},      {6, kDialogOK, 0x79971EADu, kPlain},
        {8, kDialogChoice, 0x8622314Du, kPlain},  {10, kDialogNone, 0xF885A32Eu, kPlain},
        {13, kDialogOK, 0x3AC75A81u, kErrorText}, {17, kDialogNone, 0x4891DF1Bu, kPlain},
        {19, kDialogOK, 0x43E95D4Bu, kPlain},     {23, kDialogOK, 0x51B1D692u, kPlain},
        {25, kDialogOK, 0x8F359F25u, kPlain},     {28, kDialogOK, 0x6F4A14CBu, kPlain},
    };
    if (mSubState == 26) {
        const int type = Sharing().ItemType(mIndex);
        Show(kDialogChoice,
             type == kItemBlueprint ? 0x74C33D38u
             : type == kItemRaceDay ? 0x02075907u
                                    : 0x881F8EFAu,
             nullptr);
        return;
    }
    ShowRow(kRows, int(sizeof kRows / sizeof kRows[0]));
}

void FEOnlineDownloadRaceDayStateManager::Start() {
    Sharing().Listen(this);
    if (!Sharing().SharedRaceDay(mIndex, mRecord, mShareId, sizeof mShareId)) {
        SetSubState(20);
        return;
    }
    mSkipConfirm = FEScreenInt(kDalSkipConfirm, -1, 0) != 0;
    if (mMode == 1 && HubFlowRuns())
        ShowSubState(25);
    else if (mMode == 0)
        SetSubState(9);
    else if (mMode == 1)
        SetSubState(5);
    else
        SetSubState(20);
}

void FEOnlineDownloadRaceDayStateManager::OnSubStateChanged() {
    switch (mSubState) {
    case 5:
        if (FEScreenInt(kDalSaveDevice, 0, 0) != 0)
            SetSubState(3);
        else
            ShowSubState(6);
        break;
    case 3: {
        DALRaceDayCommands::FindEmptyRaceDay empty;
        empty.Execute();
        if (empty.mSlot == -1) {
            ShowSubState(4);
        } else {
            mTargetSlot = empty.mSlot;
            SetSubState(7);
        }
        break;
    }
    case 7:
        if (mSkipConfirm)
            SetSubState(9);
        else
            ShowSubState(8);
        break;
    case 9:
        ShowSubState(10);
        break;
    case 11:
        if (mMode == 0)
            SwitchToPackage(kPreviewPackage, 0);
        else if (mMode == 1)
            SetSubState(27);
        else
            SetSubState(20);
        break;
    case 12:
        ShowSubState(13);
        break;
    case 27: {
        DALRaceDayCommands::DoesUserHaveCustomHub owned(0, mRecord.GetGUID());
        owned.Execute();
        if (owned.mFound)
            ShowSubState(28);
        else
            SetSubState(14);
        break;
    }
    case 14: {
        GKelmorathGame* game = GKelmorathGame::Get();
        if (game == nullptr || game->GetCustomHub(mTargetSlot) == nullptr) {
            SetSubState(20);
            break;
        }
        mRecord.SetLoaded(true);
        StoreInSlot();
        FEHubMapSaveHooksService::Get().SetDoNotDefaultData(true);
        if (FEStateManager* card = FEFlows::Create(FEFlows::kMemcard, {this, kMemcardShareCopy}))
            PushChild(card, 15);
        else
            SetSubState(15);
        break;
    }
    case 22:
        ShowSubState(23);
        break;
    case 24:
        RefreshMapNode();
        SetSubState(16);
        break;
    case 16:
        Sharing().Remove(mIndex);
        break;
    case 18:
    case 20:
        ExitWithResult(0, false);
        break;
    default:
        break;
    }
}

void FEOnlineDownloadRaceDayStateManager::StoreInSlot() {
    GKelmorathGame* game = GKelmorathGame::Get();
    if (GHub* hub = game != nullptr ? game->GetCustomHub(mTargetSlot) : nullptr) hub->SetHubRecord(mRecord);
}

void FEOnlineDownloadRaceDayStateManager::OnActivate() {
    if (mSubState == 0) {
        Sharing().ShowRaceDayDetails(mIndex);
        SetSubState(2);
    } else if (mSubState == 10) {
        Sharing().Download(mIndex);
    } else if (mSubState == 17) {
        Sharing().Remove(mIndex);
    }
}

void FEOnlineDownloadRaceDayStateManager::OnButtonSelected(uint32_t button) {
    switch (mSubState) {
    case 8:
        if (button == kSecondButton)
            SetSubState(9);
        else
            SetSubState(20);
        break;
    case 26:
        if (button == kSecondButton)
            ShowSubState(17);
        else
            SetSubState(20);
        break;
    case 23:
        SetSubState(24);
        break;
    case 4:
    case 6:
    case 13:
    case 19:
    case 25:
    case 28:
        SetSubState(20);
        break;
    default:
        break;
    }
}

void FEOnlineDownloadRaceDayStateManager::OnBack() {
    if (mSubState == 1 || mSubState == 2) SetSubState(20);
}

void FEOnlineDownloadRaceDayStateManager::OnChildFinished(int result) {
    if (mSubState != 15) return;
    if (result == 1) {
        SetSubState(22);
        return;
    }
    // The save failed: the slot keeps no half-received race day.
    mRecord.SetLoaded(false);
    StoreInSlot();
    mResultCode = -1;
    SetSubState(12);
}

void FEOnlineDownloadRaceDayStateManager::OnConnectionLost() {
    if (mSubState != 10 && mSubState != 16 && mSubState != 17) return;
    mResultCode = 0;
    SetSubState(12);
}

void FEOnlineDownloadRaceDayStateManager::OnShareDownloadDone() {
    if (mSubState != 10) return;
    Gameplay::GHubRecord downloaded;
    if (!Sharing().DownloadedRaceDay(downloaded)) {
        mResultCode = 0;
        SetSubState(12);
        return;
    }
    // The share's name goes with the race day.
    const char* name = mRecord.GetRaceName();
    char kept[Gameplay::GHubRecord::kRaceNameSize];
    std::snprintf(kept, sizeof kept, "%s", name);
    mRecord = downloaded;
    mRecord.SetRaceName(kept);
    SetSubState(11);
}

void FEOnlineDownloadRaceDayStateManager::OnShareDownloadFail(int code) {
    if (mSubState != 10) return;
    mResultCode = code;
    SetSubState(12);
}

void FEOnlineDownloadRaceDayStateManager::OnShareRemoveDone() {
    if (mSubState == 16) {
        Sharing().CountSharedDownload(kItemRaceDay);
        if (mRecord.GetPlayMode() == 0) Sharing().RecordInInventory(mRecord);
        Sharing().LogTelemetry("CRDY", kTelemetryDownloaded);
    }
    SetSubState(20);
}

void FEOnlineDownloadRaceDayStateManager::OnShareRemoveFail(int) {
    if (mSubState == 16)
        SetSubState(18);
    else
        ShowSubState(19);
}

void FEOnlineDownloadRaceDayStateManager::RefreshMapNode() {
    // Only the race-day map shows the custom slots.
    FEMapScreen* screen = FEMapScreen::Get();
    FEHubMapStateManager* flow = FEHubMapStateManager::Get();
    if (screen == nullptr || flow == nullptr || (flow->GetEntryValue() != 1 && flow->GetEntryValue() != 2))
        return;
    for (MapTierEntry& tier : flow->GetTiers())
        for (MapHubEntry& node : tier.hubs) {
            if (node.number != FEMapHubFlags::kFirstCustomNumber + mTargetSlot) continue;
            DALHubCommands::InitNewCustomMapHub init(node);
            ScreenDataAccess().ExecuteCommand(&init);
            screen->RefillInfoPanel();
            return;
        }
}

void FEOnlineDownloadRaceDayStateManager::OnLeftTriggerPressed() {
    if (mSubState == 2) Sharing().MoveRaceDayEvent(-1);
}

void FEOnlineDownloadRaceDayStateManager::OnRightTriggerPressed() {
    if (mSubState == 2) Sharing().MoveRaceDayEvent(1);
}

/*
 * Carries a screen's share request to the client and its answer back to the screen. Client() makes
 * the client on first use and drops it once the player is logged out. Uploads and downloads hand
 * the client a record held in mBlueprint or mRaceDay, so both refuse to start while a request is
 * out. A finished download sets the flag of its kind, which DownloadedBlueprint and
 * DownloadedRaceDay check before copying. Answers go to mFlow, except a removal started by
 * RemoveForList, which goes to mListRemover, and lists, which rebuild the messenger screen.
 */
#include "online/play/screens/GameSharing.h"

#include "core/Console.h"
#include "core/Format.h"

#include "online/play/ConnectionSys.h"
#include "online/play/ContentTransfers.h"
#include "online/play/OnlineHelpers.h"
#include "online/play/screens/AchievementManager.h"
#include "online/play/screens/FeOnlineMessenger.h"
#include "online/play/screens/RaceDayPanel.h"
#include "online/play/stats/OnlineStatUpdateList.h"
#include "online/service/User.h"
#include "save/records/ShareableRecords.h"
#include <cstring>

namespace {

constexpr int kBlueprintKind = ShareServiceClient::kBlueprintKind;
constexpr int kRaceDayKind = ShareServiceClient::kRaceDayKind;
constexpr int kDescriptionBytes = 255;

} // namespace

// Defined here because the header forward-declares the two shareable types, and unique_ptr needs
// them complete to destroy them.
GameSharing::GameSharing() = default;
GameSharing::~GameSharing() = default;

GameSharing& GameSharing::Get() {
    static GameSharing sharing;
    return sharing;
}

bool GameSharing::IsLoggedIn() {
    return IsOnlineLoggedIn();
}

// Null while logged out, and the call itself then resets the old session's state. The pointer
// should be fetched again for a new operation and not kept, since a later call may destroy the
// client.
ShareServiceClient* GameSharing::Client() {
    if (!IsOnlineLoggedIn()) {
        Reset();
        return nullptr;
    }
    if (mClient == nullptr) mClient = std::make_unique<ShareServiceClient>(this);
    return mClient.get();
}

bool GameSharing::HasShareClient() {
    return Client() != nullptr;
}

void GameSharing::Reset() {
    mClient.reset();
    mListRemover = nullptr;
    mListsPending = 0;
    mBlueprintRead = false;
}

void GameSharing::Listen(FESharingFlow* flow) {
    mFlow = flow;
}

void GameSharing::Forget(FESharingFlow* flow) {
    if (mFlow == flow) mFlow = nullptr;
}

// Ignored while another request is out. The counter drives the sequence: at 2 ListNext asks for
// blueprints, OnListDone lowers it to 1 and ListNext asks for race days, and the next answer
// brings it to 0 and ends the listing.
void GameSharing::RequestList() {
    ShareServiceClient* client = Client();
    if (client == nullptr || client->Pending()) return;
    client->ClearList();
    mListsPending = 2;
    ListNext();
}

void GameSharing::ListNext() {
    if (mClient == nullptr) return;
    mClient->RequestList(mListsPending == 2 ? kBlueprintKind : kRaceDayKind);
}

int GameSharing::Count() {
    ShareServiceClient* client = Client();
    return client != nullptr ? client->Count() : 0;
}

const ShareEntry* GameSharing::Entry(int index) {
    ShareServiceClient* client = Client();
    return client != nullptr ? client->GetEntry(index) : nullptr;
}

int GameSharing::ItemType(int index) {
    const ShareEntry* entry = Entry(index);
    return entry != nullptr && (entry->type == kBlueprintKind || entry->type == kRaceDayKind) ? entry->type
                                                                                              : 0;
}

void GameSharing::ShareBlueprint(const BlueprintShareFields& fields) {
    ShareServiceClient* client = Client();
    // While a request is out its shareable stays: the answer writes to it.
    if (client == nullptr || client->Pending()) {
        OnUploadFail(ShareError::kOther);
        return;
    }
    mBlueprint = std::make_unique<BlueprintShareable>();
    BlueprintShareable& share = *mBlueprint;
    share.SetCar(fields.car, fields.slot);
    share.SetTitle(fields.title);
    share.SetKeyText(fields.key);
    share.SetId(fields.recipient[0], fields.recipient[1]);
    share.SetShareKind(fields.shareKind);
    share.SetShareCategory(fields.shareCategory);
    char summary[kDescriptionBytes + 1] = {};
    share.WriteSummary(summary, kDescriptionBytes);
    share.SetDescription(summary);
    // The record now holds an upload, so DownloadedBlueprint must not hand it out as a download.
    mBlueprintRead = false;
    client->Upload(&share);
}

const char* GameSharing::PersonaName() {
    const Zorv::User* user = ContentTransfer::LoggedInUser();
    return user != nullptr ? user->name : "";
}

void GameSharing::ShareRaceDay(const Gameplay::GHubRecord& record, const uint32_t* recipient) {
    ShareServiceClient* client = Client();
    if (client == nullptr || client->Pending() || recipient == nullptr) {
        OnUploadFail(ShareError::kOther);
        return;
    }
    mRaceDay = std::make_unique<GHubRecordShareable>();
    GHubRecordShareable& share = *mRaceDay;
    static_cast<Gameplay::GHubRecord&>(share) = record;
    share.SetTitle(record.GetRaceName());
    share.SetKeyText(record.GetGUID());
    share.SetId(recipient[0], recipient[1]);
    share.SetShareKind(kRaceDayKind);
    share.SetShareCategory(12);
    // The description is the record's text, as many whole lines as fit
    // (the receiver reads it as a record).
    const char* text = nullptr;
    uint32_t length = 0;
    if (share.WriteText(&text, &length) && text != nullptr) {
        char description[kDescriptionBytes + 1] = {};
        const size_t most = size_t(kDescriptionBytes);
        size_t n = length < most ? length : most;
        // A text that was cut is shortened to its last line break. With 300 bytes, n starts at
        // 255; if the last break in that range is the 240th byte, n ends at 240. With no break in
        // the first 255 bytes n reaches 0 and the description is empty. A text of 255 bytes or
        // less is copied whole.
        if (n < length)
            while (n > 0 && text[n - 1] != '\n')
                --n;
        std::memcpy(description, text, n);
        share.SetDescription(description);
    }
    client->Upload(&share);
}

void GameSharing::Download(int index) {
    ShareServiceClient* client = Client();
    if (client == nullptr || client->Pending()) {
        OnDownloadFail(ShareError::kOther);
        return;
    }
    // Cleared before the request so that an earlier download cannot be read as the result of this
    // one.
    mBlueprintRead = mRaceDayRead = false;
    // Remembered now because the answer carries no kind. An index of unknown type gives 0 and
    // takes the blueprint branch, and OnDownloadDone then sets neither flag.
    mDownloadKind = ItemType(index);
    if (mDownloadKind == kRaceDayKind) {
        mRaceDay = std::make_unique<GHubRecordShareable>();
        client->Download(mRaceDay.get(), index);
    } else {
        mBlueprint = std::make_unique<BlueprintShareable>();
        client->Download(mBlueprint.get(), index);
    }
}

void GameSharing::Remove(int index) {
    if (ShareServiceClient* client = Client())
        client->Remove(index);
    else
        OnRemoveFail(ShareError::kOther);
}

// Succeeds from a finished blueprint download until the next download, failure, blueprint upload
// or reset. On false the outputs are untouched; creator may be null.
bool GameSharing::DownloadedBlueprint(FEBlueprint& out, uint32_t& carKey, char* creator, size_t size) {
    if (!mBlueprintRead || mBlueprint == nullptr) return false;
    out = mBlueprint->Blueprint();
    carKey = uint32_t(mBlueprint->CarKey());
    if (creator != nullptr && size > 0) FormatStringN(creator, int(size), "%s", mBlueprint->CreatorName());
    return true;
}

bool GameSharing::SharedRaceDay(int index, Gameplay::GHubRecord& out, char* shareId, size_t size) {
    const ShareEntry* entry = Entry(index);
    if (entry == nullptr || entry->type != kRaceDayKind) return false;
    // The description is the race day's text form: another player's text,
    // read and checked like the content.
    GHubRecordShareable shared;
    const size_t length = strnlen(entry->text, sizeof entry->text);
    if (!shared.ReadAndCheck(entry->text, uint32_t(length))) return false;
    // Written once the text has passed the check, so a failure leaves out unchanged. The name
    // comes from the list entry and replaces the one read from the text.
    out = shared;
    out.SetRaceName(entry->name);
    if (shareId != nullptr && size > 0) FormatStringN(shareId, int(size), "%s", out.GetGUID());
    return true;
}

bool GameSharing::DownloadedRaceDay(Gameplay::GHubRecord& out) {
    if (!mRaceDayRead || mRaceDay == nullptr) return false;
    out = *mRaceDay;
    return true;
}

void GameSharing::RecordInInventory(const Gameplay::GHubRecord& record) {
    SharingInventory& inventory = SharingInventory::Get();
    inventory.Begin(record.GetGUID(), record.GetRaceName(), int32_t(record.GetNumEvents()));
    for (uint32_t i = 0; i < record.GetNumEvents() && i < Gameplay::GHubRecord::kMaxEvents; ++i)
        inventory.AddNumber(int32_t(record.GetEvent(int(i)).raceKey));
    inventory.Commit();
}

// Reads the guid and creator from the held record, so it has to run before another share or
// download replaces that record. A kind whose record is missing counts nothing.
void GameSharing::CountSharedDownload(int kind) {
    AchievementManager* achievements = AchievementManager::Get();
    if (achievements == nullptr) return;
    if (kind == kRaceDayKind && mRaceDay != nullptr) {
        achievements->CountSharedDownload(mRaceDay->GetGUID(), kind, uint64_t(mRaceDay->GetCreatorID()));
        return;
    }
    if (kind != kBlueprintKind || mBlueprint == nullptr) return;
    char guid[FEBlueprint::kGuidTextSize] = {};
    mBlueprint->Blueprint().GetGuidText(guid, sizeof guid);
    achievements->CountSharedDownload(guid, kind, uint64_t(mBlueprint->Blueprint().mCreatorId));
}

void GameSharing::ShowRaceDayDetails(int) {
    // The panel shows the race day the download read.
    if (mDownloadKind == kRaceDayKind && mRaceDayRead && mRaceDay != nullptr)
        RaceDayPanel::Get().Fill(mRaceDay.get());
}

void GameSharing::MoveRaceDayEvent(int step) {
    RaceDayPanel::Get().MoveSelection(step);
}

void GameSharing::RequestStatistic(int stat, FESharingFlow* flow) {
    if (flow != nullptr) mFlow = flow;
    mStat = stat;
    // Until the answer comes StatisticValue gives 0 and not the previous statistic's value.
    mStatValue = 0.0f;
    // The retriever of an earlier request is kept until now: its answer may
    // still be running through it.
    mStats = std::make_unique<RVarRetriever>(1, this, uint64_t(0), int32_t(1));
    // A statistic that cannot be added is reported as a failure within this call, so the flow may
    // hear it before RequestStatistic returns.
    if (!mStats->AddStat(stat, "")) {
        OnStatsFailed(mStats.get());
        return;
    }
    mStats->Retrieve();
}

float GameSharing::StatisticValue(int stat) {
    return stat == mStat ? mStatValue : 0.0f;
}

void GameSharing::OnStatsRetrieved(RVarRetriever* retriever) {
    // An answer from a retriever that a newer request has replaced is dropped; it would otherwise
    // be taken for the statistic now in mStat.
    if (retriever != mStats.get()) return;
    mStatValue = retriever->GetStatValue(0, mStat, "");
    if (mFlow != nullptr) mFlow->OnStatisticRetrieved();
}

void GameSharing::OnStatsFailed(RVarRetriever* retriever) {
    if (retriever != mStats.get()) return;
    if (mFlow != nullptr) mFlow->OnStatisticFailed();
}

void GameSharing::RaiseStatistic(int stat, int step, int mode) {
    if (!IsOnlineLoggedIn()) return;
    const Zorv::Owner owner = ContentTransfer::UserOwner();
    OnlineStatUpdateList& list = TheOnlineStatUpdateList();
    list.Add(stat, float(step), "", mode, owner.id, owner.ownerType, "");
    list.Submit();
}

void GameSharing::LogTelemetry(const char* category, int event) {
    const int32_t index = TelemetryCategoryIndex(category);
    if (index >= 0) LogTelemetryEvent(index, event, "%s", "");
}

// ------------------------------------------------------------------ reports

void GameSharing::OnUploadDone() {
    if (mFlow != nullptr) mFlow->OnShareUploadDone();
}

void GameSharing::OnUploadFail(int32_t code) {
    if (mFlow != nullptr) mFlow->OnShareUploadFail(code);
}

// The flags are set before the flow is told, so it can fetch the record from inside its callback.
void GameSharing::OnDownloadDone() {
    mBlueprintRead = mDownloadKind == kBlueprintKind && mBlueprint != nullptr;
    mRaceDayRead = mDownloadKind == kRaceDayKind && mRaceDay != nullptr;
    if (mFlow != nullptr) mFlow->OnShareDownloadDone();
}

void GameSharing::OnDownloadFail(int32_t code) {
    mBlueprintRead = mRaceDayRead = false;
    if (mFlow != nullptr) mFlow->OnShareDownloadFail(code);
}

void GameSharing::OnListDone() {
    if (mListsPending > 0 && --mListsPending > 0) {
        ListNext();
        return;
    }
    // The last answer: the messenger's shares tab shows the rows.
    FeOnlineMessenger* screen = FeOnlineMessenger::Get();
    if (screen != nullptr && screen->GetTab() == FeOnlineMessenger::kShares) screen->Rebuild();
}

void GameSharing::OnListFail(int32_t) {
    // A kind that cannot be listed leaves the other's rows.
    OnListDone();
}

// Has to be called before the flow goes away, since the removal's answer would otherwise go
// through a dangling pointer.
void GameSharing::ForgetListRemover(const FEMessengerStateManager* flow) {
    if (mListRemover == flow) mListRemover = nullptr;
}

// True means the request went out, not that the share is gone; OnShareRemoved brings the result.
bool GameSharing::RemoveForList(int index, FEMessengerStateManager* flow) {
    ShareServiceClient* client = Client();
    if (client == nullptr || client->Pending() || Entry(index) == nullptr) return false;
    // Set before the request so that its answer finds the flow however soon it comes.
    mListRemover = flow;
    client->Remove(index);
    return true;
}

void GameSharing::OnRemoveDone() {
    if (FEMessengerStateManager* list = mListRemover) {
        // Cleared before the call, because OnShareRemoved may start the next removal, which sets
        // it again.
        mListRemover = nullptr;
        list->OnShareRemoved(true);
        return;
    }
    if (mFlow != nullptr) mFlow->OnShareRemoveDone();
}

// Remove also calls this when there is no client; Reset has cleared mListRemover by then, so that
// report goes to mFlow.
void GameSharing::OnRemoveFail(int32_t code) {
    if (FEMessengerStateManager* list = mListRemover) {
        mListRemover = nullptr;
        ConsolePrintf("[FEMessengerStateManager::OnRemoveShareRequestFail] %d\n", int(code));
        list->OnShareRemoved(false);
        return;
    }
    if (mFlow != nullptr) mFlow->OnShareRemoveFail(code);
}

void InstallGameSharing() {
    OnlineSharingService::Install(&GameSharing::Get());
}

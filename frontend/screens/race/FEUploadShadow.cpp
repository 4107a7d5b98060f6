/*
 * Offers to upload the player's best shadow record after a race and sends the race and hub
 * statistics. Start and Decide sort out the cases with nothing to ask; otherwise the stored online
 * value is retrieved and compared with this race's total, the player is asked, and the upload
 * reports back through Finished or Failed. Passing states are entered with SetSubState and moved
 * on by OnSubStateChanged, while states with a dialog go through ShowSubState and ShowState.
 * mUploadOut is set while an upload may still call back, and the paths end in ExitWithResult.
 */
#include "frontend/screens/race/FEUploadShadow.h"

#include "frontend/dal/DALGameHubs.h"
#include "frontend/dal/DALInterface.h"
#include "frontend/dal/DALOnlineStats.h"
#include "frontend/dal/DALRaceDay.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/race/DALPostRace.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/FEShellServices.h"

#include "game/main/StartupOptions.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathAchievments.h"
#include "gameplay/GRaceDayRecord.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "online/play/stats/OnlineStatUpdateList.h"

#include <cstdio>
#include <new>

namespace {

constexpr DALDataId kDalRecordingAllowed = 3025, kDalOnlineRace = 3036, kDalCanUpload = 3045,
                    kDalPracticeRace = 3050, kDalHubValue = 14004, kDalEventTotal = 18002, kDalCurrentCar = 6002;
// The hub kind that picks the first bank of the career's mode slots.
constexpr uint32_t kCareerBankKind = 6;
constexpr int kModeSlots = 5;
constexpr uint32_t kAskRetrieving = 0x54C50F0Au, kAskUpload = 0x1F4C706Bu, kAskUploading = 0xC2D52129u,
                   kUploadedText = 0x44A4C525u, kUploadFailedText = 0x28C766BDu, kConnectionLostText = 0xA47A6CAFu;

bool LoggedIn() {
    return FEShellServicesService::Get().IsOnlineLoggedIn();
}

// The race day's name, when the hub is one (empty otherwise).
bool RaceDayName(const GHub* hub, char (&out)[Gameplay::GHubRecord::kRaceNameSize]) {
    out[0] = '\0';
    if (hub == nullptr || !hub->IsCustomHub()) return false;
    Gameplay::GHubRecord record;
    hub->GetHubRecord(record);
    // The precision limits how much is read, so the record's name need not be terminated within
    // its field; a longer name is cut to fit.
    std::snprintf(out, sizeof out, "%.*s", int(sizeof out - 1), record.GetRaceName());
    return true;
}

// One "key:<TAB>value" line with its line feed, at most 99 characters.
void AddLine(std::string& text, const char* key, const char* value) {
    std::string line = std::string(key) + ":\t" + value;
    // Cut before the line feed is added, so an overlong value loses its end but the next key still
    // starts on a line of its own.
    if (line.size() > UploadShadowStateManager::kLineMax - 1) line.resize(UploadShadowStateManager::kLineMax - 1);
    text += line + "\n";
}

void CutText(std::string& text) {
    // Works on the whole text, so the cut may fall in the middle of the last line.
    if (text.size() > UploadShadowStateManager::kTextMax) text.resize(UploadShadowStateManager::kTextMax);
}

// 255 becomes 0xFF and 0 becomes 0x0, without leading zeros. The longest result, 0x and eight
// digits, fits the buffer.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(value));
    return text;
}

// The player's event total (the summary's points) through the data layer.
float EventTotal() {
    // The total is looked up by the local racer's key, so without a result from this command it
    // counts as 0.
    DL_PR_GetLocalRacerResult racer;
    if (!ScreenDataAccess().ExecuteCommand(&racer)) return 0.0f;
    return float(FEScreenInt(kDalEventTotal, racer.mKey));
}

} // namespace

UploadShadowStateManager::UploadShadowStateManager(FEStateManager* parent) : FEStateManager(parent, 0) {}

UploadShadowStateManager::~UploadShadowStateManager() {
    // An upload still out would report to this flow.
    if (mUploadOut)
        if (ShadowCarRecords* records = ShadowCarRecords::Get()) records->CancelUpload();
}

uint32_t UploadShadowStateManager::RaceIndex(const GHub* hub) {
    if (hub == nullptr) return 0;
    const GRaceStatus* status = GRaceStatus::Get();
    // Without a running race the hub is searched for key 0.
    const GRaceParameters* race = status != nullptr ? status->GetRaceParameters() : nullptr;
    return hub->FindRaceIndex(race != nullptr ? race->GetCollectionKey() : 0u);
}

bool UploadShadowStateManager::HasUploadableResult() {
    if (FEScreenInt(kDalRecordingAllowed) == 0) return false;
    DL_PR_GetLocalRacerResult racer;
    if (!ScreenDataAccess().ExecuteCommand(&racer) || !racer.mHasResult) return false;
    // Refused only when bits 0x2 and 0x8 are both set: a finish reason of 0x2 or 0x8 alone passes,
    // 0xA does not.
    return (racer.mFinishReason & 0x2u) == 0 || (racer.mFinishReason & 0x8u) == 0;
}

bool UploadShadowStateManager::CanUploadShadow() {
    const ShadowCarRecords* records = ShadowCarRecords::Get();
    return FEScreenInt(kDalCanUpload) != 0 && records != nullptr && records->GetBest() != nullptr &&
           HasUploadableResult();
}

// Builds up to three lines: S with the shadow's id (0 when none was uploaded), c with the car name
// of the matching mode slot, and t with the blueprint's name. The last two are left out when there
// is nothing to give.
std::string UploadShadowStateManager::RaceRecordText(uint32_t ghostId) {
    std::string text;
    AddLine(text, "S", Hex(ghostId).c_str());
    // The mode slot that holds the current car (the last of them), in the
    // bank the hub's kind picks.
    const int32_t car = FEScreenInt(kDalCurrentCar, -1, -1);
    const GHub* hub = DALGameHubs::CurrentHub();
    // Without a hub the second bank is used, as for any other kind.
    const int bank =
        hub != nullptr && GameplayAttrib::Read<uint32_t>(hub, GHub::kFlags) == kCareerBankKind ? 0 : 1;
    FEShellServices& services = FEShellServicesService::Get();
    bool found = false;
    uint32_t stored = 0;
    // Does not stop at a match, which is how the last slot wins. With no current car (-1) no slot
    // is looked at.
    for (int slot = 0; slot < kModeSlots && car != -1; ++slot)
        if (services.HubModeCar(0, bank, slot) == car) {
            found = true;
            stored = services.HubModeCarName(0, bank, slot);
        }
    if (found) AddLine(text, "c", Hex(stored).c_str());
    // The current car's active blueprint's online name.
    DALVehicleCommands::GetActiveBlueprintNumber active(car);
    if (car != -1 && ScreenDataAccess().ExecuteCommand(&active)) {
        DALVehicleCommands::GetBlueprintOnlineInfo info(car, active.mSlot);
        if (ScreenDataAccess().ExecuteCommand(&info)) {
            // Room for 32 characters and the terminator. The name is put in quotes; an empty one
            // adds no line.
            char name[33];
            std::snprintf(name, sizeof name, "%.*s", int(sizeof name - 1), info.mDisplayName);
            if (name[0] != '\0') AddLine(text, "t", ("\"" + std::string(name) + "\"").c_str());
        }
    }
    CutText(text);
    return text;
}

std::string UploadShadowStateManager::HubRecordText(const GHub* hub) {
    std::string text;
    if (hub == nullptr) return text;
    const uint32_t races = hub->GetRaceCount(true);
    // One line for each race of the hub, e0, e1 and so on. The loop ends once the text has reached
    // its limit, and CutText then trims what the last line added beyond it.
    for (uint32_t i = 0; i < races && text.size() < kTextMax; ++i) {
        // Holds the e, two digits and the terminator.
        char key[4];
        std::snprintf(key, sizeof key, "%s%d", "e", int(i));
        const uint32_t* entry = hub->FindRecordEntry(hub->GetRaceEventIDHash(int(i)));
        // A race without a record still gets its line, with 0x0, so the numbering has no gaps.
        AddLine(text, key, Hex(entry != nullptr ? *entry : 0u).c_str());
    }
    CutText(text);
    return text;
}

// Queues two entries, one for the race and one for the hub, and submits them together. Passing a
// ghostId of 0 sends the statistics without a shadow.
void UploadShadowStateManager::SubmitRaceStats(uint32_t ghostId) {
    const GHub* hub = DALGameHubs::CurrentHub();
    const uint32_t race = RaceIndex(hub);
    const std::string raceText = RaceRecordText(ghostId), hubText = HubRecordText(hub);
    const float total = EventTotal();
    const float hubValue = float(FEScreenInt(kDalHubValue, 0));
    OnlineStatUpdateList& list = TheOnlineStatUpdateList();
    const int32_t owner = DALOnlineStats::kUserOwnerType;
    char name[Gameplay::GHubRecord::kRaceNameSize];
    // Custom hubs are filed by name and others by collection key, both followed by the race index
    // in hexadecimal: key 0x1A2B with index 10 gives 1A2B_A. AddRaceKey and StoredValue build the
    // same keys, so a change of format has to be made in all three or the stored value is no
    // longer found.
    if (RaceDayName(hub, name)) {
        list.Add(kStatCustomRace, total, raceText.c_str(), 0, 0, owner, "%s_%X", name, unsigned(race));
        list.Add(kStatCustomHub, hubValue, hubText.c_str(), 0, 0, owner, "%s", name);
    } else {
        const unsigned key = hub != nullptr ? unsigned(hub->GetCollectionKey()) : 0u;
        list.Add(kStatRace, total, raceText.c_str(), 0, 0, owner, "%X_%X", key, unsigned(race));
        list.Add(kStatHub, hubValue, hubText.c_str(), 0, 0, owner, "%X", key);
    }
    list.Submit();
}

bool UploadShadowStateManager::AddRaceKey(RVarRetriever& retriever) const {
    const GHub* hub = DALGameHubs::CurrentHub();
    const unsigned race = unsigned(RaceIndex(hub));
    char name[Gameplay::GHubRecord::kRaceNameSize];
    if (RaceDayName(hub, name)) return retriever.AddStat(kStatCustomRace, "%s_%X", name, race);
    return retriever.AddStat(kStatRace, "%X_%X", hub != nullptr ? unsigned(hub->GetCollectionKey()) : 0u, race);
}

float UploadShadowStateManager::StoredValue() const {
    // Without a retriever the stored value counts as 0.
    if (mRetriever == nullptr) return 0.0f;
    const GHub* hub = DALGameHubs::CurrentHub();
    const unsigned race = unsigned(RaceIndex(hub));
    char name[Gameplay::GHubRecord::kRaceNameSize];
    if (RaceDayName(hub, name)) return mRetriever->GetStatValue(0, kStatCustomRace, "%s_%X", name, race);
    return mRetriever->GetStatValue(0, kStatRace, "%X_%X", hub != nullptr ? unsigned(hub->GetCollectionKey()) : 0u,
                                    race);
}

void UploadShadowStateManager::Start() {
    if (TheBootToRace.active || !LoggedIn()) {
        ExitWithResult(kResultNotPossible, true);
        return;
    }
    // OnSubStateChanged has no case for kDecide, so the decision is made by the direct call and
    // runs once.
    SetSubState(kDecide);
    Decide();
}

void UploadShadowStateManager::Decide() {
    const GHub* hub = DALGameHubs::CurrentHub();
    if (!LoggedIn()) {
        ExitWithResult(kResultNotPossible, true);
        return;
    }
    const int online = FEScreenInt(kDalOnlineRace);
    const int allowed = FEScreenInt(kDalRecordingAllowed);
    DALRaceDayCommands::DoesUserHaveCustomHub owned(hub != nullptr ? hub->GetCollectionKey() : 0u, nullptr);
    ScreenDataAccess().ExecuteCommand(&owned);
    // On a custom hub the user does not have, the flow ends at once and sends no statistics.
    if (hub != nullptr && hub->IsCustomHub() && !owned.mFound) {
        ExitWithResult(kResultDone, true);
        return;
    }
    // An online race with recording allowed sends its statistics without a shadow and without
    // asking.
    if (online == 1 && allowed == 1) {
        SubmitRaceStats(0);
        ExitWithResult(kResultDone, true);
        return;
    }
    // A practice race passes even when the shadow records themselves do not allow recording.
    const bool recordsAllow =
        ShadowCarRecords::IsRecordingAllowed() || FEScreenInt(kDalPracticeRace) != 0;
    if (CanUploadShadow() && recordsAllow) {
        if (mRetriever == nullptr)
            mRetriever = std::make_unique<RVarRetriever>(1, static_cast<IRVarRetrieveListener*>(this), 0,
                                                         DALOnlineStats::kUserOwnerType);
        AddRaceKey(*mRetriever);
        // The state is set before the request goes out, because OnStatsRetrieved and OnStatsFailed
        // drop an answer that arrives in any other state.
        ShowSubState(kRetrieving);
        mRetriever->Retrieve();
        return;
    }
    // No shadow to offer: the statistics go alone, and only if the race gave a result that counts.
    if (HasUploadableResult()) SubmitRaceStats(0);
    ExitWithResult(kResultDone, true);
}

void UploadShadowStateManager::OnStatsRetrieved(RVarRetriever* retriever) {
    // An answer that comes after the player cancelled finds another state and is dropped.
    if (mSubState != kRetrieving) return;
    Retrieved(retriever == mRetriever.get());
}

// The stored online value against this race's: greater, nothing to offer
// (the statistics still go); otherwise the question.
void UploadShadowStateManager::Retrieved(bool ours) {
    // Only a strictly greater stored value skips the question: 501 against 500 does, 500 against
    // 500 still asks. An answer from another retriever is not compared and leads to the question
    // too.
    SetSubState(ours && StoredValue() > EventTotal() ? kStoredGreater : kAskNext);
}

void UploadShadowStateManager::OnStatsFailed(RVarRetriever* retriever) {
    if (mSubState != kRetrieving || retriever != mRetriever.get()) return;
    // The flow ends as if declined, and no statistics are sent on this path.
    ExitWithResult(kResultDeclined, true);
}

void UploadShadowStateManager::OnSubStateChanged() {
    switch (mSubState) {
    // These states show nothing themselves: each leaves the flow or goes straight on to a state
    // with a dialog.
    case kStoredGreater:
        SubmitRaceStats(0);
        ExitWithResult(kResultDone, true);
        break;
    case kAskNext:
        ShowSubState(kAsk);
        break;
    case kConnectionLost:
        ShowSubState(kConnectionLostNotice);
        break;
    default:
        break;
    }
}

void UploadShadowStateManager::ShowState() {
    auto text = [](uint32_t hash) { return GetLocalizedString(hash); };
    switch (mSubState) {
    case kRetrieving:
        FEShowDialogCancel(text(kAskRetrieving));
        break;
    case kAsk:
        FEShowDialogChoice(text(kAskUpload));
        break;
    case kUploading:
        FEShowDialogCancel(text(kAskUploading));
        break;
    case kUploaded:
        FEShowDialogOK(text(kUploadedText));
        break;
    case kUploadFailed:
        FEShowDialogOK(text(kUploadFailedText));
        break;
    case kConnectionLostNotice:
        FEShowDialogOK(text(kConnectionLostText));
        break;
    default:
        break;
    }
}

void UploadShadowStateManager::OnButtonSelected(uint32_t button) {
    switch (mSubState) {
    case kRetrieving:
        // Its one button: cancelled as a declined upload.
        if (mRetriever != nullptr) mRetriever->Cancel();
        ExitWithResult(kResultDeclined, true);
        break;
    case kAsk:
        if (FEIsConfirmButton(button)) {
            ShadowCarRecords* records = ShadowCarRecords::Get();
            // The flag records whether an upload really began; without records, or when UploadBest
            // refuses, the player sees the failure notice instead.
            mUploadOut = records != nullptr && records->UploadBest(this);
            ShowSubState(mUploadOut ? kUploading : kUploadFailed);
        } else {
            // A refusal still sends the statistics, with id 0. After a confirmation they wait for
            // Finished, which brings the shadow's id.
            SubmitRaceStats(0);
            FEPlayEventSound(2);
            ExitWithResult(kResultDeclined, true);
        }
        break;
    case kUploading:
        if (LoggedIn())
            if (ShadowCarRecords* records = ShadowCarRecords::Get()) records->CancelUpload();
        // Cleared so that the destructor does not cancel the upload a second time.
        mUploadOut = false;
        ExitWithResult(kResultDeclined, true);
        break;
    case kUploaded:
        ExitWithResult(kResultDone, true);
        break;
    case kUploadFailed:
    case kConnectionLostNotice:
        ExitWithResult(kResultNotPossible, true);
        break;
    default:
        break;
    }
}

// Accept with no button focused acts as the dialog's one button.
void UploadShadowStateManager::OnAccept() {
    // The question has two answers, so a bare accept is ignored there. The other states do not
    // look at the button's value, so 0 will do.
    if (mSubState != kAsk) OnButtonSelected(0);
}

void UploadShadowStateManager::OnBack() {
    if (mSubState == kUploadFailed) ExitWithResult(kResultNotPossible, true);
}

void UploadShadowStateManager::OnConnectionLost() {
    // Both branches end at the same notice, the first by way of a passing state. During an upload
    // mUploadOut stays set, so the destructor still cancels it. Other states take no notice of the
    // loss.
    if (mSubState == kAsk)
        SetSubState(kConnectionLost);
    else if (mSubState == kUploading)
        ShowSubState(kConnectionLostNotice);
}

void UploadShadowStateManager::Finished(int result) {
    mUploadOut = false;
    // An upload that finishes after the player cancelled or the connection was lost sends no
    // statistics. Otherwise the result is passed on as the shadow's id and written to the S line.
    if (mSubState != kUploading) return;
    SubmitRaceStats(uint32_t(result));
    OnlineAchievementsService::Get().ShadowUploaded();
    ShowSubState(kUploaded);
}

void UploadShadowStateManager::Failed(int) {
    mUploadOut = false;
    if (mSubState == kUploading) ShowSubState(kUploadFailed);
}

FEStateManager* CreateUploadShadowStateManager(FEStateManager* parent) {
    // With the nothrow form a failed allocation gives the caller null, not an exception.
    return new (std::nothrow) UploadShadowStateManager(parent);
}

namespace {
// Adapts the creator to the signature of the flow table, from whose request it needs the parent
// alone.
FEStateManager* MakeUploadShadow(const FEFlowRequest& r) {
    return CreateUploadShadowStateManager(r.parent);
}
} // namespace

void RegisterUploadShadow() {
    FEFlows::Register(FEFlows::kUploadShadow, &MakeUploadShadow);
}

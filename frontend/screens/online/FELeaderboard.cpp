#include "frontend/screens/online/FELeaderboard.h"

#include "core/Hash.h"
#include "frontend/dal/DALOnlineStats.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"

namespace {

FeOnlineLeaderboard* gScreen = nullptr;
FELeaderboardStateManager* gBoard = nullptr;

constexpr int kSoundLeft = 7, kSoundRight = 8, kSoundShortcut = 12, kSoundLeftTrigger = 13,
              kSoundRightTrigger = 14, kSoundBack = 2;
constexpr uint32_t kAllRacesText = 0x266ADD24u;
constexpr uint32_t kRaceMark = 0x13F8350Cu;
constexpr uint32_t kPageTextHash = 0x1C36B3BCu;
constexpr uint32_t kPageGate = 0xB428FC8Cu;
constexpr uint32_t kRowsMark = 0x4530BBA3u;
constexpr uint32_t kFirstVisit = 6048;

// Printf-style object names hashed as the engine hashes names.
constexpr uint32_t (*kNameHash)(const char*, ...) = &FEHashFormat;

} // namespace

// ---- screen

LBScoreSlot::LBScoreSlot(FEObject* first, FEObject* second, FEObject* third)
    : ArraySlot(first), mCells{first, second, third} {}

void LBScoreSlot::Update(ArrayDatum* item, bool selected, FEObject* cursor) {
    ArraySlot::Update(item, selected, cursor);
    auto* datum = static_cast<LBScoreDatum*>(item);
    for (int c = 0; c < 3; ++c)
        FEPrintfObject(mCells[c], "{0:s}", datum ? datum->texts[c] : "");
}

FeOnlineLeaderboard::FeOnlineLeaderboard(const ScreenConstructorData& data)
    : ArrayScrollerMenu(data, 1, kLines, true, false, true) {
    for (int line = 1; line <= kLines; ++line) {
        FEObject* cells[3];
        for (int c = 0; c < 3; ++c)
            cells[c] = FEngFindObject(data.packageName, kNameHash("COLUMN_%d_DATA_%d", c + 2, line));
        if (cells[0] != nullptr && cells[1] != nullptr && cells[2] != nullptr)
            AddSlot(new LBScoreSlot(cells[0], cells[1], cells[2]));
    }
    gScreen = this;
}

FeOnlineLeaderboard::~FeOnlineLeaderboard() {
    if (gScreen == this) gScreen = nullptr;
}

FeOnlineLeaderboard* FeOnlineLeaderboard::Get() {
    return gScreen;
}

uint32_t FeOnlineLeaderboard::ScopeLabel(int scope) {
    switch (scope) {
    case 2:
        return 0xE29A380Bu;
    case 4:
        return 0x62796849u;
    case 8:
        return 0xE2835B54u;
    case 16:
        return 0xC7DB61C3u;
    case 32:
        return 0x9B2D7481u;
    case 64:
        return 0x6721A5CEu;
    default:
        return 0x24FCE220u;
    }
}

uint32_t FeOnlineLeaderboard::ViewLabel(int view) {
    return view == 0 ? 0x974BE33Bu : 0xAF297461u;
}

uint32_t FeOnlineLeaderboard::DisciplineLabel(int discipline) {
    static constexpr uint32_t kLabels[5] = {0x76480989u, 0xD25059BBu, 0xF6C84642u, 0xF80AB307u, 0x2719CADAu};
    return discipline >= 1 && discipline <= 5 ? kLabels[discipline - 1] : 0x881F8EFAu;
}

void FeOnlineLeaderboard::Print(uint32_t object, uint32_t languageHash) {
    FEngSetLanguageHash(FEngFindObject(Package(), object), languageHash);
}

void FeOnlineLeaderboard::PrintFilterLabels() {
    Print(kScopeLabel, ScopeLabel(mScope));
    Print(kViewLabel, ViewLabel(mView));
}

void FeOnlineLeaderboard::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                              FEPackage* package) {
    ArrayScrollerMenu::NotificationMessage(message, object, controllerMask, package);
    if (message == kRequestAgain && gBoard != nullptr) gBoard->RequestRows();
}

// ---- flow

FELeaderboardStateManager::FELeaderboardStateManager(FEStateManager* parent, int entry)
    : FEStateManager(parent) {
    SetEntryValue(entry);
    gBoard = this;
}

FELeaderboardStateManager::~FELeaderboardStateManager() {
    if (gBoard == this) gBoard = nullptr;
}

void FELeaderboardStateManager::Start() {
    SwitchToPackage(FeOnlineLeaderboard::kPackage, 2);
}

void FELeaderboardStateManager::OnBack() {
    mCommand.reset();
    FEPlayEventSound(kSoundBack);
    ReturnToParent(false);
}

void FELeaderboardStateManager::OnButtonSelected(uint32_t) {
    switch (GetSubState()) {
    case 6:
        SetSubState(0);
        break;
    case 3:
    case 5:
        OnBack();
        break;
    default:
        break;
    }
}

const std::vector<uint32_t>* FELeaderboardStateManager::CurrentRaces() const {
    if (mDay < 0 || size_t(mDay) >= mDays.size()) return nullptr;
    const LBRaceDay& day = mDays[size_t(mDay)];
    return mEvent >= 0 && size_t(mEvent) < day.events.size() ? &day.events[size_t(mEvent)] : nullptr;
}

void FELeaderboardStateManager::PrintPageText() {
    FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get();
    if (screen == nullptr) return;
    screen->Print(FeOnlineLeaderboard::kPageText, kPageTextHash);
    FEObject* gate = FEngFindObject(screen->Package(), kPageGate);
    const uint32_t show = FEHashUpper("SHOW");
    if (FEngIsScriptCurrent(gate, show) && !FEngIsScriptRunning(gate, show))
        RequestRows();
    else
        FEngSetScript(gate, show, true);
}

void FELeaderboardStateManager::RequestRows() {
    FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get();
    if (screen != nullptr) {
        screen->ClearData();
        FEngSetScript(FEngFindObject(screen->Package(), kRowsMark), FEHashUpper("HIDE"), true);
    }
    mCommand.reset();
    SetSubState(2);
    const int scope = screen ? screen->mScope : 16;
    const int view = screen ? screen->mView : 0;
    if (IsDisciplineBoard()) {
        mCommand = std::make_unique<DALOnlineStats::GetHubLeaderboardDataCommand>(mDiscipline, scope, view,
                                                                                  &OnRowsDone, this);
    } else {
        const std::vector<uint32_t>* races = CurrentRaces();
        const uint32_t hub = mDay >= 0 && size_t(mDay) < mDays.size() ? mDays[size_t(mDay)].hubKey : 0;
        // Every race of the event asks for as many rows as it has races.
        const int rows = mRace == kAllRaces ? int(races ? races->size() : 0) : 1;
        mCommand = std::make_unique<DALOnlineStats::GetHubLeaderboardDataCommand>(hub, mEvent, scope, view,
                                                                                  rows, &OnRowsDone, this);
    }
    ++mRequests;
    mCommand->Execute();
}

void FELeaderboardStateManager::OnRowsDone(void* context, DALOnlineStats::StatsCommand* command) {
    auto* self = static_cast<FELeaderboardStateManager*>(context);
    if (self == nullptr || command != self->mCommand.get()) return;
    self->OnRowsAnswered(command->GetState() != DALOnlineStats::kStateFailed);
}

void FELeaderboardStateManager::OnRowsAnswered(bool succeeded) {
    if (!succeeded) {
        ShowSubState(3);
        return;
    }
    SetSubState(0);
    if (FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get()) screen->ArrayScroller::Refresh();
    // The discipline board's first visit shows its notice once.
    if (IsDisciplineBoard() && FEScreenInt(kFirstVisit, -1, 0) == 0) {
        ScreenDataAccess().SetInt(kFirstVisit, 1, -1, -1, -1);
        ShowSubState(6);
    }
}

void FELeaderboardStateManager::PrintRaceLabels() {
    FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get();
    if (screen == nullptr) return;
    const std::vector<uint32_t>* races = CurrentRaces();
    if (mRace != kAllRaces && races != nullptr && size_t(mRace) < races->size()) {
        screen->mRaceKey = (*races)[size_t(mRace)];
        screen->Print(FeOnlineLeaderboard::kSubtitle, uint32_t(FEScreenInt(3047, int(screen->mRaceKey), 0)));
        return;
    }
    screen->Print(FeOnlineLeaderboard::kSubtitle, kAllRacesText);
    screen->mRaceKey = 0;
    FEngSetScript(FEngFindObject(screen->Package(), kRaceMark), FEHashUpper("HIDE"), true);
}

void FELeaderboardStateManager::PrintTitle() {
    FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get();
    if (screen == nullptr || mDay < 0 || size_t(mDay) >= mDays.size()) return;
    screen->Print(FeOnlineLeaderboard::kTitle,
                  LeaderboardRaceDaysService::Get().EventTitle(mDays[size_t(mDay)], mEvent));
}

void FELeaderboardStateManager::StepRace(int step) {
    const std::vector<uint32_t>* races = CurrentRaces();
    const int n = races ? int(races->size()) : 0;
    if (n == 0) return;
    if (step > 0)
        mRace = mRace == kAllRaces ? 0 : mRace + 1 >= n ? kAllRaces : mRace + 1;
    else
        mRace = mRace == kAllRaces ? n - 1 : mRace == 0 ? kAllRaces : mRace - 1;
    PrintRaceLabels();
    PrintPageText();
}

void FELeaderboardStateManager::StepEvent(int step) {
    // Every event of every race day in order: a step crosses into the next
    // or previous race day and wraps around the list of race days.
    std::vector<std::pair<int, int>> order;
    int at = -1;
    for (size_t d = 0; d < mDays.size(); ++d)
        for (size_t e = 0; e < mDays[d].events.size(); ++e) {
            if (int(d) == mDay && int(e) == mEvent) at = int(order.size());
            order.push_back({int(d), int(e)});
        }
    if (order.empty()) return;
    const int n = int(order.size());
    if (at < 0) at = step > 0 ? -1 : 0;
    LeaderboardRaceDays& lists = LeaderboardRaceDaysService::Get();
    // Events that fail the test are passed over, for at most one round.
    for (int tries = 0; tries < n; ++tries) {
        at = ((at + step) % n + n) % n;
        mDay = order[size_t(at)].first;
        mEvent = order[size_t(at)].second;
        if (lists.EventPasses(mDays[size_t(mDay)], mEvent)) break;
    }
    mRace = kAllRaces;
    PrintPageText();
    PrintTitle();
    PrintRaceLabels();
}

void FELeaderboardStateManager::OnButtonPressed0() {
    if (!Acts()) return;
    FEPlayEventSound(kSoundLeft);
    if (!IsDisciplineBoard()) StepRace(-1);
}

void FELeaderboardStateManager::OnButtonPressed1() {
    if (!Acts()) return;
    FEPlayEventSound(kSoundRight);
    if (!IsDisciplineBoard()) StepRace(+1);
}

void FELeaderboardStateManager::OnButtonPressed4() {
    if (!Acts()) return;
    FEPlayEventSound(kSoundShortcut);
    FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get();
    if (screen == nullptr) return;
    screen->mView = screen->mView == 0 ? 2 : 0;
    if (screen->mView == 2 && screen->mScope == 1) screen->mScope = 2;
    screen->PrintFilterLabels();
    PrintPageText();
}

void FELeaderboardStateManager::OnButtonPressed5() {
    if (!Acts()) return;
    FEPlayEventSound(kSoundShortcut);
    FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get();
    if (screen == nullptr) return;
    int& s = screen->mScope;
    s = s == 2 ? 4 : s == 4 ? 16 : s == 16 ? (screen->mView == 2 ? 2 : 1) : 2;
    screen->PrintFilterLabels();
    PrintPageText();
}

void FELeaderboardStateManager::OnLeftTriggerPressed() {
    if (!Acts()) return;
    FEPlayEventSound(kSoundLeftTrigger);
    if (!IsDisciplineBoard()) {
        StepEvent(-1);
        return;
    }
    mDiscipline = mDiscipline <= 1 ? 5 : mDiscipline - 1;
    if (FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get()) {
        screen->Print(FeOnlineLeaderboard::kTitle, FeOnlineLeaderboard::DisciplineLabel(mDiscipline));
        screen->Print(FeOnlineLeaderboard::kBoardTitle, FeOnlineLeaderboard::DisciplineLabel(mDiscipline));
    }
    PrintPageText();
}

void FELeaderboardStateManager::OnRightTriggerPressed() {
    if (!Acts()) return;
    FEPlayEventSound(kSoundRightTrigger);
    if (!IsDisciplineBoard()) {
        StepEvent(+1);
        return;
    }
    mDiscipline = mDiscipline >= 5 ? 1 : mDiscipline + 1;
    if (FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get()) {
        screen->Print(FeOnlineLeaderboard::kTitle, FeOnlineLeaderboard::DisciplineLabel(mDiscipline));
        screen->Print(FeOnlineLeaderboard::kBoardTitle, FeOnlineLeaderboard::DisciplineLabel(mDiscipline));
    }
    PrintPageText();
}

void FELeaderboardStateManager::OnActivate() {
    if (GetSubState() != 2) return;
    FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get();
    if (screen == nullptr) return;
    if (IsDisciplineBoard()) {
        screen->mDisciplineBoard = true;
        if (cFEng* eng = cFEng::Get()) eng->QueuePackageMessage(0x1EA8E551u, screen->Package(), nullptr);
        screen->Print(0x6FBADA12u, 0x01566439u);
        screen->Print(FeOnlineLeaderboard::kTitle, FeOnlineLeaderboard::DisciplineLabel(mDiscipline));
        screen->Print(FeOnlineLeaderboard::kBoardTitle, FeOnlineLeaderboard::DisciplineLabel(mDiscipline));
    } else {
        LeaderboardRaceDaysService::Get().Build(mDays);
        mDay = 0;
        mEvent = 0;
        mRace = kAllRaces;
        if (!mDays.empty() && !mDays[0].events.empty() &&
            LeaderboardRaceDaysService::Get().EventPasses(mDays[0], 0)) {
            PrintTitle();
            PrintRaceLabels();
        } else {
            StepEvent(+1);
        }
    }
    const int entry = GetEntryValue();
    if (entry == 1 || entry == 3) {
        screen->Print(FEHashUpper("TITLE_DATA"), 0x00B86B06u);
        screen->mScopeText = true;
    } else if (entry == kDisciplineEntry) {
        screen->mModeText = 0x20BB9E62u;
    } else {
        screen->Print(FEHashUpper("TITLE_DATA"), 0xD9FEA200u);
    }
    PrintPageText();
}

void FELeaderboardStateManager::ShowState() {
    switch (GetSubState()) {
    case 3:
        FEShowDialogOK(GetLocalizedString(0x66F64597u));
        break;
    case 5:
        FEShowDialogOK(GetLocalizedString(0x9F3A7ADBu));
        break;
    case 6:
        FEShowDialogOK(GetLocalizedString(0xFF566EB8u));
        break;
    default:
        break;
    }
}

namespace {

MenuScreen* CreateLeaderboardScreen(const ScreenConstructorData& data) {
    return new FeOnlineLeaderboard(data);
}

FEStateManager* MakeLeaderboardFlow(const FEFlowRequest& request) {
    return new FELeaderboardStateManager(request.parent, request.entryValue);
}

} // namespace

void RegisterLeaderboard() {
    RegisterScreenFactory(FeOnlineLeaderboard::kPackage, &CreateLeaderboardScreen);
    FEFlows::Register(FELeaderboardStateManager::kFlowName, &MakeLeaderboardFlow);
}

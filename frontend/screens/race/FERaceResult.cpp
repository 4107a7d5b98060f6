/*
 * Drives what follows a race as a state machine over mSubState. Start picks the package,
 * OnActivate prepares the screen that came up, and the button handlers move between the finishing
 * order and the statistics or leave with an exit state. A wrecked player instead passes through
 * the wrecked statistics to a dialog, which ShowState opens and OnButtonSelected answers. Update
 * runs the countdown beside all this and can end the flow online without any button.
 */
#include "frontend/screens/race/FERaceResult.h"

#include "frontend/dal/DALGameHubs.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/race/DALPostRace.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/race/FEEventMatchup.h"
#include "frontend/screens/race/FEPostRaceScreens.h"

#include "core/Hash.h"
#include "core/TickTime.h"
#include "game/main/StartupOptions.h"
#include "gameplay/AttribRead.h"

namespace {

using namespace FERaceResultStates;

constexpr DALDataId kDalWrecked = 1059;
constexpr DALDataId kDalSeveralPlayers = 3035;
constexpr DALDataId kDalOnline = 3036;
constexpr uint32_t kVersusText = 0xB2FF6DC3u;
constexpr uint32_t kCountdownCaption = 0xDD729F67u;
constexpr uint32_t kWreckedQuestion = 0xB6CEF0C3u;
constexpr uint32_t kWreckedNoticeText = 0x55241A56u;
constexpr uint32_t kHubSideAttribute = 0x53C36D25u;

// The current hub's side attribute: 2 puts the first racer of a pair on top.
int CurrentHubSide() {
    const GHub* hub = DALGameHubs::CurrentHub();
    return hub != nullptr ? GameplayAttrib::Read<int32_t>(hub, kHubSideAttribute) : 0;
}

} // namespace

FERaceResultStateManager::FERaceResultStateManager(FEStateManager* parent)
    : FEPostRaceStateManager(parent), mDamage(std::make_unique<DALCareerCommands::CarDamageInfoFromRace>(0)) {
    // The damage is read once, at construction, and OnAccept later uses its repair marker count.
    // On a boot straight to a race the command is not run and the object keeps its initial state.
    if (!TheBootToRace.active) ScreenDataAccess().ExecuteCommand(mDamage.get());
}

FERaceResultStateManager::~FERaceResultStateManager() = default;

// Asked of the data layer on each call and not stored, so the answer may change while the flow
// lives.
bool FERaceResultStateManager::Online() const {
    return FEScreenInt(kDalOnline) == 1;
}

// At 4000 ticks to the second, 4001 ticks left still let the player change screens and 4000 do
// not.
bool FERaceResultStateManager::CountdownClosing() const {
    return Online() && mCountdown <= TickTime::kTicksPerSecond;
}

void FERaceResultStateManager::Start() {
    FEPostRaceStateManager::Start();
    GetEventMatchupType type;
    if (ScreenDataAccess().ExecuteCommand(&type)) FEMatchupLayout::Set(type.mType);
    mWrecked = FEScreenInt(kDalWrecked, 0) == 1;
    mCountdown = kCountdownTicks;
    // A wrecked player gets the statistics package but still the kMatchup state; OnActivate's
    // kMatchup case tells the two apart by mWrecked and moves on to kWreckedStats.
    SwitchToPackage(mWrecked ? kStatsPackage : kMatchupPackage, kMatchup);
}

void FERaceResultStateManager::FillMatchupResults() {
    FEEventMatchup* screen = FEEventMatchup::Get();
    if (screen == nullptr) return;
    GetMatchupResults results;
    ScreenDataAccess().ExecuteCommand(&results);
    FillMatchupResults(screen, results, CurrentHubSide());
}

void FERaceResultStateManager::FillMatchupResults(FEEventMatchup* screen, const GetMatchupResults& results,
                                                  int hubSide) {
    FEngHideObject(screen->MenuScreen::GetPackageName(), 0x7119FDAAu);
    FEngHideObject(screen->MenuScreen::GetPackageName(), 0xFCEC9630u);
    screen->ClearData();
    const int layout = screen->GetLayout();
    const auto& rows = results.mRows;
    if (layout == FEMatchupLayout::kDouble) {
        // With side 2, rows 0 and 1 go to the upper and lower line; with any other side row 1 is
        // the upper one.
        const bool firstOnTop = hubSide == 2;
        const char* versus = GetLocalizedString(kVersusText);
        // With three rows the second pass starts at 2 and finds no partner, so that pair's
        // right-hand texts are left unset.
        for (size_t i = 0; i < rows.size(); i += 2) {
            auto* pair = new FEDoubleLineDatum();
            pair->SetText(FEDoubleLineDatum::kMiddle, versus);
            const DALPostRace::MatchupRow* a = rows[i];
            const DALPostRace::MatchupRow* b = i + 1 < rows.size() ? rows[i + 1] : nullptr;
            // A racer left over stands alone on the upper line.
            const DALPostRace::MatchupRow* upper = b == nullptr || firstOnTop ? a : b;
            const DALPostRace::MatchupRow* lower = b == nullptr ? nullptr : (firstOnTop ? b : a);
            pair->SetText(FEDoubleLineDatum::kLeftName, upper->name);
            pair->SetText(FEDoubleLineDatum::kLeftCar, upper->result);
            pair->leftHighlight = upper->side;
            pair->leftGrid = upper->orderIndex;
            if (lower != nullptr) {
                pair->SetText(FEDoubleLineDatum::kRightName, lower->name);
                pair->SetText(FEDoubleLineDatum::kRightCar, lower->result);
                pair->rightHighlight = lower->side;
                pair->rightGrid = lower->orderIndex;
            }
            screen->AddDatum(pair);
        }
    } else {
        int index = 0;
        for (const DALPostRace::MatchupRow* row : rows) {
            // A null row still takes a line, an empty one, so that later racers keep their
            // positions: in A, null, B the last has index 2.
            if (row == nullptr)
                screen->AddDatum(new FEMatchupLineDatum("", "", "", 0, index));
            else
                screen->AddDatum(
                    new FEMatchupLineDatum(row->place, row->name, row->result, row->side, index));
            ++index;
        }
    }
    if (layout == FEMatchupLayout::kDivided) {
        screen->SetTitle(results.mTitles[0], 0);
        screen->SetTitle(results.mTitles[1], 1);
        screen->SetLineCount(4, 0);
        screen->SetLineCount(4, 1);
    } else {
        screen->SetTitle(results.mTitles[0], 0);
        // Counts lines and not racers: in the paired layout five racers make three lines.
        screen->SetLineCount(screen->GetDatumCount(), 0);
    }
    screen->SetSelection(0, 0);
    screen->RefreshSlots();
}

void FERaceResultStateManager::ShowTimer(const char* package) {
    if (Online()) {
        FEPostRaceTimer::SetCaption(package, kCountdownCaption);
        FEPostRaceTimer::Show(package, true);
        // Printed at once, since Update prints only on frames where the online clock gives a
        // delta; until then the timer would lack the current value.
        PrintCountdown();
    } else {
        FEPostRaceTimer::Show(package, false);
    }
}

// Picks the package from the sub-state. In the dialogs and on the wrecked statistics there is no
// timer to print to, and nothing happens.
void FERaceResultStateManager::PrintCountdown() {
    const char* package =
        mSubState == kMatchup ? kMatchupPackage : (mSubState == kStats ? kStatsPackage : nullptr);
    if (package == nullptr) return;
    char text[TickTime::kDefaultTextSize];
    TickTime::Format(mCountdown, text);
    FEPostRaceTimer::Print(package, text);
}

void FERaceResultStateManager::OnActivate() {
    switch (mSubState) {
    case kMatchup:
        mScreenReady = true;
        // The statistics package is up here, not the match-up. Its main group and the pair are
        // hidden, the wrecked objects shown, and the new sub-state makes accept lead to the
        // dialog.
        if (mWrecked) {
            FePostRaceStats* stats = FePostRaceStats::Get();
            if (stats == nullptr) return;
            const char* package = stats->MenuScreen::GetPackageName();
            stats->SetMainGroupVisible(false);
            FEngShowObject(package, 0x7EEBB9B3u);
            FEngShowObject(package, 0x7C73CA77u);
            stats->ShowPair(false);
            // Two of these were already shown above; naming them again after ShowPair leaves them
            // visible whatever that call did.
            for (uint32_t shown : {0x00148C79u, 0x57699B2Bu, 0x3968B8F5u, 0x7EEBB9B3u, 0x7C73CA77u})
                FEngShowObject(package, shown);
            SetSubState(kWreckedStats);
            return;
        }
        FillMatchupResults();
        if (Online()) {
            ShowTimer(kMatchupPackage);
            if (FEObject* button = FEngFindObject(kMatchupPackage, 0x83C77238u))
                FEngSetScript(button, FEHashUpper("HIDE"), true);
            FEngHideObject(kMatchupPackage, 0x7C9A19C6u);
        } else {
            FEPostRaceTimer::Show(kMatchupPackage, false);
        }
        break;
    case kStats: {
        mScreenReady = true;
        // The toggles for changing player are hidden when the data layer reports no further
        // players.
        if (FEScreenInt(kDalSeveralPlayers) == 0)
            if (FePostRaceStats* stats = FePostRaceStats::Get()) stats->ShowToggles(false);
        ShowTimer(kStatsPackage);
        if (FePostRaceStats* stats = FePostRaceStats::Get()) stats->ShowPair(true);
        // Starts again with player 0 whenever the statistics come up, also after a visit to the
        // match-up.
        mStatsPlayer = 0;
        ShowStats(0);
        break;
    }
    default:
        break;
    }
}

void FERaceResultStateManager::Update() {
    float seconds = 0.0f;
    // Without a clock delta the countdown keeps its value, but the test for its end below still
    // runs. mHasLeft keeps the flow from leaving twice.
    if (DALOnlinePlayService::Get().ClockDelta(seconds)) {
        TickTime::CountDown(mCountdown, seconds);
        PrintCountdown();
    }
    if (Online() && !mHasLeft && mCountdown <= 0) LeaveWithState(FEPostRaceStates::kExitContinue);
}

void FERaceResultStateManager::OnAccept() {
    switch (mSubState) {
    case kMatchup:
        // Online the countdown alone continues from here, so accept is ignored. Accept also does
        // nothing on the ordinary statistics, which have no case.
        if (mWrecked || Online()) return;
        LeaveWithState(FEPostRaceStates::kExitContinue);
        FEPlayScreenSound(0xAFEF797Du);
        break;
    case kWreckedStats:
        // With at least one total repair marker the player may choose to restart; with none there
        // is only the notice.
        ShowSubState(mDamage->mTotalRepairMarkers != 0 ? kRestartQuestion : kWreckedNotice);
        FEPlayScreenSound(0xAFEF797Du);
        break;
    default:
        break;
    }
}

void FERaceResultStateManager::OnButtonPressed4() {
    // Refused in the countdown's last second, so a package switch is not begun just before the
    // flow leaves. OnBack keeps the same rule.
    if (mSubState != kMatchup || mWrecked || CountdownClosing()) return;
    GoForwardToPackage(kStatsPackage, kStats, 1);
    FEPlayScreenSound(0x423AE82Fu);
}

void FERaceResultStateManager::OnBack() {
    if (mSubState != kStats || CountdownClosing()) return;
    GoBackToPackage(kMatchupPackage, kMatchup, 1);
    FEPlayScreenSound(0x16E42CABu);
}

// Both triggers step to the next player in the same direction; they differ only in the sound. When
// GetNextPlayer returns the current player, nothing is redrawn or played.
void FERaceResultStateManager::SwitchStats(bool sound) {
    if (mSubState != kStats) return;
    const int next = GetNextPlayer(mStatsPlayer);
    if (next == mStatsPlayer) return;
    mStatsPlayer = next;
    ShowStats(next);
    if (sound) FEPlayScreenSound(0x414E5C69u);
}

void FERaceResultStateManager::ShowState() {
    // Only the two dialog states have something to open here; the others show their package's own
    // screen.
    if (mSubState == kRestartQuestion)
        FEShowDialogChoice(GetLocalizedString(kWreckedQuestion));
    else if (mSubState == kWreckedNotice)
        FEShowDialogOK(GetLocalizedString(kWreckedNoticeText));
}

void FERaceResultStateManager::OnButtonSelected(uint32_t button) {
    // Any button but the confirming one counts as quit. The notice has a single outcome, so its
    // button is not looked at.
    if (mSubState == kRestartQuestion)
        LeaveWithState(FEIsConfirmButton(button) ? FEPostRaceStates::kExitRestart
                                                 : FEPostRaceStates::kExitQuit);
    else if (mSubState == kWreckedNotice)
        LeaveWithState(FEPostRaceStates::kExitQuit);
}

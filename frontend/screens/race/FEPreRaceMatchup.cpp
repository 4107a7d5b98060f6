/*
 * Puts the racers on screen before a race and closes that screen again. EnterPreRaceMatchup
 * decides whether it appears at all; Start then reads the race and asks for the package,
 * OnActivate fills the table and, online, stamps the start of the countdown, and Tick or OnAccept
 * ends the flow through Leave. The member FillTable gathers the data into plain entries and a
 * context, and the static one lays them out without reading race state itself. Start has to come
 * before OnActivate, because the table uses the racer count that Start stores.
 */
#include "frontend/screens/race/FEPreRaceMatchup.h"

#include "frontend/dal/DALGameHubs.h"
#include "frontend/dal/DALOpponent.h"
#include "frontend/dal/race/DALPostRace.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/hud/HudData.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/race/FEEventMatchup.h"
#include "frontend/screens/race/FEPostRaceScreens.h"

#include "core/Hash.h"
#include "core/TickTime.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"

#include <cmath>
#include <cstdio>

namespace {

// Set by the constructor and cleared by the destructor of the same flow; a flow created later
// simply takes the pointer over.
FEPreRaceMatchupStateManager* gLive = nullptr;
FEPreRaceMatchupStateManager::Clock gClock = nullptr;

constexpr DALDataId kDalEventCounter = 3012;
constexpr DALDataId kDalRaceRounds = 3007;
constexpr DALDataId kDalOnline = 3036;
constexpr uint32_t kCarText = 0x7AF91F86u;
constexpr uint32_t kVersusText = 0xB2FF6DC3u;
constexpr uint32_t kHubSideAttribute = 0x53C36D25u;

// The countdown's start stamp and Tick's later readings both come from here, so a replaced clock
// drives the whole countdown.
int32_t Now() {
    return gClock != nullptr ? gClock() : Sim::GetTickTime();
}

// Without a current hub the answer is 0, which the table treats like any value other than 2: the
// second racer of a pair goes on the left.
int CurrentHubSide() {
    const GHub* hub = DALGameHubs::CurrentHub();
    return hub != nullptr ? GameplayAttrib::Read<int32_t>(hub, kHubSideAttribute) : 0;
}

void PostToGameplay(UCrc32 kind) {
    Hermes::PostMessage(kind, Hermes::Ports::kGameplay, nullptr, 0);
}

// The music hears which front-end screen is up.
void SendScreenWayreave() {
    // The 16 added to the header's size is the payload, four words of 4 bytes, so a change to the
    // array needs the same change in the size.
    struct {
        Hermes::Message header;
        int32_t payload[4];
    } message{Hermes::Message(Hermes::Kinds::kMControlWayreave, sizeof(Hermes::Message) + 16), {0, 0, 1, 0}};
    message.header.Send(Hermes::Ports::kFrontendScreen);
}

} // namespace

void FEPreRaceMatchupStateManager::SetClock(Clock clock) {
    gClock = clock;
}

FEPreRaceMatchupStateManager::FEPreRaceMatchupStateManager(FEStateManager* parent) : FEStateManager(parent) {
    // Read once here: the buttons, the countdown and accept all follow this value for the life of
    // the flow.
    mOnline = FEScreenInt(kDalOnline) != 0;
    gLive = this;
}

FEPreRaceMatchupStateManager::~FEPreRaceMatchupStateManager() {
    // A newer flow may already have taken the pointer; the test keeps this destructor from
    // clearing that one's entry.
    if (gLive == this) gLive = nullptr;
}

FEPreRaceMatchupStateManager* FEPreRaceMatchupStateManager::Live() {
    return gLive;
}

// Runs its body once, since mLeft turns a second call away. The return target and the activity are
// set before ProcessTransitions, which is what acts on them.
void FEPreRaceMatchupStateManager::Leave() {
    if (mLeft) return;
    mLeft = true;
    mReturnTarget = mParent;
    mActivity = FEStateActivity_Leaving;
    ProcessTransitions();
}

void FEPreRaceMatchupStateManager::Start() {
    GRaceStatus* race = GRaceStatus::Get();
    GRaceParameters* parameters = race != nullptr ? race->GetRaceParameters() : nullptr;
    // Without race parameters there is nothing to show: the flow takes the same leaving state as
    // Leave, but does not process the transition itself and never asks for the package.
    if (parameters == nullptr) {
        mLeft = true;
        mReturnTarget = mParent;
        mActivity = FEStateActivity_Leaving;
        return;
    }
    GetEventMatchupType type;
    // The layout is set before the package switch so that it is in force when the screen comes up.
    // If the command fails, the layout set earlier stays.
    if (ScreenDataAccess().ExecuteCommand(&type)) FEMatchupLayout::Set(type.mType);
    mRaceKind = RaceTypeToRaceKind(parameters->GetRaceType());
    mRacerCount = race->GetRacerCount();
    SwitchToPackage(kPackage, 0);
}

void FEPreRaceMatchupStateManager::OnActivate() {
    ELoadingScreenOff::Post(10);
    SendScreenWayreave();
    FillTable();
    // This button is hidden in both modes; the two objects after it are shown offline only, where
    // accept does something.
    if (FEObject* button2 = FEngFindObject(kPackage, 0x109EAA06u)) {
        FEngSetScript(button2, FEHashUpper("HIDE"), true);
        FEngSetVisible(button2, false);
    }
    if (FEObject* button0 = FEngFindObject(kPackage, 0x83C77238u))
        FEngSetScript(button0, FEHashUpper(mOnline ? "HIDE" : "SHOW"), true);
    if (FEObject* button0 = FEngFindObject(kPackage, 0x7C9A19C6u)) FEngSetVisible(button0, !mOnline);
    if (mOnline) {
        mCountdownStart = Now();
        // 0 and kNoCountdown both mean "no countdown" to IsCountingDown, so neither may serve as a
        // start time. A clock reading of 0 becomes 1, a difference of one tick.
        if (mCountdownStart == 0 || mCountdownStart == kNoCountdown) mCountdownStart = 1;
        FEPostRaceTimer::Show(kPackage, true);
        FEPostRaceTimer::SetCaption(kPackage, 0xDD729F67u);
    } else {
        FEPostRaceTimer::Show(kPackage, false);
    }
}

void FEPreRaceMatchupStateManager::FillTable() {
    FEEventMatchup* screen = FEEventMatchup::Get();
    if (screen == nullptr) return;
    DALRacerCommands::PreRaceMatchupInfo info(screen->GetLayout());
    ScreenDataAccess().ExecuteCommand(&info);
    // Entry holds its texts as bare pointers, so info stays in scope until the table is filled.
    // The braces below follow the order of Entry's fields.
    Entry entries[DALRacerCommands::PreRaceMatchupInfo::kEntries];
    for (int i = 0; i < DALRacerCommands::PreRaceMatchupInfo::kEntries; ++i)
        entries[i] = {info.GetName(i), info.GetCarName(i), info.GetRating(i),
                      info.IsValid(i), info.IsPlayer(i),   info.GetSide(i)};
    TableContext context;
    context.racerCount = mRacerCount;
    context.eventCounter = FEScreenInt(kDalEventCounter);
    context.rounds = FEScreenInt(kDalRaceRounds);
    context.hubSide = CurrentHubSide();
    FillTable(*screen, entries, context);
}

void FEPreRaceMatchupStateManager::FillTable(FEEventMatchup& screen, const Entry (&entries)[8],
                                             const TableContext& context) {
    constexpr int kEntries = 8;
    const int layout = screen.GetLayout();
    screen.ClearData();
    // One buffer serves all the car texts and is overwritten by the next call, so a pointer
    // returned by carText is good only until then.
    char car[56];
    auto carText = [&car](const Entry& e) {
        FELocalizedSprintf(car, kCarText, e.carName, e.rating);
        return car;
    };
    if (layout == FEMatchupLayout::kDouble) {
        // With side 2, entries 0 and 1 stand left and right; with any other side entry 1 is on the
        // left and entry 0 on the right.
        const bool firstLeft = context.hubSide == 2;
        const char* versus = GetLocalizedString(kVersusText);
        int i = 0;
        // Stops at the first pair that is not complete. With five valid entries it makes pairs 0-1
        // and 2-3 and ends with i at 4, the racer left over; with eight it ends at 8, which the
        // range test below keeps from being read.
        for (; i + 1 < kEntries && entries[i].valid && entries[i + 1].valid; i += 2) {
            const Entry& left = entries[firstLeft ? i : i + 1];
            const Entry& right = entries[firstLeft ? i + 1 : i];
            auto* pair = new FEDoubleLineDatum();
            pair->SetText(FEDoubleLineDatum::kLeftName, left.name);
            pair->SetText(FEDoubleLineDatum::kLeftCar, carText(left));
            pair->SetText(FEDoubleLineDatum::kMiddle, versus);
            pair->SetText(FEDoubleLineDatum::kRightName, right.name);
            pair->SetText(FEDoubleLineDatum::kRightCar, carText(right));
            pair->leftHighlight = left.side;
            pair->rightHighlight = right.side;
            screen.AddDatum(pair);
        }
        // A racer without a partner stands alone on the left.
        if (i < kEntries && entries[i].valid) {
            auto* alone = new FEDoubleLineDatum();
            alone->SetText(FEDoubleLineDatum::kLeftName, entries[i].name);
            alone->SetText(FEDoubleLineDatum::kLeftCar, carText(entries[i]));
            alone->leftHighlight = entries[i].side;
            screen.AddDatum(alone);
            // The highlight position counts from one: the racer left over at index 4 gives 5.
            if (entries[i].player) screen.ShowPlayerHighlight(i + 1);
        }
        char title[96];
        // The counter starts at zero, so a counter of 0 with 3 rounds is shown as 1 and 3.
        FELocalizedSprintf(title, 0xC314B4EEu, context.eventCounter + 1, context.rounds);
        screen.SetTitle(title, 0);
        screen.SetLineCount(screen.GetDatumCount(), 0);
    } else {
        // The entries array holds eight, so a larger racer count is cut to that. These layouts go
        // by the count and do not look at the valid flag.
        const int count = context.racerCount < kEntries ? context.racerCount : kEntries;
        for (int i = 0; i < count; ++i) {
            screen.AddDatum(
                new FEMatchupLineDatum("", entries[i].name, carText(entries[i]), entries[i].side, i));
            if (layout == FEMatchupLayout::kDivided && entries[i].player) screen.ShowPlayerHighlight(i + 1);
        }
        if (layout == FEMatchupLayout::kDivided) {
            screen.SetTitle(GetLocalizedString(0xBCA0A23Du), 0);
            screen.SetTitle(GetLocalizedString(0x311D133Eu), 1);
            // Two groups of four lines, room for the eight entries.
            screen.SetLineCount(4, 0);
            screen.SetLineCount(4, 1);
        } else {
            screen.SetTitle(GetLocalizedString(0xB458072Bu), 0);
            screen.SetLineCount(context.racerCount, 0);
        }
    }
    screen.SetSelection(0, 0);
    screen.RefreshSlots();
}

void FEPreRaceMatchupStateManager::Tick() {
    if (IsCountingDown()) {
        // Worked out anew from the start stamp, so frame times add up no error. 6000 ticks after
        // the start, 1.5 s have gone and 3.5 s remain, which goes to Format as 14000 ticks.
        float remaining = kCountdownSeconds - float(Now() - mCountdownStart) * TickTime::kSecondsPerTick;
        if (!(remaining > 0.0f)) remaining = 0.0f;
        char text[TickTime::kDefaultTextSize];
        TickTime::Format(int32_t(std::lround(remaining * float(TickTime::kTicksPerSecond))), text);
        FEPostRaceTimer::Print(kPackage, text);
        if (remaining <= 0.0f) {
            // The countdown is switched off before leaving, so later ticks neither print the zero
            // again nor call Leave again.
            mCountdownStart = kNoCountdown;
            if (mOnline) Leave();
        }
    }
    FEStateManager::Tick();
}

void FEPreRaceMatchupStateManager::OnAccept() {
    if (!mOnline) Leave();
}

// --- the pre-race event ------------------------------------------------------

void EnterPreRaceMatchup() {
    GRaceStatus* race = GRaceStatus::Get();
    GRaceParameters* parameters = race != nullptr ? race->GetRaceParameters() : nullptr;
    GOpponentManager* opponents = GOpponentManager::Get();
    // The null test comes first because the tests after it read the parameters. A missing opponent
    // manager does not skip the screen.
    if (parameters == nullptr || parameters->IsPracticeMode() || parameters->IsFlag8CB01ABF() ||
        (opponents != nullptr && opponents->AreAIOpponentsEnabled())) {
        PostToGameplay(Hermes::Kinds::kMNotifyExitMatchup);
        PostToGameplay(Hermes::Kinds::kMNotifyHudLoaded);
        return;
    }
    for (IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL); player != nullptr;
         player = IPlayer::Next(player, PLAYER_LOCAL))
        if (IInputPlayer* input = HudData::Face<IInputPlayer>(player->GetSimable()))
            input->SetInputDisabled(true);
    ESetShouldDeleteHuds::Post(1);
    if (FEManager* root = FEManager::Get()) root->ShowPreRaceMatchup();
}

// The hub flow's arrival steps: what the hub shows when the player comes
// into it (most of all back from a race) before the menu opens, the reward
// choices and their redemption, the repairs, the progress screen and the
// score bar's figures.
#include "frontend/screens/career/FEHubFlow.h"
#include "frontend/screens/career/FEHubRewardScreens.h"

#include "frontend/dal/DALEvent.h"
#include "frontend/dal/DALHub.h"
#include "frontend/dal/DALOnline.h"
#include "frontend/dal/DALRewards.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/FEShellServices.h"

#include "core/Hash.h"
#include "core/Random.h"

#include <algorithm>

namespace {

using namespace FEHubStates;

// Ids of the values read through DalInt. Several need arguments: kDalPending takes one of the
// kPending numbers, the free repair counters take the player, kDalCarDamage takes car then player,
// and kDalRepairCost takes the car alone.
constexpr DALDataId kDalPending = 16000, kDalFirstArrival = 14030, kDalWinCash = 14014,
                    kDalDominationCash = 14013, kDalCash = 6005, kDalFreeRepairs = 6017,
                    kDalFreeTotalRepairs = 6018, kDalCarDamage = 6021, kDalRepairCost = 6022,
                    kDalHubCar = 6002, kDalCareerBest = 14031;
// First argument of kDalPending. The same numbers go to ClearPendingRewards: a marker block of
// kind 0 or 1 is cleared as kind + 1, so 1 or 2, and the reward car as 3.
constexpr int kPendingWon = 1, kPendingDominated = 2, kPendingCar = 3;
constexpr int kAcceptCode = 12;

constexpr uint32_t kWonLeaveText = 0x109FBF38u, kDominatedLeaveText = 0x58C610E4u,
                   kLeaveButtons[2] = {0x263A6E19u, 0x8E323261u};
constexpr uint32_t kRankWaitText = 0x54C50F0Au, kRankWaitButton = 0x136AD633u;
constexpr uint32_t kRepairTwoPlayerTitle = 0x92CA055Du, kRepairSubtitle = 0xA59D8F56u,
                   kRepairTwoPlayerSubtitle = 0x7B070984u, kRepairTwoPlayerObject = 0xB56CC5D9u;

// The result starts at 0, so a query that writes nothing reads as none pending, no cash or no
// damage. Unused arguments go out as -1.
int DalInt(DALDataId id, int a = -1, int b = -1) {
    int value = 0;
    ScreenDataAccess().GetInt(id, &value, a, b, -1);
    return value;
}

FEHubRewardHooks& Hooks() {
    return FEHubRewardHooksService::Get();
}

// A zero hash and a failed lookup both give an empty string, so the formatting calls in
// BuildEventRows never receive a null pointer.
const char* TextOf(uint32_t hash) {
    const char* text = hash != 0 ? LookupLanguageString(hash) : nullptr;
    return text != nullptr ? text : "";
}

FEShellServices& Services() {
    return FEShellServicesService::Get();
}

unsigned Draw(unsigned n) {
    return RandomInt(n);
}

} // namespace

// Challenge and attribute outweigh normal: a hub with both mNormal and mChallenge set is
// NoWinGoal, not Career. Other is left for hubs with none of the three flags, and it is the one
// kind for which RefreshScoreDisplay looks up a record.
FEHubRewards::HubKind FEHubStateManager::KindOfHub() const {
    using FEHubRewards::HubKind;
    if (mNormal && !mChallenge && !mAttribute) return HubKind::Career;
    if (mChallenge || mAttribute) return HubKind::NoWinGoal;
    return HubKind::Other;
}

// Picks one arrival step per call. A finished step goes to kNextStep, OnSubStateChanged calls this
// again, and the pending counts are read afresh. With a win and a domination both pending, the
// order is the won screen, the dominated screen, the win's markers, then the domination's markers
// once the win's count reads 0. The order of the branches is therefore the order the player sees.
void FEHubStateManager::ShowNextHubStep() {
    const int won = DalInt(kDalPending, kPendingWon);
    const int dominated = DalInt(kDalPending, kPendingDominated);
    const int car = DalInt(kDalPending, kPendingCar);
    const bool firstArrival = DalInt(kDalFirstArrival) != 0;
    // Runs on each pass that has no win or domination pending, so possibly more than once per
    // arrival. While either count is above 0 the vault is kept for the marker steps still to come.
    if (won <= 0 && dominated <= 0) Hooks().ReleaseAttributeVault();
    // The mode has to be stored before the package switch, because OnArrivalActivate reads
    // mDominateMode when the package comes up.
    auto dominateScreen = [&](int mode) {
        mDominateMode = mode;
        SwitchToPackage(FeFESdominate::kPackage, kDominateComingUp);
    };
    if (firstArrival && !mFirstVisitShown && mNormal) {
        mFirstVisitShown = true;
        dominateScreen(0);
    } else if (won > 0 && !mWonShown) {
        // The two flags do different jobs: mWonShown keeps the announcement from repeating on the
        // next pass, while mWonThisVisit later selects the leave question and is passed to the
        // score bar.
        mWonThisVisit = mWonShown = true;
        dominateScreen(1);
    } else if (dominated > 0 && !mDominatedShown) {
        mDominatedThisVisit = mDominatedShown = true;
        dominateScreen(2);
    } else if (won > 0 || dominated > 0) {
        // Reached only after each pending result has had its announcement. A win's markers come
        // before a domination's, and the 0 or 1 stored here becomes kind 1 or 2 in
        // OnArrivalActivate.
        mMarkerKind = won > 0 ? 0 : 1;
        SwitchToPackage("FEMarkerSelection.fng", kMarkersComingUp);
    } else if (car > 0) {
        SwitchToPackage("FE_SelectRewardCar.fng", kRewardCarComingUp);
    } else if (Hooks().IsHubCompleted()) {
        // A completed hub ends the flow here, ahead of the leave questions and without showing the
        // menu. OnExit then handles kExitComplete like an ordinary leave.
        mExitResult = kExitComplete;
        FinishFlow();
    } else if (mWonThisVisit && !mDominatedThisVisit && !mWonLeaveShown) {
        // After a win and a domination in the same visit this branch is skipped, and the player
        // gets just the domination's question. The flag is set first, so declining, which returns
        // to kNextStep, moves on instead of asking again.
        mWonLeaveShown = true;
        ShowSubState(kWonLeave);
    } else if (mDominatedThisVisit && !mDominatedLeaveShown) {
        mDominatedLeaveShown = true;
        ShowSubState(kDominatedLeave);
    } else if (!mOnline || mRankDialogShown || mLocalPlayers >= 2) {
        // The end of the arrival steps: OnActivate waits for kComingUp to build the menu. Offline
        // play, two local players and a rank wait already shown all come straight here.
        SwitchToPackage(kHubPackage, kComingUp);
    } else {
        mRankDialogShown = true;
        ShowSubState(kRankWait);
    }
}

// The activation of an arrival step's package; false for any other state.
bool FEHubStateManager::OnArrivalActivate() {
    // OnActivate asks this first and stops when it answers true. A step's content is filled in
    // here rather than in ShowNextHubStep, because its screen exists only once the package is
    // active.
    switch (mSubState) {
    case kDominateComingUp:
        SetSubState(kDominateShown);
        if (FeFESdominate* screen = FeFESdominate::Get()) {
            if (mDominateMode == 0)
                screen->ShowFirstVisit();
            else if (mDominateMode == 1)
                screen->ShowWon(DalInt(kDalWinCash));
            else
                screen->ShowDominated(DalInt(kDalDominationCash));
        }
        return true;
    case kMarkersComingUp:
        SetUpMarkerSelection(mMarkerKind == 0 ? 1 : 2);
        SetSubState(kMarkerChoice);
        return true;
    case kRewardCarComingUp:
        // The sub-state must be set before the set-up call. With no car to offer,
        // SetUpChallengeCarReward moves on to kNextStep itself, and setting kRewardCar afterwards
        // would undo that move.
        SetSubState(kRewardCar);
        SetUpChallengeCarReward();
        return true;
    case kRepairComingUp:
        SetUpRepairScreen();
        SetSubState(kRepair);
        return true;
    case kProgress:
        ShowHubProgress();
        return true;
    default:
        return false;
    }
}

// --- reward markers ------------------------------------------------------------

void FEHubStateManager::SetUpMarkerSelection(int kind) {
    // Here kind is 1 for a win and 2 for a domination, the numbering GetListOfRewards takes. The
    // block itself is built with 0 or 1, and RedeemSelectedMarker adds the 1 back.
    const int cash = DalInt(kind == 1 ? kDalWinCash : kDalDominationCash);
    DL_RW_GetListOfRewards list(kind);
    FEHubMarker entries[FEHubMarkerBlock::kPlaces];
    int count = 0;
    if (ScreenDataAccess().ExecuteCommand(&list)) {
        // The clamp protects the fixed entries array from a longer list. If the command fails,
        // count stays 0 and the block is still built, with its cash but no listed rewards.
        count = std::clamp(list.mCount, 0, FEHubMarkerBlock::kPlaces);
        for (int i = 0; i < count; ++i)
            entries[i] = {list.mEntries[i][0], list.mEntries[i][1], list.mEntries[i][2]};
    }
    int32_t hubCars[kModeSlots];
    for (int slot = 0; slot < kModeSlots; ++slot)
        hubCars[slot] = mCars[slot][0];
    // The block is kept in the flow, not just on the screen, because RedeemSelectedMarker later
    // reads the chosen marker and the cash from it. Draw is passed in as the source of random
    // numbers.
    mMarkerBlock = FEHubRewards::BuildMarkerBlock(kind == 1 ? 0 : 1, cash, entries, count, hubCars,
                                                  Hooks().GetPinnedMarker(), &Draw);
    if (FeMarkerSelectionScreen* screen = FeMarkerSelectionScreen::Get()) screen->Fill(mMarkerBlock);
}

// Pays out one place of the block built by SetUpMarkerSelection. A place outside the block, or one
// whose marker type is 0, pays nothing, and that includes the cash.
void FEHubStateManager::RedeemSelectedMarker(int place) {
    if (place < 0 || place >= FEHubMarkerBlock::kPlaces) return;
    const FEHubMarker& marker = mMarkerBlock.markers[place];
    if (marker.type == 0) return;
    Hooks().RedeemMarker(marker.type, marker.value, marker.extra, mMarkerBlock.kind + 1);
    if (mMarkerBlock.cash > 0) {
        ScreenDataAccess().AddInt(kDalCash, mMarkerBlock.cash, -1, -1, -1);
        DALOnlineCommands::SendRVarCareerWinnings winnings(mMarkerBlock.cash);
        ScreenDataAccess().ExecuteCommand(&winnings);
    }
    if (FeMarkerSelectionScreen* screen = FeMarkerSelectionScreen::Get()) screen->RedeemSelectedMarker(place);
    if (mMarkerBlock.kind == 0) {
        // Only a win's marker is pinned. Its picture is looked up by type, value and extra, and
        // stays 0 if the lookup writes nothing. SetUpMarkerSelection asks the hooks for the pinned
        // marker when it builds a block.
        int picture = 0;
        ScreenDataAccess().GetInt(16003, &picture, int(marker.type), int(marker.value), int(marker.extra));
        Hooks().SetPinnedMarker({marker.type, marker.value, marker.extra, place, uint32_t(picture)});
    }
}

// --- the challenge car -----------------------------------------------------------

void FEHubStateManager::SetUpChallengeCarReward() {
    using namespace FEHubRewards;
    // Everything is reset first, so that after an early return both cars are -1, which
    // OnItemChosen refuses to redeem.
    mRewardCars[0] = mRewardCars[1] = -1;
    mRewardSlots[0] = mRewardSlots[1] = -1;
    mRewardMode = 0;
    const int kind = Hooks().ChallengeCarKind();
    const int slot = ChallengeSlotOfKind(kind);
    if (kind < 0) {
        GoForwardToState(kNextStep);
        return;
    }
    // Without a car for the challenge's own mode, both places take the first filled slot below the
    // backup. Otherwise place 0 is the mode's car and place 1 the backup car. With slot 2 wanted
    // and no backup car, both places show slot 2.
    if (slot < 0 || mCars[slot][0] == -1) {
        for (int s = 0; s < kBackupSlot; ++s)
            if (mCars[s][0] != -1) {
                mRewardSlots[0] = mRewardSlots[1] = s;
                break;
            }
    } else {
        mRewardSlots[0] = slot;
        mRewardSlots[1] = mCars[kBackupSlot][0] != -1 ? kBackupSlot : slot;
    }
    if (mRewardSlots[0] < 0) {
        GoForwardToState(kNextStep);
        return;
    }
    for (int i = 0; i < 2; ++i)
        mRewardCars[i] = mCars[mRewardSlots[i]][0];
    // The display mode follows the challenge's slot, even when the cars came from the fallback
    // slot. OnItemChosen also hands it to RedeemMarker with the chosen car.
    mRewardMode = ChallengeDisplayMode(slot);
    if (FEHubChallengeCarRewardScreen* screen = FEHubChallengeCarRewardScreen::Get()) {
        for (int i = 0; i < 2; ++i) {
            auto* stats = new DALVehicleCommands::GetSliderStats(mRewardCars[i], mRewardMode);
            ScreenDataAccess().ExecuteCommand(stats);
            screen->SetCar(i, stats, mRewardCars[i],
                           Services().HubModeCarName(0, mRaceDaySelector, mRewardSlots[i]),
                           Hooks().ModeSlotLogo(0, mRaceDaySelector, mRewardSlots[i]));
        }
        screen->SetDisplayMode(mRewardMode);
        screen->Fill();
    }
}

// --- repairs ---------------------------------------------------------------------

void FEHubStateManager::SetUpRepairScreen() {
    // Rebuilds the rows from stored values each time. RepairHighlightedCar calls it again after a
    // repair, so damage, cash and the free repair counts on screen match what was just spent.
    const int player = mRepairPlayer;
    const int cash = DalInt(kDalCash);
    const int freeRepairs = DalInt(kDalFreeRepairs, player);
    const int freeTotalRepairs = DalInt(kDalFreeTotalRepairs, player);
    const bool career = mNormal && !mChallenge;
    mRepairRows.clear();
    int total = 0;
    for (int slot = 0; slot < kModeSlots; ++slot) {
        const int32_t car = mCars[slot][player];
        if (car == -1) continue;
        FEHubRepairRow row;
        row.car = car;
        row.carName = Services().HubModeCarName(player, mRaceDaySelector, slot);
        const int damage = DalInt(kDalCarDamage, car, player);
        // Damage outside 1 to 3 counts as undamaged, so a stored 4 gives class 0 and neither kind
        // of repair is offered.
        row.damageClass = damage >= 1 && damage <= 3 ? damage : 0;
        row.cost = career ? DalInt(kDalRepairCost, car) : 0;
        const bool damaged = row.damageClass != 0;
        row.cashRepairPossible = damaged && mNormal && cash >= row.cost;
        // Class 3 draws on the total repairs, classes 1 and 2 on the ordinary ones. A class 3 car
        // with two ordinary repairs left and no total repair gets no free repair.
        row.freeRepairPossible = damaged && (row.damageClass == 3 ? freeTotalRepairs : freeRepairs) > 0;
        total += row.cost;
        mRepairRows.push_back(row);
    }
    FeForcedCarRepairScreen* screen = FeForcedCarRepairScreen::Get();
    if (screen == nullptr) return;
    const bool two = mLocalPlayers >= 2;
    const uint32_t title = two ? kRepairTwoPlayerTitle : 0;
    // The two-player subtitles are consecutive values: player 0 gets 0x7B070984 and player 1 gets
    // 0x7B070985.
    const uint32_t subtitle = two ? kRepairTwoPlayerSubtitle + uint32_t(player) : kRepairSubtitle;
    screen->SetUp(mRepairRows, cash, total, freeRepairs, freeTotalRepairs, title, subtitle, !mNormal);
    if (!mNormal) {
        if (cFEng* feng = cFEng::Get())
            for (const char* message : {"HIDE_CASH_ELEMENTS", "DAMAGE_BAR_POS_2"})
                feng->QueuePackageMessage(FEHashUpper(message), FeForcedCarRepairScreen::kPackage, nullptr);
    }
    if (two)
        if (FEObject* object = FEngFindObject(FeForcedCarRepairScreen::kPackage, kRepairTwoPlayerObject))
            FEngSetScript(object, FEHashUpper("HIDE"), true);
    screen->Refresh();
}

// Payment 0 spends a free repair, any other value cash. The screen's highlight counts from 1, so
// highlight 1 is row 0, and a highlight of 0 becomes -1 and is ignored.
void FEHubStateManager::RepairHighlightedCar(int payment) {
    FeForcedCarRepairScreen* screen = FeForcedCarRepairScreen::Get();
    if (screen == nullptr) return;
    const int index = screen->GetHighlight() - 1;
    if (index < 0 || index >= int(mRepairRows.size())) return;
    // Copied, not referenced, because SetUpRepairScreen clears mRepairRows before this method
    // ends.
    const FEHubRepairRow row = mRepairRows[size_t(index)];
    const int player = mRepairPlayer;
    if (row.damageClass == 0) {
        Hooks().RestoreCarDamage(player);
        return;
    }
    if (!(payment == 0 ? row.freeRepairPossible : row.cashRepairPossible)) return;
    FEPlayEventSound(1);
    if (payment == 0) {
        ScreenDataAccess().AddInt(row.damageClass == 3 ? kDalFreeTotalRepairs : kDalFreeRepairs, -1, player,
                                  -1, -1);
    } else {
        ScreenDataAccess().AddInt(kDalCash, -row.cost, -1, -1, -1);
        DALOnlineCommands::SendRVarCareerRepairCosts costs(row.cost);
        ScreenDataAccess().ExecuteCommand(&costs);
    }
    // Zeroed before the displays and rows are refreshed, so the rebuilt row has class 0 and the
    // same damage cannot be charged twice.
    ScreenDataAccess().SetInt(kDalCarDamage, 0, row.car, player, -1);
    if (FEHubScreen* hub = FEHubScreen::Get()) {
        if (row.car == DalInt(kDalHubCar, player)) hub->UpdateDamageDisplay(0, player);
        if (mNormal) hub->ShowCash(DalInt(kDalCash));
    }
    Hooks().RestoreCarDamage(player);
    SetUpRepairScreen();
}

// --- progress and the score bar ----------------------------------------------------

void FEHubStateManager::ShowHubProgress() {
    // A stored online best of -1 means no record is known: the holder is hidden and 0 with an
    // empty name is passed on. The career best shown is never below the current score, so a stored
    // 12000 with a score of 15000 shows 15000.
    FEHubProgress* screen = FEHubProgress::Get();
    if (screen == nullptr) return;
    DALHubCommands::GetScoresAndConditions scores;
    ScreenDataAccess().ExecuteCommand(&scores);
    const int score = scores.mPoints[0];
    const bool holderKnown = mHubOnlineBest != -1;
    if (!holderKnown) screen->HideRecordHolder();
    const int best = std::max(DalInt(kDalCareerBest), score);
    screen->Show(score, scores.mWinPoints, scores.mDominationPoints, best, holderKnown ? mHubOnlineBest : 0,
                 holderKnown ? mHubHolder : "", mChallenge || mAttribute);
}

// Reads the score anew and derives the bar from the hub's kind. A record is used just for Other
// hubs: the player's own online score when online, else the larger of the career best and the
// hooks' target. The figures are stored even when the hub screen is absent.
void FEHubStateManager::RefreshScoreDisplay() {
    DALHubCommands::GetScoresAndConditions scores;
    ScreenDataAccess().ExecuteCommand(&scores);
    mScore = scores.mPoints[0];
    const FEHubRewards::HubKind kind = KindOfHub();
    int record = 0;
    if (kind == FEHubRewards::HubKind::Other)
        record = mOnline ? mOwnOnlineHubScore : std::max(DalInt(kDalCareerBest), Hooks().HubRecordTarget());
    mScoreBar = FEHubRewards::ScoreBarFor(kind, mScore, scores.mWinPoints, scores.mDominationPoints,
                                          mWonThisVisit, mDominatedThisVisit, record);
    if (FEHubScreen* hub = FEHubScreen::Get()) {
        hub->ShowCash(DalInt(kDalCash));
        hub->SetScoreBar(mScoreBar);
    }
}

// --- the event rows -------------------------------------------------------------------

std::vector<FEHubEventRow> FEHubStateManager::BuildEventRows() {
    constexpr uint32_t kPlaceholder = 0xB33CC978u, kNoHolder = 0x44885A91u;
    // Same limit of 256 as BuildEventLevel, so row i and menu item i stand for the same event.
    const int count = std::clamp(DalInt(14003), 0, 256);
    const bool onlineCustom = mOnline && !mNormal;
    std::vector<FEHubEventRow> rows(static_cast<size_t>(count));
    const char* placeholder = TextOf(kPlaceholder);
    for (int i = 0; i < count; ++i) {
        FEHubEventRow& row = rows[size_t(i)];
        // The loop index is the event's place in the hub, while id is its key. Most lookups below
        // take the id, but the length (3053) is asked by index.
        const int id = DalInt(14007, i);
        ScreenDataAccess().GetString(3067, row.description, FEHubEventRow::kTextSize, id, -1, -1);
        row.name = uint32_t(DalInt(3047, id));
        FEsprintf(row.length, "{0:d}", DalInt(3053, i));
        DALEventCommands::GetEventScoresRecordsInfo info{uint32_t(id)};
        ScreenDataAccess().ExecuteCommand(&info);
        row.ownBest = info.mPlayerValue;
        row.raced = info.mFound;
        row.points = int(info.mHubValue);
        row.place = Hooks().EventPlace(uint32_t(id));
        row.icon = uint32_t(DalInt(3058, id));
        row.onlineCustomHub = onlineCustom;
        if (onlineCustom) {
            row.best = 0;
            ScreenDataAccess().GetString(12019, row.bestHolder, FEHubEventRow::kTextSize, -1, -1, -1);
        } else {
            // A tie belongs to the player: own best 500 against a target of 500 keeps the
            // kNoHolder text, while a target of 600 shows 600 with the target's label.
            const bool target = info.mTargetValue > row.ownBest;
            row.best = std::max(row.ownBest, info.mTargetValue);
            FEsprintf(row.bestHolder, "{0:s}", TextOf(target ? info.mTargetLabel : kNoHolder));
        }
        FEsprintf(row.friendsBestScore, "{0:s}", placeholder);
        FEsprintf(row.worldBestScore, "{0:s}", placeholder);
    }
    if (mOnline && mLocalPlayers == 1) {
        ApplyRankAnswers();
        // The rank list and the rows can differ in length, so the loop stops at the shorter one.
        // Rows without an answer keep the placeholder texts set above.
        for (size_t i = 0; i < rows.size() && i < mEventRanks.size(); ++i) {
            const FEHubEventRanks& ranks = mEventRanks[i];
            FEHubEventRow& row = rows[i];
            if (ranks.friends) {
                FEsprintf(row.friendsBestScore, "{0:s}", ranks.friendsBestScore);
                FEsprintf(row.friendsBestName, "{0:s}", ranks.friendsBestName);
                // Outside normal hubs a friend's score replaces the best on a tie as well. For an
                // online custom hub the best so far is 0, so a friend's score of 0 or more takes
                // the line.
                if (!mNormal && ranks.friendsBest >= row.best) {
                    row.best = ranks.friendsBest;
                    FEsprintf(row.bestHolder, "{0:s}", ranks.friendsBestName);
                }
                row.ownOnlineScore = ranks.ownOnlineScore;
            }
            if (ranks.world) {
                FEsprintf(row.worldBestScore, "{0:s}", ranks.worldBestScore);
                FEsprintf(row.worldBestName, "{0:s}", ranks.worldBestName);
            }
        }
    }
    return rows;
}

// The compare panel is addressed by event index, the preview picture by the event's id.
void FEHubStateManager::FocusEvent(int eventIndex) {
    FEHubScreen* screen = FEHubScreen::Get();
    if (screen == nullptr) return;
    screen->ShowComparePanel(eventIndex);
    const int id = DalInt(14007, eventIndex);
    screen->ShowPreview(uint32_t(DalInt(3051, id)));
}

// OnSubStateChanged calls this on every move from kEventList to another sub-state, so the single
// transitions need not hide the panel themselves.
void FEHubStateManager::LeaveEventList() {
    if (FEHubScreen* screen = FEHubScreen::Get()) {
        screen->SetCompareShown(false);
        screen->HidePreviewImage();
    }
}

// The post-race flows' screen fills: rewards, statistics, standings and the
// practice result, each from its data-access command into the screen that
// is up (nothing when it is not).
#include "frontend/dal/race/DALPostRace.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/race/FEPostRace.h"
#include "frontend/screens/race/FEPostRaceScreens.h"

#include "core/Hash.h"

#include <algorithm>
#include <cstdio>

namespace {

// The flagged, several-players and hub ids repeat those in FEPostRace.cpp and must stay equal to
// them, or the fills and the flow would disagree about the kind of race.
constexpr DALDataId kDalFlaggedRace = 3027;
constexpr DALDataId kDalRewardsExtra = 3033;
constexpr DALDataId kDalSeveralPlayers = 3035;
constexpr DALDataId kDalHubTwoPlayers = 14024;

// A null text prints as an empty string, which also clears what the object showed before. The text
// is passed as an argument, so it is not itself read as a format.
void Print(const char* package, uint32_t object, const char* text) {
    FEPrintf(package, object, "{0:s}", text != nullptr ? text : "");
}

// An object the package lacks is skipped, so one fill can serve layouts that differ.
void PlayScript(const char* package, uint32_t object, const char* script) {
    if (FEObject* o = FEngFindObject(package, object)) FEngSetScript(o, FEHashUpper(script), true);
}

// As a screen queues a message for its own package.
void QueueToPackage(const char* package, uint32_t message) {
    if (cFEng* feng = cFEng::Get())
        feng->QueueMessage(message, package, reinterpret_cast<FEObject*>(intptr_t(-4)), 255);
}

void SetShown(const char* package, uint32_t object, bool show) {
    if (FEObject* o = FEngFindObject(package, object)) FEngSetVisible(o, show);
}

// The rewards panel's objects: one player's, then the two-player set (0:
// not shown there).
struct RewardObjects {
    // Both tables below fill these fields by position, so a field added or moved here must be
    // added or moved in each of them at the same place.
    uint32_t placeTitle, placeOfCount, labels[3], values[3], prize, score, name, labelA, timeA, labelB, timeB,
        difference, placeText, status;
};
constexpr RewardObjects kOnePlayer = {0x0FF1B053u,
                                      0xFD61FFFEu,
                                      {0x09C7DD52u, 0x09C7DD53u, 0x09C7DD54u},
                                      {0xB7650520u, 0x24BAD990u, 0x24BAD991u},
                                      0x27325BB8u,
                                      0x3358D38Fu,
                                      0x89F47245u,
                                      0x0651D825u,
                                      0x0651D826u,
                                      0x0651D828u,
                                      0x0651D827u,
                                      0x0651D829u,
                                      FEHashUpper("Position"),
                                      0x0651D824u};
// The 0 stands in the prize field: this panel has no prize object, and FillRewardsPanel tests for
// that before printing.
constexpr RewardObjects kTwoPlayer = {0x0FF1B054u,
                                      0xFD61FFFFu,
                                      {0x232529B1u, 0x421464FFu, 0xF5CFAB9Cu},
                                      {0x1D416890u, 0xB8D4447Au, 0x09327530u},
                                      0u,
                                      0x6CDBFFBFu,
                                      0xEB406FECu,
                                      0x465E1375u,
                                      0x467DC090u,
                                      0x9549C72Fu,
                                      0x9569744Au,
                                      0x18BCF466u,
                                      0x2344D6CCu,
                                      0x821DCE9Au};

} // namespace

void FEPostRaceStateManager::FillRewardsPanel(int player, bool two) {
    FEPostRaceRewards* screen = FEPostRaceRewards::Get();
    if (screen == nullptr) return;
    // The qualified call takes MenuScreen's own version of the method, without virtual dispatch.
    const char* package = screen->MenuScreen::GetPackageName();
    DL_PR_GetRewards rewards(player);
    // The command's texts are filled by this call, so nothing may be read from it earlier.
    ScreenDataAccess().ExecuteCommand(&rewards);
    const RewardObjects& o = two ? kTwoPlayer : kOnePlayer;
    Print(package, o.placeTitle, rewards.mPlaceName);
    Print(package, o.placeOfCount, rewards.mPlaceOfCount);
    for (int i = 0; i < 3; ++i) {
        Print(package, o.labels[i], rewards.mCounterLabels[i]);
        Print(package, o.values[i], rewards.mCounterValues[i]);
    }
    if (o.prize != 0) Print(package, o.prize, rewards.mPrize);
    Print(package, o.score, rewards.mTotalText);
    Print(package, o.name, rewards.mName);
    Print(package, o.labelA, rewards.mTimeLabel1);
    Print(package, o.timeA, rewards.mReferenceTime);
    Print(package, o.labelB, rewards.mTimeLabel2);
    Print(package, o.timeB, rewards.mResultTime);
    Print(package, o.difference, rewards.mDifference);
    Print(package, o.placeText, rewards.mPlaceLabel);
    Print(package, o.status, rewards.mStatus);
    // Runs after the texts are in place, and only when the command asks for the other format.
    if (rewards.mExtraFlag) screen->AlternateFormat();
}

// Chooses among three layouts: the flagged race with a single message, the two-player hub panel,
// and the one-player panel. The tests at the end apply to the last two, as the flagged race
// returns early.
void FEPostRaceStateManager::ShowRewards(int player) {
    FEPostRaceRewards* screen = FEPostRaceRewards::Get();
    if (screen == nullptr) return;
    if (FEScreenInt(kDalFlaggedRace) == 1) {
        screen->RunLayoutScripts(2);
        Print(screen->MenuScreen::GetPackageName(), 0xF6630882u, GetLocalizedString(0x8CDDF74Au));
        screen->ShowButton(2, false);
        return;
    }
    if (FEScreenInt(kDalHubTwoPlayers) != 0) {
        screen->RunLayoutScripts(1);
        FillRewardsPanel(player, true);
        screen->ShowButton(1, false);
    } else {
        FillRewardsPanel(player, false);
        // Uses the value taken when the flow was built, so losing the connection later does not
        // bring these buttons back.
        if (mOnlineAtStart) {
            screen->ShowButton(1, false);
            screen->ShowButton(2, false);
        }
    }
    if (FEScreenInt(kDalRewardsExtra) == 0) screen->HideExtra();
    // In the two-player hub CanSaveShadow is false by its own test, so button 2 is hidden there as
    // well as button 1.
    if (!CanSaveShadow()) screen->ShowButton(2, false);
}

// Only players 0 and 1 have statistics here; another index leaves the screen untouched.
void FEPostRaceStateManager::ShowStats(int player) {
    FePostRaceStats* screen = FePostRaceStats::Get();
    if (screen == nullptr || (player != 0 && player != 1)) return;
    const char* package = screen->MenuScreen::GetPackageName();
    DL_PR_GetStatsList stats(player);
    ScreenDataAccess().ExecuteCommand(&stats);
    Print(package, FePostRaceStats::kTitle, stats.mName);
    // The list is emptied first, because the same screen is filled again for another player and
    // the rows would otherwise pile up.
    screen->ClearData();
    screen->SetSelection(0, 0);
    for (uint32_t hidden : {0x00148C79u, 0x57699B2Bu, 0x3968B8F5u, 0x7EEBB9B3u, 0x323194FDu, 0x7C73CA77u})
        SetShown(package, hidden, false);
    // Each row carries three texts, and its index goes along as the datum's last argument.
    for (int r = 0; r < stats.GetRowCount(); ++r)
        screen->AddDatum(
            new StatDatum(stats.GetText(r, 0), stats.GetText(r, 1), stats.GetText(r, 2), uintptr_t(r)));
    const bool two = FEScreenInt(kDalSeveralPlayers) != 0;
    // These objects are shown only when there is a second player to switch to.
    for (uint32_t toggle : {0xC51DE7DBu, 0x017C879Bu, 0x7ACB4C10u, 0x794EEE23u})
        SetShown(package, toggle, two);
    char items[24];
    // The row count picks the layout: seven rows give "items7", used both as the script on two
    // objects and as the message to the package.
    std::snprintf(items, sizeof items, "items%d", stats.GetRowCount());
    for (uint32_t receiver : {0xC6AFDD7Eu, 0x88C7F0CEu})
        PlayScript(package, receiver, items);
    QueueToPackage(package, FEHashUpper(items));
    screen->SetSelection(0, 0);
    screen->RefreshSlots();
    // Two of the objects hidden at the start are hidden once more after the refresh, so they end
    // up hidden whatever RefreshSlots did to the slots.
    SetShown(package, 0x7EEBB9B3u, false);
    SetShown(package, 0x7C73CA77u, false);
}

void FEPostRaceStateManager::ShowSeriesStandings(bool title) {
    PlayerList* screen = PlayerList::Get();
    if (screen == nullptr) return;
    const char* package = screen->MenuScreen::GetPackageName();
    if (mOnlineAtStart) SetShown(package, 0x7C9A19C6u, false);
    DL_PR_GetSeriesStandings standings(title);
    ScreenDataAccess().ExecuteCommand(&standings);
    screen->ClearData();
    Print(package, 0x2BD9F6BDu, standings.mTitle);
    // A column without a heading object is skipped, so a layout may have fewer than five.
    for (int c = 0; c < 5; ++c)
        if (FEObject* heading = screen->GetColumnTitle(c))
            FEPrintfObject(heading, "{0:s}", standings.mHeaders[c]);
    for (const DALPostRace::SeriesRow* row : standings.mRows) {
        // The order is the column order: place, name, total, then the three heats. The opponent
        // key travels with the row beside its texts.
        const char* texts[SeriesDatum::kTexts] = {row->place,    row->name,     row->total,
                                                  row->heats[0], row->heats[1], row->heats[2]};
        screen->AddDatum(new SeriesDatum(texts, row->opponentKey));
    }
    screen->SetSelection(0, 0);
    screen->RefreshSlots();
    char name[32];
    std::snprintf(name, sizeof name, "items%d", int(standings.mRows.size()));
    QueueToPackage(package, FEHashUpper(name));
    // Marks one row in two steps. With marker "POS" and row 2 it plays "POS2" on the given object,
    // then "HIGHLIGHT" on the object named "DATA_ROW_2". It reuses the name buffer, which is free
    // by now because the message above was queued by its hash.
    auto highlight = [&](const char* marker, uint32_t object, int row) {
        std::snprintf(name, sizeof name, "%s%d", marker, row);
        PlayScript(package, object, name);
        std::snprintf(name, sizeof name, "DATA_ROW_%d", row);
        PlayScript(package, FEHashUpper(name), "HIGHLIGHT");
    };
    // Rows count from 0 in the command but from 1 in the package, so row 0 becomes "POS1". A first
    // row of -1, no such player, becomes "POS0", and max keeps the number from going below that.
    highlight("POS", 0x27C5F4ABu, std::max(standings.mFirstPlayerRow + 1, 0));
    // The second marker is left out entirely at -1, where the first falls back to 0. Row 3 here
    // gives "APOS4".
    if (standings.mLastPlayerRow != -1) highlight("APOS", 0x53D0D76Cu, standings.mLastPlayerRow + 1);
}

// The two group captions come from the localizer, while the title, value, label and time come from
// the practice command. The command takes no player, unlike the rewards and statistics ones.
void FEPostRaceStateManager::FillPracticeResults() {
    FEPostRacePractice* screen = FEPostRacePractice::Get();
    if (screen == nullptr) return;
    const char* package = screen->MenuScreen::GetPackageName();
    DL_PR_GetPracticeResults practice;
    ScreenDataAccess().ExecuteCommand(&practice);
    screen->SetButtonLayout(2);
    Print(package, FEHashUpper("TEXT_GROUP_1"), GetLocalizedString(0x1DA94388u));
    Print(package, FEHashUpper("TEXT_GROUP_2"), GetLocalizedString(0xC7FD2963u));
    Print(package, 0x19D0D5E2u, "BUTTON 3");
    Print(package, 0x2F06236Bu, practice.mTitle);
    Print(package, FEHashUpper("MAIN_STRING"), practice.mValue);
    Print(package, 0x2F06236Cu, practice.mLabel);
    Print(package, 0x2F06236Au, practice.mTime);
}

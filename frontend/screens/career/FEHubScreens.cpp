/*
 * Writes numbers, localized texts and animation scripts into the objects of the hub's side screens
 * and sends the player's choices on to FEManager. Objects are found by name hash in the screen's
 * own package, from a constant or from a numbered name such as CAR_DATA_2. The progress and
 * dominate screens draw as soon as a Show method is called, while the repair screen stores its
 * data in SetUp and draws it in Refresh. The win dialog takes no data and only handles focus and
 * its sounds. RegisterHubScreens has to run before the factory can make them.
 */
#include "frontend/screens/career/FEHubScreens.h"

#include "frontend/screens/career/FEHubMap.h"
#include "frontend/screens/career/FEHubRewardScreens.h"
#include "frontend/screens/career/FERaceDayManage.h"
#include "frontend/screens/career/FEHubShadow.h"
#include "frontend/screens/career/FERaceDaySettings.h"
#include "frontend/screens/career/FEShowdownKing.h"

#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEScreenHelpers.h"

#include "core/Hash.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"

#include <algorithm>
#include <cstdio>

namespace {

const uint32_t kShow = FEHashUpper("SHOW");
const uint32_t kHide = FEHashUpper("HIDE");
const uint32_t kInit = FEHashUpper("INIT");
const uint32_t kHighlight = FEHashUpper("HIGHLIGHT");
const uint32_t kUnhighlight = FEHashUpper("UNHIGHLIGHT");

// The text of a language hash; empty when it has none.
const char* TextOf(uint32_t hash) {
    // A hash without text gives a null pointer, which must not reach the {0:s} fields the callers
    // fill.
    const char* text = LookupLanguageString(hash);
    return text != nullptr ? text : "";
}

// The name hash of a numbered object name ("CAR_DATA_%d" ...).
void PostScreenWayreave(int32_t c) {
    // Only the third word varies: the first-visit, won and dominated displays send 2, 3 and 4.
    const int32_t words[4] = {1, 0, c, 0};
    Hermes::PostMessage(Hermes::Kinds::kMControlWayreave, Hermes::PortKey("FrontendScreen"), words,
                        sizeof(words));
}

} // namespace

// --- progress ---------------------------------------------------------------------

FEHubProgress::FEHubProgress(const ScreenConstructorData& data) : MenuScreen(data) {
    Register(this);
}

// Tests the score against each threshold separately, and a score equal to a threshold has reached
// it. With thresholds 100 and 200, a score of 120 gives the won status and mark and writes 80 as
// the points left to dominate; 250 shows both marks and ends on the dominated status.
void FEHubProgress::Show(int score, int winThreshold, int dominationThreshold, int best, int onlineBest,
                         const char* holder, bool noWinGoal) {
    const char* p = mPackageName;
    FEObject* status = FEngFindObject(p, kStatus);
    // The plain status goes in first and the branches below overwrite it, so the order matters:
    // testing domination before the win would leave the won status on a dominated event.
    FEngSetLanguageHash(status, kStatusPlain);
    // Without a win goal winThreshold is not read, but the domination part below still applies.
    if (noWinGoal) {
        FEngSetScript(FEngFindObject(p, kWinGroup), kHide, true);
        FEngSetScript(FEngFindObject(p, kWonMark), kHide, true);
    } else if (score < winThreshold) {
        FEPrintf(p, kToWin, "{0:d}", winThreshold - score);
    } else {
        FEngSetLanguageHash(status, kStatusWon);
        FEngSetScript(FEngFindObject(p, kWonMark), kShow, true);
    }
    if (score < dominationThreshold) {
        FEPrintf(p, kToDominate, "{0:d}", dominationThreshold - score);
    } else {
        FEngSetLanguageHash(status, kStatusDominated);
        FEngSetScript(FEngFindObject(p, kDominatedMark), kShow, true);
    }
    FEPrintf(p, kScore, "{0:d}", score);
    FEPrintf(p, kBest, "{0:d}", best);
    FEPrintf(p, kOnlineBest, "{0:d}", onlineBest);
    FEPrintf(p, kHolder, "{0:s}", holder != nullptr ? holder : "");
}

void FEHubProgress::HideRecordHolder() {
    QueueForPackage(kHideHolder);
}

// --- first visit, won, dominated ---------------------------------------------------

FeFESdominate::FeFESdominate(const ScreenConstructorData& data) : MenuScreen(data) {
    Register(this);
}

void FeFESdominate::ShowFirstVisit() {
    for (uint32_t h : kFirstVisitTexts)
        FEPrintf(mPackageName, h, "{0:s}", TextOf(kFirstVisitText));
    FEngSetScript(FEngFindObject(mPackageName, kAnimated), FEHashUpper("ANIMATE"), true);
    PostScreenWayreave(2);
}

// Both objects get the same line: the label, a space and the amount.
void FeFESdominate::ShowAmount(int amount) {
    for (uint32_t h : kAmountTexts)
        FEPrintf(mPackageName, h, "{0:s} {1:d}", TextOf(kAmountLabel), amount);
}

void FeFESdominate::ShowWon(int amount) {
    FEPrintf(mPackageName, kWonTitle, "{0:s}", TextOf(kWonText));
    ShowAmount(amount);
    FEngSetScript(FEngFindObject(mPackageName, kWonMark), kShow, true);
    PostScreenWayreave(3);
}

// Unlike ShowWon this writes no title text; only the amount lines and the mark change.
void FeFESdominate::ShowDominated(int amount) {
    ShowAmount(amount);
    FEngSetScript(FEngFindObject(mPackageName, kDominatedMark), kShow, true);
    PostScreenWayreave(4);
}

void FeFESdominate::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                        FEPackage* package) {
    // The end of the animation becomes event 2 for the manager and stops here, even when there is
    // no manager; other messages keep the base screen's handling.
    if (message == FEHashUpper("ANIMATION_DONE")) {
        if (FEManager* root = FEManager::Get()) root->HandleEvent(2);
        return;
    }
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
}

// --- forced car repair ---------------------------------------------------------------

FeForcedCarRepairScreen::FeForcedCarRepairScreen(const ScreenConstructorData& data) : MenuScreen(data) {
    // These texts depend on no row or price, so they are written once here rather than on each
    // Refresh.
    for (uint32_t h : {0x1B473D73u, 0x92C47D2Eu})
        FEPrintf(mPackageName, h, "{0:s}", TextOf(0x0F63CBE1u));
    for (uint32_t h : {0xF6630882u, 0xBC000461u})
        FEPrintf(mPackageName, h, "{0:s}", TextOf(0xBB59947Eu));
    Register(this);
}

// Only copies the data; nothing changes on screen until Refresh runs.
void FeForcedCarRepairScreen::SetUp(const std::vector<FEHubRepairRow>& rows, int cash, int totalCost,
                                    int freeRepairs, int freeTotalRepairs, uint32_t title, uint32_t subtitle,
                                    bool cashless) {
    // Seven rows give a count of 5, which keeps the copy inside the fixed array. Entries past the
    // count keep what an earlier SetUp left, so readers must stay below mRowCount.
    mRowCount = std::min<int>(int(rows.size()), kMaxRows);
    for (int i = 0; i < mRowCount; ++i)
        mRows[i] = rows[size_t(i)];
    mCash = cash;
    mTotalCost = totalCost;
    mFreeRepairs = freeRepairs;
    mFreeTotalRepairs = freeTotalRepairs;
    mTitle = title;
    mSubtitle = subtitle;
    mCashless = cashless;
}

// Redraws everything from the stored data and puts the highlight back on the first row, so a
// selection does not survive a refresh.
void FeForcedCarRepairScreen::Refresh() {
    MenuScreen::Refresh();
    const char* p = mPackageName;
    // The message name carries the row count, SET_3 for three rows, so the package can react to
    // the number of cars.
    QueueForPackage(FEHashNumbered("SET_%d", mRowCount));
    FEPrintf(p, kFreeRepairs, "{0:d}", mFreeRepairs);
    FEPrintf(p, kFreeTotalRepairs, "{0:d}", mFreeTotalRepairs);
    FEPrintf(p, FEHashUpper("TITLE_DATA"), "{0:s}", TextOf(mSubtitle));
    // A title hash of 0 means no title: the group is hidden and its text left unwritten. The
    // subtitle above is written either way.
    if (mTitle != 0) {
        FEPrintf(p, kTitle, "{0:s}", TextOf(mTitle));
        FEngSetScript(FEngFindObject(p, kTitleGroup), kShow, true);
    } else {
        FEngSetScript(FEngFindObject(p, kTitleGroup), kHide, true);
    }
    char text[64];
    // Cashless mode leaves out just the player's cash; each row's cost is still written below.
    if (!mCashless) {
        FELocalizedSprintf(text, kCostFormat, mCash);
        FEPrintf(p, kCash, "{0:s}", text);
    }
    for (int i = 0; i < mRowCount; ++i) {
        const FEHubRepairRow& row = mRows[i];
        // Object names count from 1 and the array from 0, so mRows[0] fills CAR_DATA_1 and
        // COST_1_DATA.
        const int n = i + 1;
        FEPrintf(p, FEHashNumbered("CAR_DATA_%d", n), "{0:s}", TextOf(row.carName));
        FELocalizedSprintf(text, kCostFormat, row.cost);
        FEPrintf(p, FEHashNumbered("COST_%d_DATA", n), "{0:s}", text);
        if (row.damageClass >= 0 && row.damageClass <= 3)
            FEPrintf(p, FEHashNumbered("DAMAGE_HEADER_%d", n), "{0:s}", TextOf(kDamageHeader));
        // Bars up to the damage class are filled: class 2 fills bars 1 and 2 and leaves 3
        // unfilled, class 0 fills none.
        for (int bar = 1; bar <= 3; ++bar)
            FEngSetScript(FEngFindObject(p, FEHashNumbered("DAMAGE_BAR_%d_%d", n, bar)),
                          FEHashUpper(bar <= row.damageClass ? "FILLED" : "UNFILLED"), true);
    }
    mHighlight = 1;
    ShowHighlight();
}

void FeForcedCarRepairScreen::ShowHighlight() {
    const char* p = mPackageName;
    // Goes over all five slots, not just mRowCount, so the slot left behind and those without a
    // car are unhighlighted too.
    for (int n = 1; n <= kMaxRows; ++n) {
        const uint32_t script = n == mHighlight ? kHighlight : kUnhighlight;
        FEngSetScript(FEngFindObject(p, FEHashNumbered("UNDER_HIGHLIGHT_%d", n)), script, true);
        FEngSetScript(FEngFindObject(p, FEHashNumbered("CAR_DATA_%d", n)), script, true);
    }
    // With no rows the highlight of 1 exceeds the count of 0, and the prompts stay as they are
    // because there is no row whose flags could be read.
    if (mHighlight < 1 || mHighlight > mRowCount) return;
    const FEHubRepairRow& row = mRows[mHighlight - 1];
    FEObject* cash = FEngFindObject(p, kCashPrompt);
    FEObject* free = FEngFindObject(p, kFreePrompt);
    // The two flags give four cases. When both repairs are possible, the kFreePromptInit object
    // gets INIT before the free prompt is shown beside the cash one; a free repair alone is shown
    // without that step.
    if (row.cashRepairPossible) {
        FEngSetScript(cash, kShow, true);
        if (row.freeRepairPossible) {
            FEngSetScript(FEngFindObject(p, kFreePromptInit), kInit, true);
            FEngSetScript(free, kShow, true);
        } else {
            FEngSetScript(free, kHide, true);
        }
    } else {
        FEngSetScript(cash, kHide, true);
        FEngSetScript(free, row.freeRepairPossible ? kShow : kHide, true);
    }
}

void FeForcedCarRepairScreen::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                                  FEPackage* package) {
    switch (message) {
    case kAccept:
        // The choice is sent as an index from 0: highlight 3 sends item 2, the same index GetRow
        // takes.
        if (FEManager* root = FEManager::Get()) root->ChooseItem(uintptr_t(mHighlight - 1), 14);
        return;
    case kUp:
        // The highlight stops at either end instead of wrapping; a press that cannot move it plays
        // the end's own sound and redraws nothing.
        if (mHighlight > 1) {
            --mHighlight;
            ShowHighlight();
            FEPlayScreenSound(kSoundUp);
        } else {
            FEPlayScreenSound(kSoundTop);
        }
        return;
    case kDown:
        if (mHighlight < mRowCount) {
            ++mHighlight;
            ShowHighlight();
            FEPlayScreenSound(kSoundDown);
        } else {
            FEPlayScreenSound(kSoundBottom);
        }
        return;
    default:
        MenuScreen::NotificationMessage(message, object, controllerMask, package);
    }
}

// --- the win dialog -------------------------------------------------------------------

FESSHubWinDialog::FESSHubWinDialog(const ScreenConstructorData& data) : MenuScreen(data) {
    Register(this);
}

void FESSHubWinDialog::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                           FEPackage* package) {
    // Gives focus back to the button the engine remembers for this package. If that button is not
    // found the focus is left alone, and the base class gets the message in either case.
    if (message == kScreenReady) {
        cFEng* feng = cFEng::Get();
        if (feng != nullptr && mPackage != nullptr) {
            const uint32_t remembered = feng->GetEngine()->RecallFocus(mPackage);
            if (FEObject* button = FEngFindObject(mPackageName, remembered))
                feng->GetEngine()->SetFocus(mPackage, button, true, true);
        }
    }
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
}

// Lets the sound of the two focus messages through only when the focus has moved to another
// button. Focus going A, A, B returns the sound, then -1, then the sound again; other messages
// keep their sound.
int FESSHubWinDialog::OnFEngMsgSound(uint32_t message, int sound) {
    if (message != kFocusMessages[0] && message != kFocusMessages[1]) return sound;
    FEObject* focus = mPackage != nullptr ? mPackage->focusedButton : nullptr;
    if (focus == nullptr || focus == mLastFocus) return -1;
    mLastFocus = focus;
    return sound;
}

// --- factories ---------------------------------------------------------------------------

namespace {
// Gives each screen type a plain function whose address the factory can store; the new screen
// belongs to the caller.
template <class Screen> MenuScreen* Make(const ScreenConstructorData& data) {
    return new Screen(data);
}
} // namespace

// The first six entries pair a package name with a screen type, and the calls after them let other
// modules add their own. RegisterHubShadow adds a flow, not a screen factory.
void RegisterHubScreens() {
    RegisterScreenFactory(FEHubProgress::kPackage, &Make<FEHubProgress>);
    RegisterScreenFactory(FeFESdominate::kPackage, &Make<FeFESdominate>);
    RegisterScreenFactory(FeForcedCarRepairScreen::kPackage, &Make<FeForcedCarRepairScreen>);
    RegisterScreenFactory(FESSHubWinDialog::kPackage, &Make<FESSHubWinDialog>);
    RegisterScreenFactory(FeMarkerSelectionScreen::kPackage, &Make<FeMarkerSelectionScreen>);
    RegisterScreenFactory(FEHubChallengeCarRewardScreen::kPackage, &Make<FEHubChallengeCarRewardScreen>);
    RegisterRaceDaySettingsScreens();
    RegisterRaceDayManageScreens();
    RegisterHubMap();
    RegisterShowdownKing();
    RegisterHubShadow();
}

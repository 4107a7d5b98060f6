/*
 * Draws the hub menu's variable parts: the animated score bar with its crowns, the raced marks on
 * event rows, the compare panel, the preview image, and the cash and damage displays.
 * FEHubBarWidget::Set stores the figures and resets the bar, and each message the screen receives
 * then advances it by one Step until it is done. The event displays read from mRows, and
 * mOnlineLayout and mCustomLayout select which package objects are written. The screen owns the
 * bar widget and the preview's image slot.
 */
#include "frontend/screens/career/FEHubScreen.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEStreamedImage.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"

#include "core/Hash.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The screen constructed last, or null when it has been destroyed.
FEHubScreen* gScreen = nullptr;

constexpr uint32_t kTopTitle = 0xAB520357u, kTopTitleText = 0x9140B543u, kBestHeader = 0xD87D56E6u,
                   kBestHeaderText = 0xF28340B2u, kHiddenAtStart = 0x96A357ADu, kShownAtStart = 0xE96EAE20u;
constexpr uint32_t kComparePlace = 0x23C542F4u, kComparePoints = 0x4A46C3F5u, kCompareOwnLabel = 0x0036F344u,
                   kOwnLabelText = 0x8699590Fu, kCompareOwn = 0x7EEB8794u, kCompareHolder = 0x3CC6F8B7u,
                   kCompareFrame = 0x75C56F88u, kCompareBest = 0x501DD5D7u, kCompareDescription = 0xC23A23A3u,
                   kCompareName = 0x1435B947u, kCompareLength = 0x644AB208u, kCompareIcon = 0xF5FF3DBCu,
                   kCompareRaced = 0x66C057BAu, kComparePanel = 0x7199A18Eu, kPreviewImage = 0x804FBAF8u;
constexpr int kCompareShownSound = 351, kCompareHiddenSound = 352;
constexpr DALDataId kDalPlaceText = 4013;
constexpr DALDataId kDalFreeRepairs = 6017, kDalFreeTotalRepairs = 6018, kDalCarDamageState = 6020;

// Turns a missing language string into an empty one, so the result can be passed to the formatter
// without a null check.
const char* TextOf(uint32_t hash) {
    const char* text = LookupLanguageString(hash);
    return text != nullptr ? text : "";
}

// Ignores a null object, so callers can pass a lookup result straight in even if the package lacks
// that object.
void Script(FEObject* object, const char* script) {
    if (object != nullptr) FEngSetScript(object, FEHashUpper(script), true);
}

void Queue(uint32_t message, const char* package) {
    if (cFEng* feng = cFEng::Get()) feng->QueuePackageMessage(message, package, nullptr);
}

} // namespace

// --- the score bar -------------------------------------------------------------

FEHubBarWidget::FEHubBarWidget(const char* packageName) {
    std::snprintf(mPackage, sizeof mPackage, "%s", packageName != nullptr ? packageName : "");
}

FEObject* FEHubBarWidget::Object(uint32_t hash) const {
    return FEngFindObject(mPackage, hash);
}

void FEHubBarWidget::Set(const FEHubRewards::ScoreBar& bar) {
    const int score = bar.score;
    mMaximum = bar.maximum;
    // The second mark counts only when it lies strictly between 0 and the maximum; otherwise it
    // becomes 0, which means no mark in the rest of the widget. With win 100 and dominate 200 it
    // stays 100.
    mSecond = bar.second > 0 && bar.second < bar.maximum ? bar.second : 0;
    mEnd = bar.end;
    mCurrent = 0;
    mTarget = score;
    // The crowns are reset here even if one has been earned; Step shows it when the count reaches
    // its end.
    Script(Object(kNoCrown), "SHOW");
    Script(Object(kWonCrown), "HIDE");
    Script(Object(kDominatedCrown), "HIDE");
    if (score >= mMaximum)
        Queue(kFullMessage, mPackage);
    else if (mSecond == 0 || score >= mSecond)
        Queue(kPastSecondMessage, mPackage);
    // Without a second mark the second bar alone shows the score. With one, the first bar covers
    // the part up to the mark and the second appears only when the score is beyond it.
    if (score <= 0) {
        FEngSetVisible(Object(kBar1), false);
        FEngSetVisible(Object(kBar2), false);
    } else if (mSecond == 0) {
        FEngSetVisible(Object(kBar1), false);
        FEngSetVisible(Object(kBar2), true);
    } else {
        FEngSetVisible(Object(kBar1), true);
        FEngSetVisible(Object(kBar2), mSecond < score);
    }
    FEObject* marker = Object(kSecondMarker);
    if (mSecond != 0) {
        FEPrintf(mPackage, kSecondLabel, "{0:d}", mSecond);
        const float left = FEngGetLeft(Object(kFrame));
        const float end = FEngGetCenterX(Object(kBarEnd));
        // The marker is placed in proportion between the frame's left edge and the centre of the
        // bar's end. For a mark of 100 out of 200, a left edge of 50 and an end at 450, the share
        // is 0.5 and the centre is 250.
        const float share = mMaximum > 0 ? float(mSecond) / float(mMaximum) : 0.0f;
        FEngSetCenterX(marker, left + share * (end - left));
        FEngSetVisible(marker, true);
    } else {
        FEngSetVisible(marker, false);
    }
    // A score above the maximum replaces it in the label: 250 out of 200 prints 250.
    FEPrintf(mPackage, kMaximumLabel, "{0:d}", std::max(score, mMaximum));
    mDone = false;
}

void FEHubBarWidget::Step() {
    // A -1 in one of these figures means there is nothing to animate.
    if (mDone || mTarget == -1 || mCurrent == -1 || mMaximum == -1 || mSecond == -1) return;
    // The end is tested before advancing, so the crown comes one call after the bar has reached
    // its final length. End states 1 and 3, reached this visit, play the appearing script; 2 and 4
    // just show the crown, and 0 keeps the empty one.
    if (mCurrent >= std::min(mTarget, mMaximum)) {
        const char* crownScript = mEnd == 1 || mEnd == 3 ? "APPEAR" : "SHOW";
        if (mEnd >= 1 && mEnd <= 4) {
            Script(Object(kNoCrown), "HIDE");
            Script(Object(mEnd <= 2 ? kDominatedCrown : kWonCrown), crownScript);
        }
        mDone = true;
    }
    // A maximum of 0 or less fills nothing: the bars stay empty.
    const int step = std::max(1, int(float(mMaximum) * 0.05f));
    mCurrent = std::min(mCurrent + step, mTarget);
    if (mMaximum <= 0) return;
    const float fill = std::min(float(mCurrent) / float(mMaximum), 1.0f);
    // The bar fills by sliding a texture window of constant width. A share of 0 starts it
    // kSlideTexels in, and a share of 1 starts it at 0.
    auto window = [](FEObject* bar, float share) {
        const float from = (1.0f - share) * kSlideTexels;
        FEngSetUVLeft(bar, from / kTextureTexels);
        FEngSetUVRight(bar, (from + kWindowTexels) / kTextureTexels);
    };
    window(Object(kBar2), fill);
    // The first bar stops at the second mark while the other goes on. With a mark of 100 out of
    // 200 it stays at a share of 0.5.
    if (mSecond != 0) window(Object(kBar1), std::min(fill, std::min(float(mSecond) / float(mMaximum), 1.0f)));
}

// --- the hub screen --------------------------------------------------------------

FEHubScreen* FEHubScreen::Get() {
    return gScreen;
}

FEHubScreen::FEHubScreen(const ScreenConstructorData& data) : FEAnimMenu(data) {
    gScreen = this;
    FEngSetLanguageHash(FindObject(kTopTitle), kTopTitleText);
    FEngSetLanguageHash(FindObject(kBestHeader), kBestHeaderText);
    mBar = new FEHubBarWidget(mPackageName);
    Script(FindObject(kHiddenAtStart), "HIDE");
    Script(FindObject(kShownAtStart), "SHOW");
}

FEHubScreen::~FEHubScreen() {
    // A newer screen may already have registered itself, and its pointer must survive the
    // destruction of this one.
    if (gScreen == this) gScreen = nullptr;
    FEngReleaseImageSlot(mPreviewSlot);
    delete mBar;
}

// --- the event rows and the compare panel ----------------------------------------

void FEHubScreen::MarkRacedEvents() {
    // Rows are counted from 0 in mRows but from 1 in the object names. Only as many rows as both
    // the list and the package markings provide are touched.
    const int rows = std::min(int(mRows.size()), kMarkedRows);
    for (int i = 1; i <= rows; ++i) {
        const FEHubEventRow& row = mRows[size_t(i - 1)];
        FEObject* check = FindObject(FEHashNumbered("RACE_CHECKMARK_%d", i));
        FEObject* raced = FindObject(FEHashNumbered("EVENT_RACED_%d", i));
        if (!row.raced) {
            Script(check, "HIDE");
            if (!mOnlineLayout) Script(raced, "HIDE");
            continue;
        }
        Script(check, "SHOW");
        // The online layout uses only the check mark, so the score, place and raced group are left
        // alone.
        if (mOnlineLayout) continue;
        FEPrintf(mPackageName, FEHashNumbered("EVENT_RACED_SCORE_%d", i), "{0:d}", row.points);
        int place = 0;
        ScreenDataAccess().GetInt(kDalPlaceText, &place, row.place, -1, -1);
        // The value fetched for the place is a language hash, not the place number, so it is set
        // as text directly.
        FEngSetLanguageHash(FindObject(FEHashNumbered("EVENT_RACED_POSITION_DATA_%d", i)), uint32_t(place));
        Script(raced, "SHOW");
    }
}

void FEHubScreen::ClearRacedEvents() {
    // Goes over every marked row, whatever the length of mRows, so that marks left by a longer
    // list also disappear.
    for (int i = 1; i <= kMarkedRows; ++i) {
        Script(FindObject(FEHashNumbered("RACE_CHECKMARK_%d", i)), "HIDE");
        Script(FindObject(FEHashNumbered("EVENT_RACED_%d", i)), "HIDE");
    }
}

void FEHubScreen::ShowComparePanel(int eventIndex) {
    if (eventIndex < 0 || eventIndex >= int(mRows.size())) return;
    // Called only when the panel is hidden, so moving from one event to another does not play the
    // sound again.
    if (!mCompareShown) SetCompareShown(true);
    const FEHubEventRow& row = mRows[size_t(eventIndex)];
    const char* p = mPackageName;
    // The row, not the layout, decides which own score is used, and the same figure appears in
    // both places it is printed below.
    const int ownScore = row.onlineCustomHub ? row.ownOnlineScore : row.ownBest;
    if (!mOnlineLayout) {
        if (row.raced) {
            int place = 0;
            ScreenDataAccess().GetInt(kDalPlaceText, &place, row.place, -1, -1);
            FEPrintf(p, kComparePlace, "{0:s}", TextOf(uint32_t(place)));
            FEPrintf(p, kComparePoints, "{0:d}", row.points);
        } else {
            FEPrintf(p, kComparePlace, "{0:s}", "");
            FEPrintf(p, kComparePoints, "{0:s}", "");
        }
        FEngSetLanguageHash(FindObject(kCompareOwnLabel), kOwnLabelText);
        FEPrintf(p, kCompareOwn, "{0:d}", ownScore);
    } else {
        // The online layout blanks the own-result texts and hides the best-record objects, while
        // the description, name and length are still filled in below.
        for (uint32_t h : {kComparePlace, kComparePoints, kCompareOwnLabel, kCompareOwn})
            FEPrintf(p, h, "{0:s}", "");
        for (uint32_t h : {kBestHeader, kCompareHolder, kCompareFrame, kCompareBest})
            FEngSetVisible(FindObject(h), false);
    }
    FEPrintf(p, kCompareDescription, "{0:s}", row.description);
    FEngSetLanguageHash(FindObject(kCompareName), row.name);
    FEPrintf(p, kCompareLength, "{0:s}", row.length);
    FEPrintf(p, kCompareBest, "{0:d}", row.best);
    FEngSetLanguageHash(FindObject(kBestHeader), kBestHeaderText);
    FEPrintf(p, kCompareHolder, "{0:s}", row.bestHolder);
    FEObject* icon = FindObject(kCompareIcon);
    // The type is checked because a texture can be set only on an image object.
    if (icon != nullptr && icon->type == FEObjType_Image) FEngSetTextureHash(icon, row.icon);
    Script(FindObject(kCompareRaced), row.raced ? "SHOW" : "HIDE");
    // Each pair is a label object followed by the language text it receives.
    const uint32_t labels[4][2] = {{0xDD072C11u, 0x8699590Fu},
                                   {0xB46F5A86u, 0x4F09B824u},
                                   {0x40B38692u, 0x57CE187Du},
                                   {0x9235DAB4u, 0xE48303C0u}};
    for (const auto& l : labels)
        FEngSetLanguageHash(FindObject(l[0]), l[1]);
    FEPrintf(p, 0x222463C2u, "{0:d}", ownScore);
    FEPrintf(p, 0xDEF64097u, "{0:d}", row.points);
    FEPrintf(p, 0x85D0BE43u, "{0:s}", row.friendsBestScore);
    FEPrintf(p, 0x951E45EAu, "{0:s}", row.friendsBestName);
    FEPrintf(p, 0xBF11C805u, "{0:s}", row.worldBestScore);
    FEPrintf(p, 0x7651190Cu, "{0:s}", row.worldBestName);
}

void FEHubScreen::SetCompareShown(bool shown) {
    FEngSetVisible(FindObject(kPreviewImage), false);
    mCompareShown = shown;
    if (shown) {
        Script(FindObject(kComparePanel), "SHOW");
        FEUISoundService::Get().PlayUISound(kCompareShownSound);
    } else {
        Queue(FEHashUpper("HIDE_COMPARE"), mPackageName);
        // Closing the panel also resets the view, so the next toggle starts with SHOW_COMPARE.
        mCompareView = false;
        Script(FindObject(kComparePanel), "HIDE");
        FEUISoundService::Get().PlayUISound(kCompareHiddenSound);
    }
}

void FEHubScreen::ToggleCompareView() {
    // The message is chosen from the state before the flip on the next line.
    Queue(FEHashUpper(mCompareView ? "HIDE_COMPARE" : "SHOW_COMPARE"), mPackageName);
    mCompareView = !mCompareView;
}

void FEHubScreen::ShowOnlineRecordHeader() {
    FEngSetLanguageHash(FindObject(0x55D88D1Fu), 0xAB21A275u);
    Script(FindObject(0xE8D76632u), "SHOW");
}

void FEHubScreen::ShowPreview(uint32_t texture) {
    // A texture of 0 is ignored and whatever was shown before stays.
    if (texture == 0) return;
    // The slot is registered on first use and kept for later textures until HidePreviewImage gives
    // it up.
    if (mPreviewSlot == 0) mPreviewSlot = FEngRegisterImageSlot(FindObject(kPreviewImage));
    if (mPreviewSlot != 0) FEngSetImageSlotTexture(FEngGetImageSlot(mPreviewSlot), texture);
}

void FEHubScreen::HidePreviewImage() {
    // The current texture is released unless its load is in flight.
    FEngReleaseImageSlot(mPreviewSlot);
    // Zero makes ShowPreview register a new slot next time instead of using the released one.
    mPreviewSlot = 0;
    FEngSetVisible(FindObject(kPreviewImage), false);
}

void FEHubScreen::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                      FEPackage* package) {
    // Each message moves the bar one step whatever its kind, so the animation runs as fast as
    // messages arrive.
    if (mBar != nullptr) mBar->Step();
    FEAnimMenu::NotificationMessage(message, object, controllerMask, package);
}

void FEHubScreen::SetScoreBar(const FEHubRewards::ScoreBar& bar) {
    if (mBar != nullptr) mBar->Set(bar);
}

void FEHubScreen::ShowCash(int amount) {
    FEPrintf(mPackageName, kCash, TextOf(kCashFormat), amount);
}

// Showing the shadow prompt also hides the menu prompt, but hiding it does not bring the menu
// prompt back.
void FEHubScreen::SetShadowPrompt(bool shown) {
    if (shown) {
        Script(FindObject(kShadowPrompt), "SHOW");
        FEObject* prompt = FindObject(kMenuPrompt);
        FEngSetVisible(prompt, false);
        Script(prompt, "HIDE");
    } else {
        Script(FindObject(kShadowPrompt), "HIDE");
    }
}

void FEHubScreen::UpdateDamageDisplay(int state, int player) {
    int counts[2] = {};
    ScreenDataAccess().GetInt(kDalFreeRepairs, &counts[0], player, -1, -1);
    ScreenDataAccess().GetInt(kDalFreeTotalRepairs, &counts[1], player, -1, -1);
    const char* format = TextOf(kCountFormat);
    int firstBar = 1;
    if (mOnlineLayout) {
        FEPrintf(mPackageName, FEHashNumbered("HEADER_REPAIR_NUMBER_%d", player + 1), format, counts[0]);
        FEPrintf(mPackageName, FEHashNumbered("HEADER_TOTALED_NUMBER_%d", player + 1), format, counts[1]);
        // Offline the bars are 1 to 3; online player 0 has 4 to 6 and the other player 7 to 9.
        firstBar = player == 0 ? 4 : 7;
        if (state == 3) {
            // The online hub shows a totalled car as badly damaged.
            state = 2;
            ScreenDataAccess().SetInt(kDalCarDamageState, 2, player, -1, -1);
        }
    } else {
        FEPrintf(mPackageName, mCustomLayout ? kCustomRepairCount : kRepairCount, format, counts[0]);
        FEPrintf(mPackageName, mCustomLayout ? kCustomTotalCount : kTotalCount, format, counts[1]);
    }
    // An unknown state leaves the bars as they were, though the repair counts above have already
    // been written.
    if (state < 0 || state > 3) return;
    for (int i = 0; i < 3; ++i) {
        FEObject* bar = FindObject(FEHashNumbered("DAMAGE_BAR_%d", firstBar + i));
        // The state is the number of filled bars: state 2 for online player 1 fills bars 7 and 8
        // and leaves 9 unfilled.
        Script(bar, i < state ? "FILLED" : "UNFILLED");
    }
}

MenuScreen* CreateFEHubScreen(const ScreenConstructorData& data) {
    return new FEHubScreen(data);
}

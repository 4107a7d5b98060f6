#include "frontend/screens/career/FEHubScreen.h"

#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"

#include "core/Hash.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

FEHubScreen* gScreen = nullptr;

constexpr uint32_t kTopTitle = 0xAB520357u, kTopTitleText = 0x9140B543u, kBestHeader = 0xD87D56E6u,
                   kBestHeaderText = 0xF28340B2u, kHiddenAtStart = 0x96A357ADu, kShownAtStart = 0xE96EAE20u;
constexpr DALDataId kDalFreeRepairs = 6017, kDalFreeTotalRepairs = 6018, kDalCarDamageState = 6020;

const char* TextOf(uint32_t hash) {
    const char* text = LookupLanguageString(hash);
    return text != nullptr ? text : "";
}

void Script(FEObject* object, const char* script) {
    if (object != nullptr) FEngSetScript(object, FEHashUpper(script), true);
}

void Queue(uint32_t message, const char* package) {
    if (cFEng* feng = cFEng::Get()) feng->QueuePackageMessage(message, package, nullptr);
}

uint32_t Numbered(const char* format, int n) {
    char name[64];
    std::snprintf(name, sizeof name, format, n);
    return FEHashUpper(name);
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
    mSecond = bar.second > 0 && bar.second < bar.maximum ? bar.second : 0;
    mEnd = bar.end;
    mCurrent = 0;
    mTarget = score;
    Script(Object(kNoCrown), "SHOW");
    Script(Object(kWonCrown), "HIDE");
    Script(Object(kDominatedCrown), "HIDE");
    if (score >= mMaximum)
        Queue(kFullMessage, mPackage);
    else if (mSecond == 0 || score >= mSecond)
        Queue(kPastSecondMessage, mPackage);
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
        const float share = mMaximum > 0 ? float(mSecond) / float(mMaximum) : 0.0f;
        FEngSetCenterX(marker, left + share * (end - left));
        FEngSetVisible(marker, true);
    } else {
        FEngSetVisible(marker, false);
    }
    FEPrintf(mPackage, kMaximumLabel, "{0:d}", std::max(score, mMaximum));
    mDone = false;
}

void FEHubBarWidget::Step() {
    if (mDone || mTarget == -1 || mCurrent == -1 || mMaximum == -1 || mSecond == -1) return;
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
    auto window = [](FEObject* bar, float share) {
        const float from = (1.0f - share) * kSlideTexels;
        FEngSetUVLeft(bar, from / kTextureTexels);
        FEngSetUVRight(bar, (from + kWindowTexels) / kTextureTexels);
    };
    window(Object(kBar2), fill);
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
    if (gScreen == this) gScreen = nullptr;
    delete mBar;
}

void FEHubScreen::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                      FEPackage* package) {
    if (mBar != nullptr) mBar->Step();
    FEAnimMenu::NotificationMessage(message, object, controllerMask, package);
}

void FEHubScreen::SetScoreBar(const FEHubRewards::ScoreBar& bar) {
    if (mBar != nullptr) mBar->Set(bar);
}

void FEHubScreen::ShowCash(int amount) {
    FEPrintf(mPackageName, kCash, TextOf(kCashFormat), amount);
}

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
        FEPrintf(mPackageName, Numbered("HEADER_REPAIR_NUMBER_%d", player + 1), format, counts[0]);
        FEPrintf(mPackageName, Numbered("HEADER_TOTALED_NUMBER_%d", player + 1), format, counts[1]);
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
    if (state < 0 || state > 3) return;
    for (int i = 0; i < 3; ++i) {
        FEObject* bar = FindObject(Numbered("DAMAGE_BAR_%d", firstBar + i));
        Script(bar, i < state ? "FILLED" : "UNFILLED");
    }
}

MenuScreen* CreateFEHubScreen(const ScreenConstructorData& data) {
    return new FEHubScreen(data);
}

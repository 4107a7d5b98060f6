/*
 * Shows the career's progress and the kings beaten on one screen, driven by a small flow. Start
 * switches to the package in sub-state 0, OnActivate runs the progression command, and Show turns
 * its result into text, a bar and package messages, with the arithmetic kept apart in
 * FECareerOverviewFigures. The flow reaches its screen through a file-level pointer that the
 * screen's constructor sets and its destructor clears. The garage camera moves when the flow is
 * built and gets its return move on exit.
 */
#include "frontend/screens/career/FECareerOverview.h"

#include "frontend/dal/DALCareer.h"
#include "frontend/dal/DALInterface.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/career/FEHubMapCarSelect.h"

#include "core/Hash.h"

#include <cmath>
#include <cstdio>

namespace FECareerOverviewFigures {

// At 50 percent, a bar from 100 to 300 with width 200 gives width 100 and the marker at 200.
Bar ProgressBar(float percent, float left, float right, float width) {
    // A NaN would slip through both range checks below, since its comparisons are false. Infinity
    // also becomes 0 here, not 100.
    float p = std::isfinite(percent) ? percent : 0.0f;
    if (p < 0.0f) p = 0.0f;
    if (p > 100.0f) p = 100.0f;
    const float f = p / 100.0f;
    return {width * f, left + f * (right - left)};
}

// Each kind gets a message even at zero. Counts {4, 2, 0, 1, 5} give SPEED_DEFEATED_4,
// DRIFT_DEFEATED_2, GRIP_DEFEATED_0, DRAG_DEFEATED_1 and SHOWDOWN_DEFEATED_5, without the final
// one because three kinds are below their cap.
std::vector<std::string> KingMessages(const uint8_t counts[5]) {
    static const char* const kFormats[5] = {"SPEED_DEFEATED_%d", "DRIFT_DEFEATED_%d", "GRIP_DEFEATED_%d",
                                            "DRAG_DEFEATED_%d", "SHOWDOWN_DEFEATED_%d"};
    std::vector<std::string> messages;
    bool all = true;
    for (int i = 0; i < 5; ++i) {
        // Index 4 is the showdown. Clamping comes before the comparison, so a count above the cap
        // still counts as complete.
        const int cap = i == 4 ? 5 : 4;
        const int count = counts[i] > cap ? cap : counts[i];
        all = all && count == cap;
        char name[32];
        std::snprintf(name, sizeof name, kFormats[i], count);
        messages.push_back(name);
    }
    if (all) messages.push_back("ALL_KINGS_DEFEAT");
    return messages;
}

} // namespace FECareerOverviewFigures

namespace {

FECareerOverview* gOverviewScreen = nullptr;
FECareerOverviewStateManager* gOverviewFlow = nullptr;

constexpr uint32_t kPercentText = 0x0D9A2910u, kPercentFormat = 0x5C9D9C7Au, kBar = 0x57E38B94u,
                   kBarMarker = 0xF54C95ECu;

} // namespace

FECareerOverview::FECareerOverview(const ScreenConstructorData& data) : MenuScreen(data) {
    gOverviewScreen = this;
    if (mPackage != nullptr) {
        FEObject* image = mPackage->FindObjectByHash(kImage);
        // The image starts hidden. kImage serves both as the object's hash and as the texture's.
        FEngHide(image);
        FEngSetTextureHash(image, kImage);
    }
}

FECareerOverview::~FECareerOverview() {
    // If a newer screen was built before this one is destroyed, the pointer already belongs to the
    // newer one and must stay.
    if (gOverviewScreen == this) gOverviewScreen = nullptr;
}

FECareerOverview* FECareerOverview::Get() {
    return gOverviewScreen;
}

void FECareerOverview::Show(float percent, const uint8_t counts[5]) {
    if (mPackage == nullptr) return;
    // The conversion drops the fraction, so 49.9 is printed as 49.
    FEPrintfObject(mPackage->FindObjectByHash(kPercentText), GetLocalizedString(kPercentFormat),
                   int(percent));
    FEObject* bar = mPackage->FindObjectByHash(kBar);
    if (bar != nullptr) {
        FEngBounds bounds{};
        FEngGetObjectBounds(bar, &bounds);
        const auto figures =
            FECareerOverviewFigures::ProgressBar(percent, bounds.left, bounds.right, FEngGetWidth(bar));
        FEngSetWidth(bar, figures.width);
        FEngSetCenterX(mPackage->FindObjectByHash(kBarMarker), figures.markerX);
    }
    for (const std::string& message : FECareerOverviewFigures::KingMessages(counts))
        QueueForPackage(FEHashUpper(message.c_str()));
}

FECareerOverviewStateManager::FECareerOverviewStateManager(FEStateManager* parent, int entryValue)
    : FEStateManager(parent, entryValue) {
    gOverviewFlow = this;
    FECarSelectGarageService::Get().CameraMove("FEICECAM_CAM4");
}

FECareerOverviewStateManager::~FECareerOverviewStateManager() {
    if (gOverviewFlow == this) gOverviewFlow = nullptr;
}

FECareerOverviewStateManager* FECareerOverviewStateManager::Get() {
    return gOverviewFlow;
}

void FECareerOverviewStateManager::Start() {
    SwitchToPackage(FECareerOverview::kPackage, 0);
}

void FECareerOverviewStateManager::OnActivate() {
    if (mSubState != 0) return;
    DALCareerCommands::CalcCareerProgression progression;
    ScreenDataAccess().ExecuteCommand(&progression);
    // Without a live screen the computed figures are simply dropped.
    if (FECareerOverview* screen = FECareerOverview::Get())
        screen->Show(progression.mPercent, progression.mTierBytes);
}

void FECareerOverviewStateManager::OnBack() {
    if (mSubState == 0) ReturnToParent(true);
}

void FECareerOverviewStateManager::OnExit() {
    FECarSelectGarageService::Get().CameraMove("FEICECAM_CAM4BCK");
}

namespace {
FEStateManager* MakeOverview(const FEFlowRequest& r) {
    return new FECareerOverviewStateManager(r.parent, r.entryValue);
}
MenuScreen* CreateOverview(const ScreenConstructorData& data) {
    return new FECareerOverview(data);
}
} // namespace

void RegisterCareerOverview() {
    FEFlows::Register(FECareerOverviewStateManager::kFlowName, &MakeOverview);
    RegisterScreenFactory(FECareerOverview::kPackage, &CreateOverview);
}

/*
 * Runs a king hub's two screens: the challenge, which leads to car select, and the reward shown
 * under the rewards entry value. For a challenge the flow fetches the hub's data, loads its
 * picture in the background and opens the screen only when the picture has arrived. Accepting
 * starts a child flow whose result comes back through OnChildFinished and decides the flow's own
 * result. The reward path skips the loading and fetches its data on activation. The picture is
 * released exactly once, either by the flow or by a load that outlives it.
 */
#include "frontend/screens/career/FEShowdownKing.h"

#include "frontend/dal/DALInterface.h"
#include "frontend/dal/DALPerformance.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/screens/career/FEHubMapCarSelect.h"
#include "frontend/screens/career/FEMapView.h"
#include "frontend/screens/common/FEScreenHelpers.h"

#include "core/Hash.h"

#include <cstdio>

namespace {

constexpr DALDataId kDalEveryKingBeaten = 6029;
constexpr const char* kCameraIn = "FEICECAM_CAM7";
constexpr const char* kCameraOut = "FEICECAM_CAM7BK";

// The latest flow created. PictureArrived compares itself with it before opening a screen.
FEShowdownKingStateManager* gKingFlow = nullptr;

void Script(const char* package, uint32_t object, const char* script) {
    if (FEObject* o = FEngFindObject(package, object)) FEngSetScript(o, FEHashUpper(script), true);
}

} // namespace

// --- the screens -----------------------------------------------------------------

FEShowdownKing::FEShowdownKing(const ScreenConstructorData& data) : MenuScreen(data) {
    Register(this);
}

// The background and the two texts are set before the kind is checked, so they appear for an
// unknown kind too. The unsigned cast makes a negative kind fail the same test: -1 becomes
// 4294967295, which is above 5.
void FEShowdownKing::Show(const DALHubCommands::GetKingHubData& king) const {
    const char* p = mPackageName;
    if (FEObject* background = FEngFindObject(p, kBackground)) FEngSetTextureHash(background, king.mImage);
    FEngSetLanguageHash(FEngFindObject(p, kName), king.mLabels[0]);
    FEngSetLanguageHash(FEngFindObject(p, kText), king.mLabels[1]);
    // Kinds 0 and 1 are the two showdowns, 2-5 the discipline kings; any
    // other kind is no king hub.
    if (uint32_t(king.mKind) > 5) return;
    // Both showdown marks are set each time, one shown and the other faded, so neither keeps the
    // look of an earlier call.
    if (king.mKind == 0) {
        Script(p, kFirstShowdownMark, "SHOW");
        Script(p, kSecondShowdownMark, "FADE");
    } else if (king.mKind == 1) {
        Script(p, kFirstShowdownMark, "FADE");
        Script(p, kSecondShowdownMark, "SHOW");
    } else {
        Script(p, kKingMark, "SHOW");
    }
    // Kept within 0 to kMaxRaces because it bounds the indexes into the label and name arrays.
    const int count = king.mRaceCount < 0 ? 0
                      : king.mRaceCount > DALHubCommands::GetKingHubData::kMaxRaces
                          ? DALHubCommands::GetKingHubData::kMaxRaces
                          : king.mRaceCount;
    for (int i = 0; i < count; ++i)
        FEngSetLanguageHash(FEngFindObject(p, king.mEventLabels[i]), king.mRaceNames[i]);
}

FEShowdownKingReward::FEShowdownKingReward(const ScreenConstructorData& data)
    : MenuScreen(data), mBars(data.packageName, kBars, kBarMinimum, kBarMaximum) {
    Register(this);
}

// Fills the screen for one car by running a data command per group of values, then has the garage
// show that car. A car of -1 means there is none, and the screen is left untouched.
void FEShowdownKingReward::Show(int32_t car, int kind, int cash) const {
    if (car == -1) return;
    const char* p = mPackageName;
    DALVehicleCommands::GetActiveBlueprintNumber blueprint(car);
    ScreenDataAccess().ExecuteCommand(&blueprint);
    // Kinds 0-3 are passed on as they are and anything else becomes 4, here and for the tier. The
    // same test below decides whether there is a mode icon.
    DALVehicleCommands::GetSliderStats stats(car, kind >= 0 && kind <= 3 ? kind : 4);
    ScreenDataAccess().ExecuteCommand(&stats);
    for (int i = 0; i < kBars; ++i)
        mBars.SetBar(i, stats.mSliders[i].label, stats.mSliders[i].position);
    DALVehicleCommands::GetCareerOrSharedCarInfo info(car);
    ScreenDataAccess().ExecuteCommand(&info);
    FEngSetLanguageHash(FEngFindObject(p, kCarName), info.mNameHash);
    DALVehicleCommands::GetTierForCustomizableCar tier(car, kind >= 0 && kind <= 3 ? kind : 4);
    ScreenDataAccess().ExecuteCommand(&tier);
    char tierName[32];
    // The texture is found by the hash of its built name: tier 2 gives CAR_TIER_2.
    std::snprintf(tierName, sizeof tierName, "CAR_TIER_%d", tier.mTier);
    if (FEObject* image = FEngFindObject(p, kCarTier)) FEngSetTextureHash(image, FEHashUpper(tierName));
    FEPrintf(p, kCash, "{0:f.0}", float(cash));
    static const char* const kModeIcons[4] = {"MODE_ICON_GRIP", "MODE_ICON_DRIFT", "MODE_ICON_DRAG",
                                              "MODE_ICON_SPEED"};
    if (FEObject* icon = FEngFindObject(p, kModeIcon)) {
        // The test also guards the index into the four icon names. The icon is made visible again
        // explicitly, in case an earlier call hid it.
        if (kind >= 0 && kind <= 3) {
            FEngSetTextureHash(icon, FEHashUpper(kModeIcons[kind]));
            FEngSetVisible(icon, true);
        } else {
            FEngSetVisible(icon, false);
        }
    }
    FECarSelectGarageService::Get().ShowCar(car, false);
}

// --- the flow --------------------------------------------------------------------

// A background load in flight: the manager while it waits (cleared when it
// goes, so the completion releases the picture) and the picture.
struct FEShowdownKingStateManager::PictureLoad {
    FEShowdownKingStateManager* manager;
    uint32_t picture;
};

FEShowdownKingStateManager::FEShowdownKingStateManager(FEStateManager* parent, int entryValue,
                                                       uint32_t kingHub)
    : FEStateManager(parent, entryValue), mKingHub(kingHub), mKing(kingHub) {
    // No kind is known until Start has run the command, and Show takes -1 as no king hub.
    mKing.mKind = -1;
    gKingFlow = this;
}

FEShowdownKingStateManager::~FEShowdownKingStateManager() {
    // A pending load still owns its record and its picture. Clearing the manager tells the
    // completion to release the picture; releasing it here as well would do so twice.
    if (mLoad != nullptr)
        mLoad->manager = nullptr;
    else if (mHeldPicture != 0)
        FEMapTextures().Release(mHeldPicture);
    if (gKingFlow == this) gKingFlow = nullptr;
}

FEShowdownKingStateManager* FEShowdownKingStateManager::Get() {
    return gKingFlow;
}

void FEShowdownKingStateManager::Start() {
    // The reward needs neither the challenge data nor the picture, so it opens directly.
    if (mEntryValue == kEntryRewards) {
        FECarSelectGarageService::Get().CameraMove(kCameraIn);
        SwitchToPackage(FEShowdownKingReward::kPackage, kRewards);
        return;
    }
    // Reset before the command, so a kind from an earlier run can't remain if the command doesn't
    // set one.
    mKing.mKind = -1;
    ScreenDataAccess().ExecuteCommand(&mKing);
    // A picture held from before goes; one still loading is released by its
    // load.
    if (mLoad != nullptr)
        mLoad->manager = nullptr;
    else if (mHeldPicture != 0)
        FEMapTextures().Release(mHeldPicture);
    mHeldPicture = mKing.mImage;
    // The state and mLoad are set before Load is called, so a completion that came during the call
    // would already find both in place.
    SetSubState(kWaitingForPicture);
    mLoad = new PictureLoad{this, mHeldPicture};
    FEMapTextures().Load(mHeldPicture, &OnPictureLoaded, mLoad);
}

// Takes ownership of the record, so both fields are copied out before it is deleted. A null
// manager means the flow has gone or started another load, and nobody else is left to release the
// picture.
void FEShowdownKingStateManager::OnPictureLoaded(void* argument) {
    PictureLoad* load = static_cast<PictureLoad*>(argument);
    FEShowdownKingStateManager* manager = load->manager;
    const uint32_t picture = load->picture;
    delete load;
    if (manager == nullptr) {
        FEMapTextures().Release(picture);
        return;
    }
    // Cleared first: from here on the picture is the manager's, and its destructor releases it
    // through mHeldPicture.
    manager->mLoad = nullptr;
    manager->PictureArrived();
}

void FEShowdownKingStateManager::PictureArrived() {
    // A picture that arrives when another flow is current or the state has moved on opens nothing;
    // it stays held until the manager releases it.
    if (gKingFlow != this || mSubState != kWaitingForPicture) return;
    FEGarageCurtain(false);
    SwitchToPackage(FEShowdownKing::kPackage, kChallenge);
}

void FEShowdownKingStateManager::OnActivate() {
    if (mSubState == kChallenge) {
        if (FEShowdownKing* screen = FEShowdownKing::Get()) screen->Show(mKing);
    } else if (mSubState == kRewards) {
        // The first profile word is the car and the second the kind; a car of -1 makes Show return
        // at once.
        DALHubCommands::GetKingHubRewardData reward(mKingHub);
        ScreenDataAccess().ExecuteCommand(&reward);
        if (FEShowdownKingReward* screen = FEShowdownKingReward::Get())
            screen->Show(int32_t(reward.mProfileWords[0]), int(reward.mProfileWords[1]), reward.mReward);
    }
}

void FEShowdownKingStateManager::OnAccept() {
    if (mSubState == kChallenge) {
        FEPlayEventSound(1);
        FEFlowRequest request;
        request.parent = this;
        request.variant = int(mKingHub);
        // The hub number travels in the variant. If the flow can't be created, the challenge
        // simply stays up.
        if (FEStateManager* select = FEFlows::Create(FEHubMapCarSelectStateManager::kFlowName, request))
            GoForwardToManager(select, kCarSelect, 1);
    } else if (mSubState == kRewards) {
        FEPlayEventSound(1);
        // Once this value is 1 the flow ends with kResultAllKings, either after the movie or at
        // once if the movie flow can't be created. Otherwise the camera moves back and the result
        // is kResultDone.
        if (FEScreenInt(kDalEveryKingBeaten) == 1) {
            if (FEObject* prompt =
                    FEngFindObject(FEShowdownKingReward::kPackage, FEShowdownKingReward::kContinue))
                FEngSetVisible(prompt, false);
            FEFlowRequest request;
            request.parent = this;
            request.movie = kAllKingsMovie;
            if (FEStateManager* movie = FEFlows::Create(FEFlows::kMovies, request)) {
                PushChild(movie, kMovie);
                return;
            }
            ExitWithResult(kResultAllKings, true);
            return;
        }
        FECarSelectGarageService::Get().CameraMove(kCameraOut);
        ExitWithResult(kResultDone, true);
    }
}

void FEShowdownKingStateManager::OnBack() {
    // The reward can't be backed out of, only accepted.
    if (mSubState != kChallenge) return;
    FEPlayEventSound(2);
    // Undoes the FEGarageCurtain(false) made when the picture arrived.
    FEGarageCurtain(true);
    ExitWithResult(kResultDone, true);
}

// Result 1 from car select means the race starts. Any other reopens the challenge, and OnActivate
// fills it again from mKing without a new load. After the movie the child's result doesn't matter.
void FEShowdownKingStateManager::OnChildFinished(int result) {
    if (mSubState == kCarSelect) {
        if (result == 1)
            ExitWithResult(kResultRaceStarts, true);
        else
            SwitchToPackage(FEShowdownKing::kPackage, kChallenge);
    } else if (mSubState == kMovie) {
        ExitWithResult(kResultAllKings, true);
    }
}

namespace {
FEStateManager* MakeKingFlow(const FEFlowRequest& r) {
    // The variant is the hub number, cast back to unsigned; OnAccept makes the opposite cast for
    // car select.
    return new FEShowdownKingStateManager(r.parent, r.entryValue, uint32_t(r.variant));
}
MenuScreen* CreateKingScreen(const ScreenConstructorData& data) {
    return new FEShowdownKing(data);
}
MenuScreen* CreateRewardScreen(const ScreenConstructorData& data) {
    return new FEShowdownKingReward(data);
}
} // namespace

// Needed before the flow is created by name or switches to either package.
void RegisterShowdownKing() {
    FEFlows::Register(FEShowdownKingStateManager::kFlowName, &MakeKingFlow);
    RegisterScreenFactory(FEShowdownKing::kPackage, &CreateKingScreen);
    RegisterScreenFactory(FEShowdownKingReward::kPackage, &CreateRewardScreen);
}

#pragma once
// The hub's reward choices: the reward-marker choice (five places, one
// column; a pinned marker shown taken in a dominated-marker choice) and the
// challenge car reward (two cars with their stat sliders). What a choice
// does is the hub flow's; these format, animate and hand the choice on.
#include "frontend/dal/DALPerformance.h"
#include "frontend/engine/widgets/ArrayScroller.h"
#include "frontend/screens/career/FEHubRewards.h"
#include "frontend/screens/career/FEStatBars.h"
#include "frontend/screens/race/FERegisteredScreen.h"

#include <cstdint>

class FeMarkerSelectionScreen final : public ArrayScrollerMenu,
                                      public FERegisteredScreen<FeMarkerSelectionScreen> {
public:
    static constexpr const char* kPackage = "FEMarkerSelection.fng";
    static constexpr uint32_t kTitle = 0x2BD9F6BDu, kDominatedTitle = 0x28A34713u,
                              kDominatedBody = 0x95CF6414u, kWonTitle = 0x3343C112u, kWonBody = 0x19CD6D13u,
                              kShownGroup = 0x07533C97u;
    static constexpr uint32_t kCashText = 0xEAD7915Du, kRepairText = 0x96DC0382u,
                              kTotalRepairText = 0x6025AC26u, kFreeCarText = 0x85853AB5u,
                              kPartText = 0x1D541FE6u;

    explicit FeMarkerSelectionScreen(const ScreenConstructorData& data);
    ~FeMarkerSelectionScreen() override;
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    void Fill(const FEHubMarkerBlock& block);
    // The display of the accepted place's marker.
    void RedeemSelectedMarker(int place);
    // The second accept: the list goes.
    void Finish();

    const FEHubMarkerBlock& GetBlock() const { return mBlock; }
    const FEHubPinnedMarker& GetPinned() const { return mPinned; }
    int GetPinnedSlot() const { return mPinnedSlot; }
    int GetChosenSlot() const { return mChosenSlot; }

private:
    void ClearItems();
    FEHubMarkerBlock mBlock;
    FEHubPinnedMarker mPinned;
    int mPinnedSlot = 0, mChosenSlot = 0;
};

class FEHubChallengeCarRewardScreen final : public MenuScreen,
                                            public FERegisteredScreen<FEHubChallengeCarRewardScreen> {
public:
    static constexpr const char* kPackage = "FE_SelectRewardCar.fng";
    static constexpr int kSliders = 6;
    static constexpr float kSliderTime = 0.25f;
    // The bars' range: a level's share of a car's rating.
    static constexpr float kBarMinimum = 0.0f, kBarMaximum = 0.25f;
    static constexpr uint32_t kTitleText = 0xB100DC17u;
    static constexpr uint32_t kAccept = 0x406415E3u, kUp = 0x72619778u, kDown = 0x911C0A4Bu;
    static constexpr uint32_t kAcceptSound = 0xAFEF797Du, kSoundTop = 0x3BE016EDu, kSoundUp = 0x55F90382u,
                              kSoundBottom = 0x6115967Eu, kSoundDown = 0xF554C4B9u;

    explicit FEHubChallengeCarRewardScreen(const ScreenConstructorData& data);
    ~FEHubChallengeCarRewardScreen() override;
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    // The hub flow's data for car i (0 or 1); the screen owns the command.
    void SetCar(int i, DALVehicleCommands::GetSliderStats* stats, int32_t car, uint32_t name, uint32_t logo);
    void SetDisplayMode(int mode) { mMode = mode; }
    void Fill();

    int GetHighlight() const { return mHighlight; }
    const DALSliderPosition& GetSlider(int i) const { return mSliders[i]; }

private:
    struct Car {
        DALVehicleCommands::GetSliderStats* stats = nullptr;
        int32_t car = -1;
        uint32_t name = 0, logo = 0;
        int slot = 0;
    } mCars[2];
    DALSliderPosition mSliders[kSliders];
    // Three bars per car: 1 to 3 the first car's, 4 to 6 the second's.
    FEStatBars mBars;
    int mHighlight = 0, mMode = 0;
};

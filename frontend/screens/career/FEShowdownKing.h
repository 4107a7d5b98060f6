#pragma once
// The king duel of a king hub: the king's challenge on "FEKingFlow.fng"
// (background picture, name, text, kind markers and the hub's first five
// races), then the hub car selection that starts the race; after a won king
// race the rewards variant shows the reward car and cash on
// "FEKingFlowRewards.fng" and, when the last king has fallen, plays the
// all-kings movie.
//
// Results to the hub map: 0 the king race starts, 1 back or rewards seen,
// 2 rewards seen and the all-kings movie played. Game thread only.
#include "frontend/dal/DALHub.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/screens/career/FEStatBars.h"
#include "frontend/screens/race/FERegisteredScreen.h"

#include <cstdint>

class FEShowdownKing final : public MenuScreen, public FERegisteredScreen<FEShowdownKing> {
public:
    static constexpr const char* kPackage = "FEKingFlow.fng";
    static constexpr uint32_t kBackground = 0x69C5DF58u, kName = 0x749F0F67u, kText = 0x1A6153E9u;
    static constexpr uint32_t kFirstShowdownMark = 0xD76AD261u, kSecondShowdownMark = 0xD76AD262u,
                              kKingMark = 0x009DD331u;
    explicit FEShowdownKing(const ScreenConstructorData& data);
    // The king of the command's hub; a hub that is no king hub shows only
    // its picture, name and text.
    void Show(const DALHubCommands::GetKingHubData& king) const;
};

class FEShowdownKingReward final : public MenuScreen, public FERegisteredScreen<FEShowdownKingReward> {
public:
    static constexpr const char* kPackage = "FEKingFlowRewards.fng";
    static constexpr int kBars = 3;
    static constexpr float kBarMinimum = 0.0f, kBarMaximum = 0.25f;
    static constexpr uint32_t kCarName = 0x41C46A4Fu, kCarTier = 0xB2751DE8u, kCash = 0x32404CEBu,
                              kModeIcon = 0x3C12EF41u, kContinue = 0xEE048814u;
    explicit FEShowdownKingReward(const ScreenConstructorData& data);
    // The reward car (-1: none, and nothing is shown) of its kind (0-3 grip,
    // drift, drag, speed; others show no mode icon) and the cash won.
    void Show(int32_t car, int kind, int cash) const;

private:
    FEStatBars mBars;
};

class FEShowdownKingStateManager final : public FEStateManager {
public:
    static constexpr const char* kFlowName = "FEShowdownKingStateManager";
    static constexpr const char* kAllKingsMovie = "FMV18_All_Kings_Defeat";
    static constexpr int kEntryChallenge = 0, kEntryRewards = 2;
    static constexpr int kChallenge = 0, kRewards = 1, kWaitingForPicture = 2, kCarSelect = 3, kMovie = 4;
    static constexpr int kResultRaceStarts = 0, kResultDone = 1, kResultAllKings = 2;

    FEShowdownKingStateManager(FEStateManager* parent, int entryValue, uint32_t kingHub);
    ~FEShowdownKingStateManager() override;
    static FEShowdownKingStateManager* Get();

    void Start() override;
    void OnActivate() override;
    void OnAccept() override;
    void OnBack() override;
    void OnChildFinished(int result) override;

    uint32_t GetKingHub() const { return mKingHub; }
    const DALHubCommands::GetKingHubData& GetKing() const { return mKing; }
    // The background picture held (0: none).
    uint32_t GetHeldPicture() const { return mHeldPicture; }

private:
    struct PictureLoad;
    static void OnPictureLoaded(void* argument);
    void PictureArrived();

    uint32_t mKingHub;
    DALHubCommands::GetKingHubData mKing;
    uint32_t mHeldPicture = 0;
    PictureLoad* mLoad = nullptr;
};

void RegisterShowdownKing();

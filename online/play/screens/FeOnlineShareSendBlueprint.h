#pragma once
// The blueprint chooser of the user popup: every blueprint of the player's
// customisable and shared cars as a row, and the highlighted car's panel
// (its name, logo, the blueprint's name and creator, and three bars rating
// the car as that blueprint builds it).
//
// Game thread only.
#include "frontend/engine/widgets/ArrayScroller.h"
#include "frontend/screens/career/FEStatBars.h"

#include <cstdint>
#include <vector>

// One blueprint the player can send: the car and its blueprint slot.
struct ShareableBlueprint {
    int32_t carHandle = -1;
    int slot = 0;
};

// The player's sendable blueprints in car-list order: the customisable cars
// first, then the shared blueprint cars, each car's slots in order.
std::vector<ShareableBlueprint> ListShareableBlueprints();

class FeOnlineShareSendBlueprint final : public ArrayScrollerMenu {
public:
    static constexpr const char* kPackage = "FeOnlineShare_Send_Blueprint.fng";
    static constexpr int kRows = 6;
    // The car's rating bars and their range.
    static constexpr int kStatBars = 3;
    static constexpr float kBarMinimum = 0.0f, kBarMaximum = 0.25f;
    // The car panel's objects.
    static constexpr uint32_t kCarName = FEHashUpper("CAR_NAME"), kCarLogo = FEHashUpper("CAR_LOGO"),
                              kBlueprintName = FEHashUpper("BLUEPRINT_NAME"), kCreator = FEHashUpper("CREATOR_NAME"),
                              kEmpty = FEHashUpper("NO_BLUEPRINTS");

    explicit FeOnlineShareSendBlueprint(const ScreenConstructorData& data);
    ~FeOnlineShareSendBlueprint() override;
    static FeOnlineShareSendBlueprint* Get();

    // Lists the player's blueprints again; the first is highlighted.
    void Fill();
    // The highlighted blueprint; false when the list is empty.
    bool Selected(ShareableBlueprint& out) const;
    // The panel of that blueprint's car.
    void ShowCar(const ShareableBlueprint& choice);
    const std::vector<ShareableBlueprint>& Choices() const { return mChoices; }

private:
    std::vector<ShareableBlueprint> mChoices;
    FEStatBars mBars;
};

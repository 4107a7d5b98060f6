#pragma once
// The vinyl screens: the layer list of one of the car's two layer stacks
// (move and delete layers), the catalogue a new layer's vinyl is chosen
// from (categories, default placements, decal black or white), the
// placement editor (move, size, turn, slant, mirror, by the garage camera's
// view) and the colour chooser of a vinyl's channels. Every edit goes
// through the customise session: a previewed layer, or a layer command.
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/garage/FePaintScreens.h"
#include "frontend/garage/SelectableParts.h"
#include "frontend/garage/VinylPlacement.h"

#include <cstdint>
#include <vector>

namespace Garage {

inline constexpr int kVisibleLayerRows = 6;
inline constexpr int kAddLayerItem = -1;

class FeLayerManagement : public MenuScreen {
public:
    explicit FeLayerManagement(const ScreenConstructorData& data);
    ~FeLayerManagement() override;
    static FeLayerManagement* Get();

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    void Refill(int listKind, int selection);
    bool IsEmpty();
    void DeleteSelected();
    // The layer of the selected row; kAddLayerItem for the add row.
    int GetSelectedLayer() const;
    int GetSelection() const { return mSelection; }
    const std::vector<int>& Items() const { return mItems; }
    int GetListKind() const { return mListKind; }

private:
    void Draw();
    void ArmRebuild();

    int mListKind = 0;
    int mLayerCount = -2;
    int mSelection = 0;
    std::vector<int> mItems;
};

class FeVinylLayerManagement final : public FeLayerManagement {
public:
    using FeLayerManagement::FeLayerManagement;
};

class FeVinylSelection final : public MenuScreen {
public:
    static constexpr int kFirstPlacement = 5;
    explicit FeVinylSelection(const ScreenConstructorData& data);
    ~FeVinylSelection() override;
    static FeVinylSelection* Get();

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    void Fill(int layer, int listKind);

    VinylSelectablePart* Current() const;
    int GetCategory() const { return mCategories.empty() ? -1 : mCategories[size_t(mCategory)]; }
    int GetPosition() const { return mPosition; }
    int GetPlacement() const { return mPlacement; }
    bool IsBlack() const { return mBlack; }
    int GetCategoryCount() const { return int(mCategories.size()); }

private:
    void ShowCurrent();
    void ShowHelp();
    void ApplyDecalColours(VinylSelectablePart* vinyl) const;
    uint32_t PlacementLabel() const;
    std::vector<VinylSelectablePart*>& List();

    std::vector<VinylSelectablePart*> mLists[40];
    std::vector<int> mCategories;
    int mCategory = 0;
    int mPosition = 0;
    int mPlacementCount = 0;
    int mPlacement = kFirstPlacement;
    int mListKind = 0;
    bool mBlack = true;
    CarPart mVinylPaint{};
    bool mHasVinylPaint = false;
    uint32_t mCarType = 0;
};

class FeVinylTransform final : public MenuScreen {
public:
    explicit FeVinylTransform(const ScreenConstructorData& data);
    ~FeVinylTransform() override;
    static FeVinylTransform* Get();

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    void SetLayer(VinylSelectablePart* part, bool decal);
    // The flow's button 5 here.
    void ToggleMirror();
    void DropPart() { mPart = nullptr; }
    // A layer that goes: when it is the one being moved, the editor forgets
    // it and the car's vinyl edit mark is cleared.
    void LayerGone(const VinylSelectablePart* part);
    int GetMode() const { return mMode; }
    int GetModeCount() const { return mModeCount; }
    bool IsMirrored() const { return mMirror; }
    bool IsEditing() const { return mEditing; }
    const TransformTunables& Tunables() const { return mTunables; }

    // The garage camera's angle in degrees (0 without a garage camera);
    // replaceable for tests.
    static void SetCameraAngleForTest(const float* angle);

private:
    // The editing flag and the car's vinyl edit mark together.
    void MarkEditing(bool on);
    void ShowModes();
    void ShowMirror();

    VinylSelectablePart* mPart = nullptr;
    TransformTunables mTunables;
    int mMode = 0;
    int mModeCount = 4;
    int mView = 0;
    bool mMirror = false;
    bool mDecal = false;
    bool mEditing = false;
    double mLastStep = 0.0;
};

class FeVinylColourChooser final : public FeColourChooser {
public:
    explicit FeVinylColourChooser(const ScreenConstructorData& data);
    ~FeVinylColourChooser() override;
    static FeVinylColourChooser* Get();

    void SetVinyl(VinylSelectablePart* part, bool decal);
    void OnColourChanged() override;
    void ChangeHue() override;
    int GetChannel() const { return mModel.Finish().GetIndex(); }

private:
    void ShowChannel();

    VinylSelectablePart* mVinyl = nullptr;
    int mLastChannel = -1;
};

void InstallVinylScreens();

} // namespace Garage

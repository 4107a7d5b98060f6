#pragma once
// The paint screens: the colour chooser (a hue bar of swatches over a 14 x 9
// grid of saturation and brightness cells, with a finish toggle), the
// customise paint screen that paints a chosen target of the car and builds
// the paint groups the cart buys, and the visual paint screen that previews
// one paint. The screens draw their objects and play their sounds; the rules
// of the grid, the bar and the toggles are the chooser model's.
#include "car/CarPart.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/widgets/VectorScroller.h"
#include "frontend/garage/ColourChooser.h"
#include "frontend/garage/PaintTargets.h"
#include "frontend/garage/SelectableParts.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Garage {

// The parts the car type offers in a slot, in list order (at most max).
std::vector<CarPart> ListSlotParts(uint32_t carType, int slot, int max);
// The part of a paint-group slot whose "LANGUAGEHASH" is the finish key;
// false when none is.
bool FindFinishPart(uint32_t carType, int paintSlot, uint32_t finishKey, CarPart* out);

class FeColourChooser : public MenuScreen {
public:
    static constexpr uint32_t kGridSelector = 0xD03E7115;

    FeColourChooser(const ScreenConstructorData& data, int swatchSlot, int paintSlot, uint32_t finishKey);
    ~FeColourChooser() override;
    static FeColourChooser* Get();

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    // 10-13.
    virtual void GetPaintRecord(PaintRecord* out);
    virtual void OnColourChanged() {}
    virtual void ChangeHue();
    virtual void UpdateTexts() {}

    // Rebuilds the swatch table for a finish; the index to select (the part,
    // else the hue nearest, else -1).
    int FillSwatches(uint32_t finishKey, const CarPart* part, const float* hue);
    void SelectPaint(const PaintRecord* record, const float* hsv);
    void SelectByPart(const CarPart& part, float saturation, float value);
    // The swatch at the bar's position with the grid's steps and the
    // finish's part; owned by the chooser (null without swatches).
    PaintSelectablePart* GetChosenPaint();

    // Draws the grid cells for the current swatch and the bar.
    void DrawGrid();
    ColourChooserModel& Model() { return mModel; }
    const SwatchTable& Swatches() const { return mSwatches; }
    int GetSwatchSlot() const { return mSwatchSlot; }
    int GetPaintSlot() const { return mPaintSlot; }
    uint32_t GetCarType() const;

protected:
    void SetSwatchSlot(int swatchSlot, int paintSlot);
    void SetFinishes(const uint32_t* keys, int count);
    void Sound(int type) const;
    void SetObjectScript(uint32_t object, const char* script) const;
    void SetObjectLanguage(uint32_t object, uint32_t key) const;
    // The finish key the table is filled for (the toggle's, else the fixed one).
    uint32_t CurrentFinish() const;

    ColourChooserModel mModel;
    SwatchTable mSwatches;
    std::unique_ptr<PaintSelectablePart> mChosen;
    int mSwatchSlot;
    int mPaintSlot;
    uint32_t mFixedFinish;
};

class FECustomizePaint : public FeColourChooser {
public:
    FECustomizePaint(const ScreenConstructorData& data, int swatchSlot, int paintSlot);
    ~FECustomizePaint() override;
    static FECustomizePaint* Get();

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    void GetPaintRecord(PaintRecord* out) override;
    void OnColourChanged() override;

    // 14-18.
    virtual void ApplyToTarget(bool deferred, bool revert);
    virtual uint32_t GetTargetKey() const { return mTargets.GetKey(); }
    virtual uint32_t GetFinishKey() const { return mModel.GetFinishKey(); }
    virtual void Restore(uint32_t targetKey, uint32_t finishKey, const PaintRecord& record);
    virtual void OnTargetChanged();

    // Button0 (back) or Button1 (forward): settles the target, then steps.
    void SwitchTarget(int direction);
    // The commit of the colour: the committed preview and flag.
    void Commit();
    void SetAllSpokesFlag(bool on) { mAllSpokes = on; }
    bool IsAllSpokes() const { return mAllSpokes; }
    bool IsCommitted() const { return mCommitted; }
    int GetKind() const { return mKind; }
    const ButtonMultiToggle& Targets() const { return mTargets; }

private:
    ButtonMultiToggle mTargets;
    std::unique_ptr<ISelectablePart> mCommittedPreview;
    bool mCommitted = true;
    bool mAllSpokes = false;
    int mKind;
};

class FeVisualPaint final : public FeColourChooser {
public:
    FeVisualPaint(const ScreenConstructorData& data, int swatchSlot, int paintSlot);
    void OnColourChanged() override;
};

// The window tints as a vertical ribbon of text options, one per tint part
// of the car, starting on the tint the car shows.
class FeVisualWindowTint final : public VectorScrollerMenu {
public:
    explicit FeVisualWindowTint(const ScreenConstructorData& data);
    int GetOptionCount() { return Scroller().GetCount(); }
    int GetSelectedIndex() { return Scroller().CurrentIndex(); }
};

// Purchases are free outside state type 0 without the cart's paid switch;
// the editors then hide their price.
bool ArePurchasesFree();

// The paint packages' screens by the flow's state type.
void InstallPaintScreens();

} // namespace Garage

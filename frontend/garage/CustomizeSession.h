#pragma once
// The customise session ties the garage editors to one car and blueprint
// while the customise screens are open: the preview stacks of chosen parts,
// the pending vinyl layer edits and the rebuild countdown of the preview car.
// The shopping cart collects bought choices until the player leaves the menu;
// Commit writes them into the car's saved customisation and charges the cash.
#include "core/Hash.h"
#include "core/Service.h"
#include "frontend/garage/SelectableParts.h"

#include <cstdint>
#include <vector>

class RideInfo;
class FECustomizationRecord;
struct FEPlayerCarEntry;
namespace DALVehicleCommands {
class GetWindTunnelCarStats;
}

namespace Garage {

class TuningSelectablePart;

// Class of the "customization" collection that prices vinyl layers.
inline constexpr uint32_t kCustomizationClassKey = Attrib::StringToKey("customization");

// ---- vinyl layer commands: every layer edit, replayed on each preview and
// written into the blueprint when bought.
class VinylCommand {
public:
    virtual ~VinylCommand() = default;
    virtual bool WriteToCarRecord(FECustomizationRecord* record, int blueprint) const = 0;
    virtual bool ApplyToRideInfo(RideInfo* ride) const = 0;
};
class EditLayerCommand final : public VinylCommand {
public:
    explicit EditLayerCommand(const VinylSelectablePart& layer) : mLayer(layer) {}
    bool WriteToCarRecord(FECustomizationRecord* record, int blueprint) const override;
    bool ApplyToRideInfo(RideInfo* ride) const override;
    VinylSelectablePart mLayer;
};
class DeleteLayerCommand final : public VinylCommand {
public:
    DeleteLayerCommand(int32_t layer, uint8_t listKind) : mLayer(layer), mListKind(listKind) {}
    bool WriteToCarRecord(FECustomizationRecord* record, int blueprint) const override;
    bool ApplyToRideInfo(RideInfo* ride) const override;
    int32_t mLayer;
    uint8_t mListKind;
};
class MoveLayerCommand final : public VinylCommand {
public:
    // direction 1: towards the top (the next higher index); 0: the lower.
    MoveLayerCommand(int32_t layer, uint8_t direction, uint8_t listKind)
        : mLayer(layer), mDirection(direction), mListKind(listKind) {}
    bool WriteToCarRecord(FECustomizationRecord* record, int blueprint) const override;
    bool ApplyToRideInfo(RideInfo* ride) const override;
    int32_t mLayer;
    uint8_t mDirection;
    uint8_t mListKind;
};

// The garage main screen as the session drives it: it shows the preview
// configuration and holds the Morphsmith highlight.
class GarageDisplay {
public:
    virtual ~GarageDisplay() = default;
    virtual void ShowRide(const RideInfo& ride) = 0;
    virtual void SetZoneHighlight(bool on) = 0;
    virtual void SetCurrentZone(int zone, int slider) = 0;
    // The camera move the flow asks for when it starts and leaves.
    virtual void StartCameraMove(const char* name) = 0;
    // Whether the shown car is ready (its ready word).
    virtual bool IsCarReady() const = 0;
    // Shows or hides the car (the car list hides it while it has no cars).
    virtual void SetCarVisible(bool) {}
};
// The Morphsmith screen: the wind-tunnel figures of the preview car.
class MorphsmithStatsView {
public:
    virtual ~MorphsmithStatsView() = default;
    virtual void ShowStats(const DALVehicleCommands::GetWindTunnelCarStats& stats) = 0;
};
// A list screen RefreshMenus refreshes.
class GarageListScreen {
public:
    virtual ~GarageListScreen() = default;
    virtual void Refresh(int arg) = 0;
};

// What the garage asks of higher libraries: the cheat's unlock-all flag, the
// achievement refresh and the telemetry rows. The null form: locked, no
// refresh, no rows.
class GarageServices {
public:
    virtual ~GarageServices() = default;
    virtual bool UnlockAll() = 0;
    virtual void RequestAchievementStats() = 0;
    virtual void LogTelemetry(const char* category, const char* event, const char* text) = 0;
};
class NullGarageServices final : public GarageServices {
public:
    bool UnlockAll() override { return false; }
    void RequestAchievementStats() override {}
    void LogTelemetry(const char*, const char*, const char*) override {}
};
using GarageServicesService = Service<GarageServices, NullGarageServices>;

class CustomizeSession {
public:
    static constexpr int kNumStacks = 4;
    static constexpr int32_t kRebuildTicks = 2400; // 0.6 s
    // The per-layer vinyl price: integer attribute of the collection
    // "customization" of the class of that name.
    static constexpr uint32_t kLayerPriceKey = 0xA01FD81A;

    static CustomizeSession& Get();

    // Nothing while active; else binds the car and blueprint and becomes active.
    void Begin(int32_t carHandle, int blueprint);
    // Clears active, empties stack 0 and the cart, deletes the vinyl commands
    // and sets blueprint 0; nothing when inactive.
    void End();
    bool IsActive() const { return mActive; }
    FEPlayerCarEntry* GetCar() const { return mCar; }
    int GetBlueprint() const { return mBlueprint; }
    FECustomizationRecord* GetCarRecord() const;
    uint32_t GetCarType() const;

    bool IsOwned(const ISelectablePart* part) const;
    bool IsPartInstalled(const ISelectablePart* part) const;
    bool BuildBlueprintRideInfo(RideInfo* ride) const;
    bool BuildPreviewRideInfo(RideInfo* ride) const;
    void RebuildPreview();
    // Counts the countdown down by the time since the previous call; rebuilds
    // when it ran out or force is set (and it was armed).
    void Tick(bool force);
    // Arms the countdown and ticks (forced when deferred is false).
    void SchedulePreviewRebuild(bool deferred);
    int32_t GetRebuildCountdown() const { return mCountdown; }

    // Preview stacks own their parts.
    bool PushPreview(ISelectablePart* part, int stack);
    bool AppendPreview(ISelectablePart* part, int stack);
    ISelectablePart* PopPreview(int stack);
    bool ClearPreview(int stack);
    void ResetTopPreview(int stack);
    bool CopyTopToMainStack(int stack);
    // Deletes the top of stack 0.
    void DropTopPreview();
    ISelectablePart* GetTopPreview(int stack) const;
    int GetPreviewCount(int stack) const;

    uint32_t GetCurrentNameKey(int slot, int stack) const;
    bool IsCarbonInSlot(int slot) const;
    // Whether what fills the slot (top of stack 0, cart, blueprint) has a
    // non-zero "KITNOTPAINT%02d" attribute for its part number.
    bool IsKitNotPaintable(int slot) const;
    // The group on top of stack 0 when its key matches; else the cart's group
    // of that key, previewed (deferred); null when the cart has none.
    GroupSelectablePart* GetPaintGroup(uint32_t groupKey);
    // The paint the car shows in a swatch slot: the paint group's member, the
    // top of the stack, the cart's item, else the blueprint's paint entry.
    bool GetCurrentPaint(int swatchSlot, int paintSlot, PaintRecord* out, int stack);
    // The cart's tuning choice (made from the blueprint and put into the
    // cart when it holds none), as a new copy with the ranges of the
    // blueprint's configuration; null when none can be made. The caller
    // owns it.
    TuningSelectablePart* GetTuningPart();

    // Vinyl commands (owned; a null command is kept and skipped).
    void AddVinylCommand(VinylCommand* command);
    const std::vector<VinylCommand*>& GetVinylCommands() const { return mVinylCommands; }
    void DeleteVinylCommands();
    // Layers the pending commands leave behind in list 0 (listKind 0) or 1.
    int CountNewVinylLayers(int listKind) const;
    // CountNewVinylLayers x the "customization" collection's layer price.
    int64_t GetVinylLayerCharge(int listKind) const;
    VinylSelectablePart* GetPreviewVinylPart(int layer, int listKind) const;
    int GetPreviewVinylLayerCount(int listKind) const;

    void SetHighlightedLayer(int layer, int listKind) {
        mHighlightLayer = layer;
        mHighlightList = uint8_t(listKind);
    }
    int GetHighlightedLayer() const { return mHighlightLayer; }

    void RefreshMenus();
    void SetZoneHighlight(bool on);
    void SetListScreen(int index, GarageListScreen* screen);

    // The screens the session drives (null: none exists).
    static void SetGarageDisplay(GarageDisplay* display);
    static GarageDisplay* GetGarageDisplay();
    static void SetMorphsmithView(MorphsmithStatsView* view);

    ~CustomizeSession();

private:
    CustomizeSession() = default;

    GarageListScreen* mListScreens[4] = {};
    std::vector<VinylCommand*> mVinylCommands;
    FEPlayerCarEntry* mCar = nullptr;
    int mBlueprint = 0;
    std::vector<ISelectablePart*> mStacks[kNumStacks];
    int32_t mCountdown = 0;
    uint32_t mLastTicks = 0;
    int mHighlightLayer = -1;
    uint8_t mHighlightList = 0;
    bool mActive = false;
};

struct ShoppingCartItem {
    explicit ShoppingCartItem(ISelectablePart* part) : mPart(part) {}
    ShoppingCartItem(const ShoppingCartItem&) = delete;
    ShoppingCartItem& operator=(const ShoppingCartItem&) = delete;
    ~ShoppingCartItem() { delete mPart; }
    ISelectablePart* mPart;
    bool mActive = true;
};

// What Commit did, for the flow's telemetry and tests.
struct CommitResult {
    int64_t mCharged = 0; // what the cash fell by
    int mWritten = 0;     // items written into the blueprint
    int mRefused = 0;     // items whose write failed (not charged)
};

class ShoppingCart {
public:
    static ShoppingCart& Get();

    ShoppingCartItem* FindByKey(const ISelectablePart* part) const;
    ShoppingCartItem* FindBySlot(int slot) const;
    bool Contains(const ISelectablePart* part) const;
    // The price of the active items the session does not own; saturates
    // instead of wrapping, so an unaffordable part stays unaffordable.
    int64_t GetTotalPrice() const;
    // The same clamped to the cash arithmetic's range.
    int32_t GetPendingTotal() const;
    bool ApplyToRideInfo(RideInfo* ride) const;
    // Moves the top of preview stack 0 into the cart, replacing an older item
    // of the same key.
    void AddTopSelection();
    bool Remove(ShoppingCartItem* item);
    void Clear();
    // Writes every active item into the session's blueprint, charging each
    // item only when its write succeeded; then the vinyl commands.
    CommitResult Commit();
    const std::vector<ShoppingCartItem*>& Items() const { return mItems; }

    // Whether purchases are charged outside state type 0 (nothing in the
    // garage sets it).
    bool mPaidPurchases = false;

    ~ShoppingCart();

private:
    ShoppingCart() = default;
    std::vector<ShoppingCartItem*> mItems;
};

// Cash of the career (data-access id 6005 already subtracts the cart); the
// money test the flow makes: an amount above 2^31 - 1 is never affordable.
bool CanAffordAmount(int64_t amount);

// The data-access layer's view of the cart (installed by the program).
void InstallGaragePendingPurchases();

} // namespace Garage

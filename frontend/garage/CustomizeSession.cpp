/*
 * Holds the state of one car-editing visit in the garage and turns it into the previewed car, the
 * cart's total and finally the saved record. Parts being tried sit on preview stacks;
 * AddTopSelection moves the top of stack 0 into the cart, and Commit writes the cart's items and
 * the pending vinyl commands to the car's customization record. The preview is built afresh in
 * layers: blueprint, cart, vinyl commands, then the top of stack 0. Session and cart are
 * singletons that call each other and own the parts and commands they accept. Begin must come
 * before Tick or Commit, which do nothing on an inactive session.
 */
#include "frontend/garage/CustomizeSession.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "car/CarPartDatabase.h"
#include "car/CarTypeDatabase.h"
#include "car/FEBlueprintRide.h"
#include "car/RideInfo.h"
#include "core/Hash.h"
#include "core/TickTime.h"
#include "core/Timer.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALPerformance.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/engine/framework/FEManager.h"
#include "gameplay/GStats.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace Garage {

namespace {

// Both view pointers are borrowed: nothing here deletes them, and each use tests for null first,
// so the session also runs with no garage on screen.
GarageDisplay* gDisplay = nullptr;
MorphsmithStatsView* gMorphsmithView = nullptr;

bool ValidStack(int stack) {
    return stack >= 0 && stack < CustomizeSession::kNumStacks;
}

// A heap configuration for the car being edited.
std::unique_ptr<RideInfo> NewRide(uint32_t carType) {
    // Null when the allocation fails, so callers must test the result. A car type of 0 (no car)
    // skips Init and leaves the configuration as constructed.
    std::unique_ptr<RideInfo> ride(new (std::nothrow) RideInfo());
    if (ride != nullptr && carType != 0) ride->Init(carType, 0, false, nullptr);
    return ride;
}

int32_t Cash() {
    // Starts at 0 so that a read which stores nothing counts as no cash.
    int cash = 0;
    DALManager::Get().GetInt(6005, &cash, -1, -1, -1);
    return cash;
}

} // namespace

// ---- layer commands
bool EditLayerCommand::WriteToCarRecord(FECustomizationRecord* record, int blueprint) const {
    return record != nullptr && mLayer.WriteToCarRecord(record, blueprint);
}
bool EditLayerCommand::ApplyToRideInfo(RideInfo* ride) const {
    return ride != nullptr && mLayer.ApplyToRideInfo(ride);
}

bool DeleteLayerCommand::WriteToCarRecord(FECustomizationRecord* record, int blueprint) const {
    // Blueprints are numbered 0 to 2; anything else is refused before the record is touched. List
    // kind 0 is the main vinyl list, any other value the secondary one.
    if (record == nullptr || blueprint < 0 || blueprint > 2) return false;
    return record->DeleteLayer(blueprint, mListKind != 0, mLayer);
}
bool DeleteLayerCommand::ApplyToRideInfo(RideInfo* ride) const {
    if (ride == nullptr || mLayer < 0) return false;
    if (mListKind == 0) {
        // The range is checked here because the delete call gives no result to pass on. With 3
        // layers, indices 0 to 2 are deleted and 3 answers false.
        if (mLayer >= ride->GetVinylLayerCount()) return false;
        ride->DeleteVinylLayer(mLayer);
    } else {
        if (mLayer >= ride->GetSecondaryVinylLayerCount()) return false;
        ride->DeleteSecondaryVinylLayer(mLayer);
    }
    return true;
}

bool MoveLayerCommand::WriteToCarRecord(FECustomizationRecord* record, int blueprint) const {
    if (record == nullptr || blueprint < 0 || blueprint > 2) return false;
    // Towards the top is towards the next higher index, the back of the stack.
    return record->MoveLayer(blueprint, mListKind != 0, mDirection == 1, mLayer);
}
bool MoveLayerCommand::ApplyToRideInfo(RideInfo* ride) const {
    if (ride == nullptr || mLayer < 0) return false;
    // Direction 1 means up; every other value means down, in the record and in the preview alike,
    // so the two stay in step.
    const bool up = mDirection == 1;
    return mListKind == 0 ? ride->MoveVinylLayer(up, mLayer) : ride->MoveSecondaryVinylLayer(up, mLayer);
}

// ---- session
CustomizeSession& CustomizeSession::Get() {
    static CustomizeSession session;
    return session;
}

CustomizeSession::~CustomizeSession() {
    // Whatever is still on the stacks or in the command list belongs to the session and is freed
    // with it.
    for (int s = 0; s < kNumStacks; ++s)
        ClearPreview(s);
    DeleteVinylCommands();
}

void CustomizeSession::SetGarageDisplay(GarageDisplay* display) {
    gDisplay = display;
}
GarageDisplay* CustomizeSession::GetGarageDisplay() {
    return gDisplay;
}
void CustomizeSession::SetMorphsmithView(MorphsmithStatsView* view) {
    gMorphsmithView = view;
}

void CustomizeSession::Begin(int32_t carHandle, int blueprint) {
    // A second Begin during a visit is ignored, so the car and blueprint cannot change under an
    // open cart.
    if (mActive) return;
    FEPlayerCarDB* db = GetPlayerCarDB();
    // The car may be null when the database or the handle is missing. The session is active all
    // the same, and GetCarRecord and GetCarType then answer null and 0.
    mCar = db != nullptr ? db->FindCarByHandle(carHandle) : nullptr;
    mBlueprint = blueprint >= 0 && blueprint <= 2 ? blueprint : 0;
    mActive = true;
    mHighlightLayer = -1;
    mHighlightList = 0;
    // Starts the clock now, so the first Tick does not count the time that passed before the
    // visit.
    mLastTicks = RealTimeTicks;
}

void CustomizeSession::End() {
    if (!mActive) return;
    mActive = false;
    ClearPreview(0);
    // Unbought items and pending vinyl commands are dropped here; what should be kept must go
    // through Commit before End.
    ShoppingCart::Get().Clear();
    DeleteVinylCommands();
    mBlueprint = 0;
}

FECustomizationRecord* CustomizeSession::GetCarRecord() const {
    return mCar != nullptr ? mCar->GetCustomization() : nullptr;
}

uint32_t CustomizeSession::GetCarType() const {
    return mCar != nullptr ? mCar->GetCarTypeKey() : 0;
}

bool CustomizeSession::IsOwned(const ISelectablePart* part) const {
    if (part == nullptr) return false;
    // Stock parts count as owned without asking the record. Otherwise a part is owned when the
    // record has it, or when it is fitted in the blueprint being edited.
    if (part->IsStockLevel()) return true;
    const FECustomizationRecord* record = GetCarRecord();
    return part->IsOwnedByCarRecord(record) || part->IsInBlueprint(record, mBlueprint);
}

bool CustomizeSession::IsPartInstalled(const ISelectablePart* part) const {
    if (part == nullptr) return false;
    // A part in the cart counts as installed before it is bought, since the preview already shows
    // it.
    if (ShoppingCart::Get().Contains(part)) return true;
    return part->IsInBlueprint(GetCarRecord(), mBlueprint);
}

bool CustomizeSession::BuildBlueprintRideInfo(RideInfo* ride) const {
    const FECustomizationRecord* record = GetCarRecord();
    if (ride == nullptr || record == nullptr) return false;
    const bool built = record->BuildRideInfo(ride, mBlueprint);
    // The cart goes on after the blueprint so that its parts replace the saved ones. The answer
    // reports only the blueprint build, not whether the cart changed anything.
    ShoppingCart::Get().ApplyToRideInfo(ride);
    return built;
}

bool CustomizeSession::BuildPreviewRideInfo(RideInfo* ride) const {
    if (ride == nullptr) return false;
    // Order decides what shows: later layers are applied over earlier ones, so the part being
    // tried goes last. The vinyl commands and the top preview are applied even when the blueprint
    // could not be built.
    const bool built = BuildBlueprintRideInfo(ride);
    for (const VinylCommand* command : mVinylCommands)
        if (command != nullptr) command->ApplyToRideInfo(ride);
    if (const ISelectablePart* top = GetTopPreview(0)) top->ApplyToRideInfo(ride);
    return built;
}

void CustomizeSession::RebuildPreview() {
    std::unique_ptr<RideInfo> ride = NewRide(GetCarType());
    if (ride == nullptr) return;
    BuildPreviewRideInfo(ride.get());
    // Must precede the figures below, which are worked out from this same configuration.
    ride->InstallWindTunnelParts();
    if (gMorphsmithView != nullptr && mCar != nullptr) {
        DALVehicleCommands::GetWindTunnelCarStats stats(ride.get(), mCar->mVehicleKey);
        stats.Execute();
        gMorphsmithView->ShowStats(stats);
    }
    // A highlight of -1 means none. The list number picks which of the two layer stacks the index
    // refers to.
    if (mHighlightLayer != -1) {
        if (mHighlightList == 0)
            ride->SelectVinylLayer(mHighlightLayer);
        else
            ride->SelectSecondaryVinylLayer(mHighlightLayer);
    }
    if (gDisplay != nullptr) gDisplay->ShowRide(*ride);
}

void CustomizeSession::Tick(bool force) {
    if (!mActive) return;
    const uint32_t now = RealTimeTicks;
    const float seconds = float(now - mLastTicks) * TickTime::kSecondsPerTick;
    mLastTicks = now;
    // Read before CountDown changes the value. Without it, a countdown that was never set would
    // look the same as one that has just run out, and each tick would rebuild the car.
    const bool armed = TickTime::IsSet(mCountdown);
    const bool running = TickTime::CountDown(mCountdown, seconds);
    if (armed && (!running || force)) {
        RebuildPreview();
        // Disarms the countdown, which matters after a forced rebuild, where time may still be
        // left on it.
        mCountdown = 0;
    }
}

void CustomizeSession::SchedulePreviewRebuild(bool deferred) {
    // Each call restarts the full wait, so a quick run of deferred changes ends in one rebuild
    // after the last of them. When not deferred, the forced Tick rebuilds at once. On an inactive
    // session Tick returns early and nothing is built.
    mCountdown = kRebuildTicks;
    Tick(!deferred);
}

bool CustomizeSession::PushPreview(ISelectablePart* part, int stack) {
    if (!ValidStack(stack)) {
        // The part is taken over even on failure: the caller must not use or delete it after a
        // false answer.
        delete part;
        return false;
    }
    std::vector<ISelectablePart*>& s = mStacks[stack];
    // Replaces the top instead of growing the stack, so browsing a list keeps one previewed part
    // at that level. Pushing the part already on top changes nothing, as deleting it first would
    // leave a dangling pointer.
    if (s.empty()) {
        s.push_back(part);
    } else if (s.back() != part) {
        delete s.back();
        s.back() = part;
    }
    return true;
}

bool CustomizeSession::AppendPreview(ISelectablePart* part, int stack) {
    // Unlike PushPreview, a refused part stays with the caller, and an accepted one is stacked
    // above the current top, which survives beneath it.
    if (part == nullptr || !ValidStack(stack)) return false;
    mStacks[stack].push_back(part);
    return true;
}

ISelectablePart* CustomizeSession::PopPreview(int stack) {
    if (!ValidStack(stack) || mStacks[stack].empty()) return nullptr;
    // Ownership passes to the caller, who must delete the part or hand it on.
    ISelectablePart* top = mStacks[stack].back();
    mStacks[stack].pop_back();
    return top;
}

bool CustomizeSession::ClearPreview(int stack) {
    if (!ValidStack(stack)) return false;
    for (ISelectablePart* p : mStacks[stack])
        delete p;
    mStacks[stack].clear();
    return true;
}

void CustomizeSession::ResetTopPreview(int stack) {
    if (ISelectablePart* top = GetTopPreview(stack)) top->ResetMorph();
}

bool CustomizeSession::CopyTopToMainStack(int stack) {
    if (!ValidStack(stack) || mStacks[stack].empty()) return false;
    const ISelectablePart* top = mStacks[stack].back();
    // Stack 0 gets its own clone, because each stack deletes its parts separately and a shared
    // pointer would be freed twice.
    AppendPreview(top != nullptr ? top->Clone() : nullptr, 0);
    return true;
}

void CustomizeSession::DropTopPreview() {
    // On an empty stack PopPreview answers null, and deleting null does nothing.
    delete PopPreview(0);
}

ISelectablePart* CustomizeSession::GetTopPreview(int stack) const {
    if (!ValidStack(stack) || mStacks[stack].empty()) return nullptr;
    return mStacks[stack].back();
}

int CustomizeSession::GetPreviewCount(int stack) const {
    return ValidStack(stack) ? int(mStacks[stack].size()) : 0;
}

uint32_t CustomizeSession::GetCurrentNameKey(int slot, int stack) const {
    const ISelectablePart* top = GetTopPreview(stack);
    // The sources are asked in the order the player sees them: the part being tried, then the
    // cart, then the saved blueprint. The first one that fills the slot decides.
    if (top != nullptr && top->GetSlot() == slot) return top->GetNameKey();
    if (const ShoppingCartItem* item = ShoppingCart::Get().FindBySlot(slot))
        if (item->mPart != nullptr) return item->mPart->GetNameKey();
    const FECustomizationRecord* record = GetCarRecord();
    const CarPart* part = record != nullptr ? record->GetPartInSlot(mBlueprint, slot) : nullptr;
    // 0 means the slot is empty, while kNoNameKey means a part is there but carries no name, so
    // callers can tell the two apart.
    if (part == nullptr || !part->IsPresent()) return 0;
    const uint32_t key = part->GetAttributeInt(StringHash("LANGUAGEHASH"), 0);
    return key != 0 ? key : kNoNameKey;
}

bool CustomizeSession::IsCarbonInSlot(int slot) const {
    const ISelectablePart* top = GetTopPreview(0);
    if (top != nullptr && top->GetSlot() == slot) return top->IsCarbon();
    if (const ShoppingCartItem* item = ShoppingCart::Get().FindBySlot(slot))
        if (item->mPart != nullptr) return item->mPart->IsCarbon();
    const FECustomizationRecord* record = GetCarRecord();
    const CarPart* part = record != nullptr ? record->GetPartInSlot(mBlueprint, slot) : nullptr;
    return part != nullptr && part->IsPresent() && (part->mPaintFlags & kCarbonBit);
}

namespace {
// What fills a slot as the car shows it: the top of stack 0, the cart's
// item, else the blueprint's part (copied into `blueprint`).
const CarPart* ShownPart(const CustomizeSession& s, int slot, CarPart* blueprint) {
    // The result may point into the previewed part or the cart's item, so it is good only until
    // either changes. A blueprint part is copied into the caller's storage instead.
    const ISelectablePart* top = s.GetTopPreview(0);
    if (top != nullptr && top->GetSlot() == slot) return top->GetCarPart();
    if (const ShoppingCartItem* item = ShoppingCart::Get().FindBySlot(slot))
        if (item->mPart != nullptr) return item->mPart->GetCarPart();
    const FECustomizationRecord* record = s.GetCarRecord();
    const CarPart* part = record != nullptr ? record->GetPartInSlot(s.GetBlueprint(), slot) : nullptr;
    if (part == nullptr) return nullptr;
    *blueprint = *part;
    return blueprint;
}
} // namespace

bool CustomizeSession::IsKitNotPaintable(int slot) const {
    // Must outlive the pointer below, which may refer to it.
    CarPart copy;
    const CarPart* part = ShownPart(*this, slot, &copy);
    return part != nullptr && part->IsPresent() && part->IsKitNotPaintable();
}

GroupSelectablePart* CustomizeSession::GetPaintGroup(uint32_t groupKey) {
    ISelectablePart* top = GetTopPreview(0);
    // A paint group is recognised by having no slot of its own together with the group's key; that
    // pair is what justifies the cast to the group type.
    if (top != nullptr && top->GetSlot() == kNoSlot && top->GetKey() == groupKey)
        return static_cast<GroupSelectablePart*>(top);
    for (ShoppingCartItem* item : ShoppingCart::Get().Items()) {
        if (item->mPart == nullptr || item->mPart->GetSlot() != kNoSlot || item->mPart->GetKey() != groupKey)
            continue;
        // Previewing the cart's group is expected to bring it to the top of stack 0. The result is
        // therefore read back from the stack and checked by key rather than taken from the cart's
        // item.
        item->mPart->Preview(true);
        ISelectablePart* now = GetTopPreview(0);
        return now != nullptr && now->GetKey() == groupKey ? static_cast<GroupSelectablePart*>(now) : nullptr;
    }
    return nullptr;
}

bool CustomizeSession::GetCurrentPaint(int swatchSlot, int paintSlot, PaintRecord* out, int stack) {
    if (out == nullptr) return false;
    *out = PaintRecord{};
    // The paint is looked for in four places: the slot's paint group, the top of the given stack,
    // the cart, then the saved blueprint. The record is cleared first, so a false answer from an
    // unknown slot leaves no values of an earlier call.
    if (const uint32_t key = GetSwatchPaintGroup(swatchSlot)) {
        if (GroupSelectablePart* group = GetPaintGroup(key)) {
            if (const ISelectablePart* member = group->FindMember(swatchSlot))
                return member->GetPaintRecord(out);
            // The rear spokes follow the front spokes' twin.
            constexpr int kFrontSpokes = 155, kRearSpokes = 158;
            // The group may hold no member for slot 158 itself. If the member for 155 names 158 as
            // its secondary swatch slot, the matching paint is derived from it.
            if (swatchSlot == kRearSpokes)
                if (const auto* front =
                        static_cast<const PaintSelectablePart*>(group->FindMember(kFrontSpokes)))
                    if (front->mSecondarySwatchSlot == kRearSpokes) {
                        // The twin exists just long enough to fill the caller's record and is then
                        // freed; it joins neither the group nor a stack.
                        std::unique_ptr<PaintSelectablePart> twin(
                            front->MakeSecondaryPaint(kRearSpokes, front->mSecondaryPaintSlot));
                        if (twin != nullptr) return twin->GetPaintRecord(out);
                    }
        }
    }
    const ISelectablePart* top = GetTopPreview(stack);
    if (top != nullptr && top->GetSlot() == swatchSlot && top->GetPaintRecord(out)) return true;
    if (const ShoppingCartItem* item = ShoppingCart::Get().FindBySlot(swatchSlot))
        if (item->mPart != nullptr && item->mPart->GetPaintRecord(out)) return true;
    const FECustomizationRecord* record = GetCarRecord();
    const int index = GetSwatchPaintIndex(swatchSlot);
    // A negative index means the swatch slot has no stored paint position, so there is nothing to
    // read from the record.
    if (record == nullptr || index < 0) return false;
    record->GetPaintPosition(mBlueprint, index, &out->mSaturation, &out->mBrightness);
    if (const CarPart* p = record->GetPartInSlot(mBlueprint, swatchSlot)) out->mSwatch = *p;
    if (const CarPart* p = record->GetPartInSlot(mBlueprint, paintSlot)) out->mPaint = *p;
    return true;
}

void CustomizeSession::AddVinylCommand(VinylCommand* command) {
    // The session owns the command from here on and deletes it in DeleteVinylCommands. Commands
    // are applied in the order they were added, which matters because deletes and moves refer to
    // layers by index.
    mVinylCommands.push_back(command);
}

void CustomizeSession::DeleteVinylCommands() {
    for (VinylCommand* c : mVinylCommands)
        delete c;
    mVinylCommands.clear();
}

int CustomizeSession::CountNewVinylLayers(int listKind) const {
    // The commands run on an empty configuration without the car's saved layers, so only layers
    // the commands themselves add are counted. A delete aimed at a layer beyond that count fails
    // its range check and takes nothing off.
    std::unique_ptr<RideInfo> ride(new (std::nothrow) RideInfo());
    if (ride == nullptr) return 0;
    for (const VinylCommand* command : mVinylCommands)
        if (command != nullptr) command->ApplyToRideInfo(ride.get());
    return listKind == 0 ? ride->mLayerCount : ride->mSecondLayerCount;
}

int64_t CustomizeSession::GetVinylLayerCharge(int listKind) const {
    const Attrib::Collection* customization =
        Attrib::FindCollection(kCustomizationClassKey, Attrib::StringToKey("customization"));
    // The price stays 0, and the layers are free, when the attribute collection or the price entry
    // is missing.
    int32_t price = 0;
    if (customization != nullptr) {
        Attrib::Instance inst(customization);
        const Attrib::Attribute a = inst.Get(kLayerPriceKey);
        // The size check keeps the read below from taking four bytes out of a smaller element.
        if (a.IsValid() && a.mNode->mDefinition->GetElementSize() >= sizeof(int32_t))
            if (const void* p = a.GetElementPointer(0)) price = *static_cast<const int32_t*>(p);
    }
    // Widened before multiplying so a large price cannot overflow 32 bits. With 3 new layers at a
    // price of 500 the charge is 1500.
    return int64_t(CountNewVinylLayers(listKind)) * price;
}

VinylSelectablePart* CustomizeSession::GetPreviewVinylPart(int layer, int listKind) const {
    std::unique_ptr<RideInfo> ride = NewRide(GetCarType());
    if (ride == nullptr) return nullptr;
    BuildPreviewRideInfo(ride.get());
    // The caller owns the returned part. When the layer does not exist, or is negative, the part
    // comes back without vinyl data; null means an allocation failed.
    auto* part = new (std::nothrow) VinylSelectablePart(layer, nullptr, listKind);
    if (part == nullptr) return nullptr;
    if (listKind == 0) {
        const RideVinylLayer* l = layer >= 0 ? ride->GetVinylLayer(layer) : nullptr;
        if (l != nullptr) {
            part->mVinyl = l->mVinyl;
            part->mVinylPresent = true;
            std::memcpy(part->mPlacement, l->mPlacement, 8);
            part->mMirror = ride->IsVinylLayerMirrored(layer) ? 1 : 0;
            // A main layer has four colours. Each is stored on the car as two bytes, which are
            // turned back into the saturation and brightness steps that the paint records use.
            for (int c = 0; c < 4; ++c) {
                part->mColours[c].mSwatch = l->mColours[c].mSwatch;
                int s, b;
                StepsFromColourBytes(l->mColours[c].mFirst, l->mColours[c].mSecond, &s, &b);
                part->mColours[c].mSaturation = uint8_t(s);
                part->mColours[c].mBrightness = uint8_t(b);
            }
        }
    } else {
        const RideSecondLayer* l = layer >= 0 ? ride->GetSecondaryVinylLayer(layer) : nullptr;
        if (l != nullptr) {
            part->mVinyl = l->mVinyl;
            part->mVinylPresent = true;
            std::memcpy(part->mPlacement, l->mPlacement, 8);
            // Secondary layers have a single colour, so only entry 0 is filled, and their doubled
            // state travels in the same mirror field.
            part->mMirror = ride->IsSecondaryVinylLayerDoubled(layer) ? 1 : 0;
            part->mColours[0].mSwatch = l->mSwatch;
            int s, b;
            StepsFromColourBytes(l->mFirst, l->mSecond, &s, &b);
            part->mColours[0].mSaturation = uint8_t(s);
            part->mColours[0].mBrightness = uint8_t(b);
        }
    }
    return part;
}

int CustomizeSession::GetPreviewVinylLayerCount(int listKind) const {
    std::unique_ptr<RideInfo> ride = NewRide(GetCarType());
    if (ride == nullptr) return 0;
    BuildPreviewRideInfo(ride.get());
    return listKind == 0 ? ride->GetVinylLayerCount() : ride->GetSecondaryVinylLayerCount();
}

void CustomizeSession::RefreshMenus() {
    // Only the first registered screen is refreshed; the order of the four places therefore sets
    // the priority.
    for (GarageListScreen* screen : mListScreens)
        if (screen != nullptr) {
            screen->Refresh(0);
            return;
        }
}

void CustomizeSession::SetZoneHighlight(bool on) {
    if (gDisplay != nullptr) gDisplay->SetZoneHighlight(on);
}

void CustomizeSession::SetListScreen(int index, GarageListScreen* screen) {
    // Passing null frees the place. A screen must do so before it is destroyed, since RefreshMenus
    // calls through the stored pointer.
    if (index >= 0 && index < 4) mListScreens[index] = screen;
}

// ---- cart
ShoppingCart& ShoppingCart::Get() {
    static ShoppingCart cart;
    return cart;
}

ShoppingCart::~ShoppingCart() {
    Clear();
}

ShoppingCartItem* ShoppingCart::FindByKey(const ISelectablePart* part) const {
    if (part == nullptr) return nullptr;
    for (ShoppingCartItem* item : mItems)
        if (item->mPart != nullptr && item->mPart->GetKey() == part->GetKey()) return item;
    return nullptr;
}

ShoppingCartItem* ShoppingCart::FindBySlot(int slot) const {
    for (ShoppingCartItem* item : mItems)
        if (item->mPart != nullptr && item->mPart->GetSlot() == slot) return item;
    return nullptr;
}

bool ShoppingCart::Contains(const ISelectablePart* part) const {
    if (part == nullptr) return false;
    for (const ShoppingCartItem* item : mItems)
        if (item->mPart != nullptr && item->mPart->IsSame(part)) return true;
    return false;
}

int64_t ShoppingCart::GetTotalPrice() const {
    // Holding the sum at 2 to the power 40 after each addition keeps many large prices from
    // overflowing 64 bits, while staying far above what the 32-bit cash can hold.
    constexpr int64_t kCap = int64_t(1) << 40;
    int64_t total = 0;
    const CustomizeSession& session = CustomizeSession::Get();
    for (const ShoppingCartItem* item : mItems) {
        // Inactive items and parts the player already owns add nothing to the total.
        if (!item->mActive || item->mPart == nullptr || session.IsOwned(item->mPart)) continue;
        total += item->mPart->GetPrice();
        if (total > kCap) total = kCap;
    }
    return total;
}

int32_t ShoppingCart::GetPendingTotal() const {
    const int64_t total = GetTotalPrice();
    // Clamped for the data-access layer, which takes 32 bits: a total of 3,000,000,000 is reported
    // as 2,147,483,647.
    return total > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(total);
}

bool ShoppingCart::ApplyToRideInfo(RideInfo* ride) const {
    if (ride == nullptr) return false;
    // Items go on in the order they were added, so where two touch the same thing the later one is
    // applied last.
    for (const ShoppingCartItem* item : mItems)
        if (item->mActive && item->mPart != nullptr) item->mPart->ApplyToRideInfo(ride);
    return true;
}

void ShoppingCart::AddTopSelection() {
    CustomizeSession& session = CustomizeSession::Get();
    if (session.GetTopPreview(0) == nullptr) return;
    // Looked up before the new item joins the list; a later search could find the new item itself,
    // which would then be removed again.
    ShoppingCartItem* older = FindByKey(session.GetTopPreview(0));
    ISelectablePart* part = session.PopPreview(0);
    auto* item = new (std::nothrow) ShoppingCartItem(part);
    if (item == nullptr) {
        // The part has already left the stack and has no other owner, so it is freed here. The
        // older item stays in the cart.
        delete part;
        return;
    }
    mItems.push_back(item);
    if (older != nullptr) Remove(older);
}

bool ShoppingCart::Remove(ShoppingCartItem* item) {
    if (item == nullptr) return false;
    for (auto it = mItems.begin(); it != mItems.end(); ++it) {
        // The pointer is compared before it is deleted, so an item that is not in this cart is
        // left alone and answered with false.
        if (*it == item) {
            delete item;
            mItems.erase(it);
            return true;
        }
    }
    return false;
}

void ShoppingCart::Clear() {
    for (ShoppingCartItem* item : mItems)
        delete item;
    mItems.clear();
}

CommitResult ShoppingCart::Commit() {
    CommitResult result;
    CustomizeSession& session = CustomizeSession::Get();
    FEPlayerCarEntry* car = session.GetCar();
    FECustomizationRecord* record = session.GetCarRecord();
    // An empty result with nothing written or charged, and the cart left as it was.
    if (!session.IsActive() || car == nullptr || record == nullptr) return result;
    const int blueprint = session.GetBlueprint();
    const uint32_t vehicleKey = car->mVehicleKey;
    const int mode = int(car->GetCarMode());

    // 1-2: the figures before the purchase.
    std::unique_ptr<RideInfo> ride = NewRide(car->GetCarTypeKey());
    // Failing here still keeps the cart, because the items are only taken out further down.
    if (ride == nullptr) return result;
    record->BuildRideInfo(ride.get(), blueprint);
    DALVehicleCommands::GetVehiclePerformance before(ride.get(), vehicleKey, mode);
    before.Execute();
    DALVehicleCommands::GetBlueprintSummary summaryBefore(ride.get(), vehicleKey, mode);
    summaryBefore.Execute();

    // 3-4: the items leave the cart first, so the cash read no longer
    // subtracts them; each is then written and charged only when the write
    // succeeded, so a refused write (a kit the owned masks cannot hold)
    // costs nothing. A price the signed cash cannot take is refused rather
    // than turned into a refund or an overflow.
    const bool charged = mPaidPurchases || DALScreensService::Get().IsInStateOfType(0);
    std::vector<ShoppingCartItem*> items;
    items.swap(mItems);
    for (ShoppingCartItem* item : items) {
        if (!item->mActive || item->mPart == nullptr) continue;
        const int64_t price = item->mPart->GetPrice();
        // A range test in 64 bits, not a test for enough cash, which is CanAffordAmount's job.
        // With cash at -2,147,483,000 and a price of 1,000 the result falls below the 32-bit
        // minimum, so the item is refused before anything is written.
        if (charged && (price > std::numeric_limits<int32_t>::max() ||
                        int64_t(Cash()) - price < std::numeric_limits<int32_t>::min())) {
            ++result.mRefused;
            continue;
        }
        if (!item->mPart->WriteToCarRecord(record, blueprint)) {
            ++result.mRefused;
            continue;
        }
        ++result.mWritten;
        if (charged && price != 0) {
            DALManager::Get().AddInt(6005, int32_t(-price), -1, -1, -1);
            result.mCharged += price;
        }
    }
    // Frees all items taken from the cart, including inactive and refused ones; a refused item
    // does not return to the cart.
    for (ShoppingCartItem* item : items)
        delete item;
    // Vinyl commands are written after the parts and do not change the counts or the charge in the
    // result.
    for (const VinylCommand* command : session.GetVinylCommands())
        if (command != nullptr) command->WriteToCarRecord(record, blueprint);
    session.DeleteVinylCommands();

    // 5-6: the figures after it.
    ride->Init(car->GetCarTypeKey(), 0, false, nullptr);
    record->BuildRideInfo(ride.get(), blueprint);
    DALVehicleCommands::GetVehiclePerformance after(ride.get(), vehicleKey, mode);
    after.Execute();
    // The accumulator receives the change, not the new figure: 410 before and 425 after adds 15.
    record->AddToAccumulator(blueprint, after.mValue - before.mValue);
    record->RecomputeLevel(blueprint, vehicleKey);
    DALVehicleCommands::GetBlueprintSummary summaryAfter(ride.get(), vehicleKey, mode);
    summaryAfter.Execute();
    {
        GStats stats;
        // Adds the horsepower gained to a running statistic, whereas the tier statistic below is
        // set to 1.
        stats.Record(216, summaryAfter.mHorsepower - summaryBefore.mHorsepower, GStats::kAdd);
        stats.Submit();
    }
    // 7: the stored tier of the active blueprint (levels are kept plus one).
    const int active = car->GetActiveBlueprint();
    // With the stored value one above the level, a stored 4 gives 3 and passes, while a stored 3
    // gives 2 and does not.
    if (active >= 0 && active <= 2 && int(record->mLevel[active]) - 1 > 2) {
        DALVehicleCommands::GetTierForCustomizableCar tier(ride.get(), vehicleKey, mode);
        tier.Execute();
        if (tier.mTier == 1) {
            GStats stats;
            stats.Record(218, 1.0f, GStats::kSet);
            stats.Submit();
        }
    }
    // 8.
    GarageServicesService::Get().RequestAchievementStats();
    return result;
}

bool CanAffordAmount(int64_t amount) {
    // Zero and negative amounts need no cash and are affordable even when the balance is below
    // zero. Amounts beyond 32 bits are refused without reading the cash.
    if (amount <= 0) return true;
    if (amount > std::numeric_limits<int32_t>::max()) return false;
    return int64_t(Cash()) >= amount;
}

} // namespace Garage

namespace Garage {

namespace {
// The data-access layer's screen questions: the garage answers the pending
// purchases and hands the other two to what was installed before it. With
// nothing installed before it, the state question goes to the front end's
// root, so purchases made inside the flow are charged.
class GarageDALScreens final : public DALScreens {
public:
    int32_t PendingPurchasesTotal() override { return ShoppingCart::Get().GetPendingTotal(); }
    void EnterHubMapCarSelect(int a, int b) override {
        if (mPrevious != nullptr) mPrevious->EnterHubMapCarSelect(a, b);
    }
    bool IsInStateOfType(int type) override {
        // The handler installed earlier has the final say; the front end's root is asked only when
        // there was none, and a missing root answers false.
        if (mPrevious != nullptr) return mPrevious->IsInStateOfType(type);
        FEManager* root = FEManager::Get();
        return root != nullptr && root->IsInStateOfType(type);
    }
    // Borrowed, set at installation; null when nothing was installed before.
    DALScreens* mPrevious = nullptr;
};
} // namespace

void InstallGaragePendingPurchases() {
    static GarageDALScreens screens;
    // Makes repeated calls harmless. Without it a second call would store the object as its own
    // predecessor, and its forwarded questions would recurse without end.
    if (&DALScreensService::Get() == &screens) return;
    screens.mPrevious = DALScreensService::Installed() ? &DALScreensService::Get() : nullptr;
    DALScreensService::Install(&screens);
}

} // namespace Garage

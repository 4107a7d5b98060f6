/*
 * Draws the flow's part list and rates the focused part against the car as it stands. When the
 * flow fills a list, PrepareRating measures the blueprint with the cart applied; each focus change
 * then puts a part on the preview, and RateSelection compares the previewed car with that base.
 * The order matters: the base must exist and the part must be on the preview before the rows are
 * drawn. The flow owns the list and reaches the screen through gPartList, which is null while no
 * screen is up.
 */
#include "frontend/garage/FECustomizePartList.h"

#include "car/CarSlotID.h"
#include "car/RideInfo.h"
#include "car/config/MorphZones.h"
#include "core/Hash.h"
#include "core/TickTime.h"
#include "frontend/dal/DALPerformance.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/FECustomizeStateManager.h"

#include <algorithm>
#include <memory>
#include <new>

namespace Garage {

namespace {
FECustomizePartList* gPartList = nullptr;

// An empty configuration of the session car's type; null without a car.
std::unique_ptr<RideInfo> NewSessionRide(const FEPlayerCarEntry* car) {
    // Null covers both no car and no memory, and the callers then skip the rating.
    std::unique_ptr<RideInfo> ride(car != nullptr ? new (std::nothrow) RideInfo() : nullptr);
    if (ride != nullptr) ride->Init(car->GetCarTypeKey(), 0, false, nullptr);
    return ride;
}
} // namespace

PartPriceMark PriceMarkOf(const ISelectablePart& part) {
    const CustomizeSession& session = CustomizeSession::Get();
    if (session.IsPartInstalled(&part)) {
        const ShoppingCartItem* rival = ShoppingCart::Get().FindByKey(&part);
        const bool outbid = rival != nullptr && rival->mPart != nullptr && !rival->mPart->IsSame(&part);
        return outbid ? PartPriceMark::kOwned : PartPriceMark::kInstalled;
    }
    return session.IsOwned(&part) ? PartPriceMark::kOwned : PartPriceMark::kPrice;
}

// The focus sits on the lowest row once the list has scrolled. With 10 parts the last possible
// start is 6: focus 2 gives 2 - 3 = -1, clamped to 0; focus 5 gives 2, showing parts 2 to 5; focus
// 9 gives 6. A list of four or fewer starts at 0.
int FirstShownRow(int focused, int count) {
    const int last = std::max(0, count - FECustomizePartList::kRows);
    return std::clamp(focused - (FECustomizePartList::kRows - 1), 0, last);
}

void GaragePartList::PrepareRating() {
    // Set first, so that the early return below leaves the list marked as unrated and
    // OnPartSelected skips RateSelection.
    mRatingMode = kNoRating;
    CustomizeSession& session = CustomizeSession::Get();
    const FEPlayerCarEntry* car = session.GetCar();
    std::unique_ptr<RideInfo> ride = NewSessionRide(car);
    if (ride == nullptr || !session.BuildBlueprintRideInfo(ride.get())) return;
    // The cart goes on top of the saved blueprint, so the bars show the change against the parts
    // already chosen in this visit.
    ShoppingCart::Get().ApplyToRideInfo(ride.get());
    const int mode = int(car->GetCarMode());
    DALVehicleCommands::GetSliderStats stats(ride.get(), car->mVehicleKey, mode);
    stats.Execute();
    for (int i = 0; i < 3; ++i)
        mBase[i] = Rating{stats.mSliders[i].position.segment, stats.mSliders[i].position.fraction};
    mRatingMode = mode >= 0 && mode < kNoRating ? mode : 0;
}

void GaragePartList::PreviewPart(const ISelectablePart& part) {
    // Fill sets this flag for geometry slots. Parts of other slots are previewed without touching
    // the shaping zone or highlight.
    if (!mPreviewOnFocus) {
        part.Preview(true);
        return;
    }
    // The renderer reads the shaping highlight: it changes between frames.
    Morphsmith::SetMorphHighlight(0);
    part.Preview(true);
    // The zone is only noted here. The reset waits in NotificationMessage until the car has been
    // rebuilt with the new part.
    if (!part.IsMorphsmith()) mPendingZoneReset = GetSlotMorphZone(part.GetSlot());
    if (GarageDisplay* display = CustomizeSession::GetGarageDisplay()) {
        const bool hood = part.GetSlot() == kCarSlotHood;
        // The zone is set to the hood's whatever the part is; just the highlight depends on the
        // part being a hood.
        display->SetCurrentZone(GetSlotMorphZone(kCarSlotHood), 0);
        display->SetZoneHighlight(hood);
        Morphsmith::SetMorphHighlight(hood ? 1 : 0);
    }
}

FECustomizePartList::FECustomizePartList(const ScreenConstructorData& data)
    : MenuScreen(data), mStats(data.packageName) {
    gPartList = this;
    if (FECustomizeStateManager* flow = FECustomizeStateManager::Current()) ShowRows(flow->PartList());
}

FECustomizePartList::~FECustomizePartList() {
    // A newer screen may have registered itself before this one is destroyed, and its pointer must
    // survive.
    if (gPartList == this) gPartList = nullptr;
    if (GarageDisplay* display = CustomizeSession::GetGarageDisplay()) {
        display->SetZoneHighlight(false);
        Morphsmith::SetMorphHighlight(0);
    }
}

void FECustomizePartList::OnPartSelected(const ISelectablePart& part, const GaragePartList& list) {
    FEngSetTextureHash(FEngFindObject(mPackageName, FEHashUpper("MANUFACTURER_LOGO")), part.GetLogoTexture());
    if (list.mRatingMode != GaragePartList::kNoRating) RateSelection(list);
    FEngSetLanguageHash(FEngFindObject(mPackageName, kMorphNotice),
                        part.CanMorph() ? kCanMorphText : kCannotMorphText);
}

void FECustomizePartList::RateSelection(const GaragePartList& list) {
    CustomizeSession& session = CustomizeSession::Get();
    const FEPlayerCarEntry* car = session.GetCar();
    std::unique_ptr<RideInfo> ride = NewSessionRide(car);
    // The ride here comes from the preview, not the blueprint, so the focused part has to be
    // previewed already, as Focus does before it refreshes the screen.
    if (ride == nullptr || !session.BuildPreviewRideInfo(ride.get())) return;
    DALVehicleCommands::GetSliderStats stats(ride.get(), car->mVehicleKey, list.mRatingMode);
    stats.Execute();
    for (int i = 0; i < 3; ++i) {
        const auto& s = stats.mSliders[i];
        // One segment counts as a quarter of the bar. From a base of segment 1 and fraction 0.10
        // to segment 2 and fraction 0.05, the change is 0.25 - 0.05 = 0.20; a positive value is a
        // gain.
        const float delta = float(s.position.segment - list.mBase[i].level) * 0.25f +
                            (s.position.fraction - list.mBase[i].value);
        mStats.SetBarWithDelta(i, s.label, s.position.segment, s.position.fraction, delta);
    }
    DALVehicleCommands::GetTierForCustomizableCar tier(ride.get(), car->mVehicleKey, list.mRatingMode);
    tier.Execute();
    mStats.ShowTier(tier.mTier);
}

void FECustomizePartList::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                              FEPackage* package) {
    FECustomizeStateManager* flow = FECustomizeStateManager::Current();
    CustomizeSession& session = CustomizeSession::Get();
    const GarageDisplay* display = CustomizeSession::GetGarageDisplay();
    // This is tried again on each message until the rebuild countdown has ended and the car is
    // ready. Clearing the zone at the end makes the reset run once per request.
    if (flow != nullptr && flow->PartList().mPendingZoneReset != kNoMorphZone &&
        !TickTime::IsSet(session.GetRebuildCountdown()) && display != nullptr && display->IsCarReady()) {
        if (ISelectablePart* top = session.GetTopPreview(0)) top->ResetMorph();
        session.RefreshMenus();
        flow->PartList().mPendingZoneReset = kNoMorphZone;
    }
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
}

FECustomizePartList* FECustomizePartList::Get() {
    return gPartList;
}

MenuScreen* FECustomizePartList::Create(const ScreenConstructorData& data) {
    return new (std::nothrow) FECustomizePartList(data);
}

void FECustomizePartList::ShowRows(const GaragePartList& list) {
    const int count = list.mParts.Count();
    const int first = FirstShownRow(list.mFocused, count);
    // The screen's objects are numbered from 1, the parts from 0. With first at 2, object 1 shows
    // part 2 and object 4 shows part 5.
    for (int n = 1; n <= kRows; ++n) {
        FEObject* name = FEngFindObject(mPackageName, FEHashNumbered("LIST_DATA_%d", n));
        FEObject* stage = FEngFindObject(mPackageName, FEHashNumbered("LIST_STAGE_DATA_%d", n));
        const uint32_t priceHash = FEHashNumbered("PART_PRICE_DATA_%d", n);
        FEObject* price = FEngFindObject(mPackageName, priceHash);
        const ISelectablePart* part = first + n - 1 < count ? list.mParts.At(first + n - 1) : nullptr;
        FEObject* row = FEngFindObject(mPackageName, FEHashNumbered("UNDER_OPTION_%d", n));
        if (part == nullptr) {
            // A row without a part shows nothing.
            FEngHide(row);
            FEngHide(name);
            FEngHide(stage);
            FEngHide(price);
            continue;
        }
        // The row's own look marks the focused part.
        FEngShow(row);
        FEngSetScript(row, FEHashUpper(first + n - 1 == list.mFocused ? "HIGHLIGHT" : "UNHIGHLIGHT"), true);
        FEngShow(name);
        FEngShow(price);
        FEngSetLanguageHash(name, part->GetNameKey());
        if (part->GetLevel() != 0) {
            FEngShow(stage);
            FEPrintf(mPackageName, FEHashNumbered("LIST_STAGE_DATA_%d", n), GetLocalizedString(kStageFormat),
                     part->GetLevel());
        } else {
            FEngHide(stage);
        }
        switch (PriceMarkOf(*part)) {
        case PartPriceMark::kInstalled:
            FEngSetLanguageHash(price, kInstalledMark);
            break;
        case PartPriceMark::kOwned:
            FEngSetLanguageHash(price, kOwnedMark);
            break;
        case PartPriceMark::kPrice:
            // The price is unsigned but printed as a signed number, so it is capped to keep a huge
            // price from showing as negative.
            FEPrintf(mPackageName, priceHash, "{0:d}",
                     int32_t(std::min<uint32_t>(part->GetPrice(), INT32_MAX)));
            break;
        }
    }
    if (const ISelectablePart* focused = list.mParts.At(list.mFocused)) OnPartSelected(*focused, list);
}

void RefreshPartListScreen(const GaragePartList& list) {
    if (FECustomizePartList* screen = FECustomizePartList::Get()) screen->ShowRows(list);
}

void InstallPartListScreen() {
    RegisterScreenFactory(FECustomizePartList::kPackage, &FECustomizePartList::Create);
}

} // namespace Garage

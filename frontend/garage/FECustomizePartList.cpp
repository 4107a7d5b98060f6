#include "frontend/garage/FECustomizePartList.h"

#include "core/Hash.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/FECustomizeStateManager.h"

#include <algorithm>
#include <new>

namespace Garage {

namespace {
FECustomizePartList* gPartList = nullptr;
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

int FirstShownRow(int focused, int count) {
    const int last = std::max(0, count - FECustomizePartList::kRows);
    return std::clamp(focused - (FECustomizePartList::kRows - 1), 0, last);
}

FECustomizePartList::FECustomizePartList(const ScreenConstructorData& data) : MenuScreen(data) {
    gPartList = this;
    if (FECustomizeStateManager* flow = FECustomizeStateManager::Current()) ShowRows(flow->PartList());
}

FECustomizePartList::~FECustomizePartList() {
    if (gPartList == this) gPartList = nullptr;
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
    for (int n = 1; n <= kRows; ++n) {
        FEObject* name = FEngFindObject(mPackageName, FEHashNumbered("LIST_DATA_%d", n));
        FEObject* stage = FEngFindObject(mPackageName, FEHashNumbered("LIST_STAGE_DATA_%d", n));
        const uint32_t priceHash = FEHashNumbered("PART_PRICE_DATA_%d", n);
        FEObject* price = FEngFindObject(mPackageName, priceHash);
        const ISelectablePart* part = first + n - 1 < count ? list.mParts.At(first + n - 1) : nullptr;
        if (part == nullptr) {
            // A row without a part shows nothing.
            FEngHide(name);
            FEngHide(stage);
            FEngHide(price);
            continue;
        }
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
            FEPrintf(mPackageName, priceHash, "{0:d}",
                     int32_t(std::min<uint32_t>(part->GetPrice(), INT32_MAX)));
            break;
        }
    }
}

void RefreshPartListScreen(const GaragePartList& list) {
    if (FECustomizePartList* screen = FECustomizePartList::Get()) screen->ShowRows(list);
}

void InstallPartListScreen() {
    RegisterScreenFactory(FECustomizePartList::kPackage, &FECustomizePartList::Create);
}

} // namespace Garage

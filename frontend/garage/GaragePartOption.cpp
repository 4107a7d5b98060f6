/*
 * Answers a text option's questions from its own clone of a part, the customise session and the
 * shopping cart. Each method allows for a null clone: the flags are then false, the text hash is 0
 * and previewing does nothing.
 */
#include "frontend/garage/GaragePartOption.h"

#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/SelectableParts.h"

namespace Garage {

GaragePartOption::GaragePartOption(const ISelectablePart& part) : mPart(part.Clone()) {}

GaragePartOption::~GaragePartOption() = default;

bool GaragePartOption::IsLocked() const {
    return mPart != nullptr && !mPart->IsUnlocked();
}

bool GaragePartOption::IsFitted() const {
    if (mPart == nullptr) return false;
    const CustomizeSession& session = CustomizeSession::Get();
    if (!mPart->IsInBlueprint(session.GetCarRecord(), session.GetBlueprint())) return false;
    const ShoppingCartItem* rival = ShoppingCart::Get().FindByKey(mPart.get());
    // The cart entry under this key may be this very part, so only a different part there makes
    // the blueprint's part count as not fitted.
    return rival == nullptr || rival->mPart == nullptr || rival->mPart->IsSame(mPart.get());
}

bool GaragePartOption::IsForSale() const {
    return mPart != nullptr && ShoppingCart::Get().Contains(mPart.get());
}

bool GaragePartOption::IsOwned() const {
    return mPart != nullptr && CustomizeSession::Get().IsOwned(mPart.get());
}

uint32_t GaragePartOption::TextHash() const {
    return mPart != nullptr ? mPart->GetNameKey() : 0;
}

void GaragePartOption::Preview() {
    if (mPart != nullptr) mPart->Preview(true);
}

} // namespace Garage

#pragma once
// The garage's answers for a car-part text option: the part it shows is
// locked when the garage does not offer it yet, fitted when the current
// blueprint holds it and the cart holds no other part of its key, for sale
// while the cart holds it, owned when the car owns it; its text is the
// part's name key, and previewing puts it on the garage car (deferred).
#include "frontend/engine/widgets/VectorScroller.h"

#include <memory>

namespace Garage {

class ISelectablePart;

class GaragePartOption final : public ScrollSelectablePart {
public:
    // Keeps its own copy of the part.
    explicit GaragePartOption(const ISelectablePart& part);
    ~GaragePartOption() override;

    bool IsLocked() const override;
    bool IsFitted() const override;
    bool IsForSale() const override;
    bool IsOwned() const override;
    uint32_t TextHash() const override;
    void Preview() override;

private:
    std::unique_ptr<ISelectablePart> mPart;
};

} // namespace Garage

// The part attribute queries car drawing reads.
#include "car/CarPart.h"

#include <cstdlib>

namespace {

constexpr uint32_t kNamePrefixHashKey = 0xEBB03E66;
constexpr uint32_t kTextureBaseHashKey = 0x10C98090;
constexpr uint32_t kMaterialHashKey = 0x6BA02C05;
constexpr uint32_t kSpokeCountKey = 0x1B0EA1A9;

// An absent attribute reads as 0, so callers cannot tell it from one stored as 0.
uint32_t FirstValue(const CarPart& part, uint32_t key) {
    const CarPartAttribute* a = part.GetAttribute(key);
    return a != nullptr ? a->mValue : 0;
}

} // namespace

uint32_t CarPart::GetNamePrefixHash() const {
    return FirstValue(*this, kNamePrefixHashKey);
}

uint32_t CarPart::GetTextureBaseHash() const {
    return FirstValue(*this, kTextureBaseHashKey);
}

uint32_t CarPart::GetMaterialHash() const {
    return FirstValue(*this, kMaterialHashKey);
}

uint32_t CarPart::GetSpokeCount() const {
    const int32_t value = static_cast<int32_t>(FirstValue(*this, kSpokeCountKey));
    // The sign is dropped by negating in unsigned arithmetic: -5 gives 5, and the lowest int32
    // value gives 0x80000000, where a signed negation would overflow.
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

#include "car/CarPart.h"

#include "attrib/Gen.h"
#include "core/Hash.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const CarPartAttributeStorage* gStorage = nullptr;

// Hue in [0, 6), saturation and value in [0, 1].
void ToHsv(float r, float g, float b, float* h, float* s, float* v) {
    const float high = std::max(r, std::max(g, b));
    const float low = std::min(r, std::min(g, b));
    const float range = high - low;
    *v = high;
    *s = high > 0.0f ? range / high : 0.0f;
    if (range <= 0.0f) {
        *h = 0.0f;
    } else if (high == r) {
        *h = std::fmod((g - b) / range + 6.0f, 6.0f);
    } else if (high == g) {
        *h = (b - r) / range + 2.0f;
    } else {
        *h = (r - g) / range + 4.0f;
    }
}

void FromHsv(float h, float s, float v, float* r, float* g, float* b) {
    const int sector = std::min(5, std::max(0, int(h)));
    const float f = h - float(sector);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    switch (sector) {
    case 0:
        *r = v, *g = t, *b = p;
        break;
    case 1:
        *r = q, *g = v, *b = p;
        break;
    case 2:
        *r = p, *g = v, *b = t;
        break;
    case 3:
        *r = p, *g = q, *b = v;
        break;
    case 4:
        *r = t, *g = p, *b = v;
        break;
    default:
        *r = v, *g = p, *b = q;
        break;
    }
}

uint32_t ToByte(float x) {
    return uint32_t(std::lround(std::min(1.0f, std::max(0.0f, x)) * 255.0f));
}

} // namespace

bool CarPartAttributeStorage::GetList(uint32_t index, const int16_t** entries, uint32_t* count) const {
    if (mLists == nullptr || index >= mListWords) return false;
    const int16_t n = mLists[index];
    if (n < 0 || uint32_t(n) > mListWords - index - 1) return false;
    *entries = mLists + index + 1;
    *count = uint32_t(n);
    return true;
}

const CarPartAttribute* CarPartAttributeStorage::GetRecord(int32_t n) const {
    return mRecords != nullptr && n >= 0 && uint32_t(n) < mRecordCount ? &mRecords[n] : nullptr;
}

const char* CarPartAttributeStorage::GetString(uint32_t offset) const {
    if (mStrings == nullptr || offset >= mStringBytes / 4) return nullptr;
    const char* text = mStrings + size_t(offset) * 4;
    return std::memchr(text, 0, mStringBytes - size_t(offset) * 4) != nullptr ? text : nullptr;
}

void InstallCarPartAttributeStorage(const CarPartAttributeStorage* storage) {
    gStorage = storage;
}

const CarPartAttributeStorage* GetCarPartAttributeStorage() {
    return gStorage;
}

const CarPartAttribute* CarPart::GetAttribute(uint32_t key, const CarPartAttribute* after) const {
    const int16_t* entries = nullptr;
    uint32_t count = 0;
    if (mAttributeList == kNoAttributes || gStorage == nullptr ||
        !gStorage->GetList(mAttributeList, &entries, &count))
        return nullptr;
    uint32_t i = 0;
    if (after != nullptr) {
        while (i < count && gStorage->GetRecord(entries[i]) != after)
            ++i;
        if (i == count) return nullptr; // not in this part's list
        ++i;
    }
    for (; i < count; ++i) {
        const CarPartAttribute* record = gStorage->GetRecord(entries[i]);
        if (record != nullptr && (key == 0 || record->mKey == key)) return record;
    }
    return nullptr;
}

uint32_t CarPart::GetAttributeInt(uint32_t key, uint32_t fallback) const {
    const CarPartAttribute* record = GetAttribute(key);
    return record != nullptr ? record->mValue : fallback;
}

const char* CarPart::GetName() const {
    const CarPartAttribute* record = GetAttribute(StringHash("NAME_OFFSET"));
    return record != nullptr ? gStorage->GetString(record->mValue) : nullptr;
}

bool CarPart::IsKitNotPaintable() const {
    char name[32];
    std::snprintf(name, sizeof(name), "KITNOTPAINT%02d", int(mKitNumber));
    return GetAttributeInt(StringHash(name), 0) != 0;
}

int CarPart::GetUpgradeLevel() const {
    return int(GetAttributeInt(StringHash("PARTID_UPGRADE_GROUP"), 0) >> 8);
}

int CarPart::GetUpgradeGroup() const {
    return int(GetAttributeInt(StringHash("PARTID_UPGRADE_GROUP"), 0) & 0x1Fu);
}

uint32_t CarPart::GetTintedColour(int saturation, int value) const {
    const float red = float(GetAttributeInt(StringHash("RED"), 0) & 0xFFu) / 255.0f;
    const float green = float(GetAttributeInt(StringHash("GREEN"), 0) & 0xFFu) / 255.0f;
    const float blue = float(GetAttributeInt(StringHash("BLUE"), 0) & 0xFFu) / 255.0f;
    float h = 0.0f, s = 0.0f, v = 0.0f;
    ToHsv(red, green, blue, &h, &s, &v);
    float r = 0.0f, g = 0.0f, b = 0.0f;
    FromHsv(h, float(saturation) / 255.0f, float(value) / 255.0f, &r, &g, &b);
    return 0xFF000000u | ToByte(r) << 16 | ToByte(g) << 8 | ToByte(b);
}

bool CarPart::IsMorphTarget() const {
    return GetAttributeInt(kMorphTargetKey, 0) == 1;
}

bool CarPart::HasLayoutFlag(const CarPart* part) {
    if (part == nullptr || !part->IsPresent()) return false;
    const Attrib::Gen::TypedInstance<kCarPartClassKey, kLayoutSize> layout(part->mCollection);
    uint32_t word = 0;
    std::memcpy(&word, layout.GetLayoutBytes() + kLayoutFlagOffset, sizeof(word));
    return word == 1;
}

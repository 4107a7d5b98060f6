#pragma once
// A vault holding the sky parameter class with the collections a test
// fills: layout words and the keyed vector and floats the sky blends.
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "render/view/SkyParameters.h"

#include <cstdint>
#include <map>
#include <memory>

namespace render::test {

struct SkyCollection {
    std::map<int, float> words; // layout word → value
    float vector[3] = {};
    float entry30 = 0.0f;
    float entry31 = 0.0f;
};

inline constexpr uint32_t kSkyVectorKey = 0x1D76EA96u;
inline constexpr uint32_t kSkyEntry30Key = 0x00756239u;
inline constexpr uint32_t kSkyEntry31Key = 0x2EF8A8BFu;

// Loads the collections A to E that are given (index 0 = A); the others
// stay absent.
inline std::unique_ptr<Attrib::Test::LoadedVault>
LoadSkyVault(const std::map<int, SkyCollection>& collections) {
    using Attrib::Test::VaultWriter;
    const uint32_t cls = SkyParameters::kClassKey;
    const uint32_t floatType = Attrib::StringToKey("QZ::Reflection::Float");
    const uint32_t vectorType = Attrib::StringToKey("UMath::Vector3");
    VaultWriter w("skytest");
    w.AddClass(cls, SkyParameters::kLayoutSize);
    w.Define(cls, kSkyVectorKey, vectorType, 12);
    w.Define(cls, kSkyEntry30Key, floatType, 4);
    w.Define(cls, kSkyEntry31Key, floatType, 4);
    for (const auto& [index, c] : collections) {
        const uint32_t key = SkyParameters::kCollections[index];
        w.AddCollection(cls, key);
        for (const auto& [word, value] : c.words)
            w.SetLayout(cls, key, uint32_t(word) * 4, value);
        w.SetBytes(cls, key, kSkyVectorKey, c.vector, sizeof c.vector);
        w.Set(cls, key, kSkyEntry30Key, c.entry30);
        w.Set(cls, key, kSkyEntry31Key, c.entry31);
    }
    return std::make_unique<Attrib::Test::LoadedVault>("skytest", w.Build());
}

} // namespace render::test

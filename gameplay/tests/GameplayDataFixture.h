#pragma once
// A small gameplay data file written in code: "gpcore" defines the gameplay
// class with two runtime collections and a template; three race packs hold
// collections of their own.
#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GameplayClass.h"
#include "gameplay/writers/GameplayDataWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GameplayTest {

constexpr uint32_t kLinkAttribute = 0x11110001u; // one collection key
inline uint32_t Int32Type() {
    return Attrib::StringToKey("QZ::Reflection::Int32");
}

struct CollectionSpec {
    uint32_t key;
    int32_t kind;      // kind attribute value, 0: none
    uint32_t children; // entries of the Children list
    bool link;         // a single collection-key attribute
    bool isTemplate;
};

inline void AddCollection(Attrib::VaultWriter& w, const CollectionSpec& c, bool classHere) {
    w.AddCollection(kGameplayClassKey, c.key, 0, classHere ? 0 : sizeof(GameplayLayout));
    if (c.isTemplate) w.SetLayout(kGameplayClassKey, c.key, 20, uint8_t(1));
    if (c.kind) w.Set(kGameplayClassKey, c.key, kRuntimeKindAttribute, c.kind);
    if (c.children) {
        std::vector<uint32_t> keys(c.children, 0x22220000u);
        w.SetArray(kGameplayClassKey, c.key, kChildrenAttribute, 4, uint16_t(c.children), keys.data());
    }
    if (c.link) w.Set(kGameplayClassKey, c.key, kLinkAttribute, uint32_t(0x22220001u));
}

inline GameplayData::PackParts CorePack(const std::vector<CollectionSpec>& collections) {
    Attrib::VaultWriter w("gpcore");
    w.AddClass(kGameplayClassKey, sizeof(GameplayLayout));
    w.Define(kGameplayClassKey, kRuntimeKindAttribute, Int32Type(), 4);
    w.Define(kGameplayClassKey, kChildrenAttribute, CollectionKeyTypeKey(), 4, true);
    w.Define(kGameplayClassKey, kLinkAttribute, CollectionKeyTypeKey(), 4);
    for (const CollectionSpec& c : collections)
        AddCollection(w, c, true);
    const Attrib::VaultImage image = w.Build();
    return {"gpcore", image.mBin, image.mVlt};
}

inline GameplayData::PackParts RacePack(const std::string& name,
                                        const std::vector<CollectionSpec>& collections) {
    Attrib::VaultWriter w(name);
    for (const CollectionSpec& c : collections)
        AddCollection(w, c, false);
    const Attrib::VaultImage image = w.Build();
    return {name, image.mBin, image.mVlt};
}

// gpcore: two activities (one with 2 children and a link) and a template.
// race_a: 3 instances; race_b: 1; layout_a: 2.
inline std::vector<uint8_t> SampleDataFile() {
    return GameplayData::WriteDataFile({
        CorePack({{0x10000001, 1, 2, true, false},
                  {0x10000002, 3, 0, false, false},
                  {0x10000003, 1, 0, false, true}}),
        RacePack("race_a", {{0x20000001, 1, 0, false, false},
                            {0x20000002, 2, 0, true, false},
                            {0x20000003, 6, 5, false, false},
                            {0x20000004, 0, 0, false, false}}),
        RacePack("race_b", {{0x30000001, 5, 0, false, false}}),
        RacePack("layout_a", {{0x40000001, 7, 0, false, false}, {0x40000002, 7, 1, false, false}}),
    });
}

} // namespace GameplayTest

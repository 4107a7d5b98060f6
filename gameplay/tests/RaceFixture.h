/*
 * Builds a small gameplay vault in memory and returns it as a pack part holding the built bin and
 * vlt images. RaceCore() defines the attributes first, then adds collections and fills them, and
 * calls Build() at the end. Collections relate in two ways: a parent key given to AddCollection,
 * as between kRaceA and kRaceDerived, and key values stored in attributes, as from a race to its
 * layout. The constants name those collections so that tests can look them up.
 */
#pragma once
// Gameplay data with races: "gpcore" holds the class with the race
// attributes, the "race" root, a template race with three opponents, a race
// without opponents, a track layout with three checkpoints and a finish, and
// the tracks list that names the layout.
#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GameplayClass.h"
#include "gameplay/writers/GameplayDataWriter.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace RaceTest {

constexpr uint32_t kRaceRoot = 0xD1E66B67u;     // "race"
constexpr uint32_t kRaceA = 0x50000001u;        // three opponents, kind 3 sub 1
constexpr uint32_t kRaceB = 0x50000002u;        // no opponents, flag 0xFF5EE5D6
constexpr uint32_t kRaceDerived = 0x50000003u;  // child of kRaceA
constexpr uint32_t kTemplateRace = 0x50000004u; // template byte set
constexpr uint32_t kLayout = 0x60000001u;
// The third key also serves as the layout's start, so start and last checkpoint are the same
// collection.
constexpr uint32_t kCheckpoint[3] = {0x61000001u, 0x61000002u, 0x61000003u};
constexpr uint32_t kFinishKey = 0x61000004u;
constexpr uint32_t kTrack = 0x62000001u;
constexpr uint32_t kTracksRoot = 0x41B22371u;
constexpr uint32_t kOpponent[3] = {0x70000001u, 0x70000002u, 0x70000003u};
// A packed race entry found by its value 0x6CE23062 = kPackedValue.
constexpr uint32_t kPackedRoot = 0x022EB0EEu;
constexpr uint32_t kPackedEntry = 0x63000001u;
constexpr uint32_t kPackedValueKey = 0x6CE23062u;
constexpr int32_t kPackedValue = 77;

// Attribute types are identified by the hash of their full name, so the spelling passed in must
// match exactly.
inline uint32_t Type(const char* name) {
    return Attrib::StringToKey(name);
}

inline GameplayData::PackParts RaceCore() {
    using R = GRaceParameters;
    const uint32_t C = kGameplayClassKey;
    const uint32_t i32 = Type("QZ::Reflection::Int32"), f32 = Type("QZ::Reflection::Float"),
                   text = Type("QZ::Reflection::Text"), b8 = Type("QZ::Reflection::Bool"),
                   key = CollectionKeyTypeKey();
    Attrib::VaultWriter w("gpcore");
    w.AddClass(C, sizeof(GameplayLayout));
    w.Define(C, kRuntimeKindAttribute, i32, 4);
    // The trailing true marks an attribute that holds an array; those defined this way are filled
    // below with SetArray or SetStringKeyArray.
    w.Define(C, kChildrenAttribute, key, 4, true);
    for (uint32_t k : {R::kRaceKind, R::kRaceSubType, R::kNumLaps, 0xDB89AB5Cu, 0xCC46590Bu, 0xC64BC341u,
                       0x88A7E3BEu, GRaceCustom::kAttribE4211F4F})
        w.Define(C, k, i32, 4);
    for (uint32_t k : {0xD8BAA07Bu, 0xF9120D73u, 0x8AF21A27u, 0x80E84D31u})
        w.Define(C, k, f32, 4);
    for (uint32_t k : {R::kEventID, R::kPackName, 0x9CD29187u, 0xC0EEB909u, 0x5987FB25u, 0xDEC18D3Eu})
        w.Define(C, k, text, 4);
    // Bits without an attribute key have nothing to define and are skipped. The one-byte flags set
    // on the races below get no definition outside this loop and the two lines after it.
    for (const RaceFlagBit& bit : kRaceFlagBits)
        if (bit.attribute) w.Define(C, bit.attribute, b8, 1);
    w.Define(C, R::PracticeModeKey(), b8, 1);
    w.Define(C, R::SlotcarRaceKey(), b8, 1);
    w.Define(C, R::kTrackLayout, key, 4);
    w.Define(C, R::kFinish, key, 4);
    w.Define(C, R::kStart, key, 4);
    w.Define(C, R::kOpponents, key, 4, true);
    w.Define(C, R::kCheckpoints, key, 4, true);
    // The elements are 8-byte string keys, unlike the 4-byte collection keys of the other arrays.
    w.Define(C, 0xF4540F2Eu, Type("Attrib::StringKey"), 8, true);
    w.Define(C, kPackedValueKey, i32, 4);

    w.AddCollection(C, kRaceRoot);
    w.AddCollection(C, kRaceA, kRaceRoot);
    w.SetText(C, kRaceA, R::kEventID, "sf.1.1.long1");
    w.Set(C, kRaceA, R::kRaceKind, int32_t(3));
    w.Set(C, kRaceA, R::kRaceSubType, int32_t(1));
    w.Set(C, kRaceA, R::kNumLaps, int32_t(4));
    w.Set(C, kRaceA, 0xD8BAA07Bu, 1234.5f);
    // The largest float below 0.29 separates truncation from rounding: as hundredths it truncates
    // to 28 but rounds to 29.
    w.Set(C, kRaceA, 0xF9120D73u, std::nextafter(0.29f, 0.0f)); // 28.999996 hundredths
    w.Set(C, kRaceA, 0x8AF21A27u, 1000.0f);
    w.Set(C, kRaceA, 0xB39ED8C3u, uint8_t(1));
    w.Set(C, kRaceA, 0x6A9A6F5Bu, uint8_t(1));
    w.Set(C, kRaceA, GRaceCustom::kAttribE4211F4F, int32_t(9));
    w.Set(C, kRaceA, R::kTrackLayout, kLayout);
    w.SetArray(C, kRaceA, R::kOpponents, 4, 3, kOpponent);

    // Neither this race nor its parent kRaceRoot sets opponents, which makes it the case without
    // any.
    w.AddCollection(C, kRaceB, kRaceRoot);
    w.SetText(C, kRaceB, R::kEventID, "b");
    w.Set(C, kRaceB, R::kRaceKind, int32_t(1));
    w.Set(C, kRaceB, 0xFF5EE5D6u, uint8_t(1));
    w.SetText(C, kRaceB, 0x5987FB25u, "career");
    // This text goes to kRaceA, although the lines around it fill kRaceB.
    w.SetText(C, kRaceA, 0xDEC18D3Eu, "zone");

    // Sets just its own event ID, so other race values read through it have to come from kRaceA.
    w.AddCollection(C, kRaceDerived, kRaceA);
    w.SetText(C, kRaceDerived, R::kEventID, "derived");
    w.AddCollection(C, kTemplateRace, kRaceA);
    // Written at byte 20 of the fixed layout, not as an attribute, so the offset must follow
    // GameplayLayout.
    w.SetLayout(C, kTemplateRace, 20, uint8_t(1));

    w.AddCollection(C, kLayout);
    w.Set(C, kLayout, 0x80E84D31u, 2500.0f);
    w.SetArray(C, kLayout, R::kCheckpoints, 4, 3, kCheckpoint);
    w.Set(C, kLayout, R::kFinish, kFinishKey);
    w.Set(C, kLayout, R::kStart, kCheckpoint[2]);
    for (int i = 0; i < 3; ++i) {
        w.AddCollection(C, kCheckpoint[i]);
        // Each axis gets its own value so that swapped components show. For i = 1 the position is
        // 20, 40, 60 at bytes 8 to 19, and the float at byte 24 is 90.
        const float xyz[3] = {float(10 * (i + 1)), float(20 * (i + 1)), float(30 * (i + 1))};
        w.SetLayoutBytes(C, kCheckpoint[i], 8, xyz, sizeof(xyz));
        w.SetLayout(C, kCheckpoint[i], 24, 90.0f * float(i));
    }
    // The layout's world selection names.
    w.SetStringKeyArray(C, kLayout, 0xF4540F2Eu, {"SG_PIER", "SCENERY_GROUP_ARCH"});
    // The finish is added without a position or other values; the layout refers to it by key.
    w.AddCollection(C, kFinishKey);
    w.AddCollection(C, kPackedRoot);
    w.AddCollection(C, kPackedEntry, kPackedRoot);
    w.Set(C, kPackedEntry, kPackedValueKey, kPackedValue);
    w.AddCollection(C, kTrack);
    // The path from kTracksRoot to kTrack to kLayout runs through these children arrays; none of
    // the three is added with a parent.
    w.SetArray(C, kTrack, kChildrenAttribute, 4, 1, &kLayout);
    w.AddCollection(C, kTracksRoot);
    w.SetArray(C, kTracksRoot, kChildrenAttribute, 4, 1, &kTrack);
    const Attrib::VaultImage image = w.Build();
    return {"gpcore", image.mBin, image.mVlt};
}

} // namespace RaceTest

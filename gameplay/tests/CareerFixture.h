#pragma once
// Gameplay data for race days and career hubs: races of each mode, hubs
// under the hub root and a tier under the tier root, and a fixture that
// loads it with a race database.
#include "attrib/Database.h"
#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GameplayClass.h"
#include "gameplay/tests/GameplayCoreTest.h"
#include "gameplay/writers/GameplayDataWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace CareerTest {

constexpr uint32_t kRaceRoot = 0xD1E66B67u;
constexpr uint32_t kHubRoot = 0xD8DF001Au;
constexpr uint32_t kTierRoot = 0x3379CF7Fu;

// Races: a grip lap race (3 laps), a grip sprint (2 laps, no lap flag), a
// drag race whose lap rule is 3 (4 laps), a drift race with lap rule 0, a
// speed race with lap rule 1.
constexpr uint32_t kGripLap = 0x51000001u;
constexpr uint32_t kGripSprint = 0x51000002u;
constexpr uint32_t kDragRule3 = 0x51000003u;
constexpr uint32_t kDriftRule0 = 0x51000004u;
constexpr uint32_t kSpeedRule1 = 0x51000005u;
constexpr uint32_t kUnknownRace = 0x5100FFFFu;
constexpr uint32_t kTrack = 0x62000010u;
constexpr uint32_t kOrganisation = 0x75000001u; // organisation index 3
constexpr uint32_t kIntro = 0x75000002u;        // names movie "FMV01_Intro"
constexpr uint32_t kEmptyIntro = 0x75000003u;   // names no movie
constexpr uint32_t kActivity = 0x73000001u;     // an event activity for grip-lap and speed

// Hubs and tiers: kTier (starts unlocked) lists the one-at-a-time hub, the
// points hub (starts unlocked) and a key without hub; kNextTier lists the
// challenge hub (starts unlocked) and the marker hub (locked without tier).
constexpr uint32_t kHubOneAtATime = 0x71000001u; // races A, B, C in order
constexpr uint32_t kHubPoints = 0x71000002u;     // win 5000, domination 8000
constexpr uint32_t kHubChallenge = 0x71000003u;  // challenge flag, win 5000
constexpr uint32_t kHubCustom = 0x71000004u;     // flags bit 3
constexpr uint32_t kHubNoAttributes = 0x71000005u;
constexpr uint32_t kTier = 0x72000001u;
constexpr uint32_t kNextTier = 0xC48E4F03u;   // redeems markers when first unlocked
constexpr uint32_t kHubMarkers = 0xD8243C7Cu; // redeems ten markers when first unlocked
// The template of the custom hubs (a race day, location "tmpl") and the
// tier the custom hubs join.
constexpr uint32_t kTemplateHub = 0xF73E31D7u;
constexpr uint32_t kCustomTier = 0xCDC737D6u;
constexpr uint32_t kCarLocation = 0x74000001u;     // the points hub's car location
constexpr uint32_t kFireworksLayout = 0x76000001u; // the drift race's track layout

inline uint32_t Type(const char* name) {
    return Attrib::StringToKey(name);
}

inline GameplayData::PackParts CareerCore() {
    using R = GRaceParameters;
    const uint32_t C = kGameplayClassKey;
    const uint32_t i32 = Type("QZ::Reflection::Int32"), text = Type("QZ::Reflection::Text"),
                   b8 = Type("QZ::Reflection::Bool"), key = CollectionKeyTypeKey();
    Attrib::VaultWriter w("gpcore");
    w.AddClass(C, sizeof(GameplayLayout));
    w.Define(C, kRuntimeKindAttribute, i32, 4);
    w.Define(C, kChildrenAttribute, key, 4, true);
    for (uint32_t k : {R::kRaceKind, R::kRaceSubType, R::kNumLaps, 0xCC46590Bu, 0xD335030Bu, 0x8A2D102Cu,
                       0x5187BF01u, 0xDB89AB5Cu, 0x88A7E3BEu, 0x6C6B7DB8u, 0x66F40B55u, 0xB6D66D6Au,
                       0x0F539E91u, 0xA0F0A5BCu, 0x6ADABCFAu})
        w.Define(C, k, i32, 4);
    for (uint32_t k : {R::kEventID, R::kPackName, 0xEBDFE511u})
        w.Define(C, k, text, 4);
    for (const RaceFlagBit& bit : kRaceFlagBits)
        if (bit.attribute) w.Define(C, bit.attribute, b8, 1);
    for (uint32_t k :
         {0x97D64B08u, 0x9AEAAF86u, 0x69DB2C6Du, 0x650BE38Eu, 0x73A5392Au, 0xCFBB1A59u, 0xA38CE91Eu})
        w.Define(C, k, b8, 1);
    for (uint32_t k : {0x68E54E10u, 0xB4BA7399u, 0x0260968Fu, 0xF0DE5021u, 0x50FF45C2u})
        w.Define(C, k, key, 4, true);
    w.Define(C, 0xDA8CDAFBu, key, 4);
    w.Define(C, 0xD5F6FDCCu, key, 4);
    w.Define(C, 0x2241F4CDu, key, 4);
    w.Define(C, 0xB9CB167Eu, key, 4);
    w.Define(C, 0xA71FBA02u, key, 4);
    w.Define(C, 0x439456C3u, i32, 4);
    w.Define(C, 0xBEAB64C5u, text, 4);

    w.AddCollection(C, kRaceRoot);
    struct RaceSpec {
        uint32_t key;
        const char* eventID;
        int32_t kind, laps, rule;
        bool lapFlag;
    } races[] = {{kGripLap, "grip.lap", 3, 3, 0, true},
                 {kGripSprint, "grip.spr", 3, 2, 0, false},
                 {kDragRule3, "drag.r3", 6, 4, 3, true},
                 {kDriftRule0, "drift.r0", 8, 1, 0, false},
                 {kSpeedRule1, "speed.r1", 1, 1, 1, false}};
    for (const RaceSpec& r : races) {
        w.AddCollection(C, r.key, kRaceRoot);
        w.SetText(C, r.key, R::kEventID, r.eventID);
        w.Set(C, r.key, R::kRaceKind, r.kind);
        w.Set(C, r.key, R::kNumLaps, r.laps);
        w.Set(C, r.key, 0xCC46590Bu, r.rule);
        if (r.lapFlag) w.Set(C, r.key, 0x6A9A6F5Bu, uint8_t(1));
    }
    w.AddCollection(C, kTrack);
    w.SetLayoutText(C, kTrack, 0, "tracks/Harbour Loop");
    w.AddCollection(C, kOrganisation);
    w.Set(C, kOrganisation, 0x439456C3u, int32_t(3));
    w.AddCollection(C, kIntro);
    w.SetText(C, kIntro, 0xBEAB64C5u, "FMV01_Intro");
    w.AddCollection(C, kEmptyIntro);
    const uint32_t trackTimes[3] = {0x7D000001u, 0x7D000002u, 0x7D000003u};
    w.SetArray(C, kTrack, 0xF0DE5021u, 4, 3, trackTimes);

    w.AddCollection(C, kActivity);
    const uint32_t activityRaces[2] = {kGripLap, kSpeedRule1};
    w.SetArray(C, kActivity, 0x50FF45C2u, 4, 2, activityRaces);
    w.AddCollection(C, kHubRoot);
    w.AddCollection(C, kTierRoot);
    const uint32_t abc[3] = {kGripLap, kGripSprint, kDragRule3};
    w.AddCollection(C, kHubOneAtATime, kHubRoot);
    w.Set(C, kHubOneAtATime, 0xD335030Bu, int32_t(6));
    w.Set(C, kHubOneAtATime, 0xD5F6FDCCu, kTrack);
    w.SetArray(C, kHubOneAtATime, 0x68E54E10u, 4, 3, abc);
    w.Set(C, kHubOneAtATime, 0x97D64B08u, uint8_t(1));
    w.Set(C, kHubOneAtATime, 0x8A2D102Cu, int32_t(100000));
    w.Set(C, kHubOneAtATime, 0x5187BF01u, int32_t(100000));

    const uint32_t two[2] = {kGripLap, kSpeedRule1};
    const uint32_t more[1] = {kDriftRule0};
    w.AddCollection(C, kHubPoints, kHubRoot);
    w.Set(C, kHubPoints, 0xD335030Bu, int32_t(6));
    w.SetArray(C, kHubPoints, 0x68E54E10u, 4, 2, two);
    w.SetArray(C, kHubPoints, 0xB4BA7399u, 4, 1, more);
    w.Set(C, kHubPoints, 0x8A2D102Cu, int32_t(5000));
    w.Set(C, kHubPoints, 0x5187BF01u, int32_t(8000));
    w.Set(C, kHubPoints, 0x6C6B7DB8u, int32_t(12345));
    w.Set(C, kHubPoints, 0x2241F4CDu, uint32_t(0x74000001u));
    w.Set(C, kHubPoints, 0xDB89AB5Cu, int32_t(7));
    w.Set(C, kHubPoints, 0xD5F6FDCCu, kTrack);
    w.Set(C, kHubPoints, 0xB9CB167Eu, kOrganisation);
    w.Set(C, kHubPoints, 0xA71FBA02u, kIntro);
    w.Set(C, kHubOneAtATime, 0xA71FBA02u, uint32_t(0x7FFFFFFFu));
    w.SetText(C, kHubPoints, 0xEBDFE511u, "docks");

    w.AddCollection(C, kHubChallenge, kHubRoot);
    w.Set(C, kHubChallenge, 0xD335030Bu, int32_t(6));
    w.Set(C, kHubChallenge, 0x9AEAAF86u, uint8_t(1));
    w.Set(C, kHubChallenge, 0x8A2D102Cu, int32_t(5000));
    w.Set(C, kHubChallenge, 0xA71FBA02u, kEmptyIntro);
    w.Set(C, kHubChallenge, 0xD5F6FDCCu, kTrack); // times of day from the track
    const uint32_t hubTimes[2] = {0x7E000001u, 0x7E000002u};
    w.SetArray(C, kHubPoints, 0xF0DE5021u, 4, 2, hubTimes);

    w.AddCollection(C, kHubCustom, kHubRoot);
    w.Set(C, kHubCustom, 0xD335030Bu, int32_t(8));
    w.Set(C, kHubCustom, 0x88A7E3BEu, int32_t(0));
    w.SetText(C, kHubCustom, 0xEBDFE511u, "ctm0");

    w.AddCollection(C, kHubNoAttributes, kHubRoot);
    w.Set(C, kHubPoints, 0xEA855EAFu, uint8_t(1));
    w.Set(C, kHubChallenge, 0xEA855EAFu, uint8_t(1));
    w.AddCollection(C, kHubMarkers, kHubRoot);
    w.Set(C, kHubMarkers, 0xD335030Bu, int32_t(6));
    w.Set(C, kHubMarkers, 0x73A5392Au, uint8_t(1));
    w.Set(C, kHubMarkers, 0xCFBB1A59u, uint8_t(1));

    const uint32_t hubs[3] = {kHubOneAtATime, kHubPoints, 0x7100FFFFu};
    w.AddCollection(C, kTier, kTierRoot);
    w.SetArray(C, kTier, 0x0260968Fu, 4, 3, hubs);
    w.Set(C, kTier, 0xB6D66D6Au, int32_t(2));
    w.Set(C, kTier, 0x0F539E91u, int32_t(1));
    w.Set(C, kTier, 0xA0F0A5BCu, int32_t(3));
    w.Set(C, kTier, 0xDA8CDAFBu, kNextTier);
    w.Set(C, kTier, 0xEA855EAFu, uint8_t(1));
    w.AddCollection(C, kNextTier, kTierRoot);
    const uint32_t nextHubs[2] = {kHubChallenge, kHubMarkers};
    w.SetArray(C, kNextTier, 0x0260968Fu, 4, 2, nextHubs);

    w.AddCollection(C, kTemplateHub, kHubRoot);
    w.Set(C, kTemplateHub, 0xD335030Bu, int32_t(8));
    w.Set(C, kTemplateHub, 0x88A7E3BEu, int32_t(1));
    w.SetText(C, kTemplateHub, 0xEBDFE511u, "tmpl");
    w.AddCollection(C, kCustomTier, kTierRoot);

    // World selection names: the points hub has both lists, the
    // one-at-a-time hub only the first, so its track's lists are used.
    const uint32_t stringKey = Type("Attrib::StringKey");
    w.Define(C, 0xF4540F2Eu, stringKey, 8, true);
    w.Define(C, 0x0B730889u, stringKey, 8, true);
    w.SetStringKeyArray(C, kHubPoints, 0xF4540F2Eu, {"SG_DOCKS", "SG_CRANES"});
    w.SetStringKeyArray(C, kHubPoints, 0x0B730889u, {"SG_BOATS"});
    w.SetStringKeyArray(C, kHubOneAtATime, 0xF4540F2Eu, {"SG_START"});
    w.SetStringKeyArray(C, kTrack, 0xF4540F2Eu, {"SG_HARBOUR"});
    w.SetStringKeyArray(C, kTrack, 0x0B730889u, {"SG_LIGHTS"});

    // The points hub's car location stands at layout (1, 2, 3), heading 90.
    w.AddCollection(C, kCarLocation);
    const float where[3] = {1.0f, 2.0f, 3.0f};
    w.SetLayout(C, kCarLocation, 8, where);
    w.SetLayout(C, kCarLocation, 24, 90.0f);

    // The drift race's track layout names its fireworks.
    w.Define(C, 0x7668D5A9u, key, 4);
    w.Define(C, 0xD888C0A3u, stringKey, 8, true);
    w.AddCollection(C, kFireworksLayout);
    w.SetStringKeyArray(C, kFireworksLayout, 0xD888C0A3u, {"FIREWORKS_A", "NONE", "SCENERY_GROUP_B"});
    w.Set(C, kDriftRule0, 0x7668D5A9u, kFireworksLayout);

    const Attrib::VaultImage image = w.Build();
    return {"gpcore", image.mBin, image.mVlt};
}

class CareerData : public GameplayCoreTest {
protected:
    void SetUp() override { LoadCore(CareerCore()); }
};

} // namespace CareerTest

/*
 * Writes the sample's tuning data into the vault and builds the tuning screen's package.
 * AddTuningRecords stores each category's sliders and one flat list of references to all of them,
 * while AddTuningRanges stores how far each part's kits open those sliders. Both take their slider
 * keys from TuningSliderKey, which is what ties a range, a slider record and a list entry
 * together. TuningPackage is independent of the vault and only lays out screen objects.
 */
#include "tools/mkdata/TuningSample.h"
#include "tools/mkdata/GaragePackagesSample.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "attrib/Key.h"
#include "car/PhysicsFromRideInfo.h"
#include "core/Hash.h"
#include "frontend/garage/FECustomizeTuning.h"
#include "frontend/garage/TuningSelectablePart.h"
#include "vehicle/performance/writers/UpgradeWriter.h"

#include <cstdio>
#include <vector>

namespace SampleData {

namespace {
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFFA0A0A0u;
constexpr uint32_t kSliderRefClass = kTuningSliderRefClass;
// Indexed by kit number; the value is the half-width of the opened range, and 1.0 matches the full
// -1 to 1 span of the slider records.
constexpr float kKitRanges[kTuningRangeKits] = {0.2f, 0.5f, 1.0f};

} // namespace

// The category indexes the name table unchecked, so it must be a valid one. Changing the name
// format changes the references in the records, the list and the ranges alike.
uint32_t TuningSliderKey(int category, int index) {
    char name[40];
    std::snprintf(name, sizeof name, "%s_%d", Garage::kTuningCategoryNames[category], index);
    return Attrib::StringToKey(name);
}

// For example "testcar_engine" with kit 2 hashes "testcar_engine_tuning_2".
uint32_t TuningPartPhysicsKey(const char* collection, int kit) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_tuning_%d", collection, kit);
    return Attrib::StringToKey(name);
}

// Four parts with three kits each give twelve records. Engine and induction share category 1, so
// their records open the same two sliders under different part keys.
void AddTuningRanges(Attrib::VaultWriter& w) {
    for (const TuningPartRanges& part : kTuningPartRanges)
        for (int kit = 0; kit < kTuningRangeKits; ++kit) {
            UpgradeWriter::PartPhysics physics;
            for (int i = 0; i < kTuningSliderCounts[part.mCategory]; ++i)
                physics.ranges.push_back({TuningSliderKey(part.mCategory, i), kKitRanges[kit]});
            UpgradeWriter::AddPartPhysics(w, TuningPartPhysicsKey(part.mCollection, kit), physics);
        }
}

// The slider class and its array field are defined first, then each category becomes a collection
// holding its records. The references gathered on the way are written last, as a single array in a
// second class.
void AddTuningRecords(Attrib::VaultWriter& w) {
    using Garage::FETuningSliderRecord;
    const uint32_t cls = Garage::kTuningClassKey;
    w.AddClass(cls, 0);
    w.Define(cls, Garage::kTuningSliderListKey, Attrib::StringToKey("FETuningSlider"),
             sizeof(FETuningSliderRecord), true);
    std::vector<uint32_t> refs;
    for (int c = 0; c < Garage::kNumTuningCategories; ++c) {
        std::vector<FETuningSliderRecord> records;
        for (int i = 0; i < kTuningSliderCounts[c]; ++i) {
            FETuningSliderRecord r{};
            r.mClassKey = kSliderRefClass;
            // The reference stays the slider's own key even where mKey is replaced below, so the
            // balance slider is still found by its ranges and its list entry.
            r.mCollectionKey = TuningSliderKey(c, i);
            // The first suspension slider is the balance.
            r.mKey = c == 0 && i == 0 ? Garage::kBalanceSliderKey : r.mCollectionKey;
            // Ten numbers are set aside per category, which keeps labels unique while no category
            // has more than ten sliders: drivetrain slider 7 gets 2 * 10 + 7 = 27.
            r.mLabelKey = FEHashNumbered("TUNING_SLIDER_%d", c * 10 + i);
            r.mDescriptionKey = FEHashNumbered("TUNING_DESCRIPTION_%d", c * 10 + i);
            r.mLower = -1.0f;
            r.mUpper = 1.0f;
            records.push_back(r);
            // Each reference is two words, class then collection, matching the 8-byte element size
            // used below. The order fixes a slider's place in the list: drivetrain slider 0
            // follows three suspension and two engine sliders, so it is entry 5.
            refs.push_back(kSliderRefClass);
            refs.push_back(r.mCollectionKey);
        }
        const uint32_t key = Attrib::StringToKey(Garage::kTuningCategoryNames[c]);
        w.AddCollection(cls, key);
        w.SetArray(cls, key, Garage::kTuningSliderListKey, sizeof(FETuningSliderRecord),
                   uint32_t(records.size()), records.data());
    }
    // The car's tuning-slider list: a configuration keeps slider i's value.
    w.AddClass(kTuningSliderClassKey, 0);
    w.Define(kTuningSliderClassKey, kTuningSlidersKey, Attrib::StringToKey("SliderRef"), 8, true);
    w.AddCollection(kTuningSliderClassKey, kTuningSliderCollectionKey);
    // The 14 sliders leave 28 words in refs; halving gives the element count.
    w.SetArray(kTuningSliderClassKey, kTuningSliderCollectionKey, kTuningSlidersKey, 8,
               uint32_t(refs.size() / 2), refs.data());
}

FileWriters::Bytes TuningPackage() {
    SampleScreenPackage p(Garage::FECustomizeTuning::kPackage, true);
    // The triggers step the category, the sixth button asks to reset.
    for (uint32_t message : {0x5073EF13u, 0xD9FEEC59u, 0xC519BFBFu + 5})
        p.Answer(message);
    p.Text(Garage::FECustomizeTuning::kTitleObject, 0, -210, 0.8f, kWhite, "");
    p.Text(FEHashUpper("TUNING_DESCRIPTION"), 0, 200, 0.5f, kGrey, "", {}, 400);
    // There are four rows at heights -80, -40, 0 and 40, fewer than the drivetrain's eight
    // sliders, so a row is not tied to one slider.
    for (int n = 1; n <= 4; ++n) {
        const float y = -80.0f + 40.0f * float(n - 1);
        p.Marker(FEHashNumbered("TUNING_SLOT_%d", n), {"HIGHLIGHT", "UNHIGHLIGHT"});
        p.Marker(FEHashNumbered("WIDGET_HIGHLIGHT_%d", n), {"HIGHLIGHT", "UNHIGHLIGHT"});
        p.Text(FEHashNumbered("OPTION_NAME_%d", n), -200, y, 0.5f, kWhite, "", {"HIGHLIGHT", "UNHIGHLIGHT"},
               200);
        p.MarkerAt(FEHashNumbered("LEFT_ARROW_%d", n), -90, y,
                   {"NORMAL", "INACTIVE", "HIGHLIGHT", "UNHIGHLIGHT"});
        p.MarkerAt(FEHashNumbered("RIGHT_ARROW_%d", n), 210, y,
                   {"NORMAL", "INACTIVE", "HIGHLIGHT", "UNHIGHLIGHT"});
        // The bar's end objects sit 100 units either side of its middle.
        p.MarkerAt(FEHashNumbered("LEFT_LOCKOUT_%d", n), -100, y, {});
        p.MarkerAt(FEHashNumbered("RIGHT_LOCKOUT_%d", n), 100, y, {});
        // The knob starts at the middle of the bar, which corresponds to 0 in a -1 to 1 range.
        p.MarkerAt(FEHashNumbered("SLIDER_CURSOR_%d", n), 0, y, {});
        p.Marker(FEHashNumbered("LOCK_GROUP_%d", n), {"SHOW", "HIDE"});
    }
    p.Marker(0x34102662u, {});
    p.Marker(0x54883D10u, {"SHOW", "HIDE"});
    StatBars(p, 3);
    return p.Build();
}

} // namespace SampleData

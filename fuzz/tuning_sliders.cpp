// Tuning values, their unlocked ranges and the tuning categories' slider
// records come from blueprints and vaults.
//
// Input: a mode byte. Even: value, lower and upper (floats, any bit
// pattern), then step bytes (bit 0: direction) and, every eighth step, a
// float rating delta; every step must keep a value that started inside its
// range inside it, stay finite, and the statistics texts must fit their
// buffer. Odd: per category a record count (low 4 bits) and that many
// 32-byte slider records, a count (low 6 bits) of tuning-slider list
// references (8 bytes each, class and collection), then operations of six
// bytes {op, category, index, value as a signed byte, range low, range
// high} on a tuning choice: set a value and a range, read a slider's value
// and range, apply to a configuration and write into a blueprint. Reads of
// records past a list give nothing, writes never leave the blueprint's 32
// tuning values.
#include "attrib/tests/support/VaultWriter.h"
#include "attrib/writers/VaultWriter.h"
#include "car/PhysicsFromRideInfo.h"
#include "car/RideInfo.h"
#include "car/config/MorphZones.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/garage/TuningRules.h"
#include "frontend/garage/TuningSelectablePart.h"
#include "fuzz/InputReader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Steps(InputReader& in) {
    float value = in.Float();
    const float lower = in.Float();
    const float upper = in.Float();
    if (!std::isfinite(lower) || !std::isfinite(upper)) return;
    for (int steps = 0; !in.Done() && steps < 4096; ++steps) {
        const uint8_t b = in.Byte();
        const bool inside = value >= lower && value <= upper;
        value = Garage::StepTuningValue(value, (b & 1) ? 1 : -1, lower, upper);
        if (!std::isfinite(value)) std::abort();
        if (inside && (value < lower || value > upper)) std::abort();
        if ((b & 7) == 7) {
            char text[12];
            std::memset(text, 'x', sizeof(text));
            Garage::FormatStatsDelta(in.Float(), text, sizeof(text));
            if (std::memchr(text, 0, sizeof(text)) == nullptr) std::abort();
        }
        const float f = Garage::StatsBarFraction(value, lower, upper);
        if (!(f >= 0.0f && f <= 1.0f)) std::abort();
    }
}

void Records(InputReader& in) {
    using namespace Garage;
    Attrib::VaultWriter w("tuningfuzz");
    w.AddClass(kTuningClassKey, 0);
    w.Define(kTuningClassKey, kTuningSliderListKey, Attrib::StringToKey("FETuningSlider"),
             sizeof(FETuningSliderRecord), true);
    for (int c = 0; c < kNumTuningCategories; ++c) {
        const int n = in.Byte() & 15;
        std::vector<FETuningSliderRecord> records(size_t(n > 0 ? n : 1));
        for (int i = 0; i < n; ++i)
            in.Bytes(&records[size_t(i)], sizeof(FETuningSliderRecord));
        const uint32_t key = Attrib::StringToKey(kTuningCategoryNames[c]);
        w.AddCollection(kTuningClassKey, key);
        if (n > 0)
            w.SetArray(kTuningClassKey, key, kTuningSliderListKey, sizeof(FETuningSliderRecord), uint16_t(n),
                       records.data());
    }
    const int refs = in.Byte() & 63;
    std::vector<uint32_t> list(size_t(refs > 0 ? refs * 2 : 2));
    for (int i = 0; i < refs * 2; ++i)
        list[size_t(i)] = in.Word();
    w.AddClass(kTuningSliderClassKey, 0);
    w.Define(kTuningSliderClassKey, kTuningSlidersKey, Attrib::StringToKey("SliderRef"), 8, true);
    w.AddCollection(kTuningSliderClassKey, kTuningSliderCollectionKey);
    if (refs > 0)
        w.SetArray(kTuningSliderClassKey, kTuningSliderCollectionKey, kTuningSlidersKey, 8, uint16_t(refs),
                   list.data());
    Attrib::Test::LoadedVault vault("tuningfuzz", w.Build());

    TuningSelectablePart part(nullptr, 0);
    FECustomizationRecord record;
    RideInfo ride;
    for (int steps = 0; steps < 256 && !in.Done(); ++steps) {
        const uint8_t op = in.Byte();
        const int category = int(int8_t(in.Byte()));
        const int index = int(int8_t(in.Byte()));
        const float value = float(int8_t(in.Byte())) / 100.0f;
        const float low = -float(in.Byte()) / 100.0f, high = float(in.Byte()) / 100.0f;
        FETuningSliderRecord slider;
        const bool found = GetTuningSliderRecord(category, index, &slider);
        if (found != (category >= 0 && category < kNumTuningCategories && index >= 0 &&
                      index < GetTuningSliderCount(category)))
            std::abort();
        const Attrib::RefSpec ref(slider.mClassKey, slider.mCollectionKey);
        switch (op % 5) {
        case 0:
            part.SetValue(ref, value);
            break;
        case 1:
            part.SetRange(ref, low, high);
            break;
        case 2: {
            float v = 1, lo = 1, hi = 1;
            if (part.GetSliderValueAndRange(category, index, &v, &lo, &hi) != found) std::abort();
            if (!found && (v != 0.0f || lo != 0.0f || hi != 0.0f)) std::abort();
            break;
        }
        case 3:
            part.SetBalance(float(op) / 255.0f);
            if (!part.ApplyToRideInfo(&ride) || ride.mEffectScale != part.GetBalance()) std::abort();
            break;
        default:
            if (part.WriteToCarRecord(&record, index & 3) != ((index & 3) < 3)) std::abort();
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    if ((in.Byte() & 1) == 0)
        Steps(in);
    else
        Records(in);
    return 0;
}

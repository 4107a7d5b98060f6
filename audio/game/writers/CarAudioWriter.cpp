/*
 * Writes one car's engine sound into a vault as linked collections: a sound set that refers to its
 * mix data, its two banks and, if wanted, a limiter tuning. DefineClasses declares the classes and
 * their keyed fields, and AddEngineSound then fills in the collections for each sound. Values go
 * in by two routes, SetLayout by byte offset into the fixed record and Set by attribute key.
 * Collection keys are hashes of names, so references can be formed from the names alone.
 */
#include "audio/game/writers/CarAudioWriter.h"

#include "attrib/Key.h"
#include "attrib/Types.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/objects/EngineSound.h"

namespace CarAudioWriter {

namespace {

uint32_t Key(const std::string& name) {
    return Attrib::StringToKey(name.c_str());
}

// A reference takes eight bytes: the class key at the offset and the collection key four bytes on.
void SetRef(Attrib::VaultWriter& w, uint32_t cls, uint32_t key, uint32_t offset, uint32_t refClass,
            uint32_t refKey) {
    w.SetLayout(cls, key, offset, refClass);
    w.SetLayout(cls, key, offset + 4, refKey);
}

// The one key both identifies the collection and stands in its record, just ahead of the text it
// was hashed from.
void AddBank(Attrib::VaultWriter& w, const std::string& name, int32_t revVolume) {
    const uint32_t key = Key(name);
    w.AddCollection(kEngineBankClass, key);
    w.SetLayout(kEngineBankClass, key, CarAudioLayout::kBankName, key);
    w.SetLayoutText(kEngineBankClass, key, CarAudioLayout::kBankName + 4, name.c_str());
    w.Set(kEngineBankClass, key, EngineSoundKey::kRevVolume, revVolume);
}

} // namespace

// The types declared here have to agree with the values AddEngineSound passes to Set: floats for
// the real fields, int32_t for the integer ones. Fields written through SetLayout need no
// definition, only room in the class's size.
void DefineClasses(Attrib::VaultWriter& w) {
    const uint32_t integer = Attrib::StringToKey("QZ::Reflection::Int32");
    const uint32_t real = Attrib::StringToKey("QZ::Reflection::Float");
    w.AddClass(kEngineSoundSetClass, EngineSoundLayout::kSize);
    w.Define(kEngineSoundSetClass, EngineSoundKey::kVariantBottom, integer, 4);
    w.Define(kEngineSoundSetClass, EngineSoundKey::kDensityLow, real, 4);
    w.Define(kEngineSoundSetClass, EngineSoundKey::kDensityHigh, real, 4);
    w.AddClass(kEngineBankClass, CarAudioLayout::kEngineBankSize);
    w.Define(kEngineBankClass, EngineSoundKey::kRevVolume, integer, 4);
    w.AddClass(kEngineMixDataClass, CarAudioLayout::kEngineMixDataSize);
    w.AddClass(kLimiterTuningClass, EngineSoundLayout::kLimiterSize);
    using namespace EngineSoundKey;
    for (uint32_t k : {kThreshold, kLoadFloor, kLoadCeiling, kLoadScaleInCut, kCutRandomness, kLongCutChance})
        w.Define(kLimiterTuningClass, k, real, 4);
    for (uint32_t k : {kMinCutFrames, kMinCycleFrames, kMaxCutFrames, kMaxCycleFrames, kLongCutFrames})
        w.Define(kLimiterTuningClass, k, integer, 4);
}

uint32_t AddEngineSound(Attrib::VaultWriter& w, const EngineSound& s) {
    const uint32_t set = Key(s.name);
    // The suffixes derive the companion keys from the set's name: "v8" also yields "v8.mix" and
    // "v8.limiter". Two sounds of the same name would therefore share all three keys.
    const uint32_t mix = Key(s.name + ".mix");
    const uint32_t tuning = Key(s.name + ".limiter");
    AddBank(w, s.engineBank, s.revVolume);
    // One name may serve both sides; the test keeps its collection from being added twice, and
    // both references below then lead to the same bank.
    if (s.exhaustBank != s.engineBank) AddBank(w, s.exhaustBank, s.revVolume);
    // Receives no values here; it gives the set's mix data reference a collection to point at.
    w.AddCollection(kEngineMixDataClass, mix);
    w.AddCollection(kEngineSoundSetClass, set);
    const uint32_t c = kEngineSoundSetClass;
    SetRef(w, c, set, CarAudioLayout::kMixDataRef, kEngineMixDataClass, mix);
    // The engine side is bank B and the exhaust side bank A, so the order runs against the
    // letters.
    SetRef(w, c, set, CarAudioLayout::kBankBRef, kEngineBankClass, Key(s.engineBank));
    SetRef(w, c, set, CarAudioLayout::kBankARef, kEngineBankClass, Key(s.exhaustBank));
    w.SetLayout(c, set, EngineSoundLayout::kExhaustBalance, s.exhaustBalance);
    w.SetLayout(c, set, EngineSoundLayout::kExhaustLevel, s.exhaustLevel);
    w.SetLayout(c, set, EngineSoundLayout::kEngineLevel, s.engineLevel);
    w.SetLayout(c, set, EngineSoundLayout::kVariantTop, s.variantTop);
    const struct {
        uint32_t at;
        const float* values;
    } gains[] = {{EngineSoundLayout::kEngineBodyGain, s.engine.bodyGain},
                 {EngineSoundLayout::kEngineFiringGain, s.engine.firingGain},
                 {EngineSoundLayout::kExhaustBodyGain, s.exhaust.bodyGain},
                 {EngineSoundLayout::kExhaustFiringGain, s.exhaust.firingGain}};
    // Each gain is a pair of neighbouring floats, the low variant's first and the high variant's
    // four bytes later.
    for (const auto& g : gains) {
        w.SetLayout(c, set, g.at, g.values[0]);
        w.SetLayout(c, set, g.at + 4, g.values[1]);
    }
    // Four floats in a row for each side, 16 bytes in all; the cylinder count is stored as a float
    // too, at offset 12.
    for (const auto& [at, f] : {std::pair{EngineSoundLayout::kEngineFilter, &s.engine},
                                std::pair{EngineSoundLayout::kExhaustFilter, &s.exhaust}}) {
        w.SetLayout(c, set, at, f->bodyFrequency);
        w.SetLayout(c, set, at + 4, f->bodyQ);
        w.SetLayout(c, set, at + 8, f->firingQ);
        w.SetLayout(c, set, at + 12, f->cylinders);
    }
    // The variant range is split between the routes: its top went into the layout above, its
    // bottom is a keyed field.
    w.Set(c, set, EngineSoundKey::kVariantBottom, s.variantBottom);
    w.Set(c, set, EngineSoundKey::kDensityLow, s.densityLow);
    w.Set(c, set, EngineSoundKey::kDensityHigh, s.densityHigh);
    // Without a limiter neither the tuning collection nor the set's reference to it is written.
    if (s.limiter) {
        const LimiterTuning& t = s.tuning;
        const uint32_t l = kLimiterTuningClass;
        w.AddCollection(l, tuning);
        // Only these three lie in the fixed record, at bytes 0, 4 and 8; the remaining tuning
        // figures are keyed.
        w.SetLayout(l, tuning, 0, t.throttleScale);
        w.SetLayout(l, tuning, 4, t.minimumDepth);
        w.SetLayout(l, tuning, 8, t.maximumDepth);
        using namespace EngineSoundKey;
        w.Set(l, tuning, kThreshold, t.threshold);
        w.Set(l, tuning, kMinCutFrames, t.minimumCut);
        w.Set(l, tuning, kMinCycleFrames, t.minimumCycle);
        w.Set(l, tuning, kMaxCutFrames, t.maximumCut);
        w.Set(l, tuning, kMaxCycleFrames, t.maximumCycle);
        w.Set(l, tuning, kLoadFloor, t.loadFloor);
        w.Set(l, tuning, kLoadCeiling, t.loadCeiling);
        w.Set(l, tuning, kLoadScaleInCut, t.loadScale);
        w.Set(l, tuning, kCutRandomness, t.cutRandomness);
        w.Set(l, tuning, kLongCutChance, t.longCutChance);
        w.Set(l, tuning, kLongCutFrames, t.longCutFrames);
        SetRef(w, c, set, EngineSoundLayout::kLimiterTuningRef, l, tuning);
    }
    return set;
}

} // namespace CarAudioWriter

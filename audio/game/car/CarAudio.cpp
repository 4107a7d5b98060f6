/*
 * Builds the audio record of a car, finds records by owner or world id, and keeps the list of AI
 * cars whose engine banks are requested from the loader. Build stores the car's identity first,
 * because BindAudioAssets starts from it: vehicle physics, engine figures, installed parts, then
 * the vehicle's own attributes for whatever the parts did not supply. The banks come last, since
 * the chosen engine sound set names them. The AI list borrows pointers from the records and owns
 * nothing, so ForgetCarAssets has to take a car out while its banks are still bound.
 */
#include "audio/game/car/CarAudio.h"

#include "attrib/Gen.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/car/SoundRacer.h"
#include "car/FEBlueprintRide.h"
#include "car/RideInfo.h"
#include "game/hermes/Hermes.h"
#include "game/main/StartupOptions.h"
#include "game/sim/SimObject.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "physics/damage/IAttachmentSystem.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/chassis/Chassis.h"
#include "vehicle/engine/EngineTuning.h"
#include "vehicle/performance/PerformanceMetrics.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/collision/WCollisionAssets.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Null when the attribute is missing or its elements are smaller than a RefSpec, so the cast never
// yields an element too short to read. The index goes to GetElementPointer unchecked.
const Attrib::RefSpec* RefAt(const Attrib::Instance& instance, uint32_t key, uint32_t index = 0) {
    const Attrib::Attribute a = instance.Get(key);
    if (!a.IsValid() || a.mNode->mDefinition->mElementSize < sizeof(Attrib::RefSpec)) return nullptr;
    return static_cast<const Attrib::RefSpec*>(a.GetElementPointer(index));
}

// A reference stored at a byte offset of a layout.
Attrib::RefSpec LayoutRef(const Attrib::Instance& instance, uint32_t offset) {
    Attrib::RefSpec ref;
    // Only the first two words come from the layout; the rest of the RefSpec keeps its constructed
    // value.
    std::memcpy(static_cast<void*>(&ref), static_cast<const uint8_t*>(instance.GetLayoutPointer()) + offset,
                2 * sizeof(uint32_t));
    return ref;
}

// Rebinds an accessor (making it when absent) to a collection; a missing
// collection leaves the accessor as it is and answers false.
bool Rebind(Attrib::Instance*& accessor, const Attrib::Collection* collection, uint32_t layoutSize = 0) {
    // A collection too small for layoutSize is refused just like a missing one; a layoutSize of 0
    // skips the size test.
    if (collection == nullptr || (layoutSize != 0 && !Attrib::Gen::Fits(collection, 0, layoutSize)))
        return false;
    // An existing accessor is redirected, not replaced, so pointers to it, such as
    // AIEnginePair::bankA, stay valid.
    if (accessor == nullptr)
        accessor = new Attrib::Instance(collection);
    else
        accessor->ChangeCollection(collection);
    return true;
}

// Null is how Rebind recognises an absent accessor, so the pointer must be cleared after the
// delete.
void Drop(Attrib::Instance*& accessor) {
    delete accessor;
    accessor = nullptr;
}

// The sound set a part names for its upgrade level: element [variant] of
// the part's sound-set references. Sets `variant`; the set when the variant
// is at least 1.
const Attrib::Collection* PartSoundSet(const CarPart& part, int& variant) {
    const Attrib::Instance collection(part.mCollection);
    const uint32_t sets = GameplayAttrib::ListLength(&collection, CarAudioKey::kPartSoundSets);
    const uint32_t levels = GameplayAttrib::ListLength(&collection, CarAudioKey::kPartUpgradeLevels);
    // The upgrade level can serve as an index only when the part has one sound set per level;
    // otherwise level 0 is used.
    const int level = sets == levels ? part.GetUpgradeLevel() : 0;
    // Limits the level to the last set: with 4 sets, level 2 gives variant 2 and level 7 gives
    // variant 3. A part without sets gives 0.
    variant = sets == 0 ? 0 : (level < int(sets) - 1 ? level : int(sets) - 1);
    if (variant < 0) variant = 0;
    // Variant 0 yields no set, which sends the caller to the vehicle's own attributes.
    if (variant < 1) return nullptr;
    const Attrib::RefSpec* ref = RefAt(collection, CarAudioKey::kPartSoundSets, uint32_t(variant));
    return ref != nullptr ? ref->GetCollection() : nullptr;
}

// Only the first gPairCount entries are valid; later ones may be left over from an earlier list.
AIEnginePair gPairs[24];
int gPairCount = 0;

} // namespace

const char* BankNameOf(const Attrib::Instance* collection) {
    if (collection == nullptr || !collection->IsValid()) return "";
    Attrib::StringKey name;
    std::memcpy(static_cast<void*>(&name),
                static_cast<const uint8_t*>(collection->GetLayoutPointer()) + CarAudioLayout::kBankName,
                sizeof name);
    // A null text becomes an empty string, so callers can test the first character without a null
    // check.
    const char* text = name.GetString();
    return text != nullptr ? text : "";
}

QZX_CarState* QZX_CarState::Create(const Attrib::Collection* vehicleCollection, int type, uint32_t id,
                                   uint8_t b, UCOM::Object* o) {
    if (Count() >= UTL::Listable<QZX_CarState, 12>::List.Capacity()) return nullptr;
    auto* record = new QZX_CarState();
    record->Build(vehicleCollection, type, id, b, o);
    return record;
}

QZX_CarState::~QZX_CarState() {
    // These six are made with new in Rebind and belong to the record; pvehicle and vehicle are
    // plain members and clean up after themselves.
    for (Attrib::Instance** a :
         {&engineBankA, &engineBankB, &inductionSet, &engineSoundSet, &engineMixData, &nitrousSet})
        Drop(*a);
}

void QZX_CarState::Build(const Attrib::Collection* vehicleCollection, int type, uint32_t id, uint8_t b,
                         UCOM::Object* o) {
    const Attrib::Collection* surface = GetDefaultSurface();
    // The wheel's figures have no default values of their own, so each wheel is zeroed first. The
    // surfaces and the ground flag must follow, or the zeroing would wipe them.
    for (QZX_WheelAudio& w : wheels) {
        w = QZX_WheelAudio{};
        w.surface.ChangeCollection(surface);
        w.previousSurface.ChangeCollection(surface);
        w.onGround = 1;
    }
    pvehicle.ChangeCollection(vehicleCollection);
    carType = type;
    owner = o;
    worldId = id;
    flagB = b;
    // The record is kept even when binding answers false. Its collections may then be null, so
    // readers must test them, as RebuildAIEngineList does with engineBankA.
    BindAudioAssets();
}

Attrib::Instance* QZX_CarState::GetWheelInstance(Attrib::Instance* out, int wheel) const {
    if (out == nullptr) return nullptr;
    // A wheel outside 0..3 binds `out` to a null collection instead of reading past the array;
    // only a null `out` returns null.
    const Attrib::Collection* surface =
        wheel >= 0 && wheel < 4 ? wheels[wheel].surface.GetCollection() : nullptr;
    Attrib::Gen::InstanceFromCollection248(out, surface, nullptr);
    return out;
}

void QZX_CarState::ResetWheel(QZX_WheelAudio& wheel) {
    const Attrib::Collection* surface = Attrib::Gen::DefaultInstance248().GetCollection();
    wheel.surface.ChangeCollection(surface);
    wheel.previousSurface.ChangeCollection(surface);
    wheel.figureP = wheel.figureQ = wheel.figureD = wheel.figureE = 0.0f;
    wheel.foldedAngle = wheel.thresholdF = wheel.thresholdG = wheel.figureC = 0.0f;
    wheel.onGround = 1;
    wheel.damage = wheel.enteredTwo = wheel.enteredOne = 0;
    wheel.load = wheel.spare[0] = wheel.spare[1] = 0.0f;
}

void QZX_CarState::ResetServiceBlocks() {
    induction = QZX_InductionAudio{};
}

void QZX_CarState::CopyServiceBlock(QZX_InductionAudio* to, const QZX_InductionAudio& from) {
    if (to != nullptr) *to = from;
}

float QZX_CarState::GetSpeed() const {
    // Worked out from the velocity on every call, independently of the `speed` field.
    const float squared = velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z;
    return std::sqrt(squared);
}

float QZX_CarState::GetSpeedMph() const {
    // Converts metres per second to miles per hour: 10 m/s gives about 22.37.
    return static_cast<float>(double(GetSpeed()) * 2.236989974975586);
}

// The first match wins. A null argument matches a record that has no owner, so a result alone does
// not prove that the car has an object.
QZX_CarState* QZX_CarState::FindByOwner(const UCOM::Object* o) {
    for (QZX_CarState* car : List)
        if (car->owner == o) return car;
    return nullptr;
}

QZX_CarState* QZX_CarState::FindByWorldId(uint32_t id) {
    for (QZX_CarState* car : List)
        if (car->worldId == id) return car;
    return nullptr;
}

bool QZX_CarState::BindAudioAssets() {
    // 1. The car's vehicle physics.
    const Attrib::RefSpec* vehicleRef = RefAt(pvehicle, CarAudioKey::kVehicleRef);
    const Attrib::Collection* physics = vehicleRef != nullptr ? vehicleRef->GetCollection() : nullptr;
    // Without a usable vehicle reference the default vehicle collection stands in, so the figures
    // below still have a source.
    if (physics == nullptr) physics = Attrib::FindCollectionOrDefault(Physics::kVehicleClassKey, 0);
    vehicle.ChangeCollection(physics);
    // 2. Its gears and engine figures.
    const Physics::VehicleView v(vehicle);
    // One entry of the ratio list is not a forward gear: 7 ratios give 6 forward gears.
    forwardGears = int32_t(v.Count(Physics::VehicleKey::kGearRatio, sizeof(float))) - 1;
    bumpRange[0] = v.Float(ChassisLayout::kTravel);
    bumpRange[1] = v.Float(ChassisLayout::kTravel + 4);
    idleRpm = v.Float(Physics::VehicleLayout::kMinRpm);
    redLineRpm = v.Float(Physics::VehicleLayout::kRedLineRpm);
    maxRpm = v.Float(EngineLayout::kMaxRpm);
    // The torque curve is sampled at the red line, so redLineRpm must be read first.
    engineCurveFigure = v.IsValid() ? v.TorqueCurve().GetValue(redLineRpm) : 0.0f;
    // 3. The vehicle's performance and configuration.
    IVehicle* iv = owner != nullptr ? owner->QueryInterface<IVehicle>() : nullptr;
    std::unique_ptr<RideInfo> ride;
    if (iv != nullptr) {
        Physics::Info::CorrectedPerformance performanceRecord;
        // Only a positive top speed is taken, so a car that reports none keeps the field's initial
        // 150.
        if (iv->GetPerformance(performanceRecord) && performanceRecord.values[Physics::TOPSPEED] > 0.0f)
            performance = performanceRecord.values[Physics::TOPSPEED];
        if (const FEBlueprint* blueprint = iv->GetBlueprint()) {
            ride = std::make_unique<RideInfo>();
            ride->Init(iv->GetCarType(), uint32_t(iv->GetDriverClass()), false, nullptr);
            // A blueprint that cannot be written out discards the ride, so below a non-null ride
            // means that its parts can be read.
            if (!FEBlueprintRide::WriteToRideInfo(*blueprint, ride.get())) ride.reset();
        }
    }
    // 4. The installed parts.
    bool engineFromPart = false, inductionFromPart = false, nitrousFromPart = false;
    engineVariant = 0;
    if (ride != nullptr) {
        if (const CarPart* part = ride->GetPart(kEngineSlot); part != nullptr && part->IsPresent()) {
            int variant = 0;
            const Attrib::Collection* set = PartSoundSet(*part, variant);
            // The variant is stored even when no set is found for it; engineFromPart then stays
            // false and step 5 supplies the set.
            engineVariant = variant;
            engineFromPart = set != nullptr && Rebind(engineSoundSet, set);
        }
        // While TheBootToRace is active the induction part is ignored, because step 6 binds the
        // default induction collection instead.
        if (!TheBootToRace.active)
            if (const CarPart* part = ride->GetPart(kInductionSlot); part != nullptr && part->IsPresent()) {
                int variant = 0;
                const Attrib::Collection* set = PartSoundSet(*part, variant);
                inductionFromPart = set != nullptr && Rebind(inductionSet, set);
            }
        if (const CarPart* part = ride->GetPart(kNitrousSlot); part != nullptr && part->IsPresent()) {
            int variant = 0;
            const Attrib::Collection* set = PartSoundSet(*part, variant);
            nitrousFromPart = set != nullptr && Rebind(nitrousSet, set);
        }
        if (const CarPart* part = ride->GetPart(kTransmissionSlot); part != nullptr && part->IsPresent()) {
            // The level range is the number of the part's upgrade levels.
            const Attrib::Instance collection(part->mCollection);
            const uint32_t range = GameplayAttrib::ListLength(&collection, CarAudioKey::kPartUpgradeLevels);
            // The top fifth of the range turns the transmission sound on: with 4 levels, level 3
            // gives 0.75 and fails, level 4 gives 1.0 and passes. The range test also prevents a
            // division by zero.
            if (range > 0 && float(part->GetUpgradeLevel()) / float(range) >= 0.8f) transmissionSound = 1;
        }
    }
    // 5. The engine sound set of the vehicle (or of its parent).
    if (!engineFromPart) {
        const Attrib::RefSpec* ref = RefAt(vehicle, CarAudioKey::kEngineSoundSet);
        const Attrib::Collection* set = ref != nullptr ? ref->GetCollection() : nullptr;
        // Only one parent is tried. `vehicle` then stays on that parent, so steps 6 and 7 read the
        // parent's attributes too.
        if (set == nullptr && vehicle.GetParentCollectionKey() != 0) {
            vehicle.ChangeCollection(
                Attrib::FindCollection(vehicle.GetClassKey(), vehicle.GetParentCollectionKey()));
            ref = RefAt(vehicle, CarAudioKey::kEngineSoundSet);
            set = ref != nullptr ? ref->GetCollection() : nullptr;
        }
        // Step 8 dereferences engineSoundSet, so binding cannot go on without one. The fallbacks
        // of steps 6 and 7 are skipped as well.
        if (set == nullptr || !Rebind(engineSoundSet, set)) return false;
    }
    // 6. The induction sound set.
    if (!inductionFromPart) {
        if (TheBootToRace.active) {
            Rebind(inductionSet, Attrib::FindCollection(CarAudioKey::kDefaultInductionClass,
                                                        Attrib::kDefaultCollectionKey));
        } else {
            // The tuning is loaded only to learn its type. Types 1 to 4 bind the vehicle's
            // induction set; any other type leaves inductionSet as it was.
            const Attrib::RefSpec unit = LayoutRef(vehicle, CarAudioLayout::kInductionKind);
            ForcedInductionParams induction;
            LoadInductionTuning(Attrib::Instance(unit.GetCollection()), induction);
            if (induction.type >= 1 && induction.type <= 4) {
                const Attrib::RefSpec* ref = RefAt(vehicle, CarAudioKey::kInductionSoundSet);
                if (ref != nullptr) Rebind(inductionSet, ref->GetCollection());
            }
        }
    }
    // 7. The nitrous sound set.
    if (!nitrousFromPart) {
        const Attrib::RefSpec* ref = RefAt(vehicle, CarAudioKey::kNitrousSoundSet);
        const Attrib::Collection* nos = ref != nullptr ? ref->GetCollection() : nullptr;
        if (nos != nullptr) {
            const Attrib::Instance bottle(nos);
            // The referenced collection only decides whether there is a nitrous sound: a non-zero
            // first byte binds the default nitrous collection, not the referenced one.
            if (static_cast<const uint8_t*>(bottle.GetLayoutPointer())[0] != 0)
                Rebind(nitrousSet, Attrib::FindCollection(CarAudioKey::kDefaultNitrousClass,
                                                          Attrib::kDefaultCollectionKey));
        }
    }
    // 8. The engine set's mix data and banks.
    Rebind(engineMixData, LayoutRef(*engineSoundSet, CarAudioLayout::kMixDataRef).GetCollection(),
           CarAudioLayout::kEngineMixDataSize);
    Rebind(engineBankB, LayoutRef(*engineSoundSet, CarAudioLayout::kBankBRef).GetCollection(),
           CarAudioLayout::kEngineBankSize);
    // A missing or undersized bank A leaves engineBankA null on a new record, and such a car never
    // enters the AI list.
    Rebind(engineBankA, LayoutRef(*engineSoundSet, CarAudioLayout::kBankARef).GetCollection(),
           CarAudioLayout::kEngineBankSize);
    return true;
}

void OnCarDamageChanged(const Hermes::Message& message) {
    // The payload's first word is the car's simulated-object handle.
    uint32_t handle = 0;
    // A message too short to hold the handle leaves it 0 instead of reading past its end.
    if (message.GetSize() >= sizeof(Hermes::Message) + 4) std::memcpy(&handle, message.GetPayload(), 4);
    ISimable* simable = ISimable::FindInstance(reinterpret_cast<HSIMABLE>(uintptr_t(handle)));
    if (simable == nullptr) return;
    // The owner is the link between the message and the record: it is compared with the object
    // pointer that Create stored.
    const UCOM::Object* object = simable->UCOM::IUnknown::GetOwner();
    QZX_CarState* car = QZX_CarState::FindByOwner(object);
    const IAttachmentSystem* attachments =
        object != nullptr ? object->QueryInterface<IAttachmentSystem>() : nullptr;
    // The level is read afresh, so one handler serves both damage and repair. Level 3 gives 1.0,
    // level 1 about 0.33.
    if (car != nullptr && attachments != nullptr) car->damage = attachments->GetDamageLevel() / 3.0f;
}

// ---- The AI cars' engine banks ---------------------------------------------------

void ClearAIEngineList() {
    gPairCount = 0;
}

int AIEnginePairCount() {
    return gPairCount;
}

const AIEnginePair& AIEnginePairAt(int i) {
    // The index is not checked; it must be below AIEnginePairCount().
    return gPairs[i];
}

void RebuildAIEngineList() {
    gPairCount = 0;
    for (CarSoundConn* c : CarSoundConn::List) {
        QZX_CarState* car = c->GetCarRecord();
        // Listed are cars of type 1 or 2 with a bank A whose connection is not yet opened.
        if (c->IsOpened() || car == nullptr || (car->carType != 1 && car->carType != 2) ||
            car->engineBankA == nullptr)
            continue;
        if (gPairCount < 24) gPairs[gPairCount++] = AIEnginePair{car->engineBankA, car};
    }
    // Banks are requested for 1 to 7 pairs only. With 8 or more the list is still filled, but
    // nothing is queued from here.
    if (gPairCount >= 1 && gPairCount <= 7) RequestAIEngineBanks();
}

void RequestAIEngineBanks() {
    QZXUlmaManager* loader = QZXUlmaManager::Get();
    if (loader == nullptr) return;
    auto request = [&](const Attrib::Instance* bank, int folder, int type, int slot) {
        const char* name = BankNameOf(bank);
        // A bank that was never bound has an empty name and is passed over, so a car may lack bank
        // B or an induction set.
        if (name[0] == '\0') return;
        BankRequest r;
        r.mType = type;
        r.SetName(name);
        r.mFolder = folder;
        r.mFromTop = 1;
        loader->Enqueue(r, slot);
    };
    for (int i = 0; i < gPairCount; ++i) {
        QZX_CarState* car = gPairs[i].car;
        request(car->engineBankA, 1, 5, 0);
        request(car->engineBankB, 1, 5, 0);
        request(car->inductionSet, 15, 4, 6);
    }
}

void ForgetCarAssets(QZX_CarState* car) {
    // These are the tests a car had to pass to be listed. Because bank A is among them, the call
    // must come before the record's accessors are dropped, or its pairs would stay.
    if (car == nullptr || (car->carType != 1 && car->carType != 2) || car->engineBankA == nullptr) return;
    int kept = 0;
    // Closes the gaps in place and keeps the order. `kept` never runs ahead of `i`, so no unread
    // pair is overwritten: removing A from A, B, A, C leaves B, C and a count of 2.
    for (int i = 0; i < gPairCount; ++i)
        if (gPairs[i].car != car) gPairs[kept++] = gPairs[i];
    gPairCount = kept;
}

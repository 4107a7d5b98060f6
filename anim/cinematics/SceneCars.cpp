/*
 * Drives real vehicles along the animation tracks of a scene. FillCarSlots puts the cinematic's
 * cars into a table and measures them, and BindCars gives the slots their track controllers.
 * AdvanceCars then moves the tracks on, and ApplyCarPose turns each pose into a position, controls
 * and a velocity. ReleaseCars returns the cars to physics, while the controllers stay until the
 * slots are cleared. The table is one global that the scenes share, and vehicles are worked
 * through a replaceable service object.
 */
#include "anim/cinematics/SceneCars.h"

#include "ai/IInput.h"
#include "anim/AnimBank.h"
#include "anim/AnimController.h"
#include "anim/cinematics/AnimScene.h"
#include "anim/cinematics/INIS.h"
#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "attrib/Types.h"
#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"
#include "car/FEBlueprintRide.h"
#include "car/RideInfo.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/VehicleRenderConn.h"
#include "core/Format.h"
#include "core/Hash.h"
#include "game/sim/Activity.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GManager.h"
#include "gameplay/GameplayClass.h"
#include "physics/damage/IAttachmentSystem.h"
#include "physics/damage/IDamageReset.h"
#include "physics/dynamics/RigidBody.h"
#include "physics/vehicle/RBVehicle.h"
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/assembly/VehicleManagement.h"
#include "vehicle/behavior/Behavior.h"
#include "vehicle/behavior/INISCarControl.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/collision/WCollisionMgr.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace NIS {

namespace {

// A negative index marks a slot as unused. Each slot owns its three controllers but not its
// vehicle, so a car that is being destroyed must be taken out with ForgetSceneCar.
SceneCarSlot gSlots[kSceneCarSlots];

// A null car, a car without a simable and a simable without a body all give null, so callers need
// just one test.
IRigidBody* BodyOf(IVehicle* car) {
    ISimable* s = car != nullptr ? car->GetSimable() : nullptr;
    return s != nullptr ? s->GetRigidBody() : nullptr;
}

// The result starts as null, so a car that lacks the interface gives null too.
template <class T> T* Find(IVehicle* car) {
    T* out = nullptr;
    if (car != nullptr) car->QueryInterface(&out);
    return out;
}

// The car's own interfaces. A car is animation-driven while a scene has
// marked it so (kept here, since a race car's chassis has no cinematic
// control of its own; a cinematic chassis is also put in its fully-animated
// mode); the gear override goes to the car's gearbox.
class VehicleSceneCars final : public SceneCarServices {
public:
    // The body's height and mass, and each wheel's ride height less its
    // spring's static compression under the car's weight (the collision
    // body's gravity times the mass).
    void Measure(IVehicle* car, RideMeasure& out) override {
        // Starts from the defaults, so whatever the car lacks keeps its default, and the has flags
        // tell the reader which values were measured.
        out = RideMeasure();
        float load = out.gravity;
        // The load begins as plain gravity and becomes a weight once the mass is multiplied in
        // below, so gravity has to be read before the body.
        if (ICollisionBody* c = Find<ICollisionBody>(car)) load = out.gravity = c->GetGravity();
        if (IRigidBody* b = BodyOf(car)) {
            out.hasBody = true;
            out.mass = b->GetMass();
            out.height = b->GetDimension().y;
            load *= out.mass;
        }
        IChassis* chassis = Find<IChassis>(car);
        // The measure has room for four drops, so a chassis with another wheel count reports no
        // wheels.
        if (chassis != nullptr && chassis->GetNumWheels() == 4) {
            out.hasWheels = true;
            for (int i = 0; i < 4; ++i)
                out.drop[i] = chassis->GetRideHeight(i) - chassis->GetStaticCompression(i, load);
        }
        // The drawn car's wheel records ({x, y, z, radius} a wheel), as it
        // holds them: the front and rear wheels' x, when its render
        // attributes have records for them.
        const ISimable* simable = car->GetSimable();
        const VehicleRenderConn* drawn =
            simable != nullptr ? VehicleRenderConn::FindByWorldID(simable->GetWorldID()) : nullptr;
        // A car that is not drawn yet has no wheel records to read. The other measurements are
        // already stored and stay valid.
        if (drawn == nullptr || drawn->mState <= VehicleRenderConn::kStateRequested ||
            drawn->mRenderInfo == nullptr)
            return;
        Vector4 front{}, rear{};
        if (!ReadWholeWheelRecord(drawn->mRenderInfo->mRenderAttributes, 0, front) ||
            !ReadWholeWheelRecord(drawn->mRenderInfo->mRenderAttributes, 2, rear))
            return;
        // Set only when both records could be read, so the two positions are always from the same
        // car and never half filled.
        out.wheelX0 = front.x;
        out.wheelX2 = rear.x;
        out.hasWheelPositions = true;
    }
    // Either sign is enough: the mark kept here or the chassis's own mode.
    bool IsAnimationDriven(IVehicle* car) override {
        if (car == nullptr) return false;
        if (const Mark* m = Live(car); m != nullptr && m->animated) return true;
        INISCarControl* c = Find<INISCarControl>(car);
        return c != nullptr && c->IsFullyAnimated();
    }
    // Switching on makes a mark if there is none. Switching off only looks for one, so no mark is
    // created just to be cleared. Tidy then drops the mark unless a gear override still needs it.
    void SetAnimationDriven(IVehicle* car, bool on) override {
        if (car == nullptr) return;
        if (on)
            MarkOf(car).animated = true;
        else if (Mark* m = Live(car))
            m->animated = false;
        Tidy(car);
        if (INISCarControl* c = Find<INISCarControl>(car))
            c->SetAnimationMode(on ? INISCarControl::kFullyAnimated : INISCarControl::kPhysical);
    }
    void Activate(IVehicle* car) override { car->Activate(); }
    void Deactivate(IVehicle* car) override { car->Deactivate(); }
    bool HasRigidBody(IVehicle* car) override { return BodyOf(car) != nullptr; }
    void Stop(IVehicle* car) override {
        car->SetSpeed(0.0f);
        if (IRigidBody* b = BodyOf(car)) {
            b->SetLinearVelocity(Vector3{0, 0, 0});
            b->SetAngularVelocity(Vector3{0, 0, 0});
        }
    }
    void SetOrientation(IVehicle* car, const Matrix4& rotation) override {
        if (IRigidBody* b = BodyOf(car)) b->SetOrientation(rotation);
    }
    // The velocities are cleared along with the move. A caller that wants the car to keep moving
    // must set the velocity after this call, as ApplyCarPose does.
    void SetPositionAtRest(IVehicle* car, const Vector3& position) override {
        if (IRigidBody* b = BodyOf(car)) {
            b->SetLinearVelocity(Vector3{0, 0, 0});
            b->SetAngularVelocity(Vector3{0, 0, 0});
            b->SetPosition(position);
        }
    }
    void SetLinearVelocity(IVehicle* car, const Vector3& velocity) override {
        if (IRigidBody* b = BodyOf(car)) b->SetLinearVelocity(velocity);
    }
    Vector3 BodyPosition(IVehicle* car) override {
        IRigidBody* b = BodyOf(car);
        return b != nullptr ? b->GetPosition() : car->GetPosition();
    }
    // Row 2 of the body's matrix is its forward direction. A car without a body is taken to face
    // along +z.
    Vector3 BodyForward(IVehicle* car) override {
        IRigidBody* b = BodyOf(car);
        if (b == nullptr) return Vector3{0, 0, 1};
        const Matrix4 m = b->GetMatrix4();
        return Vector3{m.m[2][0], m.m[2][1], m.m[2][2]};
    }
    void PlaceOnGround(IVehicle* car, const Vector3& position, const Vector3& forward) override {
        car->Place(position, forward, false);
    }
    void SetSteering(IVehicle* car, float v) override {
        if (IInput* i = Find<IInput>(car)) i->SetSteering(v);
    }
    void SetGas(IVehicle* car, float v) override {
        if (IInput* i = Find<IInput>(car)) i->SetGas(v);
    }
    void SetBrake(IVehicle* car, float v) override {
        if (IInput* i = Find<IInput>(car)) i->SetBrake(v);
    }
    void SetHandbrake(IVehicle* car, float v) override {
        if (IInput* i = Find<IInput>(car)) i->SetHandbrake(v);
    }
    void SetClutch(IVehicle* car, float v) override {
        if (IInput* i = Find<IInput>(car)) i->SetClutch(v);
    }
    void SetNitrous(IVehicle* car, bool on) override {
        if (IInput* i = Find<IInput>(car)) i->SetNitrous(on);
    }
    // The gear override is the gearbox's shift lock (1 keeps an automatic
    // gearbox from shifting on its own). The mark remembers that a scene set
    // one, so that a car is only reached while its mark says it is alive.
    int GetGearOverride(IVehicle* car) override {
        const Mark* m = Live(car);
        if (m == nullptr || m->gearOverride == 0) return 0;
        const ITransmission* t = Find<ITransmission>(car);
        return t != nullptr ? t->GetShiftLock() : m->gearOverride;
    }
    // Clearing reaches only a car whose mark is alive: the car may be gone.
    void SetGearOverride(IVehicle* car, int value) override {
        if (car == nullptr) return;
        Mark* m = value != 0 ? &MarkOf(car) : Live(car);
        if (m == nullptr) return;
        m->gearOverride = value;
        if (ITransmission* t = Find<ITransmission>(car)) t->SetShiftLock(value);
        // Comes last because Tidy may erase the mark that m points to.
        Tidy(car);
    }
    void Shift(IVehicle* car, int gear) override {
        if (ITransmission* t = Find<ITransmission>(car)) t->Shift(gear);
    }
    bool AttachCar(Sim::Activity& cinematic, IVehicle* car) override {
        // False means either that the car was attached before or that attaching failed. A caller
        // that detaches only after true leaves attachments made elsewhere alone.
        return !cinematic.IsAttached(car) && cinematic.Attach(car);
    }
    void DetachCar(Sim::Activity& cinematic, IVehicle* car) override { cinematic.Detach(car); }
    // The car's damage rig is told that a cinematic controls the car (it
    // takes no damage meanwhile) and that it no longer does.
    void TakeOver(IVehicle* car) override {
        car->SetSpeed(0.0f);
        car->SetForceStopped(true);
        if (IAttachmentSystem* rig = Find<IAttachmentSystem>(car)) rig->SetDamageDisabled(true);
    }
    void GiveBack(IVehicle* car) override {
        car->SetForceStopped(false);
        if (IAttachmentSystem* rig = Find<IAttachmentSystem>(car)) rig->SetDamageDisabled(false);
    }
    void PutUnderRemoteControl(IVehicle* car) override {
        car->SetBehaviorOverride(BEHAVIOR_MECHANIC_RIGIDBODY, UCrc32("RBRemote"));
        car->CommitBehaviorOverrides();
        // Looked up after the commit, so these are the interfaces of the car with its new rigid
        // body behavior.
        if (INISCarControl* c = Find<INISCarControl>(car)) c->ResetControl();
        if (IDamageReset* d = Find<IDamageReset>(car)) d->ResetDamage();
    }
    void Dismiss(IVehicle* car) override {
        car->SetDriverClass(static_cast<DriverClass>(kCinematicDriverClass));
        if (ISimable* s = car->GetSimable()) s->Kill();
    }
    void ResetAfterIntro(IVehicle* car) override {
        if (Find<IRBVehicle>(car) != nullptr)
            if (IRigidBody* b = BodyOf(car)) {
                // The position is copied first and the body is reset to its own place and
                // orientation, so the car does not move.
                const Vector3 at = b->GetPosition();
                b->ResetTo(b->GetMatrix4(), at);
            }
        if (auto* v = dynamic_cast<PVehicle*>(car)) v->OnBehaviorChange(BEHAVIOR_MECHANIC_DRAW);
    }
    void ShowDriverPart(IVehicle* car) override {
        const ISimable* simable = car->GetSimable();
        if (simable == nullptr) return;
        if (VehicleRenderConn* drawn = VehicleRenderConn::FindByWorldID(simable->GetWorldID()))
            drawn->ShowPart(GetCarSlotIDFromName("DRIVER"));
    }
    // The opponent candidates of the gameplay manager, each with the names
    // of its car list.
    std::vector<std::vector<std::string>> OpponentCharacters() override {
        std::vector<std::vector<std::string>> out;
        GManager& manager = GManager::Get();
        Attrib::Class* cls = GameplayClass();
        for (int i = 0;; ++i) {
            const uint32_t key = manager.GetOpponentCandidate(i);
            // The first key of 0 ends the list.
            if (key == 0) break;
            const Attrib::Collection* c = cls != nullptr ? cls->GetCollection(key) : nullptr;
            // A candidate without a collection is skipped, so positions in the result need not
            // match candidate numbers. A candidate with no cars still adds an empty list.
            if (c == nullptr) continue;
            const Attrib::Instance character(c);
            std::vector<std::string> names;
            for (uint32_t n = GameplayAttrib::ListLength(&character, kCharacterCarsKey), j = 0; j < n; ++j)
                names.push_back(
                    GameplayAttrib::Read<Attrib::StringKey>(&character, kCharacterCarsKey, j).GetString());
            out.push_back(std::move(names));
        }
        return out;
    }
    bool FindGround(const Vector3& point, float* height, Vector3* normal) override {
        return FindWorldHeight(point, *height, normal);
    }
    // Both kinds of preset share one list, with the scripted ones first, and scripted records
    // where they end. Two scripted and three further presets give five keys with scripted at 2. A
    // scene without a record gives an empty list.
    SceneCarList ReadSceneCars(uint32_t sceneKey) override {
        SceneCarList list;
        const Attrib::Instance nis(Attrib::StringToKey("nis"), sceneKey);
        if (!nis.IsValid()) return list;
        AppendReferences(nis, kScriptedCarsKey, list.presets);
        list.scripted = list.presets.size();
        AppendReferences(nis, kPresetCarsKey, list.presets);
        const Attrib::Attribute names = nis.Get(kCareerPresetsKey);
        if (names.mNode != nullptr && names.mNode->mDefinition != nullptr &&
            names.mNode->mDefinition->mElementSize >= sizeof(uint32_t))
            for (uint32_t i = 0, n = names.GetLength(); i < n; ++i) {
                const void* p = names.GetElementPointer(i);
                if (p == nullptr) break;
                uint32_t text;
                std::memcpy(&text, p, sizeof text);
                // The attribute stores the string's address as a 32-bit word, which is widened to
                // a pointer here. A null one is added as empty text, so that later names keep
                // their index.
                const char* name = reinterpret_cast<const char*>(static_cast<uintptr_t>(text));
                list.careerPresets.push_back(name != nullptr ? name : "");
            }
        return list;
    }
    // Builds the vehicle's parameters in layers: the vehicle's attributes, then a ride from the
    // preset, then a career preset that replaces that ride when it is found. Returns null when the
    // attributes are not valid or no vehicle comes out.
    IVehicle* MakeSceneCar(uint32_t presetKey, const char* careerPreset, IVehicleCache* owner) override {
        // A preset ride names its vehicle in its layout's second word.
        uint32_t vehicleKey = presetKey;
        const Attrib::Collection* preset =
            Attrib::FindCollection(FEBlueprintRide::kPresetRideClassKey, presetKey);
        // When the key names no preset ride, it is itself taken as the vehicle's key.
        if (preset != nullptr) VehicleManagement::LayoutWord(Attrib::Instance(preset), 1, vehicleKey);
        VehicleParams params;
        params.driverClass = static_cast<DriverClass>(kCinematicDriverClass);
        params.attributes = Attrib::Instance(Physics::kPVehicleClassKey, vehicleKey);
        if (!params.attributes.IsValid()) return nullptr;
        // The parameters hold addresses of these locals and of the ride below, so all of them must
        // stay in scope until CreateInstance returns.
        const Vector3 origin{0.0f, 0.0f, 0.0f}, forward{0.0f, 0.0f, 1.0f};
        params.position = &origin;
        params.forward = &forward;
        params.requester = owner;
        params.flags = kSceneCarFlags;
        // The vehicle's car type is named in its layout's second word.
        uint32_t typeName = 0;
        VehicleManagement::LayoutWord(params.attributes, 1, typeName);
        const char* type = reinterpret_cast<const char*>(static_cast<uintptr_t>(typeName));
        // The ride always knows its car type, but it is passed on only when a preset has filled
        // it.
        RideInfo ride(CarTypeDatabase::GetCarTypeKey(StringHash(type != nullptr ? type : "")));
        if (preset != nullptr) {
            FEBlueprint blueprint;
            FEBlueprintRide::LoadFromPresetRide(&blueprint, preset);
            FEBlueprintRide::WriteToRideInfo(blueprint, &ride);
            params.rideInfo = &ride;
        }
        if (careerPreset != nullptr && careerPreset[0] != '\0')
            if (const CarTypeDatabase::PresetRide* career =
                    CarTypeDatabase::FindPresetRide(FEHashUpper(careerPreset))) {
                // The career preset is laid over stock parts, not over what the preset ride filled
                // in.
                ride.SetStockParts();
                ride.FillWithPreset(*career);
                params.rideInfo = &ride;
            }
        ISimable* made = SimableFactory::CreateInstance(UCrc32("PVehicle"), params);
        IVehicle* car = nullptr;
        // Something was made but it is not a vehicle, so it is killed here, as no caller would
        // ever see it.
        if (made != nullptr && (!made->QueryInterface(&car) || car == nullptr)) {
            made->Kill();
            car = nullptr;
        }
        return car;
    }

private:
    // Adds to the end of the list, which lets the caller join two attributes. An element size too
    // small for a reference means the attribute holds something else, and nothing is added.
    static void AppendReferences(const Attrib::Instance& nis, uint32_t key, std::vector<uint32_t>& out) {
        const Attrib::Attribute list = nis.Get(key);
        if (list.mNode == nullptr || list.mNode->mDefinition == nullptr ||
            list.mNode->mDefinition->mElementSize < sizeof(Attrib::RefSpec))
            return;
        for (uint32_t i = 0, n = list.GetLength(); i < n; ++i) {
            const void* p = list.GetElementPointer(i);
            if (p == nullptr) break;
            Attrib::RefSpec ref;
            std::memcpy(static_cast<void*>(&ref), p, sizeof ref);
            out.push_back(ref.GetCollectionKey());
        }
    }

    // What the cinematic marked on a car, with the car's simulation handle
    // when it was marked. Handles are never reused, so a mark whose handle
    // is dead belongs to a car that is gone, never to a later car at the
    // same address; finding and clearing marks reads only this table.
    struct Mark {
        HSIMABLE handle = nullptr;
        bool animated = false;
        int gearOverride = 0;
    };
    // A mark without a handle comes from a car that had no simable. Its life cannot be checked, so
    // it counts as alive and stays until it is cleared.
    static bool Alive(const Mark& m) {
        return m.handle == nullptr || ISimable::FindInstance(m.handle) != nullptr;
    }
    // The car's mark, or null; a dead car's mark is dropped.
    Mark* Live(IVehicle* car) {
        auto it = mMarks.find(car);
        if (it == mMarks.end()) return nullptr;
        if (Alive(it->second)) return &it->second;
        mMarks.erase(it);
        return nullptr;
    }
    // The mark of a live car being marked, made afresh for a new car.
    Mark& MarkOf(IVehicle* car) {
        if (Mark* m = Live(car)) return *m;
        const ISimable* s = car->GetSimable();
        Mark& m = mMarks[car];
        m = Mark{s != nullptr ? s->GetInstanceHandle() : nullptr};
        return m;
    }
    // Drops the car's mark once nothing is marked, and the marks of dead cars.
    void Tidy(IVehicle* car) {
        auto it = mMarks.find(car);
        if (it != mMarks.end() && !it->second.animated && it->second.gearOverride == 0) mMarks.erase(it);
        // Dead cars are swept on every change, so marks of cars that nobody asks about again do
        // not pile up.
        std::erase_if(mMarks, [](const auto& e) { return !Alive(e.second); });
    }

    std::map<IVehicle*, Mark> mMarks;
};

VehicleSceneCars gVehicleCars;
// Never null: it starts at the built-in object, and installing null goes back to that one.
SceneCarServices* gServices = &gVehicleCars;

// The order matters: x cross y gives +z, and swapping the arguments flips the sign.
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The floats are stored row by row, so the translation is in elements 12 to 14.
Matrix4 FromFloats(const float* m) {
    Matrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = m[r * 4 + c];
    return out;
}

// Bone 1's matrix of an evaluated controller.
bool BoneOne(const AnimController* c, Matrix4& out) {
    // Each bone takes 16 floats, so bone 1 starts at float 16 and needs a pose of at least two
    // bones.
    if (c == nullptr || c->pose.matrices == nullptr || c->pose.boneCount < 2) return false;
    out = FromFloats(c->pose.matrices + 16);
    return true;
}

Vector3 BoneOneTranslation(const AnimController* c) {
    Matrix4 m;
    // A missing pose reads as zero, which the callers below use as released controls.
    if (!BoneOne(c, m)) return Vector3{0, 0, 0};
    return Vector3{m.m[3][0], m.m[3][1], m.m[3][2]};
}

void AdvanceController(AnimController* c, float s) {
    if (c == nullptr) return;
    c->Advance(s);
    // Advancing moves only the time. Without evaluation BoneOne would still read the pose of the
    // step before.
    c->Evaluate(true);
}

// Takes the pointer by reference and nulls it, so a slot can be cleared twice without freeing a
// controller twice.
void FreeController(AnimController*& c) {
    if (c != nullptr) DeleteAnimController(c);
    c = nullptr;
}

// A controller of the "ROOT" skeleton over the track's channels; null when
// the pool is empty or no channel binds.
AnimController* BindTrack(const CAnimSkeleton* root, const char* key, const char* channel0,
                          const char* channel1) {
    AnimController* c = NewAnimController();
    if (c == nullptr) return nullptr;
    c->flags |= AnimController::kOnce;
    c->key = StringHash(key);
    c->rate = kSceneCarRate;
    // One bound channel is enough to keep the controller, so a track with only a translation or
    // only a rotation still works. If none binds, the controller is given back.
    bool bound = false;
    if (c->BindPose(root)) {
        if (c->SetChannel(StringHash(channel0), 0)) bound = true;
        if (channel1 != nullptr && c->SetChannel(StringHash(channel1), 1)) bound = true;
    }
    if (!bound) {
        DeleteAnimController(c);
        return nullptr;
    }
    return c;
}

} // namespace

SceneCarSlot* SceneCarTable() {
    return gSlots;
}

// Numbering starts over after the racers: slot 0 is car1, slot kRacerSlots is cop1 and the next
// one is cop2. FillCarSlots hashes these names to find the cars.
void SceneCarSlotName(int slot, char* out, int size) {
    if (slot < kRacerSlots)
        std::snprintf(out, size, "car%d", slot + 1);
    else if (slot == kRacerSlots)
        std::snprintf(out, size, "cop1");
    else
        std::snprintf(out, size, "cop%d", slot - kRacerSlots + 1);
}

// Maps animation axes (x, y, z) to simulation axes (-y, z, x), so a translation of (1, 2, 3)
// becomes (-2, 3, 1). The rows are reordered by the same rule, which turns an identity into an
// identity again.
void AnimToSimMatrix(const Matrix4& in, Matrix4& out) {
    const auto& m = in.m;
    const Matrix4 r = {{{m[1][1], -m[1][2], -m[1][0], m[1][3]},
                        {-m[2][1], m[2][2], m[2][0], m[2][3]},
                        {-m[0][1], m[0][2], m[0][0], m[0][3]},
                        {-m[3][1], m[3][2], m[3][0], m[3][3]}}};
    // Built in a local first, so in and out may be the same matrix.
    out = r;
}

void InstallSceneCarServices(SceneCarServices* services) {
    gServices = services != nullptr ? services : &gVehicleCars;
}

SceneCarServices& SceneCars() {
    return *gServices;
}

int CinematicSceneType() {
    const INIS* nis = INIS::Get();
    return nis != nullptr ? nis->GetSceneType() : 0;
}

IVehicle* CinematicRacer(uint32_t nameKey) {
    const INIS* nis = INIS::Get();
    return nis != nullptr ? nis->GetCar(nameKey) : nullptr;
}

int CinematicKeptCarCount() {
    const INIS* nis = INIS::Get();
    // Without a cinematic this is 0, and ReleaseCars then deactivates all of its cars.
    return nis != nullptr ? nis->GetSceneCarCount() : 0;
}

// The offset is the body height plus the largest wheel drop, lowered by a quarter of the spread
// between the drops. With a height of 0.7 and drops of 0.3, 0.3, 0.2 and 0.2 the spread is -0.1,
// so the offset is 0.7 + 0.3 - 0.025 = 0.975 before any hub raise.
void ComputeRideOffset(const RideMeasure& m, bool hub, float* rideOffset, Matrix4* pitchCorrection) {
    *pitchCorrection = Matrix4Identity();
    float h = 0.0f, e = 0.0f, dmin = 0.0f;
    if (m.hasBody) h = m.height;
    if (m.hasWheels) {
        float lo = m.drop[0], hi = m.drop[0];
        for (int i = 1; i < 4; ++i) {
            lo = std::fmin(lo, m.drop[i]);
            hi = std::fmax(hi, m.drop[i]);
        }
        // A largest drop below zero adds nothing. The spread still uses the real values and is
        // never positive.
        e = hi > 0.0f ? hi : 0.0f;
        dmin = lo - hi;
    }
    if (m.hasWheelPositions) {
        // The forward axis runs along the wheelbase and dips by half the spread. With a spread of
        // -0.1 and wheels 2.5 apart, it is about (0, -0.02, 1) after scaling, and the up axis
        // becomes about (0, 1, 0.02).
        Vector3 z{0.0f, dmin / 2.0f, m.wheelX0 - m.wheelX2};
        const float len = std::sqrt(z.x * z.x + z.y * z.y + z.z * z.z);
        // Wheels at the same x with no spread give no direction to scale, so the identity stays.
        if (len > 0.0f) {
            z = Vector3{z.x / len, z.y / len, z.z / len};
            const Vector3 x{1.0f, 0.0f, 0.0f};
            const Vector3 y = Cross(z, x);
            Matrix4& p = *pitchCorrection;
            p = Matrix4{{{x.x, x.y, x.z, 0}, {y.x, y.y, y.z, 0}, {z.x, z.y, z.z, 0}, {0, 0, 0, 0}}};
        }
    }
    *rideOffset = e + h + dmin * 0.25f + (hub ? kHubRideRaise : 0.0f);
}

// Acts only when the wanted lock differs from the current one, so a held clutch shifts once and
// not every step. A clutch of 0.5 sets lock 1 and shifts; the next 0.5 does nothing; 0 then sets
// lock 3. A value of exactly 0.01 changes nothing.
void ApplyClutchOverride(IVehicle* car, float clutch) {
    SceneCarServices& cars = SceneCars();
    if (clutch > 0.01f) {
        if (cars.GetGearOverride(car) != 1) {
            cars.SetGearOverride(car, 1);
            cars.Shift(car, 1); // neutral
        }
    } else if (clutch < 0.01f) {
        if (cars.GetGearOverride(car) != 3) cars.SetGearOverride(car, 3);
    }
}

// ---- the scene's cars ----------------------------------------------------------------------

void CAnimScene::FillCarSlots() {
    // Only a scene that drives cars empties the table first. Another scene leaves entries that it
    // does not fill itself.
    if (data->header->drivesCars != 0)
        for (SceneCarSlot& s : gSlots)
            s.index = -1;
    const int type = data->header->type;
    // The scene type decides how many slots are looked at; a type outside 0 to 4 looks at none.
    int count = 0;
    if (type == 0 || type == 3)
        count = kRacerSlots;
    else if (type == 1 || type == 2 || type == 4)
        count = kSceneCarSlots;
    const bool hub = CinematicSceneType() == kHubSceneType;
    for (int i = 0; i < count; ++i) {
        char name[32];
        SceneCarSlotName(i, name, sizeof name);
        IVehicle* car = CinematicRacer(HashString32(name));
        // A car that is not in the cinematic leaves its slot as it was, and the later slots are
        // still tried.
        if (car == nullptr) continue;
        SceneCarSlot& s = gSlots[i];
        s.index = i;
        s.vehicle = car;
        RideMeasure m;
        SceneCars().Measure(car, m);
        ComputeRideOffset(m, hub, &s.rideOffset, &s.pitchCorrection);
    }
}

// Must run after FillCarSlots, since slots with a negative index are passed over.
void CAnimScene::BindCars() {
    if (data->header->drivesCars == 0) {
        drivesCars = 0;
        return;
    }
    const CAnimSkeleton* root = FindSkeleton(StringHash("ROOT"));
    if (root == nullptr) return;
    const char* p = data->header->trackPrefix;
    for (int i = 0; i < kSceneCarSlots; ++i) {
        SceneCarSlot& s = gSlots[i];
        if (s.index < 0) continue;
        // Track numbers run on through all the slots, unlike slot names: the car in slot
        // kRacerSlots is cop1, but its tracks end in kRacerSlots + 1.
        const int n = i + 1;
        char body[40], bodyT[40], bodyQ[40], steer[40], steerT[40], steerB[40], steerBT[40];
        FormatStringN(body, sizeof body, "%sZPM_Car%d", p, n);
        FormatStringN(bodyT, sizeof bodyT, "%sZPM_Car%d_t", p, n);
        FormatStringN(bodyQ, sizeof bodyQ, "%sZPM_Car%d_q", p, n);
        FormatStringN(steer, sizeof steer, "%sZPM_CarSteering%d", p, n);
        FormatStringN(steerT, sizeof steerT, "%sZPM_CarSteering%d_t", p, n);
        FormatStringN(steerB, sizeof steerB, "%sZPM_CarSteeringB%d", p, n);
        FormatStringN(steerBT, sizeof steerBT, "%sZPM_CarSteeringB%d_t", p, n);
        // A slot may still hold controllers from an earlier binding, which have to be freed before
        // they are overwritten.
        FreeController(s.body);
        FreeController(s.steering);
        FreeController(s.steeringB);
        s.body = BindTrack(root, body, bodyT, bodyQ);
        // Without a body track the car is neither activated nor marked as animation-driven, so it
        // stays as it is.
        if (s.body == nullptr) continue;
        drivesCars = 1;
        if (s.vehicle != nullptr) {
            SceneCars().Activate(s.vehicle);
            SceneCars().SetAnimationDriven(s.vehicle, true);
        }
        // Both control tracks are optional. ApplyCarPose uses fixed control values for a missing
        // one.
        s.steering = BindTrack(root, steer, steerT, nullptr);
        s.steeringB = BindTrack(root, steerB, steerBT, nullptr);
    }
    // The other car methods check this property before they act. It is added only when absent, so
    // an existing entry keeps its value.
    bool has = false;
    for (const CAnimProperty& pr : properties)
        if (pr.key == kPropertyDrivesCars) has = true;
    if (!has) properties.push_back(CAnimProperty{kPropertyDrivesCars, true});
}

// Stops the cars and holds them with both brakes full on and no gas. Cars are touched only while
// the scene still drives them.
void CAnimScene::PutCarsAtRest() {
    if (!GetProperty(kPropertyDrivesCars)) return;
    SceneCarServices& cars = SceneCars();
    for (SceneCarSlot& s : gSlots) {
        if (s.index < 0 || s.vehicle == nullptr) continue;
        cars.Stop(s.vehicle);
        cars.SetHandbrake(s.vehicle, 1.0f);
        cars.SetGas(s.vehicle, 0.0f);
        cars.SetBrake(s.vehicle, 1.0f);
    }
}

// Puts every track back to its start and shows that pose at once through the zero step at the end.
// The cleared update counts make that step place the cars afresh.
void CAnimScene::ResetCars() {
    for (SceneCarSlot& s : gSlots) {
        s.updateCount = 0;
        for (AnimController* c : {s.body, s.steering, s.steeringB}) {
            if (c == nullptr) continue;
            c->position = 0.0f;
            c->Advance(0.0f);
            c->Evaluate(true);
        }
    }
    carTime = 0.0f;
    AdvanceCars(0.0f);
}

// The tracks are only ever moved forward. With carTime at 2.0, going to 2.5 advances by 0.5, while
// going to 1.5 resets to 0 and then advances by 1.5.
void CAnimScene::DriveCarsTo(float p) {
    if (carTime > p) {
        ResetCars();
        // The zero step inside ResetCars has already counted an update. Clearing the count again
        // makes the car be placed at the new time, with no velocity taken from the jump between
        // start and target.
        for (SceneCarSlot& s : gSlots)
            s.updateCount = 0;
        AdvanceCars(p);
    } else {
        AdvanceCars(p - carTime);
    }
}

void CAnimScene::AdvanceCars(float s) {
    if (!GetProperty(kPropertyDrivesCars)) return;
    carTime += s;
    // Checked before the tracks move, so at the end the cars are released from their last pose.
    // ReleaseCars clears the property, and later calls return at the top.
    if (GetProperty(kPropertyReleaseAtEnd) && HasEnded()) {
        ReleaseCars();
        return;
    }
    AdvanceCarTracks(s);
}

void CAnimScene::AdvanceCarTracks(float s) {
    for (int i = 0; i < kSceneCarSlots; ++i) {
        SceneCarSlot& slot = gSlots[i];
        if (slot.body == nullptr || slot.index < 0) continue;
        AdvanceController(slot.body, s);
        AdvanceController(slot.steering, s);
        AdvanceController(slot.steeringB, s);
        // Comes after all three controllers have moved, because it reads the pose of each of them
        // for the same moment.
        ApplyCarPose(i, s);
    }
}

// Turns one slot's current track pose into the state of its car: orientation, position, controls,
// then velocity. The position call clears the velocity, so the velocity has to be the last step.
void CAnimScene::ApplyCarPose(int index, float s) {
    SceneCarSlot& slot = gSlots[index];
    SceneCarServices& cars = SceneCars();
    // 1-2. The track's frame in the world, in the simulation's axes.
    rootTranslation.m[3][2] = 0.0f;
    Matrix4 bone, placed, m;
    if (!BoneOne(slot.body, bone)) return;
    // Rotation comes before translation, so the track turns about the scene's origin and is then
    // moved to its place. The root's height has been set to 0, which leaves the track's own height
    // for the ground step below.
    Matrix4MultiplyTo(bone, rootRotation, placed);
    Matrix4MultiplyTo(placed, rootTranslation, m);
    Matrix4 sim;
    AnimToSimMatrix(m, sim);
    // 3.
    IVehicle* car = slot.vehicle;
    // A car that was released or has no body is not touched, and its update count does not go up.
    if (car == nullptr || !cars.IsAnimationDriven(car) || !cars.HasRigidBody(car)) return;
    // 4-5.
    Matrix4 orientation;
    Matrix4MultiplyTo(sim, slot.pitchCorrection, orientation);
    // Set already here because the ground step may be skipped or find nothing.
    cars.SetOrientation(car, orientation);
    // Taken from sim, not from orientation: the pitch correction has an empty last row, so the
    // product no longer holds the right translation.
    Vector3 p{sim.m[3][0], sim.m[3][1], sim.m[3][2]};
    if (data->header->type == 4) {
        // Scenes of type 4 use the track's height as it is and never look for ground.
        p.y = p.y + slot.rideOffset - kCarSeatDrop;
    } else {
        float ground = 0.0f;
        Vector3 n{0.0f, 1.0f, 0.0f};
        // The search starts at the track's height plus the root height. If it finds nothing, the
        // height and orientation stay as the track gave them, without the ride offset.
        if (cars.FindGround(Vector3{p.x, p.y + rootHeight, p.z}, &ground, &n)) {
            // The track's height counts as height above the ground: on ground at 12, a track
            // height of 0.4 and an offset of 0.975 give 13.375 less the seat drop.
            p.y = ground + p.y - kCarSeatDrop + slot.rideOffset;
            // The normal may point down, and a car aligned to it would be upside down.
            if (n.y < 0.0f) n = Vector3{-n.x, -n.y, -n.z};
            // Builds axes that follow the slope, with the normal as up. On flat ground the normal
            // is (0, 1, 0), the two products are (1, 0, 0) and (0, 0, 1), and the orientation does
            // not change.
            const Vector3 r0 = Cross(n, Vector3{0.0f, 0.0f, 1.0f});
            const Vector3 r2 = Cross(r0, n);
            const Matrix4 g{{{r0.x, r0.y, r0.z, 0}, {n.x, n.y, n.z, 0}, {r2.x, r2.y, r2.z, 0}, {0, 0, 0, 0}}};
            Matrix4 grounded;
            Matrix4MultiplyTo(orientation, g, grounded);
            orientation = grounded;
            cars.SetOrientation(car, orientation);
        }
    }
    // 6.
    cars.SetPositionAtRest(car, p);
    // 7. Controls from the steering tracks.
    if (slot.steering != nullptr) {
        // The bone's translation is no position here: x is the steering, y the gas and z the
        // brake.
        const Vector3 v = BoneOneTranslation(slot.steering);
        cars.SetSteering(car, v.x);
        cars.SetGas(car, v.y);
        cars.SetBrake(car, v.z);
    } else {
        // Without a steering track the wheels are straight and the brake is full on.
        cars.SetSteering(car, 0.0f);
        cars.SetGas(car, 0.0f);
        cars.SetBrake(car, 1.0f);
    }
    if (slot.steeringB != nullptr) {
        // The second track carries the handbrake in x and the clutch in y; any z other than zero
        // turns nitrous on.
        const Vector3 v = BoneOneTranslation(slot.steeringB);
        cars.SetHandbrake(car, v.x);
        cars.SetClutch(car, v.y);
        cars.SetNitrous(car, v.z != 0.0f);
        ApplyClutchOverride(car, v.y);
    } else {
        // Here the handbrake and clutch are full on, but the gear lock is left alone.
        cars.SetHandbrake(car, 1.0f);
        cars.SetClutch(car, 1.0f);
    }
    // 8. Placed on the first update; velocity from the motion after.
    if (slot.updateCount == 0) {
        // There is no previous position yet on the first update, so the car is placed facing along
        // row 2 of its orientation and starts without velocity.
        cars.PlaceOnGround(car, p, Vector3{orientation.m[2][0], orientation.m[2][1], orientation.m[2][2]});
        cars.SetLinearVelocity(car, Vector3{0, 0, 0});
    } else if (s > kCarStillStep) {
        // The distance since the last pose is divided by the fixed scene frame, not by s. After a
        // step no longer than kCarStillStep this is skipped, and the velocity stays at zero.
        const Vector3 d{p.x - slot.previousPosition.x, p.y - slot.previousPosition.y,
                        p.z - slot.previousPosition.z};
        cars.SetLinearVelocity(car, Vector3{d.x / kSceneFrame, d.y / kSceneFrame, d.z / kSceneFrame});
    }
    // Saved after short steps as well, so the next velocity is measured from the pose shown last.
    slot.previousPosition = p;
    ++slot.updateCount;
}

// Sets the driven cars down where they are and gives them back to physics. With a kept count of 2,
// the cars in slots 0 and 1 stay active and the others are deactivated.
void CAnimScene::ReleaseCars() {
    if (!GetProperty(kPropertyDrivesCars)) return;
    SceneCarServices& cars = SceneCars();
    const int kept = CinematicKeptCarCount();
    for (int i = 0; i < kSceneCarSlots; ++i) {
        SceneCarSlot& s = gSlots[i];
        if (s.index < 0 || s.vehicle == nullptr) continue;
        // Asked before the mark is cleared on the next line, since a car that is not
        // animation-driven must not be moved.
        if (cars.IsAnimationDriven(s.vehicle))
            cars.PlaceOnGround(s.vehicle, cars.BodyPosition(s.vehicle), cars.BodyForward(s.vehicle));
        cars.SetAnimationDriven(s.vehicle, false);
        if (i >= kept) cars.Deactivate(s.vehicle);
    }
    // From here on the methods that check this property do nothing, although the slots still hold
    // their cars and controllers.
    SetProperty(kPropertyDrivesCars, false);
}

namespace {
// A car being destroyed (not `alive`) is not asked to give up its gear.
void ClearCarSlot(SceneCarSlot& s, bool alive = true) {
    FreeController(s.body);
    FreeController(s.steering);
    FreeController(s.steeringB);
    s.updateCount = 0;
    s.index = -1;
    // Needs the vehicle pointer, so it comes before that is nulled. Setting 0 lifts the gear lock
    // that the scene put on the car.
    if (s.vehicle != nullptr && alive) SceneCars().SetGearOverride(s.vehicle, 0);
    s.vehicle = nullptr;
}
} // namespace

// With its controllers freed and its index negative, the slot is passed over by AdvanceCarTracks
// while the other cars play on.
void CAnimScene::ReleaseCarControl(IVehicle* car) {
    if (!GetProperty(kPropertyDrivesCars)) return;
    for (SceneCarSlot& s : gSlots)
        if (s.vehicle == car) {
            ClearCarSlot(s);
            return;
        }
}

// The next pose then places the car afresh with zero velocity, so a car that was moved meanwhile
// gets no velocity from that jump.
void CAnimScene::ReattachCar(IVehicle* car) {
    for (SceneCarSlot& s : gSlots)
        if (s.vehicle == car) {
            s.updateCount = 0;
            return;
        }
}

void CAnimScene::ClearAllCarSlots() {
    ClearSceneCarTable();
}

void ClearSceneCarTable() {
    for (SceneCarSlot& s : gSlots)
        ClearCarSlot(s);
}

// Works without a scene and does not ask whether cars are being driven, so it can be used whenever
// a car goes away. Pass false for alive when the car is being destroyed.
void ForgetSceneCar(IVehicle* car, bool alive) {
    // Empty slots hold a null vehicle, so a null car would match all of them.
    if (car == nullptr) return;
    for (SceneCarSlot& s : gSlots)
        if (s.vehicle == car) ClearCarSlot(s, alive);
}

} // namespace NIS

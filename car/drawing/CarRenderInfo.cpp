// Building a drawable car from its configuration: the render attributes, the
// level-of-detail range, the part materials, the texture-name table and the
// replacement tables, the part models with their markers and wheel sizes,
// the damage zones and the damage-skinning set-up; and its destruction.
#include "car/drawing/CarRenderInfo.h"

#include "attrib/Database.h"
#include "attrib/Key.h"
#include "car/CarPart.h"
#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"
#include "car/PhysicsFromRideInfo.h"
#include "car/RideInfo.h"
#include "car/RidePaints.h"
#include "car/drawing/CarDrawSteps.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/drawing/DamageSkinBinding.h"
#include "car/drawing/FrontEndCar.h"
#include "car/drawing/VehicleRenderConn.h"
#include "car/loader/CarLoader.h"
#include "car/loader/SkinCompositing.h"
#include "core/BuildRegion.h"
#include "core/Hash.h"
#include "core/Random.h"
#include "core/SlotPool.h"
#include "core/Timer.h"
#include "game/flow/GameFlowManager.h"
#include "physics/damage/IAttachmentSystem.h"
#include "render/device/TextureRecords.h"
#include "render/resources/Models.h"
#include "world/collision/WCollider.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using namespace CarTextureName;

// The texture-name attribute of a part (a texture-name hash).
constexpr uint32_t kTextureNameKey = 0x10C98090;
// Markers.
constexpr uint32_t kMarkerSpoiler2 = 0xF0A9F3CF;
constexpr uint32_t kMarkerRoofScoop = 0x90C81258;
constexpr uint32_t kMarkerDriver = 0x357E917F;
constexpr uint32_t kMarkerHand = 0xD1409DEE;
// Looked up on the rear bumper's model in FindMarkers; element i lands in MARKER_EXHAUST0 + i, so
// the order here fixes which exhaust gets which marker.
constexpr uint32_t kMarkerExhaust[3] = {0x12575181, 0xF21BE91E, 0xA2799C2B};
constexpr uint32_t kMarkerPlateFront = 0xAA35C17F;
constexpr uint32_t kMarkerPlateRear = 0x494ED280;
constexpr uint32_t kMarkerBrakeFront = 0xE96561AC;
constexpr uint32_t kMarkerBrakeRear = 0x0718F1CD;
// Textures given by hash.
constexpr uint32_t kShadowTexture2 = 0xBADB4475;
// The replaced key of entry 1 in TABLE_PAINT_B. TABLE_PAINT_A has 0 at the same entry, so the two
// paint tables differ just there; entry 0 of both is the body skin pair.
constexpr uint32_t kPaintBKey = 0x65FF171E;
constexpr uint32_t kPaintBReplacement = 0x721AFF7C;
// The replaced key of both extra tables. TABLE_EXTRA1 turns it into kExtra1Replacement,
// TABLE_EXTRA2 maps it to itself and so keeps the texture.
constexpr uint32_t kExtraKey = 0x17F9F794;
constexpr uint32_t kExtra1Replacement = 0x85E9C79E;
constexpr uint32_t kWindowDamageAlpha = 0xF90C215A;
constexpr uint32_t kRearDefroster = 0xD195BE56;
// The window table's keys 1-13.
constexpr uint32_t kWindowKeys[13] = {StringHash("WINDOW_FRONT"),
                                      0xBA48C33D,
                                      StringHash("WINDOW_REAR"),
                                      0xDFDDF5DE,
                                      kRearDefroster,
                                      0xE7E4EF49,
                                      0xA826A967,
                                      0x4CDEBFCA,
                                      0x2522BEC8,
                                      0x60F8B13C,
                                      0xB1D45BFA,
                                      0x0AB88F5D,
                                      0x99CAEAFB};
// Offsets of the table entries in the shared entry array.
constexpr int kTableFirst[CarRenderInfo::kNumTables] = {0, 9, 11, 13, 27, 52, 63, 64};

// Asked afresh at each call, so the LOD limits, the shadow name and the skinning choice follow the
// game state at the moment the car is built or refreshed.
bool InFrontEnd() {
    return GetGameFlowState() == kGameFlowState_InFrontEnd;
}

bool InRace() {
    return GetGameFlowState() == kGameFlowState_Racing;
}

// Null stands for every way of having no part: no ride, a negative slot, an empty slot, or a part
// that reports itself as not present. The upper end of the slot number is not tested here; callers
// pass slot constants or loop below kNumPartSlots.
const CarPart* PresentPart(const RideInfo* ride, int slot) {
    if (ride == nullptr || slot < 0) return nullptr;
    const CarPart* p = ride->GetPart(slot);
    return p != nullptr && p->IsPresent() ? p : nullptr;
}

// The text is formatted into 64 bytes first; a longer name is cut at 63 characters and the hash is
// that of the cut text. Formats with a single %s simply ignore the second argument, which is why
// it may stay null.
uint32_t Hash(const char* format, const char* name, const char* more = nullptr) {
    char text[64];
    std::snprintf(text, sizeof text, format, name, more);
    return StringHash(text);
}

// A part's texture name hash continued over a suffix; 0 without a part or
// without the attribute.
uint32_t PartTexture(const RideInfo& ride, int slot, const char* suffix) {
    const CarPart* part = PresentPart(&ride, slot);
    // A seed of 0 has to end in 0: hashing on from it would give the hash of the bare suffix, a
    // name that belongs to no part.
    const uint32_t seed = part != nullptr ? part->GetAttributeInt(kTextureNameKey, 0) : 0;
    return seed != 0 ? StringHash33(suffix, seed) : 0;
}

// The base of the lights' names: the car's KIT00 name, or the texture name a
// part gives.
uint32_t LightBase(const RideInfo& ride, const char* name, const char* kind, int partSlot) {
    const CarPart* part = PresentPart(&ride, partSlot);
    // An attribute value of 0 counts as not given. For a car named X without such a part the
    // headlight base is the hash of X_KIT00_HEADLIGHT, and the caller continues it with suffixes
    // such as _ON or _GLASS_OFF.
    const uint32_t own = part != nullptr ? part->GetAttributeInt(kTextureNameKey, 0) : 0;
    return own != 0 ? own : Hash("%s_KIT00_%s", name, kind);
}

// The body skin: the livery, the composite skin of a car with vinyls, or the
// car's first skin.
uint32_t BodySkin(const RideInfo& ride, const CarTypeInfo* type, uint32_t* firstSkinWord) {
    // A present livery shuts out the vinyl branch even when no name can be formed from it; skin
    // then stays 0 and the fallback below applies. The composite skin needs at least one vinyl
    // layer.
    uint32_t skin = 0;
    if (const CarPart* livery = PresentPart(&ride, kCarSlotLivery)) {
        const char* name = livery->GetName();
        if (type != nullptr && name != nullptr && type->mBaseName[0] != '\0')
            skin = Hash("%s_%s", type->mBaseName, name);
    } else if (ride.GetTotalVinylLayerCount(true) >= 1) {
        skin = ride.mCompositeSkin;
    }
    *firstSkinWord = skin;
    // By now firstSkinWord has received the value before the fallback, so 0 there tells the caller
    // that the returned skin is a default one and not a livery or a composite.
    if (skin == 0) {
        if (type != nullptr && type->mDefaultSkin != 0)
            skin = StringHash("DEFAULT_SKIN");
        else
            skin = Hash("%s_SKIN1", type != nullptr ? type->mCollectionName : "");
    }
    return skin;
}

void SetRenderBytes(TextureInfo* texture, uint8_t usage, uint8_t kind) {
    if (texture == nullptr) return;
    texture->alphaUsage = usage;
    texture->alphaKind = kind;
}

// The model is constructed in place in a pool slot, so it must be ended by FreePartModel and not
// by delete. Null means there is no pool or it has no slot left.
render::eModel* NewPartModel() {
    SlotPool* pool = CarPartModelPool();
    void* slot = pool != nullptr ? pool->Malloc() : nullptr;
    return slot != nullptr ? new (slot) render::eModel() : nullptr;
}

// Models the car bound itself go back to the pool; a model someone else put
// into the table is theirs.
void FreePartModel(render::eModel* model) {
    // A negative slot number marks a model that does not lie in the pool, and it is left
    // untouched. For our own, UnInit and the destructor must run before Free, because the slot can
    // be handed out again from then on.
    SlotPool* pool = CarPartModelPool();
    if (model == nullptr || pool == nullptr || pool->GetSlotNumber(model) < 0) return;
    model->UnInit();
    model->~eModel();
    pool->Free(model);
}

// Binds a new model to the hash; null (nothing kept) when no solid resolves
// or the pool is exhausted.
render::eModel* BindPartModel(uint32_t hash) {
    // The solid is known only after Init, so a slot is taken first and given back if nothing
    // resolved. Callers can therefore rely on a non-null result having a solid.
    if (hash == 0) return nullptr;
    render::eModel* model = NewPartModel();
    if (model == nullptr) return nullptr;
    model->Init(hash);
    if (model->solid == nullptr) {
        FreePartModel(model);
        return nullptr;
    }
    return model;
}

bool GrowsBox(int slot) {
    // The slots whose bounding boxes BuildPartModels merges into mBoxMin and mBoxMax. The box
    // centre becomes mModelOffset, so adding a slot here can shift that offset; wheels, for one,
    // are left out.
    switch (slot) {
    case kCarSlotBase:
    case kCarSlotBody:
    case kCarSlotDamageBody:
    case kCarSlotDamageBumperFront:
    case kCarSlotDamageBumperRear:
    case kCarSlotDamageFenderLeft:
    case kCarSlotDamageFenderRight:
    case kCarSlotDamageHood:
    case kCarSlotDamageTrunk:
    case kCarSlotHood:
    case kCarSlotRoof:
    case kCarSlotRoofScoop:
    case kCarSlotMirrorLeft:
    case kCarSlotMirrorRight:
    case kCarSlotSpoiler:
    case kCarSlotTrunk:
        return true;
    default:
        return false;
    }
}

bool IsLightSlot(int slot) {
    // Parts drawn with TABLE_LIGHT in place of a paint table. The trunk is among them although it
    // is also a painted part, and this choice overrides the one made from its paint rows.
    switch (slot) {
    case kCarSlotBrakelightGlassLeft:
    case kCarSlotBrakelightGlassRight:
    case kCarSlotBrakelightLeft:
    case kCarSlotBrakelightRight:
    case kCarSlotHeadlightGlassLeft:
    case kCarSlotHeadlightGlassRight:
    case kCarSlotHeadlightLeft:
    case kCarSlotHeadlightRight:
    case kCarSlotTrunk:
        return true;
    default:
        return false;
    }
}

bool IsWindowSlot(int slot) {
    // Depends on the window slots being numbered without a gap from kCarSlotWindowFront to
    // kCarSlotWindowRearRight. SetUpMaterials loops over the same range.
    return slot >= kCarSlotWindowFront && slot <= kCarSlotWindowRearRight;
}

// The fixed palette index of a slot; -1 for slots that take their damage
// zone's.
int FixedPaletteIndex(int slot) {
    // The fixed indices are 1 to 13. BuildSkinnedMeshes places damage zones from 14 upwards and
    // keeps 0 for parts with neither, so a new fixed index must not reach 14 unless that offset
    // moves too.
    switch (slot) {
    case kCarSlotDriver:
        return 7;
    case kCarSlotExhaust:
        return 9;
    case kCarSlotLicensePlate:
        return 8;
    case kCarSlotRoofScoop:
        return 10;
    case kCarSlotSeatLeft:
        return 12;
    case kCarSlotSeatRight:
        return 13;
    case kCarSlotSpoiler:
        return 11;
    case kCarSlotWindowFront:
        return 3;
    case kCarSlotWindowFrontLeft:
        return 1;
    case kCarSlotWindowFrontRight:
        return 2;
    case kCarSlotWindowRear:
        return 6;
    case kCarSlotWindowRearLeft:
        return 4;
    case kCarSlotWindowRearRight:
        return 5;
    default:
        return -1;
    }
}

int PaintRows(int slot) {
    // The call is made just for the row count it writes. At least 1 is returned, so the loops over
    // paint rows run once even for a slot without rows of its own.
    int rows = 0;
    FindPaintIndex(slot, 0, &rows);
    return rows > 0 ? rows : 1;
}

} // namespace

// Copies a wheel record only when an element is large enough to fill a whole Vector4. On failure
// out is not touched, which ReadRenderAttributes uses: it writes the default record first and
// ignores the result.
bool ReadWholeWheelRecord(const Attrib::Instance& render, uint32_t index, Vector4& out) {
    const Attrib::Attribute wheels = render.Get(CarRenderInfo::kWheelRecordsKey);
    if (!wheels.IsValid() || wheels.mNode->mDefinition->mElementSize < sizeof(Vector4)) return false;
    const void* p = wheels.GetElementPointer(index);
    if (p == nullptr) return false;
    std::memcpy(&out, p, sizeof(Vector4));
    // A damaged position (not a number, or infinite) is the origin; the
    // radius has its own floor where it is used.
    for (float* v : {&out.x, &out.y, &out.z})
        if (!std::isfinite(*v)) *v = 0.0f;
    return true;
}

// ---- the texture-name table

void BuildCarTextureNameTable(uint32_t table[kWords], const RideInfo& ride, bool frontEnd) {
    // Words that nothing below writes must read as 0, and the permanent and compositing lists are
    // valid only up to their count words. The order below matters too, since later words copy
    // earlier ones: the wheel skins copy the wheel words, the spoiler and roof skins the body
    // skin.
    std::memset(table, 0, sizeof(uint32_t) * kWords);
    const CarTypeInfo* type = CarTypeDatabase::FindCarTypeInfo(ride.mCarType);
    // An unknown car type gives an empty name, so the names are still formed, for instance _SKIN1,
    // rather than the table being left at 0.
    const char* name = type != nullptr ? type->mCollectionName : "";
    auto named = [&](const char* format) { return Hash(format, name); };

    // The slots asked for a light texture name are the front left door handle for the headlights
    // and the rear rotor for the brake lights, whatever their names suggest. A part there with the
    // texture-name attribute replaces the car's KIT00 lights.
    const uint32_t headlight = LightBase(ride, name, "HEADLIGHT", kCarSlotDoorHandleFrontLeft);
    const uint32_t brakelight = LightBase(ride, name, "BRAKELIGHT", kCarSlotRotorRear);
    table[kSkin1] = named("%s_SKIN1");
    table[kFrontWheel] = PartTexture(ride, kCarSlotWheelFront, "_WHEEL");
    table[kRearWheel] = PartTexture(ride, kCarSlotWheelRear, "_WHEEL");
    table[kBadging] = named("%s_BADGING");
    table[kSpoilerSkin] = StringHash("SPOILER_SKIN1");
    table[kRoofSkin] = StringHash("ROOF_SKIN");
    // Two headlight words and three brake light words get one name each here, and likewise for the
    // glass. These ten words become the replaced keys 1 to 10 of TABLE_LIGHT, so they must name
    // the textures the models were built with.
    table[kHeadlightOn] = table[kHeadlightOn + 1] = StringHash33("_ON", headlight);
    for (int i = 0; i < 3; ++i)
        table[kBrakelightOff + i] = StringHash33("_OFF", brakelight);
    table[kHeadlightGlassOn] = table[kHeadlightGlassOn + 1] = StringHash33("_GLASS_ON", headlight);
    for (int i = 0; i < 3; ++i)
        table[kBrakelightGlassOff + i] = StringHash33("_GLASS_OFF", brakelight);
    table[kWheel] = table[kWheel + 1] = named("%s_WHEEL");
    table[kRim] = named("%s_RIM");
    table[kRimBlur] = named("%s_RIM_BLUR");
    table[kLicensePlate] = named("%s_LICENSE_PLATE");
    uint32_t firstSkin = 0;
    table[kBodySkin] = BodySkin(ride, type, &firstSkin);
    table[kFrontWheelSkin] = table[kFrontWheel];
    table[kRearWheelSkin] = table[kRearWheel];
    table[kSpoilerBodySkin] = table[kRoofBodySkin] = table[kBodySkin];
    static constexpr const char* kLightSuffixes[6] = {"_OFF",       "_ON",       "_DAMAGE0",
                                                      "_GLASS_OFF", "_GLASS_ON", "_GLASS_DAMAGE0"};
    // One loop fills both sets, so index i means the same state in each: 0 to 2 are the lamp off,
    // on and damaged, 3 to 5 the same for the glass.
    for (int i = 0; i < 6; ++i) {
        table[kHeadlightSet + i] = StringHash33(kLightSuffixes[i], headlight);
        table[kBrakelightSet + i] = StringHash33(kLightSuffixes[i], brakelight);
    }
    table[kShadow] = Hash("%s_SHADOW%s", name, frontEnd ? "FE" : "IG");

    // The permanent list: each name once, at most 113.
    uint32_t* permanent = &table[kPermanentFirst];
    int count = 0;
    auto add = [&](uint32_t hash) { AppendUniqueKey(permanent, &count, kMaxPermanent, hash); };
    // The two choices differ in one case. With a livery or composite skin, firstSkin equals the
    // body skin. With neither, the default body skin is added. With a livery that gave no name,
    // firstSkin is 0 and that 0 is handed on instead of the default.
    add(firstSkin != 0 || PresentPart(&ride, kCarSlotLivery) != nullptr ? firstSkin : table[kBodySkin]);
    add(table[kFrontWheelSkin]);
    add(table[kRearWheelSkin]);
    // The compositing names go to their own stretch of the table with their own limit and count;
    // they neither use up places in the permanent list nor are checked against it here.
    int compositing = BuildCompositingTextureList(&table[kCompositingFirst], 0, kMaxCompositing, ride);
    table[kCompositingCount] = uint32_t(compositing);
    for (const char* f : {"%s_SKIN2", "%s_SKIN3", "%s_SKIN4"})
        add(named(f));
    for (int i = kHeadlightSet; i < kHeadlightSet + 12; ++i)
        add(table[i]);
    for (const char* f :
         {"%s_MISC", "%s_MISC_N", "%s_INTERIOR", "%s_INTERIOR_N", "%s_DRIVER", "%s_ENGINE", "%s_ENGINE_N",
          "%s_BADGING", "%s_BADGING_N", "%s_BADGING_EU", "%s_SIDELIGHT", "%s_DOOR_HANDLE", "%s_LOGO"})
        add(named(f));
    if (!InRace()) add(StringHash("AUDIO_SKIN"));
    add(table[kShadow]);
    add(named("%s_NEON"));
    add(table[kWheel]);
    add(table[kWheel + 1]);
    for (const char* f : {"%s_RIM", "%s_RIM_BLUR", "%s_WHEEL_N", "%s_TREAD", "%s_TREAD_N"})
        add(named(f));
    // Written last, because count grows with each add above.
    table[kPermanentCount] = uint32_t(count);
}

// ---- construction

void CarDamageZone::SetCentre(const Vector3& c) {
    // Moves the zone and brings its directions to unit length. Lengths within 0.01 of 1 are left
    // as they are, and a zero vector stays zero, which avoids a division by zero. So (0, 0, 2)
    // becomes (0, 0, 1), while a length of 1.005 is kept.
    centre = c;
    for (Vector3& d : directions) {
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (length > 0.0f && std::fabs(length - 1.0f) > 0.01f) {
            d.x /= length;
            d.y /= length;
            d.z /= length;
        }
    }
}

// The order of the steps matters. The wheel records come before whatever is placed at the wheels,
// the LOD range before the models, the replacement tables before the models drawn with them, and
// the models before markers, brake offsets and skinned meshes. Several steps test mRide for null
// and then keep their defaults.
CarRenderInfo::CarRenderInfo(RideInfo* ride)
    : mRenderMatrix(Matrix4Identity()), mPrevRenderMatrix(Matrix4Identity()), mCarMatrix(Matrix4Identity()),
      mSpoilerMatrix(Matrix4Identity()), mRoofScoopMatrix(Matrix4Identity()), mRide(ride) {
    // 1. Tables, model words, morph models and the default attributes.
    for (Matrix4& m : mExhaustTipMatrices)
        m = Matrix4Identity();
    // The tables are slices of one array: the first starts at 0 and the next at 9, so the first
    // may hold 9 entries. kTableSizes and kTableFirst must be changed together, or neighbouring
    // tables would overwrite each other.
    for (int t = 0; t < kNumTables; ++t)
        mTables[t].Init(&mTableEntries[kTableFirst[t]], kTableSizes[t]);
    mMorphModels = new render::eModel[kNumMorphModels];
    mRenderAttributes.ChangeCollection(
        Attrib::FindCollectionOrDefault(kRenderClass, Attrib::HashString("default")));
    // 2.
    const uint32_t start = GetTicks();
    // 3-5. Attributes, wheel records, wheel dimensions.
    ReadRenderAttributes();
    // 6. The LOD range.
    ChooseLodRange();
    mRandom = PresentationRandomFloat(1.0f);
    mFlags16 = 3;
    // 7. The car type, the model words and the livery.
    mCarType = mRide != nullptr ? CarTypeDatabase::FindCarTypeInfo(mRide->mCarType) : nullptr;
    // The words must be 0 before InitPartModels, because its first act is ReleaseModels, which
    // would take anything else for a model pointer and try to free it.
    std::memset(mModels, 0, sizeof mModels);
    // The livery index is worked out for kit type 3 alone. A kit number of 7 is kept as 7, while
    // 255 or a negative number becomes -1; without a known car type the index is 0.
    if (mRide != nullptr && mRide->mKitType == 3) {
        if (mCarType == nullptr) {
            mLiveryIndex = 0;
        } else {
            const int n = mRide->GetKitNumber(3, mRide->mKitIndex);
            mLiveryIndex = n == 255 || n < 0 ? -1 : n;
        }
    }
    // 8-9. Materials.
    SetUpMaterials();
    // 10. Textures and models.
    mSelectedPart = -1;
    CarRenderSteps::SetUpLights(*this);
    std::memset(mFrameStamps, 0, sizeof mFrameStamps);
    mRebuildCounter = 0;
    SetupTextureReplacements();
    InitPartModels();
    // The wheels' dimensions and the visibility records at the wheels.
    for (Matrix4& m : mWheelWorld)
        m = Matrix4Identity();
    // Twelve matrices share four wheel records, so matrices 0, 4 and 8 all stand at wheel 0. Only
    // three floats are copied into the translation row: the fourth of the record is the radius and
    // would spoil the matrix's last element.
    for (int i = 0; i < 12; ++i) {
        mWheelMatrices[i] = Matrix4Identity();
        std::memcpy(mWheelMatrices[i].m[3], &mWheelRecords[i % 4], 3 * sizeof(float));
    }
    InitWheelDimensions();
    {
        // The mean of the four wheel positions, a quarter of each, serves as the centre for the
        // underneath. The front and rear sides take wheels 0 and 2 as they are.
        Vector3 wheel[4], mean{0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 4; ++i) {
            wheel[i] = Vector3{mWheelRecords[i].x, mWheelRecords[i].y, mWheelRecords[i].z};
            mean = Vector3{mean.x + 0.25f * wheel[i].x, mean.y + 0.25f * wheel[i].y,
                           mean.z + 0.25f * wheel[i].z};
        }
        for (int i = 0; i < 4; ++i) {
            SetCullableCentre(CULLABLE_TIRE_FL + i, wheel[i]);
            SetCullableCentre(CULLABLE_BRAKE_FL + i, wheel[i]);
        }
        SetCullableCentre(CULLABLE_SIDE_FRONT, wheel[0]);
        SetCullableCentre(CULLABLE_SIDE_REAR, wheel[2]);
        SetCullableCentre(CULLABLE_UNDERNEATH, mean);
    }
    // 11. Shadow textures.
    mShadowTexture = render::GetTextureInfo(StringHash("CARSHADOW"), 1);
    SetRenderBytes(mShadowTexture, 0, 2);
    mShadowTexture2 = render::GetTextureInfo(kShadowTexture2, 0);
    SetRenderBytes(mShadowTexture2, 0, 3);
    // 12. The BASE solid's extra record.
    if (const render::eModel* base = EntryModel(Entry(kCarSlotBase, mMinLod))) {
        // SetUpLights has already run once, before there were any models. It runs again here
        // because mBaseExtra is filled only now; a BASE model without such a record keeps the
        // first result.
        if (base->solid != nullptr && base->solid->extensionRecord != nullptr) {
            std::memcpy(mBaseExtra, base->solid->extensionRecord, sizeof mBaseExtra);
            CarRenderSteps::SetUpLights(*this);
        }
    }
    // 13-15. Damage zones, brake markers, morph models.
    SetUpDamageZones();
    ReadBrakeMarkers();
    CarRenderSteps::SetUpMorphModels(*this);
    // 16. Skinning.
    mSkinned = !InFrontEnd() && GetCarDrawSwitches().damageSkinning != 0;
    // mSkinned has just been decided: off in the front end, and off when the damage-skinning
    // switch is 0. The preparation, the damage state and the meshes follow in this order, and the
    // destructor later uses the same flag to know whether parts may be attached to meshes.
    CarRenderSteps::PrepareSkinning(*this);
    (void)TicksElapsedMs(start);
    auto* attachments =
        mRide != nullptr ? static_cast<IAttachmentSystem*>(mRide->mAttachmentSystem) : nullptr;
    CarRenderSteps::PrepareDamageState(*this, attachments);
    // 17. The damage-skinned meshes.
    if (mSkinned) BuildSkinnedMeshes();
    // 18. Window replacements.
    WriteWindowReplacements();
    // After the models: solids prepared, effect positions and markers handed on.
    PrepareSolids();
    if (mRide != nullptr) mBodyModelHash = mRide->GetBodyModelNameHash();
    BuildEmitterPositions(&mWheelRecords[0].x);
    PublishMarkers(attachments);
    BuildLightList();
    UpdateLightTextures();
    UpdateWindowTextures();
}

// Finds the car's render collection in two steps: the vehicle collection named after the car holds
// one reference per variant, and that reference gives the render key. A negative variant index
// reads reference 0. Without a vehicle collection the car's own key is tried in the render class
// directly. Each way ends in FindCollectionOrDefault.
void CarRenderInfo::ReadRenderAttributes() {
    const char* second = mRide != nullptr ? nullptr : "";
    if (const CarTypeInfo* type =
            mRide != nullptr ? CarTypeDatabase::FindCarTypeInfo(mRide->mCarType) : nullptr)
        second = type->mCollectionName;
    if (second == nullptr) second = "";
    const uint32_t key = Attrib::HashString(second);
    const Attrib::Collection* vehicle = Attrib::FindCollection(kPVehicleClassKey, key);
    if (vehicle != nullptr) {
        const Attrib::Instance pvehicle(vehicle);
        const int variant = mRide != nullptr && mRide->mVariantIndex >= 0 ? mRide->mVariantIndex : 0;
        const auto* ref = static_cast<const Attrib::RefSpec*>(
            pvehicle.GetAttributePointer(kRenderClass, uint32_t(variant)));
        const uint32_t renderKey = ref != nullptr ? ref->GetCollectionKey() : 0;
        mRenderAttributes.ChangeCollection(Attrib::FindCollectionOrDefault(kRenderClass, renderKey));
    } else {
        mRenderAttributes.ChangeCollection(Attrib::FindCollectionOrDefault(kRenderClass, key));
    }
    const Attrib::Collection* c = mRenderAttributes.GetCollection();
    // The layout must be longer than 92 bytes for byte 92 to exist, hence the size test before the
    // read. The flag is the top bit of that byte: 0x80 gives 1, 0x7F gives 0.
    const auto* layout = static_cast<const uint8_t*>(mRenderAttributes.GetLayoutPointer());
    if (c != nullptr && c->GetClass() != nullptr && layout != nullptr && c->GetClass()->GetLayoutSize() > 92)
        mFlagBytes[4] = (layout[92] >> 7) & 1;
    // The wheel records; a missing one, or records too short to be whole,
    // are the origin with radius 0.3.
    for (int i = 0; i < 4; ++i) {
        mWheelRecords[i] = Vector4{0.0f, 0.0f, 0.0f, 0.3f};
        ReadWholeWheelRecord(mRenderAttributes, uint32_t(i), mWheelRecords[i]);
    }
    // Starting values that last only if there is no wheel model with a bounding box;
    // InitPartModels otherwise measures the real ones.
    mTyreWidth[0] = mTyreWidth[1] = 0.225f;
    mWheelRadius[0] = mWheelRadius[1] = 0.32f;
    for (float& s : mScales)
        s = 1.0f;
}

// The ride holds two pairs of limits: words 0 and 1 for the game, 2 and 3 for the front end.
// Without a ride the members keep the values they had.
void CarRenderInfo::ChooseLodRange() {
    if (mRide == nullptr) return;
    const bool fe = InFrontEnd();
    mMinLod = mRide->mLodLimits[fe ? 2 : 0];
    mMaxLod = mRide->mLodLimits[fe ? 3 : 1];
    // The limits come from the car detail option: outside 0..4 they would
    // index past the model table.
    ClampLodRange(&mMinLod, &mMaxLod);
    mLodWord14 = mRide->mLodLimits[14];
}

// The low three bits of a part's mPaintFlags hold its material kind, and the bits above must
// survive. With flags 0x1B and attribute value 2, clearing gives 0x18 and the new kind 5 makes
// 0x1D. The kinds are written before the last loop so that ResolvePartMaterial runs on the final
// flags.
void CarRenderInfo::SetUpMaterials() {
    if (mRide == nullptr) return;
    for (int slot : {kCarSlotWheelFront, kCarSlotWheelRear}) {
        if (PresentPart(mRide, slot) == nullptr) continue;
        CarPart& part = mRide->mParts[slot];
        char name[32];
        // The width of 2 pads with a space, not a zero: kit 12 gives BASEMAT_KIT12, but kit 5 has
        // a space before the 5, and that space is part of the hashed name.
        std::snprintf(name, sizeof name, "BASEMAT_KIT%2d", int(part.mKitNumber));
        const CarPartAttribute* attribute = part.GetAttribute(StringHash(name));
        const uint16_t kind = attribute == nullptr     ? 3
                              : attribute->mValue == 1 ? 2
                              : attribute->mValue == 2 ? 5
                                                       : 3;
        part.mPaintFlags = uint16_t((part.mPaintFlags & ~7u) | kind);
    }
    for (int slot = kCarSlotWindowFront; slot <= kCarSlotWindowRearRight; ++slot)
        if (PresentPart(mRide, slot) != nullptr)
            mRide->mParts[slot].mPaintFlags = uint16_t((mRide->mParts[slot].mPaintFlags & ~7u) | 4u);
    for (int slot = 0; slot < kNumPartSlots; ++slot) {
        const int rows = PaintRows(slot);
        for (int k = 0; k < rows && k < 4; ++k)
            mRide->ResolvePartMaterial(slot, k);
    }
}

// Places the eleven zones from the wheel records. Zones 0 to 7 go round the four wheels twice, so
// zone 5 stands at wheel 1; zones 8 and 9 take wheels 0 and 2. Zone 10 is the midpoint of two
// midpoints, which equals the mean of all four wheels.
void CarRenderInfo::SetUpDamageZones() {
    const Vector3 a{mWheelRecords[0].x, mWheelRecords[0].y, mWheelRecords[0].z};
    const Vector3 b{mWheelRecords[1].x, mWheelRecords[1].y, mWheelRecords[1].z};
    const Vector3 c{mWheelRecords[2].x, mWheelRecords[2].y, mWheelRecords[2].z};
    const Vector3 d{mWheelRecords[3].x, mWheelRecords[3].y, mWheelRecords[3].z};
    const Vector3 points[4] = {a, b, c, d};
    for (int i = 0; i < 8; ++i)
        mDamageZones.zones[i].SetCentre(points[i % 4]);
    mDamageZones.zones[8].SetCentre(a);
    mDamageZones.zones[9].SetCentre(c);
    const Vector3 ad{(a.x + d.x) * 0.5f, (a.y + d.y) * 0.5f, (a.z + d.z) * 0.5f};
    const Vector3 bc{(b.x + c.x) * 0.5f, (b.y + c.y) * 0.5f, (b.z + c.z) * 0.5f};
    mDamageZones.zones[10].SetCentre(
        Vector3{(ad.x + bc.x) * 0.5f, (ad.y + bc.y) * 0.5f, (ad.z + bc.z) * 0.5f});
    // Runs after the centres are set, so that this step finds the zones already in place.
    CarRenderSteps::SetUpDamageZones(*this);
}

void CarRenderInfo::ReadBrakeMarkers() {
    const render::eModel* front = EntryModel(Entry(kCarSlotWheelFront, mMinLod));
    const render::eModel* rear = EntryModel(Entry(kCarSlotWheelRear, mMinLod));
    const render::eMarker* f = front != nullptr ? front->FindMarker(kMarkerBrakeFront) : nullptr;
    const render::eMarker* r = rear != nullptr ? rear->FindMarker(kMarkerBrakeRear) : nullptr;
    if (f != nullptr) r = r != nullptr ? r : f;
    // Word 17 of the record: the y of the marker's position.
    mBrakeOffset[0] = f != nullptr ? f->matrix[3][1] : 0.0f;
    mBrakeOffset[1] = r != nullptr ? r->matrix[3][1] : 0.0f;
}

// Gathers the drawable parts of each LOD into one skinned mesh, then ties the parts to the meshes.
// Parts whose entry has bit 0 set are hidden and stay out, as do parts with a draw flag of 0 or
// without a solid.
void CarRenderInfo::BuildSkinnedMeshes() {
    auto* attachments =
        mRide != nullptr ? static_cast<IAttachmentSystem*>(mRide->mAttachmentSystem) : nullptr;
    bool paletteBuilt = false;
    for (int lod = 0; lod < kNumLods; ++lod) {
        render::eModel* models[kNumPartSlots] = {};
        for (int slot = 0; slot < kNumPartSlots; ++slot) {
            const uint32_t entry = Entry(slot, lod);
            render::eModel* model = EntryModel(entry);
            if (model == nullptr || model->solid == nullptr || mRide == nullptr ||
                mRide->mDrawFlags[slot] == 0 || !CarRenderSteps::IsSkinnedSlot(slot) || (entry & 1u) != 0)
                continue;
            // A seat is placed by its marker on the BASE model, so without the marker it is not
            // put into the mesh.
            if (slot == kCarSlotSeatLeft && mMarkers[MARKER_SEAT_LEFT] == nullptr) continue;
            if (slot == kCarSlotSeatRight && mMarkers[MARKER_SEAT_RIGHT] == nullptr) continue;
            models[slot] = model;
            // The palette is shared by the LODs. Once one mesh has been built with it the indices
            // are frozen, because changing them for a later LOD would no longer match the mesh
            // already made.
            if (paletteBuilt) continue;
            int index = 0;
            // The default is 0. A damage zone moves up by 14, past the fixed indices, so zone 3
            // becomes 17 and -1, no zone, stays at 0. A fixed index from FixedPaletteIndex wins
            // over both.
            if (attachments != nullptr) {
                const int zone = attachments->GetDamageZoneIndex(slot);
                index = zone == -1 ? 0 : zone + 14;
            }
            const int fixed = FixedPaletteIndex(slot);
            if (fixed >= 0) index = fixed;
            mPaletteIndex[slot] = int16_t(index);
            mPaletteWeights[slot] = 0.0f;
            if (index > mMaxPaletteIndex) mMaxPaletteIndex = int16_t(index);
        }
        render::eModel* mesh =
            CarRenderSteps::BuildSkinnedMesh(*this, lod, models, mPaletteIndex, mPaletteWeights);
        if (mesh == nullptr) continue;
        paletteBuilt = true;
        // One mesh holds lights and windows together and can point to just one table, so both are
        // joined here: the 11 light entries at 0 to 10, the 14 window entries at 11 to 24. The
        // meshes of the different LODs share this table.
        render::eReplacementTextureTable& skinned = mTables[TABLE_SKINNED];
        const render::eReplacementTextureTable& light = mTables[TABLE_LIGHT];
        const render::eReplacementTextureTable& window = mTables[TABLE_WINDOW];
        for (int i = 0; i < 11; ++i) {
            skinned.SetReplacedHash(i, light.GetReplacedHash(i));
            skinned.SetReplacementHash(i, light.GetReplacementHash(i));
        }
        for (int i = 0; i < 14; ++i) {
            skinned.SetReplacedHash(11 + i, window.GetReplacedHash(i));
            skinned.SetReplacementHash(11 + i, window.GetReplacementHash(i));
        }
        mesh->replacements = &skinned;
        mSkinnedMeshes[lod].model = mesh;
        mSkinnedMeshes[lod].lod = lod;
    }
    // Attaching is a separate pass, run once the meshes have been made. A LOD whose mesh could not
    // be built is skipped, and its parts stay on their own.
    for (int slot = 0; slot < kNumPartSlots; ++slot) {
        if (!CarRenderSteps::IsSkinnedSlot(slot)) continue;
        for (int lod = 0; lod < kNumLods; ++lod)
            if (mSkinnedMeshes[lod].model != nullptr)
                if (render::eModel* model = EntryModel(Entry(slot, lod)))
                    if (model->solid != nullptr) CarRenderSteps::AttachToSkinnedMesh(*this, slot, lod, model);
    }
    if (GetCarDrawSwitches().texturePreload != 0)
        if (TextureInfo* t = render::GetTextureInfo(kPaintBKey, 1)) t->usedMark = 1;
}

// Writes the right-hand side of window entries 1 to 13; the keys come from
// SetupTextureReplacements. Entry 5 gets kRearDefroster, which is also its key, so that texture
// stays itself. Entry 0, the body skin pair, is not touched.
void CarRenderInfo::WriteWindowReplacements() {
    render::eReplacementTextureTable& window = mTables[TABLE_WINDOW];
    for (int i : {1, 3, 6, 8, 10, 12})
        window.SetReplacementHash(i, StringHash("WINDOW_FRONT"));
    for (int i : {2, 4, 7, 9, 11, 13})
        window.SetReplacementHash(i, kWindowDamageAlpha);
    window.SetReplacementHash(5, kRearDefroster);
}

// ---- texture replacements

void CarRenderInfo::SetRideInfo(RideInfo* ride) {
    // Changes the pairs that depend on the ride's skin and wheels. The tables are rewritten in
    // place, so models already pointing at them need no new pointer. A null ride is stored, but
    // names and tables then keep their old contents.
    mRide = ride;
    if (mRide == nullptr) return;
    BuildCarTextureNameTable(mTextureNames, *mRide, InFrontEnd());
    // Entry 0 of each of these tables swaps the first skin for the body skin, so paint, window and
    // light parts carry the same livery or vinyls as the rest of the car.
    for (int t : {TABLE_PAINT_A, TABLE_PAINT_B, TABLE_WINDOW, TABLE_LIGHT}) {
        mTables[t].SetReplacedHash(0, mTextureNames[kSkin1]);
        mTables[t].SetReplacementHash(0, mTextureNames[kBodySkin]);
    }
    render::eReplacementTextureTable& general = mTables[TABLE_GENERAL];
    general.SetReplacedHash(1, mTextureNames[kFrontWheel]);
    general.SetReplacementHash(1, mTextureNames[kFrontWheelSkin]);
    general.SetReplacedHash(2, mTextureNames[kRearWheel]);
    general.SetReplacementHash(2, mTextureNames[kRearWheelSkin]);
}

// Fills the pairs that do not depend on the skin, then lets SetRideInfo add the others: entry 0 of
// the paint, window and light tables and entries 1 and 2 of the general one. ApplyBadging comes
// last because it may replace the badging pair written here.
void CarRenderInfo::SetupTextureReplacements() {
    if (mRide == nullptr) return;
    BuildCarTextureNameTable(mTextureNames, *mRide, InFrontEnd());
    render::eReplacementTextureTable& general = mTables[TABLE_GENERAL];
    general.SetReplacedHash(0, mTextureNames[kBadging]);
    general.SetReplacementHash(0, mTextureNames[kBadging]);
    general.SetReplacedHash(3, StringHash("DRIVER"));
    general.SetReplacementHash(3, kMaleDriverTexture);
    general.SetReplacedHash(4, mTextureNames[kWheel]);
    general.SetReplacementHash(4, 0);
    general.SetReplacedHash(5, mTextureNames[kWheel + 1]);
    general.SetReplacementHash(5, 0);
    general.SetReplacedHash(7, mTextureNames[kSpoilerSkin]);
    general.SetReplacementHash(7, mTextureNames[kSpoilerBodySkin]);
    general.SetReplacedHash(8, mTextureNames[kRoofSkin]);
    general.SetReplacementHash(8, mTextureNames[kRoofBodySkin]);
    mTables[TABLE_PAINT_A].SetReplacedHash(1, 0);
    mTables[TABLE_PAINT_A].SetReplacementHash(1, 0);
    mTables[TABLE_PAINT_B].SetReplacedHash(1, kPaintBKey);
    mTables[TABLE_PAINT_B].SetReplacementHash(1, kPaintBReplacement);
    // Keys start at entry 1, since entry 0 belongs to the body skin. The order of kWindowKeys
    // therefore decides what WriteWindowReplacements does with each: element 4, the rear
    // defroster, is entry 5.
    for (int i = 0; i < 13; ++i)
        mTables[TABLE_WINDOW].SetReplacedHash(1 + i, kWindowKeys[i]);
    static constexpr int kLightNames[10] = {
        kHeadlightOn,           kHeadlightOn + 1,    kHeadlightGlassOn,
        kHeadlightGlassOn + 1,  kBrakelightOff,      kBrakelightOff + 1,
        kBrakelightOff + 2,     kBrakelightGlassOff, kBrakelightGlassOff + 1,
        kBrakelightGlassOff + 2};
    // Four headlight keys at entries 1 to 4, then six brake light keys at 5 to 10. Only the keys
    // are set here; the constructor and RefreshResources call UpdateLightTextures once the models
    // are built.
    for (int i = 0; i < 10; ++i)
        mTables[TABLE_LIGHT].SetReplacedHash(1 + i, mTextureNames[kLightNames[i]]);
    mTables[TABLE_EXTRA1].SetReplacedHash(0, kExtraKey);
    mTables[TABLE_EXTRA1].SetReplacementHash(0, kExtra1Replacement);
    mTables[TABLE_EXTRA2].SetReplacedHash(0, kExtraKey);
    mTables[TABLE_EXTRA2].SetReplacementHash(0, kExtraKey);
    SetRideInfo(mRide);
    ApplyBadging();
}

void CarRenderInfo::ApplyBadging() {
    render::eReplacementTextureTable& general = mTables[TABLE_GENERAL];
    // The European name continues the badging hash with _EU. It is used only if that texture can
    // be found; otherwise the pair set in SetupTextureReplacements stays and the car keeps its
    // ordinary badging.
    if (IsEuropeanBuildRegion()) {
        const uint32_t eu = StringHash33("_EU", mTextureNames[kBadging]);
        if (render::GetTextureInfo(eu, 0) != nullptr) general.SetReplacementHash(0, eu);
    }
    if (TextureInfo* used = render::GetTextureInfo(general.GetReplacementHash(0), 0)) used->alphaUsage = 0;
    general.SetReplacementHash(3, kMaleDriverTexture);
}

// ---- part models

void CarRenderInfo::ReleaseModels() {
    // Walks all LODs, not just mMinLod to mMaxLod, so nothing is left behind outside the current
    // range. A model's skinned copy and deformation clone must go before the model itself. Bit 0
    // of the word, the hidden flag, is kept for whatever is bound there next.
    for (int slot = 0; slot < kNumPartSlots; ++slot)
        for (int lod = 0; lod < kNumLods; ++lod) {
            uint32_t& e = Entry(slot, lod);
            if (render::eModel* model = EntryModel(e)) {
                if (CarRenderSteps::HasSkinnedCopy(model)) CarRenderSteps::ReleaseSkinnedCopy(model);
                ReleaseDeformationClone(model);
                FreePartModel(model);
            }
            e &= 1u;
        }
}

// Binds a model for each present part and LOD and picks the replacement table it is drawn with. It
// can run on a car that already has models: old ones are released first, unless they are in use by
// a skinned mesh.
void CarRenderInfo::BuildPartModels() {
    if (mRide == nullptr) return;
    const bool fe = InFrontEnd();
    for (int slot = 0; slot < kNumPartSlots; ++slot) {
        const CarPart* part = PresentPart(mRide, slot);
        if (part == nullptr) continue;
        mSlotMaterials[slot] = SlotMaterials{};
        for (int lod = mMinLod; lod <= mMaxLod; ++lod) {
            // A part may have models for fewer LODs than the car. With a range of 1 to 3, LOD 0
            // uses the model of 1 and LOD 4 that of 3. The entry is still the one of the car's
            // LOD, so each entry owns a model of its own.
            int use = lod;
            int lo = 0, hi = 0;
            if (GetCarSlotLodRange(*mRide, slot, fe, &lo, &hi)) use = lod < lo ? lo : lod > hi ? hi : lod;
            const uint32_t hash = part->GetModelNameHash(0, use, 0);
            // The word packs a model pointer with flags in its two lowest bits, bit 0 meaning
            // hidden. This needs models aligned to at least 4 bytes and addresses that fit 32
            // bits; a value above 3 means that a model is there.
            uint32_t& word = Entry(slot, lod);
            render::eModel* existing = EntryModel(word);
            bool kept = false;
            if (existing != nullptr) {
                // While skinning is on, a model with a skinned copy is tied to its mesh and must
                // stay in place, so it is not bound again even if the hash has changed.
                if (mSkinned && CarRenderSteps::HasSkinnedCopy(existing)) {
                    kept = true;
                } else {
                    if (!mSkinned && CarRenderSteps::HasSkinnedCopy(existing))
                        CarRenderSteps::ReleaseSkinnedCopy(existing);
                    ReleaseDeformationClone(existing);
                    FreePartModel(existing);
                    // The pointer is cleared before the new bind, so if no solid resolves the
                    // entry reads as empty instead of pointing at the freed slot.
                    word &= 1u;
                }
            }
            if (!kept && hash != 0) {
                if (render::eModel* model = BindPartModel(hash))
                    word = uint32_t(reinterpret_cast<uintptr_t>(model)) | (word & 1u);
            }
            render::eModel* model = EntryModel(word);
            if (model == nullptr) continue;
            // The paint rows' materials, and the table the model is drawn with.
            render::eReplacementTextureTable* table = nullptr;
            const int rows = PaintRows(slot);
            for (int k = 0; k < rows; ++k) {
                const void* material = nullptr;
                uint32_t keys[kMaxPaintMaterialKeys] = {};
                int keyCount = 0;
                uint32_t flags = 0;
                // A row without paint is passed over and leaves the table as it was, so the last
                // painted row decides. If no row has paint and the part is neither light nor
                // window, the model gets no table at all.
                if (!mRide->GetSlotPaint(slot, &material, keys, &keyCount, &flags, k)) continue;
                SlotMaterials& m = mSlotMaterials[slot];
                m.flags |= flags;
                // Materials past SlotMaterials::kMax are dropped, so keys and materials stay
                // within their arrays and keep matching indices.
                for (int i = 0; i < keyCount && m.count < SlotMaterials::kMax; ++i) {
                    m.keys[m.count] = keys[i];
                    m.materials[m.count] = material;
                    ++m.count;
                }
                table = k < 4 && PaintChannelKind(part->mPaintFlags, k) == 1 ? &mTables[TABLE_PAINT_B]
                                                                             : &mTables[TABLE_PAINT_A];
            }
            if (IsLightSlot(slot)) table = &mTables[TABLE_LIGHT];
            if (IsWindowSlot(slot)) table = &mTables[TABLE_WINDOW];
            model->replacements = table;
            // The box is taken from the entry at mMinLod whichever LOD is being bound. The loop
            // starts at that LOD, so the entry is already filled.
            if (GrowsBox(slot)) {
                if (const render::eModel* box = EntryModel(Entry(slot, mMinLod))) {
                    float lo3[3], hi3[3];
                    if (box->GetBoundingBox(lo3, hi3) != 0) {
                        mBoxMin = Vector3{std::fmin(mBoxMin.x, lo3[0]), std::fmin(mBoxMin.y, lo3[1]),
                                          std::fmin(mBoxMin.z, lo3[2])};
                        mBoxMax = Vector3{std::fmax(mBoxMax.x, hi3[0]), std::fmax(mBoxMax.y, hi3[1]),
                                          std::fmax(mBoxMax.z, hi3[2])};
                    }
                }
            }
        }
    }
    // The front wheel drawn at the rear, and the front caliper, when the
    // rear has none.
    for (int lod = mMinLod; lod <= mMaxLod; ++lod) {
        const struct {
            int rear, front;
        } pairs[2] = {{kCarSlotWheelRear, kCarSlotWheelFront}, {kCarSlotCaliperRear, kCarSlotCaliperFront}};
        // Runs after all slots are bound, because only then is it known whether the rear is empty.
        // The rear gets a model of its own made from the front's hash; sharing the pointer would
        // make ReleaseModels free one model twice.
        for (const auto& p : pairs) {
            uint32_t& rear = Entry(p.rear, lod);
            const render::eModel* front = EntryModel(Entry(p.front, lod));
            if (EntryModel(rear) != nullptr || front == nullptr) continue;
            if (render::eModel* model = BindPartModel(front->nameHash)) {
                model->replacements = &mTables[TABLE_GENERAL];
                rear = uint32_t(reinterpret_cast<uintptr_t>(model)) | (rear & 1u);
            }
        }
    }
}

// Must be called again after each BuildPartModels, since markers belong to the models that were
// bound at the time. The pointers are cleared first, so none is left over when there is no ride; a
// missing model or marker also gives null.
void CarRenderInfo::FindMarkers() {
    for (const render::eMarker*& m : mMarkers)
        m = nullptr;
    if (mRide == nullptr) return;
    const bool fe = InFrontEnd();
    auto model = [&](int slot) -> const render::eModel* {
        // The same limiting of the LOD to the slot's own range as in BuildPartModels, so the
        // search looks at a level the part really has.
        int lod = mMinLod, lo = 0, hi = 0;
        if (GetCarSlotLodRange(*mRide, slot, fe, &lo, &hi)) lod = lod < lo ? lo : lod > hi ? hi : lod;
        return EntryModel(Entry(slot, lod));
    };
    auto find = [](const render::eModel* m, uint32_t hash) {
        return m != nullptr ? m->FindMarker(hash) : nullptr;
    };
    const render::eModel* base = model(kCarSlotBase);
    const render::eModel* front = model(kCarSlotBumperFront);
    const render::eModel* rear = model(kCarSlotBumperRear);
    mMarkers[MARKER_SPOILER] = find(base, StringHash("SPOILER"));
    mMarkers[MARKER_SPOILER2] = find(base, kMarkerSpoiler2);
    mMarkers[MARKER_ROOFSCOOP] = find(base, kMarkerRoofScoop);
    mMarkers[MARKER_DRIVER] = find(base, kMarkerDriver);
    mMarkers[MARKER_HAND] = find(base, kMarkerHand);
    for (int i = 0; i < 3; ++i)
        mMarkers[MARKER_EXHAUST0 + i] = find(rear, kMarkerExhaust[i]);
    mMarkers[MARKER_PLATE_FRONT] = find(front, kMarkerPlateFront);
    mMarkers[MARKER_PLATE_REAR] = find(rear, kMarkerPlateRear);
    mMarkers[MARKER_SEAT_LEFT] = find(base, StringHash("SEAT_LEFT"));
    mMarkers[MARKER_SEAT_RIGHT] = find(base, StringHash("SEAT_RIGHT"));
}

void CarRenderInfo::InitPartModels() {
    // The box starts inside out, so the first part merged in sets both ends: fmin(3.4e38, -2) is
    // -2. If no part adds to it, the minimum stays above the maximum, and the centre below falls
    // back to the origin.
    mBoxMin = Vector3{3.4e38f, 3.4e38f, 3.4e38f};
    mBoxMax = Vector3{-3.4e38f, -3.4e38f, -3.4e38f};
    ReleaseModels();
    BuildPartModels();
    // Wheel sizes from the wheel models.
    for (int i = 0; i < 2; ++i) {
        // The width is the extent along y, the radius half the extent along x. A wheel from -0.33
        // to 0.33 in x and -0.11 to 0.11 in y gives a radius of 0.33 and a width of 0.22. Without
        // a model or box the earlier values stay.
        const render::eModel* wheel =
            EntryModel(Entry(i == 0 ? kCarSlotWheelFront : kCarSlotWheelRear, mMinLod));
        float lo[3], hi[3];
        if (wheel != nullptr && wheel->GetBoundingBox(lo, hi) != 0) {
            mTyreWidth[i] = std::fabs(hi[1] - lo[1]);
            mWheelRadius[i] = std::fabs(hi[0] - lo[0]) * 0.5f;
        }
    }
    if (mBoxMin.x > mBoxMax.x) {
        mBoxCentre = Vector3{0.0f, 0.0f, 0.0f};
    } else {
        mBoxCentre = Vector3{(mBoxMin.x + mBoxMax.x) * 0.5f, (mBoxMin.y + mBoxMax.y) * 0.5f,
                             (mBoxMin.z + mBoxMax.z) * 0.5f};
    }
    mModelOffset = mBoxCentre;
    FindMarkers();
    // The universal spoiler base shows only under a non-stock spoiler.
    if (PresentPart(mRide, kCarSlotUniversalSpoilerBase) != nullptr) {
        const CarPart* spoiler = PresentPart(mRide, kCarSlotSpoiler);
        // Kit number 0 counts as the stock spoiler, as does having none at all. The result is
        // written straight into bit 0 of the entries that hold a model.
        const uint32_t hidden = spoiler == nullptr || spoiler->mKitNumber == 0 ? 1u : 0u;
        for (int lod = mMinLod; lod <= mMaxLod; ++lod) {
            uint32_t& e = Entry(kCarSlotUniversalSpoilerBase, lod);
            if (e > 3) e = (e & ~3u) | hidden;
        }
    }
    CarRenderSteps::SetUpDamageParts(*this, kCarSlotDamage0Front, kCarSlotDamage0RearRight);
}

// A lighter rebuild than InitPartModels: models, tables and markers are renewed, but the bounding
// box is not reset and the wheel sizes are not measured again. The marker search has to follow the
// models, and the light and window updates need both.
void CarRenderInfo::RefreshResources() {
    SetupTextureReplacements();
    BuildPartModels();
    FindMarkers();
    // These markers were found in models that BuildPartModels may just have released, so the
    // pointers are dropped. The positions themselves stay in the lists.
    for (CarEmitterPositionList& list : mEmitterLists)
        for (CarEmitterPosition* p = list.first; p != nullptr; p = p->next)
            if (p->marker != nullptr) p->marker = nullptr;
    BuildLightList();
    UpdateLightTextures();
    UpdateWindowTextures();
    ++mRebuildCounter;
}

render::eModel* CarRenderInfo::GetPartModel(int slot) const {
    // A negative mChosenLod means that none has been chosen yet and the finest level in use,
    // mMinLod, answers instead. A LOD beyond the table falls back to the same level.
    if (slot < 0 || slot >= kNumPartSlots) return nullptr;
    const int lod = mChosenLod >= 0 ? mChosenLod : mMinLod;
    return EntryModel(Entry(slot, lod < kNumLods ? lod : mMinLod));
}

// Rebuilds the cars of one type in both the world and the front end; a car type of 0 matches every
// car. Connections with a state of 1 or less or without render info are passed over.
void RefreshCarRenderInfos(uint32_t carType) {
    for (VehicleRenderConn* c : VehicleRenderConn::List) {
        if (c->mState <= 1 || c->mRenderInfo == nullptr) continue;
        if (carType != 0 && c->mRenderCarType != carType) continue;
        c->mRenderInfo->RefreshResources();
    }
    for (FrontEndCar* car = FrontEndCar::First(); car != nullptr; car = car->Next()) {
        if (car->GetRenderInfo() == nullptr) continue;
        if (carType != 0 && car->GetRide().mCarType != carType) continue;
        car->GetRenderInfo()->RefreshResources();
    }
}

// ---- destruction

CarRenderInfo::~CarRenderInfo() {
    ClearLightList();
    // The damage cages made for this car's rig go with it.
    ForgetAttachmentCagesOf(this);
    // Parts must let go of the skinned meshes while both still exist. Only after that are the
    // models released, and the meshes themselves are destroyed further down.
    if (mSkinned)
        for (int slot = 0; slot < kNumPartSlots; ++slot)
            for (int lod = 0; lod < kNumLods; ++lod)
                if (mSkinnedMeshes[lod].model != nullptr)
                    if (render::eModel* model = EntryModel(Entry(slot, lod)))
                        CarRenderSteps::DetachFromSkinnedMesh(*this, slot, lod, model);
    ReleaseModels();
    std::memset(mModels, 0, sizeof mModels);
    mMorphModelsValid = 0;
    delete mDeformer;
    mDeformer = nullptr;
    for (int lod = 0; lod < kNumLods; ++lod)
        if (mSkinnedMeshes[lod].model != nullptr) CarRenderSteps::DestroySkinnedMesh(*this, lod);
    // The array was allocated with new[] in the constructor. What the morph models hold is given
    // up first, then each is uninitialised, and only then is the memory freed.
    CarRenderSteps::DestroyMorphModels(*this);
    for (int i = 0; i < kNumMorphModels; ++i)
        mMorphModels[i].UnInit();
    delete[] mMorphModels;
    for (int i = 0; i < kNumEmitterLists; ++i)
        ClearEmitterPositions(i);
    // Comes last, because part models and skinned meshes point to these tables and must be gone
    // before the tables are removed.
    for (render::eReplacementTextureTable& t : mTables)
        RemoveReplacementTable(t);
}

// ---- the part table

uint32_t CarRenderInfo::SetPartHidden(int slot, bool hidden) {
    // Changes the hidden flag at each LOD in use and leaves empty entries alone. The result is the
    // name hash of the model at mMinLod, or 0 for a bad slot or a slot without a model there; it
    // does not tell whether the flag changed.
    if (slot < 0 || slot >= kNumPartSlots) return 0;
    for (int lod = mMinLod; lod <= mMaxLod; ++lod) {
        uint32_t& e = Entry(slot, lod);
        if (e > 3) e = (e & ~3u) | (hidden ? 1u : 0u);
    }
    const render::eModel* model = EntryModel(Entry(slot, mMinLod));
    return model != nullptr ? model->nameHash : 0;
}

uint32_t CarRenderInfo::GetPartModelHash(int slot) const {
    if (slot < 0 || slot >= kNumPartSlots) return 0;
    const render::eModel* model = EntryModel(Entry(slot, mMinLod));
    if (model == nullptr) return 0;
    // A solid with a parent is reported under the parent's name, so the caller gets the hash of
    // the solid it derives from and not that of the derived one.
    if (model->solid != nullptr && model->solid->parent != nullptr) return model->solid->parent->nameHash;
    return model->nameHash;
}

void CarRenderInfo::SetSlotRangeVisible(bool visible, int first, int last) {
    // The range includes both ends and is cut to the table; if first is above last nothing
    // happens. Unlike SetPartHidden the flag is given as visible, so true clears bit 0 and false
    // sets it.
    if (first < 0) first = 0;
    if (last >= kNumPartSlots) last = kNumPartSlots - 1;
    for (int lod = mMinLod; lod <= mMaxLod; ++lod)
        for (int slot = first; slot <= last; ++slot) {
            uint32_t& e = Entry(slot, lod);
            if (e > 3) e = (e & ~3u) | (visible ? 0u : 1u);
        }
}

/*
 * Exercises how a car's parts turn into draw submissions, without a renderer: models are reduced
 * to name hashes, a recorder takes the submissions, and the checks read back which models arrived,
 * with what flags and matrices. The fixture wires a ride, its render information and the recorder
 * together, and the tests then set slots, markers and switches before calling one drawing
 * operation. Draw switches, part attribute storage, wind tunnel selection and driver visibility
 * are global, so whatever a test changes there has to be put back. The later groups swap in their
 * own attachment system, driver characters, attribute collections or connection where the
 * fixture's plain parts are not enough.
 */
#include "attrib/Database.h"
#include "attrib/tests/support/VaultWriter.h"
#include "car/CarPart.h"
#include "car/RideInfo.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/VehicleRenderConn.h"
#include "car/drawing/tests/PartSubmissions.h"
#include "core/FrameAllocator.h"
#include "core/Hash.h"
#include "game/sim/SimObject.h"
#include "physics/damage/AttachSystemSD.h"
#include "render/device/TextureRecords.h"
#include "render/resources/Models.h"
#include "render/resources/Views.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using CarDrawTest::Recorder;
using CarDrawTest::Submission;

// The offset sits in row 3, so a local matrix goes on the left of the car's: a mount at y -2 under
// a car at y 200 ends up at y 198.
Matrix4 Translation(float x, float y, float z) {
    Matrix4 m = Matrix4Identity();
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

render::eMarker Marker(uint32_t hash, float x, float y, float z) {
    render::eMarker m{};
    m.nameHash = hash;
    std::memcpy(m.matrix, Translation(x, y, z).m, sizeof(m.matrix));
    return m;
}

// Attribute storage for the parts the tests put into the ride: each part's
// attribute list by index.
struct PartAttributes {
    // A list is stored as its length followed by indices into records. A first list of one record
    // makes lists {1, 0} and has index 0; a second one of two records would have index 2 and
    // extend it to {1, 0, 2, 1, 2}.
    std::vector<CarPartAttribute> records;
    std::vector<int16_t> lists;
    CarPartAttributeStorage storage;
    // The storage that was installed before this object. The destructor puts it back, since the
    // global pointer would otherwise be left on a destroyed member.
    const CarPartAttributeStorage* before;
    PartAttributes() : before(GetCarPartAttributeStorage()) {}
    ~PartAttributes() { InstallCarPartAttributeStorage(before); }
    // A list of the records; returns its index.
    uint16_t AddList(std::initializer_list<CarPartAttribute> attrs) {
        // Taken before the length is pushed, so the index names the length word and not the first
        // record index.
        const uint16_t index = static_cast<uint16_t>(lists.size());
        lists.push_back(static_cast<int16_t>(attrs.size()));
        for (const CarPartAttribute& a : attrs) {
            lists.push_back(static_cast<int16_t>(records.size()));
            records.push_back(a);
        }
        // Built again after each list because push_back may move both vectors, which would leave
        // the pointers of the earlier storage dangling.
        storage = CarPartAttributeStorage{lists.data(),   static_cast<uint32_t>(lists.size()),
                                          records.data(), static_cast<uint32_t>(records.size()),
                                          nullptr,        0};
        InstallCarPartAttributeStorage(&storage);
        return index;
    }
};

// A car with one model per slot it is given, at every LOD, each model named
// by its slot (hash 1000 + slot, LOD l adds 100000 x l).
class PartDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        // True only when this fixture initialised the allocator itself. TearDown shuts it down on
        // that condition, so memory set up elsewhere survives the test.
        frameMemory = gFrameAllocator.GetSize() == 0 && gFrameAllocator.Init(0x40000, 0);
        InitCarPartModels();
        InitCarEmitterPositions();
        ride.Init(0, 3, false, nullptr);
        info = std::make_unique<CarRenderInfo>(&ride);
        // The car stands away from the origin so that a matrix left in car space shows up: a tip
        // at x -2 has to be submitted at x 98.
        info->mCarMatrix = Translation(100.0f, 200.0f, 0.0f);
        view.id = 1;
        GetCarDrawSwitches() = CarDrawSwitches{};
    }
    void TearDown() override {
        // The render information goes first, while the models it points at, the emitter positions
        // and the frame memory are still there. This is the reverse of the order in SetUp.
        info.reset();
        ShutdownCarEmitterPositions();
        if (frameMemory) gFrameAllocator.Shutdown();
        GetCarDrawSwitches() = CarDrawSwitches{};
    }
    // Slot 60 at LOD 2 is 201060. Slot numbers stay far below 100000, so a hash found in the log
    // identifies both the slot and the LOD it was drawn at.
    static uint32_t Hash(int slot, int lod = 0) { return 1000u + slot + 100000u * lod; }
    // The models are appended in LOD order, so after the first call in a test models[0] is that
    // slot's LOD 0 and models[1] its LOD 1; several tests reach for them by these indices. The
    // render information gets bare pointers, which stay valid as the vector grows because the
    // models live on the heap.
    void Give(int slot) {
        for (int lod = 0; lod < 5; ++lod) {
            auto m = std::make_unique<render::eModel>();
            m->nameHash = Hash(slot, lod);
            info->SetPartModel(slot, lod, m.get());
            models.push_back(std::move(m));
        }
    }
    // Fills the ride's record for the slot with a kit and an attribute list index, but no
    // attribute collection. A model alone, as Give sets it, does not put a part into the ride, and
    // some operations look at the part.
    void SetPart(int slot, uint16_t kit, uint16_t attributes = CarPart::kNoAttributes) {
        ride.mParts[slot] = CarPart{1, 0, attributes, nullptr, kit, 0, 0};
    }
    // Passes 0x1, 0x8000 and 0x20 through three different arguments. They are separate bits, so a
    // record's flags show whether every one of the three was merged in.
    void Draw(int lod, bool paint = false, uint32_t glass = 0, IAttachmentSystem* a = nullptr) {
        info->RenderParts(a, info->mCarMatrix, view, 0x1, nullptr, lod, false, false, 0x8000, glass, 0x20,
                          paint);
    }

    bool frameMemory = false;
    RideInfo ride;
    std::unique_ptr<CarRenderInfo> info;
    // Owns what info points at. Members are destroyed from the last to the first, so these would
    // go before info if TearDown did not reset it.
    std::vector<std::unique_ptr<render::eModel>> models;
    render::eView view;
    Recorder recorder;
    // Declared after recorder so that it is uninstalled before the recorder is destroyed; swapping
    // the two would leave the service holding a dead object for a moment.
    CarModelSubmitterService::Scoped installed{recorder};
};

// Gives models to ordinary slots and to slots that have an operation of their own, then checks
// that the general pass submits the ordinary ones once, at the requested LOD.
TEST_F(PartDrawing, OneRecordPerDrawnSlotAtTheLodWithItsFlags) {
    // Drawn here, and slots with dedicated operations.
    for (int slot : {0, 8, 48, 60, 70, 81, 97, 98, 10, 13, 80, 84, 85, 86, 91, 95, 96, 103, 112})
        Give(slot);
    info->SetPartModel(60, 2, nullptr); // no model at LOD 2
    ride.mDrawFlags[0] = 0;             // switched off in the ride
    info->mWindowCracked = 1;
    // Of the glass flags 0x04000003 only the low bits 0x3 are expected in the records of slots 48,
    // 97 and 98; the high bit must not get through. The paint argument accounts for no glass bits.
    Draw(2, true, 0x04000003);
    struct Row {
        int slot;
        uint32_t flags; // 0: not drawn
    };
    // The three arguments of Draw merged: 0x8021. With that, slot 8 is expected at 0x10008021,
    // slot 48 at 0x8023, slot 97 at 0x4080A3 and slot 98 at 0x408023.
    const uint32_t common = 0x1 | 0x8000 | 0x20;
    const Row rows[] = {
        {0, 0},
        {8, common | 0x10000000},
        {48, common | 0x3},
        {60, 0},
        {70, common},
        {81, common},
        {97, common | 0x3 | 0x80 | 0x400000},
        {98, common | 0x3 | 0x400000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.slot);
        const Submission* s = recorder.Find(Hash(r.slot, 2));
        if (r.flags == 0) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->flags, r.flags);
        EXPECT_EQ(recorder.Count(Hash(r.slot, 2)), 1);
    }
    // Six of the eight rows have flags. The total catches submissions that looking up the expected
    // hashes would miss.
    EXPECT_EQ(recorder.log.size(), 6u); // nothing of the dedicated slots, nothing at other LODs

    // Hidden parts stay out; a mirror pass leaves out the roll cage.
    recorder.log.clear();
    info->SetPartHidden(8, true);
    info->RenderParts(nullptr, info->mCarMatrix, view, 0, nullptr, 2, true, false, 0, 0, 0, false);
    EXPECT_EQ(recorder.Find(Hash(8, 2)), nullptr);
    EXPECT_EQ(recorder.Find(Hash(81, 2)), nullptr);
    // Slot 70 is neither hidden nor left out of mirrors, so finding it shows that the pass ran and
    // the two absences above mean something.
    EXPECT_NE(recorder.Find(Hash(70, 2)), nullptr);
    // The simple pass draws nothing.
    recorder.log.clear();
    info->RenderParts(nullptr, info->mCarMatrix, view, 0, nullptr, 2, false, true, 0, 0, 0, false);
    EXPECT_TRUE(recorder.log.empty());
}

// Covers the hidden bit, which is bit 0 of a slot's entry at a LOD, and the hash that hiding and
// showing answer with.
TEST_F(PartDrawing, HidingShowingAndModelHashes) {
    Give(60);
    info->mMinLod = 1;
    info->mMaxLod = 3;
    // Hiding touches only the LODs from mMinLod to mMaxLod and answers the hash of the model at
    // mMinLod, here 101060. The entries at LOD 0 and 4 keep their bit clear.
    EXPECT_EQ(info->SetPartHidden(60, true), Hash(60, 1));
    for (int lod = 0; lod < 5; ++lod)
        EXPECT_EQ(info->Entry(60, lod) & 3u, lod >= 1 && lod <= 3 ? 1u : 0u) << lod;
    // The highest slot used in these tests is 112. 113 and -1 lie outside and are answered with 0
    // instead of indexing the entries.
    EXPECT_EQ(info->SetPartHidden(113, true), 0u);
    EXPECT_EQ(info->SetPartHidden(-1, true), 0u);
    EXPECT_EQ(info->SetPartHidden(61, true), 0u); // empty stays empty
    EXPECT_EQ(info->Entry(61, 1), 0u);
    info->Entry(60, 2) |= 2u; // bit 1 is cleared by every write of the hidden bit
    info->SetSlotRangeVisible(true, 50, 70);
    EXPECT_EQ(info->Entry(60, 2) & 3u, 0u);
    // Slot 60 lies between the two bounds, so code that swapped a reversed range into order would
    // hide it and fail the next check.
    info->SetSlotRangeVisible(false, 70, 50); // last < first: nothing
    EXPECT_EQ(info->Entry(60, 2) & 3u, 0u);
    EXPECT_EQ(info->GetPartModelHash(60), Hash(60, 1));
    EXPECT_EQ(info->GetPartModelHash(200), 0u);
    // A cloned solid answers the hash of the solid it was cloned from.
    eSolid original{}, clone{};
    original.nameHash = 0xABCD;
    clone.parent = &original;
    // models[1] is slot 60 at LOD 1, the LOD the hash is read from while mMinLod is 1. The clone's
    // own nameHash is 0, so the answer can only come from its parent.
    models[1]->solid = &clone;
    EXPECT_EQ(info->GetPartModelHash(60), 0xABCDu);
    // The solids are locals while the model lives until the fixture goes, so the pointer is taken
    // back here.
    models[1]->solid = nullptr;

    // Through the render connection.
    Sim::ConnectionData data{nullptr, nullptr, 0};
    // Starts with neither ride nor render information: hiding then answers 0 and the ride kind is
    // 8. Once the fixture's ride is attached, the kind is 3.
    HeliRenderConn conn(data, 0, 5, false);
    EXPECT_EQ(conn.HidePart(60), 0u); // no render information
    EXPECT_EQ(conn.GetRideKind(), 8u);
    conn.mRenderInfo = info.get();
    conn.mRide = &ride;
    EXPECT_EQ(conn.HidePart(-3), 0u);
    EXPECT_EQ(conn.HidePart(60), Hash(60, 1));
    EXPECT_EQ(conn.ShowPart(60), Hash(60, 1));
    EXPECT_EQ(info->Entry(60, 1) & 1u, 0u);
    EXPECT_EQ(conn.GetRideKind(), 3u);
    EXPECT_EQ(conn.GetDriverCharacter(), nullptr);
    // Both objects belong to the fixture, so the connection lets go of them before its destructor
    // runs.
    conn.mRenderInfo = nullptr;
    conn.mRide = nullptr;
}

// An entry of 3 has just the two low mark bits set and no model behind them, so it has to count as
// empty exactly as 0 does. The cube must be initialised before either call.
TEST_F(PartDrawing, EmptyEntryDrawsTheDebugCube) {
    InitCarDebugModels();
    info->RenderPartModel(view, 0, info->mCarMatrix, nullptr, 7, nullptr);
    info->RenderPartModel(view, 3, info->mCarMatrix, nullptr, 7, nullptr);
    ASSERT_EQ(recorder.log.size(), 2u);
    EXPECT_EQ(recorder.log[0].model, StringHash("DEBUG_LOD_CUBE"));
}

// Choosing the second mount is a lasting change to the render information, not a decision taken
// anew for each draw.
TEST_F(PartDrawing, SpoilerMovesToTheSecondMountForGood) {
    PartAttributes attrs;
    const uint16_t list = attrs.AddList({{StringHash("USEMARKER2"), 1}});
    Give(91);
    SetPart(91, 1, list);
    const render::eMarker first = Marker(0x51, 0, -1, 1);
    const render::eMarker second = Marker(0x52, 0, -2, 1.5f);
    info->mMarkers[CarRenderInfo::MARKER_SPOILER] = &first;
    info->mMarkers[CarRenderInfo::MARKER_SPOILER2] = &second;
    info->RenderSpoiler(nullptr, info->mCarMatrix, view, 0, nullptr, 0);
    ASSERT_EQ(recorder.log.size(), 1u);
    // 200 - 2 = 198 is the second mount; the first one would give 199.
    EXPECT_FLOAT_EQ(recorder.log[0].matrix.m[3][1], 198.0f);
    EXPECT_FLOAT_EQ(info->mSpoilerMatrix.m[3][2], 1.5f);
    // Cleared attribute: the second mount stays.
    attrs.records[0].mValue = 0;
    recorder.log.clear();
    info->RenderSpoiler(nullptr, info->mCarMatrix, view, 0, nullptr, 0);
    ASSERT_EQ(recorder.log.size(), 1u);
    EXPECT_FLOAT_EQ(recorder.log[0].matrix.m[3][1], 198.0f);
    // Hidden: not drawn by its operation.
    info->SetPartHidden(91, true);
    recorder.log.clear();
    info->RenderSpoiler(nullptr, info->mCarMatrix, view, 0, nullptr, 0);
    EXPECT_TRUE(recorder.log.empty());
}

// Compares kits 0, 11 and 3 on the same two mounts, both for the tips and for the exhaust slot's
// own model.
TEST_F(PartDrawing, ExhaustKitElevenDrawsLikeKitZero) {
    Give(8);
    Give(72);
    const render::eMarker tips[3] = {Marker(0x61, -2, 0.5f, 0.3f), Marker(0x62, -2, -0.5f, 0.3f),
                                     Marker(0x63, 0, 0, 0)};
    info->mMarkers[CarRenderInfo::MARKER_EXHAUST0] = &tips[0];
    info->mMarkers[CarRenderInfo::MARKER_EXHAUST1] = &tips[1];
    struct Row {
        uint16_t kit;
        int tipDraws;
        bool slotDrawn;
    };
    // Kit 11 needs layout word 5 (none here), as kit 0 does; the part's
    // collection is what lets the slot itself stand aside, and these parts
    // have none, so the slot is drawn for every kit.
    const Row rows[] = {{0, 0, true}, {11, 0, true}, {3, 2, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kit);
        SetPart(72, r.kit);
        // Tips and slot submit the same model hash, so the log is emptied before each of the two
        // calls; otherwise a tip would pass for the slot itself.
        recorder.log.clear();
        info->RenderExhaustTips(view, 0x1, 0x8000, nullptr, 0);
        EXPECT_EQ(recorder.Count(Hash(72, 0)), r.tipDraws);
        if (r.tipDraws == 2) {
            // 0x1 and 0x8000 merge to 0x8001, and the mirrored tip adds 0x40000. Its matrix has -1
            // on the y axis, so matrix and flag have to change together.
            EXPECT_EQ(recorder.log[0].flags, 0x8001u);
            EXPECT_EQ(recorder.log[1].flags, 0x48001u); // the mirrored tip
            EXPECT_FLOAT_EQ(recorder.log[1].matrix.m[1][1], -1.0f);
            // The stored matrix is in world space: the tip's x of -2 added to the car's 100.
            EXPECT_FLOAT_EQ(info->mExhaustTipMatrices[0].m[3][0], 98.0f);
        }
        recorder.log.clear();
        Draw(0);
        EXPECT_EQ(recorder.Find(Hash(72, 0)) != nullptr, r.slotDrawn);
    }
}

// These two operations ignore the hidden bit, unlike RenderSpoiler. Whoever adds a check for it
// here changes what is drawn.
TEST_F(PartDrawing, HiddenRoofScoopAndSeatsAreStillDrawnByTheirOperations) {
    Give(84);
    Give(85);
    Give(86);
    // Only slot 85 gets a part. Both seats have a model and a mount, so the missing part is what
    // keeps slot 86 out; the roof scoop is drawn without one.
    SetPart(85, 0);
    const render::eMarker roof = Marker(0x71, 0, 0, 1.2f);
    const render::eMarker seat = Marker(0x72, 0.4f, 0.3f, 0.2f);
    info->mMarkers[CarRenderInfo::MARKER_ROOFSCOOP] = &roof;
    info->mMarkers[CarRenderInfo::MARKER_SEAT_LEFT] = &seat;
    info->mMarkers[CarRenderInfo::MARKER_SEAT_RIGHT] = &seat; // no part in the right seat slot
    for (int slot : {84, 85, 86})
        info->SetPartHidden(slot, true);
    info->RenderRoofScoop(view, 0, nullptr, 0);
    info->RenderSeats(view, 0, nullptr, 0);
    EXPECT_EQ(recorder.Count(Hash(84, 0)), 1);
    EXPECT_EQ(recorder.Count(Hash(85, 0)), 1);
    EXPECT_EQ(recorder.Count(Hash(86, 0)), 0);
    EXPECT_FLOAT_EQ(info->mRoofScoopMatrix.m[3][2], 1.2f);
}

// The timer is advanced first, then reduced by 0.12 if it has passed 0.05, and the car is hidden
// while the result is above 0. From 0.05 a step of 0.01 gives 0.06, which becomes -0.06.
TEST_F(PartDrawing, ABlinkingCarIsHiddenFiveHundredthsOfEveryTwelve) {
    struct Row {
        float timer, dt, after;
        bool hidden; // after the update
    };
    const Row rows[] = {
        {0.0f, 0.0f, 0.0f, false},     // exactly 0: drawn
        {0.0f, 0.05f, 0.05f, true},    // exactly 0.05: not reduced, hidden
        {0.05f, 0.01f, -0.06f, false}, // past 0.05: drops by 0.12
        {-0.06f, 0.07f, 0.01f, true},
    };
    info->mBlinking = 1;
    for (const Row& r : rows) {
        info->mBlinkTimer = r.timer;
        info->UpdateBlink(r.dt);
        EXPECT_NEAR(info->mBlinkTimer, r.after, 1e-6f) << r.timer;
        EXPECT_EQ(info->IsBlinkHidden(), r.hidden) << r.timer;
    }
    // Over many frames of 0.01 s the car is hidden 5 in every 12.
    info->mBlinkTimer = 0.0f;
    // 1200 frames are 100 rounds of 12 frames, with the timer above 0 in 5 of each: about 500. The
    // tolerance takes up the rounding of the summed steps near 0 and 0.05.
    int hidden = 0;
    for (int frame = 0; frame < 1200; ++frame) {
        info->UpdateBlink(0.01f);
        hidden += info->IsBlinkHidden();
    }
    EXPECT_NEAR(hidden, 500, 12);
    // The whole car is skipped while hidden.
    Give(8);
    info->mBlinkTimer = 0.02f;
    info->RenderPartPass(view, 0, 0, nullptr);
    EXPECT_TRUE(recorder.log.empty());
    // The timer is still at 0.02, so drawing again shows that a positive timer hides nothing
    // unless the car is blinking.
    info->mBlinking = 0;
    info->RenderPartPass(view, 0, 0, nullptr);
    EXPECT_EQ(recorder.Count(Hash(8, 0)), 1);
}

// An attachment system that answers placements from a table and records
// what it is handed.
struct Attachments : AttachSystemInPhysicsSD {
    Attachments() : AttachSystemInPhysicsSD(nullptr) {}
    // Answered by IsLoaded. When false, the drawing code has to behave as if it had no attachment
    // system.
    bool enabled = true;
    bool changed = false;
    // World matrices by slot. A slot that is absent is answered with -1 and leaves the output
    // untouched.
    std::map<int, Matrix4> placements;
    std::map<uint32_t, Matrix4> markers;
    // A slot present here is tracked, whatever its value; the value says whether it has come off.
    // An absent slot has no mesh part at all.
    std::map<int, bool> detached;
    // Hashes in the order they were handed over, so a test can check the sequence as well as the
    // set.
    std::vector<uint32_t> handed;
    int begun = 0;
    AttachPart tracked{};
    bool IsLoaded() const override { return enabled; }
    AttachPart* GetCarSlotMeshPart(int32_t slot) override {
        return detached.count(slot) ? &tracked : nullptr;
    }
    int32_t GetCarSlotMatrix(int32_t slot, Matrix4* out) override {
        auto it = placements.find(slot);
        if (it == placements.end()) return -1;
        *out = it->second;
        return 0;
    }
    bool IsCarSlotDetached(int32_t slot) override { return detached.count(slot) && detached.at(slot); }
    bool HasPartsChanged() const override { return changed; }
    void ClearPartsChanged() override { changed = false; }
    int32_t AttachMount(uint32_t hash, const Matrix4*) override {
        handed.push_back(hash);
        return 1;
    }
    bool GetMountMatrix(uint32_t hash, Matrix4* out) override {
        auto it = markers.find(hash);
        if (it == markers.end()) return false;
        *out = it->second;
        return true;
    }
    // Lifts by 5 where the slot transform below lifts by 7, so the height of a result tells which
    // of the two was called.
    bool TransformByMount(uint32_t, Matrix4* m) override {
        m->m[3][2] += 5.0f;
        return true;
    }
    bool TransformByCarSlot(int32_t, Matrix4* m) override {
        m->m[3][2] += 7.0f;
        return true;
    }
    void ClearMounts() override { ++begun; }
};

// The result is a pointer, and its identity is part of the contract: &car means that the base
// matrix was handed back as it is, while a placed part gets a matrix of its own.
TEST_F(PartDrawing, PartMatrixCases) {
    Attachments a;
    const Matrix4& car = info->mCarMatrix;
    a.placements[60] = Translation(100.0f, 200.0f, 3.0f); // the part lifted by 3
    // Case 1: placed by Q (B x C^-1 x Q, with B = C: Q itself).
    const Matrix4* m = info->GetPartMatrix(&a, car, car, 60);
    EXPECT_NE(m, &car);
    EXPECT_FLOAT_EQ(m->m[3][2], 3.0f);
    EXPECT_FLOAT_EQ(m->m[3][0], 100.0f);
    EXPECT_EQ(info->GetPartMatrix(&a, car, car, 61), &car); // no answer: B
    // Case 2: the switch clear, A transforms plates and roof scoops.
    GetCarDrawSwitches().attachmentPlacement = 0;
    // The car's z is 0, so 7 comes from TransformByCarSlot. Slot 60 is neither a plate nor a roof
    // scoop and gets the base matrix, although a placement for it is still in the table.
    EXPECT_FLOAT_EQ(info->GetPartMatrix(&a, car, car, 80)->m[3][2], 7.0f);
    EXPECT_EQ(info->GetPartMatrix(&a, car, car, 60), &car);
    // Case 3: no enabled A: B, or the mounts in the front end.
    a.enabled = false;
    const render::eMarker roof = Marker(0x71, 0, 0, 1.25f);
    info->mMarkers[CarRenderInfo::MARKER_ROOFSCOOP] = &roof;
    // The roof mount is set but not used: outside the front end a disabled attachment system
    // leaves the part at the base matrix.
    EXPECT_EQ(info->GetPartMatrix(&a, car, car, 84), &car);
    info->mFrontEndMode = 1;
    EXPECT_FLOAT_EQ(info->GetPartMatrix(nullptr, car, car, 84)->m[3][2], 1.25f);
    // Licence plates: R (a quarter turn about y) x mount x B.
    const render::eMarker plate = Marker(0x81, 2.0f, 0, 0);
    info->mMarkers[CarRenderInfo::MARKER_PLATE_FRONT] = &plate;
    const Matrix4* p = info->GetPartMatrix(nullptr, car, car, 80);
    EXPECT_NEAR(p->m[0][2], -1.0f, 1e-6f); // x turned onto -z
    // The mount's x of 2 plus the car's 100. The quarter turn is applied first, on the left, so it
    // turns the plate in place and does not move the mount.
    EXPECT_FLOAT_EQ(p->m[3][0], 102.0f);
    EXPECT_EQ(info->GetPartMatrix(nullptr, car, car, 60), &car);
}

// When the attachment system reports a change, the draw first brings the hidden bits of tracked
// slots in line with it and only then submits parts.
TEST_F(PartDrawing, AttachmentChangesHideDetachedParts) {
    Attachments a;
    Give(60);
    Give(61);
    a.detached[60] = true;
    a.detached[61] = false;
    // Hidden beforehand so that the change has to work both ways: slot 61 is tracked and still
    // attached, so it must be shown again.
    info->SetPartHidden(61, true);
    a.changed = true;
    Draw(0, false, 0, &a);
    EXPECT_EQ(recorder.Find(Hash(60, 0)), nullptr);
    EXPECT_NE(recorder.Find(Hash(61, 0)), nullptr);
    EXPECT_FALSE(a.changed); // acknowledged
}

TEST_F(PartDrawing, MarkerPublicationAndTipCount) {
    Attachments a;
    const render::eMarker tips[2] = {Marker(0x61, 0, 0, 0), Marker(0x62, 0, 0, 0)};
    const render::eMarker plate = Marker(0x81, 0, 0, 0), spoiler = Marker(0x51, 0, 0, 0);
    info->mMarkers[CarRenderInfo::MARKER_EXHAUST0] = &tips[0];
    // The second exhaust mount is left empty, so a loop that stopped at the first gap would hand
    // over one tip instead of two.
    info->mMarkers[CarRenderInfo::MARKER_EXHAUST2] = &tips[1];
    info->mMarkers[CarRenderInfo::MARKER_PLATE_REAR] = &plate;
    info->mMarkers[CarRenderInfo::MARKER_SPOILER] = &spoiler;
    SetPart(72, 2);
    info->PublishMarkers(&a);
    EXPECT_EQ(a.begun, 1);
    // The order counts too: the plate comes before the exhaust mounts. The spoiler has a marker,
    // but slot 91 holds no part.
    EXPECT_EQ(a.handed, (std::vector<uint32_t>{0x81, 0x61, 0x62})); // no spoiler part: no spoiler mount
    EXPECT_EQ(info->mExhaustTipCount, 2);
    a.enabled = false;
    // A value the publication could not arrive at with two mounts, so finding 9 afterwards proves
    // that the count was not written.
    info->mExhaustTipCount = 9;
    info->PublishMarkers(&a); // not in the front end: nothing
    EXPECT_EQ(info->mExhaustTipCount, 9);
    info->mFrontEndMode = 1;
    // In the front end the count is brought up to date even without an attachment system to hand
    // the markers to.
    info->PublishMarkers(nullptr);
    EXPECT_EQ(info->mExhaustTipCount, 2);
}

TEST_F(PartDrawing, FrontEndTipsTheAttachmentSystemCannotPlaceStayAtTheirMounts) {
    Give(72);
    const render::eMarker tips[3] = {Marker(0x61, 1, 0, 0), Marker(0x62, 2, 0, 0), Marker(0x63, 3, 0, 0)};
    for (int t = 0; t < 3; ++t)
        info->mMarkers[CarRenderInfo::MARKER_EXHAUST0 + t] = &tips[t];
    SetPart(72, 2);
    // Set by hand here; normally PublishMarkers counts the mounts, so it has to run before the
    // tips are drawn.
    info->mExhaustTipCount = 3;
    Attachments a;
    // Only the third tip has a placement. The second is refused by GetMountMatrix and falls back
    // to its mount, at 100 + 2 = 102.
    a.markers[0x63] = Translation(0, 0, 9.0f);
    info->RenderAttachedExhaustTips(&a, view, 0, nullptr, 0);
    ASSERT_EQ(recorder.log.size(), 2u);                      // the first tip is the exhaust model itself
    EXPECT_FLOAT_EQ(recorder.log[0].matrix.m[3][0], 102.0f); // unplaced: at its mount
    EXPECT_FLOAT_EQ(recorder.log[1].matrix.m[3][2], 9.0f);   // placed by the attachment
}

// The rows run in order on the same zone records, so what an earlier row copied stays until a
// later one overwrites it.
TEST_F(PartDrawing, WindTunnelRigFollowsTheMorphSelection) {
    std::vector<CarMorphZoneRecord> zones(41);
    zones[13].values[0] = 0.5f;
    zones[4].values[3] = 0.75f;
    struct Row {
        uint32_t active;
        int zone, slider, type;
    };
    // The selected zone and slider decide the type: in zone 4, slider 0 gives 103, slider 9 gives
    // 104 and slider 3 gives 107. 0x100 is not zero and still yields type 0, so the value is not
    // tested for being merely non-zero. This row comes last and leaves the rig off.
    const Row rows[] = {{1, 13, 0, 103}, {1, 4, 0, 103}, {1, 4, 9, 104}, {1, 4, 3, 107}, {0x100, 4, 3, 0}};
    for (const Row& r : rows) {
        SetWindTunnelActive(r.active);
        SetWindTunnelSelection(r.zone, r.slider);
        UpdateWindTunnel(zones.data());
        EXPECT_EQ(GetCarDrawSwitches().windTunnelType, r.type) << r.zone << " " << r.slider;
        if (r.zone == 13) {
            EXPECT_EQ(zones[29].values[0], 0.5f); // zone 13 is copied whole
        }
    }
    EXPECT_EQ(zones[29].values[0], 0.0f); // then slider 0 of zone 4
    // The 0.75 was put into value 3 of zone 4 and turns up as value 10 of zone 32, with the target
    // marked as changed.
    EXPECT_EQ(zones[32].values[10], 0.75f);
    EXPECT_EQ(zones[32].changed, 1);
    // The rig of the type's slot is drawn at LOD 0 whatever the LOD.
    Give(107);
    GetCarDrawSwitches().windTunnelType = 107;
    info->RenderWindTunnel(view, 0, nullptr);
    EXPECT_EQ(recorder.Count(Hash(107, 0)), 1);
    // Just below the lowest type the rows produce. It adds nothing, so the log still holds the one
    // record from before.
    GetCarDrawSwitches().windTunnelType = 102;
    info->RenderWindTunnel(view, 0, nullptr);
    EXPECT_EQ(recorder.log.size(), 1u);
}

// Builds emitter lists from two sources: the corners of the car's outline and the markers on the
// body solid.
TEST_F(PartDrawing, EmitterPositionsFromGeometryAndMarkers) {
    Give(8);
    render::eMarker markers[3] = {Marker(StringHash("BRAKELIGHT_LEFT"), -2, 0.6f, 0.8f),
                                  Marker(0x494ED280, 1, 2, 3), Marker(0x12345, 0, 0, 0)};
    eSolid solid{};
    solid.markerTable = markers;
    solid.markerCount = 3;
    models[0]->solid = &solid; // slot 8 at LOD 0
    info->mBodyModelHash = 0x77;
    // Four corners of four floats, with x and y first. The front position is the middle of the two
    // corners at x 2: (2, (1 - 1) / 2) = (2, 0).
    const float geometry[16] = {2, 1, 0, 0, 2, -1, 0, 0, -2, -1, 0, 0, -2, 1, 0, 0};
    info->BuildEmitterPositions(geometry);
    EXPECT_EQ(info->mEmittersBuilt, 1);
    const CarEmitterPosition* origin = info->mEmitterLists[0].first;
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->x, 0.0f);
    const CarEmitterPosition* front = info->mEmitterLists[1].first;
    ASSERT_NE(front, nullptr);
    EXPECT_FLOAT_EQ(front->x, 2.0f);
    EXPECT_FLOAT_EQ(front->y, 0.0f);
    const CarEmitterPosition* brake = info->mEmitterLists[22].first;
    ASSERT_NE(brake, nullptr);
    EXPECT_FLOAT_EQ(brake->y, 0.6f);
    // The position keeps the address of the solid's marker, so the marker table has to outlive the
    // emitter lists.
    EXPECT_EQ(brake->marker, &markers[0]);
    EXPECT_NE(info->mEmitterLists[27].first, nullptr);
    EXPECT_EQ(info->mEmitterLists[11].first, nullptr);
    info->ClearEmitterPositions(22);
    EXPECT_EQ(info->mEmitterLists[22].first, nullptr);
    // The solid and its markers are locals, and the model outlives them.
    models[0]->solid = nullptr;
}

} // namespace

namespace {

// Notes its placements and draws and submits nothing, so an empty recorder log means that the
// driver model was left out.
struct Character : CarDriverCharacter {
    std::vector<Matrix4> placed;
    int draws = 0;
    void SetWorldMatrix(const Matrix4& m) override { placed.push_back(m); }
    void Draw(const render::eView&) override { ++draws; }
};

// Slot 70 is drawn as a model only while no characters are set; once they are, they take its place
// at the same mount.
TEST_F(PartDrawing, DriversSitAtTheirMountRaisedWithTheRideHeight) {
    Give(70);
    const render::eMarker seat = Marker(0x91, 0.5f, 0.4f, 0.3f);
    info->mMarkers[CarRenderInfo::MARKER_DRIVER] = &seat;
    Draw(0);
    ASSERT_NE(recorder.Find(Hash(70, 0)), nullptr); // no characters: the model
    EXPECT_FLOAT_EQ(recorder.Find(Hash(70, 0))->matrix.m[3][0], 100.5f);

    Character first, second;
    info->mDrivers[0] = &first;
    info->mDrivers[1] = &second;
    info->mDriverHeight[0] = 10.0f; // inches at ride height 0 and 1
    info->mDriverHeight[1] = 20.0f;
    // Halfway between the two heights: 10 + (20 - 10) x 0.5 = 15 inches, or 0.381 in metres, on
    // top of the mount's 0.3.
    info->mRideHeight = 0.5f;
    recorder.log.clear();
    Draw(0);
    EXPECT_TRUE(recorder.log.empty()); // the characters draw themselves
    ASSERT_EQ(first.placed.size(), 1u);
    EXPECT_EQ(first.draws, 1);
    EXPECT_EQ(second.draws, 1);
    EXPECT_FLOAT_EQ(first.placed[0].m[3][2], 0.3f + 15.0f * 0.0254f);
    // 200 + 0.4: the second character uses the same mount on the same side and is not mirrored to
    // 199.6.
    EXPECT_FLOAT_EQ(second.placed[0].m[3][1], 200.4f);

    // The show-driver switch and the reflection pass leave the driver out.
    SetDriverVisible(false);
    Draw(0);
    EXPECT_EQ(first.draws, 1);
    // The switch is global and the fixture does not reset it. It also has to be on again here, or
    // the reflection check below would pass for the wrong reason.
    SetDriverVisible(true);
    GetCarDrawSwitches().reflectionPass = 1;
    Draw(0);
    EXPECT_EQ(first.draws, 1);
}

} // namespace

namespace {

// Exhaust parts whose attribute collections carry the 32-byte layout: word
// 5 set in one, clear in the other.
struct ExhaustLayouts {
    static constexpr uint32_t kClass = 0x5EED0001;
    // Kept as a member because the two collections are looked up in this vault; they must not be
    // used after it is gone.
    std::unique_ptr<Attrib::Test::LoadedVault> vault;
    const Attrib::Collection* withTips = nullptr;
    const Attrib::Collection* plain = nullptr;
    ExhaustLayouts() {
        Attrib::VaultWriter w("exhaustlayouts");
        w.AddClass(kClass, 32);
        w.AddCollection(kClass, 1);
        w.AddCollection(kClass, 2);
        // Word 5 of a layout of 4-byte words starts at byte 20, which lies within the 32 bytes
        // declared for the class.
        w.SetLayout(kClass, 1, 20, uint32_t(1));
        w.SetLayout(kClass, 2, 20, uint32_t(0));
        vault = std::make_unique<Attrib::Test::LoadedVault>("exhaustlayouts", w.Build());
        withTips = Attrib::FindCollection(kClass, 1);
        plain = Attrib::FindCollection(kClass, 2);
    }
};

// The slot's own model gives way only when the part has a collection, its kit and layout allow
// tips, and the body in slot 8 is shown. The tips themselves do not depend on the body.
TEST_F(PartDrawing, ExhaustSlotStandsAsideForTipsWhileTheBodyIsShown) {
    ExhaustLayouts layouts;
    ASSERT_NE(layouts.withTips, nullptr);
    Give(8);
    Give(72);
    const render::eMarker tip = Marker(0x61, -2, 0.5f, 0.3f);
    info->mMarkers[CarRenderInfo::MARKER_EXHAUST0] = &tip;
    struct Row {
        uint16_t kit;
        bool word5;
        bool bodyHidden;
        bool slotDrawn;
        int tips;
    };
    // Kit 11 with word 5 clear has no tips and keeps its model; with it set, one tip replaces the
    // model. Kit 3 gets its tip with the word clear. With the body hidden both appear, as the last
    // row shows.
    const Row rows[] = {
        {0, false, false, true, 0},  {11, false, false, true, 0}, {11, true, false, false, 1},
        {3, false, false, false, 1}, {3, false, true, true, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.kit << " " << r.word5 << " " << r.bodyHidden);
        ride.mParts[72] =
            CarPart{1, 0, CarPart::kNoAttributes, r.word5 ? layouts.withTips : layouts.plain, r.kit, 0, 0};
        // Written in every row, so that a body hidden by one row does not stay hidden in the next.
        info->SetPartHidden(8, r.bodyHidden);
        recorder.log.clear();
        Draw(0);
        EXPECT_EQ(recorder.Find(Hash(72, 0)) != nullptr, r.slotDrawn);
        recorder.log.clear();
        info->RenderExhaustTips(view, 0, 0, nullptr, 0);
        EXPECT_EQ(recorder.Count(Hash(72, 0)), r.tips);
    }
}

} // namespace

namespace {

// Accepts any service request, which is what lets the connection move from attached to ready
// during the update.
struct Served : Sim::Object {
    bool OnService(Sim::Connection*, Sim::Packet*) override { return true; }
};

TEST_F(PartDrawing, ServicedCarConnectionsBlinkWithTheirUpdate) {
    Give(8);
    Served source;
    const RenderConn::Pkt_Car_Open open(1, 0x4001, 2, nullptr, 0, 0, 0, nullptr);
    const Sim::ConnectionData data{&source, &open, 0};
    CarRenderConn car(data, open, 0);
    car.mRenderInfo = info.get();
    car.mState = VehicleRenderConn::kStateAttached;
    info->mBlinking = 1;
    info->mBlinkTimer = 0.0f;
    // Takes no connection, so it reaches the car through the set of live connections. One call
    // moves the state on and advances the timer from 0 to 0.02.
    VehicleRenderConn::UpdateAll(0.02f); // the blink timer runs with the update
    EXPECT_EQ(car.mState, VehicleRenderConn::kStateReady);
    EXPECT_FLOAT_EQ(info->mBlinkTimer, 0.02f);
    info->RenderPartPass(view, 0, 0, nullptr);
    EXPECT_EQ(recorder.Count(Hash(8, 0)), 0) << "hidden while the timer is positive";
    // The render information belongs to the fixture and must not be in the connection's hands when
    // its destructor runs.
    car.mRenderInfo = nullptr;
}

} // namespace

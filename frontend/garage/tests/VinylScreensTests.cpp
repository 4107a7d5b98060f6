#include "frontend/garage/VinylScreens.h"

#include "frontend/garage/FECustomizePaintStateManager.h"
#include "frontend/garage/FECustomizeStateManager.h"
#include "frontend/garage/VinylCatalogue.h"
#include "frontend/garage/tests/GarageFixture.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/common/tests/TestLanguageStrings.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "tools/mkdata/GaragePaintVinylSample.h"

#include "car/CarTypeDatabase.h"
#include "frontend/dal/EasterEggs.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Garage;

// Vinyl parts over a part database storage: each list is one vinyl's
// attributes.
struct VinylStorage {
    std::vector<int16_t> lists;
    std::vector<CarPartAttribute> records;
    CarPartAttributeStorage storage;
    std::vector<uint16_t> starts;
    // Adds a vinyl with these attributes; its list index.
    uint16_t Add(std::vector<std::pair<const char*, uint32_t>> attributes) {
        const uint16_t start = uint16_t(lists.size());
        lists.push_back(int16_t(attributes.size()));
        for (const auto& [name, value] : attributes) {
            lists.push_back(int16_t(records.size()));
            records.push_back({StringHash(name), value});
        }
        starts.push_back(start);
        return start;
    }
    void Install() {
        storage = {
            lists.data(), uint32_t(lists.size()), records.data(), uint32_t(records.size()), nullptr, 0};
        InstallCarPartAttributeStorage(&storage);
    }
    ~VinylStorage() { InstallCarPartAttributeStorage(nullptr); }
    static CarPart Part(uint16_t list, uint16_t kit = 0) { return CarPart{1, 0, list, nullptr, kit, 0, 0}; }
};

// The group rules: fixed shapes, groups without colour editing, the groups
// that are not customisable; the channel count ends at the first 0 or -1.
TEST(VinylRules, GroupRulesAndChannels) {
    struct Row {
        uint32_t group;
        int channels;
        bool fixed, colours, customisable;
    };
    const Row rows[] = {
        {0x5163684D, 1, true, false, true},   {0x7DD91A41, 1, true, true, true},
        {0xBDF0E6D0, 0, true, false, true},   {0x38F2BE1E, 2, false, false, false},
        {0x37BC5DC1, 0, false, false, false}, {0x37BC5DC1, 1, false, true, true},
        {0x12345678, 0, false, false, true},  {0x12345678, 4, false, true, true},
    };
    VinylStorage db;
    for (const Row& r : rows) {
        std::vector<std::pair<const char*, uint32_t>> a = {{"GROUPLANGUAGEHASH", r.group}};
        static const char* kNames[4] = {"COLOR0LANGUAGEHASH", "COLOR1LANGUAGEHASH", "COLOR2LANGUAGEHASH",
                                        "COLOR3LANGUAGEHASH"};
        for (int c = 0; c < r.channels; ++c)
            a.push_back({kNames[c], 0x100u + uint32_t(c)});
        db.Add(a);
    }
    // A -1 name ends the channels; so does a gap.
    const uint16_t ended = db.Add({{"COLOR0LANGUAGEHASH", 7},
                                   {"COLOR1LANGUAGEHASH", 0xFFFFFFFFu},
                                   {"COLOR2LANGUAGEHASH", 9},
                                   {"COLOR0ID", 0x0000FF00u}});
    db.Install();
    for (size_t i = 0; i < std::size(rows); ++i) {
        const CarPart v = VinylStorage::Part(db.starts[i]);
        SCOPED_TRACE(i);
        EXPECT_EQ(GetVinylColourCount(v), rows[i].channels);
        EXPECT_EQ(IsFixedShapeVinyl(v), rows[i].fixed);
        EXPECT_EQ(HasEditableColours(v), rows[i].colours);
        EXPECT_EQ(IsCustomisableVinyl(v), rows[i].customisable);
    }
    const CarPart v = VinylStorage::Part(ended);
    EXPECT_EQ(GetVinylColourCount(v), 1);
    EXPECT_EQ(GetVinylChannelNameKey(v, 0), 7u);
    EXPECT_EQ(GetVinylChannelNameKey(v, 1), 0u);
    // "COLOR0ID" packs red low: 0x00FF00 is pure green.
    float hsv[3] = {};
    ASSERT_TRUE(GetVinylDefaultColour(v, 0, hsv));
    EXPECT_NEAR(hsv[0], 1.0f / 3.0f, 1e-6);
    EXPECT_FLOAT_EQ(hsv[1], 1.0f);
    EXPECT_FLOAT_EQ(hsv[2], 1.0f);
    EXPECT_FALSE(GetVinylDefaultColour(v, 1, hsv));
    EXPECT_FALSE(GetVinylDefaultColour(v, 7, hsv));
}

// The vinyls behind an entered code stay shut until it is active; others
// are always open; categories outside 0-39 are none.
TEST(VinylRules, UnlockCodesAndCategories) {
    VinylStorage db;
    const uint16_t coded = db.Add({{"VINYLLANGUAGEHASH", 0x1C813B75}, {"CATEGORY", 39}});
    const uint16_t open = db.Add({{"VINYLLANGUAGEHASH", 0x42}, {"CATEGORY", 40}});
    db.Install();
    EasterEggs& eggs = EasterEggs::Get();
    eggs.SetCodeActive(3, false);
    EXPECT_FALSE(IsVinylUnlocked(VinylStorage::Part(coded)));
    eggs.SetCodeActive(3, true);
    EXPECT_EQ(IsVinylUnlocked(VinylStorage::Part(coded)), eggs.IsCodeActive(3));
    eggs.SetCodeActive(3, false);
    EXPECT_TRUE(IsVinylUnlocked(VinylStorage::Part(open)));
    EXPECT_EQ(GetVinylCategory(VinylStorage::Part(coded)), 39);
    EXPECT_EQ(GetVinylCategory(VinylStorage::Part(open)), -1);
}

// The car type's default placements from "default_<car type>": a request
// past the list fails and changes nothing; the vinyl's size factor scales
// the sizes within 1..255, and an aspect-locked height keeps its ratio.
class DefaultPlacements : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cars.Loaded());
        const CarTypeInfo* info = CarTypeDatabase::FindCarTypeInfo(CarTest::kCarType);
        ASSERT_NE(info, nullptr);
        std::string name = "default_" + std::string(info->mBaseName, strnlen(info->mBaseName, 16));
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        Attrib::VaultWriter w("placements");
        w.AddClass(kCustomizationClassKey, 0);
        w.Define(kCustomizationClassKey, kDefaultPlacementsKey, Attrib::StringToKey("DefaultVinylPlacement"),
                 sizeof(DefaultPlacementRecord), true);
        w.AddCollection(kCustomizationClassKey, Attrib::StringToKey(name.c_str()));
        DefaultPlacementRecord records[2] = {{0xAAAA, {10, 0, 0xF6, 0xFF, 7, 100, 50, 0}},
                                             {0xBBBB, {0, 0, 0, 0, 0, 200, 24, 1}}};
        w.SetArray(kCustomizationClassKey, Attrib::StringToKey(name.c_str()), kDefaultPlacementsKey,
                   sizeof(records[0]), 2, records);
        placements = std::make_unique<Attrib::Test::LoadedVault>("placements", w.Build());
    }
    CarTest::World cars;
    std::unique_ptr<Attrib::Test::LoadedVault> placements;
};

TEST_F(DefaultPlacements, CountKeysScaleAndRefusal) {
    VinylStorage db;
    const uint16_t doubled = db.Add({{"SIZEFACTOR", 0x40000000u}}); // 2.0f
    db.Install();
    const uint32_t car = CarTest::kCarType;
    EXPECT_EQ(GetDefaultPlacementCount(car), 2);
    EXPECT_EQ(GetDefaultPlacementKey(car, 1), 0xBBBBu);
    EXPECT_EQ(GetDefaultPlacementKey(car, 2), 0u);
    EXPECT_EQ(GetDefaultPlacementKey(car, -1), 0u);
    EXPECT_EQ(GetDefaultPlacementCount(StringHash("NO_SUCH_CAR")), 0);

    const CarPart plain = VinylStorage::Part(0xFFFF);
    VinylSelectablePart layer(0, &plain, 0);
    ASSERT_TRUE(SetDefaultPlacement(&layer, 0, car));
    PackedPlacement p;
    std::memcpy(p.mBytes, layer.mPlacement, 8);
    EXPECT_EQ(p.GetX(), 10);
    EXPECT_EQ(p.GetY(), -10);
    EXPECT_EQ(p.GetWidth(), 100);
    EXPECT_EQ(p.GetHeight(), 50);
    const std::vector<uint8_t> before(layer.mPlacement, layer.mPlacement + 8);
    EXPECT_FALSE(SetDefaultPlacement(&layer, 2, car));
    EXPECT_EQ(std::vector<uint8_t>(layer.mPlacement, layer.mPlacement + 8), before);

    const CarPart big = VinylStorage::Part(doubled);
    VinylSelectablePart scaled(0, &big, 0);
    ASSERT_TRUE(SetDefaultPlacement(&scaled, 0, car));
    EXPECT_EQ(scaled.mPlacement[5], 200);
    EXPECT_EQ(scaled.mPlacement[6], 100);
    ASSERT_TRUE(SetDefaultPlacement(&scaled, 1, car)); // aspect-locked: the ratio stays
    EXPECT_EQ(scaled.mPlacement[5], 255);
    EXPECT_EQ(scaled.mPlacement[6], 24);
}

// The vinyl screens over the sample's packages, with a recording output.
class RecordingOutput final : public GarageFlowOutput {
public:
    void ShowDialog(const GarageDialog& d) override { dialogs.push_back(d); }
    void PlaySound(int type) override { sounds.push_back(type); }
    void PlayNamedSound(const char* name) override { named.push_back(name); }
    std::vector<GarageDialog> dialogs;
    std::vector<int> sounds;
    std::vector<std::string> named;
};

class VinylScreens : public GarageTest::GarageCar {
protected:
    void SetUp() override {
        GarageCar::SetUp();
        EventSys::InitQueues();
        records.images["FeVinylsLayerList.fng"] = SampleData::VinylLayerListPackage();
        records.images["FeVinylModify.fng"] = SampleData::VinylModifyPackage();
        cFEng::CreateFEng();
        for (const char* p : {"FeVinylsLayerList.fng", "FeVinylModify.fng"})
            cFEng::Get()->PushPackage(p, 0);
        cFEng::Get()->UpdateEngineNow();
        CustomizeSession::Get().Begin(handle, 0);
    }
    void TearDown() override {
        layers.reset();
        transform.reset();
        FeVinylTransform::SetCameraAngleForTest(nullptr);
        cFEng::DestroyFEng();
        EventSys::InitQueues();
        ShoppingCart::Get().Clear();
        GarageCar::TearDown();
    }
    ScreenConstructorData Data(const char* p) {
        return ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0};
    }
    // n layers of distinct parts (kits 1..n) as pending edits.
    void AddLayers(int n) {
        for (int layer = 0; layer < n; ++layer)
            CustomizeSession::Get().AddVinylCommand(new EditLayerCommand(
                VinylSelectablePart(layer, Part(GarageTest::kHoods, uint16_t(layer + 1)), 0)));
    }
    int LayerKit(int layer) {
        std::unique_ptr<VinylSelectablePart> part(CustomizeSession::Get().GetPreviewVinylPart(layer, 0));
        return part != nullptr && part->mVinylPresent ? part->mVinyl.mKitNumber : -1;
    }
    void Send(MenuScreen& screen, uint32_t message) {
        screen.NotificationMessage(message, nullptr, 0, nullptr);
    }

    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    flowtest::Strings strings{{{0x0F49B873, "LAYER {0:d}"}}};
    RecordingOutput output;
    GarageFlowOutputService::Scoped outputInstalled{output};
    std::unique_ptr<FeLayerManagement> layers;
    std::unique_ptr<FeVinylTransform> transform;
};

// The list: the add row, then the layers from the top one down; the top
// layer cannot move up nor the bottom one down (refusal sounds, nothing
// queued); a move is a command that the preview replays; a delete too.
TEST_F(VinylScreens, TheLayerListMovesAndDeletesLayers) {
    layers = std::make_unique<FeVinylLayerManagement>(Data("FeVinylsLayerList.fng"));
    layers->Refill(0, -1);
    EXPECT_TRUE(layers->IsEmpty());
    EXPECT_EQ(layers->Items(), std::vector<int>{kAddLayerItem});
    AddLayers(3);
    layers->Refill(0, 1);
    EXPECT_EQ(layers->Items(), (std::vector<int>{kAddLayerItem, 2, 1, 0}));
    EXPECT_EQ(layers->GetSelectedLayer(), 2);
    const size_t commands = CustomizeSession::Get().GetVinylCommands().size();
    Send(*layers, FEStateMessages::kLeftTriggerPressed); // the top layer up
    EXPECT_EQ(output.sounds.back(), 28);
    layers->Refill(0, 3);
    Send(*layers, FEStateMessages::kRightTriggerPressed); // the bottom layer down
    EXPECT_EQ(output.sounds.back(), 29);
    EXPECT_EQ(CustomizeSession::Get().GetVinylCommands().size(), commands);

    // The bottom layer (kit 1) up: it swaps with layer 1 and stays selected.
    Send(*layers, FEStateMessages::kLeftTriggerPressed);
    EXPECT_EQ(output.sounds.back(), 13);
    EXPECT_EQ(LayerKit(0), 2);
    EXPECT_EQ(LayerKit(1), 1);
    EXPECT_EQ(layers->GetSelectedLayer(), 1);
    Send(*layers, FEStateMessages::kRightTriggerPressed); // and back down
    EXPECT_EQ(output.sounds.back(), 14);
    EXPECT_EQ(LayerKit(0), 1);
    EXPECT_EQ(layers->GetSelectedLayer(), 0);

    layers->DeleteSelected();
    EXPECT_EQ(LayerKit(0), 2);
    EXPECT_EQ(CustomizeSession::Get().GetPreviewVinylLayerCount(0), 2);
    EXPECT_EQ(layers->GetSelectedLayer(), 0); // the selection was lowered
    EXPECT_EQ(layers->Items().size(), 3u);
}

// The catalogue of the test car: its one vinyl in category 0, previewed as
// the layer; with a single vinyl left and right only refuse; the decal list
// is empty.
TEST_F(VinylScreens, TheCatalogueOffersTheCarsVinyls) {
    FeVinylSelection selection(Data("FeVinylSelect.fng"));
    selection.Fill(0, 0);
    ASSERT_EQ(selection.GetCategoryCount(), 1);
    EXPECT_EQ(selection.GetCategory(), 0);
    ASSERT_NE(selection.Current(), nullptr);
    const ISelectablePart* top = CustomizeSession::Get().GetTopPreview(0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetKey(), kVinylKey);
    Send(selection, FEStateMessages::kLeft);
    EXPECT_EQ(output.sounds.back(), 22);
    Send(selection, FEStateMessages::kRight);
    EXPECT_EQ(output.sounds.back(), 23);
    const size_t sounds = output.sounds.size();
    Send(selection, FEStateMessages::kButtonPressedFirst); // no placements for this car
    EXPECT_EQ(output.sounds.size(), sounds);
    selection.Fill(0, 1);
    EXPECT_EQ(selection.GetCategoryCount(), 0);
    EXPECT_EQ(selection.Current(), nullptr);
}

// The editor: a fixed-shape vinyl has three modes and scales uniformly; a
// quarter-turned layer swaps width and height; the camera view turns the
// arrows; after the commit delay one preview follows.
TEST_F(VinylScreens, ThePlacementEditorStepsByModeAndView) {
    VinylStorage db;
    const uint16_t fixedShape = db.Add({{"GROUPLANGUAGEHASH", 0x5163684D}, {"MIRROR", 1}});
    const uint16_t free = db.Add({{"GROUPLANGUAGEHASH", 0x1234}});
    db.Install();
    transform = std::make_unique<FeVinylTransform>(Data("FeVinylModify.fng"));
    float angle = 0.0f; // view 3
    FeVinylTransform::SetCameraAngleForTest(&angle);

    const CarPart fixedPart = VinylStorage::Part(fixedShape);
    VinylSelectablePart layer(0, &fixedPart, 0);
    transform->SetLayer(&layer, false);
    EXPECT_EQ(transform->GetModeCount(), 3);
    for (int i = 0; i < 3; ++i)
        Send(*transform, FEStateMessages::kRightTriggerPressed);
    EXPECT_EQ(transform->GetMode(), 0);
    Send(*transform, FEStateMessages::kLeftTriggerPressed);
    EXPECT_EQ(transform->GetMode(), 2);
    transform->ToggleMirror();
    EXPECT_EQ(layer.mMirror, 1);

    // Mode 1 (size) in view 3: up is the height step, which for a fixed
    // shape is the uniform one.
    Send(*transform, FEStateMessages::kRightTriggerPressed);
    Send(*transform, FEStateMessages::kRightTriggerPressed);
    ASSERT_EQ(transform->GetMode(), 1);
    Send(*transform, FEStateMessages::kDown);
    EXPECT_EQ(layer.mPlacement[5], 254);
    EXPECT_TRUE(layer.mPlacement[7] & 1);
    EXPECT_EQ(output.named.back(), "SOUND_MODIFY_VINYL");
    EXPECT_TRUE(transform->IsEditing());
    EXPECT_EQ(Record().GetVinylEditMark(), 1) << "the car knows a layer is being moved";

    const CarPart freePart = VinylStorage::Part(free);
    VinylSelectablePart turned(0, &freePart, 0);
    turned.mPlacement[4] = 64; // a quarter turn
    transform->SetLayer(&turned, false);
    transform->ToggleMirror(); // no "MIRROR" and no decal: stays off
    EXPECT_EQ(turned.mMirror, 0);
    EXPECT_EQ(transform->GetModeCount(), 4);
    Send(*transform, FEStateMessages::kRightTriggerPressed); // mode 1
    angle = 180.0f;                                          // view 0: up is type 5
    Send(*transform, FEStateMessages::kUp);
    EXPECT_EQ(turned.mPlacement[5], 255); // the width byte is untouched
    EXPECT_EQ(turned.mPlacement[6], 255); // (saturated) height changed instead
    Send(*transform, FEStateMessages::kDown);
    EXPECT_EQ(turned.mPlacement[6], 254);
    EXPECT_EQ(turned.mPlacement[5], 255);

    // Mode 0 in view 0: right moves along y; in view 3 it moves along x.
    Send(*transform, FEStateMessages::kLeftTriggerPressed);
    Send(*transform, FEStateMessages::kRight);
    PackedPlacement p;
    std::memcpy(p.mBytes, turned.mPlacement, 8);
    EXPECT_EQ(p.GetY(), 1);
    angle = 0.0f;
    Send(*transform, FEStateMessages::kRight);
    std::memcpy(p.mBytes, turned.mPlacement, 8);
    EXPECT_EQ(p.GetX(), 1);

    // The commit delay: ticks before it keep editing, one after ends it
    // and clears the car's mark.
    ASSERT_TRUE(transform->IsEditing());
    Send(*transform, FEStateMessages::kTick);
    EXPECT_TRUE(transform->IsEditing());
    EXPECT_EQ(Record().GetVinylEditMark(), 1);
    RealTimeTicks += uint32_t(4000.0f * (transform->Tunables().mCommitDelay + 0.5f));
    Send(*transform, FEStateMessages::kTick);
    EXPECT_FALSE(transform->IsEditing());
    EXPECT_EQ(Record().GetVinylEditMark(), 0);

    // A layer destroyed while it is being moved ends the move.
    {
        VinylSelectablePart moved(0, &freePart, 0);
        transform->SetLayer(&moved, false);
        Send(*transform, FEStateMessages::kUp);
        EXPECT_EQ(Record().GetVinylEditMark(), 1);
    }
    EXPECT_EQ(Record().GetVinylEditMark(), 0);
    EXPECT_FALSE(transform->IsEditing());
    Send(*transform, FEStateMessages::kUp); // no layer: nothing to move
    EXPECT_EQ(Record().GetVinylEditMark(), 0);

    // The editor closed within the commit delay of a step: the layer is no
    // longer being moved (the mark is saved with the car).
    transform->SetLayer(&layer, false);
    Send(*transform, FEStateMessages::kUp);
    EXPECT_EQ(Record().GetVinylEditMark(), 1);
    transform.reset();
    EXPECT_EQ(Record().GetVinylEditMark(), 0);
}

// The paint flow: its state types, accept into the cart, back at once
// without a commit, and the discard question after one.
class PaintFlow : public GarageTest::GarageCar {
protected:
    class Parent final : public FEStateManager {
    public:
        Parent() : FEStateManager(nullptr) {}
        void Start() override {}
    };
    void SetUp() override {
        GarageCar::SetUp();
        CustomizeSession::Get().Begin(handle, 0);
    }
    void TearDown() override {
        ShoppingCart::Get().Clear();
        GarageCar::TearDown();
    }
    RecordingOutput output;
    GarageFlowOutputService::Scoped outputInstalled{output};
    Parent parent;
};

TEST_F(PaintFlow, AcceptBuysTheGroupBackAsksAfterACommit) {
    for (int entry = 0; entry < 3; ++entry) {
        FECustomizePaintStateManager m(&parent, entry, handle);
        m.SetSubState(entry);
        for (int type = 18; type <= 22; ++type)
            EXPECT_EQ(m.IsStateType(type), type == 19 + entry) << entry << " " << type;
    }
    CustomizeSession& session = CustomizeSession::Get();
    {
        FECustomizePaintStateManager m(&parent, 0, handle);
        GroupSelectablePart group(kBodyPaintGroupKey);
        session.PushPreview(group.Clone(), 0);
        m.OnAccept();
        ASSERT_EQ(ShoppingCart::Get().Items().size(), 1u);
        EXPECT_EQ(ShoppingCart::Get().Items()[0]->mPart->GetKey(), kBodyPaintGroupKey);
        EXPECT_EQ(session.GetPreviewCount(0), 0);
        EXPECT_EQ(output.named.back(), "SOUND_CUST_PAINT_INSTALL");
        EXPECT_EQ(m.GetResult(), 1);
    }
    {
        FECustomizePaintStateManager m(&parent, 0, handle);
        session.PushPreview(GroupSelectablePart(kBodyPaintGroupKey).Clone(), 0);
        m.OnBack(); // nothing committed: leaves at once, the preview dropped
        EXPECT_TRUE(output.dialogs.empty());
        EXPECT_EQ(m.GetSubState(), 5);
        EXPECT_EQ(session.GetPreviewCount(0), 0);
        EXPECT_EQ(output.sounds.back(), 2);
    }
    {
        FECustomizePaintStateManager m(&parent, 2, handle);
        m.SetSubState(2);
        m.OnActivate();
        m.OnButtonPressed5(); // window paint: no commit
        m.OnBack();
        EXPECT_EQ(m.GetSubState(), 5);
    }
    {
        FECustomizePaintStateManager m(&parent, 0, handle);
        m.SetSubState(0);
        m.OnButtonPressed5();
        EXPECT_TRUE(m.ChangesMade());
        EXPECT_EQ(output.sounds.back(), 12);
        m.OnBack();
        ASSERT_EQ(output.dialogs.size(), 1u);
        EXPECT_EQ(output.dialogs[0].mText, kDiscardPaintText);
        EXPECT_EQ(m.GetSubState(), 4);
        m.OnButtonSelected(FEDialogScreen::kNormalSet[0]); // keep painting
        EXPECT_EQ(m.GetSubState(), 0);
        m.OnBack();
        m.OnButtonSelected(FEDialogScreen::kNormalSet[1]); // discard
        EXPECT_EQ(m.GetSubState(), 5);
    }
}

} // namespace

namespace {

using namespace Garage;

// The paint screens over the sample's paint package and the test car's two
// swatches.
class PaintScreens : public GarageTest::GarageCar {
protected:
    void SetUp() override {
        GarageCar::SetUp();
        EventSys::InitQueues();
        records.images["FePaint.fng"] = SampleData::PaintPackage();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage("FePaint.fng", 0);
        cFEng::Get()->UpdateEngineNow();
        CustomizeSession::Get().Begin(handle, 0);
    }
    void TearDown() override {
        cFEng::DestroyFEng();
        EventSys::InitQueues();
        ShoppingCart::Get().Clear();
        GarageCar::TearDown();
    }
    ScreenConstructorData Data() {
        return ScreenConstructorData{"FePaint.fng", cFEng::Get()->FindPackage("FePaint.fng"), 0};
    }
    void Send(MenuScreen& screen, uint32_t message) {
        screen.NotificationMessage(message, nullptr, 0, nullptr);
    }
    const GroupSelectablePart* TopGroup() {
        const ISelectablePart* top = CustomizeSession::Get().GetTopPreview(0);
        return top != nullptr && top->GetKey() == kBodyPaintGroupKey
                   ? static_cast<const GroupSelectablePart*>(top)
                   : nullptr;
    }

    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
};

// The chooser paints the body target into the body paint group; stepping
// to the next target without a commit takes the body's colour back off the
// car, and after a commit the committed group comes back.
TEST_F(PaintScreens, SwitchingTargetTakesAnUncommittedColourBack) {
    FECustomizePaint paint(Data(), kCarSlotBodyPaintSwatch, GetCarSlotIDFromName("BODY_PAINT_GROUP"));
    ASSERT_GE(paint.Targets().GetCount(), 2);
    EXPECT_EQ(paint.GetTargetKey(), kTargetBody);
    EXPECT_EQ(paint.Swatches().GetCount(), 2);
    ASSERT_NE(TopGroup(), nullptr);
    EXPECT_NE(TopGroup()->FindMember(kCarSlotBodyPaintSwatch), nullptr);
    EXPECT_FALSE(paint.IsCommitted());

    // Into the bar, the second swatch, back to the grid: the body shows it.
    for (int i = 0; i < 9 && !paint.Model().IsBarMode(); ++i)
        Send(paint, FEStateMessages::kUp);
    ASSERT_TRUE(paint.Model().IsBarMode());
    Send(paint, FEStateMessages::kUp); // again: a sound only
    EXPECT_TRUE(paint.Model().IsBarMode());
    Send(paint, FEStateMessages::kRight);
    EXPECT_EQ(paint.Model().HueBar().GetInt(), 1);
    Send(paint, FEStateMessages::kDown);
    PaintRecord shown;
    ASSERT_TRUE(TopGroup()->FindMember(kCarSlotBodyPaintSwatch)->GetPaintRecord(&shown));
    EXPECT_TRUE(IsSamePaintPart(shown.mSwatch, *paint.Swatches().GetPart(1)));

    // The next target without a commit: the body's member goes.
    paint.SwitchTarget(+1);
    EXPECT_NE(paint.GetTargetKey(), kTargetBody);
    ASSERT_NE(TopGroup(), nullptr);
    EXPECT_EQ(TopGroup()->FindMember(kCarSlotBodyPaintSwatch), nullptr);

    // Back to the body, a colour committed, then away: it stays.
    paint.SwitchTarget(-1);
    EXPECT_EQ(paint.GetTargetKey(), kTargetBody);
    Send(paint, FEStateMessages::kRight);
    paint.Commit();
    paint.SwitchTarget(+1);
    ASSERT_NE(TopGroup(), nullptr);
    EXPECT_NE(TopGroup()->FindMember(kCarSlotBodyPaintSwatch), nullptr);
}

// The bar wraps at both ends; a grid step that cannot move is swallowed.
TEST_F(PaintScreens, TheHueBarWrapsAndTheGridFilterHoldsStillSteps) {
    FeVisualPaint visual(Data(), kCarSlotBodyPaintSwatch, GetCarSlotIDFromName("BODY_PAINT_GROUP"));
    visual.Model().SetBarMode(true);
    visual.Model().HueBar().SetValue(89.0f);
    Send(visual, FEStateMessages::kRight);
    EXPECT_EQ(visual.Model().HueBar().GetInt(), 0);
    Send(visual, FEStateMessages::kLeft);
    EXPECT_EQ(visual.Model().HueBar().GetInt(), 89);
    visual.Model().SetBarMode(false);
    visual.Model().SetCell(0);
    Send(visual, FEStateMessages::kLeft); // the left edge: no move
    EXPECT_EQ(visual.Model().GetCell(), 0);
    EXPECT_FALSE(visual.Model().Filter(FEStateMessages::kLeft));
    visual.Model().HueBar().SetValue(0.0f);
    Send(visual, FEStateMessages::kRight);
    EXPECT_EQ(visual.Model().GetCell(), 1);
    // The visual screen previews the paint on its own.
    const ISelectablePart* top = CustomizeSession::Get().GetTopPreview(0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetSlot(), kCarSlotBodyPaintSwatch);
}

// The vinyl's colour chooser: its channels are the toggle; a colour change
// writes the channel's entry, a channel change first shows the new channel.
TEST_F(PaintScreens, TheVinylChooserColoursTheChosenChannel) {
    VinylStorage db;
    const uint16_t two =
        db.Add({{"COLOR0LANGUAGEHASH", 0x10}, {"COLOR1LANGUAGEHASH", 0x11}, {"COLOR1ID", 0xFF}});
    db.Install();
    const CarPart part = VinylStorage::Part(two);
    VinylSelectablePart vinyl(0, &part, 0);
    FeVinylColourChooser chooser(Data());
    chooser.SetVinyl(&vinyl, false);
    EXPECT_EQ(chooser.Model().Finish().GetCount(), 2);
    EXPECT_EQ(chooser.GetChannel(), 0);
    Send(chooser, FEStateMessages::kRight);
    EXPECT_TRUE(vinyl.mColours[0].mSwatch.IsPresent());
    EXPECT_EQ(vinyl.mColours[0].mSaturation, 1);
    EXPECT_FALSE(vinyl.mColours[1].mSwatch.IsPresent());
    Send(chooser, FEStateMessages::kRightTriggerPressed); // channel 1: shown, not written
    EXPECT_EQ(chooser.GetChannel(), 1);
    EXPECT_FALSE(vinyl.mColours[1].mSwatch.IsPresent());
    Send(chooser, FEStateMessages::kRight);
    EXPECT_TRUE(vinyl.mColours[1].mSwatch.IsPresent());
}

// The rim paint's third panel is all the spokes, a step back from the
// front spokes; committing there leaves the all-spokes group alone on the
// preview stack (what was under it goes) and ends the all-spokes edit.
TEST_F(PaintScreens, CommittingAllTheSpokesLeavesTheirGroupAloneOnThePreview) {
    FECustomizePaint rims(Data(), GetCarSlotIDFromName("WHEEL_PAINT_SWATCH"),
                          GetCarSlotIDFromName("WHEEL_PAINT_GROUP"));
    ASSERT_EQ(rims.Targets().GetCount(), 3);
    EXPECT_EQ(rims.GetTargetKey(), kTargetSpokesFront);
    rims.SwitchTarget(-1);
    ASSERT_EQ(rims.GetTargetKey(), kTargetSpokesAll);

    CustomizeSession& session = CustomizeSession::Get();
    session.ClearPreview(0);
    session.PushPreview(GroupSelectablePart(kBodyPaintGroupKey).Clone(), 0);
    session.AppendPreview(GroupSelectablePart(kBodyPaintGroupKey).Clone(), 0);
    session.AppendPreview(GroupSelectablePart(kSpokePaintGroupKey).Clone(), 0);
    rims.SetAllSpokesFlag(true);
    flowtest::Parent parent;
    FECustomizePaintStateManager flow(&parent, 1, handle);
    flow.SetSubState(1);
    flow.OnButtonPressed5();
    ASSERT_EQ(session.GetPreviewCount(0), 1);
    EXPECT_EQ(session.GetTopPreview(0)->GetKey(), kSpokePaintGroupKey);
    EXPECT_FALSE(rims.IsAllSpokes());
    EXPECT_TRUE(rims.IsCommitted());
    EXPECT_TRUE(flow.ChangesMade());
}

// A car without window tints offers an empty ribbon and selects nothing.
TEST_F(PaintScreens, AWindowTintRibbonWithoutTintsIsEmpty) {
    FeVisualWindowTint tints(ScreenConstructorData{"FeVisualWindowTint.fng", nullptr, 0});
    EXPECT_EQ(tints.GetOptionCount(), 0);
    EXPECT_EQ(tints.GetSelectedIndex(), -1);
}

} // namespace

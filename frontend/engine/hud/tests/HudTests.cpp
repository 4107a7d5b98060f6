/*
 * Checks the HUD as a whole: which type is chosen, how its package and texture pack load, which
 * widgets its masks let through, and how it is torn down. The Hud fixture installs recording
 * doubles, then each test makes a HUD, changes the data values and calls the HUD's steps directly
 * or through Update. The race mask comes from the race's values, and the visible mask narrows it
 * by textures and the car's state. Loads finish only when pumped, so Make pumps before it hands
 * the HUD over. The last part drives a LocalPlayer with a counting maker in place of real HUDs.
 */
#include "frontend/engine/hud/FEngHud.h"
#include "frontend/engine/hud/HudServices.h"
#include "frontend/engine/hud/tests/HudTestDoubles.h"

#include "core/Hash.h"
#include "files/ResourceFile.h"
#include "frontend/dal/DALInterface.h"
#include "frontend/dal/DALOptionsRecord.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"
#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/main/StartupOptions.h"
#include "game/sim/LocalPlayer.h"
#include "game/sim/SimSystem.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "input/ActionID.h"
#include "input/ActionQueue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace fetest;
using namespace hudtest;

// The shift is done in 64 bits because the masks are 64 bits wide; a plain int would overflow from
// slot 31 on.
constexpr uint64_t Bit(int slot) {
    return uint64_t(1) << slot;
}
// The slots that the started races below have in common; each expected mask adds or removes bits
// from this set.
constexpr uint64_t kBase = Bit(0) | Bit(1) | Bit(5) | Bit(8) | Bit(9) | Bit(10) | Bit(11) | Bit(12) |
                           Bit(14) | Bit(16) | Bit(17) | Bit(18) | Bit(19) | Bit(21) | Bit(23);

// Feeds the main group's scaling and records what is still alive when the HUD waits for the
// renderer.
class RecordingServices final : public HudServices {
public:
    bool GetViewShakeMagnitude(int, float* out) override {
        // A negative shake stands for a view without a magnitude: the call fails and leaves out
        // untouched.
        if (shake < 0.0f) return false;
        *out = shake;
        return true;
    }
    bool GetCameraOffsetMagnitude(int, float* out) override {
        *out = offset;
        return true;
    }
    void WaitForRenderThread() override {
        // The widgets are still there while the renderer finishes its frame.
        widgetsAtWait = hud != nullptr && hud->GetWidget(HudSlots::kCountdown) != nullptr;
        ++waits;
    }
    float shake = -1.0f;
    float offset = 0.0f;
    const FEngHud* hud = nullptr;
    bool widgetsAtWait = false;
    int waits = 0;
};

// Services the queued loads until none is pending. The limit of 100 rounds lets a load that never
// completes fail the test's checks instead of hanging the run.
void Pump() {
    for (int i = 0; i < 100 && HasPendingResourceLoads(); ++i)
        ServiceResourceLoading();
}

// Builds the front end, the race status and the doubles around one HUD. Tests change values or
// status before Make when the HUD must see the change while it is created.
class Hud : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        // The package images must be in the records before a HUD is made, since its package is
        // found there by name.
        for (const char* name :
             {"HUD_SingleRace.fng", "HUD_SingleRaceDrag.fng", "HUD_Player1.fng", "HUD_Player2.fng"})
            records.images[name] = FEWriters::HudPackageImage(name);
        cFEng::CreateFEng();
        race = std::make_unique<GRaceParameters>(0x5AAA0001u, &record);
        record = RaceRecord{};
        record.raceType = 0; // a grip race
        status = GRaceStatus::CreateInstance();
        status->SetRaceParameters(race.get());
        status->SetRaceActive(false);
        SetRaceValues(values);
    }
    // The HUD is released first, while the race status and the front end it works with still
    // exist. The pump after that finishes what the teardown queued, and the startup options and
    // event queues are reset because they are global and would reach the next test.
    void TearDown() override {
        hud.reset();
        GRaceStatus::DestroyInstance();
        cFEng::DestroyFEng();
        Pump();
        ResetStartupOptions();
        EventSys::InitQueues();
    }
    // The HUD is reference counted, so the smart pointer gives back its reference instead of
    // deleting the object.
    struct Deleter {
        void operator()(FEngHud* h) const { h->Release(); }
    };
    // On a second call the new HUD is created before the old one is released, because the argument
    // is evaluated before reset runs. Call hud.reset() first if the two must not overlap.
    FEngHud* Make(int type, int number = 0) {
        hud.reset(CreateHud(type, &player, number));
        Pump();
        return hud.get();
    }
    FEObject* Object(const char* package, const char* name) {
        return FEngFindObject(package, FEHashUpper(name));
    }

    // Each double is declared before the Scoped object that installs it, so on destruction the
    // double is uninstalled before it goes away.
    ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    HudValues values;
    ScopedScreenDataAccess valuesInstalled{values};
    RecordingServices services;
    HudServicesService::Scoped servicesInstalled{services};
    RaceRecord record{};
    std::unique_ptr<GRaceParameters> race;
    GRaceStatus* status = nullptr;
    TestPlayer player;
    std::unique_ptr<FEngHud, Deleter> hud;
};

// Type 0 means no HUD, as for kinds 0 and 11 or for three players. With two players the number is
// added to the first player's type: kind 3 gives 3 and 4, and kind 7 with number 1 gives 5 + 1 =
// 6.
TEST(HudTypes, ByPlayersRaceKindAndPlayer) {
    const struct {
        int players, kind, number, type;
    } cases[] = {{1, 1, 0, 1}, {1, 6, 0, 2}, {1, 7, 0, 2}, {2, 3, 0, 3},  {2, 3, 1, 4},
                 {2, 6, 0, 5}, {2, 7, 1, 6}, {1, 0, 0, 0}, {1, 11, 0, 0}, {3, 1, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ChooseHudType(c.players, c.kind, c.number), c.type)
            << c.players << " " << c.kind << " " << c.number;
    EXPECT_STREQ(FindHudType(4)->package, "HUD_Player2.fng");
    EXPECT_EQ(FindHudType(6)->texturePack, nullptr);
    EXPECT_EQ(FindHudType(7), nullptr);
}

TEST_F(Hud, TheBundleMakesTheWidgetsHiddenOnThePushedPackage) {
    // A lambda without captures can still reach a static local. It is set to 0 on its own line
    // because the initialiser runs just once per process, even when the test is repeated.
    static int loaded = 0;
    loaded = 0;
    const uint32_t listening = Hermes::SubscribeFunction<Hermes::MNotifyHudLoaded>(
        [](const Hermes::Message&) { ++loaded; }, Hermes::Ports::kGameplay);
    FEngHud* h = Make(1);
    ASSERT_TRUE(h->AreWidgetsCreated());
    EXPECT_FALSE(h->IsBundleLoading());
    FEPackage* package = cFEng::Get()->FindPackage("HUD_SingleRace.fng");
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->priority, FEngHud::kPackagePriority);
    EXPECT_EQ(h->GetWidget(6), nullptr) << "slot 6 stays empty";
    for (int slot : {0, 8, 11, 18, 23})
        ASSERT_NE(h->GetWidget(slot), nullptr) << slot;
    EXPECT_STREQ(h->GetWidget(HudSlots::kCountdown)->GetName(), "HUD_Countdown");
    EXPECT_EQ(h->GetWidget(HudSlots::kCountdown)->CountObjects(), 5) << "the leaves of its five groups";
    EXPECT_FALSE(h->GetWidget(HudSlots::kCountdown)->IsShown());
    EXPECT_NE(Object("HUD_SingleRace.fng", "321_GO")->flags & FEObjFlag_Hidden, 0u);
    EXPECT_EQ(h->GetVisibleMask(), 0u);
    // The base mask starts with all widgets allowed while the visible mask is still 0, because no
    // Update has run yet.
    EXPECT_EQ(h->GetBaseMask(), FEngHud::kAllWidgets);
    EXPECT_TRUE(h->GetActionQueue()->IsEnabled());
    // Pumped before unsubscribing, so that notifications still in the queue reach the counter.
    EventSys::PumpQueue(EventSys::kGeneralQueue);
    Hermes::Unsubscribe(listening);
    EXPECT_EQ(loaded, 2) << "from the widgets' reset and from the factory";

    // Its interfaces: the HUD, and a countdown that is not running.
    EXPECT_EQ(static_cast<UCOM::Object*>(h)->QueryInterface<IHud>(), static_cast<IHud*>(h));
    // The queries go through UCOM::Object, the way code that only holds the player's HUD owner
    // finds the countdown.
    ASSERT_NE(static_cast<UCOM::Object*>(h)->QueryInterface<ICountdown>(), nullptr);
    EXPECT_FALSE(static_cast<UCOM::Object*>(h)->QueryInterface<ICountdown>()->IsRunning());
    EXPECT_EQ(IHud::Count(), 1u);
    // HudAllowsPause finds the HUD through the player, so the player must own it before the call.
    player.hud = h;
    EXPECT_TRUE(HudAllowsPause());
}

// Type 4 loads no textures itself and becomes ready only when the pack of type 3 is in the loader.
// The pack of type 1 is loaded first to show that a finished load alone is not enough.
TEST_F(Hud, TheSecondPlayersHudWaitsForTheFirstPlayersPack) {
    FEngHud* second = Make(4, 1);
    EXPECT_EQ(second->GetWidget(HudSlots::kMinimap), nullptr) << "no minimap";
    EXPECT_EQ(HudTextureLoader::Get().GetState(), HudTextureLoader::kNone) << "no pack of its own";
    EXPECT_FALSE(second->AreTexturesReady());
    HudTextureLoader::Get().Load(1);
    Pump();
    EXPECT_FALSE(second->AreTexturesReady()) << "the race pack is another type's";
    HudTextureLoader::Get().Unload();
    HudTextureLoader::Get().Load(3);
    Pump();
    EXPECT_TRUE(second->AreTexturesReady());
    HudTextureLoader::Get().Unload();
}

TEST_F(Hud, RaceMasksFollowTheRace) {
    FEngHud* h = Make(1);
    h->StartRace();
    const uint64_t grip = kBase | Bit(2) | Bit(4);
    // One row: the values laid over the defaults, the boot-to-race switch and the race mask
    // expected. With four racers, for example, {3010, 0} goes from 6 to 4 and slot 3 takes the
    // place of slot 2.
    struct Case {
        const char* what;
        std::map<std::pair<int, int>, int> ints;
        bool boot;
        uint64_t mask;
    } cases[] = {
        {"grip, six racers", {}, false, grip},
        {"grip, four racers", {{{3010, 0}, 4}}, false, kBase | Bit(3) | Bit(4)},
        {"a sector race", {{{3013, -1}, 21}}, false, kBase | Bit(2) | Bit(7)},
        {"drift", {{{3057, -1}, 2}}, false, kBase | Bit(15)},
        {"drag", {{{3057, -1}, 3}}, false, (kBase & ~Bit(11)) | Bit(20)},
        {"speed", {{{3057, -1}, 4}}, false, grip},
        {"staging", {{{2035, -2}, 1}}, false, Bit(12) | Bit(14) | Bit(22)},
        {"no leaderboards", {{{3050, -1}, 1}}, false, grip & ~(Bit(2) | Bit(19))},
        {"no nitrous", {{{2030, -2}, 0}}, false, grip & ~Bit(9)},
        {"two players", {{{3035, -1}, 1}}, false, grip & ~Bit(11)},
        {"no event mode", {{{3057, -1}, -1000}}, false, 0},
        {"boot to race, no track", {{{3057, -1}, -1000}}, true, kBase & ~Bit(11)},
    };
    for (const Case& c : cases) {
        // The whole map is saved because a case may add keys as well as change them; restoring it
        // keeps the rows independent of their order.
        const auto saved = values.ints;
        for (const auto& [key, v] : c.ints)
            values.ints[key] = v;
        // -1000 is only a marker in the table. The loop above has just stored it, and erasing the
        // key makes GetInt return false, which differs from any stored value.
        if (c.ints.count({3057, -1}) && c.ints.at({3057, -1}) == -1000) values.ints.erase({3057, -1});
        TheBootToRace.active = c.boot;
        h->ComputeRaceMask();
        EXPECT_EQ(h->GetRaceMask(), c.mask) << c.what;
        // EXPECT_EQ does not leave the loop, so the values and the global boot switch are restored
        // even after a failed row.
        values.ints = saved;
        TheBootToRace.active = false;
    }
}

// StartRace is never called here, so the HUD stays in its pre-race state and the mask holds just
// slots 0, 8, 9 and 10, plus 20 for drag.
TEST_F(Hud, PreRaceHiddenByMessageAndAFinishedRacer) {
    FEngHud* h = Make(1);
    EXPECT_TRUE(h->IsPreRace());
    h->ComputeRaceMask();
    EXPECT_EQ(h->GetRaceMask(), Bit(0) | Bit(8) | Bit(9) | Bit(10));
    values.ints[{3057, -1}] = 3;
    h->ComputeRaceMask();
    EXPECT_EQ(h->GetRaceMask(), Bit(0) | Bit(8) | Bit(9) | Bit(10) | Bit(20)) << "drag stats pre-race";
    Hermes::MHideHUD hide;
    hide.ShowFlashers = 1;
    // Index 0 is the test player's settings index, so this message is meant for its HUD. The race
    // mask is read without another ComputeRaceMask, so handling the message has to refresh it.
    hide.SettingsIndex = 0;
    hide.Send(Hermes::Ports::kFrontend);
    EXPECT_TRUE(h->IsHiddenByMessage());
    EXPECT_EQ(h->GetRaceMask(), Bit(12)) << "only the generic message";
    // The same message for index 1 must leave both the hidden state and the mask as they were.
    hide.SettingsIndex = 1;
    hide.ShowFlashers = 0;
    hide.Send(Hermes::Ports::kFrontend);
    EXPECT_EQ(h->GetRaceMask(), Bit(12)) << "another player's message";
    Hermes::MShowHUD show;
    show.Send(Hermes::Ports::kFrontend);
    EXPECT_FALSE(h->IsHiddenByMessage());
}

// Follows the visible mask through each condition that can clear it, first with ComputeVisibleMask
// alone and then through Update, which also applies it to the widgets.
TEST_F(Hud, VisibleMasksNeedTexturesAndSkipAWideScreenChangeFrame) {
    FEngHud* h = Make(1);
    h->StartRace();
    HudTextureLoader::Get().Unload();
    EXPECT_EQ(h->ComputeVisibleMask(), 0u) << "no texture pack";
    HudTextureLoader::Get().Load(1);
    Pump();
    ASSERT_TRUE(h->AreTexturesReady());
    const uint64_t shown = h->ComputeVisibleMask();
    EXPECT_EQ(shown, (kBase | Bit(2) | Bit(4)) & ~Bit(18)) << "no debug lines";
    // Only slot 9 drops out: the race still allows the nitrous widget, but the car has none.
    values.ints[{2013, -2}] = 0;
    EXPECT_EQ(h->ComputeVisibleMask(), shown & ~Bit(9)) << "no nitrous fitted";
    values.ints[{2013, -2}] = 1;
    // With no entry for 1108 the widgets show; only a stored 0 hides them all. The key is
    // therefore erased afterwards, which restores the starting state.
    values.ints[{1108, 0}] = 0;
    EXPECT_EQ(h->ComputeVisibleMask(), 0u) << "the racer's flag";
    values.ints.erase({1108, 0});

    h->Update(&player);
    EXPECT_EQ(h->GetVisibleMask(), shown);
    EXPECT_TRUE(h->GetWidget(HudSlots::kCountdown)->IsShown());
    // Update compares the setting with the one of the frame before. The first call sees the change
    // and hides everything, the second sees the same value again and shows the widgets.
    values.ints[{5065, -1}] = 1; // wide screen switched on
    h->Update(&player);
    EXPECT_EQ(h->GetVisibleMask(), 0u) << "hidden for the frame of the change";
    h->Update(&player);
    EXPECT_EQ(h->GetVisibleMask(), shown) << "and back the next one";
}

// A shake above zero sets the scale: 2.0 gives 1.4. Without one, the camera offset counts, but
// only at speed: at 50 an offset of 4 gives 1 + 4 * 0.05 = 1.2, and at 45 an offset of 2 gives
// 1.1, while at 40 the scale stays 1.0.
TEST_F(Hud, MainGroupScalesWithShakeOrSpeed) {
    FEngHud* h = Make(1);
    ASSERT_NE(h->GetMainGroup(), nullptr);
    Sim::Init(UCrc32(0), Sim::Param{});
    const struct {
        float shake, speed, offset, scale;
    } cases[] = {{2.0f, 0.0f, 0.0f, 1.4f},
                 {0.0f, 50.0f, 4.0f, 1.2f},
                 {0.0f, 40.0f, 4.0f, 1.0f},
                 {-1.0f, 45.0f, 2.0f, 1.1f}};
    for (const auto& c : cases) {
        // The row with -1 makes the shake query fail, and the result must then come from speed and
        // offset just as with a shake of 0.
        services.shake = c.shake;
        services.offset = c.offset;
        values.floats[{2001, 0}] = c.speed;
        h->ScaleMainGroup();
        float w = 0.0f, hgt = 0.0f;
        const FEVector3 size = h->GetMainGroup()->GetSize();
        w = size.x;
        hgt = size.y;
        EXPECT_FLOAT_EQ(w, c.scale) << c.shake << " " << c.speed;
        EXPECT_FLOAT_EQ(hgt, c.scale);
    }
    Sim::Shutdown();
}

// Two toggles are queued for one frame: the first flips 5043 from 0 to 1, the second leaves 5046
// at 0, and the queue ends up empty, so the dropped action does not return in a later frame.
TEST_F(Hud, OneActionAFrameAndItsFlips) {
    PlayerSettings settings{};
    player.settings = &settings;
    FEngHud* h = Make(1);
    h->StartRace();
    // The update makes the widgets visible before the input is handled; the assertion after it
    // guards that starting point.
    h->Update(&player);
    ASSERT_NE(h->GetVisibleMask(), 0u);
    ActionQueue* actions = h->GetActionQueue();
    values.ints[{5043, 0}] = 0;
    values.ints[{5046, 0}] = 0;
    const QueuedAction leaderboard{HUDACTION_TOGGLE_LEADERBOARD, 0, 1.0f},
        arrows{HUDACTION_TOGGLE_ARROWS, 0, 1.0f};
    actions->Enqueue(leaderboard, false);
    actions->Enqueue(arrows, false);
    h->HandleInput();
    // make_pair keeps the comma inside parentheses; a braced key would be split into two macro
    // arguments.
    EXPECT_EQ(values.ints[std::make_pair(5043, 0)], 1);
    EXPECT_EQ(values.ints[std::make_pair(5046, 0)], 0) << "the second action of the frame is dropped";
    EXPECT_TRUE(actions->IsEmpty());
}

TEST_F(Hud, DeletionWaitsForTheRendererBeforeTheWidgetsGo) {
    FEngHud* h = Make(1);
    // The service looks at the HUD from inside its wait, since after the reset h can no longer be
    // used.
    services.hud = h;
    hud.reset();
    EXPECT_EQ(services.waits, 1);
    EXPECT_TRUE(services.widgetsAtWait);
    EXPECT_EQ(cFEng::Get()->FindPackage("HUD_SingleRace.fng"), nullptr) << "the package is unloaded";
    EXPECT_EQ(IHud::Count(), 0u);
    EXPECT_EQ(HudTextureLoader::Get().GetState(), HudTextureLoader::kNone);
}

// The package exists but holds none of the objects that the widgets look for. Every widget is
// still made, with no objects in it, and the calls at the end must cope with a missing group, line
// and mirror.
TEST_F(Hud, APackageWithoutItsObjectsGivesEmptyWidgets) {
    // Replaced before Make, because the HUD reads the image while it loads.
    records.images["HUD_SingleRace.fng"] =
        FEWriters::EmptyPackageImage("HUD_SingleRace.fng", "HUD_SingleRace.fng");
    PlayerSettings settings{};
    player.settings = &settings;
    FEngHud* h = Make(1);
    ASSERT_TRUE(h->AreWidgetsCreated());
    ASSERT_NE(h->GetWidget(HudSlots::kCountdown), nullptr);
    EXPECT_EQ(h->GetWidget(HudSlots::kCountdown)->CountObjects(), 0) << "missing objects are skipped";
    EXPECT_EQ(h->GetMainGroup(), nullptr);
    h->StartRace();
    h->GetActionQueue()->Enqueue(QueuedAction{HUDACTION_TOGGLE_LEADERBOARD, 0, 1.0f}, false);
    h->Update(&player);
    EXPECT_NE(h->GetVisibleMask(), 0u) << "the widgets still count as shown";
    h->SetDebugLine(0, "no line object");
    h->FadeHud(true);
    EXPECT_EQ(h->GetMirrorOpacity(), 0.0f);
}

// AreWidgetsCreated reports that the creation step is over, not that widgets exist: without race
// parameters it is true while the slots are null and no package is pushed. Check GetWidget for
// null before using a slot.
TEST_F(Hud, WithoutRaceParametersNoWidgetIsMade) {
    status->SetRaceParameters(nullptr);
    FEngHud* h = Make(1);
    EXPECT_TRUE(h->AreWidgetsCreated());
    EXPECT_EQ(h->GetWidget(HudSlots::kCountdown), nullptr);
    EXPECT_EQ(cFEng::Get()->FindPackage("HUD_SingleRace.fng"), nullptr);
    h->Update(&player); // nothing to do
}

// The local player keeps the HUD its race wants.
class CountingMaker final : public PlayerHudMaker {
public:
    int WantedHudType(IPlayer&) override { return wanted; }
    UCOM::Object* CreateHud(IPlayer&, int type) override {
        made.push_back(type);
        auto* o = new UCOM::Object;
        types[o] = type;
        return o;
    }
    int HudType(const UCOM::Object* hud) override { return types.at(hud); }
    void DeleteHud(UCOM::Object* hud) override {
        // The type is read before the entry is erased, and the entry goes before the object, so
        // the map holds no pointer to a deleted HUD.
        deleted.push_back(types.at(hud));
        types.erase(hud);
        delete hud;
    }
    int wanted = 0;
    std::vector<int> made, deleted;
    std::map<const UCOM::Object*, int> types;
};

// RefreshHud compares the wanted type with the HUD the player has. The test steps the wanted type
// through 0, 1, 1, 3 and 0, which makes 1 and 3 and deletes 1 and 3.
TEST(LocalPlayerHud, MadeReplacedAndDeletedAsTheRaceWants) {
    CountingMaker maker;
    PlayerHudMakerService::Scoped installed(maker);
    Sim::Init(UCrc32(0), Sim::Param{});
    const LocalPlayerParams params{nullptr, 1, 0, 1, nullptr};
    Sim::IEntity* entity =
        Sim::Entity::Create(UCrc32("LocalPlayer"), Sim::Param(UCrc32("LocalPlayerParams"), &params));
    ASSERT_NE(entity, nullptr) << "the factory row is registered";
    auto* local = static_cast<LocalPlayer*>(entity);
    EXPECT_TRUE(local->IsLocal());
    EXPECT_EQ(local->GetSettingsIndex(), 1);
    EXPECT_EQ(IPlayer::GetFirst(PLAYER_LOCAL), local);
    local->RefreshHud();
    EXPECT_TRUE(maker.made.empty()) << "no race: no HUD";
    maker.wanted = 1;
    local->RefreshHud();
    // The second call with the same wanted type must keep the HUD; the list of made types still
    // holds a single 1.
    local->RefreshHud();
    EXPECT_EQ(maker.made, std::vector<int>{1});
    EXPECT_NE(local->GetHudOwner(), nullptr);
    maker.wanted = 3;
    local->RefreshHud();
    EXPECT_EQ(maker.deleted, std::vector<int>{1}) << "a different type is deleted first";
    // The extra parentheses keep the comma in {1, 3} from splitting the macro's arguments.
    EXPECT_EQ(maker.made, (std::vector<int>{1, 3}));
    maker.wanted = 0;
    local->RefreshHud();
    EXPECT_EQ(maker.deleted, (std::vector<int>{1, 3})) << "the race ended";
    EXPECT_EQ(local->GetHudOwner(), nullptr);
    // A parameter that does not carry LocalPlayerParams makes the factory return null instead of a
    // player.
    EXPECT_EQ(Sim::Entity::Create(UCrc32("LocalPlayer"), Sim::Param{}), nullptr) << "another record";
    entity->Release();
    // Releases can be deferred, so they are flushed while the simulation still exists and before
    // the maker leaves scope.
    Sim::FlushDeferredReleases();
    Sim::Shutdown();
}

} // namespace

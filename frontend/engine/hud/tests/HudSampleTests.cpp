// The HUD on the sample data folder, headless: a race of one racer with the
// local player, whose HUD (made through the front end's HUD maker) loads its
// bundle from the folder, the bundle's package resource reaches the package
// manager and is pushed, the race's texture pack loads, and once the race
// starts the shown widgets' images reach the recording device with the
// pack's texture.
#include "frontend/engine/hud/FEngHud.h"
#include "frontend/engine/hud/HudServices.h"
#include "frontend/engine/hud/tests/HudTestDoubles.h"

#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/PackageManager.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/cFEngRender.h"
#include "frontend/engine/framework/tests/support/FEDeviceRig.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"
#include "game/events/EventSys.h"
#include "game/sim/LocalPlayer.h"
#include "game/sim/SimSystem.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "platform/fs/tests/TempFolder.h"
#include "platform/sys/Time.h"
#include "render/handoff/DeferredCommands.h"
#include "render/resources/Textures.h"
#include "tools/mkdata/SampleData.h"

#include "core/Hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using namespace hudtest;

// Finishes the folder's reads and their completions.
void Pump() {
    for (int i = 0; i < 2000 && HasPendingResourceLoads(); ++i) {
        ServiceResourceLoading();
        platform::sys::SleepMs(1);
    }
}

// The device's draw calls of a frame.
int Draws(const std::vector<std::string>& frame) {
    return int(std::count_if(frame.begin(), frame.end(),
                             [](const std::string& line) { return line.rfind("DrawPrimitiveUP", 0) == 0; }));
}

class HudOnSample : public ::testing::Test {
protected:
    void SetUp() override {
        for (const SampleData::File& f : SampleData::Build())
            folder.Write(SampleData::NativePath(f.gamePath),
                         std::string(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size()));
        bSetDataFolder(folder.Path().c_str());
        EventSys::InitQueues();
        cFEng::CreateFEng();
        renderer = std::make_unique<cFEngRender>();
        race = std::make_unique<GRaceParameters>(0x5AAA0001u, &record);
        record = RaceRecord{}; // a grip race (the parameters fill the record from absent attributes)
        status = GRaceStatus::CreateInstance();
        status->SetRaceParameters(race.get());
        status->AddRacer(nullptr);
        status->SetRaceActive(false); // at the start line
        SetRaceValues(values);
        Sim::Init(UCrc32(0), Sim::Param{});
    }
    void TearDown() override {
        if (local != nullptr) local->Release();
        Sim::FlushDeferredReleases();
        Sim::Shutdown();
        render::RunDeferredCommandsNow();
        GRaceStatus::DestroyInstance();
        cFEng::DestroyFEng();
        Pump();
        FEPackageManager::Get().Clear();
        EventSys::InitQueues();
        WaitForFileSystemIdle();
    }

    platform::fs::testing::TempFolder folder;
    FEPackageRecordsService::Scoped recordsInstalled{FEPackageManager::Get()};
    HudValues values;
    ScopedScreenDataAccess valuesInstalled{values};
    HudServices services; // the defaults: no shake, no pause reasons
    HudServicesService::Scoped servicesInstalled{services};
    fetest::FEDeviceRig rig;
    std::unique_ptr<cFEngRender> renderer;
    RaceRecord record{};
    std::unique_ptr<GRaceParameters> race;
    GRaceStatus* status = nullptr;
    PlayerHudMakerService::Scoped makerInstalled{FrontEndHudMaker()};
    Sim::IEntity* local = nullptr;
};

TEST_F(HudOnSample, TheSingleRaceHudLoadsAndDraws) {
    // The sample race's map, as the event data names it.
    values.ints[{3023, -1}] = 1;
    values.strings[{3068, 1}] = "MINIMAP_0";
    const LocalPlayerParams params{nullptr, 0, 0, 0, nullptr};
    local = Sim::Entity::Create(UCrc32("LocalPlayer"), Sim::Param(UCrc32("LocalPlayerParams"), &params));
    ASSERT_NE(local, nullptr);
    auto* player = static_cast<LocalPlayer*>(local);
    player->RefreshHud();
    ASSERT_NE(player->GetHudOwner(), nullptr) << "a grip race wants the single-race HUD";
    auto* hud = static_cast<FEngHud*>(player->GetHudOwner()); // the front end makes only these
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->GetHudType(), 1);
    EXPECT_TRUE(hud->IsBundleLoading());
    Pump();
    ASSERT_TRUE(hud->AreWidgetsCreated());
    ASSERT_NE(FEPackageManager::Get().FindPackageData("HUD_SingleRace.fng"), nullptr)
        << "the bundle's package resource is recorded";
    FEPackage* package = cFEng::Get()->FindPackage("HUD_SingleRace.fng");
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->priority, FEngHud::kPackagePriority);
    ASSERT_NE(hud->GetWidget(HudSlots::kCountdown), nullptr);
    EXPECT_EQ(hud->GetWidget(HudSlots::kCountdown)->CountObjects(), 5);

    // The race's pack, its texture made on the device.
    EXPECT_EQ(HudTextureLoader::Get().GetState(), HudTextureLoader::kLoaded);
    render::RunDeferredCommandsNow();
    ASSERT_TRUE(hud->AreTexturesReady());
    const TextureInfo* white = render::GetTextureInfo(StringHash(FEWriters::kHudTextureName), 0);
    ASSERT_NE(white, nullptr) << "the pack's texture is resident";
    // The minimap found its entry in the sample's offsets file.
    auto* map = static_cast<Minimap*>(hud->GetWidget(HudSlots::kMinimap));
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->HasMap());
    EXPECT_EQ(map->GetTransform().scale, 4.0f);
    EXPECT_EQ(Minimap::GetMapTexture(), StringHash("MINIMAP_0"));
    Pump();
    render::RunDeferredCommandsNow();
    const FEObject* image = FEngFindObject("HUD_SingleRace.fng", 0x40C7BCE4u);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->handle, StringHash("MINIMAP_0")) << "the loaded map texture on the map image";

    // Made hidden, the widgets show before the start (the countdown among
    // them: the frame draws its texts and images besides the package's
    // others, and the gauges' pieces), and more of them once racing.
    cFEng::Get()->UpdateEngineNow();
    rig.DrawFrame();
    const int hidden = Draws(rig.Device()->Frames().back());
    EXPECT_GT(hidden, 0) << "the images outside the widgets";
    hud->Update(player);
    EXPECT_TRUE(hud->IsPreRace());
    const uint64_t preRace = hud->GetVisibleMask();
    EXPECT_TRUE(hud->GetWidget(HudSlots::kCountdown)->IsShown());
    cFEng::Get()->UpdateEngineNow();
    const std::vector<render::QuadVertex> last = rig.DrawFrame();
    EXPECT_GT(Draws(rig.Device()->Frames().back()), hidden + 4);
    ASSERT_EQ(last.size(), 6u) << "two triangles";
    status->SetRaceActive(true);
    hud->StartRace();
    hud->Update(player);
    EXPECT_FALSE(hud->IsPreRace());
    EXPECT_EQ(hud->GetVisibleMask() & preRace, preRace);
    EXPECT_NE(hud->GetVisibleMask(), preRace) << "the racing widgets join";
    // The start's GO sign shows, and is gone two seconds later.
    const FEObject* go = FEngFindObject("HUD_SingleRace.fng", StringHash("GO_GROUP"));
    ASSERT_NE(go, nullptr);
    cFEng::Get()->GetEngine()->Update(16);
    EXPECT_GT(FEngGetColor(go).a, 0);
    for (int frame = 0; frame < 120; ++frame)
        cFEng::Get()->GetEngine()->Update(17);
    EXPECT_EQ(FEngGetColor(go).a, 0) << "the GO sign stays over the road";

    // Drawn as a player sees it: the strings carry the game's texts (the
    // body font draws them in the program), the tachometer's pieces take
    // the gauge's colours by their scripts (this car-less racer's are past
    // the red line: dimmed) rather than plain white, and the faders draw no
    // box over the picture.
    cFEng::Get()->UpdateEngineNow();
    const auto* speed =
        static_cast<const FEString*>(FEngFindObject("HUD_SingleRace.fng", StringHash("SPEED_TEXT")));
    ASSERT_NE(speed, nullptr);
    EXPECT_NE(speed->flags & FEObjFlag_TextSet, 0u) << "not replaced by a language text";
    ASSERT_NE(speed->GetText(), nullptr);
    EXPECT_EQ(speed->GetText()[0], uint16_t('0')) << "standing at the line";
    int plain = 0, dimmed = 0;
    for (int n = 1; n <= 55; ++n) {
        const FEObject* piece =
            FEngFindObject("HUD_SingleRace.fng", StringHash(("REVPIECE_" + std::to_string(n)).c_str()));
        ASSERT_NE(piece, nullptr);
        const FEColor c = FEngGetColor(piece);
        plain += c.a == 255 && c.r == 255 && c.g == 255 && c.b == 255;
        dimmed += c.a > 0 && c.a < 255;
    }
    EXPECT_EQ(plain, 0);
    EXPECT_GT(dimmed, 0);
    EXPECT_EQ(hud->GetMirrorOpacity(), 0.0f);
    EXPECT_EQ(FEngGetColor(FEngFindObject("HUD_SingleRace.fng", StringHash("FADE_TO_BLACK"))).a, 0);

    // The race's end takes the HUD, its package and its pack away.
    status->SetRaceParameters(nullptr);
    player->RefreshHud();
    EXPECT_EQ(player->GetHudOwner(), nullptr);
    EXPECT_EQ(cFEng::Get()->FindPackage("HUD_SingleRace.fng"), nullptr);
    EXPECT_EQ(HudTextureLoader::Get().GetState(), HudTextureLoader::kNone);
}

} // namespace

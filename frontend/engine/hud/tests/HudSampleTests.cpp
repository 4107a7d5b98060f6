// The HUD on the sample data folder, headless: a single race's HUD loads its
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
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/PackageManager.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/cFEngRender.h"
#include "frontend/engine/framework/tests/support/FEDeviceRig.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"
#include "game/events/EventSys.h"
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
        status = GRaceStatus::CreateInstance();
        status->SetRaceParameters(race.get());
        SetRaceValues(values);
    }
    void TearDown() override {
        if (hud != nullptr) hud->Release();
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
    RaceRecord record{}; // a grip race
    std::unique_ptr<GRaceParameters> race;
    GRaceStatus* status = nullptr;
    TestPlayer player;
    FEngHud* hud = nullptr;
};

TEST_F(HudOnSample, TheSingleRaceHudLoadsAndDraws) {
    const int type = ChooseHudType(1, 1, 0);
    ASSERT_EQ(type, 1);
    hud = CreateHud(type, &player, 0);
    ASSERT_NE(hud, nullptr);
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

    // Made hidden, the widgets show once the race starts: the frame draws
    // the countdown's four images besides the package's others (its text
    // has no font here).
    cFEng::Get()->UpdateEngineNow();
    rig.DrawFrame();
    const int hidden = Draws(rig.Device()->Frames().back());
    EXPECT_GT(hidden, 0) << "the images outside the widgets";
    hud->StartRace();
    hud->Update(&player);
    EXPECT_NE(hud->GetVisibleMask(), 0u);
    EXPECT_TRUE(hud->GetWidget(HudSlots::kCountdown)->IsShown());
    cFEng::Get()->UpdateEngineNow();
    const std::vector<render::QuadVertex> last = rig.DrawFrame();
    EXPECT_EQ(Draws(rig.Device()->Frames().back()), hidden + 4);
    ASSERT_EQ(last.size(), 6u) << "two triangles";

    // Its deletion takes the package and the pack away.
    hud->Release();
    hud = nullptr;
    EXPECT_EQ(cFEng::Get()->FindPackage("HUD_SingleRace.fng"), nullptr);
    EXPECT_EQ(HudTextureLoader::Get().GetState(), HudTextureLoader::kNone);
}

} // namespace

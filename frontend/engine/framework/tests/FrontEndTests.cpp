// The front end as a whole: the root starts over written package resources,
// pad actions queued for the root move a dialog's focus and its accept
// reaches the deepest flow, a forward transition swaps packages, and the
// packages' quads reach the recording device through the frame build.
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngServices.h"
#include "frontend/engine/framework/PackageManager.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/cFEngRender.h"
#include "frontend/engine/framework/tests/support/FEDeviceRig.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"
#include "frontend/engine/framework/tests/support/FETestTextures.h"
#include "frontend/engine/framework/tests/support/ScreenTestSupport.h"

#include "frontend/engine/fe/FEButtonList.h"
#include "frontend/engine/fe/FEPool.h"

#include "game/events/EventSys.h"
#include "input/ActionID.h"
#include "input/ActionQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

namespace {

using namespace fetest;

// The engine's questions answered by the root, as the program entry installs
// them: the pad bits come from the root's action table.
class RootLink final : public FEGameLink {
public:
    int CurrentPlayer() override { return FEManager::Get()->GetCurrentPlayer(); }
    int PlayerPort(int player) override { return FEManager::Get()->GetPlayerPort(player); }
    uint32_t FrontEndPadBits(uint32_t port) override { return FEManager::Get()->GetPadBits(port); }
    void ClearFrontEndActions() override { FEManager::Get()->ClearActions(); }
    void RootHandleEvent(int event) override { FEManager::Get()->HandleEvent(event); }
    bool DiscErrorShown() override { return false; }
    uint32_t SoloPackageHash() override { return 0; }
    bool AlternativeControls() override { return false; }
    void HideHuds() override {}
    void PauseCinematic(bool) override {}
    bool RaceStatusExists() override { return false; }
};

std::vector<std::string>* gFlowLog = nullptr;

FEStateManager* MakeBootFlow(const FEFlowRequest&) {
    return new RecordingManager(gFlowLog);
}

// The package manager holding written resources, the root's game link, a
// registered boot flow, and a headless device under the frame build with the
// front end drawing into it.
class FrontEnd : public ::testing::Test {
protected:
    void SetUp() override {
        gFlowLog = &flowLog;
        resources.push_back(PlainPackageResource(PhotoScreen(FEManager::kGaragePackage, "GARAGE")));
        resources.push_back(PlainPackageResource(DialogPackageImage()));
        for (const char* name : {"FeBackdrop.fng", "FePSA.fng"})
            resources.push_back(PlainPackageResource(PlainScreen(name, true)));
        for (ResourceRecord& r : resources)
            packages.AddPackageData(r.Get());
        textures.Add("GARAGE", 100, 60);

        cFEng::CreateFEng();
        renderer = new cFEngRender;
        root = new FEManager;
    }
    void TearDown() override {
        delete root;
        EventSys::PumpGeneralQueue();
        packages.Clear();
        FEDialogConfig::SetPending(nullptr);
        cFEng::DestroyFEng();
        delete renderer;
        gFlowLog = nullptr;
    }

    std::vector<std::string> flowLog;
    FEFlows::ScopedRow bootRow{FEFlows::kBootFlow, &MakeBootFlow};
    FEPackageManager& packages = FEPackageManager::Get();
    FEPackageRecordsService::Scoped recordsInstalled{packages};
    RootLink link;
    FEGameLinkService::Scoped linkInstalled{link};
    std::list<ResourceRecord> resources;
    TestFont font;
    TestTextures textures;
    FEDeviceRig rig;
    cFEngRender* renderer = nullptr;
    FEManager* root = nullptr;
};

TEST_F(FrontEnd, TheRootStartsTakesPadInputAndItsScreensReachTheDevice) {
    cFEng& feng = *cFEng::Get();
    ASSERT_EQ(FEManager::Get(), root);

    // Start: the garage at priority 100 and the registered boot flow.
    root->Start();
    FEPackage* garage = feng.GetEngine()->FindPackage(FEManager::kGaragePackage);
    ASSERT_NE(garage, nullptr);
    EXPECT_EQ(garage->priority, 100);
    EXPECT_EQ(root->GetSubState(), FEMode_BootFlow);
    FEStateManager* boot = root->GetChild();
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(root->GetDeepestActive(), boot);
    root->Update(1.0f / 60);

    // The boot flow goes forward from its first screen: the package is
    // popped once its transition reports its end, and the next one pushed.
    boot->SwitchToPackage("FeBackdrop.fng", 1);
    feng.UpdateEngineNow();
    flowLog.clear();
    boot->GoForwardToPackage("FePSA.fng", 2, 1);
    for (int f = 0; f < 4; ++f)
        feng.UpdateEngineNow();
    ASSERT_GE(flowLog.size(), 3u);
    EXPECT_EQ(flowLog.front(), "TransitionDone");
    EXPECT_EQ(std::vector<std::string>(flowLog.end() - 2, flowLog.end()),
              (std::vector<std::string>{"PopScreen", "PushScreen FePSA.fng"}));
    EXPECT_FALSE(feng.IsPackageLoaded("FeBackdrop.fng"));
    EXPECT_NE(packages.GetScreen("FePSA.fng"), nullptr);

    // A two-button dialog over it; each button passes accept on to the game.
    const std::vector<uint16_t> body = {'P', 'I', 'C', 'K', 0}, yes = {'Y', 'E', 'S', 0}, no = {'N', 'O', 0};
    ShowDialog(body.data(), yes.data(), no.data(), nullptr, true);
    feng.UpdateEngineNow();
    FEDialogScreen* dialog = FEDialogScreen::Get();
    ASSERT_NE(dialog, nullptr);
    FEPackage* box = dialog->GetPackage();
    box->inputEnabled = 1; // the package's own opening script would do it
    auto button = [&](int i) { return box->FindObjectByHash(FEDialogScreen::kNormalSet[i]); };
    for (int i = 0; i < 2; ++i) {
        FEMessageResponse* r = FEPool::AllocResponse();
        r->message = FEStateMessages::kButtonSelected;
        r->SetCount(1);
        r->commands[0] = FEResponseCommand{2, FEStateMessages::kButtonSelected, -1};
        button(i)->responses.Append(r);
    }
    dialog->NotificationMessage(FEStateMessages::kScreenReady, nullptr, 0, box);
    EXPECT_EQ(box->focusedButton, button(0));

    // Down, released, accept, released: queued for the root as a pad does,
    // turned into pad bits by its update.
    cFEngJoyInput* joy = cFEng::JoyInput();
    joy->queue->Enqueue(QueuedAction{ACTION_PLUGGED, 0, 1}, false);
    flowLog.clear();
    for (int action : {int(FRONTENDACTION_DOWN), -1, int(FRONTENDACTION_ACCEPT), -1}) {
        if (action >= 0) joy->queue->Enqueue(QueuedAction{action, 0, 1.0f}, false);
        root->Update(16.0f / 1200.0f);
        if (action >= 0) root->ClearActions();
    }
    feng.UpdateEngineNow();
    EXPECT_EQ(box->focusedButton, button(1));
    const std::string second = "ButtonSelected " + std::to_string(FEDialogScreen::kNormalSet[1]);
    EXPECT_NE(std::find(flowLog.begin(), flowLog.end(), second), flowLog.end()) << "reaches the boot flow";

    // The frame build draws the front end: the garage's quad reaches the
    // device as a list of two triangles.
    FEObject* photo = garage->FindObjectByGUID(10);
    ASSERT_NE(photo, nullptr);
    photo->SetPosition({0, 0, 1}, false); // in front of the viewer
    const std::vector<render::QuadVertex> v = rig.DrawFrame();
    // The frame ends by presenting: the draw is in the presented frame.
    ASSERT_EQ(rig.Device()->PresentCount(), 1u);
    const std::vector<std::string>& drawn = rig.Device()->Frames().back();
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "DrawPrimitiveUP 4 2 32"), drawn.end());
    ASSERT_EQ(v.size(), 6u);
    // Clip space of the 640 x 480 canvas: the photo's 100 x 60 at its centre.
    EXPECT_FLOAT_EQ(v[0].x, 270.0f / 320 - 1);
    EXPECT_FLOAT_EQ(v[0].y, 1 - 210.0f / 240);
    EXPECT_FLOAT_EQ(v[2].x, 370.0f / 320 - 1);
    EXPECT_FLOAT_EQ(v[2].y, 1 - 270.0f / 240);
}

} // namespace

// The engine wrapper and the game interface: package stack commands, modal
// packages pausing the game, messages by package name, the game's answers to
// the engine, objects of loaded packages reached by name, and a screen
// drawn end to end through the frame build.
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/cFEngRender.h"
#include "frontend/engine/framework/tests/support/FEDeviceRig.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"
#include "frontend/engine/framework/tests/support/FETestTextures.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/writers/FEPackageWriter.h"

#include "core/Hash.h"
#include "game/flow/Pause.h"
#include "input/ActionQueue.h"
#include "render/device/MouseState.h"
#include "render/device/RenderServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace fetest;

class Records final : public FEPackageRecords {
public:
    bool Exists() override { return !images.empty(); }
    const unsigned char* GetImage(const char* name, uint32_t* size) override {
        auto it = images.find(name);
        *size = it != images.end() ? static_cast<uint32_t>(it->second.size()) : 0;
        return it != images.end() ? it->second.data() : nullptr;
    }
    void SetCallerValue(const char* name, uint32_t value) override { values[name] = value; }
    FEPackage* FindLoaded(const char* name) override { return cFEng::Get()->GetEngine()->FindPackage(name); }
    bool RendersPackage(FEPackage*) override { return true; }
    void PackageLoaded(FEPackage* p) override { loaded.push_back(p->GetName()); }
    void PackageUnloaded(FEPackage*) override {}
    void DeliverToScreen(uint32_t message, FEObject*, uint32_t, FEPackage* p) override {
        delivered.push_back({message, p->GetName()});
    }
    void ScreenSound(uint32_t, FEObject*, uint32_t, FEPackage*) override {}
    std::map<std::string, Bytes> images;
    std::map<std::string, uint32_t> values;
    std::vector<std::string> loaded;
    std::vector<std::pair<uint32_t, std::string>> delivered;
};

class Link final : public FEGameLink {
public:
    int CurrentPlayer() override { return player; }
    int PlayerPort(int p) override { return ports[p & 3]; }
    uint32_t FrontEndPadBits(uint32_t) override { return 0; }
    void ClearFrontEndActions() override { log.push_back("clear actions"); }
    void RootHandleEvent(int e) override { log.push_back("root event " + std::to_string(e)); }
    bool DiscErrorShown() override { return discError; }
    uint32_t SoloPackageHash() override { return 0; }
    bool AlternativeControls() override { return false; }
    void HideHuds() override { log.push_back("hide huds"); }
    void PauseCinematic(bool pause) override {
        log.push_back(pause ? "pause cinematic" : "resume cinematic");
    }
    bool RaceStatusExists() override { return false; }
    int player = 0;
    int ports[4] = {0, 1, 2, 3};
    bool discError = false;
    std::vector<std::string> log;
};

class Sound final : public render::SoundPauses {
public:
    bool ManagerExists() override { return true; }
    void SetPauseReason(bool set, uint32_t reason, const char* name) override {
        log.push_back(std::string(set ? "set " : "clear ") + std::to_string(reason) + " " + name);
    }
    std::vector<std::string> log;
};

class Wrapper : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPauseRequests();
        for (const char* name : {"A.FNG", "B.FNG", "HUD.FNG", "DISCERROR.FNG", "MODAL.FNG"})
            records.images[name] = PhotoScreen(name, "PHOTO");
        cFEng::CreateFEng();
        feng = cFEng::Get();
    }
    void TearDown() override {
        cFEng::DestroyFEng();
        ResetPauseRequests();
    }
    Records records;
    Link link;
    Sound sound;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    FEGameLinkService::Scoped linkInstalled{link};
    render::SoundPausesService::Scoped soundInstalled{sound};
    cFEng* feng = nullptr;
};

TEST_F(Wrapper, PopsAreQueuedForPackagesBelowTheHudsAndMessagesReachEveryPackage) {
    feng->PushPackage("A.FNG", 7);
    feng->PushPackage("B.FNG", 8);
    feng->PushPackageWithPriority("HUD.FNG", 100, 9);
    EXPECT_EQ(records.values["B.FNG"], 8u);
    EXPECT_EQ(feng->PopPackages(1), 1) << "two pushes queued, one pop";
    feng->UpdateEngineNow();
    EXPECT_EQ(records.loaded, (std::vector<std::string>{"HUD.FNG", "A.FNG", "B.FNG"}));
    EXPECT_FALSE(feng->IsPackageLoaded("B.FNG"));
    EXPECT_TRUE(feng->IsPackageLoaded("A.FNG"));

    // A message without a name is queued for every loaded package, the HUD
    // (no input) included; one for a package not loaded is not queued.
    FEngine& engine = *feng->GetEngine();
    feng->QueueMessageDefault(0x1234, nullptr, 0);
    EXPECT_EQ(engine.GetQueuedMessageCount(), 2u);
    feng->QueueMessageDefault(0x5678, "B.FNG", 0);
    EXPECT_EQ(engine.GetQueuedMessageCount(), 2u);
    feng->QueuePackageMessage(0x5678, "A.FNG", nullptr);
    EXPECT_EQ(engine.GetQueuedMessageCount(), 3u);
    feng->UpdateEngineNow();

    EXPECT_EQ(feng->PopPackages(0), 0);
    EXPECT_FALSE(cFEng::JoyInput()->queue->IsEnabled()) << "no screen left takes the pads";
    feng->UpdateEngineNow();
    EXPECT_FALSE(feng->IsPackageLoaded("A.FNG"));
    EXPECT_TRUE(feng->IsPackageLoaded("HUD.FNG"));
}

// A button held when the last screen goes (a press that starts a race)
// has its release flushed with the queue: the front end's actions are
// cleared then and when the queue takes the pads again, so the next screen
// does not see the button held until it is pressed again.
TEST_F(Wrapper, TheFrontEndsActionsAreClearedWhenThePadQueueIsFlushed) {
    feng->PushPackage("A.FNG", 0);
    feng->UpdateEngineNow();
    EXPECT_TRUE(link.log.empty()) << "the queue was taking the pads";
    feng->PopPackages(0);
    EXPECT_EQ(link.log, (std::vector<std::string>{"clear actions"}));
    feng->UpdateEngineNow();
    link.log.clear();
    feng->PushPackage("B.FNG", 0);
    EXPECT_TRUE(cFEng::JoyInput()->queue->IsEnabled());
    EXPECT_EQ(link.log, (std::vector<std::string>{"clear actions"}));
}

// The controller word of a queued message says where it goes: -4 the
// package's own responses, -1 its screen. A flow's transition goes to both,
// once each, so the package in front plays its outro and reports its end
// once (two reports popped a second package: "No" in a question over the
// pause menu took the menu down with the question).
TEST_F(Wrapper, MessagesReachThePackageOrItsScreenAndATransitionPlaysOnce) {
    for (const char* name : {"A.FNG", "B.FNG"})
        records.images[name] = PlainScreen(name, true);
    feng->PushPackage("A.FNG", 0);
    feng->PushPackage("B.FNG", 0);
    feng->UpdateEngineNow();
    records.delivered.clear();

    using namespace FEStateMessages;
    feng->QueueMessageDefault(0x1234, "B.FNG", 255);              // the screen
    feng->QueuePackageMessage(kBackTransition, "A.FNG", nullptr); // the responses
    feng->UpdateEngineNow();
    using Delivered = std::vector<std::pair<uint32_t, std::string>>;
    EXPECT_EQ(records.delivered, (Delivered{{0x1234, "B.FNG"}, {kTransitionDone, "A.FNG"}}));

    records.delivered.clear();
    struct Flow final : FEStateManager {
        Flow() : FEStateManager(nullptr) {}
        void Start() override {}
    } flow;
    flow.SendToTopPackage(kForwardTransition);
    feng->UpdateEngineNow();
    EXPECT_EQ(records.delivered, (Delivered{{kForwardTransition, "B.FNG"}, {kTransitionDone, "B.FNG"}}));
}

TEST_F(Wrapper, TheFirstModalPackagePausesTheGameAndTheLastResumesIt) {
    feng->PushModalPackage("MODAL.FNG", 1, 0);
    feng->PushModalPackage("A.FNG", 1, 0);
    EXPECT_EQ(feng->GetModalCount(), 2);
    EXPECT_TRUE(feng->SystemsPaused());
    EXPECT_EQ(ActivePauseRequests() + PendingPauseRequests(), 1);
    EXPECT_EQ(link.log, (std::vector<std::string>{"pause cinematic", "hide huds"}));
    EXPECT_EQ(sound.log, (std::vector<std::string>{"set 16 PauseAllSystems"}));
    link.log.clear();
    feng->PopModalPackageAndResume();
    EXPECT_TRUE(feng->SystemsPaused());
    EXPECT_TRUE(link.log.empty());
    feng->PopModalPackageAndResume();
    EXPECT_FALSE(feng->SystemsPaused());
    EXPECT_EQ(ActivePauseRequests() + PendingPauseRequests(), 0);
    EXPECT_EQ(link.log, (std::vector<std::string>{"resume cinematic", "clear actions", "root event 4"}));
    EXPECT_EQ(sound.log.back(), "clear 16 PauseAllSystems");
}

TEST_F(Wrapper, TheGameAnswersTheEnginesQuestions) {
    link.player = 4;
    link.ports[1] = link.ports[2] = link.ports[3] = 255;
    EXPECT_EQ(feng->GetCurrentControllerMask(), 0xFFu);
    link.player = 2;
    link.ports[2] = 3;
    EXPECT_EQ(feng->GetCurrentControllerMask(), 0x8u);

    cFEngGameInterface& game = *feng->GetGameInterface();
    const MouseState saved = TheMouseState;
    TheMouseState.x = 0;
    TheMouseState.y = 0;
    TheMouseState.buttons[1].down = 1;
    FEMouseSample sample{};
    game.GetMouseState(&sample);
    EXPECT_EQ(sample.x, -320);
    EXPECT_EQ(sample.y, -240);
    EXPECT_EQ(sample.buttons, 2);
    TheMouseState = saved;

    FEResourceRequest requests[2] = {{0, "FRONTEND\\Textures\\photo.tga", 1, 0, 7, 7},
                                     {0, "C:/fonts/Body.fnt", 4, 0, 0, 7}};
    ASSERT_TRUE(game.LoadResources(nullptr, 2, requests));
    EXPECT_EQ(requests[0].handle, StringHash("PHOTO"));
    EXPECT_EQ(requests[0].handle2, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(requests[1].handle)), "BODY");
    game.UnloadResources(nullptr, 2, requests);
    EXPECT_EQ(requests[1].handle, 0u);

    float m[16];
    EXPECT_FALSE(game.GetObjectMatrix(350, m));
    EXPECT_TRUE(game.GetObjectMatrix(0, m));
    EXPECT_EQ(m[15], 1.0f);
    EXPECT_FALSE(game.IsPointInObject(0, 0, nullptr));
}

// The wrapped engine takes the pad of port 0 and the mouse from its first
// update: a screen's buttons answer the pointer without any set-up by the
// screen, and an object authored for other machines is hidden on load.
TEST_F(Wrapper, TheEngineReadsThePadAndTheMouseAndHidesObjectsNotForThisMachine) {
    FEngine& engine = *feng->GetEngine();
    EXPECT_TRUE(engine.enabled);
    EXPECT_TRUE(engine.mouseOn);

    Bytes block(84, 0);
    const int32_t full = 255;
    for (size_t c = 0; c < 4; ++c)
        std::memcpy(&block[4 * c], &full, 4);
    PackageSpec spec;
    spec.name = "PC.FNG";
    for (const auto& [guid, name, flags] :
         {std::tuple{10u, "Shown", 0u}, std::tuple{11u, "ConsoleOnly", kFEngFlagNotForPC}}) {
        ObjectSpec o;
        o.definition = ObjectHeader(1, guid, name, flags);
        PutRecord(&o.definition, "SA", block);
        o.scripts.push_back(InitScript(0, 0));
        spec.objects.push_back(o);
    }
    records.images["PC.FNG"] = BuildPackage(spec);
    feng->PushPackage("PC.FNG", 0);
    const MouseState saved = TheMouseState;
    TheMouseState.x = 400;
    TheMouseState.y = 100;
    feng->UpdateEngineNow();
    TheMouseState = saved;

    EXPECT_EQ(engine.GetMouse().x, 80) << "the mouse is sampled on the centred canvas";
    EXPECT_EQ(engine.GetMouse().y, -140);
    FEPackage* package = engine.FindPackage("PC.FNG");
    ASSERT_NE(package, nullptr);
    const FEObject* shown = package->FindObjectByHash(FEHashUpper("Shown"));
    const FEObject* hidden = package->FindObjectByHash(FEHashUpper("ConsoleOnly"));
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(shown->flags & FEObjFlag_Hidden, 0u);
    EXPECT_NE(hidden->flags & FEObjFlag_Hidden, 0u);
}

TEST_F(Wrapper, ALanguageChangeMarksEveryObjectForItsTexts) {
    feng->PushPackage("A.FNG", 0);
    feng->UpdateEngineNow();
    FEObject* photo = feng->GetEngine()->FindPackage("A.FNG")->FindObjectByGUID(10);
    ASSERT_NE(photo, nullptr);
    photo->flags &= ~FEObjFlag_Dirty;
    SetLanguage(2); // no string files here: the texts are simply missing
    EXPECT_NE(photo->flags & FEObjFlag_Dirty, 0u);
    ShutdownLanguages();
}

TEST_F(Wrapper, AScreenIsDrawnThroughTheFrameBuildOntoTheDevice) {
    TestTextures textures;
    textures.Add("PHOTO", 100, 60);
    cFEngRender renderer;
    FEDeviceRig rig;

    feng->PushPackage("A.FNG", 0);
    feng->UpdateEngine(1.0f / 60);
    // In front of the viewer: objects at depth 0 or less are not drawn.
    FEObject* photo = feng->GetEngine()->FindPackage("A.FNG")->FindObjectByGUID(10);
    ASSERT_NE(photo, nullptr);
    photo->SetPosition({0, 0, 1}, false);
    const std::vector<render::QuadVertex> v = rig.DrawFrame();
    ASSERT_EQ(v.size(), 6u);
    // Clip space of the 640 x 480 canvas: the photo's 100 x 60 at its centre.
    EXPECT_FLOAT_EQ(v[0].x, 270.0f / 320 - 1);
    EXPECT_FLOAT_EQ(v[0].y, 1 - 210.0f / 240);
    EXPECT_FLOAT_EQ(v[2].x, 370.0f / 320 - 1);
    EXPECT_FLOAT_EQ(v[2].y, 1 - 270.0f / 240);
    // White at full intensity: the halved channels doubled for the device.
    EXPECT_EQ(v[0].colour, 0xFFFEFEFEu);
    EXPECT_FLOAT_EQ(v[2].u, 100.0f / 128 - 0.5f / 100);
    EXPECT_FLOAT_EQ(v[2].v, 60.0f / 64 - 0.5f / 60);

    // While the disc-error prompt is up only its package is drawn.
    link.discError = true;
    feng->PushPackageWithPriority("DISCERROR.FNG", 100, 0);
    feng->GetGameInterface()->BeginPackageRender(feng->GetEngine()->FindPackage("A.FNG"));
    EXPECT_FALSE(feng->GetGameInterface()->renderingOn);
    feng->GetGameInterface()->BeginPackageRender(feng->GetEngine()->FindPackage("DISCERROR.FNG"));
    EXPECT_TRUE(feng->GetGameInterface()->renderingOn);

    feng->UnloadPackage("DISCERROR.FNG");
    feng->PopPackages(0);
    feng->UpdateEngineNow();
}

} // namespace

namespace {

TEST_F(Wrapper, ObjectsOfLoadedPackagesAreReachedByName) {
    feng->PushPackage("A.FNG", 0);
    feng->UpdateEngineNow();
    FEPackage* package = feng->FindPackage("A.FNG");
    ASSERT_NE(package, nullptr);
    auto* photo = static_cast<FEObject*>(package->objects.GetHead());
    ASSERT_NE(photo, nullptr);
    const uint32_t hash = photo->nameHash;

    EXPECT_EQ(FEngFindObject("A.FNG", hash), photo);
    EXPECT_EQ(FEngFindGroup("A.FNG", hash), nullptr) << "an image is no group";
    EXPECT_EQ(FEngFindObject("A.FNG", hash + 1), nullptr);
    EXPECT_EQ(FEngFindObject("B.FNG", hash), nullptr) << "not loaded";
    FEngHideObject("A.FNG", hash);
    EXPECT_NE(photo->flags & FEObjFlag_Hidden, 0u);
    FEngShowObject("A.FNG", hash);
    EXPECT_EQ(photo->flags & FEObjFlag_Hidden, 0u);

    EXPECT_EQ(FEPrintf("A.FNG", hash, "{0:d}", 1), 0);
    EXPECT_EQ(FEPrintf("A.FNG", hash + 1, "{0:d}", 1), -1);
    EXPECT_EQ(FEPrintf("B.FNG", hash, "{0:d}", 1), -1);
}

} // namespace

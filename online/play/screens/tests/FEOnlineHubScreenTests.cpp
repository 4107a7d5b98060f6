// The online hub screen: the hub's chat lines on the screen, and the
// keyboard entry's messages while it is open (closing it sends back or
// accept to the manager in front); with the entry closed the base screen
// has every message.
#include "online/play/screens/FEOnlineHubScreen.h"

#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"
#include "frontend/screens/career/FEHubFlow.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "game/events/EventSys.h"
#include "online/play/OnlineHub.h"
#include "tools/mkdata/HubMapSample.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks that the screen, when built on the hub package, copies the hub's chat lines into numbered
// text objects, and that accept and cancel messages reach the root manager's child while the
// keyboard entry is active. The fixture builds a small package image, pushes it to the engine and
// makes its own hub the current one. Each test then adds chat lines before calling Open(), so the
// texts it reads are those set during construction. Front is the root's child and counts the
// calls, which separates one call from none or two.
class Front final : public FEStateManager {
public:
    explicit Front(FEStateManager* parent) : FEStateManager(parent) {}
    void Start() override {}
    void OnBack() override { ++backs; }
    void OnAccept() override { ++accepts; }
    int backs = 0, accepts = 0;
};

class OnlineHubScreen : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        const char* p = FEHubStateManager::kHubPackage;
        screentest::PackageBuilder b(p);
        for (int line = 1; line <= 3; ++line)
            b.Text("CHAT_TEXT_" + std::to_string(line));
        b.Text(0x3C1AF3A4u).Image(FEOnlineHubScreen::kEntryObject, {"HIDE"});
        records.images[p] = b.Build();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(p, 0);
        cFEng::Get()->UpdateEngineNow();
        SetOnlineHub(&hub);
        // The fixture does not delete front. It hands it to root and keeps the pointer only to
        // read the counters.
        front = new Front(&root);
        root.SetChild(front);
    }
    // The keyboard is shared through Get(), so an entry left open by a test that stopped early is
    // closed here. The screen goes before the hub and the engine it was built on.
    void TearDown() override {
        FEKeyboardInput::Get().Close();
        screen.reset();
        SetOnlineHub(nullptr);
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
        EventSys::InitQueues();
    }
    // Kept out of SetUp so that a test can add chat lines, or replace the whole package, before
    // the screen is built.
    void Open() {
        const char* p = FEHubStateManager::kHubPackage;
        screen = std::make_unique<FEOnlineHubScreen>(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
    }
    std::string Chat(int line) {
        return screentest::TextOf(FEngFindObject(FEHubStateManager::kHubPackage,
                                                 FEHashUpper(("CHAT_TEXT_" + std::to_string(line)).c_str())));
    }

    fetest::ImageRecords records;
    // Holds a reference to records, so it is declared after it and destroyed before it.
    FEPackageRecordsService::Scoped recordsInstalled{records};
    OnlineHub hub;
    FEManager root;
    Front* front = nullptr;
    std::unique_ptr<FEOnlineHubScreen> screen;
};

TEST_F(OnlineHubScreen, TheChatLinesShowAndTheEntrysClosingReachesTheFrontManager) {
    hub.AddChatLine("al: hi");
    hub.AddChatLine("cy: go");
    Open();
    EXPECT_EQ("al: hi", Chat(1));
    EXPECT_EQ("cy: go", Chat(2));
    EXPECT_EQ("", Chat(3)) << "fewer lines than objects";

    // Closed: the entry's messages are the base screen's.
    screen->NotificationMessage(FEOnlineHubScreen::kAccepted, nullptr, 0, nullptr);
    EXPECT_EQ(0, front->accepts);

    FEKeyboardInput& keyboard = FEKeyboardInput::Get();
    keyboard.OpenOnPackage(40, 0, FEHubStateManager::kHubPackage, 0x3C1AF3A4u, FEKeyboardInput::kDefaultCursor, "");
    ASSERT_TRUE(keyboard.IsActive());
    screen->NotificationMessage(FEOnlineHubScreen::kAccepted, nullptr, 0, nullptr);
    EXPECT_EQ(1, front->accepts);
    EXPECT_FALSE(keyboard.IsActive()) << "the entry is closed";
    // The accept closed the entry, so it is opened again for the cancel, which must raise backs
    // and leave accepts at 1.
    keyboard.OpenOnPackage(40, 0, FEHubStateManager::kHubPackage, 0x3C1AF3A4u, FEKeyboardInput::kDefaultCursor, "");
    screen->NotificationMessage(FEOnlineHubScreen::kCancelled, nullptr, 0, nullptr);
    EXPECT_EQ(1, front->backs);
    EXPECT_EQ(1, front->accepts);
}

// The sample's hub menu carries what the online screen fills and hides.
TEST_F(OnlineHubScreen, TheSamplesHubMenuShowsTheChatLines) {
    const char* p = FEHubStateManager::kHubPackage;
    // SetUp has already pushed the small package under this name. A new engine makes the push
    // below load the sample's image instead.
    cFEng::DestroyFEng();
    records.images[p] = SampleData::HubMenuPackage();
    cFEng::CreateFEng();
    cFEng::Get()->PushPackage(p, 0);
    cFEng::Get()->UpdateEngineNow();
    // Four lines for three objects: "al: hi" drops out and the remaining ones keep their order,
    // oldest in object 1.
    for (const char* line : {"al: hi", "cy: go", "di: ok", "ed: last"})
        hub.AddChatLine(line);
    Open();
    EXPECT_EQ("cy: go", Chat(1)) << "the newest three";
    EXPECT_EQ("di: ok", Chat(2));
    EXPECT_EQ("ed: last", Chat(3));
    EXPECT_NE(nullptr, FEngFindObject(p, FEOnlineHubScreen::kEntryObject));
}

} // namespace

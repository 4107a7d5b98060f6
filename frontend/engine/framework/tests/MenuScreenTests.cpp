// Menu screens: the dispatch of the package's messages to the screen flow,
// the active controller, the idle time, the keyboard's claim on messages,
// the sound of a message through the flow's and the screen's hooks, the
// aspect-ratio message, the main group, the title fitting and the control
// prompts.
#include "frontend/engine/framework/FEFont.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/PackageManager.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/FETestTextures.h"
#include "frontend/engine/framework/tests/support/ScreenTestSupport.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"

#include "core/Hash.h"
#include "core/Timer.h"
#include "files/bFile.h"
#include "frontend/dal/DALInterface.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/main/MainLoop.h"
#include "platform/fs/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace fetest;

// One object answers both service interfaces, and every call that is logged lands in the one log,
// so a test can check the order of calls across the two. The fixture installs the same object
// twice, once for each interface.
class Services final : public FEScreenServices, public FERootHooks {
public:
    void NotifyAudioScreenPackage(bool up, const char* name) override {
        log.push_back(std::string(up ? "up " : "down ") + name);
    }
    void StopFEMovie(bool) override { log.push_back("stop movie"); }
    bool KeyboardActive() override { return keyboard; }
    void ServiceKeyboard() override { log.push_back("service"); }
    void KeyboardConfirm() override { log.push_back("confirm"); }
    void KeyboardCancel() override { log.push_back("cancel"); }
    // The text may be null and is logged as "-", since building a std::string from a null pointer
    // is undefined.
    void OpenKeyboard(int maxLength, int kind, const char* package, uint32_t entry, uint32_t cursor,
                      const char* text) override {
        log.push_back("open " + std::to_string(maxLength) + " " + std::to_string(kind) + " " + package + " " +
                      std::to_string(entry) + " " + std::to_string(cursor) + " " +
                      (text != nullptr ? text : "-"));
    }
    // Off by default, so a test that leaves it alone sees messages pass without the keyboard's
    // claim.
    bool keyboard = false;
    std::vector<std::string> log;
};

class Movie final : public FEMoviePlayback {
public:
    bool IsFEMoviePlaying() override { return playing; }
    int32_t GetFEMovieFrame() override { return 0; }
    bool playing = false;
};

// Members are built before SetUp and destroyed after TearDown, in reverse order of declaration.
// The two scoped installers therefore have to stay below services, whose reference they take, and
// the root and the services are in place for the engine's whole life.
class Screens : public ::testing::Test {
protected:
    void SetUp() override { cFEng::CreateFEng(); }
    // The package manager is a singleton that outlives the test, so its records are dropped here,
    // while the engine still exists.
    void TearDown() override {
        FEPackageManager::Get().Clear();
        cFEng::DestroyFEng();
    }
    RecordingRoot root;
    Services services;
    FEScreenServicesService::Scoped servicesInstalled{services};
    FERootHooksService::Scoped hooksInstalled{services};
};

// Sends each message straight to NotificationMessage and compares everything the flow logs, so a
// message that reaches two handlers fails just as one that reaches none.
TEST_F(Screens, EveryMessageReachesItsHandler) {
    MenuScreen screen({"X.FNG", nullptr, 0});
    EXPECT_EQ(services.log, (std::vector<std::string>{"up X.FNG"}));
    FEObject button;
    button.nameHash = 0x77;
    const std::string b = std::to_string(0x77);
    Movie movie;
    FEMoviePlaybackService::Scoped movieInstalled(movie);
    movie.playing = true;

    struct Case {
        uint32_t message;
        bool withObject;
        std::vector<std::string> log;
    };
    // Left and right are passed on without an object, with 0 in place of its name hash, while the
    // messages for selection, release and focus are dropped when the object is null. With the
    // button the logged hash is 0x77, that is 119, as in "Left 119". "Released" is logged for two
    // kinds of message: with a small number for the numbered ones and with the hash for the
    // button. The last five rows expect silence, an unknown message among them.
    const Case cases[] = {
        {0x406415E3, false, {"Accept"}},
        {0x911AB364, false, {"Back"}},
        {0xB5AF2461, false, {"Start"}},
        {0x72619778, false, {"Up"}},
        {0x911C0A4B, false, {"Down"}},
        {0x9120409E, true, {"Left " + b}},
        {0x9120409E, false, {"Left 0"}},
        {0xB5971BF1, true, {"Right " + b}},
        {0xB5971BF1, false, {"Right 0"}},
        {0xC519BFBF, false, {"Pressed 0"}},
        {0xC519BFC8, false, {"Pressed 9"}},
        {0x5073EF13, false, {"Pressed 10"}},
        {0xD9FEEC59, false, {"Pressed 11"}},
        {0xE086D2E6, false, {"Released 3"}},
        {0x091DCD57, false, {"Released 10"}},
        {0x7A39195D, false, {"Released 11"}},
        {0x0C407210, true, {"ButtonSelected " + b}},
        {0x0C407210, false, {}},
        {0x936A6A7F, true, {"Released " + b}},
        {0x936A6A7F, false, {}},
        {0xABC08912, true, {"FocusChanged " + b}},
        {0xABC08912, false, {}},
        {0x5B481ED5, false, {"ScreenReady"}},
        {0xA6EC3873, false, {"22"}},
        {0xF7FBF050, false, {"23"}},
        {0xA310E4C9, false, {"24"}},
        {0x9803F6E2, false, {"MouseActivity"}},
        {0xDB3DAEF3, false, {"NextAlt"}},
        {0x1301F220, false, {"PreviousAlt"}},
        {0x912342F6, false, {"70"}},
        {0xC3960EB9, false, {"MovieSkipped"}},
        {0xE1FDE1D1, false, {"TransitionDone"}},
        {0xC98356BA, false, {"Tick"}},
        {0xC12E9E27, false, {}},
        {0xC2F8FCC8, false, {}},
        {0xEBFCDA65, false, {}},
        {0x84378BEF, false, {}},
        {0x12345678, false, {}},
    };
    // One screen serves all rows, so no message may leave state behind that changes how a later
    // one is handled. Only the flow's log is cleared for each row.
    for (const Case& c : cases) {
        root.log.clear();
        screen.NotificationMessage(c.message, c.withObject ? &button : nullptr, 0, nullptr);
        EXPECT_EQ(root.log, c.log) << std::hex << c.message;
    }
    // The services' log still holds everything since the screen was made. Its last entry is the
    // stop from the movie row only because no later row calls a logged service.
    EXPECT_EQ(services.log.back(), "stop movie") << "a skip stops the playing movie first";

    // A pending resume request takes the next message whole.
    root.log.clear();
    // The request is static, so it is not tied to this screen. The first accept is swallowed and
    // the flow hears 70, the same entry that message 0x912342F6 gives above; the second accept is
    // handled as usual, which shows that the request is used up by one message.
    MenuScreen::RequestResume();
    screen.NotificationMessage(0x406415E3, nullptr, 0, nullptr);
    screen.NotificationMessage(0x406415E3, nullptr, 0, nullptr);
    EXPECT_EQ(root.log, (std::vector<std::string>{"70", "Accept"}));
}

// The message sent with each mask is one the flow ignores, so the mask alone must change the
// active controller.
TEST_F(Screens, TheControllerMaskNamesTheActiveControllerAndIdleTimeRunsOut) {
    MenuScreen screen({"X.FNG", nullptr, 0});
    // The lowest set bit gives the controller: 0x6 is binary 110, so bit 1 wins over bit 2 and the
    // result is 1. The order of rows matters. 0x10 records 4, the next two rows must leave that 4
    // standing, and 0x4 then shows that a real mask still changes it.
    const struct {
        uint32_t mask;
        int controller;
    } masks[] = {{0x1, 0}, {0x6, 1}, {0x8, 3}, {0x10, 4}, {0x0, 4}, {0xFF, 4}, {0x4, 2}};
    for (const auto& m : masks) {
        screen.NotificationMessage(0x12345678, nullptr, m.mask, nullptr);
        EXPECT_EQ(root.root.GetCurrentActiveController(), m.controller)
            << m.mask << ": 0 and 255 record none";
    }

    // The tick count is a global, so it is put back at the end. The checks between are all EXPECT,
    // which go on after a failure, so the restoring line is reached.
    const uint32_t saved = RealTimeTicks;
    RealTimeTicks = 1000;
    screen.NotificationMessage(0x406415E3, nullptr, 0, nullptr);
    EXPECT_EQ(screen.GetLastInputTime(), 1000);
    // The clock runs at 4000 ticks a second, so 60 s are 240000 ticks. With the last input at
    // 1000, tick 240999 is still inside the limit and tick 241000 is the first one outside it.
    RealTimeTicks = 1000 + 60 * 4000 - 1;
    screen.NotificationMessage(0xC98356BA, nullptr, 0, nullptr);
    EXPECT_EQ(screen.GetLastInputTime(), 1000) << "ticks are no input";
    RealTimeTicks = 1000 + 60 * 4000;
    // The limit is tested when a tick message arrives. Running out is recorded by setting the last
    // input time to INT_MAX, so code that reads the time has to expect that value.
    screen.NotificationMessage(0xC98356BA, nullptr, 0, nullptr);
    EXPECT_EQ(screen.GetLastInputTime(), INT_MAX) << "60 s idle";
    // An input after the idle mark replaces INT_MAX with the current tick, here 241005, so the
    // idle state ends with the next press.
    RealTimeTicks += 5;
    screen.NotificationMessage(0x911C0A4B, nullptr, 0, nullptr);
    EXPECT_EQ(screen.GetLastInputTime(), static_cast<int32_t>(RealTimeTicks));
    RealTimeTicks = saved;
}

// Messages enter through DeliverNotification here, where the keyboard is asked before the flow
// hears anything. The tests above call NotificationMessage directly.
TEST_F(Screens, TheKeyboardClaimsAcceptAndBackWhileActive) {
    MenuScreen screen({"X.FNG", nullptr, 0});
    FEPackage package;
    package.controllerMask = 1;
    services.log.clear();
    EXPECT_FALSE(screen.HandleKeyboardInput(0x406415E3));
    services.keyboard = true;
    struct Case {
        uint32_t message;
        bool consumed;
        std::vector<std::string> keyboard, flow;
    };
    // While the keyboard is active each message first services it. Accept and button selection
    // both confirm, and the flow hears Start in their place, even though a selection without an
    // object is otherwise dropped. Back cancels and still reaches the flow as Back. Up belongs to
    // neither group and goes through unchanged.
    const Case cases[] = {
        {0x406415E3, true, {"service", "confirm"}, {"Start"}},
        {0x0C407210, true, {"service", "confirm"}, {"Start"}},
        {0x911AB364, true, {"service", "cancel"}, {"Back"}},
        {0x72619778, false, {"service"}, {"Up"}},
    };
    for (const Case& c : cases) {
        services.log.clear();
        root.log.clear();
        screen.DeliverNotification(c.message, nullptr, 0, &package);
        EXPECT_EQ(services.log, c.keyboard) << std::hex << c.message;
        EXPECT_EQ(root.log, c.flow) << std::hex << c.message;
    }

    // Without the keyboard: mouse activity needs a package that takes input;
    // the quit message sets the quit flag on its way.
    services.keyboard = false;
    root.log.clear();
    package.controllerMask = 0;
    // A controller mask of 0 marks a package that takes no input, and its mouse activity is
    // dropped. The same message gets through once the mask is 1.
    screen.DeliverNotification(0x9803F6E2, nullptr, 0, &package);
    EXPECT_TRUE(root.log.empty());
    package.controllerMask = 1;
    screen.DeliverNotification(0x9803F6E2, nullptr, 0, &package);
    EXPECT_EQ(root.log, (std::vector<std::string>{"MouseActivity"}));
    // The quit flag is global. It is cleared first so that an earlier request cannot satisfy the
    // check, and again afterwards so that the request does not leak into later tests.
    ClearQuitFlag();
    screen.DeliverNotification(0xBE34E004, nullptr, 0, &package);
    EXPECT_TRUE(IsQuitRequested());
    ClearQuitFlag();
}

TEST_F(Screens, TheUnpluggedPromptHandsItsPlayerToThePressingPort) {
    std::vector<std::string> pauses;
    // A lambda without captures can use a static but not a local variable, so the hook reaches
    // this test's vector through a static pointer. The earlier hook is put back before the vector
    // goes out of scope.
    static std::vector<std::string>* gPauses;
    gPauses = &pauses;
    const EPause::Hook previous = EPause::GetAction();
    EPause::SetAction([](EPause& e) { gPauses->push_back("pause " + std::to_string(e.mPlayer)); });
    {
        // The prompt lives in a scope of its own because its destruction is part of the test: the
        // root's event and the pause are both checked after the closing brace.
        ControllerUnplugged prompt({"ControllerUnplugged.fng", nullptr, 2});
        EXPECT_EQ(prompt.GetPort(), 2);
        root.log.clear();
        prompt.NotificationMessage(0x406415E3, nullptr, 0x2, nullptr);
        EXPECT_TRUE(root.log.empty()) << "only the start release counts";
        // The prompt was raised for port 2, but the release comes with mask 0x2, whose set bit is
        // bit 1. Player 0 therefore moves to port 1.
        prompt.NotificationMessage(ControllerUnplugged::kStartReleased, nullptr, 0x2, nullptr);
        EXPECT_EQ(root.root.GetPlayerPort(0), 1) << "the port that pressed start";
    }
    EXPECT_EQ(root.log, (std::vector<std::string>{"Event 3"})) << "the root hears the prompt go";
    // The pause event waits in the general queue. It has to be pumped before the earlier hook is
    // restored, or the recording hook would not see it.
    EventSys::PumpGeneralQueue();
    EPause::SetAction(previous);
    EXPECT_EQ(pauses, (std::vector<std::string>{"pause 0"}));

    ControllerUnplugged idle({"ControllerUnplugged.fng", nullptr, -1});
    idle.NotificationMessage(ControllerUnplugged::kStartReleased, nullptr, 0x2, nullptr);
    EXPECT_EQ(root.root.GetPlayerPort(0), 1) << "a prompt without a port ignores the press";
}

class Recorder final : public FEUISoundPlayer {
public:
    void PlayUISound(int index) override { played.push_back(index); }
    std::vector<int> played;
};

// Multiplying shows in which order the hooks run. The flow adds its offset first, so -1 + 5 = 4
// and then 4 * 10 = 40; with the screen first it would be -10 + 5 = -5.
class LoudScreen final : public MenuScreen {
public:
    using MenuScreen::MenuScreen;
    int OnFEngMsgSound(uint32_t, int sound) override { return sound * 10; }
};

TEST_F(Screens, TheSoundPassesTheFlowThenTheScreen) {
    Recorder recorder;
    FEUISoundService::Scoped installed(recorder);
    LoudScreen screen({"X.FNG", nullptr, 0});
    // No sound list: -1, which the flow turns into 4 and the screen into 40.
    root.manager.soundOffset = 5;
    EXPECT_EQ(screen.FEngMsgSound(0x406415E3), 40);
    // With no offset from the flow and a screen that keeps the default hook, the -1 comes through
    // unchanged. The player must not be called for it, so the recorder still holds just the 40
    // from the loud screen.
    root.manager.soundOffset = 0;
    MenuScreen plain({"X.FNG", nullptr, 0});
    EXPECT_EQ(plain.FEngMsgSound(0x406415E3), -1);
    EXPECT_EQ(recorder.played, (std::vector<int>{40})) << "-1 plays nothing";
}

class Options final : public DALInterface {
public:
    // A negative value stands for an option that cannot be read: the call fails and leaves the
    // output untouched, as it does for any other id.
    bool GetInt(DALDataId id, int* out, int, int, int) override {
        if (id != kWidescreenOptionId || wide < 0) return false;
        *out = wide;
        return true;
    }
    int wide = -1;
};

// Global because the screens are made by a factory lambda without captures, which has no fixture
// to write to. SetUp empties it for each test.
std::vector<std::pair<std::string, uint32_t>> gHeard;

class ListeningScreen final : public MenuScreen {
public:
    using MenuScreen::MenuScreen;
    // Records the message before handing it to the base class, so the entries are in order of
    // arrival and the flow still gets the message.
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t mask, FEPackage* package) override {
        gHeard.push_back({GetPackageName(), message});
        MenuScreen::NotificationMessage(message, object, mask, package);
    }
};

// A loaded screen package whose screen hears what it is sent.
class LoadedScreen : public Screens {
protected:
    // The engine comes first, then the factory row is copied before it is overwritten. The
    // listening factory has to be registered before the package is pushed, because the screen is
    // made during that push.
    void SetUp() override {
        Screens::SetUp();
        saved = *FindScreenFactoryRow(FEHashUpper("FeBackdrop.fng"));
        RegisterScreenFactory("FeBackdrop.fng", [](const ScreenConstructorData& d) -> MenuScreen* {
            return new ListeningScreen(d);
        });
        manager.AddPackageData(resource.Get());
        gHeard.clear();
    }
    // The base class goes first: it clears the packages and destroys the engine while the test's
    // factory is still registered. Only then does the row get its old factory back.
    void TearDown() override {
        Screens::TearDown();
        RegisterScreenFactory("FeBackdrop.fng", saved.factory);
    }
    // A push only queues the package, and the engine update loads it. The package can be set up
    // for the two aspect messages only after that. The result is null if the load failed, so
    // callers assert it.
    MenuScreen* Push() {
        cFEng::Get()->PushPackage("FeBackdrop.fng", 0);
        cFEng::Get()->UpdateEngineNow();
        FEPackage* package = manager.GetPackage("FeBackdrop.fng");
        if (package != nullptr)
            for (uint32_t m : {FEScreenMessages::kSetWidescreen, FEScreenMessages::kSetStandard})
                ForwardToGame(package, m);
        return manager.GetScreen("FeBackdrop.fng");
    }
    // Runs the engine first so that queued messages arrive, then keeps just the two aspect
    // messages and empties the record. Each call therefore reports what was sent since the one
    // before.
    std::vector<uint32_t> Heard() {
        cFEng::Get()->UpdateEngineNow();
        std::vector<uint32_t> heard;
        for (const auto& h : gHeard)
            if (h.second == FEScreenMessages::kSetWidescreen || h.second == FEScreenMessages::kSetStandard)
                heard.push_back(h.second);
        gHeard.clear();
        return heard;
    }
    FEPackageManager& manager = FEPackageManager::Get();
    FEPackageRecordsService::Scoped recordsInstalled{manager};
    ResourceRecord resource = PlainPackageResource(SimplePackageImage("FeBackdrop.fng"));
    ScreenFactoryRow saved{};
};

TEST_F(LoadedScreen, TheWidescreenOptionChoosesTheAspectMessage) {
    Options options;
    ScopedScreenDataAccess access(options);
    MenuScreen* screen = Push();
    ASSERT_NE(screen, nullptr);
    // Throws away whatever loading the screen has sent, so that the loop counts the messages of
    // Refresh alone.
    Heard();
    // 1 gives the widescreen message and 0 the standard one. -1 makes the option unreadable, which
    // must fall back to standard. Comparing the whole vector also demands exactly one message for
    // each refresh.
    for (int wide : {1, 0, -1}) {
        options.wide = wide;
        screen->Refresh();
        EXPECT_EQ(Heard(), std::vector<uint32_t>{wide == 1 ? FEScreenMessages::kSetWidescreen
                                                           : FEScreenMessages::kSetStandard})
            << wide;
    }

    FEObject* group = screen->GetPackage()->FindObjectByHash(FEScreenMessages::kMainGroup);
    ASSERT_NE(group, nullptr);
    screen->SetMainGroupVisible(false);
    EXPECT_TRUE(group->flags & FEObjFlag_Hidden);
    screen->SetMainGroupVisible(true);
    EXPECT_FALSE(group->flags & FEObjFlag_Hidden);
}

TEST_F(LoadedScreen, MessagesForAPackageReachItsScreenAndBroadcastsEveryScreen) {
    MenuScreen* screen = Push();
    ASSERT_NE(screen, nullptr);
    manager.RouteNotification(0x72619778, nullptr, 1, screen->GetPackage());
    manager.BroadcastTick(false);
    // The whole record is compared, so loading the package must not have left a notification in
    // it. The routed message comes first and the broadcast tick second.
    EXPECT_EQ(gHeard, (std::vector<std::pair<std::string, uint32_t>>{{"FeBackdrop.fng", 0x72619778},
                                                                     {"FeBackdrop.fng", 0xC98356BA}}));
    EXPECT_EQ(root.log.back(), "Tick");
}

TEST(MenuScreenTitle, TheGrowerFitsTheTitle) {
    TestFont font;
    // The grower is placed by its centre but checked by its left edge, which is the centre less
    // half the width: 70 - 20 = 50 for the first row.
    struct Case {
        float growerCenter, growerWidth;
        bool hidden;
        // What is expected after fitting. In the second row the change is 20 - 40 + 10 = -10, so
        // the width goes from 40 to 30 while the left edge stays at 0. The first row is hidden but
        // keeps its size and place.
        float width, left;
    };
    // The title "AB" spans 0 to 20: the grower must start at 30.
    const Case cases[] = {
        {70, 40, true, 40, 50},  // starts right of 30: hidden
        {20, 40, false, 30, 0},  // starts left: grows by 20 - 40 + 10
        {50, 40, false, 40, 30}, // starts at 30: left alone
    };
    for (const Case& c : cases) {
        FEPackage package;
        auto* title = static_cast<FEString*>(FECreateObject(FEObjType_String));
        title->AllocateData(68);
        title->SetName("TITLE_DATA");
        title->SetSize({1, 1, 1}, false);
        title->SetRotation({0, 0, 0, 1}, false);
        title->handle = FEHashUpper("UTIL");
        const uint16_t ab[] = {'A', 'B', 0};
        title->SetWideText(ab);
        FEObject* grower = FECreateObject(FEObjType_Image);
        grower->AllocateData(84);
        grower->SetName("TITLE_GROWER");
        grower->SetRotation({0, 0, 0, 1}, false);
        grower->SetSize({c.growerWidth, 10, 1}, false);
        grower->SetPosition({c.growerCenter, 0, 0}, false);
        package.objects.Append(title);
        package.objects.Append(grower);
        // No engine or services are installed for this test, so building a screen and fitting its
        // title must work without them. The objects are already in the package, as the constructor
        // receives it.
        MenuScreen screen({"X.FNG", &package, 0});
        screen.FitTitle();
        float left = 0, top = 0, width = 0, height = 0;
        FEngGetTopLeft(grower, &left, &top);
        FEngGetObjectSize(grower, &width, &height);
        EXPECT_EQ((grower->flags & FEObjFlag_Hidden) != 0, c.hidden) << c.growerCenter;
        EXPECT_FLOAT_EQ(width, c.width) << c.growerCenter;
        EXPECT_FLOAT_EQ(left, c.left) << c.growerCenter;
    }
}

// The constructor alone swaps the icons; nothing is called between making the screen and the
// checks. LEFT_ANALOG shows that a prompt's icon can carry the same name as the image.
TEST(MenuScreenPrompts, PromptImagesTakeTheirIcons) {
    FEPackage package;
    const char* names[] = {"L1_SCALER", "RIGHT_TOGGLE", "RIGHT_ANALOGPRESS_SCALER", "LEFT_ANALOG"};
    const char* icons[] = {"L2", "R2", "R3", "LEFT_ANALOG"};
    for (const char* name : names) {
        FEObject* image = FECreateObject(FEObjType_Image);
        image->SetName(name);
        package.objects.Append(image);
    }
    FEObject* text = FECreateObject(FEObjType_String);
    text->SetName("R1_CENTER");
    package.objects.Append(text);
    MenuScreen screen({"X.FNG", &package, 0});
    for (int i = 0; i < 4; ++i) {
        const FEObject* image = package.FindObjectByHash(FEHashUpper(names[i]));
        // Two hashes are in play: objects are found by FEHashUpper of their name, while the
        // texture handle is StringHash of the icon's name. Mixing them up finds nothing.
        EXPECT_EQ(image->handle, StringHash(icons[i])) << names[i];
        EXPECT_TRUE(image->flags & FEObjFlag_Dirty);
    }
    EXPECT_EQ(text->handle, 0u) << "only images change";
}

TEST(MenuScreenLanguage, ImagesAndPromptsTakeTheLanguagesTextures) {
    platform::fs::testing::TempFolder folder;
    // Set before SetLanguage, so that the language is loaded against a fresh temporary folder and
    // not against whatever data folder was set before.
    bSetDataFolder(folder.Path().c_str());
    TestTextures textures;
    textures.Add("PHOTO_SPANISH", 8, 8);
    textures.Add("L2_SPANISH", 8, 8);
    FEPackage package;
    // The handle starts as the hash of the plain name, which is what an image without a translated
    // texture must keep. The list is a parameter so that the same helper fills the package and the
    // group.
    auto image = [&](const char* name, FEMinList* list) {
        FEObject* o = FECreateObject(FEObjType_Image);
        o->SetName(name);
        o->handle = StringHash(name);
        list->Append(o);
        return o;
    };
    FEObject* photo = image("PHOTO", &package.objects);
    auto* group = static_cast<FEGroup*>(FECreateObject(FEObjType_Group));
    package.objects.Append(group);
    FEObject* nested = image("PHOTO", &group->children);
    FEObject* badge = image("BADGE", &package.objects);
    // Two steps meet here: the prompt first takes the icon L2, and the language suffix is then
    // added to that name, not to L1_SCALER.
    FEObject* prompt = image("L1_SCALER", &package.objects);
    SetLanguage(10); // its textures carry the name of language 4
    MenuScreen screen({"X.FNG", &package, 0});
    // The handles are fixed while the screen is being built, so the languages can be shut down
    // before the checks.
    ShutdownLanguages();
    EXPECT_EQ(photo->handle, StringHash("PHOTO_SPANISH"));
    EXPECT_EQ(nested->handle, StringHash("PHOTO_SPANISH")) << "groups pass the suffix on";
    EXPECT_EQ(badge->handle, StringHash("BADGE")) << "no such texture: unchanged";
    EXPECT_EQ(prompt->handle, StringHash("L2_SPANISH"));
}

} // namespace

// The options tree, the controller screen and the demonstration options
// driven through their handlers without the engine's packages: the hidden
// items by host and device, the value writes, restore defaults, the save on
// leaving, the display-mode countdowns, the terms request and the binding
// edits with their keep-or-discard questions.
#include "frontend/screens/options/FEControllerOptions.h"
#include "frontend/screens/options/FEDemoOptions.h"
#include "frontend/screens/options/FEOptionsStateManager.h"
#include "frontend/screens/options/FEPCOptionsScreens.h"

#include "frontend/dal/DALInterface.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/screens/career/FEDemoHub.h"
#include "frontend/screens/common/FEKeyboard.h"
#include "frontend/screens/common/FEShellServices.h"

#include "game/events/EventSys.h"
#include "game/sim/SimClock.h"
#include "input/InputSystem.h"
#include "input/dinput/InputLayer.h"
#include "platform/input/ScriptedInput.h"

#include "frontend/screens/common/tests/FlowTestDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace FEOptionsStates;
namespace CC = ControllerConfig;

// In the keep, apply and restore questions of these tests the first button declines and the second
// one goes ahead.
const uint32_t kFirst = FEDialogScreen::kNormalSet[0], kSecond = FEDialogScreen::kNormalSet[1];

// Option values by (id, player): floats for the ids in `floatIds`, integers
// otherwise; defaults by id; every write logged.
class OptionData final : public DALInterface {
public:
    // A float id that was never set reads as 0 and succeeds, because the map lookup creates the
    // entry. A negative player counts as player 0.
    bool GetFloat(DALDataId id, float* out, int a, int, int) override {
        if (!floatIds.count(id)) return false;
        *out = floats[{id, a < 0 ? 0 : a}];
        return true;
    }
    bool SetFloat(DALDataId id, float value, int a, int, int) override {
        if (!floatIds.count(id)) return false;
        floats[{id, a < 0 ? 0 : a}] = value;
        // The log keeps the player as it was passed, while the value is stored under 0 for a
        // negative one.
        writes.push_back({id, a});
        return true;
    }
    bool GetInt(DALDataId id, int* out, int a, int, int) override {
        if (floatIds.count(id)) return false;
        auto it = ints.find({id, a < 0 ? 0 : a});
        // Unlike a float, an integer that was never set makes the read fail.
        if (it == ints.end()) return false;
        *out = it->second;
        return true;
    }
    bool SetInt(DALDataId id, int value, int a, int, int) override {
        if (floatIds.count(id)) return false;
        // Logged before the refusal is looked up, so `writes` also holds attempts that were turned
        // down.
        writes.push_back({id, a});
        if (refused.count({id, a})) return false;
        ints[{id, a < 0 ? 0 : a}] = value;
        return true;
    }
    bool AddInt(DALDataId id, int delta, int a, int, int) override {
        if (floatIds.count(id)) return false;
        // Adds to 0 when there is no value yet. It has no limits and leaves no entry in `writes`.
        ints[{id, a < 0 ? 0 : a}] += delta;
        return true;
    }
    bool GetString(DALDataId id, char* buffer, int size, int a, int, int) override {
        if (size > 0) std::snprintf(buffer, size_t(size), "%d", Int(id, a < 0 ? 0 : a));
        return true;
    }
    // Defaults are kept by id only, so both players get the same one, and an id without a default
    // reports failure.
    bool GetDefaultInt(DALDataId id, int* out, int, int, int) override {
        auto it = intDefaults.find(id);
        if (it == intDefaults.end()) return false;
        *out = it->second;
        return true;
    }
    bool GetDefaultFloat(DALDataId id, float* out, int, int, int) override {
        auto it = floatDefaults.find(id);
        if (it == floatDefaults.end()) return false;
        *out = it->second;
        return true;
    }
    bool ExecuteCommand(DLCommandObject* command) override {
        ++commands;
        (void)command;
        return true;
    }
    // Reads without creating an entry; a missing value comes back as 0, so tests that expect a
    // written 0 put another number there first.
    int Int(DALDataId id, int player = 0) {
        auto it = ints.find({id, player});
        return it == ints.end() ? 0 : it->second;
    }
    std::set<DALDataId> floatIds;
    std::map<std::pair<DALDataId, int>, float> floats;
    std::map<std::pair<DALDataId, int>, int> ints;
    std::set<std::pair<DALDataId, int>> refused;
    std::map<DALDataId, int> intDefaults;
    std::map<DALDataId, float> floatDefaults;
    std::vector<std::pair<DALDataId, int>> writes;
    int commands = 0;
};

using flowtest::Child;
using flowtest::MakeCard;
using flowtest::Parent;

class Online final : public FEShellServices {
public:
    bool IsOnlineLoggedIn() override { return loggedIn; }
    bool loggedIn = false;
};

// Device and terms services under the test's control. A terms request is only remembered in
// `receiver` and never answered; the test delivers the text itself by calling OnTermsArrived.
class Devices final : public FEOptionsServices {
public:
    int ShaderLevel() override { return shader; }
    bool WheelConnected(int) override { return wheel; }
    bool RequestTerms(ITosOnlineNotifyFrontend* receiver) override {
        this->receiver = receiver;
        return true;
    }
    void CancelTerms() override {
        receiver = nullptr;
        // The count and the cleared receiver show that the request was withdrawn.
        ++cancels;
    }
    bool ControllerSwitchAvailable(int) override { return switchAvailable; }
    int shader = 3;
    bool wheel = false;
    bool switchAvailable = false;
    ITosOnlineNotifyFrontend* receiver = nullptr;
    int cancels = 0;
};

// The clock is a plain variable, so tests jump ahead without waiting. It counts 4000 ticks to the
// second, which makes ten seconds 40000.
uint32_t gNow = 0;
uint32_t Now() {
    return gNow;
}

class OptionsTree : public ::testing::Test {
protected:
    void SetUp() override {
        // The list of memory card modes is shared between tests, so it starts empty for each one.
        flowtest::CardModes().clear();
        FEShellServicesService::Install(&online);
        FEOptionsServicesService::Install(&devices);
        FEOptionsStateManager::SetClock(&Now);
        gNow = 1000;
    }
    void TearDown() override {
        // These hooks are static and outlast the fixture. Left in place, the services would point
        // at members that are gone and the failing allocator would reach into later tests.
        FEOptionsStateManager::SetClock(nullptr);
        FEOptionsStateManager::SetTermsAllocator(nullptr);
        FEShellServicesService::Install(nullptr);
        FEOptionsServicesService::Install(nullptr);
        FEDialogConfig::SetPending(nullptr);
        // Events that the flows left in the queue are run now, so none is waiting when the next
        // test starts.
        EventSys::PumpGeneralQueue();
    }
    FEOptionsStateManager* Open(int entry) {
        // The new flow is handed to the parent, and the tests never delete the returned pointer
        // themselves.
        auto* options = new FEOptionsStateManager(&parent, entry);
        parent.PushChild(options, 3);
        return options;
    }

    OptionData data;
    ScopedScreenDataAccess access{data};
    // Puts the test's own memory card flow behind the usual row, so a start of that flow leaves
    // its mode in CardModes.
    FEFlows::ScopedRow card{FEFlows::kMemcard, &MakeCard};
    Online online;
    Devices devices;
    // Declared last and so destroyed first, while the data access and the card row are still in
    // place.
    Parent parent;
};

TEST_F(OptionsTree, LevelsDropTheItemsTheHostTheDeviceAndTheLoginHide) {
    // Entry 0 is the main menu and entry 2 the hub. Neighbouring rows differ in one condition, so
    // a failure points to it: group 178 loses item 262 in the hub, group 175 loses 255 below
    // shader level 3, and group 167 gains 166 with a wheel.
    struct Case {
        const char* what;
        int entry;
        bool loggedIn, wheel;
        int shader, hubAudio;
        uint32_t group;
        std::vector<uint32_t> items;
    } cases[] = {
        {"audio from the main menu", 0, false, false, 3, 0, 164, {181, 182, 184, 185, 183, 187, 188, 189}},
        {"audio from the hub", 2, false, false, 3, 0, 164, {181, 182, 184, 183, 187, 188}},
        {"audio from the hub with a hub audio flag", 2, false, false, 3, 1, 164, {181, 182, 183, 187, 188}},
        {"video from the main menu", 0, false, false, 3, 0, 178, {262, 177, 175, 176}},
        {"video from the hub", 2, false, false, 3, 0, 178, {177, 175, 176}},
        {"car detail from the hub", 2, false, false, 3, 0, 176, {258, 259, 261}},
        {"shader detail needs level 3", 0, false, false, 2, 0, 175, {254, 256, 257}},
        {"world detail at level 3", 0, false, false, 3, 0, 175, {254, 255, 256, 257}},
        {"no wheel: no wheel group", 0, false, false, 3, 0, 167, {196, 197, 170}},
        {"a wheel", 0, false, true, 3, 0, 167, {196, 197, 166, 170}},
        {"account logged out", 0, false, false, 3, 0, 223, {225}},
        {"account logged in", 0, true, false, 3, 0, 223, {226, 230}},
        {"account from the hub", 2, true, false, 3, 0, 223, {226}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        online.loggedIn = c.loggedIn;
        devices.wheel = c.wheel;
        devices.shader = c.shader;
        // All four conditions are set anew for each case, so nothing carries over from the one
        // before. With this flag at 1, item 184 disappears from the hub's audio group.
        data.ints[{14021, 0}] = c.hubAudio;
        // The flow is neither pushed nor activated, because the items of a level follow from the
        // entry and the services alone.
        FEOptionsStateManager options(&parent, c.entry);
        EXPECT_EQ(options.LevelItems(c.group), c.items);
    }
}

TEST_F(OptionsTree, AValueIsWrittenAsAFloatElseAsAnIntegerWithTheSecondSlotCounting) {
    FEOptionsStateManager* options = Open(0);
    data.floatIds = {5015};
    EXPECT_TRUE(options->CommitValue(181, 5015, 0.45f));
    EXPECT_FLOAT_EQ((data.floats[{5015, 0}]), 0.45f);
    EXPECT_EQ(data.writes.size(), 1u) << "a float that is taken is not written again";
    EXPECT_TRUE(options->IsDirty());

    data.writes.clear();
    // The float write is refused for 5102, so the value goes in as an integer, cut from 2.9 to 2.
    EXPECT_TRUE(options->CommitValue(205, 5102, 2.9f));
    EXPECT_EQ(data.Int(5102, 0), 2);
    EXPECT_EQ(data.Int(5102, 1), 2) << "the discipline's first item is also the second slot's";
    EXPECT_EQ(data.writes, (std::vector<std::pair<DALDataId, int>>{{5102, 0}, {5102, 1}}));
    // Only player 1 refuses here. The write for player 0 goes through, yet the call as a whole
    // reports failure.
    data.refused.insert({5107, 1});
    EXPECT_FALSE(options->CommitValue(210, 5107, 1.0f)) << "the second slot's refusal is the result";
    data.writes.clear();
    EXPECT_TRUE(options->CommitValue(206, 5103, 3.0f));
    EXPECT_EQ(data.writes.size(), 1u) << "other items are written once";

    // A value with no integer form counts 0.
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), 1.0e30f, -std::numeric_limits<float>::infinity()}) {
        // Starts at 7 so that the 0 must come from the write. Converting NaN, infinity or 1e30
        // straight to an integer is undefined in C++, so the value has to be checked before the
        // cast.
        data.ints[{5104, 0}] = 7;
        EXPECT_TRUE(options->CommitValue(207, 5104, bad));
        EXPECT_EQ(data.Int(5104), 0);
    }
    // None of the writes so far may start a memory card flow; only the autosave item below does.
    EXPECT_TRUE(flowtest::CardModes().empty());
    // Autosave switched on starts the memory card's autosave flow.
    EXPECT_TRUE(options->CommitValue(195, 5047, 1.0f));
    EXPECT_EQ(flowtest::CardModes(), std::vector<int>{6});
    EXPECT_EQ(options->GetSubState(), kAutosaveOn);
    // The end of the card flow brings the options back to the sub-state they were in before.
    options->GetChild()->ExitWithResult(0, false);
    EXPECT_EQ(options->GetSubState(), kBrowse);
}

TEST_F(OptionsTree, RestoreDefaultsWritesEveryDefaultOfTheGroupAndIsNotOfferedOnGroupsOrVideo) {
    FEOptionsStateManager* options = Open(0);
    // Restoring is offered by depth as well as by item: the same node 205 that is accepted here is
    // refused in kBrowse further down.
    options->SetSubState(3);
    for (uint32_t node : {201u, 197u, 166u, 254u, 258u, 265u, 192u, 30u})
        EXPECT_FALSE(options->CanRestoreDefaults(node)) << node;
    EXPECT_TRUE(options->CanRestoreDefaults(205));
    EXPECT_FALSE(options->CanRestoreDefaults(9999)) << "no parent row";
    options->SetSubState(kBrowse);
    EXPECT_FALSE(options->CanRestoreDefaults(205)) << "not at the options' first depth";

    options->SetSubState(3);
    // The five defaults belong to the items that share a group with item 206. Each differs from
    // the 9 set below, so an item that was passed over would be noticed.
    data.intDefaults = {{5102, 1}, {5103, 2}, {5104, 1}, {5105, 0}, {5106, 1}};
    for (DALDataId id : {5102, 5103, 5104, 5105, 5106})
        data.ints[{id, 0}] = 9;
    // The highlighted item picks the group that is restored, and all of that group is written, not
    // just the item.
    options->SetHighlightedNode(206);
    options->OnButtonPressed5();
    EXPECT_EQ(options->GetSubState(), kRestoreQuestion);
    options->OnButtonSelected(kFirst);
    // The pressed button only notes the next sub-state; ProcessTransitions carries it out, and the
    // flow then returns to depth 3, where the question was asked.
    options->ProcessTransitions();
    EXPECT_EQ(options->GetSubState(), 3);
    EXPECT_EQ(data.Int(5102), 9) << "the first button changes nothing";
    options->OnButtonPressed5();
    options->OnButtonSelected(kSecond);
    options->ProcessTransitions();
    EXPECT_EQ(options->GetSubState(), 3);
    for (const auto& [id, value] : data.intDefaults)
        EXPECT_EQ(data.Int(id), value) << id;
    EXPECT_TRUE(flowtest::CardModes().empty());

    // Autosave's group: 5047 is written as 1 whatever its default, and the
    // autosave flow runs at the next sub-state change.
    data.intDefaults = {{5047, 0}};
    // The autosave item sits one level higher than the group above, so the flow is set to depth 2
    // before the item is highlighted.
    options->SetSubState(2);
    options->SetHighlightedNode(195);
    options->OnButtonPressed5();
    options->OnButtonSelected(kSecond);
    options->ProcessTransitions();
    EXPECT_EQ(data.Int(5047), 1);
    EXPECT_EQ(flowtest::CardModes(), std::vector<int>{6});
    EXPECT_EQ(options->GetSubState(), kAutosaveOn);
}

TEST_F(OptionsTree, LeavingSavesOnlyAfterAChangeAndNotWhileTheHubLocksIt) {
    // The lock counts only together with the hub entry. Mode 17 is the card flow started on
    // leaving, and an empty list means that the flow leaves without it.
    struct Case {
        const char* what;
        int entry;
        bool change;
        int hubLock;
        std::vector<int> modes;
    } cases[] = {
        {"nothing changed", 0, false, 0, {}},
        {"a change", 0, true, 0, {17}},
        {"a change from the hub", 2, true, 0, {17}},
        {"a change from the locked hub", 2, true, 1, {}},
        {"the lock does not bind the main menu", 0, true, 1, {17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flowtest::CardModes().clear();
        parent.results.clear();
        data.ints[{12023, 0}] = c.hubLock;
        FEOptionsStateManager* options = Open(c.entry);
        // CommitValue is what marks the options as changed, and leaving looks at that mark.
        if (c.change) options->CommitValue(205, 5102, 1.0f);
        options->OnBack();
        EXPECT_EQ(flowtest::CardModes(), c.modes);
        if (!c.modes.empty()) {
            EXPECT_EQ(options->GetSubState(), kSaveOnExit);
            EXPECT_TRUE(parent.results.empty()) << "the save runs first";
            // The card flow ends with result 1, but the parent still receives 0: the result of
            // saving is not passed on.
            options->GetChild()->ExitWithResult(1, false);
        }
        EXPECT_EQ(parent.results, std::vector<int>{0});
        // The closed flow's events are run before the next case opens another one under the same
        // parent.
        EventSys::PumpGeneralQueue();
    }
}

TEST_F(OptionsTree, TheDisplayModeRevertsAfterTenSecondsOrOnTheFirstButton) {
    FEOptionsStateManager* options = Open(0);
    data.ints[{5080, 0}] = 4;
    options->SetSubState(2);
    // Opening the display-mode screen remembers the current mode 4, which is the one a revert goes
    // back to.
    options->OnItemChosen(262, 12);
    EXPECT_EQ(options->GetSubState(), kDisplayMode);
    EXPECT_EQ(options->GetSavedDisplayMode(), 4);
    // The step writes mode 5 straight away, so from here on the stored value and the saved one
    // differ until the player decides.
    options->OnRight(0);
    EXPECT_EQ(data.Int(5080), 5);
    // The limit is 40000 ticks and includes that tick: at 39999 the countdown still runs and a
    // button is needed, at 40000 it ends by itself.
    struct Case {
        const char* what;
        uint32_t wait;
        int button; // -1: none
        int mode;
    } cases[] = {
        {"ten seconds pass", 40000, -1, 4},
        {"just under ten seconds, then the first button", 39999, 0, 4},
        {"the second button keeps it", 1000, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins with 5 as the new mode against the saved 4, so the final value tells a
        // revert from a keep.
        data.ints[{5080, 0}] = 5;
        options->OnAccept();
        EXPECT_EQ(options->GetSubState(), kApplyQuestion);
        // Accepting the question starts the countdown at the current clock value, so the wait is
        // added only after this.
        options->OnButtonSelected(kSecond);
        EXPECT_EQ(options->GetSubState(), kKeepOrRevert);
        EXPECT_TRUE(options->IsCountdownRunning());
        gNow += c.wait;
        options->Update();
        if (c.button >= 0) {
            EXPECT_TRUE(options->IsCountdownRunning());
            options->OnButtonSelected(FEDialogScreen::kNormalSet[c.button]);
        }
        options->ProcessTransitions();
        EXPECT_FALSE(options->IsCountdownRunning());
        EXPECT_EQ(options->GetSubState(), kDisplayMode);
        EXPECT_EQ(data.Int(5080), c.mode);
        // Keeping the mode also makes it the saved one, so a later revert would go back to 5 and
        // no longer to 4.
        if (c.mode == 5) {
            EXPECT_EQ(options->GetSavedDisplayMode(), 5);
        }
        // Stores 4 and enters the screen again, so that the next case finds the same start as the
        // first.
        data.ints[{5080, 0}] = 4;
        options->SetSubState(kDisplayMode);
    }
}

TEST_F(OptionsTree, TheTermsAreDecodedAndEveryWayOutCancelsTheRequest) {
    // Item 230 sends a request only for a logged-in player; otherwise it leads to the notice
    // tested at the end.
    online.loggedIn = true;
    FEOptionsStateManager* options = Open(0);
    options->SetSubState(3);
    options->OnItemChosen(230, 12);
    EXPECT_EQ(options->GetSubState(), kTermsRequested);
    // The flow itself is the receiver. Its address is held by the service while the request is
    // open, which is why each way out has to cancel.
    ASSERT_EQ(devices.receiver, options);
    // Cancelled before the text arrives: the receiver is cleared.
    options->OnButtonSelected(kFirst);
    options->ProcessTransitions();
    EXPECT_EQ(options->GetSubState(), 3);
    EXPECT_EQ(devices.receiver, nullptr);
    // Calls the flow directly although the request was withdrawn, as an answer already on its way
    // would; the sub-state has to guard against it.
    options->OnTermsArrived("late");
    EXPECT_EQ(options->GetSubState(), 3) << "a late answer changes nothing";

    options->OnItemChosen(230, 12);
    // The text arrives as UTF-8 and is kept in 16-bit units: the two bytes C3 A9 become 0xE9. Line
    // ends are kept as they came.
    options->OnTermsArrived("Line \xC3\xA9\nsecond\r\nthird");
    const std::vector<uint16_t> want = {'L', 'i', 'n', 'e',  ' ',  0xE9, '\n', 's', 'e', 'c',
                                        'o', 'n', 'd', '\r', '\n', 't',  'h',  'i', 'r', 'd'};
    EXPECT_EQ(options->GetTermsText(), want);
    // Both a lone line feed and a carriage return with line feed end a line, and neither character
    // stays in it: "second" has six units.
    const auto lines = SplitTermsLines(want.data(), want.size());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], (std::vector<uint16_t>{'s', 'e', 'c', 'o', 'n', 'd'}));
    options->ProcessTransitions();
    EXPECT_EQ(options->GetSubState(), kTerms);
    options->OnBack();
    EXPECT_TRUE(options->GetTermsText().empty()) << "the text is freed";

    // A buffer that cannot be had shows the failure notice.
    FEOptionsStateManager::SetTermsAllocator([](size_t) -> uint16_t* { return nullptr; });
    // The allocator is asked when the text arrives and not when it is requested, so the request
    // itself still goes out and the failure shows only after OnTermsArrived.
    options->SetSubState(3);
    options->OnItemChosen(230, 12);
    options->OnTermsArrived("text");
    options->ProcessTransitions();
    EXPECT_EQ(options->GetSubState(), kTermsFailed);
    // Not logged in: the notice, no request.
    online.loggedIn = false;
    options->SetSubState(3);
    // Emptied first, so that a receiver found afterwards could only come from a new request.
    devices.receiver = nullptr;
    options->OnItemChosen(230, 12);
    EXPECT_EQ(options->GetSubState(), kNotLoggedIn);
    EXPECT_EQ(devices.receiver, nullptr);
}

TEST_F(OptionsTree, TheAssistDialogWritesTheChosenButton) {
    FEOptionsStateManager* options = Open(0);
    // The depth set here is the one the dialog has to return to after the choice.
    options->SetSubState(2);
    options->OnItemChosen(170, 12);
    EXPECT_EQ(options->GetSubState(), kAssistDialog);
    options->OnLeft(0);
    EXPECT_EQ(options->GetSubState(), kAssistDialog) << "left does nothing in the dialog";
    // The button's place in the set is the value written: the third button, index 2, stores 2 in
    // 5042.
    options->OnButtonSelected(FEDialogScreen::kNormalSet[2]);
    options->ProcessTransitions();
    EXPECT_EQ(data.Int(5042), 2);
    EXPECT_EQ(options->GetSubState(), 2);
}

// --- the controller screen ---------------------------------------------------------

class ControllerScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // The scripted input plays both platform roles, and it has to be in place before the
        // keyboard is added and the bindings are opened.
        SetInputLayerPlatform(&input, &input);
        keyboard = input.AddKeyboard();
        FEOptionsServicesService::Install(&devices);
    }
    void TearDown() override {
        // The bindings are closed while the input platform is still installed.
        CC::Close();
        SetInputLayerPlatform(nullptr, nullptr);
        FEOptionsServicesService::Install(nullptr);
        FEDialogConfig::SetPending(nullptr);
        EventSys::PumpGeneralQueue();
    }
    PCFeControllerOptionsStateManager* Open() {
        // The bindings must be open before the flow is created, since the flow lists and edits
        // them.
        CC::Open();
        auto* flow = new PCFeControllerOptionsStateManager(&parent, 0);
        parent.PushChild(flow, 16);
        flow->OnActivate();
        return flow;
    }
    ControllerBinding At(int row, bool primary, int kind = CC::kDeviceKeyboard, int index = 0) {
        // Returns a copy, so a binding fetched before an edit can be compared with the state after
        // it. The row must exist for the device, as the result is dereferenced at once.
        return *CC::GetBinding(kind, row, primary, index);
    }
    void Press(PCFeControllerOptionsStateManager* flow, uint32_t scan) {
        // The key is down for exactly one Update, which is when a capture looks for it, and is up
        // again before the next one.
        input.SetKey(keyboard, scan, true);
        flow->Update();
        input.SetKey(keyboard, scan, false);
    }

    platform::input::ScriptedInput input;
    uint32_t keyboard = 0;
    OptionData data;
    ScopedScreenDataAccess access{data};
    Devices devices;
    Parent parent;
};

TEST_F(ControllerScreen, RowsFollowTheDeviceAndABadStoredDeviceMeansTheKeyboard) {
    input.AddController("Generic pad", 6, 32, 1);
    // The stored kind is 1 for the keyboard and 3 for a controller. One pad is connected, so index
    // 0 is the only valid one for kind 3; index 5 or -1 falls back to the keyboard and its 25
    // rows.
    struct Case {
        const char* what;
        int kind, index;
        int wantKind, rows;
    } cases[] = {
        {"keyboard", 1, 0, 1, 25},
        {"the connected pad", 3, 0, 3, 24},
        {"an index past the controllers", 3, 5, 1, 25},
        {"a negative index", 3, -1, 1, 25},
        {"a kind that is neither", 7, 0, 1, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stored before Open, since the flow picks its device when it starts.
        data.ints[{5077, 0}] = c.kind;
        data.ints[{5076, 0}] = c.index;
        PCFeControllerOptionsStateManager* flow = Open();
        EXPECT_EQ(flow->GetSubState(), FEControllerStates::kList);
        EXPECT_EQ(flow->GetDeviceKind(), c.wantKind);
        EXPECT_EQ(int(flow->GetRows().size()), c.rows);
        // The keyboard and the one pad are both on offer, whichever of them was chosen.
        EXPECT_EQ(flow->GetDeviceNames().size(), 2u);
        flow->OnBack();
        EXPECT_EQ(parent.results.back(), 0);
        EventSys::PumpGeneralQueue();
        // Open calls CC::Open again for the next case, so the bindings are closed at the end of
        // each one.
        CC::Close();
    }
}

TEST_F(ControllerScreen, ACaptureTakesTheKeyFromAnotherRowAndLeavingAsksToKeepIt) {
    PCFeControllerOptionsStateManager* flow = Open();
    // These copies are the state before the edit, used both for the swap and for the check that
    // everything was put back.
    const ControllerBinding gas = At(0, true), gasSecond = At(0, false), brake = At(1, true);
    ASSERT_FALSE(gas.IsEmpty());
    // The brake's primary (datum 2) captures the gas row's primary key.
    flow->BeginCapture(2);
    EXPECT_EQ(flow->GetSubState(), FEControllerStates::kCapture);
    EXPECT_TRUE(flow->IsCapturing());
    // The primary key of row 0 serves as the scan code, so the capture is sure to meet a key that
    // is already in use.
    Press(flow, uint32_t(gas.key));
    EXPECT_FALSE(flow->IsCapturing());
    EXPECT_EQ(flow->GetSubState(), FEControllerStates::kList);
    EXPECT_EQ(At(1, true), gas);
    EXPECT_EQ(At(0, true), gasSecond) << "the other row's secondary moved up";
    EXPECT_TRUE(flow->BindingsChanged());

    // Leaving: the first button puts the bindings back, result 0.
    flow->OnBack();
    EXPECT_EQ(flow->GetSubState(), FEControllerStates::kLeaveQuestion);
    flow->OnButtonSelected(kFirst);
    EXPECT_EQ(At(1, true), brake);
    EXPECT_EQ(At(0, true), gas);
    EXPECT_EQ(parent.results, std::vector<int>{0});
    EventSys::PumpGeneralQueue();

    // Again, kept: result 1.
    flow = Open();
    // Two data make up a row, the primary first: datum 0 is the primary of row 0, just as datum 2
    // is that of row 1.
    flow->SetSelectedDatum(0);
    flow->OnButtonPressed4();
    EXPECT_EQ(At(0, true), gasSecond) << "clearing a primary moves the secondary up";
    EXPECT_TRUE(At(0, false).IsEmpty());
    flow->OnBack();
    flow->OnButtonSelected(kSecond);
    // Result 1 tells the parent that changed bindings were kept, while 0 stands for leaving with
    // nothing changed.
    EXPECT_EQ(parent.results.back(), 1);
    EXPECT_EQ(At(0, true), gasSecond);
}

TEST_F(ControllerScreen, RestoringDefaultsAsksFirstAndCountsAsAKeptChange) {
    PCFeControllerOptionsStateManager* flow = Open();
    const ControllerBinding gas = At(0, true);
    // Cleared twice on purpose: the first call moves the secondary binding up into the primary
    // place, and the second removes that one too.
    CC::ClearBinding(CC::kDeviceKeyboard, 0, true, 0);
    CC::ClearBinding(CC::kDeviceKeyboard, 0, true, 0);
    flow->OnButtonPressed5();
    EXPECT_EQ(flow->GetSubState(), FEControllerStates::kRestoreQuestion);
    flow->OnButtonSelected(kFirst);
    flow->ProcessTransitions();
    // Declining leaves the row empty, so the binding found later can come only from the accepted
    // restore.
    EXPECT_TRUE(At(0, true).IsEmpty());
    flow->OnButtonPressed5();
    flow->OnButtonSelected(kSecond);
    flow->ProcessTransitions();
    EXPECT_EQ(At(0, true), gas);
    EXPECT_EQ(data.Int(5030), 1);
    EXPECT_EQ(flow->GetSubState(), FEControllerStates::kList);
    // No question comes up this time. The player has already confirmed the restore, and the flow
    // ends directly with result 1.
    flow->OnBack();
    EXPECT_EQ(parent.results, std::vector<int>{1});
}

// --- the demonstration options -------------------------------------------------------

TEST(DemoOptions, RowsWrapAndSliderRowsStepByAFractionWithinTheRange) {
    // The rows run from 0 to 12, and a step past either end comes out at the other.
    EXPECT_EQ(FEDemoOptions::StepRow(0, -1), 12);
    EXPECT_EQ(FEDemoOptions::StepRow(12, 1), 0);
    EXPECT_EQ(FEDemoOptions::StepRow(4, 1), 5);
    OptionData data;
    ScopedScreenDataAccess access{data};
    data.floatIds = {5015};
    data.floats[{5015, 0}] = 0.98f;
    // A slider moves by 0.05 and stops at the ends of 0 to 1: 0.98 would become 1.03 and is held
    // at 1, and 0.02 would fall below 0 and is held there.
    FEDemoOptions::StepValue(5015, 1);
    EXPECT_FLOAT_EQ((data.floats[{5015, 0}]), 1.0f);
    data.floats[{5015, 0}] = 0.5f;
    FEDemoOptions::StepValue(5015, -1);
    EXPECT_FLOAT_EQ((data.floats[{5015, 0}]), 0.45f);
    data.floats[{5015, 0}] = 0.02f;
    FEDemoOptions::StepValue(5015, -1);
    EXPECT_FLOAT_EQ((data.floats[{5015, 0}]), 0.0f);
    // 5042 is not among the float ids, so the float read fails and the step is added as a whole
    // number.
    data.ints[{5042, 0}] = 1;
    FEDemoOptions::StepValue(5042, 1);
    EXPECT_EQ(data.Int(5042), 2) << "integer options take the integer step";
}

TEST(DemoOptions, OnlyTheVideoPageWithAChangedModeAsksAndTheCountdownReverts) {
    OptionData data;
    ScopedScreenDataAccess access{data};
    Parent parent;
    // The flow stays open only while the hub's flag is set; without it the flow ends as soon as it
    // is pushed, as the last part of the test shows.
    FEDemoHubMemory::SetOptionsFlag(true);
    FEDemoOptionsStateManager::SetClock(&Now);
    gNow = 500;
    struct Case {
        int page, modeChange;
        bool asks;
    } cases[] = {{0, 1, false}, {1, 0, false}, {1, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page * 10 + c.modeChange);
        parent.results.clear();
        data.ints[{5080, 0}] = 3;
        auto* flow = new FEDemoOptionsStateManager(&parent, c.page);
        parent.PushChild(flow, 1);
        flow->OnActivate();
        // Changed only after activation, because the flow remembers the mode at that point and
        // compares against it on leaving.
        data.ints[{5080, 0}] += c.modeChange;
        flow->OnBack();
        EXPECT_EQ(flow->GetSubState() == FEDemoOptionsStateManager::kApplyQuestion, c.asks);
        EXPECT_EQ(parent.results.empty(), c.asks);
        if (!c.asks) {
            EventSys::PumpGeneralQueue();
            continue;
        }
        flow->OnButtonSelected(kSecond);
        EXPECT_TRUE(flow->IsCountdownRunning());
        // This countdown still runs at exactly 40000 ticks, unlike the one in the options tree,
        // which ends on that tick. The 4 ticks added below, one millisecond, take it over the
        // limit.
        gNow += 40000;
        flow->Update();
        EXPECT_TRUE(flow->IsCountdownRunning()) << "ten seconds exactly";
        gNow += 4;
        flow->Update();
        EXPECT_FALSE(flow->IsCountdownRunning()) << "more than ten seconds";
        // The countdown has already stopped, but the old mode and the sub-state are checked only
        // after the transition has been carried out.
        flow->ProcessTransitions();
        EXPECT_EQ(data.Int(5080), 3) << "the saved mode is back";
        EXPECT_EQ(flow->GetSubState(), FEDemoOptionsStateManager::kShown);
        EventSys::PumpGeneralQueue();
    }
    // Without the demo hub's flag the flow leaves at once.
    FEDemoHubMemory::SetOptionsFlag(false);
    parent.results.clear();
    auto* flow = new FEDemoOptionsStateManager(&parent, 0);
    parent.PushChild(flow, 1);
    EXPECT_EQ(parent.results, std::vector<int>{0});
    // The clock and the hub's memory are static, so both are put back for whatever test runs next.
    FEDemoOptionsStateManager::SetClock(nullptr);
    FEDemoHubMemory::Reset();
    EventSys::PumpGeneralQueue();
}

} // namespace

namespace {

TEST(OnScreenKeyboard, KeysFollowTheModeAndTheShiftedRow) {
    using namespace FEKeyboardKeys;
    // Checked with ASSERT because the cases below index both rows by key number, and a row of the
    // wrong length would make their results meaningless.
    ASSERT_EQ(std::strlen(kNormalRow), size_t(kKeys));
    ASSERT_EQ(std::strlen(kShiftedRow), size_t(kKeys));
    // Key 11 is the apostrophe / double quote, 16 'a' / 'A', 1 '1' / '/',
    // 12 '_' / ':', 14 '.' / '(' (set C), 44 ',' / '['.
    struct Case {
        int mode;
        bool shift;
        int key;
        char want;
        bool disabled;
    } cases[] = {
        {0, false, 11, '\'', false}, {0, true, 11, '"', false},  {0, true, 16, 'A', false},
        {1, false, 11, '\'', true},  {1, false, 16, 'a', false}, {4, true, 1, '/', true},
        {5, true, 1, '1', false},    {5, true, 14, '.', false},  {5, false, 11, 0, true},
        {5, false, 12, '_', false},  {6, true, 1, '1', false},   {6, true, 12, 0, true},
        {6, true, 16, 'A', false},   {6, false, 44, 0, true},    {0, false, 46, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.key));
        EXPECT_EQ(KeyChar(c.key, c.mode, false, c.shift), c.want);
        EXPECT_EQ(KeyDisabled(c.key, c.mode, false, c.shift), c.disabled);
        // Caps and shift together are the normal row again.
        EXPECT_EQ(KeyChar(c.key, c.mode, true, !c.shift), c.want);
    }
    // Mode 1 disables exactly the 28 punctuation characters of the rows.
    int disabled = 0;
    // Both rows are walked, so a key that is punctuation in each of them counts twice, and the 28
    // is a count of characters and not of keys.
    for (bool shift : {false, true})
        for (int key = 1; key <= kKeys; ++key)
            if (KeyDisabled(key, 1, false, shift)) {
                ++disabled;
                EXPECT_TRUE(InSetA(KeyChar(key, 1, false, shift)));
            }
    EXPECT_EQ(disabled, 28);
    EXPECT_TRUE(StartsShifted(4));
    EXPECT_TRUE(StartsShifted(6));
    EXPECT_FALSE(StartsShifted(1));
    // Mode numbers do not carry over to layouts one to one: 15 uses layout 7 and 2 uses layout 2,
    // while 9 gives layout 0.
    EXPECT_EQ(LayoutOf(15), 7);
    EXPECT_EQ(LayoutOf(2), 2);
    EXPECT_EQ(LayoutOf(9), 0);
}

} // namespace

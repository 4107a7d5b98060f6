// The race-day management and event editor flows over a served set of five
// slots (slot 2 saved with three events) and a served list of races per
// kind: slot walking and its refusals, browsing and deleting a saved race
// day, the rows of an empty slot, the editor's eight-event limit, empty
// kinds, resets of dependent columns, committed laps, restoring a column's
// selection on back, deleting events, and the save and challenge ways out.
#include "frontend/screens/career/FERaceDayManage.h"

#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEStreamedImage.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/screens/career/FEHubMapCarSelect.h"
#include "frontend/screens/career/FERaceDaySlot.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "frontend/engine/framework/PackageManager.h"
#include "game/events/EventSys.h"
#include "platform/fs/tests/TempFolder.h"
#include "platform/sys/Time.h"
#include "tools/mkdata/RaceDaySample.h"
#include "tools/mkdata/SampleData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace DALRaceDayCommands;
using Manage = FERaceDayManageStateManager;
using Editor = FERaceDayEventManageStateManager;
// The dialog's confirming button (no dialog screen is up in these tests).
const uint32_t kConfirm = FEDialogScreen::kNormalSet[1];

// The other keys are the race key plus a fixed offset, so a value seen on the screen tells which
// race it came from and which field was read: 3051 can only be the preview of race 51.
DALRaceDayCommands::RaceEntry Race(uint32_t key, int lapKind, int lapChoices, int laps) {
    DALRaceDayCommands::RaceEntry e;
    e.raceKey = key;
    e.nameKey = key + 1000;
    e.disciplineLabel = key + 2000;
    e.previewKey = key + 3000;
    e.trackConfigKey = key + 4000;
    e.lapKind = lapKind;
    e.lapChoices = lapChoices;
    e.laps = laps;
    return e;
}

// Five slots, slot 2 saved with three events (shared); the races of the
// editor: grip with two types (a race with a lap choice and one of 3 fixed
// laps, then one more), drift with one race of one lap, no drag race and
// one speed race.
class RaceDayValues final : public screentest::Values {
public:
    // Answers the race-day commands from fixed data and notes what was asked. The casts pick the
    // command by its type, and anything unmatched goes to the base class, which serves the plain
    // values.
    bool ExecuteCommand(DLCommandObject* command) override {
        if (auto* c = dynamic_cast<GetRaceDaySlotOptionsForIndex*>(command)) {
            // The slot is used as an index without a check, so it has to be 0 to 4.
            c->mSaved = saved[c->mSlot];
            if (c->mSaved) {
                // A saved slot offers one option per row, its stored choice, so there is nothing
                // to step through. Its events get the race keys 50, 51 and 52.
                c->mTracks = {{7, 0x70}};
                c->mChallenge = {{0, kChallengeOff}};
                c->mDifficulty = {{2, 0x22}};
                c->mRepairMarkers = {{1, 0x31}};
                c->mShared = true;
                c->mPlayMode = 0;
                c->mEventCount = 3;
                for (int i = 0; i < 3; ++i)
                    c->mEvents[i] = Race(uint32_t(50 + i), 0, 1, 1);
            } else {
                // An empty slot offers real choices: two tracks, challenge off or on, and
                // difficulties 1 to 4.
                c->mTracks = {{7, 0x70}, {8, 0x80}};
                c->mChallenge = {{0, kChallengeOff}, {1, kChallengeOn}};
                for (int d = 1; d <= 4; ++d)
                    c->mDifficulty.push_back({uint32_t(d), uint32_t(0x20 + d)});
                // Play mode 2 allows no repair markers and gets the single option 0. The other
                // modes get six options, 0 to 5.
                if (c->mPlayMode == 2)
                    c->mRepairMarkers = {{0, kOnlyNoMarkers}};
                else
                    for (int m = 0; m <= 5; ++m)
                        c->mRepairMarkers.push_back({uint32_t(m), uint32_t(0x30 + m)});
            }
            return true;
        }
        if (auto* a = dynamic_cast<GetRaceDayAvailableRaces*>(command)) {
            // Holds only the latest request, as track, difficulty and play mode in that order.
            asked = {a->mTrack, uint32_t(a->mDifficulty), a->mPlayMode};
            // The index is the kind: 0 grip, 1 drift, 2 drag, 3 speed. Kind 2 is left unfilled,
            // which gives the tests a kind without races.
            a->mModes[0] = {{1, 0x501, {Race(1, 1, 5, 2), Race(2, 2, 1, 3)}}, {2, 0x502, {Race(3, 0, 1, 1)}}};
            a->mModes[1] = {{5, 0x505, {Race(4, 0, 1, 1)}}};
            a->mModes[3] = {{9, 0x509, {Race(5, 0, 1, 1)}}};
            return true;
        }
        if (auto* c = dynamic_cast<CreateActiveRaceDay*>(command)) {
            created.push_back(c->mSelections);
            createdSlot = c->mSlot;
            c->mHubKey = 0xC0FFEE;
            return true;
        }
        if (auto* s = dynamic_cast<SaveActiveRaceDay*>(command)) {
            // Only the slot is noted. The slot does not turn saved here, so a test that needs a
            // saved slot sets the flag itself.
            savedSlots.push_back(s->mSlot);
            return true;
        }
        if (auto* c = dynamic_cast<CancelSaveForActiveRaceDay*>(command)) {
            cancelled.push_back(c->mSlot);
            // Later requests for this slot's options are answered as for an empty one, which is
            // how a deletion becomes visible to the flow.
            saved[c->mSlot] = false;
            return true;
        }
        if (auto* n = dynamic_cast<GetSharedRaceDaySaveName*>(command)) {
            std::snprintf(n->mName, sizeof n->mName, "Theirs");
            return true;
        }
        return screentest::Values::ExecuteCommand(command);
    }
    bool saved[5] = {false, false, true, false, false};
    std::vector<uint32_t> asked;
    std::vector<Selections> created;
    int createdSlot = -1;
    std::vector<int> savedSlots, cancelled;
};

// Holds the management flow, its package and the screen over it. Every service's data is declared
// before the scope that installs it, so the scopes end first.
class RaceDayManage : public ::testing::Test {
protected:
    void SetUp() override {
        screentest::PackageBuilder p(FERaceDayManageScreen::kPackage);
        // The package is made of bare objects carrying the names and scripts the flow looks up.
        // Object names count from 1, while slots, rows and events in the code count from 0.
        for (int n = 1; n <= 5; ++n)
            p.Image("SLOT_" + std::to_string(n) + "_SUB", {"FILLED", "AVAILABLE"});
        for (int n = 1; n <= 4; ++n) {
            p.Image("SCROLL_ARROW_LEFT_" + std::to_string(n), {"ACTIVE", "INACTIVE"});
            p.Image("SCROLL_ARROW_RIGHT_" + std::to_string(n), {"ACTIVE", "INACTIVE"});
            p.Text("SCROLL_DATA_" + std::to_string(n));
        }
        for (int n = 1; n <= 8; ++n)
            p.Image("EVENT_ICON_" + std::to_string(n), {"HIGHLIGHT", "UNHIGHLIGHT"});
        p.Image(FERaceDayManageScreen::kPreview);
        // The built package is filed under its name before the engine exists, so it can be found
        // as soon as a flow asks for it.
        records.images[FERaceDayManageScreen::kPackage] = p.Build();
        cFEng::CreateFEng();
        flowtest::CardModes().clear();
    }
    void TearDown() override {
        // Torn down from the top: the screen uses the package, the flows use the engine, so the
        // screen goes first, then the flows, then the engine.
        screen.reset();
        root.SetChild(nullptr);
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
    }
    // Opens the race-day flow for a play mode. A preselected slot of 0 to 4 opens that slot's
    // rows, and 255 stands for none and starts on the slots.
    Manage* Enter(int mode, int preselected) {
        parent = new flowtest::Parent();
        root.SetChild(parent);
        root.StartChild();
        outer = new FERaceDayStateManager(parent, mode, preselected);
        parent->PushChild(outer, 1);
        Manage* flow = Manage::Get();
        // The flow has only asked for its package. The engine must run once before the package can
        // be found and the screen built on it.
        cFEng::Get()->UpdateEngineNow();
        FEPackage* package = cFEng::Get()->FindPackage(FERaceDayManageScreen::kPackage);
        EXPECT_NE(package, nullptr);
        screen = std::make_unique<FERaceDayManageScreen>(
            ScreenConstructorData{FERaceDayManageScreen::kPackage, package, 0});
        // Comes after the screen is made, because activation fills the package's objects.
        flow->OnActivate();
        return flow;
    }
    std::string ScriptOf(const std::string& name) {
        return screentest::ScriptOf(
            FEngFindObject(FERaceDayManageScreen::kPackage, FEHashUpper(name.c_str())));
    }
    uint32_t LabelOf(const std::string& name) {
        // A missing object gives 0, which equals no label the tests expect. The cast is unchecked,
        // so the name must be that of a text object.
        FEObject* o = FEngFindObject(FERaceDayManageScreen::kPackage, FEHashUpper(name.c_str()));
        return o != nullptr ? static_cast<FEString*>(o)->languageHash : 0;
    }

    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    RaceDayValues data;
    ScopedScreenDataAccess access{data};
    FEFlows::ScopedRow cardRow{FEFlows::kMemcard, &flowtest::MakeCard};
    // Preview loads stay in flight; the test reads what was asked for.
    struct HeldTextures final : FEStreamedImageTextures {
        // Records the request without completing it, so an image slot keeps the wanted hash for a
        // test to read.
        void Load(uint32_t hash, int) override { loads.push_back(hash); }
        void Release(uint32_t) override {}
        std::vector<uint32_t> loads;
    } textures;
    FEStreamedImageTexturesService::Scoped texturesInstalled{textures};
    FEManager root;
    flowtest::Parent* parent = nullptr;
    FERaceDayStateManager* outer = nullptr;
    std::unique_ptr<FERaceDayManageScreen> screen;
};

TEST_F(RaceDayManage, SlotsWalkWithoutWrapAndAPreselectedSlotOpensItsRows) {
    Manage* flow = Enter(0, 255);
    EXPECT_EQ(flow->GetSubState(), Manage::kSlots);
    EXPECT_EQ(flow->GetCurrentSlot(), 0);
    // Slot 3 by name is index 2, the one served as saved.
    EXPECT_EQ(ScriptOf("SLOT_3_SUB"), "FILLED");
    EXPECT_EQ(ScriptOf("SLOT_1_SUB"), "AVAILABLE");
    // Sound 22 is a refused step left and 23 a refused step right. Sound 8 marks a step that was
    // taken.
    flow->OnLeft(0);
    EXPECT_EQ(flow->LastSound(), 22);
    for (int i = 0; i < 4; ++i)
        flow->OnRight(0);
    EXPECT_EQ(flow->GetCurrentSlot(), 4);
    EXPECT_EQ(flow->LastSound(), 8);
    flow->OnRight(0);
    EXPECT_EQ(flow->LastSound(), 23);
    EXPECT_EQ(flow->GetCurrentSlot(), 4);
    flow->OnBack();
    EXPECT_EQ(parent->results, std::vector<int>{1}) << "the management's way out reaches the hub map as 1";

    // Starts over within the same test to enter with another slot. The framework's own TearDown
    // then clears up this second run.
    TearDown();
    SetUp();
    flow = Enter(0, 3);
    EXPECT_EQ(flow->GetCurrentSlot(), 3);
    EXPECT_EQ(flow->GetSubState(), Manage::kRows);
}

TEST_F(RaceDayManage, ASavedSlotIsOnlyBrowsedAndDeleted) {
    Manage* flow = Enter(0, 255);
    // Two steps right from index 0 reach the saved slot, whose contents are shown while the cursor
    // is still on the slots.
    flow->OnRight(0);
    flow->OnRight(0);
    ASSERT_EQ(flow->GetCurrentSlot(), 2);
    EXPECT_EQ(flow->Current().NumEvents, 3);
    EXPECT_EQ(LabelOf("SCROLL_DATA_1"), 0x70u);
    flow->OnDown();
    EXPECT_EQ(flow->LastSound(), 20);
    flow->OnButtonPressed5();
    EXPECT_EQ(flow->GetSubState(), Manage::kSlots) << "no editor for a saved race day";
    // The mouse must not open what the pad refuses: a click on a row of a saved slot leaves the
    // flow on the slots.
    flow->OnMouseReleased(FEHashUpper("UNDER_SCROLL_2"));
    EXPECT_EQ(flow->GetSubState(), Manage::kSlots);
    // The triggers walk the event strip and stop at both ends.
    flow->OnLeftTriggerPressed();
    EXPECT_EQ(flow->Current().CurrentEvent, 0);
    // Three steps for three events: the third one has nowhere to go, and the index stays at 2.
    for (int i = 0; i < 3; ++i)
        flow->OnRightTriggerPressed();
    EXPECT_EQ(flow->Current().CurrentEvent, 2);
    EXPECT_EQ(ScriptOf("EVENT_ICON_3"), "HIGHLIGHT");
    EXPECT_EQ(ScriptOf("EVENT_ICON_2"), "UNHIGHLIGHT");
    flow->OnLeftTriggerPressed();
    EXPECT_EQ(flow->Current().CurrentEvent, 1);
    EXPECT_EQ(flow->LastSound(), 13);
    ASSERT_NE(FEngGetImageSlot(screen->GetPreviewSlot()), nullptr);
    // Event 1 has race key 51, and its preview key is 51 + 3000.
    EXPECT_EQ(FEngGetImageSlot(screen->GetPreviewSlot())->wanted, 3051u) << "the preview of the event shown";
    // Accept asks; the first button keeps it, the second deletes and saves.
    flow->OnAccept();
    EXPECT_EQ(flow->GetSubState(), Manage::kDeleteDialog);
    // The dialog takes effect in two steps: the button picks the way, and ProcessTransitions
    // brings the slots back.
    flow->OnButtonSelected(0);
    flow->ProcessTransitions();
    EXPECT_EQ(flow->GetSubState(), Manage::kSlots);
    EXPECT_TRUE(data.cancelled.empty());
    flow->OnAccept();
    flow->OnButtonSelected(kConfirm);
    // The slot is emptied before the card is written, so the save in mode 16 already stores the
    // deletion.
    EXPECT_EQ(data.cancelled, std::vector<int>{2});
    EXPECT_EQ(flowtest::CardModes(), std::vector<int>{16});
    EXPECT_EQ(flow->GetSubState(), Manage::kDeleteSave);
    flow->ProcessTransitions();
    flow->OnChildFinished(0);
    EXPECT_EQ(flow->GetSubState(), Manage::kSlots);
    // The draft was read again once the card had finished, and the served slot is empty by then.
    EXPECT_FALSE(flow->Current().IsSaved);
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(ScriptOf("SLOT_" + std::to_string(n) + "_SUB"), "AVAILABLE") << n;

    // When the card's screens took the package down it comes up again.
    data.saved[4] = true;
    flow->Current().PlayMode = 0;
    // Slot 4 became saved only after the flow had opened, so its draft is filled again by hand to
    // match.
    FillRaceDayDraft(flow->Draft(4), 4);
    // From index 2 to index 4.
    for (int i = 0; i < 2; ++i)
        flow->OnRight(0);
    flow->OnAccept();
    flow->OnButtonSelected(kConfirm);
    flow->ProcessTransitions();
    // The screen is built on the package and has to go before it is unloaded.
    screen.reset();
    cFEng::Get()->UnloadPackage(FERaceDayManageScreen::kPackage);
    flow->OnChildFinished(0);
    // With the package gone the flow cannot return to the slots directly. It waits in this state
    // until the package is up and OnActivate arrives.
    EXPECT_EQ(flow->GetSubState(), Manage::kShownAgain);
    flow->OnActivate();
    EXPECT_EQ(flow->GetSubState(), Manage::kSlots);
    EXPECT_EQ(data.cancelled, (std::vector<int>{2, 4}));
}

TEST_F(RaceDayManage, RowsOfAnEmptySlotStepWithinTheirOptions) {
    // Play mode 2 is multiplayer, which limits the repair-marker row checked further down.
    Manage* flow = Enter(2, 255);
    flow->OnDown();
    ASSERT_EQ(flow->GetSubState(), Manage::kRows);
    // The track row: two tracks, the left arrow inactive at the first.
    EXPECT_EQ(ScriptOf("SCROLL_ARROW_RIGHT_1"), "ACTIVE");
    EXPECT_EQ(ScriptOf("SCROLL_ARROW_LEFT_1"), "INACTIVE");
    flow->OnRight(0);
    EXPECT_EQ(flow->LastSound(), 8);
    EXPECT_EQ(LabelOf("SCROLL_DATA_1"), 0x80u);
    EXPECT_EQ(ScriptOf("SCROLL_ARROW_RIGHT_1"), "INACTIVE");
    EXPECT_EQ(ScriptOf("SCROLL_ARROW_LEFT_1"), "ACTIVE");
    flow->OnRight(0);
    EXPECT_EQ(flow->LastSound(), 23);
    // Multiplayer: the repair-marker row has the one option 0, both arrows off.
    for (int i = 0; i < 3; ++i)
        flow->OnDown();
    // Three steps down from row 0 reach the last of the four rows, so the next step down leaves
    // the rows for the event strip.
    ASSERT_EQ(flow->Current().FocusedRow, 3);
    EXPECT_EQ(flow->Current().Options[3].Count, 1);
    EXPECT_NE(ScriptOf("SCROLL_ARROW_RIGHT_4"), "ACTIVE");
    EXPECT_NE(ScriptOf("SCROLL_ARROW_LEFT_4"), "ACTIVE");
    // With a single option a step either way is refused, each with the sound of its own end.
    flow->OnLeft(0);
    EXPECT_EQ(flow->LastSound(), 22);
    flow->OnRight(0);
    EXPECT_EQ(flow->LastSound(), 23);
    flow->OnDown();
    EXPECT_EQ(flow->GetSubState(), Manage::kEventStrip);
    // A click on another row's arrow first only focuses that row.
    flow->OnMouseReleased(FEHashUpper("SCROLL_ARROW_RIGHT_3"));
    // Arrow 3 by name is row 2, the difficulty. The click also brings the flow back from the event
    // strip to the rows.
    EXPECT_EQ(flow->GetSubState(), Manage::kRows);
    EXPECT_EQ(flow->Current().FocusedRow, 2);
    EXPECT_EQ(flow->Current().Options[2].Current, 0);
    flow->OnMouseReleased(FEHashUpper("SCROLL_ARROW_RIGHT_3"));
    EXPECT_EQ(flow->Current().Options[2].Current, 1);
}

// Adds the editor's package and screen to the management fixture, since the editor can only be
// reached through the management flow.
class RaceDayEditor : public RaceDayManage {
protected:
    void SetUp() override {
        screentest::PackageBuilder p(FERaceDayEventManageScreen::kPackage);
        // Nine lines: up to eight events and the item below the list, which has the ninth to
        // itself.
        for (int n = 1; n <= 9; ++n) {
            p.Image("EVENTS_HIGHLIGHT_" + std::to_string(n), {"HIGHLIGHT", "UNHIGHLIGHT"});
            p.Text("EVENT_LIST_DATA_" + std::to_string(n));
        }
        p.Image(FERaceDayEventManageScreen::kNoRaces, {"SHOW", "HIDE"});
        p.Image(FERaceDayEventManageScreen::kColumnsA, {"APPEAR"});
        p.Image(FERaceDayEventManageScreen::kPreview);
        p.Text(FERaceDayEventManageScreen::kDifficulty);
        records.images[FERaceDayEventManageScreen::kPackage] = p.Build();
        // Runs last because it creates the engine, and both packages should be on record by then.
        RaceDayManage::SetUp();
    }
    void TearDown() override {
        // The base class takes the engine down, so this screen has to be gone first.
        editorScreen.reset();
        RaceDayManage::TearDown();
    }
    std::string EditorScript(uint32_t object) {
        return screentest::ScriptOf(FEngFindObject(FERaceDayEventManageScreen::kPackage, object));
    }
    // Walks from slot 0 into the editor the way a player would: accept on the rows leads to the
    // event strip, accept there to the editor. For a challenge it first goes down to row 1 and
    // steps its option from off to on.
    Editor* Open(int mode, bool challenge) {
        Manage* flow = Enter(mode, 0);
        if (challenge) {
            flow->OnDown();
            flow->OnRight(0);
        }
        flow->OnAccept();
        EXPECT_EQ(flow->GetSubState(), Manage::kEventStrip);
        flow->OnAccept();
        EXPECT_EQ(flow->GetSubState(), Manage::kEditor);
        // The editor's flow is created by this transition, so Editor::Get has nothing to return
        // before it.
        flow->ProcessTransitions();
        Editor* editor = Editor::Get();
        EXPECT_NE(editor, nullptr);
        cFEng::Get()->UpdateEngineNow();
        FEPackage* package = cFEng::Get()->FindPackage(FERaceDayEventManageScreen::kPackage);
        EXPECT_NE(package, nullptr);
        editorScreen = std::make_unique<FERaceDayEventManageScreen>(
            ScreenConstructorData{FERaceDayEventManageScreen::kPackage, package, 0});
        // The checks above do not stop the function, because the asserting kind needs a void
        // return. A null editor is therefore passed on, and each test asserts on it.
        if (editor != nullptr) editor->OnActivate();
        return editor;
    }
    std::unique_ptr<FERaceDayEventManageScreen> editorScreen;
    // Accept on the row, then accept in the kind column: an event of the
    // first race of the kind.
    void Add(Editor* e, int kindSteps) {
        // Each step right moves one kind on, so 0 steps give grip, 1 drift and 3 speed.
        e->OnAccept();
        for (int i = 0; i < kindSteps; ++i)
            e->OnRight(0);
        e->OnAccept();
    }
};

TEST_F(RaceDayEditor, TheNinthEventCannotBeAddedAndEmptyKindsRefuse) {
    Editor* e = Open(0, false);
    ASSERT_NE(e, nullptr);
    // These are the first options of an empty slot: track 7, difficulty 1 and play mode 0.
    EXPECT_EQ(data.asked, (std::vector<uint32_t>{7, 1, 0})) << "the draft's track, difficulty and play mode";
    // The header names the draft's difficulty by its number.
    const auto* difficulty = static_cast<const FEString*>(
        FEngFindObject(FERaceDayEventManageScreen::kPackage, FERaceDayEventManageScreen::kDifficulty));
    ASSERT_NE(difficulty, nullptr);
    EXPECT_EQ(difficulty->languageHash, FEHashUpper("HUB_DIFFICULTY_1"));
    EXPECT_EQ(FERaceDaySlot::Active(), 0);
    e->OnDown();
    EXPECT_EQ(e->LastSound(), 20) << "down on the add row of an empty list";
    // Drag has no race type: the notice, and accept refused.
    e->OnAccept();
    // From grip over drift to drag, the kind served without races.
    e->OnRight(0);
    e->OnRight(0);
    EXPECT_EQ(EditorScript(FERaceDayEventManageScreen::kNoRaces), "SHOW");
    e->OnAccept();
    // The refusal leaves the kind column open and adds nothing, so it takes a step back to return
    // to the list.
    EXPECT_EQ(e->LastSound(), 18);
    EXPECT_EQ(e->GetDraft().NumEvents, 0);
    e->OnBack();
    EXPECT_EQ(e->GetSubState(), Editor::kEventList);
    // The add row keeps the drag kind it was left on: back to grip.
    e->OnAccept();
    e->OnLeft(0);
    e->OnLeft(0);
    e->OnAccept();
    // Starts at 1 because one event has just been added: 1 + 7 = 8.
    for (int i = 1; i < 8; ++i) {
        ASSERT_EQ(e->GetSubState(), Editor::kEventList) << i;
        Add(e, 0);
    }
    EXPECT_EQ(e->GetDraft().NumEvents, 8);
    // Indexes 0 to 7 are the events. At eight there is no add row any more, so index 8 is already
    // the save item, and one step up lands on the last event.
    EXPECT_EQ(e->GetDraft().CurrentEvent, 8);
    EXPECT_EQ(e->GetSubState(), Editor::kSaveItem);
    e->OnUp();
    EXPECT_EQ(e->GetSubState(), Editor::kEventList);
    EXPECT_EQ(e->GetDraft().CurrentEvent, 7);
}

TEST_F(RaceDayEditor, ColumnsResetBelowAChangeAndBackRestoresTheSelection) {
    Editor* e = Open(0, false);
    ASSERT_NE(e, nullptr);
    e->OnAccept(); // kind column of the add row
    e->OnDown();   // type
    e->OnDown();   // race
    e->OnDown();   // laps
    // The choice starts at 0, so three steps give 3. Of the two further steps the first reaches 4,
    // the last of five choices, and the second is refused.
    for (int i = 0; i < 3; ++i)
        e->OnRight(0);
    EXPECT_EQ(e->Selection(0).LapChoice, 3);
    e->OnRight(0);
    e->OnRight(0);
    EXPECT_EQ(e->LastSound(), 23) << "five lap choices at most";
    e->OnUp(); // race: to the fixed-lap race resets the lap choice
    e->OnRight(0);
    EXPECT_EQ(e->Selection(0).Race, 1);
    EXPECT_EQ(e->Selection(0).LapChoice, 0);
    // Up to the type column. The race stands at 1 here, so its return to 0 shows the reset.
    e->OnUp();
    e->OnRight(0); // type 2
    EXPECT_EQ(e->Selection(0).Race, 0);
    e->OnUp();
    e->OnRight(0); // drift resets type, race and laps
    EXPECT_EQ(e->Selection(0).Kind, 1);
    EXPECT_EQ(e->Selection(0).Group, 0);
    e->OnLeft(0);
    // Accept works from any column and commits the whole selection, not only the column in focus.
    e->OnAccept(); // grip race 1 becomes event 0
    ASSERT_EQ(e->GetDraft().NumEvents, 1);
    // Back from a column of an existing event puts its selection back.
    e->OnUp();
    ASSERT_EQ(e->GetDraft().CurrentEvent, 0);
    e->OnAccept();
    // The kind is moved to drag and the focus on to the next column before going back, so the
    // restored kind and type come from the stored event and not from an undone last step.
    e->OnRight(0);
    e->OnRight(0);
    e->OnDown();
    e->OnBack();
    EXPECT_EQ(e->GetSubState(), Editor::kEventList);
    EXPECT_EQ(e->Selection(0).Kind, 0);
    EXPECT_EQ(e->Selection(0).Group, 0);
}

TEST_F(RaceDayEditor, SavedEventsCarryTheirCommittedLaps) {
    Editor* e = Open(0, false);
    ASSERT_NE(e, nullptr);
    // Event 0: the lap-choice race with 3 laps chosen; event 1: the race of
    // 3 fixed laps; event 2: drift (one lap); event 3 deleted again.
    e->OnAccept();
    e->OnDown();
    e->OnDown();
    e->OnDown();
    // Choice 0 is one lap, so two steps right give choice 2, which is three laps. The first accept
    // adds the event, and the second opens the kind column of the new add row.
    e->OnRight(0);
    e->OnRight(0);
    e->OnAccept();
    e->OnAccept();
    e->OnDown();
    e->OnDown();
    e->OnRight(0);
    e->OnAccept();
    Add(e, 1);
    Add(e, 3);
    ASSERT_EQ(e->GetDraft().NumEvents, 4);
    // With four events the cursor is on the add row at index 4, and two steps up reach event 2,
    // the drift one.
    e->OnUp();
    e->OnUp();
    ASSERT_EQ(e->GetDraft().CurrentEvent, 2);
    e->OnButtonPressed5();
    EXPECT_EQ(e->GetDraft().NumEvents, 3);
    EXPECT_EQ(e->Selection(2).Kind, 3) << "the events after a deleted one move up";
    // The first press deletes the speed event and leaves the cursor on the add row. The second
    // finds no event there and changes nothing.
    e->OnButtonPressed5();
    e->OnButtonPressed5();
    EXPECT_EQ(e->GetDraft().NumEvents, 2);
    EXPECT_EQ(e->GetDraft().CurrentEvent, 2) << "the cursor goes to the add row";
    // Puts drift back as event 2. The cursor moves to the add row at index 3, and one step down
    // reaches the save item.
    Add(e, 1);
    e->OnDown();
    ASSERT_EQ(e->GetSubState(), Editor::kSaveItem);
    e->OnAccept();
    ASSERT_EQ(e->GetSubState(), Editor::kSaveDialog);
    e->OnButtonSelected(kConfirm);
    ASSERT_EQ(data.created.size(), 1u);
    const Selections& made = data.created[0];
    EXPECT_EQ(made.eventCount, 3);
    EXPECT_EQ(made.events[0].raceKey, 1u);
    // What is handed over is the number of laps, not the index of the choice: choice 2 arrives as
    // 3, and a race with fixed laps brings its own number.
    EXPECT_EQ(made.events[0].laps, 3);
    EXPECT_EQ(made.events[1].raceKey, 2u);
    EXPECT_EQ(made.events[1].laps, 3);
    EXPECT_EQ(made.events[2].raceKey, 4u);
    EXPECT_EQ(made.events[2].laps, 1);
    EXPECT_EQ(made.track, 7u);
    // Confirming creates the race day and saves it into the slot at once. The card's child opens
    // only with the next transition.
    EXPECT_EQ(data.savedSlots, std::vector<int>{0});
    e->ProcessTransitions();
    EXPECT_EQ(flowtest::CardModes(), std::vector<int>{18});
    EXPECT_EQ(e->GetSubState(), Editor::kMemcard);
    // Result 0 is a failed save. The slot was already filled, so it has to be cancelled, and the
    // editor returns to the save item for another try.
    e->OnChildFinished(0);
    EXPECT_EQ(data.cancelled, std::vector<int>{0}) << "a failed save empties the slot again";
    EXPECT_EQ(e->GetSubState(), Editor::kSaveItem);
}

TEST_F(RaceDayEditor, AChallengeGoesToItsCarsAndLeavingClearsTheDraft) {
    // Play mode 1 with the challenge row switched on, which puts the challenge item where the save
    // item would be.
    Editor* e = Open(1, true);
    ASSERT_NE(e, nullptr);
    Add(e, 0);
    e->OnDown();
    ASSERT_EQ(e->GetSubState(), Editor::kChallengeItem);
    e->OnAccept();
    // The race day is created on accept without a dialog, because the car selection needs it.
    ASSERT_EQ(data.created.size(), 1u);
    EXPECT_TRUE(data.created[0].challenge);
    EXPECT_EQ(e->GetSubState(), Editor::kCarSelect);
    e->ProcessTransitions();
    // The car selection may sit below other flows, so it is looked up as the deepest active one.
    auto* cars = dynamic_cast<FEHubMapCarSelectStateManager*>(e->GetDeepestActive());
    ASSERT_NE(cars, nullptr);
    EXPECT_EQ(cars->GetEntryValue(), 5) << "split screen";
    // Cars abandoned: the race day leaves its slot and the list comes back
    // with the cursor on the item below it.
    e->OnChildFinished(0);
    EXPECT_EQ(data.cancelled, std::vector<int>{0});
    e->OnActivate();
    EXPECT_EQ(e->GetSubState(), Editor::kChallengeItem);
    // One event at index 0, the add row at 1 and the item at 2. Unlike the full list, this one
    // still has its add row, so the item comes one further down.
    EXPECT_EQ(e->GetDraft().CurrentEvent, 2);
    e->OnBack();
    ASSERT_EQ(e->GetSubState(), Editor::kLeaveDialog);
    e->OnButtonSelected(kConfirm);
    // Confirming empties the draft that the editor shares with the management flow, which
    // therefore shows no events either.
    EXPECT_EQ(e->GetDraft().NumEvents, 0);
    Manage* flow = Manage::Get();
    EXPECT_EQ(flow->GetSubState(), Manage::kBackToStrip);
    EXPECT_EQ(flow->Current().NumEvents, 0);
}

TEST_F(RaceDayEditor, ClicksFocusFirstAndKeepTheSelectionForBack) {
    Editor* e = Open(0, false);
    ASSERT_NE(e, nullptr);
    Add(e, 0);
    e->OnUp();
    ASSERT_EQ(e->GetDraft().CurrentEvent, 0);
    // A kind icon opens the kind column with that kind; back puts the
    // event's own selection back.
    e->OnMouseReleased(FERaceDayEventManageScreen::kFirstKindIcon + 1);
    EXPECT_EQ(e->GetSubState(), Editor::kKind);
    EXPECT_EQ(e->Selection(0).Kind, 1);
    e->OnBack();
    EXPECT_EQ(e->Selection(0).Kind, 0);
    // A column is focused by the first click, stepped by the next.
    e->OnMouseReleased(FEHashUpper("SCROLL_ARROW_RIGHT_2"));
    EXPECT_EQ(e->GetSubState(), Editor::kRace);
    EXPECT_EQ(e->Selection(0).Race, 0);
    e->OnMouseReleased(FEHashUpper("SCROLL_ARROW_RIGHT_2"));
    EXPECT_EQ(e->Selection(0).Race, 1);
    e->OnBack();
    EXPECT_EQ(e->Selection(0).Race, 0);
    // The item below the list: the first click selects it, the next saves.
    e->OnMouseReleased(FEHashUpper("EVENTS_HIGHLIGHT_9"));
    EXPECT_EQ(e->GetSubState(), Editor::kSaveItem);
    e->OnMouseReleased(FEHashUpper("EVENTS_HIGHLIGHT_3"));
    EXPECT_EQ(e->GetSubState(), Editor::kSaveItem) << "rows past the add row are not shown";
    e->OnMouseReleased(FEHashUpper("EVENTS_HIGHLIGHT_9"));
    EXPECT_EQ(e->GetSubState(), Editor::kSaveDialog);
    // Back in the dialog counts as declining, and the transition returns to the item that opened
    // it.
    e->OnBack();
    e->ProcessTransitions();
    EXPECT_EQ(e->GetSubState(), Editor::kSaveItem);
    e->OnMouseReleased(FEHashUpper("EVENTS_HIGHLIGHT_2"));
    EXPECT_EQ(e->GetSubState(), Editor::kEventList);
    EXPECT_EQ(e->GetDraft().CurrentEvent, 1);
}

} // namespace

// The sample's race-day packages load from a bundle with the objects the
// flows set, and their screens are made as the program registers them.
namespace {

// Drives the loader until nothing is pending. It gives up after 2,000 rounds of at least a
// millisecond so that a stuck load cannot hang the run, and it does not report this: the caller
// has to check the result.
void PumpLoads() {
    for (int i = 0; i < 2000 && HasPendingResourceLoads(); ++i) {
        ServiceResourceLoading();
        platform::sys::SleepMs(1);
    }
}

TEST(RaceDayOnSample, ThePackagesCarryTheirObjectsAndMakeTheirScreens) {
    platform::fs::testing::TempFolder folder;
    FileWriters::BundleWriter packages;
    SampleData::AddRaceDayPackages(packages);
    const FileWriters::Bytes bytes = packages.Finish();
    // The bytes may contain zeros, so the string is built with an explicit length.
    folder.Write(SampleData::NativePath("FRONTEND\\RACEDAY.BUN"),
                 std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // The loader resolves its paths against this folder, so it must be set before the file is
    // requested.
    bSetDataFolder(folder.Path().c_str());
    EventSys::InitQueues();
    {
        // Here the packages come from the real package manager, which the loaded bundle fills. The
        // scope ends before the queues and the data folder are reset.
        FEPackageRecordsService::Scoped recordsInstalled{FEPackageManager::Get()};
        ResourceFile* file = LoadResourceFile("FRONTEND\\RACEDAY.BUN", 3, 0, 0, 0, nullptr, nullptr);
        PumpLoads();
        ASSERT_TRUE(file != nullptr && file->IsLoaded());
        cFEng::CreateFEng();
        // Pushing a package makes its screen through this registration, so it has to come before
        // the first push.
        RegisterRaceDayManageScreens();
        // One object per package, numbered at the end of its row, is looked up. The third package
        // has no screen of its own to check, so its function just returns true.
        const struct {
            const char* package;
            uint32_t object;
            bool (*made)();
        } screens[] = {
            {FERaceDayManageScreen::kPackage, FEHashUpper("SLOT_5_SUB"),
             [] { return FERaceDayManageScreen::Get() != nullptr; }},
            {"FE_RaceDayDefineEvents_NEW.fng", FEHashUpper("EVENTS_HIGHLIGHT_9"),
             [] { return FERaceDayEventManageScreen::Get() != nullptr; }},
            {"FE_RaceDayEventSettings_New.fng", FEHashUpper("SCROLL_ARROW_RIGHT_5"), [] { return true; }},
        };
        for (const auto& s : screens) {
            cFEng::Get()->PushPackage(s.package, 0);
            // The push is only queued, and the package and its screen exist after this update.
            cFEng::Get()->UpdateEngineNow();
            EXPECT_NE(FEngFindObject(s.package, s.object), nullptr) << s.package;
            EXPECT_TRUE(s.made()) << s.package;
        }
        // The engine still holds packages from the file, so it goes first. The unload needs the
        // loader pumped once more, and the manager is cleared last.
        cFEng::DestroyFEng();
        UnloadResourceFile(file);
        PumpLoads();
        FEPackageManager::Get().Clear();
    }
    EventSys::InitQueues();
    // The data folder may only be dropped once no file access is running, and the temporary folder
    // itself is removed at the end of the test.
    WaitForFileSystemIdle();
    bSetDataFolder(nullptr);
}

} // namespace

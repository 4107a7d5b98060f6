// The memory-card flows over the real manager, file kinds and records on a
// temporary root, driven without the engine's packages: the library's
// messages are answered as a player would, the parent hears each flow's
// result.
#include "frontend/dal/DALManager.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowState.h"
#include "game/flow/Pause.h"
#include "gameplay/RaceProgressTable.h"
#include "platform/fs/tests/TempFolder.h"
#include "save/MemcardFiles.h"
#include "save/MemcardManager.h"
#include "save/QRVMemcardInterface.h"
#include "save/SaveFormat.h"
#include "save/records/CareerRecords.h"
#include "save/records/ProfileRecords.h"
#include "save/screens/FEMemcardScreens.h"
#include "save/screens/FEMemcardTree.h"
#include "save/tests/support/SaveTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace QZ::Memcard {
namespace {

using platform::fs::testing::TempFolder;

class Parent final : public FEStateManager {
public:
    Parent() : FEStateManager(nullptr) {}
    void Start() override {}
    void OnChildFinished(int result) override { results.push_back(result); }
    std::vector<int> results;
};

const char* Text(uint32_t key) {
    static const std::map<uint32_t, std::string> texts = {{0xDE2F0F6F, "Player"},
                                                          {0x9C9DB116, "Career"},
                                                          {0xF11632B6, "Career"},
                                                          {0xFEE4EF9E, "New career"},
                                                          {0xD139CADE, "Ghost of {0:s}"}};
    auto it = texts.find(key);
    return it == texts.end() ? nullptr : it->second.c_str();
}

// Old saves of the earlier kinds in the neighbouring folders: one entry for
// each kind of the mask (1 the first kind, 2 the second).
class OldSavesManager final : public MemcardManager {
public:
    explicit OldSavesManager(int kinds) : mKinds(kinds) {}
    void OtherFolderSearch2() override { Report((mKinds & 1) != 0); }
    void OtherFolderSearch4() override { Report((mKinds & 2) != 0); }

private:
    void Report(bool found) {
        OnClearEntries();
        if (found) {
            Ostrel::EntryInfo info{};
            OnEntryFound(info);
        }
        OnFindEntriesDone(0);
    }
    int mKinds;
};

class MemcardFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        DALManager::Get().Init();
        RaceProgressTable::Install(&races);
        RegisterProfileRecords();
        RegisterCareerRecords();
        MemcardFrontEndHooks hooks;
        hooks.localizedText = &Text;
        hooks.profileName = &CurrentProfileName;
        hooks.careerName = &CurrentCareerName;
        QRVMemcardInterface::SetHooks(hooks);
        Restart();
    }
    // A new start of the game: fresh file objects, every record at its
    // defaults.
    void Restart() {
        manager.reset();
        MemcardFileSet files = CreateMemcardFiles();
        profile = files.profile.get();
        career = files.career.get();
        iface = new QRVMemcardInterface(std::move(files.profile), std::move(files.career),
                                        std::move(files.ghost));
        manager = oldKinds ? std::make_unique<OldSavesManager>(oldKinds) : std::make_unique<MemcardManager>();
        manager->Init(iface, {{5, "OK"}, {3, "No"}, {4, "Yes"}});
        manager->GetLibrary()->SetRoot(tmp.Path());
        Defaults();
    }
    void TearDown() override {
        EventSys::PumpGeneralQueue();
        manager.reset();
        QRVMemcardInterface::SetHooks({});
        RaceProgressTable::Install(nullptr);
        EventSys::PumpGeneralQueue();
    }
    void Defaults() {
        for (int kind : {0, 1})
            for (IMemcardSavable* r : RegisteredSavables(kind))
                r->SetDefaults(kind);
    }
    // The deepest memory-card screen of the running flow.
    MCStateManager* Deepest() {
        auto* m = dynamic_cast<MCStateManager*>(parent.GetChild());
        while (m && m->GetMemcardChild())
            m = m->GetMemcardChild();
        return m;
    }
    // Starts a flow and runs frames until the parent hears its result,
    // answering every library message with its last option (the one that
    // goes on: overwrite, OK).
    int Run(int mode) { return Drive(CreateFEMemcardStateManager(&parent, mode)); }
    // The same for one memory-card screen pushed by the parent itself, which
    // hears the memory-card events while it runs.
    int Drive(FEStateManager* screen) {
        parent.results.clear();
        parent.PushChild(screen, 1);
        for (int i = 0; i < 200 && parent.results.empty(); ++i) {
            manager->Update(16);
            parent.Tick();
            for (auto* m = dynamic_cast<MCStateManager*>(parent.GetChild()); m; m = m->GetMemcardChild())
                if (auto* autosave = dynamic_cast<FEMemcardAutoSaveStateManager*>(m))
                    pauseTaken = pauseTaken || autosave->IsPauseTaken();
            MCStateManager* deepest = Deepest();
            auto* list = dynamic_cast<FEMemcardTreeStateManager*>(deepest);
            auto* create = dynamic_cast<FEMemcardCreateStateManager*>(deepest);
            if (create && !create->GetMemcardChild() && !create->IsMessageUp()) {
                Create(*create);
            } else if (auto* load = dynamic_cast<FEMemcardAutoLoadStateManager*>(deepest);
                       load && load->GetSubState() == 1) {
                // The several-profiles notice: its one button.
                ++notices;
                load->OnButtonSelected(0);
            } else if (list && list->GetSubState() == 10) {
                // The main menu's package came up for the start-up list.
                list->OnActivate();
            } else if (list && list->GetSubState() == 1 && !list->GetMemcardChild()) {
                // The file list is up: the player picks an entry or backs out.
                listed = list->ListItems();
                if (pick >= 0)
                    list->OnItemChosen(uintptr_t(pick), 0);
                else
                    list->OnBack();
            } else if (deepest && deepest->IsMessageUp()) {
                ++messages;
                if (button >= 0) {
                    // The player selects a button of the message's dialog.
                    FEDialogScreen dialog(ScreenConstructorData{"Dialog.fng", nullptr, 0});
                    const int last = deepest->MessageOptionCount() - 1;
                    deepest->OnButtonSelected(dialog.GetButtonId(button < last ? button : last));
                } else {
                    deepest->AnswerOpenMessage(deepest->MessageOptionCount());
                }
            } else if (deepest && deepest->IsWaiting()) {
                // A question of the screen's own: the player's choice.
                ++questions;
                if (questionButton >= 0) {
                    FEDialogScreen dialog(ScreenConstructorData{"Dialog.fng", nullptr, 0});
                    deepest->OnButtonSelected(dialog.GetButtonId(questionButton));
                } else if (choice) {
                    deepest->OnButtonSelected(choice);
                } else {
                    deepest->OnBack();
                }
            }
        }
        if (dynamic_cast<FEStateManager*>(iface->GetRegisteredScreen()) == screen)
            iface->RegisterScreen(nullptr);
        EventSys::PumpGeneralQueue();
        return parent.results.empty() ? -1 : parent.results.back();
    }

    // The player on the creation's own questions: the confirmation, the
    // typed name (one of `names` in turn, then the default), the driving
    // option, "yes" to giving up; other dialogs are answered with their
    // first button.
    void Create(FEMemcardCreateStateManager& create) {
        const int state = create.GetSubState();
        if (state == 6 && !create.IsSubStateChangePending()) {
            steps.push_back(6);
            const std::string name = nameIndex < names.size() ? names[nameIndex++] : "Player";
            create.NameAccepted(name.c_str());
        } else if (create.IsWaiting()) {
            steps.push_back(state);
            create.Answer(state == 4 ? confirm : state == 0 ? driving : state == 5 ? 1 : 0);
        }
        create.ProcessTransitions();
    }

    RaceProgressTable races{4};
    testing::ScopedRecordLists lists;
    TempFolder tmp;
    Parent parent;
    IMemcardFile* profile = nullptr;
    IMemcardFile* career = nullptr;
    QRVMemcardInterface* iface = nullptr;
    std::unique_ptr<MemcardManager> manager;
    int messages = 0;
    int questions = 0;
    uint32_t choice = 0;     // the button the player picks on a screen's question (0: back)
    int questionButton = -1; // the dialog button picked on a screen's question (-1: `choice`)
    int button = -1;         // the dialog button picked on library messages (-1: the last option)
    int pick = -1;           // the file-list entry the player picks (-1: back)
    std::vector<std::pair<uint32_t, std::string>> listed;
    bool pauseTaken = false;        // an auto-save screen paused the game
    int notices = 0;                // notices the player acknowledged
    int oldKinds = 0;               // the old saves the neighbouring folders hold
    int confirm = 1;                // the creation's confirmation: 1 yes, -1 back
    int driving = 2;                // the driving option picked
    std::vector<std::string> names; // the names typed, in turn
    size_t nameIndex = 0;
    std::vector<int> steps; // the creation's sub-states the player met
};

// The recording the game keeps, as the ghost hooks hand it over.
std::vector<uint8_t>& KeptRecording() {
    static std::vector<uint8_t> recording(149772, 0);
    return recording;
}
std::vector<uint8_t>& TakenRecording() {
    static std::vector<uint8_t> taken;
    return taken;
}

TEST_F(MemcardFlowTest, ACareerSavedAtTheEndOfARaceIsFoundAtTheNextStart) {
    // A first start finds nothing: the profile and the career are created.
    EXPECT_EQ(Run(0), kMemcardDone);
    EXPECT_EQ(tmp.Read("ALIAS_Player/ALIAS_Player").size(), 28u + 64u + 20480u);
    EXPECT_EQ(tmp.Read("CAREER_01/CAREER_01").size(), 28u + 28u + 747520u);
    // The race won money; the career is saved (mode 19).
    GetFECareer()->mCash = 31000;
    EXPECT_EQ(Run(19), kMemcardDone);
    // The next start: defaults first, then the auto-load.
    Restart();
    ASSERT_EQ(GetFECareer()->mCash, 0);
    EXPECT_EQ(Run(0), kMemcardDone);
    EXPECT_EQ(GetFECareer()->mCash, 31000);
    EXPECT_STREQ(CurrentProfileName(), "Player");
    EXPECT_TRUE(career->IsLoaded());
}

TEST_F(MemcardFlowTest, ADamagedCareerEndsTheLoadWithAMessageAndKeepsTheDefaults) {
    ASSERT_EQ(Run(0), kMemcardDone);
    GetFECareer()->mCash = 31000;
    ASSERT_EQ(Run(19), kMemcardDone);
    std::string file = tmp.Read("CAREER_01/CAREER_01");
    file[28 + 28 + 4000] ^= 1;
    tmp.Write("CAREER_01/CAREER_01", file);
    Restart();
    messages = 0;
    EXPECT_EQ(Run(0), kMemcardFailed);
    EXPECT_GT(messages, 0); // the library said why
    EXPECT_EQ(GetFECareer()->mCash, 0);
    EXPECT_FALSE(career->IsLoaded());
    EXPECT_EQ(tmp.Read("CAREER_01/CAREER_01"), file);
}

TEST_F(MemcardFlowTest, ModesAndTheirResults) {
    QRVMemcardInterface::SetSupportEnabled(false);
    EXPECT_EQ(Run(19), kMemcardDone); // without support the top screen leaves at once
    QRVMemcardInterface::SetSupportEnabled(true);
    EXPECT_EQ(Run(9), kMemcardFailed);
    EXPECT_EQ(Run(29), kMemcardFailed);
    // Mode 12 creates the profile, then finds no career and creates one.
    EXPECT_EQ(Run(12), kMemcardDone);
    EXPECT_FALSE(tmp.Read("CAREER_01/CAREER_01").empty());
    // Mode 13 creates a second career under the next free number.
    EXPECT_EQ(Run(13), kMemcardDone);
    EXPECT_FALSE(tmp.Read("CAREER_02/CAREER_02").empty());
    // Mode 8 searches the careers; mode 16 with a loaded profile saves both.
    EXPECT_EQ(Run(8), kMemcardDone);
    EXPECT_EQ(Run(16), kMemcardDone);
}

TEST_F(MemcardFlowTest, TheFileListsLoadTheChosenEntryAndSaveIntoAFreeNumber) {
    using Items = std::vector<std::pair<uint32_t, std::string>>;
    ASSERT_EQ(Run(12), kMemcardDone); // the profile and CAREER_01
    // The career list for saving: the saved career and a new slot; the new
    // slot saves under the first number no career ends in.
    GetFECareer()->mCash = 31000;
    pick = 1;
    EXPECT_EQ(Run(26), kMemcardDone);
    EXPECT_EQ(listed, (Items{{0, "Career 01"}, {1, "New career"}}));
    EXPECT_FALSE(tmp.Read("CAREER_02/CAREER_02").empty());
    EXPECT_STREQ(CurrentCareerName(), "02");

    // The next start: the profile list, then the career list for loading
    // (no new slot), the chosen career loaded (4: a career to go on with).
    Restart();
    ASSERT_EQ(GetFECareer()->mCash, 0);
    pick = 0;
    EXPECT_EQ(Run(25), kMemcardDone);
    EXPECT_EQ(listed, (Items{{0, "Player"}}));
    EXPECT_TRUE(profile->IsLoaded());
    pick = 1;
    EXPECT_EQ(Run(27), FEMemcardTreeStateManager::kCareerLoaded);
    EXPECT_EQ(listed, (Items{{0, "Career 01"}, {1, "Career 02"}}));
    EXPECT_EQ(GetFECareer()->mCash, 31000);
    EXPECT_TRUE(career->IsLoaded());

    // Backing out of a list loads nothing.
    pick = -1;
    EXPECT_EQ(Run(27), kMemcardFailed);
    // With three careers saved the saving list offers no new slot.
    pick = 2;
    EXPECT_EQ(Run(26), kMemcardDone);
    EXPECT_FALSE(tmp.Read("CAREER_03/CAREER_03").empty());
    pick = -1;
    EXPECT_EQ(Run(26), kMemcardFailed);
    EXPECT_EQ(listed.size(), 3u);
}

TEST_F(MemcardFlowTest, AFileListWithNothingSavedSaysSo) {
    // No profile saved: the load list's notice, then the list leaves with 2.
    pick = 0;
    EXPECT_EQ(Run(25), kMemcardFailed);
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(listed.empty());
}

TEST_F(MemcardFlowTest, TheRaceGhostIsSavedLoadedAndDeleted) {
    // Without a recording there is nothing to save.
    EXPECT_EQ(Run(21), kMemcardFailed);
    EXPECT_EQ(questions, 1);

    MemcardGameHooks hooks;
    hooks.currentRaceEventId = [] { return "sf.1.1"; };
    hooks.shadowSavable = [] { return true; };
    hooks.prepareShadow = [](int32_t* opponent, char* text, const uint8_t** recording) {
        *opponent = 3;
        std::strcpy(text, "Ghost car");
        *recording = KeptRecording().data();
        return true;
    };
    hooks.takeShadow = [](const uint8_t* data, uint32_t size) { TakenRecording().assign(data, data + size); };
    SetMemcardGameHooks(hooks);
    for (size_t i = 0; i < KeptRecording().size(); ++i)
        KeptRecording()[i] = static_cast<uint8_t>(i * 13);
    choice = FEMemcardShadowStateManager::kSaveButton;
    EXPECT_EQ(Run(21), kMemcardDone);
    EXPECT_EQ(tmp.Read("SHADOW_SF11/SHADOW_SF11").size(), 28u + 92u + 149772u);
    EXPECT_EQ(Run(11), kMemcardDone);
    EXPECT_EQ(TakenRecording(), KeptRecording());
    // The ghost dialog's title names the race by the ghost's tag (five
    // characters of its name); nothing was compared, so no old score.
    {
        FEMemcardShadowStateManager dialog(&parent, 2);
        const FEMemcardShadowStateManager::DialogTexts texts = dialog.GetDialogTexts();
        EXPECT_EQ(texts.slot, "Ghost of SF11");
        EXPECT_TRUE(texts.oldScore.empty() && texts.oldName.empty());
    }
    EXPECT_EQ(Run(5), kMemcardDone);
    EXPECT_FALSE(std::filesystem::exists(tmp.Path() + "/SHADOW_SF11/SHADOW_SF11"));
    EXPECT_EQ(Run(11), kMemcardFailed); // no ghost left
    SetMemcardGameHooks({});
}

int Markers(int type) {
    return GetFEMarkerManager()->CountMarkersOfType(type);
}

TEST_F(MemcardFlowTest, CreatingAProfileAsksTypesTheNameAndTakesTheDrivingOption) {
    // An empty name shows its dialog and opens the keyboard again; the
    // second name is saved, with the driving option picked.
    names = {"", "Ann"};
    driving = 1;
    EXPECT_EQ(Run(12), kMemcardDone);
    EXPECT_EQ(steps, (std::vector<int>{4, 6, 9, 6, 0}));
    EXPECT_FALSE(tmp.Read("ALIAS_Ann/ALIAS_Ann").empty());
    int option = -1;
    DALManager::Get().GetInt(FEMemcardCreateStateManager::kDrivingOptionId, &option, 0, -1, -1);
    EXPECT_EQ(option, 1);
    EXPECT_TRUE(IsAutosaveOptionOn());
    EXPECT_TRUE(profile->IsLoaded()); // a later save needs no creation

    // A second profile: no room, and nothing written.
    steps.clear();
    EXPECT_EQ(Run(12), kMemcardFailed);
    EXPECT_EQ(steps, (std::vector<int>{4, 13}));

    // Backing out of the confirmation asks whether to give up: yes creates
    // nothing.
    Restart();
    confirm = -1;
    steps.clear();
    std::filesystem::remove_all(tmp.Path() + "/ALIAS_Ann");
    EXPECT_EQ(Run(12), kMemcardFailed);
    EXPECT_EQ(steps, (std::vector<int>{4, 5}));
    EXPECT_TRUE(tmp.Read("ALIAS_Ann/ALIAS_Ann").empty());
}

TEST_F(MemcardFlowTest, ACareerWithoutAProfileCreatesTheProfileFirst) {
    names = {"Bo"};
    EXPECT_EQ(Run(13), kMemcardDone);
    EXPECT_EQ(steps, (std::vector<int>{4, 6, 0})); // the profile's questions; the career asks none
    EXPECT_FALSE(tmp.Read("ALIAS_Bo/ALIAS_Bo").empty());
    EXPECT_FALSE(tmp.Read("CAREER_01/CAREER_01").empty());
    // Both made and saved: neither needs a memory-card action any more (a
    // race day may be made on the career now).
    EXPECT_TRUE(profile->IsLoaded());
    EXPECT_TRUE(career->IsLoaded());
}

TEST_F(MemcardFlowTest, OldSavesGrantRewardMarkers) {
    using F = FEMemcardFindOldEntriesStateManager;
    struct Case {
        bool a, b;
        int markersA, markersB;
    };
    for (const Case& c : {Case{false, false, 0, 0}, Case{true, false, 3, 1}, Case{false, true, 3, 1},
                          Case{true, true, 6, 2}}) {
        EXPECT_EQ(F::MarkersA(c.a, c.b), c.markersA) << c.a << c.b;
        EXPECT_EQ(F::MarkersB(c.a, c.b), c.markersB) << c.a << c.b;
    }
    // Through the career's creation: only old saves of the second kind.
    oldKinds = 2;
    Restart();
    const int before15 = Markers(15), before16 = Markers(16);
    EXPECT_EQ(Run(12), kMemcardDone);
    EXPECT_EQ(Markers(15) - before15, 3);
    EXPECT_EQ(Markers(16) - before16, 1);
    EXPECT_FALSE(iface->GetOtherFolderFlag()); // the search is over
    EXPECT_FALSE(tmp.Read("CAREER_01/CAREER_01").empty());
}

} // namespace
} // namespace QZ::Memcard

namespace QZ::Memcard {
namespace {

int gCurtainsLifted = 0;

TEST_F(MemcardFlowTest, SeveralSavesAtStartUpAreChosenFrom) {
    using Items = std::vector<std::pair<uint32_t, std::string>>;
    ASSERT_EQ(Run(12), kMemcardDone); // the profile and CAREER_01
    ASSERT_EQ(Run(13), kMemcardDone); // CAREER_02
    GetFECareer()->mCash = 777;
    ASSERT_EQ(Run(19), kMemcardDone);
    // A second profile on the card: a copy of the first under another name.
    tmp.Write("ALIAS_Zed/ALIAS_Zed", tmp.Read("ALIAS_Player/ALIAS_Player"));
    EMagicBlackCurtainOff::SetAction([](EMagicBlackCurtainOff&) { ++gCurtainsLifted; });
    gCurtainsLifted = 0;
    Restart();
    ASSERT_EQ(GetFECareer()->mCash, 0);
    // Two profiles: the notice, then the first is loaded. Two careers: the
    // start-up list opens over a lifted curtain, and the one picked loads.
    pick = 1;
    EXPECT_EQ(Run(0), kMemcardDone);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(profile->IsLoaded());
    EXPECT_EQ(listed, (Items{{0, "Career 01"}, {1, "Career 02"}}));
    EXPECT_EQ(gCurtainsLifted, 1);
    EXPECT_TRUE(career->IsLoaded());
    EXPECT_EQ(GetFECareer()->mCash, 777);
    EXPECT_STREQ(CurrentCareerName(), "02");
    EMagicBlackCurtainOff::SetAction(nullptr);
}

TEST_F(MemcardFlowTest, ProfileSearchWithItsNoticeEndsWithTheSearch) {
    ASSERT_EQ(Run(12), kMemcardDone);
    messages = questions = 0;
    EXPECT_EQ(Run(7), kMemcardDone);
    EXPECT_EQ(messages + questions, 0);
    EXPECT_EQ(profile->FoundCount(), 1);
}

TEST_F(MemcardFlowTest, OutsideTheFrontEndAProfileToCreateEndsTheSaveAtOnce) {
    EventSys::SetGameFlowStateQuery([] { return int(kGameFlowState_Racing); });
    EXPECT_EQ(Run(15), kMemcardFailed);
    EXPECT_TRUE(steps.empty()); // no creation started
    EXPECT_TRUE(tmp.Read("ALIAS_Player/ALIAS_Player").empty());
    EventSys::SetGameFlowStateQuery([] { return int(kGameFlowState_InFrontEnd); });
    EXPECT_EQ(Run(15), kMemcardDone); // in the front end the profile is made
    EXPECT_FALSE(tmp.Read("ALIAS_Player/ALIAS_Player").empty());
    EventSys::SetGameFlowStateQuery(nullptr);
}

TEST_F(MemcardFlowTest, AnAutoSaveThatFailsInARaceTakesOnePauseAndReleasesIt) {
    ASSERT_EQ(Run(12), kMemcardDone); // autosave is switched on with the profile
    ASSERT_TRUE(IsAutosaveOptionOn());
    // Reload the profile on a new start, so that it is loaded but not saved
    // this run.
    Restart();
    pick = 0;
    ASSERT_EQ(Run(25), kMemcardDone);
    ASSERT_TRUE(profile->IsLoaded());
    // The save cannot be written: its new copy's name is taken by a folder.
    std::filesystem::create_directories(tmp.Path() + "/ALIAS_Player/ALIAS_Player.new/x");
    EventSys::SetGameFlowStateQuery([] { return int(kGameFlowState_Racing); });
    ApplyPendingPauses();
    ASSERT_FALSE(IsPauseRequested());
    pauseTaken = false;
    EXPECT_EQ(Run(3), kMemcardDone);
    EXPECT_TRUE(pauseTaken);
    ApplyPendingPauses();
    EXPECT_FALSE(IsPauseRequested());   // released when the screen left
    EXPECT_FALSE(IsAutosaveOptionOn()); // the autosave-off notice was confirmed
    EventSys::SetGameFlowStateQuery(nullptr);
}

TEST_F(MemcardFlowTest, TheDialogsButtonsAnswerTheLibrarysQuestion) {
    ASSERT_EQ(Run(12), kMemcardDone); // the profile made and saved
    const std::string saved = tmp.Read("ALIAS_Player/ALIAS_Player");
    ASSERT_FALSE(saved.empty());
    // The overwrite question: its first button cancels and keeps the file,
    // its second goes on; a one-button notice is answered by its button.
    GetUserProfile(0)->mSettingsRecord.mGameplay.mValue5000 = 3.0f;
    button = 0;
    EXPECT_EQ(Run(20), kMemcardFailed);
    EXPECT_EQ(tmp.Read("ALIAS_Player/ALIAS_Player"), saved);
    button = 1;
    EXPECT_EQ(Run(20), kMemcardDone);
    EXPECT_NE(tmp.Read("ALIAS_Player/ALIAS_Player"), saved);
}

TEST_F(MemcardFlowTest, TheScreenByteStopsOneAutoSave) {
    ASSERT_EQ(Run(12), kMemcardDone); // autosave is switched on with the profile
    ASSERT_TRUE(IsAutosaveOptionOn());
    const std::string saved = tmp.Read("ALIAS_Player/ALIAS_Player");
    GetUserProfile(0)->mSettingsRecord.mGameplay.mValue5000 = 3.0f;
    iface->SetScreenByte(1);
    EXPECT_EQ(Run(1), kMemcardDone);
    EXPECT_EQ(iface->GetScreenByte(), 0);
    EXPECT_EQ(tmp.Read("ALIAS_Player/ALIAS_Player"), saved);
    // The next auto-save writes.
    EXPECT_EQ(Run(1), kMemcardDone);
    EXPECT_NE(tmp.Read("ALIAS_Player/ALIAS_Player"), saved);
}

TEST_F(MemcardFlowTest, LoadingTheLoadedProfileAsksFirst) {
    ASSERT_EQ(Run(12), kMemcardDone);
    Restart();
    pick = 0;
    ASSERT_EQ(Run(25), kMemcardDone);
    ASSERT_TRUE(profile->IsLoaded());
    // A setting changed since: the question's refusal keeps it, its second
    // button loads the saved value over it.
    float& value = GetUserProfile(0)->mSettingsRecord.mGameplay.mValue5000;
    const float savedValue = value;
    value = savedValue + 1.0f;
    auto start = [&] {
        auto* load = new FEMemcardLoadStateManager(&parent, profile, 0);
        iface->RegisterScreen(load);
        return load;
    };
    questions = 0;
    EXPECT_EQ(Drive(start()), kMemcardRefused);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(value, savedValue + 1.0f);
    questionButton = 1;
    EXPECT_EQ(Drive(start()), kMemcardDone);
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(value, savedValue);
}

TEST_F(MemcardFlowTest, AProfileOfAnotherGameVersionIsRefusedAfterItsLoad) {
    ASSERT_EQ(Run(12), kMemcardDone);
    // The saved profile as a later version of the game would write it.
    const std::string file = tmp.Read("ALIAS_Player/ALIAS_Player");
    ASSERT_GT(file.size(), 28u + 64u);
    std::string header = file.substr(28, 64);
    const int32_t version = 2;
    std::memcpy(header.data() + offsetof(MemcardProfileHeader, gameVersion), &version, sizeof(version));
    tmp.Write("ALIAS_Player/ALIAS_Player", testing::MakeSaveFile(header, file.substr(28 + 64)));
    Restart();
    pick = 0;
    questions = 0;
    EXPECT_EQ(Run(25), kMemcardFailed);
    EXPECT_EQ(questions, 1); // the invalid-version notice, acknowledged
}

TEST_F(MemcardFlowTest, AFailedSaveEndsWithAFailureAndKeepsTheSavedFile) {
    ASSERT_EQ(Run(12), kMemcardDone);
    const std::string saved = tmp.Read("ALIAS_Player/ALIAS_Player");
    GetUserProfile(0)->mSettingsRecord.mGameplay.mValue5000 = 3.0f;
    // The save cannot be written: its new copy's name is taken by a folder.
    std::filesystem::create_directories(tmp.Path() + "/ALIAS_Player/ALIAS_Player.new/x");
    messages = 0;
    EXPECT_EQ(Run(20), kMemcardFailed);
    EXPECT_GT(messages, 0); // the library said so
    EXPECT_EQ(tmp.Read("ALIAS_Player/ALIAS_Player"), saved);
}

} // namespace
} // namespace QZ::Memcard

#include "game/program/ShellFlows.h"

#include "anim/cinematics/NISActivity.h"
#include "audio/game/QZXSound.h"
#include "core/Hash.h"
#include "files/FileSys.h"
#include "frontend/dal/DALGameHubs.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOptions.h"
#include "frontend/dal/DALOptionsRecord.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/FeChyron.h"
#include "frontend/engine/framework/PackageManager.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/ScreenFlows.h"
#include "frontend/screens/career/FEHubFlow.h"
#include "frontend/screens/career/FEHubMap.h"
#include "frontend/screens/career/FEHubMapCarSelect.h"
#include "frontend/screens/career/FEHubScreen.h"
#include "frontend/screens/career/FEMapScreen.h"
#include "frontend/screens/career/FEMapView.h"
#include "frontend/screens/career/FERaceDayManage.h"
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/online/FEPCOnlineAccountScreens.h"
#include "frontend/screens/online/FEPCOnlineLogin.h"
#include "frontend/screens/options/FEPersonalStats.h"
#include "frontend/screens/race/FEBundleStateManager.h"
#include "frontend/screens/shell/FEBootFlow.h"
#include "frontend/screens/shell/FECodeEntry.h"
#include "frontend/screens/shell/FECredits.h"
#include "frontend/screens/shell/FEDemoMain.h"
#include "frontend/screens/shell/FEDemoQuitExit.h"
#include "frontend/screens/shell/FEJukebox.h"
#include "frontend/screens/shell/FEMainMenu.h"
#include "frontend/screens/shell/MoviePlayerXJ.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/flow/Pause.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "game/main/MainLoop.h"
#include "game/main/StartupOptions.h"
#include "game/program/CareerStart.h"
#include "game/program/ProgramMemcard.h"
#include "game/program/QuickRace.h"
#include "game/program/RaceCar.h"
#include "game/sim/Player.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "gameplay/ShadowCarRecords.h"
#include "online/play/ActiveGame.h"
#include "online/play/ConnectionSys.h"
#include "online/play/OnlineHub.h"
#include "online/play/race/OnlineRaceState.h"
#include "online/play/screens/FEOnlineHubMap.h"
#include "online/play/screens/FEOnlineMainMatchmaking.h"
#include "physics/dynamics/RigidBody.h"
#include "platform/fs/Root.h"
#include "save/QRVMemcardInterface.h"
#include "save/screens/FEMemcardTree.h"
#include "world/streaming/TrackStreamer.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The sample's demonstration hubs both race on the sample track.
constexpr const char* kHubTrack = "SAMPLE";

std::vector<std::string> gReached;
bool gRaced = false;
// A hub entered from the demonstration map (its race is pending).
bool gHubEntered = false;
bool gPaused = false;
// A question of the pause menu is (or was) up.
bool gAsked = false;
// Front-end steps the race has run since the pause menu went: quitting from
// the menu also lets the race run for a step or two before it is left.
int gRunSincePause = 0;
constexpr int kResumedAfter = 30;

// The race is running and its simulation steps.
bool IsRaceAdvancing() {
    return GetGameFlowState() == kGameFlowState_Racing && !IsPauseRequested() && !Sim::IsGamePaused();
}
FrameHook gFrontEndStep = nullptr;
EQuitToFE::Hook gQuitBefore = nullptr;

// The results screen's rows as they were last drawn (each row's place, name
// and time), and the statistics screen's (label and value).
constexpr const char* kResultsPackage = "FeEventMatchup.fng";
constexpr const char* kStatsPackage = "FEPostRaceStats.fng";
constexpr const char* kGarageCarsPackage = "FECarsBlueprints.fng";
constexpr const char* kShowroomPackage = "FECarLot.fng";
constexpr int kResultsRows = 4, kStatsRows = 8;
// The career's cash in the front end's data.
constexpr int kCareerCash = 6005;
std::vector<std::string> gResultsShown, gStatsShown;

std::string StringText(const char* package, uint32_t hash) {
    FEObject* object = FEngFindObject(package, hash);
    if (object == nullptr || object->type != FEObjType_String) return "";
    const uint16_t* text = static_cast<FEString*>(object)->GetText();
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// The rows "COLUMN_ONE_R1" .. of a package, each row's texts joined.
void ReadRowsShown(const char* package, int count, std::vector<std::string>& shown) {
    std::vector<std::string> rows;
    for (int r = 1; r <= count; ++r) {
        std::string row;
        for (const char* column : {"COLUMN_ONE_R", "COLUMN_TWO_R", "COLUMN_THREE_R"}) {
            const std::string text = StringText(package, FEHashUpper((column + std::to_string(r)).c_str()));
            if (text.empty()) continue;
            row += (row.empty() ? "" : " ") + text;
        }
        if (!row.empty()) rows.push_back(row);
    }
    if (!rows.empty()) shown = rows;
}

std::string JoinShown(const char* what, const std::vector<std::string>& shown) {
    std::string line = std::string("tarmac: ") + what + " shown:";
    if (shown.empty()) return line + " none";
    for (size_t i = 0; i < shown.size(); ++i)
        line += (i == 0 ? " " : ", ") + shown[i];
    return line;
}

// The login flow is the deepest screen, and how many times it has come up
// (it pushes no screens of its own).
bool gInLogin = false;
int gLoginShowings = 0;
// This showing's login form has been read.
bool gLoginFormRead = false;

// "--verbose": each stage's frame as it is first reached.
bool gVerbose = false;

// The main menu is up (and was at the last look), and its highlighted item.
bool gOnMainMenu = false;
int32_t gMainMenuItem = -1;

// The dialogs' messages in the order they came up, and the one up now.
std::vector<std::string> gDialogs;
std::string gLastDialog;

// Whether the run has reached a stage: its look-ups need not run again.
bool Reached(const char* stage) {
    return std::find(gReached.begin(), gReached.end(), stage) != gReached.end();
}

bool gMatchupSeen = false;
// The races of the run so far, counted as each comes in, and whether the
// current one has started: key scripts time the keys of a later race from
// its own matchup ("race 2 matchup"), start ("race 2 start") and results
// ("race 2 results").
int gRaceNumber = 0;
bool gInRace = false, gRaceStarted = false, gResultsSeen = false;

std::string RaceKeyStage(const char* stage) {
    return gRaceNumber <= 1 ? std::string(stage) : "race " + std::to_string(gRaceNumber) + " " + stage;
}

void Reach(const std::string& stage) {
    if (Reached(stage.c_str())) return;
    gReached.push_back(stage);
    KeyScriptReachedStage(stage);
    if (gVerbose) {
        std::printf("tarmac: frame %u: reached %s\n", FrameCount(), stage.c_str());
        std::fflush(stdout); // a watcher of the run's output sees it now
    }
}

class ShellServices final : public FEShellServices {
public:
    void ResetUserSettings() override {
        ResetPauseRequests();
        ResetProfileOptions();
    }
    bool ResetSaveRecords() override {
        ResetProfileOptions();
        return true;
    }
    bool EnterHub(uint32_t, uint32_t) override {
        // The demonstration's hubs have no world of their own here: their
        // screens (the hub root, the demonstration hub and its start screen)
        // come up in the front end itself, and the event they start is the
        // race that loads (HearEventChanged, HearEventStart).
        if (FEDemoManager* root = FEDemoManager::Get(); root != nullptr && !TheBootToRace.active) {
            gHubEntered = true;
            root->ShowInGameHub();
            return true;
        }
        // Under any other root a hub's race is reached through the hub
        // map (ProgramHubMap).
        return false;
    }
    bool IsAudioEnabled() override { return ::IsAudioEnabled(); }
    // The full front end keeps a profile in saves: the one saved is loaded
    // at start. The demonstration's front end has none.
    bool LoadsProfileAtBoot() override { return FEManager::Get() != nullptr && SavedProfileExists(); }
    // The hub root's career: a save records the hub to resume in while the
    // flag is set; the statistics block is cleared before some saves.
    void SetCareerResume(bool on) override {
        if (GCareer* career = GCareer::Get()) career->SetCaptureHubKey(on);
    }
    void ClearCareerStats() override {
        if (GCareer* career = GCareer::Get()) career->ClearStats();
    }
    // The current hub made new for a restart, with its custom races.
    bool ResetCurrentHub() override {
        GHub* hub = DALGameHubs::CurrentHub();
        if (hub == nullptr) return false;
        hub->Reset();
        hub->ResetCustomRaces();
        return true;
    }
    int ConnectionState() override {
        const ConnectionSys* connection = GetConnectionSys();
        return connection != nullptr ? int(connection->GetState()) : 0;
    }
    bool IsOnlineLoggedIn() override { return ::IsOnlineLoggedIn(); }
    // The pause menu's race: the running one, else the current event's.
    int RaceType() override {
        const GRaceStatus* status = GRaceStatus::Get();
        GRaceParameters* race = status != nullptr ? status->GetRaceParameters() : nullptr;
        if (race == nullptr)
            if (const GRaceDatabase* db = GRaceDatabase::Get())
                race = db->FindRaceOrAlias(CareerServicesService::Get().CurrentEventRaceKey());
        return race != nullptr ? race->GetRaceType() : -1;
    }
    // The hub flow's title and its practice without a shadow.
    uint32_t CurrentHubNameHash() override {
        const GHub* hub = DALGameHubs::CurrentHub();
        return hub != nullptr ? hub->GetNameHash() : 0;
    }
    // The hub's focused event names the ghost the memory-card screens load
    // and save: the list index of a custom hub's event, else its event id.
    void KeepFocusedEvent(int event) override {
        if (QZ::Memcard::QRVMemcardInterface* memcard = QZ::Memcard::QRVMemcardInterface::Get())
            memcard->SetCurrentRaceKey(uint32_t(event));
    }
    void ClearShadows() override {
        if (ShadowCarRecords* shadows = ShadowCarRecords::Get()) shadows->ClearShadows();
    }
    char InstallDriveLetter() override {
        const std::string& drive = ThePlatformSettings.cdDrive;
        return drive.empty() ? 0 : drive[0];
    }
    void FrontEndMovieStopping() override {
        const NIS::NISActivity* cinematic = NIS::NISActivity::Current();
        if (cinematic != nullptr && cinematic->IsMoviePlaying()) TrackStreamer::Get().RefreshZone();
    }
    void SendWayreaveToEvent() override {
        struct {
            Hermes::Message header;
            uint8_t flag;
            uint8_t pad[3];
            int32_t words[3];
        } message{Hermes::Message(Hermes::Kinds::kMControlWayreave, sizeof(Hermes::Message) + 16), 0, {}, {}};
        message.header.Send(Hermes::Ports::kEvent);
    }
    bool CurrentRaceDay(Gameplay::GHubRecord& out) override {
        const GHub* hub = DALGameHubs::CurrentHub();
        if (hub == nullptr || !hub->IsCustomHub()) return false;
        hub->GetHubRecord(out);
        return true;
    }
};

// The memory-card flows' save of the career after a race.
constexpr int kPostRaceCareerSave = 19;
bool gSavePending = false;
bool gSaveTaken = false;

// The full front end keeps a hub race's progress: once the race is over the
// career's save is due, and it runs when the main menu is back (over the
// menu, which takes it up again when the save ends). The demonstration's
// root keeps no saves.
void SaveAfterRace(FEManager* root, FEStateManager* deepest) {
    if (FEDemoManager::Get() != nullptr || TheBootToRace.active) return;
    const bool over = gRaced && LastQuickRaceResult().ended;
    if (over && !gSaveTaken) {
        gSavePending = true;
        gSaveTaken = true;
    }
    auto* menu = dynamic_cast<FEMainStateManager*>(deepest);
    if (!gSavePending || GetGameFlowState() != kGameFlowState_InFrontEnd || menu == nullptr ||
        menu->GetSubState() != FEMainStates::kMenu)
        return;
    Reach("menu");
    gSavePending = false;
    if (FEStateManager* card = FEFlows::Create(FEFlows::kMemcard, {menu, kPostRaceCareerSave})) {
        root->PushChildAtDeepest(card);
        Reach("post-race save");
    }
}

// A restart: the race's clock starts over from a new countdown. Once no
// loading screen is up over it the race is "restarted", and once the
// player's car runs from its grid place again the player is "driving again".
float gLastRaceClock = 0.0f;
bool gRestartSeen = false;
constexpr float kDrivingSpeed = 5.0f;

bool LoadingScreenUp() {
    cFEng* feng = cFEng::Get();
    if (feng == nullptr) return false;
    for (const char* package : {"Loading.fng", "Loading_Tips.fng", "Loading_Controller.fng"})
        if (feng->FindPackage(package) != nullptr) return true;
    return false;
}

void WatchRestart(GRaceStatus& status) {
    const float clock = status.GetMasterTimerTime();
    if (clock + 0.5f < gLastRaceClock) gRestartSeen = true;
    gLastRaceClock = clock;
    if (!gRestartSeen || LoadingScreenUp()) return;
    Reach("restarted");
    for (int i = 0; i < status.GetRacerCount(); ++i) {
        const GRacerInfo& info = status.Slot(i);
        const ISimable* car = info.GetIsLocalPlayer() ? ISimable::FindInstance(info.simable) : nullptr;
        const IRigidBody* body = car != nullptr ? car->GetRigidBody() : nullptr;
        if (body != nullptr && body->GetSpeed() > kDrivingSpeed) Reach("driving again");
    }
}

// What the run has reached, looked at after every front-end step.
void FrontEndStep(const FrameContext& frame) {
    if (gFrontEndStep != nullptr) gFrontEndStep(frame);
    FEManager* root = FEManager::Get();
    if (root == nullptr) return;
    if (root->IsInStateOfType(FEStateType_BootFlow)) Reach("boot flow");
    if (SplashScreen::Get() != nullptr) Reach("splash");
    FEStateManager* deepest = root->GetDeepestActive();
    // The map the first time; the menu again after a race.
    if (dynamic_cast<FEDemoMainStateManager*>(deepest) != nullptr) Reach(gRaced ? "menu" : "map");
    // The full front end's hub map: its map screen up, and the race-day
    // screens and the car select it opens.
    if (FEHubMapStateManager* map = dynamic_cast<FEHubMapStateManager*>(deepest)) {
        if (map->GetSubState() == FEHubMapStates::kRaceDayHint) Reach("map hint");
        if (map->GetSubState() == FEHubMapStates::kCannotCreate) Reach("race-day notice");
        // The new race day's players question (the online map asks its own).
        if (map->GetSubState() == FEHubMapStates::kPlayersForNewRaceDay ||
            map->GetSubState() == FEOnlineHubMapStateManager::kRaceDayPlayers)
            Reach("race-day players");
        if (FEMapScreen::Get() != nullptr && map->GetSubState() == FEHubMapStates::kMap) {
            Reach("map");
            // Entry 0: the career's own map.
            if (map->GetEntryValue() == 0) Reach("career map");
        }
    }
    // The garage's first screens opened from the career: its cars (the
    // map's garage icon) and the showroom (the career tree's garage folder).
    if (Reached("career map")) {
        cFEng* feng = cFEng::Get();
        if (feng != nullptr && !Reached("garage") && feng->IsPackageLoaded(kGarageCarsPackage))
            Reach("garage");
        if (feng != nullptr && !Reached("showroom") && feng->IsPackageLoaded(kShowroomPackage))
            Reach("showroom");
    }
    // Online: logged in to the service, the main menu's quick match
    // searching, and a game joined.
    if (auto* match = dynamic_cast<FEOnlineMainMatchmaking*>(deepest);
        match != nullptr && match->IsListening())
        Reach("quick match");
    if (GetActiveGame() != nullptr) Reach("online game");
    if (FERaceDayManageScreen::Get() != nullptr) {
        Reach("race days");
        // Made from the online map's question for online play.
        if (const FERaceDayManageStateManager* manage = FERaceDayManageStateManager::Get();
            manage != nullptr && manage->GetMode() == 2)
            Reach("online race days");
    }
    if (FEHubMapCarSelect* select = FEHubMapCarSelect::Get()) {
        Reach("car select");
        // A car of the player's on offer, not the empty list's placeholder.
        const auto* first =
            select->GetDatumCount() > 0 ? dynamic_cast<CarSelectDatum*>(select->GetDatum(0)) : nullptr;
        if (first != nullptr && first->car != -1) Reach("player's car offered");
    }
    // The full front end's main menu up, taking the player's keys: said
    // under --verbose and waited for by "@stage main menu", but kept out of
    // the stages' list, which it would cut into at every return to the menu.
    if (auto* menu = dynamic_cast<FEMainStateManager*>(deepest);
        menu != nullptr && menu->GetSubState() == FEMainStates::kMenu && FeMainMenu::Get() != nullptr) {
        if (!gOnMainMenu) {
            KeyScriptReachedStage("main menu");
            if (gVerbose) {
                std::printf("tarmac: frame %u: main menu\n", FrameCount());
                std::fflush(stdout); // a watcher of the run's output sees it now
            }
        }
        gOnMainMenu = true;
        // The highlighted item (its id) each time it changes.
        const int32_t item = FeMainMenu::Get()->GetSelectedIndex();
        if (item != gMainMenuItem && gVerbose) {
            std::printf("tarmac: frame %u: main menu item %d\n", FrameCount(), int(item));
            std::fflush(stdout);
        }
        gMainMenuItem = item;
    } else {
        gOnMainMenu = false;
    }
    // Back on the main menu from the hub map.
    if (auto* menu = dynamic_cast<FEMainStateManager*>(deepest);
        menu != nullptr && menu->GetSubState() == FEMainStates::kMenu && Reached("map"))
        Reach("menu");
    // The code-entry screen with the career's cash, each typed code's answer
    // (its dialog's text) and, once a code is accepted, the cash its grant
    // left.
    if (FECodeEntryStateManager* codes = FECodeEntryStateManager::Get()) {
        int cash = 0;
        const bool hasCash = DALManager::Get().GetInt(kCareerCash, &cash, -1, -1, -1);
        if (FeCodeEntryScreen::Get() != nullptr && !Reached("code entry")) {
            Reach("code entry");
            if (hasCash) Reach("cash " + std::to_string(cash));
        }
        if (codes->GetSubState() == FECodeEntryStateManager::kResult && codes->GetLastDialog() != 0 &&
            FEDialogScreen::Get() != nullptr) {
            Reach(std::string("code: ") + GetLocalizedString(codes->GetLastDialog()));
            if (hasCash && codes->GetLastDialog() == FECodeEntryStateManager::kActivatedText)
                Reach("cash " + std::to_string(cash));
        }
    }
    // The save lists of the hub's menu, of the career's tree and of the main
    // menu's loads: the saved careers (and a new slot, for a save), listed
    // in the menu of the screen that asked.
    if (auto* list = dynamic_cast<QZ::Memcard::FEMemcardTreeStateManager*>(deepest);
        list != nullptr && list->GetSubState() == 1 &&
        ((list->GetEntryValue() == 3 && FEHubScreen::Get() != nullptr) ||
         (list->GetEntryValue() == 4 && FEMapTreeMenu::Get() != nullptr) ||
         (list->GetEntryValue() == 0 && FeMainMenu::Get() != nullptr))) {
        std::string items;
        for (const auto& item : list->ListItems())
            items += (items.empty() ? " " : " / ") + item.second;
        Reach("save list" + items);
    }
    if (dynamic_cast<FEDemoExitStateManager*>(deepest) != nullptr) Reach("marketing");
    if (const FeCreditsScreen* credits = FeCreditsScreen::Get();
        credits != nullptr && credits->LastScript() != 0)
        Reach("credits");
    // The demonstration's quit question, its controller settings, the
    // jukebox with the titles of its rows, and the music bar naming the
    // track that starts.
    if (dynamic_cast<FEDemoQuitStateManager*>(deepest) != nullptr && FEDialogScreen::Get() != nullptr)
        Reach("quit question");
    // The full front end's main menu asking whether to quit.
    if (auto* menu = dynamic_cast<FEMainStateManager*>(deepest);
        menu != nullptr && menu->GetSubState() == FEMainStates::kQuitQuestion &&
        FEDialogScreen::Get() != nullptr)
        Reach("quit question");
    if (cFEng* feng = cFEng::Get(); feng != nullptr && !Reached("controller options") &&
                                    feng->IsPackageLoaded("FEControllerConfig_PC.fng"))
        Reach("controller options");
    if (FeJukeboxScreen::Get() != nullptr) {
        std::string titles;
        for (int row = 1; row <= 3; ++row) {
            const std::string title =
                StringText("FEJukebox.fng", FEHashUpper(("JORVA_TITLE_" + std::to_string(row)).c_str()));
            if (!title.empty()) titles += (titles.empty() ? " " : " / ") + title;
        }
        if (!titles.empty()) Reach("jukebox" + titles);
    }
    if (const auto* bar =
            dynamic_cast<const FeMusicChyron*>(FEPackageManager::Get().GetScreen(FeMusicChyron::kPackage));
        bar != nullptr && bar->IsShowing())
        Reach(std::string("music bar ") + bar->TextLine().Text());
    // The PC login flow: its screens and dialogs, the login it ends in, and
    // its error dialog dismissed (the flow gone). A later showing of the flow
    // (the first screen's login put off, then an online choice) reaches its
    // screens "... again", so that a key script can wait for them.
    const std::string showing = gLoginShowings > 1 ? " again" : "";
    if (auto* login = dynamic_cast<FEPCOnlineLoginStateManager*>(deepest)) {
        if (!gInLogin) {
            ++gLoginShowings;
            gLoginFormRead = false;
        }
        gInLogin = true;
        static constexpr std::pair<int, const char*> kLoginStages[] = {
            {0, "connecting"},   {1, "terms"},       {7, "login selection"}, {8, "login form"},
            {9, "account form"}, {15, "name taken"}, {28, "login error"}};
        for (const auto& [subState, stage] : kLoginStages)
            if (login->GetSubState() == subState)
                Reach(gLoginShowings > 1 ? std::string(stage) + " again" : std::string(stage));
        // The login form's name as the form first shows it: the name a
        // loaded profile keeps fills it in.
        if (const FEPCOnlineLogin* form = FEPCOnlineLogin::Current();
            form != nullptr && form->name != nullptr && !gLoginFormRead) {
            gLoginFormRead = true;
            const char* name = form->name->GetText();
            if (name != nullptr && name[0] != '\0') Reach(std::string("login form filled in with ") + name);
        }
    } else {
        gInLogin = false;
        if (Reached(("login error" + showing).c_str())) Reach("login dismissed" + showing);
    }
    if (::IsOnlineLoggedIn()) Reach("logged in");
    // Each dialog's message as it comes up, so that a key script can wait
    // for it ("@stage dialog: TEXT") and the run's output says what the
    // player was told.
    if (FEDialogScreen::Get() != nullptr) {
        const std::string text = StringText("FeDialog.fng", FEDialogObjects::kBody);
        if (!text.empty() && text != gLastDialog) {
            gLastDialog = text;
            gDialogs.push_back(text);
            KeyScriptReachedStage("dialog: " + text);
            if (gVerbose) {
                std::printf("tarmac: frame %u: dialog %s\n", FrameCount(), text.c_str());
                std::fflush(stdout);
            }
        }
    } else {
        gLastDialog.clear();
    }
    // The personal statistics' pages, once their rows are filled.
    if (const FEPersonalStatsStateManager* stats = FEPersonalStatsStateManager::GetCurrent();
        stats != nullptr && stats->GetSubState() == 0 && !stats->Rows().empty())
        Reach("personal statistics page " + std::to_string(stats->GetPage()));
    // The hub's flow (its start screen) is up.
    if (root->IsInStateOfType(FEStateType_Hub)) Reach("hub");
    // The online hub: the race host's countdown runs (its timer message),
    // and its end loads the event here (the online race's loading state).
    if (const OnlineHub* hub = GetOnlineHub(); hub != nullptr && hub->room.IsTimerRunning())
        Reach("host's countdown");
    if (OnlineRaceState::Get().state == OnlineRaceState::kLoadingEvent) Reach("host's event load");
    // The host has every racer's report and sets the start time.
    if (OnlineRaceState::Get().state == OnlineRaceState::kStartScheduled &&
        OnlineRaceState::Get().startTimeValid)
        Reach("host's start");
    // Back at a career hub after its race: the hub's announcement of its
    // broken track record, and the events the hub screen marks as raced.
    if (Reached("back at the hub")) {
        if (auto* hub = dynamic_cast<FEHubStateManager*>(deepest);
            hub != nullptr && hub->GetSubState() == FEHubStates::kDominateShown &&
            hub->GetDominateMode() == 0)
            Reach("first-visit screen");
        if (const FEHubScreen* screen = FEHubScreen::Get()) {
            const auto& rows = screen->GetEventRows();
            if (std::any_of(rows.begin(), rows.end(), [](const FEHubEventRow& row) { return row.raced; }))
                Reach("raced marks");
        }
    }
    if (GetGameFlowState() == kGameFlowState_Racing) {
        Reach(std::string("race ") + kHubTrack);
        gRaced = true;
        // The player's race HUD is up.
        if (IPlayer::Count(PLAYER_LOCAL) > 0)
            if (IPlayer* player = IPlayer::Get(PLAYER_LOCAL, 0);
                player != nullptr && player->GetHudOwner() != nullptr)
                Reach("HUD");
        // The intro's matchup of the racers waits for the player: key
        // scripts time their Enter from it (it is not one of the listed
        // stages, which stay those of every run).
        if (!gInRace) {
            gInRace = true;
            gRaceStarted = false;
            gMatchupSeen = false;
            gResultsSeen = false;
            ++gRaceNumber;
        }
        if (root->IsInStateOfType(FEStateType_PreRaceMatchup) && !gMatchupSeen) {
            gMatchupSeen = true;
            const std::string stage = RaceKeyStage("matchup");
            KeyScriptReachedStage(stage);
            if (gVerbose) std::printf("tarmac: frame %u: reached %s\n", FrameCount(), stage.c_str());
        }
        // The countdown is over once the race's clock runs.
        if (GRaceStatus* status = GRaceStatus::Get();
            status != nullptr && status->MasterTimer().IsRunning()) {
            Reach("countdown done");
            if (!gRaceStarted && gRaceNumber > 1) {
                const std::string stage = RaceKeyStage("start");
                KeyScriptReachedStage(stage);
                if (gVerbose) std::printf("tarmac: frame %u: reached %s\n", FrameCount(), stage.c_str());
            }
            gRaceStarted = true;
            WatchRestart(*status);
        }
    } else if (GetGameFlowState() == kGameFlowState_InFrontEnd) {
        gInRace = false;
    }
    // Every racer is in (or the grace time is out): the race has ended.
    if (gRaced && LastQuickRaceResult().ended) Reach("race over");
    // The pause menu is up and the race stands still.
    const bool paused = root->IsInStateOfType(FEStateType_Pause) && !IsRaceAdvancing();
    if (paused) {
        Reach("pause");
        gPaused = true;
        gRunSincePause = 0;
        // A question (restart, quit) over the menu, and the menu back at its
        // first level once it is answered "no".
        if (FEDialogScreen::Get() != nullptr) {
            Reach("question");
            gAsked = true;
        } else if (gAsked && deepest->IsStateType(FEStateType_Pause) && deepest->GetSubState() == 0) {
            Reach("declined");
            gAsked = false;
        }
    } else if (gPaused && IsRaceAdvancing() && ++gRunSincePause >= kResumedAfter) {
        // Back from the pause menu and the race runs on.
        Reach("resumed");
        gPaused = false;
    }
    if (root->IsInStateOfType(FEStateType_PostRace)) {
        Reach("results");
        if (gRaceNumber > 1 && !gResultsSeen) {
            const std::string stage = RaceKeyStage("results");
            KeyScriptReachedStage(stage);
            if (gVerbose) std::printf("tarmac: frame %u: reached %s\n", FrameCount(), stage.c_str());
        }
        gResultsSeen = true;
        ReadRowsShown(kResultsPackage, kResultsRows, gResultsShown);
        ReadRowsShown(kStatsPackage, kStatsRows, gStatsShown);
    }
    // In the front end again after a race.
    if (gRaced && GetGameFlowState() == kGameFlowState_InFrontEnd) Reach("front end");
    SaveAfterRace(root, deepest);
}

// A race started from the menu goes back to the front end when its scripts
// leave it (the player quit it, or left its results). A race booted into has
// no front end to go back to: leaving it ends the program.
void LeaveRace() {
    Reach("race left");
    gPaused = false;
    gLastRaceClock = 0.0f;
    if (TheBootToRace.active) {
        RequestQuit();
        return;
    }
    if (FEManager* root = FEManager::Get()) root->EnterGameMode(0);
}

// The hub activity's part, which the program plays for the demonstration
// hubs shown in the front end: the event change a hub flow asks for is
// answered with the event's load on "Gameplay" ...
void HearEventChanged(const Hermes::Message& message) {
    if (FEManager::Get() == nullptr || !FEManager::Get()->IsInStateOfType(FEStateType_Hub)) return;
    // The hub takes the chosen event as its selected one: its race is the
    // one whose result the hub keeps.
    const auto& changed = static_cast<const Hermes::MHubEventChanged&>(message);
    int key = 0;
    if (GHub* hub = DALGameHubs::CurrentHub();
        hub != nullptr && DALManager::Get().GetInt(14007, &key, int(changed.EventIndex), -1, -1)) {
        hub->SetSelectedEventIndex(int(changed.EventIndex));
        hub->SetSelectedEventKey(uint32_t(key));
    }
    Hermes::PostMessage(Hermes::Kinds::kMHubEventLoad, Hermes::Ports::kGameplay, nullptr, 0);
}

// ... and the event's start (the hub flow has handed back to the root) makes
// the hub's race the race that loads as the front end goes.
void HearEventStart(const Hermes::Message&) {
    if (!gHubEntered || GetGameFlowState() != kGameFlowState_InFrontEnd) return;
    if (!TheGameFlowManager().SetPendingTrack(kHubTrack, 0)) return;
    SetMenuRaceCar(true);
    TheGameFlowManager().UnloadFrontEnd();
}

void QuitToFrontEnd(EQuitToFE& event) {
    if (gQuitBefore != nullptr) gQuitBefore(event);
    FEManager* root = FEManager::Get();
    // A career's race its scripts leave once it is over: the career's part
    // after its first race (which quits again, with the career's cause), or
    // the hub it was raced at comes back.
    if (!IsCareerQuitCause(event.mCause) && !TheBootToRace.active && LastQuickRaceResult().ended &&
        (FinishCareerFirstRace() || FinishCareerHubRace()))
        return;
    if (root != nullptr && IsCareerQuitCause(event.mCause)) {
        root->SetEntryValue(event.mCause);
        // A career hub left: its flows ran in the front end itself (the hub
        // has no world here), so there is no race to leave and the front end
        // starts again with the career's cause, as it would once the hub's
        // world had gone.
        if (GetGameFlowState() == kGameFlowState_InFrontEnd && !TheBootToRace.active) {
            Reach("hub left");
            root->Start();
            return;
        }
    }
    LeaveRace();
}

} // namespace

namespace {

// The main menu's hub map: the hub map flow. Once the player has picked a
// hub and its cars the flow leaves the front end for the race (1); the
// program then plays the hub activity's part, which has no world of its own
// here: the race on the sample's track is the race that loads as the front
// end goes.
class ProgramHubMap final : public FEOnlineHubMapStateManager {
public:
    using FEOnlineHubMapStateManager::FEOnlineHubMapStateManager;
    // On the returns where the flow leaves for the race the race is made
    // pending first, since the flow's exit ends the front end's chain at once, and
    // the front end comes back through its boot flow after it (as it does
    // after the demonstration's races).
    void OnChildFinished(int result) override {
        // A career hub chosen on the career map, its cars taken: the hub has
        // no world of its own here either, so its flow comes up in the front
        // end (as the demonstration's hubs do) and the event it starts is
        // the race that loads.
        if (GetEntryValue() == 0 && GetSubState() == FEHubMapStates::kCarSelect && result == 1)
            if (FEManager* root = FEManager::Get()) {
                gHubEntered = true;
                root->ShowInGameHub();
                return;
            }
        if (LeavesForRace(GetSubState(), result) && TheGameFlowManager().SetPendingTrack(kHubTrack, 0)) {
            SetMenuRaceCar(true);
            FERequestedMode::Set(1);
        }
        FEOnlineHubMapStateManager::OnChildFinished(result);
    }
};

FEStateManager* MakeProgramHubMap(const FEFlowRequest& request) {
    return new ProgramHubMap(request.parent, request.entryValue);
}

// The main menu's quick match: once the joined game's car select has taken
// the player's car, the hub comes up in the front end as a career hub's does
// (the hub has no world of its own here), rather than the front end going
// with no race to load.
class ProgramOnlineMain final : public FEOnlineMainMatchmaking {
public:
    using FEOnlineMainMatchmaking::FEOnlineMainMatchmaking;
    void OnChildFinished(int result) override {
        if (GetSubState() == kCarSelectState && result == 1)
            if (FEManager* root = FEManager::Get()) {
                gHubEntered = true;
                root->ShowInGameHub();
                return;
            }
        FEOnlineMainMatchmaking::OnChildFinished(result);
    }
};

FEStateManager* MakeProgramOnlineMain(const FEFlowRequest& request) {
    return new ProgramOnlineMain(request.parent, request.entryValue);
}

} // namespace

void InstallShellFlows(bool verbose) {
    gVerbose = verbose;
    InstallScreenFlows();
    FEFlows::Register(FEMainStateManager::kOnlineHubMap, &MakeProgramHubMap);
    FEFlows::Register(FEFlows::kOnlineMain, &MakeProgramOnlineMain);
    // The maps' backings and previews come from the streaming texture packs.
    static FEMapStreamingTextures mapTextures;
    SetFEMapTextureLoader(&mapTextures);
    InstallFrontEndMovies();
    static ShellServices services;
    FEShellServicesService::Install(&services);
    // Installed again (a test running the entry twice), the step keeps the
    // step it wraps.
    const FrameHook previous = SetFrameHook(FrameStep::FrontEnd, &FrontEndStep);
    if (previous != &FrontEndStep) gFrontEndStep = previous;
    static uint32_t eventChanged = 0;
    if (eventChanged == 0)
        eventChanged = Hermes::SubscribeFunction(&HearEventChanged, Hermes::Kinds::kMHubEventChanged,
                                                 Hermes::Ports::kFrontend);
    static uint32_t eventStart = 0;
    if (eventStart == 0)
        eventStart = Hermes::SubscribeFunction(&HearEventStart, Hermes::MHubEventStart::kKind,
                                               Hermes::Ports::kFrontend);
    if (EQuitToFE::GetAction() != &QuitToFrontEnd) {
        gQuitBefore = EQuitToFE::GetAction();
        EQuitToFE::SetAction(&QuitToFrontEnd);
    }
}

void UseDataFolderForStreams(const std::string& folder) {
    static std::unique_ptr<platform::fs::Root> root;
    root = std::make_unique<platform::fs::Root>(folder.empty() ? std::string(".") : folder);
    xj::core::filesys::SetDataRoot(root.get());
}

void ReachShellStage(const std::string& stage) {
    Reach(stage);
}

std::string FormatResultsShown() {
    return JoinShown("results", gResultsShown) + "\n" + JoinShown("statistics", gStatsShown);
}

std::string FormatReachedStages() {
    std::string line = "tarmac: reached nothing";
    if (!gReached.empty()) {
        line = "tarmac: reached ";
        for (size_t i = 0; i < gReached.size(); ++i)
            line += (i == 0 ? "" : ", ") + gReached[i];
    }
    if (!gDialogs.empty()) {
        line += "\ntarmac: dialogs";
        for (size_t i = 0; i < gDialogs.size(); ++i)
            line += (i == 0 ? " " : " / ") + gDialogs[i];
    }
    // The front-end movies that played: pictures shown and sound heard.
    const std::vector<FEMoviePlayed>& movies = FEMoviesPlayed();
    if (!movies.empty()) {
        line += "\ntarmac: movies";
        for (size_t i = 0; i < movies.size(); ++i) {
            const FEMoviePlayed& m = movies[i];
            char text[160];
            std::snprintf(text, sizeof text, "%s %s (%d pictures, %d ms of sound%s)", i == 0 ? "" : ",",
                          m.name.c_str(), m.pictures, m.soundMs,
                          m.plays > 1 ? (", played " + std::to_string(m.plays) + " times").c_str() : "");
            line += text;
        }
    }
    return line;
}

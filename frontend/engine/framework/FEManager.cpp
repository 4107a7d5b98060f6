/*
 * Runs the root of the screen flow, one object that decides which flow is up in the front end and
 * during a race. InstallFrontEndFlow ties it to game start-up, the frame step, the game flow and
 * the pause, results and movie events; StartUpFrontEnd must have created it before those hooks
 * have an effect. Flows are pushed as children together with a mode, and when one ends
 * OnChildFinished reads that mode from mSubState to choose what follows. Update takes each frame
 * in a fixed order: input, engine, unplugged check, garage, messages to the screens, movie. Player
 * ports, the action table and the pause state are shared by these paths.
 */
#include "frontend/engine/framework/FEManager.h"

#include "frontend/engine/fe/FEPool.h"
#include "frontend/engine/fe/FEServices.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngServices.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/cFEngRender.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"

#include "frontend/dal/DALManager.h"

#include "core/MemoryPool.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/flow/Pause.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "game/main/StartupOptions.h"
#include "game/recorder/Joylog.h"
#include "input/ActionQueue.h"
#include "input/InputSystem.h"
#include "render/device/MouseState.h"
#include "render/device/RenderServices.h"
#include "render/resources/StreamingPacks.h"

#include <cstring>

namespace {

// The first FEManager constructed claims this pointer, and the destructor clears it only for that
// same object, so a second instance neither replaces the root nor unhooks it.
FEManager* gRoot = nullptr;
FEDemoManager* gDemoRoot = nullptr;

// Data-access ids the root reads and writes.
constexpr DALDataId kDalFrameMilliseconds = 19015;
constexpr DALDataId kDalSecondPlayerPlugged = 3035;
constexpr DALDataId kDalOnlineGame = 3036;
constexpr DALDataId kDalFrontEndCleared = 5075;
constexpr DALDataId kDalWheelOption = 5035;
constexpr DALDataId kDalControllerOption = 5037;

constexpr uint32_t kMatchupDone = 0x426419F5u;
constexpr uint32_t kRaceMovieDone = 0x89BB36FEu;
constexpr uint32_t kUnpauseFlow = 0x91B06A6Au;
constexpr uint32_t kFirstSoundSet = 0xC5CAF6ECu;
constexpr int kMovieStatePlaying = 5;
// The passes a replayed movie end waits for the live player's.
constexpr int kMovieWaitPasses = 100;

// Initial contents of mActions, copied by the constructor with every value at zero. Two rows may
// drive the same bit: actions 55 and 56 both give 0x20, so GetPadBits reports that bit while
// either is down. The row count must stay kActionRows, because the copy takes the size of
// mActions.
constexpr FEActionRow kActionTable[FEManager::kActionRows] = {
    {46, 0x1, {}},    {47, 0x2, {}},    {48, 0x4, {}},   {49, 0x8, {}},   {54, 0x10, {}},  {55, 0x20, {}},
    {56, 0x20, {}},   {57, 0x40, {}},   {58, 0x200, {}}, {59, 0x400, {}}, {60, 0x800, {}}, {61, 0x1000, {}},
    {62, 0x2000, {}}, {63, 0x4000, {}}, {64, 0x80, {}},  {65, 0x100, {}},
};

// A failed read gives 0, so callers can't tell a missing value from a stored 0; the online and
// second-player tests treat both as "no".
int DalInt(DALDataId id, int a = 0) {
    int value = 0;
    if (!DALManager::Get().GetInt(id, &value, a, 0, 0)) return 0;
    return value;
}

void SetDalInt(DALDataId id, int value, int a = 0) {
    DALManager::Get().SetInt(id, value, a, 0, 0);
}

FERootHooks& Hooks() {
    return FERootHooksService::Get();
}

int FlowState() {
    return static_cast<int>(GetGameFlowState());
}

// With no engine wrapper the answer is false, the same as for a package that isn't loaded.
bool PackageLoaded(const char* name) {
    cFEng* feng = cFEng::Get();
    return feng != nullptr && feng->IsPackageLoaded(name);
}

// Queues a message for one package, as from no object of it (controller -4).
void QueueForPackage(uint32_t message, FEPackage* package) {
    cFEng* feng = cFEng::Get();
    if (feng == nullptr || package == nullptr) return;
    feng->GetEngine()->QueueMessage(message, nullptr, package, FETarget_Package, 255);
}

FEPackage* TopInputPackage() {
    cFEng* feng = cFEng::Get();
    return feng != nullptr ? feng->GetEngine()->TopInputPackage() : nullptr;
}

// The four-word payload of the jukebox control message.
void SendWayreave(int32_t a, int32_t b, int32_t c, int32_t d) {
    // The size given to the header counts 16 bytes for the four 4-byte words after it. Adding or
    // removing a payload word means changing that number as well.
    struct {
        Hermes::Message header;
        int32_t payload[4];
    } message{Hermes::Message(Hermes::Kinds::kMControlWayreave, sizeof(Hermes::Message) + 16), {a, b, c, d}};
    message.header.Send(Hermes::Ports::kWayreave5);
}

// Port 2 gives 0x4. A port outside 0-3, kNoPort included, gives 0, which adds nothing when
// combined into a mask and matches nothing when tested against one.
uint32_t PortBit(int port) {
    return port >= 0 && port < 4 ? 1u << port : 0u;
}

// Kinds without a case, 6 among them, give null, and ShowInGameFlow then pushes no flow.
const char* PostRaceFlowOfKind(int kind) {
    switch (kind) {
    case 1:
        return FEFlows::kSinglePostRace;
    case 2:
        return FEFlows::kSeriesPostRace;
    case 3:
        return FEFlows::kRaceResult;
    case 4:
        return FEFlows::kSplitPostRace;
    case 5:
        return FEFlows::kOnlinePostRace;
    case 7:
        return FEFlows::kPracticePostRace;
    case 8:
        return FEFlows::kDemoPostRace;
    default:
        return nullptr;
    }
}

// The game link the engine wrapper asks for the root's answers; the rest
// keep the do-nothing answers.
class RootGameLink final : public FEGameLink {
public:
    // These answers must work at times when no root exists: the player is then 0, each player maps
    // to the port of the same number, and no pad bits are down.
    int CurrentPlayer() override { return gRoot != nullptr ? gRoot->GetCurrentPlayer() : 0; }
    int PlayerPort(int player) override { return gRoot != nullptr ? gRoot->GetPlayerPort(player) : player; }
    uint32_t FrontEndPadBits(uint32_t port) override {
        return gRoot != nullptr ? gRoot->GetPadBits(port) : 0;
    }
    void ClearFrontEndActions() override {
        if (gRoot != nullptr) gRoot->ClearActions();
    }
    void RootHandleEvent(int event) override {
        if (gRoot != nullptr) gRoot->HandleEvent(event);
    }
    bool DiscErrorShown() override { return none.DiscErrorShown(); }
    uint32_t SoloPackageHash() override { return none.SoloPackageHash(); }
    bool AlternativeControls() override { return none.AlternativeControls(); }
    void HideHuds() override { none.HideHuds(); }
    void PauseCinematic(bool pause) override { none.PauseCinematic(pause); }
    bool RaceStatusExists() override { return none.RaceStatusExists(); }

private:
    NullFEGameLink none;
};

// The renderer's question which state the front end is in.
class RootStateQuery final : public render::FrontEndLink {
public:
    bool IsInStateOfType(int type) override { return gRoot != nullptr && gRoot->IsInStateOfType(type); }
    IKeyboard* KeyboardInput() override { return Hooks().KeyboardInput(); }
};

// The engine's clock follows the front-end movie while one plays.
class RootMoviePlayback final : public FEMoviePlayback {
public:
    // Existence is tested first, so the movie's state is asked for only while there is a movie.
    bool IsFEMoviePlaying() override {
        return Hooks().MovieExists() && Hooks().MovieState() == kMovieStatePlaying;
    }
    int32_t GetFEMovieFrame() override { return FEManager::GetFEMovieFrame(); }
};

InitHook gPreviousVaultStep = nullptr;
// Whether the front end holds its reference to the dynamic texture pack.
bool gDynamicTexturesOpen = false;

// The step that was installed before runs first, and if it fails the front end isn't started and
// the failure is passed on.
bool FrontEndStartStep(GameStartup& startup) {
    if (gPreviousVaultStep != nullptr && !gPreviousVaultStep(startup)) return false;
    FEManager::StartUpFrontEnd();
    return true;
}

} // namespace

// --- construction ------------------------------------------------------------

FEManager::FEManager() : FEStateManager(nullptr, TheGameSwitches.bootToRace ? 3 : 1) {
    // Both arrays hold one byte per player, indexed 0-3, and belong to the root, which frees them
    // in its destructor. mCurrentPlayer can also be 4, so index them only after a range check, as
    // the getters do.
    mPlayerPorts = new uint8_t[4];
    mActiveControllers = new uint8_t[4];
    std::memset(mPlayerPorts, kNoPort, 4);
    std::memset(mActiveControllers, kNoPort, 4);
    std::memcpy(mActions, kActionTable, sizeof(mActions));
    if (gRoot == nullptr) gRoot = this;
}

FEManager::~FEManager() {
    // The child goes first, while the port arrays and gRoot are still in place for anything it
    // asks of the root on its way out.
    DeleteChildNow();
    delete[] mPlayerPorts;
    delete[] mActiveControllers;
    if (gRoot == this) gRoot = nullptr;
}

FEManager* FEManager::Get() {
    return gRoot;
}

// --- slots -------------------------------------------------------------------

int FEManager::FEngMsg(uint32_t message, int sound) {
    if (message == kNoSoundInFrontEnd && FlowState() == kGameFlowState_InFrontEnd) return -1;
    return FEStateManager::FEngMsg(message, sound);
}

void FEManager::OnControllerRestored() {
    Hooks().GarageRefresh();
    FEStateManager::OnControllerRestored();
}

void FEManager::PushScreen(MenuScreen* screen) {
    if (FEPackage* top = TopInputPackage()) {
        // The package just below the new screen.
        FEMinNode* below = top->prev;
        if (below != nullptr) QueueForPackage(kScreenBelowPushed, static_cast<FEPackage*>(below));
    }
    Hooks().GarageRefresh();
    FEStateManager::PushScreen(screen);
}

void FEManager::PopScreen() {
    // Queued before the base class pops, while the leaving screen's package can still be found as
    // the top input package.
    QueueForPackage(kScreenPopped, TopInputPackage());
    FEStateManager::PopScreen();
}

void FEManager::Start() {
    DeleteChildNow();
    const int entry = mEntryValue;
    // For these entries the loading screen stays up; the others post its removal. The range starts
    // at 28, so entry 27 does take it down.
    const bool keepsLoadingScreen =
        entry == 1 || entry == 3 || entry == 25 || entry == 26 || (entry >= 28 && entry <= 34);
    if (!keepsLoadingScreen) ELoadingScreenOff::Post(10);
    mCurrentPlayer = 0;
    SetDalInt(kDalSecondPlayerPlugged, 0);
    if (cFEngJoyInput* joy = cFEng::JoyInput()) joy->unplugged[0] = 0;
    // A fresh start gives port 0 to the first player and none to the second. Entries 2 and 3 of
    // the array are left as they were.
    mPlayerPorts[0] = 0;
    mPlayerPorts[1] = kNoPort;
    cFEng* feng = cFEng::Get();
    if (feng != nullptr && !feng->IsPackageLoaded(kGaragePackage))
        feng->PushPackageWithPriority(kGaragePackage, 100, 0);
    // Entry 1 is used up here: mEntryValue becomes 0, so a later Start goes straight to
    // PushChildById(0) unless EnterGameMode has set another entry. With skipBootFlow the main flow
    // starts at entry 3, just as it does when the boot flow ends. This path returns before the
    // jukebox message.
    if (entry == 1) {
        if (TheStartupWords.skipBootFlow) {
            PushChildById(3);
        } else if (FEStateManager* boot = FEFlows::Create(FEFlows::kBootFlow, {this, 0})) {
            PushChild(boot, FEMode_BootFlow);
        }
        mEntryValue = 0;
        return;
    }
    PushChildById(entry);
    if (FlowState() == kGameFlowState_InFrontEnd) SendWayreave(1, 0, 0, 0);
}

void FEManager::PushChildById(int id) {
    // CreateChildManager is virtual, so a demo root gets its own main flow here. Without a flow
    // the sub-state stays unchanged. The sub-state is set before the child starts, so code run by
    // the child's Start already finds the root in main-flow mode.
    FEStateManager* child = CreateChildManager(id);
    if (child == nullptr) return;
    SetSubState(FEMode_MainFlow);
    SetChild(child);
    OnChildAttached();
    child->Start();
}

void FEManager::ShowMemcardFlow() {
    FEFlowRequest request{this, 1};
    PushFlow(FEFlows::Create(FEFlows::kMemcard, request), FEMode_Memcard);
}

void FEManager::OnChildFinished(int result) {
    // The numbers are FEManagerMode values, and mSubState still holds the mode the finished child
    // was pushed with. A mode without a case does nothing here, so a new mode that pauses the race
    // or loads packages needs its own case to undo that.
    switch (mSubState) {
    case 1:
    case 2:
        PushChildById(3);
        break;
    case 3:
        // Results other than 0 and 1 leave the front end loaded. FEDemoManager handles this mode
        // itself and unloads on any result.
        if (result == 0 || result == 1) TheGameFlowManager().UnloadFrontEnd();
        break;
    case 4:
        SetSubState(FEMode_HubReturned);
        break;
    case 6:
        // In an online race RequestPauseFlow may have taken the car's input away instead of
        // pausing, so the input is given back here and ReleasePause isn't called. Offline the
        // common closing is enough.
        if (DalInt(kDalOnlineGame) != 0) {
            Hooks().TogglePlayerCarInput(false);
            mCarInputOff = false;
            HandleUnpauseRequest();
            Hooks().UnloadChyronPackage();
            if (cFEng* feng = cFEng::Get()) feng->PopPackages(0);
            ResetControllerOptions();
            mCurrentPlayer = 0;
        } else {
            CloseInGameFlow();
        }
        break;
    case 7:
    case 8:
    case 9:
    case 13:
    case 15:
        CloseInGameFlow();
        break;
    case 10:
        // A series result closes more lightly than the others: pending pauses are applied rather
        // than released, and the packages and mCurrentPlayer stay as they are. Calling
        // CloseInGameFlow here would lose that difference.
        mCarInputOff = false;
        HandleUnpauseRequest();
        if (IsPauseRequested()) ApplyPendingPauses();
        Hooks().UnloadChyronPackage();
        ResetControllerOptions();
        break;
    case 11:
        // Gameplay is told first, then the root returns to the mode it had before the matchup.
        Hermes::PostMessage(UCrc32(kMatchupDone), Hermes::Ports::kGameplay, nullptr, 0);
        SetSubState(mPreviousSubState);
        break;
    case 14:
        // This is the same message that PlayRaceMovie posts when it has no name to play, so
        // whoever waits on the port gets an answer either way.
        Hermes::PostMessage(UCrc32(kRaceMovieDone), Hermes::Ports::kGameplay, nullptr, 0);
        CloseInGameFlow();
        break;
    case 18:
        SetSubState(FEMode_MainFlow);
        break;
    default:
        break;
    }
}

void FEManager::Finish() {
    ChildFinished(-1);
}

void FEManager::OnActivate() {
    // Sub-state 21 has no name in FEManagerMode. Activation in it restarts the root through Start,
    // which also deletes the current child.
    if (mSubState == 21) Start();
}

// --- the root's own slots ----------------------------------------------------

void FEManager::EnsureMusicBarPackage() {
    cFEng* feng = cFEng::Get();
    if (feng != nullptr && !feng->IsPackageLoaded(kMusicBarPackage))
        feng->PushPackageWithPriority(kMusicBarPackage, 104, 0);
    Hooks().StartMusicBar();
}

// Ends one stay in the front end, not the front end itself: the root, the engine wrapper and the
// open texture pack remain, so Start can run again later. The player ports also stay, and
// ResetControllerOptions still reads them at the end.
void FEManager::Shutdown() {
    mCurrentPlayer = 0;
    if (cFEngJoyInput* joy = cFEng::JoyInput()) {
        joy->queue->SetEnabled(false);
        joy->queue->Flush();
    }
    FEPackageRecordsService::Get().ReleaseAll(true);
    Hooks().UnloadMusicBarPackage();
    Hooks().UnloadChyronPackage();
    mClearedWord = 0;
    SetDalInt(kDalFrontEndCleared, 0);
    DeleteChildNow();
    ClearHistory();
    ResetControllerOptions();
}

void FEManager::Update(float frameSeconds) {
    // The cast drops the fraction: a frame of 1/60 second is 16.67 ms and is stored as 16.
    SetDalInt(kDalFrameMilliseconds, static_cast<int>(frameSeconds * 1000.0f));
    if (!Hooks().RaceRunsWithoutCinematic()) Hooks().CentreWheels(0, 200, 200);
    // FrontEndInput and UnpluggedCheck use the pad record without testing it, so this test must
    // guard both calls. Input runs before the engine update, so that GetPadBits answers with this
    // frame's values during it.
    const bool padRecord = cFEng::JoyInput() != nullptr;
    if (padRecord) FrontEndInput();
    cFEng* feng = cFEng::Get();
    if (feng != nullptr) feng->UpdateEngine(frameSeconds);
    if (padRecord) UnpluggedCheck();
    Hooks().GarageUpdate();
    FEPackageRecords& records = FEPackageRecordsService::Get();
    // While a modal package is shown, the screens get only this message. The return also holds
    // back the tick, the movie's end and the wait for the hub until the modal has gone.
    if (feng != nullptr && feng->IsModalShown()) {
        records.BroadcastToScreens(kModalShown);
        return;
    }
    if (TheMouseState.HasActivity()) records.BroadcastToScreens(FEStateMessages::kMouseActivity);
    records.BroadcastToScreens(FEStateMessages::kTick);
    if (Hooks().MovieExists()) MovieService();
    // Polled each frame: the hub comes up on the first pass that finds the loading package gone,
    // and pushing it changes the mode so the test stops matching.
    if (mSubState == FEMode_WaitForHub && !PackageLoaded(kLoadingPackage)) ShowInGameHub();
}

void FEManager::EnterGameMode(int mode) {
    // The mode is kept for the next Start even when no race is running and the rest is skipped. A
    // mode of 0 keeps the entry already set.
    if (mode != 0) mEntryValue = mode;
    if (FlowState() != kGameFlowState_Racing) return;
    Hooks().ReleaseShadowCarRecordings();
    Hooks().UnloadChyronPackage();
    Hooks().UnloadMusicBarPackage();
    DeleteChildNow();
    TheGameFlowManager().QuitRace();
}

const char* FEManager::GetPauseBundleName() {
    return "GLOBAL\\InGamePause.bun";
}

FEStateManager* FEManager::CreateChildManager(int entryValue) {
    return FEFlows::Create(FEFlows::kOnlineMain, {this, entryValue});
}

// --- players and ports -------------------------------------------------------

int FEManager::GetPlayerPort(int player) const {
    if (player < 0 || player > 3) return kNoPort;
    return mPlayerPorts[player];
}

void FEManager::SetPlayerPort(int player, int port) {
    if (port == 4) port = 0;
    if (player < 0 || player > 3) return;
    cFEngJoyInput* joy = cFEng::JoyInput();
    // Only ports 0-7 have an unplugged mark.
    if (port != -1 && joy != nullptr && port >= 0 && port < 8) joy->unplugged[port] = 0;
    // A port of -1 becomes 255 in the cast, which is kNoPort, so -1 is a valid way to take a
    // player's port away.
    mPlayerPorts[player] = static_cast<uint8_t>(port);
}

int FEManager::GetCurrentPlayerPort() const {
    return GetPlayerPort(mCurrentPlayer);
}

int FEManager::GetActiveController(int player) const {
    if (player < 0 || player > 3) return kNoPort;
    return mActiveControllers[player];
}

int FEManager::GetCurrentActiveController() const {
    return GetActiveController(mCurrentPlayer);
}

int FEManager::SetActiveController(int port) {
    // With mCurrentPlayer at 4 the port is recorded for all four players at once. A negative
    // player changes nothing and is still returned.
    if (mCurrentPlayer > 3) {
        std::memset(mActiveControllers, static_cast<uint8_t>(port), 4);
    } else if (mCurrentPlayer >= 0) {
        mActiveControllers[mCurrentPlayer] = static_cast<uint8_t>(port);
    }
    return mCurrentPlayer;
}

void FEManager::ResetControllerOptions() {
    // The loop goes one past the port array: index 4 has no entry and is treated as having no
    // port. No port is then checked as port 1, so an unassigned second player is tested against
    // port 1.
    for (int player = 0; player <= 4; ++player) {
        int port = player == 4 ? kNoPort : mPlayerPorts[player];
        if (port == 4) port = 0;
        if (port == kNoPort) port = 1;
        if (!InputSystem::Get().IsSteeringWheelConnected(port)) continue;
        const int controller = DalInt(kDalControllerOption, player);
        const int wheel = DalInt(kDalWheelOption, player);
        // Options that already select the wheel are left alone. Anything else, such as both at 0
        // or controller at 1, is rewritten to wheel 1 and controller 0, but only where a wheel is
        // connected.
        if (controller == 0 && wheel != 0) continue;
        SetDalInt(kDalWheelOption, 1, player);
        SetDalInt(kDalControllerOption, 0, player);
    }
}

// --- the front-end action table ----------------------------------------------

uint32_t FEManager::GetPadBits(uint32_t port) const {
    if (port > 3) return 0;
    uint32_t bits = 0;
    for (const FEActionRow& row : mActions)
        if (row.value[port] != 0) bits |= row.padBit;
    return bits;
}

void FEManager::ClearActions() {
    // Clearing port 0 is enough, since FrontEndInput writes no other column.
    for (FEActionRow& row : mActions)
        row.value[0] = 0;
}

void FEManager::NextMusicTrack() {
    // The track changes only in the front end, with no movie playing and the jukebox package not
    // loaded; otherwise the button press is ignored.
    if (FlowState() != kGameFlowState_InFrontEnd) return;
    if (Hooks().MovieExists() && Hooks().MovieState() == kMovieStatePlaying) return;
    if (PackageLoaded(kJukeboxPackage)) return;
    SendWayreave(1, -1, 0, 0);
}

// Empties the queue each frame. Each action is read in place, handled and then popped, so every
// path through the loop has to pop it or the loop would meet the same action again. The caller
// must have checked that JoyInput isn't null.
void FEManager::FrontEndInput() {
    ActionQueue* queue = cFEng::JoyInput()->queue;
    // The pad record holds one queue, that of port 0.
    constexpr int kQueuePort = 0;
    while (!queue->IsEmpty()) {
        QueuedAction* action = queue->GetAction();
        if (action == nullptr) break;
        // A plugged action only enables the queue again; it has no row in the table and doesn't
        // change the active controller.
        if (action->id == kActionPlugged) {
            const bool twoPlayers = mPlayerPorts[1] != kNoPort || DalInt(kDalSecondPlayerPlugged) != 0;
            if (twoPlayers) {
                // The other player's queue; only port 0 (port 4 stands for
                // it) has one here.
                int other = kNoPort;
                if (kQueuePort == mPlayerPorts[0])
                    other = mPlayerPorts[1];
                else if (kQueuePort == mPlayerPorts[1])
                    other = mPlayerPorts[0];
                if (other == 4) other = 0;
                if (other == 0) queue->SetEnabled(true);
            }
            queue->SetEnabled(true);
            if (!queue->IsEmpty()) queue->PopAction();
            continue;
        }
        const int32_t id = action->id;
        const float value = action->value;
        if (queue->IsDeviceConnected()) {
            for (FEActionRow& row : mActions)
                if (row.action == id) {
                    // Rounds the value to a whole number: 0.4 is stored as 0 and 0.6 as 1.
                    // GetPadBits tests for non-zero, so an analogue input counts as pressed from
                    // about half way.
                    row.value[kQueuePort] = static_cast<int32_t>(value + 0.5f);
                    SetActiveController(kQueuePort);
                    break;
                }
            // While the keyboard is active neither button is looked at, so mButton3Held keeps its
            // last value.
            if (!Hooks().KeyboardActive()) {
                if (id == kActionButton2 && value == 1.0f) NextMusicTrack();
                if (id == kActionButton3) mButton3Held = value == 1.0f;
            }
        } else {
            // With the device gone no release will arrive, so all rows are zeroed; a button held
            // at that moment would otherwise stay down.
            for (FEActionRow& row : mActions)
                row.value[kQueuePort] = 0;
        }
        if (!queue->IsEmpty()) queue->PopAction();
    }
}

// --- the unplugged-controller prompt -----------------------------------------

void FEManager::UnpluggedCheck() {
    cFEngJoyInput* joy = cFEng::JoyInput();
    // While the prompt is up the loop below clears the marks of ports 0-3 rather than setting
    // them, so it adds no reason for a second prompt.
    const bool promptUp = mUnplugPromptPort != -1;
    const int state = FlowState();
    for (int player = 0; player < 4; ++player) {
        const int port = mPlayerPorts[player];
        if (port == kNoPort) continue;
        if (port == 4) {
            mQueueMarks[0] = 0;
            std::memset(joy->unplugged, 0, sizeof(joy->unplugged));
        } else if (port < 4 && !promptUp) {
            mQueueMarks[port] = 1;
            // Ports 1-3 have no queue of their own: never seen unplugged.
            const bool connected = port != 0 || joy->queue->IsDeviceConnected();
            if (connected) {
                joy->unpluggedWheel = 0;
                joy->unplugged[port] = 0;
            } else {
                if (joy->unpluggedWheel == 0 && Hooks().DeviceOffersWheel(port)) joy->unpluggedWheel = 1;
                // A missing device isn't marked while the front end unloads or the demo screen is
                // up, but a mark already set isn't removed in those states.
                if (state != kGameFlowState_UnloadingFrontEnd && state != kGameFlowState_DemoScreen)
                    joy->unplugged[port] = 1;
            }
        } else if (port < 4) {
            joy->unpluggedWheel = 0;
            joy->unplugged[port] = 0;
        }
    }
    // Tested after the marks are updated, so they stay current even where the prompt isn't
    // allowed.
    if (!FEUnplugAllowList::Allowed()) return;
    int first = -1;
    for (int i = 0; i < 8 && first < 0; ++i)
        if (joy->unplugged[i] != 0) first = i;
    if (first < 0) return;
    Hooks().StopDeviceForces();
    cFEng* feng = cFEng::Get();
    if (feng == nullptr || feng->IsPackageLoaded(kUnplugPackage)) return;
    // Despite the name, this holds a player index, 0 or 1, and -1 when no prompt is up. With ports
    // 0 and 1 assigned, a mark on port 0 stores 0.
    mUnplugPromptPort = first == mPlayerPorts[1] ? 1 : 0;
    feng->PushModalPackage(kUnplugPackage, first, static_cast<uint32_t>(first));
}

void FEManager::OnUnplugPromptStart(int screenPort, uint32_t controllerMask, FEPackage* prompt) {
    if (screenPort == -1) return;
    // The lowest set bit names the sender: mask 0x6 gives port 1. With no bit in 0-3 set the
    // sender stays 4, which SetPlayerPort stores as 0.
    int sender = 4;
    for (int bit = 0; bit < 4; ++bit)
        if ((controllerMask & (1u << bit)) != 0) {
            sender = bit;
            break;
        }
    const int promptPlayer = mUnplugPromptPort == 1 ? 1 : 0;
    const int otherPlayer = 1 - promptPlayer;
    // A press from the other player's port is refused and the prompt stays up, since one
    // controller can't serve both players.
    if (sender == GetPlayerPort(otherPlayer)) return;
    if (InputSystem::Get().IsSteeringWheelConnected(sender) &&
        Hooks().DeviceLacksPlayerCapabilities(promptPlayer, sender))
        return;
    const int oldPort = GetPlayerPort(promptPlayer);
    if ((mCurrentPlayer == promptPlayer || mCurrentPlayer == 4) && prompt != nullptr) {
        // Our packages carry the controller mask for all their buttons.
        const uint32_t oldBit = PortBit(oldPort == 4 ? 0 : oldPort);
        const uint32_t newBit = PortBit(sender == 4 ? 0 : sender);
        // Hands the buttons to the new port: moving from port 0 to port 2 turns mask 0x3 into 0x6.
        // If the old port's bit isn't in the mask, or the old port was kNoPort, the mask is left
        // alone.
        if ((prompt->controllerMask & oldBit) != 0)
            prompt->controllerMask = (prompt->controllerMask & ~oldBit) | newBit;
    }
    SetPlayerPort(promptPlayer, sender);
    Hooks().SetPlayerControlPort(promptPlayer, GetPlayerPort(promptPlayer));
    // Back to -1, so the next UnpluggedCheck tests the connections again.
    mUnplugPromptPort = -1;
    if (cFEng* feng = cFEng::Get()) feng->PopModalPackageAndResume();
    OnControllerRestored();
    // With the action set in InstallFrontEndFlow this reaches RequestPauseFlow unforced, which
    // does nothing when a pause flow is already up.
    EPause::Post(promptPlayer, false);
}

// --- in-race flows -----------------------------------------------------------

FEStateManager* FEManager::MakeBundleFlow(const char* bundle, const char* child, int childEntry) {
    FEFlowRequest request;
    request.parent = this;
    request.entryValue = childEntry;
    request.bundle = bundle;
    request.child = child;
    return FEFlows::Create(FEFlows::kBundle, request);
}

void FEManager::PushFlow(FEStateManager* flow, int mode) {
    if (flow == nullptr) return;
    PushChild(flow, mode);
}

void FEManager::ShowInGameFlow(int kind, int, int player) {
    mCurrentPlayer = player;
    ESetShouldDeleteHuds::Post(1);
    // Taken before anything is pushed, so a results event that arrives twice doesn't stack a
    // second post-race flow. Pause and movie requests don't look at it.
    const bool resultsUp = IsInStateOfType(FEStateType_PostRace);
    switch (kind) {
    case 0:
        PushFlow(MakeBundleFlow(GetPauseBundleName(), FEFlows::kDemoPause), FEMode_Pause);
        break;
    case 3:
        if (!resultsUp) PushFlow(MakeBundleFlow(kPostRaceBundle, FEFlows::kRaceResult), FEMode_Results);
        break;
    case 4:
        if (!resultsUp)
            PushFlow(MakeBundleFlow(kPostRaceBundle, FEFlows::kSeriesPostRace), FEMode_SeriesResults);
        break;
    case 5: {
        const char* flow = PostRaceFlowOfKind(Hooks().GetPostRaceInfo());
        if (flow != nullptr && !resultsUp) PushFlow(MakeBundleFlow(kPostRaceBundle, flow), FEMode_Results);
        break;
    }
    case 10:
        PushFlow(MakeBundleFlow(kMovieBundle, FEFlows::kMovies), FEMode_RaceMovie);
        break;
    default:
        break;
    }
}

void FEManager::PlayRaceMovie(const char* name) {
    if (mSubState == FEMode_RaceMovie && GetChild() != nullptr) {
        // One race movie at a time: the one playing is not cut off, and its
        // end tells every waiter on "Gameplay", this request's too.
        return;
    }
    if (name == nullptr || name[0] == '\0') {
        // Nothing to play: the flow would wait for a movie that never comes.
        Hermes::PostMessage(UCrc32(kRaceMovieDone), Hermes::Ports::kGameplay, nullptr, 0);
        return;
    }
    // The name is set before the flow is pushed, so the movie flow finds it from its start.
    SetFrontEndMovie(name);
    ShowInGameFlow(10, 0, mCurrentPlayer);
}

void FEManager::RequestPauseFlow(int player, bool force) {
    if (!force && IsInStateOfType(FEStateType_Pause)) return;
    if (DalInt(kDalOnlineGame) != 0 && CanPauseOnline()) {
        // An online race goes on: the car stops taking input instead.
        Hooks().TogglePlayerCarInput(true);
        mCarInputOff = true;
    } else if (!RequestPause(force)) {
        return;
    }
    ShowInGameFlow(0, 0, player);
}

bool FEManager::CanPauseOnline() {
    return Hooks().CanPauseOnline();
}

void FEManager::ShowCrashFlow() {
    if (!Hooks().RequestCrashMode()) return;
    PushFlow(FEFlows::Create(FEFlows::kCrashFlow, {this, 0}), FEMode_CrashFlow);
}

void FEManager::ShowInGameHub() {
    PushFlow(MakeBundleFlow(kHubBundle, FEFlows::kHubRoot), FEMode_InGameHub);
}

void FEManager::ReturnToHub() {
    VerifyPool(0);
    if (mSubState != FEMode_InGameHub) ShowInGameHub();
}

void FEManager::ShowPreRaceMatchup() {
    if (gRoot == nullptr) return;
    gRoot->PushFlow(gRoot->MakeBundleFlow(kMatchupBundle, FEFlows::kPreRaceMatchup), FEMode_PreRaceMatchup);
}

void FEManager::TearDownResults() {
    // Series results are left to their own case in OnChildFinished, which keeps the packages and
    // the current player.
    if (mSubState != FEMode_SeriesResults) CloseInGameFlow();
}

// The shared way out of the in-race flows. The release depends on IsPauseRequested, so this can
// also run when nothing was paused, as after a race movie.
void FEManager::CloseInGameFlow() {
    mCarInputOff = false;
    HandleUnpauseRequest();
    // The flow's pause request ends with it: folding pending requests in
    // instead kept the race paused for ever after the pause menu.
    if (IsPauseRequested()) ReleasePause();
    Hooks().UnloadChyronPackage();
    if (cFEng* feng = cFEng::Get()) feng->PopPackages(0);
    ResetControllerOptions();
    mCurrentPlayer = 0;
}

// Clears the audio side of a pause and tells the post-race port. It doesn't release the race's own
// pause; callers follow it with ReleasePause or ApplyPendingPauses where they need that.
void FEManager::HandleUnpauseRequest() {
    Hooks().ClearSoundPaused();
    Hooks().ClearAudioPauseReason(1);
    Hooks().ClearAudioPauseReason(11);
    struct {
        Hermes::Message header;
        uint32_t payload[2];
    } message{Hermes::Message(UCrc32(kUnpauseFlow), 24), {0, 0}};
    message.header.Send(Hermes::Ports::kPostRaceFlow);
}

// --- the front-end movie -----------------------------------------------------

void FEManager::MovieService() {
    FERootHooks& hooks = Hooks();
    if (hooks.MovieState() != kMovieStatePlaying) return;
    // MovieState is the state kept for the movie and MovieReportedState is what the player says
    // now. The movie has finished when the first is still playing and the second no longer is.
    int reported = hooks.MovieReportedState();
    bool finished = reported != kMovieStatePlaying;
    // One 8-bit value is written on each pass that gets this far, and a replay reads one on each
    // such pass. A new early return above this point must act the same in both, or the reads slip
    // out of step with the recording.
    if (Joylog::IsCapturing()) {
        Joylog::WriteValue(finished ? 1 : 0, 8, JoylogChannel::MovieFinished);
    } else if (Joylog::IsReplaying()) {
        // The recorded answer replaces the live one in both directions: if the live player ends
        // early, finished is still false and the end is held until the recorded frame.
        finished = Joylog::ReadValue(8, JoylogChannel::MovieFinished) != 0;
        // The recording finished first: the frame waits a while, a pass at a
        // time, for the live player to report its end; a player still
        // playing then is ended as the recording says, so that the front end
        // goes on on the recorded frame (waiting over frames, it went on
        // later and the replay lost its frame sync).
        const bool wait = finished && reported == kMovieStatePlaying;
        for (int pass = 0; wait && reported != 0 && pass < kMovieWaitPasses && Joylog::IsReplaying();
             ++pass) {
            hooks.MovieWaitPass();
            reported = hooks.MovieReportedState();
        }
        if (wait && reported == kMovieStatePlaying) reported = 0;
    }
    if (!finished) return;
    if (hooks.RestartLoopingMovie()) return;
    hooks.ClearAudioPauseReason(1);
    // With the playlist on, the end of one movie starts the next, and no child is told until this
    // branch is passed by.
    if (mMoviePlaylist && hooks.MovieState() != 1) {
        hooks.StopFEMovie(mMovieStopResumesStreaming);
        hooks.StartNextPlaylistMovie();
        return;
    }
    // The reported state is stored before the movie is stopped, and only then is the deepest child
    // told, with the same message as for a skipped movie, so its flow goes on.
    hooks.SetMovieState(reported);
    hooks.StopFEMovie(mMovieStopResumesStreaming);
    SendMovieSkippedToDeepestChild();
}

void FEManager::UpdateFEMoviePlayer() {
    if (Hooks().MovieExists()) Hooks().UpdateMoviePlayer();
}

int FEManager::GetFEMovieFrame() {
    return Hooks().MovieExists() ? Hooks().MovieFrame() : 0;
}

// --- start-up ----------------------------------------------------------------

void FEManager::StartUpFrontEnd() {
    // The result isn't kept here because the FEManager constructor stores it in gRoot.
    // TearDownFrontEnd deletes it.
    if (gRoot == nullptr) new FEDemoManager;
    FEngMemory::CreateMemoryPool();
    Hooks().StartUpFrontEndParts();
    cFEng::CreateFEng();
    cFEngGameInterface* game = cFEng::Get()->GetGameInterface();
    game->renderingOn = true;
    game->colourOverrideMode = 0;
    if (FESoundSetStack::Get() == nullptr) FESoundSetStack::Create()->Push(kFirstSoundSet);
    if (cFEngRender::Get() == nullptr) new cFEngRender;
    // The screens ask for its textures by hash from the first frame on, so
    // its header is in before the front end runs; one reference for the
    // whole run, however often the front end starts.
    if (!gDynamicTexturesOpen) {
        // If the open fails the flag stays false, so the next start tries again and teardown
        // doesn't close a pack that was never opened.
        gDynamicTexturesOpen = render::eOpenStreamingTexturePack(kDynamicTexturePack, nullptr, nullptr, 0);
        if (gDynamicTexturesOpen) render::eWaitForStreamingTexturePack(kDynamicTexturePack);
        render::eReportRefusedStreamingPack(kDynamicTexturePack, false,
                                            "the screens are drawn without its textures");
    }
    // Tells a first start from a repeat: after the first call the pair is previous 0, started 1,
    // and after a second it is 1 and 1.
    gRoot->mPreviousStarted = gRoot->mStarted;
    gRoot->mStarted = 1;
}

void FEManager::TearDownFrontEnd() {
    // The root goes before the engine wrapper, because deleting its child flows may still need the
    // wrapper. Its destructor sets gRoot to null.
    delete gRoot;
    cFEng::DestroyFEng();
    delete cFEngRender::Get();
    FESoundSetStack::Destroy();
    if (gDynamicTexturesOpen) render::eCloseStreamingTexturePack(kDynamicTexturePack);
    gDynamicTexturesOpen = false;
}

// --- the demo root -----------------------------------------------------------

FEDemoManager::FEDemoManager() {
    if (gDemoRoot == nullptr) gDemoRoot = this;
}

FEDemoManager::~FEDemoManager() {
    if (gDemoRoot == this) gDemoRoot = nullptr;
}

FEDemoManager* FEDemoManager::Get() {
    return gDemoRoot;
}

void FEDemoManager::OnPadButtonPressed(int button) {
    // Button 0 brings up the quit prompt on top of whichever flow is deepest, with that flow as
    // its parent, so the prompt's end is reported there and not to the root.
    if (button != 0) {
        FEManager::OnPadButtonPressed(button);
        return;
    }
    FEStateManager* deepest = GetDeepestActive();
    if (FEStateManager* quit = FEFlows::Create(FEFlows::kDemoQuit, {deepest, 0})) PushChildAtDeepest(quit);
}

void FEDemoManager::OnChildFinished(int result) {
    if (mSubState == FEMode_MainFlow) {
        TheGameFlowManager().UnloadFrontEnd();
        return;
    }
    FEManager::OnChildFinished(result);
}

void FEDemoManager::Finish() {
    // In this mode the root doesn't end but pushes the exit prompt, whose own mode differs, so a
    // Finish after that takes the ordinary way.
    if (mSubState != FEMode_DemoExit) {
        FEManager::Finish();
        return;
    }
    PushFlow(FEFlows::Create(FEFlows::kDemoExit, {this, 1}), FEMode_DemoExitPrompt);
}

void FEDemoManager::OnSubStateChanged() {
    if (mSubState == FEMode_DemoExit) FinishFlow();
}

const char* FEDemoManager::GetPauseBundleName() {
    return "GLOBAL\\DemoInGamePause.bun";
}

FEStateManager* FEDemoManager::CreateChildManager(int entryValue) {
    FEFlowRequest request{this, entryValue};
    // The flag is false for the first main flow and true for later ones. It is set only once a
    // flow was really created, so a failed attempt still leaves the next one as the first.
    request.flag = mMainFlowCreated;
    FEStateManager* flow = FEFlows::Create(FEFlows::kDemoMain, request);
    if (flow != nullptr) mMainFlowCreated = true;
    return flow;
}

// --- wiring ------------------------------------------------------------------

void InstallFrontEndFlow() {
    // Static because the services are given the addresses of these objects, which must outlive
    // this call.
    static RootGameLink link;
    static RootStateQuery query;
    static RootMoviePlayback movie;
    FEGameLinkService::Install(&link);
    FEMoviePlaybackService::Install(&movie);
    render::FrontEndLinkService::Install(&query);
    const InitHook previous = SetInitHook(InitStep::FrontEndVault, &FrontEndStartStep);
    // Guards a second installation: the previous hook would then be FrontEndStartStep itself, and
    // storing it would make that step call itself without end.
    if (previous != &FrontEndStartStep) gPreviousVaultStep = previous;
    // Each hook looks the root up when it runs instead of capturing it, since there is none before
    // start-up or after teardown.
    SetFrameHook(FrameStep::FrontEnd, [](const FrameContext& frame) {
        if (FEManager* root = FEManager::Get()) root->Update(frame.frameSeconds);
    });
    GameFlowManager& flow = TheGameFlowManager();
    flow.AddHook(GameFlowHook::EnterFrontEnd, "front-end root start", [](void*) {
        if (FEManager* root = FEManager::Get()) root->Start();
    });
    flow.AddHook(GameFlowHook::LeaveFrontEnd, "front-end root shutdown", [](void*) {
        if (FEManager* root = FEManager::Get()) root->Shutdown();
    });
    EPause::SetAction([](EPause& e) {
        if (FEManager* root = FEManager::Get()) root->RequestPauseFlow(e.mPlayer, e.mForce);
    });
    EShowResults::SetAction([](EShowResults& e) {
        // Passing the current player back in leaves mCurrentPlayer unchanged, unlike a pause,
        // which sets it to the player who asked.
        if (FEManager* root = FEManager::Get()) root->ShowInGameFlow(e.mKind, 0, root->GetCurrentPlayer());
    });
    EPlayRaceMovie::SetAction([](EPlayRaceMovie& e) {
        if (FEManager* root = FEManager::Get()) root->PlayRaceMovie(e.mName);
    });
}

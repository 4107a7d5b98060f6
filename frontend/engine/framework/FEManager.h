#pragma once
// The root of the screen flow and the front end's entry from the main frame.
// FEManager owns the top-level flow (boot flow, main flow, in-race pause,
// results, movies, hub), the mapping of players to controller ports, the
// conversion of the front-end input actions into pad bits, the unplugged-
// controller prompt and the per-frame update of the front-end engine. The
// build runs FEDemoManager, which replaces the main flow and adds the quit
// and exit prompts. One root exists, reached through FEManager::Get.
//
// Game thread only.
#include "frontend/engine/framework/FEStateManager.h"

#include <cstdint>

class FEPackage;

// Top-level modes (the root's sub-state).
enum FEManagerMode : int {
    FEMode_Memcard = 0,
    FEMode_BootFlow = 1,
    FEMode_BootFlowAgain = 2,
    FEMode_MainFlow = 3,
    FEMode_InGameHub = 4,
    FEMode_WaitForHub = 5,
    FEMode_Pause = 6,
    FEMode_Results = 9,
    FEMode_SeriesResults = 10,
    FEMode_PreRaceMatchup = 11,
    FEMode_RaceMovie = 14,
    FEMode_CrashFlow = 20,
    FEMode_HubReturned = 22,
    FEMode_DemoExitPrompt = 24,
    FEMode_DemoExit = 25,
};

// One row of the front-end action table: an input action, the pad bit it
// drives and its value per port (0-3).
struct FEActionRow {
    int32_t action;
    uint32_t padBit;
    int32_t value[4];
};

class FEManager : public FEStateManager {
public:
    static constexpr int kActionRows = 16;
    static constexpr int kActionPlugged = 147;
    static constexpr int kActionButton2 = 60;
    static constexpr int kActionButton3 = 61;
    static constexpr uint8_t kNoPort = 255;
    static constexpr uint32_t kNoSoundInFrontEnd = 0x610FB233u;
    static constexpr uint32_t kScreenBelowPushed = 0x1B244EC4u;
    static constexpr uint32_t kScreenPopped = 0xBE3E422Bu;
    static constexpr uint32_t kModalShown = 0xD0678849u;
    static constexpr const char* kGaragePackage = "FeGarageMain.fng";
    static constexpr const char* kMusicBarPackage = "QZ_JORVA.fng";
    static constexpr const char* kJukeboxPackage = "QZ_Jorva_Jukebox.fng";
    static constexpr const char* kUnplugPackage = "ControllerUnplugged.fng";
    static constexpr const char* kLoadingPackage = "trackStreamerLoading.fng";
    static constexpr const char* kHubBundle = "GLOBAL\\InGameHub.bun";
    static constexpr const char* kPostRaceBundle = "GLOBAL\\InGamePostrace.bun";
    static constexpr const char* kMatchupBundle = "GLOBAL\\PreRaceMatchup.bun";
    static constexpr const char* kMovieBundle = "GLOBAL\\InGameMovie.bun";

    FEManager();
    ~FEManager() override;

    // The root, null before front-end start-up.
    static FEManager* Get();

    // --- slots of FEStateManager
    int FEngMsg(uint32_t message, int sound) override;
    void OnControllerRestored() override;
    void PushScreen(MenuScreen* screen) override;
    void PopScreen() override;
    void Start() override;
    void ShowMemcardFlow() override;
    void OnChildFinished(int result) override;
    void Finish() override;
    void OnActivate() override;

    // --- the root's own slots (82-87)
    using FEStateManager::Update;
    virtual void EnsureMusicBarPackage();
    virtual void Shutdown();
    // Once per frame from the main frame.
    virtual void Update(float frameSeconds);
    virtual void EnterGameMode(int mode);
    virtual const char* GetPauseBundleName();
    // The main flow for PushChildById.
    virtual FEStateManager* CreateChildManager(int entryValue);

    // Creates the main flow, then sub-state 3, attach, start.
    void PushChildById(int id);

    // --- players and ports
    int GetCurrentPlayer() const { return mCurrentPlayer; }
    void SetCurrentPlayer(int player) { mCurrentPlayer = player; }
    int GetPlayerPort(int player) const;
    // Port 4 is stored as 0; nothing for a player above 3.
    void SetPlayerPort(int player, int port);
    int GetCurrentPlayerPort() const;
    int GetActiveController(int player) const;
    int GetCurrentActiveController() const;
    // Records the port for the current player (all four above 3); returns
    // the current player.
    int SetActiveController(int port);
    void ResetControllerOptions();

    // --- the front-end action table
    const FEActionRow& GetActionRow(int row) const { return mActions[row]; }
    // The OR of the pad bits of the rows with a value for the port.
    uint32_t GetPadBits(uint32_t port) const;
    // Every row's value for port 0 cleared.
    void ClearActions();
    bool IsButton3Held() const { return mButton3Held; }
    // The next jukebox track, in the front end only.
    void NextMusicTrack();

    // --- the unplugged-controller prompt
    int GetUnplugPromptPort() const { return mUnplugPromptPort; }
    bool IsFrontEndQueueMarked(int port) const { return port >= 0 && port < 4 && mQueueMarks[port] != 0; }
    // The prompt screen's start release: the screen's port, the sender's
    // controller mask and the prompt package.
    void OnUnplugPromptStart(int screenPort, uint32_t controllerMask, FEPackage* prompt);

    // --- in-race flows
    // The root's entry for screens during a race: 0 pause, 3 race result,
    // 4 series result, 5 post race, 10 race movie.
    void ShowInGameFlow(int kind, int reason, int player);
    // A race movie asked for during gameplay: the name becomes the
    // front-end movie and the race movie flow comes up. Whoever asked hears
    // MNotifyMovieFinished on "Gameplay" when the movie ends or cannot play.
    void PlayRaceMovie(const char* name);
    // The pause and results events: see the source.
    void RequestPauseFlow(int player, bool force);
    void ShowCrashFlow();
    void ShowInGameHub();
    void ReturnToHub();
    void ShowPreRaceMatchup();
    void TearDownResults();
    void CloseInGameFlow();
    void HandleUnpauseRequest();
    bool IsCarInputOff() const { return mCarInputOff; }
    // False while a cinematic runs in its state 1; true with no race set up;
    // else false once a human racer covered 90 per cent of the race.
    static bool CanPauseOnline();

    // --- the front-end movie
    void EnableMoviePlaylist(bool on) { mMoviePlaylist = on; }
    void SetMovieStopResumesStreaming(bool on) { mMovieStopResumesStreaming = on; }
    static void UpdateFEMoviePlayer();
    static int GetFEMovieFrame();

    // --- fields
    int GetStarted() const { return mStarted; }
    int GetPreviousStarted() const { return mPreviousStarted; }
    int GetHandBackKind() const { return mHandBackKind; }
    void SetHandBack(int kind, void* object) {
        mHandBackKind = kind;
        mHandBackObject = object;
    }

    // The global pack of the textures screens stream on demand (the maps'
    // backings, previews, the loading tips' pictures).
    static constexpr const char* kDynamicTexturePack = "GLOBAL\\DYNTEX.BIN";

    // Front-end start-up, once from game initialisation: the root (a demo
    // root), the engine wrapper, the sound-set stack, the renderer, and the
    // dynamic texture pack opened and its header read (a missing file
    // leaves those screens without their pictures).
    static void StartUpFrontEnd();
    // Tests and program end: the root, the wrapper, the renderer and the
    // sound-set stack go; the dynamic texture pack is closed.
    static void TearDownFrontEnd();

protected:
    void FrontEndInput();
    void UnpluggedCheck();
    void MovieService();
    // A bundle manager on the bundle whose child is the named flow.
    FEStateManager* MakeBundleFlow(const char* bundle, const char* child, int childEntry = 0);
    // Creates the flow and pushes it with the mode; nothing without a flow.
    void PushFlow(FEStateManager* flow, int mode);

    int mCurrentPlayer = 0;
    int mUnplugPromptPort = -1;
    uint8_t* mPlayerPorts = nullptr;
    uint8_t* mActiveControllers = nullptr;
    int mStarted = 0;
    int mPreviousStarted = 0;
    int mClearedWord = 0;
    bool mButton3Held = false;
    int mHandBackKind = 0;
    void* mHandBackObject = nullptr;

    FEActionRow mActions[kActionRows];
    uint8_t mQueueMarks[4] = {};
    bool mCarInputOff = false;
    bool mMoviePlaylist = false;
    bool mMovieStopResumesStreaming = false;
};

class FEDemoManager : public FEManager {
public:
    FEDemoManager();
    ~FEDemoManager() override;
    static FEDemoManager* Get();

    void OnPadButtonPressed(int button) override;
    void OnChildFinished(int result) override;
    void Finish() override;
    void OnSubStateChanged() override;
    const char* GetPauseBundleName() override;
    FEStateManager* CreateChildManager(int entryValue) override;

    void EnterDemoMode() { SetSubState(FEMode_DemoExit); }
    bool IsMainFlowCreated() const { return mMainFlowCreated; }

private:
    bool mMainFlowCreated = false;
};

// Installs the root: front-end start-up into game initialisation, Update
// into the main frame's front-end step, Start and Shutdown into the game
// flow's front-end moments, the pause and results events, the engine
// wrapper's game link, the engine's movie clock and the renderer's
// front-end state query.
void InstallFrontEndFlow();

#pragma once
// The boot flow: the notice and legal screens, the bumper and attract
// movies and the splash screen that waits for START. The flow walks an
// ordered list of nodes, each naming the sub-state it enters; generic nodes
// show a package, play a movie or wait for a time-out, and a few ids have
// fixed meanings (0 attract movie, 10 splash, -1 leave the flow). The base
// is abstract: FEDemoBootFlowStateManager builds the list of this build.
//
// Times are ticks of the front end's real-time clock, 4,000 a second.
// Game thread only.
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/widgets/FEAnimMenu.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

// One node of the boot list.
class FEBootFlowState {
public:
    static constexpr uint32_t kNotRunning = 0x7FFFFFFFu;
    static constexpr int kNoTimeOut = -1;

    virtual ~FEBootFlowState() = default;
    // Accept may skip the node: after `minimumSeconds` of its timer when
    // that is set, else by the skippable flag.
    virtual bool CanSkip(uint32_t now) const;
    // The time-out has passed (the timer then stops).
    virtual bool HasTimedOut(uint32_t now);
    virtual void StartTimer(uint32_t now) { startTime = now; }

    int id = 0;
    char name[256] = {};
    bool skippable = false;
    float minimumSeconds = 0.0f;
    bool isMovie = false;
    bool isPackage = false;
    int displaySubState = 0;
    int timeOutSeconds = kNoTimeOut;
    uint32_t startTime = kNotRunning;
};

namespace FEBootStates {
inline constexpr int kAttract = 0;
// The optional states: the automatic profile load, the black screen, the
// profile check, the controller check and a state that only advances.
inline constexpr int kProfileLoad = 1;
inline constexpr int kBlackScreen = 2;
inline constexpr int kProfileCheck = 3;
inline constexpr int kPressStart = 4;
inline constexpr int kNothing = 7;
inline constexpr int kProfileLoadShown = 12;
inline constexpr int kBlackScreenShownState = 13;
inline constexpr int kProfileCheckShown = 14;
inline constexpr int kNoController = 15;
inline constexpr int kBumper = 5;
inline constexpr int kLanguage = 8;
inline constexpr int kSplash = 10;
inline constexpr int kLanguageShown = 16;
inline constexpr int kSplashShown = 17;
inline constexpr int kMovieShown = 23;
inline constexpr int kCarLegal = 24;
inline constexpr int kNotice = 25;
inline constexpr int kRating = 26;
inline constexpr int kMusicLegal = 28;
inline constexpr int kCarLegalShown = 29;
inline constexpr int kNoticeShown = 30;
inline constexpr int kRatingShown = 31;
inline constexpr int kMusicLegalShown = 32;
inline constexpr int kExit = -1;
} // namespace FEBootStates

class FEBootFlowStateManager : public FEStateManager, public FEUnplugErrorAllowable {
public:
    static constexpr int kTicksPerSecond = 4000;
    static constexpr int kSplashIdleSeconds = 30;
    static constexpr int kStartDelaySeconds = 4;
    static constexpr uint32_t kNoControllerText = 0x6ACFD225u;
    static constexpr uint32_t kBlackScreenObject = 0x98C469EBu;
    static constexpr const char* kBlackScreenPackage = "FeBlackScreen.fng";
    static constexpr const char* kSplashPackage = "Splash.fng";

    FEBootFlowStateManager(FEStateManager* parent, int entryValue);
    ~FEBootFlowStateManager() override;
    bool IsUnplugErrorAllowable() override { return true; }

    // --- FEStateManager slots
    void Start() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;
    bool IsStateType(int type) override { return type == FEStateType_BootFlow; }
    void OnMovieSkipped() override;
    void OnMovieStarted() override;
    void OnItemChosen(uintptr_t item, int button) override;
    void OnAccept() override;
    void OnStart() override;
    void OnActivate() override;
    void Update() override;
    void ShowState() override;
    void OnSubStateChanged() override;

    // --- the boot flow's own slots
    virtual void AddTimedState(int id, int timeOutSeconds, bool skippable);
    virtual void AddPackageState(int id, const char* package, int timeOutSeconds, bool skippable,
                                 int displaySubState, float minimumSeconds);
    virtual void AddMovieState(int id, const char* movie, bool skippable, int displaySubState,
                               float minimumSeconds);
    virtual void AddTimedMovieState(int id, const char* movie, int timeOutSeconds, bool skippable,
                                    int displaySubState, float minimumSeconds);
    virtual void BuildLanguageList();
    virtual uint32_t GetLastInputTime();
    virtual void AdvanceWhenIdle();
    virtual void SkipState();
    virtual bool UsesPressStartState() { return false; }
    virtual FEBootFlowState* FindAttractState();
    virtual float IdleAdvanceSeconds() { return 3.0f; }
    virtual void ReturnToAttract();
    virtual void AdvanceWithTransition();
    virtual void AdvanceNow();
    virtual void BuildStateList() = 0;

    void UpdateBlackScreen();

    // The memory-card flow's modes the optional states push.
    static constexpr int kAutomaticProfileLoad = 0;
    static constexpr int kProfileCheckMode = 4;

    const std::list<std::unique_ptr<FEBootFlowState>>& GetNodes() const { return mNodes; }
    const FEBootFlowState* GetCurrentNode() const { return mCurrent; }
    uint32_t GetSplashTime() const { return mSplashTime; }
    bool IsBlackScreenShown() const { return mBlackScreenShown; }

    // The clock the flow reads (the real-time ticks; tests set their own).
    using Clock = uint32_t (*)();
    static void SetClock(Clock clock);
    static uint32_t Now();

protected:
    FEBootFlowState* Append(int id, const char* name, int timeOutSeconds, bool skippable, int displaySubState,
                            float minimumSeconds);
    // The node after the current one (none at the end).
    FEBootFlowState* NextNode() const;
    void MakeCurrent(FEBootFlowState* node) { mCurrent = node; }
    static float SecondsSince(uint32_t then);
    // The memory-card flow in the mode as the child at the sub-state; false
    // without one (the step then counts as done).
    bool PushMemcardStep(int mode, int subState);

    std::list<std::unique_ptr<FEBootFlowState>> mNodes;
    FEBootFlowState* mAttract = nullptr;
    FEBootFlowState* mCurrent = nullptr;
    uint32_t mSplashTime = FEBootFlowState::kNotRunning;
    bool mProfileStepSkip = false;
    bool mBlackScreenShown = true;
};

class FEDemoBootFlowStateManager final : public FEBootFlowStateManager {
public:
    FEDemoBootFlowStateManager(FEStateManager* parent, int entryValue);
    // A sequence watch the splash started ends with the flow at the latest.
    ~FEDemoBootFlowStateManager() override;

    void Start() override;
    void OnActivate() override;
    void OnPop() override;
    void Update() override;
    void OnSubStateChanged() override;
    void BuildStateList() override;

private:
    bool mWatchingCodes = false;
};

// The splash screen of "Splash.fng" (also "LS_Splash.fng" and
// "WS_LS_Splash.fng"): the background movie, the version and START, shown
// by the flow once the START delay has passed.
class SplashScreen final : public MenuScreen {
public:
    static constexpr uint32_t kStartText = 0x8E7ACDFEu;
    static constexpr uint32_t kVersionObject = 0x69EF31D7u;
    static constexpr const char* kBackgroundMovie = "FE_BG";

    explicit SplashScreen(const ScreenConstructorData& data);
    ~SplashScreen() override;
    // Every message of the package is swallowed.
    int OnFEngMsgSound(uint32_t, int) override { return -1; }

    static SplashScreen* Get();
    void ShowStart();
};

MenuScreen* CreateSplashScreen(const ScreenConstructorData& data);

// The language select of "LS_LangSelect.fng": the current animated menu
// while it lives, the garage's black frame hidden behind it; the unplug
// error is not shown over it.
class LanguageSelectScreen final : public FEAnimMenu, public FEUnplugErrorAllowable {
public:
    static constexpr const char* kPackage = "LS_LangSelect.fng";
    static constexpr uint32_t kHiddenObject = 0xCB569BDCu;
    // The languages offered besides the current one.
    static constexpr int32_t kSelectable[2] = {0, 10};

    explicit LanguageSelectScreen(const ScreenConstructorData& data);
    ~LanguageSelectScreen() override;
    bool IsUnplugErrorAllowable() override { return false; }

    static LanguageSelectScreen* Get();
    // The list: the current language first, then each other selectable one,
    // as ids with the label hash of "LANG_<name>_NO_TRANSLATION".
    static void LanguageItems(std::vector<uint32_t>& ids, std::vector<uint32_t>& texts);
};

MenuScreen* CreateLanguageSelectScreen(const ScreenConstructorData& data);

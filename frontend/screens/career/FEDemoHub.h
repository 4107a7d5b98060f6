#pragma once
// The demonstration's hubs: their title texts, the map that shows both
// hubs' titles, and the hub's one start screen. Accept on the start screen
// asks the driving option, plays the event's movie once a run and starts
// the event; back leaves the hub; a pad code switches between the hub's two
// events (the demo's choice). The choice and the movies already played are
// remembered for the whole run. Game thread only.
#include "frontend/dal/DALInterface.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/screens/race/FERegisteredScreen.h"
#include "game/hermes/Hermes.h"

#include <cstdint>

namespace DALDemoCommands {
// A hub's title and subtitle (31 characters each); empty for a hub the
// career game does not know.
class GetHubTitleData : public DLCommandObject {
public:
    static constexpr int kTextSize = 32;
    explicit GetHubTitleData(uint32_t hubKey) : mHubKey(hubKey) {}
    bool Execute() override;
    uint32_t mHubKey;
    char mTitle[kTextSize] = {};
    char mSubtitle[kTextSize] = {};
};
// The same for the current hub (nothing without one).
class GetCurrentHubTitleData final : public DLCommandObject {
public:
    bool Execute() override;
    char mTitle[GetHubTitleData::kTextSize] = {};
    char mSubtitle[GetHubTitleData::kTextSize] = {};
};
} // namespace DALDemoCommands

// What the demonstration remembers for the whole run.
namespace FEDemoHubMemory {
int Choice();
void SetChoice(int choice);
// The movies' played flags, by movie name (false for any other name).
bool MoviePlayed(const char* movie);
void SetMoviePlayed(const char* movie);
bool OptionsFlag();
void SetOptionsFlag(bool on);
// Tests: everything forgotten.
void Reset();
} // namespace FEDemoHubMemory

// The event movie of a demo hub: the speed movie for the first demo hub,
// else the drag movie for choice 1 and the grip movie for choice 0.
const char* FEDemoHubMovie(uint32_t hubKey, int choice);

// The demonstration map: both hubs' titles.
class FEDemoMapScreen final : public MenuScreen, public FERegisteredScreen<FEDemoMapScreen> {
public:
    static constexpr uint32_t kTitles[4] = {0x94B51F10u, 0x96792F80u, 0x96792F83u, 0x96792F81u};
    explicit FEDemoMapScreen(const ScreenConstructorData& data);
};

// The hub's start screen: the flow writes its two title objects.
class FEDemoHubScreen final : public MenuScreen, public FERegisteredScreen<FEDemoHubScreen> {
public:
    static constexpr const char* kPackage = "Demo_HubStart.fng";
    explicit FEDemoHubScreen(const ScreenConstructorData& data);
};

class FEDemoHubStateManager final : public FEStateManager {
public:
    enum : int { kStartScreen = 64, kOptions = 65, kMovie = 66, kDrivingOption = 67, kControls = 68 };
    static constexpr uint32_t kTitleObject = 0x96792F83u;
    static constexpr uint32_t kSubtitleObject = 0x96792F81u;
    static constexpr uint32_t kDrivingQuestion = 0x2B01FEECu;
    static constexpr uint32_t kDrivingButtons[3] = {0xAA8A9D74u, 0xD58AAC5Fu, 0x288DB57Bu};
    static constexpr const char* kMovieBundle = "GLOBAL\\InGameMovie.bun";

    explicit FEDemoHubStateManager(FEStateManager* parent);
    ~FEDemoHubStateManager() override;

    void Start() override;
    void OnActivate() override;
    void OnAccept() override;
    void OnBack() override;
    void OnButtonPressed4() override;
    void OnButtonPressed5() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;
    void ShowState() override;
    void OnExit() override;
    bool IsStateType(int type) override { return type == FEStateType_Hub; }
    // The hub activity's answer to the event change: the flow ends with
    // the event started (exit result 3) and the event's start is told.
    void OnHubEventLoad(const Hermes::Message& message);
    // A pad code became active: code 1 toggles the demo options and, on the
    // first demo hub, switches the choice and its car.
    void OnCodeActivated(int code) override;

    int GetChoice() const { return mChoice; }
    int GetExitResult() const { return mExitResult; }

private:
    void SetTitles();
    void PlayEventMovie();
    // The hub's start of the chosen event: front-end mode 3 with the
    // choice, the loading screen, the event change.
    void StartSelectedEvent(int eventIndex);

    int mChoice = 0;
    int mExitResult = 0;
    uint32_t mEventLoadSubscription = 0;
};

// The screen rows of the demonstration map and hub screens.
void RegisterDemoHubScreens();

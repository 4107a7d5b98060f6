#pragma once
// Which cinematic plays: a category name ("Intro", "Arrest", "FinishCam",
// "HUB" ...) becomes a scene type, and the chooser picks a scene and camera
// take for it from the scene-description attribute classes, filtered by the
// race (kind, hub, racers, online). Also the flag-girl variant and the hub
// crowd scene from the current hub. What the choice reads of the race comes
// through ChooserRace, which answers "no race" until gameplay installs it.
#include <cstdint>

class GHub;

namespace NIS {

constexpr const char* kAutomatic = "(Automatic)";
constexpr uint32_t kDefaultDescription = 0x2102765Fu;
constexpr uint32_t kIntroClass = 0x893DC609u;
constexpr uint32_t kFinishCamClass = 0x1C22F844u;
constexpr uint32_t kArrestClass = 0xFF577A5Eu;
constexpr uint32_t kHubClass = 0x6D683579u;
constexpr uint32_t kHubChallengeClass = 0x16E0616Cu;
constexpr uint32_t kHubPinkslipClass = 0x4260178Bu;
constexpr uint32_t kRaceKindsKey = 0xF1031646u;
constexpr uint32_t kRacerGroupsKey = 0x6F6663C4u;
constexpr uint32_t kHubOrganisationsKey = 0xA0EC1570u;
constexpr uint32_t kFinishEnabledKey = 0x4A9F4409u;
constexpr uint32_t kArrestSceneKey = 0xFD25A977u;
constexpr uint32_t kArrestHeatsKey = 0x25DC9C6Fu;
constexpr int kSceneNameSize = 64;

// The scene type of a category (case ignored, whole name; 0 for others).
int GetNISSceneType(const char* category);

// What the choice reads of the race and the career.
class ChooserRace {
public:
    virtual ~ChooserRace() = default;
    virtual bool HasCareer() { return false; }
    // The current hub (its organisation index and practice value), or none.
    virtual bool HasHub() { return false; }
    virtual bool IsCustomHub() { return false; }
    virtual int HubOrganisation() { return -1; }
    virtual int HubPractice() { return 0; }
    virtual bool IsPracticeRace() { return false; }
    virtual int RaceKind() { return 0; }
    virtual int CompetingRacers() { return 1; }
    virtual int PlayerRacerGroup() { return 0; }
    virtual bool IsOnline() { return false; }
    virtual int LocalPlayerCount() { return 1; }
    virtual bool SecondIntro() { return false; }
    virtual float PlayerHeat() { return 0.0f; }
    // The online session's shared random fraction.
    virtual float SharedRandom() { return 0.0f; }
    // The first local player's race ranking (1 first); false when unknown.
    virtual bool PlayerRanking(int* ranking) {
        (void)ranking;
        return false;
    }
    // The hub organisation the flag girls are dressed for (-1: no hub).
    virtual int FlagGirlOrganisation() { return HasHub() ? HubOrganisation() : -1; }
};
void InstallChooserRace(ChooserRace* race); // null: no race

// The race, hub and career as gameplay keeps them: the race status and its
// parameters, the first local player's racer (its group and place), the
// career game's current hub (a custom hub's organisation and practice value
// come from its track), the online flag, the first player vehicle's pursuit
// heat. The second-intro word and the online session's shared random keep
// the defaults.
class GameplayChooserRace final : public ChooserRace {
public:
    bool HasCareer() override;
    bool HasHub() override;
    bool IsCustomHub() override;
    int HubOrganisation() override;
    int HubPractice() override;
    bool IsPracticeRace() override;
    int RaceKind() override;
    int CompetingRacers() override;
    int PlayerRacerGroup() override;
    bool IsOnline() override;
    int LocalPlayerCount() override;
    bool PlayerRanking(int* ranking) override;
    float PlayerHeat() override;
    int FlagGirlOrganisation() override;

private:
    static GHub* Hub();
};
// Installs the gameplay race for the chooser (start-up).
void InstallGameplayChooserRace();
ChooserRace& ChooserRaceInfo();

bool IsPlayerRankedFirst();
// 0 to 3 from the hub's organisation.
int ChooseFlagGirlVariant();
// The hub's crowd scene; other organisations leave the name alone.
void GetHubCrowdScene(char* name);

class CAnimChooser {
public:
    virtual ~CAnimChooser() = default;
    static CAnimChooser& Get();
    // Fills the name (in/out, kSceneNameSize bytes) and take; true when the
    // final name is in the scene list, else the take is -1.
    bool Choose(const char* category, char* sceneName, int* take);

    int32_t countdownTake = -1;
    char rememberedIntro[kSceneNameSize] = {};
};

// A valid scene name: not empty, no "DEFAULT", listed.
bool IsValidSceneName(const char* name);

// The script side of the cinematics (start-up).
void InstallSceneChoice();

} // namespace NIS

#pragma once
// The cards the front end shows during the cinematics around a race's start
// and finish ("HUD_NISFlashers.fng"): pre- and post-staging of a drag race
// (pages 0 and 1), the intro card (2), the result card (3) and the
// knocked-out racer's card (4). The page is a process-wide number (5
// before the first request) set by the events that ask for a card; when the
// screen is up the page is built at once, else the package is pushed and its
// screen's constructor builds the latest page. Game thread only.
#include "core/Service.h"
#include "frontend/engine/framework/MenuScreen.h"

#include <cstdint>

// What a page is built from, filled at each build.
struct NISFlasherContext {
    bool twoHumans = false;
    int raceKind = 0;
    // The staging pages: each local player's launch rating (0 to 1).
    float rating[2] = {0.0f, 0.0f};
    // The intro card is not shown (data id 3050, no current event, AI
    // opponents enabled or the race's flag 0x8CB01ABF); the result card is
    // not shown (data id 3050).
    bool introBlocked = false;
    bool resultBlocked = false;
    // The first player's racer and car.
    const char* racerName = "";
    const char* carName = "";
    bool hasPerformance = false;
    float carValue = 0.0f;
    int32_t targetTicks = 0;
    // The drag lane pair: the player's lane, the partner's name, car and
    // value, and the hub that puts the player first (data id 14001 of type 2).
    int lane = 0;
    const char* partnerName = "";
    const char* partnerCar = "";
    float partnerValue = 0.0f;
    bool hubPlayerFirst = false;
    // Rounds (data ids 3012 and 3007) and a score target.
    int round = 0;
    int roundCount = 0;
    bool hasScoreTarget = false;
    float scoreTarget = 0.0f;
    // The result: place, finish bits, race time, drag distance (metres),
    // score and the units option (data id 5052 is 1: metres).
    int place = 0;
    uint32_t finishBits = 0;
    int32_t raceTicks = 0;
    float distance = 0.0f;
    float score = 0.0f;
    bool metric = false;
};

// Fills the context from the race. The base reads the data-access values
// and the first local player's racer; the car's launch rating, performance
// record, opponent target and drag partner come from the game above.
class NISFlasherRace {
public:
    virtual ~NISFlasherRace() = default;
    virtual void Fill(NISFlasherContext& context);
};
using NISFlasherRaceService = Service<NISFlasherRace, NISFlasherRace>;

namespace NISFlasherPages {
inline constexpr const char* kPackage = "HUD_NISFlashers.fng";
inline constexpr int kNone = 5;
inline constexpr uint32_t kKnockedOut = 0x2Au;

int Page();
bool IsRequestPending();
// Back to no page and no request (start-up and tests).
void Reset();
// The language hash of a launch rating: up to 0.33, 0.66, 0.95, above.
uint32_t LaunchRatingText(float rating);
// The events' handling: choose the page, then build it or push the package.
void EnterStagingWait(bool flag);
void FlasherOn(int code, bool online);
// Writes the page into the loaded package.
void Build(int page, const NISFlasherContext& context);
// The event actions and the screen's factory row (again changes nothing).
void Install();
} // namespace NISFlasherPages

class FENISFlasher final : public MenuScreen {
public:
    explicit FENISFlasher(const ScreenConstructorData& data);
    ~FENISFlasher() override;
    static FENISFlasher* Get();
    // Nothing when the game booted straight into a race; else the current
    // page from a fresh context, and the request is cleared.
    void BuildPage();
};

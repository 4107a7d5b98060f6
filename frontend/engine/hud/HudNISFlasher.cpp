/*
 * Fills the cards shown around a race's start and finish. An event picks a page number, and
 * BuildOrRequest then either rebuilds the live screen or pushes the package, whose screen
 * constructor does the same build when it comes up. Each build starts from a new context that the
 * race service fills, and Build sends it to one card function, which writes texts and starts
 * scripts on the package's objects. The page number, the pending request and the screen pointer
 * are process-wide, so a page chosen before the screen exists is still there when it arrives.
 * Install has to run first, as it connects the events and the screen factory.
 */
#include "frontend/engine/hud/HudNISFlasher.h"

#include "frontend/engine/framework/FEngServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/hud/HudData.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"

#include "core/Hash.h"
#include "core/TickTime.h"
#include "game/events/Events.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/main/StartupOptions.h"
#include "gameplay/GRacerInfo.h"

#include <cmath>

namespace {

// Outlives the screen. The start value 5 matches no case in Build, so a screen that comes up
// before any event writes nothing.
int gPage = NISFlasherPages::kNone;
// True from the push until BuildPage answers it. Meanwhile further events change the page number
// without pushing the package again.
bool gRequest = false;
// Set by the screen's constructor and cleared by its destructor; null means the package has to be
// pushed before a page can be built.
FENISFlasher* gScreen = nullptr;

constexpr const char* P = NISFlasherPages::kPackage;
constexpr uint32_t kCarLine = 0x7AF91F86u;

// A language text; an empty one when the tables lack it.
const char* L(uint32_t hash) {
    const char* text = GetLocalizedString(hash);
    return text != nullptr ? text : "";
}

uint32_t H(const char* name) {
    return FEHashUpper(name);
}

// A number that is not finite is written as 0.
float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// An object the package lacks is skipped, so a card can name parts that a package does not carry.
void Script(uint32_t object, const char* script) {
    if (FEObject* o = FEngFindObject(P, object)) FEngSetScript(o, H(script), true);
}

void Hide(uint32_t object) {
    FEngHideObject(P, object);
}

void Language(uint32_t object, uint32_t hash) {
    FEngSetLanguageHash(FEngFindObject(P, object), hash);
}

// The text goes in as an argument and not as the format, so braces in a racer's name are not read
// as placeholders. Null is written as an empty text.
void Text(uint32_t object, const char* text) {
    FEPrintf(P, object, "{0:s}", text != nullptr ? text : "");
}

void Time(uint32_t object, int32_t ticks, unsigned flags) {
    char text[TickTime::kDefaultTextSize];
    TickTime::Format(ticks, text, flags);
    Text(object, text);
}

// The language text is itself the format here, taking the car's name and then its value. If the
// tables lack it, L gives an empty format and the line stays blank.
void CarLine(uint32_t object, const char* car, float value) {
    FEPrintf(P, object, L(kCarLine), car != nullptr ? car : "", Finite(value));
}

void PreStaging(const NISFlasherContext& c) {
    // Takes down the group that the intro card shows for kinds 6 and 7.
    Script(0xD8B7C751u, "HIDE");
    Script(H("PRE_STAGING_GROUP"), "SHOW");
    if (c.twoHumans) Script(H("PRE_STAGING_GROUP_P2"), "SHOW");
}

// Shows the launch ratings. With one player the rating goes to the main pair of objects. With two,
// the first player's rating moves to the POST_STAGING_P2 pair and the second player's takes the
// main pair.
void PostStaging(const NISFlasherContext& c) {
    using NISFlasherPages::LaunchRatingText;
    const uint32_t second = H("POST_STAGING_P2"), second2 = H("POST_STAGING_2P2");
    if (!c.twoHumans) {
        const uint32_t rating = LaunchRatingText(c.rating[0]);
        Language(0x16CDA551u, rating);
        Language(0x00CC4A01u, rating);
        Script(0x16CDA551u, "SHOW");
        Hide(second);
        Hide(second2);
        Script(second, "HIDE");
        return;
    }
    const uint32_t first = LaunchRatingText(c.rating[0]);
    Language(second, first);
    Language(second2, first);
    Script(second, "SHOW");
    const uint32_t other = LaunchRatingText(c.rating[1]);
    Language(0x16CDA551u, other);
    Language(0x00CC4A01u, other);
    Script(0x16CDA551u, "SHOW");
}

void TargetTime(uint32_t label, uint32_t labelObject, uint32_t timeObject, int32_t ticks) {
    Language(labelObject, label);
    Time(timeObject, ticks, 0);
}

// Fills the intro card by race kind. Kinds without a case, such as 4 and 10, leave the package
// untouched, and so does a race with two humans.
void IntroCard(const NISFlasherContext& c) {
    if (c.twoHumans || c.introBlocked) return;
    switch (c.raceKind) {
    case 1:
    case 2:
    case 3:
    case 5:
        // A context without a performance record shows no card at all. The base Fill leaves this
        // flag false, so kinds 1, 2, 3 and 5 depend on a derived Fill setting it.
        if (!c.hasPerformance) return;
        TargetTime(c.raceKind == 5 ? 0xD83162D0u : H("HUD_TARGET_TIME"), 0x0F43F2B5u, 0x3EA75443u,
                   c.targetTicks);
        CarLine(H("HORSEPOWER"), c.carName, c.carValue);
        Text(0xEA05E060u, c.racerName);
        Script(0xE5C6EC02u, "SHOW");
        break;
    case 6:
    case 7: {
        // Rounds count from 0 in the context and from 1 on the card: round 0 is written as 1.
        FEPrintf(P, 0x781247BFu, L(0xF497AA7Au), c.round + 1);
        Text(0xEA05E05Eu, c.racerName);
        Text(0xEA05E05Fu, c.partnerName);
        // Picks which of the two car lines is the player's. Lane 1, or any odd lane, gives the
        // player the first; lane 0 gives it to the partner unless the hub puts the player first.
        const bool playerFirst = (c.lane & 1) != 0 || c.hubPlayerFirst;
        CarLine(playerFirst ? 0xB1B0EBE8u : 0xB1B0EBE9u, c.carName, c.carValue);
        CarLine(playerFirst ? 0xB1B0EBE9u : 0xB1B0EBE8u, c.partnerCar, c.partnerValue);
        Script(0xD8B7C751u, "SHOW");
        // Kind 7 is measured by distance in the result card, so its intro card drops the target
        // time that kind 6 shows.
        if (c.raceKind == 7) {
            Hide(H("TARGET_TIME"));
        } else {
            Language(0x94B51F10u, H("HUD_TARGET_TIME"));
            Time(0x96792F84u, c.targetTicks, 0);
        }
        break;
    }
    case 8:
    case 9:
        FEPrintf(P, H("HORSEPOWER"), L(0x35A66EB8u), c.round + 1, c.roundCount);
        Text(0xEA05E060u, c.racerName);
        // A negative round is treated like a missing target. The other branch then blanks the
        // label and value, so that texts from an earlier build do not remain.
        if (c.hasScoreTarget && c.round >= 0) {
            Language(0x0F43F2B5u, 0xDA5DE198u);
            FEPrintf(P, 0x3EA75443u, "{0:f.0}", Finite(c.scoreTarget));
        } else {
            Text(0x0F43F2B5u, "");
            Text(0x3EA75443u, "");
            Script(0x75C56F66u, "HIDE");
            Text(0x75C56F65u, "NO TARGET");
            Text(0x75C56F7Fu, "NO TARGET");
        }
        Script(0xE5C6EC02u, "SHOW");
        break;
    default:
        break;
    }
}

// Used for page 4 and also by the result card when the player is knocked out, so both paths end in
// the same card.
void SpecialCard() {
    const char* text = L(0x195F04B8u);
    for (uint32_t object : {0xD51E0499u, 0x94B19B49u, 0x94B19B4Au, 0x94B19B4Bu})
        Text(object, text);
    Script(0x039C6B24u, "SHOW");
}

// All three bits of 0x2A (0x20, 0x08 and 0x02) must be set. 0x2E passes, while 0x0A and 0x4A fail
// because 0x20 is missing.
bool KnockedOut(const NISFlasherContext& c) {
    return (c.finishBits & NISFlasherPages::kKnockedOut) == NISFlasherPages::kKnockedOut;
}

// Reuses the place card of the other races for a single line: the text takes the PLACE object and
// the line below it is hidden.
void DragResultLine(uint32_t text) {
    Language(H("PLACE"), text);
    Hide(0xD4293449u);
    Script(0x3968B8F5u, "SHOW");
}

// Fills the result card by race kind and finish bits. Being knocked out comes before place or
// score, so such a racer gets the special card even with a place of 1. Kinds without a branch,
// such as 9, show nothing.
void ResultCard(const NISFlasherContext& c) {
    if (c.resultBlocked || c.twoHumans) return;
    if (c.raceKind >= 1 && c.raceKind <= 5) {
        if (KnockedOut(c)) {
            SpecialCard();
        } else if (c.place == 1) {
            Language(0x2BD9F6BDu, 0xE4EFD789u);
            Script(0x0A0159BCu, "SHOW");
        } else {
            // Places 2 and 3 have their own formats and all others share the third, which receives
            // the number: place 4 goes through the last format. First place has been handled above
            // with a separate card.
            const uint32_t ordinal = c.place == 2 ? 0xE8ECBF9Au : (c.place == 3 ? 0xE8ECC01Eu : 0xE8ECC064u);
            char place[64];
            FEsnprintf(place, int(sizeof place), L(ordinal), c.place);
            Text(H("PLACE"), place);
            Language(0xD4293449u, 0x4AB13665u);
            Script(0x3968B8F5u, "SHOW");
        }
    } else if (c.raceKind == 6 || c.raceKind == 7) {
        if (c.finishBits == 0x40Au) {
            DragResultLine(0x38809A24u);
        } else if (c.finishBits == 0x4Au) {
            DragResultLine(0x0C569456u);
        } else if (KnockedOut(c)) {
            SpecialCard();
        } else if (c.finishBits != 0x0Au) {
            // Finish bits of exactly 0x0A skip this branch, so a drag race that ends with them
            // shows no result card.
            if (c.raceKind == 6) {
                Language(0x171F859Eu, H("HUD_DRAG_TIME"));
                Time(H("DRAG_SCORE"), c.raceTicks, 4);
            } else {
                Text(0x171F859Eu, L(0x5B8B4DACu));
                const float metres = Finite(c.distance);
                // The distance is held in metres and converted for the other units: 100 m is
                // written as 328.08 ft.
                if (c.metric)
                    FEPrintf(P, H("DRAG_SCORE"), L(H("HUD_DISTANCE_METER")), metres);
                else
                    FEPrintf(P, H("DRAG_SCORE"), L(0xEFB8B863u), metres * 3.2808f);
            }
            Script(0x26B7B5A3u, "SHOW");
        }
    } else if (c.raceKind == 8 || c.raceKind == 10) {
        if (KnockedOut(c)) {
            SpecialCard();
        } else {
            Text(0x7E5B37B9u, L(0xC2A4B8FCu));
            FEPrintf(P, H("SCORE"), "{0:f.0}", Finite(c.score));
            Script(H("DRIFT_SCORE"), "SHOW");
        }
    }
}

void BuildOrRequest() {
    // The pushed screen reads the page number when it is constructed, so returning here loses
    // nothing: the latest page is the one built.
    if (gRequest) return;
    if (gScreen != nullptr) {
        gScreen->BuildPage();
        return;
    }
    // A package the loaded bundles do not hold is not asked for, so that a
    // request never waits for a screen that cannot come.
    uint32_t size = 0;
    cFEng* feng = cFEng::Get();
    if (feng == nullptr || FEPackageRecordsService::Get().GetImage(P, &size) == nullptr) return;
    feng->PushPackage(P, 0);
    gRequest = true;
}

MenuScreen* MakeScreen(const ScreenConstructorData& data) {
    return new FENISFlasher(data);
}

} // namespace

// Reads what the base layer can see. Ratings, car, targets and partner keep the context's
// defaults, and a derived Fill has to add them. Without a local racer the result fields stay at
// their defaults too, with place 0 and an empty name.
void NISFlasherRace::Fill(NISFlasherContext& c) {
    c.twoHumans = HudData::Int(3035, -1) != 0;
    c.raceKind = HudData::RaceKind();
    c.introBlocked = HudData::Int(3050, -1) != 0;
    c.resultBlocked = c.introBlocked;
    c.round = HudData::Int(3012, -1);
    c.roundCount = HudData::Int(3007, -1);
    c.metric = HudData::Int(5052, -1) == 1;
    c.hubPlayerFirst = HudData::Int(14001, -1) == 2;
    IPlayer* player = IPlayer::Count(PLAYER_LOCAL) > 0 ? IPlayer::Get(PLAYER_LOCAL, 0) : nullptr;
    if (const GRacerInfo* racer = HudData::RacerOf(player)) {
        // The context holds a plain pointer to the name, so it must not be kept beyond the racer;
        // BuildPage uses it at once and drops it.
        c.racerName = racer->GetName() != nullptr ? racer->GetName() : "";
        c.place = racer->place;
        c.finishBits = racer->results.finishReason;
        // Seconds become ticks. Finite comes first because converting NaN to an integer is
        // undefined in C++.
        c.raceTicks = int32_t(Finite(racer->results.finalRaceTime) * float(TickTime::kTicksPerSecond));
        c.distance = racer->distanceDriven;
        c.score = racer->results.score;
    }
}

namespace NISFlasherPages {

int Page() {
    return gPage;
}

bool IsRequestPending() {
    return gRequest;
}

// Leaves the screen pointer alone, since that belongs to the screen's constructor and destructor.
void Reset() {
    gPage = kNone;
    gRequest = false;
}

uint32_t LaunchRatingText(float rating) {
    // Written as a negated comparison so that NaN lands in the lowest band. The upper limits are
    // inclusive: 0.66 is still the second band, 0.7 the third and 0.96 the last.
    if (!(rating > 0.33f)) return 0x363765D5u;
    if (rating <= 0.66f) return 0x362ECC16u;
    if (rating <= 0.95f) return 0x02B6ADFEu;
    return 0x5EBBB153u;
}

void EnterStagingWait(bool flag) {
    gPage = flag ? 1 : 0;
    BuildOrRequest();
    // Sent whether or not the package could be pushed. Each local player gets a message with that
    // player's own settings index, with the flashers off as well.
    for (unsigned i = 0; i < IPlayer::Count(PLAYER_LOCAL); ++i) {
        IPlayer* player = IPlayer::Get(PLAYER_LOCAL, i);
        if (player == nullptr) continue;
        Hermes::MHideHUD hide;
        hide.ShowFlashers = 0;
        hide.SettingsIndex = player->GetSettingsIndex();
        hide.Post(Hermes::Ports::kFrontend);
    }
}

// Turns an event code into a page: 1 gives the intro card, 12 the result card and 14 the
// knocked-out card. Any other code returns before the build, so the current page stays as it was.
void FlasherOn(int code, bool online) {
    if (HudData::Int(3035, -1) != 0) return;
    // The result card is left out online; the other two codes still work there.
    if (code == 12 && online) return;
    switch (code) {
    case 1:
        gPage = 2;
        break;
    case 12:
        gPage = 3;
        break;
    case 14:
        gPage = 4;
        break;
    default:
        return;
    }
    BuildOrRequest();
}

void Build(int page, const NISFlasherContext& context) {
    switch (page) {
    case 0:
        PreStaging(context);
        break;
    case 1:
        PostStaging(context);
        break;
    case 2:
        IntroCard(context);
        break;
    case 3:
        ResultCard(context);
        break;
    case 4:
        SpecialCard();
        break;
    default:
        break;
    }
}

void Install() {
    EEnterStagingWait::SetAction([](EEnterStagingWait& e) { EnterStagingWait(e.mFlag); });
    // The online value is read when the event arrives and not at installation, so it follows the
    // current race.
    ENISFlasherOn::SetAction([](ENISFlasherOn& e) { FlasherOn(e.mCode, HudData::Int(3036, -1) != 0); });
    RegisterScreenFactory(kPackage, &MakeScreen);
}

} // namespace NISFlasherPages

// Registers itself and then builds, which also clears the request that brought the screen up.
FENISFlasher::FENISFlasher(const ScreenConstructorData& data) : MenuScreen(data) {
    gScreen = this;
    BuildPage();
}

FENISFlasher::~FENISFlasher() {
    // A newer screen may already have registered itself; its pointer must survive the old one's
    // destruction.
    if (gScreen == this) gScreen = nullptr;
}

FENISFlasher* FENISFlasher::Get() {
    return gScreen;
}

void FENISFlasher::BuildPage() {
    // The request is answered either way: a page left unbuilt during the
    // boot to the race must not keep later requests from pushing the package.
    gRequest = false;
    if (TheBootToRace.active) return;
    NISFlasherContext context;
    NISFlasherRaceService::Get().Fill(context);
    NISFlasherPages::Build(gPage, context);
}

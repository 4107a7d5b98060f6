/*
 * Turns a category and a requested scene name into a scene and camera take, and supplies the race
 * facts behind that choice. CAnimChooser::Choose maps the category to a type, then either keeps a
 * known explicit name or has Pick walk an attribute class with a filter for that type. The filters
 * read race state through gRace, which answers with defaults until a race is installed. Choosing
 * an intro leaves a name and a countdown take in the chooser, so it has to come before the
 * automatic countdown choice that reads them. GameplayChooserRace answers from the gameplay
 * singletons, and ScriptCinematics passes script requests on to the chooser.
 */
#include "anim/cinematics/SceneChooser.h"

#include "ai/IPerpetrator.h"
#include "anim/cinematics/AnimScene.h"
#include "anim/cinematics/INIS.h"
#include "anim/cinematics/NISSceneList.h"
#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "camera/ICESystem.h"
#include "core/Format.h"
#include "core/Random.h"
#include "game/flow/GameMode.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "script/LuaGameServices.h"
#include "vehicle/behavior/IVehicle.h"

#include <cstring>
#include <strings.h>

namespace NIS {

namespace {

ChooserRace gNoRace;
// Never null: InstallChooserRace puts gNoRace back when given null, so the filters dereference
// this without a check.
ChooserRace* gRace = &gNoRace;

struct TypeName {
    const char* name;
    int type;
};
// These numbers are the case labels in CAnimChooser::Choose, so change both together. Types
// without a case there, such as 3 or 14, get only the name check and keep the caller's take.
const TypeName kTypes[] = {{"Intro", 1},   {"Arrest", 2},         {"Outro", 3},         {"Moment", 5},
                           {"PIP", 6},     {"UcapPIP", 7},        {"Ucap", 8},          {"Countdown", 9},
                           {"Career", 10}, {"MomentDynamic", 11}, {"FinishCam", 12},    {"HUB", 13},
                           {"Replay", 14}, {"HUB_Challenge", 15}, {"HUB_Pinkslip", 16}, {"Crowd", 17}};

// Indexed by organisation 0 to 6. The scene numbers run downwards and skip 04, so organisation 3
// gives HubCrowd05 and organisation 4 gives HubCrowd03.
const char* const kCrowdScenes[] = {"HubCrowd08", "HubCrowd07", "HubCrowd06", "HubCrowd05",
                                    "HubCrowd03", "HubCrowd02", "HubCrowd01"};

// The destination must hold kSceneNameSize bytes whatever the text's length. Null text becomes an
// empty name, so callers can pass a record's text pointer unchecked.
void Copy(char* out, const char* text) {
    FormatStringN(out, kSceneNameSize, "%s", text != nullptr ? text : "");
}

// An explicit name unknown to the list is tried with "HD"; still unknown,
// the chooser picks.
void NameCheck(char* name) {
    // Falling back to kAutomatic matters to Choose, whose intro, countdown and finish-camera cases
    // compare the name with it afterwards to decide whether to pick for themselves.
    if (IsKnownScene(name)) return;
    char hd[kSceneNameSize];
    FormatStringN(hd, sizeof hd, "%sHD", name);
    if (IsKnownScene(hd))
        Copy(name, hd);
    else
        Copy(name, kAutomatic);
}

// ---- reading the description records

const uint8_t* Layout(const Attrib::Instance& r) {
    return static_cast<const uint8_t*>(r.GetLayoutPointer());
}

// The record holds the text's address as a 32-bit value, widened here to a pointer. The result
// points at the attribute data's own text, so copy it if it must outlast that data.
const char* LayoutText(const Attrib::Instance& r, uint32_t offset) {
    const uint8_t* l = Layout(r);
    if (l == nullptr) return nullptr;
    uint32_t p;
    std::memcpy(&p, l + offset, 4);
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(p));
}

// A record without layout data reads as 0, which makes the enabled-byte tests in the filters
// reject it.
uint8_t LayoutByte(const Attrib::Instance& r, uint32_t offset) {
    const uint8_t* l = Layout(r);
    return l != nullptr ? l[offset] : 0;
}

int32_t LayoutInt(const Attrib::Instance& r, uint32_t offset) {
    const uint8_t* l = Layout(r);
    if (l == nullptr) return 0;
    int32_t v;
    std::memcpy(&v, l + offset, 4);
    return v;
}

// Element i of an array attribute as an integer (its element width).
bool Element(const Attrib::Instance& r, uint32_t key, uint32_t i, int32_t* out) {
    // Four-byte and wider elements give their first four bytes. Two-byte elements are
    // sign-extended, so 0xFFFF becomes -1, while narrower ones are zero-extended, so 0xFF becomes
    // 255. On false, the output is untouched.
    const Attrib::Attribute a = r.Get(key);
    const void* p = a.GetElementPointer(i);
    if (p == nullptr) return false;
    const uint16_t size = a.mNode->mDefinition->mElementSize;
    if (size >= 4) {
        std::memcpy(out, p, 4);
    } else if (size == 2) {
        int16_t v;
        std::memcpy(&v, p, 2);
        *out = v;
    } else {
        *out = *static_cast<const uint8_t*>(p);
    }
    return true;
}

uint32_t Length(const Attrib::Instance& r, uint32_t key) {
    return r.Get(key).GetLength();
}

const char* TextAttribute(const Attrib::Instance& r, uint32_t key) {
    const void* p = r.Get(key).GetElementPointer(0);
    if (p == nullptr) return nullptr;
    uint32_t text;
    std::memcpy(&text, p, 4);
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(text));
}

// ---- the filters

bool RaceKindMatches(int32_t v) {
    // Online or with several local players, kinds 4 and 5 are treated as 2, and kind 8 as 10. A
    // record listing only 4 therefore fails for a kind 4 race played online, while one listing 2
    // passes. The value 11 in a record accepts every kind.
    ChooserRace& race = *gRace;
    int kind = race.RaceKind();
    if (race.IsOnline() || race.LocalPlayerCount() > 1) {
        if (kind == 4 || kind == 5) kind = 2;
        if (kind == 8) kind = 10;
    }
    return v == kind || v == 11;
}

// One matching element is enough. An empty list matches nothing, so a record open to all races
// must list 11.
bool AnyRaceKind(const Attrib::Instance& r) {
    const uint32_t n = Length(r, kRaceKindsKey);
    for (uint32_t i = 0; i < n; ++i) {
        int32_t v;
        if (Element(r, kRaceKindsKey, i, &v) && RaceKindMatches(v)) return true;
    }
    return false;
}

// The argument is a code for a range, not a number of racers. The ranges overlap: four racers
// satisfy codes 2, 3 and 5, whereas none or more than twelve satisfy only code 5.
bool RacerCountMatches(int32_t c) {
    ChooserRace& race = *gRace;
    int r = race.CompetingRacers();
    const int kind = race.RaceKind();
    const int org = race.HubOrganisation();
    // Two racers count as three here, so the race matches code 2 instead of code 1.
    if ((org == 5 || org == 6) && r == 2 && kind >= 1 && kind <= 5) r = 3;
    // A lone online racer in these kinds passes whatever the code is, including codes the switch
    // would reject.
    if (race.IsOnline() && r == 1 && (kind == 6 || kind == 7 || kind == 8 || kind == 10)) return true;
    switch (c) {
    case 0:
        return r == 1;
    case 1:
        return r == 2;
    case 2:
        return r >= 3 && r <= 6;
    case 3:
        return r == 4;
    case 4:
        return r >= 7 && r <= 12;
    case 5:
        return true;
    default:
        return false;
    }
}

// The organisation and practice tests fail without a career and pass
// without a current hub.
bool OrganisationMatches(int32_t v) {
    ChooserRace& race = *gRace;
    if (!race.HasCareer()) return false;
    if (!race.HasHub()) return true;
    int org = race.HubOrganisation();
    const int kind = race.RaceKind();
    // A lone online racer in kind 8 or 10 is matched under organisation 5 or 6 only: 1 and 2
    // become 5, while 0, 3 and 4 become 6. A record value of 7 accepts any organisation.
    if (race.IsOnline() && race.CompetingRacers() == 1 && (kind == 8 || kind == 10)) {
        if (org == 1 || org == 2)
            org = 5;
        else if (org == 0 || org == 3 || org == 4)
            org = 6;
    }
    return v == org || v == 7;
}

// Record codes are one below the hub's values: code 0 wants practice value 1 and code 1 wants 2.
// Code 2 accepts any value, and other codes fail once there is a hub.
bool PracticeMatches(int32_t s) {
    ChooserRace& race = *gRace;
    if (!race.HasCareer()) return false;
    if (!race.HasHub()) return true;
    const int p = race.HubPractice();
    switch (s) {
    case 0:
        return p == 1;
    case 1:
        return p == 2;
    case 2:
        return true;
    default:
        return false;
    }
}

// A record must pass every test: enabled with a valid scene, then racer count, race kind, racer
// group, organisation, practice and online use. The enabled byte goes first, which also stops
// records without layout data.
bool IntroQualifies(const Attrib::Instance& r) {
    ChooserRace& race = *gRace;
    if (LayoutByte(r, 17) == 0 || !IsValidSceneName(LayoutText(r, 0))) return false;
    if (!RacerCountMatches(LayoutInt(r, 12))) return false;
    if (!AnyRaceKind(r)) return false;
    bool group = false;
    // Group 3 in a record accepts any player group. An empty list rejects the record.
    for (uint32_t i = 0, n = Length(r, kRacerGroupsKey); i < n && !group; ++i) {
        int32_t v;
        if (Element(r, kRacerGroupsKey, i, &v) && (v == race.PlayerRacerGroup() || v == 3)) group = true;
    }
    if (!group) return false;
    for (uint32_t i = 0, n = Length(r, kHubOrganisationsKey); i < n; ++i) {
        int32_t v;
        // The first organisation that matches settles the result. The practice and online tests
        // below don't depend on the list element, so trying further elements could not change the
        // answer.
        if (!Element(r, kHubOrganisationsKey, i, &v) || !OrganisationMatches(v)) continue;
        if (!PracticeMatches(LayoutInt(r, 4))) return false;
        // Byte 8 must be 1 for online play and is ignored offline.
        return !race.IsOnline() || LayoutByte(r, 8) == 1;
    }
    return false;
}

// The (k + 1)-th qualifying record met walking the class's collections
// (the default one aside), cycling while a pass finds any; k from a random
// fraction of n.
template <class Pred> bool Pick(uint32_t classKey, int n, Pred qualifies, Attrib::Instance* out) {
    // No separate count is made, so n need not equal the number of qualifying records. With n = 8
    // and a fraction of 0.5, k is 4; if A, B and C qualify, the first pass meets 0 to 2 and the
    // second meets A as 3 and B as 4, so B is taken.
    const Attrib::Class* cls = Attrib::Database::Get().GetClass(classKey);
    if (cls == nullptr) return false;
    const float x = (gRace->IsOnline() ? gRace->SharedRandom() : RandomFloat(0.99f)) * float(n);
    const int k = static_cast<int>(x);
    int met = 0;
    for (;;) {
        int inPass = 0;
        for (uint32_t key = cls->GetFirstCollectionKey(); key != 0; key = cls->GetNextCollectionKey(key)) {
            // The default record is the fallback callers load through Default when this returns
            // false, so it must not compete with the others.
            if (key == kDefaultDescription) continue;
            Attrib::Instance r(classKey, key);
            if (!qualifies(r)) continue;
            ++inPass;
            if (met++ == k) {
                *out = r;
                return true;
            }
        }
        // Without this exit the loop would never end when no record qualifies.
        if (inPass == 0) return false;
    }
}

Attrib::Instance Default(uint32_t classKey) {
    return Attrib::Instance(classKey, kDefaultDescription);
}

// The fraction scales the take count and is truncated: 0.5 of 5 takes gives take 2. The count is
// looked up by the name's hash, so the name must be final before the call. No takes gives 0.
int RandomTake(const char* name) {
    const uint32_t n = ICE::System::GetTakeCount(0, StringHash(name));
    return static_cast<int>(RandomFloat(0.99f) * float(n));
}

// Takes are tried in order and the first unblocked one wins. If all are blocked, the last take is
// used; if there are none, the result is 0.
int FirstClearTake(const char* name) {
    const uint32_t key = StringHash(name);
    const uint32_t n = ICE::System::GetTakeCount(0, key);
    if (n == 0) return 0;
    for (uint32_t i = 0; i < n; ++i)
        if (!ICE::System::IsTakePathBlocked(key, i)) return static_cast<int>(i);
    return static_cast<int>(n - 1);
}

// Only kinds 6, 7 and 8 have a second variant, and only when the race asks for it. The suffixed
// name replaces the original just when it is a valid scene, so a missing variant leaves the first
// intro in place.
void SecondIntroVariant(char* name) {
    const int kind = gRace->RaceKind();
    if (!((kind == 6 || kind == 7 || kind == 8) && gRace->SecondIntro())) return;
    char two[kSceneNameSize];
    FormatStringN(two, sizeof two, "%s2", name);
    if (IsValidSceneName(two)) Copy(name, two);
}

// The organisation of the flag-girl and crowd choices (-1: no hub).
int Organisation() {
    return gRace->FlagGirlOrganisation();
}

} // namespace

// Null and unlisted categories give 0, which has no case in Choose, so such a request only has its
// name checked.
int GetNISSceneType(const char* category) {
    if (category == nullptr) return 0;
    for (const TypeName& t : kTypes)
        if (strcasecmp(t.name, category) == 0) return t.type;
    return 0;
}

// The pointer is kept without taking ownership, so the race must stay alive until another one or
// null is installed.
void InstallChooserRace(ChooserRace* race) {
    gRace = race != nullptr ? race : &gNoRace;
}

ChooserRace& ChooserRaceInfo() {
    return *gRace;
}

bool IsValidSceneName(const char* name) {
    // The "DEFAULT" test is case-sensitive and matches anywhere in the name. It keeps placeholder
    // records out of the picks, but Choose's final check tests only the scene list.
    return name != nullptr && name[0] != '\0' && std::strstr(name, "DEFAULT") == nullptr &&
           IsKnownScene(name);
}

bool IsPlayerRankedFirst() {
    // The ranking starts at 1 and the call's result is ignored, so a player whose place is unknown
    // counts as first.
    int ranking = 1;
    gRace->PlayerRanking(&ranking);
    return ranking == 1;
}

int ChooseFlagGirlVariant() {
    // Organisations 0 and 2 share variant 2, and 1 and 3 share variant 1. Organisations 5 and 6,
    // like having no hub, give 0.
    switch (Organisation()) {
    case 0:
    case 2:
        return 2;
    case 1:
    case 3:
        return 1;
    case 4:
        return 3;
    default:
        return 0;
    }
}

void GetHubCrowdScene(char* name) {
    const int o = Organisation();
    if (o >= 0 && o <= 6) Copy(name, kCrowdScenes[o]);
}

CAnimChooser& CAnimChooser::Get() {
    // One instance serves the whole program, which lets the remembered intro survive until the
    // countdown is chosen.
    static CAnimChooser chooser;
    return chooser;
}

bool CAnimChooser::Choose(const char* category, char* name, int* take) {
    ChooserRace& race = *gRace;
    const int t = GetNISSceneType(category);
    const bool custom = race.HasHub() && race.IsCustomHub();
    // An explicit name is settled before the type is considered, so an unknown one is handled as
    // automatic below. The take is written only where a case picks one: an explicit intro keeps
    // the caller's value.
    if (std::strcmp(name, kAutomatic) != 0) NameCheck(name);
    switch (t) {
    case 1: {
        // A custom hub discards an explicit intro name, so outside practice its intro comes from
        // the records.
        if (custom) Copy(name, kAutomatic);
        // Practice replaces whatever name was asked for. If neither the practice scene nor its HD
        // form is listed, NameCheck restores kAutomatic and the record choice below still runs.
        if (race.IsPracticeRace()) {
            Copy(name, "PracticeGeneric");
            const int kind = race.RaceKind();
            if (race.HubPractice() == 2 && (kind == 6 || kind == 7)) Copy(name, "PracticeDrag");
            NameCheck(name);
        }
        if (std::strcmp(name, kAutomatic) == 0) {
            Attrib::Instance r;
            if (Pick(kIntroClass, 8, IntroQualifies, &r)) {
                Copy(name, LayoutText(r, 0));
                NameCheck(name);
                SecondIntroVariant(name);
            } else {
                r = Default(kIntroClass);
                Copy(name, LayoutText(r, 0));
            }
            *take = static_cast<int8_t>(LayoutByte(r, 18));
            Copy(rememberedIntro, LayoutText(r, 0));
            // The byte is read as signed, so 0xFF becomes -1, the same value used when no
            // countdown take is known.
            countdownTake = static_cast<int8_t>(LayoutByte(r, 19));
        } else {
            SecondIntroVariant(name);
            Copy(rememberedIntro, name);
            countdownTake = -1;
            // An explicit intro bypasses the filters, so its countdown take is looked up by scene
            // name. The first record with the name wins, ignoring case, and without one the take
            // stays -1.
            const Attrib::Class* cls = Attrib::Database::Get().GetClass(kIntroClass);
            for (uint32_t key = cls != nullptr ? cls->GetFirstCollectionKey() : 0u; key != 0;
                 key = cls->GetNextCollectionKey(key)) {
                Attrib::Instance r(kIntroClass, key);
                const char* n = LayoutText(r, 0);
                if (n != nullptr && strcasecmp(n, name) == 0) {
                    countdownTake = static_cast<int8_t>(LayoutByte(r, 19));
                    break;
                }
            }
        }
        break;
    }
    case 2: {
        float h = race.PlayerHeat();
        // Heat is truncated to a whole level, so 3.7 becomes 3. Levels outside 0 to 10 are treated
        // as 10, so 12.5 selects the records for level 10.
        int heat = static_cast<int>(h);
        if (heat < 0 || heat > 10) heat = 10;
        Attrib::Instance r;
        // An arrest replaces any explicit name. A record qualifies only if it lists this exact
        // level; there is no nearest match.
        const bool found = Pick(
            kArrestClass, 3,
            [heat](const Attrib::Instance& a) {
                if (!IsValidSceneName(TextAttribute(a, kArrestSceneKey))) return false;
                for (uint32_t i = 0, n = Length(a, kArrestHeatsKey); i < n; ++i) {
                    int32_t v;
                    if (Element(a, kArrestHeatsKey, i, &v) && v == heat) return true;
                }
                return false;
            },
            &r);
        if (!found) r = Default(kArrestClass);
        Copy(name, TextAttribute(r, kArrestSceneKey));
        *take = RandomTake(name);
        break;
    }
    case 9:
        // The automatic countdown reuses the scene of the last chosen intro, along with the take
        // stored for it.
        if (std::strcmp(name, kAutomatic) == 0) {
            Copy(name, rememberedIntro);
            *take = countdownTake;
        }
        break;
    case 12:
        if (std::strcmp(name, kAutomatic) == 0) {
            // Byte 4 of a record must equal this flag, so winning and losing cameras are separate
            // sets and neither stands in for the other.
            const uint8_t first = IsPlayerRankedFirst() ? 1 : 0;
            Attrib::Instance r;
            // With n = 1, any fraction below 1 gives k = 0, so the first qualifying record in
            // collection order is taken and chance plays no part.
            const bool found = Pick(
                kFinishCamClass, 1,
                [first](const Attrib::Instance& a) {
                    const void* e = a.Get(kFinishEnabledKey).GetElementPointer(0);
                    return e != nullptr && *static_cast<const uint8_t*>(e) != 0 &&
                           IsValidSceneName(LayoutText(a, 0)) && LayoutByte(a, 4) == first && AnyRaceKind(a);
                },
                &r);
            if (!found) r = Default(kFinishCamClass);
            Copy(name, LayoutText(r, 0));
            *take = FirstClearTake(name);
        }
        break;
    case 13: {
        // A custom hub takes its crowd scene by organisation. The name then goes through the same
        // record test as any other.
        if (custom) {
            GetHubCrowdScene(name);
            NameCheck(name);
        }
        bool found = false;
        const Attrib::Class* cls = Attrib::Database::Get().GetClass(kHubClass);
        // The hub name must belong to an enabled record, compared with case. Otherwise the class's
        // default scene replaces it, which is also what happens to kAutomatic.
        for (uint32_t key = cls != nullptr ? cls->GetFirstCollectionKey() : 0u; key != 0 && !found;
             key = cls->GetNextCollectionKey(key)) {
            Attrib::Instance r(kHubClass, key);
            const char* n = LayoutText(r, 0);
            if (n != nullptr && std::strcmp(n, name) == 0 && LayoutByte(r, 4) != 0 && IsValidSceneName(n))
                found = true;
        }
        if (!found) Copy(name, LayoutText(Default(kHubClass), 0));
        *take = RandomTake(name);
        break;
    }
    case 15:
    case 16: {
        // Both classes are read with the same layout: text at offset 0 and an enabled byte at 5.
        // The first enabled record with a valid scene is used.
        const uint32_t cls = t == 15 ? kHubChallengeClass : kHubPinkslipClass;
        Attrib::Instance r;
        if (!Pick(
                cls, 1,
                [](const Attrib::Instance& a) {
                    return LayoutByte(a, 5) != 0 && IsValidSceneName(LayoutText(a, 0));
                },
                &r))
            r = Default(cls);
        Copy(name, LayoutText(r, 0));
        *take = RandomTake(name);
        break;
    }
    default:
        break;
    }
    // Every path ends here, default records included, so a name absent from the scene list always
    // returns false with take -1.
    if (IsKnownScene(name)) return true;
    *take = -1;
    return false;
}

// ---- the race as gameplay keeps it ---------------------------------------------------------

namespace {

constexpr uint32_t kHubPracticeKey = 0x53C36D25u;
constexpr uint32_t kTrackOrganisationKey = 0xF77B36C2u;

// Follows the first local player to its car and uses the car's instance handle to find the racer.
// Any missing link gives null, and the callers then supply their own fallback.
GRacerInfo* FirstPlayersRacer() {
    GRaceStatus* race = GRaceStatus::Get();
    IPlayer* player = IPlayer::Count(PLAYER_LOCAL) > 0 ? IPlayer::Get(PLAYER_LOCAL, 0) : nullptr;
    ISimable* car = player != nullptr ? player->GetSimable() : nullptr;
    return race != nullptr && car != nullptr ? race->GetRacerInfo(car->GetInstanceHandle()) : nullptr;
}

GRaceParameters* RaceParameters() {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr ? race->GetRaceParameters() : nullptr;
}

// A custom hub's organisation from its track's value.
int OrganisationOfTrack(const GHub& hub) {
    const Attrib::Gen::gameplay track(GameplayAttrib::Read<uint32_t>(&hub, GHub::kTrack));
    // An invalid track and an unlisted value both give organisation 4. Several values can share
    // one organisation: 6010, 6100 and 6140 all give 5.
    if (!track.IsValid()) return 4;
    switch (GameplayAttrib::Read<int32_t>(&track, kTrackOrganisationKey)) {
    case 6010:
    case 6100:
    case 6140:
        return 5;
    case 6050:
        return 3;
    case 6071:
        return 0;
    case 6080:
        return 2;
    case 6150:
        return 1;
    case 6170:
        return 6;
    default:
        return 4;
    }
}

} // namespace

// Looked up on each call instead of cached, so the answers follow a change of hub. Null means no
// career game or no current hub.
GHub* GameplayChooserRace::Hub() {
    const GKelmorathGame* game = GKelmorathGame::Get();
    return game != nullptr ? game->GetCurrentHub() : nullptr;
}

bool GameplayChooserRace::HasCareer() {
    return GKelmorathGame::Get() != nullptr;
}

bool GameplayChooserRace::HasHub() {
    return Hub() != nullptr;
}

bool GameplayChooserRace::IsCustomHub() {
    const GHub* hub = Hub();
    return hub != nullptr && hub->IsCustomHub();
}

int GameplayChooserRace::HubOrganisation() {
    const GHub* hub = Hub();
    if (hub == nullptr) return -1;
    // A custom hub takes its organisation from its track, so its own index is not consulted.
    return hub->IsCustomHub() ? OrganisationOfTrack(*hub) : hub->GetOrgIndex();
}

int GameplayChooserRace::HubPractice() {
    const GHub* hub = Hub();
    // The 0 for no hub matches neither practice value tested in the chooser, 1 or 2.
    if (hub == nullptr) return 0;
    if (!hub->IsCustomHub()) return GameplayAttrib::Read<int32_t>(hub, kHubPracticeKey);
    const Attrib::Gen::gameplay track(GameplayAttrib::Read<uint32_t>(hub, GHub::kTrack));
    return GameplayAttrib::Read<int32_t>(&track, kHubPracticeKey);
}

bool GameplayChooserRace::IsPracticeRace() {
    GRaceParameters* race = RaceParameters();
    return race != nullptr && race->IsPracticeMode();
}

int GameplayChooserRace::RaceKind() {
    const GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr ? race->GetRaceKind() : 0;
}

int GameplayChooserRace::CompetingRacers() {
    const GRaceStatus* race = GRaceStatus::Get();
    // With no race status the count is 0, unlike the base class's 1, so only records with racer
    // code 5 can match.
    return race != nullptr ? race->CountCompetingRacers() : 0;
}

int GameplayChooserRace::PlayerRacerGroup() {
    const GRacerInfo* racer = FirstPlayersRacer();
    return racer != nullptr ? racer->group : 0;
}

bool GameplayChooserRace::IsOnline() {
    return IsOnlineGame();
}

int GameplayChooserRace::LocalPlayerCount() {
    return static_cast<int>(IPlayer::Count(PLAYER_LOCAL));
}

bool GameplayChooserRace::PlayerRanking(int* ranking) {
    const GRacerInfo* racer = FirstPlayersRacer();
    // The output stays untouched on failure, and IsPlayerRankedFirst relies on that to keep its
    // starting value.
    if (racer == nullptr) return false;
    *ranking = racer->place;
    return true;
}

float GameplayChooserRace::PlayerHeat() {
    // The first player vehicle's pursuit heat.
    IVehicle* car = IVehicle::Count(VEHICLE_PLAYERS) > 0 ? IVehicle::Get(VEHICLE_PLAYERS, 0) : nullptr;
    IPerpetrator* perpetrator = nullptr;
    // A missing vehicle or pursuit interface reads as heat 0, so an arrest is then picked from the
    // records for level 0.
    if (car == nullptr || !car->QueryInterface(&perpetrator) || perpetrator == nullptr) return 0.0f;
    return perpetrator->GetHeat();
}

int GameplayChooserRace::FlagGirlOrganisation() {
    return HubOrganisation();
}

void InstallGameplayChooserRace() {
    // A static object, because the chooser keeps the pointer without owning it. Calling this again
    // installs the same object.
    static GameplayChooserRace race;
    InstallChooserRace(&race);
}

// ---- the script side -----------------------------------------------------------------------

namespace {

class ScriptCinematics final : public LuaCinematics {
public:
    int GetSceneType(const char* category) override { return GetNISSceneType(category); }
    void Choose(const char* category, char* scene, int size, int& index) override {
        // Choose may write up to kSceneNameSize bytes, while the script's buffer holds only the
        // given size, so the work is done in a local copy. The boolean result is dropped; a script
        // recognises an unlisted scene by an index of -1.
        char name[kSceneNameSize];
        FormatStringN(name, sizeof name, "%s", scene);
        int take = index;
        CAnimChooser::Get().Choose(category, name, &take);
        FormatStringN(scene, size, "%s", name);
        index = take;
    }
    bool IsPlaying() override { return INIS::Get() != nullptr; }
    void EndPlaying() override {
        if (INIS* nis = INIS::Get()) nis->End();
    }
    int GetPipState() override { return CAnimPlayer::Get().pipState; }
};
ScriptCinematics gScript;

} // namespace

void InstallSceneChoice() {
    LuaCinematicsService::Install(&gScript);
}

} // namespace NIS

/*
 * Answers questions about the career's hubs and carries out the hub screens' commands. GetInt,
 * SetInt and GetString work mainly on the current hub, which SetInt 14000 and 14001 change; the
 * command objects keep input and results in members and report success through Execute. Much of
 * the event data is asked of the event layer through the manager, by event-ID hash. The map is
 * built in order: GetMapHubs fills tiers and hubs, then GetNewlyUnlockedHubs sorts that list into
 * what to announce and, unless told to keep it, clears the career's list of new hubs.
 */
#include "frontend/dal/DALHub.h"

#include "core/Hash.h"
#include "frontend/dal/DALGameHubs.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALRaceDay.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "game/flow/GameMode.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/main/StartupOptions.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GRaceDayRecord.h"
#include "gameplay/GameplayClass.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const DALSubLayerRegistration gRegistration(
    DALHub::kSubLayerIndex, []() -> DALInterface* { return new (std::nothrow) DALHub; },
    DALSubLayerRegistration::kDefault);

using DALGameHubs::CurrentHub;
using DALGameHubs::FindHub;
using DALGameHubs::Game;
using DALGameHubs::HubKind;
using DALGameHubs::HubUnlocked;
using DALGameHubs::kCareerKind;
using GameplayAttrib::Read;

// The fallback for the player count: id 14026 looks at it only when neither the startup option nor
// a custom hub decides. ResetWords clears it together with gPractice but leaves gHubCarsMade
// alone.
bool gTwoPlayers = false;
bool gPractice = false;
bool gHubCarsMade = false;

constexpr int32_t kKind2 = 2;
constexpr uint32_t kDifficulty = 0x88A7E3BE;
constexpr uint32_t kRewardDominated = 0x2DF84207;
constexpr uint32_t kRewardWon = 0x964EAFBE;
constexpr uint32_t kRecordHolder = 0xA71FBA02;
constexpr uint32_t kRecordHolderLabel = 0xBEAB64C5;
constexpr uint32_t kChallengeCarName = 0x6762B873;
constexpr uint32_t kChallengeCarMode = 0xE9467937;
constexpr uint32_t kOutsideProgression = 0xCFBB1A59;
constexpr uint32_t kTierWon = 0xB6D66D6A;
constexpr uint32_t kTierDominated = 0x0F539E91;
constexpr uint32_t kTierRecords = 0xA0F0A5BC;
constexpr uint32_t kCareerUnlocked = 0x002;
constexpr uint32_t kCareerWon = 0x004;
constexpr uint32_t kCareerDominated = 0x008;
constexpr uint32_t kNoTextLabel = 0x881F8EFA;
constexpr uint32_t kUnknownLabel = 0x136E857F;
constexpr uint32_t kRecordLabel = 0x44885A91;
constexpr uint32_t kNoRaceNameLabel = 0x8FF8A8A7;
constexpr uint32_t kFirstShowdown = 0xD8243C7C;
constexpr uint32_t kSecondShowdown = 0xB417E552;
constexpr uint32_t kGarageHub = 0xF53A1C67;
constexpr uint32_t kCustomTier = 0xCDC737D6;
constexpr uint32_t kOrgLabels[7] = {0xEDC3A379, 0x2131C80B, 0xD6850041, 0x98C189A0,
                                    0xB9472949, 0x2C19931C, 0xD96DD0A4};
// The cars a challenge hub's preset-car mode names (modes 1-4).
constexpr uint32_t kModeCars[4] = {0xADC9658F, 0x61739EA2, 0x790E34E3, 0xB2F598CD};

DALManager& Dal() {
    return DALManager::Get();
}

bool DalAnswers(DALDataId id, int& v, int a = -1) {
    v = 0;
    return Dal().GetInt(id, &v, a, -1, -1);
}

int DalInt(DALDataId id, int a = -1) {
    int v = 0;
    DalAnswers(id, v, a);
    return v;
}

uint32_t CareerFlags(const GHub& hub) {
    GCareer* career = GCareer::Get();
    const CareerHubEntry* e = career != nullptr ? career->FindHubEntry(hub.GetCollectionKey()) : nullptr;
    return e != nullptr ? e->flags : 0;
}

// Reads the result from the career's entry for the hub; hub->IsWon() and hub->IsDominated() ask
// the hub object itself. Ids 14009 and 14010 use the one, 14011 and 14012 the other, so the pairs
// can differ.
bool CareerWon(const GHub& hub) {
    return (CareerFlags(hub) & kCareerWon) != 0;
}

bool CareerDominated(const GHub& hub) {
    return (CareerFlags(hub) & kCareerDominated) != 0;
}

// Null for any hub that is not custom, so callers need not test the kind first. The pointer leads
// into the hub's own race day and is good only while that exists.
const Gameplay::GHubRecord* RaceDay(const GHub& hub) {
    const GHubRaceDay* day = hub.IsCustomHub() ? hub.GetRaceDay() : nullptr;
    return day != nullptr ? &day->record : nullptr;
}

bool RaceDaySaved(const GHub& hub) {
    const Gameplay::GHubRecord* day = RaceDay(hub);
    return day != nullptr && day->GetTrack() != 0;
}

// The collection name of race i of the hub (all races by index).
const char* RaceName(const GHub& hub, int i) {
    if (i < 0) return nullptr;
    const uint32_t key = hub.GetRaceKey(i, true);
    const Attrib::Collection* c = key != 0 ? Attrib::FindCollection(kGameplayClassKey, key) : nullptr;
    const GameplayLayout* layout = GameplayLayoutOf(c);
    return layout != nullptr ? layout->name : nullptr;
}

void CopyText(char (&out)[64], uint32_t key) {
    DALCopyText(out, sizeof(out), key);
}

void CopyString(char (&out)[64], const char* text) {
    DALCopyString(out, sizeof(out), text != nullptr ? text : "");
}

// Follows the hub's attribute to a second collection and hashes the text found there. All bits set
// stands for no holder, and callers test for it before looking up a text.
uint32_t RecordHolderLabel(const GHub& hub) {
    const Attrib::Instance holder(kGameplayClassKey, Read<uint32_t>(&hub, kRecordHolder));
    const char* name = GameplayAttrib::ReadText(&holder, kRecordHolderLabel);
    return name != nullptr ? StringHash(name) : uint32_t(-1);
}

// The car's short-name label: "CARNAME_<name>_SHORT" of a preset car found
// in the player car database, 0x881F8EFA when the tables lack the key, 0
// when there is no such car.
uint32_t PresetCarShortLabel(uint32_t presetKey) {
    if (presetKey == 0) return 0;
    DALVehicleCommands::GetPresetCarInfo info(presetKey, 4);
    if (!info.Execute()) return 0;
    FEPlayerCarDB* db = GetPlayerCarDB();
    const FEPlayerCarEntry* car = db != nullptr ? db->FindCarBySecondKey(presetKey) : nullptr;
    if (car == nullptr) return 0;
    const Attrib::Instance preset(Attrib::StringToKey("presetride"), presetKey);
    const char* name = GameplayAttrib::ReadText(&preset, Attrib::StringToKey("CarName"));
    char text[96];
    std::snprintf(text, sizeof(text), "CARNAME_%s_SHORT", name != nullptr ? name : "");
    const uint32_t key = StringHash(text);
    return DALTextsService::Get().HasText(key) ? key : kNoTextLabel;
}

uint32_t KeyOfText(const char* text) {
    return text != nullptr && text[0] != '\0' ? Attrib::StringToKey(text) : 0;
}

// An event line of a race by its event-ID hash: the data of the event ids.
DALHubCommands::MapHubEventLine EventLine(uint32_t eventKey, int32_t laps, int32_t lapRule) {
    DALHubCommands::MapHubEventLine line{};
    line.eventKey = eventKey;
    line.disciplineLabel = uint32_t(DalInt(3058, int(eventKey)));
    line.preview = uint32_t(DalInt(3051, int(eventKey)));
    line.length = DalInt(3001, int(eventKey));
    line.nameKey = uint32_t(DalInt(3047, int(eventKey)));
    line.laps = laps;
    // A lap rule of 2 or more replaces the lap count and marks the line: 3 laps with rule 5 become
    // 5 with flag 2, while rule 0 or 1 keeps the 3.
    if (lapRule >= 2) {
        line.laps = lapRule;
        line.flags |= 2;
    }
    const int mode = DalInt(3013, int(eventKey));
    if (mode >= 29 && mode <= 31) line.flags |= 1;
    return line;
}

bool TierUnlocked(uint32_t tierKey) {
    GCareer* career = GCareer::Get();
    const CareerTierEntry* e = career != nullptr ? career->FindTierEntry(tierKey) : nullptr;
    return e != nullptr && (e->flags & kCareerUnlocked) != 0;
}

} // namespace

bool DALHub::GetTwoPlayerFlag() {
    return gTwoPlayers;
}

bool DALHub::GetPracticeFlag() {
    return gPractice;
}

void DALHub::ResetWords() {
    gTwoPlayers = gPractice = false;
}

// The first switch holds ids that can be handled without a current hub. After it, out is set to 0
// and a missing hub ends the call, so the ids of the second switch can use hub freely and leave 0
// behind when they fail. out must not be null, as it is written without a test.
bool DALHub::GetInt(DALDataId id, int* out, int a, int b, int c) {
    if (!IsAvailable(id, a, b, c)) return false;
    GHub* hub = CurrentHub();
    switch (id) {
    case 14002: {
        const GHub* named = FindHub(uint32_t(a));
        *out = 0;
        if (named == nullptr) return false;
        *out = int(named->GetNameHash());
        return true;
    }
    // The stored difficulty counts from 0, and its values 2 and 3 both show as 3. Anything else,
    // and a missing hub, leaves 4, the latter with a false return.
    case 14016:
        *out = 4;
        if (hub == nullptr) return false;
        switch (Read<int32_t>(hub, kDifficulty)) {
        case 0:
            *out = 1;
            break;
        case 1:
            *out = 2;
            break;
        case 2:
        case 3:
            *out = 3;
            break;
        default:
            *out = 4;
            break;
        }
        return true;
    case 14017:
        *out = hub != nullptr && hub->IsOneAtATime() ? 1 : 0;
        return true;
    case 14021:
        *out = hub != nullptr && hub->IsCustomHub() ? 1 : 0;
        return true;
    case 14022:
        *out = hub == nullptr || (!hub->IsCustomHub() && HubKind(hub) != kKind2) ? 1 : 0;
        return true;
    case 14024:
        *out = DalInt(14026) > 1 ? 1 : 0;
        return true;
    case 14025: {
        FEPlayerCarDB* db = GetPlayerCarDB();
        const FEPlayerCarEntry* car = db != nullptr ? db->FindCarByHandle(a) : nullptr;
        const FECarCareerRecord* record = car != nullptr ? db->GetCareerRecord(car->mCareer) : nullptr;
        *out = 0;
        if (record == nullptr) return false;
        *out = record->mHubFlag;
        return true;
    }
    // Three sources in order of weight: a startup override of 2 or more, then a custom hub's own
    // play mode, then the flag set through 14024. Inside a custom hub the flag has no effect, so
    // setting 14024 there does not change the count.
    case 14026:
        if (TheStartupWords.playerCountOverride >= 2) {
            *out = TheStartupWords.playerCountOverride;
        } else if (hub != nullptr && hub->IsCustomHub()) {
            const Gameplay::GHubRecord* day = RaceDay(*hub);
            *out = day != nullptr && day->GetPlayMode() == Gameplay::GHubRecord::PLAY_MODE_SPLIT ? 2 : 1;
        } else {
            *out = gTwoPlayers ? 2 : 1;
        }
        return true;
    case 14027: {
        GKelmorathGame* game = Game();
        const GHub* indexed = game != nullptr ? game->GetHubByIndex(a) : nullptr;
        *out = indexed != nullptr ? int(indexed->GetCollectionKey()) : 0;
        return indexed != nullptr;
    }
    case 14028: {
        GCareer* career = GCareer::Get();
        *out = career != nullptr && !career->NewlyUnlockedHubs().empty() ? 1 : 0;
        return true;
    }
    default:
        break;
    }
    *out = 0;
    if (hub == nullptr) return false;
    switch (id) {
    case 14001:
        *out = int(hub->GetCollectionKey());
        return true;
    case 14003:
        *out = int(hub->GetRaceCount(true));
        return true;
    case 14004: {
        const int player = a == -1 ? 0 : a;
        if (player < 0 || player > 1) return false;
        *out = int(hub->GetPlayerScore(player));
        return true;
    }
    case 14005:
        *out = Read<int32_t>(hub, GHub::kWinPoints);
        return true;
    case 14006:
        *out = Read<int32_t>(hub, GHub::kDominationPoints);
        return true;
    // Builds the key from the race collection's name, where 14008 gives the hub's stored race key
    // directly. A negative index or a race without a name gives no answer.
    case 14007: {
        const uint32_t key = KeyOfText(RaceName(*hub, a));
        if (key == 0) return false;
        *out = int(key);
        return true;
    }
    case 14008:
        if (a < 0 || uint32_t(a) >= hub->GetRaceCount(true)) return false;
        *out = int(hub->GetRaceKey(a, true));
        return true;
    case 14009:
        *out = !hub->IsChallengeHub() && !hub->IsFlag69DB2C6D() && CareerWon(*hub) ? 1 : 0;
        return true;
    case 14010:
        *out = CareerDominated(*hub) ? 1 : 0;
        return true;
    case 14011:
        *out = !hub->IsChallengeHub() && !hub->IsFlag69DB2C6D() && hub->IsWon() ? 1 : 0;
        return true;
    case 14012:
        *out = hub->IsDominated() ? 1 : 0;
        return true;
    case 14013:
        *out = Read<int32_t>(hub, kRewardDominated);
        return true;
    case 14014:
        *out = Read<int32_t>(hub, kRewardWon);
        return true;
    case 14015:
        *out = hub->GetOrgIndex();
        return true;
    case 14018:
        *out = hub->IsChallengeHub() ? 1 : 0;
        return true;
    case 14019: {
        const Gameplay::GHubRecord* day = RaceDay(*hub);
        *out = day != nullptr && day->IsChallenge() ? 1 : 0;
        return true;
    }
    case 14020:
        *out = hub->IsFlag69DB2C6D() ? 1 : 0;
        return true;
    case 14023:
        *out = HubKind(hub) == kKind2 ? 1 : 0;
        return true;
    case 14029: {
        const int org = hub->GetOrgIndex();
        if (HubKind(hub) != kKind2 || org < 0 || org > 6) return false;
        *out = 5;
        return true;
    }
    case 14030:
        // The hub's one-shot notice; reading it clears it.
        *out = hub->IsTrackRecordFlagSet() ? 1 : 0;
        hub->ClearTrackRecordFlag();
        return true;
    case 14031: {
        GCareer* career = GCareer::Get();
        const CareerHubEntry* entry =
            career != nullptr ? career->FindHubEntry(hub->GetCollectionKey()) : nullptr;
        if (entry == nullptr) return false;
        *out = int(entry->value);
        return true;
    }
    default:
        return false;
    }
}

bool DALHub::SetInt(DALDataId id, int value, int a, int b, int c) {
    if (!IsAvailable(id, a, b, c)) return false;
    GKelmorathGame* game = Game();
    switch (id) {
    case 14000: {
        // The hub is looked up first, so a bad index leaves both the game mode and the current hub
        // as they were.
        GHub* hub = game != nullptr ? game->GetHubByIndex(value) : nullptr;
        if (hub == nullptr) return false;
        SetGameModeFlags(DalInt(12023) == 1 ? 2 : 1);
        game->SetCurrentHub(hub);
        return true;
    }
    case 14001: {
        GHub* hub = FindHub(uint32_t(value));
        if (hub == nullptr) return false;
        // Selector a picks the mode flags here, where 14000 takes them from id 12023: -1 gives 1,
        // anything else 2.
        SetGameModeFlags(a == -1 ? 1 : 2);
        game->SetCurrentHub(hub);
        return true;
    }
    case 14024:
        gTwoPlayers = value != 0;
        return true;
    case 14025: {
        FEPlayerCarDB* db = GetPlayerCarDB();
        const FEPlayerCarEntry* car = db != nullptr ? db->FindCarByHandle(a) : nullptr;
        FECarCareerRecord* record = car != nullptr ? db->GetCareerRecord(car->mCareer) : nullptr;
        if (record == nullptr) return false;
        record->mHubFlag = value != 0 ? 1 : 0;
        return true;
    }
    default:
        return false;
    }
}

bool DALHub::GetString(DALDataId id, char* buffer, int size, int a, int b, int c) {
    if (!IsAvailable(id, a, b, c) || buffer == nullptr || size <= 0) return false;
    const GHub* hub = CurrentHub();
    if (hub == nullptr) return false;
    switch (id) {
    case 14032: {
        const char* name = RaceName(*hub, a);
        return name != nullptr && DALCopyString(buffer, size, name);
    }
    case 14033:
        return DALCopyString(buffer, size, hub->GetLocationName());
    case 14034: {
        Gameplay::GHubRecord record;
        hub->GetHubRecord(record);
        return DALCopyString(buffer, size, record.GetGUID());
    }
    case 14035: {
        // Without a record holder the call still succeeds and the buffer keeps its content, so a
        // caller that wants an empty text must clear the buffer first.
        const uint32_t label = RecordHolderLabel(*hub);
        if (label != uint32_t(-1)) DALCopyText(buffer, size, label);
        return true;
    }
    default:
        return false;
    }
}

namespace DALHubCommands {

// Changes no state itself but posts a message, to the front end's port when online and to the
// gameplay port otherwise. A negative result from Post is reported as failure.
bool SelectCar::Execute() {
    Hermes::MHubCarChanged message;
    message.CarHandle = uint32_t(mHandle);
    message.PlayerIndex = mPlayer;
    return message.Post(mOnline ? Hermes::Ports::kFrontend : Hermes::Ports::kGameplay) >= 0;
}

bool StartEvent::Execute() {
    Hermes::MHubEventStart message;
    message.EventIndex = mEventKey;
    return message.Post(Hermes::Ports::kFrontend) >= 0;
}

// An array parameter is really a pointer, so the compiler does not check its length: the caller
// must pass six bytes, in the order Execute hands them out below.
ChangeEvent::ChangeEvent(uint32_t eventIndex, int32_t minimumPlayers, const uint8_t bytes[6])
    : mEventIndex(eventIndex), mMinimumPlayers(minimumPlayers) {
    std::memcpy(mBytes, bytes, sizeof(mBytes));
}

bool ChangeEvent::Execute() {
    Hermes::MHubEventChanged message;
    message.EventIndex = mEventIndex;
    message.MinPlayers = mMinimumPlayers;
    message.Collisions = mBytes[0];
    message.Handicapping = mBytes[1];
    message.NOS = mBytes[2];
    message.Public = mBytes[3];
    message.AIOpponents = mBytes[4];
    message.GameRanked = mBytes[5];
    return message.Post(Hermes::Ports::kFrontend) >= 0;
}

// Remembers the flag even with no current hub, so GetPracticeFlag can report it later; a current
// hub is switched at once.
bool SetPracticeMode::Execute() {
    gPractice = mOn;
    if (GHub* hub = CurrentHub()) hub->SetPracticeMode(mOn);
    return true;
}

bool GetScoresAndConditions::Execute() {
    mPoints[0] = DalInt(14004, -1);
    mPoints[1] = DalInt(14004, 1);
    mWinPoints = DalInt(14005);
    mDominationPoints = DalInt(14006);
    return true;
}

// The return value says whether the hub exists, mResult whether its kind matches; a mismatch is
// still a successful call.
bool GetHubIsType::Execute() {
    const GHub* hub = FindHub(mHubKey);
    mResult = hub != nullptr && HubKind(hub) == mKind;
    return hub != nullptr;
}

bool GetHubOrgName::Execute() {
    const GHub* hub = FindHub(mHubKey);
    mText[0] = '\0';
    if (hub == nullptr) return false;
    const int org = hub->GetOrgIndex();
    CopyText(mText, org >= 0 && org < 7 ? kOrgLabels[org] : kUnknownLabel);
    return true;
}

// A custom hub takes its track from the race day, 0 without one, other hubs from their attribute;
// id 4008 turns the track into a label. If 4008 gives no answer the unknown label is used, so a
// known hub is not left without a label.
bool GetHubLocationName::Execute() {
    const GHub* hub = FindHub(mHubKey);
    mText[0] = '\0';
    if (hub == nullptr) return false;
    uint32_t location = 0;
    if (hub->IsCustomHub()) {
        const Gameplay::GHubRecord* day = RaceDay(*hub);
        location = day != nullptr ? day->GetTrack() : 0;
    } else {
        location = Read<uint32_t>(hub, GHub::kTrack);
    }
    int label = 0;
    if (!Dal().GetInt(4008, &label, int(location), -1, -1)) label = int(kUnknownLabel);
    CopyText(mText, uint32_t(label));
    return true;
}

bool GetHubPreviewDisplay::Execute() {
    const GHub* hub = FindHub(mHubKey);
    mTitle[0] = mSubtitle[0] = '\0';
    if (hub == nullptr) return false;
    if (hub->IsCustomHub()) {
        const Gameplay::GHubRecord* day = RaceDay(*hub);
        // A named race day shows its name over the location. Without a name the title stays empty
        // and the subtitle carries a fixed label.
        if (day != nullptr && day->GetRaceName()[0] != '\0') {
            CopyString(mTitle, day->GetRaceName());
            GetHubLocationName location(mHubKey);
            location.Execute();
            CopyString(mSubtitle, location.mText);
        } else {
            CopyText(mSubtitle, kNoRaceNameLabel);
        }
        return true;
    }
    GetHubOrgName org(mHubKey);
    org.Execute();
    CopyString(mTitle, org.mText);
    CopyText(mSubtitle, hub->GetNameHash());
    return true;
}

bool GetHubRecordHolder::Execute() {
    GHub* hub = FindHub(mHubKey);
    mName[0] = '\0';
    mValue = 0;
    if (hub == nullptr) return false;
    GCareer* career = GCareer::Get();
    const CareerHubEntry* entry = career != nullptr ? career->FindHubEntry(mHubKey) : nullptr;
    const int32_t careerValue = entry != nullptr ? int32_t(entry->value) : 0;
    const int32_t record = Read<int32_t>(hub, GHub::kPointsTarget);
    OnlineRankingRequests& online = OnlineRankingRequestsService::Get();
    // Outside career hubs a logged-in player is shown with the career's value, without comparing
    // it to the record target below.
    if (HubKind(hub) != kCareerKind && online.IsLoggedIn()) {
        CopyString(mName, online.CurrentUser().name);
        mValue = careerValue;
        return true;
    }
    // The comparison is strict, so a tie stays with the record holder: target 5000 with a career
    // value of 5000 shows the holder, 5001 shows the player's own value. GetEventScoresRecordsInfo
    // decides a tie the other way.
    if (record < careerValue) {
        CopyText(mName, kRecordLabel);
        mValue = careerValue;
    } else {
        const uint32_t label = RecordHolderLabel(*hub);
        if (label != uint32_t(-1)) CopyText(mName, label);
        mValue = record;
    }
    return true;
}

// Not a plain read: each successful run adds the reward to id 6005, so running it twice pays
// twice. Run it once per payout.
bool GetKingHubRewardData::Execute() {
    const GHub* hub = FindHub(mHubKey);
    mReward = 0;
    mProfileWords[0] = mProfileWords[1] = 0;
    if (hub == nullptr) return false;
    mReward = Read<int32_t>(hub, CareerDominated(*hub) ? kRewardDominated : kRewardWon);
    Dal().AddInt(6005, int(float(mReward)), -1, -1, -1);
    if (const UserProfile* profile = GetUserProfile(0)) {
        mProfileWords[0] = profile->mRaceDayNumber;
        mProfileWords[1] = profile->mRaceDayFlag4 <= 3 ? profile->mRaceDayFlag4 : 4;
    }
    return true;
}

bool GetKingHubData::Execute() {
    mLabels[0] = mLabels[1] = 0;
    mImage = 0;
    mRaceCount = 0;
    std::memset(mRaceNames, 0, sizeof(mRaceNames));
    std::memset(mEventLabels, 0, sizeof(mEventLabels));
    const GHub* hub = FindHub(mHubKey);
    if (hub == nullptr) return false;
    // A row holds the hub's key, kind, two labels, background and the number of its first event. A
    // hub that is not listed keeps labels and image at 0, and its events count from 0; mKind is
    // then not written.
    static constexpr struct {
        uint32_t hub;
        int32_t kind;
        uint32_t labels[2];
        const char* image;
        int firstEvent;
    } kKings[6] = {{0x258D62FC, 5, {0x56F1774B, 0x8D0B064A}, "king_flow_grip_bg", 11},
                   {0x882A5A72, 3, {0x56EFD117, 0xB2C55F96}, "king_flow_drag_bg", 11},
                   {0xB1C976EF, 2, {0x34EA1632, 0x0847EC71}, "king_flow_drift_bg", 11},
                   {0xFA5D360A, 4, {0x35F85BCA, 0x38997109}, "king_flow_speed_bg", 11},
                   {0xB417E552, 1, {0xF6160472, 0x37358751}, "king_flow_showdown_bg", 6},
                   {0xD8243C7C, 0, {0xF6160472, 0x37358751}, "king_flow_showdown_bg", 1}};
    int firstEvent = 0;
    for (const auto& k : kKings)
        if (k.hub == mHubKey) {
            mKind = k.kind;
            mLabels[0] = k.labels[0];
            mLabels[1] = k.labels[1];
            mImage = FEHashUpper(k.image);
            firstEvent = k.firstEvent;
        }
    mRaceCount = std::min(int(hub->GetRaceCount(false)), kMaxRaces);
    for (int i = 0; i < mRaceCount; ++i) {
        mRaceNames[i] = uint32_t(DalInt(3047, int(hub->GetRaceEventIDHash(i))));
        char name[16];
        // Event labels count on from the hub's first number: with 11, race 2 gives EVENT_13; with
        // 6, race 0 gives EVENT_06.
        std::snprintf(name, sizeof(name), "EVENT_%02d", firstEvent + i);
        mEventLabels[i] = StringHash(name);
    }
    return true;
}

bool GetRequiredCarsToRaceHub::Execute() {
    std::memset(mNeeded, 0, sizeof(mNeeded));
    std::memset(mHasCars, 0, sizeof(mHasCars));
    GHub* hub = FindHub(mHubKey);
    if (hub == nullptr) return false;
    // Marks the needed disciplines first, so the car search runs at most once for each of the four
    // however many races share one. Discipline 3 lands in slot 2; discipline 0, which is also what
    // an unanswered id reads as, is skipped.
    for (uint32_t i = 0; i < hub->GetRaceCount(true); ++i) {
        const int discipline = DalInt(3057, int(hub->GetRaceEventIDHash(int(i))));
        if (discipline >= 1 && discipline <= 4) mNeeded[discipline - 1] = true;
    }
    // Disciplines 1 grip, 2 drift, 3 drag, 4 speed: car modes 0-3.
    for (int d = 0; d < 4; ++d) {
        if (!mNeeded[d]) continue;
        DALVehicleCommands::GetCarsForHub cars(0, d);
        cars.ExecuteFor(hub);
        mHasCars[d] = !cars.mCars.empty();
    }
    return true;
}

bool CreateHubCars::Execute() {
    // Runs only with one of the two startup switches and once per process; the latch is set at the
    // end, so a run that stops early because the base car is missing can be tried again.
    if (!(TheStartupWords.unlockAll || TheStartupWords.secondSwitch) || gHubCarsMade) return false;
    FEPlayerCarDB* db = GetPlayerCarDB();
    const FEPlayerCarEntry* base = db != nullptr ? db->FindCarBySecondKey(0xD1D7CB0E) : nullptr;
    if (base == nullptr) return false;
    int32_t car = base->mHandle;
    // The modes build on one another: each new car is made from the last one that succeeded, and a
    // mode that returns -1 leaves the chain at the previous car. The final handle goes to the
    // career.
    for (int mode = 0; mode < 4; ++mode) {
        DALVehicleCommands::CreateCustomizableCar make(car, mode);
        make.Execute();
        if (make.mHandle != -1) car = make.mHandle;
    }
    if (FECareer* career = GetFECareer()) {
        career->SetCareerCar(car, 3, 0, 0);
        career->mTables[0].mModeTypeWord[0] = FECareerCarTable::kNoModeType;
    }
    gHubCarsMade = true;
    return true;
}

bool CreateHubCars::HaveRun() {
    return gHubCarsMade;
}

void CreateHubCars::ResetForTests() {
    gHubCarsMade = false;
}

namespace {

// The map's walk: whether a hub of the map has been marked as the one to
// play next.
struct MapWalk {
    bool marked = false;
};

// Turns one hub into a map entry in a fixed order: flags, the next-hub decision, the detail word,
// then the event lines, and appends it to the tier. Exactly one entry is appended each time, which
// the custom-slot loop in GetMapHubs relies on when it renumbers the last one.
void BuildMapHub(GHub& hub, MapTierEntry& entry, MapWalk& walk, uint32_t currentKey, GetMapHubs& command,
                 int tierIndex) {
    MapHubEntry e;
    e.hub = &hub;
    e.key = hub.GetCollectionKey();
    const bool won = CareerWon(hub), dominated = CareerDominated(hub);
    const bool unlocked = HubUnlocked(hub);
    if (unlocked) e.flags |= kMapHubUnlocked;
    if (won) e.flags |= kMapHubWon;
    if (dominated) e.flags |= kMapHubDominated;
    if (hub.IsOneAtATime()) e.flags |= won || dominated ? 0x120u : uint32_t(kMapHubOneAtATime);
    if (hub.IsCustomHub()) {
        if (RaceDaySaved(hub)) {
            const Gameplay::GHubRecord* day = RaceDay(hub);
            e.flags |= kMapHubCustom | kMapHubUnlocked | (day != nullptr && day->IsChallenge() ? 0x8u : 0u);
        } else {
            e.flags |= 0x61;
        }
    } else if (HubKind(&hub) != kCareerKind) {
        e.flags |= kMapHubNotCareer;
    } else if (e.key == entry.leadHub && !unlocked && !won && !dominated) {
        // Candidates are lead hubs that are neither unlocked, won nor dominated. While nothing is
        // marked yet, a candidate gets the mark; after that, further ones are marked only in a
        // tier with secondFlag, or in a firstFlag tier when the hub carries flag 69DB2C6D.
        bool next = false;
        if (!walk.marked) {
            next = true;
        } else if (hub.IsFlag69DB2C6D() && entry.firstFlag && !entry.secondFlag) {
            next = true;
        } else if (entry.secondFlag) {
            next = true;
        }
        if (next) {
            e.flags |= kMapHubNext;
            walk.marked = true;
        }
    }
    // Once a hub of a locked tier has been passed, later plain lead hubs are no longer marked. The
    // line follows the test above so that this very hub can still be marked; moved before it, it
    // would block the first hub of the first locked tier.
    if (!TierUnlocked(entry.tierKey)) walk.marked = true;
    e.reward = Read<int32_t>(&hub, kRewardDominated);
    // The meaning of detail follows the branch taken: a difficulty label for a hub outside the
    // career, a car label for a challenge hub, and the bits of a float for the rest. Readers must
    // test the flags before using it. Stored difficulty 0 gives HUB_DIFFICULTY_1.
    if (!hub.IsCustomHub() && HubKind(&hub) != kCareerKind) {
        e.flags |= kMapHubPlayModes;
        char text[32];
        std::snprintf(text, sizeof(text), "HUB_DIFFICULTY_%d", Read<int32_t>(&hub, kDifficulty) + 1);
        e.detail = StringHash(text);
    } else if (hub.IsChallengeHub()) {
        e.flags |= 0x208;
        const char* carName = GameplayAttrib::ReadText(&hub, kChallengeCarName);
        e.detail = PresetCarShortLabel(KeyOfText(carName));
        const int mode = Read<int32_t>(&hub, kChallengeCarMode);
        if (mode >= 1 && mode <= 4) {
            const char* modeCar = GameplayAttrib::ReadText(&hub, kModeCars[mode - 1]);
            e.secondLabel = PresetCarShortLabel(KeyOfText(modeCar));
        }
    } else {
        e.flags |= kMapHubPlain;
        const float value = float(Read<int32_t>(&hub, kRewardWon));
        // Copies the bits instead of converting, so 1.0 is stored as 0x3F800000 and not as 1; a
        // reader has to copy them back the same way.
        std::memcpy(&e.detail, &value, sizeof(value));
    }
    if (hub.IsFlag69DB2C6D()) e.flags |= kMapHubFlag69;
    e.nameHash = hub.GetNameHash();
    e.number = Read<int32_t>(&hub, GHub::kHubNumber);
    e.location = hub.GetLocationName();
    e.track = Read<uint32_t>(&hub, GHub::kTrack);
    // A custom hub's events come from its race day, other hubs' from their own race list. The init
    // also overwrites the play-mode flags, name, location and track, so it has to run after those
    // steps; for an empty slot it changes nothing.
    if (hub.IsCustomHub()) {
        InitNewCustomMapHub init(e);
        init.Execute();
    } else {
        for (uint32_t i = 0; i < hub.GetRaceCount(false); ++i) {
            const uint32_t hash = hub.GetRaceEventIDHash(int(i));
            const Attrib::Instance race(kGameplayClassKey, hub.GetRaceKey(int(i), false));
            e.events.push_back(EventLine(hash, DalInt(3006, int(hash)),
                                         Read<int32_t>(&race, Gameplay::GHubRecord::kLapRuleAttribute)));
        }
    }
    entry.hubs.push_back(std::move(e));
    // The entry was moved into the list, so it is read from there. The position is noted only for
    // an unlocked hub; otherwise mCurrentTier and mCurrentEntry stay at -1.
    if (entry.hubs.back().key == currentKey && (entry.hubs.back().flags & kMapHubUnlocked) != 0) {
        command.mCurrentTier = tierIndex;
        command.mCurrentEntry = int(entry.hubs.size()) - 1;
    }
}

} // namespace

bool GetMapHubs::Execute() {
    mTiers.clear();
    mCurrentTier = mCurrentEntry = -1;
    GKelmorathGame* game = Game();
    if (game == nullptr) return false;
    GHub* current = game->GetCurrentHub();
    mCurrentHub = current != nullptr ? current->GetCollectionKey() : 0;
    struct TierSpec {
        uint32_t key;
        int index;
        uint32_t lead;
        bool first, second;
    };
    std::vector<TierSpec> specs;
    // The short list has five tiers and puts the custom slots first; the full one has eleven.
    // Order matters, because MapWalk carries the next-hub decision from one tier to the next.
    if (!mAllTiers) {
        GHub* custom0 = game->GetCustomHub(0);
        specs = {{kCustomTier, 1, custom0 != nullptr ? custom0->GetCollectionKey() : 0, false, false},
                 {0x4A65E953, 2, 0x8FEB3CC6, false, false},
                 {0x795EF560, 3, 0x136F07A2, false, false},
                 {0xA12D4B29, 4, 0xB3F02D70, false, false},
                 {0xF4D7C0E9, 5, 0x92407122, false, false}};
    } else {
        specs = {{0x446F3129, 1, 0x055DB9CA, false, false},     {0xC48E4F03, 2, 0xEAF49F10, true, false},
                 {0xDE21C019, 3, 0x1F9525AD, false, false},     {0xE74EA27B, 4, 0xD9CEC79D, true, false},
                 {0xF4BBD847, 5, 0x25ACC392, false, false},     {0x710DC39F, 6, 0x5DD504CF, true, false},
                 {0x053833F3, 7, 0x2C7020C7, false, true},      {0x269AD4A7, 8, 0xE316A4B0, false, true},
                 {0x7CE41326, 9, 0x123151CB, false, true},      {0xB770D315, 10, 0x30FC4B03, false, true},
                 {0xF76227D9, 11, kFirstShowdown, false, false}};
    }
    const GHub* first = game->FindHub(kFirstShowdown);
    const bool firstBeaten = first != nullptr && (CareerWon(*first) || CareerDominated(*first));
    MapWalk walk;
    for (const TierSpec& spec : specs) {
        MapTierEntry entry;
        entry.tierKey = spec.key;
        entry.index = spec.index;
        entry.leadHub = spec.lead;
        entry.firstFlag = spec.first;
        entry.secondFlag = spec.second;
        // The last tier's lead moves from the first showdown to the second once the first is
        // beaten, so that the next mark can go to the showdown that is then on the map.
        if (spec.key == 0xF76227D9 && firstBeaten) entry.leadHub = kSecondShowdown;
        const GTier* tier = game->FindTier(spec.key);
        if (tier != nullptr) {
            entry.words[0] = tier->GetHubWonCount();
            entry.words[1] = tier->GetHubDominatedCount();
            entry.words[2] = tier->GetHubRecordCount();
            entry.words[3] = tier->GetPreviousWon();
            entry.words[4] = tier->GetPreviousDominated();
            entry.words[5] = tier->GetPreviousRecords();
            entry.attributes[0] = Read<int32_t>(tier, kTierWon);
            entry.attributes[1] = Read<int32_t>(tier, kTierDominated);
            entry.attributes[2] = Read<int32_t>(tier, kTierRecords);
        }
        if (entry.secondFlag) {
            const int discipline = spec.key == 0x053833F3   ? 2
                                   : spec.key == 0x269AD4A7 ? 4
                                   : spec.key == 0x7CE41326 ? 3
                                                            : 1;
            entry.recordCount = int32_t(game->GetTrackRecordCount(discipline));
        }
        // The tier goes into the list before its hubs are built, and added refers to the stored
        // element. A later push_back may move the elements, so the reference holds for this round
        // only.
        mTiers.push_back(std::move(entry));
        MapTierEntry& added = mTiers.back();
        const int tierIndex = int(mTiers.size()) - 1;
        if (spec.key == kCustomTier) {
            for (int slot = 0; slot < GKelmorathGame::kCustomHubs; ++slot)
                if (GHub* hub = game->GetCustomHub(slot)) {
                    BuildMapHub(*hub, added, walk, mCurrentHub, *this, tierIndex);
                    // Custom hubs are numbered from 16 by slot, so slot 2 is 18, in place of the
                    // number attribute BuildMapHub read.
                    added.hubs.back().number = 16 + slot;
                }
            continue;
        }
        if (tier == nullptr) continue;
        for (uint32_t i = 0; i < tier->GetHubCount(); ++i) {
            GHub* hub = game->FindHub(tier->GetHubKey(i));
            if (hub == nullptr) continue;
            if (!mEveryHub && !TheStartupWords.unlockAll && Read<uint8_t>(hub, kOutsideProgression) != 0)
                continue;
            if (!mEveryHub && hub->GetCollectionKey() == kFirstShowdown && firstBeaten) continue;
            if (!mEveryHub && hub->GetCollectionKey() == kSecondShowdown && !firstBeaten) continue;
            BuildMapHub(*hub, added, walk, mCurrentHub, *this, tierIndex);
        }
        // The garage is an entry with no hub assigned to it; GetNewlyUnlockedHubs skips entries
        // whose hub is null.
        if (mAllTiers && spec.index == 1) {
            MapHubEntry garage;
            garage.key = kGarageHub;
            garage.number = 99;
            added.hubs.push_back(garage);
        }
    }
    if (firstBeaten && mCurrentHub == kFirstShowdown) mCurrentHub = kSecondShowdown;
    return true;
}

// Results are pointers into the list mMap points to, so GetMapHubs must have run before, and
// rebuilding or changing that list can make them dangle. With mKeep the call only looks; without
// it the career's list of new hubs is consumed at the end.
bool GetNewlyUnlockedHubs::Execute() {
    mFirst.clear();
    mSecond.clear();
    mSpecial = nullptr;
    mCurrentTierEntry = nullptr;
    mHubEntry = nullptr;
    mHubTierEntry = nullptr;
    GKelmorathGame* game = Game();
    GCareer* career = GCareer::Get();
    if (game == nullptr || career == nullptr || mMap == nullptr) return false;
    GHub* current = game->GetCurrentHub();
    const GHub* first = game->FindHub(kFirstShowdown);
    // A beaten first showdown counts as no current hub; without mKeep the game is moved on to the
    // second one through id 14001.
    if (current != nullptr && current == first && (CareerWon(*first) || CareerDominated(*first))) {
        current = nullptr;
        if (!mKeep) Dal().SetInt(14001, int(kSecondShowdown), -1, -1, -1);
    }
    const std::vector<GHub*>& fresh = career->NewlyUnlockedHubs();
    const GTier* currentTier = career->GetRememberedTier();
    for (const MapTierEntry& tier : *mMap) {
        if (currentTier != nullptr && tier.tierKey == currentTier->GetCollectionKey() && !tier.firstFlag)
            mCurrentTierEntry = &tier;
        for (const MapHubEntry& hub : tier.hubs) {
            const bool isNew = std::find(fresh.begin(), fresh.end(), hub.hub) != fresh.end();
            // With mKeep every entry that has a hub passes, new or not. Entries then go by tier:
            // secondFlag outranks firstFlag, and as mSpecial holds one pointer, the last firstFlag
            // hub wins.
            if (!isNew && !mKeep) continue;
            if (!isNew && hub.hub == nullptr) continue;
            if (tier.secondFlag)
                mSecond.push_back(&hub);
            else if (tier.firstFlag)
                mSpecial = &hub;
            else
                mFirst.push_back(&hub);
        }
    }
    if (current != nullptr) {
        const bool isNew = std::find(fresh.begin(), fresh.end(), current) != fresh.end();
        for (const MapTierEntry& tier : *mMap)
            for (const MapHubEntry& hub : tier.hubs) {
                if (hub.hub != current) continue;
                const GTier* owner = current->GetTier();
                // The tier still has something left when either count is short: with 6 wins and 4
                // records required, 6 wins and 3 records still qualify. Dominated counts play no
                // part.
                const bool left =
                    owner != nullptr && (owner->GetHubWonCount() < uint32_t(tier.attributes[0]) ||
                                         owner->GetHubRecordCount() < uint32_t(tier.attributes[2]));
                if (left && (isNew || mKeep)) {
                    mHubEntry = &hub;
                    if (!tier.firstFlag && !tier.secondFlag) mHubTierEntry = &tier;
                }
            }
    }
    // Clearing the list also turns id 14028 back to 0, and a second run then finds nothing new.
    if (!mKeep) {
        career->ClearNewlyUnlockedHubs();
        career->RememberEliteTier(nullptr);
    }
    return true;
}

bool InitNewCustomMapHub::Execute() {
    GHub* hub = mEntry.hub;
    if (hub == nullptr || !hub->IsCustomHub() || !RaceDaySaved(*hub)) return false;
    const Gameplay::GHubRecord& day = *RaceDay(*hub);
    // Old play-mode bits go first, so an entry that is set up again after a change of mode does
    // not keep the earlier one.
    mEntry.flags &= ~uint32_t(kMapHubPlayModes);
    switch (day.GetPlayMode()) {
    case Gameplay::GHubRecord::PLAY_MODE_SPLIT:
        mEntry.flags |= kMapHubSplitScreen;
        break;
    case Gameplay::GHubRecord::PLAY_MODE_MULTIPLAYER:
        mEntry.flags |= kMapHubMultiplayer;
        break;
    default:
        mEntry.flags |= kMapHubPlain;
        break;
    }
    mEntry.flags &= ~uint32_t(kMapHubNext);
    mEntry.nameHash = hub->GetNameHash();
    mEntry.location = hub->GetLocationName();
    mEntry.track = day.GetTrack();
    char text[32];
    std::snprintf(text, sizeof(text), "HUB_DIFFICULTY_%d", day.GetDifficulty());
    mEntry.difficultyLabel = StringHash(text);
    mEntry.events.clear();
    for (uint32_t i = 0; i < day.GetNumEvents() && i < Gameplay::GHubRecord::kMaxEvents; ++i) {
        const Gameplay::GHubEvent& event = day.GetEvent(int(i));
        // Empty places in the race day are skipped, so a line's position in events need not equal
        // its event index.
        if (event.raceKey == 0) continue;
        DALHubCommands::MapHubEventLine line = EventLine(event.raceKey, event.laps, event.lapRule);
        mEntry.events.push_back(line);
    }
    return true;
}

// The entry is changed before the deletion is tried, so its events and play-mode flags are gone
// even when the hub is not in a custom slot and the call returns false.
bool DeleteCustomMapHub::Execute() {
    mEntry.events.clear();
    mEntry.flags &= ~uint32_t(kMapHubPlayModes);
    mEntry.flags |= kMapHubNext;
    GKelmorathGame* game = Game();
    const int slot = game != nullptr && mEntry.hub != nullptr ? game->GetCustomHubSlot(mEntry.hub) : -1;
    if (mEntry.hub != nullptr) mEntry.nameHash = mEntry.hub->GetNameHash();
    if (slot < 0 || slot >= GKelmorathGame::kCustomHubs) return false;
    DALRaceDayCommands::DeleteRaceDay remove(slot);
    return remove.Execute();
}

} // namespace DALHubCommands

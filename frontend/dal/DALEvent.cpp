/*
 * Answers the front end's questions about a race event, with GetFloat, GetInt and GetString
 * choosing the value by id. Many ids turn selector a into a race through EventRaceOf, but others
 * take a collection key, an event index, a mode id or a race type, so the meaning of a depends on
 * the id. Values are fetched at the moment of the call; the one piece of state kept here is
 * gTwoPlayerFlag. SetInt also passes that choice to the hub layer, whose player count is what
 * later reads use. GetEventScoresRecordsInfo weighs the player's score against the event's target
 * to pick the record to show.
 */
#include "frontend/dal/DALEvent.h"

#include "attrib/Database.h"
#include "core/Hash.h"
#include "core/Random.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALServices.h"
#include "game/flow/GameMode.h"
#include "game/recorder/Joylog.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GEvent.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GameplayClass.h"
#include "gameplay/RaceProgressTable.h"
#include "gameplay/ShadowCarRecords.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const DALSubLayerRegistration gRegistration(
    DALEvent::kSubLayerIndex, []() -> DALInterface* { return new (std::nothrow) DALEvent; },
    DALSubLayerRegistration::kDefault);

// Written by SetInt 3035 and read back through GetTwoPlayerFlag. GetInt 3035 does not look at it:
// that read goes to the hub layer's player count, so the two can differ, for instance while a
// custom hub sets its own play mode.
bool gTwoPlayerFlag = false;

constexpr uint32_t kFirstEventHash = 0x3CE120C5; // "sf.1.1"
constexpr uint32_t kRecordLabel = 0x44885A91;
constexpr uint32_t kNoLabel = 0x881F8EFA;
constexpr uint32_t kRecordHolderText = 0xBEAB64C5;
constexpr const char* kPreviews[10] = {"PREVIEW_853950415",  "PREVIEW_3383941398", "PREVIEW_3437449292",
                                       "PREVIEW_3488923179", "PREVIEW_3045352211", "PREVIEW_3902544830",
                                       "PREVIEW_221826545",  "PREVIEW_4039593830", "PREVIEW_156508365",
                                       "PREVIEW_494267789"};

int Dal(DALDataId id, int a = -1) {
    int v = 0;
    DALManager::Get().GetInt(id, &v, a, -1, -1);
    return v;
}

bool DalAnswers(DALDataId id, int& v, int a = -1) {
    return DALManager::Get().GetInt(id, &v, a, -1, -1);
}

// A race status without race parameters counts as no live race, which is why callers use
// GetRaceParameters() on the result with no further null check.
GRaceStatus* LiveRace() {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr && race->GetRaceParameters() != nullptr ? race : nullptr;
}

GRaceParameters* CurrentRace() {
    return EventRaceOf(-1);
}

// Takes a collection key, whereas EventRaceOf takes an event-ID hash; the two are not
// interchangeable. The cast restores the unsigned key from the int the id interface carries.
GRaceParameters* RaceOfKey(int a) {
    GRaceDatabase* db = GRaceDatabase::Get();
    return db != nullptr ? db->FindRace(uint32_t(a)) : nullptr;
}

GHub* CurrentHub() {
    GKelmorathGame* game = GKelmorathGame::Get();
    return game != nullptr ? game->GetCurrentHub() : nullptr;
}

bool PlayModeIs(int mode, int other = -2) {
    int play = 0;
    if (GRaceStatus* live = LiveRace())
        play = live->GetPlayMode();
    else if (GRaceDatabase* db = GRaceDatabase::Get())
        play = db->GetEventPlayMode();
    return play == mode || play == other;
}

bool TwoPlayers() {
    return Dal(14026) > 1;
}

bool Online() {
    return IsOnlineGameMode();
}

bool HubSays(DALDataId id) {
    int v = 0;
    return DalAnswers(id, v) && v == 1;
}

// The localised text of a key, cut to size.
bool CopyLocalised(char* buffer, int size, uint32_t key) {
    return DALCopyText(buffer, size, key);
}

int DisciplineLabel(int discipline, uint32_t& key) {
    switch (discipline) {
    case 1:
        key = 0xAAACD81D;
        return 1;
    case 2:
        key = 0x00119144;
        return 1;
    case 3:
        key = 0xAAAB31E9;
        return 1;
    case 4:
        key = 0x011FD6DC;
        return 1;
    default:
        return 0;
    }
}

// Types 15, 22, 32, negative ones and those above 36 have no label and leave key as it was. The
// ranges reach past 31, the last type that has a mode id, so a type can have a label and still map
// to mode 0.
bool RaceTypeLabel(int type, uint32_t& key) {
    if (type >= 0 && type <= 2)
        key = 0xA1514F57;
    else if (type >= 3 && type <= 5)
        key = 0xC712D367;
    else if (type >= 6 && type <= 7)
        key = 0x55A65B16;
    else if (type == 8)
        key = 0xFD2785A2;
    else if (type >= 9 && type <= 11)
        key = 0xCC900978;
    else if (type >= 12 && type <= 14)
        key = 0x08523836;
    else if (type >= 16 && type <= 18)
        key = 0xE184F521;
    else if (type >= 19 && type <= 21)
        key = 0xC4285663;
    else if (type >= 23 && type <= 31)
        key = 0x704AC2B8;
    else if (type >= 33 && type <= 35)
        key = 0x6A6F5EC2;
    else if (type == 36)
        key = 0x96C7CF1D;
    else
        return false;
    return true;
}

// The gameplay name of a collection (its layout's name), null without one.
const char* CollectionName(uint32_t key) {
    const GameplayLayout* layout = GameplayLayoutOf(Attrib::FindCollection(kGameplayClassKey, key));
    return layout != nullptr ? layout->name : nullptr;
}

} // namespace

// Types 15 and 22 are gaps, so the blocks have their own offsets, and the last two swap places:
// 23-25 give 32-34, 26-28 give 38-40 and 29-31 give 35-37. Type 16 gives 26 and type 29 gives 35.
int RaceTypeToModeId(int t) {
    if (t >= 0 && t <= 14) return 11 + t;
    if (t >= 16 && t <= 21) return 26 + (t - 16);
    if (t >= 23 && t <= 25) return 32 + (t - 23);
    if (t >= 26 && t <= 28) return 38 + (t - 26);
    if (t >= 29 && t <= 31) return 35 + (t - 29);
    return 0;
}

// Searches the forward mapping rather than keeping a second table, so a change to RaceTypeToModeId
// carries over here. The id != 0 test is needed because types 15 and 22 map to 0; without it, 0
// would come back as type 15 instead of -1.
int ModeIdToRaceType(int id) {
    for (int t = 0; t < 32; ++t)
        if (RaceTypeToModeId(t) == id && id != 0) return t;
    return -1;
}

// Race modes and disciplines number the same things differently: 1 and 3 agree, but mode 2 is
// discipline 4 and mode 4 is discipline 2. Passing a race mode where a discipline is expected
// therefore swaps drift and speed.
int RaceTypeToDiscipline(int type) {
    switch (RaceTypeToRaceMode(type)) {
    case 1:
        return 1;
    case 2:
        return 4;
    case 3:
        return 3;
    case 4:
        return 2;
    default:
        return 0;
    }
}

int RaceTypeToEventKind(int type) {
    const int kind = RaceTypeToRaceKind(type);
    if (kind == -1) return -1;
    return kind >= 1 && kind <= 10 ? kind : 0;
}

// The database may be missing here, since this function can also be called without the layer's
// availability check. Because -1 selects the current race, an event-ID hash of 0xFFFFFFFF could
// not be looked up this way.
GRaceParameters* EventRaceOf(int a) {
    GRaceDatabase* db = GRaceDatabase::Get();
    if (a == -1) {
        if (GRaceStatus* live = LiveRace()) return live->GetRaceParameters();
        return db != nullptr ? db->GetEventRace() : nullptr;
    }
    return db != nullptr ? db->FindRaceByEventIDHash(uint32_t(a)) : nullptr;
}

bool DALEvent::GetTwoPlayerFlag() {
    return gTwoPlayerFlag;
}

// The getters and setters below test this before they touch the database, which lets them use
// GRaceDatabase::Get() afterwards without testing it again.
bool DALEvent::IsAvailable(DALDataId, int, int, int) {
    return GRaceDatabase::Get() != nullptr;
}

bool DALEvent::GetFloat(DALDataId id, float* out, int a, int b, int c) {
    if (out == nullptr || !IsAvailable(id, a, b, c)) return false;
    if (id == 3005) return false; // no loaded profile record is offered to this layer
    if (id == 3003) return false;
    if (id < 3000 || id > 3004) return false;
    GRaceParameters* race = EventRaceOf(a);
    // Id 3002 writes its 0 before the race is checked, so a failed lookup still leaves a defined
    // value; the other ids leave out untouched on failure.
    if (id == 3002) *out = 0.0f;
    if (race == nullptr) return false;
    switch (id) {
    // The length is held in metres and goes out as it is when the display-units option is 1,
    // otherwise in feet: 1000 becomes 3280.8. Id 3001 gives the unconverted length whatever the
    // option says.
    case 3000: {
        const float length = race->GetRaceLength();
        *out = Dal(5052) == 1 ? length : length * 3.2808f;
        return true;
    }
    case 3001:
        *out = race->GetRaceLength();
        return true;
    case 3002:
        *out = race->GetFloatAttribD8BAA07B();
        return true;
    case 3004:
        *out = race->GetTimeLimit();
        return true;
    default:
        return false;
    }
}

// Works in two stages. The first switch holds ids that need no race or find one in their own way;
// the rest fall through to the lookup by EventRaceOf(a) and the second switch, where race is known
// to be non-null. An id whose a is neither an event-ID hash nor -1 belongs in the first switch.
bool DALEvent::GetInt(DALDataId id, int* out, int a, int b, int c) {
    if (out == nullptr || !IsAvailable(id, a, b, c)) return false;
    GRaceDatabase* db = GRaceDatabase::Get();
    switch (id) {
    // Live race only.
    case 3008:
    case 3009:
    case 3010:
    case 3011: {
        GRaceStatus* live = LiveRace();
        if (live == nullptr) return false;
        if (id == 3008) {
            *out = live->IsRaceTypeIn(23, 31) ? 1 : 4;
        } else if (id == 3009) {
            *out = live->GetRacerCount();
        } else if (id == 3010) {
            const GRacerInfo* racer = live->GetRacerInfoByIndex(a);
            if (racer == nullptr) return false;
            int n = 0;
            for (int i = 0; i < live->GetRacerCount(); ++i)
                if (live->Slot(i).group == racer->group) ++n;
            *out = n;
        } else {
            // Id 1062 is asked with the racer's index plus 2, so racer 0 is selector 2. A racer
            // for whom it gives no answer counts as unfinished.
            int n = 0;
            for (int i = 0; i < live->GetRacerCount(); ++i) {
                int finished = 0;
                if (DalAnswers(1062, finished, i + 2) && finished != 0) ++n;
            }
            *out = n;
        }
        return true;
    }
    case 3012: {
        GEvent* event = GEvent::Get();
        if (Joylog::IsReplaying() || event == nullptr) return false;
        *out = event->GetHeat() < 0 ? 0 : event->GetHeat();
        return true;
    }
    case 3015:
        *out = PlayModeIs(3) ? 1 : 0;
        return true;
    case 3016:
        *out = PlayModeIs(0, 2) ? 1 : 0;
        return true;
    case 3017:
        if (a != 0) *out = db->IsRaceAvailable(uint32_t(a), 0) ? 0 : 1;
        return false;
    case 3024: {
        GRaceParameters* race = RaceOfKey(a);
        if (race == nullptr) return false;
        *out = int(race->GetEventIDHash());
        return true;
    }
    case 3025: {
        if (Online()) return DalAnswers(12007, *out);
        *out = HubSays(14021) && Dal(17014) != 1 ? 0 : 1;
        return true;
    }
    case 3027: {
        GRaceStatus* live = LiveRace();
        *out = live != nullptr && live->GetRaceParameters()->IsFlag8CB01ABF() ? 1 : 0;
        return true;
    }
    case 3028:
        if (a <= 0 && CurrentRace() == nullptr) {
            *out = 0;
            return false;
        }
        *out = 1;
        return true;
    case 3029: {
        GRaceParameters* race = CurrentRace();
        if (race == nullptr || race->GetEventIDHash() != kFirstEventHash) return false;
        *out = 1;
        return true;
    }
    case 3030: {
        RaceProgressRecord* record = db->Progress().FindOrAdd(uint32_t(a));
        if (record == nullptr) return false;
        *out = (record->flags & kProgressNew) != 0 ? 1 : 0;
        return true;
    }
    case 3031: {
        GRaceParameters* race = a != -1 ? db->FindRaceByEventIDHash(uint32_t(a)) : nullptr;
        if (race == nullptr) return false;
        *out = race->GetNumberAttrib();
        return true;
    }
    case 3032: {
        GRaceParameters* race = RaceOfKey(a);
        if (race == nullptr) return false;
        *out = race->GetNumberAttrib();
        return true;
    }
    case 3033:
        *out = Online() || HubSays(14021) || HubSays(14023) || HubSays(14024) ? 0 : 1;
        return true;
    case 3034: {
        int practice = 0;
        // Starts from the four conditions of id 3033 and adds a flagged live race (3027), practice
        // mode and a replay. The nested GetInt call asks with -1, the current race, whatever a was
        // passed.
        const bool blocked = Online() || HubSays(14021) || HubSays(14023) || HubSays(14024) ||
                             Dal(3027) == 1 || (GetInt(3050, &practice, -1, -1, -1) && practice == 1) ||
                             Joylog::IsReplaying();
        *out = blocked ? 0 : 1;
        return true;
    }
    case 3035:
        *out = TwoPlayers() ? 1 : 0;
        return true;
    case 3036:
        *out = Online() ? 1 : 0;
        return true;
    case 3037:
        *out = TwoPlayers() || Online() ? 1 : 0;
        return true;
    case 3038:
        *out = 1;
        return true;
    case 3039:
        *out = 0x00119144;
        return false;
    case 3041:
        *out = TwoPlayers() || Online() ? 0 : 1;
        return true;
    case 3042:
        *out = CurrentRace() == nullptr || EventRaceOf(a) != nullptr ? 1 : 0;
        return true;
    case 3044:
        *out = CurrentRace() == nullptr ? 1 : 0;
        return true;
    case 3045: {
        ShadowCarRecords* records = ShadowCarRecords::Get();
        if (records == nullptr) return false;
        *out = records->HasUsableCurrent() ? 1 : 0;
        return true;
    }
    case 3050: {
        if (GHub* hub = CurrentHub()) {
            *out = hub->IsPracticeMode() ? 1 : 0;
            return true;
        }
        GRaceParameters* race = EventRaceOf(a);
        if (race == nullptr) return false;
        *out = race->IsPracticeMode() ? 1 : 0;
        return true;
    }
    // Draws again on every read, so a screen that wants a steady image has to keep the first
    // answer.
    case 3052:
        *out = int(FEHashFormat(kPreviews[RandomInt(10)]));
        return true;
    case 3053: {
        GHub* hub = CurrentHub();
        if (hub == nullptr) return false;
        if (hub->IsCustomHub()) {
            Gameplay::GHubRecord record;
            hub->GetHubRecord(record);
            // Selector a is an event index here. The sign is tested before the unsigned casts, and
            // both the stored event count and the array's capacity bound it, so a count larger
            // than the array cannot lead past its end.
            if (a < 0 || uint32_t(a) >= record.GetNumEvents() ||
                uint32_t(a) >= Gameplay::GHubRecord::kMaxEvents)
                return false;
            *out = record.GetEvent(a).laps;
            return true;
        }
        int key = 0;
        if (!DalAnswers(14007, key, a)) return false;
        GRaceParameters* race = RaceOfKey(key);
        if (race == nullptr) return false;
        const int discipline = RaceTypeToDiscipline(race->GetRaceType());
        if (discipline == 1 || discipline == 4) {
            *out = race->GetNumLaps();
            return true;
        }
        if (discipline == 2 || discipline == 3) {
            *out = race->GetIntAttribCC46590B();
            return true;
        }
        return false;
    }
    case 3054: {
        GHub* hub = CurrentHub();
        int key = 0;
        if (hub == nullptr || !DalAnswers(14007, key, a)) return false;
        *out = hub->FindRecordEntry(uint32_t(key)) != nullptr ? 1 : 0;
        return true;
    }
    case 3055:
    case 3056: {
        RaceProgressRecord* record = db->Progress().FindOrAdd(uint32_t(a));
        if (record == nullptr) return false;
        *out = int(record->bestEventScore);
        return true;
    }
    case 3059: {
        // Selector a is a mode id: 29 goes back to race type 19 before the discipline is worked
        // out. An unknown mode writes 0 and returns false.
        const int type = ModeIdToRaceType(a);
        *out = type >= 0 ? RaceTypeToDiscipline(type) : 0;
        return type >= 0;
    }
    case 3060: {
        uint32_t key = 0;
        if (!RaceTypeLabel(a, key)) {
            *out = 0;
            return false;
        }
        *out = int(key);
        return true;
    }
    default:
        break;
    }

    // The race of the call.
    GRaceParameters* race = EventRaceOf(a);
    if (race == nullptr) return false;
    switch (id) {
    case 3006:
        *out = race->GetNumLaps();
        return true;
    case 3007:
        *out = race->GetIntAttribCC46590B();
        return true;
    case 3013:
        *out = RaceTypeToModeId(race->GetRaceType());
        return true;
    case 3014:
        *out = RaceTypeToEventKind(race->GetRaceType());
        return true;
    case 3018:
        if (a != -1) return false;
        *out = race->IsFlag1C650104() ? 1 : 0;
        return true;
    case 3019:
        *out = race->GetTimeLimit() > 0.0f ? 1 : 0;
        return true;
    case 3021:
        *out = race->IsFlag6A9A6F5B() ? 1 : 0;
        return true;
    case 3023:
        *out = int(race->GetEventIDHash());
        return true;
    case 3026:
    case 3046:
        *out = 0;
        return true;
    case 3040:
        *out = 1;
        return true;
    case 3043:
        *out = race->IsFlag0E47FE63() || race->IsFlag3918E889() ? 1 : 0;
        // The name keys come from the race number padded to three digits: number 7 gives the hash
        // of RACE_NAME_007, and the next two ids append _LC or _SHORT.
        return true;
    case 3047:
        *out = int(FEHashFormat("RACE_NAME_%03d", race->GetNumberAttrib()));
        return true;
    case 3048:
        *out = int(FEHashFormat("RACE_NAME_%03d_LC", race->GetNumberAttrib()));
        return true;
    case 3049:
        *out = int(FEHashFormat("RACE_NAME_%03d_SHORT", race->GetNumberAttrib()));
        return true;
    case 3051:
        *out = int(FEHashFormat("PREVIEW_%u", unsigned(race->GetTrackLayoutKey())));
        return true;
    case 3057:
        *out = RaceTypeToDiscipline(race->GetRaceType());
        return true;
    case 3058: {
        uint32_t key = 0;
        if (!DisciplineLabel(RaceTypeToDiscipline(race->GetRaceType()), key)) return false;
        *out = int(key);
        return true;
    }
    default:
        return false;
    }
}

bool DALEvent::SetInt(DALDataId id, int value, int a, int b, int c) {
    if (!IsAvailable(id, a, b, c)) return false;
    switch (id) {
    case 3030:
        // Only a write of 0 is accepted, which acknowledges the event as seen; nothing can be
        // marked new from here.
        if (value != 0) return false;
        GRaceDatabase::Get()->Progress().AcknowledgeNew(uint32_t(a));
        return true;
    case 3035:
        // Stores the choice here and forwards it to the hub layer's 14024, where 14026 can pick it
        // up. Any value above 0 is stored as 1, and the result of the forwarded call is not passed
        // back.
        gTwoPlayerFlag = value > 0;
        DALManager::Get().SetInt(14024, gTwoPlayerFlag ? 1 : 0, -1, -1, -1);
        return true;
    default:
        return false;
    }
}

bool DALEvent::GetString(DALDataId id, char* buffer, int size, int a, int b, int c) {
    if (buffer == nullptr || size <= 0 || !IsAvailable(id, a, b, c)) return false;
    switch (id) {
    case 3062: {
        GRaceParameters* race = EventRaceOf(a);
        return race != nullptr && DALCopyString(buffer, size, race->GetEventID());
    }
    case 3063: {
        int career = 0;
        if (!GetInt(3015, &career, -1, -1, -1) || EventRaceOf(a) == nullptr) return false;
        buffer[0] = '\0';
        return true;
    }
    case 3065: {
        GRaceParameters* race = EventRaceOf(a);
        return race != nullptr &&
               CopyLocalised(buffer, size, FEHashFormat("RACE_NAME_%03d", race->GetNumberAttrib()));
    }
    case 3066: {
        // Goes through the event-ID hash to the track layout's collection name and keeps the part
        // after the last slash: a name ending in /loop_a would give MM_LAYOUT_LOOP_A. A name that
        // ends in a slash leaves nothing to append and gives no answer.
        int hash = 0;
        if (!GetInt(3023, &hash, a, -1, -1)) return false;
        GRaceParameters* race = GRaceDatabase::Get()->FindRaceByEventIDHash(uint32_t(hash));
        const char* name = race != nullptr ? CollectionName(race->GetTrackLayoutKey()) : nullptr;
        if (name == nullptr) return false;
        const char* last = std::strrchr(name, '/');
        last = last != nullptr ? last + 1 : name;
        if (*last == '\0') return false;
        char text[256];
        std::snprintf(text, sizeof(text), "MM_LAYOUT_%s", last);
        for (char* p = text; *p != '\0'; ++p)
            *p = char(std::toupper(static_cast<unsigned char>(*p)));
        return DALCopyString(buffer, size, text);
    }
    case 3067: {
        GRaceParameters* race = EventRaceOf(a);
        const int index =
            race != nullptr ? GRaceDatabase::Get()->GetTrackConfigNumber(race->GetTrackLayoutKey()) : -1;
        if (index < 0) {
            buffer[0] = '\0';
            return false;
        }
        return CopyLocalised(buffer, size, FEHashFormat("TRACK_CONFIG_%03d", index));
    }
    case 3068: {
        GRaceParameters* race = EventRaceOf(a);
        if (race == nullptr) return false;
        char text[32];
        std::snprintf(text, sizeof(text), "MINIMAP_%u", unsigned(race->GetTrackLayoutKey()));
        return DALCopyString(buffer, size, text);
    }
    default:
        return false;
    }
}

namespace DALEventCommands {

// Fills the record line for one event and returns whether the hub has a record entry for it. A
// false return has two meanings: without a hub or race nothing is written, while a missing entry
// still leaves the scores and labels filled in. mHubEntry is a borrowed pointer to the hub's
// entry, so it must not outlive that entry.
bool GetEventScoresRecordsInfo::Execute() {
    GKelmorathGame* game = GKelmorathGame::Get();
    GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
    GRaceDatabase* db = GRaceDatabase::Get();
    GRaceParameters* race = db != nullptr ? db->FindRace(mRaceKey) : nullptr;
    if (hub == nullptr || race == nullptr) return false;
    const uint32_t hash = race->GetEventIDHash();
    int d = 0;
    DALManager::Get().GetInt(3055, &d, int(hash), -1, -1);
    if (hub->IsCustomHub()) {
        mRecordValue = d;
        mRecordLabel = kRecordLabel;
        mTargetValue = 0;
        mTargetLabel = kNoLabel;
    } else {
        const float target = race->GetFloatAttrib8AF21A27();
        const int c = TruncateToInt(target);
        mTargetValue = c;
        mTargetLabel = kNoLabel;
        const Attrib::Instance layout(kGameplayClassKey, race->GetTrackLayoutKey());
        if (const char* text = GameplayAttrib::ReadText(&layout, kRecordHolderText)) {
            const uint32_t label = StringHash(text);
            if (DALTextsService::Get().HasText(label)) mTargetLabel = label;
        }
        // The player's score becomes the record when there is no target or it is reached: target
        // 5000 with a score of 5000 shows the player's, a score of 4999 shows 5000 under the
        // target's label.
        if (c == 0 || d >= c) {
            mRecordValue = d;
            mRecordLabel = kRecordLabel;
        } else {
            mRecordValue = c;
            mRecordLabel = mTargetLabel;
        }
    }
    mPlayerValue = d;
    mHubEntry = hub->FindRecordEntry(hash);
    mFound = mHubEntry != nullptr;
    mHubValue = mHubEntry != nullptr ? *mHubEntry : 0;
    return mFound;
}

} // namespace DALEventCommands

// The race-day data comes from screens with selectors of any value and from
// saves and other players as whole records. The input runs calls on the
// race-day ids (get, set, add, the name), the race-day commands and loads of
// saved custom race days against a career of two tracks and five custom
// hubs. Every call must stay inside its tables; a get that answers false
// leaves its output as it was; a name never reaches past its room; a load of
// more than five race days or with a slot above 4 is refused, and after any
// load every custom slot holds a record its full check accepts or an empty
// race day.
//
// Input: records, each a kind byte and its fields:
//   kind % 4 == 0: an id call {which, id, a, b, value (4 bytes)}
//   kind % 4 == 1: a command {which, slot, value (4 bytes), value (4 bytes)}
//   kind % 4 == 2: a load {count, counter (4 bytes)} and per race day
//                  {slot (4 bytes), source, then 208 record bytes, or a
//                  byte offset and a byte to put into a saved slot's copy}
//   kind % 4 == 3: the name {length, then its characters}
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOptions.h"
#include "frontend/dal/DALRaceDay.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/dal/tests/DALRaceDayData.h"
#include "fuzz/InputReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

using Gameplay::GHubRecord;
using namespace DALRaceDayCommands;

static_assert(std::is_trivially_copyable_v<GHubRecord> && sizeof(GHubRecord) == GHubRecord::kSize);

[[noreturn]] void Fail(const char* what, int value) {
    std::fprintf(stderr, "race_day_dal: %s (%d)\n", what, value);
    std::abort();
}

// The word saved race days are named with: longer than a name's room, so
// that every saved name is cut.
class LongWord final : public DALTexts {
public:
    const char* GetText(uint32_t) override { return "A race day word longer than a name"; }
    bool HasText(uint32_t) override { return true; }
    int32_t GetCurrentLanguage() override { return 0; }
    bool FormatNumbers(char* out, int size, uint32_t, const int32_t*, int) override {
        if (out != nullptr && size > 0) out[0] = '\0';
        return false;
    }
    int Format(char* out, int size, const char* format, const DALFormatArg*, int) override {
        if (out == nullptr || size <= 0) return 0;
        std::snprintf(out, size_t(size), "%s", format != nullptr ? format : "");
        return int(std::strlen(out));
    }
};

// Tracks and races mostly from the career, sometimes any word.
uint32_t Track(uint32_t v) {
    const uint32_t tracks[] = {DALTest::kTrackA, DALTest::kTrackB, 0, DALTest::kLayoutA1};
    return (v & 0x10) ? v : tracks[v & 3];
}
uint32_t RaceKey(uint32_t v) {
    const uint32_t races[] = {DALTest::kCircuitA1, DALTest::kCircuitA2,   DALTest::kCircuitA1b,
                              DALTest::kOneOnOne,  DALTest::kWheelie,     DALTest::kDragA1,
                              DALTest::kSpeedB1,   DALTest::kExcludedRace};
    return (v & 0x100) ? v : races[v & 7];
}

GHubRecord SlotRecord(int slot) {
    GHubRecord r;
    if (GKelmorathGame* game = GKelmorathGame::Get())
        if (GHub* hub = game->GetCustomHub(slot)) hub->GetHubRecord(r);
    return r;
}

bool Terminated(const char* text, size_t room) {
    return std::memchr(text, '\0', room) != nullptr;
}

void CheckRecordTexts(const GHubRecord& r, int where) {
    if (!Terminated(r.GetRaceName(), GHubRecord::kRaceNameSize))
        Fail("a race-day name is not terminated", where);
    if (!Terminated(r.GetGUID(), GHubRecord::kGUIDSize)) Fail("a race-day GUID is not terminated", where);
}

// A loaded slot holds an accepted record or an empty race day.
void CheckLoadedSlots() {
    GHubRecord empty;
    empty.SetLoaded(true);
    uint8_t emptyBytes[GHubRecord::kSize];
    empty.ToBytes(emptyBytes);
    for (int slot = 0; slot < kSlots; ++slot) {
        GHubRecord r = SlotRecord(slot);
        CheckRecordTexts(r, slot);
        if (!r.IsLoaded() || r.Validate(false)) continue;
        uint8_t bytes[GHubRecord::kSize];
        r.ToBytes(bytes);
        if (std::memcmp(bytes, emptyBytes, sizeof(bytes)) != 0)
            Fail("a load kept a record its check refuses", slot);
    }
}

void RunIdCall(InputReader& in) {
    DALManager& dal = DALManager::Get();
    const uint8_t which = in.Byte();
    const int id = 17000 + in.Byte() % 22; // one past the last id too
    const int a = int(int8_t(in.Byte())), b = int(int8_t(in.Byte()));
    const uint32_t value = in.Word();
    // Wide selectors too: bit 7 of which takes a from the value.
    const int wideA = (which & 0x80) ? int(value) : a;
    switch (which % 5) {
    case 0: {
        int out = 0x5EED;
        if (!dal.GetInt(id, &out, wideA, b, -1) && out != 0x5EED) Fail("a get wrote and answered false", id);
        break;
    }
    case 1:
        dal.SetInt(id, int(value), wideA, b, -1);
        break;
    case 2:
        dal.AddInt(id, int(value), wideA, b, -1);
        break;
    case 3: {
        // The event slot's race and laps, as the settings screen sets them.
        dal.SetInt(17013, int(value >> 16) % 12 - 2, int(RaceKey(value)), b, -1);
        break;
    }
    default: {
        char buffer[64];
        std::memset(buffer, 0xAA, sizeof(buffer));
        const int size = int(value % 48);
        dal.GetString(id, buffer, size, wideA, b, -1);
        for (int i = size; i < int(sizeof(buffer)); ++i)
            if (uint8_t(buffer[i]) != 0xAA) Fail("a text reached past its size", id);
        break;
    }
    }
    if (UserProfile* profile = GetUserProfile(0)) CheckRecordTexts(profile->mActiveRaceDay, -1);
}

void RunCommand(InputReader& in) {
    const uint8_t which = in.Byte();
    const int slot = int(int8_t(in.Byte()));
    const uint32_t v = in.Word(), w = in.Word();
    switch (which % 17) {
    case 0: {
        FindAllSavedSlots all{int(int8_t(v))};
        all.Execute();
        if (all.mCount < 0 || all.mCount > kSlots) Fail("saved slots counted outside 0-5", all.mCount);
        for (int i = 0; i < all.mCount; ++i)
            if (all.mSlots[i] < 0 || all.mSlots[i] >= kSlots) Fail("a saved slot outside 0-4", all.mSlots[i]);
        break;
    }
    case 1:
        FindFirstSavedRaceDay().Execute();
        break;
    case 2:
        FindEmptyRaceDay().Execute();
        break;
    case 3:
        DeleteRaceDay(slot).Execute();
        break;
    case 4:
        AddCarsToCustomChallengeRaceDay(slot).Execute();
        break;
    case 5:
        SaveActiveRaceDay(slot).Execute();
        break;
    case 6: {
        GetSharedRaceDaySaveName name(slot);
        name.Execute();
        if (!Terminated(name.mName, sizeof(name.mName))) Fail("a save name is not terminated", slot);
        break;
    }
    case 7:
        CancelSaveForActiveRaceDay(slot).Execute();
        break;
    case 8: {
        // A GUID text of up to 31 characters from the words, unterminated
        // within the record's room.
        char guid[32];
        for (int i = 0; i < 31; ++i)
            guid[i] = char('0' + (((v >> (i % 32)) ^ w) & 0x0F));
        guid[int(w % 32)] = '\0';
        guid[31] = '\0';
        const uint32_t hubKey = (v & 1) != 0 && GKelmorathGame::Get() != nullptr
                                    ? GKelmorathGame::Get()->GetCustomHubKey(slot)
                                    : 0;
        DoesUserHaveCustomHub(hubKey, (v & 2) != 0 ? guid : nullptr).Execute();
        break;
    }
    case 9: {
        GetRaceDaySavesOptionsForShareScreen options;
        options.Execute();
        for (const Option& o : options.mOptions)
            if (!Terminated(o.text, sizeof(o.text))) Fail("an option text is not terminated", o.value);
        break;
    }
    case 10: {
        Selections s;
        s.difficulty = int(int8_t(v));
        s.challenge = (v & 0x100) != 0;
        s.repairMarkers = int(int8_t(v >> 16));
        s.playMode = (v >> 9) & 3;
        s.track = Track(w);
        s.eventCount = int(int8_t(w >> 8));
        for (int i = 0; i < int(GHubRecord::kMaxEvents); ++i)
            s.events[i] = {RaceKey(w >> (i * 3)), int((v >> i) & 7), 0};
        CreateActiveRaceDay(s, slot).Execute();
        break;
    }
    case 11:
        DefaultRaceDaySettings(int(int8_t(v))).Execute();
        break;
    case 12:
        GetRaceDaySettingsScreenData().Execute();
        GetRaceDaySettingsScreenDataSD().Execute();
        break;
    case 13: {
        GetRaceDaySettingsScreenOptions options;
        options.Execute();
        for (const auto& list : options.mLists)
            for (const Option& o : list)
                if (!Terminated(o.text, sizeof(o.text))) Fail("an option text is not terminated", o.value);
        GetRaceDaySettingsScreenOptionsSD().Execute();
        break;
    }
    case 14: {
        GetRaceDaySlotOptionsForIndex options(slot);
        options.mPlayMode = v % 4;
        options.Execute();
        if (options.mEventCount < 0 || options.mEventCount > int(GHubRecord::kMaxEvents))
            Fail("a slot's events counted outside 0-8", options.mEventCount);
        break;
    }
    case 15:
        GetRaceDayAvailableRaces(Track(v), int(int8_t(w)), (w >> 8) % 4).Execute();
        break;
    default: {
        DALCustomHubCommands::GetAllRaces all;
        all.Execute();
        DALCustomHubCommands::GetUnlockedTracks tracks(all.mRaces);
        tracks.Execute();
        DALCustomHubCommands::GetUnlockedRaceModes modes(all.mRaces, Track(v), int(int8_t(w)));
        modes.Execute();
        DALCustomHubCommands::GetFilteredRaces races(all.mRaces, Track(v), int(int8_t(w >> 8)));
        races.Execute();
        break;
    }
    }
}

void RunLoad(InputReader& in) {
    const uint32_t count = in.Byte() % 8;
    const int32_t counter = int32_t(in.Word());
    DALCustomRaceDayEntry entries[8];
    bool badSlot = false;
    for (uint32_t i = 0; i < count; ++i) {
        entries[i].slot = in.Word() % 7;
        if (entries[i].slot > 4 && i < 5) badSlot = true;
        const uint8_t source = in.Byte();
        if ((source & 1) != 0) {
            in.Bytes(&entries[i].record, sizeof(GHubRecord));
        } else {
            // A saved slot's record with one byte changed: mostly good
            // records, so the full check is reached.
            entries[i].record = SlotRecord(int(source >> 1) % kSlots);
            const uint8_t at = in.Byte(), byte = in.Byte();
            if ((source & 2) != 0)
                reinterpret_cast<uint8_t*>(&entries[i].record)[at % GHubRecord::kSize] = byte;
        }
    }
    const bool loaded = LoadCustomRaceDays(counter, entries, count);
    if (loaded && (count > 5 || badSlot)) Fail("a load of a bad set was taken", int(count));
    if (!loaded && count <= 5 && !badSlot) Fail("a good load was refused", int(count));
    CheckLoadedSlots();
}

void RunName(InputReader& in) {
    char name[80];
    const int length = in.Byte() % 79;
    in.Bytes(name, size_t(length));
    name[length] = '\0';
    DALManager::Get().SetString(17020, name, int(sizeof(name)), -1, -1, -1);
    char back[64];
    std::memset(back, 0xAA, sizeof(back));
    DALManager::Get().GetString(17020, back, 40, -1, -1, -1);
    for (int i = 40; i < int(sizeof(back)); ++i)
        if (uint8_t(back[i]) != 0xAA) Fail("the name reached past its size", i);
    if (UserProfile* profile = GetUserProfile(0)) CheckRecordTexts(profile->mActiveRaceDay, -1);
}

struct Fixture {
    Fixture() {
        DALManager::Get().Init();
        CreateUserProfiles();
        if (!data.loaded) Fail("the career did not load", 0);
        DALTextsService::Install(&word);
    }
    void Reset() {
        UserProfile* profile = GetUserProfile(0);
        profile->~UserProfile();
        new (profile) UserProfile();
        ResetProfileOptions();
        ResetCustomRaceDays();
    }
    DALTest::RaceDayData data;
    LongWord word;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    fixture.Reset();
    InputReader in(data, size);
    for (int calls = 0; calls < 128 && !in.Done(); ++calls) {
        switch (in.Byte() % 4) {
        case 0:
            RunIdCall(in);
            break;
        case 1:
            RunCommand(in);
            break;
        case 2:
            RunLoad(in);
            break;
        default:
            RunName(in);
            break;
        }
    }
    return 0;
}

// Data-access calls come from screens and scripts with selectors of any
// value. The input chooses get, set and add calls (id, selectors, value,
// buffer size) and commands against a profile with the options' defaults, a
// live race of four racers and a car database. Every call must stay inside
// its tables; a get that answers false leaves its output as it was (except
// the ids listed below, which write their fallback with false); a text never
// reaches past its size; the car database stays one the block check accepts.
//
// Input: records of 11 bytes {kind, id low, id high, a, b, c, value (4 bytes,
// little-endian), size}.
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOptions.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "fuzz/InputReader.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <vector>

namespace {

// Ids that write their fallback and answer false.
const std::set<int> kWritesOnFalse = {1004, 1011, 1012, 1014, 1015, 1016, 1017, 1022, 1038, 1051,
                                      1052, 1056, 1058, 1066, 1071, 1072, 1081, 1083, 1084, 1091,
                                      1092, 1105, 3002, 3017, 3028, 3039, 3059, 3060, 5048, 5136,
                                      2038, 3067, 4005, 4013, 4014, 4015, 4016, 4017};

// World state behind the calls. The constructor runs once per process and sets up the managers,
// race, racers and jukebox; ResetCars runs before each input, so car changes made by one input do
// not reach the next.
struct Fixture {
    Fixture() {
        DALManager::Get().Init();
        CreateUserProfiles();
        ResetProfileOptions();
        CreateFECareer();
        database = std::make_unique<GRaceDatabase>();
        // The parameters take the record's address while it is still blank; its race type and laps
        // are filled in before the status receives them.
        race = std::make_unique<GRaceParameters>(0x5AAA0001u, &record);
        record = RaceRecord{};
        record.raceType = 4;
        record.numLaps = 3;
        GRaceStatus* status = GRaceStatus::CreateInstance();
        status->SetRaceParameters(race.get());
        // Gives each racer distinct values so that a mixed-up index shows: the first gets place 4,
        // completion 0 and points 0, the last place 1, completion 90 and points 150.
        for (int i = 0; i < 4; ++i) {
            GRacerInfo* r = status->AddRacer(nullptr);
            r->place = 4 - i;
            r->completion = float(i * 30);
            r->results.points = float(i * 50);
        }
        status->SetNumSectors(3);
        Jukebox* jukebox = GetJukebox();
        jukebox->mCount = 5;
        for (int i = 0; i < 5; ++i)
            jukebox->mEntries[i].mTrack = i;
    }
    void ResetCars() {
        FEPlayerCarDB* db = GetPlayerCarDB();
        // Rebuilds the database in the storage it already occupies, so the pointer from
        // GetPlayerCarDB stays good; the career slots are marked free and the two entries written
        // only after this.
        new (db) FEPlayerCarDB();
        for (FECarCareerRecord& c : db->mCareers)
            c.mIndex = FECarCareerRecord::kFree;
        db->mEntries[0] = {0, 0x100, 77, 0, kCarFlagStock | kCarFlagAllRaceModes, 255, 255, 0, 0};
        db->mEntries[1] = {int32_t(DALCarAttributes::kDefaultPreset),
                           0,
                           77,
                           DALCarAttributes::kDefaultPreset,
                           kCarFlagPresetKind0 | kCarFlagAllRaceModes,
                           255,
                           255,
                           0,
                           0};
        // Must follow the entry setup above, since the command works on the database just filled.
        DALVehicleCommands::CreateCustomizableCar car(0, 0);
        car.Execute();
    }
    // Declared before the race, which holds its address, so that it is destroyed after it.
    RaceRecord record{};
    std::unique_ptr<GRaceDatabase> database;
    std::unique_ptr<GRaceParameters> race;
};

// Aborting makes the fuzzer keep the input as a crash; the printed id tells which selector broke
// the rule.
[[noreturn]] void Fail(const char* what, int id) {
    std::fprintf(stderr, "dal_ids: %s (id %d)\n", what, id);
    std::abort();
}

// Handle and slot arrive unchecked, so the commands themselves must cope with negative and huge
// ones.
void RunCommand(int which, int handle, int slot, uint32_t value) {
    using namespace DALVehicleCommands;
    // Spans -1 to 4, so a value of 0 gives mode -1, a negative case for the commands that take a
    // mode.
    const int mode = int(value % 6) - 1;
    // Signed sixteenths keep the number finite: 0xFFFFFFF0 is -16 and becomes -1.0.
    const float v = float(int32_t(value)) / 16.0f;
    switch (which % 18) {
    case 0:
        GetCarTotalValue(handle, slot).Execute();
        break;
    case 1:
        GetResaleValue(handle, slot).Execute();
        break;
    case 2:
        GetBlueprintInfo(handle).Execute();
        break;
    case 3:
        SetActiveBlueprint(handle, slot).Execute();
        break;
    case 4:
        ClearBlueprint(handle, slot).Execute();
        break;
    case 5:
        SetBlueprintToStock(handle, slot).Execute();
        break;
    case 6:
        ChangeCarMode(handle, mode).Execute();
        break;
    case 7:
        CreateCustomizableCar(handle, mode).Execute();
        break;
    case 8:
        RemoveCustomizableCar(handle).Execute();
        break;
    case 9:
        // The last argument runs from -8 to 247, reaching below zero as well as far up.
        CreateSharedCar(handle, slot, int(value & 0xFF) - 8).Execute();
        break;
    case 10:
        ApplySharedBlueprintToCar(handle, int(value & 7), slot).Execute();
        break;
    case 11:
        SetGripStats(handle, slot, value & 1, value & 2, v, -v, v, v).Execute();
        break;
    case 12:
        SetSpeedStats(handle, slot, value & 1, value & 2, v, v, -v, v).Execute();
        break;
    case 13:
        GetCarsForHub(handle, mode, value & 1).Execute();
        break;
    case 14:
        AddMarkerPartToInventory(handle, slot, value, int(value >> 28)).Execute();
        break;
    case 15:
        GetApplySharedBlueprintCost(handle, int(value & 7), slot).Execute();
        break;
    case 16:
        GetTierForCustomizableCar(handle, mode).Execute();
        break;
    default: {
        // Asks for list ids 5000 to 5139, the same span RunCall gives its highest id group.
        DALOptionsCommands::GetOptionList list(int(5000 + value % 140));
        list.Execute();
        break;
    }
    }
}

// Takes one record and makes one call from it. The reads must keep this order, because each takes
// the next bytes of the input.
void RunCall(InputReader& in) {
    DALManager& dal = DALManager::Get();
    const uint8_t kind = in.Byte();
    const int lo = in.Byte(), hi = in.Byte();
    // Five groups of 140 ids, 1000 to 1139 up to 5000 to 5139: low byte 4 and high byte 188 give
    // 5048.
    const int id = 1000 * (1 + lo % 5) + hi % 140;
    const int a = int(int8_t(in.Byte())), b = int(int8_t(in.Byte())), c = int(int8_t(in.Byte()));
    const uint32_t value = in.Word();
    const int size = in.Byte();
    // Wide selectors too: bit 7 of the kind takes a from the value.
    const int wideA = (kind & 0x80) ? int(value) : a;
    // Copies the bits rather than converting the number, so NaN and infinities reach the float
    // setters too.
    float asFloat;
    std::memcpy(&asFloat, &value, 4);
    switch (kind % 10) {
    case 0: {
        // A marker value: if the get answers false and the marker is gone, it wrote its output.
        int out = 0x5EED;
        if (!dal.GetInt(id, &out, wideA, b, c) && out != 0x5EED && !kWritesOnFalse.count(id))
            Fail("an int get wrote and answered false", id);
        break;
    }
    case 1:
        dal.SetInt(id, int(value), wideA, b, c);
        break;
    case 2:
        dal.AddInt(id, int(value), wideA, b, c);
        break;
    case 3: {
        // 1234.5 is exact in binary, so the plain comparison finds any other value, and a NaN also
        // counts as a change.
        float out = 1234.5f;
        if (!dal.GetFloat(id, &out, wideA, b, c) && out != 1234.5f && !kWritesOnFalse.count(id))
            Fail("a float get wrote and answered false", id);
        break;
    }
    case 4:
        dal.SetFloat(id, asFloat, wideA, b, c);
        break;
    case 5:
        dal.AddFloat(id, asFloat, wideA, b, c);
        break;
    case 6: {
        // Size is at most 255, so at least 45 marked bytes always lie past the allowed end; with
        // size 0 all 300 must stay untouched.
        char buffer[300];
        std::memset(buffer, 0xAA, sizeof(buffer));
        const bool answered = dal.GetString(id, buffer, size, wideA, b, c);
        for (int i = size > 0 ? size : 0; i < int(sizeof(buffer)); ++i)
            if (uint8_t(buffer[i]) != 0xAA) Fail("a text reached past its size", id);
        // Looks at the first byte only, which even an empty text would overwrite with its
        // terminator.
        if (!answered && size > 0 && uint8_t(buffer[0]) != 0xAA && !kWritesOnFalse.count(id))
            Fail("a text get wrote and answered false", id);
        break;
    }
    case 7: {
        int out = 0;
        dal.GetDefaultInt(id, &out, wideA, b, c);
        break;
    }
    case 8: {
        float out = 0.0f;
        dal.GetDefaultFloat(id, &out, wideA, b, c);
        break;
    }
    default:
        // The low id byte serves here as the command selector: 20 picks command 2,
        // GetBlueprintInfo.
        RunCommand(lo, wideA, b, value);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    fixture.ResetCars();
    ResetProfileOptions();
    InputReader in(data, size);
    // The end is tested only between records, so a short last one still makes a call; the cap of
    // 256 calls uses at most 2816 bytes.
    for (int calls = 0; calls < 256 && !in.Done(); ++calls)
        RunCall(in);
    FEPlayerCarDB* db = GetPlayerCarDB();
    // Checked once after all calls, so a failure may come from any of them; the id 0 is only a
    // filler.
    if (!FEPlayerCarDB::CheckBlock(db, sizeof(*db))) Fail("the car database fails its check", 0);
    return 0;
}

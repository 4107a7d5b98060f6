/*
 * Gives widget tests a complete HUD to pick one widget from, instead of building widgets alone.
 * SetUp installs the doubles and the race, Make creates the HUD for a race type and returns the
 * widget of a slot, and the lookup helpers then read the package's objects, scripts and texts.
 * HudCarWidgetTest adds a car and a clock: Widget resets the widget for the car's player, and each
 * Run advances time, updates that widget and delivers its events. TearDown undoes this with the
 * HUD released ahead of the systems it uses.
 */
#pragma once
// A HUD of the single-race type made on its package for a test player, with
// recorded sound pauses, UI sounds, the start cinematic's stream and the
// online start time, a race of a chosen type and the widgets' data values.
#include "frontend/engine/hud/FEngHud.h"
#include "frontend/engine/hud/HudServices.h"
#include "frontend/engine/hud/tests/HudTestDoubles.h"

#include "core/Chunk.h"
#include "core/Hash.h"
#include "files/ResourceFile.h"
#include "frontend/dal/tests/DALTestCar.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"
#include "frontend/engine/writers/LanguageFileWriter.h"
#include "game/events/EventSys.h"
#include "game/sim/SimClock.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace hudtest {

constexpr const char* kHudPackage = "HUD_SingleRace.fng";

// Answers the widgets' questions from plain fields that a test sets, and logs each sound pause as
// a sign, the reason and the name: setting reason 3 for "X" gives "+3 X", clearing it gives "-3
// X".
class WidgetServices final : public HudServices {
public:
    bool IsCinematicStreamReady() override { return streamReady; }
    float GetOnlineStartTime() override { return onlineStart; }
    void SetSoundPauseReason(bool set, int reason, const char* name) override {
        pauses.push_back((set ? "+" : "-") + std::to_string(reason) + " " + name);
    }
    bool IsMinimapExtraVehicle(const IVehicle*) override { return extraVehicles; }
    bool streamReady = true;
    bool extraVehicles = false;
    float onlineStart = 0.0f;
    std::vector<std::string> pauses;
};

class UISounds final : public FEUISoundPlayer {
public:
    void PlayUISound(int index) override { played.push_back(index); }
    std::vector<int> played;
};

// Stops after 100 rounds, so a load that never completes cannot hang the test.
inline void PumpLoads() {
    for (int i = 0; i < 100 && HasPendingResourceLoads(); ++i)
        ServiceResourceLoading();
}

class HudWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        // The time counters are global; they are reset here and again in TearDown so that no test
        // starts with another's time.
        ResetTimeCounters();
        records.images[kHudPackage] = FEWriters::HudPackageImage(kHudPackage);
        cFEng::CreateFEng();
        race = std::make_unique<GRaceParameters>(0x5AAA0001u, &record);
        status = GRaceStatus::CreateInstance();
        status->SetRaceParameters(race.get());
        SetRaceValues(values);
    }
    void TearDown() override {
        // The string table lies in this fixture's own memory, so it is unregistered before that
        // memory goes. An empty vector means that the test loaded no strings.
        if (!table.empty()) UnloadStringTableChunk(reinterpret_cast<ChunkHeader*>(table.data()));
        hud.reset();
        GRaceStatus::DestroyInstance();
        cFEng::DestroyFEng();
        PumpLoads();
        EventSys::InitQueues();
        ResetTimeCounters();
    }
    struct Deleter {
        void operator()(FEngHud* h) const { h->Release(); }
    };
    // The HUD of a race of the type; its widget of the slot.
    template <class W> W& Make(int slot, int raceType = 0) {
        // The race type is written before the HUD is created, because the choice of widgets
        // depends on it.
        record.raceType = raceType;
        hud.reset(CreateHud(1, &player, 0));
        PumpLoads();
        services.pauses.clear(); // the texture pack's own
        auto* widget = static_cast<W*>(hud->GetWidget(slot));
        EXPECT_NE(widget, nullptr);
        return *widget;
    }
    FEObject* Object(const char* name) { return FEngFindObject(kHudPackage, FEHashUpper(name)); }
    FEObject* Object(uint32_t hash) { return FEngFindObject(kHudPackage, hash); }
    static bool Current(const FEObject* object, uint32_t script) {
        return FEngIsScriptCurrent(object, script);
    }
    bool Current(const char* object, const char* script) {
        return Current(Object(object), FEHashUpper(script));
    }
    // Copies the text up to its terminating zero and narrows each 16-bit unit to a char, so only
    // plain ASCII compares reliably. A null object or text gives an empty string; any other object
    // must really be an FEString.
    std::string Text(FEObject* object) {
        std::string out;
        auto* text = static_cast<FEString*>(object);
        for (const uint16_t* c = text != nullptr ? text->GetText() : nullptr; c != nullptr && *c != 0; ++c)
            out += char(*c);
        return out;
    }
    std::string Text(const char* name) { return Text(Object(name)); }
    // Loads a language table of these strings (one a test).
    void LoadStrings(std::vector<FEWriters::LanguageString> strings) {
        const FileWriters::Bytes payload =
            FEWriters::StringTablePayload(FEWriters::StringTableSpec{"HUD", std::move(strings)});
        // Room in 32-bit words for the 8-byte chunk header and the payload, rounded up, plus one
        // spare word: 10 bytes of payload give (10 + 8 + 3) / 4 + 1 = 6 words. Words rather than
        // bytes keep the header aligned. A second call could move this memory while the first
        // table is still registered.
        table.assign((payload.size() + 8 + 3) / 4 + 1, 0);
        auto* header = reinterpret_cast<ChunkHeader*>(table.data());
        header->id = kStringTableChunk;
        header->size = uint32_t(payload.size());
        std::memcpy(header->GetData(), payload.data(), payload.size());
        ASSERT_EQ(LoadStringTableChunk(header), 1);
    }
    // Lets the object's current script end.
    static void FinishScript(FEObject* object) {
        // One past the length puts the script beyond its end without running the frames between.
        // An object that is null or has no current script is left alone.
        if (object != nullptr && object->currentScript != nullptr)
            object->currentScript->time = int32_t(object->currentScript->length) + 1;
    }

    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    HudValues values;
    ScopedScreenDataAccess valuesInstalled{values};
    WidgetServices services;
    HudServicesService::Scoped servicesInstalled{services};
    UISounds sounds;
    FEUISoundService::Scoped soundsInstalled{sounds};
    RaceRecord record{};
    std::unique_ptr<GRaceParameters> race;
    GRaceStatus* status = nullptr;
    TestPlayer player;
    // Released in TearDown, before the doubles above are uninstalled.
    std::unique_ptr<FEngHud, Deleter> hud;
    std::vector<uint32_t> table;
};

// A widget of the HUD reset for a player with a car, run on the simulation
// clock.
class HudCarWidgetTest : public HudWidgetTest {
protected:
    template <class W> W& Widget(int slot, int raceType) {
        W& w = Make<W>(slot, raceType);
        // The widget is reset for the car's player, not for the plain test player that the HUD was
        // made with.
        w.Reset(car.player.get(), 0);
        return w;
    }
    // Runs the simulation for `seconds`, updates the widget once and
    // delivers what it queued.
    void Run(HudElement& w, float seconds) {
        // With 0 seconds the clock stands still and the widget simply gets another update.
        if (seconds > 0.0f) Sim::AdvanceTime(seconds);
        // The counters are refreshed after the clock moves and before the widget updates,
        // otherwise the widget would work with the time of the previous run.
        UpdateSimTimeCounters();
        w.Update(car.player.get());
        EventSys::PumpQueue(EventSys::kGeneralQueue);
    }

    // Destroyed only after TearDown has released the HUD whose widgets were given its player.
    DALTest::TestCar car;
};

} // namespace hudtest

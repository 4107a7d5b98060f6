/*
 * Builds a gameplay data image in memory, loads it in the fixture's SetUp, and hooks message
 * ports, event actions and service interfaces so that what a script causes ends up as text through
 * Say. A test adds cars and players, publishes simables or instances as script globals, runs a
 * script body with Run and compares what Heard returns. The log is one static list shared by the
 * free handlers and the service objects, so SetUp clears it and Heard empties it. Teardown order
 * matters: the script runtime goes first, and the simables outlive the base fixture's teardown.
 */
#pragma once
// The script functions of the game's tables run from compiled script source
// against the race status of the race rig: racers on simulated objects the
// scripts can hold, local players with or without a HUD, a small gameplay
// data set (activities, a race, speed-trap triggers and a marker) built into
// runtime instances, and recording stand-ins for the vehicles' faces and the
// owners above the script bindings. Every message, event and service call
// lands in one log of text lines.
#include "attrib/Database.h"
#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "files/bFile.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRuntimeInstance.h"
#include "gameplay/GameplayClass.h"
#include "gameplay/GameplayServices.h"
#include "gameplay/RaceServices.h"
#include "gameplay/tests/RaceRig.h"
#include "gameplay/writers/GameplayDataWriter.h"
#include "script/LuaClass.h"
#include "script/LuaGameServices.h"
#include "script/LuaLibrary.h"
#include "script/LuaRuntime.h"
#include "script/LuaVehicles.h"
#include "script/tests/ScriptProbe.h"
#include "script/tests/TestSimable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ScriptFunctionTest {

// Collections of the data set.
constexpr uint32_t kActivityBase = 0x7FCB7ABAu, kTriggerBase = 0x3C779B79u, kMarkerBase = 0xA7BCCF63u;
constexpr uint32_t kLapsActivity = 0xA5000001u; // its own laps 5, heat 3
constexpr uint32_t kPlainActivity = 0xA5000002u;
constexpr uint32_t kRace = 0xA5000010u;                                // 3 laps, two speed traps, pink slip
constexpr uint32_t kPlainRace = 0xA5000011u;                           // 3 laps, nothing else
constexpr uint32_t kTrap[3] = {0xA5000021u, 0xA5000022u, 0xA5000023u}; // the third in no list
constexpr uint32_t kMarker = 0xA5000031u;
// Race attributes.
constexpr uint32_t kLapsAttribute = 0xC64BC341u, kOwnLaps = 0x5E161BBAu, kHeat = 0xE4211F4Fu,
                   kSpeedTraps = 0x822179D1u, kPinkSlip = 0xFA0740BDu;

// Defines the attributes first, then adds the collections and their values, then builds the vault
// and wraps its two parts as the file image that SetUp loads. The base templates are added before
// the collections that name them as parent.
inline std::vector<uint8_t> DataFile() {
    using Attrib::StringToKey;
    const uint32_t C = kGameplayClassKey, i32 = StringToKey("QZ::Reflection::Int32"),
                   b8 = StringToKey("QZ::Reflection::Bool"), f32 = StringToKey("QZ::Reflection::Float");
    Attrib::VaultWriter w("gpcore");
    w.AddClass(C, sizeof(GameplayLayout));
    w.Define(C, kRuntimeKindAttribute, i32, 4);
    for (uint32_t k : {kLapsAttribute, kOwnLaps, kHeat})
        w.Define(C, k, i32, 4);
    // This is the one attribute defined with the extra true argument and also the one stored
    // through SetArray.
    w.Define(C, kSpeedTraps, CollectionKeyTypeKey(), 4, true);
    w.Define(C, kPinkSlip, b8, 1);
    w.Define(C, 0x39BF8002u, f32, 4); // trigger radius
    // A kind of 0 writes no kind attribute, which is how the three bases and the two races are
    // added. The activities carry kind 1, the traps 6 and the marker 5.
    auto add = [&](uint32_t key, uint32_t parent, int32_t kind, bool isTemplate) {
        w.AddCollection(C, key, parent);
        // Templates alone write this layout byte, at offset 20; the activities, traps and marker
        // skip it.
        if (isTemplate) w.SetLayout(C, key, 20, uint8_t(1));
        if (kind) w.Set(C, key, kRuntimeKindAttribute, kind);
    };
    for (uint32_t base : {kActivityBase, kTriggerBase, kMarkerBase})
        add(base, 0, 0, true);
    add(kLapsActivity, kActivityBase, 1, false);
    // Own laps and heat are set on this activity and not on kPlainActivity, so a test can compare
    // an activity that has the values with one that lacks them.
    w.Set(C, kLapsActivity, kOwnLaps, int32_t(5));
    w.Set(C, kLapsActivity, kHeat, int32_t(3));
    add(kPlainActivity, kActivityBase, 1, false);
    add(kRace, 0, 0, true);
    w.Set(C, kRace, kLapsAttribute, int32_t(3));
    // Two of the three keys in kTrap are stored, so the third trap still becomes a collection of
    // its own while the race does not list it.
    w.SetArray(C, kRace, kSpeedTraps, 4, 2, kTrap);
    // The value is a uint8_t because the attribute was defined with a size of 1; the attributes of
    // size 4 are given int32_t or float values. Keep the value's type and the defined size in
    // step.
    w.Set(C, kRace, kPinkSlip, uint8_t(1));
    add(kPlainRace, 0, 0, true);
    w.Set(C, kPlainRace, kLapsAttribute, int32_t(3));
    for (uint32_t t : kTrap) {
        add(t, kTriggerBase, 6, false);
        w.Set(C, t, 0x39BF8002u, 5.0f);
    }
    add(kMarker, kMarkerBase, 5, false);
    const float stored[3] = {10.0f, 20.0f, 30.0f};
    // The three floats take 12 bytes from offset 8, so 10, 20 and 30 fill bytes 8 to 19 and end
    // just before the template byte at offset 20.
    w.SetLayoutBytes(C, kMarker, 8, stored, 12);
    const Attrib::VaultImage image = w.Build();
    return GameplayData::WriteDataFile({{"gpcore", image.mBin, image.mVlt}});
}

// Every line the fixture hears.
inline std::vector<std::string>& HeardLines() {
    // A static inside an inline function is one object for the whole program, so each source that
    // includes this header writes to the same list. It outlives the single test, which is why
    // SetUp has to clear it.
    static std::vector<std::string> lines;
    return lines;
}
inline void Say(const std::string& line) {
    HeardLines().push_back(line);
}
// The buffer holds 256 bytes, so a longer line is cut to 255 characters. The arguments pass
// through C varargs, so a std::string must be given as c_str().
template <class... A> std::string Format(const char* format, A... a) {
    char text[256];
    std::snprintf(text, sizeof text, format, a...);
    return text;
}

// A local player: its vehicle and whether its HUD is active.
class TestPlayer final : public UCOM::Object, public IPlayer {
public:
    // UCOM::Object is the first base, so it is already constructed when this is handed to IPlayer.
    TestPlayer(ISimable* simable, bool hud) : IPlayer(this, true), mSimable(simable), mHud(hud) {}
    ISimable* GetSimable() const override { return mSimable; }
    bool IsLocal() const override { return true; }
    bool IsHudActive() const override { return mHud; }

private:
    // Not owned. TearDown clears mPlayers before mSimables, so a simable made by AddCar outlives
    // the player that refers to it.
    ISimable* mSimable;
    bool mHud;
};

// The vehicles' faces: the placements, the driver classes and the vehicle
// lists a test gives, everything else logged.
class RecordingVehicles final : public LuaVehicles {
public:
    // A handle without an entry answers -1 from GetDriverClass.
    std::map<HSIMABLE, int> driverClass;
    // Read with operator[], so a handle without an entry answers 0 and gains an entry by being
    // asked about.
    std::map<HSIMABLE, int> mode;
    // An entry means that the car has heat to report. Without one GetHeat returns false and leaves
    // its output alone; SetHeat creates the entry.
    std::map<HSIMABLE, float> heat;
    std::map<HSIMABLE, bool> aiControl; // present: the car has the human driver's AI face
    // Indexed by the list code; a code outside 0 to 11 gives an empty list.
    std::vector<HSIMABLE> lists[12];
    bool road = false;
    Vector3 roadPoint{}, roadForward{};
    std::map<HSIMABLE, std::string> names;

    // Checks count before using operator[], so asking for an unknown handle does not add it.
    // AddCar fills the names.
    std::string Name(HSIMABLE h) { return names.count(h) ? names[h] : "?"; }
    void SetVehicleOnGround(HSIMABLE h, const Vector3& p, const Vector3& d, int flag) override {
        Say(Format("ground %s %g %g %g facing %g %g %g flag %d", Name(h).c_str(), p.x, p.y, p.z, d.x, d.y,
                   d.z, flag));
    }
    int GetDriverClass(HSIMABLE h) override { return driverClass.count(h) ? driverClass[h] : -1; }
    int GetDrivingMode(HSIMABLE h) override { return mode[h]; }
    void SetDrivingMode(HSIMABLE h, int m) override {
        mode[h] = m;
        Say(Format("mode %s %d", Name(h).c_str(), m));
    }
    void SetListState(HSIMABLE h, int s) override { Say(Format("list state %s %d", Name(h).c_str(), s)); }
    void GetVehicleList(int list, std::vector<HSIMABLE>& out) override {
        out = list >= 0 && list < 12 ? lists[list] : std::vector<HSIMABLE>{};
    }
    void StartRaceMode(HSIMABLE h, int code) override {
        Say(Format("race mode %s %d", Name(h).c_str(), code));
    }
    void ReturnToRacingGoal(HSIMABLE h) override { Say(Format("racing goal %s", Name(h).c_str())); }
    bool GetHeat(HSIMABLE h, float& v) override {
        if (!heat.count(h)) return false;
        v = heat[h];
        return true;
    }
    void SetHeat(HSIMABLE h, float v) override {
        heat[h] = v;
        Say(Format("heat %s %g", Name(h).c_str(), v));
    }
    void StopAI(HSIMABLE h, uint32_t goal) override { Say(Format("stop %s %08X", Name(h).c_str(), goal)); }
    void SetAIGoal(HSIMABLE h, uint32_t goal) override { Say(Format("goal %s %08X", Name(h).c_str(), goal)); }
    void SetControl(HSIMABLE h, Control c, float v) override {
        Say(Format("control %s %d %g", Name(h).c_str(), static_cast<int>(c), v));
    }
    void SetNitrous(HSIMABLE h, bool on) override {
        Say(Format("nitrous %s %d", Name(h).c_str(), on ? 1 : 0));
    }
    bool HasHumanAI(HSIMABLE h) override { return aiControl.count(h) != 0; }
    // The count check has to come first: operator[] alone would insert an entry, and HasHumanAI
    // would then answer true for a car that was never given that face.
    bool IsAIControlled(HSIMABLE h) override { return aiControl.count(h) && aiControl[h]; }
    void SetAIControl(HSIMABLE h, bool on) override {
        // Setting control also creates the entry, so HasHumanAI answers true for this car from
        // here on.
        aiControl[h] = on;
        Say(Format("ai control %s %d", Name(h).c_str(), on ? 1 : 0));
    }
    // The point and the forward vector are written whatever road holds, so the caller must go by
    // the return value and not by the outputs.
    bool SnapToRoad(const Vector3&, const Vector3&, bool, Vector3& p, Vector3& f) override {
        p = roadPoint;
        f = roadForward;
        return road;
    }
};

class RecordingCinematics final : public LuaCinematics {
public:
    bool playing = false;
    int variantIndex = -2; // -2: the chooser keeps the index
    int GetSceneType(const char* category) override {
        // The category is wrapped in a std::string so that its characters are compared, not its
        // address. Countdown gives 9, FinishCam gives 12 and any other category gives 1.
        return std::string(category) == "Countdown" ? 9 : std::string(category) == "FinishCam" ? 12 : 1;
    }
    // The character buffer is never written; only the index can change.
    void Choose(const char*, char*, int, int& index) override {
        if (variantIndex != -2) index = variantIndex;
    }
    bool IsPlaying() override { return playing; }
    void EndPlaying() override { Say("end cinematic"); }
    int GetPipState() override { return 0; }
};

class RecordingHud final : public LuaHud {
public:
    bool genericMessage = true;
    bool HasGenericMessage(int) override { return genericMessage; }
    void NotifyRaceUnlocked(int player) override { Say(Format("race unlocked %d", player)); }
    bool HasMenuZone(int) override { return false; }
    bool IsZoneMenuOpen(int) override { return false; }
    void LeaveZone(int) override {}
    void EnterGateZone(int, const char*, const char*) override {}
};

class RecordingCameras final : public LuaCameras {
public:
    void SetSmoothExit(bool on) override { Say(Format("smooth exit %d", on ? 1 : 0)); }
    // The uint8_t is promoted to int on its way through the varargs, so %d prints it as a number.
    void SetDriftCameraActive(uint8_t v) override { Say(Format("drift camera %d", v)); }
};

class RecordingRenderer final : public LuaRenderer {
public:
    void TriggerFlash(float s) override { Say(Format("flash %g", s)); }
    void EnableCrashLook(bool) override {}
    void SetRainAmount(float a) override { Say(Format("rain %g", a)); }
    void KillNonPersistentGroups() override {}
    void ClearEffectStateValue() override {}
};

class RecordingAudio final : public LuaGameAudio {
public:
    bool enabled = true;
    void SetPauseReason(bool on, int reason, const char* caller) override {
        Say(Format("pause %d %d %s", on ? 1 : 0, reason, caller));
    }
    void PlayUISound(int i) override { Say(Format("ui sound %d", i)); }
    bool IsAudioEnabled() override { return enabled; }
    void NotifyScreenPackage(int flag, const char* package) override {
        Say(Format("screen package %d %s", flag, package));
    }
};

// Texts are their keys; a format of a key expands its first argument after
// the key ("FF41E699:100").
class RecordingFrontEnd final : public NullLuaFrontEnd {
public:
    std::map<int, int> values;
    // The pointer refers to a string held in mTexts. Map nodes do not move, so a text stays
    // readable while other keys are looked up.
    const char* GetText(uint32_t key) override {
        auto& text = mTexts[key];
        // The class has a Format member of its own that hides the free function, so the free one
        // must be named with its namespace.
        text = ScriptFunctionTest::Format("%08X", key);
        return text.c_str();
    }
    // Arguments after the first, and kinds other than Float and Int, add nothing. The format is
    // copied as plain text, so percent signs in it are not expanded: the text "A%d" with the Int 7
    // gives "A%d:7". The result is cut to size - 1 characters.
    void Format(char* out, int size, const char* format, const LuaTextArg* args, int count) override {
        std::string text = format;
        if (count > 0 && args[0].kind == LuaTextArg::Float)
            text += ScriptFunctionTest::Format(":%g", args[0].f);
        if (count > 0 && args[0].kind == LuaTextArg::Int)
            text += ScriptFunctionTest::Format(":%d", args[0].i);
        std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
    }
    bool GetDataValue(int id, int& out) override {
        if (!values.count(id)) return false;
        out = values[id];
        return true;
    }
    int cameraView = 1;
    bool viewAllowed = true;
    int GetCameraView() override { return cameraView; }
    bool IsCameraViewAllowed(int) override { return viewAllowed; }
    void SetCameraView(int view) override {
        cameraView = view;
        Say(ScriptFunctionTest::Format("camera view %d", view));
    }

private:
    std::map<uint32_t, std::string> mTexts;
};

// The name of a message kind or port.
inline std::string KindName(uint32_t kind) {
    const Hermes::ScriptMessageKind* k = Hermes::ScriptMessages::Find(kind);
    // A kind that ScriptMessages does not know still gets a readable name, its value as eight hex
    // digits.
    return k != nullptr ? k->name : Format("%08X", kind);
}

struct NamedPort {
    const char* name;
    Hermes::PortKey key;
};
// SetUp subscribes on these ports and HearMessage takes the first word of its line from them, so a
// port added here is both listened to and named.
inline const std::vector<NamedPort>& Ports() {
    static const std::vector<NamedPort> ports = {
        {"Gameplay", Hermes::Ports::kGameplay},
        {"Frontend", Hermes::Ports::kFrontend},
        {"OnlineHub", Hermes::Ports::kOnlineHub},
        {"AICopManager", Hermes::Ports::kAICopManager},
        {"Camera", Hermes::Ports::kCameraMessagePort},
        {"PostRaceFlow", Hermes::Ports::kPostRaceFlow},
        {"Transition", Hermes::PortKey("Transition")},
        {"Force", Hermes::PortKey("Force")},
        {"Wait", Hermes::PortKey("Wait")},
        {"AIRev", Hermes::PortKey("AIRev")},
        {"MomentStrm", Hermes::PortKey("MomentStrm")},
    };
    return ports;
}

// A message as "<port> <kind> <fields>", each field as its kind reads
// (flags as 0 or 1, texts as they are, floats by %g); a kind without a
// payload description as its payload words.
inline void HearMessage(const Hermes::Message& m) {
    // Stays "?" when the message's port matches no entry of Ports.
    std::string line = "?";
    for (const NamedPort& p : Ports())
        if (p.key.GetValue() == m.GetPort()) line = p.name;
    line += " " + KindName(m.GetKind());
    const auto* bytes = reinterpret_cast<const unsigned char*>(&m);
    const Hermes::ScriptMessageKind* kind = Hermes::ScriptMessages::Find(m.GetKind());
    if (kind == nullptr || kind->size == 0) {
        // The payload is read from offset 16 in steps of four. With a message size of 24 the loop
        // reads offsets 16 and 20 and prints two numbers; a tail shorter than four bytes is left
        // out.
        for (uint32_t off = 16; off + 4 <= m.GetSize(); off += 4) {
            int32_t w;
            // Copied with memcpy because reading an int through the byte pointer would break the
            // aliasing rules and could be misaligned.
            std::memcpy(&w, bytes + off, 4);
            line += Format(" %d", w);
        }
    } else {
        for (const Hermes::MessageField& f : kind->Fields()) {
            int32_t w = 0;
            float x = 0;
            const char* text = nullptr;
            switch (f.kind) {
            case Hermes::MessageFieldKind::Bool:
                line += Format(" %d", bytes[f.offset]);
                break;
            case Hermes::MessageFieldKind::Float:
                std::memcpy(&x, bytes + f.offset, 4);
                line += Format(" %g", x);
                break;
            case Hermes::MessageFieldKind::Text:
                // The field holds a pointer and not the characters, so the text must still exist
                // when the message is delivered. The brackets keep an empty text, printed as [],
                // apart from a null pointer.
                std::memcpy(&text, bytes + f.offset, sizeof text);
                line += text != nullptr ? " [" + std::string(text) + "]" : " null";
                break;
            default:
                // The remaining field kinds are read as signed 32-bit numbers, so a key with its
                // top bit set prints as negative: 0xA5000001 appears as -1526726655.
                std::memcpy(&w, bytes + f.offset, 4);
                line += Format(" %d", w);
            }
        }
    }
    Say(line);
}

enum Kind { kPlayer, kLocalAI, kRemote };
// Borrowed pointers for use within one test: mSimables owns the simable, while the info comes from
// the race and the car from the rig's vehicles.
struct Racer {
    TestSimable* simable;
    GRacerInfo* info;
    RaceRig::Car* car;
};

class ScriptFunctions : public RaceRig::RaceFixture {
protected:
    // The data is loaded and its instances are built before the script state is created, and the
    // listeners are in place by then too, so a script's first call already finds its data and is
    // heard.
    void SetUp() override {
        RaceRig::RaceFixture::SetUp();
        HeardLines().clear();
        bSetDataFolder(mFolder.Folder().c_str());
        const std::vector<uint8_t> file = DataFile();
        // A failed ASSERT leaves SetUp at once; gtest then skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(mData.LoadCoreFromImage(file, static_cast<uint32_t>(file.size())));
        mData.SizeInstanceTable();
        PublishGameplayData(&mData);
        mCore = mData.FindPack("gpcore");
        ASSERT_NE(mCore, nullptr);
        ASSERT_TRUE(GRuntimeInstanceFactory::Build(mCore));
        // Each kind with a payload is subscribed on each listed port, since the port a script
        // sends to is part of the logged result and a message on an unexpected port should show up
        // too.
        for (const Hermes::ScriptMessageKind& kind : Hermes::ScriptMessages::All())
            if (kind.size != 0)
                for (const NamedPort& p : Ports())
                    Hermes::SubscribeFunction(HearMessage, UCrc32(kind.key), p.key);
        // Subscribed by hand on this one port, so it does not depend on the size check of the loop
        // above.
        Hermes::SubscribeFunction(HearMessage, UCrc32("MGamePlayMoment"), Hermes::PortKey("MomentStrm"));
        // The actions capture nothing. They reach the log through Say, so none of them holds a
        // pointer to the fixture.
        EFlasherGeneric::SetAction([](EFlasherGeneric& e) {
            Say(Format("flasher %d [%s] %08X %08X %d %d %d", e.mPlayer, e.mText, e.mIcon, e.mStyle, e.mType,
                       e.mChannel, e.mPriority));
        });
        // A missing second line is printed as "-", because passing a null pointer to %s is
        // undefined.
        EFlasherGenericExtended::SetAction([](EFlasherGenericExtended& e) {
            Say(Format("flasher %d [%s] [%s] %08X", e.mPlayer, e.mText, e.mSecondLine ? e.mSecondLine : "-",
                       e.mStyle));
        });
        EShowResults::SetAction([](EShowResults& e) { Say(Format("results %d", e.mKind)); });
        ESndGameState::SetAction(
            [](ESndGameState& e) { Say(Format("sound state %d %d", e.mState, e.mValue)); });
        EPlayRaceNIS::SetAction([](EPlayRaceNIS& e) {
            Say(Format("cinematic %08X %s %d %d", e.mObject, e.mScene, e.mCategory, e.mIndex));
        });
        runtime = std::make_unique<LuaRuntime>();
        L = runtime->State();
        LuaRegisterLibrary(L);
        // Registration has to leave the stack balanced, so that each test starts from an empty
        // one.
        ASSERT_EQ(lua_gettop(L), 0);
    }
    // The runtime goes first, while the players, simables and instances that script values may
    // refer to still exist. The simables are cleared only after the base teardown, because the
    // race and the rig's cars were given their handles.
    void TearDown() override {
        runtime.reset();
        mPlayers.clear();
        EFlasherGenericExtended::SetAction(nullptr);
        EShowResults::SetAction(nullptr);
        ESndGameState::SetAction(nullptr);
        EPlayRaceNIS::SetAction(nullptr);
        RaceRig::RaceFixture::TearDown();
        mSimables.clear();
        // The instances were built from mCore, so they are destroyed while the data is still
        // published; garbage collection comes after both.
        GRuntimeInstanceFactory::Destroy(mCore);
        EventSys::InitQueues();
        PublishGameplayData(nullptr);
        Attrib::Database::Get().CollectGarbage();
    }

    // A race of the data set (or the rig's own record when key is 0) of the
    // type code.
    void UseDataRace(uint32_t key, int type, uint32_t flags = 0) {
        // mParams owns the parameters and the race receives only the raw pointer, so the object
        // must be kept for as long as the race uses it.
        mParams = std::make_unique<GRaceParameters>(key, &mRecord);
        // The record keeps the type in a signed byte, so a type code has to fit in -128 to 127.
        mRecord.raceType = static_cast<int8_t>(type);
        mRecord.flags = flags;
        mRace->SetRaceParameters(mParams.get());
    }

    // A racer on a new simulated object the scripts may hold: a local human
    // player (`player` its number), a local computer driver or a remote one.
    Racer AddCar(Kind kind, const char* name, int player = 0) {
        // Each simable sits in its own allocation, so growing the vector does not move it and the
        // pointers and handles given out stay good.
        mSimables.push_back(std::make_unique<TestSimable>());
        TestSimable* s = mSimables.back().get();
        const HSIMABLE h = s->GetInstanceHandle();
        // The same handle identifies the rig's car, the racer and the entry in vehicles.names,
        // which ties the three together.
        RaceRig::Car& car = mVehicles.Add(reinterpret_cast<uintptr_t>(h));
        GRacerInfo* info = mRace->AddRacer(h);
        const uint32_t faces = kind == kPlayer    ? GOpponent::kLocal | GOpponent::kHuman
                               : kind == kLocalAI ? GOpponent::kLocal | GOpponent::kArtificial
                                                  : GOpponent::kRemote | GOpponent::kHuman;
        // The second argument is 200 plus the number of opponents already held, so successive cars
        // get 200, 201 and so on.
        mOpponents.push_back(
            std::make_unique<GOpponent>(faces, 200 + static_cast<uint32_t>(mOpponents.size())));
        info->opponent = mOpponents.back().get();
        // The rig's car and the simable each have a player flag, and both must be set to agree.
        // The player number is ignored for the other kinds.
        if (kind == kPlayer) {
            car.player = true;
            car.playerNumber = player;
            s->player = true;
        }
        // The racer's name is cut to fit its fixed buffer; the log uses the full name stored on
        // the next line.
        std::snprintf(info->name, sizeof info->name, "%s", name);
        vehicles.names[h] = name;
        return {s, info, &car};
    }
    // The returned reference stays valid when more players are added, because the vector holds
    // pointers.
    TestPlayer& AddPlayer(ISimable* simable, bool hud = true) {
        mPlayers.push_back(std::make_unique<TestPlayer>(simable, hud));
        return *mPlayers.back();
    }
    // Sets a script global to a simable or runtime instance value.
    void Global(const char* name, const ISimable* simable) {
        // The push leaves one value on the stack and lua_setglobal pops it, so the stack height
        // does not change.
        LuaPushSimable(L, simable);
        lua_setglobal(L, name);
    }
    void Global(const char* name, uint32_t instanceKey) {
        LuaPushRuntimeInstance(L, mData.FindInstance(instanceKey));
        lua_setglobal(L, name);
    }
    std::string Run(const std::string& body) { return RunProbe(L, body); }
    // The lines heard since the last call, after the queue has run.
    std::vector<std::string> Heard() {
        // Events wait in the queue until it is pumped, and their actions add lines to the log.
        // Copying the log before this would push those lines into the next call's result.
        EventSys::PumpGeneralQueue();
        std::vector<std::string> out = HeardLines();
        HeardLines().clear();
        return out;
    }
    // Only the heard lines that begin with the prefix.
    std::vector<std::string> Heard(const std::string& prefix) {
        std::vector<std::string> out;
        // Heard() drains the whole log, so lines that do not match the prefix are lost as well. A
        // test that needs two prefixes should call Heard() once and sort the lines itself.
        for (const std::string& line : Heard())
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        return out;
    }

    xj::core::testing::FileSysTestFolder mFolder;
    GManagerBase mData;
    GameplayPack* mCore = nullptr;
    RecordingVehicles vehicles;
    // Each Scoped is declared right after the object it refers to. Members are destroyed in
    // reverse order, so the installation ends while its object still exists; keep these pairs in
    // this order.
    LuaVehiclesService::Scoped vehiclesInstalled{vehicles};
    RecordingCinematics cinematics;
    LuaCinematicsService::Scoped cinematicsInstalled{cinematics};
    RecordingHud hud;
    LuaHudService::Scoped hudInstalled{hud};
    RecordingCameras cameras;
    LuaCamerasService::Scoped camerasInstalled{cameras};
    RecordingRenderer renderer;
    LuaRendererService::Scoped rendererInstalled{renderer};
    RecordingAudio audio;
    LuaGameAudioService::Scoped audioInstalled{audio};
    RecordingFrontEnd frontEnd;
    LuaFrontEndService::Scoped frontEndInstalled{frontEnd};
    std::vector<std::unique_ptr<TestSimable>> mSimables;
    std::vector<std::unique_ptr<TestPlayer>> mPlayers;
    std::unique_ptr<LuaRuntime> runtime;
    lua_State* L = nullptr;
};

} // namespace ScriptFunctionTest

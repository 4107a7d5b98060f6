#pragma once
// What the script functions ask of the libraries above the script bindings,
// one typed interface per owner. The program entry installs each owner's
// object once it exists; until then the null forms answer:
//
// LuaCameras: the cameras' smooth-exit and drift-camera flags are not kept.
// LuaCinematics: no cinematic plays, every category is scene type 0, the
//   chooser has no variants and the picture-in-picture state is 0.
// LuaHud: no player has a HUD, so no generic-message display and no menu zone.
// LuaRenderer: no visual treatment, rain, particles or shared effect state.
// LuaGameAudio: no pause reasons, no front-end sounds, audio is disabled and
//   screen packages go unheard.
// LuaFrontEnd: no language texts (every key reads as the empty text), formats
//   expand to nothing, no data value can be read, no player settings or car
//   database, no data-access commands.
#include "core/Service.h"

#include <cstdint>

class LuaCameras {
public:
    virtual ~LuaCameras() = default;
    virtual void SetSmoothExit(bool on) = 0;
    virtual void SetDriftCameraActive(uint8_t value) = 0;
};
class NullLuaCameras final : public LuaCameras {
public:
    void SetSmoothExit(bool) override {}
    void SetDriftCameraActive(uint8_t) override {}
};
using LuaCamerasService = Service<LuaCameras, NullLuaCameras>;

class LuaCinematics {
public:
    virtual ~LuaCinematics() = default;
    // The scene type of a category name (case ignored; "Countdown" is 9,
    // "FinishCam" 12).
    virtual int GetSceneType(const char* category) = 0;
    // May replace the scene name (a text of `size` bytes, terminated) and the
    // index by a variant of the category; leaves the index at -1 when it has
    // none.
    virtual void Choose(const char* category, char* scene, int size, int& index) = 0;
    // A cinematic plays; it is asked to end and then to report its end.
    virtual bool IsPlaying() = 0;
    virtual void EndPlaying() = 0;
    // The picture-in-picture state (2 and 3: loaded).
    virtual int GetPipState() = 0;
};
class NullLuaCinematics final : public LuaCinematics {
public:
    int GetSceneType(const char*) override { return 0; }
    void Choose(const char*, char*, int, int&) override {}
    bool IsPlaying() override { return false; }
    void EndPlaying() override {}
    int GetPipState() override { return 0; }
};
using LuaCinematicsService = Service<LuaCinematics, NullLuaCinematics>;

// The HUD of a local player, by the player's number in the local list.
class LuaHud {
public:
    virtual ~LuaHud() = default;
    virtual bool HasGenericMessage(int player) = 0;
    // The HUD hears that a race was unlocked.
    virtual void NotifyRaceUnlocked(int player) = 0;
    // The HUD's menu-zone interface: present, its zone menu open, leaving
    // the zone, entering a gate zone with its two texts.
    virtual bool HasMenuZone(int player) = 0;
    virtual bool IsZoneMenuOpen(int player) = 0;
    virtual void LeaveZone(int player) = 0;
    virtual void EnterGateZone(int player, const char* first, const char* second) = 0;
};
class NullLuaHud final : public LuaHud {
public:
    bool HasGenericMessage(int) override { return false; }
    void NotifyRaceUnlocked(int) override {}
    bool HasMenuZone(int) override { return false; }
    bool IsZoneMenuOpen(int) override { return false; }
    void LeaveZone(int) override {}
    void EnterGateZone(int, const char*, const char*) override {}
};
using LuaHudService = Service<LuaHud, NullLuaHud>;

class LuaRenderer {
public:
    virtual ~LuaRenderer() = default;
    // The visual treatment's screen flash and crash look; nothing without
    // a visual treatment.
    virtual void TriggerFlash(float seconds) = 0;
    virtual void EnableCrashLook(bool on) = 0;
    // The rain amount (-1: no rain).
    virtual void SetRainAmount(float amount) = 0;
    // Every particle group that is not persistent is removed.
    virtual void KillNonPersistentGroups() = 0;
    // The shared effect state's value that the car lot clears.
    virtual void ClearEffectStateValue() = 0;
};
class NullLuaRenderer : public LuaRenderer {
public:
    void TriggerFlash(float) override {}
    void EnableCrashLook(bool) override {}
    void SetRainAmount(float) override {}
    void KillNonPersistentGroups() override {}
    void ClearEffectStateValue() override {}
};
using LuaRendererService = Service<LuaRenderer, NullLuaRenderer>;

class LuaGameAudio {
public:
    virtual ~LuaGameAudio() = default;
    // Sets or clears an audio pause reason (0..23) for the caller text.
    virtual void SetPauseReason(bool on, int reason, const char* caller) = 0;
    virtual void PlayUISound(int index) = 0;
    // The global audio option: false when audio is disabled.
    virtual bool IsAudioEnabled() = 0;
    // A screen package comes (flag 1) or goes (0).
    virtual void NotifyScreenPackage(int flag, const char* package) = 0;
};
class NullLuaGameAudio : public LuaGameAudio {
public:
    void SetPauseReason(bool, int, const char*) override {}
    void PlayUISound(int) override {}
    bool IsAudioEnabled() override { return false; }
    void NotifyScreenPackage(int, const char*) override {}
};
using LuaGameAudioService = Service<LuaGameAudio, NullLuaGameAudio>;

// One typed argument of a language format.
struct LuaTextArg {
    enum Kind : uint8_t { Int, Float, Text };
    Kind kind;
    int32_t i;
    float f;
    const char* s;
    static LuaTextArg OfInt(int32_t v) { return {Int, v, 0.0f, nullptr}; }
    static LuaTextArg OfFloat(float v) { return {Float, 0, v, nullptr}; }
    static LuaTextArg OfText(const char* v) { return {Text, 0, 0.0f, v}; }
};

class LuaFrontEnd {
public:
    virtual ~LuaFrontEnd() = default;
    // The language text of a key; never null.
    virtual const char* GetText(uint32_t key) = 0;
    // Expands a language format with typed arguments into at most size - 1
    // characters and a terminator (nothing for a size of 0).
    virtual void Format(char* out, int size, const char* format, const LuaTextArg* args, int count) = 0;
    // A data value; false (out untouched) when it cannot be read.
    virtual bool GetDataValue(int id, int& out) = 0;
    // The first player's camera view setting, whether the front end allows
    // a view for the first local player's current car, and the setting
    // written.
    virtual int GetCameraView() = 0;
    virtual bool IsCameraViewAllowed(int view) = 0;
    virtual void SetCameraView(int view) = 0;
    // The front end's refresh-track-after-movie flag.
    virtual void SetRefreshTrackAfterMovie(bool on) = 0;
    // The career command that quits the hub to the front end, run at once.
    virtual void RunCareerHubQuitToFE() = 0;
    // A local player's car database: the bounty of the current car grown by
    // an amount (false when the car or its record is missing) and the
    // player's total bounty (false without a car database).
    virtual bool AddCurrentCarBounty(int player, int amount) = 0;
    virtual bool GetTotalBounty(int player, int& total) = 0;
};
class NullLuaFrontEnd : public LuaFrontEnd {
public:
    const char* GetText(uint32_t) override { return ""; }
    void Format(char* out, int size, const char*, const LuaTextArg*, int) override {
        if (out != nullptr && size > 0) out[0] = '\0';
    }
    bool GetDataValue(int, int&) override { return false; }
    int GetCameraView() override { return 0; }
    bool IsCameraViewAllowed(int) override { return false; }
    void SetCameraView(int) override {}
    void SetRefreshTrackAfterMovie(bool) override {}
    void RunCareerHubQuitToFE() override {}
    bool AddCurrentCarBounty(int, int) override { return false; }
    bool GetTotalBounty(int, int&) override { return false; }
};
using LuaFrontEndService = Service<LuaFrontEnd, NullLuaFrontEnd>;

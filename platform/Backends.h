#pragma once
// The one record of the platform backends the program runs on. The program
// entry builds it once, before anything else, from the environment variable
// TARMAC_BACKEND, and passes it down; tests build their own.
//
//   linux    (default) the real clock, the settings file under the user's
//            config folder, the XDG user folders, the SDL2 window and input
//            devices (the window's pump feeds the keyboard and mouse and
//            tells the drawing device of minimise and restore), the OpenGL
//            graphics system and the wheel kit over SDL's force feedback; it
//            needs a display and refuses to start without one;
//   headless the real clock, an in-memory settings store and user folders in
//            a fresh temporary folder, so a run leaves nothing behind; the
//            null window, the scripted input backend with one keyboard (whose
//            keys a key script presses), the recording graphics system
//            scripted with the modes the caller gives, the recording wheel
//            kit, and the manual clock the memory sound output plays by,
//            which the frame loop moves (frame-locked sound).
#include "platform/fs/Folders.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/gl/GlDevice.h"
#include "platform/input/InputBackend.h"
#include "platform/input/ScriptedInput.h"
#include "platform/input/SdlInput.h"
#include "platform/settings/ISettingsStore.h"
#include "platform/sys/Clock.h"
#include "platform/wheel/SteeringWheelKit.h"
#include "platform/window/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class BackendKind { Linux, Headless };

struct Backends {
    BackendKind kind = BackendKind::Linux;
    sys::Clock* clock = nullptr;
    settings::ISettingsStore* settings = nullptr;
    fs::Folders folders;
    window::IWindow* window = nullptr;
    // Handed over to the renderer with BackendSet::TakeGraphicsSystem.
    gfx::IGfxSystem* graphics = nullptr;
    // Null: the input system runs without devices.
    input::IInputBackend* input = nullptr;
    input::IKeyboardServices* keyboard = nullptr;
    wheel::ISteeringWheelKit* wheel = nullptr;
    // Headless only (null otherwise): the scripted input backend behind
    // `input`, its keyboard's device id, and the sound output's clock.
    input::ScriptedInput* scriptedInput = nullptr;
    uint32_t scriptedKeyboard = 0;
    sys::ManualClock* audioClock = nullptr;
};

// Reads a TARMAC_BACKEND value: null or empty means linux. False, with a
// message, for an unknown name.
bool ParseBackendKind(const char* text, BackendKind& out, std::string& error);

// Owns the objects a Backends record points at.
class BackendSet {
public:
    ~BackendSet();
    BackendSet(const BackendSet&) = delete;
    BackendSet& operator=(const BackendSet&) = delete;

    // Builds the backends of a kind; the headless graphics system reports the
    // script's modes. Null, with a message, when they cannot be set up (no user folder
    // can be made, no display for the linux window). Problems that leave the
    // program usable (a damaged settings file) go to Warnings().
    static std::unique_ptr<BackendSet> Create(BackendKind kind, std::string& error,
                                              const gfx::RecordingScript& graphicsScript = {});

    const Backends& Get() const { return backends_; }
    // Hands the graphics system (and its release) to the caller; the record
    // keeps pointing at it. Null when it was taken already.
    gfx::IGfxSystem* TakeGraphicsSystem();
    const std::vector<std::string>& Warnings() const { return warnings_; }

private:
    BackendSet() = default;

    Backends backends_;
    std::unique_ptr<settings::ISettingsStore> settings_;
    std::unique_ptr<window::IWindow> window_;
    std::unique_ptr<input::SdlInput> input_;
    std::unique_ptr<input::ScriptedInput> scriptedInput_;
    std::unique_ptr<sys::ManualClock> audioClock_;
    gfx::IGfxSystem* graphics_ = nullptr;   // released with the set unless taken
    gfx::gl::GlSystem* glEvents_ = nullptr; // linux: a reference for the window's events
    std::unique_ptr<wheel::ISteeringWheelKit> wheel_;
    std::string tempRoot_; // headless: removed with the set
    std::vector<std::string> warnings_;
};

} // namespace platform

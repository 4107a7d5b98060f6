/*
 * Builds one of two families of platform backends and owns them until the set is destroyed. Create
 * stores each object in an owning member, then copies raw pointers into the Backends record, so
 * the record is usable only while the set lives. When a step fails, Create returns null and the
 * partly built set cleans up after itself, which is why the destructor accepts members that were
 * never filled.
 */
#include "platform/Backends.h"

#include "platform/settings/FileSettingsStore.h"
#include "platform/settings/MemorySettingsStore.h"
#include "platform/wheel/HapticWheelKit.h"
#include "platform/wheel/RecordingWheelKit.h"
#include "platform/window/NullWindow.h"
#include "platform/window/SdlWindow.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace platform {

// The match is exact and case-sensitive, so "Linux" is refused. On failure out keeps its value,
// and on success error does.
bool ParseBackendKind(const char* text, BackendKind& out, std::string& error) {
    if (text == nullptr || text[0] == '\0' || std::strcmp(text, "linux") == 0) {
        out = BackendKind::Linux;
        return true;
    }
    if (std::strcmp(text, "headless") == 0) {
        out = BackendKind::Headless;
        return true;
    }
    error = std::string("unknown TARMAC_BACKEND \"") + text + "\" (expected linux or headless)";
    return false;
}

BackendSet::~BackendSet() {
    // Null when the graphics system was taken, as its release is then the caller's duty.
    if (graphics_ != nullptr) graphics_->Release();
    wheel_.reset();
    window_.reset(); // before the input devices and graphics system its pump feeds
    input_.reset();
    scriptedInput_.reset();
    // Dropped after the window, whose event observer holds a plain pointer to this object.
    if (glEvents_ != nullptr) glEvents_->Release();
    settings_.reset();
    // Empty for the linux kind and when the folder could not be made, so nothing is removed then.
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!tempRoot_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(tempRoot_, ec);
    }
}

// Clearing graphics_ passes on just one reference; on linux the one in glEvents_ stays with the
// set, so window events still have a live target after the caller releases its own.
gfx::IGfxSystem* BackendSet::TakeGraphicsSystem() {
    gfx::IGfxSystem* system = graphics_;
    graphics_ = nullptr;
    return system;
}

std::unique_ptr<BackendSet> BackendSet::Create(BackendKind kind, std::string& error,
                                               const gfx::RecordingScript& graphicsScript) {
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<BackendSet> set(new BackendSet);
    Backends& b = set->backends_;
    b.kind = kind;
    b.clock = &sys::RealClock::Instance();

    if (kind == BackendKind::Headless) {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "tarmac-headless-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so pattern afterwards names the folder
        // really created. ec is tested first, so no folder is attempted when the temporary
        // directory is unknown.
        if (ec || ::mkdtemp(pattern.data()) == nullptr) {
            error = "cannot make a temporary folder for the headless backends";
            return nullptr;
        }
        // Recorded straight away, so the destructor removes the folder whatever happens next.
        set->tempRoot_ = pattern;
        b.folders = fs::Folders::Fixed(pattern + "/documents", pattern + "/local", pattern + "/config",
                                       pattern + "/cache");
        set->settings_ = std::make_unique<settings::MemorySettingsStore>();
        set->window_ = std::make_unique<window::NullWindow>();
        set->graphics_ = new gfx::RecordingSystem(graphicsScript);
        set->wheel_ = std::make_unique<wheel::RecordingWheelKit>();
        set->scriptedInput_ = std::make_unique<input::ScriptedInput>();
        b.scriptedInput = set->scriptedInput_.get();
        b.scriptedKeyboard = b.scriptedInput->AddKeyboard();
        b.input = b.scriptedInput;
        b.keyboard = b.scriptedInput;
        set->audioClock_ = std::make_unique<sys::ManualClock>();
        b.audioClock = set->audioClock_.get();
    } else {
        // Ctrl-C and SIGTERM are the program's own (platform/sys/StopSignals.h):
        // SDL leaves their handling alone.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        std::string why;
        // Tested before the settings path is prepared, so a run without a display stops before
        // that step.
        if (!window::SdlWindow::DisplayAvailable(why)) {
            error = "no display for the game window (" + why +
                    "); set TARMAC_BACKEND=headless to run without one";
            return nullptr;
        }
        b.folders = fs::Folders::FromEnvironment();
        std::string path;
        const fs::Status st = settings::FileSettingsStore::DefaultPath(b.folders, path);
        if (!st.Ok()) {
            error = "cannot make the settings folder: " + st.message;
            return nullptr;
        }
        auto store = std::make_unique<settings::FileSettingsStore>(path);
        // Problems are collected while the store still has its concrete type; they become warnings
        // and do not stop the start.
        for (const std::string& p : store->Problems())
            set->warnings_.push_back("settings: " + p);
        set->settings_ = std::move(store);
        auto window = std::make_unique<window::SdlWindow>();
        set->input_ = std::make_unique<input::SdlInput>();
        input::SdlInput* devices = set->input_.get();
        auto* gl = new gfx::gl::GlSystem;
        set->graphics_ = gl;
        set->glEvents_ = gl;
        // A second reference: graphics_ holds the one that can be handed over, glEvents_ the one
        // that keeps the observer's target alive.
        gl->AddRef();
        // The lambda copies plain pointers and owns neither object, so both must outlive the
        // window; the destructor's order sees to that.
        window->SetEventObserver([devices, gl](const SDL_Event& event) {
            devices->Observe(event);
            gl->OnWindowEvent(event);
        });
        set->wheel_ = std::make_unique<wheel::HapticWheelKit>();
        set->window_ = std::move(window);
        b.input = devices;
        b.keyboard = devices;
    }
    // Copied once both branches have filled the owning members. The scripted input and audio clock
    // pointers keep their null defaults on linux.
    b.settings = set->settings_.get();
    b.window = set->window_.get();
    b.graphics = set->graphics_;
    b.wheel = set->wheel_.get();
    return set;
}

} // namespace platform

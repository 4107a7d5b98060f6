/*
 * Checks BackendSet from the outside: how the environment value picks a kind, what each kind puts
 * behind the Backends pointers, and how the graphics system changes hands. A test builds a set
 * with Create, reads it through Get and uses dynamic_cast to see which concrete class stands
 * behind an interface. The pointers are borrowed from the set, so they are used only while it
 * lives, except for the graphics system once it has been taken. Tests of the Linux kind change
 * environment variables first, because Create depends on them.
 */
#include "platform/Backends.h"
#include "platform/fs/tests/TempFolder.h"
#include "platform/wheel/HapticWheelKit.h"
#include "platform/wheel/RecordingWheelKit.h"
#include "platform/window/NullWindow.h"
#include "platform/window/SdlWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using platform::BackendKind;
using platform::BackendSet;
using platform::fs::FolderKind;

// A null text stands for an unset variable and chooses Linux just as an empty one does. Names
// match by exact case, so "headless" is accepted while "Headless" is an error.
TEST(Backends, KindFromEnvironmentValue) {
    struct Case {
        const char* text;
        bool ok;
        BackendKind kind;
    } const cases[] = {
        {nullptr, true, BackendKind::Linux},     {"", true, BackendKind::Linux},
        {"linux", true, BackendKind::Linux},     {"headless", true, BackendKind::Headless},
        {"Headless", false, BackendKind::Linux}, {"sdl", false, BackendKind::Linux},
    };
    for (const Case& c : cases) {
        BackendKind kind = BackendKind::Linux;
        std::string error;
        // Streaming a null char pointer is undefined behaviour, so the failure text substitutes
        // "(null)".
        EXPECT_EQ(platform::ParseBackendKind(c.text, kind, error), c.ok) << (c.text ? c.text : "(null)");
        // The kind is compared only after success. After a failure the message must name the
        // variable, so that the user knows what to correct.
        if (c.ok)
            EXPECT_EQ(kind, c.kind);
        else
            EXPECT_NE(error.find("TARMAC_BACKEND"), std::string::npos);
    }
}

TEST(Backends, HeadlessKeepsEverythingInATemporaryFolder) {
    std::string error;
    // Declared outside the inner block so that the path outlives the set and can be looked up once
    // the set is destroyed.
    std::string documents;
    {
        auto set = BackendSet::Create(BackendKind::Headless, error);
        ASSERT_NE(set, nullptr) << error;
        const platform::Backends& b = set->Get();
        EXPECT_EQ(b.kind, BackendKind::Headless);
        ASSERT_NE(b.clock, nullptr);
        ASSERT_NE(b.settings, nullptr);
        ASSERT_TRUE(b.folders.Get(FolderKind::Documents, true, documents).Ok());
        EXPECT_TRUE(std::filesystem::is_directory(documents));
        // Settings stay in memory: written values read back, no file appears.
        const auto key = platform::settings::OpenKeyForWriting(*b.settings, "Software\\Game");
        ASSERT_NE(key, platform::settings::kNoKey);
        EXPECT_TRUE(b.settings->SetDword(key, "g_Width", 640));
        uint32_t width = 0;
        EXPECT_TRUE(b.settings->QueryDword(key, "g_Width", width));
        EXPECT_EQ(width, 640u);
        // The null window, the recording graphics system with the given
        // script, the scripted input with its one keyboard, the recording
        // wheel kit and the sound output's own manual clock.
        EXPECT_NE(dynamic_cast<platform::window::NullWindow*>(b.window), nullptr);
        EXPECT_NE(dynamic_cast<platform::wheel::RecordingWheelKit*>(b.wheel), nullptr);
        ASSERT_NE(b.scriptedInput, nullptr);
        // Input and keyboard must be the one scripted object; otherwise keys scripted by a test
        // would not reach both readers.
        EXPECT_EQ(b.input, b.scriptedInput);
        EXPECT_EQ(b.keyboard, b.scriptedInput);
        const std::vector<platform::input::DeviceDesc> devices = b.scriptedInput->Enumerate();
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].id, b.scriptedKeyboard);
        ASSERT_NE(b.audioClock, nullptr);
        // The cast brings both pointers to the same base type before comparing. The two clocks
        // must differ, so that moving the sound clock by hand leaves the main one alone.
        EXPECT_NE(static_cast<platform::sys::Clock*>(b.audioClock), b.clock);
        ASSERT_NE(b.graphics, nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(documents)) << "the headless folders go with the set";
}

TEST(Backends, LinuxReadsTheSettingsFileUnderTheConfigFolder) {
    // Locals are destroyed in reverse order, so the set goes first, then the environment guards,
    // then this folder that they point into.
    platform::fs::testing::TempFolder home;
    platform::fs::testing::ScopedEnv config("XDG_CONFIG_HOME", home.Sub("config").c_str());
    platform::fs::testing::ScopedEnv data("XDG_DATA_HOME", home.Sub("data").c_str());
    platform::fs::testing::ScopedEnv cache("XDG_CACHE_HOME", home.Sub("cache").c_str());
    platform::fs::testing::ScopedEnv homeVar("HOME", home.Path().c_str());
    platform::fs::testing::ScopedEnv video("SDL_VIDEODRIVER", "dummy"); // a display without a screen
    // The third line has no equals sign and serves as the damaged one. The value is hexadecimal:
    // 1e0 is 256 + 224 = 480.
    home.Write("config/tarmac/settings.ini", "[Software\\Game]\ng_Height=dword:000001e0\nbroken line\n");

    std::string error;
    auto set = BackendSet::Create(BackendKind::Linux, error);
    ASSERT_NE(set, nullptr) << error;
    const platform::Backends& b = set->Get();
    // The key is opened in lower case although the file spells it "Software\Game", which shows
    // that key lookup ignores case.
    const auto key = b.settings->OpenKey("software\\game", platform::settings::Access::Read);
    ASSERT_NE(key, platform::settings::kNoKey);
    uint32_t height = 0;
    EXPECT_TRUE(b.settings->QueryDword(key, "g_Height", height));
    EXPECT_EQ(height, 480u);
    // The damaged line is reported, not fatal.
    ASSERT_FALSE(set->Warnings().empty());
    EXPECT_NE(set->Warnings()[0].find("settings"), std::string::npos);
    EXPECT_NE(dynamic_cast<platform::window::SdlWindow*>(b.window), nullptr);
    ASSERT_NE(b.input, nullptr);
    // Input and keyboard are reached through separate interface pointers, whose addresses may
    // differ for one object. Casting both to SdlInput compares the object itself.
    EXPECT_EQ(static_cast<void*>(dynamic_cast<platform::input::SdlInput*>(b.input)),
              static_cast<void*>(dynamic_cast<platform::input::SdlInput*>(b.keyboard)));
    EXPECT_NE(dynamic_cast<platform::gfx::gl::GlSystem*>(b.graphics), nullptr);
    EXPECT_NE(dynamic_cast<platform::wheel::HapticWheelKit*>(b.wheel), nullptr);
    // The window's pump feeds the keyboard the game thread reads.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_SPACE;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    platform::window::Message m;
    // Peek with remove set takes messages until none is left, which gives the window the chance to
    // pull the pushed SDL event and pass it on to the input.
    while (b.window->Peek(m, true)) {
    }
    uint8_t keys[256] = {};
    ASSERT_EQ(b.input->ReadKeyboard(platform::input::SdlInput::kKeyboardId, keys), platform::input::kOk);
    // The table is indexed by PC scan code, where space is 0x39, not by SDL's own number for it,
    // 44. The high bit, 0x80, marks a key that is down.
    EXPECT_EQ(keys[0x39], 0x80);
}

TEST(Backends, GraphicsSystemReportsTheScriptAndCanBeHandedOver) {
    platform::gfx::RecordingScript script;
    script.modes.push_back({800, 600, 60, platform::gfx::Format::X8R8G8B8});
    std::string error;
    auto set = BackendSet::Create(BackendKind::Headless, error, script);
    ASSERT_NE(set, nullptr) << error;
    platform::gfx::IGfxSystem* system = set->Get().graphics;
    ASSERT_NE(system, nullptr);
    // The script lists one mode in this format, 800 by 600 at 60, so the count is 1.
    EXPECT_EQ(system->GetAdapterModeCount(0, platform::gfx::Format::X8R8G8B8), 1u);
    // Taken once: the taker releases it, the set no longer does.
    EXPECT_EQ(set->TakeGraphicsSystem(), system);
    EXPECT_EQ(set->TakeGraphicsSystem(), nullptr);
    set.reset();
    // A result of 0 means that the taker held the last reference. The set is destroyed first to
    // prove that the system survives it.
    EXPECT_EQ(system->Release(), 0u);
}

TEST(Backends, LinuxWithoutADisplaySaysHowToRunHeadless) {
    // A driver that cannot start, and no display server at all (where SDL
    // falls back to its offscreen driver, which shows nothing).
    const char* drivers[] = {"no-such-display", nullptr};
    for (const char* driver : drivers) {
        SCOPED_TRACE(driver != nullptr ? driver : "no driver named, no display server");
        platform::fs::testing::ScopedEnv video("SDL_VIDEODRIVER", driver);
        // The display variables are cleared as well, or the pass without a named driver could find
        // the real desktop of the machine running the test.
        platform::fs::testing::ScopedEnv x11("DISPLAY", nullptr);
        platform::fs::testing::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        std::string error;
        EXPECT_EQ(BackendSet::Create(BackendKind::Linux, error), nullptr);
        EXPECT_NE(error.find("TARMAC_BACKEND=headless"), std::string::npos) << error;
    }
}

} // namespace

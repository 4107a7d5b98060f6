#pragma once
// A fresh render platform for each test: the renderer's process-wide state
// back at its load-time values, a headless window, the platform installed as
// the renderer's device side, a scripted graphics system owned by the
// platform and an in-memory settings store.
#include "game/main/GameMain.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/settings/MemorySettingsStore.h"
#include "render/handoff/D3DEngine.h"
#include "render/handoff/RenderPlatform.h"
#include "render/tests/RendererFixture.h"

#include <string>
#include <string_view>
#include <vector>

// A store that lists the value names queried and set, in order.
class LoggingSettingsStore : public platform::settings::MemorySettingsStore {
public:
    bool QueryDword(platform::settings::Key key, std::string_view name, uint32_t& out) override {
        queried.emplace_back(name);
        return MemorySettingsStore::QueryDword(key, name, out);
    }
    bool SetDword(platform::settings::Key key, std::string_view name, uint32_t value) override {
        written.emplace_back(name);
        return MemorySettingsStore::SetDword(key, name, value);
    }
    // Seeds dword values under the game's key.
    void Seed(std::initializer_list<std::pair<const char*, uint32_t>> values) {
        const platform::settings::Key key = CreateKey(GetSettingsKeyPath());
        for (const auto& [name, value] : values)
            MemorySettingsStore::SetDword(key, name, value);
        CloseKey(key);
    }
    void SeedString(const char* name, const std::string& value) {
        const platform::settings::Key key = CreateKey(GetSettingsKeyPath());
        SetString(key, name, value);
        CloseKey(key);
    }
    uint32_t Dword(const char* name) {
        const platform::settings::Key key = OpenKey(GetSettingsKeyPath(), platform::settings::Access::Read);
        uint32_t v = 0xDEADBEEF;
        MemorySettingsStore::QueryDword(key, name, v);
        CloseKey(key);
        return v;
    }
    std::vector<std::string> queried, written;
};

class PlatformTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        RenderPlatform::ResetPlatformState();
        RenderPlatform::SetSettingsStore(&store);
        window.SetDesktop(1920, 1080);
    }
    void TearDown() override {
        RenderPlatform::ResetPlatformState();
        RenderPlatform::SetSettingsStore(nullptr);
        RendererTest::TearDown();
    }
    // The platform owns the system from here on.
    platform::gfx::RecordingSystem& MakeSystem(platform::gfx::RecordingScript script) {
        system = new platform::gfx::RecordingSystem(std::move(script));
        RenderPlatform::SetGraphicsSystem(system);
        return *system;
    }
    // A desktop adapter with the common modes.
    static platform::gfx::RecordingScript DesktopScript() {
        platform::gfx::RecordingScript s;
        for (uint32_t refresh : {60u, 75u}) {
            s.modes.push_back({640, 480, refresh, platform::gfx::Format::X8R8G8B8});
            s.modes.push_back({1024, 768, refresh, platform::gfx::Format::X8R8G8B8});
            s.modes.push_back({1280, 720, refresh, platform::gfx::Format::X8R8G8B8});
            s.modes.push_back({1920, 1080, refresh, platform::gfx::Format::X8R8G8B8});
        }
        s.multiSampleLevels = {{platform::gfx::Format::D16, 4},
                               {platform::gfx::Format::D24S8, 4},
                               {platform::gfx::Format::X8R8G8B8, 4},
                               {platform::gfx::Format::A8R8G8B8, 4}};
        return s;
    }
    // The render thread's start-up on this thread: window, options, mode,
    // device.
    bool StartDevice() {
        RenderPlatform::CreateGameWindow();
        const bool made = RenderPlatform::CreateDevice();
        device = system != nullptr ? system->LastDevice() : nullptr;
        platform::sys::AtomicStore(&RenderPlatform::ResourcesUsable, 1);
        return made;
    }

    LoggingSettingsStore store;
    render::DeviceSideService::Scoped platformInstalled{RenderPlatform::TheDeviceSide()};
    platform::gfx::RecordingSystem* system = nullptr;
    platform::gfx::RecordingDevice* device = nullptr;
};

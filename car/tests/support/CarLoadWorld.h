#pragma once
// The test car ready to load and draw for one test: its configuration world
// (PackWorld), its geometry and texture packs in a data folder of their own,
// the car loader's pools, a fresh loader with a "Cars" pool, the part-model
// pools, frame memory and a recording device for the textures. Settle runs
// reads and their completions until nothing is left to do. Header only.
#include "car/drawing/BodyMorph.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/loader/CarLoader.h"
#include "car/tests/support/CarPackWorld.h"
#include "car/writers/TestCarPacks.h"
#include "core/FrameAllocator.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "platform/fs/tests/TempFolder.h"
#include "render/handoff/DeferredCommands.h"
#include "render/resources/Solids.h"
#include "render/resources/StreamingPacks.h"
#include "render/resources/TexturePacks.h"
#include "render/resources/Textures.h"
#include "render/tests/TextureDevice.h"

#include <string>

namespace CarTest {

class LoadWorld {
public:
    static constexpr int kPoolBytes = 8 * 1024 * 1024;

    LoadWorld() {
        const auto write = [this](const char* name, const std::vector<uint8_t>& bytes) {
            std::string path(name);
            for (char& c : path)
                if (c == '\\') c = '/';
            mFolder.Write(path, std::string(bytes.begin(), bytes.end()));
        };
        write(TestCarPacks::kGeometryPack, TestCarPacks::GeometryPack());
        write(TestCarPacks::kTexturePack, TestCarPacks::TexturePack());
        bSetDataFolder(mFolder.Path().c_str());
        mDevice.Start();
        mFrameMemory = gFrameAllocator.GetSize() == 0 && gFrameAllocator.Init(0x80000, 0);
        InitCarLoaderPools();
        InitCarPartModels();
        InitCarEmitterPositions();
        BodyMorph::Reset();
        TheCarLoader().Start();
        TheCarLoader().SetMode(2, 0);
        TheCarLoader().SetPoolSize(kPoolBytes);
    }
    ~LoadWorld() {
        TheCarLoader().Shutdown();
        Settle();
        render::ShutdownStreamingPacks();
        Settle();
        render::ShutdownTexturePacks();
        render::ShutdownSolids();
        render::ResetTextureState();
        BodyMorph::Reset();
        ShutdownCarEmitterPositions();
        ShutdownCarPartModels();
        ShutdownCarLoaderPools();
        if (mFrameMemory) gFrameAllocator.Shutdown();
        mDevice.Stop();
    }
    LoadWorld(const LoadWorld&) = delete;
    LoadWorld& operator=(const LoadWorld&) = delete;

    bool Loaded() const { return mCars.Loaded(); }
    const platform::fs::testing::TempFolder& Folder() const { return mFolder; }

    // Reads, their completions and the loader's polls, until none is left;
    // the device commands they queued run as a frame's hand-off would run
    // them.
    static void Settle() {
        for (int i = 0; i < 10000; ++i) {
            QueuedFileThread::Resume();
            WaitForFileSystemIdle();
            render::RunDeferredCommandsNow();
            if (!HasPendingResourceLoads()) break;
            ServiceResourceLoading();
        }
        render::RunDeferredCommandsNow();
    }

private:
    PackWorld mCars;
    platform::fs::testing::TempFolder mFolder;
    render::TextureDevice mDevice;
    bool mFrameMemory = false;
};

} // namespace CarTest

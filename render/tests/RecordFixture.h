/*
 * Builds the surroundings that tests of the frame's records need and takes them apart again. SetUp
 * makes the recording device first, then resets the shared caches, makes the effects and the
 * buffer manager, and calls BuildSolid last, because the meshes need effect handles and vertex
 * space. TearDown releases the index buffer, the manager and the effects before the device and its
 * system, since they were made on that device. Tests derive from RecordFixture and read effect
 * parameters back through Value.
 */
#pragma once
// A recording device with the effects and the vertex-buffer manager made on
// it, the render records empty, and a small solid bound to a model: mesh 0
// drawn with WORLD, mesh 1 with CAR (which declares the command
// parameters), three vertices each, and one texture and one light material
// in the solid's tables.
#include "core/FrameAllocator.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/fx/Effect.h"
#include "render/device/VertexBufferManager.h"
#include "render/effects/DrawState.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/RenderRecords.h"
#include "render/handoff/MergedMesh.h"
#include "render/handoff/PlatformMesh.h"
#include "render/resources/Models.h"
#include "render/resources/Views.h"
#include "render/tests/TestTexture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace render::testing {

// The draw-state words the frame's records set, put back as they were.
struct SavedDrawState {
    SavedDrawState() : brightness(VertexBrightness()) {}
    // Only the brightness is remembered; the pass mode and the alpha reference go to zero and the
    // effect draw state is cleared, whatever they held at construction.
    ~SavedDrawState() {
        ClearEffectDrawState();
        EffectPassMode = 0;
        WorldAlphaReference = 0;
        SetVertexBrightness(brightness);
    }
    float brightness;
};

// The CAR effect from a manifest; the others from the program's resources.
struct CarManifestSource final : EffectSource {
    platform::gfx::Result Load(platform::gfx::IGfxDevice* device, const char* name,
                               platform::gfx::fx::EffectPool* pool,
                               platform::gfx::fx::Effect** out) override {
        // Only an exact match of the name takes the manifest below. Any other name is passed on
        // unchanged with the same pool, so both kinds of effect are made in one pool.
        if (std::strcmp(name, "IDI_CAR_FX") != 0) return ResourceEffectSource().Load(device, name, pool, out);
        static const std::string kCar = "fxmanifest 1\n"
                                        "param float4 cvDiffuseMin\n"
                                        "param float4 cvDiffuseRange\n"
                                        "param float4 cvSpecularMin\n"
                                        "param float4 cvSpecularRange\n"
                                        "param float4 cvDiffuseColour\n"
                                        "param float4x4 camBlendMatrices[16]\n"
                                        "param texture DIFFUSE_TEXTURE\n"
                                        "technique car\nannotation int shader 2\npass p0\n";
        return platform::gfx::fx::CreateEffect(device, kCar.data(), uint32_t(kCar.size()), name, pool, out,
                                               nullptr);
    }
};

// Owns the memory that the mesh structures point into. After BuildSolid, solid, header and parts
// hold addresses of members of this same object, so it must not be copied or moved.
struct RecordSolid {
    eSolid solid{};
    PlatformMeshHeader header{};
    PlatformMeshPart parts[2]{};
    // Both parts count from 0: part 1 starts at element 3 but again names vertices 0 to 2 of its
    // own vertex range.
    uint16_t indices[6] = {0, 1, 2, 0, 1, 2};
    SolidTableEntry textureTable[1]{};
    SolidTableEntry lightTable[1]{};
    alignas(4) uint8_t material[284]{};
    uint8_t vertices[96]{};
    eModel model;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

class RecordFixture : public ::testing::Test {
protected:
    void SetUp() override {
        system_ = new platform::gfx::RecordingSystem();
        platform::gfx::PresentParameters pp;
        pp.windowed = 1;
        platform::gfx::IGfxDevice* base = nullptr;
        ASSERT_EQ(system_->CreateDevice(0, platform::gfx::DeviceType::Hal, nullptr,
                                        platform::gfx::kCreateHardwareVertexProcessing, &pp, &base),
                  platform::gfx::kOk);
        device = system_->LastDevice();
        // These caches live outside the fixture, so what an earlier test's device was given must
        // be forgotten before the effects are made on this one.
        ResetRenderStateCache();
        ResetSamplerStateCache();
        ResetDrawCaches();
        ASSERT_TRUE(InitEffects(device));
        manager_ = new eD3DBufferManager(*device);
        SetBufferManager(manager_);
        // A nonzero size means the allocator is already set up. The && then skips Init and
        // frameMemory_ stays false, which tells TearDown to leave that memory alone.
        frameMemory_ = gFrameAllocator.GetSize() == 0 && gFrameAllocator.Init(0x10000, 0);
        // Whatever frames other tests built: empty lists and statistics.
        for (uint32_t i = 0; i < kRenderListSlotCount; ++i)
            GetRenderListSlot(int(i)).count = 0;
        FrameStatistics() = RenderFrameStatistics{};
        ResetRenderRecords();
        ResetRenderRecordDrawState();
        SetSecondLayer(true);
        BuildSolid();
    }
    void TearDown() override {
        for (uint32_t i = 0; i < kRenderListSlotCount; ++i)
            GetRenderListSlot(int(i)).count = 0;
        ResetRenderRecords();
        ResetRenderRecordDrawState();
        if (solid.header.indexBuffer) solid.header.indexBuffer->Release();
        // The global pointer is cleared before the delete so that nothing can reach the dead
        // manager through it.
        SetBufferManager(nullptr);
        delete manager_;
        if (frameMemory_) gFrameAllocator.Shutdown();
        EffectPassMode = 0;
        WorldAlphaReference = 0;
        SetVertexBrightness(brightness_);
        ClearEffectDrawState();
        ShutdownEffects();
        ResetDrawCaches();
        device->Release();
        system_->Release();
    }
    void BuildSolid() {
        solid.solid.platformMesh = &solid.header;
        solid.solid.textureCount = 1;
        solid.solid.textureTable = solid.textureTable;
        solid.solid.lightMaterialCount = 1;
        solid.solid.lightMaterialTable = solid.lightTable;
        solid.textureTable[0] = {texture.Info().nameHash, &texture.Info()};
        solid.lightTable[0] = {0x1234, solid.material};
        // Pairs of byte offset and value, both held as floats: {116, 5} writes 5.0f at material +
        // 116.
        const float values[][2] = {{100, 2}, {104, 3}, {116, 5}, {120, 7}};
        for (const auto& [offset, value] : values)
            std::memcpy(solid.material + int(offset), &value, 4);
        ASSERT_EQ(device->CreateIndexBuffer(sizeof solid.indices, 0, platform::gfx::Format::Index16,
                                            platform::gfx::Pool::Managed, &solid.header.indexBuffer),
                  platform::gfx::kOk);
        solid.header.indexData = reinterpret_cast<uint8_t*>(solid.indices);
        solid.header.parts = solid.parts;
        solid.header.partCount = 2;
        const uint32_t effects[2] = {EEFFECT_WORLD, EEFFECT_CAR};
        for (int i = 0; i < 2; ++i) {
            PlatformMeshPart& p = solid.parts[i];
            p.strideWord = kMeshVertexBytes;
            p.vertexBytes = 3 * kMeshVertexBytes;
            p.indexCount = 3;
            // An address kept as an integer, not an index: part 1 gets the address of indices[3].
            p.firstIndex = reinterpret_cast<uintptr_t>(&solid.indices[3 * i]);
            p.effect = reinterpret_cast<uintptr_t>(GetEffect(effects[i]));
            p.textureCount = 1;
            p.textures[0] = GetEffect(effects[i])->Slot(EffectParam::DIFFUSE_TEXTURE).handle;
            // The CAR mesh names entry 0 of the one-entry light table; the 255 of the WORLD mesh
            // lies outside it.
            p.lightMaterial = i == 1 ? 0 : 255;
            std::memset(p.partSlots, 0xFF, sizeof p.partSlots);
            p.vertexBuffer = manager_->Allocate(kMeshVertexBytes, p.vertexBytes, p.firstElement);
            ASSERT_GE(p.vertexBuffer, 0);
        }
        ASSERT_NE(solid.parts[0].textures[0], nullptr);
        solid.model.solid = &solid.solid;
    }
    // Reads count floats from slot n, so count must match the parameter: 4 for a float4, 16 for a
    // float4x4.
    static std::vector<float> Value(eEffect* e, uint32_t n, uint32_t count) {
        std::vector<float> v(count);
        e->RuntimeEffect()->GetValue(e->Slot(n).handle, v.data(), count * 4);
        return v;
    }

    // Taken when the fixture is constructed, before SetUp runs, so TearDown restores the value the
    // test found.
    float brightness_ = VertexBrightness();
    CarManifestSource source_;
    // Declared after source_, so it is constructed later and destroyed earlier, and the source
    // outlives its installation. It also has to be in place before SetUp calls InitEffects.
    EffectSourceService::Scoped sourceInstalled_{source_};
    platform::gfx::RecordingSystem* system_ = nullptr;
    platform::gfx::RecordingDevice* device = nullptr;
    eD3DBufferManager* manager_ = nullptr;
    bool frameMemory_ = false;
    TestTexture texture{"PAINT", 4, 4, 1, kTextureFormatArgb32, {}};
    RecordSolid solid;
};

} // namespace render::testing

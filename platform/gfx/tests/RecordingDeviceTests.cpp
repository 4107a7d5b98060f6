/*
 * Pins down how the recording device and system behave, since other tests rely on them in place of
 * a real device. Most tests build a Fixture, which creates a system and one device, then make
 * calls and inspect results, counters or the text log. The rest cover format arithmetic and a
 * system whose answers are scripted, including failed device creation. Objects a test creates are
 * released before the Fixture goes out of scope, because its destructor releases the device and
 * then the system.
 */
#include "platform/gfx/RecordingDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace platform::gfx {
namespace {

// Holds one system and one windowed device for the length of a test. The script is moved into the
// system before the device is created, so it already applies to that creation.
struct Fixture {
    explicit Fixture(RecordingScript script = {}) {
        system = new RecordingSystem(std::move(script));
        PresentParameters pp;
        pp.windowed = 1;
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(
            system->CreateDevice(0, DeviceType::Hal, nullptr, kCreateHardwareVertexProcessing, &pp, &base),
            kOk);
        // Gives the concrete type, with its counters and logs, which the interface pointer in base
        // does not offer.
        device = system->LastDevice();
    }
    ~Fixture() {
        base->Release();
        system->Release();
    }
    RecordingSystem* system;
    IGfxDevice* base = nullptr;
    // Not released separately: the destructor gives up the one reference held through base.
    RecordingDevice* device = nullptr;
};

// Plain formats multiply texels by their size, so A8R8G8B8 at 3x2 has pitch 12 and size 24. Block
// formats round each edge up to whole 4x4 blocks: DXT1 at 6x6 is 2 by 2 blocks of 8 bytes, giving
// pitch 16 and size 32. An unknown format yields zero for both.
TEST(GfxFormats, PitchAndSizeForPlainAndBlockFormats) {
    struct Case {
        Format format;
        uint32_t w, h, pitch;
        uint64_t size;
    } cases[] = {
        {Format::A8R8G8B8, 3, 2, 12, 24}, {Format::L8, 5, 3, 5, 15},     {Format::R32F, 2, 2, 8, 16},
        {Format::Dxt1, 4, 4, 8, 8},       {Format::Dxt1, 1, 1, 8, 8},    {Format::Dxt1, 6, 6, 16, 32},
        {Format::Dxt3, 8, 8, 32, 64},     {Format::Dxt5, 16, 4, 64, 64}, {Format::Unknown, 4, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(uint32_t(c.format));
        EXPECT_EQ(RowPitch(c.format, c.w), c.pitch);
        EXPECT_EQ(ImageSize(c.format, c.w, c.h), c.size);
    }
}

TEST(RecordingDevice, TextureLevelsHaveTightPitchAndLockOnce) {
    Fixture f;
    ITexture* texture = nullptr;
    // A level count of 0 asks for the full chain down to 1x1.
    ASSERT_EQ(f.device->CreateTexture(16, 8, 0, 0, Format::Dxt1, Pool::Managed, &texture), kOk);
    EXPECT_EQ(texture->LevelCount(), 5u); // 16x8, 8x4, 4x2, 2x1, 1x1
    LevelDesc desc;
    // Level 3 halves the edges three times: 16 becomes 2 and 8 becomes 1. Level 5 is one past the
    // last and is refused.
    ASSERT_EQ(texture->GetLevelDesc(3, &desc), kOk);
    EXPECT_EQ(desc.width, 2u);
    EXPECT_EQ(desc.height, 1u);
    EXPECT_EQ(texture->GetLevelDesc(5, &desc), kInvalidCall);

    LockedRect rect;
    ASSERT_EQ(texture->LockRect(1, &rect, 0), kOk);
    EXPECT_EQ(rect.pitch, 16); // two DXT1 blocks
    LockedRect again;
    // A level that is already locked refuses a second lock, and one unlock is enough to end the
    // first, so the second unlock below is refused too.
    EXPECT_EQ(texture->LockRect(1, &again, 0), kInvalidCall);
    EXPECT_EQ(texture->UnlockRect(1), kOk);
    EXPECT_EQ(texture->UnlockRect(1), kInvalidCall);
    EXPECT_EQ(texture->LockRect(9, &rect, 0), kInvalidCall);
    texture->Release();

    ICubeTexture* cube = nullptr;
    ASSERT_EQ(f.device->CreateCubeTexture(8, 1, 0, Format::A8R8G8B8, Pool::Managed, &cube), kOk);
    ASSERT_EQ(cube->LockRect(CubeFace::NegativeZ, 0, &rect, 0), kOk);
    // Eight texels of 4 bytes, with no padding.
    EXPECT_EQ(rect.pitch, 32);
    cube->UnlockRect(CubeFace::NegativeZ, 0);
    cube->Release();

    IVolumeTexture* volume = nullptr;
    ASSERT_EQ(f.device->CreateVolumeTexture(4, 4, 4, 2, 0, Format::A8R8G8B8, Pool::Managed, &volume), kOk);
    LockedBox box;
    // Level 1 of the 4x4x4 volume is 2x2x2, so a row takes 2 * 4 = 8 bytes and a slice two rows,
    // 16.
    ASSERT_EQ(volume->LockBox(1, &box, 0), kOk);
    EXPECT_EQ(box.rowPitch, 8);
    EXPECT_EQ(box.slicePitch, 16);
    volume->UnlockBox(1);
    volume->Release();

    // Wider than the device allows: refused, output untouched.
    ITexture* keep = reinterpret_cast<ITexture*>(0x1234);
    // The made-up pointer is only compared and never followed. It differs from null, so the check
    // would also notice a failed call that sets the output to null.
    EXPECT_NE(f.device->CreateTexture(8192, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &keep), kOk);
    EXPECT_EQ(keep, reinterpret_cast<ITexture*>(0x1234));
}

// Default-pool memory starts out filled with kPoison, and a discarding lock fills it again, so
// code that counts on old contents shows up in tests.
TEST(RecordingDevice, DefaultMemoryIsPoisonedAtCreationAndByDiscard) {
    Fixture f;
    IVertexBuffer* dynamic = nullptr;
    IIndexBuffer* managed = nullptr;
    ASSERT_EQ(f.device->CreateVertexBuffer(64, kUsageDynamic | kUsageWriteOnly, 0, Pool::Default, &dynamic),
              kOk);
    ASSERT_EQ(f.device->CreateIndexBuffer(64, 0, Format::Index16, Pool::Managed, &managed), kOk);
    void* bits = nullptr;

    // Offset 0 with size 0 locks the whole buffer, as the 64-byte fill below relies on.
    ASSERT_EQ(dynamic->Lock(0, 0, &bits, 0), kOk);
    EXPECT_EQ(static_cast<uint8_t*>(bits)[10], kPoison);
    std::memset(bits, 7, 64);
    dynamic->Unlock();
    // The returned pointer already includes the offset, so index 0 is byte 16 of the buffer. It
    // still holds 7 because a no-overwrite lock keeps the contents.
    ASSERT_EQ(dynamic->Lock(16, 16, &bits, kLockNoOverwrite), kOk);
    EXPECT_EQ(static_cast<uint8_t*>(bits)[0], 7);
    dynamic->Unlock();
    ASSERT_EQ(dynamic->Lock(0, 0, &bits, kLockDiscard | kLockNoSysLock), kOk);
    // Byte 40 held 7 from the earlier fill, so finding poison shows that the discard replaced it.
    EXPECT_EQ(static_cast<uint8_t*>(bits)[40], kPoison);
    dynamic->Unlock();
    // 60 + 8 is 68, beyond the 64 bytes of the buffer.
    EXPECT_EQ(dynamic->Lock(60, 8, &bits, 0), kInvalidCall); // past the end

    ASSERT_EQ(managed->Lock(0, 0, &bits, 0), kOk);
    // Managed memory starts as zeroes, unlike the default pool.
    EXPECT_EQ(static_cast<uint8_t*>(bits)[0], 0);
    std::memset(bits, 9, 64);
    managed->Unlock();
    ASSERT_EQ(managed->Lock(0, 0, &bits, kLockDiscard), kOk);
    EXPECT_EQ(static_cast<uint8_t*>(bits)[0], 9); // managed memory is never poisoned
    managed->Unlock();

    dynamic->Release();
    managed->Release();
}

// Walks a device through loss and recovery: while lost, Reset reports the loss; once it can be
// reset, live default-pool objects still block it; after they are released it succeeds.
TEST(RecordingDevice, ResetFollowsCooperativeLevelAndRefusesLiveDefaultObjects) {
    Fixture f;
    IVertexBuffer* vb = nullptr;
    IQuery* query = nullptr;
    ITexture* texture = nullptr;
    ASSERT_EQ(f.device->CreateVertexBuffer(32, kUsageDynamic, 0, Pool::Default, &vb), kOk);
    ASSERT_EQ(f.device->CreateQuery(QueryType::Event, &query), kOk);
    ASSERT_EQ(f.device->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture), kOk);
    // The query has no pool argument, yet it counts with the default-pool objects and so blocks
    // Reset just as the vertex buffer does.
    EXPECT_EQ(f.device->LiveCount(Pool::Default), 2u);
    EXPECT_EQ(f.device->LiveCount(Pool::Managed), 1u);

    PresentParameters pp;
    f.device->ScriptCooperativeLevel(kDeviceLost);
    EXPECT_EQ(f.device->TestCooperativeLevel(), kDeviceLost);
    EXPECT_EQ(f.device->Present(), kDeviceLost);
    EXPECT_EQ(f.device->Reset(&pp), kDeviceLost);

    f.device->ScriptCooperativeLevel(kDeviceNotReset);
    EXPECT_EQ(f.device->Reset(&pp), kInvalidCall); // DEFAULT objects alive
    vb->Release();
    query->Release();
    EXPECT_EQ(f.device->LiveCount(Pool::Default), 0u);
    // A successful Reset also returns the cooperative level to kOk, without another script call.
    EXPECT_EQ(f.device->Reset(&pp), kOk);
    EXPECT_EQ(f.device->TestCooperativeLevel(), kOk);
    // The two refused attempts above are not counted.
    EXPECT_EQ(f.device->ResetCount(), 1u);

    // The cooperative level is kOk here and no default-pool object is alive, so this failure comes
    // from the script alone.
    f.device->ScriptResetResult(kFail);
    EXPECT_EQ(f.device->Reset(&pp), kFail);
    // The managed texture stayed alive through the successful Reset, and releasing it brings the
    // total to zero.
    texture->Release();
    EXPECT_EQ(f.device->LiveTotal(), 0u);
}

// Calls are logged as text and grouped by frame, with Present closing a frame as its last entry.
// Whatever follows belongs to the current, unfinished frame.
TEST(RecordingDevice, FrameLogRecordsStatesBindsAndDrawsPerPresent) {
    Fixture f;
    IVertexBuffer* vb = nullptr;
    IIndexBuffer* ib = nullptr;
    ASSERT_EQ(f.device->CreateVertexBuffer(96, 0, 0, Pool::Managed, &vb), kOk);
    ASSERT_EQ(f.device->CreateIndexBuffer(12, 0, Format::Index16, Pool::Managed, &ib), kOk);
    // Labels are asked of the objects and not written out, so the expected lines do not depend on
    // how they are formed.
    const std::string vbName = RecordingLabel(vb), ibName = RecordingLabel(ib);
    f.device->BeginScene();
    f.device->SetRenderState(kRsZEnable, 1);
    f.device->SetSamplerState(2, kSsMinFilter, 3);
    f.device->SetStreamSource(0, vb, 0, 32);
    f.device->SetIndices(ib);
    f.device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 7, 0, 3, 0, 1);
    f.device->EndScene();
    ASSERT_EQ(f.device->Present(), kOk);
    f.device->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);

    ASSERT_EQ(f.device->Frames().size(), 1u);
    // Creation calls made before BeginScene belong to the first frame as well. States and
    // primitive types appear as plain numbers, so kRsZEnable reads 7 and TriangleList 4.
    const std::vector<std::string> expected = {
        "CreateVertexBuffer 96 usage=0 pool=1 " + vbName,
        "CreateIndexBuffer 12 usage=0 pool=1 " + ibName,
        "BeginScene",
        "SetRenderState 7 1",
        "SetSamplerState 2 6 3",
        "SetStreamSource 0 " + vbName + " 0 32",
        "SetIndices " + ibName,
        "DrawIndexedPrimitive 4 7 0 3 0 1",
        "EndScene",
        "Present",
    };
    EXPECT_EQ(f.device->Frames()[0], expected);
    EXPECT_EQ(f.device->CurrentFrame(), std::vector<std::string>{"DrawPrimitive 5 0 2"});
    EXPECT_EQ(f.device->RenderState(kRsZEnable), 1u);
    EXPECT_EQ(f.device->SamplerStateValue(2, kSsMinFilter), 3u);
    // The counter runs across frames: one draw before Present and one after.
    EXPECT_EQ(f.device->DrawCount(), 2u);
    // kRenderStateCount is one past the last valid state index.
    EXPECT_EQ(f.device->SetRenderState(kRenderStateCount, 0), kInvalidCall);
    vb->Release();
    ib->Release();
}

// Turning logs off drops the text record while counters and the latest state values continue, so
// long runs need not gather a growing log.
TEST(RecordingDevice, WithoutLogsManyFramesKeepNoRecordButTheStateStillCounts) {
    RecordingScript script;
    script.keepLogs = false;
    Fixture f(std::move(script));
    for (int frame = 0; frame < 1000; ++frame) {
        f.device->BeginScene();
        // The value changes with each frame, so reading back 999 shows that the last of the 1000
        // writes was kept.
        f.device->SetRenderState(kRsZEnable, uint32_t(frame));
        f.device->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
        f.device->EndScene();
        ASSERT_EQ(f.device->Present(), kOk);
    }
    EXPECT_TRUE(f.device->Frames().empty());
    EXPECT_TRUE(f.device->Log().empty());
    EXPECT_TRUE(f.device->CurrentFrame().empty());
    EXPECT_EQ(f.device->PresentCount(), 1000u);
    EXPECT_EQ(f.device->DrawCount(), 1000u);
    EXPECT_EQ(f.device->RenderState(kRsZEnable), 999u);
}

TEST(RecordingDevice, QueriesAnswerAfterTheirEndIsIssued) {
    Fixture f;
    // Changed after the device was created, and the query below still returns it, so the script is
    // not fixed at creation.
    f.system->Script().occlusionPixels = 321;
    IQuery* event = nullptr;
    IQuery* occlusion = nullptr;
    ASSERT_EQ(f.device->CreateQuery(QueryType::Event, &event), kOk);
    ASSERT_EQ(f.device->CreateQuery(QueryType::Occlusion, &occlusion), kOk);
    uint32_t value = 0;
    // Before any end has been issued there is no answer to give. The event query needs just an
    // end, while the occlusion query is bracketed by a begin and an end.
    EXPECT_EQ(event->GetData(&value, 4, 0), kNotReady);
    event->Issue(kIssueEnd);
    EXPECT_EQ(event->GetData(&value, 4, 0), kOk);
    occlusion->Issue(kIssueBegin);
    occlusion->Issue(kIssueEnd);
    EXPECT_EQ(occlusion->GetData(&value, 4, 0), kOk);
    EXPECT_EQ(value, 321u);
    event->Release();
    occlusion->Release();
}

// Checks that adapters, modes, capabilities and creation results come from the script, and that
// indices past its lists are refused.
TEST(RecordingSystem, AnswersFromTheScript) {
    RecordingScript script;
    script.adapters.resize(2);
    std::strcpy(script.adapters[1].description, "second");
    script.adapters[1].deviceId = 0x9400;
    script.modes = {{640, 480, 60, Format::X8R8G8B8}, {1280, 720, 75, Format::X8R8G8B8}};
    script.multiSampleLevels = {{Format::A8R8G8B8, 4}};
    script.r32fRenderTarget = false;
    // Results are used up in order, one per CreateDevice call. When the list is exhausted, the
    // third call succeeds.
    script.createDeviceResults = {kNotAvailable, kOutOfVideoMemory};
    auto* system = new RecordingSystem(script);

    AdapterIdentifier id;
    ASSERT_EQ(system->GetAdapterIdentifier(1, &id), kOk);
    EXPECT_STREQ(id.description, "second");
    EXPECT_EQ(id.deviceId, 0x9400u);
    EXPECT_EQ(system->GetAdapterIdentifier(2, &id), kInvalidCall);
    EXPECT_EQ(system->GetAdapterModeCount(0, Format::X8R8G8B8), 2u);
    // Both scripted modes are X8R8G8B8, so asking for another format finds none.
    EXPECT_EQ(system->GetAdapterModeCount(0, Format::A8R8G8B8), 0u);
    DisplayMode mode;
    ASSERT_EQ(system->EnumAdapterModes(0, Format::X8R8G8B8, 1, &mode), kOk);
    EXPECT_EQ(mode.refreshRate, 75u);
    EXPECT_EQ(system->EnumAdapterModes(0, Format::X8R8G8B8, 2, &mode), kInvalidCall);

    uint32_t levels = 0;
    EXPECT_EQ(system->CheckDeviceMultiSampleType(0, DeviceType::Hal, Format::A8R8G8B8, false,
                                                 MultiSampleType::NonMaskable, &levels),
              kOk);
    EXPECT_EQ(levels, 4u);
    // D16 has no entry in multiSampleLevels, and a missing entry means the type is not available.
    EXPECT_EQ(system->CheckDeviceMultiSampleType(0, DeviceType::Hal, Format::D16, false,
                                                 MultiSampleType::NonMaskable, &levels),
              kNotAvailable);
    EXPECT_EQ(system->CheckDeviceFormat(0, DeviceType::Hal, Format::X8R8G8B8, kUsageRenderTarget,
                                        ResourceType::Texture, Format::R32F),
              kNotAvailable);

    PresentParameters pp;
    IGfxDevice* device = nullptr;
    EXPECT_EQ(
        system->CreateDevice(0, DeviceType::Hal, nullptr, kCreateHardwareVertexProcessing, &pp, &device),
        kNotAvailable);
    EXPECT_EQ(
        system->CreateDevice(0, DeviceType::Hal, nullptr, kCreateSoftwareVertexProcessing, &pp, &device),
        kOutOfVideoMemory);
    // Two failed calls have left the output null.
    EXPECT_EQ(device, nullptr);
    ASSERT_EQ(
        system->CreateDevice(0, DeviceType::Hal, nullptr, kCreateSoftwareVertexProcessing, &pp, &device),
        kOk);
    // Failed attempts are recorded along with the successful one. Index 1 is the second call, the
    // first to ask for software vertex processing.
    ASSERT_EQ(system->CreateCalls().size(), 3u);
    EXPECT_EQ(system->CreateCalls()[1].behaviourFlags, kCreateSoftwareVertexProcessing);
    device->Release();
    system->Release();
}

// The Fixture is built on the test's own thread, which the device treats as its render thread.
// Managed texture work is accepted from a second thread, while state changes and default-pool
// creation end the process.
TEST(RecordingDeviceDeathTest, CallsOffTheRenderThreadStopExceptManagedTextures) {
    Fixture f;
    // Managed textures may be created and filled from another thread.
    std::thread([&] {
        ITexture* texture = nullptr;
        ASSERT_EQ(f.device->CreateTexture(4, 4, 1, 0, Format::L8, Pool::Managed, &texture), kOk);
        LockedRect rect;
        ASSERT_EQ(texture->LockRect(0, &rect, 0), kOk);
        texture->UnlockRect(0);
        texture->Release();
    }).join();
    // EXPECT_DEATH runs the statement in a child process and matches the text against its error
    // output, so the device in this process is unaffected.
    EXPECT_DEATH(std::thread([&] { f.device->SetRenderState(kRsZEnable, 0); }).join(),
                 "SetRenderState off the render");
    EXPECT_DEATH(std::thread([&] {
                     ITexture* texture = nullptr;
                     // The same arguments as the accepted call above apart from the pool, so the
                     // pool is what makes the difference.
                     f.device->CreateTexture(4, 4, 1, 0, Format::L8, Pool::Default, &texture);
                 }).join(),
                 "CreateTexture off the render thread");
}

} // namespace
} // namespace platform::gfx

namespace platform::gfx {
namespace {

// A declaration is an element list closed by kVertexElementEnd, and creation depends on finding
// that marker and on valid element types. The test also follows the live count and the binding
// through release.
TEST(RecordingDevice, VertexDeclarationsKeepTheirElementsAndRefuseAnUnendedList) {
    Fixture f;
    // The colour starts at 12 because the position before it is three 4-byte floats.
    const VertexElement elements[] = {
        {0, 0, uint8_t(DeclType::Float3), kDeclMethodDefault, uint8_t(DeclUsage::Position), 0},
        {0, 12, uint8_t(DeclType::D3DColor), kDeclMethodDefault, uint8_t(DeclUsage::Color), 0},
        kVertexElementEnd,
    };
    IVertexDeclaration* declaration = nullptr;
    ASSERT_EQ(f.device->CreateVertexDeclaration(elements, &declaration), kOk);
    EXPECT_EQ(f.device->LiveDeclarations(), 1u);
    VertexElement copy[3] = {};
    uint32_t count = 0;
    ASSERT_EQ(declaration->GetDeclaration(copy, &count), kOk);
    // The end marker is counted and copied too, so two real elements give 3 and the copy needs
    // room for it. Its stream of 0xFF identifies it.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(copy[1].offset, 12);
    EXPECT_EQ(copy[2].stream, 0xFF);

    EXPECT_EQ(f.device->SetVertexDeclaration(declaration), kOk);
    EXPECT_EQ(f.device->BoundDeclaration(), declaration);
    EXPECT_EQ(f.device->CurrentFrame().back(), "SetVertexDeclaration " + RecordingLabel(declaration));
    // Releasing the last reference also clears the device's binding, so BoundDeclaration does not
    // return a pointer to a dead object.
    declaration->Release();
    EXPECT_EQ(f.device->LiveDeclarations(), 0u);
    EXPECT_EQ(f.device->BoundDeclaration(), nullptr);

    // No end marker within the limit, and an unknown type: both refused.
    std::vector<VertexElement> unended(kMaxVertexElements, elements[0]);
    IVertexDeclaration* refused = nullptr;
    // The vector holds kMaxVertexElements copies of a valid element, so the missing end marker is
    // the reason for the refusal.
    EXPECT_EQ(f.device->CreateVertexDeclaration(unended.data(), &refused), kInvalidCall);
    // This list does end properly, which leaves the element type 40 as the cause.
    const VertexElement badType[] = {{0, 0, 40, 0, 0, 0}, kVertexElementEnd};
    EXPECT_EQ(f.device->CreateVertexDeclaration(badType, &refused), kInvalidCall);
    EXPECT_EQ(refused, nullptr);
}

} // namespace
} // namespace platform::gfx

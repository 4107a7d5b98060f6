/*
 * Checks two layers of vertex storage: a map that hands out runs of elements inside one buffer,
 * and a manager that picks a buffer by stride and room and opens another when none fits. The map
 * tests are arithmetic on element indices; the manager tests run on a recording device, declared
 * before the manager so that it outlives it. Queued vertex bytes are written into a system copy
 * and reach the device buffer when the queue is applied. The copies also refill the buffers after
 * a device reset, in the order release, Reset, restore.
 */
#include "render/device/VertexBufferManager.h"

#include "platform/gfx/RecordingDevice.h"
#include "render/effects/EffectDescriptors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace render {
namespace {

using namespace platform::gfx;
using Blocks = std::vector<VertexBufferMap::BlockView>;

TEST(VertexBufferMap, BestFitSplitsAndExactFitTakesWhole) {
    VertexBufferMap map(32);
    EXPECT_EQ(map.Allocate(10), 0);
    EXPECT_EQ(map.Blocks(), (Blocks{{0, 10, true}, {10, 163830, false}}));

    // Free holes of 8, 5 and 5 elements, in that order.
    VertexBufferMap holes(32);
    // The one-element blocks b, d and f stay in use, so the freed holes at 0, 9 and 15 cannot
    // merge with each other or with the free tail that starts at 21.
    const int32_t a = holes.Allocate(8), b = holes.Allocate(1), c = holes.Allocate(5), d = holes.Allocate(1),
                  e = holes.Allocate(5), f = holes.Allocate(1);
    ASSERT_TRUE(a >= 0 && b >= 0 && d >= 0 && f >= 0);
    holes.Free(uint32_t(a));
    holes.Free(uint32_t(c));
    holes.Free(uint32_t(e));
    // The 4 elements go into the hole at 9 and leave a single free element at 13, which the third
    // allocation below then takes whole.
    EXPECT_EQ(holes.Allocate(4), c);     // smallest fitting block, the first of the two fives
    EXPECT_EQ(holes.Allocate(5), e);     // exact fit taken whole
    EXPECT_EQ(holes.Allocate(1), c + 4); // the leftover of the split
    holes.Free(uint32_t(b));             // next to the free 8: they merge
    // The merged block is 8 + 1 = 9 elements long and ends at 9, where c's elements are in use
    // again.
    EXPECT_EQ(holes.Blocks().front(), (VertexBufferMap::BlockView{0, 9, false}));
}

TEST(VertexBufferMap, FreeingMergesBothNeighboursAndIgnoresUnknownStarts) {
    VertexBufferMap map(16);
    const int32_t a = map.Allocate(4), b = map.Allocate(4), c = map.Allocate(4);
    map.Free(uint32_t(a));
    map.Free(uint32_t(c)); // merges with the free tail
    const uint32_t before = map.BlockCount();
    map.Free(uint32_t(b) + 1); // not a block start: nothing happens
    EXPECT_EQ(map.BlockCount(), before);
    map.Free(uint32_t(b));
    EXPECT_EQ(map.Blocks(), (Blocks{{0, kVertexBufferBytes / 16, false}}));
}

TEST(VertexBufferMap, RefusesOnceEveryNodeIsInUse) {
    VertexBufferMap map(32);
    // The map starts with one free block and each split adds one more, so 1,999 allocations plus
    // the free tail make the full 2,000 nodes.
    for (uint32_t i = 0; i + 1 < kVertexBufferMapNodes; ++i)
        ASSERT_GE(map.Allocate(1), 0);
    EXPECT_EQ(map.BlockCount(), kVertexBufferMapNodes);
    EXPECT_EQ(map.Allocate(1), -1);
    map.Free(5);
    // A free block of exactly one element now lies at 5 and would need no split, yet a full node
    // table refuses the request all the same.
    EXPECT_EQ(map.Allocate(1), -1); // still 2000 blocks
    map.Free(6);                    // merges with 5: one node back
    EXPECT_EQ(map.Allocate(2), 5);
}

// Owns one reference to the system and one to the device. The concrete device pointer carries no
// reference of its own, so only base and system are released.
struct DeviceFixture {
    DeviceFixture() {
        system = new RecordingSystem();
        PresentParameters pp;
        EXPECT_EQ(system->CreateDevice(0, DeviceType::Hal, nullptr, 0, &pp, &base), kOk);
        device = system->LastDevice();
    }
    ~DeviceFixture() {
        base->Release();
        system->Release();
    }
    RecordingSystem* system;
    IGfxDevice* base = nullptr;
    RecordingDevice* device = nullptr;
};

TEST(BufferManager, RequestsNoBufferCanHoldGetMinusOne) {
    DeviceFixture f;
    eD3DBufferManager manager(*f.device);
    // The rows are a zero stride, one element more than a buffer holds, a size that would wrap if
    // rounded up to its stride in 32 bits (0xFFFFFFFF + 3 gives 2), and two strides over the
    // limit. The byte counts of the last two are far below a buffer's size, so it is not the size
    // limit that refuses them.
    struct Case {
        uint32_t stride, bytes;
    } cases[] = {{0, 64},
                 {32, kVertexBufferBytes + 32},
                 {4, 0xFFFFFFFFu},
                 {kMaxVertexStride + 1, 64},
                 {0x7FFF, 0x7FFF}};
    for (const Case& c : cases) {
        // Starts at a value other than -1, so the check below proves that a refused call writes
        // its result.
        int32_t first = 7;
        EXPECT_EQ(manager.Allocate(c.stride, c.bytes, first), -1);
        EXPECT_EQ(first, -1);
    }
    EXPECT_EQ(manager.BufferCount(), 0u);
}

// The stride limit is the widest of the effects' vertex layouts: every layout
// fits, and the widest one is accepted.
TEST(BufferManager, TakesEveryStrideTheEffectsVertexLayoutsMake) {
    uint32_t widest = 0;
    for (uint32_t i = 0; i < kEffectCount; ++i) {
        const EffectDescriptor& d = EffectDescriptorTable()[i];
        uint32_t stride = 0;
        for (const EffectVertexElement& e : d.vertexLayout) {
            if (e.type == kVertexTypeEnd) break;
            platform::gfx::DeclType type;
            uint32_t size = 0;
            ASSERT_TRUE(TranslateVertexType(e.type, &type, &size)) << d.name;
            stride += size;
        }
        EXPECT_LE(stride, kMaxVertexStride) << d.name;
        widest = std::max(widest, stride);
    }
    EXPECT_EQ(widest, kMaxVertexStride);

    DeviceFixture f;
    eD3DBufferManager manager(*f.device);
    int32_t first = -1;
    EXPECT_EQ(manager.Allocate(kMaxVertexStride, 4 * kMaxVertexStride, first), 0);
    EXPECT_EQ(first, 0);
}

TEST(BufferManager, OpensBuffersPerStrideAndWhenFull) {
    DeviceFixture f;
    eD3DBufferManager manager(*f.device);
    int32_t first = -1;
    EXPECT_EQ(manager.Allocate(32, 3 * 1024 * 1024, first), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(manager.Allocate(24, 240, first), 1); // another stride, another buffer
    // Each 3 MiB request is 98,304 elements. Buffer 0 has only 2 MiB of its 5 left and buffer 1
    // has stride 24, so a third buffer opens.
    EXPECT_EQ(manager.Allocate(32, 3 * 1024 * 1024, first), 2);
    EXPECT_EQ(manager.Allocate(32, 64, first), 0); // still room in the first
    EXPECT_EQ(first, 3 * 1024 * 1024 / 32);
    EXPECT_EQ(manager.Allocate(32, kVertexBufferBytes, first), 3);
    EXPECT_EQ(f.device->LiveCount(Pool::Default), 4u);

    // New device buffers are zero-filled, not left as the device made them.
    void* bits = nullptr;
    ASSERT_EQ(manager.GetVertexBuffer(1)->Lock(0, 16, &bits, 0), kOk);
    EXPECT_EQ(static_cast<uint8_t*>(bits)[3], 0);
    manager.GetVertexBuffer(1)->Unlock();
}

TEST(BufferManager, QueuedWritesReachTheDeviceAndResetRefillsFromCopies) {
    DeviceFixture f;
    eD3DBufferManager manager(*f.device);
    int32_t first = -1;
    const int32_t buffer = manager.Allocate(32, 320, first);
    ASSERT_EQ(buffer, 0);
    uint8_t vertices[64];
    for (int i = 0; i < 64; ++i)
        vertices[i] = uint8_t(i + 1);
    ASSERT_TRUE(manager.WriteNow(0, vertices, 64, buffer));

    // The last argument is added to the element index: (2 + 1) × 32 = byte 96. The pointer leads
    // into the system copy and has to be filled before ApplyQueuedWrites sends those bytes to the
    // device.
    auto* dst = static_cast<uint8_t*>(manager.QueueWrite(buffer, 2, 32, 1)); // element 3
    ASSERT_EQ(dst, manager.SystemCopy(buffer) + 96);
    std::memset(dst, 0xAB, 32);
    EXPECT_EQ(manager.QueueWrite(buffer, kVertexBufferBytes / 32, 32, 0), nullptr); // past the end
    EXPECT_EQ(manager.QueuedWriteCount(), 1u);
    manager.ApplyQueuedWrites();
    EXPECT_EQ(manager.QueuedWriteCount(), 0u);

    auto deviceBytes = [&](uint32_t offset, uint32_t n) {
        void* bits = nullptr;
        std::vector<uint8_t> out(n);
        EXPECT_EQ(manager.GetVertexBuffer(buffer)->Lock(offset, n, &bits, kLockReadOnly), kOk);
        std::memcpy(out.data(), bits, n);
        manager.GetVertexBuffer(buffer)->Unlock();
        return out;
    };
    EXPECT_EQ(deviceBytes(96, 32), std::vector<uint8_t>(32, 0xAB));
    const std::vector<uint8_t> before = deviceBytes(0, 4096);

    // As in Direct3D 9, default-pool buffers have to be gone before Reset, and they can be made
    // again only after it succeeds.
    manager.ReleaseDeviceBuffers();
    EXPECT_EQ(f.device->LiveCount(Pool::Default), 0u);
    PresentParameters pp;
    ASSERT_EQ(f.device->Reset(&pp), kOk);
    ASSERT_TRUE(manager.RestoreDeviceBuffers());
    EXPECT_EQ(deviceBytes(0, 4096), before);                    // the poisoned new buffer was refilled
    EXPECT_EQ(manager.Map(buffer)->Blocks().front().size, 10u); // maps survive
}

} // namespace
} // namespace render

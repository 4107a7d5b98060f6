// The photo request: what cancelling and releasing leave, and a capture of
// the back buffer into JPEG bytes by the device's stretch filter.
#include "render/post/PhotoCapture.h"

#include "render/tests/MeshFixture.h"

#include <gtest/gtest.h>

#include <optional>

namespace render {
namespace {

using namespace platform::gfx;

struct Told : PhotoListener {
    int calls = 0;
    void OnPhotoReady() override { ++calls; }
};

TEST(PhotoRequests, CancelAndReleaseLeaveWhatTheyShould) {
    PhotoRequest r;
    Told told;
    EXPECT_EQ(RequestPhotoCapture(r, &told), &told);
    EXPECT_EQ(r.state, PhotoRequest::kRequested);
    // A pending request is withdrawn and keeps its listener.
    CancelPhotoCapture(r);
    EXPECT_EQ(r.state, PhotoRequest::kIdle);
    EXPECT_EQ(r.completion, &told);
    // A done one lets go of everything.
    r.state = PhotoRequest::kDone;
    r.bufferObject = new std::vector<uint8_t>(10);
    r.buffer = r.bufferObject->data();
    r.bufferSize = 10;
    CancelPhotoCapture(r);
    EXPECT_EQ(r.state, PhotoRequest::kIdle);
    EXPECT_EQ(r.bufferObject, nullptr);
    EXPECT_EQ(r.buffer, nullptr);
    EXPECT_EQ(r.bufferSize, 0u);
    EXPECT_EQ(r.completion, nullptr);
    // Releasing an idle request leaves it all zero.
    ReleasePhotoCapture(r);
    EXPECT_EQ(r.state + r.bufferSize, 0u);
    EXPECT_EQ(r.completion, nullptr);
}

struct PhotoCaptureTest : ::testing::Test {
    void SetUp() override { device.emplace(); }
    void TearDown() override {
        ReleasePhotoCapture(GetPhotoRequest());
        device.reset();
    }
    std::optional<testing::DeviceEnv> device;
};

TEST_F(PhotoCaptureTest, APendingPhotoIsCapturedMarkedDoneAndTold) {
    device->system->Script().caps.stretchRectFilterCaps = kFilterCapsMagLinear;
    Told told;
    PhotoRequest& r = GetPhotoRequest();
    RequestPhotoCapture(r, &told);
    CompletePendingPhoto();
    EXPECT_EQ(r.state, PhotoRequest::kDone);
    EXPECT_EQ(told.calls, 1);
    ASSERT_NE(r.bufferObject, nullptr);
    ASSERT_GT(r.bufferSize, 4u);
    EXPECT_EQ(r.buffer[0], 0xFF); // a JPEG's start-of-image marker
    EXPECT_EQ(r.buffer[1], 0xD8);
    // Nothing more while no photo is requested.
    CompletePendingPhoto();
    EXPECT_EQ(told.calls, 1);
}

TEST_F(PhotoCaptureTest, NoStretchFilterNoPhoto) {
    device->system->Script().caps.stretchRectFilterCaps = 0;
    PhotoRequest r;
    EXPECT_FALSE(CapturePhoto(r));
    EXPECT_EQ(r.bufferObject, nullptr);
    device->system->Script().caps.stretchRectFilterCaps = kFilterCapsMagPoint;
    EXPECT_TRUE(CapturePhoto(r));
    EXPECT_NE(r.bufferObject, nullptr);
    ReleasePhotoCapture(r);
}

} // namespace
} // namespace render

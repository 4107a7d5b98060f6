// The data layer's photo commands while nobody is logged in: nothing is
// prepared, nothing is offered to send, nothing is overwritten, and a cancel
// is harmless.
#include "game/program/OnlinePhotoWiring.h"

#include "online/play/ConnectionSys.h"
#include "online/play/Photo.h"

#include <gtest/gtest.h>

namespace {

TEST(OnlinePhotoWiring, LoggedOutTheServiceIsNotAsked) {
    ASSERT_FALSE(IsOnlineLoggedIn());
    const int32_t car = Photo::Get().Car();
    EXPECT_FALSE(OnlinePhotoWiring::Upload(0x1234, 1));
    EXPECT_EQ(Photo::Get().Car(), car) << "no photo was prepared";
    DALPhotoRequest request;
    EXPECT_FALSE(OnlinePhotoWiring::Request(request));
    EXPECT_EQ(request.data, nullptr);
    EXPECT_FALSE(OnlinePhotoWiring::Overwrite());
    OnlinePhotoWiring::Cancel();
}

} // namespace

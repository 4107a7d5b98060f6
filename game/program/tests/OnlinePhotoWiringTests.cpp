// The photo upload as the program wires it: the data layer's commands while
// nobody is logged in, the renderer's picture reaching the photo on the game
// thread (or its absence reaching the upload flow as a failure), a picture
// taken after a cancel let go of unseen, and the summary's figures by row.
#include "game/program/OnlinePhotoWiring.h"

#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/screens/race/FEPhotoMode.h"
#include "online/play/ConnectionSys.h"
#include "online/play/Photo.h"
#include "render/post/PhotoCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

class Root final : public FEStateManager {
public:
    Root() : FEStateManager(nullptr) {}
    void Start() override {}
};

class PhotoPicture : public ::testing::Test {
protected:
    void SetUp() override {
        OnlinePhotoWiring::Install();
        render::ReleasePhotoCapture(request);
    }
    void TearDown() override {
        Photo::Get().Cancel();
        render::ReleasePhotoCapture(request);
    }
    // What the end of the player view does on the render thread.
    void RenderThreadTakes(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(request.state, render::PhotoRequest::kRequested);
        if (!bytes.empty()) {
            request.bufferObject = new std::vector<uint8_t>(bytes);
            request.buffer = request.bufferObject->data();
            request.bufferSize = uint32_t(bytes.size());
        }
        request.state = render::PhotoRequest::kDone;
        if (request.completion != nullptr) request.completion->OnPhotoReady();
    }

    render::PhotoRequest& request = render::GetPhotoRequest();
    Root root;
    UploadPhotoStateManager flow{&root, 77};
};

TEST_F(PhotoPicture, TheRenderersPictureIsWhatThePhotoSendsAndNoPictureIsAFailure) {
    Photo& photo = Photo::Get();
    ASSERT_TRUE(photo.Prepare(77, Photo::kNoBlueprint));
    ASSERT_EQ(request.state, render::PhotoRequest::kRequested) << "the next frame is asked for";
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
    RenderThreadTakes(jpeg);
    EXPECT_EQ(photo.GetData(), request.buffer);
    EXPECT_EQ(photo.GetDataSize(), int32_t(jpeg.size()));
    EXPECT_EQ(flow.GetSubState(), 0) << "nothing happens off the game thread";

    // The game thread sends it; without a blob service here the send fails,
    // the flow shows the failure and the picture is let go of.
    photo.Update();
    EXPECT_EQ(flow.GetSubState(), UploadPhotoStateManager::kFailed);
    EXPECT_EQ(request.state, render::PhotoRequest::kIdle);
    EXPECT_EQ(request.buffer, nullptr);

    // A frame the device could not capture: no upload without content.
    flow.SetSubState(UploadPhotoStateManager::kUploading);
    ASSERT_TRUE(photo.Prepare(77, Photo::kNoBlueprint));
    RenderThreadTakes({});
    EXPECT_EQ(photo.GetData(), nullptr);
    photo.Update();
    EXPECT_EQ(flow.GetSubState(), UploadPhotoStateManager::kFailed);
}

TEST_F(PhotoPicture, APictureTakenAfterACancelIsLetGoOfUnseen) {
    Photo& photo = Photo::Get();
    ASSERT_TRUE(photo.Prepare(77, Photo::kNoBlueprint));
    render::PhotoListener* listener = request.completion;
    photo.Cancel();
    EXPECT_EQ(request.state, render::PhotoRequest::kIdle);
    // The render thread was already taking it.
    request.state = render::PhotoRequest::kRequested;
    RenderThreadTakes({1, 2, 3});
    EXPECT_EQ(listener, request.completion);
    flow.SetSubState(UploadPhotoStateManager::kUploading);
    photo.Update();
    EXPECT_EQ(flow.GetSubState(), UploadPhotoStateManager::kUploading) << "no report";
    EXPECT_EQ(request.bufferObject, nullptr);
    EXPECT_EQ(request.state, render::PhotoRequest::kIdle);
}

TEST(OnlinePhotoWiring, EachRowReadsItsSummaryFigure) {
    DALVehicleCommands::GetBlueprintSummary s(-1, 0);
    s.mRaces = 12, s.mWins = 3, s.mThirdCounter = 2, s.mWinPercent = 25.0f;
    s.mLayoutValue540 = 7200.0f, s.mWeightPounds = 2900.0f, s.mWeightToPower = 9.5f;
    for (int i = 0; i < 7; ++i)
        s.mModeFigures[i] = float(i + 1) * 10.0f;
    s.mModeFigureCount = 7;
    struct Case {
        int mode;
        const char* name;
        float value;
    } cases[] = {
        {2, "VRedline", 7200.0f},      {2, "VWeight", 2900.0f},       {2, "VWeightOverPower", 9.5f},
        {2, "PRaceNum", 12.0f},        {2, "PWinNum", 3.0f},          {2, "PWinPercentage", 25.0f},
        {2, "PNumOfTotaled", 2.0f},    {2, "PFast60", 10.0f},         {2, "PFastQuartMile", 20.0f},
        {2, "PHighestTrapSpeed", 30.0f}, {2, "PLongestWheelie", 40.0f}, {2, "VTimeOf60", 50.0f},
        {2, "VQuartMileTime", 60.0f},  {2, "VTrapSpeed", 70.0f},      {0, "PFastMPH0To60", 10.0f},
        {0, "VMPH60To0", 50.0f},       {1, "PDriftScore", 10.0f},     {1, "PHighestNumDrifts", 20.0f},
        {3, "VTopSpeed", 50.0f},       {3, "VMPH70To150", 60.0f},     {3, "PHighestRecordSpeed", 20.0f},
        {1, "VTopSpeed", 0.0f},        {2, "unknown", 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OnlinePhotoWiring::SummaryFigure(s, c.mode, c.name), c.value) << c.mode << " " << c.name;
    s.mModeFigureCount = 4; // a figure the summary did not give
    EXPECT_EQ(OnlinePhotoWiring::SummaryFigure(s, 2, "VTimeOf60"), 0.0f);
}

} // namespace

// Streamed screen images: the 19 slots, the image hidden until the wanted
// texture arrives, a replaced request, and a slot freed while its load is in
// flight; the black screen.
#include "frontend/engine/framework/FEStreamedImage.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FeBlackScreen.h"
#include "frontend/engine/framework/ScreenFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace FEStreamedImage;

class Streaming final : public FEStreamedImageTextures {
public:
    void Load(uint32_t hash, int slot) override {
        log.push_back("load " + std::to_string(hash) + " " + std::to_string(slot));
    }
    void Release(uint32_t hash) override { log.push_back("release " + std::to_string(hash)); }
    std::vector<std::string> log;
};

bool Hidden(const FEObject& o) {
    return (o.flags & FEObjFlag_Hidden) != 0;
}

class StreamedImages : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    Streaming streaming;
    // Declared after streaming, so it is destroyed first. TearDown runs before either goes, so its
    // Reset still has the service installed.
    FEStreamedImageTexturesService::Scoped installed{streaming};
};

TEST_F(StreamedImages, NineteenSlotsAndNoneForANullImage) {
    // The slots are given raw pointers, so each image lives on the heap and keeps its address
    // while the vector grows.
    std::vector<std::unique_ptr<FEImage>> images;
    EXPECT_EQ(FEngRegisterImageSlot(nullptr), 0);
    for (int i = 1; i <= kSlots; ++i) {
        images.push_back(std::make_unique<FEImage>());
        EXPECT_EQ(FEngRegisterImageSlot(images.back().get()), i);
        EXPECT_TRUE(Hidden(*images.back()));
    }
    FEImage twentieth;
    EXPECT_EQ(FEngRegisterImageSlot(&twentieth), 0);
    // Every slot is taken, so 7 is the only number the next registration can return.
    FEngReleaseImageSlot(7);
    EXPECT_EQ(FEngRegisterImageSlot(&twentieth), 7) << "a freed slot serves again";
    EXPECT_EQ(FEngGetImageSlot(0), nullptr);
    EXPECT_EQ(FEngGetImageSlot(20), nullptr);
    FEngReleaseImageSlot(-1);
    FEngReleaseImageSlot(42);
    // No texture was requested, so registering and releasing slots must not reach the streaming.
    EXPECT_TRUE(streaming.log.empty());
}

TEST_F(StreamedImages, ASecondRequestBeforeTheFirstArrivesShowsOnlyTheSecond) {
    FEImage image;
    const int slot = FEngRegisterImageSlot(&image);
    Record* record = FEngGetImageSlot(slot);
    ASSERT_NE(record, nullptr);
    FEngSetImageSlotTexture(record, 100);
    FEngSetImageSlotTexture(record, 200);
    EXPECT_EQ(streaming.log, (std::vector<std::string>{"load 100 1"})) << "one load in flight at a time";
    // 100 arrives while 200 is pending: it is released, and only then does the load of 200 start
    // in the same slot.
    OnLoaded(slot);
    EXPECT_TRUE(Hidden(image)) << "the first texture is no longer wanted";
    EXPECT_EQ(streaming.log, (std::vector<std::string>{"load 100 1", "release 100", "load 200 1"}));
    OnLoaded(slot);
    EXPECT_FALSE(Hidden(image));
    EXPECT_EQ(image.handle, 200u);
    // A new texture once shown: the old one goes, the image hides until the
    // new one is in.
    FEngSetImageSlotTexture(record, 300);
    EXPECT_TRUE(Hidden(image));
    EXPECT_EQ(streaming.log.back(), "load 300 1");
    EXPECT_EQ(streaming.log[streaming.log.size() - 2], "release 200");
    // A zero hash and a null record are both ignored, so 300 stays pending.
    FEngSetImageSlotTexture(record, 0);
    FEngSetImageSlotTexture(nullptr, 5);
    EXPECT_EQ(GetPending(slot), 300u);
}

TEST_F(StreamedImages, AFreeDuringTheLoadReleasesTheTextureWhenItArrives) {
    FEImage image;
    const int slot = FEngRegisterImageSlot(&image);
    FEngSetImageSlotTexture(FEngGetImageSlot(slot), 100);
    FEngReleaseImageSlot(slot);
    EXPECT_EQ(GetState(slot), kClosing);
    EXPECT_EQ(FEngGetImageSlot(slot), nullptr);
    FEImage other;
    // OnLoaded names only the slot, so a new owner here would be taken for the one that asked for
    // 100.
    EXPECT_NE(FEngRegisterImageSlot(&other), slot) << "a closing slot is not handed out";
    OnLoaded(slot);
    EXPECT_EQ(streaming.log.back(), "release 100");
    EXPECT_EQ(GetState(slot), kFree);
    EXPECT_TRUE(Hidden(image));

    // Freed with nothing in flight: the shown texture is released at once.
    const int shown = FEngRegisterImageSlot(&image);
    FEngSetImageSlotTexture(FEngGetImageSlot(shown), 400);
    OnLoaded(shown);
    // The load has already arrived, so the slot goes straight to kFree without passing through
    // kClosing.
    FEngReleaseImageSlot(shown);
    EXPECT_EQ(streaming.log.back(), "release 400");
    EXPECT_EQ(GetState(shown), kFree);
}

TEST_F(StreamedImages, AClearedRecordReleasesWhatArrivesForIt) {
    FEImage image;
    const int slot = FEngRegisterImageSlot(&image);
    Record* record = FEngGetImageSlot(slot);
    FEngSetImageSlotTexture(record, 100);
    Clear(slot, record);
    // The single entry is the load of 100; its release has to wait for OnLoaded.
    EXPECT_EQ(streaming.log.size(), 1u) << "nothing released while the load is in flight";
    OnLoaded(slot);
    EXPECT_EQ(streaming.log.back(), "release 100");
    EXPECT_TRUE(Hidden(image));
}

} // namespace

// The black screen holds back the unplugged-controller prompt while it
// exists; the factory gives it only for caller value 1.
namespace {

TEST(BlackScreen, HoldsBackTheUnplugPromptWhileItExists) {
    RegisterBlackScreen();
    const ScreenFactoryRow* row = FindScreenFactoryRow(FEHashUpper("FeBlackScreen.fng"));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->factory, nullptr);
    // Taken as a baseline, so the test does not depend on the count starting at zero.
    const int before = FEUnplugAllowList::Count();
    {
        std::unique_ptr<MenuScreen> black(row->factory({"FeBlackScreen.fng", nullptr, 1}));
        EXPECT_NE(dynamic_cast<FeBlackScreen*>(black.get()), nullptr);
        EXPECT_FALSE(FEUnplugAllowList::Allowed());
        std::unique_ptr<MenuScreen> plain(row->factory({"FeBlackScreen.fng", nullptr, 0}));
        EXPECT_EQ(dynamic_cast<FeBlackScreen*>(plain.get()), nullptr);
    }
    EXPECT_EQ(FEUnplugAllowList::Count(), before);
    EXPECT_TRUE(FEUnplugAllowList::Allowed());
}

} // namespace

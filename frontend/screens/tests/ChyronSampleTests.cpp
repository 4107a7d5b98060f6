// The sample's chyron packages under the chyron screens: the notification
// line scrolls in the window with its icon, and the music bar prints the
// track's title, artist and album.
#include "frontend/engine/framework/FeChyron.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/PackageManager.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"

#include "core/Hash.h"
#include "core/Timer.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "tools/mkdata/ChyronSample.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string TextOf(const char* package, uint32_t hash) {
    FEObject* object = FEngFindObject(package, hash);
    if (object == nullptr || object->type != FEObjType_String) return "<none>";
    std::string out;
    for (const uint16_t* t = static_cast<FEString*>(object)->GetText(); t != nullptr && *t != 0; ++t)
        out += char(*t);
    return out;
}

// Runs the chyron screens over sample packages served from memory, with a fresh engine for each
// test.
class ChyronSample : public ::testing::Test {
protected:
    void SetUp() override {
        // Both images are registered before the engine is created, so a later Push can find them
        // by package name.
        records.images[FeChyron::kPackage] = SampleData::ChyronPackage();
        records.images[FeMusicChyron::kPackage] = SampleData::MusicBarPackage();
        EventSys::SetGameFlowStateQuery([] { return 3; }); // the front end
        // A fixed starting time, so a test does not depend on the ticks left by an earlier one.
        RealTimeTicks = 1000000;
        ResetNowPlaying();
        cFEng::CreateFEng();
    }
    void TearDown() override {
        cFEng::DestroyFEng();
        EventSys::SetGameFlowStateQuery(nullptr);
        ResetNowPlaying();
        // Pumped last, after the engine is gone and the track is reset, so events still queued do
        // not carry over into the next test.
        EventSys::PumpGeneralQueue();
    }
    FEPackage* Push(const char* name) {
        cFEng::Get()->PushPackage(name, 0);
        // The engine is updated before the lookup so the pushed package can be found at once; the
        // tests assert that the result is not null.
        cFEng::Get()->UpdateEngineNow();
        return cFEng::Get()->FindPackage(name);
    }
    // Sends the tick message straight to the screen, so a test decides exactly how many ticks it
    // gets.
    static void Tick(MenuScreen& screen) {
        screen.NotificationMessage(FEPackageManager::kTick, nullptr, 0, nullptr);
    }

    // Declared before the scoped installation that uses it: members are destroyed in reverse
    // order, so the installation ends while the records still exist.
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
};

TEST_F(ChyronSample, TheNotificationScrollsItsTextInTheWindowWithItsIcon) {
    FEPackage* package = Push(FeChyron::kPackage);
    ASSERT_NE(package, nullptr);
    FeChyron chyron(ScreenConstructorData{FeChyron::kPackage, package, 0});
    chyron.AddMessage("Connected", ChyronIcons::kConnection, 1.0f, true);
    // A single tick has to be enough to bring the queued message up.
    Tick(chyron);
    ASSERT_TRUE(chyron.IsShowing());
    EXPECT_EQ(TextOf(FeChyron::kPackage, FEAnimatedTextWidget::kTextObject), "Connected");
    EXPECT_EQ(chyron.CurrentIcon(), ChyronIcons::kConnection);
    // The line starts its delay right of the window's right edge (the strip's
    // clip box); without the box it would start at the delay alone.
    EXPECT_GT(chyron.TextLine().Scroll().StartLeft(),
              FeChyronBase::kScrollSpeed * FeChyronBase::kScrollDelay);
}

TEST_F(ChyronSample, TheMusicBarPrintsTheTracksTitleArtistAndAlbum) {
    FEPackage* package = Push(FeMusicChyron::kPackage);
    ASSERT_NE(package, nullptr);
    FeMusicChyron bar(ScreenConstructorData{FeMusicChyron::kPackage, package, 0});
    // The track is set after the bar is constructed, so the bar has to pick it up on its next
    // tick.
    SetNowPlaying("Night Shift", "The Overpass", "Sodium Lights");
    Tick(bar);
    ASSERT_TRUE(bar.IsShowing());
    // The title is read from the scrolling line's widget, the artist and album from the package's
    // own string objects.
    EXPECT_STREQ(bar.TextLine().Text(), "Night Shift");
    EXPECT_EQ(TextOf(FeMusicChyron::kPackage, FeMusicChyron::kTrackLine), "The Overpass");
    EXPECT_EQ(TextOf(FeMusicChyron::kPackage, FeMusicChyron::kSecondLine), "Sodium Lights");
}

} // namespace

// The front end's movie player over the movie library: a movie plays its
// pictures on the front end's clock to its end, and a package's Movie object
// starts its movie when the package loads, reports a missing one to the
// package's screen, and stops it when the package goes.
#include "frontend/screens/shell/MoviePlayerXJ.h"

#include "frontend/screens/shell/FEAnyMovieScreen.h"
#include "frontend/screens/shell/SubTitler.h"
#include "frontend/screens/common/FEShellServices.h"

#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/FEDeviceRig.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"
#include "frontend/engine/text/Localizer.h"

#include "core/Hash.h"
#include "core/Timer.h"
#include "files/FileSys.h"
#include "files/bFile.h"
#include "game/events/EventSys.h"
#include "game/flow/GameFlowManager.h"
#include "platform/fs/Root.h"
#include "render/frame/FrameServices.h"
#include "tools/mkdata/MovieSample.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A folder of its own that both file layers read, removed afterwards.
class MovieFolder {
public:
    MovieFolder() {
        char pattern[] = "/tmp/tarmac-movies-XXXXXX";
        folder_ = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        root_ = std::make_unique<platform::fs::Root>(folder_);
        xj::core::filesys::SetDataRoot(root_.get());
        bSetDataFolder(folder_.c_str());
    }
    ~MovieFolder() {
        xj::core::filesys::SetDataRoot(nullptr);
        bSetDataFolder(nullptr);
        std::filesystem::remove_all(folder_);
    }
    // Both file layers see the folder as the given drive.
    void MapDrive(char letter, const std::string& folder) {
        root_->MapDrive(letter, folder);
        bGetDataRoot()->MapDrive(letter, folder);
    }
    void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories(std::filesystem::path(folder_ + "/" + path).parent_path());
        std::ofstream out(folder_ + "/" + path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

private:
    std::string folder_;
    std::unique_ptr<platform::fs::Root> root_;
};

class HeapAllocator final : public QZ::Allocator::ICoreAllocator {
public:
    ~HeapAllocator() override { EXPECT_TRUE(live.empty()) << "blocks not freed"; }
    void* Alloc(size_t size, const char*, unsigned, unsigned alignment, unsigned) override {
        void* block = std::aligned_alloc(alignment < 16 ? 16 : alignment,
                                         (size + 15) / 16 * 16 + (alignment > 16 ? alignment : 0));
        std::lock_guard<std::mutex> lock(mutex);
        live.insert(block);
        return block;
    }
    void* Alloc(size_t size, const char* name, unsigned flags) override {
        return Alloc(size, name, flags, 16, 0);
    }
    void Free(void* block, size_t) override {
        if (block == nullptr) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            live.erase(block);
        }
        std::free(block);
    }
    std::mutex mutex;
    std::set<void*> live;
};

std::vector<uint8_t> TenPictureMovie() {
    return SampleData::SampleMovieBytes({"clip", 10, 440.0});
}

TEST(FrontEndMoviePlayer, PlaysItsPicturesOnTheFrontEndClockToItsEnd) {
    MovieFolder folder;
    folder.Write("MOVIES/clip_english_ntsc.vp6", TenPictureMovie());
    fetest::FEDeviceRig device; // the pictures' textures
    HeapAllocator heap;
    const uint32_t savedTicks = RealTimeTicks;
    {
        FEMovieParameters parameters;
        std::snprintf(parameters.path, sizeof parameters.path, "MOVIES\\clip_english_ntsc.vp6");
        MoviePlayerXJ player(parameters, &heap);
        player.Init();
        ASSERT_EQ(player.Play("EN"), MoviePlayerImplBase::kPlaying);
        player.mReportedState = MoviePlayerImplBase::kPlaying;

        // The front end's clock stands still: the first picture stays.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; i < 200 && std::chrono::steady_clock::now() < deadline; ++i)
            player.Update();
        EXPECT_EQ(player.GetCurrentFrame(), 0);
        EXPECT_EQ(player.mReportedState.load(), MoviePlayerImplBase::kPlaying);

        // A tenth of a second a frame: the movie's second runs out in ten.
        int frames = 0, last = 0;
        while (player.mReportedState.load() == MoviePlayerImplBase::kPlaying &&
               std::chrono::steady_clock::now() < deadline) {
            RealTimeTicks += 400;
            ++frames;
            for (int i = 0; i < 20; ++i)
                player.Update();
            last = std::max(last, player.GetCurrentFrame());
        }
        EXPECT_EQ(player.mReportedState.load(), MoviePlayerImplBase::kFinished);
        EXPECT_EQ(last, 9) << "every picture was shown";
        EXPECT_GE(frames, 9) << "not before its second was up";
        player.Shutdown();
    }
    RealTimeTicks = savedTicks;
}

// The records of a package with a Movie object whose name is its string
// resource; what the package's screen is told.
class MovieRecords final : public fetest::ImageRecords {
public:
    void DeliverToScreen(uint32_t message, FEObject*, uint32_t, FEPackage* p) override {
        if (message == FEStateMessages::kMovieSkipped) skipped.push_back(p->GetName());
    }
    std::vector<std::string> skipped;
};

fetest::Bytes MoviePackage(const std::string& name) {
    fetest::PackageSpec spec;
    spec.name = name;
    spec.types = {{7, 68}};
    spec.resources = {"MOVIES\\CLIP.VP6"};
    spec.resourceTypes = {4};
    fetest::ObjectSpec movie;
    movie.definition = fetest::ObjectHeader(7, 5, "MOVIE", 0, 0);
    movie.scripts.push_back(fetest::InitScript(0, 0));
    spec.objects.push_back(movie);
    return fetest::BuildPackage(spec);
}

// The front end with the movie player installed over a package
// "MOVIEBOX.FNG" holding a Movie object; all of it removed afterwards.
class MovieEngine {
public:
    MovieEngine() {
        SetFEMovieAllocator(&heap);
        records.images["MOVIEBOX.FNG"] = MoviePackage("MOVIEBOX.FNG");
        InstallFrontEndMovies();
        cFEng::CreateFEng();
    }
    ~MovieEngine() {
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
        FEPackageMoviesService::Install(nullptr);
        render::FrameFrontEndService::Install(nullptr);
        SetFEMovieAllocator(nullptr);
    }
    cFEng& Engine() { return *cFEng::Get(); }

    HeapAllocator heap;
    MovieRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
};

// The stops of a playing front-end movie, counted.
class MovieStops final : public FEShellServices {
public:
    void FrontEndMovieStopping() override { ++stops; }
    int stops = 0;
};

TEST(FrontEndMoviePlayer, APackagesMovieStartsWhenItLoadsAndStopsWhenItGoes) {
    MovieFolder folder;
    MovieStops stops;
    FEShellServicesService::Scoped stopsInstalled{stops};
    MovieEngine engine;
    MovieRecords& records = engine.records;
    cFEng& feng = engine.Engine();

    // No movie file: the package's screen hears that the movie was skipped.
    feng.PushPackage("MOVIEBOX.FNG", 0);
    feng.UpdateEngineNow();
    feng.UpdateEngineNow();
    FEPackage* package = feng.GetEngine()->FindPackage("MOVIEBOX.FNG");
    ASSERT_NE(package, nullptr);
    FEObject* object = package->FindObjectByHash(FEHashUpper("MOVIE"));
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(FEMovieName(object), "CLIP") << "the resource's name";
    EXPECT_EQ(records.skipped, std::vector<std::string>{"MOVIEBOX.FNG"});
    EXPECT_EQ(GetFEMoviePlayer(), nullptr);
    feng.PopPackages(0);
    feng.UpdateEngineNow();
    EXPECT_EQ(stops.stops, 0) << "no movie played";

    // With the file the player plays it; the package's unload stops it.
    folder.Write("MOVIES/CLIP_english_ntsc.vp6", TenPictureMovie());
    records.skipped.clear();
    feng.PushPackage("MOVIEBOX.FNG", 0);
    feng.UpdateEngineNow();
    ASSERT_NE(GetFEMoviePlayer(), nullptr);
    EXPECT_EQ(GetFEMoviePlayer()->mState, MoviePlayerImplBase::kPlaying);
    EXPECT_EQ(GetFEMoviePlayer()->mParameters.volume, 127);
    EXPECT_TRUE(records.skipped.empty());
    feng.PopPackages(0);
    feng.UpdateEngineNow();
    EXPECT_EQ(GetFEMoviePlayer(), nullptr);
    EXPECT_EQ(stops.stops, 1) << "the stop told the game before the player went";
}

// The installation drive the settings name.
class DriveServices final : public FEShellServices {
public:
    explicit DriveServices(char letter) : letter_(letter) {}
    char InstallDriveLetter() override { return letter_; }

private:
    char letter_;
};

// A movie missing from the data folder is looked for again on the drive
// the game was installed from, and only there; without such a drive (or
// with the movie on neither) it is reported missing.
TEST(FrontEndMoviePlayer, AMissingMovieIsLookedForOnTheInstallationDrive) {
    MovieFolder folder;
    char pattern[] = "/tmp/tarmac-disc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string disc = pattern;
    {
        std::filesystem::create_directories(disc + "/MOVIES");
        std::ofstream out(disc + "/MOVIES/CLIP_english_ntsc.vp6", std::ios::binary);
        const std::vector<uint8_t> bytes = TenPictureMovie();
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    folder.MapDrive('E', disc);
    MovieEngine engine;
    MovieRecords& records = engine.records;
    cFEng& feng = engine.Engine();
    auto show = [&](bool* played, std::string* path) {
        records.skipped.clear();
        feng.PushPackage("MOVIEBOX.FNG", 0);
        feng.UpdateEngineNow();
        feng.UpdateEngineNow();
        *played = GetFEMoviePlayer() != nullptr && records.skipped.empty();
        *path = GetFEMoviePlayer() != nullptr ? GetFEMoviePlayer()->mParameters.path : "";
        feng.PopPackages(0);
        feng.UpdateEngineNow();
    };
    struct Case {
        char drive;
        bool played;
        const char* path;
    };
    for (const Case& c : {Case{0, false, ""}, Case{'E', true, "E:\\MOVIES\\CLIP_english_ntsc.vp6"},
                          Case{'e', true, "e:\\MOVIES\\CLIP_english_ntsc.vp6"}, Case{'F', false, ""},
                          Case{'%', false, ""}}) {
        DriveServices drive(c.drive);
        FEShellServicesService::Scoped installed{drive};
        bool played = false;
        std::string path;
        show(&played, &path);
        EXPECT_EQ(played, c.played) << "drive " << int(c.drive);
        EXPECT_EQ(path, c.path) << "drive " << int(c.drive);
        EXPECT_EQ(GetFEMoviePlayer(), nullptr) << "the package's unload stops it";
    }

    // The data folder's own copy comes first.
    folder.Write("MOVIES/CLIP_english_ntsc.vp6", TenPictureMovie());
    {
        DriveServices drive('E');
        FEShellServicesService::Scoped installed{drive};
        bool played = false;
        std::string path;
        show(&played, &path);
        EXPECT_TRUE(played);
        EXPECT_EQ(path, "MOVIES\\CLIP_english_ntsc.vp6");
    }

    std::filesystem::remove_all(disc);
}

// The sample's bumper subtitles: read from the movie's own file in any
// language but English (whose movies show none), each line on the
// subtitler's clock, then the line cleared.
TEST(FrontEndMovieScreen, TheSampleBumpersSubtitlesShowOnTheirClockOutsideEnglish) {
    MovieFolder folder;
    folder.Write("SUBTITLES/QZ_Bumper.sub", SampleData::SampleSubtitleBytes());
    SetLanguage(0);
    {
        GenericSubTitler english;
        english.Setup("QZ_Bumper", nullptr);
        EXPECT_FALSE(english.HasRecords());
    }
    SetLanguage(2); // no file of its own: the movie's file serves
    GenericSubTitler subtitles;
    subtitles.Setup("QZ_Bumper", nullptr);
    ASSERT_TRUE(subtitles.HasRecords());
    std::vector<uint32_t> shown;
    for (uint32_t ticks : {1000u, 1001u, 1400u, 1900u, 2500u, 9000u, 20000u}) {
        subtitles.Tick(ticks);
        if (shown.empty() || shown.back() != subtitles.GetShownLine())
            shown.push_back(subtitles.GetShownLine());
    }
    EXPECT_EQ(shown, (std::vector<uint32_t>{0, StringHash("SUB_QZ_BUMPER_1"), StringHash("SUB_QZ_BUMPER_2"),
                                            Subtitles::kClear}));
    EXPECT_EQ(subtitles.GetNextRecord(), std::size(SampleData::kSampleSubtitles));
    ShutdownLanguages();
}

// The garage scene's hook, counted.
class GarageScene final : public FERootHooks {
public:
    void GarageRefresh() override { ++refreshes; }
    int refreshes = 0;
};

// A movie screen coming up in the front end tells the garage scene behind
// it; in a race there is no garage to tell.
TEST(FrontEndMovieScreen, InTheFrontEndTheGarageSceneHearsOfTheMovie) {
    MovieRecords records;
    const char* name = "MOVIESCREEN.FNG";
    records.images[name] = MoviePackage(name);
    FEPackageRecordsService::Scoped recordsInstalled{records};
    GarageScene garage;
    FERootHooksService::Scoped hooksInstalled{garage};
    cFEng::CreateFEng();
    cFEng& feng = *cFEng::Get();
    feng.PushPackage(name, 0);
    feng.UpdateEngineNow();
    ASSERT_NE(feng.FindPackage(name), nullptr);
    TheGameFlowManager().Reset();
    { FEAnyMovieScreen screen(ScreenConstructorData{name, feng.FindPackage(name), 0}); }
    EXPECT_EQ(garage.refreshes, 0) << "not in the front end";
    TheGameFlowManager().LoadFrontEnd();
    for (int i = 0; i < 8 && GetGameFlowState() != kGameFlowState_InFrontEnd; ++i)
        TheGameFlowManager().Service();
    ASSERT_EQ(GetGameFlowState(), kGameFlowState_InFrontEnd);
    { FEAnyMovieScreen screen(ScreenConstructorData{name, feng.FindPackage(name), 0}); }
    EXPECT_EQ(garage.refreshes, 1);
    TheGameFlowManager().Reset();
    cFEng::DestroyFEng();
    EventSys::PumpGeneralQueue();
}

// A hub flow, as the unplug answer looks for it.
class HubLike final : public FEStateManager {
public:
    using FEStateManager::FEStateManager;
    void Start() override {}
    bool IsStateType(int type) override { return type == FEStateType_Hub; }
};

// The cinematics' subtitle screen: the movie named beforehand gives its
// lines on the screen's own clock, from the screen's creation; the name is
// forgotten when the screen goes. The unplug prompt may show over it only
// in a hub.
TEST(FrontEndMovieScreen, TheSubtitleScreenShowsTheNamedMoviesLinesFromItsCreation) {
    MovieFolder folder;
    folder.Write("SUBTITLES/QZ_Bumper.sub", SampleData::SampleSubtitleBytes());
    SetLanguage(2);
    MovieRecords records;
    records.images[FESubtitler::kPackage] = MoviePackage(FESubtitler::kPackage);
    FEPackageRecordsService::Scoped recordsInstalled{records};
    cFEng::CreateFEng();
    cFEng& feng = *cFEng::Get();
    feng.PushPackage(FESubtitler::kPackage, 0);
    feng.UpdateEngineNow();
    const uint32_t savedTicks = RealTimeTicks;
    RealTimeTicks = 50000; // long after the front end began
    FESubtitler::SetMovieName("QZ_Bumper");
    {
        FESubtitler screen(ScreenConstructorData{FESubtitler::kPackage, feng.FindPackage(FESubtitler::kPackage), 0});
        ASSERT_TRUE(screen.GetSubtitles().HasRecords());
        std::vector<uint32_t> shown;
        for (uint32_t ticks : {1u, 400u, 900u, 1500u, 8000u, 19000u}) {
            RealTimeTicks = 50000 + ticks;
            screen.NotificationMessage(FEStateMessages::kTick, nullptr, 0, feng.FindPackage(FESubtitler::kPackage));
            shown.push_back(screen.GetSubtitles().GetShownLine());
        }
        // Lines at 0, 0.2 and 0.3 seconds of the screen's clock.
        const uint32_t first = StringHash("SUB_QZ_BUMPER_1"), second = StringHash("SUB_QZ_BUMPER_2");
        EXPECT_EQ(shown, (std::vector<uint32_t>{first, first, second, Subtitles::kClear, Subtitles::kClear,
                                                Subtitles::kClear}));
        EXPECT_FALSE(screen.IsUnplugErrorAllowable()) << "no root";
        FEManager root;
        EXPECT_FALSE(screen.IsUnplugErrorAllowable()) << "not in a hub";
        auto* hub = new HubLike(&root);
        root.SetChild(hub);
        root.StartChild();
        EXPECT_TRUE(screen.IsUnplugErrorAllowable());
        root.SetChild(nullptr);
        EventSys::PumpGeneralQueue();
    }
    EXPECT_STREQ(FESubtitler::GetMovieName(), "");
    RealTimeTicks = savedTicks;
    SetLanguage(0);
    ShutdownLanguages();
    cFEng::DestroyFEng();
    EventSys::PumpGeneralQueue();
}

// On a wide screen a trailer keeps the standard letterbox; every other
// movie is shown wide.
TEST(FrontEndMovieScreen, TrailersAreKnownByTheirNamesBeginning) {
    const std::pair<const char*, bool> cases[] = {
        {"trl_city", true},     {"TRAILER01", true}, {"Promo_Cars", true},
        {"teaser", true},       {"SPOT_2", true},    {"QZ_Bumper", false},
        {"FMV01_intro", false}, {"TR", false},       {nullptr, false}};
    for (const auto& [movie, trailer] : cases)
        EXPECT_EQ(IsTrailerMovie(movie), trailer) << (movie != nullptr ? movie : "(none)");
}

} // namespace

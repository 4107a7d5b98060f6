/*
 * Checks the numbered render options on their whole way from SetOption or the settings store to
 * the device. The tests change an option, a stored setting or a field of Options() and then look
 * at the fields, derived queries, gamma ramp or effect techniques that depend on it. Startup tests
 * call MakeSystem, seed the store and only then call StartDevice, because the stored values are
 * read and limited during the start. The option state is shared by the whole program, so loops
 * that build several systems call ResetPlatformState for each case.
 */
#include "render/tests/PlatformTestSupport.h"
#include "render/tests/StandInThread.h"

#include "platform/fs/Folders.h"
#include "platform/settings/FileSettingsStore.h"
#include "platform/sys/Cpu.h"
#include "platform/sys/Thread.h"
#include "render/device/GammaRamp.h"
#include "render/device/RenderDeviceContext.h"
#include "render/effects/EffectSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace platform::gfx;
using RenderPlatform::GetOption;
using RenderPlatform::Options;
using RenderPlatform::SetOption;

namespace {

constexpr int kOptionNumbers[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12, 14, 15,
                                  16, 17, 20, 21, 22, 23, 24, 25, 27, 28, 30, 31};

class OptionsTest : public PlatformTest {};

TEST_F(OptionsTest, EveryNumberReachesItsOwnFieldAndOthersCarryNothing) {
    // Plain numbers store as given; each lands in a field of its own.
    const int plain[] = {1, 3, 5, 6, 7, 8, 9, 10, 12, 15, 16, 17, 20, 21, 22, 23, 24, 25, 31};
    // All are written before the first is read back, so two numbers sharing a field would show:
    // the later write would replace the earlier value. The numbers 2, 4, 27 and 28 are left out
    // because they are limited or change other options, which the next tests cover.
    for (int n : plain)
        SetOption(n, 100 + n);
    for (int n : plain)
        EXPECT_EQ(GetOption(n), 100 + n) << n;
    EXPECT_EQ(Options().carEffectTier, 107);
    EXPECT_EQ(Options().rain, 108u);
    EXPECT_EQ(Options().bloom, 109u);
    EXPECT_EQ(Options().vsync, 103);
    EXPECT_EQ(Options().firstTime, 115);

    // The copy is compared byte for byte, so a number without a field must not change a single
    // word. The entry 11 + 100 is 111, not the brightness option 11.
    const RenderOptions before = Options();
    for (int n : {0, 11 + 100, 18, 19, 26, 29, 32, 40, -1})
        SetOption(n, 77);
    EXPECT_EQ(std::memcmp(&before, &Options(), sizeof before), 0);
    for (int n : {0, 18, 19, 26, 29, 32, 40, -1})
        EXPECT_EQ(GetOption(n), 0) << n;

    // 11 and 13 are the platform's own words.
    EXPECT_EQ(GetOption(11), 68);
    EXPECT_EQ(GetOption(13), 0);
    // Option 13 and AudioMode() are separate words: writing 2 to the first leaves the second at 1.
    SetOption(13, 2);
    EXPECT_EQ(GetOption(13), 2);
    EXPECT_EQ(RenderPlatform::AudioMode(), 1);
}

TEST_F(OptionsTest, FollowUpsOfWorldEffectsWorldDetailAndCarEffects) {
    // The levels are cases of their own, not thresholds: 3 turns on bloom, particles and the world
    // effect, while 4 and -1 turn all three off.
    const struct {
        int32_t fx;
        uint32_t bloom, particles, worldEffect;
    } fx[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 1}, {4, 0, 0, 0}, {-1, 0, 0, 0}};
    for (const auto& c : fx) {
        SetOption(27, c.fx);
        EXPECT_EQ(GetOption(9), int32_t(c.bloom)) << c.fx;
        EXPECT_EQ(GetOption(12), int32_t(c.particles)) << c.fx;
        EXPECT_EQ(GetOption(10), int32_t(c.worldEffect)) << c.fx;
    }
    // Here a value beyond the ends behaves like the nearest end: 5 gives the same 1 and 2 as level
    // 2, and -3 the same zeros as level 0.
    const struct {
        int32_t lod, worldPass, sizeLimit;
    } lod[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 2}, {5, 1, 2}, {-3, 0, 0}};
    for (const auto& c : lod) {
        SetOption(4, c.lod);
        EXPECT_EQ(GetOption(16), c.worldPass) << c.lod;
        EXPECT_EQ(GetOption(24), c.sizeLimit) << c.lod;
    }
    // Option 28 passes the values 1 and 2 on to option 7, the car effect tier.
    SetOption(28, 2);
    EXPECT_EQ(GetOption(7), 2);
    SetOption(28, 1);
    EXPECT_EQ(GetOption(7), 1);
    SetOption(28, 9); // other values leave the tier
    EXPECT_EQ(GetOption(7), 1);
    EXPECT_EQ(GetOption(28), 9);
}

// The field is unsigned, so -1 is compared as 4,294,967,295, exceeds the limit of 3 and is
// replaced by it. A signed comparison would let the -1 through.
TEST_F(OptionsTest, AntiAliasingIsLimitedToTheSupportedLevelAsAnUnsignedNumber) {
    RenderPlatform::OptionMaxima().fsaaLevel = 3;
    SetOption(2, 8);
    EXPECT_EQ(GetOption(2), 3);
    SetOption(2, 2);
    EXPECT_EQ(GetOption(2), 2);
    SetOption(2, -1); // huge as unsigned
    EXPECT_EQ(GetOption(2), 3);
}

TEST_F(OptionsTest, DerivedQueries) {
    // Only level 2 counts as not reduced. The tier follows levels 0 to 2, stays at 2 for level 3
    // and falls back to 0 for level 4.
    const struct {
        int32_t lod, reduced, tier;
    } lod[] = {{0, 1, 0}, {1, 1, 1}, {2, 0, 2}, {3, 1, 2}, {4, 1, 0}};
    for (const auto& c : lod) {
        // The field is written directly, so the follow-ups of SetOption(4) do not run.
        // UpdateReducedWorldDetail works from the field itself, and it both returns the result and
        // stores it.
        Options().worldLod = c.lod;
        EXPECT_EQ(RenderPlatform::UpdateReducedWorldDetail(), c.reduced) << c.lod;
        EXPECT_EQ(Options().reducedWorldDetail, c.reduced);
        EXPECT_EQ(RenderPlatform::WorldDetailTier(), c.tier) << c.lod;
    }
    // Smoke or the world pass effect is enough on its own to ask for the depth texture, so the two
    // are tried one at a time.
    Options().worldPassEffect = 0;
    Options().smoke = 0;
    EXPECT_FALSE(RenderPlatform::NeedsDepthTexture());
    Options().smoke = 1;
    EXPECT_TRUE(RenderPlatform::NeedsDepthTexture());
    Options().smoke = 0;
    Options().worldPassEffect = 1;
    EXPECT_TRUE(RenderPlatform::NeedsDepthTexture());
    Options().shadowDetail = 1;
    EXPECT_TRUE(RenderPlatform::LowShadowDetail());
    Options().shadowDetail = 2;
    EXPECT_FALSE(RenderPlatform::LowShadowDetail());
    Options().carLod = 3;
    EXPECT_EQ(RenderPlatform::CarLodLevel(), 3);
}

// --- brightness and the gamma ramp --------------------------------------------

uint16_t RampEntry(int i, float p) {
    // Adding 0.5 before the truncation rounds to the nearest entry. The ends do not depend on the
    // exponent while it is positive: 0 gives 0.5, cut to 0, and 255 gives 65535.5, cut to 65535,
    // the largest value that fits.
    return uint16_t(std::trunc(std::pow(float(i) / 255.0f, p) * 65535.0f + 0.5f));
}

TEST_F(OptionsTest, BrightnessSetsTheGammaExponentAndMarksTheRampDirty) {
    render::GammaRamp& ramp = render::TheGammaRamp();
    EXPECT_FLOAT_EQ(ramp.Exponent(), 0.81f);
    EXPECT_FALSE(ramp.Dirty());
    const struct {
        // The expected exponents fit 1.5 - brightness / 100 with the brightness limited to 0..100:
        // 69 gives 0.81, 250 counts as 100 and gives 0.5, -40 counts as 0 and gives 1.5. The
        // option itself keeps the number it was given.
        int32_t brightness;
        float exponent;
    } cases[] = {{69, 0.81f}, {100, 0.5f}, {0, 1.5f}, {250, 0.5f}, {-40, 1.5f}};
    for (const auto& c : cases) {
        SetOption(11, c.brightness);
        EXPECT_EQ(GetOption(11), c.brightness);
        EXPECT_NEAR(ramp.Exponent(), c.exponent, 1e-6f) << c.brightness;
        EXPECT_TRUE(ramp.Dirty());
    }
    // The last case left the exponent at 1.5, so a middle value is set again before Build fills
    // the tables that are compared below.
    SetOption(11, 69);
    ramp.Build();
    const GammaRamp& t = ramp.Tables();
    EXPECT_EQ(t.red[0], 0);
    EXPECT_EQ(t.red[255], 65535);
    for (int i : {1, 64, 128, 200})
        EXPECT_EQ(t.red[i], RampEntry(i, ramp.Exponent())) << i;
    // One curve serves all three channels, so checking red entry by entry is enough.
    EXPECT_EQ(std::memcmp(t.red, t.green, sizeof t.red), 0);
    EXPECT_EQ(std::memcmp(t.red, t.blue, sizeof t.red), 0);
}

TEST_F(OptionsTest, ASavedBrightnessReachesTheRampTheDeviceIsGiven) {
    // The stored default keeps the starting exponent; another stored value
    // re-aims the ramp, and the device made afterwards shows it.
    const struct {
        // A stored 68 is expected to give 0.81, not the 0.82 that the rule for SetOption would
        // give, because the default does not re-aim the ramp. A stored 20 does, to 1.5 - 0.2 =
        // 1.3.
        bool stored;
        uint32_t brightness;
        float exponent;
    } cases[] = {{false, 0, 0.81f}, {true, 68, 0.81f}, {true, 100, 0.5f}, {true, 20, 1.3f}};
    for (const auto& c : cases) {
        MakeSystem(DesktopScript());
        // FirstTime is stored as 0 in both branches, because a first run would ignore the stored
        // brightness.
        if (c.stored)
            store.Seed({{"FirstTime", 0}, {"g_Brightness", c.brightness}});
        else
            store.Seed({{"FirstTime", 0}});
        ASSERT_TRUE(StartDevice()) << c.brightness;
        EXPECT_NEAR(render::TheGammaRamp().Exponent(), c.exponent, 1e-6f) << c.brightness;
        // A ramp that is no longer dirty has already gone to the device, so it can be compared
        // there. A middle entry is used because the first and last are the same for each of these
        // exponents.
        EXPECT_FALSE(render::TheGammaRamp().Dirty());
        EXPECT_EQ(device->GetGammaRamp().red[128], RampEntry(128, c.exponent)) << c.brightness;
        // Keeps this case's exponent from carrying over into the next one.
        RenderPlatform::ResetPlatformState();
    }
}

// --- technique reselection ------------------------------------------------------

// The effects made on a recording device of their own: a reselection shows
// in the WORLD effect's technique lists.
class ReselectTest : public OptionsTest {
protected:
    // The effects get a system and a device apart from those of the platform tests. Shadow detail
    // must be 3 before InitEffects, so that no WORLD technique is set aside at the start; the test
    // that waits for a frame relies on the empty list.
    void SetUp() override {
        OptionsTest::SetUp();
        effects = new RecordingSystem();
        PresentParameters pp;
        ASSERT_EQ(effects->CreateDevice(0, DeviceType::Hal, nullptr, 0, &pp, &effectDevice), kOk);
        Options().shadowDetail = 3;
        ASSERT_TRUE(InitEffects(effectDevice));
    }
    // The effects go before the device they were made on, and the base class, set up first, is
    // taken down last.
    void TearDown() override {
        ShutdownEffects();
        effectDevice->Release();
        effects->Release();
        OptionsTest::TearDown();
    }
    // The WORLD techniques set aside, as (shader level, shadow detail).
    static std::vector<std::pair<int, int>> Rejected() {
        std::vector<std::pair<int, int>> out;
        for (const eEffect::Technique& t : GetEffect(EEFFECT_WORLD)->RejectedTechniques())
            out.push_back({t.shaderLevel, t.shadowDetail});
        // Sorted so that the comparisons do not depend on the order in which techniques were set
        // aside.
        std::sort(out.begin(), out.end());
        return out;
    }

    RecordingSystem* effects = nullptr;
    IGfxDevice* effectDevice = nullptr;
};

TEST_F(ReselectTest, ShaderDetailAndShadowsReselectForLevelTwoOrThree) {
    using Levels = std::vector<std::pair<int, int>>;
    SetOption(30, 0); // level 2: every level-3 technique set aside
    EXPECT_EQ(Rejected(), (Levels{{3, 1}, {3, 2}, {3, 3}}));
    // Shadows at 2 make no difference yet, because shader level 2 already sets aside the level-3
    // techniques for each shadow detail.
    SetOption(14, 2);
    EXPECT_EQ(Rejected(), (Levels{{3, 1}, {3, 2}, {3, 3}}));
    // At level 3 the shadow detail decides: with 2, the techniques for 1 and 2 stay and only (3,
    // 3) is set aside.
    SetOption(30, 1); // level 3 with shadows 2
    EXPECT_EQ(Rejected(), (Levels{{3, 3}}));
    SetOption(30, 4); // neither level: nothing reselected, not even by a shadow change
    // At level 3, shadows at 1 would set aside (3, 2) as well, so the unchanged list shows that no
    // reselection took place. The options themselves are still stored.
    SetOption(14, 1);
    EXPECT_EQ(Rejected(), (Levels{{3, 3}}));
    EXPECT_EQ(GetOption(30), 4);
    EXPECT_EQ(GetOption(14), 1);
}

TEST_F(ReselectTest, OffTheRenderThreadItWaitsForTheFrameInProgress) {
    StandInThread renderThread;
    render::SetRenderThread(renderThread.get());
    // Must be set before the options thread runs, otherwise that thread could reselect at once.
    platform::sys::AtomicStore(&FramePending, 1);
    platform::sys::Thread* options = platform::sys::Thread::Create(
        [](void*) -> uint32_t {
            SetOption(14, 1);
            return 0;
        },
        nullptr);
    ASSERT_NE(options, nullptr);
    options->Resume();
    // Gives the options thread time to reach its wait; the list must still be empty afterwards.
    for (int i = 0; i < 50; ++i)
        RenderYield();
    EXPECT_TRUE(Rejected().empty());              // not while the frame is in progress
    platform::sys::AtomicStore(&FramePending, 0); // the frame ends
    // The thread is waited for before the list is read again, so the reselection has finished and
    // cannot race the check.
    options->WaitForEnd();
    options->Release();
    // renderThread is a local, so its role is given up before it goes away.
    render::SetRenderThread(nullptr);
    EXPECT_FALSE(Rejected().empty());
}

// --- the settings store ---------------------------------------------------------

TEST_F(OptionsTest, ReadTakesTheValuesInOrderWithTheirLimits) {
    // Twelve of the 21 settings are stored, two of them above their limit: g_CarEffects 7 comes
    // out as 2 and g_ShaderDetailLevel 5 as 1.
    store.Seed({{"g_CarEffects", 7},
                {"g_WorldFXLevel", 3},
                {"g_ShaderDetailLevel", 5},
                {"g_ShadowEnable", 2},
                {"g_FSAALevel", 4},
                {"FirstTime", 0},
                {"g_Brightness", 55},
                {"g_AudioMode", 3},
                {"g_PerformanceLevel", 2},
                {"g_Width", 1280},
                {"g_Height", 720},
                {"g_Refresh", 75}});
    RenderOptions o = kDefaultOptionRows[1];
    RenderPlatform::ReadOptionsFromRegistry(o);
    // The order of the queries is part of the check, and settings that are not stored are asked
    // for too, such as g_RainEnable.
    EXPECT_EQ(store.queried, (std::vector<std::string>{"g_CarEffects",
                                                       "g_WorldFXLevel",
                                                       "g_RoadReflectionEnable",
                                                       "g_WorldLodLevel",
                                                       "g_CarLodLevel",
                                                       "g_FSAALevel",
                                                       "g_RainEnable",
                                                       "g_TextureFiltering",
                                                       "g_SmokeEnable",
                                                       "g_CarDamageDetail",
                                                       "g_PerformanceLevel",
                                                       "g_VSyncOn",
                                                       "g_ShadowEnable",
                                                       "g_ShaderDetailLevel",
                                                       "g_AudioDetail",
                                                       "FirstTime",
                                                       "g_Brightness",
                                                       "g_AudioMode",
                                                       "g_Width",
                                                       "g_Height",
                                                       "g_Refresh"}));
    EXPECT_EQ(o.carEffects, 2);
    EXPECT_EQ(o.worldFxLevel, 3);
    EXPECT_EQ(o.shaderDetail, 1);
    EXPECT_EQ(o.shadowDetail, 2);
    // Reading leaves the 4 as it is; what the device supports is applied in a separate step,
    // ClampOptionsToDevice.
    EXPECT_EQ(o.fsaaLevel, 4u);
    EXPECT_EQ(o.firstTime, 0);
    EXPECT_EQ(o.width, 1280);
    EXPECT_EQ(o.refresh, 75);
    // Missing values keep what the record had.
    EXPECT_EQ(o.worldLod, kDefaultOptionRows[1].worldLod);
    EXPECT_EQ(o.audioDetail, kDefaultOptionRows[1].audioDetail);
    // Brightness and audio mode are looked up in the platform's own words, not in o. AudioMode()
    // keeps the stored 3, while option 13 shows 2.
    EXPECT_EQ(GetOption(11), 55);
    EXPECT_EQ(GetOption(13), 2);
    EXPECT_EQ(RenderPlatform::AudioMode(), 3);

    // The stored words are unsigned but are limited as signed numbers: uint32_t(-3) and 0x80000000
    // count as negative and become 0, while 2 stays 2 for car effects and becomes 1 for shader
    // detail.
    const struct {
        uint32_t stored;
        int32_t carEffects, shaderDetail;
    } limits[] = {{uint32_t(-3), 0, 0}, {1, 1, 1}, {2, 2, 1}, {0x80000000u, 0, 0}};
    for (const auto& c : limits) {
        store.Seed({{"g_CarEffects", c.stored}, {"g_ShaderDetailLevel", c.stored}});
        RenderPlatform::ReadOptionsFromRegistry(o);
        EXPECT_EQ(o.carEffects, c.carEffects) << int32_t(c.stored);
        EXPECT_EQ(o.shaderDetail, c.shaderDetail) << int32_t(c.stored);
    }
}

TEST_F(OptionsTest, AMissingKeyChangesNothing) {
    store.Seed({{"g_Width", 1024}});
    // The seeded width must not get through: without the key the read ends before its first query.
    store.SetKeyMissing(true);
    RenderOptions o = kDefaultOptionRows[2];
    RenderPlatform::ReadOptionsFromRegistry(o);
    EXPECT_EQ(std::memcmp(&o, &kDefaultOptionRows[2], sizeof o), 0);
    EXPECT_TRUE(store.queried.empty());
}

TEST_F(OptionsTest, WriteStoresEveryValueInOrderAsNotFirstTime) {
    RenderOptions o = kDefaultOptionRows[2];
    o.fsaaLevel = 2;
    o.width = 1920;
    // The call also changes the caller's record: firstTime becomes 0, so the next start counts as
    // a later run and takes the stored values.
    RenderPlatform::WriteOptionsToRegistry(o);
    EXPECT_EQ(o.firstTime, 0);
    // Writing has an order of its own, different from the order of reading: FirstTime comes ninth
    // here and sixteenth there.
    EXPECT_EQ(store.written,
              (std::vector<std::string>{"g_CarEffects",       "g_WorldFXLevel",     "g_RoadReflectionEnable",
                                        "g_WorldLodLevel",    "g_CarLodLevel",      "g_FSAALevel",
                                        "g_RainEnable",       "g_TextureFiltering", "FirstTime",
                                        "g_PerformanceLevel", "g_VSyncOn",          "g_ShadowEnable",
                                        "g_SmokeEnable",      "g_Brightness",       "g_ShaderDetailLevel",
                                        "g_AudioDetail",      "g_AudioMode",        "g_Width",
                                        "g_Height",           "g_Refresh",          "g_CarDamageDetail"}));
    EXPECT_EQ(store.Dword("FirstTime"), 0u);
    EXPECT_EQ(store.Dword("g_Width"), 1920u);
    // Brightness and audio mode come from the platform's words, which still hold their starting
    // values 68 and 1.
    EXPECT_EQ(store.Dword("g_Brightness"), 68u);
    EXPECT_EQ(store.Dword("g_AudioMode"), 1u);

    // A key that can be neither opened nor made loses the options silently.
    LoggingSettingsStore broken;
    broken.SetKeyMissing(true);
    broken.SetKeyCannotBeCreated(true);
    RenderPlatform::SetSettingsStore(&broken);
    RenderPlatform::WriteOptionsToRegistry(o);
    EXPECT_TRUE(broken.written.empty());
}

TEST_F(OptionsTest, SettingsFileRoundTrip) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array; each run
    // gets a folder of its own.
    char folder[] = "/tmp/renderoptionsXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/settings.ini";
    RenderOptions written = kDefaultOptionRows[1];
    written.carEffects = 2;
    written.shadowDetail = 3;
    written.fsaaLevel = 1;
    written.vsync = 1;
    written.width = 1680;
    written.height = 1050;
    written.refresh = 59;
    written.carDamageDetail = 2;
    SetOption(11, 80);
    SetOption(13, 1);
    {
        // The inner scope ends this store before a second one opens the same path, so the values
        // read later have to come from the file.
        platform::settings::FileSettingsStore file(path);
        RenderPlatform::SetSettingsStore(&file);
        RenderPlatform::WriteOptionsToRegistry(written);
    }
    // Forgets the 80 and the 1 set above, so finding them again at the end proves that they were
    // stored.
    RenderPlatform::ResetOptionsState();
    platform::settings::FileSettingsStore again(path);
    RenderPlatform::SetSettingsStore(&again);
    // Starts from another row than the one written, so a value that did not come back shows
    // wherever the two rows differ.
    RenderOptions read = kDefaultOptionRows[0];
    RenderPlatform::ReadOptionsFromRegistry(read);
    // The store is a local, so it is uninstalled before the test ends. The file is removed before
    // its folder, because rmdir takes only an empty one.
    RenderPlatform::SetSettingsStore(nullptr);
    std::remove(path.c_str());
    rmdir(folder);

    // Everything stored comes back; the derived words are not stored.
    const RenderOptions& a = written;
    EXPECT_EQ(read.carEffects, a.carEffects);
    EXPECT_EQ(read.worldFxLevel, a.worldFxLevel);
    EXPECT_EQ(read.roadReflection, a.roadReflection);
    EXPECT_EQ(read.worldLod, a.worldLod);
    EXPECT_EQ(read.carLod, a.carLod);
    EXPECT_EQ(read.fsaaLevel, a.fsaaLevel);
    EXPECT_EQ(read.rain, a.rain);
    EXPECT_EQ(read.textureFiltering, a.textureFiltering);
    EXPECT_EQ(read.smoke, a.smoke);
    EXPECT_EQ(read.carDamageDetail, a.carDamageDetail);
    EXPECT_EQ(read.vsync, a.vsync);
    EXPECT_EQ(read.shadowDetail, a.shadowDetail);
    EXPECT_EQ(read.shaderDetail, a.shaderDetail);
    EXPECT_EQ(read.audioDetail, a.audioDetail);
    // Compared with 0 and not with a default row, because writing clears the word whatever the row
    // held.
    EXPECT_EQ(read.firstTime, 0);
    EXPECT_EQ(read.width, a.width);
    EXPECT_EQ(read.height, a.height);
    EXPECT_EQ(read.refresh, a.refresh);
    EXPECT_EQ(GetOption(11), 80);
    EXPECT_EQ(GetOption(13), 1);
}

TEST_F(OptionsTest, InstallDirIsAnExistingFolderOrTheCurrentOneAndAlwaysTerminated) {
    std::string cwd;
    ASSERT_TRUE(platform::fs::CurrentDirectory(cwd));
    RenderOptions o = kDefaultOptionRows[0];
    // With nothing stored the directory stays an empty string; the current folder is used only in
    // place of a stored one that does not exist.
    RenderPlatform::ReadOptionsFromRegistry(o);
    EXPECT_STREQ(RenderPlatform::InstallDirectory(), "");

    store.SeedString("Install Dir", "/tmp/");
    RenderPlatform::ReadOptionsFromRegistry(o);
    EXPECT_STREQ(RenderPlatform::InstallDirectory(), "/tmp/");

    // The longest value the store hands out, naming nothing that exists.
    store.SeedString("Install Dir", "/" + std::string(254, 'x'));
    // The slash and 254 letters make 255 characters, 256 with the terminator. No such folder
    // exists, so the current one takes its place.
    RenderPlatform::ReadOptionsFromRegistry(o);
    EXPECT_EQ(std::string(RenderPlatform::InstallDirectory()), cwd);
    EXPECT_LT(std::strlen(RenderPlatform::InstallDirectory()), 256u);
}

// --- default rows, maxima and the device clamp ---------------------------------

TEST_F(OptionsTest, DefaultRowFromTheAdapterDeviceId) {
    // The row follows from the device id unless safe mode is on, which forces row 0: 0x9400 gives
    // 2 normally and 0 in safe mode. An id without a match, such as 0x1234, also gets 0.
    const struct {
        uint32_t deviceId;
        bool safeMode;
        int row;
    } cases[] = {{0x9400, false, 2}, {0x0091, false, 2}, {0x0302, false, 1}, {0x7109, false, 1},
                 {0x1234, false, 0}, {0x9400, true, 0},  {0x0302, true, 0}};
    for (const auto& c : cases) {
        RenderPlatform::ResetPlatformState();
        RecordingScript script;
        script.adapters[0].deviceId = c.deviceId;
        MakeSystem(script);
        // Must come before AdapterIdentifier() is read, so that the id is the one from this case's
        // script.
        RenderPlatform::CreateGraphicsObject();
        EXPECT_EQ(
            RenderPlatform::DefaultRowForAdapter(c.safeMode, RenderPlatform::AdapterIdentifier().deviceId),
            c.row)
            << std::hex << c.deviceId;
    }
}

TEST_F(OptionsTest, MaximaFollowTheDeviceAnswers) {
    const struct {
        // Filtering is 2 with the anisotropic cap, 1 with mip-linear alone and 0 with neither.
        // Shadows need both the R32F target and the depth match: the second case lacks one, the
        // third the other, and both end at 0. Car damage follows SSE2.
        uint32_t filterCaps, miscCaps;
        bool r32f, depthMatch, sse2;
        // Quality levels per format. The anti-aliasing limit is one less than the smallest count
        // among the four formats: 4, 2, 8 and 8 give 1. A format that is absent, as in the second
        // case, or has 0 levels, as in the third, brings the limit to 0.
        std::map<Format, uint32_t> levels;
        int32_t filtering, shadow, damage;
        uint32_t smoke, fsaa;
    } cases[] = {
        {kFilterCapsMinAnisotropic | kFilterCapsMipLinear,
         kPrimMiscSeparateAlphaBlend,
         true,
         true,
         true,
         {{Format::D16, 4}, {Format::D24S8, 2}, {Format::X8R8G8B8, 8}, {Format::A8R8G8B8, 8}},
         2,
         3,
         2,
         1,
         1},
        {kFilterCapsMipLinear,
         0,
         true,
         false,
         false,
         {{Format::D16, 4}, {Format::D24S8, 4}, {Format::X8R8G8B8, 4}},
         1,
         0,
         0,
         0,
         0},
        {0,
         0,
         false,
         true,
         true,
         {{Format::D16, 0}, {Format::D24S8, 4}, {Format::X8R8G8B8, 4}, {Format::A8R8G8B8, 4}},
         0,
         0,
         2,
         0,
         0},
    };
    for (const auto& c : cases) {
        RenderPlatform::ResetPlatformState();
        RecordingScript script;
        script.caps.textureFilterCaps = c.filterCaps;
        script.caps.primitiveMiscCaps = c.miscCaps;
        script.r32fRenderTarget = c.r32f;
        script.depthStencilMatch = c.depthMatch;
        script.multiSampleLevels = c.levels;
        MakeSystem(script);
        platform::sys::CpuInfo cpu;
        cpu.hasCpuid = true;
        cpu.sse2 = c.sse2;
        // The override is given the address of a local, so it is taken back before cpu goes out of
        // scope.
        platform::sys::SetCpuInfoOverride(&cpu);
        RenderPlatform::CreateGraphicsObject();
        RenderPlatform::BuildOptionMaxima(RenderPlatform::DeviceCaps(), RenderPlatform::GraphicsSystem(),
                                          RenderPlatform::AdapterIndex());
        platform::sys::SetCpuInfoOverride(nullptr);
        const RenderOptions& m = RenderPlatform::OptionMaxima();
        EXPECT_EQ(m.textureFiltering, c.filtering);
        EXPECT_EQ(m.shadowDetail, c.shadow);
        EXPECT_EQ(m.carDamageDetail, c.damage);
        EXPECT_EQ(m.smoke, c.smoke);
        EXPECT_EQ(m.fsaaLevel, c.fsaa);
        // These four limits are the same in all three cases, whatever the device answers.
        EXPECT_EQ(m.roadReflection, 0);
        EXPECT_EQ(m.rain, 0u);
        EXPECT_EQ(m.worldLod, 2);
        EXPECT_EQ(m.carEffectTier, 2);
    }
}

TEST_F(OptionsTest, TheClampComparesAsEachFieldIsDeclared) {
    RenderPlatform::OptionMaxima() = RenderOptions{};
    // A reference to the shared record, so the limits set through m are the ones the clamp reads.
    RenderOptions& m = RenderPlatform::OptionMaxima();
    m.fsaaLevel = 2;
    m.rain = 0;
    m.shadowDetail = 3;
    m.roadReflection = 0;
    m.width = 0; // not a capped option: never applied
    Options().fsaaLevel = uint32_t(-1);
    Options().rain = 1;
    Options().shadowDetail = -2;
    Options().roadReflection = 2;
    Options().width = 800;
    RenderPlatform::ClampOptionsToDevice();
    EXPECT_EQ(Options().fsaaLevel, 2u); // negative in an unsigned field: the maximum
    EXPECT_EQ(Options().rain, 0u);
    EXPECT_EQ(Options().shadowDetail, -2); // signed: already below
    EXPECT_EQ(Options().roadReflection, 0);
    EXPECT_EQ(Options().width, 800);
}

TEST_F(OptionsTest, FirstRunOnAHighEndAdapterEndsWithReflectionsAndWorldEffectsOff) {
    RecordingScript script = DesktopScript();
    script.adapters[0].deviceId = 0x9400;
    MakeSystem(script);
    // Other stored values do not count on a first run.
    store.Seed({{"FirstTime", 1}, {"g_RoadReflectionEnable", 2}, {"g_WorldLodLevel", 0}, {"g_Width", 1024}});
    // The default row for this device id supplies the options and the device limits are applied to
    // them; the limit for reflections is 0, so option 6 ends at 0.
    ASSERT_TRUE(StartDevice());
    EXPECT_EQ(GetOption(6), 0);
    EXPECT_EQ(GetOption(10), 0);
    EXPECT_EQ(GetOption(4), 2);  // the high row
    EXPECT_EQ(GetOption(28), 1); // ... and its follow-up
    EXPECT_EQ(GetOption(7), 1);
    // The 640 shows that the stored width of 1024 was not taken.
    EXPECT_EQ(GetOption(20), 640);
}

TEST_F(OptionsTest, LaterRunsKeepStoredValuesWithinTheDeviceLimits) {
    MakeSystem(DesktopScript());
    store.Seed({{"FirstTime", 0},
                {"g_RoadReflectionEnable", 1},
                {"g_RainEnable", 2},
                {"g_WorldLodLevel", 1},
                {"g_FSAALevel", 9}});
    // Reflections 1 and rain 2 meet limits of 0 and drop to them, while world detail 1 is below
    // its limit of 2 and stays. Anti-aliasing 9 drops to 3, the highest of the levels 0 to 3.
    ASSERT_TRUE(StartDevice());
    EXPECT_EQ(GetOption(6), 0);
    EXPECT_EQ(GetOption(8), 0);
    EXPECT_EQ(GetOption(4), 1);
    EXPECT_EQ(GetOption(2), 3); // four quality levels everywhere
}

TEST_F(OptionsTest, SafeModeTakesTheLowRowWhateverWasStored) {
    RecordingScript script = DesktopScript();
    script.adapters[0].deviceId = 0x9400;
    MakeSystem(script);
    store.Seed({{"FirstTime", 0}, {"g_WorldLodLevel", 2}, {"g_WorldFXLevel", 2}});
    RenderPlatform::SafeMode = true;
    // The result is kept and the flag cleared before the assertion, because ASSERT_TRUE returns on
    // failure and would leave safe mode on for later tests.
    const bool made = StartDevice();
    RenderPlatform::SafeMode = false;
    ASSERT_TRUE(made);
    // Both stored values are 2, so the zeros must come from the low row.
    EXPECT_EQ(GetOption(4), 0);
    EXPECT_EQ(GetOption(27), 0);
}

TEST_F(OptionsTest, NoHandEditedValueStopsTheProgram) {
    MakeSystem(DesktopScript());
    // Read as signed numbers, 0xFFFFFFFF is -1 and 0x80000000 the lowest value there is, so the
    // settings reach both ends of the range as well as zero.
    store.Seed({{"FirstTime", 0},
                {"g_Width", 0xFFFFFFFF},
                {"g_Height", 0},
                {"g_Refresh", 0x7FFFFFFF},
                {"g_FSAALevel", 0xFFFFFFFF},
                {"g_ShadowEnable", 0x80000000},
                {"g_TextureFiltering", 0xFFFFFFF0},
                {"g_WorldLodLevel", 0x80000000},
                {"g_WorldFXLevel", 99},
                {"g_Brightness", 0xFFFFFFFF},
                {"g_ShaderDetailLevel", 0xFFFFFFFF}});
    // Text where a number is expected must not stop the start either.
    store.SeedString("g_CarEffects", "not a number");
    ASSERT_TRUE(StartDevice());
    EXPECT_GE(RenderPlatform::CurrentDisplayModeIndex(), 0);
    EXPECT_GT(RenderPlatform::ScreenWidth(), 0);
    EXPECT_GT(RenderPlatform::ScreenHeight(), 0);
    // The stored 0xFFFFFFFF is compared as an unsigned number and ends at the device limit.
    EXPECT_EQ(GetOption(2), 3);
    // Setting the brightness to the value it already has still marks the ramp dirty, so
    // ApplyGammaIfDirty has something to send. The last entry is 65535 for any positive exponent.
    SetOption(11, GetOption(11));
    RenderPlatform::ApplyGammaIfDirty();
    EXPECT_EQ(device->GetGammaRamp().red[255], 65535);
}

} // namespace

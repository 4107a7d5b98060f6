// The collision scrape's and the tyres' skid sound modules as the sample
// ships them: linked, their update routines run as i386 code through the
// real host functions, their sound controls playing the bank's sample
// through the voice factory, then unloaded with their voices; a copy with a
// fixup past the module is refused.
#include "audio/engine/modules/Ulma.h"
#include "audio/engine/modules/UlmaHost.h"
#include "audio/engine/modules/UlmaSoundControl.h"
#include "audio/engine/modules/writers/ScrapeSoundModule.h"
#include "audio/engine/modules/writers/SkidSoundModule.h"
#include "audio/engine/tests/core_TestPlugIns.h"
#include "audio/engine/tests/vrisk_TestImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using namespace xj::audio::core;
using namespace audio_test;

namespace {

// The game's effect events: the scrape event, class and speed variable.
struct EffectEvents : VriskTestImage {
    EffectEvents()
        : VriskTestImage(kScrapeVriskModule, kScrapeEventSymbol, kScrapeEventEntry, kScrapeClassName,
                         kScrapeClassEntry, kScrapeSpeedVariable, kScrapeSpeedEntry) {}
};

// Keeps what the scrape event announced.
struct Heard {
    int events = 0;
    uint32_t speed = 0;
    // The user pointer is the Heard stored in the listener node's userData, and the payload is
    // read as one 32-bit word, the speed.
    static void OnEvent(void* payload, void* user) {
        auto* h = static_cast<Heard*>(user);
        ++h->events;
        std::memcpy(&h->speed, payload, 4);
    }
};

// Its voices count and log through their owner, so a test can still read the results after a voice
// has deleted itself.
struct Voices final : UlmaVoiceFactory {
    struct Played final : UlmaVoice {
        Voices* owner;
        explicit Played(Voices* o) : owner(o) {}
        void Release() override {
            ++owner->released;
            // The count comes first because owner is a member of the object deleted here. The
            // holder must not use the voice after Release.
            delete this;
        }
        void Pause() override {}
        void Resume() override {}
        void SetParameter(uint32_t type, int32_t value) override {
            owner->parameters.push_back({type, value});
        }
        void SetPanning(int32_t, const uint16_t*) override {}
        void GetStatus(uint32_t count, uint32_t* out) override {
            // Output 0 tells whether the sound still plays and the rest stay 0. The ended flag
            // belongs to the factory, so it finishes all its voices together.
            for (uint32_t i = 0; i < count; ++i)
                out[i] = i == 0 && !owner->ended ? 1 : 0;
        }
    };
    UlmaVoice* CreateVoice(const void* s, uint8_t, const uint16_t*, const char*, uint32_t) override {
        sample = s;
        ++created;
        return new Played(this);
    }
    void ForgetDescriptors() override {}
    void Destroy() override {}
    const void* sample = nullptr;
    int created = 0, released = 0;
    bool ended = false; // the voices report their sound played out
    std::vector<std::pair<uint32_t, int32_t>> parameters; // (type, value) as applied
};

uint8_t* gBlock = nullptr;
// Each test places at most one module, so one global is enough for TearDown to free. The size is
// rounded up because aligned_alloc wants a multiple of the alignment.
void* Place(void*, uint32_t bytes, uint32_t alignment) {
    gBlock =
        static_cast<uint8_t*>(std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment));
    return gBlock;
}

uint32_t Word(const uint8_t* p, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

class ModuleTest : public ::testing::Test {
protected:
    // The image is copied into the member, so derived fixtures can pass a temporary. EffectEvents
    // adds no fields, so reducing it to its base loses nothing.
    explicit ModuleTest(const VriskTestImage& image) : events(image) {}
    // The host functions are installed before a test loads its module, because linking turns the
    // function numbers in its calls into addresses.
    void SetUp() override {
        UlmaResetForTesting();
        Vrisk::ResetForTesting();
        system = System::CreateInstance(&allocator, 0x20000);
        ASSERT_NE(system, nullptr);
        ASSERT_EQ(Vrisk::SetAllocator(&allocator), VRISK_OK);
        ASSERT_EQ(Vrisk::Init(), VRISK_OK);
        ASSERT_EQ(Vrisk::RegisterModule(events.bytes, events.size), VRISK_OK);
        UlmaInstallHostFunctions();
        UlmaSetVoiceFactory(&voices);
    }
    // The voice factory is withdrawn first because voices dies with the fixture. The block is
    // freed last, after both libraries have dropped the module in it; a null gBlock is fine for
    // free.
    void TearDown() override {
        UlmaSetVoiceFactory(nullptr);
        System::DestroyInstance();
        UlmaResetForTesting();
        Vrisk::ResetForTesting();
        std::free(gBlock);
        gBlock = nullptr;
    }
    CountingAllocator allocator;
    System* system = nullptr;
    VriskTestImage events;
    Voices voices;
};

class ScrapeModule : public ModuleTest {
protected:
    ScrapeModule() : ModuleTest(EffectEvents()) {}
};

TEST_F(ScrapeModule, LinksPlaysItsSampleAndUnloadsClean) {
    const std::vector<uint8_t> sample = {1, 2, 3, 4, 5, 6, 7, 8};
    ScrapeModuleLayout layout;
    UlmaWriterImage image = WriteScrapeSoundModule(sample, &layout);
    const int32_t id = UlmaLoadModule(image.bytes.data(), uint32_t(image.bytes.size()), nullptr, 0, Place);
    ASSERT_GT(id, 0);

    VriskHandle speed, scrape, scraping;
    Vrisk::InitHandle(&speed);
    Vrisk::InitHandle(&scrape);
    Vrisk::InitHandle(&scraping);
    const VriskLookupRecord speedName{kScrapeSpeedVariable, kScrapeVriskModule, kScrapeSpeedEntry};
    const VriskLookupRecord scrapeName{kScrapeClassName, kScrapeVriskModule, kScrapeClassEntry};
    const VriskLookupRecord scrapingName{kScrapeEventSymbol, kScrapeVriskModule, kScrapeEventEntry};
    ASSERT_EQ(Vrisk::ResolveVariableHandle(&speed, &speedName), VRISK_OK);
    ASSERT_EQ(Vrisk::ResolveClassHandle(&scrape, &scrapeName), VRISK_OK);
    ASSERT_EQ(Vrisk::ResolveSymbolHandle(&scraping, &scrapingName), VRISK_OK);
    Heard heard;
    VriskCallbackNode listener{};
    listener.callback.payload = Heard::OnEvent;
    listener.userData = &heard;
    ASSERT_EQ(Vrisk::SubscribeEvent(&scraping, &listener), VRISK_OK);
    const uint32_t value = 77;
    // The speed is set before the instance exists, so the module gets it through construction and
    // not through a later change.
    Vrisk::SetVariable(&speed, &value);
    VriskInstance* instance = nullptr;
    ASSERT_EQ(Vrisk::CreateInstance(&scrape, nullptr, &instance), VRISK_OK);
    ASSERT_EQ(UlmaLiveInstanceCount(), 1);

    const auto* record = reinterpret_cast<const UlmaClassRecord*>(gBlock + image.classes[0].record);
    // The list head is a 32-bit address, widened before the cast. With one live instance it leads
    // to the one just created.
    const auto* state = reinterpret_cast<const uint8_t*>(uintptr_t(record->instances));
    // Loading and construction have been checked by now; the rest needs the i386 routine to run.
    // TearDown still cleans up after a skip.
    if (!platform::code::DefaultCodeExecutor().RunsCode()) GTEST_SKIP() << "this build runs no module code";
    UlmaRunModuleUpdater();
    // The second run raises the update and event counts to 2, but the first run's voice is still
    // playing, so no second voice is made.
    UlmaRunModuleUpdater();
    EXPECT_EQ(Word(state, layout.updates), 2u);
    EXPECT_EQ(Word(state, layout.speed), 77u);
    EXPECT_EQ(Word(state, layout.status), 1u);
    // The event handle was resolved at link time and every update fires it with the speed.
    EXPECT_GE(reinterpret_cast<const VriskHandle*>(state + layout.fire)->key, 0);
    EXPECT_EQ(heard.events, 2);
    EXPECT_EQ(heard.speed, 77u);
    EXPECT_EQ(voices.created, 1);
    // The header's bank word holds an address after loading, and the sample starts 16 bytes into
    // the bank. The voice gets a pointer into the placed block, which therefore has to outlive it.
    EXPECT_EQ(voices.sample,
              reinterpret_cast<const uint8_t*>(uintptr_t(Word(gBlock, kUlmaBankAddressOffset))) + 16);
    EXPECT_EQ(std::memcmp(voices.sample, sample.data(), sample.size()), 0);

    ASSERT_EQ(UlmaUnloadModule(id), 0);
    // The voice is released inside UlmaUnloadModule; the commands run below finish the unloading.
    EXPECT_EQ(voices.released, 1);
    EXPECT_EQ(UlmaLiveInstanceCount(), 0);
    system->Lock();
    system->ExecuteCommands();
    system->Unlock();
    EXPECT_TRUE(UlmaIsModuleUnloaded(id));
    Vrisk::Instance::Release(instance);
    // The listener lies on this stack frame, so it has to leave the event's list before the
    // function returns.
    Vrisk::UnsubscribeEvent(&scraping, &listener);
}

TEST_F(ScrapeModule, ACopyWithAFixupPastTheModuleIsRefused) {
    UlmaWriterImage image = WriteScrapeSoundModule({1, 2, 3, 4});
    // The table opens with its count, so the first fixup is at table + 4.
    const uint32_t table = Word(image.bytes.data(), kUlmaHostFixupsOffset);
    const uint32_t past = image.moduleSize + 8;
    std::memcpy(&image.bytes[table + 4], &past, 4);
    EXPECT_EQ(UlmaLoadModule(image.bytes.data(), uint32_t(image.bytes.size()), nullptr, 0, Place),
              kUlmaBadImage);
    std::free(gBlock);
    // Cleared so that TearDown does not free the same block again.
    gBlock = nullptr;
}

// The surface sounds' skid class, in its own module.
class SkidModule : public ModuleTest {
protected:
    SkidModule() : ModuleTest(VriskTestImage(kSkidVriskModule, "", 0, kSkidClassName, kSkidClassEntry, "", 0)) {}
};

TEST_F(SkidModule, PlaysWhileTheWheelSlidesAtTheSlidesVolumeAndStartsAgainWhenItsSoundEnds) {
    SkidModuleLayout layout;
    UlmaWriterImage image = WriteSkidSoundModule({1, 2, 3, 4}, &layout);
    const int32_t id = UlmaLoadModule(image.bytes.data(), uint32_t(image.bytes.size()), nullptr, 0, Place);
    ASSERT_GT(id, 0);
    VriskHandle skid;
    Vrisk::InitHandle(&skid);
    const VriskLookupRecord skidName{kSkidClassName, kSkidVriskModule, kSkidClassEntry};
    ASSERT_EQ(Vrisk::ResolveClassHandle(&skid, &skidName), VRISK_OK);
    int32_t words[kSkidParameters] = {};
    // The word constants count from 1 and the array from 0, hence the - 1. A pitch of 4096 is the
    // normal rate, as 8192 stands for pitch 2.
    words[kSkidPitchWord - 1] = 4096;
    VriskInstance* instance = nullptr;
    ASSERT_EQ(Vrisk::CreateInstance(&skid, words, &instance), VRISK_OK);
    const auto* record = reinterpret_cast<const UlmaClassRecord*>(gBlock + image.classes[0].record);
    const auto* state = reinterpret_cast<const uint8_t*>(uintptr_t(record->instances));
    if (!platform::code::DefaultCodeExecutor().RunsCode()) GTEST_SKIP() << "this build runs no module code";
    // No slide: nothing plays.
    UlmaRunModuleUpdater();
    EXPECT_EQ(voices.created, 0);
    EXPECT_EQ(Word(state, layout.updates), 1u);
    // A slide: the sample plays at its volume and the pitch word's pitch.
    words[kSkidSlideWord - 1] = 8000;
    // The array belongs to the test; Notify is what hands its new contents to the live instance.
    Vrisk::Instance::Notify(instance, words);
    UlmaRunModuleUpdater();
    EXPECT_EQ(voices.created, 1);
    EXPECT_EQ(Word(state, layout.status), 1u);
    EXPECT_EQ(voices.parameters, (std::vector<std::pair<uint32_t, int32_t>>{{2, 8000}, {0, 4096}}));
    // A harder slide changes the volume only.
    voices.parameters.clear();
    words[kSkidSlideWord - 1] = 60000;
    Vrisk::Instance::Notify(instance, words);
    UlmaRunModuleUpdater();
    EXPECT_EQ(voices.created, 1);
    EXPECT_EQ(voices.parameters, (std::vector<std::pair<uint32_t, int32_t>>{{2, 32767}}));
    // Its sound plays out while the wheel still slides: the next update
    // starts it again.
    voices.ended = true;
    UlmaRunModuleUpdater();
    EXPECT_EQ(voices.released, 1);
    // The update above released the finished voice. The flag is cleared before the next one
    // because the new voice reads it too and would report itself finished at once.
    voices.ended = false;
    UlmaRunModuleUpdater();
    EXPECT_EQ(voices.created, 2);
    EXPECT_EQ(Word(state, layout.status), 1u);
    // The slide ends: the voice goes.
    words[kSkidSlideWord - 1] = 0;
    Vrisk::Instance::Notify(instance, words);
    UlmaRunModuleUpdater();
    EXPECT_EQ(voices.released, 2);
    EXPECT_EQ(Word(state, layout.status), 0u);
    // Sliding again: a new voice.
    words[kSkidSlideWord - 1] = 5000;
    Vrisk::Instance::Notify(instance, words);
    UlmaRunModuleUpdater();
    EXPECT_EQ(voices.created, 3);

    ASSERT_EQ(UlmaUnloadModule(id), 0);
    // Three voices made and three released: one had played out, one went with the slide and one
    // with the unload.
    EXPECT_EQ(voices.released, 3);
    system->Lock();
    system->ExecuteCommands();
    system->Unlock();
    Vrisk::Instance::Release(instance);
}

} // namespace

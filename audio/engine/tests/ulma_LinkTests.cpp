// Linking sound modules and the life of their instances: fixups, imports,
// constructors, inputs, the updater running module code, and unloading.
#include "audio/engine/modules/Ulma.h"
#include "audio/engine/modules/writers/UlmaModuleWriter.h"
#include "audio/engine/tests/core_TestPlugIns.h"
#include "audio/engine/tests/vrisk_TestImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace xj::audio::core;
using namespace audio_test;

namespace {

// The game's own Vrisk module: class "Scrape", variable "Speed", event "Hit".
struct GameModule : VriskTestImage {
    // Module number 7 and entry 1 have to match the lookup records resolved by the tests, such as
    // {"Scrape", 7, 1}, and the 7 passed to WriteUlmaModule.
    GameModule() : VriskTestImage(7, "Hit", 1, "Scrape", 1, "Speed", 1) {}
};

// Module code (i386): the update routine adds one to the class's own word
// at `counter` in the input area and calls host function `host` with the
// input area.
std::vector<uint8_t> CountingUpdate(uint32_t counter) {
    // The tests depend on these byte positions. The call starts at 11, so its operand is at 12;
    // the last mov starts at 19, so its operand is at 20. Changing an instruction's length means
    // changing the fixups {12, 27} and {20, 0} too.
    std::vector<uint8_t> code = {0x8B, 0x44, 0x24, 0x04,       // mov eax, [esp+4]
                                 0xFF, 0x80, 0,    0,    0, 0, // inc dword [eax+counter]
                                 0x50,                         // push eax
                                 0xE8, 0,    0,    0,    0,    // call host (operand at 12)
                                 0x83, 0xC4, 0x04,             // add esp, 4
                                 0xB8, 0,    0,    0,    0,    // mov eax, template address (operand at 20)
                                 0xC3};                        // ret
    // The inc's displacement follows the four-byte mov and the bytes FF 80, so it starts at 4 + 2
    // = 6.
    std::memcpy(&code[6], &counter, 4);
    return code;
}

// The members are static because module code calls Step by its bare address, without an object.
struct Host {
    static inline int calls = 0;
    static inline uint32_t argument = 0;
    static TARMAC_MODULE_ENTRY uint32_t Step(void* record) {
        ++calls;
        argument = uint32_t(reinterpret_cast<uintptr_t>(record));
        return 0;
    }
};

// Counts the calls made through the library hooks. Add drops the updater it is handed, so module
// code runs here when a test calls UlmaRunModuleUpdater itself.
struct Hooks {
    static inline int added = 0, removed = 0, shutdownSet = 0;
    static bool Started() { return true; }
    static void Add(void (*)()) { ++added; }
    static void Remove(void (*)()) { ++removed; }
    static void SetShutdown(void (*)()) { ++shutdownSet; }
};

// Release counts without deleting, because the test keeps this voice on its stack.
class FakeVoice final : public UlmaVoice {
public:
    int* released;
    explicit FakeVoice(int* r) : released(r) {}
    void Release() override { ++*released; }
    void Pause() override {}
    void Resume() override {}
    void SetParameter(uint32_t, int32_t) override {}
    void SetPanning(int32_t, const uint16_t*) override {}
    void GetStatus(uint32_t, uint32_t*) override {}
};

void NoReset() {}

struct Block {
    static inline uint8_t* memory = nullptr;
    static inline int asked = 0;
    // Gives a module its memory. The asked count shows whether a load got as far as wanting any.
    static void* Place(void*, uint32_t bytes, uint32_t alignment) {
        ++asked;
        // aligned_alloc wants a multiple of the alignment: 100 bytes at alignment 16 become (100 +
        // 15) / 16 * 16 = 112.
        memory = static_cast<uint8_t*>(
            std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment));
        return memory;
    }
};

// Has one of each part that the link test looks at. The two parameter words take the creation
// payload, the four extra bytes are the code's counter, and the limit of two instances lets a
// third creation go over it.
UlmaWriterClass ScrapeClass() {
    UlmaWriterClass c;
    c.className = {"Scrape", 1};
    c.maxInstances = 2;
    c.hasRelease = true;
    c.parameterCount = 2;
    c.variables = {{"Speed", 1}};
    c.events = {{{"Hit", 1}, 1}};
    c.soundControls = 1;
    c.childSlots = 1;
    c.extraBytes = 4;
    return c;
}

class UlmaLink : public ::testing::Test {
protected:
    // The game module is registered after Vrisk has its allocator and Init, and the class handle
    // is resolved last because the lookup needs that registration. Hooks and host function are in
    // place before a test loads a module.
    void SetUp() override {
        UlmaResetForTesting();
        Vrisk::ResetForTesting();
        system = System::CreateInstance(&allocator, 0x20000);
        ASSERT_NE(system, nullptr);
        ASSERT_EQ(Vrisk::SetAllocator(&allocator), VRISK_OK);
        ASSERT_EQ(Vrisk::Init(), VRISK_OK);
        ASSERT_EQ(Vrisk::RegisterModule(game.bytes, game.size), VRISK_OK);
        Hooks::added = Hooks::removed = Hooks::shutdownSet = 0;
        Host::calls = 0;
        UlmaSetLibraryHooks({Hooks::Started, Hooks::Add, Hooks::Remove, Hooks::SetShutdown});
        UlmaSetShutdownReset(NoReset);
        UlmaSetHostFunction(27, Host::Step);
        Block::asked = 0;
        Vrisk::InitHandle(&scrape);
        const VriskLookupRecord named{"Scrape", 7, 1};
        ASSERT_EQ(Vrisk::ResolveClassHandle(&scrape, &named), VRISK_OK);
    }
    // The module blocks are freed last, since class records and instances lie inside them and both
    // libraries must drop their state first.
    void TearDown() override {
        System::DestroyInstance();
        UlmaResetForTesting();
        Vrisk::ResetForTesting();
        for (uint8_t* m : placed)
            std::free(m);
    }
    void NextFrame() {
        system->Lock();
        system->ExecuteCommands();
        system->Unlock();
    }
    int32_t Load(UlmaWriterImage& image) {
        const int32_t id =
            UlmaLoadModule(image.bytes.data(), uint32_t(image.bytes.size()), nullptr, 0, Block::Place);
        // The next placement overwrites Block::memory, so each loaded block is kept for TearDown.
        // A refused image has no positive id and adds nothing.
        if (id > 0) placed.push_back(Block::memory);
        return id;
    }
    uint8_t* FirstInstance(uint8_t* module, const UlmaWriterLayout& l) {
        const auto* r = reinterpret_cast<const UlmaClassRecord*>(module + l.record);
        return reinterpret_cast<uint8_t*>(uintptr_t(r->instances));
    }
    CountingAllocator allocator;
    System* system = nullptr;
    GameModule game;
    VriskHandle scrape;
    std::vector<uint8_t*> placed;
};

} // namespace

TEST_F(UlmaLink, ModulesAreLinkedRunAndUnloadedWithTheirInstances) {
    UlmaWriterClass c = ScrapeClass();
    UlmaWriterImage probe = WriteUlmaModule({c}, 7);
    // The routine receives the input area, not the start of the instance, so the counter's offset
    // is the distance between the two. The probe image is written to learn it before the real code
    // is built.
    const uint32_t counter = probe.classes[0].extra - probe.classes[0].inputs;
    c.code = CountingUpdate(counter);
    c.hostCalls = {{12, 27}};
    c.absolutes = {{20, 0}};
    UlmaWriterImage image = WriteUlmaModule({c}, 7);
    const UlmaWriterLayout& l = image.classes[0];

    const int32_t id = Load(image);
    ASSERT_EQ(id, 1);
    auto* m = static_cast<uint8_t*>(UlmaFindModule(id));
    ASSERT_EQ(m, Block::memory);
    const uint32_t base = uint32_t(reinterpret_cast<uintptr_t>(m));
    EXPECT_EQ(Hooks::added, 1);
    EXPECT_EQ(Hooks::shutdownSet, 1);
    // The CALL operand reaches host function 27; the absolute word is an address.
    uint32_t word;
    std::memcpy(&word, m + l.code + 12, 4);
    // A CALL operand counts from the next instruction, here at 12 + 4 = 16 in the code, so operand
    // plus that address must give Step in 32-bit arithmetic.
    EXPECT_EQ(word + base + l.code + 12 + 4, uint32_t(reinterpret_cast<uintptr_t>(Host::Step)));
    std::memcpy(&word, m + l.code + 20, 4);
    EXPECT_EQ(word, base + l.templ);
    const auto* r = reinterpret_cast<const UlmaClassRecord*>(m + l.record);
    EXPECT_EQ(r->classHandle.entry, scrape.entry);
    EXPECT_EQ(r->code, base + l.code);
    std::memcpy(&word, m + l.templ + l.soundControls[0], 4);
    EXPECT_EQ(word, base);

    // Two instances reach module state; the third stays without (maximum 2).
    uint32_t payload[2] = {5, 6};
    const uint32_t speed = 40;
    VriskHandle speedHandle, hitHandle;
    Vrisk::InitHandle(&speedHandle);
    Vrisk::InitHandle(&hitHandle);
    const VriskLookupRecord speedName{"Speed", 7, 1}, hitName{"Hit", 7, 1};
    ASSERT_EQ(Vrisk::ResolveVariableHandle(&speedHandle, &speedName), VRISK_OK);
    ASSERT_EQ(Vrisk::ResolveSymbolHandle(&hitHandle, &hitName), VRISK_OK);
    // Set before an instance exists, so the 40 read below shows that construction takes the
    // variable's present value.
    ASSERT_EQ(Vrisk::SetVariable(&speedHandle, &speed), VRISK_OK);
    VriskInstance *a = nullptr, *b = nullptr, *third = nullptr;
    ASSERT_EQ(Vrisk::CreateInstance(&scrape, payload, &a), VRISK_OK);
    ASSERT_EQ(Vrisk::CreateInstance(&scrape, payload, &b), VRISK_OK);
    ASSERT_EQ(Vrisk::CreateInstance(&scrape, payload, &third), VRISK_OK);
    EXPECT_EQ(UlmaLiveInstanceCount(), 2);
    uint8_t* inst = FirstInstance(m, l); // the newest: b
    ASSERT_NE(inst, nullptr);
    auto at = [&](uint32_t offset) {
        uint32_t v;
        std::memcpy(&v, inst + offset, 4);
        return v;
    };
    // The input area opens with 20 bytes, and the variable and parameter inputs take 28 each.
    // Counted from l.inputs, the variable is at 20, the parameters at 48 and the event at 76.
    const uint32_t variable = l.inputs + 20, parameter = variable + 28, event = parameter + 28;
    EXPECT_EQ(at(variable + 24), 40u); // the current value at once
    EXPECT_EQ(at(parameter + 20), 5u); // the creation payload
    EXPECT_EQ(at(parameter + 24), 6u);
    const auto* back = reinterpret_cast<const UlmaBackReference*>(inst + l.backReference);
    EXPECT_EQ(back->vriskInstance, b);
    EXPECT_EQ(back->instance, inst);
    const uint32_t later = 90, hit = 3;
    uint32_t notify[2] = {8, 9};
    // A variable change, an event and a notification each reach the module instance directly, with
    // no frame or updater run in between.
    Vrisk::SetVariable(&speedHandle, &later);
    Vrisk::FireEventLocked(&hitHandle, const_cast<uint32_t*>(&hit));
    Vrisk::Instance::Notify(b, notify);
    EXPECT_EQ(at(variable + 24), 90u);
    EXPECT_EQ(inst[event + 25], 1); // fired
    EXPECT_EQ(at(event + 28), 3u);
    EXPECT_EQ(at(parameter + 20), 8u);
    // Releasing b raises a flag and leaves its module state in place, so inst can still be read
    // and given a voice below.
    Vrisk::Instance::Release(b);
    EXPECT_EQ(at(l.inputs + 16), 1u); // the released flag

#if defined(__i386__)
    UlmaRunModuleUpdater();
    UlmaRunModuleUpdater();
    EXPECT_EQ(at(l.extra), 2u);
    // Two updater runs over two instances make 2 * 2 = 4 calls; b still counts although it has
    // been released.
    EXPECT_EQ(Host::calls, 4);
    EXPECT_NE(Host::argument, 0u);
#endif

    // Unloading while playing: every voice and child released first.
    int voicesReleased = 0;
    FakeVoice voice(&voicesReleased);
    reinterpret_cast<UlmaSoundControlHead*>(inst + l.soundControls[0])->voice = &voice;
    VriskInstance* child = nullptr;
    // The instances a and b fill the class's limit, so this child is a Vrisk instance without
    // module state.
    ASSERT_EQ(Vrisk::CreateInstance(&scrape, nullptr, &child), VRISK_OK);
    // The slot is one 32-bit word. From here the unload releases the child, so the test does not.
    std::memcpy(inst + l.childSlots[0], &child, 4);
    const size_t liveBlocks = allocator.Live();
    EXPECT_EQ(UlmaUnloadModule(id), 0);
    EXPECT_EQ(voicesReleased, 1);
    EXPECT_LT(allocator.Live(), liveBlocks); // the instances and the slot's child are freed
    EXPECT_EQ(UlmaLiveInstanceCount(), 0);
    EXPECT_EQ(r->liveInstances, 0);
    // Unloading has two stages: voices, children and module instances go at once, but the module
    // counts as loaded and the updater stays hooked until the queued commands have run.
    EXPECT_FALSE(UlmaIsModuleUnloaded(id));
    EXPECT_EQ(Hooks::removed, 0);
    NextFrame();
    EXPECT_TRUE(UlmaIsModuleUnloaded(id));
    EXPECT_EQ(Hooks::removed, 1);
    // No constructor is left: new instances get no module state.
    VriskInstance* after = nullptr;
    ASSERT_EQ(Vrisk::CreateInstance(&scrape, nullptr, &after), VRISK_OK);
    EXPECT_EQ(UlmaLiveInstanceCount(), 0);
    // The unload took the module state, not these Vrisk instances, so the test still has to
    // release them.
    Vrisk::Instance::Release(a);
    Vrisk::Instance::Release(third);
    Vrisk::Instance::Release(after);
}

TEST_F(UlmaLink, IdsCountUpAndRestartAtOneAfterTheLargest) {
    UlmaWriterImage first = WriteUlmaModule({ScrapeClass()}, 7);
    UlmaWriterImage second = WriteUlmaModule({ScrapeClass()}, 7);
    UlmaWriterImage third = WriteUlmaModule({ScrapeClass()}, 7);
    EXPECT_EQ(Load(first), 1);
    EXPECT_EQ(Load(second), 2);
    EXPECT_EQ(Hooks::added, 1); // the updater joins with the first module only
    // Adding one to INT32_MAX would overflow, and an id has to stay positive because Load takes
    // anything else for a failure.
    UlmaSetLastIdForTesting(INT32_MAX);
    EXPECT_EQ(Load(third), 1);
}

TEST_F(UlmaLink, DamagedTablesAreRefusedAndNothingIsLinked) {
    auto put = [](UlmaWriterImage& image, uint32_t at, uint32_t v) { std::memcpy(&image.bytes[at], &v, 4); };
    auto word = [](const UlmaWriterImage& image, uint32_t at) {
        uint32_t v;
        std::memcpy(&v, &image.bytes[at], 4);
        return v;
    };
    struct Case {
        const char* what;
        void (*damage)(UlmaWriterImage&, decltype(put)&, decltype(word)&);
    } cases[] = {
        {"an absolute fixup past the module",
         [](UlmaWriterImage& i, decltype(put)& p, decltype(word)& w) {
             // Words 48, 52 and 56 lead to the host-call, absolute and import tables, each a count
             // with entries from +4. A four-byte fixup at moduleSize - 2 runs two bytes past the
             // end.
             p(i, w(i, 52) + 4, i.moduleSize - 2);
         }},
        {"a host-call fixup past the module",
         [](UlmaWriterImage& i, decltype(put)& p, decltype(word)& w) { p(i, w(i, 48) + 4, i.moduleSize); }},
        {"host function 40",
         [](UlmaWriterImage& i, decltype(put)& p, decltype(word)& w) { p(i, w(i, w(i, 48) + 4), 40); }},
        {"a fixup count past the image",
         [](UlmaWriterImage& i, decltype(put)& p, decltype(word)& w) { p(i, w(i, 52), 0x40000000); }},
        {"code that does not end before its template",
         [](UlmaWriterImage& i, decltype(put)& p, decltype(word)&) {
             p(i, i.classes[0].record + 40, i.classes[0].templ);
         }},
        {"an instance too small for its inputs",
         [](UlmaWriterImage& i, decltype(put)& p, decltype(word)&) { p(i, i.classes[0].record + 48, 40); }},
        {"a back-reference over the inputs",
         [](UlmaWriterImage& i, decltype(put)& p, decltype(word)&) { p(i, i.classes[0].record + 52, 30); }},
        {"a sound control past the instance",
         [](UlmaWriterImage& i, decltype(put)& p, decltype(word)&) {
             // Eight bytes before the end, the control's voice word at +8 already falls outside
             // the instance.
             p(i, i.classes[0].record + 60, i.classes[0].instanceSize - 8);
         }},
        {"more classes than the module holds",
         [](UlmaWriterImage& i, decltype(put)&, decltype(word)&) { i.bytes[10] = 200; }},
        {"an import name without its end",
         [](UlmaWriterImage& i, decltype(put)&, decltype(word)& w) {
             // Import entries take 12 bytes and their second word leads to the name. With three
             // imports, the last one's is at table + 4 + 24 + 4 = table + 32.
             const uint32_t table = w(i, 56), last = w(i, table + 4 + 12 * (w(i, table) - 1) + 4);
             // No zero is left to end the name before the image itself ends.
             std::fill(i.bytes.begin() + last + 4, i.bytes.end(), uint8_t('x'));
         }},
        {"an absolute fixup on a class record's code offset",
         [](UlmaWriterImage& i, decltype(put)& p, decltype(word)& w) {
             // This place is inside the module, so a bounds check alone would accept it.
             p(i, w(i, 52) + 4, i.classes[0].record + 40);
         }},
        {"a host-call fixup on a template's sound control",
         [](UlmaWriterImage& i, decltype(put)& p, decltype(word)& w) {
             // An unlinked call operand holds its host function number, so a 27 is stored at the
             // new place too. The number stays valid and only the place is wrong.
             p(i, w(i, 48) + 4, i.classes[0].templ + i.classes[0].soundControls[0] + 8);
             p(i, i.classes[0].templ + i.classes[0].soundControls[0] + 8, 27);
         }},
        {"an import over a template's instance head",
         [](UlmaWriterImage& i, decltype(put)& p, decltype(word)& w) {
             p(i, w(i, 56) + 4, i.classes[0].templ + 8);
         }},
        {"an import handle past the module", [](UlmaWriterImage& i, decltype(put)& p,
                                                decltype(word)& w) { p(i, w(i, 56) + 4, i.moduleSize - 4); }},
        // Links and counts of live instances: a disc image has none, and a
        // stored one would be followed (one flipped bit of a copy).
        {"a stored instance list head",
         [](UlmaWriterImage& i, decltype(put)& p, decltype(word)&) { p(i, i.classes[0].record + 56, 0x40); }},
        {"a stored live-instance count",
         [](UlmaWriterImage& i, decltype(put)&, decltype(word)&) { i.bytes[i.classes[0].record + 28] = 1; }},
        {"a template sound control's stored voice",
         [](UlmaWriterImage& i, decltype(put)& p, decltype(word)&) {
             p(i, i.classes[0].templ + i.classes[0].soundControls[0] + 8, 0x4000);
         }},
    };
    // Each case damages a fresh image, so a refusal comes from that one change. The code's two
    // fixups give the tables a first entry to damage.
    for (const Case& c : cases) {
        UlmaWriterClass k = ScrapeClass();
        k.code = CountingUpdate(0);
        k.hostCalls = {{12, 27}};
        k.absolutes = {{20, 0}};
        UlmaWriterImage image = WriteUlmaModule({k}, 7);
        c.damage(image, put, word);
        Block::asked = 0;
        EXPECT_EQ(Load(image), kUlmaBadImage) << c.what;
        // The refusal has to come before memory is asked for and before an id is written, so the
        // caller has nothing to undo.
        EXPECT_EQ(Block::asked, 0) << c.what;
        EXPECT_EQ(word(image, kUlmaModuleIdOffset), 0u) << c.what;
    }
    EXPECT_EQ(Hooks::added, 0);
}

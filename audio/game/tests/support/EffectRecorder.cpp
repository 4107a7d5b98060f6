/*
 * Registers made-up module images with the runtime and subscribes to the construction of each
 * class in them. When the runtime makes an instance, RecordConstruction adds a voice and hooks two
 * listeners to it: one logs the words at each notification, the other marks the release and
 * unhooks both. The runtime is handed raw pointers to nodes inside bindings and listeners, so
 * these sit in deques, whose elements do not move as more are added. A recorder that owns the
 * runtime also counts its memory blocks.
 */
#include "audio/game/tests/support/EffectRecorder.h"

#include "audio/game/SoundHandles.h"
#include "core/Allocator.h"

#include <cstdlib>

namespace sound_test {

namespace {

// Set only while a recorder owns the runtime. When it is null the allocator still works but counts
// nothing.
EffectRecorder* gRecorder = nullptr;

class PlainAllocator final : public QZ::Allocator::ICoreAllocator {
public:
    // Forwards to the shorter form, so a block is counted once whichever form is called.
    void* Alloc(size_t size, const char* name, unsigned flags, unsigned, unsigned) override {
        return Alloc(size, name, flags);
    }
    void* Alloc(size_t size, const char*, unsigned) override {
        if (gRecorder != nullptr) ++gRecorder->liveBlocks;
        return std::calloc(1, size);
    }
    void Free(void* block, size_t) override {
        // Freeing null is not counted, since no block was counted for it; otherwise liveBlocks
        // would drift below the true number.
        if (block != nullptr && gRecorder != nullptr) --gRecorder->liveBlocks;
        std::free(block);
    }
};
PlainAllocator gAllocator;

void RecordNotification(void* payload, void* user) {
    auto* l = static_cast<EffectRecorder::Listener*>(user);
    // Counted before the keepNotes test, so the total is right even when the words are not copied.
    ++l->owner->notifications;
    if (!l->owner->keepNotes) return;
    const auto* w = static_cast<const int32_t*>(payload);
    // Copies as many words as the class table states, so that number must not exceed the size of
    // the real record.
    l->voice->notes.emplace_back(w, w + l->voice->wordCount);
}

void RecordRelease(VriskInstance* instance, void* user) {
    auto* l = static_cast<EffectRecorder::Listener*>(user);
    l->voice->released = true;
    Vrisk::Instance::RemoveSubscriberUnlocked(instance, &l->subscriber);
    Vrisk::Instance::RemoveReleaseListenerUnlocked(instance, &l->release);
}

} // namespace

void RecordConstruction(VriskInstance* instance, void* payload, void* user) {
    auto* b = static_cast<EffectRecorder::Binding*>(user);
    EffectRecorder& r = *b->owner;
    // Later voices do not move this one, so the listener's pointer to it, and those handed out by
    // Of, stay valid.
    RecordedVoice& v = r.voices.emplace_back();
    v.cls = b->cls.name;
    v.instance = instance;
    v.words = static_cast<const int32_t*>(payload);
    v.wordCount = b->cls.words;
    EffectRecorder::Listener& l = r.mListeners.emplace_back();
    l.owner = &r;
    l.voice = &v;
    l.subscriber = {};
    l.subscriber.callback.payload = &RecordNotification;
    l.subscriber.userData = &l;
    l.release = {};
    l.release.callback.release = &RecordRelease;
    l.release.userData = &l;
    // Subscribing calls RecordNotification at once, so the voice, its word count and the
    // listener's links must be filled in by now. This makes notes[0] the words at creation.
    Vrisk::Instance::AddSubscriberUnlocked(instance, &l.subscriber); // records the words handed over
    Vrisk::Instance::AddReleaseListenerUnlocked(instance, &l.release);
}

EffectRecorder::EffectRecorder(const std::vector<Class>& classes, bool ownRuntime) : mOwnRuntime(ownRuntime) {
    ResetSoundHandles();
    if (mOwnRuntime) {
        Vrisk::ResetForTesting();
        // The recorder and the allocator are set before Init, so that blocks taken during Init are
        // counted too. Without ownRuntime, the caller must have the runtime running already.
        gRecorder = this;
        Vrisk::SetAllocator(&gAllocator);
        Vrisk::Init();
    }
    // Classes are grouped first because a module is registered once, with all its entries: the six
    // classes of 0x7803 share one image.
    std::map<uint16_t, std::vector<NamedEntry>> byModule;
    for (const Class& c : classes)
        byModule[c.module].push_back({c.entry, c.name});
    for (auto& [module, entries] : byModule) {
        // The image is stored in the member map, so its bytes last until the destructor
        // unregisters them.
        mImages[module] = VriskModuleImage(module, {}, entries);
        Vrisk::RegisterModule(mImages[module].data(), uint32_t(mImages[module].size()));
    }
    for (const Class& c : classes) {
        Binding& b = mBindings.emplace_back();
        b.owner = this;
        b.cls = c;
        Vrisk::InitHandle(&b.handle);
        // The name comes from the binding's own copy, which lasts as long as the handle, and not
        // from the caller's list.
        const VriskLookupRecord record{b.cls.name.c_str(), c.module, c.entry};
        Vrisk::ResolveClassHandle(&b.handle, &record);
        b.constructor = {};
        b.constructor.callback.constructor = &RecordConstruction;
        b.constructor.userData = &b;
        Vrisk::SubscribeEvent(&b.handle, &b.constructor);
    }
}

EffectRecorder::~EffectRecorder() {
    // Unhooked first, while the modules are still registered and the bindings still exist.
    for (Binding& b : mBindings)
        Vrisk::UnsubscribeEvent(&b.handle, &b.constructor);
    for (auto& [module, image] : mImages)
        Vrisk::UnregisterModule(image.data());
    ResetSoundHandles();
    if (mOwnRuntime) {
        Vrisk::ResetForTesting();
        // Cleared after the reset, so blocks freed by the reset still lower the count.
        gRecorder = nullptr;
    }
}

std::vector<RecordedVoice*> EffectRecorder::Of(const std::string& cls) {
    std::vector<RecordedVoice*> out;
    for (RecordedVoice& v : voices)
        if (v.cls == cls) out.push_back(&v);
    return out;
}

// Takes off both listeners of the voice. RecordRelease then no longer runs for it, so its released
// flag stays as it was.
void EffectRecorder::Finish(RecordedVoice* voice) {
    for (Listener& l : mListeners) {
        if (l.voice != voice || voice->instance == nullptr) continue;
        Vrisk::Instance::RemoveSubscriber(voice->instance, &l.subscriber);
        Vrisk::Instance::RemoveReleaseListener(voice->instance, &l.release);
    }
}

// Each row gives name, module, entry and number of words; the last sets how much
// RecordNotification copies.
const std::vector<EffectRecorder::Class>& CarEffectClasses() {
    static const std::vector<EffectRecorder::Class> classes = {
        {"FX_SKID_NG", 0x7803, 0x74EF, 26},     {"FX_ROLL", 0x7803, 0x64F7, 23},
        {"FX_RUMBLE", 0x7803, 0x3C35, 9},       {"FX_ROLL_TRANS", 0x7803, 0x0EE9, 9},
        {"FX_SCRAPE", 0x0EBC, 0x0280, 10},      {"FX_DAMAGE", 0x0EBC, 0x29FC, 11},
        {"FX_RAD", 0x0EBC, 0x119C, 8},          {"FX_BOG", 0x6A16, 0x4184, 8},
        {"FX_SHIFTING_01", 0x085b, 0x7937, 6},  {"CAR_WHINE", 0x6a16, 0x603f, 9},
        {"FX_Grind", 0x085b, 0x51ef, 9},        {"CAR_SWTN", 0x6a16, 0x7859, 7},
        {"CAR_TRANNY", 0x6a16, 0x6f12, 9},      {"FX_BLOWER", 0x5dbd, 0x5dbd, 24},
        {"FX_NITROUS", 0x085b, 0x7373, 10},     {"FX_PURGE", 0x085b, 0x07a5, 8},
        {"CAR_Sputter", 0x6a16, 0x5c79, 13},    {"FX_BODY", 0x7803, 0x65F3, 35},
        {"FX_DEFECT", 0x7803, 0x791B, 9},       {"FX_WIND", 0x11AC, 0x374F, 30},
        {"FX_WIND_Weather", 0x11AC, 0x5A5D, 2}, {"FX_Wind_Tunnel", 0x4284, 0x765B, 9},
    };
    return classes;
}

} // namespace sound_test

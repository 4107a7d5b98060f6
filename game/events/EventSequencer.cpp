/*
 * Runs event sequences: a stimulus given to an engine is looked up in the engine's definition, and
 * the handler found posts its events. Definitions sit in a registry of pointers searched by key,
 * while engines are built in place in fixed blocks of slots that are reused after deletion. The
 * pause and stop flags gate ProcessStimulus, so each state change orders its flag writes around
 * its own stimulus to let that stimulus through. CreateEngine sets up the blocks on first use, but
 * a definition must be registered before an engine can be made from it.
 */
#include "game/events/EventSequencer.h"

#include "core/Console.h"

#include <cstring>
#include <new>
#include <vector>

namespace EventSequencer {

uint32_t kKeyCreate = 0;
uint32_t kKeyTrigger = 0;
uint32_t kKeyStart = 0;
uint32_t kKeyEnd = 0;
uint32_t kKeyStop = 0;
uint32_t kKeyPause = 0;
uint32_t kKeyResume = 0;
uint32_t kKeyUnload = 0;
uint32_t kKeyStimulus = 0;
uint32_t kKeyResult = 0;

namespace {

// A fixed set of engine slots, its block taken from the event system's
// allocator when first needed.
struct Container {
    // Raw storage: a slot holds a live engine only while its `used` flag is set.
    IEngine* slots = nullptr;
    bool used[kEnginesPerContainer] = {};
    uint32_t count = 0;
};

Container gContainers[kNumContainers];
bool gInitialised = false;

std::vector<const Definition*>& Definitions() {
    // Local to the function so that it is constructed on first use, even when a static initialiser
    // in another source file registers a definition.
    static std::vector<const Definition*> defs;
    return defs;
}

} // namespace

uint32_t KeywordKey(const char* keyword) {
    if (keyword == nullptr) return 0;
    return HashBytes32Unaligned(keyword, static_cast<uint32_t>(std::strlen(keyword)));
}

namespace {
void ComputeKeywordKeys() {
    kKeyCreate = KeywordKey("create");
    kKeyTrigger = KeywordKey("trigger");
    kKeyStart = KeywordKey("start");
    kKeyEnd = KeywordKey("end");
    kKeyStop = KeywordKey("stop");
    kKeyPause = KeywordKey("pause");
    kKeyResume = KeywordKey("resume");
    kKeyUnload = KeywordKey("unload");
    kKeyStimulus = KeywordKey("stimulus");
    kKeyResult = KeywordKey("result");
}

// The keys exist before main; the containers are set up by InitKeywords.
struct KeywordsAtStartUp {
    KeywordsAtStartUp() { ComputeKeywordKeys(); }
} gKeywordsAtStartUp;
} // namespace

void InitKeywords() {
    ComputeKeywordKeys();
    // The keys are recomputed on each call with the same result, but a second pass over the
    // containers would replace blocks that may hold live engines.
    if (gInitialised) return;
    for (Container& c : gContainers) {
        void* block = EventSys::Alloc(sizeof(IEngine) * kEnginesPerContainer);
        if (block == nullptr) FatalStop("EventSequencer: out of memory for engine containers\n");
        c.slots = static_cast<IEngine*>(block);
    }
    gInitialised = true;
}

bool RegisterDefinition(const Definition* definition) {
    // Refusing a duplicate key means FindDefinition has at most one match.
    if (definition == nullptr || definition->key == 0 || FindDefinition(definition->key) != nullptr)
        return false;
    Definitions().push_back(definition);
    return true;
}

const Definition* FindDefinition(uint32_t key) {
    if (key == 0) return nullptr;
    for (const Definition* d : Definitions())
        if (d->key == key) return d;
    return nullptr;
}

int Handler::ProcessKey(uint32_t key, float time, IContext* context, int mode) const {
    (void)key;
    (void)time;
    (void)mode;
    if (mDef == nullptr) return 0;
    // Zeroed first, so without a context the events get a null object and a zero position.
    DynamicContext dynamic{};
    if (context != nullptr) {
        dynamic.other = context->GetContextInterface();
        context->GetContextPosition(dynamic.position);
    }
    int made = 0;
    // A descriptor for which PostEvent returns null is left out of the count: three descriptors
    // with one failure give 2.
    for (uint32_t i = 0; i < mDef->numEvents; ++i)
        if (PostEvent(mDef->events[i], &dynamic, false) != nullptr) ++made;
    return made;
}

const Handler* IEngine::FindHandler(uint32_t stimulus) {
    if (mDefinition == nullptr || stimulus == 0) return nullptr;
    for (uint32_t i = 0; i < mDefinition->numHandlers; ++i) {
        if (mDefinition->handlers[i].stimulus == stimulus) {
            // The result points into the engine's single scratch handler, so the next successful
            // lookup on this engine overwrites it.
            mHandlers[0].mDef = &mDefinition->handlers[i];
            return &mHandlers[0];
        }
    }
    return nullptr;
}

int IEngine::ProcessStimulus(uint32_t key, float time, IContext* context, int mode) {
    // Returning here leaves the engine's time unchanged, as does a stimulus without a handler.
    if (mPaused || mStopped) return 0;
    const Handler* handler = FindHandler(key);
    if (handler == nullptr) return 0;
    mTime = time;
    return handler->ProcessKey(key, time, context != nullptr ? context : mContext, mode);
}

void IEngine::Update(float time) {
    // Takes an absolute time, not a step, and is stored even while paused or stopped.
    mTime = time;
}

void IEngine::Pause() {
    if (mPaused || mStopped) return;
    // Must come before the flag is set, or ProcessStimulus would drop the pause stimulus.
    ProcessStimulus(kKeyPause, mTime, nullptr, 2);
    mPaused = true;
}

void IEngine::Resume() {
    if (!mPaused) return;
    // Cleared first so that the resume stimulus gets through.
    mPaused = false;
    ProcessStimulus(kKeyResume, mTime, nullptr, 2);
}

void IEngine::Stop() {
    if (mStopped) return;
    // Lets a paused engine still process its stop stimulus. It also means a stopped engine is
    // never paused, so Resume does nothing on it.
    mPaused = false;
    ProcessStimulus(kKeyStop, mTime, nullptr, 2);
    mStopped = true;
}

void IEngine::Reset(float time) {
    // Clears both flags without firing a stimulus.
    mPaused = false;
    mStopped = false;
    mTime = time;
}

IEngine* CreateEngine(IContext* context, uint32_t key, float time, float rate) {
    InitKeywords();
    // Looked up before a slot is taken, so an unknown key uses none up.
    const Definition* definition = FindDefinition(key);
    if (definition == nullptr) return nullptr;
    for (Container& c : gContainers) {
        if (c.count == kEnginesPerContainer) continue;
        for (uint32_t i = 0; i < kEnginesPerContainer; ++i) {
            if (c.used[i]) continue;
            c.used[i] = true;
            ++c.count;
            // Constructing in place gives a reused slot fresh default fields.
            IEngine* engine = new (&c.slots[i]) IEngine();
            engine->mDefinition = definition;
            engine->mContext = context;
            engine->mTime = time;
            engine->mRate = rate;
            // Comes last because the lookup needs the definition and the handler needs the
            // context.
            engine->ProcessStimulus(kKeyCreate, time, nullptr, 2);
            return engine;
        }
    }
    ConsolePrintf("EventSequencer: engine table full\n");
    return nullptr;
}

IEngine* CreateEngine(uint32_t key, IContext* context, float time) {
    return CreateEngine(context, key, time, 1.0f);
}

void DeleteEngine(IEngine* engine) {
    if (engine == nullptr) return;
    for (Container& c : gContainers) {
        // The address range tells which container owns the engine; a pointer outside all of them
        // is ignored. An engine at `c.slots + 5` gives index 5 below.
        if (c.slots == nullptr || engine < c.slots || engine >= c.slots + kEnginesPerContainer) continue;
        const uint32_t i = static_cast<uint32_t>(engine - c.slots);
        if (!c.used[i]) return; // already deleted
        // Both flags are cleared so that a paused or stopped engine still processes its unload
        // stimulus.
        engine->mPaused = false;
        engine->mStopped = false;
        engine->ProcessStimulus(kKeyUnload, engine->mTime, nullptr, 2);
        engine->~IEngine();
        // From here CreateEngine may hand the slot out again, so callers must drop their pointer.
        c.used[i] = false;
        --c.count;
        return;
    }
}

uint32_t CountEngines() {
    uint32_t n = 0;
    for (const Container& c : gContainers)
        n += c.count;
    return n;
}

} // namespace EventSequencer

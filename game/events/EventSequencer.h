#pragma once
// The event sequencer. A sequence definition (registered by key at start-up
// by the code that owns it) maps stimulus keys to the events they fire, each
// event given by a static descriptor {event kind, fields...}. An engine runs
// one definition for one object: a stimulus processed by the engine finds the
// definition's handler for that key, and the handler posts its events (queued,
// not run at once) with a dynamic context filled from the object's IContext.
// Stimuli without a handler are ignored.
//
// Engines live in five containers that allocate through the event system's
// allocator; CreateEngine answers null when every container is full or no
// definition has the key. Game thread only.
#include "core/Hash.h"
#include "game/events/EventTypeRegistry.h"

#include <cstdint>

namespace EventSequencer {

// The keys of the sequencer's keywords, computed at start-up (InitKeywords)
// with the byte-wise lookup2 hash; an empty keyword gives 0.
extern uint32_t kKeyCreate;
extern uint32_t kKeyTrigger;
extern uint32_t kKeyStart;
extern uint32_t kKeyEnd;
extern uint32_t kKeyStop;
extern uint32_t kKeyPause;
extern uint32_t kKeyResume;
extern uint32_t kKeyUnload;
extern uint32_t kKeyStimulus;
extern uint32_t kKeyResult;
uint32_t KeywordKey(const char* keyword);
// Computes the keyword keys and sets up the containers (idempotent).
void InitKeywords();

// The object a sequence runs for.
class IContext {
public:
    // Slot 0: the object's interface, handed to the events as the context's
    // object.
    virtual void* GetContextInterface() = 0;
    // Slot 1: fills a position (x, y, z, w); false when the object has none.
    virtual bool GetContextPosition(float position[4]) {
        (void)position;
        return false;
    }
    // Slot 2: a value the sequence may read.
    virtual float GetContextValue() { return 0.0f; }

protected:
    ~IContext() = default;
};

// The events one stimulus fires.
struct HandlerDef {
    uint32_t stimulus;
    uint32_t numEvents;
    const void* const* events; // static event descriptors
};

struct Definition {
    uint32_t key;
    uint32_t numHandlers;
    const HandlerDef* handlers;
};

// Adds a definition; refused (false) for null, key 0 or a key already held.
// The definition must outlive the program.
bool RegisterDefinition(const Definition* definition);
const Definition* FindDefinition(uint32_t key);

// A definition's handler for one stimulus.
class Handler {
public:
    // Posts the stimulus's events with a context from `context` (may be null);
    // returns the number of events made. `mode` is passed on by the callers
    // (2 for stimuli) and does not change what is posted.
    int ProcessKey(uint32_t key, float time, IContext* context, int mode) const;

    const HandlerDef* mDef = nullptr;
};

class IEngine {
public:
    // Operation 10: the handler for that stimulus, or null.
    const Handler* FindHandler(uint32_t stimulus);
    // Operation 12: processes a stimulus (key, time, context or null for the
    // engine's own, mode). Returns the number of events made; 0 while paused
    // or stopped, or for a stimulus without handler.
    int ProcessStimulus(uint32_t key, float time, IContext* context, int mode);
    // Advances the engine's time.
    void Update(float time);
    // Fires an event key at a time (a stimulus with mode 2).
    int Fire(uint32_t key, float time) { return ProcessStimulus(key, time, nullptr, 2); }
    void Pause();
    void Resume();
    void Stop();
    // Back to the running state at `time`.
    void Reset(float time);

    float GetTime() const { return mTime; }
    float GetRate() const { return mRate; }
    bool IsPaused() const { return mPaused; }
    bool IsStopped() const { return mStopped; }
    uint32_t GetKey() const { return mDefinition != nullptr ? mDefinition->key : 0; }

private:
    friend IEngine* CreateEngine(IContext*, uint32_t, float, float);
    friend void DeleteEngine(IEngine*);

    const Definition* mDefinition = nullptr;
    IContext* mContext = nullptr;
    float mTime = 0.0f;
    float mRate = 1.0f;
    bool mPaused = false;
    bool mStopped = false;
    Handler mHandlers[1]; // scratch handler returned by FindHandler
};

// Starts an engine of the definition with that key for the context at `time`;
// the definition's "create" stimulus, if any, is processed. Null when no
// definition has the key or the engine table is full.
IEngine* CreateEngine(IContext* context, uint32_t key, float time, float rate = 1.0f);
IEngine* CreateEngine(uint32_t key, IContext* context, float time);
// Processes the "unload" stimulus and frees the engine (null does nothing).
void DeleteEngine(IEngine* engine);

constexpr uint32_t kNumContainers = 5;
constexpr uint32_t kEnginesPerContainer = 64;
uint32_t CountEngines();

} // namespace EventSequencer

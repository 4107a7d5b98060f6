#pragma once
// The bonus codes: a table of sixteen codes, each activated by typing its
// text on the code-entry screen or by pressing its sequence of front-end
// actions while a screen watches for sequences. An active code stays on for
// the run and, through the profile's code mask, for the profile; activating
// one grants its bonus (cash, a car, markers) once, and the readers of the
// codes (car prices, the car lot, vinyls, the demo hub) ask `IsCodeActive`.
// The table lives in memory only. Game thread only.
#include "core/Service.h"

#include <cstdint>

class ActionQueue;

// What the table reaches above the data-access layer: the deepest active
// front-end state is told of an activation, the activation sound (interface
// sound 2), and the global input option that picks the alternative
// front-end controls.
class EasterEggsHooks {
public:
    virtual ~EasterEggsHooks() = default;
    virtual void OnCodeActivated(int /*id*/) {}
    virtual void PlayActivationSound() {}
    virtual bool AlternativeControls() { return false; }
};
class NullEasterEggsHooks final : public EasterEggsHooks {};
using EasterEggsHooksService = Service<EasterEggsHooks, NullEasterEggsHooks>;

class EasterEggs {
public:
    static constexpr int kCodes = 16;
    static constexpr int kRingSize = 32;
    static constexpr int kMaxTypedLength = 26;
    static constexpr uint32_t kConsumerKey = 0x82D21520u;
    static constexpr uint32_t kAlternativeConsumerKey = 0x58364113u;
    static constexpr int kCashId = 6005;

    struct Entry {
        uint8_t sequence[kRingSize];
        int32_t id;
        int32_t exclusiveKey; // non-zero: activating clears every entry with the key
        int32_t value;        // copied to the table's last value on activation
        bool active;
        bool persistent; // kept by ClearNonPersistent
        bool enterable;
    };

    static EasterEggs& Get();
    EasterEggs();
    ~EasterEggs();
    EasterEggs(const EasterEggs&) = delete;
    EasterEggs& operator=(const EasterEggs&) = delete;

    // False for an id no entry has (codes 16 and 17 among them).
    bool IsCodeActive(int id) const;
    // Activation with persistence (typed codes, the career's restore): the
    // profile's code mask and its front-end copy gain the code's bit. False
    // for an index outside the table or an entry that may not be entered.
    bool Activate(int index);
    // The same without the mask; the action ring empties.
    bool ActivateBySequence(int index);
    // The one-time grant of a code (nothing for codes without one).
    void ApplyEffect(int id);

    // Sequence entry: the watch owns a front-end action queue while on.
    void StartSequenceWatch();
    void PollSequences();
    void StopSequenceWatch();
    bool IsWatching() const { return mWatching; }
    // One pressed action into the ring; a sequence it completes activates.
    void PressAction(int32_t actionId);
    int GetRingCount() const { return mRingCount; }
    // The ring oldest first (count bytes).
    void CopyRing(uint8_t out[kRingSize]) const;

    // Table upkeep: the non-persistent codes off; every code of a key off;
    // the first entry with the id set on or off (nothing without one).
    void ClearNonPersistent();
    void ClearExclusiveKey(int32_t key);
    void SetCodeActive(int id, bool active);

    // A career is set up: the profile takes the mask kept by the front-end
    // database, then every active code from 2 to 15 activates and grants
    // again.
    void RestoreForCareer();

    bool LastActivated() const { return mLastActivated; }
    int32_t LastValue() const { return mLastValue; }
    Entry* GetEntry(int index);

    // The typed text of a code id (null outside 0-15); the first code whose
    // text equals the typed one with A-Z lower-cased (-1 none, and for a
    // null or empty text).
    static const char* TypedCode(int id);
    static int MatchTypedCode(const char* typed);
    // The sequence of a code id as text, one character per action id's low
    // byte (null outside 0-15).
    static const char* SequenceText(int id);

    // Tests: the table back to its start, the watch stopped.
    void Reset();

private:
    bool ActivateEntry(Entry& entry, bool persist);
    void ClearRing();

    Entry mEntries[kCodes];
    bool mWatching = false;
    ActionQueue* mQueue = nullptr;
    bool mLastActivated = false;
    int32_t mLastValue = 0;
    uint8_t mRing[kRingSize] = {};
    int mRingStart = 0;
    int mRingCount = 0;
};

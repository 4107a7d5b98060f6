#pragma once
// Interface sounds by event type: screens and widgets ask for event types 1
// to 32 (a highlight move, an accept ...) and the FE sound set on top of the
// stack names the sound of each type. A sound set is a collection of the
// attribute database's sound-set class; the front-end sound list (collection
// 0xC831160A of the same class) maps sound-name hashes to indexes of the game
// audio's UI sound player. Game thread only.
#include "core/Service.h"

#include <cstdint>

// The game audio's player of front-end sounds by index.
class FEUISoundPlayer {
public:
    virtual ~FEUISoundPlayer() = default;
    virtual void PlayUISound(int index) = 0;
};
class NullFEUISoundPlayer final : public FEUISoundPlayer {
public:
    void PlayUISound(int) override {}
};
using FEUISoundService = Service<FEUISoundPlayer, NullFEUISoundPlayer>;

// The attribute class of the sound sets and of the front-end sound list.
uint32_t FESoundSetClassKey();
constexpr uint32_t kFESoundSetDefault = 0xEEC2271Au; // "default": the silent set
constexpr uint32_t kFESoundList = 0xC831160Au;
constexpr uint32_t kFESoundListEntries = 0x46BB78E9u;
constexpr uint32_t kFESoundNone = 0x001A076Fu; // StringHash("NONE")

// One entry of the front-end sound list's array.
struct FESoundListEntry {
    uint32_t nameHash;
    int32_t index;
};
static_assert(sizeof(FESoundListEntry) == 8);

class FESoundSetStack {
public:
    static constexpr int kDepth = 10;

    // Beyond ten entries a push is ignored, and so is a pop of the empty
    // stack.
    void Push(uint32_t collectionKey);
    void Pop();
    int GetTop() const { return mTop; }
    uint32_t GetTopKey() const { return mTop >= 0 ? mKeys[mTop] : 0; }

    // The sound name hash of the type in the top set; 0 when the stack is
    // empty, the silent set is on top, the set cannot be bound or the type
    // is outside 1 to 32.
    uint32_t GetEventSound(int type) const;
    // Plays the type's sound unless it is 0, -1 or "NONE" or is not in the
    // front-end sound list.
    void PlayEventSound(int type) const;

    // The process's stack, null before Create.
    static FESoundSetStack* Get();
    // Makes the process's stack when there is none (empty).
    static FESoundSetStack* Create();
    // Tests and shut-down.
    static void Destroy();

private:
    uint32_t mKeys[kDepth] = {};
    int mTop = -1;
};

// The attribute key of the event type's sound in a sound set (types 7 and 8
// are read from the layout's second and first word instead: 0 here).
uint32_t FESoundSetAttributeKey(int type);
// The UI sound index of the first entry of the front-end sound list with the
// hash, or -1 (also when the list is missing).
int FindFESoundIndex(uint32_t nameHash);
// Plays the sound named by the text: -1 when it is not in the list, else 0.
int PlayFESoundByName(const char* name);

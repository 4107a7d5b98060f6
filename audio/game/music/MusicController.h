#pragma once
// The music state's controller: the game's bridge to the interactive music
// library. It binds the library's allocator, vectors and callbacks, loads
// the music map, creates the music stream with its player, polls the
// stream every frame and tears it down; the library's node reports become
// flags of the music block that the music object reacts to.
#include "audio/game/SndBase.h"
#include "audio/speech/music/Wayreave.h"
#include "core/Allocator.h"

#include <cstdint>

// The music object's block, shared with the controller.
struct MusicBlock {
    static constexpr WayreaveHandle kFirstStream = 0x11000001u;
    static constexpr uint8_t kPollStatus = 0x1;
    static constexpr uint8_t kPollStreamState = 0x2;

    uint8_t mForgetPlayer = 0;
    uint8_t mMapLoaded = 0;
    uint8_t mPollFlags = kPollStreamState;
    uint8_t mCustom = 0;
    uint8_t mSequenceEnded = 0;
    uint8_t mNodeChanged = 0;
    // Set when an event was started, cleared when the library reports the
    // next node.
    uint8_t mBusy = 0;
    void* mMapImage = nullptr;
    uint32_t mMapSize = 0;
    uint32_t mGroupBits = 0;
    WayreaveHandle mStream = kFirstStream;
    WayreaveHandle mMap = 0xFFFFFFFFu;
    int32_t mCurrentEvent = -1;
    int32_t mLastNode = -1;
    int32_t mStreamState = 0;
    WayreaveStatus mStatus{};

    // The block as the music object's state change leaves it.
    void Reset();
};

class SFXCTL_Music : public SFXCTL {
public:
    SFXCTL_Music();
    // Unloads the current block's map and shuts the library down.
    ~SFXCTL_Music() override;
    const SoundClassRecord* GetClassRecord() const override { return ClassRecord(); }
    static const SoundClassRecord* ClassRecord();
    int GetDependencyType(int) const override { return -1; }
    void SetDependency(SndBase*) override {}
    // Makes this controller the global one.
    void SetState(CSTATE_Base* state) override;
    // Binds the library under the audio core's lock.
    void Init() override;
    void Stop() override {}
    void Update(float dt) override;
    void Process() override {}
    void Detach() override {}
    void PostUpdate() override {}

    // Registers the block's map (group g, stream slot s) and creates the
    // stream once; the count of maps loaded before (0 with audio disabled).
    int LoadMap(MusicBlock* block, int group, int slot);
    void CreateStream();
    void UnloadMap(MusicBlock* block);
    // A data bank is about to be freed: the loaded map lets go of its image
    // when it lies in the bank's bytes (the track's unload frees the in-game
    // banks while the music object lives on in its own manager, and a map
    // left registered would be read from freed memory by the next map added).
    static void LetGoOfMapData(const void* data, uint32_t size);

    static void OnNode(WayreaveHandle map, int32_t node);
    static void OnEventRemoved(void* instance, int32_t reason);
    static void OnCustomAction(int32_t streamMask, int32_t b, int32_t a);

    uint32_t mWord = 0;
    WayreavePlayer* mPlayer = nullptr;
    int mMapsLoaded = 0;
};

// The controller given SetState last, and the block whose map is loaded.
SFXCTL_Music* MusicController();
MusicBlock* CurrentMusicBlock();

AudioMemBase* CreateMusicController(int createArgument);

// The music layer's allocator: the audio allocation rule from the top of
// the pools. Nothing binds it to the library (the library allocates from
// the core allocator).
class WY_Allocator final : public QZ::Allocator::IAllocator {
public:
    void* Alloc(size_t size, const void* parameters) override;
    void Free(void* block, size_t size) override;
    int AddRef() override { return ++mReferences; }
    int Release() override { return mReferences > 0 ? --mReferences : 0; }
    // Its own overflow count: the first overflow prints the audio pool's table.
    int mOverflows = 0;
    int mReferences = 1;
};
WY_Allocator& TheWYAllocator();

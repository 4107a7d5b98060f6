/*
 * Drives the interactive music library through MusicLibrary(), working on one music block at a
 * time that the file-level pointer gCurrentBlock names. LoadMap makes a block current, registers
 * its map image and has CreateStream open the stream and its player; Update then polls that stream
 * into the block. The library's callbacks are static, so they reach the block through the same
 * pointer and leave flags in it for the music object to consume. UnloadMap and the destructor
 * destroy the stream and clear the pointer, after which the callbacks and Update do nothing.
 */
#include "audio/game/music/MusicController.h"

#include "audio/engine/core/System.h"
#include "audio/game/QZXSound.h"
#include "audio/game/XJAudioCoreWrapper.h"
#include "audio/game/music/MusicLibrary.h"
#include "core/Console.h"
#include "gameplay/AttribRead.h"

#include <cstdio>

namespace {

// Set by SetState and cleared by the destructor only when it still names the controller being
// destroyed, so a newer controller keeps its place.
SFXCTL_Music* gController = nullptr;
MusicBlock* gCurrentBlock = nullptr;

constexpr uint32_t kStreamNameKey = 0x1E0EBBA6u;
constexpr const char* kStreamFolder = "sound\\WYData\\";

} // namespace

// Puts back the handles, event numbers and poll flags only. The map image, its size and the
// loaded, busy and report flags keep their values.
void MusicBlock::Reset() {
    mStream = kFirstStream;
    mMap = 0xFFFFFFFFu;
    mCurrentEvent = -1;
    mLastNode = -1;
    mPollFlags = kPollStreamState;
}

SFXCTL_Music* MusicController() {
    return gController;
}

MusicBlock* CurrentMusicBlock() {
    return gCurrentBlock;
}

SFXCTL_Music::SFXCTL_Music() = default;

SFXCTL_Music::~SFXCTL_Music() {
    if (IsAudioEnabled()) {
        if (gCurrentBlock != nullptr) {
            UnloadMap(gCurrentBlock);
            gCurrentBlock = nullptr;
            mPlayer = nullptr;
        }
        // Comes after the unload, because UnloadMap still calls Lock, Destroy and Unlock on the
        // library.
        MusicLibrary().Shutdown();
    }
    if (gController == this) gController = nullptr;
}

void SFXCTL_Music::SetState(CSTATE_Base* state) {
    SndBase::SetState(state);
    gController = this;
}

void SFXCTL_Music::Init() {
    if (!IsAudioEnabled()) return;
    // Held to the end of the function, so the allocator, both vectors and the callbacks are bound
    // as one step with respect to the audio core.
    AudioCoreLock lock(GetAudioSystem());
    MusicLibraryCalls& library = MusicLibrary();
    library.SetAllocator(&gMemoryCoreAlloactor, 16);
    library.VectorToFileSystem(nullptr);
    library.VectorToAudioCore();
    library.SetCallbacks(&OnNode, &OnEventRemoved, &OnCustomAction);
}

void SFXCTL_Music::Update(float) {
    MusicBlock* block = gCurrentBlock;
    if (block == nullptr) return;
    // The two poll bits are independent. Reset leaves just the stream-state bit set, so mStatus is
    // filled only once something sets kPollStatus.
    if ((block->mPollFlags & MusicBlock::kPollStatus) != 0)
        MusicLibrary().Status(block->mStream, &block->mStatus);
    if ((block->mPollFlags & MusicBlock::kPollStreamState) != 0)
        block->mStreamState = MusicLibrary().StreamState(block->mStream);
}

// The return value is the count before this call, and the count goes up even when the library
// refuses the map, so callers test mMapLoaded to learn whether the map was accepted.
int SFXCTL_Music::LoadMap(MusicBlock* block, int group, int slot) {
    if (!IsAudioEnabled() || block == nullptr) return 0;
    const int before = mMapsLoaded;
    gCurrentBlock = block;
    block->mCustom = 0;
    block->mSequenceEnded = 0;
    block->mNodeChanged = 0;
    block->mBusy = 0;
    // Group 0 and slot 0 give group bits 0x01000000, map 0x11000000 and stream 0x11000001, the
    // same stream handle as kFirstStream.
    block->mGroupBits = 0x01000000u << (group & 3);
    block->mMap = block->mGroupBits | 0x10000000u;
    block->mStream = block->mMap | (1u << (slot & 23));
    MusicLibraryCalls& library = MusicLibrary();
    {
        AudioCoreLock lock(GetAudioSystem());
        const int32_t group =
            block->mMapImage != nullptr ? library.AddMapFile(block->mMapImage, block->mMapSize) : -1;
        if (group >= 0) {
            QZXSound* sound = QZXSound::Get();
            if (sound != nullptr && sound->mWrapper != nullptr && sound->mWrapper->mMusicVerbInput != nullptr)
                library.SetSendTarget(0, sound->mWrapper->mMusicVerbInput);
            block->mMapLoaded = 1;
            // CreateStream returns early unless mMapLoaded is set, so the flag has to be written
            // first.
            if (mPlayer == nullptr && gController != nullptr) gController->CreateStream();
        }
    }
    library.CacheStreamData(block->mStream, nullptr, 0);
    ++mMapsLoaded;
    return before;
}

void SFXCTL_Music::CreateStream() {
    MusicBlock* block = gCurrentBlock;
    if (!IsAudioEnabled() || block == nullptr || block->mMapLoaded == 0) return;
    const QZXSound* sound = QZXSound::Get();
    const char* name =
        sound != nullptr ? GameplayAttrib::ReadText(sound->mRootCollection, kStreamNameKey) : nullptr;
    char path[160];
    std::snprintf(path, sizeof path, "%s%s", kStreamFolder, name != nullptr ? name : "");
    MusicLibraryCalls& library = MusicLibrary();
    const int32_t slot = library.CreateStreamTrack(block->mStream, path, 2500);
    // A negative slot is only reported; no player is made for a stream without a track.
    if (slot < 0) ConsolePrintf("SFXCTL_Music: no music stream \"%s\" (%d)\n", path, slot);
    if (slot >= 0 && mPlayer == nullptr) mPlayer = library.CreateStreamImp(block->mStream, 3, 2.0f);
}

void SFXCTL_Music::UnloadMap(MusicBlock* block) {
    // Only the current block can be unloaded, so a second call for the same block is harmless: the
    // pointer is already null.
    if (block == nullptr || block != gCurrentBlock) return;
    if (block->mForgetPlayer != 0) mPlayer = nullptr;
    MusicLibraryCalls& library = MusicLibrary();
    library.Lock("myShutdownFunction", kWayreaveWaitForever);
    library.Destroy(block->mStream);
    library.Unlock();
    gCurrentBlock = nullptr;
    if (mMapsLoaded > 0) --mMapsLoaded;
}

void SFXCTL_Music::LetGoOfMapData(const void* data, uint32_t size) {
    MusicBlock* block = gCurrentBlock;
    if (gController == nullptr || block == nullptr || block->mMapImage == nullptr || data == nullptr) return;
    const auto* image = static_cast<const uint8_t*>(block->mMapImage);
    const auto* begin = static_cast<const uint8_t*>(data);
    // The bank covers the half-open range from begin to begin + size; an image starting exactly at
    // the end belongs to other data.
    if (image < begin || image >= begin + size) return;
    // As the controller's own teardown: the map and its stream go, and the
    // stream's player with them.
    gController->UnloadMap(block);
    // UnloadMap drops the player only when mForgetPlayer is set; here it must go in either case,
    // or the next LoadMap would skip CreateStream.
    gController->mPlayer = nullptr;
    block->mMapImage = nullptr;
    block->mMapSize = 0;
    block->mMapLoaded = 0;
}

void SFXCTL_Music::OnNode(WayreaveHandle map, int32_t node) {
    MusicBlock* block = gCurrentBlock;
    if (block == nullptr) return;
    // Cleared before the map is compared, so a node report for another map also ends the busy
    // state that holds PlayEvent back.
    block->mBusy = 0;
    if (map != block->mMap) return;
    block->mLastNode = node;
    // Node -1 means the sequence ended; another value means that a new node began.
    if (node == -1)
        block->mSequenceEnded = 1;
    else
        block->mNodeChanged = 1;
}

void SFXCTL_Music::OnEventRemoved(void*, int32_t) {}

void SFXCTL_Music::OnCustomAction(int32_t, int32_t b, int32_t a) {
    if (b == 0 && a == 1 && gCurrentBlock != nullptr) gCurrentBlock->mCustom = 1;
}

AudioMemBase* CreateMusicController(int createArgument) {
    return new ("SFXCTL_Music", createArgument != 0) SFXCTL_Music();
}

void* WY_Allocator::Alloc(size_t size, const void*) {
    return AudioAllocCounting(size, "WY_Allocator", true, mOverflows);
}

void WY_Allocator::Free(void* block, size_t) {
    AudioFree(block);
}

WY_Allocator& TheWYAllocator() {
    static WY_Allocator allocator;
    return allocator;
}

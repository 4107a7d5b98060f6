#pragma once
// The map's large backing texture, streamed into memory the track streamer
// lends, and the map group's placement from the pan and zoom animators. The
// map group stays hidden until the texture is in; then the ready callback
// runs (the map lifts the garage's curtain). While the streamer lives the
// track streamer's zone switching is off. One live instance. Game thread
// only.
#include "frontend/screens/career/FEMapView.h"

#include <cstdint>

class FEObject;

class FEMapStreamer {
public:
    static constexpr int kRoomBytes = 0x180000;
    static constexpr int kTexturePriority = 7;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    using ReadyCallback = void (*)(void* parameter);

    // Hides the group, places it from the animators, stops zone switching
    // and asks the track streamer for room; the texture load starts when the
    // room exists (at once when the streamer is idle).
    FEMapStreamer(FEObject* group, FEObject* image, uint32_t texture, ReadyCallback ready, void* parameter);
    // Waits until the track streamer has no room request pending, lets
    // zones switch again, refreshes the zone and releases the texture.
    virtual ~FEMapStreamer();
    FEMapStreamer(const FEMapStreamer&) = delete;
    FEMapStreamer& operator=(const FEMapStreamer&) = delete;
    static FEMapStreamer* Get();

    FEMapAnimators& Animators() { return mAnimators; }
    // The group's centre ((x - 0.5) x 640, (y - 0.5) x 480) and scale from
    // the animators; run every frame.
    void Apply();

    bool IsVisibleReady() const { return mVisibleReady; }
    bool IsLoadRequested() const { return mLoadRequested; }
    bool IsRoomPending() const { return mRoomTicket != nullptr; }
    uint32_t LoadedTexture() const { return mLoaded; }
    uint32_t WantedTexture() const { return mWanted; }

private:
    struct Ticket;
    static void OnRoom(void* argument);
    static void OnTextureLoaded(void* argument);
    void RoomGranted();
    void TextureLoaded(uint32_t texture);
    void RequestLoad(uint32_t texture);

    FEObject* mGroup;
    FEObject* mImage;
    uint32_t mWanted;
    uint32_t mLoaded = kNone;
    ReadyCallback mReady;
    void* mParameter;
    bool mVisibleReady = false;
    bool mLoadRequested = false;
    Ticket* mRoomTicket = nullptr;
    Ticket* mLoadTicket = nullptr;
    FEMapAnimators mAnimators;
};

/*
 * Brings one texture into memory in two asynchronous steps, room first and load second, and shows
 * the map group once both are done. Each step hands its callback a heap ticket that points back to
 * the streamer. The callback frees the ticket; the destructor only clears the pointer in it, so a
 * late completion finds no streamer. Placement runs apart from loading: Apply copies the
 * animators' position and zoom to the group.
 */
#include "frontend/screens/career/FEMapStreamer.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEngUtil.h"

#include "world/streaming/TrackStreamer.h"

#include <cmath>

namespace {

FEMapStreamer* gStreamer = nullptr;

} // namespace

// What a room request or a texture load carries back: the streamer while it
// lives (cleared when it goes) and the texture.
struct FEMapStreamer::Ticket {
    FEMapStreamer* streamer;
    uint32_t texture;
};

FEMapStreamer::FEMapStreamer(FEObject* group, FEObject* image, uint32_t texture, ReadyCallback ready,
                             void* parameter)
    : mGroup(group), mImage(image), mWanted(texture), mReady(ready), mParameter(parameter) {
    // Set before the room request, whose callbacks may run inside this constructor: a ready
    // callback that calls Get() then finds this streamer.
    gStreamer = this;
    mAnimators.SetTarget({0.5f, 0.5f, 1.0f}, false, false);
    Apply();
    FEngSetVisible(mGroup, false);
    TrackStreamer& streamer = TrackStreamer::Get();
    streamer.DisableZoneSwitching("FEMapStreamer");
    // Stored before the request because OnRoom may run at once and clears the field; storing it
    // afterwards would leave a pointer to a freed ticket.
    mRoomTicket = new Ticket{this, texture};
    streamer.RequestSpaceInPool(kRoomBytes, &FEMapStreamer::OnRoom, mRoomTicket);
}

FEMapStreamer::~FEMapStreamer() {
    // The room made, its callback may still be queued: it then finds no
    // streamer.
    TrackStreamer::Get().WaitForRoomRequests();
    if (mRoomTicket != nullptr) mRoomTicket->streamer = nullptr;
    // A texture still loading is released by its completion.
    if (mLoadTicket != nullptr) mLoadTicket->streamer = nullptr;
    TrackStreamer& streamer = TrackStreamer::Get();
    streamer.EnableZoneSwitching();
    streamer.RefreshZone();
    if (mLoaded != kNone) FEMapTextures().Release(mLoaded);
    if (gStreamer == this) gStreamer = nullptr;
}

FEMapStreamer* FEMapStreamer::Get() {
    return gStreamer;
}

void FEMapStreamer::Apply() {
    if (mGroup == nullptr) return;
    const FEMapTarget at = mAnimators.Current();
    // A position or zoom that is not finite leaves the group where it was last placed.
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.zoom)) return;
    FEngSetObjectCenter(mGroup, (at.x - 0.5f) * 640.0f, (at.y - 0.5f) * 480.0f);
    FEngSetWidthScale(mGroup, at.zoom);
    FEngSetHeightScale(mGroup, at.zoom);
}

void FEMapStreamer::OnRoom(void* argument) {
    Ticket* ticket = static_cast<Ticket*>(argument);
    FEMapStreamer* streamer = ticket->streamer;
    delete ticket;
    if (streamer == nullptr) return;
    streamer->mRoomTicket = nullptr;
    streamer->RoomGranted();
}

void FEMapStreamer::RoomGranted() {
    RequestLoad(mWanted);
}

void FEMapStreamer::RequestLoad(uint32_t texture) {
    // Flag and ticket are both set before Load, since a loader may complete inside the call and
    // the completion clears them.
    mLoadRequested = true;
    mLoadTicket = new Ticket{this, texture};
    FEMapTextures().Load(texture, &FEMapStreamer::OnTextureLoaded, mLoadTicket);
}

void FEMapStreamer::OnTextureLoaded(void* argument) {
    Ticket* ticket = static_cast<Ticket*>(argument);
    FEMapStreamer* streamer = ticket->streamer;
    const uint32_t texture = ticket->texture;
    delete ticket;
    if (streamer == nullptr) {
        FEMapTextures().Release(texture);
        return;
    }
    streamer->mLoadTicket = nullptr;
    streamer->TextureLoaded(texture);
}

void FEMapStreamer::TextureLoaded(uint32_t texture) {
    mLoadRequested = false;
    if (texture != mWanted) {
        FEMapTextures().Release(texture);
        RequestLoad(mWanted);
        return;
    }
    mLoaded = texture;
    FEngSetTextureHash(mImage, texture);
    FEngSetVisible(mGroup, true);
    // Set before the callback runs, so that it already sees IsVisibleReady() as true.
    mVisibleReady = true;
    if (mReady != nullptr) mReady(mParameter);
}

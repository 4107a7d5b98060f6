#pragma once
// The 3-D passes of a frame after the shadow passes: the six environment
// faces, the depth texture and the main pass of each player view with its
// sub-passes, closed by the end-of-view record that runs the 2-D overlay.
// Each pass is a run of render records built on the game thread; the
// scenery and model submitters fill the current render list and
// SortNextRenderList closes it so that a draw record can carry it.
#include "core/Matrix.h"
#include "render/device/RenderCommandBuffer.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/RenderRecords.h"

#include <cstdint>

class SceneryViewList;
using VisibilitySet = SceneryViewList; // the world's scenery view list of the frame

namespace render {

struct eView;

// Scenery pass flags.
constexpr uint32_t kSceneryPlayerView = 0x20;
constexpr uint32_t kSceneryDepthView = 0x8005;
constexpr uint32_t kSceneryEnvironmentFace = 1;

// Options read by the passes.
constexpr int kRoadReflectionOption = 6;
constexpr int kCarEffectsOption = 7;
constexpr int kMotionBlurOption = 10;
constexpr int kDepthPassOption = 12;
constexpr int kCrowdOption = 16;
constexpr int kSmokeOption = 23;

// `race`: the cars are drawn with the race drawing (else the front end's).
void BuildEnvironmentPasses(RenderCommandBuffer& frame, VisibilitySet& set, bool split);
void BuildDepthPass(RenderCommandBuffer& frame, VisibilitySet& set, bool race);
void BuildPlayerViewPasses(RenderCommandBuffer& frame, VisibilitySet& set, bool split, bool race);
// The view-target record of a view (its entry bound and cleared to the
// colour, its blend and visual values), and the current render list sorted
// and appended as a list drawn through the view with the forced techniques
// (skinned: null for none). The shadow passes build from these.
void AppendViewTargetRecord(RenderCommandBuffer& frame, int view, uint32_t clearColour);
void AppendOverriddenList(RenderCommandBuffer& frame, int view, const char* technique,
                          const char* skinnedTechnique, const char* name);

// The front-end movie's frame: view 0's target, the front end's drawing and
// the overlay.
void BuildMovieFrame(RenderCommandBuffer& frame);
// The hand-off has run the movie's update on the render thread before this
// frame's build: the movie frame then leaves it out of its end of view.
void SetMovieUpdatedEarly(bool early);

// Puts the six face cameras (views 41 to 46) at the centre.
void PlaceEnvironmentCameras(eView* const* views, const float centre[3]);
// The matrix of face i (0 to 5) looking from the centre.
Matrix4 EnvironmentFaceMatrix(int face, const float centre[3]);

// The fog snapshot (the platform's fog record) from the world's fog
// settings, and its upload to an effect that has the fog parameters.
void RefreshFogSnapshot();
void BindFogSnapshot(eEffect& effect);

// Render thread: the engine's stored cooperative level brought up to date
// (the scene begin and the end of the views run it before they bind).
void RefreshPresentationState();
// The two visual values of the view target bound last, for the effects.
const float* ViewVisualValues();
// The slot the flare batch and world-decal batch `batch` (0 skid, 1 scrape)
// fill next; each turns mod 5 after a player view.
uint32_t FlareSlot();
uint32_t DecalSlot(int batch);
// Tests and exit: the values above back at their start.
void ResetFramePassState();

// The motion-blur switch (on from the start; the cinematic event that
// controls motion blur sets it).
void SetMotionBlurSwitch(bool on);
bool MotionBlurSwitch();

// The end-of-view payload: the post-processing and overlay flags (the
// movie frame carries the movie-playing flag as the front-end hook flag),
// the face-pixelation record and the marker of the overlay, and the
// quad-ring slot the overlay draws (kNoQuadSlot: none).
constexpr uint32_t kNoQuadSlot = 0xFFFFFFFFu;
struct EndOfViewPayload {
    uint32_t zero[2];
    uint8_t split, main, drawOverlay, firstPlayer, pictureInPicture, frontEndHook, visualTreatment, bloom;
    uint32_t reserved;
    const void* pixelation;
    int32_t marker;
    uint32_t quadSlot;
};

} // namespace render

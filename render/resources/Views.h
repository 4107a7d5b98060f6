#pragma once
// The 47 render views and their queries: activity and camera, the camera
// movers, box visibility, screen-size estimates and the distance to the eye.
// The cameras are read through ViewCamerasService (RenderServices.h).
#include "render/device/RenderServices.h"

#include <cstdint>

namespace render {

struct eModel;
struct ViewLightingState;

// The face-pixelation record of a player view.
struct FacePixelation {
    int32_t view;
    uint32_t words[2];
};

constexpr int kRenderViewCount = 47;
// View ids more than one part of the renderer names.
constexpr int kPlayer1View = 1;
constexpr int kPictureInPictureView = 15;
constexpr int kDepthView = 25;

struct eView {
    void* platformView = nullptr; // unused: platform records are reached by id
    const char* name = nullptr;
    int32_t id = 0;
    uint8_t active = 0;
    uint8_t pad13[3] = {};
    uint32_t words16[3] = {};
    float word28 = 1.0f;
    uint32_t words32[3] = {};
    uint32_t word44 = 4;
    CameraMoverNode* moverHead = nullptr;
    CameraMoverNode* moverTail = nullptr;
    const void* camera = nullptr; // null until a camera is attached
    uint32_t cleared[3] = {};
    float pixelScale = 0.0f; // the focal length of the view's last set-up
    // Wiring made at the renderer start: the render-target entry the view
    // draws into (-1: none), its lighting state and face-pixelation record.
    int32_t targetEntry = -1;
    ViewLightingState* lighting = nullptr;
    FacePixelation* pixelation = nullptr;

    eView() = default;
    eView(int32_t viewId, const char* viewName);
    ~eView();
    eView(const eView&) = delete;
    eView& operator=(const eView&) = delete;

    CameraMoverNode* GetCameraMover() const { return moverHead; }
    void AddCameraMover(CameraMoverNode* mover);
    // 0 outside, 1 partly inside, 2 inside.
    int GetVisibleState(const float min[3], const float max[3], const float* matrix) const;
    int GetModelVisibleState(const eModel& model, const float* matrix) const;
    // A point inside all six planes of the view gives 2, else 0; a point's
    // screen x and y in pixels and its depth.
    int IsPointInside(const float point[3]) const;
    void ProjectToScreen(float out[3], const float point[3]) const;
    float GetPixelSizeFromDistance(float radius, float distance) const;
    float GetPixelSize(const float point[3], float radius) const;
    float GetSegmentPixelSize(const float a[3], const float b[3]) const;
    // Moves the matrix's translation away from the eye by the factor and
    // scales its rotation part by it.
    void ScaleAboutEye(float matrix[16], float factor) const;
};

eView& GetView(int id);
const char* ViewName(int id);
// The distance from the eye of the camera the mover holds to the point.
float ViewDistanceTo(const CameraMoverNode* mover, const float point[3]);

// Wires the views to their targets, cameras and lighting states (all but
// the environment faces), and the six environment-face views; the faces
// are published as a table in the order front, right, back, left, up, down.
void WireViews();
void WireEnvironmentViews();
constexpr int kEnvironmentViewCount = 6;
constexpr int kFirstEnvironmentView = 41;
constexpr int kLastEnvironmentView = kFirstEnvironmentView + kEnvironmentViewCount - 1;
eView* const* GetEnvironmentViews();
// Tests and exit: every view back as constructed.
void ResetViewWiring();

bool IsViewActive(int view);
bool ViewHasCamera(int view);

} // namespace render

#pragma once
// Scenery drawing: each frame the renderer registers the views that need
// scenery; for each one the list chooses the scenery sections to visit (the
// visibility list of the section its camera is in), walks each section's
// culling tree, drops the instances that the view's frustum, the precomputed
// visibility bitmaps or the view's exclusion bits rule out, picks a level of
// detail from the size on screen and writes draw records into a buffer
// shared by the frame's views; SubmitView then hands a view's records to the
// renderer with the render flags of the pass. A small text script, the
// preculler script, marks the world cells where the precomputed visibility
// must not be trusted. Render axes (z up); world cells are 32 units square.
// Game thread only.
#include "core/Matrix.h"

#include <cstdint>

class eModel;
struct SceneryInstance;
namespace render {
struct eView;
}

constexpr int kMaxSceneryViews = 12;
constexpr int kMaxSceneryDrawRecords = 6000;

// A draw record: the model, its visibility state (1 partly inside the view,
// 2 fully inside), its per-frame matrix or null, and the instance.
struct SceneryDrawRecord {
    eModel* model;
    uint8_t state;
    const Matrix4* matrix;
    const SceneryInstance* instance;
};

struct SceneryViewRecord {
    const render::eView* view = nullptr;
    int32_t id = 0;
    uint32_t flags = 0;
    int32_t first = 0, next = 0, end = 0; // this view's records in the shared buffer
    float position[3] = {};
    float direction[3] = {};
    float point[3] = {};
    float pixelScale = 0.0f;
    bool cameraActive = false;
    bool known = false;    // the renderer described the view this frame
    int32_t precullCell = -1; // -1: preculling off
    int32_t considered = 0;
    const void* lights = nullptr;
};

class SceneryViewList {
public:
    static constexpr int kMaxViews = kMaxSceneryViews;

    // The view ids in registration order, their count, and how many times
    // the draw records were built (the renderer and its tests read them).
    int32_t viewCount = 0;
    int32_t views[kMaxViews] = {};
    int32_t passes = 0;

    // Starts a frame: no view registered.
    void Clear();
    // Appends a view with the flags of its id (below) added to `flags`,
    // 0x1 in a split-screen layout (mode 3 or more) and 0x4 while a race's
    // state word is 1. A 13th view of a frame is ignored. Views 1 and 2 are
    // remembered as the player views.
    //   1, 2, 25: 0x801A;  3, 15: 0x58;  5, 6: 0x8001098;  27, 28: 0x8118;
    //   41 to 46: 0x8002198;  any other: 0x18.
    void RegisterView(const render::eView& view, int id, uint32_t flags);
    // Selects the draw records of every registered view.
    void BuildDrawRecords();
    // Hands a view's draw records to the renderer with the render flags of
    // the pass.
    void SubmitView(const render::eView& view, uint32_t flags);

    const SceneryViewRecord* FindRecord(const render::eView& view) const;
    const SceneryViewRecord* GetRecord(int i) const { return i >= 0 && i < viewCount ? &mRecords[i] : nullptr; }
    const SceneryViewRecord* GetPlayerView(int player) const;
    static uint32_t FlagsOfViewId(int id);

    // The frame's shared draw records.
    static const SceneryDrawRecord* Records();
    // The track section view 1 last stood in (-1 for none).
    static int PlayerOneSection();

private:
    void DrawView(SceneryViewRecord& record);
    void WalkSection(SceneryViewRecord& record, int number);
    void TestInstance(SceneryViewRecord& record, const struct ScenerySectionHeader& section, int index,
                      int state);
    void MakeFlares(SceneryViewRecord& record, const SceneryInstance& instance, eModel* model);

    SceneryViewRecord mRecords[kMaxViews];
    int mPlayerViews[2] = {-1, -1};
};

// The renderer's frame holds one such list (it calls it its visibility set).
using VisibilitySet = SceneryViewList;

// The level of detail an instance of that size at that distance takes in a
// view (0 finest, 3 coarsest; -1 not drawn); `lodInfo` is the slot-0 model's
// level-of-detail data, or null.
int ChooseSceneryLod(uint32_t viewFlags, uint32_t instanceFlags, int size, float distance, int layoutMode,
                     int detailLevel, const struct WorldModelInfo* lodInfo);
// The size on screen of a radius at a distance, as the scenery measures it.
int ScenerySizeOnScreen(float pixelScale, float radius, float distance);

// Small functions the renderer uses.
int SelectReplacementTexture(const int16_t entries[4], int selector);
bool IsModelVisibleInView(const render::eView& view, eModel* model, const Matrix4* matrix);
// While racing, remembers the renderer's frame number.
void StampRaceRenderFrame();
uint32_t GetRaceRenderFrame();
uint32_t SwapColourRedBlue(uint32_t colour);

// ---- the preculler -------------------------------------------------------------------

// Reads a preculler script of "BOOBOO:" commands (region, -, "SET" or "CLR",
// -, x y z): the commands of the current region mark or clear the cell of
// (x, y). With `clear` the cell bitmap is emptied first. False when the file
// cannot be read (the bitmap is then left as it is, cleared when asked).
bool LoadPrecullerScript(const char* name, bool clear);
// The same over a script held in memory.
bool LoadPrecullerScriptText(const char* scriptName, const char* text, uint32_t length, bool clear);
// True when the camera's cell at (x, y) is marked.
bool IsPrecullerCellMarked(float x, float y);
void ClearPrecullerCells();
constexpr const char* kPrecullerScriptName = "TRACKS\\PrecullerBooBooScript.hoo";

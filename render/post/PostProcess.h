#pragma once
// The post-processing passes of the player view's end: the scene copy
// taken down and blurred into the bloom texture the visual treatment
// composites with, the sample tables those passes hand the screen-effect
// shader, and the motion-blur amounts of a camera speed.
#include "platform/gfx/GfxDevice.h"

#include <cstdint>

namespace render {

// Render option: the bloom passes run.
constexpr int kBloomOption = 9;
constexpr int kSampleTableEntries = 16;

// Sample entries {u offset, v offset, 0, weight}.
struct SampleEntry {
    float u, v, zero, weight;
};

// The 13 taps of a diamond of radius 2 over a w x h texture, Gaussian
// weights of the deviation, normalised to sum 1. The count written.
int BloomSampleTable(uint32_t width, uint32_t height, SampleEntry table[kSampleTableEntries],
                     float deviation);
// 16 taps at -7 .. +8 texels along one axis of a texture side, Gaussian
// weights of the deviation normalised, times scale.
void BlurSampleTable(uint32_t size, SampleEntry table[kSampleTableEntries], float deviation, float scale,
                     bool horizontal);
// The four half-texel offsets of a 2 x 2 take-down of a W x H image.
void DownScale2x2Offsets(uint32_t width, uint32_t height, SampleEntry table[4]);

// The motion-blur amount of a camera speed (0 up to 10, 0.5 from 130) and
// the composite amount it gives.
float MotionBlurAmount(float speed);
float MotionBlurCompositeAmount(float amount);

struct ViewRenderState;

// The motion blur of a player view: four tap shifts (left-edge u, top-edge v,
// right-edge u, bottom-edge v) per tap step, the composite amount and the
// camera speed.
struct MotionBlurVector {
    float shift[4];
    float composite;
    float speed;
};
// Game thread: the view's blur from its camera's velocity seen in the view,
// the camera-cut flag and the visual treatment's engine look. True when the
// view blurs (speed above 10, views 1 and 2).
bool ComputeMotionBlur(int viewId, const ViewRenderState& view, MotionBlurVector& out);
// Render thread: the scene copy taken down, blurred twice along the shifts
// and composited back into the view's target.
void MotionBlur(const MotionBlurVector& blur, const ViewRenderState& view);
// The blurred quad: one strip of four 76-byte vertices with eight tap
// coordinates each.
void DrawMotionBlurQuad(const ViewRenderState& view, const MotionBlurVector& blur, float scale);

// Render thread. The scene copy taken down into a target texture's level
// with a named technique of the screen-effect shader and a bloom table.
void DownScaleForBloom(platform::gfx::ITexture* source, platform::gfx::ITexture* target,
                       const char* technique, uint32_t level, float deviation);
// One blur pass of a texture into a surface along one axis.
void TwoPassBlur(platform::gfx::ITexture* source, bool horizontal, platform::gfx::ISurface* target,
                 float scale);
// The bloom passes: the scene copy down to texture B0, blurred across, down
// and across again through A1 and B1. Returns texture A1, the bloom texture
// the composite takes (also when the passes are off: then as it was).
platform::gfx::ITexture* RunBloom(platform::gfx::ITexture* sceneCopy, bool bloom);

// Render thread: a movie frame's three planes into the target surface (null:
// the bound target) with no depth surface, cleared to black first; alpha
// blending, alpha test and depth off; the screen effect's "ConvertYUVToRGB"
// with U and V as its two extra maps draws the Y plane over the whole
// target when the screen is wider than 1.34 : 1, else letterboxed to
// +-0.75 of its height.
void ConvertYUVToRGB(platform::gfx::ISurface* target, platform::gfx::IBaseTexture* y,
                     platform::gfx::IBaseTexture* u, platform::gfx::IBaseTexture* v);

} // namespace render

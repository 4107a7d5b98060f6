// The OpenGL device's cost per draw against the recording device on the same
// calls, and a fixed 640 x 480 scene drawn through the device against the
// same frame issued as bare GL calls. The GL runs need an X server
// (TARMAC_TEST_DISPLAY or DISPLAY; Mesa's llvmpipe under Xvfb is the
// reference setup) and report an error without one.
#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/gl/GlDevice.h"
#include "platform/gfx/gl/GlPrograms.h"
#include "platform/window/SdlVideo.h"

#include <SDL.h>
// Measures what it costs to issue draws through IGfxDevice. The per-draw runs bind one set of
// DrawResources and repeat OneDraw, on a recording device and on the GL device. The scene runs
// draw the same quads through the GL device and by direct GL calls, sharing GlSetup for the
// context and SceneQuad for the placement. The GL runs call glFinish because GL may return from a
// draw before doing its work. The macro has to come before glcorearb.h, which declares the GL
// functions only when it is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace platform::gfx;

// 24 bytes: position at 0, colour at 12, texture coordinates at 16. kLayout and the
// glVertexAttribPointer calls of the bare scene repeat these offsets, so all three change
// together.
struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
const VertexElement kLayout[] = {{0, 0, uint8_t(DeclType::Float3), 0, uint8_t(DeclUsage::Position), 0},
                                 {0, 12, uint8_t(DeclType::D3DColor), 0, uint8_t(DeclUsage::Color), 0},
                                 {0, 16, uint8_t(DeclType::Float2), 0, uint8_t(DeclUsage::TexCoord), 0},
                                 kVertexElementEnd};

// A hidden window with an OpenGL device of the given back-buffer size.
struct GlSetup {
    // Stops at the first step that fails, leaving device null and the reason in error. Callers
    // test device before they use anything else.
    GlSetup(uint32_t w, uint32_t h) {
        const char* display = std::getenv("TARMAC_TEST_DISPLAY");
        // Has to happen before SDL's video starts, since that is when the X display is opened.
        if (display != nullptr && display[0] != '\0') setenv("DISPLAY", display, 1);
        if (platform::window::StartSdlVideo() != 0) {
            error = SDL_GetError();
            return;
        }
        video = true;
        window = SDL_CreateWindow("bench", 0, 0, int(w), int(h), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window == nullptr) {
            error = SDL_GetError();
            return;
        }
        system = new gl::GlSystem;
        PresentParameters pp;
        pp.backBufferWidth = w;
        pp.backBufferHeight = h;
        pp.windowed = 1;
        pp.enableAutoDepthStencil = 1;
        pp.presentationInterval = kPresentIntervalImmediate;
        IGfxDevice* d = nullptr;
        if (system->CreateDevice(0, DeviceType::Hal, window, 0, &pp, &d) != kOk) {
            error = "no OpenGL 3.3 context";
            return;
        }
        device = static_cast<gl::GlDevice*>(d);
    }
    // Undoes the steps in reverse order. Each test lets a setup that stopped half-way be destroyed
    // too, and the context outlives the device that uses it.
    ~GlSetup() {
        if (device) device->Release();
        if (system) system->Release();
        if (window) SDL_DestroyWindow(window);
        if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Set only once SDL's video has started, so that a failed start is not matched by a quit.
    bool video = false;
    SDL_Window* window = nullptr;
    gl::GlSystem* system = nullptr;
    gl::GlDevice* device = nullptr;
    std::string error;
};

// The resources the per-draw loop binds: a quad in a vertex and an index
// buffer, a small texture, the layout.
struct DrawResources {
    // Fills the quad once and leaves its buffers and layout bound, so the draws that follow need
    // to set only states, constants and the texture.
    explicit DrawResources(IGfxDevice* d) : device(d) {
        d->CreateVertexBuffer(4 * sizeof(Vertex), kUsageWriteOnly, 0, Pool::Managed, &vb);
        // 12 bytes hold six 16-bit indices, two triangles.
        d->CreateIndexBuffer(12, kUsageWriteOnly, Format::Index16, Pool::Managed, &ib);
        d->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture);
        d->CreateVertexDeclaration(kLayout, &declaration);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        const Vertex v[4] = {{-1, 1, 0.5f, 0xFFFFFFFF, 0, 0},
                             {1, 1, 0.5f, 0xFFFFFFFF, 1, 0},
                             {-1, -1, 0.5f, 0xFFFFFFFF, 0, 1},
                             {1, -1, 0.5f, 0xFFFFFFFF, 1, 1}};
        std::memcpy(p, v, sizeof v);
        vb->Unlock();
        ib->Lock(0, 0, &p, 0);
        // The triangles share the edge between corners 1 and 2 and wind the same way, so a cull
        // mode treats both halves of the quad alike.
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        std::memcpy(p, indices, sizeof indices);
        ib->Unlock();
        d->SetVertexDeclaration(declaration);
        d->SetStreamSource(0, vb, 0, sizeof(Vertex));
        d->SetIndices(ib);
    }
    // Unbinds everything before releasing it, through the device pointer. The object must
    // therefore die before the device does, which is why the runs hold it in an inner block.
    ~DrawResources() {
        device->SetTexture(0, nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        device->SetVertexDeclaration(nullptr);
        texture->Release();
        declaration->Release();
        ib->Release();
        vb->Release();
    }
    IGfxDevice* device;
    IVertexBuffer* vb = nullptr;
    IIndexBuffer* ib = nullptr;
    ITexture* texture = nullptr;
    IVertexDeclaration* declaration = nullptr;
};

// One draw as the renderer issues it: ten state changes, two constant
// uploads, a texture bind and an indexed draw.
void OneDraw(IGfxDevice* d, ITexture* texture, uint32_t n) {
    // Every value below depends on whether n is odd. With consecutive n each call differs from the
    // one before, so a device that drops repeated settings cannot skip any of them.
    const uint32_t odd = n & 1;
    d->SetRenderState(kRsZEnable, odd);
    d->SetRenderState(kRsZWriteEnable, odd);
    d->SetRenderState(kRsZFunc, 4 + odd);
    d->SetRenderState(kRsAlphaTestEnable, odd);
    d->SetRenderState(kRsAlphaRef, 64 + odd);
    d->SetRenderState(kRsAlphaBlendEnable, odd);
    // Even draws set 5 and 6, odd draws 2 and 1: the same two pairs that the scene uses for its
    // blended and its other quads.
    d->SetRenderState(kRsSrcBlend, 5 - odd * 3);
    d->SetRenderState(kRsDestBlend, 6 - odd * 5);
    d->SetRenderState(kRsCullMode, 1 + odd);
    d->SetRenderState(kRsColorWriteEnable, 0xF - odd * 8);
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    matrix[3] = float(odd) * 0.001f;
    const float colour[4] = {1, 1, 1, float(odd)};
    d->SetVertexShaderConstantF(0, matrix, 4);
    d->SetPixelShaderConstantF(0, colour, 1);
    d->SetTexture(0, odd ? texture : nullptr);
    d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2);
}

void BM_RecordingDevicePerDraw(benchmark::State& state) {
    auto* system = new RecordingSystem;
    PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = 1;
    pp.windowed = 1;
    IGfxDevice* d = nullptr;
    system->CreateDevice(0, DeviceType::Hal, nullptr, 0, &pp, &d);
    auto* recording = static_cast<RecordingDevice*>(d);
    {
        DrawResources r(d);
        // 64 draws end on an odd n, so the timed loop, starting again at 0, still alternates.
        for (uint32_t w = 0; w < 64; ++w)
            OneDraw(d, r.texture, w);
        // Drops the setup and warm-up records, so that timing starts from an empty log.
        recording->ClearRecords();
        uint32_t n = 0;
        for (auto _ : state) {
            OneDraw(d, r.texture, n++);
            // n has already been advanced, so this is true after draws 1024, 2048 and so on. It
            // bounds the log's growth, and its cost is part of the measured time.
            if ((n & 1023) == 0)
                recording->ClearRecords(); // a frame's worth of log, as Present would close it
        }
    }
    d->Release();
    system->Release();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordingDevicePerDraw);

void BM_GlDevicePerDraw(benchmark::State& state) {
    // A one-pixel back buffer leaves almost nothing to rasterise, so the time is mostly that of
    // the calls.
    GlSetup gl(1, 1);
    if (gl.device == nullptr) {
        state.SkipWithError(("no OpenGL device: " + gl.error).c_str());
        return;
    }
    {
        DrawResources r(gl.device);
        // Programs are built and the driver compiles its state variants at
        // the first draws: outside the measurement.
        for (uint32_t w = 0; w < 64; ++w)
            OneDraw(gl.device, r.texture, w);
        // Waits for the warm-up draws, which would otherwise be finished at the expense of the
        // first timed ones.
        glFinish();
        uint32_t n = 0;
        for (auto _ : state) {
            OneDraw(gl.device, r.texture, n++);
            if ((n & 1023) == 0) glFinish(); // the driver draws what was queued
        }
        // Up to 1023 draws may still be queued here; they are finished after the timing has
        // stopped.
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlDevicePerDraw);

// The fixed scene: 200 quads of 64 x 64 pixels spread over 640 x 480 in
// three techniques (opaque textured, blended, alpha-tested), after a clear;
// the frame ends when GL has drawn it.
constexpr int kSceneDraws = 200;

// Turns a pixel position into clip space, with y pointing up. The remainders keep left at 575 or
// less and top at 415 or less, so a 64-pixel quad stays inside 640 x 480. For i = 1, left is pixel
// 37 and top pixel 53, giving about -0.884 and 0.779, with right at -0.684 and bottom at 0.5125.
void SceneQuad(int i, float out[4]) {
    out[0] = float((i * 37) % 576) / 320.0f - 1.0f; // left
    out[1] = 1.0f - float((i * 53) % 416) / 240.0f; // top
    out[2] = out[0] + 64.0f / 320.0f;
    out[3] = out[1] - 64.0f / 240.0f;
}

void BM_GlDeviceScene640x480(benchmark::State& state) {
    GlSetup gl(640, 480);
    if (gl.device == nullptr) {
        state.SkipWithError(("no OpenGL device: " + gl.error).c_str());
        return;
    }
    IGfxDevice* d = gl.device;
    {
        DrawResources r(d);
        const auto frame = [&] {
            d->Clear(kClearTarget | kClearZBuffer, 0xFF203040, 1.0f, 0);
            for (int i = 0; i < kSceneDraws; ++i) {
                // Integer division makes three runs: quads 0 to 66 give 0, 67 to 133 give 1 and
                // 134 to 199 give 2.
                const int technique = i * 3 / kSceneDraws;
                // States are set only at quads 0, 67 and 134. Quad 0 needs its own test because -3
                // / 200 truncates to 0, which equals its technique, while the previous frame left
                // the states of technique 2.
                if (i == 0 || technique != (i - 1) * 3 / kSceneDraws) {
                    d->SetRenderState(kRsAlphaBlendEnable, technique == 1);
                    d->SetRenderState(kRsSrcBlend, technique == 1 ? 5 : 2);
                    d->SetRenderState(kRsDestBlend, technique == 1 ? 6 : 1);
                    d->SetRenderState(kRsAlphaTestEnable, technique == 2);
                    d->SetRenderState(kRsAlphaRef, 128);
                    d->SetRenderState(kRsAlphaFunc, 7);
                    d->SetTexture(0, technique == 1 ? nullptr : r.texture);
                }
                float q[4];
                SceneQuad(i, q);
                // Scale and offset the unit quad into place.
                const float sx = (q[2] - q[0]) / 2, sy = (q[1] - q[3]) / 2;
                // The unit quad spans -1 to 1, so it is scaled by half the size and moved to the
                // centre, held in the fourth column. For i = 1 the scales are 0.1 and 0.133 and
                // the centre is about (-0.784, 0.646).
                const float matrix[16] = {sx, 0, 0, q[0] + sx, 0, sy, 0, q[3] + sy, 0, 0, 1, 0, 0, 0, 0, 1};
                d->SetVertexShaderConstantF(0, matrix, 4);
                d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2);
            }
            glFinish();
        };
        frame(); // the driver's first-use work, as for the bare frame
        for (auto _ : state)
            frame();
    }
    // An item is one quad, not one frame, in both scene runs.
    state.SetItemsProcessed(state.iterations() * kSceneDraws);
}
BENCHMARK(BM_GlDeviceScene640x480)->Unit(benchmark::kMillisecond);

// The same frame as bare GL calls: one program, one vertex array, the same
// buffers, states and uniform uploads, nothing checked or cached.
void BM_BareGlScene640x480(benchmark::State& state) {
    GlSetup gl(640, 480); // the same window and context; the device only stands by
    if (gl.device == nullptr) {
        state.SkipWithError(("no OpenGL device: " + gl.error).c_str());
        return;
    }
    // Compiles two strings as one shader, the prelude ahead of the body. The null length array
    // tells GL that both end in a zero.
    auto stage = [](GLenum kind, const char* a, const char* b) {
        GLuint s = glCreateShader(kind);
        const char* sources[2] = {a, b};
        glShaderSource(s, 2, sources, nullptr);
        glCompileShader(s);
        return s;
    };
    GLuint program = glCreateProgram();
    GLuint vs = stage(GL_VERTEX_SHADER, gl::kVertexPrelude, gl::kPlainVertex);
    GLuint fs = stage(GL_FRAGMENT_SHADER, gl::kFragmentPrelude, gl::kPlainFragment);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glUseProgram(program);
    const GLint uVc = glGetUniformLocation(program, "tm_vc");
    const GLint uKind = glGetUniformLocation(program, "tm_stageKind");
    const GLint u2d = glGetUniformLocation(program, "tm_stage2D");
    const GLint uCube = glGetUniformLocation(program, "tm_stageCube");
    const GLint u3d = glGetUniformLocation(program, "tm_stage3D");
    const GLint uFunc = glGetUniformLocation(program, "tm_alphaFunc");
    const GLint uRef = glGetUniformLocation(program, "tm_alphaRef");
    const GLint uHalf = glGetUniformLocation(program, "tm_halfPixel");
    // GL refuses a draw in which samplers of different types use the same texture unit, so cube
    // samplers get unit 9, volume samplers 10 and idle 2D samplers 8.
    const GLint cube[8] = {9, 9, 9, 9, 9, 9, 9, 9}, vol[8] = {10, 10, 10, 10, 10, 10, 10, 10};
    glUniform1iv(uCube, 8, cube);
    glUniform1iv(u3d, 8, vol);
    // Clip space is 2 wide, so 1/640 is half a pixel across and 1/480 half a pixel down.
    glUniform2f(uHalf, 1.0f / 640, -1.0f / 480);

    GLuint fbo, colour, depth, vao, vbo, ibo, texture;
    glGenFramebuffers(1, &fbo);
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 640, 480, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 640, 480);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    glViewport(0, 0, 640, 480);
    glGenVertexArrays(1, &vao);
    // Must be bound before the index buffer and the attributes are set, because the vertex array
    // is what records them.
    glBindVertexArray(vao);
    const Vertex v[4] = {{-1, 1, 0.5f, 0xFFFFFFFF, 0, 0},
                         {1, 1, 0.5f, 0xFFFFFFFF, 1, 0},
                         {-1, -1, 0.5f, 0xFFFFFFFF, 0, 1},
                         {1, -1, 0.5f, 0xFFFFFFFF, 1, 1}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STATIC_DRAW);
    glGenBuffers(1, &ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(4);
    // A little-endian 0xAARRGGBB colour lies in memory as blue, green, red, alpha. GL_BGRA reads
    // that order and requires the normalised flag.
    glVertexAttribPointer(4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(6);
    glVertexAttribPointer(6, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(16));
    uint32_t texels[16];
    for (uint32_t& t : texels)
        t = 0xFFFFFFFF;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels);
    // Only level 0 is uploaded, and neither filter reads a mipmap.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_DEPTH_TEST);
    // All quads are at the same depth, so equal values must pass for a later quad to cover an
    // earlier one.
    glDepthFunc(GL_LEQUAL);

    const auto frame = [&] {
        glClearColor(0.125f, 0.19f, 0.25f, 1.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int i = 0; i < kSceneDraws; ++i) {
            const int technique = i * 3 / kSceneDraws;
            if (i == 0 || technique != (i - 1) * 3 / kSceneDraws) {
                technique == 1 ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
                glBlendFunc(technique == 1 ? GL_SRC_ALPHA : GL_ONE,
                            technique == 1 ? GL_ONE_MINUS_SRC_ALPHA : GL_ZERO);
                // Quads outside technique 2 pass 8 here, where the device run switches the alpha
                // test off by a state.
                glUniform1i(uFunc, technique == 2 ? 7 : 8);
                glUniform1f(uRef, 128.0f);
                // The blended quads go untextured by a zero kind and the idle unit 8; the texture
                // itself stays bound to unit 0. The seven elements not listed are zero.
                const GLint kinds[8] = {technique == 1 ? 0 : 1};
                const GLint units[8] = {technique == 1 ? 8 : 0, 8, 8, 8, 8, 8, 8, 8};
                glUniform1iv(uKind, 8, kinds);
                glUniform1iv(u2d, 8, units);
            }
            float q[4];
            SceneQuad(i, q);
            const float sx = (q[2] - q[0]) / 2, sy = (q[1] - q[3]) / 2;
            const float matrix[16] = {sx, 0, 0, q[0] + sx, 0, sy, 0, q[3] + sy, 0, 0, 1, 0, 0, 0, 0, 1};
            glUniform4fv(uVc, 4, matrix);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    };
    // One untimed frame, so that first-use work stays out of the measurement as in the device run.
    frame();
    for (auto _ : state)
        frame();
    // These deletions need the context, which lasts until gl is destroyed on return.
    glDeleteTextures(1, &texture);
    glDeleteTextures(1, &colour);
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ibo);
    glDeleteVertexArrays(1, &vao);
    glDeleteRenderbuffers(1, &depth);
    glDeleteFramebuffers(1, &fbo);
    // The shaders are still attached, so GL only marks them here and frees them along with the
    // program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    glDeleteProgram(program);
    state.SetItemsProcessed(state.iterations() * kSceneDraws);
}
BENCHMARK(BM_BareGlScene640x480)->Unit(benchmark::kMillisecond);

} // namespace

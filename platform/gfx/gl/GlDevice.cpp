/*
 * Implements a graphics interface of render states, numbered shader constants and lockable
 * resources on an OpenGL 3.3 core context. Setters record state, and part of it waits until
 * PrepareDraw picks or builds a program and sends what has changed. Textures and buffers keep a
 * memory copy that locks write to and the owning thread uploads; a generation number tells them
 * when a rebuilt context needs their GL names made again. Present copies or shades the back buffer
 * into the window. Dead GL texture and buffer names are queued and deleted in batches on the
 * owning thread.
 */
#include "platform/gfx/gl/GlDevice.h"

#include "platform/gfx/ShaderProgram.h"
#include "platform/gfx/gl/FrameReadBack.h"
#include "platform/gfx/gl/GlPrograms.h"
#include "platform/gfx/gl/GlTables.h"
#include "platform/sys/LibraryOutput.h"
#include "platform/window/SdlVideo.h"

// Must stand before glcorearb.h, which declares its functions as prototypes only when this is
// defined. The direct gl calls below need those declarations.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#ifndef GL_TEXTURE_MAX_ANISOTROPY
// Supplied where the header has no anisotropy names. They are used only once Start has found
// GL_EXT_texture_filter_anisotropic; without it maxAnisotropy stays 1 and the sampler code leaves
// the parameter alone.
#define GL_TEXTURE_MAX_ANISOTROPY 0x84FE
#define GL_MAX_TEXTURE_MAX_ANISOTROPY 0x84FF
#endif

namespace platform::gfx::gl {

namespace {

// Widens the dirty register range [low, high) to take in [from, to).
void MarkDirty(uint32_t& low, uint32_t& high, uint32_t from, uint32_t to) {
    // An empty range is replaced, not merged: after a draw both ends are 0, and merging [20, 22)
    // into that would give [0, 22). Two real ranges become one run, so [4, 8) and [20, 22) give
    // [4, 22) and the gap is sent too.
    if (high <= low) {
        low = from;
        high = to;
    } else {
        low = std::min(low, from);
        high = std::max(high, to);
    }
}

// Some states carry a float's bit pattern in an integer, such as 0x3F800000 for 1.0. The memcpy
// reinterprets it without breaking the aliasing rules.
float FloatBits(uint32_t value) {
    float f;
    std::memcpy(&f, &value, 4);
    return f;
}

// The renderbuffer storage of a colour or depth format; 0 for the others.
GLenum RenderbufferFormat(Format format) {
    switch (format) {
    // Both formats get the same storage, so an X8R8G8B8 target has an alpha channel in GL as well.
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
        return GL_RGBA8;
    case Format::R32F:
        return GL_R32F;
    case Format::D24S8:
        return GL_DEPTH24_STENCIL8;
    case Format::D16:
        return GL_DEPTH_COMPONENT16;
    default:
        return 0;
    }
}

// How a colour target's texels travel to and from memory.
void PixelTransfer(Format format, GLenum* layout, GLenum* type) {
    // R32F is one float a texel. The others travel as BGRA with a packed type, which makes each
    // texel one 0xAARRGGBB word whatever the machine's byte order.
    if (format == Format::R32F) {
        *layout = GL_RED;
        *type = GL_FLOAT;
    } else {
        *layout = GL_BGRA;
        *type = GL_UNSIGNED_INT_8_8_8_8_REV;
    }
}

// Forgets errors left by earlier calls, so that the next check sees only
// what follows.
void ClearGlErrors() {
    // The bound of 16 keeps the loop finite where glGetError goes on reporting an error, as a lost
    // context can make it do.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Units kSamplerCount to kSamplerCount + 2 are those PrepareDraw gives to samplers of a kind their
// stage does not hold, and nothing may be bound there. One unit further on, a scratch binding
// disturbs neither them nor the stages.
constexpr uint32_t kScratchUnit = kSamplerCount + 3; // beside the units draws use

// The device's first render-state values (the ones a freshly made device
// reports); the depth test is on only with an automatic depth buffer.
void DefaultRenderStates(uint32_t* states, bool autoDepth) {
    // The values are in the interface's own numbering and reach GL through CompareFunction,
    // BlendFactor and CullFor. States not named here start at 0, so alpha test and blending are
    // off. The 8 is what CurrentProgram takes as a test that always passes, and 0xF opens all four
    // colour channels.
    std::fill(states, states + kRenderStateCount, 0u);
    states[kRsZEnable] = autoDepth ? 1 : 0;
    states[kRsZWriteEnable] = 1;
    states[kRsZFunc] = 4;
    states[kRsAlphaFunc] = 8;
    states[kRsSrcBlend] = 2;
    states[kRsDestBlend] = 1;
    states[kRsSrcBlendAlpha] = 2;
    states[kRsDestBlendAlpha] = 1;
    states[kRsCullMode] = 3;
    states[kRsColorWriteEnable] = 0xF;
    states[kRsMultisampleAntialias] = 1;
}

// Gives the first line only, without its newline. A file that cannot be opened gives no text, and
// no error is reported.
std::string ReadSmallFile(const char* path) {
    std::ifstream in(path);
    std::string text;
    if (in) std::getline(in, text);
    return text;
}

// Compiles both stages, links them and returns the program's name, or 0. A prelude goes to GL as a
// separate source string ahead of the body, so one body can serve several variants; a null prelude
// leaves the body alone. Messages are appended to the log when one is given, and a failure leaves
// no GL object behind.
uint32_t CompileProgram(const char* vertexPrelude, const char* vertex, const char* fragmentPrelude,
                        const char* fragment, std::string* log) {
    auto stage = [log](GLenum kind, const char* a, const char* b) -> GLuint {
        GLuint shader = glCreateShader(kind);
        const char* sources[2] = {a, b};
        glShaderSource(shader, b != nullptr ? 2 : 1, sources, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char text[2048] = {};
            glGetShaderInfoLog(shader, sizeof text - 1, nullptr, text);
            if (log) *log += text;
            glDeleteShader(shader);
            return 0;
        }
        return shader;
    };
    // Both stages are compiled even when the first one fails, so the log holds the messages of
    // both.
    const GLuint vs = vertexPrelude ? stage(GL_VERTEX_SHADER, vertexPrelude, vertex)
                                    : stage(GL_VERTEX_SHADER, vertex, nullptr);
    const GLuint fs = fragmentPrelude ? stage(GL_FRAGMENT_SHADER, fragmentPrelude, fragment)
                                      : stage(GL_FRAGMENT_SHADER, fragment, nullptr);
    if (vs == 0 || fs == 0) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Deleting a shader that is still attached only flags it; GL frees it together with the
    // program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char text[2048] = {};
        glGetProgramInfoLog(program, sizeof text - 1, nullptr, text);
        if (log) *log += text;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Elements of a uniform array the linked program keeps (0 when it has none).
uint32_t ActiveArraySize(GLuint program, const char* name) {
    // GL lists an array uniform under the name of its first element, which is why callers ask for
    // "tm_vc[0]". The size it reports may end at the highest element in use: a program that reads
    // registers 0 to 11 may answer 12, however long the array was declared.
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char text[64] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), sizeof text - 1, nullptr, &size, &type, text);
        if (std::strcmp(text, name) == 0) return uint32_t(size);
    }
    return 0;
}

// --- resources ---

template <class Interface> class Object : public Interface {
public:
    // An object the device owns (its back buffer and depth surface) holds
    // no reference to the device and is not counted: the device deletes it.
    Object(GlDevice& device, Pool pool, bool ownedByDevice = false)
        : device_(device), pool_(pool), ownedByDevice_(ownedByDevice) {
        // A counted object keeps the device alive, and it adds to its pool's live count, which
        // Reset reads to see whether default-pool resources are still about.
        if (ownedByDevice_) return;
        device_.AddRef();
        device_.Track(pool_, +1);
    }
    // fetch_add returns the old count, hence the 1 added to report the new one. The count is
    // atomic because a managed texture may be released off the owning thread.
    uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
    uint32_t Release() override {
        const uint32_t left = refs_.fetch_sub(1) - 1;
        if (left != 0 || ownedByDevice_) return left;
        // Off the owning thread (a managed texture) the owning thread unbinds
        // and destroys it at its next frame boundary, so that no draw reads
        // freed memory.
        if (!device_.OnOwnerThread())
            device_.DestroyLater([this] { Destroy(); });
        else
            Destroy();
        return 0;
    }
    Pool GetPool() const override { return pool_; }
    uint32_t References() const { return refs_.load(); }
    void Destroy() {
        // An owned object took no device reference and was never counted, so it has neither to
        // give back.
        if (ownedByDevice_) {
            delete this;
            return;
        }
        // The reference is copied out first because device_ dies with the object. The device is
        // released last: that may delete the device, and the object's destructor still calls into
        // it.
        GlDevice& device = device_;
        device.Track(pool_, -1);
        delete this;
        device.Release();
    }

protected:
    // CheckThread ends the process for a call off the owning thread. Calls that pass
    // managedTexture are let through for the managed pool, whose locks work on the memory copy
    // under the store's own mutex.
    void Check(const char* call, bool managedTexture = false) const {
        if (!(managedTexture && pool_ == Pool::Managed)) device_.CheckThread(call);
    }
    GlDevice& device_;
    Pool pool_;
    bool ownedByDevice_;
    std::atomic<uint32_t> refs_{1};
};

// What a texture of any shape shares: its levels' memory, their dirty and
// locked marks, and the GL texture made from them on the owning thread.
class TextureStore {
public:
    // One mip level of one face. slicePitch is pitch times the rows of one depth slice, so a level
    // takes slicePitch * depth bytes. dirty starts true so that the first Sync uploads the zeroed
    // bytes even if nobody ever locked the level.
    struct Level {
        uint32_t width = 0, height = 0, depth = 1;
        uint32_t pitch = 0, slicePitch = 0;
        std::vector<uint8_t> bytes;
        bool locked = false;
        bool dirty = true;
    };

    // A render-target store keeps no memory copy: its levels are drawn by
    // GL and cannot be locked.
    TextureStore(const GlDevice& device, GLenum target, Format format, const TextureFormat& gl,
                 uint32_t faces, uint32_t w, uint32_t h, uint32_t d, uint32_t levels, bool renderTarget)
        : device_(device), target_(target), format_(format), gl_(gl), faces_(faces), levelCount_(levels),
          renderTarget_(renderTarget) {
        // Levels lie face by face with each face's mips in order, so level i of face f is at f *
        // levelCount_ + i; the accessors below rely on this. Sides halve and stop at 1: 8 by 2 is
        // followed by 4 by 1, 2 by 1 and 1 by 1.
        for (uint32_t f = 0; f < faces; ++f) {
            uint32_t lw = w, lh = h, ld = d;
            for (uint32_t i = 0; i < levels; ++i) {
                Level level;
                level.width = lw;
                level.height = lh;
                level.depth = ld;
                level.pitch = RowPitch(format, lw);
                level.slicePitch = level.pitch * RowCount(format, lh);
                // Depth and render-target levels stay without bytes. The empty vector is what Lock
                // tests to refuse them and Sync tests to skip them.
                if (!gl.depth && !renderTarget) level.bytes.assign(size_t(level.slicePitch) * ld, 0);
                levels_.push_back(std::move(level));
                lw = std::max(1u, lw / 2);
                lh = std::max(1u, lh / 2);
                ld = std::max(1u, ld / 2);
            }
        }
    }

    GLenum Target() const { return target_; }
    uint32_t LevelCount() const { return levelCount_; }
    Result Desc(uint32_t level, LevelDesc* out) const {
        if (level >= levelCount_ || !out) return kInvalidCall;
        // Faces share their sizes, so face 0 answers for all of them.
        const Level& l = levels_[level];
        *out = LevelDesc{format_, l.width, l.height, l.depth};
        return kOk;
    }
    // Hands out a pointer into the memory copy without a GL call, so it can run off the owning
    // thread. The mutex covers only the bookkeeping; while the caller writes, the locked mark is
    // what keeps Sync away from the bytes. The pointer holds because the vectors are not resized
    // after construction. A level that is already locked is refused.
    Result Lock(uint32_t face, uint32_t level, void** bits, uint32_t* pitch, uint32_t* slice) {
        std::lock_guard lock(mutex_);
        if (face >= faces_ || level >= levelCount_ || !bits) return kInvalidCall;
        Level& l = levels_[face * levelCount_ + level];
        if (l.locked || l.bytes.empty()) return kInvalidCall;
        l.locked = true;
        *bits = l.bytes.data();
        *pitch = l.pitch;
        if (slice) *slice = l.slicePitch;
        return kOk;
    }
    Result Unlock(uint32_t face, uint32_t level) {
        std::lock_guard lock(mutex_);
        if (face >= faces_ || level >= levelCount_) return kInvalidCall;
        Level& l = levels_[face * levelCount_ + level];
        if (!l.locked) return kInvalidCall;
        l.locked = false;
        // Sync clears pending_ first and scans the levels afterwards under the mutex. A mark made
        // between those two steps raises the flag again, so at worst the next Sync scans once for
        // nothing and no write is lost.
        l.dirty = true;
        pending_.store(true);
        return kOk;
    }

    // On the owning thread: makes the GL texture when there is none and
    // sends the levels written since (those still locked wait). Leaves the
    // texture bound to its target on the active unit. A texture of a context
    // that was reset is made again from the memory copy.
    GLuint Sync() {
        // The name is forgotten without being deleted: it went with the old context, and the same
        // number may already belong to another texture in the new one. Marking all levels dirty
        // makes the code below upload the whole copy.
        if (name_ != 0 && generation_ != device_.ContextGeneration()) {
            std::lock_guard lock(mutex_);
            name_ = 0;
            for (Level& l : levels_)
                l.dirty = true;
        }
        if (name_ == 0) {
            generation_ = device_.ContextGeneration();
            glGenTextures(1, &name_);
            glBindTexture(target_, name_);
            // The chain is declared to end at levelCount_ - 1. Without this a chain that stops
            // short of 1 by 1 would count as incomplete under a mipmapped filter.
            glTexParameteri(target_, GL_TEXTURE_BASE_LEVEL, 0);
            glTexParameteri(target_, GL_TEXTURE_MAX_LEVEL, GLint(levelCount_ - 1));
            const GLint swizzle[4] = {GLint(gl_.swizzle[0]), GLint(gl_.swizzle[1]), GLint(gl_.swizzle[2]),
                                      GLint(gl_.swizzle[3])};
            glTexParameteriv(target_, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
            // Uncompressed levels get their storage now, without data, because later uploads go
            // through SubImage, which needs it. For a render target this is the only storage it
            // ever gets. Compressed levels are specified whole at each upload instead.
            if (!gl_.compressed) {
                for (uint32_t f = 0; f < faces_; ++f)
                    for (uint32_t i = 0; i < levelCount_; ++i)
                        Allocate(f, i, nullptr);
            }
            pending_.store(true);
        } else {
            glBindTexture(target_, name_);
        }
        // The usual way out for a texture nobody wrote to since the last draw: bound, with no lock
        // taken and no levels scanned.
        if (!pending_.exchange(false)) return name_;
        std::lock_guard lock(mutex_);
        // GL then steps rows by their exact byte length. The default alignment of 4 would step a
        // 3-byte row by 4 and shear the picture.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (uint32_t f = 0; f < faces_; ++f)
            for (uint32_t i = 0; i < levelCount_; ++i) {
                Level& l = levels_[f * levelCount_ + i];
                if (!l.dirty || l.bytes.empty()) continue;
                // A locked level may be half written. It stays dirty, and the flag is raised again
                // so that the next Sync looks once more.
                if (l.locked) {
                    pending_.store(true);
                    continue;
                }
                if (gl_.compressed)
                    Allocate(f, i, l.bytes.data());
                else
                    SubImage(f, i, l.bytes.data());
                l.dirty = false;
            }
        return name_;
    }
    GLuint Name() const { return name_; }
    bool RenderTarget() const { return renderTarget_; }
    Format TexelFormat() const { return format_; }
    uint32_t Faces() const { return faces_; }
    // There is no range check here; callers test face and level before they ask.
    const Level& LevelOf(uint32_t face, uint32_t level) const { return levels_[face * levelCount_ + level]; }
    // GL numbers the six cube faces consecutively from POSITIVE_X, so face 3 is NEGATIVE_Y. Other
    // shapes have one face, whose target is the texture's own.
    GLenum FaceTarget(uint32_t face) const {
        return target_ == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target_;
    }
    // Only a name of the current context goes to the deletion queue. After a rebuild the same
    // number could be a live texture, and deleting it would take that one away.
    void Drop(GlDevice& device) {
        if (name_ != 0 && generation_ == device.ContextGeneration()) device.DeleteTextureLater(name_);
        name_ = 0;
    }

private:
    void Allocate(uint32_t face, uint32_t level, const void* data) {
        // Specifies a level's storage, filled from data or left undefined when data is null.
        // Compressed formats are described by a byte size instead of a layout and type, and they
        // need no 3D branch because CreateVolumeTexture refuses them.
        const Level& l = levels_[face * levelCount_ + level];
        if (gl_.compressed) {
            const GLsizei size = GLsizei(l.slicePitch);
            glCompressedTexImage2D(FaceTarget(face), GLint(level), gl_.internalFormat, GLsizei(l.width),
                                   GLsizei(l.height), 0, size, data);
        } else if (target_ == GL_TEXTURE_3D) {
            glTexImage3D(target_, GLint(level), GLint(gl_.internalFormat), GLsizei(l.width),
                         GLsizei(l.height), GLsizei(l.depth), 0, gl_.format, gl_.type, data);
        } else {
            glTexImage2D(FaceTarget(face), GLint(level), GLint(gl_.internalFormat), GLsizei(l.width),
                         GLsizei(l.height), 0, gl_.format, gl_.type, data);
        }
    }
    // Needs the storage Allocate made earlier. The whole level is sent, however little of it the
    // lock changed.
    void SubImage(uint32_t face, uint32_t level, const void* data) {
        const Level& l = levels_[face * levelCount_ + level];
        if (target_ == GL_TEXTURE_3D)
            glTexSubImage3D(target_, GLint(level), 0, 0, 0, GLsizei(l.width), GLsizei(l.height),
                            GLsizei(l.depth), gl_.format, gl_.type, data);
        else
            glTexSubImage2D(FaceTarget(face), GLint(level), 0, 0, GLsizei(l.width), GLsizei(l.height),
                            gl_.format, gl_.type, data);
    }

    const GlDevice& device_;
    uint32_t generation_ = 0; // the context the GL texture belongs to
    GLenum target_;
    Format format_;
    TextureFormat gl_;
    uint32_t faces_;
    uint32_t levelCount_;
    bool renderTarget_;
    std::vector<Level> levels_;
    // Guards the levels' locked and dirty marks, which lock calls on other threads may change
    // while Sync scans them.
    std::mutex mutex_;
    // Says that some level may be dirty. It is read without the mutex, so it is only a hint; the
    // marks on the levels decide.
    std::atomic<bool> pending_{true};
    GLuint name_ = 0;
};

// Every texture shape reaches its store through this.
class GlTextureAccess {
public:
    virtual TextureStore& Store() = 0;
    // The kind a fragment stage samples it as: 1 2D, 2 cube, 3 volume.
    virtual int32_t Kind() const = 0;

protected:
    // Protected and not virtual, since nothing is deleted through this type: textures die through
    // Object.
    ~GlTextureAccess() = default;
};

// A surface: the device's back buffer or depth surface, a render target or
// depth surface of its own (a renderbuffer), a texture level drawn to or
// locked through its texture, or plain memory for read-back.
class GlSurface final : public Object<ISurface> {
public:
    enum class Kind { BackBuffer, Renderbuffer, TextureLevel, Memory };

    GlSurface(GlDevice& device, Kind kind, Pool pool, Format format, uint32_t width, uint32_t height,
              bool ownedByDevice = false)
        : Object<ISurface>(device, pool, ownedByDevice), kind_(kind), format_(format), width_(width),
          height_(height) {
        // Memory surfaces get their bytes at once. A renderbuffer gets a memory copy only through
        // MakeLockable, and the other kinds never have one of their own.
        if (kind_ == Kind::Memory) {
            pitch_ = RowPitch(format, width);
            bytes_.assign(size_t(pitch_) * height, 0);
        }
    }
    // A level (or cube face) of a texture, which it keeps alive.
    GlSurface(GlDevice& device, IBaseTexture* texture, TextureStore& store, uint32_t face, uint32_t level)
        : Object<ISurface>(device, texture->GetPool()), kind_(Kind::TextureLevel),
          format_(store.TexelFormat()), width_(store.LevelOf(face, level).width),
          height_(store.LevelOf(face, level).height), texture_(texture), store_(&store), face_(face),
          level_(level) {
        // Held until the destructor gives it back. store_ points into the texture, so the texture
        // must outlive this surface even when the caller has released it.
        texture_->AddRef();
    }
    ~GlSurface() override {
        // The device is told first, while the GL name still exists, so that a bound target is
        // replaced before its image is deleted.
        device_.SurfaceGone(this);
        // Names of the back buffer and the automatic depth surface belong to the device, which
        // deletes them itself. A lockable target is a texture and any other a renderbuffer; the
        // two have separate name spaces, so the wrong call would hit a stranger.
        if (kind_ == Kind::Renderbuffer && name_ != 0 && !ownedByDevice_) {
            if (lockable_)
                glDeleteTextures(1, &name_);
            else
                glDeleteRenderbuffers(1, &name_);
        }
        if (texture_) texture_->Release();
    }

    ResourceType Type() const override { return ResourceType::Surface; }
    Result GetDesc(LevelDesc* out) const override {
        if (!out) return kInvalidCall;
        *out = LevelDesc{format_, width_, height_, 1};
        return kOk;
    }
    // A texture level locks in its store, a memory surface hands out its own bytes, and a lockable
    // target is first read back from GL. Back buffers, plain renderbuffers and a second lock are
    // refused.
    Result LockRect(LockedRect* out, uint32_t flags) override {
        Check("LockRect", kind_ == Kind::TextureLevel);
        if (!out) return kInvalidCall;
        if (kind_ == Kind::TextureLevel) {
            uint32_t pitch = 0;
            const Result r = store_->Lock(face_, level_, &out->bits, &pitch, nullptr);
            if (r == kOk) out->pitch = int32_t(pitch);
            return r;
        }
        if (locked_ || (kind_ != Kind::Memory && !lockable_)) return kInvalidCall;
        if (lockable_) {
            // What GL drew, top row first like every target.
            if (!device_.BindForRead(this)) return kInvalidCall;
            GLenum layout, type;
            PixelTransfer(format_, &layout, &type);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            // This waits until GL has finished the drawing queued for the target, so each lock of
            // a target costs a stall, whatever its flags.
            glReadPixels(0, 0, GLsizei(width_), GLsizei(height_), layout, type, bytes_.data());
            // BindForRead left the read binding on another framebuffer. Binding GL_FRAMEBUFFER
            // sets the read and draw sides together, which puts both back.
            glBindFramebuffer(GL_FRAMEBUFFER, device_.DrawFramebuffer());
        }
        locked_ = true;
        lockFlags_ = flags;
        out->bits = bytes_.data();
        out->pitch = int32_t(pitch_);
        return kOk;
    }
    Result UnlockRect() override {
        Check("UnlockRect", kind_ == Kind::TextureLevel);
        if (kind_ == Kind::TextureLevel) return store_->Unlock(face_, level_);
        if (!locked_) return kInvalidCall;
        locked_ = false;
        if (lockable_ && !(lockFlags_ & kLockReadOnly)) {
            // The bytes, changed or not, become the target's texels again.
            GLenum layout, type;
            PixelTransfer(format_, &layout, &type);
            glActiveTexture(GL_TEXTURE0 + kScratchUnit);
            glBindTexture(GL_TEXTURE_2D, name_);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width_), GLsizei(height_), layout, type,
                            bytes_.data());
        }
        return kOk;
    }

    Kind SurfaceKind() const { return kind_; }
    Format SurfaceFormat() const { return format_; }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    bool IsDepth() const { return format_ == Format::D24S8 || format_ == Format::D16; }
    // Something GL draws into (a texture level only of a render-target texture).
    bool Drawable() const {
        return kind_ == Kind::BackBuffer || kind_ == Kind::Renderbuffer ||
               (kind_ == Kind::TextureLevel && store_->RenderTarget());
    }
    std::vector<uint8_t>& Memory() { return bytes_; }
    uint32_t Pitch() const { return pitch_; }
    bool Locked() const { return locked_; }
    // Returned by reference so that creation can hand its address to the glGen calls, and the
    // device can replace the name when the back buffer is made again.
    uint32_t& Name() { return name_; }
    void SetSize(uint32_t width, uint32_t height) {
        width_ = width;
        height_ = height;
    }
    void SetFormat(Format format) { format_ = format; }
    // Samples per pixel; 0 and 1 both mean one.
    uint32_t Samples() const { return samples_ > 1 ? samples_ : 1; }
    void SetSamples(uint32_t samples) { samples_ = samples; }
    // A render target kept as a texture (name_), with a memory copy that
    // locks hand out.
    void MakeLockable() {
        // Has to run before name_ is filled, because lockable_ decides whether that name is
        // attached, and in the end deleted, as a texture or as a renderbuffer.
        lockable_ = true;
        pitch_ = RowPitch(format_, width_);
        bytes_.assign(size_t(pitch_) * height_, 0);
    }

    // Attaches the surface to `framebuffer` (a framebuffer binding point) as
    // its colour or depth image; texture unit `scratchUnit` may be used.
    void Attach(GLenum framebuffer, uint32_t scratchUnit) {
        // Only D24S8 goes to the combined point. D16 has no stencil part, and a framebuffer with
        // it on the stencil point would be incomplete.
        const GLenum point = !IsDepth()                 ? GL_COLOR_ATTACHMENT0
                             : format_ == Format::D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT
                                                        : GL_DEPTH_ATTACHMENT;
        if (kind_ == Kind::TextureLevel) {
            glActiveTexture(GL_TEXTURE0 + scratchUnit);
            // Sync makes the GL texture if this level was never used before, so it has to run
            // before there is a name to attach.
            const GLuint name = store_->Sync();
            glFramebufferTexture2D(framebuffer, point, store_->FaceTarget(face_), name, GLint(level_));
        } else if ((kind_ == Kind::BackBuffer && samples_ <= 1) || lockable_) {
            // The back buffer is a texture only without multisampling. With it, name_ is the
            // multisampled renderbuffer and takes the branch below.
            glFramebufferTexture2D(framebuffer, point, GL_TEXTURE_2D, name_, 0);
        } else {
            glFramebufferRenderbuffer(framebuffer, point, GL_RENDERBUFFER, name_);
        }
    }

private:
    Kind kind_;
    Format format_;
    uint32_t width_, height_;
    // A texture name for a lockable target or a single-sampled back buffer, otherwise a
    // renderbuffer name. It stays 0 for memory surfaces and for texture levels, whose name is in
    // the store.
    GLuint name_ = 0;
    IBaseTexture* texture_ = nullptr;
    TextureStore* store_ = nullptr;
    uint32_t face_ = 0, level_ = 0;
    std::vector<uint8_t> bytes_;
    uint32_t pitch_ = 0;
    bool locked_ = false;
    bool lockable_ = false;
    uint32_t lockFlags_ = 0;
    uint32_t samples_ = 0;
};

// Null comes back for a null argument and for a surface of some other implementation, so callers
// can test both at once.
GlSurface* SurfaceOf(ISurface* surface) {
    return dynamic_cast<GlSurface*>(surface);
}

// One class serves all three shapes. The lock and surface methods below take a virtual method's
// place only in the shape whose interface declares that signature, which is why they cannot be
// marked override.
template <class Interface, ResourceType kType, int32_t kKind>
class Texture final : public Object<Interface>, public GlTextureAccess {
public:
    Texture(GlDevice& device, Pool pool, GLenum target, Format format, const TextureFormat& gl,
            uint32_t faces, uint32_t w, uint32_t h, uint32_t d, uint32_t levels, bool renderTarget = false)
        : Object<Interface>(device, pool),
          store_(device, target, format, gl, faces, w, h, d, levels, renderTarget) {}
    ~Texture() {
        // Runs before the store gives up its GL name. The cast matters: ForgetBinding compares
        // plain addresses, and in a class with two bases the address depends on the type it is
        // seen as, so it must be the type SetTexture stored.
        this->device_.ForgetBinding(static_cast<IBaseTexture*>(this));
        store_.Drop(this->device_);
    }
    ResourceType Type() const override { return kType; }
    uint32_t LevelCount() const override { return store_.LevelCount(); }
    Result GetLevelDesc(uint32_t level, LevelDesc* out) const override { return store_.Desc(level, out); }
    TextureStore& Store() override { return store_; }
    int32_t Kind() const override { return kKind; }

    // ITexture
    Result LockRect(uint32_t level, LockedRect* out, uint32_t) {
        this->Check("LockRect", true);
        if (!out) return kInvalidCall;
        uint32_t pitch = 0;
        const Result r = store_.Lock(0, level, &out->bits, &pitch, nullptr);
        if (r == kOk) out->pitch = int32_t(pitch);
        return r;
    }
    Result UnlockRect(uint32_t level) {
        this->Check("UnlockRect", true);
        return store_.Unlock(0, level);
    }
    // Each call makes a new surface with a count of its own that holds a reference to this
    // texture. Two surfaces of one level share the store's lock mark, so locking one blocks the
    // other.
    Result GetSurfaceLevel(uint32_t level, ISurface** out) {
        this->Check("GetSurfaceLevel", true);
        if (!out || level >= store_.LevelCount()) return kInvalidCall;
        *out = new GlSurface(this->device_, this, store_, 0, level);
        return kOk;
    }
    // ICubeTexture
    Result GetCubeMapSurface(CubeFace face, uint32_t level, ISurface** out) {
        this->Check("GetCubeMapSurface", true);
        if (!out || uint32_t(face) >= store_.Faces() || level >= store_.LevelCount()) return kInvalidCall;
        *out = new GlSurface(this->device_, this, store_, uint32_t(face), level);
        return kOk;
    }
    Result LockRect(CubeFace face, uint32_t level, LockedRect* out, uint32_t) {
        this->Check("LockRect", true);
        if (!out) return kInvalidCall;
        uint32_t pitch = 0;
        const Result r = store_.Lock(uint32_t(face), level, &out->bits, &pitch, nullptr);
        if (r == kOk) out->pitch = int32_t(pitch);
        return r;
    }
    Result UnlockRect(CubeFace face, uint32_t level) {
        this->Check("UnlockRect", true);
        return store_.Unlock(uint32_t(face), level);
    }
    // IVolumeTexture
    Result LockBox(uint32_t level, LockedBox* out, uint32_t) {
        this->Check("LockBox", true);
        if (!out) return kInvalidCall;
        uint32_t pitch = 0, slice = 0;
        const Result r = store_.Lock(0, level, &out->bits, &pitch, &slice);
        if (r == kOk) {
            out->rowPitch = int32_t(pitch);
            out->slicePitch = int32_t(slice);
        }
        return r;
    }
    Result UnlockBox(uint32_t level) {
        this->Check("UnlockBox", true);
        return store_.Unlock(0, level);
    }

private:
    TextureStore store_;
};

using Texture2D = Texture<ITexture, ResourceType::Texture, 1>;
using CubeTexture = Texture<ICubeTexture, ResourceType::CubeTexture, 2>;
using VolumeTexture = Texture<IVolumeTexture, ResourceType::VolumeTexture, 3>;

// Casts across from the interface to the side base, which takes the run-time type. Null means that
// the texture is not one of the shapes above.
GlTextureAccess* AccessOf(IBaseTexture* texture) {
    return dynamic_cast<GlTextureAccess*>(texture);
}

// Buffers keep their bytes in memory; what a lock covered is sent at unlock,
// and again before each draw while the lock lasts.
class BufferStore {
public:
    // The GL buffer is made at once through Name, so construction needs the owning thread with its
    // context current and, for an index buffer, the vertex array that is to hold the binding.
    BufferStore(const GlDevice& device, GLenum target, uint32_t length, bool dynamic)
        : device_(device), bytes_(length, 0), dynamic_(dynamic) {
        Name(target);
    }
    Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
        if (!out || locked_ || offset > bytes_.size()) return kInvalidCall;
        // Size 0 means everything from the offset on. The test below subtracts instead of adding,
        // so it cannot wrap: with 100 bytes, offset 90 and size 20, 20 > 10 is refused. An offset
        // equal to the length gives an empty lock, which Send skips.
        if (size == 0) size = uint32_t(bytes_.size()) - offset;
        if (size > bytes_.size() - offset) return kInvalidCall;
        locked_ = true;
        lockOffset_ = offset;
        lockSize_ = size;
        discard_ = (flags & kLockDiscard) != 0;
        *out = bytes_.data() + offset;
        return kOk;
    }
    // The whole locked range is sent, whether the caller wrote to it or not, and with no regard to
    // a read-only flag.
    Result Unlock(GLenum target) {
        if (!locked_) return kInvalidCall;
        Send(target);
        locked_ = false;
        return kOk;
    }
    // Before a draw: a buffer still locked sends the locked range again.
    void Sync(GLenum target) {
        if (locked_) Send(target);
    }
    // The GL buffer, bound to `target`; after a context reset it is made
    // again from the memory copy.
    GLuint Name(GLenum target) {
        // Callers count on the binding as much as on the name: whichever path runs, the buffer is
        // bound to the target on return.
        if (name_ == 0 || generation_ != device_.ContextGeneration()) {
            generation_ = device_.ContextGeneration();
            glGenBuffers(1, &name_);
            glBindBuffer(target, name_);
            glBufferData(target, GLsizeiptr(bytes_.size()), bytes_.data(),
                         dynamic_ ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
            // The whole copy has just gone out into a new store, so a discard still waiting has
            // nothing left to do.
            discard_ = false;
            return name_;
        }
        glBindBuffer(target, name_);
        return name_;
    }
    uint32_t Length() const { return uint32_t(bytes_.size()); }
    const uint8_t* Bytes() const { return bytes_.data(); }
    void Drop(GlDevice& device) {
        if (name_ != 0 && generation_ == device.ContextGeneration()) device.DeleteBufferLater(name_);
        name_ = 0;
    }

private:
    void Send(GLenum target) {
        const uint32_t generation = generation_;
        Name(target);
        if (generation != generation_) return; // made whole from the copy just now
        if (discard_) {
            // A discard gives the driver a fresh store: send the whole copy.
            glBufferData(target, GLsizeiptr(bytes_.size()), bytes_.data(),
                         dynamic_ ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
            // Cleared after one use, so that later sends during the same lock replace only the
            // locked range and do not upload the whole buffer again.
            discard_ = false;
        } else if (lockSize_ != 0) {
            glBufferSubData(target, lockOffset_, lockSize_, bytes_.data() + lockOffset_);
        }
    }

    const GlDevice& device_;
    std::vector<uint8_t> bytes_;
    GLuint name_ = 0;
    uint32_t generation_ = 0;
    bool dynamic_ = false;
    bool locked_ = false;
    bool discard_ = false;
    uint32_t lockOffset_ = 0, lockSize_ = 0;
};

template <class Interface, ResourceType kType, GLenum kTarget> class Buffer final : public Object<Interface> {
public:
    Buffer(GlDevice& device, Pool pool, uint32_t length, bool dynamic)
        : Object<Interface>(device, pool), store_(device, kTarget, length, dynamic) {}
    ~Buffer() {
        // The device's bindings hold no references, since SetStreamSource and SetIndices just
        // store the pointer. A dying buffer therefore has to be taken out of them here.
        this->device_.ForgetBinding(static_cast<Interface*>(this));
        store_.Drop(this->device_);
    }
    ResourceType Type() const override { return kType; }
    uint32_t Length() const override { return store_.Length(); }
    Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) override {
        this->Check("Lock");
        return store_.Lock(offset, size, out, flags);
    }
    Result Unlock() override {
        this->Check("Unlock");
        return store_.Unlock(kTarget);
    }
    BufferStore& Store() { return store_; }

private:
    BufferStore store_;
};

using VertexBuffer = Buffer<IVertexBuffer, ResourceType::VertexBuffer, GL_ARRAY_BUFFER>;
using IndexBuffer = Buffer<IIndexBuffer, ResourceType::IndexBuffer, GL_ELEMENT_ARRAY_BUFFER>;

// An event query has no GL object: it counts as finished once its end was issued, and it reads 1.
// An occlusion query wraps a GL_SAMPLES_PASSED query and reads the number of samples, and GL lets
// only one of these run at a time.
class Query final : public Object<IQuery> {
public:
    Query(GlDevice& device, QueryType type) : Object<IQuery>(device, Pool::Default), type_(type) {
        if (type_ == QueryType::Occlusion) glGenQueries(1, &name_);
    }
    ~Query() {
        if (name_ != 0) glDeleteQueries(1, &name_);
    }
    ResourceType Type() const override { return ResourceType::Surface; }
    QueryType GetQueryType() const override { return type_; }
    Result Issue(uint32_t flags) override {
        Check("Issue");
        if (type_ == QueryType::Occlusion) {
            // A second begin and an end without a begin are passed over quietly, because GL would
            // raise an error for either. One call may carry both flags.
            if ((flags & kIssueBegin) && !active_) {
                glBeginQuery(GL_SAMPLES_PASSED, name_);
                active_ = true;
            }
            if ((flags & kIssueEnd) && active_) {
                glEndQuery(GL_SAMPLES_PASSED);
                active_ = false;
                issued_ = true;
            }
        } else if (flags & kIssueEnd) {
            issued_ = true;
        }
        return kOk;
    }
    Result GetData(void* data, uint32_t size, uint32_t) override {
        Check("GetData");
        // Before the first end there is no result, and asking GL about a name that was never begun
        // would be an error.
        if (!issued_) return kNotReady;
        uint32_t value = 1;
        if (type_ == QueryType::Occlusion) {
            GLuint available = 0;
            // Availability is asked for first, because fetching the result straight away would
            // block until the GPU had got that far.
            glGetQueryObjectuiv(name_, GL_QUERY_RESULT_AVAILABLE, &available);
            if (!available) return kNotReady;
            glGetQueryObjectuiv(name_, GL_QUERY_RESULT, &value);
        }
        // Success is reported even when there is no room for the value, so a caller may pass null
        // just to poll.
        if (data && size >= 4) std::memcpy(data, &value, 4);
        return kOk;
    }

private:
    QueryType type_;
    GLuint name_ = 0;
    bool active_ = false;
    bool issued_ = false;
};

// A declaration keeps its elements with their GL formats and locations.
class VertexDeclaration final : public IVertexDeclaration {
public:
    // A negative location marks an element no vertex program input takes. The layout and the
    // bounds check both skip it.
    struct Element {
        VertexElement e;
        AttributeFormat format;
        int32_t location;
    };
    // count leaves out the end marker, so the array must hold one element more. That one is copied
    // too, and GetDeclaration gives it back.
    VertexDeclaration(GlDevice& device, const VertexElement* elements, uint32_t count)
        : device_(device), raw_(elements, elements + count + 1) {
        for (uint32_t i = 0; i < count; ++i) {
            Element element{elements[i], {}, AttributeLocation(elements[i].usage, elements[i].usageIndex)};
            LookupAttributeFormat(elements[i].type, &element.format);
            elements_.push_back(element);
        }
        device_.AddRef();
    }
    // A plain integer, unlike the count in Object, so references have to be taken and given back
    // on one thread.
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        if (--refs_ != 0) return refs_;
        // As in Object::Destroy, the reference is copied before the delete and the device is
        // released last.
        GlDevice& device = device_;
        device.ForgetBinding(this);
        delete this;
        device.Release();
        return 0;
    }
    // With a null out only the count is given, end marker included, so a caller can size its array
    // first and call again.
    Result GetDeclaration(VertexElement* out, uint32_t* count) const override {
        if (!count) return kInvalidCall;
        if (out) std::copy(raw_.begin(), raw_.end(), out);
        *count = uint32_t(raw_.size());
        return kOk;
    }
    const std::vector<Element>& Elements() const { return elements_; }

private:
    GlDevice& device_;
    std::vector<VertexElement> raw_;
    std::vector<Element> elements_;
    uint32_t refs_ = 1;
};

} // namespace

// --- system ---

GlSystem::GlSystem() = default;

GlSystem::~GlSystem() {
    // Balances the video start made by LoadModes or SampleCounts; when neither succeeded in
    // starting it, there is nothing to stop.
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

uint32_t GlSystem::AddRef() {
    return ++refs_;
}

uint32_t GlSystem::Release() {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

uint32_t GlSystem::GetAdapterCount() {
    return 1;
}

Result GlSystem::GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) {
    if (adapter != 0 || !out) return kInvalidCall;
    *out = AdapterIdentifier{};
    std::snprintf(out->description, sizeof out->description, "OpenGL 3.3 device");
    // The PCI ids of the first display card, where the kernel shows them.
    out->vendorId =
        uint32_t(std::strtoul(ReadSmallFile("/sys/class/drm/card0/device/vendor").c_str(), nullptr, 16));
    // Base 16 also accepts a leading 0x. Where the file cannot be read the id comes out as 0.
    out->deviceId =
        uint32_t(std::strtoul(ReadSmallFile("/sys/class/drm/card0/device/device").c_str(), nullptr, 16));
    return kOk;
}

Result GlSystem::GetDeviceCaps(uint32_t adapter, DeviceType, Caps* out) {
    if (adapter != 0 || !out) return kInvalidCall;
    // A running device has asked its driver for the real limits. The fixed set below answers only
    // until there is one.
    if (device_ != nullptr) return device_->GetDeviceCaps(out);
    // Before a context exists: what every 3.3 driver of this class offers.
    Caps caps;
    caps.caps3 = kCaps3AlphaFullscreenFlipOrDiscard;
    caps.primitiveMiscCaps = kPrimMiscSeparateAlphaBlend;
    caps.textureFilterCaps = kFilterCapsMipLinear;
    caps.stretchRectFilterCaps = kFilterCapsMagPoint | kFilterCapsMagLinear;
    caps.maxTextureWidth = caps.maxTextureHeight = 4096;
    caps.maxAnisotropy = 1;
    *out = caps;
    return kOk;
}

// Starts SDL video when it is first needed and keeps it running. modesLoaded_ is set only once
// video runs, so a failed start is tried again at the next call, while a good list is built just
// once.
void GlSystem::LoadModes() {
    if (modesLoaded_) return;
    if (!video_) {
        sys::QuietLibraryOutput quiet;
        video_ = platform::window::StartSdlVideo() == 0;
    }
    if (!video_) return;
    modesLoaded_ = true;
    std::vector<DisplayMode> screen;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0) continue;
        // SDL gives 0 for a refresh rate it does not know; such a mode is offered as 60.
        DisplayMode m{uint32_t(mode.w), uint32_t(mode.h),
                      mode.refresh_rate > 0 ? uint32_t(mode.refresh_rate) : 60, Format::X8R8G8B8};
        // SDL may list one size several times with different pixel formats. All are entered as
        // X8R8G8B8, which makes those entries equal, and the first one is kept.
        const bool seen = std::any_of(screen.begin(), screen.end(), [&](const DisplayMode& d) {
            return d.width == m.width && d.height == m.height && d.refreshRate == m.refreshRate;
        });
        if (!seen) screen.push_back(m);
    }
    modes_ = OfferedModes(screen);
}

uint32_t GlSystem::GetAdapterModeCount(uint32_t adapter, Format format) {
    if (adapter != 0 || format != Format::X8R8G8B8) return 0;
    LoadModes();
    return uint32_t(modes_.size());
}

Result GlSystem::EnumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* out) {
    // The count call loads the modes and answers 0 for another adapter or format, so comparing the
    // index with it refuses those cases too and keeps the access below in range.
    if (index >= GetAdapterModeCount(adapter, format) || !out) return kInvalidCall;
    *out = modes_[index];
    return kOk;
}

Result GlSystem::CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat,
                                 Format backBufferFormat, bool) {
    if (adapter != 0) return kInvalidCall;
    if (type != DeviceType::Hal) return kNotAvailable;
    // The screen side has to be X8R8G8B8. The back buffer may ask for alpha or not, as GL stores
    // both in the same way.
    return displayFormat == Format::X8R8G8B8 &&
                   (backBufferFormat == Format::X8R8G8B8 || backBufferFormat == Format::A8R8G8B8)
               ? kOk
               : kNotAvailable;
}

Result GlSystem::CheckDeviceFormat(uint32_t adapter, DeviceType, Format, uint32_t usage, ResourceType,
                                   Format format) {
    if (adapter != 0) return kInvalidCall;
    TextureFormat gl;
    // The lookup settles whether the format can be a texture at all; the usage bits then narrow
    // that down.
    if (!LookupTextureFormat(format, &gl)) return kNotAvailable;
    if ((usage & kUsageRenderTarget) &&
        (gl.compressed || gl.depth || format == Format::L8 || format == Format::P8))
        return kNotAvailable;
    if ((usage & kUsageDepthStencil) && !gl.depth) return kNotAvailable;
    return kOk;
}

Result GlSystem::CheckDepthStencilMatch(uint32_t adapter, DeviceType, Format, Format, Format depthFormat) {
    if (adapter != 0) return kInvalidCall;
    return depthFormat == Format::D24S8 || depthFormat == Format::D16 ? kOk : kNotAvailable;
}

Result GlSystem::CheckDeviceMultiSampleType(uint32_t adapter, DeviceType, Format format, bool,
                                            MultiSampleType multiSample, uint32_t* qualityLevels) {
    if (adapter != 0) return kInvalidCall;
    if (multiSample == MultiSampleType::None) {
        if (qualityLevels) *qualityLevels = 1;
        return kOk;
    }
    // Sample counts are offered as quality levels of the one type NonMaskable. With counts of 2, 4
    // and 8 there are three levels, and SamplesFor turns quality 2 into 8 samples.
    if (multiSample != MultiSampleType::NonMaskable || RenderbufferFormat(format) == 0) return kNotAvailable;
    const std::vector<uint32_t>& counts = SampleCounts();
    if (counts.empty()) return kNotAvailable;
    if (qualityLevels) *qualityLevels = uint32_t(counts.size());
    return kOk;
}

// Works the counts out once and keeps them. When video, the hidden window or its context cannot be
// had, the empty list is returned without setting samplesLoaded_, so a later call tries again.
const std::vector<uint32_t>& GlSystem::SampleCounts() {
    if (samplesLoaded_) return sampleCounts_;
    // No context yet: a hidden window lends one for the question.
    if (!video_) {
        sys::QuietLibraryOutput quiet;
        video_ = platform::window::StartSdlVideo() == 0;
    }
    if (!video_) return sampleCounts_;
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (probe == nullptr) return sampleCounts_;
    // The thread's current context (another system's device) is current
    // again afterwards.
    SDL_Window* currentWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext currentContext = SDL_GL_GetCurrentContext();
    bool robust = false;
    void* context = CreateContext(probe, &robust);
    if (context != nullptr) {
        LoadSampleCounts();
        SDL_GL_MakeCurrent(probe, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
    }
    SDL_DestroyWindow(probe);
    if (currentContext != nullptr) SDL_GL_MakeCurrent(currentWindow, currentContext);
    return sampleCounts_;
}

void GlSystem::LoadSampleCounts() {
    samplesLoaded_ = true;
    sampleCounts_.clear();
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    using Query = void(APIENTRYP)(GLenum, GLenum, GLenum, GLsizei, GLint*);
    // With the extension the driver lists its counts for each format. Without it, powers of two up
    // to GL_MAX_SAMPLES are assumed, so a limit of 8 gives 2, 4 and 8.
    auto query = SDL_GL_ExtensionSupported("GL_ARB_internalformat_query")
                     ? reinterpret_cast<Query>(SDL_GL_GetProcAddress("glGetInternalformativ"))
                     : nullptr;
    // The counts both the colour and the depth format take.
    const auto counts = [&](GLenum format) {
        std::vector<uint32_t> out;
        if (query != nullptr) {
            GLint n = 0;
            query(GL_RENDERBUFFER, format, GL_NUM_SAMPLE_COUNTS, 1, &n);
            // The clamp bounds the array whatever number the driver reports; 0 leaves it empty and
            // skips the second query.
            std::vector<GLint> values(size_t(std::clamp(n, 0, 32)));
            if (!values.empty())
                query(GL_RENDERBUFFER, format, GL_SAMPLES, GLsizei(values.size()), values.data());
            // A count of 1 is dropped, because drawing without multisampling is asked for by the
            // type None.
            for (GLint v : values)
                if (v > 1 && v <= most) out.push_back(uint32_t(v));
        } else {
            for (GLint v = 2; v <= most && v <= 32; v *= 2)
                out.push_back(uint32_t(v));
        }
        // GL reports the counts from the highest down, while set_intersection needs both lists
        // ascending. The order also makes a higher quality mean more samples.
        std::sort(out.begin(), out.end());
        return out;
    };
    // The back buffer pairs these two formats at one sample count, so a count that only one of
    // them takes is of no use.
    const std::vector<uint32_t> colour = counts(GL_RGBA8), depth = counts(GL_DEPTH24_STENCIL8);
    std::set_intersection(colour.begin(), colour.end(), depth.begin(), depth.end(),
                          std::back_inserter(sampleCounts_));
    ClearGlErrors();
}

void* GlSystem::CreateContext(SDL_Window* window, bool* robust) {
    // SDL keeps these attributes for the whole program and reads them when a context is created.
    // They must therefore be set before the create call, and the two reset ones are put back below
    // for the second try and for later contexts.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Reset notification first (the driver then reports a reset instead of
    // leaving the context silently dead), a plain context where it is not
    // offered.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
    // The driver's loader may talk while it looks for a driver.
    sys::QuietLibraryOutput quiet;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    *robust = context != nullptr;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
    if (context == nullptr) context = SDL_GL_CreateContext(window);
    if (context != nullptr && *robust) {
        // A driver may grant the context without the strategy that was asked for, so it is
        // queried. Only with the strategy in force and the extension present does polling for a
        // reset make sense.
        GLint strategy = 0;
        glGetIntegerv(GL_RESET_NOTIFICATION_STRATEGY, &strategy);
        *robust = strategy == GL_LOSE_CONTEXT_ON_RESET && SDL_GL_ExtensionSupported("GL_ARB_robustness");
        // A driver that does not know the query raises an error and leaves strategy at 0. The
        // error is dropped so that no later check takes it for its own.
        ClearGlErrors();
    }
    return context;
}

Result GlSystem::CreateDevice(uint32_t adapter, DeviceType type, void* window, uint32_t,
                              PresentParameters* parameters, IGfxDevice** out) {
    if (adapter != 0 || !parameters || !out || !window) return kInvalidCall;
    // One device per system at a time. The constructor of GlDevice fills device_ and its
    // destructor empties it, so another can be made afterwards.
    if (type != DeviceType::Hal || device_ != nullptr) return kNotAvailable;
    auto* sdlWindow = static_cast<SDL_Window*>(window);
    bool robust = false;
    void* context = CreateContext(sdlWindow, &robust);
    if (context == nullptr) return kNotAvailable;
    // The new context is current, so it can answer for the sample counts. Start needs them, and
    // SampleCounts would otherwise open a hidden window for the question.
    if (!samplesLoaded_) LoadSampleCounts();
    auto* device = new GlDevice(*this, sdlWindow, context, robust, *parameters);
    if (!device->Start()) {
        // Drops the only reference. The destructor deletes the context and clears the system's
        // pointer, so nothing more has to be undone here.
        device->Release();
        return kNotAvailable;
    }
    *out = device;
    return kOk;
}

void GlSystem::OnWindowEvent(const SDL_Event& event) {
    if (device_ != nullptr) device_->OnWindowEvent(event);
}

// --- device ---

GlDevice::GlDevice(GlSystem& system, SDL_Window* window, void* context, bool robust,
                   const PresentParameters& parameters)
    : system_(system), window_(window), context_(context), owner_(std::this_thread::get_id()),
      parameters_(parameters), robust_(robust) {
    // The device holds the system, while the system keeps just a plain pointer back, so neither
    // keeps the other alive for good. The thread that runs this constructor becomes the owner, the
    // one CheckThread accepts.
    system_.AddRef();
    system_.device_ = this;
}

GlDevice::~GlDevice() {
    // The context must be current for every deletion below, and it is deleted only after them. The
    // system goes last, since releasing it may end SDL video.
    SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
    // An object waiting in the queue still holds a device reference, so the device cannot get here
    // before it is destroyed. What is left to flush is bare GL names.
    FlushDeletions();
    for (ISurface* own : {backSurface_, autoDepthSurface_})
        if (own) static_cast<GlSurface*>(own)->Destroy();
    for (uint32_t* fbo : {&fbo_, &targetFbo_, &readFbo_, &copyFbo_, &resolveFbo_})
        if (*fbo) glDeleteFramebuffers(1, fbo);
    if (colour_) glDeleteTextures(1, &colour_);
    for (uint32_t* rb : {&depth_, &msColour_, &scratchColour_, &matchDepth_})
        if (*rb) glDeleteRenderbuffers(1, rb);
    if (gammaTexture_) glDeleteTextures(1, &gammaTexture_);
    if (plain_.id) glDeleteProgram(plain_.id);
    for (const auto& entry : programs_)
        if (entry.second.id) glDeleteProgram(entry.second.id);
    if (present_) glDeleteProgram(present_);
    if (presentExact_) glDeleteProgram(presentExact_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (emptyVao_) glDeleteVertexArrays(1, &emptyVao_);
    if (userVbo_) glDeleteBuffers(1, &userVbo_);
    glDeleteSamplers(kSamplerCount, samplers_);
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (system_.device_ == this) system_.device_ = nullptr;
    system_.Release();
}

GlDevice::DrawProgram GlDevice::Describe(uint32_t id) {
    DrawProgram p;
    p.id = id;
    // A uniform the linker dropped gets location -1, which the glUniform calls ignore. Only the
    // two constant arrays need a test at the draw, because an offset is added to their locations.
    p.uVc = glGetUniformLocation(id, "tm_vc");
    p.uPc = glGetUniformLocation(id, "tm_pc");
    p.uHalfPixel = glGetUniformLocation(id, "tm_halfPixel");
    p.uAlphaFunc = glGetUniformLocation(id, "tm_alphaFunc");
    p.uAlphaRef = glGetUniformLocation(id, "tm_alphaRef");
    p.uStageKind = glGetUniformLocation(id, "tm_stageKind");
    p.uStage2D = glGetUniformLocation(id, "tm_stage2D");
    p.uStageCube = glGetUniformLocation(id, "tm_stageCube");
    p.uStage3D = glGetUniformLocation(id, "tm_stage3D");
    p.vcCount = ActiveArraySize(id, "tm_vc[0]");
    p.pcCount = ActiveArraySize(id, "tm_pc[0]");
    return p;
}

// Picks the program for the bound shader pair, the texture kind on each stage and the alpha test,
// and builds it on first use. selected_ remembers the last answer until another shader is set or
// the kinds change. Any failure gives the plain program, so a draw can go ahead.
const GlDevice::DrawProgram& GlDevice::CurrentProgram() {
    // An alpha test that lets everything through (off, or ALWAYS) is left
    // out of the program.
    const bool alphaTest = renderStates_[kRsAlphaTestEnable] != 0 && renderStates_[kRsAlphaFunc] != 8;
    // Two bits a stage hold the texture kind, so a cube map (2) on stage 1 adds 2 << 2 = 8. With
    // the alpha bit beside them, one integer tells all variants of a pair apart.
    const uint32_t kinds = stageKinds_ | (alphaTest ? kAlphaTestOn : 0u);
    if (selected_ != nullptr && kinds == selectedKinds_) return *selected_;
    // Set before the lookup, so that each early return and each failure below leaves a valid
    // choice in the cache.
    selected_ = &plain_;
    selectedKinds_ = kinds;
    if (vertexShader_ == nullptr && pixelShader_ == nullptr) return plain_;
    const ProgramKey key{vertexShader_, pixelShader_, kinds};
    auto it = programs_.find(key);
    if (it == programs_.end()) {
        // A missing half is the plain program's; a name without a program
        // is a failure like one that does not compile. A pair that failed
        // once is not built again for other texture kinds: it was reported
        // once and draws with the plain program from then on.
        const ProgramSource* v = vertexShader_ ? FindProgram(vertexShader_->Name()) : nullptr;
        const ProgramSource* f = pixelShader_ ? FindProgram(pixelShader_->Name()) : nullptr;
        const std::string vertexName = vertexShader_ ? vertexShader_->Name() : "(plain)";
        const std::string pixelName = pixelShader_ ? pixelShader_->Name() : "(plain)";
        const std::pair<const IVertexShader*, const IPixelShader*> pair{vertexShader_, pixelShader_};
        const bool failedBefore = failedPairs_.count(pair) != 0;
        std::string log;
        uint32_t id = 0;
        if (!failedBefore) {
            if ((vertexShader_ && v == nullptr) || (pixelShader_ && f == nullptr)) {
                log = "no program of that name";
            } else {
                const std::string prelude = FragmentPreludeForKinds(kinds);
                id = CompileProgram(kVertexPrelude, v ? v->vertex : kPlainVertex, prelude.c_str(),
                                    f ? f->fragment : kPlainFragment, &log);
            }
        }
        DrawProgram built;
        if (id != 0) {
            built = Describe(id);
        } else if (!failedBefore) {
            failedPairs_.insert(pair);
            std::string line = "program " + vertexName + " / " + pixelName + ": " + log;
            if (!technique_.empty()) line = "technique " + technique_ + ": " + line;
            std::fprintf(stderr, "OpenGL device: %s (drawing with the plain program)\n", line.c_str());
            programFailures_.push_back(std::move(line));
        }
        // A failed build is entered as well, with id 0. The next lookup finds it and falls back at
        // once instead of compiling again.
        it = programs_.emplace(key, built).first;
    }
    if (it->second.id != 0) selected_ = &it->second;
    return *selected_;
}

// Runs once, after construction. Limits come first because MakeBackBuffer checks against them,
// then the context's objects because the back buffer needs resolveFbo_ and BindTargets the other
// framebuffers, and states last because they are written to the samplers. On false the caller
// releases the device, and the destructor clears up what was made.
bool GlDevice::Start() {
    if (!SamplesFor(parameters_.multiSampleType, parameters_.multiSampleQuality, &backSamples_)) return false;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    rendererName_ = renderer ? renderer : "";
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    caps_.caps3 = kCaps3AlphaFullscreenFlipOrDiscard;
    caps_.primitiveMiscCaps = kPrimMiscSeparateAlphaBlend;
    caps_.textureFilterCaps = kFilterCapsMipLinear;
    caps_.stretchRectFilterCaps = kFilterCapsMagPoint | kFilterCapsMagLinear;
    caps_.maxTextureWidth = caps_.maxTextureHeight = uint32_t(std::max(maxSize, 1));
    caps_.maxAnisotropy = 1;
    GLint most = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &most);
    maxRenderbufferSize_ = uint32_t(std::max(most, 1));
    if (SDL_GL_ExtensionSupported("GL_EXT_texture_filter_anisotropic")) {
        GLfloat most = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &most);
        caps_.maxAnisotropy = uint32_t(std::max(1.0f, most));
        caps_.textureFilterCaps |= kFilterCapsMinAnisotropic | kFilterCapsMagAnisotropic;
    }

    // An identity ramp: 257 is 65535 / 255, so level 255 gives 65535 and level 128 gives 32896,
    // and the rounding in SetGammaRamp brings each back to its own level.
    for (int i = 0; i < 256; ++i)
        gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = uint16_t(i * 257);
    if (!MakeContextObjects()) return false;
    if (!MakeBackBuffer(parameters_.backBufferWidth, parameters_.backBufferHeight)) return false;
    ApplyWindowMode();
    ApplyDefaultStates();
    return glGetError() == GL_NO_ERROR;
}

// Makes what belongs to the context but does not depend on the back buffer's size. It runs again
// for each rebuilt context, so a GL name added here must also be set to zero in RebuildContext.
bool GlDevice::MakeContextObjects() {
    std::string log;
    const uint32_t plain =
        CompileProgram(kVertexPrelude, kPlainVertex, kFragmentPrelude, kPlainFragment, &log);
    present_ = CompileProgram(nullptr, kPresentVertex, nullptr, kPresentFragment, &log);
    presentExact_ = CompileProgram(nullptr, kPresentVertex, nullptr, kPresentExactFragment, &log);
    if (plain == 0 || present_ == 0 || presentExact_ == 0) {
        if (plain) glDeleteProgram(plain);
        std::fprintf(stderr, "OpenGL device: built-in program failed: %s\n", log.c_str());
        return false;
    }
    plain_ = Describe(plain);
    for (const uint32_t program : {present_, presentExact_}) {
        // These two uniforms are set once for the program's life: the scene is on unit 0 and the
        // ramp on unit 1, where Present binds them.
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "tm_scene"), 0);
        glUniform1i(glGetUniformLocation(program, "tm_ramp"), 1);
    }
    glUseProgram(0);

    glGenVertexArrays(1, &vao_);
    // A core context draws nothing without a vertex array bound. The present pass feeds no
    // attributes, so it has an empty one of its own and leaves the layout in vao_ alone.
    glGenVertexArrays(1, &emptyVao_);
    glGenBuffers(1, &userVbo_);
    // The new buffer has no store yet. A size of 0 makes DrawPrimitiveUP reserve one at its first
    // draw.
    userVboSize_ = 0;
    glGenSamplers(kSamplerCount, samplers_);
    // A sampler object overrides the filter and wrap settings of whatever texture is on its unit.
    // Present takes the first two off for its pass and puts them back.
    for (uint32_t i = 0; i < kSamplerCount; ++i)
        glBindSampler(i, samplers_[i]);

    glGenTextures(1, &gammaTexture_);
    // The ramp last set is kept in gamma_, so a rebuilt context shows the same one.
    const GammaRamp ramp = gamma_;
    SetGammaRamp(ramp);
    // A window with alpha of its own gets the present's opaque alpha.
    GLint alphaBits = 8;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                          &alphaBits);
    // A driver that cannot answer is taken to have alpha. That costs Present its cheap copy but
    // keeps the picture opaque.
    windowHasAlpha_ = glGetError() != GL_NO_ERROR || alphaBits != 0;

    glGenFramebuffers(1, &targetFbo_);
    glGenFramebuffers(1, &readFbo_);
    glGenFramebuffers(1, &copyFbo_);
    glGenFramebuffers(1, &resolveFbo_);
    // Null without a robust context, and CheckContextReset then has no driver status to ask for.
    resetStatus_ = robust_ ? SDL_GL_GetProcAddress("glGetGraphicsResetStatusARB") : nullptr;
    return true;
}

// Replaces a lost context with a new one on the same window. Reset calls this only after it has
// found the default pool empty, since render targets have no memory copy they could come back
// from.
bool GlDevice::RebuildContext() {
    bool robust = false;
    void* context = GlSystem::CreateContext(window_, &robust);
    // The old context is left alone until a new one stands, so after a failure the caller can try
    // Reset again.
    if (context == nullptr) return false;
    // Every name of the old context died with it: nothing is deleted, all
    // is made again. Managed textures and buffers notice the new generation
    // at their next use.
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    context_ = context;
    SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
    robust_ = robust;
    // Textures and buffers compare this number with the one they were made under, and a difference
    // tells them their GL name is gone.
    ++generation_;
    {
        std::lock_guard lock(deletionsMutex_);
        // The queued names died with the old context. Deleting them now could hit new objects that
        // were given the same numbers.
        deadTextures_.clear();
        deadBuffers_.clear();
    }
    for (uint32_t* name : {&fbo_, &colour_, &depth_, &msColour_, &targetFbo_, &readFbo_, &copyFbo_,
                           &resolveFbo_, &scratchColour_, &matchDepth_, &gammaTexture_, &present_,
                           &presentExact_, &vao_, &emptyVao_, &userVbo_})
        *name = 0;
    // The remembered sizes must go with the buffers. Otherwise BindTargets and BindForRead would
    // find them matching and use new renderbuffers that never got storage.
    scratchWidth_ = scratchHeight_ = 0;
    scratchFormat_ = 0;
    matchWidth_ = matchHeight_ = matchSamples_ = 0;
    std::fill(std::begin(samplers_), std::end(samplers_), 0u);
    plain_ = DrawProgram{};
    // failedPairs_ is kept, so a shader pair that failed once is not compiled again in the new
    // context either.
    programs_.clear();
    // Both may point at an entry of programs_ and must not outlive it.
    bound_ = selected_ = nullptr;
    drawBound_ = false;
    // The surface objects live on. MakeBackBuffer, which Reset calls next, gives them their new
    // names.
    static_cast<GlSurface*>(backSurface_)->Name() = 0;
    static_cast<GlSurface*>(autoDepthSurface_)->Name() = 0;
    return MakeContextObjects();
}

// Puts the device in the lost state when the driver first reports a reset. contextLost_ then ends
// the polling here, so the message appears once; TestCooperativeLevel does the asking from then
// on.
void GlDevice::CheckContextReset() {
    if (contextLost_) return;
    GLenum status = GL_NO_ERROR;
    if (resetStatus_ != nullptr)
        status = reinterpret_cast<PFNGLGETGRAPHICSRESETSTATUSARBPROC>(resetStatus_)();
    if (status == GL_NO_ERROR && !simulatedReset_) return;
    simulatedReset_ = false;
    contextLost_ = true;
    cooperative_ = kDeviceLost;
    std::fprintf(stderr, "OpenGL device: the driver reset the context; it is made again at the next Reset\n");
}

// Makes or resizes the back buffer and binds it as the target. A width or height of 0 takes both
// from the window's drawable size. GL names are reused, and the recorded size and surfaces change
// only after the framebuffer has proved complete.
bool GlDevice::MakeBackBuffer(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        width = uint32_t(std::max(w, 1));
        height = uint32_t(std::max(h, 1));
    }
    if (width > caps_.maxTextureWidth || height > caps_.maxTextureHeight) return false;
    if (fbo_ == 0) glGenFramebuffers(1, &fbo_);
    if (colour_ == 0) glGenTextures(1, &colour_);
    if (depth_ == 0) glGenRenderbuffers(1, &depth_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, colour_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 nullptr);
    // The texture has one level. Without this limit GL's default minifying filter would expect a
    // full mip chain and treat the texture as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    const bool multisampled = backSamples_ > 1;
    ClearGlErrors();
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    // A sample count of 0 makes ordinary storage, so one call serves both cases. Colour and depth
    // must have the same count or the framebuffer is incomplete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, multisampled ? GLsizei(backSamples_) : 0,
                                     GL_DEPTH24_STENCIL8, GLsizei(width), GLsizei(height));
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    if (multisampled) {
        // Drawn multisampled, resolved into colour_ for Present and reads.
        if (msColour_ == 0) glGenRenderbuffers(1, &msColour_);
        glBindRenderbuffer(GL_RENDERBUFFER, msColour_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(backSamples_), GL_RGBA8, GLsizei(width),
                                         GLsizei(height));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColour_);
    } else {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
        // A leftover from an earlier multisampled mode, deleted only once colour_ has taken its
        // place on the framebuffer.
        if (msColour_ != 0) glDeleteRenderbuffers(1, &msColour_);
        msColour_ = 0;
    }
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
    if (glGetError() != GL_NO_ERROR || glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    // resolveFbo_ wraps colour_ with and without multisampling, which lets Present copy from it in
    // both cases.
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    width_ = width;
    height_ = height;
    // The two surfaces are made once and updated in place after that. The size of 0 by 0 is
    // replaced by the setters below.
    if (backSurface_ == nullptr) {
        backSurface_ =
            new GlSurface(*this, GlSurface::Kind::BackBuffer, Pool::Default, Format::A8R8G8B8, 0, 0, true);
        autoDepthSurface_ =
            new GlSurface(*this, GlSurface::Kind::Renderbuffer, Pool::Default, Format::D24S8, 0, 0, true);
    }
    // This is the image that gets drawn to. In the multisampled case colour_ only receives the
    // resolved picture.
    static_cast<GlSurface*>(backSurface_)->Name() = multisampled ? msColour_ : colour_;
    static_cast<GlSurface*>(backSurface_)->SetSamples(backSamples_);
    static_cast<GlSurface*>(autoDepthSurface_)->Name() = depth_;
    static_cast<GlSurface*>(autoDepthSurface_)->SetSamples(backSamples_);
    static_cast<GlSurface*>(backSurface_)->SetSize(width, height);
    static_cast<GlSurface*>(backSurface_)
        ->SetFormat(parameters_.backBufferFormat == Format::X8R8G8B8 ? Format::X8R8G8B8 : Format::A8R8G8B8);
    static_cast<GlSurface*>(autoDepthSurface_)->SetSize(width, height);
    renderTarget_ = backSurface_;
    // Without an automatic depth buffer the pair no longer matches fbo_, which has depth attached,
    // so BindTargets goes through targetFbo_ and leaves depth off.
    depthTarget_ = parameters_.enableAutoDepthStencil ? autoDepthSurface_ : nullptr;
    BindTargets();
    return true;
}

void GlDevice::ApplyWindowMode() {
    // The window keeps its size: Present scales the back buffer to it.
    SDL_SetWindowFullscreen(window_, parameters_.windowed ? 0 : SDL_WINDOW_FULLSCREEN);
    // Only kPresentIntervalOne waits for the screen; any other value swaps at once.
    SDL_GL_SetSwapInterval(parameters_.presentationInterval == kPresentIntervalOne ? 1 : 0);
}

uint32_t GlDevice::AddRef() {
    return ++refs_;
}

uint32_t GlDevice::Release() {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

void GlDevice::CheckThread(const char* call) const {
    // Ending here shows the culprit by name. GL calls on a thread that does not hold the context
    // would fail in ways that surface much later.
    if (!OnOwnerThread()) {
        std::fprintf(stderr, "Graphics device call %s off the render thread\n", call);
        std::abort();
    }
}

void GlDevice::Track(Pool pool, int delta) {
    // A delta of -1 becomes 0xFFFFFFFF, and adding that wraps round to one less. The count is
    // atomic because managed textures can be made on other threads, and the modulo keeps any pool
    // value inside the array.
    live_[uint32_t(pool) % kPoolCount].fetch_add(uint32_t(delta));
}

uint32_t GlDevice::LiveCount(Pool pool) const {
    return live_[uint32_t(pool) % kPoolCount];
}

void GlDevice::DeleteTextureLater(uint32_t name) {
    std::lock_guard lock(deletionsMutex_);
    deadTextures_.push_back(name);
}

void GlDevice::DeleteBufferLater(uint32_t name) {
    std::lock_guard lock(deletionsMutex_);
    deadBuffers_.push_back(name);
}

// Queues a whole object, not just a GL name. Until the flush it lives on with a count of 0 and may
// still be bound, so draws in between stay valid.
void GlDevice::DestroyLater(std::function<void()> destroy) {
    std::lock_guard lock(deletionsMutex_);
    deadObjects_.push_back(std::move(destroy));
}

// The object list is taken out under the lock but run without it: the destructors call
// DeleteTextureLater, which takes the same mutex and would deadlock. The names they hand over are
// then deleted by the second half of the same call.
void GlDevice::FlushDeletions() {
    std::vector<std::function<void()>> objects;
    {
        std::lock_guard lock(deletionsMutex_);
        objects.swap(deadObjects_);
    }
    for (auto& destroy : objects)
        destroy(); // hands their GL names to the lists below
    std::lock_guard lock(deletionsMutex_);
    if (!deadTextures_.empty()) glDeleteTextures(GLsizei(deadTextures_.size()), deadTextures_.data());
    if (!deadBuffers_.empty()) glDeleteBuffers(GLsizei(deadBuffers_.size()), deadBuffers_.data());
    deadTextures_.clear();
    deadBuffers_.clear();
}

void GlDevice::ForgetBinding(const void* object) {
    // A bound object that goes away stops being drawn from (the renderer
    // unbinds first; this keeps a stray release from reading freed memory).
    for (uint32_t stage = 0; stage < kSamplerCount; ++stage)
        if (textures_[stage] == object) {
            textures_[stage] = nullptr;
            // The stage's two kind bits go with the pointer, so that CurrentProgram stops choosing
            // a variant for a texture that is gone.
            stageKinds_ &= ~(3u << (2 * stage));
        }
    for (auto& s : streams_)
        if (s.buffer == object) s.buffer = nullptr;
    if (indices_ == object) indices_ = nullptr;
    if (declaration_ == object) declaration_ = nullptr;
    // The vertex array may still refer to the dead buffer. Laying out again replaces that before
    // the next draw from buffers.
    layoutDirty_ = true;
}

// Only a fullscreen device is lost by being minimised. Coming back leads to kDeviceNotReset and
// not to kOk, so the caller has to go through Reset before it can present again.
void GlDevice::OnWindowEvent(const SDL_Event& event) {
    if (event.type != SDL_WINDOWEVENT || parameters_.windowed) return;
    if (event.window.event == SDL_WINDOWEVENT_MINIMIZED) {
        minimised_ = true;
        cooperative_ = kDeviceLost;
    } else if ((event.window.event == SDL_WINDOWEVENT_RESTORED ||
                event.window.event == SDL_WINDOWEVENT_MAXIMIZED) &&
               minimised_) {
        minimised_ = false;
        if (cooperative_ == kDeviceLost) cooperative_ = kDeviceNotReset;
    }
}

Result GlDevice::TestCooperativeLevel() {
    CheckThread("TestCooperativeLevel");
    CheckContextReset();
    // After a reported reset the device may be reset once the driver has
    // finished its own (the status reads no error again).
    if (cooperative_ == kDeviceLost && contextLost_ && !minimised_) {
        // Without the driver's status call, as after a simulated reset on a plain context, there
        // is nothing to wait for and the device can be reset at once.
        const GLenum status =
            resetStatus_ ? reinterpret_cast<PFNGLGETGRAPHICSRESETSTATUSARBPROC>(resetStatus_)() : GL_NO_ERROR;
        if (status == GL_NO_ERROR) cooperative_ = kDeviceNotReset;
    }
    return cooperative_;
}

// The checks come before any change, so a refused call leaves the device as it was. After them the
// queue is flushed, a lost context rebuilt and the back buffer made, and then bindings and states
// go back to their defaults. If the back buffer cannot be made, the former parameters are put
// back.
Result GlDevice::Reset(PresentParameters* parameters) {
    CheckThread("Reset");
    if (!parameters) return kInvalidCall;
    // TestCooperativeLevel or the restored window has to move the state on to kDeviceNotReset
    // first.
    if (cooperative_ == kDeviceLost) return kDeviceLost;
    // The caller has to release its default-pool resources beforehand. Managed ones may stay,
    // because they can be uploaded again from their memory copies.
    if (LiveCount(Pool::Default) != 0) return kInvalidCall;
    // The back buffer and depth surface handed out must be given back too.
    if (static_cast<GlSurface*>(backSurface_)->References() != 1 ||
        static_cast<GlSurface*>(autoDepthSurface_)->References() != 1)
        return kInvalidCall;
    uint32_t samples = 0;
    if (!SamplesFor(parameters->multiSampleType, parameters->multiSampleQuality, &samples))
        return kInvalidCall;
    FlushDeletions();
    if (contextLost_) {
        if (!RebuildContext()) return kDeviceLost;
        contextLost_ = false;
    }
    // The members are set ahead of the call because MakeBackBuffer reads the format, the depth
    // flag and the sample count from them. The old values are kept for the way back.
    const PresentParameters previous = parameters_;
    const uint32_t previousSamples = backSamples_;
    parameters_ = *parameters;
    backSamples_ = samples;
    if (!MakeBackBuffer(parameters->backBufferWidth, parameters->backBufferHeight)) {
        parameters_ = previous;
        backSamples_ = previousSamples;
        MakeBackBuffer(previous.backBufferWidth, previous.backBufferHeight);
        return kInvalidCall;
    }
    ApplyWindowMode();
    // The bindings hold no references, so clearing the pointers is all it takes.
    for (auto& t : textures_)
        t = nullptr;
    stageKinds_ = 0;
    for (auto& s : streams_)
        s = Stream{};
    indices_ = nullptr;
    declaration_ = nullptr;
    ApplyDefaultStates();
    cooperative_ = kOk;
    return kOk;
}

Result GlDevice::GetDeviceCaps(Caps* out) {
    if (!out) return kInvalidCall;
    *out = caps_;
    return kOk;
}

Result GlDevice::BeginScene() {
    CheckThread("BeginScene");
    if (inScene_) return kInvalidCall;
    inScene_ = true;
    // No draw is being set up at this point, so what was released since the last flush can go.
    FlushDeletions();
    return kOk;
}

Result GlDevice::EndScene() {
    CheckThread("EndScene");
    if (!inScene_) return kInvalidCall;
    inScene_ = false;
    return kOk;
}

// Puts the back buffer into the window and swaps, then restores the GL state the pass disturbed.
// When a picture is wanted, the window is read after it is drawn and before the swap, since its
// content is undefined afterwards. A lost device draws nothing.
Result GlDevice::Present() {
    CheckThread("Present");
    CheckContextReset();
    if (cooperative_ != kOk) return kDeviceLost;
    // A frame asked for in an image file is read from the window.
    std::string readBackPath;
    const bool readBack = TakePresentReadBack(readBackPath);
    const uint32_t every = PresentInterval();
    // With an interval of 4, the presents numbered 0, 4 and 8 are shown. A read-back or a capture
    // shows its own present whatever the number.
    const bool shown = readBack || capturePresents_ || every <= 1 || presents_ % every == 0;
    ++presents_;
    if (!shown) {
        // A present that is not shown still ends a frame, and without the flush the deletion queue
        // would grow.
        FlushDeletions();
        return kOk;
    }
    ++windowPresents_;
    // Comes before the window is bound, because resolving a multisampled back buffer leaves
    // drawFbo_ bound.
    ResolveBackBuffer();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    // A drawable size of 0 would give an empty viewport and an empty picture to read, so each side
    // is at least 1.
    w = std::max(w, 1);
    h = std::max(h, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    // GL is set directly here and renderStates_ keeps the caller's values, which is what lets the
    // end of the function apply them again.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const bool sameSize = uint32_t(w) == width_ && uint32_t(h) == height_;
    // All three have to hold, because a copy does not filter a change of size as the pass does,
    // cannot apply the ramp and cannot make the alpha opaque.
    if (sameSize && rampIsIdentity_ && !windowHasAlpha_) {
        // The picture as it stands, rows turned over (the back buffer's run
        // top first, the window's bottom first): a copy costs a software
        // rasteriser far less than a pass that shades every pixel.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The destination's y runs from h down to 0, which mirrors the rows: source row 0 lands on
        // the window's row h - 1.
        glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0); // a read-back reads the window
    } else {
        // A window the back buffer's size takes each pixel as it is; any
        // other size gets the picture scaled with filtering.
        glUseProgram(sameSize ? presentExact_ : present_);
        // drawBound_ promises PrepareDraw that its program and vertex array are still bound. This
        // pass binds others, so the next draw has to bind its own again.
        drawBound_ = false;
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, colour_);
        // With no sampler object on the unit, the texture's own parameters set just below take
        // effect.
        glBindSampler(0, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, gammaTexture_);
        glBindSampler(1, 0);
        glBindVertexArray(emptyVao_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    if (capturePresents_ || readBack) {
        presented_.assign(size_t(w) * size_t(h), 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, presented_.data());
        // GL returns the bottom row first. Rows 0 and h - 1 change places, then 1 and h - 2, up to
        // the middle, which gives the top-first order WritePpm takes; with an odd height the
        // middle row stays put.
        for (int y = 0; y < h / 2; ++y)
            std::swap_ranges(presented_.begin() + size_t(y) * w, presented_.begin() + size_t(y + 1) * w,
                             presented_.begin() + size_t(h - 1 - y) * w);
        presentedWidth_ = uint32_t(w);
        presentedHeight_ = uint32_t(h);
    }
    if (readBack) {
        std::string why;
        if (WritePpm(readBackPath, presented_.data(), uint32_t(w), uint32_t(h), why))
            AddReadBackReport("wrote " + readBackPath + " (" + std::to_string(w) + " x " + std::to_string(h) +
                              ")");
        else
            AddReadBackReport("cannot write " + readBackPath + ": " + why);
    }
    SDL_GL_SwapWindow(window_);

    // Back to the bound target and state.
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
    ApplyViewport();
    glBindSampler(0, samplers_[0]);
    glBindSampler(1, samplers_[1]);
    // Leaving colour_ on a unit could let a later draw sample the picture it is drawing into.
    // PrepareDraw binds the stages' own textures again at each draw.
    for (uint32_t s = 0; s < 2; ++s) {
        glActiveTexture(GL_TEXTURE0 + s);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Just the states the pass touched. kRsDepthBias stands for both bias states, as
    // ApplyDepthBias reads the two together.
    for (uint32_t s : {uint32_t(kRsZEnable), uint32_t(kRsAlphaBlendEnable), uint32_t(kRsCullMode),
                       uint32_t(kRsColorWriteEnable), uint32_t(kRsDepthBias)})
        ApplyRenderState(s, renderStates_[s]);
    layoutDirty_ = true;
    FlushDeletions();
    return kOk;
}

Result GlDevice::Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
    CheckThread("Clear");
    // Asking for a part the bound depth surface does not have is refused before anything is
    // cleared. Only D24S8 carries stencil.
    if ((flags & (kClearZBuffer | kClearStencil)) && depthTarget_ == nullptr) return kInvalidCall;
    if ((flags & kClearStencil) && static_cast<GlSurface*>(depthTarget_)->SurfaceFormat() != Format::D24S8)
        return kInvalidCall;
    GLbitfield mask = 0;
    if (flags & kClearTarget) {
        float c[4];
        UnpackColour(colour, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        // Write masks hold back clears as well as draws, so they are opened here and set again
        // from renderStates_ at the end.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & kClearZBuffer) {
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        glDepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & kClearStencil) {
        glClearStencil(GLint(stencil));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // Only the viewport is cleared.
    glEnable(GL_SCISSOR_TEST);
    // glClear pays no heed to the viewport, so a scissor box of the same size does the limiting.
    // The test is switched off again at once because draws do not use it.
    glScissor(GLint(viewport_.x), GLint(viewport_.y), GLsizei(viewport_.width), GLsizei(viewport_.height));
    glClear(mask);
    glDisable(GL_SCISSOR_TEST);
    ApplyRenderState(kRsColorWriteEnable, renderStates_[kRsColorWriteEnable]);
    ApplyRenderState(kRsZWriteEnable, renderStates_[kRsZWriteEnable]);
    return kOk;
}

void GlDevice::SetGammaRamp(const GammaRamp& ramp) {
    CheckThread("SetGammaRamp");
    gamma_ = ramp; // kept for a context made again after a reset
    // The window holds 8 bits a channel, so the ramp is kept as the bytes it
    // gives: one texel per input level with the red, green and blue outputs
    // (a byte texture is read far faster than a 16-bit one by a software
    // rasteriser, and the present reads three texels a pixel).
    uint32_t texels[256];
    // Rounds 16 bits to the nearest of 256 levels: 128 gives 65407 / 65535 = 0, 129 gives 65662 /
    // 65535 = 1, and 65535 gives 255. The largest product still fits in 32 bits.
    const auto level = [](uint16_t v) { return (uint32_t(v) * 255u + 32767u) / 65535u; };
    rampIsIdentity_ = true;
    for (int i = 0; i < 256; ++i) {
        const uint32_t r = level(ramp.red[i]), g = level(ramp.green[i]), b = level(ramp.blue[i]);
        // On a little-endian machine the word's bytes lie as blue, green, red, alpha, which is the
        // order the upload below names.
        texels[i] = 0xFF000000u | r << 16 | g << 8 | b;
        // Judged on the 8-bit results. A ramp that is off the identity by less than a rounding
        // step still counts as one and keeps Present's plain copy.
        if (r != uint32_t(i) || g != uint32_t(i) || b != uint32_t(i)) rampIsIdentity_ = false;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gammaTexture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // With nearest filtering each input level reads its own texel and never a blend of two
    // outputs.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

Result GlDevice::CreateQuery(QueryType type, IQuery** out) {
    CheckThread("CreateQuery");
    if (!out || (type != QueryType::Event && type != QueryType::Occlusion)) return kNotAvailable;
    *out = new Query(*this, type);
    return kOk;
}

Result GlDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                               Format format, Pool pool, ITexture** out) {
    // A managed texture may be made on another thread because its constructor makes no GL call.
    // The GL texture comes with the first Sync on the owning thread.
    if (pool != Pool::Managed) CheckThread("CreateTexture");
    TextureFormat gl;
    if (!out || width == 0 || height == 0 || !LookupTextureFormat(format, &gl)) return kInvalidCall;
    if (width > caps_.maxTextureWidth || height > caps_.maxTextureHeight) return kInvalidCall;
    const bool target = (usage & kUsageRenderTarget) != 0;
    // A target keeps no memory copy, so it has to be in the default pool, which the caller empties
    // before a Reset.
    if (target && (pool != Pool::Default || RenderbufferFormat(format) == 0 || gl.depth)) return kInvalidCall;
    const uint32_t most = FullMipLevels(width, height, 1);
    // 0 asks for the full chain and too large a number is cut to it. A 256 by 64 texture has 9
    // levels, so 0 and 12 both give 9.
    if (levels == 0 || levels > most) levels = most;
    *out = new Texture2D(*this, pool, GL_TEXTURE_2D, format, gl, 1, width, height, 1, levels, target);
    return kOk;
}

Result GlDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                   ICubeTexture** out) {
    // Unlike CreateTexture, this insists on the owning thread for the managed pool too.
    CheckThread("CreateCubeTexture");
    TextureFormat gl;
    if (!out || edge == 0 || !LookupTextureFormat(format, &gl) || edge > caps_.maxTextureWidth)
        return kInvalidCall;
    const bool target = (usage & kUsageRenderTarget) != 0;
    if (target && (pool != Pool::Default || RenderbufferFormat(format) == 0 || gl.depth)) return kInvalidCall;
    const uint32_t most = FullMipLevels(edge, edge, 1);
    if (levels == 0 || levels > most) levels = most;
    *out = new CubeTexture(*this, pool, GL_TEXTURE_CUBE_MAP, format, gl, 6, edge, edge, 1, levels, target);
    return kOk;
}

Result GlDevice::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                     uint32_t, Format format, Pool pool, IVolumeTexture** out) {
    CheckThread("CreateVolumeTexture");
    TextureFormat gl;
    if (!out || width == 0 || height == 0 || depth == 0 || !LookupTextureFormat(format, &gl) ||
        gl.compressed || gl.depth)
        return kInvalidCall;
    // 256 is the least a 3.3 driver may offer, and it stands if the query leaves the variable
    // alone.
    GLint most3d = 256;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &most3d);
    if (width > uint32_t(most3d) || height > uint32_t(most3d) || depth > uint32_t(most3d))
        return kInvalidCall;
    const uint32_t most = FullMipLevels(width, height, depth);
    if (levels == 0 || levels > most) levels = most;
    *out = new VolumeTexture(*this, pool, GL_TEXTURE_3D, format, gl, 1, width, height, depth, levels);
    return kOk;
}

Result GlDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t, Pool pool,
                                    IVertexBuffer** out) {
    CheckThread("CreateVertexBuffer");
    // The limit is 256 MiB, which also keeps the byte counts well inside the signed sizes GL
    // takes.
    if (!out || length == 0 || length > (256u << 20)) return kInvalidCall;
    glBindVertexArray(vao_);
    *out = new VertexBuffer(*this, pool, length, (usage & kUsageDynamic) != 0);
    layoutDirty_ = true;
    return glGetError() == GL_OUT_OF_MEMORY ? kOutOfVideoMemory : kOk;
}

Result GlDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                   IIndexBuffer** out) {
    CheckThread("CreateIndexBuffer");
    // Only 16-bit indices are taken. DrawIndexedPrimitive relies on this when it reads and counts
    // them as two bytes each.
    if (!out || length == 0 || length > (256u << 20) || format != Format::Index16) return kInvalidCall;
    // The element binding belongs to the vertex array: bind through it so
    // that the draw's own binding is set again before each indexed draw.
    glBindVertexArray(vao_);
    *out = new IndexBuffer(*this, pool, length, (usage & kUsageDynamic) != 0);
    layoutDirty_ = true;
    return kOk;
}

// Brings the recorded state, GL and the dirty marks to the device's defaults together. Every state
// is sent, not just those that differ, because after a rebuild the new context knows none of them.
void GlDevice::ApplyDefaultStates() {
    DefaultRenderStates(renderStates_, parameters_.enableAutoDepthStencil != 0);
    for (uint32_t s = 0; s < kRenderStateCount; ++s)
        ApplyRenderState(s, renderStates_[s]);
    glFrontFace(GL_CCW);
    glDisable(GL_SCISSOR_TEST);
    for (uint32_t i = 0; i < kSamplerCount; ++i) {
        std::fill(std::begin(samplerStates_[i]), std::end(samplerStates_[i]), 0u);
        // Values in the interface's own numbering. They have to agree with the wrap modes sent
        // directly below, or the record and GL would differ until the next SetSamplerState.
        samplerStates_[i][kSsAddressU] = samplerStates_[i][kSsAddressV] = samplerStates_[i][kSsAddressW] = 1;
        samplerStates_[i][kSsMagFilter] = samplerStates_[i][kSsMinFilter] = 1;
        samplerStates_[i][kSsMaxAnisotropy] = 1;
        glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_T, GL_REPEAT);
        glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_R, GL_REPEAT);
        const float border[4] = {0, 0, 0, 0};
        glSamplerParameterfv(samplers_[i], GL_TEXTURE_BORDER_COLOR, border);
        ApplySamplerFilters(i);
    }
    std::memset(vsConstants_, 0, sizeof vsConstants_);
    // An identity world-view-projection until one is set: positions given
    // in clip space draw as they stand.
    for (int i = 0; i < 4; ++i)
        vsConstants_[i][i] = 1.0f;
    std::memset(psConstants_, 0, sizeof psConstants_);
    // The whole register files count as dirty, 256 for vertices and 224 for pixels, the same
    // limits the two constant setters check.
    vsDirtyLow_ = psDirtyLow_ = 0;
    vsDirtyHigh_ = 256;
    psDirtyHigh_ = 224;
    alphaDirty_ = layoutDirty_ = halfPixelDirty_ = true;
    // -1 is neither a texture kind nor a unit, so the next draw finds all four arrays changed and
    // sends them.
    std::fill(&boundKinds_[0][0], &boundKinds_[0][0] + 4 * kSamplerCount, -1);
    vertexShader_ = nullptr;
    pixelShader_ = nullptr;
    bound_ = selected_ = nullptr;
}

void GlDevice::ApplyBlend() {
    const uint32_t src = BlendFactor(renderStates_[kRsSrcBlend]);
    const uint32_t dst = BlendFactor(renderStates_[kRsDestBlend]);
    // Alpha follows the colour factors unless separate blending is switched on. PrepareDraw calls
    // this once blendDirty_ is set.
    uint32_t srcA = src, dstA = dst;
    if (renderStates_[kRsSeparateAlphaBlendEnable]) {
        srcA = BlendFactor(renderStates_[kRsSrcBlendAlpha]);
        dstA = BlendFactor(renderStates_[kRsDestBlendAlpha]);
    }
    glBlendFuncSeparate(src ? src : GL_ONE, dst ? dst : GL_ZERO, srcA ? srcA : GL_ONE, dstA ? dstA : GL_ZERO);
}

void GlDevice::ApplyDepthBias() {
    // Both values arrive as float bits. GL takes them in one call, so a change to either reads the
    // two again. A bias of 0.0001 comes to about 1678 steps of a 24-bit buffer.
    const float bias = FloatBits(renderStates_[kRsDepthBias]);
    const float slope = FloatBits(renderStates_[kRsSlopeScaleDepthBias]);
    if (bias == 0.0f && slope == 0.0f) {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
        return;
    }
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_POLYGON_OFFSET_LINE);
    // The bias is a fraction of the depth range; GL counts steps of the
    // 24-bit depth buffer.
    glPolygonOffset(slope, bias * 16777216.0f);
}

// Sends one state to GL, or marks it for PrepareDraw where several states share one GL call or end
// up in a uniform. Clear, Present and the copy functions also call it to put back what they
// changed.
void GlDevice::ApplyRenderState(uint32_t state, uint32_t value) {
    switch (state) {
    case kRsZEnable:
        value ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        break;
    case kRsZWriteEnable:
        glDepthMask(value ? GL_TRUE : GL_FALSE);
        break;
    case kRsZFunc: {
        const uint32_t f = CompareFunction(value);
        // A value CompareFunction has no answer for tests as less-or-equal.
        glDepthFunc(f ? f : GL_LEQUAL);
        break;
    }
    case kRsAlphaTestEnable:
    case kRsAlphaRef:
    case kRsAlphaFunc:
        // Core GL has no alpha test. The fragment program does it, so these states only change
        // which variant CurrentProgram picks and the uniforms it is given.
        alphaDirty_ = true;
        break;
    case kRsAlphaBlendEnable:
        value ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        break;
    case kRsSrcBlend:
    case kRsDestBlend:
    case kRsSeparateAlphaBlendEnable:
    case kRsSrcBlendAlpha:
    case kRsDestBlendAlpha:
        blendDirty_ = true; // one blend function per draw, however many factors changed
        break;
    case kRsCullMode: {
        const CullSetting cull = CullFor(value);
        if (cull.enabled) {
            glEnable(GL_CULL_FACE);
            glCullFace(cull.face);
        } else {
            glDisable(GL_CULL_FACE);
        }
        break;
    }
    case kRsColorWriteEnable:
        // Bits 0 to 3 are red, green, blue and alpha, so 0x7 writes the colour and keeps the alpha
        // already there.
        glColorMask((value & 1) != 0, (value & 2) != 0, (value & 4) != 0, (value & 8) != 0);
        break;
    case kRsDepthBias:
    case kRsSlopeScaleDepthBias:
        ApplyDepthBias();
        break;
    case kRsMultisampleAntialias:
        value ? glEnable(GL_MULTISAMPLE) : glDisable(GL_MULTISAMPLE);
        break;
    default:
        break; // fixed-function states (fog, lighting, specular): the programs do their own
    }
}

Result GlDevice::SetRenderState(uint32_t state, uint32_t value) {
    CheckThread("SetRenderState");
    if (state >= kRenderStateCount) return kInvalidCall;
    // Recorded before it is applied, because ApplyDepthBias and the code that runs at the draw
    // read renderStates_ and not the argument.
    renderStates_[state] = value;
    ApplyRenderState(state, value);
    return kOk;
}

void GlDevice::ApplySamplerFilters(uint32_t s) {
    const uint32_t* st = samplerStates_[s];
    // A value of 3 or more on either filter asks for anisotropy. Otherwise the amount is set back
    // to 1, since the sampler object keeps its last setting. A request for 16 on a driver that
    // offers 8 gets 8.
    const bool anisotropic = st[kSsMinFilter] >= 3 || st[kSsMagFilter] >= 3;
    glSamplerParameteri(samplers_[s], GL_TEXTURE_MAG_FILTER, GLint(MagFilter(st[kSsMagFilter])));
    glSamplerParameteri(samplers_[s], GL_TEXTURE_MIN_FILTER,
                        GLint(MinFilter(st[kSsMinFilter], st[kSsMipFilter], true)));
    if (caps_.maxAnisotropy > 1) {
        const float amount =
            anisotropic ? float(std::clamp(st[kSsMaxAnisotropy], 1u, caps_.maxAnisotropy)) : 1.0f;
        glSamplerParameterf(samplers_[s], GL_TEXTURE_MAX_ANISOTROPY, amount);
    }
}

Result GlDevice::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    CheckThread("SetSamplerState");
    // State types start at 1, and the upper bound keeps the index inside the sampler's row of
    // recorded values.
    if (sampler >= kSamplerCount || type == 0 || type > kSsDMapOffset) return kInvalidCall;
    samplerStates_[sampler][type] = value;
    const GLuint s = samplers_[sampler];
    switch (type) {
    case kSsAddressU:
    case kSsAddressV:
    case kSsAddressW: {
        const GLenum which = type == kSsAddressU   ? GL_TEXTURE_WRAP_S
                             : type == kSsAddressV ? GL_TEXTURE_WRAP_T
                                                   : GL_TEXTURE_WRAP_R;
        const uint32_t mode = AddressMode(value);
        glSamplerParameteri(s, which, GLint(mode ? mode : GL_REPEAT));
        break;
    }
    case kSsBorderColor: {
        float c[4];
        UnpackColour(value, c);
        glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, c);
        break;
    }
    case kSsMagFilter:
    case kSsMinFilter:
    case kSsMipFilter:
    case kSsMaxAnisotropy:
        ApplySamplerFilters(sampler);
        break;
    case kSsMipMapLodBias:
        glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, FloatBits(value));
        break;
    case kSsMaxMipLevel:
        // The finest level allowed becomes GL's lower limit on the level of detail: 2 keeps levels
        // 0 and 1 from being sampled.
        glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, float(value));
        break;
    default:
        break;
    }
    return kOk;
}

Result GlDevice::SetTexture(uint32_t stage, IBaseTexture* texture) {
    CheckThread("SetTexture");
    if (stage >= kSamplerCount) return kInvalidCall;
    // The cast also refuses textures of another kind, so PrepareDraw can count on a store behind
    // each bound pointer. No reference is taken; a texture that dies is removed by ForgetBinding.
    GlTextureAccess* access = texture != nullptr ? AccessOf(texture) : nullptr;
    if (texture != nullptr && access == nullptr) return kInvalidCall;
    textures_[stage] = texture;
    const uint32_t kind = access != nullptr ? uint32_t(access->Kind()) & 3u : 0u;
    // Swaps the stage's two bits and keeps the rest. For stage 2 the mask is 3 << 4, and a volume
    // texture (3) puts 48 there.
    stageKinds_ = (stageKinds_ & ~(3u << (2 * stage))) | (kind << (2 * stage));
    return kOk;
}

Result GlDevice::SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    CheckThread("SetStreamSource");
    if (stream > 1) return kInvalidCall;
    // The type is settled here so that PrepareDraw can use a static_cast at each draw. Null is
    // accepted and unbinds the stream.
    if (buffer != nullptr && dynamic_cast<VertexBuffer*>(buffer) == nullptr) return kInvalidCall;
    streams_[stream] = Stream{buffer, offset, stride};
    layoutDirty_ = true;
    return kOk;
}

Result GlDevice::SetIndices(IIndexBuffer* buffer) {
    CheckThread("SetIndices");
    if (buffer != nullptr && dynamic_cast<IndexBuffer*>(buffer) == nullptr) return kInvalidCall;
    // No dirty mark is needed, because DrawIndexedPrimitive binds the index buffer at every draw.
    indices_ = buffer;
    return kOk;
}

Result GlDevice::CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** out) {
    CheckThread("CreateVertexDeclaration");
    if (!elements || !out) return kInvalidCall;
    const uint32_t count = DeclarationLength(elements);
    // A list as long as the limit is refused. VertexDeclaration reads one element past the count,
    // the end marker, so there has to be one.
    if (count == kMaxVertexElements) return kInvalidCall;
    for (uint32_t i = 0; i < count; ++i) {
        // Checked once here, so that draws can index streams_ by the element's stream and use its
        // format without testing either.
        if (!LookupAttributeFormat(elements[i].type, nullptr) ||
            elements[i].usage > uint8_t(DeclUsage::Sample) || elements[i].stream > 1)
            return kInvalidCall;
    }
    *out = new VertexDeclaration(*this, elements, count);
    return kOk;
}

Result GlDevice::SetVertexDeclaration(IVertexDeclaration* declaration) {
    CheckThread("SetVertexDeclaration");
    if (declaration != nullptr && dynamic_cast<VertexDeclaration*>(declaration) == nullptr)
        return kInvalidCall;
    declaration_ = declaration;
    layoutDirty_ = true;
    return kOk;
}

Result GlDevice::SetVertexShaderConstantF(uint32_t reg, const float* data, uint32_t count) {
    CheckThread("SetVertexShaderConstantF");
    // Comparing the count with 256 - reg cannot wrap as a sum could: from register 250 at most 6
    // fit. A register is four floats, hence the 16 bytes below.
    if (!data || reg >= 256 || count > 256 - reg) return kInvalidCall;
    std::memcpy(vsConstants_[reg], data, size_t(count) * 16);
    // The values are only copied here. PrepareDraw sends the range, so several calls between two
    // draws become one upload.
    MarkDirty(vsDirtyLow_, vsDirtyHigh_, reg, reg + count);
    return kOk;
}

Result GlDevice::SetPixelShaderConstantF(uint32_t reg, const float* data, uint32_t count) {
    CheckThread("SetPixelShaderConstantF");
    if (!data || reg >= 224 || count > 224 - reg) return kInvalidCall;
    std::memcpy(psConstants_[reg], data, size_t(count) * 16);
    MarkDirty(psDirtyLow_, psDirtyHigh_, reg, reg + count);
    return kOk;
}

Result GlDevice::SetVertexShader(IVertexShader* shader) {
    CheckThread("SetVertexShader");
    // Clearing the cached choice makes CurrentProgram look the pair up again. Setting the same
    // shader once more costs nothing.
    if (shader != vertexShader_) selected_ = nullptr;
    vertexShader_ = shader;
    return kOk;
}

Result GlDevice::SetPixelShader(IPixelShader* shader) {
    CheckThread("SetPixelShader");
    if (shader != pixelShader_) selected_ = nullptr;
    pixelShader_ = shader;
    return kOk;
}

void GlDevice::SetMarker(const char* text) {
    // The effects mark each technique they begin ("BeginTechnique <effect>
    // <technique>"), so that a program that fails names the technique it
    // was asked for.
    static constexpr std::string_view kBegin = "BeginTechnique ", kEnd = "EndTechnique";
    // Null becomes an empty marker, which matches neither prefix. substr stops at the end of the
    // text, so a marker shorter than the prefix just compares unequal.
    const std::string_view marker = text != nullptr ? text : "";
    if (marker.substr(0, kBegin.size()) == kBegin)
        technique_ = std::string(marker.substr(kBegin.size()));
    else if (marker.substr(0, kEnd.size()) == kEnd)
        technique_.clear();
}

// Tells whether each element with a location lies inside its stream's buffer for all the vertices
// given, so that GL does not read past the end. An unbound stream fails, and so does a negative
// first vertex, which a negative base index can give.
bool GlDevice::StreamsHold(int64_t firstVertex, int64_t vertices) const {
    if (declaration_ == nullptr || firstVertex < 0 || vertices <= 0) return false;
    const auto* decl = static_cast<const VertexDeclaration*>(declaration_);
    for (const auto& element : decl->Elements()) {
        if (element.location < 0) continue;
        const Stream& s = streams_[element.e.stream];
        if (s.buffer == nullptr) return false;
        // The end of the element in the last vertex, summed in 64 bits. With stride 32, 100
        // vertices from 10 and a 12-byte element at 16, that is 109 * 32 + 16 + 12 = 3516. The
        // buffer need not hold the rest of that last stride.
        const int64_t last = s.offset + (firstVertex + vertices - 1) * int64_t(s.stride) + element.e.offset +
                             element.format.bytes;
        if (last > int64_t(s.buffer->Length())) return false;
    }
    return true;
}

// Brings GL up to date for one draw: program, vertex layout, buffers still locked, textures, then
// uniforms. It fails only without a declaration. userMemory says that DrawPrimitiveUP has put the
// vertices in userVbo_ and that userStride applies in place of the streams.
bool GlDevice::PrepareDraw(int64_t firstVertex, int64_t vertices, bool userMemory, uint32_t userStride) {
    if (declaration_ == nullptr) return false;
    const auto* decl = static_cast<const VertexDeclaration*>(declaration_);
    const DrawProgram& program = CurrentProgram();
    if (&program != bound_) {
        // Uniforms belong to a program: the new one gets all of them.
        bound_ = &program;
        MarkDirty(vsDirtyLow_, vsDirtyHigh_, 0, 256);
        MarkDirty(psDirtyLow_, psDirtyHigh_, 0, 224);
        std::fill(&boundKinds_[0][0], &boundKinds_[0][0] + 4 * kSamplerCount, -1);
        alphaDirty_ = halfPixelDirty_ = true;
        drawBound_ = false;
    }
    if (!drawBound_) {
        glUseProgram(program.id);
        glBindVertexArray(vao_);
        drawBound_ = true;
    }

    // Vertex layout: every location the declaration feeds reads its stream;
    // the others read their constant (ConstantAttribute), so a program
    // reading an element its technique's layout lacks never reads memory.
    if (layoutDirty_ || userMemory) {
        // Every location is switched off first, because the vertex array remembers those the last
        // layout had switched on.
        for (int32_t loc = 0; loc < kAttributeCount; ++loc) {
            glDisableVertexAttribArray(GLuint(loc));
            float value[4];
            ConstantAttribute(loc, value);
            glVertexAttrib4fv(GLuint(loc), value);
        }
        for (const auto& element : decl->Elements()) {
            if (element.location < 0) continue;
            uint32_t stride, base;
            if (userMemory) {
                // Vertices from memory make up stream 0 alone. Elements of the other stream keep
                // the constant set above.
                if (element.e.stream != 0) continue;
                glBindBuffer(GL_ARRAY_BUFFER, userVbo_);
                stride = userStride;
                base = 0;
            } else {
                const Stream& s = streams_[element.e.stream];
                // Buffer draws have passed StreamsHold, so the buffer is there. Name binds it, and
                // glVertexAttribPointer below records that binding together with a byte offset.
                static_cast<VertexBuffer*>(s.buffer)->Store().Name(GL_ARRAY_BUFFER);
                stride = s.stride;
                base = s.offset;
            }
            glEnableVertexAttribArray(GLuint(element.location));
            glVertexAttribPointer(GLuint(element.location), element.format.size, element.format.type,
                                  element.format.normalized ? GL_TRUE : GL_FALSE, GLsizei(stride),
                                  reinterpret_cast<const void*>(uintptr_t(base + element.e.offset)));
        }
        layoutDirty_ = userMemory; // the next buffer draw lays out again
    }
    if (!userMemory) {
        // Done at each draw and not just for a new layout, since a caller may go on writing
        // through an open lock between two draws.
        for (auto& s : streams_)
            if (s.buffer) static_cast<VertexBuffer*>(s.buffer)->Store().Sync(GL_ARRAY_BUFFER);
    }
    (void)firstVertex;
    (void)vertices;

    // Textures: each stage's texture on its unit, sampled as its kind; the
    // samplers of the other kinds point at units nothing is bound to, one
    // per kind, so that no two sampler kinds share a unit.
    GLint kinds[kSamplerCount] = {}, units2d[kSamplerCount], unitsCube[kSamplerCount], units3d[kSamplerCount];
    for (uint32_t stage = 0; stage < kSamplerCount; ++stage) {
        // A sampler needs a unit even when its stage holds another kind. With a cube map on stage
        // 3, the cube sampler reads unit 3 while the stage's 2D and volume samplers point at units
        // kSamplerCount and kSamplerCount + 2.
        units2d[stage] = GLint(kSamplerCount);
        unitsCube[stage] = GLint(kSamplerCount + 1);
        units3d[stage] = GLint(kSamplerCount + 2);
        GlTextureAccess* access = textures_[stage] ? AccessOf(textures_[stage]) : nullptr;
        if (access == nullptr) continue;
        glActiveTexture(GL_TEXTURE0 + stage);
        // Binds the texture on the stage's unit and uploads any levels written since it was last
        // used.
        access->Store().Sync();
        kinds[stage] = access->Kind();
        if (kinds[stage] == 1) units2d[stage] = GLint(stage);
        if (kinds[stage] == 2) unitsCube[stage] = GLint(stage);
        if (kinds[stage] == 3) units3d[stage] = GLint(stage);
    }
    // Uniforms go to GL only when they changed since the last draw.
    // Each of the four arrays goes only when it changed (a texture toggling
    // on one stage moves the kinds and the 2D units, not the others).
    const GLint* arrays[4] = {kinds, units2d, unitsCube, units3d};
    const GLint locations[4] = {program.uStageKind, program.uStage2D, program.uStageCube, program.uStage3D};
    for (int a = 0; a < 4; ++a) {
        if (std::memcmp(arrays[a], boundKinds_[a], sizeof kinds) == 0) continue;
        std::memcpy(boundKinds_[a], arrays[a], sizeof kinds);
        glUniform1iv(locations[a], kSamplerCount, arrays[a]);
    }
    if (blendDirty_) {
        ApplyBlend();
        blendDirty_ = false;
    }
    // Only the registers the program reads exist as uniforms (the compiler
    // drops the rest of the array).
    vsDirtyHigh_ = std::min(vsDirtyHigh_, program.vcCount);
    psDirtyHigh_ = std::min(psDirtyHigh_, program.pcCount);
    if (vsDirtyHigh_ > vsDirtyLow_ && program.uVc >= 0)
        glUniform4fv(program.uVc + GLint(vsDirtyLow_), GLsizei(vsDirtyHigh_ - vsDirtyLow_),
                     vsConstants_[vsDirtyLow_]);
    if (psDirtyHigh_ > psDirtyLow_ && program.uPc >= 0)
        glUniform4fv(program.uPc + GLint(psDirtyLow_), GLsizei(psDirtyHigh_ - psDirtyLow_),
                     psConstants_[psDirtyLow_]);
    // Registers past the program's count are forgotten along with the rest. That loses nothing,
    // because a change of program marks the full range dirty again.
    vsDirtyLow_ = vsDirtyHigh_ = psDirtyLow_ = psDirtyHigh_ = 0;
    if (alphaDirty_) {
        // 8 is the function that lets everything pass, so a test that is switched off is sent as
        // that. The reference goes out in units of 0 to 255.
        const uint32_t func = renderStates_[kRsAlphaTestEnable] ? renderStates_[kRsAlphaFunc] : 8;
        glUniform1i(program.uAlphaFunc, GLint(func));
        glUniform1f(program.uAlphaRef, float(renderStates_[kRsAlphaRef] & 0xFF));
        alphaDirty_ = false;
    }
    if (halfPixelDirty_) {
        // Pixel centres sit on whole coordinates here and half a pixel in on
        // GL's: geometry moves right and down (y up in clip space) by a hair
        // less than half a pixel, so that a centre on a left or top edge
        // falls inside and one on a right or bottom edge outside, whatever
        // GL's own tie rule.
        const float shift = 0.5f - 1.0f / 256.0f;
        // Clip space is 2 units wide, so the shift of 127/256 of a pixel is about 0.00124 in x for
        // a viewport of 800. The lower limit of 1 avoids dividing by zero for an empty viewport.
        const float w = float(std::max(viewport_.width, 1u)), h = float(std::max(viewport_.height, 1u));
        glUniform2f(program.uHalfPixel, 2.0f * shift / w, -2.0f * shift / h);
        halfPixelDirty_ = false;
    }
    return true;
}

Result GlDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    CheckThread("DrawPrimitive");
    const uint32_t mode = PrimitiveMode(type);
    // Turns primitives into vertices: ten triangles take 30 as a list and 12 as a strip.
    const uint32_t count = PrimitiveVertexCount(type, primitiveCount);
    if (mode == 0 || count == 0) return kInvalidCall;
    if (!StreamsHold(startVertex, count)) return kInvalidCall;
    if (!PrepareDraw(startVertex, count, false, 0)) return kInvalidCall;
    glDrawArrays(mode, GLint(startVertex), GLsizei(count));
    return kOk;
}

Result GlDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                 uint32_t stride) {
    CheckThread("DrawPrimitiveUP");
    const uint32_t mode = PrimitiveMode(type);
    const uint32_t count = PrimitiveVertexCount(type, primitiveCount);
    if (!vertices || stride == 0 || mode == 0 || count == 0 || declaration_ == nullptr) return kInvalidCall;
    // Multiplied in 64 bits, because count times stride can pass 32. The limit below is 64 MiB.
    const uint64_t bytes = uint64_t(count) * stride;
    if (bytes > (64u << 20)) return kInvalidCall;
    const auto* decl = static_cast<const VertexDeclaration*>(declaration_);
    // Each element has to end within one stride, or the last vertex would be read past the end of
    // the upload.
    for (const auto& element : decl->Elements())
        if (element.location >= 0 && element.e.stream == 0 &&
            element.e.offset + element.format.bytes > stride)
            return kInvalidCall;
    glBindBuffer(GL_ARRAY_BUFFER, userVbo_);
    // The store grows and never shrinks, with 64 KiB as the least: 100 bytes reserve 65536, and a
    // later draw of 70000 raises that to 70000. Asking for it anew at each draw lets GL keep the
    // old store for draws still under way.
    if (bytes > userVboSize_) userVboSize_ = uint32_t(std::max<uint64_t>(bytes, 64u << 10));
    glBufferData(GL_ARRAY_BUFFER, userVboSize_, nullptr, GL_STREAM_DRAW); // a fresh store each draw
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), vertices);
    if (!PrepareDraw(0, count, true, stride)) return kInvalidCall;
    glDrawArrays(mode, 0, GLsizei(count));
    // As with the other device: a draw from memory leaves stream 0 unset.
    streams_[0] = Stream{};
    return kOk;
}

Result GlDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t, uint32_t,
                                      uint32_t startIndex, uint32_t primitiveCount) {
    CheckThread("DrawIndexedPrimitive");
    const uint32_t mode = PrimitiveMode(type);
    const uint32_t count = PrimitiveVertexCount(type, primitiveCount);
    if (mode == 0 || count == 0 || indices_ == nullptr) return kInvalidCall;
    auto* ib = static_cast<IndexBuffer*>(indices_);
    // Length is in bytes, two to an index. The sum is taken in 64 bits, so a huge startIndex
    // cannot wrap past the test.
    if (uint64_t(startIndex) + count > ib->Length() / 2) return kInvalidCall;
    // The vertices the indices name must lie inside the bound streams.
    uint16_t lo = 0xFFFF, hi = 0;
    // Read from the memory copy, so each draw costs a pass over its indices but no read from GL.
    // Indices 4, 9 and 6 with base vertex 100 make the test cover the 6 vertices from 104 to 109.
    const uint8_t* bytes = ib->Store().Bytes() + size_t(startIndex) * 2;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t index;
        std::memcpy(&index, bytes + size_t(i) * 2, 2);
        lo = std::min(lo, index);
        hi = std::max(hi, index);
    }
    if (!StreamsHold(int64_t(baseVertex) + lo, int64_t(hi) - lo + 1)) return kInvalidCall;
    if (!PrepareDraw(int64_t(baseVertex) + lo, int64_t(hi) - lo + 1, false, 0)) return kInvalidCall;
    // The element binding is part of the vertex array, so it is set only after PrepareDraw has
    // bound vao_. Sync then sends an index buffer that is still locked.
    ib->Store().Name(GL_ELEMENT_ARRAY_BUFFER);
    ib->Store().Sync(GL_ELEMENT_ARRAY_BUFFER);
    glDrawElementsBaseVertex(mode, GLsizei(count), GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(uintptr_t(startIndex) * 2), baseVertex);
    return kOk;
}

// --- surfaces and targets ---

bool GlDevice::SurfaceSizeFits(uint32_t width, uint32_t height) const {
    // Both limits count, because a surface may become a renderbuffer or, when it is lockable, a
    // texture.
    return width != 0 && height != 0 && width <= maxRenderbufferSize_ && height <= maxRenderbufferSize_ &&
           width <= caps_.maxTextureWidth && height <= caps_.maxTextureHeight;
}

bool GlDevice::SamplesFor(MultiSampleType type, uint32_t quality, uint32_t* samples) {
    *samples = 0;
    if (type == MultiSampleType::None) return true;
    if (type != MultiSampleType::NonMaskable) return false;
    const std::vector<uint32_t>& counts = system_.SampleCounts();
    // The quality is an index into the ascending list of counts. A value past its end is refused,
    // not lowered.
    if (quality >= counts.size()) return false;
    *samples = counts[quality];
    return true;
}

Result GlDevice::CreateRenderTarget(uint32_t width, uint32_t height, Format format,
                                    MultiSampleType multiSample, uint32_t quality, bool lockable,
                                    ISurface** out) {
    CheckThread("CreateRenderTarget");
    const GLenum storage = RenderbufferFormat(format);
    uint32_t samples = 0;
    if (!out || !SurfaceSizeFits(width, height) || storage == 0 || format == Format::D24S8 ||
        format == Format::D16 || !SamplesFor(multiSample, quality, &samples))
        return kInvalidCall;
    // A multisampled target has no texels to hand out.
    if (lockable && samples != 0) return kInvalidCall;
    ClearGlErrors();
    auto* surface = new GlSurface(*this, GlSurface::Kind::Renderbuffer, Pool::Default, format, width, height);
    if (lockable) {
        // Marked before the texture is made, so that a Release after a failure below deletes the
        // name as a texture.
        surface->MakeLockable();
        GLenum layout, type;
        PixelTransfer(format, &layout, &type);
        glGenTextures(1, &surface->Name());
        glActiveTexture(GL_TEXTURE0 + kScratchUnit);
        glBindTexture(GL_TEXTURE_2D, surface->Name());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(storage), GLsizei(width), GLsizei(height), 0, layout, type,
                     nullptr);
    } else {
        surface->SetSamples(samples);
        glGenRenderbuffers(1, &surface->Name());
        glBindRenderbuffer(GL_RENDERBUFFER, surface->Name());
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(samples), storage, GLsizei(width),
                                         GLsizei(height));
    }
    if (glGetError() != GL_NO_ERROR) {
        // Drops the only reference; the surface's destructor deletes the GL name too.
        surface->Release();
        return kOutOfVideoMemory;
    }
    *out = surface;
    return kOk;
}

Result GlDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                           MultiSampleType multiSample, uint32_t quality, bool,
                                           ISurface** out) {
    CheckThread("CreateDepthStencilSurface");
    uint32_t samples = 0;
    if (!out || !SurfaceSizeFits(width, height) || (format != Format::D24S8 && format != Format::D16) ||
        !SamplesFor(multiSample, quality, &samples))
        return kInvalidCall;
    ClearGlErrors();
    auto* surface = new GlSurface(*this, GlSurface::Kind::Renderbuffer, Pool::Default, format, width, height);
    // BindTargets compares this count with the render target's to see whether the two can share a
    // framebuffer.
    surface->SetSamples(samples);
    glGenRenderbuffers(1, &surface->Name());
    glBindRenderbuffer(GL_RENDERBUFFER, surface->Name());
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(samples), RenderbufferFormat(format),
                                     GLsizei(width), GLsizei(height));
    if (glGetError() != GL_NO_ERROR) {
        surface->Release();
        return kOutOfVideoMemory;
    }
    *out = surface;
    return kOk;
}

Result GlDevice::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                             ISurface** out) {
    CheckThread("CreateOffscreenPlainSurface");
    // No GL object is made: the surface is plain bytes. In the SystemMem pool it is what
    // GetRenderTargetData takes as its destination.
    if (!out || !SurfaceSizeFits(width, height) || BytesPerTexel(format) == 0 || format == Format::D24S8 ||
        format == Format::D16 || format == Format::P8 || pool == Pool::Managed)
        return kInvalidCall;
    *out = new GlSurface(*this, GlSurface::Kind::Memory, pool, format, width, height);
    return kOk;
}

Result GlDevice::GetBackBuffer(ISurface** out) {
    CheckThread("GetBackBuffer");
    if (!out) return kInvalidCall;
    // The caller has to give this reference back before a Reset, which refuses while the count is
    // above 1.
    backSurface_->AddRef();
    *out = backSurface_;
    return kOk;
}

Result GlDevice::GetDepthStencilSurface(ISurface** out) {
    CheckThread("GetDepthStencilSurface");
    if (!out) return kInvalidCall;
    if (!parameters_.enableAutoDepthStencil) return kNotAvailable;
    autoDepthSurface_->AddRef();
    *out = autoDepthSurface_;
    return kOk;
}

Result GlDevice::SetRenderTarget(uint32_t index, ISurface* surface) {
    CheckThread("SetRenderTarget");
    GlSurface* target = SurfaceOf(surface);
    if (index != 0 || !target || target->IsDepth() || !target->Drawable()) return kInvalidCall;
    // No reference is taken. When the surface dies, SurfaceGone puts the back buffer in its place.
    renderTarget_ = surface;
    BindTargets();
    return kOk;
}

Result GlDevice::SetDepthStencilSurface(ISurface* surface) {
    CheckThread("SetDepthStencilSurface");
    GlSurface* depth = surface ? SurfaceOf(surface) : nullptr;
    if (surface && (!depth || !depth->IsDepth())) return kInvalidCall;
    depthTarget_ = surface;
    const Viewport keep = viewport_;
    BindTargets();
    viewport_ = keep; // only a new render target resets the viewport
    ApplyViewport();
    return kOk;
}

// Binds the framebuffer for the current pair of surfaces: fbo_ when both are the device's own,
// otherwise targetFbo_, whose attachments are set anew each time. The viewport then covers the
// whole target.
void GlDevice::BindTargets() {
    if (renderTarget_ == backSurface_ && depthTarget_ == autoDepthSurface_) {
        drawFbo_ = fbo_;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    } else {
        drawFbo_ = targetFbo_;
        glBindFramebuffer(GL_FRAMEBUFFER, targetFbo_);
        auto* target = static_cast<GlSurface*>(renderTarget_);
        target->Attach(GL_FRAMEBUFFER, kScratchUnit);
        // Emptied first, so that no depth or stencil image of the last pair stays attached when
        // the new pair has none, or has a D16 surface that fills the depth point alone.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        auto* depth = static_cast<GlSurface*>(depthTarget_);
        if (depth && depth->Samples() != target->Samples()) {
            // GL cannot pair attachments of different sample counts: the
            // target draws against a depth buffer of its own count and size.
            if (matchDepth_ == 0) glGenRenderbuffers(1, &matchDepth_);
            glBindRenderbuffer(GL_RENDERBUFFER, matchDepth_);
            // Storage is made again only when the size or the sample count differs from the last
            // target's, so returning to the same target reuses it.
            if (matchWidth_ != target->Width() || matchHeight_ != target->Height() ||
                matchSamples_ != target->Samples()) {
                matchWidth_ = target->Width();
                matchHeight_ = target->Height();
                matchSamples_ = target->Samples();
                glRenderbufferStorageMultisample(
                    GL_RENDERBUFFER, matchSamples_ > 1 ? GLsizei(matchSamples_) : 0, GL_DEPTH24_STENCIL8,
                    GLsizei(matchWidth_), GLsizei(matchHeight_));
            }
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      matchDepth_);
        } else if (depth) {
            depth->Attach(GL_FRAMEBUFFER, kScratchUnit);
        }
    }
    const auto* target = static_cast<GlSurface*>(renderTarget_);
    viewport_ = Viewport{0, 0, target->Width(), target->Height(), 0.0f, 1.0f};
    ApplyViewport();
}

void GlDevice::ApplyViewport() {
    // Rows count from the top in memory and in the viewport alike.
    glViewport(GLint(viewport_.x), GLint(viewport_.y), GLsizei(viewport_.width), GLsizei(viewport_.height));
    glDepthRange(std::clamp(viewport_.minZ, 0.0f, 1.0f), std::clamp(viewport_.maxZ, 0.0f, 1.0f));
    // The half-pixel shift is a fraction of the viewport's size, so its uniform has to be worked
    // out again.
    halfPixelDirty_ = true;
}

Result GlDevice::SetViewport(const Viewport& viewport) {
    CheckThread("SetViewport");
    // A viewport reaching past the target is refused; GL would take it, but
    // what it maps would then differ from what the caller asked for.
    const auto* target = static_cast<GlSurface*>(renderTarget_);
    // The sums are taken in 64 bits so that x + width cannot wrap. The depth tests are negated
    // comparisons, which makes a NaN fail them as well.
    if (uint64_t(viewport.x) + viewport.width > target->Width() ||
        uint64_t(viewport.y) + viewport.height > target->Height() || !(viewport.minZ >= 0.0f) ||
        !(viewport.maxZ <= 1.0f) || !(viewport.minZ <= viewport.maxZ))
        return kInvalidCall;
    viewport_ = viewport;
    ApplyViewport();
    return kOk;
}

void GlDevice::SurfaceGone(ISurface* surface) {
    // These two die only with the device, when there is no target left to bind.
    if (surface == backSurface_ || surface == autoDepthSurface_) return;
    if (renderTarget_ != surface && depthTarget_ != surface) return;
    // A dead target is replaced by the back buffer, because drawing needs one, while a dead depth
    // surface is replaced by none. The binding changes before the surface's destructor deletes its
    // GL name.
    if (renderTarget_ == surface) renderTarget_ = backSurface_;
    if (depthTarget_ == surface) depthTarget_ = nullptr;
    BindTargets();
}

// Copies one surface to another with a framebuffer blit. Depth goes straight across, an unscaled
// multisampled colour target resolves in the blit itself, and other colour sources go through
// BindForRead, which resolves a multisampled one first so that the blit may scale it.
Result GlDevice::StretchRect(ISurface* source, ISurface* destination, TextureFilter filter) {
    CheckThread("StretchRect");
    GlSurface* from = SurfaceOf(source);
    GlSurface* to = SurfaceOf(destination);
    if (!from || !to || from == to || !from->Drawable() || !to->Drawable() ||
        from->IsDepth() != to->IsDepth() || !CopyCompatible(from->SurfaceFormat(), to->SurfaceFormat()))
        return kInvalidCall;
    // GL blits into no multisampled buffer and resolves no depth.
    if (to->Samples() > 1 || (from->IsDepth() && from->Samples() > 1)) return kInvalidCall;
    ClearGlErrors();
    const bool depth = from->IsDepth();
    const bool scaled = from->Width() != to->Width() || from->Height() != to->Height();
    // GL blits depth only unscaled.
    if (depth && scaled) return kInvalidCall;
    const GLbitfield mask =
        depth ? GL_DEPTH_BUFFER_BIT | (from->SurfaceFormat() == Format::D24S8 ? GL_STENCIL_BUFFER_BIT : 0)
              : GL_COLOR_BUFFER_BIT;
    // GL refuses linear filtering for depth, so such a request is served with nearest.
    const GLenum glFilter = filter == TextureFilter::Linear && !depth ? GL_LINEAR : GL_NEAREST;
    if (depth) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
        // Images left on either point from an earlier copy could differ in sample count and make
        // the framebuffer incomplete, so both are emptied first.
        glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
        from->Attach(GL_READ_FRAMEBUFFER, kScratchUnit);
    } else if (from->Samples() > 1 && !scaled) {
        // An unscaled copy out of a multisampled target resolves in the blit.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
        glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        from->Attach(GL_READ_FRAMEBUFFER, kScratchUnit);
    } else if (!BindForRead(source)) {
        glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
        return kInvalidCall;
    }
    // Set up after the source, because BindForRead uses copyFbo_ itself when it has to resolve.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copyFbo_);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    to->Attach(GL_DRAW_FRAMEBUFFER, kScratchUnit);
    // Blits ignore the viewport but not the scissor and the write masks.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glBlitFramebuffer(0, 0, GLint(from->Width()), GLint(from->Height()), 0, 0, GLint(to->Width()),
                      GLint(to->Height()), mask, glFilter);
    ApplyRenderState(kRsColorWriteEnable, renderStates_[kRsColorWriteEnable]);
    ApplyRenderState(kRsZWriteEnable, renderStates_[kRsZWriteEnable]);
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
    return glGetError() == GL_NO_ERROR ? kOk : kInvalidCall;
}

// Reads a colour target into a system-memory surface of the same size; a multisampled target is
// resolved first. A locked destination is refused, because its caller holds a pointer into the
// bytes that would be overwritten.
Result GlDevice::GetRenderTargetData(ISurface* target, ISurface* destination) {
    CheckThread("GetRenderTargetData");
    GlSurface* from = SurfaceOf(target);
    GlSurface* to = SurfaceOf(destination);
    if (!from || !to || !from->Drawable() || from->IsDepth() ||
        to->SurfaceKind() != GlSurface::Kind::Memory || to->GetPool() != Pool::SystemMem || to->Locked() ||
        !CopyCompatible(from->SurfaceFormat(), to->SurfaceFormat()) || from->Width() != to->Width() ||
        from->Height() != to->Height())
        return kInvalidCall;
    ClearGlErrors();
    if (!BindForRead(target)) {
        glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
        return kInvalidCall;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Row 0 of every target is its top row, as in memory.
    if (from->SurfaceFormat() == Format::R32F)
        glReadPixels(0, 0, GLsizei(from->Width()), GLsizei(from->Height()), GL_RED, GL_FLOAT,
                     to->Memory().data());
    else
        glReadPixels(0, 0, GLsizei(from->Width()), GLsizei(from->Height()), GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, to->Memory().data());
    // Sets both sides at once, since BindForRead left the read side on readFbo_.
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
    return glGetError() == GL_NO_ERROR ? kOk : kInvalidCall;
}

Result GlDevice::ReadBackBuffer(std::vector<uint32_t>* argb, uint32_t* width, uint32_t* height) {
    CheckThread("ReadBackBuffer");
    if (!argb) return kInvalidCall;
    argb->assign(size_t(width_) * height_, 0);
    ResolveBackBuffer();
    // glReadPixels cannot read a multisampled framebuffer, so the copy resolved just above is read
    // instead.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, backSamples_ > 1 ? resolveFbo_ : fbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Row 0 of the back buffer is the top row.
    glReadPixels(0, 0, GLsizei(width_), GLsizei(height_), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb->data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFbo_);
    if (width) *width = width_;
    if (height) *height = height_;
    return kOk;
}

void GlDevice::ResolveBackBuffer() {
    // Without multisampling colour_ is drawn to directly, so it already holds the picture and the
    // bindings stay as they are.
    if (backSamples_ <= 1) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Both rectangles are the same size, as GL requires when a blit resolves samples.
    glBlitFramebuffer(0, 0, GLint(width_), GLint(height_), 0, 0, GLint(width_), GLint(height_),
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    ApplyRenderState(kRsColorWriteEnable, renderStates_[kRsColorWriteEnable]);
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
}

// Sets the read framebuffer so that glReadPixels or a blit can take the surface's colour. A
// single-sampled surface is attached as it is; a multisampled one is resolved into scratchColour_,
// which then takes its place on readFbo_. Depth is refused. The caller binds drawFbo_ again when
// it has finished.
bool GlDevice::BindForRead(ISurface* surface) {
    GlSurface* s = SurfaceOf(surface);
    if (!s || !s->Drawable() || s->IsDepth()) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    s->Attach(GL_READ_FRAMEBUFFER, kScratchUnit);
    if (s->Samples() <= 1) return true;
    // Resolved into the scratch buffer, which then stands in for it.
    const GLenum storage = RenderbufferFormat(s->SurfaceFormat());
    if (scratchColour_ == 0) glGenRenderbuffers(1, &scratchColour_);
    glBindRenderbuffer(GL_RENDERBUFFER, scratchColour_);
    // The scratch storage is kept as long as size and format stay the same, so repeated reads of
    // one target do not allocate.
    if (scratchWidth_ != s->Width() || scratchHeight_ != s->Height() || scratchFormat_ != storage) {
        scratchWidth_ = s->Width();
        scratchHeight_ = s->Height();
        scratchFormat_ = storage;
        glRenderbufferStorage(GL_RENDERBUFFER, storage, GLsizei(scratchWidth_), GLsizei(scratchHeight_));
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copyFbo_);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, scratchColour_);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(0, 0, GLint(s->Width()), GLint(s->Height()), 0, 0, GLint(s->Width()),
                      GLint(s->Height()), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    ApplyRenderState(kRsColorWriteEnable, renderStates_[kRsColorWriteEnable]);
    // Exchanged only after the blit, which still had to read the multisampled image through
    // readFbo_.
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, scratchColour_);
    // Only the draw side is put back. The read side stays on readFbo_, which is what the caller
    // asked for.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
    return true;
}

} // namespace platform::gfx::gl

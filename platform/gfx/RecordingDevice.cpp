/*
 * Stands in for a graphics device without drawing anything: a system object answers capability
 * questions from a script, and the devices it creates keep textures, buffers and surfaces as plain
 * bytes in main memory. Clears, surface copies and locks really work on those bytes, while draw
 * calls and most state calls are only counted, stored or noted. Log lines go through Note into a
 * list for the whole run and one for the current frame, which Present closes. Objects made for
 * callers hold a reference on their device, and a device holds one on its system, so teardown runs
 * from resource to device to system. Apart from work on Managed textures, calls that check their
 * thread must come from the one that constructed the device.
 */
#include "platform/gfx/RecordingDevice.h"

#include "platform/gfx/ShaderProgram.h"
#include "platform/sys/Thread.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::gfx {

namespace {

// Text beyond 255 characters is cut off, since vsnprintf stops at the buffer's size and still ends
// the string with a zero. The argument list is used up here, so a caller must not read from it
// again and only has va_end left to do.
std::string VFmt(const char* format, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

// The attribute lets the compiler check the arguments against the format string; it needs a
// declaration of its own because it cannot follow the parameter list of a definition.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFmt(format, args);
    va_end(args);
    return text;
}

// Memory of one level (or one buffer). A clear of a whole 4-byte level, and
// copies of such a level, only note its colour: the bytes are written when
// something reads or locks them (Bytes), so that frames that clear and copy
// full-screen targets but never look at them cost nothing for it.
struct Level {
    uint32_t width = 0, height = 0, depth = 1;
    // Both are byte distances: from one row to the next, and from one depth slice to the next.
    uint32_t pitch = 0, slicePitch = 0;
    std::vector<uint8_t> bytes;
    // Shared by every route to this memory. A texture and a surface taken from one of its levels
    // look at the same flag, so a level locked through one cannot be locked again through the
    // other.
    bool locked = false;
    bool filled = false; // every texel is `fill`; bytes not yet written
    // Has a meaning only while `filled` is true.
    uint32_t fill = 0;

    // Gives the contents with any noted colour written out first. Code that reads or partly
    // changes the bytes must come through here, or it sees what was there before the clear. The
    // flag is dropped before writing, so a second call costs nothing. Rows are written as 32-bit
    // values, which is why only levels with 4-byte texels may be marked as filled.
    std::vector<uint8_t>& Bytes() {
        if (filled) {
            filled = false;
            for (uint32_t y = 0; y < height * depth; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(&bytes[size_t(y) * pitch]);
                std::fill(row, row + width, fill);
            }
        }
        return bytes;
    }
    // Replaces the whole content in constant time. Clearing a 1920x1080 level sets two fields here
    // instead of writing 8,294,400 bytes.
    void Fill(uint32_t colour) {
        filled = true;
        fill = colour;
    }
};

// Memory in the Default pool starts as kPoison and in the other pools as zero, so a read of a
// Default level that nobody wrote gives the poison pattern and not a plausible black.
Level MakeLevel(Format format, uint32_t w, uint32_t h, uint32_t d, Pool pool) {
    Level level;
    level.width = w;
    level.height = h;
    level.depth = d;
    level.pitch = RowPitch(format, w);
    level.slicePitch = level.pitch * RowCount(format, h);
    // Widened before the multiplication by depth, so that the total of a deep volume is not worked
    // out in 32 bits.
    level.bytes.assign(size_t(level.slicePitch) * d, pool == Pool::Default ? kPoison : 0);
    return level;
}

// Reference counting, label and pool bookkeeping shared by textures, buffers and queries. The
// object starts with one reference, which belongs to whoever asked the device to create it.
template <class Interface> class Object : public Interface {
public:
    Object(RecordingDevice& device, Pool pool, const char* kind) : device_(device), pool_(pool) {
        // The number comes from one counter of the device, so labels differ even between kinds: a
        // texture TEX#4 may be followed by a buffer VB#5.
        label_ = Fmt("%s#%u", kind, device.NextId());
        // Keeps the device alive as long as this object is; the matching Release is the last thing
        // the object's own Release does.
        device_.AddRef();
        device_.Track(pool_, +1);
    }
    uint32_t AddRef() override { return ++refs_; }
    // On the last reference the order matters. The label is noted and the pool count lowered while
    // the object still exists, and the device reference is copied to a local because the member
    // dies with the object. The device is released last, since that may delete the device itself.
    uint32_t Release() override {
        if (--refs_ != 0) return refs_;
        if (device_.KeepsLog()) device_.Note("Release " + label_);
        device_.Track(pool_, -1);
        RecordingDevice& device = device_;
        delete this;
        device.Release();
        return 0;
    }
    Pool GetPool() const override { return pool_; }
    const std::string& Label() const { return label_; }

protected:
    // Managed textures may be created and locked from any thread.
    void Check(const char* call, bool managedTexture = false) const {
        // The exemption needs both the caller's flag and the Managed pool. A Managed buffer is
        // still held to the owner thread, because Buffer calls this without the flag.
        if (!(managedTexture && pool_ == Pool::Managed)) device_.CheckThread(call);
    }
    RecordingDevice& device_;
    Pool pool_;
    uint32_t refs_ = 1;
    std::string label_;
};

// Holds the levels of every face in one vector, face after face, and does the locking for the
// three texture kinds. The vector is filled in the constructor and not changed in size afterwards,
// which is what lets surfaces keep plain pointers to its elements.
template <class Interface> class TextureBase : public Object<Interface> {
public:
    TextureBase(RecordingDevice& device, Pool pool, const char* kind, Format format, uint32_t faces,
                uint32_t w, uint32_t h, uint32_t d, uint32_t levels)
        : Object<Interface>(device, pool, kind), format_(format), faces_(faces) {
        for (uint32_t f = 0; f < faces; ++f) {
            // Each face starts again at full size, and each further level halves every side but
            // stops at 1. An 8x2 texture with four levels gets 8x2, 4x1, 2x1 and 1x1.
            uint32_t lw = w, lh = h, ld = d;
            for (uint32_t i = 0; i < levels; ++i) {
                levels_.push_back(MakeLevel(format, lw, lh, ld, pool));
                lw = std::max(1u, lw / 2);
                lh = std::max(1u, lh / 2);
                ld = std::max(1u, ld / 2);
            }
        }
        levelCount_ = levels;
    }
    uint32_t LevelCount() const override { return levelCount_; }
    Result GetLevelDesc(uint32_t level, LevelDesc* out) const override {
        if (level >= levelCount_ || !out) return kInvalidCall;
        // Reads the level from the first face, which speaks for all of them because every face is
        // built with the same sizes.
        const Level& l = levels_[level];
        *out = LevelDesc{format_, l.width, l.height, l.depth};
        return kOk;
    }

protected:
    // Turns face and level into a place in the vector, or null when either is out of range. With 3
    // levels per face, face 2 level 1 is at 2 * 3 + 1 = 7. Locks, unlocks and surface requests all
    // rely on this range check.
    Level* Find(uint32_t face, uint32_t level) {
        if (face >= faces_ || level >= levelCount_) return nullptr;
        return &levels_[face * levelCount_ + level];
    }
    // Common part of the LockRect and LockBox calls. It hands out a pointer straight into the
    // level's memory, so writes take effect at once and unlocking copies nothing. `pitch` must not
    // be null; `slice` may be. A second lock of a level that is still locked is refused.
    Result DoLock(uint32_t face, uint32_t level, uint32_t flags, void** bits, uint32_t* pitch,
                  uint32_t* slice) {
        Level* l = Find(face, level);
        if (!l || l->locked || !bits) return kInvalidCall;
        // Discarding poisons the old contents, so a caller that counts on them after asking for a
        // discard notices. In other pools the flag changes nothing.
        if ((flags & kLockDiscard) && this->pool_ == Pool::Default) {
            // A noted clear has to be forgotten first; otherwise Bytes below would write its
            // colour over the poison.
            l->filled = false;
            std::fill(l->bytes.begin(), l->bytes.end(), kPoison);
        }
        l->locked = true;
        *bits = l->Bytes().data();
        *pitch = l->pitch;
        if (slice) *slice = l->slicePitch;
        return kOk;
    }
    // Fails on a level that is not locked, so unmatched unlocks show up as an error.
    Result DoUnlock(uint32_t face, uint32_t level) {
        Level* l = Find(face, level);
        if (!l || !l->locked) return kInvalidCall;
        l->locked = false;
        return kOk;
    }
    Format format_;
    uint32_t faces_;
    uint32_t levelCount_ = 0;
    std::vector<Level> levels_;
};

class Texture final : public TextureBase<ITexture> {
public:
    using TextureBase::TextureBase;
    ResourceType Type() const override { return ResourceType::Texture; }
    Result LockRect(uint32_t level, LockedRect* out, uint32_t flags) override {
        // The flag lets Managed textures through from any thread; textures of other pools abort
        // the program off the owner thread.
        Check("LockRect", true);
        if (!out) return kInvalidCall;
        uint32_t pitch = 0;
        const Result r = DoLock(0, level, flags, &out->bits, &pitch, nullptr);
        // The pitch is only handed over on success; after a refused lock the caller's struct keeps
        // its old values.
        if (r == kOk) out->pitch = int32_t(pitch);
        return r;
    }
    Result UnlockRect(uint32_t level) override {
        Check("UnlockRect", true);
        return DoUnlock(0, level);
    }
    Result GetSurfaceLevel(uint32_t level, ISurface** out) override;
};

class CubeTexture final : public TextureBase<ICubeTexture> {
public:
    using TextureBase::TextureBase;
    ResourceType Type() const override { return ResourceType::CubeTexture; }
    Result LockRect(CubeFace face, uint32_t level, LockedRect* out, uint32_t flags) override {
        Check("LockRect", true);
        if (!out) return kInvalidCall;
        uint32_t pitch = 0;
        // The face's numeric value serves directly as the index, and Find refuses values beyond
        // the last face.
        const Result r = DoLock(uint32_t(face), level, flags, &out->bits, &pitch, nullptr);
        if (r == kOk) out->pitch = int32_t(pitch);
        return r;
    }
    Result UnlockRect(CubeFace face, uint32_t level) override {
        Check("UnlockRect", true);
        return DoUnlock(uint32_t(face), level);
    }
    Result GetCubeMapSurface(CubeFace face, uint32_t level, ISurface** out) override;
};

class VolumeTexture final : public TextureBase<IVolumeTexture> {
public:
    using TextureBase::TextureBase;
    ResourceType Type() const override { return ResourceType::VolumeTexture; }
    // As for the flat textures, but a volume also needs the distance between slices to walk
    // through its depth.
    Result LockBox(uint32_t level, LockedBox* out, uint32_t flags) override {
        Check("LockBox", true);
        if (!out) return kInvalidCall;
        uint32_t pitch = 0, slice = 0;
        const Result r = DoLock(0, level, flags, &out->bits, &pitch, &slice);
        if (r == kOk) {
            out->rowPitch = int32_t(pitch);
            out->slicePitch = int32_t(slice);
        }
        return r;
    }
    Result UnlockBox(uint32_t level) override {
        Check("UnlockBox", true);
        return DoUnlock(0, level);
    }
};

// A surface: its own memory (render targets, depth surfaces, plain
// surfaces and the device's implicit surfaces) or a level of a texture,
// whose texture it keeps alive. The device's implicit surfaces hold no
// device reference and are deleted by the device.
class Surface final : public ISurface {
public:
    // Surface with memory of its own. An implicit one neither references the device nor enters the
    // pool count: with a reference the device would keep itself alive for good, and with a count
    // Reset would refuse every time because of a live DEFAULT object.
    Surface(RecordingDevice& device, Pool pool, Format format, uint32_t w, uint32_t h, bool lockable,
            bool implicit)
        : device_(device), pool_(pool), format_(format), lockable_(lockable), implicit_(implicit) {
        label_ = Fmt("SURF#%u", device.NextId());
        own_ = MakeLevel(format, w, h, 1, pool);
        // Points into this very object. Resize replaces the contents of `own_` but not its
        // address, so the pointer stays good.
        level_ = &own_;
        if (!implicit_) {
            device_.AddRef();
            device_.Track(pool_, +1);
        }
    }
    // Surface that looks into a texture's level and copies nothing. The reference taken on the
    // texture keeps `level` valid. It counts as one more object of the texture's pool, so a
    // surface left over from a DEFAULT texture holds up a Reset as well. Only levels outside the
    // Default pool can be locked this way.
    Surface(RecordingDevice& device, IBaseTexture* texture, Pool pool, Format format, Level* level)
        : device_(device), pool_(pool), format_(format), lockable_(pool != Pool::Default), implicit_(false),
          level_(level), texture_(texture) {
        label_ = Fmt("SURF#%u", device.NextId());
        texture_->AddRef();
        device_.AddRef();
        device_.Track(pool_, +1);
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // The last reference of an implicit surface belongs to the device, so a caller reaching
        // this point has released more than it took. Stopping here shows the faulty call itself
        // instead of a later use of freed memory.
        if (refs_ == 1 && implicit_) {
            std::fprintf(stderr, "Device surface %s released more often than it was taken\n", label_.c_str());
            std::abort();
        }
        if (--refs_ != 0) return refs_;
        if (device_.KeepsLog()) device_.Note("Release " + label_);
        // Must come before the delete, so that the device forgets the surface if it is bound as
        // render or depth target.
        device_.SurfaceGone(this);
        device_.Track(pool_, -1);
        RecordingDevice& device = device_;
        // Both are copied out because the members are gone after the delete.
        IBaseTexture* texture = texture_;
        delete this;
        // The texture goes before the device: its release may give back the texture's own device
        // reference, and the one held by this surface keeps the device alive until the next line.
        if (texture) texture->Release();
        device.Release();
        return 0;
    }
    ResourceType Type() const override { return ResourceType::Surface; }
    Pool GetPool() const override { return pool_; }
    Result GetDesc(LevelDesc* out) const override {
        if (!out) return kInvalidCall;
        *out = LevelDesc{format_, level_->width, level_->height, 1};
        return kOk;
    }
    // The lock flags are ignored, so a discard leaves the contents as they are. A surface marked
    // as not lockable always refuses.
    Result LockRect(LockedRect* out, uint32_t) override {
        if (!out || !lockable_ || level_->locked) return kInvalidCall;
        level_->locked = true;
        out->bits = level_->Bytes().data();
        out->pitch = int32_t(level_->pitch);
        return kOk;
    }
    Result UnlockRect() override {
        if (!level_->locked) return kInvalidCall;
        level_->locked = false;
        return kOk;
    }
    const std::string& Label() const { return label_; }
    Format SurfaceFormat() const { return format_; }
    // Gives the level itself, with a colour that may still be only noted. Callers have to go
    // through Bytes before they touch single texels.
    Level& Memory() { return *level_; }
    // For implicit surfaces this includes the device's own reference; ImplicitSurfacesHeld takes
    // it off again.
    uint32_t References() const { return refs_; }
    // The device's implicit surfaces change size with a reset.
    void Resize(Format format, uint32_t w, uint32_t h) {
        // The object and its address survive, so the device's pointer to it stays valid; the
        // memory is new and poisoned, and the old contents are lost. Only meant for surfaces with
        // their own memory, as `level_` must point to `own_`.
        format_ = format;
        own_ = MakeLevel(format, w, h, 1, pool_);
    }
    // Deletes whatever the reference count says. It is the device's way to end its implicit
    // surfaces, which Release would refuse.
    void Destroy() { delete this; }

private:
    // Private, so that a surface can only end through Release or Destroy.
    ~Surface() override = default;
    RecordingDevice& device_;
    Pool pool_;
    Format format_;
    bool lockable_;
    bool implicit_;
    // Stays empty when the surface looks into a texture.
    Level own_;
    Level* level_ = nullptr;
    // Null when the surface has memory of its own.
    IBaseTexture* texture_ = nullptr;
    uint32_t refs_ = 1;
    std::string label_;
};

// Vertex and index buffers share this class: one block of bytes with a single lock at a time for
// the whole buffer, whatever range was asked for.
template <class Interface, ResourceType kType> class Buffer final : public Object<Interface> {
public:
    Buffer(RecordingDevice& device, Pool pool, const char* kind, uint32_t length)
        : Object<Interface>(device, pool, kind), bytes_(length, pool == Pool::Default ? kPoison : 0) {}
    ResourceType Type() const override { return kType; }
    uint32_t Length() const override { return uint32_t(bytes_.size()); }
    Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) override {
        this->Check("Lock");
        // The offset is checked first so that the subtraction on the next line cannot wrap below
        // zero. In a buffer of 100 bytes, offset 96 with size 8 is refused because only 4 bytes
        // are left. Size 0 sets no limit and passes with any offset up to the length.
        if (!out || locked_ || offset > bytes_.size()) return kInvalidCall;
        if (size != 0 && size > bytes_.size() - offset) return kInvalidCall;
        // Poisons the whole buffer and not just the requested range, so data outside that range is
        // lost too.
        if ((flags & kLockDiscard) && this->pool_ == Pool::Default)
            std::fill(bytes_.begin(), bytes_.end(), kPoison);
        locked_ = true;
        *out = bytes_.data() + offset;
        return kOk;
    }
    Result Unlock() override {
        this->Check("Unlock");
        if (!locked_) return kInvalidCall;
        locked_ = false;
        return kOk;
    }

private:
    std::vector<uint8_t> bytes_;
    bool locked_ = false;
};

// Every call makes a new surface with one reference for the caller. Two calls for the same level
// give two objects that share one memory and one lock flag. On failure `out` is left alone.
Result Texture::GetSurfaceLevel(uint32_t level, ISurface** out) {
    Check("GetSurfaceLevel", true);
    Level* l = Find(0, level);
    if (!out || !l) return kInvalidCall;
    *out = new Surface(device_, this, pool_, format_, l);
    return kOk;
}

// Same as for a flat texture, with the face choosing which of the level chains the surface looks
// into.
Result CubeTexture::GetCubeMapSurface(CubeFace face, uint32_t level, ISurface** out) {
    Check("GetCubeMapSurface", true);
    Level* l = Find(uint32_t(face), level);
    if (!out || !l) return kInvalidCall;
    *out = new Surface(device_, this, pool_, format_, l);
    return kOk;
}

using VertexBuffer = Buffer<IVertexBuffer, ResourceType::VertexBuffer>;
using IndexBuffer = Buffer<IIndexBuffer, ResourceType::IndexBuffer>;

// Counts as a DEFAULT object, so queries must be released before a Reset like any other resource
// of that pool.
class Query final : public Object<IQuery> {
public:
    Query(RecordingDevice& device, QueryType type)
        : Object<IQuery>(device, Pool::Default, "QUERY"), type_(type) {}
    ResourceType Type() const override { return ResourceType::Surface; }
    QueryType GetQueryType() const override { return type_; }
    Result Issue(uint32_t flags) override {
        Check("Issue");
        // Only the end of a query counts; other flags are accepted without effect. Once set, the
        // mark stays, so later reads answer at once.
        if (flags & kIssueEnd) issued_ = true;
        return kOk;
    }
    // Not ready until an end was issued, then always answered. With no buffer, or one under 4
    // bytes, the call still reports success and writes nothing, which lets a caller simply ask
    // whether the result is there.
    Result GetData(void* data, uint32_t size, uint32_t) override {
        Check("GetData");
        if (!issued_) return kNotReady;
        if (type_ == QueryType::Event) {
            // An event has no value beyond having happened, so it reads as 1.
            if (data && size >= 4) *static_cast<uint32_t*>(data) = 1;
        } else if (data && size >= 4) {
            // The pixel count comes from the device and not from any drawing, as nothing is
            // rasterised here.
            const uint32_t pixels = device_.OcclusionPixels();
            std::memcpy(data, &pixels, 4);
        }
        return kOk;
    }

private:
    QueryType type_;
    bool issued_ = false;
};

// Has its own reference counting instead of using Object, because declarations belong to no pool:
// the device counts them apart, and living ones do not stop a Reset.
class VertexDeclaration final : public IVertexDeclaration {
public:
    // `count` includes the end marker, so that GetDeclaration hands back a list that is terminated
    // like the one passed in.
    VertexDeclaration(RecordingDevice& device, const VertexElement* elements, uint32_t count)
        : device_(device), elements_(elements, elements + count) {
        label_ = Fmt("DECL#%u", device.NextId());
        device_.AddRef();
        device_.TrackDeclaration(this, +1);
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        if (--refs_ != 0) return refs_;
        if (device_.KeepsLog()) device_.Note("Release " + label_);
        // Before the delete, so that the device drops its pointer if this declaration is the
        // current one.
        device_.TrackDeclaration(this, -1);
        RecordingDevice& device = device_;
        delete this;
        device.Release();
        return 0;
    }
    // With a null `out` the caller learns the size first and can then ask for the elements. The
    // incoming value of `*count` is not read, so `out` must have room for all elements including
    // the end marker.
    Result GetDeclaration(VertexElement* out, uint32_t* count) const override {
        if (!count) return kInvalidCall;
        if (out)
            for (size_t i = 0; i < elements_.size(); ++i)
                out[i] = elements_[i];
        *count = uint32_t(elements_.size());
        return kOk;
    }
    const std::string& Label() const { return label_; }

private:
    RecordingDevice& device_;
    std::vector<VertexElement> elements_;
    uint32_t refs_ = 1;
    std::string label_;
};

// Asks for the shared base and not for T, since the label lives in Object. Surfaces do not derive
// from it and give null here.
template <class T> const std::string* LabelOf(const IResource* resource) {
    if (auto* object = dynamic_cast<const Object<T>*>(resource)) return &object->Label();
    return nullptr;
}

// Textures may use block formats as well as formats with a fixed texel size. The calls that create
// surfaces ask for a texel size only.
bool ValidTextureFormat(Format format) {
    return BytesPerTexel(format) != 0 || IsBlockFormat(format);
}

} // namespace

// The Object bases for different interfaces are unrelated types, so each has to be tried in turn.
// A null resource reads as "null", and one of a foreign class as "?". Because of the many casts,
// callers ask KeepsLog before they build a label.
std::string RecordingLabel(const IResource* resource) {
    if (!resource) return "null";
    if (auto* l = LabelOf<ITexture>(resource)) return *l;
    if (auto* l = LabelOf<ICubeTexture>(resource)) return *l;
    if (auto* l = LabelOf<IVolumeTexture>(resource)) return *l;
    if (auto* l = LabelOf<IVertexBuffer>(resource)) return *l;
    if (auto* l = LabelOf<IIndexBuffer>(resource)) return *l;
    if (auto* l = LabelOf<IQuery>(resource)) return *l;
    if (auto* surface = dynamic_cast<const Surface*>(resource)) return surface->Label();
    return "?";
}

std::string RecordingLabel(const IVertexDeclaration* declaration) {
    if (!declaration) return "null";
    if (auto* d = dynamic_cast<const VertexDeclaration*>(declaration)) return d->Label();
    return "?";
}

// --- system ---

RecordingSystem::RecordingSystem(RecordingScript script) : script_(std::move(script)) {}

// The count is copied before the delete, as the member cannot be read afterwards. Each device
// holds a reference, so the system outlives its devices.
uint32_t RecordingSystem::Release() {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

uint32_t RecordingSystem::GetAdapterCount() {
    return uint32_t(script_.adapters.size());
}

Result RecordingSystem::GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) {
    if (adapter >= script_.adapters.size() || !out) return kInvalidCall;
    *out = script_.adapters[adapter];
    return kOk;
}

// Every adapter and device type reports the same scripted capabilities; only the adapter number is
// checked.
Result RecordingSystem::GetDeviceCaps(uint32_t adapter, DeviceType, Caps* out) {
    if (adapter >= script_.adapters.size() || !out) return kInvalidCall;
    *out = script_.caps;
    return kOk;
}

// Only X8R8G8B8 has display modes. Other formats and unknown adapters report none.
uint32_t RecordingSystem::GetAdapterModeCount(uint32_t adapter, Format format) {
    if (adapter >= script_.adapters.size() || format != Format::X8R8G8B8) return 0;
    return uint32_t(script_.modes.size());
}

Result RecordingSystem::EnumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* out) {
    // This also catches a bad adapter or format, because the mode count is then 0 and every index
    // is too large.
    if (index >= GetAdapterModeCount(adapter, format) || !out) return kInvalidCall;
    *out = script_.modes[index];
    return kOk;
}

Result RecordingSystem::CheckDeviceType(uint32_t adapter, DeviceType, Format, Format, bool) {
    if (adapter >= script_.adapters.size()) return kInvalidCall;
    // One scripted answer holds for all formats and for windowed and full-screen use alike.
    return script_.deviceTypeSupported ? kOk : kNotAvailable;
}

Result RecordingSystem::CheckDeviceFormat(uint32_t adapter, DeviceType, Format, uint32_t usage, ResourceType,
                                          Format format) {
    if (adapter >= script_.adapters.size()) return kInvalidCall;
    // Rendering to R32F is the one case the script can switch on and off; the same format as a
    // plain texture goes through the general test below.
    if (format == Format::R32F && (usage & kUsageRenderTarget))
        return script_.r32fRenderTarget ? kOk : kNotAvailable;
    return ValidTextureFormat(format) ? kOk : kNotAvailable;
}

Result RecordingSystem::CheckDepthStencilMatch(uint32_t adapter, DeviceType, Format, Format, Format) {
    if (adapter >= script_.adapters.size()) return kInvalidCall;
    return script_.depthStencilMatch ? kOk : kNotAvailable;
}

Result RecordingSystem::CheckDeviceMultiSampleType(uint32_t adapter, DeviceType, Format format, bool,
                                                   MultiSampleType multiSample, uint32_t* qualityLevels) {
    if (adapter >= script_.adapters.size()) return kInvalidCall;
    // Working without multisampling succeeds for every format and has a single quality level.
    if (multiSample == MultiSampleType::None) {
        if (qualityLevels) *qualityLevels = 1;
        return kOk;
    }
    // The answer depends on the format alone; the number of samples asked for makes no difference.
    // An entry with 0 levels counts as unsupported, just like a missing one.
    const auto it = script_.multiSampleLevels.find(format);
    if (it == script_.multiSampleLevels.end() || it->second == 0) return kNotAvailable;
    if (qualityLevels) *qualityLevels = it->second;
    return kOk;
}

Result RecordingSystem::CreateDevice(uint32_t adapter, DeviceType type, void*, uint32_t behaviourFlags,
                                     PresentParameters* parameters, IGfxDevice** out) {
    // Noted before anything is checked, so refused attempts are on record too. Missing parameters
    // are stored as default ones.
    createCalls_.push_back(
        CreateCall{adapter, type, behaviourFlags, parameters ? *parameters : PresentParameters{}});
    if (!parameters || !out || adapter >= script_.adapters.size()) return kInvalidCall;
    // Scripted results are used up one per call, in order, and once none are left creation
    // succeeds. With a failure followed by kOk, the first call fails, the second makes a device
    // and so does every valid call after it.
    if (!script_.createDeviceResults.empty()) {
        const Result r = script_.createDeviceResults.front();
        script_.createDeviceResults.erase(script_.createDeviceResults.begin());
        if (Failed(r)) return r;
    }
    // The reference belongs to the new device, whose destructor gives it back.
    ++refs_;
    // Remembered without owning it; the device clears this pointer when it goes away, if it is
    // still the latest one.
    last_ = new RecordingDevice(*this, *parameters);
    *out = last_;
    return kOk;
}

// --- device ---

namespace {

// Gives null for null and for surfaces of any other class, so callers need a single test.
Surface* AsSurface(ISurface* surface) {
    return dynamic_cast<Surface*>(surface);
}

// Unknown leaves the choice to the device, which settles on X8R8G8B8.
Format BackBufferFormat(const PresentParameters& p) {
    return p.backBufferFormat == Format::Unknown ? Format::X8R8G8B8 : p.backBufferFormat;
}

} // namespace

RecordingDevice::RecordingDevice(RecordingSystem& system, const PresentParameters& parameters)
    : system_(system), parameters_(parameters), owner_(sys::Thread::Current()) {
    // Whoever constructs the device becomes its owner thread, and the back buffer exists from here
    // on, so the rest of the class can use it without a check.
    MakeDeviceSurfaces();
}

// Brings the implicit surfaces in line with `parameters_` and binds them. Runs once on
// construction and again on every successful Reset.
void RecordingDevice::MakeDeviceSurfaces() {
    // At least one texel each way, so that a size of 0 still gives a surface with memory.
    const uint32_t w = std::max(1u, parameters_.backBufferWidth);
    const uint32_t h = std::max(1u, parameters_.backBufferHeight);
    if (backBuffer_)
        AsSurface(backBuffer_)->Resize(BackBufferFormat(parameters_), w, h);
    else
        backBuffer_ = new Surface(*this, Pool::Default, BackBufferFormat(parameters_), w, h, false, true);
    // The depth surface is replaced and not resized, because the new parameters may do without
    // one. Destroy ignores the reference count, so Reset first makes sure that no caller still
    // holds the surface.
    if (autoDepth_) AsSurface(autoDepth_)->Destroy();
    autoDepth_ = nullptr;
    if (parameters_.enableAutoDepthStencil)
        autoDepth_ = new Surface(*this, Pool::Default, parameters_.autoDepthStencilFormat, w, h, false, true);
    // Targets chosen earlier are dropped in favour of the implicit ones; without an automatic
    // depth surface no depth target is bound.
    renderTarget_ = backBuffer_;
    depthTarget_ = autoDepth_;
    viewport_ = Viewport{0, 0, parameters_.backBufferWidth, parameters_.backBufferHeight, 0.0f, 1.0f};
}

RecordingDevice::~RecordingDevice() {
    if (backBuffer_) AsSurface(backBuffer_)->Destroy();
    if (autoDepth_) AsSurface(autoDepth_)->Destroy();
    // The system has to be touched before its Release, which may delete it if this was the last
    // reference.
    if (system_.last_ == this) system_.last_ = nullptr;
    system_.Release();
}

uint32_t RecordingDevice::AddRef() {
    return ++refs_;
}

// Runs the destructor on the last reference. As each resource holds one, the device cannot go away
// under a texture or buffer that is still in use.
uint32_t RecordingDevice::Release() {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

// Ends the program instead of returning an error, so a call from the wrong thread cannot go
// unnoticed; the message names the call.
void RecordingDevice::CheckThread(const char* call) const {
    if (sys::Thread::Current() != owner_) {
        std::fprintf(stderr, "Graphics device call %s off the render thread\n", call);
        std::abort();
    }
}

void RecordingDevice::Track(Pool pool, int delta) {
    // The modulo keeps every pool value inside the array.
    live_[uint32_t(pool) % kPoolCount] += delta;
}

// Each line goes into two lists: `current_` is handed over as a frame at the next Present, while
// `log_` runs on through all frames.
void RecordingDevice::Note(const std::string& entry) {
    if (!KeepsLog()) return;
    current_.push_back(entry);
    log_.push_back(entry);
}

bool RecordingDevice::KeepsLog() const {
    return system_.script_.keepLogs;
}

// The arguments are still worked out by the caller, so a call that needs a costly label asks
// KeepsLog itself before coming here. Text beyond 255 characters is cut, as in VFmt.
void RecordingDevice::NoteF(const char* format, ...) {
    // Formatted only when the log is kept: a run that keeps none (the
    // program's headless backend) must not pay for every call's text.
    if (!KeepsLog()) return;
    va_list args;
    va_start(args, format);
    std::string text = VFmt(format, args);
    va_end(args);
    Note(text);
}

uint32_t RecordingDevice::LiveCount(Pool pool) const {
    return live_[uint32_t(pool) % kPoolCount];
}

uint32_t RecordingDevice::LiveTotal() const {
    uint32_t total = 0;
    for (uint32_t n : live_)
        total += n;
    return total;
}

// Values out of range read as 0, the same as a state that was not set since the last Reset.
uint32_t RecordingDevice::SamplerStateValue(uint32_t sampler, uint32_t type) const {
    return sampler < kSamplerCount && type < 14 ? samplerStates_[sampler][type] : 0;
}

Result RecordingDevice::TestCooperativeLevel() {
    CheckThread("TestCooperativeLevel");
    return cooperativeLevel_;
}

// Checks everything before it changes anything, so a refused Reset leaves the device as it was. A
// device that is still lost comes first, then leftover objects, then the scripted result.
Result RecordingDevice::Reset(PresentParameters* parameters) {
    CheckThread("Reset");
    if (!parameters) return kInvalidCall;
    if (cooperativeLevel_ == kDeviceLost) return kDeviceLost;
    // Includes queries and surfaces taken from DEFAULT textures. One forgotten surface is enough
    // to be refused, and the log then gives the number still alive.
    if (LiveCount(Pool::Default) != 0) {
        NoteF("Reset refused: %u DEFAULT objects alive", LiveCount(Pool::Default));
        return kInvalidCall;
    }
    // The implicit surfaces are missing from the pool count, so references to them need a test of
    // their own. They are about to be resized or destroyed, and a holder would be left with a
    // changed or freed object.
    if (ImplicitSurfacesHeld() != 0) {
        NoteF("Reset refused: %u device surface references held", ImplicitSurfacesHeld());
        return kInvalidCall;
    }
    if (Failed(resetResult_)) return resetResult_;
    parameters_ = *parameters;
    MakeDeviceSurfaces();
    cooperativeLevel_ = kOk;
    // Render and sampler states do not survive a Reset; callers have to set theirs again.
    std::memset(renderStates_, 0, sizeof renderStates_);
    std::memset(samplerStates_, 0, sizeof samplerStates_);
    ++resets_;
    Note("Reset");
    return kOk;
}

// Does not check the thread, as it only reads the script.
Result RecordingDevice::GetDeviceCaps(Caps* out) {
    if (!out) return kInvalidCall;
    *out = system_.script_.caps;
    return kOk;
}

Result RecordingDevice::BeginScene() {
    CheckThread("BeginScene");
    // Scenes do not nest. A refused call is not noted, so the scene lines in the log come in
    // pairs.
    if (inScene_) return kInvalidCall;
    inScene_ = true;
    Note("BeginScene");
    return kOk;
}

Result RecordingDevice::EndScene() {
    CheckThread("EndScene");
    if (!inScene_) return kInvalidCall;
    inScene_ = false;
    Note("EndScene");
    return kOk;
}

Result RecordingDevice::Present() {
    CheckThread("Present");
    // Any state other than kOk is reported as lost. The frame is then not counted, and its lines
    // stay in `current_`.
    if (cooperativeLevel_ != kOk) return kDeviceLost;
    ++presents_;
    // Noted before the frame is closed, so each stored frame ends with its own Present line.
    Note("Present");
    if (system_.script_.keepLogs) frames_.push_back(std::move(current_));
    // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly
    // before the next frame.
    current_.clear();
    return kOk;
}

// Only the colour part reaches memory, and only for targets with 4-byte texels; depth and stencil
// values appear in the log alone. The area is the viewport, cut to the size of the target.
Result RecordingDevice::Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
    CheckThread("Clear");
    NoteF("Clear %u %08X %g %u", flags, colour, double(z), stencil);
    Surface* target = AsSurface(renderTarget_);
    if ((flags & kClearTarget) && target && BytesPerTexel(target->SurfaceFormat()) == 4) {
        Level& l = target->Memory();
        // On a target 640 wide, a viewport at x 600 with width 100 ends at min(640, 700) = 640, so
        // 40 columns are cleared.
        const uint32_t x1 = std::min(l.width, viewport_.x + viewport_.width);
        const uint32_t y1 = std::min(l.height, viewport_.y + viewport_.height);
        if (viewport_.x == 0 && viewport_.y == 0 && x1 == l.width && y1 == l.height && l.depth == 1) {
            // The viewport covers the whole target, so noting the colour is enough.
            l.Fill(colour);
        } else if (viewport_.x < x1) {
            // An earlier noted clear has to be written out first. Otherwise its colour would later
            // be written over the rectangle set here.
            l.Bytes();
            // One row is prepared and copied to each line. The test above keeps this width from
            // wrapping when the viewport starts to the right of the target; one that starts below
            // it simply gives no rows.
            const std::vector<uint32_t> row(x1 - viewport_.x, colour);
            for (uint32_t y = viewport_.y; y < y1; ++y)
                std::memcpy(&l.bytes[size_t(y) * l.pitch + size_t(viewport_.x) * 4], row.data(),
                            row.size() * 4);
        }
    }
    return kOk;
}

// Counts what callers hold: the device's own reference to each surface is taken off. After one
// GetBackBuffer without a Release the result is 1.
uint32_t RecordingDevice::ImplicitSurfacesHeld() const {
    uint32_t held = backBuffer_ ? AsSurface(backBuffer_)->References() - 1 : 0;
    if (autoDepth_) held += AsSurface(autoDepth_)->References() - 1;
    return held;
}

// The bindings hold no references, so they must be cleared when a bound surface dies. Until
// another target is set, Clear finds none and changes no memory.
void RecordingDevice::SurfaceGone(ISurface* surface) {
    if (renderTarget_ == surface) renderTarget_ = nullptr;
    if (depthTarget_ == surface) depthTarget_ = nullptr;
}

namespace {

bool Refused(const std::vector<Format>& refused, Format format) {
    return std::find(refused.begin(), refused.end(), format) != refused.end();
}

} // namespace

Result RecordingDevice::CreateRenderTarget(uint32_t width, uint32_t height, Format format,
                                           MultiSampleType multiSample, uint32_t quality, bool lockable,
                                           ISurface** out) {
    CheckThread("CreateRenderTarget");
    if (!out || width == 0 || height == 0 || BytesPerTexel(format) == 0) return kInvalidCall;
    // Lets a script play a card that cannot supply certain formats, so that the caller's fallback
    // can be exercised.
    if (Refused(system_.script_.refusedTargetFormats, format)) return kOutOfVideoMemory;
    // Starts poisoned and with one reference for the caller. Multisampling has no effect on the
    // memory; it is only noted.
    auto* surface = new Surface(*this, Pool::Default, format, width, height, lockable, false);
    NoteF("CreateRenderTarget %ux%u format=%u multisample=%u/%u %s", width, height, uint32_t(format),
          uint32_t(multiSample), quality, surface->Label().c_str());
    *out = surface;
    return kOk;
}

Result RecordingDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                                  MultiSampleType multiSample, uint32_t quality, bool discard,
                                                  ISurface** out) {
    CheckThread("CreateDepthStencilSurface");
    if (!out || width == 0 || height == 0 || BytesPerTexel(format) == 0) return kInvalidCall;
    if (Refused(system_.script_.refusedTargetFormats, format)) return kOutOfVideoMemory;
    // Never lockable, whatever the format. The list of refused formats is the same as for colour
    // targets.
    auto* surface = new Surface(*this, Pool::Default, format, width, height, false, false);
    NoteF("CreateDepthStencilSurface %ux%u format=%u multisample=%u/%u discard=%d %s", width, height,
          uint32_t(format), uint32_t(multiSample), quality, discard ? 1 : 0, surface->Label().c_str());
    *out = surface;
    return kOk;
}

Result RecordingDevice::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                                    ISurface** out) {
    CheckThread("CreateOffscreenPlainSurface");
    // Managed is turned down; the other pools work, and the surface can be locked even in the
    // Default pool.
    if (!out || width == 0 || height == 0 || BytesPerTexel(format) == 0 || pool == Pool::Managed)
        return kInvalidCall;
    auto* surface = new Surface(*this, pool, format, width, height, true, false);
    NoteF("CreateOffscreenPlainSurface %ux%u format=%u pool=%u %s", width, height, uint32_t(format),
          uint32_t(pool), surface->Label().c_str());
    *out = surface;
    return kOk;
}

Result RecordingDevice::GetBackBuffer(ISurface** out) {
    CheckThread("GetBackBuffer");
    if (!out) return kInvalidCall;
    // The caller gets a reference of its own and has to release it; until then Reset refuses.
    backBuffer_->AddRef();
    *out = backBuffer_;
    return kOk;
}

Result RecordingDevice::GetDepthStencilSurface(ISurface** out) {
    CheckThread("GetDepthStencilSurface");
    if (!out) return kInvalidCall;
    // Without an automatic depth surface there is nothing to hand out, and `out` keeps its value.
    if (!autoDepth_) return kNotAvailable;
    autoDepth_->AddRef();
    *out = autoDepth_;
    return kOk;
}

Result RecordingDevice::SetRenderTarget(uint32_t index, ISurface* surface) {
    CheckThread("SetRenderTarget");
    // There is a single target slot, and it cannot be emptied by passing null.
    if (index != 0 || !surface) return kInvalidCall;
    if (KeepsLog()) NoteF("SetRenderTarget %u %s", index, RecordingLabel(surface).c_str());
    // No reference is taken; SurfaceGone clears the pointer if the surface dies while bound.
    renderTarget_ = surface;
    LevelDesc desc;
    surface->GetDesc(&desc);
    // A new target sets the viewport back to its full size, so a smaller viewport has to be set
    // after the target and not before.
    viewport_ = Viewport{0, 0, desc.width, desc.height, 0.0f, 1.0f};
    return kOk;
}

Result RecordingDevice::SetDepthStencilSurface(ISurface* surface) {
    CheckThread("SetDepthStencilSurface");
    if (KeepsLog()) Note("SetDepthStencilSurface " + RecordingLabel(surface));
    // Null is allowed and unbinds the depth surface. The viewport is not affected.
    depthTarget_ = surface;
    return kOk;
}

Result RecordingDevice::SetViewport(const Viewport& viewport) {
    CheckThread("SetViewport");
    NoteF("SetViewport %u %u %u %u %g %g", viewport.x, viewport.y, viewport.width, viewport.height,
          double(viewport.minZ), double(viewport.maxZ));
    // Stored as given, even if it reaches past the target; Clear does the cutting.
    viewport_ = viewport;
    return kOk;
}

// Copies the whole source onto the whole destination, scaling where the sizes differ. The filter
// is only noted. Source and destination formats must be compatible, and the destination must be in
// the Default pool.
Result RecordingDevice::StretchRect(ISurface* source, ISurface* destination, TextureFilter filter) {
    CheckThread("StretchRect");
    Surface* from = AsSurface(source);
    Surface* to = AsSurface(destination);
    if (!from || !to || !CopyCompatible(from->SurfaceFormat(), to->SurfaceFormat()) ||
        to->GetPool() != Pool::Default)
        return kInvalidCall;
    NoteF("StretchRect %s %s %u", from->Label().c_str(), to->Label().c_str(), uint32_t(filter));
    // Nearest texel of the source for each destination texel.
    Level& a = from->Memory();
    Level& b = to->Memory();
    const uint32_t bytes = BytesPerTexel(from->SurfaceFormat());
    // Every texel of the destination is written: one colour stays one colour.
    if (a.filled && BytesPerTexel(to->SurfaceFormat()) == 4 && b.depth == 1) {
        // The copy is again only a noted colour, so a chain of clear and copies writes no texels
        // at all.
        b.Fill(a.fill);
        return kOk;
    }
    // The source may have a clear that is only noted, so its bytes are brought up to date first.
    // The destination drops its own noted clear, which would otherwise be written over the copied
    // rows at the next read.
    a.Bytes();
    b.filled = false;
    // The source column of each destination column, found once (a division
    // per texel made this copy most of a headless frame's time).
    std::vector<size_t> columns(b.width);
    // From 4 columns to 8, column 5 reads 5 * 4 / 8 = 2. The product is taken in 64 bits so that
    // it cannot overflow, and the result is a byte offset, already multiplied by the texel size.
    for (uint32_t x = 0; x < b.width; ++x)
        columns[x] = size_t(uint64_t(x) * a.width / b.width) * bytes;
    for (uint32_t y = 0; y < b.height; ++y) {
        uint8_t* row = &b.bytes[size_t(y) * b.pitch];
        const uint8_t* source = &a.bytes[size_t(uint64_t(y) * a.height / b.height) * a.pitch];
        // With equal widths every column maps to itself, so whole rows can be copied even if the
        // heights differ.
        if (a.width == b.width) {
            std::memcpy(row, source, size_t(b.width) * bytes);
            continue;
        }
        for (uint32_t x = 0; x < b.width; ++x)
            std::memcpy(row + size_t(x) * bytes, source + columns[x], bytes);
    }
    return kOk;
}

// Reads a target back into system memory. There is no scaling or conversion: format and size must
// match exactly, and the destination must not be locked.
Result RecordingDevice::GetRenderTargetData(ISurface* target, ISurface* destination) {
    CheckThread("GetRenderTargetData");
    Surface* from = AsSurface(target);
    Surface* to = AsSurface(destination);
    if (!from || !to || to->GetPool() != Pool::SystemMem || from->SurfaceFormat() != to->SurfaceFormat())
        return kInvalidCall;
    Level& a = from->Memory();
    Level& b = to->Memory();
    if (a.width != b.width || a.height != b.height || b.locked) return kInvalidCall;
    NoteF("GetRenderTargetData %s %s", from->Label().c_str(), to->Label().c_str());
    // The bytes may be out of date while a clear is only noted, so the flag and the colour have to
    // travel with them. The destination then writes the colour out itself when it is locked.
    b.bytes = a.bytes;
    b.filled = a.filled;
    b.fill = a.fill;
    return kOk;
}

// The pointer leads into the script's string and is valid only as long as the system is.
const char* RecordingDevice::VertexShaderProfile() {
    return system_.script_.vertexShaderProfile.c_str();
}

const char* RecordingDevice::PixelShaderProfile() {
    return system_.script_.pixelShaderProfile.c_str();
}

void RecordingDevice::SetGammaRamp(const GammaRamp& ramp) {
    CheckThread("SetGammaRamp");
    gamma_ = ramp;
    Note("SetGammaRamp");
}

Result RecordingDevice::CreateQuery(QueryType type, IQuery** out) {
    CheckThread("CreateQuery");
    // Both a missing `out` and an unsupported type are answered with kNotAvailable. Events and
    // occlusion queries are the only kinds on offer.
    if (!out || (type != QueryType::Event && type != QueryType::Occlusion)) return kNotAvailable;
    auto* query = new Query(*this, type);
    NoteF("CreateQuery %u %s", uint32_t(type), query->Label().c_str());
    *out = query;
    return kOk;
}

Result RecordingDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                      Format format, Pool pool, ITexture** out) {
    // Managed textures may be created on any thread; the other pools are tied to the owner thread.
    if (pool != Pool::Managed) CheckThread("CreateTexture");
    if (!out || width == 0 || height == 0 || !ValidTextureFormat(format)) return kInvalidCall;
    if (width > system_.script_.caps.maxTextureWidth || height > system_.script_.caps.maxTextureHeight)
        return kInvalidCall;
    // The refused formats count only for textures meant as render targets; the same format still
    // works for ordinary ones.
    if ((usage & kUsageRenderTarget) && Refused(system_.script_.refusedTargetFormats, format))
        return kOutOfVideoMemory;
    const uint32_t most = FullMipLevels(width, height, 1);
    // Asking for 0 levels or for too many gives the full chain. If 9 levels are possible, a
    // request for 20 makes 9 and a request for 3 makes 3. The log shows the final number.
    if (levels == 0 || levels > most) levels = most;
    auto* texture = new Texture(*this, pool, "TEX", format, 1, width, height, 1, levels);
    NoteF("CreateTexture %ux%u levels=%u usage=%u format=%u pool=%u %s", width, height, levels, usage,
          uint32_t(format), uint32_t(pool), texture->Label().c_str());
    *out = texture;
    return kOk;
}

Result RecordingDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                                          Pool pool, ICubeTexture** out) {
    // Creation is tied to the owner thread even for Managed cubes, although their locks are not.
    CheckThread("CreateCubeTexture");
    if (!out || edge == 0 || !ValidTextureFormat(format) || edge > system_.script_.caps.maxTextureWidth)
        return kInvalidCall;
    if ((usage & kUsageRenderTarget) && Refused(system_.script_.refusedTargetFormats, format))
        return kOutOfVideoMemory;
    const uint32_t most = FullMipLevels(edge, edge, 1);
    if (levels == 0 || levels > most) levels = most;
    // Six faces, each with its own chain of levels.
    auto* texture = new CubeTexture(*this, pool, "CUBE", format, 6, edge, edge, 1, levels);
    NoteF("CreateCubeTexture %u levels=%u usage=%u format=%u pool=%u %s", edge, levels, usage,
          uint32_t(format), uint32_t(pool), texture->Label().c_str());
    *out = texture;
    return kOk;
}

Result RecordingDevice::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                            uint32_t usage, Format format, Pool pool, IVolumeTexture** out) {
    CheckThread("CreateVolumeTexture");
    if (!out || width == 0 || height == 0 || depth == 0 || !ValidTextureFormat(format)) return kInvalidCall;
    // The depth is held to the same limit as the width.
    if (width > system_.script_.caps.maxTextureWidth || height > system_.script_.caps.maxTextureHeight ||
        depth > system_.script_.caps.maxTextureWidth)
        return kInvalidCall;
    // Depth counts for the length of the chain as well, since all three sides are halved from
    // level to level.
    const uint32_t most = FullMipLevels(width, height, depth);
    if (levels == 0 || levels > most) levels = most;
    auto* texture = new VolumeTexture(*this, pool, "VOL", format, 1, width, height, depth, levels);
    NoteF("CreateVolumeTexture %ux%ux%u levels=%u usage=%u format=%u pool=%u %s", width, height, depth,
          levels, usage, uint32_t(format), uint32_t(pool), texture->Label().c_str());
    *out = texture;
    return kOk;
}

Result RecordingDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t, Pool pool,
                                           IVertexBuffer** out) {
    CheckThread("CreateVertexBuffer");
    // An empty buffer is refused, so Lock always has at least one byte to point at.
    if (!out || length == 0) return kInvalidCall;
    auto* buffer = new VertexBuffer(*this, pool, "VB", length);
    NoteF("CreateVertexBuffer %u usage=%u pool=%u %s", length, usage, uint32_t(pool),
          buffer->Label().c_str());
    *out = buffer;
    return kOk;
}

Result RecordingDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                          IIndexBuffer** out) {
    CheckThread("CreateIndexBuffer");
    // Only 16-bit indices are supported.
    if (!out || length == 0 || format != Format::Index16) return kInvalidCall;
    auto* buffer = new IndexBuffer(*this, pool, "IB", length);
    NoteF("CreateIndexBuffer %u usage=%u pool=%u %s", length, usage, uint32_t(pool), buffer->Label().c_str());
    *out = buffer;
    return kOk;
}

Result RecordingDevice::SetRenderState(uint32_t state, uint32_t value) {
    CheckThread("SetRenderState");
    if (state >= kRenderStateCount) return kInvalidCall;
    // Kept so that the value can be read back later; it has no influence on any memory here.
    renderStates_[state] = value;
    NoteF("SetRenderState %u %u", state, value);
    return kOk;
}

Result RecordingDevice::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    CheckThread("SetSamplerState");
    // Type 0 is not a sampler state, and kSsDMapOffset is the last one accepted.
    if (sampler >= kSamplerCount || type == 0 || type > kSsDMapOffset) return kInvalidCall;
    samplerStates_[sampler][type] = value;
    NoteF("SetSamplerState %u %u %u", sampler, type, value);
    return kOk;
}

// Neither stores the texture nor takes a reference; the call leaves only its log line. Null is
// accepted and noted as "null".
Result RecordingDevice::SetTexture(uint32_t stage, IBaseTexture* texture) {
    CheckThread("SetTexture");
    if (stage >= kSamplerCount) return kInvalidCall;
    if (KeepsLog()) NoteF("SetTexture %u %s", stage, RecordingLabel(texture).c_str());
    return kOk;
}

Result RecordingDevice::SetStreamSource(uint32_t stream, IVertexBuffer* buffer, uint32_t offset,
                                        uint32_t stride) {
    CheckThread("SetStreamSource");
    // Only streams 0 and 1 exist.
    if (stream > 1) return kInvalidCall;
    if (KeepsLog())
        NoteF("SetStreamSource %u %s %u %u", stream, RecordingLabel(buffer).c_str(), offset, stride);
    return kOk;
}

Result RecordingDevice::SetIndices(IIndexBuffer* buffer) {
    CheckThread("SetIndices");
    if (KeepsLog()) Note("SetIndices " + RecordingLabel(buffer));
    return kOk;
}

// Adds to the draw counter and notes the arguments; no vertex is read and no target changes.
Result RecordingDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    CheckThread("DrawPrimitive");
    ++draws_;
    NoteF("DrawPrimitive %u %u %u", uint32_t(type), startVertex, primitiveCount);
    return kOk;
}

Result RecordingDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                        uint32_t stride) {
    CheckThread("DrawPrimitiveUP");
    if (!vertices || stride == 0 || primitiveCount == 0) return kInvalidCall;
    const uint32_t count = PrimitiveVertexCount(type, primitiveCount);
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    // Copied because the caller's memory need not outlast the call. Each such draw replaces the
    // data of the one before. With a vertex count of 6 and a stride of 20, 120 bytes are kept.
    userVertices_.assign(bytes, bytes + size_t(count) * stride);
    ++draws_;
    NoteF("DrawPrimitiveUP %u %u %u", uint32_t(type), primitiveCount, stride);
    return kOk;
}

Result RecordingDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                             uint32_t vertexCount, uint32_t startIndex,
                                             uint32_t primitiveCount) {
    CheckThread("DrawIndexedPrimitive");
    // The index and vertex ranges are noted as given and not compared with any buffer.
    ++draws_;
    NoteF("DrawIndexedPrimitive %u %d %u %u %u %u", uint32_t(type), baseVertex, minIndex, vertexCount,
          startIndex, primitiveCount);
    return kOk;
}

void RecordingDevice::TrackDeclaration(IVertexDeclaration* declaration, int delta) {
    liveDeclarations_ += delta;
    // A negative delta comes from the last Release, so the pointer must not stay bound after it.
    // Like the targets, the current declaration is held without a reference.
    if (delta < 0 && declaration_ == declaration) declaration_ = nullptr;
}

Result RecordingDevice::CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** out) {
    CheckThread("CreateVertexDeclaration");
    if (!elements || !out) return kInvalidCall;
    // The count leaves out the end marker, which is why the object below is given `count + 1`
    // elements.
    const uint32_t count = DeclarationLength(elements);
    if (count == kMaxVertexElements) return kInvalidCall;
    for (uint32_t i = 0; i < count; ++i)
        if (elements[i].type >= uint8_t(DeclType::Unused) || elements[i].usage > uint8_t(DeclUsage::Sample))
            return kInvalidCall;
    auto* declaration = new VertexDeclaration(*this, elements, count + 1);
    // Adds one group per element: stream 0, offset 12, type 2, usage 3 and index 0 read as "
    // 0:12:2:3:0". The finished line goes to Note directly, because NoteF would cut a long
    // declaration at 255 characters.
    std::string text;
    for (uint32_t i = 0; i < count; ++i)
        text += Fmt(" %u:%u:%u:%u:%u", elements[i].stream, elements[i].offset, elements[i].type,
                    elements[i].usage, elements[i].usageIndex);
    if (KeepsLog()) Note("CreateVertexDeclaration" + text + " " + declaration->Label());
    *out = declaration;
    return kOk;
}

Result RecordingDevice::SetVertexDeclaration(IVertexDeclaration* declaration) {
    CheckThread("SetVertexDeclaration");
    // No reference is taken; TrackDeclaration clears the pointer when the declaration dies. Null
    // is accepted.
    declaration_ = declaration;
    if (KeepsLog()) Note("SetVertexDeclaration " + RecordingLabel(declaration));
    return kOk;
}

void RecordingDevice::SetMarker(const char* text) {
    CheckThread("SetMarker");
    // The text is logged exactly as given and never used as a format string, so percent signs in
    // it do no harm. Null becomes an empty line.
    if (KeepsLog()) Note(text ? text : "");
}

// The matrix is neither read nor kept, so the log shows which transform was set but not its
// values. Materials and lights are treated the same way.
Result RecordingDevice::SetTransform(uint32_t state, const float*) {
    CheckThread("SetTransform");
    NoteF("SetTransform %u", state);
    return kOk;
}

Result RecordingDevice::SetMaterial(const Material*) {
    CheckThread("SetMaterial");
    NoteF("SetMaterial");
    return kOk;
}

Result RecordingDevice::SetLight(uint32_t index, const Light*) {
    CheckThread("SetLight");
    NoteF("SetLight %u", index);
    return kOk;
}

Result RecordingDevice::LightEnable(uint32_t index, bool enable) {
    CheckThread("LightEnable");
    // Converted so that the flag reads as 0 or 1 in the log.
    NoteF("LightEnable %u %d", index, int(enable));
    return kOk;
}

Result RecordingDevice::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    CheckThread("SetTextureStageState");
    NoteF("SetTextureStageState %u %u %u", stage, type, value);
    return kOk;
}

Result RecordingDevice::SetNPatchMode(float segments) {
    CheckThread("SetNPatchMode");
    NoteF("SetNPatchMode %g", double(segments));
    return kOk;
}

Result RecordingDevice::SetFVF(uint32_t fvf) {
    CheckThread("SetFVF");
    NoteF("SetFVF %u", fvf);
    return kOk;
}

Result RecordingDevice::SetVertexShader(IVertexShader* shader) {
    CheckThread("SetVertexShader");
    // Shaders are logged by name and not kept; null stands for no shader.
    NoteF("SetVertexShader %s", shader ? shader->Name().c_str() : "null");
    return kOk;
}

Result RecordingDevice::SetPixelShader(IPixelShader* shader) {
    CheckThread("SetPixelShader");
    NoteF("SetPixelShader %s", shader ? shader->Name().c_str() : "null");
    return kOk;
}

// Only the first register and the count are noted. The values are not looked at, here and in the
// other constant setters, so two uploads to the same range leave the same line.
Result RecordingDevice::SetVertexShaderConstantF(uint32_t reg, const float*, uint32_t count) {
    CheckThread("SetVertexShaderConstantF");
    NoteF("SetVertexShaderConstantF %u %u", reg, count);
    return kOk;
}

Result RecordingDevice::SetVertexShaderConstantI(uint32_t reg, const int32_t*, uint32_t count) {
    CheckThread("SetVertexShaderConstantI");
    NoteF("SetVertexShaderConstantI %u %u", reg, count);
    return kOk;
}

Result RecordingDevice::SetVertexShaderConstantB(uint32_t reg, const int32_t*, uint32_t count) {
    CheckThread("SetVertexShaderConstantB");
    NoteF("SetVertexShaderConstantB %u %u", reg, count);
    return kOk;
}

Result RecordingDevice::SetPixelShaderConstantF(uint32_t reg, const float*, uint32_t count) {
    CheckThread("SetPixelShaderConstantF");
    NoteF("SetPixelShaderConstantF %u %u", reg, count);
    return kOk;
}

Result RecordingDevice::SetPixelShaderConstantI(uint32_t reg, const int32_t*, uint32_t count) {
    CheckThread("SetPixelShaderConstantI");
    NoteF("SetPixelShaderConstantI %u %u", reg, count);
    return kOk;
}

Result RecordingDevice::SetPixelShaderConstantB(uint32_t reg, const int32_t*, uint32_t count) {
    CheckThread("SetPixelShaderConstantB");
    NoteF("SetPixelShaderConstantB %u %u", reg, count);
    return kOk;
}

} // namespace platform::gfx

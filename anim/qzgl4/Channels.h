/*
 * Turns loaded animation blocks into poses, values, state records and events, and combines such
 * results through blenders and pose operators. A caller binds a channel to a block and then asks
 * for a time; many Update overrides drop the previous time and forward to Evaluate with no mask,
 * so one decoder serves both calls. The block-delta channels keep decoded frames between calls and
 * move them by steps, so the cost of a call depends on how far the time has moved. FnBlockDelta
 * holds that stepping and leaves each data format to its virtuals. Blenders and operators hold
 * plain pointers to other animations, which must stay alive while they are used.
 */
#pragma once
// The channel classes (objects bound to data blocks) and the blenders and
// pose operators. Data block layouts are given with each decoder's source.
#include "anim/qzgl4/FnAnim.h"
#include "anim/qzgl4/MemoryPoolManager.h"
#include "anim/qzgl4/PoseMath.h"

#include <cstdint>

namespace QZGL4Anim {

bool IsMemoryMapType(uint32_t type);
// Load-time preparation of one data block, by type (raw pose signatures,
// compound children last first, in-place objects' tables).
void FixUpBlock(uint8_t* data);
// The "AnimationBank" object's fix-up: checks the bank and every animation
// against its image [base, base + size) first (false refuses the image),
// then fixes up every animation, last first.
bool FixUpAnimationBank(uint8_t* bank, const uint8_t* base, uint32_t size);
// Whether [base, base + size) holds a sound data block at data, with every
// table, pointer and child it names inside it (depth bounds compound nesting).
bool CheckDataBlock(const uint8_t* base, uint32_t size, const uint8_t* data, int depth);

// Frame and weight of a time over a channel's frames (see FnAnim.h).
struct FrameAt {
    // Index of the frame at or before the time, counted over the whole channel and not within a
    // block.
    int frame;
    // Share of the following frame in the result: frame 6 with weight 0.25 gives f6 + 0.25 * (f7 -
    // f6). FnBlockDelta ignores it on the last frame, which has no follower.
    float weight;
};
// table: null, or count - 1 u16 start times of frames 1.. (strictly rising).
FrameAt FindFrame(float t, int count, const uint8_t* table, int* cache);
// FnBlockDelta::GetLength passes in the same frame count and time table that Evaluate passes to
// FindFrame, so length and lookup rest on the same times.
float TableLength(int count, const uint8_t* table);

// ---- block-delta channels -----------------------------------------------------

class FnDeltaChan : public FnAnimMemoryMap {
public:
    using FnAnimMemoryMap::FnAnimMemoryMap;
};

// Shared state and stepping of FnDeltaF1, F3, Q, QFast and SingleQ.
class FnBlockDelta : public FnAnimMemoryMap {
public:
    explicit FnBlockDelta(uint16_t type) : FnAnimMemoryMap(type) {}
    // Gives the two frame buffers and the parameters back to the pool.
    ~FnBlockDelta() override;
    // Frees everything sized for the old block and forgets the cached frames, so a channel can be
    // bound again at any time. New buffers come from the next EnsureBuffers call.
    void Bind(uint8_t* data) override;
    bool GetLength(float* length) override;
    // The previous time has no influence: the result depends on the requested time alone, and the
    // cached frames merely shorten the way there.
    bool Update(float, float time, Out out) override { return Evaluate(time, out, nullptr); }
    // Returns false, with nothing written, when the output carries event handlers or when no
    // buffers can be made. Otherwise it writes the animated items first and the constant ones
    // after them.
    bool Evaluate(float time, Out out, const uint32_t* mask) override;

protected:
    // Header values read afresh by GetLayout on each use. Both pointers lead to loaded data and
    // not to copies, so a Layout must not be kept across a Bind.
    struct Layout {
        int frames;
        int items;     // animated items
        // Differs from stepBytes where values are packed or derived: FnDeltaQ keeps 4 floats per
        // bone from 3 step bytes, and FnDeltaSingleQ keeps 2 floats from 1 byte.
        int width;     // floats per item in the buffers
        int stepBytes; // step bytes per item
        // A full block covers 1 << shift frames. With shift 4 that is one key and 15 steps, and
        // frame 37 is position 5 of block 2.
        int shift;     // block shift
        const uint8_t* times;
        // Start of block 0, whose first bytes are the key of frame 0.
        const uint8_t* blocks;
    };
    // GetLength calls this before any buffer exists, so an override may read the bound block but
    // not mParams or the frame buffers.
    virtual Layout GetLayout() const = 0;
    // Runs once for each bound block, from EnsureBuffers, before any key or step is decoded.
    // Overrides allocate and fill mParams here.
    virtual void Prepare() {}
    // Fills the whole buffer from one key, so whatever the buffer held before does not matter.
    // This is what lets BringTo start over in any block.
    virtual void DecodeKey(const uint8_t* key, float* buffer) const = 0;
    // Adds (sign +1) or subtracts (-1) one step frame to the buffer.
    virtual void ApplyStep(const uint8_t* step, float* buffer, float sign) const = 0;
    // After stepping to a frame: w rebuilt from the frame's sign (FnDeltaQ).
    virtual void Finish(const uint8_t* frameBytes, bool isKey, float* buffer) const {
        (void)frameBytes;
        (void)isKey;
        (void)buffer;
    }
    // The next buffer may hold stale or unset floats when blend is false, so an override must read
    // it only when blend is true.
    virtual void Write(Out out, const uint32_t* mask, const float* current, const float* next, float w,
                       bool blend) const = 0;
    // Writes the items that hold one value for the whole animation. These sit behind the last
    // block and never enter the frame buffers.
    virtual void WriteConstants(Out out, const uint32_t* mask) const = 0;
    // When this is false, a move to an earlier frame of the same block decodes the key again and
    // steps forward from it, instead of subtracting steps.
    virtual bool StepsGoBack() const { return gReverseStepping != 0; }

    // Allocates on first use after a Bind and does nothing on later calls. False means that there
    // is no pool or no bound block.
    bool EnsureBuffers();
    // Valid for the last, shorter block too, because the blocks before it are all full and so
    // equally long.
    const uint8_t* BlockStart(const Layout& l, int block) const;
    // The offset just past the last frame block.
    uint32_t BlocksEnd(const Layout& l) const;
    // Position counts from 1, the first step after the key. A key takes as much room as two step
    // frames, so with 30-byte step frames position 1 lies 60 bytes into the block and position 2
    // lies at 90.
    const uint8_t* StepFrame(const Layout& l, const uint8_t* block, int position) const;
    // Leaves frame f in mBuffer and its number in mCurrent, by the cheapest of a buffer swap,
    // stepping from the cached frame or a fresh key. The frame must lie within the channel.
    void BringTo(const Layout& l, int frame);

    // Frame number held in mBuffer, or -1 for none. It must change together with the buffer, since
    // stepping starts from it without any check of the contents.
    int mCurrent = -1;
    // Frame number held in mNextBuffer, or -1 for none. During forward play it is usually the next
    // frame BringTo is asked for.
    int mNext = -1;
    // Search hint that FindFrame keeps between calls; Bind clears it because it belongs to one
    // time table.
    int mTimeCache = 0;
    // Swapped with mNextBuffer by BringTo, so a pointer taken from either member must not be kept
    // across evaluations.
    float* mBuffer = nullptr;
    float* mNextBuffer = nullptr;
    // Step offsets and scales unpacked to floats by Prepare. The order and the number of floats
    // per item differ from class to class.
    float* mParams = nullptr;
    // Compared by address and not by content: passing a different mask pointer drops both cached
    // frames.
    const uint32_t* mLastMask = nullptr;
    bool mMasked = false;
};

// Linear decoder for one or three floats per item. The component count comes from the type tag, so
// FnDeltaF3 needs no code beyond its constructor.
class FnDeltaF1 : public FnBlockDelta {
public:
    FnDeltaF1() : FnBlockDelta(kDeltaF1) {}
    // The output is laid out by the block's own indices, so sampling a value is the same work as
    // an update.
    bool SampleValue(float time, Out out) override { return Update(time, time, out); }

protected:
    explicit FnDeltaF1(uint16_t type) : FnBlockDelta(type) {}
    Layout GetLayout() const override;
    void Prepare() override;
    void DecodeKey(const uint8_t* key, float* buffer) const override;
    void ApplyStep(const uint8_t* step, float* buffer, float sign) const override;
    void Write(Out out, const uint32_t* mask, const float* current, const float* next, float w,
               bool blend) const override;
    void WriteConstants(Out out, const uint32_t* mask) const override;
    // Also the stride of items in keys, steps and parameters, so a subclass with another type tag
    // is decoded as one float per item unless this knows it.
    int Components() const { return mType == kDeltaF3 ? 3 : 1; }
};

class FnDeltaF3 : public FnDeltaF1 {
public:
    FnDeltaF3() : FnDeltaF1(kDeltaF3) {}
};

// Rotation decoder that stores x, y and z and rebuilds w from unit length, with one spare bit per
// frame for its sign. FnDeltaQFast and FnDeltaSingleQ reuse its mask handling or constants and
// replace the decoding.
class FnDeltaQ : public FnBlockDelta {
public:
    FnDeltaQ() : FnBlockDelta(kDeltaQ) {}
    // A masked call goes through the virtual EvaluateMasked, so a subclass can change that path
    // alone.
    bool Evaluate(float time, Out out, const uint32_t* mask) override {
        return mask != nullptr ? EvaluateMasked(time, mask, out) : FnBlockDelta::Evaluate(time, out, nullptr);
    }
    // The qualified call matters: a plain Evaluate would come back through the override above and
    // recurse without end for a mask that is not null.
    bool EvaluateMasked(float time, const uint32_t* mask, Out out) override {
        return FnBlockDelta::Evaluate(time, out, mask);
    }

protected:
    explicit FnDeltaQ(uint16_t type) : FnBlockDelta(type) {}
    Layout GetLayout() const override;
    void Prepare() override;
    void DecodeKey(const uint8_t* key, float* buffer) const override;
    void ApplyStep(const uint8_t* step, float* buffer, float sign) const override;
    void Finish(const uint8_t* frameBytes, bool isKey, float* buffer) const override;
    void Write(Out out, const uint32_t* mask, const float* current, const float* next, float w,
               bool blend) const override;
    void WriteConstants(Out out, const uint32_t* mask) const override;
};

// Stores all four components in keys and steps, so it needs no rebuilding of w. It trades
// precision per component, 12 bits in keys and 6 in steps, for less work per frame.
class FnDeltaQFast : public FnDeltaQ {
public:
    FnDeltaQFast() : FnDeltaQ(kDeltaQFast) {}
    // Makes the buffers at once instead of at the first evaluation.
    void Bind(uint8_t* data) override;
    // Calls the shared stepping directly, so EvaluateMasked is not part of this class's path, with
    // or without a mask.
    bool Evaluate(float time, Out out, const uint32_t* mask) override {
        return FnBlockDelta::Evaluate(time, out, mask);
    }

protected:
    void DecodeKey(const uint8_t* key, float* buffer) const override;
    void ApplyStep(const uint8_t* step, float* buffer, float sign) const override;
    // Nothing to rebuild: w is stepped like x, y and z.
    void Finish(const uint8_t*, bool, float*) const override {}
    void Write(Out out, const uint32_t* mask, const float* current, const float* next, float w,
               bool blend) const override;
};

// For bones that turn about one axis during the animation. Just that component and w are stepped;
// the other two angles are fixed and joined on in Write.
class FnDeltaSingleQ : public FnDeltaQ {
public:
    FnDeltaSingleQ() : FnDeltaQ(kDeltaSingleQ) {}

protected:
    Layout GetLayout() const override;
    void Prepare() override;
    void DecodeKey(const uint8_t* key, float* buffer) const override;
    void ApplyStep(const uint8_t* step, float* buffer, float sign) const override;
    void Finish(const uint8_t*, bool, float*) const override {}
    void Write(Out out, const uint32_t* mask, const float* current, const float* next, float w,
               bool blend) const override;
    // This format has no constant bones, so the inherited version, which would read header bytes
    // with another meaning here, must not run.
    void WriteConstants(Out, const uint32_t*) const override {}
    // Going to an earlier frame in the block therefore restarts at its key.
    bool StepsGoBack() const override { return false; }
};

// ---- delta streams and keyed channels -------------------------------------------

// A delta stream {u16 v, u8 bits, pad, v x {base, scale, start}, rows} walked
// into a buffer of v floats.
struct DeltaStream {
    const uint8_t* data = nullptr;
    int values = 0;
    int bits = 8;
    // Sets the starting values that the rows add to. Frame 3 is this call followed by AddRow for
    // rows 0, 1 and 2.
    void Reset(float* buffer) const;
    // Adds row r (frame r to r + 1).
    void AddRow(int row, float* buffer) const;
    float Step(int row, int value) const;
};

// Common base of the channels that walk a DeltaStream. The virtuals below tell it where a subclass
// keeps its frame count, indices and stream and whether its items are rotations.
class FnDeltaLerpChan : public FnDeltaChan {
public:
    explicit FnDeltaLerpChan(uint16_t type) : FnDeltaChan(type) {}
    ~FnDeltaLerpChan() override;
    void Bind(uint8_t* data) override;
    bool GetLength(float* length) override;
    bool Update(float, float time, Out out) override { return Evaluate(time, out, nullptr); }
    bool Evaluate(float time, Out out, const uint32_t* mask) override;
    bool SampleValue(float time, Out out) override { return Update(time, time, out); }

protected:
    bool Prepare();
    void BringTo(int frame);
    virtual bool Quaternions() const { return false; }
    virtual int Frames() const;
    // The index list starts inside the header area of the block, at an offset that depends on the
    // format, so a subclass with a longer header must override this.
    virtual const uint8_t* Indices() const { return mData + 10; }
    // The stream is reached through a pointer in the block, unlike the indices, which are stored
    // in line.
    virtual const uint8_t* StreamData() const { return RdPtr(mData + 4); }
    void CheckMask(const uint32_t* mask);
    bool Selected(int item, const uint32_t* mask, uint32_t outCount) const;

    DeltaStream mStream;
    int mCurrent = -1;
    float* mBuffer = nullptr;
    float* mBlend = nullptr;
    const uint32_t* mLastMask = nullptr;
    bool mMasked = false;
};

class FnDeltaQuatChan : public FnDeltaLerpChan {
public:
    FnDeltaQuatChan() : FnDeltaLerpChan(kDeltaQuatChan) {}
    // Refuses without touching the output, unlike the base class, which treats sampling as an
    // update.
    bool SampleValue(float, Out) override { return false; }

protected:
    bool Quaternions() const override { return true; }
};

// Same stream walking over a block with a longer header: the frame count is at 12, which moves the
// indices from 10 to 14. Both overrides must agree with that layout.
class FnKeyDeltaChan : public FnDeltaLerpChan {
public:
    using FnDeltaLerpChan::FnDeltaLerpChan;
    bool GetLength(float* length) override;
    bool Evaluate(float time, Out out, const uint32_t* mask) override;
    bool SampleValue(float, Out) override { return false; }

protected:
    int Frames() const override { return RdU16(mData + 12); }
    const uint8_t* Indices() const override { return mData + 14; }
    int mKey = 0;
};

class FnKeyLerpChan : public FnKeyDeltaChan {
public:
    explicit FnKeyLerpChan(uint16_t type) : FnKeyDeltaChan(type) {}
};

class FnKeyQuatChan : public FnKeyLerpChan {
public:
    FnKeyQuatChan() : FnKeyLerpChan(kKeyQuatChan) {}

protected:
    bool Quaternions() const override { return true; }
};

// ---- stateless, raw and state channels -------------------------------------------

class FnStatelessF3 : public FnAnimMemoryMap {
public:
    // The public constructor fixes the type tag; the protected one lets FnStatelessQ pass its own.
    FnStatelessF3() : FnAnimMemoryMap(kStatelessF3) {}
    bool GetLength(float* length) override;
    bool Update(float, float time, Out out) override { return Evaluate(time, out, nullptr); }
    bool Evaluate(float time, Out out, const uint32_t* mask) override;
    void SetUseFrameRate(bool on) override;
    const uint8_t* GetAttributes() const override { return RdPtr(mData + 4); }
    // Takes a frame already looked up and changes no member, so the time search stays with the
    // caller.
    void EvaluateAt(FrameAt at, Out out, const uint32_t* mask) const;

protected:
    explicit FnStatelessF3(uint16_t type) : FnAnimMemoryMap(type) {}
    int32_t mCache = 0;
    uint8_t mUseFrameRate = 0;
    uint8_t mRate = 0;
};

// The inherited Update calls the virtual Evaluate and therefore reaches the override below, so no
// Update is needed here.
class FnStatelessQ : public FnStatelessF3 {
public:
    FnStatelessQ() : FnStatelessF3(kStatelessQ) {}
    bool GetLength(float* length) override;
    bool Evaluate(float time, Out out, const uint32_t* mask) override;
};

float StatelessHalf(uint16_t h);

class FnRawPoseChannel : public FnAnimMemoryMap {
public:
    FnRawPoseChannel() : FnAnimMemoryMap(kRawPoseChannel) {}
    bool GetLength(float* length) override;
    bool Update(float, float time, Out out) override { return Evaluate(time, out, nullptr); }
    bool Evaluate(float time, Out out, const uint32_t* mask) override;
    uint8_t mInterpolate = 1;
};

class FnRawLinearChannel : public FnAnimMemoryMap {
public:
    FnRawLinearChannel() : FnAnimMemoryMap(kRawLinearChannel) {}
    bool GetLength(float* length) override;
    bool Update(float previous, float time, Out out) override;
    uint8_t mInterpolate = 1;
};

class FnRawStateChan : public FnAnimMemoryMap {
public:
    FnRawStateChan() : FnAnimMemoryMap(kRawStateChan) {}
    bool GetLength(float* length) override;
    // Treats the float output as raw bytes: a count of 8 floats becomes a record of 32 bytes. An
    // output with handlers is refused before its values are used.
    bool Update(float, float time, Out out) override {
        return !out.handlers && SampleState(time, out.values, out.count * 4);
    }
    // Unpacks the key in force at the time into a record of size bytes.
    bool SampleState(float time, void* record, uint32_t size) override;
    bool FindStateTime(StatePredicate* predicate, float time, float* result) override;
    // The remembered key is an index into the old block's keys, so it has to go back to 0 with the
    // new block.
    void Bind(uint8_t* data) override {
        FnAnimMemoryMap::Bind(data);
        mKey = 0;
    }
    // Unpacks key k's fields into the record.
    void Unpack(int key, uint8_t* record, uint32_t size) const;

private:
    int mKey = 0;
};

// ---- phase, event and compound channels ------------------------------------------

class FnPhaseChan : public FnAnimMemoryMap {
public:
    FnPhaseChan() : FnAnimMemoryMap(kPhaseChan) {}
    bool GetLength(float* length) override;
    bool Update(float previous, float time, Out out) override;
    const void* GetLinked() const override { return mData; }
    // The phase angle at the time, in degrees.
    float Phase(float time) const;
};

class FnRawEventChannel : public FnAnimMemoryMap {
public:
    explicit FnRawEventChannel(uint16_t type) : FnAnimMemoryMap(type) {}
    // The event index and last time describe progress through the old block and would skip or
    // repeat events in a new one.
    void Bind(uint8_t* data) override {
        FnAnimMemoryMap::Bind(data);
        mIndex = 0;
        mLast = 0;
    }
    bool Update(float previous, float time, Out out) override;
    bool FireEvents(float from, float to, Handlers handlers, void* user) override;

protected:
    virtual uint32_t EventCount() const { return RdU32(mData + 4); }
    // Events are 16 bytes each from offset 8, with the time in the second word, so event 2 has its
    // time at 8 + 32 + 4 = 44.
    virtual float EventTime(uint32_t i) const { return RdF32(mData + 8 + i * 16 + 4); }
    virtual void Fire(uint32_t i, float time, Handlers handlers, void* user);
    uint32_t mIndex = 0;
    float mLast = 0;
};

class FnVriskEventChannel : public FnRawEventChannel {
public:
    FnVriskEventChannel() : FnRawEventChannel(kVriskEventChannel) {}
    // The record handed to a handler.
    struct Record {
        uint32_t type;
        float time;
        float zero[2];
        void* user;
        uint32_t flags;
        uint32_t count;
        uint32_t* values;
        uint32_t value[32];
    };

protected:
    uint32_t EventCount() const override { return RdU32(mData + 4); }
    // Entries here are 8 bytes each from offset 20, so event 2 has its time at 20 + 16 + 4 = 40.
    // The base class's walk can stay the same because it asks for times through this call.
    float EventTime(uint32_t i) const override { return RdF32(mData + 20 + i * 8 + 4); }
    void Fire(uint32_t i, float time, Handlers handlers, void* user) override;
};

class FnCompoundChannel : public FnAnimMemoryMap {
public:
    FnCompoundChannel() : FnAnimMemoryMap(kCompoundChannel) {}
    ~FnCompoundChannel() override;
    void Bind(uint8_t* data) override;
    void SetUseFrameRate(bool on) override;
    const uint8_t* GetAttributes() const override { return RdPtr(mData + 4); }
    bool GetLength(float* length) override;
    bool Update(float previous, float time, Out out) override;
    bool Evaluate(float time, Out out, const uint32_t* mask) override;
    bool Sample(float time, void* record) override;
    bool SampleValue(float time, Out out) override;
    bool FireEvents(float from, float to, Handlers handlers, void* user) override;
    bool SampleValue2(float time, Out out) override;
    bool SampleState(float time, void* record, uint32_t size) override;
    bool SampleKeys(float time, const void* keys, Out out) override;
    bool FindStateTime(StatePredicate* predicate, float time, float* result) override;
    const void* GetLinked() const override;
    // Reads the bound block and not mChildCount, so it gives the stored number even when no child
    // objects have been made, and 0 when nothing is bound.
    int ChildCount() const { return mData ? RdU16(mData + 8) : 0; }
    FnAnim* Child(int i);

private:
    bool MakeChildren();
    void ReleaseChildren();
    // Converts a time to frames when the frame rate is in use: at rate 30, t = 0.5 gives 15.
    // Otherwise the time passes through unchanged.
    float Scale(float t) const { return mUseFrameRate ? t * static_cast<float>(mRate) : t; }
    FnAnim** mChildren = nullptr;
    int mChildCount = 0;
    uint8_t mUseFrameRate = 0;
    uint8_t mRate = 0;
};

// Keyed pose animation, in place in loaded data.
class FnPoseAnim : public FnAnimMemoryMap {
public:
    FnPoseAnim() : FnAnimMemoryMap(kPoseAnim) {}
    // Plain updates are refused; this class answers through SampleKeys, which needs the signatures
    // to match bones.
    bool Update(float, float, Out) override { return false; }
    // Succeeds with a length of 0, whereas the blenders below return false and leave the length
    // unset.
    bool GetLength(float* length) override {
        *length = 0;
        return true;
    }
    bool SampleKeys(float time, const void* signatures, Out out) override;
};

// ---- blenders and pose operators --------------------------------------------------

class FnCycle : public FnAnim {
public:
    FnCycle() : FnAnim(kCycle) {}
    bool Update(float previous, float time, Out out) override;
    bool GetLength(float*) override { return false; }
    bool Evaluate(float time, Out out, const uint32_t* mask) override;
    bool Sample(float time, void* record) override;
    bool FireEvents(float from, float to, Handlers handlers, void* user) override;
    // Stores the pointer without taking ownership. mLength is derived here, 3 for a range from 2
    // to 5, so changing mStart or mEnd directly would leave it out of step.
    void Set(FnAnim* anim, float start, float end) {
        mAnim = anim;
        mStart = start;
        mEnd = end;
        mLength = end - start;
    }
    float Wrap(float t) const;

    float mStart = 0, mEnd = 0, mLength = 0;
    FnAnim* mAnim = nullptr;
};

class FnEventBlender : public FnAnim {
public:
    FnEventBlender() : FnAnim(kEventBlender) {}
    bool Update(float previous, float time, Out out) override;
    bool GetLength(float*) override { return false; }
    FnAnim* mA = nullptr;
    FnAnim* mB = nullptr;
    float mOffsetA = 0, mOffsetB = 0;
    float mBlendStart = 0, mBlendEnd = 0;
    int32_t mMode = 0;
};

class FnGraft : public FnAnim {
public:
    FnGraft() : FnAnim(kGraft) {}
    bool Update(float previous, float time, Out out) override;
    bool GetLength(float*) override { return false; }
    FnAnim** mList = nullptr;
    int32_t mCount = 0;
};

class FnPoseBlender : public FnAnim {
public:
    FnPoseBlender() : FnAnim(kPoseBlender) {}
    bool Update(float previous, float time, Out out) override;
    bool GetLength(float*) override { return false; }
    bool Evaluate(float time, Out out, const uint32_t* mask) override;

    const Skeleton* mSkeleton = nullptr;
    float* mPoseA = nullptr;
    float* mPoseB = nullptr;
    FnAnim* mA = nullptr;
    FnAnim* mB = nullptr;
    float mOffsetA = 0, mOffsetB = 0;
    int32_t mAlignedBone = -1;
    // Starts as the identity, which changes nothing until an alignment is stored.
    float mAlign[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float mBlendStart = 0, mBlendDuration = 0, mBlendEnd = 0;
    uint8_t mResetA = 0, mResetB = 0;

private:
    void Realign(float* bone) const;
};

class FnPoseMirror : public FnAnim {
public:
    FnPoseMirror() : FnAnim(kPoseMirror) {}
    bool Update(float previous, float time, Out out) override;
    bool GetLength(float*) override { return false; }
    bool Evaluate(float time, Out out, const uint32_t* mask) override;
    FnAnim* mSource = nullptr;
    const Skeleton* mSkeleton = nullptr;
    float* mScratch = nullptr;
    uint8_t mKeepHeading = 0;
    uint8_t mEnabled = 1;

private:
    bool Mirror(Out out, const uint32_t* mask);
};

// The run and turn blenders' shared scratch poses.
struct SharedPose {
    float* pose;
    uint32_t size;
    // Number of blenders sharing this buffer, which may be released only when no user is left.
    int32_t users;
};
extern SharedPose gRunBlenderScratch;
extern SharedPose gTurnBlenderScratch;

// One run-blender entry's descriptor {.., u16 frames at 4, u16 start at 6, flags at 8, A at 10, B at 11}.
struct RunEntry {
    uint8_t bytes[12];
    // Put together byte by byte, low byte first, so neither alignment nor the machine's byte order
    // matters: bytes 30 and 1 give 30 + 256 = 286.
    int Frames() const { return bytes[4] | (bytes[5] << 8); }
    int StartFrame() const { return bytes[6] | (bytes[7] << 8); }
    // Flag bit 0 chooses whether the byte at 10 is added. With start frame 12 and 8 in that byte,
    // the offset is 12 when the bit is set and 20 when it is clear.
    float PhaseOffset() const {
        return (bytes[8] & 1) ? static_cast<float>(StartFrame())
                              : static_cast<float>(StartFrame() + bytes[10]);
    }
    // Mean of the two step bytes, kept as a float so that 15 and 16 give 15.5.
    float StepLength() const { return (bytes[10] + bytes[11]) / 2.0f; }
};

class FnRunBlender : public FnAnim {
public:
    FnRunBlender() : FnAnim(kRunBlender) {}
    ~FnRunBlender() override;
    bool Update(float, float time, Out out) override { return Evaluate(time, out, nullptr); }
    bool GetLength(float*) override { return false; }
    bool Evaluate(float time, Out out, const uint32_t* mask) override;
    bool SampleValue(float time, Out out) override;
    // Gives the blender its entries (pose data blocks, descriptors, optional
    // value-track blocks) and takes a user of the shared scratch pose.
    void SetEntries(uint8_t** poses, const RunEntry* entries, uint8_t** tracks, int count,
                    const Skeleton* skeleton);
    void SetBlendParameter(float s);

    uint8_t** mPoses = nullptr;
    RunEntry* mEntries = nullptr;
    uint8_t** mTracks = nullptr;
    FnAnim* mA = nullptr;
    FnAnim* mB = nullptr;
    FnAnim* mTrackA = nullptr;
    FnAnim* mTrackB = nullptr;
    float mW = 0;
    int32_t mCount = 0;
    // Index of the lower of the two neighbouring entries in use. The start value is no valid
    // index, so it differs from whatever entry is chosen first.
    int32_t mEntry = -100;
    const Skeleton* mSkeleton = nullptr;
    float mPhaseA = 0, mPhaseB = 0;
    float mStepA = 1, mStepB = 1;
    float mRate = 1.0f;
    float mLastTime = 0;
    float mOffset = 0;
    int32_t mLastCycle = -100;
    // Starts as the identity rotation in x, y, z, w order.
    float mFacing[4] = {0, 0, 0, 1};
    uint8_t mFacingSet = 0;
    // Needs entries to be set and an entry to be chosen. FramesB reads the following descriptor as
    // well, so mEntry must not exceed mCount - 2.
    int FramesA() const { return mEntries[mEntry].Frames(); }
    int FramesB() const { return mEntries[mEntry + 1].Frames(); }

private:
    void Phases(float t, float* a, float* b, int* cycle) const;
    void UpdateFacing(int cycle);
};

// Works one level above FnRunBlender: its sources are run blenders, each of which already combines
// its own pair of animations.
class FnTurnBlender : public FnAnim {
public:
    FnTurnBlender() : FnAnim(kTurnBlender) {}
    ~FnTurnBlender() override;
    bool Update(float, float time, Out out) override { return Evaluate(time, out, nullptr); }
    bool GetLength(float*) override { return false; }
    bool Evaluate(float time, Out out, const uint32_t* mask) override;
    bool SampleValue(float time, Out out) override;
    void SetEntries(FnRunBlender** list, int count, const Skeleton* skeleton);
    void SetBlendParameter(float s);

    FnRunBlender** mList = nullptr;
    FnRunBlender* mA = nullptr;
    FnRunBlender* mB = nullptr;
    float mW = 0;
    int32_t mCount = 0;
    int32_t mEntry = -100;
    const Skeleton* mSkeleton = nullptr;
    float mPeriodA = 1, mPeriodB = 1;
    float mPhaseA = 0, mPhaseB = 0;
    float mRate = 1.0f;
    float mLastTime = 0;
    float mOffset = 0;
    int32_t mLastCycle = -100;
    float mFacing[4] = {0, 0, 0, 1};
    uint8_t mFacingSet = 0;

private:
    void Times(float t, float* a, float* b, int* cycle) const;
    void UpdateFacing(int cycle);
};

} // namespace QZGL4Anim

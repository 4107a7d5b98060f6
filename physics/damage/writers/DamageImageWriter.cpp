/*
 * Writes a rig's records as a damage image by running the rig's own transfer with a writer behind
 * it. Blocks and data are appended as they arrive, with a note of where each source range landed;
 * the pointer pass then looks each pointer up in those notes and turns it into an offset. Finish
 * fills in the header last, since its sizes are known only then, and appends the relocation words.
 */
#include "physics/damage/writers/DamageImageWriter.h"

#include "physics/damage/MemImage.h"
#include "physics/damage/writers/RigBuilder.h"

#include <cstring>
#include <map>
#include <utility>

namespace DamageRig {

namespace {

class MemImageWriter final : public MemImageInterface {
public:
    void Begin() override {
        mMode = kBlocks;
        mOut.assign(MemImageLoadObj::kHeaderSize, 0);
    }
    bool BeginData() override {
        mMode = kData;
        mDataStart = uint32_t(mOut.size());
        return true;
    }
    void BeginPointers() override {
        mMode = kPointers;
        mDataSize = uint32_t(mOut.size()) - mDataStart;
    }
    void Transfer(void* data, uint32_t bytes) override {
        if (data == nullptr || bytes == 0) return;
        const auto* src = static_cast<const uint8_t*>(data);
        if (mMode != kPointers) {
            // Keyed by source address, so the pointer pass can find where a field or a target was
            // copied.
            mRanges[src] = Range{bytes, uint32_t(mOut.size()), mMode == kData};
            mOut.insert(mOut.end(), src, src + bytes);
            return;
        }
        // Each field counts as one 4-byte pointer. With the data section starting at 100, a target
        // 8 bytes into a range written at 120 becomes 120 - 100 + 8 + 1 = 29; a target outside the
        // data ranges stays 0, as null does.
        for (uint32_t i = 0; i < (bytes + 3u) / 4u; ++i) {
            const uint8_t* field = src + 4u * i;
            const uint8_t* target;
            std::memcpy(&target, field, 4);
            uint32_t word = 0;
            if (target != nullptr)
                if (const auto* r = Find(target, true))
                    word = r->second.pos - mDataStart + uint32_t(target - r->first) + 1u;
            mRelocations.push_back(word);
            // The stored copy of a pointer holds no address of this process.
            if (const auto* r = Find(field, false);
                r != nullptr && uint32_t(field - r->first) + 4u <= r->second.bytes)
                std::memset(mOut.data() + r->second.pos + (field - r->first), 0, 4);
        }
    }
    // Padding is counted from the start of the data section, not of the image: with the section at
    // 101 and 107 bytes written, Align(4) adds two bytes.
    void Align(uint32_t n) override {
        if (mMode == kData && n > 1)
            while ((mOut.size() - mDataStart) % n != 0)
                mOut.push_back(0);
    }
    uint32_t GetPosition() override { return uint32_t(mOut.size()); }
    bool ReleasesStorage() override { return false; }

    std::vector<uint8_t> Finish() {
        const uint32_t words[5] = {kDamageImageTag, uint32_t(mOut.size() + 4u * mRelocations.size() - 8u),
                                   kDamageImageVersion, mDataSize, uint32_t(mRelocations.size())};
        std::memcpy(mOut.data(), words, sizeof words);
        const size_t at = mOut.size();
        mOut.resize(at + 4u * mRelocations.size());
        std::memcpy(mOut.data() + at, mRelocations.data(), 4u * mRelocations.size());
        return std::move(mOut);
    }

private:
    struct Range {
        uint32_t bytes, pos;
        bool data;
    };
    using Entry = std::pair<const uint8_t* const, Range>;
    // The written range holding p (one past its end counts, for the end of
    // an array); among the data section's ranges only when `data`.
    const Entry* Find(const uint8_t* p, bool data) const {
        // The search starts at the last range beginning at or below p and steps down only past
        // ranges that reach p but are not data. Where one range ends at the start of the next, the
        // next is therefore tried first.
        auto it = mRanges.upper_bound(p);
        while (it != mRanges.begin()) {
            --it;
            if (p - it->first > std::ptrdiff_t(it->second.bytes)) return nullptr;
            if (!data || it->second.data) return &*it;
        }
        return nullptr;
    }

    std::vector<uint8_t> mOut;
    std::vector<uint32_t> mRelocations;
    std::map<const uint8_t*, Range> mRanges;
    uint32_t mDataStart = 0, mDataSize = 0;
};

} // namespace

std::vector<uint8_t> WriteDamageImage(AttachSystemInPhysics& rig, std::string* error) {
    if (rig.GetPartCount() == 0) {
        if (error != nullptr) *error = "the rig has no records";
        return {};
    }
    // The fields the loader sets itself (the snapshot context's owner and
    // buffer, the parts' run-time models) are written as zeros, so that an
    // image holds no address of this process.
    AttachStateContext context{};
    if (AttachStateContext* c = rig.Core().stateContext) std::swap(context, *c);
    std::vector<ISimable*> models;
    for (int i = 0; i < rig.GetPartCount(); ++i)
        if (AttachPart* part = rig.GetPart(i)) {
            models.push_back(part->model);
            part->model = nullptr;
        }
    MemImageWriter writer;
    const bool ok = rig.TransferImage(writer);
    // The context and the models are put back before the result is looked at, so a failed
    // traversal leaves them as they were too.
    if (AttachStateContext* c = rig.Core().stateContext) std::swap(context, *c);
    // Models were saved only for parts that exist, so k counts those alone.
    for (int i = 0, k = 0; i < rig.GetPartCount(); ++i)
        if (AttachPart* part = rig.GetPart(i)) part->model = models[size_t(k++)];
    if (!ok) {
        if (error != nullptr) *error = "the traversal failed";
        return {};
    }
    return writer.Finish();
}

std::vector<uint8_t> SmallCarDamageImage() {
    AttachSystemInPhysics rig(nullptr);
    if (!SmallCar().Build(rig)) return {};
    return WriteDamageImage(rig);
}

} // namespace DamageRig

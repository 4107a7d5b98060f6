/*
 * Builds camera takes in memory and turns them into the binary records and nested chunks the
 * engine reads. A take is first filled through Keys and the two setters, which only edit vectors;
 * WriteTake then has the key and slot counts laid out and copies times, maps and values to the
 * resulting offsets. WriteTakeBundle strings such records together in groups and contexts, filling
 * in each size once the bytes behind it exist. The sample functions run that whole path on two
 * small takes.
 */
#include "camera/writers/ICETakeWriter.h"

#include "core/Hash.h"

#include <cmath>
#include <cstring>

namespace CameraWriters {
namespace {

// Appends the low byte first through shifts, so the stored order doesn't depend on the machine.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Overwrites four bytes already in the buffer and never grows it, so a placeholder must have been
// put at that offset first.
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    std::memcpy(out.data() + at, &v, 4);
}

} // namespace

// The times are fractions from 0 to 1 in rising order; anything outside would wrap in 16 bits.
// Times {0.3, 0.6} give 3 keys, 4 slots, the slot map {1} and stored times 19661 and 39321. An
// empty list leaves one key, two slots and no map.
void Take::Keys(uint32_t channel, const std::vector<float>& later) {
    TakeChannel& c = channels[channel];
    c.keys = uint16_t(later.size() + 1);
    c.slots = uint16_t(c.keys + 1);
    c.slotMap.clear();
    for (uint32_t k = 1; k + 1 < c.keys; ++k)
        c.slotMap.push_back(uint16_t(k));
    c.keyTimes.clear();
    for (float t : later)
        c.keyTimes.push_back(uint16_t(std::lround(t * 65535.0f)));
}

void Take::Set(uint32_t element, const std::vector<float>& v) {
    values[element].clear();
    for (float f : v) {
        ICE::ElementWord w;
        w.f = f;
        values[element].push_back(w);
    }
}

void Take::SetInt(uint32_t element, const std::vector<int32_t>& v) {
    values[element].clear();
    for (int32_t i : v) {
        ICE::ElementWord w;
        w.i = i;
        values[element].push_back(w);
    }
}

// Bytes that nothing below fills stay zero, since the buffer starts zeroed at its full laid-out
// size.
std::vector<uint8_t> WriteTake(const Take& take) {
    ICE::BuildChannelTable();
    ICE::ICEChannelHeader headers[ICE::kNumChannels];
    for (uint32_t c = 0; c < ICE::kNumChannels; ++c)
        headers[c] = {take.channels[c].keys, take.channels[c].slots};
    ICE::TakeLayout layout;
    ICE::ComputeLayout(headers, &layout);
    std::vector<uint8_t> out(layout.size, 0);
    std::memcpy(out.data() + 12, &take.duration, 4);
    std::memcpy(out.data() + 20, headers, sizeof headers);
    for (uint32_t c = 0; c < ICE::kNumChannels; ++c) {
        const TakeChannel& ch = take.channels[c];
        // The bound is written as i + 2 < keys because keys - 2 would turn into a huge unsigned
        // number for a channel with no key or one. Surplus map entries are dropped.
        for (size_t i = 0; i < ch.slotMap.size() && i + 2 < ch.keys; ++i)
            std::memcpy(out.data() + layout.slotMapOffset[c] + 2 * i, &ch.slotMap[i], 2);
        for (size_t i = 0; i < ch.keyTimes.size() && i + 1 < ch.keys; ++i)
            std::memcpy(out.data() + layout.keyTimeOffset[c] + 2 * i, &ch.keyTimes[i], 2);
    }
    for (uint32_t e = 0; e < ICE::kNumElements; ++e) {
        const ICE::ICEElementDesc& d = ICE::Desc(e);
        const ICE::ICEChannelHeader& h = headers[d.channel];
        // An element has one value per key or one per slot, by its descriptor. With 3 keys and 4
        // slots that is 3 or 4 values; longer lists are cut off.
        const uint32_t n = d.perKey != 0 ? h.keyCount : h.slotCount;
        for (uint32_t i = 0; i < n; ++i) {
            ICE::ElementWord w = i < take.values[e].size() ? take.values[e][i] : d.defaultValue;
            // Integers are kept to the element's range, as the authoring tool does.
            if (d.type != ICE::kTypeQuantised && d.type != ICE::kTypeFloat) {
                if (d.type == ICE::kTypeSigned)
                    w.i = w.i < d.minimum.i ? d.minimum.i : w.i > d.maximum.i ? d.maximum.i : w.i;
                else
                    w.u = w.u < d.minimum.u ? d.minimum.u : w.u > d.maximum.u ? d.maximum.u : w.u;
            }
            ICE::WriteValue(e, out.data() + layout.elementOffset[e], i, w);
        }
    }
    return out;
}

std::vector<uint8_t> WriteTakeBundle(const std::vector<TakeContext>& contexts) {
    std::vector<uint8_t> out;
    Put32(out, ICE::kTakeBundleChunk);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    for (const TakeContext& c : contexts) {
        const size_t cstart = out.size();
        Put32(out, c.chunkId);
        Put32(out, 0);
        for (const TakeGroup& g : c.groups) {
            const size_t gstart = out.size();
            Put32(out, 0);
            Put32(out, 0);
            Put32(out, g.key);
            Put32(out, uint32_t(g.takes.size()));
            for (const Take& t : g.takes) {
                const std::vector<uint8_t> record = WriteTake(t);
                out.insert(out.end(), record.begin(), record.end());
            }
            // A chunk's size leaves out its own 8-byte header. For one take of R bytes the group
            // stores R + 8, counting its key and take count.
            Set32(out, gstart + 4, uint32_t(out.size() - gstart - 8));
        }
        Set32(out, cstart + 4, uint32_t(out.size() - cstart - 8));
    }
    Set32(out, 4, uint32_t(out.size() - 8));
    // The 16 bytes at the front are two headers, one inside the other: the inner one, with id 0,
    // starts at byte 8. With no contexts the outer size is 8 and the inner 0.
    Set32(out, 12, uint32_t(out.size() - 16));
    return out;
}

std::vector<uint8_t> SampleTakeBundle() {
    // The shake library: one gentle jog over its shake data channel (the
    // first take of the bundle; its slot map lies 92 bytes into it).
    Take shake;
    shake.duration = 2.0f;
    // Three keys make four slots, hence the four values in each list below.
    shake.Keys(ICE::kChannelShakeData, {0.3f, 0.6f});
    shake.Set(ICE::kShakeQuatX, {0.0f, 0.01f, -0.01f, 0.0f});
    shake.Set(ICE::kShakeQuatY, {0.0f, -0.01f, 0.01f, 0.0f});
    shake.Set(ICE::kShakePosZ, {0.0f, 0.02f, -0.02f, 0.0f});
    // A front-end camera move: from beside the car round to its front.
    Take move;
    move.duration = 3.0f;
    // Two keys make three slots: the curves carry three values, the integer settings two, one for
    // each key.
    move.Keys(ICE::kChannelMain, {0.5f});
    move.Set(ICE::kEyeX, {-4.7f, -2.0f, 3.5f});
    move.Set(ICE::kEyeY, {2.0f, 3.5f, 0.5f});
    move.Set(ICE::kEyeZ, {1.6f, 1.4f, 1.2f});
    move.Set(ICE::kLensLength, {24.0f, 30.0f, 35.0f});
    move.SetInt(ICE::kSpaceEye, {1, 1});
    move.SetInt(ICE::kSpaceLook, {1, 1});
    return WriteTakeBundle({
        {0x80000002u, {{StringHash("Default"), {shake}}}},
        {0x80000011u, {{StringHash("FEICECAM_SHOWCASE"), {move}}}},
    });
}

std::vector<uint8_t> SampleTakeBundlePayload() {
    const std::vector<uint8_t> chunk = SampleTakeBundle();
    return std::vector<uint8_t>(chunk.begin() + 8, chunk.end());
}

} // namespace CameraWriters

#pragma once
// The VP6 encoder of the tests, the tools and the sample's movies. It writes
// frames that exercise the decoder's paths
// (intra and inter frames, scripted macroblock types and vectors, model
// updates, interlaced macroblocks, both coefficient codings) and keeps its
// own reconstruction, computed independently of the decoder, so tests can
// compare pictures bit for bit.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace movie::vp6::test {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y, u, v; // visible planes, tightly packed

    Picture() = default;
    Picture(int w, int h)
        : width(w), height(h), y(static_cast<size_t>(w) * h), u(static_cast<size_t>(w / 2) * (h / 2)),
          v(static_cast<size_t>(w / 2) * (h / 2)) {}
    bool operator==(const Picture&) const = default;
};

// A synthetic picture: gradients and a moving square, varied by `phase`.
Picture SyntheticPicture(int width, int height, int phase);

struct MotionVector {
    int x = 0;
    int y = 0;
};

// What an inter macroblock does. For types 2 and 6 `vector` is the vector
// to reach (the encoder codes its delta); types 3, 4, 8 and 9 take the
// candidates; type 7 uses blockTypes (0, 2, 3, 4) and blockVectors.
struct MacroblockPlan {
    int type = 0;
    MotionVector vector;
    int blockTypes[4] = {0, 0, 0, 0};
    MotionVector blockVectors[4];
    bool interlaced = false;
};

struct FrameOptions {
    int quantiser = 30;
    bool huffman = false;
    bool modelUpdates = false;    // probability, order, mode and vector updates
    bool clampStatistics = false; // mode deltas that leave 0..255 (inter)
    bool goldenRefresh = false;   // inter frames
    int detail = 1;               // 0 flat DC only, 1 some AC, 2 many and large AC
    uint32_t seed = 1;
};

class Encoder {
public:
    Encoder(int width, int height, bool interlaced = false);

    // Key frame of the encoder's size (SetSize changes it first).
    std::vector<uint8_t> EncodeKey(const Picture& source, const FrameOptions& options,
                                   const std::function<bool(int, int)>& interlacedMb = {});
    std::vector<uint8_t> EncodeInter(const Picture& source, const FrameOptions& options,
                                     const std::function<MacroblockPlan(int, int)>& plan);
    void SetSize(int width, int height, bool interlaced);

    // The picture a decoder shows after the last encoded frame.
    const Picture& Reconstruction() const { return previous_; }

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
    Picture previous_;
};

// Packet file: per packet a u32 little-endian length, then the bytes.
std::vector<uint8_t> PacketFile(const std::vector<std::vector<uint8_t>>& packets);

// A plan that walks through every macroblock type, block type and vector
// kind (short and long deltas, fractional vectors, vectors reaching far past
// the picture edges), varied by frame and place.
MacroblockPlan ScriptedPlan(int frame, int row, int column, bool interlaced);

// An encoded stream with, per packet, the picture a decoder shows after it
// (an empty packet shows the previous picture again).
struct TestStream {
    std::string name;
    bool interlaced = false;
    // Set when the stream uses a feature on which other VP6 decoders may
    // legitimately differ from this system's; says how.
    std::string differsElsewhere;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<Picture> pictures;
};

// Streams that together use every coded feature: intra frames at each
// coefficient detail, inter frames of all ten types with four-vector
// blocks, golden refresh, both coefficient codings, model updates, size
// changes, empty packets, interlaced macroblocks and out-of-range mode
// statistics.
std::vector<TestStream> FeatureStreams();

} // namespace movie::vp6::test

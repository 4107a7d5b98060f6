#pragma once
// A small Layer III writer for the tests: MPEG audio frames built from
// quantised lines and side information chosen by hand, for the granules an
// encoder rarely or never writes (mixed blocks, intensity stereo, scfsi,
// linbits reaching 8206, a count-one quadruple cut by part2_3_length,
// big_values above 288). Frames carry no reservoir (main_data_begin 0).
#include <cstdint>
#include <vector>

namespace audio_tool {

// MSB-first bits.
class BitWriter {
public:
    void Put(uint32_t value, uint32_t bits);
    // Copies `bits` bits of src from bit position `from`.
    void Copy(const uint8_t* src, uint32_t from, uint32_t bits);
    uint32_t Position() const { return mBits; }
    // Drops everything after bit position `bits`.
    void Truncate(uint32_t bits);
    void Align();
    const std::vector<uint8_t>& Bytes() const { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
    uint32_t mBits = 0;
};

struct GranuleSpec {
    int32_t lines[576] = {}; // quantised values; |x| up to 8206 (tables with linbits)
    uint8_t globalGain = 150;
    uint16_t scalefacCompress = 0;
    uint8_t blockType = 0; // with windowSwitching
    bool windowSwitching = false;
    bool mixed = false;
    uint8_t tableSelect[3] = {1, 1, 1};
    uint8_t region0 = 7, region1 = 7; // without window switching
    uint8_t subblockGain[3] = {};
    uint8_t preflag = 0;
    uint8_t scalefacScale = 0;
    uint8_t count1Table = 0;
    uint16_t bigValues = 0;        // pairs coded with the big-value tables
    uint16_t count1End = 0;        // lines coded as quadruples up to here
    uint16_t statedBigValues = 0;  // written into the side information when above bigValues
    int16_t scaleFactors[62] = {}; // written by the layout of the block type
    uint32_t cutBits = 0;          // part2_3_length is this much shorter than the bits written
};

struct FrameSpec {
    uint32_t rate = 44100;
    uint32_t channels = 2;
    uint8_t mode = 0; // 0 stereo, 1 joint, 2 dual, 3 single
    uint8_t modeExtension = 0;
    uint8_t scfsi[2][4] = {};
    GranuleSpec granules[2][2]; // [granule][channel]
};

// One frame at the highest bitrate of its version (filled with zero bytes).
std::vector<uint8_t> WriteMpegFrame(const FrameSpec& spec);

// Frames whose main data reaches back into the bit reservoir: frame 0 has
// main_data_begin `first`, every later one `later`, each frame's granules
// lying that many bytes before its own main-data area (which must leave
// room: a frame's data may not exceed its area).
std::vector<uint8_t> WriteMpegStream(const std::vector<FrameSpec>& frames, uint32_t first, uint32_t later);

} // namespace audio_tool

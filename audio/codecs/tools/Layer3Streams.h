#pragma once
// Test streams of the Layer III tests: the tests' own signals, encoded by
// lame (a test-only package) into MPEG audio files, and libmpg123's decoding
// of them (float output, no gapless trimming) through the mpg123ref program.
#include <cstdint>
#include <string>
#include <vector>

namespace audio_tool {

enum class Signal : uint8_t {
    kSweep,      // full-scale-ish logarithmic sine sweep
    kTone,       // 1 kHz sine near full scale
    kNoise,      // white noise
    kClicks,     // clicks on silence (short blocks)
    kChord,      // three tones, different per channel
    kQuietSweep, // -20 dBFS sine sweep, 20 Hz to 10 kHz
    kQuietTone,  // -20 dBFS 1 kHz sine
};

// 16-bit samples, interleaved, `seconds` long.
std::vector<int16_t> MakeSignal(Signal signal, uint32_t rate, uint32_t channels, double seconds);

struct Encoding {
    Signal signal = Signal::kSweep;
    uint32_t rate = 44100;
    uint32_t channels = 2;
    double seconds = 1.0;
    // lame's options besides the input format, e.g. "-m j -b 128" or "-V 2".
    std::string options = "-b 128";
};

// The MPEG stream lame writes (always with -t: no info frame); empty when
// lame is missing or fails.
std::vector<uint8_t> EncodeWithLame(const Encoding& encoding);

struct Reference {
    uint32_t channels = 0;
    uint32_t rate = 0;
    std::vector<float> interleaved;
};
// libmpg123's decoding of a stream; false when the reference program fails.
bool DecodeWithLibmpg123(const std::vector<uint8_t>& stream, Reference* out);

// The folder the helpers write their files into (created on first use).
std::string ScratchFolder();

// Peak signal-to-noise ratio in dB of a against b (full scale 1.0, all
// channels), over `count` values from the given starts.
double Psnr(const float* a, const float* b, size_t count);
struct Accuracy {
    double rms;
    double peak;
};
Accuracy Difference(const float* a, const float* b, size_t count);

} // namespace audio_tool

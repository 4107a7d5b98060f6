/*
 * Produces test signals, has outside programs encode and decode them, and measures how far two
 * sets of samples differ. Both programs run as shell commands and exchange data through uniquely
 * named files in ScratchFolder, which are removed whether the command succeeded or not.
 * EncodeWithLame sends MakeSignal's samples through a WAV file. The resulting bytes can go to
 * DecodeWithLibmpg123, whose floats are in a form that Psnr and Difference accept.
 */
#include "audio/codecs/tools/Layer3Streams.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace audio_tool {

namespace {

void WriteWav(const std::string& path, const std::vector<int16_t>& pcm, uint32_t rate, uint32_t channels) {
    std::ofstream f(path, std::ios::binary);
    // Writes the value's bytes as they lie in memory, so the WAV fields come out right only on a
    // little-endian host.
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(pcm.size() * 2);
    f.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36, plus the
    // samples.
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(rate);
    u32(rate * channels * 2);
    u16(uint16_t(channels * 2));
    u16(16);
    f.write("data", 4);
    u32(bytes);
    f.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

// A file that cannot be opened reads as an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string Unique(const char* stem, const char* extension) {
    // The process id keeps parallel runs apart, and the counter keeps calls within one process
    // apart.
    static uint32_t counter = 0;
    std::ostringstream name;
    name << ScratchFolder() << "/" << stem << "-" << getpid() << "-" << counter++ << extension;
    return name.str();
}

} // namespace

std::string ScratchFolder() {
    // Runs once, so later changes to TMPDIR have no effect. An empty TMPDIR counts as unset, and a
    // folder that already exists is simply reused.
    static std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string f = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarmac-layer3";
        mkdir(f.c_str(), 0755);
        return f;
    }();
    return folder;
}

std::vector<int16_t> MakeSignal(Signal signal, uint32_t rate, uint32_t channels, double seconds) {
    const uint32_t n = uint32_t(seconds * rate);
    std::vector<int16_t> out(size_t(n) * channels);
    // The fixed seed makes the noise repeat from call to call.
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const double nyquist = rate / 2.0;
    double phase[3] = {};
    for (uint32_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        for (uint32_t c = 0; c < channels; ++c) {
            double v = 0.0;
            switch (signal) {
            case Signal::kSweep:
            case Signal::kQuietSweep: {
                const double f0 = 20.0;
                const double f1 = signal == Signal::kSweep ? std::min(20000.0, nyquist * 0.95)
                                                           : std::min(10000.0, nyquist * 0.95);
                // The frequency f0 * exp(k * t) reaches f1 exactly at the end. For one second at
                // 44100 Hz, f1 is 20000 and k is ln(1000), about 6.9. The phase below is the
                // integral of that frequency, since multiplying it by t would sweep too fast.
                const double k = std::log(f1 / f0) / seconds;
                const double ph = 2.0 * M_PI * f0 * (std::exp(k * t) - 1.0) / k;
                v = std::sin(ph + c * 0.5) * (signal == Signal::kSweep ? 0.5 : 0.1);
                break;
            }
            case Signal::kTone:
                v = 0.7 * std::sin(2.0 * M_PI * 1000.0 * t + c * 0.3);
                break;
            case Signal::kQuietTone:
                v = 0.1 * std::sin(2.0 * M_PI * 1000.0 * t + c * 0.3);
                break;
            case Signal::kNoise:
                v = 0.3 * uniform(random);
                break;
            case Signal::kClicks: {
                const uint32_t period = rate / 7;
                const uint32_t at = i % period;
                // Each period opens with 24 samples of alternating sign that fade linearly: sample
                // 0 is 0.6 and sample 12 is 0.3. A faint 300 Hz tone fills the rest.
                v = at < 24 ? (at & 1 ? -0.6 : 0.6) * (1.0 - at / 24.0)
                            : 0.001 * std::sin(2 * M_PI * 300.0 * t);
                break;
            }
            case Signal::kChord: {
                static const double kFreq[2][3] = {{261.63, 329.63, 392.0}, {220.0, 277.18, 440.0}};
                for (uint32_t k = 0; k < 3; ++k)
                    v += 0.2 * std::sin(2.0 * M_PI * kFreq[c & 1][k] * t + phase[k]);
                break;
            }
            }
            // Clamping comes before scaling so that the conversion cannot overflow; -1.0 becomes
            // -32767.
            out[size_t(i) * channels + c] = int16_t(std::lrint(std::max(-1.0, std::min(1.0, v)) * 32767.0));
        }
    }
    return out;
}

std::vector<uint8_t> EncodeWithLame(const Encoding& e) {
    const std::string wav = Unique("signal", ".wav");
    const std::string mp3 = Unique("stream", ".mp3");
    WriteWav(wav, MakeSignal(e.signal, e.rate, e.channels, e.seconds), e.rate, e.channels);
    std::ostringstream command;
    char rate[32];
    // lame takes the rate in kHz, and %g drops trailing zeros: 44100 becomes 44.1 and 48000
    // becomes 48.
    std::snprintf(rate, sizeof rate, "%g", e.rate / 1000.0);
    // The options stay unquoted so that the shell splits them into separate arguments.
    command << TM_LAME_PATH << " --quiet -t --resample " << rate << " " << e.options << " " << wav << " "
            << mp3;
    const int r = std::system(command.str().c_str());
    std::vector<uint8_t> bytes;
    if (r == 0) bytes = ReadFile(mp3);
    std::remove(wav.c_str());
    std::remove(mp3.c_str());
    return bytes;
}

bool DecodeWithLibmpg123(const std::vector<uint8_t>& stream, Reference* out) {
    const std::string mp3 = Unique("ref", ".mp3");
    const std::string f32 = Unique("ref", ".f32");
    {
        // The inner scope closes the file, which flushes it before the command reads it.
        std::ofstream f(mp3, std::ios::binary);
        f.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
    }
    const std::string command = std::string(TM_MPG123REF_COMMAND) + " " + mp3 + " " + f32;
    std::FILE* p = popen(command.c_str(), "r");
    bool ok = false;
    if (p) {
        unsigned channels = 0, rate = 0;
        unsigned long samples = 0;
        ok = std::fscanf(p, "%u %u %lu", &channels, &rate, &samples) == 3;
        // pclose stands first so that it runs even when the scan failed; the other order would
        // leave the pipe open and the child not waited for.
        ok = pclose(p) == 0 && ok;
        if (ok) {
            out->channels = channels;
            out->rate = rate;
            const std::vector<uint8_t> bytes = ReadFile(f32);
            // The count comes from the file's size, and a trailing partial float is dropped.
            out->interleaved.resize(bytes.size() / sizeof(float));
            std::memcpy(out->interleaved.data(), bytes.data(), out->interleaved.size() * sizeof(float));
        }
    }
    std::remove(mp3.c_str());
    std::remove(f32.c_str());
    return ok;
}

double Psnr(const float* a, const float* b, size_t count) {
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    // Identical input would divide by zero, so 200 dB stands for a perfect match, and for no
    // samples at all. Otherwise an RMS error of 0.001 gives 60 dB.
    if (count == 0 || sum == 0.0) return 200.0;
    return 10.0 * std::log10(1.0 / (sum / double(count)));
}

Accuracy Difference(const float* a, const float* b, size_t count) {
    double sum = 0.0, peak = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double d = std::fabs(double(a[i]) - double(b[i]));
        sum += d * d;
        peak = std::max(peak, d);
    }
    return {count ? std::sqrt(sum / double(count)) : 0.0, peak};
}

} // namespace audio_tool

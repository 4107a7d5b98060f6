// The engine-sound checker of the program's end-to-end runs: reads what a run
// played (a 16-bit PCM WAV file, or SDL's raw disk-audio file with its rate
// and channels given) and checks, by the dominant frequency of its spectrum,
// that the player's engine is heard and follows its engine speed. An engine
// of C cylinders at n rpm fires C x n / 120 times a second, which the sample
// engine's recordings make its fundamental.
//
//   tarmac_engine_tone FILE[:RATE:CHANNELS] CYLINDERS IDLE_RPM [from IDLE_FROM] IDLE_END
//                      [THROTTLE_AT END_RPM]
//
// Checks, with 0.5 s windows from 0.5 s on, or from the sound's onset where it
// starts later (a device that plays in real time starts before the car is
// there; a window the onset falls inside is part silence, and its spectrum
// is smeared, so windows begin at the onset):
//   - every window before IDLE_END s (and from IDLE_FROM s on, where given:
//     a race's intro before it revs the cars) holds the idle tone,
//     C x IDLE_RPM / 120, within 3 %, at least two of them;
//   - with THROTTLE_AT: the windows from THROTTLE_AT s on rise, each above the
//     last, for at least two windows (the first gear), and the last 0.1 s
//     holds C x END_RPM / 120 within 3 %, at least twice the idle tone.
//
//   tarmac_engine_tone FILE[:RATE:CHANNELS] CYLINDERS IDLE_RPM race START THROTTLE_AT RISE_BY END
//
// The race of a run in real time, its moments in seconds of the file (where
// the run's frames do not keep to the sound's clock, the moments are only
// near): no 0.5 s window from START to END is silent; most windows from
// START to THROTTLE_AT, at least two, hold the idle tone (the computer
// racers beside the player's car may drown it for a moment); a window
// starting by RISE_BY leaves the idle tone, and from there to END (the gas
// held) the tone reaches at least twice the idle tone and never falls back
// below 1.5 times it (a gear change drops the revs, but not to idle).
//
//   tarmac_engine_tone FILE[:RATE:CHANNELS] music HZ FROM TO
//
// The music of a run (a steady tone): every 0.5 s window from FROM to TO
// holds HZ at an amplitude of at least 0.02 of full scale and above that at
// 1.15 x HZ (so a broad noise does not pass; the engines sweep through both,
// so the tone need not be the dominant one).
//
//   tarmac_engine_tone FILE[:RATE:CHANNELS] woosh AT BASE_HZ
//
// A drive-by woosh starting about AT s: its bank's groups are tones at
// BASE_HZ x 1, 1.25, 1.5 and 1.75 (each played up to 6 % off): a 0.1 s
// window starting from AT - 0.05 to AT + 0.2 s holds the strongest of them
// at 0.01 of full scale or more, and at least three times as strong as in
// any 0.1 s window of the 0.5 s before AT - 0.1 s.
//
//   tarmac_engine_tone FILE[:RATE:CHANNELS] onset HZ FROM TO
//
// A steady tone (a spoken phrase, a skid) starting between FROM and TO s: a 0.25 s
// window starting there holds HZ at 0.01 of full scale or more, at least
// three times as strong as 1.15 x HZ in it, and at least three times as
// strong as HZ in any 0.25 s window of the second before FROM.
//
// Prints each window's frequency and level; exits 0 when every check holds,
// 1 otherwise, 2 for a file it cannot read.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Sound {
    uint32_t rate = 0;
    std::vector<double> mono; // the channels' mean, full scale 1
};

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

bool Samples(const uint8_t* data, size_t bytes, uint32_t channels, Sound& out) {
    if (channels == 0) return false;
    const size_t frames = bytes / (2u * channels);
    out.mono.resize(frames);
    for (size_t f = 0; f < frames; ++f) {
        double sum = 0.0;
        for (uint32_t c = 0; c < channels; ++c) {
            int16_t v;
            std::memcpy(&v, data + (f * channels + c) * 2, 2);
            sum += v;
        }
        out.mono[f] = sum / channels / 32768.0;
    }
    return true;
}

// A WAV file's "fmt " and "data" chunks, or a raw file of the given format.
bool Read(const std::string& spec, Sound& out, std::string& error) {
    std::string path = spec;
    uint32_t rawRate = 0, rawChannels = 0;
    if (size_t colon = spec.find(':'); colon != std::string::npos) {
        path = spec.substr(0, colon);
        if (std::sscanf(spec.c_str() + colon + 1, "%u:%u", &rawRate, &rawChannels) != 2) {
            error = "a raw file needs FILE:RATE:CHANNELS";
            return false;
        }
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        error = "cannot read " + path;
        return false;
    }
    if (rawRate != 0) {
        out.rate = rawRate;
        return Samples(b.data(), b.size(), rawChannels, out);
    }
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        error = path + " is no WAV file";
        return false;
    }
    uint32_t channels = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = Word(b, at + 4);
        const size_t body = at + 8;
        if (size > b.size() - body) break;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
            channels = uint32_t(b[body + 2] | b[body + 3] << 8);
            out.rate = Word(b, body + 4);
            if (uint32_t(b[body + 14] | b[body + 15] << 8) != 16) break;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0 && out.rate != 0) {
            return Samples(b.data() + body, size, channels, out);
        }
        at = body + size + (size & 1u);
    }
    error = path + " holds no 16-bit PCM data";
    return false;
}

void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * M_PI / double(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

struct Window {
    double frequency = 0.0; // Hz, 0 for silence
    double level = 0.0;     // RMS, full scale 1
};

// The strongest frequency between 20 Hz and 5 kHz of the samples [from, to):
// Hann-windowed, zero-padded to 2^18 points, the peak refined by a parabola.
// Tones the run's music is known to hold (TARMAC_TONE_IGNORE, comma-separated
// hertz): the strongest component is looked for beside them, so music mixed
// in with the engine does not stand for it.
const std::vector<double>& IgnoredTones() {
    static const std::vector<double> tones = [] {
        std::vector<double> list;
        const char* text = std::getenv("TARMAC_TONE_IGNORE");
        for (const char* p = text; p != nullptr && *p != '\0';) {
            char* end = nullptr;
            const double hz = std::strtod(p, &end);
            if (end == p) break;
            if (hz > 0.0) list.push_back(hz);
            p = *end == ',' ? end + 1 : end;
        }
        return list;
    }();
    return tones;
}

bool Ignored(double hz) {
    for (double tone : IgnoredTones())
        if (std::fabs(hz - tone) < 5.0) return true;
    return false;
}

Window Dominant(const Sound& s, double from, double to) {
    Window w;
    const size_t a = size_t(from * s.rate), e = std::min(size_t(to * s.rate), s.mono.size());
    if (e <= a + 16) return w;
    const size_t count = e - a;
    double energy = 0.0;
    for (size_t i = a; i < e; ++i)
        energy += s.mono[i] * s.mono[i];
    w.level = std::sqrt(energy / double(count));
    if (w.level < 1e-4) return w;
    constexpr size_t kPoints = size_t(1) << 18;
    std::vector<std::complex<double>> x(kPoints);
    for (size_t i = 0; i < count && i < kPoints; ++i)
        x[i] = s.mono[a + i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(count - 1)));
    Fft(x);
    const double binHz = double(s.rate) / double(kPoints);
    size_t best = 0;
    double bestMag = 0.0;
    for (size_t k = size_t(20.0 / binHz); k < kPoints / 2 && k * binHz < 5000.0; ++k)
        if (std::abs(x[k]) > bestMag && !Ignored(double(k) * binHz)) bestMag = std::abs(x[k]), best = k;
    double shift = 0.0;
    if (best > 0) {
        const double l = std::abs(x[best - 1]), c = bestMag, r = std::abs(x[best + 1]);
        if (l - 2.0 * c + r != 0.0) shift = 0.5 * (l - r) / (l - 2.0 * c + r);
    }
    w.frequency = (double(best) + shift) * binHz;
    return w;
}

// Where the sound starts: the first 10 ms block whose RMS level is above
// the silence floor the spectrum uses (seconds; the file's length if none).
double Onset(const Sound& s) {
    const size_t block = std::max<size_t>(1, s.rate / 100);
    for (size_t a = 0; a + block <= s.mono.size(); a += block) {
        double energy = 0.0;
        for (size_t i = a; i < a + block; ++i)
            energy += s.mono[i] * s.mono[i];
        if (std::sqrt(energy / double(block)) >= 1e-4) return double(a) / double(s.rate);
    }
    return double(s.mono.size()) / double(s.rate);
}

bool Near(double measured, double expected) {
    return std::fabs(measured - expected) <= 0.03 * expected;
}

// The "race" checks (see the top of the file).
bool CheckRace(const Sound& s, double idleTone, double start, double throttleAt, double riseBy, double end) {
    bool ok = true;
    int idleWindows = 0, before = 0, fellBack = 0;
    double peak = 0.0;
    bool left = false;
    const double seconds = double(s.mono.size()) / double(s.rate);
    end = std::min(end, seconds);
    for (double t = start; t + 0.5 <= end + 1e-9; t += 0.5) {
        const Window w = Dominant(s, t, t + 0.5);
        const char* note = "";
        if (w.frequency == 0.0) ok = false, note = "  <- silent";
        if (t + 0.5 <= throttleAt + 1e-9) {
            ++before;
            if (Near(w.frequency, idleTone)) ++idleWindows;
        } else if (t >= throttleAt - 1e-9) {
            if (!left && w.frequency > idleTone * 1.1 && t <= riseBy) {
                left = true;
                note = "  <- the revs rise";
            } else if (left && w.frequency < idleTone * 1.5) {
                // The gas stays down: a gear change drops the revs, never
                // back to idle.
                ++fellBack;
                note = "  <- back near the idle tone";
            }
            if (left) peak = std::max(peak, w.frequency);
        }
        std::printf("%5.2f s  %8.1f Hz  level %.4f%s\n", t, w.frequency, w.level, note);
    }
    // Most of the windows before the throttle, and at least two; a window
    // run faster than the sound plays leaves room for fewer, each of which
    // must then hold it.
    const int least = std::max(1, std::min(2, before));
    if (idleWindows < least || 2 * idleWindows < before) {
        std::printf("%d of %d windows before the throttle hold the idle tone (want most, at least %d)\n",
                    idleWindows, before, least);
        ok = false;
    }
    if (!left || fellBack > 0 || peak < 2.0 * idleTone) {
        std::printf("after the throttle the tone %s, fell back near it in %d windows and peaked at %.1f Hz "
                    "(want none, and %.1f Hz)\n",
                    left ? "left the idle tone" : "did not leave the idle tone in time", fellBack, peak,
                    2.0 * idleTone);
        ok = false;
    }
    std::printf("%s\n", ok ? "the race is heard and the engine's tone rises with its revs"
                           : "race sound check failed");
    return ok;
}

// The amplitude of the sinusoid at hz in [from, to) s (Goertzel).
double ToneAmplitude(const Sound& s, double hz, double from, double to) {
    const size_t a = size_t(from * s.rate), b = std::min(s.mono.size(), size_t(to * s.rate));
    if (b <= a) return 0.0;
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / double(s.rate));
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = a; i < b; ++i) {
        const double s0 = s.mono[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / double(b - a);
}

bool CheckMusic(const Sound& s, double hz, double from, double to) {
    bool ok = true;
    int windows = 0;
    for (double t = from; t + 0.5 <= to + 1e-9; t += 0.5) {
        if (t + 0.5 > double(s.mono.size()) / double(s.rate) + 1e-9) {
            std::printf("%5.2f s  past the end\n", t);
            return false;
        }
        const double tone = ToneAmplitude(s, hz, t, t + 0.5), off = ToneAmplitude(s, hz * 1.15, t, t + 0.5);
        const bool heard = tone >= 0.02 && tone > off;
        std::printf("%5.2f s  %.1f Hz at %.4f, %.1f Hz at %.4f%s\n", t, hz, tone, hz * 1.15, off,
                    heard ? "" : "  <- no music");
        ok = ok && heard;
        ++windows;
    }
    return ok && windows > 0;
}

// The strongest tone of the woosh band in [from, to): each group's tone
// and up to 6 % either side, in 0.5 % steps.
double WooshBand(const Sound& s, double base, double from, double to, double* at) {
    double best = 0.0;
    for (double group : {1.0, 1.25, 1.5, 1.75})
        for (int step = -12; step <= 12; ++step) {
            const double hz = base * group * (1.0 + 0.005 * step);
            const double a = ToneAmplitude(s, hz, from, to);
            if (a > best) {
                best = a;
                *at = hz;
            }
        }
    return best;
}

bool CheckWoosh(const Sound& s, double at, double base) {
    double before = 0.0, hz = 0.0;
    for (double t = std::max(0.0, at - 0.6); t + 0.1 <= at - 0.1 + 1e-9; t += 0.05)
        before = std::max(before, WooshBand(s, base, t, t + 0.1, &hz));
    std::printf("before %.2f s: the band at most %.4f\n", at - 0.1, before);
    bool heard = false;
    for (double t = at - 0.05; t <= at + 0.2 + 1e-9; t += 0.05) {
        const double a = WooshBand(s, base, t, t + 0.1, &hz);
        const bool loud = a >= 0.01 && a >= 3.0 * before;
        std::printf("%6.2f s  %.1f Hz at %.4f%s\n", t, hz, a, loud ? "  <- the woosh" : "");
        heard = heard || loud;
    }
    return heard;
}

bool CheckOnset(const Sound& s, double hz, double from, double to) {
    double before = 0.0;
    for (double t = std::max(0.0, from - 1.0); t + 0.25 <= from + 1e-9; t += 0.05)
        before = std::max(before, ToneAmplitude(s, hz, t, t + 0.25));
    std::printf("before %.2f s: %.1f Hz at most %.4f\n", from, hz, before);
    bool heard = false;
    for (double t = from; t <= to - 0.25 + 1e-9; t += 0.05) {
        const double tone = ToneAmplitude(s, hz, t, t + 0.25), off = ToneAmplitude(s, hz * 1.15, t, t + 0.25);
        const bool found = tone >= 0.01 && tone >= 3.0 * off && tone >= 3.0 * before;
        std::printf("%6.2f s  %.1f Hz at %.4f, %.1f Hz at %.4f%s\n", t, hz, tone, hz * 1.15, off,
                    found ? "  <- heard" : "");
        heard = heard || found;
    }
    return heard;
}

} // namespace

// One of the named checks over the sound of `path`: 0 when it holds, 1
// when not, 2 for a file it cannot read.
template <typename Check>
int RunNamedCheck(const char* path, const char* name, const char* failed, Check check) {
    Sound s;
    std::string error;
    if (!Read(path, s, error)) {
        std::fprintf(stderr, "tarmac_engine_tone: %s\n", error.c_str());
        return 2;
    }
    const bool ok = check(s);
    std::printf("%s %s\n", name, ok ? "heard" : failed);
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[2], "onset") == 0)
        return RunNamedCheck(argv[1], "tone", "not heard", [&](const Sound& s) {
            return CheckOnset(s, std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]));
        });
    if (argc == 5 && std::strcmp(argv[2], "woosh") == 0)
        return RunNamedCheck(argv[1], "woosh", "not heard", [&](const Sound& s) {
            return CheckWoosh(s, std::atof(argv[3]), std::atof(argv[4]));
        });
    if (argc == 6 && std::strcmp(argv[2], "music") == 0)
        return RunNamedCheck(argv[1], "music", "check failed", [&](const Sound& s) {
            return CheckMusic(s, std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]));
        });
    const bool race = argc == 9 && std::strcmp(argv[4], "race") == 0;
    // "from IDLE_FROM" before IDLE_END: the idle windows start there.
    double idleFrom = 0.0;
    if (!race && argc >= 7 && std::strcmp(argv[4], "from") == 0) {
        idleFrom = std::atof(argv[5]);
        for (int i = 4; i + 2 < argc; ++i)
            argv[i] = argv[i + 2];
        argc -= 2;
    }
    if (argc != 5 && argc != 7 && !race) {
        std::fprintf(stderr,
                     "usage: tarmac_engine_tone FILE[:RATE:CHANNELS] CYLINDERS IDLE_RPM [from IDLE_FROM] "
                     "IDLE_END [THROTTLE_AT END_RPM]\n"
                     "       tarmac_engine_tone FILE[:RATE:CHANNELS] CYLINDERS IDLE_RPM race START "
                     "THROTTLE_AT RISE_BY END\n");
        return 2;
    }
    Sound s;
    std::string error;
    if (!Read(argv[1], s, error)) {
        std::fprintf(stderr, "tarmac_engine_tone: %s\n", error.c_str());
        return 2;
    }
    const double cylinders = std::atof(argv[2]), idleRpm = std::atof(argv[3]);
    if (race) {
        const double idleTone = cylinders * idleRpm / 120.0;
        std::printf("%.2f s at %u Hz; idle tone %.1f Hz\n", double(s.mono.size()) / double(s.rate), s.rate,
                    idleTone);
        return CheckRace(s, idleTone, std::atof(argv[5]), std::atof(argv[6]), std::atof(argv[7]),
                         std::atof(argv[8]))
                   ? 0
                   : 1;
    }
    const double idleEnd = std::atof(argv[4]);
    const bool throttle = argc == 7;
    const double throttleAt = throttle ? std::atof(argv[5]) : 0.0,
                 endRpm = throttle ? std::atof(argv[6]) : 0.0;
    const double idleTone = cylinders * idleRpm / 120.0;
    const double seconds = double(s.mono.size()) / double(s.rate);
    std::printf("%.2f s at %u Hz; idle tone %.1f Hz\n", seconds, s.rate, idleTone);

    bool ok = true;
    int idleWindows = 0, rising = 0;
    double last = 0.0;
    bool stillRising = true;
    bool heard = false;
    const double onset = Onset(s);
    if (onset > 0.5) std::printf("the sound starts at %.2f s\n", onset);
    for (double t = std::max(0.5, onset); t + 0.5 <= seconds + 1e-9; t += 0.5) {
        const Window w = Dominant(s, t, t + 0.5);
        const char* note = "";
        if (!heard && w.frequency == 0.0) {
            std::printf("%5.2f s  silent\n", t);
            continue;
        }
        heard = true;
        if (t < idleFrom - 1e-9) {
            std::printf("%5.2f s  %8.1f Hz  level %.4f  (before the idle windows)\n", t, w.frequency,
                        w.level);
            continue;
        }
        if (t + 0.5 <= idleEnd + 1e-9) {
            ++idleWindows;
            if (!Near(w.frequency, idleTone)) ok = false, note = "  <- not the idle tone";
        } else if (throttle && t >= throttleAt - 1e-9 && stillRising) {
            if (w.frequency > last * 1.01) {
                ++rising;
            } else {
                stillRising = false;
            }
        }
        if (t + 0.5 <= idleEnd + 1e-9 || (throttle && t >= throttleAt - 1e-9)) last = w.frequency;
        std::printf("%5.2f s  %8.1f Hz  level %.4f%s\n", t, w.frequency, w.level, note);
    }
    if (idleWindows < 2) {
        std::printf("%d idle windows (want 2 or more)\n", idleWindows);
        ok = false;
    }
    if (throttle) {
        if (rising < 2) {
            std::printf("the tone rose for %d windows after the throttle (want 2 or more)\n", rising);
            ok = false;
        }
        const Window end = Dominant(s, seconds - 0.05, seconds);
        const double want = cylinders * endRpm / 120.0;
        std::printf("last 0.05 s: %.1f Hz, want %.1f Hz (%.0f rpm)\n", end.frequency, want, endRpm);
        if (!Near(end.frequency, want) || end.frequency < 2.0 * idleTone) ok = false;
    }
    std::printf("%s\n", ok ? "the engine is heard and follows its speed" : "engine tone check failed");
    return ok ? 0 : 1;
}

// The signal plug-ins' cost. Each plug-in runs alone over 256-sample frames,
// mono and six channels (the panners: mono or six inputs onto two or six
// outputs), beside a plain reference that does the same arithmetic in
// straight loops; counters: ns_per_sample_channel, reference_ns and
// vs_reference (plug-in / reference; the goal is at most 1.5).
//
// BM_SixtyFourVoices mixes 64 voices, each a mono source followed by every
// plug-in here in stage order (Resample, TimeStretch at 1.25, Pause, Gain,
// GainFader fading, six IIR2, three FIR64, two Butterworths, Delay with
// feedback, Pan2D to stereo, Pan2D1 to 5.1: the scene of the chain's digest
// test); realtime_fraction is the share
// of the 5.33 ms a 48 kHz frame lasts in this thread's processor time (the
// goal is at most 0.05), on the processor's widest vector path and with the
// 64-byte and then the 32-byte paths switched off.
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/ButterworthFilters.h"
#include "audio/engine/plugins/Delay.h"
#include "audio/engine/plugins/Fir64Filters.h"
#include "audio/engine/plugins/Gain.h"
#include "audio/engine/plugins/GainFader.h"
#include "audio/engine/plugins/Iir2Filters.h"
#include "audio/engine/plugins/Pan2D.h"
#include "audio/engine/plugins/Pan2D1.h"
#include "audio/engine/plugins/Pause.h"
#include "audio/engine/plugins/PlugInSupport.h"
#include "audio/engine/plugins/Resample.h"
#include "audio/engine/plugins/TimeStretch.h"
#include "audio/engine/tests/support/VoiceScene.h"
#include "core/Allocator.h"
#include "core/Math.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace xj::audio::core;

constexpr float kRate = 48000.0f;
// 256 / 48000 s is about 5333.3 microseconds, the time budget of one frame.
constexpr double kFrameMicroseconds = 256.0 / 48000.0 * 1e6;
constexpr uint32_t kTableSamples = VoiceScene::kSourceSamples;

// The mask wraps the start index and relies on kTableSamples being a power of two. The step of
// 1031 samples gives channels different material: at position 0, channel 2 starts at sample 2062.
const float* TableAt(uint32_t position, uint32_t channel) {
    // The voice scene's source material, read at an offset per channel.
    return VoiceScene::SourceTable() + ((position + channel * 1031u) & (kTableSamples - 1));
}

// ---- One plug-in alone -----------------------------------------------------

class Alone {
public:
    // Sets up a private system and frame context, then builds the plug-in by hand in zeroed
    // memory. System, descriptor and channel counts are filled in before mCreate, which receives
    // only the instance and the creation parameters. Its result is kept for Ok(), which has to be
    // checked before any frame is run.
    Alone(const PlugInDescriptor* d, uint8_t inputs, uint8_t outputs, const void* params) {
        system_ = System::CreateInstance(QZ::Allocator::GetDefaultCoreAllocator(), 0x20000);
        system_->SetSampleRate(kRate);
        FrameScratch::Attach(system_);
        context_ = FrameContext::Create(system_);
        mix_.mSampleRate = kRate;
        context_->mMixContext = &mix_;
        // The size is asked for with the creation parameters and output count in the entry, so a
        // plug-in can size its instance by them.
        const VoiceEntry entry{params, d, outputs};
        const uint32_t size = d->mInstanceSize(&entry);
        // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up to
        // 16.
        memory_ = static_cast<uint8_t*>(std::aligned_alloc(16, AlignUp(size, 16)));
        std::memset(memory_, 0, size);
        p_ = reinterpret_cast<PlugIn*>(memory_);
        PlugIn::Construct(p_);
        p_->mSystem = system_;
        p_->mDescriptor = d;
        p_->mInputChannels = inputs;
        p_->mOutputChannels = outputs;
        ok_ = d->mCreate(p_, params);
    }
    // Undoes the constructor in reverse: the plug-in is shut down and destroyed before its memory
    // is freed, and the context goes before the system it was created from.
    ~Alone() {
        p_->mOperations->mShutdown(p_);
        p_->mOperations->mDestroy(p_, 0);
        std::free(memory_);
        FrameContext::Destroy(context_);
        System::DestroyInstance();
    }
    // The change is made under the system's lock, and Process runs at once so that queued commands
    // are handled before the next frame.
    void Set(uint32_t index, float value) {
        system_->Lock();
        p_->SetParameter(index, value);
        system_->Unlock();
        system_->Process();
    }
    // As in Set, Process runs before returning. This matters for params, which may point to a
    // local of the caller, such as the StartFadeParams in the GainFader case.
    void Event(int32_t index, void* params) {
        system_->Lock();
        p_->HandleEvent(index, params);
        system_->Unlock();
        system_->Process();
    }
    // Between frames: commands and timers, fresh buffer sets.
    void Prepare() {
        // Commands and timers go first, so the voice time given to the context is read after they
        // have been handled.
        system_->Process();
        context_->ResetBufferSets();
        context_->mVoiceTime = system_->GetTime();
    }
    // The frame itself: a source-section plug-in is asked for 256 samples
    // first, then the input arrives and the plug-in runs.
    void Process() {
        uint32_t given = kFrameSamples;
        if (p_->mDescriptor->mRequestSamples) {
            // A plug-in may ask for more than a frame; the input buffers are filled with at most
            // 256 samples. Plug-ins without a request function get a full frame.
            given = p_->mDescriptor->mRequestSamples(p_, context_, first_, kFrameSamples);
            if (given > kFrameSamples) given = kFrameSamples;
        }
        for (uint32_t c = 0; c < p_->mInputChannels; ++c)
            std::memcpy(context_->GetInput()->GetChannel(c), TableAt(position_, c), given * sizeof(float));
        // Advancing by what was given keeps the input continuous: after a request for 237 samples
        // the next frame starts at sample 237.
        position_ += given;
        context_->SetSampleCount(given);
        // Sample count, channel count and rate are set again for each frame, so whatever the last
        // process call left in the context doesn't carry over.
        context_->SetChannelCount(p_->mInputChannels);
        context_->SetDataRate(kRate);
        p_->mDescriptor->mProcess(p_, context_, first_);
        first_ = false;
    }
    // One complete untimed frame. The set-up functions use it so that new settings have taken
    // effect before a reference copies the plug-in's coefficients.
    void Frame() {
        Prepare();
        Process();
        system_->AdvanceTime();
    }
    // Moves the system time on. RunCase calls it apart from Process to keep it out of the timed
    // span.
    void Finish() { system_->AdvanceTime(); }
    bool Ok() const { return ok_; }
    PlugIn* Get() const { return p_; }
    // Valid after Process and until the next Prepare resets the buffer sets. RunCase uses it only
    // to keep the result from being optimised away.
    const float* Output() const { return context_->GetInput()->GetChannel(0); }

private:
    System* system_ = nullptr;
    FrameContext* context_ = nullptr;
    MixContext mix_{};
    uint8_t* memory_ = nullptr;
    PlugIn* p_ = nullptr;
    uint32_t position_ = 0;
    // True for the first request and process call, then false for the life of the object.
    bool first_ = true;
    bool ok_ = false;
};

// ---- References: the same arithmetic in straight loops ------------------------

alignas(16) float gIn[6][kFrameSamples];
alignas(16) float gOut[6][kFrameSamples];
// Shared by the references and never reset, so each one reads on from where the last stopped.
uint32_t gRefPosition = 0;

// Fills gIn from the table as Alone::Process fills the plug-in's input, so the copy is part of the
// time on both sides.
void ReferenceInput(uint32_t channels, uint32_t samples = kFrameSamples) {
    for (uint32_t c = 0; c < channels; ++c)
        std::memcpy(gIn[c], TableAt(gRefPosition, c), samples * sizeof(float));
    gRefPosition += samples;
}

using Reference = std::function<void()>;

// State that lasts from frame to frame sits behind shared pointers, because the lambda is not
// mutable and its captures are const. Copies of the returned function therefore share one state.
// The other references do the same.
Reference GainReference(uint32_t channels) {
    auto frame = std::make_shared<uint32_t>(0);
    auto current = std::make_shared<float>(1.0f);
    return [=] {
        ReferenceInput(channels);
        // Even frames head for 0.9 and odd ones for 0.5, the same sequence the Gain case sets on
        // the plug-in.
        const float target = (*frame)++ & 1 ? 0.5f : 0.9f;
        // The ramp spans 64 samples and the gain then holds for the other 192. Going from 0.9 to
        // 0.5 the step is -0.00625. Storing the exact target afterwards keeps rounding in the ramp
        // from building up over frames.
        const float step = (target - *current) / 64.0f;
        for (uint32_t c = 0; c < channels; ++c) {
            float g = *current;
            for (uint32_t i = 0; i < kFrameSamples; ++i) {
                gOut[c][i] = gIn[c][i] * g;
                if (i < 64) g += step;
            }
        }
        *current = target;
    };
}

// A falling sine fade: the sine advanced by a rotation per sample.
Reference FaderReference(uint32_t channels) {
    auto position = std::make_shared<int32_t>(0);
    return [=] {
        ReferenceInput(channels);
        // 96000 samples are 2 s at 48 kHz; w spreads a quarter of a sine period over them.
        const int32_t length = 96000;
        const float g0 = 1.0f, g1 = 0.2f;
        const double w = double(3.1415927f / (2.0f * float(length)));
        alignas(16) float envelope[kFrameSamples];
        // The phase starts just under a quarter period, where the sine is nearly 1 and the
        // envelope nearly g0, 1.0. It runs down towards 0, where the envelope reaches g1, 0.2.
        double s = std::sin(w * double(length - *position - 1)),
               c = std::cos(w * double(length - *position - 1));
        const double ds = std::sin(-w), dc = std::cos(-w);
        // Each step turns the sine and cosine pair by -w with the angle-sum formulas, so the
        // library sine isn't called per sample. The new sine waits in next because the cosine
        // update still needs the old one.
        for (uint32_t j = 0; j < kFrameSamples; ++j) {
            envelope[j] = g1 - (g1 - g0) * float(s);
            const double next = s * dc + c * ds;
            c = c * dc - s * ds;
            s = next;
        }
        *position = (*position + int32_t(kFrameSamples)) % (length - int32_t(kFrameSamples));
        // The envelope is worked out once and applied to every channel, in place in gIn. The
        // position wraps at 95744, which is 374 frames, so the phase stays positive up to the last
        // sample of a frame.
        for (uint32_t c2 = 0; c2 < channels; ++c2)
            for (uint32_t i = 0; i < kFrameSamples; ++i)
                gIn[c2][i] *= envelope[i];
    };
}

Reference PauseReference(uint32_t channels) {
    auto frame = std::make_shared<uint32_t>(0);
    return [=] {
        // Alternately a 64-sample fade-out pass and a fade-in frame.
        const bool out = (*frame)++ & 1;
        // A fade-out pass handles just the 64 samples of its ramp, while a fade-in frame handles
        // all 256.
        const uint32_t n = out ? 64 : kFrameSamples;
        ReferenceInput(channels, n);
        const float start = out ? 1.0f : 0.0f, step = out ? -1.0f / 64.0f : 1.0f / 64.0f;
        for (uint32_t c = 0; c < channels; ++c) {
            float g = start;
            for (uint32_t i = 0; i < 64; ++i) {
                gOut[c][i] = gIn[c][i] * g;
                g += step;
            }
            // Copies the 192 samples after a fade-in unchanged. For a fade-out n is 64 and the
            // length is 0.
            std::memcpy(gOut[c] + 64, gIn[c] + 64, (n - 64) * sizeof(float));
        }
    };
}

// Coefficients are taken by value when the reference is made, so the plug-in's settings must be in
// effect by then. Each channel has its own two past inputs and outputs, kept across frames.
Reference Iir2Reference(uint32_t channels, Iir2Coefficients k) {
    auto state = std::make_shared<std::vector<Iir2State>>(channels, Iir2State{});
    return [=] {
        ReferenceInput(channels);
        for (uint32_t c = 0; c < channels; ++c) {
            Iir2State& s = (*state)[c];
            for (uint32_t i = 0; i < kFrameSamples; ++i) {
                const float x = gIn[c][i];
                // The sum is formed in double and rounded to float once per sample. The 1e-18
                // keeps a decaying feedback path from sinking into slow denormal numbers.
                const float y = float(double(k.b0) * x + double(k.b1) * s.x1 + double(k.b2) * s.x2 + 1e-18 -
                                      double(k.a1) * s.y1 - double(k.a2) * s.y2);
                gOut[c][i] = y;
                // The older value moves before the newer one overwrites it; swapping these lines
                // would make both history entries equal.
                s.x2 = s.x1;
                s.x1 = x;
                s.y2 = s.y1;
                s.y1 = y;
            }
        }
    };
}

Reference Fir64Reference(uint32_t channels, std::vector<float> taps) {
    // Each channel holds 320 floats: the last 64 samples of the previous frame, then the current
    // 256.
    auto history = std::make_shared<std::vector<float>>(channels * (kFrameSamples + 64), 0.0f);
    return [=] {
        ReferenceInput(channels);
        for (uint32_t c = 0; c < channels; ++c) {
            float* x = history->data() + c * (kFrameSamples + 64);
            std::memcpy(x + 64, gIn[c], kFrameSamples * sizeof(float));
            for (uint32_t n = 0; n < kFrameSamples; ++n) {
                float sum = 0.0f;
                // Output n needs inputs back to n - 64. For n = 0 and k = 64 the index is 0, the
                // oldest kept sample, so the loop never reads before the channel's block.
                for (uint32_t k = 0; k < 65; ++k)
                    sum += taps[k] * x[64 + n - k];
                gOut[c][n] = sum;
            }
            // The last 64 inputs, at 256 to 319, become the history in front of the next frame.
            std::memmove(x, x + kFrameSamples, 64 * sizeof(float));
        }
    };
}

// Fourth-order recursion in single precision. a[0] isn't used, so the coefficients must be scaled
// for a leading 1.
Reference ButterworthReference(uint32_t channels, ButterworthCoefficients k) {
    auto state = std::make_shared<std::vector<float>>(channels * 8, 0.0f);
    return [=] {
        ReferenceInput(channels);
        for (uint32_t c = 0; c < channels; ++c) {
            float* h = state->data() + 8 * c; // x1..x4, y1..y4
            for (uint32_t i = 0; i < kFrameSamples; ++i) {
                const float x = gIn[c][i];
                const float y = k.b[0] * x + k.b[1] * h[0] + k.b[2] * h[1] + k.b[3] * h[2] + k.b[4] * h[3] -
                                (k.a[1] * h[4] + k.a[2] * h[5] + k.a[3] * h[6] + k.a[4] * h[7]) + 1e-18f;
                gOut[c][i] = y;
                // Both histories shift from the oldest entry to the newest, so no value is
                // overwritten before it has been moved on.
                h[3] = h[2];
                h[2] = h[1];
                h[1] = h[0];
                h[0] = x;
                h[7] = h[6];
                h[6] = h[5];
                h[5] = h[4];
                h[4] = y;
            }
        }
    };
}

Reference DelayReference(uint32_t channels, uint32_t delay, float fb) {
    // A power of two, so that indices wrap with a mask; the delay has to be shorter than this.
    const uint32_t length = 32768;
    auto ring = std::make_shared<std::vector<float>>(channels * length, 0.0f);
    auto write = std::make_shared<uint32_t>(0);
    return [=] {
        ReferenceInput(channels);
        for (uint32_t c = 0; c < channels; ++c) {
            float* r = ring->data() + c * length;
            for (uint32_t i = 0; i < kFrameSamples; ++i) {
                // All channels share one write position, which moves on only after the last
                // channel.
                const uint32_t at = (*write + i) & (length - 1);
                // The unsigned subtraction may wrap, and the mask brings it back into the ring:
                // writing at 100 with a delay of 4800 reads slot 28068.
                const float d = r[(at - delay) & (length - 1)];
                // The slot gets the input plus the fed-back delayed sample, while the output is
                // the delayed sample alone, without the direct signal.
                r[at] = gIn[c][i] + fb * d;
                gOut[c][i] = d;
            }
        }
        *write = (*write + kFrameSamples) & (length - 1);
    };
}

// Every output is a weighted sum of the panned inputs (five of six); with
// six outputs the LFE takes the sixth input or the sum of the others.
Reference PanReference(uint32_t inputs, uint32_t outputs, bool lfe) {
    return [=] {
        ReferenceInput(inputs);
        // With six inputs the last one is left out of the panning and goes only to output 5, if
        // that is separate.
        const uint32_t panned = inputs == 6 ? 5 : inputs;
        // Output 5 is set apart only with six outputs and lfe true; otherwise it is weighted like
        // the others.
        const uint32_t placed = outputs == 6 && lfe ? 5 : outputs;
        for (uint32_t j = 0; j < placed; ++j) {
            // The first input assigns and the later ones add, so gOut needs no clearing. The
            // weights just have to differ per input and output; they follow no pan law.
            for (uint32_t i = 0; i < kFrameSamples; ++i)
                gOut[j][i] = gIn[0][i] * (0.1f + 0.1f * float(j));
            for (uint32_t in = 1; in < panned; ++in)
                for (uint32_t i = 0; i < kFrameSamples; ++i)
                    gOut[j][i] += gIn[in][i] * (0.05f + 0.01f * float(in + j));
        }
        // As the cases use two or six outputs, 5 can only come from the lfe choice above.
        if (placed == 5) {
            if (inputs == 6) {
                for (uint32_t i = 0; i < kFrameSamples; ++i)
                    gOut[5][i] = gIn[5][i] * 0.3f;
            } else {
                for (uint32_t i = 0; i < kFrameSamples; ++i)
                    gOut[5][i] = gIn[0][i] * 0.3f;
                for (uint32_t in = 1; in < panned; ++in)
                    for (uint32_t i = 0; i < kFrameSamples; ++i)
                        gOut[5][i] += gIn[in][i] * 0.3f;
            }
        }
    };
}

// step is the pitch in 16.16 fixed point: how far the read position moves in the input per output
// sample.
Reference ResampleReference(uint32_t channels, uint32_t step) {
    auto fraction = std::make_shared<uint32_t>(0);
    return [=] {
        // Whole samples stepped over, plus two so that the right-hand neighbour exists for the
        // last output. With step 60211 and fraction 0, 60211 * 256 >> 16 is 235, so 237 are
        // needed.
        const uint32_t needed = ((step * kFrameSamples + *fraction) >> 16) + 2;
        const uint32_t given = needed < kFrameSamples ? needed : kFrameSamples;
        ReferenceInput(channels, given);
        uint32_t f = 0, index = 0;
        for (uint32_t c = 0; c < channels; ++c) {
            // Each channel starts again from the same saved fraction, which keeps the channels in
            // step; the fraction is stored once, after the last channel.
            f = *fraction;
            index = 0;
            // The second condition ends the channel early when the input was capped at a frame, as
            // it would be for steps above 1.
            for (uint32_t i = 0; i < kFrameSamples && index + 1 < given; ++i) {
                // Linear interpolation between neighbours; 1.5258e-05 is about 1 / 65536 and turns
                // the fraction into 0 to 1.
                gOut[c][i] = gIn[c][index] + (gIn[c][index + 1] - gIn[c][index]) * (float(f) * 1.5258e-05f);
                f += step;
                index += f >> 16;
                f &= 0xFFFF;
            }
        }
        *fraction = f;
    };
}

// Time-stretch by 1.25: two windows of N, a coarse search with incremental
// energy and a forward refinement, the loop decision, and the segment with
// its cross-fade, in straight loops.
Reference StretchReference(uint32_t channels) {
    struct State {
        // 432 samples are 9 ms at 48 kHz. fill counts the samples waiting in z, which holds two
        // such windows per channel.
        uint32_t n = 432, fill = 0;
        std::vector<std::vector<float>> z;
        std::vector<std::vector<float>> fifo;
        std::vector<float> drift;
    };
    auto s = std::make_shared<State>();
    s->z.assign(channels, std::vector<float>(2 * s->n));
    s->fifo.assign(channels, {});
    s->drift.assign(channels, 0.0f);
    return [=] {
        const uint32_t n = s->n;
        // Takes a frame, or less if that completes the two windows. From empty, the fill goes 256,
        // 512, 768, 864; after that it starts from 432 and goes 688, 864.
        const uint32_t wanted = 2 * n - s->fill < kFrameSamples ? 2 * n - s->fill : kFrameSamples;
        ReferenceInput(channels, wanted);
        for (uint32_t c = 0; c < channels; ++c)
            std::memcpy(s->z[c].data() + s->fill, gIn[c], wanted * sizeof(float));
        s->fill += wanted;
        // Nothing is produced until both windows are full, so once running every second call does
        // the search and the other only copies input.
        if (s->fill < 2 * n) return;
        for (uint32_t c = 0; c < channels; ++c) {
            const float* z = s->z[c].data();
            // Rates how well the signal matches itself lag samples later: the dot product over n
            // samples divided by the energy of the lagged window. Silence has zero energy and
            // scores 0 instead of dividing by it.
            auto score = [&](uint32_t lag, float energy) {
                float dot = 0.0f;
                for (uint32_t j = 0; j < n; ++j)
                    dot += z[j] * z[j + lag];
                return energy > 0.0f ? dot / energy : 0.0f;
            };
            float energy = 0.0f;
            for (uint32_t j = n / 2; j < n / 2 + n; ++j)
                energy += z[j] * z[j];
            uint32_t best = n / 2;
            float bestScore = score(best, energy), bestEnergy = energy;
            // Coarse pass over lags 216, 232 and so on up to 424. Moving the window by 16 adds the
            // 16 squares that enter and subtracts the 16 that leave, so the energy isn't summed
            // afresh.
            for (uint32_t lag = n / 2 + 16; lag < n; lag += 16) {
                for (uint32_t i = lag - 16; i < lag; ++i)
                    energy += z[i + n] * z[i + n] - z[i] * z[i];
                const float sc = score(lag, energy);
                if (sc > bestScore) {
                    bestScore = sc;
                    best = lag;
                    bestEnergy = energy;
                }
            }
            // The energy has run on to the last coarse lag, so the one saved with the best lag is
            // put back before stepping from there.
            energy = bestEnergy;
            // Tries the lags after the best one by one and stops at the first that doesn't
            // improve. Since best moves along with lag, in practice the search ends there or at n.
            for (uint32_t lag = best + 1; lag < best + 16 && lag < n; ++lag) {
                energy += z[lag - 1 + n] * z[lag - 1 + n] - z[lag - 1] * z[lag - 1];
                const float sc = score(lag, energy);
                if (!(sc > bestScore)) break;
                bestScore = sc;
                best = lag;
            }
            // A segment takes in 432 samples and should give 540, so it falls 108 short if copied
            // plainly: a is the balance after a plain copy and b after adding best extra samples.
            // With best at 216 and no drift, a is -108 and b is 108, so the loop is taken. Next
            // time a is 0 and b is 216, so the copy is plain. The two give 648 and 432, an average
            // of 540.
            const float a = -0.25f * float(n) + s->drift[c], b = a + float(best);
            std::vector<float>& out = s->fifo[c];
            out.clear();
            // Picks whichever choice leaves the output length nearer its goal; a tie goes to the
            // loop.
            if (std::fabs(b) <= std::fabs(a)) {
                s->drift[c] = b;
                // Plays the first best samples, then the cross-fade starts at z[best], the sample
                // that follows them, and ends near z[n - 1], which leads into the next segment.
                // Both joins are thus continuous.
                out.insert(out.end(), z, z + best);
                float w = 1.0f;
                for (uint32_t i = 0; i < n; ++i) {
                    out.push_back((1.0f - w) * z[i] + w * z[i + best]);
                    w -= 1.0f / float(n);
                }
            } else {
                s->drift[c] = a;
                out.insert(out.end(), z, z + n);
            }
            // The second window becomes the first for the next segment, which is why fill goes
            // back to n and not to 0.
            std::memmove(s->z[c].data(), z + n, n * sizeof(float));
        }
        s->fill = n;
    };
}

// ---- The cases -----------------------------------------------------------------

struct Case {
    // Also the benchmark's name, after the prefix BM_PlugIn/.
    std::string name;
    const PlugInDescriptor* descriptor;
    uint8_t inputs, outputs;
    // Kept as a bare pointer until the case runs, so it must point to something that lives as long
    // as the program, or be null.
    const void* params;
    // Runs once, before the reference is made; may be null.
    std::function<void(Alone&)> setUp;
    // Called before every measured frame but outside the timed span; may be null.
    std::function<void(Alone&, uint32_t frame)> perFrame;
    // Called after setUp, so that it can read the coefficients the plug-in has by then.
    std::function<Reference(Alone&)> reference;
};

// Valid only for plug-ins derived from Iir2Filter, as the cast isn't checked, and only useful
// after a frame has run with the wanted settings.
Iir2Coefficients Iir2Of(Alone& a) {
    return static_cast<Iir2Filter*>(a.Get())->mCoefficients;
}

// These two stand at namespace scope because the cases store their addresses and use them when the
// benchmarks run, long after Cases() has returned.
const float kDelayMaximum = 0.45f;
const TimeStretch::CreationParams kStretchParams{9.0f, 0.0f, 16.0f};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    // Lambdas below capture ch and the settings by value, since they run after these loops have
    // ended.
    for (uint8_t ch : {uint8_t(1), uint8_t(6)}) {
        const std::string suffix = ch == 1 ? "/mono" : "/six";
        cases.push_back({"Gain" + suffix, Gain::GetDescriptor(), ch, ch, nullptr, nullptr,
                         [](Alone& a, uint32_t f) { a.Set(Gain::ATTRIBUTE_SETGAIN, f & 1 ? 0.5f : 0.9f); },
                         [ch](Alone&) { return GainReference(ch); }});
        cases.push_back({"GainFader" + suffix, GainFader::GetDescriptor(), ch, ch, nullptr, nullptr,
                         [](Alone& a, uint32_t f) {
                             // A new fade starts every 375 frames, which is 96000 samples or 2 s.
                             // Frame 0 goes to 0.2, frame 375 to 1.0, frame 750 to 0.2 again.
                             if (f % 375 == 0) {
                                 GainFader::StartFadeParams p{0.0, 2.0f, f % 750 ? 1.0f : 0.2f, 2.0f};
                                 a.Event(GainFader::EVENT_STARTFADE, &p);
                             }
                         },
                         [ch](Alone&) { return FaderReference(ch); }});
        cases.push_back({"Pause" + suffix, Pause::GetDescriptor(), ch, ch, nullptr, nullptr,
                         [](Alone& a, uint32_t f) { a.Set(Pause::ATTRIBUTE_SETPAUSECONTROL, float(f & 1)); },
                         [ch](Alone&) { return PauseReference(ch); }});
        struct Iir {
            const char* name;
            const PlugInDescriptor* d;
            float values[3];
        };
        for (const Iir& i : {Iir{"LowPassIir2", LowPassIir2::GetDescriptor(), {8000, 0, 0}},
                             Iir{"HighPassIir2", HighPassIir2::GetDescriptor(), {100, 0, 0}},
                             Iir{"BandPassIir2", BandPassIir2::GetDescriptor(), {2000, 1000, 0}},
                             Iir{"LowShelfIir2", LowShelfIir2::GetDescriptor(), {200, 2, 0}},
                             Iir{"HighShelfIir2", HighShelfIir2::GetDescriptor(), {6000, 0.5f, 0}},
                             Iir{"PeakingIir2", PeakingIir2::GetDescriptor(), {1000, 2, 3}}}) {
            const uint32_t attributes = i.d->GetAttributeCount();
            const std::vector<float> values(i.values, i.values + 3);
            cases.push_back({i.name + suffix, i.d, ch, ch, nullptr,
                             [values, attributes](Alone& a) {
                                 // Sets only as many values as the descriptor has attributes and
                                 // leaves the rest of the three unused. A filter with more than
                                 // three would need a longer array.
                                 for (uint32_t k = 0; k < attributes; ++k)
                                     a.Set(k, values[k]);
                                 // Runs a frame so that the new settings are worked into
                                 // mCoefficients before Iir2Of copies them for the reference.
                                 a.Frame();
                             },
                             nullptr, [ch](Alone& a) { return Iir2Reference(ch, Iir2Of(a)); }});
        }
        struct Fir {
            const char* name;
            const PlugInDescriptor* d;
            float f, bw;
        };
        for (const Fir& i : {Fir{"LowPassFir64", LowPassFir64::GetDescriptor(), 12000, 0},
                             Fir{"HighPassFir64", HighPassFir64::GetDescriptor(), 200, 0},
                             Fir{"BandPassFir64", BandPassFir64::GetDescriptor(), 5000, 4000}}) {
            const float f = i.f, bw = i.bw;
            cases.push_back({i.name + suffix, i.d, ch, ch, nullptr,
                             [f, bw](Alone& a) {
                                 a.Set(0, f);
                                 // A bandwidth of 0 marks the filters that take only a frequency.
                                 if (bw > 0.0f) a.Set(1, bw);
                                 a.Frame();
                             },
                             nullptr,
                             [ch](Alone& a) {
                                 // The reference runs all 65 taps, so the buffer needs room for
                                 // the full set and not just half of a symmetric one.
                                 std::vector<float> taps(65);
                                 static_cast<Fir64Filter*>(a.Get())->FullTaps(taps.data());
                                 return Fir64Reference(ch, taps);
                             }});
        }
        for (const auto& [name, d, f, order] :
             {std::tuple{"LowPassButterworth", LowPassButterworth::GetDescriptor(), 10000.0f, 4.0f},
              std::tuple{"HighPassButterworth", HighPassButterworth::GetDescriptor(), 300.0f, 2.0f}}) {
            // Structured bindings can't be captured by a lambda in C++17, so plain copies are made
            // for it.
            const float frequency = f, o = order;
            cases.push_back({name + suffix, d, ch, ch, nullptr,
                             [frequency, o](Alone& a) {
                                 a.Set(ButterworthFilter::ATTRIBUTE_SETFREQUENCY, frequency);
                                 a.Set(ButterworthFilter::ATTRIBUTE_SETORDER, o);
                                 a.Frame();
                             },
                             nullptr,
                             [ch](Alone& a) {
                                 return ButterworthReference(
                                     ch, static_cast<ButterworthFilter*>(a.Get())->State()->mCoefficients);
                             }});
        }
        cases.push_back({"Delay" + suffix, Delay::GetDescriptor(), ch, ch, &kDelayMaximum,
                         [](Alone& a) {
                             // 0.1 s at 48 kHz is 4800 samples, the delay passed to the reference
                             // below; change the two together, and the feedback likewise.
                             a.Set(Delay::ATTRIBUTE_SETDELAYTIME, 0.1f);
                             a.Set(Delay::ATTRIBUTE_SETFEEDBACK, 0.5f);
                             a.Frame();
                         },
                         nullptr, [ch](Alone&) { return DelayReference(ch, 4800, 0.5f); }});
        // No frame is needed in the set-up here: the reference gets its step from the same pitch
        // directly, 0.91875 * 65536 rounded to 60211.
        cases.push_back({"Resample" + suffix, Resample::GetDescriptor(), ch, ch, nullptr,
                         [](Alone& a) { a.Set(Resample::ATTRIBUTE_SETPITCH, 0.91875f); }, nullptr,
                         [ch](Alone&) { return ResampleReference(ch, RoundToInt(0.91875f * 65536.0f)); }});
        // The ratio 1.25 is built into StretchReference as its -0.25 factor, so a change here has
        // to be made there too.
        cases.push_back({"TimeStretch" + suffix, TimeStretch::GetDescriptor(), ch, ch, &kStretchParams,
                         [](Alone& a) { a.Set(TimeStretch::ATTRIBUTE_STRETCHRATIO, 1.25f); }, nullptr,
                         [ch](Alone&) { return StretchReference(ch); }});
    }
    for (uint8_t outputs : {uint8_t(2), uint8_t(6)}) {
        const std::string suffix = outputs == 2 ? "/to_stereo" : "/to_six";
        // Passes false for lfe, so with six outputs the reference weights all six alike, unlike
        // the Pan2D1 cases.
        cases.push_back({"Pan2D/mono" + suffix, Pan2D::GetDescriptor(), 1, outputs, nullptr,
                         [](Alone& a) {
                             a.Set(Pan2D::ATTRIBUTE_SETAZIMUTH, 30.0f);
                             a.Frame();
                         },
                         nullptr, [outputs](Alone&) { return PanReference(1, outputs, false); }});
        for (uint8_t inputs : {uint8_t(1), uint8_t(6)})
            cases.push_back({std::string("Pan2D1/") + (inputs == 1 ? "mono" : "six") + suffix,
                             Pan2D1::GetDescriptor(), inputs, outputs, nullptr,
                             [](Alone& a) {
                                 a.Set(Pan2D1::ATTRIBUTE_SETPANANGLE, 30.0f);
                                 a.Frame();
                             },
                             nullptr,
                             [inputs, outputs](Alone&) { return PanReference(inputs, outputs, true); }});
    }
    return cases;
}

void RunCase(benchmark::State& state, const Case& c) {
    Alone a(c.descriptor, c.inputs, c.outputs, c.params);
    if (!a.Ok()) {
        state.SkipWithError("creation failed");
        return;
    }
    if (c.setUp) c.setUp(a);
    // Made after the set-up, because several references copy the plug-in's coefficients at this
    // point.
    Reference reference = c.reference(a);
    // Both sides are timed frame by frame the same way.
    const uint32_t referenceFrames = 4000;
    double referenceElapsed = 0.0;
    // The reference is timed in full on each run of the case, before the plug-in, with a fixed
    // number of frames.
    for (uint32_t f = 0; f < referenceFrames; ++f) {
        const auto begin = std::chrono::steady_clock::now();
        reference();
        // The clock is read around every frame here and in the plug-in's loop, so its cost weighs
        // on both sides of the ratio.
        referenceElapsed +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
        benchmark::DoNotOptimize(gOut);
        benchmark::DoNotOptimize(gIn);
    }
    const double referenceNs = referenceElapsed / referenceFrames;

    uint64_t frames = 0;
    double elapsed = 0.0;
    // Only the frame's own work is timed: the request, the input and the
    // process call, as in the reference.
    for (auto _ : state) {
        // Settings, commands and buffer resets come before the clock is read and the time step
        // after it, so none of them count.
        if (c.perFrame) c.perFrame(a, uint32_t(frames));
        a.Prepare();
        const auto begin = std::chrono::steady_clock::now();
        a.Process();
        elapsed += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
        a.Finish();
        benchmark::DoNotOptimize(a.Output());
        ++frames;
    }
    const double perFrame = frames ? elapsed / double(frames) : 0.0;
    // The larger channel count is used, so mono onto six outputs counts 1536 sample channels per
    // frame.
    const double samples = double(kFrameSamples) * std::max(c.inputs, c.outputs);
    state.counters["ns_per_sample_channel"] = perFrame / samples;
    state.counters["reference_ns"] = referenceNs / samples;
    // Both figures are times per whole frame, so the ratio doesn't depend on how channels are
    // counted.
    state.counters["vs_reference"] = referenceNs > 0.0 ? perFrame / referenceNs : 0.0;
}

// The initialiser runs before main, so the cases are registered by the time the library looks for
// benchmarks.
const bool gRegistered = [] {
    // Static because the registered lambdas hold references to its elements; the vector must
    // outlive them and never be resized.
    static const std::vector<Case> cases = Cases();
    for (const Case& c : cases)
        benchmark::RegisterBenchmark(("BM_PlugIn/" + c.name).c_str(),
                                     [&c](benchmark::State& s) { RunCase(s, c); });
    return true;
}();

// ---- 64 voices -------------------------------------------------------------------

// The whole chain on every voice, as the chain's digest test runs it: the
// uniform scene gives every voice the same settings, the varied one gives
// voices their own, with a stage at its identity setting on one voice in four.
// The vector path the chain runs on: the processor's widest, or narrower.
enum class VectorPath { kWidest, kNoLonger32, kNoLonger16 };

void BM_SixtyFourVoices(benchmark::State& state, VoiceScene::Settings settings, VectorPath path) {
    // Without a 32-byte unit this run would fall to a narrower path and report it under the wrong
    // name.
    if (path == VectorPath::kNoLonger32 && !HasWideVectorUnit()) {
        state.SkipWithError("not measured here: the processor has no 32-byte vector unit");
        return;
    }
    // Narrower paths by switching the wider units off for this run.
    struct Units {
        // Keeps what the two switches return and hands it back on leaving, early returns included.
        // Being declared before the voices, it restores the settings only after they are gone.
        bool wide = SetWideVectorUnit(true), longer = SetLongVectorUnit(true);
        ~Units() {
            SetWideVectorUnit(wide);
            SetLongVectorUnit(longer);
        }
    } units;
    // kWidest leaves both units as they were found, kNoLonger32 turns off only the longer one, and
    // kNoLonger16 turns off both. This happens before the scene is built, so the voices are
    // created under the chosen setting.
    SetWideVectorUnit(units.wide && path != VectorPath::kNoLonger16);
    SetLongVectorUnit(units.longer && path == VectorPath::kWidest);
    VoiceScene voices(settings, false);
    if (voices.Created() != VoiceScene::kVoices) {
        state.SkipWithError("voice creation failed");
        return;
    }
    for (uint32_t f = 0; f < 50; ++f)
        voices.Frame(); // windows filled, filters designed
    // Processor time of this thread, so other work on the machine does not
    // count.
    auto threadMicroseconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
    };
    uint64_t frames = 0;
    // Taken after the 50 warm-up frames. The clock is read just twice for the whole run, so its
    // cost is spread over all frames.
    const double start = threadMicroseconds();
    for (auto _ : state) {
        voices.Frame();
        benchmark::DoNotOptimize(voices.Output());
        ++frames;
    }
    const double us = (threadMicroseconds() - start) / double(frames);
    state.counters["us_per_frame"] = us;
    // 1.0 would use up the whole frame on one thread; the goal of 0.05 is about 267 microseconds.
    state.counters["realtime_fraction"] = us / kFrameMicroseconds;
}

} // namespace

BENCHMARK_CAPTURE(BM_SixtyFourVoices, uniform, VoiceScene::Settings::kUniform, VectorPath::kWidest)
    ->Unit(benchmark::kMicrosecond);
// The one case that can be skipped for lack of hardware, as its path needs a 32-byte unit.
BENCHMARK_CAPTURE(BM_SixtyFourVoices, uniform_avx2, VoiceScene::Settings::kUniform, VectorPath::kNoLonger32)
    ->Unit(benchmark::kMicrosecond);
// Same voices and settings as the two cases above, so the three differ only in vector width.
BENCHMARK_CAPTURE(BM_SixtyFourVoices, uniform_sse, VoiceScene::Settings::kUniform, VectorPath::kNoLonger16)
    ->Unit(benchmark::kMicrosecond);
// Compare with uniform, which runs on the same path, to see what differing settings per voice
// cost.
BENCHMARK_CAPTURE(BM_SixtyFourVoices, varied, VoiceScene::Settings::kVaried, VectorPath::kWidest)
    ->Unit(benchmark::kMicrosecond);

#pragma once
// A scene of 64 voices for the voice chain's benchmark and its digest test:
// each voice a table source (a harmonic signal at its own offset, 44.1 kHz)
// followed by every signal plug-in in stage order: Resample, TimeStretch at
// 1.25, Pause, Gain, GainFader fading, six IIR2, three FIR64, two
// Butterworths, Delay with feedback, Pan2D to stereo and Pan2D1 to 5.1. A
// new two-second fade starts on every voice every 375 frames.
//
// The varied scene gives the voices different settings, some at their
// identity (a gain of 1, filters opened out, no stretch, no delay), so that
// voices side by side differ. The mixed scene is the varied one with chains
// that differ too: some voices without the time stretch, some with a gate
// that ends their frame early every third frame, some with a pass-through
// stage that must run alone in the middle of the chain or right after the
// source section. With a tap, each voice ends with a plug-in that
// folds its output, in voice order, into the scene's digest.
#include <cstdint>

namespace xj::audio::core {

class PlugIn;
class System;
struct FrameContext;

class VoiceScene {
public:
    static constexpr uint32_t kVoices = 64;
    // The scenes' source material: speech-like harmonics, a table of
    // kSourceSamples read at an offset per voice, followed by two frames'
    // worth of its start so that a frame may be read from any offset.
    static constexpr uint32_t kSourceSamples = 1u << 16;
    static const float* SourceTable();
    enum class Settings { kUniform, kVaried, kMixed };

    VoiceScene(Settings settings, bool tap);
    ~VoiceScene();
    VoiceScene(const VoiceScene&) = delete;
    VoiceScene& operator=(const VoiceScene&) = delete;

    // Voices made (all 64 unless an allocation failed).
    uint32_t Created() const { return created_; }
    // One 256-sample frame of the whole mix.
    void Frame();
    // 64-bit FNV-1a over the bits of every tapped sample so far.
    uint64_t Digest() const;
    // The last mixed voice's output, channel 0.
    const float* Output() const;
    // The processor's floating-point control word the tap last ran under.
    static uint32_t TapControlWord();

private:
    System* system_ = nullptr;
    FrameContext* context_ = nullptr;
    void* mix_ = nullptr; // the MixContext
    uint32_t offsets_[kVoices] = {};
    PlugIn* faders_[kVoices] = {};
    uint32_t created_ = 0;
    uint32_t frame_ = 0;
};

} // namespace xj::audio::core

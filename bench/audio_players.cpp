// The audio players' speed.
//
// Decoding: 'Zav1' (vector and scalar forms) and 'Zav0' through the
// Decoder, beside libavcodec's "adpcm_ms" decoder, all on the same ten
// seconds of stereo audio (ours coded by our encoders, libavcodec's by its
// "adpcm_ms" encoder). Counter: samples_per_second (per channel). The ratio
// of interest is Zav*/samples_per_second over AdpcmMsLibavcodec's.
//
// Players, per 256-sample frame with the engine's mix (commands, timers,
// the voices, their Sends into the master SubMix): 64 SndPlayer1 voices on
// looped stereo 'Zav1' RAM samples, and 16 HarvelPlayer voices sweeping
// their RPM with a grain spread of 2. Counters: us_per_frame and
// realtime_fraction (of the 5.33 ms a frame lasts at 48 kHz).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "audio/codecs/CodecList.h"
#include "audio/codecs/HarvelPlayer.h"
#include "audio/codecs/ZavPcm.h"
#include "audio/codecs/tools/HarvelDataWriter.h"
#include "audio/codecs/tools/PlayerRig.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/Rechannel.h"
#include "audio/engine/plugins/Send.h"
#include "audio/engine/plugins/SndPlayer1.h"
#include "audio/engine/plugins/SubMix.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace xj::audio::core;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrames = 10 * kRate; // ten seconds
constexpr uint32_t kChannels = 2;
// A multiple of both 32 and 128, the sample groups by which the two codecs' block sizes are worked
// out in ZavDecode.
constexpr uint32_t kBlockSamples = 1024;
constexpr double kFrameSeconds = 256.0 / 48000.0;

// Built by the first call and shared from then on. The samples are interleaved stereo: the left
// channel holds two fixed tones that together stay within 0.5, the right one a tone that climbs
// from 330 Hz to 990 Hz over the ten seconds, because its phase grows with t * (1 + 0.1 t).
const std::vector<float>& Audio() {
    static const std::vector<float> audio = [] {
        std::vector<float> a(size_t(kFrames) * kChannels);
        for (uint32_t i = 0; i < kFrames; ++i) {
            const float t = float(i) / float(kRate);
            a[2 * i] = 0.4f * std::sin(6.2831853f * 220.0f * t) + 0.1f * std::sin(6.2831853f * 3130.0f * t);
            a[2 * i + 1] = 0.3f * std::sin(6.2831853f * 330.0f * t * (1.0f + 0.1f * t));
        }
        return a;
    }();
    return audio;
}

// Each iteration decodes the stream with a new decoder, so creating and destroying it is part of
// the measured time. Encoding happens before the loop.
void ZavDecode(benchmark::State& state, uint32_t id, bool vector) {
    audio_tool::Rig rig{float(kRate)};
    System* system = rig.GetSystem();
    const std::vector<uint8_t> stream =
        audio_tool::EncodePayload(id, kChannels, kRate, Audio().data(), kFrames);
    // Both cases come to 1,216 bytes: 1,024 / 32 * 19 * 2 and 1,024 / 128 * 76 * 2. The value also
    // steps through the stream, so it has to match what the encoder wrote per block.
    const uint32_t blockBytes = id == MakeFourCC('Z', 'a', 'v', '0') ? kBlockSamples / 32 * 19 * kChannels
                                                                     : kBlockSamples / 128 * 76 * kChannels;
    // Counts whole blocks: 480,000 / 1,024 gives 468, and the last 768 samples are not decoded.
    const uint32_t blocks = kFrames / kBlockSamples;
    // The setting outlasts this function, so the old one is kept and put back at the end for the
    // benchmarks that follow.
    const bool previous = SetVectorUnit(vector);
    CodecRegistry* list = system->GetCodecRegistry();
    alignas(16) static float out[kChannels * 256];
    BufferSet set{system, out, 0, 256, kChannels};
    uint64_t samples = 0;
    for (auto _ : state) {
        Decoder* d = Decoder::Create(list, CodecList::Find(list, id), kChannels, 20, system);
        uint32_t next = 0;
        for (;;) {
            // A sample count of zero marks a free ring slot. Filling the free slots ahead of each
            // read keeps the decoder supplied until the stream's blocks are used up. The blocks
            // point into stream, which outlives the decoder.
            while (next < blocks && d->Ring()[d->mWriteIndex].mSampleCount == 0) {
                Decoder::AddBlock(d, stream.data() + size_t(next) * blockBytes, blockBytes, kBlockSamples, 1,
                                  0, nullptr, 0);
                ++next;
            }
            // A read asks for 256 samples, so a block of 1,024 serves several reads. Zero or a
            // negative result ends the pass.
            const int32_t got = Decoder::Read(d, &set, 256);
            if (got <= 0) break;
            samples += uint32_t(got);
            benchmark::DoNotOptimize(out);
        }
        Decoder::Destroy(d);
    }
    SetVectorUnit(previous);
    state.counters["samples_per_second"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
}

void Zav1Vector(benchmark::State& state) {
    ZavDecode(state, MakeFourCC('Z', 'a', 'v', '1'), true);
}
void Zav1Scalar(benchmark::State& state) {
    ZavDecode(state, MakeFourCC('Z', 'a', 'v', '1'), false);
}
void Zav0(benchmark::State& state) {
    ZavDecode(state, MakeFourCC('Z', 'a', 'v', '0'), true);
}

// The same audio coded by libavcodec's "adpcm_ms" encoder, one packet per
// block.
std::vector<std::vector<uint8_t>> AdpcmMsPackets(int* blockAlign) {
    // An empty result tells the caller that the encoder is absent or did not open; blockAlign is
    // then left as it was.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_ADPCM_MS);
    if (!codec) return {};
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = int(kRate);
    av_channel_layout_default(&ctx->ch_layout, int(kChannels));
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    ctx->block_align = 1024;
    std::vector<std::vector<uint8_t>> packets;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return {};
    }
    *blockAlign = ctx->block_align;
    // Read after opening, because the encoder sets its frame size while it opens.
    const int perFrame = ctx->frame_size;
    const std::vector<float>& audio = Audio();
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    // Runs as long as a full encoder frame is left; a shorter remainder is dropped.
    for (uint32_t at = 0; at + uint32_t(perFrame) <= kFrames; at += uint32_t(perFrame)) {
        // These fields and the buffer are set again in each pass, because av_frame_unref below
        // releases the buffer and resets the frame.
        frame->nb_samples = perFrame;
        frame->format = AV_SAMPLE_FMT_S16;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        av_frame_get_buffer(frame, 0);
        auto* s16 = reinterpret_cast<int16_t*>(frame->data[0]);
        // The format is packed, so one index runs over both channels in the same order as Audio().
        for (int i = 0; i < perFrame * int(kChannels); ++i)
            s16[i] = int16_t(std::lrintf(audio[size_t(at) * kChannels + size_t(i)] * 32767.0f));
        avcodec_send_frame(ctx, frame);
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            packets.emplace_back(pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
        av_frame_unref(frame);
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return packets;
}

void AdpcmMsLibavcodec(benchmark::State& state) {
    int blockAlign = 0;
    const std::vector<std::vector<uint8_t>> packets = AdpcmMsPackets(&blockAlign);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_MS);
    if (packets.empty() || !codec) {
        state.SkipWithError("libavcodec has no adpcm_ms encoder or decoder");
        return;
    }
    // No container describes the stream here, so rate, layout and block size are set by hand
    // before opening. The block size is the one the encoder reported, as the packets were made
    // with it.
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = int(kRate);
    av_channel_layout_default(&ctx->ch_layout, int(kChannels));
    ctx->block_align = blockAlign;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        state.SkipWithError("libavcodec's adpcm_ms decoder did not open");
        return;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    uint64_t samples = 0;
    // One open decoder serves the whole run, whereas ZavDecode creates one per iteration.
    for (auto _ : state) {
        for (const std::vector<uint8_t>& p : packets) {
            // av_new_packet adds the padding that libavcodec requires behind the data, which the
            // stored vectors lack. The allocation and the copy fall inside the measured time.
            av_new_packet(pkt, int(p.size()));
            std::memcpy(pkt->data, p.data(), p.size());
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            while (avcodec_receive_frame(ctx, frame) == 0) {
                // nb_samples counts per channel, as the total in ZavDecode does.
                samples += uint64_t(frame->nb_samples);
                benchmark::DoNotOptimize(frame->data[0]);
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    state.counters["samples_per_second"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
}

// ---- Players ------------------------------------------------------------------

// The engine's frame with a master SubMix that every voice sends into.
class Mix {
public:
    // The master voice is added first, so it is in the rig before a Send asks for it by name.
    Mix() : rig_(float(kRate)) {
        SubMixParams masterName{"Master"};
        rig_.AddVoice({{&masterName, SubMix::GetDescriptor(), 6}}, 255);
    }
    // A voice of the entries, then a Send into the master.
    PlugIn** Add(std::vector<VoiceEntry> entries, uint8_t channels) {
        // entries is this call's own copy, so the caller's list does not change.
        entries.push_back({nullptr, Send::GetDescriptor(), channels});
        PlugIn** instances = nullptr;
        rig_.AddVoice(entries, 10, &instances);
        Send::ConnectByNameParams toMaster{"Master"};
        System* system = rig_.GetSystem();
        system->Lock();
        // The Send was appended last and so is the last instance; the caller's plug-ins keep their
        // indexes from 0.
        instances[entries.size() - 1]->HandleEvent(Send::EVENT_CONNECTBYNAME, &toMaster);
        system->Unlock();
        return instances;
    }
    void Frame() { rig_.Frame(); }
    System* GetSystem() const { return rig_.GetSystem(); }

private:
    audio_tool::Rig rig_;
};

// Runs eight frames off the clock, then times one frame per iteration. beforeFrame may be null; it
// gets a count that starts at 0 after the warm-up, and its work is part of the measured time. It
// is a plain function pointer, so a lambda passed here cannot capture.
void Measure(benchmark::State& state, Mix& mix, void (*beforeFrame)(Mix&, uint32_t)) {
    uint32_t frame = 0;
    for (int i = 0; i < 8; ++i)
        mix.Frame(); // voices, connections and requests take effect
    uint64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (beforeFrame) beforeFrame(mix, frame);
        mix.Frame();
        ++frame;
        ++frames;
    }
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    const double us = frames ? elapsed.count() / double(frames) : 0.0;
    state.counters["us_per_frame"] = us;
    state.counters["realtime_fraction"] = us / (kFrameSeconds * 1e6);
}

void SndPlayer1Voices64(benchmark::State& state) {
    audio_tool::SampleSpec spec;
    spec.codecIndex = audio_tool::kCodecZav1;
    spec.channels = 2;
    spec.looped = true;
    // With the loop starting at sample 0 the whole second repeats, so the voices do not run out
    // during the measurement.
    spec.loopStart = 0;
    const std::vector<float> audio(Audio().begin(), Audio().begin() + 2 * kRate); // one second
    // Declared before mix and so destroyed after it, since the voices are given a pointer into
    // file.ram.
    const audio_tool::SampleFile file = audio_tool::WriteSampleFile(spec, audio);
    Mix mix;
    const float maxRequests = 1.0f;
    for (uint32_t v = 0; v < 64; ++v) {
        PlugIn** instances = mix.Add(
            {{&maxRequests, SndPlayer1::GetDescriptor(), 2}, {nullptr, Rechannel::GetDescriptor(), 2}}, 2);
        SndPlayer1::PlayParams1 p{};
        p.pRamData = file.ram.data();
        // Each voice starts 37 samples after the one before, so voice 63 starts at sample 2,331.
        // As 37 is odd, the 64 offsets all differ modulo the 1,024 samples of a block.
        p.startTime = double(v) * 37.0 / double(kRate); // the voices do not share their block boundaries
        mix.GetSystem()->Lock();
        instances[0]->HandleEvent(SndPlayer1::EVENT_PLAY1, &p);
        mix.GetSystem()->Unlock();
    }
    Measure(state, mix, nullptr);
}

void HarvelVoices16(benchmark::State& state) {
    // Grains from 5,760 samples (1,000 RPM at 48 kHz) down to 810.
    audio_tool::HarvelSpec spec = audio_tool::MakeHarvelFixture(100, 5760, -50, 32);
    // Each of the 100 grains is 50 samples shorter than the last: 5,760 - 99 * 50 = 810. The RPM
    // range set here has to enclose the sweep below.
    spec.minRpm = 1000.0f;
    spec.maxRpm = 8000.0f;
    // Overwrites the fixture's recording in place, so its length still fits the grains.
    for (size_t i = 0; i < spec.recording.size(); ++i)
        spec.recording[i] = 0.5f * std::sin(float(i) * 0.013f) + 0.2f * std::sin(float(i) * 0.21f);
    // Google Benchmark may call this function several times. The bytes are replaced at a point
    // where the previous call's mix, whose players were given a pointer to them, is already gone.
    static std::vector<uint8_t> data;
    data = audio_tool::WriteHarvelData(spec);
    Mix mix;
    // Static so that the captureless lambda below can reach it. It is cleared first because it
    // would otherwise still hold instances from an earlier call's mix.
    static std::vector<PlugIn*> players;
    players.clear();
    const HarvelPlayer::CreationParams params{data.data()};
    for (uint32_t v = 0; v < 16; ++v) {
        PlugIn** instances = mix.Add({{&params, HarvelPlayer::GetDescriptor(), 1}}, 1);
        mix.GetSystem()->Lock();
        instances[0]->HandleEvent(HarvelPlayer::EVENT_START, nullptr);
        instances[0]->SetParameter(HarvelPlayer::ATTRIBUTE_SETGRAINSPREAD, 2.0f);
        mix.GetSystem()->Unlock();
        players.push_back(instances[0]);
    }
    Measure(state, mix, [](Mix& m, uint32_t frame) {
        // One lock spans the changes to the 16 voices, and its cost counts towards the frame.
        m.GetSystem()->Lock();
        for (size_t v = 0; v < players.size(); ++v) {
            // A sweep up and down between 1,000 and 7,000 RPM, each voice its own phase.
            const float phase = float(frame) * 0.01f + float(v);
            // A phase step of 0.01 per frame makes a full sweep about 628 frames, or 3.4 seconds
            // of audio.
            players[v]->SetParameter(HarvelPlayer::ATTRIBUTE_SETRPM, 4000.0f + 3000.0f * std::sin(phase));
        }
        m.GetSystem()->Unlock();
    });
}

} // namespace

// An iteration of the four decoding benchmarks covers about ten seconds of audio, hence
// milliseconds; for the two player benchmarks it is one frame.
BENCHMARK(Zav1Vector)->Unit(benchmark::kMillisecond);
BENCHMARK(Zav1Scalar)->Unit(benchmark::kMillisecond);
BENCHMARK(Zav0)->Unit(benchmark::kMillisecond);
BENCHMARK(AdpcmMsLibavcodec)->Unit(benchmark::kMillisecond);
BENCHMARK(SndPlayer1Voices64)->Unit(benchmark::kMicrosecond);
BENCHMARK(HarvelVoices16)->Unit(benchmark::kMicrosecond);

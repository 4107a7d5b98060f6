#pragma once
// The codec library as the engine sees it. The codec list, its descriptors
// and the decoders belong to the codec library, which sits above the
// engine; the engine's players reach them through this interface, which
// the program installs at start-up (InstallCodecLibrary in
// audio/codecs/CodecList.h). The null service knows no codec: a lookup
// finds nothing and no decoder is ever made.
#include "audio/engine/core/System.h"

#include <cstdint>

namespace xj::audio::core {

struct BufferSet;
struct Decoder;

// Decoder::AddBlock's answer for a block it refuses; no ring index equals it.
constexpr uint8_t kBlockRefused = 0xFF;

class CodecService {
public:
    virtual ~CodecService() = default;

    // Registers the built-in codecs in the System's codec list
    // (System::RegisterBuiltIns).
    virtual void RegisterBuiltInCodecs(CodecRegistry* list) { (void)list; }
    virtual const CodecDescriptor* Find(const CodecRegistry* list, uint32_t id) {
        (void)list;
        (void)id;
        return nullptr;
    }
    // Registers a codec the library holds but does not list at start-up
    // (call under the System lock); the listed descriptor, or null when the
    // library has no codec of that id.
    virtual const CodecDescriptor* RegisterUnlisted(CodecRegistry* list, uint32_t id) {
        (void)list;
        (void)id;
        return nullptr;
    }
    // Call under the System lock.
    virtual Decoder* CreateDecoder(CodecRegistry* list, const CodecDescriptor* codec, uint8_t channels,
                                   uint8_t ringSize, System* owner) {
        (void)list, (void)codec, (void)channels, (void)ringSize, (void)owner;
        return nullptr;
    }
    virtual void DestroyDecoder(Decoder* decoder) { (void)decoder; }
    // The ring index used, 0 when the entry at the write index is taken, or
    // kBlockRefused for a block that cannot hold its samples.
    virtual uint8_t AddBlock(Decoder* decoder, const void* data, uint32_t bytes, int32_t sampleCount,
                             uint8_t continuation, int32_t startOffset, const void* seekTable,
                             uint8_t extraFlag) {
        (void)decoder, (void)data, (void)bytes, (void)sampleCount, (void)continuation, (void)startOffset,
            (void)seekTable, (void)extraFlag;
        return kBlockRefused;
    }
    // Samples delivered per channel into the output set, at most count.
    virtual int32_t Read(Decoder* decoder, const BufferSet* output, int32_t count) {
        (void)decoder, (void)output, (void)count;
        return 0;
    }
    // Samples a ring entry has still to deliver.
    virtual int32_t SamplesLeft(const Decoder* decoder, uint8_t ringIndex) {
        (void)decoder, (void)ringIndex;
        return 0;
    }
    // Bytes of the decoder block.
    virtual uint32_t TotalSize(const Decoder* decoder) {
        (void)decoder;
        return 0;
    }
};

// The installed service (the null one until the program installs another).
CodecService& Codecs();
// Installs a service (null restores the null one); returns the previous.
CodecService* InstallCodecService(CodecService* service);

// Installs a service for a scope and restores the previous one after it.
class ScopedCodecService {
public:
    explicit ScopedCodecService(CodecService* service) : mPrevious(InstallCodecService(service)) {}
    ~ScopedCodecService() { InstallCodecService(mPrevious); }
    ScopedCodecService(const ScopedCodecService&) = delete;
    ScopedCodecService& operator=(const ScopedCodecService&) = delete;

private:
    CodecService* mPrevious;
};

} // namespace xj::audio::core
